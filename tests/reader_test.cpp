// The fortune file reader: which line a pick at a given offset yields.
#include <gtest/gtest.h>

#include <string>

#include "picker/picker.h"
#include "tests/fake_platform.h"

namespace {

using namespace std::string_literals;

const std::string long_line_message = "\nFile contains a string longer than 80 characters/n";

std::string cr(size_t count)
{
    return std::string(count, '\r');
}

struct Pick {
    std::string fortune;
    std::string out;
    bool ended;
};

// Opens file and reads one window at each offset in turn, as the pick loop
// does; returns the outcome of the last one.
Pick pick_at(const std::string& file, std::initializer_list<uint32_t> offsets)
{
    reset_world();
    world().files["F"] = file;
    static RunState run;
    run = RunState{};
    std::string("F").copy(run.file_spec, 1);
    bool ended = run_to_end([&] {
        open_fortune_file(run);
        for (uint32_t offset : offsets) {
            run.pick_offset = offset;
            read_fortune(run);
        }
    });
    return {run.fortune, world().out, ended};
}

struct ReaderCase {
    const char* name;
    std::string file;
    uint32_t offset;
    std::string fortune;
};

TEST(Reader, yields_the_line_after_the_one_the_offset_falls_in)
{
    const std::string xyz = "x\r\ny\r\nz\r\n";
    const std::string a80(80, 'a');
    const std::string b80(80, 'b');
    const ReaderCase cases[] = {
        {"x/y/z on x", xyz, 0, "y"},
        {"x/y/z on CR of x", xyz, 1, "y"},
        {"x/y/z on LF of x", xyz, 2, "y"},
        {"x/y/z on y", xyz, 3, "z"},
        {"x/y/z on LF of y", xyz, 5, "z"},
        {"x/y/z on z", xyz, 6, ""},
        {"x/y/z on LF of z", xyz, 8, ""},
        {"x/y/z at end of file", xyz, 9, ""},
        {"x/y/z far past the end", xyz, 4000000000u, ""},
        {"bare LF on x", "x\ny\nz\n", 1, "y"},
        {"bare LF on y", "x\ny\nz\n", 2, "z"},
        {"bare LF on z", "x\ny\nz\n", 4, ""},
        {"CR inside a line is dropped", "a\r\nb\rc\r\r\n", 0, "bc"},
        {"bare CR is no line end", "a\rb\rc\r", 0, ""},
        {"Ctrl-Z after the last line end", "x\r\ny\r\n\x1a", 0, "y"},
        {"Ctrl-Z cuts a window that reaches it", "x\r\ny\x1a\r\nz\r\n", 0, ""},
        {"a read starting on Ctrl-Z sees nothing", "x\r\ny\x1a\r\nz\r\n", 4, ""},
        {"a read behind Ctrl-Z sees the text", "x\r\ny\x1a\r\nz\r\n", 5, "z"},
        {"NUL in the chosen line", "x\ny\0y\nz\n"s, 0, ""},
        {"NUL in the offset's own line", "x\0x\ny\nz\n"s, 0, ""},
        {"NUL after the second line end", "x\ny\n\0"s, 0, "y"},
        {"empty line yields nothing", "x\r\n\r\ny\r\n", 0, ""},
        {"last line without line feed", "x\ny", 0, ""},
        {"80 characters are whole", "h\n" + a80 + "\n", 0, a80},
        {"80 characters after CR LF", "h\r\n" + a80 + "\r\n", 2, a80},
        {"every other byte is kept", "x\n\t\x1b$\xe9 %s\n", 0, "\t\x1b$\xe9 %s"},
        {"offset line too long to hold the next", std::string(100, 'h') + "\n" + std::string(81, 'a') + "\n", 0, ""},
        {"161 characters never reach the window", "x\n" + std::string(161, 'a') + "\n", 1, ""},
        {"a line after a run of CRs within 256 bytes", "x\n" + cr(252) + "y\n", 0, "y"},
        {"a line after a run of CRs beyond 256 bytes", "x\n" + cr(253) + "y\n", 0, ""},
        {"two lines of 80 with CR LF and 93 stray CRs", "h\n" + a80 + "\r\n" + b80 + cr(93) + "\n", 2, b80},
        {"two lines of 80 with CR LF and 94 stray CRs", "h\n" + a80 + "\r\n" + b80 + cr(94) + "\n", 2, ""},
        {"a pick amid CRs sees no line beyond them", cr(1000) + "\nx\ny\n", 100, ""},
    };
    for (const ReaderCase& c : cases) {
        Pick p = pick_at(c.file, {c.offset});
        EXPECT_FALSE(p.ended) << c.name;
        EXPECT_EQ(p.fortune, c.fortune) << c.name;
        EXPECT_EQ(p.out, "") << c.name;
    }
}

TEST(Reader, a_chosen_line_over_80_characters_ends_the_run)
{
    const std::string files[] = {
        "h\n" + std::string(81, 'a') + "\n",
        "h\n" + std::string(160, 'a') + "\n",                        // from its line feed
        std::string(99, 'h') + "\n" + std::string(61, 'a') + "\n",   // k + m = 160: no
        std::string(79, 'h') + "\n" + std::string(81, 'a') + "\n",
    };
    EXPECT_TRUE(pick_at(files[0], {0}).ended);
    EXPECT_EQ(pick_at(files[0], {0}).out, long_line_message);
    EXPECT_TRUE(pick_at(files[1], {1}).ended);
    EXPECT_FALSE(pick_at(files[1], {0}).ended);      // 1 + 160 > 160: window too short
    EXPECT_FALSE(pick_at(files[2], {0}).ended);      // 61 characters are no fault
    EXPECT_EQ(pick_at(files[2], {0}).fortune, std::string(61, 'a'));
    EXPECT_TRUE(pick_at(files[3], {0}).ended);       // k 79 + m 81 = 160 fits
    EXPECT_EQ(pick_at(files[3], {0}).out, long_line_message);
}

TEST(Reader, a_short_window_sees_only_its_own_characters)
{
    // The first pick leaves "\nc" behind in the buffer where the second
    // pick's window ends.
    Pick p = pick_at("a\nb\nc", {0, 2});
    EXPECT_EQ(p.fortune, "");
    EXPECT_EQ(pick_at("a\nb\nc", {0}).fortune, "b");
}

TEST(Reader, every_pick_reads_afresh_after_an_end_of_file_or_Ctrl_Z)
{
    EXPECT_EQ(pick_at("x\ny\x1az\nw\n", {0, 9, 5}).fortune, "w");
}

TEST(Reader, a_pick_costs_one_seek_and_one_read)
{
    std::string sayings = "first\r\n";
    for (int i = 0; i < 100; ++i)
        sayings += "a saying of moderate length, number " + std::to_string(i) + "\r\n";
    const std::pair<const char*, std::string> files[] = {
        {"sayings", sayings},
        {"a run of CRs", "x\n" + cr(100000) + "\ny\n"},
    };
    for (const auto& [name, file] : files) {
        pick_at(file, {1234});
        EXPECT_EQ(world().seeks, 1) << name;
        EXPECT_EQ(world().reads, 1) << name;
        EXPECT_LE(world().bytes_read, 256u) << name;
    }
    EXPECT_NE(pick_at(sayings, {1234}).fortune, "");
}

TEST(Reader, length_is_taken_from_the_file_system_less_two)
{
    const std::pair<std::string, uint32_t> cases[] = {
        {"x\r\ny\r\nz\r\n", 7}, {"ab", 0}, {"a", 4294967295u}, {"", 4294967294u},
    };
    for (const auto& [file, length] : cases) {
        reset_world();
        world().files["F"] = file;
        RunState run{};
        run.file_spec[0] = 'F';
        open_fortune_file(run);
        EXPECT_EQ(run.data_length, length) << file.size() << " bytes";
        EXPECT_EQ(world().bytes_read, 0u);
    }
}

TEST(Reader, a_missing_file_ends_the_run_naming_it)
{
    reset_world();
    RunState run{};
    std::string("NOSUCH.TXT").copy(run.file_spec, 10);
    EXPECT_TRUE(run_to_end([&] { open_fortune_file(run); }));
    EXPECT_EQ(world().out, "\nCan't open input file: NOSUCH.TXT\n");
}

struct ReachCase {
    const char* name;
    FakeFile file;
    bool reachable;
    int64_t offset = -1;   // the pick found, when it matters
    uint32_t from = 0;     // the latest drawn offset, where the search starts
};

constexpr uint64_t mib = 1 << 20;

// A file of NUL bytes with one line: a pick finds it only from the line
// feed just before it.
FakeFile needle_at(uint64_t size, uint64_t line_feed)
{
    return FakeFile(size, {{line_feed, "\nA needle.\n"}});
}

// Offsets a draw can produce, worked out in x87 extended precision (see
// ScaleOffset.agrees_with_x87_extended_precision): in a 100 MiB file 500,000
// and 500,001 millionths give 52,428,799 and 52,428,903; in 1 GiB
// 536,870,911 and 536,871,984; in a file of 2^32 - 1 bytes 1 and
// 1,000,001 millionths give 4,294 and, wrapped round, 4,291.  In 102 bytes
// 530,000 millionths, whose product is exactly 53, land on 52, and those
// after it on 53.  In 4 MiB 500,000 and 500,001 millionths give 2,097,151
// and 2,097,155.
TEST(Reader, finds_a_drawable_pick_that_ends_the_loop)
{
    const ReachCase cases[] = {
        {"empty", "", false},
        {"one byte", "x", false},
        {"one line", "x\r\n", false},
        {"only empty lines", "\r\n\r\n\r\n\r\n", false},
        {"no line feeds", "a\rb\rc\r", false},
        {"last line unended", "x\ny", false},
        {"161 characters", "x\n" + std::string(161, 'a') + "\n", false},
        {"NUL in every later line", "x\na\0\nb\0\n"s, false},
        {"Ctrl-Z in every later line", "x\na\x1a\nb\x1a\n", false},
        {"a plain line", "x\ny\n", true},
        {"a line after empty ones", "x\r\n\r\n\r\ny\r\n", true},
        {"160 characters end the loop", "x\n" + std::string(160, 'a') + "\n", true},
        {"a line whose CRs a window from its line feed holds", "x\ny" + cr(253) + "\n", true, 1},
        {"a line with a CR more than any window holds", "x\ny" + cr(254) + "\n", false},
        {"a line beyond a run of CRs", "x\n" + cr(300) + "y\n", false},
        {"Ctrl-Z before the line feed", "x\x1a\ny\n", true},
        {"NUL before the line feed", "x\0\ny\n"s, true},
        {"a window too short for the line after a long one",
         std::string(100, 'h') + "\n" + std::string(80, 'a') + "\n", true},
        {"102 bytes, a line where only the values after a whole product land", FakeFile(102, {{53, "\ny\n"}}),
         true, 53},
        {"4 MiB, a line after an empty line that no draw lands in",
         FakeFile(4 * mib, {{2097151, "x\n\ny\n"}}), false},
        {"100 MiB, a line between two drawable offsets", needle_at(100 * mib, 52428850), false},
        {"100 MiB, a line at a drawable offset", needle_at(100 * mib, 52428903), true, 52428903},
        {"1 GiB, a line between two drawable offsets", needle_at(1024 * mib, 536871000), false},
        {"1 GiB, a line at a drawable offset", needle_at(1024 * mib, 536871984), true, 536871984},
        {"2^32 - 1 bytes, a line only a wrapped draw reaches", needle_at(4294967295u, 4291), true, 4291},
        {"2^32 - 1 bytes, a line beside it", needle_at(4294967295u, 4292), false},
        // Started inside the line before the needle, the first pass cannot
        // tell where that line began; the second, from the start, must read
        // on through the needle's own line feed to try it.
        {"100 MiB, a line after the one the search starts in",
         FakeFile(100 * mib, {{52428749, "\n" + std::string(150, 'a') + "\nA needle.\n"}}), true,
         52428799, 52428800},
    };
    for (const ReachCase& c : cases) {
        reset_world();
        world().files["F"] = c.file;
        static RunState run;
        run = RunState{};
        run.file_spec[0] = 'F';
        open_fortune_file(run);
        run.pick_offset = c.from;
        ASSERT_EQ(find_reachable_pick(run), c.reachable) << c.name;
        if (!c.reachable)
            continue;
        if (c.offset >= 0) {
            EXPECT_EQ(run.pick_offset, uint32_t(c.offset)) << c.name;
        }
        EXPECT_LE(run.found_millionths, largest_millionths) << c.name;
        EXPECT_EQ(scale_offset(run.found_millionths, run.data_length), run.pick_offset) << c.name;
        // The pick found ends the loop: a line, or the long-line message.
        bool ended = run_to_end([&] { read_fortune(run); });
        EXPECT_TRUE(ended || run.fortune[0] != 0) << c.name;
    }
}

}  // namespace
