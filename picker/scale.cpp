// The offset is (millionths / 1e6) * length in floating point with a 64-bit
// significand, each operation rounded to nearest with ties to even, then
// truncated.  Doing it in integers gives every build the same offsets and
// needs no FPU.
//
// The exact product millionths x length / 1e6 has a whole part n, below
// 2^33.  The two roundings move it by less than 2^-30, while a fraction is
// at least a millionth: where there is one, the offset is n.  Where the
// product is whole, it comes out just below n when the first rounding went
// down by more than the second can bring back.
#include "picker/picker.h"

// Whether millionths / 1e6, rounded to 64 significant bits, times length
// rounds below n = over x 2^32 + whole, their exact product.  The quotient's
// last place is 2^-(63 + d), where normal = millionths x 2^d lies in
// [1e6, 2e6); the bits dropped below it are 'dropped' millionths of that
// place (never exactly a half, which only a multiple of 15,625 makes, and
// then they are 0).  Rounded down by so much, the product lies
// dropped / 1e6 x 2^-(63 + d) x length below n, and rounds to the number
// below n if that is more than half a place of n's: 2^(e - 64) where
// 2^e <= n, half that where n = 2^e.  In integers, with n shifted up to
// 2^32 + whole: dropped x 2 (or 4) x (2^32 + whole) against normal x 2^32.
static bool rounds_below(uint32_t millionths, uint32_t over, uint32_t whole)
{
    uint32_t normal = millionths;
    uint32_t dropped = millionths % one_million;
    for (int places = 63; places > 0;) {
        if (normal < one_million)
            normal *= 2;
        else
            --places;
        dropped *= 2;
        if (dropped >= one_million)
            dropped -= one_million;
    }
    if (2 * dropped >= one_million)
        return false;
    while (over == 0) {
        over = whole >> 31;
        whole <<= 1;
    }
    uint32_t times = dropped * (whole == 0 ? 4 : 2);
    return (uint64_t(times) << 32) + uint64_t(times) * whole > uint64_t(normal) << 32;
}

uint32_t scale_offset(uint32_t millionths, uint32_t length)
{
    uint64_t product = uint64_t(millionths) * length;
    // The product divided by a million as on paper, a word at a time: one
    // divide gives the high word's quotient and remainder, which with the
    // low word gives the rest of n and the millionths left over.
    uint32_t high_rest;
    uint32_t over = divide_wide(product >> 32, one_million, high_rest);
    uint32_t fraction;
    uint32_t whole = divide_wide(uint64_t(high_rest) << 32 | uint32_t(product), one_million, fraction);
    if (fraction != 0 || (over == 0 && whole == 0))
        return whole;
    return whole - rounds_below(millionths, over, whole);
}
