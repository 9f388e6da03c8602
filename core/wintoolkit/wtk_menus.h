// The menus of the model: menu bars, pull-down and context menus made of
// button widgets, appended level by level with their command ids, labels
// (with the accelerator text), check marks, separators, greyed state and
// bitmaps. The presenter builds its menus from these records.
#pragma once

#include <string>
#include <vector>

#include "widgets/widget.h"

struct KWO_WIN_MENU_ITEM {
  WIDGET_REC *button = nullptr;  // null for a separator
  bool separator = false;
  KWO_ULONG command = 0;         // a leaf's command id (32-bit); 0 for a submenu
  KWO_WINDOW submenu = 0;        // the popup menu of a pull-down item
  std::string text;              // label text, with a tab and the accelerator
  bool bitmap = false;           // the content is the button's bitmap
  bool insensitive_bitmap = false;  // ... its greyed copy
  bool greyed = false, disabled = false, checked = false;
  bool owner_draw = false;       // dark mode paints it
  bool has_image = false;        // a menu image beside the text
};

struct KWO_WIN_MENU {
  KWO_WINDOW handle = 0;
  bool popup = false;            // a pull-down or context menu, else a menu bar
  bool dark_background = false;
  std::vector<KWO_WIN_MENU_ITEM> items;
};

extern "C" {
// A new empty menu (popup 1: pull-down or context menu), its handle.
KWO_EXPORT KWO_WINDOW KWO_WinMenuCreate(int popup);
// The menu of a handle, or null when the handle names none.
KWO_EXPORT const KWO_WIN_MENU *KWO_WinMenuGet(KWO_WINDOW handle);
// Destroys a menu and its submenus.
KWO_EXPORT void KWO_WinMenuDestroy(KWO_WINDOW handle);
// Appends first and its following siblings to menu, descending into every
// item with children; items already realized are passed over. 1 when
// something was appended.
KWO_EXPORT int KWO_WinMenuAppendItems(KWO_WINDOW menu, WIDGET_REC *first);
// The popup menu of a context-menu base, built on first use and brought up
// to date with buttons added since; 0 when the base is no context menu.
KWO_EXPORT KWO_WINDOW KWO_WinContextMenu(WIDGET_REC *base);
// 1 when a child of the top-level base is a menu bar.
KWO_EXPORT int KWO_WinTlbHasMenuBar(WIDGET_REC *tlb);
// The menu item's entry (check mark, greyed, image) follows its button again.
KWO_EXPORT void KWO_WinMenuItemUpdate(WIDGET_REC *button);
// The menu item's label (text with accelerator, or bitmap) and image follow
// its button's value again (SET_VALUE of a realized menu entry).
KWO_EXPORT void KWO_WinMenuItemRelabel(WIDGET_REC *button);
// A widget is released: the menu it holds (a menu bar, context menu or
// pull-down's popup) goes, and its own item (with the separator before it)
// leaves the menu it was in.
KWO_EXPORT void KWO_WinMenuWidgetGone(WIDGET_REC *rec);
// The next command id (from 1274, never reused); an exhausted range is an
// error, never a wrap into the accelerator ids.
KWO_EXPORT KWO_ULONG KWO_WinMenuNextId(void);
// For tests: the last id handed out, and setting it.
KWO_EXPORT KWO_ULONG KWO_WinMenuLastId(void);
KWO_EXPORT void KWO_WinMenuSetLastId(KWO_ULONG id);
}
