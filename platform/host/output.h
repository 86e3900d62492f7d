// The host program's output and its end, as Linux tools have them: exit
// status 0 after a run that did what was asked, 1 after a failure, 2 after
// a command-line error, and each message about a failure on standard error
// as "vatri: ", the text and a line break.  out_write, begin_failure and
// end_program (core/platform.h) work this way on the host, so outf, die and
// die_command_line (core/print.h) follow it too: a host mode of its own
// prints with outf, fails with die or die_command_line, and ends with
// end_program, or with end_with_status for a status of its own.
#pragma once

constexpr int exit_done = 0;
constexpr int exit_failed = 1;
constexpr int exit_command_line = 2;

// Writes what is still buffered and ends the program with the status, or
// with exit_failed, and a message, if standard output could not be written.
[[noreturn]] void end_with_status(int status);
