// The dialogs of the toolkit as data: the message box, the file dialog, the
// printer dialogs and the context-menu popup. A request is handed to the
// presenter; its answer arrives as an action. Without a presenter the model
// answers as a user taking the default would.
#include "wintoolkit/wtk_dialogs.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "ddevices/printer.h"
#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/gui_view.h"
#include "widgets/table_model.h"
#include "widgets/widget_int.h"
#include "wintoolkit/wtk_native.h"


namespace {

KWO_WIN_DIALOG_PENDING *g_pending = nullptr;

std::string text_of(const KWO_STRING &s) { return s.slen && s.s ? std::string(s.s, (size_t)s.slen) : std::string(); }

// True when a presenter shows dialogs: the first dialog of a session may be
// its first window on the screen.
bool screen_up() {
  if (!KWO_GuiDialogSink) KWO_GuiPresenterEnsure();
  return KWO_GuiDialogSink != nullptr;
}

// Hands the request to the presenter and waits in the loop for its answer.
// False when nobody shows it: the caller answers itself.

bool show(KWO_WIN_DIALOG_PENDING &p, int kind) {
  if (!screen_up()) return false;
  KWO_WIN_DIALOG_PENDING *outer = g_pending;
  g_pending = &p;
  struct Restore {
    KWO_WIN_DIALOG_PENDING *outer;
    ~Restore() { g_pending = outer; }
  } restore{outer};
  KWO_GUI_DIALOG_REQUEST request{static_cast<KWO_INT>(kind), p.dlg, &p};
  if (!KWO_GuiDialogRequest(&request)) return false;
  WIDGET_TOOLKIT &tk = kwo_widgets::toolkit();
  while (!p.answered && tk.wait_event) tk.wait_event(1);
  return p.answered;
}

// Lines as the box shows them: each ended by a line feed, the last one's dropped.
std::string joined_lines(const WIDGET_DIALOG_REC &dlg) {
  std::string s;
  for (KWO_MEMINT i = 0; i < dlg.n_lines; ++i) {
    s += text_of(dlg.lines[i]);
    s += '\n';
  }
  if (!s.empty()) s.pop_back();
  return s;
}

const char *kind_title(int kind) {
  switch (kind) {
    case WDLG_ERROR: return "Error";
    case WDLG_QUESTION: return "Question";
    case WDLG_INFORMATION: return "Information";
    default: return "Warning";
  }
}

// A static copy of a button's name, as slot 30 answers it.
char *answer_text(const std::string &name) {
  static const char *const kNames[] = {"OK", "Cancel", "Yes", "No"};
  for (const char *n : kNames)
    if (name == n) return const_cast<char *>(n);
  return nullptr;
}

void store_get_path(WIDGET_DIALOG_REC &dlg, const std::string &value) {
  if (!dlg.get_path) return;
  KWO_VARIABLE *tmp = KWO_StrToSTRING(value.c_str());
  KWO_VarCopy(tmp, dlg.get_path);
  KWO_Deltmp(tmp);
}

// The result text for the caller to free. When it cannot be had, GET_PATH is
// emptied and the size that failed is reported.
char *alloc_copy(WIDGET_DIALOG_REC &dlg, const std::string &s) {
  auto *p = static_cast<char *>(KWO_MemAlloc(s.size() + 1, "Failed to Allocate Memory for Pickfile Result", MSG_RET));
  if (!p) {
    store_get_path(dlg, "");
    KWO_Message(KWO_M_WIDGET_CNTPICKFILE_BUFSIZ, MSG_LONGJMP, static_cast<KWO_MEMINT>(s.size() + 1));
  }
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

bool answer_message(KWO_WIN_DIALOG_PENDING &p, const KWO_GUI_ACTION *a) {
  const auto &b = p.message.buttons;
  std::string name;
  if (a->text) {
    name = a->text;
  } else {
    // Closed by the window manager: Cancel when the box has it, OK for a lone OK.
    for (const auto &x : b)
      if (x == "Cancel") name = x;
    if (name.empty() && b.size() == 1) name = b[0];
  }
  bool known = false;
  for (const auto &x : b) known = known || x == name;
  if (!known) return false;
  p.answer = name;
  return true;
}

bool answer_file(KWO_WIN_DIALOG_PENDING &p, const KWO_GUI_ACTION *a) {
  WIDGET_DIALOG_REC &dlg = *p.dlg;
  dlg.files.clear();
  p.accepted = a->flag ? 1 : 0;
  if (!p.accepted) return true;
  if (a->nformats > 0 && a->data) {
    for (KWO_INT i = 0; i < a->nformats; ++i)
      if (a->data[i]) dlg.files.emplace_back(a->data[i]);
  } else if (a->text) {
    dlg.files.emplace_back(a->text);
  }
  // One name unless several may be chosen.
  if (!p.file.multiple && dlg.files.size() > 1) dlg.files.resize(1);
  if (dlg.files.empty()) p.accepted = 0;
  if (a->index >= 0 && (size_t)a->index < std::max<size_t>(p.file.filters.size(), 1)) dlg.filter_index = a->index;
  return true;
}

bool answer_printer(KWO_WIN_DIALOG_PENDING &p, const KWO_GUI_ACTION *a) {
  p.accepted = a->flag ? 1 : 0;
  if (p.dlg->kind == WDLG_PRINT_JOB) {
    if (p.accepted && a->index < 1) return false;  // at least one copy
    p.copies = a->index;
  } else {
    p.destination = a->text ? a->text : "";
    p.output_file = a->nformats > 0 && a->data && a->data[0] ? a->data[0] : "";
    if (a->width > 0 && a->height > 0) p.paper_w_mm = a->width / 100.0, p.paper_h_mm = a->height / 100.0;
    if (a->index == 1 || a->index == 2) p.orientation = a->index;
    if (a->column > 0) p.scale = a->column;
  }
  return true;
}

// Copies a text into a fixed buffer, cut to fit.
void copy_to(char *dst, size_t size, const char *src) {
  const size_t n = src ? std::min(std::strlen(src), size - 1) : 0;
  if (n) std::memcpy(dst, src, n);
  dst[n] = '\0';
}

bool answer_connect(KWO_WIN_DIALOG_PENDING &p, const KWO_GUI_ACTION *a) {
  KWO_WIDGET_CONNECT_DIALOG &c = *p.dlg->connect;
  p.accepted = a->flag ? 1 : 0;
  if (!p.accepted) return true;
  if (a->index < 0 || a->index >= c.nsources) return false;  // a source must be chosen
  c.chosen = a->index;
  copy_to(c.user_id, sizeof c.user_id, a->text);
  copy_to(c.password, sizeof c.password, a->nformats > 0 && a->data ? a->data[0] : nullptr);
  return true;
}

}  // namespace

KWO_WIN_MESSAGE_REQUEST KWO_WinMessageRequest(const WIDGET_DIALOG_REC &dlg) {
  KWO_WIN_MESSAGE_REQUEST r;
  r.title = dlg.title.empty() ? kind_title(dlg.msg_kind) : dlg.title;
  r.text = joined_lines(dlg);
  const bool cancel = dlg.buttons & WDLG_CANCEL;
  if (dlg.msg_kind == WDLG_QUESTION) {
    r.buttons = {"Yes", "No"};
    if (dlg.buttons & WDLG_DEFAULT_NO) r.default_button = 1;
  } else {
    r.buttons = {"OK"};
  }
  if (cancel) {
    r.buttons.emplace_back("Cancel");
    if (dlg.buttons & WDLG_DEFAULT_CANCEL) r.default_button = (int)r.buttons.size() - 1;
  }
  return r;
}

std::vector<std::pair<std::string, std::string>> KWO_WinPickFileFilterList(KWO_VARIABLE *f) {
  std::vector<std::pair<std::string, std::string>> list;
  if (!f) {
    list.emplace_back("*.*", "*.*");
    return list;
  }
  if (f->type != TYP_STRING || (f->flags & VAR_STRUCT)) return list;
  if (!(f->flags & VAR_ARRAY)) {
    list.emplace_back(text_of(f->value.str), text_of(f->value.str));
  } else {
    const KWO_ARRAY *arr = f->value.arr;
    const auto *s = reinterpret_cast<const KWO_STRING *>(arr->data);
    if (arr->n_dim > 2) return list;
    if (arr->n_dim == 2) {
      if (arr->dim[1] != 2) return list;
      const KWO_MEMINT n = arr->dim[0];
      for (KWO_MEMINT i = 0; i < n; ++i) list.emplace_back(text_of(s[i + n]), text_of(s[i]));
      return list;
    }
    for (KWO_MEMINT i = 0; i < arr->n_elts; ++i) list.emplace_back(text_of(s[i]), text_of(s[i]));
  }
  if (list.size() >= 2) {
    std::string all;
    for (size_t i = 0; i < list.size(); ++i) all += (i ? ";" : "") + list[i].second;
    list.insert(list.begin(), {all, all});
  }
  bool any = false;
  for (const auto &e : list) any = any || e.second == "*.*";
  if (!any) list.emplace_back("*.*", "*.*");
  return list;
}

KWO_WIN_FILE_REQUEST KWO_WinFileRequest(const WIDGET_DIALOG_REC &dlg) {
  KWO_WIN_FILE_REQUEST r;
  const int f = dlg.flags;
  r.pick_folders = f & WDLG_DIRECTORY;
  r.save = (f & WDLG_WRITE) && !r.pick_folders;
  r.must_exist = f & WDLG_MUST_EXIST;
  r.overwrite_prompt = f & WDLG_OVERWRITE_PROMPT;
  r.multiple = (f & WDLG_MULTIPLE_FILES) && !r.save;
  r.strict_types = f & WDLG_FIX_FILTER;
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  std::filesystem::path folder = dlg.path.empty() ? cwd : std::filesystem::path(dlg.path);
  if (folder.is_relative()) folder = cwd / folder;
  r.folder = folder.lexically_normal().string();
  r.file = dlg.file;
  r.default_extension = dlg.default_extension;
  r.title = dlg.title;
  if (!r.pick_folders) {
    r.filters = KWO_WinPickFileFilterList(dlg.filter);
    r.filter_index = dlg.filter_index;
  }
  return r;
}

std::string KWO_WinPickFileDirOf(const std::string &name, bool directory) {
  std::string d = directory ? name : std::filesystem::path(name).parent_path().string();
  if (d.empty() || d.back() != '/') d += '/';
  return d;
}

extern "C" {

KWO_EXPORT char *KWO_WinDialogMessage(WIDGET_DIALOG_REC *dlg) {
  if (!dlg) return nullptr;
  KWO_WIN_DIALOG_PENDING p;
  p.dlg = dlg;
  p.message = KWO_WinMessageRequest(*dlg);
  if (show(p, 1)) return answer_text(p.answer);
  // Nobody to ask: the box is printed and its default button answers.
  KWO_ToutPrintf(KWO_TOUT_F_NLPOST, "%s", p.message.title.c_str());
  for (KWO_MEMINT i = 0; i < dlg->n_lines; ++i) KWO_ToutPrintf(KWO_TOUT_F_NLPOST, "%s", text_of(dlg->lines[i]).c_str());
  return answer_text(p.message.buttons[(size_t)p.message.default_button]);
}

KWO_EXPORT char *KWO_WinGetFileName(WIDGET_DIALOG_REC *dlg) {
  if (!dlg) return nullptr;
  KWO_WIN_DIALOG_PENDING p;
  p.dlg = dlg;
  p.file = KWO_WinFileRequest(*dlg);
  dlg->files.clear();
  if (!show(p, 2) || !p.accepted || dlg->files.empty()) {
    dlg->files.clear();
    store_get_path(*dlg, "");
    return nullptr;
  }
  store_get_path(*dlg, KWO_WinPickFileDirOf(dlg->files[0], p.file.pick_folders));
  if (p.file.pick_folders)
    for (auto &name : dlg->files)
      if (name.empty() || name.back() != '/') name += '/';
  return alloc_copy(*dlg, dlg->files[0]);
}

KWO_EXPORT int KWO_WinDialogPrinterSetup(void *printer, WIDGET_DIALOG_REC *dlg) {
  if (!dlg) return 0;
  KWO_WIN_DIALOG_PENDING p;
  p.dlg = dlg;
  if (!show(p, 3) || !p.accepted) return 0;
  // A printer object's own device comes with object graphics; the PRINTER
  // device takes the chosen destination or file.
  if (printer) return 0;
  const char *dest = p.destination.empty() ? nullptr : p.destination.c_str();
  const char *file = p.output_file.empty() ? nullptr : p.output_file.c_str();
  if (!KWO_PrinterSetDC(dest, file)) return 0;
  // The page set-up chosen in the dialog applies to the newly opened printer.
  const KWO_PRINTER_SETTINGS *cur = KWO_PrinterGetDevMode();
  if (cur && (p.paper_w_mm > 0 || p.orientation || p.scale)) {
    KWO_PRINTER_SETTINGS s = *cur;
    if (p.paper_w_mm > 0) s.paper_w_mm = p.paper_w_mm, s.paper_h_mm = p.paper_h_mm;
    if (p.orientation) s.orientation = p.orientation;
    if (p.scale) s.scale = p.scale;
    KWO_PrinterResetDevMode(&s);
  }
  return 1;
}

KWO_EXPORT int KWO_WinDialogPrintJob(void *printer, WIDGET_DIALOG_REC *dlg) {
  if (!dlg) return 0;
  if (printer || !screen_up()) return 0;
  // The job goes to the open printer: without one there is nothing to ask.
  const KWO_PRINTER_SETTINGS *cur = KWO_PrinterGetDevMode();
  if (!cur) {
    KWO_Message(KWO_M_WIDGET_DLGPRINTJOB, MSG_INFO);
    KWO_Message(KWO_M_GR2_PRT_NODFLT, MSG_INFO);
    return 0;
  }
  KWO_WIN_DIALOG_PENDING p;
  p.dlg = dlg;
  if (!show(p, 4) || !p.accepted) return 0;
  KWO_PRINTER_SETTINGS s = *KWO_PrinterGetDevMode();
  s.copies = p.copies;
  KWO_PrinterResetDevMode(&s);
  return 1;
}

KWO_EXPORT int KWO_WidgetConnectDialog(KWO_WIDGET_CONNECT_DIALOG *c) {
  if (!c) return 0;
  kwo_widgets::Lock lk;
  WIDGET_DIALOG_REC dlg;
  dlg.kind = WDLG_DBCONNECT;
  dlg.connect = c;
  KWO_WIN_DIALOG_PENDING p;
  p.dlg = &dlg;
  // Headless: cancelled, quietly.
  if (!show(p, 5) || !p.accepted) {
    explicit_bzero(c->password, sizeof c->password);
    return 0;
  }
  return 1;
}

KWO_EXPORT int KWO_WinTableCornerClick(WIDGET_REC *rec, int press, int modifiers) {
  if (!rec || rec->type != KWO_WIDGET_TABLE || !rec->native || !rec->native->table) return 0;
  kwo_widgets::Lock lk;
  kwo::widgets::TableModel *t = rec->native->table;
  const auto mods = static_cast<uint8_t>(modifiers & 3);
  if (press) {
    kwo::widgets::TableSelectionClear(&t->sel);
    kwo::widgets::TableQueueSelectEvent(t);
  }
  kwo::widgets::TableQueueClickEvent(t, -1, -1, press ? 1 : 0, mods);
  if (press && t->ops && t->ops->invalidate) t->ops->invalidate(t->ctx);
  return 1;
}

KWO_EXPORT int KWO_WinDialogAnswer(const KWO_GUI_ACTION *a) {
  if (!a || !g_pending || g_pending->answered) return 0;
  KWO_WIN_DIALOG_PENDING &p = *g_pending;
  bool ok = false;
  switch (p.dlg->kind) {
    case WDLG_MESSAGE: ok = answer_message(p, a); break;
    case WDLG_FILE: ok = answer_file(p, a); break;
    case WDLG_DBCONNECT: ok = answer_connect(p, a); break;
    default: ok = answer_printer(p, a); break;
  }
  if (ok) p.answered = true;
  return ok ? 1 : 0;
}
}
