// Finds an offset the draw can produce whose pick ends the pick loop.  A
// draw scales 0 to 1,000,100 millionths over data_length.  Up to a million
// the offset rises with the millionths and stays within the file, so a
// search over them finds the drawable offsets near any place.
//
// Up to 512 million bytes, the file is read line by line, 512 bytes at a
// time.  A pick
// at an offset in one line yields the next line, so the offsets that yield
// a given line are the end of the line before it: from its last NUL or
// Ctrl-Z, or from where the window first reaches the next line feed, through
// its own line feed.  The largest drawable offset at or below that line
// feed is the one to try.  The hundred values above a million give offsets
// in the last two bytes of such a file, where no pick finds a line.
//
// Beyond that size, reading the window at each drawable offset, the
// hundred above a million included (in a file of nearly 4 GiB they wrap
// round to its start), takes fewer reads than reading the whole file: a
// million reads, each about as costly as one of the file's 512-byte ones.
//
// The search starts at the latest drawn offset and goes on from the start of
// the file, so that a pick found this way is no more often the first line of
// the file than any other.
#include "picker/picker.h"
#include "picker/window.h"

// Whether the pick at offset ends the loop: it yields a line, or a line too
// long, which ends the run.  If so, pick_offset is set to it.
static bool pick_ends_loop(RunState& run, uint32_t offset)
{
    int start;
    if (window_line(run.work_buffer, read_window(run, offset), start) <= 0)
        return false;
    run.pick_offset = offset;
    return true;
}

// The largest offset that the rising part of the draw gives at or below
// limit.  low is a millionths value known to give no more than limit, and
// is left at the one that gives the answer.
static uint32_t drawable_at_or_below(const RunState& run, uint32_t limit, uint32_t& low)
{
    uint32_t high = one_million;
    while (low < high) {
        uint32_t middle = high - (high - low) / 2;
        if (scale_offset(middle, run.data_length) <= limit)
            low = middle;
        else
            high = middle - 1;
    }
    return scale_offset(low, run.data_length);
}

// Tries the window at the offset of every millionths value from m up to,
// not including, end.
static bool any_draw_ends_loop(RunState& run, uint32_t size, uint32_t m, uint32_t end)
{
    for (; m < end; ++m) {
        uint32_t offset = scale_offset(m, run.data_length);
        if (offset < size) {
            if (pick_ends_loop(run, offset))
                return true;
        } else if (m < one_million) {
            m = one_million;   // the rising part has passed the end of the file
        }
    }
    return false;
}

// A line of the file as the reading meets it.
struct Line {
    uint32_t start;        // its first byte
    uint32_t clear_from;   // the byte after its last NUL or Ctrl-Z, or start
    uint32_t end;          // its line feed
    int length;            // characters, carriage returns dropped, up to window_size
};

// Whether a drawable pick in line 'before' yields the line that follows it.
static bool next_line_drawable(RunState& run, const Line& before, uint32_t& low)
{
    uint32_t offset = drawable_at_or_below(run, before.end, low);
    return offset >= before.clear_from && pick_ends_loop(run, offset);
}

constexpr uint32_t chunk_size = 512;

// Reads the file from 'from' up to 'end' a line at a time; the part of a
// line from 'from' on counts as a line.  Leaves in 'reach' how far a pass
// from the start must read to try every pick before 'from': through the
// line after the one 'from' is in, which ends at the second line feed from
// 'from' on.
static bool any_line_ends_loop(RunState& run, uint32_t from, uint32_t end, uint32_t& reach)
{
    uint8_t chunk[chunk_size];
    int line_feeds = 0;
    reach = from;
    uint32_t at = from;
    uint32_t low = 0;
    // Before the first line feed there is no line whose end can be drawn.
    Line before = {0, uint32_t(-1), 0, 0};
    Line line = {from, from, 0, 0};
    while (at < end) {
        // The picks tried in between moved the file's position.
        file_seek(at);
        uint32_t wanted = end - at < sizeof chunk ? end - at : sizeof chunk;
        int got = file_read(chunk, int(wanted));
        if (got <= 0)
            return false;
        for (int i = 0; i < got; ++i, ++at) {
            uint8_t byte = chunk[i];
            if (byte == line_feed) {
                if (line_feeds < 2) {
                    ++line_feeds;
                    reach = at + 1;
                }
                line.end = at;
                bool clean = line.clear_from == line.start && line.length >= 1
                          && line.length <= window_size - 2;
                if (clean && next_line_drawable(run, before, low))
                    return true;
                before = line;
                line = Line{at + 1, at + 1, 0, 0};
            } else if (byte == 0 || byte == end_of_text) {
                line.clear_from = at + 1;
            } else if (byte != carriage_return && line.length < window_size) {
                ++line.length;
            }
        }
    }
    return false;
}

bool find_reachable_pick(RunState& run)
{
    uint32_t size = run.data_length + 2u;
    uint32_t from = run.pick_offset < size ? run.pick_offset : 0;
    uint32_t reach;
    if (run.data_length < chunk_size * one_million)
        return any_line_ends_loop(run, from, size, reach) || any_line_ends_loop(run, 0, reach, reach);
    uint32_t m = 0;
    drawable_at_or_below(run, from, m);
    return any_draw_ends_loop(run, size, m, largest_millionths + 1) || any_draw_ends_loop(run, size, 0, m);
}
