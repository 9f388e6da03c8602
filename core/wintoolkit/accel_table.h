// Accelerator tables: the key-name table (with the GDK name of every key),
// one table of accelerators per top-level base, the command ids that route
// an accelerator to its button, and the lookup a key press makes.
#pragma once

#include "kwo/types.h"
#include "widgets/widget.h"

extern "C" {

// Accelerator modifiers as buttons keep them.
#define KWO_ACCEL_ALT 0x1
#define KWO_ACCEL_CTRL 0x2
#define KWO_ACCEL_SHIFT 0x4

// Virtual flags of a table entry.
#define KWO_ACCEL_FVIRTKEY 0x01
#define KWO_ACCEL_FSHIFT 0x04
#define KWO_ACCEL_FCONTROL 0x08
#define KWO_ACCEL_FALT 0x10

// Accelerator command ids are 1 to 1273; menu item ids start at 1274.
#define KWO_ACCEL_MAX_ID 1273u
#define KWO_MENU_FIRST_ID 1274u

// The focus messages KWO_WinAccelFocusChange tells apart.
#define KWO_ACCEL_FOCUS_IN 7
#define KWO_ACCEL_FOCUS_OUT 8

// One row of the key-name table.
typedef struct {
  const char *name;   // as written in ACCELERATOR texts (matched without case)
  uint8_t code;      // virtual-key code
  uint8_t char_key; // 1: the key types a character, so it needs a modifier
  const char *gdk;    // the GDK key name of the key
} KWO_ACCEL_KEY_ROW;

extern KWO_EXPORT const KWO_ACCEL_KEY_ROW KWO_WinAccelKeyTable[];
extern KWO_EXPORT const int KWO_WinAccelKeyTableSize;

// One accelerator of a table.
typedef struct {
  KWO_UINT fvirt;
  KWO_ULONG key;
  KWO_ULONG command;  // 32-bit: menu ids never wrap into accelerator ids
} WIDGET_ACCEL_ENTRY;

// A top-level base's table (WIDGET_REC.accel_table): its entries, the id tree
// "AcceleratorIDtoHWND" (command id -> button record; a cleared entry holds
// null) and the entry taken out by a suspend.
typedef struct WIDGET_ACCEL_TABLE_s {
  WIDGET_ACCEL_ENTRY *entries;
  KWO_LONG count;
  KWO_LONG capacity;
  KWO_RBTREE *ids;
  WIDGET_ACCEL_ENTRY saved;
  int has_saved;
} WIDGET_ACCEL_TABLE;

// to_code 1: the code of the row named text (any case), its character-key
// flag in *flag; a one-character text that names no row gives that character
// upper-cased, flag 1; else null. The code is returned in a static byte.
// to_code 0: the name of the first row whose code is text[0], or null.
KWO_EXPORT const char *KWO_WinAccelKeyName(const char *text, int to_code, int *flag);

KWO_EXPORT void KWO_WinAccelTableAdd(WIDGET_REC *button, KWO_ULONG modifiers, KWO_ULONG key, KWO_ULONG command);
KWO_EXPORT void KWO_WinAccelTableRemove(WIDGET_REC *button, KWO_ULONG command);
KWO_EXPORT int KWO_WinAccelTableHas(WIDGET_REC *button, KWO_ULONG command);
KWO_EXPORT KWO_ULONG KWO_WinAccelButtonCommand(WIDGET_REC *button);
KWO_EXPORT KWO_WINDOW KWO_WinAccelLookupId(WIDGET_REC *tlb, KWO_ULONG id);
KWO_EXPORT void KWO_WinAccelTableFree(WIDGET_REC *tlb);
KWO_EXPORT void KWO_WinButtonUpdateAccel(WIDGET_REC *button, int on);
KWO_EXPORT char *KWO_WinAccelLabelText(WIDGET_REC *button, const char *text, char *buffer, int size);
KWO_EXPORT char *KWO_WinAccelMenuLabel(WIDGET_REC *button, const char *text, char *buffer, int size);
KWO_EXPORT void KWO_WinAccelTableUpdate(WIDGET_REC *widget, KWO_UINT fvirt, KWO_ULONG key, int suspend);
KWO_EXPORT void KWO_WinBaseMapAccelerators(WIDGET_REC *widget, int map);
// message KWO_ACCEL_FOCUS_IN applies the widget's ignore list, any other
// restores what it suppressed. Without a widget nothing happens: the window
// to widget map belongs to the window property nodes.
KWO_EXPORT void KWO_WinAccelFocusChange(WIDGET_REC *widget, KWO_WINDOW window, int message);

// The button routed to by command id of tlb's table (accelerator ids through
// the id tree, menu ids to the menu item below tlb holding them), or null.
KWO_EXPORT WIDGET_REC *KWO_WinAccelCommandButton(WIDGET_REC *tlb, KWO_ULONG command);
// A key press (GDK key name, KWO_ACCEL_* modifiers) in widget's window: the
// sensitive button whose accelerator of widget's top-level base matches (the
// first entry wins), or null.
KWO_EXPORT WIDGET_REC *KWO_WinAccelTranslate(WIDGET_REC *widget, const char *gdk_key, KWO_ULONG modifiers);
// GDK modifier state (Shift 0x1, Control 0x4, Alt 0x8) as KWO_ACCEL_* bits.
KWO_EXPORT KWO_ULONG KWO_WinAccelModifiersFromGdk(KWO_ULONG state);
// The virtual-key code of a GDK key name (0 when no accelerator uses it), and
// the GDK key name of a code (null for none): what the presenter binds.
KWO_EXPORT KWO_ULONG KWO_WinAccelKeyFromGdk(const char *gdk_key);
KWO_EXPORT const char *KWO_WinAccelGdkName(KWO_ULONG code);

// For tests: the entries of tlb's table (null and 0 when it has none) and
// the last accelerator id handed out.
KWO_EXPORT const WIDGET_ACCEL_ENTRY *KWO_WinAccelTableEntries(WIDGET_REC *tlb, KWO_LONG *count);
KWO_EXPORT KWO_ULONG KWO_WinAccelLastId(void);
KWO_EXPORT void KWO_WinAccelSetLastId(KWO_ULONG id);
}
