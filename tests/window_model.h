// A window's pick worked out from the file's bytes, apart from the
// program's reader: what the search test and the search's fuzz target
// check the program's choices against.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "tests/fake_platform.h"

inline uint8_t byte_at(const FakeFile& file, uint64_t at)
{
    uint8_t byte = 0;
    file.read(at, &byte, 1);
    return byte;
}

// Whether the pick at offset ends the loop: the 256 bytes from offset on,
// CR dropped, up to 162 characters, cut at Ctrl-Z, searched up to the first
// NUL, a line of 1 or more characters between the first two line feeds.
inline bool pick_ends_loop(const FakeFile& file, uint64_t offset)
{
    std::string window;
    uint64_t end = std::min<uint64_t>(file.size, offset + 256);
    for (uint64_t at = offset; at < end && window.size() < 162; ++at) {
        char c = char(byte_at(file, at));
        if (c == '\x1A' || c == '\0')
            break;
        if (c != '\r')
            window += c;
    }
    size_t first = window.find('\n');
    if (first == std::string::npos)
        return false;
    size_t second = window.find('\n', first + 1);
    return second != std::string::npos && second > first + 1;
}
