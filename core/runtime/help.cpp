// HELP: the routine, its output capture, the default listing of a scope, the
// one-line value description used by every listing, the compiled-routine
// listings and the traceback lines.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/interp_int.h"
#include "compiler/opcodes.h"
#include "kwo.h"
#include "kwo/dgraphics.h"
#include "runtime/areas.h"
#include "runtime/debug_int.h"
#include "runtime/msg_int.h"
#include "runtime/registry_int.h"

// HELP,/SAVEFILE, from the save files.
extern "C" void KWO_SaveFileHelp(void);

std::string kwo_reg_format_scalar(int type, const void *data, bool full);

namespace {

// Indexed by mode and zero at start. A non-null slot takes the place of the matching case in
// run_mode, so a listing can be supplied from elsewhere without touching that switch.
KWO_HELP_LISTING_FUNC listings[KWO_HELP_MODE_COUNT];

// ---- output capture (HELP, OUTPUT=var)

std::vector<std::vector<std::string>> capture_stack;
// The unfinished line of the running capture. Text stays here until a piece arrives with the
// newline flag, and kwo_reg_help stores whatever is left when the listing ends.
std::string capture_line;

// Gathers output pieces into whole lines. A piece "A" without the newline flag followed by "B"
// with it stores the single line "AB" in the innermost capture.
void capture_out(uint32_t flags, const char *text, uint32_t len) {
  // back() on an empty vector is undefined, so text that arrives with no capture open is dropped.
  if (capture_stack.empty()) return;
  capture_line.append(text, len);
  if (flags & KWO_TOUT_F_NLPOST) {
    capture_stack.back().push_back(capture_line);
    capture_line.clear();
  }
}

// Appends text to the pending output line.
int out_text(const std::string &s) { return KWO_ToutPrintf(KWO_TOUT_F_MORE, "%s", s.c_str()); }

// Prints one whole line.
void out_line(const std::string &s) { KWO_ToutPrintf(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, "%s", s.c_str()); }

int pending_column() { return KWO_ToutPendingLength(); }

// Source position of a frame's current statement: the line and the source
// file (NULL when the statement has no line record).
void frame_position(KWO_FRAME *f, int *line, const char **file) {
  if (!kwo_debug::frame_position(f, file, line, nullptr)) *file = nullptr;
}

// Symbol links are stored as distances back from the end of the block's data rather than as
// pointers. Distance 0 means no symbol and ends the chains walked in routine_line and
// KWO_HelpScope.
KWO_SYMBOL *sym_at(PROBLK *r, uint32_t dist) {
  return dist ? reinterpret_cast<KWO_SYMBOL *>(r->data_end - dist) : nullptr;
}

}  // namespace

extern "C" {

// Modes outside 1 to KWO_HELP_MODE_COUNT - 1 are ignored without a message. Passing a null fn
// brings the built-in branch of run_mode back into use.
void KWO_HelpSetListing(int mode, KWO_HELP_LISTING_FUNC fn) {
  if (mode > 0 && mode < KWO_HELP_MODE_COUNT) listings[mode] = fn;
}

}  // extern "C"

namespace {

// A quoted string cut to the room left on a line of the given width.
int print_quoted(int width, KWO_STRING *str) {
  // Thirteen columns are held back from the width. After the 27 columns that KWO_HelpVariableLine
  // normally writes first, a width of 80 leaves 80 - 27 - 13 = 40 characters: a string of 40
  // prints whole, one of 41 is cut to 40 and gets the dots.
  int room = width - pending_column() - 13;
  // A long prefix can make the room negative: at column 75 of 80 it would be -8. The floor of 16
  // keeps the length passed to substr valid and still shows a useful piece.
  if (room < 16) room = 16;
  // The length comes from slen, and a null or empty string becomes '' in the output.
  std::string t = (str && str->slen > 0 && str->s) ? std::string(str->s, static_cast<size_t>(str->slen)) : "";
  if (static_cast<int>(t.size()) <= room) return out_text("'" + t + "'");
  // The cap of 255 touches only strings that are already too long for the room. With a room of
  // 360, a string of 300 prints whole while one of 361 is cut to 255.
  int n = std::min(room, 255);
  return out_text("'" + t.substr(0, static_cast<size_t>(n)) + "'...");
}

}  // namespace

