#!/usr/bin/env python3
"""Runs one end-to-end case of VATRI.COM in DOSBox and checks what it left.

Each case writes a batch of commands into the [autoexec] section of a
generated DOSBox configuration, runs DOSBox headless over a fresh folder
mounted as C:, and then checks the files that the commands wrote there:
program output redirected to files, ERRORLEVEL marks, SET listings, and
dumps of the root shell's environment block and of the screen taken by
PROBE.COM, our test-only DOS program.

    dosbox_case.py CASE --dosbox PATH --vatri VATRI.COM --probe PROBE.COM
                   --sample VATRI --oracle offset_oracle --work DIR
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

from vatri_rules import (BANNER, BAR_PREFIX, BAR_SUFFIX, DEFAULT_PROMPT, USAGE, CaseFailed,
                         bar_entry, check, choosable_lines, entries_of, installed, pick_line,
                         show, without_room)

DOSBOX_TIMEOUT = 120


# ---- DOSBox ----

class Session:
    """The commands of one DOSBox run and the folder that it mounts as C:."""

    def __init__(self, args, name):
        self.args = args
        self.dir = os.path.join(args.work, name)
        self.drive = os.path.join(self.dir, "c")
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.drive)
        shutil.copy(args.vatri, os.path.join(self.drive, "VATRI.COM"))
        shutil.copy(args.probe, os.path.join(self.drive, "PROBE.COM"))
        shutil.copy(args.sample, os.path.join(self.drive, "VATRI"))
        self.lines = []
        self.runs = 0

    def put_file(self, name, data):
        with open(os.path.join(self.drive, name), "wb") as f:
            f.write(data)

    def command(self, line):
        self.lines.append(line)

    def vatri(self, arguments, lines=None, root=""):
        """Runs VATRI with its output in On.TXT and ERRORLEVEL marks in Ln.TXT;
        returns n.  With lines, the commands go there (a batch file); root is
        the way from the current directory to C:\."""
        self.runs += 1
        n = self.runs
        into = self.lines if lines is None else lines
        into.append(f"{root}VATRI {arguments} > {root}O{n}.TXT".replace("  ", " "))
        into.append(f"IF ERRORLEVEL 1 ECHO ONE > {root}L{n}.TXT")
        into.append(f"IF ERRORLEVEL 2 ECHO TWO >> {root}L{n}.TXT")
        return n

    def run(self):
        self.command("ECHO DONE > DONE.TXT")
        self.command("EXIT")
        config = os.path.join(self.dir, "dosbox.conf")
        with open(config, "w") as f:
            f.write("[sdl]\noutput=surface\n"
                    "[dosbox]\nmachine=svga_s3\nmemsize=4\n"
                    "[cpu]\ncore=normal\ncputype=386\ncycles=max\n"
                    "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
                    "[autoexec]\n"
                    f"mount c \"{self.drive}\"\nc:\n" + "\n".join(self.lines) + "\n")
        env = dict(os.environ, HOME=self.dir,
                   SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        log = os.path.join(self.dir, "dosbox.log")
        try:
            with open(log, "wb") as out:
                subprocess.run([self.args.dosbox, "-conf", config, "-noconsole"],
                               env=env, stdout=out, stderr=subprocess.STDOUT,
                               timeout=DOSBOX_TIMEOUT, check=False)
        except subprocess.TimeoutExpired:
            raise CaseFailed(f"DOSBox did not finish within {DOSBOX_TIMEOUT} s "
                             f"(a run hung?); see {self.dir}")
        check(os.path.exists(os.path.join(self.drive, "DONE.TXT")),
              f"DOSBox ended before the last command; see {log}")

    def read(self, name):
        path = os.path.join(self.drive, name)
        check(os.path.exists(path), f"{name} was not written")
        with open(path, "rb") as f:
            return f.read()

    def output(self, n):
        """The output of run n, after checking its exit status."""
        check(self.read(f"L{n}.TXT") == b"ONE\r\n",
              f"run {n}: exit status is not 1 (IF ERRORLEVEL marks: "
              f"{show(self.read(f'L{n}.TXT'))})")
        return self.read(f"O{n}.TXT")

    def set_listing(self, name):
        return self.read(name).split(b"\r\n")[:-1]


def expect_output(session, n, expected, what):
    got = session.output(n)
    check(got == expected, f"run {n} ({what}):\n  expected {show(expected)}\n  got      {show(got)}")


# ---- /o output ----

GROUP = re.compile(rb"\r\nRandom value1:   (\d+)\r\nRandom value2:   (\d+)"
                   rb"\r\nFile lenght:     (\d+)\r\nOffset:          (\d+)")


def oracle_offsets(args, pairs):
    text = "".join(f"{m} {length}\n" for m, length in pairs)
    out = subprocess.run([args.oracle], input=text.encode(), capture_output=True, check=True)
    return [int(x) for x in out.stdout.split()]


def check_values(args, data, output, n):
    """Checks the value groups of a /o run; returns the fortune, the rest of
    the output after the length line, and the offsets."""
    groups, at = [], 0
    while True:
        match = GROUP.match(output, at)
        if not match:
            break
        groups.append([int(x) for x in match.groups()])
        at = match.end()
    check(groups, f"run {n}: no value group in {show(output)}")
    pairs = [(100 * v1 + v2, length) for v1, v2, length, _ in groups]
    expected_offsets = oracle_offsets(args, pairs)
    fortune = b""
    for i, (v1, v2, length, offset) in enumerate(groups):
        where = f"run {n}, group {i + 1} {groups[i]}"
        check(0 <= v1 <= 10000 and 0 <= v2 <= 100, f"{where}: value out of range")
        check(length == (len(data) - 2) % 2**32,
              f"{where}: File lenght {length}, but the file has {len(data)} bytes")
        check(offset == expected_offsets[i],
              f"{where}: Offset {offset}, but {pairs[i][0]} millionths of {length} "
              f"is {expected_offsets[i]}")
        fortune = pick_line(data, offset)
        last = i == len(groups) - 1
        check(last or fortune == b"",
              f"{where}: the pick at {offset} yields {show(fortune)}, yet the run drew again")
        check(not last or fortune,
              f"{where}: the pick at {offset} yields no line, yet the run stopped drawing")
    length_line = b"\r\nString lenght:   %d\r\n\r\n" % len(fortune)
    rest = output[at:]
    check(rest.startswith(length_line),
          f"run {n}: expected {show(length_line)} after the values, got {show(rest)}")
    return fortune, rest[len(length_line):], [g[3] for g in groups]


# ---- the cases ----

def case_usage(args):
    """VATRI ?: the usage screen byte for byte, exit status 1."""
    s = Session(args, "usage")
    s.vatri("?")
    s.vatri("/P /O ?")
    s.run()
    expect_output(s, 1, USAGE, "VATRI ?")
    expect_output(s, 2, USAGE, "VATRI /P /O ?")


def case_command_tail(args):
    """The start-up's words, shown by PROBE.COM, which shares it: the path
    first, then the tail split at blanks and tabs, with a double-quoted
    stretch in one word without its quote marks."""
    s = Session(args, "tail")
    s.command('PROBE ARGS W1.TXT  one\t"two words"  a"b c"d "" /p/o\t')
    s.command("MD SUB")
    s.command("CD SUB")
    s.command("..\\PROBE ARGS ..\\W2.TXT")
    s.command("CD ..")
    s.run()
    expected = [b"C:\\PROBE.COM", b"ARGS", b"W1.TXT", b"one", b"two words", b"ab cd", b"",
                b"/p/o"]
    check(s.set_listing("W1.TXT") == expected,
          f"the words are {s.set_listing('W1.TXT')}, expected {expected}")
    expected = [b"C:\\PROBE.COM", b"ARGS", b"..\\W2.TXT"]
    check(s.set_listing("W2.TXT") == expected,
          f"from C:\\SUB the words are {s.set_listing('W2.TXT')}, expected {expected}")


def case_fortune(args):
    """Plain runs print a line that a pick can choose; /o runs print value
    groups that match the file and the extended-precision scaling, and the
    line chosen at the last offset."""
    data = open(args.sample, "rb").read()
    s = Session(args, "fortune")
    plain = [s.vatri("") for _ in range(3)]
    # A run takes less than a timer tick in DOSBox; waiting for the next
    # tick before each gives it other readings to draw with.
    valued = []
    for arguments in ["/o"] * 11 + ["/O VATRI"]:
        s.command("PROBE TICK -")
        valued.append(s.vatri(arguments))
    s.run()
    lines = choosable_lines(data)
    for n in plain:
        out = s.output(n)
        check(out.endswith(b"\r\n") and out[:-2] in lines,
              f"run {n}: {show(out)} is not a line of the sample and a line break")
    offsets = set()
    for n in valued:
        fortune, rest, seen = check_values(args, data, s.output(n), n)
        check(rest == fortune + b"\r\n",
              f"run {n}: expected the fortune {show(fortune)} and a line break, got {show(rest)}")
        offsets.update(seen)
    check(len(offsets) >= 3, f"only {len(offsets)} different offsets in {len(valued)} runs")


def case_failures(args):
    """Can't-open (a missing file, a mistyped switch, two switches run
    together, quoted words, the last of two names, a device), the long-line
    message, files from which no pick can yield a line, and "?" after /p
    touching nothing."""
    long_line = b"L" * 81 + b"\r\n"
    s = Session(args, "failures")
    s.put_file("LONG.TXT", long_line * 10)
    s.put_file("EMPTY.TXT", b"")
    s.put_file("BLANK.TXT", b"\r\n" * 20)
    cases = [("NOFILE.TXT", b"\r\nCan't open input file: NOFILE.TXT\r\n"),
             ("/x", b"\r\nCan't open input file: /x\r\n"),
             ("/p/o", b"\r\nCan't open input file: /p/o\r\n"),
             ('"NO FILE.TXT"', b"\r\nCan't open input file: NO FILE.TXT\r\n"),
             ('/o N"O FI"LE.TXT /p', b"\r\nCan't open input file: NO FILE.TXT\r\n"),
             ("A.TXT B.TXT", b"\r\nCan't open input file: B.TXT\r\n"),
             ("NUL", b"\r\nCan't open input file: NUL\r\n"),
             ("LONG.TXT", b"\r\nFile contains a string longer than 80 characters/n"),
             ("/p LONG.TXT", b"\r\nFile contains a string longer than 80 characters/n"),
             ("EMPTY.TXT", b"\r\nNo line of EMPTY.TXT can be picked as a fortune\r\n"),
             ("BLANK.TXT /p", b"\r\nNo line of BLANK.TXT can be picked as a fortune\r\n")]
    runs = [s.vatri(arguments) for arguments, _ in cases]
    s.command("PROBE ENV E0.BIN")
    untouched = [s.vatri("/p ?"), s.vatri("NOFILE.TXT /p ?")]
    s.command("PROBE ENV E1.BIN")
    s.run()
    for n, (arguments, expected) in zip(runs, cases):
        expect_output(s, n, expected, f"VATRI {arguments}")
    for n in untouched:
        expect_output(s, n, USAGE, "? after /p")
    check(s.read("E1.BIN") == s.read("E0.BIN"), "VATRI /p ? changed the root environment")


def check_install(args, data, before, after, fortune, tail):
    check(fortune in choosable_lines(data), f"the bar holds {show(fortune)}, not a choosable line")
    expected = installed(before, fortune)
    check(after == expected,
          "the root environment is not as the editor lays it out:\n"
          f"  expected {show(expected, 600)}\n  got      {show(after, 600)}")
    check(bar_entry(after)[1] == tail, f"the bar carries {show(bar_entry(after)[1])}, not {tail}")


def case_prompt(args):
    """/p at the root shell: the banner, then the root environment ends with
    the new PROMPT entry and is otherwise unchanged; a second /p replaces
    the bar and the entry does not grow."""
    data = open(args.sample, "rb").read()
    s = Session(args, "prompt")
    s.command("SET PROMPT=$n$g")
    s.command("SET TEMP=C:\\TMP")
    s.command("SET > S0.TXT")
    s.command("PROBE ENV E0.BIN")
    first = s.vatri("/p")
    s.command("PROBE ENV E1.BIN")
    s.command("SET > S1.TXT")
    second = s.vatri("/p /o")
    s.command("PROBE ENV E2.BIN")
    s.run()

    expect_output(s, first, b"\r\n" + BANNER, "VATRI /p")
    e0, e1, e2 = s.read("E0.BIN"), s.read("E1.BIN"), s.read("E2.BIN")
    fortune1, tail = bar_entry(e1)
    check_install(args, data, e0, e1, fortune1, b"$n$g")

    # SET shows the same: the old entries in their order, PROMPT last.
    s0, s1 = s.set_listing("S0.TXT"), s.set_listing("S1.TXT")
    new_entry = b"PROMPT=" + BAR_PREFIX + fortune1 + BAR_SUFFIX + b"$n$g"
    check(s1 == [e for e in s0 if not e.startswith(b"PROMPT=")] + [new_entry],
          f"SET after /p shows {s1}, expected {s0} without PROMPT and then {new_entry}")

    fortune2, rest, _ = check_values(args, data, s.output(second), second)
    check(rest == b"\r\n" + BANNER, f"run {second}: expected the banner, got {show(rest)}")
    check(bar_entry(e2)[0] == fortune2,
          f"the bar holds {show(bar_entry(e2)[0])}, but the last offset chose {show(fortune2)}")
    check_install(args, data, e1, e2, fortune2, b"$n$g")
    entry1, entry2 = entries_of(e1)[0][-1], entries_of(e2)[0][-1]
    check(len(entry2) - len(fortune2) == len(entry1) - len(fortune1),
          "the second /p made the PROMPT entry grow")


def case_secondary_shell(args):
    """COMMAND /C VATRI /P: the root shell's environment is the one changed,
    the secondary shell's own copy is not."""
    data = open(args.sample, "rb").read()
    s = Session(args, "secondary")
    batch = ["@ECHO OFF"]
    n = s.vatri("/P", batch)
    batch.append("SET > INNER.TXT")
    s.put_file("INNER.BAT", "\r\n".join(batch).encode() + b"\r\n")
    s.command("SET > S0.TXT")
    s.command("PROBE ENV E0.BIN")
    s.command("COMMAND /C INNER.BAT")
    s.command("PROBE ENV E1.BIN")
    s.run()
    expect_output(s, n, b"\r\n" + BANNER, "COMMAND /C VATRI /P")
    e0, e1 = s.read("E0.BIN"), s.read("E1.BIN")
    fortune, _ = bar_entry(e1)
    check_install(args, data, e0, e1, fortune, DEFAULT_PROMPT)
    check(s.set_listing("INNER.TXT") == s.set_listing("S0.TXT"),
          "the secondary shell's environment changed")


