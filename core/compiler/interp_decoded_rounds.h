// The rounds of a loop run by its body's steps: a FOR loop (by its step), a
// FOREACH loop over a plain numeric array (by its usual step), a WHILE loop
// or one closed by GOTO (by its jump back) or a REPEAT loop (by its test
// that goes back) whose body is plain arithmetic on scalars (the typed
// operators, tests and jumps, CASE and SWITCH labels, ++ and --, numbers
// stored, unary operators, && and ||, typed array elements read and
// stored, structure tags read and stored, the built-in functions the call
// entry computes itself, system variables, loops of those inside) runs as a list of small
// steps on the cells its entries name, found when the rounds begin, instead
// of entry by entry through the loop's dispatch. Each step checks the types
// its entry's handler checks, every round; anything else hands back to that
// entry, which then runs as it always does. Rounds end at the round's
// boundary when the attention word asks (an interrupt, a timer, a step or
// the floating-point check). Only the loop's file includes this.
#pragma once
#include "compiler/interp_decoded_round_steps.h"

#include <memory>

namespace kwo_interp {

namespace {

// The way each step runs, by its work: a table by address of the steps'
// functions, made on the first call.
RoundGo round_go_of(RoundFn f) {
  struct GoOf {
    RoundFn f;
    RoundGo go;
  };
  constexpr uint32_t kSlots = 4096;
  static GoOf *map = nullptr;
  const auto slot = [](RoundFn p) { return (uint32_t)(((uintptr_t)p * 0x9E3779B97F4A7C15ull) >> 52) & (kSlots - 1); };
  if (!map) {
    static GoOf room[kSlots];
    const auto add = [&](RoundFn fn, RoundGo go) {
      uint32_t i = slot(fn);
      while (room[i].f && room[i].f != fn) i = (i + 1) & (kSlots - 1);
      room[i] = {fn, go};
    };
#define KWO_GO(fn) add(fn, round_go<fn>);
#define KWO_GO_FAST(gen, op, T, tc) \
  add(gen<OP_##op, T, tc>, round_go_fast<gen##_body<OP_##op, T, tc, 0, true>, gen##_mixed<OP_##op, T, tc>>);
#define KWO_GO_ARITH(tc, T, op)                                                                  \
  KWO_GO_FAST(round_arith, op, T, tc) KWO_GO_FAST(round_arith2, op, T, tc)                       \
  KWO_GO_FAST(round_arith_test, op, T, tc)
#define KWO_GO_HEADS(fn, tc) add(fn, round_go_fast<round_if_heads<fn, tc>, fn>);
#define KWO_GO_APART(fn, ...) add(fn<__VA_ARGS__>, round_go_fast<fn<__VA_ARGS__, true>, fn<__VA_ARGS__>>);
#define KWO_GO_CMP(tc, T, op)                                                                    \
  KWO_GO_FAST(round_test, op, T, tc)                                                             \
  KWO_GO_HEADS((round_compare<OP_##op, T, tc>), tc)                                              \
  KWO_GO_HEADS((round_compare_jump<OP_##op, T, tc>), tc)                                         \
  KWO_GO_HEADS((round_compare_andor<OP_##op, T, tc>), tc)
#define KWO_GO_CONV(sc, S, dc, D) KWO_GO_APART(round_conv, S, sc, D, dc)
#define KWO_GO_THEN(op, T, tc)                                                                   \
  add(round_then<round_arith<OP_##op, T, tc>>,                                                   \
      round_go_fast<round_then<round_arith_body<OP_##op, T, tc, 0, true>>, round_then<round_arith<OP_##op, T, tc>>>);
#define KWO_GO_TYPE(tc, n, T)                                                                    \
  KWO_GO_ARITH(tc, T, ADD) KWO_GO_ARITH(tc, T, SUB) KWO_GO_ARITH(tc, T, MUL)                     \
  KWO_GO_ARITH(tc, T, DIV) KWO_GO_ARITH(tc, T, MOD) KWO_GO_ARITH(tc, T, MIN)                     \
  KWO_GO_ARITH(tc, T, MAX) KWO_GO_ARITH(tc, T, AND) KWO_GO_ARITH(tc, T, OR)                      \
  if constexpr (!std::is_floating_point_v<T>) { KWO_GO_ARITH(tc, T, XOR) }                       \
  KWO_GO_CMP(tc, T, EQ) KWO_GO_CMP(tc, T, NE) KWO_GO_CMP(tc, T, LE)                              \
  KWO_GO_CMP(tc, T, LT) KWO_GO_CMP(tc, T, GE) KWO_GO_CMP(tc, T, GT)                              \
  KWO_GO((round_pow<T, tc>))                                                                     \
  KWO_GO((round_read<T, tc>)) KWO_GO((round_write<T, tc>))                                       \
  KWO_GO((round_read<T, tc, 1>)) KWO_GO((round_write<T, tc, 1>))                                 \
  KWO_GO((round_read<T, tc, 2>)) KWO_GO((round_write<T, tc, 2>))                                 \
  KWO_GO((round_incdec<T, tc, true>)) KWO_GO((round_incdec<T, tc, false>))                       \
  KWO_GO((round_then<round_incdec<T, tc, true>>)) KWO_GO((round_then<round_incdec<T, tc, false>>)) \
  KWO_GO_THEN(ADD, T, tc) KWO_GO_THEN(SUB, T, tc) KWO_GO_THEN(MUL, T, tc)                       \
  KWO_GO_APART(round_case_k, T, tc) KWO_GO_APART(round_case_table, T, tc)                        \
  KWO_GO_APART(round_unary_op, OP_NEG, T, tc) KWO_GO_APART(round_unary_op, OP_NOT, T, tc)        \
  KWO_GO_APART(round_unary_op, OP_LNOT, T, tc)
    KWO_DT_TYPES(KWO_GO_TYPE)
#define KWO_GO_CONV_FROM(sc, sn, S)                                                             \
  KWO_GO_CONV(sc, S, TYP_BYTE, uint8_t) KWO_GO_CONV(sc, S, TYP_INT, int16_t)                     \
  KWO_GO_CONV(sc, S, TYP_UINT, uint16_t) KWO_GO_CONV(sc, S, TYP_LONG, int32_t)                   \
  KWO_GO_CONV(sc, S, TYP_ULONG, uint32_t) KWO_GO_CONV(sc, S, TYP_LONG64, int64_t)                \
  KWO_GO_CONV(sc, S, TYP_ULONG64, uint64_t) KWO_GO_CONV(sc, S, TYP_FLOAT, float)                 \
  KWO_GO_CONV(sc, S, TYP_DOUBLE, double)
    KWO_DT_TYPES(KWO_GO_CONV_FROM)
    KWO_GO_APART(round_math, double, TYP_DOUBLE) KWO_GO_APART(round_math, float, TYP_FLOAT)
    add(round_nelem<>, round_go_fast<round_nelem<true>, round_nelem<>>);
    for (const PairEntry &e : kPairSteps) {
      const RoundFn fs[3] = {e.fns.step, e.fns.then, e.fns.test};
      for (int k = 0; k < 3; k++)
        if (e.go[k]) add(fs[k], e.go[k]);
    }
#define KWO_GO_ISHFT(tc, n, T) \
  add(ishft_##n##_b, go_ishft_##n##_b); add(ishft_##n##_i, go_ishft_##n##_i); add(ishft_##n##_l, go_ishft_##n##_l);
    KWO_DT_INTS(KWO_GO_ISHFT)
#undef KWO_GO_ISHFT
    add(round_tag_fetch, round_go_fast<round_tag_fetch_usual, round_tag_fetch_slow>);
    add(round_tag_store, round_go_fast<round_tag_store_usual, round_tag_store_slow>);
    add(round_tag_element, round_go_fast<round_tag_element_usual, round_tag_element_slow>);
    KWO_GO(round_builtin) KWO_GO(round_sysvar) KWO_GO(round_chain_begin) KWO_GO(round_chain_fetch) KWO_GO(round_chain_store)
    KWO_GO(round_chain_incdec) KWO_GO(round_jump) KWO_GO(round_back) KWO_GO(round_out) KWO_GO(round_assign)
    KWO_GO(round_then<round_assign>) KWO_GO(round_case) KWO_GO(round_flush) KWO_GO(round_pop)
    KWO_GO(round_truth) KWO_GO(round_truth_jump) KWO_GO(round_andor) KWO_GO(round_unary_first)
#undef KWO_GO_CONV_FROM
#undef KWO_GO_TYPE
#undef KWO_GO_CONV
#undef KWO_GO_CMP
#undef KWO_GO_ARITH
#undef KWO_GO_FAST
#undef KWO_GO_HEADS
#undef KWO_GO_APART
#undef KWO_GO_THEN
#undef KWO_GO
    map = room;
  }
  for (uint32_t i = slot(f);; i = (i + 1) & (kSlots - 1)) {
    if (!map[i].f) return round_go_any;
    if (map[i].f == f) return map[i].go;
  }
}

// IF's test of an && or || made by steps: a branch of the && (||) test
// into IF's test of its value, false (true), goes where that test goes;
// then a comparison whose value IF's test alone takes, that test reached
// from it alone, takes the test with it.
void fuse_tests(RoundStep *steps, int n) {
  const auto test_of = [&](const RoundStep &s, int t) {
    return t < n && steps[t].fn == round_truth_jump && steps[t].l == s.d ? &steps[t] : nullptr;
  };
  for (int i = 0; i < n; i++) {
    RoundStep &s = steps[i];
    const bool and_jump = s.andor ? s.and_jump : s.op == OP_AND_JUMP;
    if (!(s.andor || s.fn == round_andor) || s.target == kLeave) continue;
    if (const RoundStep *x = test_of(s, s.target)) {
      if (and_jump) {
        s.target = x->target;
        s.leave = x->leave;
      } else {
        s.target = (uint16_t)(s.target + 1);
      }
    }
  }
  // (The branches into each step; a step is also reached from the one
  // before it unless that one always branches.)
  uint8_t into[kRoundsMax + 1] = {};
  for (int i = 0; i < n; i++) {
    const RoundStep &s = steps[i];
    if (s.target != kLeave && s.target <= n) into[s.target]++;
    if (s.andor) into[s.next]++;
  }
  for (int i = 0; i < n; i++) {
    RoundStep &s = steps[i];
    if (!s.cmpk || s.andor || !s.d_slot || s.fn == round_back) continue;
    // The test: the next step, or past the truth or ~ the comparison took
    // (that step reached from nowhere, the test from the comparison alone).
    const int t = s.skip ? s.target : s.next;
    const RoundStep *x = test_of(s, t);
    if (!x || (s.skip ? into[t] != 1 || t != i + 2 || into[i + 1] : into[t] || t != i + 1)) continue;
    s.fn = round_compare_next_of(s.cmpk, false);
    s.target = x->target;
    s.leave = x->leave;
    s.next = (uint16_t)(t + 1);
    s.skip = false;
  }
}

// A CASE or SWITCH label whose step a chain of labels may take in: a
// constant of a typed type, its step not chosen yet.
bool case_label_ok(const RoundStep &t) {
  return t.entry->kind == K_CASE_TEST && t.fn == round_case && t.kconst && !t.fused &&
         typed_type(head_of(t.l) & ~kLooseHead);
}
// Three or more labels on one selector, each branching to the next when
// not equal, the last forward inside the loop: the first tries them all
// (case_head, case_link, next).
void chain_cases(RoundStep *steps, int n) {
  for (int i = 0; i < n; i++) {
    RoundStep &h = steps[i];
    if (!case_label_ok(h) || h.case_link) continue;
    int len = 1, j = i;
    h.next = (uint16_t)i;
    for (;;) {
      const int u = steps[j].target;
      if (u == kLeave || u <= j || u >= n || !case_label_ok(steps[u]) || steps[u].r != h.r || steps[u].stk != h.stk)
        break;
      steps[j].case_link = true;
      steps[u].next = (uint16_t)u;
      j = u;
      len++;
    }
    const int last = steps[j].target;
    if (len >= 3 && last != kLeave && last > j && last <= n) {
      h.case_head = true;
    } else {
      for (int k = i; k != j; k = steps[k].target) steps[k].case_link = false;
    }
  }
}

// What a plan read through pointers that may point elsewhere at the next
// start (a parameter's, a system variable's record): 8 bytes at each
// place, as they were.
struct PlanChecks {
  static constexpr int kMax = 24;
  int n = 0;
  bool full = false;
  const void *at[kMax];
  uint64_t was[kMax];
  void note(const void *p) {
    if (n == kMax) {
      full = true;
      return;
    }
    at[n] = p;
    std::memcpy(&was[n], p, 8);
    n++;
  }
  KWO_HOT bool hold() const {
    for (int i = 0; i < n; i++)
      if (std::memcmp(at[i], &was[i], 8) != 0) return false;
    return true;
  }
};

// The entries from body to the loop's end fe (its FOR step, the jump back
// of a WHILE or GOTO loop, the entry after a REPEAT loop's test) as steps,
// the operand cells those of the running frame (bases, its operand stack's
// slots from stack on); the count, or -1 when the body holds an entry no
// step stands for or a branch out of it backwards. (A branch back inside
// it, a loop inside, polls as the loop's own rounds do: round_body.)
// statement: the boundary in force where the body begins.
int rounds_plan(DIns *body, DIns *fe, UCHAR *statement, char *const *bases, void *const *handlers, char *dloc,
                KWO_VARIABLE **stack, RoundStep *steps, bool outs = false, PlanChecks *chk = nullptr) {
  if (body >= fe || fe - body > kRoundsMax) return -1;
  // An operand's cell, a by-pointer one noted for a plan kept.
  const auto cell = [&](uint32_t w) {
    if (chk && by_pointer(place_of(w))) chk->note(operand_at(w, bases));
    return operand_cell(w, bases);
  };
  int idx[kRoundsMax + 1];  // entry's step number, by entry
  int n = 0;
  // A statement's chain begun and not yet ended: its begin's step, its end
  // and its op= fetch.
  int chain = -1;
  DIns *chain_end = nullptr, *chain_fetch = nullptr;
  // Entry e, an operator of the step before it's type taking that step's
  // value from its slot (w), made one step with it by fn, its operator or
  // comparison op (its other operand's cell: the one of l and r not the
  // slot's; its destination d, null for a test).
  const auto merge = [&](DIns *e, RoundStep &p, RoundFn fn, uint8_t op, uint32_t w, KWO_VARIABLE *l,
                         KWO_VARIABLE *r, KWO_VARIABLE *d, bool d_slot) {
    p.fn = fn;
    p.op = op;
    p.flip = e->b == w;
    p.e = e->b == w ? l : r;
    p.mid = p.d;
    p.d = d;
    p.d_slot = d_slot;
    p.back2 = e;
    p.fused = true;
    idx[e - body] = n - 1;
  };
  for (DIns *e = body; e < fe; e++) {
    idx[e - body] = n;
    if (e->h == handlers[K_LINE_FAST] || e->h == handlers[K_LINE_PAIR]) {
      statement = e->at;
      continue;
    }
    RoundStep &s = steps[n];
    s = RoundStep{};
    s.entry = e;
    s.back = e;
    s.statement = statement;
    s.fn = round_back;
    switch (e->kind) {
      case K_LINE:
        break;
      case K_BINOP:
        if (int k = handler_kind(e->h, handlers, &s.tc)) {
          if (RoundFn fn = round_fn_of(k)) {
            s.fn = fn;
            s.kind = (uint16_t)k;
            s.l = cell(e->a);
            s.r = cell(e->b);
            s.d_slot = place_of((uint32_t)e->c) == P_SLOT;
            s.d = cell((uint32_t)e->c);
            s.mixed = !(e->aux & 0xc0);
            if (round_compare_next_of(k, false)) s.cmpk = (uint16_t)k;
            // An operator of the type of the one before it, taking that
            // one's value from its slot: the two one step.
            const ArithKind ak = round_arith_of(k);
            if (ak.op && n > 0 && chain < 0) {
              RoundStep &p = steps[n - 1];
              const ArithKind pk = round_arith_of(p.kind);
              const uint32_t w = (uint32_t)e[-1].c;
              if (p.entry == e - 1 && pk.then && !p.fused && p.tc == s.tc && p.d_slot && place_of(w) == P_SLOT &&
                  (e->a == w) != (e->b == w)) {
                merge(e, p, p.pair ? pair_fns_of(p)->then : pk.then, ak.op, w, s.l, s.r, s.d, s.d_slot);
                continue;
              }
            }
            round_pair_pick(s, k);
            // A comparison's truth or ~ after it: made with it, that entry
            // stepped over (an && or || test after it runs as its own step).
            const uint8_t ao = e->aux & kAndOr;
            if (ao == kSkipTruth || ao == kSkipNot) {
              if (e + 2 > fe) return -1;
              s.skip = true;
              s.flip = ao == kSkipNot;
            } else if (ao == kAndOr && e + 1 < fe && e[1].kind == K_ANDOR_JUMP && e[1].h == handlers[K_ANDOR_JUMP] &&
                       e[1].c > 0 && s.d_slot && cell(e[1].a) == s.d &&
                       cell(slot_word((uint32_t)e[1].depth - 1)) == s.d) {
              // The test taken with it: the test's own step is stepped over.
              if (RoundFn f2 = round_compare_next_of(k, true)) {
                s.fn = f2;
                s.andor = true;
                s.and_jump = e[1].at[0] == OP_AND_JUMP;
              }
            }
          }
        }
        break;
      case K_UNOP:
        if (e->h == handlers[K_UNOP]) {
          s.op = e->at[0];
          s.l = cell(e->a);
          s.c = e->c;
          s.bases = bases;
          s.d_slot = place_of((uint32_t)e->c) == P_SLOT;
          s.d = cell((uint32_t)e->c);
          s.fn = s.op == OP_TRUTH ? round_truth : round_unary_first;
        }
        break;
      case K_TRUTH_JUMP:
      case K_ANDOR_JUMP:
        if (e->c <= 0 && (e->kind == K_ANDOR_JUMP || e + e->c < body)) return -1;
        if (e->h == handlers[e->kind]) {
          s.op = e->at[0];
          s.l = cell(e->a);
          if (e->kind == K_ANDOR_JUMP) {
            s.d = cell(slot_word((uint32_t)e->depth - 1));
            s.fn = round_andor;
          } else {
            s.fn = round_truth_jump;
          }
        }
        break;
      case K_SUBSCRIPT:
        if (int k = handler_kind(e->h, handlers, &s.tc); k && k == typed_subscript_kind(s.tc, false)) {
          s.fn = round_fn_of(k);
          s.l = cell(e->a);
          s.r = cell(e->b);
          uint32_t dest;
          if (e->aux == 2) {
            s.e = cell((uint32_t)e->c);
            dest = slot_word((uint32_t)e->depth - 3);
          } else {
            dest = e->aux == 1 ? (uint32_t)e->c : slot_word((uint32_t)e->depth - 1);
          }
          s.d_slot = place_of(dest) == P_SLOT;
          s.d = cell(dest);
          if (RoundFn f = round_sub_of(s.tc, false, s.e)) s.fn = f;
        }
        break;
      case K_SUBSCRIPT_STORE:
        if (e->aux == 4) {  // a[i]++: its own entry
          if (!outs || chain >= 0) return -1;
          s.fn = round_out;
          break;
        }
        if (int k = handler_kind(e->h, handlers, &s.tc); k && k == typed_subscript_kind(s.tc, true)) {
          s.fn = round_fn_of(k);
          s.d = cell(e->a);
          s.l = cell(e->b);
          if (e->aux == 2) {
            s.r = local_pair(dloc, e->c, 16);
            s.e = local_pair(dloc, e->c, 0);
          } else {
            s.r = cell((uint32_t)e->c);
          }
          if (RoundFn f = round_sub_of(s.tc, true, s.e)) s.fn = f;
        }
        break;
      case K_SYSCALL: {
        CallSide *cs = side_of(e);
        if (e->h != handlers[K_SYSCALL] || !cs->quick || cs->nargw != cs->argc || cs->argc != (cs->quick == Q_ISHFT ? 2 : 1)) {
          if (!outs || chain >= 0) return -1;
          s.fn = round_out;
          break;
        }
        s.side = cs;
        s.bases = bases;
        s.d_slot = place_of(cs->dest) == P_SLOT;
        s.d = cell(cs->dest);
        s.l = cell(arg_word(cs, 0));
        if (cs->quick == Q_ISHFT) s.r = cell(arg_word(cs, 1));
        s.fn = cs->quick == Q_ISHFT ? round_ishft_of(s.l, s.r) : round_builtin_of(cs, s.l);
        break;
      }
      case K_SYSVAR: {
        // (As the entry takes it; nothing the rounds run changes the record.)
        const auto *rec = static_cast<const KWO_SYSVAR *>(kwo_code_ptr(e->at, 8));
        if (e->h != handlers[K_SYSVAR] || e->at[1] != 0 || rec->get || !rec->data || (rec->flags & KWO_SYSV_F_OWN_RESULT) ||
            (rec->variable.flags & ~(VAR_CONSTANT | VAR_TEMPORARY)) != 0 || !kEltSize[rec->variable.type] ||
            rec->variable.type >= 16)
          return -1;
        s.tc = rec->variable.type;
        s.r = reinterpret_cast<KWO_VARIABLE *>(rec->data);
        s.d = cell((uint32_t)e->c);
        s.fn = round_sysvar;
        // (A plan kept holds while the record does.)
        if (chk) {
          chk->note(&rec->flags);
          chk->note(&rec->variable);
          chk->note(&rec->data);
          chk->note(&rec->get);
        }
        break;
      }
      case K_TAG_FETCH:
      case K_TAG_STORE:
        if (e->h == handlers[e->kind] || (e->kind == K_TAG_FETCH && typed_tag_read(e->h, handlers))) {
          s.id = static_cast<KWO_IDENT *>(kwo_code_ptr(e->at + 1, 8));
          s.bases = bases;
          if (e->kind == K_TAG_FETCH) {
            s.l = cell(e->a);
            s.d_slot = place_of((uint32_t)e->c) == P_SLOT;
            s.d = cell((uint32_t)e->c);
            s.fn = round_tag_fetch;
          } else {
            s.d = cell(e->a);
            s.l = cell(e->b);
            s.fn = round_tag_store;
          }
        }
        break;
      case K_CHAIN:
        if (e->h != handlers[K_CHAIN] && e->h != handlers[K_CHAIN_TAG] && e->h != handlers[G_NOTE] &&
            e->h != handlers[G_SET])
          return -1;
        if (e->aux == 5 || e->aux == 6) {
          // An element read on its own.
          s.l = cell(e->a);
          s.r = cell(e->b);
          s.d_slot = place_of((uint32_t)e->c) == P_SLOT;
          s.d = cell((uint32_t)e->c);
          s.id = tag_element_id(e);
          s.bases = bases;
          s.fn = round_tag_element;
        } else if (e->aux == 1 || e->aux == 7 || e->aux == 8) {
          // A statement's chain begun, its tag's entry with it.
          if (chain >= 0 || e->c < 2 || e + e->c >= fe || !(s.id = chain_begin_id(e))) return -1;
          s.l = cell(e->a);
          if (e->aux != 1) s.r = cell(e->b);
          s.local = place_of(e->a) == P_LOCAL;
          s.fn = round_chain_begin;
          chain = n;
          chain_end = e + e->c;
          chain_fetch = e + 2;  // (an op= statement's fetch: after the begin's tag entry)
          e++;
          idx[e - body] = n;
        } else if (chain >= 0 && e->aux == 4 && e == chain_fetch) {
          s.chain = &steps[chain];
          s.c = e->c;
          s.bases = bases;
          s.d_slot = place_of((uint32_t)e->c) == P_SLOT;
          s.fn = round_chain_fetch;
        } else if (chain >= 0 && (e->aux == 2 || e->aux == 3) && e == chain_end) {
          s.chain = &steps[chain];
          s.op = e->at[0];
          if (e->aux == 2) s.l = cell(e->a);
          s.fn = e->aux == 2 ? round_chain_store : round_chain_incdec;
        } else {
          return -1;
        }
        break;
      case K_CMP_JUMP:
        if (e->c <= 0 && e + e->c < body) return -1;
        if (int k = handler_kind(e->h, handlers, &s.tc)) {
          if (RoundFn fn = round_fn_of(k)) {
            s.fn = fn;
            s.kind = (uint16_t)k;
            s.l = cell(e->a);
            s.r = cell(e->b);
            s.mixed = !(e->aux & 0xc0);
            // A test of the value of the operator before it, of its type:
            // the two one step (its branch the test's).
            if (n > 0 && chain < 0) {
              RoundStep &p = steps[n - 1];
              const ArithKind pk = round_arith_of(p.kind), jk = round_arith_of(k);
              const uint32_t w = (uint32_t)e[-1].c;
              if (jk.op && p.entry == e - 1 && pk.test && !p.fused && p.tc == s.tc && p.d_slot &&
                  place_of(w) == P_SLOT && (e->a == w) != (e->b == w)) {
                merge(e, p, p.pair ? pair_fns_of(p)->test : pk.test, jk.op, w, s.l, s.r, nullptr, false);
                continue;
              }
            }
            round_pair_pick(s, k);
          }
        }
        break;
      case K_JUMP:
        if ((e->c <= 0 && e + e->c < body) || e->h != handlers[K_JUMP]) return -1;
        s.fn = round_jump;
        break;
      case K_CASE_TEST:
        if (e->c <= 0) return -1;
        if (e->h == handlers[K_CASE_TEST]) {
          s.l = cell(e->a);
          s.r = cell(e->b);
          if (place_of(e->b) == P_SLOT) s.stk = stack + slot_of(e->b);
          s.kconst = place_of(e->a) == P_CONST;
          s.fn = round_case;
        }
        break;
      case K_FLUSH:
        // (Only the flush of one or two named cells; the general one's map
        // has no step.)
        if (!e->a || e->h != handlers[K_FLUSH]) {
          if (!outs || chain >= 0) return -1;
          s.fn = round_out;
          break;
        }
        s.l = cell(e->a);
        if (e->b) s.r = cell(e->b);
        s.stk = stack;
        s.e = reinterpret_cast<KWO_VARIABLE *>(base_of(P_SLOT, bases));
        s.fn = round_flush;
        break;
      case K_POP:
        if (e->h == handlers[K_POP]) {
          s.l = cell(e->a);
          if (place_of(e->a) == P_SLOT) s.stk = stack + slot_of(e->a);
          s.fn = round_pop;
        }
        break;
      case K_INCDEC:
        if (e->h == handlers[K_INCDEC]) {
          const int op = e->at[0];
          s.d = cell(e->a);
          if (RoundFn fn = round_incdec_of(head_of(s.d), op == OP_INC || op == OP_INC_KEEP)) s.fn = fn;
        }
        break;
      case K_ASSIGN:
        if (e->h == handlers[K_ASSIGN]) {
          s.l = cell(e->a);
          s.d = cell(e->b);
          s.fn = round_assign;
        }
        break;
      default:
        // (A call, a general operator, a loop of another kind inside: the
        // round goes on entry by entry there, outside a statement's chain.)
        if (!outs || chain >= 0) return -1;
        s.fn = round_out;
        break;
    }
    if (chain >= 0 && n != chain) {
      // Inside a statement's chain: steps whose values go into slots alone
      // (or that hand back at once: an entry not yet run, still untyped).
      s.back = steps[chain].entry;
      s.statement = steps[chain].statement;
      if (e == chain_end) {
        chain = -1;
      } else if (s.fn != round_back) {
        const bool into_slot =
            e->kind == K_SYSCALL ? place_of(s.side->dest) == P_SLOT
            : e->kind == K_SYSVAR ? place_of((uint32_t)e->c) == P_SLOT
                                  : s.d_slot && !s.skip;
        if (!into_slot || (e->kind != K_BINOP && e->kind != K_UNOP && e->kind != K_SUBSCRIPT &&
                           e->kind != K_TAG_FETCH && e->kind != K_CHAIN && e->kind != K_SYSCALL &&
                           e->kind != K_SYSVAR))
          return -1;
      }
    }
    n++;
  }
  if (chain >= 0) return -1;
  idx[fe - body] = n;
  // Branches by step number (a target that is a boundary: the step after it).
  for (int i = 0; i < n; i++) {
    // (An operator and its test made one step branches as the test.)
    DIns *e = steps[i].fused && steps[i].back2->kind == K_CMP_JUMP ? steps[i].back2 : steps[i].entry;
    // (A comparison taking the && or || test after it branches as the test.)
    const bool andor = steps[i].andor;
    if (andor) e++;
    if (andor || e->kind == K_CMP_JUMP || e->kind == K_JUMP || e->kind == K_TRUTH_JUMP || e->kind == K_ANDOR_JUMP ||
        e->kind == K_CASE_TEST) {
      DIns *to = e + e->c;
      if (to < body) return -1;
      if (to <= fe) {
        steps[i].target = (uint16_t)idx[to - body];
      } else {
        steps[i].target = kLeave;
        steps[i].leave = to;
      }
    } else if (steps[i].skip)
      steps[i].target = (uint16_t)idx[e + 2 - body];
    // (Where a comparison goes on: past the test it took, or the next step.)
    if (andor || steps[i].cmpk) steps[i].next = (uint16_t)idx[e + 1 - body];
  }
  fuse_tests(steps, n);
  chain_cases(steps, n);
  // A step followed by an unconditional jump forward from the next entry:
  // the step branches itself (the jump's step stays for the branches to
  // it). (Backward, a poll at the branch would hand back at the step's own
  // entry, which ran already.)
  for (int i = 1; i < n; i++) {
    RoundStep &j = steps[i], &p = steps[i - 1];
    if (j.fn != round_jump || j.entry->kind != K_JUMP || p.entry != j.entry - 1 || p.fused || p.skip ||
        (j.target != kLeave && j.target <= i))
      continue;
    if (RoundFn f = round_then_of(p.fn)) {
      p.fn = f;
      p.target = j.target;
      p.leave = j.leave;
    }
  }
  for (int i = 0; i < n; i++) steps[i].go = round_go_of(steps[i].fn);
  round_end_at(steps + n);
  return n;
}

// The loop's own cells: its variable (a local of the loop's type, as the
// typed step takes it) and its limit.
struct RoundsLoop {
  UCHAR *init;
  KWO_VARIABLE *var;
  char *dloc;
  uint64_t dlim;
  bool var_written;  // a step stores into the variable
};

// The step of the value v of a loop of type T without an increment:
// whether another round runs.
template <class T>
KWO_HOT bool next_round(T &v, T lim) {
  return kwo_op::for_advance<T>(v, lim, nullptr, true);
}
// The same on the loop's variable, where no step stores into it: its cell
// holds its type throughout (only the steps store).
template <class T>
KWO_HOT bool rounds_next(KWO_VARIABLE *var, T lim) {
  T v = value_as<T>(var);
  const bool go = next_round(v, lim);
  std::memcpy(&var->value, &v, sizeof v);
  return go;
}

// One round of the body's steps (c.steps to end): true when it reached the
// body's end; false when a step handed back or branched out of the loop,
// *c.o then saying where to go on (the statement set). c.last: the step
// that ran last.
// The steps run on from one to the next themselves (RoundGo); they come
// back here at the end, and for a branch back inside the body (a loop
// inside, a REPEAT loop's test), a round of its own: counted in *backs,
// and when the attention word asks, the branch's entry goes on instead,
// which polls as it branches.
KWO_HOT bool round_body(RoundRun &c, const RoundStep *end, int *backs = nullptr) {
  const RoundStep *s = c.steps;
  for (;;) {
    s = s->go(s, &c);
    if (__builtin_expect(s == end, 1)) return true;
    if (!s) return false;
    if (backs) ++*backs;
    if (attention() != 0) {
      c.df->statement = c.last->statement;
      *c.o = {R_BACK, c.last->back, 0};
      return false;
    }
  }
}

// Rounds of the body (steps, n) and the loop's step, until the loop ends,
// the attention word asks for the round's boundary, or a step hands back.
template <class T, int TC, bool Step>
RoundsOut rounds_run(const RoundStep *steps, int n, const RoundsLoop &lp, KWO_FRAME *df) {
  int rounds = 0;
  const RoundStep *const end = steps + n;
  T lim;
  std::memcpy(&lim, lp.init + kwo_op::kForLimit, sizeof lim);
  const bool own = !Step && !lp.var_written;
  RoundsOut o;
  RoundRun c{steps, nullptr, df, &o};
  for (;;) {
    if (__builtin_expect(!round_body(c, end), 0)) return {o.how, o.entry, rounds};
    rounds++;
    bool go;
    if (__builtin_expect(own, 1)) {
      go = rounds_next<T>(lp.var, lim);
    } else if (__builtin_expect(!for_step<T, TC, Step, true>(lp.init, lp.dloc, lp.dlim, &go), 0)) {
      if (c.last) df->statement = c.last->statement;
      return {R_STEP, nullptr, rounds};
    }
    if (!go || __builtin_expect(attention() != 0, 0)) {
      if (c.last) df->statement = c.last->statement;
      return {go ? R_ATTENTION : R_DONE, nullptr, rounds};
    }
  }
}

// A body of one step "x = x op y" (or "x = y op x" of an operator whose
// order does not matter), y the loop variable or a cell no round changes:
// x and the variable are kept as values between rounds, and stored when
// the rounds end. Op one of those whose values never go wrong (no
// division), x of its type TC, the loop of type L (code LC) without an
// increment.
template <int Op, class T, int TC, class L, int LC>
RoundsOut rounds_sum(const RoundStep &s, bool from_var, T y, const RoundsLoop &lp, KWO_FRAME *df) {
  T x = value_as<T>(s.d);
  L v = value_as<L>(lp.var), lim;
  std::memcpy(&lim, lp.init + kwo_op::kForLimit, sizeof lim);
  int rounds = 0;
  RoundsEnd how;
  for (;;) {
    x = arith<Op, T>(x, from_var ? kwo_values::cvt<L, T>(v) : y);
    rounds++;
    if (!next_round(v, lim)) {
      how = R_DONE;
      break;
    }
    if (__builtin_expect(attention() != 0, 0)) {
      how = R_ATTENTION;
      break;
    }
  }
  put_scalar(s.d, TC, x);
  std::memcpy(&lp.var->value, &v, sizeof v);
  df->statement = s.statement;
  return {how, nullptr, rounds};
}

template <class T>
T value_as_bytes(const KWO_ALLTYPES &y) {
  T v;
  std::memcpy(&v, &y, sizeof v);
  return v;
}

using RoundsSum = RoundsOut (*)(const RoundStep &, bool, KWO_ALLTYPES, const RoundsLoop &, KWO_FRAME *);
template <int Op, class T, int TC, class L, int LC>
RoundsOut rounds_sum_of_all(const RoundStep &s, bool from_var, KWO_ALLTYPES y, const RoundsLoop &lp, KWO_FRAME *df) {
  return rounds_sum<Op, T, TC, L, LC>(s, from_var, value_as_bytes<T>(y), lp, df);
}

template <class L, int LC>
RoundsSum rounds_sum_for(int op, int tc) {
#define KWO_ROUNDS_SUM_T(c, nm, T)                                                               \
  case c:                                                                                        \
    switch (op) {                                                                                \
      case OP_ADD: return rounds_sum_of_all<OP_ADD, T, c, L, LC>;                                \
      case OP_SUB: return rounds_sum_of_all<OP_SUB, T, c, L, LC>;                                \
      case OP_MUL: return rounds_sum_of_all<OP_MUL, T, c, L, LC>;                                \
      default:                                                                                   \
        if constexpr (!std::is_floating_point_v<T>) {                                            \
          if (op == OP_AND) return rounds_sum_of_all<OP_AND, T, c, L, LC>;                       \
          if (op == OP_OR) return rounds_sum_of_all<OP_OR, T, c, L, LC>;                         \
          if (op == OP_XOR) return rounds_sum_of_all<OP_XOR, T, c, L, LC>;                       \
        }                                                                                        \
        return nullptr;                                                                          \
    }
  switch (tc) {
    KWO_DT_TYPES(KWO_ROUNDS_SUM_T)
    default: return nullptr;
  }
#undef KWO_ROUNDS_SUM_T
}

// The sum runners of the other loop types (BYTE, UINT, ULONG, ULONG64,
// FLOAT, DOUBLE), each a function of its own in the steps' section, as the
// pair steps are: the decoded loop's code stays where it was.
#define KWO_SUM_SECTION __attribute__((section("kwo_round_steps"), noinline))
#define KWO_SUM_FN(L, ln, LC, TC, n, T, op)                                                              \
  KWO_SUM_SECTION RoundsOut sum_##op##_##n##_##ln(const RoundStep &s, bool from_var, KWO_ALLTYPES y,    \
                                                  const RoundsLoop &lp, KWO_FRAME *df) {                \
    return rounds_sum<OP_##op, T, TC, L, LC>(s, from_var, value_as_bytes<T>(y), lp, df);                \
  }
#define KWO_SUM_FNS(L, ln, LC, TC, n, T) \
  KWO_SUM_FN(L, ln, LC, TC, n, T, ADD) KWO_SUM_FN(L, ln, LC, TC, n, T, SUB) KWO_SUM_FN(L, ln, LC, TC, n, T, MUL)
#define KWO_SUM_BITS(L, ln, LC, TC, n, T) \
  KWO_SUM_FN(L, ln, LC, TC, n, T, AND) KWO_SUM_FN(L, ln, LC, TC, n, T, OR) KWO_SUM_FN(L, ln, LC, TC, n, T, XOR)
// (The runner of operand type TC among a loop type's: the integers' take
// the bitwise operators too.)
#define KWO_SUM_ARITH_CASES(n, ln)            \
  case OP_ADD: return sum_ADD_##n##_##ln;     \
  case OP_SUB: return sum_SUB_##n##_##ln;     \
  case OP_MUL: return sum_MUL_##n##_##ln;
#define KWO_SUM_CASE(L, ln, LC, TC, n, T) \
  case TC:                                \
    switch (op) {                         \
      KWO_SUM_ARITH_CASES(n, ln)          \
      default: return nullptr;            \
    }
#define KWO_SUM_CASE_BITS(L, ln, LC, TC, n, T) \
  case TC:                                     \
    switch (op) {                              \
      KWO_SUM_ARITH_CASES(n, ln)               \
      case OP_AND: return sum_AND_##n##_##ln;  \
      case OP_OR: return sum_OR_##n##_##ln;    \
      case OP_XOR: return sum_XOR_##n##_##ln;  \
      default: return nullptr;                 \
    }
#define KWO_SUM_LOOP(L, ln, LC)                                              \
  KWO_SUM_LOOP_TYPES(L, ln, LC, KWO_SUM_FNS, KWO_SUM_FNS)                    \
  KWO_SUM_LOOP_TYPES(L, ln, LC, KWO_SUM_BITS, KWO_SUM_NONE)                  \
  KWO_SUM_SECTION RoundsSum rounds_sum_##ln(int op, int tc) {                \
    switch (tc) {                                                            \
      KWO_SUM_LOOP_TYPES(L, ln, LC, KWO_SUM_CASE_BITS, KWO_SUM_CASE)         \
      default: return nullptr;                                               \
    }                                                                        \
  }
#define KWO_SUM_NONE(L, ln, LC, TC, n, T)
// (Every operand type for loop type L: INTS for the integers, FLOATS for
// the floating types.)
#define KWO_SUM_LOOP_TYPES(L, ln, LC, INTS, FLOATS)                                                    \
  INTS(L, ln, LC, TYP_BYTE, byte, uint8_t) INTS(L, ln, LC, TYP_INT, int, int16_t)                      \
  INTS(L, ln, LC, TYP_UINT, uint, uint16_t) INTS(L, ln, LC, TYP_LONG, long, int32_t)                   \
  INTS(L, ln, LC, TYP_ULONG, ulong, uint32_t) INTS(L, ln, LC, TYP_LONG64, long64, int64_t)             \
  INTS(L, ln, LC, TYP_ULONG64, ulong64, uint64_t) FLOATS(L, ln, LC, TYP_FLOAT, float, float)           \
  FLOATS(L, ln, LC, TYP_DOUBLE, double, double)
KWO_SUM_LOOP(uint8_t, lbyte, TYP_BYTE)
KWO_SUM_LOOP(uint16_t, luint, TYP_UINT)
KWO_SUM_LOOP(uint32_t, lulong, TYP_ULONG)
KWO_SUM_LOOP(uint64_t, lulong64, TYP_ULONG64)
KWO_SUM_LOOP(float, lfloat, TYP_FLOAT)
KWO_SUM_LOOP(double, ldouble, TYP_DOUBLE)
#undef KWO_SUM_LOOP_TYPES
#undef KWO_SUM_NONE
#undef KWO_SUM_LOOP
#undef KWO_SUM_CASE_BITS
#undef KWO_SUM_ARITH_CASES
#undef KWO_SUM_CASE
#undef KWO_SUM_BITS
#undef KWO_SUM_FNS
#undef KWO_SUM_FN
KWO_SUM_SECTION RoundsSum rounds_sum_other(int op, int tc, int lc) {
  switch (lc) {
    case TYP_BYTE: return rounds_sum_lbyte(op, tc);
    case TYP_UINT: return rounds_sum_luint(op, tc);
    case TYP_ULONG: return rounds_sum_lulong(op, tc);
    case TYP_ULONG64: return rounds_sum_lulong64(op, tc);
    case TYP_FLOAT: return rounds_sum_lfloat(op, tc);
    case TYP_DOUBLE: return rounds_sum_ldouble(op, tc);
    default: return nullptr;
  }
}
#undef KWO_SUM_SECTION

// The sum runner for a loop of type lc, or null.
RoundsSum rounds_sum_runner(int op, int tc, int lc) {
  switch (lc) {
    case TYP_INT: return rounds_sum_for<int16_t, TYP_INT>(op, tc);
    case TYP_LONG: return rounds_sum_for<int32_t, TYP_LONG>(op, tc);
    case TYP_LONG64: return rounds_sum_for<int64_t, TYP_LONG64>(op, tc);
    default: return rounds_sum_other(op, tc, lc);
  }
}

// Whether the body's one step s is "x = x op y" as rounds_sum takes it:
// its runner, with *from_var and *y (y's value in x's type).
// (s a copy: its operands may be swapped.)
RoundsSum rounds_sum_plan(RoundStep &s, const RoundsLoop &lp, int op, bool *from_var, KWO_ALLTYPES *y) {
  const int tc = s.tc;
  if (s.d_slot || s.d == lp.var || head_of(s.d) != tc) return nullptr;
  const bool fl = tc == TYP_FLOAT || tc == TYP_DOUBLE;
  const bool commutes = op == OP_ADD || op == OP_MUL || (!fl && (op == OP_AND || op == OP_OR || op == OP_XOR));
  if (s.r == s.d && s.l != s.d && commutes) std::swap(s.l, s.r);
  if (s.l != s.d || s.r == s.d) return nullptr;
  const int lc = lp.init[3];
  const uint16_t hr = s.r == lp.var ? (uint16_t)lc : head_of(s.r);
  // The other operand converted as the typed handler converts it.
  if (hr != tc && (hr >= 16 || !s.mixed || (*g_mixed)[op - OP_ADD][tc * 16 + hr] != tc)) return nullptr;
  RoundsSum run = rounds_sum_runner(op, tc, lc);
  if (!run) return nullptr;
  *from_var = s.r == lp.var;
  *y = KWO_ALLTYPES{};
  if (!*from_var) {
    switch (tc) {
#define KWO_ROUNDS_Y(c, nm, T)                                                     \
  case c: {                                                                        \
    const T v = hr == c ? value_as<T>(s.r) : converted<T>(s.r, hr);                \
    std::memcpy(y, &v, sizeof v);                                                  \
    break;                                                                         \
  }
      KWO_DT_TYPES(KWO_ROUNDS_Y)
#undef KWO_ROUNDS_Y
      default: return nullptr;
    }
  }
  return run;
}

// ---- Plans kept ----
// A routine called often starts its loops again and again on the same
// cells, as does a loop inside one the steps do not run: the plan a loop's
// last start made is kept, and taken again while the frame's bases, what
// its by-pointer operands pointed at and the body's entries (which a type
// met rewrites: compared when any entry was rewritten since) are as they
// were, and no form was dropped since. Its steps' tag caches start over
// when a structure definition was freed since (its address may be
// another's by then). A plan that handed back is made anew at the next
// start.
struct KeptPlan {
  DIns *body = nullptr, *fe = nullptr;
  uint64_t dropped = 0;
  UCHAR *statement = nullptr;
  char *const *bases_at = nullptr;
  char *bases[8] = {};
  char *dloc = nullptr;
  KWO_VARIABLE **stack = nullptr;
  bool outs = false;  // rounds_plan's outs
  uint64_t edits = 0, defs_freed = 0;
  int n = -1;         // its steps (-1: none kept)
  int8_t memo = -1;   // what the loop found of the steps (PlanUse::memo)
  bool busy = false;  // its steps are running
  int cap = 0;        // the entries (and steps less one) its room takes
  PlanChecks chk;
  std::unique_ptr<RoundStep[]> steps;
  std::unique_ptr<DIns[]> ins;  // the body's entries as they were
};
constexpr int kKeptPlans = 32;
constexpr int kPlanDeclined = -2;
KeptPlan g_kept[kKeptPlans];

// The steps one start of the loop from body to fe runs (n, -1: none): the
// kept ones, or made into the kept room (into local, kRoundsMax + 1 steps,
// while that room runs already).
class PlanUse {
 public:
  RoundStep *steps;
  int n;
  // (only_kept: none found anew but into an empty room or the loop's own,
  // n kPlanDeclined then.)
  PlanUse(DIns *body, DIns *fe, UCHAR *statement, char *const *bases, void *const *handlers, char *dloc,
          KWO_VARIABLE **stack, RoundStep *local, bool outs = false, bool only_kept = false) {
    const int m = (int)(fe - body);
    kp_ = &g_kept[((reinterpret_cast<uintptr_t>(fe) >> 5) * 0x9E3779B97F4A7C15ull) >> 59];
    KeptPlan &k = *kp_;
    if (k.busy || m <= 0 || m > kRoundsMax) {
      kp_ = nullptr;
      steps = local;
      n = only_kept ? kPlanDeclined : rounds_plan(body, fe, statement, bases, handlers, dloc, stack, local, outs);
      return;
    }
    k.busy = true;
    if (k.n > 0 && k.fe == fe && k.body == body && k.outs == outs && k.dropped == g_forms_dropped &&
        k.statement == statement && k.bases_at == bases && k.dloc == dloc && k.stack == stack &&
        std::memcmp(k.bases, bases, sizeof k.bases) == 0 && k.chk.hold() &&
        (k.edits == g_entry_edits || std::memcmp(k.ins.get(), body, (size_t)m * sizeof(DIns)) == 0)) {
      k.edits = g_entry_edits;
      steps = k.steps.get();
      n = k.n;
      memo_ = &k.memo;
      if (k.defs_freed != kwo_struct::g_defs_freed) {
        k.defs_freed = kwo_struct::g_defs_freed;
        for (int i = 0; i < n; i++) steps[i].sdef = nullptr;
      }
      return;
    }
    if (only_kept && k.n > 0 && k.fe != fe) {
      k.busy = false;
      kp_ = nullptr;
      steps = local;
      n = kPlanDeclined;
      return;
    }
    if (k.cap < m) {
      k.steps.reset(new RoundStep[(size_t)m + 1]);
      k.ins.reset(new DIns[(size_t)m]);
      k.cap = m;
    }
    k.n = -1;
    k.memo = -1;
    k.chk = PlanChecks{};
    steps = k.steps.get();
    n = rounds_plan(body, fe, statement, bases, handlers, dloc, stack, steps, outs, &k.chk);
    if (n <= 0 || k.chk.full) return;
    k.body = body;
    k.fe = fe;
    k.outs = outs;
    k.dropped = g_forms_dropped;
    k.statement = statement;
    k.bases_at = bases;
    std::memcpy(k.bases, bases, sizeof k.bases);
    k.dloc = dloc;
    k.stack = stack;
    std::memcpy(k.ins.get(), body, (size_t)m * sizeof(DIns));
    k.edits = g_entry_edits;
    k.defs_freed = kwo_struct::g_defs_freed;
    k.n = n;
    memo_ = &k.memo;
  }
  ~PlanUse() {
    if (kp_) kp_->busy = false;
  }
  PlanUse(const PlanUse &) = delete;
  PlanUse &operator=(const PlanUse &) = delete;
  // The rounds ended as o: after a hand back the next start plans anew.
  void ended(const RoundsOut &o) {
    if (kp_ && o.how == R_BACK) kp_->n = -1;
  }
  // A byte the loop keeps of what it found of these steps, kept with them
  // (-1: not found yet).
  int8_t &memo() { return *memo_; }

 private:
  KeptPlan *kp_;
  int8_t own_memo_ = -1;
  int8_t *memo_ = &own_memo_;
};

// Rounds of a loop closed by a jump back (WHILE, GOTO): the steps from the
// first again after the last, until a branch leaves the loop, the attention
// word asks for the round's boundary, or a step hands back.
RoundsOut rounds_while(const RoundStep *steps, int n, KWO_FRAME *df) {
  int rounds = 0;
  const RoundStep *const end = steps + n;
  RoundsOut o;
  RoundRun c{steps, nullptr, df, &o};
  for (;;) {
    if (!round_body(c, end)) return {o.how, o.entry, rounds};
    rounds++;
    if (__builtin_expect(attention() != 0, 0)) {
      df->statement = c.last->statement;
      return {R_ATTENTION, nullptr, rounds};
    }
  }
}

// The rounds of the loop closed by the jump back je, from its next round
// on: R_OFF when the body is none the steps run (the jump's aux then says
// so: kJumpRoundsOff; its low bits count the runs that handed back at once).
// An entry no step stands for (a call, a RETURN) ends the rounds there
// (R_OUT), the round going on entry by entry; the jump's b (no operand of
// its own) counts such runs (low half) and the rounds they ran (high half):
// of 32 of them, fewer than 32 rounds by steps, and the loop runs entry by
// entry from then on (starting the rounds again would not pay).
constexpr uint8_t kJumpRoundsOff = 0x80;
// One more run that ended at such an entry, after rounds rounds by steps,
// in counts (low half runs, high half rounds): whether the loop runs entry
// by entry from now on.
bool outs_counted(uint32_t &counts, int rounds) {
  uint32_t outs = (counts & 0xffff) + 1, sum = std::min<uint32_t>(0xffff, (counts >> 16) + (uint32_t)rounds);
  bool off = false;
  if (outs >= 32) {
    off = sum < 32;
    outs = sum = 0;
  }
  counts = outs | sum << 16;
  return off;
}
__attribute__((noinline)) RoundsOut jump_rounds(DIns *je, char *const *bases, void *const *handlers, char *dloc,
                                                KWO_FRAME *df) {
  RoundStep local[kRoundsMax + 1];
  PlanUse plan(je + je->c, je, df->statement, bases, handlers, dloc, df->sp_base + 1, local, true);
  const int n = plan.n;
  if (n <= 0) {
    je->aux = kJumpRoundsOff;
    return {R_OFF, nullptr, 0};
  }
  RoundsOut o = rounds_while(plan.steps, n, df);
  plan.ended(o);
  if (o.how == R_OUT) {
    if (outs_counted(je->b, o.rounds)) je->aux = kJumpRoundsOff;
  } else if ((o.how == R_BACK || o.how == R_LEAVE) && o.rounds < 4 && ++je->aux >= 8) {
    je->aux = kJumpRoundsOff;
  }
  return o;
}

// Whether the test je that branches back (a REPEAT loop's UNTIL) may run its
// loop's rounds by steps. Its aux keeps the runs that handed back or left
// at once: a CMP_JUMP's bits 4 and 5 (its others are the type misses and
// the retyped constants; 3 there: never), a TRUTH_JUMP's whole byte as a
// jump back's (kJumpRoundsOff: never).
constexpr uint8_t kTestRoundsOff = 0x30;
KWO_HOT bool test_rounds_on(const DIns *je) {
  return je->kind == K_CMP_JUMP ? (je->aux & kTestRoundsOff) != kTestRoundsOff : je->aux < kJumpRoundsOff;
}
void test_rounds_missed(DIns *je, bool never) {
  g_entry_edits++;
  if (je->kind == K_CMP_JUMP)
    je->aux = (uint8_t)(never ? je->aux | kTestRoundsOff : je->aux + 0x10);
  else
    je->aux = never || je->aux + 1 >= 8 ? kJumpRoundsOff : (uint8_t)(je->aux + 1);
}

// The counts of the runs of the REPEAT loop whose test is je that ended at
// an entry no step stands for (as jump_rounds counts them): a TRUTH_JUMP's
// b (no operand of its own). A CMP_JUMP has no field to spare: its counts
// are kept by its address, started again when another test takes their
// place or a form was dropped since (they decide only whether the rounds
// start, never what they do).
struct TestOuts {
  const DIns *je = nullptr;
  uint64_t dropped = 0;
  uint32_t counts = 0;
};
TestOuts g_test_outs[64];
uint32_t &test_outs_of(DIns *je) {
  if (je->kind != K_CMP_JUMP) return je->b;
  TestOuts &t = g_test_outs[((reinterpret_cast<uintptr_t>(je) >> 5) * 0x9E3779B97F4A7C15ull) >> 58];
  if (t.je != je || t.dropped != g_forms_dropped) t = {je, g_forms_dropped, 0};
  return t.counts;
}

// The rounds of the REPEAT loop whose test je branches back, from its next
// round on: the steps from the loop's first entry through the test; the
// body's end, where the test goes on when true, leaves the loop. R_OFF
// when the body is none the steps run. An entry no step stands for ends
// the rounds there (R_OUT), the round going on entry by entry; of 32 such
// runs, fewer than 32 rounds by steps, and the loop runs entry by entry
// from then on.
__attribute__((noinline)) RoundsOut test_rounds(DIns *je, char *const *bases, void *const *handlers, char *dloc,
                                                KWO_FRAME *df) {
  RoundStep local[kRoundsMax + 1];
  PlanUse plan(je + je->c, je + 1, df->statement, bases, handlers, dloc, df->sp_base + 1, local, true);
  RoundStep *const steps = plan.steps;
  const int n = plan.n;
  if (n <= 0) {
    test_rounds_missed(je, true);
    return {R_OFF, nullptr, 0};
  }
  int backs = 0;
  RoundsOut o;
  RoundRun c{steps, nullptr, df, &o};
  if (round_body(c, steps + n, &backs)) o = {R_LEAVE, je + 1, 0};
  o.rounds = backs;
  plan.ended(o);
  if (o.how == R_OUT) {
    if (outs_counted(test_outs_of(je), backs)) test_rounds_missed(je, true);
  } else if ((o.how == R_BACK || o.how == R_LEAVE) && backs < 4) {
    test_rounds_missed(je, false);
  }
  return o;
}

// The steps of the body of the loop whose step is fe (n -1: none).
struct LoopPlan : PlanUse {
  LoopPlan(DIns *fe, const LoopSide *ls, char *const *bases, void *const *handlers, char *dloc, KWO_FRAME *df,
           RoundStep *local)
      : PlanUse(fe + ls->body, fe, (fe + ls->body)->at, bases, handlers, dloc, df->sp_base + 1, local, true,
                ls->rounds == kRoundsShort) {}
};
// A body that keeps handing back at once runs entry by entry, as does one
// whose rounds reach an entry no step stands for in most rounds (starting
// the rounds again would not pay): of 32 starts that ended there, fewer
// than 32 rounds run by steps.
void loop_missed(LoopSide *ls, const RoundsOut &o) {
  if ((o.how == R_BACK || o.how == R_LEAVE) && o.rounds < 4 && ++ls->misses >= 8) ls->rounds = kRoundsOff;
  if (o.how == R_OUT) {
    ls->out_rounds = (uint8_t)std::min(255, ls->out_rounds + o.rounds);
    if (++ls->outs >= 32) {
      if (ls->out_rounds < 32) ls->rounds = kRoundsOff;
      ls->outs = ls->out_rounds = 0;
    }
  }
}

// Whether the FOREACH loop set up at init, its usual round just made, has
// elements enough left that finding its body's steps pays.
KWO_HOT bool foreach_many(const UCHAR *init) {
  int64_t k;
  std::memcpy(&k, init + 48, 8);
  const auto *coll = static_cast<const KWO_VARIABLE *>(kwo_code_ptr(init, 24));
  return (int64_t)coll->value.arr->n_elts - k > 12;
}

// The rounds of the FOREACH loop whose step is fe, from its next round on,
// each round's element put in by the usual step (R_STEP: a step that is not
// the usual one, the loop's end included, for the entry to take).
__attribute__((noinline)) RoundsOut foreach_rounds(DIns *fe, char *const *bases, void *const *handlers, char *dloc,
                                                   uint64_t dlim, KWO_FRAME *df) {
  LoopSide *ls = loop_of(fe);
  RoundStep local[kRoundsMax + 1];
  LoopPlan plan(fe, ls, bases, handlers, dloc, df, local);
  RoundStep *const steps = plan.steps;
  const int n = plan.n;
  if (n < 0) {
    ls->rounds = kRoundsOff;
    return {R_OFF, nullptr, 0};
  }
  int rounds = 0;
  RoundsOut o;
  RoundRun c{steps, nullptr, df, &o};
  for (;;) {
    if (!round_body(c, steps + n)) {
      o.rounds = rounds;
      break;
    }
    rounds++;
    if (c.last) df->statement = c.last->statement;
    if (!foreach_step_usual(ls->init, dloc, dlim)) {
      o = {R_STEP, nullptr, rounds};
      break;
    }
    if (__builtin_expect(attention() != 0, 0)) {
      o = {R_ATTENTION, nullptr, rounds};
      break;
    }
  }
  plan.ended(o);
  loop_missed(ls, o);
  return o;
}

using RoundsRun = RoundsOut (*)(const RoundStep *, int, const RoundsLoop &, KWO_FRAME *);
RoundsRun rounds_run_of(int tc, bool step) {
  switch (tc) {
#define KWO_ROUNDS_RUN(c, n, T) \
  case c: return step ? rounds_run<T, c, true> : rounds_run<T, c, false>;
    KWO_DT_TYPES(KWO_ROUNDS_RUN)
#undef KWO_ROUNDS_RUN
    default: return nullptr;
  }
}

// The rounds of the loop whose step is fe, from its second round on (the
// step just made, another round to run): R_OFF when the body is none the
// steps run (the loop's record then says so).
__attribute__((noinline)) RoundsOut loop_rounds(DIns *fe, char *const *bases, void *const *handlers, char *dloc,
                                                uint64_t dlim, KWO_FRAME *df) {
  LoopSide *ls = loop_of(fe);
  RoundStep local[kRoundsMax + 1];
  LoopPlan plan(fe, ls, bases, handlers, dloc, df, local);
  RoundStep *const steps = plan.steps;
  const int n = plan.n;
  const bool step = ls->init[0] == OP_FOR_INIT_STEP;
  RoundsRun run = rounds_run_of(ls->init[3], step);
  if (n == kPlanDeclined) {
    // (A short run whose steps another loop's room holds: entry by entry.)
    ls->rounds = kRoundsFew;
    return {R_OFF, nullptr, 0};
  }
  if (n < 0 || !run) {
    ls->rounds = kRoundsOff;
    return {R_OFF, nullptr, 0};
  }
  // (The typed step found the set-up and its variable as it takes them.)
  int64_t off;
  std::memcpy(&off, ls->init + kwo_op::kForVar, 8);
  RoundsLoop lp{ls->init, reinterpret_cast<KWO_VARIABLE *>(dloc + off), dloc, dlim, false};
  // (The plan's cells are the same while it is kept, and so is this.)
  int8_t &written = plan.memo();
  if (written < 0) {
    written = 0;
    for (int i = 0; i < n; i++)
      if (steps[i].d == lp.var) written = 1;
  }
  lp.var_written = written != 0;
  if (n == 1 && !step && steps[0].fn != round_back && steps[0].entry->kind == K_BINOP && !steps[0].fused) {
    bool from_var;
    KWO_ALLTYPES y;
    RoundStep one = steps[0];
    if (RoundsSum sum = rounds_sum_plan(one, lp, one.entry->at[0], &from_var, &y)) return sum(one, from_var, y, lp, df);
  }
  RoundsOut o = run(steps, n, lp, df);
  plan.ended(o);
  loop_missed(ls, o);
  return o;
}

}  // namespace

}  // namespace kwo_interp
