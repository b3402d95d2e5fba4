#!/usr/bin/env bash
# Builds the Debian package tevorin_<version>_<arch>.deb from the Release build: the VST3
# under /usr/lib/vst3, the LV2 under /usr/lib/lv2 and the Standalone application as
# /usr/bin/tevorin with its menu entry, icon and manual page. The package's name, version,
# maker, URI and date are those the build was configured with (facts.conf, which CMake
# writes into the build folder from cmake/facts.conf.in); the dependencies are
# computed from the binaries, with the libraries the framework opens at run time added.
#
#   build-deb.sh                             installs what is missing, builds Release in
#                                            ./build and writes the package there
#   build-deb.sh --from BUILD [--output DIR] packages an existing Release build, into DIR
#                                            (default: BUILD)
set -euo pipefail

usage() { echo "usage: $0 [--from BUILD_DIR] [--output DIR]" >&2; exit 2; }

build=""
output=""
while [ $# -gt 0 ]; do
    case $1 in
        --from) [ $# -ge 2 ] || usage; build=$(realpath -m "$2"); shift 2 ;;
        --output) [ $# -ge 2 ] || usage; output=$(realpath -m "$2"); shift 2 ;;
        *) usage ;;
    esac
done
cd "$(dirname "$0")/.."
prebuilt=yes
[ -n "$build" ] || { build=$(pwd)/build; prebuilt=no; }
output=${output:-$build}

if [ $prebuilt = no ]; then
    scripts/install-deps.sh
    scripts/configure.sh
    cmake --build build --target Tevorin_VST3 Tevorin_LV2 Tevorin_Standalone
fi

# ---------------------------------------------------------------- what the build was configured with
. "$(dirname "$0")/../scripts/facts.sh"
read_facts "$build"
if [ "${facts[build_type]:-}" != Release ]; then
    echo "$build is not a configured Release build" >&2
    exit 1
fi
package=${facts[package]}
version=${facts[version]}
maintainer=${facts[maintainer]}
homepage=${facts[uri]}
# The build's date, which is the last commit's: the files' dates in the package are the
# same as the build date the plug-in shows, and the same sources give the same bytes.
epoch=${facts[source_date_epoch]}
export SOURCE_DATE_EPOCH=$epoch

# Libraries that all three binaries open with dlopen() once they show a window, which
# dpkg-shlibdeps cannot see: JUCE 7's juce_gui_basics loads them in its X11Symbols singleton
# (native/x11/juce_linux_X11_Symbols.h, juce_linux_X11_Symbols.cpp) and in
# XWindowSystem::setScreenSaverEnabled (juce_linux_XWindowSystem.cpp). Without Xlib neither
# the editor nor the application opens. Without the others the framework answers each
# missing function with its default result, and the editor loses what a desktop user
# expects of it (painting through shared memory, the monitors' scale, its cursors), so the
# package brings them all.
runtime_depends=(
    libx11-6      # libX11.so.6: X11Symbols::xLib, every window
    libxext6      # libXext.so.6: X11Symbols::xextLib, shared-memory images for painting
    libxrandr2    # libXrandr.so.2: X11Symbols::xrandrLib, the monitors' layout and scale
    libxinerama1  # libXinerama.so.1: X11Symbols::xineramaLib, the monitors where XRandR is missing
    libxcursor1   # libXcursor.so.1: X11Symbols::xcursorLib, mouse cursors drawn from images
    libxss1       # libXss.so.1: XWindowSystem::setScreenSaverEnabled, keeping the screen saver off
)
comma_list() { printf '%s, ' "$@" | sed 's/, $//'; }

# ---------------------------------------------------------------- the installed tree
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# dpkg's helpers expect a source package's debian/ folder around the tree they describe.
mkdir -p "$work/debian"
stage=$work/debian/$package

install -d "$stage/DEBIAN" "$stage/usr/bin" "$stage/usr/lib/vst3" "$stage/usr/lib/lv2" \
    "$stage/usr/share/applications" "$stage/usr/share/doc/$package" "$stage/usr/share/man/man1"
cp -R "${facts[vst3_bundle]}" "$stage/usr/lib/vst3/"
cp -R "${facts[lv2_bundle]}" "$stage/usr/lib/lv2/"
cp "${facts[standalone]}" "$stage/usr/bin/tevorin"
cp packaging/deb/tevorin.desktop "$stage/usr/share/applications/"
python3 packaging/make-app-icon.py "$stage/usr/share/icons/hicolor"
cp packaging/deb/copyright "$stage/usr/share/doc/$package/"
gzip -9n <packaging/deb/tevorin.1 >"$stage/usr/share/man/man1/tevorin.1.gz"

cat >"$work/debian/changelog" <<EOF
$package ($version) unstable; urgency=medium

  * Tevorin $version: the VST3 and LV2 plug-ins for every user of the machine,
    and the standalone application in the desktop menu.

 -- $maintainer  $(date -u -R -d "@$epoch")
EOF
gzip -9n <"$work/debian/changelog" >"$stage/usr/share/doc/$package/changelog.gz"

find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/usr/bin/tevorin"

# As Debian's own packages ship them: without symbols, comments or build notes.
mapfile -t plugins < <(cd "$work" && find debian/$package/usr/lib -type f -name '*.so' | sort)
(
    cd "$work"
    strip --remove-section=.comment --remove-section=.note debian/$package/usr/bin/tevorin
    strip --remove-section=.comment --remove-section=.note --strip-unneeded "${plugins[@]}"
)

# ---------------------------------------------------------------- metadata
cat >"$work/debian/control" <<EOF
Source: $package
Section: sound
Priority: optional
Maintainer: $maintainer
Homepage: $homepage
Rules-Requires-Root: no

Package: $package
Architecture: any
Depends: \${shlibs:Depends}, \${dlopen:Depends}
Provides: lv2-plugin
Description: plug-in that cancels the lookahead delay of sampled instruments
 Tevorin is an audio effect for digital audio workstations. It passes the
 audio through untouched and tells the host a latency that you choose in
 whole milliseconds, from 0 to 1000. A host with delay compensation then
 plays the track earlier by exactly that amount, so that notes from sample
 libraries with a built-in lookahead land on the beat.
 .
 Four presets carry the known delays of the Kelvaro Strings and Kelvaro Drum
 Kits libraries, and any other value can be set by hand. The delay and the
 preset are saved with the host's project.
 .
 This package installs the plug-in as VST3 and LV2 where every host looks,
 for every user of the machine, and the standalone application in the
 desktop menu.
EOF

(
    cd "$work"
    dpkg-shlibdeps -Tdebian/$package.substvars debian/$package/usr/bin/tevorin "${plugins[@]}"
    dpkg-gencontrol -p"$package" -Pdebian/"$package" -Tdebian/"$package".substvars \
        -V"dlopen:Depends=$(comma_list "${runtime_depends[@]}")"
)
(cd "$stage" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
architecture=$(sed -n 's/^Architecture: //p' "$stage/DEBIAN/control")

find "$stage" -exec touch --no-dereference --date="@$epoch" {} +
mkdir -p "$output"
deb=$output/${package}_${version}_$architecture.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "Built $deb ($(stat -c %s "$deb") bytes)"
