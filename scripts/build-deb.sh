#!/usr/bin/env bash
# Builds the Debian package tevorin_<version>_<arch>.deb from the Release build: the VST3
# under /usr/lib/vst3, the LV2 under /usr/lib/lv2 and the Standalone application as
# /usr/bin/tevorin with its menu entry, icon and manual page. The version is the one that
# CMakeLists.txt gives the project, and the dependencies are computed from the binaries.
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

if ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt" 2>/dev/null; then
    echo "$build is not a configured Release build" >&2
    exit 1
fi
artefacts=$build/Tevorin_artefacts/Release

# ---------------------------------------------------------------- what CMakeLists.txt sets
version=$(sed -n 's/^project(Tevorin VERSION \([0-9][0-9.]*\)[ )].*/\1/p' CMakeLists.txt)

# The value of set(NAME "...") in CMakeLists.txt, with the ${OTHER} settings in it expanded.
setting() {
    local value reference
    value=$(sed -n "s/^set($1 *\"\(.*\)\")\$/\1/p" CMakeLists.txt)
    while [[ $value =~ \$\{([A-Z_]+)\} ]]; do
        reference=${BASH_REMATCH[0]}
        value=${value//"$reference"/$(setting "${BASH_REMATCH[1]}")}
    done
    echo "$value"
}
maintainer="$(setting TEVORIN_MAKER) <$(setting TEVORIN_MAKER_EMAIL)>"
homepage=$(setting TEVORIN_LV2_URI)
for value in "$version" "$maintainer" "$homepage"; do
    [[ $value =~ ^[^\ \<]+ ]] || { echo "could not read the project's settings from CMakeLists.txt" >&2; exit 1; }
done

# Dates in the package come from the last commit, so that the same sources give the same bytes.
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || stat -c %Y CMakeLists.txt)}
export SOURCE_DATE_EPOCH=$epoch

# ---------------------------------------------------------------- the installed tree
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# dpkg's helpers expect a source package's debian/ folder around the tree they describe.
mkdir -p "$work/debian"
stage=$work/debian/tevorin

install -d "$stage/DEBIAN" "$stage/usr/bin" "$stage/usr/lib/vst3" "$stage/usr/lib/lv2" \
    "$stage/usr/share/applications" "$stage/usr/share/doc/tevorin" "$stage/usr/share/man/man1"
cp -R "$artefacts/VST3/Tevorin.vst3" "$stage/usr/lib/vst3/"
cp -R "$artefacts/LV2/Tevorin.lv2" "$stage/usr/lib/lv2/"
cp "$artefacts/Standalone/Tevorin" "$stage/usr/bin/tevorin"
cp scripts/deb/tevorin.desktop "$stage/usr/share/applications/"
python3 scripts/make-app-icon.py "$stage/usr/share/icons/hicolor"
cp scripts/deb/copyright "$stage/usr/share/doc/tevorin/"
gzip -9n <scripts/deb/tevorin.1 >"$stage/usr/share/man/man1/tevorin.1.gz"

cat >"$work/debian/changelog" <<EOF
tevorin ($version) unstable; urgency=medium

  * Tevorin $version: the VST3 and LV2 plug-ins for every user of the machine,
    and the standalone application in the desktop menu.

 -- $maintainer  $(date -u -R -d "@$epoch")
EOF
gzip -9n <"$work/debian/changelog" >"$stage/usr/share/doc/tevorin/changelog.gz"

find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/usr/bin/tevorin"

# As Debian's own packages ship them: without symbols, comments or build notes.
mapfile -t plugins < <(cd "$work" && find debian/tevorin/usr/lib -type f -name '*.so' | sort)
(
    cd "$work"
    strip --remove-section=.comment --remove-section=.note debian/tevorin/usr/bin/tevorin
    strip --remove-section=.comment --remove-section=.note --strip-unneeded "${plugins[@]}"
)

# ---------------------------------------------------------------- metadata
cat >"$work/debian/control" <<EOF
Source: tevorin
Section: sound
Priority: optional
Maintainer: $maintainer
Homepage: $homepage
Rules-Requires-Root: no

Package: tevorin
Architecture: any
Depends: \${shlibs:Depends}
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
    dpkg-shlibdeps -Tdebian/tevorin.substvars debian/tevorin/usr/bin/tevorin "${plugins[@]}"
    dpkg-gencontrol -ptevorin -Pdebian/tevorin -Tdebian/tevorin.substvars
)
(cd "$stage" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
architecture=$(sed -n 's/^Architecture: //p' "$stage/DEBIAN/control")

find "$stage" -exec touch --no-dereference --date="@$epoch" {} +
mkdir -p "$output"
package=$output/tevorin_${version}_$architecture.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$package" >/dev/null
echo "Built $package ($(stat -c %s "$package") bytes)"
