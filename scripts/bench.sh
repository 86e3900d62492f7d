#!/usr/bin/env bash
# Benchmarks of vatri (not part of the test suite): the cost of one run
# against the size of the fortune file, vatri beside fortune(6) from
# fortune-mod on the same sayings, the size of VATRI.COM, the number of
# picks a run needs on the sample file, what a run costs on a file from
# which no line can be picked, for vatri and for VATRI.COM in DOSBox, and
# how long runs on crafted files take, each beside one read of the file,
# and what vatri --check costs beside one read of the file it checks.
# Writes the measurements as tab-separated tables to a data folder, then
# renders them with scripts/bench-report.py into a Markdown report, written
# to the file given (default build/bench/results.md) and to standard output.
#
# Settings, from the environment:
#   BENCH_SECTIONS    what to measure (default "main search crafted check"):
#                     main, the runs on sayings and beside fortune and the
#                     picks on the sample file (about 10 minutes); search,
#                     runs on files with no line to pick (about 2
#                     minutes); crafted, the crafted files (about 8
#                     minutes); check, vatri --check on the sample and on
#                     100 MiB of sayings (about a minute)
#   BENCH_SIZES       fortune file sizes (default "1K 1M 100M 1G")
#   BENCH_RUNS        timed runs per command (default 1000), taken in ten
#                     rounds that alternate vatri and fortune
#   BENCH_TRACE_RUNS  straced runs per size (default 50)
#   BENCH_PICK_RUNS   runs on the sample file for the pick count (default 1000)
#   BENCH_SEARCH_RUNS timed runs of vatri per file and clock on a file with
#                     no line to pick, at the BENCH_SIZES of 1M and up, each
#                     beside a run on a tiny file and one read (default 10)
#   BENCH_DOS_SIZES   sizes of the files with no line to pick for VATRI.COM
#                     in DOSBox (default "1M 16M 100M"; empty for none)
#   BENCH_DOS_RUNS    DOSBox runs of each kind per file (default 3)
#   BENCH_CRAFTED_RUNS  runs of each kind per crafted file (default 3)
#   BENCH_CRAFTED_DOS set to 0 to leave DOSBox out of the crafted files
#   BENCH_CHECK_RUNS  timed runs of vatri --check per file, with the cache
#                     and without (default 10)
#   BENCH_DATA        folder for the data files (default: the report's folder)
#   TMPDIR            where the generated files go (about 2.2 GB for 1G;
#                     the crafted files, made one at a time, up to 1.1 GB)
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C TZ=UTC   # the same clock readings on every machine

read -ra sections <<<"${BENCH_SECTIONS:-main search crafted check}"
read -ra sizes <<<"${BENCH_SIZES:-1K 1M 100M 1G}"
runs=${BENCH_RUNS:-1000}
rounds=10
round_runs=$(( (runs + rounds - 1) / rounds ))
warmup=5
trace_runs=${BENCH_TRACE_RUNS:-50}
pick_runs=${BENCH_PICK_RUNS:-1000}
search_runs=${BENCH_SEARCH_RUNS:-10}
read -ra dos_sizes <<<"${BENCH_DOS_SIZES-1M 16M 100M}"
dos_runs=${BENCH_DOS_RUNS:-3}
crafted_runs=${BENCH_CRAFTED_RUNS:-3}
crafted_in_dos=${BENCH_CRAFTED_DOS:-1}
check_runs=${BENCH_CHECK_RUNS:-10}
report=${1:-build/bench/results.md}
data=${BENCH_DATA:-$(dirname "$report")}

# The tools are the benchmark's own: the test suite needs none of them.
tools=(hyperfine fortune-mod time strace valgrind faketime jq dosbox)
scripts/install-packages.sh "${tools[@]}"

cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" >/dev/null

