// The compiler driver: compiles one program unit at a time from the command
// input stack, executive statements (with the implied-PRINT retry), and the
// files named by .RUN, .COMPILE and .RNEW.
#include <cstdlib>
#include <new>
#include <strings.h>

#include <cerrno>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/frame_fast.h"
#include "compiler/interp_int.h"
#include "compiler/method_cache.h"
#include "runtime/exec_int.h"
#include "runtime/longjump.h"

namespace kwo_exec {
std::vector<std::string> words(const char *text, size_t max_words);
void statement_mode(bool on);
// A statement's continuation lines are read once, by its first attempt.
void statement_begin();
bool statement_refused();
}

namespace {

// Code area of program units: a unit compiles here first and is copied to
// its own record when saved, so compiling never disturbs running code.
// (Zero pages from the system: a unit touches only the pages its code
// fills, where clearing the whole area touched every one.)
constexpr int UNIT_AREA_SIZE = 1 << 20;
uint8_t *unit_area() {
  static uint8_t *a = static_cast<uint8_t *>(std::calloc(UNIT_AREA_SIZE, 1));
  if (!a) throw std::bad_alloc();
  return a;
}

void reset_unit_state(bool quiet) {
  KWO_COMPILE_STATE &cs = KWO_CompileState;
  cs.errors = 0;
  cs.retry_request = 0;
  cs.depth_on = 1;
  cs.depth = 0;
  cs.depth_max = 0;
  cs.block_depth = 0;
  cs.last_boundary = 0;
  cs.stmt_pending = 0;
  cs.active_compiled = 0;
  if (quiet)
    cs.flags |= 0x10000;
  else
    cs.flags &= ~0x10000u;
}

int unit_errors() {
  return KWO_CompileState.errors;
}

// Runs the parser for one unit. 1 compiled, 0 compiled with errors,
// -1 stopped by an error (long jump to this driver).
int parse_unit() {
  int ok = 0;
  try {
    ok = KWO_Parse();
    if (ok) KWO_CompileCheckLabels();
  } catch (kwo::LongJump &) {
    KWO_CompileScratchFree(nullptr);
    return -1;
  }
  KWO_CompileScratchFree(nullptr);
  if (!ok) return unit_errors() ? 0 : (KWO_CompileState.routine && KWO_CompileState.routine->code_len ? 0 : -2);
  return unit_errors() ? 0 : 1;
}

// Whether the main program's code is running: a frame of the chain (the
// main level's) stands at a statement of it or waits to go on in it.
bool main_code_running() {
  const PROBLK *m = &KWO_MainProgram;
  if (!KWO_ExecMainPresent || !m->code || !KWO_FrameMain) return false;
  const UCHAR *lo = m->code, *hi = m->code + m->code_len;
  auto in = [lo, hi](const UCHAR *p) { return p >= lo && p < hi; };
  kwo_frame::levels_check();
  for (KWO_FRAME *f = KWO_FrameCurrent; f; f = KWO_FrameCaller(f))
    if (f == KWO_FrameMain) return in(f->statement) || in(f->resume);
  return false;
}

// Makes the main program's own code the code compiled into the unit area.
void install_main_program(int32_t len) {
  PROBLK *m = &KWO_MainProgram;
  int32_t want = (len + 7) & ~7;
  if (want < 16384) want = 16384;
  KWO_ProgramBlockResize(m, want, m->data_size, "main program area", MSG_LONGJMP, nullptr);
  std::memcpy(m->code, unit_area(), (size_t)len);
  m->code_len = len;
  m->pos = m->code;
  m->stack_need = KWO_CompileState.depth_max;
  KWO_ExecMainPresent = 1;
  // A decoded form of the main program made before is of other code.
  kwo_method_cache_invalidate();
}

}  // namespace


