#!/usr/bin/env bash
# The built LV2 in the plain command-line hosts that run any LV2 effect: lilv's lv2bench and
# lv2apply, lv2file and lv2proc. They offer the plug-in no features (or few), connect no atom
# port and run blocks of any length. The peer, x42 nodelay, runs in each of them beside it:
# each tool must run both, the audio must come out bit for bit, and the latency port must read
# the delay (Tevorin's default of 1000 ms, ms x rate / 1000 truncated; nodelay set to report
# 4800 frames without delaying). None of these tools prints a control output, so a probe
# preloaded into each (liblv2-latency-probe) reads the buffer the tool connected to the port.
#   lv2_simple_hosts.sh <path to Tevorin.lv2> <liblv2-latency-probe.so>
set -euo pipefail

bundle=$(realpath -e "$1")
probe=$(realpath -e "$2")
. "$(dirname "$0")/../../support/isolated_home.sh"
isolated_home

# The peer from its package, copied into a folder of its own, so that its tools search nothing else.
peer=/usr/lib/lv2/nodelay.lv2
[[ -d $peer ]] || { echo "x42 nodelay is not installed (Debian package x42-plugins)"; exit 1; }
mkdir "$work/peer"
cp -R "$peer" "$work/peer/"

# name | URI | the only folder on LV2_PATH | channels | controls (port=value) | latency at rate R
# | the tool that refuses it, with its message.
# lv2proc understands audio and control ports only and refuses any other port, optional to
# connect or not; Tevorin's atom ports carry its parameter and its news to every other host.
# lv2proc checks the features first, so its refusal of the atom port says it accepts them.
plugins=(
    "Tevorin|https://morvane.com/plugins/tevorin|$(dirname "$bundle")|2||R|lv2proc|port 'in' has a port type this program does not understand"
    "nodelay|http://gareus.org/oss/lv2/nodelay|$work/peer|1|delay=4800 report_latency=2|4800||"
)

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs a tool with a HOME of its own and LV2_PATH naming one folder, the probe preloaded;
# its output goes to $work/tool.log.
run_tool() {
    local folder=$1
    shift
    local home
    home=$(mktemp -d "$work/home.XXXXXX")
    HOME=$home XDG_CONFIG_HOME=$home/.config LV2_PATH=$folder LD_PRELOAD=$probe "$@" >"$work/tool.log" 2>&1
}

probed_latency() { sed -nE 's/^latency-probe: runs=[1-9][0-9]* latency=([0-9]+)$/\1/p' "$work/tool.log"; }

# Noise at full scale and near silence (denormal territory), 1.5 s, in blocks past the
# plug-in's default maximum of 8192 frames where the tool lets the test choose.
for rate in 44100 48000; do
    for channels in 1 2; do
        sox -V1 -n -b 32 -e floating-point -r $rate -c $channels "$work/in-$rate-$channels.wav" synth 1.5 whitenoise vol 0.9
        sox -V1 -n -b 32 -e floating-point -r $rate -c $channels "$work/quiet-$rate-$channels.wav" synth 1.5 whitenoise vol 1e-40
    done
done

for entry in "${plugins[@]}"; do
    IFS='|' read -r name uri folder channels controls latency refusing refusal <<<"$entry"

    # lv2bench: no audio file and no control values; it runs the plug-in or skips it.
    run_tool "$folder" lv2bench -b 10000 -n 40000 "$uri" || true
    if ! grep -qE "^[0-9.e+-]+ $uri\$" "$work/tool.log"; then
        fail "$name in lv2bench: $(grep -v latency-probe "$work/tool.log" | head -3)"
    else
        got=$(probed_latency)
        [[ $latency == R ]] && want=48000 || want=0
        [[ $got == "$want" ]] || fail "$name in lv2bench: latency port reads '${got:-nothing}', expected $want"
    fi

    for tool in lv2apply lv2file lv2proc; do
        for rate in 44100 48000; do
            for signal in in quiet; do
                input=$work/$signal-$rate-$channels.wav
                output=$work/out.wav
                rm -f "$output"
                args=()
                for control in $controls; do
                    case $tool in
                    lv2apply) args+=(-c "${control%%=*}" "${control#*=}") ;;
                    lv2file) args+=(-p "${control%%=*}:${control#*=}") ;;
                    lv2proc) args+=(-c "${control%%=*}:${control#*=}") ;;
                    esac
                done
                case $tool in
                lv2apply) command=(lv2apply -i "$input" -o "$output" "${args[@]}" "$uri") ;;
                lv2file) command=(lv2file -b 10000 -i "$input" -o "$output" "${args[@]}" "$uri") ;;
                lv2proc) command=(lv2proc -n 10000 -i "$input" -o "$output" "${args[@]}" "$uri") ;;
                esac
                what="$name in $tool at $rate Hz ($signal)"
                if [[ $tool == "$refusing" ]]; then
                    if run_tool "$folder" "${command[@]}" || ! grep -qF "$refusal" "$work/tool.log"; then
                        fail "$what: expected the refusal \"$refusal\", got: $(grep -v latency-probe "$work/tool.log" | head -3)"
                    fi
                    continue
                fi
                if ! run_tool "$folder" "${command[@]}" || [[ ! -s $output ]]; then
                    fail "$what: $(grep -v latency-probe "$work/tool.log" | head -3)"
                    continue
                fi
                sox -V1 "$input" -t f32 "$work/in.raw"
                sox -V1 "$output" -t f32 "$work/out.raw"
                cmp -s "$work/in.raw" "$work/out.raw" || fail "$what: output differs from input"
                want=$latency
                [[ $want == R ]] && want=$rate
                got=$(probed_latency)
                [[ $got == "$want" ]] || fail "$what: latency port reads '${got:-nothing}', expected $want"
            done
        done
    done
    echo "$name: checked in lv2bench, lv2apply, lv2file and lv2proc${refusing:+ (which $refusing refuses: $refusal)}"
done

[[ $failures -eq 0 ]] || { echo "$failures failures"; exit 1; }
echo "Tevorin and x42 nodelay run bit for bit with the latency they report, wherever the tool can hold their ports"
