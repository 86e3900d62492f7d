// The search for a drawable pick against a brute force over every offset the
// draw can produce, on thousands of random files, and what the search costs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "picker/picker.h"
#include "tests/fake_platform.h"
#include "tests/window_model.h"
#include "tests/x87_scale.h"

// scale_offset is wrapped at link time (--wrap): the search's calls of it
// are counted.
static long scale_calls;
extern "C" uint32_t __real__Z12scale_offsetjj(uint32_t millionths, uint32_t length);
extern "C" uint32_t __wrap__Z12scale_offsetjj(uint32_t millionths, uint32_t length)
{
    ++scale_calls;
    return __real__Z12scale_offsetjj(millionths, length);
}

namespace {

using namespace std::string_literals;

// The pick the search should find: where it lands and the first draw value
// that lands there.
struct Expected {
    bool found;
    uint32_t offset;
    uint32_t millionths;
};

// The drawable offsets of a file: its rising part, values 0 to a million.
// Below a million bytes every offset up to the length is one; beyond, the
// offsets are worked out once per length.
class Drawable {
public:
    explicit Drawable(uint32_t length) : length_(length)
    {
        if (length < one_million)
            return;
        std::vector<uint32_t>& offsets = known()[length];
        if (offsets.empty())
            for (uint32_t m = 0; m <= one_million; ++m)
                offsets.push_back(x87_offset(m, length));
        offsets_ = &offsets;
    }

    // The drawable offsets from 'from' up to, not including, 'to'.
    std::vector<uint32_t> between(uint64_t from, uint64_t to) const
    {
        std::vector<uint32_t> found;
        if (!offsets_) {
            for (uint64_t at = from; at < to && at <= length_; ++at)
                found.push_back(uint32_t(at));
            return found;
        }
        for (auto it = std::lower_bound(offsets_->begin(), offsets_->end(), from);
             it != offsets_->end() && *it < to; ++it)
            if (found.empty() || found.back() != *it)
                found.push_back(*it);
        return found;
    }

    // The latest drawable offset at or below at.
    uint32_t latest(uint64_t at) const
    {
        if (!offsets_)
            return uint32_t(std::min<uint64_t>(at, length_));
        return *(std::upper_bound(offsets_->begin(), offsets_->end(), at) - 1);
    }

    // The first value that lands on offset.
    uint32_t first_value(uint32_t offset) const
    {
        if (offsets_)
            return uint32_t(std::lower_bound(offsets_->begin(), offsets_->end(), offset) - offsets_->begin());
        uint32_t m = length_ == 0 ? 0 : uint32_t((uint64_t(offset) * one_million + length_ - 1) / length_);
        while (m > 0 && x87_offset(m - 1, length_) == offset)
            --m;
        while (x87_offset(m, length_) < offset)
            ++m;
        return m;
    }

private:
    static std::map<uint32_t, std::vector<uint32_t>>& known()
    {
        static std::map<uint32_t, std::vector<uint32_t>> offsets;
        return offsets;
    }

