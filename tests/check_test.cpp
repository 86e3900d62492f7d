// vatri --check against the program itself: the line it says each draw
// value shows is the line the picker shows, the draw values' weights are
// those of the draw, and the search's pick is the one the model credits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "driver/driver.h"
#include "picker/picker.h"
#include "platform/host/check.h"
#include "tests/fake_platform.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Each run of the tests keeps the draw values' weights in a cache folder of
// its own, empty at the start: the first draw_weights() works them out,
// and the user's cache is never touched.
class FreshWeightCache : public testing::Environment {
public:
    void SetUp() override
    {
        std::string folder = (fs::temp_directory_path() / "vatri-check-cache-XXXXXX").string();
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        folder_ = folder;
        setenv("XDG_CACHE_HOME", folder_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(folder_); }
    static fs::path file() { return fs::path(getenv("XDG_CACHE_HOME")) / "vatri" / "draw-weights-1"; }

private:
    fs::path folder_;
};
const testing::Environment* const fresh_weight_cache = testing::AddGlobalTestEnvironment(new FreshWeightCache);

std::string repeat(char c, size_t n)
{
    return std::string(n, c);
}

// A file written for the check, removed afterwards.
class CheckedText {
public:
    explicit CheckedText(const std::string& bytes, Records records = Records::every_line)
        : path_(fs::temp_directory_path() / ("vatri-check-" + std::to_string(getpid()) + "-" + std::to_string(++made_)))
    {
        std::ofstream(path_, std::ios::binary) << bytes;
        EXPECT_TRUE(check_lines(path_.c_str(), file_, records));
        summary_ = run_chances(file_);
    }
    ~CheckedText() { fs::remove(path_); }
    const CheckedFile& file() const { return file_; }
    const Summary& summary() const { return summary_; }

private:
    static inline int made_ = 0;
    fs::path path_;
    CheckedFile file_;
    Summary summary_;
};

// What the picker makes of a pick at an offset: the saying, or "long" when
// the pick ends the run with the long-line message.
struct Picker {
    explicit Picker(const std::string& bytes)
    {
        reset_world();
        world().files["F"] = bytes;
        run = RunState{};
        run.file_spec[0] = 'F';
        open_fortune_file(run);
    }

    std::string at(uint32_t offset)
    {
        run.fortune[0] = 0;
        run.pick_offset = offset;
        world().out.clear();
        if (run_to_end([&] { read_fortune(run); }))
            return "long";
        return run.fortune;
    }

    RunState run;
};

// The texts of a file's lines as the reader gives them: carriage returns
// dropped.
class LineTexts {
public:
    explicit LineTexts(const std::string& bytes) : bytes_(bytes)
    {
        for (size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == '\n')
                starts_.push_back(i + 1);
    }

