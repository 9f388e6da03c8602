// The interpreter loop: an activation's entry (interpreter), the dispatch of
// compiled instructions on the operand stack with the frequent ones and their
// fused forms inline, and the way into the decoded form. Statement boundaries
// and stops are in interp_attention.cpp, calls and returns in interp_call.cpp,
// error recovery in interp_unwind.cpp, the decoded form's loop in
// interp_decoded_loop.cpp.
#include "compiler/hot_inline.h"
#include "compiler/frame_fast.h"
#include "compiler/frame_planned.h"
#include "compiler/interp_act.h"
#include "compiler/interp_const.h"
#include "compiler/interp_decoded.h"
#include "compiler/interp_decoded_loop.h"
#include "compiler/interp_int.h"
#include "compiler/interp_scalar.h"
#include "compiler/tag_fetch.h"
#include "runtime/depth_guard.h"
#include "values/structref_quick.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

KWO_VARIABLE **KWO_InterpSP = nullptr;
KWO_INTERP_ATTENTION KWO_InterpAttention = {};
UCHAR KWO_InterpBreakpointFlag = 0;
int32_t KWO_InterpStepCount = 0;
int32_t KWO_InterpFunctionCall = 0;
UCHAR *KWO_InterpCallPosition = nullptr;
UCHAR KWO_InterpRefDepth = 0;
uint32_t KWO_InterpDisabledFeatures = 0;
int32_t KWO_InterpExitStatus = 0;

namespace kwo_interp {

KWO_VARIABLE *const_cell_slow(UCHAR *cell) {
  static std::unordered_map<const UCHAR *, std::unique_ptr<KWO_VARIABLE>> cache;
  auto &slot = cache[cell];
  if (!slot) slot.reset(new KWO_VARIABLE);
  std::memcpy(slot.get(), cell, sizeof(KWO_VARIABLE));
  return slot.get();
}

}  // namespace kwo_interp

using namespace kwo_interp;

