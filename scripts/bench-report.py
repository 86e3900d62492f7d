#!/usr/bin/env python3
"""Renders the Markdown report of scripts/bench.sh from the data files it
writes, without measuring again: scripts/bench-report.py [DATA_FOLDER]
(default build/bench) prints the report on standard output."""
import sys
from pathlib import Path


def table(name):
    """The rows of DATA_FOLDER/NAME.tsv, each a dict keyed by the header row."""
    lines = (data / f"{name}.tsv").read_text().splitlines()
    header = lines[0].split("\t")
    return [dict(zip(header, line.split("\t"))) for line in lines[1:]]


def ratio(a, b):
    return f"{float(a) / float(b):.2f}"


def human(size):
    units = ["B", "KiB", "MiB", "GiB"]
    unit = 0
    while size >= 1024 and unit < len(units) - 1:
        size /= 1024
        unit += 1
    return f"{size} B" if unit == 0 else f"{size:.1f} {units[unit]}"


def markdown_table(header, numeric_columns, rows):
    """A table whose first column is left-aligned and the others right-aligned."""
    lines = [header, "|---|" + "|".join(["---:"] * numeric_columns) + "|"]
    return lines + ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]


def preamble(run):
    lines = [
        "# vatri benchmark results",
        "",
        f"- Date: {run['date']}",
        f"- CPU: {run['cpu']}, {run['cores']} cores; kernel {run['kernel']}",
        f"- vatri: {run['commit']}, build type {run['build_type']}, {run['compiler']}",
    ]
    if "main" in sections:
        runs = int(run["rounds"]) * int(run["round_runs"])
        lines += [
            f"- fortune: fortune-mod {run['fortune_mod']}; hyperfine {run['hyperfine']}; valgrind {run['valgrind']}",
            f"- Files: in the page cache (generated just before). Timing: hyperfine without a shell, {runs} runs",
            f"  of each command in {run['rounds']} rounds of {run['round_runs']} (after {run['warmup']} warm-up runs),"
            " vatri and fortune alternating",
        ]
    else:
        lines.append(f"- hyperfine {run['hyperfine']}; DOSBox {run['dosbox']}")
    return lines + [f"- Load average when the measurements began: {run['load_average']}", ""]


def cost(run, time, work):
    traced = run["trace_runs"]
    first, last = 0, -1

    def growth(rows, column):
        return ratio(rows[last][column], rows[first][column])

    return [
        "## Cost of one run against fortune-file size",
        "",
        "Time per run in ms (wall time; CPU is the mean user + system time):",
        "",
        *markdown_table(
            "| File | Bytes | Lines | Median | Mean | σ | Min | Max | CPU |", 8,
            [list(t.values()) for t in time]),
        "",
        f"Work per run: the fortune file's seeks, reads and bytes read per pick (strace over {traced} runs of",
        "`vatri /o`, picks counted from its \"Offset:\" lines), and instructions of one run under the frozen clock",
        f"`{run['frozen_clock']}` (callgrind; \"main\" from main to the end of the program, \"process\" everything, the",
        "dynamic loader and the libfaketime preload included):",
        "",
        *markdown_table(
            "| File | Picks / run | Seeks / pick | Reads / pick | Bytes read / pick | Largest read"
            " | Instructions, main | Instructions, process |", 7,
            [[w["file"], ratio(w["picks"], traced), ratio(w["seeks"], w["picks"]), ratio(w["reads"], w["picks"]),
              ratio(w["bytes_read"], w["picks"]), w["largest_read"], w["instructions_main"],
              w["instructions_process"]] for w in work]),
        "",
        f"Largest / smallest file ({time[last]['file']} / {time[first]['file']}): "
        f"median time {growth(time, 'median_ms')},",
        f"mean time {growth(time, 'mean_ms')}, CPU time {growth(time, 'cpu_ms')},",
        f"instructions in main {growth(work, 'instructions_main')},",
        f"instructions of the process {growth(work, 'instructions_process')}.",
        "",
    ]


