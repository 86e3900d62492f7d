// Formatted output to standard output.  Understands %s and %u, an unsigned
// (32 bits in both builds, so a uint32_t goes as it is); any other
// character is printed as it stands.  Every number the program prints is a
// count or an offset, never negative, and one conversion for them all is
// the smallest code on DOS.
#pragma once

void outf(const char* format, ...);

// Prints a message about a failure, then ends the run: every failure that
// ends a run is told through here or die_command_line.  Written as DOS
// shows it, with a blank line first; the host writes it as "vatri: " and
// the text (begin_failure in core/platform.h).
[[noreturn]] void die(const char* format, ...);

// A command line that the host program cannot take: the message, a line
// that points to --help, then the end with a command-line error's status.
[[noreturn]] void die_command_line(const char* format, ...);
