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
// are passed over by a scan for the next line feed: the draw's offsets are
// stepped through one value at a time where they lie apart, and jumped over
// by one multiply and divide where many land in one line, so the search
// costs about one read of the file at every size and length.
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

// a x b / c and the remainder, for a quotient below 2^32.  gcc would divide
// 64 bits by a library routine in 16-bit code, which the 386 does in one
// instruction.
static uint32_t mul_div(uint32_t a, uint32_t b, uint32_t c, uint32_t& remainder)
{
#ifdef __x86_64__
    uint64_t product = uint64_t(a) * b;
    remainder = uint32_t(product % c);
    return uint32_t(product / c);
#else
    uint32_t quotient;
    asm("mull %3\n\tdivl %4" : "=a"(quotient), "=&d"(remainder) : "0"(a), "rm"(b), "rm"(c) : "cc");
    return quotient;
#endif
}

// The pick found: at offset, where the draw value m lands.
static void found(RunState& run, uint32_t m, uint32_t offset)
{
    run.found_millionths = m;
    run.pick_offset = offset;
}

// The first read of a pass; each later one is twice the one before, up to
// the chunk.
constexpr uint32_t first_read_size = file_chunk_size < 8192 ? file_chunk_size : 8192;

// The file as the search holds it: its bytes from 'start' on, 'held' of
// them, in file_chunk; no byte at or after 'end' is read.
struct Reading {
    uint8_t* chunk;
    uint32_t start;
    uint32_t held;
    uint32_t end;
    uint32_t read_size;   // of the next read: it doubles up to the chunk
};

// Makes the chunk hold the bytes from 'at' on, 'count' of them or up to the
// end; returns where they are, or nothing when 'at' is at the end.  Bytes
// already held are kept; the rest are read on from them.
static const uint8_t* hold(Reading& r, uint32_t at, uint32_t count)
{
    if (at >= r.end)
        return nullptr;
    if (count > r.end - at)
        count = r.end - at;
    if (at < r.start || at > r.start + r.held) {
        file_seek(at);
        r.start = at;
        r.held = 0;
    }
    uint32_t kept = r.start + r.held - at;
    if (kept < count) {
        __builtin_memmove(r.chunk, r.chunk + (at - r.start), kept);
        r.start = at;
        r.held = kept;
        while (r.held < count) {
            uint32_t wanted = r.end - (r.start + r.held);
            if (wanted > r.read_size - r.held)
                wanted = r.read_size - r.held;
            int got = file_read(r.chunk + r.held, int(wanted));
            if (got <= 0) {
                r.end = r.start + r.held;   // the file is shorter than it was
                return r.held > 0 ? r.chunk : nullptr;
            }
            r.held += uint32_t(got);
        }
        if (r.read_size < uint32_t(file_chunk_size))
            r.read_size *= 2;
    }
    return r.chunk + (at - r.start);
}

// The first line feed from 'at' on before 'limit', or 'limit'.  Each new
// read keeps the window's worth of bytes before it, where the window of a
// pick that may yield the line it finds begins.
static uint32_t next_line_feed(Reading& r, uint32_t at, uint32_t limit)
{
    while (at < limit) {
        if (at < r.start || at >= r.start + r.held) {
            uint32_t keep = at;
            if (at == r.start + r.held)
                keep = r.held > uint32_t(window_bytes) ? at - uint32_t(window_bytes) : r.start;
            hold(r, keep, at - keep + 1);
            if (at >= r.start + r.held)
                return limit;
        }
        const uint8_t* bytes = r.chunk + (at - r.start);
        uint32_t count = r.start + r.held - at;
        if (count > limit - at)
            count = limit - at;
        const void* hit = __builtin_memchr(bytes, line_feed, count);
        if (hit)
            return at + uint32_t(static_cast<const uint8_t*>(hit) - bytes);
        at += count;
    }
    return limit;
}

// A value of the rising part of the draw and where it lands, but for the
// roundings: m x data_length / 1e6 as a whole number and the millionths left
// over.  The draw's two roundings to 64 significant bits move the product by
// less than 2^-30, so the draw lands on its whole part; only where the
// product is a whole number may they bring it just below.
struct DrawValue {
    uint32_t m;
    uint32_t whole;
    uint32_t part;
};

static DrawValue value_at(uint32_t m, uint32_t length)
{
    DrawValue v = {m, 0, 0};
    v.whole = mul_div(m, length, one_million, v.part);
    return v;
}

// The first value whose whole part is at or after 'at', or one beyond a
// million where there is none.
static DrawValue first_value_from(uint32_t at, uint32_t length)
{
    uint32_t remainder;
    uint32_t m = length == 0 ? (at == 0 ? 0 : one_million + 1) : mul_div(at, one_million, length, remainder);
    if (length != 0 && remainder != 0)
        ++m;
    return m > one_million ? DrawValue{m, 0, 0} : value_at(m, length);
}

// The next value; 'step' is value_at(1, length).
static void next_value(DrawValue& v, const DrawValue& step)
{
    ++v.m;
    v.whole += step.whole;
    v.part += step.part;
    if (v.part >= one_million) {
        v.part -= one_million;
        ++v.whole;
    }
}

