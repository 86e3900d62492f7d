// Byte access to an environment block, which the program edits in place.
// In real mode the block is another program's memory, reached through FS;
// on the host it is any byte array.
#pragma once

#include <stdint.h>

#if VATRI_REAL_MODE

#include "dos/real/farmem.h"

struct EnvBlock {
    uint16_t segment;

    uint8_t get(uint16_t at) const { return rdseg8(segment, at); }
    void put(uint16_t at, uint8_t value) const { wrseg8(segment, at, value); }
};

#else

struct EnvBlock {
    uint8_t* bytes;

    uint8_t get(uint16_t at) const { return bytes[at]; }
    void put(uint16_t at, uint8_t value) const { bytes[at] = value; }
};

#endif