def beside_fortune(time, work, fortune, memory):
    return [
        "## vatri beside fortune (fortune-mod with its strfile index)",
        "",
        "The same sayings; for fortune LF line ends, a \"%\" line after each saying, and `strfile -s` for",
        "the index. Ratios are fortune / vatri. Time per run in ms (vatri's figures are those of the table",
        "above, taken in the same rounds):",
        "",
        *markdown_table(
            "| File | vatri median | fortune median | Ratio | vatri mean | fortune mean | Ratio"
            " | vatri CPU | fortune CPU | Ratio |", 9,
            [[v["file"]] + [cell for column in ("median_ms", "mean_ms", "cpu_ms")
                            for cell in (v[column], f[column], ratio(f[column], v[column]))]
             for v, f in zip(time, fortune)]),
        "",
        "Peak memory: maximum resident set size in KiB of one run (`/usr/bin/time -v`); instructions of the",
        "whole process under the frozen clock (callgrind, libfaketime included in both); bytes that one run",
        "reads of the fortune file (for fortune, of the file and its .dat index):",
        "",
        *markdown_table(
            "| File | vatri peak KiB | fortune peak KiB | Ratio | vatri instructions | fortune instructions | Ratio"
            " | vatri bytes read | fortune bytes read |", 8,
            [[m["file"], m["vatri_peak_kib"], m["fortune_peak_kib"], ratio(m["fortune_peak_kib"], m["vatri_peak_kib"]),
              w["instructions_process"], m["fortune_instructions"],
              ratio(m["fortune_instructions"], w["instructions_process"]),
              m["vatri_bytes_read"], m["fortune_bytes_read"]] for m, w in zip(memory, work)]),
        "",
    ]


def sample(run, picks, time):
    com = run["vatri_com_bytes"]
    picked = [int(p["picks"]) for p in picks]
    fresh = [int(p["fresh"]) for p in picks]
    runs = int(run["rounds"]) * int(run["round_runs"])
    return [
        "## VATRI.COM and picks on the sample file",
        "",
        f"VATRI.COM: {com} bytes ({human(int(com))})." if com else
        "VATRI.COM: not built here (no build/VATRI.COM); its size is reported by the DOS build.",
        "",
        f"Picks per run of `vatri /o` on data/VATRI ({run['sample_lines']} lines), {run['pick_runs']} runs,"
        " each from its own clock",
        "reading (a random shift of up to a year, libfaketime's `FAKETIME=+SECONDS`) with the clock moving:",
        "",
        *markdown_table("| | Mean | Maximum |", 2, [
            ["Picks (\"Offset:\" lines)", f"{sum(picked) / len(picks):.2f}", max(picked)],
            ["Fresh picks (values differ from the pick before)", f"{sum(fresh) / len(picks):.3f}", max(fresh)]]),
        "",
        f"Runs that needed more than one pick: {sum(p > 1 for p in picked)} of {len(picks)}.",
        "",
        f"Time per run on data/VATRI ({runs} runs): median {time['median_ms']} ms, mean {time['mean_ms']} ms,"
        f" min {time['min_ms']} ms, max {time['max_ms']} ms.",
    ]


def ms(value):
    return f"{float(value):,.0f}" if float(value) >= 100 else f"{float(value):.1f}"


def seconds(value_ms):
    return f"{float(value_ms) / 1000:.2f}"


def less(a, b):
    return float(a) - float(b)


def within_noise(t):
    """Whether the search, the run less the tiny-file run, is smaller than
    the spread of single runs of either."""
    return abs(less(t["median_ms"], t["tiny_median_ms"])) < max(float(t["sd_ms"]), float(t["tiny_sd_ms"]))


def times(a, b):
    return f"{float(a) / float(b):.1f}"


