// The template of the toolkit table, filled by the headless toolkit that
// keeps every widget as data. The live table is copied from it on first use.
#include "kwo.h"
#include "kwo/widgets.h"
#include "kwo/winloop.h"
#include "wincontrols/tree.h"
#include "widgets/wevents.h"
#include "widgets/propsheet.h"
#include "wintoolkit/dark_mode.h"
#include "wintoolkit/help_window.h"
#include "wintoolkit/wtk_realize.h"
#include "widgets/gui_present.h"
#include "wincontrols/table_ctl.h"
#include "wintoolkit/monitors.h"
#include "wintoolkit/wtk_geometry.h"
#include "wintoolkit/wtk_dialogs.h"
#include "wintoolkit/wtk_headless.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_values.h"
#include "wintoolkit/wtk_realize.h"
#include "wintoolkit/wtk_nav.h"
#include "wintoolkit/wtk_ops.h"
#include "wintoolkit/wtk_tabs.h"
#include "wintoolkit/wtk_rules.h"

namespace {

// A plain counter of nested takes; taking the lock never waits.
int g_lock_depth = 0;
// The last window number handed out. It is raised before use, so the first window is 1 and 0 can
// stand for no window.
KWO_WINDOW g_last_window = 0;
// Stays 0 until the main window is first asked for.
KWO_WINDOW g_main_window = 0;

// The lock nests: each take is matched by one release.
int lock_hook() { return ++g_lock_depth; }
// A release without a matching take leaves the depth at 0, so the count can't go negative and
// upset later pairs. Otherwise the new depth is returned: releasing at depth 2 answers 1.
int unlock_hook() { return g_lock_depth > 0 ? --g_lock_depth : 0; }

void version_slot(WIDGET_VERSION_REC *out) {
  KWO_StrStore(&out->style, "Linux");
  KWO_StrStore(&out->toolkit, "headless");
  KWO_StrStore(&out->release, "");
}

// On the screen a stub's own area answers its X window id, for the caller's
// windows to go inside it.
KWO_WINDOW native_window_slot(WIDGET_REC *rec) {
  // Asking with no widget means the main window, and the first such call creates its number.
  if (!rec) return KWO_WinMainWindow();
  if (rec->type == KWO_WIDGET_STUB) {
    // The X id is given only when the stub has an area and its main_window is that very area. In
    // the other cases, and when KWO_GuiNativeId answers 0, the stub falls through to its model
    // window number like other widgets.
    const KWO_WINDOW area = KWO_WinStubArea(rec);
    if (area && rec->main_window == area)
      if (const uint64_t xid = KWO_GuiNativeId(area)) return static_cast<KWO_WINDOW>(xid);
  }
  return rec->main_window;
}

int always_one_slot() { return 1; }

// Evaluated at compile time, so it may use only constant expressions such as function addresses.
// An index past the end of a per-type array then fails the build instead of writing outside the
// table.
constexpr WIDGET_TOOLKIT make_template() {
  // The braces set every slot to null, so a slot not assigned below is a null function pointer in
  // the template. Code that calls through the table must test such a slot first.
  WIDGET_TOOLKIT t{};
  t.lock = lock_hook;
  t.unlock = unlock_hook;
  // Realize and destruction.
  t.realize = KWO_WinWidgetRealize;
  t.destroy = KWO_WinWidgetDestroy;
  // The per-type arrays are indexed by the widget type. The draw getter stands here, apart from
  // the block of values further down; a draw widget has no setter.
  t.get_value[KWO_WIDGET_DRAW] = KWO_WinWidgetGetDrawValue;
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
  // Dialogs and the context-menu popup.
  t.dialog_message = KWO_WinDialogMessage;
  t.get_file_name = KWO_WinGetFileName;
  t.dialog_printer_setup = KWO_WinDialogPrinterSetup;
  t.dialog_print_job = KWO_WinDialogPrintJob;
  // One constructor per widget type. A new type needs its entry here and, to be laid out and to
  // carry a value, entries in geometry_of, get_value and set_value as well.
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
  t.propsheet_property_valid = KWO_WinPropSheetPropertyValid;
  t.propsheet_get_value = KWO_WinPropSheetGetPropValue;
  t.propsheet_refresh_property = KWO_WinPropSheetRefreshProperty;
  t.propsheet_set_multiple = KWO_WinPropSheetSetMultiple;
  t.propsheet_get_multiple = KWO_WinPropSheetGetMultiple;
  t.propsheet_nselected = KWO_WinPropSheetNSelected;
  t.propsheet_get_selected = KWO_WinPropSheetGetSelected;
  t.propsheet_set_selected = KWO_WinPropSheetSetSelected;
  t.propsheet_set_hide_advanced = KWO_WinPropSheetSetHideAdvanced;
  t.propsheet_set_hide_userdef = KWO_WinPropSheetSetHideUserdef;
  t.propsheet_set_editable = KWO_WinPropSheetSetEditable;
  // The property sheet's value functions are set with the rest of its slots, so they are not
  // repeated in the block of values.
  t.get_value[KWO_WIDGET_PROPSHEET] = KWO_WinPropSheetGetValue;
  t.set_value[KWO_WIDGET_PROPSHEET] = KWO_WinPropSheetSetValue;
  t.create[KWO_WIDGET_BROWSER] = KWO_WinWidgetNewBrowser;
  // The browser's value and geometry entries sit beside its own operations, so its whole set can
  // be changed in one place.
  t.get_value[KWO_WIDGET_BROWSER] = KWO_WidgetBrowser_GetValue;
  t.set_value[KWO_WIDGET_BROWSER] = KWO_WidgetBrowser_SetValue;
  t.geometry_of[KWO_WIDGET_BROWSER] = KWO_WidgetBrowser_Geometry;
  t.browser_stop_load = KWO_WidgetBrowser_StopLoad;
  t.browser_reload = KWO_WidgetBrowser_Reload;
  t.browser_can_go_back = KWO_WidgetBrowser_CanGoBack;
  t.browser_can_go_forward = KWO_WidgetBrowser_CanGoForward;
  t.browser_go_back = KWO_WidgetBrowser_GoBack;
  t.browser_go_forward = KWO_WidgetBrowser_GoForward;
  t.browser_notify = KWO_WidgetBrowser_Notify;
  t.browser_cancel_download = KWO_WidgetBrowser_CancelDownload;
  t.browser_cancel_all_downloads = KWO_WidgetBrowser_CancelAllDownloads;
  t.browser_hide_download_dialog = KWO_WidgetBrowser_HideDownloadDialog;
  t.browser_set_download_directory = KWO_WidgetBrowser_SetDownloadDirectory;
  t.browser_get_page_source = KWO_WidgetBrowser_GetPageSource;
  t.browser_free_buffer = KWO_WidgetBrowser_FreeBuffer;
  // ActiveX gets a constructor here, and a geometry and a getter below; its set_value entry stays
  // null.
  t.create[KWO_WIDGET_ACTIVEX] = KWO_WinWidgetNewActiveX;
  // Geometry.
  t.geometry = KWO_WinWidgetGeometry;
  t.layout_params = KWO_WinWidgetLayoutParams;
  t.geometry_of[KWO_WIDGET_BASE] = KWO_WinWidgetGeomBase;
  t.geometry_of[KWO_WIDGET_BUTTON] = KWO_WinWidgetGeomButton;
  t.geometry_of[KWO_WIDGET_SLIDER] = KWO_WinWidgetGeomSlider;
  t.geometry_of[KWO_WIDGET_TEXT] = KWO_WinWidgetGeomText;
  t.geometry_of[KWO_WIDGET_DRAW] = KWO_WinWidgetGeomDraw;
  t.geometry_of[KWO_WIDGET_LABEL] = KWO_WinWidgetGeomLabel;
  t.geometry_of[KWO_WIDGET_LIST] = KWO_WinWidgetGeomList;
  // Stubs have a geometry entry although they have no constructor in this table, since they still
  // take part in layout.
  t.geometry_of[KWO_WIDGET_STUB] = KWO_WinWidgetGeomStub;
  t.geometry_of[KWO_WIDGET_DROPLIST] = KWO_WinWidgetGeomDroplist;
  t.geometry_of[KWO_WIDGET_TAB] = KWO_WinWidgetGeomTab;
  // Trees share the ActiveX geometry function, so a change to that function affects both types.
  t.geometry_of[KWO_WIDGET_TREE] = KWO_WinWidgetGeomActiveX;
  t.geometry_of[KWO_WIDGET_COMBOBOX] = KWO_WinWidgetGeomCombobox;
  t.geometry_of[KWO_WIDGET_ACTIVEX] = KWO_WinWidgetGeomActiveX;
  // A property sheet without a given size takes its natural one.
  t.geometry_of[KWO_WIDGET_PROPSHEET] = KWO_WinWidgetGeomPropSheet;
  // Values per type, slider ends, text selection, lists and comboboxes.
  t.get_value[KWO_WIDGET_BUTTON] = KWO_WinWidgetGetButtonValue;
  t.get_value[KWO_WIDGET_SLIDER] = KWO_WinWidgetGetSliderValue;
  t.get_value[KWO_WIDGET_TEXT] = KWO_WinWidgetGetTextValue;
  t.get_value[KWO_WIDGET_LABEL] = KWO_WinWidgetGetLabelValue;
  // Stubs can be read but not set through the per-type arrays: set_value has no entry for them.
  t.get_value[KWO_WIDGET_STUB] = KWO_WinWidgetGetStubValue;
  t.get_value[KWO_WIDGET_DROPLIST] = KWO_WinWidgetGetDroplistValue;
  t.get_value[KWO_WIDGET_COMBOBOX] = KWO_WinWidgetGetComboboxValue;
  t.get_value[KWO_WIDGET_ACTIVEX] = KWO_WinWidgetGetActiveXValue;
  t.set_value[KWO_WIDGET_BUTTON] = KWO_WinWidgetSetButtonValue;
  t.set_value[KWO_WIDGET_SLIDER] = KWO_WinWidgetSetSliderValue;
  t.set_value[KWO_WIDGET_TEXT] = KWO_WinWidgetSetTextValue;
  t.set_value[KWO_WIDGET_LABEL] = KWO_WinWidgetSetLabelValue;
  // Lists have a setter but no per-type getter; what is selected is read through get_list_select.
  t.set_value[KWO_WIDGET_LIST] = KWO_WinWidgetSetListValue;
  t.set_value[KWO_WIDGET_DROPLIST] = KWO_WinWidgetSetDroplistValue;
  t.set_value[KWO_WIDGET_COMBOBOX] = KWO_WinWidgetSetComboboxValue;
  t.get_slider_min_max = KWO_WinWidgetGetSliderMinMax;
  t.set_slider_min_max = KWO_WinWidgetSetSliderMinMax;
  t.get_text_number = KWO_WinWidgetGetTextNumber;
  t.get_text_select = KWO_WinWidgetGetTextSelect;
  t.set_text_select = KWO_WinWidgetSetTextSelect;
  // Replaces just the editable and all-events bits of the options and works before the text is
  // realized, unlike the line and position slots that follow.
  t.set_text_editable = KWO_WinWidgetSetTextEditable;
  t.get_text_top_line = KWO_WinWidgetGetTextTopLine;
  // The line is clamped so that the last row shows the last line: with 10 lines and 4 visible rows
  // the top line is at most 6. An unrealized text ignores the call.
  t.set_text_top_line = KWO_WinWidgetSetTextTopLine;
  t.text_xy_to_offset = KWO_WinWidgetTextXYToOffset;
  t.text_offset_to_xy = KWO_WinWidgetTextOffsetToXY;
  t.set_droplist_select = KWO_WinWidgetSetDroplistSelect;
  t.get_droplist_select = KWO_WinWidgetGetDroplistSelect;
  t.get_droplist_number = KWO_WinWidgetGetDroplistNumber;
  t.set_list_top = KWO_WinWidgetSetListTop;
  t.get_list_top = KWO_WinWidgetGetListTop;
  t.set_list_select = KWO_WinWidgetSetListSelect;
  t.get_list_select = KWO_WinWidgetGetListSelect;
  t.get_list_multiple = KWO_WinWidgetGetListMultiple;
  t.get_list_number = KWO_WinWidgetGetListNumber;
  t.get_list_num_visible = KWO_WinWidgetGetListNumVisible;
  t.set_combobox_select = KWO_WinWidgetSetComboboxSelect;
  t.combobox_add_item = KWO_WinWidgetComboboxAddItem;
  t.combobox_delete_item = KWO_WinWidgetComboboxDeleteItem;
  t.combobox_get_text = KWO_WinWidgetComboboxGetText;
  t.combobox_number = KWO_WinWidgetComboboxNumber;
  t.set_list_events = KWO_WinWidgetSetListEvents;
  t.get_list_events = KWO_WinWidgetGetListEvents;
  // Table control and its editing.
  t.table_get_view = KWO_WinTableGetView;
  t.table_get_column_width = KWO_WinTableGetColumnWidth;
  t.table_get_row_height = KWO_WinTableGetRowHeight;
  t.table_get_edit_select = KWO_WinTableGetEditSelect;
  t.table_get_edit_cell = KWO_WinTableGetEditCell;
  t.table_update_labels = KWO_WinTableUpdateLabels;
  t.table_set_view = KWO_WinTableSetView;
  t.table_replace_selection = KWO_WinTableReplaceSelection;
  t.table_set_edit_select = KWO_WinTableSetEditSelect;
  t.table_set_edit_cell = KWO_WinTableSetEditCell;
  t.table_resize = KWO_WinTableResize;
  t.table_delete_cells = KWO_WinTableDeleteCells;
  t.table_insert_cells = KWO_WinTableInsertCells;
  t.table_redraw_cells = KWO_WinTableRedrawCells;
  t.table_set_value = KWO_WinTableSetValue;
  t.table_set_column_width = KWO_WinTableSetColumnWidth;
  t.table_set_row_height = KWO_WinTableSetRowHeight;
  t.table_invalidate = KWO_WinTableInvalidate;
  t.table_layout = KWO_WinTableLayout;
  t.get_value[KWO_WIDGET_TABLE] = KWO_WinTableGetValue;
  // The generic setter of a table goes to KWO_WinTableReplaceEditText, while table_set_value has a
  // function of its own; a change to one does not reach the other.
  t.set_value[KWO_WIDGET_TABLE] = KWO_WinTableReplaceEditText;
  t.geometry_of[KWO_WIDGET_TABLE] = KWO_WinTableGeometry;
  // Toolkit operations on existing widgets.
  t.set_sensitive = KWO_WinWidgetSetSensitive;
  // The tab code calls KWO_WinWidgetMap directly to show and hide pages, so putting another
  // function in this slot of the live table does not change how tabs switch.
  t.map = KWO_WinWidgetMap;
  t.set_update = KWO_WinWidgetSetUpdate;
  t.set_redraw = KWO_WinWidgetSetRedraw;
  t.raise = KWO_WinWidgetRaise;
  t.iconify = KWO_WinWidgetIconify;
  t.set_hourglass = KWO_WinWidgetSetHourglass;
  t.set_focus = KWO_WinWidgetSetFocus;
  t.set_tab_mode = KWO_WinWidgetSetTabMode;
  t.get_tab_mode = KWO_WinWidgetGetTabMode;
  // KWO_WinTabRules also calls this function directly and not through the slot.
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
  t.set_tlb_events = KWO_WinWidgetSetTlbEvents;
  t.set_pushbutton_events = KWO_WinWidgetSetPushbuttonEvents;
  t.set_draw_events = KWO_WinWidgetSetDrawEvents;
  // Draw views.
  t.get_draw_view = KWO_WinWidgetGetDrawView;
  t.set_draw_view = KWO_WinWidgetSetDrawView;
  // Tab widgets.
  t.set_tab_current = KWO_WinWidgetSetTabCurrent;
  // Not a pure read: it first settles the current tab after pages were removed. It answers -1 for
  // a tab without pages.
  t.get_tab_current = KWO_WinWidgetGetTabCurrent;
  // Takes the page, not the tab; the page's parent must be a tab widget or the call does nothing.
  t.set_tab_title = KWO_WinWidgetSetTabTitle;
  t.set_tab_multiline = KWO_WinWidgetSetTabMultiline;
  // Answers 1 for tabs at location 2 or 3 whatever set_tab_multiline stored, so the two slots need
  // not round-trip.
  t.get_tab_multiline = KWO_WinWidgetGetTabMultiline;
  // Actions: context menus.
  t.track_popup_menu = KWO_WinWidgetTrackPopupMenu;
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
  // The tree's value entries are set here with its other slots, not in the block of values.
  t.get_value[KWO_WIDGET_TREE] = KWO_WinTreeGetValue;
  t.set_value[KWO_WIDGET_TREE] = KWO_WinTreeSetValue;
  // The other slots are filled by the steps that build realize, geometry,
  // values, events, dialogs, tables, trees and tabs.
  return t;
}

}  // namespace

// constinit makes the build fail if the table can't be initialized statically. It is therefore
// complete before any dynamic initializer runs, and a copy can be taken at any point of startup.
constinit const WIDGET_TOOLKIT KWO_WidgetToolkitTemplate = make_template();

extern "C" {

// Reads the depth without changing it: 2 after two takes and no release, 0 when the lock is free.
KWO_EXPORT int KWO_WinWidgetLockDepth(void) { return g_lock_depth; }

// Numbers only count up, and none is given back when a window goes.
KWO_EXPORT KWO_WINDOW KWO_WinModelWindowNew(void) { return ++g_last_window; }

KWO_EXPORT KWO_WINDOW KWO_WinMainWindow(void) {
  // The main window draws from the same counter as the others, so its number depends on when it is
  // first asked for: after two other windows it is 3. From then on the same number is returned.
  if (!g_main_window) g_main_window = KWO_WinModelWindowNew();
  return g_main_window;
}
}
