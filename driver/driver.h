// The command driver: the command line, the run sequence and its endings.
#pragma once

#include "driver/run.h"

extern const char version_banner[];

// Reads the words into prompt_mode, show_values, spec_arg and file_spec.
// "?" shows the usage screen and ends the run.
void scan_command_line(RunState& run, int argc, char** argv);

[[noreturn]] void show_usage();

// Draws and reads until a pick yields a line, which is then in fortune.
void pick_fortune(RunState& run);

void print_fortune(const RunState& run);

// With /p: installs the fortune in the root shell's PROMPT.
void prompt_mode_ending(RunState& run);
