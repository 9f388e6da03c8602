// Accelerator tables of the top-level bases: the key-name table, adding and
// removing a button's accelerator, the command ids that route an accelerator
// to its button, suspending one key, mapping, menu labels, and the lookup a
// key press (a GDK key name with modifiers) makes to find its button.
#include "wintoolkit/accel_table.h"

#include <cstdio>
#include <cstring>

#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/accel.h"
#include "widgets/widget_int.h"

namespace {

// Keeps one accelerator table per top-level base and turns a key press back into the button it
// belongs to. Buttons enter through KWO_WinAccelTableAdd, which stores flags, key and command id;
// KWO_WinAccelTranslate scans those entries and resolves the command through
// KWO_WinAccelCommandButton. Ordinary buttons pass command 0 and get an id from the table's id
// tree, while menu items use their own menu id and are found by walking the widget tree. The id
// counter g_last_id is shared by the tables of all bases. Mapping a base adds or removes the keys
// of the buttons below it, and a suspend parks one entry in the table until it is resumed.
constexpr uint64_t kOptMenuBar = 0x1;  // a base created with MBAR

// Row fields are name, virtual-key code, character-key flag and GDK name, in the order of
// KWO_ACCEL_KEY_ROW.
#define KEY_ROW(n, c, f, g) {n, c, f, g}
// KP(3) gives {"NumPad3", 0x63, 1, "KP_3"}; the digit is pasted into both names and added to the
// code.
#define KP(d) KEY_ROW("NumPad" #d, 0x60 + d, 1, "KP_" #d)
// FK(1) gives code 0x70 and FK(24) gives 0x87, so codes above 0x7F occur and must be read back as
// unsigned bytes.
#define FK(d) KEY_ROW("F" #d, 0x6F + d, 0, "F" #d)

}  // namespace

extern "C" {

// Row order matters where a code appears twice, because lookups by code return the first row: 0x2E
// is named "Del", 0x22 "Next" and 0x0D "Return". Lookups by name accept either spelling.
const KWO_ACCEL_KEY_ROW KWO_WinAccelKeyTable[] = {
    KEY_ROW("BackSpace", 0x08, 1, "BackSpace"),
    KEY_ROW("Tab", 0x09, 1, "Tab"),
    KEY_ROW("Space", 0x20, 1, "space"),
    KEY_ROW("Del", 0x2E, 0, "Delete"),
    KEY_ROW("Delete", 0x2E, 0, "Delete"),
    KEY_ROW("Down", 0x28, 0, "Down"),
    KEY_ROW("End", 0x23, 0, "End"),
    KEY_ROW("Escape", 0x1B, 0, "Escape"),
    KEY_ROW("Home", 0x24, 0, "Home"),
    KEY_ROW("Insert", 0x2D, 0, "Insert"),
    KEY_ROW("Left", 0x25, 0, "Left"),
    KEY_ROW("Next", 0x22, 0, "Page_Down"),
    KEY_ROW("PageDown", 0x22, 0, "Page_Down"),
    KEY_ROW("PageUp", 0x21, 0, "Page_Up"),
    KEY_ROW("Prior", 0x21, 0, "Page_Up"),
    KEY_ROW("Return", 0x0D, 0, "Return"),
    KEY_ROW("Enter", 0x0D, 0, "Return"),
    KEY_ROW("Right", 0x27, 0, "Right"),
    KEY_ROW("Up", 0x26, 0, "Up"),
    KP(0), KP(1), KP(2), KP(3), KP(4), KP(5), KP(6), KP(7), KP(8), KP(9),
    KEY_ROW("NumPadMultiply", 0x6A, 1, "KP_Multiply"),
    KEY_ROW("NumPadAdd", 0x6B, 1, "KP_Add"),
    KEY_ROW("NumPadSubtract", 0x6D, 1, "KP_Subtract"),
    KEY_ROW("NumPadDecimal", 0x6E, 1, "KP_Decimal"),
    KEY_ROW("NumPadDivide", 0x6F, 1, "KP_Divide"),
    FK(1), FK(2), FK(3), FK(4), FK(5), FK(6), FK(7), FK(8), FK(9), FK(10), FK(11), FK(12),
    FK(13), FK(14), FK(15), FK(16), FK(17), FK(18), FK(19), FK(20), FK(21), FK(22), FK(23), FK(24),
};
// Computed here because the header declares the array without a size, so other users cannot apply
// sizeof to it.
const int KWO_WinAccelKeyTableSize =
    static_cast<int>(sizeof KWO_WinAccelKeyTable / sizeof KWO_WinAccelKeyTable[0]);

}  // extern "C"

