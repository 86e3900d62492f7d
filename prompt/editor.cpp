#include "prompt/editor.h"

#include "core/print.h"
#include "core/text.h"

// The bar, as the shell expands it: save the cursor, go to the top-left
// corner, bright white on blue; then after the fortune erase to the end of
// the line in blue, restore the cursor and the normal colours.  The suffix
// also marks where the user's own prompt begins.
static const char search_text[] = "PROMPT=";
static const char bar_prefix[] = "$e[s$e[H$e[0;1;37;44m";
static const char bar_suffix[] = "$e[K$e[u$e[0m";
static const char default_prompt[] = "$p$g";
constexpr int search_length = sizeof search_text - 1;
constexpr int prefix_length = sizeof bar_prefix - 1;
constexpr int suffix_length = sizeof bar_suffix - 1;
static_assert(prompt_reserve == search_length + prefix_length + longest_fortune + suffix_length + 2,
              "the room rule reserves the new entry for the longest fortune and two NULs");

// The most the user's own prompt, carried after the bar, may hold: 255
// less the bar around 79 plain characters, as it has always been.  Only
// this part of an old value is kept (in work_buffer), so a value of any
// length, such as one whose bar holds many doubled "$", is read again.
constexpr int longest_tail = work_buffer_size - 1 - (prefix_length + longest_bar_text + suffix_length);
static_assert(longest_tail == 142, "255 - (21 + 79 + 13), as the manual says");
static_assert(longest_tail >= int(sizeof default_prompt) - 1,
              "the default prompt is never too long to carry");

// The user's own prompt that the new entry carries after the bar.
static char* saved_prompt(RunState& run)
{
    return reinterpret_cast<char*>(run.work_buffer);
}

// Offset of the NUL that ends the string at 'at', or env_size if the block
// ends first.
static int32_t string_end(const RunState& run, int32_t at)
{
    while (at < run.env_size && run.env_block.get(uint16_t(at)) != 0)
        ++at;
    return at;
}

// Whether the string at 'at' starts with text.  The comparison stops at the
// string's NUL at the latest, as text holds none.
static bool starts_with(const RunState& run, int32_t at, const char* text)
{
    for (; *text; ++text, ++at)
        if (run.env_block.get(uint16_t(at)) != uint8_t(*text))
            return false;
    return true;
}

// Where the user's own prompt starts in the value from 'value' to its NUL
// at 'end': after the first bar_suffix, or the whole value.  No saying can
// put a bar_suffix into the bar (its "$" are doubled), so the first one is
// the bar's end; in an entry written before the doubling it may lie in the
// saying, and what follows it is carried, as it always was.
static int32_t user_prompt_start(const RunState& run, int32_t value, int32_t end)
{
    for (int32_t at = value; at < end; ++at)
        if (starts_with(run, at, bar_suffix))
            return at + suffix_length;
    return value;
}

// Copies the user's own prompt out of the value from 'value' to its NUL at
// 'end' into saved_prompt and charges it, with "PROMPT=" and the NUL.  An
// empty value leaves the default prompt there, uncharged.  A prompt over
// longest_tail ends the run before the block changes.
static void save_user_prompt(RunState& run, int32_t value, int32_t end)
{
    int32_t from = user_prompt_start(run, value, end);
    int32_t carried = end - from;
    if (carried > longest_tail)
        die("\nPROMPT is too long to carry over: %u characters\n", unsigned(carried));
    if (end > value) {
        char* saved = saved_prompt(run);
        for (int32_t i = 0; i < carried; ++i)
            saved[i] = char(run.env_block.get(uint16_t(from + i)));
        saved[carried] = 0;
    }
    run.env_free -= carried + search_length + 1;
}

// Reverses the bytes from 'from' up to, not including, 'to'.
static void reverse(RunState& run, int32_t from, int32_t to)
{
    for (uint16_t a = uint16_t(from), b = uint16_t(to - 1); a < b; ++a, --b) {
        uint8_t byte = run.env_block.get(a);
        run.env_block.put(a, run.env_block.get(b));
        run.env_block.put(b, byte);
    }
}

// Moves the entry from 'entry' up to 'next' behind the entries from 'next'
// up to the terminator at 'end', which move down in their order.  Three
// reversals do it in place, however long the entry.
static void move_entry_last(RunState& run, int32_t entry, int32_t next, int32_t end)
{
    reverse(run, entry, next);
    reverse(run, next, end);
    reverse(run, entry, end);
}