vatri=$PWD/build/vatri
sample=$PWD/data/VATRI
fortune=/usr/games/fortune
# The clock is set through libfaketime's FAKETIME and a preload, not
# through the faketime wrapper.  A process that ends without libfaketime's
# clean-up (killed, or run under valgrind) leaves its semaphore in
# /dev/shm; a later wrapper that gets the same process id then fails
# without running the program, while the preloaded library takes such a
# leftover over.
libfaketime=$(dpkg -L libfaketime | grep -m1 '/libfaketime\.so\.1$')

work=$(mktemp -d "${TMPDIR:-/tmp}/vatri-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$data" "$(dirname "$report")"
note() { printf '%s\n' "$*" >&2; }

# row FIELD...: one line of a data file, the fields separated by tabs.
row() { local IFS=$'\t'; printf '%s\n' "$*"; }

# section NAME: whether this run measures that section.
section() { [[ " ${sections[*]} " == *" $1 "* ]]; }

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

# time_runs NAME WARMUP RUNS COMMAND...: RUNS hyperfine runs of a command
# after WARMUP untimed ones, whose wall times (one a line) and mean user +
# system time are added to the files times-NAME and cpu-NAME.  Every vatri
# run ends with status 1, hence -i.  hyperfine splits the command line
# itself, so each word is quoted for paths with spaces.
time_runs() {
  local name=$1 warm=$2 count=$3 json=$work/hyperfine.json command; shift 3
  printf -v command '%q ' "$@"
  hyperfine -N -i --warmup "$warm" --runs "$count" --style none --export-json "$json" \
    "${command% }" >/dev/null 2>&1
  jq -r '.results[0].times[]' "$json" >>"$work/times-$name"
  jq -r '.results[0] | .user + .system' "$json" >>"$work/cpu-$name"
}

# time_round NAME COMMAND...: one round of the runs of vatri beside fortune.
time_round() { time_runs "$1" "$warmup" "$round_runs" "${@:2}"; }

# time_stats NAME: median, mean, standard deviation, min and max of the wall
# time and the mean CPU time, in ms, separated by tabs.
time_stats() {
  sort -g "$work/times-$1" | awk -v cpu="$(awk '{ s += $1 } END { print s / NR }' "$work/cpu-$1")" '
    { t[NR] = $1 * 1000; sum += t[NR] }
    END {
      mean = sum / NR
      for (i = 1; i <= NR; i++) var += (t[i] - mean) ^ 2
      median = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
      sd = NR > 1 ? sqrt(var / (NR - 1)) : 0
      printf "%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\n", median, mean, sd, t[1], t[NR], cpu * 1000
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
# line, so that instruction counts are reproducible.  Under a frozen clock a
# pick that misses is repeated with the same values, 65,535 times before
# the run takes the pick its search found.  Every run is read to its end:
# one cut short leaves libfaketime's semaphore behind.
frozen_clock_for() {
  local base=1772366400 s t hits f
  for ((s = 0; s < 600; s++)); do
    t=$(date -u -d "@$((base + s))" '+%Y-%m-%d %H:%M:%S')
    hits=0
    for f in "$@"; do
      [ "$( { env "FAKETIME=$t" "LD_PRELOAD=$libfaketime" "$vatri" /o "$f" || true; } | grep -c '^Offset:')" = 1 ] && hits=$((hits + 1))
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

# ---------------------------------------------------------------- helpers

# bytes_of SIZE: a size in bytes, KiB (1K), millions of bytes (4MB), MiB
# (1M) or GiB (1G), in bytes.
bytes_of() {
  case $1 in
    *K) echo $(( ${1%K} * 1024 )) ;;
    *MB) echo $(( ${1%MB} * 1000000 )) ;;
    *M) echo $(( ${1%M} * 1048576 )) ;;
    *G) echo $(( ${1%G} * 1073741824 )) ;;
    *) echo "$1" ;;
  esac
}

load1() { cut -d' ' -f1 /proc/loadavg; }

# The files DOSBox sees go in the folder that it mounts as C:.  TINY, 1 KiB
# of NUL bytes, has no line to pick: a run on it misses once, searches next
# to nothing and ends, so it costs what starting a run costs.
dos=$work/dos
mkdir -p "$dos/c"
tiny=$dos/c/TINY
head -c 1024 /dev/zero >"$tiny"