def search(run, timings, work, dos):
    frozen = {t["file"]: t for t in timings if t["clock"] == "frozen"}

    def per_byte(w):
        t = frozen[w["file"]]
        if within_noise(t):
            return "–"
        return f"{less(t['median_ms'], t['tiny_median_ms']) * 1e6 / int(w['bytes_read']):.2f}"

    lines = [
        "## The search for a drawable pick, on a file with no line to pick",
        "",
        "Each file is NUL bytes (a sparse file) with one line, \"A needle.\", at an offset that no draw gives.",
        "At its first miss the run searches the file for a drawable pick that yields a line, reads all of it,",
        "and ends with \"No line of FILE can be picked as a fortune\". Each run is taken in turn with one read",
        "of the file (`cat FILE`) and with a run on a 1 KiB file of NUL bytes, which misses once and searches",
        "next to nothing: what a run costs besides the search (process start, one pick). The search is the",
        f"run less the tiny-file run. Files in the page cache; {run['search_runs']} runs of each. With the clock",
        "moving, the search starts at a random drawn offset; with the clock frozen at",
        f"`{run['search_clock']}` (libfaketime, preloaded in the tiny file's runs too), at the middle of the",
        "file. Medians in ms (CPU: mean user + system time), load average over 1 minute before and after:",
        "",
        *markdown_table(
            "| File | Clock | Run | Min | Max | One `cat` | Run ÷ cat | Tiny-file run | Search | Search ÷ cat"
            " | Run CPU | Load |", 11,
            [[t["file"], t["clock"], ms(t["median_ms"]), ms(t["min_ms"]), ms(t["max_ms"]), ms(t["read_median_ms"]),
              f"**{times(t['median_ms'], t['read_median_ms'])}**", ms(t["tiny_median_ms"]),
              f"{ms(less(t['median_ms'], t['tiny_median_ms']))}{' *' if within_noise(t) else ''}",
              times(less(t["median_ms"], t["tiny_median_ms"]), t["read_median_ms"]),
              ms(t["cpu_ms"]), f"{t['load_before']}, {t['load_after']}"] for t in timings]),
        "",
        *(["\\* Smaller than the spread of single runs (the standard deviation of the runs or of the tiny-file",
           "runs): the search is lost in the noise there.", ""] if any(within_noise(t) for t in timings) else []),
        "The search's own reads, from one run under the frozen clock (strace; the pick's seek and 256-byte read",
        "at the drawn offset taken off). A read goes on from a window's worth of the bytes before it, so the",
        "search reads a little more than the file. Per byte: the frozen clock's search time over the bytes",
        "read. Page cache: the file's bytes resident after the runs (`fincore`):",
        "",
        *markdown_table(
            "| File | Bytes | Starts at | Seeks | Reads | Bytes read | Times the file | Largest read"
            " | Search, ns a byte | Page cache |", 9,
            [[w["file"], w["bytes"], w["search_from"], w["seeks"], w["reads"],
              w["bytes_read"], f"{int(w['bytes_read']) / int(w['bytes']):.2f}", w["largest_read"],
              per_byte(w), f"{int(w['resident_bytes']) / int(w['bytes']):.0%}"] for w in work]),
        "",
    ]
    if not dos:
        return lines + ["VATRI.COM in DOSBox: not measured here (`BENCH_DOS_SIZES` empty or no build/VATRI.COM).", ""]
    return lines + [
        f"VATRI.COM in DOSBox {run['dosbox']}, run as the tests run it (headless, `core=normal`, `cputype=386`,",
        "`cycles=max`), on the same files in a host folder mounted as C:. One DOSBox process per run of VATRI,",
        f"{run['dos_runs']} runs of each file, taken in turn with one read of it (`COPY /B FILE NUL`, the",
        "shell's own command, so host code: a floor rather than what a DOS program would take) and with a run",
        "on the tiny file; the clock moves. Wall time of the DOSBox process in s, DOSBox's own start included",
        "in each (CPU: its user + system time); the search is the run less the tiny-file run:",
        "",
        *markdown_table(
            "| File | Bytes | Run | Min | Max | `COPY /B` | Run ÷ copy | Tiny-file run | Search | Run CPU"
            " | Search CPU | Load |", 11,
            [[d["file"], d["bytes"], seconds(d["median_ms"]), seconds(d["min_ms"]), seconds(d["max_ms"]),
              seconds(d["read_median_ms"]), f"**{times(d['median_ms'], d['read_median_ms'])}**",
              seconds(d["tiny_median_ms"]), seconds(less(d["median_ms"], d["tiny_median_ms"])),
              seconds(d["cpu_ms"]), seconds(less(d["cpu_ms"], d["tiny_cpu_ms"])),
              f"{d['load_before']}, {d['load_after']}"] for d in dos]),
        "",
    ]


KINDS = {
    "cr": "carriage returns only",
    "short": "short lines no draw reaches",
    "lf": "line feeds only",
    "text": "text, a NUL in every line",
    "textfirst": "text, a NUL first in every line",
    "textmid": "text, a NUL anywhere in every line",
    "textctrlz": "text, a Ctrl-Z anywhere in every line",
    "crpad": "lines padded past a window with CRs",
    "long": "lines of 170 characters",
    "far": "lines the draw lands too far before",
    "farcrlf": "the same, ended CR LF",
    "farcr": "the same, with CRs among the letters",
    "farpair": "two lines a draw, each too far from it",
    "taken": "a line only the search finds, /o",
}


