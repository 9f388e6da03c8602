#!/usr/bin/env bash
# Dark colours on the screen: with KWO_THEME=1 a base's background is the
# model's face colour (SYSTEM_COLORS' FACE_3D, from the colour file); with
# KWO_THEME=0 it is not; with 99 it follows the desktop's GTK setting.
. "$(dirname "$0")/fixtures/desktop_lib.sh"
desktop_screen xdotool xwd
# An installation of the build's own files with a colour file of ours, so
# that the face colour is none of GTK's themes.
real=$(dirname "$(dirname "$(readlink -f "$KWO")")")
dist=$work/dist
mkdir -p "$dist/resource/colors"
for f in "$real"/*; do [ "$(basename "$f")" = resource ] || ln -s "$f" "$dist/"; done
for f in "$real"/resource/*; do [ "$(basename "$f")" = colors ] || ln -s "$f" "$dist/resource/"; done
sed 's/^COLOR_BTNFACE=.*/COLOR_BTNFACE=0x2A4B6C/' "$real/resource/colors/darkmodecolors.txt" \
  >"$dist/resource/colors/darkmodecolors.txt"
export KWO_DIR=$dist


# Shows a base under a theme, then runs the checks
# given while it is on the screen.
show() {  # theme, checks...
  local theme=$1
  shift
  kwo_session
  send "b = widget_base(title = 'dark$theme', xsize = 240, ysize = 160)" \
    "widget_control, b, /realize & c = widget_info(b, /system_colors) & print, 'face', c.face_3d, format = '(A, 3Z3.2)'"
  await '^face' || return
  face=$(sed -n 's/^face *//p' "$work/out" | tr -d ' ')
  wid=$(xdotool search --sync --name "^dark$theme\$" | head -n1)
  "$@"
  send "exit"
  wait "$kwo"
  rm -f "$work/in"
}

dark_checks() {
  solid "$face" 20 20 "$work/face.raw"
  same "$face" "2A4B6C" "the face colour of the colour file"
  same "$(x_cmp "$wid" "$work/face.raw" 20 20 200 120)" "diff 0" "dark base background is FACE_3D ($face)"
  dark_face=$face
}
light_checks() {
  solid "$dark_face" 20 20 "$work/face.raw"
  [ "$(x_cmp "$wid" "$work/face.raw" 20 20 200 120)" != "diff 0" ] || fail "the light base has the dark face colour"
}
desktop_checks() {
  same "$face" "$dark_face" "a dark desktop gives the dark face colour"
  same "$(x_cmp "$wid" "$work/face.raw" 20 20 200 120)" "diff 0" "a dark desktop's base background"
}
KWO_THEME=1 show 1 dark_checks
if [ -n "$dark_face" ]; then
  KWO_THEME=0 show 0 light_checks
  # 99 follows the desktop's GTK setting: light without one, dark with a
  # settings file (in the scratch home) that prefers dark.
  export XDG_CONFIG_HOME=$HOME/.config
  KWO_THEME=99 show 99 light_checks
  mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
  printf '[Settings]\ngtk-application-prefer-dark-theme=1\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
  KWO_THEME=99 show 99 desktop_checks
fi
finish
