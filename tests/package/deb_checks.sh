#!/usr/bin/env bash
# Checks the Debian package that packaging/build-deb.sh wrote into a folder, without
# installing it:
#   deb_checks.sh metadata <folder> <version>   name, fields, contents, computed dependencies
#   deb_checks.sh libraries <folder> <version>  every library the binaries name has a declared package
#   deb_checks.sh lint <folder> <version>       lintian and desktop-file-validate
#   deb_checks.sh hosts <folder> <version> <tevorin-host> <tevorin-lilv-host>
#                                               the extracted plug-ins in real hosts
set -euo pipefail

usage() { echo "usage: $0 metadata|libraries|lint|hosts <folder> <version> [tevorin-host tevorin-lilv-host]" >&2; exit 2; }
[ $# -ge 3 ] || usage
check=$1
version=$3
deb=$(realpath -m "$2/tevorin_${version}_$(dpkg --print-architecture).deb")
shift 3
[ -f "$deb" ] || { echo "no package $deb"; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
uri=https://morvane.com/plugins/tevorin

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Laid out like a package build, where dpkg-shlibdeps expects the binaries.
root=$work/debian/tevorin
mkdir -p "$root"
dpkg-deb --raw-extract "$deb" "$root"

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# The executable and the plug-ins' shared objects, as paths below $work.
binaries() {
    (cd "$work" && find debian/tevorin/usr/bin debian/tevorin/usr/lib -type f \( -perm -u+x -o -name '*.so' \) | sort)
}

metadata() {
    [ $# -eq 0 ] || usage
    local arch field expected actual
    arch=$(dpkg --print-architecture)

    while IFS='=' read -r field expected; do
        actual=$(dpkg-deb --field "$deb" "$field")
        [ "$actual" = "$expected" ] || fail "$field is '$actual', expected '$expected'"
    done <<EOF
Package=tevorin
Version=$version
Architecture=$arch
Section=sound
Priority=optional
Maintainer=Morvane <support@morvane.com>
Homepage=$uri
Provides=lv2-plugin
EOF
    local description
    description=$(dpkg-deb --field "$deb" Description)
    [ "$(head -n1 <<<"$description" | wc -c)" -gt 20 ] || fail "short description: $(head -n1 <<<"$description")"
    [ "$(wc -l <<<"$description")" -ge 8 ] || fail "long description has fewer than 7 lines"
    [[ $(dpkg-deb --field "$deb" Installed-Size) =~ ^[0-9]+$ ]] || fail "no Installed-Size"

    # The dependencies start with exactly what dpkg-shlibdeps computes from the shipped
    # binaries; what follows is what they open at run time (the libraries check).
    local binaries depends computed
    mapfile -t binaries < <(binaries)
    [ ${#binaries[@]} -eq 3 ] || fail "expected 3 binaries, found: ${binaries[*]}"
    touch "$work/debian/control"
    computed=$(cd "$work" && dpkg-shlibdeps -O "${binaries[@]}" | sed -n 's/^shlibs:Depends=//p')
    depends=$(dpkg-deb --field "$deb" Depends)
    [ -n "$computed" ] && [[ $depends == "$computed" || $depends == "$computed, "* ]] \
        || fail "Depends '$depends' does not start with what dpkg-shlibdeps computes, '$computed'"
    echo "Depends: $depends"
    # ...and apt can satisfy them here.
    apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1 \
        || { cat "$work/apt.log"; fail "apt-get cannot install the package"; }

    local listing
    listing=$(dpkg-deb --contents "$deb")
    for path in \
        usr/bin/tevorin \
        "usr/lib/vst3/Tevorin.vst3/Contents/$(uname -m)-linux/Tevorin.so" \
        usr/lib/lv2/Tevorin.lv2/manifest.ttl \
        usr/lib/lv2/Tevorin.lv2/libTevorin.so \
        usr/share/applications/tevorin.desktop \
        usr/share/icons/hicolor/scalable/apps/tevorin.svg \
        usr/share/icons/hicolor/48x48/apps/tevorin.png \
        usr/share/icons/hicolor/256x256/apps/tevorin.png \
        usr/share/man/man1/tevorin.1.gz \
        usr/share/doc/tevorin/copyright \
        usr/share/doc/tevorin/changelog.gz
    do
        grep -q " \./$path\$" <<<"$listing" || fail "missing /$path"
    done
    grep -q '^-rwxr-xr-x root/root .* \./usr/bin/tevorin$' <<<"$listing" || fail "/usr/bin/tevorin is not an executable owned by root"
    local stray
    stray=$(awk '$2 != "root/root"' <<<"$listing")
    [ -z "$stray" ] || fail "not owned by root: $stray"
    stray=$(awk '{ print $6 }' <<<"$listing" | grep -vE '^\./(usr/(bin/tevorin|lib/vst3/Tevorin\.vst3|lib/lv2/Tevorin\.lv2|share/applications|share/icons/hicolor|share/man/man1|share/doc/tevorin)(/|$)|$|usr/$|usr/(bin|lib|lib/vst3|lib/lv2|share|share/icons|share/man|share/doc)/$)' || true)
    [ -z "$stray" ] || fail "unexpected paths: $stray"

    local copyright=$root/usr/share/doc/tevorin/copyright
    head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
        || fail "copyright is not in the machine-readable format"
    grep -A2 '^Files: \*$' "$copyright" | grep -qx 'License: GPL-3' || fail "copyright does not put Tevorin under GPL-3"
    for license in GPL-3 Apache-2.0 OFL-1.1; do
        grep -A1 "^License: $license\$" "$copyright" | grep -q '^ ' || fail "copyright lacks the text of $license"
    done
    zcat "$root/usr/share/doc/tevorin/changelog.gz" | head -n1 | grep -q "^tevorin ($version) " \
        || fail "changelog does not start with version $version"
    echo "metadata: $(grep -c '' <<<"$listing") entries, $(stat -c %s "$deb") bytes"
}

# Every shared library that a packaged binary names, whether it links it (DT_NEEDED) or the
# framework opens it with dlopen() by a name written into the binary, is provided on this
# machine by a package in Depends, Recommends or Suggests; and every package there provides
# one of them, so that none is left behind when the binaries stop needing it.
libraries() {
    [ $# -eq 0 ] || usage
    local names name owners owner declared field group alternative
    names=$(binaries | while read -r binary; do
        objdump -p "$work/$binary" | awk '$1 == "NEEDED" { print $2 }'
        strings -a "$work/$binary" | grep -oE 'lib[A-Za-z0-9_+-]+\.so(\.[0-9]+)*' || true
    done | sort -u)

    # One line per relation: its alternatives separated by '|', without versions or architectures.
    local -A declared_in=()
    local relations=""
    for field in Depends Recommends Suggests; do
        while read -r group; do
            [ -n "$group" ] || continue
            relations+="$group"$'\n'
            for alternative in ${group//|/ }; do declared_in[$alternative]=$field; done
        done < <(dpkg-deb --field "$deb" "$field" | tr ',' '\n' | sed -E 's/\([^)]*\)//g; s/:[a-z0-9]+//g; s/[[:space:]]//g')
    done

    local -A provides=()
    for name in $names; do
        # "libx11-6:amd64: /usr/lib/x86_64-linux-gnu/libX11.so.6", or "a, b: path" for a shared path.
        owners=$(dpkg -S "*/$name" 2>/dev/null | grep -v '^diversion ' | sed -E 's/: .*//; s/, /\n/g' | sed 's/:.*//' | sort -u)
        [ -n "$owners" ] || { fail "$name: no package on this machine provides it"; continue; }
        declared=""
        for owner in $owners; do
            provides[$owner]=yes
            [ -z "${declared_in[$owner]:-}" ] || declared+="$owner (${declared_in[$owner]}) "
        done
        if [ -n "$declared" ]; then
            printf '%-22s %s\n' "$name" "$declared"
        else
            fail "$name, from $(echo $owners), is in neither Depends, Recommends nor Suggests"
        fi
    done

    while read -r group; do
        [ -n "$group" ] || continue
        for alternative in ${group//|/ }; do
            [ -z "${provides[$alternative]:-}" ] || continue 2
        done
        fail "$group (${declared_in[${group%%|*}]}) provides none of the libraries the binaries name"
    done <<<"$relations"
    [ $failures -ne 0 ] || echo "libraries: $(wc -w <<<"$names") names, each from a declared package"
}

lint() {
    [ $# -eq 0 ] || usage
    # Errors and warnings fail; the informational tags are shown for the reader.
    lintian --fail-on error,warning --display-info "$deb" 2>&1 || fail "lintian"
    local desktop=$root/usr/share/applications/tevorin.desktop
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
    grep -qx 'Exec=tevorin' "$desktop" && [ -x "$root/usr/bin/tevorin" ] || fail "the menu entry does not start /usr/bin/tevorin"
    grep -qx 'Icon=tevorin' "$desktop" || fail "the menu entry names another icon"
    grep -qE '^Categories=(.*;)?Audio;' "$desktop" || fail "the menu entry is not in the Audio category"
    [ $failures -ne 0 ] || echo "lintian and desktop-file-validate: clean"
}

hosts() {
    [ $# -eq 2 ] || usage
    local host lilv_host output
    host=$(realpath -e "$1")
    lilv_host=$(realpath -e "$2")
    local vst3=$root/usr/lib/vst3/Tevorin.vst3 lv2=$root/usr/lib/lv2/Tevorin.lv2

    for binary in "$root/usr/bin/tevorin" "$vst3"/Contents/*/Tevorin.so "$lv2/libTevorin.so"; do
        ! ldd "$binary" | grep 'not found' || fail "$binary needs a library that is missing"
    done

    # A fresh HOME whose ~/.lv2 is the extracted folder: JUCE's LV2 hosting looks there first.
    export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
    mkdir -p "$HOME"
    ln -s "$root/usr/lib/lv2" "$HOME/.lv2"

    output=$("$host" "$vst3") || fail "tevorin-host could not load the VST3"
    echo "$output"
    grep -qxF "format:     VST3 ($vst3)" <<<"$output" || fail "the VST3 was not loaded from the package"
    grep -qx 'latency:    48000 samples at 48000 Hz' <<<"$output" || fail "VST3 latency at 48 kHz"

    output=$("$host" "$lv2") || fail "tevorin-host could not load the LV2"
    echo "$output"
    grep -qxF "format:     LV2 ($uri)" <<<"$output" || fail "the LV2 was not loaded"
    grep -qx 'latency:    48000 samples at 48000 Hz' <<<"$output" || fail "LV2 latency at 48 kHz"

    "$here/../hosts/lilv/lv2info_ports.sh" "$lv2" || fail "lv2info on the extracted LV2"
    "$here/../hosts/lilv/lilv_passthrough.sh" "$lilv_host" "$lv2" || fail "lilv host on the extracted LV2"

    # The application starts and keeps running (it is stopped after a few seconds).
    local status=0
    timeout --kill-after=5 5 "$root/usr/bin/tevorin" >"$work/standalone.log" 2>&1 || status=$?
    [ $status -eq 124 ] || [ $status -eq 137 ] || { cat "$work/standalone.log"; fail "tevorin exited with status $status"; }
    [ $failures -ne 0 ] || echo "hosts: the extracted VST3, LV2 and application work"
}

case $check in
    metadata|libraries|lint|hosts) "$check" "$@" ;;
    *) usage ;;
esac

[ $failures -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
