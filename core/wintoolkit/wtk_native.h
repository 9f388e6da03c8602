// The headless toolkit's own record of each widget: what the create slot
// copies out of the keyword record for realize, geometry, values and events
// (the per-type area of the widget record). Native styles are kept as the
// flag words realize and the presenter read.
#pragma once

#include "widgets/widget.h"
#include "widgets/widget_kw.h"

struct WtkOpsState;
namespace kwo::widgets {
struct TableModel;
}
namespace kwo_wtk {
struct ActionState;
struct ButtonImage;
struct TableCtl;
struct IconList;
}
struct WtkValueState;

// Window style words of the model.
constexpr KWO_ULONG WTK_WS_POPUP = 0x80000000u,
                    WTK_WS_CHILD = 0x40000000u,
                    WTK_WS_VISIBLE = 0x10000000u,
                    WTK_WS_DISABLED = 0x08000000u,
                    WTK_WS_CLIPSIBLINGS = 0x04000000u,
                    WTK_WS_CLIPCHILDREN = 0x02000000u,
                    WTK_WS_CAPTION = 0x00C00000u,
                    WTK_WS_BORDER = 0x00800000u,
                    WTK_WS_DLGFRAME = 0x00400000u,
                    WTK_WS_VSCROLL = 0x00200000u,
                    WTK_WS_HSCROLL = 0x00100000u,
                    WTK_WS_SYSMENU = 0x00080000u,
                    WTK_WS_THICKFRAME = 0x00040000u,
                    WTK_WS_MINIMIZEBOX = 0x00020000u,
                    WTK_WS_MAXIMIZEBOX = 0x00010000u,
                    WTK_CHILD_STYLE = 0x54000000u;  // child, visible, clip siblings

// Creation flags the toolkit adds to the keyword record's event flags.
constexpr KWO_ULONG WTK_CF_CHECKABLE = 0x80000000u, WTK_CF_INSENSITIVE = 0x40000000u,
                    WTK_CF_DOUBLE_CLICKED = 0x20000000u;

struct WIDGET_NATIVE_s {
  KWO_STRING title;  // base: TITLE; slider and droplist: the title string
  KWO_ULONG creation_flags;
  KWO_LONG frame_kind, frame;
  KWO_LONG req_xoffset, req_yoffset, req_xsize, req_ysize;
  KWO_ULONG given;  // 0x1 x offset, 0x2 y offset, 0x4 x size, 0x8 y size, 0x10/0x20 scroll sizes, 0x40 title
  KWO_LONG draw_xsize, draw_ysize;
  KWO_LONG scr_xsize, scr_ysize;
  KWO_ULONG style;
  KWO_LONG scroll, scroll_needed;
  KWO_ULONG tab_nav;
  KWO_VARIABLE *value;  // owned; null when none
  KWO_STRING font_name;
  KWO_ULONG timer_remaining;
  // Base.
  KWO_ULONG layout_flags;
  KWO_LONG count, xpad, ypad, space;
  KWO_LONG mapped;
  KWO_ULONG default_button, cancel_button, group_leader;
  KWO_ULONG frame_restrictions;  // 0x1 no closing, 0x2 no moving, 0x4 no sizing
  KWO_VARIABLE *icon;            // owned: the icon's file name or bytes; the icon list is type_extra
  KWO_LONG icon_mask;
  KWO_LONG plain, drawing_enabled, iconified;
  // Button.
  KWO_LONG button_kind, label_kind, menu, checked_menu, bitmap_width, bitmap_height, alignment;
  KWO_VARIABLE *image;  // owned menu-entry image (bytes)
  kwo_wtk::ButtonImage *picture;  // a bitmap button's bitmap and greyed copy
  KWO_STRING accelerator;  // the text; its parsed key is the record's accel field
  // Slider.
  KWO_LONG increment, slider_value, vertical, maximum, minimum;
  // Text.
  KWO_LONG append, no_newline, sel_offset, sel_length, typed;
  WIDGET_KW_COLORS colors;  // text and label
  // Draw.
  KWO_LONG colors_given, ncolors, retain, renderer, color_model, direct_graphics, app_scroll;
  KWO_STRING classname;
  // List.
  KWO_LONG multiple, nselected;
  // Droplist and combobox.
  KWO_LONG select, list_height, visible_items, edited, last_index, list_events;
  // Tab.
  KWO_LONG location, multiline, current_tab;
  // Tree.
  KWO_LONG folder_state, tree_index, checkbox_given, checkbox, checked, no_bitmaps, tree_mask;
  KWO_VARIABLE *tree_bitmap;  // owned bytes
  // Property sheet.
  KWO_LONG hide_userdef, multiple_properties, top_header, hide_advanced_only;
  // Table.
  kwo::widgets::TableModel *table;
  // Browser: the module's browser id (0 when none).
  KWO_ULONG browser_id;
  // ActiveX.
  KWO_LONG class_kind;
  KWO_STRING class_name;
  // Geometry: the font and the sizes the geometry slots keep (owned).
  struct WTK_GEOM_s *geom;
  // Values: what a realized control holds, list positions (wtk_values.h).
  WtkValueState *values;
  // Table control: the grid, view and input state (wincontrols/table_ctl.h).
  kwo_wtk::TableCtl *table_ctl;
  // Realize: the widget's windows beyond its main and inner one (wtk_realize.h).
  struct WTK_REALIZE_s *realize;
  // Toolkit operations: raise order, draw view (wtk_ops.cpp, wtk_nav.cpp).
  struct WtkOpsState *ops;
  // Actions: what the event rules keep beyond the fields above (scroll
  // positions, a combobox's edited text); owned, made on first use.
  kwo_wtk::ActionState *action;
  // Tree control: the tree part of roots and nodes, and the drag settings
  // of trees and draw widgets (core/wincontrols/tree.h).
  struct KWO_TREE_REC *tree;
};
typedef struct WIDGET_NATIVE_s WIDGET_NATIVE;

