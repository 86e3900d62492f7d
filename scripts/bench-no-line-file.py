#!/usr/bin/env python3
"""Writes a fortune file from which no pick can yield a line, so that
vatri's search for a drawable pick reads all of it before the run ends:
scripts/bench-no-line-file.py BYTES PATH

The file is NUL bytes (a sparse file, so it costs no disk) and one line,
"A needle.", whose line feed before it stands between two drawable offsets.
A pick yields that line only from exactly that line feed, since from any
other offset its window holds a NUL before the line's end; so the file has
a line and the search must still read everything to tell that no pick
reaches it.  Prints the offset of that line feed."""
import sys
from fractions import Fraction

NEEDLE = b"\nA needle.\n"


def round_to_64_bits(x):
    """x > 0 rounded to a 64-bit significand, ties to even."""
    shift = 0
    while x >= 2**64:
        x /= 2
        shift -= 1
    while x < 2**63:
        x *= 2
        shift += 1
    whole, rest = int(x), x - int(x)
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and whole % 2):
        whole += 1
    return Fraction(whole, 2**shift) if shift >= 0 else Fraction(whole * 2**-shift)


def drawable_offset(millionths, data_length):
    """The offset a draw of millionths gives over data_length, as the
    program computes it in extended precision."""
    if millionths == 0 or data_length == 0:
        return 0
    quotient = round_to_64_bits(Fraction(millionths, 1000000))
    return int(round_to_64_bits(quotient * data_length)) % 2**32


def needle_offset(size):
    """A spot halfway between two drawable offsets from the middle of the
    file on.  Up to a million bytes of data every offset is drawable; from a
    mebibyte on, one offset in about twenty or more is not."""
    if size < 2**20:
        sys.exit(f"{size} bytes: take 1 MiB or more, so that some offsets are not drawable")
    data_length = size - 2
    m = 500000
    while drawable_offset(m + 1, data_length) - drawable_offset(m, data_length) < 2:
        m += 1
    low, high = drawable_offset(m, data_length), drawable_offset(m + 1, data_length)
    return low + (high - low) // 2


def main():
    size, path = int(sys.argv[1]), sys.argv[2]
    offset = needle_offset(size)
    with open(path, "wb") as f:
        f.truncate(size)
        f.seek(offset)
        f.write(NEEDLE)
    print(offset)


if __name__ == "__main__":
    main()
