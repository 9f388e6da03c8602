#!/usr/bin/env bash
# Dark colours on the screen: with KWO_THEME=1 a base's background is the
# model's face colour (SYSTEM_COLORS' FACE_3D, from the colour file), and
# GTK's style gives editable texts, labels, lists and tool bars the file's
# colours; with
# KWO_THEME=0 it is not; with 99 it follows the desktop's GTK setting.
. "$(dirname "$0")/fixtures/desktop_lib.sh"
desktop_screen xdotool xwd
# An installation of the build's own files with a colour file of ours, so
# that the face colour is none of GTK's themes.
own_colors 's/^COLOR_BTNFACE=.*/COLOR_BTNFACE=0x2A4B6C/' 's/^COLOR_WIDGETTEXT_EDITABLE=.*/COLOR_WIDGETTEXT_EDITABLE=0x112233/' \
  's/^COLOR_WIDGETLIST=.*/COLOR_WIDGETLIST=0x223344/' 's/^COLOR_TOOLBAR=.*/COLOR_TOOLBAR=0x334455/' \
  's/^COLOR_BTNTEXT=.*/COLOR_BTNTEXT=0xAA5511/' 's/^COLOR_WINDOWTEXT=.*/COLOR_WINDOWTEXT=0xCC6622/'

# The colours GTK's style gives an entry, a text view, a label, a list view
# and a tool bar of the session's own GTK, read through CALL_EXTERNAL.
cat >"$work/probe.c" <<'C'
#include <gtk/gtk.h>
#include <stdio.h>
static void show(const char *what, GtkWidget *w, const char *prop) {
  GdkRGBA *c = NULL;
  GtkStyleContext *ctx = gtk_widget_get_style_context(w);
  gtk_style_context_get(ctx, gtk_style_context_get_state(ctx), prop, &c, NULL);
  printf("css %s %02X%02X%02X\n", what, (int)(c->red * 255 + 0.5), (int)(c->green * 255 + 0.5), (int)(c->blue * 255 + 0.5));
  gdk_rgba_free(c);
}
int css_probe(int argc, void *argv[]) {
  GtkWidget *win = gtk_offscreen_window_new(), *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget *entry = gtk_entry_new(), *view = gtk_text_view_new(), *label = gtk_label_new("x");
  GtkWidget *tree = gtk_tree_view_new(), *bar = gtk_toolbar_new();
  gtk_container_add(GTK_CONTAINER(win), box);
  GtkWidget *all[] = {entry, view, label, tree, bar};
  for (int i = 0; i < 5; ++i) gtk_container_add(GTK_CONTAINER(box), all[i]);
  show("entry", entry, "background-color");
  show("entry-text", entry, "color");
  show("textview", view, "background-color");
  show("label", label, "color");
  show("list", tree, "background-color");
  show("toolbar", bar, "background-color");
  fflush(stdout);
  gtk_widget_destroy(win);
  return 0;
}
C
cc -shared -fPIC -o "$work/libprobe.so" "$work/probe.c" $(pkg-config --cflags --libs gtk+-3.0) || fail "probe not built"


# Shows a base under a theme, then runs the checks
# given while it is on the screen.
show() {  # theme, checks...
  local theme=$1
  shift
  kwo_session
  send "b = widget_base(title = 'dark$theme', xsize = 240, ysize = 160)" \
    "widget_control, b, /realize & c = widget_info(b, /system_colors) & print, 'face', c.face_3d, format = '(A, 3Z3.2)'"
  # The whole line: a test that reads while the line is being written sees
  # its start alone.
  await '^face( *[0-9A-F]{2}){3}$' || return
  face=$(sed -n 's/^face *//p' "$work/out" | tr -d ' ')
  wid=$(xdotool search --sync --name "^dark$theme\$" | head -n1)
  "$@"
  send "exit"
  session_wait
  rm -f "$work/in"
}

dark_checks() {
  solid "$face" 20 20 "$work/face.raw"
  same "$face" "2A4B6C" "the face colour of the colour file"
  send "r = call_external('$work/libprobe.so', 'css_probe') & print, 'probed'"
  await '^probed$'
  same "$(grep '^css ' "$work/out" | tr '\n' ' ')" \
    "css entry 112233 css entry-text CC6622 css textview 112233 css label AA5511 css list 223344 css toolbar 334455 " \
    "the style's colours are the colour file's"
  x_same "dark base background is FACE_3D ($face)" "$wid" "$work/face.raw" 20 20 200 120
  dark_face=$face
}
light_checks() {
  solid "$dark_face" 20 20 "$work/face.raw"
  [ "$(x_cmp "$wid" "$work/face.raw" 20 20 200 120)" != "diff 0" ] || fail "the light base has the dark face colour"
}
desktop_checks() {
  same "$face" "$dark_face" "a dark desktop gives the dark face colour"
  x_same "a dark desktop's base background" "$wid" "$work/face.raw" 20 20 200 120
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
