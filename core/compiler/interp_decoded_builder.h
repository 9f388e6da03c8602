// The builder of decoded forms (interp_decoded.h): its state and passes,
// shared by the files that translate the instruction families
// (interp_decoded_build.cpp: the walk, operators, control and the layout;
// interp_decoded_build_data.cpp: subscripts and tags;
// interp_decoded_build_calls.cpp: calls). Not exported.
#pragma once
#include "compiler/interp_decoded.h"
#include "compiler/interp_decoded_ops.h"
#include "kwo/common.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>
#include <string>
#include <vector>

#pragma GCC visibility push(hidden)

namespace kwo_decoded {
namespace build {

inline bool is_binop(int op) { return op >= OP_ADD && op <= OP_GT; }
inline bool is_compare(int op) { return op >= OP_EQ && op <= OP_GT; }
inline bool is_line(int op) { return op == OP_LINE || op == OP_LINE_FILE; }
inline bool is_chain(int op) {
  switch (op) {
    case OP_TAGREF_BEGIN: case OP_TAGREF_BEGIN_SYSVAR: case OP_TAGREF_BEGIN_SUBSCRIPT:
    case OP_TAGREF_BEGIN_SUBSCRIPT_SYSVAR: case OP_TAG: case OP_TAG_SUBSCRIPT: case OP_TAGREF_FETCH:
    case OP_TAGREF_STORE: case OP_TAGREF_INC: case OP_TAGREF_DEC:
      return true;
    default:
      return false;
  }
}

// What tells two pool constants apart: the type, the flags and the bytes of
// the value its type uses. A cell's padding and the bytes after a short
// value are not part of it (a routine restored from a SAVE file never
// writes them), so equal constants share a cell.
struct ConstKey {
  uint64_t w[sizeof(KWO_VARIABLE) / 8];
  bool operator==(const ConstKey &o) const { return std::memcmp(w, o.w, sizeof w) == 0; }
};
struct ConstKeyHash {
  size_t operator()(const ConstKey &c) const {
    uint64_t h = 0x9e3779b97f4a7c15ull;
    for (uint64_t x : c.w) h = (h ^ x) * 0xff51afd7ed558ccdull;
    return (size_t)(h ^ (h >> 32));
  }
};
// The bytes of v.value that its type and flags use (a scalar's, by the
// type table).
inline size_t const_value_size(const KWO_VARIABLE &v) {
  if (v.flags & VAR_STRUCT) return sizeof v.value.s;
  if (v.flags & VAR_NOT_SCALAR) return sizeof v.value.arr;
  return v.type < KWO_NUM_TYPES ? (size_t)KWO_TypeSizeFunc(v.type) : sizeof v.value;
}
inline ConstKey const_key(const KWO_VARIABLE &v) {
  static_assert(sizeof(ConstKey) == sizeof(KWO_VARIABLE), "a cell is whole words");
  ConstKey k{};
  auto *b = reinterpret_cast<UCHAR *>(k.w);
  b[0] = v.type;
  b[1] = v.flags;
  UCHAR *value = b + offsetof(KWO_VARIABLE, value);
  if (v.type == TYP_STRING && !(v.flags & VAR_NOT_SCALAR)) {
    // field by field: the descriptor has padding of its own
    const KWO_STRING &s = v.value.str;
    std::memcpy(value + offsetof(KWO_STRING, slen), &s.slen, sizeof s.slen);
    std::memcpy(value + offsetof(KWO_STRING, stype), &s.stype, sizeof s.stype);
    std::memcpy(value + offsetof(KWO_STRING, s), &s.s, sizeof s.s);
  } else {
    std::memcpy(value, &v.value, const_value_size(v));
  }
  return k;
}

// The operand-stack change of the instruction at p as the stored form makes
// it (the loop set-ups pop their loop variable too).
inline int stack_effect(const UCHAR *p) {
  switch (p[0]) {
    case OP_FOR_INIT: return -3;
    case OP_FOR_INIT_STEP: return -4;
    default: return KWO_OpcodeRunEffect(p);
  }
}

struct Succ {
  int32_t off;
  int32_t depth;
};

class Builder {
 public:
  Builder(PROBLK *r, UCHAR *code, int32_t len, int32_t start_depth)
      : r_(r), code_(code), len_(len), start_depth_(start_depth) {
    const int cells = r ? std::max(r->nlocals, r->nparams) : 0;
    cells_bytes_ = (uint64_t)cells * sizeof(KWO_VARIABLE);
    nparams_ = r ? r->nparams : 0;
  }

