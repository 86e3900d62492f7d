#!/usr/bin/env python3
"""Runs one end-to-end case of VATRI.COM under DOSBox-X and checks the screen
that its shell drew.

DOSBox-X's shell expands PROMPT and sends it through its ANSI console, as a
DOS command shell does.  Each case writes a batch of commands that
dosbox_x.js runs in DOSBox-X's WebAssembly engine over a fresh folder seen as
C:.  The shell draws its prompt before each command that does not start with
"@" and echoes the command after it, as at the keyboard.  PROBE SCREEN, our
test-only DOS program, records the whole text screen and the cursor: run
with "@" just before a prompt and again as the command after it, it shows
what that prompt did to the screen.

    dosbox_x_case.py CASE --node NODE --runner dosbox_x.js --vatri VATRI.COM
                     --probe PROBE.COM --sample VATRI --work DIR
"""

import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dosbox"))
from drive import Drive, run_case  # noqa: E402
from screen import ScreenBatch, check_before, expect_bar_after_banner, expect_screen, prompted  # noqa: E402
from vatri_rules import (AWKWARD_SAYINGS, BAR_PREFIX, BAR_SUFFIX, TIP, USAGE,  # noqa: E402
                         CaseFailed, bar_entry, bar_text, check, choosable_lines, sayings_file,
                         show, shown, without_room)

RUN_TIMEOUT = 120


# ---- DOSBox-X ----

class Session(Drive, ScreenBatch):
    """The commands of one DOSBox-X run and the folder that it sees as C:."""

    def run(self, cputype="386"):
        batch = os.path.join(self.dir, "batch.txt")
        with open(batch, "w") as f:
            f.write("\n".join(self.lines) + "\n")
        log = os.path.join(self.dir, "console.log")
        # The engine itself sometimes traps (exit status 3, see dosbox_x.js),
        # whatever the batch; such a run is made once more.  The drive
        # folder is untouched by a run that did not finish.
        for _ in range(2):
            try:
                with open(log, "wb") as out:
                    done = subprocess.run(
                        [self.args.node, self.args.runner, "--drive", self.drive, "--batch", batch,
                         "--timeout", str(RUN_TIMEOUT), "--cputype", cputype],
                        stdout=out, stderr=subprocess.PIPE, timeout=RUN_TIMEOUT + 30, check=False)
            except subprocess.TimeoutExpired:
                raise CaseFailed(f"DOSBox-X did not finish; see {self.dir}")
            if done.returncode != 3:
                break
            print(f"the engine trapped; running again: {done.stderr.decode(errors='replace').strip()}")
        check(done.returncode == 0,
              f"{done.stderr.decode(errors='replace').strip()}\n  (shell output in {log})")


def bar_of(listing, tail=b"$p$g"):
    """The saying in the PROMPT entry that ends a SET listing."""
    fortune, got_tail = bar_entry(b"\0".join(listing) + b"\0\0")
    check(got_tail == tail, f"the bar carries {show(got_tail)}, not {show(tail)}")
    return fortune


# ---- the cases ----

def case_bar(args):
    """VATRI /p after other output, in C:\\WORK: the next prompt puts the
    saying on row 1 from column 1, all 80 cells bright white on blue, and
    the user's prompt where the cursor was (after the banner), in normal
    colours; every other cell stays as it was."""
    s = Session(args, "bar")
    s.user_screen()
    s.command("@MD WORK")
    s.command("@CD WORK")
    s.command("@C:\\VATRI /p C:\\VATRI")
    echoed = s.prompt_between("B", root="C:\\")
    s.command("@SET > C:\\S.TXT")
    s.run()

    fortune = bar_of(s.set_listing("S.TXT"))
    check(fortune in choosable_lines(open(args.sample, "rb").read()),
          f"the bar holds {show(fortune)}, not a line of the sample")
    expect_bar_after_banner(s.screen("B0"), s.screen("B1"), b"C:\\WORK>", echoed, fortune)


def from_a_shell(args, name, how):
    """how runs VATRI /p and draws nothing; the root shell's next prompt
    draws the bar."""
    s = Session(args, name)
    s.user_screen()
    s.command(f"@{how} VATRI /p")
    echoed = s.prompt_between("B")
    s.command("@SET > S.TXT")
    s.run()

    fortune = bar_of(s.set_listing("S.TXT"))
    before = s.screen("B0")
    check_before(before, f"{how} VATRI /p")
    expect_screen(s.screen("B1"), prompted(before, b"C:\\>", echoed, fortune),
                  f"the root shell's prompt after {how} VATRI /p")


