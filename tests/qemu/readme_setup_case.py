#!/usr/bin/env python3
"""Boots MS-DOS 4.00 with the CONFIG.SYS and AUTOEXEC.BAT that README.md
gives a user, and checks the screen a user sees at the first prompt.

The two files are read from the README, not retyped here: the code block
after the line that ends in "`C:\\CONFIG.SYS`:" and the one after the line
that ends in "`C:\\AUTOEXEC.BAT`:".  The README sets up a hard disk C:; the
boot floppy stands in for it, so every "C:" becomes "A:", and the files go
where the README puts them: COMMAND.COM in the root (it is there), ANSI.SYS
in \\DOS, and VATRI.ZIP unpacked into \\VATRI.  After AUTOEXEC.BAT the shell
waits at its prompt; QEMU's monitor saves the text screen and the cursor
until the cursor stands after a ">" and the screen holds still.  Then:

  row 1 is the bar: a saying of the sample, bright white on blue (1Fh)
        across all 80 cells;
  the prompt "A:\\>" starts a row of its own, with the cursor after it;
  the banner stands alone on the row above it;
  no other text after the BIOS's "Booting from Floppy...": no message
        from CONFIG.SYS, AUTOEXEC.BAT or the shell.

    readme_setup_case.py --readme README.md --images DIR --qemu PATH
                         --zip VATRI.ZIP --sample VATRI --work DIR

Where DIR holds no MS-DOS 4.00 floppy, the test is skipped: exit status 77.
"""

import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dosbox"))
from boot_ready import not_ready  # noqa: E402
from screen import BAR, COLUMNS, NORMAL, ROWS, Screen  # noqa: E402
from vatri_rules import BANNER, CaseFailed, check, choosable_lines, show, shown  # noqa: E402

IMAGE = "msdos4.img"
# Only a hang comes near it: MS-DOS reaches its first prompt in seconds.
BOOT_TIMEOUT = 300
POLL = 0.5
# The prompt the README's PROMPT $P$G shows in the root of the boot drive.
PROMPT = b"A:\\>"
BIOS_LINE = b"Booting from Floppy..."


def readme_file(readme, name):
    """The code block that follows the line ending in `C:\\NAME`:, as DOS
    text."""
    lines = readme.splitlines()
    for at, line in enumerate(lines):
        if line.rstrip().endswith(f"`C:\\{name}`:"):
            fence = at + 1
            while fence < len(lines) and not lines[fence].strip():
                fence += 1
            check(fence < len(lines) and lines[fence].startswith("```"),
                  f"README.md: no code block after the line that introduces {name}")
            check("```" in lines[fence + 1:], f"README.md: the code block of {name} has no end")
            end = lines.index("```", fence + 1)
            return "".join(line + "\r\n" for line in lines[fence + 1:end])
    raise CaseFailed(f"README.md: no line ends in `C:\\{name}`: before a code block")


def on_the_floppy(text):
    """The README's drive C: as the boot floppy A:."""
    return re.sub(r"\b[Cc]:", "A:", text).encode("ascii")


