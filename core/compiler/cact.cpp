// Grammar actions: statement structure and control flow, declarations and
// calls, constants, operators and literals. kwo_rule_action dispatches each
// reduction of the parser to its action.
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "compiler/cact_int.h"

namespace {

// ---- small emit helpers ---------------------------------------------------------

void emit1(int op) {
  uint8_t b = (uint8_t)op;
  kwo_emit(&b, 1);
}
uint32_t emit_jump(int op, int32_t off) {
  // A jump takes 8 bytes: the opcode at 0 and a signed 32-bit offset at 4, counted from the start
  // of the jump itself. The return value must be used as its address, since a statement boundary
  // may be put in front and move it.
  uint8_t ins[8] = {(uint8_t)op, 0, 0, 0, 0, 0, 0, 0};
  kwo_code_set_i32(ins, 4, off);
  return kwo_emit(ins, 8);
}
void emit_u16(int op, int byte1, int v) {
  uint8_t ins[4] = {(uint8_t)op, (uint8_t)byte1, 0, 0};
  kwo_code_set_u16(ins, 2, (uint16_t)v);
  kwo_emit(ins, 4);
}
// Sets the relative offset of the jump at `at` to reach `target`.
void patch_jump(uint32_t at, uint32_t target) {
  // Address 0 stands for no jump, as for the ELSE clause of a CASE. A jump at 40 with target 100
  // gets the offset 60.
  if (!at) return;
  kwo_code_set_i32(kwo_code_at(at), 4, (int32_t)(target - at));
}
int jump_false_op() {
  // Read each time a test is emitted, so LOGICAL_PREDICATE affects only the tests compiled after
  // its COMPILE_OPT statement.
  return (kwo_routine_flags() & KWO_OPT_LOGICAL_PREDICATE) ? OP_JUMP_FALSE_PRED : OP_JUMP_FALSE;
}

// Runs emit code with the statement-pending flag set aside.
struct PendingAside {
  // A pending flag makes the next emitted code start a statement. Closing jumps are emitted with
  // the flag at 0, and the destructor gives it back, so the statement that follows still gets its
  // boundary. The braces round its uses set how far that reaches.
  int saved;
  PendingAside() : saved(KWO_CompileState.stmt_pending) { KWO_CompileState.stmt_pending = 0; }
  ~PendingAside() { KWO_CompileState.stmt_pending = saved; }
};

const char *tok_text(KWO_TOKEN *t) { return t && t->t.text ? t->t.text : ""; }

// ---- labels -----------------------------------------------------------------------

struct Label {
  KWO_IDENT *name;
  int defined;
  int32_t value;  // code offset when defined, else head of the waiting chain (-1 none)
};
// A deque keeps its elements in place when more are added at the end, so the addresses that
// KWO_CompileLabelFind hands out stay valid until the table is cleared.
std::deque<Label> g_labels;

// ---- constant pools ---------------------------------------------------------------

std::map<std::string, uint32_t> g_consts;  // key: type byte + value bytes -> cell offset

// Calls of procedures not known yet: the routine field of each call and the
// name. Their empty records are made when the unit is complete, so that a
// statement tried and refused at the prompt (x + 1, retried as a PRINT)
// leaves no procedure X behind to take the name from the variable.
std::vector<std::pair<uint32_t, KWO_IDENT *>> g_pending_procs;
// Valid only until the next call is emitted; KWO_CompileProcedureCall reads it straight after
// KWO_CompileCallEmit.
uint32_t g_last_call_at;  // code offset of the call instruction emitted last

}  // namespace

void kwo_alt_slots_reset();

void kwo_actions_reset() {
  // The tables hold offsets into one routine's code, so they must not outlive it; a constant found
  // from an earlier routine would give a reference into the wrong code. Pending procedure calls
  // are dropped as well and have to be resolved before this runs.
  kwo_alt_slots_reset();
  g_labels.clear();
  g_consts.clear();
  g_pending_procs.clear();
  KWO_CompileState.block_depth = 0;
}

void kwo_pending_procs_resolve() {
  // Stores each routine record in the call instruction that was emitted with a null pointer. The
  // offsets refer to the code now being compiled, so this must run before another routine's code
  // takes its place. Clearing the list makes a second run do nothing.
  for (auto &p : g_pending_procs) {
    PROBLK *r = KWO_RoutineFindOrCreate(p.second, KWO_RBtreeUserProcedures);
    kwo_code_set_ptr(kwo_code_at(p.first), KWO_OFF_CALL_RTN, r);
  }
  g_pending_procs.clear();
}

// ---- statements ---------------------------------------------------------------------

extern "C" void KWO_CompileEndCheck(const char **end_text, const char *expected, const char *alternative) {
  // The text is taken out of the token, so an END word is checked by one construct only. No text,
  // an end of line and a plain END suit any construct; a named one must match, so ENDFOR where
  // ENDIF is expected is an error.
  const char *t = *end_text;
  *end_text = nullptr;
  if (!t || strcmp(t, "<EOL>") == 0 || strcmp(t, "END") == 0) return;
  if (strcmp(t, expected) == 0) return;
  if (alternative && strcmp(t, alternative) == 0) return;
  if (alternative) {
    std::string both = std::string(expected) + " or " + alternative;
    kwo_cerr(KWO_M_WRONGEND, both.c_str());
  } else {
    kwo_cerr(KWO_M_WRONGEND, expected);
  }
}

extern "C" void *KWO_CompileLabelFind(const char *name) {
  // A lookup creates the label when the name is new, undefined and with an empty chain (-1). A
  // name used only by GOTO therefore stays in the table and is reported by KWO_CompileCheckLabels.
  KWO_IDENT *id = KWO_IdentHash(name, 0, 0, MSG_LONGJMP, nullptr);
  for (Label &l : g_labels)
    if (l.name == id) return &l;
  g_labels.push_back(Label{id, 0, -1});
  return &g_labels.back();
}

extern "C" int KWO_CompileCheckLabels(void) {
  // reported after the unit: no source line applies
  const char *line = KWO_CompileState.line;
  KWO_CompileState.line = nullptr;
  int ok = 1;
  for (Label &l : g_labels)
    if (!l.defined) {
      kwo_cerr(KWO_M_UNDEFLAB, l.name->name);
      ok = 0;
    }
  KWO_CompileState.line = line;
  return ok;
}

namespace {

void rul_label_define(KWO_TOKEN *ident) {
  Label *l = (Label *)KWO_CompileLabelFind(kwo_tok_name(ident));
  if (l->defined) {
    kwo_cerr(KWO_M_MLTLABDEF);
    return;
  }
  // Jumps waiting for this label form a chain: each offset field holds the address of the jump
  // before it, and -1 ends it. With jumps at 40 and 80 and the label at 120, value is 80, the
  // field at 80 holds 40 and the field at 40 holds -1. They are patched to 40 and 80. The link has
  // to be read before the offset overwrites it.
  uint32_t here = kwo_code_len();
  int32_t j = l->value;
  while (j != -1) {
    uint8_t *p = kwo_code_at((uint32_t)j);
    int32_t next = kwo_code_i32(p, 4);
    kwo_code_set_i32(p, 4, (int32_t)(here - (uint32_t)j));
    j = next;
  }
  l->defined = 1;
  // From here on value is the label's own address, which later jumps back to it use.
  l->value = (int32_t)here;
}

void rul_goto(KWO_TOKEN *kw, KWO_TOKEN *ident) {
  bool ioerr = strcmp(tok_text(kw), "ON_IOERROR") == 0;
  int op = ioerr ? OP_ON_IOERROR : OP_JUMP;
  const char *name = kwo_tok_name(ident);
  // ON_IOERROR, NULL takes offset 0 and looks up no label, so NULL is not left behind as an
  // undefined one.
  if (ioerr && strcmp(name, "NULL") == 0) {
    emit_jump(op, 0);
    return;
  }
  Label *l = (Label *)KWO_CompileLabelFind(name);
  if (l->defined) {
    uint32_t at = kwo_code_len();
    // the boundary may come first: emit and then fix the offset
    at = emit_jump(op, 0);
    kwo_code_set_i32(kwo_code_at(at), 4, (int32_t)((uint32_t)l->value - at));
  } else {
    // A jump ahead is emitted with the old head of the chain in its offset field and then becomes
    // the new head. rul_label_define replaces these links by real offsets.
    uint32_t at = emit_jump(op, l->value);
    l = (Label *)KWO_CompileLabelFind(name);  // the vector may not move, but be safe
    l->value = (int32_t)at;
  }
}

void emit_loop_setup(int op, int len, KWO_TOKEN *lhs, int step_op) {
  PROBLK *r = KWO_CompileState.routine;
  uint8_t ins[64] = {0};
  // The offset field at byte 4 stays 0 here; rul_loop_end fills it in when the end of the body is
  // known.
  ins[0] = (uint8_t)op;
  uint32_t at = kwo_emit(ins, len);
  KWO_CodeLoopSetupLink(r, at, KWO_CompileState.loop_band);
  KWO_CompileState.stmt_pending = 1;  // the body starts a statement
  // The head token carries the loop's state across the body: the step opcode, the address of the
  // setup, and two empty jump chains to which BREAK and CONTINUE add while the token lies on the
  // parser stack.
  lhs->u.g[0] = step_op;
  lhs->u.g[1] = at;
  lhs->u.g[G_BRK] = 0;
  lhs->u.g[G_CNT] = 0;
}

void rul_loop_end(KWO_TOKEN *head, KWO_TOKEN *body, const char *endname) {
  int step = (int)head->u.g[0];
  uint32_t setup = (uint32_t)head->u.g[1];
  uint32_t brk = (uint32_t)head->u.g[G_BRK], cnt = (uint32_t)head->u.g[G_CNT];
  KWO_CompileState.stmt_pending = 0;
  // The setup and step instructions point at each other: with the setup at 40 and the step at 100
  // the offsets are 60 and -60. The jump is emitted first because its final address is needed for
  // both.
  uint32_t at = emit_jump(step, 0);
  kwo_code_set_i32(kwo_code_at(at), 4, (int32_t)(setup - at));
  kwo_code_set_i32(kwo_code_at(setup), 4, (int32_t)(at - setup));
  // BREAK lands behind the step instruction and leaves the loop. CONTINUE lands on the step
  // itself, so the loop variable still moves on.
  KWO_CodeJumpChainPatch(brk, kwo_code_len());
  KWO_CodeJumpChainPatch(cnt, at);
  KWO_CompileEndCheck(&body->end_text, endname, nullptr);
  KWO_CompileState.stmt_pending = 1;
}

void rul_for_var(KWO_TOKEN *assign) {
  KWO_REFVAL a = assign->u.ref;
  if (a.op) kwo_cerr(KWO_M_FOR_LOOP_NOCMPASSIGN);
  kwo_cancel_if_needed(&a);
  // The loop variable must be a plain variable. Subscripts, structure tags and system variables,
  // whose names start with '!', are refused, and a compound assignment has been reported just
  // above.
  if (a.chain || a.nsub || !a.name || a.name->name[0] == '!') {
    kwo_cerr(KWO_M_ONLYSIMFOR);
    return;
  }
  KWO_CompileRefEmit(&a, KWO_REF_FETCH, 1);
}

// CASE and SWITCH clause end (result gets body start and closing jump).
void clause_end(KWO_TOKEN *label, KWO_TOKEN *line, KWO_TOKEN *lhs, const char *endname) {
  // A test address of 0 marks an ELSE clause, which may be closed by ENDELSE as well as by the
  // construct's own word.
  uint32_t test = (uint32_t)label->u.g[0], body = (uint32_t)label->u.g[1];
  const char *alt = test == 0 ? "ENDELSE" : nullptr;
  KWO_CompileEndCheck(&line->end_text, endname, alt);
  KWO_CompileState.stmt_pending = 0;
  // The closing jump is emitted before the test is patched, so a test that fails goes past both
  // the body and this jump, to the next clause. With the test at 40 and the jump at 90, the test's
  // offset is 58.
  uint32_t j = emit_jump(OP_JUMP, 0);
  patch_jump(test, kwo_code_len());
  lhs->u.g[0] = body;
  lhs->u.g[1] = j;
}

}  // namespace

