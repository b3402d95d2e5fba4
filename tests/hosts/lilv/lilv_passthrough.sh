#!/usr/bin/env bash
# Passes a float WAV file through the built LV2 bundle in our own lilv host and compares
# the output with the input bit for bit; the host also reads the latency port.
#   lilv_passthrough.sh <tevorin-lilv-host> <path to Tevorin.lv2>
set -euo pipefail

host=$(realpath -e "$1")
bundle=$(realpath -e "$2")
uri=https://morvane.com/plugins/tevorin
. "$(dirname "$0")/../../support/isolated_home.sh"
isolated_home
export LV2_PATH="$(dirname "$bundle")"

# Noise at full scale, near silence (denormal territory once scaled down) and a sine,
# in blocks that do not divide the length.
sox -n -b 32 -e floating-point -r 48000 -c 2 "$work/noise.wav" synth 0.5 whitenoise
sox -n -b 32 -e floating-point -r 48000 -c 2 "$work/quiet.wav" synth 0.5 sine 440 vol 1e-40
sox -n -b 32 -e floating-point -r 48000 -c 2 "$work/sine.wav" synth 0.5 sine 1000

for input in noise quiet sine; do
    for block in 64 333 4096; do
        output=$("$host" "$uri" "$work/$input.wav" "$work/out.wav" --block "$block")
        sox "$work/$input.wav" -t f32 "$work/in.raw"
        sox "$work/out.wav" -t f32 "$work/out.raw"
        if ! cmp -s "$work/in.raw" "$work/out.raw"; then
            echo "$input in blocks of $block: output differs from input"
            exit 1
        fi
        grep -qx 'latency=48000' <<<"$output" || { echo "$input: unexpected $output"; exit 1; }
    done
    echo "$input: bit-exact in blocks of 64, 333 and 4096; latency 48000 samples"
done
