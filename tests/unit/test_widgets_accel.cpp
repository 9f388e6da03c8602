// Button accelerators over records made directly: ACCELERATOR texts, the key
// names and their GDK names, the tables of the top-level bases with their
// command ids, mapping, menu labels, suspending one key, the
// IGNORE_ACCELERATORS lists of key-input widgets and the lookup a key press
// makes to find its button.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo_test_env.h"
#include "widgets/accel.h"
#include "widgets/widget.h"
#include "wintoolkit/accel_table.h"
#include "wintoolkit/wtk_headless.h"

namespace {

// Widgets listed here count as insensitive. Tests insert record addresses directly, so the set has
// to be emptied between tests or it would hold pointers to destroyed records.
std::set<const WIDGET_REC *> g_insensitive;
// One page index answers for every tab widget, which is enough as long as a test builds a single
// tab.
int g_tab_current = 0;

int fake_sensitive(WIDGET_REC *w) { return g_insensitive.count(w) ? 0 : 1; }
int fake_tab_current(WIDGET_REC *) { return g_tab_current; }

WIDGET_REC *make(WIDGET_REC *parent, int type = KWO_WIDGET_BASE) {
  WIDGET_REC *w = KWO_WidgetRecordNew(parent, 0, 0, type);
  // Without this bit no button below the base would enter the table: adds under an unmapped base
  // are ignored, as the mapping test shows.
  if (type == KWO_WIDGET_BASE) w->state |= KWO_WSTATE_MAPPED;  // as creation leaves a base
  return w;
}

// A button with the accelerator text, entered into its base's table as
// realizing it does.
void set_accel(WIDGET_REC *b, const char *accel) {
  // A buffer size of 1 asks the parser for the one-byte key code instead of the key's text. The
  // cast to uint8_t matters for codes above 0x7F: F24 is 0x87 and would turn negative where char
  // is signed.
  KWO_UINT mods = 0;
  char key = 0;
  KWO_WidgetParseAccelerator(accel, &mods, &key, 1);
  b->accel.modifiers = mods;
  b->accel.key = static_cast<uint8_t>(key);
}

// Enters the accelerator at once, so the order of button() calls decides both the order in the
// table and the command ids, which count up from the last one issued.
WIDGET_REC *button(WIDGET_REC *parent, const char *accel) {
  WIDGET_REC *b = make(parent, KWO_WIDGET_BUTTON);
  set_accel(b, accel);
  KWO_WinAccelTableAdd(b, b->accel.modifiers, b->accel.key, 0);
  return b;
}

// A menu item holding menu id in its window fields.
WIDGET_REC *menu_item(WIDGET_REC *menu, const char *accel, KWO_ULONG id) {
  // The item has its accelerator fields on return but no table entry yet. A test enters it through
  // KWO_WinAccelMenuLabel or KWO_WinButtonUpdateAccel.
  WIDGET_REC *b = KWO_WidgetRecordNew(menu, id, id, KWO_WIDGET_BUTTON);
  b->state |= KWO_WSTATE_MENU_ENTRY;
  set_accel(b, accel);
  return b;
}

// A menu bar of tlb with one pull-down menu: answers the pull-down.
WIDGET_REC *pulldown(WIDGET_REC *tlb) {
  WIDGET_REC *mbar = make(tlb);
  mbar->options |= 0x1;
  WIDGET_REC *file = KWO_WidgetRecordNew(mbar, 0, 0, KWO_WIDGET_BUTTON);
  file->state |= KWO_WSTATE_MENU_ENTRY;
  return file;
}

KWO_LONG entries(WIDGET_REC *tlb) {
  KWO_LONG n = 0;
  KWO_WinAccelTableEntries(tlb, &n);
  return n;
}

// The button a key press in w reaches ("s" with Ctrl and the like).
WIDGET_REC *press(WIDGET_REC *w, const char *gdk, KWO_ULONG mods) { return KWO_WinAccelTranslate(w, gdk, mods); }

// Each call assigns the same variable again, so use the returned pointer before the next call.
// Error texts that name a variable say WACC_V because of this. A failed statement is only an
// EXPECT, since gtest's ASSERT macros need a function that returns void.
KWO_VARIABLE *value(const std::string &expr) {
  EXPECT_EQ(KWO_ExecuteStr(("wacc_v = " + expr).c_str()), 1);
  return KWO_GetVarAddr("WACC_V");
}

// Answers the message of the error the parser jumps out with, or an empty string when the text
// parses.
std::string parse_error(const char *text) {
  return kwo_test::jump_text([&] {
    KWO_UINT m;
    char k;
    KWO_WidgetParseAccelerator(text, &m, &k, 1);
  });
}

// Gives each test an empty widget tree, the fake callbacks and an id counter at 0. Tests that
// expect command 1 for their first button depend on that counter.
class WidgetAccel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
  }
  void SetUp() override {
    KWO_WidgetToolkitInit();
    KWO_WidgetDestroyAll(1);
    g_insensitive.clear();
    g_tab_current = 0;
    KWO_WidgetToolkit.is_sensitive = fake_sensitive;
    KWO_WidgetToolkit.get_tab_current = fake_tab_current;
    KWO_WinAccelSetLastId(0);
  }
  void TearDown() override {
    // The records go while the fakes are still installed; only then do the two callbacks return to
    // the template's functions, so later suites in the same program do not run with the fakes.
    KWO_WidgetDestroyAll(1);
    KWO_WidgetToolkit.is_sensitive = KWO_WidgetToolkitTemplate.is_sensitive;
    KWO_WidgetToolkit.get_tab_current = KWO_WidgetToolkitTemplate.get_tab_current;
    // Checked after each test, so a lock that is taken and not given back fails in the test that
    // caused it.
    EXPECT_EQ(KWO_WinWidgetLockDepth(), 0);
  }
};

// ---- ACCELERATOR texts

