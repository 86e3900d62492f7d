#!/usr/bin/env bash
# Benchmarks of vatri (not part of the test suite): the cost of one run
# against the size of the fortune file, vatri beside fortune(6) from
# fortune-mod on the same sayings, the size of VATRI.COM, and the number of
# picks a run needs on the sample file.  Writes the measurements as
# tab-separated tables to a data folder, then renders them with
# scripts/bench-report.py into a Markdown report, written to the file given
# (default build/bench/results.md) and to standard output.
#
# Settings, from the environment:
#   BENCH_SIZES       fortune file sizes (default "1K 1M 100M 1G")
#   BENCH_RUNS        timed runs per command (default 1000), taken in ten
#                     rounds that alternate vatri and fortune
#   BENCH_TRACE_RUNS  straced runs per size (default 50)
#   BENCH_PICK_RUNS   runs on the sample file for the pick count (default 1000)
#   BENCH_DATA        folder for the data files (default: the report's folder)
#   TMPDIR            where the generated files go (about 2.2 GB for 1G)
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C TZ=UTC   # the same clock readings on every machine

read -ra sizes <<<"${BENCH_SIZES:-1K 1M 100M 1G}"
runs=${BENCH_RUNS:-1000}
rounds=10
round_runs=$(( (runs + rounds - 1) / rounds ))
warmup=5
trace_runs=${BENCH_TRACE_RUNS:-50}
pick_runs=${BENCH_PICK_RUNS:-1000}
report=${1:-build/bench/results.md}
data=${BENCH_DATA:-$(dirname "$report")}

# The tools are the benchmark's own: the test suite needs none of them.
tools=(hyperfine fortune-mod time strace valgrind faketime jq)
scripts/install-packages.sh "${tools[@]}"

cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" >/dev/null

vatri=$PWD/build/vatri
sample=$PWD/data/VATRI
fortune=/usr/games/fortune
libfaketime=$(dpkg -L libfaketime | grep -m1 '/libfaketime\.so\.1$')

work=$(mktemp -d "${TMPDIR:-/tmp}/vatri-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$data" "$(dirname "$report")"
note() { printf '%s\n' "$*" >&2; }

# row FIELD...: one line of a data file, the fields separated by tabs.
row() { local IFS=$'\t'; printf '%s\n' "$*"; }

# ---------------------------------------------------------------- sayings

# One mebibyte of sayings, CR LF, each at most 80 characters.  A fixed
# linear congruential generator keeps every awk giving the same text.
make_block() {
  awk -v limit=1048576 '
    function next_random(n) { state = (state * 69069 + 1) % 4294967296; return int(state / 65536) % n }
    function pick(list,   words, n) { n = split(list, words, ","); return words[next_random(n) + 1] }
    BEGIN {
      state = 1990
      nouns = "bug,build,backup,cache,compiler,deadline,disk,editor,kernel,linker,loop,manual,modem,patch,pointer,printer,program,prompt,register,release,server,stack,test,user,variable,floppy,keyboard,macro,file,branch"
      adjectives = "old,quiet,last,first,small,lost,slow,fast,careful,borrowed,forgotten,shared,hidden,simple,clever,tired,late,empty,broken,patient"
      verbs = "outlives,breaks,saves,finds,hides,repeats,trusts,tests,beats,forgets,remembers,waits for"
      while (total < limit) {
        form = next_random(4)
        if (form == 0) line = "The " pick(adjectives) " " pick(nouns) " " pick(verbs) " the " pick(adjectives) " " pick(nouns) "."
        else if (form == 1) line = "A " pick(nouns) " that " pick(verbs) " a " pick(nouns) " is a " pick(adjectives) " " pick(nouns) "."
        else if (form == 2) line = "Every " pick(nouns) " " pick(verbs) " the " pick(nouns) " it deserves."
        else line = "Never trust a " pick(adjectives) " " pick(nouns) " before the " pick(nouns) " " pick(verbs) " you."
        line = toupper(substr(line, 1, 1)) substr(line, 2)
        if (length(line) > 80 || total + length(line) + 2 > limit) break
        printf "%s\r\n", line
        total += length(line) + 2
      }
    }' >"$work/block"
}

# make_sayings SIZE FILE: a fortune file of about SIZE (1K, or a number of
# mebibytes such as 100M or 1G): a title line and then whole sayings.
make_sayings() {
  local size=$1 file=$2 copies
  printf 'Benchmark sayings for vatri; this first line is never shown.\r\n' >"$file"
  case $size in
    *K) awk -v limit=$(( ${size%K} * 1024 )) -v used="$(wc -c <"$file")" \
          '{ used += length($0) + 1; if (used > limit) exit; print }' "$work/block" >>"$file"
        return ;;
    *M) copies=${size%M} ;;
    *G) copies=$(( ${size%G} * 1024 )) ;;
  esac
  for ((i = 0; i < copies; i++)); do cat "$work/block"; done >>"$file"
}