extern "C" void KWO_CompileClauseEnd(KWO_TOKEN *clause, KWO_TOKEN *result, const char *end_name) {
  clause_end(clause, result, result, end_name);
}

// ---- declarations ---------------------------------------------------------------------

namespace {

KwoPairList *pair_list_new() {
  KwoPairList *l = (KwoPairList *)KWO_CompileScratchAlloc(sizeof(KwoPairList));
  l->cap = 50;
  l->count = 0;
  l->items = (KwoPair *)KWO_CompileScratchAlloc(sizeof(KwoPair) * 50);
  return l;
}
void pair_list_add(KwoPairList *l, KWO_IDENT *a, KWO_IDENT *b) {
  // The array grows by doubling, 50 to 100 and so on. The list header stays where it is, so the
  // pointer kept in the parser's tokens remains good; only items changes.
  if (l->count == l->cap) {
    KwoPair *n = (KwoPair *)KWO_CompileScratchAlloc(sizeof(KwoPair) * (size_t)l->cap * 2);
    memcpy(n, l->items, sizeof(KwoPair) * (size_t)l->count);
    KWO_CompileScratchFree(l->items);
    l->items = n;
    l->cap *= 2;
  }
  l->items[l->count++] = KwoPair{a, b};
}

struct OptWord {
  const char *name;
  uint32_t bits;
};
// The bits of the group words are those of single options together: KWO2 is DEFINT32 and STRICTARR
// (0x1000 | 0x800 = 0x1800), and KWO3 adds FLOAT64 and LOGICAL_PREDICATE (0x20000 | 0x4000 |
// 0x1800 = 0x25800). A change to one of these single values has to be made in the groups too.
const OptWord kOpts[] = {{"DEFINT32", 0x1000},  {"FLOAT64", 0x20000},   {"HIDDEN", 0x400},
                         {"KWO2", 0x1800},      {"KWO3", 0x25800},      {"LOGICAL_PREDICATE", 0x4000},
                         {"NOSAVE", 0x10000},   {"OBSOLETE", 0x80},     {"STATIC", 0x8000},
                         {"STRICTARR", 0x800},  {"STRICTARRSUBS", 0x2000}};

}  // namespace

extern "C" uint32_t KWO_CompileOptLookup(KWO_IDENT *word) {
  for (const OptWord &o : kOpts)
    if (strcmp(o.name, word->name) == 0) return o.bits;
  KWO_MessageCompileError(KWO_M_BADCOMPILEOPT, MSG_RET | KWO_MSG_ATTR_NAMEARG, "COMPILE_OPT", word->name);
  // Adds no option: the caller joins the bits with OR, and the compile goes on after the message.
  return 0;
}

extern "C" int KWO_FrameRoutineIsActive(KWO_IDENT *name) {
  for (KWO_FRAME *f = KWO_FrameCurrent; f; f = KWO_FrameCaller(f))
    if (f->routine && f->routine->name == name) return 1;
  return 0;
}

extern "C" PROBLK *KWO_RoutineFindOrCreate(KWO_IDENT *name, KWO_RBTREE *tree) {
  // A name that is already in the tree gives back its record unchanged. A new record is all zero
  // apart from the name, so that calls can refer to a routine before its code exists. Null comes
  // back only when no record could be allocated.
  PROBLK *p = (PROBLK *)KWO_RBtreeSearch_ID(tree, name);
  if (p) return p;
  p = KWO_ProgramBlockAlloc();
  if (!p) return nullptr;
  memset(p, 0, sizeof *p);
  p->name = name;
  KWO_RBtreeInsert_ID(tree, name, p, nullptr, MSG_LONGJMP, nullptr);
  KWO_UicbNewKWORoutine(name, 0, tree == KWO_RBtreeUserFunctions);
  return p;
}

namespace {

bool is_method_part(KWO_IDENT *name, const char *part) {
  const char *c = strstr(name->name, "::");
  // The part behind the first "::" must match in full: FOO::INIT matches INIT, a plain INIT does
  // not.
  return c && strcmp(c + 2, part) == 0;
}

void compile_common(KWO_IDENT *block_name, KwoPairList *vars) {
  PROBLK *r = KWO_CompileState.routine;
  // With a list the statement names the variables of the block in order. Without one, further
  // down, the names and places are taken from the routine that owns the block.
  if (vars && vars->count) {
    KWO_COMMON *b = (KWO_COMMON *)KWO_CommonGet(block_name, vars->count, 1);
    if (!b) return;
    for (int i = 0; i < vars->count; i++) {
      KWO_IDENT *v = vars->items[i].first;
      uint32_t d = KWO_RoutineVarLookup(v, r, 1, 1);
      KWO_SYMBOL *s = kwo_sym_at(r, d);
      // Slot -1 without a common block marks a symbol that has no storage yet. The third variable
      // gets slot 2 * KWO_VAR_CELL_SIZE. Repeating the same declaration is accepted, but a
      // parameter, or a variable placed elsewhere, is an error.
      if (s->slot == -1 && !s->common) {
        s->common = b;
        s->slot = i * KWO_VAR_CELL_SIZE;
      } else if (s->common != b || s->slot != i * KWO_VAR_CELL_SIZE) {
        kwo_cerr(KWO_M_SYMDEF, v->name);
      }
    }
    return;
  }
  KWO_COMMON *b = (KWO_COMMON *)KWO_CommonGet(block_name, 0, 0);
  // The short form works only if some routine has already declared the block with names, since
  // those names are copied.
  if (!b || !KWO_CommonFindOwner(b) || !b->owner) {
    kwo_cerr(KWO_M_BAD_COMMON, block_name->name);
    return;
  }
  PROBLK *owner = b->owner;
  for (uint32_t d = owner->first_sym; d; d = kwo_sym_at(owner, d)->next) {
    KWO_SYMBOL *os = kwo_sym_at(owner, d);
    if (os->common != b) continue;
    KWO_IDENT *name = os->name;
    int32_t slot = os->slot;
    uint32_t nd = KWO_RoutineVarLookup(name, r, 1, 1);
    KWO_SYMBOL *s = kwo_sym_at(r, nd);
    if (s->slot == -1 && !s->common) {
      // The owner's slot is used, not a fresh count, so both routines reach the same cell by the
      // same name.
      s->common = b;
      s->slot = slot;
    } else if (s->common != b || s->slot != slot) {
      kwo_cerr(KWO_M_SYMDEF, name->name);
    }
  }
}

void compile_header(const char *kw, KWO_IDENT *name, int is_method, KwoPairList *params) {
  KWO_COMPILE_STATE &cs = KWO_CompileState;
  bool func = strcmp(kw, "FUNCTION") == 0;
  // A function's record is made before the checks, so it exists even if the header is then
  // refused.
  if (func) KWO_RoutineFindOrCreate(name, KWO_RBtreeUserFunctions);
  int nlisted = params ? params->count : 0;
  // SELF can add one more parameter, which brings the largest total to 65535.
  if (nlisted > 65534) {
    kwo_cerr_jump(KWO_M_MAX_IDENTS);
    return;
  }
  if (cs.single_statement) {
    kwo_cerr(KWO_M_MUST_RUN);
    return;
  }
  // A header is accepted only while the main program is the current routine and no code has been
  // compiled for it.
  if (!cs.routine || cs.routine->code_len > 0 || cs.routine != KWO_GetMainProg()) {
    kwo_cerr(KWO_M_PROFIRST, name->name);
    return;
  }
  // Compiling a routine that is still running only gives a message and sets a flag; the compile
  // goes on.
  if (KWO_FrameRoutineIsActive(name)) {
    KWO_Message(KWO_M_PRO_ACTIVE, MSG_INFO, name->name);
    cs.active_compiled = 1;
  }
  uint32_t flags = func ? KWO_PRO_FUNCTION : 0;
  int obsolete = 0;
  int line = 0;
  KWO_STRING *file = nullptr;
  if (KWO_InputStackTop(&line, &file, &obsolete) && obsolete) flags |= KWO_PRO_OBSOLETE;
  // A name with "::" makes the routine a method even if the caller did not say so, which adds SELF
  // to the parameters and may add the lifecycle flag.
  if (is_method || strstr(name->name, "::")) {
    is_method = 1;
    flags |= KWO_PRO_METHOD;
    if (is_method_part(name, "INIT") || is_method_part(name, "CLEANUP")) flags |= KWO_PRO_LIFECYCLE;
  }
  // SELF takes slot 0 of a method, so a method with two listed parameters has n = 3 and they get
  // slots 1 and 2.
  int n = nlisted + (is_method ? 1 : 0);
  PROBLK *r = KWO_RoutineDefNew(n, MSG_LONGJMP, nullptr);
  r->name = name;
  r->flags = flags | (r->flags & PROBLK_F_OWNBUF);  // the record keeps its buffers
  r->nparams = n;
  r->nlocals = n;
  r->last_line_file = -1;
  r->first_line = -1;
  cs.routine = r;
  // Called after the routine has been switched, so that labels and constants of the previous code
  // cannot be found from the new one.
  kwo_actions_reset();
  if (cs.trees_on) KWO_CompilerResetSymbols(1);
  // Positional parameters first, in their order, then the keyword parameters
  // by keyword name: every reader of the table (frame binding, keyword lookup,
  // ROUTINE_INFO, HELP, save files) takes it in that layout.
  std::vector<KwoPair> ps;
  if (params) ps.assign(params->items, params->items + params->count);
  // A pair without a second name is a positional parameter. The list A, KEY=V, B becomes A, B,
  // KEY=V: stable_partition keeps A before B, and only the tail behind it is sorted by name.
  auto kw_first = std::stable_partition(ps.begin(), ps.end(), [](const KwoPair &p) { return !p.second; });
  std::stable_sort(kw_first, ps.end(),
                   [](const KwoPair &a, const KwoPair &b) { return strcmp(a.first->name, b.first->name) < 0; });
  KWO_IDENT **kwarr = nullptr;
  if (n > 0) {
    uint32_t d = kwo_data_alloc(r, (int32_t)(sizeof(KWO_IDENT *) * (size_t)n), "routine keyword names", 1);
    // The offset counts back from data_end, so the address of the table is always worked out as
    // data_end minus kw_names.
    r->kw_names = d;
    kwarr = (KWO_IDENT **)(r->data_end - d);
  }
  int off = is_method ? 1 : 0;
  for (size_t i = 0; i < ps.size(); i++) {
    if (!ps[i].second) continue;
    KWO_IDENT *k = ps[i].first;
    r->flags |= KWO_PRO_KEYWORDS;
    kwarr = (KWO_IDENT **)(r->data_end - r->kw_names);
    kwarr[i + (size_t)off] = k;
    if (strcmp(k->name, "_EXTRA") == 0) r->flags |= KWO_PRO_EXTRA;
    if (strcmp(k->name, "_REF_EXTRA") == 0) r->flags |= KWO_PRO_REF_EXTRA;
  }
  if ((r->flags & KWO_PRO_EXTRA) && (r->flags & KWO_PRO_REF_EXTRA)) {
    kwo_cerr_jump(KWO_M_ONLY1EXTRATYPE);
    return;
  }
  KWO_CodeStatementBoundary();
  cs.last_boundary = 1;
  cs.stmt_pending = 1;
  auto add_param = [&](KWO_IDENT *v, int i) {
    uint32_t d = KWO_RoutineVarLookup(v, r, 1, 1);
    KWO_SYMBOL *s = kwo_sym_at(r, d);
    // The symbol already has a place, so the name occurs twice, as in A, A. SELF is added first,
    // so a method parameter called SELF is caught here too.
    if (s->slot != -1 || s->common) {
      kwo_cerr(KWO_M_SYMDEF, v->name);
      return;
    }
    s->slot = i * KWO_VAR_CELL_SIZE;
  };
  if (is_method) add_param(KWO_IdentHash("SELF", 0, 0, MSG_LONGJMP, nullptr), 0);
  // For a keyword parameter the local variable is the second name of the pair, for a positional
  // one it is the first. The index follows the arranged order, and so does the table of keyword
  // names.
  for (size_t i = 0; i < ps.size(); i++) add_param(ps[i].second ? ps[i].second : ps[i].first, (int)i + off);
}

}  // namespace