def mtools(*arguments):
    done = subprocess.run(arguments, capture_output=True, check=False,
                          env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    check(done.returncode == 0,
          f"{' '.join(arguments[:2])} failed: {done.stderr.decode(errors='replace').strip()}")


def make_floppy(args, work, config, autoexec):
    floppy = os.path.join(work, "floppy.img")
    shutil.copyfile(os.path.join(args.images, IMAGE), floppy)
    files = os.path.join(work, "files")
    shutil.rmtree(files, ignore_errors=True)
    with zipfile.ZipFile(args.zip) as package:
        package.extractall(os.path.join(files, "VATRI"))
    for name, text in (("CONFIG.SYS", config), ("AUTOEXEC.BAT", autoexec)):
        with open(os.path.join(files, name), "wb") as f:
            f.write(text)
    mtools("mmd", "-i", floppy, "::/DOS")
    mtools("mmove", "-i", floppy, "::/ANSI.SYS", "::/DOS/ANSI.SYS")
    mtools("mcopy", "-s", "-o", "-i", floppy,
           *[os.path.join(files, name) for name in sorted(os.listdir(files))], "::/")
    return floppy


class Monitor:
    """QEMU's human monitor on a Unix socket: a command, then its answer up
    to the next "(qemu) " prompt, so that a saved file is complete."""

    def __init__(self, path):
        self.socket = socket.socket(socket.AF_UNIX)
        deadline = time.monotonic() + BOOT_TIMEOUT
        while True:
            try:
                self.socket.connect(path)
                break
            except OSError:
                check(time.monotonic() < deadline, "QEMU's monitor did not open")
                time.sleep(0.1)
        self.socket.settimeout(BOOT_TIMEOUT)
        self.answer()

    def answer(self):
        got = b""
        while not got.endswith(b"(qemu) "):
            part = self.socket.recv(4096)
            check(part, f"QEMU's monitor closed: {show(got)}")
            got += part
        return got

    def command(self, line):
        self.socket.sendall(line.encode() + b"\n")
        return self.answer()


def screen_now(monitor, scratch):
    """The text screen and the BIOS's cursor of page 0 (column, then row)."""
    cells, cursor = os.path.join(scratch, "screen"), os.path.join(scratch, "cursor")
    monitor.command(f'pmemsave 0xb8000 {2 * ROWS * COLUMNS} "{cells}"')
    monitor.command(f'pmemsave 0x450 2 "{cursor}"')
    with open(cells, "rb") as f, open(cursor, "rb") as g:
        data, (column, row) = f.read(), g.read()
    return Screen(data + bytes([row, column]), "the screen")


def at_a_prompt(screen):
    return 0 < screen.column and screen.row < ROWS and \
        screen.text(screen.row)[screen.column - 1:screen.column] == b">"


def first_prompt(qemu_path, floppy, work):
    """Boots the floppy and returns the screen once the shell waits at a
    prompt: the cursor after a ">" and nothing changed for a second."""
    scratch = tempfile.mkdtemp(prefix="vatri-qemu-")   # a socket's path is short
    log = open(os.path.join(work, "qemu.log"), "wb")
    qemu = subprocess.Popen(
        [qemu_path, "-accel", "tcg", "-m", "4", "-display", "none", "-no-reboot",
         "-net", "none", "-serial", "none", "-parallel", "none",
         "-monitor", f"unix:{scratch}/monitor,server,nowait",
         "-drive", f"file={floppy},if=floppy,format=raw", "-boot", "a"],
        stdout=log, stderr=subprocess.STDOUT)
    try:
        monitor = Monitor(os.path.join(scratch, "monitor"))
        deadline = time.monotonic() + BOOT_TIMEOUT
        last, still = None, 0.0
        while True:
            screen = screen_now(monitor, scratch)
            same = last is not None and screen.cells == last.cells and \
                (screen.row, screen.column) == (last.row, last.column)
            still = still + POLL if same else 0.0
            if still >= 1.0 and at_a_prompt(screen):
                return screen
            check(time.monotonic() < deadline,
                  f"no prompt within {BOOT_TIMEOUT} s; the screen:\n{text_of(screen)}")
            last = screen
            time.sleep(POLL)
    finally:
        qemu.kill()
        qemu.wait()
        log.close()
        shutil.rmtree(scratch, ignore_errors=True)


def text_of(screen):
    return "\n".join(f"{row + 1:2} {show(screen.text(row).rstrip(), 100)} "
                     f"{sorted(set(screen.colours(row)))}" for row in range(ROWS)) + \
        f"\ncursor at row {screen.row + 1}, column {screen.column + 1}"


def check_screen(screen, sayings):
    where = f"\nthe screen at the first prompt:\n{text_of(screen)}"
    bar = screen.text(0)
    check(screen.colours(0) == bytes([BAR]) * COLUMNS and
          any(bar == shown(saying).ljust(COLUMNS) for saying in sayings),
          "row 1 does not hold a saying of the sample in bright white on blue" + where)
    row = screen.row
    check(screen.text(row).rstrip() == PROMPT and screen.column == len(PROMPT),
          f"the prompt {PROMPT.decode()} does not start a row of its own" + where)
    check(row >= 2 and screen.text(row - 1).rstrip() == BANNER,
          "the banner does not stand alone on the row above the prompt" + where)
    for other in range(1, ROWS):
        if other not in (row - 1, row):
            check(screen.text(other).strip() in (b"", BIOS_LINE),
                  f"row {other + 1} holds text that is neither the BIOS's, the banner "
                  f"nor the prompt" + where)
        if other != 0:
            check(screen.colours(other) == bytes([NORMAL]) * COLUMNS,
                  f"row {other + 1} is not in normal colours" + where)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    for name in ("readme", "images", "qemu", "zip", "work", "sample"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    status = not_ready(os.path.join(args.images, IMAGE), args.qemu)
    if status is not None:
        return status
    work = os.path.join(args.work, "msdos4_readme_setup")
    os.makedirs(work, exist_ok=True)
    try:
        with open(args.readme, encoding="utf-8") as f:
            readme = f.read()
        config = on_the_floppy(readme_file(readme, "CONFIG.SYS"))
        autoexec = on_the_floppy(readme_file(readme, "AUTOEXEC.BAT"))
        with open(args.sample, "rb") as f:
            sayings = choosable_lines(f.read())
        screen = first_prompt(args.qemu, make_floppy(args, work, config, autoexec), work)
        check_screen(screen, sayings)
    except CaseFailed as failure:
        print(f"FAIL msdos4 readme_setup: {failure}")
        return 1
    print("ok msdos4 readme_setup: the README's CONFIG.SYS and AUTOEXEC.BAT show the bar on "
          "row 1 and the prompt on a row of its own")
    return 0


if __name__ == "__main__":
    sys.exit(main())
