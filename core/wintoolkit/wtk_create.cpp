// The create slots of the headless toolkit (143 + type): each makes the
// widget record and its native record from the creation keyword record:
// sizes and offsets, events switched on, the value, the font name, the style
// word realize will use and the per-type settings. No window exists yet.
#include <cstring>
#include <new>
#include <string>

#include "kwo.h"
#include "kwo/widgets.h"
#include "wincontrols/tree.h"
#include "widgets/accel.h"
#include "widgets/table_model.h"
#include "wincontrols/table_ctl.h"
#include "widgets/widget_int.h"
#include "widgets/propsheet.h"
#include "wintoolkit/bitmaps.h"
#include "wintoolkit/icons.h"
#include "wintoolkit/wtk_menus.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_geometry.h"
#include "wintoolkit/wtk_values.h"
#include "wintoolkit/wtk_realize.h"
#include "wintoolkit/wtk_ops.h"
#include "wintoolkit/wtk_rules.h"

namespace {

using kwo::widgets::TableModel;

// Option bits of the widget record set here.
constexpr uint64_t kOptMenuBar = 0x1;
constexpr uint64_t kOptMotion = 0x2;
constexpr uint64_t kOptButtonEvents = 0x4;
constexpr uint64_t kOptViewport = 0x8;
constexpr uint64_t kOptExclusive = 0x10;
constexpr uint64_t kOptToolbar = 0x20;
constexpr uint64_t kOptBitmapButton = 0x40;
constexpr uint64_t kOptNoRelease = 0x80;
constexpr uint64_t kOptDrag = 0x100;  // draw: VIEWPORT_EVENTS 2; slider: DRAG
constexpr uint64_t kOptTlbSize = 0x200;
constexpr uint64_t kOptEditable = 0x400;
constexpr uint64_t kOptAllEvents = 0x800;
constexpr uint64_t kOptExpose = 0x200000;
constexpr uint64_t kOptModal = 0x400000;
constexpr uint64_t kOptFloating = 0x1000000;
constexpr uint64_t kOptContextBase = 0x80000000ULL | KWO_WOPT_CONTEXT_MENU;
constexpr uint64_t kOptHasContextMenu = 0x40000000ULL;
// From here on the option bits lie above bit 31, so the options word has to be held and tested in
// 64 bits. A 32-bit copy of it would silently drop this bit and the ones below.
constexpr uint64_t kOptTlbIconify = 0x100000000ULL;
constexpr uint64_t kOptTlbMove = 0x200000000ULL;
constexpr uint64_t kOptKeyboard1 = 0x800000000ULL;
constexpr uint64_t kOptKeyboard2 = 0x1000000000ULL;
constexpr uint64_t kOptPushbuttonEvents = 0x8000000000ULL;
constexpr uint64_t kOptWheel = 0x10000000000ULL;
constexpr uint64_t kOptMaskedBitmap = 0x20000000000ULL;
constexpr uint64_t kOptFlat = 0x80000000000ULL;
constexpr uint64_t kOptTlbResizeNodraw = 0x100000000000ULL;

// Event flags of the keyword record.
constexpr KWO_ULONG kEvMotion = 0x1, kEvButton = 0x2, kEvNoRelease = 0x8, kEvViewport = 0x10, kEvTlbSize = 0x20,
                    kEvTracking = 0x40, kEvWrap = 0x200, kEvExpose = 0x400, kEvKbrdFocus = 0x800,
                    kEvInsensitive = 0x1000, kEvKeyboard1 = 0x4000, kEvKeyboard2 = 0x8000, kEvSunken = 0x10000,
                    kEvWheel = 0x20000, kEvFlat = 0x40000, kEvViewport2 = 0x80000;

WIDGET_NATIVE *native_of(WIDGET_REC *w) { return w->native; }

// A copy that is the record's own; a temporary argument is left to its owner.
KWO_VARIABLE *owned_copy(KWO_VARIABLE *src, const char *use) {
  // A null source gives a null copy, so an optional keyword can be passed without a test.
  if (!src) return nullptr;
  auto *dst = static_cast<KWO_VARIABLE *>(KWO_MemAllocMSG_LONGJMP(sizeof(KWO_VARIABLE), use));
  // Zeroed first, so that KWO_VarCopy does not meet a stale type, flag or pointer in the
  // destination.
  std::memset(dst, 0, sizeof *dst);
  // The temporary flag is cleared on this shallow view and not on the source, so the caller's
  // variable keeps its own flag and its contents. Only the local view is handed to the copy
  // routine.
  KWO_VARIABLE view = *src;
  view.flags &= static_cast<UCHAR>(~VAR_TEMPORARY);
  try {
    KWO_VarCopy(&view, dst);
  } catch (...) {
    // Only the bare block is released when the copy throws, because no record points at it yet and
    // nobody else could free it.
    KWO_MemFree(dst);
    throw;
  }
  return dst;
}

// Undoes owned_copy in two steps: KWO_Delvar releases what the variable holds, then the block
// itself is freed. The caller's pointer is set to null, so a second call does nothing.
void owned_free(KWO_VARIABLE **v) {
  if (!*v) return;
  KWO_Delvar(*v);
  KWO_MemFree(*v);
  *v = nullptr;
}

// Overwrites the destination without releasing it, so it must be a fresh or already freed string.
// An empty source leaves it all zero, which string_free accepts.
void string_copy(KWO_STRING *dst, const KWO_STRING &src) {
  std::memset(dst, 0, sizeof *dst);
  if (src.slen) KWO_StrStore(dst, src.s);
}

void string_free(KWO_STRING *s) {
  if (s->slen) KWO_StrDelete(s, 1);
  std::memset(s, 0, sizeof *s);
}

// The record with its native half attached.
WIDGET_REC *record_new(WIDGET_REC *parent, int type) {
  WIDGET_REC *w = KWO_WidgetRecordNew(parent, 0, 0, type);
  // MSG_RET lets a failed allocation come back as null. That leaves time to free the widget record
  // before the error jumps out; a jump straight from here would leave a record with no native
  // half.
  void *mem = KWO_MemAlloc(sizeof(WIDGET_NATIVE), "native widget record", MSG_RET);
  if (!mem) {
    KWO_WidgetRecordFree(w, 0);
    KWO_MemAllocMSG_LONGJMP(sizeof(WIDGET_NATIVE), "native widget record");  // reports and jumps
  }
  // Built in KWO memory with placement new, so it can't be released with delete:
  // KWO_WinWidgetNativeFree runs the destructor by hand and then frees the block.
  // Value-initialisation gives fields that a slot never sets a defined starting value.
  w->native = new (mem) WIDGET_NATIVE{};
  return w;
}

// What every type takes from the keyword record.
void copy_common(WIDGET_REC *w, const char *value_use, bool with_value = true, bool with_font = true) {
  // The keyword record is global and describes the widget being created now, so this must run
  // inside a create slot. Offsets and sizes go into both the native and the widget record; a slot
  // that adjusts one later has to adjust the other as well, as the draw slot does.
  const WIDGET_KW &kw = KWO_WidgetKw;
  WIDGET_NATIVE *n = native_of(w);
  KWO_WinWidgetSetTrackingEvents(w, (kw.event_flags & kEvTracking) != 0);
  n->creation_flags = kw.event_flags;
  n->frame_kind = kw.frame_kind;
  n->frame = kw.frame;
  n->req_xoffset = kw.xoffset;
  n->req_yoffset = kw.yoffset;
  n->req_xsize = kw.xsize;
  n->req_ysize = kw.ysize;
  // This is an assignment, so a slot that adds its own bits to given, as the base slot does with
  // 0x4 to 0x40, must do so after this call.
  n->given = static_cast<KWO_ULONG>(kw.offset_given);
  w->req_xoffset = kw.xoffset;
  w->req_yoffset = kw.yoffset;
  w->req_xsize = kw.xsize;
  w->req_ysize = kw.ysize;
  if (with_value && kw.value) n->value = owned_copy(kw.value, value_use);
  if (with_font) string_copy(&n->font_name, kw.font);
  // Kept apart from the style word, because several slots leave the disabled bit out of their
  // style for some or all widgets.
  if (kw.event_flags & kEvInsensitive) n->creation_flags |= WTK_CF_INSENSITIVE;
}

// An empty tooltip leaves the widget as it is. Otherwise the old text is freed first and the new
// one is copied with its terminating zero, so a text of 5 characters takes 6 bytes.
void copy_tooltip(WIDGET_REC *w) {
  const KWO_STRING &t = KWO_WidgetKw.tooltip;
  if (!t.slen) return;
  KWO_WidgetTooltipFree(w);
  w->tooltip = static_cast<char *>(KWO_MemAllocMSG_LONGJMP(static_cast<KWO_UMEMINT>(t.slen) + 1, "tooltip text"));
  std::memcpy(w->tooltip, t.s, static_cast<size_t>(t.slen) + 1);
  w->tooltip_len = t.slen;
}

// Reads the global keyword record and not a widget, so the answer holds only while that widget is
// being created.
bool insensitive() { return (KWO_WidgetKw.event_flags & kEvInsensitive) != 0; }

// The bytes of a byte array as the bitmap code reads them.
kwo_wtk::ByteImage byte_image(KWO_VARIABLE *v) {
  kwo_wtk::ByteImage img;
  // Anything but a byte array, null included, gives the default image, and the loaders have to
  // cope with that.
  if (!v || v->type != TYP_BYTE || !(v->flags & VAR_ARRAY)) return img;
  const KWO_ARRAY *a = v->value.arr;
  img.ndims = a->n_dim;
  for (int i = 0; i < a->n_dim && i < 3; i++) img.dims[i] = static_cast<size_t>(a->dim[i]);
  // The image points at the array's own bytes, so it must not outlive the variable it was made
  // from.
  img.data = a->data;
  return img;
}

// Null, a value of another type and an empty string all come back as an empty std::string.
std::string text_of(const KWO_VARIABLE *v) {
  return (v && v->type == TYP_STRING && v->value.str.slen) ? std::string(v->value.str.s) : std::string();
}

// Pairs with free_owned: the object lives in KWO memory, so it has to be destroyed by hand and
// returned through KWO_MemFree.
template <typename T> T *make_owned(const char *use) {
  return new (KWO_MemAllocMSG_LONGJMP(sizeof(T), use)) T{};
}
template <typename T> void free_owned(T *p) {
  if (!p) return;
  p->~T();
  KWO_MemFree(p);
}

// A bitmap button's picture from its file or byte value; a file that cannot
// be read makes it a text button.
void load_picture(WIDGET_REC *w) {
  WIDGET_NATIVE *n = native_of(w);
  kwo_wtk::ButtonImage *pic = make_owned<kwo_wtk::ButtonImage>("button bitmap");
  // Hung on the record before loading, so the record's normal teardown can release it if the load
  // does not finish. The old pointer is overwritten, so a caller with an earlier picture must free
  // that first.
  n->picture = pic;
  if (n->value && n->value->type == TYP_STRING)
    kwo_wtk::button_load_bitmap(*pic, text_of(n->value));
  else
    kwo_wtk::button_load_bitmap(*pic, byte_image(n->value), n->bitmap_width, n->bitmap_height);
  // Without an owner-drawn picture the button falls back to the label kind the loader chose. The
  // low four style bits are cleared, so the 0xB set by the button slot becomes 0, and the bitmap
  // option goes too. Callers must therefore reread style and label_kind after this call.
  if (!pic->owner_draw) {
    n->label_kind = pic->label_kind;
    n->style &= ~0xFu;
    w->options &= ~kOptBitmapButton;
  }
}

// The icon list of a top-level base: its BITMAP, else its leader's.
void make_icon_list(WIDGET_REC *w, KWO_VARIABLE *icon, bool masked) {
  auto *list = make_owned<kwo_wtk::IconList>("icon list");
  // Stored before it is filled, so that KWO_WinWidgetNativeFree owns the list from the start.
  w->type_extra = list;
  if (icon->type == TYP_STRING) {
    *list = kwo_wtk::icon_list_from_files({text_of(icon)}, masked);
  } else if (!kwo_wtk::icon_list_from_image(byte_image(icon), masked, list, nullptr)) {
    // An unusable image leaves an empty list and not a null one, so type_extra still points at a
    // valid object.
    list->icons.clear();
  }
}

}  // namespace


