// The environment block editor over plain byte arrays, with guard bytes on
// both sides to catch any access outside the block.
#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <string>
#include <vector>

#include "prompt/editor.h"
#include "tests/fake_platform.h"

namespace {

using namespace std::string_literals;

const std::string prefix = "$e[s$e[H$e[0;1;37;44m";
const std::string suffix = "$e[K$e[u$e[0m";
constexpr int guard = 64;
constexpr uint8_t guard_byte = 0xEE;
constexpr uint8_t stale_byte = 0xAA;

// Sayings of 79 and 80 characters: the bar carries 79 at most, so the
// first 79 of either.
const std::string f79 = std::string(78, 'f') + "9";
const std::string f80 = f79 + "0";

std::string bar(const std::string& fortune, const std::string& tail)
{
    return "PROMPT=" + prefix + fortune + suffix + tail;
}

// A block of 'size' bytes holding 'entries', its free bytes stale, inside
// guard bytes.  Under AddressSanitizer the guards are poisoned, so that even
// a read of one byte past the block fails the test.
struct Block {
    std::vector<uint8_t> memory;
    int size;
    RunState run{};
    int32_t free_after_strip = -1;

    Block(const std::vector<std::string>& entries, int block_size, const std::string& fortune = "")
        : memory(block_size + 2 * guard, guard_byte), size(block_size)
    {
        std::fill(bytes(), bytes() + size, stale_byte);
        std::string text;
        for (const std::string& e : entries)
            text += e + '\0';
        text += '\0';
        std::copy(text.begin(), text.begin() + std::min<size_t>(text.size(), size), bytes());
        run.env_block = EnvBlock{bytes()};
        run.env_size = size;
        run.env_free = size;
        fortune.copy(run.fortune, fortune.size());
        poison_guards();
    }

    ~Block() { ASAN_UNPOISON_MEMORY_REGION(memory.data(), memory.size()); }

    void poison_guards()
    {
        ASAN_POISON_MEMORY_REGION(memory.data(), guard);
        ASAN_POISON_MEMORY_REGION(bytes() + size, guard);
    }

    uint8_t* bytes() { return memory.data() + guard; }

    std::string contents() { return std::string(bytes(), bytes() + size); }

    // The entries up to the terminator.
    std::vector<std::string> entries()
    {
        std::vector<std::string> list;
        int at = 0;
        while (at < size && bytes()[at]) {
            std::string e(reinterpret_cast<char*>(bytes() + at));
            list.push_back(e);
            at += int(e.size()) + 1;
        }
        return list;
    }

    bool guards_intact()
    {
        ASAN_UNPOISON_MEMORY_REGION(memory.data(), memory.size());
        bool intact = true;
        for (int i = 0; i < guard; ++i)
            intact &= memory[i] == guard_byte && memory[guard + size + i] == guard_byte;
        poison_guards();
        return intact;
    }

