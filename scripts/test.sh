#!/usr/bin/env bash
# Installs the test tools, then builds and runs every test.  Run
# scripts/setup.sh once before.
#  1. the test suite, as the program is built;
#  2. the same suite under AddressSanitizer and UndefinedBehaviorSanitizer,
#     where any report fails its test;
#  3. a smoke run of each fuzz target (about a minute in all); any crash or
#     failed check fails it.  scripts/fuzz.sh runs them for longer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

packages=(
  libgtest-dev            # the test suite
  faketime                # runs under a fixed clock
  dosbox                  # VATRI.COM's end-to-end tests on a real DOS
  qemu-system-x86 mtools  # MS-DOS 4.00 and FreeDOS booted in QEMU (label real_dos)
  groff-base              # checks the manual page
  clang-14 libclang-rt-14-dev  # the libFuzzer targets in fuzz/
)
scripts/install-packages.sh "${packages[@]}"
# DOSBox-X for the end-to-end tests under a DOS shell that expands PROMPT:
# the npm package in tests/dosbox_x/, at the version its lock file pins.
# Node and npm come with the machine; Debian's are the fallback.
command -v npm >/dev/null || scripts/install-packages.sh nodejs npm
npm ci --prefix tests/dosbox_x --no-audit --no-fund --loglevel=error

cmake --preset test >/dev/null
cmake --build --preset test -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

export UBSAN_OPTIONS=print_stacktrace=1
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j"$jobs"
# VATRI.COM is the same image in both trees: DOSBox, DOSBox-X and the real
# DOS systems run it once, above (the pattern matches dosbox, dosbox_x and
# real_dos).
ctest --test-dir build-asan --label-exclude 'dosbox|real_dos' --output-on-failure -j"$jobs"

fuzz_targets=(fuzz_reader fuzz_reach fuzz_editor fuzz_locator fuzz_command_line)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$jobs" --target "${fuzz_targets[@]}"
ctest --test-dir build-fuzz --label-regex fuzz --output-on-failure -j"$jobs"
