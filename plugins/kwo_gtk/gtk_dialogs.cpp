// The dialogs: message boxes, file chooser, printer set-up, print job and
// the connection dialog. Each runs its own loop from the interpreter's call
// (never from a signal handler) and sends its answer as one action; the
// help window and the print status window are in gtk_dialogs_help.cpp.
#include <gtk/gtkunixprint.h>

#include <sys/stat.h>

#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ddevices/printer.h"
#include "gtk_dialogs.h"
#include "gtk_int.h"
#include "widgets/wdialogs.h"
#include "widgets/wevents.h"
#include "wintoolkit/wtk_dialogs.h"

namespace kg {

// GTK's text calls need valid UTF-8, and bytes that are not come out as U+FFFD. The result is
// therefore for titles, labels and messages; a file name passed through here may no longer name
// the same file, so paths are kept in their raw form.
std::string utf8(const std::string &s) {
  gchar *v = g_utf8_make_valid(s.data(), (gssize)s.size());
  std::string r = v;
  g_free(v);
  return r;
}

namespace {

// Null, for a request without a parent, gives a dialog that is transient for no window.
GtkWindow *parent_of(const WIDGET_DIALOG_REC *d) {
  return d && d->parent ? toplevel_of(d->parent->main_window) : nullptr;
}

// The wait cursor is off while a dialog runs and comes back after it.
struct WaitOff {
  // Read once when the dialog starts, before the constructor body runs, so the destructor undoes
  // just what the constructor did even if the global changes while the dialog is up.
  bool on = KWO_WidgetHourglassOn != 0;
  WaitOff() {
    if (on) desktop_cursor_request(KWO_GUI_CURSOR_WAIT_OFF);
  }
  ~WaitOff() {
    // With the display gone there is no cursor left to put back.
    if (on && !display_lost()) desktop_cursor_request(KWO_GUI_CURSOR_WAIT);
  }
};

// Runs a dialog modally over its parent and destroys it; answers the response.
int run_dialog(GtkWidget *d, GtkWindow *parent) {
  // The dialog is destroyed by the time this returns, unless the display was lost, so its widgets
  // cannot be read afterwards. Callers that need their contents collect them in a "response"
  // handler (FileRun, CopiesRun) or call gtk_dialog_run themselves. A caller also checks
  // display_lost() before it uses the answer.
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(d), parent);
  gtk_window_set_modal(GTK_WINDOW(d), TRUE);
  const int r = gtk_dialog_run(GTK_DIALOG(d));
  if (!display_lost()) gtk_widget_destroy(d);
  return r;
}

// A box that cannot be closed: GtkDialog answers the close box and Escape
// with a response of its own first, which is stopped here.
gboolean refuse_delete(GtkWidget *, GdkEvent *, gpointer) { return TRUE; }
void refuse_close(GtkDialog *d, int resp, gpointer) {
  if (resp == GTK_RESPONSE_DELETE_EVENT) g_signal_stop_emission_by_name(d, "response");
}

// A warning over a dialog that stays open.
void warn(GtkWindow *over, const char *title, const std::string &text) {
  // The text goes in through "%s", so a per cent sign in a file name is not read as a format. The
  // box runs a nested loop inside the outer dialog's "response" emission, which waits and can
  // still be stopped by the caller afterwards.
  GtkWidget *m = gtk_message_dialog_new(over, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s",
                                        utf8(text).c_str());
  gtk_window_set_title(GTK_WINDOW(m), title);
  run_dialog(m, over);
}

// ---- Message box ----
int show_message(const KWO_GUI_DIALOG_REQUEST *r) {
  const KWO_WIN_MESSAGE_REQUEST &m = r->pending->message;
  GtkMessageType type = GTK_MESSAGE_WARNING;
  // Any other kind, a plain warning included, keeps the warning icon set above.
  switch (r->dialog->msg_kind) {
    case WDLG_ERROR: type = GTK_MESSAGE_ERROR; break;
    case WDLG_QUESTION: type = GTK_MESSAGE_QUESTION; break;
    case WDLG_INFORMATION: type = GTK_MESSAGE_INFO; break;
    default: break;
  }
  GtkWindow *parent = parent_of(r->dialog);
  GtkWidget *d = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", utf8(m.text).c_str());
  gtk_window_set_title(GTK_WINDOW(d), utf8(m.title).c_str());
  bool closable = false;
  for (size_t i = 0; i < m.buttons.size(); ++i) {
    // The response id is the button's index. Indexes start at 0 while GTK's own responses are
    // negative (the close box gives GTK_RESPONSE_DELETE_EVENT, -4), so the two cannot be confused
    // when the answer is turned back into a caption.
    GtkWidget *b = gtk_dialog_add_button(GTK_DIALOG(d), m.buttons[i].c_str(), (int)i);
    // Captions are shown as they are: an underscore stays an underscore instead of marking a
    // mnemonic.
    gtk_button_set_use_underline(GTK_BUTTON(b), FALSE);
    // Decided by the exact captions: one button reading "Cancel" or "OK" is enough to let the user
    // close the box without pressing a button.
    closable = closable || m.buttons[i] == "Cancel" || m.buttons[i] == "OK";
  }
  if (!closable) {
    // Yes and No only: the close box and Escape answer nothing.
    gtk_window_set_deletable(GTK_WINDOW(d), FALSE);
    // Both handlers must be connected before run_dialog. gtk_dialog_run adds its own handlers for
    // these signals later, and handlers run in the order of connection, so stopping the emission
    // here keeps its loop from seeing the close and ending.
    g_signal_connect(d, "delete-event", G_CALLBACK(refuse_delete), nullptr);
    g_signal_connect(d, "response", G_CALLBACK(refuse_close), nullptr);
  }
  // The default is also an index into the buttons, the same number that was used as response id
  // above.
  gtk_dialog_set_default_response(GTK_DIALOG(d), m.default_button);
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(d), m.default_button));
  const int resp = run_dialog(d, parent);
  if (display_lost()) return 0;
  KWO_GUI_ACTION a = action(KWO_GA_DIALOG_ANSWER, 0, 0);
  // A closed box answers null: the model knows what that means.
  if (resp >= 0 && (size_t)resp < m.buttons.size()) a.text = m.buttons[(size_t)resp].c_str();
  return send(a);
}

