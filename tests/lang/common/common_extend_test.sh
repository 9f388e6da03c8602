#!/usr/bin/env bash
# Declaring more variables than an existing COMMON block holds is a compile
# error that names the block; the block and the session stay usable.
. "$(dirname "$0")/../lib/testlib.sh"
fix=$(cd "$(dirname "$0")/fixtures" && pwd)
out=$(cd "$fix" && session '.compile cb_three.pro' '.compile cb_four.pro' 'cb_three' "print, 'still here'")
expect "extend refused" 'Attempt to extend common block: CB_EXT' "$out"
expect "session goes on" '^still here$' "$out"
reject "no crash" 'Internal error|Segmentation' "$out"
finish