  std::unique_ptr<Decoded> build() {
    if (!walk()) return nullptr;
    translate();
    return lay_out();
  }

 private:
  PROBLK *r_;
  UCHAR *code_;
  int32_t len_, start_depth_;
  uint64_t cells_bytes_;
  int nparams_;
  uint64_t local_limit_ = 0;

  std::vector<int32_t> depth_;  // by offset; -1: not an instruction or not reached
  std::vector<uint8_t> start_;  // by offset: the picture is canonical there (a block start)
  std::vector<uint8_t> chain_;  // by offset: a tag chain's step may go on there (canonical too)
  std::vector<uint8_t> is_ins_;

  std::vector<DIns> ins_;
  // The entries there were after the last generic entry emitted, and the
  // offset after the last instruction a generic entry runs.
  size_t generic_end_ = 0;
  int32_t generic_next_ = 0;
  std::vector<KWO_VARIABLE> consts_;
  std::vector<UCHAR *> const_src_;  // by pool cell
  std::vector<uint8_t> paired_;      // by pool cell: a converted copy follows it
  // The pool cell of each constant as written, by its key: a routine
  // names the same few constants over and over (0, 1, 1.0, '').
  std::unordered_map<ConstKey, uint32_t, ConstKeyHash> const_of_;
  std::vector<KWO_VARIABLE *> refs_;
  std::vector<MethodSide> calls_;  // each laid out at its kind's size
  using ArgWords = std::array<uint32_t, kArgWords>;
  std::vector<ArgWords> call_args_;  // by call record: its argument words
  std::vector<LoopSide> loops_;
  // Operand words naming constants and side records, fixed when the
  // block is laid out: entry, which word (0 a, 1 b, 2 c), pool index.
  struct Fix {
    int32_t entry;
    uint8_t which;
    uint32_t index;
  };
  std::vector<Fix> call_fix_, loop_fix_;
  // Branches: entry, target offset.
  std::vector<std::pair<int32_t, int32_t>> jumps_;
  // The entry each offset's code starts with (for the block starts).
  std::vector<int32_t> pending_;
  std::map<int32_t, int32_t> entry_of_;
  // Maps: entry, words.
  std::vector<std::pair<int32_t, std::vector<MapWord>>> maps_;

  std::vector<uint32_t> pic_;  // the picture

  // ---- Pass 1: depths and block starts ----
  bool walk();

  // ---- Pass 2: the entries ----
  int32_t emit(DKind k, const UCHAR *at, uint32_t a = 0, uint32_t b = 0, int32_t c = 0, int depth = -1) {
    DIns e{};
    e.kind = k;
    e.at = const_cast<UCHAR *>(at);
    e.a = a;
    e.b = b;
    e.c = c;
    e.depth = (uint16_t)(depth < 0 ? (int)pic_.size() : depth);
    int32_t k_ = (int32_t)ins_.size();
    for (int32_t off : pending_) entry_of_[off] = k_;
    pending_.clear();
    ins_.push_back(e);
    note_word(a, k_, 0);
    note_word(b, k_, 1);
    return k_;
  }

  // A local named anywhere must be within the frame's cells.
  void note_local(uint32_t w) {
    if (place_of(w) == P_LOCAL) local_limit_ = std::max<uint64_t>(local_limit_, value_of(w) + sizeof(KWO_VARIABLE));
  }
  void note_word(uint32_t w, int32_t entry, uint8_t which) {
    (void)entry;
    (void)which;
    note_local(w);
  }
  void set_dest(int32_t entry, uint32_t w) {
    ins_[(size_t)entry].c = (int32_t)w;
    note_local(w);
  }
  // Entry e's value: into the variable a store right after it names, else
  // into a slot of its own. Answers where the walk goes on.
  int32_t value_to(int32_t e, int32_t next) {
    uint32_t w;
    int32_t after;
    if (store_after(next, &w, &after)) {
      set_dest(e, w);
      return after;
    }
    set_dest(e, slot_word((uint32_t)pic_.size()));
    push_slot();
    return next;
  }