def case_secondary_shell(args):
    """COMMAND /C VATRI /p."""
    from_a_shell(args, "secondary", "COMMAND /C")


def case_shell_escape(args):
    """VATRI /p from a program's shell escape: PROBE runs %COMSPEC% /C
    through EXEC, as file managers and editors do."""
    from_a_shell(args, "escape", "PROBE ESCAPE")


def case_second_saying(args):
    """A second /p: the next prompt paints the new, shorter saying over the
    old one, and the PROMPT entry keeps its length but for the sayings."""
    first = b"The first saying is the longer one, so the second must paint over its tail."
    second = b"The second saying is short."
    s = Session(args, "second")
    s.put_file("ONE.TXT", sayings_file([first]))
    s.put_file("TWO.TXT", sayings_file([second]))
    s.user_screen()
    s.command("@SET TEMP=C:\\TMP")
    s.command("@SET > S0.TXT")
    s.command("@VATRI ONE.TXT /p")
    echoed1 = s.prompt_between("B")
    s.command("@SET > S1.TXT")
    s.command("@VATRI TWO.TXT /p")
    echoed2 = s.prompt_between("C")
    s.command("@SET > S2.TXT")
    s.run()

    before = s.screen("B0")
    check_before(before, "the first VATRI /p")
    expect_screen(s.screen("B1"), prompted(before, b"C:\\>", echoed1, first),
                  "the prompt after the first VATRI /p")
    expect_screen(s.screen("C1"), prompted(s.screen("C0"), b"C:\\>", echoed2, second),
                  "the prompt after the second VATRI /p")
    s0 = s.set_listing("S0.TXT")
    others = [e for e in s0 if not e.startswith(b"PROMPT=")]
    for listing, saying in ((s.set_listing("S1.TXT"), first), (s.set_listing("S2.TXT"), second)):
        entry = b"PROMPT=" + BAR_PREFIX + bar_text(saying) + BAR_SUFFIX + b"$p$g"
        check(listing == others + [entry],
              f"SET shows {listing}; expected {others} and then {entry}")


def case_sayings(args):
    """Sayings that hold prompt codes, control bytes and bytes above 7Fh: at
    the prompt after each /p, row 1 shows the saying's first 79 characters
    as written (a control byte as a blank) in bright white on blue, the
    user's prompt stands at the cursor, and rows 2 to 25 are as they were.
    The saying that holds the bar's own end goes in five times over, and
    the PROMPT entry stays the same."""
    runs = AWKWARD_SAYINGS + [TIP] * 4
    s = Session(args, "sayings")
    s.user_screen()
    for i, saying in enumerate(runs):
        s.put_file(f"S{i}.TXT", sayings_file([saying]))
        s.user_lines()
        s.command(f"@VATRI S{i}.TXT /p")
        s.prompt_between(f"P{i}_")
        s.command(f"@SET > L{i}.TXT")
    s.run()

    entries = set()
    for i, saying in enumerate(runs):
        before = s.screen(f"P{i}_0")
        check_before(before, f"VATRI /p with {show(saying)}")
        echoed = f"PROBE SCREEN P{i}_1.BIN".encode()
        expect_screen(s.screen(f"P{i}_1"), prompted(before, b"C:\\>", echoed, shown(saying)),
                      f"the prompt after VATRI /p with {show(saying)}")
        listing = s.set_listing(f"L{i}.TXT")
        check(bar_of(listing) == shown(saying), f"SET shows {show(listing[-1])}")
        if saying == TIP:
            entries.add(listing[-1])
    check(len(entries) == 1, f"the PROMPT entry changed over five runs: {sorted(entries)}")


def case_eighty(args):
    """A saying of exactly 80 characters: the bar carries its first 79 and
    a blank, all 80 cells bright white on blue, so that the cursor never
    wraps to row 2 and the end of the bar does not paint the user's row 2."""
    sayings = [b"Eighty characters fill a screen row to the brim; the last one has nowhere to go.",
               b"Every row counts: this saying holds eighty characters and not a single one more."]
    assert all(len(saying) == 80 for saying in sayings)
    s = Session(args, "eighty")
    s.put_file("EIGHTY.TXT", sayings_file(sayings))
    s.user_screen()
    s.command("@VATRI EIGHTY.TXT /p")
    echoed = s.prompt_between("B")
    s.command("@SET > S.TXT")
    s.run()

    fortune = bar_of(s.set_listing("S.TXT"))
    chosen = [saying for saying in sayings if saying[:79] == fortune[:79]]
    check(chosen, f"the bar holds {show(fortune)}, not the start of a line of the file")
    before = s.screen("B0")
    check_before(before, "VATRI /p with an 80-character saying")
    expect_screen(s.screen("B1"), prompted(before, b"C:\\>", echoed, chosen[0][:79]),
                  "the prompt after VATRI /p with an 80-character saying")
    check(fortune == chosen[0][:79],
          f"the PROMPT entry carries {len(fortune)} characters of the saying; expected 79")


