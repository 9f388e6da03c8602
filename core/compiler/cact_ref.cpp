// Grammar actions for variables, references and assignments: the routine's
// symbol table, the one reference emitter, stores, compound assignments and
// increments.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "compiler/cact_int.h"

// ---- symbol table -----------------------------------------------------------

KWO_SYMBOL *kwo_sym_at(PROBLK *r, uint32_t dist) { return (KWO_SYMBOL *)(r->data_end - dist); }

// Reserves size bytes at the front of the routine's data area; the result is
// the distance of the block from the end of the area, 0 when it cannot grow.
uint32_t kwo_data_alloc(PROBLK *r, int32_t size, const char *use, int fail_hard) {
  if (!r->data_end || r->data_len + size > r->data_size) {
    int64_t want = 2 * (int64_t)r->data_size;
    if (want < r->data_len + size + 256) want = r->data_len + size + 256;
    want = (want + 7) & ~(int64_t)7;
    if (!KWO_ProgramBlockResize(r, r->code_size, (int32_t)want, use, MSG_RET, nullptr)) {
      if (fail_hard) KWO_Message(KWO_M_DATSECFUL, MSG_LONGJMP);
      return 0;
    }
  }
  r->data_len += size;
  uint32_t dist = (uint32_t)r->data_len;
  memset(r->data_end - dist, 0, (size_t)size);
  return dist;
}

namespace {

// Name-ordered index of the symbol chain of the routine being compiled. The
// chain itself is a sorted list, so finding a name or the place of a new one
// walks it; a routine with n variables would cost n*n steps to compile. Once
// the walks for the routine being compiled add up to more than a few
// thousand steps, the chain is indexed by name and each lookup costs log n.
// The index lives for one compilation (the compiler's symbol reset drops it)
// and is used only while the routine record still shows the chain it was
// built from: every symbol added here keeps it up to date, and any other
// change of the chain (DELVAR's unlinking, a reset main program, a routine
// record given new buffers) alters one of the fields it checks.
struct SymIndex {
  struct Less {
    bool operator()(const char *a, const char *b) const { return std::strcmp(a, b) < 0; }
  };
  std::map<const char *, uint32_t, Less> by_name;
  PROBLK *owner = nullptr;
  bool built = false;
  int64_t walked = 0;  // chain steps walked for owner since the last reset
  UCHAR *data_end = nullptr;
  int32_t data_len = 0;
  uint32_t first = 0, free_list = 0;

  void note(PROBLK *r) {
    data_end = r->data_end;
    data_len = r->data_len;
    first = r->first_sym;
    free_list = r->sym_free;
  }
  bool valid_for(PROBLK *r) const {
    return built && owner == r && data_end == r->data_end && data_len == r->data_len && first == r->first_sym &&
           free_list == r->sym_free;
  }
  void drop() {
    by_name.clear();
    built = false;
    owner = nullptr;
    walked = 0;
  }
  void build(PROBLK *r) {
    by_name.clear();
    for (uint32_t d = r->first_sym; d; d = kwo_sym_at(r, d)->next)
      by_name.emplace_hint(by_name.end(), kwo_sym_at(r, d)->name->name, d);
    owner = r;
    built = true;
    note(r);
  }
};

SymIndex &sym_index() {
  static SymIndex *ix = new SymIndex;  // lives for the process
  return *ix;
}

constexpr int64_t kIndexAfterSteps = 4096;

// Links a new symbol record for name in front of the record at distance next
// (0: at the end), behind prev (0: at the start). 0 when the data area cannot
// grow and fail_hard is not set.
uint32_t link_new_symbol(KWO_IDENT *name, PROBLK *r, uint32_t prev, uint32_t next, int fail_hard) {
  uint32_t nd;
  if (r->sym_free) {
    nd = r->sym_free;
    r->sym_free = kwo_sym_at(r, nd)->next;
  } else {
    nd = kwo_data_alloc(r, (int32_t)sizeof(KWO_SYMBOL), "add new variable to routine", fail_hard);
    if (!nd) return 0;
  }
  KWO_SYMBOL *s = kwo_sym_at(r, nd);
  s->name = name;
  s->common = nullptr;
  s->slot = -1;
  s->next = next;
  if (prev)
    kwo_sym_at(r, prev)->next = nd;
  else
    r->first_sym = nd;
  return nd;
}

}  // namespace