namespace kwo_exec {

// Compiles one program unit from the input stack. Answers through *kind:
// 0 nothing compiled (end of input), 1 procedure/function, 2 main program.
// Result as KWO_CompileUnit; *rec receives the compiled record.
int compile_unit_ex(int *kind, PROBLK **rec, int *nerr) {
  KWO_COMPILE_STATE &cs = KWO_CompileState;
  PROBLK *main = &KWO_MainProgram;
  reset_unit_state(false);
  cs.single_statement = 0;
  cs.auto_end = 0;
  cs.retry_allowed = 0;
  cs.exec_buffer = 0;
  cs.loop_band = 0;
  cs.in_main = 1;
  cs.routine = main;
  int32_t saved_first = main->first_line, saved_last = main->last_line_file;
  uint16_t saved_loops = main->loop_count;
  int32_t saved_chain = main->loop_chain;
  code_swap_begin(main, unit_area(), UNIT_AREA_SIZE);
  main->first_line = -1;
  main->last_line_file = -1;
  KWO_ScanReset();
  int r;
  {
    UnitReading reading;
    r = parse_unit();
  }
  PROBLK *got = cs.routine;
  int32_t main_len = main->code_len;
  int32_t new_first = main->first_line, new_last = main->last_line_file;
  code_swap_end();
  *nerr = unit_errors();
  *rec = got;
  if (got && got != main) {
    main->first_line = saved_first;
    main->last_line_file = saved_last;
    *kind = 1;
    return r < 0 ? -1 : r;
  }
  if (r == -2 || main_len == 0) {
    main->first_line = saved_first;
    main->last_line_file = saved_last;
    main->loop_count = saved_loops;
    main->loop_chain = saved_chain;
    *kind = 0;
    return r == -1 ? -1 : 0;
  }
  *kind = 2;
  if (r == 1 && KWO_ExecCompileFromString && main_code_running()) {
    // Code compiled from a string (COMPILE_CODE) while the main program
    // runs: its code stays, as the program goes on in it.
    main->first_line = saved_first;
    main->last_line_file = saved_last;
    main->loop_count = saved_loops;
    main->loop_chain = saved_chain;
    KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "A main program cannot be compiled while the main program runs.");
  }
  if (r == 1) {
    install_main_program(main_len);
    main->first_line = new_first;
    main->last_line_file = new_last;
  } else {
    main->first_line = saved_first;
    main->last_line_file = saved_last;
  }
  return r < 0 ? -1 : r;
}

}  // namespace kwo_exec

extern "C" {

int KWO_CompileUnit(void) {
  int kind = 0, nerr = 0;
  PROBLK *rec = nullptr;
  int r = kwo_exec::compile_unit_ex(&kind, &rec, &nerr);
  if (kind == 0 && r >= 0) return 2;  // the input held no further unit
  if (kind == 1 && rec) {
    if (r == 1)
      KWO_ProgramBlockSave(rec, 0);
    else
      KWO_ProgramBlockFree(rec);
  }
  return r;
}

void KWO_CompilerResetSymbols(int mode) {
  KWO_RBTREE *trees[] = {KWO_RBtreeCompilerSymbolOffsets,  KWO_RBtreeCompilerConstants_BYTE,
                         KWO_RBtreeCompilerConstants_INT,  KWO_RBtreeCompilerConstants_LONG,
                         KWO_RBtreeCompilerConstants_FLOAT, KWO_RBtreeCompilerConstants_DOUBLE,
                         KWO_RBtreeCompilerConstants_COMPLEX, KWO_RBtreeCompilerConstants_DCOMPLEX,
                         KWO_RBtreeCompilerConstants_STRING, KWO_RBtreeCompilerConstants_UINT,
                         KWO_RBtreeCompilerConstants_ULONG, KWO_RBtreeCompilerConstants_LONG64,
                         KWO_RBtreeCompilerConstants_ULONG64};
  for (KWO_RBTREE *t : trees)
    if (t) KWO_RBtreeClear(t, nullptr, nullptr);
  KWO_RoutineVarIndexReset();
  KWO_CompileState.trees_on = 1;
  (void)mode;
}

}  // extern "C"

