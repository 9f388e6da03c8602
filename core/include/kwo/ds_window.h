/* Object-graphics windows: the window context that the MESA device (and the
 * WINDOW device, once the GL plug-in is in) keeps beside its device context,
 * the picture each window shows, and the actions the screen (or a test)
 * sends to it. Everything here lives on the interpreter thread; without a
 * display the windows exist in memory only. */
#ifndef KWO_DS_WINDOW_H
#define KWO_DS_WINDOW_H

#include "kwo/devservices.h"
#include "widgets/gui_action.h"

KWO_BEGIN_DECLS

/* Window states. */
#define KWO_DSWIN_WIDGET 0x1     /* belongs to a draw widget */
#define KWO_DSWIN_GIVEN 0x2      /* window given by the caller, never destroyed here */
#define KWO_DSWIN_MADE 0x4       /* the device made or adopted the window */
#define KWO_DSWIN_DESTROYING 0x8
#define KWO_DSWIN_DESTROYED 0x10

/* Tool-window event-mask bits. */
#define KWO_DSWIN_EV_BUTTON 0x1
#define KWO_DSWIN_EV_MOTION 0x2
#define KWO_DSWIN_EV_KEYBOARD 0x4
#define KWO_DSWIN_EV_TRACKING 0x8
#define KWO_DSWIN_EV_TIMER 0x10
#define KWO_DSWIN_EV_WHEEL 0x20
#define KWO_DSWIN_EV_EXPOSE 0x100
#define KWO_DSWIN_EV_RESIZE 0x200
#define KWO_DSWIN_EV_SCROLL 0x400

/* What CreateDrawable of a window device takes in its pointer argument. */
typedef struct {
  const char *title;       /* frame caption */
  uint64_t externalWindow; /* a window of another client to draw into, 0 none */
  int32_t widget;          /* 1: a draw widget's window, never shown as a frame of its own */
} KWO_DS_WIN_DRAWABLE_ARGS;

/* The window part of a window device's context. */
typedef struct KWO_DS_WINCONTEXT_s {
  struct KWO_DS_WINCONTEXT_s *next; /* process-wide list, newest first */
  KWO_DS_CONTEXT *dev;
  int32_t index;          /* the window's number among the object-graphics windows */
  int32_t state;          /* KWO_DSWIN_* */
  int32_t retainMode;     /* 0 or 2 */
  int32_t clientRect[4];  /* x, y, width, height at the last size synchronisation */
  int32_t location[2];    /* frame position on the screen */
  int32_t visible;        /* 1 shown, 0 hidden */
  int32_t iconic;         /* 1 iconified */
  int32_t software;       /* 1 for MESA */
  int32_t pictureValid;   /* a frame was presented since the last size change */
  int32_t presented;      /* frames presented (each tells the screen) */
  int32_t shown;          /* 1 while a presenter shows the window */
  uint64_t external;      /* the given window, 0 none */
  char title[129];
  /* The picture: BGRA rows bottom-up, pitch pixels a row. */
  UCHAR *pixels;
  int32_t width, height, pitch;
  void *osmesa;           /* the software context drawing into pixels */
  /* Cursors */
  uint32_t cursorState;   /* 0x1 hidden, 0x40 wait cursor on, 0x100000 free the replaced one */
  int64_t cursorCode;     /* last request's code or registered name's identifier, 0 none */
  int32_t cursorKind;     /* what the screen shows: presenter set_cursor kind and id */
  int32_t cursorId;
  unsigned char cursorImage[256]; /* 16 x 16: 0 clear, 1 black, 2 white */
  int32_t cursorHot[2];
  /* Tool windows */
  uint32_t eventMask;
  int32_t pointerInside;
  float timerInterval;    /* seconds */
  int32_t timerArmed;     /* 1 while a tick is pending */
  uint32_t timerSource;   /* the main loop's timeout of the pending tick, 0 none */
  int32_t timerQueued;    /* 1 while a timer event waits to be taken */
  int32_t lastX, lastY;   /* last pointer position, client coordinates from the top */
  int32_t pendingSize[2]; /* a size from the screen that came while drawing, 0 none */
  int32_t pendingClose;   /* closed while a draw ran: the object goes when it ends */
} KWO_DS_WINCONTEXT;

