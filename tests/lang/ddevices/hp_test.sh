#!/usr/bin/env bash
# The HP device: plotter set-up, pen-down sequences (continued, split after
# 100 points), pens and line types, landscape, pages with EJECT, hardware
# polygon fill, the default file kwo.hp completed at exit; every file is
# rendered by hp2xx without unexpected events.
. "$(dirname "$0")/../lib/testlib.sh"
cd "$work"
# render FILE: hp2xx must read every instruction.
render() {
  command -v hp2xx >/dev/null || return 0
  local log
  log=$(hp2xx -q -m png -f "$1.png" "$1" 2>&1) || fail "hp2xx $1: $log"
  [ -s "$1.png" ] || fail "hp2xx wrote no picture for $1"
}

session "set_plot, 'hp'" 'plots, [0, 100, 100], [0, 0, 100], /device' 'plots, [500, 900], [500, 500], /device, color = 12' \
  'plots, findgen(102) * 10, fltarr(102) + 50 * (findgen(102) mod 2), /device, linestyle = 2' exit >/dev/null
[ -f kwo.hp ] || fail "kwo.hp not written"
hp=$(tr -d '\n' <kwo.hp)
same "$(head -n 1 kwo.hp | cat -v)" '^[.I81;;17:^[.N;19:' "handshake"
expect "set-up and first line" 'DF;RO90;IP;IW;SI 0\.1430, 0\.2467;LT;SP1;PA;PU127,4572;PR;PD100,0,0,100;' "$hp"
expect "pen 8" ';SP8;PA;PU627,5072;PR;PD400,0;' "$hp"
expect "line type" 'LT2,1\.5;SP1;PA;PU127,4572;PR;PD10,50,' "$hp"
same "$(grep -o 'PR;PD' <<<"$hp" | wc -l)" 4 "sequence split after 100 points"
expect "completed at exit" 'SP0;$' "$hp"
render kwo.hp

session "set_plot, 'hp'" "device, filename = 'l.hp', /landscape, eject = 2, /polyfill" \
  "print, 'SIZE=', !d.x_size, !d.y_size" 'plots, [0, 100], [0, 0], /device' 'erase' 'erase' \
  'polyfill, [0, 1000, 1000], [0, 0, 1000], /device, color = 3' 'device, /close_file' exit >/dev/null
l=$(tr -d '\n' <l.hp)
expect "landscape" 'DF;RO0;IP;IW;.*PA;PU254,508;PR;PD100,0;SP0;' "$l"
expect "sheet feeder" 'SP0;.*NR;DF;' "$l"
same "$(grep -o 'DF;' <<<"$l" | wc -l)" 2 "empty erase writes no page"
expect "hardware fill" 'SP3;FT1PA;PU254,508;PM0;PR;PD1000,0,0,1000;PM2;FP;' "$l"
render l.hp

out=$(session "set_plot, 'hp'" "device, filename = 'e.hp', eject = 1" 'plots, [0, 100], [0, 0], /device' 'erase' \
  'help, /device' exit)
same "$(tail -n 2 e.hp | sed 's/.*SP0;$/SP0;/')" $'SP0;\nAF;' "advance"
expect "help page" '^    Current Page: 2$' "$out"
expect "help eject" '^    Erase: Place plotter offline\.$' "$out"
expect "help file" '^    File: .*e\.hp$' "$out"
# Hardware text starts at its device position plus the plotter offsets.
session "set_plot, 'hp'" "device, filename = 't.hp'" "xyouts, 0.5, 0.5, 'hello', /normal, font = 0" \
  'device, /close_file' exit >/dev/null
expect "text position" 'PA;PU3683,7112;LBhello' "$(tr -d '\n' <t.hp)"
render t.hp
finish