# The same sayings for fortune: LF line ends, a "%" line after each saying,
# and the strfile index beside them.
make_fortune_file() {
  tail -n +2 "$1" | tr -d '\r' | sed 'a %' >"$2"
  strfile -s "$2" "$2.dat"
}

# ------------------------------------------------------------ measurements

# time_round NAME COMMAND...: one round of hyperfine runs of a command,
# whose wall times (one a line) and mean user + system time are added to
# the files times-NAME and cpu-NAME.  Every vatri run ends with status 1,
# hence -i.  hyperfine splits the command line itself, so each word is
# quoted for paths with spaces.
time_round() {
  local name=$1 json=$work/hyperfine.json command; shift
  printf -v command '%q ' "$@"
  hyperfine -N -i --warmup "$warmup" --runs "$round_runs" --style none --export-json "$json" \
    "${command% }" >/dev/null 2>&1
  jq -r '.results[0].times[]' "$json" >>"$work/times-$name"
  jq -r '.results[0] | .user + .system' "$json" >>"$work/cpu-$name"
}

# time_stats NAME: median, mean, standard deviation, min and max of the wall
# time and the mean CPU time, in ms, separated by tabs.
time_stats() {
  sort -g "$work/times-$1" | awk -v cpu="$(awk '{ s += $1 } END { print s / NR }' "$work/cpu-$1")" '
    { t[NR] = $1 * 1000; sum += t[NR] }
    END {
      mean = sum / NR
      for (i = 1; i <= NR; i++) var += (t[i] - mean) ^ 2
      median = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
      printf "%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\n", median, mean, sqrt(var / (NR - 1)), t[1], t[NR], cpu * 1000
    }'
}

# Peak resident set size in KiB of one run.
peak_kib() {
  { /usr/bin/time -v "$@" >/dev/null 2>"$work/time.txt" || true; }
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt"
}

