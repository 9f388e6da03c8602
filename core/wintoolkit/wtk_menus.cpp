// The menu model: menus as records, filled from button widgets.
#include "wintoolkit/wtk_menus.h"

#include <cstdint>
#include <map>
#include <memory>

#include "kwo.h"
#include "widgets/gui_view.h"
#include "widgets/widget_int.h"
#include "wintoolkit/accel_table.h"
#include "wintoolkit/dark_mode.h"
#include "wintoolkit/wtk_headless.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_realize.h"

namespace {

constexpr uint64_t kOptMenuBar = 0x1;      // a base created with MBAR
constexpr KWO_ULONG kCfSeparator = 0x100;  // SEPARATOR of the creation flags
constexpr size_t kLabelMax = 255;

// Ids handed out so far: 0 before the first, which is 1274.
uint64_t g_last_id = 0;

// Never destroyed: the exit handlers destroy widgets, and with them menus,
// after the static objects made since their registration are gone.
std::map<KWO_WINDOW, std::unique_ptr<KWO_WIN_MENU>> &menus() {
  static auto *m = new std::map<KWO_WINDOW, std::unique_ptr<KWO_WIN_MENU>>;
  return *m;
}

KWO_WIN_MENU *menu_of(KWO_WINDOW h) {
  auto it = menus().find(h);
  return it == menus().end() ? nullptr : it->second.get();
}

bool is_pulldown(const WIDGET_REC *b) {
  return b->type == KWO_WIDGET_BUTTON && b->native && b->native->button_kind == 2;
}

std::string label_of(const WIDGET_NATIVE *n) {
  const KWO_VARIABLE *v = n ? n->value : nullptr;
  if (!v || v->type != TYP_STRING) return "";
  const KWO_STRING &s = (v->flags & VAR_ARRAY) ? *reinterpret_cast<const KWO_STRING *>(v->value.arr->data) : v->value.str;
  return s.slen && s.s ? std::string(s.s, (size_t)s.slen) : "";
}

// The state an item takes from its button: greyed and checked.
void item_state(KWO_WIN_MENU_ITEM &it, const WIDGET_REC *b, bool dark) {
  const WIDGET_NATIVE *n = b->native;
  const KWO_ULONG cf = n ? n->creation_flags : 0;
  const bool insensitive = cf & WTK_CF_INSENSITIVE;
  it.greyed = insensitive;
  it.disabled = insensitive && dark;
  it.checked = n && n->checked_menu && (cf & WTK_CF_CHECKABLE);
}

// The content an item takes from its button: its state, then the label
// text (with the accelerator) or the bitmap, and the menu image.
void item_label(KWO_WIN_MENU_ITEM &it, WIDGET_REC *b, bool dark) {
  const WIDGET_NATIVE *n = b->native;
  const int label_kind = n ? static_cast<int>(n->label_kind) : 0;
  item_state(it, b, dark);
  it.text.clear();
  it.bitmap = it.insensitive_bitmap = false;
  if (label_kind == 1) {
    it.text = label_of(n);
  } else if (label_kind == 2) {
    it.bitmap = true;
    it.insensitive_bitmap = it.greyed;
  } else {
    it.text = "Menu";
  }
  if (b->accel.key) {
    if (it.bitmap) {
      KWO_WinAccelTableAdd(b, b->accel.modifiers, b->accel.key, it.command);
    } else {
      char buf[kLabelMax + 1];
      KWO_WinAccelMenuLabel(b, it.text.c_str(), buf, sizeof buf);
      it.text = buf;
    }
  }
  if (it.text.size() > kLabelMax) it.text.resize(kLabelMax);
  const bool in_bar = b->parent && b->parent->type == KWO_WIDGET_BASE && (b->parent->options & kOptMenuBar);
  it.owner_draw = dark && label_kind != 0 && !in_bar;
  it.has_image = !it.owner_draw && n && n->image;
}

bool append_one(KWO_WIN_MENU &m, WIDGET_REC *b, bool dark) {
  WIDGET_NATIVE *n = b->native;
  const KWO_ULONG cf = n ? n->creation_flags : 0;
  if ((cf & kCfSeparator) && !dark) {
    KWO_WIN_MENU_ITEM sep;
    sep.separator = true;
    m.items.push_back(sep);
  }
  KWO_WIN_MENU_ITEM it;
  it.button = b;
  KWO_WINDOW id;
  if (n && n->button_kind == 2) {
    it.submenu = KWO_WinMenuCreate(1);
    id = it.submenu;
  } else {
    it.command = KWO_WinMenuNextId();
    id = it.command;
  }
  b->main_window = id;
  b->inner_window = id;
  item_label(it, b, dark);
  m.items.push_back(it);
  b->state |= KWO_WSTATE_REALIZED;
  return true;
}

void destroy(KWO_WINDOW h) {
  auto it = menus().find(h);
  if (it == menus().end()) return;
  std::unique_ptr<KWO_WIN_MENU> m = std::move(it->second);
  menus().erase(it);
  for (const auto &item : m->items)
    if (item.submenu) destroy(item.submenu);
}

KWO_WIN_MENU_ITEM *item_of(WIDGET_REC *b) {
  for (auto &[h, m] : menus())
    for (auto &it : m->items)
      if (it.button == b) return &it;
  return nullptr;
}

// The screen shows menus in the top-level frame of the widgets they are
// made of: a change of one is told as a change of that frame.
void told(WIDGET_REC *b) {
  WIDGET_REC *top = b ? b->top : nullptr;
  if (top && kwo_widgets::live(top)) KWO_GuiNotifyWidget(top);
}

}  // namespace

