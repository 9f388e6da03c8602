// The decoded form's out-of-line steps: the flush of an entry's picture, the
// landing of a generic step on the entry where the form goes on, the
// callers' pictures when the frames open, the exact scalar operators, the
// choice of typed handlers and the instruction counts.
#include "compiler/interp_decoded_steps.h"
#include "compiler/interp_const.h"

#include <algorithm>
#include <atomic>
#include <vector>
#include <cstdio>
#include <cstdlib>

namespace kwo_decoded {

namespace {

// The words standing for the top slots of entry e's picture, bottom first
// (a constant a typed handler converted is named as written).
}  // namespace

int own_words(const DIns *e, uint32_t out[3]) {
  auto orig = [e](uint32_t w, uint8_t bit) {
    return (e->aux & bit) ? operand(P_CONST, value_of(w) - (uint32_t)sizeof(KWO_VARIABLE)) : w;
  };
  switch (e->kind) {
    case K_BINOP:
    case K_CMP_JUMP:
      out[0] = orig(e->a, 0x40);
      out[1] = orig(e->b, 0x80);
      return 2;
    case K_ASSIGN:
      out[0] = e->a;
      out[1] = e->b;
      return 2;
    case K_TRUTH_JUMP: case K_ANDOR_JUMP: case K_UNOP: case K_POP: case K_INCDEC: case K_TAG_FETCH: case K_TAG_STORE:
      out[0] = e->a;
      return 1;
    case K_RETURN:
      out[0] = e->a;
      return e->aux ? 1 : 0;
    case K_CASE_TEST:
      out[0] = e->b;
      out[1] = e->a;
      return 2;
    case K_SUBSCRIPT:
      if (e->aux == 3) {
        // (a[i] op= x: the subscript, the value, the array.)
        out[0] = e->b;
        out[1] = (uint32_t)e->c;
        out[2] = e->a;
        return 3;
      }
      if (e->aux == 2) {
        out[0] = e->b;
        out[1] = (uint32_t)e->c;
        out[2] = e->a;
        return 3;
      }
      out[0] = e->b;
      out[1] = e->a;
      return 2;
    case K_SUBSCRIPT_STORE:
      if (e->aux == 4) {
        // (a[i]++: the subscript, the array.)
        out[0] = (uint32_t)e->c;
        out[1] = e->a;
        return 2;
      }
      // (a[i, j] = x: j's offset in c's low half, i below in the map.)
      out[0] = e->aux == 2 ? operand(P_LOCAL, (uint32_t)e->c & 0xffffu) : (uint32_t)e->c;
      out[1] = e->b;
      out[2] = e->a;
      return 3;
    default:
      return 0;
  }
}

namespace {

// A temporary of level lvl (null: the newest).
KWO_VARIABLE *temp_in(KWO_TEMPVAR *lvl) {
  KWO_VARIABLE *t = kwo_temp::gettmp();
  if (lvl && lvl != kwo_temp::g_cur) {
    KWO_TEMPVAR *c = kwo_temp::cell_of(t);
    kwo_temp::unlink(c);
    kwo_temp::insert_after(lvl, c);
  }
  return t;
}

// The slot's scratch cell holds its value: the value moves into a
// temporary the slot points at (of level lvl), as the stored form has it
// there, and the cell is marked (the slot holds the value now).
void slot_to_temp(KWO_VARIABLE **slot, KWO_VARIABLE *scratch, KWO_TEMPVAR *lvl = nullptr) {
  if (scratch->type == kScratchMark) return;
  KWO_VARIABLE *t = temp_in(lvl);
  *t = *scratch;
  t->flags = (UCHAR)(scratch->flags | VAR_TEMPORARY);
  t->flags2 = 0;
  *slot = t;
  scratch->type = kScratchMark;
}

}  // namespace

}  // namespace kwo_decoded

