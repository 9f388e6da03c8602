#!/usr/bin/env bash
# Monitors while a display is shown come from the screen, not from the
# virtual screens: Xvfb's one 1920 x 1080 monitor at 96 dpi (0.026458 cm a
# pixel), primary, not an extended desktop, named as the server names it;
# before the screen is in use the virtual screen answers.
. "$(dirname "$0")/fixtures/desktop_lib.sh"
desktop_screen
# A virtual screen unlike the server's, so that the source of each answer shows.
export KWO_VIRTUAL_SCREENS='1280x720+0+0@72'

query="m = obj_new('KWOSYSMONITORINFO')
print, 'count', m.getnumberofmonitors(), ' primary', m.getprimarymonitorindex(), ' extended', m.isextendeddesktop()
print, 'rect', m.getrectangles()
print, 'work', m.getrectangles(/exclude_taskbar)
print, 'res', string(m.getresolutions(), format = '(2F9.6)')
print, 'names <' + strjoin(m.getmonitornames(), ',') + '>'
obj_destroy, m"
out=$(session "$query" "window, 0, xsize = 60, ysize = 40, title = 'm'" "$query" "exit")
before=$(sed -n '1,5p' <<<"$out")
after=$(sed -n '6,10p' <<<"$out")
expect "virtual screen before the display is used" '^rect +0 +0 +1280 +720$' "$before"
expect "virtual resolution" '^res +0\.035278 +0\.035278$' "$before"
expect "one monitor on the screen" '^count +1 +primary +0 +extended +0$' "$after"
expect "the screen's rectangle" '^rect +0 +0 +1920 +1080$' "$after"
expect "the screen's work area" '^work +0 +0 +1920 +1080$' "$after"
expect "96 dpi in centimetres a pixel" '^res +0\.026458 +0\.026458$' "$after"
expect "virtual names before" '^names <virtual-1>$' "$before"
# The monitor's name is the one the server gives it.
if command -v xrandr >/dev/null; then
  name=$(xrandr --listmonitors | awk 'NR == 2 {print $NF}')
  [ -n "$name" ] && expect "the screen's monitor name" "^names <$name>\$" "$after"
fi
finish