# VATRI.COM in DOSBox, set up as tests/dosbox/dosbox_case.py runs it:
# headless, a 386 at the fastest speed the host allows, the folder mounted
# as C:.  Each run is one DOSBox process that runs one command and leaves.
# dos_conf NAME COMMAND: the configuration NAME, whose command writes its
# output to NAME.OUT.
dos_conf() {
  cat >"$dos/$1.conf" <<EOF
[sdl]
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
mount c "$dos/c"
c:
$2 > $1.OUT
EXIT
EOF
}

# dos_run NAME CONF EXPECTED: one timed DOSBox run of the configuration
# CONF, whose output must hold EXPECTED.
dos_run() {
  time_runs "$1" 0 1 env "HOME=$dos" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    dosbox -conf "$dos/$2.conf" -noconsole
  grep -qF "$3" "$dos/c/$2.OUT" ||
    { note "DOSBox, $2: $(head -c 300 "$dos/c/$2.OUT")"; exit 1; }
}

if [ -e build/VATRI.COM ]; then
  cp build/VATRI.COM "$dos/c/"
  dos_conf TINY "VATRI TINY"
else
  note "no build/VATRI.COM: nothing is measured in DOSBox"
  dos_sizes=()
  crafted_in_dos=0
fi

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
setting hyperfine "$(hyperfine --version | cut -d' ' -f2)"
setting dosbox "$(dpkg-query -W -f '${Version}' dosbox)"
setting sections "${sections[*]}"
setting load_average "$(cut -d' ' -f1-3 /proc/loadavg)"

# ------------------------------------------------------------------- runs

if section main; then
note "generating sayings in $work"
make_block
declare -A vfile ffile
for size in "${sizes[@]}"; do
  vfile[$size]=$work/sayings-$size
  ffile[$size]=$work/fortune-$size
  make_sayings "$size" "${vfile[$size]}"
  make_fortune_file "${vfile[$size]}" "${ffile[$size]}" >/dev/null
done

setting fortune_mod "$(dpkg-query -W -f '${Version}' fortune-mod)"
setting valgrind "$(valgrind --version | sed 's/valgrind-//')"
setting rounds "$rounds"
setting round_runs "$round_runs"
setting warmup "$warmup"
setting trace_runs "$trace_runs"
setting pick_runs "$pick_runs"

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
    row "$shift" "$({ env "FAKETIME=+$shift" "LD_PRELOAD=$libfaketime" "$vatri" /o || true; } | count_picks)"
  done <clocks ) >>"$data/picks.tsv"
for ((r = 0; r < rounds; r++)); do (cd "$work" && time_round sample "$vatri"); done
row median_ms mean_ms sd_ms min_ms max_ms cpu_ms >"$data/sample-time.tsv"
time_stats sample >>"$data/sample-time.tsv"
fi

# ------------------------------------------ the search for a drawable pick

# At its first miss a run searches the file for an offset the draw can
# produce whose pick yields a line; where there is none, the run ends with
# "No line of FILE can be picked as a fortune".  The worst case is a file
# from which no line can be picked, as the search then reads all of it:
# measured here on files of NUL bytes with one line that no draw reaches,
# each run beside one read of the file (cat; COPY to NUL in DOSBox) and
# beside a run on the tiny file of NUL bytes, which searches next to
# nothing: what the run costs besides the search.
if section search; then
note "the search for a drawable pick"

# no_line_file SIZE: the no-line file of SIZE, made on first use; the
# offset of its line is in $dos/needle-SIZE.
no_line_file() {
  local path=$dos/c/N$1
  [ -e "$path" ] || scripts/bench-no-line-file.py "$(bytes_of "$1")" "$path" >"$dos/needle-$1"
  echo "$path"
}

