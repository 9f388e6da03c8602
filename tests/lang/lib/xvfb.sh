# An X server of the test's own for tests of windows on the screen; source it
# after testlib.sh.
#   start_xvfb [WxHxD]  starts Xvfb on a free display (never the user's) with
#                       a private xauth file, exports DISPLAY and stops the
#                       server at exit. Without Xvfb it answers 1 with a
#                       note; a server that does not start is a failure.
#   screen_test_start WxHxD [TOOL...]
#                       an on-screen test's opening: xdotool, xwd and the
#                       tools named, the server, x_tools, fatal GLib
#                       warnings and criticals; answers 1 with a note when one is missing
#   x_tools             builds the helpers below once (C programs and a
#                       Python pixel comparer in $work):
#   x_close WID         sends the window manager's WM_DELETE_WINDOW
#   $work/x_other       a window of another client (120 x 90, named
#                       "other"): prints its id and stays until killed
#   x_cmp WID RAW W H [X Y] [within]
#                       compares the window's pixels at X, Y (default 0, 0)
#                       with a raw TVRD(TRUE=1, /ORDER) file of W x H:
#                       prints "diff N" (N pixels differ) or "size W H"
#                       when the window's size is not W x H (with "within":
#                       smaller than W x H)
#   x_settles WID RAW W H [X Y] [within]
#                       waits (bounded) until x_cmp answers "diff 0"
#   x_same MSG WID RAW W H [X Y] [within]
#                       asserts that the window settles on the picture
#   asks STMT PATTERN   sends the statement until the session printed a
#                       line matching the pattern (bounded)
#   kwo_session         starts $KWO reading from a fifo; send LINE... writes
#                       to it, await PATTERN waits for a line of its output
#                       ($work/out) matching the pattern; session_wait
#                       waits for it to end (bounded) and answers its
#                       status; og_dump OBJ FILE writes a destination's
#                       picture for x_cmp
#   xdotool ... --sync ...  is bounded (60 s times the time scale): a window
#                       that never shows fails the test at once instead of
#                       holding it until the runner's limit
xdotool() {
  case " $* " in
    *" --sync "*) timeout 60 xdotool "$@" ;;
    *) command xdotool "$@" ;;
  esac
}

start_xvfb() {
  command -v Xvfb >/dev/null || { echo "note: Xvfb missing"; return 1; }
  unset WAYLAND_DISPLAY
  local screen=${1:-1280x1024x24} auth=$work/xauthority
  : >"$auth"
  # The cookie is in the file before the server reads it, for any display
  # number (the server picks its own): the server asks for it from its
  # first client on.
  if command -v xauth >/dev/null && command -v mcookie >/dev/null; then
    echo "ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 $(mcookie)" |
      xauth -q -f "$auth" nmerge - 2>/dev/null
  fi
  exec 8>"$work/displayfd"
  # No auto-repeat: a server held up between a key's press and its release
  # would repeat the key that a test pressed once. No reset: a server that
  # resets when its last client leaves (a test's xdotool) refuses a client
  # that connects meanwhile (the session opening its display).
  Xvfb -displayfd 8 -screen 0 "$screen" -dpi 96 -nolisten tcp -r -noreset -auth "$auth" >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  exec 8>&-
  trap 'stop_xvfb; rm -rf "$work"' EXIT
  # Bounded only against a server that never comes up.
  for _ in $(seq $((600 * ${KWO_TEST_TIME_SCALE:-1}))); do [ -s "$work/displayfd" ] && break; sleep 0.1; done
  [ -s "$work/displayfd" ] || { fail "Xvfb did not start: $(head -c 300 "$work/xvfb.log")"; return 1; }
  export DISPLAY=:$(head -n1 "$work/displayfd") XAUTHORITY=$auth
  export NO_AT_BRIDGE=1 GDK_BACKEND=x11 GSETTINGS_BACKEND=memory
}

# The opening of an on-screen test: xdotool, xwd and any tool named, a
# server of the test's own with the given screen, the helpers of x_tools,
# GLib warnings and criticals fatal. False, after a note, when the test cannot run here.
screen_test_start() {  # screen [tool ...]
  local screen=$1 t
  shift
  for t in xdotool xwd "$@"; do
    command -v "$t" >/dev/null || { echo "note: $t missing: on-screen tests skipped"; return 1; }
  done
  start_xvfb "$screen" && x_tools && export G_DEBUG=fatal-warnings
}

# The server is asked to stop and then made to: a server that hangs on its
# way out must not hold the test until the runner's limit.
stop_xvfb() {
  local i
  kill "$xvfb" 2>/dev/null
  for ((i = 0; i < 100 * ${KWO_TEST_TIME_SCALE:-1}; i++)); do
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  # Only while it runs: a server gone long ago may have left its number
  # to another test's process.
  kill -0 "$xvfb" 2>/dev/null && kill -9 "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
}

x_tools() {
  [ -x "$work/x_close" ] && return 0
  cat >"$work/x_close.c" <<'C'
#include <X11/Xlib.h>
#include <stdlib.h>
int main(int argc, char **argv) {
  Display *d = XOpenDisplay(NULL);
  if (!d || argc < 2) return 1;
  Window w = strtoul(argv[1], NULL, 0);
  XEvent e = {0};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = XInternAtom(d, "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  XCloseDisplay(d);
  return 0;
}
C
  cc -o "$work/x_close" "$work/x_close.c" -lX11 || { fail "close program not built"; return 1; }
  cat >"$work/x_other.c" <<'C'
#include <X11/Xlib.h>
#include <stdio.h>
#include <unistd.h>
int main(void) {
  Display *d = XOpenDisplay(NULL);
  if (!d) return 1;
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 300, 300, 120, 90, 0, 0, 0);
  XStoreName(d, w, "other");
  XMapWindow(d, w);
  XSync(d, False);
  printf("0x%lx\n", w);
  fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
  }
}
C
  cc -o "$work/x_other" "$work/x_other.c" -lX11 || { fail "other program not built"; return 1; }
  cat >"$work/x_cmp.py" <<'PY'
