#!/usr/bin/env bash
# What the program changes in lists, droplists, comboboxes and tabs shows
# on a real X server (Xvfb of the test's own): after each WIDGET_CONTROL the
# GTK widget holds the model's items (bytes that are no UTF-8 shown as
# replacement characters), selection, text, tab labels and
# current tab, sizes set by the program are the GTK allocations, and
# nothing the GTK widgets do while being set reaches the program as an
# event.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/choice_log.sh"
start_xvfb 1920x1080x24 || finish
export G_DEBUG=fatal-warnings
export KWO_GTK_CHOICE_LOG=$work/log KWO_PATH="$(cd "$(dirname "$0")" && pwd)/fixtures:<KWO_DEFAULT>"
kwo_session
trap 'stop_job $kwo; stop_xvfb; rm -rf "$work"' EXIT

send "choice_widgets, base, ids" "print, 'made'"
await '^made$' || finish
n=0
# shows STATEMENT WIDGET WANT: after the statement, the widget's last state
# line is WANT ("ITEMS | CHOSEN | TEXT").
shows() {
  local got
  n=$((n + 1))
  send "$1 & print, 'id$n', ids.$2"
  await "^id$n " || return
  local id
  id=$(grep "^id$n " "$work/out" | awk '{ print $2 }')
  for _ in $(seq $((50 * ${KWO_TEST_TIME_SCALE:-1}))); do
    got=$(grep "^state $id " "$work/log" | tail -n1 | cut -d' ' -f3-)
    [ "$got" == "$3" ] && break
    sleep 0.1
  done
  same "$got" "$3" "$1"
}
# statement | widget | what GTK shows
shows "widget_control, ids.single, set_value = ['x1', 'x2', 'x3']" single "x1,x2,x3 |  | "
shows "widget_control, ids.single, set_list_select = 1" single "x1,x2,x3 | 1 | "
shows "widget_control, ids.single, set_value = [string(byte([97, 255, 98])), 'ok']" single $'a\xef\xbf\xbdb,ok |  | '
shows "widget_control, ids.multi, set_list_select = [3, 0]" multi "one,two,three,four | 0,3 | "
shows "widget_control, ids.drop, set_value = ['d1', 'd2', 'd3']" drop "d1,d2,d3 | 0 | "
shows "widget_control, ids.drop, set_droplist_select = 2" drop "d1,d2,d3 | 2 | "
shows "widget_control, ids.combo, set_value = ['c1', 'c2']" combo "c1,c2 | -1 | c1"
shows "widget_control, ids.combo, set_combobox_select = 1" combo "c1,c2 | -1 | c2"
shows "widget_control, ids.combo, combobox_additem = 'c0', combobox_index = 0" combo "c0,c1,c2 | -1 | c2"
shows "widget_control, ids.tab, set_tab_current = 1" tab "First,Tab 1 | 1 | "
shows "p3 = widget_base(ids.tab, title = 'Third')" tab "First,Tab 1,Third | 1 | "
shows "widget_control, ids.p1, base_set_title = 'Renamed'" tab "Renamed,Tab 1,Third | 1 | "
shows "widget_control, ids.tab, set_tab_current = 2" tab "Renamed,Tab 1,Third | 2 | "
shows "widget_control, p3, /destroy" tab "Renamed,Tab 1 | 1 | "
send "print, 'cur', widget_info(ids.tab, /tab_current), widget_info(ids.p2, /map)"
await '^cur' && expect "the tab before the destroyed one is current" '^cur +1 +1$' "$(cat "$work/out")"

# Sizes set by the program: every window of these widgets is allocated its
# new model rectangle (the tab's strip its whole page container).
send "widget_control, ids.single, scr_xsize = 100, scr_ysize = 90" "widget_control, ids.tab, scr_xsize = 320, scr_ysize = 120" \
  "widget_control, ids.combo, scr_xsize = 170" "g = widget_info(ids.tab, /geometry) & print, 'resized', fix(g.scr_xsize), fix(g.scr_ysize)"
await '^resized' || finish
first() { handles "$@" | head -n1; }
tab=$(first 1 10) strip=$(first 12 10) list=$(first 1 6)
alloc=
for _ in $(seq $((50 * ${KWO_TEST_TIME_SCALE:-1}))); do
  alloc=$(last_allocs)
  read -r _ _ _ _ _ _ _ tw th _ <<<"$(grep "^alloc $tab " <<<"$alloc")"
  [ "$th" == 120 ] && grep -q "^alloc $strip 12 10 gtk 0 0 $tw $th " <<<"$alloc" && grep -q "^alloc $list 1 6 gtk [0-9]* [0-9]* 100 90 " <<<"$alloc" && break
  sleep 0.1
done
same "$th" 120 "the tab's new height"
expect "the tab strip fills the resized tab" "^alloc $strip 12 10 gtk 0 0 $tw $th model" "$alloc"
expect "the list's new size" "^alloc $list 1 6 gtk [0-9]+ [0-9]+ 100 90 model" "$alloc"
allocations_match "$alloc" " after the resize"

# None of it was an event.
send "ev = widget_event(base, /nowait) & print, 'none ', tag_names(ev, /structure_name)"
await '^none' && expect "no events" '^none WIDGET_NOEVENT$' "$(cat "$work/out")"
send "widget_control, base, /destroy" "print, 'gone'"
await '^gone'
finish
