#include "core/print.h"
#include "prompt/locator.h"
#include "driver/driver.h"
#include "prompt/editor.h"

// The banner goes out before the block is touched, so a run that ends on
// the no-room path shows it above the advice.
void prompt_mode_ending(RunState& run)
{
    outf("\n%s", version_banner);
    locate_shell_environment(run);
    install_prompt_entry(run);
}
