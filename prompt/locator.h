// Finds the environment block of the root command shell: the shell at the
// top of the chain of programs that started one another.
#pragma once

#include "core/run_state.h"

// Sets env_block, env_cursor, env_size and env_free, or ends the run with a
// message when no block can be found.
void locate_shell_environment(RunState& run);
