#!/usr/bin/env bash
# Puts the single faults of tests/mutants/mutants.txt into a scratch copy of the working
# tree one at a time, rebuilds the unit tests in Release, runs them, and says for each
# whether the tests killed it. Prints the totals last; exits non-zero when a mutant
# survives, no longer applies (its "old" text is not in its file exactly once) or does not
# build.
#
#   tests/mutants/mutate.sh [--scratch DIR] [--lock FILE] [--list FILE] [NAME...]
#   tests/mutants/mutate.sh --check [--list FILE]
#
# NAME picks mutants from the list (all when none is given). The scratch copy and its
# build folder stay in DIR (build-mutate by default) between runs, so that only what a
# mutant touches is compiled again; the first run builds the framework once. With --lock,
# each mutant's build and test run hold flock on FILE, for machines where builds take turns.
# The build and test output of each mutant is kept in DIR/logs/NAME.log. Not part of CI:
# it takes minutes. --check only reads the list and checks, without building, that every
# mutant still applies to the working tree; the test command runs it, so that a change
# which strands a mutant fails there.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"

scratch="$root/build-mutate"
list="$root/tests/mutants/mutants.txt"
lock=""
check_only=false
wanted=()

while [ $# -gt 0 ]; do
    case "$1" in
        --scratch) scratch="$2"; shift 2 ;;
        --lock) lock="$2"; shift 2 ;;
        --list) list="$2"; shift 2 ;;
        --check) check_only=true; shift ;;
        -*) echo "unknown option $1" >&2; exit 2 ;;
        *) wanted+=("$1"); shift ;;
    esac
done

# Reads the list. "list" prints each mutant as three lines, NAME, FILE, and FAULT or
# "equivalent: REASON", and an empty one; "check" and "apply" look for the OLD text of
# mutant NAME in the file given, which must hold it exactly once, and "apply" puts NEW in
# its place; "check-all" does what "check" does for every mutant, in the files under the
# folder given, and says which do not apply.
mutants() {
    python3 - "$@" <<'PY'
import sys
action, path = sys.argv[1:3]
records, current = [], {}
for line in open(path, encoding="utf-8").read().split("\n") + [""]:
    if line.startswith("#"):
        continue
    if not line.strip():
        if current:
            records.append(current)
        current = {}
        continue
    key, _, value = line.partition(":")
    value = value[1:] if value.startswith(" ") else value
    if key.endswith("+"):
        current[key[:-1]] += "\n" + value
    else:
        current[key] = value
for r in records:
    if any(k not in r for k in ("name", "file", "old", "new")) or ("fault" in r) == ("equivalent" in r):
        sys.exit(f"mutant {r.get('name', '?')}: needs name, file, old, new and one of fault or equivalent")
if action == "list":
    for r in records:
        kind = "equivalent: " + r["equivalent"] if "equivalent" in r else "fault: " + r["fault"]
        print(f"{r['name']}\n{r['file']}\n{kind}\n")
    sys.exit()
def problem(mutant, target):
    try:
        text = open(target, encoding="utf-8").read()
    except OSError as error:
        return None, f"{mutant['file']}: {error.strerror.lower()}"
    count = text.count(mutant["old"])
    return text, (None if count == 1 else f"{mutant['file']}: its text is found {count} times")
if action == "check-all":
    import os
    stranded = [(r["name"], why) for r in records if (why := problem(r, os.path.join(sys.argv[3], r["file"]))[1])]
    for name, why in stranded:
        print(f"{name}: does not apply ({why})")
    print(f"mutants: {len(records)}, do not apply: {len(stranded)}")
    sys.exit(1 if stranded or not records else 0)
name, target = sys.argv[3:5]
mutant = next(r for r in records if r["name"] == name)
text, why = problem(mutant, target)
if why:
    sys.exit(why)
if action == "apply":
    open(target, "w", encoding="utf-8").write(text.replace(mutant["old"], mutant["new"]))
PY
}

if $check_only; then
    mutants check-all "$list" "$root"
    exit
fi

source_copy="$scratch/source"
build="$scratch/build"
logs="$scratch/logs"
mkdir -p "$source_copy" "$logs"

# A mutant's build and test run take one turn: a build of someone else's in between would
# only make both wait longer.
if [ -n "$lock" ]; then
    exec {lock_fd}>>"$lock"
fi

take_turn() {
    [ -z "$lock" ] || flock "$lock_fd"
}

