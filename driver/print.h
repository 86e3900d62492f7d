// Formatted output to standard output.  Understands %s, %d (int) and
// %lu (unsigned long); any other character is printed as it stands.
#pragma once

void outf(const char* format, ...);