def case_no_room(args):
    """A root environment filled with SET: the banner, the four advice lines
    with the block's numbers, and the old entries kept with PROMPT last."""
    s = Session(args, "noroom")
    s.command("SET PROMPT=$p$g")
    s.command("SET TEMP=C:\\TMP")
    # DOSBox's SET refuses what no longer fits, so this fills the block.
    for i in range(20):
        s.command(f"SET FILL{i:02d}={'x' * 50}")
    s.command("SET > S0.TXT")
    s.command("PROBE ENV E0.BIN")
    n = s.vatri("/p")
    s.command("SET > S1.TXT")
    s.command("PROBE ENV E1.BIN")
    s.run()

    advice, put_back = without_room(s.read("E0.BIN"))
    expect_output(s, n, advice, "VATRI /p with no room")
    e1 = s.read("E1.BIN")
    check(e1 == put_back,
          f"the old entry was not put back as laid out:\n  expected {show(put_back, 1100)}"
          f"\n  got      {show(e1, 1100)}")
    s0, s1 = s.set_listing("S0.TXT"), s.set_listing("S1.TXT")
    check(s1 == [e for e in s0 if e != b"PROMPT=$p$g"] + [b"PROMPT=$p$g"],
          f"SET after the no-room run shows {s1}")


def case_bar(args):
    """The bar itself: PROBE expands the root PROMPT as a DOS shell does and
    sends it to DOSBox's ANSI console; row 1 then holds the fortune in bright
    white on blue across all 80 columns, and the user's prompt stands at the
    cursor in normal colours."""
    s = Session(args, "bar")
    s.command("SET PROMPT=$p$g")
    s.command("MD WORK")
    s.command("CD WORK")
    n = s.vatri("/p C:\\VATRI", root="C:\\")
    s.command("C:\\PROBE ENV C:\\E1.BIN")
    s.command("CLS")
    s.command("C:\\PROBE BAR C:\\B1.BIN")
    s.command("CD ..")
    s.run()

    check(s.output(n) == b"\r\n" + BANNER, f"run {n}: {show(s.output(n))}")
    fortune, tail = bar_entry(s.read("E1.BIN"))
    check(tail == b"$p$g", f"the bar carries {show(tail)}")
    screen = s.read("B1.BIN")
    check(len(screen) == 322, f"B1.BIN holds {len(screen)} bytes")
    top, row, column, cursor_row = screen[:160], screen[160], screen[161], screen[162:]
    text, colours = top[0::2], top[1::2]
    check(text == fortune.ljust(80),
          f"row 1 shows {show(text)}, expected the fortune {show(fortune)} from column 1")
    check(set(colours) == {0x1F},
          f"row 1 is not bright white on blue throughout: attributes {colours.hex()}")
    prompt = b"C:\\WORK>"
    check(row > 0, "the cursor is on the bar's row")
    line_text, line_colours = cursor_row[0::2], cursor_row[1::2]
    start = column - len(prompt)
    check(start >= 0 and line_text[start:column] == prompt,
          f"the cursor row {row + 1} shows {show(line_text)} with the cursor at column "
          f"{column + 1}; expected {prompt} just before it")
    check(set(line_colours[start:]) == {0x07},
          f"the user's prompt is not in normal colours: {line_colours[start:].hex()}")


CASES = {
    "usage": case_usage,
    "command_tail": case_command_tail,
    "fortune": case_fortune,
    "failures": case_failures,
    "prompt": case_prompt,
    "secondary_shell": case_secondary_shell,
    "no_room": case_no_room,
    "bar": case_bar,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("case", choices=sorted(CASES))
    for name in ("dosbox", "vatri", "probe", "sample", "oracle", "work"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    if not shutil.which(args.dosbox):
        print(f"FAIL: DOSBox not found at {args.dosbox}; run scripts/setup.sh")
        return 1
    try:
        CASES[args.case](args)
    except CaseFailed as failure:
        print(f"FAIL {args.case}: {failure}")
        return 1
    print(f"ok {args.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
