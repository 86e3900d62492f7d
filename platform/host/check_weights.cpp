// How likely each draw value is.  A run at a moment taken at random sees
// every seed alike (the clock's seconds plus the motor count, modulo
// 65,536) and every value of each tick byte alike.  A tick byte b gives the
// same discard run as 256 - b, so the runs 0 and 128 come from one byte
// each and the others from two: 65,536 x 256 x 256 readings in all.
//
// After a seed the generator's outputs are fixed: with discard runs n1 and
// n2, the first kept output is call n1 + 2 and the second call n1 + n2 + 4.
// For each seed and n1 the second kept output ranges over calls n1 + 4 to
// n1 + 132, so their fine parts are counted once, in a window that slides
// along the calls, and added into the hundred and one values that share
// n1's coarse part: 8.5 million short additions instead of a billion.
#include "platform/host/check.h"

#include "picker/picker.h"

constexpr int longest_run = 128;
constexpr int calls_per_seed = 2 * longest_run + 4;
constexpr int fine_values = 101;
// Counts are added eight at a time: the rows are padded to a multiple of
// eight, and the counts fit 16 bits (the largest is 6,104).
constexpr int row = 104;

// Tick bytes that give discard run n.
static uint32_t bytes_of_run(int n)
{
    return n == 0 || n == longest_run ? 1 : 2;
}

// Adds the readings of one seed into count.
static void add_seed(RunState& run, uint16_t seed, std::vector<uint16_t>& count)
{
    uint32_t coarse[calls_per_seed + 1];
    uint8_t fine[calls_per_seed + 1];
    rng_seed(run, seed);
    for (int call = 1; call <= calls_per_seed; ++call) {
        int kept = rng_draw(run);
        coarse[call] = coarse_part(kept);
        fine[call] = uint8_t(fine_part(kept));
    }
    // Twice the plain count of fine parts over calls n1 + 4 to n1 + 132;
    // the two ends come from one tick byte each and are taken off in turn.
    uint16_t twice[row] = {};
    for (int call = 4; call <= longest_run + 4; ++call)
        twice[fine[call]] += 2;
    for (int n1 = 0; n1 <= longest_run; ++n1) {
        uint8_t first_end = fine[n1 + 4];
        uint8_t last_end = fine[n1 + longest_run + 4];
        twice[first_end] -= 1;
        twice[last_end] -= 1;
        uint16_t* value = &count[100 * coarse[n1 + 2]];
        uint16_t times = uint16_t(bytes_of_run(n1));
        for (int f = 0; f < row; ++f)
            value[f] = uint16_t(value[f] + times * twice[f]);
        twice[first_end] += 1;
        twice[last_end] += 1;
        if (n1 < longest_run) {
            twice[first_end] -= 2;
            twice[fine[n1 + longest_run + 5]] += 2;
        }
    }
}

std::vector<uint16_t> readings_per_value(uint32_t seeds)
{
    std::vector<uint16_t> count(draw_value_count + row - fine_values);
    static RunState run;
    for (uint32_t seed = 0; seed < seeds; ++seed)
        add_seed(run, uint16_t(seed), count);
    count.resize(draw_value_count);
    return count;
}

static DrawWeights compute_weights()
{
    std::vector<uint16_t> count = readings_per_value(0x10000);
    DrawWeights weights;
    weights.below.resize(draw_value_count + 1);
    for (uint32_t m = 0; m < draw_value_count; ++m)
        weights.below[m + 1] = weights.below[m] + count[m];
    return weights;
}

const DrawWeights& draw_weights()
{
    static const DrawWeights weights = compute_weights();
    return weights;
}
