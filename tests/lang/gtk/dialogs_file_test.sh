#!/usr/bin/env bash
# DIALOG_PICKFILE on the screen, over files in a scratch directory: a typed
# path, a filter chosen in the chooser and its INDEX_OUT, several files, a
# folder, the default extension of a typed name, FIX_FILTER and MUST_EXIST
# refusing a name and keeping the chooser open, a cancel, and a name that
# is not UTF-8 given back as its bytes.
. "$(dirname "$0")/../lib/testlib.sh"
. "$(dirname "$0")/../lib/xvfb.sh"
. "$(dirname "$0")/fixtures/dialogs_lib.sh"
dlg_start
d=$work/files
mkdir -p "$d/sub"
touch "$d/a.pro" "$d/b.pro" "$d/c.sav"
t='Pick'

# A point of the chooser counted from its bottom right corner.
at() {
  local w h
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  xdotool mousemove --window "$wid" $((WIDTH - $1)) $((HEIGHT - $2)) click 1
}
# The location entry takes a whole path; a save dialog's name entry takes a
# name in the folder shown. Both are pasted: typed, GTK's inline completion
# races the keys.
path() { keys "$wid" ctrl+l ctrl+a && pasted "$wid" "$1"; }

# case | keywords | what is done | answer: names | INDEX_OUT | GET_PATH
n=0
while IFS='|' read -r kw steps want_r want_i want_g; do
  n=$((n + 1))
  send "r = dialog_pickfile(title = '$t', path = '$d', filter = ['*.pro', '*.sav'], index_out = i, get_path = g$kw) & print, 'answer $n <' + strjoin(r, ';') + '> ' + strtrim(i, 2) + ' <' + g + '>'"
  dlg "$t"
  for step in $steps; do
    case $step in
      path:*) step=${step#path:}; path "${step//@/$d}" ;;
      name:*) xdotool mousemove --window "$wid" 300 26 click 1 && keys "$wid" ctrl+a && pasted "$wid" "${step#name:}" ;;
      accept) press_until Return "$t" 'File not found|Wrong file type' ;;
      combo) opened at 61 70 ;;
      listed) shows "$wid" 160,96,300,20,FFFFFF,1 ;;
      row:*) xdotool mousemove --window "$wid" 300 "${step#row:}" click 1 ;;
      shiftrow:*) xdotool mousemove --window "$wid" 300 "${step#shiftrow:}" keydown shift click 1 keyup shift ;;
      box:*) title=${step#box:}; title=${title//_/ }; keep=$wid; dlg "$title"; keys "$wid" Return; gone "$title"; wid=$keep ;;
      *) keys "$wid" "$step" ;;
    esac
  done
  got=$(line "^answer $n <")
  same "$got" "answer $n <${want_r//@/$d}> $want_i <${want_g//@/$d}>" "[$kw] $steps"
  gone "$t"
done <<'CASES'
|path:@/b.pro accept|@/b.pro|0|@/
, index_in = 1|combo Down Return path:@/c.sav accept|@/c.sav|2|@/
, index_in = 1|Escape||1|
, /multiple_files, index_in = 1|listed row:83 shiftrow:106 alt+o|@/a.pro;@/b.pro|1|@/
, /directory|path:@/sub/ alt+o|@/sub/|0|@/sub/
, /write, default_extension = 'pro'|name:new accept|@/new.pro|0|@/
, /fix_filter, index_in = 1|path:@/c.sav accept box:Wrong_file_type path:@/a.pro accept|@/a.pro|1|@/
, /write, /must_exist|name:nosuch.pro accept box:File_not_found name:b.pro accept|@/b.pro|0|@/
CASES

# A name that is not UTF-8 comes back as the file system's bytes.
touch "$d/caf"$'\xe9'".pro"
send "r = dialog_pickfile(title = '$t', path = '$d', file = 'caf' + string(233b) + '.pro') & print, 'bytes <' + strjoin(strtrim(fix(byte(file_basename(r))), 2), ' ') + '>'"
dlg "$t"
press_until alt+o "$t"
same "$(line '^bytes <')" 'bytes <99 97 102 233 46 112 114 111>' "a name's bytes"
gone "$t"

send "print, 'after'"
line '^after$' >/dev/null
reject "no message while the dialogs ran" '^% ' "$(cat "$work/out")"
finish