// ---- File chooser ----
// Patterns of a filter entry, split at ";"; "*.*" takes every name.
std::vector<std::string> patterns_of(const std::string &spec) {
  // For example "*.txt; *.*" gives "*.txt" and "*": blanks around a part are trimmed and empty
  // parts dropped. An empty entry gives an empty list.
  std::vector<std::string> out;
  size_t start = 0;
  // The test is <= so that the part after the last ";" is taken too; start then becomes size + 1
  // and ends the loop.
  while (start <= spec.size()) {
    size_t end = spec.find(';', start);
    if (end == std::string::npos) end = spec.size();
    std::string p = spec.substr(start, end - start);
    while (!p.empty() && p.front() == ' ') p.erase(0, 1);
    while (!p.empty() && p.back() == ' ') p.pop_back();
    if (!p.empty()) out.push_back(p == "*.*" ? "*" : p);
    start = end + 1;
  }
  return out;
}

// Only the last component of the path is compared, so a folder's name cannot satisfy a pattern.
// The comparison is case-sensitive, and an entry without patterns matches nothing.
bool matches(const std::string &spec, const std::string &name) {
  const char *slash = std::strrchr(name.c_str(), '/');
  const std::string base = slash ? slash + 1 : name;
  for (const auto &p : patterns_of(spec))
    if (g_pattern_match_simple(p.c_str(), base.c_str())) return true;
  return false;
}

// Shared between show_file, which owns it on its stack, and on_file_response, which fills in names
// and filter while the chooser still exists. The filters are borrowed pointers, kept in the order
// of req->filters so that a position in one is a position in the other.
struct FileRun {
  const KWO_WIN_FILE_REQUEST *req;
  std::vector<GtkFileFilter *> filters;
  std::vector<std::string> names;  // what was chosen, after the checks
  int filter = 0;
};