// Where the value lands: its whole part, or just below where the product is
// a whole number and the roundings bring it there.
static uint32_t landing(const DrawValue& v, uint32_t length)
{
    return v.part == 0 ? scale_offset(v.m, length) : v.whole;
}

// The first value that lands on 'offset', a drawable offset.
static uint32_t first_value_at(uint32_t offset, uint32_t length)
{
    uint32_t m = first_value_from(offset, length).m;
    while (scale_offset(m, length) < offset)
        ++m;
    return m;
}

// Whether the pick at 'offset' yields the line from after 'line_start' (a
// line feed) up to the line feed at 'line_end', or meets it as a line too
// long: the bytes from the offset on hold no NUL and no Ctrl-Z, the line has
// a character, and a window holds it all.
static bool window_reaches(Reading& r, uint32_t offset, uint32_t line_start, uint32_t line_end)
{
    uint32_t bytes = line_end + 1 - offset;
    if (!window_holds(bytes, 0))
        return false;
    const uint8_t* window = hold(r, offset, bytes);
    if (!window || r.start + r.held <= line_end)
        return false;
    if (__builtin_memchr(window, 0, bytes) || __builtin_memchr(window, end_of_text, bytes))
        return false;
    uint32_t chars = 0;
    bool line_has_a_character = false;
    for (uint32_t i = 0; i < bytes; ++i) {
        if (window[i] == carriage_return)
            continue;
        ++chars;
        line_has_a_character |= offset + i > line_start && offset + i < line_end;
    }
    return line_has_a_character && window_holds(bytes, chars);
}

// Whether the latest drawable offset at or after 'from' and at or below the
// line feed at 'line_start' ends the loop with the line that follows, which
// ends at 'line_end'.  'v' is the first value whose whole part is at or
// after 'from'.  If so, that offset is the pick found.  Where the roundings
// may move the offset, the window of the furthest it may lie is tried
// first: only if that one ends the loop need the offset be scaled.
static bool latest_pick_ends_loop(RunState& run, Reading& r, DrawValue v, const DrawValue& step,
                                  uint32_t from, uint32_t line_start, uint32_t line_end)
{
    uint32_t length = run.data_length;
    // The last value whose whole part lies at or below the line feed, and
    // the one after it, which may yet land on the line feed.
    DrawValue after = v;
    if (v.whole > line_start) {
        v = value_at(v.m - 1, length);
    } else {
        next_value(after, step);
        if (after.m <= one_million && after.whole <= line_start) {
            after = first_value_from(line_start + 1, length);
            v = value_at(after.m - 1, length);
        }
    }
    bool may_land_on_line_feed = after.m <= one_million && after.whole == line_start + 1 && after.part == 0;
    uint32_t furthest = may_land_on_line_feed ? line_start : v.whole;
    if (furthest < from || !window_reaches(r, furthest, line_start, line_end))
        return false;
    uint32_t offset = may_land_on_line_feed && scale_offset(after.m, length) == line_start
                    ? line_start : landing(v, length);
    if (offset != furthest && (offset < from || !window_reaches(r, offset, line_start, line_end)))
        return false;
    found(run, first_value_at(offset, length), offset);
    return true;
}

// Reads the file from 'from' up to 'end'; the part of a line from 'from' on
// counts as a line.
static bool any_line_ends_loop(RunState& run, uint32_t from, uint32_t end)
{
    uint32_t length = run.data_length;
    file_seek(from);
    Reading r = {run.file_chunk, from, 0, end, first_read_size};
    const DrawValue step = value_at(1, length);
    DrawValue v = first_value_from(from, length);
    uint32_t clear = from;   // no line feed lies from 'from' up to here
    while (v.m <= one_million) {
        // The line feed that ends the line of the next drawable offset, and
        // the one that ends the line after it, if a window may reach it.
        uint32_t at = v.whole > from ? v.whole - 1 : from;
        uint32_t line_start = next_line_feed(r, at > clear ? at : clear, r.end);
        if (line_start >= r.end)
            return false;
        uint32_t limit = r.end - line_start > uint32_t(window_bytes) ? line_start + uint32_t(window_bytes) : r.end;
        uint32_t line_end = next_line_feed(r, line_start + 1, limit);
        if (line_end < limit && latest_pick_ends_loop(run, r, v, step, from, line_start, line_end))
            return true;
        from = line_start + 1;
        clear = line_end;
        if (v.whole < from) {
            next_value(v, step);
            if (v.whole < from)
                v = first_value_from(from, length);
        }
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
    uint32_t size = run.data_length + 2u;
    uint32_t from = run.pick_offset < size ? run.pick_offset : 0;
    // A pass from the start need read no further than a window from where
    // the first began: every later line's pick the first has tried.
    uint32_t reach = size - from > uint32_t(window_bytes) ? from + uint32_t(window_bytes) : size;
    return any_line_ends_loop(run, from, size) || any_line_ends_loop(run, 0, reach)
        || (run.data_length >= first_wrapping_length && any_wrapped_value_ends_loop(run));
}
