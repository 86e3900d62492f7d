// Finds an offset the draw can produce whose pick ends the pick loop.  A
// draw scales 0 to 1,000,100 millionths over data_length.  Up to a million
// the offset rises with the millionths and stays within the file.
//
// The file is read once through, in reads that grow, so that a search that
// finds a pick soon reads little.  A pick at an offset in one line yields the
// next line, and the nearer the offset lies to that line, the more of it a
// window holds; so for each line the search takes the latest drawable offset
// in the line before it and asks window_holds whether its window reaches the
// line's end.  No window is read.  Lines in which no drawable offset lies
// are passed over by a scan for the next line feed (scan_line, from the
// backend), and the first value beyond each line that one does lie in is
// found by one multiply and divide, however many land in it; no offset is
// scaled unless its window ends the loop.  Where drawable offsets lie thick
// among line feeds, as in runs of empty lines or short lines with NULs,
// most are passed by a look at the few bytes at each, with no scan.  On
// the host the scan stops at a NUL or a Ctrl-Z too, and from the line of
// each value the backend passes every line that no window shows (one that
// holds a NUL or a Ctrl-Z, or is empty, or longer than a window shows) by
// masks of 64 bytes at a time, up to the next one that a window may show
// (find_showable_line) from the latest value before it (NearDraw, which
// steps the values on from line to line): so a file that is not quite
// text, whose lines are all too long, or whose lines lie too far from the
// drawable offsets before them, costs about a read of it however many
// values land in those lines.  DOS takes the line after every line feed as
// it comes.  So the search costs one or two reads of the file at every
// size and length.
//
// The hundred values above a million give offsets in the last two bytes of
// the file or beyond, where no pick finds a line, except in a file of nearly
// 4 GiB, where they wrap round to its start: there each is tried on its own.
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

// The first read of a pass; each later one is twice the one before, up to
// the chunk, so that a search that finds a pick soon reads little.  A chunk
// of 64 KiB or less is read whole each time, as on DOS.
constexpr uint32_t first_read_size = file_chunk_size <= 65536 ? file_chunk_size : 8192;

// The file as the search holds it: its bytes from 'start' on, 'held' of
// them, in file_chunk; no byte at or after 'end' is read.
struct Reading {
    uint8_t* chunk;
    uint32_t start;
    uint32_t held;
    uint32_t end;
    uint32_t read_size;
};

// Reads the chunk from 'at' on.
static void read_from(Reading& r, uint32_t at)
{
    file_seek(at);
    uint32_t wanted = r.end - at < r.read_size ? r.end - at : r.read_size;
    r.start = at;
    r.held = uint32_t(file_read(r.chunk, int(wanted)));
    // Reads grow only where the chunk is larger than the first: not on DOS.
    if (first_read_size < uint32_t(file_chunk_size) && r.read_size < uint32_t(file_chunk_size))
        r.read_size *= 2;
}

// The first line feed from 'at' on before 'limit', or 'limit'; where the
// build's scan stops at them too (on the host), the first NUL or Ctrl-Z if
// one comes before it.  A read that goes on from the bytes held
// keeps a window's worth of them, where the window of a pick that yields
// the line found may begin.
static uint32_t next_line_end(Reading& r, uint32_t at, uint32_t limit)
{
    while (at < limit) {
        uint32_t held_end = r.start + r.held;
        if (at >= held_end) {
            read_from(r, at == held_end && r.held > uint32_t(window_bytes) ? at - uint32_t(window_bytes) : at);
            held_end = r.start + r.held;
            if (at >= held_end)
                break;
        }
        uint32_t count = (held_end < limit ? held_end : limit) - at;
        const uint8_t* bytes = r.chunk + (at - r.start);
        const uint8_t* hit = scan_line(bytes, count);
        if (hit)
            return at + uint32_t(hit - bytes);
        at += count;
    }
    return limit;
}

// m x data_length / 1e6, for a value m of the rising part of the draw, as a
// whole number and the millionths left over.  The draw's two roundings to
// 64 significant bits move the product by less than 2^-30, so the draw
// lands on its whole part; only where the product is a whole number may
// they bring it just below.
static uint32_t whole_part(uint32_t m, uint32_t length, uint32_t& part)
{
    return divide_wide(uint64_t(m) * length, one_million, part);
}

// The first value whose whole part is at or after 'at': beyond a million
// where there is none.  'at' lies within the file, and the length is not 0.
// Out of line: its multiply and divide, at three places, take fewer bytes
// in one copy on DOS.
__attribute__((noinline)) static uint32_t first_value_from(uint32_t at, uint32_t length)
{
    uint32_t remainder;
    uint32_t m = divide_wide(uint64_t(at) * one_million, length, remainder);
    return remainder != 0 ? m + 1 : m;
}