// GTK hands back the filter object, so its position is found by comparing pointers. When none is
// current, as with a request without filters, the index asked for is returned unchanged.
int filter_index_of(FileRun *f, GtkFileChooser *c) {
  GtkFileFilter *cur = gtk_file_chooser_get_filter(c);
  for (size_t i = 0; i < f->filters.size(); ++i)
    if (f->filters[i] == cur) return (int)i;
  return f->req->filter_index;
}

// A typed name without an extension gets the default one.
std::string with_extension(const KWO_WIN_FILE_REQUEST &q, std::string name) {
  if (q.default_extension.empty() || q.pick_folders) return name;
  const char *slash = std::strrchr(name.c_str(), '/');
  const std::string base = slash ? slash + 1 : name;
  // Only the last component is searched for a dot: with the extension "txt" or ".txt",
  // "/a.b/report" becomes "/a.b/report.txt", while "report.dat" and "report." stay as they are.
  if (base.find('.') == std::string::npos) name += (q.default_extension[0] == '.' ? "" : ".") + q.default_extension;
  return name;
}

// Checks the chosen names; a refused one keeps the chooser open.
void on_file_response(GtkDialog *d, int resp, gpointer data) {
  auto *f = static_cast<FileRun *>(data);
  // Cancel and the close box need no checks and leave names empty, which show_file reports as no
  // choice.
  if (resp != GTK_RESPONSE_ACCEPT) return;
  GtkFileChooser *c = GTK_FILE_CHOOSER(d);
  const KWO_WIN_FILE_REQUEST &q = *f->req;
  std::vector<std::string> names;
  GSList *list = gtk_file_chooser_get_filenames(c);
  for (GSList *l = list; l; l = l->next) {
    // The GSList and each string in it belong to us: the name is copied, then both are freed. The
    // names checked and reported below are the completed ones, not those typed.
    names.push_back(with_extension(q, static_cast<const char *>(l->data)));
    g_free(l->data);
  }
  g_slist_free(list);
  const int fi = filter_index_of(f, c);
  for (const auto &n : names) {
    struct stat st;
    const std::string shown = utf8(n);
    if (q.must_exist && stat(n.c_str(), &st) != 0) {
      warn(GTK_WINDOW(d), "File not found", shown + "\nThe file does not exist.");
      // This handler was connected before gtk_dialog_run added its own, so stopping the emission
      // hides the response from that loop and the chooser stays open for another try.
      g_signal_stop_emission_by_name(d, "response");
      return;
    }
    // The index may come straight from the request when no filter is current, hence the range test
    // before it is used on q.filters.
    if (q.strict_types && fi >= 0 && (size_t)fi < q.filters.size() && !matches(q.filters[(size_t)fi].second, n)) {
      warn(GTK_WINDOW(d), "Wrong file type", shown + "\nThe name does not match the chosen file type.");
      g_signal_stop_emission_by_name(d, "response");
      return;
    }
  }
  // Reached only when all names passed, so a refused attempt leaves nothing behind in the FileRun.
  f->names = names;
  f->filter = fi;
}

