/* What the screen and the model say to each other. Inwards: every user
 * action (a click, a key, a drag, a close) enters through KWO_GuiAction,
 * which applies the widget's event rules to the model and queues the events
 * the language sees; it never runs the interpreter. Outwards: the virtual
 * windows the toolkit makes, moves and destroys are told to whoever shows
 * them (the presenter plug-in, or nobody without a display). Tests drive the
 * same entry. */
#ifndef KWO_WIDGETS_GUI_ACTION_H
#define KWO_WIDGETS_GUI_ACTION_H

#include "widgets/widget.h"

KWO_BEGIN_DECLS

/* ---- Actions ---- */
typedef enum {
  KWO_GA_CLICK = 1,        /* button, list item (index), tab (index), menu entry; combobox arrow: flag 1 drops
                              the list, 0 closes it */
  KWO_GA_PRESS,            /* pointer button down: x, y, button */
  KWO_GA_RELEASE,          /* pointer button up: x, y, button; texts: index = caret, width = selection length */
  KWO_GA_DOUBLE_CLICK,     /* x, y, button; lists: index */
  KWO_GA_KEY,              /* text = GDK key name ("Return", "a", "Tab"), modifiers; flag 1 press, 0 release;
                              index = the key value when known (draw widgets) */
  KWO_GA_TEXT,             /* typed text (UTF-8) at the caret */
  KWO_GA_PASTE,            /* text pasted at the caret */
  KWO_GA_ITEM_CHOSEN,      /* droplist, combobox: index; combobox edit: index -1, text */
  KWO_GA_SLIDER,           /* index = position; flag 1 while dragging, 0 released; property sheets: a popup's
                              value text for cell (flag component, index row), stored with no event */
  KWO_GA_SCROLL,           /* x, y = new view origin; flag 0 horizontal, 1 vertical, index = scroll code;
                              property sheets: y the vertical thumb's position, index its track's end */
  KWO_GA_WHEEL,            /* index = notches (positive away from the user), modifiers */
  KWO_GA_RESIZE,           /* width, height of the client area */
  KWO_GA_MOVE,             /* x, y of the frame's outer corner */
  KWO_GA_ICONIFY,          /* flag 1 iconified, 0 restored */
  KWO_GA_CLOSE,            /* the window manager's close */
  KWO_GA_ACTIVATE,         /* flag 1 activated, 0 deactivated */
  KWO_GA_FOCUS_IN,
  KWO_GA_FOCUS_OUT,
  KWO_GA_POINTER_ENTER,
  KWO_GA_POINTER_LEAVE,
  KWO_GA_POINTER_MOVE,     /* x, y, button = buttons held (1, 2, 4), modifiers */
  KWO_GA_CONTEXT_CLICK,    /* x, y; tables: column, row */
  KWO_GA_MENU_COMMAND,     /* index = menu command id */
  KWO_GA_DRAG_START,       /* x, y */
  KWO_GA_DRAG_MOVE,        /* x, y, modifiers */
  KWO_GA_DROP,             /* x, y, modifiers */
  KWO_GA_DRAG_CANCEL,
  KWO_GA_OUTSIDE_DRAG,     /* a drag from another program: x, y, modifiers, formats; flag 0 enter/move, 1 leave */
  KWO_GA_OUTSIDE_DROP,     /* x, y, modifiers, formats and their data */
  KWO_GA_DIALOG_ANSWER,    /* index = button or answer; text = file name(s) or chosen text */
  KWO_GA_COPY,             /* Ctrl+C over a draw widget */
  KWO_GA_EXPOSE,           /* x, y, width, height of a rectangle the screen lost */
  KWO_GA_PICK_COLOR,       /* a property sheet's colour cell asks for a colour: flag component, index row, x, y
                              the editor's bottom-right corner on the screen */
  KWO_GA_POPUP_CLOSED,     /* a property sheet cell's popup or editor closed: flag component, index row */
  KWO_GA_KIND_COUNT
} KWO_GuiActionKind;

/* Modifier bits of an action. */
#define KWO_GA_MOD_SHIFT 0x1
#define KWO_GA_MOD_CTRL 0x2
#define KWO_GA_MOD_ALT 0x4
#define KWO_GA_MOD_LOCK 0x8 /* Caps Lock on */