/* A cursor request of the window extension's SetCursor (its pointer
 * argument): code 0x80000 names a registered cursor, code 0x20 gives a
 * 16 x 16 image (row r, column c is bit c of row r). */
typedef struct {
  int64_t name;
  const uint16_t *image;
  const uint16_t *mask;
  int32_t hasMask;
  int32_t hot[2];
} KWO_DS_CURSOR_REQUEST;

/* Registers a cursor under a name identifier: 1 when the name has one now
 * (an existing one is kept unless replace); without a mask the image is
 * the mask. */
KWO_EXPORT int KWO_CursorRegister(int64_t name, const uint16_t *image, const uint16_t *mask, int hot_x, int hot_y,
                                  int replace);
KWO_EXPORT int KWO_CursorKnown(int64_t name);
KWO_EXPORT void KWO_GrWindowFreeCursors(void);

/* The window part of a context, or NULL for a context of no window device. */
KWO_EXPORT KWO_DS_WINCONTEXT *KWO_DsWinContextOf(KWO_DS_CONTEXT *dev);
/* The handle actions name the window by (KWO_GUI_OG_WINDOW(index)). */
KWO_EXPORT KWO_WINDOW KWO_DsWinHandle(KWO_DS_CONTEXT *dev);
KWO_EXPORT KWO_DS_WINCONTEXT *KWO_DsWinContextFind(KWO_WINDOW handle);
/* The picture of a window: BGRA rows bottom-up of pitch pixels; NULL when
 * it has none yet. */
KWO_EXPORT const UCHAR *KWO_DsWinRaster(int index, int *w, int *h, int *pitch);
/* The same for the presenter, by the index it was given (KWO_GUI_OG_BIT set). */
KWO_EXPORT const unsigned char *KWO_DsWinScreenRaster(int index, int *w, int *h, int *pitch);

/* Actions on object-graphics windows (KWO_GuiAction routes them here). */
KWO_EXPORT int KWO_DsWinActions(const KWO_GUI_ACTION *action);

/* Tool-window events, as the window model makes them; the tool window's
 * queue installs the sink (NULL: nobody takes them). args by type:
 * 1 press x, y, buttons, modifiers, clicks; 2 release x, y, buttons;
 * 3 motion x, y, modifiers; 4 key IsASCII, Character, KeyValue, x, y,
 * press, release, modifiers; 5 expose x, y, w, h; 6 resize w, h; 7 enter;
 * 8 exit; 10 timer; 12 wheel x, y, delta, modifiers. */
typedef void (*KWO_DS_WIN_EVENT_SINK)(KWO_DS_WINCONTEXT *win, int type, const int32_t *args, int nargs);
/* Answers the sink it replaces. */
KWO_EXPORT KWO_DS_WIN_EVENT_SINK KWO_DsWinSetEventSink(KWO_DS_WIN_EVENT_SINK sink);
/* A timer tick: one timer event unless one is still queued. */
KWO_EXPORT void KWO_DsWinTimerTick(KWO_DS_WINCONTEXT *win);

/* Timer limits: intervals are clamped to [shortest, longest] seconds. */
#define KWO_DSWIN_TIMER_MIN 0.005f
#define KWO_DSWIN_TIMER_MAX 1000.0f

/* The registry init of "MESA". */
KWO_EXPORT DIST *KWO_GrMesaDeviceInit(DIST *table);
/* The registry init of "WINDOW": the OpenGL plug-in's table, or NULL (and
 * no message) when the plug-in is not installed. */
KWO_EXPORT DIST *KWO_GrWindowDeviceInit(DIST *table);

/* What the window devices report to the window object (object graphics
 * core): the frame moved or the client size changed. */
KWO_EXPORT void KWO_igWindowUpdateRect(KWO_DS_CONTEXT *dev, int32_t x, int32_t y, int32_t w, int32_t h);

KWO_END_DECLS

#endif
