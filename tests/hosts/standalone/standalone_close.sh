#!/usr/bin/env bash
# The Standalone application closed as a desktop closes it: the window manager's close button
# sends the window a WM_DELETE_WINDOW client message, which only reaches an application whose
# window lists that protocol in WM_PROTOCOLS. Started on a display with no window manager (the
# tests' Xvfb), the application's window must list it, and the message must quit the
# application with status 0, writing its settings (the plug-in's state) as it goes.
# Needs a display, xwininfo and xprop (x11-utils) and python3-xlib, which sends the message.
#   standalone_close.sh <Standalone executable>
set -euo pipefail

app=$(realpath -e "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

home="$work/home"
settings="$home/.config/Tevorin.settings"
mkdir -p "$home/.config"

fail() {
    echo "FAIL: $1"
    cat "$work/log"
    kill -KILL "$pid" 2>/dev/null || true
    exit 1
}

HOME="$home" XDG_CONFIG_HOME="$home/.config" "$app" >"$work/log" 2>&1 &
pid=$!

window=""
for _ in $(seq 100); do
    window=$(xwininfo -root -children 2>/dev/null | awk '/"Tevorin"/ { print $1; exit }')
    [[ -n $window ]] && break
    kill -0 "$pid" 2>/dev/null || fail "exited before it showed its window"
    sleep 0.1
done
[[ -n $window ]] || fail "shows no window"

protocols=$(xprop -id "$window" WM_PROTOCOLS)
echo "$protocols"
grep -qw WM_DELETE_WINDOW <<<"$protocols" || fail "its window does not list WM_DELETE_WINDOW"

# Settings written before the close would make the check of what the close writes prove
# nothing.
[[ ! -e $settings ]] || fail "wrote its settings before it was closed"

# The message as window managers send it (ICCCM 4.2.8.1): to the window itself, with no
# event mask. The system's Python, which the Debian package python3-xlib serves, whatever
# other Python comes first on PATH.
/usr/bin/python3 - "$window" <<'EOF'
import sys
from Xlib import X, display, protocol

d = display.Display()
window = d.create_resource_object("window", int(sys.argv[1], 0))
close = protocol.event.ClientMessage(window=window, client_type=d.intern_atom("WM_PROTOCOLS"),
                                     data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
window.send_event(close, event_mask=X.NoEventMask)
d.flush()
EOF

for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "still runs 10 s after the close message"

wait "$pid" && status=0 || status=$?
[[ $status -eq 0 ]] || fail "quit with status $status"
grep -q 'name="filterState"' "$settings" 2>/dev/null || fail "quit without writing the plug-in's state to its settings"

echo "ok: the close message quit the application, which wrote its settings"
