#!/bin/bash
# Checks in headless Ardour that Tevorin's reported latency reaches the host and its
# compensation: by default, after changing the delay, and after reloading a session
# whose saved state holds another delay.
#   ardour_latency.sh <vst3|lv2> <path to Tevorin.vst3 or Tevorin.lv2>
# Ardour's configuration, caches and plug-in folders live in a fresh temporary HOME.
set -euo pipefail

usage() { echo "usage: $0 <vst3|lv2> <path to Tevorin.vst3 or Tevorin.lv2>" >&2; exit 2; }
[ $# -eq 2 ] || usage
format=$1
bundle=$(realpath -e "$2") || usage
here=$(cd "$(dirname "$0")" && pwd)
saved_ms=40

[ "$format" = vst3 ] || [ "$format" = lv2 ] || usage

. "$here/ardour_home.sh"
ardour_home "$format" "$bundle"

passed=0
run_lua() {
    local log=$work/lua.log status=0
    timeout 120 ardour7-lua "$here/ardour_latency.lua" "$@" >"$log" 2>&1 || status=$?
    if [ $status -ne 0 ] || ! grep -q '^RESULT: [0-9]* passed, 0 failed$' "$log"; then
        echo "ardour7-lua $1 failed (exit $status); its output:" >&2
        cat "$log" >&2
        return 1
    fi
    grep -E '^(default|changed|reloaded|restored|saved|rewrote)' "$log"
    passed=$((passed + $(sed -n 's/^RESULT: \([0-9]*\) passed.*/\1/p' "$log")))
}

session=$work/session
run_lua create "$format" "$session" tevorin "$plugin" "$saved_ms"
run_lua reload "$format" "$session" tevorin "$saved_ms"
echo "ardour-$format: $passed passed, 0 failed"
