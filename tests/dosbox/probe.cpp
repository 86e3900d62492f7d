// PROBE.COM, a test-only DOS program that shows the end-to-end tests what
// the program did to the root command shell.  DOSBox's own shell does not
// expand PROMPT, so the probe does it the way a DOS shell would; under
// DOSBox-X and under the real DOS systems booted in QEMU, whose shells do,
// the probe reads the screen the shell drew.
//
//   PROBE ENV file   writes the root shell's environment block, all of its
//                    bytes as its memory control block sizes it, to file
//   PROBE BAR file   expands the root shell's PROMPT and writes it to the
//                    console through DOS, then writes to file: text row 1
//                    (80 character and attribute pairs), the cursor's row
//                    and column (one byte each) and the cursor's row
//   PROBE SCREEN file
//                    writes to file the whole text screen as it stands
//                    (25 rows of 80 character and attribute pairs) and
//                    the cursor's row and column (one byte each)
//   PROBE CLEAR x    clears the screen through the BIOS and puts the
//                    cursor in the top-left corner
//   PROBE SHOW x     expands the root shell's PROMPT to the console and
//                    waits for a key, as a shell waits at its prompt
//   PROBE ARGS file words...
//                    writes its own command-line words, word 0 included,
//                    one to a line, to file
//   PROBE TICK x     waits for the next BIOS timer tick, so that the next
//                    run of the program draws with other readings
//   PROBE CLOCK file appends to file the readings the program draws from:
//                    the DOS date (year as a word, month, day) and time
//                    (hour, minute, second, hundredths), then the BIOS
//                    diskette motor count and the four bytes of the timer
//                    tick count, 13 bytes in all
//   PROBE PUT file   appends the entries in file (each ended by a NUL) to
//                    the root shell's environment: SET cannot make a name
//                    in lower case or a value longer than a command line
//   PROBE QUIT x     writes DOS's buffers to disk and writes 0 to port F4h,
//                    where QEMU's isa-debug-exit device ends the run
//   PROBE ESCAPE words...
//                    runs %COMSPEC% /C words... through EXEC, as a program's
//                    shell escape does: first gives back the memory it does
//                    not use, then waits for the shell to end
//   PROBE STAY x     stays resident (INT 21h AH=31h) in a block of 512
//                    bytes, as a resident program loaded by INSTALL= does
#include <stdint.h>

#include "platform/real/command_tail.h"
#include "platform/real/dos.h"
#include "platform/real/include/farmem.h"
#include "core/structures.h"

static CommandTail tail;

[[noreturn]] static void finish(uint8_t status)
{
    dos_exit(status);
}

static bool same_word(const char* a, const char* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

static uint16_t root_shell_psp()
{
    uint16_t psp;
    asm("movw %%cs,%0" : "=r"(psp));
    for (int steps = 0; steps < 32; ++steps) {
        uint16_t parent = rdseg16(psp, psp_parent);
        if (parent == psp)
            return psp;
        psp = parent;
    }
    finish(3);
}

static uint16_t create_file(const char* path)
{
    bool failed;
    uint16_t ax = 0x3C00;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "c"(0), "d"(path) : "memory");
    if (failed)
        finish(2);
    return ax;
}

// AX=3D02h, then to the end: an existing file is added to, a missing one
// created.
static uint16_t open_to_append(const char* path)
{
    uint16_t handle;
    bool failed;
    uint16_t ax = 0x3D02;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "d"(path) : "memory");
    if (failed)
        return create_file(path);
    handle = ax;
    dos_seek(handle, 2, 0);
    return handle;
}

static void write_all(uint16_t handle, const void* data, uint16_t count)
{
    uint16_t written;
    if (!dos_write(handle, data, count, written) || written != count)
        finish(2);
}

// Output to the console through DOS, where the ANSI console acts on it.
static void console(const char* text, uint16_t count)
{
    write_all(1, text, count);
}

static void dump_environment(const char* path)
{
    uint16_t environment = rdseg16(root_shell_psp(), psp_environment);
    uint16_t size = uint16_t(rdseg16(uint16_t(environment - 1), mcb_paragraphs) << 4);
    uint16_t file = create_file(path);
    static uint8_t chunk[256];
    for (uint16_t at = 0; at < size; at = uint16_t(at + sizeof chunk)) {
        uint16_t left = uint16_t(size - at);
        uint16_t count = left < sizeof chunk ? left : uint16_t(sizeof chunk);
        for (uint16_t i = 0; i < count; ++i)
            chunk[i] = rdseg8(environment, uint16_t(at + i));
        write_all(file, chunk, count);
    }
    dos_close(file);
}

