// Reads "millionths length" pairs and prints, for each, the offset that the
// draw must give: (millionths / 1e6) * length in x87 extended precision
// (a 64-bit significand, rounded to nearest), truncated, low 32 bits.  The
// DOSBox tests check the offsets that VATRI.COM prints against it.
#include <cstdint>
#include <cstdio>

static_assert(sizeof(long double) > sizeof(double), "needs x87 extended precision");

int main()
{
    unsigned long millionths, length;
    while (std::scanf("%lu %lu", &millionths, &length) == 2) {
        long double quotient = (long double)millionths / 1000000.0L;
        long double product = quotient * (long double)length;
        std::printf("%lu\n", (unsigned long)(uint32_t)(uint64_t)product);
    }
    return 0;
}