extern "C" void KWO_RoutineVarIndexReset(void) { sym_index().drop(); }

extern "C" uint32_t KWO_RoutineVarLookup(KWO_IDENT *name, PROBLK *r, int add, int fail_hard) {
  if (!r) return 0;
  SymIndex &ix = sym_index();
  if (ix.valid_for(r)) {
    auto it = ix.by_name.lower_bound(name->name);
    if (it != ix.by_name.end() && std::strcmp(it->first, name->name) == 0) return it->second;
    if (!add) return 0;
    uint32_t next = it == ix.by_name.end() ? 0 : it->second;
    uint32_t prev = it == ix.by_name.begin() ? 0 : std::prev(it)->second;
    uint32_t nd = link_new_symbol(name, r, prev, next, fail_hard);
    if (nd) {
      ix.by_name.emplace_hint(it, name->name, nd);
      ix.note(r);
    }
    return nd;
  }
  uint32_t prev = 0, d = r->first_sym;
  int64_t steps = 0;
  uint32_t found = 0;
  while (d) {
    KWO_SYMBOL *s = kwo_sym_at(r, d);
    steps++;
    int c = strcmp(s->name->name, name->name);
    if (c == 0) {
      found = d;
      break;
    }
    if (c > 0) break;
    prev = d;
    d = s->next;
  }
  if (!found && add) found = link_new_symbol(name, r, prev, d, fail_hard);
  if (r == KWO_CompileState.routine) {
    if (ix.owner != r) {
      ix.drop();
      ix.owner = r;
    }
    ix.walked += steps;
    if (ix.walked > kIndexAfterSteps) ix.build(r);
  }
  return found;
}

namespace {
// Slots of main-program variables whose cells were made in an alternate
// store during this compilation (they are pushed with the ALT forms).
std::vector<int32_t> g_alt_slots;
}

void kwo_alt_slots_reset() { g_alt_slots.clear(); }

static bool main_cell_in_place(KWO_FRAME *f, int32_t slot) {
  return f && f->routine == KWO_GetMainProg() && !f->alt_store && slot / KWO_VAR_CELL_SIZE < f->n_locals;
}

extern "C" void KWO_FrameVarSlotEnsure(KWO_SYMBOL *sym, PROBLK *r) {
  if (sym->slot != -1) return;
  sym->slot = r->nlocals * KWO_VAR_CELL_SIZE;
  r->nlocals++;
  KWO_FRAME *cur = KWO_FrameCurrent;
  KWO_FRAME *target = nullptr;
  if (cur && cur->routine == r)
    target = cur;
  else if (r == KWO_GetMainProg())
    target = KWO_FrameMain;
  if (!target) return;  // cells come with the routine's next frame
  // the main program's frame holds the cell in place while it has room
  if (r == KWO_GetMainProg() && main_cell_in_place(target, sym->slot)) return;
  KWO_FrameAltVarGet(sym->slot, target);
  if (r == KWO_GetMainProg()) g_alt_slots.push_back(sym->slot);
}

// ---- !WARN fields ------------------------------------------------------------

int kwo_warn_field(const char *tag) {
  static KWO_IDENT *warn = nullptr;
  if (!warn) warn = KWO_IdentHash("!WARN", 0, 0, MSG_RET, nullptr);
  KWO_SYSVAR *sv = warn ? KWO_SysvarLookup(warn) : nullptr;
  if (!sv || sv->variable.type != TYP_STRUCT || !(sv->variable.flags & VAR_STRUCT)) return 0;
  KWO_STRUCTDEF *sd = sv->variable.value.s.sdef;
  KWO_ARRAY *arr = sv->variable.value.s.arr;
  if (!sd || !arr || !arr->data) return 0;
  KWO_IDENT *tid = KWO_IdentHash(tag, 0, KWO_IDENT_FIND, MSG_RET, nullptr);
  for (int i = 0; i < sd->ntags; i++)
    if (sd->tags[i].id == tid) return arr->data[sd->tags[i].offset] != 0;
  return 0;
}

