// The fortune file: DOS text, one saying of at most 80 characters a line.
// Carriage returns are dropped wherever they stand, a Ctrl-Z ends what a
// read sees, and a pick yields the whole line after the first line feed of
// its window.
#include "core/print.h"
#include "picker/picker.h"

constexpr int window_size = 162;
constexpr uint8_t line_feed = 0x0A;
constexpr uint8_t carriage_return = 0x0D;
constexpr uint8_t end_of_text = 0x1A;

void fail_cannot_open(const char* name)
{
    die("\nCan't open input file: %s\n", name);
}

void open_fortune_file(RunState& run)
{
    if (!file_open(run.file_spec))
        fail_cannot_open(run.file_spec);
    run.data_length = file_length() - 2u;
}

// Drops carriage returns from the raw bytes at buffer[from, from + count)
// and packs the rest down to buffer[from]; stops before a Ctrl-Z.  Returns
// the end of the kept characters, or -1 - end when a Ctrl-Z was met.
static int filter_text(uint8_t* buffer, int from, int count)
{
    int kept = from;
    for (int i = from; i < from + count; ++i) {
        if (buffer[i] == end_of_text)
            return -1 - kept;
        if (buffer[i] != carriage_return)
            buffer[kept++] = buffer[i];
    }
    return kept;
}

// Fills the start of work_buffer with the text at pick_offset and returns
// its length, 0 to window_size characters.
static int read_window(RunState& run)
{
    file_seek(run.pick_offset);
    int chars = 0;
    while (chars < window_size) {
        int wanted = work_buffer_size - chars;
        int got = file_read(run.work_buffer + chars, wanted);
        if (got <= 0)
            break;
        int end = filter_text(run.work_buffer, chars, got);
        if (end < 0) {
            chars = -1 - end;
            break;
        }
        chars = end;
        if (got < wanted)
            break;
    }
    return chars < window_size ? chars : window_size;
}

static int find_byte(const uint8_t* bytes, int from, int end, uint8_t wanted)
{
    for (int i = from; i < end; ++i)
        if (bytes[i] == wanted)
            return i;
    return -1;
}

void read_fortune(RunState& run)
{
    run.fortune[0] = 0;
    const uint8_t* window = run.work_buffer;
    int end = read_window(run);
    int nul = find_byte(window, 0, end, 0);
    if (nul >= 0)
        end = nul;

    int first = find_byte(window, 0, end, line_feed);
    if (first < 0)
        return;
    int second = find_byte(window, first + 1, end, line_feed);
    if (second < 0)
        return;
    int length = second - first - 1;
    // The message ends in "/n", not a line break: the program's own text.
    if (length > longest_fortune)
        die("\nFile contains a string longer than 80 characters/n");
    for (int i = 0; i < length; ++i)
        run.fortune[i] = char(window[first + 1 + i]);
    run.fortune[length] = 0;
}

// A line can end the pick loop when some window holds it whole after a line
// feed: it follows a line feed, is 1 to window_size - 2 characters long,
// holds no NUL and no Ctrl-Z, and ends with a line feed.  The window that
// starts on the line feed before it is the one that holds most of it.
bool any_line_reachable(RunState& run)
{
    bool after_line_feed = false;
    bool spoiled = false;
    int length = 0;
    file_seek(0);
    int got;
    while ((got = file_read(run.work_buffer, work_buffer_size)) > 0) {
        for (int i = 0; i < got; ++i) {
            uint8_t byte = run.work_buffer[i];
            if (byte == carriage_return)
                continue;
            if (byte == line_feed) {
                if (after_line_feed && !spoiled && length >= 1 && length <= window_size - 2)
                    return true;
                after_line_feed = true;
                spoiled = false;
                length = 0;
            } else if (byte == 0 || byte == end_of_text) {
                spoiled = true;
            } else if (length < window_size) {
                ++length;
            }
        }
    }
    return false;
}