/* One action. Fields an action kind does not name are 0 or null. */
typedef struct KWO_GUI_ACTION_s {
  KWO_INT kind;               /* KWO_GuiActionKind */
  KWO_ULONG widget;           /* the widget acted on (0 when window names it) */
  KWO_WINDOW window;          /* or the virtual window acted on (a piece of a widget) */
  KWO_INT x, y;               /* client coordinates of the window, pixels */
  KWO_INT button;             /* 1 left, 2 middle, 4 right */
  KWO_INT modifiers;          /* KWO_GA_MOD_* */
  KWO_INT index;
  KWO_INT flag;
  KWO_INT width, height;
  KWO_INT column, row;        /* tables and grids: the cell; -1 a header */
  const char *text;
  /* Outside drags: the formats offered ("CF_HDROP", "CF_TEXT", ...) and,
   * for a drop, the data of each (file names joined by NUL, text). */
  const char *const *formats;
  const char *const *data;
  const KWO_MEMINT *data_length;
  KWO_INT nformats;
} KWO_GUI_ACTION;

/* Applies one action: 1 when a widget took it, 0 when no live widget or
 * window matched or the widget ignores the action (insensitive, unrealized). */
KWO_EXPORT int KWO_GuiAction(const KWO_GUI_ACTION *action);

/* The rules of one widget type: called by KWO_GuiAction with the live,
 * realized widget the action names (the record of the piece acted on; the
 * window is the action's). Answers as KWO_GuiAction does. */
typedef int (*KWO_GUI_ACTION_RULES)(WIDGET_REC *rec, const KWO_GUI_ACTION *action);

/* ---- Virtual windows, told outwards ---- */
typedef enum {
  KWO_VW_TOP_BASE = 1,     /* a top-level base's frame */
  KWO_VW_BASE,             /* a child base, or a scrolling base's client */
  KWO_VW_CONTROL,          /* a control of a widget: button, slider, text, list, label, droplist, combobox, tab */
  KWO_VW_DRAW,             /* a draw widget's direct-graphics raster */
  KWO_VW_GRID,             /* painted by the presenter from the model: table, tree, property sheet */
  KWO_VW_MENU,             /* a menu bar or a popup menu */
  KWO_VW_POPUP,            /* a tooltip, a drop-down list, a property popup */
  KWO_VW_WIN,              /* a direct-graphics WIN window */
  KWO_VW_OG_RASTER,        /* an object-graphics raster */
  KWO_VW_GL,               /* a GL child */
  KWO_VW_STUB              /* a stub widget's area: a native window of its own for the caller's windows */
} KWO_VWindowKind;

/* What changed. */
typedef enum {
  KWO_VW_MADE = 1,
  KWO_VW_CHANGED,          /* properties: title, text, state bits */
  KWO_VW_MOVED,            /* rectangle */
  KWO_VW_DAMAGED,          /* x, y, w, h of the rectangle to repaint */
  KWO_VW_DESTROYED
} KWO_VWindowChange;

/* State bits of a virtual window. */
#define KWO_VW_VISIBLE 0x1u
#define KWO_VW_DISABLED 0x2u
#define KWO_VW_FOCUSED 0x4u
#define KWO_VW_MODAL 0x8u
#define KWO_VW_MAXIMIZED 0x10u
#define KWO_VW_ICONIFIED 0x20u

typedef struct KWO_VWINDOW_s {
  KWO_WINDOW handle;
  KWO_WINDOW parent;       /* 0 for a top-level frame */
  KWO_ULONG widget;        /* the widget it shows, 0 for none */
  KWO_INT kind;            /* KWO_VWindowKind */
  KWO_INT x, y, w, h;      /* in the parent's client area; top-level: on the virtual screen */
  KWO_ULONG state;         /* KWO_VW_* */
  KWO_ULONG style;         /* the toolkit's style words */
  const char *title;       /* caption or text, or null */
} KWO_VWINDOW;

/* Where the notifications go: set by the presenter loader, null without a
 * display. The rectangle of a damage is x, y, w, h of the record. */
typedef void (*KWO_GUI_WINDOW_SINK)(int change, const KWO_VWINDOW *window);
extern KWO_EXPORT KWO_GUI_WINDOW_SINK KWO_GuiWindowSink;

/* Tells the presenter (if any) that a virtual window changed. */
KWO_EXPORT void KWO_GuiNotifyWindow(int change, const KWO_VWINDOW *window);

KWO_END_DECLS

#endif
