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
    put_environment_size(0x0900, paragraphs, 0x0800);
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
    put_environment_size(0x1900, 40, 0x1800);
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
    put_environment_size(0x0900, 16, psp);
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
        put_environment_size(0x0900, 16, 0x0800);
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

// ---- DOS's chain of memory blocks ----

constexpr uint16_t dos_owner = 0x0008;   // blocks DOS keeps for itself
constexpr uint16_t rom = 0xF000;
constexpr bool later = false;

// Lays out DOS memory as a chain of memory control blocks, one after
// another from the first, and the programs in them.
class Memory {
public:
    explicit Memory(uint16_t first)
    {
        reset_world();
        world().first_mcb = first;
        next_ = first;
    }

    // A block of 'paragraphs' owned by 'owner' (0: free); returns its
    // segment.
    uint16_t block(uint16_t paragraphs, uint16_t owner)
    {
        last_ = next_;
        uint16_t segment = uint16_t(next_ + 1);
        put_mcb(next_, 'M', owner, paragraphs);
        next_ = uint16_t(segment + paragraphs);
        return segment;
    }

    // An environment block for the PSP at 'owner'.
    uint16_t environment(uint16_t owner, uint16_t paragraphs = 16)
    {
        uint16_t segment = block(paragraphs, owner);
        put_memory_word(owner, psp_environment, segment);
        return segment;
    }

    // A program in a block of its own: its PSP names 'parent' (0: itself)
    // and returns to 'returns_to' (0: into its own block, as a DOS shell
    // does).  Its environment block follows it, or comes later.  Returns
    // its PSP.
    uint16_t program(uint16_t parent, uint16_t returns_to = 0, uint16_t paragraphs = 0x200,
                     bool environment_now = true)
    {
        uint16_t psp = block(paragraphs, uint16_t(next_ + 1));
        put_memory_word(psp, psp_terminate_segment, returns_to ? returns_to : uint16_t(psp + 0x10));
        put_memory_word(psp, psp_parent, parent ? parent : psp);
        if (environment_now)
            environment(psp);
        return psp;
    }

    // Marks the last block laid out as the end of the chain.
    void end()
    {
        world().memory[uint32_t(last_) * 16 + mcb_signature] = 'Z';
    }

private:
    uint16_t next_ = 0;
    uint16_t last_ = 0;
};

uint16_t environment_of(uint16_t psp)
{
    return memory_word(psp, psp_environment);
}

// What a layout sets up: the program's PSP, the shell whose block the
// locator must find (0: none) and the shells along the way.
struct Layout {
    uint16_t program;
    uint16_t root;
    std::vector<uint16_t> shells;   // from the root down, the root first
};

// MS-DOS 4.00: DOS's own blocks, a resident program loaded by INSTALL=
// before the shell, the root shell, 'depth' secondary shells, the program.
// Every COMMAND.COM names itself and returns into its own block.  With
// 'resident_names_itself', the INSTALL= program names itself too.
Layout msdos(int depth, bool resident_names_itself = false)
{
    Memory m(0x0A00);
    m.block(0x80, dos_owner);
    m.program(resident_names_itself ? 0 : 0x9BC2, 0x0A20, 0x40);
    Layout l{0, m.program(0), {}};
    l.shells.push_back(l.root);
    for (int i = 0; i < depth; ++i)
        l.shells.push_back(m.program(0));
    l.program = m.program(l.shells.back());
    m.block(0x6000, 0);
    m.end();
    return l;
}

// A program's shell escape on MS-DOS: the root runs a program, which runs
// COMMAND /C, which runs VATRI.  Above the root, a resident program loaded
// from AUTOEXEC.BAT that names itself (and returns into the root).
Layout msdos_escape()
{
    Memory m(0x0A00);
    m.block(0x80, dos_owner);
    Layout l{0, m.program(0), {}};
    l.shells.push_back(l.root);
    m.program(0, l.root, 0x40);
    m.program(l.root);   // the program with the shell escape
    l.shells.push_back(m.program(0));
    l.program = m.program(l.shells.back());
    m.end();
    return l;
}