import struct, subprocess, sys
args = sys.argv[1:]
within = args[-1:] == ['within']
if within:
    args = args[:-1]
wid, raw, w, h = args[0], args[1], int(args[2]), int(args[3])
ox, oy = (int(args[4]), int(args[5])) if len(args) >= 6 else (0, 0)
x = subprocess.run(['xwd', '-silent', '-id', wid], capture_output=True, check=True).stdout
hs = struct.unpack('>25I', x[:100])
hsize, width, height, bpl, ncolors = hs[0], hs[4], hs[5], hs[12], hs[19]
off = hsize + 12 * ncolors
order = hs[7]  # byte order: 0 LSB first
if len(args) < 6 and (width, height) != (w, h) and not (within and width >= w and height >= h):
    print('size', width, height); sys.exit()
if ox + w > width or oy + h > height:
    print('size', width, height); sys.exit()
model = open(raw, 'rb').read()  # rows top-down, r g b per pixel
bad = 0
for y in range(h):
    row = off + (y + oy) * bpl
    for xx in range(w):
        p = x[row + (xx + ox) * 4: row + (xx + ox) * 4 + 4]
        v = struct.unpack('<I' if order == 0 else '>I', p)[0]
        s = ((v >> 16) & 255, (v >> 8) & 255, v & 255)
        m = tuple(model[(y * w + xx) * 3:(y * w + xx) * 3 + 3])
        bad += s != m
print('diff', bad)
PY
}
x_close() { "$work/x_close" "$1"; }
x_cmp() { /usr/bin/python3 "$work/x_cmp.py" "$@"; }
# x_settles WID RAW W H [X Y] [within]: waits (bounded) until x_cmp answers
# "diff 0": a window shows a change some time after it was asked for.
x_settles() {
  local i
  for ((i = 0; i < 100 * ${KWO_TEST_TIME_SCALE:-1}; i++)); do
    [ "$(x_cmp "$@")" = "diff 0" ] && return 0
    sleep 0.1
  done
  return 1
}
# x_same MSG WID RAW W H [X Y] [within]: asserts that the window settles on
# the picture.
x_same() {
  local msg=$1
  shift
  x_settles "$@" || same "$(x_cmp "$@")" "diff 0" "$msg"
}

kwo_session() {
  mkfifo "$work/in"
  "$KWO" -quiet "$@" <"$work/in" >"$work/out" 2>&1 &
  kwo=$!
  exec 3>"$work/in"
}
send() { printf '%s\n' "$@" >&3; }
# Waits for the session started by kwo_session to end and answers its exit
# status. A generous limit guards against a hang: a session still running
# then is shown (its output, its threads' stacks when gdb may attach),
# killed, and answers 124.
session_wait() {
  local limit=$((60 * ${KWO_TEST_TIME_SCALE:-1})) i
  for ((i = 0; i < limit * 10; i++)); do
    kill -0 "$kwo" 2>/dev/null || { wait "$kwo"; return $?; }
    sleep 0.1
  done
  echo "the session did not end within $limit s; its output:"
  cat "$work/out"
  # Bounded too: reading the symbols of a large library takes minutes on a
  # busy machine, and the stacks must not cost the test its own time limit.
  if command -v gdb >/dev/null; then
    timeout 60 gdb -p "$kwo" -batch -ex "thread apply all bt" 2>/dev/null </dev/null | grep -E "^#|^Thread" | head -100
  fi
  kill -9 "$kwo" 2>/dev/null
  wait "$kwo" 2>/dev/null
  return 124
}
# og_dump OBJ FILE: the object-graphics destination OBJ's IMAGE_DATA as x_cmp
# reads it (rows top-down, r g b) in $work/FILE, through the session.
og_dump() {
  send "$1->GetProperty, IMAGE_DATA=img & openw, u, '$work/$2', /get_lun & writeu, u, reverse(img, 3) & free_lun, u & print, 'dumped $2'"
  await "dumped $2"
}
# asks STATEMENT PATTERN: sends the statement again until the session has
# printed a line matching the pattern (bounded): for what the session learns
# from the server some time after a change made there (a size, a close).
asks() {
  local i j
  for ((i = 0; i < 30 * ${KWO_TEST_TIME_SCALE:-1}; i++)); do
    send "$1"
    for ((j = 0; j < 10; j++)); do
      grep -E -q -- "$2" "$work/out" && return 0
      sleep 0.1
    done
  done
  fail "no line /$2/ after $1"; cat "$work/out"; return 1
}
# The session's output up to its last complete line: a line still being
# written shows only its start.
out_lines() {
  if [ -s "$work/out" ] && [ -n "$(tail -c 1 "$work/out")" ]; then
    sed '$d' "$work/out"
  else
    cat "$work/out"
  fi
}
# Waits until the session printed a whole line matching the pattern;
# bounded (30 s times the time scale) against a hang, and over once the
# session has ended without printing it.
await() {
  local i
  for ((i = 0; i < 300 * ${KWO_TEST_TIME_SCALE:-1}; i++)); do
    out_lines | grep -E -q -- "$1" && return 0
    [[ ${kwo:-} =~ ^[0-9]+$ ]] && ! kill -0 "$kwo" 2>/dev/null && break
    sleep 0.1
  done
  grep -E -q -- "$1" "$work/out" && return 0
  fail "timed out waiting for /$1/"; cat "$work/out"; return 1
}
