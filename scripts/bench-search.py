#!/usr/bin/env python3
"""The search for a drawable pick, before and after a change, side by side
with one read of each file: scripts/bench-search.py BEFORE AFTER [OPTIONS]

BEFORE and AFTER are build trees (each with vatri and VATRI.COM), e.g. one
made from an earlier commit with `cmake --preset default`.  Each file is
made in TMPDIR, read once into the page cache, and then timed in rounds:
`cat FILE`, BEFORE's vatri, AFTER's vatri, in turn, so that changes in the
machine's load fall on all three.  Each round also times AFTER's vatri on
1 KiB of NULs, which ends as soon as it starts: the run on the file less
that one is the search itself, and the last column sets it beside `cat`.  In DOSBox (headless, core=normal,
cputype=386, cycles=max, as the tests run it) one DOSBox process per run
of VATRI, BEFORE and AFTER in turn, beside `COPY /B FILE NUL`.  Prints a
Markdown table of medians and the 1-minute load average.

Options:
  --runs N        timed runs of each command per host file (default 7)
  --dos-runs N    DOSBox runs per file and build (default 3)
  --before-dos-runs N  DOSBox runs of BEFORE per file (default: --dos-runs;
                  0 leaves them out, for files where it takes minutes)
  --host KINDS    host files, comma-separated (default: all below)
  --dos KINDS     DOSBox files, comma-separated (default: all below)

Files (KIND:SIZE; sizes in bytes, or with K, M, G for KiB, MiB, GiB):
  cr      carriage returns only
  lf      line feeds only (empty lines)
  short   NUL, LF, "b", LF over and over (a multiple of 4,000,000 bytes)
  crlf    empty lines ended CR LF
  crcrlf  CR, CR, LF over and over
  anul    "a", NUL, LF over and over
  crline  carriage returns, then an 80-character line
  nul     NUL bytes only
  text, textfirst, textmid, textctrlz, crpad, long, far, farcrlf, farcr,
  farpair lines of words that hold a NUL or a Ctrl-Z, that a window cannot
          reach, that are too long, or that the draw lands too far before
          (LF or CR LF, CRs among the letters, one or two lines a draw)
          (bench-crafted-file.py)
  needle  NUL bytes and one line no draw reaches (bench-no-line-file.py)"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
HOST = ("cr:100M lf:100M short:40000000 crline:500000000 cr:1G nul:1K "
        "lf:1000001 lf:1000002 lf:4000002 lf:16000002 "
        "text:100M textfirst:100M textmid:100M textctrlz:100M crpad:100M long:100M far:161000002 "
        "farcrlf:162000002 farcr:161000002 farpair:166000002")
DOS = "needle:1M needle:16M needle:100M lf:1000001 lf:1000002 lf:4000002 lf:16000002"
BLOCK = 1 << 20


def size_of(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    return int(text[:-1]) * units[text[-1]] if text[-1] in units else int(text)


def write_repeated(path, pattern, size):
    block = pattern * (BLOCK // len(pattern))
    with open(path, "wb") as f:
        left = size
        while left > 0:
            f.write(block[:left])
            left -= min(left, len(block))


# The kinds made of one pattern over and over.
PATTERNS = {"cr": b"\r", "lf": b"\n", "short": b"\0\nb\n", "crlf": b"\r\n",
            "crcrlf": b"\r\r\n", "anul": b"a\0\n"}


# The kinds that bench-crafted-file.py writes.
CRAFTED = ("text", "textfirst", "textmid", "textctrlz", "crpad", "long", "far", "farcrlf", "farcr", "farpair")


def make(kind, size, path):
    if kind in PATTERNS:
        write_repeated(path, PATTERNS[kind], size)
    elif kind == "crline":
        write_repeated(path, b"\r", size - 82)
        with open(path, "ab") as f:
            f.write(b"\n" + b"a" * 80 + b"\n")
    elif kind == "nul":
        with open(path, "wb") as f:
            f.truncate(size)
    elif kind in CRAFTED:
        subprocess.run([os.path.join(HERE, "bench-crafted-file.py"), kind, str(size), path],
                       check=True, stdout=subprocess.DEVNULL)
    elif kind == "needle":
        subprocess.run([os.path.join(HERE, "bench-no-line-file.py"), str(size), path],
                       check=True, stdout=subprocess.DEVNULL)
    else:
        sys.exit(f"unknown kind {kind}")
    with open(path, "rb") as f:   # into the page cache
        while f.read(BLOCK):
            pass


def timed(command, env=None):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    return time.perf_counter() - start


def dos_conf(folder, name, command):
    with open(os.path.join(folder, name + ".conf"), "w") as f:
        f.write(f"""[sdl]