extern "C" {

int KWO_HelpPrintString(int print_flags, int term_width_flag, KWO_STRING *str) {
  // The terminal's width counts only when it is above 80, so a narrow terminal gets the same cut
  // as the fixed width.
  return print_quoted(term_width_flag ? std::max(kwo_reg_term_columns(), 80) : 80, str);
}

// Writes the description in stages (prefix, structure tag, file association, then dimensions or
// the value) and returns the sum of what out_text reported. The line is left open, so the caller
// has to end it. A non-null data replaces the variable's own value for scalars only; arrays are
// described from var alone.
int KWO_HelpItem(int print_flags, int width_flag, KWO_VARIABLE *var, void *data, const char *prefix_fmt,
                 int type_name_flag) {
  int n = 0;
  bool full = print_flags & KWO_HELP_PF_FULL;
  char buf[256];
  if (prefix_fmt) {
    // Despite its name the prefix is copied through "%s", so a percent sign in it prints as it is.
    // Anything past 255 characters is cut by the buffer.
    std::snprintf(buf, sizeof buf, "%s", prefix_fmt);
    n += out_text(buf);
  }
  if (var->type == TYP_STRUCT) {
    KWO_STRUCTDEF *d = var->value.s.sdef;
    // Only the tag is written here. A structure array goes on to get its dimensions below, while a
    // structure without the array flags returns just before the value is read.
    n += out_text(std::string("-> ") + ((d && d->id) ? d->id->name : "<Anonymous>") + " ");
  }
  if (var->flags & VAR_FILE) {
    KWO_ARRAY *a = var->value.arr;
    const char *fname = KWO_FileUnitName(a->file_unit);
    // Built as a string: a file name may be longer than any fixed buffer.
    std::string s = fname ? std::string("File<") + fname + ">"
                          : "File<Closed file unit " + std::to_string(a->file_unit) + ">";
    if (a->flags & KWO_A_FILE_PACKED) s += ", Packed";
    // For a file variable the array's data pointer carries a file offset, not an address, so it is
    // converted to a number and never followed. Offset 0 is left out of the text.
    KWO_MEMINT off = static_cast<KWO_MEMINT>(reinterpret_cast<uintptr_t>(a->data));
    if (off != 0) s += ", Offset<" + std::to_string(static_cast<long long>(off)) + ">";
    n += out_text(s + " ");
  }
  // Arrays are described by shape and never by content. With type_name_flag clear a 3 by 4 array
  // reads "Array[3, 4]", because KWO_HelpVariableLine has already put the type in its own column;
  // with the flag set the type name stands in place of "Array".
  if (var->flags & (VAR_NOT_SCALAR)) {
    KWO_ARRAY *a = var->value.arr;
    std::string s;
    if (a->flags & KWO_A_SHM) {
      const char *seg = KWO_ShmSegmentNameOf(a->data);
      s += std::string("SharedMemory<") + (seg ? seg : "") + "> ";
    }
    if (type_name_flag)
      s += (var->type == TYP_BYTE && (var->flags & VAR_BOOLEAN)) ? "BOOLEAN" : KWO_TypeNamePlain(var->type);
    else
      s += "Array";
    s += "[";
    for (int d = 0; d < a->n_dim; ++d) {
      if (d) s += ", ";
      s += std::to_string(static_cast<long long>(a->dim[d]));
    }
    s += "]";
    return n + out_text(s);
  }
  if (var->type == TYP_STRUCT) return n;
  const void *p = data ? data : static_cast<const void *>(&var->value);
  switch (var->type) {
    case TYP_UNDEFINED: return n + out_text((var->flags & VAR_NULL) ? "!NULL" : "<Undefined>");
    case TYP_STRING: {
      KWO_STRING s = *static_cast<const KWO_STRING *>(p);
      // The width flag asks for the terminal's width; type names are wanted
      // by the variable views, which show strings on a wide line.
      if (type_name_flag) return n + print_quoted(256, &s);
      return n + KWO_HelpPrintString(print_flags, width_flag, &s);
    }
    case TYP_POINTER:
    case TYP_OBJREF: {
      KWO_HVID id = *static_cast<const KWO_HVID *>(p);
      std::string s = KWO_HeapVarName(id, var->type == TYP_POINTER, 1);
      if (full) {
        // A null id is not looked up. Both a null reference and an id with no heap variable behind
        // it show refcount=0.
        KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
        std::snprintf(buf, sizeof buf, "  refcount=%d", hv ? hv->refcount : 0);
        s += buf;
      }
      return n + out_text(s);
    }
    case TYP_BYTE:
      // Only a byte flagged as boolean is worded as true or false. A plain byte falls through to
      // the general scalar format.
      if (var->flags & VAR_BOOLEAN) return n + out_text(*static_cast<const UCHAR *>(p) ? "true (1)" : "false (0)");
      [[fallthrough]];
    default: return n + out_text(kwo_reg_format_scalar(var->type, p, full));
  }
}

// Settles the name first, because the filter, the hidden-name test and the overload call all use
// it. The order is the name passed in, then "<Expression>" for constants and temporaries, then a
// lookup in the frame.
void KWO_HelpVariableLine(int print_flags, KWO_VARIABLE *var, KWO_FRAME *frame, const char *names, const char *name,
                          const char *prefix_fmt) {
  const char *label = (var->type == TYP_BYTE && (var->flags & VAR_BOOLEAN)) ? "BOOLEAN  " : KWO_TypeNamePadded(var->type);
  std::string nm;
  if (name) nm = name;
  else if (var->flags & (VAR_CONSTANT | VAR_TEMPORARY)) nm = "<Expression>";
  else nm = KWO_VarNameFrame(var, frame);
  if (names && !kwo_reg_name_match(names, nm.c_str())) return;
  // Tested after the filter and regardless of it, so variables with this prefix stay out of the
  // listing even when NAMES matches them.
  if (nm.rfind("_KWO_HIDDEN_WBV_", 0) == 0) return;
  // A single object whose class overloads help describes itself: the method gets the variable's
  // name and returns a string or an array of strings. Arrays of object references skip this and
  // get the ordinary line.
  if (var->type == TYP_OBJREF && !(var->flags & VAR_NOT_SCALAR) && KWO_ObjHasOverloads(var)) {
    KWO_VARIABLE *arg = KWO_StrToSTRING(nm.c_str());
    KWO_VARIABLE *res = KWO_Gettmp();
    KWO_OverloadCallMethod("_OVERLOADHELP", var, res, 1, &arg);
    KWO_Deltmp(arg);
    // The type must be checked before the result is read, since the code below treats its storage
    // as KWO_STRINGs.
    if (res->type != TYP_STRING)
      KWO_Message(KWO_M_OBJ_OVLILLEGALVALUE, MSG_LONGJMP, "_overloadHelp", nm.c_str());
    KWO_MEMINT cnt = (res->flags & VAR_ARRAY) ? res->value.arr->n_elts : 1;
    auto *strs = (res->flags & VAR_ARRAY) ? reinterpret_cast<KWO_STRING *>(res->value.arr->data) : &res->value.str;
    // One empty string counts as no answer and falls through to the standard line. An array of two
    // empty strings does count, and prints two blank lines.
    bool printed = cnt > 1 || strs[0].slen > 0;
    for (KWO_MEMINT i = 0; printed && i < cnt; ++i) {
      std::string t = strs[i].slen > 0 ? std::string(strs[i].s, static_cast<size_t>(strs[i].slen)) : "";
      out_line(t);
    }
    KWO_Deltmp(res);
    if (printed) return;
  }
  char buf[1200];
  // The name column is 16 wide, so a name of 15 still leaves a blank before the type. From 16
  // characters on, the name takes a line of its own and 16 blanks stand in for it on the next,
  // which keeps the type and the " = " in the same columns.
  if (nm.size() < 16) {
    std::snprintf(buf, sizeof buf, "%-16s%-8s = ", nm.c_str(), label);
    out_text(buf);
  } else {
    out_line(nm);
    std::snprintf(buf, sizeof buf, "                %-8s = ", label);
    out_text(buf);
  }
  KWO_HelpItem(print_flags, 1, var, nullptr, prefix_fmt, 0);
  kwo_reg_end_line();
}

}  // extern "C"

