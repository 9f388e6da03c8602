// The decoded form's loop: the entries of decoded forms (interp_decoded.h)
// run one after the other, with the calls and returns between decoded forms,
// until an entry hands back to the stored form. Each kind's label takes its
// typed way when its operands are what its handler was chosen for, and the
// generic way (the picture flushed, the stored instructions run by their
// services) for everything else.
#include "compiler/interp_decoded_steps.h"
#include "compiler/interp_decoded_rounds.h"
#include "compiler/interp_decoded_calls.h"
#include "compiler/interp_decoded_str.h"

namespace kwo_interp {

DecodedPos g_decoded_pos;
DecodedPos g_decoded_thrown;

namespace {

// A caller waiting in the loop: its call entry, its form and its frame.
// (The call entry first: levels_open reads the entries through the records,
// kWaitingStride words apart.)
struct Waiting {
  DIns *call;
  Decoded *form;
  KWO_FRAME *frame;
  // Its base of the slots' scratch cells (the loop's, biased), which its
  // frame's operand-stack base and the loop's segment fix.
  char *slot_base;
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

// A call by name that a pure form answered (its value pt, pv), its argc
// arguments at base: the arguments given up as the frame's binding gives
// them up (a temporary's cell back to the pool), then the value into the
// call's destination when that takes it as it stands (true), else into a
// temporary at base[0], the call's result on top (false).
inline bool pure_named_result(const CallSide *s, KWO_VARIABLE **base, int argc, int pt, const KWO_ALLTYPES &pv,
                              char *const *bases) {
  for (int i = 0; i < argc; i++)
    if (base[i]->flags & VAR_TEMPORARY) kwo_temp::freetmp(base[i]);
  if (dest_ok((int32_t)s->dest, pt, bases)) {
    put_result((int32_t)s->dest, pt, pv, bases);
    return true;
  }
  KWO_VARIABLE *tv = KWO_Gettmp();
  tv->type = (UCHAR)pt;
  tv->flags = VAR_TEMPORARY;
  tv->flags2 = 0;
  tv->value = pv;
  base[0] = tv;
  return false;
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
      &&D_F_##n, &&D_FS_##n, &&D_P_POW_##n,
      KWO_DT_TYPES(KWO_DT_LABELS)
#undef KWO_DT_LABELS
#define KWO_DC_LABELS(tc, n, C) &&D_C_ADD_##n, &&D_C_SUB_##n, &&D_C_MUL_##n, &&D_C_DIV_##n,
      KWO_DC_TYPES(KWO_DC_LABELS)
#undef KWO_DC_LABELS
#define KWO_DS_LABELS(tc, n, T) &&D_S_RD_##n, &&D_S_WR_##n,
      KWO_DT_TYPES(KWO_DS_LABELS)
#undef KWO_DS_LABELS
      &&D_S_INCDEC,
#define KWO_DG_LABELS(tc, n, T) &&D_G_RD_##n,
      KWO_DT_TYPES(KWO_DG_LABELS)
#undef KWO_DG_LABELS
      &&D_G_NOTE, &&D_G_SET,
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
  static_assert(offsetof(Waiting, call) == 0 && sizeof(Waiting) == kwo_frame::kWaitingStride * sizeof(void *),
                "the waiting callers' entries as levels_open reads them");
  struct Published {
    kwo_frame::WaitingCallers outer;
    const Waiting *waiting;
    const int &depth;
    Published(int32_t d, const Waiting *wt, const int &n)
        : outer(kwo_frame::g_waiting), waiting(wt), depth(n) {
      kwo_frame::g_waiting = {reinterpret_cast<void *const *>(&wt->call), d};
    }
    ~Published() {
      // Every caller still waiting goes on in the stored form after its
      // call: its frame given its level (the decoded calls' frames), then
      // its picture written out into it.
      kwo_frame::levels_check();
      for (int k = depth - 1; k >= 0; k--) waiting_flush_in(waiting[k].call, waiting[k].frame, waiting[k].form);
      kwo_frame::g_waiting = outer;
    }
  } published(KWO_FrameDepthOf(df), waiting, depth);
  Decoded *dform = form_of(dp);
  // A statement's tag chain noted and not begun (see D_CHAIN): begun for
  // real before the loop leaves, an entry steps stored instructions or a
  // built-in or a generic call may run (no call of a compiled routine
  // stands between a noted chain's begin and its end).
  // (vc: a store's; vr: a read's, "v.name[expr]" inside an expression,
  // which may stand in a store's value, never the other way round.)
  kwo_struct::Pending vc, vr;
  vc.site = vr.site = nullptr;
  vc.at_begin = vr.at_begin = false;
  // Whether either is noted (one test where calls begin).
  bool pend = false;
#define KWO_DPEND_SYNC() (pend = vc.site != nullptr || vr.site != nullptr)
#define KWO_DOPEN_ONE(q)                           \
  do {                                             \
    if constexpr (Count) g_chains_opened++;        \
    kwo_struct::pending_open(&(q));                \
    KWO_DPEND_SYNC();                              \
  } while (0)
#define KWO_DOPEN()                                \
  do {                                             \
    if (__builtin_expect(pend, 0)) {               \
      if (vc.site) KWO_DOPEN_ONE(vc);             \
      if (vr.site) KWO_DOPEN_ONE(vr);             \
    }                                              \
  } while (0)
  // A noted chain ended on its data.
#define KWO_DNOTED(q)                              \
  do {                                             \
    if constexpr (Count) g_chains_noted++;         \
    (q).site = nullptr;                            \
    KWO_DPEND_SYNC();                              \
  } while (0)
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
  KWO_HEAPVAR *callee_hv;
  UCHAR *callee_pc;
  KWO_VARIABLE **callee_sp;
  char *dloc;
  uint64_t dlim;
  // The bases of the operand places in the running frame (operand_cell).
  char *bases[8] = {};
  // Frame-dependent state of the running frame.
#define KWO_DFRAME_SLOTS(slot_base_)                                                          \
  (dloc = reinterpret_cast<char *>(df->locals), dlim = (uint64_t)df->n_locals * sizeof(KWO_VARIABLE), \
   bases[P_LOCAL] = biased_base(dloc, P_LOCAL), bases[P_PARAM] = biased_base(df->params, P_PARAM), \
   bases[P_CONST] = biased_base(dform->consts, P_CONST), bases[P_REF] = biased_base(dform->refs.data(), P_REF), \
   bases[P_SLOT] = (slot_base_))
#define KWO_DFRAME() KWO_DFRAME_SLOTS(biased_base(scratch_of(df->sp_base + 1, seg), P_SLOT))
  // The same for the caller waiting in w, which the loop goes on in again
  // (its slots' base kept there).
#define KWO_DFRAME_BACK(w) KWO_DFRAME_SLOTS((w).slot_base)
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
    KWO_DOPEN();                                          \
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
  // The start of a loop's round at entry to: it polls for an interrupt or a
  // timer first. A statement boundary passed before that starts the round
  // is passed here (nothing to answer: the whole attention word is zero).
#define KWO_DROUND_TO(to)                                                     \
  do {                                                                        \
    DIns *rt_ = (to);                                                         \
    const uint64_t at_ = attention();                                         \
    if (__builtin_expect(at_ == 0 && rt_->h == &&D_LINE_FAST, 1)) {           \
      df->statement = rt_->at;                                                \
      dp = rt_ + 1;                                                           \
      KWO_DNEXT();                                                            \
    }                                                                         \
    if (__builtin_expect((at_ & ~(uint64_t)0xffff) != 0, 0)) KWO_DROUND(rt_); \
    dp = rt_;                                                                 \
    KWO_DNEXT();                                                              \
  } while (0)
  // A jump's branch: a backward one starts a round.
#define KWO_DBRANCH()                  \
  do {                                 \
    DIns *to_ = dp + dp->c;            \
    if (dp->c <= 0) KWO_DROUND_TO(to_); \
    dp = to_;                          \
    KWO_DNEXT();                       \
  } while (0)
  // A test's branch: a backward one ends a round of a REPEAT loop, whose
  // rounds may run by the body's steps from here on. (Counting runs every
  // entry through the dispatch.)
#define KWO_DBRANCH_TEST()                                                   \
  do {                                                                       \
    if (dp->c <= 0) {                                                        \
      if constexpr (!Count)                                                  \
        if (test_rounds_on(dp) && attention() == 0) goto D_test_rounds;      \
      KWO_DROUND_TO(dp + dp->c);                                             \
    }                                                                        \
    dp += dp->c;                                                             \
    KWO_DNEXT();                                                             \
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
  if (dp->a) {
    // One or two named cells into the slots they stand for, as the general
    // flush writes them.
    KWO_VARIABLE **fb = df->sp_base + 1;
    KWO_VARIABLE *scr = reinterpret_cast<KWO_VARIABLE *>(base_of(P_SLOT, bases));
    fb[0] = KWO_OPND(dp->a);
    scr[0].type = kScratchMark;
    if (dp->b) {
      fb[1] = KWO_OPND(dp->b);
      scr[1].type = kScratchMark;
    }
    KWO_VARIABLE **fsp = df->sp_base + dp->depth;
    KWO_InterpSP = fsp;
    g_decoded_pos = {dp->at, fsp};
  } else {
    flush_entry(dp, df, dform);
  }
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
D_LINE_PAIR:
  // A passed boundary whose next entry is one too (a routine's first
  // line after its header's): nothing runs between them.
  if (__builtin_expect(attention() == 0, 1)) {
    df->statement = dp[1].at;
    dp += 2;
    KWO_DNEXT();
  }
  goto D_LINE_FAST;
D_LINE:
  if (__builtin_expect(attention() == 0 && line_passed(dp), 1)) {
    g_entry_edits++, dp->h = handlers[K_LINE_FAST];
    if constexpr (!Count) {
      // (Counting sees every boundary.)
      if (dp[1].h == handlers[K_LINE_FAST]) dp->h = handlers[K_LINE_PAIR];
      if (dp > dform->ins && dp[-1].h == handlers[K_LINE_FAST]) dp[-1].h = handlers[K_LINE_PAIR];
    }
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
  // The jump back of a WHILE or GOTO loop: its rounds by the body's steps
  // while they run. (Counting runs every entry through the dispatch.)
  if constexpr (!Count)
    if (dp->c < 0 && dp->aux < kJumpRoundsOff && attention() == 0) goto D_jump_rounds;
  KWO_DBRANCH();
D_jump_rounds: __attribute__((unused));
  {
    const RoundsOut o = jump_rounds(dp, bases, handlers, dloc, df);
    if (o.how == R_BACK || o.how == R_LEAVE || o.how == R_OUT) {
      dp = o.entry;
      KWO_DNEXT();
    }
    KWO_DBRANCH();
  }
D_test_rounds: __attribute__((unused));
  {
    const RoundsOut o = test_rounds(dp, bases, handlers, dloc, df);
    if (o.how == R_BACK || o.how == R_LEAVE || o.how == R_OUT) {
      dp = o.entry;
      KWO_DNEXT();
    }
    KWO_DROUND_TO(dp + dp->c);
  }
D_SYSVAR: {
  // A system variable of a plain number kept in its record's storage: its
  // value into the slot (the stored push makes a temporary copy).
  const auto *rec = static_cast<const KWO_SYSVAR *>(kwo_code_ptr(dp->at, 8));
  if (dp->at[1] == 0 && !rec->get && rec->data && !(rec->flags & KWO_SYSV_F_OWN_RESULT) &&
      (rec->variable.flags & ~(VAR_CONSTANT | VAR_TEMPORARY)) == 0) {
    KWO_VARIABLE *cell = KWO_OPND(dp->c);
    switch (rec->variable.type) {
#define KWO_DSYSV(tc, n, T)                                     \
  case tc: {                                                    \
    T x;                                                        \
    std::memcpy(&x, rec->data, sizeof x);                       \
    put_scalar(cell, tc, x);                                    \
    dp++;                                                       \
    KWO_DNEXT();                                                \
  }
      KWO_DT_TYPES(KWO_DSYSV)
#undef KWO_DSYSV
      default: break;
    }
  }
  goto D_gen;
}
#include "compiler/interp_decoded_loop_ops.inc"
#include "compiler/interp_decoded_loop_str.inc"
D_FOR_INIT: {
  // FOR v = start, limit (no increment) with nothing else on the stack, v
  // a local that takes a plain number, start and limit plain numbers of
  // one loop type: v set, the loop's set-up written into its instruction
  // as the stored set-up writes it (the limit read after v is set, which
  // it may be), the body entered or skipped.
  UCHAR *const p = dp->at;
  int nm;
  const MapWord *m = p[0] == OP_FOR_INIT && dp->depth == 3 ? map_for(dform, dp, &nm) : nullptr;
  if (!m || nm != 3 || place_of(m[1]) != P_LOCAL) goto D_gen;
  KWO_VARIABLE *sv = KWO_OPND(m[0]), *var = KWO_OPND(m[1]), *lv = KWO_OPND(m[2]);
  const int t = sv->type;
  if (!number_scalar(sv) || !kEltSize[t] || !plain_into(var) || (lv != var && (!number_scalar(lv) || lv->type != t)))
    goto D_gen;
  put_scalar(var, t, sv->value);
  const int64_t off = (int64_t)value_of(m[1]);
  p[1] = 1;
  std::memcpy(p + 16, &off, 8);
  p[3] = (UCHAR)t;
  p[2] = 1;
  std::memset(p + 24, 0, 16);
  std::memcpy(p + 24, &lv->value, kEltSize[t]);
  bool skip = false;
  switch (t) {
#define KWO_DFORSKIP(tc, n, T)                                 \
  case tc: {                                                   \
    T v, l;                                                    \
    std::memcpy(&v, &var->value, sizeof v);                    \
    std::memcpy(&l, p + 24, sizeof l);                         \
    if constexpr (std::is_floating_point_v<T>) skip = std::isgreater(v, l); \
    else skip = v > l;                                         \
    break;                                                     \
  }
    KWO_DT_TYPES(KWO_DFORSKIP)
#undef KWO_DFORSKIP
    default: break;
  }
  // Whether the step may run this loop's rounds by its body's steps: not
  // for a few rounds, which finding the steps would not pay for.
  if (DIns *fe = dp + dp->c - 1; fe->kind == K_FOR_NEXT) {
    LoopSide *ls = loop_of(fe);
    if (ls->rounds != kRoundsOff) ls->rounds = skip ? kRoundsFew : rounds_tier(t, var, p);
  }
  dp = skip ? dp + dp->c : dp + 1;
  KWO_DNEXT();
}
D_FOR_NEXT: {
  // The first round: the step made for the loop's type runs from now on;
  // the other types and a step that saw its own type refused take the
  // stored step.
  UCHAR *init = loop_of(dp)->init;
  if ((init[0] == OP_FOR_INIT || init[0] == OP_FOR_INIT_STEP) && init[1] == 1) {
    int k = typed_for_kind(init[3], init[0] == OP_FOR_INIT_STEP);
    if (k && dp->h != handlers[k]) {
      g_entry_edits++, dp->h = handlers[k];
      KWO_DNEXT();
    }
  }
  goto D_gen;
}
D_for_rounds: __attribute__((unused));
  {
  // A FOR step of a typed loop whose next round runs: the rounds by the
  // body's steps, as long as they run.
  const RoundsOut o = loop_rounds(dp, bases, handlers, dloc, dlim, df);
  switch (o.how) {
    case R_DONE:
      dp++;
      KWO_DNEXT();
    case R_BACK:
    case R_LEAVE:
    case R_OUT:
      dp = o.entry;
      KWO_DNEXT();
    case R_STEP:
      goto D_FOR_NEXT;
    default:
      KWO_DROUND_TO(dp + loop_of(dp)->body);
  }
}
D_FOREACH_INIT:
  goto D_gen;
D_FOREACH_NEXT: {
  LoopSide *ls = loop_of(dp);
  UCHAR *init = ls->init;
  if (foreach_step_usual(init, dloc, dlim)) {
    // (Counting runs every entry through the dispatch.)
    if constexpr (!Count)
      if (ls->rounds == kRoundsTry && attention() == 0 && foreach_many(init)) goto D_foreach_rounds;
    KWO_DROUND_TO(dp + ls->body);
  }
  if (kwo_op::foreach_next_quick(init, dloc, dlim)) KWO_DROUND_TO(dp + ls->body);
  {
    // A collection iterating itself on its native store.
    KWO_VARIABLE **sp = flush_entry(dp, df, dform);
    int direct = kwo_op::foreach_next_direct(init, dloc, dlim);
    if (direct >= 0) {
      DIns *to = direct > 0 ? dp + ls->body : dp + 1;
      if (kwo_method_generation != gen || KWO_FrameCurrent != df) KWO_DBACK(to, X_GO, W_GUARD);
      (void)sp;
      if (direct > 0) KWO_DROUND_TO(to);
      dp = to;
      KWO_DNEXT();
    }
  }
  goto D_gen;
}
D_foreach_rounds: __attribute__((unused));
  {
    // The usual FOREACH round just made, another to run: the rounds by the
    // body's steps, as long as they run.
    const RoundsOut o = foreach_rounds(dp, bases, handlers, dloc, dlim, df);
    if (o.how == R_BACK || o.how == R_LEAVE || o.how == R_OUT) {
      dp = o.entry;
      KWO_DNEXT();
    }
    if (o.how == R_STEP) goto D_FOREACH_NEXT;
    KWO_DROUND_TO(dp + loop_of(dp)->body);
  }
#include "compiler/interp_decoded_loop_data.inc"
#include "compiler/interp_decoded_loop_calls.inc"
D_gen: {
  // The generic way: the picture written out, then the stored instructions
  // the entry stands for (and the pushes the picture names before the next
  // entry) run by their services, as the stored form runs them.
  KWO_DOPEN();
  KWO_VARIABLE **sp = flush_entry(dp, df, dform);
  UCHAR *const from = dp->at, *const end = dp[1].at;
  UCHAR *pc = from;
  if constexpr (Count) g_generic_kind[dp->kind]++;
  do {
    if constexpr (Count) g_generic_op[*pc]++;
    pc = step(pc, sp, attr);
  } while (pc > from && pc < end && !attr && !picture_rotate(pc, end));
  if (pc > from && !attr && picture_rotate(pc, end)) pc = end;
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
#undef KWO_DNOTED
#undef KWO_DOPEN
#undef KWO_DOPEN_ONE
#undef KWO_DPEND_SYNC
#undef KWO_DBRANCH
#undef KWO_DROUND_TO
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
