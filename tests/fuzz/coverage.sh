#!/usr/bin/env bash
# Line coverage that the fuzz corpus reaches: the fuzz targets are built again with clang's
# source-based coverage (in build-fuzz-coverage), each runs over its committed corpus (the
# named inputs and the campaign's archive) and over what longer runs added
# (build-asan/fuzz-corpus), and llvm-cov reports the lines
# reached in the plug-in's own code and in the framework's readers and wrappers that the
# targets are there for, per file and per function of interest.
#
#   tests/fuzz/coverage.sh (or scripts/fuzz-coverage.sh) [--corpus-build DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build-fuzz-coverage"
corpus_build="$root/build-asan"

while [ $# -gt 0 ]; do
    case "$1" in
        --corpus-build) corpus_build="$2"; shift 2 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done

flags="-O1 -g -DNDEBUG"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
    -DTEVORIN_FUZZ=ON -DTEVORIN_SOURCE_COVERAGE=ON >/dev/null
cmake --build "$build" --target tevorin-fuzzers >/dev/null

profiles="$build/coverage"
rm -rf "$profiles"
mkdir -p "$profiles"
objects=()

for fuzzer in "$build"/tests/fuzz/tevorin-fuzz-*; do
    target=${fuzzer##*/tevorin-fuzz-}
    corpora=("$root/tests/fuzz/corpus/$target")
    if [ -f "$root/tests/fuzz/campaign/$target.tar.xz" ]; then
        rm -rf "$build/fuzz-campaign/$target"
        mkdir -p "$build/fuzz-campaign/$target"
        tar -xJf "$root/tests/fuzz/campaign/$target.tar.xz" -C "$build/fuzz-campaign/$target"
        corpora+=("$build/fuzz-campaign/$target")
    fi
    [ ! -d "$corpus_build/fuzz-corpus/$target" ] || corpora+=("$corpus_build/fuzz-corpus/$target")

    # -runs=0: every input of the corpora once, no new ones.
    LLVM_PROFILE_FILE="$profiles/$target.profraw" "$fuzzer" -runs=0 "${corpora[@]}" >"$profiles/$target.log" 2>&1
    objects+=(-object "$fuzzer")
    echo "$target: $(find "${corpora[@]}" -type f | wc -l) inputs"
done

llvm-profdata merge -sparse "$profiles"/*.profraw -o "$profiles/all.profdata"

modules="$build/juce-patched/modules"
sources=(
    "$root/quessel/XmlStateGuard.cpp"
    "$root/source/TevorinTest.cpp"
    "$root/source/DelayParameter.cpp"
    "$root/source/SettingsManager.cpp"
    "$modules/juce_core/xml/juce_XmlDocument.cpp"
    "$modules/juce_core/javascript/juce_JSON.cpp"
    "$modules/juce_core/containers/juce_Variant.cpp"
    "$modules/juce_core/memory/juce_MemoryBlock.cpp"
    "$modules/juce_data_structures/values/juce_ValueTree.cpp"
    "$modules/juce_data_structures/app_properties/juce_PropertiesFile.cpp"
    "$modules/juce_audio_devices/audio_io/juce_AudioDeviceManager.cpp"
    "$modules/juce_audio_processors/processors/juce_AudioProcessor.cpp"
    "$modules/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp"
    "$modules/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp"
)

report=(llvm-cov report -instr-profile "$profiles/all.profdata" "${objects[@]:1}")
echo
echo "Lines reached, per file:"
"${report[@]}" -show-region-summary=false -show-branch-summary=false "${sources[@]}" 2>/dev/null \
    | sed -E "s|^.*juce-patched/modules/||; s|^$root/||" \
    | awk 'BEGIN { print "file lines missed cover" } $NF ~ /%$/ { print $1, $(NF-2), $(NF-1), $NF }' | column -t

# The whole wrapper files hold far more than a state or a parameter reaches (editors,
# buses, MIDI); these are the functions the targets are there for. Columns: regions,
# missed, cover, lines, missed, cover.
echo
echo "Per function of interest:"
"${report[@]}" -show-functions -Xdemangler c++filt "${sources[@]:4}" 2>/dev/null \
    | grep -E '^(juce::)?(XmlDocument::|JSONParser|var::readFromStream|ValueTree::readFromStream|PropertiesFile::load|AudioDeviceManager::initialiseFromXML|MemoryBlock::fromBase64Encoding|AudioProcessor::getXmlFromBinary)|JuceVST3Component::(setStateInformation|setJucePrivateStateInformation|processParameterChanges|setState)|LV2PluginInstance::retrieve' \
    | sed -E 's/ +/ /g' | sort -u
