// The fortune reader over any file and any offset.  Input: a 32-bit offset,
// low byte first, a 16-bit place and a count, then the file's bytes, with
// that many carriage returns put in before the byte at the place.  Each pick is checked against the
// reading rules worked out here on the raw bytes; for small files the
// reader's own "can any pick end the pick loop" is checked against every
// offset of the file.
#include <algorithm>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "picker/picker.h"
#include "tests/fake_platform.h"

constexpr size_t window_size = 162;
constexpr size_t window_bytes = 256;
constexpr size_t largest_file_to_sweep = 512;
static const char long_line_message[] = "\nFile contains a string longer than 80 characters/n";

struct Pick {
    bool too_long;       // the run ends with the long-line message
    std::string line;    // otherwise the fortune, possibly empty
};

// The window at offset: the 256 bytes from offset on, carriage returns
// dropped, cut before a Ctrl-Z, up to 162 characters; searched up to its
// first NUL for two line feeds.
static Pick expected_pick(const std::string& file, uint64_t offset)
{
    std::string window;
    uint64_t end = std::min<uint64_t>(file.size(), uint64_t(offset) + window_bytes);
    for (uint64_t i = offset; i < end && window.size() < window_size; ++i) {
        char c = file[i];
        if (c == '\x1A')
            break;
        if (c != '\r')
            window += c;
    }
    window = window.substr(0, window.find('\0'));
    size_t first = window.find('\n');
    if (first == std::string::npos)
        return {false, ""};
    size_t second = window.find('\n', first + 1);
    if (second == std::string::npos)
        return {false, ""};
    std::string line = window.substr(first + 1, second - first - 1);
    if (line.size() > size_t(longest_fortune))
        return {true, ""};
    return {false, line};
}

// Whether some offset of the file yields a line or the long-line message:
// either ends the pick loop.
static bool some_pick_ends_loop(const std::string& file)
{
    for (size_t offset = 0; offset < file.size(); ++offset) {
        Pick pick = expected_pick(file, offset);
        if (pick.too_long || !pick.line.empty())
            return true;
    }
    return false;
}

static void check_fortune_characters(const RunState& run)
{
    size_t length = strnlen(run.fortune, sizeof run.fortune);
    FUZZ_CHECK(length <= size_t(longest_fortune));
    for (size_t i = 0; i < length; ++i)
        FUZZ_CHECK(run.fortune[i] != '\n' && run.fortune[i] != '\r' && run.fortune[i] != '\x1A');
}

static void open_file(RunState& run, const std::string& file)
{
    FakeWorld& w = world();
    w.files.clear();
    w.files["FORTUNES"] = file;
    w.open_file = nullptr;
    w.out.clear();
    std::strcpy(run.file_spec, "FORTUNES");
    FUZZ_CHECK(!run_to_end([&] { open_fortune_file(run); }));
    FUZZ_CHECK(run.data_length == uint32_t(file.size() - 2));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    uint32_t raw_offset = input.dword();
    uint16_t place = input.word();
    uint8_t carriage_returns = input.byte();
    std::string file = input.rest();
    insert_carriage_returns(file, place, carriage_returns);
    // Half of the offsets fold onto the file and the two positions after
    // it, so that most picks read text; the other half stand as they are.
    uint32_t offset = raw_offset & 0x80000000u ? raw_offset : uint32_t(raw_offset % (file.size() + 2));

    RunState run{};
    open_file(run, file);
    run.pick_offset = offset;
    bool ended = run_to_end([&] { read_fortune(run); });

    Pick want = expected_pick(file, offset);
    FUZZ_CHECK(ended == want.too_long);
    if (ended) {
        FUZZ_CHECK(world().out == long_line_message);
    } else {
        FUZZ_CHECK(world().out.empty());
        check_fortune_characters(run);
        FUZZ_CHECK(want.line == run.fortune);
    }

    if (file.size() <= largest_file_to_sweep) {
        bool found = find_reachable_pick(run);
        FUZZ_CHECK(found == some_pick_ends_loop(file));
        if (found) {
            Pick pick = expected_pick(file, run.pick_offset);
            FUZZ_CHECK(pick.too_long || !pick.line.empty());
            FUZZ_CHECK(scale_offset(run.found_millionths, run.data_length) == run.pick_offset);
        }
    }
    return 0;
}
