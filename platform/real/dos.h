// Calls into DOS (int 21h).  Each wrapper names the registers the call
// takes and returns; DOS keeps the others, upper halves included.
#pragma once

#include <stdint.h>

// AH=3Fh and AH=40h: reads or writes count bytes at data through a handle.
// Returns the count moved, or -1 on failure.
static inline int32_t dos_transfer(uint8_t function, uint16_t handle, const void* data, uint16_t count)
{
    bool failed;
    uint16_t ax = uint16_t(function << 8);
    asm volatile("int $0x21"
                 : "+a"(ax), "=@ccc"(failed)
                 : "b"(handle), "c"(count), "d"(data)
                 : "memory");
    return failed ? -1 : ax;
}

// Writes to a handle.  Returns false on failure.
static inline bool dos_write(uint16_t handle, const void* data, uint16_t count, uint16_t& written)
{
    int32_t moved = dos_transfer(0x40, handle, data, count);
    written = uint16_t(moved);
    return moved >= 0;
}

// Reads from a handle.  Returns the count read, 0 on failure.
static inline uint16_t dos_read(uint16_t handle, void* data, uint16_t count)
{
    int32_t moved = dos_transfer(0x3F, handle, data, count);
    return moved < 0 ? 0 : uint16_t(moved);
}

// AX=3D00h: opens a file for reading only.
static inline bool dos_open_read(const char* path, uint16_t& handle)
{
    bool failed;
    uint16_t ax = 0x3D00;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "d"(path) : "memory");
    handle = ax;
    return !failed;
}

// AH=3Eh.
static inline void dos_close(uint16_t handle)
{
    uint16_t ax = 0x3E00;
    asm volatile("int $0x21" : "+a"(ax) : "b"(handle) : "cc");
}

// AX=4400h: the device information word; bit 7 marks a character device.
static inline uint16_t dos_device_info(uint16_t handle)
{
    uint16_t ax = 0x4400, dx;
    asm volatile("int $0x21" : "+a"(ax), "=d"(dx) : "b"(handle) : "cc");
    return dx;
}

// AH=42h: moves the file pointer (from the start, 0, or the end, 2) and
// returns the new position.
static inline uint32_t dos_seek(uint16_t handle, uint8_t origin, uint32_t offset)
{
    uint16_t ax = uint16_t(0x4200 | origin);
    uint16_t dx = uint16_t(offset);
    asm volatile("int $0x21"
                 : "+a"(ax), "+d"(dx)
                 : "b"(handle), "c"(uint16_t(offset >> 16))
                 : "cc");
    return uint32_t(dx) << 16 | ax;
}

// AH=2Ah: year in CX, month in DH, day in DL.
static inline void dos_get_date(uint16_t& year, uint16_t& month_day)
{
    uint16_t ax = 0x2A00;
    asm volatile("int $0x21" : "+a"(ax), "=c"(year), "=d"(month_day) : : "cc");
}

// AH=2Ch: hour in CH, minute in CL, second in DH.
static inline void dos_get_time(uint16_t& hour_minute, uint16_t& second_hundredths)
{
    uint16_t ax = 0x2C00;
    asm volatile("int $0x21" : "+a"(ax), "=c"(hour_minute), "=d"(second_hundredths) : : "cc");
}

// AH=4Ch: ends the program with the given exit status.
[[noreturn]] static inline void dos_exit(uint8_t status)
{
    asm volatile("int $0x21" : : "a"(uint16_t(0x4C00 | status)));
    __builtin_unreachable();
}