// ---- emitting references -------------------------------------------------------

namespace {

void emit_sysvar_simple(int op, int consume, int unresolved, void *ptr) {
  uint8_t ins[16] = {0};
  ins[0] = (uint8_t)op;
  ins[1] = (uint8_t)unresolved;
  (void)consume;
  kwo_code_set_ptr(ins, 8, ptr);
  kwo_emit(ins, 16);
}

void emit_sysvar_sub(int op, int consume, int unresolved, int nsub, int32_t mask, void *ptr) {
  uint8_t ins[16] = {0};
  ins[0] = (uint8_t)op;
  ins[1] = (uint8_t)consume;
  ins[2] = (uint8_t)unresolved;
  ins[3] = (uint8_t)nsub;
  kwo_code_set_i32(ins, 4, mask);
  kwo_code_set_ptr(ins, 8, ptr);
  kwo_emit(ins, 16);
}

void emit_u16(int op, int byte1, int v) {
  uint8_t ins[4] = {(uint8_t)op, (uint8_t)byte1, 0, 0};
  kwo_code_set_u16(ins, 2, (uint16_t)v);
  kwo_emit(ins, 4);
}

void emit_i32(int op, int32_t v) {
  uint8_t ins[8] = {(uint8_t)op, 0, 0, 0, 0, 0, 0, 0};
  kwo_code_set_i32(ins, 4, v);
  kwo_emit(ins, 8);
}

void emit_sub(int op, int consume, int nsub, int32_t mask) {
  uint8_t ins[8] = {(uint8_t)op, (uint8_t)consume, (uint8_t)nsub, 0, 0, 0, 0, 0};
  kwo_code_set_i32(ins, 4, mask);
  kwo_emit(ins, 8);
}

void emit1(int op) {
  uint8_t b = (uint8_t)op;
  kwo_emit(&b, 1);
}

void push_variable(KWO_IDENT *name) {
  PROBLK *r = KWO_CompileState.routine;
  uint32_t d = KWO_RoutineVarLookup(name, r, 1, 1);
  KWO_SYMBOL *s = kwo_sym_at(r, d);
  if (!s->common) KWO_FrameVarSlotEnsure(s, r);
  if (s->common) {
    if (d < KWO_SHORT_OFFSET_LIMIT)
      emit_u16(OP_PUSH_COMMON_SHORT, 0, (int)d);
    else
      emit_i32(OP_PUSH_COMMON, (int32_t)d);
    return;
  }
  if (s->slot < r->nparams * KWO_VAR_CELL_SIZE) {
    emit_u16(OP_PUSH_PARAM, 0, s->slot / KWO_VAR_CELL_SIZE);
    return;
  }
  bool regular;
  if (r == KWO_GetMainProg())
    regular = KWO_FrameMain && s->slot / KWO_VAR_CELL_SIZE < KWO_FrameMain->n_locals &&
              std::find(g_alt_slots.begin(), g_alt_slots.end(), s->slot) == g_alt_slots.end();
  else  // a routine's own code area grows; a fixed one is an execute or statement buffer
    regular = !KWO_CompileState.exec_buffer && r->capacity == 0;
  if (regular) {
    if (s->slot < KWO_SHORT_OFFSET_LIMIT)
      emit_u16(OP_PUSH_LOCAL_SHORT, 0, s->slot);
    else
      emit_i32(OP_PUSH_LOCAL, s->slot);
  } else {
    if (s->slot < KWO_SHORT_OFFSET_LIMIT)
      emit_u16(OP_PUSH_LOCAL_ALT_SHORT, 0, s->slot);
    else
      emit_i32(OP_PUSH_LOCAL_ALT, s->slot);
  }
}

}  // namespace

