// The call sites' own steps in the decoded form's loop: the flush of a
// call's arguments from the words its side record keeps, and the
// one-argument built-in functions an entry computes itself. Included by the
// loop's file alone (after interp_decoded_steps.h).
#pragma once
#include "compiler/hot_inline.h"
#include "arrays/rounding_kernel.h"
#include "operators/kernels_internal.h"
#include "values/convert_cvt.h"
#include "compiler/interp_decoded_steps.h"

namespace kwo_interp {

namespace {

// The stored form's copy of constant argument w's cell, refreshed from the
// code as the stored form's push refreshes it.
KWO_HOT KWO_VARIABLE *const_arg(const Decoded *dform, uint32_t w) {
  return const_cell(dform->const_src_of(value_of(w) / sizeof(KWO_VARIABLE)));
}

// The arguments of call entry dp written into their slots as the stored
// form pushed them (a scratch cell's value made a temporary), the operand
// stack's top published: what flush_args does, without looking the
// picture up.
// (keep: the top arguments left out, the operand stack's top below them;
// only where nargw == argc.)
KWO_HOT KWO_VARIABLE **call_flush(const DIns *dp, const CallSide *s, KWO_FRAME *df,
                                                               const Decoded *dform, char *const *bases,
                                                               int keep = 0) {
  if (__builtin_expect(s->nargw != s->argc, 0)) return flush_args(dp, df, dform, s->argc);
  KWO_VARIABLE **base = df->sp_base + 1;
  KWO_VARIABLE *scr = reinterpret_cast<KWO_VARIABLE *>(base_of(P_SLOT, bases));
  const int first = dp->depth - s->argc;
  for (int i = 0; i < s->argc - keep; i++) {
    const uint32_t w = arg_word(s, i);
    const int j = first + i;
    switch (place_of(w)) {
      case P_SLOT:
        if (scr[j].type != kScratchMark) {
          KWO_VARIABLE *t = kwo_temp::gettmp();
          *t = scr[j];
          t->flags = (UCHAR)(scr[j].flags | VAR_TEMPORARY);
          t->flags2 = 0;
          base[j] = t;
        }
        break;
      case P_LOCAL: base[j] = reinterpret_cast<KWO_VARIABLE *>(operand_at(w, bases)); break;
      case P_PARAM:
      case P_REF: base[j] = *reinterpret_cast<KWO_VARIABLE **>(operand_at(w, bases)); break;
      default: {
        // (The copy is refreshed from the code as the stored form's push
        // refreshes it.)
        base[j] = const_arg(dform, w);
        break;
      }
    }
    scr[j].type = kScratchMark;
  }
  KWO_VARIABLE **sp = df->sp_base + dp->depth - keep;
  KWO_InterpSP = sp;
  g_decoded_pos = {dp->at, sp};
  return sp;
}

// Argument i of direct site s bound to empty parameter p of the new frame
// (params, locals), the caller's slots scr (scratch cells) and slots
// (operand-stack cells) from slot first on: a named variable by reference,
// a plain number an entry made or a plain constant copied into the
// parameter's cell, anything else through the common binding.
KWO_HOT __attribute__((always_inline)) void bind_direct(const CallSide *s, int i, int p, int first,
                                                               KWO_VARIABLE **params, KWO_VARIABLE *locals,
                                                               KWO_VARIABLE *scr, KWO_VARIABLE **slots,
                                                               const Decoded *dform, char *const *bases) {
  const uint32_t w = arg_word(s, i);
  const int j = first + i;
  switch (place_of(w)) {
    case P_SLOT:
      if (scr[j].type != kScratchMark) {
        // (A scratch cell holds a plain number: the flush's temporary
        // moved into the cell is this copy.)
        KWO_VARIABLE *cell = &locals[p];
        params[p] = cell;
        *cell = scr[j];
        cell->flags2 = 0;
      } else {
        kwo_frame::bind_empty(params, locals, p, slots[j], true);
      }
      break;
    case P_LOCAL:
      kwo_frame::bind_empty(params, locals, p, reinterpret_cast<KWO_VARIABLE *>(operand_at(w, bases)), true);
      break;
    case P_PARAM:
    case P_REF:
      kwo_frame::bind_empty(params, locals, p, *reinterpret_cast<KWO_VARIABLE **>(operand_at(w, bases)), true);
      break;
    default: {
      // (A plain number from the form's copy of the constant, which the
      // typed entries read too.)
      const auto *k = reinterpret_cast<const KWO_VARIABLE *>(operand_at(w, bases));
      if (__builtin_expect(number_scalar(k), 1)) {
        KWO_VARIABLE *cell = &locals[p];
        params[p] = cell;
        *cell = *k;
        cell->flags2 = 0;
        cell->flags = 0;
      } else if (k->type == TYP_STRING && !(k->flags & (VAR_NOT_SCALAR | VAR_DYNAMIC | VAR_TEMPORARY))) {
        // (A scalar string owning no text: the copy the common binding makes
        // of the stored form's cell, which holds the same words.)
        KWO_VARIABLE *cell = &locals[p];
        params[p] = cell;
        *cell = *k;
        cell->flags2 = 0;
        cell->flags = (UCHAR)(k->flags & ~VAR_CONSTANT);
      } else {
        // (The stored form's copy refreshed from the code, as its push
        // refreshes it, and bound as the common binding binds it.)
        kwo_frame::bind_empty(params, locals, p, const_arg(dform, w), true);
      }
      break;
    }
  }
  // (The slot is the callee's now, as the flush leaves it.)
  scr[j].type = kScratchMark;
}

// A binding that failed (a copy of a constant array that finds no memory):
// new frame f given back and failed called before the error goes on.
template <class Failed>
[[noreturn]] __attribute__((noinline, cold)) void bind_failed(KWO_FRAME *f, const Failed &failed) {
  kwo_frame::frame_discard(f);
  failed();
  throw;
}

// The decoded form's call of r from df at positional site dp (its words
// known, nargw == argc), whose cache found r fit: the frame taken in the
// slot of its depth and each argument bound straight from the cell its word
// names (bind_direct), as the flush and the binding would bind what the
// flush wrote, with no operand-stack cell or temporary made. The new frame
// is the running one. Null (nothing done) when the frame takes no slot or
// its operands need another stack segment. (The first skip arguments are
// left unbound for the caller to bind: a method's receiver.)
template <class Failed>
KWO_HOT KWO_FRAME *call_direct(const DIns *dp, const CallSide *s, PROBLK *r, KWO_FRAME *df,
                               const Decoded *dform, char *const *bases, const Failed &failed, int skip = 0) {
  const int argc = s->argc;
  const int32_t d = KWO_FrameDepthOf(df) + 1;
  const int np = r->nparams, nl = std::max(r->nlocals, np);
  const int first = dp->depth - argc;
  KWO_VARIABLE **top = df->sp_base + dp->depth, **base = top - argc;
  if (__builtin_expect(!kwo_frame::slot_fits(d, nl, np) || !kwo_frame::stack_room(base, r), 0)) return nullptr;
  KWO_FRAME *f = kwo_frame::slot_frame(r, d, nl, np, argc);
  kwo_frame::slot_caller_side(f, df, base, argc);
  KWO_VARIABLE **params = f->params;
  KWO_VARIABLE *locals = f->locals;
  KWO_VARIABLE *scr = reinterpret_cast<KWO_VARIABLE *>(base_of(P_SLOT, bases));
  KWO_VARIABLE **slots = df->sp_base + 1;
  for (int j = first; j < first + skip; j++) scr[j].type = kScratchMark;
  try {
    // (One argument, the usual case, bound with no loop around it.)
    if (argc - skip == 1) {
      bind_direct(s, skip, skip, first, params, locals, scr, slots, dform, bases);
    } else {
      for (int i = skip; i < argc; i++) bind_direct(s, i, i, first, params, locals, scr, slots, dform, bases);
    }
  } catch (...) {
    bind_failed(f, failed);
  }
  kwo_frame::enter_decoded(f, r, base);
  return f;
}

// The same for a call with keywords (site s planned, its words known)
// bound by the keyword plan an earlier call from the site made
// (kwo_frame::call_planned_decoded's plan, which names each argument's
// parameter): the arguments in the routine's order are the words perm
// names (a site pushing them out of that order), else the words as pushed.
// Null (nothing done) when the plan does not hold for the site or the frame
// takes no slot or room.
template <class Failed>
KWO_HOT KWO_FRAME *call_direct_planned(const DIns *dp, const CallSide *s, PROBLK *r, KWO_FRAME *df,
                                       const Decoded *dform, char *const *bases, const Failed &failed) {
  const int argc = s->argc;
  const UCHAR *const perm = dp->at + KWO_OFF_CALL_PERM;
  const int first = dp->depth - argc;
  KWO_VARIABLE **top = df->sp_base + dp->depth, **base = top - argc;
  const kwo_frame::KwPlan *pp;
  KWO_FRAME *f = kwo_frame::planned_slot_frame(r, dp->at, argc, df, base, s->reorder, &pp);
  if (__builtin_expect(!f, 0)) return nullptr;
  const kwo_frame::KwPlan &plan = *pp;
  KWO_VARIABLE **params = f->params;
  KWO_VARIABLE *locals = f->locals;
  KWO_VARIABLE *scr = reinterpret_cast<KWO_VARIABLE *>(base_of(P_SLOT, bases));
  KWO_VARIABLE **slots = df->sp_base + 1;
  try {
    for (int k = 0; k < argc; k++)
      bind_direct(s, s->reorder ? perm[k] : k, plan.slot[k], first, params, locals, scr, slots, dform, bases);
  } catch (...) {
    bind_failed(f, failed);
  }
  kwo_frame::enter_decoded(f, r, base);
  return f;
}

// Argument i of site s (its words known) as the flush would push it: the
// named cell, a constant's cell in the code, or the slot's value (the
// scratch cell when it holds a plain number).
KWO_HOT KWO_VARIABLE *arg_cell(const DIns *dp, const CallSide *s, int i, KWO_FRAME *df, const Decoded *dform,
                               char *const *bases) {
  const uint32_t w = arg_word(s, i);
  switch (place_of(w)) {
    case P_SLOT: {
      const int j = dp->depth - s->argc + i;
      KWO_VARIABLE *scr = reinterpret_cast<KWO_VARIABLE *>(base_of(P_SLOT, bases));
      return scr[j].type != kScratchMark ? &scr[j] : df->sp_base[1 + j];
    }
    case P_LOCAL: return reinterpret_cast<KWO_VARIABLE *>(operand_at(w, bases));
    case P_PARAM:
    case P_REF: return *reinterpret_cast<KWO_VARIABLE **>(operand_at(w, bases));
    default: return const_arg(dform, w);
  }
}

// The value of one-argument built-in s (its QuickKind) for argument v into
// *out: its type, or 0 when the call takes the common way (v not a value
// the routine answers without a temporary of its own or an error).
// Whether the built-in of call site s may be computed in the entry: not
// disabled, not profiled.
KWO_HOT bool quick_open(const CallSide *s) {
  return !(s->sysrtn->flags & (KWO_SYSFUN_DEF_F_NOTDONE | KWO_SYSFUN_DEF_F_PROFILED));
}
// |x| of a signed integer, its negation wrapping as the loop's minus wraps
// it (the most negative value is its own).
template <class T>
KWO_HOT T abs_wrapped(T x) {
  return x < 0 ? unary_value(false, x) : x;
}
// N_ELEMENTS of v into n: false for an object (its class may answer the
// count) or a value still on the operand stack, which the call counts.
KWO_HOT bool plain_count(const KWO_VARIABLE *v, KWO_MEMINT *n) {
  const int t = v->type;
  if (t == kScratchMark || t == TYP_OBJREF) return false;
  *n = t == TYP_UNDEFINED ? 0 : (v->flags & VAR_ARRAY) ? v->value.arr->n_elts : 1;
  return true;
}
KWO_HOT int quick_builtin(CallSide *s, const KWO_VARIABLE *v, KWO_ALLTYPES *out) {
  if (!quick_open(s)) return 0;
  std::memset(out, 0, sizeof *out);
  const int t = v->type;
  switch (s->quick) {
    case Q_MATH:
    case Q_ABS: {
      if (!number_scalar(v)) return 0;
      if (s->quick == Q_MATH && (t == TYP_DOUBLE || t == TYP_FLOAT)) {
        // The table's kernel of a DOUBLE or a FLOAT for one value, called
        // as a function where it has one (the value's own type is the
        // result's).
        if (t == TYP_DOUBLE) {
          if (const kwo_ops::ScalarMathD f = kwo_ops::u_scalar_d[s->quick_arg]) {
            out->d = f(value_as<double>(v));
            return TYP_DOUBLE;
          }
        } else if (const kwo_ops::ScalarMathF f = kwo_ops::u_scalar_f[s->quick_arg]) {
          out->f = f(value_as<float>(v));
          return TYP_FLOAT;
        }
      }
      if (s->quick == Q_ABS) {
        // A real number's absolute value in its own type, as the kernels
        // give it (a signed integer's most negative value wraps to itself).
        switch (t) {
          case TYP_DOUBLE: out->d = std::fabs(value_as<double>(v)); return t;
          case TYP_FLOAT: out->f = std::fabs(value_as<float>(v)); return t;
          case TYP_INT: out->i = abs_wrapped(value_as<int16_t>(v)); return t;
          case TYP_LONG: out->l = abs_wrapped(value_as<int32_t>(v)); return t;
          case TYP_LONG64: out->l64 = abs_wrapped(value_as<int64_t>(v)); return t;
          case TYP_BYTE: out->c = value_as<uint8_t>(v); return t;
          case TYP_UINT: out->ui = value_as<uint16_t>(v); return t;
          case TYP_ULONG: out->ul = value_as<uint32_t>(v); return t;
          case TYP_ULONG64: out->ul64 = value_as<uint64_t>(v); return t;
          default: break;
        }
      }
      const KWO_UNOPREC *rec = s->quick == Q_ABS ? &KWO_UnOpRecAbs : &KWO_UnOpRecMath;
      const KWO_SYSRTN_GENERIC k = KWO_OpKernelDir[s->quick_arg][t];
      const int rt = rec->result_type[t], c = rec->conv_type[t];
      if (t != s->quick_seen) {
        if (!k || rt == TYP_UNDEFINED || rt == TYP_STRING || KWO_OpIsRefusalKernel(k)) return 0;
        s->quick_seen = (uint8_t)t;
      }
      KWO_ALLTYPES local{};
      const void *src = &v->value;
      if (c != t) {
        if (!typed_convert(t, c, &v->value, &local)) KWO_ConvertRun(&v->value, &local, 1, t, c, KWO_CONVERT_NORMAL);
        src = &local;
      }
      reinterpret_cast<KWO_UNOP_KERNEL>(k)(src, out, 1);
      return rt;
    }
    case Q_CONV:
      // (The same type answers the argument itself: the common way.)
      if (!number_scalar(v) || t == s->quick_arg) return 0;
      if (!typed_convert(t, s->quick_arg, &v->value, out))
        KWO_ConvertRun(&v->value, out, 1, t, s->quick_arg, KWO_CONVERT_NORMAL);
      return s->quick_arg;
    case Q_ROUND: {
      // (An integer answers itself: the common way.)
      if (!number_scalar(v)) return 0;
      const KWO_SYSRTN_GENERIC k = kwo_rounding_kernel(s->quick_arg, t);
      if (!k) return 0;
      reinterpret_cast<KWO_UNOP_KERNEL>(k)(&v->value, out, 1);
      return TYP_LONG;
    }
    case Q_NELEM: {
      KWO_MEMINT n;
      if (!plain_count(v, &n)) return 0;
      if ((KWO_ULONG64)n < 0x80000000ULL) {
        out->l = (KWO_LONG)n;
        return TYP_LONG;
      }
      out->l64 = (KWO_LONG64)n;
      return TYP_LONG64;
    }
    case Q_KWSET: {
      KWO_ULONG64 bits = 0;
      if (t == TYP_UNDEFINED || (t != kScratchMark && (v->flags & VAR_NULL))) {
        bits = 0;
      } else if (!number_scalar(v)) {
        return 0;
      } else {
        switch (t) {
          case TYP_BYTE: bits = v->value.c; break;
          case TYP_INT: case TYP_UINT: bits = (uint16_t)v->value.i; break;
          case TYP_LONG: case TYP_ULONG: bits = (uint32_t)v->value.l; break;
          case TYP_LONG64: case TYP_ULONG64: bits = (KWO_ULONG64)v->value.l64; break;
          case TYP_FLOAT: bits = v->value.f != 0.0f; break;  // (NaN is set)
          case TYP_DOUBLE: bits = v->value.d != 0.0; break;
          case TYP_COMPLEX: bits = v->value.cmp.r != 0.0f || v->value.cmp.i != 0.0f; break;
          case TYP_DCOMPLEX: bits = v->value.dcmp.r != 0.0 || v->value.dcmp.i != 0.0; break;
          default: return 0;
        }
      }
      out->i = bits != 0;
      return TYP_INT;
    }
    default: return 0;
  }
}

// ISHFT(v, k) without CIRCULAR of two integer scalars into *out: its type
// (v's), or 0 for the common way.
inline int quick_ishft(const CallSide *s, const KWO_VARIABLE *v, const KWO_VARIABLE *k, KWO_ALLTYPES *out) {
  if (!quick_open(s)) return 0;
  if (!number_scalar(v) || !number_scalar(k)) return 0;
  const int t = v->type, tk = k->type;
  if (!KWO_TYPE_IS_INTEGER(tk)) return 0;
  // (The count as LONG, as the routine converts it: every integer type has
  // a typed conversion.)
  const KWO_LONG count = tk == TYP_LONG ? k->value.l : converted<KWO_LONG>(k, (uint16_t)tk);
  std::memset(out, 0, sizeof *out);
  // (The routine's kernel for one value: the integer types, each shifting
  // its unsigned bit pattern.)
  switch (t) {
#define KWO_DISHFT(tc, n, T)                                                           \
  case tc: {                                                                           \
    using U = std::make_unsigned_t<T>;                                                 \
    const T z = (T)kwo_shift_bits<U>((U)value_as<T>(v), count);                        \
    std::memcpy(out, &z, sizeof z);                                                    \
    return t;                                                                          \
  }
    KWO_DT_INTS(KWO_DISHFT)
#undef KWO_DISHFT
    default: return 0;
  }
}

// l op r of two plain numbers as a typed handler computes them (one typed
// type, or a mixed pair the operator computes in one: mixed_types) into
// cell o: false for the others (the operator's scalar kernel then).
template <class T>
KWO_HOT bool pure_typed(int op, T x, T y, int tc, KWO_VARIABLE *o) {
  switch (op) {
#define KWO_PURE_ARITH(p)                      \
  case OP_##p:                                 \
    put_scalar(o, tc, arith<OP_##p, T>(x, y)); \
    return true;
    KWO_DT_ARITH(KWO_PURE_ARITH)
#undef KWO_PURE_ARITH
    case OP_XOR:
      if constexpr (std::is_integral_v<T>) {
        put_scalar(o, tc, int_arith<OP_XOR, T>(x, y));
        return true;
      }
      return false;
#define KWO_PURE_CMP(p)                                          \
  case OP_##p:                                                   \
    put_scalar(o, TYP_BYTE, (uint8_t)compare<OP_##p, T>(x, y)); \
    return true;
    KWO_DT_CMP(KWO_PURE_CMP)
#undef KWO_PURE_CMP
    default: return false;
  }
}
KWO_HOT bool pure_binary(int op, const KWO_VARIABLE *l, const KWO_VARIABLE *r, KWO_VARIABLE *o) {
  const uint16_t hl = head_of(l) & ~kLooseHead, hr = head_of(r) & ~kLooseHead;
  int tc = hl;
  if (hl != hr || !typed_type(hl)) {
    if ((hl | hr) >= 16) return false;
    tc = (__builtin_expect(g_mixed != nullptr, 1) ? *g_mixed : mixed_types())[op - OP_ADD][hl * 16 + hr];
    if (!tc) return false;
  }
  switch (tc) {
#define KWO_PURE_TYPE(t, n, T)                                                                       \
  case t:                                                                                            \
    return pure_typed<T>(op, hl == t ? value_as<T>(l) : converted<T>(l, hl),                        \
                         hr == t ? value_as<T>(r) : converted<T>(r, hr), t, o);
    KWO_DT_TYPES(KWO_PURE_TYPE)
#undef KWO_PURE_TYPE
    default: return false;
  }
}

// The tags of SELF a method's pure form reads, from object hv's instance
// data (one structure) into cells, each a plain scalar number; false when
// one is not (the call is made, which reports what it must).
KWO_HOT bool pure_tags(const PureForm &pf, const KWO_HEAPVAR *hv, KWO_VARIABLE *cells) {
  auto *sv = const_cast<KWO_VARIABLE *>(&hv->value);
  if ((head_of(sv) & kHolderMask) != kHolderHead || sv->value.s.arr->n_elts != 1) return false;
  for (int i = 0; i < pf.ntag; i++) {
    int t;
    const UCHAR *d = site_tag_data_at(pf.tags[i].at, pf.tags[i].id, sv, &t);
    if (!d || (unsigned)t >= 16 || !((kNumberTypes >> t) & 1)) return false;
    KWO_ALLTYPES v{};
    std::memcpy(&v, d, kEltSize[t]);
    put_scalar(&cells[i], t, v);
  }
  return true;
}

// Function r of the pure shape called with argc arguments, answered without
// a frame when nothing at its statement boundaries could run or be seen (no
// stepping, breakpoint, profiler, floating-point check, fired timer or
// pointer free waiting for a return) and every argument its expression reads
// is a plain number (arg(i): argument i's cell as the call would bind it):
// the value (*type, *out) as its code computes it (the typed handlers'
// arithmetic, else the operators' scalar kernels). Its two lines are marked
// run, as the call would mark them. False when the call must be made
// (nothing done).
// (Method: a function method's form, self the object the call is on, whose
// instance data its tag loads read.)
template <bool Method = false, class Arg>
KWO_HOT bool pure_value(const PureForm &pf, PROBLK *r, int argc, const Arg &arg, int *type, KWO_ALLTYPES *out,
                        const KWO_HEAPVAR *self = nullptr) {
  UCHAR *c = r->code;
  if (attention() != 0 || KWO_HeapPendingFreeCount || (r->flags & PROBLK_F_PROFILED) || c[0] != OP_LINE_FILE ||
      c[16] != OP_LINE || c[pf.end_line] != OP_LINE)
    return false;
  if (pf.params > argc) return false;
  KWO_VARIABLE tag[Method ? kPureTags : 1];
  if constexpr (Method) {
    if (pf.ntag && !pure_tags(pf, self, tag)) return false;
  }
  // A register's cell: a load's (null for an argument that is no plain
  // number: the call is made), or an operation's value.
  KWO_VARIABLE cell[kPureOps];
  auto load_of = [&](const PureLoad &ld) __attribute__((always_inline)) -> const KWO_VARIABLE * {
    if (ld.kind == PL_CONST) return &pf.consts[ld.index];
    if constexpr (Method) {
      if (ld.kind == PL_TAG) return &tag[ld.index];
    }
    const KWO_VARIABLE *v = arg(ld.index);
    return number_scalar(v) ? v : nullptr;
  };
  auto operand = [&](uint8_t k) __attribute__((always_inline)) -> const KWO_VARIABLE * {
    return k >= pf.nload ? &cell[k - pf.nload] : load_of(pf.load[k]);
  };
  const CallSide *quick = nullptr;
  if (pf.one_op) {
    // (The commonest expression, `a op b`, without the operations' loop.)
    const KWO_VARIABLE *x = load_of(pf.one[0]), *y = load_of(pf.one[1]);
    if (!x || !y) return false;
    if (!pure_binary(pf.ops[0].op, x, y, &cell[0])) {
      KWO_ALLTYPES v;
      int t;
      if (!scalar_kernel(pf.ops[0].op, x, y, &v, &t)) return false;
      put_scalar(&cell[0], t, v);
    }
  } else {
    for (int i = 0; i < pf.nop; i++) {
      const PureOp &p = pf.ops[i];
      KWO_VARIABLE *o = &cell[i];
      const KWO_VARIABLE *x = operand(p.a);
      if (!x) return false;
      if (__builtin_expect(p.kind == PS_BINARY, 1)) {
        const KWO_VARIABLE *y = operand(p.b);
        if (!y) return false;
        if (!pure_binary(p.op, x, y, o)) {
          KWO_ALLTYPES v;
          int t;
          if (!scalar_kernel(p.op, x, y, &v, &t)) return false;
          put_scalar(o, t, v);
        }
      } else if (p.kind == PS_QUICK) {
        // (A built-in the callee's entry computes itself: its arithmetic.)
        KWO_ALLTYPES v;
        const int t = quick_builtin(pf.quick[p.op], x, &v);
        if (!t) return false;
        put_scalar(o, t, v);
        quick = pf.quick[p.op];
      } else {
        KWO_ALLTYPES v;
        int t;
        if (!scalar_unary(OP_NEG, x, &v, &t)) return false;
        put_scalar(o, t, v);
      }
    }
  }
  const KWO_VARIABLE *res = &cell[pf.nop - 1];
  *type = res->type;
  *out = res->value;
  if (!(c[1] & 0x1)) c[1] |= 0x1;
  if (!(c[17] & 0x1)) c[17] |= 0x1;
  if (!(c[pf.end_line + 1] & 0x1)) c[pf.end_line + 1] |= 0x1;
  if (quick) {
    // (What the built-in's call leaves, as the callee's entry leaves it.)
    KWO_InterpFunctionCall = true;
    KWO_InterpCallPosition = quick->resume;
  }
  return true;
}
// The same at direct site s: each argument's cell named by its word (a
// constant's the form's own copy, which the typed entries read).
template <bool Method = false>
KWO_HOT bool pure_site_value(const PureForm &pf, PROBLK *r, const DIns *dp, const CallSide *s, KWO_FRAME *df,
                             const Decoded *dform, char *const *bases, int *type, KWO_ALLTYPES *out,
                             const KWO_HEAPVAR *self = nullptr) {
  auto arg = [&](int i) __attribute__((always_inline)) -> const KWO_VARIABLE * {
    const uint32_t w = arg_word(s, i);
    return place_of(w) == P_CONST ? reinterpret_cast<const KWO_VARIABLE *>(operand_at(w, bases))
                                  : arg_cell(dp, s, i, df, dform, bases);
  };
  return pure_value<Method>(pf, r, s->argc, arg, type, out, self);
}
// The cell a procedure of the pure shape stores its value (type tc) into
// at direct site s: the variable the site binds to its out parameter (a
// local, or what a parameter or reference of the caller names) when it
// takes a plain value as it stands; null when the call must be made (an
// expression's or a constant's cell, which the store refuses or drops, or
// a cell holding something the store must release).
KWO_HOT KWO_VARIABLE *pure_out_cell(const PureForm &pf, const DIns *dp, const CallSide *s, KWO_FRAME *df,
                                   const Decoded *dform, char *const *bases, int tc) {
  if (pf.out >= s->argc) return nullptr;
  const Place p = place_of(arg_word(s, pf.out));
  if (p != P_LOCAL && p != P_PARAM && p != P_REF) return nullptr;
  KWO_VARIABLE *v = arg_cell(dp, s, pf.out, df, dform, bases);
  return takes_plain(v, tc) ? v : nullptr;
}

// ---- Routines called by name ----

// The compiled routines CALL_FUNCTION and CALL_PROCEDURE found by their
// names lately: the name as written, whether a function, and the routine
// the lookup answers for it while no routine is compiled or freed and no
// built-in is added (none of the name when it was found).
struct NameFront {
  uint64_t generation;
  KWO_LONG64 builtins;  // the nodes of the built-ins' tree then
  PROBLK *routine;
  uint32_t len;
  bool fn;
  char name[48];
};
NameFront g_name_front[64];

// The slot of a name of len bytes in the fronts below (64 each): from its
// length and its first and last eight bytes (the fronts compare the whole
// name, so a name that shares them with another only shares its slot).
inline uint32_t name_slot(const char *s, uint32_t len) {
  uint64_t h;
  if (len >= 8) {
    uint64_t lo, hi;
    std::memcpy(&lo, s, 8);
    std::memcpy(&hi, s + len - 8, 8);
    h = (lo * 0x9e3779b97f4a7c15ull) ^ (hi * 0xc2b2ae3d27d4eb4full) ^ len;
  } else {
    h = len;
    for (uint32_t i = 0; i < len; i++) h = (h << 8) | (UCHAR)s[i];
    h *= 0x9e3779b97f4a7c15ull;
  }
  return (uint32_t)(h >> 58);
}
// Whether the len bytes at a and b are the same (a name of the fronts).
inline bool same_name(const char *a, const char *b, uint32_t len) {
  if (len < 8 || len > 16) return std::memcmp(a, b, len) == 0;
  uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, a, 8);
  std::memcpy(&b0, b, 8);
  std::memcpy(&a1, a + len - 8, 8);
  std::memcpy(&b1, b + len - 8, 8);
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}
inline NameFront &name_front(const char *s, uint32_t len) { return g_name_front[name_slot(s, len)]; }

// The name argument nv of a call by name, when the front holds it.
inline PROBLK *named_routine(const KWO_VARIABLE *nv, bool fn) {
  if (nv->type != TYP_STRING || (nv->flags & VAR_NOT_SCALAR)) return nullptr;
  const uint32_t len = (uint32_t)nv->value.str.slen;
  if (len == 0 || len > sizeof NameFront::name) return nullptr;
  const NameFront &e = name_front(nv->value.str.s, len);
  const KWO_RBTREE *sys = fn ? KWO_RBtreeSystemFunctions : KWO_RBtreeSystemProcedures;
  if (e.generation != kwo_method_generation || e.builtins != sys->n_nodes || e.len != len || e.fn != fn ||
      !same_name(e.name, nv->value.str.s, len))
    return nullptr;
  return e.routine;
}

// The call cache of routine r, called through a name in a value
// (CALL_FUNCTION, CALL_PROCEDURE, CALL_METHOD) from a loop of generation
// gen at waiting depth depth, when the loop may go on in r's decoded form
// with a frame the decoded call makes (its form built first when it has
// none yet); null otherwise. (The arguments' fit is the caller's to test.)
inline CallCache *named_front(PROBLK *r, uint64_t gen, int depth) {
  if (!kwo_frame::site_live(r) || depth >= kDecodedDepth - 1) return nullptr;
  CallCache *front = call_front(r);
  Decoded *d = front->routine == r && front->code == r->code && front->generation == gen ? front->form
                                                                                         : call_form_slow(r, front);
  if (!d || !front->entry || front->generation != gen ||
      d->local_limit > (uint64_t)std::max(r->nlocals, r->nparams) * sizeof(KWO_VARIABLE))
    return nullptr;
  return front;
}

// After the common call by the name in buf (len bytes) made a frame of r:
// r goes into the front when the lookup answers it for the name.
__attribute__((noinline)) void note_named(const char *buf, uint32_t len, bool fn, PROBLK *r) {
  if (len == 0 || len > sizeof NameFront::name || !r) return;
  std::string name(buf, len);
  KWO_IDENT *id = KWO_IdentHash(name.c_str(), 0, KWO_IDENT_UPCASE, MSG_RET, nullptr);
  KWO_RBTREE *sys = fn ? KWO_RBtreeSystemFunctions : KWO_RBtreeSystemProcedures;
  if (!id || KWO_RBtreeSearch_ID(sys, id)) return;
  if (KWO_RBtreeSearch_ID(fn ? KWO_RBtreeUserFunctions : KWO_RBtreeUserProcedures, id) != r) return;
  NameFront &e = name_front(buf, len);
  e.generation = kwo_method_generation;
  e.builtins = sys->n_nodes;
  e.routine = r;
  e.len = len;
  e.fn = fn;
  std::memcpy(e.name, buf, len);
}

// The method names CALL_METHOD was given lately, as written, with the
// identifier the common call makes of each: none for a name it takes
// another way (CLASS.METHOD, CLASS::METHOD, INIT and CLEANUP).
struct MethodNameFront {
  KWO_IDENT *id;
  uint32_t len;
  char name[48];
};
MethodNameFront g_method_names[64];

// The identifier of CALL_METHOD's name argument nv, or null when the common
// call must take it.
__attribute__((noinline)) KWO_IDENT *method_name_slow(const KWO_VARIABLE *nv) {
  const uint32_t len = (uint32_t)nv->value.str.slen;
  std::string name(nv->value.str.s, len);
  for (char &c : name) c = (char)std::toupper((unsigned char)c);
  if (name.find('.') != std::string::npos || name.find("::") != std::string::npos || name == "INIT" ||
      name == "CLEANUP" || name.find('\0') != std::string::npos)
    return nullptr;
  KWO_IDENT *id = KWO_IdentHash(name.c_str(), 0, 0, MSG_RET, nullptr);
  if (!id) return nullptr;
  MethodNameFront &e = g_method_names[name_slot(nv->value.str.s, len)];
  e.id = id;
  e.len = len;
  std::memcpy(e.name, nv->value.str.s, len);
  return id;
}
inline KWO_IDENT *method_name(const KWO_VARIABLE *nv) {
  if (nv->type != TYP_STRING || (nv->flags & VAR_NOT_SCALAR)) return nullptr;
  const uint32_t len = (uint32_t)nv->value.str.slen;
  if (len == 0 || len > sizeof MethodNameFront::name) return nullptr;
  const MethodNameFront &e = g_method_names[name_slot(nv->value.str.s, len)];
  if (e.id && e.len == len && same_name(e.name, nv->value.str.s, len)) return e.id;
  return method_name_slow(nv);
}

}  // namespace

}  // namespace kwo_interp