// Whether a pick may yield the line after a line feed that the pass over
// lines meets, from the latest value that may land at or before it: where
// drawable offsets lie farther apart than lines, most lines lie too far
// from the last one before them for its window to reach their end, and are
// passed with the lines that no window shows.  It errs only towards taking
// a line, which the search then looks at as at any other.  The values are
// stepped on from line to line by adding the length to their product, or
// found by a divide where the line lies many values on.
struct NearDraw {
    const Reading* r;   // a pointer, so that the pass may hand back its copy
    uint32_t length;
    uint32_t m;         // no value before it lands at or after where the pass began
    uint64_t product;   // m x length, in millionths
    uint32_t whole;     // the whole parts of m and the value after it
    uint32_t next_whole;
    uint32_t base = 0;  // the offset of the first byte the pass is given

    NearDraw(const Reading& reading, uint32_t data_length, uint32_t value)
        : r(&reading), length(data_length), m(value), product(uint64_t(value) * data_length)
    {
        whole = uint32_t(product / one_million);
        next_whole = whole_after();
    }

    // The line after line_feed holds 'chars' characters up to line_end;
    // all count from base, and no more than crs_most carriage returns lie
    // from crs_from up to line_feed.  Where no pick yields the line from an
    // offset in the line before it, no value up to the latest yields a later
    // line: they land before the line, or just past its line feed, from
    // where a window must hold the line and the next.  The next value lands
    // on its whole part or a byte below: no line need be asked of that
    // begins before there (ask_from).  (A value whose whole part lies just
    // past the line feed may land on it, and from there every line that a
    // window may show is taken.)
    __attribute__((always_inline)) bool operator()(uint32_t line_feed, uint32_t line_end, uint32_t chars,
                                                   uint32_t crs_from, uint32_t crs_most, uint32_t& ask_from)
    {
        bool reaches = may_reach(base + line_feed, line_end - line_feed, chars, crs_from, crs_most);
        if (!reaches)
            ask_from = next_whole - 1 - base;
        return reaches;
    }

    // Whether the window from the latest value before the line feed at
    // 'start' may reach the line's end, 'line_bytes' on.  The pass begins no
    // lower than the byte below the held value's whole part, so that value
    // lands at or before every line feed it meets, or just past it.
    __attribute__((always_inline)) bool may_reach(uint32_t start, uint32_t line_bytes, uint32_t chars,
                                                  uint32_t crs_from, uint32_t crs_most)
    {
        // A value whose product is whole may land a byte below it.
        move_to_latest_by(start + 1);
        uint32_t offset = whole <= start ? whole : start;
        uint32_t before = start + 1 - offset;   // the line feed a character too
        if (!window_holds(before + line_bytes, 0))
            return false;
        if (window_holds(0, before + chars + 1))
            return true;
        // Where the carriage returns before the line are known to be few, no
        // count of them can bring the window within its characters (the line
        // feed before the line is one character, whatever lies before it).
        uint32_t fewest_before = crs_most < before ? before - crs_most : 1;
        if (offset >= base + crs_from && !window_holds(0, fewest_before + chars + 1))
            return false;
        return offset < r->start
            || chars_within(r->chunk + (offset - r->start), before, uint32_t(window_size) - chars - 1);
    }

    // Moves on to the latest value whose whole part is at most 'limit':
    // most lines lie a step or two on.
    __attribute__((always_inline)) void move_to_latest_by(uint32_t limit)
    {
        for (int steps = 0; next_whole <= limit; ++steps) {
            if (steps == 3) {
                uint32_t after = first_value_from(limit + 1, length);
                m = after <= one_million ? after - 1 : one_million;
                product = uint64_t(m) * length;
                whole = uint32_t(product / one_million);
                next_whole = whole_after();
                break;
            }
            ++m;
            product += length;
            whole = next_whole;
            next_whole = whole_after();
        }
    }

    // The whole part of the value after m, or beyond every offset after a
    // million.
    uint32_t whole_after() const
    {
        return m < one_million ? uint32_t((product + length) / one_million) : ~uint32_t(0);
    }
};

