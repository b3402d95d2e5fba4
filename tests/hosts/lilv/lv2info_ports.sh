#!/usr/bin/env bash
# What lilv's lv2info reads from the built LV2 bundle: the plug-in under its https URI, the
# maker's e-mail as a mailto: address, no required feature, its stereo audio ports, its atom
# ports (optional to connect) and the port through which it reports latency.
#   lv2info_ports.sh <path to Tevorin.lv2>
set -euo pipefail

bundle=$(realpath -e "$1")
uri=https://morvane.com/plugins/tevorin
. "$(dirname "$0")/../../support/isolated_home.sh"
isolated_home
info=$(LV2_PATH="$(dirname "$bundle")" lv2info "$uri")

failures=0
expect() {
    if ! grep -qE "$1" <<<"$info"; then
        echo "lv2info does not show: $1"
        failures=$((failures + 1))
    fi
}

expect "^$uri\$"
expect 'Name: +Tevorin$'
expect 'Author: +Morvane$'
expect 'Author Email: +mailto:support@morvane\.com$'
expect 'Has latency: +yes, reported by port [0-9]+'
for symbol in audio_in_1 audio_in_2 audio_out_1 audio_out_2 latency; do
    expect "Symbol: +$symbol\$"
done
expect 'Designation: +http://lv2plug.in/ns/lv2core#latency'
expect 'ext/urid#map'
if grep -q 'Required Features:' <<<"$info"; then
    echo "lv2info shows required features: plain hosts that offer none refuse the plug-in"
    failures=$((failures + 1))
fi

ports=$(grep -cE '^\s+Port [0-9]+:' <<<"$info")
audio=$(grep -c 'lv2core#AudioPort' <<<"$info")
atoms=$(grep -c 'atom#AtomPort' <<<"$info")
echo "$ports ports: $audio audio, $atoms atom"
[ "$audio" -eq 4 ] || { echo "expected 4 audio ports"; failures=$((failures + 1)); }
[ "$atoms" -eq 2 ] || { echo "expected 2 atom ports"; failures=$((failures + 1)); }
optional_atoms=$(awk '/^[[:space:]]+Port [0-9]+:/ { atom = 0 } /atom#AtomPort/ { atom = 1 } atom && /connectionOptional/ { n++ } END { print n + 0 }' <<<"$info")
[ "$optional_atoms" -eq 2 ] || { echo "expected both atom ports optional to connect, $optional_atoms are"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || { echo "$info"; exit 1; }
echo "lv2info: all ports as expected"
