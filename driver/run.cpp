#include "core/print.h"
#include "core/text.h"
#include "driver/driver.h"
#include "picker/picker.h"

// Picks that fail with fresh readings before the file itself is examined.
// Each fresh reading takes a timer tick, so this is about half a second.
constexpr int fresh_misses_before_check = 8;
// Picks that fail with fresh readings before the run stops waiting for the
// draw to reach a line: about 3.5 seconds.
constexpr int fresh_misses_before_taking = 64;
// Picks in a row that fail with the readings unchanged: the clock stands
// still.  A PC's timer changes the readings 18.2 times a second, long before
// even a fast machine has made this many picks.
constexpr uint16_t stale_misses_limit = 65535;

[[noreturn]] static void fail_no_line(const RunState& run)
{
    die("\nNo line of %s can be picked as a fortune\n", run.file_spec);
}

// Draws and reads until a pick yields a line.  A file from which no
// drawable pick can yield one would keep that going for ever, and one where
// few can, or a clock that stands still, for very long.  So once eight picks
// with fresh readings have failed, or the readings have stood still for
// long, the file is searched for a pick that can end the loop: with none,
// the run ends with a message; with one, the draw goes on for a while, and
// if it still fails the run takes the pick that the search found.
static void pick_fortune(RunState& run)
{
    int fresh_misses = 0;
    uint16_t stale_misses = 0;
    uint32_t last_key = 0;
    while (run.fortune[0] == 0) {
        draw_offset(run);
        read_fortune(run);
        if (run.fortune[0] != 0)
            return;
        bool fresh = fresh_misses == 0 || run.draw_key != last_key;
        last_key = run.draw_key;
        if (fresh) {
            ++fresh_misses;
            stale_misses = 0;
        } else {
            ++stale_misses;
        }
        bool waited_enough = fresh_misses == fresh_misses_before_taking
                          || stale_misses == stale_misses_limit;
        if ((fresh && fresh_misses == fresh_misses_before_check)
            || (waited_enough && fresh_misses < fresh_misses_before_check)) {
            if (!find_reachable_pick(run))
                fail_no_line(run);
        }
        if (waited_enough) {
            take_found_pick(run);
            read_fortune(run);
            if (run.fortune[0] == 0)   // the file changed under the run
                fail_no_line(run);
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