namespace {

// The band of a statement's FOREACH slots: above the routine's (band 0) and
// apart from every statement still running in the frame, the prompt's in odd
// bands and EXECUTE strings in even ones, by the frame's open EXECUTE buffers.
int statement_loop_band(bool execute) {
  int open = 0;
  if (KWO_FrameCurrent)
    for (KWO_EXEC_BUFFER *b = KWO_FrameCurrent->exec_buffers; b; b = b->prev) open++;
  return 1 + 2 * open + (execute ? 1 : 0);
}

// Compiles one executive statement held in text into area. Returns the code
// length (> 0) or 0 when it did not compile; *no_retry when the failure is
// final.
int compile_statement(const char *text, uint8_t *area, int room, bool quiet, bool retry, bool *no_retry,
                      int band) {
  KWO_COMPILE_STATE &cs = KWO_CompileState;
  std::snprintf(KWO_ExecCmdBuf, sizeof KWO_ExecCmdBuf, "%s", text);
  KWO_ExecCmdLen = (int)std::strlen(KWO_ExecCmdBuf);
  KWO_ExecCmdPos = 0;
  PROBLK *rec = (KWO_FrameCurrent && KWO_FrameCurrent->routine) ? KWO_FrameCurrent->routine : &KWO_MainProgram;
  reset_unit_state(quiet);
  cs.single_statement = 1;
  cs.auto_end = 1;
  cs.retry_allowed = retry ? 1 : 0;
  cs.exec_buffer = 0;
  cs.loop_band = band;
  cs.in_main = rec == &KWO_MainProgram;
  cs.routine = rec;
  int32_t saved_first = rec->first_line, saved_last = rec->last_line_file;
  uint16_t saved_loops = rec->loop_count;
  int32_t saved_chain = rec->loop_chain;
  kwo_exec::code_swap_begin(rec, area, room);
  rec->last_line_file = -1;
  // The scanner takes the statement from the line buffer; only a line
  // continued with "$" reads further lines.
  KWO_ScanReset();
  KWO_ScanSetText(nullptr);
  kwo_exec::statement_mode(true);
  int r = parse_unit();
  kwo_exec::statement_mode(false);
  int32_t len = rec->code_len;
  kwo_exec::code_swap_end();
  rec->first_line = saved_first;
  rec->last_line_file = saved_last;
  rec->loop_count = saved_loops;
  rec->loop_chain = saved_chain;
  KWO_ExecCompileFromString = 0;
  cs.flags &= ~0x10000u;
  cs.loop_band = 0;
  *no_retry = (r == -1) || !cs.retry_request;
  if (r == 1 && len > 0) {
    rec->stmt_stack_need = cs.depth_max;
    kwo_decoded_note_statement(rec, area, len);
    return len;
  }
  return 0;
}

bool is_known_procedure(const char *name) {
  KWO_IDENT *id = KWO_IdentHash(name, (int)std::strlen(name), KWO_IDENT_UPCASE | KWO_IDENT_FIND, MSG_RET, nullptr);
  if (id) {
    // A record without code is only a name a failed call left behind.
    auto *p = static_cast<PROBLK *>(KWO_RBtreeSearch_ID(KWO_RBtreeUserProcedures, id));
    if (p && p->code) return true;
    if (KWO_SysRtnLookup(0, id)) return true;
  }
  std::string lower(name);
  for (auto &c : lower) c = (char)std::tolower((unsigned char)c);
  return KWO_RoutineFileExists(lower.c_str()) != 0;
}

// The heap variable hvid names, a restored object made ready for use.
KWO_HEAPVAR *object_heapvar(KWO_HVID hvid) {
  if (!hvid) return nullptr;
  KWO_HEAPVAR *h = KWO_HeapVarHashFind(hvid);
  if (h && (h->flags & KWO_HV_RESTORED)) {
    KWO_ObjRestoredFirstUse(h);
    h = KWO_HeapVarHashFind(hvid);
  }
  return h;
}

// What a procedure call of that method on the object hvid names reaches:
// 0 nothing, 1 the class's procedure method, 2 its _OVERLOADMETHOD hook.
int procedure_method(KWO_HVID hvid, std::string method) {
  KWO_HEAPVAR *h = object_heapvar(hvid);
  if (!KWO_ObjClassOf(h)) return 0;
  for (auto &c : method) c = (char)std::toupper((unsigned char)c);
  KWO_IDENT *mid = KWO_IdentHash(method.c_str(), 0, 0, MSG_RET, nullptr);
  if (!mid) return 0;
  KWO_VARIABLE ref{};
  ref.type = TYP_OBJREF;
  ref.value.hvid = hvid;
  int fl = 0;
  if (!KWO_InterpCallMethod(&ref, mid, 0, 0, &fl, 0)) return 0;
  return (fl & KWO_METHOD_FOUND_OVERLOAD) ? 2 : 1;
}

// True when obj.tag in a line typed here reads the object's instance data:
// only while a method runs, where that data is visible.
bool reads_instance_tag(KWO_HVID hvid, const std::string &tag) {
  if (!KWO_FrameCurrent || !KWO_FrameCurrent->routine || !(KWO_FrameCurrent->routine->flags & PROBLK_F_METHOD))
    return false;
  KWO_HEAPVAR *h = object_heapvar(hvid);
  if (!h || h->value.type != TYP_STRUCT || !h->value.value.s.sdef) return false;
  const KWO_STRUCTDEF *def = h->value.value.s.sdef;
  for (int t = 0; t < def->ntags; t++)
    if (def->tags[t].id && strcasecmp(def->tags[t].id->name, tag.c_str()) == 0) return true;
  return false;
}

// Whether obj.name typed at the start of a line is a method call, as the
// same statement in a routine is: the method is there, or (unless the line
// reads a tag of the instance data inside a method) the class's hook takes
// it or arguments follow. obj.name alone without either reads a property
// and is printed.
bool calls_method(KWO_HVID hvid, const std::string &method, bool comma) {
  int found = procedure_method(hvid, method);
  if (found == 1) return true;
  if (reads_instance_tag(hvid, method)) return false;
  return found == 2 || comma;
}

bool calls_method(KWO_VARIABLE *v, const std::string &method, bool comma) {
  if (v->type != TYP_OBJREF || (v->flags & VAR_NOT_SCALAR)) return false;
  return calls_method(v->value.hvid, method, comma);
}

// The first statement of a line can read both as a statement and as an
// expression to print only in these forms: a name alone or before a comma
// (a procedure call), and a name followed by tags and subscripts that ends in
// .tag (a method call written with a dot). A statement ends at the end of
// the line, a comment or "&".
enum class LineHead { none, name, one_tag, tag_chain };

const char *skip_blanks(const char *p) {
  while (*p == ' ' || *p == '\t') p++;
  return p;
}

const char *skip_ident(const char *p) {
  if (!std::isalpha((unsigned char)*p) && *p != '_') return p;
  while (std::isalnum((unsigned char)*p) || *p == '_' || *p == '$') p++;
  return p;
}

// parts receives the tags and subscripts after the name, a subscript as "";
// *comma tells whether a comma follows them.
LineHead line_head(const char *s, std::string *name, std::vector<std::string> *parts, bool *comma) {
  const char *start = skip_blanks(s);
  const char *p = skip_ident(start + (*start == '!'));
  if (p == start + (*start == '!')) return LineHead::none;
  name->assign(start, (size_t)(p - start));
  for (;;) {
    const char *q = skip_blanks(p);
    if (*q == '.') {
      const char *t = skip_blanks(q + 1);
      const char *e = skip_ident(t);
      if (e != t) {
        parts->emplace_back(t, (size_t)(e - t));
        p = e;
        continue;
      }
      if (*t != '(') break;
      q = t;
    }
    if (*q != '[' && *q != '(') break;
    int n = KWO_ScanMatchParen(q + 1, *q, *q == '[' ? ']' : ')');
    if (n < 0) return LineHead::none;
    p = q + n + 2;
    parts->emplace_back();
  }
  p = skip_blanks(p);
  *comma = *p == ',';
  bool ends = !*p || *p == ',' || *p == ';' || (*p == '&' && p[1] != '&');
  if (!ends) return LineHead::none;
  if (parts->empty()) return LineHead::name;
  if (parts->back().empty()) return LineHead::none;
  return parts->size() == 1 ? LineHead::one_tag : LineHead::tag_chain;
}

// Follows a chain's tags (all but the last) through structure values held in
// v: 1 when they lead to an object whose last tag is a method call
// (calls_method), 0 when they lead to any other value, -1 when that is not
// known without running code (a subscript or an object property on the way).
int chain_ends_in_method(KWO_VARIABLE *v, const std::vector<std::string> &parts, bool comma) {
  if (v->type != TYP_STRUCT || !v->value.s.arr || v->value.s.arr->n_elts != 1) return v->type == TYP_OBJREF ? -1 : 0;
  KWO_STRUCTDEF *def = v->value.s.sdef;
  const UCHAR *data = v->value.s.arr->data;
  for (size_t i = 0; i + 1 < parts.size(); i++) {
    if (parts[i].empty()) return -1;
    const KWO_STRUCTDEF_TAG *tag = nullptr;
    for (int t = 0; t < def->ntags; t++)
      if (def->tags[t].id && strcasecmp(def->tags[t].id->name, parts[i].c_str()) == 0) tag = &def->tags[t];
    if (!tag) return 0;
    const KWO_VARIABLE &tv = tag->var;
    const bool last = i + 2 == parts.size();
    if (tv.type == TYP_OBJREF && !(tv.flags & VAR_ARRAY)) {
      if (!last) return -1;
      KWO_HVID hvid;
      std::memcpy(&hvid, data + tag->offset, sizeof hvid);
      return calls_method(hvid, parts.back(), comma) ? 1 : 0;
    }
    if (tv.type != TYP_STRUCT || !tv.value.s.arr || tv.value.s.arr->n_elts != 1) return 0;
    def = tv.value.s.sdef;
    data += tag->offset;
  }
  return 0;
}

// A line in one of those forms whose name is a defined variable or system
// variable is printed: unless the name is also a procedure (name alone or
// before a comma) or the tag is a method call on the object the tags before
// it lead to (calls_method). A chain whose value is not known is printed
// when it stands alone and called when arguments follow. Every other line
// is compiled as statements first.
bool implicit_print_line(const char *s) {
  std::string name;
  std::vector<std::string> parts;
  bool comma = false;
  LineHead head = line_head(s, &name, &parts, &comma);
  if (head == LineHead::none) return false;
  if (name[0] == '!') {
    for (auto &c : name) c = (char)std::toupper((unsigned char)c);
    return KWO_SysvarLookupStr(name.c_str()) != nullptr;
  }
  KWO_VARIABLE *v = KWO_FindNamedVariable(name.c_str(), 0);
  if (!v || v->type == TYP_UNDEFINED) return false;
  if (head == LineHead::name) return !is_known_procedure(name.c_str());
  if (head == LineHead::one_tag) return !calls_method(v, parts.back(), comma);
  int m = chain_ends_in_method(v, parts, comma);
  return m < 0 ? !comma : m == 0;
}

}  // namespace

