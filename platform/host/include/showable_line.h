// The host's pass over lines that no window shows, in the search for a
// pick: 64 bytes at a time, by masks of their line feeds, NULs, Ctrl-Zs and
// carriage returns, with no turn per line unless a line may be one to show.
#pragma once

#include <stdint.h>

#include "platform/host/include/line_scan.h"

// One bit a byte, for 64 bytes: the stops of a line (line feeds, NULs and
// Ctrl-Zs), the line feeds among them, and the carriage returns.
struct LineMasks {
    uint64_t stops;
    uint64_t line_feeds;
    uint64_t carriage_returns;
};

inline LineMasks line_masks_bytes(const uint8_t* bytes, uint32_t count)
{
    LineMasks masks{0, 0, 0};
    for (uint32_t at = 0; at < count; ++at) {
        uint64_t bit = uint64_t(1) << at;
        masks.stops |= stops_line_scan(bytes[at]) ? bit : 0;
        masks.line_feeds |= bytes[at] == 0x0A ? bit : 0;
        masks.carriage_returns |= bytes[at] == 0x0D ? bit : 0;
    }
    return masks;
}

#ifdef __SSE2__
// The masks of 16 bytes, shifted to their place among the 64.
inline void add_line_masks_sse2(LineMasks& masks, const uint8_t* bytes, int place)
{
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    __m128i stops = _mm_or_si128(
        _mm_cmpeq_epi8(_mm_or_si128(chunk, _mm_set1_epi8(line_feed_bit)), _mm_set1_epi8(line_feed_or_ctrl_z)),
        _mm_cmpeq_epi8(chunk, _mm_setzero_si128()));
    __m128i line_feeds = _mm_cmpeq_epi8(chunk, _mm_set1_epi8(0x0A));
    __m128i carriage_returns = _mm_cmpeq_epi8(chunk, _mm_set1_epi8(0x0D));
    masks.stops |= uint64_t(uint32_t(_mm_movemask_epi8(stops))) << place;
    masks.line_feeds |= uint64_t(uint32_t(_mm_movemask_epi8(line_feeds))) << place;
    masks.carriage_returns |= uint64_t(uint32_t(_mm_movemask_epi8(carriage_returns))) << place;
}

inline LineMasks line_masks_sse2(const uint8_t* bytes)
{
    LineMasks masks{0, 0, 0};
    add_line_masks_sse2(masks, bytes, 0);
    add_line_masks_sse2(masks, bytes + 16, 16);
    add_line_masks_sse2(masks, bytes + 32, 32);
    add_line_masks_sse2(masks, bytes + 48, 48);
    return masks;
}

// Thirty-two bytes a step where the CPU has AVX2.
__attribute__((target("avx2"))) inline void add_line_masks_avx2(LineMasks& masks, const uint8_t* bytes, int place)
{
    __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    __m256i stops = _mm256_or_si256(
        _mm256_cmpeq_epi8(_mm256_or_si256(chunk, _mm256_set1_epi8(line_feed_bit)), _mm256_set1_epi8(line_feed_or_ctrl_z)),
        _mm256_cmpeq_epi8(chunk, _mm256_setzero_si256()));
    __m256i line_feeds = _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(0x0A));
    __m256i carriage_returns = _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(0x0D));
    masks.stops |= uint64_t(uint32_t(_mm256_movemask_epi8(stops))) << place;
    masks.line_feeds |= uint64_t(uint32_t(_mm256_movemask_epi8(line_feeds))) << place;
    masks.carriage_returns |= uint64_t(uint32_t(_mm256_movemask_epi8(carriage_returns))) << place;
}

__attribute__((target("avx2"))) inline LineMasks line_masks_avx2(const uint8_t* bytes)
{
    LineMasks masks{0, 0, 0};
    add_line_masks_avx2(masks, bytes, 0);
    add_line_masks_avx2(masks, bytes + 32, 32);
    return masks;
}
#endif

// The masks of 64 bytes at a time, by vectors or by bytes.
using WholeMasks = LineMasks (*)(const uint8_t*);

inline LineMasks past_seen(const LineMasks& masks, uint32_t seen)
{
    return {masks.stops >> seen, masks.line_feeds >> seen, masks.carriage_returns >> seen};
}