// FreeDOS: FreeCOM returns into its own block past its PSP, and the root's
// environment is the last block, at the top of memory, above a free block
// that still holds an old copy of environment text.
Layout freedos(int depth)
{
    Memory m(0x0100);
    m.block(0x30, dos_owner);
    m.program(0x0060, 0x0070, 0x40);   // the INSTALL= program
    Layout l{0, m.program(0, 0, 0x300, later), {}};
    l.shells.push_back(l.root);
    for (int i = 0; i < depth; ++i)
        l.shells.push_back(m.program(0, 0, 0x300));
    l.program = m.program(l.shells.back());
    uint16_t stale = m.block(0x20, 0);
    put_memory_word(stale, 0, 'P' | 'A' << 8);
    m.environment(l.root, 0x20);
    m.end();
    return l;
}

// DOSBox: every shell names its parent and a shell returns into its parent
// (the root into ROM).  DOSBox 0.74's root shell and its environment lie
// below the first block of the chain; DOSBox-X's lie in the chain.
Layout dosbox(int depth, bool root_below_chain)
{
    Memory m(root_below_chain ? 0x0200 : 0x0100);
    Layout l{};
    if (root_below_chain) {
        l.root = 0x0118;
        put_psp(l.root, l.root, 0x0190);
        put_memory_word(l.root, psp_terminate_segment, rom);
        put_environment_size(0x0190, 0x40, l.root);
    } else {
        m.block(0x30, dos_owner);
        l.root = m.program(0, rom);
    }
    l.shells.push_back(l.root);
    for (int i = 0; i < depth; ++i)
        l.shells.push_back(m.program(l.shells.back(), l.shells.back()));
    l.program = m.program(l.shells.back(), l.shells.back());
    m.end();
    return l;
}

struct LayoutCase {
    const char* name;
    Layout (*lay_out)();
};

// Runs the locator over each layout: it finds the expected shell's block,
// sized by its memory control block, or ends with the message; either way
// it writes nothing.
void expect_found(const LayoutCase& c, const Layout& l)
{
    world().psp = l.program;
    std::vector<uint8_t> before = world().memory;
    Located found = locate();
    EXPECT_TRUE(world().memory == before) << c.name;
    if (l.root == 0) {
        EXPECT_TRUE(found.ended) << c.name;
        EXPECT_EQ(world().out, no_environment) << c.name;
        return;
    }
    ASSERT_FALSE(found.ended) << c.name << ": " << world().out;
    uint16_t environment = environment_of(l.root);
    EXPECT_EQ(found.run.env_block.bytes, world().memory.data() + uint32_t(environment) * 16) << c.name;
    EXPECT_EQ(found.run.env_size, memory_word(uint16_t(environment - 1), mcb_paragraphs) * 16) << c.name;
}

TEST(Locator, finds_the_root_shell_from_any_depth_as_each_dos_lays_out_memory)
{
    const LayoutCase cases[] = {
        {"MS-DOS, from the root", [] { return msdos(0); }},
        {"MS-DOS, COMMAND /C", [] { return msdos(1); }},
        {"MS-DOS, COMMAND /C COMMAND /C", [] { return msdos(2); }},
        {"MS-DOS, a shell escape", msdos_escape},
        {"MS-DOS, a resident program below the root names itself", [] { return msdos(1, true); }},
        {"FreeDOS, from the root", [] { return freedos(0); }},
        {"FreeDOS, COMMAND /C", [] { return freedos(1); }},
        {"FreeDOS, COMMAND /C COMMAND /C", [] { return freedos(2); }},
        {"DOSBox 0.74, root below the chain, from the root", [] { return dosbox(0, true); }},
        {"DOSBox 0.74, root below the chain, COMMAND /C", [] { return dosbox(1, true); }},
        {"DOSBox-X, from the root", [] { return dosbox(0, false); }},
        {"DOSBox-X, COMMAND /C COMMAND /C", [] { return dosbox(2, false); }},
    };
    for (const LayoutCase& c : cases)
        expect_found(c, c.lay_out());
}