end_turn() {
    [ -z "$lock" ] || flock -u "$lock_fd"
}

# Only files whose content differs are copied, and they get a fresh time, so the build
# sees every difference from the last run, a fault left behind by an interrupted run too.
(cd "$root" && git ls-files -z --cached --others --exclude-standard) | python3 -c '
import os, shutil, sys
root, copy = sys.argv[1:3]
files = {f for f in sys.stdin.read().split("\0") if f and os.path.isfile(os.path.join(root, f))}
for f in files:
    source, target = os.path.join(root, f), os.path.join(copy, f)
    content = open(source, "rb").read()
    if not os.path.isfile(target) or open(target, "rb").read() != content:
        os.makedirs(os.path.dirname(target), exist_ok=True)
        open(target, "wb").write(content)
        shutil.copymode(source, target)
for folder, _, names in os.walk(copy):
    for name in names:
        if os.path.relpath(os.path.join(folder, name), copy) not in files:
            os.remove(os.path.join(folder, name))
' "$root" "$source_copy"

build() {
    cmake --build "$build" --target tevorin-tests -j2
}

run_tests() {
    timeout 600 xvfb-run -a -s "-screen 0 1280x1024x24" \
        "$build/tests/tevorin-tests" --gtest_brief=1 --gtest_fail_fast
}

if [ ! -f "$build/build.ninja" ]; then
    # The validators stay where they are beside the repository; the unit tests do not use them.
    take_turn
    cmake -S "$source_copy" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DTEVORIN_VALIDATORS_DIR="$root/../shared/validators" >"$logs/configure.log" 2>&1
    end_turn
fi

started=$SECONDS
echo "unmutated: building and testing (the first run builds the framework)"
take_turn
if ! { build && run_tests; } >"$logs/unmutated.log" 2>&1; then
    echo "the unmutated copy fails its own tests or does not build; see $logs/unmutated.log" >&2
    exit 1
fi
end_turn

killed=0 survived=0 equivalent=0 unapplied=0 unbuildable=0 total=0
survivors=() unapplied_names=() unbuildable_names=()

while IFS= read -r name && IFS= read -r file && IFS= read -r kind && IFS= read -r _; do
    if [ ${#wanted[@]} -gt 0 ] && [[ " ${wanted[*]} " != *" $name "* ]]; then
        continue
    fi

    total=$((total + 1))
    target="$source_copy/$file"

    if [ ! -f "$target" ] || ! mutants check "$list" "$name" "$target" 2>"$logs/$name.log"; then
        unapplied=$((unapplied + 1))
        unapplied_names+=("$name")
        echo "$name: does not apply ($file: $(cat "$logs/$name.log" 2>/dev/null || echo missing))"
        continue
    fi

    if [[ "$kind" == equivalent:* ]]; then
        equivalent=$((equivalent + 1))
        echo "$name: ${kind}"
        continue
    fi

    mutant_started=$SECONDS
    cp "$target" "$scratch/original"
    mutants apply "$list" "$name" "$target"

    take_turn

    if ! build >"$logs/$name.log" 2>&1; then
        outcome="DOES NOT BUILD"
        unbuildable=$((unbuildable + 1))
        unbuildable_names+=("$name")
    elif run_tests >>"$logs/$name.log" 2>&1; then
        outcome="SURVIVED"
        survived=$((survived + 1))
        survivors+=("$name")
    else
        failing=$(grep -oE '^\[  FAILED  \] [A-Za-z0-9_/.]+' "$logs/$name.log" | sed 's/^\[  FAILED  \] //' | sort -u | paste -sd ' ' || true)
        outcome="killed${failing:+ by $failing}"
        killed=$((killed + 1))
    fi

    end_turn

    # Put back with a fresh time, so that the next build compiles the original again.
    cat "$scratch/original" >"$target"
    echo "$name: $outcome ($((SECONDS - mutant_started)) s)"
done < <(mutants list "$list")

echo
echo "mutants: $total, killed: $killed, survived: $survived, equivalent: $equivalent, do not apply: $unapplied, do not build: $unbuildable, in $((SECONDS - started)) s"
[ $survived -eq 0 ] || echo "survived: ${survivors[*]}"
[ $unapplied -eq 0 ] || echo "do not apply: ${unapplied_names[*]}"
[ $unbuildable -eq 0 ] || echo "do not build: ${unbuildable_names[*]}"
[ $survived -eq 0 ] && [ $unapplied -eq 0 ] && [ $unbuildable -eq 0 ]