    std::string operator()(const CheckedLine& line) const
    {
        std::string text;
        for (size_t i = starts_[line.line]; i < bytes_.size() && bytes_[i] != '\n'; ++i)
            if (bytes_[i] != '\r')
                text += bytes_[i];
        return text;
    }

private:
    const std::string& bytes_;
    std::vector<size_t> starts_ = {0};
};

// The line the check says each draw value shows, or -1: the stretches of
// values up to a million of the lines, and the values above it.
std::vector<int> lines_of_values(const CheckedFile& file)
{
    std::vector<int> line_of(draw_value_count, -1);
    for (size_t i = 0; i < file.lines.size(); ++i)
        for (uint32_t m = file.lines[i].first_value; m < file.lines[i].end_value; ++m)
            line_of[m] = int(i);
    for (const HighValue& high : file.high_values)
        line_of[high.value] = high.line;
    return line_of;
}

// Every draw value: the picker's pick at its offset is the check's line for
// it, and the values the check counts per line are those that show it.
void expect_every_value_agrees(const std::string& bytes)
{
    CheckedText checked(bytes);
    const CheckedFile& file = checked.file();
    std::vector<int> line_of = lines_of_values(file);
    Picker picker(bytes);
    LineTexts text_of(bytes);
    std::vector<uint32_t> counted(file.lines.size());
    uint32_t last_offset = 0;
    std::string last_pick = picker.at(0);
    for (uint32_t m = 0; m <= largest_millionths; ++m) {
        uint32_t offset = scale_offset(m, file.data_length);
        if (offset != last_offset) {
            last_offset = offset;
            last_pick = picker.at(offset);
        }
        int line = line_of[m];
        if (line < 0) {
            ASSERT_EQ(last_pick, "") << "value " << m << " at " << offset;
            continue;
        }
        const CheckedLine& chosen = file.lines[size_t(line)];
        std::string expected = chosen.outcome() == Outcome::ends_run ? "long" : text_of(chosen);
        ASSERT_EQ(last_pick, expected) << "value " << m << " at " << offset << ", line " << line + 1;
        ++counted[size_t(line)];
    }
    for (size_t i = 0; i < file.lines.size(); ++i)
        EXPECT_EQ(file.lines[i].values(), counted[i]) << "line " << i + 1;
}

// A file with every kind of line: a title, sayings, an empty line, a $, a
// TAB, bytes from 7Fh, 80, 81, 160 and 161 characters, a NUL, a Ctrl-Z in a
// line and one before a line, stray carriage returns in and before a line,
// a bare line feed and a last line without a line end.
const std::string every_kind =
    "Sayings of the crafted kind\r\n"
    "A short saying.\r\n"
    "\r\n"
    "Costs $5 and\ta tab.\r\n"
    "Caf\xe9 au lait\n"
    + repeat('a', 80) + "\r\n" + repeat('b', 81) + "\r\n" + repeat('c', 160) + "\r\n" + repeat('d', 161) + "\r\n"
    + "After the longest.\r\n"
    "Holds a \0 NUL.\r\n"s
    "After the NUL.\r\n"
    "Cut \x1a here.\r\n"
    "After the cut.\r\n"
    "Stray" + repeat('\r', 120) + " returns.\r\n"
    "Behind them." + repeat('\r', 250) + "\r\n"
    "Trailing blanks   \r\n"
    "The last line";

TEST(Check, every_draw_value_shows_the_line_the_picker_shows)
{
    std::ifstream sample(VATRI_SOURCE_DIR "/data/VATRI", std::ios::binary);
    std::string sample_bytes((std::istreambuf_iterator<char>(sample)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(sample_bytes.empty());
    // Over a million bytes, lines of one to four bytes, some with carriage
    // returns: values skip lines, and land on every kind of byte.
    std::string skipping;
    for (int i = 0; skipping.size() < 1200000; ++i)
        skipping += i % 7 == 0 ? "ab\r\n" : i % 3 == 0 ? "\n" : "x\n";
    skipping += "end\n";
    // Lengths 1,000 and 1,000,000, where the draw's rounding puts values
    // on whole products one byte lower.
    auto sayings_of = [](size_t size) {
        std::string text;
        for (int i = 0; text.size() + 20 < size; ++i)
            text += "Saying " + std::to_string(i) + (i % 5 ? "\r\n" : "\n");
        return text + repeat('z', size - text.size() - 1) + "\n";
    };
    // Lines of one and two characters over three million bytes, where a
    // value's offset three bytes on from the last can be rounded one lower,
    // onto the line feed of a line of one character.
    std::string short_lines;
    for (int i = 0; short_lines.size() < 3000000; ++i)
        short_lines += i % 2 ? "x\n" : "xy\n";
    short_lines.resize(3000001, 'z');
    short_lines += "\n";
    const std::string files[] = {sample_bytes,     every_kind,          skipping, "x\r\ny\r\nz\r\n", "\n\n", "a",
                                 sayings_of(1002), sayings_of(1000002), short_lines};
    for (const std::string& bytes : files)
        expect_every_value_agrees(bytes);
}

struct LineExpected {
    uint32_t line;
    uint32_t values;
    Outcome outcome;
    Why why;
};

struct HandCase {
    const char* name;
    std::string file;
    std::vector<LineExpected> lines;
};

// Worked by hand.  Where data_length L has no factor 2 or 5, no value but
// 0 and a million lands on a whole product, so the values with an offset
// up to x are floor(((x + 1) 10^6 - 1) / L) + 1, up to 1,000,001; a line
// gets those of the offsets whose window reaches its end.
const HandCase hand_cases[] = {
    // L 7: offsets 0-2 show y, 3-5 z: values to 428,571 and to 857,142.
    {"three lines", "x\r\ny\r\nz\r\n",
     {{1, 0, Outcome::never, Why::first_line}, {2, 428572, Outcome::shown, Why::none},
      {3, 428571, Outcome::shown, Why::none}}},
    // L 11: the empty line's picks miss; "say" has offset 5 alone, values
    // 454,545 to 545,454; "ok" offsets 6 to 9.
    {"an empty line", "head\n\nsay\nok\n",
     {{1, 0, Outcome::never, Why::first_line}, {2, 0, Outcome::never, Why::empty},
      {3, 90909, Outcome::shown, Why::none}, {4, 363636, Outcome::shown, Why::none}}},
    // L 489.  Line 2 (offsets 2-82) shows its 80 from all 81; line 3's 81
    // need the window to start past offset 2 (80 offsets); line 4's 160 only
    // from line 3's line feed (164); line 6 from the last 160 offsets of
    // line 5, 327-487.
    {"80, 81, 160 and 161 characters",
     "h\n" + repeat('a', 80) + "\n" + repeat('b', 81) + "\n" + repeat('c', 160) + "\n" + repeat('d', 161) + "\ne\nf",
     {{2, 4090, Outcome::shown, Why::none}, {3, 163600, Outcome::ends_run, Why::over_80},
      {4, 2045, Outcome::ends_run, Why::over_80}, {5, 0, Outcome::never, Why::over_160},
      {6, 327199, Outcome::shown, Why::none}, {7, 0, Outcome::never, Why::no_line_end}}},
    // L 21: "ok" from the 3 offsets after the NUL (6-8), "end" from the 3
    // after the Ctrl-Z (14-16): 142,857 values each.
    {"a NUL and a Ctrl-Z", "h\r\nab\0c\r\nok\r\nx\x1ay\r\nend\r\n"s,
     {{2, 0, Outcome::never, Why::holds_nul}, {3, 142857, Outcome::shown, Why::none},
      {4, 0, Outcome::never, Why::holds_ctrl_z}, {5, 142857, Outcome::shown, Why::none}}},
    // L 611.  Line 2 ends at 302; a window reaches "b" (ends at 304) from
    // offset 49 on.  Line 4's 300 carriage returns keep its line feed beyond
    // any window from line 3; "end!" from all of line 4 (305-606).
    {"stray carriage returns", "h\na" + repeat('\r', 300) + "\nb\nc" + repeat('\r', 300) + "\nend!\n",
     {{3, 415712, Outcome::shown, Why::none}, {4, 0, Outcome::never, Why::carriage_returns},
      {5, 410802, Outcome::shown, Why::none}}},
    // L 311.  "after" from the last 156 offsets of the 300 (146-301).
    {"a line after a very long line", "h\n" + repeat('L', 300) + "\nafter\nend\n",
     {{2, 0, Outcome::never, Why::over_160}, {3, 501608, Outcome::shown, Why::none},
      {4, 19293, Outcome::shown, Why::none}}},
    // L 9.  The last line has no line end: picks in "say" find one line feed.
    {"an unterminated last line", "h\nsay\nlast!",
     {{2, 222223, Outcome::shown, Why::none}, {3, 0, Outcome::never, Why::no_line_end}}},
    // L 3,000,001: a third of a value per byte.  Line 2 has value 0 (offset
    // 0), line 3 value 1 (offset 3); no value lands on offsets 4 and 5.
    {"values skip lines", repeat('x', 0) + [] {
         std::string lines;
         for (int i = 0; i < 1500001; ++i)
             lines += "x\n";
         return lines + "y";
     }(),
     {{2, 1, Outcome::shown, Why::none}, {3, 1, Outcome::shown, Why::none},
      {4, 0, Outcome::never, Why::no_value_lands}, {5, 1, Outcome::shown, Why::none}}},
};

TEST(Check, counts_worked_by_hand)
{
    for (const HandCase& hand : hand_cases) {
        SCOPED_TRACE(hand.name);
        CheckedText checked(hand.file);
        const auto& lines = checked.file().lines;
        for (const LineExpected& expected : hand.lines) {
            ASSERT_LE(expected.line, lines.size());
            const CheckedLine& line = lines[expected.line - 1];
            EXPECT_EQ(line.values(), expected.values) << "line " << expected.line;
            EXPECT_EQ(line.outcome(), expected.outcome) << "line " << expected.line;
            EXPECT_EQ(line.why(), expected.why) << "line " << expected.line;
        }
    }
}

TEST(Check, remarks_name_what_shows_differently_on_dos)
{
    CheckedText checked(every_kind);
    const auto& lines = checked.file().lines;
    EXPECT_EQ(int(lines[1].remarks), 0);
    EXPECT_EQ(int(lines[3].remarks), remark_dollar | remark_control);
    EXPECT_EQ(int(lines[4].remarks), remark_high | remark_bare_lf);
    EXPECT_EQ(int(lines[5].remarks), remark_80th);
    EXPECT_EQ(int(lines[16].remarks), remark_trailing);
}

// A long file's report names each kind of line by count, by its first lines
// and by its first ranges, however many there are.
TEST(Check, a_long_files_report_names_the_first_lines_of_each_kind)
{
    std::string bytes = "Heading\r\n";
    for (int line = 2; line <= 130; ++line) {
        bool empty = line == 11 || (line % 10 == 0 && line <= 100);
        bool dollar = line == 121 || line == 122 || line == 124;
        bytes += empty ? "\r\n" : (dollar ? "Costs $" : "Saying ") + std::to_string(line) + "\r\n";
    }
    CheckedText checked(bytes);
    std::string report = text_report(checked.file(), checked.summary(), false);
    for (const char* expected : {
             "  never shown: the first line: a pick shows the line after the one it lands in: 1 line: 1\n",
             "  never shown: empty: 11 lines: 10 to 11, 20, 30, 40, 50, 60, 70, 80, ...\n",
             "  on DOS, each $ is stored doubled in PROMPT: 3 lines: 121 to 122, 124\n",
             "  - Empty lines 10, 11, 20, 30, 40, 50, 60, 70 and 3 more: never shown;",
         })
        EXPECT_NE(report.find(expected), std::string::npos) << expected << "\nin\n" << report;
}

// A long file's report lists the ten most likely lines shown, most first,
// then the ten least likely, least last: picked by their chances, whichever
// lines of equal chance it names.
TEST(Check, a_long_files_report_lists_the_most_and_least_likely_lines)
{
    std::string bytes = "Heading\r\n";
    for (int line = 2; line <= 300; ++line)
        bytes += line % 11 == 0 ? "\r\n" : repeat('s', size_t(1 + line * 37 % 79)) + "\r\n";
    CheckedText checked(bytes);
    const auto& lines = checked.file().lines;
    std::vector<double> chances;
    for (const CheckedLine& line : lines)
        if (line.outcome() == Outcome::shown)
            chances.push_back(line.chance);
    std::sort(chances.begin(), chances.end(), std::greater<double>());
    std::vector<double> expected(chances.begin(), chances.begin() + 10);
    expected.insert(expected.end(), chances.end() - 10, chances.end());

    std::string report = text_report(checked.file(), checked.summary(), false);
    std::istringstream rows(report.substr(report.find("most and least likely lines shown:")));
    std::string text;
    std::getline(rows, text);
    std::getline(rows, text);   // the heading
    std::vector<double> listed;
    while (std::getline(rows, text) && !text.empty())
        listed.push_back(lines[std::stoul(text) - 1].chance);
    EXPECT_EQ(listed, expected) << report;
}

// The text report of a long file keeps only the records of the lines drawn
// and names the others by kind as they are read; a short file's table keeps
// every line.  Either way the report and the figures are those from every
// line's record.
TEST(Check, the_report_from_the_lines_drawn_is_the_report_from_every_line)
{
    std::string every_kind_ended = every_kind.substr(0, every_kind.rfind('\n') + 1);
    auto numbered = [](int lines) {
        std::string text = "Heading\r\n";
        for (int line = 2; line <= lines; ++line)
            text += line % 7 == 0 ? "\r\n" : line % 5 == 0 ? repeat('x', 90) + "\r\n" : "Saying " + std::to_string(line) + "\r\n";
        return text;
    };
    const std::string files[] = {every_kind, every_kind_ended + every_kind_ended + every_kind_ended + every_kind_ended
                                     + every_kind_ended + every_kind_ended + every_kind,
                                 numbered(100), numbered(101), numbered(5000)};
    auto report_of = [](const CheckedText& checked) {
        std::string report = text_report(checked.file(), checked.summary(), false);
        const std::string& name = checked.file().name;
        return report.replace(report.find(name), name.size(), "F");
    };
    for (const std::string& bytes : files) {
        CheckedText every_line(bytes), lines_drawn(bytes, Records::lines_drawn);
        const Summary& all = every_line.summary();
        const Summary& drawn = lines_drawn.summary();
        EXPECT_EQ(report_of(lines_drawn), report_of(every_line));
        EXPECT_EQ(drawn.lines, all.lines);
        EXPECT_EQ(drawn.never, all.never);
        EXPECT_EQ(drawn.distance, all.distance);
        EXPECT_EQ(check_status(lines_drawn.file(), drawn), check_status(every_line.file(), all));
    }
}

// What a pass over a file leaves, as text: every record's fields, the
// values above a million and the lines named by kind.
std::string pass_of(const std::string& bytes, Records records, uint64_t two_parts_from)
{
    fs::path path = fs::temp_directory_path() / ("vatri-parts-" + std::to_string(getpid()));
    std::ofstream(path, std::ios::binary) << bytes;
    CheckedFile file;
    EXPECT_TRUE(check_lines(path.c_str(), file, records, two_parts_from));
    fs::remove(path);
    std::ostringstream text;
    text << file.line_count << " lines\n";
    for (const CheckedLine& line : file.lines)
        text << line.line << ' ' << line.length << ' ' << line.first_value << '-' << line.end_value << '+'
             << line.high_values << ' ' << line.why_code << ' ' << line.remarks << '\n';
    for (const HighValue& high : file.high_values)
        text << "high " << high.value << ' ' << high.offset << ' ' << high.line << '\n';
    for (const LineSet& lines : file.by_why)
        text << "why " << lines.size() << ": " << lines.ranges() << " / " << lines.list() << '\n';
    for (const LineSet& lines : file.remarked)
        text << "remark " << lines.size() << ": " << lines.ranges() << " / " << lines.list() << '\n';
    return text.str();
}

// Files of lines of every kind, mixed at random, and with each kind filling
// the middle, where a pass or a walk that takes the file in two parts cuts.
std::vector<std::string> mixed_files()
{
    std::mt19937 random(31);
    auto saying = [&](int kind) -> std::string {
        switch (kind) {
        case 0: return "\r\n";
        case 1: return "Holds a \0 NUL\r\n"s;
        case 2: return "Cut \x1a here\r\n";
        case 3: return repeat('l', 100 + random() % 80) + "\r\n";
        case 4: return "Stray" + repeat('\r', random() % 300) + "\r\n";
        case 5: return "Costs $5\tbare\n";
        case 6: return "\n";
        default: return "Saying " + std::to_string(random() % 100000) + repeat('s', random() % 70) + "\r\n";
        }
    };
    std::vector<std::string> files;
    for (int kind = 0; kind < 8; ++kind) {
        std::string around = "Heading\r\n";
        while (around.size() < 3000)
            around += saying(7);
        std::string middle;
        while (middle.size() < 600)
            middle += saying(kind);
        files.push_back(around + middle + around);
    }
    for (int file = 0; file < 40; ++file) {
        std::string bytes = "Heading\r\n";
        size_t size = 200 + random() % 40000;
        int kinds = 1 + int(random() % 8);
        while (bytes.size() < size)
            bytes += saying(random() % 3 == 0 ? int(random() % 8) : int(random() % kinds));
        if (random() % 4 == 0)
            bytes += "unended";
        files.push_back(bytes);
    }
    // Few lines, the last ones never shown: only a short file's are kept.
    files.push_back("Heading\r\nOne\r\nTwo\r\n" + repeat('x', 500) + "\r\n" + repeat('y', 600) + "\r\n\r\n");
    return files;
}

// A large file is read in two parts at once, cut near its middle.  The two
// give what one pass over the whole file gives, whatever lies at the cut:
// a line of each kind, a run of line ends, a line holding a NUL before the
// first line the second part judges, lines never shown after few lines.
TEST(Check, a_file_read_in_two_parts_gives_what_one_pass_gives)
{
    for (const std::string& bytes : mixed_files())
        for (Records records : {Records::every_line, Records::lines_drawn})
            EXPECT_EQ(pass_of(bytes, records, 0), pass_of(bytes, records, UINT64_MAX))
                << "a file of " << bytes.size() << " bytes";
}

// Many records are walked in two halves at once: each line's chance is the
// one a walk in order gives, and so are the summary's figures, but for the
// rounding of sums taken in two halves.
TEST(Check, chances_walked_in_two_halves_are_those_walked_in_order)
{
    for (const std::string& bytes : mixed_files()) {
        CheckedText checked(bytes);
        CheckedFile halves;
        ASSERT_TRUE(check_lines(checked.file().name.c_str(), halves, Records::every_line));
        Summary in_order = checked.summary();
        Summary in_halves = run_chances(halves, 0);
        ASSERT_EQ(halves.lines.size(), checked.file().lines.size());
        for (size_t i = 0; i < halves.lines.size(); ++i)
            ASSERT_EQ(halves.lines[i].chance, checked.file().lines[i].chance) << "line " << i + 1;
        EXPECT_EQ(in_halves.shown, in_order.shown);
        EXPECT_EQ(in_halves.ends_run, in_order.ends_run);
        EXPECT_EQ(in_halves.most, in_order.most);
        EXPECT_EQ(in_halves.least, in_order.least);
        EXPECT_EQ(in_halves.histogram.bins, in_order.histogram.bins);
        EXPECT_EQ(in_halves.histogram.used, in_order.histogram.used);
        EXPECT_NEAR(in_halves.shown_chance, in_order.shown_chance, 1e-12);
        EXPECT_NEAR(in_halves.ends_run_chance, in_order.ends_run_chance, 1e-12);
        EXPECT_NEAR(in_halves.distance, in_order.distance, 1e-12);
        EXPECT_EQ(in_halves.ratio, in_order.ratio);
    }
}

// Memory that runs out on a thread beside is reported where the thread is
// joined, after its work has run, so that the check can say so.
TEST(Check, memory_run_out_beside_is_reported_where_it_is_joined)
{
    bool ran = false;
    Beside beside([&] {
        ran = true;
        throw std::bad_alloc();
    });
    EXPECT_THROW(beside.join(), std::bad_alloc);
    EXPECT_TRUE(ran);
}

// The distance from an even draw and the histogram of the shares are those
// of the lines' chances, taken line by line as the report's words define
// them, however many lines are shown and wherever their shares fall.
TEST(Check, the_spread_is_that_of_the_lines_chances)
{
    for (int sayings : {1, 2, 3, 4, 5, 7, 9, 130}) {
        std::string bytes = "Heading\r\n";
        for (int line = 1; line <= sayings; ++line)
            bytes += repeat('s', size_t(1 + line * 37 % 79)) + "\r\n";
        CheckedText checked(bytes);
        const Summary& summary = checked.summary();
        double distance = 0;
        std::vector<size_t> bins(share_bins);
        int used = 1;
        for (const CheckedLine& line : checked.file().lines) {
            if (line.outcome() != Outcome::shown)
                continue;
            distance += std::fabs(line.chance / summary.shown_chance - 1.0 / summary.shown) / 2;
            int bin = std::min(int(fair_shares(summary, line) / share_bin_width), share_bins - 1);
            ++bins[size_t(bin)];
            used = std::max(used, bin + 1);
        }
        SCOPED_TRACE(std::to_string(sayings) + " sayings");
        EXPECT_EQ(summary.distance, distance);
        EXPECT_EQ(summary.histogram.bins, bins);
        EXPECT_EQ(summary.histogram.used, used);
    }
}

// The draw run with every seed below 16 and every pair of tick bytes gives
// each draw value as often as the weights count it.
TEST(Check, weights_count_the_draws_readings)
{
    constexpr uint32_t seeds = 16;
    // Offsets 4,000 x value: this length puts no value on a whole product.
    constexpr uint32_t length = 4000000001u;
    std::vector<uint32_t> drawn(draw_value_count);
    reset_world();
    // 13:12:16 on 1 January 1970 is 65,536 seconds: seed 0 plus the motor.
    world().clock = {1970, 1, 1, 13, 12, 16};
    static RunState run;
    run = RunState{};
    run.data_length = length;
    for (uint32_t seed = 0; seed < seeds; ++seed)
        for (int low = 0; low < 256; ++low)
            for (int high = 0; high < 256; ++high) {
                world().bios[bios_motor_count] = uint8_t(seed);
                world().bios[bios_ticks_low] = uint8_t(low);
                world().bios[bios_ticks_high] = uint8_t(high);
                draw_offset(run);
                ++drawn[run.pick_offset / 4000];
            }
    auto counted = readings_per_value(seeds);
    for (uint32_t m = 0; m < draw_value_count; ++m)
        ASSERT_EQ(counted[m], drawn[m]) << "value " << m;
    uint64_t total = 0;
    for (uint32_t m = 0; m < draw_value_count; ++m)
        total += draw_weights().of(m, 1);
    EXPECT_EQ(total, all_readings);
}

// The weights worked out are kept in the cache: a 16-byte header of a magic
// word and the counts' moment (the sum of value x count), then each
// value's count as a little-endian 16-bit word; and loaded, they are the
// weights worked out.
TEST(Check, the_weights_kept_in_the_cache_are_those_worked_out)
{
    const DrawWeights& computed = draw_weights();
    std::ifstream in(FreshWeightCache::file(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 16 + 2 * size_t(draw_value_count));
    EXPECT_EQ(bytes.substr(0, 8), "vatri-w1");
    auto byte = [&](size_t at) { return uint64_t(uint8_t(bytes[at])); };
    uint64_t moment = 0;
    for (uint32_t m = 0; m < draw_value_count; ++m) {
        uint64_t count = byte(16 + 2 * m) | byte(17 + 2 * m) << 8;
        ASSERT_EQ(count, computed.of(m, 1)) << "value " << m;
        moment += m * count;
    }
    uint64_t kept_moment = 0;
    for (int i = 0; i < 8; ++i)
        kept_moment |= byte(8 + size_t(i)) << 8 * i;
    EXPECT_EQ(kept_moment, moment);
    DrawWeights loaded;
    ASSERT_TRUE(load_cached_weights(loaded));
    EXPECT_TRUE(loaded.below == computed.below);
}

// A missed pick is credited to the line the picker's own search finds from
// it; the chances add up to one run.
TEST(Check, a_miss_goes_to_the_line_the_search_finds)
{
    const std::string files[] = {every_kind, "x\n\n\nsay\n\nok\n\n\n", "h\n" + repeat('L', 300) + "\nafter\nend\n\n"};
    for (const std::string& bytes : files) {
        CheckedText checked(bytes);
        const CheckedFile& file = checked.file();
        std::vector<int> line_of = lines_of_values(file);
        std::vector<int> next_ending(draw_value_count, -1);   // the line a search from each value finds
        int first_ending = -1;
        int ending = -1;
        for (uint32_t m = largest_millionths + 1; m-- > 0;) {
            int line = line_of[m];
            if (line >= 0)
                ending = line;
            next_ending[m] = ending;
        }
        first_ending = ending;
        Picker picker(bytes);
        for (uint32_t m = 0; m <= largest_millionths; m += 97) {
            uint32_t offset = scale_offset(m, file.data_length);
            if (line_of[m] >= 0)
                continue;
            picker.run.pick_offset = offset;
            ASSERT_TRUE(find_reachable_pick(picker.run));
            int found = line_of[picker.run.found_millionths];
            int credited = next_ending[m] >= 0 ? next_ending[m] : first_ending;
            ASSERT_EQ(found, credited) << "value " << m << " at " << offset;
        }
        double total = 0;
        for (const CheckedLine& line : file.lines)
            total += line.chance;
        EXPECT_NEAR(total, 1.0, 1e-9);
    }
}

// The fair copy pads with carriage returns: each line reads as before, the
// picker shows the same sayings from it, and the chances come close to even.
TEST(Check, a_fair_copy_shows_the_same_sayings_about_evenly)
{
    std::ifstream sample(VATRI_SOURCE_DIR "/data/VATRI", std::ios::binary);
    std::string sample_bytes((std::istreambuf_iterator<char>(sample)), std::istreambuf_iterator<char>());
    // Lines after a long line or a cut keep their larger or smaller share:
    // only the crafted file's ratio is not close to 1.
    struct FairCase {
        std::string file;
        double ratio_below;
    };
    // A lone Ctrl-Z after the last line is no line: the copy keeps it last,
    // and pads the line before it at its line feed.
    const std::string ctrl_z_last = "Title\r\nA much longer saying than the rest\r\nShort\r\nOf middle length\r\n\x1a";
    const FairCase cases[] = {{sample_bytes, 1.02}, {every_kind, 3}, {ctrl_z_last, 1.02}};
    for (const FairCase& c : cases) {
        CheckedText original(c.file);
        fs::path out = fs::temp_directory_path() / ("vatri-fair-" + std::to_string(getpid()));
        ASSERT_TRUE(write_fair_copy(original.file(), out.c_str()));
        std::ifstream in(out, std::ios::binary);
        std::string copy((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        fs::remove(out);
        CheckedText fair(copy);
        const auto& before = original.file().lines;
        const auto& after = fair.file().lines;
        ASSERT_EQ(after.size(), before.size());
        LineTexts copy_text(copy), original_text(c.file);
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(copy_text(after[i]), original_text(before[i])) << "line " << i + 1;
            EXPECT_EQ(after[i].outcome(), before[i].outcome()) << "line " << i + 1;
        }
        expect_every_value_agrees(copy);
        EXPECT_LT(fair.summary().ratio, c.ratio_below);
        EXPECT_LT(fair.summary().ratio, original.summary().ratio);
    }
}

// The program itself, run many times with readings drawn at random, shows
// each line about as often as its chance says.  Most draws miss in this
// file, so a run often ends on the search's pick, which goes to the line
// after the misses, while a draw's own hits go to a and c alike.  The
// readings come from a fixed seed: the counts are the same every time, and
// they lie well within five standard deviations of the chances.
TEST(Check, chances_are_those_of_the_program_run_many_times)
{
    const std::string bytes = "h\na\n" + repeat('\n', 400) + "b\nc\n" + repeat('\n', 200) + "d\n";
    CheckedText checked(bytes);
    const auto& lines = checked.file().lines;
    ASSERT_GT(checked.summary().miss_chance, 0.98);

    constexpr int runs = 20000;
    reset_world();
    world().files["F"] = bytes;
    std::mt19937 random(25);
    auto set_clock = [&] {
        // 47,536 s after 1 January 1970 00:00 is 65,536 clock seconds: seed 0.
        uint32_t t = 47536 + random() % 65536;
        world().clock = {1970, 1, uint8_t(1 + t / 86400), uint8_t(t % 86400 / 3600), uint8_t(t % 3600 / 60),
                         uint8_t(t % 60)};
    };
    world().before_bios_read = [&](uint16_t offset) {
        if (offset == bios_ticks_low)
            world().bios[bios_ticks_low] = uint8_t(random());
        if (offset == bios_ticks_high) {
            world().bios[bios_ticks_high] = uint8_t(random());
            set_clock();   // for the next draw, which reads the clock first
        }
    };
    std::map<std::string, int> shown;
    static RunState run;
    char program[] = "vatri", file[] = "F";
    char* argv[] = {program, file};
    for (int i = 0; i < runs; ++i) {
        run = RunState{};
        world().out.clear();
        set_clock();
        run_to_end([&] { vatri_main(run, 2, argv); });
        ++shown[world().out];
    }
    LineTexts text_of(bytes);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].outcome() != Outcome::shown)
            continue;
        double p = lines[i].chance;
        double seen = double(shown[text_of(lines[i]) + "\n"]) / runs;
        EXPECT_NEAR(seen, p, 5 * std::sqrt(p * (1 - p) / runs)) << "line " << i + 1;
    }
}

// The report's advice, from "What to change:" up to the blank line after
// it.
std::string advice_of(const std::string& report)
{
    size_t start = report.find("What to change:\n");
    size_t end = report.find("\n\n", start);
    return start == std::string::npos ? "" : report.substr(start, end == std::string::npos ? end : end - start + 1);
}

// The advice never says that all is well of a file whose lines cannot be
// shown: one with no line, or with its first line alone.
TEST(Check, the_advice_agrees_with_what_can_be_shown)
{
    const std::string none = "What to change:\n"
                             "  No line can be shown: write a heading on the first line, then the sayings,\n"
                             "    one to a line, each with a line end.\n";
    struct AdviceCase {
        std::string file;
        std::string advice;
    };
    const AdviceCase cases[] = {
        {"\nsay\n",
         "What to change:\n  Nothing: every line after the first can be shown, about as often as any other.\n"},
        {"", none},
        {"\n", none},
        {"only a title", none},
        {"only a title\r\n", none},
        {"title\n\n",
         "What to change:\n"
         "  - The first line is never shown: begin the file with a heading, or move the saying down.\n"
         "  - Empty line 2: never shown; a pick that chooses one draws again.\n"},
    };
    for (const AdviceCase& c : cases) {
        CheckedText checked(c.file);
        EXPECT_EQ(advice_of(text_report(checked.file(), checked.summary(), false)), c.advice) << c.file;
    }
}

TEST(Check, exit_status_says_whether_every_line_can_be_shown)
{
    struct StatusCase {
        std::string file;
        int status;
    };
    const StatusCase cases[] = {
        {"title\nsay\nmore\n", 0},
        {"title\nsay\n\nmore\n", 1},
        {"title\n" + repeat('b', 81) + "\nsay\n", 1},
        {"title\nsay\nlast", 1},
        {"title\n\n\n", 3},
        {"only a title", 3},
        {"", 3},
    };
    for (const StatusCase& c : cases) {
        CheckedText checked(c.file);
        EXPECT_EQ(check_status(checked.file(), checked.summary()), c.status) << c.file;
    }
}

}   // namespace