namespace kwo_interp {

// The stored form's own copy of the constant of pool cell k of form d.
KWO_VARIABLE *stored_const(const Decoded *d, const KWO_VARIABLE *k) {
  return const_cell(d->const_src_of((size_t)(k - d->consts)));
}

KWO_VARIABLE *picture_cell(uint32_t w, const Decoded *d, KWO_FRAME *f) {
  switch (place_of(w)) {
    case P_LOCAL: return reinterpret_cast<KWO_VARIABLE *>(reinterpret_cast<char *>(f->locals) + value_of(w));
    case P_PARAM: return f->params[param_of(w)];
    case P_REF: return d->refs[value_of(w) / sizeof(KWO_VARIABLE *)];
    case P_CONST:
      return stored_const(d, reinterpret_cast<KWO_VARIABLE *>(reinterpret_cast<char *>(d->consts) + value_of(w)));
    default: return nullptr;
  }
}

void mark_slots(KWO_FRAME *f, int from, int to) {
  KWO_VARIABLE *scr = scratch_at(f->sp_base + 1);
  for (int i = from; i < to; i++) scr[i].type = kScratchMark;
}

namespace {

// Writes slots [from, to) of frame f's picture of e: the map's words, or
// the slots' own values (a scratch cell's made a temporary).
void flush_slots(const DIns *e, const Decoded *d, KWO_FRAME *f, int from, int to, KWO_TEMPVAR *lvl = nullptr) {
  KWO_VARIABLE **base = f->sp_base + 1;
  KWO_VARIABLE *scr = scratch_at(base);
  uint32_t own[3];
  const int n_own = own_words(e, own);
  const int depth = e->depth;
  int n_map = 0;
  const MapWord *m = map_for(d, e, &n_map);
  auto word = [&](int i) -> uint32_t {
    if (i >= depth - n_own) return own[i - (depth - n_own)];
    return m && i < n_map ? m[i] : slot_word((uint32_t)i);
  };
  // A slot's value named at another place (an operator's operands swapped
  // for "x op= value") is taken from its own slot before the slots are
  // written: that slot may receive another word.
  KWO_VARIABLE *moved[3] = {};
  for (int i = std::max(from, depth - n_own); i < to && i < depth; i++) {
    const uint32_t w = word(i);
    if (place_of(w) != P_SLOT || (int)slot_of(w) == i) continue;
    const int j = (int)slot_of(w);
    KWO_VARIABLE *v = base[j];
    slot_to_temp(&v, &scr[j], lvl);
    moved[i - (depth - n_own)] = v;
  }
  for (int i = from; i < to && i < depth; i++) {
    const uint32_t w = word(i);
    if (place_of(w) == P_SLOT && (int)slot_of(w) == i) {
      slot_to_temp(&base[i], &scr[i], lvl);
    } else {
      // (The slot holds it now, should the picture name the slot later.)
      base[i] = place_of(w) == P_SLOT ? moved[i - (depth - n_own)] : picture_cell(w, d, f);
      scr[i].type = kScratchMark;
    }
  }
}

}  // namespace

KWO_VARIABLE **flush_entry(const DIns *e, KWO_FRAME *f, const Decoded *d) {
  flush_slots(e, d, f, 0, e->depth);
  KWO_VARIABLE **sp = f->sp_base + e->depth;
  KWO_InterpSP = sp;
  g_decoded_pos = {e->at, sp};
  return sp;
}

KWO_VARIABLE **flush_args(const DIns *e, KWO_FRAME *f, const Decoded *d, int argc) {
  flush_slots(e, d, f, e->depth - argc, e->depth);
  KWO_VARIABLE **sp = f->sp_base + e->depth;
  KWO_InterpSP = sp;
  g_decoded_pos = {e->at, sp};
  return sp;
}

UCHAR *block_start_of(const Decoded *d, const DIns *e, KWO_FRAME *f, KWO_VARIABLE ***sp) {
  const int32_t k = (int32_t)(e - d->ins);
  auto it = std::lower_bound(d->entry_index.begin(), d->entry_index.end(), k);
  if (it == d->entry_index.end() || *it != k) return nullptr;
  size_t i = (size_t)(it - d->entry_index.begin());
  *sp = f->sp_base + d->entry_depth[i];
  KWO_InterpSP = *sp;
  return const_cast<UCHAR *>(d->code) + d->entry_at[i];
}

KWO_VARIABLE **flush_below(const DIns *e, KWO_FRAME *f, const Decoded *d) {
  uint32_t own[3];
  const int below = e->depth - own_words(e, own);
  flush_slots(e, d, f, 0, below);
  KWO_VARIABLE **sp = f->sp_base + below;
  KWO_InterpSP = sp;
  g_decoded_pos = {e->at, sp};
  return sp;
}

DIns *land(Decoded *d, UCHAR *&pc, KWO_VARIABLE **&sp, bool &attr, KWO_FRAME *f) {
  DIns *e = entry_for(d, pc);
  if (!e) return nullptr;
  // The pushes the picture names before the entry run as the stored form
  // runs them (they only push): the slots then hold what they name.
  while (pc < e->at && !attr && !picture_rotate(pc, e->at)) pc = step(pc, sp, attr);
  if (!attr && picture_rotate(pc, e->at)) pc = e->at;
  if (pc != e->at || attr || sp != f->sp_base + e->depth) return nullptr;
  return e;
}

}  // namespace kwo_interp

