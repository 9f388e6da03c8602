#!/usr/bin/env bash
# RENDER_SVG after a full session reset, which unloads the module and loads
# it again: the renderer's library stays loaded (it cannot register itself
# twice), and the picture comes out the same.
. "$(dirname "$0")/../lib/testlib.sh"
printf '%s\n' '<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10"><rect width="20" height="5" fill="#00ff00"/><text x="1" y="9" font-size="4">a</text></svg>' >"$work/r.svg"
out=$(printf '%s\n' "a = render_svg('$work/r.svg')" ".full_reset_session" \
  "b = render_svg('$work/r.svg') & print, 'SIZE', size(b, /dimensions)" ".full_reset_session" \
  "c = render_svg('$work/r.svg') & print, 'GREEN', c[3, 9, 1], c[3, 9, 3]" | timeout 60 "$KWO" -quiet 2>&1)
rc=$?
same "$rc" 0 "exit status"
expect "after one reset" "^SIZE +20 +10 +4$" "$out"
expect "after two resets" "^GREEN +255 +255$" "$out"
finish
