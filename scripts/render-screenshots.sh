#!/usr/bin/env bash
# Renders the editor of a new instance in the light and the dark theme into
# docs/screenshots (or the folder given), from the built code, under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

output="${1:-docs/screenshots}"
cmake --build build --target tevorin-render
xvfb-run -a build/tests/render/tevorin-render "$output"
