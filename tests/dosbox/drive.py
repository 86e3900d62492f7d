"""A fresh folder that an emulator sees as drive C:, with VATRI.COM,
PROBE.COM and the sample sayings on it, and the files the commands leave
there.  The sessions of the DOSBox and the DOSBox-X cases build on it, and
both run their cases through run_case."""

import os
import shutil

from vatri_rules import CaseFailed, check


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

    def put_file(self, name, data):
        with open(os.path.join(self.drive, name), "wb") as f:
            f.write(data)

    def command(self, line):
        self.lines.append(line)

    def read(self, name):
        path = os.path.join(self.drive, name)
        check(os.path.exists(path), f"{name} was not written")
        with open(path, "rb") as f:
            return f.read()

    def set_listing(self, name):
        return self.read(name).split(b"\r\n")[:-1]
