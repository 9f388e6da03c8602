#!/usr/bin/env bash
# A browser widget over the browser module and headless chromium, with no
# display: the pages are files of the scratch directory. The events of a
# load arrive through WIDGET_EVENT, GET_VALUE answers the URL shown, setting
# the value loads another page, the page source and going back work, and a
# browser destroyed leaves the session going.
. "$(dirname "$0")/../lib/testlib.sh"
unset DISPLAY WAYLAND_DISPLAY
cd "$work"
export HOME="$work"
command -v chromium >/dev/null || { echo "chromium is not installed (scripts/setup installs it)"; exit 1; }

cat > one.html <<'HTML'
<html><head><title>First page</title></head><body><p>first text</p><script>console.log("said once")</script></body></html>
HTML
cat > two.html <<'HTML'
<html><head><title>Second page</title></head><body><p>second text</p></body></html>
HTML
cat > bw_loads.pro <<'PRO'
; Prints every event of w until a load ends (type 2), at most 60 s.
pro bw_loads, w
  t0 = systime(1)
  while systime(1) - t0 lt 60 do begin
    ev = widget_event(w, /nowait)
    name = tag_names(ev, /structure_name)
    if name eq 'WIDGET_NOEVENT' then begin
      wait, 0.02
      continue
    endif
    line = 'event ' + name + ' ' + strtrim(ev.type, 2) + ' ' + ev.value
    if name eq 'WIDGET_BROWSER_CONSOLE' then line += ' line ' + strtrim(ev.line, 2) + ' ' + ev.source
    print, line
    if ev.type eq 2 then return
  endwhile
  print, 'no load end'
end
PRO
one="file://$work/one.html"
two="file://$work/two.html"
out=$(cd "$work" && printf '%s\n' \
  "b = widget_base() & w = widget_browser(b, value='$one', xsize=320, ysize=240)" \
  "widget_control, w, get_value=v & print, 'stored ', v" \
  "widget_control, b, /realize" \
  "bw_loads, w" \
  "widget_control, w, get_value=v & print, 'shown ', v" \
  "widget_control, w, set_value='$two'" \
  "bw_loads, w" \
  "widget_control, w, get_value=v & print, 'shown ', v" \
  "s = widget_info(w, /browser_get_page_source) & print, 'source ', strpos(s, 'second text') ge 0" \
  "print, 'back ', widget_info(w, /browser_can_go_back)" \
  "widget_control, w, /browser_go_back" \
  "bw_loads, w" \
  "widget_control, w, get_value=v & print, 'shown ', v" \
  "widget_control, b, /destroy" \
  "wait, 0.2 & x = 1 & wait, 0.2 & print, 'after destroy'" \
  "e = widget_base() & n = widget_browser(e) & widget_control, n, get_value=v & print, 'empty [', v, ']'" \
  "exit" | KWO_PATH="$work" timeout 200 "$KWO" -quiet 2>&1)
expect "stored value before realize" "^stored $one\$" "$out"
expect "load start" "^event WIDGET_BROWSER 1 $one\$" "$out"
expect "console message" "^event WIDGET_BROWSER_CONSOLE 8 said once line 1 $one\$" "$out"
expect "first load ends" "^event WIDGET_BROWSER 2 $one\$" "$out"
expect "title" "^event WIDGET_BROWSER 5 First page\$" "$out"
expect "second load ends" "^event WIDGET_BROWSER 2 $two\$" "$out"
same "$(grep '^shown ' <<<"$out")" "shown $one"$'\n'"shown $two"$'\n'"shown $one" "GET_VALUE follows the page shown"
expect "page source" "^source +1\$" "$out"
expect "can go back" "^back +1\$" "$out"
reject "every load ended" "^no load end" "$out"
expect "ticks after the last browser went are harmless" "^after destroy\$" "$out"
expect "no VALUE: empty value" "^empty \[\]\$" "$out"
reject "no error" "^% " "$(grep -v "^% Compiled module" <<<"$out")"
finish
