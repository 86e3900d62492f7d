#!/usr/bin/env python3
"""Makes VATRI.ZIP, the DOS package: each NAME=PATH puts the file at PATH
into the package as NAME.  Text files go in as DOS text (CR LF line ends);
--binary ones go in as they are.  The same inputs always give the same
bytes: the entries are stored in the order given, with MS-DOS attributes and
the date of the package's LSM entry (Entered-date) as their time stamp.

    make_zip.py OUTPUT [--binary] NAME=PATH ...
"""

import os
import re
import sys
import zipfile

DIRECTORY_ATTRIBUTE, ARCHIVE_ATTRIBUTE = 0x10, 0x20


def dos_text(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def entered_date(lsm):
    match = re.search(rb"^Entered-date:\s*(\d{4})-(\d\d)-(\d\d)\s*$", lsm, re.MULTILINE)
    if not match:
        sys.exit("make_zip.py: the LSM file has no Entered-date: YYYY-MM-DD line")
    return tuple(int(x) for x in match.groups()) + (0, 0, 0)


def read_entries(arguments):
    """The (name, bytes) of each entry, in order."""
    entries, binary = [], False
    for argument in arguments:
        if argument == "--binary":
            binary = True
            continue
        name, path = argument.split("=", 1)
        with open(path, "rb") as f:
            data = f.read()
        entries.append((name, data if binary else dos_text(data)))
        binary = False
    return entries


def entry_info(name, date, attributes):
    info = zipfile.ZipInfo(name, date)
    info.create_system = 0          # MS-DOS: external_attr holds DOS attributes
    info.external_attr = attributes
    return info


def main():
    output, arguments = sys.argv[1], sys.argv[2:]
    entries = read_entries(arguments)
    lsm = [data for name, data in entries if name.upper().endswith(".LSM")]
    if len(lsm) != 1:
        sys.exit("make_zip.py: the package needs exactly one LSM file")
    date = entered_date(lsm[0])

    # Written aside and then renamed, so that a failed run leaves no zip
    # that the build would take as made.
    with zipfile.ZipFile(output + ".tmp", "w") as package:
        folders = set()
        for name, data in entries:
            parts = name.split("/")[:-1]
            for depth in range(1, len(parts) + 1):
                folder = "/".join(parts[:depth]) + "/"
                if folder not in folders:
                    folders.add(folder)
                    package.writestr(entry_info(folder, date, DIRECTORY_ATTRIBUTE), b"")
            package.writestr(entry_info(name, date, ARCHIVE_ATTRIBUTE), data,
                             compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
    os.replace(output + ".tmp", output)


if __name__ == "__main__":
    main()
