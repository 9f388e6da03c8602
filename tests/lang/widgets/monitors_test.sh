#!/usr/bin/env bash
# Virtual monitors from KWO_VIRTUAL_SCREENS: two monitors with work areas
# through the monitor-information class (the fixture's assertions), the
# window device's screen facts from the primary one, and malformed values:
# each prints one warning naming the fault and the default screen is used.
. "$(dirname "$0")/../lib/testlib.sh"
unset DISPLAY WAYLAND_DISPLAY
here=$(cd "$(dirname "$0")" && pwd)

# run_fixture FILE: runs a fixture as the test runner runs a test file.
run_fixture() {
  (cd "$here/fixtures" && printf '!quiet = 1\n.run %s\nkwo_test_summary\nexit\n' "$1" |
    KWO_PATH="$here/../lib:$here/fixtures:<KWO_DEFAULT>" timeout 60 "$KWO" -quiet 2>&1)
}
# One line, single blanks: the message system wraps long messages.
flat() { tr '\n' ' ' <<<"$1" | tr -s ' '; }

out=$(KWO_VIRTUAL_SCREENS='1920x1080+0+0@96,1280x1024-1280+56@120/1280x984-1280+56' run_fixture monitors_two.pro)
expect "two monitors" '^KWO-TEST-SUMMARY +[1-9][0-9]* +0$' "$out"
reject "two monitors, no message" '^% ' "$out"

# Blanks around the screens are allowed; the window device takes the primary.
out=$(KWO_VIRTUAL_SCREENS=' 1280x1024+0+0@120/1280x984+0+40 , 800x600+1280+0@96' session \
  "set_plot, 'win'" "device, get_screen_size = s" "print, 'screen', s, !d.x_px_cm, !d.y_px_cm, format = '(a, 2i6, 2f9.4)'" \
  "o = obj_new('KWOSYSMONITORINFO') & print, 'count', o->getnumberofmonitors()" \
  "print, 'work', o->getrectangles(/exclude_taskbar), format = '(a, 8i6)'")
expect "device screen" '^screen  1280  1024  47.2441  47.2441$' "$out"
expect "count" '^count +2$' "$out"
expect "work areas" '^work     0    40  1280   984  1280     0   800   600$' "$out"
reject "well-formed, no message" '^% ' "$out"

# Malformed values: value, then the reason the warning gives.
while IFS='|' read -r value why; do
  out=$(KWO_VIRTUAL_SCREENS="$value" session "o = obj_new('KWOSYSMONITORINFO')" \
    "print, 'count', o->getnumberofmonitors(), o->getnumberofmonitors()" \
    "print, 'rect', o->getrectangles(), o->getresolutions(), format = '(a, 4i6, 2f10.6)'" \
    "set_plot, 'win' & device, get_screen_size = s & print, 'screen', s")
  one=$(flat "$out")
  expect "warning for [$value]" "% Warning: KWO_VIRTUAL_SCREENS is malformed: $why" "$one"
  expect "default form in the warning for [$value]" \
    'expected WxH\+X\+Y@DPI\[/WxH\+X\+Y\], comma-separated\); using one screen of 1920x1080 at 96 dpi\.' "$one"
  same "$(grep -c '^% Warning' <<<"$out")" 1 "one warning for [$value]"
  same "$(grep -c '^% ' <<<"$out")" 1 "no other message for [$value]"
  expect "default count for [$value]" '^count +1 +1$' "$out"
  expect "default screen for [$value]" '^rect     0     0  1920  1080  0.026458  0.026458$' "$out"
  expect "device default for [$value]" '^screen +1920 +1080$' "$out"
done <<'CASES'
1920x1080+0+0|expected @DPI after the position in "1920x1080\+0\+0"
1920x1080@96|expected \+X\+Y after the size in "1920x1080@96"
0x1080+0+0@96|expected a size WxH of 1 to 32767 pixels in "0x1080\+0\+0@96"
40000x1080+0+0@96|expected a size WxH of 1 to 32767 pixels in "40000x1080\+0\+0@96"
1920x1080+0+2000000@96|expected a position of at most 1000000 pixels in
1920x1080+0+0@0|the resolution must lie above 0 and at most 10000 dots per inch in
1920x1080+0+0@1e999|the resolution must lie above 0 and at most 10000 dots per inch in
1920x1080+0+0@abc|expected a resolution in dots per inch after @ in
1920x1080+0+0@96,|a screen is empty
,1920x1080+0+0@96|a screen is empty
1920x1080+0+0@96/2000x1080+0+0|the work area lies outside its screen in
1920x1080+0+0@96/1920x1000+0+100|the work area lies outside its screen in
1920x1080+0+0@96/19x|expected a size WxH of 1 to 32767 pixels in the work area in
1920x1080+0+0@96 dpi|unexpected text " dpi" in
CASES
finish