namespace {

// GDK names of the printable characters that are no letter or digit.
const struct {
  // The character doubles as the key code in a table entry, but only when no named key has the
  // same code; KWO_WinAccelKeyFromGdk checks that.
  char c;
  const char *gdk;
} kPunct[] = {
    {'!', "exclam"},      {'"', "quotedbl"},     {'#', "numbersign"}, {'$', "dollar"},       {'%', "percent"},
    {'&', "ampersand"},   {'\'', "apostrophe"},  {'(', "parenleft"},  {')', "parenright"},   {'*', "asterisk"},
    {'+', "plus"},        {',', "comma"},        {'-', "minus"},      {'.', "period"},       {'/', "slash"},
    {':', "colon"},       {';', "semicolon"},    {'<', "less"},       {'=', "equal"},        {'>', "greater"},
    {'?', "question"},    {'@', "at"},           {'[', "bracketleft"}, {'\\', "backslash"},  {']', "bracketright"},
    {'^', "asciicircum"}, {'_', "underscore"},   {'`', "grave"},      {'{', "braceleft"},    {'|', "bar"},
    {'}', "braceright"},  {'~', "asciitilde"},
};

// Other names GDK gives to keys of the table.
const struct {
  const char *gdk;
  // Aliases fold onto a code the table already has, so KP_Enter triggers an accelerator written as
  // Return or Enter.
  uint8_t code;
} kGdkAliases[] = {{"KP_Enter", 0x0D}, {"ISO_Left_Tab", 0x09}, {"Next", 0x22}, {"Prior", 0x21}};

// Changes ASCII letters only and ignores the locale, so key codes come out the same everywhere.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Gives the first row with this code, or null; callers take null to mean a plain character key.
const KWO_ACCEL_KEY_ROW *row_of_code(KWO_ULONG code) {
  for (int i = 0; i < KWO_WinAccelKeyTableSize; ++i)
    if (KWO_WinAccelKeyTable[i].code == code) return &KWO_WinAccelKeyTable[i];
  return nullptr;
}

WIDGET_TOOLKIT &tk() { return kwo_widgets::toolkit(); }

using kwo_accel::same_nocase;
using kwo_accel::sensitive;

// The widget or one of its ancestors below the root is insensitive.
bool insensitive_above(WIDGET_REC *w) {
  // The widget itself is tested too, and the walk stops before WIDGET_ROOT, whose state does not
  // count.
  for (WIDGET_REC *r = w; r && r != &WIDGET_ROOT; r = r->parent)
    if (!sensitive(r)) return true;
  return false;
}

// A base between w and the root is unmapped (menu bars do not count).
bool unmapped_base_above(WIDGET_REC *w) {
  // Starts at the parent, so w's own mapped state is not looked at. One unmapped base anywhere on
  // the way up is enough, even if the nearer ones are mapped.
  for (WIDGET_REC *r = w->parent; r && r != &WIDGET_ROOT; r = r->parent)
    if (r->type == KWO_WIDGET_BASE && !(r->options & kOptMenuBar) && !(r->state & KWO_WSTATE_MAPPED)) return true;
  return false;
}

// A parent makes its children menu items when it is a button, a menu bar base or a context menu
// base. The root is excluded before its type is read.
bool is_menu_parent(const WIDGET_REC *p) {
  if (!p || p == &WIDGET_ROOT) return false;
  if (p->type == KWO_WIDGET_BUTTON) return true;
  return p->type == KWO_WIDGET_BASE && (p->options & (kOptMenuBar | KWO_WOPT_CONTEXT_MENU));
}

// A button that is a menu item keeps its menu id in its window fields. A
// pull-down (MENU) button never has an accelerator: creation refuses it.
bool is_menu_item(const WIDGET_REC *b) { return (b->state & KWO_WSTATE_MENU_ENTRY) || is_menu_parent(b->parent); }

// Takes the low 32 bits of main_window as the menu id. The 0 for other buttons is what makes
// KWO_WinAccelTableAdd and KWO_WinAccelTableRemove work with an id from the tree instead.
KWO_ULONG menu_command(const WIDGET_REC *b) {
  return is_menu_item(b) ? static_cast<KWO_ULONG>(b->main_window & 0xFFFFFFFFu) : 0;
}

// Translates button bits to entry bits, which differ: Ctrl is 0x2 on a button and 0x08 in an
// entry, so Ctrl alone becomes 0x09 with the virtual-key flag. Entries and key presses both pass
// through here, so the two can be compared as whole values.
KWO_UINT fvirt_of(KWO_ULONG modifiers) {
  KWO_UINT f = KWO_ACCEL_FVIRTKEY;
  if (modifiers & KWO_ACCEL_SHIFT) f |= KWO_ACCEL_FSHIFT;
  if (modifiers & KWO_ACCEL_CTRL) f |= KWO_ACCEL_FCONTROL;
  if (modifiers & KWO_ACCEL_ALT) f |= KWO_ACCEL_FALT;
  return f;
}

KWO_ULONG g_last_id = 0;  // the last accelerator id handed out

WIDGET_ACCEL_TABLE *table_of(WIDGET_REC *tlb) { return tlb ? tlb->accel_table : nullptr; }

// Creates the table on first use. Zeroing it matters: entry_append reads capacity 0 as "allocate
// 8", and id_draw makes the tree when ids is null.
WIDGET_ACCEL_TABLE *table_make(WIDGET_REC *tlb) {
  if (!tlb->accel_table) {
    auto *t = static_cast<WIDGET_ACCEL_TABLE *>(KWO_MemAlloc(sizeof(WIDGET_ACCEL_TABLE), "accelerator table", MSG_LONGJMP));
    std::memset(t, 0, sizeof *t);
    tlb->accel_table = t;
  }
  return tlb->accel_table;
}

// Returns the position of the entry with this command, or -1, also for a missing table.
// KWO_WinAccelTableAdd refuses a command that is already there.
KWO_LONG entry_index(const WIDGET_ACCEL_TABLE *t, KWO_ULONG command) {
  if (!t) return -1;
  for (KWO_LONG i = 0; i < t->count; ++i)
    if (t->entries[i].command == command) return i;
  return -1;
}

// Grows the array to 8, then 16, 32 and so on. The array may move when it grows, so pointers into
// entries must not be kept across an add.
void entry_append(WIDGET_ACCEL_TABLE *t, const WIDGET_ACCEL_ENTRY &e) {
  if (t->count == t->capacity) {
    KWO_LONG cap = t->capacity ? 2 * t->capacity : 8;
    t->entries = static_cast<WIDGET_ACCEL_ENTRY *>(
        KWO_MemRealloc(t->entries, static_cast<KWO_UMEMINT>(cap) * sizeof(WIDGET_ACCEL_ENTRY), "accelerator table",
                       MSG_LONGJMP));
    t->capacity = cap;
  }
  t->entries[t->count++] = e;
}

// Removing keeps the order of the others (the first entry wins a translation).
void entry_remove(WIDGET_ACCEL_TABLE *t, KWO_LONG i) {
  // With 5 entries and i = 1, the 3 entries after it slide down by one; with the last entry
  // nothing moves.
  std::memmove(&t->entries[i], &t->entries[i + 1], static_cast<size_t>(t->count - i - 1) * sizeof(WIDGET_ACCEL_ENTRY));
  --t->count;
}

// The id under which the button is held in the id tree (in order, the first), 0 when none.
KWO_ULONG held_id(const WIDGET_ACCEL_TABLE *t, const WIDGET_REC *button) {
  if (!t || !t->ids) return 0;
  struct Find {
    const WIDGET_REC *button;
    KWO_ULONG id;
  } find{button, 0};
  // The tree is keyed by id, so finding a button means walking it. The callback returns 1 to go on
  // and 0 to stop once the id is copied out; cleared ids hold null and never match a real button.
  KWO_RBtreeTraverse(t->ids, &find, [](void *key, void *value, void *user) -> int {
    auto *f = static_cast<Find *>(user);
    if (value != f->button) return 1;
    std::memcpy(&f->id, key, sizeof f->id);
    return 0;
  });
  return find.id;
}

// Null means the id is free, whether it was never drawn or was cleared by KWO_WinAccelTableRemove.
WIDGET_REC *id_button(const WIDGET_ACCEL_TABLE *t, KWO_ULONG id) {
  if (!t || !t->ids) return nullptr;
  return static_cast<WIDGET_REC *>(KWO_RBtreeSearch(t->ids, &id));
}

// A null button releases the id. The tree must exist already; id_draw makes it before its first
// call.
void id_set(WIDGET_ACCEL_TABLE *t, KWO_ULONG id, WIDGET_REC *button) {
  KWO_RBtreeInsert(t->ids, &id, button, nullptr, MSG_LONGJMP, nullptr);
}

// Draws the next free accelerator id (1 to 1273, cycling; an id whose button
// was removed is free again) and gives it to the button; 0 when every id is
// held. Making the tree can fail only for want of memory: that is reported.
KWO_ULONG id_draw(WIDGET_ACCEL_TABLE *t, WIDGET_REC *button) {
  if (!t->ids) t->ids = KWO_RBtreeInit("AcceleratorIDtoHWND", KWO_RBTREE_KEY_ULONG, MSG_LONGJMP, nullptr);
  for (KWO_ULONG n = 0; n < KWO_ACCEL_MAX_ID; ++n) {
    // The modulo wraps the counter: after 5 comes 6, and after 1273 comes 1. Id 0 is never
    // produced, since it means "no command" elsewhere.
    KWO_ULONG id = (g_last_id % KWO_ACCEL_MAX_ID) + 1;
    // Advanced even when the id turns out to be held, so the next pass tries the following one and
    // the loop tests each id once.
    g_last_id = id;
    if (!id_button(t, id)) {
      id_set(t, id, button);
      return id;
    }
  }
  return 0;
}

// The menu item below w whose menu id is command: the menu bar first, then all children.
WIDGET_REC *menu_item_find(WIDGET_REC *w, KWO_ULONG command) {
  for (WIDGET_REC *c = w->first_child; c; c = c->next_sibling) {
    // Depth first: a child is tested, then everything below it, before its next sibling. The type
    // test comes first because other widgets do not keep a menu id in main_window.
    if (c->type == KWO_WIDGET_BUTTON && is_menu_item(c) && menu_command(c) == command) return c;
    if (WIDGET_REC *r = menu_item_find(c, command)) return r;
  }
  return nullptr;
}

bool routes(WIDGET_REC *tlb, KWO_ULONG command) { return KWO_WinAccelCommandButton(tlb, command) != nullptr; }

}  // namespace