extern "C" void KWO_CompileDeclaration(KWO_TOKEN *decl, void *params, int count) {
  const char *kw = tok_text(decl);
  // The rule for declarations copies the name and the method flag into the keyword's token, so the
  // word and the name arrive together; further names come in the list.
  KWO_IDENT *name = (KWO_IDENT *)decl->u.g[0];
  int is_method = (int)decl->u.g[1];
  KwoPairList *list = (KwoPairList *)params;
  (void)count;
  if (strcmp(kw, "COMPILE_OPT") == 0) {
    if (is_method) {
      kwo_cerr_jump(KWO_M_BADSYNTAX);
      return;
    }
    uint32_t bits = KWO_CompileOptLookup(name);
    for (int i = 0; list && i < list->count; i++) bits |= KWO_CompileOptLookup(list->items[i].first);
    if (KWO_CompileState.routine) KWO_CompileState.routine->flags |= bits;
    return;
  }
  if (strcmp(kw, "COMMON") == 0) {
    compile_common(name, list);
    return;
  }
  if (strcmp(kw, "FORWARD_FUNCTION") == 0) {
    auto fwd = [](KWO_IDENT *f) {
      // Names of built-in functions are passed over. Others get an empty record in the function
      // tree, which makes them known as functions before they are compiled.
      if (!KWO_SysRtnLookup(1, f) && !KWO_SysRtnIsFake(1, f)) KWO_RoutineFindOrCreate(f, KWO_RBtreeUserFunctions);
    };
    fwd(name);
    for (int i = 0; list && i < list->count; i++) fwd(list->items[i].first);
    return;
  }
  // Any other word goes on as a routine header, where only FUNCTION is told apart and the rest
  // count as procedures.
  compile_header(kw, name, is_method, list);
}

// ---- calls ---------------------------------------------------------------------------

namespace {

KwoArgList *arg_list_new() {
  KwoArgList *l = (KwoArgList *)KWO_CompileScratchAlloc(sizeof(KwoArgList));
  memset(l, 0, sizeof *l);
  return l;
}

void arg_list_add(KwoArgList *l, KWO_TOKEN *arg) {
  // A 1 in g[0] marks a keyword argument with its name in g[1]; the argument rules set both.
  if (arg->u.g[0] == 1) {
    if (l->nkw == l->cap) {
      int ncap = l->cap ? l->cap * 2 : 16;
      KwoKeyword *n = (KwoKeyword *)KWO_CompileScratchAlloc(sizeof(KwoKeyword) * (size_t)ncap);
      if (l->kws) {
        memcpy(n, l->kws, sizeof(KwoKeyword) * (size_t)l->nkw);
        KWO_CompileScratchFree(l->kws);
      }
      l->kws = n;
      l->cap = ncap;
    }
    char *name = (char *)arg->u.g[1];
    // The position counts all arguments in the order they are written. In f(a, K=b, c) keyword K
    // has position 1, and count ends at 3.
    l->kws[l->nkw++] = KwoKeyword{l->count, (int)strlen(name), name};
  }
  l->count++;
}

char *scratch_copy(const char *text) {
  size_t n = strlen(text);
  char *c = (char *)KWO_CompileScratchAlloc((KWO_MEMINT)n + 1);
  memcpy(c, text, n + 1);
  return c;
}

KWO_IDENT *ident_of(const char *text) { return KWO_IdentHash(text, 0, 0, MSG_LONGJMP, nullptr); }

// Finds a non-obsolete built-in of the same kind with the same entry.
const char *obsolete_replacement(KWO_SYSFUN_DEF2 *sys, int is_function) {
  struct Ctx {
    KWO_SYSFUN_DEF2 *sys;
    const char *found;
  } ctx{sys, nullptr};
  KWO_RBTREE *tree = is_function ? KWO_RBtreeSystemFunctions : KWO_RBtreeSystemProcedures;
  if (!tree) return nullptr;
  KWO_RBtreeTraverse_ID(tree, &ctx, [](KWO_IDENT *, void *value, void *user) -> int {
    Ctx *c = (Ctx *)user;
    KWO_SYSFUN_DEF2 *d = (KWO_SYSFUN_DEF2 *)value;
    // Two names with the same function address are one built-in, so a name without the obsolete
    // flag can be suggested in place of the old one.
    if (d && d != c->sys && d->funct_addr == c->sys->funct_addr && !(d->flags & KWO_SYSFUN_DEF_F_OBSOLETE)) {
      c->found = d->name;
      return 0;
    }
    return 1;
  });
  return ctx.found;
}

void write_tail_and_emit(KwoCallHeader *h, KwoArgList *args) {
  int argc = h->argc;
  std::vector<uint8_t> buf(KWO_LEN_CALL_HEADER, 0);
  buf[0] = OP_CALL;
  int nkw = args ? args->nkw : 0;
  // The tail exists only for calls with keywords: the argument order, a name for each argument and
  // padding. For f(a, K=b, C=c) the sorted keywords are C (position 2) and K (position 1), so the
  // order is 0, 2, 1, followed by one empty name and the names C and K. That is 3 + 1 + 4 = 8
  // bytes.
  if (nkw) {
    std::vector<KwoKeyword> kws(args->kws, args->kws + nkw);
    std::stable_sort(kws.begin(), kws.end(),
                     [](const KwoKeyword &a, const KwoKeyword &b) { return strcmp(a.name, b.name) < 0; });
    std::vector<bool> is_kw((size_t)argc, false);
    // Positions must be below argc. For methods KWO_CompileCallEmit has therefore raised argc and
    // the positions together before this runs.
    for (auto &k : kws) is_kw[(size_t)k.position] = true;
    std::vector<int> perm;
    for (int i = 0; i < argc; i++)
      if (!is_kw[(size_t)i]) perm.push_back(i);
    int npos = (int)perm.size();
    for (auto &k : kws) perm.push_back(k.position);
    // From 256 arguments on, an index no longer fits one byte, so each takes two, low byte first.
    bool wide = argc >= 256;
    for (int p : perm) {
      if (wide) {
        buf.push_back((uint8_t)(p & 0xFF));
        buf.push_back((uint8_t)((p >> 8) & 0xFF));
      } else {
        buf.push_back((uint8_t)p);
      }
    }
    // Positional arguments get an empty name each, so the n-th name belongs to the n-th entry of
    // the order.
    for (int i = 0; i < npos; i++) buf.push_back(0);
    for (auto &k : kws) {
      buf.insert(buf.end(), k.name, k.name + k.len);
      buf.push_back(0);
    }
    // Makes the tail an even number of bytes long, so the instruction length stays even when the
    // header's is.
    if ((buf.size() - KWO_LEN_CALL_HEADER) & 1) buf.push_back(0);
  }
  int tail = (int)buf.size() - KWO_LEN_CALL_HEADER;
  kwo_code_set_u32(buf.data(), KWO_OFF_CALL_FLAGS, h->flags);
  kwo_code_set_u16(buf.data(), KWO_OFF_CALL_ARGC, (uint16_t)argc);
  kwo_code_set_i16(buf.data(), KWO_OFF_CALL_TAIL, (int16_t)tail);
  kwo_code_set_ptr(buf.data(), KWO_OFF_CALL_RTN, h->pointer);
  g_last_call_at = kwo_emit(buf.data(), (int)buf.size());
}

}  // namespace

