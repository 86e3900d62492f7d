#!/usr/bin/env python3
"""Checks that VATRI.COM needs no FPU: its code, disassembled as the 16-bit
code it is, holds no x87 instruction.  Prints the image's size.

    check_image.py OBJDUMP ELF_IMAGE COM_IMAGE
"""

import os
import re
import subprocess
import sys

# x87 mnemonics all begin with "f"; no other i386 mnemonic does.
X87 = re.compile(r"^f[a-z0-9]*$")


def main():
    objdump, elf, com = sys.argv[1:4]
    listing = subprocess.run([objdump, "-d", "-m", "i8086", elf],
                             capture_output=True, text=True, check=True).stdout
    count, found = 0, []
    for line in listing.splitlines():
        fields = line.split("\t")
        if len(fields) < 3 or not fields[2].strip():
            continue
        count += 1
        mnemonic = fields[2].split()[0]
        if X87.match(mnemonic):
            found.append(line.strip())
    if count == 0:
        print(f"FAIL: no instructions in {elf}")
        return 1
    if found:
        print("FAIL: VATRI.COM uses the FPU:\n  " + "\n  ".join(found))
        return 1
    print(f"ok: {count} instructions, none for the FPU; VATRI.COM is "
          f"{os.path.getsize(com)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