    uint32_t length_;
    const std::vector<uint32_t>* offsets_ = nullptr;
};

// The search's choice: the first drawable offset from 'from' on (then from
// the start) whose pick ends the loop, moved on to the latest drawable offset
// of its line, whose window holds the same line.  Only the stretches of text
// are tried: a pick on a NUL byte sees an empty window.
Expected brute_force(const FakeFile& file, const Drawable& drawable, uint32_t from)
{
    std::vector<uint32_t> good;
    for (const auto& [start, text] : file.text)
        for (uint32_t at : drawable.between(start, start + text.size()))
            if (pick_ends_loop(file, at))
                good.push_back(at);
    if (good.empty())
        return {false, 0, 0};
    auto first = std::lower_bound(good.begin(), good.end(), from);
    uint32_t pick = first != good.end() ? *first : good.front();
    uint64_t line_feed = pick;
    while (byte_at(file, line_feed) != '\n')
        ++line_feed;
    uint32_t offset = drawable.latest(line_feed);
    return {true, offset, drawable.first_value(offset)};
}

Expected search(const FakeFile& file, uint32_t from)
{
    reset_world();
    world().files["F"] = file;
    static RunState run;
    run = RunState{};
    run.file_spec[0] = 'F';
    open_fortune_file(run);
    run.pick_offset = from;
    bool found = find_reachable_pick(run);
    return {found, found ? run.pick_offset : 0, found ? run.found_millionths : 0};
}

// Text made to meet the window's limits: runs of line feeds, of letters and
// of carriage returns long enough to fill a window, NULs and Ctrl-Zs.
std::string random_text(std::mt19937& random, size_t size)
{
    std::string text;
    while (text.size() < size) {
        uint32_t kind = random() % 100;
        size_t run = 1 + random() % (kind < 4 ? 260 : 6);
        char c = kind < 2 ? 'a' : kind < 4 ? '\r' : kind < 40 ? 'a' : kind < 70 ? '\n' : kind < 88 ? '\r'
               : kind < 95 ? '\0' : '\x1a';
        text.append(run, c);
    }
    text.resize(size);
    return text;
}

#ifdef VATRI_HAVE_X87
// Whether the search from 'from' (a place past the end counts from the
// start) chooses what the brute force chooses over a file of fewer than a
// million bytes: the same pick and the same first draw value.  Each
// difference is reported.
bool chooses_as_brute_force(const FakeFile& file, uint32_t from)
{
    Expected want = brute_force(file, Drawable(uint32_t(file.size - 2)), from < file.size ? from : 0);
    Expected got = search(file, from);
    EXPECT_EQ(got.found, want.found);
    EXPECT_EQ(got.offset, want.offset);
    EXPECT_EQ(got.millionths, want.millionths);
    return got.found == want.found && got.offset == want.offset && got.millionths == want.millionths;
}

TEST(Search, chooses_what_a_brute_force_chooses_on_random_files)
{
    std::mt19937 random(23);
    for (int trial = 0; trial < 4000; ++trial) {
        FakeFile file(random_text(random, random() % (trial < 3000 ? 700 : 4000)));
        ASSERT_TRUE(chooses_as_brute_force(file, uint32_t(random() % (file.size + 3)))) << "trial " << trial;
    }
}

// Lines at the window's limits, in files of up to 60,000 bytes in which few
// or none of them can be shown, so that the search passes runs of them
// across its reads.  A line that may be shown has 158 to 160 characters, or
// 253 to 255 raw bytes with carriage returns among them; one that cannot has
// a character or a byte more, or a NUL or a Ctrl-Z, or nothing but carriage
// returns.
std::string line_at_the_limits(std::mt19937& random, bool may_show)
{
    uint32_t kind = random() % 6;
    if (!may_show && kind == 0)
        return std::string(random() % 3, '\r') + "\n";
    uint32_t over = may_show ? 0 : 3;
    std::string line(158 + over + random() % 3, 'a');
    if (kind >= 3) {
        line.resize(150 + random() % 11);
        line.insert(random() % line.size(), std::string(253 + over + random() % 3 - line.size(), '\r'));
    }
    if (!may_show && (kind == 1 || kind == 2)) {
        line.resize(line.size() - over);
        line[random() % line.size()] = kind == 1 ? '\0' : '\x1a';
    }
    return line + "\n";
}

TEST(Search, chooses_what_a_brute_force_chooses_among_lines_at_the_windows_limits)
{
    std::mt19937 random(2525);
    for (int trial = 0; trial < 60; ++trial) {
        std::string text = "\n";
        size_t size = 2000 + random() % (trial % 2 ? 3000 : 58000);
        uint32_t showing = trial % 3 == 0 ? 0 : trial % 3 == 1 ? 3 : 100;   // in a thousand
        while (text.size() < size)
            text += line_at_the_limits(random, random() % 1000 < showing);
        ASSERT_TRUE(chooses_as_brute_force(FakeFile(text), uint32_t(random() % (text.size() + 3))))
            << "trial " << trial;
    }
}

// A file cut short after it was opened: the search reads what is left and
// ends, whether it was passing long lines, lines with NULs or empty ones.
TEST(Search, ends_on_a_file_cut_short_after_it_was_opened)
{
    const std::pair<const char*, std::string> lines[] = {
        {"too long", std::string(170, 'a') + "\n"},
        {"with a NUL", "ab\0cd\n"s},
        {"empty", "\n"},
    };
    for (const auto& [name, line] : lines) {
        std::string text;
        while (text.size() < 100000)
            text += line;
        reset_world();
        world().files["F"] = FakeFile(text);
        static RunState run;
        run = RunState{};
        run.file_spec[0] = 'F';
        open_fortune_file(run);
        world().files["F"] = FakeFile(text.substr(0, 20000));
        run.pick_offset = 10;
        EXPECT_FALSE(find_reachable_pick(run)) << name;
    }
}

// A file of NUL bytes with islands of text, one to 'most' of them, each at
// a drawable offset or up to 'nudge' bytes before it, and none over another.
template <class Text>
FakeFile islands_at_offsets(std::mt19937& random, uint32_t size, uint32_t most, uint32_t nudge, Text text)
{
    FakeFile file(size, {});
    uint32_t island = 0;
    for (uint32_t i = 0, islands = 1 + random() % most; i < islands; ++i) {
        island = std::max(island, x87_offset(uint32_t(random() % (one_million + 1)), size - 2) - uint32_t(random() % nudge));
        std::string bytes = text();
        if (island + bytes.size() > size)
            break;
        file.text[island] = bytes;
        island += uint32_t(bytes.size()) + 1;
    }
    return file;
}

// Files of a million bytes and more, where drawable offsets lie apart, among
// them lengths that are multiples of a million, where every product is whole:
// islands of text in NUL bytes, on and beside drawable offsets.
TEST(Search, chooses_what_a_brute_force_chooses_where_offsets_lie_apart)
{
    const uint32_t sizes[] = {1000002, 1048576, 3000000, 4000002, 16000002};
    std::mt19937 random(2323);
    for (int trial = 0; trial < 1500; ++trial) {
        uint32_t size = sizes[trial % std::size(sizes)];
        FakeFile file = islands_at_offsets(random, size, 4, 8, [&] { return random_text(random, 1 + random() % 300); });
        uint32_t from = uint32_t(random() % 2 ? random() % size : file.text.begin()->first + random() % 50);
        ASSERT_TRUE(chooses_as_brute_force(file, from)) << "trial " << trial;
    }
}

// Files of a hundred million bytes and more, where drawable offsets lie
// as far apart as the longest lines, or farther: islands of such lines in
// NUL bytes, with carriage returns before their line feeds, stray ones and
// NULs among them, so that most lines lie too far from the last offset
// before them for its window to hold them, by its bytes or its characters,
// and the few that do not lie at every distance from it.
std::string far_lines(std::mt19937& random, size_t size, bool shorter_lines)
{
    std::string text;
    while (text.size() < size) {
        uint32_t kind = random() % 20;
        std::string line(kind < 2 && shorter_lines ? 60 + random() % 90 : 150 + random() % 13, 'a');
        if (kind % 3 == 0)
            line += '\r';
        else if (kind == 4 || kind == 5)
            line.insert(kind == 4 ? random() % line.size() : line.size(), std::string(1 + random() % 90, '\r'));
        else if (kind == 7)
            line[random() % line.size()] = '\0';
        text += line + "\n";
    }
    return text;
}

TEST(Search, chooses_what_a_brute_force_chooses_where_offsets_lie_a_line_apart)
{
    const uint32_t sizes[] = {100000002, 100500002, 125000002, 161000002, 162000002, 200000005, 255000002};
    std::mt19937 random(2330);
    for (int trial = 0; trial < 300; ++trial) {
        uint32_t size = sizes[trial % std::size(sizes)];
        FakeFile file = islands_at_offsets(random, size, 3, 300, [&] {
            return "\n" + far_lines(random, 500 + random() % 20000, trial % 2);
        });
        uint32_t from = uint32_t(random() % 2 ? random() % size : file.text.begin()->first + random() % 5000);
        ASSERT_TRUE(chooses_as_brute_force(file, from)) << "trial " << trial;
    }
}

// A line that the window of one drawable offset just holds, by its
// characters or by its bytes, or does not, with a carriage return at the
// offset or none, a NUL or a Ctrl-Z just before the offset or just after:
// the search takes it as the brute force does, and from no other offset.
// The offset lies in a line too long to show, after lines of 159
// characters that no window holds, which have the search step from value
// to value, over lengths whose steps carry a byte every other value, every
// fourth, or now and then, and whose products are whole or not.
TEST(Search, takes_a_line_that_the_window_of_one_offset_just_holds)
{
    const struct {
        std::string before;        // the last bytes before the offset
        std::string from_offset;   // the bytes from the offset on
        bool found;
    } rows[] = {
        {"", std::string(40, 'a') + "\n" + std::string(120, 'b') + "\n", true},
        {"", std::string(41, 'a') + "\n" + std::string(120, 'b') + "\n", false},
        {"", "\r\n" + std::string(160, 'b') + "\n", true},
        {"", "a\r\n" + std::string(160, 'b') + "\n", false},
        {"", std::string(94, '\r') + "\n" + std::string(160, 'b') + "\n", true},
        {"", std::string(95, '\r') + "\n" + std::string(160, 'b') + "\n", false},
        {"", std::string(93, '\r') + "\n" + std::string(159, 'b') + "\r\n", true},
        {"", std::string(95, '\r') + "\n" + std::string(159, 'b') + "\r\n", false},
        {"\0"s, "a\nb\n", true},
        {"\x1a", "a\nb\n", true},
        {"", "\0a\nb\n"s, false},
        {"", "a\x1a\nb\n", false},
    };
    std::string lines_before;
    for (int i = 0; i < 4; ++i)
        lines_before += "\n" + std::string(159, 'y');
    lines_before += "\n" + std::string(170, 'x');
    for (uint32_t length : {100500000u, 125000000u, 161000003u}) {
        const Drawable drawable(length);
        for (uint32_t m = 5000; m < 5004; ++m) {
            uint32_t offset = x87_offset(m, length);
            for (const auto& row : rows) {
                std::string name = testing::PrintToString(row.before + row.from_offset) + " at value "
                                 + std::to_string(m) + " of length " + std::to_string(length);
                uint32_t island = offset - uint32_t(lines_before.size() + row.before.size());
                FakeFile file(length + 2, {{island, lines_before + row.before + row.from_offset}});
                Expected want = brute_force(file, drawable, island);
                Expected got = search(file, island);
                EXPECT_EQ(want.found, row.found) << name;
                if (row.found) {
                    EXPECT_EQ(want.offset, offset) << name;
                }
                EXPECT_EQ(got.found, want.found) << name;
                EXPECT_EQ(got.offset, want.offset) << name;
                EXPECT_EQ(got.millionths, want.millionths) << name;
            }
        }
    }
}

// Where the window of one value does not hold the line after it, the pass
// asks of no line before the next value lands, and from there on again: a
// line of one character just past a line of 160 that the value before it
// does not reach, where the next value lands on the line feed between them
// (a whole product, landing a byte below).
TEST(Search, takes_the_line_at_the_next_value_after_one_that_its_value_does_not_reach)
{
    const uint32_t length = 200000000;
    const Drawable drawable(length);
    uint32_t m = 1000;
    while (x87_offset(m, length) != m * 200 || x87_offset(m + 1, length) != m * 200 + 199)
        ++m;
    uint32_t offset = m * 200;
    std::string island = "\n" + std::string(68, 'x') + "\n" + std::string(160, 'a') + "\nc\n\0\n"s;
    FakeFile file(length + 2, {{offset - 31, island}});
    Expected want = brute_force(file, drawable, offset - 31);
    ASSERT_TRUE(want.found);
    EXPECT_EQ(want.offset, offset + 199);
    EXPECT_TRUE(chooses_as_brute_force(file, offset - 31));
}

// The carriage returns of the line before a line bound how few characters a
// window from a value in that line holds before it, but only those after
// the value count.  Here the line before is 150 carriage returns, 40
// letters and 69 more (too long to show), the value lands on the first
// letter, and the line of 60 after it is the pick; the value before lands
// in NULs, from where the pass meets both lines.
TEST(Search, takes_a_line_after_one_whose_carriage_returns_lie_before_the_value)
{
    const uint32_t length = 161000003;
    const Drawable drawable(length);
    uint32_t offset = x87_offset(5000, length);
    std::string island = "\n" + std::string(150, '\r') + std::string(40, 'a') + std::string(69, '\r') + "\n"
                       + std::string(60, 'b') + "\n\0\n"s;
    FakeFile file(length + 2, {{offset - 151, island}});
    Expected want = brute_force(file, drawable, offset - 330);
    ASSERT_TRUE(want.found);
    EXPECT_EQ(want.offset, offset);
    EXPECT_TRUE(chooses_as_brute_force(file, offset - 330));
}

// Where every product is whole, a value may land on the line feed just
// below its whole part and take the line that begins there, whatever the
// bytes from its whole part on show of the line after them.  Each layout
// is put at the line feed below a value that lands there, and below one
// that lands on its whole part, after empty lines, which the search passes
// a value at a time.
TEST(Search, takes_the_line_after_the_line_feed_below_a_whole_product)
{
    const uint32_t length = 4000000;
    const Drawable drawable(length);
    uint32_t below = 0, not_below = 0;   // values that land below their whole part, and on it
    for (uint32_t m = 1000; below == 0 || not_below == 0; ++m)
        (x87_offset(m, length) == m * 4 - 1 ? below : not_below) = m;
    const struct {
        std::string layout;   // from the line feed below the whole part on
        bool found_below;
    } rows[] = {
        {"\nab\n\n"s, true},
        {"\nab\n\0"s, true},
        {"\nab\n\x1a"s, true},
        {"\na\nb\n"s, true},
        {"\na\n\n"s, true},
        {"\n\n\n"s, false},
        {"\n\0\n"s, false},
        {"\n\rab\n\n"s, true},
        {"\n\r\nab\n"s, false},
        {"\n\r\r\n\r\n\n"s, false},
        {"\na\0\n\n"s, false},
        {"\nab\x1a\nab\n"s, false},
    };
    for (const auto& row : rows) {
        for (uint32_t m : {below, not_below}) {
            std::string name = testing::PrintToString(row.layout) + " below value " + std::to_string(m);
            FakeFile file(length + 2, {{m * 4 - 401, std::string(400, '\n') + row.layout}});
            Expected want = brute_force(file, drawable, 0);
            Expected got = search(file, 0);
            if (m == below) {
                EXPECT_EQ(want.found, row.found_below) << name;
            }
            EXPECT_EQ(got.found, want.found) << name;
            EXPECT_EQ(got.offset, want.offset) << name;
            EXPECT_EQ(got.millionths, want.millionths) << name;
        }
    }
}

// A value is passed by the bytes at it only where the search has read them.
// The pass from the start reads 8 KiB first, and the chunk beyond it holds
// nothing of the file: a search that took those bytes for the file's would
// take the line after a line feed near 8,192 for one that holds a NUL and
// pass the pick there.  Before it, empty lines and a NUL pass every value
// by the bytes at it, with no scan that reads on.
TEST(Search, passes_no_value_by_bytes_it_has_not_read)
{
    const struct {
        std::string tail;   // after 8,186 empty lines
        uint32_t pick;
    } rows[] = {
        {"\n\n\0\r\r\ncd\n"s, 8191},   // a line feed as the fifth byte
        {"\n\0\nabcd\n"s, 8188},         // a line that goes on beyond them
        {"\n\n\r\r\r\r\r\rcd\n"s, 8187},   // carriage returns beyond them
    };
    for (const auto& row : rows) {
        FakeFile file(1000005, {{0, std::string(8186, '\n') + row.tail}});
        Expected want = brute_force(file, Drawable(1000003), 30000);
        Expected got = search(file, 30000);
        ASSERT_TRUE(want.found) << row.pick;
        EXPECT_EQ(want.offset, row.pick);
        EXPECT_EQ(got.found, want.found) << row.pick;
        EXPECT_EQ(got.offset, want.offset) << row.pick;
        EXPECT_EQ(got.millionths, want.millionths) << row.pick;
    }
}
#endif

// The host's scan for the end of a line, by vectors and by bytes, against
// the bytes themselves: every count up to 100, each kind of stop at every
// place with another after it, among bytes that differ from a stop in one
// bit, and a stop just past the count, which it must not see.  The vector
// scans end on a last vector that overlaps the one before it.
TEST(Search, scan_finds_the_first_line_feed_nul_or_ctrl_z_within_its_count)
{
    using Scan = const uint8_t* (*)(const uint8_t*, uint32_t);
    std::vector<std::pair<std::string, Scan>> scans = {{"bytes", scan_line_bytes}};
#ifdef __SSE2__
    scans.push_back({"SSE2", scan_line_sse2});
    if (__builtin_cpu_supports("avx2"))
        scans.push_back({"AVX2", scan_line_avx2});
#endif
    const uint8_t near_misses[] = {'a', '\r', 0x0B, 0x1B, 0x10, 0x2A, 0x8A, 0x9A, 0x01, 0x80};
    for (const auto& [name, scan] : scans)
        for (uint32_t count = 0; count <= 100; ++count)
            for (uint8_t stop : {'\n', '\0', '\x1a'})
                for (uint32_t at = 0; at <= count; ++at) {
                    std::vector<uint8_t> bytes(count + 40);
                    for (size_t i = 0; i < bytes.size(); ++i)
                        bytes[i] = near_misses[i % sizeof near_misses];
                    bytes[at] = stop;
                    bytes[at + 3] = '\n';
                    const uint8_t* want = at < count ? &bytes[at] : nullptr;
                    EXPECT_EQ(scan(bytes.data(), count), want)
                        << name << ", " << count << " bytes, stop " << int(stop) << " at " << at;
                }
}

// The host's pass over lines that no window shows, by AVX2, SSE2 and bytes,
// against a look at each line feed in turn: random runs of letters, line
// feeds, carriage returns, NULs and Ctrl-Zs, lines about as long as the
// limits, and limits both the window's and small ones, so that lines meet
// them at every place within the 64 bytes of a mask.  Each line that a
// window may show is put to a reach that takes some of them, which must be
// asked of the same lines in the same order, and told truly how many
// carriage returns at most lie before each.
struct Line {
    uint32_t line_feed;
    uint32_t end;
    uint32_t chars;
    bool operator==(const Line&) const = default;
};

// Takes a line as a pick near it would: here, one in a few, by where it is;
// and where it does not, says now and then that no line that begins within
// the next few bytes need be asked of.
struct SomeLines {
    const std::vector<uint8_t>* bytes;
    uint32_t one_in;
    std::vector<Line> asked;
    bool told_wrong = false;

