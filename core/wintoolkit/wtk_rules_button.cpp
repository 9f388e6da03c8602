// Buttons and menu buttons: clicks of push, toggle and pulldown buttons,
// radio pairs in EXCLUSIVE bases, NONEXCLUSIVE toggles, NO_RELEASE,
// PUSHBUTTON_EVENTS press and release, double clicks, Space, arrow keys
// among radio buttons, and the menu commands of a menu button.
#include "kwo.h"
#include "kwo/widgets.h"
#include "kwo/winloop.h"
#include "widgets/gui_present.h"
#include "widgets/widget_int.h"
#include "wintoolkit/accel_table.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_rules.h"

namespace kwo_rules {

namespace {

constexpr uint64_t kOptNoRelease = 0x80;
constexpr uint64_t kOptPushbuttonEvents = 0x8000000000ULL;
constexpr KWO_ULONG kLayoutExclusive = 0x4, kLayoutNonexclusive = 0x8;

bool is_set(const WIDGET_REC *b) { return (b->native->creation_flags & WTK_CF_CHECKABLE) != 0; }
void set(WIDGET_REC *b, bool on) {
  if (on) b->native->creation_flags |= WTK_CF_CHECKABLE;
  else b->native->creation_flags &= ~WTK_CF_CHECKABLE;
}
KWO_ULONG group(const WIDGET_REC *b) {
  const WIDGET_REC *p = b->parent;
  return (p && p->type == KWO_WIDGET_BASE && p->native) ? p->native->layout_flags : 0;
}
bool exclusive(const WIDGET_REC *b) { return b->native->button_kind == 1 && (group(b) & kLayoutExclusive); }
bool nonexclusive(const WIDGET_REC *b) { return b->native->button_kind == 1 && (group(b) & kLayoutNonexclusive); }
bool pushbutton_events(const WIDGET_REC *b) { return (b->options & kOptPushbuttonEvents) != 0; }

void select(WIDGET_REC *b, int value) { queue(b, "WIDGET_BUTTON").put("SELECT", value); }

// The BN_CLICKED rule.
int click(WIDGET_REC *b) {
  WIDGET_NATIVE *n = b->native;
  if (exclusive(b)) {
    // The check marks follow at once, also while events are off.
    for (WIDGET_REC *s = b->parent->first_child; s; s = s->next_sibling)
      if (s != b && s->native) s->native->tab_nav = 0;
    n->tab_nav = 0x3;
  }
  if (!KWO_WinEventsEnabled) {
    if (exclusive(b)) {
      for (WIDGET_REC *s = b->parent->first_child; s; s = s->next_sibling)
        if (s != b && s->type == KWO_WIDGET_BUTTON && s->native) set(s, false);
      set(b, true);
    } else if (nonexclusive(b)) {
      set(b, !is_set(b));
    }
    return 1;
  }
  if (exclusive(b)) {
    if (is_set(b)) return 1;
    for (WIDGET_REC *s = b->parent->first_child; s; s = s->next_sibling) {
      if (s == b || s->type != KWO_WIDGET_BUTTON || !s->native || !is_set(s)) continue;
      set(s, false);
      if (!(s->options & kOptNoRelease)) select(s, 0);
    }
    set(b, true);
    select(b, 1);
  } else if (nonexclusive(b)) {
    set(b, !is_set(b));
    if (is_set(b)) select(b, 1);
    else if (!(b->options & kOptNoRelease)) select(b, 0);
  } else {
    set(b, true);
    if (!pushbutton_events(b)) select(b, 1);
  }
  return 1;
}

void redraw(KWO_WINDOW window) {
  if (const KWO_VWINDOW *v = KWO_WinVWindowGet(window)) KWO_WinVWindowDamage(window, 0, 0, v->w, v->h);
}

// A bitmap toggle button is drawn down while set: in an EXCLUSIVE base the
// one drawn down before comes up.
void press_bitmap_toggle(WIDGET_REC *b) {
  if (!b->main_window) return;  // no window yet
  if (exclusive(b)) {
    if (is_set(b)) return;
    const KWO_WINDOW group = b->parent->main_window;
    if (group) {
      const KWO_WINDOW old = KWO_WinPropGetSelectedButton(group);
      if (old && old != b->main_window) {
        KWO_WinPropSetButtonState(old, 0);
        redraw(old);
      }
      KWO_WinPropSetSelectedButton(group, b->main_window);
    }
    KWO_WinPropSetButtonState(b->main_window, 1);
  } else {
    KWO_WinPropSetButtonState(b->main_window, KWO_WinPropGetButtonState(b->main_window) ? 0 : 1);
  }
  redraw(b->main_window);
}

// A button with a menu in an ordinary base (menu bars show their own).
bool is_menu_button(const WIDGET_REC *b) {
  const WIDGET_REC *p = b->parent;
  return b->native->menu && p && p->type == KWO_WIDGET_BASE && !(p->options & (0x1 | KWO_WOPT_CONTEXT_MENU));
}

// A menu button shows its popup below itself; the presenter answers with
// the chosen entry's command.
int open_menu(WIDGET_REC *b) {
  KWO_GUI_POPUP_REQUEST r{};
  r.owner = b->id;
  r.menu = b->id;
  r.x = 0;
  r.y = b->ysize;
  KWO_GuiPopupRequest(&r);
  return 1;
}

// Arrow keys among the radio buttons of an EXCLUSIVE base move the focus.
int arrow(WIDGET_REC *b, bool next) {
  WIDGET_REC *p = b->parent;
  WIDGET_REC *first = p->first_child, *last = first, *prev = nullptr, *target = nullptr;
  for (WIDGET_REC *c = first; c; c = c->next_sibling) {
    if (c == b) prev = last;
    last = c;
  }
  if (p->type == KWO_WIDGET_TAB) {
    target = next ? first : last;
  } else if (next) {
    target = b->next_sibling ? b->next_sibling : first;
  } else {
    target = (b == first) ? last : prev;
  }
  WIDGET_TOOLKIT &t = kwo_widgets::toolkit();
  if (target && t.set_focus) t.set_focus(target);
  return 1;
}

}  // namespace

int button_rules(WIDGET_REC *b, const KWO_GUI_ACTION *a) {
  WIDGET_NATIVE *n = b->native;
  if (!n) return 0;
  if (!sensitive(b)) return 0;
  const bool push = n->button_kind == 0 || n->button_kind == 2;
  switch (a->kind) {
    case KWO_GA_CLICK:
      return click(b);
    case KWO_GA_PRESS:
      if (a->button != 1) return 0;
      if (is_menu_button(b)) return open_menu(b);
      if (!push) {
        if (n->button_kind == 1 && n->label_kind == 2) press_bitmap_toggle(b);
        return 0;
      }
      if (pushbutton_events(b) && KWO_WinEventsEnabled) select(b, 1);
      return 1;
    case KWO_GA_RELEASE:
      if (a->button != 1 || !push || !KWO_WinEventsEnabled) return 0;
      if (pushbutton_events(b)) select(b, 0);
      if (n->creation_flags & WTK_CF_DOUBLE_CLICKED) {
        n->creation_flags &= ~WTK_CF_DOUBLE_CLICKED;
        // The second click of a double click counts as a click.
        if (!pushbutton_events(b)) select(b, 1);
      }
      return 1;
    case KWO_GA_DOUBLE_CLICK:
      if (!push) return 0;
      n->creation_flags |= WTK_CF_DOUBLE_CLICKED;
      if (pushbutton_events(b)) select(b, 1);
      return 1;
    case KWO_GA_KEY:
      if (!a->flag) return 0;
      if (key_is(a, "space") && push && KWO_WinEventsEnabled && pushbutton_events(b)) {
        select(b, 1);
        select(b, 0);
        return 1;
      }
      if (exclusive(b)) {
        if (key_is(a, "Right") || key_is(a, "Down")) return arrow(b, true);
        if (key_is(a, "Left") || key_is(a, "Up")) return arrow(b, false);
      }
      return common(b, a, true);
    case KWO_GA_MENU_COMMAND:
      // A menu button's popup chose an entry below it.
      if (a->index >= static_cast<KWO_INT>(KWO_MENU_FIRST_ID)) {
        WIDGET_REC *item = KWO_WinMenuFindItem(b, static_cast<KWO_ULONG>(a->index));
        if (item) {
          select(item, 1);
          return 1;
        }
      }
      return 0;
    default:
      return common(b, a, true);
  }
}

}  // namespace kwo_rules
