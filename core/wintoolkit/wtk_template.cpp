// The template of the toolkit table, filled by the headless toolkit that
// keeps every widget as data. The live table is copied from it on first use.
#include "kwo.h"
#include "kwo/widgets.h"
#include "kwo/winloop.h"
#include "wincontrols/tree.h"
#include "widgets/wevents.h"
#include "wintoolkit/dark_mode.h"
#include "wintoolkit/help_window.h"
#include "wintoolkit/monitors.h"
#include "wintoolkit/wtk_headless.h"
#include "wintoolkit/wtk_native.h"

namespace {

int g_lock_depth = 0;
KWO_WINDOW g_last_window = 0;
KWO_WINDOW g_main_window = 0;

// The lock nests: each take is matched by one release.
int lock_hook() { return ++g_lock_depth; }
int unlock_hook() { return g_lock_depth > 0 ? --g_lock_depth : 0; }

// No windows of a screen exist: the subtree's model windows go with the
// toolkit's clean-up (a later step), then the layer releases the records.
void destroy_slot(WIDGET_REC *rec) { KWO_WidgetDestroy(rec, 0); }

void version_slot(WIDGET_VERSION_REC *out) {
  KWO_StrStore(&out->style, "Linux");
  KWO_StrStore(&out->toolkit, "headless");
  KWO_StrStore(&out->release, "");
}

KWO_WINDOW native_window_slot(WIDGET_REC *rec) { return rec ? rec->main_window : KWO_WinMainWindow(); }

int always_one_slot() { return 1; }

constexpr WIDGET_TOOLKIT make_template() {
  WIDGET_TOOLKIT t{};
  t.lock = lock_hook;
  t.unlock = unlock_hook;
  t.destroy = destroy_slot;
  t.version = version_slot;
  t.native_window = native_window_slot;
  t.always_one = always_one_slot;
  t.wait_event = KWO_WinWidgetWaitEvent;
  t.poll_events = KWO_WinWidgetPollEvents;
  t.set_timer = KWO_WinWidgetSetTimer;
  t.system_colors = KWO_WinWidgetSystemColors;
  t.units_scale = KWO_WinWidgetUnitsScale;
  t.olh_show_topics = KWO_WinOlhShowTopics;
  t.olh_set_title = KWO_WinOlhSetTitle;
  t.olh_append_text = KWO_WinOlhAppendText;
  t.olh_close = KWO_WinOlhClose;
  t.set_tracking_events = KWO_WinWidgetSetTrackingEvents;
  t.is_floating = KWO_WinWidgetIsFloating;
  t.is_modal = KWO_WinWidgetIsModal;
  t.create[KWO_WIDGET_BASE] = KWO_WinWidgetNewBase;
  t.create[KWO_WIDGET_BUTTON] = KWO_WinWidgetNewButton;
  t.create[KWO_WIDGET_SLIDER] = KWO_WinWidgetNewSlider;
  t.create[KWO_WIDGET_TEXT] = KWO_WinWidgetNewText;
  t.create[KWO_WIDGET_DRAW] = KWO_WinWidgetNewDraw;
  t.create[KWO_WIDGET_LABEL] = KWO_WinWidgetNewLabel;
  t.create[KWO_WIDGET_LIST] = KWO_WinWidgetNewList;
  // Slot 150 stays empty: the layer makes stubs itself.
  t.create[KWO_WIDGET_DROPLIST] = KWO_WinWidgetNewDroplist;
  t.create[KWO_WIDGET_TABLE] = KWO_WinWidgetNewTable;
  t.create[KWO_WIDGET_TAB] = KWO_WinWidgetNewTab;
  t.create[KWO_WIDGET_TREE] = KWO_WinTreeNew;
  t.create[KWO_WIDGET_COMBOBOX] = KWO_WinWidgetNewCombobox;
  t.create[KWO_WIDGET_PROPSHEET] = KWO_WinWidgetNewPropertySheet;
  t.create[KWO_WIDGET_BROWSER] = KWO_WinWidgetNewBrowser;
  t.create[KWO_WIDGET_ACTIVEX] = KWO_WinWidgetNewActiveX;
  // Tree control.
  t.tree_get_select = KWO_WinTreeGetSelect;
  t.tree_set_select = KWO_WinTreeSetSelect;
  t.tree_set_expanded = KWO_WinTreeSetExpanded;
  t.tree_get_expanded = KWO_WinTreeGetExpanded;
  t.tree_set_bitmap = KWO_WinTreeSetBitmap;
  t.tree_get_bitmap = KWO_WinTreeGetBitmap;
  t.tree_set_visible = KWO_WinTreeSetVisible;
  t.tree_set_index = KWO_WinTreeSetIndex;
  t.tree_get_checked = KWO_WinTreeGetChecked;
  t.tree_set_check_state = KWO_WinTreeSetCheckState;
  // The other slots are filled by the steps that build realize, geometry,
  // values, events, dialogs, tables, trees and tabs.
  return t;
}

}  // namespace

constinit const WIDGET_TOOLKIT KWO_WidgetToolkitTemplate = make_template();

extern "C" {

KWO_EXPORT int KWO_WinWidgetLockDepth(void) { return g_lock_depth; }

KWO_EXPORT KWO_WINDOW KWO_WinModelWindowNew(void) { return ++g_last_window; }

KWO_EXPORT KWO_WINDOW KWO_WinMainWindow(void) {
  if (!g_main_window) g_main_window = KWO_WinModelWindowNew();
  return g_main_window;
}
}
