#!/usr/bin/env bash
# pluginval at strictness 10 on a built bundle: the VST3 by its path, the LV2 by its URI from
# a HOME whose .lv2 holds only our bundle, as the framework's LV2 hosting finds plug-ins there.
#   pluginval.sh <validators folder> <path to Tevorin.vst3 or Tevorin.lv2>
set -euo pipefail

pluginval="$(realpath -e "$1")/pluginval"
bundle=$(realpath -e "$2")
. "$(dirname "$0")/../support/isolated_home.sh"
isolated_home

case "$bundle" in
    *.vst3) target=$bundle ;;
    *.lv2)
        mkdir -p "$HOME/.lv2"
        cp -R "$bundle" "$HOME/.lv2/"
        target=https://morvane.com/plugins/tevorin ;;
    *) echo "not a VST3 or LV2 bundle: $bundle"; exit 2 ;;
esac

"$pluginval" --strictness-level 10 --validate "$target" --output-dir "$work" > "$work/log.txt" 2>&1 || {
    cat "$work/log.txt"
    exit 1
}
grep -E "^(Starting|Completed|ALL TESTS PASSED|SUCCESS)" "$work/log.txt" || true
tail -n 3 "$work/log.txt"
