// The few string operations the program needs, without a C library.
#pragma once

inline int text_length(const char* s)
{
    int n = 0;
    while (s[n])
        ++n;
    return n;
}
