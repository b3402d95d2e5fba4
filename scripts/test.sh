#!/usr/bin/env bash
# Builds everything and runs every test through CTest, under Xvfb for the GUI tests, then
# the in-process tests once more in a Debug build. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/configure.sh
cmake --build build

# The in-process tests again in a Debug build, where the framework checks for leaks.
cmake -S . -B build-debug -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build build-debug --target tevorin-tests

display=(xvfb-run -a -s "-screen 0 1280x1024x24")
"${display[@]}" ctest --test-dir build --output-on-failure --timeout 900
"${display[@]}" ctest --test-dir build-debug --output-on-failure --timeout 900 --tests-regex '^unit\.'
