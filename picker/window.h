// The window of a pick, which the reader and the search for a drawable pick
// share: the characters of the raw bytes at an offset, carriage returns
// dropped, cut before a Ctrl-Z, as far as a window holds them.
#pragma once

#include "core/run_state.h"

constexpr int window_size = 162;
// One read into the work buffer: the pick costs one seek and one read of
// it, wherever it lands.  Two lines of 80 characters with CR LF take 164
// bytes, so a window still holds them with 92 stray carriage returns.
constexpr int window_bytes = work_buffer_size;
constexpr uint8_t line_feed = 0x0A;
constexpr uint8_t carriage_return = 0x0D;
constexpr uint8_t end_of_text = 0x1A;

// Whether a window holds the stretch from its offset that spans 'bytes' raw
// bytes and keeps 'chars' characters: the one rule of how far a window
// reaches, for the reader and the search alike.
constexpr bool window_holds(uint32_t bytes, uint32_t chars)
{
    return bytes <= uint32_t(window_bytes) && chars <= uint32_t(window_size);
}

// Fills the start of work_buffer with the window at offset and returns its
// length, 0 to window_size characters.
int read_window(RunState& run, uint32_t offset);

// The line a window yields: the characters between its first two line
// feeds, searched up to its first NUL.  Returns the line's length and sets
// start, or returns -1 when the window holds no whole line.
int window_line(const uint8_t* window, int end, int& start);
