// The offset is (millionths / 1e6) * length in floating point with a 64-bit
// significand, each operation rounded to nearest with ties to even, then
// truncated.  Doing it in integers gives every build the same offsets and
// needs no FPU; only 32-bit division and 64-bit shifts and adds are used.
#include "picker/picker.h"

constexpr uint32_t million = 1000000;
constexpr uint64_t top_bit = uint64_t(1) << 63;

// A positive number significand * 2^-exponent, with significand normalised
// to 64 bits.
struct Extended {
    uint64_t significand;
    int exponent;
};

// Rounds up when the dropped part is above one half, or exactly one half
// and the kept significand is odd.  Keeps the significand at 64 bits.
static void round_up_if(Extended& x, bool above_half, bool exactly_half)
{
    if (!above_half && !(exactly_half && (x.significand & 1)))
        return;
    if (++x.significand == 0) {
        x.significand = top_bit;
        x.exponent -= 1;
    }
}

// millionths / 1e6, for millionths > 0, by binary long division.
static Extended quotient_by_million(uint32_t millionths)
{
    Extended q = {millionths / million, 0};
    uint32_t remainder = millionths % million;
    while (q.significand < top_bit) {
        remainder <<= 1;
        uint64_t bit = remainder >= million;
        if (bit)
            remainder -= million;
        q.significand = (q.significand << 1) | bit;
        q.exponent += 1;
    }
    round_up_if(q, 2 * remainder > million, 2 * remainder == million);
    return q;
}

static int bit_length32(uint32_t v)
{
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// q * length rounded to 64 significant bits.
static Extended product_with(Extended q, uint32_t length)
{
    // The exact product, up to 96 bits, as high:mid:low 32-bit limbs.
    uint64_t low_part = uint64_t(uint32_t(q.significand)) * length;
    uint64_t high_part = uint64_t(uint32_t(q.significand >> 32)) * length;
    uint64_t middle = (low_part >> 32) + uint32_t(high_part);
    uint32_t low = uint32_t(low_part);
    uint32_t mid = uint32_t(middle);
    uint32_t high = uint32_t(high_part >> 32) + uint32_t(middle >> 32);

    int shift = bit_length32(high);   // bits beyond 64, 0 to 32
    Extended p = {(uint64_t(mid) << 32) | low, q.exponent};
    if (shift == 0)
        return p;
    uint64_t wide_high = (uint64_t(high) << 32) | mid;
    p.significand = (wide_high << (32 - shift)) | (uint64_t(low) >> shift);
    p.exponent -= shift;
    uint64_t dropped = uint64_t(low) & ((uint64_t(1) << shift) - 1);
    uint64_t half = uint64_t(1) << (shift - 1);
    round_up_if(p, dropped > half, dropped == half);
    return p;
}

uint32_t scale_offset(uint32_t millionths, uint32_t length)
{
    if (millionths == 0 || length == 0)
        return 0;
    Extended p = product_with(quotient_by_million(millionths), length);
    // The value is below 2^33 and the exponent at least 31: truncation is a
    // right shift.
    if (p.exponent >= 64)
        return 0;
    return uint32_t(p.significand >> p.exponent);
}
