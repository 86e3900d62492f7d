// The draw's scaling as the x87 does it in hardware, which scale_offset
// emulates in integers: (millionths / 1e6) * length in extended precision,
// truncated.
#pragma once

#include <cfloat>
#include <cstdint>

#if defined(__x86_64__) && LDBL_MANT_DIG == 64
#define VATRI_HAVE_X87 1
inline uint32_t x87_offset(uint32_t millionths, uint32_t length)
{
    volatile long double quotient = (long double)millionths / 1000000.0L;
    volatile long double product = quotient * (long double)length;
    return uint32_t(uint64_t(product));
}
#endif
