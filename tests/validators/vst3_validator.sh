#!/usr/bin/env bash
# Steinberg's VST3 conformance suite, with its extended tests, on the built VST3.
#   vst3_validator.sh <validators folder> <path to Tevorin.vst3>
set -euo pipefail

validator="$(realpath -e "$1")/vst3-validator"
bundle=$(realpath -e "$2")
. "$(dirname "$0")/../support/isolated_home.sh"
isolated_home
log=$work/validator.log

"$validator" -e "$bundle" > "$log" 2>&1 || { cat "$log"; exit 1; }
grep -E "Result:|passed|failed" "$log" | tail -n 5
