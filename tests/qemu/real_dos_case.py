#!/usr/bin/env python3
"""Runs a batch of end-to-end cases of VATRI.COM on a real DOS booted in QEMU
and checks what DOS wrote.

A batch boots a copy of a DOS boot floppy, MS-DOS 4.00 or FreeDOS, in QEMU
(emulated, no KVM, no display).  VATRI.COM, PROBE.COM, the sayings files, a
CONFIG.SYS and an AUTOEXEC.BAT go on the copy with mtools.  AUTOEXEC.BAT
holds the commands of every case of the batch, with echo off, and ends with
PROBE QUIT, which ends QEMU through its isa-debug-exit device.  The files
the commands wrote are then copied off the floppy, and each case checks its
own: program output, ERRORLEVEL marks, SET listings, and PROBE's dumps of
the root environment, the screen and the clock readings.  The cases of a
batch share one boot, so none of them may leave what another one reads.

    real_dos_case.py BATCH --system msdos4|freedos --images DIR --qemu PATH
                     --vatri VATRI.COM --probe PROBE.COM --sample VATRI
                     --oracle offset_oracle --work DIR

Where DIR holds no image of the system, the batch is skipped: exit status 77.
"""

import argparse
import calendar
import datetime
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dosbox"))
from boot_ready import not_ready  # noqa: E402
from drive import Drive, expect_output  # noqa: E402
from screen import ScreenBatch, check_before, expect_bar_after_banner, expect_screen, prompted  # noqa: E402
from value_groups import check_values, value_groups  # noqa: E402
from vatri_rules import (AWKWARD_SAYINGS, BANNER, USAGE, CaseFailed, bar_entry,  # noqa: E402
                         check, check_install, entries_of, installed, sayings_file, show, shown,
                         without_room)

# Only a hang comes near it: a boot and its batch take seconds.
BOOT_TIMEOUT = 300
# The date and time the emulated clock starts from: far from midnight, and
# in December, when the program's clock has no summer hour.
CLOCK_START = datetime.datetime(2026, 12, 15, 10, 0, 0)
# The root environment's size (SHELL ... /E:) where a case does not ask for
# another: room for every case's entries.
ROOT_ENVIRONMENT = 1024


class System:
    def __init__(self, title, image, config, draws_the_bar, marks_the_end=False):
        self.title = title
        self.image = image
        self.config = config            # CONFIG.SYS, with {size} for /E:
        self.draws_the_bar = draws_the_bar
        self.marks_the_end = marks_the_end

    def shell(self, block):
        """A block as the shell leaves it by the time PROBE dumps it: FreeCOM
        writes a word of 0 after the terminator whenever it starts a program
        (the count of strings, which DOS puts there in a program's block)."""
        if not self.marks_the_end:
            return block
        _, end = entries_of(block)
        return block[:end + 1] + b"\0\0" + block[end + 3:]


SYSTEMS = {
    # MS-DOS 4.00's COMMAND.COM expands PROMPT, and ANSI.SYS acts on the
    # bar's escape sequences: the screen shows the bar as a user sees it.
    "msdos4": System("MS-DOS 4.00", "msdos4.img",
                     "DEVICE=ANSI.SYS\r\nSHELL=COMMAND.COM /P /E:{size}\r\n", True),
    # FreeDOS's image has no ANSI driver, so its screen shows the escape
    # sequences as text: FreeDOS shows the environment bytes only.
    "freedos": System("FreeDOS", "freedos.img",
                      "SHELL=A:\\COMMAND.COM /E:{size} /P\r\n", False, marks_the_end=True),
}


# ---- QEMU ----