namespace {

// The last stop's report: its prefix ("Breakpoint at:", "Interrupted at:",
// ...), the frame and the statement it was made for.
struct StopReport {
  std::string prefix;
  // Used only for comparison by address and never dereferenced through this record, so it may
  // outlast the frame it points to.
  KWO_FRAME *frame = nullptr;
  // Tells two stops in the same frame apart: the frame alone would also match a report left from
  // an earlier statement.
  UCHAR *statement = nullptr;
} g_stop_report;

// One traceback line: the prefix in a field of width w, the routine, and
// its line and file when known.
void traceback_line(int action, int w, const char *prefix, const char *rname, int ln, const char *file) {
  // The file is tested before the line number, because frame_position signals a missing line
  // record through a null file. Without both, the shorter message form is used.
  if (file && ln > 0)
    KWO_Message(KWO_M_TRCBCK_FULL, action, w, prefix, rname, ln, file);
  else
    KWO_Message(KWO_M_TRCBCK, action, w, prefix, rname);
}

// Returns null for a missing frame and for an unnamed routine alike. Each caller decides whether
// to put "$MAIN$" in its place.
const char *frame_routine_name(KWO_FRAME *f) {
  return (f && f->routine && f->routine->name) ? f->routine->name->name : nullptr;
}

}  // namespace

void kwo_stop_report_error() {
  KWO_FRAME *f = KWO_FrameCurrent;
  // A stop that made no report of its own is a STOP with values (it prints
  // them instead).
  const bool reported = f && f == g_stop_report.frame && f->stop_statement == g_stop_report.statement;
  // The saved prefix is used only if both the frame and its stop statement match the record that
  // KWO_Traceback made under flag 0x4; otherwise an old "Breakpoint at:" could be attached to a
  // later stop.
  const std::string prefix = reported ? g_stop_report.prefix : "Stop encountered:";
  int ln;
  const char *file;
  frame_position(f, &ln, &file);
  const char *rname = frame_routine_name(f);
  traceback_line(MSG_RET | KWO_MSG_ATTR_NOPRINT, static_cast<int>(prefix.size()), prefix.c_str(),
                 rname ? rname : "$MAIN$", ln, file);
}

extern "C" {

// The low 16 bits of flags are options and the rest are message attributes passed on with each
// line. 0x1 walks all callers instead of the current frame alone, 0x2 hands the whole job to
// KWO_MessagePrintTraceback and returns before the other options are looked at, and 0x4 records
// the stop.
void KWO_Traceback(const char *prefix, int flags) {
  const int attrs = flags & ~0xFFFF;
  if (flags & 0x2) {
    KWO_MessagePrintTraceback(prefix ? prefix : "", flags & 0x1);
    return;
  }
  std::string pre = prefix ? prefix : "";
  // The prefix appears on the first line only. Later lines pass an empty prefix with the same
  // width, so after "At" they are padded by 2 and the routine names line up.
  int w = static_cast<int>(pre.size());
  bool first = true;
  KWO_SYSFUN_DEF2 *cur = KWO_InterpCurrentSysrtn();
  int paging = 0;
  // The paging attribute is added only when the traceback is printed from within HELP; other
  // callers get plain lines.
  if (cur && cur->name && std::strcmp(cur->name, "HELP") == 0) paging = KWO_MSG_ATTR_MORE;
  auto line = [&](const char *rname, int ln, const char *file) {
    traceback_line(MSG_INFO | attrs | paging, w, first ? pre.c_str() : "", rname, ln, file);
    first = false;
  };
  if (flags & 0x4) {
    int ln;
    const char *file;
    frame_position(KWO_FrameCurrent, &ln, &file);
    // Remembered so that kwo_stop_report_error can later repeat this prefix for the same stop.
    g_stop_report = {pre, KWO_FrameCurrent, KWO_FrameCurrent ? KWO_FrameCurrent->statement : nullptr};
    KWO_UicbDebugSend(file, ln, frame_routine_name(KWO_FrameCurrent));
  }
  // The system routine now running has no frame entry of its own, so it is put at the top by name.
  // HELP is left out, as it would otherwise appear in its own listing.
  if ((flags & 0x1) && cur && cur->name && std::strcmp(cur->name, "HELP") != 0) line(cur->name, 0, nullptr);
  std::vector<TraceEntry> entries;
  int count = 0;
  for (KWO_FRAME *f = KWO_FrameCurrent; f; f = KWO_FrameCaller(f)) {
    // A caller's frame may be inside a system routine that led to the frame below it, so that
    // routine is listed between the two. The current frame is excluded because its system routine
    // was dealt with before the loop.
    if (f != KWO_FrameCurrent && f->sysrtn && f->sysrtn->name) entries.push_back({f->sysrtn->name, 0, nullptr, {}});
    int ln;
    const char *file;
    frame_position(f, &ln, &file);
    const char *rname = (f->routine && f->routine->name) ? f->routine->name->name : "$MAIN$";
    entries.push_back({rname, ln, file, {}});
    if (!(flags & 0x1)) break;
    // Deep recursion can make this walk long, so every 100th frame polls for an interrupt. The
    // entries gathered up to then are still printed.
    if (++count % 100 == 0 && KWO_BailOut(0)) break;
  }
  // Printing waits until the walk is over because folding works on the complete list. A non-empty
  // fold text replaces the routine name of its entry.
  for (const TraceEntry &e : kwo_fold_traceback(entries)) line(e.fold.empty() ? e.routine : e.fold.c_str(), e.line, e.file);
}

}  // extern "C"

// ---- compiled-routine listings

