#!/usr/bin/env bash
# Configures the project against made-up JUCE source trees and checks what the configure
# says: a version without a patch series stops it with the versions there are fixes for and
# the way to port them; TEVORIN_JUCE_UNPATCHED then builds without fixes, loudly; and a
# series whose patches do not apply to the tree stops it, naming the patch.
#   framework_versions.sh <source folder>
set -euo pipefail

source=$(realpath -e "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fake_juce() {
    local tree=$work/juce-$1
    mkdir -p "$tree/modules/juce_core" "$tree/extras/Build"
    echo "project(JUCE VERSION $1 LANGUAGES C CXX)" >"$tree/CMakeLists.txt"
    touch "$tree/LICENSE.md"
    echo "$tree"
}

failures=0
# configure <case> <expected exit: fails|any> <pattern that must show> <pattern that must not> <cmake arguments>...
configure() {
    local name=$1 expected=$2 shows=$3 hides=$4 status=0
    shift 4
    local build=$work/build-${name// /-}
    cmake -S "$source" -B "$build" -G Ninja "$@" >"$build.log" 2>&1 || status=$?
    # CMake wraps its messages: the text is read as one line.
    local said
    said=$(tr -s ' \n' '  ' <"$build.log")
    local problems=()
    [ "$expected" = any ] || [ $status -ne 0 ] || problems+=("the configure succeeded")
    grep -qE "$shows" <<<"$said" || problems+=("it does not say: $shows")
    [ -z "$hides" ] || ! grep -qE "$hides" <<<"$said" || problems+=("it says: $hides")
    if [ ${#problems[@]} -eq 0 ]; then
        echo "ok: $name"
    else
        echo "FAILED: $name: ${problems[*]}"
        cat "$build.log"
        failures=$((failures + 1))
    fi
}

unknown=$(fake_juce 7.0.99)
configure "unknown version" fails \
    "JUCE 7\.0\.99.*fixes for JUCE 7\.0\.12 only.*framework/patches/7\.0\.99.*TEVORIN_JUCE_UNPATCHED=ON" "" \
    -DTEVORIN_JUCE_SOURCE_DIR="$unknown"
configure "unknown version, unpatched on request" any \
    "JUCE 7\.0\.99.*WITHOUT Tevorin's fixes" "fixes for JUCE" \
    -DTEVORIN_JUCE_SOURCE_DIR="$unknown" -DTEVORIN_JUCE_UNPATCHED=ON
configure "a series that does not apply" fails \
    "The JUCE patch [^ ]*framework/patches/7\.0\.12/0001-[^ ]* no longer applies" "" \
    -DTEVORIN_JUCE_SOURCE_DIR="$(fake_juce 7.0.12)"

[ $failures -eq 0 ]