extern "C" {

KWO_EXPORT const char *KWO_WinAccelKeyName(const char *text, int to_code, int *flag) {
  // One static buffer serves all calls, so a caller must copy the code before asking for another
  // key.
  static char result[2];
  if (!text) return nullptr;
  if (!to_code) {
    // The cast to unsigned keeps codes such as 0x87 (F24) from turning negative where char is
    // signed.
    const KWO_ACCEL_KEY_ROW *r = row_of_code(static_cast<uint8_t>(text[0]));
    return r ? r->name : nullptr;
  }
  for (int i = 0; i < KWO_WinAccelKeyTableSize; ++i) {
    // Named rows go before the single-character case, so "Tab" gives 0x09 while "s" falls through
    // and gives 'S'.
    if (same_nocase(text, KWO_WinAccelKeyTable[i].name)) {
      result[0] = static_cast<char>(KWO_WinAccelKeyTable[i].code);
      result[1] = 0;
      if (flag) *flag = KWO_WinAccelKeyTable[i].char_key;
      return result;
    }
  }
  if (text[0] && !text[1]) {
    result[0] = upper(text[0]);
    result[1] = 0;
    if (flag) *flag = 1;
    return result;
  }
  return nullptr;
}

// Tries the table, then the aliases, then letters and digits, then punctuation. "Page_Up" gives
// 0x21, "a" gives 0x41 and "plus" gives 0x2B, but "period" gives 0, because 0x2E is the code of
// Delete. Names are compared with case, unlike ACCELERATOR texts.
KWO_EXPORT KWO_ULONG KWO_WinAccelKeyFromGdk(const char *gdk_key) {
  if (!gdk_key || !gdk_key[0]) return 0;
  for (int i = 0; i < KWO_WinAccelKeyTableSize; ++i)
    if (std::strcmp(gdk_key, KWO_WinAccelKeyTable[i].gdk) == 0) return KWO_WinAccelKeyTable[i].code;
  for (const auto &a : kGdkAliases)
    if (std::strcmp(gdk_key, a.gdk) == 0) return a.code;
  char c = 0;
  // Letters are upper-cased before the clash test below; lower-case codes such as 0x61 would
  // collide with NumPad1.
  if (!gdk_key[1] && ((gdk_key[0] >= '0' && gdk_key[0] <= '9') || (upper(gdk_key[0]) >= 'A' && upper(gdk_key[0]) <= 'Z')))
    c = upper(gdk_key[0]);
  for (const auto &p : kPunct)
    if (std::strcmp(gdk_key, p.gdk) == 0) c = p.c;
  // A character whose code is that of a named key stands for that key in a
  // table, so the character itself reaches no accelerator.
  if (!c || row_of_code(static_cast<uint8_t>(c))) return 0;
  return static_cast<uint8_t>(c);
}

KWO_EXPORT const char *KWO_WinAccelGdkName(KWO_ULONG code) {
  static char letter[2];
  // Named keys win over characters, so 0x2E comes back as "Delete" and not "period". This mirrors
  // the clash test in KWO_WinAccelKeyFromGdk.
  if (const KWO_ACCEL_KEY_ROW *r = row_of_code(code)) return r->gdk;
  if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) {
    // GDK names letter keys in lower case, so 'S' becomes "s"; digits stay as they are. The result
    // lives in a static buffer that the next letter or digit overwrites.
    letter[0] = static_cast<char>(code >= 'A' ? code - 'A' + 'a' : code);
    letter[1] = 0;
    return letter;
  }
  for (const auto &p : kPunct)
    if (static_cast<uint8_t>(p.c) == code) return p.gdk;
  return nullptr;
}

