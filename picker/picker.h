// The fortune picker: opens the fortune file, draws random byte offsets and
// reads the line that follows each offset.
#pragma once

#include <stdint.h>

#include "core/run_state.h"

// Random generator: a 32-bit linear congruential generator whose outputs
// are bits 16 to 30 of the state.
void rng_seed(RunState& run, uint16_t seed);
int rng_draw(RunState& run);

// Seconds from 1970-01-01 to a wall-clock reading, by plain calendar
// arithmetic, with the program's fixed five-hour offset and summer hour.
int32_t clock_seconds_of(const LocalTime& t);

// A draw's position in millionths of data_length: 100 x (0 to 10,000) plus
// 0 to 100.  Up to a million the scaled offset rises with the position and
// stays within data_length.
constexpr uint32_t one_million = 1000000;
constexpr uint32_t largest_millionths = 1000100;

// The two kept outputs of the generator (0 to 32,767) as the coarse and the
// fine part of a draw value: 0 to 10,000 hundreds and 0 to 100 millionths.
constexpr uint32_t coarse_part(int kept)
{
    return uint32_t(kept) * 10000u / 32767u;
}
constexpr uint32_t fine_part(int kept)
{
    return uint32_t(kept) * 100u / 32767u;
}

// trunc(round64(round64(millionths / 1e6) * length)) modulo 2^32, with the
// rounding of a 64-bit significand, computed exactly in integers.
uint32_t scale_offset(uint32_t millionths, uint32_t length);

// dividend / divisor and the remainder, for a quotient below 2^32.  In
// 16-bit code gcc would divide 64 bits by a library routine; the 386 does
// it in one instruction.
inline uint32_t divide_wide(uint64_t dividend, uint32_t divisor, uint32_t& remainder)
{
#ifdef __i386__
    uint32_t quotient;
    asm("divl %3" : "=a"(quotient), "=d"(remainder) : "A"(dividend), "rm"(divisor) : "cc");
    return quotient;
#else
    remainder = uint32_t(dividend % divisor);
    return uint32_t(dividend / divisor);
#endif
}

// Sets pick_offset from the clock and the BIOS bytes; with /o prints the
// values of the draw.
void draw_offset(RunState& run);

// Sets pick_offset to the pick that find_reachable_pick found; with /o
// prints its values as for a draw: the two random values that make its
// millionths value.
void take_found_pick(RunState& run);

// Opens file_spec (with no file named and no VATRI here, the sayings
// installed with the program) and sets data_length, or ends the run with a
// message.
void open_fortune_file(RunState& run);
[[noreturn]] void fail_cannot_open(const char* name);

// Reads the window at pick_offset and sets fortune, possibly to "".
void read_fortune(RunState& run);

// Looks for an offset the draw can produce whose pick ends the pick loop:
// one that yields a line, or meets a line too long and ends the run.  If
// there is one, sets pick_offset to it, the first such from pick_offset on
// (then from the start of the file), and found_millionths to a draw value
// that lands there, and returns true.  Reads only within the file's length,
// and only as much as it needs.
bool find_reachable_pick(RunState& run);