// The current drive and directory, as $p shows them: C:\DIR.
static void show_current_directory()
{
    uint16_t ax = 0x1900;
    asm volatile("int $0x21" : "+a"(ax) : : "cc");
    static char text[3 + 64] = "?:\\";
    text[0] = char('A' + (ax & 0xFF));
    ax = 0x4700;
    asm volatile("int $0x21" : "+a"(ax) : "d"(0), "S"(text + 3) : "cc", "memory");
    uint16_t length = 3;
    while (text[length])
        ++length;
    console(text, length);
}

// The meta-codes of a DOS shell's PROMPT: $e escape, $p drive and
// directory, $n drive, $g >, $l <, $b |, $q =, $$ $, $_ line break,
// $h backspace; other characters stand for themselves.
static void expand_prompt(uint16_t environment, uint16_t at)
{
    for (;; ++at) {
        char c = char(rdseg8(environment, at));
        if (c == 0)
            return;
        if (c != '$') {
            console(&c, 1);
            continue;
        }
        char code = char(rdseg8(environment, ++at));
        if (code >= 'A' && code <= 'Z')
            code = char(code - 'A' + 'a');
        switch (code) {
        case 0: return;
        case 'e': console("\x1b", 1); break;
        case 'p': show_current_directory(); break;
        case 'n': {
            uint16_t ax = 0x1900;
            asm volatile("int $0x21" : "+a"(ax) : : "cc");
            char drive = char('A' + (ax & 0xFF));
            console(&drive, 1);
            break;
        }
        case 'g': console(">", 1); break;
        case 'l': console("<", 1); break;
        case 'b': console("|", 1); break;
        case 'q': console("=", 1); break;
        case '$': console("$", 1); break;
        case '_': console("\r\n", 2); break;
        case 'h': console("\b \b", 3); break;
        default: break;
        }
    }
}

// The PROMPT entry's value: after "PROMPT=" at the start of an entry.
static uint16_t find_prompt_value(uint16_t environment)
{
    static const char name[] = "PROMPT=";
    uint16_t at = 0;
    while (rdseg8(environment, at) != 0) {
        int i = 0;
        while (name[i] && rdseg8(environment, uint16_t(at + i)) == uint8_t(name[i]))
            ++i;
        if (name[i] == 0)
            return uint16_t(at + i);
        while (rdseg8(environment, at) != 0)
            ++at;
        ++at;
    }
    finish(4);
}

static void copy_text_row(uint8_t* to, uint8_t row)
{
    for (uint16_t i = 0; i < 160; ++i)
        to[i] = rdseg8(0xB800, uint16_t(row * 160 + i));
}

// As a DOS shell does: a line break, then the expanded prompt.
static void show_prompt()
{
    console("\r\n", 2);
    uint16_t environment = rdseg16(root_shell_psp(), psp_environment);
    expand_prompt(environment, find_prompt_value(environment));
}

// The cursor on page 0: the row in the high byte, the column in the low.
static uint16_t cursor_row_column()
{
    uint16_t row_column;
    uint16_t ax = 0x0300;
    asm volatile("int $0x10" : "+a"(ax), "=d"(row_column) : "b"(0) : "cx", "cc");
    return row_column;
}

static void show_bar(const char* path)
{
    show_prompt();

    static uint8_t screen[160 + 2 + 160];
    copy_text_row(screen, 0);
    uint16_t row_column = cursor_row_column();
    screen[160] = uint8_t(row_column >> 8);
    screen[161] = uint8_t(row_column);
    copy_text_row(screen + 162, screen[160]);

    uint16_t file = create_file(path);
    write_all(file, screen, sizeof screen);
    dos_close(file);
}

static void dump_screen(const char* path)
{
    uint16_t row_column = cursor_row_column();
    uint16_t file = create_file(path);
    static uint8_t row[160];
    for (uint8_t r = 0; r < 25; ++r) {
        copy_text_row(row, r);
        write_all(file, row, sizeof row);
    }
    const uint8_t cursor[2] = {uint8_t(row_column >> 8), uint8_t(row_column)};
    write_all(file, cursor, sizeof cursor);
    dos_close(file);
}

