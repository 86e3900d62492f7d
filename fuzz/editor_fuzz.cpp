// The environment block editor over any block of up to 32,768 bytes.
// Input: the block size (a 16-bit word, low byte first, modulo 32,769), the
// fortune's length (1 + byte % 80), the fortune (a NUL byte stands for a
// blank, as a fortune never holds one), then a pattern repeated to fill the
// block (all zero when the input ends before it).
//
// The editor is driven as the prompt-mode ending drives it, through
// install_prompt_entry: strip, the room rule, then the new entry or the old
// one put back.  What each run must do is worked out here from the block's
// bytes before it:
//  - nothing outside the block is read or written: every byte around it is
//    a guard, poisoned for AddressSanitizer, that must keep its pattern;
//  - a block without a terminator within its size, a PROMPT value of 256
//    characters or more, or a user's prompt (the value, or its part after
//    the first bar suffix) over 142 characters is left untouched, and the
//    run ends with exactly its message;
//  - otherwise every entry other than the PROMPT entry (the first entry
//    that starts with "PROMPT=") is still there, byte for byte and in
//    order, followed by the new entry (the bar carries the fortune's first
//    79 characters at most), or on the no-room path by "PROMPT=" and the
//    old value when that fits; the bytes behind both the old and the new
//    terminator keep what they held;
//  - the free count after strip is the size less the other entries, the
//    terminator, and when an entry was found 8 bytes and the carried tail;
//  - the no-room advice names the larger of the size that leaves 124 free
//    and the size at which the new entry fits, and a third run, over the
//    same bytes grown to that size with zeros, writes the entry.
// Every value written is at most 255 characters, and when the first run
// wrote its entry and the text in its bar does not hold the bar suffix, a
// second run on the block it left is not refused.  That second run finds
// the same free count as the first, less what the first did not charge: 8
// bytes when it found no entry, and the 4 of the default prompt when that
// became the tail; this holds while no other entry starts with "PROMPT="
// (the second run would take that one instead).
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
constexpr size_t longest_kept_value = 255;   // saved_prompt in work_buffer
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

struct Expected {
    std::string refusal;        // the message when the block is left unchanged
    bool writes = false;        // the new entry is written
    bool found = false;         // an entry is named PROMPT
    bool default_tail = false;  // the new entry ends with the default prompt
    bool another_named_prompt = false;
    int32_t free_count = 0;
    int32_t advised = 0;        // the size the no-room advice names
    size_t value_written = 0;   // length of the new PROMPT value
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
    size_t others_length = 0;
    for (const std::string& entry : before.list) {
        bool named_prompt = entry.compare(0, search_text.size(), search_text) == 0;
        if (named_prompt && !e.found) {
            e.found = true;
            saved = entry.substr(search_text.size());
            continue;
        }
        e.another_named_prompt |= named_prompt;
        e.after.push_back(entry);
        others_length += entry.size() + 1;
    }
    // A value saved_prompt cannot keep is refused whole; one it keeps, when
    // the part carried after the bar is too long.
    size_t marker = saved.find(bar_suffix);
    std::string carried = marker == std::string::npos || saved.size() > longest_kept_value
                            ? saved : saved.substr(marker + bar_suffix.size());
    if (carried.size() > longest_tail) {
        e.refusal = "\nPROMPT is too long to carry over: " + std::to_string(carried.size())
                  + " characters\n";
        return e;
    }

    std::string tail = marker != std::string::npos || !saved.empty() ? carried : default_prompt;
    e.default_tail = marker == std::string::npos && saved.empty();
    e.free_count = int32_t(bytes.size() - others_length - 1);
    if (e.found)
        e.free_count -= int32_t(search_text.size() + 1 + carried.size());

    std::string value = bar_prefix + fortune.substr(0, bar_text_limit) + bar_suffix + tail;
    std::string entry = search_text + value;
    bool fits = others_length + entry.size() + 2 <= bytes.size();
    e.writes = e.free_count > prompt_reserve && fits;
    // The smallest size at which the same entries take the new entry: more
    // than prompt_reserve free, and room for the entry and the terminator.
    e.advised = std::max(int32_t(bytes.size()) - e.free_count + prompt_reserve + 1,
                         int32_t(others_length + entry.size() + 2));
    e.value_written = value.size();
    if (e.writes)
        e.after.push_back(entry);
    else if (others_length + search_text.size() + saved.size() + 2 <= bytes.size())
        e.after.push_back(search_text + saved);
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
    bytes = after;
    return {e, free_count};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    size_t block_size = input.word() % (largest_block + 1);
    size_t fortune_length = 1 + input.byte() % 80;
    std::string fortune;
    for (size_t i = 0; i < fortune_length; ++i) {
        char c = char(input.byte());
        fortune += c ? c : ' ';
    }
    std::string pattern = input.rest();
    std::vector<uint8_t> bytes(block_size);
    for (size_t i = 0; i < block_size && !pattern.empty(); ++i)
        bytes[i] = uint8_t(pattern[i % pattern.size()]);

    const std::vector<uint8_t> original = bytes;
    Outcome first = run_editor(bytes, fortune);
    const Expected& e = first.expected;
    if (!e.refusal.empty())
        return 0;
    if (!e.writes) {
        // The same block grown to the advised size takes the entry.
        FUZZ_CHECK(e.advised > int32_t(original.size()));
        std::vector<uint8_t> advised = original;
        advised.resize(size_t(e.advised), 0);
        FUZZ_CHECK(run_editor(advised, fortune).expected.writes);
        return 0;
    }
    if (fortune.substr(0, bar_text_limit).find(bar_suffix) != std::string::npos)
        return 0;

    // No run writes a value that a later run refuses.
    FUZZ_CHECK(e.value_written <= longest_kept_value);
    Outcome second = run_editor(bytes, fortune);
    if (e.another_named_prompt)
        return 0;
    FUZZ_CHECK(second.expected.refusal.empty());
    int32_t uncharged = (e.found ? 0 : 8) + (e.default_tail ? 4 : 0);
    FUZZ_CHECK(second.free_count == first.free_count - uncharged);
    return 0;
}
