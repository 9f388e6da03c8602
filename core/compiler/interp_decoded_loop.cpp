// The decoded form's loop: the entries of decoded forms (interp_decoded.h)
// run one after the other, with the calls and returns between decoded forms,
// until an entry hands back to the stored form. Each kind's label takes its
// typed way when its operands are what its handler was chosen for, and the
// generic way (the picture flushed, the stored instructions run by their
// services) for everything else.
#include "compiler/interp_decoded_steps.h"

namespace kwo_interp {

DecodedPos g_decoded_pos;
DecodedPos g_decoded_thrown;

namespace {

// A caller waiting in the loop: its call entry, its form and its frame.
struct Waiting {
  DIns *call;
  Decoded *form;
  KWO_FRAME *frame;
};

// The general store of a value a typed handler made (type, 16 bytes of
// value) into a destination that holds something to release: as the stored
// form's store, a temporary holding the value assigned.
__attribute__((noinline)) void store_general(KWO_VARIABLE *x, int type, const KWO_ALLTYPES &v) {
  KWO_VARIABLE *t = KWO_Gettmp();
  t->type = (UCHAR)type;
  t->flags = VAR_TEMPORARY;
  t->flags2 = 0;
  t->value = v;
  if (x->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(x, MSG_LONGJMP);
  if (!assign_quick(t, x) && t != x) KWO_VarCopy(t, x);
}

// value into x as the stored form's ASSIGN stores it (value a temporary, a
// constant or a variable).
__attribute__((noinline)) void assign_into(KWO_VARIABLE *value, KWO_VARIABLE *x) {
  if (x->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(x, MSG_LONGJMP);
  if (!assign_quick(value, x) && value != x) KWO_VarCopy(value, x);
}

template <bool Count>
DecodedExit loop(DIns *dp, KWO_FRAME *df, KWO_VARIABLE **sp_in, void *const **table) {
  static void *const handlers[] = {
#define KWO_D_LABEL(k) &&D_##k,
      KWO_D_KINDS(KWO_D_LABEL)
#undef KWO_D_LABEL
#define KWO_DT_LABELS(tc, n, T)                                                                                   \
  &&D_T_ADD_##n, &&D_T_SUB_##n, &&D_T_MUL_##n, &&D_T_DIV_##n, &&D_T_MOD_##n, &&D_T_MIN_##n, &&D_T_MAX_##n,          \
      &&D_T_AND_##n, &&D_T_OR_##n, &&D_T_XOR_##n, &&D_T_EQ_##n, &&D_T_NE_##n, &&D_T_LE_##n, &&D_T_LT_##n,           \
      &&D_T_GE_##n, &&D_T_GT_##n, &&D_J_EQ_##n, &&D_J_NE_##n, &&D_J_LE_##n, &&D_J_LT_##n, &&D_J_GE_##n, &&D_J_GT_##n, \
      &&D_F_##n, &&D_FS_##n,
      KWO_DT_TYPES(KWO_DT_LABELS)
#undef KWO_DT_LABELS
  };
  static_assert(sizeof handlers / sizeof handlers[0] == T_KINDS, "a handler for every kind");
  if (!dp) {
    *table = handlers;
    return {nullptr, nullptr, X_GO};
  }
  // Forms made in another generation are not entered: their routines may
  // have changed or gone since.
  const uint64_t gen = kwo_method_generation;
  KWO_INTERP_STACK *const seg = KWO_InterpStackCurrent;
  Waiting waiting[kDecodedDepth];
  int depth = 0;
  // The callers of the frames this loop's calls make get no resume point
  // written while it runs: waiting holds where each goes on. Leaving the
  // loop (a hand-back, an error jump) opens those frames first (their
  // pictures written out), while the entries are still here; an outer
  // loop's record comes back after.
  DIns *calls[kDecodedDepth];
  struct Published {
    kwo_frame::WaitingCallers outer;
    const Waiting *waiting;
    const int &depth;
    Published(DIns **w, int32_t d, const Waiting *wt, const int &n)
        : outer(kwo_frame::g_waiting), waiting(wt), depth(n) {
      kwo_frame::g_waiting = {reinterpret_cast<void *const *>(w), d};
    }
    ~Published() {
      // Every caller still waiting goes on in the stored form after its
      // call: its frame given its level (the decoded calls' frames), then
      // its picture written out into it.
      kwo_frame::levels_check();
      for (int k = depth - 1; k >= 0; k--) waiting_flush_in(waiting[k].call, waiting[k].frame, waiting[k].form);
      kwo_frame::g_waiting = outer;
    }
  } published(calls, KWO_FrameDepthOf(df), waiting, depth);
  Decoded *dform = form_of(dp);
  bool attr = false;
  uint64_t counted = 0;
  struct Counted {
    uint64_t &n;
    ~Counted() {
      if (Count) count_decoded(n);
    }
  } count_at_end{counted};
  // Carried from a label to the one it goes to.
  int rtype;
  KWO_ALLTYPES rvalue;
  uint32_t dest_word;
  KWO_VARIABLE **result_sp;
  PROBLK *callee;
  UCHAR *callee_pc;
  KWO_VARIABLE **callee_sp;
  char *dloc;
  uint64_t dlim;
  // The bases of the operand places in the running frame (operand_cell).
  char *bases[8] = {};
  // Frame-dependent state of the running frame.
#define KWO_DFRAME()                                                                         \
  (dloc = reinterpret_cast<char *>(df->locals), dlim = (uint64_t)df->n_locals * sizeof(KWO_VARIABLE), \
   bases[P_LOCAL] = dloc, bases[P_PARAM] = reinterpret_cast<char *>(df->params),                \
   bases[P_CONST] = reinterpret_cast<char *>(dform->consts),                                    \
   bases[P_SLOT] = reinterpret_cast<char *>(scratch_of(df->sp_base + 1, seg)))
#define KWO_DNEXT()                                  \
  do {                                               \
    if constexpr (Count) counted++, g_kind_count[dp->kind]++; \
    goto *dp->h;                                     \
  } while (0)
#define KWO_OPND(w) operand_cell((w), bases)
  // Hands back at entry e: its picture written out, the stored form goes on
  // at its instruction.
#define KWO_DBACK(e, kind, why)                           \
  do {                                                    \
    DIns *he_ = (e);                                      \
    if constexpr (Count) g_stored_why = (why);            \
    KWO_VARIABLE **hsp_ = flush_entry(he_, df, dform);           \
    return DecodedExit{he_->at, hsp_, (kind)};            \
  } while (0)
  // After something that may have run code: the form goes on unless the
  // generation or the running frame changed (then the stored form goes on
  // at entry e).
#define KWO_DSETTLED(e)                                                  \
  do {                                                                   \
    if (__builtin_expect(kwo_method_generation != gen || KWO_FrameCurrent != df, 0)) \
      KWO_DBACK((e), X_GO, W_GUARD);                                     \
    KWO_DFRAME();                                                        \
  } while (0)
  // Hands back at the start of a loop's round, entry e a block start: the
  // stored form polls there (and may stop, to resume there later), with the
  // operand stack as it stands at the block start.
#define KWO_DROUND(e)                                                     \
  do {                                                                    \
    KWO_VARIABLE **rsp_;                                                  \
    if constexpr (Count) g_stored_why = W_BREAK;                          \
    if (UCHAR *rpc_ = block_start_of(dform, (e), df, &rsp_)) return DecodedExit{rpc_, rsp_, X_ROUND}; \
    KWO_DBACK((e), X_ROUND, W_BREAK);                                     \
  } while (0)
  // A jump's branch: a backward one polls for an interrupt or a timer first.
#define KWO_DBRANCH()                                                                  \
  do {                                                                                 \
    DIns *to_ = dp + dp->c;                                                            \
    if (dp->c <= 0 && __builtin_expect(round_attention() != 0, 0)) KWO_DROUND(to_);    \
    dp = to_;                                                                          \
    KWO_DNEXT();                                                                       \
  } while (0)
  // No built-in routine runs at a statement's start.
  g_current_sysrtn = nullptr;
  df->sysrtn = nullptr;
  KWO_DFRAME();
  // The slots the stored form hands over hold their values themselves.
  mark_slots(df, 0, (int)(sp_in - df->sp_base));
  KWO_DNEXT();

  // ---- Control ----
D_EXIT:
  KWO_DBACK(dp, X_GO, W_UNCOVERED);
D_FLUSH:
  flush_entry(dp, df, dform);
  dp++;
  KWO_DNEXT();
D_LINE_FAST:
  // A boundary passed before in this form: its instruction is marked
  // executed and holds no breakpoint (setting one, or clearing the marks,
  // moves the generation, which retires the form).
  if (__builtin_expect(attention() == 0, 1)) {
    df->statement = dp->at;
    dp++;
    KWO_DNEXT();
  }
  goto D_LINE;
D_LINE:
  if (__builtin_expect(attention() == 0 && line_passed(dp), 1)) {
    dp->h = handlers[K_LINE_FAST];
    df->statement = dp->at;
    dp++;
    KWO_DNEXT();
  }
  {
    // A breakpoint, a step or an interrupt: the stored form's boundary.
    if (!line_passed(dp) || KWO_InterpRunState != 0) KWO_DBACK(dp, X_GO, W_BREAK);
    // The floating-point check, fired timers, repaints: answered here.
    KWO_VARIABLE **sp = flush_entry(dp, df, dform);
    boundary_quiet(dp->at, sp);
    if (kwo_method_generation != gen || KWO_FrameCurrent != df) return {dp->at + dp->aux, sp, X_GO};
    KWO_DFRAME();
    df->statement = dp->at;
    dp++;
    KWO_DNEXT();
  }
D_JUMP:
  KWO_DBRANCH();
D_TRUTH_JUMP: {
  KWO_VARIABLE *v = KWO_OPND(dp->a);
  const uint16_t h = head_of(v);
  bool t;
  // The usual tests' values: BYTE (a comparison's), LONG and INT.
  switch (h & ~kLooseHead) {
    case TYP_BYTE: t = dp->at[0] == OP_JUMP_FALSE ? (value_as<uint8_t>(v) & 1) : value_as<uint8_t>(v) != 0; break;
    case TYP_LONG: t = dp->at[0] == OP_JUMP_FALSE ? (value_as<int32_t>(v) & 1) : value_as<int32_t>(v) != 0; break;
    case TYP_INT: t = dp->at[0] == OP_JUMP_FALSE ? (value_as<int16_t>(v) & 1) : value_as<int16_t>(v) != 0; break;
    default: goto D_gen;
  }
  if (t) {
    dp++;
    KWO_DNEXT();
  }
  KWO_DBRANCH();
}
D_CMP_JUMP: {
  // The first run, or a typed handler's guard failed: the handler for the
  // operands' types (a constant of another type converted once), else the
  // general way.
  KWO_VARIABLE *l = KWO_OPND(dp->a), *r = KWO_OPND(dp->b);
  if (number_scalar(l) && number_scalar(r)) {
    if (int k = choose_binop(dp, l, r, true)) {
      dp->h = handlers[k];
      KWO_DNEXT();
    }
    KWO_ALLTYPES v;
    int t;
    if (scalar_kernel(dp->at[0], l, r, &v, &t) && t == TYP_BYTE) {
      if (v.c) {
        dp++;
        KWO_DNEXT();
      }
      KWO_DBRANCH();
    }
  }
  goto D_gen;
}
D_CMP_JUMP_GEN:
  goto D_gen;
D_BINOP: {
  KWO_VARIABLE *l = KWO_OPND(dp->a), *r = KWO_OPND(dp->b);
  if (number_scalar(l) && number_scalar(r)) {
    if (int k = choose_binop(dp, l, r, false)) {
      dp->h = handlers[k];
      KWO_DNEXT();
    }
    goto D_BINOP_SCALAR;
  }
  goto D_gen;
}
D_BINOP_SCALAR: {
  // Two plain numbers of a pair without a typed handler: the operator's
  // own tables and kernel.
  KWO_VARIABLE *l = KWO_OPND(dp->a), *r = KWO_OPND(dp->b);
  KWO_ALLTYPES v;
  int t;
  if (!number_scalar(l) || !number_scalar(r) || !scalar_kernel(dp->at[0], l, r, &v, &t)) goto D_gen;
  if (!put_result(dp->c, t, v, bases)) {
    rtype = t;
    rvalue = v;
    goto D_store_general;
  }
  dp++;
  KWO_DNEXT();
}
D_BINOP_GEN:
  goto D_gen;
D_UNOP: {
  KWO_VARIABLE *v = KWO_OPND(dp->a);
  const int op = dp->at[0];
  if (op != OP_TRUTH && number_scalar(v)) {
    const uint16_t h = head_of(v);
    KWO_ALLTYPES x;
    int t;
    switch (h & ~kLooseHead) {
      case TYP_LONG:
        if (op == OP_NEG && dest_ok(dp->c, TYP_LONG, bases)) {
          int32_t y = (int32_t)(0u - (uint32_t)value_as<int32_t>(v));
          put_result(dp->c, TYP_LONG, y, bases);
          dp++;
          KWO_DNEXT();
        }
        break;
      case TYP_DOUBLE:
        if (op == OP_NEG && dest_ok(dp->c, TYP_DOUBLE, bases)) {
          double y = -value_as<double>(v);
          put_result(dp->c, TYP_DOUBLE, y, bases);
          dp++;
          KWO_DNEXT();
        }
        break;
      default:
        break;
    }
    if (scalar_unary(op, v, &x, &t)) {
      if (!put_result(dp->c, t, x, bases)) {
        rtype = t;
        rvalue = x;
        goto D_store_general;
      }
      dp++;
      KWO_DNEXT();
    }
  }
  goto D_gen;
}
D_ASSIGN: {
  // value into target: a plain number into a named plain cell moves in;
  // everything else the stored store.
  KWO_VARIABLE *value = KWO_OPND(dp->a), *target = KWO_OPND(dp->b);
  if (number_scalar(value) && plain_into(target) && value != target) {
    KWO_ALLTYPES x = value->value;
    const int t = value->type;
    put_scalar(target, t, x);
    dp++;
    KWO_DNEXT();
  }
  goto D_gen;
}
D_POP: {
  // (A plain number in a scratch cell or a named cell owns nothing.)
  if (number_scalar(KWO_OPND(dp->a))) {
    dp++;
    KWO_DNEXT();
  }
  goto D_gen;
}
D_INCDEC: {
  // x++ and x-- of a named LONG, INT or LONG64 (the consuming forms store
  // in place; the keeping ones leave the variable named in the picture).
  KWO_VARIABLE *v = KWO_OPND(dp->a);
  const int op = dp->at[0];
  const int d = op == OP_INC || op == OP_INC_KEEP ? 1 : -1;
  switch (head_of(v)) {
    case TYP_LONG: put_scalar(v, TYP_LONG, (int32_t)((uint32_t)value_as<int32_t>(v) + (uint32_t)d)); break;
    case TYP_INT: put_scalar(v, TYP_INT, (int16_t)((uint32_t)value_as<int16_t>(v) + (uint32_t)d)); break;
    case TYP_LONG64: put_scalar(v, TYP_LONG64, (int64_t)((uint64_t)value_as<int64_t>(v) + (uint64_t)d)); break;
    default: goto D_gen;
  }
  dp++;
  KWO_DNEXT();
}
D_FOR_INIT:
  goto D_gen;
D_FOR_NEXT: {
  // The first round: the step made for the loop's type runs from now on;
  // the other types and a step that saw its own type refused take the
  // stored step.
  UCHAR *init = loop_of(dp)->init;
  if ((init[0] == OP_FOR_INIT || init[0] == OP_FOR_INIT_STEP) && init[1] == 1) {
    int k = typed_for_kind(init[3], init[0] == OP_FOR_INIT_STEP);
    if (k && dp->h != handlers[k]) {
      dp->h = handlers[k];
      KWO_DNEXT();
    }
  }
  goto D_gen;
}
D_FOREACH_INIT:
  goto D_gen;
D_FOREACH_NEXT: {
  LoopSide *ls = loop_of(dp);
  UCHAR *init = ls->init;
  if (foreach_step_usual(init, dloc, dlim) || kwo_op::foreach_next_quick(init, dloc, dlim)) {
    DIns *to = dp + ls->body;
    if (__builtin_expect(round_attention() != 0, 0)) KWO_DROUND(to);
    dp = to;
    KWO_DNEXT();
  }
  {
    // A collection iterating itself on its native store.
    KWO_VARIABLE **sp = flush_entry(dp, df, dform);
    int direct = kwo_op::foreach_next_direct(init, dloc, dlim);
    if (direct >= 0) {
      DIns *to = direct > 0 ? dp + ls->body : dp + 1;
      if (kwo_method_generation != gen || KWO_FrameCurrent != df) KWO_DBACK(to, X_GO, W_GUARD);
      (void)sp;
      if (direct > 0 && __builtin_expect(round_attention() != 0, 0)) KWO_DROUND(to);
      dp = to;
      KWO_DNEXT();
    }
  }
  goto D_gen;
}
D_CASE_TEST: {
  // The label against the selector waiting in its slot: integers and
  // strings of one type compared here.
  KWO_VARIABLE *label = KWO_OPND(dp->a), *sel = KWO_OPND(dp->b);
  const uint16_t hl = head_of(label), hs = head_of(sel);
  if ((hl & ~kLooseHead) == (hs & ~kLooseHead) && ((hl & ~kLooseHead) == TYP_LONG || (hl & ~kLooseHead) == TYP_INT)) {
    const bool eq = (hl & 0xff) == TYP_LONG ? value_as<int32_t>(label) == value_as<int32_t>(sel)
                                            : value_as<int16_t>(label) == value_as<int16_t>(sel);
    if (eq) {
      dp++;
      KWO_DNEXT();
    }
    // The selector stays for the next test.
    KWO_DBRANCH();
  }
  goto D_gen;
}

  // ---- Subscripts and tags ----
D_SUBSCRIPT: {
  KWO_VARIABLE *var = plain_array(KWO_OPND(dp->a), false);
  if (!var || !kEltSize[var->type]) goto D_gen;
  const KWO_ARRAY *arr = var->value.arr;
  int64_t off;
  if (dp->aux == 1) {
    KWO_VARIABLE *i = KWO_OPND(dp->b);
    if (!index_in(i, arr->n_elts, &off) || !dest_ok(dp->c, var->type, bases)) goto D_gen;
    element_result(var, off, dp->c, bases);
  } else {
    KWO_VARIABLE *i = KWO_OPND(dp->b), *j = KWO_OPND((uint32_t)dp->c);
    int64_t oi, oj;
    if (arr->n_dim != 2 || !index_in(i, arr->dim[0], &oi) || !index_in(j, arr->dim[1], &oj)) goto D_gen;
    off = oi + oj * arr->dim[0];
    element_result(var, off, (int32_t)slot_word((uint32_t)dp->depth - 3), bases);
  }
  dp++;
  KWO_DNEXT();
}
D_SUBSCRIPT_STORE: {
  // a[i] = x of a named array of plain numbers and a plain number of its
  // type.
  KWO_VARIABLE *target = plain_array(KWO_OPND(dp->a), true);
  if (!target || !kEltSize[target->type]) goto D_gen;
  KWO_VARIABLE *value = KWO_OPND(dp->b), *i = KWO_OPND((uint32_t)dp->c);
  const uint16_t hv = head_of(value);
  int64_t off;
  if ((hv & ~kLooseHead) != target->type || !index_in(i, target->value.arr->n_elts, &off)) goto D_gen;
  const size_t sz = kEltSize[target->type];
  std::memcpy(target->value.arr->data + off * (int64_t)sz, &value->value, sz);
  dp++;
  KWO_DNEXT();
}
D_TAG_FETCH: {
  // v.name of a plain scalar tag (kwo_tag_fetch_from's way, no temporary):
  // into the destination.
  KWO_VARIABLE *base = KWO_OPND(dp->a);
  if (kwo_property_store_pending) goto D_gen;
  KWO_VARIABLE *sv = kwo_struct::quick_holder(base);
  if (!sv) goto D_gen;
  auto *id = static_cast<KWO_IDENT *>(kwo_code_ptr(dp->at + 1, 8));
  KWO_STRUCTDEF_TAG *t =
      kwo_struct::scalar_tag(sv->value.s.sdef, id, &kwo_tag_guess[(reinterpret_cast<uintptr_t>(dp->at) >> 2) & 255]);
  if (!t || (t->var.flags & VAR_BOOLEAN) || !kEltSize[t->var.type] || (base->flags & VAR_TEMPORARY)) goto D_gen;
  const UCHAR *src = sv->value.s.arr->data + t->offset;
  uint64_t x = 0;
  std::memcpy(&x, src, kEltSize[t->var.type]);
  if (!put_result(dp->c, t->var.type, x, bases)) goto D_gen;
  dp++;
  KWO_DNEXT();
}
D_TAG_STORE: {
  // v.name = x of a plain scalar tag and a plain number of its type.
  KWO_VARIABLE *base = KWO_OPND(dp->a), *value = KWO_OPND(dp->b);
  if (kwo_property_store_pending || (base->flags & (VAR_CONSTANT | VAR_TEMPORARY)) || !number_scalar(value)) goto D_gen;
  auto *id = static_cast<KWO_IDENT *>(kwo_code_ptr(dp->at + 1, 8));
  KWO_STRUCTDEF_TAG *t;
  UCHAR *dst = kwo_struct::quick_tag(base, id, &t);
  if (!dst || t->var.type != value->type || (t->var.flags & VAR_BOOLEAN) || !kEltSize[value->type]) goto D_gen;
  std::memcpy(dst, &value->value, kEltSize[value->type]);
  dp++;
  KWO_DNEXT();
}
D_CHAIN:
  goto D_gen;
D_STRING_OP:
  goto D_gen;
D_GENERIC:
  goto D_gen;

  // ---- Calls and returns ----
D_CALL: {
  // A compiled routine: the frame made as the stored form's call makes it,
  // the callee going on in its decoded form.
  CallSide *s = side_of(dp);
  PROBLK *r = s->callee;
  KWO_VARIABLE **sp = flush_args(dp, df, dform, s->argc);
  const CallCache &c = s->cache;
  if (__builtin_expect(c.code == r->code && c.generation == gen, 1)) {
    if (__builtin_expect(site_enters(c, r, depth), 1)) {
      KWO_VARIABLE **at_sp = sp;
      auto failed = [dp, at_sp] { g_decoded_pos = {dp->at, at_sp}; };
      KWO_FRAME *nf = s->planned ? kwo_frame::call_planned_decoded(r, dp->at, s->argc, df, sp, failed)
                                 : kwo_frame::call_decoded(r, df, s->argc, sp, failed);
      if (__builtin_expect(nf != nullptr, 1)) {
        waiting[depth] = {dp, dform, df};
        calls[depth++] = dp;
        df = nf;
        dform = c.form;
        KWO_DFRAME();
        dp = c.entry;
        KWO_DNEXT();
      }
    }
  } else {
    call_site_refresh(s, r, false);
  }
  KWO_INTERP_STACK *cs = KWO_InterpStackCurrent;
  if (cs && *cs->end != nullptr) KWO_DBACK(dp, X_GO, W_GUARD);
  KWO_InterpFunctionCall = s->fn;
  set_sysrtn(nullptr);
  UCHAR *npc = s->resume;
  KWO_VARIABLE **nsp = s->planned ? kwo_frame::call_planned(r, dp->at, &npc, sp, s->fn)
                                  : kwo_frame::call_plain(r, s->argc, &npc, sp, s->fn, false);
  if (!nsp) goto D_CALL_GEN;
  callee = r;
  callee_pc = npc;
  callee_sp = nsp;
  goto D_callee;
}
D_METHOD: {
  // A method call on a variable holding a live object whose class's
  // compiled method is in the lookup cache: a getter answers at once, any
  // other method gets its frame.
  CallSide *s = side_of(dp);
  KWO_VARIABLE **sp = flush_args(dp, df, dform, s->argc);
  const int argc = s->argc;
  KWO_VARIABLE **base = sp - argc + 1;
  KWO_HEAPVAR *hv = nullptr;
  PROBLK *r = site_method(&s->msite, base[0], &hv);
  if (!r) {
    if (__builtin_expect(hv != nullptr, 1)) {
      if (KWO_VARIABLE **nsp = direct_builtin(dp, s, sp, hv)) {
        result_sp = nsp;
        goto D_call_result;
      }
    }
    auto *id = static_cast<KWO_IDENT *>(kwo_code_ptr(dp->at, KWO_OFF_CALL_RTN));
    r = site_method_slow(&s->msite, base[0], id, s->fn, &hv);
    if (kwo_method_generation != gen) KWO_DBACK(dp, X_GO, W_GUARD);
    if (!r) {
      KWO_SYSFUN_DEF2 *sys = cached_builtin(base[0], id, s->fn);
      KWO_INTERP_STACK *cs = KWO_InterpStackCurrent;
      if (!sys || (cs && *cs->end != nullptr)) goto D_CALL_GEN;
      site_builtin(s, base[0], sys);
      KWO_InterpFunctionCall = s->fn;
      KWO_VARIABLE **csp = sp;
      if (!builtin_method_call(csp, sys, argc, s->fn, s->resume)) return {nullptr, csp, X_UNWOUND};
      result_sp = csp;
      goto D_call_result;
    }
  }
  if (s->msite.getter_shape && argc == 1 && s->fn) {
    if (!method_common(dp, s, sp)) KWO_DBACK(dp, X_GO, W_GUARD);
    if (getter_call(r, hv, sp, true)) {
      set_sysrtn(nullptr);
      result_sp = sp;
      goto D_call_result;
    }
  }
  {
    const CallCache &c = s->cache;
    if (__builtin_expect(c.routine == r && c.code == r->code && c.generation == gen, 1)) {
      if (__builtin_expect(site_enters(c, r, depth), 1)) {
        KWO_VARIABLE **at_sp = sp;
        auto failed = [dp, at_sp] { g_decoded_pos = {dp->at, at_sp}; };
        if (KWO_FRAME *nf = method_decoded(r, argc, df, sp, hv, failed)) {
          waiting[depth] = {dp, dform, df};
          calls[depth++] = dp;
          df = nf;
          dform = c.form;
          KWO_DFRAME();
          dp = c.entry;
          KWO_DNEXT();
        }
      }
    } else {
      call_site_refresh(s, r, true);
    }
  }
  if (!method_common(dp, s, sp)) KWO_DBACK(dp, X_GO, W_GUARD);
  UCHAR *npc = s->resume;
  KWO_VARIABLE **nsp = method_frame(r, argc, &npc, sp, s->fn, hv);
  if (!nsp) goto D_CALL_GEN;
  callee = r;
  callee_pc = npc;
  callee_sp = nsp;
  goto D_callee;
}
D_SYSCALL: {
  // A built-in routine, which may run code (compile, make objects, call
  // back) or move the frame's locals.
  CallSide *s = side_of(dp);
  KWO_VARIABLE **sp = flush_args(dp, df, dform, s->argc);
  KWO_INTERP_STACK *cs = KWO_InterpStackCurrent;
  if (cs && *cs->end != nullptr) KWO_DBACK(dp, X_GO, W_GUARD);
  KWO_InterpFunctionCall = s->fn;
  KWO_VARIABLE **csp = sp;
  if (!sysrtn_call(csp, s->sysrtn, s->argc, s->argk, s->fn, s->resume)) return {nullptr, csp, X_UNWOUND};
  result_sp = csp;
  goto D_call_result;
}
D_CALL_GEN: {
  // Every other call, as the stored form's call makes it.
  CallSide *s = side_of(dp);
  KWO_VARIABLE **sp = flush_args(dp, df, dform, s->argc);
  Act a;
  a.pc = dp->at;
  a.sp = sp;
  op_call(a);
  if (a.unwound) return {nullptr, a.sp, X_UNWOUND};
  if (KWO_FrameCurrent != df) {
    callee = KWO_FrameCurrent->routine;
    callee_pc = a.pc;
    callee_sp = a.sp;
    goto D_callee;
  }
  if (a.pc != s->resume) {
    waiting_flush_in(dp, df, dform);
    return {a.pc, a.sp, X_GO};
  }
  result_sp = a.sp;
  goto D_call_result;
}
D_callee: {
  // A frame made by the common call (its level pushed, its caller's resume
  // point written): it goes on in its decoded form when it has one.
  KWO_FRAME *nf = KWO_FrameCurrent;
  DIns *e = nf->sp_base == callee_sp && callee_pc == callee->code &&
                    KWO_InterpStackCurrent == seg
                ? call_entry(callee, nf, call_front(callee))
                : nullptr;
  // (The caller waits on the callee either way: when the callee runs in the
  // stored form, the caller's picture is written out as the loop leaves.)
  waiting[depth] = {dp, dform, df};
  if (!e || kwo_method_generation != gen || depth >= kDecodedDepth - 1) {
    depth++;
    if constexpr (Count) g_stored_why = W_UNCOVERED;
    return {callee_pc, callee_sp, X_GO};
  }
  calls[depth++] = dp;
  df = nf;
  dform = form_of(e);
  KWO_DFRAME();
  dp = e;
  KWO_DNEXT();
}
D_call_result: {
  // A call that made no frame (a built-in, a getter): its value (a
  // function's) on top at result_sp, to the call's destination.
  CallSide *s = side_of(dp);
  // (Where code the call ran changed what the form stands on, the stored
  // form goes on after the call, the value on top.)
  if (__builtin_expect(kwo_method_generation != gen || KWO_FrameCurrent != df, 0)) {
    if constexpr (Count) g_stored_why = W_GUARD;
    if (KWO_FrameCurrent == df) waiting_flush_in(dp, df, dform);
    return {s->resume, result_sp, X_GO};
  }
  KWO_DFRAME();
  if (s->fn) {
    KWO_VARIABLE *value = *result_sp;
    if (place_of(s->dest) == P_SLOT) {
      // A plain number goes into the slot's scratch cell (the typed
      // entries after take it there); anything else stays in the slot.
      auto *cell = reinterpret_cast<KWO_VARIABLE *>(bases[P_SLOT] + value_of(s->dest));
      if (value->flags == VAR_TEMPORARY && number_scalar(value)) {
        *cell = *value;
        cell->flags = 0;
        kwo_temp::freetmp(value);
      } else {
        cell->type = kScratchMark;
      }
    } else {
      KWO_VARIABLE *x = KWO_OPND(s->dest);
      KWO_InterpSP = result_sp;
      g_decoded_pos = {s->resume, result_sp};
      assign_into(value, x);
      KWO_DSETTLED(dp + 1);
    }
  }
  dp++;
  KWO_DNEXT();
}
D_RETURN: {
  // The RETURN of a frame a call of this loop made, into its caller waiting
  // here; the loop's own first frame, and a frame the debugger or a native
  // caller holds, return in the stored form.
  KWO_FRAME *f = df;
  if (!depth || kwo_frame::frame_return_held(f) ||
      (dp->at[0] != OP_RETURN && (f->routine->flags & PROBLK_F_FUNCTION))) {
    if constexpr (Count) g_stored_why = W_UNCOVERED;
    KWO_DBACK(dp, X_GO, W_UNCOVERED);
  }
  KWO_FRAME *c = KWO_FrameCaller(f);
  Waiting back = waiting[depth - 1];
  const CallSide *cs = side_of(back.call);
  // A procedure's return, or a plain number returned into a caller that
  // takes it where it is: the frame released as the common return releases
  // it, the value into the caller's destination, no temporary made.
  if (!f->rare && dp->depth == dp->aux) {
    KWO_VARIABLE *v = dp->aux ? KWO_OPND(dp->a) : &g_return_cell;
    if (number_scalar(v) && (!cs->fn || dest_ok_in(cs->dest, v->type, c))) {
      const int t = v->type;
      const KWO_ALLTYPES x = v->value;
      UCHAR *at = dp->at;
      KWO_VARIABLE **at_sp = f->sp_base;
      auto before_code = [at, at_sp] {
        at_sp[1] = &g_return_cell;
        KWO_InterpSP = at_sp + 1;
        g_decoded_pos = {at, at_sp + 1};
      };
      unsigned got = kwo_frame::return_decoded(f, before_code);
      depth--;
      df = c;
      dform = back.form;
      dp = back.call;
      if (__builtin_expect(got != 0, 0)) {
        if (!(got & kwo_frame::kReturnRan)) before_code();
        if (got & kwo_frame::kReturnPending) {
          KWO_InterpSP = at_sp;
          KWO_HeapRunPendingFrees();
        }
      }
      KWO_DFRAME();
      if (__builtin_expect(got != 0, 0) &&
          (kwo_method_generation != gen || KWO_FrameCurrent != c || (c->routine->flags & PROBLK_F_PROFILED))) {
        // The caller goes on in the stored form after its call with the
        // value on its operand stack (its picture written out as it would
        // be after the call).
        KWO_VARIABLE **top = at_sp;
        if (cs->fn) {
          KWO_VARIABLE *tv = KWO_Gettmp();
          tv->type = (UCHAR)t;
          tv->flags = VAR_TEMPORARY;
          tv->flags2 = 0;
          tv->value = x;
          *++top = tv;
        }
        KWO_InterpSP = top;
        waiting_flush(back.call, c);
        return {cs->resume, top, X_GO};
      }
      if (!cs->fn) {
        dp++;
        KWO_DNEXT();
      }
      put_result((int32_t)cs->dest, t, x, bases);
      dp++;
      KWO_DNEXT();
    }
  }
  {
    // Everything else: the common return, its value (a function's) on the
    // caller's operand stack where the call's destination slot is.
    KWO_VARIABLE **sp = flush_entry(dp, df, dform);
    UCHAR *at = dp->at;
    bool placed = false;
    auto before_code = [sp, at, &placed] {
      KWO_InterpSP = sp;
      g_decoded_pos = {at, sp};
      placed = true;
    };
    int got = kwo_frame::return_plain_decoded(f, sp, before_code);
    if (got < 0) {
      kwo_frame::levels_check();
      UCHAR *npc = nullptr;
      sp = kwo_frame::return_plain(&npc, sp, 0);
      if (kwo_method_generation != gen || KWO_FrameCurrent != c) return {npc, sp, X_GO};
      got = 0;
    }
    depth--;
    df = c;
    dform = back.form;
    dp = back.call;
    if (__builtin_expect(got != 0, 0)) {
      if (!placed) before_code();
      if (got & kwo_frame::kReturnPending) {
        KWO_InterpSP = sp;
        KWO_HeapRunPendingFrees();
      }
      if (kwo_method_generation != gen || KWO_FrameCurrent != c || (c->routine->flags & PROBLK_F_PROFILED)) {
        waiting_flush(back.call, c);
        return {cs->resume, sp, X_GO};
      }
    }
    KWO_DFRAME();
    result_sp = sp;
    goto D_call_result;
  }
}

  // ---- Typed handlers ----
  // l op r of two plain scalars of the handler's type, into the
  // destination; anything else: the choice again (D_BINOP).
#define KWO_DT_BIN(OPC, tc, T, label)                                                       \
  label: {                                                                                  \
    KWO_VARIABLE *l = KWO_OPND(dp->a), *r = KWO_OPND(dp->b);                                \
    const uint16_t hl = head_of(l), hr = head_of(r);                                        \
    if (__builtin_expect((hl ^ tc) | (hr ^ tc), 0)) goto D_binop_miss;                      \
    const T x = value_as<T>(l), y = value_as<T>(r);                                         \
    if constexpr (OPC >= OP_EQ && OPC <= OP_GT) {                                           \
      if (__builtin_expect(put_result(dp->c, TYP_BYTE, (uint8_t)compare<OPC, T>(x, y), bases), 1)) { \
        dp++;                                                                               \
        KWO_DNEXT();                                                                        \
      }                                                                                     \
      rtype = TYP_BYTE;                                                                     \
      std::memset(&rvalue, 0, sizeof rvalue);                                               \
      rvalue.c = compare<OPC, T>(x, y);                                                     \
    } else {                                                                                \
      const T z = arith<OPC, T>(x, y);                                                      \
      if (__builtin_expect(put_result(dp->c, tc, z, bases), 1)) {                           \
        dp++;                                                                               \
        KWO_DNEXT();                                                                        \
      }                                                                                     \
      rtype = tc;                                                                           \
      std::memset(&rvalue, 0, sizeof rvalue);                                               \
      std::memcpy(&rvalue, &z, sizeof z);                                                   \
    }                                                                                       \
    goto D_store_general;                                                                   \
  }
  // l op r tested and the branch taken when it is false.
#define KWO_DT_JMP(OPC, tc, T, label)                                                       \
  label: {                                                                                  \
    KWO_VARIABLE *l = KWO_OPND(dp->a), *r = KWO_OPND(dp->b);                                \
    const uint16_t hl = head_of(l), hr = head_of(r);                                        \
    if (__builtin_expect((hl ^ tc) | (hr ^ tc), 0)) goto D_cmpjump_miss;                    \
    const bool t_ = compare<OPC, T>(value_as<T>(l), value_as<T>(r));                        \
    if (t_) {                                                                               \
      dp++;                                                                                 \
      KWO_DNEXT();                                                                          \
    }                                                                                       \
    KWO_DBRANCH();                                                                          \
  }
  // The FOR steps on a local loop variable of the handler's type.
#define KWO_DT_FOR(tc, T, Step, label)                                                      \
  label: {                                                                                  \
    LoopSide *ls = loop_of(dp);                                                             \
    bool go;                                                                                \
    if (__builtin_expect(!for_step<T, tc, Step>(ls->init, dloc, dlim, &go), 0)) goto D_FOR_NEXT; \
    if (__builtin_expect(go, 1)) {                                                          \
      DIns *to = dp + ls->body;                                                             \
      if (__builtin_expect(round_attention() != 0, 0)) KWO_DROUND(to);                      \
      dp = to;                                                                              \
      KWO_DNEXT();                                                                          \
    }                                                                                       \
    dp++;                                                                                   \
    KWO_DNEXT();                                                                            \
  }
#define KWO_DT_HANDLERS(tc, n, T)                                                                               \
  KWO_DT_BIN(OP_ADD, tc, T, D_T_ADD_##n) KWO_DT_BIN(OP_SUB, tc, T, D_T_SUB_##n) KWO_DT_BIN(OP_MUL, tc, T, D_T_MUL_##n) \
  KWO_DT_BIN(OP_DIV, tc, T, D_T_DIV_##n) KWO_DT_BIN(OP_MOD, tc, T, D_T_MOD_##n) KWO_DT_BIN(OP_MIN, tc, T, D_T_MIN_##n) \
  KWO_DT_BIN(OP_MAX, tc, T, D_T_MAX_##n) KWO_DT_BIN(OP_AND, tc, T, D_T_AND_##n) KWO_DT_BIN(OP_OR, tc, T, D_T_OR_##n)   \
  KWO_DT_BIN(OP_XOR, tc, T, D_T_XOR_##n) KWO_DT_BIN(OP_EQ, tc, T, D_T_EQ_##n) KWO_DT_BIN(OP_NE, tc, T, D_T_NE_##n)     \
  KWO_DT_BIN(OP_LE, tc, T, D_T_LE_##n) KWO_DT_BIN(OP_LT, tc, T, D_T_LT_##n) KWO_DT_BIN(OP_GE, tc, T, D_T_GE_##n)       \
  KWO_DT_BIN(OP_GT, tc, T, D_T_GT_##n) KWO_DT_JMP(OP_EQ, tc, T, D_J_EQ_##n) KWO_DT_JMP(OP_NE, tc, T, D_J_NE_##n)       \
  KWO_DT_JMP(OP_LE, tc, T, D_J_LE_##n) KWO_DT_JMP(OP_LT, tc, T, D_J_LT_##n) KWO_DT_JMP(OP_GE, tc, T, D_J_GE_##n)       \
  KWO_DT_JMP(OP_GT, tc, T, D_J_GT_##n) KWO_DT_FOR(tc, T, false, D_F_##n) KWO_DT_FOR(tc, T, true, D_FS_##n)
  KWO_DT_TYPES(KWO_DT_HANDLERS)
#undef KWO_DT_HANDLERS
#undef KWO_DT_FOR
#undef KWO_DT_JMP
#undef KWO_DT_BIN

D_binop_miss:
  // A typed handler's operands are of other types: the choice again, a few
  // times; a site whose types keep changing takes the scalar way.
  if ((dp->aux & 0x3f) < 0x3f) dp->aux++;
  if ((dp->aux & 0x3f) >= 8) {
    dp->h = handlers[K_BINOP_SCALAR];
    unretype(dp);
    goto D_BINOP_SCALAR;
  }
  unretype(dp);
  goto D_BINOP;
D_cmpjump_miss:
  if ((dp->aux & 0x3f) < 0x3f) dp->aux++;
  unretype(dp);
  if ((dp->aux & 0x3f) >= 8) {
    dp->h = handlers[K_CMP_JUMP_GEN];
    goto D_gen;
  }
  goto D_CMP_JUMP;
D_store_general: {
  // A typed handler's value (rtype, rvalue) into a destination holding
  // something a store must release: the stored store, the picture below
  // written out for the code the release may run.
  dest_word = (uint32_t)dp->c;
  goto D_store_dest;
}
D_store_dest: {
  KWO_VARIABLE *x = KWO_OPND(dest_word);
  flush_below(dp, df, dform);
  store_general(x, rtype, rvalue);
  KWO_DSETTLED(dp + 1);
  dp++;
  KWO_DNEXT();
}
D_gen: {
  // The generic way: the picture written out, then the stored instructions
  // the entry stands for (and the pushes the picture names before the next
  // entry) run by their services, as the stored form runs them.
  KWO_VARIABLE **sp = flush_entry(dp, df, dform);
  UCHAR *const from = dp->at, *const end = dp[1].at;
  UCHAR *pc = from;
  if constexpr (Count) g_generic_kind[dp->kind]++;
  do {
    if constexpr (Count) g_generic_op[*pc]++;
    pc = step(pc, sp, attr);
  } while (pc > from && pc < end && !attr);
  if (__builtin_expect(attr, 0)) return {pc, sp, X_ATTR};
  if (__builtin_expect(kwo_method_generation != gen || KWO_FrameCurrent != df, 0)) {
    if constexpr (Count) g_stored_why = W_GUARD;
    return {pc, sp, X_GO};
  }
  KWO_DFRAME();
  // The slots hold their values themselves now.
  mark_slots(df, 0, (int)(sp - df->sp_base));
  if (__builtin_expect(pc == end && sp == df->sp_base + dp[1].depth, 1)) {
    dp++;
    KWO_DNEXT();
  }
  if (pc <= from && __builtin_expect(round_attention() != 0, 0)) {
    if constexpr (Count) g_stored_why = W_BREAK;
    return {pc, sp, X_ROUND};
  }
  if (DIns *e = land(dform, pc, sp, attr, df)) {
    mark_slots(df, 0, (int)(sp - df->sp_base));
    dp = e;
    KWO_DNEXT();
  }
  if constexpr (Count) g_stored_why = W_UNCOVERED;
  return {pc, sp, attr ? X_ATTR : X_GO};
}
#undef KWO_DBRANCH
#undef KWO_DROUND
#undef KWO_DSETTLED
#undef KWO_DBACK
#undef KWO_OPND
#undef KWO_DNEXT
#undef KWO_DFRAME
}

}  // namespace

DecodedExit decoded_loop(DIns *dp, KWO_FRAME *df, KWO_VARIABLE **sp, void *const **table) {
  if (g_counting) return loop<true>(dp, df, sp, table);
  return loop<false>(dp, df, sp, table);
}

}  // namespace kwo_interp

void *const *kwo_decoded_handlers() {
  static void *const *table = [] {
    void *const *t = nullptr;
    kwo_interp::decoded_loop(nullptr, nullptr, nullptr, &t);
    return t;
  }();
  return table;
}
