#!/usr/bin/env bash
# Input into real controls on an X server of the test's own: each case is an
# action done with xdotool and the events the handler then prints (one
# line each: number, UNAME, structure, fields; a text's line ends with its
# GET_VALUE), matched in order against the case's pattern. GET_VALUE is read
# when the handler runs, so an early event of a typed string may already
# see the characters typed after it; the last one sees them all.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
if ! command -v xdotool >/dev/null; then
  echo "note: xdotool missing: on-screen tests skipped"
  finish
fi
start_xvfb 1920x1080x24 || finish
export G_DEBUG=fatal-warnings

cd "$(dirname "$0")/fixtures"
kwo_session
send controls_input
await '^ready$' || { kill $kwo; finish; }
wid=$(xdotool search --sync --name '^input$' | head -n1)
[ -n "$wid" ] || { fail "no window titled input"; kill $kwo; finish; }

# at UNAME: X Y W H of the widget in the window.
at() { grep -E "^at +$1 " "$work/out" | awk '{print $3, $4, $5, $6}'; }
move() { xdotool mousemove --window "$wid" "$1" "$2"; }
centre() { local x y w h; read -r x y w h <<<"$(at "$1")"; move $((x + w / 2)) $((y + h / 2)); }
click() { centre "$1"; xdotool click 1; }
# Slider: the thumb sits at the left end; it is dragged right in steps.
# Drag events of a widget still queued give way to its newest one: with
# DRAG the release waits until a drag event was printed.
drag() {
  local x y w h
  read -r x y w h <<<"$(at "$1")"
  move $((x + 8)) $((y + h - 8))
  xdotool mousedown 1
  move $((x + 40)) $((y + h - 8))
  move $((x + 120)) $((y + h - 8))
  [ -z "${2:-}" ] || await "$1 WIDGET_SLIDER .*DRAG=1"
  xdotool mouseup 1
}
type_into() { local x y w h; read -r x y w h <<<"$(at t)"; move $((x + w - 4)) $((y + h / 2)); xdotool click 1 type "$1"; }
draw_at() { local x y w h; read -r x y w h <<<"$(at d)"; move $((x + $1)) $((y + $2)); }

a_push() { click push; }
# Two clicks, a double click or not: each is one click.
a_double() { centre push; xdotool click --repeat 2 1; }
a_radio() { click r2; }
a_check() { click chk; }
a_uncheck() { click chk; }
a_press() { centre press; xdotool mousedown 1; await "press WIDGET_BUTTON SELECT=1" && xdotool mouseup 1; }
a_slider() { drag s1; }
a_slider_drag() { drag s2 wait; }
a_slider_keys() { local x y w h; read -r x y w h <<<"$(at s1)"; move $((x + 1)) $((y + h - 8)); xdotool click 1 key Home Right End; }
a_type() { type_into cd; }
# The selection's event reads GET_VALUE when the handler runs: the key that
# deletes waits for it, or the event could see the text already gone.
a_backspace() { xdotool key shift+Home; await "t WIDGET_TEXT_SEL TYPE=3 OFFSET=0 LENGTH=4 " && xdotool key BackSpace; }
a_return() { xdotool type xy; xdotool key Return; }
a_cut() { xdotool key shift+Home; await "t WIDGET_TEXT_SEL TYPE=3 OFFSET=0 LENGTH=2 " && xdotool key ctrl+x; }
a_paste() { xdotool key ctrl+v; }
a_lines() { local x y w h; read -r x y w h <<<"$(at ml)"; move $((x + 10)) $((y + 5)); xdotool click 1 type a; xdotool key Return; xdotool type b; }
a_focus_in() { click kf; }
a_focus_out() { local x y w h; read -r x y w h <<<"$(at t)"; move $((x + w - 4)) $((y + h / 2)); xdotool click 1; }
a_context() { centre ctx; xdotool click 3; }
a_leave() { move 1 1; }
a_draw() { draw_at 10 20; xdotool click 1; draw_at 30 25; xdotool click 4; }