extern "C" void KWO_CompileCallEmit(void *header, void *argsv) {
  KwoCallHeader *h = (KwoCallHeader *)header;
  KwoArgList *args = (KwoArgList *)argsv;
  bool method = h->flags & KWO_CALL_METHOD;
  bool indirect = h->flags & KWO_CALL_INDIRECT;
  // The object was pushed before the written arguments and becomes argument 0, so the count and
  // the keyword positions move up by one. CALL_METHOD is left out, as its arguments count as
  // written. Header and list are changed in place, so a call may pass through here only once.
  if (method && !indirect) {
    h->argc++;
    for (int i = 0; args && i < args->nkw; i++) args->kws[i].position++;
  }
  if (h->argc >= 65535) {
    kwo_cerr_jump(KWO_M_MAX_IDENTS);
    return;
  }
  if (!method && !indirect && kwo_warn_field("OBS_ROUTINES")) {
    if (h->sys && (h->sys->flags & KWO_SYSFUN_DEF_F_OBSOLETE)) {
      const char *rep = obsolete_replacement(h->sys, (h->flags & KWO_CALL_FUNCTION) != 0);
      if (rep)
        kwo_cwarn(KWO_M_OBSOLETE_SYSRTN2, rep, h->sys->name);
      else
        kwo_cwarn(KWO_M_OBSOLETE_SYSRTN1, h->sys->name);
    } else if (!h->sys && h->pointer && (h->flags & KWO_CALL_RESOLVED) &&
               (((PROBLK *)h->pointer)->flags & KWO_PRO_OBSOLETE)) {
      kwo_cwarn(KWO_M_OBSOLETE_USERRTN, ((PROBLK *)h->pointer)->name->name);
    }
  }
  int nkw = args ? args->nkw : 0;
  // Reported, but the call is still emitted, so the compile can go on and find further errors.
  if (nkw && h->sys && !(h->sys->flags & KWO_SYSFUN_DEF_F_KEYWORDS)) kwo_cerr(KWO_M_KEYWORD_ILLEGAL);
  write_tail_and_emit(h, args);
  // Only built-ins have their argument count checked here. Keywords do not count, and neither does
  // a method's object, because args->count was never raised for it.
  if (h->sys) {
    int npos = (args ? args->count : 0) - nkw;
    if (npos < h->sys->arg_min || npos > h->sys->arg_max)
      KWO_MessageCompileError(KWO_M_WRGNUMARGS, MSG_RET | KWO_MSG_ATTR_NAMEARG, h->sys->name);
  }
}

extern "C" void KWO_CompileProcedureCall(KWO_TOKEN *head, void *argsv) {
  KwoArgList *args = (KwoArgList *)argsv;
  int argc = args ? args->count : 0;
  int nkw = args ? args->nkw : 0;
  int kind = (int)head->u.g[0];  // 0 plain name, 1 method
  KWO_IDENT *name = (KWO_IDENT *)head->u.g[1];
  KwoCallHeader h{};
  h.argc = argc;
  h.name = name;
  if (kind == 0) {
    const char *n = name->name;
    // Words that are statements in their own right are tried first and emit their own
    // instructions. By now the arguments have already been compiled and pushed.
    bool special = true;
    if (strcmp(n, "RETURN") == 0) {
      PROBLK *r = KWO_CompileState.routine;
      bool func = r && (r->flags & KWO_PRO_FUNCTION);
      if (func && argc != 1)
        kwo_cerr(KWO_M_BAD_FRETURN);
      else if (!func && argc != 0)
        kwo_cerr(KWO_M_BAD_PRETURN);
      emit1(OP_RETURN);
    } else if (strcmp(n, "RETALL") == 0) {
      emit1(OP_RETALL);
    } else if (strcmp(n, "STOP") == 0) {
      emit_u16(OP_STOP, 0, argc);
      emit1(OP_NOP1);
    } else if (strcmp(n, "BREAK") == 0 || strcmp(n, "CONTINUE") == 0) {
      bool brk = n[0] == 'B';
      int ck = 0;
      KWO_TOKEN *c = nullptr;
      // CONTINUE passes over CASE and SWITCH only to report them
      KWO_TOKEN *above = nullptr;
      // The stack is walked from the innermost symbol outwards. The token that holds a loop's jump
      // chains lies directly above its keyword (the head, selector or mark), so the token visited
      // just before the keyword is kept.
      for (KWO_TOKEN *r = kwo_parse_info.stack; r; above = r, r = r->next) {
        int k = r->kind;
        if (k == TK_CASE || k == TK_SWITCH || k == TK_FOR || k == TK_FOREACH || k == TK_REPEAT || k == TK_WHILE) {
          ck = k;
          c = above;
          break;
        }
      }
      // The walk stops at the nearest construct, so CONTINUE inside a CASE is refused even if a
      // loop surrounds the CASE.
      if (!brk && (ck == TK_CASE || ck == TK_SWITCH)) {
        kwo_cerr(KWO_M_NO_CONTINUE_IN_CASE);
      } else if (!c) {
        kwo_cerr(brk ? KWO_M_BAD_BREAK_POS : KWO_M_BAD_CONTINUE_POS);
      } else {
        // The chain goes through a 32-bit local because the token keeps it in a wider field; the
        // new head has to be written back, or the jump would never be patched.
        uint32_t chain = (uint32_t)c->u.g[brk ? G_BRK : G_CNT];
        KWO_CodeEmitJump(&chain);
        c->u.g[brk ? G_BRK : G_CNT] = chain;
      }
    } else {
      special = false;
    }
    if (special) {
      if (nkw) kwo_cerr(KWO_M_KEYWORD_ILLEGAL);
      return;
    }
    if (strcmp(n, "CALL_PROCEDURE") == 0) {
      // The routine is named by an argument at run time, so the pointer holds the identifier and
      // not a record.
      h.pointer = name;
      h.flags = KWO_CALL_INDIRECT;
    } else if (strcmp(n, "CALL_METHOD") == 0) {
      h.pointer = name;
      h.flags = KWO_CALL_INDIRECT | KWO_CALL_METHOD;
    } else if (KWO_SYSFUN_DEF2 *sp = KWO_SysRtnLookup(0, name)) {
      h.pointer = sp;
      h.sys = sp;
      h.flags = KWO_CALL_RESOLVED | KWO_CALL_SYSTEM;
    } else {
      h.pointer = KWO_RBtreeSearch_ID(KWO_RBtreeUserProcedures, name);
      h.flags = KWO_CALL_RESOLVED;
      if (!h.pointer) {
        // The call goes out with a null routine, and its address is noted at once for
        // kwo_pending_procs_resolve. Another call emitted in between would overwrite
        // g_last_call_at.
        KWO_CompileCallEmit(&h, args);
        g_pending_procs.emplace_back(g_last_call_at, name);
        return;
      }
    }
  } else {
    h.pointer = name;
    h.flags = KWO_CALL_METHOD;
    // A name with "::" states the class itself, so the call is marked as resolved. INIT and
    // CLEANUP are marked with or without a class in front.
    if (strstr(name->name, "::")) h.flags |= KWO_CALL_RESOLVED;
    const char *m = strstr(name->name, "::");
    const char *mp = m ? m + 2 : name->name;
    if (strcmp(mp, "INIT") == 0 || strcmp(mp, "CLEANUP") == 0) h.flags |= KWO_CALL_LIFECYCLE;
    if (head->u.g[2]) h.flags |= KWO_CALL_DOT;
  }
  KWO_CompileCallEmit(&h, args);
}

