#include "dos/locator.h"
#include "driver/driver.h"
#include "driver/print.h"
#include "prompt/editor.h"

void prompt_mode_ending(RunState& run)
{
    outf("\n%s", version_banner);
    locate_shell_environment(run);
    strip_prompt_entry(run);
    if (run.env_free <= prompt_reserve || !new_entry_fits(run))
        report_no_room(run);
    append_prompt_entry(run);
}
