#!/usr/bin/env bash
# Configures the project with a formats list that has no LV2, as on a Mac (AU VST3 Standalone):
# the configure must succeed, build no LV2 and leave out what needs it.
#   formats_without_lv2.sh <source folder>
set -euo pipefail

source=$(realpath -e "$1")
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT

cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "-DTEVORIN_FORMATS=VST3;Standalone" > "$build/configure.log" 2>&1 || {
    cat "$build/configure.log"
    exit 1
}
targets=$(cmake --build "$build" --target help)
grep -q "Tevorin_VST3" <<<"$targets" || { echo "no VST3 target"; exit 1; }
grep -q "Tevorin_Standalone" <<<"$targets" || { echo "no Standalone target"; exit 1; }
if grep -qE "Tevorin_LV2|tevorin-lilv-host|tevorin-hosting-tests" <<<"$targets"; then
    echo "targets that need the LV2 are still there"
    exit 1
fi
grep -q "tevorin-tests" <<<"$targets" || { echo "the in-process tests are missing"; exit 1; }
echo "configured with VST3 and Standalone only; no LV2 target, no host tests"