// x + y + carry, and whether it carries out of the word: one add with
// carry where the CPU has it.
inline uint64_t add_carrying(uint64_t x, uint64_t y, uint64_t& carry)
{
#ifdef __x86_64__
    unsigned long long total;
    carry = _addcarry_u64(static_cast<unsigned char>(carry), x, y, &total);
    return total;
#else
    uint64_t sum = x + y;
    uint64_t total = sum + carry;
    carry = (sum < x) | (total < sum);
    return total;
#endif
}

inline uint32_t count_carriage_returns(const uint8_t* bytes, uint32_t count)
{
    uint32_t found = 0;
    uint32_t at = 0;
#ifdef __SSE2__
    // Each lane counts down by one for each carriage return, once for each
    // 16 bytes, so the count must stay below 4,096 (here it is at most a
    // window's 256); then the lanes are summed.
    __m128i counts = _mm_setzero_si128();
    for (; at + 16 <= count; at += 16) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        counts = _mm_add_epi8(counts, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(0x0D)));
    }
    __m128i sums = _mm_sad_epu8(_mm_sub_epi8(_mm_setzero_si128(), counts), _mm_setzero_si128());
    found = uint32_t(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
#endif
    for (; at < count; ++at)
        found += bytes[at] == 0x0D;
    return found;
}

// Whether the count bytes hold no more than most_chars characters,
// carriage returns not counted: a window that reaches a line too far off
// is told without a look at each byte.
inline bool chars_within(const uint8_t* bytes, uint32_t count, uint32_t most_chars)
{
    return count <= most_chars || count - count_carriage_returns(bytes, count) <= most_chars;
}

struct ShowableLine {
    uint32_t at;
    bool found;
};

// The lines of 64 bytes at a time, in turn: each line feed's line is
// followed through the masks by carries.  One added just past the line feed
// runs up through the bytes that are not stops and sets the next stop,
// which marks it as a line feed's line end; another runs up through the
// carriage returns and sets the first byte that is not one, which if it is
// a stop marks the line as empty.  Only the ends left are looked at one by
// one, their carriage returns counted from the masks.  A line that a window
// may show is then put to 'reach', which says whether a pick may lie near
// enough before it: reach(line_feed, line_end, chars, crs_from, crs_most,
// ask_from), where the line has 'chars' characters and no more than
// crs_most carriage returns lie from crs_from up to its line feed: none
// after the last one seen, or the line before's own where it was looked at
// (the pass knows nothing of the bytes before the count's first).  A reach
// that does not take the line may move ask_from on, past line feeds after
// which it would not take a line either: lines that begin before it are not
// put to it, so that a run of lines shorter than the spaces between picks,
// or of two or more lines to each, costs no turn for each.
template <class Reach>
struct LineFinder {
    uint32_t most_bytes;
    uint32_t most_chars;
    Reach reach;
    uint64_t open_line = 0;    // a line feed's line goes on into the next 64 bytes
    uint64_t open_blanks = 0;  // with nothing but carriage returns so far
    uint32_t last_stop = 0;
    uint32_t carriage_returns_since_stop = 0;
    uint32_t clear_from = 0;   // no carriage return from here up to the bytes taken
    uint32_t ask_from = 0;     // no line that begins before here is put to reach
    uint32_t line_before_start = 0;   // the last line looked at, and its carriage returns
    uint32_t line_before_end = ~uint32_t(0);
    uint32_t line_before_crs = 0;

