#!/usr/bin/env bash
# The Standalone application started on damaged settings files of its own
# (~/.config/Tevorin.settings, the framework's XML properties: the audio setup and the
# plug-in's state, or the framework's binary forms). Each must give a working window with the
# default setup within a memory limit, and the file must stay as it was until the user changes
# a setting. Then files whose declarations name
# another file (a local file, a FIFO, a device) through a general, a parameter and a
# document-type entity: the application, traced, must never open what they name, and what it
# writes back when it quits must hold nothing of it. Needs a display (Xvfb in the tests)
# and strace.
#   standalone_settings.sh <Standalone executable>
set -euo pipefail

app=$(realpath -e "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The framework's base-64 form of a state block around XML text: "<bytes>.<characters>".
encoded_state() { printf '%s' "$1" | "$(dirname "$0")/../../support/encoded_state.py"; }

header='<?xml version="1.0" encoding="UTF-8"?>'
nested=$(printf '<a>%.0s' $(seq 200000))
doubling='<!ENTITY e0 "xx">'
for i in $(seq 1 40); do doubling+=" <!ENTITY e$i \"&e$((i - 1));&e$((i - 1));\">"; done

names=() contents=() copies=()
# A row's file holds the text given, or a copy of the file given third (bytes a shell
# variable cannot hold).
add() { names+=("$1"); contents+=("$2"); copies+=("${3:-}"); }

# The framework's compressed binary form ("CPRP", then zlib): one value of 1 GiB, in 1 MB.
unpacks_to_1_gib="$work/unpacks-to-1-GiB"
python3 - "$unpacks_to_1_gib" <<'EOF_PY'
import struct, sys, zlib
packer = zlib.compressobj(9)
with open(sys.argv[1], "wb") as out:
    out.write(b"CPRP" + packer.compress(struct.pack("<i", 1) + b"k\0"))
    for _ in range(64):
        out.write(packer.compress(b"a" * (1 << 24)))
    out.write(packer.compress(b"\0") + packer.flush())
EOF_PY

add "instruction then text" "$header<PROPERTIES><?x?>a</PROPERTIES>"
add "instruction in a value" "$header<PROPERTIES><VALUE name=\"audioSetup\"><?x?>a<DEVICESETUP/></VALUE></PROPERTIES>"
add "instruction that never ends" "$header<PROPERTIES><?x"
add "200000 nested elements" "$header<PROPERTIES>$nested"
add "entity that refers to itself" "$header<!DOCTYPE PROPERTIES [<!ENTITY e \"&e;\">]><PROPERTIES><VALUE name=\"x\" val=\"&e;\"/></PROPERTIES>"
add "entities that double 40 times" "$header<!DOCTYPE PROPERTIES [$doubling]><PROPERTIES><VALUE name=\"x\" val=\"&e40;\"/></PROPERTIES>"
add "hexadecimal reference at the end" "$header<PROPERTIES><VALUE name=\"x\" val=\"&#x41"
add "lead byte at the end" "$header<PROPERTIES><VALUE name=\"x\" val=\""$'\xc3'
add "a value with text before nested elements" "$header<PROPERTIES><VALUE name=\"audioSetup\"><a>t<b><c/></b></a></VALUE></PROPERTIES>"
add "ampersand and stray continuation bytes" "$header<PROPERTIES><VALUE name=\"x\" val=\"&"$'\xa3\xa3'"\"/></PROPERTIES>"
add "audio setup out of any range" "$header<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"none\" audioDeviceRate=\"1e99999999999\" audioDeviceBufferSize=\"-99999999999\" audioDeviceInChans=\"$(printf '1%.0s' $(seq 5000))\" audioDeviceOutChans=\"-1\"/></VALUE></PROPERTIES>"
add "plug-in state claiming 2^31 bytes" "$header<PROPERTIES><VALUE name=\"filterState\" val=\"2147483647.ABC\"/></PROPERTIES>"
add "plug-in state that hung the reader" "$header<PROPERTIES><VALUE name=\"filterState\" val=\"$(encoded_state '<Parameters><?x?>a</Parameters>')\"/></PROPERTIES>"
add "not XML" $'\x01\x02binary\xff\xfe'
add "compressed binary form that unpacks to 1 GiB" "" "$unpacks_to_1_gib"

has_window() { xwininfo -root -tree 2>/dev/null | grep -q '"Tevorin"'; }

# Waits until the application PID shows its window or ends, for at most TENTHS tenths of a
# second, then a second more, in which it could still rewrite its settings.
wait_for_window() {
    local pid=$1 tenths=$2
    for _ in $(seq "$tenths"); do
        has_window && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    sleep 1
}

failures=0
for i in "${!names[@]}"; do
    name=${names[$i]}
    home="$work/home-$i"
    mkdir -p "$home/.config"
    settings="$home/.config/Tevorin.settings"
    if [[ -n ${copies[$i]} ]]; then
        cp "${copies[$i]}" "$settings"
    else
        printf '%s' "${contents[$i]}" >"$settings"
    fi
    cp "$settings" "$work/expected"

    # Two gigabytes is far more than the application needs, and ends a reader that reads
    # or unpacks a file without bound.
    (ulimit -v 2097152; HOME="$home" XDG_CONFIG_HOME="$home/.config" exec "$app") >"$work/log" 2>&1 &
    pid=$!

    wait_for_window "$pid" 100

    problem=""
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid" && status=0 || status=$?
        problem="exited with status $status"
    elif ! has_window; then
        problem="shows no window"
    elif ! cmp -s "$settings" "$work/expected"; then
        problem="rewrote the settings file"
    fi

    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true

    if [[ -z $problem ]]; then
        echo "ok: $name"
    else
        echo "FAIL: $name: $problem"
        cat "$work/log"
        failures=$((failures + 1))
    fi
done

# A file that must stay unread: its text would show in what the application writes back.
# A FIFO with no writer blocks whoever opens it; a device never ends.
secret="$work/secret.dtd"
printf '<!ENTITY e "SECRET-4711">' >"$secret"
fifo="$work/fifo"
mkfifo "$fifo"

declare -A forms=(
    [general]='<!DOCTYPE PROPERTIES [<!ENTITY e SYSTEM "NAMED"> ]>'
    [parameter]='<!DOCTYPE PROPERTIES [<!ENTITY % p SYSTEM "NAMED"> %p; ]>'
    [document-type]='<!DOCTYPE PROPERTIES SYSTEM "NAMED">'
)
declare -A targets=([a local file]="$secret" [a FIFO]="$fifo" [a device]=/dev/zero)

i=0
for form in general parameter document-type; do
    for target in "a local file" "a FIFO" "a device"; do
        name="$form entity naming $target"
        named=${targets[$target]}
        home="$work/entity-home-$((i++))"
        mkdir -p "$home/.config"
        settings="$home/.config/Tevorin.settings"
        printf '%s\n%s\n<PROPERTIES>\n  <VALUE name="custom" val="&e;"/>\n</PROPERTIES>\n' \
            "$header" "${forms[$form]//NAMED/$named}" >"$settings"
        cp "$settings" "$work/expected"

        # Two gigabytes is far more than the application needs, and ends a reader that
        # reads a device without end.
        (ulimit -v 2097152; HOME="$home" XDG_CONFIG_HOME="$home/.config" \
            exec strace -f -qq -e trace=open,openat,openat2 -o "$work/trace" "$app") >"$work/log" 2>&1 &
        pid=$!

        wait_for_window "$pid" 150
        # strace runs the application as its child.
        app_pid=$(pgrep -P "$pid" | head -n 1 || true)

        problem=""
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid" && status=0 || status=$?
            problem="exited with status $status"
        elif ! has_window; then
            problem="shows no window"
        elif ! cmp -s "$settings" "$work/expected"; then
            problem="rewrote the settings file while running"
        fi

        # The application quits on SIGINT, writing its settings back as it goes.
        if [[ -z $problem && -n $app_pid ]]; then
            kill -INT "$app_pid" 2>/dev/null || true
            for _ in $(seq 100); do
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.1
            done
            if kill -0 "$pid" 2>/dev/null; then
                problem="does not quit on SIGINT"
            elif grep -q "SECRET" "$settings"; then
                problem="wrote the named file's text back: $(cat "$settings")"
            elif cmp -s "$settings" "$work/expected"; then
                problem="wrote nothing back when it quit, so the check above proves nothing"
            fi
        fi

        [[ -z $app_pid ]] || kill -KILL "$app_pid" 2>/dev/null || true
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true

        if ! grep -qF -- "\"$settings\"" "$work/trace"; then
            problem="${problem:+$problem; }the trace does not show the settings file opened: strace saw nothing"
        elif grep -F -- "\"$named\"" "$work/trace" | grep -q .; then
            problem="${problem:+$problem; }opened what the file names: $(grep -F -- "\"$named\"" "$work/trace" | head -1)"
        fi

        if [[ -z $problem ]]; then
            echo "ok: $name"
        else
            echo "FAIL: $name: $problem"
            cat "$work/log"
            failures=$((failures + 1))
        fi
    done
done
exit $((failures > 0))
