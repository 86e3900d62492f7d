"""The value groups that /o prints before a fortune, checked against the
file and against offset_oracle, the scaling in x87 extended precision.
Shared by the DOSBox and the real-DOS cases."""

import re
import subprocess

from vatri_rules import check, pick_line, show

GROUP = re.compile(rb"\r\nRandom value1:   (\d+)\r\nRandom value2:   (\d+)"
                   rb"\r\nFile lenght:     (\d+)\r\nOffset:          (\d+)")


def value_groups(output):
    """The groups at the start of a /o run's output, each as [value1, value2,
    file length, offset], and where the output goes on after them."""
    groups, at = [], 0
    while True:
        match = GROUP.match(output, at)
        if not match:
            return groups, at
        groups.append([int(x) for x in match.groups()])
        at = match.end()


def oracle_offsets(args, pairs):
    text = "".join(f"{m} {length}\n" for m, length in pairs)
    out = subprocess.run([args.oracle], input=text.encode(), capture_output=True, check=True)
    return [int(x) for x in out.stdout.split()]


def check_values(args, data, output, n):
    """Checks the value groups of a /o run; returns the fortune, the rest of
    the output after the length line, and the offsets."""
    groups, at = value_groups(output)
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