namespace {

void compile_function_call(KWO_TOKEN *head, KwoArgList *args) {
  // Undoes the push made when the function head was reduced. Each head must reach this exactly
  // once, or the count of open array literals would belong to the wrong level.
  KWO_ConcatStatePop();
  int kind = (int)head->u.g[0];  // 0 function name, 1 method
  KWO_IDENT *name = (KWO_IDENT *)head->u.g[1];
  int argc = args ? args->count : 0;
  int nkw = args ? args->nkw : 0;
  KwoCallHeader h{};
  h.argc = argc;
  h.name = name;
  h.flags = KWO_CALL_FUNCTION;
  if (kind == 0) {
    int sys = (int)head->u.g[3];
    void *rtn = (void *)head->u.g[2];
    // The built-in EXECUTE has its own instructions: one for a single argument, another that
    // carries the count for two or three.
    if (sys && rtn && strcmp(name->name, "EXECUTE") == 0) {
      if (nkw) kwo_cerr(KWO_M_KEYWORD_ILLEGAL);
      if (argc == 1)
        emit1(OP_EXECUTE1);
      else if (argc == 2 || argc == 3)
        emit_u16(OP_EXECUTE, 0, argc);
      else
        KWO_MessageCompileError(KWO_M_WRGNUMARGS, MSG_RET | KWO_MSG_ATTR_NAMEARG, "EXECUTE");
      return;
    }
    if (sys && !rtn) {
      // a built-in that is not registered (OBJ_NEW of a class-name call
      // before the object layer exists): call it as a user function
      h.pointer = KWO_RoutineFindOrCreate(name, KWO_RBtreeUserFunctions);
      h.flags |= KWO_CALL_RESOLVED;
    } else if (sys) {
      h.flags |= KWO_CALL_SYSTEM | KWO_CALL_RESOLVED;
      h.sys = (KWO_SYSFUN_DEF2 *)rtn;
      h.pointer = rtn;
    } else if (rtn == (void *)0) {
      // When the name is not a built-in, the values 0 and 1 in the routine field are markers for
      // CALL_FUNCTION and CALL_METHOD, not addresses; they must be tested before the field is used
      // as a pointer.
      h.pointer = ident_of("CALL_FUNCTION");
      h.flags |= KWO_CALL_INDIRECT;
    } else if (rtn == (void *)1) {
      h.pointer = ident_of("CALL_METHOD");
      h.flags |= KWO_CALL_INDIRECT | KWO_CALL_METHOD;
    } else {
      h.pointer = rtn;
      h.flags |= KWO_CALL_RESOLVED;
    }
  } else {
    h.pointer = name;
    h.flags |= KWO_CALL_METHOD;
    const char *m = strstr(name->name, "::");
    if (m) h.flags |= KWO_CALL_RESOLVED;
    const char *mp = m ? m + 2 : name->name;
    if (strcmp(mp, "INIT") == 0 || strcmp(mp, "CLEANUP") == 0) h.flags |= KWO_CALL_LIFECYCLE;
    if (head->u.g[2]) h.flags |= KWO_CALL_DOT;
  }
  KWO_CompileCallEmit(&h, args);
}

// ---- constants -------------------------------------------------------------------------

void emit_constant(int type, const KWO_ALLTYPES &v) {
  // The instruction is 32 bytes: the opcode at 0 and a complete variable at 8, with its type, its
  // flags at 9 and its value at 16. The variable lies in the code, so equal constants later can
  // refer to it.
  uint8_t ins[32] = {0};
  ins[0] = OP_PUSH_CONST;
  ins[8] = (uint8_t)type;
  ins[9] = VAR_CONSTANT;
  size_t vsize = 0;
  // The type leads the key, so a BYTE 1 and an INT 1 stay two constants.
  std::string key(1, (char)type);
  switch (type) {
    case TYP_BYTE: vsize = 1; break;
    case TYP_INT: case TYP_UINT: vsize = 2; break;
    case TYP_LONG: case TYP_ULONG: case TYP_FLOAT: vsize = 4; break;
    case TYP_DOUBLE: case TYP_LONG64: case TYP_ULONG64: vsize = 8; break;
    case TYP_COMPLEX: vsize = 8; break;
    case TYP_DCOMPLEX: vsize = 16; break;
    case TYP_STRING: vsize = sizeof(KWO_STRING); break;
    default: KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Unknown type in rul_fact_const()"); return;
  }
  if (type == TYP_STRING) {
    // Field by field: the descriptor's padding is not part of the value, and
    // the code bytes must not carry whatever it held.
    KWO_STRING sd;
    memset(&sd, 0, sizeof sd);
    sd.slen = v.str.slen;
    sd.stype = v.str.stype;
    sd.s = v.str.s;
    memcpy(ins + 16, &sd, vsize);
  } else {
    memcpy(ins + 16, &v, vsize);
  }
  if (type == TYP_STRING)
    key.append(v.str.s ? v.str.s : "", (size_t)v.str.slen);
  else if (type == TYP_COMPLEX)
    key.append((const char *)&v.cmp.i, sizeof v.cmp.i);
  else if (type == TYP_DCOMPLEX)
    key.append((const char *)&v.dcmp.i, sizeof v.dcmp.i);
  else
    key.append((const char *)&v, vsize);
  // A repeated constant takes 8 bytes and points back to the first one's variable. If the first
  // was emitted at 40, its variable is at 48, and a reference at 100 gets the offset -52. The
  // offset is worked out after the emit, because a boundary may move the instruction.
  auto it = g_consts.find(key);
  if (it != g_consts.end()) {
    uint8_t ref[8] = {OP_PUSH_CONST_REF, 0, 0, 0, 0, 0, 0, 0};
    uint32_t at = kwo_emit(ref, 8);  // the boundary (if any) goes first
    kwo_code_set_i32(kwo_code_at(at), 4, (int32_t)(it->second - at));
    return;
  }
  uint32_t at = kwo_emit(ins, 32);
  // Stores the address of the variable inside the instruction, 8 bytes on, not of the instruction.
  g_consts[key] = at + 8;
}

void const_from_token(KWO_TOKEN *t) {
  KWO_ALLTYPES v = t->value;
  emit_constant((int)t->t.type, v);
}

void emit_int_one() {
  KWO_ALLTYPES v;
  // emit_constant copies the whole union into the code, so the bytes beyond the INT must be zero.
  memset(&v, 0, sizeof v);
  v.i = 1;
  emit_constant(TYP_INT, v);
}

// ---- operators ------------------------------------------------------------------------

const char *const kBinOps[] = {"+",  "-",  "*",  "/",  "<",  ">",  "^",  "MOD", "AND", "OR",
                               "XOR", "EQ", "NE", "LE", "LT", "GE", "GT", "#",   "##"};
// The entries match kBinOps by index: "<" is the fifth there, and so is OP_MIN here. The loop in
// rul_binary_op has the number 19 written out, so a new operator needs an entry in both tables and
// a new bound.
const int kBinOpcodes[] = {OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MIN, OP_MAX, OP_POW, OP_MOD, OP_AND,   OP_OR,
                           OP_XOR, OP_EQ,  OP_NE,  OP_LE,  OP_LT,  OP_GE,  OP_GT,  OP_MATMUL, OP_MATMUL2};

void rul_binary_op(KWO_TOKEN *op, KWO_TOKEN *lhs) {
  const char *t = tok_text(op);
  int code = 0;
  for (int i = 0; i < 19; i++)
    if (strcmp(kBinOps[i], t) == 0) code = kBinOpcodes[i];
  if (!code)
    kwo_cerr(KWO_M_ILLOP);
  else {
    uint8_t ins[2] = {(uint8_t)code, 0};
    kwo_emit(ins, 2);
  }
  // The value on the stack no longer stands for a variable; clearing the reference keeps the
  // operands' variable from being stored to or fetched again.
  kwo_ref_clear(&lhs->u.ref);
}

void rul_unary_op(KWO_TOKEN *op, KWO_TOKEN *lhs) {
  const char *t = tok_text(op);
  if (strcmp(t, "-") == 0)
    emit1(OP_NEG);
  else if (strcmp(t, "NOT") == 0)
    emit1(OP_NOT);
  else if (strcmp(t, "~") == 0)
    emit1(OP_LNOT);
  else if (strcmp(t, "+") != 0)
    kwo_cerr(KWO_M_ILLOP);
  kwo_ref_clear(&lhs->u.ref);
}

// ---- array literals -------------------------------------------------------------------
// value: g[0] level, g[1] operand count, g[2] separator kind, g[3] all elements level 1

void rul_array_comma(KWO_TOKEN *list, KWO_TOKEN *elem, KWO_TOKEN *lhs) {
  int64_t level = list->u.g[0], count = list->u.g[1], sep = list->u.g[2], all1 = list->u.g[3];
  int64_t elevel = elem->u.g[0];
  if (sep == 2) kwo_cerr(KWO_M_ARRCRE_SYNTAX);
  // The count must fit the 16-bit field of the concat instruction. After the message it starts
  // again so that parsing can continue.
  if (count + 1 > 65534) {
    kwo_cerr(KWO_M_OPCONMAX);
    count = 0;
  }
  // The lowest level among the elements rules the literal. In [[1,2], 3] the first element has
  // level 2 and the second level 1, so the list has level 1 and the parts are joined end to end.
  if (elevel < level) level = elevel;
  if (level > 8) {
    kwo_cerr(KWO_M_CATLEVMAX);
    level = 1;
  }
  lhs->u.g[0] = level;
  lhs->u.g[1] = count + 1;
  lhs->u.g[2] = 1;
  lhs->u.g[3] = all1 && elevel == 1;
}

void rul_array_colon(KWO_TOKEN *list, KWO_TOKEN *elem, KWO_TOKEN *lhs) {
  int64_t count = list->u.g[1], sep = list->u.g[2], all1 = list->u.g[3];
  int64_t elevel = elem->u.g[0];
  // A range such as [0:10:2] has at most three operands, all plain expressions, and cannot be
  // mixed with commas.
  if (sep == 1 || count >= 3 || !all1 || elevel != 1) {
    kwo_cerr(KWO_M_ARRCRE_SYNTAX);
    count = 0;
  }
  lhs->u.g[0] = 1;
  lhs->u.g[1] = count + 1;
  lhs->u.g[2] = 2;
  lhs->u.g[3] = 1;
}

void rul_array_end(KWO_TOKEN *list, KWO_TOKEN *lhs) {
  int64_t level = list->u.g[0], count = list->u.g[1], sep = list->u.g[2];
  // One literal closes. If the count is still above 0, this literal stands inside another in the
  // same call level.
  int *open = kwo_concat_top();
  if (*open > 0) (*open)--;
  if (level > 8) {
    kwo_cerr(KWO_M_CATLEVMAX);
    level = 1;
  }
  if (count == 1 && sep != 2 && *open > 0) {
    // the single operand joins the enclosing literal
  } else if (sep == 2 && count >= 2) {
    // The emitted level is one less than the list's: [1,2] is written with 0, and [[1,2],[3,4]],
    // whose elements have level 2, with 1.
    emit_u16(OP_ARRAY_RANGE, (int)(level - 1), (int)count);
  } else {
    emit_u16(OP_ARRAY_CONCAT, (int)(level - 1), (int)count);
  }
  kwo_ref_clear(&lhs->u.ref);
  // As an element of an outer literal this one is a level deeper. The 0 in g[3] keeps it from
  // being an operand of a range.
  lhs->u.g[0] = level + 1;
  lhs->u.g[1] = 1;
  lhs->u.g[2] = 0;
  lhs->u.g[3] = 0;
}

// ---- structure literals -----------------------------------------------------------------

void compile_struct_literal(KWO_IDENT *name, KwoPairList *list) {
  int n = list ? list->count : 0;
  // Without tags, as in {NAME} or {NAME, 1, 2}, only the name and the number of values are stored,
  // because the tags come from the existing definition. The first element decides the form.
  if (!list || (n > 0 && list->items[0].first == nullptr && list->items[0].second == nullptr)) {
    uint8_t ins[16] = {0};
    ins[0] = OP_STRUCT_LITERAL;
    kwo_code_set_u16(ins, KWO_OFF_SL_NVALUES, (uint16_t)n);
    kwo_code_set_ptr(ins, KWO_OFF_SL_NAME, name);
    kwo_emit(ins, 16);
    return;
  }
  KWO_IDENT *class_name = nullptr;
  std::vector<KWO_IDENT *> supers;
  bool any_pair = false;
  for (int i = 0; i < n; i++) {
    // In a pair the second name is the word INHERITS or CLASSNAME and the first is the class it
    // applies to; ordinary tags have no second name.
    KwoPair &p = list->items[i];
    if (!p.second) continue;
    any_pair = true;
    if (strcmp(p.second->name, "INHERITS") == 0)
      supers.push_back(p.first);
    else if (strcmp(p.second->name, "CLASSNAME") == 0)
      class_name = p.first;
    else {
      kwo_cerr_jump(KWO_M_BADSYNTAX);
      return;
    }
  }
  if (any_pair) {
    // CLASSNAME takes precedence over the literal's own name. Without either there is no class to
    // define, which is an error.
    if (!class_name) class_name = name;
    if (!class_name) {
      kwo_cerr_jump(KWO_M_OBJ_MUSTBENAMED);
      return;
    }
    // finds or creates the class record; a different superclass list is
    // reported there (KWO_M_SYMDEF naming the class)
    KWO_ObjInsertDef(class_name, (int)supers.size(), supers.empty() ? nullptr : supers.data(), 1, MSG_RET);
  }
  std::vector<void *> entries;
  if (any_pair) entries.push_back(class_name);
  int nvalues = 0;
  for (int i = 0; i < n; i++) {
    KwoPair &p = list->items[i];
    if (p.second) {
      // The value 1 stands in the entries where the tags of a superclass belong. {A, INHERITS B,
      // X:1, Y:2} gives the entries A, 1, X, Y with nvalues 2, since INHERITS brings no value with
      // it.
      if (strcmp(p.second->name, "INHERITS") == 0) entries.push_back((void *)1);
      continue;
    }
    if (!p.first) kwo_cerr(KWO_M_STRUC_CONFT, "<missing>");
    entries.push_back(p.first);
    nvalues++;
  }
  // A header of 16 bytes is followed by one 8-byte entry for each tag or marker.
  std::vector<uint8_t> buf(16 + 8 * entries.size(), 0);
  buf[0] = OP_STRUCT_LITERAL;
  buf[1] = any_pair ? 1 : 0;
  kwo_code_set_u16(buf.data(), KWO_OFF_SL_NENTRIES, (uint16_t)entries.size());
  kwo_code_set_u16(buf.data(), KWO_OFF_SL_NVALUES, (uint16_t)nvalues);
  kwo_code_set_ptr(buf.data(), KWO_OFF_SL_NAME, name);
  for (size_t i = 0; i < entries.size(); i++) kwo_code_set_ptr(buf.data(), (int)(16 + 8 * i), entries[i]);
  kwo_emit(buf.data(), (int)buf.size());
}

}  // namespace