// Other state bits, such as Caps Lock, are dropped, so they cannot spoil the exact flag comparison
// in KWO_WinAccelTranslate.
KWO_EXPORT KWO_ULONG KWO_WinAccelModifiersFromGdk(KWO_ULONG state) {
  KWO_ULONG m = 0;
  if (state & 0x1) m |= KWO_ACCEL_SHIFT;
  if (state & 0x4) m |= KWO_ACCEL_CTRL;
  if (state & 0x8) m |= KWO_ACCEL_ALT;
  return m;
}

KWO_EXPORT int KWO_WinAccelTableHas(WIDGET_REC *button, KWO_ULONG command) {
  if (!button) return 0;
  const WIDGET_ACCEL_TABLE *t = table_of(button->top);
  if (!t || t->count == 0) return 0;
  // Command 0 asks whether the button holds an id, which is a question to the tree and not to the
  // entries.
  if (command == 0) return held_id(t, button) != 0;
  return entry_index(t, command) >= 0;
}

KWO_EXPORT void KWO_WinAccelTableAdd(WIDGET_REC *button, KWO_ULONG modifiers, KWO_ULONG key, KWO_ULONG command) {
  if (!button || !button->top || !key) return;
  kwo_widgets::Lock lk;
  if (button->accel.suppressed || (button->state & KWO_WSTATE_DESTROYED)) return;
  // Ordinary buttons get no key while a base above them is unmapped, so a base's mapped flag must
  // be set before KWO_WinBaseMapAccelerators runs for it. Menu items, which come with a nonzero
  // command, skip this test.
  if (command == 0 && unmapped_base_above(button)) return;
  WIDGET_ACCEL_TABLE *t = table_make(button->top);
  if (command == 0) {
    // A button keeps its id while it has one (a suspended key comes back under it).
    command = held_id(t, button);
    if (!command) command = id_draw(t, button);
    if (!command) return;
  }
  // Adding twice is harmless, but the first entry stays: to change a button's key, remove the old
  // entry before adding the new one.
  if (entry_index(t, command) >= 0) return;
  entry_append(t, WIDGET_ACCEL_ENTRY{fvirt_of(modifiers), key, command});
}

