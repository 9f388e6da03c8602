// Text widgets: typing, Enter in one and several lines, Backspace, Delete,
// paste, caret keys and pointer selections. An EDITABLE text changes its
// value; events need ALL_EVENTS (Enter also EDITABLE). Line ends are "\n":
// an offset counts a line end as one character.
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/widget_int.h"
#include "wintoolkit/wtk_native.h"
#include "wintoolkit/wtk_rules.h"
#include "wintoolkit/wtk_values.h"

namespace kwo_rules {

namespace {

constexpr uint64_t kOptEditable = 0x400, kOptAllEvents = 0x800;
constexpr KWO_ULONG kStyleMultiline = 0x4;

std::string str_of(const KWO_STRING &s) { return s.slen ? std::string(s.s, static_cast<size_t>(s.slen)) : std::string(); }

// The text as one string, lines joined by "\n" (NO_NEWLINE: joined as they are).
std::string text_of(const WIDGET_NATIVE *n) {
  const KWO_VARIABLE *v = n->value;
  if (!v || v->type != TYP_STRING) return std::string();
  if (!(v->flags & VAR_ARRAY)) return str_of(v->value.str);
  const auto *s = reinterpret_cast<const KWO_STRING *>(v->value.arr->data);
  std::string out;
  for (KWO_MEMINT i = 0; i < v->value.arr->n_elts; ++i) {
    if (i && !n->no_newline) out += '\n';
    out += str_of(s[i]);
  }
  return out;
}

bool multi_line(const WIDGET_REC *w) { return w->native->req_ysize > 1 || w->native->scroll; }

// Stores the text: one string for a one-line text, else one element a line.
void store_text(WIDGET_REC *w, const std::string &text) {
  WIDGET_NATIVE *n = w->native;
  std::vector<std::string> lines;
  if (multi_line(w) && !n->no_newline) {
    size_t from = 0;
    for (;;) {
      const size_t at = text.find('\n', from);
      lines.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
      if (at == std::string::npos) break;
      from = at + 1;
    }
  } else {
    lines.push_back(text);
  }
  KWO_VARIABLE *tmp = nullptr;
  if (lines.size() == 1) {
    tmp = KWO_StrToSTRING(lines[0].c_str());
  } else {
    auto *s = reinterpret_cast<KWO_STRING *>(
        KWO_MakeTempVector(TYP_STRING, static_cast<KWO_MEMINT>(lines.size()), 1, &tmp));
    for (size_t i = 0; i < lines.size(); ++i)
      if (!lines[i].empty()) KWO_StrStore(&s[i], lines[i].c_str());
  }
  if (!n->value) {
    n->value = static_cast<KWO_VARIABLE *>(KWO_MemAllocMSG_LONGJMP(sizeof(KWO_VARIABLE), "text value"));
    std::memset(n->value, 0, sizeof *n->value);
  } else {
    KWO_Delvar(n->value);
  }
  KWO_VarCopy(tmp, n->value);
  KWO_Deltmp(tmp);
}

struct Text {
  WIDGET_REC *w;
  WIDGET_NATIVE *n;
  std::string text;
  bool editable, all;

