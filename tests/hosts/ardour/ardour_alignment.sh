#!/bin/bash
# Checks with audio in headless Ardour that Tevorin lines a late track up with an on-time
# one. A click generator renders one click; it goes on an on-time track, and on tracks
# that play it X ms late, with Tevorin set to X and without. Each track is rendered
# through its processors (Ardour compensates their latency while rendering), and the
# click is found in each rendering: with Tevorin it must coincide with the on-time click
# to the sample, without it it must come X ms late, which shows that the check can fail.
#   ardour_alignment.sh <vst3|lv2> <path to Tevorin.vst3 or Tevorin.lv2> <rate> <ms>...
set -euo pipefail

usage() { echo "usage: $0 <vst3|lv2> <path to Tevorin.vst3 or Tevorin.lv2> <rate> <ms>..." >&2; exit 2; }
[ $# -ge 4 ] || usage
format=$1
bundle=$(realpath -e "$2") || usage
rate=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
[ "$format" = vst3 ] || [ "$format" = lv2 ] || usage

. "$here/home.sh"
ardour_home "$format" "$bundle"
mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts"
cp "$here/ardour_click.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"

ardour_lua 300 "^RESULT: $# passed, 0 failed\$" "$here/ardour_alignment.lua" \
    "$format" "$work/session" alignment "$plugin" "$rate" "$@"
grep -E "^$format " "$work/lua.log"