def mtools(*arguments):
    done = subprocess.run(arguments, capture_output=True, check=False,
                          env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    check(done.returncode == 0,
          f"{' '.join(arguments[:2])} failed: {done.stderr.decode(errors='replace').strip()}")


class Session(Drive, ScreenBatch):
    """The commands of one boot, and the folder whose files go to the root
    of the floppy, A:, and come back from it after the run."""

    def __init__(self, args, name):
        super().__init__(args, f"{args.system}_{name}")
        self.system = SYSTEMS[args.system]
        self.command("@ECHO OFF")

    def prompt_between(self, name, root=""):
        """Echo goes on for the one line after the prompt, so the shell draws
        its prompt before that line only.  Where the cases do not read the
        screen, nothing is recorded."""
        if not self.system.draws_the_bar:
            return b""
        self.command("@ECHO ON")
        line = super().prompt_between(name, root)
        self.command("@ECHO OFF")
        return line

    def boot(self, environment_size=ROOT_ENVIRONMENT, config=""):
        self.put_file("CONFIG.SYS",
                      (config + self.system.config.format(size=environment_size)).encode())
        self.put_file("AUTOEXEC.BAT", "".join(line + "\r\n" for line in
                                              self.lines + ["PROBE QUIT -"]).encode())
        floppy = os.path.join(self.dir, "floppy.img")
        shutil.copyfile(os.path.join(self.args.images, self.system.image), floppy)
        mtools("mcopy", "-s", "-o", "-i", floppy,
               *[os.path.join(self.drive, name) for name in sorted(os.listdir(self.drive))], "::/")
        log = os.path.join(self.dir, "qemu.log")
        try:
            with open(log, "wb") as out:
                done = subprocess.run(
                    [self.args.qemu, "-accel", "tcg", "-m", "4", "-display", "none",
                     "-no-reboot", "-net", "none", "-serial", "none", "-parallel", "none",
                     "-monitor", "none", "-rtc", f"base={CLOCK_START.isoformat()}",
                     "-drive", f"file={floppy},if=floppy,format=raw", "-boot", "a",
                     "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04"],
                    stdout=out, stderr=subprocess.STDOUT, timeout=BOOT_TIMEOUT, check=False)
        except subprocess.TimeoutExpired:
            raise CaseFailed(f"{self.system.title} did not reach PROBE QUIT within "
                             f"{BOOT_TIMEOUT} s (a run hung?); see {self.dir}")
        # The exit device makes QEMU end with status 1 when the guest writes 0.
        check(done.returncode == 1,
              f"QEMU ended with status {done.returncode} before PROBE QUIT; see {log}")
        mtools("mcopy", "-n", "-o", "-i", floppy, "::/*", self.drive + "/")


def run_checks(system, checks):
    """Runs each case's check and says how it went; returns the exit status."""
    failed = 0
    for name, check_case in checks:
        try:
            check_case()
        except CaseFailed as failure:
            print(f"FAIL {system} {name}: {failure}")
            failed += 1
        else:
            print(f"ok {system} {name}")
    return 1 if failed else 0


def boot_and_check(s, checks, environment_size=ROOT_ENVIRONMENT, config=""):
    """Boots s and runs checks, a list of (name, check); returns the exit
    status.  config goes at the start of CONFIG.SYS."""
    try:
        s.boot(environment_size, config)
    except CaseFailed as failure:
        print(f"FAIL {s.args.system} {os.path.basename(s.dir)}: {failure}")
        return 1
    return run_checks(s.args.system, checks)


def boot_batch(args, name, cases, config=""):
    """One boot for all of cases: each adds its commands and returns its
    check."""
    s = Session(args, name)
    return boot_and_check(s, [(case.__name__, case(s)) for case in cases], config=config)


def sample(s):
    with open(s.args.sample, "rb") as f:
        return f.read()


# ---- the prompt ----

def case_bar(s):
    """VATRI /p after the user's own lines, in A:\\WORK: the root block gets
    the new entry as the editor lays it out.  With MS-DOS 4.00 and ANSI.SYS
    the next prompt paints the saying on row 1 from column 1, all 80 cells
    bright white on blue, the user's prompt goes on where the cursor was (after
    the banner) in normal colours, and every other cell stays as it was."""
    s.user_screen()
    s.command("@MD WORK")
    s.command("@CD WORK")
    s.command("@A:\\PROBE ENV A:\\BAR0.ENV")
    s.command("@A:\\VATRI /p A:\\VATRI")
    echoed = s.prompt_between("B", root="A:\\")
    s.command("@A:\\PROBE ENV A:\\BAR1.ENV")
    s.command("@CD \\")

    def check_case():
        after = s.read("BAR1.ENV")
        fortune, _ = bar_entry(after)
        check_install(sample(s), s.read("BAR0.ENV"), after, fortune, b"$p$g", s.system.shell)
        if not s.system.draws_the_bar:
            return
        expect_bar_after_banner(s.screen("B0"), s.screen("B1"), b"\r\nA:\\WORK>", echoed, fortune)
    return check_case


def case_other_variables(s):
    """XPROMPT, PROMPTX and a lower-case prompt, all before PROMPT, where a
    search that took any of them for PROMPT would find it first: /p takes
    out only PROMPT, the block is byte for byte as the editor lays it out,
    and SET shows the other three as they were.  PROBE puts in the
    lower-case name and PROMPT after it: MS-DOS's SET writes names in
    capitals, and FreeCOM's takes prompt for PROMPT, so this case comes
    last in its batch."""
    s.command("SET PROMPT=")
    s.command("SET XPROMPT=keep me")
    s.command("SET PROMPTX=keep me too")
    s.put_file("LOWER.ENV", b"prompt=lower case is another name\0PROMPT=$n$g\0")
    s.command("PROBE PUT LOWER.ENV")
    s.command("SET > OTHER0.TXT")
    s.command("PROBE ENV OTHER0.ENV")
    n = s.vatri("/p")
    s.command("PROBE ENV OTHER1.ENV")
    s.command("SET > OTHER1.TXT")
    kept = [b"XPROMPT=keep me", b"PROMPTX=keep me too", b"prompt=lower case is another name"]

    def check_case():
        expect_output(s, n, b"\r\n" + BANNER, "VATRI /p")
        before, after = s.read("OTHER0.ENV"), s.read("OTHER1.ENV")
        check(all(entry in entries_of(before)[0] for entry in kept),
              f"the set-up did not make the entries {kept}: {entries_of(before)[0]}")
        fortune, _ = bar_entry(after)
        check_install(sample(s), before, after, fortune, b"$n$g", s.system.shell)
        listing = s.set_listing("OTHER1.TXT")
        check([e for e in listing if e in kept] == kept,
              f"SET after /p shows {listing}; expected {kept} among them")
        check(listing[:-1] == [e for e in s.set_listing("OTHER0.TXT")
                               if not e.startswith(b"PROMPT=")],
              f"SET after /p shows {listing}")
    return check_case


def case_repeated(s):
    """/p three times at the root: each run replaces the bar as the editor
    lays it out, and the entry never grows beyond its saying."""
    s.command("SET PROMPT=$p$g")
    s.command("PROBE ENV AGAIN0.ENV")
    runs = []
    for i in range(1, 4):
        runs.append(s.vatri("/p"))
        s.command(f"PROBE ENV AGAIN{i}.ENV")

    def check_case():
        data = sample(s)
        for i, n in enumerate(runs, 1):
            expect_output(s, n, b"\r\n" + BANNER, f"VATRI /p, run {i}")
            before, after = s.read(f"AGAIN{i - 1}.ENV"), s.read(f"AGAIN{i}.ENV")
            fortune, _ = bar_entry(after)
            check_install(data, before, after, fortune, b"$p$g", s.system.shell)
    return check_case


SHELL_SAYING = b"Deep in a shell, the root still hears it."
# A resident program that DOS loads before the root shell, below it in
# memory, as INSTALL= does.
RESIDENT = "INSTALL=A:\\PROBE.COM STAY -\r\n"


def from_a_shell(s, name, how, lines_before_exit=False):
    """The commands of one case: PROMPT=$p$g in the root block, then VATRI /p
    run by how from a batch file (or, for an interactive shell, typed into
    it and ended with EXIT), then the root block again.  Returns the check:
    the banner, and the root block as the editor lays out the bar in it."""
    s.command("SET PROMPT=$p$g")
    s.command(f"PROBE ENV {name}0.ENV")
    lines = [] if lines_before_exit else ["@ECHO OFF"]
    n = s.vatri("/p SHELLS.TXT", lines)
    if lines_before_exit:
        s.put_file(f"{name}.TXT", "".join(line + "\r\n" for line in lines + ["EXIT"]).encode())
        s.command(how.format(f"{name}.TXT"))
    else:
        s.put_file(f"{name}.BAT", "".join(line + "\r\n" for line in lines).encode())
        s.command(how.format(f"{name}.BAT"))
    s.command(f"PROBE ENV {name}1.ENV")

    def check_case():
        expect_output(s, n, b"\r\n" + BANNER, how.format(name))
        before, after = s.read(f"{name}0.ENV"), s.read(f"{name}1.ENV")
        expected = s.system.shell(installed(before, SHELL_SAYING))
        check(after == expected, f"{how.format(name)}: the root block is not as the editor lays "
              f"it out:\n  expected {show(expected, 600)}\n  got      {show(after, 600)}")
    return check_case


def case_command_c(s):
    """COMMAND /C runs a batch with VATRI /p.  Every COMMAND.COM names itself
    as its own parent, so the walk up the parents stops at the secondary
    shell: the root shell is found in DOS's chain of memory blocks, past the
    resident program below it, and its block gets the bar."""
    s.put_file("SHELLS.TXT", sayings_file([SHELL_SAYING]))
    return from_a_shell(s, "ONE", "COMMAND /C {}")


def case_nested_command_c(s):
    """COMMAND /C COMMAND /C: two secondary shells, the root's block edited."""
    return from_a_shell(s, "TWO", "COMMAND /C COMMAND /C {}")


def case_shell_escape(s):
    """A program's shell escape: PROBE gives back its spare memory and runs
    %COMSPEC% /C through EXEC, as file managers and editors do; the root's
    block gets the bar."""
    return from_a_shell(s, "ESC", "PROBE ESCAPE {}")


def case_interactive_shell(s):
    """An interactive COMMAND: VATRI /p typed into it, then EXIT.  The root
    block gets the bar, and on MS-DOS 4.00's screen the root shell's next
    prompt paints it on row 1."""
    s.user_lines()
    check_block = from_a_shell(s, "TYPED", "COMMAND < {}", lines_before_exit=True)
    echoed = s.prompt_between("T")

    def check_case():
        check_block()
        if s.system.draws_the_bar:
            expect_screen(s.screen("T1"), prompted(s.screen("T0"), b"\r\nA:\\>", echoed,
                                                   SHELL_SAYING), "the root's prompt after EXIT")
    return check_case


EIGHTY = [b"Eighty characters fill a screen row to the brim; the last one has nowhere to go.",
          b"Every row counts: this saying holds eighty characters and not a single one more."]


def case_eighty(s):
    """A saying of exactly 80 characters: the bar carries its first 79.  On
    MS-DOS 4.00's screen, row 1 shows them and a blank, all 1Fh, and row 2
    keeps the user's line: the cursor never wraps onto it."""
    s.put_file("EIGHTY.TXT", sayings_file(EIGHTY))
    s.user_screen()
    s.command("@PROBE ENV EIGHTY0.ENV")
    s.command("@VATRI EIGHTY.TXT /p")
    echoed = s.prompt_between("E")
    s.command("@PROBE ENV EIGHTY1.ENV")

    def check_case():
        after = s.read("EIGHTY1.ENV")
        fortune, _ = bar_entry(after)
        check(fortune in [shown(saying) for saying in EIGHTY],
              f"the bar holds {show(fortune)}, not the first 79 characters of a saying")
        check_install(s.read("EIGHTY.TXT"), s.read("EIGHTY0.ENV"), after, fortune, b"$p$g",
                      s.system.shell)
        if s.system.draws_the_bar:
            before = s.screen("E0")
            check_before(before, "VATRI /p with an 80-character saying")
            expect_screen(s.screen("E1"), prompted(before, b"\r\nA:\\>", echoed, fortune),
                          "the prompt after VATRI /p with an 80-character saying")
    return check_case


LONG_PROMPT = b"$p$g" + b" and then the user's own words, long enough that no bar can carry them" * 3


def case_long_prompt(s):
    """A PROMPT of 150 characters, more than the 142 a bar can carry: /p
    refuses with a message that names the count, and the root block stays
    byte for byte.  A command line cannot hold such a SET, so PROBE puts the
    entry in."""
    value = LONG_PROMPT[:150]
    s.command("SET PROMPT=")
    s.put_file("LONG.ENV", b"PROMPT=" + value + b"\0")
    s.command("PROBE PUT LONG.ENV")
    s.command("PROBE ENV LONG0.ENV")
    n = s.vatri("/p")
    s.command("PROBE ENV LONG1.ENV")
    s.command("SET PROMPT=$p$g")

    def check_case():
        check(b"PROMPT=" + value in entries_of(s.read("LONG0.ENV"))[0],
              "the set-up did not make the long PROMPT entry")
        expect_output(s, n, b"\r\n" + BANNER +
                      b"\r\nPROMPT is too long to carry over: %d characters\r\n" % len(value),
                      "VATRI /p with a long PROMPT")
        check(s.read("LONG1.ENV") == s.read("LONG0.ENV"),
              "the refusal changed the root block")
    return check_case


# ---- runs without /p ----

def case_usage_and_missing_file(s):
    """VATRI ? and VATRI /? show the usage (the shells pass /? on to a
    program), VATRI NOFILE.TXT the can't-open message: each byte for byte,
    with errorlevel 1."""
    usages = [(arguments, s.vatri(arguments)) for arguments in ("?", "/?")]
    missing = s.vatri("NOFILE.TXT")

    def check_case():
        for arguments, n in usages:
            expect_output(s, n, USAGE, f"VATRI {arguments}")
        expect_output(s, missing, b"\r\nCan't open input file: NOFILE.TXT\r\n",
                      "VATRI NOFILE.TXT")
    return check_case


# ---- the sayings beside the program ----

BESIDE_SAYINGS = [b"Sayings that travel with the program.", b"The sayings in BIN, found by PATH."]


def batch_beside(args):
    """VATRI.COM and its own sayings in A:\\BIN, reached only by the PATH,
    with no VATRI at the root: VATRI there prints one of the sayings beside
    the program, and VATRI /p puts one in the bar (which MS-DOS 4.00 with
    ANSI.SYS paints on row 1).  A named file is not looked for beside the
    program, nor is a VATRI that is a folder passed over."""
    s = Session(args, "beside")
    for name in ("VATRI.COM", "VATRI"):
        os.remove(os.path.join(s.drive, name))
    os.makedirs(os.path.join(s.drive, "BIN"))
    shutil.copy(args.vatri, os.path.join(s.drive, "BIN", "VATRI.COM"))
    s.put_file(os.path.join("BIN", "VATRI"), sayings_file(BESIDE_SAYINGS))
    os.makedirs(os.path.join(s.drive, "FOLDER", "VATRI"))
    s.command("SET PATH=A:\\BIN")
    plain = s.vatri("")
    named = s.vatri("VATRI")
    s.command("CD FOLDER")
    folder = s.program("VATRI", root="A:\\")
    s.command("CD \\")
    s.user_screen()
    s.command("@PROBE ENV BESIDE0.ENV")
    s.command("@VATRI /p")
    echoed = s.prompt_between("P")
    s.command("@PROBE ENV BESIDE1.ENV")

    def case_beside_the_program():
        out = s.output(plain)
        check(out.endswith(b"\r\n") and out[:-2] in BESIDE_SAYINGS,
              f"VATRI at the root printed {show(out)}, not a saying from A:\\BIN\\VATRI")
        expect_output(s, named, b"\r\nCan't open input file: VATRI\r\n", "VATRI VATRI at the root")
        expect_output(s, folder, b"\r\nCan't open input file: VATRI\r\n",
                      "VATRI beside a folder VATRI")
        after = s.read("BESIDE1.ENV")
        fortune, _ = bar_entry(after)
        check(fortune in BESIDE_SAYINGS, f"the bar holds {show(fortune)}, not a saying from A:\\BIN")
        check_install(s.read(os.path.join("BIN", "VATRI")), s.read("BESIDE0.ENV"), after, fortune,
                      b"$p$g", s.system.shell)
        if s.system.draws_the_bar:
            expect_bar_after_banner(s.screen("P0"), s.screen("P1"), b"\r\nA:\\>", echoed, fortune)

    return boot_and_check(s, [("case_beside_the_program", case_beside_the_program)])


# The clock: PROBE CLOCK readings of the DOS date and time and the BIOS
# bytes, taken just before and just after each /o run.
CLOCK_READING = 13
CLOCK_RUNS = 4


class Reading:
    def __init__(self, data):
        year = data[0] | data[1] << 8
        self.moment = datetime.datetime(year, data[2], data[3], data[4], data[5], data[6])
        self.hundredths = data[7]
        self.motor = data[8]
        self.ticks = int.from_bytes(data[9:13], "little")


def magnitude(byte):
    return byte if byte < 0x80 else 256 - byte


def pick_values(seed, low, high):
    """The two random values of a draw from its seed and tick bytes: the
    generator's state times 22695477 plus 1, bits 16 to 30 out; a tick
    byte's magnitude of outputs and one more are passed over before each
    value."""
    state = seed

    def draw():
        nonlocal state
        state = (state * 22695477 + 1) % 2**32
        return state >> 16 & 0x7FFF
    for _ in range(magnitude(low) + 1):
        draw()
    value1 = draw() * 10000 // 32767
    for _ in range(magnitude(high) + 1):
        draw()
    return value1, draw() * 100 // 32767


def possible_values(before, after, reset):
    """Every (value1, value2) a draw between two readings can give.  The seed
    is the seconds since 1970 of the DOS date and time, five hours on, plus
    the diskette motor count; each tick byte is read apart.  The motor count
    falls by one a tick, down to 0, from where the last disk access set it
    (reset): so no lower than the first reading less the ticks between."""
    seconds = []
    moment = before.moment
    while moment <= after.moment:
        seconds.append(calendar.timegm(moment.timetuple()) + 5 * 3600)
        moment += datetime.timedelta(seconds=1)
    elapsed = after.ticks - before.ticks
    motors = range(max(0, before.motor - elapsed), reset + 1)
    ticks = range(before.ticks, after.ticks + 1)
    lows = {t & 0xFF for t in ticks}
    highs = {t >> 8 & 0xFF for t in ticks}
    return {pick_values((second + motor) % 2**16, low, high)
            for second in seconds for motor in motors for low in lows for high in highs}


def case_clock(s):
    """/o runs, each between two PROBE CLOCK readings and a few ticks apart:
    every value group shows the random values that the DOS date and time and
    the BIOS bytes of some moment between the readings give, and File
    lenght and Offset as offset_oracle scales them.  Three ticks put some 16
    hundredths between runs, so seconds taken from the hundredths byte of
    the DOS time would give values outside the readings' few in some run."""
    runs = []
    for _ in range(CLOCK_RUNS):
        for _ in range(3):
            s.command("PROBE TICK -")
        s.command("PROBE CLOCK CLOCK.BIN")
        runs.append(s.vatri("/o"))
        s.command("PROBE CLOCK CLOCK.BIN")

    def check_case():
        data = sample(s)
        clock = s.read("CLOCK.BIN")
        check(len(clock) == 2 * CLOCK_RUNS * CLOCK_READING,
              f"CLOCK.BIN holds {len(clock)} bytes")
        readings = [Reading(clock[i:i + CLOCK_READING])
                    for i in range(0, len(clock), CLOCK_READING)]
        # PROBE is loaded from the floppy just before each reading, so the
        # highest count the readings show is what a disk access sets.
        reset = max(reading.motor for reading in readings)
        check(readings[0].moment.date() == CLOCK_START.date(),
              f"the DOS date is {readings[0].moment.date()}, not the clock's start "
              f"{CLOCK_START.date()}")
        for k, n in enumerate(runs):
            before, after = readings[2 * k], readings[2 * k + 1]
            output = s.output(n)
            fortune, rest, _ = check_values(s.args, data, output, n)
            check(rest == fortune + b"\r\n",
                  f"run {n}: expected the fortune {show(fortune)} and a line break, "
                  f"got {show(rest)}")
            possible = possible_values(before, after, reset)
            for v1, v2, _, _ in value_groups(output)[0]:
                check((v1, v2) in possible,
                      f"run {n}: Random value1 {v1} and value2 {v2} are not among the "
                      f"{len(possible)} that the clock gives between "
                      f"{before.moment.time()}.{before.hundredths:02d} (ticks {before.ticks}, "
                      f"motor {before.motor}) and {after.moment.time()}."
                      f"{after.hundredths:02d} (ticks {after.ticks}, motor {after.motor})")
    return check_case


# ---- sayings that hold the prompt's own codes ----

SAYING_RUNS = 5
# A PC console draws 7Fh as a glyph in one cell, so the bar keeps it as it
# is; on a real console it must leave the rest of row 1 in place.
SAYINGS = AWKWARD_SAYINGS + [b"A delete \x7f is one cell wide on a PC console"]


def saying_case(k, saying):
    def case(s):
        """/p with one of the sayings that hold prompt codes, control bytes
        or bytes above 7Fh, five times: after the first run the block is as
        the editor lays it out (each $ written $$, each control byte a
        blank), and the later runs leave it byte for byte.  On MS-DOS 4.00's
        screen the prompt changes row 1 only, to the saying as written."""
        name = f"SAY{k}"
        s.put_file(f"{name}.TXT", sayings_file([saying]))
        s.user_screen()
        s.command(f"@PROBE ENV {name}_0.ENV")
        s.command(f"@VATRI {name}.TXT /p")
        echoed = s.prompt_between(name)
        s.command(f"@PROBE ENV {name}_1.ENV")
        for _ in range(SAYING_RUNS - 1):
            s.command(f"@VATRI {name}.TXT /p")
        s.command(f"@PROBE ENV {name}_2.ENV")

        def check_case():
            first, last = s.read(f"{name}_1.ENV"), s.read(f"{name}_2.ENV")
            expected = s.system.shell(installed(s.read(f"{name}_0.ENV"), saying))
            check(first == expected,
                  f"{show(saying)}: the root block is not as the editor lays it out:\n"
                  f"  expected {show(expected, 600)}\n  got      {show(first, 600)}")
            check(bar_entry(first) == (shown(saying), b"$p$g"),
                  f"{show(saying)}: the bar shows {show(bar_entry(first)[0])}")
            check(last == first,
                  f"{show(saying)}: {SAYING_RUNS - 1} more runs changed the entry:\n"
                  f"  after one  {show(entries_of(first)[0][-1])}\n"
                  f"  after {SAYING_RUNS}  {show(entries_of(last)[0][-1])}")
            if s.system.draws_the_bar:
                before = s.screen(f"{name}0")
                check_before(before, f"VATRI /p with {show(saying)}")
                expect_screen(s.screen(f"{name}1"),
                              prompted(before, b"\r\nA:\\>", echoed, shown(saying)),
                              f"the prompt after VATRI /p with {show(saying)}")
        return check_case
    case.__name__ = f"case_saying_{k + 1}"
    return case


# ---- too little room ----

ROOM_SAYING = b"A saying of moderate length for a full block."
SMALL_ENVIRONMENT = 256
# With COMSPEC, PROMPT, TEMP and this FILL in a block of 256 bytes, the
# advice names 273 bytes, one past a paragraph.  A shell rounds /E: up to
# whole paragraphs, so advice even one byte short would leave the second
# boot a paragraph short of room.
FILL = "x" * 95


def no_room_commands(s):
    """The same run in both boots: a full root block, /p with one saying from
    COMMAND /C, whose advice must name the root's block."""
    s.put_file("ROOM.TXT", sayings_file([ROOM_SAYING]))
    s.command("SET PATH=")
    s.command("SET PROMPT=$p$g")
    s.command("SET TEMP=A:\\TMP")
    s.command(f"SET FILL={FILL}")
    s.command("SET > ROOM0.TXT")
    s.command("PROBE ENV ROOM0.ENV")
    lines = ["@ECHO OFF"]
    n = s.vatri("/p ROOM.TXT", lines)
    s.put_file("ROOM.BAT", "".join(line + "\r\n" for line in lines).encode())
    s.command("COMMAND /C ROOM.BAT")
    s.command("PROBE ENV ROOM1.ENV")
    s.command("SET > ROOM1.TXT")
    return n


def batch_no_room(args):
    """A small root block (/E:256) filled with SET, /p from COMMAND /C: /p
    gives the banner and the advice with the root block's numbers, and
    leaves the old entry, which SET then shows last.  Booted again with the
    /E: size that the advice names, the same run puts the bar in."""
    s = Session(args, "no_room")
    n = no_room_commands(s)

    def case_too_little_room():
        advice, put_back = without_room(s.read("ROOM0.ENV"), s.read("ROOM.TXT"))
        advised = int(re.search(rb"with at list (\d+) bytes", advice).group(1))
        check(advised % 16 == 1, f"the set-up makes the advice {advised} bytes, not one past "
              f"a paragraph; change FILL")
        expect_output(s, n, advice, "VATRI /p with no room")
        check(s.read("ROOM1.ENV") == put_back,
              f"the old entry was not left as laid out:\n  expected {show(put_back, 600)}"
              f"\n  got      {show(s.read('ROOM1.ENV'), 600)}")
        before = s.set_listing("ROOM0.TXT")
        check(s.set_listing("ROOM1.TXT") == [e for e in before if e != b"PROMPT=$p$g"]
              + [b"PROMPT=$p$g"], f"SET after the no-room run shows {s.set_listing('ROOM1.TXT')}")

    status = boot_and_check(s, [("case_too_little_room", case_too_little_room)],
                            SMALL_ENVIRONMENT)
    # The size the program named, whether or not it was the right one.
    output = os.path.join(s.drive, f"O{n}.TXT")
    advice = re.search(rb"with at list (\d+) bytes", open(output, "rb").read()) \
        if os.path.exists(output) else None
    if not advice:
        print(f"FAIL {args.system} case_the_advised_size: the no-room run named no size")
        return 1
    size = int(advice.group(1))

    again = Session(args, "advised_room")
    n = no_room_commands(again)

    def case_the_advised_size():
        before, after = again.read("ROOM0.ENV"), again.read("ROOM1.ENV")
        check(size <= len(before) < size + 16,
              f"with /E:{size} the root block has {len(before)} bytes")
        expect_output(again, n, b"\r\n" + BANNER, f"VATRI /p at /E:{size}")
        check_install(again.read("ROOM.TXT"), before, after, shown(ROOM_SAYING), b"$p$g",
                      again.system.shell)

    return boot_and_check(again, [("case_the_advised_size", case_the_advised_size)],
                          size) or status


# From below the root shell, with a resident program loaded by INSTALL=.
SHELL_CASES = [case_command_c, case_nested_command_c, case_shell_escape, case_interactive_shell]

BATCHES = {
    "prompt": [case_bar, case_repeated, case_eighty, case_long_prompt, case_other_variables],
    "sayings": [saying_case(k, saying) for k, saying in enumerate(SAYINGS)],
    "fortune": [case_usage_and_missing_file, case_clock],
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("batch", choices=sorted(BATCHES) + ["no_room", "beside", "shells"])
    parser.add_argument("--system", choices=sorted(SYSTEMS), required=True)
    for name in ("images", "qemu", "vatri", "probe", "sample", "oracle", "work"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    status = not_ready(os.path.join(args.images, SYSTEMS[args.system].image), args.qemu)
    if status is not None:
        return status
    if args.batch == "no_room":
        return batch_no_room(args)
    if args.batch == "beside":
        return batch_beside(args)
    if args.batch == "shells":
        return boot_batch(args, "shells", SHELL_CASES, RESIDENT)
    return boot_batch(args, args.batch, BATCHES[args.batch])


if __name__ == "__main__":
    sys.exit(main())