int show_file(const KWO_GUI_DIALOG_REQUEST *r) {
  const KWO_WIN_FILE_REQUEST &q = r->pending->file;
  const GtkFileChooserAction act = q.pick_folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                   : q.save       ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = q.title.empty() ? (q.save ? "Save As" : q.pick_folders ? "Select Folder" : "Open")
                                            : utf8(q.title);
  GtkWindow *parent = parent_of(r->dialog);
  GtkWidget *d = gtk_file_chooser_dialog_new(title.c_str(), parent, act, "_Cancel", GTK_RESPONSE_CANCEL,
                                             q.save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
  GtkFileChooser *c = GTK_FILE_CHOOSER(d);
  gtk_file_chooser_set_local_only(c, TRUE);
  // GTK allows several names only when opening, so a save request ignores the flag.
  gtk_file_chooser_set_select_multiple(c, q.multiple && !q.save);
  gtk_file_chooser_set_do_overwrite_confirmation(c, q.save && q.overwrite_prompt);
  gtk_file_chooser_set_current_folder(c, q.folder.c_str());
  if (!q.file.empty()) {
    // When saving, the name is only a proposal for the entry and has to be UTF-8. When opening, an
    // existing file is to be selected, which takes a full path in the file system's own encoding:
    // folder "/data" and file "a.txt" give "/data/a.txt".
    if (q.save)
      gtk_file_chooser_set_current_name(c, utf8(q.file).c_str());
    else {
      const std::string full = q.file[0] == '/' ? q.file : q.folder + "/" + q.file;
      gtk_file_chooser_set_filename(c, full.c_str());
    }
  }
  FileRun f{&q, {}, {}, q.filter_index};
  for (const auto &e : q.filters) {
    GtkFileFilter *ff = gtk_file_filter_new();
    gtk_file_filter_set_name(ff, utf8(e.first).c_str());
    for (const auto &p : patterns_of(e.second)) gtk_file_filter_add_pattern(ff, p.c_str());
    gtk_file_chooser_add_filter(c, ff);  // the chooser owns it
    f.filters.push_back(ff);
  }
  if (q.filter_index >= 0 && (size_t)q.filter_index < f.filters.size())
    gtk_file_chooser_set_filter(c, f.filters[(size_t)q.filter_index]);
  // The handler gets the address of a local, which is sound because run_dialog destroys the
  // chooser before f goes out of scope.
  g_signal_connect(d, "response", G_CALLBACK(on_file_response), &f);
  const int resp = run_dialog(d, parent);
  if (display_lost()) return 0;
  KWO_GUI_ACTION a = action(KWO_GA_DIALOG_ANSWER, 0, 0);
  // The action carries bare pointers: a.data points at ptrs, whose elements point into f.names.
  // Both must outlive send(), and f.names must not change after the pointers are taken.
  std::vector<const char *> ptrs;
  if (resp == GTK_RESPONSE_ACCEPT && !f.names.empty()) {
    for (auto &n : f.names) ptrs.push_back(n.c_str());
    a.flag = 1;
    a.data = ptrs.data();
    a.nformats = (KWO_INT)ptrs.size();
    a.index = f.filter;
  } else {
    // No choice is told apart from the first filter, whose index is 0.
    a.index = -1;
  }
  return send(a);
}

// ---- A dialog of our own: a grid of labelled rows over OK and Cancel ----
GtkWidget *form_new(const char *title, GtkWindow *parent, const char *ok, GtkWidget **grid) {
  // The grid comes back empty and belongs to the dialog. After adding its rows the caller must
  // call gtk_widget_show_all on it, since running the dialog shows only the dialog itself.
  GtkWidget *d = gtk_dialog_new_with_buttons(title, parent, GTK_DIALOG_MODAL, ok, GTK_RESPONSE_OK, "Cancel",
                                             GTK_RESPONSE_CANCEL, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
  gtk_window_set_resizable(GTK_WINDOW(d), FALSE);
  *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(*grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(*grid), 8);
  gtk_container_set_border_width(GTK_CONTAINER(*grid), 10);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(d))), *grid, TRUE, TRUE, 0);
  return d;
}

void form_row(GtkWidget *grid, int row, const char *label, GtkWidget *value) {
  GtkWidget *l = gtk_label_new(label);
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  gtk_grid_attach(GTK_GRID(grid), l, 0, row, 1, 1);
  // The value column takes the spare width, so fields line up whatever the length of their labels.
  gtk_widget_set_hexpand(value, TRUE);
  gtk_grid_attach(GTK_GRID(grid), value, 1, row, 1, 1);
}

// ---- Print job ----
struct CopiesRun {
  GtkEntry *entry;
  int copies = 0;
};

