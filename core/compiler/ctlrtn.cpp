// Built-in routines that act on the calling routine's frame or on the
// compiler: CATCH, ON_ERROR, EXIT, ARG_PRESENT, KEYWORD_SET, N_PARAMS,
// DELVAR, RESOLVE_ROUTINE, COMPILE_CODE and PYTHON_RUN.
#include "compiler/interp_int.h"
#include "runtime/areas.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Built-in routines have no frame: the current frame is their caller's.
KWO_FRAME *caller_frame() { return KWO_FrameCurrent; }

bool is_own_cell(KWO_FRAME *f, KWO_VARIABLE *v) {
  return v >= f->locals && v < f->locals + f->n_locals;
}

}  // namespace

KWO_VARIABLE *KWO_ArgPresent(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argk;
  KWO_FRAME *f = caller_frame();
  int present = 0;
  if (f && f != KWO_FrameMain) {
    KWO_VARIABLE *x = argv[0];
    for (int i = 0; i < f->n_params; i++) {
      if (f->params[i] != x) continue;
      if (is_own_cell(f, x)) break;
      // A value cell of a _REF_EXTRA list, the caller's or one passed on
      // from further up by _EXTRA, holds an expression's value: a store
      // into it reaches no variable.
      bool value_cell = false;
      for (KWO_FRAME *c = KWO_FrameCaller(f); c && !value_cell; c = KWO_FrameCaller(c))
        value_cell = c->ref_cells && x >= c->ref_cells && x < c->ref_cells + c->ref_cap;
      if (value_cell) break;
      present = 1;
      break;
    }
  }
  return KWO_GettmpInt((KWO_INT)present);
}

KWO_VARIABLE *KWO_KeywordSet(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argk;
  KWO_VARIABLE *x = argv[0];
  int set;
  if (x->type == TYP_UNDEFINED || (x->flags & VAR_NULL)) set = 0;
  else if (x->flags & VAR_STRUCT) set = 1;
  else if ((x->flags & VAR_ARRAY) && x->value.arr->n_elts > 1) set = 1;
  else set = KWO_VarIsTrue(x, 3 | KWO_TRUE_NONZERO) ? 1 : 0;
  return KWO_GettmpInt((KWO_INT)set);
}

KWO_VARIABLE *KWO_NParams(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argv;
  (void)argk;
  KWO_FRAME *f = caller_frame();
  KWO_LONG n = 0;
  if (f && f != KWO_FrameMain) {
    n = f->argc;
    if (f->routine && (f->routine->flags & PROBLK_F_METHOD) && n > 0) n--;
  }
  return KWO_GettmpLong(n);
}

void KWO_OnError(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argk;
  int mode = 0;
  if (argc > 0) {
    KWO_LONG v = KWO_LongScalar(argv[0]);
    if (v < 0 || v > 3) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, KWO_VarName(argv[0]));
    mode = v;
  }
  if (KWO_FrameCurrent) KWO_FrameSetOnError(KWO_FrameCurrent, mode);
}