extern "C" {
// A copy of a value that the native record owns (a temporary argument is
// left to its owner), and its release.
KWO_EXPORT KWO_VARIABLE *KWO_WinOwnedCopy(KWO_VARIABLE *src, const char *use);
KWO_EXPORT void KWO_WinOwnedFree(KWO_VARIABLE **v);
// Releases what the native record owns, and the record (widget release).
KWO_EXPORT void KWO_WinWidgetNativeFree(WIDGET_REC *rec);
// Slot 26: TRACKING_EVENTS.
KWO_EXPORT void KWO_WinWidgetSetTrackingEvents(WIDGET_REC *rec, int on);
KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewBase(WIDGET_REC *parent);
KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewButton(WIDGET_REC *parent);
KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewSlider(WIDGET_REC *parent);
KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewText(WIDGET_REC *parent);
KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewDraw(WIDGET_REC *parent);
KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewLabel(WIDGET_REC *parent);
KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewList(WIDGET_REC *parent);
KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewDroplist(WIDGET_REC *parent);
KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewTable(WIDGET_REC *parent);
KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewTab(WIDGET_REC *parent);
KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewTree(WIDGET_REC *parent);
KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewCombobox(WIDGET_REC *parent);
KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewPropertySheet(WIDGET_REC *parent);
KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewBrowser(WIDGET_REC *parent);
// The browser widget over the browser module (wtk_browser.cpp).
KWO_EXPORT void KWO_WidgetBrowser_LoadModule(void);
KWO_EXPORT void KWO_WidgetBrowser_Realize(WIDGET_REC *rec);
KWO_EXPORT void KWO_WidgetBrowser_Move(WIDGET_REC *rec);
KWO_EXPORT void KWO_WidgetBrowser_Close(WIDGET_REC *rec);
KWO_EXPORT void KWO_WidgetBrowser_Geometry(WIDGET_REC *rec);
KWO_EXPORT KWO_VARIABLE *KWO_WidgetBrowser_GetValue(WIDGET_REC *rec);
KWO_EXPORT void KWO_WidgetBrowser_SetValue(WIDGET_REC *rec);
KWO_EXPORT void KWO_WidgetBrowser_StopLoad(WIDGET_REC *rec);
KWO_EXPORT void KWO_WidgetBrowser_Reload(WIDGET_REC *rec);
KWO_EXPORT int KWO_WidgetBrowser_CanGoBack(WIDGET_REC *rec);
KWO_EXPORT int KWO_WidgetBrowser_CanGoForward(WIDGET_REC *rec);
KWO_EXPORT void KWO_WidgetBrowser_GoBack(WIDGET_REC *rec);
KWO_EXPORT void KWO_WidgetBrowser_GoForward(WIDGET_REC *rec);
KWO_EXPORT void KWO_WidgetBrowser_Notify(WIDGET_REC *rec, KWO_VARIABLE *value);
KWO_EXPORT void KWO_WidgetBrowser_CancelDownload(WIDGET_REC *rec, KWO_ULONG download);
KWO_EXPORT void KWO_WidgetBrowser_CancelAllDownloads(WIDGET_REC *rec);
KWO_EXPORT void KWO_WidgetBrowser_HideDownloadDialog(WIDGET_REC *rec, int hide);
KWO_EXPORT void KWO_WidgetBrowser_SetDownloadDirectory(WIDGET_REC *rec, KWO_VARIABLE *value);
KWO_EXPORT char *KWO_WidgetBrowser_GetPageSource(WIDGET_REC *rec, int unused, int a, int b);
KWO_EXPORT void KWO_WidgetBrowser_FreeBuffer(char *buffer);
KWO_EXPORT void KWO_WidgetBrowser_Message(void *widget, int type, ...);
KWO_EXPORT void KWO_WidgetBrowser_NotifyMove(KWO_WINDOW window);
KWO_EXPORT void KWO_WidgetBrowser_RegisterRoutines(void);
KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewActiveX(WIDGET_REC *parent);
KWO_EXPORT int KWO_WinWidgetIsFloating(WIDGET_REC *rec);
KWO_EXPORT int KWO_WinWidgetIsModal(WIDGET_REC *rec);
// (Re)loads a bitmap button's picture from its stored value.
KWO_EXPORT void KWO_WinButtonLoadBitmap(WIDGET_REC *rec);
}
