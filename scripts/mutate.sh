#!/usr/bin/env bash
# The entry point of tests/mutants/mutate.sh, kept where the README names it.
exec "$(dirname "$0")/../tests/mutants/mutate.sh" "$@"
