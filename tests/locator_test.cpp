// Finding the root shell's environment through a simulated DOS memory.
#include <gtest/gtest.h>

#include <vector>

#include "prompt/locator.h"
#include "tests/fake_platform.h"

namespace {

// A fresh memory with the root shell at 0800h, its block at 0900h.
void put_root_shell(uint16_t paragraphs)
{
    reset_world();
    put_psp(0x0800, 0x0800, 0x0900);
    put_environment_size(0x0900, paragraphs);
}

struct Located {
    bool ended;
    RunState run;
};

Located locate()
{
    Located result{false, RunState{}};
    result.ended = run_to_end([&] { locate_shell_environment(result.run); });
    return result;
}

const char no_environment[] = "\nNo command shell environment found\n";

TEST(Locator, one_step_from_a_program_started_by_the_root_shell)
{
    put_root_shell(10);
    put_psp(0x1000, 0x0800, 0x1100);
    world().psp = 0x1000;
    Located l = locate();
    ASSERT_FALSE(l.ended);
    EXPECT_EQ(l.run.env_block.bytes, world().memory.data() + 0x9000);
    EXPECT_EQ(l.run.env_size, 160);
    EXPECT_EQ(l.run.env_free, 160);
    EXPECT_EQ(l.run.env_cursor, 0);
}

TEST(Locator, passes_a_secondary_shell_to_reach_the_root)
{
    put_root_shell(16);
    put_psp(0x1800, 0x0800, 0x1900);   // secondary shell
    put_environment_size(0x1900, 40);
    put_psp(0x2000, 0x1800, 0x2100);
    world().psp = 0x2000;
    Located l = locate();
    ASSERT_FALSE(l.ended);
    EXPECT_EQ(l.run.env_block.bytes, world().memory.data() + 0x9000);
    EXPECT_EQ(l.run.env_size, 256);
}

TEST(Locator, sizes_are_paragraphs_times_16_in_16_bits)
{
    const std::pair<uint16_t, int32_t> cases[] = {{10, 160}, {16, 256}, {0x800, 32768}, {0xFFF, 65520}};
    for (auto [paragraphs, size] : cases) {
        put_root_shell(paragraphs);
        world().psp = 0x0800;
        EXPECT_EQ(locate().run.env_size, size) << paragraphs << " paragraphs";
    }
}

// A chain of 'steps' parents from the program at 1000h up to a root shell
// that names itself, its block at 0900h.  Returns the program's PSP.
uint16_t put_chain(int steps)
{
    reset_world();
    uint16_t psp = 0x1000;
    for (int i = 0; i < steps; ++i, psp = uint16_t(psp + 0x10))
        put_psp(psp, uint16_t(psp + 0x10), 0x0200);
    put_psp(psp, psp, 0x0900);
    put_environment_size(0x0900, 16);
    return 0x1000;
}

struct BrokenChain {
    const char* name;
    std::vector<std::pair<uint16_t, uint16_t>> psps;   // segment, parent
    uint16_t root_environment;
};

TEST(Locator, a_chain_without_a_root_or_block_finds_nothing)
{
    const BrokenChain cases[] = {
        {"parent field of 0", {{0x1000, 0x0800}, {0x0800, 0}}, 0x0900},
        {"a cycle", {{0x1000, 0x0800}, {0x0800, 0x1000}}, 0x0900},
        {"environment segment 0", {{0x1000, 0x0800}, {0x0800, 0x0800}}, 0},
        {"no DOS memory at all", {}, 0},
    };
    for (const BrokenChain& c : cases) {
        reset_world();
        for (auto [psp, parent] : c.psps)
            put_psp(psp, parent, c.root_environment);
        put_environment_size(0x0900, 16);
        // Segment 0 holds the interrupt vectors, never zero on a real PC: a
        // walk that went on from a parent of 0 would find a block there.
        if (!c.psps.empty())
            put_memory_word(0, psp_environment, 0x0900);
        world().psp = c.psps.empty() ? 0 : c.psps.front().first;
        std::vector<uint8_t> before = world().memory;
        Located l = locate();
        EXPECT_TRUE(l.ended) << c.name;
        EXPECT_EQ(world().out, no_environment) << c.name;
        EXPECT_TRUE(world().memory == before) << c.name;
    }
}

// No real chain of shells comes near 32 steps; a longer one is taken for
// a loop.
TEST(Locator, follows_a_chain_of_up_to_32_steps)
{
    for (int steps : {1, 10, 32, 33, 40}) {
        uint16_t program = put_chain(steps);
        world().psp = program;
        std::vector<uint8_t> before = world().memory;
        Located l = locate();
        EXPECT_EQ(l.ended, steps > 32) << steps << " steps";
        if (l.ended) {
            EXPECT_EQ(world().out, no_environment) << steps << " steps";
            EXPECT_TRUE(world().memory == before) << steps << " steps";
        } else {
            EXPECT_EQ(l.run.env_block.bytes, world().memory.data() + 0x9000) << steps << " steps";
        }
    }
}

}  // namespace
