#!/usr/bin/env bash
# A KWOitWindow subclass saved in one session and restored in another, with
# no display: its class and own field, the window's properties, its scene,
# its observers and its event mask come back, the mask reaches the
# re-created window (timer ticks arrive only with TIMER_EVENTS on), and the
# window draws at its saved size.
. "$(dirname "$0")/../lib/testlib.sh"
here=$(cd "$(dirname "$0")" && pwd)
cd "$work"
unset DISPLAY WAYLAND_DISPLAY
cat >tw_saved__define.pro <<'PRO'
pro tw_saved::setlabel, text
  self.label = text
end
function tw_saved::label
  return, self.label
end
pro tw_saved::onmousedown, x, y, b, m, c
  self.downs++
  self->kwoitwindow::onmousedown, x, y, b, m, c
end
function tw_saved::downs
  return, self.downs
end
pro tw_saved__define
  s = {tw_saved, inherits KWOitWindow, label: '', downs: 0L}
end
PRO
export KWO_PATH="$work:$here/lib:$here/../lib:<KWO_DEFAULT>"
quiet() { grep -a '^% ' <<<"$1" | grep -v -e '^% Compiled module: ' -e 'Error initializing graphics device [A-Z]*\.$'; }

out=$(session "w = OBJ_NEW('tw_saved', DIMENSIONS=[90, 60], TITLE='tools', LOCATION=[5, 6], ZOOM_BASE=3, VIRTUAL_DIMENSIONS=[200, 150])" \
  "w->SetEventMask, /BUTTON_EVENTS, /WHEEL_EVENTS, /TIMER_EVENTS & w->SetLabel, 'kept'" \
  "o = OBJ_NEW('toolwin_observer') & w->AddWindowEventObserver, o" \
  "save, w, o, filename='tw.sav'" "print, 'saved'")
expect "saved" "^saved$" "$out"
same "$(quiet "$out")" "" "save: no messages"

out=$(session "restore, 'tw.sav'" "heap_gc" \
  "print, 'class ', obj_class(w), ' ', w->label()" \
  "print, 'mask', w->GetEventMask(BUTTON_EVENTS=b, WHEEL_EVENTS=wh, TIMER_EVENTS=t, MOTION_EVENTS=mo), b, wh, t, mo" \
  "w->GetProperty, TITLE=ti, DIMENSIONS=d, LOCATION=l, ZOOM_BASE=zb, VIRTUAL_DIMENSIONS=vd" \
  "print, 'props ', ti, fix([d, l, vd]), zb, format='(a, a, 6(1x, i0), 1x, f3.1)'" \
  "print, 'scene ', obj_class(w->GetScene())" \
  "w->OnMouseDown, 10, 20, 1, 0, 1 & print, 'observed ', (o->seen())[-1], w->downs()" \
  "v = OBJ_NEW('KWOgrView', COLOR=[4, 5, 6]) & w->Draw, v & w->GetProperty, IMAGE_DATA=img" \
  "print, 'picture', size(img, /DIMENSIONS), img[*, 3, 3], format='(a, 6(1x, i0))'" \
  "w->SetTimerInterval, 0.05" \
  "for i = 0, 200 do begin & widget_process_events & if (o->seen())[-1] eq 'timer' then break & wait, 0.05 & endfor" \
  "print, 'ticks ', (o->seen())[-1]" \
  "w->SetEventMask, /BUTTON_EVENTS & n = n_elements(o->seen())" \
  "for i = 0, 10 do begin & widget_process_events & wait, 0.05 & endfor" \
  "print, 'stopped', n_elements(o->seen()) - n" \
  "obj_destroy, [w, o, v] & print, 'gone', obj_valid(w)")
same "$(quiet "$out")" "" "restore: no messages"
expect "the subclass and its field" "^class TW_SAVED kept$" "$out"
expect "event mask back" "^mask +49 +1 +1 +1 +0$" "$out"
expect "window properties back" "^props tools 90 60 5 6 200 150 3.0$" "$out"
expect "its scene" "^scene KWOITGRSCENE$" "$out"
expect "observer and override still called" "^observed down 10 20 1 0 1 +1$" "$out"
expect "draws at the saved size" "^picture 3 90 60 4 5 6$" "$out"
expect "the restored mask reaches the window: timer ticks" "^ticks timer$" "$out"
expect "no tick once TIMER_EVENTS is off" "^stopped +0$" "$out"
expect "destroyed" "^gone +0$" "$out"
finish
