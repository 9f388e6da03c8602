#!/usr/bin/env bash
# Menus, accelerators, Tab navigation and tooltips on an X server of the
# test's own (fixtures/menus_gui.pro): menu bar entries chosen with the
# pointer, a check entry, a greyed entry that sends nothing, a menu
# button's pull-down, a context menu shown by WIDGET_DISPLAYCONTEXTMENU
# from a right press, Ctrl+S and Ctrl+O through the accelerator table, Tab
# and Shift+Tab following TAB_MODE, the tooltip with its bold title and its
# wrapped body, and menu bars (one row and wrapped into several) exactly
# the model's height with the client below them.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
if ! command -v xdotool >/dev/null || ! command -v xwd >/dev/null; then
  echo "note: xdotool or xwd missing: on-screen tests skipped"
  finish
fi
start_xvfb 1920x1080x24 || finish
export G_DEBUG=fatal-warnings
x_tools || finish

# The windows a client maps over everything (menus, tooltips): one line
# "id x y w h type" each, the type from the window's type property
# (POPUP_MENU, DROPDOWN_MENU, TOOLTIP).
cat >"$work/popups.c" <<'C'
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>
int main(void) {
  Display *d = XOpenDisplay(NULL);
  if (!d) return 1;
  Atom type_prop = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  Window root, parent, *kids = NULL;
  unsigned n = 0;
  XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n);
  for (unsigned i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, kids[i], &a)) continue;
    if (!a.override_redirect || a.map_state != IsViewable || a.width <= 2 || a.height <= 2) continue;
    const char *type = "NONE";
    char *name = NULL;
    Atom got;
    int format;
    unsigned long count, rest;
    unsigned char *data = NULL;
    if (XGetWindowProperty(d, kids[i], type_prop, 0, 1, False, XA_ATOM, &got, &format, &count, &rest, &data) ==
            Success && data && count == 1) {
      name = XGetAtomName(d, *(Atom *)data);
      if (name && strncmp(name, "_NET_WM_WINDOW_TYPE_", 20) == 0) type = name + 20;
    }
    printf("0x%lx %d %d %d %d %s\n", kids[i], a.x, a.y, a.width, a.height, type);
    if (name) XFree(name);
    if (data) XFree(data);
  }
  if (kids) XFree(kids);
  XCloseDisplay(d);
  return 0;
}
C
cc -o "$work/popups" "$work/popups.c" -lX11 || { fail "popup lister not built"; finish; }

# A window's pixels: their digest and the counts of pure red and pure green
# ones.
cat >"$work/pix.py" <<'PY'
import hashlib, struct, subprocess, sys
x = subprocess.run(['xwd', '-silent', '-id', sys.argv[1]], capture_output=True, check=True).stdout
hs = struct.unpack('>25I', x[:100])
hsize, width, height, bpl, ncolors, order = hs[0], hs[4], hs[5], hs[12], hs[19], hs[7]
off = hsize + 12 * ncolors
data = x[off:off + bpl * height]
red = 0
for y in range(height):
    for xx in range(width):
        v = struct.unpack('<I' if order == 0 else '>I', data[y * bpl + xx * 4:y * bpl + xx * 4 + 4])[0] & 0xffffff
        red += v == 0xff0000
green = sum(1 for y in range(height) for xx in range(width)
            if struct.unpack('<I' if order == 0 else '>I', data[y * bpl + xx * 4:y * bpl + xx * 4 + 4])[0] & 0xffffff == 0x00ff00)
print(hashlib.md5(data).hexdigest(), red, green)
PY

# Waits until a menu (or with "tip" first, a tooltip) is shown and sets
# pop_id, pop_x, pop_y, pop_w, pop_h (bounded against one that never
# comes).
popups() {  # menu or tip
  if [ "$1" = tip ]; then "$work/popups" | grep ' TOOLTIP$'; else "$work/popups" | grep '_MENU$'; fi
}
await_popup() {
  local kind=menu line=""
  [ "$1" = tip ] && kind=tip && shift
  for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do
    line=$(popups $kind | tail -n1)
    [ -n "$line" ] && break
    sleep 0.1
  done
  [ -n "$line" ] || { fail "no $kind shown ($1)"; return 1; }
  read -r pop_id pop_x pop_y pop_w pop_h _ <<<"$line"
}
# Waits until no menu (or tooltip) is shown.
await_no_popup() {
  local kind=menu
  [ "$1" = tip ] && kind=tip && shift
  for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do [ -z "$(popups $kind)" ] && return 0; sleep 0.1; done
  fail "a $kind stayed ($1)"
}

# Runs the command, then waits until one more line matches the pattern than
# before it.
count() { grep -c -E -- "$1" "$work/out"; }
after() {  # command pattern
  local before
  before=$(count "$2")
  eval "$1"
  for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do [ "$(count "$2")" -gt "$before" ] && return 0; sleep 0.1; done
  fail "timed out waiting for /$2/ after: $1"; return 1
}

