#!/usr/bin/env bash
# app_launcher copied under an application's name reads <invoked path>.ini
# (final extension replaced): without a display the INI rules that need no
# window; on an Xvfb server of its own (a free display number) the window's
# geometry, colour and picture, the button positions and a click that runs
# a button's action. The X part is skipped, with a note, only when no X
# server can be started.
. "$(dirname "$0")/../lib/testlib.sh"
bin=$(dirname "$(readlink -f "$KWO")")
export NO_AT_BRIDGE=1
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/fixtures/gtk_lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
nox() { env -u DISPLAY -u WAYLAND_DISPLAY "$@"; }

app=$work/app
mkdir -p "$app"
cp "$bin/app_launcher" "$app/Viewer"
wait_for() { local i; for i in $(seq 100); do [ -e "$1" ] && return 0; sleep 0.1; done; return 1; }

# run NAME WANT PROGRAM ARGS...: status, stdout and stderr as "rc|out|err".
run() {
  local name=$1 want=$2; shift 2
  local out rc
  out=$(nox timeout 20 "$@" 2>"$work/err"); rc=$?
  same "$rc|$out|$(cat "$work/err")" "$want" "$name"
}

run "no INI file" \
  "0||Viewer: $app/Viewer.ini doesn't exist. INI filename must be the same as EXE filename." "$app/Viewer"

mkdir "$app/Viewer.ini"
run "INI path is a directory" "0||Viewer: $app/Viewer.ini: Is a directory" "$app/Viewer"
rmdir "$app/Viewer.ini"

# Show=False runs DefaultAction and ends, with no display needed.
printf '[dialog]\nshow=False\nDefaultAction=echo "default $0" > %s/ran\n' "$app" >"$app/Viewer.ini"
run "Show=False" "0||" "$app/Viewer"
wait_for "$app/ran" && same "$(cat "$app/ran")" "default sh" "DefaultAction ran" || fail "DefaultAction did not run"
# Only "False" exactly hides the window.
printf '[DIALOG]\nShow=false\nDefaultAction=touch %s/ran2\n' "$app" >"$app/Viewer.ini"
run "Show=false wants a window" "0||Viewer: cannot open the display" "$app/Viewer"
sleep 0.3; [ -e "$app/ran2" ] && fail "DefaultAction ran for Show=false"

# The INI path: a final extension is replaced; a program found through PATH
# or through a symbolic link reads the INI beside the name it was started by.
cp "$bin/app_launcher" "$app/Tool.bin"
printf '[DIALOG]\nShow=False\nDefaultAction=touch %s/tool\n' "$app" >"$app/Tool.ini"
run "Tool.bin reads Tool.ini" "0||" "$app/Tool.bin"
wait_for "$app/tool" || fail "Tool.ini not read"
mkdir -p "$work/links"
ln -s "$app/Viewer" "$work/links/Other"
printf '[DIALOG]\nShow=False\nDefaultAction=touch %s/other\n' "$work/links" >"$work/links/Other.ini"
run "through a symbolic link" "0||" "$work/links/Other"
wait_for "$work/links/other" || fail "the link's own INI was not read"
(cd / && PATH="$work/links:$PATH" nox Other) || fail "started through PATH: status"
rm -f "$work/links/other"
(cd / && PATH="$work/links:$PATH" nox Other)
wait_for "$work/links/other" || fail "started through PATH: INI not read"

# ---- On an X server of our own.
if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null || ! command -v xwininfo >/dev/null; then
  echo "note: Xvfb, xdotool or xwininfo missing: the window checks are skipped"
  finish
fi
exec 7< <(exec Xvfb -displayfd 1 -nolisten tcp -noreset -screen 0 800x600x24 2>"$work/xvfb.err")
xpid=$!
trap 'kill "$xpid" 2>/dev/null; rm -rf "$work"' EXIT
if ! read -r -t 20 dnum <&7 || [ -z "$dnum" ]; then
  echo "note: no X server could be started ($(head -c 300 "$work/xvfb.err")): the window checks are skipped"
  finish
