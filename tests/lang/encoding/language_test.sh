#!/usr/bin/env bash
# LANGUAGE_GET: the language identifier of the system default locale, which
# the environment names (LC_ALL, then LC_CTYPE, then LANG).
. "$(dirname "$0")/../lib/testlib.sh"
for pair in "LANG=C|1033" "LANG=de_DE.UTF-8|1031" "LANG=en_GB.UTF-8|2057" "LANG=fr|1036" \
  "LANG=pt_BR.UTF-8|1046" "LC_ALL=ja_JP.UTF-8|1041" "LANG=xx_YY|1033"; do
  assign=${pair%%|*}
  want=${pair#*|}
  out=$(printf '%s\n' "print, language_get(), format='(I0)'" | env -u LC_ALL -u LC_CTYPE -u LANG "$assign" \
    timeout 60 "$KWO" -quiet 2>&1)
  same "$out" "$want" "LANGUAGE_GET with $assign"
done
[ $fails -eq 0 ] && echo "PASS"
finish
