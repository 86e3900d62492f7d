#include "dos/locator.h"

#include "driver/print.h"

constexpr uint16_t psp_parent = 0x16;
constexpr uint16_t psp_environment = 0x2C;
constexpr uint16_t mcb_paragraphs = 3;
// No real chain of shells comes close; a longer one is a loop.
constexpr int longest_chain = 32;

[[noreturn]] static void fail_no_environment()
{
    outf("\nNo command shell environment found\n");
    end_program();
}

// The root shell names itself as its own parent.
static uint16_t root_shell_psp()
{
    uint16_t walker = own_psp();
    for (int steps = 0;; ++steps) {
        uint16_t parent = peek_word(walker, psp_parent);
        if (parent == walker)
            return walker;
        if (parent == 0 || steps == longest_chain)
            fail_no_environment();
        walker = parent;
    }
}

void locate_shell_environment(RunState& run)
{
    uint16_t environment = peek_word(root_shell_psp(), psp_environment);
    if (environment == 0)
        fail_no_environment();
    uint16_t paragraphs = peek_word(uint16_t(environment - 1), mcb_paragraphs);
    run.env_block = env_block_at(environment);
    run.env_cursor = 0;
    run.env_size = uint16_t(paragraphs << 4);
    run.env_free = run.env_size;
}
