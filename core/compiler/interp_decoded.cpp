// Building and keeping the pre-decoded forms of compiled routines.
#include "compiler/interp_decoded.h"
#include "compiler/interp_reg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unordered_map>

namespace kwo_decoded {

// -1 until the setting is read from the environment.
static int g_stored_forced = -1;

bool stored_form_forced() {
  if (__builtin_expect(g_stored_forced < 0, 0)) {
    const char *e = getenv("KWO_INTERP_STORED_FORM");
    g_stored_forced = e && *e && *e != '0';
  }
  return g_stored_forced != 0;
}

void set_stored_form_forced(bool on) {
  g_stored_forced = on;
  // Every decoded form and every site's guess retires.
  kwo_method_cache_invalidate();
}

// Decoded forms by routine (kept to the end of the process).
static std::unordered_map<PROBLK *, std::unique_ptr<Decoded>> &decoded_forms() {
  static auto *forms = new std::unordered_map<PROBLK *, std::unique_ptr<Decoded>>;
  return *forms;
}

int g_decoded_active = 0;
static std::vector<std::unique_ptr<Decoded>> &decoded_graveyard() {
  static auto *dead = new std::vector<std::unique_ptr<Decoded>>;
  return *dead;
}

static void decoded_drop(std::unique_ptr<Decoded> d) {
  if (g_decoded_active) decoded_graveyard().push_back(std::move(d));
}

namespace {

bool inline_binop(int op) {
  switch (op) {
    case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: case OP_MIN: case OP_MAX: case OP_POW: case OP_MOD:
    case OP_AND: case OP_OR: case OP_XOR: case OP_EQ: case OP_NE: case OP_LE: case OP_LT: case OP_GE: case OP_GT:
      return true;
    default:
      return false;
  }
}

// An operand push of the fused form at p: a short local push (its cell
// offset into *off) or a constant (its cell in the code into *cell); the
// push's length, 0 for another instruction.
int arith_operand(UCHAR *p, const UCHAR *end, uint32_t *off, UCHAR **cell) {
  *off = 0;
  *cell = nullptr;
  if (p + 4 <= end && p[0] == OP_PUSH_LOCAL_SHORT) {
    *off = kwo_code_u16(p, 2);
    return 4;
  }
  if (p + KWO_LEN_CONST <= end && p[0] == OP_PUSH_CONST) {
    *cell = p + KWO_OFF_CONST_CELL;
    return KWO_LEN_CONST;
  }
  return 0;
}

// "x = a op b" / "x op= b" on locals (b may be a constant) starting at the
// push p: fills e (D_ARITH) and answers true, or false for another shape.
bool decode_local_arith(Decoded *d, DIns &e, UCHAR *p, const UCHAR *end, int32_t i,
                        const std::function<int32_t(const UCHAR *)> &entry_at) {
  // a, b, the exchange of "x op= b", the operator, x and the store.
  uint32_t a, b;
  UCHAR *ka, *kb;
  int la = arith_operand(p, end, &a, &ka);
  int lb = la ? arith_operand(p + la, end, &b, &kb) : 0;
  if (!lb) return false;
  UCHAR *o = p + la + lb;
  bool swap = false;
  if (o + 4 <= end && o[0] == OP_ROTATE) {
    if (o[1] != 0 || kwo_code_u16(o, 2) != 1) return false;
    swap = true;
    o += 4;
  }
  if (o + 7 > end) return false;
  if (o[0] != OP_ADD && o[0] != OP_SUB && o[0] != OP_MUL && o[0] != OP_DIV) return false;
  if (o[2] != OP_PUSH_LOCAL_SHORT || o[6] != OP_ASSIGN) return false;
  // Only the right operand may be a constant.
  if (swap ? kb : ka) return false;
  int32_t after = entry_at(o + 7);
  if (after < 0) return false;
  e.o1 = swap ? b : a;
  e.o2 = swap ? a : b;
  e.rk = swap ? ka : kb;
  e.ox = kwo_code_u16(o, 4);
  for (uint32_t v : {e.o1, e.o2, e.ox}) d->local_limit = std::max<uint64_t>(d->local_limit, v + sizeof(KWO_VARIABLE));
  e.op = o[0];
  e.x_operand = e.ox == e.o1 || (!e.rk && e.ox == e.o2);
  e.kind = D_ARITH;
  e.next = after - i;
  return true;
}

// An entry that pushes one operand and nothing else: its source, and its
// operand in *o.
bool operand_push(const DIns &e, FusedSource *src, uint32_t *o) {
  if (e.next != 1) return false;
  switch (e.kind) {
    case D_PUSH_LOCAL: *src = SRC_LOCAL; break;
    case D_PUSH_PARAM: *src = SRC_PARAM; break;
    case D_PUSH_CONST: *src = SRC_CONST; break;
    default: return false;
  }
  *o = e.o1;
  return true;
}

// Entries first and first + 1 push the two operands of the operator op:
// the entry at first becomes the fused one of that kind, which reads them
// in place.
bool fuse_operands(std::vector<DIns> &ins, size_t first, DecodedKind kind, UCHAR op) {
  FusedSource s1, s2;
  uint32_t o1, o2;
  if (!operand_push(ins[first], &s1, &o1) || !operand_push(ins[first + 1], &s2, &o2)) return false;
  DIns &f = ins[first];
  f.kind = kind;
  f.op = op;
  f.o1 = o1;
  f.o2 = o2;
  f.argc = (uint16_t)(s1 | s2 << 2);
  return true;
}

// "x = " of the result of the call at entry j: the push of the local x and
// the store after it as one entry.
void fuse_store_result(std::vector<DIns> &ins, size_t j, size_t n) {
  if (j + 2 < n && ins[j + 1].kind == D_PUSH_LOCAL && ins[j + 1].next == 1 && ins[j + 2].kind == D_ASSIGN) {
    ins[j + 1].kind = D_STORE_RESULT;
    ins[j + 1].next = 2;
  }
}

// RETURN (entry j) of the operator op on SELF.name and one operand, in
// either order (the push of SELF, the tag fetch, the operand's push, or the
// operand's push first), or on the value the stack holds and SELF.name: the
// entry of the first push becomes the fused one.
void fuse_self_tag_return(std::vector<DIns> &ins, size_t j, UCHAR op) {
  if (j < 6) return;
  auto self_tag = [&ins](size_t k) {
    return ins[k].kind == D_PUSH_PARAM && ins[k].next == 1 && ins[k].o1 == 0 && ins[k + 1].kind == D_TAG_FETCH &&
           ins[k + 1].next == 3;
  };
  FusedSource src;
  uint32_t o;
  size_t first = j - 6, other;
  uint16_t left;
  if (self_tag(first) && operand_push(ins[j - 2], &src, &o)) {
    other = 4;
    left = kTagLeft;
  } else if (operand_push(ins[first], &src, &o) && self_tag(first + 1)) {
    other = 0;
    left = 0;
  } else if (self_tag(j - 5)) {
    // f() + self.name: the left operand is on the stack when the push of
    // SELF runs.
    DIns &f = ins[j - 5];
    f.init = ins[j - 4].at;
    f.kind = D_RETURN_TAG_OP;
    f.op = op;
    f.ox = 0;
    f.argc = kTagStack;
    f.target = 5;
    return;
  } else {
    return;
  }
  DIns &f = ins[first];
  f.init = ins[first + (left ? 1 : 2)].at;
  f.kind = D_RETURN_TAG_OP;
  f.op = op;
  f.o1 = o;
  f.o2 = (uint32_t)other;
  f.ox = 0;
  f.argc = (uint16_t)(src << (2 * other) | left);
  f.target = 6;
}

// The call and return shapes over the entries decoded one by one: each
// fused entry stands at the first instruction of its sequence (which
// every entry inside it keeps for jumps landing there). method: the code is
// a method's (its parameter 0 is SELF).
void fuse_call_return(Decoded *d, size_t n, bool method) {
  std::vector<DIns> &ins = d->ins;
  for (size_t j = 0; j < n; j++) {
    DIns &e = ins[j];
    if (e.kind == D_METHOD && e.fn) {
      fuse_store_result(ins, j, n);
    } else if (e.kind == D_CALL && !e.planned) {
      // The trailing arguments that are locals (up to three), pushed by the
      // call's step; the result stored straight into a local after it.
      uint32_t offs[3];
      size_t k = 0;
      FusedSource src;
      while (k < 3 && k < e.argc && k < j && operand_push(ins[j - k - 1], &src, &offs[k]) && src == SRC_LOCAL) k++;
      if (k > 0) {
        DIns &f = ins[j - k];
        f.kind = D_PUSH_CALL;
        f.argc = (uint16_t)k;
        f.o1 = offs[k - 1];
        f.o2 = k > 1 ? offs[k - 2] : 0;
        f.ox = k > 2 ? offs[k - 3] : 0;
        f.next = (int32_t)k;
        for (size_t i = 0; i < k; i++)
          d->local_limit = std::max<uint64_t>(d->local_limit, offs[i] + sizeof(KWO_VARIABLE));
      } else if (e.argc > 0 && j >= 3 && ins[j - 1].kind == D_BINOP && ins[j - 1].next == 1) {
        // f(n - 1): the operator's value made and pushed by the call's step.
        fuse_operands(ins, j - 3, D_OP_CALL, ins[j - 1].op);
      }
      fuse_store_result(ins, j, n);
    } else if (e.kind == D_RETURN && e.op == OP_RETURN && j >= 3) {
      // (RETURN of one operand, or of an operator on the operand stack's
      // top entries, measured slower fused: their callers mostly go on
      // with the value in an expression.)
      const DIns &b = ins[j - 1];
      if (b.kind == D_BINOP && b.next == 1) {
        if (fuse_operands(ins, j - 3, D_RETURN_OP, b.op)) ins[j - 3].target = 3;
        else if (method) fuse_self_tag_return(ins, j, b.op);
      }
    } else if (e.kind == D_CMP_JUMP && j >= 2 && fuse_operands(ins, j - 2, D_CMP_JUMP_OPS, e.op)) {
      DIns &f = ins[j - 2];
      f.target = e.target + 2;
      f.next = e.next + 2;
    }
  }
}

// Rounds of a settled FOR body between two polls for an interrupt or a
// timer.
constexpr uint32_t kSettledPoll = 64;

// Whether nothing in a FOR body can change what its first statement
// boundary tests or sets: one boundary at the start and otherwise entries
// that run no code of the program (no call, no jump), so a round after the
// first may start past the boundary while the step tests the interpreter's
// state for it.
bool settled_body(const DIns *body, const DIns *step) {
  if (body->kind != D_LINE || body->next != 1) return false;
  for (const DIns *e = body + 1; e != step; e += e->next) {
    switch (e->kind) {
      case D_ARITH: case D_PUSH_LOCAL: case D_PUSH_PARAM: case D_PUSH_CONST: case D_BINOP: case D_ASSIGN:
      case D_SWAP: case D_SUBSCRIPT: case D_SUBSCRIPT_STORE:
        if (e->next <= 0 || e + e->next > step) return false;
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

DecodedFront g_decoded_front[256];
CallCache g_call_front[256];

// Builds the decoded form of r; null for code that cannot be walked.
static Decoded *decode_routine(PROBLK *r) {
  void *const *labels = kwo_decoded_handlers();
  auto d = std::make_unique<Decoded>();
  d->code = r->code;
  d->code_len = r->code_len;
  d->index.assign((size_t)r->code_len + 1, -1);
  UCHAR *code = r->code;
  for (int32_t off = 0; off < r->code_len;) {
    UCHAR *p = code + off;
    if (p[0] >= KWO_NUM_OPCODES) return nullptr;
    int len = KWO_InstructionLength(p);
    if (len <= 0 || off + len > r->code_len) {
      if (p[0] == OP_END) len = 1;
      else return nullptr;
    }
    d->index[(size_t)off] = (int32_t)d->ins.size();
    DIns e{};
    e.at = p;
    e.kind = D_EXIT;
    d->ins.push_back(e);
    off += len;
  }
  d->index[(size_t)r->code_len] = (int32_t)d->ins.size();
  {
    DIns end{};
    end.at = code + r->code_len;
    end.kind = D_EXIT;
    d->ins.push_back(end);
  }
  const UCHAR *end = code + r->code_len;
  std::function<int32_t(const UCHAR *)> entry_at = [&](const UCHAR *p) -> int32_t {
    if (p < code || p > end) return -1;
    return d->index[(size_t)(p - code)];
  };
  const size_t n = d->ins.size() - 1;
  for (size_t i = 0; i < n; i++) {
    DIns &e = d->ins[i];
    UCHAR *p = e.at;
    const int32_t at = (int32_t)i;
    e.next = 1;
    // An entry with one operand: a local's offset (none below the frame), a
    // parameter's number, or a constant cell's offset from the instruction.
    auto operand = [&e](DecodedKind kind, int64_t v) {
      if (kind == D_PUSH_LOCAL && v < 0) return;
      e.kind = kind;
      e.o1 = (uint32_t)v;
    };
    switch (p[0]) {
      case OP_LINE:
      case OP_LINE_FILE:
        e.kind = D_LINE;
        e.op = p[0];
        // A routine's header line and its first statement's, say: both
        // boundaries in one step.
        if (i + 1 < n && (d->ins[i + 1].at[0] == OP_LINE || d->ins[i + 1].at[0] == OP_LINE_FILE)) {
          e.kind = D_LINE2;
          e.next = 2;
        }
        break;
      case OP_PUSH_LOCAL_SHORT:
        if (!decode_local_arith(d.get(), e, p, end, at, entry_at)) operand(D_PUSH_LOCAL, kwo_code_u16(p, 2));
        break;
      case OP_PUSH_LOCAL: operand(D_PUSH_LOCAL, kwo_code_i32(p, 4)); break;
      case OP_PUSH_PARAM: operand(D_PUSH_PARAM, kwo_code_u16(p, 2)); break;
      case OP_PUSH_CONST:
        if (!decode_local_arith(d.get(), e, p, end, at, entry_at)) operand(D_PUSH_CONST, KWO_OFF_CONST_CELL);
        break;
      case OP_PUSH_CONST_REF: operand(D_PUSH_CONST, kwo_code_i32(p, 4)); break;
      case OP_ASSIGN: operand(D_ASSIGN, 0); break;
      case OP_JUMP: {
        int32_t to = entry_at(p + kwo_code_i32(p, 4));
        if (to < 0) break;
        e.target = to - at;
        e.kind = D_JUMP;
        break;
      }
      case OP_CALL: {
        uint32_t cflags = kwo_code_u32(p, KWO_OFF_CALL_FLAGS);
        int tail = kwo_code_i16(p, KWO_OFF_CALL_TAIL);
        if (tail < 0 || entry_at(p + KWO_LEN_CALL_HEADER + tail) != at + 1) break;
        e.argc = kwo_code_u16(p, KWO_OFF_CALL_ARGC);
        e.fn = (cflags & KWO_CALL_FUNCTION) != 0;
        // o->m(args) with positional arguments, the method named.
        if ((cflags & (KWO_CALL_METHOD | KWO_CALL_INDIRECT | KWO_CALL_RESOLVED | KWO_CALL_LIFECYCLE)) ==
                KWO_CALL_METHOD &&
            tail == 0 && e.argc > 0) {
          e.kind = D_METHOD;
          break;
        }
        if ((cflags & (KWO_CALL_METHOD | KWO_CALL_INDIRECT | KWO_CALL_SYSTEM)) == KWO_CALL_SYSTEM) {
          // A built-in routine; keywords only when they were pushed in
          // their place order (nothing to reorder).
          e.sysrtn = static_cast<KWO_SYSFUN_DEF2 *>(kwo_code_ptr(p, KWO_OFF_CALL_RTN));
          if (!e.sysrtn) break;
          if (tail > 0) {
            if (e.argc >= 256) break;
            UCHAR *perm = p + KWO_OFF_CALL_PERM;
            bool in_order = true;
            for (int k = 0; in_order && k < e.argc; k++) in_order = perm[k] == k;
            if (!in_order) break;
            e.argk = reinterpret_cast<char *>(perm + e.argc);
          }
          e.kind = D_SYSCALL;
          break;
        }
        if (cflags & (KWO_CALL_METHOD | KWO_CALL_INDIRECT | KWO_CALL_SYSTEM)) break;
        e.callee = static_cast<PROBLK *>(kwo_code_ptr(p, KWO_OFF_CALL_RTN));
        if (!e.callee) break;
        e.planned = tail != 0;
        e.kind = D_CALL;
        break;
      }
      case OP_ROTATE:
        // The exchange of the two top entries ("x op= a[i]").
        if (kwo_code_u16(p, 2) == 1) e.kind = D_SWAP;
        break;
      case OP_SUBSCRIPT:
      case OP_ASSIGN_SUBSCRIPT:
        // a[i] and a[i, j] (and their stores), the subscripts popped.
        if (p[1] == 1 && (p[2] == 1 || p[2] == 2) && kwo_code_i32(p, 4) == 0) {
          e.argc = p[2];
          e.kind = p[0] == OP_SUBSCRIPT ? D_SUBSCRIPT : D_SUBSCRIPT_STORE;
        }
        break;
      case OP_RETURN:
      case OP_RETURN_END:
        e.op = p[0];
        e.kind = D_RETURN;
        break;
      case OP_TAGREF_BEGIN:
        // v.name of the shape the one-step fetch takes.
        if (p + 19 <= end && p[1] == OP_TAG && p[17] == OP_TAGREF_FETCH && p[18] == 1 && entry_at(p + 19) == at + 3) {
          e.next = 3;
          e.kind = D_TAG_FETCH;
        }
        break;
      case OP_FOR_NEXT:
      case OP_FOR_NEXT_STEP:
      case OP_FOREACH_NEXT:
      case OP_FOREACH_NEXT_KEY: {
        // The loop's step, its set-up instruction and the body after it.
        UCHAR *init = p + kwo_code_i32(p, 4);
        bool foreach = p[0] == OP_FOREACH_NEXT || p[0] == OP_FOREACH_NEXT_KEY;
        UCHAR want = p[0] == OP_FOR_NEXT        ? OP_FOR_INIT
                     : p[0] == OP_FOR_NEXT_STEP ? OP_FOR_INIT_STEP
                     : p[0] == OP_FOREACH_NEXT  ? OP_FOREACH_INIT
                                                : OP_FOREACH_INIT_KEY;
        int len = foreach ? KWO_LEN_FOREACH_INIT : want == OP_FOR_INIT_STEP ? KWO_LEN_FOR_INIT_STEP : KWO_LEN_FOR_INIT;
        if (init < code || init + len > end || init[0] != want) break;
        int32_t body = entry_at(init + len);
        if (body < 0) break;
        e.target = body - at;
        e.init = init;
        e.kind = foreach ? D_FOREACH_NEXT : want == OP_FOR_INIT_STEP ? D_FOR_STEP : D_FOR_NEXT;
        // A FOREACH body that starts with a statement boundary: the round
        // passes it too.
        if (foreach && d->ins[(size_t)body].kind == D_LINE) {
          e.kind = D_FOREACH_ROUND;
          e.o1 = (uint32_t)(e.target * (int32_t)sizeof(DIns));
        }
        break;
      }
      default:
        if (!inline_binop(p[0])) break;
        e.op = p[0];
        e.kind = D_BINOP;
        // A comparison tested by the conditional jump after it.
        if (p[0] >= OP_EQ && p[0] <= OP_GT && p + 10 <= end && (p[2] == OP_JUMP_FALSE || p[2] == OP_JUMP_FALSE_PRED)) {
          int32_t to = entry_at(p + 2 + kwo_code_i32(p + 2, 4));
          int32_t after = entry_at(p + 10);
          if (to >= 0 && after >= 0) {
            e.target = to - at;
            e.next = after - at;
            e.kind = D_CMP_JUMP;
          }
        }
        break;
    }
  }
  fuse_call_return(d.get(), n, (r->flags & PROBLK_F_METHOD) != 0);
  for (size_t i = 0; i < n; i++) {
    DIns &e = d->ins[i];
    // (A typed handler's locals are within every frame the form runs in.)
    e.reg = reg_shape(e, &e + 1, r, &e.imm);
    e.rop = reg_operator(e, &e.imm);
    if (e.reg && e.kind == D_RETURN_TAG_OP && ((e.argc >> 8) & 3) == SRC_LOCAL)
      d->local_limit = std::max<uint64_t>(d->local_limit, e.o1 + sizeof(KWO_VARIABLE));
    else if (e.reg && e.kind != D_BINOP && e.kind != D_PUSH_PARAM)
      for (int k = 0; k < 2; k++)
        if (e.kind != D_RETURN_TAG_OP && ((e.argc >> (2 * k)) & 3) == SRC_LOCAL)
          d->local_limit = std::max<uint64_t>(d->local_limit, (k ? e.o2 : e.o1) + sizeof(KWO_VARIABLE));
  }
  for (DIns &e : d->ins) {
    // A caller waits on the entry after its call, whose stored position is
    // the call's resume point (levels_open reads it there): a call entry
    // covering more than its own instruction would run stored.
    if ((e.kind == D_CALL || e.kind == D_METHOD) && e.next != 1) {
      e.kind = D_EXIT;
      e.reg = 0;
    }
    e.h = labels[e.reg ? e.reg : e.kind];
    e.after = &e + e.next;
    e.go = &e;
    if (e.kind == D_FOR_NEXT || e.kind == D_FOR_STEP) {
      // The step polls for an interrupt or a timer every kSettledPoll rounds
      // of a settled body (it runs in bounded time without a call) or of one
      // whose boundary at the start polls every round; every round else.
      const DIns *body = &e + e.target;
      e.o1 = e.o2 = e.target < 0 && (body->kind == D_LINE || body->kind == D_LINE2) ? kSettledPoll : 1;
      // A round that goes on starts at the body, or past its boundary when
      // nothing in the body can change what the boundary tests.
      e.go = &e + e.target + (e.target < 0 && settled_body(body, &e) ? 1 : 0);
      // A settled body of one "x = a op b" or "x op= b": the step may run it
      // itself (a LONG loop over LONG cells).
      e.tight = e.kind == D_FOR_NEXT && e.go != body && e.go->kind == D_ARITH && e.go + e.go->next == &e;
    }
  }
  Decoded *raw = d.get();
  auto &slot = decoded_forms()[r];
  if (slot) decoded_drop(std::move(slot));
  slot = std::move(d);
  return raw;
}


// The decoded form of r while it holds, made again when the code changed.
Decoded *decoded_form(PROBLK *r) {
  auto &forms = decoded_forms();
  static uint64_t swept = 0;
  if (swept != kwo_method_generation) {
    // Every form of an older generation goes (its routine may be gone);
    // entries of the front tables may point into them.
    swept = kwo_method_generation;
    std::memset(g_decoded_front, 0, sizeof g_decoded_front);
    std::memset(g_call_front, 0, sizeof g_call_front);
    for (auto &kv : forms) decoded_drop(std::move(kv.second));
    forms.clear();
  }
  if (!g_decoded_active) decoded_graveyard().clear();
  auto it = forms.find(r);
  if (it != forms.end()) {
    Decoded *d = it->second.get();
    if (d->code == r->code && d->code_len == r->code_len) return d;
    std::memset(g_decoded_front, 0, sizeof g_decoded_front);
    std::memset(g_call_front, 0, sizeof g_call_front);
    decoded_drop(std::move(it->second));
    forms.erase(it);
  }
  return decode_routine(r);
}

Decoded *call_form_slow(PROBLK *r, CallCache *c) {
  Decoded *d = stored_form_forced() || r == &KWO_MainProgram ? nullptr : decoded_form(r);
  // A body that leaves for the stored form at once runs stored.
  if (d && (d->ins[0].kind == D_EXIT || d->ins[(size_t)d->ins[0].next].kind == D_EXIT)) d = nullptr;
  // A new frame has no statement buffers and the routine's count of cells.
  const uint64_t cells = (uint64_t)std::max(r->nlocals, r->nparams);
  DIns *entry = d && !(r->flags & PROBLK_F_PROFILED) && d->local_limit <= cells * sizeof(KWO_VARIABLE) ? d->ins.data()
                                                                                                         : nullptr;
  *c = {r, r->code, kwo_method_generation, d, entry, false};
  return d;
}

DIns *site_entry_slow(PROBLK *r, CallCache *c) {
  call_form_slow(r, c);
  return c->entry;
}



static DIns *decoded_body(UCHAR *ins, KWO_FRAME *f, uint64_t *limit) {
  PROBLK *r = f->routine;
  if (stored_form_forced() || !r || r == &KWO_MainProgram || f->exec_buffers || !r->code ||
      ins < r->code || ins >= r->code + r->code_len)
    return nullptr;
  Decoded *d = decoded_form(r);
  if (!d) return nullptr;
  bool foreach = ins[0] == OP_FOREACH_INIT || ins[0] == OP_FOREACH_INIT_KEY;
  bool with_step = ins[0] == OP_FOR_INIT_STEP;
  int len = foreach ? KWO_LEN_FOREACH_INIT : with_step ? KWO_LEN_FOR_INIT_STEP : KWO_LEN_FOR_INIT;
  if (ins + len > r->code + r->code_len) return nullptr;
  int32_t k = d->index[(size_t)(ins + len - r->code)];
  if (k < 0) return nullptr;
  DIns *body = &d->ins[(size_t)k];
  // Only a body the decoded form runs whole, back to this loop's step:
  // leaving for the stored form within every round would cost more than it
  // saves.
  auto is_step = [foreach, with_step](const DIns *e) {
    return foreach ? e->kind == D_FOREACH_NEXT || e->kind == D_FOREACH_ROUND
                   : e->kind == (with_step ? D_FOR_STEP : D_FOR_NEXT);
  };
  DIns *e = body;
  for (size_t steps = 0; !(is_step(e) && e->init == ins); steps++) {
    if (e->kind == D_EXIT || e->kind == D_RETURN) return nullptr;
    if (steps > d->ins.size()) return nullptr;
    e += e->next;
  }
  if (e + e->target != body) return nullptr;
  *limit = d->local_limit;
  return body;
}

DIns *decoded_entry_slow(UCHAR *ins, KWO_FRAME *f) {
  uint64_t limit = 0;
  DIns *body = decoded_body(ins, f, &limit);
  g_decoded_front[(reinterpret_cast<uintptr_t>(ins) >> 2) & 255] = {ins, kwo_method_generation, body, limit};
  return body;
}

}  // namespace kwo_decoded

void kwo_interp_stored_form(int on) { kwo_decoded::set_stored_form_forced(on != 0); }