namespace {

struct RoutineListCtx {
  KWO_HELP_OPTIONS *opts;
  int column;  // BRIEF column state
};

// Tree callback that prints one routine. A skipped routine returns 1 so the traversal goes on,
// while a printed one returns the pager's answer so that the user can end the listing.
int routine_line(KWO_IDENT *key, void *value, void *user) {
  auto *c = static_cast<RoutineListCtx *>(user);
  auto *r = static_cast<PROBLK *>(value);
  if (!r) return 1;
  // Hidden routines appear only with FULL. The next test drops blocks without code in either case.
  if ((r->flags & KWO_OPT_HIDDEN) && !c->opts->full) return 1;
  if (!r->code) return 1;
  if (c->opts->names && !kwo_reg_name_match(c->opts->names, key->name)) return 1;
  if (c->opts->brief) return KWO_HelpPrintIdent(key, value, &c->column);
  int width = kwo_reg_term_columns();
  int indent = width <= 50 ? 17 : 25;
  // Grows in steps of 8 and always leaves at least two blanks after the name. On a wide terminal a
  // name of 23 gives 16 + 9 = 25, the normal indent, and one of 30 gives 24 + 9 = 33.
  int pad = std::max(indent, (key->len / 8) * 8 + 9);
  char buf[1100];
  std::snprintf(buf, sizeof buf, "%-*s", pad, key->name);
  int col = out_text(buf);
  if (c->opts->source_files) {
    const char *src = KWO_ProgramBlockSourceName(r);
    std::string t = std::string(" ") + (src ? src : "");
    // A source name that would pass the right edge moves whole to the next line instead of being
    // broken.
    if (col + static_cast<int>(t.size()) > width) {
      kwo_reg_end_line();
      col = 0;
    }
    out_text(t);
  } else {
    // Like the symbol links, kw_names is a distance back from data_end with 0 for none. The table
    // is indexed by parameter, and a null entry marks a parameter without a keyword name.
    KWO_IDENT **kw = r->kw_names ? reinterpret_cast<KWO_IDENT **>(r->data_end - r->kw_names) : nullptr;
    for (int i = 0; i < r->nparams; ++i) {
      std::string p;
      if (kw && kw[i]) {
        p = kw[i]->name;
      } else {
        for (KWO_SYMBOL *s = sym_at(r, r->first_sym); s; s = sym_at(r, s->next)) {
          // Parameter i owns the slot at byte offset i * sizeof(KWO_VARIABLE), so its name is
          // found by searching the symbols for that offset. Names found here are put in lower
          // case, while keyword names above keep their stored case.
          if (!s->common && s->slot == i * static_cast<int32_t>(sizeof(KWO_VARIABLE))) {
            p = s->name->name;
            for (auto &ch : p) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            break;
          }
        }
      }
      p += " ";
      // The text includes its trailing blank and must stay below the width. At width 80 and column
      // 75, "data " reaches 80 and goes to a new line, indented by the normal indent even if the
      // name column was wider.
      if (col + static_cast<int>(p.size()) >= width) {
        kwo_reg_end_line();
        col = out_text(std::string(static_cast<size_t>(indent), ' '));
      }
      col += out_text(p);
    }
  }
  kwo_reg_end_line();
  return KWO_ToutMoreContinue();
}

void list_routines(KWO_HELP_OPTIONS *opts) {
  RoutineListCtx ctx{opts, 0};
  // With neither option set both lists are printed; kwo_reg_help sets at most one of the two.
  bool procs = !opts->functions_only, funcs = !opts->procedures_only;
  if (procs) {
    KWO_ToutPrintf(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, "Compiled Procedures:");
    if (KWO_RBtreeUserProcedures) KWO_RBtreeTraverse_ID(KWO_RBtreeUserProcedures, &ctx, routine_line);
    // BRIEF leaves its last row open, so the row is ended and the column reset here. Otherwise the
    // functions, which share ctx, would start in the middle of a row.
    if (opts->brief && ctx.column) {
      kwo_reg_end_line();
      ctx.column = 0;
    }
  }
  if (funcs && KWO_ToutMoreContinue()) {
    if (procs) kwo_reg_end_line();
    KWO_ToutPrintf(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, "Compiled Functions:");
    if (KWO_RBtreeUserFunctions) KWO_RBtreeTraverse_ID(KWO_RBtreeUserFunctions, &ctx, routine_line);
    if (opts->brief && ctx.column) kwo_reg_end_line();
  }
}

}  // namespace

// Explicit arguments are listed alone. Without them the scope at the given level is shown, with
// the traceback before its variables and the compiled routines after them; a NAMES filter drops
// those two parts and leaves just the matching variables.
extern "C" void KWO_HelpScope(int argc, KWO_VARIABLE *argv[], int level, KWO_HELP_OPTIONS *opts) {
  KWO_FRAME *frame = KWO_FrameAtLevel(level);
  int pf = KWO_HELP_PF_PAGE | (opts->full ? KWO_HELP_PF_FULL : 0);
  if (argc > 0) {
    for (int i = 0; i < argc && KWO_ToutMoreContinue(); ++i)
      KWO_HelpVariableLine(pf, argv[i], frame, opts->names, nullptr, nullptr);
    return;
  }
  if (!opts->names) KWO_Traceback("At", 0x1);
  if (frame && frame->routine) {
    PROBLK *r = frame->routine;
    for (KWO_SYMBOL *s = sym_at(r, r->first_sym); s && KWO_ToutMoreContinue(); s = sym_at(r, s->next)) {
      KWO_VARIABLE *v = KWO_VarInfoVptrFromSymbol(s, frame);
      if (!v) continue;
      // A local variable is named by its symbol, but a common one gets its name from a lookup in
      // the frame.
      std::string nm = s->common ? KWO_VarNameFrame(v, frame) : s->name->name;
      KWO_HelpVariableLine(pf, v, frame, opts->names, nm.c_str(), nullptr);
    }
  }
  if (!opts->names && KWO_ToutMoreContinue()) list_routines(opts);
}

// ---- the HELP routine

