// The text slots that work on lines: editability, the top line and the
// conversions between byte offsets and (column, line) positions. A text
// control holds "\n" line ends, one character each; columns count
// characters, offsets count bytes as TEXT_SELECT does.
#include <algorithm>
#include <string>

#include "kwo.h"
#include "widgets/gui_action.h"
#include "wintoolkit/vwindows.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_values.h"

namespace {

constexpr uint64_t kOptEditable = 0x400, kOptAllEvents = 0x800;
constexpr KWO_ULONG kStyleMultiline = 0x4;

// The realized text's control, or null when there is none to ask.
WtkValueState *control_of(WIDGET_REC *w) {
  if (!w || w->type != KWO_WIDGET_TEXT || !KWO_WinIsRealized(w)) return nullptr;
  return KWO_WinTextControl(w);
}

int line_count(const std::string &text) { return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// Rows the control shows: a single-line text one, else its YSIZE.
int visible_rows(const WIDGET_REC *w) {
  if (!(w->native->style & kStyleMultiline)) return 1;
  return w->req_ysize > 0 ? static_cast<int>(w->req_ysize) : 1;
}

// Line y of the text: its first byte and its byte length without the end.
struct Line {
  size_t start = 0, length = 0;
};

bool line_at(const std::string &text, int y, Line &out) {
  size_t start = 0;
  for (int i = 0; i < y; ++i) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string::npos) return false;
    start = nl + 1;
  }
  const size_t nl = text.find('\n', start);
  out.start = start;
  out.length = (nl == std::string::npos ? text.size() : nl) - start;
  return true;
}

void notify(const WIDGET_REC *w) {
  if (const KWO_VWINDOW *v = w->main_window ? KWO_WinVWindowGet(w->main_window) : nullptr)
    KWO_GuiNotifyWindow(KWO_VW_CHANGED, v);
}

}  // namespace

extern "C" {

// Only the editable and all-events bits come from the given word: the rest
// of the options stay as stored.
KWO_EXPORT void KWO_WinWidgetSetTextEditable(WIDGET_REC *w, int options) {
  if (!w || w->type != KWO_WIDGET_TEXT) return;
  const uint64_t mask = kOptEditable | kOptAllEvents;
  w->options = (w->options & ~mask) | (static_cast<uint64_t>(static_cast<unsigned>(options)) & mask);
  if (KWO_WinIsRealized(w)) notify(w);
}

KWO_EXPORT int KWO_WinWidgetGetTextTopLine(WIDGET_REC *w) {
  const WtkValueState *s = control_of(w);
  return s ? s->top_line : 0;
}

// The control scrolls no further than showing the last line in its last row.
KWO_EXPORT void KWO_WinWidgetSetTextTopLine(WIDGET_REC *w, int line) {
  WtkValueState *s = control_of(w);
  if (!s) return;
  const int last = std::max(0, line_count(s->text) - visible_rows(w));
  const int top = std::clamp(line, 0, last);
  if (top == s->top_line) return;
  s->top_line = top;
  notify(w);
}

KWO_EXPORT int KWO_WinWidgetTextXYToOffset(WIDGET_REC *w, int x, int y) {
  const WtkValueState *s = control_of(w);
  if (!s || s->text.empty() || y >= line_count(s->text)) return -1;
  if (y < 0) return 0;
  if (x < 0) return -1;
  Line l;
  if (!line_at(s->text, y, l)) return static_cast<int>(s->text.size());
  const std::string line = s->text.substr(l.start, l.length);
  // Column x may stand on the line end, not beyond it.
  if (static_cast<size_t>(x) > KWO_WinTextCharCount(line)) return -1;
  return static_cast<int>(l.start + KWO_WinTextCharToByte(line, static_cast<size_t>(x)));
}

KWO_EXPORT void KWO_WinWidgetTextOffsetToXY(WIDGET_REC *w, int offset, int *x, int *y) {
  *x = *y = -1;
  const WtkValueState *s = control_of(w);
  if (!s || offset < 0 || static_cast<size_t>(offset) > s->text.size()) return;
  const size_t at = static_cast<size_t>(offset);
  const int line = static_cast<int>(std::count(s->text.begin(), s->text.begin() + static_cast<long>(at), '\n'));
  Line l;
  line_at(s->text, line, l);
  *y = line;
  *x = static_cast<int>(KWO_WinTextByteToChar(s->text.substr(l.start, l.length), at - l.start));
}

}  // extern "C"