# file_io LOG PATH...: seeks, reads and bytes read on the named files in an
# strace log, each line "seeks reads bytes largest_read".  The paths go
# through the environment, one a line, since they may hold spaces.
file_io() {
  local log=$1; shift
  paths=$(printf '%s\n' "$@") awk '
    BEGIN { n = split(ENVIRON["paths"], list, "\n"); for (i = 1; i <= n; i++) wanted["\"" list[i] "\""] = 1 }
    /^openat\(/ { split($0, f, ", "); if (f[2] in wanted) fds[$NF] = 1; next }
    /^(lseek|read|pread64)\(/ {
      call = substr($0, 1, index($0, "(") - 1); rest = substr($0, index($0, "(") + 1)
      fd = substr(rest, 1, index(rest, ",") - 1)
      if (!(fd in fds)) next
      if (call == "lseek") seeks++
      else { reads++; bytes += $NF; if ($NF > largest) largest = $NF }
    }
    END { printf "%d %d %d %d\n", seeks, reads, bytes, largest }' "$log"
}

# The picks of one vatri /o run, from its output: "picks fresh", where a
# fresh pick is one whose values differ from the pick before it.
count_picks() {
  awk '/^Random value1:/ { v = $3 } /^Random value2:/ { v = v " " $3 }
       /^Offset:/ { picks++; v = v " " $2; if (v != last) fresh++; last = v }
       END { printf "%d\t%d\n", picks, fresh }'
}

# A frozen clock reading at which the first pick on every file yields a
# line, so that instruction counts are reproducible.  A miss under a frozen
# clock would repeat for ever, hence the timeout.
frozen_clock_for() {
  local base=1772366400 s t hits f
  for ((s = 0; s < 600; s++)); do
    t=$(date -u -d "@$((base + s))" '+%Y-%m-%d %H:%M:%S')
    hits=0
    for f in "$@"; do
      [ "$( { timeout 2 faketime -f "$t" "$vatri" /o "$f" || true; } | head -c 65536 | grep -c '^Offset:')" = 1 ] && hits=$((hits + 1))
    done
    if [ "$hits" -eq $# ]; then echo "$t"; return; fi
  done
  echo "no frozen clock reading found" >&2; exit 1
}

# Instructions from main to the end of the program, and of the whole
# process, under a frozen clock, separated by a tab.
instructions() {
  local clock=$1 file=$2 main total
  main=$(callgrind_count "$clock" --toggle-collect=main "$vatri" "$file")
  total=$(callgrind_count "$clock" "$vatri" "$file")
  printf '%s\t%s\n' "$main" "$total"
}

callgrind_count() {
  local clock=$1; shift
  { FAKETIME="$clock" LD_PRELOAD=$libfaketime valgrind --tool=callgrind \
      --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null || true; } |
    awk '/Collected :/ { print $NF }'
}

# ------------------------------------------------------------------- runs

note "generating sayings in $work"
make_block
declare -A vfile ffile
for size in "${sizes[@]}"; do
  vfile[$size]=$work/sayings-$size
  ffile[$size]=$work/fortune-$size
  make_sayings "$size" "${vfile[$size]}"
  make_fortune_file "${vfile[$size]}" "${ffile[$size]}" >/dev/null
done

# The machine, the versions and the settings of this run, one a line.
setting() { row "$@" >>"$data/run.tsv"; }
row name value >"$data/run.tsv"
setting date "$(date -u '+%Y-%m-%d %H:%M UTC')"
setting cpu "$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
setting cores "$(nproc)"
setting kernel "$(uname -r)"
setting commit "$(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
setting build_type "$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' build/CMakeCache.txt)"
setting compiler "$(g++ --version | head -1)"
setting fortune_mod "$(dpkg-query -W -f '${Version}' fortune-mod)"
setting hyperfine "$(hyperfine --version | cut -d' ' -f2)"
setting valgrind "$(valgrind --version | sed 's/valgrind-//')"
setting rounds "$rounds"
setting round_runs "$round_runs"
setting warmup "$warmup"
setting trace_runs "$trace_runs"
setting pick_runs "$pick_runs"
setting load_average "$(cut -d' ' -f1-3 /proc/loadavg)"

note "timing vatri and fortune"
for size in "${sizes[@]}"; do
  for ((r = 0; r < rounds; r++)); do
    time_round "vatri-$size" "$vatri" "${vfile[$size]}"
    time_round "fortune-$size" "$fortune" "${ffile[$size]}"
  done
done

note "cost against file size"
clock=$(frozen_clock_for "${vfile[@]}")
setting frozen_clock "$clock"
row file bytes lines median_ms mean_ms sd_ms min_ms max_ms cpu_ms >"$data/time.tsv"
row file picks seeks reads bytes_read largest_read instructions_main instructions_process >"$data/work.tsv"
for size in "${sizes[@]}"; do
  f=${vfile[$size]}
  row "$size" "$(stat -c %s "$f")" "$(wc -l <"$f")" "$(time_stats "vatri-$size")" >>"$data/time.tsv"
  picks=0 seeks=0 reads=0 bytes=0 largest=0
  for ((i = 0; i < trace_runs; i++)); do
    strace -o "$work/strace.log" -e trace=openat,lseek,read,pread64 "$vatri" /o "$f" >"$work/out" || true
    read -r p _ < <(count_picks <"$work/out")
    read -r s r b l < <(file_io "$work/strace.log" "$f")
    picks=$((picks + p)) seeks=$((seeks + s)) reads=$((reads + r)) bytes=$((bytes + b))
    if [ "$l" -gt "$largest" ]; then largest=$l; fi
  done
  row "$size" "$picks" "$seeks" "$reads" "$bytes" "$largest" "$(instructions "$clock" "$f")" >>"$data/work.tsv"
done

note "vatri beside fortune"
row file median_ms mean_ms sd_ms min_ms max_ms cpu_ms >"$data/fortune-time.tsv"
row file vatri_peak_kib fortune_peak_kib fortune_instructions vatri_bytes_read fortune_bytes_read >"$data/memory.tsv"
for size in "${sizes[@]}"; do
  f=${vfile[$size]} ff=${ffile[$size]}
  row "$size" "$(time_stats "fortune-$size")" >>"$data/fortune-time.tsv"
  fins=$(callgrind_count "$clock" "$fortune" "$ff")
  vkib=$(peak_kib "$vatri" "$f")
  fkib=$(peak_kib "$fortune" "$ff")
  strace -o "$work/strace.log" -e trace=openat,lseek,read,pread64 "$vatri" "$f" >/dev/null || true
  read -r _ _ vbytes _ < <(file_io "$work/strace.log" "$f")
  strace -o "$work/strace.log" -e trace=openat,lseek,read,pread64 "$fortune" "$ff" >/dev/null || true
  read -r _ _ fbytes _ < <(file_io "$work/strace.log" "$ff" "$ff.dat")
  row "$size" "$vkib" "$fkib" "$fins" "$vbytes" "$fbytes" >>"$data/memory.tsv"
done

note "VATRI.COM and picks on the sample file"
setting vatri_com_bytes "$(stat -c %s build/VATRI.COM 2>/dev/null || true)"
setting sample_lines "$(wc -l <"$sample")"
# Each run starts at its own clock reading, spread over a year, and the
# clock then moves at its normal rate.
awk -v n="$pick_runs" 'BEGIN { s = 7; for (i = 0; i < n; i++) { s = (s * 69069 + 1) % 4294967296; printf "%.3f\n", s % 31536000000 / 1000 } }' >"$work/clocks"
row clock_shift_s picks fresh >"$data/picks.tsv"
( cd "$work" && cp "$sample" VATRI &&
  while read -r shift; do
    row "$shift" "$({ faketime -f "+$shift" "$vatri" /o || true; } | count_picks)"
  done <clocks ) >>"$data/picks.tsv"
for ((r = 0; r < rounds; r++)); do (cd "$work" && time_round sample "$vatri"); done
row median_ms mean_ms sd_ms min_ms max_ms cpu_ms >"$data/sample-time.tsv"
time_stats sample >>"$data/sample-time.tsv"

scripts/bench-report.py "$data" | tee "$report"
note "data in $data, report written to $report"
