#!/usr/bin/env bash
# MESA KWOgrWindows of RETAIN 0, 1 and 2 on an X server of the test's own
# (Xvfb): the software device keeps no system backing (1 settles as 0) and
# keeps every picture it presented, so being covered or unmapped repaints
# the same pixels from memory without asking the program (no ONEXPOSE);
# a new size drops the picture, and each window then asks for a frame
# (ONEXPOSE) and shows the next one at the new size. After every step the
# server's pixels equal IMAGE_DATA.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
here=$(cd "$(dirname "$0")" && pwd)
for tool in xdotool xwd; do
  command -v $tool >/dev/null || { echo "note: $tool missing: MESA retain tests skipped"; finish; }
done
start_xvfb || finish
x_tools || finish
. "$here/lib/retain_screen.sh"
retain_class
export KWO_PATH="$work:$here/lib:<KWO_DEFAULT>"
kwo_session

send "v = glw_scene(/NO_SURFACE)"
make_windows ", RENDERER=1"
expect "RETAIN 0 and 1 settle as 0 on MESA, 2 stays" '^kept +0 +0 +2$' "$(cat "$work/out")"
cover_all
check_step "being covered" "no no no"
remap_all
check_step "being unmapped" "no no no"
resize_all 140 100
check_step "a resize" "yes yes yes"
send "w0->Draw & w1->Draw & w2->Draw"
settle
for r in 0 1 2; do same_pixels $r "the next draw"; done
send "obj_destroy, [w0, w1, w2] & print, 'done'"
await '^done$'
out=$(cat "$work/out")
reject "no error" "^% " "$(grep -v -e 'Compiled module' -e 'Loaded DLM' <<<"$out")"
finish
