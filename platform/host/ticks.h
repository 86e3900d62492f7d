// The host has no BIOS timer.  Its stand-in counts ticks of the PC timer
// (1,193,180 Hz divided by 65,536, about 18.2 a second) since local midnight.
#pragma once

#include <stdint.h>

inline uint32_t ticks_since_midnight(uint64_t milliseconds)
{
    return uint32_t(milliseconds * 1193180u / 65536000u);
}
