/*
 * Seeds and steps a linear congruential generator whose state is kept in the run.
 */
#include "picker/picker.h"

void rng_seed(RunState& run, uint16_t seed)
{
    run.rng_state = seed;
}

int rng_draw(RunState& run)
{
    run.rng_state = run.rng_state * 22695477u + 1u;
    // Returns bits 16 to 30 of the new state, so every draw lies from 0 to 32767.
    return int((run.rng_state >> 16) & 0x7FFF);
}
