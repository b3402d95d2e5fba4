#!/usr/bin/env bash
# lv2lint with every test on the built LV2; only the findings listed, with their reasons, in
# lv2lint-accepted.txt may show, and each of them must still show.
# It opens the editor too, so it needs the X display that the tests run under.
#   lv2lint.sh <validators folder> <path to Tevorin.lv2>
set -euo pipefail

lv2lint="$(realpath -e "$1")/lv2lint"
bundle=$(realpath -e "$2")
here=$(cd "$(dirname "$0")" && pwd)
accepted="$here/lv2lint-accepted.txt"
. "$here/../support/isolated_home.sh"
isolated_home
log=$work/lv2lint.log

# lilv sees the LV2 core vocabularies that lv2-dev installs, which lv2lint checks against,
# and the bundle under test: no plug-in installed on the machine can mix into what it judges.
mkdir "$work/vocabularies"
dpkg -L lv2-dev | grep -E '/lv2/[^/]+\.lv2$' | xargs -I{} ln -s {} "$work/vocabularies/"
export LV2_PATH=$work/vocabularies:$(dirname "$bundle")

# With no display lv2lint would check the UI's binary and Turtle without ever opening it.
[[ -n ${DISPLAY:-} ]] || { echo "no X display: lv2lint cannot open the editor (run the tests under xvfb-run)"; exit 1; }
"$lv2lint" -S all -I "$bundle/" https://morvane.com/plugins/tevorin > "$log" 2>&1 || true
grep -q "UI Symbols" "$log" || { cat "$log"; echo "lv2lint did not check the plug-in and its UI"; exit 1; }
for check in "UI Instantiation" "UI Widget"; do
    grep -qE "^[[:space:]]*\[PASS\][[:space:]]+$check\$" "$log" || { cat "$log"; echo "lv2lint did not open the editor: $check"; exit 1; }
done

found=$(sed -nE 's/^[[:space:]]*\[(FAIL|WARN)\][[:space:]]+(.*[^[:space:]])[[:space:]]*$/\1 \2/p' "$log" | sort -u)
expected=$(grep -vE '^[[:space:]]*(#|$)' "$accepted" | sort -u)

unexpected=$(comm -23 <(echo "$found") <(echo "$expected"))
gone=$(comm -13 <(echo "$found") <(echo "$expected"))
echo "lv2lint findings:"
echo "$found"
if [[ -n $unexpected ]]; then
    cat "$log"
    echo "Findings that are not accepted:"
    echo "$unexpected"
    exit 1
fi
if [[ -n $gone ]]; then
    echo "Accepted findings that no longer show (take them out of $accepted):"
    echo "$gone"
    exit 1
fi