KWO_EXPORT void KWO_WinAccelTableRemove(WIDGET_REC *button, KWO_ULONG command) {
  if (!button) return;
  kwo_widgets::Lock lk;
  WIDGET_ACCEL_TABLE *t = table_of(button->top);
  if (!t) return;
  if (command == 0) {
    command = held_id(t, button);
    if (!command) return;
    id_set(t, command, nullptr);  // free for another button
  }
  // The entry may be absent, for instance while its key is suspended, so -1 is expected here.
  KWO_LONG i = entry_index(t, command);
  if (i >= 0) entry_remove(t, i);
  // Drops the parked copy too; otherwise a later resume could bring back the key of a button that
  // was removed.
  if (t->has_saved && t->saved.command == command) t->has_saved = 0;
}

KWO_EXPORT KWO_ULONG KWO_WinAccelButtonCommand(WIDGET_REC *button) {
  return button ? held_id(table_of(button->top), button) : 0;
}

KWO_EXPORT KWO_WINDOW KWO_WinAccelLookupId(WIDGET_REC *tlb, KWO_ULONG id) {
  WIDGET_REC *b = id_button(table_of(tlb), id);
  return b ? b->inner_window : 0;
}

KWO_EXPORT WIDGET_REC *KWO_WinAccelCommandButton(WIDGET_REC *tlb, KWO_ULONG command) {
  if (!tlb || !command) return nullptr;
  // Ids up to 1273 are looked up in the tree; from 1274 on they are menu ids and are searched for
  // in the widget tree.
  if (command < KWO_MENU_FIRST_ID) return id_button(table_of(tlb), command);
  return menu_item_find(tlb, command);
}

