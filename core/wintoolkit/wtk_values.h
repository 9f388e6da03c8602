// The values the headless toolkit keeps beside a widget's stored value: the
// text a realized text control holds and its selection, a slider's thumb,
// a list's positions and top line, a combobox's edit text. The get-value and
// set-value slots (159 + type, 175 + type), the list, droplist and combobox
// slots and the text selection slots read and write them.
#pragma once

#include <string>

#include "widgets/widget.h"

// Owned by the native record (WIDGET_NATIVE::values), made on first use.
struct WtkValueState {
  // Text: what the control holds once realized ("\n" ends a line and counts
  // as one character), the selection in characters, the top line.
  bool text_filled = false;
  std::string text;
  size_t sel_start = 0, sel_end = 0;
  int top_line = 0;
  // Slider: the thumb position 0..10000 of a realized slider.
  KWO_LONG thumb = 0;
  // List: the selection positions ("list position" memory) and the top index.
  KWO_LONG *positions = nullptr;
  int npositions = 0, capacity = 0;
  int list_top = 0;
  // Combobox: the text typed into an editable one, when any.
  bool edit_given = false;
  std::string edit_text;
};

// A realized widget has its control: answers read the control's state.
inline bool KWO_WinIsRealized(const WIDGET_REC *rec) { return (rec->state & KWO_WSTATE_REALIZED) != 0; }

// The state of a widget (made when missing); null for a widget without a
// native record.
WtkValueState *KWO_WinValueState(WIDGET_REC *rec);
// What the text control of a realized text holds: filled from the stored
// value the first time it is asked for. Null for other widgets.
WtkValueState *KWO_WinTextControl(WIDGET_REC *rec);
// Character positions and byte offsets of UTF-8 text.
size_t KWO_WinTextCharCount(const std::string &text);
size_t KWO_WinTextCharToByte(const std::string &text, size_t chars);
size_t KWO_WinTextByteToChar(const std::string &text, size_t bytes);
// The items of a list, droplist or combobox (the stored value's strings).
int KWO_WinListItemCount(WIDGET_REC *rec);

extern "C" {
// Frees the state of a native record that is being released.
KWO_EXPORT void KWO_WinValueStateFree(struct WIDGET_NATIVE_s *native);
// The thumb of a slider 0..10000 for its value, rounded up.
KWO_EXPORT KWO_LONG KWO_WinSliderThumb(const WIDGET_REC *rec);
// Puts the text of the stored value into a text control: append keeps what
// it holds, single_line drops the line ends.
KWO_EXPORT void KWO_WinTextFill(WIDGET_REC *rec, int append, int single_line);
// Heights of a droplist's or combobox's control with its drop-down list for
// the items it holds: a combobox opens at most 20 items and half the screen,
// a droplist all of them and at most the whole screen. Fill stores it.
KWO_EXPORT int KWO_WinComboboxFill(WIDGET_REC *rec);
KWO_EXPORT int KWO_WinDroplistFill(WIDGET_REC *rec);
KWO_EXPORT int KWO_WinComboSizeList(WIDGET_REC *rec);
// Grows a list's position array by count values.
KWO_EXPORT void KWO_WinListPositionsAppend(WIDGET_REC *rec, const KWO_LONG *values, int count);

// Get-value slots.
KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetGetButtonValue(WIDGET_REC *rec);
KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetGetSliderValue(WIDGET_REC *rec);
KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetGetTextValue(WIDGET_REC *rec);
KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetGetLabelValue(WIDGET_REC *rec);
KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetGetStubValue(WIDGET_REC *rec);
KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetGetDroplistValue(WIDGET_REC *rec);
KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetGetComboboxValue(WIDGET_REC *rec);
KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetGetActiveXValue(WIDGET_REC *rec);
// Set-value slots.
KWO_EXPORT void KWO_WinWidgetSetButtonValue(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetSetSliderValue(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetSetTextValue(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetSetLabelValue(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetSetListValue(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetSetDroplistValue(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetSetComboboxValue(WIDGET_REC *rec);
// Slider ends (76, 77) and the text slots of the selection (83-85).
KWO_EXPORT void KWO_WinWidgetGetSliderMinMax(WIDGET_REC *rec, KWO_LONG *min, KWO_LONG *max);
KWO_EXPORT void KWO_WinWidgetSetSliderMinMax(WIDGET_REC *rec, int mingiven, KWO_LONG min, int maxgiven,
                                             KWO_LONG max);
KWO_EXPORT int KWO_WinWidgetGetTextNumber(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetGetTextSelect(WIDGET_REC *rec, int *offset, int *length);
KWO_EXPORT void KWO_WinWidgetSetTextSelect(WIDGET_REC *rec, int offset, int length);
// Text lines (78-82, wtk_text.cpp).
KWO_EXPORT void KWO_WinWidgetSetTextEditable(WIDGET_REC *rec, int options);
KWO_EXPORT int KWO_WinWidgetGetTextTopLine(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetSetTextTopLine(WIDGET_REC *rec, int line);
KWO_EXPORT int KWO_WinWidgetTextXYToOffset(WIDGET_REC *rec, int x, int y);
KWO_EXPORT void KWO_WinWidgetTextOffsetToXY(WIDGET_REC *rec, int offset, int *x, int *y);

// Lists, droplists and comboboxes (55-64, 123-129).
KWO_EXPORT void KWO_WinWidgetSetDroplistSelect(WIDGET_REC *rec, int index);
KWO_EXPORT int KWO_WinWidgetGetDroplistSelect(WIDGET_REC *rec);
KWO_EXPORT int KWO_WinWidgetGetDroplistNumber(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetSetListTop(WIDGET_REC *rec, int index);
KWO_EXPORT int KWO_WinWidgetGetListTop(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetSetListSelect(WIDGET_REC *rec, const KWO_LONG *index, int count);
KWO_EXPORT KWO_LONG *KWO_WinWidgetGetListSelect(WIDGET_REC *rec, int *count);
KWO_EXPORT int KWO_WinWidgetGetListMultiple(WIDGET_REC *rec);
KWO_EXPORT int KWO_WinWidgetGetListNumber(WIDGET_REC *rec);
KWO_EXPORT int KWO_WinWidgetGetListNumVisible(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetSetComboboxSelect(WIDGET_REC *rec, int index);
KWO_EXPORT void KWO_WinWidgetComboboxAddItem(WIDGET_REC *rec, const char *item, int index);
KWO_EXPORT void KWO_WinWidgetComboboxDeleteItem(WIDGET_REC *rec, int index);
KWO_EXPORT KWO_VARIABLE *KWO_WinWidgetComboboxGetText(WIDGET_REC *rec);
KWO_EXPORT int KWO_WinWidgetComboboxNumber(WIDGET_REC *rec);
KWO_EXPORT void KWO_WinWidgetSetListEvents(WIDGET_REC *rec, int flags);
KWO_EXPORT int KWO_WinWidgetGetListEvents(WIDGET_REC *rec);
}

// Shared by the value and list code: the strings of a STRING value (none
// for a null or non-string value), a STRING vector temporary of strings,
// the stored value replaced by a temporary (moved) or dropped (null).
#include <vector>
std::vector<std::string> KWO_WinValueStrings(const KWO_VARIABLE *v);
KWO_VARIABLE *KWO_WinStringsTemp(const std::vector<std::string> &items);
void KWO_WinStoreValue(WIDGET_REC *rec, KWO_VARIABLE *tmp, const char *use);
// Re-layout of a realized hierarchy after a value changed its geometry.
void KWO_WinValueRelayout(WIDGET_REC *rec);