    // Whether a line that a window may show, and that 'reach' takes, begins
    // at a line feed in the 64 bytes from 'base' (or up to the count), and
    // where.
    __attribute__((always_inline)) bool take(const LineMasks& masks, uint32_t base, uint32_t& start)
    {
        uint64_t after_line_feeds = masks.line_feeds << 1;
        uint64_t line_ends = add_carrying(~masks.stops, after_line_feeds, open_line) & masks.stops;
        uint64_t past_blanks = add_carrying(masks.carriage_returns, after_line_feeds, open_blanks);
        uint64_t empty_ends = past_blanks & ~masks.carriage_returns & masks.stops;
        uint64_t ends = line_ends & masks.line_feeds & ~empty_ends & asked(masks.stops, base);
        while (ends != 0) {
            uint32_t bit = uint32_t(__builtin_ctzll(ends));
            ends &= ends - 1;
            uint64_t carriage_returns = masks.carriage_returns & below(bit);
            uint64_t stops_before = masks.stops & below(bit);
            uint32_t line_crs;
            uint32_t clear;
            if (stops_before) {
                uint32_t start_bit = 63 - uint32_t(__builtin_clzll(stops_before));
                start = base + start_bit;
                line_crs = uint32_t(__builtin_popcountll(carriage_returns >> start_bit));
                clear = clear_before(carriage_returns & below(start_bit), base);
            } else {
                // Where the line holds a carriage return before these 64
                // bytes, none before it is known.
                start = last_stop;
                line_crs = carriage_returns_since_stop + uint32_t(__builtin_popcountll(carriage_returns));
                clear = clear_from <= start ? clear_from : start;
            }
            uint32_t raw = base + bit - start - 1;
            if (raw < most_bytes && raw - line_crs <= most_chars) {
                // A window from a value in the line before, ended CR LF,
                // holds at most its carriage returns.
                bool after_line_before = start == line_before_end && line_before_crs != 0;
                uint32_t crs_from = after_line_before ? line_before_start + 1 : clear;
                uint32_t crs_most = after_line_before ? line_before_crs : 0;
                if (reach(start, base + bit, raw - line_crs, crs_from, crs_most, ask_from))
                    return true;
                // The lines after this one begin at its end or later.
                if (ask_from > base + bit)
                    ends &= asked(masks.stops, base);
            }
            line_before_start = start;
            line_before_end = base + bit;
            line_before_crs = line_crs;
        }
        if (masks.stops) {
            uint32_t last_bit = 63 - uint32_t(__builtin_clzll(masks.stops));
            last_stop = base + last_bit;
            carriage_returns_since_stop = uint32_t(__builtin_popcountll(masks.carriage_returns >> last_bit));
        } else if (masks.carriage_returns) {
            carriage_returns_since_stop += uint32_t(__builtin_popcountll(masks.carriage_returns));
        }
        clear_from = clear_before(masks.carriage_returns, base);
        open_line |= masks.line_feeds >> 63;
        open_blanks |= masks.line_feeds >> 63;
        return false;
    }

    // All that 64 bytes with no stop change: the line they lie in goes on,
    // blank only while they are all carriage returns, whose count goes on
    // too.
    void pass_within_line(uint64_t carriage_returns, uint32_t base)
    {
        if (carriage_returns == 0) {   // most often: 64 characters
            open_blanks = 0;
            return;
        }
        add_carrying(carriage_returns, 0, open_blanks);
        carriage_returns_since_stop += uint32_t(__builtin_popcountll(carriage_returns));
        clear_from = clear_before(carriage_returns, base);
    }

    static uint64_t below(uint32_t bit) { return (uint64_t(1) << bit) - 1; }

    // The bits of the 64 bytes from 'base' at which a line that reach is
    // still to be asked of may end: those past the first stop at or after
    // ask_from, where such a line may begin.  (Before this block's stops are
    // taken, last_stop is the last stop before it.)
    uint64_t asked(uint64_t stops, uint32_t base) const
    {
        if (ask_from <= last_stop)
            return ~uint64_t(0);
        uint64_t stops_from = ask_from <= base ? stops : ask_from - base >= 64 ? 0 : stops & ~below(ask_from - base);
        if (stops_from == 0)
            return 0;
        uint32_t first = uint32_t(__builtin_ctzll(stops_from));
        return first == 63 ? 0 : ~below(first + 1);
    }

    // Just past the last of the carriage returns, of the 64 bytes from
    // 'base', or as before if there are none.
    uint32_t clear_before(uint64_t carriage_returns, uint32_t base) const
    {
        return carriage_returns ? base + 64 - uint32_t(__builtin_clzll(carriage_returns)) : clear_from;
    }
};

