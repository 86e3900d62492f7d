// The command line and whole runs of the program over the scripted platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/print.h"
#include "driver/driver.h"
#include "picker/picker.h"
#include "tests/fake_platform.h"
#include "tests/values_output.h"

namespace {

using namespace std::string_literals;

// The program logic here is the host's: its usage screen, its options.
const std::string usage_start = "Vatri - Version 2.60 - June 1990\n\nUsage: vatri [/o] [--] [FILE]\n";
const std::string see_help = "\nSee vatri --help for the options\n";

struct Outcome {
    bool ended;
    std::string out;
};

RunState& fresh_run()
{
    static RunState run;
    run = RunState{};
    return run;
}

Outcome run_program(RunState& run, std::vector<std::string> words)
{
    words.insert(words.begin(), "VATRI.COM");
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    bool ended = run_to_end([&] { vatri_main(run, int(argv.size()), argv.data()); });
    return {ended, world().out};
}

// The timer moves one tick per draw and the clock with it, as on a PC.
void start_moving_clock_at(uint32_t from_tick)
{
    world().clock = {1991, 3, 14, 9, 0, 0};
    world().before_bios_read = [ticks = from_tick](uint16_t offset) mutable {
        if (offset != bios_ticks_low)
            return;
        ++ticks;
        world().bios[bios_ticks_low] = uint8_t(ticks);
        world().bios[bios_ticks_high] = uint8_t(ticks >> 8);
        uint32_t seconds = ticks * 10 / 182;
        world().clock.hour = uint8_t(seconds / 3600 % 24);
        world().clock.minute = uint8_t(seconds / 60 % 60);
        world().clock.second = uint8_t(seconds % 60);
    };
}

void start_moving_clock()
{
    start_moving_clock_at(700000);
}

struct ScanCase {
    std::vector<std::string> words;
    int16_t prompt_mode, show_values;
    std::string file_spec;
};

TEST(CommandLine, reads_switches_and_the_file_spec)
{
    const std::string spec29(29, 's');
    const std::string spec200(200, 'l');
    const ScanCase cases[] = {
        {{}, 0, 0, "VATRI"},
        {{"/p"}, 1, 0, "VATRI"},
        {{"/P", "/O"}, 1, 1, "VATRI"},
        {{"/o", "SAYINGS.TXT"}, 0, 1, "SAYINGS.TXT"},
        {{"/p/o"}, 0, 0, "/p/o"},
        {{"/??"}, 0, 0, "/??"},
        {{"?x"}, 0, 0, "?x"},
        {{"-"}, 0, 0, "-"},
        // "--" ends the options: every word after it names the file.
        {{"--", "-s"}, 0, 0, "-s"},
        {{"/o", "--", "?", "/p", "--"}, 0, 1, "--"},
        {{"--", "VATRI", "/o"}, 0, 0, "/o"},
        {{"a", "/p", "b", "/o"}, 1, 1, "b"},
        {{"c:\\Dos\\Fortunes.txt"}, 0, 0, "c:\\Dos\\Fortunes.txt"},
        {{spec29}, 0, 0, spec29},
        {{spec200}, 0, 0, spec200},
    };
    for (const ScanCase& c : cases) {
        reset_world();
        RunState& run = fresh_run();
        std::vector<std::string> words = c.words;
        words.insert(words.begin(), "VATRI");
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        EXPECT_FALSE(run_to_end([&] { scan_command_line(run, int(argv.size()), argv.data()); }));
        EXPECT_EQ(run.prompt_mode, c.prompt_mode);
        EXPECT_EQ(run.show_values, c.show_values);
        EXPECT_EQ(std::string(run.file_spec), c.file_spec);
    }
}

TEST(CommandLine, a_question_mark_or_slash_question_mark_anywhere_shows_only_the_usage)
{
    const std::vector<std::vector<std::string>> cases = {
        {"?"}, {"NOSUCH", "?"}, {"/p", "?"}, {"?", "/p"}, {"/o", "/p", "?", "NOSUCH"},
        {"/?"}, {"NOSUCH", "/?", "/p"},
    };
    for (const auto& words : cases) {
        reset_world();
        world().files["VATRI"] = "x\r\ny\r\n";
        Outcome o = run_program(fresh_run(), words);
        EXPECT_TRUE(o.ended);
        EXPECT_EQ(o.out.rfind(usage_start, 0), 0u) << o.out;
        EXPECT_EQ(world().failure_at, std::string::npos);
        EXPECT_EQ(world().open_file, nullptr);
    }
}

// On the host a word that starts with "-" is an option: one it does not
// know, or /p where there is no DOS, is a command-line error, told before
// any file is opened.  The first word that ends the run decides.
TEST(CommandLine, an_unknown_option_or_p_without_dos_is_a_command_line_error)
{
    struct ErrorCase {
        std::vector<std::string> words;
        bool dos;
        std::string out;   // all of it the failure's message
    };
    const std::string no_dos = "/p needs DOS: it puts the saying in a DOS command shell's PROMPT" + see_help;
    const ErrorCase cases[] = {
        {{"-s"}, true, "unknown option -s" + see_help},
        {{"VATRI", "-s"}, true, "unknown option -s" + see_help},
        {{"--verbose", "?"}, true, "unknown option --verbose" + see_help},
        {{"-H"}, true, "unknown option -H" + see_help},
        {{"--help=x"}, true, "unknown option --help=x" + see_help},
        {{"/p"}, false, no_dos},
        {{"/P", "/o", "VATRI"}, false, no_dos},
        {{"/p", "-x"}, false, "unknown option -x" + see_help},
    };
    for (const ErrorCase& c : cases) {
        reset_world();
        world().dos = c.dos;
        world().files["VATRI"] = "x\r\ny\r\n";
        Outcome o = run_program(fresh_run(), c.words);
        EXPECT_TRUE(o.ended) << c.words[0];
        EXPECT_EQ(o.out, c.out) << c.words[0];
        EXPECT_EQ(world().failure, command_line_wrong) << c.words[0];
        EXPECT_EQ(world().failure_at, 0u) << c.words[0];
        EXPECT_EQ(world().open_file, nullptr) << c.words[0];
    }

    // Where there is DOS, /p is taken.
    reset_world();
    RunState& run = fresh_run();
    char word0[] = "VATRI", word1[] = "/p";
    char* argv[] = {word0, word1};
    EXPECT_FALSE(run_to_end([&] { scan_command_line(run, 2, argv); }));
    EXPECT_EQ(run.prompt_mode, 1);
}

// Word 0 is the program itself, whatever it is called: a program started
// under the name "?" or "/p" still reads its file.
TEST(CommandLine, never_reads_word_0)
{
    for (std::string name : {"?", "/?", "/p", "NAME"}) {
        reset_world();
        RunState& run = fresh_run();
        std::string file = "SAYINGS.TXT";
        char* argv[] = {name.data(), file.data()};
        EXPECT_FALSE(run_to_end([&] { scan_command_line(run, 2, argv); })) << name;
        EXPECT_EQ(run.prompt_mode, 0) << name;
        EXPECT_EQ(std::string(run.file_spec), file) << name;
    }
}

TEST(CommandLine, a_spec_too_long_for_any_path_is_refused_by_name)
{
    reset_world();
    std::string word(file_spec_capacity, 'w');
    Outcome o = run_program(fresh_run(), {word});
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.out, "\nCan't open input file: " + word + "\n");
}

