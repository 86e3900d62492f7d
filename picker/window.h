// The window of a pick, which the reader and the reachability check share:
// up to window_size characters read at an offset, carriage returns dropped,
// cut before a Ctrl-Z.
#pragma once

#include "core/run_state.h"

constexpr int window_size = 162;
constexpr uint8_t line_feed = 0x0A;
constexpr uint8_t carriage_return = 0x0D;
constexpr uint8_t end_of_text = 0x1A;

// Fills the start of work_buffer with the text at offset and returns its
// length, 0 to window_size characters.
int read_window(RunState& run, uint32_t offset);

// The line a window yields: the characters between its first two line
// feeds, searched up to its first NUL.  Returns the line's length and sets
// start, or returns -1 when the window holds no whole line.
int window_line(const uint8_t* window, int end, int& start);