fixtures=$(cd "$(dirname "$0")/fixtures" && pwd)
kwo_session
send "!path = '$fixtures:' + !path" "@$fixtures/menus_gui.pro"
await '^menus ready$' || finish
# The frames are made when the loop next turns: looked for until found.
for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do
  wid=$(xdotool search --onlyvisible --name '^menus$' | head -n1)
  wrapped=$(xdotool search --onlyvisible --name '^wrapped$' | head -n1)
  [ -n "$wid" ] && [ -n "$wrapped" ] && break
  sleep 0.1
done
[ -n "$wid" ] && [ -n "$wrapped" ] || { fail "windows not found"; cat "$work/out"; finish; }
at() { grep -E "^at $1 " "$work/out" | head -n1 | cut -d' ' -f3-; }
mh=$(at menubar)
read -r tools_x tools_y <<<"$(at tools)"
read -r draw_x draw_y <<<"$(at draw)"
read -r wmh wdraw_x wdraw_y <<<"$(at wrapped)"
same "$mh" 20 "the model's menu bar is one row"
[ "${wmh:-0}" -gt "$mh" ] || fail "the narrow base's menu bar wraps into rows: $wmh"

# ---- Heights: the client starts right below the menu bar ----
dump() {
  send "wset, $1 & openw, u, '$work/$2', /get_lun & writeu, u, tvrd(true = 1, /order) & free_lun, u & print, 'dumped $2'"
  await "dumped $2"
}
send "widget_control, draw, get_value = v & print, 'at win ', v" "widget_control, wdraw, get_value = v & print, 'at wwin ', v"
await '^at wwin '
dump "$(at win)" draw.raw
dump "$(at wwin)" wdraw.raw
same "$(x_cmp "$wid" "$work/draw.raw" 120 60 "$draw_x" $((mh + draw_y)))" "diff 0" \
  "the draw widget lies the model's menu height below the top"
same "$(x_cmp "$wrapped" "$work/wdraw.raw" 80 40 "$wdraw_x" $((wmh + wdraw_y)))" "diff 0" \
  "below a wrapped menu bar the client starts at the rows' height"

# Each row of the wrapped bar starts with a later menu than the row above;
# the first is the first menu.
rows=$((wmh / mh)) firsts=""
for r in $(seq 0 $((rows - 1))); do
  before=$(count '^event [A-Z]')
  xdotool mousemove --window "$wrapped" 12 $((r * mh + mh / 2)) click 1
  await_popup "row $r" || break
  after "xdotool mousemove $((pop_x + pop_w / 2)) $((pop_y + pop_h / 2)) click 1" '^event [A-Z][a-z]+ WIDGET_BUTTON'
  await_no_popup "row $r"
  firsts+="$(grep -E '^event [A-Z]' "$work/out" | tail -n1 | cut -d' ' -f2) "
done
order="Alpha Beta Gamma Delta Epsilon"
last=-1 ok=1
for name in $firsts; do
  i=0
  for o in $order; do [ "$o" = "$name" ] && break; i=$((i + 1)); done
  [ "$i" -gt "$last" ] || ok=0
  last=$i
done
[ "${firsts%% *}" = Alpha ] && [ "$ok" = 1 ] && [ "$(wc -w <<<"$firsts")" -eq "$rows" ] ||
  fail "rows of the wrapped bar ($rows) start with: $firsts"