namespace {

void store_ignore_accelerators(WIDGET_REC *w) {
  if (KWO_WidgetKw.ignore_accelerators) KWO_WidgetSetIgnoreAccelerators(w, KWO_WidgetKw.ignore_accelerators);
}

}  // namespace

extern "C" {

KWO_EXPORT KWO_VARIABLE *KWO_WinOwnedCopy(KWO_VARIABLE *src, const char *use) { return owned_copy(src, use); }

KWO_EXPORT void KWO_WinOwnedFree(KWO_VARIABLE **v) { owned_free(v); }

// Takes apart what the create slots and realize built. The order matters: the browser, realize and
// tree steps take the widget and run while its native record is still attached, and they also run
// for a record that has none.
KWO_EXPORT void KWO_WinWidgetNativeFree(WIDGET_REC *w) {
  if (w->type == KWO_WIDGET_BROWSER) KWO_WidgetBrowser_Close(w);
  KWO_WinRealizeFree(w);
  KWO_WinTreeRecFree(w);
  WIDGET_NATIVE *n = w->native;
  if (!n) return;
  // Called before the native pointer is cleared, since it is given the widget and not the native
  // record.
  KWO_WinGeomFree(w);
  // Detached before the contents go, so code that reaches the widget during the rest of the
  // teardown finds null and not a half-freed record. The later steps use the local pointer.
  w->native = nullptr;
  KWO_WinActionStateFree(n);
  string_free(&n->title);
  string_free(&n->font_name);
  string_free(&n->accelerator);
  string_free(&n->classname);
  string_free(&n->class_name);
  owned_free(&n->value);
  owned_free(&n->icon);
  owned_free(&n->image);
  owned_free(&n->tree_bitmap);
  free_owned(n->picture);
  KWO_WinValueStateFree(n);
  KWO_WinWidgetOpsFree(n);
  // The cast holds because a base's type_extra is the icon list from make_icon_list. The test on
  // type keeps other widgets' type_extra from being destroyed as the wrong class.
  if (w->type == KWO_WIDGET_BASE) {
    free_owned(static_cast<kwo_wtk::IconList *>(w->type_extra));
    w->type_extra = nullptr;
  }
  // The control goes before the model, the reverse of creation, where it is attached once the
  // model is filled.
  kwo_wtk::TableCtlFree(n->table_ctl);
  if (n->table) {
    // TableModelFree releases the contents, the destructor ends the object and KWO_MemFree returns
    // the block it was placed in, so the three calls must stay in this order.
    kwo::widgets::TableModelFree(n->table);
    n->table->~TableModel();
    KWO_MemFree(n->table);
  }
  n->~WIDGET_NATIVE();
  KWO_MemFree(n);
}

KWO_EXPORT void KWO_WinButtonLoadBitmap(WIDGET_REC *w) {
  free_owned(w->native->picture);
  // Nulled between the free and the reload: if the new allocation jumps out, the record must not
  // keep a pointer to freed memory.
  w->native->picture = nullptr;
  load_picture(w);
}

KWO_EXPORT void KWO_WinWidgetSetTrackingEvents(WIDGET_REC *w, int on) {
  if (on) w->state |= KWO_WSTATE_TRACKING;
  else w->state &= ~KWO_WSTATE_TRACKING;
}

KWO_EXPORT int KWO_WinWidgetIsFloating(WIDGET_REC *w) { return (w->options & kOptFloating) ? 1 : 0; }
KWO_EXPORT int KWO_WinWidgetIsModal(WIDGET_REC *w) { return (w->options & kOptModal) ? 1 : 0; }

KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewBase(WIDGET_REC *parent) {
  WIDGET_KW &kw = KWO_WidgetKw;
  // A context menu base returns early with nothing taken from the keyword record: no sizes, title
  // or style word. The parent is marked as well, so it can be seen to have such a menu without
  // searching its children.
  if (KWO_WidgetCreateKw.context_menu) {
    parent->options |= kOptHasContextMenu;
    WIDGET_REC *w = record_new(parent, KWO_WIDGET_BASE);
    w->options |= kOptContextBase;
    return w;
  }
  WIDGET_REC *w = record_new(parent, KWO_WIDGET_BASE);
  WIDGET_NATIVE *n = native_of(w);
  copy_common(w, nullptr, false, false);
  // Either of the bits 0x4 and 0x8 makes the base exclusive. A button created later in it looks at
  // 0x4 alone to choose its style.
  if (kw.layout_flags & 0xC) w->options |= kOptExclusive;
  if (kw.layout_flags & 0x10) w->options |= kOptToolbar;
  if (kw.event_flags & kEvTlbSize) w->options |= kOptTlbSize;
  n->scroll = kw.scroll;
  n->draw_xsize = kw.x_scroll_size;
  n->draw_ysize = kw.y_scroll_size;
  const WIDGET_CREATE_KW &ck = KWO_WidgetCreateKw;
  // These bits record that a size was given, apart from its value, so an explicit 0 can be told
  // from a keyword left out.
  if (ck.xsize_given) n->given |= 0x4;
  if (ck.ysize_given) n->given |= 0x8;
  if (ck.x_scroll_size_given) n->given |= 0x10;
  if (ck.y_scroll_size_given) n->given |= 0x20;
  string_copy(&n->title, kw.title);
  if (kw.title_given) n->given |= 0x40;
  n->layout_flags = kw.layout_flags;
  n->count = kw.count;
  n->xpad = kw.xpad;
  n->ypad = kw.ypad;
  n->space = kw.space;
  n->mapped = 1;
  n->group_leader = kw.group_leader;
  if (kw.tlb_move_events) w->options |= kOptTlbMove;
  if (kw.tlb_iconify_events) w->options |= kOptTlbIconify;
  if (kw.tlb_resize_nodraw) w->options |= kOptTlbResizeNodraw;
  if (kw.event_flags & kEvKbrdFocus) w->state |= KWO_WSTATE_KBRD_FOCUS;
  n->plain = kw.plain;
  KWO_ULONG style;
  // The first match wins: modal, then floating, then a top-level frame, and last a child base. A
  // base with both 0x80 and 0x40 is therefore modal only, and floating below is false for it.
  if (kw.layout_flags & 0x80) {
    w->options |= kOptModal;
    style = 0x96C80000u;
    n->frame_restrictions = 0x4;
  } else if (kw.layout_flags & 0x40) {
    w->options |= kOptFloating;
    style = 0x96CF0000u;
  } else if (kw.frame_kind == 2) {
    style = 0x16CF0000u;
  } else {
    style = 0x56000000u;
    if (kw.frame_kind == 1) style |= WTK_WS_BORDER;
  }
  const int attr = kw.tlb_frame_attr;
  const bool floating = (w->options & kOptFloating) != 0;
  if (attr & 0x1) {
    style &= ~(WTK_WS_THICKFRAME | WTK_WS_MINIMIZEBOX | WTK_WS_MAXIMIZEBOX);
    style |= floating ? WTK_WS_DLGFRAME : WTK_WS_BORDER;
    // Assigned here and OR'ed further down, so this block must come first. An attr of 0x9 gives
    // 0x4 and then 0x5; in the other order the 0x1 would be lost.
    n->frame_restrictions = 0x4;
  }
  if (attr & 0x2) style &= ~WTK_WS_SYSMENU;
  if (attr & 0x4) {
    style |= (attr & 0x1) ? WTK_WS_DLGFRAME : WTK_WS_THICKFRAME;
    // Takes 0x00C80000 out of the style and leaves the other bits alone, so 0x96CF0000 becomes
    // 0x96070000. The popup bit is added after the mask.
    style &= 0xFF37FFFFu;
    style |= WTK_WS_POPUP;
  }
  if (attr & 0x8) n->frame_restrictions |= 0x1;
  if (attr & 0x10) n->frame_restrictions |= 0x2;
  if (kw.scroll) style |= WTK_WS_HSCROLL | WTK_WS_VSCROLL;
  if (insensitive()) style |= WTK_WS_DISABLED;
  n->style = style;
  if (kw.mbar) {
    // The menu bar is a second base record under the new one. It doesn't go through copy_common,
    // because the keyword record describes the outer base and its size and offset must not land on
    // the bar.
    WIDGET_REC *bar = record_new(w, KWO_WIDGET_BASE);
    bar->options |= kOptMenuBar;
    WIDGET_NATIVE *bn = native_of(bar);
    bn->layout_flags = 0x1;
    bn->count = 1;
    bn->mapped = 1;
    bn->drawing_enabled = 1;
    // The keyword record carries the bar's id back to the caller: kw.mbar is a request on entry
    // and a widget id on return.
    kw.mbar = static_cast<KWO_LONG>(bar->id);
  }
  if (kw.icon) {
    n->icon = owned_copy(kw.icon, "base icon");
    n->icon_mask = kw.icon_mask;
  } else if (kw.group_leader) {
    // The leader's top-level base lends its icon.
    WIDGET_REC *leader = KWO_WidgetHashFind(nullptr, kw.group_leader);
    // Each link is tested because the id may match no live widget, and the leader's top-level base
    // may have no native record or no icon.
    if (leader && leader->top && leader->top->native && leader->top->native->icon) {
      // A separate copy, so either base can be destroyed first without affecting the other's icon.
      n->icon = owned_copy(leader->top->native->icon, "base icon");
      n->icon_mask = leader->top->native->icon_mask;
    }
  }
  // Runs after both branches, so an own icon and a borrowed one are turned into a list in the same
  // way.
  if (n->icon) make_icon_list(w, n->icon, n->icon_mask != 0);
  n->drawing_enabled = 1;
  return w;
}

KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewButton(WIDGET_REC *parent) {
  const WIDGET_KW &kw = KWO_WidgetKw;
  WIDGET_REC *w = record_new(parent, KWO_WIDGET_BUTTON);
  WIDGET_NATIVE *n = native_of(w);
  if (kw.event_flags & kEvNoRelease) w->options |= kOptNoRelease;
  if (kw.event_flags & kEvButton) w->options |= kOptPushbuttonEvents;
  if (kw.event_flags & kEvFlat) w->options |= kOptFlat;
  // The menu state passes down from the parent, so entries nested in a submenu get it too. It has
  // to be settled here, since the image and style choices below depend on it.
  if ((parent->state & KWO_WSTATE_MENU_ENTRY) || (parent->options & KWO_WOPT_CONTEXT_MENU) || kw.button_kind == 2)
    w->state |= KWO_WSTATE_MENU_ENTRY;
  copy_common(w, "button value");
  n->label_kind = kw.value_kind;
  n->button_kind = kw.button_kind;
  n->menu = kw.menu;
  n->bitmap_width = kw.bitmap_width;
  n->bitmap_height = kw.bitmap_height;
  n->checked_menu = kw.checked_menu;
  KWO_ULONG style = 0;
  if (kw.bitmap_mask) w->options |= kOptMaskedBitmap;
  if (n->label_kind == 2) {
    w->options |= kOptBitmapButton;
    style = 0xB;
    // The style goes into the record before the load because load_picture edits it there, and it
    // is read back afterwards. With a readable picture it stays 0xB; after the fallback to text it
    // is 0. The tests on label_kind further down also see the changed kind.
    n->style = style;
    load_picture(w);
    style = n->style;
  }
  if ((w->state & KWO_WSTATE_MENU_ENTRY) && n->label_kind != 2 && kw.button_image)
    n->image = owned_copy(kw.button_image, "menu image");
  if (w->state & KWO_WSTATE_MENU_ENTRY) {
    // An entry under a button, a menu bar or a context menu is a menu item with no window, so its
    // style is 0. Other menu entries, such as a button of kind 2 in a plain base, keep the child
    // window style.
    bool item = parent->type == KWO_WIDGET_BUTTON ||
                (parent->type == KWO_WIDGET_BASE && (parent->options & (KWO_WOPT_CONTEXT_MENU | kOptMenuBar)));
    style = item ? 0 : WTK_CHILD_STYLE | (kw.frame_kind == 1 ? WTK_WS_BORDER : 0);
  } else {
    style |= WTK_CHILD_STYLE;
    if (kw.event_flags & kEvFlat) style |= 0x8000;
    if (kw.frame_kind == 1) style |= WTK_WS_BORDER;
    // A parent with layout bit 0x4 gives 9 and any other parent gives 3, so one with only 0x8 gets
    // 3 although it counts as exclusive. The native pointer is tested before its layout is read.
    if (n->label_kind != 2 && n->button_kind == 1) style |= (parent->native && (parent->native->layout_flags & 0x4)) ? 9 : 3;
    // Both alignment bits are cleared before one value is OR'ed in. Alignment 1 gives 0x100, 2
    // gives 0x300 and 3 gives 0x200; 0 or a value out of range leaves them clear and never indexes
    // past the table.
    style &= ~0x300u;
    static const KWO_ULONG kAlign[4] = {0, 0x100, 0x300, 0x200};
    if (kw.alignment >= 1 && kw.alignment <= 3) style |= kAlign[kw.alignment];
    n->alignment = kw.alignment;
  }
  // A bitmap button doesn't get the disabled style; its insensitive state is still recorded in
  // creation_flags.
  if (insensitive() && n->label_kind != 2) style |= WTK_WS_DISABLED;
  n->style = style;
  if (kw.tooltip.slen) {
    // MSG_LONGJMP leaves the slot here, so a tooltip on a button whose parent is not a base makes
    // the whole creation fail.
    if (parent->type != KWO_WIDGET_BASE) KWO_Message(KWO_M_WIDGET_TOOLTIP_NOMENU, MSG_LONGJMP);
    copy_tooltip(w);
  }
  if (kw.accelerator.slen) {
    // Menu buttons and buttons inside a menu can't have an accelerator. When both hold, the
    // message for being inside a menu is the one raised.
    if (kw.menu || KWO_WidgetIsInMenu(w))
      KWO_Message(KWO_WidgetIsInMenu(w) ? KWO_M_WIDGET_NOCONTEXTACCEL : KWO_M_WIDGET_NOMENUACCEL, MSG_LONGJMP);
    string_copy(&n->accelerator, kw.accelerator);
    // Both start at zero, so the record gets defined values whatever the parser fills in. The text
    // is kept as well as the parsed key and modifiers.
    KWO_UINT flags = 0;
    char key = 0;
    KWO_WidgetParseAccelerator(kw.accelerator.s, &flags, &key, 1);
    w->accel.modifiers = flags;
    w->accel.key = static_cast<UCHAR>(key);
  }
  return w;
}

KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewSlider(WIDGET_REC *parent) {
  WIDGET_KW &kw = KWO_WidgetKw;
  WIDGET_REC *w = record_new(parent, KWO_WIDGET_SLIDER);
  WIDGET_NATIVE *n = native_of(w);
  // The value is skipped because a slider's value is the number in slider_value and not a
  // variable.
  copy_common(w, nullptr, false);
  if (kw.drag) w->options |= kOptDrag;
  string_copy(&n->title, kw.title);
  n->slider_value = kw.slider_value;
  n->vertical = kw.vertical;
  n->maximum = kw.maximum;
  n->minimum = kw.minimum;
  // The scroll keyword serves as the slider's step here. Zero or a negative number becomes 1, and
  // the corrected value is also written back to the global keyword record.
  if (kw.scroll < 1) kw.scroll = 1;
  n->increment = kw.scroll;
  n->style = kw.vertical ? 0x56000007u : 0x56000006u;
  if (insensitive()) n->style |= WTK_WS_DISABLED;
  return w;
}

KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewText(WIDGET_REC *parent) {
  const WIDGET_KW &kw = KWO_WidgetKw;
  WIDGET_REC *w = record_new(parent, KWO_WIDGET_TEXT);
  WIDGET_NATIVE *n = native_of(w);
  // The value is left out here because it is copied just below; a copy made in both places would
  // leak the first one.
  copy_common(w, nullptr, false);
  n->colors = kw.colors;
  // Lines are kept as they are, with a stored flag for the interleaving of
  // line ends instead of "\r\n" elements: the value slots read NO_NEWLINE.
  if (kw.value) n->value = owned_copy(kw.value, "text value");
  if (kw.editable) w->options |= kOptEditable;
  if (kw.all_events) w->options |= kOptAllEvents;
  if (kw.event_flags & kEvKbrdFocus) w->state |= KWO_WSTATE_KBRD_FOCUS;
  n->scroll = kw.scroll;
  n->append = 0;
  n->no_newline = kw.no_newline;
  KWO_ULONG style = 0x54000100u;
  // More than one line, or scroll bars on a single line, selects the word with 0x44 added. One
  // line without scroll bars keeps 0x54000100.
  if (kw.ysize > 1 || kw.scroll) style = 0x54000144u;
  if (!(kw.event_flags & kEvWrap)) style |= 0x80;
  // Wrapped text never runs past the right edge, so it gets only the vertical bar; unwrapped text
  // gets both.
  if (kw.scroll) style |= WTK_WS_VSCROLL | ((kw.event_flags & kEvWrap) ? 0 : WTK_WS_HSCROLL);
  if (insensitive()) style |= WTK_WS_DISABLED;
  if (kw.text_alignment == 1) style |= 1;
  if (kw.text_alignment == 2) style |= 2;
  n->style = style;
  store_ignore_accelerators(w);
  return w;
}

KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewDraw(WIDGET_REC *parent) {
  const WIDGET_KW &kw = KWO_WidgetKw;
  WIDGET_REC *w = record_new(parent, KWO_WIDGET_DRAW);
  WIDGET_NATIVE *n = native_of(w);
  copy_common(w, nullptr, false, false);
  if (kw.event_flags & kEvMotion) w->options |= kOptMotion;
  if (kw.event_flags & kEvButton) w->options |= kOptButtonEvents;
  // Application scrolling switches viewport events on even when they were not asked for, and
  // without direct graphics it does the same for expose events below.
  if ((kw.event_flags & kEvViewport) || kw.app_scroll) w->options |= kOptViewport;
  if (kw.event_flags & kEvViewport2) w->options |= kOptDrag;
  if ((kw.event_flags & kEvExpose) || (!kw.direct_graphics && kw.app_scroll)) w->options |= kOptExpose;
  if (kw.event_flags & kEvKeyboard1) w->options |= kOptKeyboard1;
  if (kw.event_flags & kEvKeyboard2) w->options |= kOptKeyboard2;
  if (kw.event_flags & kEvWheel) w->options |= kOptWheel;
  // Zero or negative sizes become 100. This replaces what copy_common stored, so the widget record
  // is updated too and the two stay equal.
  n->req_xsize = kw.xsize > 0 ? kw.xsize : 100;
  n->req_ysize = kw.ysize > 0 ? kw.ysize : 100;
  w->req_xsize = n->req_xsize;
  w->req_ysize = n->req_ysize;
  n->draw_xsize = kw.x_scroll_size;
  n->draw_ysize = kw.y_scroll_size;
  n->scroll = kw.scroll;
  if (kw.scroll) {
    if (n->draw_xsize == 0) n->draw_xsize = n->req_xsize;
    if (n->draw_ysize == 0) n->draw_ysize = n->req_ysize;
  }
  // With no usable drawing size and no screen size given, the drawing area is as large as the
  // visible one: all sizes 0 without scrolling gives 100 by 100. When a screen size was given, the
  // value is left for later code to settle.
  if (n->draw_xsize <= 0 && !KWO_WidgetCreateKw.scr_xsize_given) n->draw_xsize = n->req_xsize;
  if (n->draw_ysize <= 0 && !KWO_WidgetCreateKw.scr_ysize_given) n->draw_ysize = n->req_ysize;
  n->scr_xsize = kw.scr_xsize;
  n->scr_ysize = kw.scr_ysize;
  n->app_scroll = kw.app_scroll;
  n->scroll_needed = 0;
  n->color_model = kw.color_model;
  n->renderer = kw.renderer;
  n->colors_given = kw.colors_given;
  n->ncolors = kw.ncolors;
  n->direct_graphics = kw.direct_graphics;
  // Direct graphics keeps the request as it is, and application scrolling forces 0. Otherwise 2
  // stays 2, a negative value becomes -1 and anything else, 1 included, becomes 0.
  if (kw.direct_graphics) n->retain = kw.retain;
  else if (kw.app_scroll) n->retain = 0;
  else n->retain = kw.retain == 2 ? 2 : kw.retain < 0 ? -1 : 0;
  if (!kw.direct_graphics && kw.classname.slen) string_copy(&n->classname, kw.classname);
  n->style = 0x56000000u | (kw.frame_kind == 1 ? WTK_WS_BORDER : 0);
  // An insensitive direct graphics area is not given the disabled style; only creation_flags tells
  // of its state.
  if (insensitive() && !kw.direct_graphics) n->style |= WTK_WS_DISABLED;
  copy_tooltip(w);
  store_ignore_accelerators(w);
  return w;
}

KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewLabel(WIDGET_REC *parent) {
  const WIDGET_KW &kw = KWO_WidgetKw;
  WIDGET_REC *w = record_new(parent, KWO_WIDGET_LABEL);
  WIDGET_NATIVE *n = native_of(w);
  copy_common(w, "label value");
  n->colors = kw.colors;
  KWO_ULONG style = (kw.event_flags & kEvSunken) ? 0x54001080u : 0x54000080u;
  // Alignment 2 gives 1 and 3 gives 2; any other value, the default 0 included, gives 0xC.
  style |= kw.alignment == 2 ? 1 : kw.alignment == 3 ? 2 : 0xC;
  if (kw.frame_kind == 1) style |= WTK_WS_BORDER;
  n->style = style;
  return w;
}

KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewList(WIDGET_REC *parent) {
  const WIDGET_KW &kw = KWO_WidgetKw;
  WIDGET_REC *w = record_new(parent, KWO_WIDGET_LIST);
  WIDGET_NATIVE *n = native_of(w);
  copy_common(w, "list value");
  // The two words differ only in 0x08000000, the disabled bit.
  n->style = insensitive() ? 0x5CB00101u : 0x54B00101u;
  n->multiple = kw.multiple;
  if (kw.multiple) n->style |= 0x800;
  n->nselected = 0;
  return w;
}

KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewDroplist(WIDGET_REC *parent) {
  const WIDGET_KW &kw = KWO_WidgetKw;
  WIDGET_REC *w = record_new(parent, KWO_WIDGET_DROPLIST);
  WIDGET_NATIVE *n = native_of(w);
  copy_common(w, "droplist value");
  n->select = 0;
  string_copy(&n->title, kw.title);
  n->style = insensitive() ? WTK_WS_DISABLED : 0;
  return w;
}

KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewCombobox(WIDGET_REC *parent) {
  const WIDGET_KW &kw = KWO_WidgetKw;
  WIDGET_REC *w = record_new(parent, KWO_WIDGET_COMBOBOX);
  WIDGET_NATIVE *n = native_of(w);
  copy_common(w, "combobox value");
  n->select = 0;
  n->edited = 0;
  if (kw.editable) w->options |= kOptEditable;
  n->list_events = kw.list_events ? 1 : 0;
  n->style = insensitive() ? WTK_WS_DISABLED : 0;
  store_ignore_accelerators(w);
  return w;
}

KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewTab(WIDGET_REC *parent) {
  WIDGET_REC *w = record_new(parent, KWO_WIDGET_TAB);
  WIDGET_NATIVE *n = native_of(w);
  copy_common(w, nullptr, false);
  n->location = KWO_WidgetCreateKw.location;
  n->multiline = KWO_WidgetCreateKw.multiline;
  n->current_tab = 0;
  return w;
}

KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewTree(WIDGET_REC *parent) {
  const WIDGET_KW &kw = KWO_WidgetKw;
  WIDGET_REC *w = record_new(parent, KWO_WIDGET_TREE);
  WIDGET_NATIVE *n = native_of(w);
  copy_common(w, "tree value");
  n->folder_state = kw.folder_state;
  n->multiple = kw.multiple;
  n->tree_index = kw.tree_index;
  // A root in a base takes NO_BITMAPS for the whole tree.
  n->no_bitmaps = parent->type != KWO_WIDGET_TREE ? KWO_WidgetCreateKw.no_bitmaps : 0;
  // A root's window is a visible child; nodes have none.
  if (parent->type != KWO_WIDGET_TREE) n->style = WTK_CHILD_STYLE | (insensitive() ? WTK_WS_DISABLED : 0);
  n->tree_mask = kw.tree_mask;
  // Kept beside the value, so that an explicit checkbox of 0 can be told from none given.
  n->checkbox_given = KWO_WidgetCreateKw.checkbox_given;
  n->checkbox = KWO_WidgetCreateKw.checkbox;
  n->checked = KWO_WidgetCreateKw.checked;
  if (kw.tree_bitmap) n->tree_bitmap = owned_copy(kw.tree_bitmap, "tree bitmap");
  copy_tooltip(w);
  return w;
}

KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewPropertySheet(WIDGET_REC *parent) {
  const WIDGET_KW &kw = KWO_WidgetKw;
  WIDGET_REC *w = record_new(parent, KWO_WIDGET_PROPSHEET);
  WIDGET_NATIVE *n = native_of(w);
  // Must come before the components are loaded at the end, since they are taken from the value
  // copied here.
  copy_common(w, "property sheet value");
  n->scr_xsize = kw.scr_xsize;
  n->scr_ysize = kw.scr_ysize;
  if (kw.editable) w->options |= kOptEditable;
  n->hide_userdef = kw.hide_userdef;
  n->multiple_properties = kw.multiple_properties;
  n->top_header = kw.top_header;
  n->hide_advanced_only = kw.hide_advanced_only;
  n->style = WTK_CHILD_STYLE | (insensitive() ? WTK_WS_DISABLED : 0);
  store_ignore_accelerators(w);
  kwo_ps::Components(w);  // VALUE's components are loaded now
  return w;
}

KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewTable(WIDGET_REC *parent) {
  const WIDGET_KW &kw = KWO_WidgetKw;
  WIDGET_REC *w = record_new(parent, KWO_WIDGET_TABLE);
  WIDGET_NATIVE *n = native_of(w);
  // Neither value nor font is copied to the native record: both go into the table model below,
  // which is what the control works from.
  copy_common(w, nullptr, false, false);
  n->scroll = kw.scroll;
  n->draw_xsize = kw.x_scroll_size;
  n->draw_ysize = kw.y_scroll_size;
  n->table = new (KWO_MemAllocMSG_LONGJMP(sizeof(TableModel), "table model")) TableModel{};
  TableModel *t = n->table;
  kwo::widgets::TableInitKw init{kw.value, kw.format, kw.am_pm, kw.days_of_week, kw.months, kw.xsize, kw.ysize,
                                 static_cast<uint32_t>(kw.table_flags)};
  // The model must exist with its rows and columns before the labels, alignments, widths, heights
  // and colours below can be applied to it.
  kwo::widgets::TableModelCreate(t, init);
  // The model starts from the widget's options, collects the table bits and is merged back below,
  // so both words carry the same switches after creation.
  t->options = w->options;
  if (kw.all_events) t->options |= kwo::widgets::kTableOptAllEvents;
  if (kw.event_flags & kEvWheel) t->options |= kwo::widgets::kTableOptWheel;
  if (kw.disjoint_selection) t->options |= kwo::widgets::kTableOptDisjoint;
  if (kw.extend_selection) t->options |= kwo::widgets::kTableOptExtendSelection;
  if (kw.click_events) t->options |= kwo::widgets::kTableOptClickEvents;
  if (kw.repeat_format) t->options |= kwo::widgets::kTableOptRepeatFormat;
  w->options |= t->options;
  if (insensitive()) t->table_flags |= kwo::widgets::kTableCreatedInsensitive;
  if (kw.column_labels) kwo::widgets::TableSetColumnLabels(t, kw.column_labels, static_cast<uint32_t>(kw.table_flags));
  if (kw.row_labels) kwo::widgets::TableSetRowLabels(t, kw.row_labels, static_cast<uint32_t>(kw.table_flags));
  if (kw.table_alignment) kwo::widgets::TableSetAlignment(t, kw.table_alignment, nullptr);
  if (kw.column_widths) kwo::widgets::TableSetColumnWidths(t, kw.column_widths, nullptr);
  if (kw.row_heights) kwo::widgets::TableSetRowHeights(t, kw.row_heights, nullptr);
  // One FONT string is the table's font; an array names fonts cell by cell.
  if (kw.font_var && !(kw.font_var->flags & VAR_ARRAY) && kw.font_var->value.str.slen)
    t->table_font = kw.font_var->value.str.s;
  if (kw.table_fg || kw.table_bg || kw.table_editable || kw.font_var)
    kwo::widgets::TableSetCellColors(t, kw.table_fg, kw.table_bg, kw.table_editable, kw.font_var, nullptr);
  // Rows and columns inserted later take the creation's single values.
  kwo::widgets::TableSetInsertDefaults(t, kw.table_fg, kw.table_bg, kw.table_editable, kw.font_var);
  // Attached last, so the control starts on a model that already has its labels, sizes and
  // colours.
  kwo_wtk::TableCtlAttach(w);
  store_ignore_accelerators(w);
  return w;
}

// The page itself comes at realize (wtk_browser.cpp).
KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewBrowser(WIDGET_REC *parent) {
  WIDGET_REC *w = record_new(parent, KWO_WIDGET_BROWSER);
  copy_common(w, "browser value");
  native_of(w)->style = WTK_CHILD_STYLE | WTK_WS_CLIPCHILDREN | (insensitive() ? WTK_WS_DISABLED : 0);
  return w;
}

KWO_EXPORT WIDGET_REC *KWO_WinWidgetNewActiveX(WIDGET_REC *parent) {
  const WIDGET_KW &kw = KWO_WidgetKw;
  WIDGET_REC *w = record_new(parent, KWO_WIDGET_ACTIVEX);
  WIDGET_NATIVE *n = native_of(w);
  // Set to 1 or 2 and never 0, so a record from this slot can be told from one where the field was
  // not filled.
  n->class_kind = kw.id_type ? 2 : 1;
  string_copy(&n->class_name, kw.class_id);
  // The geometry is copied by hand because this slot does not call copy_common. Tracking, frame,
  // value, font and creation_flags therefore keep their initial state, and a new common field has
  // to be added here too if this type needs it.
  n->req_xoffset = kw.xoffset;
  n->req_yoffset = kw.yoffset;
  n->req_xsize = kw.xsize;
  n->req_ysize = kw.ysize;
  n->given = static_cast<KWO_ULONG>(kw.offset_given);
  w->req_xoffset = kw.xoffset;
  w->req_yoffset = kw.yoffset;
  w->req_xsize = kw.xsize;
  w->req_ysize = kw.ysize;
  return w;
}

}  // extern "C"
