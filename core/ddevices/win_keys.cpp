// Key translation of the window device, shared with object-graphics
// windows: X key symbols (as GDK reports them) and modifier state to a
// character or the special key codes of draw-widget events.
#include <cstdint>

#include <cstring>

#include "kwo.h"
#include "widgets/gui_action.h"

namespace {

// X key symbols of the special keys and their codes.
struct Special {
  uint32_t keysym;
  int code;
};
const Special kSpecial[] = {{0xffe1, 1},  {0xffe2, 1},  {0xffe3, 2},  {0xffe4, 2}, {0xffe5, 3},  {0xffe9, 4},
                            {0xffea, 4},  {0xff51, 5},  {0xff53, 6},  {0xff52, 7}, {0xff54, 8},  {0xff55, 9},
                            {0xff56, 10}, {0xff50, 11}, {0xff57, 12}, {0xffff, 127}};

// GDK's modifier bits: Shift 1 << 0, Lock 1 << 1, Control 1 << 2, Mod1 (Alt) 1 << 3.
int modifiers_of(uint32_t state) {
  return ((state & 0x1) ? 1 : 0) | ((state & 0x4) ? 2 : 0) | ((state & 0x2) ? 4 : 0) | ((state & 0x8) ? 8 : 0);
}

}  // namespace

// Answers 1 when the key is a character (in *ch; Delete counts as the
// character 127), else 0 with *ch the special code (Shift 1, Ctrl 2, Caps
// Lock 3, Alt 4, Left 5, Right 6, Up 7, Down 8, Page Up 9, Page Down 10,
// Home 11, End 12) or 0 for any other key. *modifiers: 1 Shift, 2 Ctrl,
// 4 Caps Lock, 8 Alt.
extern "C" KWO_EXPORT int KWO_GrWinTranslateKey(uint32_t keysym, uint32_t state, int *ch, int *modifiers) {
  *modifiers = modifiers_of(state);
  for (const Special &s : kSpecial)
    if (s.keysym == keysym) {
      *ch = s.code;
      return s.code == 127;
    }
  uint32_t cp = 0;
  if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff))
    cp = keysym;  // Latin-1 key symbols are their characters
  else if ((keysym & 0xff000000u) == 0x01000000u)
    cp = keysym & 0x00ffffffu;  // Unicode key symbols
  else if (keysym == 0xff0d || keysym == 0xff8d)
    cp = '\r';
  else if (keysym == 0xff09)
    cp = '\t';
  else if (keysym == 0xff08)
    cp = 8;
  else if (keysym == 0xff1b)
    cp = 27;
  if (cp == 0 || cp > 0x10ffff) {
    *ch = 0;
    return 0;
  }
  // Control with a letter gives its control character, as a keyboard does.
  if ((state & 0x4) && ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z'))) cp &= 0x1f;
  *ch = static_cast<int>(cp);
  return 1;
}

namespace {

// GDK key names of the keys windows report, with their X key symbols.
struct KeyName {
  const char *name;
  uint32_t keysym;
};
const KeyName kKeys[] = {{"Shift_L", 0xffe1},  {"Shift_R", 0xffe2},   {"Control_L", 0xffe3}, {"Control_R", 0xffe4},
                         {"Caps_Lock", 0xffe5}, {"Alt_L", 0xffe9},    {"Alt_R", 0xffea},     {"Left", 0xff51},
                         {"Up", 0xff52},        {"Right", 0xff53},    {"Down", 0xff54},      {"Page_Up", 0xff55},
                         {"Prior", 0xff55},     {"Page_Down", 0xff56}, {"Next", 0xff56},     {"Home", 0xff50},
                         {"End", 0xff57},       {"Delete", 0xffff},   {"Return", 0xff0d},    {"KP_Enter", 0xff8d},
                         {"Tab", 0xff09},       {"BackSpace", 0xff08}, {"Escape", 0xff1b},   {"space", 0x20}};

// The key of an action: the presenter's key value when it fits the action's
// index, else the key's GDK name.
uint32_t keysym_of(const KWO_GUI_ACTION *a) {
  if (a->index > 0) return static_cast<uint32_t>(a->index);
  if (!a->text) return 0;
  for (const KeyName &k : kKeys)
    if (std::strcmp(k.name, a->text) == 0) return k.keysym;
  const unsigned char c = static_cast<unsigned char>(a->text[0]);
  return (c && !a->text[1]) ? c : 0;
}

// GDK modifier state of an action's modifiers.
uint32_t gdk_state(int modifiers) {
  return ((modifiers & KWO_GA_MOD_SHIFT) ? 0x1u : 0u) | ((modifiers & KWO_GA_MOD_CTRL) ? 0x4u : 0u) |
         ((modifiers & KWO_GA_MOD_LOCK) ? 0x2u : 0u) | ((modifiers & KWO_GA_MOD_ALT) ? 0x8u : 0u);
}

}  // namespace

// KWO_GrWinTranslateKey of a key action (KWO_GA_KEY).
extern "C" KWO_EXPORT int KWO_GrWinTranslateActionKey(const KWO_GUI_ACTION *a, int *ch, int *modifiers) {
  return KWO_GrWinTranslateKey(keysym_of(a), gdk_state(a->modifiers), ch, modifiers);
}
