#!/usr/bin/env bash
# Tabs and droplist titles on a real X server (Xvfb of the test's own), as a
# user sees them: every tab shows its whole text, clear of the pages, which
# lie below (beside) the tabs; a click on each tab makes it current; a tab
# widget is as long as its tabs even when its page is small; tabs at the
# left work alike; a droplist's title is level with its closed box when a
# row stretches the droplist. Tabs that do not fit their widget (several
# rows, a small screen size) show without GTK complaining: its warnings end
# the session.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/choice_log.sh"
choice_screen

send "choice_layout, base, ids" "print, 'made'"
for t in t u s d; do send "print, 'geo $t ', choice_layout_at(ids.$t)"; done
await '^geo d ' || finish
wid=$(timeout $((30 * ${KWO_TEST_TIME_SCALE:-1})) xdotool search --sync --name '^layout$' | head -n1)
[ -n "$wid" ] || { fail "no window titled layout"; finish; }
# The tab controls in the order made (t, u, s), each with its two tabs.
for _ in $(seq $((100 * ${KWO_TEST_TIME_SCALE:-1}))); do
  [ "$(handles 12 10 | wc -l)" -ge 6 ] && [ "$(grep -c '^tab ' "$work/log")" -ge 6 ] && break
  sleep 0.1
done
mapfile -t controls < <(handles 12 10)
[ "${#controls[@]}" -eq 6 ] || { fail "tab controls: ${controls[*]}"; finish; }
tab_rect() { grep "^tab ${controls[$1]} $2 " "$work/log" | tail -n1 | cut -d' ' -f4-; }

n=0
k=0
for name in t u s; do
  read -r gx gy gw gh < <(grep "^geo $name " "$work/out" | cut -d' ' -f3-)
  side=$([ $name = s ] && echo 1 || echo 0)
  strip_end=0 along=0
  for i in 0 1; do
    read -r x y w h <<<"$(tab_rect $k $i)"
    [ -n "${h:-}" ] || { fail "$name: no tab $i"; continue; }
    # Inside the widget, and the whole text shown (its ink the item's
    # length less the padding, a little either way).
    [ "$x" -ge "$gx" ] && [ "$y" -ge "$gy" ] && [ $((x + w)) -le $((gx + gw)) ] && [ $((y + h)) -le $((gy + gh)) ] ||
      fail "$name: tab $i at $x $y $w $h is not inside the widget at $gx $gy $gw $gh"
    # (The server may not have drawn the tab yet on a busy machine: the
    # ink is read again for a while.)
    room=$([ "$side" = 1 ] && echo "$h" || echo "$w")
    ink_fits() {
      read -r tw th < <(pixels dark "$wid" "$x" "$y" "$w" "$h")
      long=$([ "$side" = 1 ] && echo "$th" || echo "$tw")
      [ "${long:-0}" -ge $((room - 16)) ] && [ "${long:-0}" -le $((room - 8)) ]
    }
    for _ in $(seq $((50 * ${KWO_TEST_TIME_SCALE:-1}))); do
      ink_fits && break
      sleep 0.1
    done
    ink_fits || fail "$name: tab $i shows ink $tw x $th in its $w x $h: covered or cut"
    if [ "$side" = 1 ]; then strip_end=$((x + w > strip_end ? x + w : strip_end)); along=$((along + h))
    else strip_end=$((y + h > strip_end ? y + h : strip_end)); along=$((along + w)); fi
    # A click on the tab makes it current and shows its page.
    n=$((n + 1))
    xdotool mousemove --window "$wid" $((x + w / 2)) $((y + h / 2)) click 1
    send "print, 'cur$n', widget_info(ids.$name, /tab_current), widget_info(ids.pages[$i, $k], /map)"
    await "^cur$n " && expect "$name: a click on tab $i" "^cur$n +$i +1$" "$(grep "^cur$n " "$work/out")"
  done
  # The widget holds its tabs along the strip.
  [ "$side" = 1 ] && len=$gh || len=$gw
  [ "$len" -ge $((along + 4)) ] || fail "$name: $len pixels long for tabs of $along"
  k=$((k + 1))
done

# The page of u (its label 'pa') lies below the tabs: its ink starts
# below the strip, and the strip holds only the tabs' own text.
send "widget_control, ids.u, set_tab_current = 0 & print, 'shown'"
await '^shown$'
read -r gx gy gw gh < <(grep "^geo u " "$work/out" | cut -d' ' -f3-)
read -r _ y0 _ h0 <<<"$(tab_rect 1 0)"
for _ in $(seq $((50 * ${KWO_TEST_TIME_SCALE:-1}))); do
  read -r px py pw ph < <(pixels box "$wid" $((gx + 3)) $((y0 + h0 + 1)) $((gw - 6)) $((gy + gh - y0 - h0 - 4)))
  [ "${pw:-0}" -gt 0 ] && break
  sleep 0.1
done
[ "${pw:-0}" -gt 0 ] || fail "the page's label 'pa' is not shown below the tabs"

# The droplist: the title's ink and the closed box's ink share a middle.
drop=$(handles 1 8 | head -n1)
title=$(handles 6 8 | head -n1) box=$(handles 7 8 | head -n1)
read -r _ _ tx ty tw th < <(grep "^at $title " "$work/log" | tail -n1)
read -r _ _ bx by bw bh < <(grep "^at $box " "$work/log" | tail -n1)
read -r _ dy _ dh < <(grep "^geo d " "$work/out" | cut -d' ' -f3-)
[ "$dh" -gt 60 ] || fail "the row does not stretch the droplist ($dh pixels)"
read -r _ ty1 _ th1 < <(pixels box "$wid" "$tx" "$dy" "$tw" "$dh")
read -r _ by1 _ bh1 < <(pixels box "$wid" "$((bx + 4))" "$dy" "$((bw - 8))" "$dh")
mt=$((2 * ty1 + th1)) mb=$((2 * by1 + bh1))
[ $((mt - mb)) -le 6 ] && [ $((mb - mt)) -le 6 ] ||
  fail "the title's middle ($((mt / 2))) is not level with the box's ($((mb / 2)))"

x_close "$wid"
send "print, 'alive', widget_info(base, /valid_id)"
await '^alive' && expect "closed" '^alive +0$' "$(cat "$work/out")"
reject "no GTK complaint" "Gtk-|GLib-|critical" "$(cat "$work/out")"
finish
