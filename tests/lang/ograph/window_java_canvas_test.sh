#!/usr/bin/env bash
# A tool window in a Java program's canvas, on an X server of the test's own:
# the object (fixtures/jcanvas_win__define.pro) gets the canvas's X window
# as EXTERNAL_WINDOW; the canvas's pixels read from the server equal the
# window's IMAGE_DATA; a click and a key sent into the canvas reach the
# event methods with y from the bottom; a new canvas size reaches the
# window, and the canvas shows the picture of the new size.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$(dirname "$(readlink -f "$KWO")")/.." && pwd)
lib="$build/lib"
jdk=/usr/lib/jvm/default-java/bin
for tool in xdotool xwd; do
  command -v $tool >/dev/null || { echo "note: $tool missing: the canvas test is skipped"; finish; }
done
[ -x "$jdk/javac" ] || { echo "note: no JDK: the canvas test is skipped"; finish; }
[ -f "$lib/javakwob.jar" ] && [ -f "$lib/libjavakwob.so" ] || { fail "no Java export bridge in $lib"; finish; }
mkdir -p "$work/classes"
"$jdk/javac" --release 17 -nowarn -encoding UTF-8 -d "$work/classes" -cp "$lib/javakwob.jar" "$here/fixtures/JCanvas.java" ||
  { fail "javac failed"; finish; }
start_xvfb 640x480x24 || finish
x_tools || finish
asan=$(ldd "$lib/libjavakwob.so" 2>/dev/null | awk '/libasan/ {print $3; exit}')
if [ -n "$asan" ]; then
  # The sanitizer and the C++ runtime first (the java launcher is not a C++
  # program); HotSpot handles SIGSEGV itself.
  cxx=$(ldd "$lib/libjavakwob.so" | awk '/libstdc\+\+/ {print $3; exit}')
  export LD_PRELOAD="$asan${cxx:+:$cxx}"
  export ASAN_OPTIONS="handle_segv=0:allow_user_segv_handler=1:detect_leaks=0"
fi
export KWO_PATH="$here/fixtures:$here/lib:<KWO_DEFAULT>"
cd "$work"
mkfifo "$work/in"
timeout $((180 * ${KWO_TEST_TIME_SCALE:-1})) "$jdk/java" -Djava.library.path="$lib" \
  -cp "$lib/javakwob.jar:$work/classes" kwotest.JCanvas <"$work/in" >"$work/out" 2>&1 &
java=$!
exec 3>"$work/in"
trap 'exec 3>&-; stop_job $java; wait $java 2>/dev/null; stop_xvfb; rm -rf "$work"' EXIT
# Waits for the program's answer (a line matching the pattern).
ask() { send "$1"; await "$2"; }
settle() { sleep 1; }

# The virtual machine's start is bounded only against a hang.
for _ in $(seq $((600 * ${KWO_TEST_TIME_SCALE:-1}))); do grep -q '^WINDOW ' "$work/out" && break; sleep 0.1; done
await '^WINDOW ' || finish
expect "the object was made with the canvas's window" '^WINDOW 0x[0-9a-f]+ errors \[\]$' "$(cat "$work/out")"
wid=$(awk '/^WINDOW/ {print $2; exit}' "$work/out")
settle
ask "dump $work/first.raw" "^dumped $work/first.raw [0-9]+$"
expect "the picture has the view's blue" "^dumped $work/first.raw [1-9][0-9]*$" "$(cat "$work/out")"
x_same "the canvas shows IMAGE_DATA" "$wid" "$work/first.raw" 160 120

# A click at (10, 5) from the top left of a canvas 120 high is y 115.
xdotool mousemove --window "$wid" 10 5 click 1
settle
ask "get down" '^down='
expect "the click reaches OnMouseDown, y from the bottom" '^down=10 115 1$' "$(cat "$work/out")"
ask focus '^focused$'
settle
xdotool key --window "$wid" a
settle
ask "get key" '^key='
expect "the key reaches OnKeyboard as the character a" '^key=1 97 0$' "$(cat "$work/out")"

ask "get exposed" '^exposed='
before=$(awk -F= '/^exposed=/ {n = $2} END {print n}' "$work/out")
ask "size 200 150" '^sized$'
settle
ask "get size" '^size='
expect "the resize reaches OnResize" '^size=200 150$' "$(cat "$work/out")"
ask "get dims" '^dims='
expect "the window takes the canvas's size" '^dims=200 150$' "$(cat "$work/out")"
send "get exposed"
sleep 0.5
after=$(awk -F= '/^exposed=/ {n = $2} END {print n}' "$work/out")
[ "${after:-0}" -gt "${before:-0}" ] || fail "the resized canvas was not repainted (exposed $before, then $after)"
# The screen is read first: a picture drawn for the dump alone never counts.
xwd -silent -id "$wid" >"$work/after.xwd"
ask "dump $work/second.raw" "^dumped $work/second.raw [1-9][0-9]*$"
x_same "the resized canvas shows IMAGE_DATA of the new size" "$wid" "$work/second.raw" 200 150
cmp -s "$work/after.xwd" <(xwd -silent -id "$wid") || fail "the dump changed what the canvas shows"

ask errors '^errors '
expect "no event method failed" '^errors \[\]$' "$(cat "$work/out")"
send quit
wait $java
same "$?" 0 "the program ends cleanly"
reject "no messages" '^% ' "$(grep -v 'Error initializing graphics device' "$work/out")"
finish
