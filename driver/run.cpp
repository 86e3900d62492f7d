#include "core/print.h"
#include "core/text.h"
#include "driver/driver.h"
#include "picker/picker.h"

// Picks that fail with fresh readings before the file itself is examined.
// Each fresh reading takes a timer tick, so this is about half a second.
constexpr int fresh_misses_before_check = 8;

// A file from which no pick can yield a line would keep the loop going for
// ever.  Such a file is recognised once a run of picks with fresh readings
// has failed; a file that does hold a line is never given up on.
static void pick_fortune(RunState& run)
{
    int fresh_misses = 0;
    bool file_checked = false;
    uint32_t last_key = 0;
    while (run.fortune[0] == 0) {
        draw_offset(run);
        read_fortune(run);
        if (run.fortune[0] != 0 || file_checked)
            continue;
        if (fresh_misses == 0 || run.draw_key != last_key)
            ++fresh_misses;
        last_key = run.draw_key;
        if (fresh_misses >= fresh_misses_before_check) {
            file_checked = true;
            if (!any_line_reachable(run))
                die("\nNo line of %s can be picked as a fortune\n", run.file_spec);
        }
    }
}

static void print_fortune(const RunState& run)
{
    outf("%s\n", run.fortune);
}

void vatri_main(RunState& run, int argc, char** argv)
{
    scan_command_line(run, argc, argv);
    open_fortune_file(run);
    pick_fortune(run);
    // "lenght" is the program's own spelling, kept as users have seen it.
    if (run.show_values)
        outf("\nString lenght:   %d\n\n", text_length(run.fortune));
    if (run.prompt_mode)
        prompt_mode_ending(run);
    else
        print_fortune(run);
    end_program();
}
