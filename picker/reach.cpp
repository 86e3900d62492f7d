// Finds an offset the draw can produce whose pick ends the pick loop.  A
// draw scales 0 to 1,000,100 millionths over data_length.  Up to a million
// the offset rises with the millionths and stays within the file.
//
// Up to 512 million bytes, the file is read once, 8 KiB at a time, and the
// rising part of the draw is walked beside it, both rising.  A pick at
// an offset in one line yields the next line, and the nearer the offset
// lies to that line, the more of it a window holds; so at each line feed
// the search takes the latest drawable offset before the line that starts
// there and, counting the bytes and characters in between, asks
// window_holds whether its window reaches the line's end.  No window is
// read.  The hundred values above a million give offsets in the last two
// bytes of such a file or beyond, where no pick finds a line.
//
// Beyond that size, the window at each drawable offset is read instead, the
// hundred above a million included (in a file of nearly 4 GiB they wrap
// round to its start): a million reads of 256 bytes.  On the host reading
// through stays the cheaper up to about 1.5 GB, in DOSBox only up to some
// 200 million bytes: the limit lies between.
//
// The search starts at the latest drawn offset and goes on from the start of
// the file, so that a pick found this way is no more often the first line of
// the file than any other.
#include "picker/picker.h"
#include "picker/window.h"

// The pick found: at offset, where the draw value m lands.
static void found(RunState& run, uint32_t m, uint32_t offset)
{
    run.found_millionths = m;
    run.pick_offset = offset;
}

// Whether the pick at offset, where value m lands, ends the loop: it yields
// a line, or a line too long, which ends the run.  If so, it is the pick
// found.
static bool pick_ends_loop(RunState& run, uint32_t m, uint32_t offset)
{
    int start;
    if (window_line(run.work_buffer, read_window(run, offset), start) <= 0)
        return false;
    found(run, m, offset);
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
            if (pick_ends_loop(run, m, offset))
                return true;
        } else if (m < one_million) {
            m = one_million;   // the rising part has passed the end of the file
        }
    }
    return false;
}

// The rising part of the draw, one value at a time: m, where it lands, and
// m x data_length / 1e6 as a whole number and the millionths left over.
struct DrawWalk {
    uint32_t m;
    uint32_t offset;
    uint32_t whole;
    uint32_t part;
    uint32_t step_whole;   // data_length / 1e6
    uint32_t step_part;    // and the millionths left over
};

// Steps to the next value whose offset may differ.  m x data_length / 1e6
// is below 2^32, and the draw's two roundings to 64 significant bits move
// it by less than 2^-30, so the draw lands on its whole part; only where the
// product is a whole number may they bring it just below, and there the
// offset is scaled.  Over a file shorter than a million bytes many values
// land on each byte: those after one that lands on its whole part and share
// that part are passed over at once.
static void step_walk(DrawWalk& walk, uint32_t length)
{
    uint32_t steps = 1;
    if (walk.step_whole == 0 && walk.part != 0)
        steps = (one_million - walk.part + length - 1) / length;
    walk.m += steps;
    walk.whole += walk.step_whole;
    walk.part += steps * walk.step_part;
    if (walk.part >= one_million) {
        walk.part -= one_million;
        ++walk.whole;
    }
    walk.offset = walk.part == 0 ? scale_offset(walk.m, length) : walk.whole;
}

// A drawable offset that the reading has passed: where the value m lands
// and the characters read before it.
struct Passed {
    uint32_t m;
    uint32_t offset;
    uint32_t chars_before;
};

// No offset: none passed yet, or a NUL or Ctrl-Z came after it, which cuts
// its window short.  No file the search reads line by line reaches it.
constexpr uint32_t no_offset = uint32_t(-1);

// The largest file the search reads through.
constexpr uint32_t read_through_limit = 512 * one_million;

// Reads the file from 'from' up to 'end' a line at a time; the part of a
// line from 'from' on counts as a line.  Leaves in 'reach' how far a pass
// from the start must read to try every pick before 'from': through the
// line after the one 'from' is in, which ends at the second line feed from
// 'from' on.
static bool any_line_ends_loop(RunState& run, uint32_t from, uint32_t end, uint32_t& reach)
{
    uint8_t* chunk = run.file_chunk;
    uint32_t length = run.data_length;
    DrawWalk walk = {0, 0, 0, 0, length / one_million, length % one_million};
    int line_feeds = 0;
    reach = from;
    uint32_t chars = 0;         // read so far, carriage returns dropped
    uint8_t previous = 0;       // the character before this one
    // The latest drawable offset in the line being read, and in the line
    // before it: the one whose pick may yield the line being read.
    Passed latest = {0, no_offset, 0};
    Passed before = latest;
    file_seek(from);
    for (uint32_t at = from; at < end;) {
        uint32_t wanted = end - at < uint32_t(file_chunk_size) ? end - at : uint32_t(file_chunk_size);
        int got = file_read(chunk, int(wanted));
        if (got <= 0)
            return false;
        for (int i = 0; i < got; ++i, ++at) {
            while (walk.offset < at && walk.m < one_million)
                step_walk(walk, length);
            if (walk.offset == at)
                latest = Passed{walk.m, at, chars};
            uint8_t byte = chunk[i];
            if (byte == carriage_return)
                continue;
            ++chars;
            if (byte == line_feed) {
                if (line_feeds < 2) {
                    ++line_feeds;
                    reach = at + 1;
                }
                if (before.offset != no_offset && previous != line_feed
                    && window_holds(at + 1 - before.offset, chars - before.chars_before)) {
                    found(run, before.m, before.offset);
                    return true;
                }
                before = latest;
                latest.offset = no_offset;
            } else if (byte == 0 || byte == end_of_text) {
                before.offset = latest.offset = no_offset;
            }
            previous = byte;
        }
    }
    return false;
}

bool find_reachable_pick(RunState& run)
{
    uint32_t size = run.data_length + 2u;
    uint32_t from = run.pick_offset < size ? run.pick_offset : 0;
    uint32_t reach;
    if (run.data_length < read_through_limit)
        return any_line_ends_loop(run, from, size, reach) || any_line_ends_loop(run, 0, reach, reach);
    uint32_t m = 0;
    drawable_at_or_below(run, from, m);
    return any_draw_ends_loop(run, size, m, largest_millionths + 1) || any_draw_ends_loop(run, size, 0, m);
}
