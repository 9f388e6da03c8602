// What the files of the presenter share: the model's calls, the shown
// virtual windows and the container that places children at the model's
// rectangles. Each area (controls, painted grids, menus, dialogs, the
// desktop services) is a file of its own with the entry points below.
#pragma once

#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "ddevices/win_present.h"
#include "wincontrols/gview_grid.h"
#include "widgets/gui_view.h"
#include "wintoolkit/vwindows.h"

namespace kg {

// ---- The model ----
extern const KWO_WIN_MODEL_CALLS *g_model;
// An action with its kind and target filled, the rest zero.
KWO_GUI_ACTION action(int kind, KWO_ULONG widget, KWO_WINDOW window);
// Sends an action to the model (nothing once the display is lost); answers
// what KWO_GuiAction answers.
int send(const KWO_GUI_ACTION &a);
// KWO_GA_MOD_* of a GDK modifier state.
int modifiers_of(guint state);
// 1 left, 2 middle, 4 right of a GDK button number.
int button_code(guint button);
// The buttons held in a GDK modifier state, as 1 | 2 | 4.
int buttons_of(guint state);
// The X connection is gone: nothing may touch GTK any more.
bool display_lost();

// ---- Window device windows (kwo_gtk.cpp, gtk_glchild.cpp) ----
// The drawing area of a window device window, or null.
GtkWidget *og_area(int index);
// Puts a window's raster into an X window (error-trapped): false when the
// window has none.
bool put_raster(GdkWindow *gw, int index);
// The presenter's gl_child slot: the native child of an object-graphics
// window for OpenGL (visual 0 destroys it).
uint64_t glchild_make(int index, uint64_t visual);
// The window's native child, or null; kept at the area's size.
GdkWindow *glchild_of(int index);
void glchild_resize(int index, int width, int height);

// ---- Shown virtual windows ----
struct Shown;
// What an area does when the model reports on one of its windows; null
// slots do nothing.
struct AreaOps {
  void (*changed)(Shown *s, const KWO_VWINDOW *v);          // title, text, state, or a value of the widget
  void (*damaged)(Shown *s, int x, int y, int w, int h);   // a rectangle to repaint
  void (*moved)(Shown *s, const KWO_VWINDOW *v);           // after the foundation placed it
  void (*destroyed)(Shown *s);                             // before the GTK widgets go; free data here
};

struct Shown {
  KWO_WINDOW handle = 0, parent = 0;
  KWO_ULONG widget = 0;
  int kind = 0;       // KWO_VW_*
  int role = 0;       // KWO_GV_*
  int type = -1;      // KWO_WIDGET_*, -1 for none
  int x = 0, y = 0, w = 0, h = 0;
  KWO_ULONG state = 0, style = 0;
  // outer: what the parent's place holds (for a top-level frame, the
  // GtkWindow); place: where children go (a kg place), or null; control: the
  // GTK widget that shows the piece (may be outer itself).
  GtkWidget *outer = nullptr, *place = nullptr, *control = nullptr;
  const AreaOps *ops = nullptr;
  void *data = nullptr;  // the area's own record
};

// The shown record of a window, or null.
Shown *shown(KWO_WINDOW handle);
// The shown record a GTK widget belongs to (set with tag()), or null.
Shown *shown_of(GtkWidget *w);
// The X window id of a stub's area, made native (0 for other windows or off X).
uint64_t stub_native_id(KWO_WINDOW handle);
void tag(GtkWidget *w, Shown *s);
// The GtkWindow of the top-level frame holding a window, or null.
GtkWindow *toplevel_of(KWO_WINDOW handle);
// The shown top-level frame of a widget id's top-level base, or null.
Shown *top_shown_of_widget(KWO_ULONG widget);
// Every shown record, in no order (for the desktop services).
void for_each_shown(void (*fn)(Shown *s, void *data), void *data);

// ---- The place container: children at fixed rectangles ----
// A container that gives each child exactly the rectangle it was put at and
// asks for no size of its own beyond what it is given (size_request).
GtkWidget *place_new();
void place_put(GtkWidget *place, GtkWidget *child, int x, int y, int w, int h);
void place_move(GtkWidget *place, GtkWidget *child, int x, int y, int w, int h);
// Gives a child of a place its model rectangle now, ahead of the layout.
void place_allocate_now(GtkWidget *child);
// Children lie in the place's own GDK window, clipped to it.

// ---- Areas: each makes the GTK side of the windows of its kinds ----
// Each maker fills s->outer (and place, control, ops, data as it needs);
// answers false when it shows nothing for the window (the foundation then
// puts an empty place there, so that children still have a parent).
// KWO_VW_CONTROL (gtk_controls.cpp): buttons, labels, sliders, texts, stubs;
// it hands lists, droplists, comboboxes and tabs to choice_make
// (gtk_choice.cpp) and scroll frames to scroll_make (gtk_scroll.cpp).
bool controls_make(Shown *s, const KWO_VWINDOW *v);
bool choice_make(Shown *s, const KWO_VWINDOW *v);
bool scroll_make(Shown *s, const KWO_VWINDOW *v);
// A base's window (top-level frame or child base) was made with its place:
// scroll bars and frames of scrolling and framed bases (gtk_scroll.cpp).
void bases_made(Shown *s, const KWO_VWINDOW *v);
void tab_page_changed(KWO_ULONG tab);                       // a page of the tab came or went (gtk_choice.cpp)
void choice_log_allocations(Shown *s, GtkWidget *w);       // KWO_GTK_CHOICE_LOG: w's allocations (gtk_choice.cpp)
void scrollbar_fit(GtkWidget *bar);                        // a scroll bar takes any length it is given (gtk_scroll.cpp)
bool frame_border(Shown *s, const KWO_VWINDOW *v);         // a bordered window's place: border, children inside (gtk_scroll.cpp)
// A menu button was clicked: its pull-down menu drops (gtk_menus.cpp).
void menus_button_clicked(Shown *button);
bool grid_make(Shown *s, const KWO_VWINDOW *v);      // KWO_VW_GRID: table, tree, property sheet (gtk_grid.cpp)
// A property sheet's cell editor over a value cell (false: none opened),
// an editor let go with its sheet, the value samples (gtk_propsheet.cpp).
bool sheet_open_editor(Shown *s, const KWO_GRID_CELL &cell);
void sheet_forget(Shown *s);
// After a click on a name: the current cell's editor opens with the focus,
// or, with no current cell (several rows marked), the open editor closes.
void sheet_focus_current(Shown *s);
void sheet_paint_samples(cairo_t *cr, PangoLayout *layout, const KWO_GRID_PAINT *p);
// A sheet's size or rows changed: the open editor follows its cell, or hides
// while the cell is not shown (gtk_propsheet.cpp).
void sheet_follow(Shown *s);
// The twelve fill patterns of property cells (gtk_propfill.cpp): tile k
// (32 x 32) painted at (x, y), nothing for another k; the palette of the
// tiles opened below a widget, right-aligned with it (false when it cannot
// be), chose(k, data) after a click on tile k, closed(data) whenever it
// goes (chosen, Escape, a click elsewhere, closed by its opener).
void fill_tile_paint(cairo_t *cr, int k, double x, double y);
bool fill_palette_open(GtkWidget *editor, void (*chose)(int, void *), void (*closed)(void *), void *data);
bool fill_palette_open_for(void *data);
void fill_palette_close();
// The popups of property-sheet editors (gtk_proppopup.cpp): a number
// cell's slider and a string cell's text, below the anchor widget (the
// editor) and kept on its monitor. show(text) after each change, commit(text,
// close) for a value to commit (null: the editor's own text; close ends the
// edit), closed() whenever the popup goes.
struct PopupHooks {
  void (*show)(const char *text, void *data);
  void (*commit)(const char *text, bool close, void *data);
  void (*closed)(void *data);
  void *data;
};
bool number_popup_open(GtkWidget *anchor, KWO_ULONG sheet, KWO_LONG comp, KWO_LONG row, const PopupHooks &hooks);
bool edit_popup_open(GtkWidget *anchor, GtkWidget *font_of, const char *text, bool editable, const PopupHooks &hooks);
bool prop_popup_open_for(void *data);
// The program changed the cell of the popup open for data: the slider goes
// to the cell's value, the text popup shows text, a list selects item (none
// when negative); none stores anything.
void prop_popup_follow(void *data, const char *text, int item);
// A list popup of an enumerated, boolean or drawn cell: its items (text),
// the one selected, the item height and how many show; paint, when given,
// draws item i's sample instead of its text. The hooks get the item's
// index as text: show when a key moves the selection, commit (closing) on
// a click, Enter, or a press on the editor dragged in and released on an
// item.
typedef void (*ListItemPaint)(cairo_t *cr, PangoLayout *layout, int item, int x, int y, int w, int h, bool selected,
                              void *data);
struct ListPopupSpec {
  const char *title = "";
  std::vector<std::string> items;
  int selected = -1, item_h = 16, content_w = 0;
  double shown = 1;
  ListItemPaint paint = nullptr;
};
bool list_popup_open(GtkWidget *anchor, const ListPopupSpec &spec, const PopupHooks &hooks);
// The colours of list popups and value samples: the list's background
// (items drawn on sample), text, and the selected item's; in dark mode
// from the dark palette (lists on its list colour, samples on its editable
// text colour).
struct Rgb {
  double r, g, b;
};
struct ListColours {
  Rgb list, sample, text, sel, sel_text;
};
ListColours list_colours();
// A colour of the colour table in force (light or dark) by its index.
Rgb palette(int index);
void set_colour(cairo_t *cr, const Rgb &c);
void prop_popup_close();
// A colour of the colour table (an index of the dark palette) as CSS "#rrggbb".
std::string dark_css_rgb(int index);
// A w x h popup's screen place for an anchor widget; a widget's rectangle on
// the screen; the pointer and keys grabbed for a popup window.
void popup_fit(GtkWidget *anchor, int w, int h, int *x, int *y);
bool widget_screen_rect(GtkWidget *w, GdkRectangle *r);
void popup_grab(GtkWidget *win);
void grid_frame_changed(Shown *frame);                // a table's frame changed: its grid windows show it (gtk_grid.cpp)
void grid_drag_cursor(GdkCursor *cursor);             // the cursor put on our windows, shown during a tree drag (gtk_grid.cpp)
bool menus_make(Shown *s, const KWO_VWINDOW *v);     // KWO_VW_MENU, KWO_VW_POPUP (gtk_menus.cpp)
// A top-level frame was made: its menu bars go into box (a vertical
// GtkBox above the client place); called again when the model changes it.
void menus_attach_bar(Shown *top, GtkWidget *box);
// Key presses on a top-level window before GTK's own handling (accelerators,
// Tab navigation): true when taken.
bool menus_key(Shown *top, GdkEventKey *e);
void menus_popup(const KWO_GUI_POPUP_REQUEST *request);  // gtk_menus.cpp
// A shown window was made or changed: its tooltip and the model's focus.
void menus_follow(Shown *s, const KWO_VWINDOW *v);
int dialogs_show(const KWO_GUI_DIALOG_REQUEST *request); // gtk_dialogs.cpp
void dialogs_start();  // once GTK is up: the help window follows its model (gtk_dialogs_help.cpp)
// The style sheet that makes GTK's sizes the model's (gtk_style.cpp):
// installed once GTK is up; style_widget gives a control the font of its
// widget and the classes its piece needs.
void style_start();
void style_widget(Shown *s, GtkWidget *w);
// Drops from other programs and the desktop clipboard (gtk_dnd.cpp):
// called once GTK is up and for every shown window once made.
void dnd_start();
void dnd_attach(Shown *s);
// Desktop services (gtk_desktop.cpp): called once GTK is up and once per
// shown top-level frame and draw area.
void desktop_start();
void desktop_top_made(Shown *top);
void desktop_top_changed(Shown *top);  // the model changed the frame
void desktop_draw_made(Shown *s, GtkWidget *area);
void desktop_cursor_request(int request);
// A window's own cursor (null: the arrow), shown now or, while the wait or
// a drag's cursor lies over every window, when that ends.
void desktop_own_cursor(GdkWindow *gw, GdkCursor *cursor);
// Runs a dialog modally from the interpreter's call until it answers (a
// GtkResponseType) or the display is lost (kDialogLost: the dialog is gone
// with the display, never touch it again).
constexpr int kDialogLost = -1000;
int desktop_run_dialog(GtkDialog *d);

// ---- Labels (gtk_label.cpp) ----
// A GtkLabel with no minimum size that draws inside its allocation: longer
// text is cut at the control's edge. Its natural size is the text's, or the
// one set (-1 in a direction: the text's there); a size set as fixed is its
// minimum as well.
GtkWidget *clip_label_new();
void clip_label_set_size(GtkWidget *label, int width, int height, bool fixed);

// ---- Draw areas (gtk_vwin.cpp) ----
// A drawing area painting a window device raster, for WIN windows and draw
// widgets alike; the raster's index is read at each paint.
GtkWidget *raster_area_new(int index);
// The shown draw widget of a window device index, or null.
Shown *draw_of_index(int index);

// The window sink (gtk_vwin.cpp) and the first walk over windows made
// before the presenter came up.
// Windows are made when the loop next turns (make_pending_now makes them at
// once, for an area that needs one now).
void window_sink(int change, const KWO_VWINDOW *v);
void show_existing();
void make_pending_now();

}  // namespace kg