def case_no_room(args):
    """Through the real shell, VATRI /p ? and then VATRI /p in a full root
    environment: the program's output on the screen, then the old prompt
    where the cursor was, with no bar."""
    s = Session(args, "noroom")
    s.user_screen()
    s.snapshot("U")
    s.command("@VATRI /p ?")
    usage = s.prompt_between("V")
    # Exactly what fits: a SET that DOSBox-X refuses can stop its engine.
    fill = [f"FILL{i:02d}={'x' * 50}".encode() for i in range(10)]
    for entry in fill:
        s.command(f"@SET {entry.decode()}")
    s.command("@SET > S0.TXT")
    s.command("@PROBE ENV E0.BIN")
    s.snapshot("N")
    s.command("@VATRI /p")
    no_room = s.prompt_between("R")
    s.command("@SET > S1.TXT")
    s.command("@PROBE ENV E1.BIN")
    s.run()

    after_usage = s.screen("U")
    after_usage.write(USAGE)
    expect_screen(s.screen("V0"), after_usage, "the screen after VATRI /p ?")
    expect_screen(s.screen("V1"), prompted(after_usage, b"C:\\>", usage),
                  "the prompt after VATRI /p ?")

    s0 = s.set_listing("S0.TXT")
    check(all(entry in s0 for entry in fill), f"not every SET took: {s0}")
    advice, put_back = without_room(s.read("E0.BIN"), open(args.sample, "rb").read())
    after_advice = s.screen("N")
    after_advice.write(advice)
    expect_screen(s.screen("R0"), after_advice, "the screen after VATRI /p with no room")
    expect_screen(s.screen("R1"), prompted(after_advice, b"C:\\>", no_room),
                  "the prompt after VATRI /p with no room")
    check(s.read("E1.BIN") == put_back, "the old PROMPT entry was not put back as laid out")
    check(s.set_listing("S1.TXT") == [e for e in s0 if e != b"PROMPT=$p$g"] + [b"PROMPT=$p$g"],
          f"SET after the no-room run shows {s.set_listing('S1.TXT')}")


def case_old_cpu(args):
    """On an 8086 and on a 286 the program refuses before its first 386
    instruction: one line through DOS, and errorlevel 1 as after every run."""
    for cputype in ("8086", "286"):
        s = Session(args, f"cpu{cputype}")
        # Not redirected: the engine traps now and then in closing a
        # redirected file as a program ends this early (DOS_CloseFile <
        # DOS_Terminate), so the line is read from the console.
        s.command("@VATRI ?")
        s.command("@IF ERRORLEVEL 1 ECHO ONE > L.TXT")
        s.command("@IF ERRORLEVEL 2 ECHO TWO >> L.TXT")
        s.run(cputype)
        with open(os.path.join(s.dir, "console.log"), "rb") as f:
            console = f.read()
        check(console.count(b"Vatri") == 1 and b"\r\nVatri needs an 80386 or later\r\n" in console,
              f"on a {cputype} VATRI ? printed {show(console)}")
        check(s.read("L.TXT") == b"ONE\r\n", f"on a {cputype} the errorlevel is not 1")


CASES = {
    "old_cpu": case_old_cpu,
    "bar": case_bar,
    "secondary_shell": case_secondary_shell,
    "shell_escape": case_shell_escape,
    "second_saying": case_second_saying,
    "sayings": case_sayings,
    "eighty": case_eighty,
    "no_room": case_no_room,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("case", choices=sorted(CASES))
    for name in ("node", "runner", "vatri", "probe", "sample", "work"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    engine = os.path.join(os.path.dirname(args.runner), "node_modules", "emulators")
    if not shutil.which(args.node) or not os.path.isdir(engine):
        print(f"FAIL: Node ({args.node}) or {engine} is missing; run scripts/test.sh")
        return 1
    return run_case(CASES[args.case], args)


if __name__ == "__main__":
    sys.exit(main())
