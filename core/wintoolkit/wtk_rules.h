// What the action rules of the controls share: filling the payload of an
// event by tag name, the keyboard and pointer rules every control has
// (context clicks, Tab, Escape, focus, tracking), sensitivity, and the drag
// record with pointer tracking.
#pragma once

#include "widgets/gui_action.h"
#include "widgets/wevents.h"
#include "widgets/widget.h"

#include <string>

struct WIDGET_NATIVE_s;

namespace kwo_wtk {
// The rules' own state of a widget (WIDGET_NATIVE.action).
struct ActionState {
  KWO_LONG view_x = 0, view_y = 0;  // scroll positions of a scrolling base or draw widget
  std::string combo_text;           // a combobox's edit field
};
}  // namespace kwo_wtk

namespace kwo_rules {

// The widget's rule state, made on first use.
kwo_wtk::ActionState &state(WIDGET_REC *w);

// A new own event of rec (kind 0) whose structure is sname, ready for put().
struct Ev {
  WIDGET_EVENT_REC *rec;
  const char *sname;
  Ev &put(const char *tag, KWO_LONG64 value);
  Ev &put_str(const char *tag, const char *text, size_t len);
};
Ev queue(WIDGET_REC *w, const char *sname, int kind = KWO_WEV_OWN);
Ev queue_global(WIDGET_REC *top, const char *sname, int kind);
// Fills an event already queued (a reused one).
Ev refill(WIDGET_EVENT_REC *e, const char *sname);

bool sensitive(const WIDGET_REC *w);
bool key_is(const KWO_GUI_ACTION *a, const char *name);
// The pointer position as the context event reports it (unsigned 16 bits).
KWO_LONG low16(KWO_INT v);

// The widget asks for context events (CONTEXT_EVENTS).
bool context_events(const WIDGET_REC *w);
// Rules every control shares; answer 1 when the action was consumed. The
// Escape rule applies to the types named in the caller.
int common(WIDGET_REC *w, const KWO_GUI_ACTION *a, bool escape);
// Destroys a top-level base now, or (pend, or KILL_NOTIFY routines in its
// tree) marks it destroy pending and unmaps it for the event loop.
void destroy_base(WIDGET_REC *top, bool pend);
// Escape with TEST_GUI: the top-level base goes.
bool escape_test_gui(WIDGET_REC *w);
// Keyboard-focus events of a control (kind 5).
void focus_event(WIDGET_REC *w, int enter);

// Clicks a button as a reflected BN_CLICKED does (default buttons,
// accelerators, menu entries).
int button_click(WIDGET_REC *b);
// A menu entry with a command id below w (the menu bar first for a base).
WIDGET_REC *menu_find(WIDGET_REC *w, KWO_ULONG id);

// A menu command id (accelerator ids below the menu ids) chosen in w.
int menu_command(WIDGET_REC *w, KWO_ULONG id);
// A key press that is an accelerator of w's top-level base clicks its
// button; 1 when it did.
int accelerator(WIDGET_REC *w, const KWO_GUI_ACTION *a);
// Scrolling of a scrolling base or (draw) a draw widget's view.
int scroll_window(WIDGET_REC *w, const KWO_GUI_ACTION *a, bool draw);

int base_rules(WIDGET_REC *w, const KWO_GUI_ACTION *a);
int button_rules(WIDGET_REC *w, const KWO_GUI_ACTION *a);
int slider_rules(WIDGET_REC *w, const KWO_GUI_ACTION *a);
int text_rules(WIDGET_REC *w, const KWO_GUI_ACTION *a);
int draw_rules(WIDGET_REC *w, const KWO_GUI_ACTION *a);
int label_rules(WIDGET_REC *w, const KWO_GUI_ACTION *a);
int list_rules(WIDGET_REC *w, const KWO_GUI_ACTION *a);
int droplist_rules(WIDGET_REC *w, const KWO_GUI_ACTION *a);
int combobox_rules(WIDGET_REC *w, const KWO_GUI_ACTION *a);

}  // namespace kwo_rules

