#!/usr/bin/env bash
# What an instance of Tevorin costs, every figure beside a baseline measured in the same
# run: in process against the framework's floor (build/benchmarks/tevorin-benchmarks), an
# instance's life through the real VST3 wrapper against the floor plug-in
# (build/benchmarks/tevorin-vst3-benchmarks), an idle template of 500 instances through the
# VST3 against the floor plug-in and through the LV2 against the peer
# (build/benchmarks/tevorin-idle-benchmarks), and
# in headless Ardour against the peer plug-in x42 nodelay and a bare plug-in built with the
# same framework. Builds Release first and prints one table. Options: --runs N (Ardour
# runs, default 5), --loads N (loads of each session per run, default 3), --tracks N
# (default 64).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5 loads=3 tracks=64
while [ $# -gt 0 ]; do
    case $1 in
        --runs) runs=$2; shift 2 ;;
        --loads) loads=$2; shift 2 ;;
        --tracks) tracks=$2; shift 2 ;;
        *) echo "usage: $0 [--runs N] [--loads N] [--tracks N]" >&2; exit 2 ;;
    esac
done

scripts/install-deps.sh
scripts/configure.sh
cmake --build build --target tevorin-benchmarks tevorin-vst3-benchmarks tevorin-idle-benchmarks Tevorin_VST3 Tevorin_LV2 TevorinFloor_VST3

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
. scripts/facts.sh
read_facts build

display=()
[ -n "${DISPLAY:-}" ] || display=(xvfb-run -a -s "-screen 0 1280x1024x24")

echo "== In process, against the framework's floor"
"${display[@]}" build/benchmarks/tevorin-benchmarks --tevorin_table="$out/in-process.tsv"

echo
echo "== Through the real VST3 wrapper, against the floor plug-in"
build/benchmarks/tevorin-vst3-benchmarks --tevorin_table="$out/vst3.tsv"
cat "$out/vst3.tsv" >>"$out/in-process.tsv"

echo
echo "== An idle template of 500 instances, against the floor plug-in (VST3) and the peer (LV2)"
build/benchmarks/tevorin-idle-benchmarks --tevorin_table="$out/idle.tsv"
cat "$out/idle.tsv" >>"$out/in-process.tsv"

echo
echo "== In process, instructions per operation under callgrind"
# Each timed batch counted on its own: counts do not move with the machine's load, so
# they show what the timings above measure.
mkdir "$out/callgrind"
if ! "${display[@]}" valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/callgrind/dump" \
        build/benchmarks/tevorin-benchmarks --benchmark_filter='^(audioPath|instanceLife|state)' \
        --benchmark_repetitions=1 --benchmark_min_time=0.5 >"$out/callgrind.log" 2>&1; then
    cat "$out/callgrind.log" >&2
    exit 1
fi
benchmarks/instruction_counts.py "$out/callgrind/dump" "$out/in-process.tsv" "$out/instructions.tsv"

echo
echo "== Headless Ardour, against the peer"
benchmarks/ardour_sessions.sh "${facts[vst3_bundle]}" "${facts[lv2_bundle]}" "${facts[floor_vst3_bundle]}" \
    "$runs" "$loads" "$tracks" 3 "$out/ardour.tsv"

echo
echo "== Every figure: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(date -u '+%Y-%m-%d %H:%M UTC')"
python3 - "$out/in-process.tsv" "$out/instructions.tsv" "$out/ardour.tsv" <<'EOF'
import sys

def rows(path):
    with open(path) as table:
        return [line.rstrip("\n").split("\t")[:6] for line in table]

timed, instructions, ardour = (rows(path) for path in sys.argv[1:])
counted = {row[0]: row for row in instructions}

def print_row(label, ours, base, unit, ratio, goal):
    ours, base, ratio, goal = float(ours), float(base), float(ratio), float(goal)
    # A baseline that adds nothing measurable gives no ratio: then adding nothing is met.
    met = ratio <= goal if base > 0 else ours <= 0
    verdict = (f"<= {goal:.2f}, " + ("met" if met else "**not met**")) if goal else "reported"
    ratio_text = f"{ratio:.3f}" if base > 0 else "n/a"
    print(f"| {label} | {ours:.4g} | {base:.4g} | {unit} | {ratio_text} | {verdict} |")

print("| figure | Tevorin | baseline | unit | ratio | goal |")
print("| --- | ---: | ---: | --- | ---: | --- |")
for row in timed:
    print_row(*row)
    # The instruction count of the same figure right under its timing.
    if row[0] + ", instructions" in counted:
        print_row(*counted[row[0] + ", instructions"])
for row in ardour:
    print_row(*row)
EOF