// The formatter reads %s and %u, each with its argument, in order; any other
// "%", the last character among them, is text like any other.
TEST(Outf, reads_its_two_conversions_and_prints_any_other_percent_as_it_stands)
{
    const struct {
        const char* format;
        std::string out;
    } cases[] = {
        {"%s of %u", "text of 4294967295"},
        {"%s%u", "text4294967295"},
        {"100% of %s", "100% of text"},
        {"50%%s%", "50%text%"},
        {"%d %lu %x %", "%d %lu %x %"},
        {"%", "%"},
    };
    for (const auto& c : cases) {
        reset_world();
        outf(c.format, "text", 4294967295u);
        EXPECT_EQ(world().out, c.out) << c.format;
    }
}

TEST(Run, prints_the_fortune_and_ends)
{
    reset_world();
    start_moving_clock();
    world().files["VATRI"] = "x\r\nA saying with 100% of its %s and %d\r\n";
    Outcome o = run_program(fresh_run(), {});
    EXPECT_TRUE(o.ended);
    EXPECT_TRUE(world().closed);
    EXPECT_EQ(o.out, "A saying with 100% of its %s and %d\n");
}

// A run that names no file falls back on the sayings installed with the
// program only where there is no VATRI at all: one that exists but cannot
// be read is reported, as is a named file, whatever its name.
TEST(Run, falls_back_on_the_installed_sayings_only_where_no_VATRI_exists)
{
    struct OpenCase {
        std::vector<std::string> words;
        std::map<std::string, FakeFile> files;
        std::set<std::string> unusable;
        std::string out;
    };
    const FakeFile here = "x\r\nFrom here.\r\n", installed = "x\r\nInstalled.\r\n";
    const std::string cannot = "\nCan't open input file: ";
    const OpenCase cases[] = {
        {{}, {{"SAMPLE", installed}}, {}, "Installed.\n"},
        {{}, {{"SAMPLE", installed}, {"VATRI", here}}, {}, "From here.\n"},
        {{}, {{"SAMPLE", installed}}, {"VATRI"}, cannot + "VATRI\n"},
        {{}, {}, {}, cannot + "VATRI\n"},
        {{"VATRI"}, {{"SAMPLE", installed}}, {}, cannot + "VATRI\n"},
        {{"OTHER"}, {{"SAMPLE", installed}}, {}, cannot + "OTHER\n"},
        {{"OTHER"}, {{"SAMPLE", installed}, {"OTHER", here}}, {"OTHER"}, cannot + "OTHER\n"},
    };
    for (const OpenCase& c : cases) {
        reset_world();
        start_moving_clock();
        world().files = c.files;
        world().unusable = c.unusable;
        if (c.files.count("SAMPLE"))
            world().installed_sample = "SAMPLE";
        Outcome o = run_program(fresh_run(), c.words);
        std::string shown = c.words.empty() ? "no words" : c.words[0];
        EXPECT_TRUE(o.ended) << shown;
        EXPECT_EQ(o.out, c.out) << shown;
        bool failed = c.out.rfind(cannot, 0) == 0;
        EXPECT_EQ(world().failure, failed ? run_failed : Failure(0)) << shown;
        EXPECT_EQ(world().failure_at, failed ? 0 : std::string::npos) << shown;
    }
}