namespace {

// Filled by KWO_KWProcessByOffset through the offsets in help_kw. The _there members record that a
// keyword was given at all, which separates LEVEL=0 or FUNCTIONS=0 from a keyword left out.
struct HelpKw {
  int kw_free;
  int all_keys, breakpoints, bridge, brief, device, dlm, enable_test, files, full;
  int functions, functions_there;
  int handles, heap_variables, keys, lambda, last_message;
  int level, level_there;
  int memory, messages;
  KWO_STRING names;
  int names_there;
  int objects;
  KWO_VARIABLE *output;
  int output_there;
  KWO_VARIABLE *calls;
  int calls_there;
  int path_cache, preferences;
  int procedures, procedures_there;
  int ptr, rbtrees, recall_commands, routines, savefile, shared_memory, signal, source_files;
  int structures, structures_there;
  int system_variables, tempvars, thread, timestamp, traceback, undocumented, u_ident, u_strconst, widgets;
};

#define OFF(f) KWO_KW_OFFSETOF2(HelpKw, f)
#define FLAG(n, f) {n, TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(f)}
// The table is static while HelpKw lives on the stack of each call, so entries hold offsets
// instead of addresses. The slot for the "given" flag has pointer type, hence the cast of an
// offset to int *.
#define FLAGP(n, f, p) {n, TYP_LONG, 1, KWO_KWF_ZERO, reinterpret_cast<int *>(OFF(p)), OFF(f)}
// Entries stand in ASCII order, where the underscore sorts after capital letters, so U_IDENT
// follows UNDOCUMENTED. The entry with a null name ends the table.
KWO_KWDEF help_kw[] = {
    FLAG("ALL_KEYS", all_keys),
    FLAG("BREAKPOINTS", breakpoints),
    FLAG("BRIDGE", bridge),
    FLAG("BRIEF", brief),
    {"CALLS", 0, 1, KWO_KWF_OUTPUT, reinterpret_cast<int *>(OFF(calls_there)), OFF(calls)},
    FLAG("DEVICE", device),
    FLAG("DLM", dlm),
    FLAG("ENABLE_TEST_SYSRTNS", enable_test),
    FLAG("FILES", files),
    FLAG("FULL", full),
    FLAGP("FUNCTIONS", functions, functions_there),
    FLAG("HANDLES", handles),
    FLAG("HEAP_VARIABLES", heap_variables),
    FLAG("KEYS", keys),
    FLAG("LAMBDA", lambda),
    FLAG("LAST_MESSAGE", last_message),
    FLAGP("LEVEL", level, level_there),
    FLAG("MEMORY", memory),
    FLAG("MESSAGES", messages),
    {"NAMES", TYP_STRING, 1, KWO_KWF_ZERO, reinterpret_cast<int *>(OFF(names_there)), OFF(names)},
    FLAG("OBJECTS", objects),
    {"OUTPUT", 0, 1, KWO_KWF_OUTPUT, reinterpret_cast<int *>(OFF(output_there)), OFF(output)},
    FLAG("PATH_CACHE", path_cache),
    FLAG("PREFERENCES", preferences),
    FLAGP("PROCEDURES", procedures, procedures_there),
    FLAG("PTR", ptr),
    FLAG("RBTREES", rbtrees),
    FLAG("RECALL_COMMANDS", recall_commands),
    FLAG("ROUTINES", routines),
    FLAG("SAVEFILE", savefile),
    FLAG("SHARED_MEMORY", shared_memory),
    FLAG("SIGNAL", signal),
    FLAG("SOURCE_FILES", source_files),
    FLAGP("STRUCTURES", structures, structures_there),
    FLAG("SYSTEM_VARIABLES", system_variables),
    FLAG("TEMPVARS", tempvars),
    FLAG("THREAD", thread),
    FLAG("TIMESTAMP", timestamp),
    FLAG("TRACEBACK", traceback),
    FLAG("UNDOCUMENTED", undocumented),
    FLAG("U_IDENT", u_ident),
    FLAG("U_STRCONST", u_strconst),
    FLAG("WIDGETS", widgets),
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef FLAG
#undef FLAGP
#undef OFF

struct ModeDef {
  const char *name;
  // A pointer to member, which lets one loop in kwo_reg_help test the flag of every mode.
  int HelpKw::*field;
  int mode;
  // When set, the mode is refused as an unknown keyword unless UNDOCUMENTED is given as well.
  bool undocumented;
};

// Holds only keywords that choose a listing, of which one call may use one. FUNCTIONS and
// PROCEDURES are absent because they can be combined with each other and with ROUTINES or
// SOURCE_FILES.
const ModeDef modes[] = {
    {"DEVICE", &HelpKw::device, KWO_HELP_MODE_DEVICE, false},
    {"FILES", &HelpKw::files, KWO_HELP_MODE_FILES, false},
    {"KEYS", &HelpKw::keys, KWO_HELP_MODE_KEYS, false},
    {"MEMORY", &HelpKw::memory, KWO_HELP_MODE_MEMORY, false},
    {"RECALL_COMMANDS", &HelpKw::recall_commands, KWO_HELP_MODE_RECALL_COMMANDS, false},
    {"STRUCTURES", &HelpKw::structures, KWO_HELP_MODE_STRUCTURES, false},
    {"SYSTEM_VARIABLES", &HelpKw::system_variables, KWO_HELP_MODE_SYSTEM_VARIABLES, false},
    {"TRACEBACK", &HelpKw::traceback, KWO_HELP_MODE_TRACEBACK, false},
    {"ROUTINES", &HelpKw::routines, KWO_HELP_MODE_ROUTINES, false},
    {"BREAKPOINTS", &HelpKw::breakpoints, KWO_HELP_MODE_BREAKPOINTS, false},
    {"ALL_KEYS", &HelpKw::all_keys, KWO_HELP_MODE_ALL_KEYS, false},
    {"WIDGETS", &HelpKw::widgets, KWO_HELP_MODE_WIDGETS, true},
    {"HANDLES", &HelpKw::handles, KWO_HELP_MODE_HANDLES, true},
    {"RBTREES", &HelpKw::rbtrees, KWO_HELP_MODE_RBTREES, true},
    {"SIGNAL", &HelpKw::signal, KWO_HELP_MODE_SIGNAL, true},
    {"SOURCE_FILES", &HelpKw::source_files, KWO_HELP_MODE_SOURCE_FILES, false},
    {"PTR", &HelpKw::ptr, KWO_HELP_MODE_PTR, true},
    {"HEAP_VARIABLES", &HelpKw::heap_variables, KWO_HELP_MODE_HEAP_VARIABLES, false},
    {"OBJECTS", &HelpKw::objects, KWO_HELP_MODE_OBJECTS, false},
    {"TEMPVARS", &HelpKw::tempvars, KWO_HELP_MODE_TEMPVARS, true},
    {"DLM", &HelpKw::dlm, KWO_HELP_MODE_DLM, false},
    {"MESSAGES", &HelpKw::messages, KWO_HELP_MODE_MESSAGES, false},
    {"LAST_MESSAGE", &HelpKw::last_message, KWO_HELP_MODE_LAST_MESSAGE, false},
    {"U_IDENT", &HelpKw::u_ident, KWO_HELP_MODE_U_IDENT, true},
    {"U_STRCONST", &HelpKw::u_strconst, KWO_HELP_MODE_U_STRCONST, true},
    {"THREAD", &HelpKw::thread, KWO_HELP_MODE_THREAD, true},
    {"ENABLE_TEST_SYSRTNS", &HelpKw::enable_test, KWO_HELP_MODE_ENABLE_TEST_SYSRTNS, true},
    {"SHARED_MEMORY", &HelpKw::shared_memory, KWO_HELP_MODE_SHARED_MEMORY, false},
    {"BRIDGE", &HelpKw::bridge, KWO_HELP_MODE_BRIDGE, true},
    {"PATH_CACHE", &HelpKw::path_cache, KWO_HELP_MODE_PATH_CACHE, false},
    {"SAVEFILE", &HelpKw::savefile, KWO_HELP_MODE_SAVEFILE, true},
    {"PREFERENCES", &HelpKw::preferences, KWO_HELP_MODE_PREFERENCES, false},
    {"LAMBDA", &HelpKw::lambda, KWO_HELP_MODE_LAMBDA, false},
};

// The keyword as the caller spelled it (an abbreviation of name).
std::string spelled(char *argk, int argc, const char *name) {
  if (argk) {
    const char *p = argk;
    // argk holds one zero-terminated string per argument, empty for a positional one. For WIDGETS
    // with the strings "" and "WID", the first has length 0 and is passed over, and the second
    // matches as a prefix and is returned.
    for (int i = 0; i < argc; ++i) {
      size_t n = std::strlen(p);
      if (n > 0 && std::strncmp(name, p, n) == 0) return p;
      p += n + 1;
    }
  }
  return name;
}

void store_lines(KWO_VARIABLE *target, const std::vector<std::string> &lines) {
  KWO_VARIABLE *tmp = nullptr;
  if (lines.empty()) {
    // No lines are stored as one empty string, so the caller's variable is defined even when
    // nothing was printed.
    tmp = KWO_StrToSTRING("");
  } else {
    auto *s = reinterpret_cast<KWO_STRING *>(
        KWO_MakeTempVector(TYP_STRING, static_cast<KWO_MEMINT>(lines.size()), 1, &tmp));
    for (size_t i = 0; i < lines.size(); ++i) KWO_StrStore(&s[i], lines[i].c_str());
  }
  KWO_VarCopy(tmp, target);
}

void store_long(KWO_VARIABLE *target, KWO_LONG v) {
  KWO_ALLTYPES a{};
  a.l = v;
  KWO_StoreScalar(target, TYP_LONG, &a);
}

bool enable_test_done = false;

// mode is used directly as an index, so it must be below KWO_HELP_MODE_COUNT. A registered listing
// wins over the built-in case.
void run_mode(int mode, int argc, KWO_VARIABLE *argv[], HelpKw &kw, KWO_HELP_OPTIONS *opts) {
  if (listings[mode]) {
    listings[mode](argc, argv, opts);
    return;
  }
  switch (mode) {
    case KWO_HELP_MODE_DEVICE: KWO_GraphDeviceHelp(argc, argv); break;
    case KWO_HELP_MODE_MEMORY: KWO_MemPrintUsage(); break;
    case KWO_HELP_MODE_KEYS:
    case KWO_HELP_MODE_ALL_KEYS:
      KWO_RlineSetStdinOptions(2);
      KWO_UicbRlineDisplayFkeys(argc, argv, mode == KWO_HELP_MODE_ALL_KEYS);
      break;
    case KWO_HELP_MODE_RECALL_COMMANDS: KWO_RbufHelp(kw.timestamp); break;
    case KWO_HELP_MODE_STRUCTURES: KWO_StructHelp(argc, argv, opts); break;
    case KWO_HELP_MODE_SYSTEM_VARIABLES: KWO_SysvarHelp(argc, argv, opts); break;
    case KWO_HELP_MODE_TRACEBACK: KWO_Traceback("At", 0x1); break;
    case KWO_HELP_MODE_ROUTINES:
    case KWO_HELP_MODE_SOURCE_FILES:
      // Both modes share one listing and differ only in this option, which makes routine_line
      // print the source file in place of the parameters.
      opts->source_files = mode == KWO_HELP_MODE_SOURCE_FILES;
      list_routines(opts);
      break;
    case KWO_HELP_MODE_RBTREES: KWO_RBtreeHelp(argc, argv, opts); break;
    case KWO_HELP_MODE_TEMPVARS: KWO_TempPoolHelp(); break;
    case KWO_HELP_MODE_MESSAGES: KWO_MessageHelpBlocks(opts); break;
    case KWO_HELP_MODE_LAST_MESSAGE: KWO_MessagePrintLast(); break;
    case KWO_HELP_MODE_HANDLES: KWO_HandleTableHelp(); break;
    case KWO_HELP_MODE_U_IDENT: KWO_IdentHashHelp(); break;
    case KWO_HELP_MODE_U_STRCONST: KWO_StrConstHelp(opts->full); break;
    case KWO_HELP_MODE_THREAD: KWO_ThreadHelp(); break;
    case KWO_HELP_MODE_PATH_CACHE: KWO_PathCacheHelp(opts); break;
    case KWO_HELP_MODE_SAVEFILE: KWO_SaveFileHelp(); break;
    case KWO_HELP_MODE_LAMBDA:
      KWO_LambdaHelp(argc, argv, opts);
      break;
    case KWO_HELP_MODE_ENABLE_TEST_SYSRTNS:
      if (!enable_test_done) {
        // Set before the registration is tried, so the work is attempted once per process and
        // later requests do nothing.
        enable_test_done = true;
        KWO_KWTestDefineStructs();
        if (!KWO_SysRtnRegisterTestRoutines())
          KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "unable to register test system procedures");
      }
      break;
    case KWO_HELP_MODE_FILES:
      KWO_FileHelp(argc, argv, opts);
      break;
    case KWO_HELP_MODE_HEAP_VARIABLES:
      KWO_HeapVarHelp(argc, argv, opts);
      break;
    case KWO_HELP_MODE_PTR:
      KWO_HeapVarStatus();
      break;
    case KWO_HELP_MODE_OBJECTS:
      KWO_ObjHelp(argc, argv, opts);
      break;
    case KWO_HELP_MODE_PREFERENCES:
      KWO_PrefHelp(argc, argv, opts);
      break;
    default: break;  // listings of parts not linked in print nothing
  }
}

}  // namespace