  // The picture below the top `keep` words stored for entry, when one of
  // them is not in its slot.
  void map_below(int32_t entry, size_t n) {
    bool any = false;
    for (size_t i = 0; i < n; i++) any |= place_of(pic_[i]) != P_SLOT;
    if (!any) return;
    std::vector<MapWord> m(pic_.begin(), pic_.begin() + (long)n);
    for (MapWord w : m) note_local(w);
    maps_.push_back({entry, std::move(m)});
  }
  // The whole picture into the slots (the entry flushes all of it).
  void all_slots(size_t from = 0) {
    for (size_t i = from; i < pic_.size(); i++) pic_[i] = slot_word((uint32_t)i);
  }
  // A flush entry for the slots below n when any of them is named, so that
  // they are in their slots from here on.
  void canonical(const UCHAR *at, size_t n) {
    bool any = false;
    for (size_t i = 0; i < n && i < pic_.size(); i++) any |= place_of(pic_[i]) != P_SLOT;
    if (!any) return;
    // (One or two named cells, locals, parameters or references, are also
    // the entry's operands: the loop writes them itself, without the map.)
    auto named = [this](size_t i) {
      const Place pl = place_of(pic_[i]);
      return pl == P_LOCAL || pl == P_PARAM || pl == P_REF;
    };
    const bool own = (n == 1 || n == 2) && named(0) && (n == 1 || named(1));
    int32_t e = emit(K_FLUSH, at, own ? pic_[0] : 0, own && n == 2 ? pic_[1] : 0, (int32_t)n, (int)n);
    map_below(e, n);
    for (size_t i = 0; i < n; i++) pic_[i] = slot_word((uint32_t)i);
  }
  uint32_t pop() {
    uint32_t w = pic_.back();
    pic_.pop_back();
    return w;
  }
  void push_slot() { pic_.push_back(slot_word((uint32_t)pic_.size())); }

  uint32_t const_word(const UCHAR *cell) {
    KWO_VARIABLE v;
    std::memcpy(&v, cell, sizeof v);
    // The pool keeps each constant as written, once for all the sites that
    // name it, and for an operand of a binary operator (pair_word) in the
    // cell after it the copy a typed handler converts to the type it
    // computes in, that site's own. The handlers read them as values (a
    // flush writes a stored cell of the same constant, which outlives the
    // form): no constant flag, so that a plain scalar's type and flags are
    // one word a guard compares.
    v.flags &= (UCHAR)~VAR_CONSTANT;
    auto [it, fresh] = const_of_.try_emplace(const_key(v), (uint32_t)consts_.size());
    if (!fresh) return const_word_at(it->second);
    consts_.push_back(v);
    const_src_.push_back(const_cast<UCHAR *>(cell));
    paired_.push_back(0);
    return const_word_at((uint32_t)(consts_.size() - 1));
  }
  // The word of a binary operator's operand w: a numeric constant with the
  // cell for its converted copy after it (only a number is converted). The
  // cell added last takes the cell after it; another (its copy is some
  // other site's, or other sites name it) is kept again with one.
  uint32_t pair_word(uint32_t w) {
    if (place_of(w) != P_CONST) return w;
    const size_t k = value_of(w) / sizeof(KWO_VARIABLE);
    if (!number_scalar(&consts_[k])) return w;
    const KWO_VARIABLE v = consts_[k];
    UCHAR *src = const_src_[k];
    if (k + 1 == consts_.size() && !paired_[k]) {
      paired_[k] = 1;
    } else {
      consts_.push_back(v);
      const_src_.push_back(src);
      paired_.push_back(1);
      w = const_word_at((uint32_t)(consts_.size() - 1));
    }
    consts_.push_back(v);
    const_src_.push_back(src);
    paired_.push_back(0);
    return w;
  }