extern "C" void KWO_CompileStructLiteral(KWO_IDENT *name, void *elements) {
  compile_struct_literal(name, (KwoPairList *)elements);
}

// ---- the dispatcher ------------------------------------------------------------------------

void kwo_rule_action(int rule, KWO_TOKEN **rhs, int n, KWO_TOKEN *lhs) {
  KWO_COMPILE_STATE &cs = KWO_CompileState;
  (void)n;
  // A rule is reduced after its parts, so the code of its operands has already been emitted and an
  // action only adds what follows them. This is why jumps go out with offset 0 and are patched by
  // a later rule.
  switch (rule) {
    case 5:  // line: statement EOL
      cs.stmt_pending = 1;
      lhs->end_text = rhs[0]->end_text;
      break;
    case 7: rul_label_define(rhs[0]); break;
    case 12:  // statement: begin_mark unit
      // Balances the increment made for BEGIN. The END word is kept as the statement's end text,
      // for the construct round it to check.
      cs.block_depth--;
      lhs->end_text = rhs[1]->t.text;
      break;
    case 17: rul_goto(rhs[0], rhs[2]); break;
    case 21: {  // assignment_statement: assignment
      KWO_REFVAL a = rhs[0]->u.ref;
      KWO_CompileAssignStore(&a, 1);
      lhs->end_text = nullptr;
      break;
    }
    case 22: {
      KWO_REFVAL a = rhs[1]->u.ref;
      KWO_CompileAssignStore(&a, 1);
      lhs->end_text = nullptr;
      break;
    }
    case 23:  // ( assignment ) ++
    case 24: {  // ++ ( assignment )
      KWO_REFVAL a = rule == 23 ? rhs[1]->u.ref : rhs[2]->u.ref;
      KWO_TOKEN *op = rule == 23 ? rhs[3] : rhs[0];
      KWO_CompileAssignStore(&a, 0);
      // The store has already applied a compound operator; with op left set, the increment could
      // apply it a second time.
      a.op = 0;
      KWO_CompileIncDecStatement(&a, op, &lhs->u.ref);
      lhs->end_text = nullptr;
      break;
    }
    case 25: rul_assign_op(rhs[0], rhs[1], lhs); break;
    case 26: {
      KWO_REFVAL r = rhs[0]->u.ref;
      KWO_CompileIncDecStatement(&r, rhs[1], &lhs->u.ref);
      lhs->end_text = nullptr;
      break;
    }
    case 27: {
      KWO_REFVAL r = rhs[1]->u.ref;
      KWO_CompileIncDecStatement(&r, rhs[0], &lhs->u.ref);
      lhs->end_text = nullptr;
      break;
    }
    case 28:
    case 29: {  // if_statement: if_head statement | if_else_head statement
      int64_t kind = rhs[0]->u.g[0];
      uint32_t j = (uint32_t)rhs[0]->u.g[1];
      KWO_CompileEndCheck(&lhs->end_text, kind == TK_ELSE ? "ENDELSE" : "ENDIF", nullptr);
      // The jump comes from the IF test, or from the end of the THEN part when there is an ELSE;
      // either way it leads to the code after the statement.
      patch_jump(j, kwo_code_len());
      break;
    }
    case 30: {  // if_head: IF expr THEN
      uint32_t j = emit_jump(jump_false_op(), 0);
      lhs->u.g[0] = TK_THEN;
      lhs->u.g[1] = j;
      break;
    }
    case 31: {  // if_else_head: if_head statement ELSE
      uint32_t test = (uint32_t)rhs[0]->u.g[1];
      KWO_CompileEndCheck(&rhs[1]->end_text, "ENDIF", nullptr);
      uint32_t j;
      {
        PendingAside aside;
        // This jump ends the THEN part and must be emitted before the test is patched, so that a
        // false test lands behind it, at the ELSE part. The guard keeps the pending boundary for
        // the statement after ELSE.
        j = emit_jump(OP_JUMP, 0);
      }
      patch_jump(test, kwo_code_len());
      lhs->u.g[0] = TK_ELSE;
      lhs->u.g[1] = j;
      break;
    }
    case 32: rul_loop_end(rhs[1], rhs[2], "ENDFOR"); break;
    case 33: emit_loop_setup(OP_FOR_INIT, KWO_LEN_FOR_INIT, lhs, OP_FOR_NEXT); break;
    case 34: emit_loop_setup(OP_FOR_INIT_STEP, KWO_LEN_FOR_INIT_STEP, lhs, OP_FOR_NEXT_STEP); break;
    case 35: rul_for_var(rhs[0]); break;
    case 36:  // begin_mark: BEGIN
      cs.block_depth++;
      cs.stmt_pending = 1;
      break;
    case 37: rul_loop_end(rhs[1], rhs[2], "ENDFOREACH"); break;
    case 38: emit_loop_setup(OP_FOREACH_INIT, KWO_LEN_FOREACH_INIT, lhs, OP_FOREACH_NEXT); break;
    case 39: emit_loop_setup(OP_FOREACH_INIT_KEY, KWO_LEN_FOREACH_INIT, lhs, OP_FOREACH_NEXT_KEY); break;
    case 41: {  // routine_name: name
      KWO_IDENT *id = rhs[0]->u.ref.name;
      lhs->u.g[0] = (int64_t)id;
      lhs->u.g[1] = 0;
      break;
    }
    case 42: {  // routine_name: name :: IDENT
      // Class and method become one identifier, such as FOO::BAR, and g[1] = 1 tells the
      // declaration that it is a method.
      std::string full = std::string(rhs[0]->u.ref.name->name) + "::" + kwo_tok_name(rhs[2]);
      lhs->u.g[0] = (int64_t)ident_of(full.c_str());
      lhs->u.g[1] = 1;
      break;
    }
    case 43:
    case 44: {  // declaration
      KWO_TOKEN *decl = rhs[0];
      decl->u.g[0] = rhs[1]->u.g[0];
      decl->u.g[1] = rhs[1]->u.g[1];
      KwoPairList *list = rule == 44 ? (KwoPairList *)rhs[3]->u.g[0] : nullptr;
      KWO_CompileDeclaration(decl, list, list ? list->count : 0);
      lhs->end_text = nullptr;
      kwo_ref_clear(&lhs->u.ref);
      break;
    }
    case 45: rul_name(rhs[0], lhs); break;
    case 46: rul_null_name(lhs); break;
    case 47:
    case 161:
    case 163: {  // list first
      KwoPair p = rule == 47 ? KwoPair{(KWO_IDENT *)rhs[0]->u.g[0], (KWO_IDENT *)rhs[0]->u.g[1]}
                             : KwoPair{(KWO_IDENT *)rhs[0]->u.g[0], (KWO_IDENT *)rhs[0]->u.g[1]};
      KwoPairList *l = pair_list_new();
      pair_list_add(l, p.first, p.second);
      lhs->u.g[0] = (int64_t)l;
      break;
    }
    case 48:
    case 162:
    case 164: {  // list append
      KwoPairList *l = (KwoPairList *)rhs[0]->u.g[0];
      pair_list_add(l, (KWO_IDENT *)rhs[2]->u.g[0], (KWO_IDENT *)rhs[2]->u.g[1]);
      lhs->u.g[0] = (int64_t)l;
      break;
    }
    case 49: {  // param: name
      KWO_IDENT *id = rhs[0]->u.ref.name;
      lhs->u.g[0] = (int64_t)id;
      lhs->u.g[1] = 0;
      break;
    }
    case 50: {  // param: name = name  (KEY=var: the pair is (KEY, var))
      KWO_IDENT *key = rhs[0]->u.ref.name, *var = rhs[2]->u.ref.name;
      // The token's text is tested because the grammar symbol alone does not guarantee a plain
      // equals sign.
      if (strcmp(tok_text(rhs[1]), "=") != 0) kwo_cerr(KWO_M_BADSYNTAX);
      lhs->u.g[0] = (int64_t)key;
      lhs->u.g[1] = (int64_t)var;
      break;
    }
    case 51:
    case 52: {
      KwoArgList *args = rule == 52 ? (KwoArgList *)rhs[2]->u.g[0] : nullptr;
      KWO_TOKEN head = *rhs[0];
      KWO_CompileProcedureCall(&head, args);
      lhs->end_text = nullptr;
      break;
    }
    case 53:
    case 172: {  // reference -> routine_name (procedure or function head)
      KWO_REFVAL obj = rhs[0]->u.ref;
      KWO_IDENT *m = (KWO_IDENT *)rhs[2]->u.g[0];
      int dot = rhs[1]->marker;
      // The object is fetched here, before the argument list is parsed, so it is pushed first.
      // KWO_CompileCallEmit relies on this when it counts the object as argument 0.
      KWO_CompileRefEmit(&obj, KWO_REF_FETCH, 1);
      // Only function heads push, because compile_function_call is the one that pops; a procedure
      // call does not take part.
      if (rule == 172) KWO_ConcatStatePush();
      memset(&lhs->u, 0, sizeof lhs->u);
      lhs->u.g[0] = 1;
      lhs->u.g[1] = (int64_t)m;
      lhs->u.g[2] = dot;
      lhs->marker = 0;
      break;
    }
    case 54: {  // procedure_head: name
      KWO_IDENT *id = rhs[0]->u.ref.name;
      memset(&lhs->u, 0, sizeof lhs->u);
      lhs->u.g[0] = 0;
      lhs->u.g[1] = (int64_t)id;
      break;
    }
    case 55: {  // arg_list: arg_list , argument
      KwoArgList *l = (KwoArgList *)rhs[0]->u.g[0];
      arg_list_add(l, rhs[2]);
      lhs->u.g[0] = (int64_t)l;
      break;
    }
    case 56: {
      KwoArgList *l = arg_list_new();
      arg_list_add(l, rhs[0]);
      lhs->u.g[0] = (int64_t)l;
      break;
    }
    case 57:  // argument: expr
      // A zeroed value means a positional argument to arg_list_add.
      memset(&lhs->u, 0, sizeof lhs->u);
      break;
    case 58: {  // argument: keyword_name = expr
      char *kname = (char *)rhs[0]->u.g[1];
      if (strcmp(tok_text(rhs[1]), "=") != 0) kwo_cerr(KWO_M_BADSYNTAX);
      // The digits sort before letters and the underscore, so after the sort in
      // write_tail_and_emit these two come ahead of the ordinary keywords, "0" before "00".
      // _REF_EXTRA is refused in a call.
      if (strcmp(kname, "_EXTRA") == 0)
        kname = scratch_copy("0");
      else if (strcmp(kname, "_STRICT_EXTRA") == 0)
        kname = scratch_copy("00");
      else if (strcmp(kname, "_REF_EXTRA") == 0)
        kwo_cerr(KWO_M_KEYWORD_BADREFEXTRA);
      memset(&lhs->u, 0, sizeof lhs->u);
      lhs->u.g[0] = 1;
      lhs->u.g[1] = (int64_t)kname;
      break;
    }
    case 59: {  // argument: / keyword_name
      char *kname = (char *)rhs[1]->u.g[1];
      if (strcmp(tok_text(rhs[0]), "/") != 0) kwo_cerr(KWO_M_BADSYNTAX);
      // /KEY stands for KEY=1: the constant is pushed in the place where the argument's expression
      // would be.
      emit_int_one();
      memset(&lhs->u, 0, sizeof lhs->u);
      lhs->u.g[0] = 1;
      lhs->u.g[1] = (int64_t)kname;
      break;
    }
    case 60: {
      char *c = scratch_copy(kwo_tok_name(rhs[0]));
      lhs->u.g[1] = (int64_t)c;
      break;
    }
    case 61: case 62: case 63: case 64: case 65: case 66: case 67: case 68: case 69: case 70: case 71:
    case 72: case 73: case 74: case 75: case 76: case 77: case 78: {
      // These rules take the token's text instead of an identifier, which lets other words of the
      // grammar serve as keyword names.
      char *c = scratch_copy(tok_text(rhs[0]));
      lhs->u.g[1] = (int64_t)c;
      break;
    }
    case 79: {  // WHILE while_head DO statement
      KWO_TOKEN *h = rhs[1];
      uint32_t test = (uint32_t)h->u.g[0], top = (uint32_t)h->u.g[1];
      PendingAside aside;
      KWO_CompileEndCheck(&rhs[3]->end_text, "ENDWHILE", nullptr);
      // With the condition at 40, its test at 60 and this jump at 100, the jump gets -60 and the
      // test 48, which is the first byte after the loop. BREAK goes there too, while CONTINUE
      // returns to the condition.
      uint32_t j = emit_jump(OP_JUMP, 0);
      kwo_code_set_i32(kwo_code_at(j), 4, (int32_t)(top - j));
      uint32_t end = kwo_code_len();
      KWO_CodeJumpChainPatch((uint32_t)h->u.g[G_BRK], end);
      KWO_CodeJumpChainPatch((uint32_t)h->u.g[G_CNT], top);
      patch_jump(test, end);
      break;
    }
    case 80: {  // while_head: while_mark expr
      int64_t top = rhs[0]->u.g[0];
      uint32_t j;
      {
        PendingAside aside;
        j = emit_jump(jump_false_op(), 0);
      }
      // The clearing also empties the BREAK and CONTINUE chains, which the body is about to fill
      // in this token.
      memset(&lhs->u, 0, sizeof lhs->u);
      lhs->u.g[0] = j;
      lhs->u.g[1] = top;
      cs.stmt_pending = 1;  // the body starts a statement
      break;
    }
    case 81: {  // REPEAT repeat_mark statement UNTIL repeat_mark expr
      KWO_TOKEN *m1 = rhs[1], *m2 = rhs[4];
      uint32_t top = (uint32_t)m1->u.g[0], cond = (uint32_t)m2->u.g[0];
      uint32_t j;
      {
        PendingAside aside;
        j = emit_jump(jump_false_op(), 0);
      }
      // A false condition goes back to the start of the body. CONTINUE goes to the second mark, so
      // the condition is still tested, and BREAK goes past the test.
      kwo_code_set_i32(kwo_code_at(j), 4, (int32_t)(top - j));
      KWO_CodeJumpChainPatch((uint32_t)m1->u.g[G_BRK], kwo_code_len());
      KWO_CodeJumpChainPatch((uint32_t)m1->u.g[G_CNT], cond);
      KWO_CompileEndCheck(&rhs[2]->end_text, "ENDREP", nullptr);
      lhs->end_text = nullptr;
      kwo_ref_clear(&lhs->u.ref);
      break;
    }
    case 82:  // while_mark
      // The boundary is emitted before the length is read, so the jump back lands behind it.
      KWO_CodeStatementBoundary();
      lhs->u.g[0] = kwo_code_len();
      break;
    case 83:  // repeat_mark
      KWO_CodeStatementBoundary();
      cs.last_boundary = 1;
      cs.stmt_pending = 1;
      lhs->u.g[0] = kwo_code_len();
      lhs->u.g[G_BRK] = lhs->u.g[G_CNT] = 0;
      break;
    case 84: {  // CASE selector case_clauses END
      uint32_t last = (uint32_t)rhs[2]->u.g[1];
      const char *endt = rhs[3]->t.text;
      KWO_CompileEndCheck(&endt, "ENDCASE", nullptr);
      // Runs only if no clause matched. The closing jumps of the clauses lead to the address after
      // it.
      emit1(OP_CASE_NOMATCH);
      cs.block_depth--;
      uint32_t end = kwo_code_len();
      uint32_t j = last;
      // Each closing jump holds the distance back to the one before, and 0 ends the chain. Jumps
      // at 50, 90 and 130 hold 0, 40 and 40; with the end at 150 they become 100, 60 and 20. The
      // link must be read before it is overwritten.
      while (j) {
        int32_t link = kwo_code_i32(kwo_code_at(j), 4);
        kwo_code_set_i32(kwo_code_at(j), 4, (int32_t)(end - j));
        j = link ? j - (uint32_t)link : 0;
      }
      KWO_CodeJumpChainPatch((uint32_t)rhs[1]->u.g[G_BRK], end);
      lhs->end_text = nullptr;
      break;
    }
    case 85:  // selector: expr OF
      cs.block_depth++;
      // Starts the construct with an empty BREAK chain, which BREAK finds through this token.
      memset(&lhs->u, 0, sizeof lhs->u);
      break;
    case 87: {  // case_clauses: case_clauses case_clause
      uint32_t prev = (uint32_t)rhs[0]->u.g[1], cur = (uint32_t)rhs[1]->u.g[1];
      // Links the new clause to the last one that had a jump. An empty clause has address 0 and is
      // passed over, so the chain stays unbroken.
      if (cur) kwo_code_set_i32(kwo_code_at(cur), 4, prev ? (int32_t)(cur - prev) : 0);
      lhs->u.g[1] = cur ? cur : prev;
      break;
    }
    case 88: clause_end(rhs[0], rhs[1], lhs, "ENDCASE"); break;
    case 89:
    case 96:  // empty clause
      lhs->u.g[0] = lhs->u.g[1] = 0;
      break;
    case 90: {  // clause_label: expr :
      uint32_t t;
      {
        uint8_t ins[8] = {OP_CASE_TEST, 0, 0, 0, 0, 0, 0, 0};
        t = kwo_emit(ins, 8);
      }
      lhs->u.g[0] = t;
      lhs->u.g[1] = kwo_code_len();
      cs.stmt_pending = 1;
      break;
    }
    case 91:  // clause_label: ELSE :
      // ELSE has no test, so it removes the selector's value itself. The 0 in g[0] tells
      // clause_end that there is nothing to patch.
      emit1(OP_POP);
      lhs->u.g[0] = 0;
      lhs->u.g[1] = kwo_code_len();
      cs.stmt_pending = 1;
      break;
    case 92: {  // SWITCH selector switch_clauses END
      uint32_t last = (uint32_t)rhs[2]->u.g[1];
      const char *endt = rhs[3]->t.text;
      KWO_CompileEndCheck(&endt, "ENDSWITCH", nullptr);
      emit1(OP_SWITCH_END);
      cs.block_depth--;
      uint32_t end = kwo_code_len();
      // Only the last closing jump is still open here, because the clause rule has patched the
      // earlier ones. If all clauses were empty it is 0, and patch_jump does nothing.
      patch_jump(last, end);
      KWO_CodeJumpChainPatch((uint32_t)rhs[1]->u.g[G_BRK], end);
      lhs->end_text = nullptr;
      break;
    }
    case 94: {  // switch_clauses: switch_clauses switch_clause
      uint32_t prev = (uint32_t)rhs[0]->u.g[1], cur = (uint32_t)rhs[1]->u.g[1];
      uint32_t body = (uint32_t)rhs[1]->u.g[0];
      if (cur) {
        // A clause that ends runs on into the next clause's body and skips that clause's test; in
        // a CASE the same jump leads to the end.
        patch_jump(prev, body);
        lhs->u.g[1] = cur;
      } else {
        lhs->u.g[1] = prev;
      }
      break;
    }
    case 95: clause_end(rhs[0], rhs[1], lhs, "ENDSWITCH"); break;
    case 98: break;  // reference: tag_base . tag_list (the chain value passes on)
    case 99: rul_deref(rhs[1], lhs); break;
    case 100: break;  // reference_base: name
    case 101: rul_ref_name_sub(rhs[0], rhs[2], lhs, true); break;
    case 102: rul_ref_expr(rhs[1], lhs); break;
    case 103: rul_ref_expr_sub(rhs[1], rhs[4], lhs, true); break;
    case 104: rul_ref_name_sub(rhs[0], rhs[2], lhs, false); break;
    case 105: rul_ref_expr_sub(rhs[1], rhs[4], lhs, false); break;
    case 106: rul_tag_base(rhs[0], lhs); break;
    case 107: rul_tag(rhs[0], lhs); break;
    case 108: rul_tag(rhs[2], lhs); break;
    case 109: {  // subscript_list: subscript
      int64_t code = rhs[0]->u.g[0];
      lhs->u.g[0] = 1;
      lhs->u.g[1] = code;
      break;
    }
    case 110: rul_subscript_append(rhs[0], rhs[2], lhs); break;
    case 112: rul_subscript_range(rhs[0], rhs[2], lhs); break;
    case 113: rul_subscript_stride(rhs[0], rhs[2], rhs[4], lhs); break;
    case 114: lhs->u.g[0] = KWO_SUB_ALL; break;
    case 115: lhs->u.g[0] = KWO_SUB_INDEX; break;
    case 118: {  // conditional_expr: cond_then expr
      patch_jump((uint32_t)rhs[0]->u.g[0], kwo_code_len());
      kwo_ref_clear(&lhs->u.ref);
      break;
    }
    case 119: {  // cond_then: cond_head expr :
      uint32_t test = (uint32_t)rhs[0]->u.g[0];
      uint32_t j;
      {
        PendingAside aside;
        // Skips the second value after the first was computed. The test is patched behind this
        // jump, so a false condition lands on the second value.
        j = emit_jump(OP_JUMP, 0);
      }
      patch_jump(test, kwo_code_len());
      lhs->u.g[0] = j;
      break;
    }
    case 120: {  // cond_head: expr ?
      uint32_t j = emit_jump(jump_false_op(), 0);
      lhs->u.g[0] = j;
      break;
    }
    case 122: {  // andor_expr: andor_head logical_expr
      uint32_t j = (uint32_t)rhs[0]->u.g[0];
      // The jump is patched behind this instruction, so when the left side decides, neither the
      // right side nor the truth conversion runs.
      emit1(OP_TRUTH);
      patch_jump(j, kwo_code_len());
      kwo_ref_clear(&lhs->u.ref);
      break;
    }
    case 123: {  // andor_head: andor_expr ANDAND
      // One grammar symbol covers both operators, so the text decides which jump is needed.
      int op = strcmp(tok_text(rhs[1]), "||") == 0 ? OP_OR_JUMP : OP_AND_JUMP;
      lhs->u.g[0] = emit_jump(op, 0);
      break;
    }
    case 125:
    case 127:
    case 130:
    case 132:
    case 134: rul_binary_op(rhs[1], lhs); break;
    case 128: rul_unary_op(rhs[0], lhs); break;
    case 137: {  // primary: reference
      KWO_REFVAL r = rhs[0]->u.ref;
      KWO_CompileRefValue(&r, &lhs->u.ref, KWO_REF_FETCH);
      break;
    }
    case 138: {
      KWO_REFVAL r = rhs[1]->u.ref;
      KWO_CompilePreIncDec(&r, rhs[0], &lhs->u.ref);
      break;
    }
    case 139: {
      KWO_REFVAL r = rhs[0]->u.ref;
      KWO_CompilePostIncDec(&r, rhs[1], &lhs->u.ref);
      break;
    }
    case 140:
      const_from_token(rhs[0]);
      kwo_ref_clear(&lhs->u.ref);
      break;
    case 141: rul_ref_expr(rhs[1], lhs); break;  // ( expr ) as a value
    case 143:
    case 144:
    case 145: kwo_ref_clear(&lhs->u.ref); break;
    case 146:
    case 147:
    case 148: {  // paren_assignment
      KWO_REFVAL a = rule == 148 ? rhs[2]->u.ref : rhs[1]->u.ref;
      KWO_CompileAssignStore(&a, 0);
      KWO_REFVAL r = a;
      // The assignment is done; what follows uses the same variable as an ordinary reference, so
      // the operator and cancel marks must not act again.
      r.op = r.inplace = 0;
      r.cancel_start = 0;
      if (rule == 146)
        KWO_CompileRefValue(&r, &lhs->u.ref, KWO_REF_FETCH);
      else if (rule == 147)
        KWO_CompilePostIncDec(&r, rhs[3], &lhs->u.ref);
      else
        KWO_CompilePreIncDec(&r, rhs[0], &lhs->u.ref);
      break;
    }
    case 151: rul_array_end(rhs[1], lhs); break;
    // Counts an opened literal; rul_array_end takes it away again and looks at what remains.
    case 152:
      (*kwo_concat_top())++;
      break;
    case 153: rul_array_comma(rhs[0], rhs[2], lhs); break;
    case 154: rul_array_colon(rhs[0], rhs[2], lhs); break;
    case 157:  // array_element: expr
      kwo_ref_clear(&lhs->u.ref);
      // The starting values of a list: level 1, one operand, no separator yet and nothing nested
      // so far, which leaves both the comma and the colon open.
      lhs->u.g[0] = 1;
      lhs->u.g[1] = 1;
      lhs->u.g[2] = 0;
      lhs->u.g[3] = 1;
      break;
    case 158:
      compile_struct_literal(rhs[1]->u.ref.name, nullptr);
      kwo_ref_clear(&lhs->u.ref);
      break;
    case 159: {
      KWO_IDENT *nm = rhs[1]->u.ref.name;
      KwoPairList *l = (KwoPairList *)rhs[3]->u.g[0];
      compile_struct_literal(nm, l);
      kwo_ref_clear(&lhs->u.ref);
      break;
    }
    case 160: {
      KwoPairList *l = (KwoPairList *)rhs[1]->u.g[0];
      compile_struct_literal(nullptr, l);
      kwo_ref_clear(&lhs->u.ref);
      break;
    }
    case 166:  // struct_element: expr
      // A pair of nulls marks a value without a tag, which compile_struct_literal uses to
      // recognise the untagged form.
      memset(&lhs->u, 0, sizeof lhs->u);
      break;
    case 167: {  // tag_element: name : expr
      KWO_IDENT *t = rhs[0]->u.ref.name;
      memset(&lhs->u, 0, sizeof lhs->u);
      lhs->u.g[0] = (int64_t)t;
      break;
    }
    case 168: {  // tag_element: name name
      KWO_IDENT *a = rhs[0]->u.ref.name, *b = rhs[1]->u.ref.name;
      memset(&lhs->u, 0, sizeof lhs->u);
      // The names change places: INHERITS B is stored as (B, INHERITS), so a second name is
      // present only for these class words.
      lhs->u.g[0] = (int64_t)b;
      lhs->u.g[1] = (int64_t)a;
      break;
    }
    case 169: {  // function_call: function_head ( arg_list )
      KWO_TOKEN head = *rhs[0];
      compile_function_call(&head, (KwoArgList *)rhs[2]->u.g[0]);
      kwo_ref_clear(&lhs->u.ref);
      break;
    }
    case 170: {
      KWO_TOKEN head = *rhs[0];
      compile_function_call(&head, nullptr);
      kwo_ref_clear(&lhs->u.ref);
      break;
    }
    case 171: {  // function_head: FUNCNAME
      KWO_TOKEN *t = rhs[0];
      KWO_IDENT *id = kwo_tok_ident(t);
      void *rtn = t->routine;
      int sys = t->sys;
      // The arguments get their own count of open literals. In [f([1])] the inner literal would
      // otherwise find the outer one open, take its single operand as part of it and emit no array
      // for the argument.
      KWO_ConcatStatePush();
      memset(&lhs->u, 0, sizeof lhs->u);
      lhs->u.g[0] = 0;
      lhs->u.g[1] = (int64_t)id;
      lhs->u.g[2] = (int64_t)rtn;
      lhs->u.g[3] = sys;
      break;
    }
    // Rules without a case emit nothing and leave lhs as it arrived, as the cases that only break
    // do.
    default: break;
  }
}