# A frozen clock reading whose draw falls near the middle of a file, so
# that the search starts there, reads to the end and then from the start
# up to where it began, as from a moving clock's draw, but the same in
# every run.
middle_clock() {
  local base=1772366400 s t value
  for ((s = 0; s < 600; s++)); do
    t=$(date -u -d "@$((base + s))" '+%Y-%m-%d %H:%M:%S')
    value=$( { env "FAKETIME=$t" "LD_PRELOAD=$libfaketime" "$vatri" /o "$tiny" 2>/dev/null || true; } |
             awk '/^Random value1:/ && !seen++ { print $3 }')
    if [ "${value:-0}" -ge 4500 ] && [ "${value:-0}" -le 5500 ]; then echo "$t"; return; fi
  done
  echo "no frozen clock reading found" >&2; exit 1
}

search_clock=$(middle_clock)
setting search_clock "$search_clock"
setting search_runs "$search_runs"
frozen=(env "FAKETIME=$search_clock" "LD_PRELOAD=$libfaketime")
row file clock median_ms mean_ms sd_ms min_ms max_ms cpu_ms \
    tiny_median_ms tiny_mean_ms tiny_sd_ms tiny_min_ms tiny_max_ms tiny_cpu_ms read_median_ms read_min_ms \
    load_before load_after >"$data/search-time.tsv"
row file bytes needle_offset resident_bytes picks search_from seeks reads bytes_read largest_read \
    >"$data/search-work.tsv"
for size in "${sizes[@]}"; do
  [ "$(bytes_of "$size")" -ge 1048576 ] || continue   # every offset of a smaller file is drawable
  f=$(no_line_file "$size")
  cat "$f" "$tiny" >/dev/null   # into the page cache
  before=$(load1)
  # Single runs, the five kinds in turn, so that changes in the load fall
  # on all of them.
  for ((r = 0; r < search_runs; r++)); do
    time_runs "search-$size-moving" 0 1 "$vatri" "$f"
    time_runs "tiny-$size-moving" 0 1 "$vatri" "$tiny"
    time_runs "search-$size-frozen" 0 1 "${frozen[@]}" "$vatri" "$f"
    time_runs "tiny-$size-frozen" 0 1 "${frozen[@]}" "$vatri" "$tiny"
    time_runs "read-$size" 0 1 cat "$f"
  done
  after=$(load1)
  for clock in moving frozen; do
    row "$size" "$clock" "$(time_stats "search-$size-$clock")" "$(time_stats "tiny-$size-$clock")" \
        "$(time_stats "read-$size" | cut -f1,4)" "$before" "$after" >>"$data/search-time.tsv"
  done
  resident=$(fincore --bytes --noheadings --output RES "$f")
  # The reads of one run under the frozen clock.  Its one pick reads 256
  # bytes at the drawn offset, one seek and one read; the rest is the
  # search.
  strace -o "$work/strace.log" -s 0 -e trace=openat,lseek,read -E "FAKETIME=$search_clock" \
    -E "LD_PRELOAD=$libfaketime" "$vatri" /o "$f" >"$work/out" 2>"$work/err" || true
  grep -qF "No line of $f can be picked as a fortune" "$work/err" ||
    { note "vatri found a line in $f: $(tail -c 200 "$work/out")"; exit 1; }
  read -r picks _ < <(count_picks <"$work/out")
  read -r s r b l < <(file_io "$work/strace.log" "$f")
  row "$size" "$(stat -c %s "$f")" "$(cat "$dos/needle-$size")" "$resident" "$picks" \
      "$(awk '/^Offset:/ { print $2; exit }' "$work/out")" \
      $((s - picks)) $((r - picks)) $((b - picks * 256)) "$l" >>"$data/search-work.tsv"
done

setting dos_runs "$dos_runs"
row file bytes median_ms mean_ms sd_ms min_ms max_ms cpu_ms \
    tiny_median_ms tiny_mean_ms tiny_sd_ms tiny_min_ms tiny_max_ms tiny_cpu_ms read_median_ms read_min_ms \
    load_before load_after >"$data/search-dos.tsv"