  // The local a push at p names (within the frame's cells), or false.
  bool local_at(const UCHAR *p, uint32_t *w) {
    int64_t off;
    if (p[0] == OP_PUSH_LOCAL_SHORT) off = kwo_code_u16(p, 2);
    else if (p[0] == OP_PUSH_LOCAL) off = kwo_code_i32(p, 4);
    else return false;
    if (off < 0 || (uint64_t)off >= cells_bytes_ || off % (int64_t)sizeof(KWO_VARIABLE)) return false;
    *w = operand(P_LOCAL, (uint32_t)off);
    return true;
  }
  bool param_at(const UCHAR *p, uint32_t *w) {
    if (p[0] != OP_PUSH_PARAM) return false;
    int n = kwo_code_u16(p, 2);
    if (n >= nparams_) return false;
    *w = param_word((uint32_t)n);
    return true;
  }
  // The push of a COMMON variable: its cell, named by address.
  bool common_at(const UCHAR *p, uint32_t *w) {
    if (!r_ || (p[0] != OP_PUSH_COMMON && p[0] != OP_PUSH_COMMON_SHORT)) return false;
    const int32_t dist = p[0] == OP_PUSH_COMMON ? kwo_code_i32(p, 4) : kwo_code_u16(p, 2);
    const auto *sym = reinterpret_cast<const KWO_SYMBOL *>(r_->data_end - dist);
    KWO_VARIABLE *cell = KWO_CommonVarCell(static_cast<KWO_COMMON *>(sym->common), sym->slot);
    if (!cell) return false;
    size_t i = 0;
    while (i < refs_.size() && refs_[i] != cell) i++;
    if (i == refs_.size()) refs_.push_back(cell);
    *w = operand(P_REF, (uint32_t)(i * sizeof(KWO_VARIABLE *)));
    return true;
  }
  bool inside(int32_t off) const { return off >= 0 && off < len_ && depth_[(size_t)off] >= 0; }
  bool starts(int32_t off) const { return off <= len_ && start_[(size_t)off]; }
  // The comparison entry made last, when the instruction at p (offset off,
  // no jump's target) comes right after it and takes its value w from a
  // slot: the instruction's own work may go into the comparison's typed
  // entries. Null otherwise.
  DIns *comparison_before(const UCHAR *p, int32_t off, uint32_t w) {
    if (ins_.empty() || starts(off) || place_of(w) != P_SLOT) return nullptr;
    DIns &cmp = ins_.back();
    if (cmp.kind != K_BINOP || cmp.at[0] < OP_EQ || cmp.at[0] > OP_GT || cmp.at + KWO_InstructionLength(cmp.at) != p ||
        (uint32_t)cmp.c != w)
      return nullptr;
    return &cmp;
  }

  // "x = " after the value an entry makes at off: the push of a local or a
  // parameter and the store, neither a block start. Answers the target and
  // the offset after the store.
  bool store_after(int32_t off, uint32_t *w, int32_t *after) {
    if (!inside(off) || starts(off)) return false;
    const UCHAR *p = code_ + off;
    uint32_t t;
    if (!local_at(p, &t) && !param_at(p, &t) && !common_at(p, &t)) return false;
    int l = KWO_InstructionLength(p);
    if (!inside(off + l) || starts(off + l) || code_[off + l] != OP_ASSIGN) return false;
    *w = t;
    *after = off + l + 1;
    return true;
  }

  void jump_to(int32_t entry, int32_t target_off) { jumps_.push_back({entry, target_off}); }