KWO_EXPORT void KWO_WinAccelTableFree(WIDGET_REC *tlb) {
  if (!tlb || !tlb->accel_table) return;
  kwo_widgets::Lock lk;
  WIDGET_ACCEL_TABLE *t = tlb->accel_table;
  // The base lets go of the table before it is freed, so a second call returns at once and a later
  // add starts a new table. Buttons are not owned by the id tree and stay alive.
  tlb->accel_table = nullptr;
  if (t->ids) KWO_RBtreeDestroy(t->ids, nullptr, nullptr);
  if (t->entries) KWO_MemFreeErrstate(t->entries, "accelerator table");
  KWO_MemFreeErrstate(t, "accelerator table");
}

KWO_EXPORT void KWO_WinButtonUpdateAccel(WIDGET_REC *button, int on) {
  if (!button) return;
  KWO_ULONG command = menu_command(button);
  if (on)
    KWO_WinAccelTableAdd(button, button->accel.modifiers, button->accel.key, command);
  else
    KWO_WinAccelTableRemove(button, command);
}

// Key 0x53 with Ctrl and Shift turns "Save" into "Save", a tab and "Ctrl+Shift+S". A key without a
// row prints as its own character; key 0 adds no tab and no name. The result is cut to size and
// always terminated.
KWO_EXPORT char *KWO_WinAccelLabelText(WIDGET_REC *button, const char *text, char *buffer, int size) {
  if (!buffer || size <= 0) return buffer;
  KWO_ULONG m = button ? button->accel.modifiers : 0;
  KWO_ULONG key = button ? button->accel.key : 0;
  char one[2] = {static_cast<char>(key), 0};
  const KWO_ACCEL_KEY_ROW *r = row_of_code(key);
  std::snprintf(buffer, static_cast<size_t>(size), "%s%s%s%s%s%s", text ? text : "", key ? "\t" : "",
                (m & KWO_ACCEL_CTRL) ? "Ctrl+" : "", (m & KWO_ACCEL_SHIFT) ? "Shift+" : "",
                (m & KWO_ACCEL_ALT) ? "Alt+" : "", r ? r->name : one);
  return buffer;
}

KWO_EXPORT char *KWO_WinAccelMenuLabel(WIDGET_REC *button, const char *text, char *buffer, int size) {
  if (!button) return buffer;
  if (text && buffer && size > 0) KWO_WinAccelLabelText(button, text, buffer, size);
  // Building the label also registers the key, even when no text or buffer was passed.
  KWO_WinAccelTableAdd(button, button->accel.modifiers, button->accel.key, menu_command(button));
  return buffer;
}

KWO_EXPORT void KWO_WinAccelTableUpdate(WIDGET_REC *widget, KWO_UINT fvirt, KWO_ULONG key, int suspend) {
  if (!widget || !widget->top) return;
  kwo_widgets::Lock lk;
  WIDGET_REC *tlb = widget->top;
  WIDGET_ACCEL_TABLE *t = table_of(tlb);
  if (suspend) {
    // One key is out at a time: a second suspend would lose the first.
    if (!t || t->count == 0 || t->has_saved) return;
    for (KWO_LONG i = 0; i < t->count; ++i) {
      // Flags and key must both match, so suspending Ctrl+S leaves Ctrl+Shift+S in place.
      if (t->entries[i].key != key || t->entries[i].fvirt != fvirt) continue;
      t->saved = t->entries[i];
      t->has_saved = 1;
      // The last entry fills the gap, and a resume appends, so a suspend and resume can change the
      // order of the entries.
      t->entries[i] = t->entries[t->count - 1];
      --t->count;
      return;
    }
    return;
  }
  if (!t || !t->has_saved) return;
  // Cleared before the tests below, so the slot is free for another suspend even when the entry is
  // not put back.
  t->has_saved = 0;
  // Its button may have gone or come back meanwhile.
  if (entry_index(t, t->saved.command) >= 0 || !routes(tlb, t->saved.command)) return;
  entry_append(t, t->saved);
}