void kwo_reg_help(int argc, KWO_VARIABLE *argv[], char *argk) {
  HelpKw kw{};
  // At least one element is kept, so the buffer exists even for a call without arguments. After
  // the next line its first n entries are the positional arguments.
  std::vector<KWO_VARIABLE *> plain(static_cast<size_t>(argc > 0 ? argc : 1), nullptr);
  int n = KWO_KWProcessByOffset(argc, argv, argk, help_kw, plain.data(), 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};

  std::string names_text;
  KWO_HELP_OPTIONS opts{};
  if (kw.names_there) {
    // Copied because opts.names has to be a terminated C string. opts points into names_text,
    // which must therefore live until the listing is done; an empty NAMES still gives a non-null
    // filter.
    names_text = (kw.names.slen > 0 && kw.names.s) ? std::string(kw.names.s, static_cast<size_t>(kw.names.slen)) : "";
    opts.names = names_text.c_str();
  }
  // BRIEF has no effect once positional arguments are given.
  opts.brief = kw.brief && n == 0;
  opts.full = kw.full != 0;

  int mode = KWO_HELP_MODE_NONE;
  const ModeDef *mdef = nullptr;
  for (const ModeDef &m : modes) {
    if (!(kw.*(m.field))) continue;
    // A second chosen mode is a conflict, for example MEMORY together with FILES.
    if (mode != KWO_HELP_MODE_NONE) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
    mode = m.mode;
    mdef = &m;
  }
  // Being given is what counts here, not the value. FUNCTIONS alone selects the routine listing
  // restricted to functions, and both keywords together list both kinds.
  if (kw.functions_there || kw.procedures_there) {
    if (mode == KWO_HELP_MODE_NONE) mode = KWO_HELP_MODE_ROUTINES;
    else if (mode != KWO_HELP_MODE_ROUTINES && mode != KWO_HELP_MODE_SOURCE_FILES)
      KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
    if (kw.functions_there && !kw.procedures_there) opts.functions_only = 1;
    if (kw.procedures_there && !kw.functions_there) opts.procedures_only = 1;
  }

  if (kw.calls_there && kw.calls) {
    // The call stack is returned with the innermost frame first, and no listing follows: the
    // branch returns after giving OUTPUT, if present, one empty string.
    store_long(kw.calls, 0);
    std::vector<std::string> calls;
    for (KWO_FRAME *f = KWO_FrameCurrent; f; f = KWO_FrameCaller(f)) {
      std::string s = (f->routine && f->routine->name) ? f->routine->name->name : "$MAIN$";
      char buf[1200];
      if (KWO_DebugSourceFilePrint(f, buf, sizeof buf, nullptr, nullptr) > 0) s += std::string(" ") + buf;
      calls.push_back(s);
    }
    store_lines(kw.calls, calls);
    if (kw.output_there && kw.output) store_lines(kw.output, {});
    return;
  }

  KWO_ToutMoreReset();
  // The capture is pushed as a transient entry: an error message pops it
  // before it is printed, so the message reaches the terminal.
  struct Capture {
    bool on = false;
    int depth = 0;
    ~Capture() {
      if (on) {
        // If a message has already popped the capture, the depth no longer matches, and another
        // pop would remove an entry that belongs to someone else.
        if (KWO_ToutStackDepth() == depth) KWO_ToutPop();
        capture_stack.pop_back();
        capture_line.clear();
      }
    }
  } capture;
  if (kw.output_there && kw.output) {
    // Stored before any listing runs, so a call that ends in an error leaves 0 in the variable
    // instead of its old value.
    store_long(kw.output, 0);
    // The list must exist before capture_out is installed, since that function drops text while
    // capture_stack is empty.
    capture_stack.emplace_back();
    capture_line.clear();
    KWO_ToutPushEx(capture_out, 1, 1);
    capture.on = true;
    // Read after the push so that it counts this capture's own entry; both places that pop compare
    // against it.
    capture.depth = KWO_ToutStackDepth();
  } else {
    KWO_UicbRlineInterruptWarn();
  }

  if (n == 1 && mode == KWO_HELP_MODE_NONE && !kw.structures_there) {
    KWO_VARIABLE *v = plain[0];
    // HELP with one single-element structure and no mode lists its fields as STRUCTURES would.
    // Giving the STRUCTURES keyword, even as 0, turns this shortcut off.
    if (v->type == TYP_STRUCT && v->value.s.arr && v->value.s.arr->n_elts == 1) mode = KWO_HELP_MODE_STRUCTURES;
  }

  // Reported with the caller's own abbreviation, just like a keyword that does not exist.
  if (mdef && mdef->undocumented && !kw.undocumented)
    KWO_Message(KWO_M_KEYWORD_BAD, MSG_LONGJMP, spelled(argk, argc, mdef->name).c_str(), "HELP");

  if (mode == KWO_HELP_MODE_NONE) {
    int level = kw.level_there ? kw.level : 0;
    KWO_HelpScope(n, plain.data(), level, &opts);
  } else {
    run_mode(mode, n, plain.data(), kw, &opts);
  }
  // A listing may stop in the middle of a row. Ending it here also sends the last piece to the
  // capture while that is still installed.
  if (opts.line_open || KWO_ToutPendingLength() > 0) kwo_reg_end_line();

  if (capture.on) {
    // Text that never received a newline still becomes the last line of the result.
    if (!capture_line.empty()) {
      capture_stack.back().push_back(capture_line);
      capture_line.clear();
    }
    std::vector<std::string> lines = std::move(capture_stack.back());
    // Cleared before the capture is undone by hand, or the destructor would pop both stacks a
    // second time. The lines were moved out first because pop_back destroys their vector.
    capture.on = false;
    if (KWO_ToutStackDepth() == capture.depth) KWO_ToutPop();
    capture_stack.pop_back();
    store_lines(kw.output, lines);
  }
}