// Runs while the entry still exists, since run_dialog destroys it before show_print_job could read
// it. A refused text stops the emission and leaves the dialog open.
void on_copies_response(GtkDialog *d, int resp, gpointer data) {
  auto *c = static_cast<CopiesRun *>(data);
  if (resp != GTK_RESPONSE_OK) return;
  const char *t = gtk_entry_get_text(c->entry);
  bool digits = *t != '\0';
  // Only the digits 0 to 9 pass, so a sign or a blank is refused, and so is an empty text.
  for (const char *p = t; *p; ++p) digits = digits && *p >= '0' && *p <= '9';
  const char *problem = nullptr;
  if (!digits)
    problem = "Print copies value requires numeric input only.";
  else if (std::strlen(t) > 4 || std::atoi(t) >= 1000)
    problem = "Requested number of print copies exceeds maximum.";
  if (problem) {
    warn(GTK_WINDOW(d), "Print Dialog Error", problem);
    g_signal_stop_emission_by_name(d, "response");
    return;
  }
  // The length was tested before atoi, so the number cannot overflow: "999" and "0005" pass,
  // "1000" is refused by value and "12345" by length. "0" passes too and closes the dialog.
  c->copies = std::atoi(t);
}

int show_print_job(const KWO_GUI_DIALOG_REQUEST *r) {
  const KWO_PRINTER_SETTINGS *s = KWO_PrinterGetDevMode();
  // An output file takes precedence over the printer's name, as in the printer set-up; without
  // settings the line is blank.
  const std::string where = s ? (s->output_file[0] ? s->output_file : s->destination) : "";
  GtkWindow *parent = parent_of(r->dialog);
  GtkWidget *grid;
  GtkWidget *d = form_new("New Print Job", parent, "OK", &grid);
  form_row(grid, 0, "Printer:", gtk_label_new(utf8(where).c_str()));
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), "1");
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  form_row(grid, 1, "Copies: ", entry);
  gtk_widget_show_all(grid);
  CopiesRun c{GTK_ENTRY(entry)};
  g_signal_connect(d, "response", G_CALLBACK(on_copies_response), &c);
  gtk_widget_grab_focus(entry);
  const int resp = run_dialog(d, parent);
  if (display_lost()) return 0;
  KWO_GUI_ACTION a = action(KWO_GA_DIALOG_ANSWER, 0, 0);
  // No copies ends it as Cancel does.
  if (resp == GTK_RESPONSE_OK && c.copies > 0) a.flag = 1, a.index = c.copies;
  return send(a);
}

