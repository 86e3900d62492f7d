// The environment block editor over any block of up to 32,768 bytes.
// Input: the block size (a 16-bit word, low byte first, modulo 32,769), the
// number of sayings (1 + byte % 4), each saying as its length (1 + byte %
// 80) and its bytes (a NUL byte stands for the bar's end, "$e[K$e[u$e[0m",
// as a saying never holds a NUL; the saying is cut to 80 characters), then
// a pattern repeated to fill the block (all zero when the input ends
// before it).
//
// The editor is driven as the prompt-mode ending drives it, through
// install_prompt_entry: strip, the room rule, then the new entry or the old
// one left last.  What each run must do is worked out here from the block's
// bytes before it:
//  - nothing outside the block is read or written: every byte around it is
//    a guard, poisoned for AddressSanitizer, that must keep its pattern;
//  - a block without a terminator within its size, or a user's prompt (the
//    PROMPT value, or its part after the first bar suffix) over 142
//    characters is left untouched, and the run ends with exactly its
//    message;
//  - otherwise every entry other than the PROMPT entry (the first entry
//    that starts with "PROMPT=") is still there, byte for byte and in
//    order, followed by the new entry, or on the no-room path by the old
//    entry (or "PROMPT=" when there was none and that fits); the bytes
//    behind both the old and the new terminator keep what they held;
//  - the new entry's bar, expanded as a shell expands a prompt, shows the
//    saying's first 79 characters, each control byte as a blank, and ends
//    in the bar suffix;
//  - the free count after strip is the size less the other entries, the
//    terminator, and when an entry was found 8 bytes and the carried tail;
//  - the no-room advice names the larger of the size that leaves 124 free
//    and the size at which the new entry fits, and a run over the same
//    bytes grown to that size with zeros writes the entry.
// Once a run has written its entry, every later run, with any saying, is
// not refused and carries the same user's prompt: the entry never grows
// but by its saying.  The second run finds the same free count as the
// first, less what the first did not charge: 8 bytes when it found no
// entry, and the 4 of the default prompt when that became the tail; this
// holds while no other entry starts with "PROMPT=" (the second run would
// take that one instead), and every later run finds the second's count.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "prompt/editor.h"
#include "tests/fake_platform.h"

constexpr size_t largest_block = 32768;
constexpr size_t guard_before = 64;
// A block is reached by 16-bit offsets, so nothing past 64 KiB from its
// start can be touched.
constexpr size_t reach = 65536;
constexpr uint8_t guard_byte = 0xA5;

static const std::string search_text = "PROMPT=";
static const std::string bar_prefix = "$e[s$e[H$e[0;1;37;44m";
static const std::string bar_suffix = "$e[K$e[u$e[0m";
static const std::string default_prompt = "$p$g";
constexpr size_t bar_text_limit = 79;        // one short of a screen row
// The user's prompt carried after the bar: 255 - (21 + 79 + 13).
constexpr size_t longest_tail = 142;

static std::vector<uint8_t> buffer(guard_before + reach);
static uint8_t* const block = buffer.data() + guard_before;

static void place_block(const std::vector<uint8_t>& bytes)
{
    ASAN_UNPOISON_MEMORY_REGION(buffer.data(), buffer.size());
    std::memset(buffer.data(), guard_byte, buffer.size());
    std::copy(bytes.begin(), bytes.end(), block);
    ASAN_POISON_MEMORY_REGION(buffer.data(), guard_before);
    ASAN_POISON_MEMORY_REGION(block + bytes.size(), reach - bytes.size());
}

static bool guards_intact(size_t size)
{
    static const std::vector<uint8_t> guards(reach, guard_byte);
    ASAN_UNPOISON_MEMORY_REGION(buffer.data(), buffer.size());
    bool intact = std::memcmp(buffer.data(), guards.data(), guard_before) == 0
               && std::memcmp(block + size, guards.data(), reach - size) == 0;
    ASAN_POISON_MEMORY_REGION(buffer.data(), guard_before);
    ASAN_POISON_MEMORY_REGION(block + size, reach - size);
    return intact;
}

// The entries of a block and the end of its terminator; false when no
// terminator lies within the block.
struct Entries {
    std::vector<std::string> list;
    size_t used = 0;
};

