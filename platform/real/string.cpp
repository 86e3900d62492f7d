// The four memory functions that gcc may call even in freestanding code.
// The string instructions keep them short; DS = ES throughout a .COM.
#include <stddef.h>

extern "C" {

void* memcpy(void* to, const void* from, size_t count)
{
    void* start = to;
    asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
    return start;
}

void* memmove(void* to, const void* from, size_t count)
{
    if (to <= from || (const char*)from + count <= (char*)to)
        return memcpy(to, from, count);
    // Backwards, from the last byte, when the ranges overlap that way.
    char* last_to = (char*)to + count - 1;
    const char* last_from = (const char*)from + count - 1;
    asm volatile("std\n\trep movsb\n\tcld"
                 : "+D"(last_to), "+S"(last_from), "+c"(count)
                 :
                 : "memory");
    return to;
}

void* memset(void* to, int value, size_t count)
{
    void* start = to;
    asm volatile("rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
    return start;
}

int memcmp(const void* a, const void* b, size_t count)
{
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    for (size_t i = 0; i < count; ++i)
        if (x[i] != y[i])
            return x[i] - y[i];
    return 0;
}
}
