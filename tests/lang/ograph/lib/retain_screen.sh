# Helpers of the on-screen RETAIN tests (source after xvfb.sh, with the
# session's windows named w0, w1 and w2 for RETAIN 0, 1 and 2):
#   retain_class     writes the tool window class glw_retain into $work: it
#                    counts the frames it was asked for (ONEXPOSE) and draws
#                    each
#   events           lets the session take what the screen sent, then
#                    prints how often each window was asked for a frame
#   settle           the same after a pause for the server, printing nothing
#   same_pixels R S  the server's pixels of window R (wids[R]) equal its
#                    IMAGE_DATA, at step S
#   grew R A B       "yes" when window R was asked more often in counts B
#                    than in A, else "no"
retain_class() {
  cat >"$work/glw_retain__define.pro" <<'PRO'
pro glw_retain::onexpose, x, y, w, h
  self.asked++
  self->KWOitWindow::OnExpose, x, y, w, h
end
function glw_retain::asked
  return, self.asked
end
pro glw_retain__define
  s = {glw_retain, inherits KWOitWindow, asked: 0L}
end
PRO
}
# Every answer the test waits for carries a number of its own (counted in
# a file, since events runs in command substitutions): a line printed for an
# earlier step must never stand for the next one.
next_tag() {
  local n
  n=$(($(cat "$work/tag" 2>/dev/null || echo 0) + 1))
  echo "$n" >"$work/tag"
  echo "$n"
}
events() {
  local q
  q=$(next_tag)
  send "for i = 0, 30 do widget_process_events" \
    "print, 'asked$q ', strjoin(strtrim([w0->asked(), w1->asked(), w2->asked()], 2), ' ')"
  await "^asked$q " >&2
  sed -n "s/^asked$q //p" "$work/out"
}
settle() { sleep 0.5; events >/dev/null; sleep 0.3; }
same_pixels() {
  local wid=${wids[$1]} size q
  q=$(next_tag)
  send "w$1->GetProperty, DIMENSIONS=d & print, 'dims$q ', strjoin(strtrim(fix(d), 2), ' ')"
  await "^dims$q "
  size=$(sed -n "s/^dims$q //p" "$work/out")
  og_dump "w$1" "w$1.$q.raw"
  x_same "retain $1 $2: window pixels equal IMAGE_DATA" "$wid" "$work/w$1.$q.raw" ${size% *} ${size#* }
}
grew() { local a=($2) b=($3); [ "${b[$1]}" -gt "${a[$1]}" ] && echo yes || echo no; }
# make_windows [KEYWORDS]: the three windows of the scene v (RETAIN 0, 1, 2
# with the keywords given, ", RENDERER=1" say), drawn, their X ids in wids,
# the counts of the first frames in base and their pixels checked; the
# session prints the RETAIN each settled on as "kept A B C".
declare -A wids
make_windows() {
  local r
  for r in 0 1 2; do
    send "w$r = OBJ_NEW('glw_retain', DIMENSIONS=[160, 120], LOCATION=[$((20 + r * 200)), 40], TITLE='retain$r', RETAIN=$r${1:-})" \
      "w$r->SetProperty, GRAPHICS_TREE=v & w$r->SetEventMask, 256 & w$r->Draw"
  done
  send "w0->GetProperty, RETAIN=a & w1->GetProperty, RETAIN=b & w2->GetProperty, RETAIN=c & print, 'kept ', a, b, c"
  await '^kept ' >&2
  for r in 0 1 2; do
    wids[$r]=$(xdotool search --sync --name "^retain$r\$" | head -n1)
    [ -n "${wids[$r]}" ] || { fail "no window titled retain$r"; cat "$work/out" >&2; finish; }
  done
  settle
  base=$(events)
  for r in 0 1 2; do same_pixels $r "first frame"; done
}
# check_step STEP "A0 A1 A2": after STEP whether each window was asked for
# a frame (yes or no), then its pixels; base takes the new counts.
check_step() {
  local step=$1 want=($2) now r
  settle
  now=$(events)
  for r in 0 1 2; do same "$(grew $r "$base" "$now")" "${want[$r]}" "retain $r asked for a frame after $step"; done
  for r in 0 1 2; do same_pixels $r "after $step"; done
  base=$(events)
}
# cover_all: another window across all three, then gone.
cover_all() {
  send "c = OBJ_NEW('KWOgrWindow', DIMENSIONS=[620, 80], LOCATION=[0, 60], TITLE='cover') & c->Draw, OBJ_NEW('KWOgrView', COLOR=[255, 255, 255])" \
    "print, 'covered'"
  await '^covered$'
  xdotool search --sync --name '^cover$' >/dev/null
  sleep 0.3
  send "obj_destroy, c & print, 'uncovered'"
  await '^uncovered$'
}
remap_all() {
  local r
  for r in 0 1 2; do xdotool windowunmap --sync "${wids[$r]}"; xdotool windowmap --sync "${wids[$r]}"; done
}
# resize_all W H: a new size from the server, once the session knows it.
resize_all() {
  local r
  for r in 0 1 2; do xdotool windowsize --sync "${wids[$r]}" "$1" "$2"; done
  for r in 0 1 2; do
    asks "widget_process_events & w$r->GetProperty, DIMENSIONS=d & print, 'size$r ', strjoin(strtrim(fix(d), 2), ' ')" \
      "^size$r $1 $2\$"
  done
}
