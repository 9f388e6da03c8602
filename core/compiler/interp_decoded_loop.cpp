// The decoded form's loop: the entries of a routine's pre-decoded form
// (interp_decoded.h) run one after the other, with the calls and returns
// between decoded forms, until a guard hands back to the stored form.
// (The steps it takes inline, and the headers they need.)
#include "compiler/interp_decoded_steps.h"

using namespace kwo_decoded;

namespace kwo_interp {

DecodedPos g_decoded_pos;
DecodedPos g_decoded_thrown;

DecodedExit decoded_loop(DIns *dp, KWO_FRAME *df, KWO_VARIABLE **sp, void *const **table) {
  static void *const handlers[] = {&&D_exit,     &&D_line,       &&D_line2,       &&D_arith,      &&D_add_long, &&D_for_next,
                                          &&D_push_local, &&D_push_param, &&D_push_const, &&D_binop,  &&D_cmp_jump,
                                          &&D_jump,     &&D_assign,     &&D_call,       &&D_method,  &&D_tag_fetch,
                                          &&D_return,   &&D_syscall,    &&D_subscript,   &&D_subscript_store,
                                          &&D_swap,     &&D_foreach_next, &&D_foreach_round, &&D_push_call, &&D_op_call,
                                          &&D_store_result, &&D_return_op, &&D_cmp_jump_ops, &&D_return_tag_op, &&D_for_long,
                                          &&D_for_long64, &&D_for_int,  &&D_for_double, &&D_for_float, &&D_for_step,
                                          &&D_arith_long, &&D_arith_long64, &&D_arith_double, &&D_arith_int, &&D_arith_float,
                                          &&D_foreach_round1, &&D_foreach_round2, &&D_foreach_round4, &&D_foreach_round8,
                                          &&D_line_fast, &&D_line2_fast, &&D_for_long_tight,
#define KWO_REG_LABELS(s, a, b) &&D_rcmp_##s, &&D_ropcall_##s, &&D_rretop_##s,
                                          KWO_REG_SHAPES(KWO_REG_LABELS)
#undef KWO_REG_LABELS
                                          &&D_rbinop_tt, &&D_rretv_p,
#define KWO_REG_TAG_LABELS(s, p) &&D_rtag_##s,
                                          KWO_REG_TAG_SHAPES(KWO_REG_TAG_LABELS)
#undef KWO_REG_TAG_LABELS
  };
  static_assert(sizeof handlers / sizeof handlers[0] == R_KINDS, "a handler for every kind");
  if (!dp) {
    *table = handlers;
    return {nullptr, nullptr, false};
  }
  // Forms made in another generation are not entered: their routines may
  // have changed or gone since.
  const uint64_t gen = kwo_method_generation;
  DIns *waiting[kDecodedDepth];
  int depth = 0;
  // The callers of the frames this loop's calls make get no resume point
  // written while it runs: waiting holds where each goes on. Leaving the
  // loop (a hand-back, an error jump) opens those frames first, while the
  // entries are still here; an outer loop's record comes back after.
  struct Published {
    kwo_frame::WaitingCallers outer;
    Published(DIns **w, int32_t d) : outer(kwo_frame::g_waiting) {
      kwo_frame::g_waiting = {reinterpret_cast<void *const *>(w), d};
    }
    ~Published() {
      kwo_frame::levels_check();
      kwo_frame::g_waiting = outer;
    }
  } published(waiting, KWO_FrameDepthOf(df));
  PROBLK *callee;  // the routine whose frame a call made, its first instruction
  UCHAR *callee_pc;
  // A value returned by a fused RETURN, and its RETURN's entry; rq also
  // holds the last argument of a call made by the entry before it
  // (D_call_value).
  Quick rq;
  DIns *ret;
  // The operands of a typed RETURN (D_rret_long).
  int64_t rx, ry;
  // Whether the built-in routine just called returned (D_after_builtin).
  bool builtin_returned;
  char *dloc;
  uint64_t dlim;
  // Where foreach_stored_step left the form, or null.
  UCHAR *fe_left = nullptr;
  // Every other FOREACH step (lists, hashes and the other collections on
  // their native stores, self-iterating objects, the last round): the
  // stored form's, here. FE_ON: the round goes on; FE_END: the loop ended;
  // FE_LEFT: code it ran changed the generation or the frame, fe_left is
  // where the stored form goes on.
  enum { FE_ON, FE_END, FE_LEFT };
  auto foreach_stored_step = [&fe_left](DIns *e, KWO_FRAME *f, KWO_VARIABLE **at_sp, uint64_t g) {
    KWO_InterpSP = at_sp;
    g_decoded_pos = {e->at, at_sp};
    // (A collection on its native store without the general step's tests.)
    int direct = kwo_op::foreach_next_direct(e->init, reinterpret_cast<char *>(f->locals),
                                             (uint64_t)f->n_locals * sizeof(KWO_VARIABLE));
    UCHAR *next = direct > 0    ? e->init + KWO_LEN_FOREACH_INIT
                  : direct == 0 ? e->at + 8
                                : kwo_op::foreach_next(e->at);
    fe_left = nullptr;
    if (kwo_method_generation != g || KWO_FrameCurrent != f) {
      fe_left = next;
      return FE_LEFT;
    }
    if (next == e->init + KWO_LEN_FOREACH_INIT) return FE_ON;
    if (next != e[1].at) fe_left = next;
    return next == e[1].at ? FE_END : FE_LEFT;
  };
#define KWO_DFRAME() (dloc = reinterpret_cast<char *>(df->locals), dlim = (uint64_t)df->n_locals * sizeof(KWO_VARIABLE))
#define KWO_DNEXT() goto *dp->h
#define KWO_DLEAVE(p) return DecodedExit{(p), sp, false}
  // No built-in routine runs at a statement's start (the one that was
  // called last is named until the next call); the call entries rely on it.
  g_current_sysrtn = nullptr;
  df->sysrtn = nullptr;
  KWO_DFRAME();
  KWO_DNEXT();
  D_exit:
    // Back to the stored form at the instruction this entry stands for.
    KWO_DLEAVE(dp->at);
  D_line_fast:
    // A boundary that passed before in this form: its instruction is marked
    // executed and holds no breakpoint (setting one, or clearing the marks,
    // moves the generation, which retires the form), so only the attention
    // word is tested.
    if (__builtin_expect(attention() == 0, 1)) {
      df->statement = dp->at;
      dp = dp->after;
      KWO_DNEXT();
    }
    goto D_line;
  D_line2_fast:
    if (__builtin_expect(attention() == 0, 1)) {
      df->statement = dp[1].at;
      dp += 2;
      KWO_DNEXT();
    }
    goto D_line2;
  D_line:
    // A statement boundary with nothing to answer (a breakpoint set since
    // would have changed the stored opcode); its first pass marks it
    // executed, later ones take the fast entry.
    if (__builtin_expect(attention() == 0 && line_passed(dp), 1)) {
      dp->h = handlers[D_LINE_FAST];
      df->statement = dp->at;
      dp = dp->after;
      KWO_DNEXT();
    }
    KWO_DLEAVE(dp->at);
  D_line2: {
    // Two boundaries in a row (dp[1] is the second one's own entry).
    if (__builtin_expect(attention() == 0 && line_passed(dp) && line_passed(dp + 1), 1)) {
      dp->h = handlers[D_LINE2_FAST];
      df->statement = dp[1].at;
      dp += 2;
      KWO_DNEXT();
    }
    KWO_DLEAVE(dp->at);
  }
  D_add_long:
    // D_ARITH that saw "x += y" on LONG locals.
    if (arith_in_place<int32_t, TYP_LONG, true>(dp, dloc)) {
      dp = dp->after;
      KWO_DNEXT();
    }
    goto D_arith;
  // The types the FOR steps and the arithmetic entries are made for.
#define KWO_DTYPES(X) X(long, int32_t, TYP_LONG) X(long64, int64_t, TYP_LONG64) X(int, int16_t, TYP_INT) \
  X(double, double, TYP_DOUBLE) X(float, float, TYP_FLOAT)
#define KWO_DARITH(name, T, TC)                  \
  D_arith_##name:                                \
    if (arith_in_place<T, TC>(dp, dloc)) {       \
      dp = dp->after;                            \
      KWO_DNEXT();                               \
    }                                            \
    goto D_arith;
  KWO_DTYPES(KWO_DARITH)
#undef KWO_DARITH
  D_arith: {
    // "x = a op b" or "x op= b" on locals (b may be a constant) of one
    // arithmetic type: the entry for the left operand's type runs from now on
    // (when it refuses, the general way here).
    auto *l = reinterpret_cast<KWO_VARIABLE *>(dloc + dp->o1);
    void *quick = handlers[arith_kind(dp, l->type)];
    if (quick != dp->h && quick != handlers[D_ARITH]) {
      dp->h = quick;
      KWO_DNEXT();
    }
    auto *x = reinterpret_cast<KWO_VARIABLE *>(dloc + dp->ox);
    KWO_VARIABLE rc;
    const KWO_VARIABLE *r = reinterpret_cast<KWO_VARIABLE *>(dloc + dp->o2);
    if (dp->rk) {
      std::memcpy(&rc, dp->rk, sizeof rc);
      if (rc.flags & ~VAR_CONSTANT) KWO_DLEAVE(dp->at);
      rc.flags = 0;
      r = &rc;
    }
    if (plain_target(x) && same_type_arith(dp->op, l, r, x)) {
      dp += dp->next;
      KWO_DNEXT();
    }
    KWO_DLEAVE(dp->at);
  }
  D_for_next: {
    // The first round: the step made for the loop's type runs from now on
    // (a set-up of another type made since comes back here); the other
    // types and an entry that saw its own type refused take the stored step.
    UCHAR *init = dp->init;
    if (init[0] == OP_FOR_INIT && init[1] == 1) {
      int k = for_step_kind(init[3]);
      if (k == D_FOR_LONG && dp->tight) k = D_FOR_LONG_TIGHT;
      if (k != D_EXIT && dp->h != handlers[k]) {
        dp->h = handlers[k];
        KWO_DNEXT();
      }
    }
    KWO_DLEAVE(dp->at);
  }
  // A round that goes on polls for an interrupt or a timer (every round, or
  // every few rounds of a body that runs in bounded time); when it starts
  // past the body's settled statement boundary (dp->go), that boundary has
  // passed in this activation, and nothing since could set a breakpoint or
  // the floating-point check.
#define KWO_DROUND(len)                                                                      \
  do {                                                                                       \
    if (__builtin_expect(--dp->o1 == 0, 0)) {                                                \
      dp->o1 = dp->o2;                                                                       \
      if (__builtin_expect(round_attention() != 0, 0))               \
        return {dp->init + (len), sp, true};                                                 \
    }                                                                                        \
    dp = dp->go;                                                                             \
    KWO_DNEXT();                                                                             \
  } while (0)
// The branch of a comparison made in q: on past the sequence when true, else
// to the target; a jump back to the loop's own entries or before (target at
// most back) polls for an interrupt or a timer.
#define KWO_DBRANCH(q, back)                                                               \
  do {                                                                                     \
    if ((q).bits) {                                                                        \
      dp = dp->after;                                                                      \
      KWO_DNEXT();                                                                         \
    }                                                                                      \
    if (dp->target <= (back) && __builtin_expect(round_attention() != 0, 0)) \
      return {dp[dp->target].at, sp, true};                                                \
    dp += dp->target;                                                                      \
    KWO_DNEXT();                                                                           \
  } while (0)
#define KWO_DFOR(name, T, TC)                                               \
  D_for_##name: {                                                           \
    bool go;                                                                \
    if (!for_step_typed<T, TC>(dp->init, dloc, dlim, &go)) goto D_for_next; \
    if (__builtin_expect(go, 1)) KWO_DROUND(KWO_LEN_FOR_INIT);              \
    dp = dp->after;                                                         \
    KWO_DNEXT();                                                            \
  }
  KWO_DTYPES(KWO_DFOR)
#undef KWO_DFOR
#undef KWO_DTYPES
  D_for_long_tight: {
    // The LONG step of a settled body that is one LONG "x = a op b" (+, -, *)
    // or "x op= b" on cells of the frame: the rounds run here, the cells
    // read and written each round as the two entries would (the body stores
    // only LONG values, so the types tested once hold), polling every few
    // rounds as KWO_DROUND does. Anything else: the two entries.
    DIns *body = dp->go;
    UCHAR *init = dp->init;
    int64_t off;
    std::memcpy(&off, init + 16, 8);
    uint32_t head;
    std::memcpy(&head, init, 4);
    if (head != ((uint32_t)OP_FOR_INIT | 0x10100u | ((uint32_t)TYP_LONG << 24)) || (uint64_t)off >= dlim)
      goto D_for_long;
    if (body->h != handlers[D_ADD_LONG] && body->h != handlers[D_ARITH_LONG]) goto D_for_long;
    auto *var = reinterpret_cast<KWO_VARIABLE *>(dloc + off);
    auto *l = reinterpret_cast<KWO_VARIABLE *>(dloc + body->o1);
    auto *x = reinterpret_cast<KWO_VARIABLE *>(dloc + body->ox);
    const UCHAR *rc = body->rk ? body->rk : reinterpret_cast<const UCHAR *>(dloc + body->o2);
    uint16_t tv, tl, tr, tx;
    std::memcpy(&tv, var, 2);
    std::memcpy(&tl, l, 2);
    std::memcpy(&tr, rc, 2);
    std::memcpy(&tx, x, 2);
    tr &= (uint16_t)~(VAR_CONSTANT << 8);
    const int op = body->op;
    if ((tv ^ TYP_LONG) | (tl ^ TYP_LONG) | (tr ^ TYP_LONG) | (tx ^ TYP_LONG) ||
        (op != OP_ADD && op != OP_SUB && op != OP_MUL))
      goto D_for_long;
    int32_t lim;
    std::memcpy(&lim, init + 24, 4);
    if (!long_rounds({var, lim, l, rc, body->rk != nullptr, x, op, &dp->o1, dp->o2}))
      return {init + KWO_LEN_FOR_INIT, sp, true};
    dp = dp->after;
    KWO_DNEXT();
  }
  D_for_step: {
    // The step with an increment, on a local variable of the loop's type:
    // the stored step's own arithmetic, out of line.
    UCHAR *init = dp->init;
    int64_t off;
    std::memcpy(&off, init + 16, 8);
    if (init[0] == OP_FOR_INIT_STEP && init[1] == 1 && (uint64_t)off < dlim) {
      auto *var = reinterpret_cast<KWO_VARIABLE *>(dloc + off);
      uint16_t tf;
      std::memcpy(&tf, var, 2);
      if (tf == init[3]) {
        if (!kwo_op::for_step_typed(init, var)) {
          dp += dp->next;
          KWO_DNEXT();
        }
        KWO_DROUND(KWO_LEN_FOR_INIT_STEP);
      }
    }
    KWO_DLEAVE(dp->at);
  }
#undef KWO_DROUND
  D_push_local:
    // A cell of the frame's own (others are found by the stored form).
    if (dp->o1 < dlim) {
      *++sp = reinterpret_cast<KWO_VARIABLE *>(dloc + dp->o1);
      dp++;
      KWO_DNEXT();
    }
    KWO_DLEAVE(dp->at);
  D_push_param: {
    uint32_t n = dp->o1;
    *++sp = (int32_t)n < df->n_params ? df->params[n] : &df->locals[n];
    dp++;
    KWO_DNEXT();
  }
  D_push_const:
    *++sp = const_cell(dp->at + (int32_t)dp->o1);
    dp++;
    KWO_DNEXT();
  D_binop: {
    KWO_VARIABLE *lv = sp[-1], *rv = sp[0];
    Quick q;
    if (scalar_binop_fast(dp->op, lv, rv, &q)) {
      KWO_InterpSP = sp;
      if (!kwo_temp::g_free) g_decoded_pos = {dp->at, sp};
      *--sp = quick_result(lv, rv, q);
      dp++;
      KWO_DNEXT();
    }
    KWO_DLEAVE(dp->at);
  }
  D_cmp_jump: {
    // The comparison's BYTE 0 or 1 is true under either truth rule, so no
    // value is made.
    KWO_VARIABLE *lv = sp[-1], *rv = sp[0];
    Quick q;
    if (scalar_binop_fast(dp->op, lv, rv, &q)) {
      free_temp(lv);
      if (rv != lv) free_temp(rv);
      sp -= 2;
      KWO_DBRANCH(q, 1);
    }
    KWO_DLEAVE(dp->at);
  }
  D_jump:
    if (dp->target <= 0 && __builtin_expect(round_attention() != 0, 0))
      return {dp[dp->target].at, sp, true};
    dp += dp->target;
    KWO_DNEXT();
  D_assign:
    if (assign_quick(sp[-1], sp[0])) {
      sp -= 2;
      dp++;
      KWO_DNEXT();
    }
    KWO_DLEAVE(dp->at);
  D_call: {
    // As the stored form's call of a compiled routine; the callee goes on
    // here when it has a decoded form.
    // (The decoded call tests the stack's overflow guard, as the stored
    // form's call tests it, sets the published position itself, and sets
    // the error position only when its binding fails. No built-in routine
    // is running: set_sysrtn(nullptr) holds, as every entry that calls one
    // clears it again.)
    PROBLK *r = dp->callee;
    {
      // A site whose callee fits it (its guess is of this generation and
      // the loop's) makes the frame and goes on in the callee's form with
      // no further test (a planned one when the plan holds); the first call
      // after the guess changed makes it again and goes the way below.
      const kwo_decoded::CallCache &c = dp->cache;
      // (The guess is made for dp->callee alone: its routine needs no test.)
      if (__builtin_expect(c.code == r->code && c.generation == gen, 1)) {
        if (__builtin_expect(site_enters(c, r, depth), 1)) {
          KWO_VARIABLE **at_sp = sp;
          auto failed = [dp, at_sp] { g_decoded_pos = {dp->at, at_sp}; };
          KWO_FRAME *nf = dp->planned ? kwo_frame::call_planned_decoded(r, dp->at, dp->argc, df, sp, failed)
                                      : kwo_frame::call_decoded(r, df, dp->argc, sp, failed);
          if (__builtin_expect(nf != nullptr, 1)) {
            df = nf;
            goto D_entered;
          }
        }
      } else {
        call_site_refresh(dp, r);
      }
    }
    KWO_INTERP_STACK *seg = KWO_InterpStackCurrent;
    if (seg && *seg->end != nullptr) KWO_DLEAVE(dp->at);
    KWO_InterpFunctionCall = dp->fn;
    KWO_InterpSP = sp;
    g_decoded_pos = {dp->at, sp};
    UCHAR *npc = dp[1].at;
    KWO_VARIABLE **nsp = dp->planned ? kwo_frame::call_planned(r, dp->at, &npc, sp, dp->fn)
                                     : kwo_frame::call_plain(r, dp->argc, &npc, sp, dp->fn, false);
    if (!nsp) KWO_DLEAVE(dp->at);
    sp = nsp;
    callee = r;
    callee_pc = npc;
    goto D_callee;
  }
  D_method: {
    // As the stored form's method call on a variable holding a live object
    // whose class's compiled method is in the lookup cache: a getter answers
    // at once, any other method gets its frame.
    // (The position is set where something may fail or run code; the
    // overflow guard and the call's kind are the common call's and the
    // getter's: the decoded call tests the guard itself. No built-in
    // routine is running, as at D_call.)
    const int argc = dp->argc;
    KWO_VARIABLE **base = sp - argc + 1;
    KWO_HEAPVAR *hv = nullptr;
    PROBLK *r = site_method(&dp->msite, base[0], &hv);
    if (!r) {
      if (__builtin_expect(hv != nullptr, 1)) {
        // The guess is a built-in method with a direct form (LIST::ADD).
        if (KWO_VARIABLE **nsp = direct_builtin(dp, sp, hv)) {
          sp = nsp;
          dp++;
          KWO_DNEXT();
        }
      }
      KWO_InterpSP = sp;
      g_decoded_pos = {dp->at, sp};
      auto *id = static_cast<KWO_IDENT *>(kwo_code_ptr(dp->at, KWO_OFF_CALL_RTN));
      r = site_method_slow(&dp->msite, base[0], id, dp->fn, &hv);
      // (The first use of a restored object may have run its code; the
      // guess runs none.)
      if (kwo_method_generation != gen) KWO_DLEAVE(dp->at);
      if (!r) {
        // A built-in method (a collection's ADD): as D_syscall calls it,
        // its direct form noted for the next call.
        KWO_SYSFUN_DEF2 *sys = cached_builtin(base[0], id, dp->fn);
        KWO_INTERP_STACK *seg = KWO_InterpStackCurrent;
        if (!sys || (seg && *seg->end != nullptr)) KWO_DLEAVE(dp->at);
        site_builtin(dp, base[0], sys);
        KWO_InterpFunctionCall = dp->fn;
        KWO_VARIABLE **csp = sp;
        builtin_returned = builtin_method_call(csp, sys, argc, dp->fn, dp[1].at);
        sp = csp;
        goto D_after_builtin;
      }
    }
    if (dp->msite.getter_shape && argc == 1 && dp->fn) {
      if (!method_common(dp, sp)) KWO_DLEAVE(dp->at);
      // (The site's guess found r's code of the getter's shape, and it
      // changes only with a new generation.)
      if (getter_call(r, hv, sp, true)) {
        set_sysrtn(nullptr);
        dp++;
        KWO_DNEXT();
      }
    }
    {
      // A method that fits the site (its guess names the method's form of
      // this generation) makes its frame and goes on in it as D_call does.
      const kwo_decoded::CallCache &c = dp->cache;
      if (__builtin_expect(c.routine == r && c.code == r->code && c.generation == gen, 1)) {
        if (__builtin_expect(site_enters(c, r, depth), 1)) {
          if (argc == 1 && tag_op_answer(c.entry, handlers, r, df, dp, sp, hv, gen, dloc, dlim)) {
            sp -= 1;
            dp = dp->after->after;
            KWO_DNEXT();
          }
          KWO_VARIABLE **at_sp = sp;
          auto failed = [dp, at_sp] { g_decoded_pos = {dp->at, at_sp}; };
          if (KWO_FRAME *nf = method_decoded(r, argc, df, sp, hv, failed)) {
            df = nf;
            goto D_entered;
          }
        }
      } else {
        call_site_refresh(dp, r);
      }
    }
    if (!method_common(dp, sp)) KWO_DLEAVE(dp->at);
    UCHAR *npc = dp[1].at;
    KWO_VARIABLE **nsp = method_frame(r, argc, &npc, sp, dp->fn, hv);
    if (!nsp) KWO_DLEAVE(dp->at);
    sp = nsp;
    callee = r;
    callee_pc = npc;
    goto D_callee;
  }
  D_entered:
    // A fitting site made the callee's frame (df): on in its decoded form.
    waiting[depth++] = dp->after;
    KWO_DFRAME();
    dp = dp->cache.entry;
    KWO_DNEXT();
  D_callee: {
    // The callee's frame is made: it goes on in its decoded form.
    // (Making it ran no code: the generation is still gen.)
    if (depth == kDecodedDepth) KWO_DLEAVE(callee_pc);
    KWO_FRAME *nf = KWO_FrameCurrent;
    DIns *e = site_entry(callee, &dp->cache, gen);
    if (!e) KWO_DLEAVE(callee_pc);
    waiting[depth++] = dp->after;
    df = nf;
    KWO_DFRAME();
    dp = e;
    KWO_DNEXT();
  }
  D_tag_fetch:
    // v.name in one step, as the stored form takes it.
    KWO_InterpSP = sp;
    g_decoded_pos = {dp->at, sp};
    if (UCHAR *next = kwo_property_store_pending ? nullptr : kwo_tag_fetch_quick(dp->at, sp)) {
      // A temporary structure freed there may have run code.
      if (next != dp[dp->next].at || kwo_method_generation != gen) KWO_DLEAVE(next);
      dp += dp->next;
      KWO_DNEXT();
    }
    KWO_DLEAVE(dp->at);
  D_syscall: {
    // As the stored form's call of a built-in routine, which may run code
    // (compile, make objects, call back) or move the frame's locals.
    KWO_INTERP_STACK *seg = KWO_InterpStackCurrent;
    if (seg && *seg->end != nullptr) KWO_DLEAVE(dp->at);
    g_decoded_pos = {dp->at, sp};
    KWO_InterpFunctionCall = dp->fn;
    // (A copy: the operand position taken by address would live in memory
    // for the whole loop.)
    KWO_VARIABLE **csp = sp;
    builtin_returned = sysrtn_call(csp, dp->sysrtn, dp->argc, dp->argk, dp->fn, dp[1].at);
    sp = csp;
    goto D_after_builtin;
  }
  D_after_builtin:
    // A built-in routine returned: it may have unwound the frames (EXIT), run
    // code or moved the frame's cells.
    if (!builtin_returned) return {nullptr, sp, false, true};
    if (kwo_method_generation != gen || KWO_FrameCurrent != df) KWO_DLEAVE(dp[1].at);
    KWO_DFRAME();
    dp++;
    KWO_DNEXT();
  D_subscript:
    // (A string array or an object takes no call that would fail.)
    if (KWO_VARIABLE **nsp = kForeachEltSize[sp[0]->type] ? element_fetch_quick(dp->at, sp, dp->argc) : nullptr) {
      sp = nsp;
      dp++;
      KWO_DNEXT();
    }
    {
      // Every other subscript (overloads, the errors): the stored form's
      // step, here; it may run code (an overload's method). A collection's
      // class worked out anew may have compiled a method file.
      KWO_InterpSP = sp;
      g_decoded_pos = {dp->at, sp};
      int used;
      if (KWO_VARIABLE **nsp =
              sp[0]->type == TYP_STRING && dp->argc == 1 ? keyed_access(dp, sp, df, dloc, dlim, &used) : nullptr) {
        // (A store's old value released there may have run a CLEANUP.)
        sp = nsp;
        if (kwo_method_generation != gen || KWO_FrameCurrent != df) KWO_DLEAVE(dp[used].at);
        KWO_DFRAME();
        dp += used;
        KWO_DNEXT();
      }
      if (KWO_VARIABLE **nsp = element_fetch_other(sp, dp->argc)) {
        sp = nsp;
        if (kwo_method_generation != gen) KWO_DLEAVE(dp[1].at);
        dp++;
        KWO_DNEXT();
      }
      KWO_VARIABLE **t = sp;
      UCHAR *next = kwo_op::subscript_fetch(dp->at, t, nullptr, false);
      sp = t;
      if (next != dp[1].at || kwo_method_generation != gen || KWO_FrameCurrent != df) KWO_DLEAVE(next);
      KWO_DFRAME();
      dp++;
      KWO_DNEXT();
    }
  D_subscript_store:
    if (KWO_VARIABLE **nsp = kForeachEltSize[sp[0]->type] ? element_store_quick(sp, dp->argc) : nullptr) {
      sp = nsp;
      dp++;
      KWO_DNEXT();
    }
    {
      KWO_InterpSP = sp;
      g_decoded_pos = {dp->at, sp};
      // (A value or key released there may have run a CLEANUP.)
      if (KWO_VARIABLE **nsp = element_store_other(sp, dp->argc)) {
        sp = nsp;
        if (kwo_method_generation != gen || KWO_FrameCurrent != df) KWO_DLEAVE(dp[1].at);
        KWO_DFRAME();
        dp++;
        KWO_DNEXT();
      }
      KWO_VARIABLE **t = sp;
      UCHAR *next = kwo_op::subscript_store(dp->at, t, nullptr);
      sp = t;
      if (next != dp[1].at || kwo_method_generation != gen || KWO_FrameCurrent != df) KWO_DLEAVE(next);
      KWO_DFRAME();
      dp++;
      KWO_DNEXT();
    }
  D_swap:
    std::swap(sp[0], sp[-1]);
    dp++;
    KWO_DNEXT();
  D_foreach_next: {
    // A round over a plain numeric array that goes on; the last round's
    // step and every other collection are the stored form's.
    UCHAR *init = dp->init;
    if (foreach_step_usual<0>(init, dloc, dlim) || kwo_op::foreach_next_quick(init, dloc, dlim)) {
      if (__builtin_expect(round_attention() != 0, 0))
        return {init + KWO_LEN_FOREACH_INIT, sp, true};
      dp += dp->target;
      KWO_DNEXT();
    }
    if (foreach_stored_step(dp, df, sp, gen) != FE_ON) goto D_foreach_after;
    if (__builtin_expect(round_attention() != 0, 0)) return {init + KWO_LEN_FOREACH_INIT, sp, true};
    dp += dp->target;
    KWO_DNEXT();
  }
  D_foreach_after:
    // The stored step ended the loop (on past it) or ran code that changed
    // what the form stands on (back to the stored form).
    if (fe_left) KWO_DLEAVE(fe_left);
    KWO_DFRAME();
    dp++;
    KWO_DNEXT();
  D_push_call: {
    // The trailing local arguments pushed (their cells are within every
    // frame the form runs in), then the call's own entry.
    const int k = dp->argc;
    *++sp = reinterpret_cast<KWO_VARIABLE *>(dloc + dp->o1);
    if (k > 1) {
      *++sp = reinterpret_cast<KWO_VARIABLE *>(dloc + dp->o2);
      if (k > 2) *++sp = reinterpret_cast<KWO_VARIABLE *>(dloc + dp->ox);
    }
    dp += k;
    goto D_call;
  }
  D_store_result: {
    // "x = " of the call's result (the push of x and the store).
    if (dp->o1 < dlim) {
      auto *x = reinterpret_cast<KWO_VARIABLE *>(dloc + dp->o1);
      if (assign_quick(sp[0], x)) {
        sp--;
        dp = dp->after;
        KWO_DNEXT();
      }
      *++sp = x;
      dp++;
      KWO_DNEXT();
    }
    KWO_DLEAVE(dp->at);
  }
  D_cmp_jump_ops: {
    // The comparison of two operands and its branch, nothing pushed.
    KWO_VARIABLE *lv = fused_operand(dp, 0, dp->o1, df, dloc, dlim);
    KWO_VARIABLE *rv = fused_operand(dp, 1, dp->o2, df, dloc, dlim);
    Quick q;
    if (lv && rv && scalar_binop_fast(dp->op, lv, rv, &q)) KWO_DBRANCH(q, 3);
    if (!lv) KWO_DLEAVE(dp->at);
    // The pushes and the comparison's own entries.
    *++sp = lv;
    dp++;
    KWO_DNEXT();
  }
  D_return_op: {
    // RETURN, l op r.
    KWO_VARIABLE *lv = fused_operand(dp, 0, dp->o1, df, dloc, dlim);
    KWO_VARIABLE *rv = fused_operand(dp, 1, dp->o2, df, dloc, dlim);
    if (lv && rv && return_value_direct(df, waiting, depth, sp) && scalar_binop_fast(dp->op, lv, rv, &rq)) {
      ret = dp + dp->target;
      goto D_return_value;
    }
    if (!lv) KWO_DLEAVE(dp->at);
    *++sp = lv;
    dp++;
    KWO_DNEXT();
  }
  D_return_tag_op: {
    // RETURN, self.name op v (or v op self.name): the tag read in place
    // as the one-step fetch reads it, no temporary made for it.
    const bool left = (dp->argc & kwo_decoded::kTagLeft) != 0, stacked = (dp->argc & kwo_decoded::kTagStack) != 0;
    KWO_VARIABLE *ov = stacked ? sp[0]
                       : left  ? fused_operand(dp, 4, dp->o1, df, dloc, dlim)
                               : fused_operand(dp, 0, dp->o1, df, dloc, dlim);
    KWO_VARIABLE *self = df->n_params > 0 ? df->params[0] : &df->locals[0];
    KWO_VARIABLE tv;
    if (ov && !kwo_property_store_pending && self_tag_scalar(self, dp, &tv) && return_value_direct(df, waiting, depth, stacked ? sp - 1 : sp) &&
        (left ? scalar_binop_fast(dp->op, &tv, ov, &rq) : scalar_binop_fast(dp->op, ov, &tv, &rq))) {
      if (stacked) {
        free_temp(ov);
        sp--;
      }
      ret = dp + dp->target;
      goto D_return_value;
    }
    // The first push's own entry, then the others one by one.
    if (left || stacked) {
      *++sp = self;
    } else {
      if (!ov) KWO_DLEAVE(dp->at);
      *++sp = ov;
    }
    dp++;
    KWO_DNEXT();
  }
  D_return_value: {
    // The return of rq into the caller waiting here (return_value_direct or
    // return_value_any made the common return's checks): one that stores it
    // in a local takes rq, any other (or one that goes on in the stored
    // form: code run on the way changed what the form stands on) the stored
    // RETURN's temporary.
    KWO_FRAME *c = KWO_FrameCaller(df);
    DIns *back = waiting[--depth];
    // (Where code may run, the position is the stored RETURN's, the value
    // on top of the operand stack as the stored form has it there.)
    KWO_VARIABLE **at_sp = sp;
    auto before_code = [at_sp, ret] {
      at_sp[1] = &g_return_cell;
      KWO_InterpSP = at_sp + 1;
      g_decoded_pos = {ret->at, at_sp + 1};
    };
    if (unsigned got = kwo_frame::return_decoded(df, before_code)) {
      if (!(got & kwo_frame::kReturnRan)) before_code();
      if (got & kwo_frame::kReturnPending) {
        KWO_InterpSP = sp;
        KWO_HeapRunPendingFrees();
      }
      if (kwo_method_generation != gen || KWO_FrameCurrent != c || (c->routine->flags & PROBLK_F_PROFILED)) {
        *++sp = &g_return_cell;
        sp = return_value_temp(sp, rq, back->at);
        KWO_DLEAVE(back->at);
      }
    }
    df = c;
    KWO_DFRAME();
    // (A caller going on with the value in an expression takes it as a
    // temporary.)
    if (back->kind == kwo_decoded::D_STORE_RESULT && back->o1 < dlim) {
      auto *x = reinterpret_cast<KWO_VARIABLE *>(dloc + back->o1);
      if (plain_target(x)) {
        store_scalar(x, rq);
        x->flags = 0;
        x->flags2 = 0;
        dp = back->after;
        KWO_DNEXT();
      }
    }
    *++sp = &g_return_cell;
    sp = return_value_temp(sp, rq, back->at);
    dp = back;
    KWO_DNEXT();
  }
  D_foreach_round: {
    // The same round, and the body's first statement boundary with it when
    // that has nothing to answer (D_line's tests). Later rounds over
    // elements of the same type take the step of that size.
    UCHAR *init = dp->init;
    if (KWO_VARIABLE *elem = foreach_step_usual<0>(init, dloc, dlim)) {
      dp->op = elem->type;
      dp->h = handlers[foreach_sized_round(elem->type)];
      goto D_foreach_passed;
    }
    if (kwo_op::foreach_next_quick(init, dloc, dlim)) goto D_foreach_passed;
    if (foreach_stored_step(dp, df, sp, gen) != FE_ON) goto D_foreach_after;
    goto D_foreach_passed;
  }
  // The sized rounds, one entry per element size.
#define KWO_DFOREACH_SIZED(n)                                                      \
  D_foreach_round##n:                                                              \
  if (foreach_step_usual<n>(dp->init, dloc, dlim, dp->op)) goto D_foreach_passed; \
  goto D_foreach_unsized;
  KWO_DFOREACH_SIZED(1)
  KWO_DFOREACH_SIZED(2)
  KWO_DFOREACH_SIZED(4)
  KWO_DFOREACH_SIZED(8)
#undef KWO_DFOREACH_SIZED
  D_foreach_unsized:
    // Not the element type of the sized step: the general round again.
    dp->h = handlers[D_FOREACH_ROUND];
    goto D_foreach_round;
  D_foreach_passed: {
    // The round went on: into the body, past its first boundary.
    auto *body = reinterpret_cast<DIns *>(reinterpret_cast<char *>(dp) + (int32_t)dp->o1);
    UCHAR *s = body->at;
    if (__builtin_expect(attention() == 0, 1) && body->h == handlers[D_LINE_FAST]) {
      df->statement = s;
      dp = body + 1;
      KWO_DNEXT();
    }
    if (round_attention() != 0) return {dp->init + KWO_LEN_FOREACH_INIT, sp, true};
    dp = body;
    KWO_DNEXT();
  }
  D_return: {
    // The common return of the stored form, into a caller waiting here.
    KWO_FRAME *f = df;
    KWO_FRAME *c = KWO_FrameCaller(f);
    // (With a caller waiting here, c is set and resumes where its call left.)
    if (!depth || kwo_frame::frame_return_held(f) ||
        (dp->op != OP_RETURN && (f->routine->flags & PROBLK_F_FUNCTION)))
      KWO_DLEAVE(dp->at);
    {
      // (Where something may fail or run code, the position is the RETURN's.)
      KWO_VARIABLE **at_sp = sp;
      UCHAR *at = dp->at;
      bool placed = false;
      auto before_code = [at_sp, at, &placed] {
        KWO_InterpSP = at_sp;
        g_decoded_pos = {at, at_sp};
        placed = true;
      };
      int got = kwo_frame::return_plain_decoded(f, sp, before_code);
      if (got >= 0) {
        DIns *back = waiting[--depth];
        df = c;
        if (__builtin_expect(got != 0, 0)) {
          if (!placed) before_code();
          if (got & kwo_frame::kReturnPending) {
            KWO_InterpSP = sp;
            KWO_HeapRunPendingFrees();
          }
          if (kwo_method_generation != gen || KWO_FrameCurrent != c || (c->routine->flags & PROBLK_F_PROFILED))
            KWO_DLEAVE(back->at);
        }
        KWO_DFRAME();
        dp = back;
        KWO_DNEXT();
      }
    }
    // Everything else the frame holds: the general return.
    KWO_InterpSP = sp;
    g_decoded_pos = {dp->at, sp};
    kwo_frame::levels_check();
    UCHAR *npc = nullptr;
    sp = kwo_frame::return_plain(&npc, sp, 0);
    // Freeing the locals may have run code (an object's CLEANUP).
    if (kwo_method_generation != gen) KWO_DLEAVE(npc);
    DIns *back = waiting[--depth];
    df = KWO_FrameCurrent;
    if (df != c) KWO_DLEAVE(npc);
    KWO_DFRAME();
    dp = back;
    KWO_DNEXT();
  }
  D_op_call: {
    // The last argument l op r, then the call's own entry (D_call_value).
    KWO_VARIABLE *lv = fused_operand(dp, 0, dp->o1, df, dloc, dlim);
    KWO_VARIABLE *rv = fused_operand(dp, 1, dp->o2, df, dloc, dlim);
    if (lv && rv && scalar_binop_fast(dp->op, lv, rv, &rq)) {
      dp += 3;
      goto D_call_value;
    }
    if (!lv) KWO_DLEAVE(dp->at);
    *++sp = lv;
    dp++;
    KWO_DNEXT();
  }
  D_call_value:
    // The call entry dp with its last argument rq, made by the entry before
    // it and not pushed yet: moved straight into the callee's parameter when
    // the site fits, else staged for D_call.
    if (KWO_FRAME *nf = call_with_value(dp, df, sp, gen, depth, (UCHAR)rq.type, rq.bits)) {
      df = nf;
      goto D_entered;
    }
    *++sp = kwo_temp::stage_scalar((UCHAR)rq.type, rq.bits);
    goto D_call;
  // The register form's typed handlers: two LONG operands named where they
  // are; any other operand goes on in the entry's general handler.
#define KWO_DREG(s, pa, pb)                                                                        \
  D_rcmp_##s: {                                                                                    \
    int64_t x, y;                                                                                  \
    if (reg_long_pair<pa, pb>(dp, df->params, dloc, &x, &y)) {                                     \
      const Quick q{reg_compare(dp->rop, x, y), TYP_BYTE};                                          \
      KWO_DBRANCH(q, 3);                                                                           \
    }                                                                                              \
    goto D_cmp_jump_ops;                                                                           \
  }                                                                                                \
  D_ropcall_##s: {                                                                                 \
    int64_t x, y;                                                                                  \
    if (reg_long_pair<pa, pb>(dp, df->params, dloc, &x, &y)) {                                     \
      rq = {reg_long_arith(dp->rop, x, y), TYP_LONG};                                              \
      dp += 3;                                                                                     \
      goto D_call_value;                                                                           \
    }                                                                                              \
    goto D_op_call;                                                                                \
  }                                                                                                \
  D_rretop_##s:                                                                                    \
    if (reg_long_pair<pa, pb>(dp, df->params, dloc, &rx, &ry) && return_value_direct(df, waiting, depth, sp)) \
      goto D_rret_long;                                                                            \
    goto D_return_op;
  KWO_REG_SHAPES(KWO_DREG)
