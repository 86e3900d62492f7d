// The four memory functions that gcc may call even in freestanding code,
// and memchr, with which the search for a pick finds line feeds.  The
// string instructions keep them short and quick; DS = ES throughout a .COM.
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

// One repne scasb: the 386 compares a byte a step without a loop of ours.
void* memchr(const void* bytes, int wanted, size_t count)
{
    const unsigned char* at = (const unsigned char*)bytes;
    if (count == 0)
        return 0;
    bool equal;
    asm volatile("repne scasb" : "+D"(at), "+c"(count), "=@cce"(equal) : "a"(wanted) : "memory");
    return equal ? (void*)(at - 1) : 0;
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