output=surface
[dosbox]
machine=svga_s3
memsize=4
[cpu]
core=normal
cputype=386
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c "{folder}/c"
c:
{command} > {name}.OUT
EXIT
""")


def dosbox(folder, name):
    env = dict(os.environ, HOME=folder, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    return timed(["dosbox", "-conf", os.path.join(folder, name + ".conf"), "-noconsole"], env)


def median(values):
    return statistics.median(values) if values else float("nan")


def ratio(a, b):
    return f"{a / b:.1f}" if values_ok(a, b) else "–"


def values_ok(*values):
    return all(v == v and v > 0 for v in values)


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--dos-runs", type=int, default=3)
    parser.add_argument("--before-dos-runs", type=int)
    parser.add_argument("--host", default=HOST.replace(" ", ","))
    parser.add_argument("--dos", default=DOS.replace(" ", ","))
    args = parser.parse_args()
    before_dos_runs = args.dos_runs if args.before_dos_runs is None else args.before_dos_runs
    builds = [os.path.abspath(args.before), os.path.abspath(args.after)]
    work = tempfile.mkdtemp(prefix="vatri-bench-search-")
    print(f"Load average at the start: {' '.join(f'{x:.2f}' for x in os.getloadavg())}\n")
    try:
        if args.host:
            start_path = os.path.join(work, "T")
            make("nul", 1024, start_path)
            print("| File | Bytes | `cat` ms | before ms | before ÷ cat | after ms | after ÷ cat "
                  "| 1 KiB ms | search ÷ cat | load |")
            print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
        for entry in filter(None, args.host.split(",")):
            kind, size = entry.split(":")
            path = os.path.join(work, "F")
            make(kind, size_of(size), path)
            times = {"cat": [], "before": [], "after": [], "start": []}
            for _ in range(args.runs):
                times["cat"].append(timed(["cat", path]))
                for label, build in zip(("before", "after"), builds):
                    times[label].append(timed([os.path.join(build, "vatri"), path]))
                times["start"].append(timed([os.path.join(builds[1], "vatri"), start_path]))
            cat, before, after, start = (median(times[k]) * 1000 for k in ("cat", "before", "after", "start"))
            print(f"| {kind} {size} | {size_of(size)} | {cat:.1f} | {before:.1f} | {ratio(before, cat)} "
                  f"| {after:.1f} | {ratio(after, cat)} | {start:.1f} | {ratio(after - start, cat)} "
                  f"| {os.getloadavg()[0]:.2f} |", flush=True)
            os.remove(path)

        if args.dos:
            print("\nDOSBox, seconds (medians of the whole DOSBox process):\n")
            print("| File | Bytes | `COPY /B` s | before s | after s | after ÷ copy | load |")
            print("|---|---:|---:|---:|---:|---:|---:|")
        folder = os.path.join(work, "dos")
        for label, build in zip(("BEFORE", "AFTER"), builds):
            os.makedirs(os.path.join(folder, "c", label), exist_ok=True)
            shutil.copy(os.path.join(build, "VATRI.COM"), os.path.join(folder, "c", label, "VATRI.COM"))
        for entry in filter(None, args.dos.split(",")):
            kind, size = entry.split(":")
            make(kind, size_of(size), os.path.join(folder, "c", "F"))
            dos_conf(folder, "COPY", "COPY /B F NUL")
            dos_conf(folder, "BEFORE", "BEFORE\\VATRI F")
            dos_conf(folder, "AFTER", "AFTER\\VATRI F")
            times = {"COPY": [], "BEFORE": [], "AFTER": []}
            for run in range(max(args.dos_runs, before_dos_runs)):
                if run < args.dos_runs:
                    times["COPY"].append(dosbox(folder, "COPY"))
                    times["AFTER"].append(dosbox(folder, "AFTER"))
                if run < before_dos_runs:
                    times["BEFORE"].append(dosbox(folder, "BEFORE"))
            with open(os.path.join(folder, "c", "AFTER.OUT"), errors="replace") as f:
                if "can be picked" not in f.read():
                    sys.exit(f"DOSBox, {entry}: the run did not end with the message")
            copy, before, after = (median(times[k]) for k in ("COPY", "BEFORE", "AFTER"))
            print(f"| {kind} {size} | {size_of(size)} | {copy:.2f} | {before:.2f} | {after:.2f} "
                  f"| {ratio(after, copy)} | {os.getloadavg()[0]:.2f} |", flush=True)
            os.remove(os.path.join(folder, "c", "F"))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
