#!/usr/bin/env bash
# WIDGET_CONTROL statements whose message is printed and the call goes on:
# MAP=0 on a modal base, which also leaves its message in the error state.
. "$(dirname "$0")/../lib/testlib.sh"
unset DISPLAY WAYLAND_DISPLAY

out=$(session "b = widget_base()" \
  "m = widget_base(group_leader = b, /modal)" \
  "widget_control, m, map = 0, set_uvalue = 3" \
  "widget_control, m, get_uvalue = u & print, 'uvalue', u" \
  "message, /reset" \
  "widget_control, m, map = 0" \
  "print, 'name ' + !error_state.name" \
  "print, 'msg ' + !error_state.msg" \
  "exit")
expect "modal and MAP=0: the message" '^% WIDGET_CONTROL: Modal widget cannot be mapped/unmapped\.$' "$out"
expect "later keywords applied" '^uvalue +3$' "$out"
expect "the error state names it" '^name KWO_M_WIDGET_MODALMAPPED$' "$out"
expect "the error state holds its text" '^msg WIDGET_CONTROL: Modal widget cannot be mapped/unmapped\.$' "$out"
finish
