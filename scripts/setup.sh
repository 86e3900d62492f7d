#!/usr/bin/env bash
# Installs what Vatri needs on a Debian machine, then builds it into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake g++ make          # the host build
  g++-multilib            # 16-bit real-mode code generation
  libgtest-dev            # the test suite
  faketime                # runs under a fixed clock in the tests
  dosbox python3          # VATRI.COM's end-to-end tests on a real DOS
  xvfb xdotool            # scripts/screenshot.sh
  groff-base              # checks the manual page
  clang-14 libclang-rt-14-dev  # the libFuzzer targets in fuzz/
)

scripts/install-packages.sh "${packages[@]}"

cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"
