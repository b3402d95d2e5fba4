#!/usr/bin/env bash
# Builds the plug-in in Release, installs the VST3 into ~/.vst3 and the LV2 into ~/.lv2,
# and loads both installed bundles through a real host to show what it sees.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/configure.sh
cmake --build --preset release --target Tevorin_VST3 Tevorin_LV2 Tevorin_Standalone tevorin-host

. scripts/facts.sh
read_facts build
vst3=$HOME/.vst3/$(basename "${facts[vst3_bundle]}")
lv2=$HOME/.lv2/$(basename "${facts[lv2_bundle]}")
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$vst3" "$lv2"
cp -R "${facts[vst3_bundle]}" "$vst3"
cp -R "${facts[lv2_bundle]}" "$lv2"
echo "Installed $vst3 and $lv2"
echo "Standalone application: ${facts[standalone]}"

for bundle in "$vst3" "$lv2"; do
    echo
    echo "== $bundle, as a host sees it"
    build/tests/hosts/juce/tevorin-host "$bundle"
done