extern "C" void KWO_CompileRefEmit(KWO_REFVAL *ref, int mode, int consume) {
  // 1. tag chain
  if (ref->chain) {
    if (mode == KWO_REF_TAGBEGIN) {
      emit1(OP_TAGREF_BEGIN);
      return;
    }
    int op = mode == KWO_REF_STORE ? OP_TAGREF_STORE
             : mode == KWO_REF_INC ? OP_TAGREF_INC
             : mode == KWO_REF_DEC ? OP_TAGREF_DEC
                                   : OP_TAGREF_FETCH;
    uint8_t ins[2] = {(uint8_t)op, (uint8_t)consume};
    kwo_emit(ins, 2);
    return;
  }
  // 2. system variable
  if (ref->name && ref->name->name[0] == '!') {
    if (mode == KWO_REF_INC || mode == KWO_REF_DEC) {
      KWO_CompileRefEmit(ref, KWO_REF_FETCH, 0);
      emit1(mode == KWO_REF_INC ? OP_INC_KEEP : OP_DEC_KEEP);
      KWO_CompileRefEmit(ref, KWO_REF_STORE, consume);
      return;
    }
    KWO_SYSVAR *sv = KWO_SysvarLookup(ref->name);
    if (sv && (sv->flags & KWO_SYSV_F_OBSOLETE) && kwo_warn_field("OBS_SYSVARS"))
      kwo_cwarn(KWO_M_OBSOLETE_SYSV, ref->name->name);
    int unresolved = sv ? 0 : 1;
    void *ptr = sv ? (void *)sv : (void *)ref->name;
    if (ref->nsub == 0) {
      int op = mode == KWO_REF_STORE ? OP_ASSIGN_SYSVAR
               : mode == KWO_REF_TAGBEGIN ? OP_TAGREF_BEGIN_SYSVAR
                                          : OP_PUSH_SYSVAR;
      emit_sysvar_simple(op, consume, unresolved, ptr);
    } else {
      int op = mode == KWO_REF_FETCH_COMPOUND ? OP_SUBSCRIPT_SYSVAR_KEEP
               : mode == KWO_REF_STORE ? OP_ASSIGN_SUBSCRIPT_SYSVAR
               : mode == KWO_REF_TAGBEGIN ? OP_TAGREF_BEGIN_SUBSCRIPT_SYSVAR
                                          : OP_SUBSCRIPT_SYSVAR;
      emit_sysvar_sub(op, consume, unresolved, ref->nsub, ref->mask, ptr);
    }
    return;
  }
  // 3. ordinary variable
  bool value_base = ref->name == nullptr;
  if (!value_base) push_variable(ref->name);
  // 4. tail
  int k = (mode == KWO_REF_FETCH_COMPOUND || mode == KWO_REF_STORE) ? 1 : 0;
  if (ref->nsub) {
    int n = KWO_SubscriptOperandCount(ref->nsub, ref->mask);
    if (value_base) {
      if (consume)
        emit_u16(OP_ROTATE, 0, n + k);
      else
        emit_u16(OP_DUP, 0, n + k);
    }
    int op = mode == KWO_REF_FETCH_COMPOUND ? OP_SUBSCRIPT_KEEP
             : mode == KWO_REF_STORE ? OP_ASSIGN_SUBSCRIPT
             : mode == KWO_REF_TAGBEGIN ? OP_TAGREF_BEGIN_SUBSCRIPT
             : mode == KWO_REF_INC ? OP_INC_SUBSCRIPT
             : mode == KWO_REF_DEC ? OP_DEC_SUBSCRIPT
                                   : OP_SUBSCRIPT;
    emit_sub(op, consume, ref->nsub, ref->mask);
    return;
  }
  if (value_base && !consume) emit_u16(OP_DUP, 0, k);
  switch (mode) {
    case KWO_REF_STORE:
      if (value_base && consume) emit_u16(OP_ROTATE, 0, 1);
      emit1(OP_ASSIGN);
      break;
    case KWO_REF_TAGBEGIN: emit1(OP_TAGREF_BEGIN); break;
    case KWO_REF_INC: emit1(OP_INC); break;
    case KWO_REF_DEC: emit1(OP_DEC); break;
    default: break;
  }
}

