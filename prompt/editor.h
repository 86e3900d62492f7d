// The environment block editor: takes the PROMPT entry out of a block of
// entries ("NAME=value\0" ... "\0"), counts what is free, and writes a new
// PROMPT entry that paints the fortune as a bar across the top line.
// It works on any block reached through an EnvBlock, byte by byte, in place.
#pragma once

#include <stdint.h>

#include "core/run_state.h"

// Free bytes the new entry needs beyond what strip charges: "PROMPT=", the
// bar around the longest fortune, and two NULs.
constexpr int32_t prompt_reserve = 123;

// The most characters of the fortune the bar carries: one short of a
// screen row.  A PC console moves the cursor to the next row as soon as
// the 80th column is written, so after an 80th character the bar's
// erase-to-end-of-line would paint all of row 2 blue over what the user
// had there.  An 80-character fortune goes into the bar as its first 79.
constexpr int longest_bar_text = longest_fortune - 1;

// Expects env_block, env_size, env_cursor = 0 and env_free = env_size.
// Moves the PROMPT entry (the first entry that starts with "PROMPT="; no
// other entry changes) behind the others, the user's own prompt from it
// (the value, or its part after an earlier bar; the default prompt for an
// empty one or none) into saved_prompt (work_buffer), leaves env_cursor on
// that entry, or on the terminator when there is none, and counts
// env_free: what is free once the entry is gone.  A block without a
// terminator, or a user's prompt over 142 characters, ends the run with a
// message and the block untouched.
void strip_prompt_entry(RunState& run);

// Writes the new PROMPT entry and the terminator at env_cursor.  The
// fortune is at most longest_bar_text characters here.  In the bar, a "$"
// of the fortune is written "$$" and a control byte as a blank, so that
// the shell shows each character as one cell of row 1.
void append_prompt_entry(RunState& run);

// The whole edit, as /p makes it: the fortune cut to longest_bar_text,
// strip, then the room rule, then the new entry, or the old one left
// last with advice.  The room rule wants more than prompt_reserve bytes
// free after the strip (more still when the bar's text takes over 80
// bytes), and the new entry must fit the block.  env_free is left
// as the strip counted it.
void install_prompt_entry(RunState& run);
