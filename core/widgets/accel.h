// Button accelerators on the widget side: the ACCELERATOR text, and the
// IGNORE_ACCELERATORS lists with which key-input widgets switch the button
// accelerators of their top-level base off while they have the focus.
#pragma once

#include "kwo/types.h"
#include "widgets/widget.h"

extern "C" {

// One entry of an ignore list ("Accelerator Data").
typedef struct {
  KWO_UINT modifiers;
  KWO_ULONG key;
} WIDGET_ACCEL_KEY;

// An ignore list ("Decelerator Data"), kept by text, draw, table, combobox
// and property-sheet widgets (WIDGET_REC.ignore_accel).
typedef struct WIDGET_DECELERATOR_s {
  WIDGET_ACCEL_KEY *entries;
  KWO_LONG count;
  KWO_INT ignore_all;
  WIDGET_REC *suppressed;  // chain of the buttons it switched off, latest first
} WIDGET_DECELERATOR;

// Parses an ACCELERATOR text into modifier flags (0x1 Alt, 0x2 Ctrl, 0x4
// Shift) and the key: with size 1 the key code byte, else the key text
// (bounded by size). A malformed text, or a character key without a
// modifier, long-jumps with its message. Answers 1.
KWO_EXPORT int KWO_WidgetParseAccelerator(const char *text, KWO_UINT *flags, char *key, int size);

// Keeps the IGNORE_ACCELERATORS value as the widget's list (1 when one was
// made). Any list the widget held is released first.
KWO_EXPORT int KWO_WidgetSetIgnoreAccelerators(WIDGET_REC *widget, KWO_VARIABLE *value);
// The widget gains the focus: its list switches off the matching button
// accelerators of its top-level base.
KWO_EXPORT void KWO_WidgetApplyIgnoreAccelerators(WIDGET_REC *widget);
KWO_EXPORT void KWO_WidgetSuppressAccelerators(WIDGET_REC *root, WIDGET_DECELERATOR *list);
// Puts back what the widget's list switched off (focus lost, list replaced,
// record released).
KWO_EXPORT void KWO_WidgetRestoreAccelerators(WIDGET_REC *widget);
KWO_EXPORT void KWO_WidgetFreeIgnoreAccelerators(WIDGET_REC *widget);
// Takes a destroyed button out of the chain that holds it.
KWO_EXPORT void KWO_WidgetAcceleratorUnlink(WIDGET_REC *button);
// What a released record leaves of the accelerators: its list, its place in
// a chain, its table entry and id, a top-level base's table.
KWO_EXPORT void KWO_WidgetAccelRelease(WIDGET_REC *widget);
}

// Shared by the widget side and the tables.
namespace kwo_accel {
// Slot 22; a toolkit without it holds every widget sensitive.
bool sensitive(WIDGET_REC *w);
// ASCII comparison without case.
bool same_nocase(const char *a, const char *b);
}  // namespace kwo_accel
