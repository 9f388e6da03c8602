#!/usr/bin/env bash
# Taking many elements out of a long list at once (REMOVE with an index
# vector, GET with POSITION and NO_COPY) goes from the last position down
# through the store's cursor, one step per element: 300000 elements of a
# list of 600000 used to take about half a minute per call. The time limit
# is only a guard against that.
. "$(dirname "$0")/../lib/testlib.sh"
out=$(printf '%s\n' \
  "l = list(lindgen(600000), /extract) & r = l.remove(lindgen(300000) * 2)" \
  "print, 'REMOVE', r.count(), l.count(), r[0], r[-1], l[0], l[-1]" \
  "l = list(lindgen(600000), /extract) & g = l.get(position=lindgen(300000) * 2 + 1, /no_copy)" \
  "print, 'GET', g.count(), l.count(), g[0], g[-1], l[0], l[-1]" | timeout 60 "$KWO" -quiet 2>&1)
expect "REMOVE of every second element" '^REMOVE +300000 +300000 +0 +599998 +1 +599999$' "$out"
expect "GET(POSITION=, /NO_COPY) of every second element" '^GET +300000 +300000 +1 +599999 +0 +599998$' "$out"
reject "no message" '^% ' "$out"
finish
