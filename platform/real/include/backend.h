// The real-mode side of the platform interface: a file name comes from a
// DOS command tail, and an environment block is another program's memory,
// reached through FS.
#pragma once

#include <stdint.h>

#include "platform/real/include/farmem.h"

// A command tail holds at most 126 characters; with the NUL, 128 is ample.
constexpr unsigned file_spec_capacity = 128;

// The most the search for a pick reads at once: half the 64 KiB segment
// that it shares with the program and its stack.  Each DOS call costs more
// than the bytes it reads.
constexpr int file_chunk_size = 32768;

// The search's scan for the end of a line looks for the line feed alone:
// one repne scasb finds it quicker than a loop of ours that tests three
// bytes, and a NUL or a Ctrl-Z is met in the window's look instead.
inline const uint8_t* scan_line(const uint8_t* bytes, uint32_t count)
{
    return static_cast<const uint8_t*>(__builtin_memchr(bytes, 0x0A, count));
}

// Every line after a line feed is one that a window may show: the search
// looks at the window of each.
struct ShowableLine {
    uint32_t at;
    bool found;
};

template <class Reach>
inline ShowableLine find_showable_line(const uint8_t*, uint32_t, uint32_t, uint32_t, Reach&)
{
    return {0, true};
}

// The search looks at a window's bytes one by one, with no count of its
// characters first: chars_within is declared only, so that a call of it
// left in the program would fail the link.
constexpr bool counts_chars_by_vectors = false;
bool chars_within(const uint8_t* bytes, uint32_t count, uint32_t most_chars);

// On DOS, --help, -h, --version, "--" and any other word that starts with
// "-" are file names like any other word.
constexpr bool host_options = false;

struct EnvBlock {
    uint16_t segment;

    uint8_t get(uint16_t at) const { return rdseg8(segment, at); }
    void put(uint16_t at, uint8_t value) const { wrseg8(segment, at, value); }
};