namespace {
struct CatchKw {
  int free_required;
  int cancel;
  int throw_;
};
KWO_KWDEF catch_kw[] = {
    {"CANCEL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, (char *)offsetof(CatchKw, cancel)},
    {"THROW", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, (char *)offsetof(CatchKw, throw_)},
    {nullptr, 0, 0, 0, nullptr, nullptr},
};

struct ExitKw {
  int free_required;
  int no_confirm;
  int status_given;
  int status;
};
KWO_KWDEF exit_kw[] = {
    {"NO_CONFIRM", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, (char *)offsetof(ExitKw, no_confirm)},
    {"STATUS", TYP_LONG, 1, 0, (int *)offsetof(ExitKw, status_given), (char *)offsetof(ExitKw, status)},
    {nullptr, 0, 0, 0, nullptr, nullptr},
};

struct ResolveKw {
  int free_required;
  int compile_full_file;
  int either;
  int is_function;
  int no_recompile;
  int quiet;
  int skip_existing;
};
KWO_KWDEF resolve_kw[] = {
    {"COMPILE_FULL_FILE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, (char *)offsetof(ResolveKw, compile_full_file)},
    {"EITHER", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, (char *)offsetof(ResolveKw, either)},
    {"IS_FUNCTION", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, (char *)offsetof(ResolveKw, is_function)},
    {"NO_RECOMPILE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, (char *)offsetof(ResolveKw, no_recompile)},
    {"QUIET", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, (char *)offsetof(ResolveKw, quiet)},
    {"SKIP_EXISTING", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, (char *)offsetof(ResolveKw, skip_existing)},
    {nullptr, 0, 0, 0, nullptr, nullptr},
};
}  // namespace

void KWO_Catch(int argc, KWO_VARIABLE *argv[], char *argk) {
  CatchKw kw;
  KWO_VARIABLE *plain[1] = {nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, catch_kw, plain, 1, &kw);
  if (kw.free_required) KWO_KWFree();
  KWO_FRAME *f = KWO_FrameCurrent;
  if (kw.cancel) {
    f->catch_var = nullptr;
    f->catch_resume = nullptr;
    return;
  }
  if (kw.throw_) {
    f->catch_var = nullptr;
    f->catch_resume = nullptr;
    KWO_Message(KWO_M_EXCEPTION_THROWN, MSG_LONGJMP);
  }
  if (n > 0) {
    KWO_VARIABLE *v = plain[0];
    if (v->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(v, MSG_LONGJMP);
    KWO_FrameCold(f)->catch_var = v;
    f->catch_resume = KWO_InterpCallPosition;
    KWO_ALLTYPES zero{};
    KWO_StoreScalar(v, TYP_LONG, &zero);
  }
}

void KWO_Exit(int argc, KWO_VARIABLE *argv[], char *argk) {
  ExitKw kw;
  KWO_KWProcessByOffset(argc, argv, argk, exit_kw, nullptr, 1, &kw);
  if (kw.free_required) KWO_KWFree();
  if (kw.status_given) {
    KWO_InterpExitStatus = kw.status;
    KWO_InterpExitStatusGiven = 1;
  }
  KWO_InterpRunState = KWO_RUN_EXIT;
  try {
    KWO_InterpUnwindTo(nullptr, KWO_InterpSP);
  } catch (kwo::LongJump &) {
    // A routine called from native code (an INIT run by OBJ_NEW, say): the
    // native caller finishes the unwinding, and the executive still leaves.
    KWO_InterpRunState = KWO_RUN_EXIT;
    KWO_ExecRequest = KWO_REQ_LEAVE;
    KWO_UicbExitDone(KWO_InterpExitStatus);
    throw;
  }
  KWO_InterpRunState = KWO_RUN_EXIT;
  KWO_ExecRequest = KWO_REQ_LEAVE;
  KWO_UicbExitDone(KWO_InterpExitStatus);
}

namespace {
// Symbol records of a routine, by distance from the end of its data area.
KWO_SYMBOL *sym_at(PROBLK *r, uint32_t dist) { return reinterpret_cast<KWO_SYMBOL *>(r->data_end - dist); }

// A main-program variable that DELVAR emptied while the statement that
// called it goes on: the rest of that statement's code still addresses the
// main frame's cells where they are, so the cell is dropped (and the
// symbol forgotten) only when the statement has finished.
struct PendingDelvar {
  uint32_t dist;
  KWO_IDENT *name;
  int32_t slot;
};
std::vector<PendingDelvar> g_delvar_pending;

// Unlinks the symbol at `dist` from the main program's chain and keeps it on
// the free list; false when the chain does not hold it.
bool unlink_symbol(PROBLK *mp, uint32_t dist) {
  if (mp->first_sym == dist) {
    mp->first_sym = sym_at(mp, dist)->next;
  } else {
    bool found = false;
    for (uint32_t d = mp->first_sym; d;) {
      KWO_SYMBOL *s = sym_at(mp, d);
      if (s->next == dist) {
        s->next = sym_at(mp, dist)->next;
        found = true;
        break;
      }
      d = s->next;
    }
    if (!found) return false;
  }
  KWO_SYMBOL *sym = sym_at(mp, dist);
  sym->next = mp->sym_free;
  mp->sym_free = dist;
  return true;
}

// Drops the pending variables whose cells are still undefined (one given a
// value again later in the same statement stays) and compacts the main
// frame's cells: kept cells move down in order and every remaining symbol
// follows its cell.
void delvar_finish(KWO_FRAME *f) {
  PROBLK *mp = f->routine;
  std::vector<PendingDelvar> pending;
  pending.swap(g_delvar_pending);
  if (!mp) return;
  KWO_FrameAltVarMerge();
  std::vector<char> keep((size_t)std::max(f->n_locals, 0), 1);
  for (const PendingDelvar &pd : pending) {
    KWO_SYMBOL *sym = nullptr;
    for (uint32_t d = mp->first_sym; d && !sym; d = sym_at(mp, d)->next)
      if (d == pd.dist) sym = sym_at(mp, d);
    if (!sym || sym->name != pd.name || sym->slot != pd.slot) continue;
    if (!sym->common && sym->slot >= 0) {
      size_t cell = (size_t)(sym->slot / (int32_t)sizeof(KWO_VARIABLE));
      if (cell < keep.size()) {
        if (f->locals[cell].type != TYP_UNDEFINED) continue;
        keep[cell] = 0;
      }
    }
    unlink_symbol(mp, pd.dist);
  }
  std::vector<int32_t> moved(keep.size(), -1);
  int32_t n = 0;
  for (size_t c = 0; c < keep.size(); c++) {
    if (!keep[c]) continue;
    if ((int32_t)c != n) {
      f->locals[n] = f->locals[c];
      std::memset(&f->locals[c], 0, sizeof(KWO_VARIABLE));
    }
    moved[c] = n++;
  }
  for (uint32_t d = mp->first_sym; d;) {
    KWO_SYMBOL *s = sym_at(mp, d);
    if (!s->common && s->slot >= 0) {
      size_t c = (size_t)(s->slot / (int32_t)sizeof(KWO_VARIABLE));
      if (c < moved.size() && moved[c] >= 0) s->slot = moved[c] * (int32_t)sizeof(KWO_VARIABLE);
    }
    d = s->next;
  }
  int32_t used = 0;
  for (uint32_t d = mp->first_sym; d;) {
    KWO_SYMBOL *s = sym_at(mp, d);
    if (!s->common && s->slot >= 0) used = std::max(used, s->slot / (int32_t)sizeof(KWO_VARIABLE) + 1);
    d = s->next;
  }
  mp->nlocals = used;
  f->n_locals = n;
}
}  // namespace

void KWO_DelvarFinish(void) {
  if (g_delvar_pending.empty()) return;
  KWO_FRAME *f = KWO_FrameMain;
  // A statement stopped part way may still resume: its cells stay as they are.
  if (!f || KWO_FrameCurrent != f || f->stop_point) return;
  delvar_finish(f);
}

void KWO_DelvarRtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argk;
  KWO_FRAME *f = KWO_FrameCurrent;
  if (!f || f != KWO_FrameMain || f->exec_buffers) return;
  PROBLK *mp = f->routine;
  for (int i = argc - 1; i >= 0; i--) {
    KWO_VARIABLE *v = argv[i];
    if (v->flags & (VAR_CONSTANT | VAR_TEMPORARY)) continue;
    const char *name = KWO_VarName(v);
    if (name && *name) KWO_UicbDelvar(name);
  }
  KWO_FrameAltVarMerge();
  for (int i = 0; i < argc; i++) {
    KWO_VARIABLE *v = argv[i];
    if (v->flags & (VAR_CONSTANT | VAR_TEMPORARY)) {
      KWO_MessageVE_NOEXPR(v, MSG_RET);
      continue;
    }
    argv[i] = &kwo_op::g_undef_cell;  // the interpreter no longer touches the variable
    auto *sym = static_cast<KWO_SYMBOL *>(KWO_VarFindSymbol(v, f));
    if (!sym || !mp) {
      KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Deleting variable");
      return;
    }
    KWO_Delvar(v);
    v->type = TYP_UNDEFINED;
    v->flags = 0;
    g_delvar_pending.push_back({(uint32_t)(mp->data_end - reinterpret_cast<UCHAR *>(sym)), sym->name, sym->slot});
  }
  const bool ends_main = KWO_ExecMainPresent && !f->native_entry;
  // Ending the main program leaves the interpreter loop at once: no code of
  // the statement runs on, and the cells can go now.
  if (ends_main || !mp) delvar_finish(f);
  if (ends_main) {
    KWO_Message(KWO_M_DELVAR_TERMMAIN, MSG_INFO);
    if (mp && mp->code) {
      mp->code[0] = OP_END;
      mp->code_len = 1;
      mp->first_line = -1;
      mp->last_line_file = -1;
      mp->loop_chain = 0;
      mp->loop_count = 0;
    }
    KWO_ExecMainPresent = 0;
    KWO_InterpRunState = KWO_RUN_DELVAR;
  }
}

void KWO_ResolveRoutine(int argc, KWO_VARIABLE *argv[], char *argk) {
  ResolveKw kw;
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, resolve_kw, plain, 1, &kw);
  if (kw.free_required) KWO_KWFree();
  KWO_VARIABLE *names = plain[0];
  if (names->type != TYP_STRING) KWO_MessageVE_REQSTR(names, MSG_LONGJMP);
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(names, &n, &data, 0);
  auto *s = reinterpret_cast<KWO_STRING *>(data);
  bool interrupted = false;
  for (KWO_MEMINT i = 0; i < n; i++) {
    if (!s[i].slen) continue;
    KWO_IDENT *id = KWO_IdentHash(s[i].s, s[i].slen, KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr);
    int kind = kw.either ? 3 : kw.is_function ? 2 : 1;
    if (kw.skip_existing) {
      bool sys = ((kind & 1) && KWO_RBtreeSearch_ID(KWO_RBtreeSystemProcedures, id)) ||
                 ((kind & 2) && KWO_RBtreeSearch_ID(KWO_RBtreeSystemFunctions, id));
      if (sys) continue;
    }
    if (kw.no_recompile) {
      PROBLK *r = nullptr;
      if (kind != 2) r = static_cast<PROBLK *>(KWO_RBtreeSearch_ID(KWO_RBtreeUserProcedures, id));
      if ((!r || !r->code) && kind != 1) r = static_cast<PROBLK *>(KWO_RBtreeSearch_ID(KWO_RBtreeUserFunctions, id));
      if (r && r->code) continue;
    }
    if (kwo_routine_resolve(nullptr, id, kind, kw.compile_full_file != 0, nullptr, kw.quiet != 0,
                            kw.skip_existing != 0, nullptr))
      interrupted = true;
  }
  if (interrupted) KWO_Message(KWO_M_CANT_CONTINUE, MSG_LONGJMP);
}

// Joins the elements of a code array into one line: blank and comment
// elements are dropped, trailing comments cut off, pieces joined with "&".
std::string KWO_CompileCodeJoin(const KWO_STRING *s, KWO_MEMINT n) {
  if (n == 1) return std::string(s[0].slen ? s[0].s : "", (size_t)s[0].slen);
  std::string out;
  for (KWO_MEMINT i = 0; i < n; i++) {
    if (!s[i].slen) continue;
    std::string e(s[i].s, (size_t)s[i].slen);
    size_t p = e.find_first_not_of(" \t");
    if (p == std::string::npos) continue;
    e = e.substr(p);
    if (e[0] == ';') continue;
    // the comment is at the first ";" that no quote follows: a ";" before a
    // quote may be inside a string ('print, "a;b" ; note')
    size_t q = e.find_last_of("'\"");
    size_t c = e.find(';', q == std::string::npos ? 0 : q + 1);
    if (c != std::string::npos) e = e.substr(0, c);
    if (!out.empty()) out += "&";
    out += e;
  }
  return out;
}

void KWO_CompileCode(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argk;
  KWO_VARIABLE *code = argv[0];
  if (code->type != TYP_STRING) KWO_MessageVE_REQSTR(code, MSG_LONGJMP);
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(code, &n, &data, 0);
  std::string text = KWO_CompileCodeJoin(reinterpret_cast<KWO_STRING *>(data), n);
  if (text.empty()) KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "Syntax error in code.");
  if (text.size() > KWO_CMDBUF_SIZE) text.resize(KWO_CMDBUF_SIZE);
  std::memcpy(KWO_ExecCmdBuf, text.c_str(), text.size() + 1);
  KWO_ExecCmdLen = (int)text.size();
  KWO_ExecCmdPos = 0;
  int old_from_string = KWO_ExecCompileFromString;
  KWO_ExecCompileFromString = 1;
  KWO_ScanSetText(text.c_str());
  bool failed = false;
  struct Restore {
    int old;
    ~Restore() {
      KWO_ScanSetText(nullptr);
      KWO_ExecCompileFromString = old;
    }
  } restore{old_from_string};
  for (int units = 0; units < 100000; units++) {
    int r = KWO_CompileUnit();
    if (r == 1) continue;
    if (r != 0 || units == 0) failed = failed || r < 0;
    if (r == 0) failed = true;
    break;
  }
  if (failed) {
    KWO_MSG_ERRSTATE *es = KWO_MessageLastError();
    KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, es ? es->msg : "");
  }
}