#undef KWO_DREG
  D_rretv_p: {
    // RETURN, p of a LONG parameter into a caller waiting here, which stores
    // it or takes it as a temporary.
    const KWO_VARIABLE *v = df->params[dp->o1];
    uint16_t t;
    std::memcpy(&t, v, 2);
    if (t == TYP_LONG && return_value_any(df, depth, sp)) {
      uint32_t x;
      std::memcpy(&x, &v->value, 4);
      rq = {x, TYP_LONG};
      ret = dp + 1;
      goto D_return_value;
    }
    goto D_push_param;
  }
  D_rbinop_tt: {
    // l op r of two LONG scalars at least one of which is a temporary (a
    // call's or a subscript's result): the value goes into the temporary
    // (the left one when both are), the other one, a temporary, back to the
    // pool. Anything else: the general entry.
    KWO_VARIABLE *lv = sp[-1], *rv = sp[0];
    uint16_t tl, tr;
    std::memcpy(&tl, lv, 2);
    std::memcpy(&tr, rv, 2);
    constexpr uint16_t temp = VAR_TEMPORARY << 8;
    if ((((tl & ~temp) ^ TYP_LONG) | ((tr & ~temp) ^ TYP_LONG)) == 0 && ((tl | tr) & temp) && lv != rv) {
      int32_t a, b;
      std::memcpy(&a, &lv->value, 4);
      std::memcpy(&b, &rv->value, 4);
      const uint64_t v = reg_long_arith(dp->rop, a, b);
      KWO_VARIABLE *t = lv;
      if (!(tl & temp)) {
        t = rv;
      } else if (tr & temp) {
        kwo_temp::freetmp(rv);
      }
      std::memcpy(&t->value, &v, 8);
      *--sp = t;
      dp++;
      KWO_DNEXT();
    }
    goto D_binop;
  }
  // RETURN, self.name op v on a LONG tag of SELF's instance data and a LONG
  // v, the tag found where the entry last found it.
#define KWO_DREG_TAG(s, p)                                                                         \
  D_rtag_##s: {                                                                                    \
    int32_t tv;                                                                                    \
    if (self_tag_long(df->params[0], dp, gen, &tv) && reg_long<p>(dp, dp->o1, df->params, dloc, &ry) && \
        !kwo_property_store_pending && return_value_direct(df, waiting, depth, sp)) {              \
      rx = tv;                                                                                     \
      goto D_rret_long;                                                                            \
    }                                                                                              \
    goto D_return_tag_op;                                                                          \
  }
  KWO_REG_TAG_SHAPES(KWO_DREG_TAG)
#undef KWO_DREG_TAG
  D_rret_long:
    // The typed RETURNs' value rx op ry.
    rq = {reg_long_arith(dp->rop, rx, ry), TYP_LONG};
    ret = dp + dp->target;
    goto D_return_value;
#undef KWO_DBRANCH
#undef KWO_DLEAVE
#undef KWO_DNEXT
#undef KWO_DFRAME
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