# name | action | what ends the case | every line of the case; lines are joined by ";"
cases=(
  "button click|a_push|push WIDGET_BUTTON|^push WIDGET_BUTTON SELECT=1$"
  "double click|a_double|push WIDGET_BUTTON SELECT=1;push|^push WIDGET_BUTTON SELECT=1;push WIDGET_BUTTON SELECT=1$"
  "radio pair|a_radio|r2 WIDGET_BUTTON|^r1 WIDGET_BUTTON SELECT=0;r2 WIDGET_BUTTON SELECT=1$"
  "check box set|a_check|chk WIDGET_BUTTON|^chk WIDGET_BUTTON SELECT=1$"
  "check box cleared|a_uncheck|chk WIDGET_BUTTON|^chk WIDGET_BUTTON SELECT=0$"
  "PUSHBUTTON_EVENTS press and release|a_press|SELECT=0|^press WIDGET_BUTTON SELECT=1;press WIDGET_BUTTON SELECT=0$"
  "slider drag, one event at release|a_slider|s1 WIDGET_SLIDER|^s1 WIDGET_SLIDER VALUE=[1-9][0-9]* DRAG=0$"
  "slider drag with DRAG|a_slider_drag|s2 WIDGET_SLIDER .*DRAG=0|^(s2 WIDGET_SLIDER VALUE=[0-9]+ DRAG=1;)+s2 WIDGET_SLIDER VALUE=[1-9][0-9]* DRAG=0$"
  "slider keys Home, Right, End|a_slider_keys|VALUE=100|^s1 WIDGET_SLIDER VALUE=0 DRAG=0;s1 WIDGET_SLIDER VALUE=1 DRAG=0;s1 WIDGET_SLIDER VALUE=100 DRAG=0$"
  "typing with ALL_EVENTS, GET_VALUE after|a_type|CH=100|^t WIDGET_TEXT_SEL TYPE=3 OFFSET=2 LENGTH=0 value=ab(cd?)?;t WIDGET_TEXT_CH TYPE=0 OFFSET=3 CH=99 value=abcd?;t WIDGET_TEXT_CH TYPE=0 OFFSET=4 CH=100 value=abcd$"
  "Backspace over a selection|a_backspace|WIDGET_TEXT_DEL|^t WIDGET_TEXT_SEL TYPE=3 OFFSET=0 LENGTH=4 value=abcd;t WIDGET_TEXT_DEL TYPE=2 OFFSET=0 LENGTH=4 value=$"
  "Return in a single-line text|a_return|CH=10|^t WIDGET_TEXT_CH TYPE=0 OFFSET=1 CH=120 value=xy?;t WIDGET_TEXT_CH TYPE=0 OFFSET=2 CH=121 value=xy;t WIDGET_TEXT_CH TYPE=0 OFFSET=2 CH=10 value=xy$"
  "cut a selection|a_cut|WIDGET_TEXT_DEL|^t WIDGET_TEXT_SEL TYPE=3 OFFSET=0 LENGTH=2 value=xy;t WIDGET_TEXT_DEL TYPE=2 OFFSET=0 LENGTH=2 value=$"
  "paste it back|a_paste|WIDGET_TEXT_STR|^t WIDGET_TEXT_STR TYPE=1 OFFSET=2 STR=xy value=xy$"
  "several lines: Return is one character|a_lines|CH=98|^ml WIDGET_TEXT_SEL TYPE=3 OFFSET=0 LENGTH=0 value=[^;]*;ml WIDGET_TEXT_CH TYPE=0 OFFSET=1 CH=97 value=[^;]*;ml WIDGET_TEXT_CH TYPE=0 OFFSET=2 CH=10 value=[^;]*;ml WIDGET_TEXT_CH TYPE=0 OFFSET=3 CH=98 value=a\|b\|?$"
  "keyboard focus gained|a_focus_in|ENTER=1|^kf WIDGET_KBRD_FOCUS ENTER=1 value=focus$"
  "keyboard focus lost|a_focus_out|ENTER=0.*TEXT_SEL|^kf WIDGET_KBRD_FOCUS ENTER=0 value=focus;t WIDGET_TEXT_SEL TYPE=3 OFFSET=2 LENGTH=0 value=xy$"
  "pointer over a button, right click|a_context|WIDGET_CONTEXT|^ctx WIDGET_TRACKING ENTER=1;ctx WIDGET_CONTEXT X=150 Y=12 ROW=0 COL=0$"
  "pointer leaves the button|a_leave|ENTER=0|^ctx WIDGET_TRACKING ENTER=0$"
  "draw motion, press, release, wheel (Y from the bottom)|a_draw|TYPE=7|^d WIDGET_DRAW TYPE=2 X=10 Y=79 [^;]*;d WIDGET_DRAW TYPE=0 X=10 Y=79 PRESS=1 RELEASE=0 CLICKS=1 [^;]*;d WIDGET_DRAW TYPE=1 X=10 Y=79 PRESS=0 RELEASE=1 [^;]*;d WIDGET_DRAW TYPE=2 X=30 Y=74 [^;]*;d WIDGET_DRAW TYPE=7 X=30 Y=74 PRESS=0 RELEASE=0 CLICKS=1 [^;]*$"
)

seen=0
# The case's lines: those printed since the last case, without the number.
new_lines() { grep -E '^ev [0-9]+ ' "$work/out" | tail -n +$((seen + 1)) | sed -E 's/^ev [0-9]+ //'; }
for c in "${cases[@]}"; do
  IFS='|' read -r name act until want <<<"$c"
  "$act"
  # Bounded: a case whose last event never comes fails here.
  got="" joined=""
  for _ in $(seq $((100 * KWO_TEST_TIME_SCALE))); do
    got=$(new_lines)
    joined=$(paste -sd ';' <<<"$got")
    grep -E -q -- "$until" <<<"$joined" && break
    sleep 0.05
  done
  grep -E -q -- "$want" <<<"$joined" || fail "$name: got [$joined], want /$want/"
  seen=$((seen + $(grep -c . <<<"$got")))
done

click done
await '^finished$'
send exit
wait $kwo
same "$?" 0 "the session's status"
reject "no GTK complaint" "Gtk-|GLib-|critical" "$(cat "$work/out")"
same "$(new_lines | paste -sd ';')" "done WIDGET_BUTTON SELECT=1" "nothing after the last case but Done"
finish