TEST_F(WidgetAccel, TextsParseToModifiersAndKeyCodes) {
  // Case, blanks around the plus signs and the order of modifiers make no difference. The function
  // keys run on from F1 at 0x70, so F4 is 0x70 + 3 = 0x73 and F24 is 0x70 + 23 = 0x87.
  const struct {
    const char *text;
    KWO_UINT mods;
    int code;
  } ok[] = {
      {"Ctrl+S", KWO_ACCEL_CTRL, 'S'},
      {"Alt+F4", KWO_ACCEL_ALT, 0x73},
      {"ctrl + shift + s", KWO_ACCEL_CTRL | KWO_ACCEL_SHIFT, 'S'},
      {"  Alt  +  x  ", KWO_ACCEL_ALT, 'X'},
      {"Shift+Alt+Ctrl+Next", 7, 0x22},
      {"F1", 0, 0x70},
      {"f24", 0, 0x87},
      {"Delete", 0, 0x2E},
      {"Escape", 0, 0x1B},
      {"Shift+Space", KWO_ACCEL_SHIFT, 0x20},
      {"CTRL+NumPad5", KWO_ACCEL_CTRL, 0x65},
      {"Ctrl+NumPadSubtract", KWO_ACCEL_CTRL, 0x6D},
      {"Ctrl+Return", KWO_ACCEL_CTRL, 0x0D},
      {"Ctrl+9", KWO_ACCEL_CTRL, '9'},
  };
  for (const auto &c : ok) {
    SCOPED_TRACE(c.text);
    // The start value 99 makes an output that was not written show up, also in rows such as F1
    // that expect 0.
    KWO_UINT mods = 99;
    char key = 0;
    EXPECT_EQ(parse_error(c.text), "");
    EXPECT_EQ(KWO_WidgetParseAccelerator(c.text, &mods, &key, 1), 1);
    EXPECT_EQ(mods, c.mods);
    EXPECT_EQ(static_cast<uint8_t>(key), c.code);
  }
}

// Two different errors: a text of the wrong shape or with an unknown key name, and a known key
// that needs a modifier but has none. F1, Delete and Escape pass alone in the test above, while S,
// Tab and NumPad0 do not.
TEST_F(WidgetAccel, MalformedTextsAndBareCharacterKeysFail) {
  const std::string bad = "Incorrectly formed ACCELERATOR keyword value.";
  const std::string mod = "This accelerator requires at least one modifier key.";
  const struct {
    const char *text;
    const std::string &message;
  } cases[] = {
      {"S+Ctrl", bad},       {"Ctrl+Ctrl+S", bad},   {"Ctrl+", bad},       {"Ctrl S", bad},
      {"", bad},             {"   ", bad},           {"Ctrl++S", bad},     {"Ctrl+S+T", bad},
      {"Ctrl+S+", bad},      {"Ctrl+F25", bad},      {"Ctrl+Shift S", bad}, {"+S", bad},
      {"Ctrl+Key", bad},     {"Ctrl+S Alt", bad},    {"Ctrl+Shift", bad},  {"S", mod},
      {"space", mod},        {"NumPad0", mod},       {"Tab", mod},         {"BackSpace", mod},
      {"Ctrl+AVeryLongKeyNameThatRunsPastThirtyOneCharactersOfText", bad},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_error(c.text), c.message);
  }
  // With null outputs and size 0 the call only checks the text.
  EXPECT_EQ(KWO_WidgetParseAccelerator("Alt+F4", nullptr, nullptr, 0), 1);
}

TEST_F(WidgetAccel, KeyTextIsCopiedBoundedWhenTheBufferIsLarger) {
  KWO_UINT mods = 0;
  char key[8];
  // The fill leaves no zero byte in the buffer, so a missing terminator would make the string
  // comparison fail.
  std::memset(key, 'x', sizeof key);
  // A size above 1 returns the key's name as it was typed, not its code and not the table's
  // spelling.
  KWO_WidgetParseAccelerator("Ctrl + pageup", &mods, key, sizeof key);
  EXPECT_STREQ(key, "pageup");
  char small[4];
  KWO_WidgetParseAccelerator("Shift+Escape", &mods, small, sizeof small);
  // Four bytes hold three characters and the terminator, so "Escape" is cut to "Esc" without an
  // error.
  EXPECT_STREQ(small, "Esc");
  EXPECT_EQ(mods, static_cast<KWO_UINT>(KWO_ACCEL_SHIFT));
}

// ---- key names

TEST_F(WidgetAccel, KeyTableHasItsRowsAndAnswersBothWays) {
  // A row added to or removed from the key table has to be matched here.
  ASSERT_EQ(KWO_WinAccelKeyTableSize, 58);
  int flag = -1;
  EXPECT_EQ(static_cast<uint8_t>(KWO_WinAccelKeyName("pagedown", 1, &flag)[0]), 0x22);
  // The flag is 0 for a navigation key and 1 for number pad keys and characters, in line with the
  // keys that the parser refuses without a modifier.
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(static_cast<uint8_t>(KWO_WinAccelKeyName("NUMPADDIVIDE", 1, &flag)[0]), 0x6F);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(KWO_WinAccelKeyName("q", 1, &flag)[0], 'Q');
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(KWO_WinAccelKeyName("qq", 1, &flag), nullptr);
  EXPECT_EQ(KWO_WinAccelKeyName("", 1, &flag), nullptr);
  // Names from codes: the first row that has the code.
  const struct {
    uint8_t code;
    const char *name;
  } names[] = {{0x2E, "Del"}, {0x22, "Next"}, {0x21, "PageUp"}, {0x0D, "Return"}, {0x87, "F24"}, {0x60, "NumPad0"}};
  // Several names can share a code: "pagedown" gave 0x22 above, yet 0x22 answers "Next". The order
  // of the rows therefore decides what menu labels show, and moving a row can change them.
  for (const auto &n : names) {
    char text[2] = {static_cast<char>(n.code), 0};
    EXPECT_STREQ(KWO_WinAccelKeyName(text, 0, nullptr), n.name);
  }
  // Letters have no row, so a caller that wants to print one has to use the code itself as the
  // character.
  char letter[2] = {'S', 0};
  EXPECT_EQ(KWO_WinAccelKeyName(letter, 0, nullptr), nullptr);
}

