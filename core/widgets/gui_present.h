/* The presenter interface, version 7: what the core and the presenter
 * plug-in (kwo_gtk) say to each other, for the window device's windows and
 * the widgets' virtual windows alike. Inwards every user action goes
 * through the one entry, KWO_GuiAction (the model calls' action); outwards
 * the presenter is told of virtual windows, cursor, dialog and popup
 * requests, and shows the window device's rasters. The core refuses a
 * plug-in of an older version. */
#ifndef KWO_WIDGETS_GUI_PRESENT_H
#define KWO_WIDGETS_GUI_PRESENT_H

#include <stdint.h>

#include "widgets/gui_action.h"

KWO_BEGIN_DECLS

/* Version 6: the desktop clipboard's set_entries (wintoolkit/gview_dnd.h),
 * the KWO_GA_MOD_LOCK bit and native_id. Version 7: set_cursor names the
 * window. */
#define KWO_GUI_PRESENTER_VERSION 7

/* A window device window as the window of an action: its index with the top
 * bit set (virtual-window handles never reach it). */
#define KWO_GUI_WIN_BIT 0x8000000000000000ULL
#define KWO_GUI_WIN_WINDOW(index) (KWO_GUI_WIN_BIT | (uint64_t)(uint32_t)(index))
#define KWO_GUI_IS_WIN_WINDOW(w) (((w)&KWO_GUI_WIN_BIT) != 0)
#define KWO_GUI_WIN_INDEX(w) ((int)(uint32_t)((w) & 0xffffffffULL))

/* An object-graphics window as the window of an action: a window device
 * handle with bit 30 of the index set. The presenter shows it as a window
 * device window of that index (create, damage, show, destroy) painting its
 * og_raster. */
#define KWO_GUI_OG_BIT 0x40000000u
#define KWO_GUI_OG_WINDOW(index) KWO_GUI_WIN_WINDOW(KWO_GUI_OG_BIT | (uint32_t)(index))
#define KWO_GUI_IS_OG_WINDOW(w) (KWO_GUI_IS_WIN_WINDOW(w) && (((uint32_t)(w)) & KWO_GUI_OG_BIT) != 0)
#define KWO_GUI_OG_INDEX(w) ((int)(((uint32_t)(w)) & ~KWO_GUI_OG_BIT))

/* Actions on a window device window (widget 0, window KWO_GUI_WIN_WINDOW):
 *   KWO_GA_RESIZE width, height of the client area
 *   KWO_GA_CLOSE
 *   KWO_GA_PRESS, KWO_GA_RELEASE x, y (client, top-down), button the one
 *     pressed or released (1, 2, 4), index the buttons held after it
 *   KWO_GA_POINTER_MOVE x, y, button the buttons held
 *   KWO_GA_COPY (Ctrl+C)
 *   KWO_GA_KEY, KWO_GA_TEXT a key no widget takes
 * modifiers KWO_GA_MOD_* throughout. */

/* The index of set_cursor for every window device window. */
#define KWO_GUI_WIN_ALL (-1)

/* Cursor requests. */
enum {
  KWO_GUI_CURSOR_ARROW = 0, /* the cursor of before (a drag's saved one) */
  KWO_GUI_CURSOR_NO = 1,    /* the system "no" cursor */
  KWO_GUI_CURSOR_COPY_ON = 2,  /* the copy overlay on the drag image */
  KWO_GUI_CURSOR_COPY_OFF = 3,
  KWO_GUI_CURSOR_WAIT = 4,
  KWO_GUI_CURSOR_WAIT_OFF = 5
};

/* Theme cursors by name (set_cursor kind 4): "text", "move", "nwse-resize",
 * "nesw-resize", "ew-resize", "ns-resize", "wait". */
enum {
  KWO_GUI_NAMED_TEXT = 0,
  KWO_GUI_NAMED_MOVE,
  KWO_GUI_NAMED_NWSE,
  KWO_GUI_NAMED_NESW,
  KWO_GUI_NAMED_EW,
  KWO_GUI_NAMED_NS,
  KWO_GUI_NAMED_WAIT,
  KWO_GUI_NAMED_COUNT
};