# ---- Choices: action, then the event the handler prints ----
# Each case: a name, how the menu opens, where the entry is (in percent of
# the popup's height), the event line expected (a regular expression), or
# "none" for an entry that sends nothing and leaves its menu open (Escape
# closes it).
n_events() { count '^event '; }
choose() {  # name open_command fraction want
  local before
  before=$(n_events)
  eval "$2"
  await_popup "$1" || return
  local click="xdotool mousemove $((pop_x + pop_w / 2)) $((pop_y + pop_h * $3 / 100)) click 1"
  if [ "$4" = none ]; then
    eval "$click"
    xdotool key Escape
    await_no_popup "$1"
    after "send \"print, 'after $1'\"" "^after $1$"
    same "$(n_events)" "$before" "$1: no event"
  else
    after "$click" "$4"
    await_no_popup "$1"
  fi
}
# Opens the menu of the bar entry at x; a bar the model just changed is
# made again when the loop next turns, so the click is repeated until a
# menu shows (bounded).
open_bar() {
  for _ in $(seq $((10 * ${KWO_TEST_TIME_SCALE:-1}))); do
    xdotool mousemove --window "$wid" "$1" $((mh / 2)) click 1
    for _ in $(seq $((10 * ${KWO_TEST_TIME_SCALE:-1}))); do [ -n "$(popups menu)" ] && return 0; sleep 0.1; done
  done
}
# The File menu's pixels with its entry checked, and the menu button's
# pull-down with its entry's red 12 x 12 image.
menu_pixels() {  # the command that opens it
  eval "$1"
  await_popup "pixels" || return
  /usr/bin/python3 "$work/pix.py" "$pop_id"
  xdotool key Escape
  await_no_popup "pixels"
}
read -r checked_sum _ <<<"$(menu_pixels "open_bar 15")"
read -r _ red _ <<<"$(menu_pixels "xdotool mousemove --window $wid $((tools_x + 10)) $((mh + tools_y + 5)) click 1")"
same "$red" 144 "the entry's image is shown"
read -r _ _ green <<<"$(menu_pixels "open_bar 98")"
same "$green" 256 "the bitmap entry shows its bitmap"
choose "menu bar entry" "open_bar 15" 25 '^event open WIDGET_BUTTON SELECT=1$'
choose "check entry" "open_bar 15" 75 '^event check WIDGET_BUTTON SELECT=1$'
choose "greyed entry" "open_bar 58" 25 none
choose "bitmap entry" "open_bar 98" 50 '^event picture WIDGET_BUTTON SELECT=1$'
choose "second menu" "open_bar 58" 75 '^event undo WIDGET_BUTTON SELECT=1$'
choose "menu button" "xdotool mousemove --window $wid $((tools_x + 10)) $((mh + tools_y + 5)) click 1" 50 \
  '^event hammer WIDGET_BUTTON SELECT=1$'
choose "context menu" "xdotool mousemove --window $wid $((draw_x + 30)) $((mh + draw_y + 20)) click 3" 50 \
  '^event cut WIDGET_BUTTON SELECT=1$'
expect "the right press came first" '^event draw WIDGET_DRAW TYPE=0 X=30 Y=39 PRESS=4 ' "$(cat "$work/out")"
expect "the menu showed on the release" '^event draw WIDGET_DRAW TYPE=1 X=30 Y=39 PRESS=0 RELEASE=4 ' "$(cat "$work/out")"

# A cancelled context menu chooses nothing.
before=$(n_events)
xdotool mousemove --window "$wid" $((draw_x + 30)) $((mh + draw_y + 20)) click 3
await_popup "cancelled menu" && xdotool key Escape
await_no_popup "cancelled menu"
after "send \"print, 'after cancel'\"" '^after cancel$'
same "$(n_events)" $((before + 2)) "a cancelled menu: only the press and release"

# The check mark is the model's: choosing the entry (whose handler leaves
# it) shows the same menu again; cleared by SET_BUTTON, it shows another.
read -r sum _ <<<"$(menu_pixels "open_bar 15")"
same "$sum" "$checked_sum" "the chosen check entry keeps the model's mark"
send "widget_control, check, set_button = 0 & print, 'unchecked ', widget_info(check, /button_set)"
await '^unchecked +0$'
read -r sum _ <<<"$(menu_pixels "open_bar 15")"
[ "$sum" != "$checked_sum" ] || fail "SET_BUTTON clears the mark on the screen"
choose "unchecked entry" "open_bar 15" 75 '^event check WIDGET_BUTTON SELECT=1$'
send "widget_control, check, set_button = 1 & print, 'checked again'"
await '^checked again$'
read -r sum _ <<<"$(menu_pixels "open_bar 15")"
same "$sum" "$checked_sum" "SET_BUTTON sets the mark again"

# Entries follow the model: sensitive now, the greyed entry sends; a longer
# label widens the menu; an entry added makes it taller, destroyed shorter.
after "send \"widget_control, grey, sensitive = 1 & print, 'sensitive'\"" '^sensitive$'
choose "entry made sensitive" "open_bar 58" 25 '^event grey WIDGET_BUTTON SELECT=1$'
popup_size() {  # x of the bar entry: the menu's "w h"
  open_bar "$1"
  await_popup "menu at $1" || return
  echo "$pop_w $pop_h"
  xdotool key Escape
  await_no_popup "menu at $1"
}
read -r w0 h0 <<<"$(popup_size 58)"
after "send \"widget_control, undo, set_value = 'Undo every change made since the start' & print, 'relabelled'\"" '^relabelled$'
read -r w1 h1 <<<"$(popup_size 58)"
[ "${w1:-0}" -gt "${w0:-0}" ] && [ "${h1:-0}" -eq "${h0:-0}" ] || fail "a longer label widens the menu: $w0x$h0 to $w1x$h1"
after "send \"redo = widget_button(edit, value = 'Redo', uname = 'redo') & print, 'added'\"" '^added$'
read -r w2 h2 <<<"$(popup_size 58)"
[ "${h2:-0}" -gt "${h1:-0}" ] || fail "an added entry makes the menu taller: $h1 to $h2"
choose "added entry" "open_bar 58" 83 '^event redo WIDGET_BUTTON SELECT=1$'
after "send \"widget_control, redo, /destroy & print, 'destroyed'\"" '^destroyed$'
read -r w3 h3 <<<"$(popup_size 58)"
same "$h3" "$h1" "a destroyed entry leaves the menu"

