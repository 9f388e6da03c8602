#!/usr/bin/env bash
# A session reset removes user system variables, recomputes !PATH from its
# preference, keeps the values of built-ins without an init hook (!C) and
# returns the graphics records to their defaults (!P).
set -u
out=$(printf '%s\n' \
  "defsysv, '!ts_user', 5" \
  "!p.charsize = 3.0" \
  "!c = 3" \
  "!path = 'xyz'" \
  ".reset_session" \
  "defsysv, '!ts_user', exists=e" \
  "print, 'EXISTS', e" \
  "print, 'CHARSIZE', !p.charsize" \
  "print, 'C', !c" \
  "print, 'PATH ', !path" \
  "exit" | KWO_PATH=/tmp/kwo_reset_dir timeout 60 "$KWO" -quiet 2>&1)
echo "$out"
fail=0
echo "$out" | grep -q '^EXISTS *0$' || { echo "user system variable survived the reset"; fail=1; }
echo "$out" | grep -q '^C *3$' || { echo "!C lost its value"; fail=1; }
echo "$out" | grep -q '^CHARSIZE *0.00000$' || { echo "!P not reset"; fail=1; }
# The package-path entry ("+" directory) is expanded away: it holds no routine files.
echo "$out" | grep -q '^PATH /tmp/kwo_reset_dir *$' || { echo "!PATH not recomputed"; fail=1; }
exit $fail
