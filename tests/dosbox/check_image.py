#!/usr/bin/env python3
"""Checks the code of VATRI.COM, disassembled as the 16-bit code it is:

- it holds no x87 instruction, so it needs no FPU;
- from the entry up to the processor check's verdict (the label cpu_is_386)
  it is 8086 code, and jumps only within that stretch or to the verdict, so
  that an 8086, 8088 or 286 reaches the refusal;
- the .COM file takes no more than its budget of bytes.

Prints the image's size.

    check_image.py OBJDUMP ELF_IMAGE COM_IMAGE BUDGET
"""

import os
import re
import subprocess
import sys

ENTRY, VERDICT = "_start", "cpu_is_386"

# x87 mnemonics all begin with "f"; no other i386 mnemonic does.
X87 = re.compile(r"^f[a-z0-9]*$")

# Prefixes an 8086 knows, and bytes that are no 8086 instruction (on an 8086
# most of them alias other opcodes: 60h-6Fh the conditional jumps, C0h/C1h/
# C8h/C9h the returns, F1h LOCK, 0Fh POP CS).
PREFIXES_8086 = {0x26, 0x2E, 0x36, 0x3E, 0xF0, 0xF2, 0xF3}
NOT_8086 = {0x0F: "a two-byte opcode", 0x64: "an FS prefix", 0x65: "a GS prefix",
            0x66: "an operand-size prefix", 0x67: "an address-size prefix",
            0xC0: "a shift by an immediate count", 0xC1: "a shift by an immediate count",
            0xC8: "ENTER", 0xC9: "LEAVE", 0xD6: "SALC", 0xF1: "ICEBP"}
NOT_8086.update({b: "a 186/286/386 opcode" for b in range(0x60, 0x70) if b not in NOT_8086})
SEGMENT_MOVES = {0x8C, 0x8E}   # with a ModRM reg field of 4 or more: FS, GS

# Mnemonics that pass control elsewhere, and their target in objdump's text.
TRANSFER = re.compile(r"^(j[a-z]+|call|loop[a-z]*)$")
TARGET = re.compile(r"^(?:0x)?([0-9a-f]+)(?:\s|$)")


def disassemble(objdump, elf, *options):
    """The instructions as (address, bytes, mnemonic, operands)."""
    listing = subprocess.run([objdump, "-d", "-m", "i8086", "--insn-width=16", *options, elf],
                             capture_output=True, text=True, check=True).stdout
    instructions = []
    for line in listing.splitlines():
        fields = line.split("\t")
        if len(fields) < 3 or not fields[2].strip():
            continue
        text = fields[2].split(None, 1)
        instructions.append((int(fields[0].strip().rstrip(":"), 16),
                             bytes.fromhex(fields[1].replace(" ", "")),
                             text[0], text[1].strip() if len(text) > 1 else ""))
    return instructions


def symbol_addresses(objdump, elf, names):
    table = subprocess.run([objdump, "-t", elf], capture_output=True, text=True,
                           check=True).stdout
    found = {}
    for line in table.splitlines():
        fields = line.split()
        if fields and fields[-1] in names:
            found[fields[-1]] = int(fields[0], 16)
    return found


def x87_problems(instructions):
    return [f"{address:x}: {mnemonic} {operands} needs the FPU"
            for address, _, mnemonic, operands in instructions if X87.match(mnemonic)]


def not_8086(code, mnemonic):
    """Why an instruction is not 8086 code, or None."""
    if mnemonic == "(bad)":
        return "not an instruction"
    at = 0
    while at < len(code) and code[at] in PREFIXES_8086:
        at += 1
    if at == len(code):
        return None           # a prefix that objdump lists on its own
    opcode = code[at]
    if opcode in NOT_8086:
        return f"{NOT_8086[opcode]} ({opcode:02X}h)"
    if opcode in SEGMENT_MOVES and at + 1 < len(code) and (code[at + 1] >> 3) & 7 >= 4:
        return "a move with FS or GS"
    return None


def entry_problems(instructions, start, stop):
    """What in [start, stop) is not 8086 code, or leaves it other than at stop."""
    problems, expected = [], start
    for address, code, mnemonic, operands in instructions:
        where = f"{address:x}: {code.hex(' ')}  {mnemonic} {operands}".rstrip()
        if address != expected:
            problems.append(f"{where}: the disassembly skips to here from {expected:x}")
        expected = address + len(code)
        reason = not_8086(code, mnemonic)
        if reason:
            problems.append(f"{where}: {reason}")
        if TRANSFER.match(mnemonic):
            target = TARGET.match(operands)
            if not target:
                problems.append(f"{where}: a jump whose target the check cannot see")
            elif not start <= int(target.group(1), 16) <= stop:
                problems.append(f"{where}: jumps out before the verdict")
    if expected != stop:
        problems.append(f"the instructions end at {expected:x}, not at {VERDICT} ({stop:x})")
    return problems


def main():
    objdump, elf, com, budget = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    instructions = disassemble(objdump, elf)
    if not instructions:
        print(f"FAIL: no instructions in {elf}")
        return 1
    failures = x87_problems(instructions)

    symbols = symbol_addresses(objdump, elf, {ENTRY, VERDICT})
    if len(symbols) != 2:
        failures.append(f"{ENTRY} or {VERDICT} is missing from {elf}'s symbols")
    elif symbols[ENTRY] >= symbols[VERDICT]:
        failures.append(f"{VERDICT} does not follow {ENTRY}")
    else:
        start, stop = symbols[ENTRY], symbols[VERDICT]
        entry = disassemble(objdump, elf, f"--start-address={start}", f"--stop-address={stop}")
        failures += entry_problems(entry, start, stop)

    size = os.path.getsize(com)
    if size > budget:
        failures.append(f"it is {size} bytes, over its budget of {budget}")

    if failures:
        print("FAIL: VATRI.COM:\n  " + "\n  ".join(failures))
        return 1
    print(f"ok: {len(instructions)} instructions, none for the FPU; "
          f"{len(entry)} instructions of 8086 code before {VERDICT}; "
          f"VATRI.COM is {size} bytes, within its budget of {budget}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
