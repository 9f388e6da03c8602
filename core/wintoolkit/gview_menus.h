// What the presenter reads of the model to show menus, accelerators, the
// keyboard focus and tooltips. Nothing here changes the model.
#pragma once

#include "widgets/gui_present.h"
#include "wintoolkit/wtk_menus.h"

extern "C" {
// The rows a top-level frame's menu bar is wrapped into at the frame's
// present width: the count (0 without a bar), the row of each entry of the
// bar's menu in row_of (at most max), one row's height in row_height.
KWO_EXPORT int KWO_GuiViewMenuBarRows(KWO_WINDOW frame, int *row_of, int max, int *row_height);
// The accelerator a menu entry shows: its GDK key name (null for none) and
// the modifiers as KWO_GA_MOD_* bits.
KWO_EXPORT const char *KWO_GuiViewMenuItemAccel(const KWO_WIN_MENU_ITEM *item, int *modifiers);
// 1 when the entry carries a check mark that can show (CHECKED_MENU).
KWO_EXPORT int KWO_GuiViewMenuItemCheckable(const KWO_WIN_MENU_ITEM *item);
// The menu a popup request shows (a context-menu base's or a menu button's
// popup), 0 for none; the owner's main window goes to owner_window.
KWO_EXPORT KWO_WINDOW KWO_GuiViewPopupMenu(const KWO_GUI_POPUP_REQUEST *request, KWO_WINDOW *owner_window);
// 1 when the widget's window is a menu button's (its click drops a menu).
KWO_EXPORT int KWO_GuiViewIsMenuButton(KWO_WINDOW window);
// The widget a key pressed in the top-level frame goes to: the widget with
// the model's focus when it lies in that frame's base, else the base.
KWO_EXPORT KWO_ULONG KWO_GuiViewKeyTarget(KWO_WINDOW frame);
// 1 when the key (GDK key name, KWO_GA_MOD_* modifiers) pressed in the
// widget is an accelerator of its top-level base with a sensitive button.
KWO_EXPORT int KWO_GuiViewIsAccelerator(KWO_ULONG widget, const char *gdk_key, int modifiers);
// The window that has the model's keyboard focus, 0 for none.
KWO_EXPORT KWO_WINDOW KWO_GuiViewFocusWindow(void);
// The tooltip of the widget owning a window: its title (the first line,
// "" for none) copied into title, its body answered (null when the widget
// has no tooltip), and the width the body wraps at in wrap_width.
KWO_EXPORT const char *KWO_GuiViewTooltip(KWO_WINDOW window, char *title, int title_size, int *wrap_width);
}

extern "C" {
// A menu entry's image (the button's menu image, or the bitmap of a bitmap
// entry, greyed when the entry is) as straight RGBA rows top-down: the
// pixels (4 * width * height bytes, valid until the next call) or null.
KWO_EXPORT const unsigned char *KWO_GuiViewMenuItemImage(const KWO_WIN_MENU_ITEM *item, int *width, int *height);
}
