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

// The most the user's own prompt, carried after the bar, may hold: with the
// bar around its longest text the value written is then at most the 255
// characters saved_prompt keeps, so no run writes a value a later run
// refuses.
constexpr int longest_tail = work_buffer_size - 1 - (prefix_length + longest_bar_text + suffix_length);
static_assert(longest_tail == 142, "255 - (21 + 79 + 13), as the manual says");
static_assert(longest_tail >= int(sizeof default_prompt) - 1,
              "the default prompt is never too long to carry");

static char* saved_prompt(RunState& run)
{
    return reinterpret_cast<char*>(run.work_buffer);
}

static const char* saved_prompt(const RunState& run)
{
    return reinterpret_cast<const char*>(run.work_buffer);
}

// Offset of the NUL that ends the string at 'at', or env_size if the block
// ends first.
static int32_t string_end(const RunState& run, int32_t at)
{
    while (at < run.env_size && run.env_block.get(uint16_t(at)) != 0)
        ++at;
    return at;
}

static bool has_terminator(const RunState& run)
{
    int32_t at = 0;
    while (at < run.env_size && run.env_block.get(uint16_t(at)) != 0)
        at = string_end(run, at) + 1;
    return at < run.env_size;
}

// Whether the entry at 'entry' is named PROMPT: it starts with "PROMPT=",
// in capitals as the shell writes the name.  XPROMPT=, PROMPTX= or a value
// holding "PROMPT=" belong to other variables.  The comparison stops at the
// entry's NUL at the latest, as search_text holds none.
static bool names_prompt(const RunState& run, int32_t entry)
{
    for (int i = 0; i < search_length; ++i)
        if (run.env_block.get(uint16_t(entry + i)) != uint8_t(search_text[i]))
            return false;
    return true;
}

// Where bar_suffix starts in text, or -1.
static int find_bar_suffix(const char* text)
{
    for (int at = 0; text[at]; ++at) {
        int i = 0;
        while (i < suffix_length && text[at + i] == bar_suffix[i])
            ++i;
        if (i == suffix_length)
            return at;
    }
    return -1;
}

// The user's own prompt, carried after the bar.
static const char* prompt_tail(const RunState& run)
{
    const char* saved = saved_prompt(run);
    int marker = find_bar_suffix(saved);
    if (marker >= 0)
        return saved + marker + suffix_length;
    return saved[0] ? saved : default_prompt;
}

// Copies the value of the found entry into saved_prompt and charges the
// part that is carried.  A value that saved_prompt cannot hold, or whose
// carried part is over longest_tail, ends the run before the block changes.
static void save_old_value(RunState& run, int32_t value, int32_t value_end)
{
    int32_t length = value_end - value;
    int32_t carried = length;
    if (length < work_buffer_size) {
        char* saved = saved_prompt(run);
        for (int32_t i = 0; i < length; ++i)
            saved[i] = char(run.env_block.get(uint16_t(value + i)));
        saved[length] = 0;
        int marker = find_bar_suffix(saved);
        if (marker >= 0)
            carried -= marker + suffix_length;
    }
    if (carried > longest_tail)
        die("\nPROMPT is too long to carry over: %d characters\n", int(carried));
    run.env_free -= carried + search_length + 1;
}

// Moves the entries from 'from' on down to 'to', up to the terminator, and
// returns where the new terminator goes.
static int32_t move_entries_down(RunState& run, int32_t to, int32_t from)
{
    while (!(run.env_block.get(uint16_t(from)) == 0 && run.env_block.get(uint16_t(from - 1)) == 0)) {
        run.env_block.put(uint16_t(to++), run.env_block.get(uint16_t(from++)));
        run.env_free -= 1;
    }
    return to;
}

void strip_prompt_entry(RunState& run)
{
    if (!has_terminator(run))
        die("\nThe environment has no end within its %d bytes\n", int(run.env_size));

    int32_t entry = run.env_cursor;
    bool found = false;
    int32_t entry_end = entry;
    while (run.env_block.get(uint16_t(entry)) != 0) {
        entry_end = string_end(run, entry);
        found = names_prompt(run, entry);
        if (found)
            break;
        run.env_free -= entry_end - entry + 1;
        entry = entry_end + 1;
    }

    saved_prompt(run)[0] = 0;
    if (found) {
        save_old_value(run, entry + search_length, entry_end);
        entry = move_entries_down(run, entry, entry_end + 1);
        run.env_block.put(uint16_t(entry), 0);
    }
    run.env_free -= 1;
    run.env_cursor = uint16_t(entry);
}

static int32_t new_entry_length(const RunState& run)
{
    return search_length + prefix_length + text_length(run.fortune) + suffix_length
         + text_length(prompt_tail(run)) + 2;
}

static bool new_entry_fits(const RunState& run)
{
    return run.env_cursor + new_entry_length(run) <= run.env_size;
}

// Writes text at env_cursor and moves the cursor past it.
static void put_text(RunState& run, const char* text)
{
    while (*text)
        run.env_block.put(run.env_cursor++, uint8_t(*text++));
}

static void put_terminated_entry(RunState& run, const char* value)
{
    put_text(run, value);
    run.env_block.put(run.env_cursor, 0);
    run.env_block.put(uint16_t(run.env_cursor + 1), 0);
}

void append_prompt_entry(RunState& run)
{
    put_text(run, search_text);
    put_text(run, bar_prefix);
    put_text(run, run.fortune);
    put_text(run, bar_suffix);
    put_terminated_entry(run, prompt_tail(run));
}

// Puts the old entry back at env_cursor, prints advice on enlarging the
// environment and ends the run.
[[noreturn]] static void report_no_room(RunState& run)
{
    // The advice names the smallest size at which this run would succeed:
    // the room rule wants one byte more than prompt_reserve free, and the
    // new entry must fit.
    int32_t advised = run.env_size - run.env_free + prompt_reserve + 1;
    int32_t fitting = run.env_cursor + new_entry_length(run);
    if (advised < fitting)
        advised = fitting;

    // The entry goes back only if it fits: with no old entry and almost no
    // room, even "PROMPT=" would run past the block.
    const char* saved = saved_prompt(run);
    if (run.env_cursor + search_length + text_length(saved) + 2 <= run.env_size) {
        put_text(run, search_text);
        put_terminated_entry(run, saved);
    }

    // "at list" is the program's own wording, kept as users have seen it.
    die("\nOut of environment space!\n"
        "\nThe current environment space is %d bytes\n"
        "\nyou should specify in your CONFIG.SYS file a SHELL\n"
        "with at list %d bytes (/E:xxx parameter).\n",
        int(run.env_size), int(advised));
}

void install_prompt_entry(RunState& run)
{
    run.fortune[longest_bar_text] = 0;
    strip_prompt_entry(run);
    if (run.env_free <= prompt_reserve || !new_entry_fits(run))
        report_no_room(run);
    append_prompt_entry(run);
}