extern "C" {
// A slider's thumb position (0-10000) for a value: rounded up.
KWO_EXPORT int KWO_WinSliderPosition(WIDGET_REC *w, KWO_LONG value);
// The thumb position under the pointer during an own thumb drag:
// (signed 16-bit (coordinate - grab offset)) / track length x 10000,
// clamped to 0..10000; 0 when the track has no length.
KWO_EXPORT int KWO_WinSliderThumbPos(int coordinate, int track_length, int grab_offset, int *position);
// Scrolls the first scrolling base above w so that w can be seen.
KWO_EXPORT void KWO_WinScrollIntoView(WIDGET_REC *w);
// A scrolling widget's view origin (0, 0 before any scroll).
KWO_EXPORT void KWO_WinScrollPosition(WIDGET_REC *w, KWO_LONG *x, KWO_LONG *y);
// Releases the rule state of a native record.
KWO_EXPORT void KWO_WinActionStateFree(struct WIDGET_NATIVE_s *n);
// Queues a context event (kind 6) with all four tags.
KWO_EXPORT void KWO_WidgetQueueContextEvent(WIDGET_REC *w, int x, int y, int row, int column);
// Records the widget under the pointer, queueing leave then enter tracking
// events; answers the widget that was under it before.
KWO_EXPORT WIDGET_REC *KWO_WinTrackPointer(WIDGET_REC *w);
// A keyboard-focus change of a widget's window (message KWO_ACCEL_FOCUS_IN
// or KWO_ACCEL_FOCUS_OUT): accelerators and focus events.
KWO_EXPORT void KWO_WinFocusChange(WIDGET_REC *w, KWO_WINDOW window, int message);
// Slot 34: shows a context menu; the presenter answers with a menu command.
KWO_EXPORT void KWO_WinWidgetTrackPopupMenu(WIDGET_REC *w, int x, int y, WIDGET_REC *menu);
KWO_EXPORT WIDGET_REC *KWO_WinMenuFindItem(WIDGET_REC *w, KWO_ULONG id);


// ---- The drag record ----
typedef struct KWO_WIN_DRAG_STATE_s {
  KWO_ULONG flags;  // 0x1 dragging, 0x2 copy image shown, 0x4 DRAG_NOTIFY running
  WIDGET_REC *source;
  WIDGET_REC *target;
  KWO_LONG position;
  KWO_LONG x, y;
  KWO_ULONG modifiers;
  void (*end)(void);
} KWO_WIN_DRAG_STATE;
extern KWO_EXPORT KWO_WIN_DRAG_STATE *KWO_WinDragState;
KWO_EXPORT void KWO_WinDragReset(void);
KWO_EXPORT void KWO_WinDragSetTarget(WIDGET_REC *w, int x, int y, KWO_ULONG modifiers);
KWO_EXPORT void KWO_WinDragUpdateCursor(KWO_LONG answer);
KWO_EXPORT void KWO_WinDragDeliverDrop(void);
KWO_EXPORT void KWO_WinDragEnd(void);
// The DROP_EVENTS mode of a target (0-3). The mode's store (inherited along
// tree ancestors) belongs to the drag-notification step, which sets this
// hook; until then a drop target accepts both sources.
typedef int (*KWO_WIN_DROP_MODE)(WIDGET_REC *w);
extern KWO_EXPORT KWO_WIN_DROP_MODE KWO_WinDropModeHook;
// The cursor shown now: 0 the arrow (or the saved one), 1 the "no" cursor.
KWO_EXPORT int KWO_WinDragCursor(void);
}

// A draw widget's keyboard event for a key action (character or special key
// at the pointer, press or release); 0 when it gives none.
extern "C" KWO_EXPORT int KWO_GrWinQueueKeyEvent(WIDGET_REC *w, const KWO_GUI_ACTION *a);