TEST_F(WidgetAccel, KeysMapToGdkKeyNamesAndBack) {
  // The round trip runs over every row, so rows that share a code must also share their GDK name;
  // otherwise one of them fails the second check.
  for (int i = 0; i < KWO_WinAccelKeyTableSize; ++i) {
    const KWO_ACCEL_KEY_ROW &r = KWO_WinAccelKeyTable[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(KWO_WinAccelKeyFromGdk(r.gdk), r.code);
    EXPECT_STREQ(KWO_WinAccelGdkName(r.code), r.gdk);
  }
  // Several GDK names may lead to one code, as "s" and "S" do. The refused characters clash with
  // named keys: a period is 0x2E in ASCII, which is also the code of Delete, so letting it through
  // would make Ctrl and a period fire a Ctrl+Del button.
  const struct {
    const char *gdk;
    KWO_ULONG code;
  } keys[] = {{"s", 'S'},         {"S", 'S'},          {"7", '7'},        {"KP_Enter", 0x0D}, {"ISO_Left_Tab", 0x09},
              {"Next", 0x22},     {"comma", ','},      {"slash", '/'},    {"bracketleft", '['},
              // characters whose code is that of a named key reach no accelerator
              {"period", 0},      {"parenleft", 0},    {"grave", 0},      {"minus", 0},
              {"Shift_L", 0},     {"", 0},             {"ss", 0}};
  for (const auto &k : keys) {
    SCOPED_TRACE(k.gdk);
    EXPECT_EQ(KWO_WinAccelKeyFromGdk(k.gdk), k.code);
  }
  EXPECT_STREQ(KWO_WinAccelGdkName('S'), "s");
  EXPECT_STREQ(KWO_WinAccelGdkName('4'), "4");
  EXPECT_STREQ(KWO_WinAccelGdkName(','), "comma");
  EXPECT_STREQ(KWO_WinAccelGdkName(0x2E), "Delete");
  EXPECT_EQ(KWO_WinAccelGdkName(0x01), nullptr);
  // Shift, Control and Mod1 give the three accelerator bits, 7 together. The 0x10 bit adds
  // nothing, so a lock key reported there cannot spoil the exact match of modifiers.
  EXPECT_EQ(KWO_WinAccelModifiersFromGdk(0x1 | 0x4 | 0x8 | 0x10), 7u);
  EXPECT_EQ(KWO_WinAccelModifiersFromGdk(0x4), static_cast<KWO_ULONG>(KWO_ACCEL_CTRL));
}

// ---- tables and command ids

TEST_F(WidgetAccel, ButtonsEnterTheirBaseTableAndKeyPressesFindThem) {
  WIDGET_REC *tlb = make(&WIDGET_ROOT);
  // save sits one level deeper than quit, yet both must land in the table of the top-level base,
  // and a key press in text must find them from there.
  WIDGET_REC *row = make(tlb);
  WIDGET_REC *save = button(row, "Ctrl+S");
  WIDGET_REC *quit = button(tlb, "Ctrl+Shift+Q");
  WIDGET_REC *text = make(row, KWO_WIDGET_TEXT);
  EXPECT_EQ(entries(tlb), 2);
  EXPECT_EQ(KWO_WinAccelButtonCommand(save), 1u);
  EXPECT_EQ(KWO_WinAccelButtonCommand(quit), 2u);
  EXPECT_EQ(KWO_WinAccelLookupId(tlb, 1), save->inner_window);
  // A command of 0 asks whether the button has an entry at all; any other value must be the
  // button's own id, so 2 matches for quit and 3 does not.
  EXPECT_TRUE(KWO_WinAccelTableHas(save, 0));
  EXPECT_TRUE(KWO_WinAccelTableHas(quit, 2));
  EXPECT_FALSE(KWO_WinAccelTableHas(quit, 3));
  EXPECT_EQ(press(text, "s", KWO_ACCEL_CTRL), save);
  EXPECT_EQ(press(text, "S", KWO_WinAccelModifiersFromGdk(0x4)), save);
  EXPECT_EQ(press(text, "Q", KWO_ACCEL_CTRL | KWO_ACCEL_SHIFT), quit);
  // Modifiers must match exactly. Leaving one out or holding an extra one finds nothing.
  EXPECT_EQ(press(text, "s", 0), nullptr);
  EXPECT_EQ(press(text, "s", KWO_ACCEL_CTRL | KWO_ACCEL_ALT), nullptr);
  EXPECT_EQ(press(text, "q", KWO_ACCEL_CTRL), nullptr);
  // Adding again changes nothing.
  KWO_WinAccelTableAdd(save, save->accel.modifiers, save->accel.key, 0);
  EXPECT_EQ(entries(tlb), 2);
  // Another top-level base has a table of its own.
  WIDGET_REC *other = make(&WIDGET_ROOT);
  WIDGET_REC *lone = make(other, KWO_WIDGET_LABEL);
  EXPECT_EQ(press(lone, "s", KWO_ACCEL_CTRL), nullptr);
}

TEST_F(WidgetAccel, SameKeyTwiceBothEnterAndTheFirstWins) {
  WIDGET_REC *tlb = make(&WIDGET_ROOT);
  WIDGET_REC *a = button(tlb, "Ctrl+K");
  WIDGET_REC *b = button(tlb, "ctrl+k");
  EXPECT_EQ(entries(tlb), 2);
  EXPECT_EQ(press(tlb, "k", KWO_ACCEL_CTRL), a);
  // An insensitive first target takes the key press and does nothing.
  g_insensitive.insert(a);
  // The lookup stops at the first entry for the key and does not go on to b, so an insensitive
  // button blocks later ones until its entry is removed.
  EXPECT_EQ(press(tlb, "k", KWO_ACCEL_CTRL), nullptr);
  KWO_WinButtonUpdateAccel(a, 0);
  EXPECT_EQ(press(tlb, "k", KWO_ACCEL_CTRL), b);
}

TEST_F(WidgetAccel, CommandIdsCycleAfter1273AndSkipIdsInUse) {
  WIDGET_REC *tlb = make(&WIDGET_ROOT);
  WIDGET_REC *first = button(tlb, "F1");   // id 1
  WIDGET_REC *second = button(tlb, "F2");  // id 2
  // This sets the last id issued, so the next button gets 1273. The one after wraps to 1, finds 1
  // and 2 held, and takes 3.
  KWO_WinAccelSetLastId(1272);
  WIDGET_REC *last = button(tlb, "F3");
  EXPECT_EQ(KWO_WinAccelButtonCommand(last), 1273u);
  WIDGET_REC *wrapped = button(tlb, "F4");
  EXPECT_EQ(KWO_WinAccelButtonCommand(wrapped), 3u);  // 1 and 2 are held
  // A removed button's id is free again.
  KWO_WinButtonUpdateAccel(first, 0);
  EXPECT_EQ(KWO_WinAccelButtonCommand(first), 0u);
  EXPECT_EQ(KWO_WinAccelLookupId(tlb, 1), 0u);
  // With the counter back at the top the search starts again at 1, which the removal of first has
  // just freed.
  KWO_WinAccelSetLastId(1273);
  WIDGET_REC *again = button(tlb, "F5");
  EXPECT_EQ(KWO_WinAccelButtonCommand(again), 1u);
  EXPECT_EQ(press(tlb, "F5", 0), again);
  EXPECT_EQ(press(tlb, "F1", 0), nullptr);
  EXPECT_EQ(press(tlb, "F2", 0), second);
}

TEST_F(WidgetAccel, EveryIdHeldLeavesTheNextButtonWithoutAccelerator) {
  WIDGET_REC *tlb = make(&WIDGET_ROOT);
  // Buttons outside the id hash (which would grow for good), under tlb; the
  // table forgets them before the test ends.
  std::vector<WIDGET_REC> held(KWO_ACCEL_MAX_ID + 1);
  // These records do not come from KWO_WidgetRecordNew, so the links that lead a button to its
  // top-level base are set by hand.
  for (WIDGET_REC &b : held) {
    b.type = KWO_WIDGET_BUTTON;
    b.parent = tlb;
    b.top = tlb;
    b.accel.key = 0x75;  // F6
  }
  for (KWO_ULONG i = 0; i < KWO_ACCEL_MAX_ID; ++i) KWO_WinButtonUpdateAccel(&held[i], 1);
  EXPECT_EQ(entries(tlb), static_cast<KWO_LONG>(KWO_ACCEL_MAX_ID));
  std::set<KWO_ULONG> ids;
  for (KWO_ULONG i = 0; i < KWO_ACCEL_MAX_ID; ++i) ids.insert(KWO_WinAccelButtonCommand(&held[i]));
  // As many different ids as the range holds, with 1 the lowest and KWO_ACCEL_MAX_ID the highest,
  // means that each id is used exactly once.
  EXPECT_EQ(ids.size(), static_cast<size_t>(KWO_ACCEL_MAX_ID));
  EXPECT_EQ(*ids.begin(), 1u);
  EXPECT_EQ(*ids.rbegin(), KWO_ACCEL_MAX_ID);
  // No id wraps into the menu ids: the button simply has no accelerator.
  WIDGET_REC &extra = held.back();
  extra.accel.key = 0x76;  // F7
  KWO_WinButtonUpdateAccel(&extra, 1);
  // Running out is not an error: the button gets command 0, the table does not grow and its key
  // finds nothing.
  EXPECT_EQ(KWO_WinAccelButtonCommand(&extra), 0u);
  EXPECT_EQ(entries(tlb), static_cast<KWO_LONG>(KWO_ACCEL_MAX_ID));
  EXPECT_EQ(press(tlb, "F7", 0), nullptr);
  EXPECT_EQ(press(tlb, "F6", 0), &held.front());
  // This has to happen inside the test: held is a local and is gone before TearDown destroys the
  // remaining records. The last element has no entry, and removing it changes nothing.
  for (WIDGET_REC &b : held) KWO_WinButtonUpdateAccel(&b, 0);
  EXPECT_EQ(entries(tlb), 0);
  EXPECT_EQ(KWO_WinAccelLookupId(tlb, 1), 0u);
}

TEST_F(WidgetAccel, MenuIdsAreThirtyTwoBitAndNeverMeetAcceleratorIds) {
  WIDGET_REC *tlb = make(&WIDGET_ROOT);
  WIDGET_REC *file = pulldown(tlb);
  // 65537 and 65536 + 1274 would read as accelerator id 1 and menu id 1274 in 16 bits.
  WIDGET_REC *open = menu_item(file, "Ctrl+O", 65537);
  WIDGET_REC *close = menu_item(file, "Ctrl+W", 65536 + 1274);
  WIDGET_REC *near = menu_item(file, "Ctrl+N", 1274);
  char label[256];
  // Building the label also enters the item into the table, under its menu id instead of an id
  // from the counter.
  EXPECT_STREQ(KWO_WinAccelMenuLabel(open, "Open", label, sizeof label), "Open\tCtrl+O");
  KWO_WinAccelMenuLabel(close, nullptr, nullptr, 0);  // a bitmap item: only the table
  KWO_WinButtonUpdateAccel(near, 1);
  WIDGET_REC *plain = button(tlb, "Ctrl+P");
  // plain gets 1 although 65537 is already in the table. If ids were compared in 16 bits, 65537 -
  // 65536 = 1 would make that id look taken.
  EXPECT_EQ(KWO_WinAccelButtonCommand(plain), 1u);
  KWO_LONG n = 0;
  const WIDGET_ACCEL_ENTRY *e = KWO_WinAccelTableEntries(tlb, &n);
  std::set<KWO_ULONG> commands;
  for (KWO_LONG i = 0; i < n; ++i) commands.insert(e[i].command);
  EXPECT_EQ(commands, (std::set<KWO_ULONG>{1, 1274, 65537, 65536 + 1274}));
  EXPECT_EQ(press(tlb, "o", KWO_ACCEL_CTRL), open);
  EXPECT_EQ(press(tlb, "w", KWO_ACCEL_CTRL), close);
  EXPECT_EQ(press(tlb, "n", KWO_ACCEL_CTRL), near);
  EXPECT_EQ(press(tlb, "p", KWO_ACCEL_CTRL), plain);
  EXPECT_EQ(KWO_WinAccelCommandButton(tlb, 65537), open);
  EXPECT_EQ(KWO_WinAccelCommandButton(tlb, 1), plain);
  // Menu items leave no trace in the id tree.
  EXPECT_EQ(KWO_WinAccelButtonCommand(open), 0u);
  KWO_WinButtonUpdateAccel(open, 0);
  EXPECT_EQ(press(tlb, "o", KWO_ACCEL_CTRL), nullptr);
  EXPECT_EQ(press(tlb, "p", KWO_ACCEL_CTRL), plain);
}

TEST_F(WidgetAccel, MenuLabelsSpellModifiersAndKeyNames) {
  WIDGET_REC *tlb = make(&WIDGET_ROOT);
  WIDGET_REC *b = make(tlb, KWO_WIDGET_BUTTON);
  const struct {
    KWO_ULONG mods, key;
    const char *label;
  } cases[] = {
      {KWO_ACCEL_CTRL | KWO_ACCEL_SHIFT, 'S', "Save\tCtrl+Shift+S"},
      {KWO_ACCEL_ALT | KWO_ACCEL_SHIFT | KWO_ACCEL_CTRL, 0x70, "Save\tCtrl+Shift+Alt+F1"},
      {KWO_ACCEL_CTRL, 46, "Save\tCtrl+Del"},
      {0, 13, "Save\tReturn"},
      {KWO_ACCEL_ALT, 34, "Save\tAlt+Next"},
      {0, 0, "Save"},
  };
  char buf[256];
  // The label reads the button's fields only, with no table entry needed. Modifiers come out as
  // Ctrl, Shift, Alt whatever order they were combined in, and key 0 leaves the text without a
  // tab.
  for (const auto &c : cases) {
    b->accel.modifiers = c.mods;
    b->accel.key = c.key;
    EXPECT_STREQ(KWO_WinAccelLabelText(b, "Save", buf, sizeof buf), c.label);
  }
  b->accel.modifiers = KWO_ACCEL_CTRL;
  b->accel.key = 'S';
  // Six bytes hold the four letters, the tab and the terminator, so the label is cut right before
  // the accelerator.
  char tiny[6];
  EXPECT_STREQ(KWO_WinAccelLabelText(b, "Save", tiny, sizeof tiny), "Save\t");
}

TEST_F(WidgetAccel, MappingAddsAndRemovesUnlessInsensitive) {
  WIDGET_REC *tlb = make(&WIDGET_ROOT);
  WIDGET_REC *inner = make(tlb);
  WIDGET_REC *a = button(inner, "Ctrl+A");
  WIDGET_REC *b = button(inner, "Ctrl+B");
  WIDGET_REC *outside = button(tlb, "Ctrl+O");
  ASSERT_EQ(entries(tlb), 3);
  // The state bit is changed by hand before each call, because the adds look at it: with the bit
  // still clear, mapping inner again could not enter its buttons.
  inner->state &= ~KWO_WSTATE_MAPPED;
  KWO_WinBaseMapAccelerators(inner, 0);
  EXPECT_EQ(entries(tlb), 1);
  EXPECT_EQ(press(tlb, "a", KWO_ACCEL_CTRL), nullptr);
  // While the base is unmapped nothing below it enters.
  KWO_WinAccelTableAdd(a, a->accel.modifiers, a->accel.key, 0);
  EXPECT_EQ(entries(tlb), 1);
  g_insensitive.insert(b);
  inner->state |= KWO_WSTATE_MAPPED;
  KWO_WinBaseMapAccelerators(inner, 1);
  // outside was there all along and a has returned; b is insensitive and is passed over, so the
  // count is 2 and not 3.
  EXPECT_EQ(entries(tlb), 2);
  EXPECT_EQ(press(tlb, "a", KWO_ACCEL_CTRL), a);
  EXPECT_EQ(press(tlb, "b", KWO_ACCEL_CTRL), nullptr);
  EXPECT_EQ(press(tlb, "o", KWO_ACCEL_CTRL), outside);
  // Unmapping below an insensitive base does nothing.
  g_insensitive.insert(inner);
  KWO_WinBaseMapAccelerators(inner, 0);
  EXPECT_EQ(entries(tlb), 2);
  // A widget whose destroy is pending is left alone.
  g_insensitive.clear();
  tlb->state |= KWO_WSTATE_DESTROY_PENDING;
  KWO_WinBaseMapAccelerators(tlb, 0);
  EXPECT_EQ(entries(tlb), 2);
  // The bit has to be cleared again, or the last unmapping would be ignored just like the one
  // before it.
  tlb->state &= ~KWO_WSTATE_DESTROY_PENDING;
  KWO_WinBaseMapAccelerators(tlb, 0);
  EXPECT_EQ(entries(tlb), 0);
}

TEST_F(WidgetAccel, MenuBarsAreSkippedAndTabsMapOnlyTheirCurrentPage) {
  WIDGET_REC *tlb = make(&WIDGET_ROOT);
  WIDGET_REC *file = pulldown(tlb);
  WIDGET_REC *item = menu_item(file, "Ctrl+M", 1300);
  KWO_WinButtonUpdateAccel(item, 1);
  WIDGET_REC *tab = make(tlb, KWO_WIDGET_TAB);
  WIDGET_REC *page0 = make(tab);
  WIDGET_REC *page1 = make(tab);
  // These are made with make() and not button(), so neither is in the table yet and only the
  // mapping call below can enter them.
  WIDGET_REC *b0 = make(page0, KWO_WIDGET_BUTTON);
  WIDGET_REC *b1 = make(page1, KWO_WIDGET_BUTTON);
  for (WIDGET_REC *b : {b0, b1}) {
    b->accel.modifiers = KWO_ACCEL_CTRL;
    b->accel.key = (b == b0) ? 'X' : 'Y';
  }
  g_tab_current = 1;
  KWO_WinBaseMapAccelerators(tlb, 1);
  EXPECT_EQ(press(tlb, "y", KWO_ACCEL_CTRL), b1);
  EXPECT_EQ(press(tlb, "x", KWO_ACCEL_CTRL), nullptr);
  EXPECT_EQ(press(tlb, "m", KWO_ACCEL_CTRL), item);
  // Unmapping the base leaves the menu bar's items in the table.
  KWO_WinBaseMapAccelerators(tlb, 0);
  EXPECT_EQ(press(tlb, "y", KWO_ACCEL_CTRL), nullptr);
  EXPECT_EQ(press(tlb, "m", KWO_ACCEL_CTRL), item);
  EXPECT_EQ(entries(tlb), 1);
}

TEST_F(WidgetAccel, SuspendingTheOnlyKeyEmptiesTheTableAndRestoreBringsItBack) {
  WIDGET_REC *tlb = make(&WIDGET_ROOT);
  WIDGET_REC *esc = button(tlb, "Escape");
  WIDGET_REC *tree = make(tlb, KWO_WIDGET_TREE);
  const KWO_UINT fvirt = KWO_ACCEL_FVIRTKEY;
  // The code 27 is 0x1B, Escape, with no Ctrl, Shift or Alt. The last argument takes the key out
  // when 1 and puts it back when 0, and a widget below the base is enough to find the table.
  KWO_WinAccelTableUpdate(tree, fvirt, 27, 1);
  EXPECT_EQ(entries(tlb), 0);
  EXPECT_EQ(press(tree, "Escape", 0), nullptr);
  // A second suspend does not lose the first.
  KWO_WinAccelTableUpdate(tree, fvirt, 27, 1);
  KWO_WinAccelTableUpdate(tree, fvirt, 27, 0);
  EXPECT_EQ(entries(tlb), 1);
  EXPECT_EQ(press(tree, "Escape", 0), esc);
  KWO_WinAccelTableUpdate(tree, fvirt, 27, 0);  // nothing saved: nothing
  EXPECT_EQ(entries(tlb), 1);
  // The last entry takes the suspended one's place.
  WIDGET_REC *f1 = button(tlb, "F1");
  WIDGET_REC *f2 = button(tlb, "F2");
  // The table holds esc, f1, f2. Taking out the first moves f2 into its place, leaving f2, f1, so
  // the order of entry is not kept across a suspend. That matters where two buttons share a key,
  // since the first one wins.
  KWO_WinAccelTableUpdate(tree, fvirt, 27, 1);
  KWO_LONG n = 0;
  const WIDGET_ACCEL_ENTRY *e = KWO_WinAccelTableEntries(tlb, &n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(e[0].command, KWO_WinAccelButtonCommand(f2));
  EXPECT_EQ(e[1].command, KWO_WinAccelButtonCommand(f1));
  // A button destroyed while its key is out does not come back.
  KWO_WidgetToolkit.destroy(esc);
  KWO_WinAccelTableUpdate(tree, fvirt, 27, 0);
  EXPECT_EQ(entries(tlb), 2);
  EXPECT_EQ(press(tree, "Escape", 0), nullptr);
}

TEST_F(WidgetAccel, DestroyedButtonsLeaveTheTableAndTheirIds) {
  WIDGET_REC *tlb = make(&WIDGET_ROOT);
  WIDGET_REC *a = button(tlb, "Ctrl+A");
  WIDGET_REC *b = button(tlb, "Ctrl+B");
  // Read before the destroy, because the record cannot be asked afterwards.
  KWO_ULONG id_a = KWO_WinAccelButtonCommand(a);
  KWO_WidgetToolkit.destroy(a);
  EXPECT_EQ(entries(tlb), 1);
  EXPECT_EQ(KWO_WinAccelLookupId(tlb, id_a), 0u);
  EXPECT_EQ(press(tlb, "a", KWO_ACCEL_CTRL), nullptr);
  EXPECT_EQ(press(tlb, "b", KWO_ACCEL_CTRL), b);
  // This takes b along as well; a hash without records shows that nothing of the tree was left
  // behind.
  KWO_WidgetToolkit.destroy(tlb);
  KWO_WIDGET_HASH_STATS s;
  KWO_WidgetHashStats(&s);
  EXPECT_EQ(s.records, 0u);
}

// ---- IGNORE_ACCELERATORS

TEST_F(WidgetAccel, IgnoreAllSuppressesEveryButtonWhileTheTextHasFocus) {
  WIDGET_REC *tlb = make(&WIDGET_ROOT);
  WIDGET_REC *row = make(tlb);
  WIDGET_REC *a = button(row, "Ctrl+A");
  WIDGET_REC *b = button(tlb, "F2");
  WIDGET_REC *off = button(tlb, "Ctrl+D");
  g_insensitive.insert(off);
  WIDGET_REC *text = make(row, KWO_WIDGET_TEXT);
  // Setting the value only builds the list. Buttons stay active until the focus comes in or
  // KWO_WidgetApplyIgnoreAccelerators is called.
  EXPECT_EQ(KWO_WidgetSetIgnoreAccelerators(text, value("1")), 1);
  ASSERT_NE(text->ignore_accel, nullptr);
  EXPECT_EQ(text->ignore_accel->ignore_all, 1);
  KWO_WinAccelFocusChange(text, 0, KWO_ACCEL_FOCUS_IN);
  EXPECT_EQ(press(text, "a", KWO_ACCEL_CTRL), nullptr);
  EXPECT_EQ(press(text, "F2", 0), nullptr);
  EXPECT_EQ(entries(tlb), 1);  // the insensitive button's entry stays
  EXPECT_TRUE(a->accel.suppressed);
  EXPECT_FALSE(off->accel.suppressed);
  // Each suppressed button is put at the head of the chain: a goes first, then b in front of it,
  // which gives b, a. The prev links are what lets a button be taken out of the middle.
  EXPECT_EQ(text->ignore_accel->suppressed, b);  // latest first
  EXPECT_EQ(b->accel.next, a);
  EXPECT_EQ(a->accel.prev, b);
  // A suppressed button does not come back through its own add.
  KWO_WinButtonUpdateAccel(a, 1);
  EXPECT_EQ(press(text, "a", KWO_ACCEL_CTRL), nullptr);
  KWO_WinAccelFocusChange(text, 0, KWO_ACCEL_FOCUS_OUT);
  EXPECT_EQ(press(text, "a", KWO_ACCEL_CTRL), a);
  EXPECT_EQ(press(text, "F2", 0), b);
  EXPECT_FALSE(a->accel.suppressed);
  EXPECT_EQ(a->accel.suppressed_by, nullptr);
  EXPECT_EQ(text->ignore_accel->suppressed, nullptr);
  // Focus again, then the text is destroyed: all come back.
  KWO_WinAccelFocusChange(text, 0, KWO_ACCEL_FOCUS_IN);
  EXPECT_EQ(press(tlb, "a", KWO_ACCEL_CTRL), nullptr);
  // No focus-out comes before this destroy, so destroying the widget has to give the buttons back
  // itself; otherwise they would stay without accelerators.
  KWO_WidgetToolkit.destroy(text);
  EXPECT_EQ(press(tlb, "a", KWO_ACCEL_CTRL), a);
  EXPECT_EQ(press(tlb, "F2", 0), b);
}

TEST_F(WidgetAccel, StringListsSuppressOnlyTheirKeys) {
  WIDGET_REC *tlb = make(&WIDGET_ROOT);
  WIDGET_REC *copy = button(tlb, "Ctrl+C");
  WIDGET_REC *paste = button(tlb, "Ctrl+V");
  WIDGET_REC *help = button(tlb, "F1");
  WIDGET_REC *shifted = button(tlb, "Ctrl+Shift+C");
  WIDGET_REC *table = make(tlb, KWO_WIDGET_TABLE);
  // Entries are parsed like ACCELERATOR texts, so case and blanks do not matter, but modifiers
  // match exactly: 'ctrl+c' leaves Ctrl+Shift+C active.
  EXPECT_EQ(KWO_WidgetSetIgnoreAccelerators(table, value("['ctrl+c', 'Ctrl + V']")), 1);
  ASSERT_EQ(table->ignore_accel->count, 2);
  EXPECT_EQ(table->ignore_accel->ignore_all, 0);
  KWO_WidgetApplyIgnoreAccelerators(table);
  EXPECT_EQ(press(table, "c", KWO_ACCEL_CTRL), nullptr);
  EXPECT_EQ(press(table, "v", KWO_ACCEL_CTRL), nullptr);
  EXPECT_EQ(press(table, "F1", 0), help);
  EXPECT_EQ(press(table, "C", KWO_ACCEL_CTRL | KWO_ACCEL_SHIFT), shifted);
  // A second key-input widget's list leaves the first one's chain alone.
  WIDGET_REC *combo = make(tlb, KWO_WIDGET_COMBOBOX);
  EXPECT_EQ(KWO_WidgetSetIgnoreAccelerators(combo, value("1")), 1);
  KWO_WidgetApplyIgnoreAccelerators(combo);
  // copy and paste are already out when combo's list is applied, so they keep table as owner and
  // combo takes only the rest. suppressed_by records the owner, and restoring combo therefore
  // returns F1 but not Ctrl+C.
  EXPECT_EQ(copy->accel.suppressed_by, table->ignore_accel);
  EXPECT_EQ(help->accel.suppressed_by, combo->ignore_accel);
  KWO_WidgetRestoreAccelerators(combo);
  EXPECT_EQ(press(table, "F1", 0), help);
  EXPECT_EQ(press(table, "c", KWO_ACCEL_CTRL), nullptr);
  // Replacing the list puts back what the old one suppressed.
  EXPECT_EQ(KWO_WidgetSetIgnoreAccelerators(table, value("'F1'")), 1);
  EXPECT_EQ(press(table, "c", KWO_ACCEL_CTRL), copy);
  EXPECT_EQ(press(table, "v", KWO_ACCEL_CTRL), paste);
  KWO_WidgetFreeIgnoreAccelerators(table);
  EXPECT_EQ(table->ignore_accel, nullptr);
}

TEST_F(WidgetAccel, IgnoreValuesThatMakeNoListOrFail) {
  WIDGET_REC *tlb = make(&WIDGET_ROOT);
  WIDGET_REC *text = make(tlb, KWO_WIDGET_TEXT);
  WIDGET_REC *label = make(tlb, KWO_WIDGET_LABEL);
  const struct {
    const char *expr;
    int made;
  } values[] = {{"0", 0}, {"2", 0}, {"-1", 0}, {"1.0", 1}, {"1b", 1}, {"'Alt+F4'", 1}};
  // Numbers make a list only when they equal 1, in whatever numeric type; 2 and -1 do not. A
  // string makes one too. The return value and the presence of a list have to agree in each row.
  for (const auto &v : values) {
    SCOPED_TRACE(v.expr);
    EXPECT_EQ(KWO_WidgetSetIgnoreAccelerators(text, value(v.expr)), v.made);
    EXPECT_EQ(text->ignore_accel != nullptr, v.made == 1);
  }
  // text still has the list from the last row, so this also shows that a null value drops an
  // existing one.
  EXPECT_EQ(KWO_WidgetSetIgnoreAccelerators(text, nullptr), 0);
  EXPECT_EQ(text->ignore_accel, nullptr);
  // Only key-input widgets keep a list.
  EXPECT_EQ(KWO_WidgetSetIgnoreAccelerators(label, value("1")), 0);
  EXPECT_EQ(label->ignore_accel, nullptr);
  EXPECT_EQ(KWO_WidgetSetIgnoreAccelerators(make(tlb, KWO_WIDGET_BUTTON), value("1")), 0);
  for (int type : {KWO_WIDGET_DRAW, KWO_WIDGET_PROPSHEET}) {
    WIDGET_REC *w = make(tlb, type);
    EXPECT_EQ(KWO_WidgetSetIgnoreAccelerators(w, value("1")), 1);
  }
  // Errors: the message, and no list left behind.
  const struct {
    const char *expr;
    const char *message;
  } errors[] = {
      {"[1, 2]", "Expression must be a scalar in this context: WACC_V."},
      {"{a:1}", "Expression must be a scalar in this context: WACC_V."},
      {"['Ctrl+S', '']", "Incorrectly formed ACCELERATOR keyword value."},
      {"['Ctrl+S', 'S']", "This accelerator requires at least one modifier key."},
  };
  for (const auto &e : errors) {
    SCOPED_TRACE(e.expr);
    // Evaluated outside jump_text, so that only an error raised by the setter is compared with the
    // message.
    KWO_VARIABLE *v = value(e.expr);
    EXPECT_EQ(kwo_test::jump_text([&] { KWO_WidgetSetIgnoreAccelerators(text, v); }), e.message);
    // In the last two rows the first string is good and the second fails, so a list that is half
    // built when the error jumps out must not stay on the widget.
    EXPECT_EQ(text->ignore_accel, nullptr);
  }
}

TEST_F(WidgetAccel, ButtonDestroyedWhileSuppressedLeavesTheChainIntact) {
  WIDGET_REC *tlb = make(&WIDGET_ROOT);
  WIDGET_REC *a = button(tlb, "Ctrl+A");
  WIDGET_REC *b = button(tlb, "Ctrl+B");
  WIDGET_REC *c = button(tlb, "Ctrl+C");
  WIDGET_REC *text = make(tlb, KWO_WIDGET_TEXT);
  KWO_WidgetSetIgnoreAccelerators(text, value("1"));
  KWO_WidgetApplyIgnoreAccelerators(text);
  ASSERT_EQ(text->ignore_accel->suppressed, c);
  // The chain is c, b, a. Taking out b has to join its neighbours in both directions.
  KWO_WidgetToolkit.destroy(b);  // the middle
  EXPECT_EQ(c->accel.next, a);
  EXPECT_EQ(a->accel.prev, c);
  KWO_WidgetToolkit.destroy(c);  // the head
  // With the head gone, the list itself must point to a. Otherwise the restore below would start
  // from a destroyed record.
  EXPECT_EQ(text->ignore_accel->suppressed, a);
  EXPECT_EQ(a->accel.prev, nullptr);
  KWO_WidgetRestoreAccelerators(text);
  EXPECT_EQ(press(tlb, "a", KWO_ACCEL_CTRL), a);
  EXPECT_EQ(entries(tlb), 1);
}

TEST_F(WidgetAccel, InsensitiveButtonsAreNeitherSuppressedNorGivenBack) {
  WIDGET_REC *tlb = make(&WIDGET_ROOT);
  WIDGET_REC *a = button(tlb, "Ctrl+A");
  WIDGET_REC *b = button(tlb, "Ctrl+B");
  WIDGET_REC *draw = make(tlb, KWO_WIDGET_DRAW);
  KWO_WidgetSetIgnoreAccelerators(draw, value("1"));
  KWO_WidgetApplyIgnoreAccelerators(draw);
  // b becomes insensitive while suppressed: its accelerator stays out.
  g_insensitive.insert(b);
  // The restore clears b's suppressed state but does not enter it, because it is insensitive by
  // now. Only a comes back, so the table has one entry.
  KWO_WidgetRestoreAccelerators(draw);
  EXPECT_FALSE(b->accel.suppressed);
  EXPECT_EQ(press(tlb, "a", KWO_ACCEL_CTRL), a);
  EXPECT_EQ(entries(tlb), 1);
  EXPECT_FALSE(KWO_WinAccelTableHas(b, 0));
}

TEST_F(WidgetAccel, ReleasingEverythingWhileSuppressedLeavesNoRecords) {
  WIDGET_REC *tlb = make(&WIDGET_ROOT);
  WIDGET_REC *row = make(tlb);
  button(row, "Ctrl+A");
  WIDGET_REC *text = make(row, KWO_WIDGET_TEXT);
  button(tlb, "Ctrl+B");
  KWO_WidgetSetIgnoreAccelerators(text, value("['Ctrl+A', 'Ctrl+B']"));
  KWO_WidgetApplyIgnoreAccelerators(text);
  // Makes sure both buttons are out of the table and on the text's chain before everything is
  // destroyed, since that is the case under test.
  EXPECT_EQ(entries(tlb), 0);
  // Buttons and list point at each other here, so whichever record goes first must unlink itself
  // from those that remain.
  KWO_WidgetDestroyAll(1);
  KWO_WIDGET_HASH_STATS s;
  KWO_WidgetHashStats(&s);
  EXPECT_EQ(s.records, 0u);
}

}  // namespace