# ---- Keys: accelerators of the top-level base's table ----
xdotool mousemove --window "$wid" 2 $((mh + 2))
after "xdotool key ctrl+s" '^event save WIDGET_BUTTON SELECT=1$'
after "xdotool key ctrl+o" '^event open WIDGET_BUTTON SELECT=1$'

# ---- Tab and Shift+Tab: the model's navigation moves the focus ----
send "widget_control, t1, /input_focus"
await '^event one WIDGET_KBRD_FOCUS ENTER=1$'
tab_case() {  # key, the widget focused
  after "xdotool key $1" "^event $2 WIDGET_KBRD_FOCUS ENTER=1$"
}
tab_case Tab two
tab_case Tab three
tab_case shift+Tab two
focus_lines=$(grep -E '^event [a-z]+ WIDGET_KBRD_FOCUS' "$work/out" | tr '\n' '|')
same "$focus_lines" "event one WIDGET_KBRD_FOCUS ENTER=1|event one WIDGET_KBRD_FOCUS ENTER=0|event two WIDGET_KBRD_FOCUS ENTER=1|event two WIDGET_KBRD_FOCUS ENTER=0|event three WIDGET_KBRD_FOCUS ENTER=1|event three WIDGET_KBRD_FOCUS ENTER=0|event two WIDGET_KBRD_FOCUS ENTER=1|" \
  "each Tab moves the focus once, in the model's order"

# ---- Tooltips ----
# The tip's pixels: rows with ink (any colour but the background) form
# lines; prints the line count, the ink of the first and second line, and
# the width the ink spans.
cat >"$work/tip.py" <<'PY'
import struct, subprocess, sys
x = subprocess.run(['xwd', '-silent', '-id', sys.argv[1]], capture_output=True, check=True).stdout
hs = struct.unpack('>25I', x[:100])
hsize, width, height, bpl, ncolors, order = hs[0], hs[4], hs[5], hs[12], hs[19], hs[7]
off = hsize + 12 * ncolors
def px(xx, y):
    p = x[off + y * bpl + xx * 4: off + y * bpl + xx * 4 + 4]
    return struct.unpack('<I' if order == 0 else '>I', p)[0] & 0xffffff
bg = px(width // 2, 1)
# Only the inner part: the frame's rounded corners and border are left out.
m = 4
ink = [sum(1 for xx in range(m, width - m) if px(xx, y) != bg) for y in range(m, height - m)]
lines, cur = [], 0
for v in ink + [0]:
    if v:
        cur += v
    elif cur:
        lines.append(cur)
        cur = 0
cols = [xx for xx in range(m, width - m) if any(px(xx, y) != bg for y in range(m, height - m))]
print(len(lines), lines[0] if lines else 0, lines[1] if len(lines) > 1 else 0, cols[-1] - cols[0] + 1 if cols else 0)
PY
tip() {  # x y: hover there, then the tip's numbers
  xdotool mousemove --window "$wid" "$1" "$2"
  await_popup tip "tooltip at $1 $2" || return
  /usr/bin/python3 "$work/tip.py" "$pop_id"
  xdotool mousemove --window "$wid" 2 $((mh + 2))
  await_no_popup tip "tooltip at $1 $2"
}
xdotool mousemove --window "$wid" 2 $((mh + 2))
read -r lines title body _ <<<"$(tip $((draw_x + 60)) $((mh + draw_y + 30)))"
# Title and body are the same text with markup characters: taken as
# markup, the title would be empty.
same "$lines" 2 "the tip of '<Wide> &amp;' over the same has two lines"
# The same word, bold in the title: more ink than the plain body.
[ "${title:-0}" -gt $((${body:-0} * 11 / 10)) ] || fail "the title is bold: ink $title against $body"
send "print, 'at save ', menus_at(save)"
await '^at save '
read -r save_x save_y <<<"$(at save)"
read -r lines title body width <<<"$(tip $((save_x + 10)) $((mh + save_y + 5)))"
[ "${lines:-0}" -ge 3 ] || fail "the long body wraps: $lines lines"
# The base's tooltip width: 20 widths of "n", 240 for a font as narrow as
# the test's.
[ "${width:-999}" -le 240 ] && [ "${width:-0}" -gt 150 ] || fail "the body wraps at the tooltip width: ink $width wide"

send "widget_control, b, /destroy & widget_control, w, /destroy & print, 'gone'"
await '^gone$'
send "exit"
session_wait
same "$?" 0 "the session ends cleanly"
finish
