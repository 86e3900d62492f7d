// The fortune file: DOS text, one saying of at most 80 characters a line.
// Carriage returns are dropped wherever they stand, a Ctrl-Z ends what a
// read sees, and a pick yields the whole line after the first line feed of
// its window: 162 characters at most, from one read of 256 bytes.
#include "core/print.h"
#include "picker/picker.h"
#include "picker/window.h"

void fail_cannot_open(const char* name)
{
    die("\nCan't open input file: %s\n", name);
}

// A run that names no file reads VATRI in the current folder, or where
// there is no such file, the sayings installed with the program.  A VATRI
// here that cannot be read is reported, not passed over.
void open_fortune_file(RunState& run)
{
    uint16_t error = file_open(run.file_spec);
    if (error && !(error == file_not_found && run.spec_arg == 0 && file_open_installed_sample()))
        fail_cannot_open(run.file_spec);
    run.data_length = file_length() - 2u;
}

int read_window(RunState& run, uint32_t offset)
{
    file_seek(offset);
    int got = file_read(run.work_buffer, window_bytes);
    int chars = 0;
    for (int i = 0; i < got; ++i) {
        uint8_t byte = run.work_buffer[i];
        if (byte == carriage_return)
            continue;
        if (byte == end_of_text || !window_holds(uint32_t(i) + 1, uint32_t(chars) + 1))
            break;
        run.work_buffer[chars++] = byte;
    }
    return chars;
}

static int find_byte(const uint8_t* bytes, int from, int end, uint8_t wanted)
{
    for (int i = from; i < end; ++i)
        if (bytes[i] == wanted)
            return i;
    return -1;
}

int window_line(const uint8_t* window, int end, int& start)
{
    int nul = find_byte(window, 0, end, 0);
    if (nul >= 0)
        end = nul;
    int first = find_byte(window, 0, end, line_feed);
    if (first < 0)
        return -1;
    int second = find_byte(window, first + 1, end, line_feed);
    if (second < 0)
        return -1;
    start = first + 1;
    return second - start;
}

void read_fortune(RunState& run)
{
    run.fortune[0] = 0;
    // A static: in 16-bit code its address is a constant, which costs
    // fewer bytes than one in the stack frame.
    static int start;
    int length = window_line(run.work_buffer, read_window(run, run.pick_offset), start);
    // The message ends in "/n", not a line break: the program's own text.
    if (length > longest_fortune)
        die("\nFile contains a string longer than 80 characters/n");
    for (int i = 0; i < length; ++i)
        run.fortune[i] = char(run.work_buffer[start + i]);
    if (length > 0)
        run.fortune[length] = 0;
}
