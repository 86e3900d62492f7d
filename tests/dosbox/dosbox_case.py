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
                   [--package VATRI.ZIP --license LICENSE]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import zipfile

from drive import Drive, expect_output, run_case
from value_groups import check_values, oracle_offsets
from vatri_rules import (AWKWARD_SAYINGS, BANNER, BAR_PREFIX, BAR_SUFFIX, DEFAULT_PROMPT, TIP, USAGE,
                         CaseFailed, bar_entry, bar_text, check, check_install, choosable_lines,
                         entries_of, installed, sayings_file, show, shown, without_room)

DOSBOX_TIMEOUT = 120


# ---- DOSBox ----

class Session(Drive):
    """The commands of one DOSBox run and the folder that it mounts as C:."""

    def run(self, timeout=DOSBOX_TIMEOUT):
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
                               timeout=timeout, check=False)
        except subprocess.TimeoutExpired:
            raise CaseFailed(f"DOSBox did not finish within {timeout} s "
                             f"(a run hung?); see {self.dir}")
        check(os.path.exists(os.path.join(self.drive, "DONE.TXT")),
              f"DOSBox ended before the last command; see {log}")


# ---- the cases ----

def case_usage(args):
    """VATRI ? and VATRI /?: the usage screen byte for byte, exit status 1.
    The host's --help, -h and --version are file names on DOS, as is /??."""
    s = Session(args, "usage")
    cases = [("?", USAGE), ("/P /O ?", USAGE), ("/?", USAGE), ("NOFILE.TXT /? /P", USAGE)]
    cases += [(word, b"\r\nCan't open input file: %s\r\n" % word.encode())
              for word in ("/??", "--help", "-h", "--version")]
    runs = [s.vatri(arguments) for arguments, _ in cases]
    s.run()
    for n, (arguments, expected) in zip(runs, cases):
        expect_output(s, n, expected, f"VATRI {arguments}")


def case_command_tail(args):
    """The start-up's words, shown by PROBE.COM, which shares it: the path
    first, then the tail split at blanks and tabs, with a double-quoted
    stretch in one word without its quote marks; a tail of more than 63
    characters whole, also for VATRI naming a file by a long path."""
    s = Session(args, "tail")
    s.command('PROBE ARGS W1.TXT  one\t"two words"  a"b c"d "" /p/o\t')
    s.command("MD SUB")
    s.command("CD SUB")
    s.command("..\\PROBE ARGS ..\\W2.TXT")
    s.command("CD ..")
    # A tail of more than 63 characters: its length byte is read whole.
    long_words = ["W3.TXT", "a" * 20, "b" * 20, "c" * 20, "end"]
    s.command("PROBE ARGS " + " ".join(long_words))
    folders = ["DEEPDIR%d" % i for i in range(1, 7)]
    os.makedirs(os.path.join(s.drive, *folders))
    with open(os.path.join(s.drive, *folders, "SAYINGS.TXT"), "wb") as f:
        f.write(b"Only the next line can be picked.\r\nDeep down, a saying.\r\n")
    deep = s.vatri("C:\\" + "\\".join(folders) + "\\SAYINGS.TXT")
    s.run()
    expect_output(s, deep, b"Deep down, a saying.\r\n", "VATRI on a path of 68 characters")
    words = [b"C:\\PROBE.COM", b"ARGS"] + [w.encode() for w in long_words]
    check(s.set_listing("W3.TXT") == words,
          f"a tail of {len(' '.join(long_words)) + 6} characters gives {s.set_listing('W3.TXT')}")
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


# The runs of the search case end in seconds; this limit only tells a run
# that ends from one that does not, on however busy a machine.
SEARCH_TIMEOUT = 600