// The first line feed from 'at' on, a stop held, after which lies a line
// that a window may show (find_showable_line, from the backend) and that a
// pick may lie near enough before (near, as it is asked), or the end: no
// pick from 'at' up to it yields a line.  Reading on, it keeps a window's
// worth of the bytes before the line feed it goes on from, where a pick
// that yields the line after it may lie.
static uint32_t next_showable_line(Reading& r, uint32_t at, NearDraw& near)
{
    for (;;) {
        uint32_t held_end = r.start + r.held;
        near.base = at;
        ShowableLine line = find_showable_line(r.chunk + (at - r.start), held_end - at, uint32_t(window_bytes) - 1,
                                               uint32_t(window_size) - 2, near);
        if (line.found)
            return at + line.at;
        if (held_end >= r.end)
            return r.end;
        at += line.at;
        read_from(r, at > uint32_t(window_bytes) ? at - uint32_t(window_bytes) : 0);
        if (r.start + r.held <= held_end)
            return r.end;
    }
}

// The first value that lands on 'offset', a drawable offset.
static uint32_t first_value_at(uint32_t offset, uint32_t length)
{
    uint32_t m = first_value_from(offset, length);
    while (scale_offset(m, length) < offset)
        ++m;
    return m;
}

// Whether the pick at 'offset' yields the line from after 'line_start' (a
// line feed) up to the line feed at 'line_end', or meets it as a line too
// long: the bytes from the offset on hold no NUL and no Ctrl-Z, the line has
// a character, and a window holds it all.  The scans for the line feeds
// have left those bytes in the chunk.
static bool window_reaches(const Reading& r, uint32_t offset, uint32_t line_start, uint32_t line_end)
{
    // More raw bytes than a window reads, or, where the build counts them by
    // vectors, more characters than it holds: no need to look at each.
    if (!window_holds(line_end + 1 - offset, 0))
        return false;
    if (counts_chars_by_vectors
        && !chars_within(r.chunk + (offset - r.start), line_end + 1 - offset, uint32_t(window_size)))
        return false;
    uint32_t chars = 0;
    uint32_t chars_through_line_start = 0;
    for (uint32_t at = offset; at <= line_end; ++at) {
        uint8_t byte = r.chunk[at - r.start];
        if (byte == 0 || byte == end_of_text)
            return false;
        if (byte != carriage_return)
            ++chars;
        if (at == line_start)
            chars_through_line_start = chars;
    }
    // The line has a character besides the line feed that ends it.
    return chars > chars_through_line_start + 1 && window_holds(line_end + 1 - offset, chars);
}

// Whether the latest drawable offset from 'from' up to the line feed at
// 'line_start' ends the loop with the line that follows, which ends at
// 'line_end'.  'after' is the first value whose whole part lies beyond the
// line feed; the one before it is the last that may land at or below it,
// and 'after' itself may land on it.  If so, that offset is the pick found.
// A line with a character ends within the file, so its line feed lies
// below data_length, where the value of a million lands: 'after' is at most
// a million.
// Where the roundings may bring the offset down a byte, the window of the
// furthest it may lie is tried first: only if that one ends the loop need
// the offset be scaled.
static bool latest_pick_ends_loop(RunState& run, const Reading& r, uint32_t after, uint32_t from,
                                  uint32_t line_start, uint32_t line_end)
{
    uint32_t length = run.data_length;
    uint32_t part;
    uint32_t last_whole = whole_part(after - 1, length, part);
    uint32_t after_part;
    bool may_land_on_line_feed = whole_part(after, length, after_part) == line_start + 1 && after_part == 0;
    uint32_t furthest = may_land_on_line_feed ? line_start : last_whole;
    if (furthest < from || !window_reaches(r, furthest, line_start, line_end))
        return false;
    uint32_t offset = may_land_on_line_feed && scale_offset(after, length) == line_start ? line_start
                    : part != 0 ? last_whole : scale_offset(after - 1, length);
    if (offset != furthest && (offset < from || !window_reaches(r, offset, line_start, line_end)))
        return false;
    found(run, first_value_at(offset, length), offset);
    return true;
}

// Whether no pick yields the line that begins at 'bytes', held up to
// 'end': a NUL or a Ctrl-Z comes before its line feed, or only carriage
// returns (which the reader drops) do.
static bool shows_nothing(const uint8_t* bytes, const uint8_t* end)
{
    bool chars = false;
    for (; bytes < end; ++bytes) {
        if (*bytes == 0 || *bytes == end_of_text)
            return true;
        if (*bytes == line_feed)
            return !chars;
        chars |= *bytes != carriage_return;
    }
    return false;
}

