#!/usr/bin/env bash
# DECODE_GIF and ENCODE_GIF against PIL: PIL's files of random, flat,
# graded and striped images decode to PIL's pixels, and files written with
# ENCODE_GIF open in PIL with the same pixels; in the random 320 x 200 image
# the encoder restarts its table (a clear code every 3839 codes). A short
# image prints its message and the call returns.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
py=$here/fixtures/gif_cases.py
made=$(/usr/bin/python3 "$py" make "$work/cases") || { echo "FAIL: cases not made"; exit 1; }
same "$made" "" "PIL keeps the indexes"
out=$(printf '%s\n' "!quiet = 1" "gif_cases, '$work/cases'" |
  KWO_PATH="$here/fixtures:<KWO_DEFAULT>" timeout 120 "$KWO" -quiet 2>&1)
same "$out" "" "session output"
same "$(/usr/bin/python3 "$py" check "$work/cases")" "checked 9" "PIL comparisons"
same "$(/usr/bin/python3 "$py" clears "$work/cases/reset.kwo.gif")" "clears 16 every 3839" "table restarts"

# Three pixels for a 2 x 2 array (code size 2: clear 4, end 5): the message
# with the return action, the call returns, the array's first row keeps the
# byte the stream did not reach.
out=$(printf '%s\n' "!quiet = 1" "img = bytarr(2, 2) + 9b" \
  "print, gif_try('$work/short.gif', [2b, gif_pack([4, 1, 2, 3, 5], [3, 3, 3, 3, 3])], img) eq ''" \
  "print, img, format = '(4I3)'" | KWO_PATH="$here/fixtures:<KWO_DEFAULT>" timeout 60 "$KWO" -quiet 2>&1)
same "$out" "% DECODE_GIF: Image did not fill array.
   1
  3  9  1  2" "short image"
finish