/* A popup menu to show: the menu base's entries below the owner at x, y
 * (owner client coordinates); a choice comes back as KWO_GA_MENU_COMMAND on
 * the menu base with the entry's command id, a cancel as nothing. */
typedef struct {
  KWO_ULONG owner;
  KWO_ULONG menu;
  KWO_INT x, y;
} KWO_GUI_POPUP_REQUEST;

/* A dialog to show; the answer comes back as KWO_GA_DIALOG_ANSWER. The
 * record is the widget layer's dialog record of the kind; pending is the
 * request as the toolkit prepared it (message lines and buttons, the file
 * dialog's filters and folder: wintoolkit/wtk_dialogs.h). */
typedef struct {
  KWO_INT kind; /* 1 message box, 2 file, 3 printer setup, 4 print job, 5 connection */
  struct WIDGET_DIALOG_REC_s *dialog;
  const struct KWO_WIN_DIALOG_PENDING *pending;
} KWO_GUI_DIALOG_REQUEST;

/* What the plug-in calls back, on the interpreter's thread from the event
 * loop. */
typedef struct {
  int version;
  /* The raster of a window device window (0x00RRGGBB rows top-down), or NULL. */
  const uint32_t *(*raster)(int index, int *w, int *h);
  /* Every action: KWO_GuiAction. */
  int (*action)(const KWO_GUI_ACTION *action);
  /* ---- version 3 ---- */
  /* The picture of an object-graphics window (window index with
   * KWO_GUI_OG_BIT, as the presenter was given it in create): BGRA rows
   * bottom-up of pitch pixels, or NULL when none is presented; the window
   * then asks for one with KWO_GA_EXPOSE. */
  const unsigned char *(*og_raster)(int index, int *w, int *h, int *pitch);
} KWO_WIN_MODEL_CALLS;

/* What the plug-in provides (kwo_gtk_presenter() returns it). */
typedef struct {
  int version;
  /* 0 when no display can be opened. */
  int (*open)(const KWO_WIN_MODEL_CALLS *calls);
  /* Screen facts: size, pixels per centimetre, work area, frame extras. */
  void (*screen)(int *w, int *h, float *px_cm, int *work, int *frame_w, int *frame_h);
  /* A window device window of client size w x h; quadrant 0-3 or -1 with
   * x, y (x or y -1: keep the quadrant's coordinate; layout nonzero: system
   * placement). */
  int (*create)(int index, const char *title, int w, int h, int x, int y, int quadrant, int layout);
  void (*destroy)(int index);
  /* Repaint a rectangle of the window from its raster. */
  void (*damage)(int index, int x, int y, int w, int h);
  /* Show code: 0 hide, 1 restore and raise, 3 iconify. */
  void (*show)(int index, int code);
  /* Pointer in client coordinates of a window, or -1, -1 when outside;
   * buttons held (1, 2, 4). */
  void (*query_pointer)(int index, int *x, int *y, int *buttons, int *ctrl);
  void (*warp_pointer)(int index, int x, int y);
  /* The cursor of one window (index as in create: an object-graphics
   * window's own), or with KWO_GUI_WIN_ALL the cursor that every window
   * device window without one of its own shows, those made later too (the
   * device's class cursor). Kind 0 arrow, 1 crosshair, 2 X cursor-font id,
   * 3 the 16 x 16 image (0 clear, 1 black, 2 white, 3 invert), 4 a cursor of
   * the desktop's theme by name (id KWO_GUI_NAMED_*); 0 when the id is
   * refused. A window's own cursor goes with the window. */
  int (*set_cursor)(int index, int kind, int id, const unsigned char *pixels, int hot_x, int hot_y);
  /* Outer position of the window's frame. */
  void (*position)(int index, int *x, int *y);
  /* Unused: the core iterates the default main context, which the toolkit
   * shares; kept so that the table keeps its layout. Null. */
  void (*iterate)(int block);
  void (*wait_input)(int fd);
  /* Shows a window in a window of another client (an X window id), checked
   * without letting a bad id end the process: 0 when it does not exist,
   * else 1 with its client size. */
  int (*adopt)(int index, uint64_t id, int *w, int *h);
  /* ---- version 2 ---- */
  /* Virtual windows made, changed, moved, damaged, destroyed; null: the
   * presenter shows none yet. */
  KWO_GUI_WINDOW_SINK window;
  /* Cursor requests (KWO_GUI_CURSOR_*), popup and dialog requests; null
   * ones are not shown (a popup then chooses nothing, a dialog answers as
   * without a display). */
  void (*cursor_request)(int request);
  void (*popup)(const KWO_GUI_POPUP_REQUEST *request);
  int (*dialog)(const KWO_GUI_DIALOG_REQUEST *request);
  /* ---- version 4 ---- */
  /* The native drawing child of an object-graphics window (index as in
   * create) for OpenGL to draw into, made with the X visual given and kept
   * at the window's client size: its X window id, or 0 when none can be
   * made (the window then shows its picture as before). A visual of 0
   * destroys the child. While the window has a child the presenter paints
   * it from og_raster when exposed, and asks for a new frame with
   * KWO_GA_EXPOSE when og_raster has none. */
  uint64_t (*gl_child)(int index, uint64_t visual);
  /* ---- version 5 ---- */
  /* A new caption for a window made by create (no effect on a window of
   * another client). */
  void (*set_title)(int index, const char *title);
  /* ---- version 6 ---- */
  /* The X window id of a virtual window the presenter shows with a native
   * window of its own (a stub's area: KWO_VW_STUB), made native and
   * realized when asked; 0 for any other window or when none can be made. */
  uint64_t (*native_id)(KWO_WINDOW window);
} KWO_WIN_PRESENTER;