def case_search(args):
    """Files on which the draw keeps missing, each run ending with the right
    output in seconds, where VATRI.COM once took minutes or more: a line
    before 16 MiB of carriage returns, through which a window read on at
    each pick; 4 MB of short lines that no draw reaches, for each of which
    the search looked up the draw; and /o on a file whose one line only the
    search finds, where the group of the pick taken comes last."""
    s = Session(args, "search")
    s.put_file("CR.TXT", b"a\nb\n" + b"\r" * (16 << 20))
    # In a file of 4 x 10^6 bytes the draw lands 1 or 2 bytes short of a
    # multiple of 4, never on the line feed before a "b".
    s.put_file("SHORT.TXT", b"\0\nb\n" * 1_000_000)
    # The line after the line feed where 123,456 millionths land, and no
    # other value.
    size = 4 << 20
    line_feed = oracle_offsets(args, [(123456, size - 2)])[0]
    rare = bytearray(size)
    rare[line_feed:line_feed + 7] = b"\nhello\n"
    s.put_file("RARE.TXT", bytes(rare))
    runs = [s.vatri("CR.TXT"), s.vatri("SHORT.TXT"), s.vatri("/o RARE.TXT")]
    s.run(SEARCH_TIMEOUT)
    expect_output(s, runs[0], b"b\r\n", "VATRI CR.TXT")
    expect_output(s, runs[1], b"\r\nNo line of SHORT.TXT can be picked as a fortune\r\n", "VATRI SHORT.TXT")
    fortune, rest, offsets = check_values(args, bytes(rare), s.output(runs[2]), runs[2])
    check(fortune == b"hello" and rest == b"hello\r\n" and offsets[-1] == line_feed,
          f"run {runs[2]}: the last pick at {offsets[-1]} gave {show(fortune)} and then {show(rest)}; "
          f"expected the line feed at {line_feed} and hello")



def case_prompt(args):
    """/p at the root shell: the banner, then the root environment ends with
    the new PROMPT entry and is otherwise unchanged (an XPROMPT entry
    before it included); a second /p replaces the bar and the entry does
    not grow."""
    data = open(args.sample, "rb").read()
    s = Session(args, "prompt")
    s.command("SET XPROMPT=keep me")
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
    check_install(data, e0, e1, fortune1, b"$n$g")

    # SET shows the same: the old entries in their order, PROMPT last.
    s0, s1 = s.set_listing("S0.TXT"), s.set_listing("S1.TXT")
    new_entry = b"PROMPT=" + BAR_PREFIX + bar_text(fortune1) + BAR_SUFFIX + b"$n$g"
    check(s1 == [e for e in s0 if not e.startswith(b"PROMPT=")] + [new_entry],
          f"SET after /p shows {s1}, expected {s0} without PROMPT and then {new_entry}")

    fortune2, rest, _ = check_values(args, data, s.output(second), second)
    check(rest == b"\r\n" + BANNER, f"run {second}: expected the banner, got {show(rest)}")
    check(bar_entry(e2)[0] == shown(fortune2),
          f"the bar holds {show(bar_entry(e2)[0])}, but the last offset chose {show(fortune2)}")
    check_install(data, e1, e2, fortune2, b"$n$g")
    entry1, entry2 = entries_of(e1)[0][-1], entries_of(e2)[0][-1]
    check(len(entry2) - len(fortune2) == len(entry1) - len(fortune1),
          "the second /p made the PROMPT entry grow")
    for name, block in (("E0", e0), ("E1", e1), ("E2", e2)):
        check(b"XPROMPT=keep me" in entries_of(block)[0],
              f"{name}.BIN has no entry XPROMPT=keep me: {entries_of(block)[0]}")


def case_sayings(args):
    """Sayings that hold prompt codes, control bytes and bytes above 7Fh, each
    put in the bar by /p: the root environment byte for byte as the editor
    lays it out (each "$" doubled, each control byte a blank), and the
    saying that holds the bar's own end five times over without the entry
    growing."""
    s = Session(args, "sayings")
    s.command("SET PROMPT=$p$g")
    s.command("PROBE ENV E0.BIN")
    runs = []
    for i, saying in enumerate(AWKWARD_SAYINGS + [TIP] * 4):
        s.put_file(f"S{i}.TXT", sayings_file([saying]))
        runs.append((s.vatri(f"S{i}.TXT /p"), saying, f"E{i + 1}.BIN"))
        s.command(f"PROBE ENV E{i + 1}.BIN")
    s.run()

    before = s.read("E0.BIN")
    for n, saying, dump in runs:
        expect_output(s, n, b"\r\n" + BANNER, f"VATRI /p with {show(saying)}")
        after = s.read(dump)
        check(after == installed(before, saying),
              f"{show(saying)}: the root environment is not as the editor lays it out:\n"
              f"  expected {show(installed(before, saying), 1100)}\n  got      {show(after, 1100)}")
        check(bar_entry(after) == (shown(saying), b"$p$g"),
              f"{show(saying)}: the bar shows {show(bar_entry(after)[0])}")
        before = after
    lengths = {len(entries_of(s.read(dump))[0][-1]) for _, saying, dump in runs if saying == TIP}
    check(len(lengths) == 1, f"the PROMPT entry grew over five runs: {sorted(lengths)}")


