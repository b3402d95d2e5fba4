#!/usr/bin/env bash
# Builds the plug-in in Release, installs the VST3 into ~/.vst3 and the LV2 into ~/.lv2,
# and loads both installed bundles through a real host to show what it sees.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/configure.sh
cmake --build --preset release --target Tevorin_VST3 Tevorin_LV2 Tevorin_Standalone tevorin-host

artefacts=build/Tevorin_artefacts/Release
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Tevorin.vst3" "$HOME/.lv2/Tevorin.lv2"
cp -R "$artefacts/VST3/Tevorin.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/Tevorin.lv2" "$HOME/.lv2/"
echo "Installed $HOME/.vst3/Tevorin.vst3 and $HOME/.lv2/Tevorin.lv2"
echo "Standalone application: $artefacts/Standalone/Tevorin"

for bundle in "$HOME/.vst3/Tevorin.vst3" "$HOME/.lv2/Tevorin.lv2"; do
    echo
    echo "== $bundle, as a host sees it"
    build/tools/tevorin-host "$bundle"
done
