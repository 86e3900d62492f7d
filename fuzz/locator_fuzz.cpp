// The shell environment locator over any simulated memory image, followed
// by the rest of the prompt-mode ending on the block it finds.
// Input: the program's own PSP segment and the first memory control block's
// segment (words, low byte first), then patches to conventional memory,
// which is otherwise all zero: each a segment word, an offset byte, a count
// byte and that many bytes.  Parent chains can thus hold cycles, zero
// segments and any MCB size, and block chains any signature, owner and
// size.
//
// The locator is checked against the rule worked out here.  The walk climbs
// parent fields until a PSP names itself, and gives up on a parent of 0 and
// on a chain of more than longest_walk steps (a cycle is one).  The chain
// goes from the first block to the next (its segment plus its size plus 1)
// while the blocks lie below the walk's shell, and stops at a signature
// other than M and Z, after Z, and where the next block would lie past
// FFFFh; its shell is the first block owned by the PSP in it that names
// itself, whose terminate address segment lies in the block (counting
// segments round FFFFh) and whose
// environment is its own.  An environment is a PSP's own when its segment
// is not 0 and the block before it is owned by the PSP.  The chain's shell,
// else the walk's, must have its own environment, or the run ends with the
// message.  Once found, the block is the environment segment's, its size
// the MCB's paragraph count times 16 in 16 bits, and editing it changes no
// byte of memory outside it.
#include <cstring>
#include <set>
#include <vector>

#include "driver/driver.h"
#include "fuzz/fuzz_support.h"
#include "tests/fake_platform.h"

constexpr int longest_walk = 32;   // prompt/locator.cpp
constexpr uint32_t reach = 65536;   // a block is reached by 16-bit offsets

static uint16_t own_environment(uint32_t psp)
{
    uint16_t environment = memory_word(uint16_t(psp), psp_environment);
    if (environment == 0 || memory_word(uint16_t(environment - 1), mcb_owner) != psp)
        return 0;
    return environment;
}

static uint32_t walked_shell(uint16_t psp)
{
    std::set<uint16_t> seen;
    uint16_t walker = psp;
    for (int steps = 0; steps <= longest_walk; ++steps) {
        uint16_t parent = memory_word(walker, psp_parent);
        if (parent == walker)
            return walker;
        if (parent == 0 || !seen.insert(walker).second)
            return 0;
        walker = parent;
    }
    return 0;
}

static uint32_t chained_shell(uint32_t mcb, uint32_t below)
{
    const std::vector<uint8_t>& memory = world().memory;
    for (; mcb + 1 < below; ) {
        uint8_t signature = memory[mcb * 16];
        if (signature != 'M' && signature != 'Z')
            return 0;
        uint32_t block = mcb + 1;
        uint32_t paragraphs = memory_word(uint16_t(mcb), mcb_paragraphs);
        uint32_t returns_to = memory_word(uint16_t(block), psp_terminate_segment);
        if (memory_word(uint16_t(mcb), mcb_owner) == block && memory_word(uint16_t(block), psp_parent) == block &&
            (returns_to - block) % 0x10000 < paragraphs && own_environment(block) != 0)
            return block;
        if (signature == 'Z' || block + paragraphs > 0xFFFF)
            return 0;
        mcb = block + paragraphs;
    }
    return 0;
}

// The root shell's environment segment, or 0 when there is none.
static uint16_t expected_environment(uint16_t psp, uint16_t first_mcb)
{
    uint32_t walked = walked_shell(psp);
    uint32_t chained = chained_shell(first_mcb, walked == 0 ? 0x10000 : walked);
    uint32_t shell = chained != 0 ? chained : walked;
    return shell == 0 ? 0 : own_environment(shell);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    std::vector<uint8_t>& memory = world().memory;
    world().psp = input.word();
    world().first_mcb = input.word();
    std::vector<uint32_t> patched;
    while (!input.empty()) {
        uint32_t at = uint32_t(input.word()) * 16 + input.byte();
        for (int count = input.byte(); count > 0; --count, ++at) {
            memory[at] = input.byte();
            patched.push_back(at);
        }
    }

    uint16_t environment = expected_environment(world().psp, world().first_mcb);
    uint32_t start = uint32_t(environment) * 16;
    std::vector<uint8_t> reachable(memory.begin() + start, memory.begin() + start + reach);

    world().out.clear();
    RunState run{};
    std::strcpy(run.fortune, "A saying of our own");
    bool ended = run_to_end([&] { prompt_mode_ending(run); });

    const std::string banner = std::string("\n") + version_banner;
    const std::string& out = world().out;
    FUZZ_CHECK(out.rfind(banner, 0) == 0);
    if (environment == 0) {
        FUZZ_CHECK(ended && out == banner + "\nNo command shell environment found\n");
    } else {
        uint16_t paragraphs = memory_word(uint16_t(environment - 1), mcb_paragraphs);
        FUZZ_CHECK(run.env_block.bytes == memory.data() + start);
        FUZZ_CHECK(run.env_size == uint16_t(paragraphs << 4));
        // Nothing else the editor reaches has changed.
        for (uint32_t i = uint32_t(run.env_size); i < reach; ++i)
            FUZZ_CHECK(memory[start + i] == reachable[i]);
        FUZZ_CHECK(out.find("No command shell") == std::string::npos);
        std::fill(memory.begin() + start, memory.begin() + start + reach, 0);
    }
    for (uint32_t at : patched)
        memory[at] = 0;
    return 0;
}
