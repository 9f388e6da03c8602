// The template of the toolkit table, filled by the headless toolkit that
// keeps every widget as data. The live table is copied from it on first use.
#include "kwo.h"
#include "kwo/widgets.h"
#include "kwo/winloop.h"
#include "widgets/wevents.h"
#include "wintoolkit/dark_mode.h"
#include "wintoolkit/help_window.h"
#include "wintoolkit/monitors.h"
#include "wintoolkit/wtk_headless.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_nav.h"
#include "wintoolkit/wtk_ops.h"
#include "wintoolkit/wtk_tabs.h"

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
  t.create[KWO_WIDGET_TREE] = KWO_WinWidgetNewTree;
  t.create[KWO_WIDGET_COMBOBOX] = KWO_WinWidgetNewCombobox;
  t.create[KWO_WIDGET_PROPSHEET] = KWO_WinWidgetNewPropertySheet;
  t.create[KWO_WIDGET_BROWSER] = KWO_WinWidgetNewBrowser;
  t.create[KWO_WIDGET_ACTIVEX] = KWO_WinWidgetNewActiveX;
  // Toolkit operations on existing widgets.
  t.set_sensitive = KWO_WinWidgetSetSensitive;
  t.map = KWO_WinWidgetMap;
  t.set_update = KWO_WinWidgetSetUpdate;
  t.set_redraw = KWO_WinWidgetSetRedraw;
  t.raise = KWO_WinWidgetRaise;
  t.iconify = KWO_WinWidgetIconify;
  t.set_hourglass = KWO_WinWidgetSetHourglass;
  t.set_focus = KWO_WinWidgetSetFocus;
  t.set_tab_mode = KWO_WinWidgetSetTabMode;
  t.get_tab_mode = KWO_WinWidgetGetTabMode;
  t.is_sensitive = KWO_WinWidgetIsSensitive;
  t.set_offset = KWO_WinWidgetSetOffset;
  t.set_screen_size = KWO_WinWidgetSetScreenSize;
  t.set_size = KWO_WinWidgetSetSize;
  t.set_focus_events = KWO_WinWidgetSetFocusEvents;
  t.set_tooltip = KWO_WinWidgetSetTooltip;
  t.screenshot = KWO_WinWidgetScreenshot;
  t.tlb_get_size = KWO_WinWidgetTlbGetSize;
  t.tlb_get_offset = KWO_WinWidgetTlbGetOffset;
  t.tlb_set_offset = KWO_WinWidgetTlbSetOffset;
  t.set_title = KWO_WinWidgetSetTitle;
  t.set_default_buttons = KWO_WinWidgetSetDefaultButtons;
  t.set_button = KWO_WinWidgetSetButton;
  t.get_button_set = KWO_WinWidgetGetButtonSet;
  t.set_image = KWO_WinWidgetSetImage;
  t.set_draw_size = KWO_WinWidgetSetDrawSize;
  // Draw views.
  t.get_draw_view = KWO_WinWidgetGetDrawView;
  t.set_draw_view = KWO_WinWidgetSetDrawView;
  // Tab widgets.
  t.set_tab_current = KWO_WinWidgetSetTabCurrent;
  t.get_tab_current = KWO_WinWidgetGetTabCurrent;
  t.set_tab_title = KWO_WinWidgetSetTabTitle;
  t.set_tab_multiline = KWO_WinWidgetSetTabMultiline;
  t.get_tab_multiline = KWO_WinWidgetGetTabMultiline;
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