def from_a_shell(args, name, how):
    """VATRI /P from a batch file that how runs: the root shell's environment
    is the one changed, the shell's own copy is not."""
    data = open(args.sample, "rb").read()
    s = Session(args, name)
    batch = ["@ECHO OFF"]
    n = s.vatri("/P", batch)
    batch.append("SET > INNER.TXT")
    s.put_file("INNER.BAT", "\r\n".join(batch).encode() + b"\r\n")
    s.command("SET > S0.TXT")
    s.command("PROBE ENV E0.BIN")
    s.command(f"{how} INNER.BAT")
    s.command("PROBE ENV E1.BIN")
    s.run()
    expect_output(s, n, b"\r\n" + BANNER, f"{how} VATRI /P")
    e0, e1 = s.read("E0.BIN"), s.read("E1.BIN")
    fortune, _ = bar_entry(e1)
    check_install(data, e0, e1, fortune, DEFAULT_PROMPT)
    check(s.set_listing("INNER.TXT") == s.set_listing("S0.TXT"),
          "the secondary shell's environment changed")


def case_secondary_shell(args):
    """COMMAND /C VATRI /P."""
    from_a_shell(args, "secondary", "COMMAND /C")


def case_shell_escape(args):
    """VATRI /P from a program's shell escape: PROBE runs %COMSPEC% /C
    through EXEC, as file managers and editors do."""
    from_a_shell(args, "escape", "PROBE ESCAPE")