void KWO_PythonRun(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argv;
  (void)argk;
  KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "The Python bridge is not available.");
}


namespace {
KWO_SYSFUN_DEF2 interp_functions[] = {
    {(KWO_SYSRTN_GENERIC)KWO_ArgPresent, "ARG_PRESENT", 1, 1, 0, nullptr},
    {(KWO_SYSRTN_GENERIC)KWO_KeywordSet, "KEYWORD_SET", 1, 1, 0, nullptr},
    {(KWO_SYSRTN_GENERIC)KWO_NParams, "N_PARAMS", 0, 1, 0, nullptr},
};
KWO_SYSFUN_DEF2 interp_procedures[] = {
    {(KWO_SYSRTN_GENERIC)KWO_Catch, "CATCH", 0, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)KWO_CompileCode, "COMPILE_CODE", 1, 1, 0, nullptr},
    {(KWO_SYSRTN_GENERIC)KWO_DelvarRtn, "DELVAR", 1, KWO_MAXPARAMS, 0, nullptr},
    {(KWO_SYSRTN_GENERIC)KWO_Exit, "EXIT", 0, 0, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)KWO_OnError, "ON_ERROR", 0, 1, 0, nullptr},
    {(KWO_SYSRTN_GENERIC)KWO_PythonRun, "PYTHON_RUN", 0, 1, 0, nullptr},
    {(KWO_SYSRTN_GENERIC)KWO_ResolveRoutine, "RESOLVE_ROUTINE", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};
}  // namespace

extern "C" void kwo_register_interp_routines(void) {
  KWO_SysRtnAdd(interp_functions, 1, (int)(sizeof interp_functions / sizeof interp_functions[0]));
  KWO_SysRtnAdd(interp_procedures, 0, (int)(sizeof interp_procedures / sizeof interp_procedures[0]));
  kwo_register_method_routines();
}
