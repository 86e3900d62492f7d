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
    runs = int(run["rounds"]) * int(run["round_runs"])
    return [
        "# vatri benchmark results",
        "",
        f"- Date: {run['date']}",
        f"- CPU: {run['cpu']}, {run['cores']} cores; kernel {run['kernel']}",
        f"- vatri: {run['commit']}, build type {run['build_type']}, {run['compiler']}",
        f"- fortune: fortune-mod {run['fortune_mod']}; hyperfine {run['hyperfine']}; valgrind {run['valgrind']}",
        f"- Files: in the page cache (generated just before). Timing: hyperfine without a shell, {runs} runs",
        f"  of each command in {run['rounds']} rounds of {run['round_runs']} (after {run['warmup']} warm-up runs), vatri and fortune alternating",
        f"- Load average when the measurements began: {run['load_average']}",
        "",
    ]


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
        "reading (a random shift of up to a year, `faketime -f +SECONDS`) with the clock moving:",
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


data = Path(sys.argv[1] if len(sys.argv) > 1 else "build/bench")
run = {row["name"]: row["value"] for row in table("run")}
time, work = table("time"), table("work")
print("\n".join(preamble(run) + cost(run, time, work)
                + beside_fortune(time, work, table("fortune-time"), table("memory"))
                + sample(run, table("picks"), table("sample-time")[0])))
