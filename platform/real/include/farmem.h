// Memory in another segment, reached through FS: the BIOS data area, the
// PSPs and memory control blocks of other programs, and the environment
// block that the program edits.  Each access loads FS afresh, so nothing
// depends on what FS held before, and each is one volatile instruction, so
// every call really touches memory (the BIOS tick bytes change between
// reads).  The offset goes in BX, a base register of 16-bit addressing, so
// an access takes neither an address-size prefix nor a zero extension.
#pragma once

#include <stdint.h>

static inline void set_fs(uint16_t segment)
{
    asm volatile("movw %0,%%fs" : : "rm"(segment));
}

static inline uint8_t rdseg8(uint16_t segment, uint16_t offset)
{
    set_fs(segment);
    uint8_t value;
    asm volatile("movb %%fs:(%w1),%0" : "=q"(value) : "b"(offset));
    return value;
}

static inline __attribute__((always_inline)) uint16_t rdseg16(uint16_t segment, uint16_t offset)
{
    set_fs(segment);
    uint16_t value;
    if (__builtin_constant_p(offset))
        asm volatile("movw %%fs:%c1,%0" : "=r"(value) : "i"(offset));
    else
        asm volatile("movw %%fs:(%w1),%0" : "=r"(value) : "b"(offset));
    return value;
}

static inline void wrseg8(uint16_t segment, uint16_t offset, uint8_t value)
{
    set_fs(segment);
    asm volatile("movb %0,%%fs:(%w1)" : : "q"(value), "b"(offset));
}
