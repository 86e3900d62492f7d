// The command driver: the program's entry, the command line and the /p
// ending.  It sits on top of the picker, the prompt installer and the
// locator.
#pragma once

#include "core/run_state.h"

extern const char version_banner[];

// The entry: runs the whole program over the command-line words, word 0
// being the program itself.  Ends the program; never returns.
[[noreturn]] void vatri_main(RunState& run, int argc, char** argv);

// Reads the words into prompt_mode, show_values, spec_arg and file_spec.
// "?" or "/?" shows the usage screen and ends the run; so do --help and
// -h on the host, where --version prints the banner, "--" ends the options,
// any other word that starts with "-" is a command-line error, and so is
// /p where the program runs on no DOS.
void scan_command_line(RunState& run, int argc, char** argv);

// With /p: prints the banner and installs the fortune in the root shell's
// PROMPT.
void prompt_mode_ending(RunState& run);
