#include "core/print.h"
#include "picker/picker.h"

// A BIOS byte read as a signed 8-bit value, made positive: 0 to 128.  As
// an int8_t, gcc knows the result fits a byte and works in one.
static int magnitude(uint8_t byte)
{
    int value = int8_t(byte);
    return value < 0 ? -value : value;
}

// Reads a BIOS tick byte into run_length, discards that many draws and one
// more, and returns the draw after them.
static int draw_after_run(RunState& run, uint16_t tick_byte, int& run_length)
{
    run_length = magnitude(bios_byte(tick_byte));
    for (int i = 0; i <= run_length; ++i)
        rng_draw(run);
    return rng_draw(run);
}

// Sets pick_offset to where the draw value 100 x value1 + value2 lands;
// with /o prints the values of the pick.
static void set_pick(RunState& run, uint32_t random_value1, uint32_t random_value2)
{
    run.pick_offset = scale_offset(100u * random_value1 + random_value2, run.data_length);
    if (run.show_values == 1) {
        // One call for the four lines: each call costs more code than a
        // format line does.  "lenght" is the program's own spelling.
        outf("\nRandom value1:   %u"
             "\nRandom value2:   %u"
             "\nFile lenght:     %u"
             "\nOffset:          %u",
             random_value1, random_value2, run.data_length, run.pick_offset);
    }
}

void draw_offset(RunState& run)
{
    LocalTime now;
    read_local_time(now);
    int32_t seconds = clock_seconds_of(now);
    int motor = magnitude(bios_byte(bios_motor_count));
    uint16_t seed = uint16_t(uint32_t(seconds) + uint32_t(motor));
    rng_seed(run, seed);

    int first_run;
    uint32_t random_value1 = coarse_part(draw_after_run(run, bios_ticks_low, first_run));

    // The second tick byte is read only now, after the first kept value.
    int second_run;
    uint32_t random_value2 = fine_part(draw_after_run(run, bios_ticks_high, second_run));

    run.draw_key = seed | uint32_t(first_run) << 16 | uint32_t(second_run) << 24;
    set_pick(run, random_value1, random_value2);
}

void take_found_pick(RunState& run)
{
    // value1 runs to 10,000 and value2 to 100, so the largest value,
    // 1,000,100, is made only of the largest two.
    uint32_t m = run.found_millionths;
    if (m == largest_millionths)
        set_pick(run, 10000, 100);
    else
        set_pick(run, m / 100, m % 100);
}