void strip_prompt_entry(RunState& run)
{
    int32_t entry = -1;
    int32_t entry_end = 0;
    int32_t at = run.env_cursor;
    while (at < run.env_size && run.env_block.get(uint16_t(at)) != 0) {
        int32_t end = string_end(run, at);
        if (end == run.env_size)
            break;
        if (entry < 0 && starts_with(run, at, search_text)) {
            entry = at;
            entry_end = end;
        } else {
            run.env_free -= end - at + 1;
        }
        at = end + 1;
    }
    if (at >= run.env_size || run.env_block.get(uint16_t(at)) != 0)
        die("\nThe environment has no end within its %u bytes\n", unsigned(run.env_size));

    char* saved = saved_prompt(run);
    for (int i = 0; i < int(sizeof default_prompt); ++i)
        saved[i] = default_prompt[i];
    if (entry >= 0) {
        save_user_prompt(run, entry + search_length, entry_end);
        move_entry_last(run, entry, entry_end + 1, at);
        at -= entry_end + 1 - entry;
    }
    run.env_free -= 1;
    run.env_cursor = uint16_t(at);
}

// Writes the saying into the bar as the shell is to show it, one cell for
// each character: "$" doubled, since the shell reads "$" and the character
// after it as a code ("$_" a line break, "$e" an escape), and a control
// byte as a blank, since the console would move the cursor for it (TAB,
// BS, CR, LF) or start a sequence (ESC).  Either would take the bar off
// row 1 or paint over the user's text.  Returns the bytes the text takes;
// writes them at env_cursor only when 'write' is set.
static int bar_text(RunState& run, bool write)
{
    int bytes = 0;
    for (const char* c = run.fortune; *c; ++c) {
        uint8_t shown = uint8_t(*c) < 0x20 ? uint8_t(' ') : uint8_t(*c);
        int times = shown == '$' ? 2 : 1;
        bytes += times;
        if (write)
            while (times-- > 0)
                run.env_block.put(run.env_cursor++, shown);
    }
    return bytes;
}

static int32_t new_entry_length(RunState& run)
{
    return search_length + prefix_length + bar_text(run, false) + suffix_length
         + text_length(saved_prompt(run)) + 2;
}

static bool new_entry_fits(RunState& run)
{
    return run.env_cursor + new_entry_length(run) <= run.env_size;
}

// Writes text at env_cursor and moves the cursor past it.
static void put_text(RunState& run, const char* text)
{
    while (*text)
        run.env_block.put(run.env_cursor++, uint8_t(*text++));
}

// Writes the end of the entry and the terminator.  Out of line: its two
// writes through FS, at two places, take fewer bytes in one copy on DOS.
__attribute__((noinline)) static void put_entry_end(RunState& run)
{
    run.env_block.put(run.env_cursor, 0);
    run.env_block.put(uint16_t(run.env_cursor + 1), 0);
}

void append_prompt_entry(RunState& run)
{
    put_text(run, search_text);
    put_text(run, bar_prefix);
    bar_text(run, true);
    put_text(run, bar_suffix);
    put_text(run, saved_prompt(run));
    put_entry_end(run);
}

// Leaves the old entry where the strip moved it, last, prints advice on
// enlarging the environment and ends the run.
[[noreturn]] static void report_no_room(RunState& run)
{
    // The advice names the smallest size at which this run would succeed:
    // the room rule wants one byte more than prompt_reserve free, and the
    // new entry must fit.
    int32_t advised = run.env_size - run.env_free + prompt_reserve + 1;
    int32_t fitting = run.env_cursor + new_entry_length(run);
    if (advised < fitting)
        advised = fitting;

    // With no old entry the block gains an empty one, if "PROMPT=" and the
    // two NULs fit.
    if (run.env_block.get(run.env_cursor) == 0 && run.env_cursor + search_length + 2 <= run.env_size) {
        put_text(run, search_text);
        put_entry_end(run);
    }

    // "at list" is the program's own wording, kept as users have seen it.
    die("\nOut of environment space!\n"
        "\nThe current environment space is %u bytes\n"
        "\nyou should specify in your CONFIG.SYS file a SHELL\n"
        "with at list %u bytes (/E:xxx parameter).\n",
        unsigned(run.env_size), unsigned(advised));
}

void install_prompt_entry(RunState& run)
{
    run.fortune[longest_bar_text] = 0;
    strip_prompt_entry(run);
    if (run.env_free <= prompt_reserve || !new_entry_fits(run))
        report_no_room(run);
    append_prompt_entry(run);
}
