// Everything one run of the program knows.  The program keeps a single
// RunState; tests build a fresh one per case.  Every field starts at zero.
#pragma once

#include <stdint.h>

#include "core/platform.h"

constexpr int longest_fortune = 80;
constexpr int fortune_capacity = longest_fortune + 1;   // and its NUL
constexpr int work_buffer_size = 256;

// The numbers come before the arrays, and the arrays most indexed come
// first: in 16-bit code a field that starts within 128 bytes of the start
// is reached with a one-byte displacement, one further on with four.
struct RunState {
    // Command line
    int16_t prompt_mode;      // 1 with /p: the fortune goes into PROMPT
    int16_t show_values;      // 1 with /o: print the values of each pick
    int16_t spec_arg;         // index of the word naming the file, 0 for none

    // Fortune picker
    uint32_t data_length;     // file length - 2, modulo 2^32
    uint32_t pick_offset;     // where the next window is read
    uint32_t rng_state;
    uint32_t draw_key;        // the readings behind the latest draw
    uint32_t found_millionths;  // the draw value of the pick the search found

    // Prompt installer
    EnvBlock env_block;       // the block being edited
    uint16_t env_cursor;      // offset into env_block
    int32_t env_size;         // capacity in bytes
    int32_t env_free;         // running count of free bytes

    char fortune[fortune_capacity];
    uint8_t work_buffer[work_buffer_size];  // pick window, then saved_prompt
    char file_spec[file_spec_capacity];
    uint8_t file_chunk[file_chunk_size];    // the search's reads of the file
};
