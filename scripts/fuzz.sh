#!/usr/bin/env bash
# Runs the libFuzzer targets in turn for as long as asked, each starting from its committed
# corpus (tests/fuzz/corpus/TARGET, which holds every earlier finding as a regression case)
# with the dictionary of its format (tests/fuzz/dict), and prints what each ran.
#
#   scripts/fuzz.sh [--build-dir DIR] [--seconds N] [TARGET...]
#
# TARGET is any of the targets below (all when none is given); N seconds each, 60 by default.
# The targets come from a build configured with -DTEVORIN_FUZZ=ON, build-fuzz by default
# (scripts/test.sh makes it). Every input has 5 seconds and 2 GiB: a hang or a runaway
# allocation is a finding like a crash, a sanitizer report or a broken invariant. New inputs
# that reach new code go to DIR/fuzz-corpus/TARGET; a finding stops that target with a
# non-zero status and leaves its input in DIR/fuzz-findings/TARGET: fix the fault, then add
# the input to the corpus. Prints a line a target ("TARGET: N inputs in S s, R per second")
# and the totals.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

all_targets=(xml valuetree settings state standalone-settings vst3-state vst3-parameter lv2-state)
build="$root/build-fuzz"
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

[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

dictionary_of() {
    case "$1" in
        settings) echo json ;;
        valuetree) echo valuetree ;;
        vst3-parameter) ;;
        *) echo xml ;;
    esac
}

# Allocation stacks in reports keep a few frames: unwinding 30 at every allocation would
# cost the targets that build processors a fifth of their speed.
export ASAN_OPTIONS="${ASAN_OPTIONS:-malloc_context_size=8}"

total_inputs=0 total_seconds=0 findings=0
for target in "${targets[@]}"; do
    fuzzer="$build/tests/fuzz/tevorin-fuzz-$target"
    [ -x "$fuzzer" ] || { echo "$fuzzer is not built (configure with -DTEVORIN_FUZZ=ON)" >&2; exit 2; }

    found="$build/fuzz-corpus/$target"
    artefacts="$build/fuzz-findings/$target"
    log="$build/fuzz-findings/$target.log"
    mkdir -p "$found" "$artefacts" "$root/tests/fuzz/corpus/$target"

    options=(-max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -malloc_limit_mb=2048
             -print_final_stats=1 -artifact_prefix="$artefacts/")
    dictionary=$(dictionary_of "$target")
    [ -z "$dictionary" ] || options+=(-dict="$root/tests/fuzz/dict/$dictionary.dict")

    # The first folder receives new inputs; the committed corpus is only read.
    status=0
    started=$SECONDS
    "$fuzzer" "${options[@]}" "$found" "$root/tests/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
    elapsed=$((SECONDS - started))

    inputs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    inputs=${inputs:-0}
    total_inputs=$((total_inputs + inputs))
    total_seconds=$((total_seconds + elapsed))
    echo "$target: $inputs inputs in $elapsed s, $((inputs / (elapsed > 0 ? elapsed : 1))) per second"

    if [ $status -ne 0 ]; then
        findings=$((findings + 1))
        grep -E 'ERROR|runtime error|fuzz invariant|deadly signal|Test unit written' "$log" >&2 || tail -n 40 "$log" >&2
        echo "$target: finding (status $status), full log in $log" >&2
    fi
done

echo "all: $total_inputs inputs in $total_seconds s, $findings finding(s)"
[ $findings -eq 0 ]
