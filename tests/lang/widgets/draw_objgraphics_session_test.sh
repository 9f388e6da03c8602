#!/usr/bin/env bash
# An object-graphics draw widget whose CLASSNAME is no window class: the
# class is named on a line of its own, realizing fails with the creation
# message, nothing of the window object is left and the session goes on.
. "$(dirname "$0")/../lib/testlib.sh"
unset DISPLAY WAYLAND_DISPLAY
cd "$work"

out=$(session "s = {wog_plain, n: 0L} & n0 = n_elements(obj_valid())" \
  "b = widget_base() & d = widget_draw(b, graphics_level = 2, classname = 'wog_plain')" \
  "widget_control, b, /realize" \
  "print, 'objects', n_elements(obj_valid()) - n0" \
  "b = widget_base() & d = widget_draw(b, graphics_level = 2) & widget_control, b, /realize" \
  "widget_control, d, get_value = w & print, 'then', obj_isa(w, 'KWOgrWindow')" \
  "exit")
expect "the class named" '^% KWOgrWindow is not a superclass of object class wog_plain\.$' "$out"
expect "realize refused" '^% WIDGET_CONTROL: Creation of widget unsuccessful\.$' "$out"
expect "nothing left" '^objects +0$' "$out"
expect "the next one is made" '^then +1$' "$out"
finish
