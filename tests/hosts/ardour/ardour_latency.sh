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

. "$here/home.sh"
ardour_home "$format" "$bundle"

passed=0
run_lua() {
    ardour_lua 120 '^RESULT: [0-9]* passed, 0 failed$' "$here/ardour_latency.lua" "$@"
    grep -E '^(default|changed|reloaded|restored|saved|rewrote)' "$work/lua.log"
    passed=$((passed + $(sed -n 's/^RESULT: \([0-9]*\) passed.*/\1/p' "$work/lua.log")))
}

session=$work/session
run_lua create "$format" "$session" tevorin "$plugin" "$saved_ms"
run_lua reload "$format" "$session" tevorin "$saved_ms"
echo "ardour-$format: $passed passed, 0 failed"
