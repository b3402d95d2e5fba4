#!/usr/bin/env bash
# Configures the Release build in ./build (the "release" preset, shared by the install and
# the test commands).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release