static bool parse(const std::vector<uint8_t>& bytes, Entries& entries)
{
    size_t at = 0;
    while (at < bytes.size() && bytes[at] != 0) {
        size_t end = at;
        while (end < bytes.size() && bytes[end] != 0)
            ++end;
        if (end == bytes.size())
            return false;
        entries.list.emplace_back(bytes.begin() + long(at), bytes.begin() + long(end));
        at = end + 1;
    }
    if (at == bytes.size())
        return false;
    entries.used = at + 1;
    return true;
}

// The bar's text as the entry holds it: "$" doubled, a control byte a
// blank, at most 79 characters.
static std::string bar_text(const std::string& saying)
{
    std::string text;
    for (char c : saying.substr(0, bar_text_limit)) {
        char shown = uint8_t(c) < 0x20 ? ' ' : c;
        text += shown;
        if (shown == '$')
            text += '$';
    }
    return text;
}

// What a shell shows of a value that starts with the bar: "$$" is one "$",
// any other "$" begins a code, and the first of those must begin the bar
// suffix.  Returns false when the value does not have that shape.
static bool shown_in_bar(const std::string& value, std::string& shown)
{
    if (value.compare(0, bar_prefix.size(), bar_prefix) != 0)
        return false;
    for (size_t at = bar_prefix.size(); at < value.size(); ++at) {
        if (value[at] != '$') {
            shown += value[at];
        } else if (at + 1 < value.size() && value[at + 1] == '$') {
            shown += '$';
            ++at;
        } else {
            return value.compare(at, bar_suffix.size(), bar_suffix) == 0;
        }
    }
    return false;
}

struct Expected {
    std::string refusal;        // the message when the block is left unchanged
    bool writes = false;        // the new entry is written
    bool found = false;         // an entry is named PROMPT
    bool default_tail = false;  // the new entry ends with the default prompt
    bool another_named_prompt = false;
    int32_t free_count = 0;
    int32_t advised = 0;        // the size the no-room advice names
    std::string tail;           // the user's prompt the new entry carries
    std::vector<std::string> after;
};

static Expected expected_run(const std::vector<uint8_t>& bytes, const std::string& fortune)
{
    Expected e;
    Entries before;
    if (!parse(bytes, before)) {
        e.refusal = "\nThe environment has no end within its " + std::to_string(bytes.size())
                  + " bytes\n";
        return e;
    }
    std::string saved;
    std::string old_entry;
    size_t others_length = 0;
    for (const std::string& entry : before.list) {
        bool named_prompt = entry.compare(0, search_text.size(), search_text) == 0;
        if (named_prompt && !e.found) {
            e.found = true;
            old_entry = entry;
            saved = entry.substr(search_text.size());
            continue;
        }
        e.another_named_prompt |= named_prompt;
        e.after.push_back(entry);
        others_length += entry.size() + 1;
    }
    // Only the part carried after the bar is kept, however long the value.
    size_t marker = saved.find(bar_suffix);
    std::string carried = marker == std::string::npos ? saved : saved.substr(marker + bar_suffix.size());
    if (carried.size() > longest_tail) {
        e.refusal = "\nPROMPT is too long to carry over: " + std::to_string(carried.size())
                  + " characters\n";
        return e;
    }

    e.tail = marker != std::string::npos || !saved.empty() ? carried : default_prompt;
    e.default_tail = marker == std::string::npos && saved.empty();
    e.free_count = int32_t(bytes.size() - others_length - 1);
    if (e.found)
        e.free_count -= int32_t(search_text.size() + 1 + carried.size());

    std::string entry = search_text + bar_prefix + bar_text(fortune) + bar_suffix + e.tail;
    bool fits = others_length + entry.size() + 2 <= bytes.size();
    e.writes = e.free_count > prompt_reserve && fits;
    // The smallest size at which the same entries take the new entry: more
    // than prompt_reserve free, and room for the entry and the terminator.
    e.advised = std::max(int32_t(bytes.size()) - e.free_count + prompt_reserve + 1,
                         int32_t(others_length + entry.size() + 2));
    if (e.writes)
        e.after.push_back(entry);
    else if (e.found)
        e.after.push_back(old_entry);
    else if (others_length + search_text.size() + 2 <= bytes.size())
        e.after.push_back(search_text);
    return e;
}

struct Outcome {
    Expected expected;
    int32_t free_count;
};