// How many bytes from 'whole', the whole part of a value whose product
// leaves 'part' millionths, show that no pick at either offset where the
// value may land ends the loop, or 0: up to the first line feed among the
// first four, where a line that shows nothing follows it.  Every pick from
// here up to that line feed yields the line after it.  Most drawable
// offsets of a file made to be slow are told apart so, without a scan for
// line feeds or a divide.  A NUL alone is not enough: a run of them is
// passed quicker by that scan than a value at a time.  Where the value may
// land a byte below, on the line feed that ends the line before, that pick
// yields the line that begins here, which must show nothing too (as an
// empty one, LF or CR LF, does at once: past a carriage return, the byte
// after it is looked at for the line feed).
static int bytes_without_pick(const Reading& r, uint32_t whole, uint32_t part)
{
    uint32_t at = whole - r.start;
    if (whole <= r.start || at + 5 > r.held)
        return 0;
    const uint8_t* bytes = r.chunk + at;
    const uint8_t* end = r.chunk + r.held;
    for (int i = part == 0 && bytes[-1] == line_feed && bytes[bytes[0] == carriage_return] != line_feed ? -1 : 0;
         i < 4; ++i) {
        if (bytes[i] != line_feed)
            continue;
        if (!shows_nothing(bytes + i + 1, end))
            return 0;
        if (i >= 0)
            return i + 1;
    }
    return 0;
}

// Reads the file from 'from' up to 'end'; the part of a line from 'from' on
// counts as a line.
static bool any_line_ends_loop(RunState& run, uint32_t from, uint32_t end)
{
    // In 16-bit code a static is reached by its address alone, in fewer
    // bytes than a field of the stack frame: so the length is read from
    // the run each time rather than copied to the frame, and the reading
    // state is a static.
    const uint32_t& length = run.data_length;
    static Reading r;
    r = Reading{run.file_chunk, from, 0, end, first_read_size};
    uint32_t m = first_value_from(from, length);   // the first beyond the lines passed
    while (m <= one_million) {
        uint32_t part;
        uint32_t whole = whole_part(m, length, part);
        int passed = bytes_without_pick(r, whole, part);
        if (passed != 0) {
            // A pick before the bytes passed yields no line after them.
            from = whole + passed;
            ++m;
            continue;
        }
        // The line feed that ends the line of the next drawable offset, and
        // the one after it, as far as a window from the first may reach.
        // The value lands a byte below its whole part only where the product
        // is whole: then a line feed there may end its line.  No line feed
        // before 'from' is wanted.
        uint32_t line_start = next_line_end(r, whole > from ? whole - (part == 0) : from, r.end);
        if (line_start >= r.end)
            return false;
        NearDraw near(r, length, m);
        uint32_t line = next_showable_line(r, line_start, near);
        if (line != line_start) {
            // No pick before that line feed yields a line, and none from
            // more than a window before it reaches past it.  The next value
            // most often lands beyond the stop: told by a multiply, without
            // the divide.
            if (line >= r.end)
                return false;
            from = line - line_start > uint32_t(window_bytes) ? line - uint32_t(window_bytes) : line_start + 1;
            uint32_t next_part;
            m = whole < from && whole_part(m + 1, length, next_part) >= from ? m + 1 : first_value_from(from, length);
            continue;
        }
        uint32_t limit = r.end - line_start > uint32_t(window_bytes) ? line_start + uint32_t(window_bytes) : r.end;
        uint32_t line_end = next_line_end(r, line_start + 1, limit);
        if (whole <= line_start)
            m = first_value_from(line_start + 1, length);
        if (line_end < limit && line_end != line_start + 1
            && latest_pick_ends_loop(run, r, m, from, line_start, line_end))
            return true;
        from = line_start + 1;
    }
    return false;
}

// Whether one of the values above a million, in a file where they wrap round
// to its start, lands on a pick that ends the loop.
static bool any_wrapped_value_ends_loop(RunState& run)
{
    for (uint32_t m = one_million + 1; m <= largest_millionths; ++m) {
        uint32_t offset = scale_offset(m, run.data_length);
        int start;
        if (offset < run.data_length
            && window_line(run.work_buffer, read_window(run, offset), start) > 0) {
            found(run, m, offset);
            return true;
        }
    }
    return false;
}

// The shortest length over which the largest value wraps round.
constexpr uint32_t first_wrapping_length =
    uint32_t(((uint64_t(1) << 32) * one_million + largest_millionths - 1) / largest_millionths);

bool find_reachable_pick(RunState& run)
{
    // Two bytes hold no line: every pick there finds none.
    if (run.data_length == 0)
        return false;
    uint32_t size = run.data_length + 2u;
    uint32_t from = run.pick_offset < size ? run.pick_offset : 0;
    // A pass from the start need read no further than a window from where
    // the first began: every later line's pick the first has tried.
    uint32_t reach = size - from > uint32_t(window_bytes) ? from + uint32_t(window_bytes) : size;
    return any_line_ends_loop(run, from, size) || any_line_ends_loop(run, 0, reach)
        || (run.data_length >= first_wrapping_length && any_wrapped_value_ends_loop(run));
}
