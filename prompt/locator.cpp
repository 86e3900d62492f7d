#include "prompt/locator.h"

#include "core/print.h"

// No real chain of shells comes close; a longer one is a loop.
constexpr int longest_chain = 32;

// The environment segment of the root shell, which names itself as its own
// parent; 0 when the chain breaks off (a parent of 0) or runs on too long to
// be real.
static uint16_t root_shell_environment()
{
    uint16_t walker = own_psp();
    for (int steps = 0; steps <= longest_chain; ++steps) {
        uint16_t parent = peek_word(walker, psp_parent);
        if (parent == walker)
            return peek_word(walker, psp_environment);
        if (parent == 0)
            return 0;
        walker = parent;
    }
    return 0;
}

void locate_shell_environment(RunState& run)
{
    uint16_t environment = root_shell_environment();
    if (environment == 0)
        die("\nNo command shell environment found\n");
    uint16_t paragraphs = peek_word(uint16_t(environment - 1), mcb_paragraphs);
    run.env_block = env_block_at(environment);
    run.env_cursor = 0;
    run.env_size = uint16_t(paragraphs << 4);
    run.env_free = run.env_size;
}
