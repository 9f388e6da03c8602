// Drags over drop targets: the DRAG_NOTIFY answer asked at the next wait
// point, the button-up that waits for it, the drop-target callback and the
// built-in drop provider that carries outside drags.
#pragma once

#include "widgets/gui_action.h"
#include "widgets/widget.h"

namespace kwo_drag {

// An answer that is not known yet: the target's DRAG_NOTIFY routine runs at
// the next wait point, and the drag goes on from there.
constexpr KWO_LONG kDeferred = -1;

// What follows the answer: a tree places the drop (position, insert mark),
// a draw widget only shows it.
enum Follow { kFollowDraw = 0, kFollowTree = 1 };

// Stores the target and asks for its answer; without a routine of the
// language the answer comes at once and the drag goes on with it.
KWO_LONG over(WIDGET_REC *target, int x, int y, KWO_ULONG modifiers, Follow follow);
// The answer of an over() applied: a tree's placement, the cursor, or the
// end of the drag for 16. Answers the answer as shown.
KWO_LONG apply(WIDGET_REC *target, Follow follow, KWO_LONG answer);
// The left button went up during a drag: it drops now, or after the
// DRAG_NOTIFY answer that is awaited.
void button_up();
// A pointer move clears a button-up that was remembered.
void clear_button_up();
// Whether a DRAG_NOTIFY answer is awaited.
bool asking();
// The drag ended: no answer is awaited any more.
void forget();

// Outside drags through the drop provider (actions KWO_GA_OUTSIDE_DRAG and
// KWO_GA_OUTSIDE_DROP on a registered tree or draw widget).
int outside_action(WIDGET_REC *w, const KWO_GUI_ACTION *a);
// Drag moves, drops and cancels over a widget that takes no drops; -1
// for other actions.
int elsewhere(const KWO_GUI_ACTION *a);
// The drag's target changes (null: none): a tree that stops being the
// target loses its insert mark and drop highlight.
void target_changed(WIDGET_REC *old, WIDGET_REC *target);

// A draw widget or tree widget got its window: DROP_EVENTS with outside
// drops registers it as a drop target.
void realized(WIDGET_REC *w);

// Trees: the placement of an answer over a node at client y (bit 16
// passes unchanged), and the end of a drag (timers, marks, selection shown).
KWO_LONG tree_place(WIDGET_REC *target, int y, KWO_LONG answer);
void tree_drag_ended(WIDGET_REC *source, WIDGET_REC *target);
// Evaluates a tree under the pointer at (x, y) of its client area.
KWO_LONG tree_move(WIDGET_REC *tree, int x, int y, KWO_ULONG modifiers);

}  // namespace kwo_drag

extern "C" {
// Serves an awaited DRAG_NOTIFY answer: runs the routine (the interpreter)
// and goes on with the drag. Called at the event loop's wait points only.
// An error inside the routine ends the drag and goes on to the caller.
KWO_EXPORT void KWO_WinDragServe(void);
// Whether an answer is awaited (the event loop then has work).
KWO_EXPORT int KWO_WinDragAsking(void);

// The drop-target callback of the provider: code 2 enter, 3 over (x, y in
// the window's client pixels), 4 leave, 5 drop; other codes answer 0.
KWO_EXPORT KWO_LONG KWO_WinDropTargetCallback(KWO_WINDOW window, int code, int x, int y);
// A draw widget under the pointer at client (x, y).
KWO_EXPORT KWO_LONG KWO_WinDrawDragOver(WIDGET_REC *w, int x, int y);

// The drop provider's entry points (built in; nothing is loaded).
typedef KWO_LONG (*KWO_WIN_DROP_CALLBACK)(KWO_WINDOW window, int code, int x, int y);
typedef struct {
  int (*register_target)(KWO_WINDOW window, KWO_WIN_DROP_CALLBACK callback);
  int (*revoke_target)(KWO_WINDOW window);
  int (*number_of_types)(KWO_WINDOW window);
  const char *(*type_name)(KWO_WINDOW window, int index);
  const char *const *(*data_hdrop)(KWO_WINDOW window);
  const char *(*data_text)(KWO_WINDOW window, const char *format);
  KWO_MEMINT (*names_bytes)(KWO_WINDOW window, const unsigned char **out);
  KWO_MEMINT (*layer_bytes)(KWO_WINDOW window, const unsigned char **out);
  KWO_MEMINT (*map_frame_bytes)(KWO_WINDOW window, const unsigned char **out);
} KWO_WIN_DROP_PROVIDER;
// Binds the provider; 1 when bound.
KWO_EXPORT int KWO_WinLoadDragDropLibrary(void);
KWO_EXPORT const KWO_WIN_DROP_PROVIDER *KWO_WinDropProvider(void);
KWO_EXPORT void KWO_WinRegisterDropTarget(WIDGET_REC *w);
KWO_EXPORT void KWO_WinRevokeDropTarget(WIDGET_REC *w);
// WIDGET_INFO DRAG_TYPES and DRAG_DATA.
KWO_EXPORT KWO_VARIABLE *KWO_WinGetDropTypes(WIDGET_REC *w);
KWO_EXPORT KWO_VARIABLE *KWO_WinGetDropData(WIDGET_REC *w, const char *format);

// Tree drags: the model of what the screen shows, for the presenter.
// The insert mark (node id, 1 after it) and the drop highlight of a tree.
KWO_EXPORT void KWO_WinTreeDragMarks(WIDGET_REC *tree, KWO_ULONG *insert, int *after, KWO_ULONG *hilite);
// The tree whose selection is hidden for a drop highlight, or 0.
KWO_EXPORT KWO_ULONG KWO_WinTreeDragHilited(void);
// The autoscroll period of a tree (0 no timer) and the loop timeout.
KWO_EXPORT int KWO_WinTreeDragScrollPeriod(WIDGET_REC *tree, unsigned *timeout);
// The autoscroll timer's procedure (the loop timeout calls it).
KWO_EXPORT void KWO_WinTreeDragTimerProc(WIDGET_REC *tree);
}
