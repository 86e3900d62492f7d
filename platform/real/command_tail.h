// The words of a program's command line, as DOS hands them over: the
// program's path from the end of its environment block, then the command
// tail at PSP:80h.
#pragma once

#include <stdint.h>

// The tail holds at most 127 characters, so at most 64 words follow the
// program's path; a path is at most 128 characters with its NUL.
struct CommandTail {
    char path[128];
    char text[128];
    char* words[66];
};

// Fills tail from the program's own PSP and returns the number of words,
// word 0 being the program's path; words[count] is null.
int split_command_tail(CommandTail& tail);

// The same with name as word 0, for a program that never looks at its own
// path: finding the path then costs it no code.
int split_command_tail(CommandTail& tail, const char* name);