// Through the BIOS rather than the console: DOSBox-X's WebAssembly engine
// can fail in its console's handling of the clear-screen escape (CLS).
static void clear_screen()
{
    uint16_t ax = 0x0600;
    asm volatile("int $0x10" : "+a"(ax) : "b"(0x0700), "c"(0), "d"(0x184F) : "cc");
    ax = 0x0200;
    asm volatile("int $0x10" : "+a"(ax) : "b"(0), "d"(0) : "cc");
}

static void show_prompt_and_wait()
{
    show_prompt();
    uint16_t ax = 0x0800;
    asm volatile("int $0x21" : "+a"(ax) : : "cc");
}

static void write_words(const char* path, int count, char** words)
{
    uint16_t file = create_file(path);
    for (int i = 0; i < count; ++i) {
        uint16_t length = 0;
        while (words[i][length])
            ++length;
        write_all(file, words[i], length);
        write_all(file, "\r\n", 2);
    }
    dos_close(file);
}

static void wait_for_tick()
{
    uint8_t tick = rdseg8(bios_data_segment, bios_ticks_low);
    while (rdseg8(bios_data_segment, bios_ticks_low) == tick)
        asm volatile("sti; hlt");
}

static void record_clock(const char* path)
{
    uint16_t year, month_day, hour_minute, second_hundredths;
    dos_get_date(year, month_day);
    dos_get_time(hour_minute, second_hundredths);
    static uint8_t reading[13];
    reading[0] = uint8_t(year);
    reading[1] = uint8_t(year >> 8);
    reading[2] = uint8_t(month_day >> 8);
    reading[3] = uint8_t(month_day);
    reading[4] = uint8_t(hour_minute >> 8);
    reading[5] = uint8_t(hour_minute);
    reading[6] = uint8_t(second_hundredths >> 8);
    reading[7] = uint8_t(second_hundredths);
    reading[8] = rdseg8(bios_data_segment, bios_motor_count);
    for (uint16_t i = 0; i < 4; ++i)
        reading[9 + i] = rdseg8(bios_data_segment, uint16_t(bios_ticks_low + i));
    uint16_t file = open_to_append(path);
    write_all(file, reading, sizeof reading);
    dos_close(file);
}

// The entries go where the block's terminator is, and a new terminator
// after them; anything beyond is free space.
static void put_entries(const char* path)
{
    uint16_t file;
    if (!dos_open_read(path, file))
        finish(2);
    static uint8_t entries[1024];
    uint16_t count = dos_read(file, entries, sizeof entries);
    dos_close(file);
    uint16_t environment = rdseg16(root_shell_psp(), psp_environment);
    uint16_t size = uint16_t(rdseg16(uint16_t(environment - 1), mcb_paragraphs) << 4);
    uint16_t at = 0;
    while (rdseg8(environment, at) != 0) {
        while (rdseg8(environment, at) != 0)
            ++at;
        ++at;
    }
    if (count == 0 || entries[count - 1] != 0 || uint32_t(at) + count + 1 > size)
        finish(5);
    for (uint16_t i = 0; i < count; ++i)
        wrseg8(environment, uint16_t(at + i), entries[i]);
    wrseg8(environment, uint16_t(at + count), 0);
}

// AH=0Dh first: a file just written may still sit in DOS's buffers.
[[noreturn]] static void quit_emulator()
{
    uint16_t ax = 0x0D00;
    asm volatile("int $0x21" : "+a"(ax) : : "cc", "memory");
    asm volatile("outb %%al,$0xF4" : : "a"(uint8_t(0)));
    finish(6);   // not under QEMU with the exit device
}

// The end of the image's memory, its stack included (platform/real/com.ld).
extern "C" char __stack_top[];

// The value of the entry 'name' (with its '=') in this program's own
// environment, copied to value; false where there is none.
static bool own_variable(const char* name, char* value, uint16_t capacity)
{
    uint16_t psp;
    asm("movw %%cs,%0" : "=r"(psp));
    uint16_t environment = rdseg16(psp, psp_environment);
    for (uint16_t at = 0; rdseg8(environment, at) != 0;) {
        uint16_t i = 0;
        while (name[i] && rdseg8(environment, uint16_t(at + i)) == uint8_t(name[i]))
            ++i;
        at = uint16_t(at + i);
        if (name[i] == 0) {
            for (i = 0; i + 1 < capacity && (value[i] = char(rdseg8(environment, at++))) != 0;)
                ++i;
            value[i] = 0;
            return true;
        }
        while (rdseg8(environment, at++) != 0) {
        }
    }
    return false;
}