extern "C" void KWO_CompileRefValue(KWO_REFVAL *ref, KWO_REFVAL *target, int mode) {
  KWO_REFVAL r = *ref;
  // a pending statement boundary belongs before the stretch
  if (KWO_CompileState.stmt_pending) KWO_CodeStatementBoundary();
  uint32_t start = kwo_code_len();
  KWO_CompileRefEmit(&r, mode, 1);
  uint32_t end = kwo_code_len();
  KWO_REFVAL t;
  memset(&t, 0, sizeof t);
  t.incremented = r.incremented;
  if (mode == KWO_REF_FETCH) {
    if (r.name && end > start) {
      t.cancel_start = start;
      t.cancel_end = end;
      t.c_name = r.name;
      t.c_chain = r.chain;
      t.c_nsub = r.nsub;
      t.c_mask = r.mask;
    } else if (!r.name && end == start) {
      t.cancel_start = r.cancel_start;
      t.cancel_end = r.cancel_end;
      t.c_name = r.c_name;
      t.c_chain = r.c_chain;
      t.c_nsub = r.c_nsub;
      t.c_mask = r.c_mask;
    }
  }
  *target = t;
}

void kwo_cancel_if_needed(KWO_REFVAL *ref) {
  if (ref->name == nullptr && ref->cancel_start) KWO_CodeCancel(ref);
}

extern "C" void KWO_CompileAssignStore(KWO_REFVAL *a, int consume) {
  kwo_cancel_if_needed(a);
  if (a->op) {
    KWO_CompileRefEmit(a, KWO_REF_FETCH_COMPOUND, 0);
    emit_u16(OP_ROTATE, 0, 1);
    uint8_t ins[2] = {(uint8_t)a->op, 1};
    kwo_emit(ins, 2);
  }
  KWO_CompileRefEmit(a, KWO_REF_STORE, consume);
}

static bool is_increment(KWO_TOKEN *op) { return op && op->t.text && strcmp(op->t.text, "++") == 0; }

extern "C" void KWO_CompileIncDecStatement(KWO_REFVAL *ref, KWO_TOKEN *op, KWO_REFVAL *result) {
  KWO_REFVAL r = *ref;
  if (r.incremented) kwo_cerr(KWO_M_LVALINCRONLYONE);
  kwo_cancel_if_needed(&r);
  KWO_CompileRefEmit(&r, is_increment(op) ? KWO_REF_INC : KWO_REF_DEC, 1);
  if (result) memset(result, 0, sizeof *result);
}

extern "C" void KWO_CompilePreIncDec(KWO_REFVAL *ref, KWO_TOKEN *op, KWO_REFVAL *result) {
  KWO_REFVAL r = *ref;
  if (r.incremented) kwo_cerr(KWO_M_LVALINCRONLYONE);
  kwo_cancel_if_needed(&r);
  KWO_CompileRefEmit(&r, is_increment(op) ? KWO_REF_INC : KWO_REF_DEC, 0);
  KWO_CompileRefValue(&r, result, KWO_REF_FETCH);
  result->incremented = 1;
}