    // The edit /p makes, as a fresh run over the block as it stands.
    // Returns whether the run ended (no room, or a block it would not
    // touch).
    bool install()
    {
        std::string fortune = run.fortune;
        run = RunState{};
        run.env_block = EnvBlock{bytes()};
        run.env_size = run.env_free = size;
        fortune.copy(run.fortune, fortune.size());
        bool ended = run_to_end([&] { install_prompt_entry(run); });
        free_after_strip = run.env_free;
        return ended;
    }
};

std::string no_room_advice(int size, int advised)
{
    return "\nOut of environment space!\n\nThe current environment space is " + std::to_string(size)
         + " bytes\n\nyou should specify in your CONFIG.SYS file a SHELL\nwith at list "
         + std::to_string(advised) + " bytes (/E:xxx parameter).\n";
}

// The size the no-room advice names.
int advised_size(const std::string& out)
{
    const std::string words = "with at list ";
    size_t at = out.find(words);
    return at == std::string::npos ? 0 : std::stoi(out.substr(at + words.size()));
}

const std::vector<std::string> four_entries = {
    "COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS", "PROMPT=$p$g", "TEMP=C:\\TMP"};

TEST(Editor, four_entries_in_256_bytes_byte_for_byte)
{
    reset_world();
    const std::string fortune = "Patience is a virtue.";
    Block b(four_entries, 256, fortune);
    std::string before = b.contents();

    // The strip moves the PROMPT entry behind the others and counts the
    // block without it.
    run_to_end([&] { strip_prompt_entry(b.run); });
    EXPECT_EQ(b.run.env_free, 196);
    EXPECT_EQ(b.run.env_cursor, 47);
    std::string after_strip = before.substr(0, 35) + "TEMP=C:\\TMP"s + '\0' + "PROMPT=$p$g" + '\0' + '\0'
                            + before.substr(60);
    EXPECT_EQ(b.contents(), after_strip);

    append_prompt_entry(b.run);
    std::string entry = bar(fortune, "$p$g") + '\0' + '\0';
    ASSERT_EQ(entry.size(), 115u - 47u);
    EXPECT_EQ(b.contents(), after_strip.substr(0, 47) + entry + after_strip.substr(115));
    EXPECT_TRUE(b.guards_intact());

    // A second run replaces the bar and carries only the user's prompt.
    RunState& run = b.run;
    run = RunState{};
    run.env_block = EnvBlock{b.bytes()};
    run.env_size = run.env_free = 256;
    std::string("Another day.").copy(run.fortune, 12);
    run_to_end([&] { strip_prompt_entry(run); });
    EXPECT_EQ(run.env_free, 196);
    EXPECT_EQ(run.env_cursor, 47);
    append_prompt_entry(run);
    EXPECT_EQ(b.entries(), (std::vector<std::string>{four_entries[0], four_entries[1], four_entries[3],
                                                     bar("Another day.", "$p$g")}));
}

TEST(Editor, four_entries_in_160_bytes_put_the_entry_back)
{
    reset_world();
    Block b(four_entries, 160, "Patience is a virtue.");
    std::string before = b.contents();
    EXPECT_TRUE(b.install());
    EXPECT_EQ(world().out, no_room_advice(160, 184));
    std::string expected = before.substr(0, 35) + "TEMP=C:\\TMP"s + '\0' + "PROMPT=$p$g" + '\0' + '\0'
                         + before.substr(60);
    EXPECT_EQ(b.contents(), expected);
    EXPECT_TRUE(b.guards_intact());
}

struct EditCase {
    const char* name;
    std::vector<std::string> before;
    int size;
    std::string fortune;
    int free_after_strip;
    std::vector<std::string> after;
};

TEST(Editor, installs_the_bar_over_every_kind_of_block)
{
    const std::string f = "Look before you leap.";
    const std::string old_bar = prefix + "Old saying" + suffix;
    const std::string twice = "AB" + suffix + "X" + suffix + "Y";
    const std::string u140(140, 'u'), u142(142, 'u');
    const std::string bar100 = prefix + std::string(100, 't') + suffix;
    const EditCase cases[] = {
        {"PROMPT is last", {"A=1", "PROMPT=$n$g"}, 256, f, 256 - 4 - 1 - 8 - 4,
         {"A=1", bar(f, "$n$g")}},
        {"PROMPT is first", {"PROMPT=$p$g", "A=1", "B=2"}, 256, f, 256 - 8 - 1 - 8 - 4,
         {"A=1", "B=2", bar(f, "$p$g")}},
        {"no PROMPT", {"A=1"}, 256, f, 256 - 4 - 1, {"A=1", bar(f, "$p$g")}},
        {"no entries", {}, 256, f, 255, {bar(f, "$p$g")}},
        {"empty value", {"PROMPT=", "A=1"}, 256, f, 256 - 4 - 1 - 8, {"A=1", bar(f, "$p$g")}},
        {"earlier bar", {"PROMPT=" + old_bar + "$t$g", "A=1"}, 256, f, 256 - 4 - 1 - 8 - 4,
         {"A=1", bar(f, "$t$g")}},
        {"value ends with the bar", {"PROMPT=" + old_bar}, 256, f, 256 - 1 - 8, {bar(f, "")}},
        {"bar suffix twice", {"PROMPT=" + twice}, 256, f, 256 - 1 - 8 - 15,
         {bar(f, "X" + suffix + "Y")}},
        // Only the entry named PROMPT is taken; other names and values
        // holding "PROMPT=" stay as they are.
        {"XPROMPT, no PROMPT", {"XPROMPT=keep me"}, 256, f, 256 - 16 - 1,
         {"XPROMPT=keep me", bar(f, "$p$g")}},
        {"XPROMPT, then PROMPT", {"XPROMPT=keep me", "PROMPT=$n$g"}, 256, f,
         256 - 16 - 1 - 8 - 4, {"XPROMPT=keep me", bar(f, "$n$g")}},
        {"MYPROMPT, no PROMPT", {"MYPROMPT=$q"}, 256, f, 256 - 12 - 1,
         {"MYPROMPT=$q", bar(f, "$p$g")}},
        {"MYPROMPT, then PROMPT", {"A=1", "MYPROMPT=$q", "PROMPT=$p$g"}, 256, f,
         256 - 4 - 12 - 1 - 8 - 4, {"A=1", "MYPROMPT=$q", bar(f, "$p$g")}},
        {"PROMPTX, no PROMPT", {"PROMPTX=$q"}, 256, f, 256 - 11 - 1,
         {"PROMPTX=$q", bar(f, "$p$g")}},
        {"PROMPTX, then PROMPT", {"PROMPTX=$q", "PROMPT=$n$g"}, 256, f, 256 - 11 - 1 - 8 - 4,
         {"PROMPTX=$q", bar(f, "$n$g")}},
        {"PROMPT= in a value, no PROMPT", {"A=PROMPT=x"}, 256, f, 256 - 11 - 1,
         {"A=PROMPT=x", bar(f, "$p$g")}},
        {"PROMPT= in a value, then PROMPT", {"A=PROMPT=x", "PROMPT=$n$g"}, 256, f,
         256 - 11 - 1 - 8 - 4, {"A=PROMPT=x", bar(f, "$n$g")}},
        {"lower case is another name", {"prompt=$p$g"}, 256, f, 256 - 12 - 1,
         {"prompt=$p$g", bar(f, "$p$g")}},
        {"free 124, 79 characters", {"PROMPT=$p$g"}, 137, f79, 124, {bar(f79, "$p$g")}},
        {"free 124, 80 characters", {"PROMPT=$p$g"}, 137, f80, 124, {bar(f79, "$p$g")}},
        {"no PROMPT, 78 characters, free 124", {"A=1"}, 129, std::string(78, 'f'), 124,
         {"A=1", bar(std::string(78, 'f'), "$p$g")}},
        // The bar's 79 characters and $p$g need 125 free.
        {"no PROMPT, 79 characters, free 125 fits exactly", {"A=1"}, 130, f79, 125,
         {"A=1", bar(f79, "$p$g")}},
        {"no PROMPT, 80 characters, free 125 fits exactly", {"A=1"}, 130, f80, 125,
         {"A=1", bar(f79, "$p$g")}},
        {"no PROMPT, 79 characters, free 126", {"A=1"}, 131, f79, 126, {"A=1", bar(f79, "$p$g")}},
        {"no PROMPT, 80 characters, free 126", {"A=1"}, 131, f80, 126, {"A=1", bar(f79, "$p$g")}},
        // The user's prompt may hold 142 characters: with the bar around 79
        // the value is 255, the most a later run keeps (the second run here).
        {"user prompt of 140", {"PROMPT=" + u140, "A=1"}, 512, f80, 512 - 4 - 1 - 8 - 140,
         {"A=1", bar(f79, u140)}},
        {"user prompt of 142", {"PROMPT=" + u142, "A=1"}, 512, f80, 512 - 4 - 1 - 8 - 142,
         {"A=1", bar(f79, u142)}},
        // Only the user's prompt is kept from an old value, so a value of any
        // length is read: here a bar of 100 characters before 142 of the
        // user's, 276 in all.
        {"long earlier bar, user prompt of 142", {"PROMPT=" + bar100 + u142, "A=1"}, 512, f,
         512 - 4 - 1 - 8 - 142, {"A=1", bar(f, u142)}},
    };
    for (const EditCase& c : cases) {
        reset_world();
        Block b(c.before, c.size, c.fortune);
        EXPECT_FALSE(b.install()) << c.name;
        EXPECT_EQ(b.free_after_strip, c.free_after_strip) << c.name;
        EXPECT_EQ(world().out, "") << c.name;
        EXPECT_EQ(b.entries(), c.after) << c.name;
        EXPECT_TRUE(b.guards_intact()) << c.name;

        // A second /p with the same saying, on the block the first left, is
        // never refused: it writes the same entry again, or where the first
        // found no PROMPT entry it may find no room and put it back.
        world().out.clear();
        b.install();
        EXPECT_TRUE(world().out.empty() || world().out.rfind("\nOut of environment space!\n", 0) == 0)
            << c.name << ", second run: " << world().out;
        EXPECT_EQ(b.entries(), c.after) << c.name << ", second run";
        EXPECT_TRUE(b.guards_intact()) << c.name << ", second run";
    }
}

struct SayingCase {
    const char* name;
    std::string saying;
    std::string bar_text;   // as the entry holds it
};

// The shell reads "$" and the character after it as a code, and the
// console moves the cursor for a control byte or starts a sequence at ESC:
// in the bar each "$" is doubled and each control byte is a blank, so the
// shell shows the saying's first 79 characters on row 1 and nothing else.
// No saying makes the entry grow, whatever it holds.
TEST(Editor, the_bar_shows_the_characters_of_any_saying)
{
    const std::string x74(74, 'x'), x78(78, 'x');
    const std::string high = "Caf\x82 \xb0\xb1\xb2\xdb \xff\x7f";
    const SayingCase cases[] = {
        {"the bar's own end", "Colour tip: end a bar with $e[K$e[u$e[0m and your prompt is safe.",
         "Colour tip: end a bar with $$e[K$$e[u$$e[0m and your prompt is safe."},
        {"$g as the 79th and 80th characters", x78 + "$g", x78 + "$$"},
        {"$ as the 80th character", x78 + "y$", x78 + "y"},
        {"a line break code", "One$_two", "One$$_two"},
        {"an escape code", "Red $e[31malert", "Red $$e[31malert"},
        {"a doubled dollar", "Costs $$5", "Costs $$$$5"},
        {"ESC", "Esc \x1b[2J here", "Esc  [2J here"},
        {"TAB at column 75", x74 + "\tabcde", x74 + " abcd"},
        {"other control bytes", "a\x01" "b\x07" "c\x08" "d\x1f" "e", "a b c d e"},
        {"bytes from 7Fh up", high, high},
    };
    for (const SayingCase& c : cases) {
        reset_world();
        Block b({"A=1", "PROMPT=$p$g", "B=2"}, 512, c.saying);
        for (int run = 1; run <= 5; ++run) {
            EXPECT_FALSE(b.install()) << c.name << ", run " << run;
            EXPECT_EQ(b.free_after_strip, 512 - 4 - 4 - 1 - 8 - 4) << c.name << ", run " << run;
            EXPECT_EQ(b.entries(), (std::vector<std::string>{"A=1", "B=2", bar(c.bar_text, "$p$g")}))
                << c.name << ", run " << run;
        }
        EXPECT_EQ(world().out, "") << c.name;
        EXPECT_TRUE(b.guards_intact()) << c.name;
    }
}

struct NoRoomCase {
    const char* name;
    std::vector<std::string> before;
    int size;
    std::string fortune;
    std::vector<std::string> after;
    int advised;
};

TEST(Editor, without_room_puts_the_old_entry_back_and_advises)
{
    const std::string dollars80(80, '$'), u142(142, 'u');
    const std::string bar100 = prefix + std::string(100, 't') + suffix;
    const NoRoomCase cases[] = {
        // The advice names the larger of the size that leaves 124 free and
        // the size at which the new entry fits.
        {"free 123", {"PROMPT=$p$g"}, 136, "x", {"PROMPT=$p$g"}, 137},
        {"free 122", {"PROMPT=$p$g"}, 135, "x", {"PROMPT=$p$g"}, 137},
        // Only the entry named PROMPT goes back; other entries stay as they
        // were.
        {"XPROMPT, no PROMPT", {"XPROMPT=keep me"}, 100, "x", {"XPROMPT=keep me", "PROMPT="},
         16 + 1 + 124},
        {"XPROMPT, then PROMPT", {"XPROMPT=keep me", "PROMPT=$p$g"}, 100, "x",
         {"XPROMPT=keep me", "PROMPT=$p$g"}, 16 + 1 + 12 + 124},
        {"MYPROMPT, no PROMPT", {"MYPROMPT=$q"}, 100, "x", {"MYPROMPT=$q", "PROMPT="}, 12 + 1 + 124},
        {"MYPROMPT, then PROMPT", {"A=1", "MYPROMPT=$q", "PROMPT=$p$g"}, 100, "x",
         {"A=1", "MYPROMPT=$q", "PROMPT=$p$g"}, 4 + 12 + 1 + 12 + 124},
        {"PROMPTX, no PROMPT", {"PROMPTX=$q"}, 100, "x", {"PROMPTX=$q", "PROMPT="}, 11 + 1 + 124},
        {"PROMPTX, then PROMPT", {"PROMPTX=$q", "PROMPT=$p$g"}, 100, "x",
         {"PROMPTX=$q", "PROMPT=$p$g"}, 11 + 1 + 12 + 124},
        {"PROMPT= in a value, no PROMPT", {"A=PROMPT=x"}, 100, "x", {"A=PROMPT=x", "PROMPT="},
         11 + 1 + 124},
        {"PROMPT= in a value, then PROMPT", {"A=PROMPT=x", "PROMPT=$p$g"}, 100, "x",
         {"A=PROMPT=x", "PROMPT=$p$g"}, 11 + 1 + 12 + 124},
        {"no PROMPT gains an empty one", {"A=1"}, 100, "x", {"A=1", "PROMPT="}, 4 + 1 + 124},
        // The room rule passes, but the bar's 79 characters and $p$g need 125
        // free.
        {"no PROMPT, 79 characters, free 124", {"A=1"}, 129, f79, {"A=1", "PROMPT="}, 130},
        {"no PROMPT, 80 characters, free 124", {"A=1"}, 129, f80, {"A=1", "PROMPT="}, 130},
        // "PROMPT=" with its NUL and the terminator need 9 bytes.
        {"free 8 takes PROMPT= exactly", {"A=1"}, 13, "x", {"A=1", "PROMPT="}, 4 + 1 + 124},
        {"free 7 leaves the block alone", {"A=1"}, 12, "x", {"A=1"}, 4 + 1 + 124},
        {"no entries, free 0", {}, 1, "x", {}, 1 + 124},
        // Each "$" of the saying takes two bytes in the bar: 80 of them, cut
        // to 79, take 158, and with $p$g the entry needs 205.
        {"80 dollars, free 191", {"PROMPT=$p$g"}, 204, dollars80, {"PROMPT=$p$g"}, 205},
        // An old value of 276 characters goes back whole, behind the others.
        {"long old value", {"PROMPT=" + bar100 + u142, "A=1"}, 289, dollars80,
         {"A=1", "PROMPT=" + bar100 + u142}, 4 + 7 + 21 + 158 + 13 + 142 + 2},
    };
    for (const NoRoomCase& c : cases) {
        reset_world();
        Block b(c.before, c.size, c.fortune);
        std::string untouched = b.contents();
        EXPECT_TRUE(b.install()) << c.name;
        EXPECT_EQ(world().out, no_room_advice(c.size, c.advised)) << c.name;
        EXPECT_EQ(b.entries(), c.after) << c.name;
        EXPECT_TRUE(b.guards_intact()) << c.name;
        if (c.after == c.before) {
            EXPECT_EQ(b.contents(), untouched) << c.name;
        }

        // The same entries and saying in a block of the size the advice
        // names take the bar.
        Block advised(c.before, advised_size(world().out), c.fortune);
        world().out.clear();
        EXPECT_FALSE(advised.install()) << c.name << ", advised size: " << world().out;
        EXPECT_TRUE(advised.guards_intact()) << c.name << ", advised size";
    }
}

TEST(Editor, sizes_from_32768_bytes_print_whole)
{
    reset_world();
    std::string big = "X=" + std::string(32664, 'x');   // leaves 100 free
    Block b({big}, 32768, "x");
    EXPECT_TRUE(b.install());
    EXPECT_EQ(world().out, no_room_advice(32768, 32768 - 100 + 124));
    EXPECT_TRUE(b.guards_intact());
}

struct DamagedCase {
    const char* name;
    std::string bytes;
    std::string message;
};

TEST(Editor, leaves_a_block_it_cannot_edit_safely_as_it_was)
{
    const DamagedCase cases[] = {
        {"no terminator", "A=1\0B=2\0"s, "\nThe environment has no end within its 8 bytes\n"},
        {"no end at all", "A=1B=2C=3", "\nThe environment has no end within its 9 bytes\n"},
        {"last entry runs to the end", "A=1\0B=2\0C=3"s,
         "\nThe environment has no end within its 11 bytes\n"},
        {"no bytes", "", "\nThe environment has no end within its 0 bytes\n"},
        {"old value of 256", "PROMPT=" + std::string(256, 'v') + '\0' + '\0' + std::string(20, 'z'),
         "\nPROMPT is too long to carry over: 256 characters\n"},
        // A user's prompt over 142 characters would make a value that a later
        // run could not keep; the message names the prompt's length.
        {"user prompt of 143", "PROMPT=" + std::string(143, 'u') + "\0A=1\0\0"s,
         "\nPROMPT is too long to carry over: 143 characters\n"},
        {"user prompt of 200", "PROMPT=" + std::string(200, 'u') + "\0A=1\0\0"s,
         "\nPROMPT is too long to carry over: 200 characters\n"},
        {"user prompt of 250", "PROMPT=" + std::string(250, 'u') + "\0A=1\0\0"s,
         "\nPROMPT is too long to carry over: 250 characters\n"},
        {"bar, then a user prompt of 143",
         "PROMPT=" + prefix + "Old saying" + suffix + std::string(143, 'u') + "\0A=1\0\0"s,
         "\nPROMPT is too long to carry over: 143 characters\n"},
        {"long bar, then a user prompt of 143",
         "PROMPT=" + prefix + std::string(100, 't') + suffix + std::string(143, 'u') + "\0A=1\0\0"s,
         "\nPROMPT is too long to carry over: 143 characters\n"},
    };
    for (const DamagedCase& c : cases) {
        reset_world();
        Block b({}, int(c.bytes.size()), "x");
        std::copy(c.bytes.begin(), c.bytes.end(), b.bytes());
        EXPECT_TRUE(b.install()) << c.name;
        EXPECT_EQ(world().out, c.message) << c.name;
        EXPECT_EQ(b.contents(), c.bytes) << c.name;
        EXPECT_TRUE(b.guards_intact()) << c.name;
    }
}

}  // namespace
