#!/usr/bin/env bash
# The printer set-up's page tab on the screen, with GTK's file printer only
# and a stub lp (no print server): the file printer chosen, then on the
# page tab landscape and a scale of 50 %, accepted: the PRINTER device
# prints landscape at half scale to the file; cancelled, the device keeps
# what it had.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/dialogs_lib.sh"
# It clicks places in GTK's own print dialog, which a build several times
# slower lays out late and in steps: the stretched runs leave it out.
if [ "${KWO_TEST_TIME_SCALE:-1}" -gt 1 ]; then
  echo "note: page set-up clicks are left to the unstretched run"
  finish
fi
mkdir -p "$work/cwd"
failing_cups
cd "$work/cwd" || exit 1
dlg_start
send "set_plot, 'printer'" "help, /device" "print, 'opened'"
line '^opened$' >/dev/null
expect "portrait at first" 'Orientation: Portrait' "$(cat "$work/out")"

size() { xdotool getwindowgeometry "$1" 2>/dev/null | awk '/Geometry:/ { sub("x", " ", $2); print $2 }'; }
shown() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
# The set-up dialog whose geometry can be read: on a busy machine a window
# of that title that is going away may still be listed for a moment, and
# the first one, which loads GTK's print back-ends, took over 30 s once
# in a fully loaded run.
live_dlg() {
  local id
  for _ in $(seq $((900 * KWO_TEST_TIME_SCALE))); do
    for id in $(xdotool search --onlyvisible --name '^Print Setup$' 2>/dev/null); do
      read -r w0 _ < <(size "$id")
      if [ -n "$w0" ]; then
        wid=$id
        return 0
      fi
    done
    sleep 0.1
  done
  fail "no window titled [Print Setup]"
}
# The dialog's size once it has stayed the same for half a second: on a busy
# machine GTK grows it in steps while it lists the printer's rows.
settle() {
  local last="" cur same=0
  for _ in $(seq $((100 * KWO_TEST_TIME_SCALE))); do
    cur=$(size "$wid")
    if [ -z "$cur" ]; then
      live_dlg
      cur=$(size "$wid")
    fi
    if [ "$cur" = "$last" ]; then
      same=$((same + 1))
      [ $same -ge 5 ] && break
    else
      same=0
      last=$cur
    fi
    sleep 0.1
  done
  read -r w h <<<"$last"
}
n=0
# how it ends | orientation | scale factor afterwards
while IFS='|' read -r how want_o want_s; do
  n=$((n + 1))
  send "r = dialog_printersetup() & print, 'setup $n <' + strtrim(r, 2) + '>'"
  live_dlg
  # The file printer's row, once GTK has listed it: chosen, the dialog
  # grows by the row of its file. One click: a second one on the row within
  # the double-click time would accept the dialog.
  shows "$wid" 40,78,90,18,FFFFFF,1
  xdotool mousemove --window "$wid" 80 86 click 1
  for _ in $(seq $((100 * KWO_TEST_TIME_SCALE))); do
    read -r w h < <(size "$wid")
    [ "$w" != "$w0" ] && break
    sleep 0.1
  done
  [ "$w" != "$w0" ] || fail "the file printer was not chosen"
  settle
  # The page tab; its scale field has the focus.
  xdotool mousemove --window "$wid" 139 17 click 1
  xdotool key --delay 60 ctrl+a && xdotool type --delay 30 50 && xdotool key Tab
  # The orientation box: the next item of its list is landscape.
  xdotool mousemove --window "$wid" $((w - 131)) 248 click 1
  sleep 0.5  # the list opens; the keys below go to it either way
  xdotool key --delay 60 Down Return
  case $how in
    ok) button=$((w - 55)) ;;
    cancel) button=$((w - 146)) ;;
  esac
  for _ in $(seq $((20 * ${KWO_TEST_TIME_SCALE:-1}))); do
    shown 'Print Setup' || break
    xdotool mousemove --window "$wid" "$button" $((h - 30)) click 1
    for _ in $(seq $((10 * KWO_TEST_TIME_SCALE))); do shown 'Print Setup' || break 2; sleep 0.1; done
  done
  same "$(line "^setup $n <")" "setup $n <$([ "$how" == ok ] && echo 1 || echo 0)>" "set-up $how"
  gone 'Print Setup'
  send "help, /device" "print, 'after $n'"
  line "^after $n\$" >/dev/null
  got=$(sed -n "/^setup $n </,/^after $n\$/p" "$work/out")
  expect "orientation after $how" "Orientation: $want_o\$" "$got"
  expect "scale after $how" "Scale Factor: $want_s\$" "$got"
done <<'CASES'
cancel|Portrait|1
ok|Landscape|0.5
CASES
send "plots, [0, 1], [0, 1], /normal & device, /close_document & print, 'printed'"
line '^printed$' >/dev/null
[ -s "$work/cwd/kwo.pdf" ] || fail "no PDF written"
expect "a landscape page" '^Page size: +841.89 x 595.276 pts' "$(pdfinfo "$work/cwd/kwo.pdf" 2>&1)"
reject "no message" '^% ' "$(cat "$work/out")"
finish