for size in "${dos_sizes[@]}"; do
  f=$(no_line_file "$size")
  name=$(basename "$f")
  dos_conf "$name" "VATRI $name"
  dos_conf "R$name" "COPY /B $name NUL"
  cat "$f" "$tiny" >/dev/null
  before=$(load1)
  for ((r = 0; r < dos_runs; r++)); do
    dos_run "dos-$size" "$name" "No line of $name can be picked as a fortune"
    dos_run "dos-tiny-$size" TINY "No line of TINY can be picked as a fortune"
    dos_run "dos-read-$size" "R$name" "1 File(s) copied"
  done
  row "$size" "$(stat -c %s "$f")" "$(time_stats "dos-$size")" "$(time_stats "dos-tiny-$size")" \
      "$(time_stats "dos-read-$size" | cut -f1,4)" "$before" "$(load1)" >>"$data/search-dos.tsv"
done

fi

# ---------------------------------------------------------- crafted files

# Files crafted to keep the draw missing (see scripts/bench-crafted-file.py):
# carriage returns only and millions of short lines that no draw reaches,
# the kinds that once kept a run going for minutes on the host and hours on
# DOS; line feeds only, at data lengths that are multiples of a million
# and beside them, which once made the search slow; text with a NUL or a
# Ctrl-Z in every line, lines that a window cannot reach, lines too long,
# and lines that every draw lands too far before (one or two a draw), where the search meets a
# line at nearly every drawable offset; and a line that only the search finds, run with /o so that the
# run also prints the pick it takes.  Each run beside one read of the file (cat on the host, COPY to
# NUL in DOSBox) and beside a run on a small file of its kind: for a file
# with no line to pick TINY, whose run costs what starting a run costs; for
# the line only the search finds a file of that kind of 1 MiB, whose run
# waits as long for the draw before it takes the pick found.  Each file is
# made, measured and removed in turn.
if section crafted; then
note "crafted files"
setting crafted_runs "$crafted_runs"
million_lengths=(lf:1000001 lf:1000002 lf:4000001 lf:4000002 lf:16000001 lf:16000002)
crafted_host=(cr:100M cr:1G short:104MB short:1072MB lf:100M "${million_lengths[@]}"
              text:16M text:100M text:1G textfirst:100M textmid:100M textctrlz:100M crpad:100M
              long:100M far:161000002 farcrlf:162000002 farcr:161000002 farpair:166000002
              taken:100M taken:1G)
crafted_dos=(cr:1M cr:16M cr:100M short:4MB short:16MB short:104MB "${million_lengths[@]}"
             text:1M text:16M text:100M taken:1M taken:16M taken:100M)
[ "$crafted_in_dos" = 1 ] || crafted_dos=()
row kind file bytes where median_ms min_ms max_ms cpu_ms read_median_ms read_min_ms \
    small_median_ms small_min_ms load_before load_after >"$data/crafted.tsv"

# crafted_file KIND SIZE PATH NAME: makes the file, and sets $expected to
# the last line of a run on it that names it NAME.
crafted_file() {
  scripts/bench-crafted-file.py "$1" "$(bytes_of "$2")" "$3"
  if [ "$1" = taken ]; then expected=hello; else expected="No line of $4 can be picked as a fortune"; fi
}

# run_words KIND FILE: the words of a run on a file of that kind.
run_words() { if [ "$1" = taken ]; then echo "/o $2"; else echo "$2"; fi; }

crafted_file taken 1M "$dos/c/STAKEN" STAKEN
dos_conf STAKEN "VATRI /o STAKEN"
small_of() { if [ "$1" = taken ]; then echo STAKEN; else echo TINY; fi; }

