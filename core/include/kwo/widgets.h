/* KWO exported header: the widget layer's entry points for other subsystems,
 * modules and hosts. The records themselves are in core/widgets/widget.h. */
#ifndef KWO_WIDGETS_H
#define KWO_WIDGETS_H

#include "kwo/heap.h"
#include "kwo/types.h"

KWO_BEGIN_DECLS

struct WIDGET_REC_s;
typedef struct WIDGET_REC_s WIDGET_REC;
struct WIDGET_EVENT_REC_s;
typedef uint64_t KWO_WINDOW;

/* ---- Toolkit table ---- */
/* Copies the template into the live table (once). */
KWO_EXPORT void KWO_WidgetToolkitInit(void);

/* ---- Records, ids and the id hash ---- */
KWO_EXPORT void KWO_WidgetHashGrow(void);
/* id != 0: the live record of id or null. id 0 with a record: gives it the
 * next id and enters it. id 0 without: null. */
KWO_EXPORT WIDGET_REC *KWO_WidgetHashFind(WIDGET_REC *rec, KWO_ULONG id);
KWO_EXPORT void KWO_WidgetHashRemove(KWO_ULONG id);
KWO_EXPORT WIDGET_REC *KWO_WidgetRecordNew(WIDGET_REC *parent, KWO_WINDOW main_window, KWO_WINDOW inner_window,
                                           int type);
KWO_EXPORT void KWO_WidgetDestroy(WIDGET_REC *rec, int nested);
KWO_EXPORT void KWO_WidgetRecordFree(WIDGET_REC *rec, int nested);
KWO_EXPORT void KWO_WidgetFreeSubtree(WIDGET_REC *rec, int nested);
KWO_EXPORT void KWO_WidgetMarkDestroyed(WIDGET_REC *rec);
KWO_EXPORT void KWO_WidgetDestroyAll(int flag);
KWO_EXPORT void KWO_WidgetIdCounterReset(void);
/* Non-zero while a KILL_NOTIFY routine runs, and after one that failed until
 * KWO_WidgetFreeDestroyed has run: the interpreter tests it, cheaply. */
extern KWO_EXPORT volatile int KWO_WidgetKillNotifyRunning;
KWO_EXPORT void KWO_WidgetFreeDestroyed(void);
/* Set by KWO_WidgetDestroyAll with its flag, and by WIDGET_CONTROL. */
extern KWO_EXPORT int KWO_WidgetKillNotifySuppressed;
/* Reset to 0 whenever a record is made or destroyed (event dispatch). */
extern KWO_EXPORT WIDGET_REC *KWO_WidgetDispatchCursor;

/* Callback records (KILL_NOTIFY and the rest): kind 0 procedure, 1 function. */
KWO_EXPORT struct WIDGET_CALLBACK_REC_s *KWO_WidgetCallbackNew(int kind, const char *routine);
KWO_EXPORT void KWO_WidgetCallbackFree(struct WIDGET_CALLBACK_REC_s **slot);

/* ---- Kill groups ---- */
KWO_EXPORT void KWO_WidgetGroupAdd(WIDGET_REC *leader, WIDGET_REC *member);
KWO_EXPORT void KWO_WidgetGroupOnDestroy(KWO_ULONG id, uint64_t state);
KWO_EXPORT void KWO_WidgetGroupPrune(void);
KWO_EXPORT void KWO_WidgetGroupIconify(WIDGET_REC *leader, int iconify);

/* ---- Heap collection, small records ---- */
KWO_EXPORT void KWO_WidgetHeapSearch(int flags, KWO_HEAPVAR_SEARCH_CB callback);
KWO_EXPORT struct WIDGET_VAR_REC_s *KWO_WidgetVarNew(void);
KWO_EXPORT void KWO_WidgetVarFree(struct WIDGET_VAR_REC_s **owner);
KWO_EXPORT int KWO_WidgetIsInMenu(WIDGET_REC *rec);
KWO_EXPORT void KWO_WidgetTooltipFree(WIDGET_REC *rec);

/* ---- Stub widgets: C code that places its own window in a stub ---- */
KWO_EXPORT WIDGET_REC *KWO_WidgetStubLookup(KWO_ULONG id);
KWO_EXPORT int KWO_WidgetStubLock(int set);
KWO_EXPORT KWO_WINDOW KWO_WidgetStubGetParent(KWO_ULONG id, const char *display);
KWO_EXPORT KWO_WINDOW KWO_WidgetSetStubIds(WIDGET_REC *rec, KWO_WINDOW a, KWO_WINDOW b);
KWO_EXPORT KWO_WINDOW KWO_WidgetGetStubIds(WIDGET_REC *rec, KWO_WINDOW *a, KWO_WINDOW *b);
/* ---- Event queues (defined with them) ---- */
/* A new event record queued for rec's top-level base; the caller fills it. */
KWO_EXPORT struct WIDGET_EVENT_REC_s *KWO_WidgetEventNew(WIDGET_REC *rec);
/* Queues an own event for a stub with value as its TYPE word. */
KWO_EXPORT void KWO_WidgetIssueStubEvent(WIDGET_REC *rec, KWO_LONG value);

