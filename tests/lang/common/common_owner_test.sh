#!/usr/bin/env bash
# The slots of a COMMON block are named by its owner, the first compiled
# routine found to declare it; once the owner is recompiled without the
# COMMON statement, the next declaring routine names them.
. "$(dirname "$0")/../lib/testlib.sh"
fix=$(cd "$(dirname "$0")/fixtures" && pwd)
out=$(cd "$fix" && session '.compile cb_owner_a.pro' '.compile cb_owner_b.pro' \
  "print, strjoin(scope_varname(common='cb_own'), ' ')" \
  '.compile cb_owner_a2.pro' \
  "print, strjoin(scope_varname(common='cb_own'), ' ')")
expect "first owner names the slots" '^ALPHA BETA$' "$out"
expect "next owner after recompilation" '^GAMMA DELTA$' "$out"
finish