  // A generic entry for the instruction at p, the picture flushed: the
  // stored step's effect on it. A tag chain's step may skip instructions:
  // the instruction after it (and after a TAG it may take along) is where
  // the next step may go on.
  void generic(const UCHAR *p, DKind k = K_GENERIC) {
    if (k == K_CHAIN) {
      const int32_t off = (int32_t)(p - code_), next = off + KWO_InstructionLength(p);
      if (next <= len_) chain_[(size_t)next] = 1;
      if (p[0] == OP_TAGREF_BEGIN && next + 16 <= len_ && code_[next] == OP_TAG) chain_[(size_t)next + 16] = 1;
    }
    // An instruction right after a generic entry's (the pushes between
    // included, no block start) is run by that entry too: a generic entry
    // steps the stored instructions up to the next entry. (Not across a
    // ROTATE: one right before an entry lives in the picture alone.)
    const int32_t off = (int32_t)(p - code_);
    bool joined = k == K_GENERIC && p[0] != OP_ROTATE && pending_.empty() && !ins_.empty() &&
                  ins_.back().kind == K_GENERIC && ins_.size() == generic_end_ && generic_next_ <= off;
    for (int32_t q = generic_next_; joined && q < off; q += KWO_InstructionLength(code_ + q))
      joined = code_[q] != OP_ROTATE && KWO_InstructionLength(code_ + q) > 0;
    if (!joined) {
      int32_t e = emit(k, p, 0, 0, 0);
      map_below(e, pic_.size());
      generic_end_ = ins_.size();
    }
    generic_next_ = off + KWO_InstructionLength(p);
    int n = (int)pic_.size() + stack_effect(p);
    pic_.clear();
    for (int i = 0; i < n; i++) push_slot();
  }

  int32_t side_call(int32_t entry, const MethodSide &s, const ArgWords &argw) {
    calls_.push_back(s);
    call_args_.push_back(argw);
    call_fix_.push_back({entry, 2, (uint32_t)(calls_.size() - 1)});
    return (int32_t)(calls_.size() - 1);
  }
  void side_loop(int32_t entry, const LoopSide &s) {
    loops_.push_back(s);
    loop_fix_.push_back({entry, 2, (uint32_t)(loops_.size() - 1)});
  }

  // One instruction at off; answers the offset of the next one to look at.
  int32_t one(int32_t off);


  // TAGREF_BEGIN of the shapes the one-step tag entries take: "v.name" (its
  // value in a slot, or stored into a local) and "v.name = x" with x a
  // local, a parameter or a constant. *nx receives the next offset.
  bool tag_shape(UCHAR *p, int32_t off, uint32_t *nx);
  // A tag chain's step at p (offset off), a generic entry; a statement's
  // "v.name = ..." of a named v also takes a short way (aux 1: its
  // TAGREF_BEGIN and TAG, aux 2: its TAGREF_STORE).
  void chain_step(UCHAR *p, int32_t off);
  // The tag chains begun and not yet ended, innermost last (see
  // link_chain): the begin's entry, what the chain may be noted as (kind:
  // 0 not at all, 1 a store of one tag taken with its begin, 2
  // "v.name[expr]" until its subscript is known), and for kind 2 the
  // entry of its TAG_SUBSCRIPT and whether its base stood alone.
  struct OpenChain {
    int32_t begin;
    int kind;
    int32_t tagsub;
    bool alone;
  };
  std::vector<OpenChain> chains_open_;
  bool link_chain(int32_t begin, int32_t close);
  void chain_close(const UCHAR *p, int32_t at);
  void tag_subscript(UCHAR *p);
  // v.name[i] and v[i].name read at once at p (offset off), i a local, a
  // parameter or a constant (v[i].name: any operand): an entry of kind
  // CHAIN, aux 5 and 6, and the offset after the fetch; 0 for other shapes.
  int32_t tag_read(UCHAR *p, int32_t off);
  // OP_SUBSCRIPT and OP_ASSIGN_SUBSCRIPT at p (next: the offset after it):
  // the typed entries of their usual shapes, else a generic entry.
  int32_t subscript(UCHAR *p, int32_t next);
  // OP_CALL: the kind of call site, its side record, and "x = f(...)".
  void call(UCHAR *p, int32_t off, int32_t next);

  int32_t call_next_ = 0;
  std::vector<std::pair<int32_t, int32_t>> jump_body_;

  std::vector<uint32_t> call_dest_;

  void translate();

  std::unique_ptr<Decoded> lay_out();
};


}  // namespace build
}  // namespace kwo_decoded

#pragma GCC visibility pop
