// Internals shared by the window device's sources: the window table, the
// device state and the routines the keyword, cursor and presenter code use.
#pragma once
#include <string>

#include "dgraphics/dgraphics_int.h"
#include "win_raster.h"
#include "win_toolkit.h"

namespace kwo_win {

struct WinRec {
  int index = 0;
  int flags = 0;  // bit 0 real window, bit 1 window of the caller, bit 2 a draw widget's window
  int retain = 0;
  KWO_ULONG widget = 0;  // the draw widget of a widget window
  Raster r;
  bool shown = false, iconic = false, presented = false;
  std::string title;
  WinRec *next = nullptr;
};

inline Cursor crosshair() {
  Cursor c;
  c.kind = 1;
  return c;
}

struct State {
  WinRec *buckets[64] = {};
  WinRec *free_high = nullptr, *free_low = nullptr;
  int next_free = 32;
  WinRec *current = nullptr;
  int function = 3;
  KWO_LONG write_mask = 0xFFFFFF;  // language order
  bool decomposed = true;
  uint32_t pen_color = 0;
  int pen_width = 1, pen_style = 0;
  bool pen_set = false;
  std::vector<Pt> points;
  KWO_LONG channel = 0;
  bool flushing = false;
  int default_retain = 0;
  Font *font = nullptr;
  std::string font_face, tt_font;
  KWO_LONG tt_last = 0;
  Cursor cursor = crosshair();  // the class cursor of every window
  bool cursor_shown = false;
};
State &st();
KWO_GR_DEVICE &dev();

// Window table and current window.
WinRec *find(int index);
WinRec *lookup(int index, bool create);
void delete_window(int index, bool destroy);
void set_current(int index);
void pick_current();
void update_aspect();
int default_width();
int default_height();
// Creates window 0 when no window is current.
void ensure_current();
// Gives a window a raster of the new size with the old picture at its top
// left, as a backing store follows its window's size; the device sizes
// follow when it is current. False when the raster cannot be made (the old
// one stays).
bool resize_raster(WinRec *w, int width, int height);

// Drawing helpers.
uint32_t color_ref(KWO_LONG c);
Paint paint_for(KWO_LONG channel, int function);
void flush_lines();
// Marks a window's rectangle changed (raster coordinates) for the presenter.
void changed(WinRec *w, int x, int y, int width, int height);
void rect_copy(KWO_LONG xs, KWO_LONG ys, KWO_LONG nx, KWO_LONG ny, KWO_LONG xd, KWO_LONG yd, int from);

// Slots of the keyword and cursor source.
void device_keywords(int argc, KWO_VARIABLE *argv[], char *argk);
void device_help(int argc, KWO_VARIABLE *argv[]);
void cursor(int mode, KWO_MOUSE *m);

// Presenter glue (win_present.cpp).
void present_window(WinRec *w, int x, int y);
void present_destroy(WinRec *w);
void present_show(WinRec *w, int code);
void present_flush();
// The window of that index is gone: what the event loop held back for it is
// dropped (a new window of the same index must not get it).
void present_forget(int index);
const char *graphics_function_name(int f);

}  // namespace kwo_win
