#!/usr/bin/env bash
# Makes a HOME as a user's may be when the tests run: the plug-in installed as the install
# command leaves it (~/.vst3/Tevorin.vst3, ~/.lv2/Tevorin.lv2), and an older copy under
# another bundle name with the same URI and class (Tevorin-1.0.lv2, Tevorin-1.0.vst3). None
# of them can load: each binary is replaced by text, so a check that reaches one of them
# instead of the build's bundle fails. The checks that load bundles run with this HOME and
# with LV2_PATH pointing into it.
#   installed_copies.sh <Tevorin.vst3> <Tevorin.lv2> <home>
set -euo pipefail

vst3=$(realpath -e "$1")
lv2=$(realpath -e "$2")
home=$3

rm -rf "$home"
mkdir -p "$home/.vst3" "$home/.lv2" "$home/.config"
cp -R "$vst3" "$home/.vst3/Tevorin.vst3"
cp -R "$vst3" "$home/.vst3/Tevorin-1.0.vst3"
cp -R "$lv2" "$home/.lv2/Tevorin.lv2"
cp -R "$lv2" "$home/.lv2/Tevorin-1.0.lv2"
sed -i -E 's/(lv2:minorVersion) [0-9]+/\1 0/; s/(lv2:microVersion) [0-9]+/\1 0/' "$home/.lv2/Tevorin-1.0.lv2"/*.ttl

find "$home" -name '*.so' -exec sh -c 'echo "an installed copy, not the bundle under test" >"$1"' _ {} \;
echo "installed copies that cannot load in $home:"
find "$home" -name '*.so' | sed "s|^$home/|  ~/|" | sort
