#!/usr/bin/env bash
# Builds everything and runs every test through CTest, under Xvfb for the GUI tests, one
# workflow preset of CMakePresets.json after another:
#   release              the whole suite, as the install command builds it
#   asan                 in a Debug build at -O1 under AddressSanitizer and UndefinedBehaviorSanitizer,
#                        where the framework's leak detector also runs: the in-process tests, and
#                        every fuzz target over its corpus, then a fixed number of new inputs
#   tsan                 the threading tests under ThreadSanitizer
# Any one of them runs alone with: xvfb-run -a cmake --workflow --preset NAME
# Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

presets=(release asan tsan)
for preset in "${presets[@]}"; do
    echo "== $preset"
    xvfb-run -a -s "-screen 0 1280x1024x24" cmake --workflow --preset "$preset"
done
