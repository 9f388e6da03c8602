// The one entry of user actions, and the outward notices of virtual windows.
// Each widget type's rules live beside its control; this file only finds the
// widget an action names and hands the action on.
#include "widgets/gui_action.h"
#include "widgets/gui_present.h"
#include "widgets/gui_view.h"

#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/widget_int.h"
#include "wintoolkit/wtk_ogdraw.h"
#include "widgets/propsheet.h"
#include "wintoolkit/wtk_dialogs.h"
#include "wincontrols/table_ctl.h"
#include "wintoolkit/wtk_tabs.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_rules.h"
#include "wincontrols/tree.h"

namespace {

// The rules of each widget type, by type. A type with no rules ignores
// actions.
constexpr KWO_GUI_ACTION_RULES kRules[KWO_WIDGET_NTYPES] = {
    kwo_rules::base_rules,      // base
    kwo_rules::button_rules,    // button
    kwo_rules::slider_rules,    // slider
    kwo_rules::text_rules,      // text
    kwo_rules::draw_rules,      // draw
    kwo_rules::label_rules,     // label
    kwo_rules::list_rules,      // list
    nullptr,  // stub
    kwo_rules::droplist_rules,  // droplist
    KWO_WinTableActionRules,    // table
    KWO_WinTabRules,            // tab
    KWO_WinTreeRules,           // tree
    kwo_rules::combobox_rules,  // combobox
    KWO_WinPropSheetRules,      // property sheet
    nullptr,  // browser
    nullptr,  // ActiveX
};

WIDGET_REC *target_of(const KWO_GUI_ACTION *a) {
  if (a->widget) return KWO_WidgetHashFind(nullptr, a->widget);
  if (a->window) return KWO_WinWidgetFromHwndOrParent(a->window);
  return nullptr;
}

}  // namespace

KWO_GUI_WINDOW_SINK KWO_GuiWindowSink = nullptr;
KWO_GUI_CURSOR_SINK KWO_GuiCursorSink = nullptr;
KWO_GUI_POPUP_SINK KWO_GuiPopupSink = nullptr;
KWO_GUI_DIALOG_SINK KWO_GuiDialogSink = nullptr;
KWO_GUI_WIN_ACTIONS KWO_GuiWinActions = nullptr;
KWO_GUI_WIN_ACTIONS KWO_GuiOgWinActions = nullptr;

extern "C" {

KWO_EXPORT int KWO_GuiAction(const KWO_GUI_ACTION *action) {
  if (!action) return 0;
  if (!action->widget && KWO_GUI_IS_OG_WINDOW(action->window)) {
    // The picture of a draw widget: the widget's action.
    if (const KWO_ULONG id = KWO_GuiOgWidget(KWO_GUI_WIN_INDEX(action->window))) {
      KWO_GUI_ACTION w = *action;
      w.widget = id;
      w.window = 0;
      return KWO_GuiAction(&w);
    }
    return KWO_GuiOgWinActions ? KWO_GuiOgWinActions(action) : 0;
  }
  if (!action->widget && KWO_GUI_IS_WIN_WINDOW(action->window))
    return KWO_GuiWinActions ? KWO_GuiWinActions(action) : 0;
  kwo_widgets::Lock held;
  if (action->kind == KWO_GA_DIALOG_ANSWER) return KWO_WinDialogAnswer(action);  // names no widget
  WIDGET_REC *rec = target_of(action);
  if (!rec || !kwo_widgets::live(rec) || !(rec->state & KWO_WSTATE_REALIZED)) return 0;
  if (rec->type < 0 || rec->type >= KWO_WIDGET_NTYPES || !kRules[rec->type]) return 0;
  // A key that is an accelerator of the top-level base goes to its button
  // before the widget sees it.
  if (kwo_rules::accelerator(rec, action)) return 1;
  const int taken = kRules[rec->type](rec, action);
  // The screen shows what the rules made of the widget.
  if (taken && kwo_widgets::live(rec)) KWO_GuiNotifyWidget(rec);
  return taken;
}

KWO_EXPORT void KWO_GuiNotifyWindow(int change, const KWO_VWINDOW *window) {
  if (KWO_GuiWindowSink && window) KWO_GuiWindowSink(change, window);
}

KWO_EXPORT void KWO_GuiCursorRequest(int request) {
  if (KWO_GuiCursorSink) KWO_GuiCursorSink(request);
}

KWO_EXPORT void KWO_GuiPopupRequest(const KWO_GUI_POPUP_REQUEST *request) {
  if (KWO_GuiPopupSink && request) KWO_GuiPopupSink(request);
}

KWO_EXPORT int KWO_GuiDialogRequest(const KWO_GUI_DIALOG_REQUEST *request) {
  return (KWO_GuiDialogSink && request) ? KWO_GuiDialogSink(request) : 0;
}

static uint64_t (*g_native_id)(KWO_WINDOW) = nullptr;

KWO_EXPORT uint64_t KWO_GuiNativeId(KWO_WINDOW window) { return g_native_id ? g_native_id(window) : 0; }

KWO_EXPORT void KWO_GuiBindPresenter(const KWO_WIN_PRESENTER *p) {
  g_native_id = p ? p->native_id : nullptr;
  KWO_GuiWindowSink = p ? p->window : nullptr;
  KWO_GuiCursorSink = p ? p->cursor_request : nullptr;
  KWO_GuiPopupSink = p ? p->popup : nullptr;
  KWO_GuiDialogSink = p ? p->dialog : nullptr;
}
}
