// Calls into DOS (int 21h).  Each wrapper names the registers the call
// takes and returns; DOS keeps the others, upper halves included.
//
// The function number goes into AH by the call's own instruction, with AL
// set too only where the call reads it: gcc loads a 16-bit value through
// all of EAX, a 32-bit immediate of six bytes, where "movb $n, %ah" takes
// two and "movw $n, %ax" three.  So each wrapper is always inlined, to see
// its number as a constant.
#pragma once

#include <stdint.h>

#define DOS_INLINE static inline __attribute__((always_inline))

// AH=3Fh and AH=40h: reads or writes count bytes at data through a handle.
// Returns the count moved, or -1 on failure.  A count known when compiling
// is set in the asm too, for the same reason as the function number.
DOS_INLINE int32_t dos_transfer(uint8_t function, uint16_t handle, const void* data, uint16_t count)
{
    bool failed;
    uint16_t ax;
    if (__builtin_constant_p(count))
        asm volatile("movb %[function], %%ah\n\t"
                     "movw %[count], %%cx\n\t"
                     "int $0x21"
                     : "=a"(ax), "=@ccc"(failed)
                     : [function] "i"(function), "b"(handle), [count] "i"(count), "d"(data)
                     : "cx", "memory");
    else
        asm volatile("movb %[function], %%ah\n\t"
                     "int $0x21"
                     : "=a"(ax), "=@ccc"(failed)
                     : [function] "i"(function), "b"(handle), "c"(count), "d"(data)
                     : "memory");
    return failed ? -1 : ax;
}

// Writes to a handle.  Returns false on failure.
DOS_INLINE bool dos_write(uint16_t handle, const void* data, uint16_t count, uint16_t& written)
{
    int32_t moved = dos_transfer(0x40, handle, data, count);
    written = uint16_t(moved);
    return moved >= 0;
}

// Reads from a handle.  Returns the count read, 0 on failure.
DOS_INLINE uint16_t dos_read(uint16_t handle, void* data, uint16_t count)
{
    int32_t moved = dos_transfer(0x3F, handle, data, count);
    return moved < 0 ? 0 : uint16_t(moved);
}

// AX=3D00h: opens a file for reading only.
DOS_INLINE bool dos_open_read(const char* path, uint16_t& handle)
{
    bool failed;
    uint16_t ax;
    asm volatile("movw $0x3D00, %%ax\n\t"
                 "int $0x21"
                 : "=a"(ax), "=@ccc"(failed)
                 : "d"(path)
                 : "memory");
    handle = ax;
    return !failed;
}

// AH=3Eh.
DOS_INLINE void dos_close(uint16_t handle)
{
    asm volatile("movb $0x3E, %%ah\n\t"
                 "int $0x21"
                 :
                 : "b"(handle)
                 : "ax", "cc");
}

// AX=4400h: the device information word; bit 7 marks a character device.
DOS_INLINE uint16_t dos_device_info(uint16_t handle)
{
    uint16_t dx;
    asm volatile("movw $0x4400, %%ax\n\t"
                 "int $0x21"
                 : "=d"(dx)
                 : "b"(handle)
                 : "ax", "cc");
    return dx;
}

// AH=42h: moves the file pointer (from the start, 0, or the end, 2) and
// returns the new position.
DOS_INLINE uint32_t dos_seek(uint16_t handle, uint8_t origin, uint32_t offset)
{
    uint16_t ax;
    uint16_t dx = uint16_t(offset);
    asm volatile("movw %[function], %%ax\n\t"
                 "int $0x21"
                 : "=a"(ax), "+d"(dx)
                 : [function] "i"(0x4200 | origin), "b"(handle), "c"(uint16_t(offset >> 16))
                 : "cc");
    return uint32_t(dx) << 16 | ax;
}

// AH=2Ah: year in CX, month in DH, day in DL.
DOS_INLINE void dos_get_date(uint16_t& year, uint16_t& month_day)
{
    asm volatile("movb $0x2A, %%ah\n\t"
                 "int $0x21"
                 : "=c"(year), "=d"(month_day)
                 :
                 : "ax", "cc");
}

// AH=2Ch: hour in CH, minute in CL, second in DH.
DOS_INLINE void dos_get_time(uint16_t& hour_minute, uint16_t& second_hundredths)
{
    asm volatile("movb $0x2C, %%ah\n\t"
                 "int $0x21"
                 : "=c"(hour_minute), "=d"(second_hundredths)
                 :
                 : "ax", "cc");
}

// AH=4Ch: ends the program with the given exit status.
[[noreturn]] DOS_INLINE void dos_exit(uint8_t status)
{
    if (__builtin_constant_p(status))
        asm volatile("movw %0, %%ax\n\tint $0x21" : : "i"(0x4C00 | status));
    else
        asm volatile("int $0x21" : : "a"(uint16_t(0x4C00 | status)));
    __builtin_unreachable();
}
