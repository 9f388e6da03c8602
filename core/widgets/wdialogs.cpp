// The standard dialogs of the language (DIALOG_MESSAGE, DIALOG_PICKFILE,
// DIALOG_PRINTJOB, DIALOG_PRINTERSETUP), the context-menu popup, the
// resource routines and the blending of RGBA images onto a background.
// Each routine reads its keywords, fills one request and hands it to its
// toolkit slot under the lock.
#include "widgets/wdialogs.h"

#include <algorithm>
#include <cstring>

#include "kwo.h"
#include "kwo/objects.h"
#include "kwo/widgets.h"
#include "widgets/widget_int.h"
#include "widgets/winfo.h"
#include "wintoolkit/wtk_native.h"

namespace {

using kwo_widgets::Lock;

// Any slot in this table may be null, so each routine tests the slot before calling through it and
// falls back to a default answer.
WIDGET_TOOLKIT &tk() { return kwo_widgets::toolkit(); }

// The bytes are copied by length into an owned string, so the request keeps its text apart from
// the keyword storage. A zero length or a null pointer gives an empty string.
std::string text_of(const KWO_STRING &s) { return s.slen && s.s ? std::string(s.s, (size_t)s.slen) : std::string(); }

// The widget an id names, or null for 0; an unknown id is refused.
WIDGET_REC *parent_of(KWO_LONG id) {
  // Zero passes without an error because a dialog may have no parent. Callers that need a real
  // widget must test for null themselves.
  if (!id) return nullptr;
  Lock lk;
  // A negative id is never looked up, since the cast to unsigned would turn it into a large
  // positive one. It takes the same refusal as an id that is not found.
  WIDGET_REC *w = id > 0 ? KWO_WidgetHashFind(nullptr, static_cast<KWO_ULONG>(id)) : nullptr;
  if (!w || !kwo_widgets::live(w)) KWO_Message(KWO_M_WIDGET_BADID, MSG_LONGJMP, id);
  return w;
}

KWO_LONG long_arg(KWO_VARIABLE *v) { return KWO_LongScalar(v); }

// Writes through a temporary that is made, copied and released here, so the caller has nothing to
// free.
void store_string(KWO_VARIABLE *dst, const char *text) {
  KWO_VARIABLE *tmp = KWO_StrToSTRING(text);
  KWO_VarCopy(tmp, dst);
  KWO_Deltmp(tmp);
}

// ---- DIALOG_MESSAGE

struct MessageKw {
  int kw_free;
  // CANCEL, DEFAULT_CANCEL and DEFAULT_NO all write to this one field, which is later handled bit
  // by bit.
  int buttons;
  KWO_LONG center;
  KWO_LONG dialog_parent;
  KWO_STRING display_name;
  // ERROR, INFORMATION and QUESTION share this field; it stays 0 when none of them is set.
  int kind;
  KWO_STRING resource_name;
  KWO_STRING title;
};
#define MK(f) KWO_KW_OFFSETOF2(MessageKw, f)
KWO_KWDEF message_kw[] = {
    {"", 0, 0, 0, nullptr, nullptr},
    {"CANCEL", TYP_LONG, 1, KWO_KWF_VALUE | WDLG_CANCEL, nullptr, MK(buttons)},
    {"CENTER", TYP_LONG, 1, 0, nullptr, MK(center)},
    {"DEFAULT_CANCEL", TYP_LONG, 1, KWO_KWF_VALUE | WDLG_DEFAULT_CANCEL, nullptr, MK(buttons)},
    {"DEFAULT_NO", TYP_LONG, 1, KWO_KWF_VALUE | WDLG_DEFAULT_NO, nullptr, MK(buttons)},
    {"DIALOG_PARENT", TYP_LONG, 1, 0, nullptr, MK(dialog_parent)},
    {"DISPLAY_NAME", TYP_STRING, 1, 0, nullptr, MK(display_name)},
    {"ERROR", TYP_LONG, 1, KWO_KWF_VALUE | WDLG_ERROR, nullptr, MK(kind)},
    {"INFORMATION", TYP_LONG, 1, KWO_KWF_VALUE | WDLG_INFORMATION, nullptr, MK(kind)},
    {"QUESTION", TYP_LONG, 1, KWO_KWF_VALUE | WDLG_QUESTION, nullptr, MK(kind)},
    {"RESOURCE_NAME", TYP_STRING, 1, 0, nullptr, MK(resource_name)},
    {"TITLE", TYP_STRING, 1, 0, nullptr, MK(title)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef MK

KWO_VARIABLE *dialog_message(int argc, KWO_VARIABLE *argv[], char *argk) {
  MessageKw kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, message_kw, plain, 1, &kw);
  // The guard is declared after the keywords are processed and lasts until the routine returns, so
  // the keyword strings can be read throughout the body.
  KWO_KWFreeGuard guard{&kw.kw_free};
  tk();
  WIDGET_DIALOG_REC dlg;
  dlg.kind = WDLG_MESSAGE;
  // No keyword asks for a warning by name: a kind above WDLG_INFORMATION becomes one, and lower
  // values pass unchanged.
  dlg.msg_kind = kw.kind > WDLG_INFORMATION ? WDLG_WARNING : kw.kind;
  dlg.buttons = kw.buttons;
  // A default of No has meaning only for a question. With ERROR and DEFAULT_NO, for example, that
  // bit is dropped, while the two cancel bits are kept.
  if (dlg.msg_kind != WDLG_QUESTION) dlg.buttons &= ~WDLG_DEFAULT_NO;
  KWO_VARIABLE *text = plain[0];
  // This must come before the type test and the data access, which both rely on a simple variable.
  KWO_VarEnsureSimple(text);
  if (text->type != TYP_STRING) KWO_MessageVE_REQSTR(text, MSG_LONGJMP);
  char *data = nullptr;
  // A scalar string and an array take the same path: the call yields a count and a pointer to the
  // first string. The lines are not copied here, unlike the title and the names, so the argument
  // must stay untouched until the slot returns.
  KWO_VarGetData(text, &dlg.n_lines, &data, 0);
  dlg.lines = reinterpret_cast<const KWO_STRING *>(data);
  dlg.title = text_of(kw.title);
  dlg.resource_name = text_of(kw.resource_name);
  dlg.display_name = text_of(kw.display_name);
  dlg.center = kw.center ? 1 : 0;
  // parent_of takes the lock itself, so the parent is resolved before the block below takes it for
  // the slot.
  dlg.parent = parent_of(kw.dialog_parent);
  const char *answer = nullptr;
  {
    Lock lk;
    if (tk().dialog_message) answer = tk().dialog_message(&dlg);
  }
  // A missing slot and a slot that returns null look the same to the program: both give an empty
  // string.
  return KWO_StrToSTRING(answer ? answer : "");
}

// ---- DIALOG_PICKFILE

struct PickKw {
  int kw_free;
  KWO_STRING default_extension;
  KWO_LONG dialog_parent;
  // The on/off keywords gather here as WDLG_ bits. The routine edits a local copy, and later steps
  // must test that copy rather than this field.
  int flags;
  KWO_STRING display_name;
  KWO_STRING file;
  // This is the program's own variable with no type conversion by the table, which is why
  // filter_rows has to check its type and shape.
  KWO_VARIABLE *filter;
  KWO_VARIABLE *get_path;
  KWO_LONG group;
  KWO_LONG index_in;
  // Tells INDEX_IN=0 apart from INDEX_IN left out, since index_in is 0 in both cases.
  int index_in_given;
  KWO_VARIABLE *index_out;
  int index_out_given;
  KWO_STRING path;
  KWO_STRING resource_name;
  KWO_STRING title;
};
#define PK(f) KWO_KW_OFFSETOF2(PickKw, f)
#define PG(f) KWO_KW_GIVEN2(PickKw, f)
KWO_KWDEF pick_kw[] = {
    {"", 0, 0, 0, nullptr, nullptr},
    {"DEFAULT_EXTENSION", TYP_STRING, 1, 0, nullptr, PK(default_extension)},
    {"DIALOG_PARENT", TYP_LONG, 1, 0, nullptr, PK(dialog_parent)},
    {"DIRECTORY", TYP_LONG, 1, KWO_KWF_VALUE | WDLG_DIRECTORY, nullptr, PK(flags)},
    {"DISPLAY_NAME", TYP_STRING, 1, 0, nullptr, PK(display_name)},
    {"FILE", TYP_STRING, 1, 0, nullptr, PK(file)},
    {"FILTER", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, PK(filter)},
    {"FIX_FILTER", TYP_LONG, 1, KWO_KWF_VALUE | WDLG_FIX_FILTER, nullptr, PK(flags)},
    {"GET_PATH", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, PK(get_path)},
    {"GROUP", TYP_LONG, 1, 0, nullptr, PK(group)},
    {"INDEX_IN", TYP_LONG, 1, 0, PG(index_in_given), PK(index_in)},
    {"INDEX_OUT", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, PG(index_out_given), PK(index_out)},
    {"MULTIPLE_FILES", TYP_LONG, 1, KWO_KWF_VALUE | WDLG_MULTIPLE_FILES, nullptr, PK(flags)},
    {"MUST_EXIST", TYP_LONG, 1, KWO_KWF_VALUE | WDLG_MUST_EXIST, nullptr, PK(flags)},
    {"NOCONFIRM", TYP_LONG, 1, KWO_KWF_VALUE | WDLG_NOCONFIRM, nullptr, PK(flags)},
    {"OVERWRITE_PROMPT", TYP_LONG, 1, KWO_KWF_VALUE | WDLG_OVERWRITE_PROMPT, nullptr, PK(flags)},
    {"PATH", TYP_STRING, 1, 0, nullptr, PK(path)},
    {"READ", TYP_LONG, 1, KWO_KWF_VALUE | WDLG_READ, nullptr, PK(flags)},
    {"RESOURCE_NAME", TYP_STRING, 1, 0, nullptr, PK(resource_name)},
    {"TITLE", TYP_STRING, 1, 0, nullptr, PK(title)},
    {"WRITE", TYP_LONG, 1, KWO_KWF_VALUE | WDLG_WRITE, nullptr, PK(flags)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef PK
#undef PG

// The number of filter rows; FILTER is refused unless it is a string, a
// vector or an [N, 2] array.
KWO_MEMINT filter_rows(KWO_VARIABLE *f) {
  KWO_VarEnsureSimple(f);
  if (f->type != TYP_STRING) KWO_MessageVE_REQSTR(f, MSG_LONGJMP);
  // A scalar string counts as one row. A vector of 5 gives 5 and a [4, 2] array gives 4, but [2,
  // 4] is refused because its second dimension is not 2.
  if (!(f->flags & VAR_ARRAY)) return 1;
  const KWO_ARRAY *a = f->value.arr;
  if (a->n_dim == 1) return a->dim[0];
  if (a->n_dim == 2 && a->dim[1] == 2) return a->dim[0];
  KWO_Message(KWO_M_DLGPICK_FILTERDIM, MSG_LONGJMP);
  return 0;
}

KWO_VARIABLE *dialog_pickfile(int argc, KWO_VARIABLE *argv[], char *argk) {
  PickKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, pick_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  tk();
  WIDGET_DIALOG_REC dlg;
  dlg.kind = WDLG_FILE;
  int flags = kw.flags;
  // Choosing several directories is not supported. The message returns instead of stopping the
  // routine, and the dialog goes on as a single directory choice, so the result is then a scalar
  // string as well.
  if ((flags & WDLG_MULTIPLE_FILES) && (flags & WDLG_DIRECTORY)) {
    KWO_Message(KWO_M_WIDGET_DLGPICK_MULTIDIR, MSG_RET);
    flags &= ~WDLG_MULTIPLE_FILES;
  }
  // The overwrite prompt is kept only when WRITE is set too.
  if (!(flags & WDLG_WRITE)) flags &= ~WDLG_OVERWRITE_PROMPT;
  dlg.flags = flags;
  // GROUP wins over DIALOG_PARENT when it is nonzero; a GROUP of 0 falls back to DIALOG_PARENT.
  dlg.parent = parent_of(kw.group ? kw.group : kw.dialog_parent);
  dlg.title = text_of(kw.title);
  // An empty TITLE is treated like a missing one. DIRECTORY with WRITE, for example, gives "Please
  // Select a Directory for Writing".
  if (dlg.title.empty()) {
    dlg.title = (flags & WDLG_DIRECTORY) ? "Please Select a Directory" : "Please Select a File";
    if (flags & WDLG_READ) dlg.title += " for Reading";
    if (flags & WDLG_WRITE) dlg.title += " for Writing";
  }
  // The count is taken even when no index keyword is given, because this call is also what refuses
  // a malformed FILTER.
  KWO_MEMINT rows = kw.filter ? filter_rows(kw.filter) : 0;
  // An index means nothing without a filter list. When both index keywords are given, the message
  // names INDEX_IN.
  if (!kw.filter && (kw.index_in_given || kw.index_out_given))
    KWO_Message(KWO_M_CLIP_REQKEYWORD, MSG_LONGJMP, "FILTER", kw.index_in_given ? "INDEX_IN" : "INDEX_OUT");
  dlg.filter = kw.filter;
  // The starting row is capped at the last one: with 4 rows, INDEX_IN=9 selects row 3. A negative
  // index or a scalar filter leaves the request's initial filter_index alone.
  if (kw.index_in_given && kw.index_in >= 0 && kw.filter && (kw.filter->flags & VAR_ARRAY))
    dlg.filter_index = static_cast<int>(std::min<KWO_MEMINT>(kw.index_in, rows - 1));
  dlg.file = text_of(kw.file);
  dlg.path = text_of(kw.path);
  dlg.default_extension = text_of(kw.default_extension);
  dlg.resource_name = text_of(kw.resource_name);
  dlg.display_name = text_of(kw.display_name);
  dlg.get_path = kw.get_path;
  char *text = nullptr;
  {
    Lock lk;
    // The slot works on the request in both directions: filter_index and files are read back from
    // it below. The returned text is owned by this routine. Without a slot, GET_PATH is still
    // given a value, the empty string.
    if (tk().get_file_name) text = tk().get_file_name(&dlg);
    else if (dlg.get_path) store_string(dlg.get_path, "");
  }
  // Frees the slot's text on either return below. The text is still read while the result is being
  // built, so it cannot be released earlier.
  struct Free {
    char *p;
    ~Free() {
      if (p) KWO_MemFree(p);
    }
  } freed{text};
  // Written whether or not a name came back. If the slot leaves filter_index unchanged, the
  // program gets the starting index.
  if (kw.index_out) {
    KWO_VARIABLE *tmp = KWO_GettmpLong(dlg.filter_index);
    KWO_VarCopy(tmp, kw.index_out);
    KWO_Deltmp(tmp);
  }
  if (!(flags & WDLG_MULTIPLE_FILES)) return KWO_StrToSTRING(text ? text : "");
  // Each chosen name is one element, whatever characters it holds.
  std::vector<std::string> &names = dlg.files;
  // When the slot lists no names, the single text stands in, or an empty string if that is null
  // too. The result therefore has at least one element.
  if (names.empty()) names.emplace_back(text ? text : "");
  KWO_VARIABLE *out = nullptr;
  auto *s = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, (KWO_MEMINT)names.size(), 1, &out));
  for (size_t i = 0; i < names.size(); ++i) KWO_StrStore(&s[i], names[i].c_str());
  return out;
}

// ---- DIALOG_PRINTJOB, DIALOG_PRINTERSETUP

struct PrinterKw {
  int kw_free;
  KWO_LONG dialog_parent;
  KWO_STRING display_name;
  KWO_STRING resource_name;
  KWO_STRING title;
};
#define RK(f) KWO_KW_OFFSETOF2(PrinterKw, f)
KWO_KWDEF printer_kw[] = {
    {"DIALOG_PARENT", TYP_LONG, 1, 0, nullptr, RK(dialog_parent)},
    {"DISPLAY_NAME", TYP_STRING, 1, 0, nullptr, RK(display_name)},
    {"RESOURCE_NAME", TYP_STRING, 1, 0, nullptr, RK(resource_name)},
    {"TITLE", TYP_STRING, 1, 0, nullptr, RK(title)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef RK

// A printer object argument: refused unless it is one valid KWOgrPrinter.
void check_printer_object(KWO_VARIABLE *v) {
  // The file, array and type checks come first because the copy below reads exactly one object id
  // from the data.
  if (v->flags & VAR_FILE) KWO_MessageVE_NOFILE(v, MSG_LONGJMP);
  if (v->flags & VAR_ARRAY) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
  if (v->type != TYP_OBJREF) KWO_MessageVarError(KWO_M_REQOBJREF, v, MSG_LONGJMP);
  KWO_MEMINT n = 0;
  char *data = nullptr;
  KWO_VarGetData(v, &n, &data, 0);
  KWO_HVID id = 0;
  std::memcpy(&id, data, sizeof id);
  KWO_HEAPVAR *hv = KWO_ObjValidate(id, MSG_LONGJMP);
  KWO_OBJDEF *cls = hv ? KWO_ObjClassOf(hv) : nullptr;
  // The lookup may find no such identifier; that null is refused below together with an object of
  // the wrong class.
  KWO_IDENT *want = KWO_IdentHash("KWOGRPRINTER", 0, KWO_IDENT_FIND, MSG_RET, nullptr);
  if (!cls || !want || !KWO_ObjContainsClassByID(cls, want, MSG_RET))
    KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, "1", "KWOgrPrinter");
}

// Both printer routines run through here; setup selects the request kind and the slot, and
// everything else is common.
KWO_VARIABLE *printer_dialog(int argc, KWO_VARIABLE *argv[], char *argk, bool setup) {
  PrinterKw kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  const int n = KWO_KWProcessByOffset(argc, argv, argk, printer_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  tk();
  // The positional argument is optional. When present it is checked first, so a bad object raises
  // an error instead of giving 0.
  if (n > 0 && plain[0]) {
    check_printer_object(plain[0]);
    // The object's own printer device is made by object graphics, which
    // this build does not hold yet: as when making it fails, the answer is 0.
    return KWO_GettmpLong(0);
  }
  WIDGET_DIALOG_REC dlg;
  dlg.kind = setup ? WDLG_PRINTER_SETUP : WDLG_PRINT_JOB;
  dlg.title = text_of(kw.title);
  dlg.resource_name = text_of(kw.resource_name);
  dlg.display_name = text_of(kw.display_name);
  dlg.parent = parent_of(kw.dialog_parent);
  int answer = 0;
  {
    Lock lk;
    auto slot = setup ? tk().dialog_printer_setup : tk().dialog_print_job;
    if (slot) answer = slot(nullptr, &dlg);
  }
  // Any nonzero answer is reduced to 1; a missing slot leaves 0.
  return KWO_GettmpLong(answer ? 1 : 0);
}

KWO_VARIABLE *dialog_printjob(int argc, KWO_VARIABLE *argv[], char *argk) {
  return printer_dialog(argc, argv, argk, false);
}
KWO_VARIABLE *dialog_printersetup(int argc, KWO_VARIABLE *argv[], char *argk) {
  return printer_dialog(argc, argv, argk, true);
}

// ---- WIDGET_DISPLAYCONTEXTMENU

// The height a draw widget's y is counted from.
int draw_height(WIDGET_REC *w) {
  WIDGET_NATIVE *n = w->native;
  // Live geometry from the toolkit is preferred. The stored sizes serve only when there is no
  // geometry slot.
  if (tk().geometry) {
    WIDGET_GEOMETRY_REC g{};
    tk().geometry(w, &g);
    int h = static_cast<int>(g.draw_ysize);
    // A scrolling draw widget can be taller than its visible part, and y counts within the visible
    // part: a drawing 1000 high in a window of 300 gives 300.
    if (n && n->scroll) h = std::min(h, static_cast<int>(g.ysize));
    return h;
  }
  // Without native data the size kept in the widget record has to do.
  return n ? static_cast<int>(n->draw_ysize) : w->ysize;
}

void widget_displaycontextmenu(int, KWO_VARIABLE *argv[], char *) {
  tk();
  WIDGET_REC *parent = parent_of(long_arg(argv[0]));
  const KWO_LONG x = long_arg(argv[1]);
  KWO_LONG y = long_arg(argv[2]);
  WIDGET_REC *menu = parent_of(long_arg(argv[3]));
  // parent_of lets 0 through as null, but this routine needs both widgets, so a zero id is refused
  // here.
  if (!parent) KWO_Message(KWO_M_WIDGET_BADID, MSG_LONGJMP, (KWO_LONG)0);
  if (!menu) KWO_Message(KWO_M_WIDGET_BADID, MSG_LONGJMP, (KWO_LONG)0);
  // A base that was not created as a context menu is ignored without an error.
  if (!(menu->options & KWO_WOPT_CONTEXT_MENU)) return;
  // Draw widgets count y from the bottom and the popup is placed from the top, so y is flipped.
  // With a height of 200, y=0 becomes 199 and y=199 becomes 0.
  if (parent->type == KWO_WIDGET_DRAW) y = draw_height(parent) - y - 1;
  Lock lk;
  if (tk().track_popup_menu) tk().track_popup_menu(parent, static_cast<int>(x), static_cast<int>(y), menu);
}

// ---- WIDGET_GET_RESOURCE, WIDGET_SET_RESOURCE

struct ResourceKw {
  int kw_free;
  int type;
  KWO_LONG top;
};
KWO_KWDEF resource_kw[] = {
    {"", 0, 0, 0, nullptr, nullptr},
    {"BYTE", TYP_LONG, 1, KWO_KWF_VALUE | 0, nullptr, KWO_KW_OFFSETOF2(ResourceKw, type)},
    {"INT", TYP_LONG, 1, KWO_KWF_VALUE | 2, nullptr, KWO_KW_OFFSETOF2(ResourceKw, type)},
    {"LONG", TYP_LONG, 1, KWO_KWF_VALUE | 3, nullptr, KWO_KW_OFFSETOF2(ResourceKw, type)},
    {"POINTER", TYP_LONG, 1, KWO_KWF_VALUE | 4, nullptr, KWO_KW_OFFSETOF2(ResourceKw, type)},
    {"SHORT", TYP_LONG, 1, KWO_KWF_VALUE | 1, nullptr, KWO_KW_OFFSETOF2(ResourceKw, type)},
    {"TOP", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(ResourceKw, top)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// This toolkit has no resources: every name is refused, once the id and the
// name have been checked.
void refuse_resource(int argc, KWO_VARIABLE *argv[], char *argk) {
  ResourceKw kw{};
  // Room for the three arguments of WIDGET_SET_RESOURCE; WIDGET_GET_RESOURCE passes two, and the
  // last entry then stays null.
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, resource_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  tk();
  const KWO_LONG id = long_arg(plain[0]);
  // parent_of has already refused unknown ids, so the only value that reaches this message is 0.
  if (!parent_of(id)) KWO_Message(KWO_M_WIDGET_BADID, MSG_LONGJMP, id);
  KWO_VARIABLE *name = plain[1];
  KWO_VarEnsureSimple(name);
  if (name->flags & VAR_ARRAY) KWO_MessageVE_NOTSCALAR(name, MSG_LONGJMP);
  if (name->type != TYP_STRING) KWO_MessageVE_REQSTR(name, MSG_LONGJMP);
  // text_of supplies a terminated string even when the name is empty, and the temporary lives
  // until the message call ends.
  KWO_Message(KWO_M_WIDGET_BADRESNAME, MSG_LONGJMP, text_of(name->value.str).c_str());
}

KWO_VARIABLE *widget_get_resource(int argc, KWO_VARIABLE *argv[], char *argk) {
  refuse_resource(argc, argv, argk);
  // Not reached in practice, because refuse_resource leaves through an error on every path.
  return nullptr;
}
void widget_set_resource(int argc, KWO_VARIABLE *argv[], char *argk) { refuse_resource(argc, argv, argk); }

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
constexpr int kKw = KWO_SYSFUN_DEF_F_BUILTIN | KWO_SYSFUN_DEF_F_KEYWORDS;
// The two numbers in each row are the least and most positional arguments, which the routines rely
// on when they read plain without testing it. WIDGET_MESSAGE is a second name for dialog_message.
KWO_SYSFUN_DEF2 dialog_functions[] = {
    {FN(dialog_message), "DIALOG_MESSAGE", 1, 1, kKw, nullptr},
    {FN(dialog_pickfile), "DIALOG_PICKFILE", 0, 0, kKw, nullptr},
    {FN(dialog_printersetup), "DIALOG_PRINTERSETUP", 0, 1, kKw, nullptr},
    {FN(dialog_printjob), "DIALOG_PRINTJOB", 0, 1, kKw, nullptr},
    {FN(widget_get_resource), "WIDGET_GET_RESOURCE", 2, 2, kKw, nullptr},
    {FN(dialog_message), "WIDGET_MESSAGE", 1, 1, kKw, nullptr},
};
KWO_SYSFUN_DEF2 dialog_procedures[] = {
    {FN(widget_displaycontextmenu), "WIDGET_DISPLAYCONTEXTMENU", 4, 4, KWO_SYSFUN_DEF_F_BUILTIN, nullptr},
    {FN(widget_set_resource), "WIDGET_SET_RESOURCE", 3, 3, kKw, nullptr},
};
#undef FN

}  // namespace

extern "C" {

// Blends an RGBA byte image of [width, height, 4] onto one background colour and returns a new
// temporary of [width, height, 3]. The input is not modified. Any other type or shape gives null
// rather than an error, so the caller must test the result.
KWO_EXPORT KWO_VARIABLE *KWO_WidgetBitmapBlend(KWO_VARIABLE *image, int red, int green, int blue, int grey) {
  if (!image || image->type != TYP_BYTE || !(image->flags & VAR_ARRAY) || (image->flags & VAR_FILE)) return nullptr;
  const KWO_ARRAY *a = image->value.arr;
  if (a->n_dim != 3 || a->dim[2] != 4) return nullptr;
  // The channels are stored as whole planes, one after another. For a 2 by 3 image a plane is 6
  // bytes: red starts at 0, green at 6, blue at 12 and alpha at 18.
  const size_t plane = static_cast<size_t>(a->dim[0]) * static_cast<size_t>(a->dim[1]);
  const UCHAR *src = a->data;
  KWO_MEMINT dims[3] = {a->dim[0], a->dim[1], 3};
  KWO_VARIABLE *out = nullptr;
  auto *dst = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(TYP_BYTE, 3, dims, 0, &out));
  // Only the low byte of each colour is kept, so 256 becomes 0 instead of being clamped to 255.
  const unsigned bg[3] = {(unsigned)red & 0xFF, (unsigned)green & 0xFF, (unsigned)blue & 0xFF};
  const UCHAR *alpha = src + 3 * plane;
  for (size_t i = 0; i < plane; ++i) {
    const unsigned al = alpha[i];
    if (grey) {
      const double lum = 0.11 * src[2 * plane + i] + 0.59 * src[plane + i] + 0.3 * src[i];
      // Averaging the brightness with 255 gives a pale, washed-out grey: 0 becomes 127 and 100
      // becomes 177.
      const unsigned g = (static_cast<unsigned>(static_cast<UCHAR>(static_cast<int>(lum))) + 255) >> 1;
      // The same grey goes to all three channels, but each is mixed with its own background value,
      // so a coloured background still shows through.
      for (int c = 0; c < 3; ++c) dst[c * plane + i] = static_cast<UCHAR>(g * al / 255 + (255 - al) * bg[c] / 255);
    } else {
      // Alpha 255 gives the source exactly and 0 gives the background. Each product is divided
      // separately and rounds down: source 200, alpha 128 and background 100 give 100 + 49 = 149.
      // The sum cannot exceed 255.
      for (int c = 0; c < 3; ++c)
        dst[c * plane + i] = static_cast<UCHAR>(src[c * plane + i] * al / 255 + bg[c] * (255 - al) / 255);
    }
  }
  return out;
}

// The second argument is 1 for the function table and 0 for the procedure table. The counts come
// from the table sizes, so a new row needs no change here.
void kwo_register_dialog_routines(void) {
  KWO_SysRtnAdd(dialog_functions, 1, static_cast<int>(sizeof dialog_functions / sizeof dialog_functions[0]));
  KWO_SysRtnAdd(dialog_procedures, 0, static_cast<int>(sizeof dialog_procedures / sizeof dialog_procedures[0]));
}
}
