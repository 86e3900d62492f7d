// The search for a drawable pick, against brute force over every value the
// draw can scale.  Input: the file's size (a byte choosing one of the sizes
// below, whose drawable offsets are worked out once: up to 4 MiB, in which
// drawable offsets lie up to 4 bytes apart, and two of over a hundred
// million bytes, in which they lie about a long line apart, so that the
// search passes lines that the last offset before them lies too far
// from; the search reads larger files the same way, and the reader tests
// take some), where the search starts (a
// 32-bit word, folded onto the file),
// then islands of text in a file of NUL bytes: each a millionths value (a
// 32-bit word, modulo 1,000,101), a signed byte, a length byte and that many
// bytes, then a count and a place: that many carriage returns go in before
// the island's byte at the place.  An island starts at the offset that value
// scales to, moved by the signed byte, so islands sit on and beside
// drawable offsets.
//
// The brute force scales every value 0 to 1,000,100 in x87 extended
// precision, which the program's integer scaling must equal, and tries the
// pick at each offset that falls on an island: a pick on a NUL byte sees an
// empty window.  The search must find a pick exactly when the brute force
// does, and the pick it finds must end the loop and be where the draw value
// it names lands.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "picker/picker.h"
#include "tests/fake_platform.h"
#include "tests/window_model.h"

constexpr uint32_t values = largest_millionths + 1;
constexpr uint32_t sizes[] = {
    0, 1, 2, 9, 162, 4096, 65537, 999999, 1000002, 1048576, 3000000, 4194304, 100500002, 161000005,
};

// The offset of every millionths value for one length, worked out once.
static const std::vector<uint32_t>& drawable_offsets(uint32_t length)
{
    static std::map<uint32_t, std::vector<uint32_t>> known;
    std::vector<uint32_t>& offsets = known[length];
    if (offsets.empty()) {
        offsets.resize(values);
        for (uint32_t m = 0; m < values; ++m) {
            long double quotient = (long double)m / 1000000.0L;
            long double product = quotient * (long double)length;
            offsets[m] = uint32_t(uint64_t(product));
        }
    }
    return offsets;
}

// Every value whose offset falls on an island; the offsets of the values up
// to a million rise with the value, those above it are few.  In a small file
// thousands of values land on each offset: each offset is tried once.
static bool brute_force(const FakeFile& file, const std::vector<uint32_t>& offsets)
{
    auto rising_end = offsets.begin() + one_million + 1;
    for (const auto& [start, text] : file.text) {
        uint64_t end = std::min<uint64_t>(start + text.size(), file.size);
        for (auto it = std::lower_bound(offsets.begin(), rising_end, start); it != rising_end && *it < end;
             it = std::upper_bound(it, rising_end, *it))
            if (pick_ends_loop(file, *it))
                return true;
        for (auto it = rising_end; it != offsets.end(); ++it)
            if (*it >= start && *it < end && pick_ends_loop(file, *it))
                return true;
    }
    return false;
}

// Puts text into the file at start, over what was there; islands that it
// meets or touches become one.
static void add_island(FakeFile& file, uint64_t start, const std::string& text)
{
    uint64_t low = start;
    uint64_t high = std::min<uint64_t>(start + text.size(), file.size);
    for (const auto& [at, island] : file.text) {
        if (at <= high && at + island.size() >= low) {
            low = std::min(low, at);
            high = std::max<uint64_t>(high, at + island.size());
        }
    }
    std::string merged(size_t(high - low), '\0');
    file.read(low, reinterpret_cast<uint8_t*>(merged.data()), merged.size());
    merged.replace(size_t(start - low), size_t(std::min<uint64_t>(text.size(), high - start)), text, 0,
                   size_t(std::min<uint64_t>(text.size(), high - start)));
    file.text.erase(file.text.lower_bound(low), file.text.upper_bound(high));
    file.text[low] = merged;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    uint64_t file_size = sizes[input.byte() % std::size(sizes)];
    // Where the search starts: folded onto the file and the two positions
    // after it, so that both its passes run.
    uint32_t from = uint32_t(input.dword() % (file_size + 2));
    uint32_t length = uint32_t(file_size - 2);
    const std::vector<uint32_t>& offsets = drawable_offsets(length);

    FakeFile file(file_size, {});
    while (!input.empty()) {
        uint32_t m = input.dword() % values;
        int64_t start = int64_t(offsets[m]) + int8_t(input.byte());
        std::string text(input.byte(), '\0');
        for (char& c : text)
            c = char(input.byte());
        uint8_t carriage_returns = input.byte();
        insert_carriage_returns(text, input.byte(), carriage_returns);
        if (start >= 0 && uint64_t(start) < file_size)
            add_island(file, uint64_t(start), text);
    }
    bool want = brute_force(file, offsets);

    world().files.clear();
    world().files["F"] = file;
    world().out.clear();
    static RunState run;
    run = RunState{};
    std::strcpy(run.file_spec, "F");
    open_fortune_file(run);
    run.pick_offset = from;
    bool found = find_reachable_pick(run);
    FUZZ_CHECK(found == want);
    if (found) {
        FUZZ_CHECK(run.found_millionths < values && offsets[run.found_millionths] == run.pick_offset);
        FUZZ_CHECK(pick_ends_loop(file, run.pick_offset));
    }
    return 0;
}
