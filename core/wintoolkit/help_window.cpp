// The online-help window as data. Slots 207-210 change it; its menu and
// list commands call back into the help code of the widget layer.
#include "wintoolkit/help_window.h"

#include <cstdio>
#include <cstring>

#include "kwo/types.h"
#include "widgets/gui_view.h"
#include "widgets/olh.h"

void (*KWO_WinOlhNotify)(void) = nullptr;

namespace {

KWO_OLH_WINDOW g_win{0, {}, {}, {}, -1, {}, -1, {}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0};

// Limits of the base title and the full title, in characters.
constexpr size_t kBaseTitleMax = 49;
constexpr size_t kTitleMax = 99;

void reset_window() {
  g_win.exists = 0;
  g_win.base_title.clear();
  g_win.title.clear();
  g_win.topics.clear();
  g_win.checked = -1;
  g_win.subtopics.clear();
  g_win.list_selection = -1;
  g_win.pane.clear();
  g_win.list_rect = {0, 0, 0, 0};
  g_win.pane_rect = {0, 0, 0, 0};
  g_win.raise_requests = 0;
}

void changed() {
  if (KWO_WinOlhNotify) KWO_WinOlhNotify();
}

// Checks the topic item at index (out of range: no item checked).
void check_topic(int index) {
  g_win.checked = (index >= 0 && index < (int)g_win.topics.size()) ? index : -1;
}

}  // namespace

void KWO_WinOlhShowTopics(const char *const *names, int count, int current) {
  if (g_win.exists) {
    // An open window comes forward; its check follows the topic shown.
    g_win.raise_requests++;
    check_topic(current);
    changed();
    return;
  }
  reset_window();
  for (int i = 0; i < count; i++) g_win.topics.emplace_back(names && names[i] ? names[i] : "");
  check_topic(current);
  char base[kBaseTitleMax + 1];
  std::snprintf(base, sizeof base, "%s Help", "KWO");
  g_win.base_title = base;
  g_win.title = base;
  g_win.exists = 1;
  // The help window may be the session's first window on the screen.
  KWO_GuiPresenterEnsure();
  changed();
}

void KWO_WinOlhSetTitle(const char *topic, KWO_VARIABLE *subtopics) {
  if (!g_win.exists) return;
  std::string t = g_win.base_title + "  [Topic:  " + (topic ? topic : "") + "]";
  if (t.size() > kTitleMax) t.resize(kTitleMax);
  g_win.title = t;
  g_win.pane.clear();
  g_win.subtopics.clear();
  g_win.list_selection = -1;
  struct Told {
    ~Told() { changed(); }
  } told;
  if (!subtopics || subtopics->type != TYP_STRING) return;
  if (subtopics->flags & VAR_ARRAY) {
    const auto *s = reinterpret_cast<const KWO_STRING *>(subtopics->value.arr->data);
    for (KWO_MEMINT i = 0; i < subtopics->value.arr->n_elts; i++)
      g_win.subtopics.emplace_back(s[i].slen > 0 ? std::string(s[i].s, (size_t)s[i].slen) : std::string());
  } else {
    const KWO_STRING &s = subtopics->value.str;
    g_win.subtopics.emplace_back(s.slen > 0 ? std::string(s.s, (size_t)s.slen) : std::string());
  }
}

void KWO_WinOlhAppendText(int clear, int last, const char *text, KWO_MEMINT length) {
  (void)last;
  if (!g_win.exists) return;
  if (clear) g_win.pane.clear();
  // The pane keeps "\n" line ends; a piece may end inside a line that the
  // next piece continues.
  if (text && length > 0) g_win.pane.append(text, (size_t)length);
  changed();
}

void KWO_WinOlhClose(void) {
  if (!g_win.exists) return;
  reset_window();
  changed();
}

int KWO_WinOlhCommand(int id, int code, int arg) {
  if (!g_win.exists) return 0;
  if (id == KWO_OLH_ID_LIST) {
    if (code == KWO_OLH_LBN_SELCHANGE && arg >= 0 && arg < (int)g_win.subtopics.size()) {
      g_win.list_selection = arg;
      KWO_WidgetOlhShowTopic(arg);
      changed();
    }
    return 1;
  }
  if (id == KWO_OLH_CMD_HELP) {
    KWO_WidgetOlhShowIntro();
    return 1;
  }
  if (id == KWO_OLH_CMD_QUIT) {
    KWO_WidgetOlhClose();
    // The help code closes the window through slot 210; a replaced slot may not.
    if (g_win.exists) {
      reset_window();
      changed();
    }
    return 1;
  }
  if (id >= KWO_OLH_CMD_TOPIC0) {
    int t = id - KWO_OLH_CMD_TOPIC0;
    if (t >= (int)g_win.topics.size()) return 0;
    if (t != g_win.checked) {
      check_topic(t);
      KWO_WidgetOlhOpenTopic(t);
      changed();
    }
    return 1;
  }
  return 0;
}

void KWO_WinOlhCloseRequest(void) { KWO_WinOlhCommand(KWO_OLH_CMD_QUIT, 0, 0); }

void KWO_WinOlhResize(int w, int h) {
  if (!g_win.exists) return;
  auto at_least0 = [](int v) { return v < 0 ? 0 : v; };
  int lw = at_least0((w - 15) / 3);
  g_win.list_rect = {5, 5, lw, at_least0(h - 10)};
  g_win.pane_rect = {lw + 10, 5, at_least0(w - lw - 15), at_least0(h - 10)};
}

const KWO_OLH_WINDOW *KWO_WinOlhModel(void) { return &g_win; }