    bool operator()(uint32_t line_feed, uint32_t end, uint32_t chars, uint32_t crs_from, uint32_t crs_most,
                    uint32_t& ask_from)
    {
        asked.push_back({line_feed, end, chars});
        told_wrong |= crs_from > line_feed
                   || std::count(bytes->begin() + crs_from, bytes->begin() + line_feed, '\r') > crs_most;
        if ((line_feed * 7 + end) % one_in == 0)
            return true;
        // Half of the lines it tells of begin within a byte of this one's
        // end, where a pass may take one line too many or too few.
        uint32_t spread = line_feed % 2 ? 3 : 150;
        if (line_feed % 3 == 0)
            ask_from = std::max(ask_from, end - 1 + (line_feed * 13 + end) % spread);
        return false;
    }
};

// Just past the last carriage return before 'at', or 0.
uint32_t past_last_carriage_return(const std::vector<uint8_t>& bytes, uint32_t at)
{
    while (at > 0 && bytes[at - 1] != '\r')
        --at;
    return at;
}

ShowableLine showable_line_by_look(const std::vector<uint8_t>& bytes, uint32_t most_bytes, uint32_t most_chars,
                                   SomeLines& reach)
{
    auto is_stop = [](uint8_t byte) { return byte == '\n' || byte == 0 || byte == 0x1A; };
    uint32_t count = uint32_t(bytes.size());
    uint32_t last_stop = count;
    uint32_t ask_from = 0;
    for (uint32_t start = 0; start < count; ++start) {
        if (!is_stop(bytes[start]))
            continue;
        last_stop = start;
        if (bytes[start] != '\n')
            continue;
        uint32_t end = start + 1;
        uint32_t chars = 0;
        for (; end < count && !is_stop(bytes[end]); ++end)
            chars += bytes[end] != '\r';
        if (end < count && bytes[end] == '\n' && end - start <= most_bytes && chars >= 1 && chars <= most_chars
            && start >= ask_from
            && reach(start, end, chars, past_last_carriage_return(bytes, start), 0, ask_from))
            return {start, true};
    }
    bool open = last_stop < count && bytes[last_stop] == '\n';
    return {open && count - last_stop <= most_bytes ? last_stop : count, false};
}

using Find = ShowableLine (*)(const uint8_t*, uint32_t, uint32_t, uint32_t, SomeLines&);

// The pass by bytes, and by each kind of vectors the CPU has.
std::vector<std::pair<std::string, Find>> finds()
{
    std::vector<std::pair<std::string, Find>> found = {
        {"bytes", find_showable_line_by<line_masks_of_64_bytes, SomeLines>}};
#ifdef __SSE2__
    found.push_back({"SSE2", find_showable_line_sse2<SomeLines>});
    if (__builtin_cpu_supports("avx2"))
        found.push_back({"AVX2", find_showable_line_avx2<SomeLines>});
#endif
    return found;
}

// Each pass finds what a look at each line feed finds, and asks the same
// lines of the reach.
void expect_passed_as_looked(const std::vector<uint8_t>& bytes, uint32_t most_bytes, uint32_t most_chars,
                             uint32_t one_in, const std::string& label)
{
    SomeLines looked{&bytes, one_in, {}};
    ShowableLine want = showable_line_by_look(bytes, most_bytes, most_chars, looked);
    for (const auto& [name, find] : finds()) {
        SomeLines reach{&bytes, one_in, {}};
        ShowableLine got = find(bytes.data(), uint32_t(bytes.size()), most_bytes, most_chars, reach);
        ASSERT_EQ(got.found, want.found) << name << ", " << label;
        ASSERT_EQ(got.at, want.at) << name << ", " << label;
        ASSERT_EQ(reach.asked, looked.asked) << name << ", " << label;
        ASSERT_FALSE(reach.told_wrong) << name << ", " << label;
    }
}

TEST(Search, passes_the_lines_no_window_shows_as_a_look_at_each_would)
{
    const std::pair<uint32_t, uint32_t> limits[] = {{255, 160}, {9, 5}, {70, 66}, {130, 62}};
    std::mt19937 random(2424);
    for (int trial = 0; trial < 6000; ++trial) {
        auto [most_bytes, most_chars] = limits[trial % std::size(limits)];
        std::vector<uint8_t> bytes;
        size_t size = random() % (trial % 3 ? 200 : 1400);
        while (bytes.size() < size) {
            uint32_t kind = random() % 100;
            size_t run = 1 + random() % (kind < 6 ? most_bytes + 8 : 4);
            uint8_t byte = kind < 3 ? 'a' : kind < 6 ? '\r' : kind < 40 ? 'a' : kind < 70 ? '\n' : kind < 85 ? '\r'
                         : kind < 93 ? 0 : 0x1A;
            bytes.insert(bytes.end(), run, byte);
        }
        bytes.resize(size);
        uint32_t one_in = trial % 4 == 0 ? 1 : 1 + trial % 7;
        expect_passed_as_looked(bytes, most_bytes, most_chars, one_in, "trial " + std::to_string(trial));
        if (HasFatalFailure())
            return;
    }
}

// 64 bytes with no stop are passed without the line ends' carries: a stop
// anywhere among letters is seen, a carriage return is counted, and a line
// of carriage returns that goes on in letters to the end of such a block
// is not blank.
TEST(Search, passes_64_bytes_without_a_stop_at_once_but_sees_any_stop_among_them)
{
    for (uint8_t odd : {uint8_t('\n'), uint8_t('\r'), uint8_t(0), uint8_t(0x1A), uint8_t(0x19), uint8_t(0x1B)})
        for (size_t at = 64; at < 128; ++at) {
            std::vector<uint8_t> bytes(200, 'a');
            bytes[0] = '\n';
            bytes[at] = odd;
            bytes[150] = '\n';
            bytes[152] = '\n';
            for (uint32_t one_in : {1u, 5u}) {
                expect_passed_as_looked(bytes, 255, 160, one_in,
                                        "byte " + std::to_string(odd) + " at " + std::to_string(at));
                if (HasFatalFailure())
                    return;
            }
        }
    for (size_t blanks : {31, 63, 64, 100, 127}) {
        // The line's end falls on the first byte of a block.
        std::vector<uint8_t> bytes(1, '\n');
        bytes.insert(bytes.end(), blanks, '\r');
        bytes.insert(bytes.end(), 191 - blanks, 'a');
        bytes.insert(bytes.end(), {'\n', 'b', '\n'});
        expect_passed_as_looked(bytes, 255, 160, 1, std::to_string(blanks) + " carriage returns, then letters");
    }
}

// Where the data length is a multiple of a million every product is whole,
// and each drawable offset may be a byte lower than its whole part: the
// search scales an offset only where a window from there ends the loop,
// never for each value or each line.
TEST(Search, scales_only_the_offsets_whose_windows_end_the_loop)
{
    std::string nul_lines;
    for (int i = 0; i < 500001; ++i)
        nul_lines += "\0\n"s;
    const std::pair<const char*, FakeFile> files[] = {
        {"1,000,002 bytes of line feeds", std::string(1000002, '\n')},
        {"1,000,002 bytes of carriage returns", std::string(1000002, '\r')},
        {"1,000,002 bytes of lines that hold a NUL", nul_lines},
        {"4,000,002 bytes of line feeds", std::string(4000002, '\n')},
    };
    for (const auto& [name, file] : files) {
        scale_calls = 0;
        EXPECT_FALSE(search(file, 12345).found) << name;
        EXPECT_LE(scale_calls, 4) << name;
    }
}

}  // namespace
