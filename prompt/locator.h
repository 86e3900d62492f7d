// Finds the environment block of the root command shell, the first shell
// DOS started, from any depth of programs and shells started under it.
#pragma once

#include "core/run_state.h"

// Sets env_block, env_cursor, env_size and env_free, or ends the run with a
// message when no block can be found.
void locate_shell_environment(RunState& run);
