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

case $format in
    vst3) plugin=Tevorin ;;
    lv2) plugin=https://morvane.com/plugins/tevorin ;;
    *) usage ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$XDG_CONFIG_HOME/ardour7" "$XDG_CACHE_HOME"

# Release builds of Ardour hide the dummy backend unless the configuration shows it.
cat >"$XDG_CONFIG_HOME/ardour7/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
EOF

if [ "$format" = vst3 ]; then
    mkdir -p "$HOME/.vst3"
    cp -r "$bundle" "$HOME/.vst3/"
    # Headless Ardour only loads VST3 plug-ins from its scan cache, and only trusts a
    # cache file strictly newer than the plug-in, while the scanner dates it the same.
    find "$HOME/.vst3" -exec touch -d '-60 seconds' {} +
    LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -q -f \
        "$HOME/.vst3/$(basename "$bundle")"
    find "$XDG_CACHE_HOME/ardour7/vst" -name '*.v3i' -exec touch {} +
else
    mkdir -p "$HOME/.lv2"
    cp -r "$bundle" "$HOME/.lv2/"
    export LV2_PATH=$HOME/.lv2:/usr/lib/lv2
fi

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
