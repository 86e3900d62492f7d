// Where DOS and the BIOS keep what the program reads: field offsets of the
// Program Segment Prefix and of a memory control block, and the bytes of
// the BIOS data area.  Every word is 16 bits, low byte first.
#pragma once

#include <stdint.h>

// Program Segment Prefix: the 256-byte header in front of every program.
constexpr uint16_t psp_terminate_segment = 0x0C;   // segment of the address the program returns to
constexpr uint16_t psp_parent = 0x16;        // segment of the parent's PSP; the root shell names itself
constexpr uint16_t psp_environment = 0x2C;   // segment of the environment block, 0 for none
constexpr uint16_t psp_tail_length = 0x80;   // length of the command tail
constexpr uint16_t psp_tail = 0x81;          // the command tail, ended by CR

// Memory control block: the paragraph just before every block DOS hands out.
constexpr uint16_t mcb_signature = 0;        // 'M', or 'Z' for the last block of the chain
constexpr uint16_t mcb_owner = 1;            // PSP segment of the owner, 0 for a free block
constexpr uint16_t mcb_paragraphs = 3;       // size of the block in paragraphs, the header not counted

// BIOS data area, segment 40h.
constexpr uint16_t bios_data_segment = 0x40;
constexpr uint16_t bios_motor_count = 0x40;  // ticks until the diskette motor stops, 0 when off
constexpr uint16_t bios_ticks_low = 0x6C;    // timer ticks since midnight, lowest byte
constexpr uint16_t bios_ticks_high = 0x6D;   // the next byte, once every 256 ticks