for entry in "${crafted_host[@]}"; do
  kind=${entry%%:*} size=${entry#*:}
  f=$work/crafted small=$dos/c/$(small_of "$kind")
  crafted_file "$kind" "$size" "$f" "$f"
  read -ra words <<<"$(run_words "$kind" "$f")"
  read -ra small_words <<<"$(run_words "$kind" "$small")"
  # The message of a run that finds no line goes to standard error, after
  # the name of the program.
  out=$( { "$vatri" "${words[@]}" 2>&1 || true; } | tail -n 1)
  [[ $out == *"$expected" ]] || { note "vatri ${words[*]}: $out"; exit 1; }
  cat "$f" "$small" >/dev/null   # into the page cache
  before=$(load1)
  for ((r = 0; r < crafted_runs; r++)); do
    time_runs "crafted-$entry" 0 1 "$vatri" "${words[@]}"
    time_runs "read-$entry" 0 1 cat "$f"
    time_runs "small-$entry" 0 1 "$vatri" "${small_words[@]}"
  done
  row "$kind" "$size" "$(stat -c %s "$f")" host "$(time_stats "crafted-$entry" | cut -f1,4-6)" \
      "$(time_stats "read-$entry" | cut -f1,4)" "$(time_stats "small-$entry" | cut -f1,4)" \
      "$before" "$(load1)" >>"$data/crafted.tsv"
  rm -f "$f"
done

# In DOSBox each crafted file in turn is C:\CRAFTED, a name in capitals as
# DOS writes the names of its output files.
for entry in "${crafted_dos[@]}"; do
  kind=${entry%%:*} size=${entry#*:}
  name=CRAFTED
  small=$(small_of "$kind")
  crafted_file "$kind" "$size" "$dos/c/$name" "$name"
  dos_conf "$name" "VATRI $(run_words "$kind" "$name")"
  dos_conf "R$name" "COPY /B $name NUL"
  before=$(load1)
  for ((r = 0; r < crafted_runs; r++)); do
    dos_run "dos-crafted-$entry" "$name" "$expected"
    dos_run "dos-read-$entry" "R$name" "1 File(s) copied"
    dos_run "dos-small-$entry" "$small" "$( [ "$kind" = taken ] && echo hello || echo "No line of TINY")"
  done
  row "$kind" "$size" "$(stat -c %s "$dos/c/$name")" dosbox "$(time_stats "dos-crafted-$entry" | cut -f1,4-6)" \
      "$(time_stats "dos-read-$entry" | cut -f1,4)" "$(time_stats "dos-small-$entry" | cut -f1,4)" \
      "$before" "$(load1)" >>"$data/crafted.tsv"
  rm -f "$dos/c/$name"
done
fi

# ---------------------------------------------------------------- the check

# vatri --check on the sample and on 100 MiB of sayings, each run taken in
# turn with one read of the file (cat), the file in the page cache.  The
# check reads the file once and works out the draw values' weights once,
# or loads them from its cache: each file is checked with the cache folder
# emptied before the run (cold, the weights worked out and written) and
# with the cache in place (warm), in a cache folder of the benchmark's own.
if section check; then
note "the check"
setting check_runs "$check_runs"
row file bytes lines cold_median_ms cold_min_ms cold_cpu_ms warm_median_ms warm_min_ms warm_cpu_ms \
    read_median_ms read_min_ms load_before load_after >"$data/check.tsv"
[ -s "$work/block" ] || make_block
make_sayings 100M "$work/check-100M"
export XDG_CACHE_HOME=$work/cache
for name in sample 100M; do
  if [ "$name" = sample ]; then f=$sample; else f=$work/check-100M; fi
  cat "$f" >/dev/null
  before=$(load1)
  for ((r = 0; r < check_runs; r++)); do
    rm -rf "$XDG_CACHE_HOME"
    time_runs "check-cold-$name" 0 1 "$vatri" --check "$f"
    time_runs "check-warm-$name" 0 1 "$vatri" --check "$f"
    time_runs "check-read-$name" 0 1 cat "$f"
  done
  row "$name" "$(stat -c %s "$f")" "$(wc -l <"$f")" "$(time_stats "check-cold-$name" | cut -f1,4,6)" \
      "$(time_stats "check-warm-$name" | cut -f1,4,6)" "$(time_stats "check-read-$name" | cut -f1,4)" \
      "$before" "$(load1)" >>"$data/check.tsv"
done
unset XDG_CACHE_HOME
rm -f "$work/check-100M"
fi

scripts/bench-report.py "$data" | tee "$report"
note "data in $data, report written to $report"
