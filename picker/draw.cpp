#include "core/print.h"
#include "picker/picker.h"

// A BIOS byte read as a signed 8-bit value, made positive: 0 to 128.
static int magnitude(uint8_t byte)
{
    int value = byte < 0x80 ? byte : byte - 256;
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

void draw_offset(RunState& run)
{
    LocalTime now;
    read_local_time(now);
    int32_t seconds = clock_seconds_of(now);
    int motor = magnitude(bios_byte(bios_motor_count));
    uint16_t seed = uint16_t(uint32_t(seconds) + uint32_t(motor));
    rng_seed(run, seed);

    int first_run;
    uint32_t random_value1 = uint32_t(draw_after_run(run, bios_ticks_low, first_run)) * 10000u / 32767u;

    // The second tick byte is read only now, after the first kept value.
    int second_run;
    uint32_t random_value2 = uint32_t(draw_after_run(run, bios_ticks_high, second_run)) * 100u / 32767u;

    uint32_t pick_millionths = 100u * random_value1 + random_value2;
    run.pick_offset = scale_offset(pick_millionths, run.data_length);
    run.draw_key = seed | uint32_t(first_run) << 16 | uint32_t(second_run) << 24;

    if (run.show_values == 1) {
        // One call for the four lines: each call costs more code than a
        // format line does.  "lenght" is the program's own spelling.
        outf("\nRandom value1:   %lu"
             "\nRandom value2:   %lu"
             "\nFile lenght:     %lu"
             "\nOffset:          %lu",
             (unsigned long)random_value1, (unsigned long)random_value2,
             (unsigned long)run.data_length, (unsigned long)run.pick_offset);
    }
}