fi
export DISPLAY=:$dnum

# window TITLE: the id of the mapped window of that title
window() { timeout 15 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }
# pixel X Y: the screen's colour there as "r,g,b"
pixel() {
  /usr/bin/python3 -c 'import sys; from PIL import ImageGrab
print("%d,%d,%d" % ImageGrab.grab(xdisplay=sys.argv[1]).getpixel((int(sys.argv[2]), int(sys.argv[3])))[:3])' \
    "$DISPLAY" "$1" "$2"
}

/usr/bin/python3 -c 'import sys; from PIL import Image; Image.new("RGB", (100, 50), (255, 0, 0)).save(sys.argv[1])' \
  "$app/pic.bmp"
cat >"$app/Viewer.ini" <<INI
[DIALOG]
Caption=Viewer Test
BackColor=&H00FF00
Picture=$app/pic.bmp
Icon=$app/no-such-icon.ico
[BUTTON1]
Show=True
Caption=One
Action=echo one > "$app/clicked"
[BUTTON2]
Show=TRUE
Caption=Two
Action=echo two > "$app/clicked"
[BUTTON3]
Show=True
Caption=Three
Action=printf '%s\n' three "\$0" > "$app/clicked"
[BUTTON4]
Show=True
Caption=Four
Action=Exit
INI
"$app/Viewer" 2>"$work/app.err" &
apid=$!
wid=$(window "Viewer Test")
if [ -z "$wid" ]; then
  fail "no window: $(cat "$work/app.err")"
else
  geo=$(xwininfo -id "$wid")
  x0=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$geo")
  y0=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$geo")
  same "$(sed -n 's/.*Width: *//p' <<<"$geo")x$(sed -n 's/.*Height: *//p' <<<"$geo")" "490x380" "window size"
  same "$(pixel $((x0 + 10)) $((y0 + 10)))" "255,0,0" "picture at the top left"
  same "$(pixel $((x0 + 300)) $((y0 + 100)))" "0,255,0" "background colour beside the picture"
  # BUTTON2 ("TRUE") takes no place: One at x 75, Three at 160, Four at 245;
  # the gap between One and Three runs nothing.
  xdotool mousemove --window "$wid" 155 317 click 1
  sleep 0.5
  kill -0 "$apid" 2>/dev/null || fail "a click beside the buttons ended the launcher"
  xdotool mousemove --window "$wid" 162 308 click 1
  timeout 10 tail --pid="$apid" -f /dev/null || fail "the launcher did not end after a button"
  wait "$apid"; rc=$?
  same "$rc" 0 "status after a button"
  wait_for "$app/clicked" && same "$(cat "$app/clicked")" $'three\nsh' "BUTTON3's action through /bin/sh -c" ||
    fail "BUTTON3's action did not run"
fi
kill "$apid" 2>/dev/null

# A button whose action is "Exit" ends the launcher and runs nothing.
rm -f "$app/clicked"
"$app/Viewer" 2>/dev/null &
apid=$!
wid=$(window "Viewer Test")
if [ -n "$wid" ]; then
  xdotool mousemove --window "$wid" 250 317 click 1
  timeout 10 tail --pid="$apid" -f /dev/null || fail "Exit button: the launcher did not end"
  sleep 0.3
  [ -e "$app/clicked" ] && fail "Exit button ran an action"
else
  fail "no window for the Exit button"
fi
kill "$apid" 2>/dev/null

# A missing INI file with a display: also an error box, which OK closes.
rm -f "$app/Viewer.ini"
"$app/Viewer" 2>"$work/err" &
apid=$!
box=$(window "Error")
if [ -n "$box" ]; then
  xdotool windowfocus --sync "$box" key Return 2>/dev/null || true
  timeout 10 tail --pid="$apid" -f /dev/null || { fail "the error box did not close"; kill "$apid"; }
  wait "$apid"; same "$?" 0 "status after the error box"
else
  fail "no error box for a missing INI file"
  kill "$apid" 2>/dev/null
fi
expect "error text" "Viewer.ini doesn't exist" "$(cat "$work/err")"
finish