extern "C" void KWO_CompilePostIncDec(KWO_REFVAL *ref, KWO_TOKEN *op, KWO_REFVAL *result) {
  KWO_REFVAL r = *ref;
  if (r.incremented) kwo_cerr(KWO_M_LVALINCRONLYONE);
  kwo_cancel_if_needed(&r);
  KWO_CompileRefEmit(&r, KWO_REF_FETCH, 0);
  // A tag chain keeps its base in the running chain, not on the operand stack.
  bool value_base = !r.chain && r.name == nullptr;
  if (r.chain || r.nsub) {
    int m = (r.nsub ? KWO_SubscriptOperandCount(r.nsub, r.mask) : 0) + (value_base ? 1 : 0);
    if (m) emit_u16(OP_ROTATE, 1, m);
  } else {
    emit_u16(OP_INCDEC_COPY, 1, value_base ? 1 : 0);
    emit1(OP_POP);
  }
  KWO_CompileRefEmit(&r, is_increment(op) ? KWO_REF_INC : KWO_REF_DEC, 1);
  memset(result, 0, sizeof *result);
  result->incremented = 1;
}

// ---- grammar actions of this area ----------------------------------------------------

void kwo_ref_clear(KWO_REFVAL *r) { memset(r, 0, sizeof *r); }

void rul_name(KWO_TOKEN *ident, KWO_TOKEN *lhs) {
  KWO_IDENT *id = kwo_tok_ident(ident);
  kwo_ref_clear(&lhs->u.ref);
  lhs->u.ref.name = id;
  lhs->u.ref.sysv = id && id->name[0] == '!';
}

void rul_null_name(KWO_TOKEN *lhs) {
  static KWO_IDENT *null_id = nullptr;
  if (!null_id) null_id = KWO_IdentHash("!NULL", 0, 0, MSG_LONGJMP, nullptr);
  kwo_ref_clear(&lhs->u.ref);
  lhs->u.ref.name = null_id;
  lhs->u.ref.sysv = 1;
}

static void paren_subscript_diagnostics() {
  if (kwo_scan_strictarr())
    kwo_cerr(KWO_M_BADSYNTAX_OBSSUBSCR);
  else if (kwo_warn_field("PARENS"))
    kwo_cwarn(KWO_M_OBSOLETE_ARRIDX);
}

void rul_ref_name_sub(KWO_TOKEN *name, KWO_TOKEN *list, KWO_TOKEN *lhs, bool paren) {
  KWO_REFVAL r = name->u.ref;
  int64_t n = list->u.g[0], mask = list->u.g[1];
  if (paren) paren_subscript_diagnostics();
  r.nsub = (UCHAR)n;
  r.mask = (int32_t)mask;
  lhs->u.ref = r;
}

void rul_ref_expr(KWO_TOKEN *expr, KWO_TOKEN *lhs) {
  KWO_REFVAL e = expr->u.ref;
  KWO_REFVAL r;
  kwo_ref_clear(&r);
  r.incremented = e.incremented;
  r.cancel_start = e.cancel_start;
  r.cancel_end = e.cancel_end;
  r.c_name = e.c_name;
  r.c_chain = e.c_chain;
  r.c_nsub = e.c_nsub;
  r.c_mask = e.c_mask;
  lhs->u.ref = r;
}

void rul_ref_expr_sub(KWO_TOKEN *expr, KWO_TOKEN *list, KWO_TOKEN *lhs, bool paren) {
  KWO_REFVAL e = expr->u.ref;
  int64_t n = list->u.g[0], mask = list->u.g[1];
  if (paren) paren_subscript_diagnostics();
  KWO_REFVAL r;
  kwo_ref_clear(&r);
  r.incremented = e.incremented;
  r.nsub = (UCHAR)n;
  r.mask = (int32_t)mask;
  if (e.cancel_start && e.c_nsub == 0 && !e.c_chain) {
    r.cancel_start = e.cancel_start;
    r.cancel_end = e.cancel_end;
    r.c_name = e.c_name;
  }
  lhs->u.ref = r;
}

void rul_tag_base(KWO_TOKEN *base, KWO_TOKEN *lhs) {
  KWO_REFVAL r = base->u.ref;
  kwo_cancel_if_needed(&r);
  KWO_CompileRefEmit(&r, KWO_REF_TAGBEGIN, 1);
  kwo_ref_clear(&lhs->u.ref);
}