// ---- Printer set-up ----
int show_printer_setup(const KWO_GUI_DIALOG_REQUEST *r) {
  GtkWindow *parent = parent_of(r->dialog);
  const std::string title = r->dialog->title.empty() ? "Print Setup" : utf8(r->dialog->title);
  GtkWidget *d = gtk_print_unix_dialog_new(title.c_str(), parent);
  GtkPrintUnixDialog *u = GTK_PRINT_UNIX_DIALOG(d);
  gtk_print_unix_dialog_set_embed_page_setup(u, TRUE);
  gtk_print_unix_dialog_set_manual_capabilities(
      u, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_SCALE));
  const KWO_PRINTER_SETTINGS *cur = KWO_PrinterGetDevMode();
  GtkPrintSettings *ps = gtk_print_settings_new();
  GtkPageSetup *pg = gtk_page_setup_new();
  if (cur) {
    if (cur->destination[0]) gtk_print_settings_set_printer(ps, cur->destination);
    // The file printer is chosen after the destination above and replaces it. g_filename_to_uri
    // gives null for a path that is not absolute; no file is proposed then, and g_free accepts the
    // null.
    if (cur->output_file[0]) {
      gchar *uri = g_filename_to_uri(cur->output_file, nullptr, nullptr);
      if (uri) gtk_print_settings_set(ps, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
      gtk_print_settings_set_printer(ps, "Print to File");
      g_free(uri);
    } else {
      // The file printer proposes kwo.pdf: the device writes PDF.
      gtk_print_settings_set(ps, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, "kwo");
      gtk_print_settings_set(ps, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    }
    // A size of zero or less in either direction leaves GTK's default paper.
    if (cur->paper_w_mm > 0 && cur->paper_h_mm > 0) {
      GtkPaperSize *size = gtk_paper_size_new_custom("kwo", "Current", cur->paper_w_mm, cur->paper_h_mm, GTK_UNIT_MM);
      gtk_page_setup_set_paper_size(pg, size);
      gtk_paper_size_free(size);
    }
    gtk_page_setup_set_orientation(pg, cur->orientation == 2 ? GTK_PAGE_ORIENTATION_LANDSCAPE
                                                             : GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_print_settings_set_scale(ps, cur->scale > 0 ? cur->scale : 100);
  }
  gtk_print_unix_dialog_set_settings(u, ps);
  gtk_print_unix_dialog_set_page_setup(u, pg);
  g_object_unref(ps);
  g_object_unref(pg);
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(d), parent);
  gtk_window_set_modal(GTK_WINDOW(d), TRUE);
  // Run directly, not through run_dialog, because the selected printer, the settings and the page
  // set-up are read from the dialog after it has answered. The destroy at the end is therefore
  // ours.
  const int resp = gtk_dialog_run(GTK_DIALOG(d));
  if (display_lost()) return 0;
  KWO_GUI_ACTION a = action(KWO_GA_DIALOG_ANSWER, 0, 0);
  // Declared outside the block below because the action keeps pointers into them until send() has
  // returned.
  std::string dest, file;
  const char *data[1] = {nullptr};
  if (resp == GTK_RESPONSE_OK) {
    GtkPrinter *p = gtk_print_unix_dialog_get_selected_printer(u);
    // The settings are a new object that we must release; the printer and the page set-up stay the
    // dialog's and are only valid until it is destroyed.
    GtkPrintSettings *out = gtk_print_unix_dialog_get_settings(u);
    GtkPageSetup *page = gtk_print_unix_dialog_get_page_setup(u);
    if (p && gtk_printer_is_virtual(p)) {
      // GTK's file printer: the output file is the destination.
      const char *uri = gtk_print_settings_get(out, GTK_PRINT_SETTINGS_OUTPUT_URI);
      // A URI that names no local file gives null, and file stays empty.
      gchar *name = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
      if (name) file = name;
      g_free(name);
    } else if (p) {
      dest = gtk_printer_get_name(p);
    }
    // OK without a printer or a file sends the same answer as Cancel. Otherwise one of the two
    // strings is filled and the other is empty, which tells a printer from a file.
    if (!dest.empty() || !file.empty()) {
      a.flag = 1;
      a.text = dest.c_str();
      data[0] = file.c_str();
      a.data = data;
      a.nformats = 1;
      // The page set-up: portrait paper in hundredths of a millimetre,
      // orientation, scale in per cent.
      if (page) {
        GtkPaperSize *size = gtk_page_setup_get_paper_size(page);
        // Adding 0.5 rounds to the nearest unit before the cast cuts off the fraction: 215.9 mm
        // becomes 21590 even if the product falls just below it. The orientation does not swap
        // these sizes; it travels separately in index.
        a.width = (KWO_INT)(gtk_paper_size_get_width(size, GTK_UNIT_MM) * 100 + 0.5);
        a.height = (KWO_INT)(gtk_paper_size_get_height(size, GTK_UNIT_MM) * 100 + 0.5);
        const GtkPageOrientation o = gtk_page_setup_get_orientation(page);
        // The reversed orientations fold into the plain ones: 2 is landscape and 1 portrait, the
        // same 2 that is read from the settings when the dialog is filled.
        a.index = (o == GTK_PAGE_ORIENTATION_LANDSCAPE || o == GTK_PAGE_ORIENTATION_REVERSE_LANDSCAPE) ? 2 : 1;
      }
      a.column = (KWO_INT)(gtk_print_settings_get_scale(out) + 0.5);
    }
    g_object_unref(out);
  }
  // The dialog can go before the answer is sent, because the printer's name and the file name were
  // copied into our own strings.
  gtk_widget_destroy(d);
  return send(a);
}

// ---- Connection dialog ----
void on_source_changed(GtkComboBox *combo, gpointer dialog) {
  // OK can be pressed only while a data source is selected; an empty list leaves just Cancel.
  gtk_dialog_set_response_sensitive(GTK_DIALOG(dialog), GTK_RESPONSE_OK, gtk_combo_box_get_active(combo) >= 0);
}

int show_connect(const KWO_GUI_DIALOG_REQUEST *r) {
  KWO_WIDGET_CONNECT_DIALOG &c = *r->dialog->connect;
  GtkWindow *parent = c.parent ? toplevel_of(c.parent) : nullptr;
  GtkWidget *grid;
  GtkWidget *d = form_new("Connect", parent, "OK", &grid);
  GtkWidget *combo = gtk_combo_box_text_new();
  for (int i = 0; i < c.nsources; ++i)
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), utf8(c.sources[i] ? c.sources[i] : "").c_str());
  // A remembered choice outside the list falls back to the first source: with three sources, 5
  // gives 0. With no sources nothing is selected (-1).
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), c.chosen >= 0 && c.chosen < c.nsources ? c.chosen
                                                 : c.nsources > 0                     ? 0
                                                                                      : -1);
  form_row(grid, 0, "Data source:", combo);
  GtkWidget *user = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(user), utf8(c.user_id).c_str());
  gtk_entry_set_activates_default(GTK_ENTRY(user), TRUE);
  form_row(grid, 1, "User ID:", user);
  GtkWidget *pass = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(pass), FALSE);
  gtk_entry_set_input_purpose(GTK_ENTRY(pass), GTK_INPUT_PURPOSE_PASSWORD);
  gtk_entry_set_activates_default(GTK_ENTRY(pass), TRUE);
  form_row(grid, 2, "Password:", pass);
  gtk_widget_show_all(grid);
  g_signal_connect(combo, "changed", G_CALLBACK(on_source_changed), d);
  // The selection was made before the handler was connected, so no "changed" reported it; this
  // call sets the first state of OK.
  on_source_changed(GTK_COMBO_BOX(combo), d);
  gtk_widget_grab_focus(user);
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(d), parent);
  // Run directly because the combo box and both entries are read after the answer; the dialog is
  // destroyed only at the end.
  const int resp = gtk_dialog_run(GTK_DIALOG(d));
  if (display_lost()) return 0;
  KWO_GUI_ACTION a = action(KWO_GA_DIALOG_ANSWER, 0, 0);
  const int chosen = gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
  std::string id = gtk_entry_get_text(GTK_ENTRY(user));
  std::string pw = gtk_entry_get_text(GTK_ENTRY(pass));
  const char *data[1] = {pw.c_str()};
  if (resp == GTK_RESPONSE_OK && chosen >= 0) {
    a.flag = 1;
    a.index = chosen;
    a.text = id.c_str();
    a.data = data;
    a.nformats = 1;
  }
  // The action points into id and pw, so it must be sent before the wipe below, and the password
  // is readable through it only during this call.
  const int taken = send(a);
  // The password leaves no copy behind.
  explicit_bzero(pw.data(), pw.size());
  gtk_entry_set_text(GTK_ENTRY(pass), "");
  gtk_widget_destroy(d);
  return taken;
}

}  // namespace