// Counts the value groups of /o output and checks what follows them.
int value_groups(const std::string& out, const std::string& ending)
{
    ValuesOutput parsed = parse_values(out);
    EXPECT_EQ(parsed.rest, ending);
    return int(parsed.picks.size());
}

TEST(Run, with_o_prints_a_group_per_pick_and_one_length_line)
{
    reset_world();
    start_moving_clock();
    std::string file = "first\r\n";
    for (int i = 0; i < 30; ++i)
        file += "\r\n";
    file += "Only this.\r\n";
    world().files["VATRI"] = file;
    Outcome o = run_program(fresh_run(), {"/o"});
    EXPECT_GT(value_groups(o.out, "\nString lenght:   10\n\nOnly this.\n"), 1);
}

TEST(Run, with_p_prints_the_banner_and_installs_the_bar)
{
    reset_world();
    start_moving_clock();
    world().files["VATRI"] = "x\r\nGood morning.\r\n";
    const std::string env = "PATH=C:\\DOS\0PROMPT=$p$g\0\0"s;
    std::copy(env.begin(), env.end(), world().memory.begin() + 0x9000);
    put_psp(0x0800, 0x0800, 0x0900);   // the root shell, its block at 0900h
    put_environment_size(0x0900, 16, 0x0800);  // 256 bytes
    world().psp = 0x0800;

    Outcome o = run_program(fresh_run(), {"/o", "/p"});
    EXPECT_TRUE(o.ended);
    EXPECT_GE(value_groups(o.out, "\nString lenght:   13\n\n\nVatri - Version 2.60 - June 1990"), 1);
    std::string expected = "PATH=C:\\DOS\0PROMPT=$e[s$e[H$e[0;1;37;44mGood morning.$e[K$e[u$e[0m$p$g\0\0"s;
    EXPECT_EQ(std::string(world().memory.begin() + 0x9000, world().memory.begin() + 0x9000 + expected.size()),
              expected);
}

// A file of NUL bytes with one line, which a pick finds only from the line
// feed just before it.  In 100 MiB the draw can land on 52,428,799 and
// 52,428,903, and in 1 GiB on 536,870,911 and 536,871,984, but not between.
FakeFile needle_at(uint64_t size, uint64_t line_feed)
{
    return FakeFile(size, {{line_feed, "\nA needle.\n"}});
}
constexpr uint64_t mib = 1 << 20;

TEST(Run, a_file_that_cannot_yield_a_line_ends_with_a_message)
{
    const std::pair<const char*, FakeFile> files[] = {
        {"empty", ""},
        {"one byte", "x"},
        {"one line", "x\r\n"},
        {"empty lines", "\r\n\r\n\r\n"},
        {"no line feeds", "a\rb\rc\r"},
        {"161 characters", "x\r\n" + std::string(161, 'a') + "\r\n"},
        {"NUL and Ctrl-Z", "x\r\ny\0\r\nz\x1a\r\n"s},
        {"100 MiB with a line no draw reaches", needle_at(100 * mib, 52428850)},
        {"1 GiB with a line no draw reaches", needle_at(1024 * mib, 536871000)},
    };
    for (const auto& [name, file] : files) {
        reset_world();
        start_moving_clock();
        world().files["EMPTY.TXT"] = file;
        Outcome o = run_program(fresh_run(), {"EMPTY.TXT"});
        EXPECT_TRUE(o.ended);
        EXPECT_EQ(o.out, "\nNo line of EMPTY.TXT can be picked as a fortune\n") << name;
    }
}

