// The one entry of user actions, and the outward notices of virtual windows.
// Each widget type's rules live beside its control; this file only finds the
// widget an action names and hands the action on.
#include "widgets/gui_action.h"

#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/widget_int.h"
#include "wincontrols/tree.h"

namespace {

// The rules of each widget type, by type. A type with no rules ignores
// actions.
constexpr KWO_GUI_ACTION_RULES kRules[KWO_WIDGET_NTYPES] = {
    nullptr,  // base
    nullptr,  // button
    nullptr,  // slider
    nullptr,  // text
    nullptr,  // draw
    nullptr,  // label
    nullptr,  // list
    nullptr,  // stub
    nullptr,  // droplist
    nullptr,  // table
    nullptr,  // tab
    KWO_WinTreeRules,  // tree
    nullptr,  // combobox
    nullptr,  // property sheet
    nullptr,  // browser
    nullptr,  // ActiveX
};

WIDGET_REC *target_of(const KWO_GUI_ACTION *a) {
  if (a->widget) return KWO_WidgetHashFind(nullptr, a->widget);
  return nullptr;
}

}  // namespace

KWO_GUI_WINDOW_SINK KWO_GuiWindowSink = nullptr;

extern "C" {

KWO_EXPORT int KWO_GuiAction(const KWO_GUI_ACTION *action) {
  if (!action) return 0;
  kwo_widgets::Lock held;
  WIDGET_REC *rec = target_of(action);
  if (!rec || !kwo_widgets::live(rec) || !(rec->state & KWO_WSTATE_REALIZED)) return 0;
  if (rec->type < 0 || rec->type >= KWO_WIDGET_NTYPES || !kRules[rec->type]) return 0;
  return kRules[rec->type](rec, action);
}

KWO_EXPORT void KWO_GuiNotifyWindow(int change, const KWO_VWINDOW *window) {
  if (KWO_GuiWindowSink && window) KWO_GuiWindowSink(change, window);
}
}
