#!/usr/bin/env bash
# Builds everything and runs every test through CTest, under Xvfb for the GUI tests. Then,
# in clang builds for checking: the in-process tests under AddressSanitizer and
# UndefinedBehaviorSanitizer in Debug, where the framework's leak detector also runs; the
# fuzz targets in a build of their own (-O1, no assertions, both sanitizers), each over its
# corpus and then briefly searching; and the threading tests under ThreadSanitizer.
# Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/configure.sh
cmake --build build

checked_build() {
    local dir="$1" type="$2" sanitizers="$3"
    shift 3
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DTEVORIN_SANITIZERS="$sanitizers" "$@"
}

checked_build build-asan Debug address,undefined -DTEVORIN_FUZZ=OFF
cmake --build build-asan --target tevorin-tests
# Fast enough to search: a little optimisation, debug information for the reports, and
# none of the framework's assertions.
fuzz_flags="-O1 -g -DNDEBUG"
checked_build build-fuzz RelWithDebInfo address,undefined -DTEVORIN_FUZZ=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$fuzz_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$fuzz_flags"
cmake --build build-fuzz --target tevorin-fuzzers
checked_build build-tsan Debug thread
cmake --build build-tsan --target tevorin-threading-tests

display=(xvfb-run -a -s "-screen 0 1280x1024x24")
"${display[@]}" ctest --test-dir build --output-on-failure --timeout 900
"${display[@]}" ctest --test-dir build-asan --output-on-failure --timeout 900 --tests-regex '^unit\.'
"${display[@]}" ctest --test-dir build-fuzz --output-on-failure --timeout 900 --tests-regex '^fuzz\.'
"${display[@]}" ctest --test-dir build-tsan --output-on-failure --timeout 900 --tests-regex '^unit\.Threading\.'