namespace {

// The cell a local-push instruction at ins names, or null for another instruction.
inline KWO_VARIABLE *pushed_local(UCHAR *ins, int *len) {
  KWO_FRAME *f = KWO_FrameCurrent;
  int64_t off;
  if (ins[0] == OP_PUSH_LOCAL_SHORT) {
    off = kwo_code_u16(ins, 2);
    *len = 4;
  } else if (ins[0] == OP_PUSH_LOCAL) {
    off = kwo_code_i32(ins, 4);
    *len = 8;
  } else {
    return nullptr;
  }
  if ((uint64_t)off >= (uint64_t)f->n_locals * sizeof(KWO_VARIABLE)) return nullptr;
  return reinterpret_cast<KWO_VARIABLE *>(reinterpret_cast<char *>(f->locals) + off);
}

inline KWO_VARIABLE *local_cell(int64_t off, bool alt) {
  KWO_FRAME *f = KWO_FrameCurrent;
  // The compiler's cell offsets are whole cells: a cell of the frame's own is
  // found without a division.
  if ((uint64_t)off < (uint64_t)f->n_locals * sizeof(KWO_VARIABLE))
    return reinterpret_cast<KWO_VARIABLE *>(reinterpret_cast<char *>(f->locals) + off);
  return kwo_frame_local(f, off, alt);
}

// The operand a push instruction at ins would push, found without side
// effects; null for other instructions and cells that need the general path.
inline KWO_VARIABLE *peek_operand(UCHAR *ins, KWO_VARIABLE *scratch, int *len) {
  switch (ins[0]) {
    case OP_PUSH_LOCAL_SHORT:
    case OP_PUSH_LOCAL:
      return pushed_local(ins, len);
    case OP_PUSH_PARAM: {
      KWO_FRAME *f = KWO_FrameCurrent;
      int n = kwo_code_u16(ins, 2);
      *len = 4;
      return n < f->n_params ? f->params[n] : &f->locals[n];
    }
    case OP_PUSH_CONST:
      std::memcpy(scratch, ins + KWO_OFF_CONST_CELL, sizeof *scratch);
      *len = KWO_LEN_CONST;
      return (scratch->flags & VAR_TEMPORARY) ? nullptr : scratch;
    default:
      return nullptr;
  }
}

// Instruction classes the fused step looks for, by opcode: the length of a
// push peek_operand reads (0 for other instructions), the inline operators,
// and the local pushes a result may be stored through.
struct FuseTables {
  UCHAR push_len[256] = {};
  bool binop[256] = {};
  UCHAR local_len[256] = {};
  constexpr FuseTables() {
    push_len[OP_PUSH_LOCAL_SHORT] = push_len[OP_PUSH_PARAM] = 4;
    push_len[OP_PUSH_LOCAL] = 8;
    push_len[OP_PUSH_CONST] = KWO_LEN_CONST;
    for (int o : {OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_EQ, OP_NE, OP_LE, OP_LT, OP_GE, OP_GT}) binop[o] = true;
    local_len[OP_PUSH_LOCAL_SHORT] = 4;
    local_len[OP_PUSH_LOCAL] = 8;
  }
};
constexpr FuseTables kFuse;

// v.name = x with x a local, parameter or constant of the tag's own type, a
// plain scalar tag of one structure (or of an object's instance data inside
// a method): TAGREF_BEGIN, TAG, the push and TAGREF_STORE in one step.
// Answers the next instruction, or null to go the general way.
UCHAR *fused_tag_store(UCHAR *ins, KWO_VARIABLE **&sp) {
  UCHAR *push = ins + 17;
  if (ins[1] != OP_TAG || !kFuse.push_len[push[0]]) return nullptr;
  KWO_VARIABLE scratch;
  int len = 0;
  KWO_VARIABLE *v = peek_operand(push, &scratch, &len);
  if (!v || push[len] != OP_TAGREF_STORE || push[len + 1] != 1) return nullptr;
  KWO_VARIABLE *base = sp[0];
  auto *id = static_cast<KWO_IDENT *>(kwo_code_ptr(ins + 1, 8));
  if (!id || (base->flags & (VAR_CONSTANT | VAR_TEMPORARY)) || (v->flags & (VAR_NOT_SCALAR | VAR_NULL))) return nullptr;
  KWO_STRUCTDEF_TAG *t;
  UCHAR *dst = kwo_struct::quick_tag(base, id, &t);
  if (!dst || t->var.type != v->type || (t->var.flags & VAR_BOOLEAN)) return nullptr;
  switch (v->type) {
    case TYP_LONG: std::memcpy(dst, &v->value.l, sizeof(KWO_LONG)); break;
    case TYP_LONG64: std::memcpy(dst, &v->value.l64, sizeof(KWO_LONG64)); break;
    case TYP_DOUBLE: std::memcpy(dst, &v->value.d, sizeof(double)); break;
    default: KWO_DataCopyOwned(dst, reinterpret_cast<UCHAR *>(&v->value), &t->var, 1); break;
  }
  sp--;
  return push + len + 2;
}

// The commonest fused form, every operand a short local push: "x = a op b"
// or "x op= b" with x, a and b cells of the frame, of one arithmetic type.
// Answers the instruction after the store, or null for fused_assign.
KWO_HOT UCHAR *fused_locals(UCHAR *ins) {
  if (ins[4] != OP_PUSH_LOCAL_SHORT) return nullptr;
  UCHAR *p = ins + 8;
  bool swap = false;
  if (p[0] == OP_ROTATE) {
    if (p[1] != 0 || kwo_code_u16(p, 2) != 1) return nullptr;
    swap = true;
    p += 4;
  }
  if (p[2] != OP_PUSH_LOCAL_SHORT || p[6] != OP_ASSIGN) return nullptr;
  KWO_FRAME *f = KWO_FrameCurrent;
  const uint64_t lim = (uint64_t)f->n_locals * sizeof(KWO_VARIABLE);
  uint64_t o1 = kwo_code_u16(ins, 2), o2 = kwo_code_u16(ins, 6), ox = kwo_code_u16(p, 4);
  if (o1 >= lim || o2 >= lim || ox >= lim) return nullptr;
  char *base = reinterpret_cast<char *>(f->locals);
  auto *l = reinterpret_cast<KWO_VARIABLE *>(base + (swap ? o2 : o1));
  auto *r = reinterpret_cast<KWO_VARIABLE *>(base + (swap ? o1 : o2));
  auto *x = reinterpret_cast<KWO_VARIABLE *>(base + ox);
  if (!plain_target(x) || !same_type_arith(p[0], l, r, x)) return nullptr;
  return p + 7;
}

// True when the instructions at ins may have the shape fused_assign handles
// (two pushes, the optional exchange, an inline operator, a local push and a
// store), checked on the opcodes alone before the call. l1 is the length of
// the push at ins.
KWO_HOT bool fused_shape(const UCHAR *ins, int l1) {
  int l2 = kFuse.push_len[ins[l1]];
  if (!l2) return false;
  const UCHAR *q = ins + l1 + l2;
  if (q[0] == OP_ROTATE) q += 4;
  if (!kFuse.binop[q[0]]) return false;
  int lx = kFuse.local_len[q[2]];
  return lx && q[2 + lx] == OP_ASSIGN;
}

// "x = a op b" and "x op= b" on plain numeric scalars (two pushes, the
// exchange of a compound assignment, the operator, the push of x and the
// store) run as one step with the same outcome. l1 is the length of the push
// at ins. Answers the instruction after the store, or null when the general
// path must run. The shape is checked on the opcodes first; the frame is
// read once.
UCHAR *fused_assign(UCHAR *ins, int l1) {
  int l2 = kFuse.push_len[ins[l1]];
  if (!l2) return nullptr;
  UCHAR *p = ins + l1 + l2;
  bool swap = false;
  if (p[0] == OP_ROTATE && p[1] == 0 && kwo_code_u16(p, 2) == 1) {
    swap = true;
    p += 4;
  }
  if (!kFuse.binop[p[0]]) return nullptr;
  int lx = kFuse.local_len[p[2]];
  if (!lx || p[2 + lx] != OP_ASSIGN) return nullptr;
  KWO_FRAME *f = KWO_FrameCurrent;
  char *locals = reinterpret_cast<char *>(f->locals);
  const uint64_t lim = (uint64_t)f->n_locals * sizeof(KWO_VARIABLE);
  auto operand = [&](UCHAR *q, KWO_VARIABLE *scratch) -> KWO_VARIABLE * {
    uint64_t off;
    switch (q[0]) {
      case OP_PUSH_LOCAL_SHORT: off = kwo_code_u16(q, 2); break;
      case OP_PUSH_LOCAL: off = (uint64_t)(int64_t)kwo_code_i32(q, 4); break;
      case OP_PUSH_PARAM: {
        int n = kwo_code_u16(q, 2);
        return n < f->n_params ? f->params[n] : &f->locals[n];
      }
      default:
        std::memcpy(scratch, q + KWO_OFF_CONST_CELL, sizeof *scratch);
        return (scratch->flags & VAR_TEMPORARY) ? nullptr : scratch;
    }
    return off < lim ? reinterpret_cast<KWO_VARIABLE *>(locals + off) : nullptr;
  };
  KWO_VARIABLE c1, c2;
  KWO_VARIABLE *l = operand(ins, &c1);
  if (!l) return nullptr;
  KWO_VARIABLE *r = operand(ins + l1, &c2);
  if (!r) return nullptr;
  if (swap) std::swap(l, r);
  uint64_t xoff = lx == 4 ? kwo_code_u16(p + 2, 2) : (uint64_t)(int64_t)kwo_code_i32(p + 2, 4);
  if (xoff >= lim) return nullptr;
  auto *x = reinterpret_cast<KWO_VARIABLE *>(locals + xoff);
  if (!plain_target(x)) return nullptr;
  UCHAR *next = p + 2 + lx + 1;
  if (same_type_arith(p[0], l, r, x)) return next;
  Quick q;
  if (!scalar_binop_fast(p[0], l, r, &q)) return nullptr;
  if (l != &c1 && l != &c2) free_temp(l);
  if (r != l && r != &c1 && r != &c2) free_temp(r);
  store_scalar(x, q);
  x->flags = 0;
  x->flags2 = 0;
  return next;
}

// "v op w" with v the cell the push at ins names and w the operand of the
// push after it (a local, a parameter or a constant, read from the code where
// it lies), both plain numeric scalars, followed by an inline operator that
// is not stored into a variable (fused_assign's form): no operand is pushed;
// a comparison tested by the conditional jump that follows branches without
// making its BYTE 0 or 1, any other result is pushed as a temporary. l1 and
// l2 are the lengths of the two pushes. Answers the next instruction (*back
// set when it is a backward jump), or null when the instructions must run
// one by one.
KWO_HOT UCHAR *push_binop(UCHAR *ins, int l1, int l2, KWO_VARIABLE *v,
                                                        KWO_VARIABLE **&sp, bool *back) {
  UCHAR *w = ins + l1;
  UCHAR *p = w + l2;
  int op = p[0];
  KWO_VARIABLE c;
  KWO_VARIABLE *r;
  switch (w[0]) {
    case OP_PUSH_CONST:
      std::memcpy(&c, w + KWO_OFF_CONST_CELL, sizeof c);
      if (c.flags & VAR_TEMPORARY) return nullptr;
      r = &c;
      break;
    case OP_PUSH_PARAM: {
      KWO_FRAME *f = KWO_FrameCurrent;
      int n = kwo_code_u16(w, 2);
      r = n < f->n_params ? f->params[n] : &f->locals[n];
      break;
    }
    default: {
      KWO_FRAME *f = KWO_FrameCurrent;
      uint64_t off = w[0] == OP_PUSH_LOCAL_SHORT ? kwo_code_u16(w, 2) : (uint64_t)(int64_t)kwo_code_i32(w, 4);
      if (off >= (uint64_t)f->n_locals * sizeof(KWO_VARIABLE)) return nullptr;
      r = reinterpret_cast<KWO_VARIABLE *>(reinterpret_cast<char *>(f->locals) + off);
      break;
    }
  }
  Quick q;
  if (!scalar_binop_fast(op, v, r, &q)) return nullptr;
  free_temp(v);
  if (r != v && r != &c) free_temp(r);
  UCHAR *after = p + 2;
  if (op >= OP_EQ && op <= OP_GT && (after[0] == OP_JUMP_FALSE || after[0] == OP_JUMP_FALSE_PRED)) {
    UCHAR *to = q.bits ? after + 8 : after + kwo_code_i32(after, 4);
    *back = to <= after;
    return to;
  }
  // A pool that must grow may fail: the stack is then as the handler found it.
  KWO_VARIABLE *t = kwo_temp::g_free ? kwo_temp::take_cell() : (KWO_InterpSP = sp, KWO_Gettmp());
  store_scalar(t, q);
  *++sp = t;
  return after;
}

using namespace kwo_decoded;

// FOR step without an increment on a LONG, LONG64 or INT variable kept in
// place; answers false when the general step must run.
template <class T>
inline bool for_step_plain(KWO_VARIABLE *var, UCHAR *init, bool *go) {
  T v, lim;
  std::memcpy(&v, &var->value, sizeof v);
  std::memcpy(&lim, init + 24, sizeof lim);
  *go = v < lim;
  using U = std::make_unsigned_t<T>;
  v = (T)(U)((U)v + (U)1);
  std::memcpy(&var->value, &v, sizeof v);
  return true;
}

// The step of a FOR loop set up by init (no increment) on its variable var,
// when that is a scalar of the loop's type, INT, LONG or LONG64; *go tells
// whether another round runs. False when the general step must run.
KWO_HOT bool for_step_var(KWO_VARIABLE *var, UCHAR *init, bool *go) {
  int t = init[3];
  return !(var->flags & VAR_NOT_SCALAR) && var->type == t &&
         ((t == TYP_LONG && for_step_plain<int32_t>(var, init, go)) ||
          (t == TYP_LONG64 && for_step_plain<int64_t>(var, init, go)) ||
          (t == TYP_INT && for_step_plain<int16_t>(var, init, go)));
}

// Runs the decoded form from e in the current frame; an error jump leaving
// it hands g_decoded_pos to the stored form's loop.
inline DecodedExit run_decoded(DIns *e, KWO_VARIABLE **sp) {
  struct Active {
    DecodedPos outer = g_decoded_pos;
    Active() { ++g_decoded_active; }
    ~Active() { --g_decoded_active; }
  } active;
  g_decoded_pos = {e->at, sp};
  // (The frames its calls made are opened by the loop itself as it leaves,
  // by a hand-back or an error, while its waiting entries are there.)
  try {
    DecodedExit x = decoded_loop(e, KWO_FrameCurrent, sp, nullptr);
    g_decoded_pos = active.outer;
    return x;
  } catch (...) {
    DecodedPos here = g_decoded_pos;
    g_decoded_pos = active.outer;
    g_decoded_thrown = here;
    throw;
  }
}

// Runs instructions until the activation leaves.
UCHAR *run(Act &a) {
  // The program counter and the operand-stack position stay in registers:
  // the activation record gets them (KWO_SAVE) before a helper that reads or
  // moves them runs and they are taken back (KWO_LOAD) after it, and on an
  // error jump leaving the loop.
  UCHAR *pc = a.pc;
  KWO_VARIABLE **sp = a.sp;
#define KWO_SAVE() (a.pc = pc, a.sp = sp)
#define KWO_LOAD() (pc = a.pc, sp = a.sp)
  // The frequent instructions end by jumping straight to the handler of the
  // next one, so that each has its own indirect jump for the branch
  // predictor; every other instruction goes through the switch.
  void *direct[256];
  for (void *&d : direct) d = &&L_switch;
  direct[OP_PUSH_LOCAL] = &&L_push_local;
  direct[OP_PUSH_LOCAL_SHORT] = &&L_push_local_short;
  direct[OP_PUSH_PARAM] = &&L_push_param;
  direct[OP_PUSH_CONST] = &&L_push_const;
  direct[OP_ASSIGN] = &&L_assign;
  for (int o : {OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MIN, OP_MAX, OP_POW, OP_MOD, OP_AND, OP_OR, OP_XOR, OP_EQ, OP_NE,
                OP_LE, OP_LT, OP_GE, OP_GT, OP_MATMUL, OP_MATMUL2})
    direct[o] = &&L_binop;
  direct[OP_JUMP] = &&L_jump;
  direct[OP_JUMP_FALSE] = direct[OP_JUMP_FALSE_PRED] = &&L_jump_false;
  direct[OP_LINE] = &&L_line;
  direct[OP_LINE_FILE] = &&L_line_file;
  direct[OP_FOR_NEXT] = &&L_for_next;
  direct[OP_CALL] = &&L_call;
  direct[OP_RETURN] = direct[OP_RETURN_END] = &&L_return;
  direct[OP_POP] = direct[OP_SWITCH_END] = &&L_pop;
  direct[OP_TAGREF_BEGIN] = &&L_tagref_begin;
#define KWO_NEXT()                                                   \
  do {                                                              \
    ins = pc;                                                       \
    op = ins[0];                                                    \
    if (__builtin_expect(kwo_decoded::g_counting, 0)) kwo_decoded::count_stored(op); \
    goto *direct[op];                                               \
  } while (0)
  // After a jump: a backward one starts another round of a loop.
#define KWO_ROUND_POLL()                                                                  \
  do {                                                                                    \
    if (__builtin_expect(round_attention() != 0, 0)) goto L_round; \
  } while (0)
#define KWO_LOOP_POLL()                  \
  do {                                   \
    if (pc <= ins) KWO_ROUND_POLL();     \
  } while (0)
  // A push of v (l1 bytes long) followed by another push and an inline
  // operator: "x = a op b" and "x op= b" by fused_assign, the others by
  // push_binop, each as one step.
#define KWO_PUSH_BINOP(l1, v)                                                     \
  do {                                                                            \
    if (int l2 = kFuse.push_len[ins[l1]]) {                                       \
      UCHAR *q = ins + (l1) + l2;                                                 \
      UCHAR *next = nullptr;                                                      \
      bool back = false;                                                          \
      KWO_VARIABLE **t = sp;                                                      \
      if (q[0] == OP_ROTATE) {                                                    \
        next = fused_assign(ins, l1);                                             \
      } else if (kFuse.binop[q[0]]) {                                             \
        int lx = kFuse.local_len[q[2]];                                           \
        next = lx && q[2 + lx] == OP_ASSIGN ? fused_assign(ins, l1) : push_binop(ins, l1, l2, v, t, &back); \
      }                                                                           \
      if (next) {                                                                 \
        sp = t;                                                                   \
        pc = next;                                                                \
        if (back) KWO_ROUND_POLL();                                               \
        KWO_NEXT();                                                               \
      }                                                                           \
    }                                                                             \
  } while (0)
  // Runs the decoded form from entry e and goes on where it hands back; an
  // error jump leaving it takes the position it reached.
#define KWO_RUN_DECODED(e)                    \
  do {                                        \
    DecodedExit x;                            \
    try {                                     \
      x = run_decoded(e, sp);                 \
    } catch (...) {                           \
      pc = g_decoded_thrown.pc;               \
      sp = g_decoded_thrown.sp;               \
      throw;                                  \
    }                                         \
    pc = x.pc;                                \
    sp = x.sp;                                \
    if (x.kind == X_UNWOUND) {                \
      KWO_SAVE();                             \
      return leave(a, nullptr, false);        \
    }                                         \
    if (x.kind == X_ATTR) a.attr_mode = true; \
    if (x.kind == X_ROUND) goto L_round;      \
    KWO_NEXT();                               \
  } while (0)
  UCHAR *ins;
  UCHAR op;
  // An error jump leaving the loop hands the record the last position.
  try {
  for (;;) {
    KWO_NEXT();
  L_round:
    // The next round of a loop starts at pc; stop before it or go on.
    KWO_SAVE();
    if (loop_poll(a)) return stop_at(a, a.pc);
    KWO_NEXT();
  L_switch:
    switch (op) {
      case OP_PUSH_LOCAL: L_push_local:
        {
          KWO_VARIABLE *v = local_cell(kwo_code_i32(ins, 4), false);
          KWO_PUSH_BINOP(8, v);
          *++sp = v;
        }
        pc += 8;
        KWO_NEXT();
      case OP_PUSH_LOCAL_SHORT: L_push_local_short:
        if (UCHAR *next = fused_locals(ins)) {
          pc = next;
          KWO_NEXT();
        }
        {
          KWO_VARIABLE *v = local_cell(kwo_code_u16(ins, 2), false);
          KWO_PUSH_BINOP(4, v);
          *++sp = v;
        }
        pc += 4;
        KWO_NEXT();
      case OP_PUSH_LOCAL_ALT:
        *++sp = kwo_frame_local(KWO_FrameCurrent, kwo_code_i32(ins, 4), true);
        pc += 8;
        break;
      case OP_PUSH_LOCAL_ALT_SHORT:
        *++sp = kwo_frame_local(KWO_FrameCurrent, kwo_code_u16(ins, 2), true);
        pc += 4;
        break;
      case OP_PUSH_COMMON:
      case OP_PUSH_COMMON_SHORT: {
        int32_t dist = op == OP_PUSH_COMMON ? kwo_code_i32(ins, 4) : kwo_code_u16(ins, 2);
        PROBLK *r = KWO_FrameCurrent->routine;
        auto *sym = reinterpret_cast<KWO_SYMBOL *>(r->data_end - dist);
        KWO_VARIABLE *cell = KWO_CommonVarCell(static_cast<KWO_COMMON *>(sym->common), sym->slot);
        if (!cell) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "COMMON variable out of its block");
        *++sp = cell;
        pc += op == OP_PUSH_COMMON ? 8 : 4;
        break;
      }
      case OP_PUSH_PARAM: L_push_param: {
        KWO_FRAME *f = KWO_FrameCurrent;
        int n = kwo_code_u16(ins, 2);
        KWO_VARIABLE *v = n < f->n_params ? f->params[n] : &f->locals[n];
        KWO_PUSH_BINOP(4, v);
        *++sp = v;
        pc += 4;
        KWO_NEXT();
      }
      case OP_PUSH_SYSVAR: {
        KWO_VARIABLE *cell = kwo_op::sysvar_cell(ins, 1, 8);
        (void)cell;
        void *rec = kwo_code_ptr(ins, 8);
        KWO_InterpSP = sp;
        *++sp = KWO_SysvarGet(static_cast<KWO_SYSVAR *>(rec));
        pc += 16;
        break;
      }
      case OP_SUBSCRIPT:
        KWO_InterpSP = sp;
        KWO_SAVE();
        a.pc = kwo_op::subscript_fetch(ins, a.sp, nullptr, false);
        KWO_LOAD();
        break;
      case OP_SUBSCRIPT_KEEP:
        KWO_InterpSP = sp;
        KWO_SAVE();
        a.pc = kwo_op::subscript_fetch(ins, a.sp, nullptr, true);
        KWO_LOAD();
        break;
      case OP_SUBSCRIPT_SYSVAR:
      case OP_SUBSCRIPT_SYSVAR_KEEP: {
        KWO_VARIABLE *cell = kwo_op::sysvar_cell(ins, 2, 8);
        KWO_InterpSP = sp;
        KWO_SAVE();
        a.pc = kwo_op::subscript_fetch(ins, a.sp, cell, op == OP_SUBSCRIPT_SYSVAR_KEEP);
        KWO_LOAD();
        break;
      }
      case OP_ASSIGN: L_assign: {
        KWO_VARIABLE *target = sp[0];
        KWO_VARIABLE *value = sp[-1];
        if (target->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(target, MSG_LONGJMP);
        KWO_InterpSP = sp;
        sp -= 2;
        if (assign_quick(value, target)) {
        } else if (value != target) {
          KWO_VarCopy(value, target);
        }
        pc += 1;
        KWO_NEXT();
      }
      case OP_ASSIGN_SYSVAR: {
        kwo_op::sysvar_cell(ins, 1, 8);
        auto *rec = static_cast<KWO_SYSVAR *>(kwo_code_ptr(ins, 8));
        KWO_VARIABLE *value = *sp--;
        KWO_InterpSP = sp;
        KWO_SysvarAssignRecord(rec, value);
        kwo_op::free_if_temp(value);
        pc += 16;
        break;
      }
      case OP_ASSIGN_SUBSCRIPT:
        KWO_InterpSP = sp;
        KWO_SAVE();
        a.pc = kwo_op::subscript_store(ins, a.sp, nullptr);
        KWO_LOAD();
        break;
      case OP_ASSIGN_SUBSCRIPT_SYSVAR: {
        KWO_VARIABLE *cell = kwo_op::sysvar_cell(ins, 2, 8);
        KWO_InterpSP = sp;
        KWO_SAVE();
        a.pc = kwo_op::subscript_store(ins, a.sp, cell);
        KWO_LOAD();
        break;
      }
      case OP_PUSH_CONST: L_push_const:
        if (UCHAR *next = fused_shape(ins, KWO_LEN_CONST) ? fused_assign(ins, KWO_LEN_CONST) : nullptr) {
          pc = next;
          KWO_NEXT();
        }
        *++sp = const_cell(ins + KWO_OFF_CONST_CELL);
        pc += KWO_LEN_CONST;
        KWO_NEXT();
      case OP_PUSH_CONST_REF:
        *++sp = const_cell(ins + kwo_code_i32(ins, 4));
        pc += 8;
        break;
      case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: case OP_MIN: case OP_MAX: case OP_POW: case OP_MOD:
      case OP_AND: case OP_OR: case OP_XOR: case OP_EQ: case OP_NE: case OP_LE: case OP_LT: case OP_GE: case OP_GT:
      case OP_MATMUL: case OP_MATMUL2: L_binop: {
        KWO_InterpSP = sp;
        KWO_VARIABLE *lv = sp[-1], *rv = sp[0];
        Quick q;
        if (scalar_binop_fast(op, lv, rv, &q)) {
          // A comparison tested by the conditional jump that follows: its
          // BYTE 0 or 1 is true under either truth rule, so no value is made.
          UCHAR *j = ins + 2;
          if (op >= OP_EQ && op <= OP_GT && (j[0] == OP_JUMP_FALSE || j[0] == OP_JUMP_FALSE_PRED)) {
            free_temp(lv);
            if (rv != lv) free_temp(rv);
            sp -= 2;
            pc = q.bits ? j + 8 : j + kwo_code_i32(j, 4);
            if (pc <= j) KWO_ROUND_POLL();
            KWO_NEXT();
          }
          // "x = l op r" and "x op= r": the result goes straight into x.
          int plen;
          KWO_VARIABLE *x = pushed_local(ins + 2, &plen);
          if (x && ins[2 + plen] == OP_ASSIGN && plain_target(x)) {
            free_temp(lv);
            if (rv != lv) free_temp(rv);
            store_scalar(x, q);
            x->flags = 0;
            x->flags2 = 0;
            sp -= 2;
            pc = ins + 2 + plen + 1;
            KWO_NEXT();
          }
          *--sp = quick_result(lv, rv, q);
          pc += 2;
          KWO_NEXT();
        }
        KWO_VARIABLE *r = kwo_op::binop(op, lv, rv, ins[1]);
        *--sp = r;
        pc += 2;
        KWO_NEXT();
      }
      case OP_ROTATE: {
        int n = kwo_code_u16(ins, 2);
        if (ins[1]) {
          KWO_VARIABLE *top = sp[0];
          for (int i = 0; i < n; i++) sp[-i] = sp[-i - 1];
          sp[-n] = top;
        } else {
          KWO_VARIABLE *e = sp[-n];
          for (int i = n; i > 0; i--) sp[-i] = sp[-i + 1];
          sp[0] = e;
        }
        pc += 4;
        break;
      }
      case OP_JUMP: L_jump: {
        int32_t off = kwo_code_i32(ins, 4);
        pc = ins + off;
        if (off <= 0) KWO_ROUND_POLL();
        KWO_NEXT();
      }
      case OP_JUMP_FALSE:
      case OP_JUMP_FALSE_PRED: L_jump_false: {
        KWO_VARIABLE *v = sp[0];
        KWO_InterpSP = sp;
        bool t = op == OP_JUMP_FALSE ? kwo_op::truth_classic(v) : kwo_op::truth_pred(v);
        sp--;
        kwo_op::free_if_temp(v);
        pc = t ? ins + 8 : ins + kwo_code_i32(ins, 4);
        KWO_LOOP_POLL();
        KWO_NEXT();
      }
      case OP_AND_JUMP:
      case OP_OR_JUMP: {
        KWO_VARIABLE *v = sp[0];
        KWO_InterpSP = sp;
        bool t = kwo_op::truth_pred(v);
        if ((op == OP_AND_JUMP && !t) || (op == OP_OR_JUMP && t)) {
          kwo_op::free_if_temp(v);
          sp[0] = KWO_GettmpByte(t ? 1 : 0);
          pc = ins + kwo_code_i32(ins, 4);
        } else {
          sp--;
          kwo_op::free_if_temp(v);
          pc = ins + 8;
        }
        break;
      }
      case OP_TRUTH: {
        KWO_VARIABLE *v = sp[0];
        KWO_InterpSP = sp;
        int t = KWO_VarIsTrue(v, 0x303);
        kwo_op::free_if_temp(v);
        sp[0] = KWO_GettmpByte(t ? 1 : 0);
        pc += 1;
        break;
      }
      case OP_LINE: L_line:
        if (attention() == 0) {
          // A statement of code with a decoded form runs there.
          if (DIns *e = a.attr_mode ? nullptr : reentry(ins, KWO_FrameCurrent, sp)) {
            if (__builtin_expect(kwo_decoded::g_counting, 0)) kwo_decoded::uncount_stored(op);
            KWO_RUN_DECODED(e);
          }
          if (!(ins[1] & 0x1)) ins[1] |= 0x1;
          pc = ins + 4;
          KWO_FrameCurrent->statement = ins;
          KWO_NEXT();
        }
        KWO_SAVE();
        if (boundary(a, ins, 4)) return stop(a, ins);
        KWO_LOAD();
        KWO_NEXT();
      case OP_LINE_FILE: L_line_file:
        if (attention() == 0) {
          if (DIns *e = a.attr_mode ? nullptr : reentry(ins, KWO_FrameCurrent, sp)) {
            if (__builtin_expect(kwo_decoded::g_counting, 0)) kwo_decoded::uncount_stored(op);
            KWO_RUN_DECODED(e);
          }
          if (!(ins[1] & 0x1)) ins[1] |= 0x1;
          pc = ins + 16;
          KWO_FrameCurrent->statement = ins;
          KWO_NEXT();
        }
        KWO_SAVE();
        if (boundary(a, ins, 16)) return stop(a, ins);
        KWO_LOAD();
        KWO_NEXT();
      case OP_LINE_BREAK:
      case OP_LINE_FILE_BREAK: {
        int len = op == OP_LINE_BREAK ? 4 : 16;
        ins[1] |= 0x1;
        KWO_SAVE();
        int bp = breakpoint(a, ins);
        KWO_LOAD();
        if (bp == 2) break;
        if (bp == 1) {
          a.pc = ins + len;
          return stop(a, ins);
        }
        KWO_SAVE();
        if (boundary(a, ins, len)) return stop(a, ins);
        KWO_LOAD();
        break;
      }
      case OP_INCDEC_COPY: {
        KWO_VARIABLE *v = sp[0];
        KWO_InterpSP = sp;
        KWO_VARIABLE *copy = KWO_Gettmp();
        if (KWO_ObjHasOverloads(v)) {
          KWO_OverloadCallMethod("_OVERLOADPOSTINCREMENTCOPY", v, copy, 0, nullptr);
        } else {
          KWO_VarCopy(v, copy);
        }
        int n = kwo_code_u16(ins, 2);
        if (ins[1]) {
          for (int i = 0; i <= n; i++) sp[1 - i] = sp[-i];
          sp[-n] = copy;
          sp++;
        } else {
          *++sp = copy;
        }
        pc += 4;
        break;
      }
      case OP_FOR_INIT:
      case OP_FOR_INIT_STEP:
        KWO_InterpSP = sp;
        KWO_SAVE();
        a.pc = kwo_op::for_init(ins, a.sp);
        KWO_LOAD();
        // A loop whose body the decoded form covers runs its rounds there.
        if (pc == ins + (op == OP_FOR_INIT ? KWO_LEN_FOR_INIT : KWO_LEN_FOR_INIT_STEP)) {
          if (DIns *e = a.attr_mode ? nullptr : reentry(pc, KWO_FrameCurrent, sp)) KWO_RUN_DECODED(e);
        }
        break;
      case OP_FOR_NEXT: L_for_next: {
        UCHAR *init = ins + kwo_code_i32(ins, 4);
        if (init[0] == OP_FOR_INIT && init[1] == 1) {
          int64_t off;
          std::memcpy(&off, init + 16, 8);
          KWO_VARIABLE *var = local_cell(off, true);
          bool go = false;
          if (for_step_var(var, init, &go)) {
            if (!go) {
              pc = ins + 8;
              KWO_NEXT();
            }
            pc = init + KWO_LEN_FOR_INIT;
            KWO_ROUND_POLL();
            if (DIns *e = a.attr_mode ? nullptr : reentry(pc, KWO_FrameCurrent, sp)) KWO_RUN_DECODED(e);
            KWO_NEXT();
          }
        }
        pc = kwo_op::for_next(ins);
        KWO_LOOP_POLL();
        KWO_NEXT();
      }
      case OP_FOR_NEXT_STEP: {
        pc = kwo_op::for_next(ins);
        KWO_LOOP_POLL();
        UCHAR *init = ins + kwo_code_i32(ins, 4);
        if (pc == init + KWO_LEN_FOR_INIT_STEP) {
          if (DIns *e = a.attr_mode ? nullptr : reentry(pc, KWO_FrameCurrent, sp)) KWO_RUN_DECODED(e);
        }
        break;
      }
      case OP_CASE_TEST:
        KWO_InterpSP = sp;
        KWO_SAVE();
        a.pc = kwo_op::case_test(ins, a.sp);
        KWO_LOAD();
        break;
      case OP_CASE_NOMATCH:
        KWO_InterpSP = sp;
        KWO_Message(KWO_M_NOCASEMATCH, MSG_LONGJMP);
        break;
      case OP_SWITCH_END:
      case OP_POP: L_pop: {
        KWO_VARIABLE *v = *sp--;
        kwo_op::free_if_temp(v);
        pc += 1;
        KWO_NEXT();
      }
      case OP_ARRAY_CONCAT: {
        int n = kwo_code_u16(ins, 2);
        KWO_InterpSP = sp;
        KWO_VARIABLE **vals = sp - n + 1;
        KWO_VARIABLE *r = KWO_ArrayConcatenate(n, vals, ins[1]);
        free_args(vals, n, r);
        sp -= n;
        *++sp = r;
        pc += 4;
        break;
      }
      case OP_ARRAY_RANGE: {
        int n = kwo_code_u16(ins, 2);
        KWO_InterpSP = sp;
        KWO_VARIABLE **vals = sp - n + 1;
        KWO_VARIABLE *r = KWO_ArrayMakeRange(n, vals, nullptr);
        free_args(vals, n, r);
        sp -= n;
        *++sp = r;
        pc += 4;
        break;
      }
      case OP_CALL: L_call: {
        KWO_InterpSP = sp;
        // A compiled routine called with positional arguments only, or with
        // keywords bound by the site's plan: its frame is made here, without
        // the general call's dispatch.
        uint32_t cflags = kwo_code_u32(ins, KWO_OFF_CALL_FLAGS);
        if (!(cflags & (KWO_CALL_METHOD | KWO_CALL_INDIRECT | KWO_CALL_SYSTEM))) {
          KWO_INTERP_STACK *seg = KWO_InterpStackCurrent;
          if (!seg || *seg->end == nullptr) {
            int fn = (cflags & KWO_CALL_FUNCTION) ? 1 : 0;
            KWO_InterpFunctionCall = fn;
            set_sysrtn(nullptr);
            int tail = kwo_code_i16(ins, KWO_OFF_CALL_TAIL);
            UCHAR *npc = ins + KWO_LEN_CALL_HEADER + tail;
            auto *r = static_cast<PROBLK *>(kwo_code_ptr(ins, KWO_OFF_CALL_RTN));
            if (KWO_VARIABLE **nsp = tail == 0 ? kwo_frame_call(r, kwo_code_u16(ins, KWO_OFF_CALL_ARGC), &npc, sp, fn, false)
                                               : kwo_frame::call_planned(r, ins, &npc, sp, fn)) {
              sp = nsp;
              pc = npc;
              // The callee runs its decoded form where it has one.
              if (DIns *e = a.attr_mode ? nullptr : call_entry(r, KWO_FrameCurrent, call_front(r))) KWO_RUN_DECODED(e);
              KWO_NEXT();
            }
          }
        }
        KWO_SAVE();
        op_call(a);
        KWO_LOAD();
        if (a.unwound) {
          a.unwound = false;
          return leave(a, nullptr, false);
        }
        KWO_NEXT();
      }
      case OP_STOP: {
        int n = kwo_code_u16(ins, 2);
        KWO_InterpSP = sp;
        UCHAR *next = ins + 4;
        if (n > 0) {
          KWO_VARIABLE **vals = sp - n + 1;
          KWO_Print(n, vals, nullptr);
          free_args(vals, n, nullptr);
          sp -= n;
        } else {
          KWO_Traceback("Stop encountered:", 0x4);
        }
        KWO_InterpRunState = KWO_RUN_STEP;
        KWO_InterpStepCount = 0;
        pc = next;
        // The frame stays at the STOP statement: its position is the one
        // reported, and execution resumes at the next instruction.
        KWO_SAVE();
        return leave(a, next, false);
      }
      case OP_NEG:
      case OP_NOT:
      case OP_LNOT: {
        KWO_InterpSP = sp;
        KWO_VARIABLE *v = sp[0];
        KWO_VARIABLE *r = kwo_op::unop(op, v);
        if (r != v) kwo_op::free_if_temp(v);
        sp[0] = r;
        pc += 1;
        break;
      }
      case OP_TAGREF_BEGIN: L_tagref_begin:
        if (!a.attr_mode) {
          KWO_InterpSP = sp;
          if (UCHAR *next = kwo_tag_fetch_quick(ins, sp)) {
            pc = next;
            KWO_NEXT();
          }
          KWO_VARIABLE **t = sp;
          if (UCHAR *next = fused_tag_store(ins, t)) {
            sp = t;
            pc = next;
            KWO_NEXT();
          }
        }
        [[fallthrough]];
      case OP_TAGREF_BEGIN_SYSVAR:
      case OP_TAGREF_BEGIN_SUBSCRIPT:
      case OP_TAGREF_BEGIN_SUBSCRIPT_SYSVAR:
      case OP_TAG:
      case OP_TAG_SUBSCRIPT:
      case OP_TAGREF_FETCH:
      case OP_TAGREF_STORE:
      case OP_TAGREF_INC:
      case OP_TAGREF_DEC:
        KWO_InterpSP = sp;
        KWO_SAVE();
        a.pc = kwo_op_tagref(ins, a.sp, a.attr_mode);
        KWO_LOAD();
        break;
      case OP_END:
        // The end of an EXECUTE statement resumes after the EXECUTE.
        if (KWO_FrameCurrent->exec_buffers) {
          KWO_InterpSP = sp;
          KWO_VARIABLE **t = sp;
          if (UCHAR *next = kwo_execute_finish(ins, t)) {
            sp = t;
            pc = next;
            break;
          }
        }
        KWO_SAVE();
        return leave(a, nullptr, true);
      case OP_RETURN:
      case OP_RETURN_END: L_return: {
        KWO_InterpSP = sp;
        {
          // The common return, as op_return makes it: a called routine's, no
          // stop asked at it, no native caller and no step-over count, the
          // caller's code going on after the call (no function value to make
          // for the end of a function).
          KWO_FRAME *f = KWO_FrameCurrent;
          KWO_FRAME *c = KWO_FrameCaller(f);
          if (c && c->resume && f != KWO_FrameMain && !kwo_frame::frame_return_held(f) &&
              (op == OP_RETURN || !(f->routine->flags & PROBLK_F_FUNCTION))) {
            UCHAR *npc = nullptr;
            sp = kwo_frame_return(&npc, sp, 0);
            pc = npc;
            KWO_NEXT();
          }
        }
        UCHAR *res = nullptr;
        KWO_SAVE();
        if (op_return(a, op == OP_RETURN_END, &res) == Next::Leave) return res;
        KWO_LOAD();
        KWO_NEXT();
      }
      case OP_STRUCT_LITERAL: {
        int k = kwo_code_u16(ins, 2);
        int nv = kwo_code_u16(ins, 4);
        auto *name = static_cast<KWO_IDENT *>(kwo_code_ptr(ins, 8));
        std::vector<KWO_IDENT *> items((size_t)k);
        for (int i = 0; i < k; i++) items[(size_t)i] = static_cast<KWO_IDENT *>(kwo_code_ptr(ins, 16 + 8 * i));
        KWO_InterpCallPosition = ins;
        KWO_InterpSP = sp;
        KWO_VARIABLE **vals = sp - nv + 1;
        KWO_VARIABLE *r = KWO_StructLiteralEval(vals, k, name, ins[1], items.data(), nv);
        sp -= nv;
        *++sp = r;
        pc += 16 + 8 * k;
        break;
      }
      case OP_ON_IOERROR: {
        int32_t off = kwo_code_i32(ins, 4);
        KWO_FrameCold(KWO_FrameCurrent)->on_ioerror = off ? ins + off : nullptr;
        pc += 8;
        break;
      }
      case OP_RETALL:
        KWO_InterpSP = sp;
        KWO_SAVE();
        a.sp = KWO_InterpUnwindTo(nullptr, a.sp);
        a.sp = KWO_FrameCurrent->sp_base;
        return leave(a, nullptr, false);
      case OP_EXECUTE1:
      case OP_EXECUTE:
        KWO_SAVE();
        a.pc = kwo_execute_op(ins, a.sp);
        KWO_LOAD();
        break;
      case OP_NOP1: case OP_NOP2: case OP_NOP3: case OP_NOP4: case OP_NOP5: case OP_NOP6: case OP_NOP7:
        pc += op - 67;
        break;
      case OP_NOP:
        pc += ins[1];
        break;
      case OP_DEREF: {
        KWO_InterpSP = sp;
        sp[0] = kwo_op::deref(sp[0]);
        pc += 1;
        break;
      }
      case OP_INC: case OP_INC_KEEP: case OP_DEC: case OP_DEC_KEEP: {
        KWO_InterpSP = sp;
        KWO_VARIABLE *v = sp[0];
        // The consuming forms store in place: an expression's value would
        // take the change and vanish.
        if ((v->flags & (VAR_CONSTANT | VAR_TEMPORARY)) && (op == OP_INC || op == OP_DEC))
          KWO_MessageVE_NOEXPR(v, MSG_LONGJMP);
        kwo_op::incdec(v, (op == OP_INC || op == OP_INC_KEEP) ? 1 : 0);
        if (op == OP_INC || op == OP_DEC) {
          sp--;
          kwo_op::free_if_temp(v);
        }
        pc += 1;
        break;
      }
      case OP_INC_SUBSCRIPT:
      case OP_DEC_SUBSCRIPT:
        KWO_InterpSP = sp;
        KWO_SAVE();
        a.pc = kwo_op::subscript_incdec(ins, a.sp, op == OP_INC_SUBSCRIPT ? 1 : 0);
        KWO_LOAD();
        break;
      case OP_DUP: {
        int n = kwo_code_u16(ins, 2);
        if (ins[1] == 0) {
          KWO_VARIABLE *v = sp[-n];
          if (KWO_ObjHasOverloads(v)) {
            *++sp = KWO_GettmpObjRef(v->value.hvid);
          } else {
            if (v->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(v, MSG_LONGJMP);
            *++sp = v;
          }
        } else {
          KWO_VARIABLE *v = sp[0];
          if (v->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(v, MSG_LONGJMP);
          for (int i = 0; i <= n; i++) sp[1 - i] = sp[-i];
          sp[-n] = v;
          sp++;
        }
        pc += 4;
        break;
      }
      case OP_FOREACH_INIT:
      case OP_FOREACH_INIT_KEY:
        KWO_InterpSP = sp;
        KWO_SAVE();
        a.pc = kwo_op::foreach_init(ins, a.sp);
        KWO_LOAD();
        // As FOR: a body the decoded form covers runs its rounds there.
        if (pc == ins + KWO_LEN_FOREACH_INIT) {
          if (DIns *e = a.attr_mode ? nullptr : reentry(pc, KWO_FrameCurrent, sp)) KWO_RUN_DECODED(e);
        }
        break;
      case OP_FOREACH_NEXT:
      case OP_FOREACH_NEXT_KEY: {
        KWO_InterpSP = sp;
        pc = kwo_op::foreach_next(ins);
        KWO_LOOP_POLL();
        UCHAR *init = ins + kwo_code_i32(ins, 4);
        if (pc == init + KWO_LEN_FOREACH_INIT) {
          if (DIns *e = a.attr_mode ? nullptr : reentry(pc, KWO_FrameCurrent, sp)) KWO_RUN_DECODED(e);
        }
        break;
      }
      default: {
        KWO_InterpSP = sp;
        PROBLK *r = KWO_FrameCurrent->routine;
        unsigned off = r && r->code ? (unsigned)(ins - r->code) : 0;
        KWO_Message(KWO_M_BADOPCOD, MSG_LONGJMP, (unsigned)op, off);
      }
    }
  }
  } catch (...) {
    KWO_SAVE();
    throw;
  }
}

#undef KWO_RUN_DECODED
#undef KWO_NEXT
#undef KWO_SAVE
#undef KWO_LOAD
#undef KWO_LOOP_POLL
#undef KWO_ROUND_POLL

}  // namespace

int KWO_FrameBindsCell(const KWO_VARIABLE *cell) {
  for (KWO_FRAME *f = KWO_FrameCurrent; f; f = KWO_FrameCaller(f)) {
    for (int32_t i = 0; i < f->n_params; i++)
      if (f->params && f->params[i] == cell) return 1;
    for (int32_t j = 0; j < f->ref_n; j++)
      if (f->ref_vars && f->ref_vars[j] == cell) return 1;
  }
  return 0;
}

int KWO_InterpStackHoldsCell(const KWO_VARIABLE *cell) {
  KWO_VARIABLE **top = KWO_InterpSP;
  for (KWO_INTERP_STACK *seg = KWO_InterpStackCurrent; seg; seg = seg->prev) {
    if (top && top >= seg->base && top < seg->end)
      for (KWO_VARIABLE **q = seg->base; q <= top; ++q)
        if (*q == cell) return 1;
    top = seg->creator_sp;
  }
  return 0;
}

int KWO_FrameDepth(void) {
  int n = 0;
  for (KWO_FRAME *f = KWO_FrameCurrent; f; f = KWO_FrameCaller(f)) n++;
  return n;
}

KWO_FRAME *KWO_FrameAtLevel(int level) {
  KWO_FRAME *f = KWO_FrameCurrent;
  if (!f) return nullptr;
  if (level <= 0) {
    for (int i = level; i < 0 && KWO_FrameCaller(f); i++) f = KWO_FrameCaller(f);  // -level would overflow at INT_MIN
    return f;
  }
  int depth = KWO_FrameDepth();
  int up = depth - level;  // frames to walk from the current one
  if (up < 0) up = 0;
  for (int i = 0; i < up && KWO_FrameCaller(f); i++) f = KWO_FrameCaller(f);
  return f;
}

namespace {
[[noreturn]] void builtin_out_of_memory() {
  KWO_SYSFUN_DEF2 *r = KWO_InterpCurrentSysrtn();
  kwo::out_of_memory(r && r->name ? r->name : "statement");
}
}  // namespace

UCHAR *interpreter(UCHAR *code, UCHAR stop_here, KWO_CALL_RECORD *call_record) {
  // Entered again from native code (EXECUTE, a callback): too little stack
  // left is the caller's error.
  if (kwo::stack_low()) kwo::call_stack_error();
  Act a;
  a.rec = call_record;
  a.stop_here = stop_here;
  if (KWO_InterpRunState != KWO_RUN_REPORT && KWO_InterpRunState != KWO_RUN_STEPOVER)
    KWO_InterpRunState = KWO_InterpStepCount ? KWO_RUN_STEP : KWO_RUN_NORMAL;
  KWO_INTERP_STACK *seg = KWO_InterpStackCurrent;
  if (seg) {
    seg->guard = KWO_INTERP_STACK_GUARD;
    *seg->end = nullptr;
  }
  void *prev_target = KWO_MessageSJE(&a);
  // The statements run here clear the running built-in; the native code
  // that entered (RESTORE compiling a class definition, EXECUTE, a
  // callback) gets its own back, so that its later messages name it.
  struct Restore {
    void *prev;
    KWO_SYSFUN_DEF2 *sysrtn = g_current_sysrtn;
    ~Restore() {
      KWO_MessageSJE(prev);
      set_sysrtn(sysrtn);
    }
  } restore{prev_target};

  KWO_FRAME *f = KWO_FrameCurrent;
  if (!call_record) {
    if (f == KWO_FrameMain) {
      KWO_TempPoolReset();
      a.temp_checked = true;
      f->sp_base = KWO_InterpStackCurrent->base;
    }
    a.sp = f->sp_base;
    if (f == KWO_FrameMain) KWO_FrameCold(f)->exec_level = stop_here;
    if (stop_here) KWO_FrameCold(f)->stop_here = stop_here;
    else f->stop_here = 0;
    if (f->held_return && !stop_here && code && *code == OP_RETURN) *++a.sp = f->held_return;
    if (!stop_here) {
      f->held_return = nullptr;
      f->stop_point = nullptr;
    }
    a.pc = code;
    if (KWO_InterpWidgetRelease && f == KWO_FrameMain) release_widgets(a);
  } else if (code) {
    if (stop_here) KWO_FrameCold(f)->stop_here = stop_here;
    else f->stop_here = 0;
    if (!stop_here) f->stop_point = nullptr;
    a.sp = KWO_InterpSP;
    a.pc = code;
  } else {
    enter_call_record(a, call_record);
  }
  a.start_frame = KWO_FrameCurrent;
  a.start_sp = a.sp;
  if (code) {
    UCHAR op = a.pc[0];
    if (op == OP_LINE || op == OP_LINE_BREAK) { KWO_FrameCurrent->statement = a.pc; a.pc += 4; }
    else if (op == OP_LINE_FILE || op == OP_LINE_FILE_BREAK) { KWO_FrameCurrent->statement = a.pc; a.pc += 16; }
  }

  for (;;) {
    try {
      try {
        return run(a);
      } catch (const std::bad_alloc &) {
        // A failed allocation in a built-in (a container, new) is the
        // statement's error like any other; its memory is back by now.
        builtin_out_of_memory();
      } catch (const std::length_error &) {
        builtin_out_of_memory();  // a container asked for more than it can hold
      }
    } catch (kwo::LongJump &j) {
      UCHAR *result = nullptr;
      if (recover_jump(a, j, &result) == Next::Run) continue;
      return result;
    }
  }
}

void KWO_InterpResolveSysvar(UCHAR *pending, void **record_slot, int report) {
  if (!*pending) return;
  auto *id = static_cast<KWO_IDENT *>(*record_slot);
  void *rec = KWO_RBtreeSearch_ID(KWO_RBtreeSystemVariables, id);
  if (rec) {
    *record_slot = rec;
    *pending = 0;
  } else if (report) {
    KWO_Message(KWO_M_NOTSYSVAR, MSG_LONGJMP, id ? id->name : "");
  }
}
