#!/usr/bin/env bash
# Installs what building Vatri needs on a Debian machine, then builds vatri,
# VATRI.COM and VATRI.ZIP into build/.  The test tools come with
# scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake g++ make          # the host build
  g++-multilib            # 16-bit real-mode code generation
  python3                 # makes VATRI.ZIP
)

scripts/install-packages.sh "${packages[@]}"

cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"
