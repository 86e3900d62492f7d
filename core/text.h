// The few string operations the program needs, without a C library.
#pragma once

inline int text_length(const char* s)
{
    int n = 0;
    while (s[n])
        ++n;
    return n;
}

inline char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Whole-word comparison that folds only the letters A to Z.
inline bool equal_ignoring_case(const char* a, const char* b)
{
    while (*a && ascii_lower(*a) == ascii_lower(*b)) {
        ++a;
        ++b;
    }
    return *a == *b;
}
