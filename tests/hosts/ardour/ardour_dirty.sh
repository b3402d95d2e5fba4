#!/bin/bash
# Checks in the desktop Ardour, under X, that a change made in Tevorin's own editor marks
# the session as modified (the "*" before the name in the main window's title, which also
# decides whether quitting asks to save), while loading a session, which restores
# Tevorin's state with its editor open, leaves it unmodified.
#   ardour_dirty.sh <vst3|lv2> <path to Tevorin.vst3 or Tevorin.lv2>
# Headless Ardour cannot show an editor, and its Lua cannot read whether a session is
# modified, so the desktop application runs here, in a fresh HOME, on an X display of its
# own (CTest runs under xvfb-run, with no window manager):
#   1. ardour7-lua makes a session whose track carries Tevorin, saved holding the Strings
#      Short Mode preset (300 ms) and with Tevorin's window open;
#   2. Ardour opens it, and with it Tevorin's editor: the title must stay clean;
#   3. a click on the preset box and one on "Kelvaro Drum Kits Standard" (40 ms), as the
#      X server delivers clicks: the title must gain its "*";
#   4. Ctrl+S saves the session, and ardour7-lua finds Tevorin's latency at 40 ms in it,
#      which shows that the clicks changed the delay whatever the title said.
set -euo pipefail

usage() { echo "usage: $0 <vst3|lv2> <path to Tevorin.vst3 or Tevorin.lv2>" >&2; exit 2; }
[ $# -eq 2 ] || usage
format=$1
bundle=$(realpath -e "$2") || usage
here=$(cd "$(dirname "$0")" && pwd)
[ "$format" = vst3 ] || [ "$format" = lv2 ] || usage

restored_ms=300 restored_preset=1
picked_ms=40 picked_row=2 preset_rows=4
# Where the editor lays out its preset box (PluginEditor.cpp).
box_x=$((175 + 250 / 2)) box_y=$((364 + 40 / 2))
editor_size=600x600

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in xdotool xwininfo xprop ardour; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done
[ -n "${DISPLAY:-}" ] || fail "no X display: run under xvfb-run"

. "$here/home.sh"
ardour_home "$format" "$bundle"

name=dirty
track=Dirty   # as ardour_dirty.lua names it
session=$work/session
ardour_lua 120 '^RESULT: 1 passed, 0 failed$' "$here/ardour_dirty.lua" \
    create "$format" "$session" "$name" "$plugin" "$restored_ms" "$restored_preset"
grep -E '^(saved|rewrote|editor)' "$work/lua.log"

# The desktop Ardour starts the dummy engine on its own and skips its first-run wizard.
cat >"$XDG_CONFIG_HOME/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" active="1" use-buffered-io="0" midi-option="None (Dummy)"/>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
XML
touch "$XDG_CONFIG_HOME/ardour7/.a7"

# The watchdog: Ardour lives at most this long, and every wait below is bounded too.
gui=
stop_ardour() {
    [ -n "$gui" ] || return 0
    kill "$gui" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$gui" 2>/dev/null || break
        sleep 0.2
    done
    pkill -KILL -P "$gui" 2>/dev/null || true
    wait "$gui" 2>/dev/null || true
    gui=
}
trap 'stop_ardour; rm -rf "$work"' EXIT
ARDOUR_TRY_AUTOSTART_ENGINE=1 timeout -k 10 180 ardour -a -n "$session/$name.ardour" >"$work/ardour.log" 2>&1 &
gui=$!

gui_fail() {
    echo "FAIL: $*" >&2
    echo "--- the end of Ardour's output:" >&2
    tail -n 40 "$work/ardour.log" >&2
    exit 1
}

# Runs the command until it prints something, for at most <seconds>, while Ardour runs;
# prints that.
poll() {
    local seconds=$1 out
    shift
    local until=$((SECONDS + seconds))
    while [ $SECONDS -lt $until ]; do
        if ! kill -0 "$gui" 2>/dev/null; then
            echo "Ardour has ended" >&2
            return 1
        fi
        out=$("$@" 2>/dev/null || true)
        if [ -n "$out" ]; then
            echo "$out"
            return 0
        fi
        sleep 0.2
    done
    return 1
}

window_title() { xprop -id "$1" _NET_WM_NAME | sed -n 's/^[^"]*"\(.*\)"$/\1/p'; }
title() { window_title "$main"; }
dirty_title() { title | grep '^\*' || true; }
toplevels() { xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p' | sort; }

main=$(poll 90 xdotool search --name "^\\*?$name - Ardour\$") || gui_fail "Ardour's main window did not open $name"
main=$(head -n 1 <<<"$main")
plugin_window=$(poll 60 xdotool search --name "^$track: Tevorin ") || gui_fail "Ardour did not open Tevorin's window"
plugin_window=$(head -n 1 <<<"$plugin_window")
echo "Ardour's window for Tevorin: $(window_title "$plugin_window")"
editor_in_window() {
    xwininfo -tree -id "$plugin_window" | sed -n "s/^ *\\(0x[0-9a-f]*\\) .* $editor_size+.*/\\1/p" | head -n 1
}
editor=$(poll 30 editor_in_window) || gui_fail "Tevorin's window shows no ${editor_size} editor: $(xwininfo -tree -id "$plugin_window")"

failures=0
verdict() {
    local ok=$1
    shift
    if [ "$ok" = 1 ]; then
        echo "ok: $*"
    else
        echo "FAIL: $*"
        failures=$((failures + 1))
    fi
}

# The restore and the editor's first layout and latency report happen while the session
# loads; a few seconds of running show whether any of them marked it.
sleep 3
loaded_title=$(title)
verdict "$([ -z "$(dirty_title)" ] && echo 1)" \
    "loading the session (state restored, editor open) leaves it unmodified: title '$loaded_title'"

before=$(toplevels)
xdotool mousemove --window "$editor" "$box_x" "$box_y" click 1
new_toplevel() { comm -13 <(echo "$before") <(toplevels) | while read -r id; do
    xwininfo -id "$id" | grep -q 'Map State: IsViewable' && echo "$id"; done | head -n 1; }
menu=$(poll 10 new_toplevel) || gui_fail "a click on the preset box opened no menu"
eval "$(xdotool getwindowgeometry --shell "$menu")"
# The menu's rows share its height; the pointer rests on the row before the click, as a
# hand does, for the menu ignores a release that comes too soon after it opened.
xdotool mousemove --window "$menu" $((WIDTH / 2)) $((HEIGHT * (2 * picked_row + 1) / (2 * preset_rows)))
sleep 0.5
xdotool click 1

marked=$(poll 10 dirty_title || true)
verdict "$([ -n "$marked" ] && echo 1)" \
    "picking a preset in the editor marks the session as modified: title '$(title)'"

touch "$work/before-save"
xdotool windowfocus "$main" key ctrl+s
# Ardour writes the plug-ins' states first and the session file last.
saved() { [ "$session/$name.ardour" -nt "$work/before-save" ] && echo saved; }
poll 20 saved >/dev/null || gui_fail "Ctrl+S did not save the session"
stop_ardour

ardour_lua 120 '^RESULT: 1 passed, 0 failed$' "$here/ardour_dirty.lua" \
    saved "$format" "$session" "$name" "$picked_ms" \
    || fail "the session saved after the click does not hold the picked preset's delay: did the click reach the editor?"
verdict 1 "the editor's change reached Ardour: $(grep '^saved latency' "$work/lua.log")"

[ $failures -eq 0 ] || fail "ardour-$format: $failures of 3 checks failed"
echo "ardour-$format: 3 passed, 0 failed"
