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
  qemu-system-x86 mtools  # test tools: MS-DOS 4.00 and FreeDOS booted in QEMU (label real_dos)
  groff-base              # checks the manual page
  clang-14 libclang-rt-14-dev  # the libFuzzer targets in fuzz/
)

scripts/install-packages.sh "${packages[@]}"

# DOSBox-X for the end-to-end tests under a DOS shell that expands PROMPT:
# the npm package in tests/dosbox_x/, at the version its lock file pins.
# Node and npm come with the machine; Debian's are the fallback.
command -v npm >/dev/null || scripts/install-packages.sh nodejs npm
npm ci --prefix tests/dosbox_x --no-audit --no-fund --loglevel=error

cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"