void rul_tag(KWO_TOKEN *tag, KWO_TOKEN *lhs) {
  KWO_REFVAL t = tag->u.ref;
  if (t.nsub) {
    uint8_t ins[24] = {0};
    ins[0] = OP_TAG_SUBSCRIPT;
    ins[1] = t.nsub;
    kwo_code_set_i32(ins, 4, t.mask);
    kwo_code_set_ptr(ins, 16, t.name);
    kwo_emit(ins, 24);
  } else {
    uint8_t ins[16] = {0};
    ins[0] = OP_TAG;
    kwo_code_set_ptr(ins, 8, t.name);
    kwo_emit(ins, 16);
  }
  kwo_ref_clear(&lhs->u.ref);
  lhs->u.ref.chain = 1;
}

void rul_deref(KWO_TOKEN *inner, KWO_TOKEN *lhs) {
  KWO_REFVAL r = inner->u.ref;
  KWO_CompileRefEmit(&r, KWO_REF_FETCH, 1);
  emit1(OP_DEREF);
  kwo_ref_clear(&lhs->u.ref);
}

void rul_subscript_range(KWO_TOKEN *lo, KWO_TOKEN *hi, KWO_TOKEN *lhs) {
  int64_t a = lo->u.g[0], b = hi->u.g[0];
  if (a == 1) kwo_cerr(KWO_M_NOSCNALL);
  lhs->u.g[0] = b == 1 ? KWO_SUB_RANGE_ALL : KWO_SUB_RANGE;
}

void rul_subscript_stride(KWO_TOKEN *lo, KWO_TOKEN *hi, KWO_TOKEN *st, KWO_TOKEN *lhs) {
  int64_t a = lo->u.g[0], b = hi->u.g[0], c = st->u.g[0];
  if (a == 1) kwo_cerr(KWO_M_NOSCNALL);
  if (c == 1) kwo_cerr(KWO_M_NOSCNALL_STRIDE);
  lhs->u.g[0] = b == 1 ? KWO_SUB_RANGE_ALL_STRIDE : KWO_SUB_RANGE_STRIDE;
}

void rul_subscript_append(KWO_TOKEN *list, KWO_TOKEN *sub, KWO_TOKEN *lhs) {
  int64_t n = list->u.g[0], mask = list->u.g[1], code = sub->u.g[0];
  if (n + 1 > 8) {
    kwo_cerr(KWO_M_TOOMANYSUBS, 8);
  } else {
    n++;
    mask = mask * 8 + code;
  }
  lhs->u.g[0] = n;
  lhs->u.g[1] = mask;
}

static const char *const kAssignOps[] = {"##=", "#=", "*=", "+=", "-=", "/=", "<=", "=", ">=", "AND=", "EQ=",
                                         "GE=", "GT=", "LE=", "LT=", "MOD=", "NE=", "OR=", "XOR=", "^="};
static const int kAssignOpcodes[] = {OP_MATMUL2, OP_MATMUL, OP_MUL, OP_ADD, OP_SUB, OP_DIV, OP_MIN,
                                     0,          OP_MAX,    OP_AND, OP_EQ,  OP_GE,  OP_GT,  OP_LE,
                                     OP_LT,      OP_MOD,    OP_NE,  OP_OR,  OP_XOR, OP_POW};

void rul_assign_op(KWO_TOKEN *target, KWO_TOKEN *op, KWO_TOKEN *lhs) {
  KWO_REFVAL a = target->u.ref;
  if (a.incremented) kwo_cerr(KWO_M_LVALINCRASSIGN);
  int i = KWO_WordTableSearch(op->t.text ? op->t.text : "", (const char **)kAssignOps, 20);
  if (i < 0) {
    kwo_cerr(KWO_M_ILLOP);
    a.op = 0;
  } else {
    a.op = kAssignOpcodes[i];
  }
  a.inplace = a.op ? 1 : 0;
  lhs->u.ref = a;
}
