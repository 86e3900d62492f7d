#include "prompt/locator.h"

#include "core/print.h"

// No real chain of shells comes close; a longer one is a loop.
constexpr int longest_chain = 32;

// The environment block of the PSP at 'psp', 0 when it has none of its
// own: the block's memory control block must name the PSP as its owner
// (a free block can still hold an old copy of environment text, and a
// broken pointer can lead anywhere).
static uint16_t own_environment(uint16_t psp)
{
    uint16_t environment = peek_word(psp, psp_environment);
    if (environment == 0 || peek_word(uint16_t(environment - 1), mcb_owner) != psp)
        return 0;
    return environment;
}

// The shell at the top of the chain of parents: the first PSP that names
// itself as its own parent.  0 when the chain breaks off (a parent of 0) or
// runs on too long to be real.  Where every shell names itself, as on
// MS-DOS and FreeDOS, this is the nearest shell, not the root.
static uint16_t walked_shell()
{
    uint16_t walker = own_psp();
    for (int steps = 0; steps <= longest_chain; ++steps) {
        uint16_t parent = peek_word(walker, psp_parent);
        if (parent == walker)
            return walker;
        if (parent == 0)
            return 0;
        walker = parent;
    }
    return 0;
}

// The lowest shell in DOS's chain of memory blocks below the PSP at
// 'below' (0: anywhere), else 'below'.  A shell is a block that holds a PSP
// naming itself as its parent and returning into its own block, as every
// COMMAND.COM does (a resident program that names itself returns into the
// shell that loaded it).  Each step moves to a higher segment and the walk
// ends where the next one would wrap past FFFFh, so it ends on any memory.
static uint16_t lowest_shell(uint16_t below)
{
    for (uint16_t mcb = first_mcb(); mcb < uint16_t(below - 1);) {
        uint8_t signature = uint8_t(peek_word(mcb, mcb_signature));
        if (signature != 'M' && signature != 'Z')
            break;
        uint16_t block = uint16_t(mcb + 1);
        uint16_t paragraphs = peek_word(mcb, mcb_paragraphs);
        if (peek_word(mcb, mcb_owner) == block && peek_word(block, psp_parent) == block &&
            uint16_t(peek_word(block, psp_terminate_segment) - block) < paragraphs &&
            own_environment(block) != 0)
            return block;
        uint16_t next = uint16_t(block + paragraphs);
        if (signature == 'Z' || next <= mcb)
            break;
        mcb = next;
    }
    return below;
}

// Every MS-DOS and FreeDOS COMMAND.COM names itself as its parent, so from
// a secondary shell the walk up the parents stops short of the root, and
// the root is the lowest shell in the block chain: DOS loads it first.
// DOSBox's shells name their parents, and DOSBox 0.74 keeps its root shell
// below the first block of the chain: there the walk's answer stands.
void locate_shell_environment(RunState& run)
{
    uint16_t shell = lowest_shell(walked_shell());
    uint16_t environment = shell == 0 ? 0 : own_environment(shell);
    if (environment == 0)
        die("\nNo command shell environment found\n");
    uint16_t paragraphs = peek_word(uint16_t(environment - 1), mcb_paragraphs);
    run.env_block = env_block_at(environment);
    run.env_cursor = 0;
    run.env_size = uint16_t(paragraphs << 4);
    run.env_free = run.env_size;
}
