#!/usr/bin/env bash
# The entry point of tests/fuzz/fuzz.sh, kept where the README names it.
exec "$(dirname "$0")/../tests/fuzz/fuzz.sh" "$@"
