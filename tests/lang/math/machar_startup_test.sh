#!/usr/bin/env bash
# Start-up computes the machine constants without reporting the floating
# underflow the search for the smallest number raises: the first statement
# of a session finds the math-error word clear.
set -eu
out=$(printf 'print, check_math()\nexit\n' | "$KWO" -quiet 2>&1)
echo "$out"
[ "$(echo "$out" | tr -d ' ')" = "0" ]
