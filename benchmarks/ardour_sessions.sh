#!/bin/bash
# What one more instance costs in a real DAW, beside the peer doing the same job.
# In headless Ardour (dummy backend, 48 kHz) five kinds of session with the same number
# of stereo tracks: tracks alone; each track with Tevorin VST3; each with Tevorin LV2;
# each with x42 nodelay, set to report the same latency only (mono, so Ardour runs it
# once per channel); each with the framework's floor, a bare VST3 plug-in built with the
# same framework that only reports the same latency (FloorPlugin.cpp). Each run creates
# and saves every kind, then loads each of them <loads> times, every time in a new Ardour
# process, reads the DSP load after the session has run a while, and closes it. The kinds take turns, in a different order every run and
# every round of loads, so that the machine's moods hit all kinds alike. What a kind adds
# is taken against the tracks alone of the same run (creations) or round (loads), close
# in time, and its median over them, per track, is the cost added per track; beside it
# Tevorin's ratio to the peer's, and the floor's.
#   ardour_sessions.sh <Tevorin.vst3> <Tevorin.lv2> <TevorinFloor.vst3> <runs> <loads> <tracks> <seconds> [<table.tsv>]
# <seconds>: how long each loaded session runs; the DSP load is read over its second half.
set -euo pipefail

usage() { echo "usage: $0 <Tevorin.vst3> <Tevorin.lv2> <TevorinFloor.vst3> <runs> <loads> <tracks> <seconds> [<table.tsv>]" >&2; exit 2; }
[ $# -ge 7 ] || usage
vst3_bundle=$(realpath -e "$1") || usage
lv2_bundle=$(realpath -e "$2") || usage
floor_bundle=$(realpath -e "$3") || usage
runs=$4 loads=$5 tracks=$6 run_seconds=$7 table=${8:-}
here=$(cd "$(dirname "$0")" && pwd)
peer_bundle=/usr/lib/lv2/nodelay.lv2
[ -d "$peer_bundle" ] || { echo "the peer, x42 nodelay, is not installed (package x42-plugins)" >&2; exit 1; }

. "$here/../tests/hosts/ardour/home.sh"
ardour_fresh_home
ardour_add_vst3 "$vst3_bundle" "$floor_bundle"
# Only the bundles compared, so that every kind of session scans the same LV2 world.
ardour_add_lv2 "$lv2_bundle" "$peer_bundle"

declare -A plugin_args=(
    [alone]="none"
    [vst3]="vst3 Tevorin"
    [lv2]="lv2 https://morvane.com/plugins/tevorin"
    # Operation mode 2, report latency only, and the same latency as Tevorin's default
    # of 1000 ms, so that Ardour compensates both alike.
    [peer]="lv2 http://gareus.org/oss/lv2/nodelay 1 2 0 48000"
    [floor]="vst3 TevorinFloor"
)
kinds=(alone vst3 lv2 peer floor)

ardour_step() {
    ardour_lua 300 '^DONE$' "$here/ardour_sessions.lua" "$@"
    grep -E '^[a-z_]+=' "$work/lua.log"
}

results=$work/results.tsv
record() { sed "s/^/$1\t$2\t/; s/=/\t/" >>"$results"; }

for ((run = 0; run < runs; run++)); do
    for ((turn = 0; turn < ${#kinds[@]}; turn++)); do
        kind=${kinds[$(((run + turn) % ${#kinds[@]}))]}
        read -r -a args <<<"${plugin_args[$kind]}"
        ardour_step create "$work/sessions/$kind" bench "$tracks" "${args[@]}" | record "$kind" "$run"
    done
    for ((round = 0; round < loads; round++)); do
        for ((turn = 0; turn < ${#kinds[@]}; turn++)); do
            kind=${kinds[$(((run + round + turn) % ${#kinds[@]}))]}
            ardour_step load "$work/sessions/$kind" bench "$run_seconds" | record "$kind" "$run.$round"
        done
    done
    rm -rf "$work/sessions"
    echo "run $((run + 1))/$runs done" >&2
done

python3 - "$results" "$tracks" "$table" <<'EOF'
import statistics, sys
from collections import defaultdict

path, tracks, table = sys.argv[1], int(sys.argv[2]), sys.argv[3]
values = defaultdict(list)
by_turn = defaultdict(dict)
for line in open(path):
    kind, turn, metric, value = line.rstrip("\n").split("\t")
    values[kind, metric].append(float(value))
    by_turn[turn, metric][kind] = float(value)

def median(kind, metric):
    return statistics.median(values[kind, metric])

metrics = [("create_ms", "create", "ms"), ("save_ms", "save", "ms"),
           ("load_ms", "load", "ms"), ("dsp_load", "DSP load", "%"), ("close_ms", "close", "ms")]
print(f"Ardour, {tracks} stereo tracks, medians of {len(values['alone', 'create_ms'])} creations "
      f"and {len(values['alone', 'load_ms'])} loads of each session")
print("session | " + " | ".join(f"{label} ({unit})" for _, label, unit in metrics))
for kind in ("alone", "vst3", "lv2", "peer", "floor"):
    print(kind + " | " + " | ".join(f"{median(kind, m):.2f}" for m, _, _ in metrics))

def added(kind, metric):
    # Paired with the tracks alone of the same turn, so that a slow drift of the machine
    # between runs cancels out.
    return statistics.median(by_kind[kind] - by_kind["alone"]
                             for (_, m), by_kind in by_turn.items()
                             if m == metric and kind in by_kind and "alone" in by_kind) / tracks

def ratio(ours, base):
    # When the baseline adds nothing measurable there is no ratio to take.
    return ours / base if base > 0 else float("nan")

rows = []
for metric, label, unit in metrics:
    peer = added("peer", metric)
    for kind, name in (("vst3", "Tevorin VST3"), ("lv2", "Tevorin LV2")):
        ours = added(kind, metric)
        goal = 1.10 if metric in ("load_ms", "close_ms") else 0.0
        rows.append((f"Ardour {label} added per track: {name}", ours, peer, unit, ratio(ours, peer), goal))
    if metric in ("create_ms", "load_ms", "close_ms"):
        # What any plug-in built with the framework costs there: the floor in place of
        # Tevorin against the peer, and Tevorin against the floor.
        floor = added("floor", metric)
        rows.append((f"Ardour {label} added per track: floor VST3 in place of Tevorin", floor, peer, unit, ratio(floor, peer), 0.0))
        ours = added("vst3", metric)
        rows.append((f"Ardour {label} added per track: Tevorin VST3, floor VST3 as baseline", ours, floor, unit, ratio(ours, floor), 0.0))

def met(ours, peer, ratio, goal):
    return ratio <= goal if peer > 0 else ours <= 0

print("figure | Tevorin | peer | unit | ratio | goal")
for label, ours, peer, unit, ratio, goal in rows:
    goal_text = f"<= {goal:.2f}" if goal else "reported"
    print(f"{label} | {ours:.4g} | {peer:.4g} | {unit} | {ratio:.3f} | {goal_text}")
    print(f"{label}: ratio {ratio:.3f}" + (f" (goal {goal_text}, {'met' if met(ours, peer, ratio, goal) else 'NOT met'})" if goal else ""))

if table:
    with open(table, "w") as out:
        for row in rows:
            out.write("\t".join(str(v) for v in row) + "\n")
EOF