// ---- registration

namespace {

void noop_routine(int, KWO_VARIABLE *[], char *) {}

void help_pro(int argc, KWO_VARIABLE *argv[], char *argk) { kwo_reg_help(argc, argv, argk); }
void defsysv_pro(int argc, KWO_VARIABLE *argv[], char *argk) { kwo_reg_defsysv(argc, argv, argk); }
void enable_pro(int argc, KWO_VARIABLE *argv[], char *argk) { kwo_reg_enable_sysrtn(argc, argv, argk); }
KWO_VARIABLE *isa_fun(int argc, KWO_VARIABLE *argv[], char *argk) { return kwo_reg_isa(argc, argv, argk); }
KWO_VARIABLE *typename_fun(int argc, KWO_VARIABLE *argv[], char *argk) { return kwo_reg_typename(argc, argv, argk); }

// The table has one generic pointer type for functions and procedures, so the cast hides the
// return type. An entry must be in the array that fits its signature.
#define PRO(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
KWO_SYSFUN_DEF2 registry_functions[] = {
    {PRO(isa_fun), "ISA", 1, 2, 0x82, nullptr},
    {PRO(typename_fun), "TYPENAME", 1, 1, 0x80, nullptr},
};

// Procedures of the core table whose body does nothing share one routine.
KWO_SYSFUN_DEF2 registry_procedures[] = {
    {PRO(noop_routine), "COLLECTION::CLEANUP", 1, 1, 0x80, nullptr},
    {PRO(noop_routine), "COLLECTION__DEFINE", 0, 0, 0x80, nullptr},
    {PRO(defsysv_pro), "DEFSYSV", 1, 3, 0x82, nullptr},
    {PRO(noop_routine), "DICTIONARY__DEFINE", 0, 0, 0x80, nullptr},
    {PRO(noop_routine), "DUMP", 0, 1, 0x82, nullptr},
    {PRO(enable_pro), "ENABLE_SYSRTN", 0, 1, 0x82, nullptr},
    {PRO(noop_routine), "HASH__DEFINE", 0, 0, 0x80, nullptr},
    {PRO(help_pro), "HELP", 0, 65535, 0x82, nullptr},
    {PRO(noop_routine), "KWOGRMODEL::DRAWSELF", 3, 3, 0x80, nullptr},
    {PRO(noop_routine), "KWOGRWINDOW::ONENTER", 1, 1, 0x80, nullptr},
    {PRO(noop_routine), "KWOGRWINDOW::ONEXIT", 1, 1, 0x80, nullptr},
    {PRO(noop_routine), "KWOGRWINDOW::ONKEYBOARD", 9, 9, 0x80, nullptr},
    {PRO(noop_routine), "KWOGRWINDOW::ONMOUSEDOWN", 6, 6, 0x80, nullptr},
    {PRO(noop_routine), "KWOGRWINDOW::ONMOUSEMOTION", 4, 4, 0x80, nullptr},
    {PRO(noop_routine), "KWOGRWINDOW::ONMOUSEUP", 4, 4, 0x80, nullptr},
    {PRO(noop_routine), "KWOGRWINDOW::ONSCROLL", 3, 3, 0x80, nullptr},
    {PRO(noop_routine), "KWOITWINDOW::ONENTER", 1, 1, 0x80, nullptr},
    {PRO(noop_routine), "KWOITWINDOW::ONEXIT", 1, 1, 0x80, nullptr},
    {PRO(noop_routine), "KWO_OBJECT::CLEANUP", 1, 1, 0x80, nullptr},
    {PRO(noop_routine), "KWO_OBJECT::_OVERLOADONPOSTSAVE", 1, 1, 0x80, nullptr},
    {PRO(noop_routine), "KWO_OBJECT::_OVERLOADONRESTORE", 1, 1, 0x80, nullptr},
    {PRO(noop_routine), "KWO_OBJECT::_OVERLOADONSAVE", 1, 1, 0x80, nullptr},
    {PRO(noop_routine), "LIST__DEFINE", 0, 0, 0x80, nullptr},
    {PRO(noop_routine), "ORDEREDHASH__DEFINE", 0, 0, 0x80, nullptr},
};
#undef PRO

}  // namespace

extern "C" void kwo_register_registry_routines(void) {
  // The second argument separates the tables: 1 for functions, which return a variable, and 0 for
  // procedures. Counts come from the array sizes, so new entries are picked up without a change
  // here.
  KWO_SysRtnAdd(registry_functions, 1, sizeof registry_functions / sizeof registry_functions[0]);
  KWO_SysRtnAdd(registry_procedures, 0, sizeof registry_procedures / sizeof registry_procedures[0]);
}
