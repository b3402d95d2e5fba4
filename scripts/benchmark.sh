#!/usr/bin/env bash
# What an instance of Tevorin costs, every figure beside a baseline measured in the same
# run: in process against the framework's floor (build/benchmarks/tevorin-benchmarks), and
# in headless Ardour against the peer plug-in x42 nodelay. Builds Release first and prints
# one table. Options: --runs N (Ardour runs, default 5), --tracks N (default 64).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5 tracks=64
while [ $# -gt 0 ]; do
    case $1 in
        --runs) runs=$2; shift 2 ;;
        --tracks) tracks=$2; shift 2 ;;
        *) echo "usage: $0 [--runs N] [--tracks N]" >&2; exit 2 ;;
    esac
done

scripts/install-deps.sh
scripts/configure.sh
cmake --build build --target tevorin-benchmarks Tevorin_VST3 Tevorin_LV2

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
artefacts=build/Tevorin_artefacts/Release

display=()
[ -n "${DISPLAY:-}" ] || display=(xvfb-run -a -s "-screen 0 1280x1024x24")

echo "== In process, against the framework's floor"
"${display[@]}" build/benchmarks/tevorin-benchmarks --tevorin_table="$out/in-process.tsv"

echo
echo "== Headless Ardour, against the peer"
benchmarks/ardour_sessions.sh "$artefacts/VST3/Tevorin.vst3" "$artefacts/LV2/Tevorin.lv2" \
    "$runs" "$tracks" 3 "$out/ardour.tsv"

echo
echo "== Every figure: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(date -u '+%Y-%m-%d %H:%M UTC')"
python3 - "$out/in-process.tsv" "$out/ardour.tsv" <<'EOF'
import sys

print("| figure | Tevorin | baseline | unit | ratio | goal |")
print("| --- | ---: | ---: | --- | ---: | --- |")
for path in sys.argv[1:]:
    for line in open(path):
        label, ours, base, unit, ratio, goal = line.rstrip("\n").split("\t")
        ours, base, ratio, goal = float(ours), float(base), float(ratio), float(goal)
        # A baseline that adds nothing measurable gives no ratio: then adding nothing is met.
        met = ratio <= goal if base > 0 else ours <= 0
        verdict = (f"<= {goal:.2f}, " + ("met" if met else "**not met**")) if goal else "reported"
        ratio_text = f"{ratio:.3f}" if base > 0 else "n/a"
        print(f"| {label} | {ours:.4g} | {base:.4g} | {unit} | {ratio_text} | {verdict} |")
EOF
