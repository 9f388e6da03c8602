// The link between the window device's model and the presenter plug-in
// kwo_gtk, which shows the rasters on a display. The plug-in is loaded with
// dlopen the first time a window must appear and a display is named; the
// core never links the toolkit. Without a display, or when the plug-in will
// not load, every call here answers from the model alone.
#pragma once
#include <cstdint>

namespace kwo_win {
struct Display;
struct WinRec;
}

extern "C" {

// What the plug-in calls back: actions on the model, run on the
// interpreter's thread from the event loop.
typedef struct {
  int version;
  // The raster of a window (0x00RRGGBB rows top-down), or NULL.
  const uint32_t *(*raster)(int index, int *w, int *h);
  // The window's client area became w x h.
  void (*resized)(int index, int w, int h);
  // The window manager closed the window.
  void (*closed)(int index);
  // Pointer events: kind 0 press, 1 release, 2 motion; x, y client
  // coordinates (top-down); buttons held after the event (1 left, 2 middle,
  // 4 right); button the one pressed or released; ctrl held.
  void (*pointer)(int index, int kind, int x, int y, int buttons, int button, int ctrl);
  // Ctrl+C over a window.
  void (*copy)(int index);
  // A typed character that no widget takes goes to the prompt.
  void (*character)(int ch);
} KWO_WIN_MODEL_CALLS;

// What the plug-in provides (kwo_gtk_presenter() returns it).
typedef struct {
  int version;
  // 0 when no display can be opened.
  int (*open)(const KWO_WIN_MODEL_CALLS *calls);
  // Screen facts: size, pixels per centimetre, work area, frame extras.
  void (*screen)(int *w, int *h, float *px_cm, int *work, int *frame_w, int *frame_h);
  // A window of client size w x h; quadrant 0-3 or -1 with x, y (x or y
  // -1: keep the quadrant's coordinate; layout nonzero: system placement).
  int (*create)(int index, const char *title, int w, int h, int x, int y, int quadrant, int layout);
  void (*destroy)(int index);
  // Repaint a rectangle of the window from its raster.
  void (*damage)(int index, int x, int y, int w, int h);
  // Show code: 0 hide, 1 restore and raise, 3 iconify.
  void (*show)(int index, int code);
  // Pointer in client coordinates of a window, or -1, -1 when outside;
  // buttons held (1, 2, 4).
  void (*query_pointer)(int index, int *x, int *y, int *buttons, int *ctrl);
  void (*warp_pointer)(int index, int x, int y);
  // Cursor of every window: kind 0 arrow, 1 crosshair, 2 X cursor-font id,
  // 3 the 16 x 16 image (0 clear, 1 black, 2 white, 3 invert); 0 when the
  // id is refused.
  int (*set_cursor)(int kind, int id, const unsigned char *pixels, int hot_x, int hot_y);
  // Outer position of the window's frame.
  void (*position)(int index, int *x, int *y);
  // Unused: the core iterates the default main context, which the toolkit
  // shares; kept so that the table keeps its layout. Null.
  void (*iterate)(int block);
  void (*wait_input)(int fd);
  // Shows a window in a window of another client (an X window id), checked
  // without letting a bad id end the process: 0 when it does not exist,
  // else 1 with its client size.
  int (*adopt)(int index, uint64_t id, int *w, int *h);
} KWO_WIN_PRESENTER;

typedef const KWO_WIN_PRESENTER *(*KWO_WIN_PRESENTER_ENTRY)(void);
}

#include <cfenv>

namespace kwo_win {
// The toolkit's own floating-point work must not raise the interpreter's
// arithmetic-error flags: every call into the presenter keeps them.
struct FpKeep {
  std::fexcept_t flags;
  FpKeep() { std::fegetexceptflag(&flags, FE_ALL_EXCEPT); }
  ~FpKeep() { std::fesetexceptflag(&flags, FE_ALL_EXCEPT); }
};
// The presenter when loaded (loading it on first call when a display is
// named), else NULL.
const KWO_WIN_PRESENTER *presenter();
// Fills display facts from the presenter when one is in use.
void present_query_display(Display *d);
// Shows window w in the caller's window id: false when there is no
// presenter or no such window; the client size in *cw, *ch.
bool present_adopt(WinRec *w, uint64_t id, int *cw, int *ch);
}  // namespace kwo_win
