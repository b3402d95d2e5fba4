#!/usr/bin/env bash
# Saved LV2 states, good and damaged, restored through the plug-in's state interface by our
# lilv host after activation, as a DAW does when it opens a project. A damaged state must be
# refused without throwing into the host (a C host would die) and leave the plug-in as it was.
#   lilv_state.sh <tevorin-lilv-host> <path to Tevorin.lv2>
set -euo pipefail

host=$(realpath -e "$1")
bundle=$(realpath -e "$2")
uri=https://morvane.com/plugins/tevorin
. "$(dirname "$0")/../../support/isolated_home.sh"
isolated_home
export LV2_PATH="$(dirname "$bundle")"
sox -n -b 32 -e floating-point -r 48000 -c 2 "$work/in.wav" synth 0.05 whitenoise

saved=$("$host" "$uri" "$work/in.wav" "$work/out.wav" --set customDelayMS=40 --print-state | sed -n 's/^state //p')
key=${saved%%=*}
text=${saved#*=}
count=${text%%.*}
body=${text#*.}
[[ -n $key && $count =~ ^[0-9]+$ && -n $body ]] || { echo "no saved state string: '$saved'"; exit 1; }

# Restores the text and prints what the host then sees: "<restore> <latency>".
restored() {
    local output
    # A host that does not return in good time has hung.
    output=$(timeout 20 "$host" "$uri" "$work/in.wav" "$work/out.wav" --state "$key=$1") || { echo "host failed on '$1'"; exit 1; }
    echo "$(sed -n 's/^restore=//p' <<<"$output") $(sed -n 's/^latency=//p' <<<"$output")"
}

failures=0
expect() {
    local name=$1 text=$2 wanted=$3 got
    got=$(restored "$text")
    if [[ $got == "$wanted" ]]; then
        echo "ok: $name -> $got"
    else
        echo "FAIL: $name: expected '$wanted', got '$got'"
        failures=$((failures + 1))
    fi
}

# A state block around XML text, in the framework's base-64 form: "<bytes>.<characters>".
encoded() { printf '%s' "$1" | "$(dirname "$0")/../../support/encoded_state.py"; }

expect "the saved state" "$text" "ok 1920"
state40='<PARAM id="customDelayMS" value="40"/>'
expect "the saved state's text, encoded here" "$(encoded "<?xml version=\"1.0\"?> <Parameters preset=\"2\">$state40</Parameters>")" "ok 1920"
# The default delay of 1000 ms is 48000 samples: a refused state leaves it so.
expect "negative count" "-5.$body" "refused 48000"
expect "huge count" "99999999999.$body" "refused 48000"
expect "count past 2^64" "18446744073709551621.$body" "refused 48000"
expect "count one more" "$((count + 1)).$body" "refused 48000"
expect "count with a sign" "+$count.$body" "refused 48000"
expect "count with a space" " $count.$body" "refused 48000"
expect "characters cut short" "$count.${body:0:$(( ${#body} / 2 ))}" "refused 48000"
expect "no characters" "$count." "refused 48000"
expect "no count" ".$body" "refused 48000"
expect "no dot" "$count" "refused 48000"
expect "empty text" "" "refused 48000"
# A processing instruction anywhere but first sent the framework's XML reader round in
# circles (the host hung for ever); deep nesting overflowed its stack. These decode, and the
# plug-in then refuses them: the restore succeeds and the delay stays as it was.
expect "instruction then text in the root" "$(encoded '<Parameters><?x?>a</Parameters>')" "ok 48000"
expect "instruction after the delay entry" "$(encoded "<Parameters preset=\"2\">$state40<?x?>a</Parameters>")" "ok 48000"
expect "instruction between two texts" "$(encoded "<Parameters preset=\"2\">a<?x y?>b$state40</Parameters>")" "ok 48000"
expect "instruction inside the delay entry" "$(encoded '<Parameters preset="2"><PARAM id="customDelayMS" value="40"><?x?>a</PARAM></Parameters>')" "ok 48000"
expect "instruction that never ends" "$(encoded "<Parameters preset=\"2\">$state40<?x")" "ok 48000"
expect "20000 nested elements" "$(encoded "<Parameters>$(printf '<a>%.0s' $(seq 20000))")" "ok 48000"
exit $((failures > 0))