// Readings that change in one way only from draw to draw.
void move_second_tick_byte()
{
    world().bios[bios_ticks_low] = 5;
    world().before_bios_read = [](uint16_t offset) {
        if (offset == bios_ticks_high)
            ++world().bios[bios_ticks_high];
    };
}

void move_clock_seconds()
{
    world().before_bios_read = [](uint16_t offset) {
        if (offset == bios_ticks_high)
            world().clock.second = uint8_t((world().clock.second + 1) % 60);
    };
}

void stop_the_clock() {}

// The clock stands still at a reading whose draw key is 0: seconds a
// multiple of 65,536 and every BIOS byte 0, the key the pick loop starts
// from.
void stop_the_clock_at_key_0()
{
    world().clock = {1990, 1, 2, 0, 0, 0};
    for (int second = 0; second < 86400; ++second) {
        world().clock.hour = uint8_t(second / 3600);
        world().clock.minute = uint8_t(second / 60 % 60);
        world().clock.second = uint8_t(second % 60);
        if (clock_seconds_of(world().clock) % 65536 == 0)
            return;
    }
}

// The timer moves once every 10,000 draws: runs of stale readings, each
// shorter than the limit for a clock that stands still.
void move_timer_every_10000_draws()
{
    world().before_bios_read = [draws = 0](uint16_t offset) mutable {
        if (offset == bios_ticks_low && ++draws % 10000 == 0)
            ++world().bios[bios_ticks_low];
    };
}

struct MissCase {
    const char* name;
    void (*readings)();
    FakeFile file;
    int groups;          // picks made, each shown by /o
    std::string taken;   // the last group: the pick the search found, if taken
    std::string ending;  // what follows the last group
};

// The /o group of a pick.
std::string values_of(uint32_t value1, uint32_t value2, uint32_t length, uint32_t offset)
{
    return "\nRandom value1:   " + std::to_string(value1) + "\nRandom value2:   " + std::to_string(value2)
         + "\nFile lenght:     " + std::to_string(length) + "\nOffset:          " + std::to_string(offset);
}

// The clock stands still at a reading whose draw lands in the empty lines
// after "first\nA\n" (at 8 to 2,006 of 2,010 bytes): the first such second
// of the day.
void stop_the_clock_past_the_first_line()
{
    static RunState scratch;
    for (int second = 0; second < 86400; ++second) {
        world().clock = {1990, 1, 2, uint8_t(second / 3600), uint8_t(second / 60 % 60), uint8_t(second % 60)};
        scratch = RunState{};
        scratch.data_length = 2008;
        draw_offset(scratch);
        if (scratch.pick_offset >= 8 && scratch.pick_offset <= 2006)
            return;
    }
}

