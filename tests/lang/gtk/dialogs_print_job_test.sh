#!/usr/bin/env bash
# A print job on the screen through a stub lp that records its arguments
# and waits until the test lets it end: the copies given in DIALOG_PRINTJOB
# reach lp as -n COPIES (one copy asks for none); while the "KWO Print"
# status window is shown the application's window takes no input (a click
# on its button gives no event), and after the job, cancelled or ended, it
# does again.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/dialogs_lib.sh"
waiting_lp
dlg_start
send "b = widget_base(title = 'app', xoffset = 0, yoffset = 0) & btn = widget_button(b, value = 'Press me', xsize = 120, ysize = 40)" \
  "widget_control, b, /realize" \
  "g = widget_info(btn, /geometry) & print, 'geo', fix(g.xoffset + g.scr_xsize / 2), fix(g.yoffset + g.scr_ysize / 2)" \
  "set_plot, 'printer' & print, 'opened'"
line '^opened$' >/dev/null
dlg app
app=$wid
read -r _ bx by < <(line '^geo ')

n=0
# copies | what lp is given before the title
while IFS='|' read -r copies want; do
  n=$((n + 1))
  send "r = dialog_printjob() & print, 'job $n <' + strtrim(r, 2) + '>'"
  dlg 'New Print Job'
  keys "$wid" ctrl+a BackSpace && typed "$wid" "$copies" && keys "$wid" Return
  same "$(line "^job $n <")" "job $n <1>" "print job of $copies copies"
  gone 'New Print Job'
  send "plots, [0, 1], [0, 1], /normal & device, /close_document & print, 'doc $n over'"
  dlg 'KWO Print'
  status=$wid
  for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do [ "$(grep -c '^start ' "$work/lp.log" 2>/dev/null)" -ge $n ] && break; sleep 0.1; done
  expect "lp's arguments for $copies copies" "^start $want -t KWOGr1Document -- " "$(grep '^start ' "$work/lp.log" | tail -n1)"
  if [ $n -eq 1 ]; then
    # A click on the application's button while the job runs, then Cancel:
    # the click came first, so it was handled before the job ended.
    xdotool mousemove --window "$app" "$bx" "$by" click 1
    keys "$status" Return
  else
    touch "$work/release"
  fi
  line "^doc $n over\$" >/dev/null
  gone 'KWO Print'
  send "ev = widget_event(btn, /nowait) & print, 'during $n ', tag_names(ev, /structure_name)"
  same "$(line "^during $n ")" "during $n WIDGET_NOEVENT" "no input to the application while printing (job $n)"
  # Afterwards the button takes clicks again.
  xdotool mousemove --window "$app" "$bx" "$by" click 1
  send "ev = widget_event(btn) & print, 'after $n ', tag_names(ev, /structure_name)"
  same "$(line "^after $n ")" "after $n WIDGET_BUTTON" "the application takes input after job $n"
done <<'CASES'
3|-d stubq -n 3
1|-d stubq
CASES
reject "no message" '^% ' "$(cat "$work/out")"
finish
