#!/usr/bin/env bash
# Builds everything and runs every test through CTest, under Xvfb for the GUI tests, one
# workflow preset of CMakePresets.json after another:
#   release              the whole suite on Debian's JUCE 7.0.5, as the install command builds it
#   release-juce-7.0.12  the whole suite again on JUCE 7.0.12, the release the shipped build uses
#   asan                 the in-process tests in Debug under AddressSanitizer and
#                        UndefinedBehaviorSanitizer, where the framework's leak detector also runs
#   fuzz                 every fuzz target over its corpus, then briefly searching
#   tsan                 the threading tests under ThreadSanitizer
# Any one of them runs alone with: xvfb-run -a cmake --workflow --preset NAME
# Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# JUCE 7.0.12 is a build dependency beside the repository, like the validators: CI must
# have it; elsewhere its absence only leaves that build out.
presets=(release release-juce-7.0.12 asan fuzz tsan)
juce_release=../shared/juce-7.0.12
if [ ! -f "$juce_release/CMakeLists.txt" ]; then
    if [ -n "${CI:-}" ]; then
        echo "CI builds with JUCE 7.0.12, but $juce_release has none" >&2
        exit 1
    fi
    echo "No JUCE 7.0.12 in $juce_release: the suite runs on JUCE 7.0.5 only"
    presets=(release asan fuzz tsan)
fi

for preset in "${presets[@]}"; do
    echo "== $preset"
    xvfb-run -a -s "-screen 0 1280x1024x24" cmake --workflow --preset "$preset"
done