// The first line feed of the count bytes after which a line lies that a
// window may show: it ends at the next stop, which is a line feed no more
// than most_bytes after this one, and it has one to most_chars characters,
// carriage returns not counted.  If there is none, 'found' is false and
// 'at' is where to go on once more bytes are held: the last line feed, if
// the line after it may yet end in time, or the count.  The last bytes,
// fewer than 64, are taken as the last 64 of the count, shifted past those
// already seen.  Of the lines that a window may show, only one that 'reach'
// takes is found.
template <WholeMasks whole_masks, class Reach>
__attribute__((always_inline)) inline ShowableLine find_lines_by(const uint8_t* bytes, uint32_t count,
                                                                 LineFinder<Reach>& finder)
{
    uint32_t start;
    uint32_t base = 0;
    // The masks of the next 64 bytes are made before these are taken, so
    // that a turn mispredicted in the lines here does not wait on them.
    LineMasks ahead = count >= 64 ? whole_masks(bytes) : LineMasks{0, 0, 0};
    for (; base + 64 <= count; base += 64) {
        LineMasks masks = ahead;
        if (base + 128 <= count)
            ahead = whole_masks(bytes + base + 64);
        // Most of a long line is blocks with no stop, passed without the
        // line ends' carries.
        if (masks.stops == 0)
            finder.pass_within_line(masks.carriage_returns, base);
        else if (finder.take(masks, base, start))
            return {start, true};
        if (masks.line_feeds == 0 && !finder.open_line) {
            // A stretch without line feeds (NULs, carriage returns, a line
            // too long): only the next line feed may begin a line, and the
            // C library's search finds it quicker than the masks.
            const void* line_feed = __builtin_memchr(bytes + base + 64, 0x0A, count - base - 64);
            if (!line_feed)
                return {count, false};
            base = uint32_t(static_cast<const uint8_t*>(line_feed) - bytes) - 64;
            finder.clear_from = base + 64;   // the bytes passed were not looked at
            if (base + 128 <= count)
                ahead = whole_masks(bytes + base + 64);
        }
    }
    if (base < count) {
        LineMasks masks = count >= 64 ? past_seen(whole_masks(bytes + count - 64), 64 - (count - base))
                                      : line_masks_bytes(bytes + base, count - base);
        if (finder.take(masks, base, start))
            return {start, true};
    }
    return {finder.open_line && count - finder.last_stop <= finder.most_bytes ? finder.last_stop : count, false};
}

// The finder asks a copy of 'reach', handed back at the end: the reach's
// state then stays in registers, where in the caller's memory every byte
// read might alias it and it would be stored and loaded at each line.
template <WholeMasks whole_masks, class Reach>
__attribute__((always_inline)) inline ShowableLine find_showable_line_by(const uint8_t* bytes, uint32_t count,
                                                                         uint32_t most_bytes, uint32_t most_chars,
                                                                         Reach& reach)
{
    LineFinder<Reach> finder{most_bytes, most_chars, reach};
    ShowableLine line = find_lines_by<whole_masks>(bytes, count, finder);
    reach = finder.reach;
    return line;
}

#ifdef __SSE2__
template <class Reach>
__attribute__((target("avx2,popcnt"))) inline ShowableLine find_showable_line_avx2(const uint8_t* bytes, uint32_t count,
                                                                          uint32_t most_bytes, uint32_t most_chars,
                                                                          Reach& reach)
{
    return find_showable_line_by<line_masks_avx2>(bytes, count, most_bytes, most_chars, reach);
}

template <class Reach>
inline ShowableLine find_showable_line_sse2(const uint8_t* bytes, uint32_t count, uint32_t most_bytes,
                                            uint32_t most_chars, Reach& reach)
{
    return find_showable_line_by<line_masks_sse2>(bytes, count, most_bytes, most_chars, reach);
}
#endif

inline LineMasks line_masks_of_64_bytes(const uint8_t* bytes)
{
    return line_masks_bytes(bytes, 64);
}

template <class Reach>
inline ShowableLine find_showable_line(const uint8_t* bytes, uint32_t count, uint32_t most_bytes, uint32_t most_chars,
                                       Reach& reach)
{
#ifdef __SSE2__
    return __builtin_cpu_supports("avx2") ? find_showable_line_avx2(bytes, count, most_bytes, most_chars, reach)
                                          : find_showable_line_sse2(bytes, count, most_bytes, most_chars, reach);
#else
    return find_showable_line_by<line_masks_of_64_bytes>(bytes, count, most_bytes, most_chars, reach);
#endif
}