  explicit Text(WIDGET_REC *r)
      : w(r), n(r->native), text(text_of(r->native)), editable((r->options & kOptEditable) != 0),
        all((r->options & kOptAllEvents) != 0) {
    clamp();
  }
  void clamp() {
    const KWO_LONG len = static_cast<KWO_LONG>(text.size());
    if (n->sel_offset < 0) n->sel_offset = 0;
    if (n->sel_offset > len) n->sel_offset = len;
    if (n->sel_length < 0) n->sel_length = 0;
    if (n->sel_offset + n->sel_length > len) n->sel_length = len - n->sel_offset;
  }
  void report_delete(KWO_LONG offset, KWO_LONG length) {
    if (all) queue(w, "WIDGET_TEXT_DEL").put("TYPE", 2).put("OFFSET", offset).put("LENGTH", length);
  }
  void erase(KWO_LONG offset, KWO_LONG length) {
    if (!editable) return;
    text.erase(static_cast<size_t>(offset), static_cast<size_t>(length));
    n->sel_offset = offset;
    n->sel_length = 0;
  }
  // A non-empty selection goes first, as a delete.
  void delete_selection() {
    if (n->sel_length <= 0) return;
    report_delete(n->sel_offset, n->sel_length);
    erase(n->sel_offset, n->sel_length);
  }
  void insert(const std::string &s) {
    if (!editable) return;
    text.insert(static_cast<size_t>(n->sel_offset), s);
    n->sel_offset += static_cast<KWO_LONG>(s.size());
    n->sel_length = 0;
  }
  // Enter is reported by an EDITABLE text too (force).
  void character(unsigned char c, KWO_LONG offset, bool force = false) {
    if (all || force) queue(w, "WIDGET_TEXT_CH").put("TYPE", 0).put("OFFSET", offset).put("CH", c);
  }
  void selection_event() {
    if (all) queue(w, "WIDGET_TEXT_SEL").put("TYPE", 3).put("OFFSET", n->sel_offset).put("LENGTH", n->sel_length);
  }
  // Storing may report a failed allocation.
  ~Text() noexcept(false) {
    const bool changed = editable && text != text_of(n);
    if (changed) store_text(w, text);
    // The realized control (what GET_VALUE and the screen read) follows.
    WtkValueState *s = n->values;
    if (s && s->text_filled) {
      if (changed) KWO_WinTextFill(w, 0, !(n->style & kStyleMultiline));
      KWO_WinWidgetSetTextSelect(w, n->sel_offset, n->sel_length);
    }
  }
};

int typed(WIDGET_REC *w, const char *s) {
  Text t(w);
  t.n->typed = 1;
  for (const char *p = s; *p; ++p) {
    t.delete_selection();
    // The offset the event reports is the caret's after the character.
    t.character(static_cast<unsigned char>(*p), t.n->sel_offset + 1);
    t.insert(std::string(1, *p));
  }
  return 1;
}

int enter(WIDGET_REC *w) {
  Text t(w);
  t.n->typed = 1;
  if (!t.editable && !t.all) return 0;
  t.delete_selection();
  if (multi_line(w)) {
    // A line end counts one character: the caret's offset after it.
    t.character(10, t.n->sel_offset + 1, true);
    t.insert("\n");
  } else {
    t.character(10, t.n->sel_offset, true);
  }
  return 1;
}

int backspace(WIDGET_REC *w) {
  Text t(w);
  t.n->typed = 1;
  if (t.n->sel_length > 0) {
    t.delete_selection();
  } else if (t.n->sel_offset > 0) {
    t.report_delete(t.n->sel_offset - 1, 1);
    t.erase(t.n->sel_offset - 1, 1);
  }
  return 1;
}

int delete_key(WIDGET_REC *w) {
  Text t(w);
  if (t.n->sel_length > 0) {
    t.delete_selection();
  } else if (static_cast<KWO_LONG>(t.text.size()) > t.n->sel_offset) {
    t.report_delete(t.n->sel_offset, 1);
    t.erase(t.n->sel_offset, 1);
  }
  return 1;
}

int paste(WIDGET_REC *w, const char *s) {
  Text t(w);
  t.delete_selection();
  if (!s) return 1;  // nothing on the clipboard: no insert
  const std::string text(s);
  if (t.all) {
    queue(w, "WIDGET_TEXT_STR")
        .put("TYPE", 1)
        .put("OFFSET", t.n->sel_offset + static_cast<KWO_LONG>(text.size()))
        .put_str("STR", text.data(), text.size());
  }
  t.insert(text);
  return 1;
}

// Caret keys (on release) and pointer selections: the selection is stored;
// keys report it only when it changed.
int caret_key(WIDGET_REC *w, const KWO_GUI_ACTION *a) {
  Text t(w);
  const KWO_LONG len = static_cast<KWO_LONG>(t.text.size());
  const KWO_LONG old_offset = t.n->sel_offset, old_length = t.n->sel_length;
  KWO_LONG caret = t.n->sel_offset;
  if (key_is(a, "Left")) caret = caret > 0 ? caret - 1 : 0;
  else if (key_is(a, "Right")) caret = std::min(len, caret + t.n->sel_length + (t.n->sel_length ? 0 : 1));
  else if (key_is(a, "Home") || key_is(a, "Page_Up") || key_is(a, "Prior")) caret = 0;
  else if (key_is(a, "End") || key_is(a, "Page_Down") || key_is(a, "Next")) caret = len;
  else if (!key_is(a, "Up") && !key_is(a, "Down")) return 0;
  t.n->sel_offset = caret;
  t.n->sel_length = 0;
  if (t.n->sel_offset != old_offset || t.n->sel_length != old_length) t.selection_event();
  return 1;
}

int pointer_select(WIDGET_REC *w, const KWO_GUI_ACTION *a) {
  Text t(w);
  t.n->sel_offset = a->index;
  t.n->sel_length = a->width;
  t.clamp();
  t.selection_event();
  return 1;
}

}  // namespace

int text_rules(WIDGET_REC *w, const KWO_GUI_ACTION *a) {
  if (!w->native || !sensitive(w)) return 0;
  switch (a->kind) {
    case KWO_GA_TEXT:
      return a->text ? typed(w, a->text) : 0;
    case KWO_GA_PASTE:
      return paste(w, a->text);
    case KWO_GA_RELEASE:
      return a->button == 1 ? pointer_select(w, a) : 0;
    case KWO_GA_KEY:
      if (a->flag) {
        if (key_is(a, "Return") || key_is(a, "KP_Enter")) return enter(w);
        if (key_is(a, "BackSpace")) return backspace(w);
        if (key_is(a, "Delete")) return delete_key(w);
        return common(w, a, true);
      }
      return caret_key(w, a);
    default:
      return common(w, a, true);
  }
}

}  // namespace kwo_rules
