#!/usr/bin/env bash
# Builds everything and runs every test through CTest, under Xvfb for the GUI tests. Then,
# in clang Debug builds for checking, the in-process tests and the fuzz targets under
# AddressSanitizer and UndefinedBehaviorSanitizer, where the framework's leak detector
# also runs, and the threading tests under ThreadSanitizer.
# Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/configure.sh
cmake --build build

checked_build() {
    local dir="$1" sanitizers="$2"
    shift 2
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DTEVORIN_SANITIZERS="$sanitizers" "$@"
}

checked_build build-asan address,undefined -DTEVORIN_FUZZ=ON
cmake --build build-asan --target tevorin-tests tevorin-fuzz-state tevorin-fuzz-settings
checked_build build-tsan thread
cmake --build build-tsan --target tevorin-threading-tests

display=(xvfb-run -a -s "-screen 0 1280x1024x24")
"${display[@]}" ctest --test-dir build --output-on-failure --timeout 900
"${display[@]}" ctest --test-dir build-asan --output-on-failure --timeout 900 --tests-regex '^(unit|fuzz)\.'
"${display[@]}" ctest --test-dir build-tsan --output-on-failure --timeout 900 --tests-regex '^unit\.Threading\.'