/* ---- Geometry ---- */
/* Size of one widget from its children (bases and tabs) or its toolkit slot. */
KWO_EXPORT void KWO_WidgetComputeGeometry(WIDGET_REC *rec);
/* The sizes of rec's subtree, bottom-up. */
KWO_EXPORT void KWO_WidgetComputeGeometryTree(WIDGET_REC *rec);
/* Recomputes rec's geometry and its ancestors', then lays out its top-level base. */
KWO_EXPORT void KWO_WidgetUpdateGeometry(WIDGET_REC *rec);
/* The widget lines of HELP and their parts. */
KWO_EXPORT void KWO_WidgetHelpStats(void);
KWO_EXPORT void KWO_WidgetGroupHelpStats(void);
KWO_EXPORT void KWO_WidgetHashHelpStats(void);
KWO_EXPORT void KWO_WidgetHashHelpLine(void);
/* ---- Drag settings and tree nodes ---- */
/* DRAGGABLE (-1 inherit, 0, 1) of a tree widget, when given. */
KWO_EXPORT void KWO_WidgetSetDraggable(WIDGET_REC *rec, int given, int value);
/* DROP_EVENTS (-1 inherit, 0 none, 1 widgets, 2 outside, 3 both) of a tree or draw widget, when given. */
KWO_EXPORT void KWO_WidgetSetDropEvents(WIDGET_REC *rec, int given, int mode);
/* DRAG_NOTIFY of a tree or draw widget, when given: a routine, "<default>" or "<inherit>". */
KWO_EXPORT void KWO_WidgetSetDragNotify(WIDGET_REC *rec, int given, const char *name);
/* A node's DRAGGABLE, with walk inherited from its tree ancestors (0 when none); without walk -1 when unset. */
KWO_EXPORT int KWO_WidgetTreeIsDraggable(WIDGET_REC *node, int walk);
/* The DROP_EVENTS mode 0..3, inherited along tree ancestors with walk; without walk -1 when unset. */
KWO_EXPORT int KWO_WidgetDropEventsMode(WIDGET_REC *rec, int walk);
/* The DRAG_NOTIFY routine that answers for rec, or null for the default answer. */
KWO_EXPORT struct WIDGET_CALLBACK_REC_s *KWO_WidgetDragNotifyRoutine(WIDGET_REC *rec);
/* Whether rec sets DRAG_NOTIFY itself (otherwise it inherits or answers the default). */
KWO_EXPORT int KWO_WidgetDragNotifyOwn(WIDGET_REC *rec);
/* The default answer for a drop of source (null: from outside) onto dest. */
KWO_EXPORT int KWO_WidgetDragNotifyDefault(WIDGET_REC *source, WIDGET_REC *dest);
/* What a DRAG_NOTIFY call asks about: the dragged node (null from outside),
 * the widget under the pointer, the pointer (draw widgets), the modifier
 * keys, and what ends the drag when the routine fails. */
typedef struct {
  WIDGET_REC *source;
  WIDGET_REC *dest;
  int x, y;
  int modifiers;
  void (*cleanup)(void);
} KWO_WIDGET_DRAG_QUERY;
/* The DRAG_NOTIFY answer for the drag: the routine's, or the default one;
 * 16 for a request made while a routine runs. An error inside the routine
 * runs the clean-up and goes on to the caller's handler. */
KWO_EXPORT int KWO_WidgetCallDragNotify(const KWO_WIDGET_DRAG_QUERY *query);
/* The drop position (1 above, 2 onto, 4 below) of a zone 0..3 that the mask allows. */
KWO_EXPORT int KWO_WidgetPickDropPosition(int allowed, int zone);
KWO_EXPORT void KWO_WidgetTreeSetCheckState(WIDGET_REC *node, int value);
KWO_EXPORT WIDGET_REC *KWO_WidgetTreePrevSibling(WIDGET_REC *node);
/* Moves a node among its siblings; its new index, 0xFFFFFFFF when the parent is no tree. */
KWO_EXPORT KWO_ULONG KWO_WidgetTreeMoveNode(WIDGET_REC *node, int index);

/* ---- For tests: state of the id hash ---- */
typedef struct {
  KWO_ULONG counter;
  KWO_ULONG wrapped;
  KWO_ULONG buckets;
  KWO_ULONG records;
  KWO_ULONG threshold;
} KWO_WIDGET_HASH_STATS;
KWO_EXPORT void KWO_WidgetHashStats(KWO_WIDGET_HASH_STATS *out);
/* Sets the next-id counter and the wrapped flag (tests of the wrap). */
KWO_EXPORT void KWO_WidgetHashSetCounter(KWO_ULONG counter, KWO_ULONG wrapped);

KWO_END_DECLS

#endif
