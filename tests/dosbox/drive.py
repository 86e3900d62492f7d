"""A fresh folder whose files a DOS system sees on one of its drives, with
VATRI.COM, PROBE.COM and the sample sayings on it, the batch of commands to
run there, and the files the commands leave there.  The sessions of the
DOSBox, the DOSBox-X and the real-DOS cases build on it; the emulators' cases
run through run_case."""

import os
import shutil

from vatri_rules import CaseFailed, check, show


def run_case(case, args):
    """Runs one case and says how it went; returns the exit status."""
    try:
        case(args)
    except CaseFailed as failure:
        print(f"FAIL {args.case}: {failure}")
        return 1
    print(f"ok {args.case}")
    return 0


class Drive:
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

    def program(self, command, lines=None, root=""):
        """Runs command with its output in On.TXT and ERRORLEVEL marks in
        Ln.TXT; returns n.  With lines, the commands go there (a batch file);
        root is the way from the current directory to the root directory."""
        self.runs += 1
        n = self.runs
        into = self.lines if lines is None else lines
        into.append(f"{command} > {root}O{n}.TXT")
        into.append(f"IF ERRORLEVEL 1 ECHO ONE > {root}L{n}.TXT")
        into.append(f"IF ERRORLEVEL 2 ECHO TWO >> {root}L{n}.TXT")
        return n

    def vatri(self, arguments, lines=None, root=""):
        """Runs VATRI from the root directory as program does."""
        return self.program(f"{root}VATRI {arguments}".rstrip(), lines, root)

    def output(self, n):
        """The output of run n, after checking its exit status.  MS-DOS's
        ECHO keeps the blank before the redirection, DOSBox's does not."""
        check(self.read(f"L{n}.TXT").split() == [b"ONE"],
              f"run {n}: exit status is not 1 (IF ERRORLEVEL marks: "
              f"{show(self.read(f'L{n}.TXT'))})")
        return self.read(f"O{n}.TXT")

    def read(self, name):
        path = os.path.join(self.drive, name)
        check(os.path.exists(path), f"{name} was not written")
        with open(path, "rb") as f:
            return f.read()

    def set_listing(self, name):
        return self.read(name).split(b"\r\n")[:-1]


def expect_output(session, n, expected, what):
    got = session.output(n)
    check(got == expected, f"run {n} ({what}):\n  expected {show(expected)}\n  got      {show(got)}")