// Recurses from a base or tab to the buttons below and adds or removes their keys. Menu bars and
// context menus directly under a base are skipped, so their items keep their keys when the base is
// unmapped. An unmap stops at a widget that is insensitive or lies below one, leaving the entries
// there untouched.
KWO_EXPORT void KWO_WinBaseMapAccelerators(WIDGET_REC *widget, int map) {
  if (!widget || (widget->state & (KWO_WSTATE_DESTROY_PENDING | KWO_WSTATE_DESTROYED))) return;
  if (widget->type != KWO_WIDGET_BASE && widget->type != KWO_WIDGET_BUTTON && widget->type != KWO_WIDGET_TAB) return;
  if (!map && insensitive_above(widget)) return;
  switch (widget->type) {
    case KWO_WIDGET_BASE:
      for (WIDGET_REC *c = widget->first_child; c; c = c->next_sibling)
        if (!(c->type == KWO_WIDGET_BASE && (c->options & (kOptMenuBar | KWO_WOPT_CONTEXT_MENU))))
          KWO_WinBaseMapAccelerators(c, map);
      break;
    case KWO_WIDGET_TAB: {
      WIDGET_TOOLKIT &t = tk();
      // Without the hook the first page counts as current.
      int current = t.get_tab_current ? t.get_tab_current(widget) : 0;
      int i = 0;
      // With map set, pages other than the current one are passed 0, so one call adds the keys of
      // the visible page and removes those of the hidden ones. With map 0 every page loses them.
      for (WIDGET_REC *c = widget->first_child; c; c = c->next_sibling, ++i)
        KWO_WinBaseMapAccelerators(c, map && i == current);
      break;
    }
    default:
      if (!widget->accel.key) return;
      if (map && insensitive_above(widget)) return;
      KWO_WinButtonUpdateAccel(widget, map);
  }
}

KWO_EXPORT void KWO_WinAccelFocusChange(WIDGET_REC *widget, KWO_WINDOW window, int message) {
  (void)window;
  if (!widget) return;
  if (message == KWO_ACCEL_FOCUS_IN)
    KWO_WidgetApplyIgnoreAccelerators(widget);
  else
    KWO_WidgetRestoreAccelerators(widget);
}

KWO_EXPORT WIDGET_REC *KWO_WinAccelTranslate(WIDGET_REC *widget, const char *gdk_key, KWO_ULONG modifiers) {
  if (!widget || !widget->top) return nullptr;
  const WIDGET_ACCEL_TABLE *t = table_of(widget->top);
  KWO_ULONG key = KWO_WinAccelKeyFromGdk(gdk_key);
  if (!t || !key) return nullptr;
  KWO_UINT fvirt = fvirt_of(modifiers);
  // Flags are compared whole: Ctrl+S is 0x09 and Ctrl+Shift+S is 0x0D, so neither fires the other.
  // The first match decides, and if its button is gone or insensitive the result is null without
  // trying later entries.
  for (KWO_LONG i = 0; i < t->count; ++i) {
    if (t->entries[i].key != key || t->entries[i].fvirt != fvirt) continue;
    WIDGET_REC *b = KWO_WinAccelCommandButton(widget->top, t->entries[i].command);
    return (b && sensitive(b)) ? b : nullptr;
  }
  return nullptr;
}

// Hands out the live array, valid until the next change to the table; count must not be null.
KWO_EXPORT const WIDGET_ACCEL_ENTRY *KWO_WinAccelTableEntries(WIDGET_REC *tlb, KWO_LONG *count) {
  const WIDGET_ACCEL_TABLE *t = table_of(tlb);
  *count = (t && t->count) ? t->count : 0;
  return *count ? t->entries : nullptr;
}

KWO_EXPORT KWO_ULONG KWO_WinAccelLastId(void) { return g_last_id; }
// The next draw starts one past this value, so setting 1273 makes it try 1.
KWO_EXPORT void KWO_WinAccelSetLastId(KWO_ULONG id) { g_last_id = id; }

}  // extern "C"
