// The platform on MS-DOS in real mode: DOS handles for output and the
// fortune file, the DOS clock, and direct access to the BIOS data area and
// to conventional memory.
#include "core/platform.h"

#include "core/structures.h"
#include "platform/real/command_tail.h"
#include "platform/real/dos.h"
#include "platform/real/include/farmem.h"

constexpr uint16_t standard_output = 1;
constexpr uint16_t character_device = 0x80;
constexpr uint8_t from_start = 0, from_end = 2;

static char out_buffer[256];
static uint16_t out_used;
static uint16_t fortune_stream;

// One call writes all that DOS can write: to a device or a pipe all of it,
// to a file all but what does not fit on a full disk, which a second call
// would not write either.  It leaves the buffer as it is: out_byte empties
// it, and the end of the program, which writes it last, need not.
static void out_flush()
{
    uint16_t written;
    dos_write(standard_output, out_buffer, out_used, written);
}

static void out_byte(char c)
{
    if (out_used == sizeof out_buffer) {
        out_flush();
        out_used = 0;
    }
    out_buffer[out_used++] = c;
}

// Standard output is DOS text: each line feed goes out as CR LF.
void out_write(const char* text, unsigned length)
{
    for (unsigned i = 0; i < length; ++i) {
        if (text[i] == '\n')
            out_byte('\r');
        out_byte(text[i]);
    }
}

// A DOS user reads every message where the output goes, as users of the
// program always have.
void begin_failure(Failure) {}

// Ending the program (int 21h 4Ch) also closes every handle it opened, the
// fortune file's among them.
void end_program()
{
    out_flush();
    dos_exit(1);
}

// A failed open leaves DOS's error code where the handle would be: "file
// not found" only where there is nothing of that name, as MS-DOS, FreeDOS
// and DOSBox refuse a folder with another code.  A device such as CON or
// NUL opens like a file but has no length to draw from, so it counts as a
// file that cannot be opened.
uint16_t file_open(const char* path)
{
    uint16_t handle;
    if (!dos_open_read(path, handle))
        return handle;
    if (dos_device_info(handle) & character_device) {
        dos_close(handle);
        return access_denied;
    }
    fortune_stream = handle;
    return 0;
}

// The PSP of a .COM program is at offset 0 of its own data segment; the
// linker script places this array there.
extern "C" const char psp[256];

static char sayings_path[sizeof CommandTail::path + sizeof sayings_name];

// Makes sayings_path VATRI beside the program.  DOS 3 and later put the
// program's path after the end of its environment (an empty string) and a
// word count.  It is copied, cut at 128 characters, and VATRI replaces
// what follows its last backslash.  String instructions over DS = the
// environment take a fraction of the bytes of the same loops in C.
static void find_sayings_beside_program()
{
    uint16_t environment = *(const uint16_t*)(psp + psp_environment);
    char* to = sayings_path;
    asm volatile("pushw %%ds\n\t"
                 "mov %[environment], %%ds\n\t"
                 "xor %%si, %%si\n"
                 "1:\n\t"
                 "lodsb\n\t"           // to the end of a string
                 "test %%al, %%al\n\t"
                 "jnz 1b\n\t"
                 "lodsb\n\t"           // an empty one ends the environment
                 "test %%al, %%al\n\t"
                 "jnz 1b\n\t"
                 "lodsw\n\t"           // the count
                 "mov $128, %%cx\n\t"
                 "mov %%di, %%bx\n"
                 "2:\n\t"
                 "lodsb\n\t"
                 "stosb\n\t"
                 "cmp $0x5c, %%al\n\t"
                 "jne 3f\n\t"
                 "mov %%di, %%bx\n"
                 "3:\n\t"
                 "test %%al, %%al\n\t"
                 "loopnz 2b\n\t"
                 "popw %%ds\n\t"
                 "mov %%bx, %%di\n\t"
                 "mov %[sayings], %%si\n\t"
                 "mov %[sayings_size], %%cx\n\t"
                 "rep movsb"
                 : "+D"(to)
                 : [environment] "d"(environment), [sayings] "i"(sayings_name),
                   [sayings_size] "i"(sizeof sayings_name)
                 : "ax", "bx", "cx", "si", "memory", "cc");
}

bool file_open_installed_sample()
{
    find_sayings_beside_program();
    return file_open(sayings_path) == 0;
}

uint32_t file_length()
{
    uint32_t length = dos_seek(fortune_stream, from_end, 0);
    dos_seek(fortune_stream, from_start, 0);
    return length;
}

void file_seek(uint32_t offset)
{
    dos_seek(fortune_stream, from_start, offset);
}

int file_read(uint8_t* buffer, int count)
{
    return dos_read(fortune_stream, buffer, uint16_t(count));
}

// The date is read again after the time, so that a reading taken across
// midnight does not pair the old date with the new time.
void read_local_time(LocalTime& now)
{
    uint16_t year, month_day, hour_minute, second, date_again;
    do {
        dos_get_date(year, month_day);
        dos_get_time(hour_minute, second);
        dos_get_date(year, date_again);
    } while (date_again != month_day);
    now.year = year;
    now.month = uint8_t(month_day >> 8);
    now.day = uint8_t(month_day);
    now.hour = uint8_t(hour_minute >> 8);
    now.minute = uint8_t(hour_minute);
    now.second = uint8_t(second >> 8);
}

uint8_t bios_byte(uint16_t offset)
{
    return rdseg8(bios_data_segment, offset);
}

// A .COM program runs in the segment of its own PSP.
bool runs_on_dos()
{
    return true;
}

uint16_t own_psp()
{
    uint16_t segment;
    asm("movw %%cs,%0" : "=r"(segment));
    return segment;
}

uint16_t peek_word(uint16_t segment, uint16_t offset)
{
    return rdseg16(segment, offset);
}

EnvBlock env_block_at(uint16_t segment)
{
    return EnvBlock{segment};
}

// INT 21h AH=52h leaves ES:BX on DOS's list of lists; the word before it is
// the segment of the first memory control block.  ES goes back as it was:
// the compiler counts on it.  AH is set in the asm, in fewer bytes than
// gcc's load of all of EAX.
uint16_t first_mcb()
{
    uint16_t segment;
    asm volatile("pushw %%es\n\t"
                 "movb $0x52, %%ah\n\t"
                 "int $0x21\n\t"
                 "movw %%es:-2(%%bx),%0\n\t"
                 "popw %%es"
                 : "=a"(segment)
                 :
                 : "bx", "cc");
    return segment;
}