def crafted(run, rows):
    def table(where, read_name, value):
        return markdown_table(
            f"| Kind | File | Bytes | Run | Min | Max | {read_name} | Run ÷ read | Small file | Run less small"
            " | That ÷ read | Run CPU | Load |", 12,
            [[KINDS[r["kind"]], r["file"], r["bytes"], value(r["median_ms"]), value(r["min_ms"]),
              value(r["max_ms"]), value(r["read_median_ms"]), times(r["median_ms"], r["read_median_ms"]),
              value(r["small_median_ms"]), value(less(r["median_ms"], r["small_median_ms"])),
              times(less(r["median_ms"], r["small_median_ms"]), r["read_median_ms"]), value(r["cpu_ms"]),
              f"{r['load_before']}, {r['load_after']}"] for r in rows if r["where"] == where])

    lines = [
        "## Crafted files",
        "",
        "Files made to keep the draw missing (`scripts/bench-crafted-file.py`): carriage returns only; the four",
        "bytes NUL, LF, \"b\", LF over and over (the file's size a multiple of 4,000,000, so that no draw reaches",
        "a line); line feeds only (at data lengths, the file's less 2 bytes, that are multiples of a million,",
        "and beside them); lines of words, CR LF, each with a NUL before its end, first or anywhere, or a Ctrl-Z",
        "anywhere; lines of a few words, each padded with 250 carriage returns: none with a line to pick.",
        "And \"x\", LF, \"hello\", LF before NUL bytes (a sparse file; the run takes the pick its search found,",
        "and prints the values of each pick with /o). Each file is in the page cache, and its runs are taken in",
        f"turn with one read of it and with a run on a small file, {run['crafted_runs']} of each: the read is `cat FILE`",
        "on the host and DOSBox's `COPY /B FILE NUL` (one DOSBox process, like a run); the small file",
        "is, for a file with no line to pick, 1 KiB of NUL bytes, whose run costs what starting a run costs",
        "(process start and one pick; in DOSBox, DOSBox's start too), and for the line only the search finds,",
        "the same kind of file of 1 MiB, whose run waits as long for the draw (64 misses with fresh readings)",
        "before it takes the pick found. The run less the small file's run is the search; where that is about",
        "nought or below, it took less than the spread of the runs. Medians (CPU: mean user + system time).",
        "",
    ]
    if any(r["where"] == "host" for r in rows):
        lines += ["On the host, in ms:", "", *table("host", "One `cat`", ms), ""]
    if any(r["where"] == "dosbox" for r in rows):
        lines += ["In DOSBox, in s (the whole DOSBox process):", "",
                  *table("dosbox", "`COPY /B`", seconds), ""]
    return lines


def check(run, rows):
    def ms(value_ms):
        return f"{float(value_ms):.1f}"

    return [
        "## vatri --check",
        "",
        "`vatri --check FILE` reads the file once and works out the weights of the draw values once (the same",
        "for every file), or loads them from its cache. Each file is checked with an empty cache folder (cold:",
        "the weights worked out and written) and with the cache in place (warm), each in turn with one read of",
        f"the file (`cat FILE`), the file in the page cache, {run['check_runs']} of each. Medians in ms (wall",
        "time; CPU is user and system time):",
        "",
        *markdown_table(
            "| File | Bytes | Lines | Cold | Min | CPU | Warm | Min | CPU | Read once | Min | Warm / read "
            "| Load |", 12,
            [[r["file"], r["bytes"], r["lines"], ms(r["cold_median_ms"]), ms(r["cold_min_ms"]),
              ms(r["cold_cpu_ms"]), ms(r["warm_median_ms"]), ms(r["warm_min_ms"]), ms(r["warm_cpu_ms"]),
              ms(r["read_median_ms"]), ms(r["read_min_ms"]), ratio(r["warm_median_ms"], r["read_median_ms"]),
              f"{r['load_before']}, {r['load_after']}"] for r in rows]),
        "",
    ]


data = Path(sys.argv[1] if len(sys.argv) > 1 else "build/bench")
run = {row["name"]: row["value"] for row in table("run")}
sections = run.get("sections", "main search").split()
report = preamble(run)
if "main" in sections:
    time, work = table("time"), table("work")
    report += (cost(run, time, work) + beside_fortune(time, work, table("fortune-time"), table("memory"))
               + sample(run, table("picks"), table("sample-time")[0]) + [""])
if "search" in sections:
    report += search(run, table("search-time"), table("search-work"), table("search-dos"))
if "crafted" in sections:
    report += crafted(run, table("crafted"))
if "check" in sections:
    report += check(run, table("check"))
print("\n".join(report))
