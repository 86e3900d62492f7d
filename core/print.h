// Formatted output to standard output.  Understands %s, %d (an int that
// counts something, never negative) and %lu (unsigned long); any other
// character is printed as it stands.
#pragma once

void outf(const char* format, ...);

// Prints the message, then ends the run with exit status 1: every message
// that ends a run goes out through here.
[[noreturn]] void die(const char* format, ...);
