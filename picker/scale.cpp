// The offset is (millionths / 1e6) * length in floating point with a 64-bit
// significand, each operation rounded to nearest with ties to even, then
// truncated.  Doing it in integers gives every build the same offsets and
// needs no FPU.  The significand is kept in 32-bit limbs and normalised one
// bit at a time: in 16-bit code a 32-bit operation is one instruction, while
// 64-bit arithmetic and shifts by a variable count take whole routines.
#include "picker/picker.h"

constexpr uint32_t top_bit = uint32_t(1) << 31;

// A positive number significand * 2^-exponent.  The significand is
// high:low, normalised so that the top bit of high is set; top holds the
// bits above it while a product is being normalised, and is zero otherwise.
struct Extended {
    uint32_t top;
    uint32_t high;
    uint32_t low;
    int exponent;
};

// Doubles the significand and puts bit at its bottom.
static void shift_in(Extended& x, uint32_t bit)
{
    x.high = x.high << 1 | x.low >> 31;
    x.low = x.low << 1 | bit;
    x.exponent += 1;
}

// Halves the significand, which keeps the value but for the bit shifted
// out; returns that bit.
static uint32_t shift_out(Extended& x)
{
    uint32_t bit = x.low & 1;
    x.low = x.low >> 1 | x.high << 31;
    x.high = x.high >> 1 | x.top << 31;
    x.top >>= 1;
    x.exponent -= 1;
    return bit;
}

// Rounds to nearest, ties to even, given the first dropped bit (half) and
// whether any dropped bit below it was set.  Keeps the significand at 64
// bits.
static void round_half_even(Extended& x, uint32_t half, bool below_half)
{
    if (!half || !(below_half || (x.low & 1)))
        return;
    if (++x.low == 0 && ++x.high == 0) {
        x.high = top_bit;
        x.exponent -= 1;
    }
}

// The next bit of a binary long division by a million.
static uint32_t next_quotient_bit(uint32_t& remainder)
{
    remainder <<= 1;
    if (remainder < one_million)
        return 0;
    remainder -= one_million;
    return 1;
}

// millionths / 1e6, for millionths > 0, by binary long division.
static Extended quotient_by_million(uint32_t millionths)
{
    Extended q = {0, 0, millionths / one_million, 0};
    uint32_t remainder = millionths % one_million;
    while (!(q.high & top_bit))
        shift_in(q, next_quotient_bit(remainder));
    uint32_t half = next_quotient_bit(remainder);
    round_half_even(q, half, remainder != 0);
    return q;
}

// Multiplies x by length, rounded to 64 significant bits.
static void multiply(Extended& x, uint32_t length)
{
    // The exact product, up to 96 bits, as top:high:low.
    uint64_t low_part = uint64_t(x.low) * length;
    uint64_t high_part = uint64_t(x.high) * length + uint32_t(low_part >> 32);
    x.top = uint32_t(high_part >> 32);
    x.high = uint32_t(high_part);
    x.low = uint32_t(low_part);
    uint32_t half = 0;
    bool below_half = false;
    while (x.top != 0) {
        below_half = below_half || half;
        half = shift_out(x);
    }
    round_half_even(x, half, below_half);
}

uint32_t scale_offset(uint32_t millionths, uint32_t length)
{
    if (millionths == 0 || length == 0)
        return 0;
    Extended p = quotient_by_million(millionths);
    multiply(p, length);
    // Truncation: the bits below the binary point are shifted out, leaving
    // the integer part, modulo 2^32, in low.
    while (p.exponent > 0)
        shift_out(p);
    return p.low;
}
