#!/usr/bin/env bash
# The entry point of tests/fuzz/coverage.sh, kept where the README names it.
exec "$(dirname "$0")/../tests/fuzz/coverage.sh" "$@"