// Shows the dialog for one request and returns what send() returned for its answer. The result is
// 0, with nothing sent, when the request is incomplete, its kind is unknown or the display is
// lost.
int dialogs_show(const KWO_GUI_DIALOG_REQUEST *r) {
  if (!r || !r->dialog || !r->pending || display_lost()) return 0;
  // Declared before fp and so destroyed after it: the floating-point flags are restored first,
  // then the wait cursor comes back. Both happen after the answer has been sent.
  WaitOff wait;
  // GTK's own floating-point work does not raise the interpreter's flags.
  struct FpKeep {
    std::fexcept_t flags;
    // The flags are saved and put back without raising anything, so an exception flag set while
    // the dialog runs or the answer is sent is dropped, and one set earlier survives.
    FpKeep() { std::fegetexceptflag(&flags, FE_ALL_EXCEPT); }
    ~FpKeep() { std::fesetexceptflag(&flags, FE_ALL_EXCEPT); }
  } fp;
  switch (r->kind) {
    case 1: return show_message(r);
    case 2: return show_file(r);
    case 3: return show_printer_setup(r);
    case 4: return show_print_job(r);
    // This kind needs its own record, which show_connect dereferences without a test.
    case 5: return r->dialog->connect ? show_connect(r) : 0;
    default: return 0;
  }
}

}  // namespace kg
