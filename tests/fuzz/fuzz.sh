#!/usr/bin/env bash
# Runs the libFuzzer targets in turn, each over its corpus with the dictionary of its format:
# the named seeds and regressions in tests/fuzz/corpus/TARGET (every earlier finding stays
# there as a regression case) and the campaign's merged inputs in
# tests/fuzz/campaign/TARGET.tar.xz, unpacked into the build folder. Prints what each ran.
#
#   tests/fuzz/fuzz.sh (or scripts/fuzz.sh) [--build-dir DIR] [--seconds N | --runs N [--seed S]] [TARGET...]
#
# --seconds N explores for N seconds a target (60 by default): new inputs that reach new code
# go to DIR/fuzz-corpus/TARGET, and later runs start from them too.
# --runs N replays the corpus, then tries exactly N new inputs from seed S (1 by default),
# starting from the corpus alone: the same sources always run the same inputs, so a failure
# is the code's and never the luck of the draw. The tests run this way.
#
# The targets, with their dictionaries, are the ones the build lists (DIR/tests/fuzz/targets.txt,
# written by tests/fuzz/CMakeLists.txt); TARGET picks some of them. They come from a build
# configured with -DTEVORIN_FUZZ=ON, build-asan by default (scripts/test.sh makes it). Every
# input has 5 seconds and 2 GiB: a hang or a runaway allocation is a finding like a crash, a
# sanitizer report or a broken invariant. A finding stops that target with a non-zero status
# and leaves its input in DIR/fuzz-findings/TARGET: fix the fault, then add the input to
# tests/fuzz/corpus/TARGET under a name that says what it was.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"

build="$root/build-asan"
seconds=60
runs=""
seed=1
targets=()

while [ $# -gt 0 ]; do
    case "$1" in
        --build-dir) build="$2"; shift 2 ;;
        --seconds) seconds="$2"; shift 2 ;;
        --runs) runs="$2"; shift 2 ;;
        --seed) seed="$2"; shift 2 ;;
        -*) echo "unknown option $1" >&2; exit 2 ;;
        *) targets+=("$1"); shift ;;
    esac
done

list="$build/tests/fuzz/targets.txt"
[ -f "$list" ] || { echo "$build has no fuzz targets (configure it with -DTEVORIN_FUZZ=ON)" >&2; exit 2; }
declare -A dictionaries=()
all_targets=()
while read -r name dictionary; do
    all_targets+=("$name")
    dictionaries[$name]=$dictionary
done <"$list"
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

# The campaign's inputs, unpacked again whenever the archive changes.
campaign_of() {
    local archive="$root/tests/fuzz/campaign/$1.tar.xz" folder="$build/fuzz-campaign/$1"
    if [ -f "$archive" ] && { [ ! -d "$folder" ] || [ "$archive" -nt "$folder" ]; }; then
        rm -rf "$folder"
        mkdir -p "$folder"
        tar -xJf "$archive" -C "$folder"
        touch "$folder"
    fi
    [ ! -d "$folder" ] || echo "$folder"
}

# Allocation stacks in reports keep a few frames: unwinding 30 at every allocation would
# cost the targets that build processors a fifth of their speed.
export ASAN_OPTIONS="${ASAN_OPTIONS:-malloc_context_size=8}"

total_inputs=0 total_seconds=0 findings=0
for target in "${targets[@]}"; do
    [ -n "${dictionaries[$target]+set}" ] || { echo "no fuzz target $target in $list" >&2; exit 2; }
    fuzzer="$build/tests/fuzz/tevorin-fuzz-$target"
    [ -x "$fuzzer" ] || { echo "$fuzzer is not built" >&2; exit 2; }

    artefacts="$build/fuzz-findings/$target"
    log="$build/fuzz-findings/$target.log"
    mkdir -p "$artefacts"

    options=(-timeout=5 -rss_limit_mb=2048 -malloc_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artefacts/")
    dictionary=${dictionaries[$target]}
    [ "$dictionary" = "-" ] || options+=(-dict="$root/tests/fuzz/dict/$dictionary.dict")
    corpora=("$root/tests/fuzz/corpus/$target")
    campaign=$(campaign_of "$target")
    [ -z "$campaign" ] || corpora+=("$campaign")

    # The first folder receives new inputs; the committed corpus is only read.
    if [ -n "$runs" ]; then
        found=$(mktemp -d)
        replayed=$(find "${corpora[@]}" -type f | wc -l)
        options+=(-seed="$seed" -runs=$((replayed + runs)))
    else
        found="$build/fuzz-corpus/$target"
        mkdir -p "$found"
        options+=(-max_total_time="$seconds")
    fi

    status=0
    started=$SECONDS
    "$fuzzer" "${options[@]}" "$found" "${corpora[@]}" >"$log" 2>&1 || status=$?
    elapsed=$((SECONDS - started))
    [ -z "$runs" ] || rm -rf "$found"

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