typedef const KWO_WIN_PRESENTER *(*KWO_WIN_PRESENTER_ENTRY)(void);

/* ---- The core's side of the outward requests ---- */
typedef void (*KWO_GUI_CURSOR_SINK)(int request);
typedef void (*KWO_GUI_POPUP_SINK)(const KWO_GUI_POPUP_REQUEST *request);
typedef int (*KWO_GUI_DIALOG_SINK)(const KWO_GUI_DIALOG_REQUEST *request);
extern KWO_EXPORT KWO_GUI_CURSOR_SINK KWO_GuiCursorSink;
extern KWO_EXPORT KWO_GUI_POPUP_SINK KWO_GuiPopupSink;
extern KWO_EXPORT KWO_GUI_DIALOG_SINK KWO_GuiDialogSink;
KWO_EXPORT void KWO_GuiCursorRequest(int request);
KWO_EXPORT void KWO_GuiPopupRequest(const KWO_GUI_POPUP_REQUEST *request);
/* 1 when a presenter showed the dialog (its answer comes as an action),
 * 0 when none did: the caller answers as without a display. */
KWO_EXPORT int KWO_GuiDialogRequest(const KWO_GUI_DIALOG_REQUEST *request);

/* Where actions on window device windows go: set by the window device. */
typedef int (*KWO_GUI_WIN_ACTIONS)(const KWO_GUI_ACTION *action);
extern KWO_EXPORT KWO_GUI_WIN_ACTIONS KWO_GuiWinActions;
/* Where actions on object-graphics windows go: set by their device. */
extern KWO_EXPORT KWO_GUI_WIN_ACTIONS KWO_GuiOgWinActions;

/* A draw widget's window device window: actions on the window also reach
 * the widget (set when the draw widget's window is made, 0 unbinds). */
KWO_EXPORT void KWO_GuiWinBindWidget(int index, KWO_ULONG widget);
KWO_EXPORT KWO_ULONG KWO_GuiWinWidget(int index);

/* The native window id the presenter gives a virtual window (its native_id),
 * or 0 without a presenter. */
KWO_EXPORT uint64_t KWO_GuiNativeId(KWO_WINDOW window);

/* Binds the outward sinks to a loaded presenter (null: unbinds). */
KWO_EXPORT void KWO_GuiBindPresenter(const KWO_WIN_PRESENTER *presenter);

KWO_END_DECLS

#endif