// The draw keeps missing: at the first miss the file is searched, and a
// file without a drawable line ends the run at once.  A file with one is
// read on until 64 fresh misses, or 65,535 more after a miss with the clock
// standing still; then the file is searched again from the latest drawn
// offset and the run takes the line found, whose values /o shows as for a
// draw: 100 x value1 + value2 lands on it.
TEST(Run, when_the_draw_keeps_missing_the_run_still_ends)
{
    const std::string no_line = "\nNo line of F can be picked as a fortune\n";
    const std::string blank = "x\r\n\r\n\r\n";
    const std::string one_line = "first\n" + std::string(40, '\n') + "Only line.\n";
    const std::string needle = "\nString lenght:   9\n\nA needle.\n";
    // 500,001 millionths of 100 MiB - 2 land on the line feed before the
    // needle, and no other value does.
    const FakeFile needle_100_mib = needle_at(100 * mib, 52428903);
    const std::string needle_taken = values_of(5000, 1, 100 * mib - 2, 52428903);
    const MissCase cases[] = {
        {"the timer moves, no line", start_moving_clock, blank, 1, "", no_line},
        {"the clock stands still, no line", stop_the_clock, blank, 1, "", no_line},
        {"only the second tick byte moves, a line only the search finds", move_second_tick_byte,
         needle_100_mib, 65, needle_taken, needle},
        {"only the seconds move, a line only the search finds", move_clock_seconds, needle_100_mib, 65,
         needle_taken, needle},
        {"the clock stands still at draw key 0, a line only the search finds", stop_the_clock_at_key_0,
         needle_100_mib, 65537, needle_taken, needle},
        // The 64th fresh reading comes with the 630,000th draw; no run of
        // stale ones between reaches the limit.
        {"the timer moves every 10,000 draws, a line only the search finds", move_timer_every_10000_draws,
         needle_100_mib, 630001, needle_taken, needle},
        // From this tick the 64th pick, the last before the run would take
        // the line the search found (Line B.), hits Line A.: a pick that
        // yields a line ends the loop.
        {"the 64th pick hits a line", [] { start_moving_clock_at(701267); },
         "first\n" + std::string(60, '\n') + "Line A.\n" + std::string(60, '\n') + "Line B.\n"
             + std::string(40, '\n'),
         64, "", "\nString lenght:   7\n\nLine A.\n"},
        // 818,182 millionths of 55 bytes is the first value to land on 45,
        // the line feed before the line.
        {"the clock stands still, a line the pick misses", stop_the_clock, one_line, 65537,
         values_of(8181, 82, 55, 45), "\nString lenght:   10\n\nOnly line.\n"},
        // The search starts at the drawn offset, past "A": it finds "B", at
        // the line feed before it, where 999,502 millionths of 2,008 land
        // first.
        {"the clock stands still past the first line", stop_the_clock_past_the_first_line,
         "first\nA\n" + std::string(2000, '\n') + "B\n", 65537, values_of(9995, 2, 2008, 2007),
         "\nString lenght:   1\n\nB\n"},
        {"the timer moves, a line one draw in a million reaches", start_moving_clock,
         needle_at(1024 * mib, 536871984), 65, values_of(5000, 1, 1024 * mib - 2, 536871984), needle},
        // In a file of 2^32 - 1 bytes, 1,000,100 millionths wraps round to
        // 429,493, where no value of the rising part lands.
        {"the timer moves, a line only the largest value reaches", start_moving_clock,
         needle_at(4294967295u, 429493), 65, values_of(10000, 100, 4294967293u, 429493), needle},
    };
    for (const MissCase& c : cases) {
        reset_world();
        c.readings();
        world().files["F"] = c.file;
        Outcome o = run_program(fresh_run(), {"/o", "F"});
        EXPECT_TRUE(o.ended) << c.name;
        EXPECT_EQ(value_groups(o.out, c.ending), c.groups) << c.name;
        std::string last = c.taken + c.ending;
        EXPECT_EQ(o.out.substr(o.out.size() - std::min(o.out.size(), last.size())), last) << c.name;
    }
}

TEST(Run, a_file_with_one_reachable_line_is_never_given_up)
{
    reset_world();
    start_moving_clock();
    std::string file = "first\n" + std::string(400, '\n') + "The needle.\n" + std::string(400, '\n');
    world().files["HAYSTACK"] = file;
    Outcome o = run_program(fresh_run(), {"HAYSTACK"});
    EXPECT_EQ(o.out, "The needle.\n");
}

// 200 numbered sayings after a first line; with gaps, every seventh empty.
std::string numbered_sayings(bool with_gaps)
{
    std::string file = "Sayings\r\n";
    for (int i = 0; i < 200; ++i)
        file += (with_gaps && i % 7 == 3 ? "" : "Saying number " + std::to_string(i)) + "\r\n";
    return file;
}

// A run on the file VATRI, with the clock moving from the minute given.
Outcome run_from_minute(int minute, const std::string& file)
{
    reset_world();
    start_moving_clock();
    world().clock.minute = uint8_t(minute);
    world().files["VATRI"] = file;
    return run_program(fresh_run(), {});
}

TEST(Run, an_ordinary_run_reads_only_its_pick_windows)
{
    for (int trial = 0; trial < 50; ++trial) {
        Outcome o = run_from_minute(trial, numbered_sayings(true));
        EXPECT_NE(o.out, "");
        EXPECT_EQ(world().reads, world().seeks);
    }
}

// Where the pick shows a line, a run reads its one window: one seek and one
// read of 256 bytes, and no search.  A pick in the last line, which no line
// follows, misses: here that line is one character, and none lands in it.
TEST(Run, a_pick_that_shows_a_line_costs_one_window)
{
    for (int trial = 0; trial < 50; ++trial) {
        Outcome o = run_from_minute(trial, numbered_sayings(false) + "-\r\n");
        EXPECT_NE(o.out, "");
        EXPECT_EQ(world().seeks, 1) << "trial " << trial;
        EXPECT_EQ(world().reads, 1) << "trial " << trial;
        EXPECT_EQ(world().largest_read, work_buffer_size) << "trial " << trial;
    }
}

}  // namespace