static uint32_t stack_before_exec;

// AH=4Ah to what the image takes, then AX=4B00h with a parameter block:
// the environment (0: a copy of this one), the command tail and the two
// FCBs, each a far pointer into this segment.  DOS 2 kept neither the
// stack nor DS across EXEC, so both come back from CS.
static void shell_escape(char** words)
{
    static char shell[128];
    static char command_tail[128];
    if (!own_variable("COMSPEC=", shell, sizeof shell))
        finish(7);
    uint16_t length = 0;
    for (const char* c = " /C"; *c; ++c)
        command_tail[1 + length++] = *c;
    for (; *words && length < 120; ++words) {
        command_tail[1 + length++] = ' ';
        for (const char* c = *words; *c && length < 120; ++c)
            command_tail[1 + length++] = *c;
    }
    command_tail[0] = char(length);
    command_tail[1 + length] = '\r';

    uint16_t psp;
    asm("movw %%cs,%0" : "=r"(psp));
    uint16_t ax = 0x4A00;
    uint16_t paragraphs = uint16_t((uint32_t(uintptr_t(__stack_top)) + 15) / 16);
    bool failed;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "b"(paragraphs) : "memory");
    if (failed)
        finish(8);

    static uint16_t parameters[7];
    parameters[0] = 0;
    parameters[1] = uint16_t(uintptr_t(command_tail));
    parameters[2] = psp;
    parameters[3] = 0x5C;
    parameters[4] = psp;
    parameters[5] = 0x6C;
    parameters[6] = psp;
    ax = 0x4B00;
    const uint16_t* block = parameters;
    const char* path = shell;
    asm volatile("pushl %%ebp\n\t"
                 "movl %%esp,%%cs:%c[saved]\n\t"
                 "int $0x21\n\t"
                 "movw %%cs,%%dx\n\t"
                 "movw %%dx,%%ss\n\t"
                 "movl %%cs:%c[saved],%%esp\n\t"
                 "movw %%dx,%%ds\n\t"
                 "movw %%dx,%%es\n\t"
                 "popl %%ebp"
                 : "+a"(ax), "+b"(block), "+d"(path)
                 : [saved] "i"(&stack_before_exec)
                 : "ecx", "esi", "edi", "memory", "cc");
}

// Keeps the PSP and the first 256 bytes after it.
[[noreturn]] static void stay_resident()
{
    asm volatile("int $0x21" : : "a"(uint16_t(0x3100)), "d"(uint16_t(0x20)));
    finish(9);
}

extern "C" [[noreturn]] void start_program()
{
    int argc = split_command_tail(tail);
    if (argc >= 3 && same_word(tail.words[1], "ARGS")) {
        write_words(tail.words[2], argc, tail.words);
        finish(0);
    }
    if (argc >= 3 && same_word(tail.words[1], "ESCAPE")) {
        shell_escape(tail.words + 2);
        finish(0);
    }
    if (argc != 3)
        finish(1);
    if (same_word(tail.words[1], "ENV"))
        dump_environment(tail.words[2]);
    else if (same_word(tail.words[1], "BAR"))
        show_bar(tail.words[2]);
    else if (same_word(tail.words[1], "SCREEN"))
        dump_screen(tail.words[2]);
    else if (same_word(tail.words[1], "CLEAR"))
        clear_screen();
    else if (same_word(tail.words[1], "SHOW"))
        show_prompt_and_wait();
    else if (same_word(tail.words[1], "TICK"))
        wait_for_tick();
    else if (same_word(tail.words[1], "CLOCK"))
        record_clock(tail.words[2]);
    else if (same_word(tail.words[1], "PUT"))
        put_entries(tail.words[2]);
    else if (same_word(tail.words[1], "QUIT"))
        quit_emulator();
    else if (same_word(tail.words[1], "STAY"))
        stay_resident();
    else
        finish(1);
    finish(0);
}
