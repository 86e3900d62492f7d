#include "core/print.h"
#include "core/text.h"
#include "driver/driver.h"
#include "picker/picker.h"

// Picks that fail with fresh readings before the file is searched again for
// the pick to take: each fresh reading takes a timer tick, so this is about
// half a second.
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

// The picks that have missed: those with fresh readings, and those in a
// row since the last of them with the readings unchanged.  The counts are
// 16 bits: the loop takes the found pick at 64 fresh misses, and words
// take no operand-size prefix in 16-bit code.
struct Misses {
    uint16_t fresh;
    uint16_t stale;
    uint32_t last_key;
};

// Counts the miss of the latest draw; returns whether its readings were
// fresh.
static bool count_miss(Misses& misses, uint32_t draw_key)
{
    bool fresh = misses.fresh == 0 || draw_key != misses.last_key;
    misses.last_key = draw_key;
    if (fresh) {
        ++misses.fresh;
        misses.stale = 0;
    } else {
        ++misses.stale;
    }
    return fresh;
}

// Searches the file, from the latest drawn offset on, for a pick that ends
// the loop; with none, no draw ever will, and the run ends.
static void find_pick_or_fail(RunState& run)
{
    if (!find_reachable_pick(run))
        fail_no_line(run);
}

// Takes the pick the search found, as a draw would have.
static void take_found(RunState& run)
{
    take_found_pick(run);
    read_fortune(run);
    if (run.fortune[0] == 0)   // the file changed under the run
        fail_no_line(run);
}

// Draws and reads until a pick yields a line.  A file from which no
// drawable pick can yield one would keep that going for ever, and one where
// few can, or a clock that stands still, for very long.  So at the first
// miss the file is searched: with no pick that can end the loop, the run
// ends with a message at once.  With one, the draw goes on as if the search
// had not been made; after eight misses with fresh readings, or readings
// that have stood still for long, the file is searched again from the
// latest drawn offset, and if the draw still misses the run takes the pick
// that search found.
static void pick_fortune(RunState& run)
{
    // A static, reached by its address alone in 16-bit code, in fewer bytes
    // than a field of the stack frame; set afresh for each run.
    static Misses misses;
    misses = Misses{0, 0, 0};
    for (;;) {
        draw_offset(run);
        read_fortune(run);
        if (run.fortune[0] != 0)
            return;
        bool fresh = count_miss(misses, run.draw_key);
        bool waited_enough = misses.fresh == fresh_misses_before_taking || misses.stale == stale_misses_limit;
        if ((fresh && (misses.fresh == 1 || misses.fresh == fresh_misses_before_check))
            || (waited_enough && misses.fresh < fresh_misses_before_check))
            find_pick_or_fail(run);
        if (waited_enough) {
            take_found(run);
            return;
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
        outf("\nString lenght:   %u\n\n", unsigned(text_length(run.fortune)));
    if (run.prompt_mode)
        prompt_mode_ending(run);
    else
        print_fortune(run);
    end_program();
}
