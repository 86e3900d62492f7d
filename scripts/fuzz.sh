#!/usr/bin/env bash
# Builds the libFuzzer targets into build-fuzz/ and runs each for a while.
#   scripts/fuzz.sh [seconds-per-target] [target...]
# Targets: reader reach editor locator command_line (all by default); 300 seconds
# each by default.  What the fuzzer learns stays in build-fuzz/corpus/, so a
# later run goes on from there; the seeds in fuzz/corpus/ are only read.  An
# input that crashes or fails a check lands in build-fuzz/findings/ and the
# script exits with status 1 once every target has run.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-300}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(reader reach editor locator command_line)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

export UBSAN_OPTIONS=print_stacktrace=1
status=0
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t" build-fuzz/findings
  log="build-fuzz/fuzz-$t.log"
  echo "== $t: ${seconds} s, log in $log"
  if ! "build-fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/findings/$t-" "build-fuzz/corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1; then
    echo "   FINDING:"
    grep -E 'ERROR|check failed|runtime error|Test unit written' "$log" | sed 's/^/   /'
    status=1
  fi
  grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$log" | sed 's/^/   /'
  echo "   corpus: $(ls "build-fuzz/corpus/$t" | wc -l) inputs"
done
exit $status