// An MS-DOS COMMAND /C layout, then 'spoil' breaks what the chain shows of
// the root: the walk's answer, the secondary shell, stands.
Layout secondary_stands(void (*spoil)(const Layout&))
{
    Layout l = msdos(1);
    spoil(l);
    l.root = l.shells.back();
    return l;
}

uint16_t environment_mcb(uint16_t psp)
{
    return uint16_t(environment_of(psp) - 1);
}

TEST(Locator, on_broken_memory_ends_with_the_walks_answer_or_nothing)
{
    const LayoutCase cases[] = {
        {"the first block's signature is not M or Z", [] {
             return secondary_stands([](const Layout&) { world().memory[0xA000] = 'X'; });
         }},
        {"a block's size wraps past FFFFh", [] {
             return secondary_stands([](const Layout&) { put_memory_word(0x0A00, mcb_paragraphs, 0xFFF0); });
         }},
        {"a block's size is FFFFh", [] {
             return secondary_stands([](const Layout&) { put_memory_word(0x0A00, mcb_paragraphs, 0xFFFF); });
         }},
        {"the root's environment segment is 0", [] {
             return secondary_stands([](const Layout& l) { put_memory_word(l.root, psp_environment, 0); });
         }},
        {"the root's environment block is free", [] {
             return secondary_stands([](const Layout& l) { put_memory_word(environment_mcb(l.root), mcb_owner, 0); });
         }},
        {"the root's environment block is another program's", [] {
             return secondary_stands(
                 [](const Layout& l) { put_memory_word(environment_mcb(l.root), mcb_owner, l.program); });
         }},
        {"the root returns outside its own block", [] {
             return secondary_stands([](const Layout& l) { put_memory_word(l.root, psp_terminate_segment, rom); });
         }},
        {"the chain ends before the root", [] {
             return secondary_stands([](const Layout&) { world().memory[0xA000] = 'Z'; });
         }},
        {"the first block at FFFFh", [] {
             return secondary_stands([](const Layout&) { world().first_mcb = 0xFFFF; });
         }},
        {"a parent loop, the chain intact", [] {
             Layout l = msdos(1);
             put_memory_word(l.program, psp_parent, uint16_t(l.program + 0x300));
             put_memory_word(uint16_t(l.program + 0x300), psp_parent, l.program);
             return l;
         }},
        {"a parent loop, the chain broken", [] {
             Layout l = msdos(1);
             put_memory_word(l.program, psp_parent, uint16_t(l.program + 0x300));
             put_memory_word(uint16_t(l.program + 0x300), psp_parent, l.program);
             world().memory[0xA000] = 'X';
             l.root = 0;
             return l;
         }},
        {"no shell has an environment", [] {
             Layout l = msdos(2);
             for (uint16_t shell : l.shells)
                 put_memory_word(shell, psp_environment, 0);
             l.root = 0;
             return l;
         }},
    };
    for (const LayoutCase& c : cases)
        expect_found(c, c.lay_out());
}

// From the first block, a jump over every shell to 7000h, and from there a
// block in every paragraph up to the top of memory, none of them the end:
// the walk along the chain stops where the next block would wrap.
TEST(Locator, a_chain_of_blocks_up_to_the_top_of_memory_ends)
{
    Layout l = msdos(1);
    put_memory_word(0x0A00, mcb_paragraphs, 0x7000 - 0x0A01);
    for (uint32_t mcb = 0x7000; mcb <= 0xFFFF; ++mcb)
        put_mcb(uint16_t(mcb), 'M', 0, 0);
    l.root = l.shells.back();
    expect_found({"blocks up to FFFFh", nullptr}, l);
}

}  // namespace