namespace kwo_decoded {

UCHAR *waiting_resume(void *entry) {
  return kwo_interp::side_of(static_cast<const DIns *>(entry))->resume;
}

namespace {

bool level_pushed(const KWO_TEMPVAR *lvl) {
  for (KWO_TEMPVAR *l = kwo_temp::g_cur; l; l = kwo_temp::level_prev(l))
    if (l == lvl) return true;
  return false;
}

// The level the temporaries of waiting caller c belong in: its own when it
// pushed one, else (the main program, a frame without one) the level right
// below its callee's, where c's temporaries went while it ran.
KWO_TEMPVAR *caller_level(KWO_FRAME *c) {
  auto *own = reinterpret_cast<KWO_TEMPVAR *>(c->temp_level);
  if (own && level_pushed(own)) return own;
  for (KWO_FRAME *f = KWO_FrameCurrent; f; f = KWO_FrameCaller(f))
    if (KWO_FrameCaller(f) == c) {
      auto *above = reinterpret_cast<KWO_TEMPVAR *>(f->temp_level);
      return above && level_pushed(above) ? kwo_temp::level_prev(above) : nullptr;
    }
  return nullptr;
}

}  // namespace

void waiting_flush(void *entry, KWO_FRAME *c) {
  const DIns *e = static_cast<const DIns *>(entry);
  const Decoded *d = form_of(e);
  if (d) waiting_flush_in(entry, c, d);
}

void waiting_flush_in(void *entry, KWO_FRAME *c, const Decoded *d) {
  const DIns *e = static_cast<const DIns *>(entry);
  kwo_interp::flush_slots(e, d, c, 0, e->depth - kwo_interp::side_of(e)->argc, caller_level(c));
}

// ---- Typed handlers by operator and type ----

int typed_binop_kind(int op, int t, bool branch) {
  int base;
  if (t == TYP_COMPLEX || t == TYP_DCOMPLEX) {
    if (branch || op < OP_ADD || op > OP_DIV) return 0;
    static_assert(OP_SUB == OP_ADD + 1 && OP_MUL == OP_ADD + 2 && OP_DIV == OP_ADD + 3, "opcodes");
    return (t == TYP_COMPLEX ? C_ADD_cf : C_ADD_cd) + (op - OP_ADD);
  }
  switch (t) {
#define KWO_DT_BASE(tc, n, T) \
  case tc: base = T_ADD_##n; break;
    KWO_DT_TYPES(KWO_DT_BASE)
#undef KWO_DT_BASE
    default: return 0;
  }
  const bool fl = t == TYP_FLOAT || t == TYP_DOUBLE;
  if (branch) {
    if (op < OP_EQ || op > OP_GT) return 0;
    return base + (J_EQ_long - T_ADD_long) + (op - OP_EQ);
  }
  switch (op) {
    case OP_ADD: return base + 0;
    case OP_SUB: return base + 1;
    case OP_MUL: return base + 2;
    case OP_DIV: return base + 3;
    case OP_MOD: return base + 4;
    case OP_MIN: return base + 5;
    case OP_MAX: return base + 6;
    case OP_AND: return base + 7;
    case OP_OR: return base + 8;
    case OP_XOR: return fl ? 0 : base + 9;
    case OP_EQ: case OP_NE: case OP_LE: case OP_LT: case OP_GE: case OP_GT: return base + 10 + (op - OP_EQ);
    default: return 0;
  }
}

int typed_for_kind(int t, bool with_step) {
  switch (t) {
#define KWO_DT_FOR(tc, n, T) \
  case tc: return with_step ? FS_##n : F_##n;
    KWO_DT_TYPES(KWO_DT_FOR)
#undef KWO_DT_FOR
    default: return 0;
  }
}

int typed_tag_kind(int t) {
  switch (t) {
#define KWO_DG_KIND(tc, n, T) \
  case tc: return G_RD_##n;
    KWO_DT_TYPES(KWO_DG_KIND)
#undef KWO_DG_KIND
    default: return 0;
  }
}

int typed_subscript_kind(int t, bool store) {
  switch (t) {
#define KWO_DS_KIND(tc, n, T) \
  case tc: return store ? S_WR_##n : S_RD_##n;
    KWO_DT_TYPES(KWO_DS_KIND)
#undef KWO_DS_KIND
    default: return 0;
  }
}

namespace {

// The operator record and kernel of a binary operator on a pair of types.
struct OpPlan {
  const UCHAR *result;
  const UCHAR *slot;
  const UCHAR *lconv;
  const UCHAR *rconv;
  const KWO_SYSRTN_GENERIC *kernels;
};
bool op_plan(int op, OpPlan *p) {
  int k;
  const KWO_OPREC *rec = &KWO_OpRecArith;
  switch (op) {
    case OP_ADD: k = KWO_OPK_PLUS; break;
    case OP_SUB: k = KWO_OPK_MINUS; break;
    case OP_MUL: k = KWO_OPK_MUL; break;
    case OP_DIV: k = KWO_OPK_DIV; break;
    case OP_MIN: k = KWO_OPK_MIN; break;
    case OP_MAX: k = KWO_OPK_MAX; break;
    case OP_MOD: k = KWO_OPK_MOD; break;
    case OP_AND: k = KWO_OPK_AND; break;
    case OP_OR: k = KWO_OPK_OR; break;
    case OP_XOR: k = KWO_OPK_XOR; break;
    case OP_EQ: k = KWO_OPK_EQ; rec = &KWO_OpRecCompare; break;
    case OP_NE: k = KWO_OPK_NE; rec = &KWO_OpRecCompare; break;
    case OP_LE: k = KWO_OPK_LE; rec = &KWO_OpRecCompare; break;
    case OP_LT: k = KWO_OPK_LT; rec = &KWO_OpRecCompare; break;
    case OP_GE: k = KWO_OPK_GE; rec = &KWO_OpRecCompare; break;
    case OP_GT: k = KWO_OPK_GT; rec = &KWO_OpRecCompare; break;
    case OP_POW:
      *p = {KWO_PowRec.result_type, nullptr, KWO_PowRec.left_conv, KWO_PowRec.right_conv,
            KWO_OpKernelDir[KWO_OPK_POWER]};
      return true;
    default: return false;
  }
  *p = {rec->result_type, rec->kernel_slot, rec->left_conv, rec->right_conv, KWO_OpKernelDir[k]};
  return true;
}

}  // namespace

const MixedTable *g_mixed = nullptr;

const MixedTable &mixed_types() {
  static MixedTable table;
  if (g_mixed) return table;
  auto typed = [](int t) { return typed_type((uint16_t)t); };
  for (int op = OP_ADD; op <= OP_GT; op++) {
    OpPlan p;
    if (op == OP_POW || !op_plan(op, &p)) continue;
    for (int tl = 0; tl < 16; tl++)
      for (int tr = 0; tr < 16; tr++) {
        if (tl == tr || !typed(tl) || !typed(tr)) continue;
        const int pair = KWO_BINOP_PAIR(tl, tr);
        const int t = p.lconv[pair] ? p.lconv[pair] : tl;
        if (t != (p.rconv[pair] ? p.rconv[pair] : tr) || !typed_binop_kind(op, t, false)) continue;
        // The pair computes as two of type t: the same result type and kernel.
        const int same = KWO_BINOP_PAIR(t, t);
        if (p.result[pair] != p.result[same]) continue;
        if (p.slot ? p.slot[pair] != p.slot[same] : p.kernels[pair] != p.kernels[same]) continue;
        table[op - OP_ADD][tl * 16 + tr] = (uint8_t)t;
      }
  }
  g_mixed = &table;
  return table;
}

bool constant_takes(int op, int const_type, int other_type, bool const_left) {
  OpPlan p;
  if (op == OP_POW || !op_plan(op, &p)) return false;
  const int lt = const_left ? const_type : other_type, rt = const_left ? other_type : const_type;
  const int pair = KWO_BINOP_PAIR(lt, rt);
  const int cc = const_left ? p.lconv[pair] : p.rconv[pair];
  const int oc = const_left ? p.rconv[pair] : p.lconv[pair];
  // The constant converts to the other's type, the other stays as it is,
  // and the kernel is the one of that type: the pair computes as two of
  // the other's type do.
  if (cc != other_type || (oc && oc != other_type)) return false;
  // A complex product or quotient takes a real operand its own way (no
  // zero imaginary part multiplied in).
  if ((op == OP_MUL || op == OP_DIV) && (other_type == TYP_COMPLEX || other_type == TYP_DCOMPLEX)) return false;
  const int same = KWO_BINOP_PAIR(other_type, other_type);
  if (p.result[pair] != p.result[same]) return false;
  if (p.slot && p.slot[pair] != p.slot[same]) return false;
  return true;
}

namespace {
// What the operator's tables give for an (operator, left type, right type):
// its kernel, result type and the operands' conversions, found once.
struct ScalarPlan {
  KWO_SYSRTN_GENERIC kernel;
  uint8_t result, lconv, rconv, state;  // state: 0 not yet found, 1 usable, 2 refused
};
ScalarPlan g_scalar_plans[OP_GT - OP_ADD + 1][256];

const ScalarPlan &scalar_plan(int op, int lt, int rt) {
  ScalarPlan &s = g_scalar_plans[op - OP_ADD][lt * 16 + rt];
  if (s.state) return s;
  s.state = 2;
  OpPlan p;
  if (!op_plan(op, &p)) return s;
  const int pair = KWO_BINOP_PAIR(lt, rt);
  const int restype = p.result[pair];
  KWO_SYSRTN_GENERIC k = p.slot ? p.kernels[p.slot[pair]] : p.kernels[pair];
  if (!k || restype == TYP_UNDEFINED || restype == TYP_STRING || restype == TYP_POINTER ||
      restype == TYP_OBJREF || KWO_OpIsRefusalKernel(k))
    return s;
  const int lc = p.lconv[pair], rc = p.rconv[pair];
  if (lc == TYP_STRING || rc == TYP_STRING || lc == TYP_POINTER || rc == TYP_POINTER || lc == TYP_OBJREF ||
      rc == TYP_OBJREF)
    return s;
  s = {k, (uint8_t)restype, (uint8_t)lc, (uint8_t)rc, 1};
  return s;
}
}  // namespace

uint8_t g_pow_exp[16][16];

int typed_pow_kind(int tl, int tr) {
  // The pairs the handlers take, found once from the operator's tables:
  // the base keeps its type, and an integer exponent reaches the rule as
  // one of the kernels' exponent types, a floating one as the base's type.
  static const bool filled = [] {
    for (int b = 0; b < 16; b++)
      for (int e = 0; e < 16; e++) {
        if (!typed_type((uint16_t)b) || !typed_type((uint16_t)e)) continue;
        const ScalarPlan &p = scalar_plan(OP_POW, b, e);
        if (p.state != 1 || p.result != b || p.lconv != 0) continue;
        const int et = p.rconv ? p.rconv : e;
        const bool fb = b == TYP_FLOAT || b == TYP_DOUBLE, fe = e == TYP_FLOAT || e == TYP_DOUBLE;
        const bool int_exp = !fe && (et == TYP_LONG || et == TYP_ULONG || et == TYP_LONG64 || et == TYP_ULONG64);
        if (int_exp || (fb && fe && et == b)) g_pow_exp[b][e] = (uint8_t)et;
      }
    return true;
  }();
  (void)filled;
  if (tl < 0 || tl > 15 || tr < 0 || tr > 15 || !g_pow_exp[tl][tr]) return 0;
  switch (tl) {
#define KWO_DT_POWK(tc, n, T) \
  case tc: return P_POW_##n;
    KWO_DT_TYPES(KWO_DT_POWK)
#undef KWO_DT_POWK
    default: return 0;
  }
}

bool scalar_kernel(int op, const KWO_VARIABLE *l, const KWO_VARIABLE *r, KWO_ALLTYPES *out, int *type) {
  const int lt = l->type, rt = r->type;
  if (op < OP_ADD || op > OP_GT || lt > 15 || rt > 15) return false;
  const ScalarPlan &sp = scalar_plan(op, lt, rt);
  if (sp.state != 1) return false;
  const KWO_SYSRTN_GENERIC k = sp.kernel;
  const int restype = sp.result, lc = sp.lconv, rc = sp.rconv;
  KWO_ALLTYPES a{}, b{};
  const void *ld = &l->value, *rd = &r->value;
  if (lc) {
    if (!typed_convert(lt, lc, &l->value, &a)) KWO_ConvertRun(&l->value, &a, 1, lt, lc, KWO_CONVERT_NORMAL);
    ld = &a;
  }
  if (rc) {
    if (!typed_convert(rt, rc, &r->value, &b)) KWO_ConvertRun(&r->value, &b, 1, rt, rc, KWO_CONVERT_NORMAL);
    rd = &b;
  }
  std::memset(out, 0, sizeof *out);
  reinterpret_cast<KWO_BINOP_KERNEL>(k)(ld, rd, out, 1, 0, 0, lt, rt);
  *type = restype;
  return true;
}

bool scalar_unary(int op, const KWO_VARIABLE *v, KWO_ALLTYPES *out, int *type) {
  const KWO_UNOPREC *rec;
  const KWO_SYSRTN_GENERIC *kernels;
  switch (op) {
    case OP_NEG: rec = &KWO_UnOpRecSame; kernels = KWO_OpKernelDir[KWO_OPK_NEG]; break;
    case OP_NOT: rec = &KWO_UnOpRecNot; kernels = KWO_OpKernelDir[KWO_OPK_NOT]; break;
    case OP_LNOT: rec = &KWO_UnOpRecLogical; kernels = KWO_OpKernelDir[KWO_OPK_LNOT]; break;
    default: return false;
  }
  const int t = v->type;
  const int rt = rec->result_type[t], c = rec->conv_type[t];
  KWO_SYSRTN_GENERIC k = kernels[t];
  if (!k || rt == TYP_UNDEFINED || rt == TYP_STRING || KWO_OpIsRefusalKernel(k)) return false;
  KWO_ALLTYPES local{};
  const void *src = &v->value;
  if (c != t) {
    if (!typed_convert(t, c, &v->value, &local)) KWO_ConvertRun(&v->value, &local, 1, t, c, KWO_CONVERT_NORMAL);
    src = &local;
  }
  std::memset(out, 0, sizeof *out);
  reinterpret_cast<KWO_UNOP_KERNEL>(k)(src, out, 1);
  *type = rt;
  return true;
}

// ---- Counts ----

bool g_counting = [] {
  const char *e = getenv("KWO_INTERP_COUNTS");
  return e && *e && *e != '0';
}();
StoredWhy g_stored_why = W_OUTSIDE;

namespace {

uint64_t g_decoded_count = 0;
uint64_t g_stored_count[W_COUNT][KWO_NUM_OPCODES];
uint64_t g_forms = 0, g_form_bytes = 0, g_code_bytes = 0;
// The forms' bytes by part: entries, constant pool, call records, loop
// records, and the tables beside the block.
uint64_t g_part_bytes[5];

const char *why_name(int w) {
  switch (w) {
    case W_OUTSIDE: return "outside a decoded form";
    case W_BREAK: return "breakpoint or step";
    case W_PROFILER: return "profiler";
    case W_GUARD: return "guard";
    case W_UNCOVERED: return "not covered";
    default: return "stored form forced";
  }
}

// The nonzero rows of a table of counts, largest first.
template <typename Name>
void print_rows(const char *title, const uint64_t *n, int count, Name name) {
  std::vector<int> rows;
  uint64_t total = 0;
  for (int i = 0; i < count; i++)
    if (n[i]) rows.push_back(i), total += n[i];
  if (rows.empty()) return;
  std::sort(rows.begin(), rows.end(), [n](int x, int y) { return n[x] > n[y]; });
  std::fprintf(stderr, "  %s: %llu\n", title, (unsigned long long)total);
  for (int i : rows) std::fprintf(stderr, "    %-28s %llu\n", name(i), (unsigned long long)n[i]);
}

void print_counts() {
  uint64_t stored = 0, counted = 0;
  for (int w = 0; w < W_COUNT; w++)
    for (int o = 0; o < KWO_NUM_OPCODES; o++) {
      stored += g_stored_count[w][o];
      if (w == W_GUARD || w == W_UNCOVERED) counted += g_stored_count[w][o];
    }
  std::fprintf(stderr, "interpreter counts: decoded %llu, stored %llu (guard and not covered %llu, %.3f%%)\n",
               (unsigned long long)g_decoded_count, (unsigned long long)stored, (unsigned long long)counted,
               g_decoded_count + counted ? 100.0 * (double)counted / (double)(g_decoded_count + counted) : 0.0);
  if (g_forms)
    std::fprintf(stderr, "  decoded forms built: %llu, %llu bytes for %llu bytes of stored code (%.2f times)\n",
                 (unsigned long long)g_forms, (unsigned long long)g_form_bytes, (unsigned long long)g_code_bytes,
                 (double)g_form_bytes / (double)g_code_bytes);
  if (g_forms)
    std::fprintf(stderr, "    entries %llu, constants %llu, calls %llu, loops %llu, tables %llu\n",
                 (unsigned long long)g_part_bytes[0], (unsigned long long)g_part_bytes[1],
                 (unsigned long long)g_part_bytes[2], (unsigned long long)g_part_bytes[3],
                 (unsigned long long)g_part_bytes[4]);
  print_rows("decoded entries by kind", g_kind_count, K_BUILT, kind_name);
  print_rows("taken the generic way, by kind", g_generic_kind, K_BUILT, kind_name);
  print_rows("stepped the generic way, by opcode", g_generic_op, KWO_NUM_OPCODES, KWO_OpcodeName);
  if (g_chains_noted || g_chains_opened)
    std::fprintf(stderr, "  tag chains: %llu ended without beginning them, %llu begun after noting them\n",
                 (unsigned long long)g_chains_noted, (unsigned long long)g_chains_opened);
  for (int w = 0; w < W_COUNT; w++) {
    char title[64];
    std::snprintf(title, sizeof title, "stored, %s", why_name(w));
    print_rows(title, g_stored_count[w], KWO_NUM_OPCODES, KWO_OpcodeName);
  }
}

void counts_at_exit() {
  static bool registered = (std::atexit(print_counts), true);
  (void)registered;
}

}  // namespace

uint64_t g_kind_count[K_BUILT];
uint64_t g_chains_noted, g_chains_opened;
uint64_t g_generic_kind[K_BUILT];
uint64_t g_generic_op[256];

void count_stored(int opcode) {
  counts_at_exit();
  if (opcode >= 0 && opcode < KWO_NUM_OPCODES) g_stored_count[g_stored_why][opcode]++;
}

void uncount_stored(int opcode) {
  if (opcode >= 0 && opcode < KWO_NUM_OPCODES && g_stored_count[g_stored_why][opcode]) g_stored_count[g_stored_why][opcode]--;
}

void count_form(const Decoded *d) {
  counts_at_exit();
  // The form's block and its tables, against the code it was made from.
  uint64_t bytes = d->block_bytes;
  bytes += d->const_src.size() * sizeof(int32_t) + d->refs.size() * sizeof(void *);
  bytes += (d->entry_at.size() + d->entry_index.size() + d->map_of.size() + d->map_at.size()) * sizeof(int32_t) +
           d->entry_depth.size() * sizeof(uint16_t);
  bytes += d->maps.size() * sizeof(MapWord);
  if (d->pure) bytes += sizeof(PureForm);
  g_forms++;
  g_form_bytes += bytes;
  g_part_bytes[0] += (uint64_t)d->n_ins * sizeof(DIns);
  g_part_bytes[1] += (uint64_t)d->n_consts * sizeof(KWO_VARIABLE);
  g_part_bytes[2] += (uint64_t)d->call_bytes;
  g_part_bytes[3] += (uint64_t)d->n_loops * sizeof(LoopSide);
  g_part_bytes[4] += bytes - d->block_bytes;
  g_code_bytes += (uint64_t)d->code_len;
}

void count_decoded(uint64_t n) {
  counts_at_exit();
  g_decoded_count += n;
}

}  // namespace kwo_decoded
