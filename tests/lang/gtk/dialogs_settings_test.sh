#!/usr/bin/env bash
# The settings the dialogs keep, on an X server of the test's own, in
# sessions without a session bus: the plug-in keeps them in memory
# (GSETTINGS_BACKEND=memory, which a program the session starts sees), so
# that a DIALOG_PICKFILE prints no toolkit noise ("dconf-WARNING ... failed
# to commit changes"); a back end the user chose stays, and with a bus the
# plug-in chooses none.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
screen_test_start 1280x1024x24 || finish
mkdir -p "$work/run" "$work/files"

# the environment of the session | does it pick a file | the back end its programs see
k=0
while IFS='|' read -r env pick want; do
  k=$((k + 1))
  (
    unset GSETTINGS_BACKEND DBUS_SESSION_BUS_ADDRESS
    export XDG_RUNTIME_DIR=$work/run
    [ -n "$env" ] && export "${env?}"
    rm -f "$work/in"
    kwo_session
    if [ "$pick" = pick ]; then
      send "r = dialog_pickfile(title = 'Pick$k', path = '$work/files') & print, 'answer <' + r + '>'"
      wid=$(xdotool search --sync --onlyvisible --name "^Pick$k\$" | head -n1)
      [ -n "$wid" ] || fail "[$env] no chooser shown"
      # Escape until the chooser goes: one pressed while it still loads is dropped.
      for _ in $(seq $((50 * ${KWO_TEST_TIME_SCALE:-1}))); do
        grep -q '^answer' "$work/out" && break
        xdotool windowfocus --sync "$wid" 2>/dev/null && xdotool key Escape 2>/dev/null
        sleep 0.2
      done
      await '^answer <>$'
    else
      send "b = widget_base(title = 'base$k') & widget_control, b, /realize" "print, 'shown'"
      await '^shown$'
    fi
    send "spawn, 'echo [\$GSETTINGS_BACKEND]', r & print, 'backend' + r" "exit"
    # Its end is bounded; its status is not asked: the sanitizer build finds
    # the file chooser's own leaks at exit.
    session_wait
    [ $? = 124 ] && fail "[$env] the session did not end"
    same "$(grep '^backend' "$work/out")" "backend[$want]" "[$env] the settings' back end"
    reject "[$env] no toolkit noise" "dconf|WARNING|CRITICAL|Gtk-|GLib-" "$(cat "$work/out")"
    exit $((fails > 0))
  ) || fails=$((fails + 1))
done <<'CASES'
|pick|memory
GSETTINGS_BACKEND=keyfile|pick|keyfile
DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus|show|
CASES
finish
