#!/usr/bin/env bash
# Builds everything and runs every test through CTest, under Xvfb for the GUI tests.
# Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/configure.sh
cmake --build build

cd build
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --timeout 900