extern "C" {

uint8_t *KWO_CompileCommandLine(uint8_t *code, int *len, int mode) {
  int room = len ? *len : 0;
  std::string line(KWO_ExecCmdBuf);
  // A compile-option word of 0x10000 set by the caller keeps every attempt quiet.
  bool quiet = (KWO_CompileState.flags & 0x10000) != 0;
  KWO_CompilerResetSymbols(0);
  kwo_exec::statement_begin();
  // EXECUTE marks its strings with a band of -1.
  const int band = statement_loop_band(KWO_CompileState.loop_band < 0);
  bool no_retry = false;
  if (mode == 2) {
    // The statement as written: no implied PRINT.
    int n = compile_statement(line.c_str(), code, room, quiet, false, &no_retry, band);
    if (n > 0 && len) *len = n;
    return n > 0 ? code : nullptr;
  }
  bool implicit = implicit_print_line(line.c_str());
  if (!implicit) {
    int n = compile_statement(line.c_str(), code, room, quiet, true, &no_retry, band);
    if (n > 0) {
      if (len) *len = n;
      return code;
    }
    if (no_retry) return nullptr;
  }
  // The implied PRINT is tried only when it fits the line buffer whole.
  std::string printed = "print,/i," + line;
  int n = printed.size() <= KWO_CMDBUF_SIZE
              ? compile_statement(printed.c_str(), code, room, true, false, &no_retry, band)
              : 0;
  if (n > 0) {
    KWO_MessageResetSysvErrorState();
    if (len) *len = n;
    return code;
  }
  // A continuation line refused is the statement's failure, whichever
  // attempt read it.
  if (kwo_exec::statement_refused()) return nullptr;
  n = compile_statement(line.c_str(), code, room, quiet, false, &no_retry, band);
  if (n > 0) {
    if (len) *len = n;
    return code;
  }
  return nullptr;
}

int KWO_CompileInputFile(KWO_IDENT *name, int whole_file, int kind, int keep) {
  KWO_ScanSetText(nullptr);
  int old_floor = KWO_InputStackRaiseFloor();
  // the file on top belongs to this compilation
  KWO_InputStackRestoreFloor(KWO_InputStackDepth() - 2);
  int found = 0;
  while (KWO_InputStackDepth() - 1 > kwo_exec::input_floor()) {
    int k = 0, nerr = 0;
    PROBLK *rec = nullptr;
    int r = kwo_exec::compile_unit_ex(&k, &rec, &nerr);
    if (k == 0 && r >= 0) continue;
    if (k == 1 && rec) {
      // Saving (or refusing) the routine frees the compiler's working record.
      const char *rname = rec->name ? rec->name->name : "";
      KWO_IDENT *rid = rec->name;
      const bool hidden = rec->flags & PROBLK_F_HIDDEN;
      const bool is_fn = rec->flags & PROBLK_F_FUNCTION;
      if (r == 1) {
        KWO_ProgramBlockSave(rec, keep);
        if (!hidden) KWO_Message(KWO_M_COMP_OK, MSG_INFO | KWO_MSG_ATTR_QUIET, rname);
        bool want = (kind == 3) || (kind == 1 && !is_fn) || (kind == 2 && is_fn);
        if (name && rid == name && want) {
          found = 1;
          if (!whole_file) break;
        }
      } else {
        KWO_Message(KWO_M_COMPERR, MSG_RET, nerr, rname);
        KWO_ProgramBlockFree(rec);
      }
    } else if (k == 2 && r != 1) {
      KWO_Message(KWO_M_COMPERR, MSG_RET, nerr, "$MAIN$");
    }
    // A unit stopped by an error stops its file: nothing after it compiles.
    if (r == -1) break;
  }
  while (KWO_InputStackDepth() - 1 > kwo_exec::input_floor()) KWO_InputStackPop();
  KWO_InputStackRestoreFloor(old_floor);
  return found;
}

int KWO_ExecCompileFiles(const char *args, int tell_host) {
  using kwo_exec::listing;
  using kwo_exec::listing_file;
  std::vector<std::string> w = kwo_exec::words(args ? args : "", 128);
  int errors = 0;
  std::string display;
  size_t i = 0;
  const char *optletters = "Ttl:L:F:f:DdVv";
  bool have_listing = false;
  for (; i < w.size(); i++) {
    const std::string &word = w[i];
    if (word == "--") {
      i++;
      break;
    }
    if (word.size() < 2 || word[0] != '-') break;
    for (size_t j = 1; j < word.size(); j++) {
      char c = word[j];
      const char *o = std::strchr(optletters, c);
      if (!o || c == ':') {
        KWO_Message(KWO_M_GETOPT_BADOPT, MSG_RET, word.c_str());
        errors++;
        break;
      }
      std::string value;
      if (o[1] == ':') {
        if (j + 1 < word.size()) {
          value = word.substr(j + 1);
        } else if (i + 1 < w.size()) {
          value = w[++i];
        } else {
          KWO_Message(KWO_M_GETOPT_ARGREQ, MSG_RET, word.c_str());
          errors++;
          break;
        }
        j = word.size();
      }
      char lc = (char)std::tolower((unsigned char)c);
      if (lc == 't' || lc == 'l') {
        if (have_listing) {
          KWO_Message(KWO_M_RUN_MULTLIST, MSG_RET, lc == 't' ? "-t" : "-l", value.c_str());
          errors++;
          continue;
        }
        have_listing = true;
        if (lc == 't') {
          listing = -1;
        } else {
          listing_file = std::fopen(value.c_str(), "w");
          if (!listing_file) {
            KWO_MessageFileSyscode(KWO_M_CNTOPNFIL, KWO_MSG_NO_UNIT, value.c_str(), KWO_MSG_SYSCODE_ERRNO, errno,
                                   MSG_RET);
            errors++;
          } else {
            listing = 1;
          }
        }
      } else if (lc == 'f') {
        display = value;
      } else if (lc == 'd') {
        KWO_CompileOption2 = 1;
      }
    }
  }
  auto end_listing = [&]() {
    if (listing_file) std::fclose(listing_file);
    listing_file = nullptr;
    listing = 0;
  };
  if (errors) {
    end_listing();
    return 0;
  }
  int old_floor = KWO_InputStackRaiseFloor();
  int result = 0;
  // Push from the last to the first so that the first compiles first.
  for (size_t k = w.size(); k > i; k--) {
    const std::string &f = w[k - 1];
    if (tell_host && old_floor < 0) KWO_UicbOpenFile(f.c_str(), 0);
    errno = 0;
    void *fp = KWO_InputStackPushFile(f.c_str(), 1, 0, nullptr, display.empty() ? nullptr : display.c_str(), 0, 0);
    if (!fp) {
      KWO_MessageFileSyscode(KWO_M_CNTOPNFIL, KWO_MSG_NO_UNIT, f.c_str(), KWO_MSG_SYSCODE_ERRNO,
                             errno ? errno : ENOENT, MSG_RET);
      while (KWO_InputStackDepth() - 1 > kwo_exec::input_floor()) KWO_InputStackPop();
      KWO_InputStackRestoreFloor(old_floor);
      end_listing();
      return 0;
    }
  }
  bool from_terminal = i >= w.size();
  KWO_ScanSetText(nullptr);
  if (from_terminal) kwo_exec::reading_unit_from_terminal = true;
  try {
    for (;;) {
      if (!from_terminal && KWO_InputStackDepth() - 1 <= kwo_exec::input_floor()) break;
      int k = 0, nerr = 0;
      PROBLK *rec = nullptr;
      const int depth = KWO_InputStackDepth();
      int r = kwo_exec::compile_unit_ex(&k, &rec, &nerr);
      // A unit stopped by an error stops its file: nothing after it compiles.
      if (r == -1 && !from_terminal)
        while (KWO_InputStackDepth() >= depth && KWO_InputStackDepth() - 1 > kwo_exec::input_floor())
          KWO_InputStackPop();
      if (k == 0) {
        if (from_terminal) break;
        continue;
      }
      const char *rname = (k == 1 && rec && rec->name) ? rec->name->name : "$MAIN$";
      if (r != 1) {
        KWO_Message(KWO_M_COMPERR, MSG_RET, nerr, rname);
        if (k == 2) result = -1;
        if (k == 1 && rec) KWO_ProgramBlockFree(rec);
      } else {
        uint32_t attr = MSG_INFO | KWO_MSG_ATTR_QUIET | (listing < 0 ? KWO_MSG_ATTR_MORE : 0);
        if (k == 1) {
          KWO_ProgramBlockSave(rec, 0);
          KWO_Message(KWO_M_COMP_OK, (int)attr, rname);
        } else {
          KWO_Message(KWO_M_COMP_OK, (int)attr, rname);
          result = 1;
          if (KWO_FrameCurrent && KWO_FrameCurrent != KWO_FrameMain) KWO_Message(KWO_M_MAIN_INSIDE_PROC, MSG_RET);
        }
      }
      if (from_terminal) break;
    }
  } catch (...) {
    kwo_exec::reading_unit_from_terminal = false;
    while (KWO_InputStackDepth() - 1 > kwo_exec::input_floor()) KWO_InputStackPop();
    KWO_InputStackRestoreFloor(old_floor);
    end_listing();
    throw;
  }
  kwo_exec::reading_unit_from_terminal = false;
  while (KWO_InputStackDepth() - 1 > kwo_exec::input_floor()) KWO_InputStackPop();
  end_listing();
  KWO_InputStackRestoreFloor(old_floor);
  return result;
}

}  // extern "C"