def case_no_room(args):
    """A root environment filled with SET: the banner, the four advice lines
    with the block's numbers, and the old entries kept with PROMPT last."""
    data = open(args.sample, "rb").read()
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

    advice, put_back = without_room(s.read("E0.BIN"), data)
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
    cursor in normal colours.  From a file of 80-character sayings the bar
    holds the first 79, and row 1 shows them and one blue blank."""
    eighty = b"A saying of eighty characters: " + b"." * 48 + b"!"
    eighty_file = (eighty + b"\r\n") * 4
    s = Session(args, "bar")
    s.put_file("EIGHTY.TXT", eighty_file)
    s.command("SET PROMPT=$p$g")
    s.command("MD WORK")
    s.command("CD WORK")
    bars = []
    for i, (name, data) in enumerate([("C:\\VATRI", open(args.sample, "rb").read()),
                                      ("C:\\EIGHTY.TXT", eighty_file)]):
        n = s.vatri(f"/p {name}", root="C:\\")
        s.command(f"C:\\PROBE ENV C:\\E{i}.BIN")
        s.command("CLS")
        s.command(f"C:\\PROBE BAR C:\\B{i}.BIN")
        bars.append((n, data, f"E{i}.BIN", f"B{i}.BIN"))
    s.command("CD ..")
    s.run()

    check(len(eighty) == 80, f"the long saying has {len(eighty)} characters")
    for n, data, env, bar in bars:
        check(s.output(n) == b"\r\n" + BANNER, f"run {n}: {show(s.output(n))}")
        fortune, tail = bar_entry(s.read(env))
        check(fortune in {shown(line) for line in choosable_lines(data)},
              f"run {n}: the bar holds {show(fortune)}, not the start of a choosable line")
        check(tail == b"$p$g", f"run {n}: the bar carries {show(tail)}")
        check_screen(s.read(bar), fortune, n)


def check_screen(screen, fortune, n, prompt=b"C:\\WORK>"):
    check(len(screen) == 322, f"run {n}: the screen dump holds {len(screen)} bytes")
    top, row, column, cursor_row = screen[:160], screen[160], screen[161], screen[162:]
    text, colours = top[0::2], top[1::2]
    check(text == fortune.ljust(80),
          f"run {n}: row 1 shows {show(text)}, expected the fortune {show(fortune)} from column 1")
    check(set(colours) == {0x1F},
          f"run {n}: row 1 is not bright white on blue throughout: attributes {colours.hex()}")
    check(row > 0, f"run {n}: the cursor is on the bar's row")
    line_text, line_colours = cursor_row[0::2], cursor_row[1::2]
    start = column - len(prompt)
    check(start >= 0 and line_text[start:column] == prompt,
          f"run {n}: the cursor row {row + 1} shows {show(line_text)} with the cursor at column "
          f"{column + 1}; expected {prompt} just before it")
    check(set(line_colours[start:]) == {0x07},
          f"run {n}: the cursor row is not in normal colours from the prompt on: "
          f"{line_colours[start:].hex()}")


# ---- the DOS package ----

PACKAGE_FILES = {"APPINFO/VATRI.LSM", "BIN/VATRI.COM", "BIN/VATRI", "DOC/VATRI/VATRI.TXT",
                 "DOC/VATRI/LICENSE.TXT"}
LSM_FIELDS = ["Title", "Version", "Entered-date", "Description", "Keywords", "Author",
              "Maintained-by", "Primary-site", "Platforms", "Copying-policy"]


def check_dos_text(name, data):
    """DOS text as any DOS program shows it: CR LF line ends, at most 80
    columns, printable ASCII (a subset of code page 437) and nothing else."""
    check(data.endswith(b"\r\n"), f"{name} does not end with CR LF")
    for number, line in enumerate(data[:-2].split(b"\r\n"), 1):
        where = f"{name}, line {number}"
        check(len(line) <= 80, f"{where} is {len(line)} columns wide")
        odd = [byte for byte in line if not 0x20 <= byte <= 0x7E]
        check(not odd, f"{where} holds {bytes(odd)!r}: a stray CR or LF, a tab, a control "
                       f"character or a byte outside ASCII")


def lsm_fields(lsm):
    """The fields of an LSM entry; a line that starts with blanks continues
    the field before it."""
    lines = lsm.decode("ascii").split("\r\n")[:-1]
    check(lines[0] == "Begin3" and lines[-1] == "End",
          f"the LSM entry does not run from Begin3 to End: {lines[0]!r} ... {lines[-1]!r}")
    fields, name = {}, None
    for line in lines[1:-1]:
        if line[:1] in (" ", "\t") and name:
            fields[name] += " " + line.strip()
            continue
        name, _, value = line.partition(":")
        check(_ == ":", f"the LSM line {line!r} is not a field")
        fields[name] = value.strip()
    return fields


def case_package(args):
    """VATRI.ZIP: the package layout, its text files as DOS text (the MIT
    licence among them), an LSM entry with every field, the program's
    version and the licence, and, unpacked into
    C:\APPS\VATRI, the packaged program run in DOSBox on the packaged
    sayings with only the PATH leading to BIN: by default in BIN and at the
    root, and as the guide's AUTOEXEC.BAT line, VATRI /p, at the root,
    where the next prompt shows the bar.  A named file, and a VATRI that is a folder,
    are not passed over for the sayings beside the program."""
    check(args.package and args.license, "the package case needs --package VATRI.ZIP and --license")
    s = Session(args, "package")
    for name in ("VATRI.COM", "PROBE.COM", "VATRI"):
        os.remove(os.path.join(s.drive, name))
    with zipfile.ZipFile(args.package) as package:
        files = {info.filename: info for info in package.infolist() if not info.is_dir()}
        check(set(files) == PACKAGE_FILES,
              f"the package holds {sorted(files)}, expected {sorted(PACKAGE_FILES)}")
        contents = {name: package.read(name) for name in files}
        package.extractall(os.path.join(s.drive, "APPS", "VATRI"))
    check(contents["BIN/VATRI.COM"] == open(args.vatri, "rb").read(),
          "the packaged VATRI.COM is not the one built")
    for name in ("APPINFO/VATRI.LSM", "BIN/VATRI", "DOC/VATRI/VATRI.TXT", "DOC/VATRI/LICENSE.TXT"):
        check_dos_text(name, contents[name])
    licence = open(args.license, "rb").read()
    check(contents["DOC/VATRI/LICENSE.TXT"] == licence.replace(b"\n", b"\r\n"),
          "DOC\\VATRI\\LICENSE.TXT is not the licence as DOS text")
    fields = lsm_fields(contents["APPINFO/VATRI.LSM"])
    missing = [field for field in LSM_FIELDS if not fields.get(field)]
    check(not missing, f"the LSM entry lacks {missing}")
    version = re.search(rb"Version (\S+)", BANNER).group(1).decode()
    check(fields["Version"] == version,
          f"the LSM entry gives version {fields['Version']}, the program {version}")
    check(fields["Copying-policy"] == "MIT" and licence.startswith(b"MIT License\n"),
          f"the LSM entry's copying policy is {fields['Copying-policy']}, the licence MIT")
    date = tuple(int(x) for x in fields["Entered-date"].split("-"))
    check(all(info.date_time[:3] == date for info in files.values()),
          "the packaged files are not dated as the LSM entry")

    # Only the PATH leads to BIN: VATRI.COM finds the sayings beside it from
    # any folder, unless a file is named or a VATRI that is no file is there.
    os.makedirs(os.path.join(s.drive, "TOOLS"))
    shutil.copy(args.probe, os.path.join(s.drive, "TOOLS", "PROBE.COM"))
    s.command("PATH Z:\\;C:\\APPS\\VATRI\\BIN")
    s.command("CD APPS\\VATRI\\BIN")
    in_bin = s.program("VATRI", root="C:\\")
    s.command("CD \\")
    usage = s.program("VATRI ?")
    at_root = s.program("VATRI")
    named = s.program("VATRI VATRI")
    s.command("MD FOLDER")
    s.command("MD FOLDER\\VATRI")
    s.command("CD FOLDER")
    folder = s.program("VATRI", root="C:\\")
    s.command("CD \\")
    s.command("SET PROMPT=$p$g")
    autoexec = s.program("VATRI /p")
    s.command("CLS")
    s.command("TOOLS\\PROBE BAR B.BIN")
    s.command("SET > S1.TXT")
    s.run()

    lines = choosable_lines(contents["BIN/VATRI"])
    for n, where in ((in_bin, "in BIN"), (at_root, "at the root")):
        out = s.output(n)
        check(out.endswith(b"\r\n") and out[:-2] in lines,
              f"VATRI {where} printed {show(out)}, not a line of the packaged sayings")
    expect_output(s, usage, USAGE, "VATRI ?")
    expect_output(s, named, b"\r\nCan't open input file: VATRI\r\n", "VATRI VATRI at the root")
    expect_output(s, folder, b"\r\nCan't open input file: VATRI\r\n", "VATRI beside a folder VATRI")
    expect_output(s, autoexec, b"\r\n" + BANNER, "VATRI /p at the root")
    entries = [e for e in s.set_listing("S1.TXT") if e.startswith(b"PROMPT=")]
    check(len(entries) == 1 and entries[0].startswith(b"PROMPT=" + BAR_PREFIX)
          and entries[0].endswith(BAR_SUFFIX + b"$p$g"),
          f"after /p the PROMPT entries are {entries}")
    fortune = entries[0][len(b"PROMPT=" + BAR_PREFIX):-len(BAR_SUFFIX + b"$p$g")]
    check(fortune in lines, f"the bar holds {show(fortune)}, not a line of the packaged sayings")
    check_screen(s.read("B.BIN"), shown(fortune), autoexec, b"C:\\>")


CASES = {
    "usage": case_usage,
    "command_tail": case_command_tail,
    "fortune": case_fortune,
    "failures": case_failures,
    "search": case_search,
    "prompt": case_prompt,
    "sayings": case_sayings,
    "secondary_shell": case_secondary_shell,
    "shell_escape": case_shell_escape,
    "no_room": case_no_room,
    "bar": case_bar,
    "package": case_package,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("case", choices=sorted(CASES))
    for name in ("dosbox", "vatri", "probe", "sample", "oracle", "work"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--package")
    parser.add_argument("--license")
    args = parser.parse_args()
    if not shutil.which(args.dosbox):
        print(f"FAIL: DOSBox not found at {args.dosbox}; run scripts/test.sh")
        return 1
    return run_case(CASES[args.case], args)


if __name__ == "__main__":
    sys.exit(main())