// One run of the editor over the block in 'bytes', which it leaves as the
// run left the block.
static Outcome run_editor(std::vector<uint8_t>& bytes, const std::string& fortune)
{
    place_block(bytes);
    RunState run{};
    run.env_block = EnvBlock{block};
    run.env_size = int32_t(bytes.size());
    run.env_free = run.env_size;
    std::memcpy(run.fortune, fortune.c_str(), fortune.size() + 1);
    world().out.clear();
    bool ended = run_to_end([&] { install_prompt_entry(run); });
    // The edit leaves env_free as the strip counted it.
    int32_t free_count = run.env_free;

    FUZZ_CHECK(guards_intact(bytes.size()));
    Expected e = expected_run(bytes, fortune);
    std::vector<uint8_t> after(block, block + bytes.size());
    const std::string& out = world().out;
    if (!e.refusal.empty()) {
        FUZZ_CHECK(ended && after == bytes);
        FUZZ_CHECK(out == e.refusal);
        return {e, free_count};
    }

    FUZZ_CHECK(free_count == e.free_count);
    FUZZ_CHECK(ended == !e.writes);
    if (!e.writes)
        FUZZ_CHECK(out == "\nOut of environment space!\n\nThe current environment space is "
                              + std::to_string(bytes.size())
                              + " bytes\n\nyou should specify in your CONFIG.SYS file a SHELL\n"
                                "with at list " + std::to_string(e.advised)
                              + " bytes (/E:xxx parameter).\n");
    else
        FUZZ_CHECK(out.empty());

    Entries before_entries, after_entries;
    parse(bytes, before_entries);
    FUZZ_CHECK(parse(after, after_entries));
    FUZZ_CHECK(after_entries.list == e.after);
    size_t untouched_from = std::max(before_entries.used, after_entries.used);
    FUZZ_CHECK(std::equal(after.begin() + long(untouched_from), after.end(),
                          bytes.begin() + long(untouched_from)));
    if (e.writes) {
        // The bar shows the saying and nothing else, on row 1.
        std::string shown;
        FUZZ_CHECK(shown_in_bar(after_entries.list.back().substr(search_text.size()), shown));
        std::string expected_shown = fortune.substr(0, bar_text_limit);
        for (char& c : expected_shown)
            c = uint8_t(c) < 0x20 ? ' ' : c;
        FUZZ_CHECK(shown == expected_shown);
    }
    bytes = after;
    return {e, free_count};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    size_t block_size = input.word() % (largest_block + 1);
    std::vector<std::string> sayings(1 + input.byte() % 4);
    for (std::string& saying : sayings) {
        size_t length = 1 + input.byte() % 80;
        for (size_t i = 0; i < length; ++i) {
            char c = char(input.byte());
            saying += c ? std::string(1, c) : bar_suffix;
        }
        saying.resize(std::min<size_t>(saying.size(), 80));
    }
    std::string pattern = input.rest();
    std::vector<uint8_t> bytes(block_size);
    for (size_t i = 0; i < block_size && !pattern.empty(); ++i)
        bytes[i] = uint8_t(pattern[i % pattern.size()]);

    const std::vector<uint8_t> original = bytes;
    Outcome first = run_editor(bytes, sayings[0]);
    const Expected& e = first.expected;
    if (!e.refusal.empty())
        return 0;
    if (!e.writes) {
        // The same block grown to the advised size takes the entry.
        FUZZ_CHECK(e.advised > int32_t(original.size()));
        std::vector<uint8_t> advised = original;
        advised.resize(size_t(e.advised), 0);
        FUZZ_CHECK(run_editor(advised, sayings[0]).expected.writes);
        return 0;
    }

    // No run writes a value that a later run refuses, and the user's prompt
    // it carries stays the same, whatever the sayings hold.
    Outcome second = run_editor(bytes, sayings[sayings.size() > 1 ? 1 : 0]);
    if (e.another_named_prompt)
        return 0;
    FUZZ_CHECK(second.expected.refusal.empty());
    FUZZ_CHECK(second.expected.tail == e.tail);
    int32_t uncharged = (e.found ? 0 : 8) + (e.default_tail ? 4 : 0);
    FUZZ_CHECK(second.free_count == first.free_count - uncharged);
    for (size_t i = 2; i < sayings.size(); ++i) {
        Outcome later = run_editor(bytes, sayings[i]);
        FUZZ_CHECK(later.expected.refusal.empty());
        FUZZ_CHECK(later.expected.tail == e.tail);
        FUZZ_CHECK(later.free_count == second.free_count);
    }
    return 0;
}
