// The host's side of the platform interface: a file name is any path the
// host allows, and an environment block is any array of bytes.
#pragma once

#include <stdint.h>

#include "platform/host/include/line_scan.h"
#include "platform/host/include/showable_line.h"

// PATH_MAX, its NUL included.
constexpr unsigned file_spec_capacity = 4096;

// The most the search for a pick reads at once: large reads cost the host
// less per byte.
constexpr int file_chunk_size = 256 * 1024;

// The host program also answers the options its users type elsewhere:
// --help and -h show the usage screen, --version the banner, "--" ends the
// options, and any other word that starts with "-" is refused.
constexpr bool host_options = true;

// The search's scan for the end of a line (scan_line, in line_scan.h) also
// stops at a NUL and at a Ctrl-Z, and from there the search passes every
// line that no window holds by masks of its bytes (find_showable_line, in
// showable_line.h), and every line that the search's reach says no pick
// lies near enough before: a run of lines of text with a NUL in each, of
// lines too long, or of lines the draw lands too far before, costs about a
// read of them.

// Before the search looks at a window's bytes one by one, it counts their
// characters by vectors (chars_within, in showable_line.h): a pick too far
// from the line it would yield is passed without that look.
constexpr bool counts_chars_by_vectors = true;

struct EnvBlock {
    uint8_t* bytes;

    uint8_t get(uint16_t at) const { return bytes[at]; }
    void put(uint16_t at, uint8_t value) const { bytes[at] = value; }
};
