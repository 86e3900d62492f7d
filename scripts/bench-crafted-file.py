#!/usr/bin/env python3
"""Writes a crafted fortune file, one of the kinds that once kept a run of
vatri going for minutes or more, or its search for a drawable pick slower
than a read of the file: scripts/bench-crafted-file.py KIND BYTES PATH

  cr     carriage returns only, which a window once read on through to its
         162nd character; no line to pick
  short  the four bytes NUL, LF, "b", LF over and over: millions of short
         lines, none of which a draw reaches when BYTES is a multiple of
         4,000,000 (the draw then lands 1 or 2 bytes short of a multiple of
         4, never on the line feed before a "b"), for each of which the
         search once looked up the draw
  taken  "x", LF, "hello", LF, then NUL bytes (a sparse file): a line that
         only the search finds, so that the run takes the pick it found
  lf     line feeds only: empty lines, no line to pick; where BYTES - 2 is a
         multiple of 1,000,000 every draw lands on a whole byte, which once
         made the search take a slow step at every drawable offset
  text   lines of words, CR LF, each with a NUL in it, as a text file that
         was mangled or is not quite text: no line to pick, but a line
         feed every 20 to 80 bytes, so that the search meets a line at
         nearly every drawable offset
  textfirst, textmid, textctrlz  the same lines with the NUL first, the
         NUL at a random place, or a Ctrl-Z at a random place in each:
         a draw lands after the NUL in its own line as often as before it
  crpad  lines of a few words, each padded with 250 carriage returns, so
         that a window from the line before never reaches a line's end
  long   lines of 170 letters: each more than a window shows
  far    lines of 160 letters after one of 80: where BYTES is 161,000,002
         every draw lands 80 bytes into a line, too far for a window to
         hold the next line, however many lines may be shown
  farcrlf  the same, ended CR LF: where BYTES is 162,000,002 every draw
         lands 80 bytes into a line, and a window that reaches the next
         line's end holds two carriage returns
  farcr  the same as far with three carriage returns among each line's
         letters, so that no 64 bytes of it are letters alone
  farpair  lines of 82 letters after one of 81: where BYTES is 166,000,002
         every draw lands two bytes into a line, and the two lines that
         begin before the next draw are each too far from the draw before
         them for a window to hold

Prints the last line the run should print."""
import sys

CHUNK = 1 << 20


def write_repeated(path, pattern, size, mode="wb"):
    block = pattern * (CHUNK // len(pattern))
    with open(path, mode) as f:
        left = size
        while left > 0:
            piece = block[:left]
            f.write(piece)
            left -= len(piece)


def mangled_text(mark=0, where="last"):
    """A mebibyte or a little less of whole lines of 18 to 78 characters,
    each with 'mark' (a NUL or a Ctrl-Z) in place of its last character,
    its first or a random one ('where': "last", "first" or "any"), from a
    fixed linear congruential generator, so that every run of the script
    writes the same text."""
    words = [b"build", b"cache", b"disk", b"editor", b"kernel", b"loop", b"manual", b"patch",
             b"pointer", b"printer", b"prompt", b"release", b"stack", b"test", b"the", b"a"]
    state = 1990

    def next_random(n):
        nonlocal state
        state = (state * 69069 + 1) % 2**32
        return (state >> 16) % n

    text = bytearray()
    while len(text) < CHUNK:
        line = bytearray()
        limit = 18 + next_random(61)
        while len(line) < limit:
            line += words[next_random(len(words))] + b" "
        line = line[:limit]
        line[limit - 1 if where == "last" else 0 if where == "first" else next_random(limit)] = mark
        text += line + b"\r\n"
    return bytes(text[:text.rindex(b"\n", 0, CHUNK) + 1])


# The kinds of mangled text: the mark and where it goes in each line.
MANGLED = {"text": (0, "last"), "textfirst": (0, "first"), "textmid": (0, "any"),
           "textctrlz": (0x1A, "any")}


def main():
    kind, size, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    name = path.rsplit("/", 1)[-1]
    if kind == "cr":
        write_repeated(path, b"\r", size)
    elif kind == "short":
        if size % 4_000_000:
            sys.exit(f"{size} bytes: take a multiple of 4,000,000, so that no draw reaches a line")
        write_repeated(path, b"\0\nb\n", size)
    elif kind == "lf":
        write_repeated(path, b"\n", size)
    elif kind in MANGLED:
        write_repeated(path, mangled_text(*MANGLED[kind]), size)
    elif kind == "long":
        write_repeated(path, b"x" * 170 + b"\n", size)
    elif kind == "far":
        with open(path, "wb") as f:
            f.write(b"h" * 80 + b"\n")
        write_repeated(path, b"q" * 160 + b"\n", size - 81, "ab")
    elif kind == "farcrlf":
        with open(path, "wb") as f:
            f.write(b"h" * 80 + b"\r\n")
        write_repeated(path, b"q" * 160 + b"\r\n", size - 82, "ab")
    elif kind == "farcr":
        with open(path, "wb") as f:
            f.write(b"h" * 80 + b"\n")
        write_repeated(path, (b"q" * 52 + b"\r") * 3 + b"q\n", size - 81, "ab")
    elif kind == "farpair":
        with open(path, "wb") as f:
            f.write(b"h" * 81 + b"\n")
        write_repeated(path, b"q" * 82 + b"\n", size - 82, "ab")
    elif kind == "crpad":
        write_repeated(path, b"a few words here" + b"\r" * 250 + b"\n", size)
    elif kind == "taken":
        with open(path, "wb") as f:
            f.write(b"x\nhello\n")
            f.truncate(size)
        print("hello")
        return
    else:
        sys.exit(f"unknown kind {kind}: cr, short, taken, lf, crpad, long, far, farcrlf, farcr, farpair, {', '.join(MANGLED)}")
    print(f"No line of {name} can be picked as a fortune")


if __name__ == "__main__":
    main()