extern "C" {

KWO_EXPORT KWO_WINDOW KWO_WinMenuCreate(int popup) {
  auto m = std::make_unique<KWO_WIN_MENU>();
  m->handle = KWO_WinModelWindowNew();
  m->popup = popup != 0;
  KWO_WINDOW h = m->handle;
  menus()[h] = std::move(m);
  return h;
}

KWO_EXPORT const KWO_WIN_MENU *KWO_WinMenuGet(KWO_WINDOW handle) { return menu_of(handle); }

KWO_EXPORT void KWO_WinMenuDestroy(KWO_WINDOW handle) {
  kwo_widgets::Lock lk;
  destroy(handle);
}

KWO_EXPORT int KWO_WinMenuAppendItems(KWO_WINDOW menu, WIDGET_REC *first) {
  kwo_widgets::Lock lk;
  KWO_WIN_MENU *m = menu_of(menu);
  if (!m || !first) return 0;
  const bool dark = KWO_DarkModeIsOn() != 0;
  if (dark) m->dark_background = true;
  int result = 0;
  for (WIDGET_REC *b = first; b; b = b->next_sibling) {
    if (!(b->state & KWO_WSTATE_REALIZED) && kwo_widgets::live(b)) result = append_one(*m, b, dark) ? 1 : result;
    // The item's popup was stored in its window fields when it was appended.
    if (b->first_child && is_pulldown(b) && menu_of(b->main_window)) result |= KWO_WinMenuAppendItems(b->main_window, b->first_child);
  }
  if (result) told(first);
  return result;
}

KWO_EXPORT KWO_WINDOW KWO_WinContextMenu(WIDGET_REC *base) {
  if (!base || base->type != KWO_WIDGET_BASE || !(base->options & KWO_WOPT_CONTEXT_MENU)) return 0;
  kwo_widgets::Lock lk;
  // Made when first shown: the base's window, its popup the inner handle.
  if (!(base->state & KWO_WSTATE_REALIZED)) KWO_WinCreateContextMenu(base);
  if (!menu_of(base->inner_window)) return 0;
  KWO_WinMenuAppendItems(base->inner_window, base->first_child);
  return base->inner_window;
}

KWO_EXPORT int KWO_WinTlbHasMenuBar(WIDGET_REC *tlb) {
  if (!tlb) return 0;
  for (WIDGET_REC *c = tlb->first_child; c; c = c->next_sibling)
    if (c->options & kOptMenuBar) return 1;
  return 0;
}

KWO_EXPORT void KWO_WinMenuItemRelabel(WIDGET_REC *button) {
  if (!button) return;
  kwo_widgets::Lock lk;
  if (KWO_WIN_MENU_ITEM *it = item_of(button)) {
    item_label(*it, button, KWO_DarkModeIsOn() != 0);
    told(button);
  }
}

KWO_EXPORT void KWO_WinMenuItemUpdate(WIDGET_REC *button) {
  if (!button) return;
  kwo_widgets::Lock lk;
  if (KWO_WIN_MENU_ITEM *it = item_of(button)) {
    item_state(*it, button, KWO_DarkModeIsOn() != 0);
    if (it->bitmap) it->insensitive_bitmap = it->greyed;
    it->has_image = !it->owner_draw && button->native && button->native->image;
    told(button);
  }
}

KWO_EXPORT void KWO_WinMenuWidgetGone(WIDGET_REC *rec) {
  // Only menu pieces take part: other widgets cost nothing here.
  const bool menu_base = rec->type == KWO_WIDGET_BASE && (rec->options & (kOptMenuBar | KWO_WOPT_CONTEXT_MENU));
  if (menus().empty() || !(menu_base || rec->type == KWO_WIDGET_BUTTON)) return;
  // A context menu's popup is its inner handle.
  if (menu_base && (rec->options & KWO_WOPT_CONTEXT_MENU) && menu_of(rec->inner_window)) destroy(rec->inner_window);
  // A leaf item's window fields hold its command id, which names no menu.
  if ((menu_base || is_pulldown(rec)) && menu_of(rec->main_window)) {
    destroy(rec->main_window);
    if (rec->options & kOptMenuBar) told(rec);
  }
  // Its item leaves its menu, with the separator drawn before it.
  for (auto &[h, m] : menus()) {
    auto &items = m->items;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].button != rec) continue;
      const size_t from = i > 0 && items[i - 1].separator ? i - 1 : i;
      items.erase(items.begin() + static_cast<long>(from), items.begin() + static_cast<long>(i) + 1);
      told(rec);
      return;
    }
  }
}

KWO_EXPORT KWO_ULONG KWO_WinMenuNextId(void) {
  const uint64_t next = g_last_id ? g_last_id + 1 : KWO_MENU_FIRST_ID;
  if (next > UINT32_MAX) KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "menu command id");
  g_last_id = next;
  return static_cast<KWO_ULONG>(next);
}

KWO_EXPORT KWO_ULONG KWO_WinMenuLastId(void) { return static_cast<KWO_ULONG>(g_last_id); }
KWO_EXPORT void KWO_WinMenuSetLastId(KWO_ULONG id) { g_last_id = id; }
}
