#!/usr/bin/env bash
# Runs the libFuzzer targets for as long as asked, starting from the committed corpus
# (tests/fuzz/corpus/TARGET, which holds every earlier finding as a regression case).
#
#   scripts/fuzz.sh [--build-dir DIR] [--seconds N] [TARGET...]
#
# TARGET is state or settings (both when none is given); N seconds each, 60 by default.
# The targets come from a build configured with -DTEVORIN_FUZZ=ON, build-asan by default
# (scripts/test.sh makes it). New inputs that reach new code go to DIR/fuzz-corpus/TARGET;
# a crash, hang or sanitizer report stops the run with a non-zero status and leaves its
# input in DIR/fuzz-findings/TARGET: fix the fault, then add the input to the corpus.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

build="$root/build-asan"
seconds=60
targets=()

while [ $# -gt 0 ]; do
    case "$1" in
        --build-dir) build="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        -*) echo "unknown option $1" >&2; exit 2 ;;
        *) targets+=("$1"); shift ;;
    esac
done

[ ${#targets[@]} -gt 0 ] || targets=(state settings)

for target in "${targets[@]}"; do
    fuzzer="$build/tests/fuzz/tevorin-fuzz-$target"
    [ -x "$fuzzer" ] || { echo "$fuzzer is not built (configure with -DTEVORIN_FUZZ=ON)" >&2; exit 2; }

    found="$build/fuzz-corpus/$target"
    findings="$build/fuzz-findings/$target"
    mkdir -p "$found" "$findings"

    # The first folder receives new inputs; the committed corpus is only read.
    "$fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$found" "$root/tests/fuzz/corpus/$target"
done
