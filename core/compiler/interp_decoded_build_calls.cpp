// The translation of calls into decoded entries.
#include "compiler/interp_decoded_builder.h"

namespace kwo_decoded {
namespace build {

namespace {

// The one-argument built-in functions an entry computes itself for a plain
// number (or, N_ELEMENTS and KEYWORD_SET, any value they can answer at
// once): the row of the operator tables, the type converted to or the
// rounding.
struct Quick {
  const char *name;
  QuickKind kind;
  uint8_t arg;
};
constexpr Quick kQuick[] = {
    {"SQRT", Q_MATH, KWO_OPK_SQRT},     {"SIN", Q_MATH, KWO_OPK_SIN},       {"COS", Q_MATH, KWO_OPK_COS},
    {"TAN", Q_MATH, KWO_OPK_TAN},       {"ASIN", Q_MATH, KWO_OPK_ASIN},     {"ACOS", Q_MATH, KWO_OPK_ACOS},
    {"EXP", Q_MATH, KWO_OPK_EXP},       {"ALOG", Q_MATH, KWO_OPK_ALOG},     {"ALOG10", Q_MATH, KWO_OPK_ALOG10},
    {"ALOG2", Q_MATH, KWO_OPK_ALOG2},   {"SINH", Q_MATH, KWO_OPK_SINH},     {"COSH", Q_MATH, KWO_OPK_COSH},
    {"TANH", Q_MATH, KWO_OPK_TANH},     {"ABS", Q_ABS, KWO_OPK_ABS},        {"BYTE", Q_CONV, TYP_BYTE},
    {"FIX", Q_CONV, TYP_INT},           {"LONG", Q_CONV, TYP_LONG},         {"LONG64", Q_CONV, TYP_LONG64},
    {"UINT", Q_CONV, TYP_UINT},         {"ULONG", Q_CONV, TYP_ULONG},       {"ULONG64", Q_CONV, TYP_ULONG64},
    {"FLOAT", Q_CONV, TYP_FLOAT},       {"DOUBLE", Q_CONV, TYP_DOUBLE},     {"CEIL", Q_ROUND, 0},
    {"FLOOR", Q_ROUND, 1},              {"ROUND", Q_ROUND, 2},              {"N_ELEMENTS", Q_NELEM, 0},
    {"KEYWORD_SET", Q_KWSET, 0},
};

const Quick *quick_of(const KWO_SYSFUN_DEF2 *r) {
  if (!r || !r->name) return nullptr;
  for (const Quick &q : kQuick)
    if (std::strcmp(q.name, r->name) == 0) return &q;
  return nullptr;
}

}  // namespace

// OP_CALL: the kind of call site, its side record, and "x = f(...)".
void Builder::call(UCHAR *p, int32_t off, int32_t next) {
  uint32_t cflags = kwo_code_u32(p, KWO_OFF_CALL_FLAGS);
  int tail = kwo_code_i16(p, KWO_OFF_CALL_TAIL);
  MethodSide s{};
  s.argc = kwo_code_u16(p, KWO_OFF_CALL_ARGC);
  s.fn = (cflags & KWO_CALL_FUNCTION) != 0;
  s.resume = p + KWO_LEN_CALL_HEADER + tail;
  DKind k = K_CALL_GEN;
  if ((cflags & (KWO_CALL_METHOD | KWO_CALL_INDIRECT | KWO_CALL_RESOLVED | KWO_CALL_LIFECYCLE)) ==
          KWO_CALL_METHOD &&
      tail == 0 && s.argc > 0) {
    k = K_METHOD;
  } else if ((cflags & (KWO_CALL_METHOD | KWO_CALL_INDIRECT | KWO_CALL_SYSTEM)) == KWO_CALL_SYSTEM) {
    s.sysrtn = static_cast<KWO_SYSFUN_DEF2 *>(kwo_code_ptr(p, KWO_OFF_CALL_RTN));
    bool in_order = s.sysrtn != nullptr;
    if (in_order && tail > 0) {
      if (s.argc >= 256) {
        in_order = false;
      } else {
        UCHAR *perm = p + KWO_OFF_CALL_PERM;
        for (int i = 0; in_order && i < s.argc; i++) in_order = perm[i] == i;
        if (in_order) s.argk = reinterpret_cast<char *>(perm + s.argc);
      }
    }
    if (in_order) k = K_SYSCALL;
  } else if ((cflags & (KWO_CALL_METHOD | KWO_CALL_INDIRECT)) == KWO_CALL_INDIRECT) {
    auto *id = static_cast<KWO_IDENT *>(kwo_code_ptr(p, KWO_OFF_CALL_RTN));
    const char *which = id ? id->name : "CALL_PROCEDURE";
    if (tail == 0 && s.argc >= 1) {
      if (std::strcmp(which, "CALL_FUNCTION") == 0) s.by_name = 0x2;
      else if (std::strcmp(which, "CALL_PROCEDURE") == 0) s.by_name = 0x8;
    }
  } else if ((cflags & (KWO_CALL_METHOD | KWO_CALL_INDIRECT)) == (KWO_CALL_METHOD | KWO_CALL_INDIRECT)) {
    auto *id = static_cast<KWO_IDENT *>(kwo_code_ptr(p, KWO_OFF_CALL_RTN));
    if (id && tail == 0 && s.argc >= 2 && std::strcmp(id->name, "CALL_METHOD") == 0) s.by_name = 0x4;
  } else if (!(cflags & (KWO_CALL_METHOD | KWO_CALL_INDIRECT | KWO_CALL_SYSTEM))) {
    s.callee = static_cast<PROBLK *>(kwo_code_ptr(p, KWO_OFF_CALL_RTN));
    s.planned = tail != 0;
    if (s.planned && s.argc < 256) {
      const UCHAR *perm = p + KWO_OFF_CALL_PERM;
      for (int i = 0; i < s.argc; i++) s.reorder |= perm[i] != i;
    }
    if (s.callee) k = K_CALL;
  }
  // The arguments' words, for the calls' own flush: each a local, a
  // parameter, a constant or its own slot.
  const size_t first = pic_.size() - s.argc;
  ArgWords argw{};
  bool known = s.argc <= kArgWords;
  for (size_t i = 0; known && i < s.argc; i++) {
    const uint32_t w = pic_[first + i];
    known = place_of(w) != P_SLOT || slot_of(w) == first + i;
    argw[i] = w;
  }
  s.nargw = known ? (uint8_t)s.argc : 0;
  s.direct = ((k == K_CALL && !s.planned) || k == K_METHOD) && known;
  // (Keywords bound from the words by their plan: an entry of its own, so
  // that the positional call's code stays as it is.)
  if (k == K_CALL && s.planned && known) k = K_CALL_KW;
  int32_t e = emit(k, p);
  map_below(e, pic_.size());
  (void)off;
  if (k == K_SYSCALL && s.fn && s.argc == 1 && !s.argk && known)
    if (const Quick *q = quick_of(s.sysrtn)) {
      s.quick = q->kind;
      s.quick_arg = q->arg;
    }
  if (k == K_SYSCALL && s.fn && s.argc == 2 && !s.argk && known && s.sysrtn && s.sysrtn->name &&
      std::strcmp(s.sysrtn->name, "ISHFT") == 0)
    s.quick = Q_ISHFT;
  // The call takes its arguments; the picture below them stays (a call
  // writes out its arguments alone).
  int n = (int)pic_.size() - s.argc;
  pic_.resize((size_t)n);
  uint32_t dest = slot_word((uint32_t)n);
  call_next_ = next;
  if (s.fn) {
    uint32_t w;
    int32_t after;
    if (store_after(next, &w, &after)) {
      dest = w;
      call_next_ = after;
    } else {
      push_slot();
    }
  }
  note_local(dest);
  side_call(e, s, argw);
  call_dest_.push_back(dest);
}

}  // namespace build
}  // namespace kwo_decoded
