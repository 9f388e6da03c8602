// app_launcher: the start program of a packaged runtime application. Copied
// under the application's name next to an INI file of the same base name, it
// shows a small fixed window (caption, icon, background colour, picture, up
// to four buttons) whose buttons each run a command line through /bin/sh -c,
// detached, and then end the launcher. [DIALOG] Show=False runs
// DefaultAction instead and ends without a window.
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "launch.hpp"
#include "profile.hpp"

namespace {

using kwo_launcher::Profile;

constexpr int kWidth = 490, kHeight = 380;
constexpr int kPictureWidth = 480, kPictureHeight = 335;
constexpr int kButtonWidth = 75, kButtonHeight = 23, kButtonTop = 306, kButtonLeft = 75, kButtonStep = 85;

std::array<std::string, 4> g_actions;  // BUTTON1..4; empty for a button not shown

void run_action(const std::string& command) {
  if (command.empty() || command == "Exit") return;
  kwo_launch::run_shell_detached(command);  // a command that cannot run is not reported
}

void on_button(GtkButton*, gpointer index) {
  run_action(g_actions[GPOINTER_TO_INT(index)]);
  gtk_main_quit();
}

// Errors go to standard error and, when a display is open, to a message box.
void report(const std::string& program, const std::string& text, bool have_display) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), text.c_str());
  if (!have_display) return;
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                          text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), "Error");
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

void add_css(GtkWidget* widget, const std::string& css) {
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

void add_picture(GtkFixed* fixed, const std::string& file) {
  if (file.empty()) return;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  if (!pixbuf) return;  // missing or not a picture: no picture
  // Shown at its own size from the top left, within the picture's area.
  int w = std::min(gdk_pixbuf_get_width(pixbuf), kPictureWidth);
  int h = std::min(gdk_pixbuf_get_height(pixbuf), kPictureHeight);
  GdkPixbuf* part = gdk_pixbuf_new_subpixbuf(pixbuf, 0, 0, w, h);
  GtkWidget* image = gtk_image_new_from_pixbuf(part);
  g_object_unref(part);
  g_object_unref(pixbuf);
  gtk_fixed_put(fixed, image, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string argv0 = argc > 0 && argv[0] ? argv[0] : "app_launcher";
  const std::string program = argv0.substr(argv0.rfind('/') == std::string::npos ? 0 : argv0.rfind('/') + 1);
  const std::string ini = kwo_launcher::ini_path_for(kwo_launcher::invoked_path(argv0));

  Profile profile;
  if (!profile.load(ini)) {
    int e = errno;
    bool display = gtk_init_check(&argc, &argv);
    if (e == ENOENT || e == 0)
      report(program, ini + " doesn't exist. INI filename must be the same as EXE filename.", display);
    else
      report(program, ini + ": " + std::strerror(e), display);
    return 0;
  }

  if (profile.get("DIALOG", "Show", "True") == "False") {
    run_action(profile.get("DIALOG", "DefaultAction", ""));
    return 0;
  }

  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "%s: cannot open the display\n", program.c_str());
    return 0;
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), profile.get("DIALOG", "Caption", "").c_str());
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  std::string icon = profile.get("DIALOG", "Icon", "");
  if (icon.empty() || !gtk_window_set_icon_from_file(GTK_WINDOW(window), icon.c_str(), nullptr))
    gtk_window_set_icon_name(GTK_WINDOW(window), "application-x-executable");
  uint32_t bgr = kwo_launcher::back_color(profile.get("DIALOG", "BackColor", ""));
  char css[128];
  std::snprintf(css, sizeof css, "window { background-color: rgb(%u,%u,%u); background-image: none; }",
                bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
  add_css(window, css);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* fixed = gtk_fixed_new();
  gtk_widget_set_size_request(fixed, kWidth, kHeight);
  gtk_container_add(GTK_CONTAINER(window), fixed);
  add_picture(GTK_FIXED(fixed), profile.get("DIALOG", "Picture", ""));

  int x = kButtonLeft;
  for (int i = 0; i < 4; ++i) {
    const std::string section = "BUTTON" + std::to_string(i + 1);
    if (profile.get(section, "Show", "False") != "True") continue;
    GtkWidget* button = gtk_button_new_with_label(profile.get(section, "Caption", "").c_str());
    gtk_widget_set_name(button, ("button" + std::to_string(i + 1)).c_str());
    gtk_style_context_add_class(gtk_widget_get_style_context(button), "flat");
    add_css(button, "button { min-height: 0; min-width: 0; padding: 0 2px; }");
    gtk_widget_set_size_request(button, kButtonWidth, kButtonHeight);
    gtk_fixed_put(GTK_FIXED(fixed), button, x, kButtonTop);
    g_actions[i] = profile.get(section, "Action", "");
    g_signal_connect(button, "clicked", G_CALLBACK(on_button), GINT_TO_POINTER(i));
    x += kButtonStep;
  }

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
