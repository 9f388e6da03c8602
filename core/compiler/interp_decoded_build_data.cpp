// The translation of subscripts and tags into decoded entries.
#include "compiler/interp_decoded_builder.h"

namespace kwo_decoded {
namespace build {

int32_t Builder::subscript(UCHAR *p, int32_t next) {
  if (p[0] == OP_SUBSCRIPT && p[1] == 1 && (p[2] == 1 || p[2] == 2) && kwo_code_i32(p, 4) == 0 &&
      (int)pic_.size() > p[2]) {
    const int depth = (int)pic_.size();
    uint32_t var = pop();
    uint32_t j = p[2] == 2 ? pop() : 0;
    uint32_t i = pop();
    int32_t e = emit(K_SUBSCRIPT, p, var, i, 0, depth);
    ins_[(size_t)e].aux = p[2];
    map_below(e, pic_.size());
    if (p[2] == 2) {
      ins_[(size_t)e].c = (int32_t)j;
      note_word(j, e, 2);
      push_slot();
      return next;
    }
    return value_to(e, next);
  }
  // a[i] op= x: the element read with the subscript and the value kept in
  // their slots for the operator and the store that follow; the element
  // goes where the array was.
  if (p[0] == OP_SUBSCRIPT_KEEP && p[1] == 0 && p[2] == 1 && kwo_code_i32(p, 4) == 0 && pic_.size() >= 3) {
    const int depth = (int)pic_.size();
    uint32_t var = pop();
    const uint32_t x = pic_[pic_.size() - 1], i = pic_[pic_.size() - 2];
    int32_t e = emit(K_SUBSCRIPT, p, var, i, (int32_t)x, depth);
    ins_[(size_t)e].aux = 3;
    note_word(x, e, 2);
    map_below(e, pic_.size() - 2);
    push_slot();
    return next;
  }
  // a[i, j] = x with i and j locals: their offsets packed in c (the entry
  // has no fourth word), i's place kept in the map below.
  if (p[0] == OP_ASSIGN_SUBSCRIPT && p[1] == 1 && p[2] == 2 && kwo_code_i32(p, 4) == 0 && pic_.size() >= 4) {
    const size_t n = pic_.size();
    const uint32_t i = pic_[n - 4], j = pic_[n - 3];
    if (place_of(i) == P_LOCAL && place_of(j) == P_LOCAL && value_of(i) < 65536 && value_of(j) < 65536) {
      const int depth = (int)n;
      uint32_t target = pop(), value = pop();
      pop();
      int32_t e = emit(K_SUBSCRIPT_STORE, p, target, value, (int32_t)((value_of(i) << 16) | value_of(j)), depth);
      ins_[(size_t)e].aux = 2;
      note_local(i);
      note_local(j);
      map_below(e, pic_.size());
      pop();
      return next;
    }
  }
  if (p[0] == OP_ASSIGN_SUBSCRIPT && p[1] == 1 && p[2] == 1 && kwo_code_i32(p, 4) == 0 && pic_.size() >= 3) {
    const int depth = (int)pic_.size();
    uint32_t target = pop(), value = pop(), i = pop();
    int32_t e = emit(K_SUBSCRIPT_STORE, p, target, value, (int32_t)i, depth);
    note_word(i, e, 2);
    map_below(e, pic_.size());
    return next;
  }
  // a[i]++ and a[i]-- as a statement: the store entry's own way (aux 4),
  // the subscript in c.
  if ((p[0] == OP_INC_SUBSCRIPT || p[0] == OP_DEC_SUBSCRIPT) && p[1] == 1 && p[2] == 1 && kwo_code_i32(p, 4) == 0 &&
      pic_.size() >= 2) {
    const int depth = (int)pic_.size();
    uint32_t target = pop(), i = pop();
    int32_t e = emit(K_SUBSCRIPT_STORE, p, target, 0, (int32_t)i, depth);
    ins_[(size_t)e].aux = 4;
    note_word(i, e, 2);
    map_below(e, pic_.size());
    return next;
  }
  generic(p);
  return next;
}

// TAGREF_BEGIN of the shapes the one-step tag entries take: "v.name" (its
// value in a slot, or stored into a local) and "v.name = x" with x a
// local, a parameter or a constant. *nx receives the next offset.
bool Builder::tag_shape(UCHAR *p, int32_t off, uint32_t *nx) {
  if (pic_.empty() || off + 17 > len_ || p[1] != OP_TAG || starts(off + 1) || starts(off + 17)) return false;
  UCHAR *q = p + 17;
  const int depth = (int)pic_.size();
  if (q[0] == OP_TAGREF_FETCH && q[1] == 1) {
    uint32_t base = pop();
    int32_t e = emit(K_TAG_FETCH, p, base, 0, 0, depth);
    map_below(e, pic_.size());
    uint32_t w;
    int32_t after;
    if (store_after(off + 19, &w, &after)) {
      set_dest(e, w);
      *nx = (uint32_t)after;
      return true;
    }
    set_dest(e, slot_word((uint32_t)pic_.size()));
    push_slot();
    *nx = (uint32_t)(off + 19);
    return true;
  }
  // v.name = x: the push of x, then the store.
  uint32_t x;
  int lx = KWO_InstructionLength(q);
  bool named = local_at(q, &x) || param_at(q, &x);
  if (!named && q[0] == OP_PUSH_CONST && !(q[KWO_OFF_CONST_CELL + 1] & VAR_TEMPORARY)) {
    named = true;
    x = 0;
  }
  if (!named || off + 17 + lx + 2 > len_ || starts(off + 17 + lx) || q[lx] != OP_TAGREF_STORE || q[lx + 1] != 1)
    return false;
  if (q[0] == OP_PUSH_CONST) x = const_word(q + KWO_OFF_CONST_CELL);
  uint32_t base = pop();
  int32_t e = emit(K_TAG_STORE, p, base, x, 0, depth);
  map_below(e, pic_.size());
  *nx = (uint32_t)(off + 17 + lx + 2);
  return true;
}

int32_t Builder::tag_read(UCHAR *p, int32_t off) {
  // v.name[i]: TAGREF_BEGIN, the push of i, TAG_SUBSCRIPT, TAGREF_FETCH.
  // v[i].name: TAGREF_BEGIN_SUBSCRIPT, TAG, TAGREF_FETCH.
  uint32_t x;
  int32_t fetch;
  if (p[0] == OP_TAGREF_BEGIN && !pic_.empty()) {
    const UCHAR *q = p + 1;
    if (!inside(off + 1) || starts(off + 1)) return 0;
    const int lq = KWO_InstructionLength(q);
    if (q[0] == OP_PUSH_CONST && !(q[KWO_OFF_CONST_CELL + 1] & VAR_TEMPORARY)) x = const_word(q + KWO_OFF_CONST_CELL);
    else if (!local_at(q, &x) && !param_at(q, &x)) return 0;
    const int32_t ts = off + 1 + lq;
    if (!inside(ts) || starts(ts) || code_[ts] != OP_TAG_SUBSCRIPT || code_[ts + 1] != 1 || kwo_code_i32(code_ + ts, 4) ||
        !kwo_code_ptr(code_ + ts, KWO_OFF_TAGSUB_PTR))
      return 0;
    fetch = ts + 24;
  } else if (p[0] == OP_TAGREF_BEGIN_SUBSCRIPT && pic_.size() >= 2 && p[1] == 1 && p[2] == 1 && !kwo_code_i32(p, 4)) {
    x = pic_[pic_.size() - 2];
    const int32_t tg = off + 8;
    if (!inside(tg) || starts(tg) || code_[tg] != OP_TAG || !kwo_code_ptr(code_ + tg, 8)) return 0;
    fetch = tg + 16;
  } else {
    return 0;
  }
  if (!inside(fetch) || starts(fetch) || code_[fetch] != OP_TAGREF_FETCH || code_[fetch + 1] != 1) return 0;
  const uint32_t base = pic_.back();
  if (place_of(base) != P_LOCAL && place_of(base) != P_PARAM) return 0;
  const int depth = (int)pic_.size();
  int32_t e = emit(K_CHAIN, p, base, x, 0, depth);
  map_below(e, pic_.size());
  ins_[(size_t)e].aux = p[0] == OP_TAGREF_BEGIN ? 5 : 6;
  pic_.pop_back();
  if (p[0] == OP_TAGREF_BEGIN_SUBSCRIPT) pic_.pop_back();
  // (The entry stands for the steps up to the fetch; "y = " after it is
  // stepped with them.)
  set_dest(e, slot_word((uint32_t)pic_.size()));
  push_slot();
  return fetch + 2;
}

void Builder::chain_step(UCHAR *p, int32_t off) {
  if (p[0] == OP_TAGREF_FETCH && p[1] == 1 && !chains_open_.empty() && chains_open_.back().kind == 2 &&
      chains_open_.back().tagsub == (int32_t)ins_.size() - 1 && ins_.back().at + 24 == p) {
    // v.name[expr]'s read, right after its TAG_SUBSCRIPT: the element into
    // a slot of its own.
    const OpenChain oc = chains_open_.back();
    chains_open_.pop_back();
    const int depth = (int)pic_.size();
    int32_t e = emit(K_CHAIN, p, 0, 0, 0, depth);
    map_below(e, pic_.size());
    set_dest(e, slot_word((uint32_t)pic_.size()));
    push_slot();
    if (link_chain(oc.begin, e)) {
      ins_[(size_t)e].aux = 10;
      ins_[(size_t)e].b = (uint32_t)(oc.begin - e);
      ins_[(size_t)oc.begin].aux = 12;
      ins_[(size_t)oc.tagsub].b = (uint32_t)(oc.begin - oc.tagsub);
    }
    return;
  }
  if (p[0] == OP_TAGREF_FETCH && p[1] == 0) {
    // v.name op= x: the tag's value fetched into its slot, the chain kept
    // for the store (this step skips nothing).
    const int depth = (int)pic_.size();
    int32_t e = emit(K_CHAIN, p, 0, 0, 0, depth);
    map_below(e, pic_.size());
    ins_[(size_t)e].aux = 4;
    set_dest(e, slot_word((uint32_t)pic_.size()));
    push_slot();
    return;
  }
  if ((p[0] == OP_TAGREF_INC || p[0] == OP_TAGREF_DEC) && p[1] == 1 && pic_.empty()) {
    generic(p, K_CHAIN);
    ins_.back().aux = 3;
    chain_close(p, (int32_t)ins_.size() - 1);
    return;
  }
  const bool alone = pic_.size() == 1;
  const uint32_t top = alone ? pic_.back() : 0;
  uint8_t aux = 0;
  if (alone && p[0] == OP_TAGREF_BEGIN && (place_of(top) == P_LOCAL || place_of(top) == P_PARAM) &&
      off + 19 <= len_ && p[1] == OP_TAG && p[17] != OP_TAGREF_FETCH && !starts(off + 1))
    aux = 1;
  if (alone && p[0] == OP_TAGREF_STORE && p[1] == 1) aux = 2;
  // v.name[i] and v[i].name begun for a store or an increment (no fetch or
  // further tag after it): v a local, a parameter or a COMMON variable; i
  // a named variable or a constant, or for v[i].name any operand (a value
  // computed into its slot, which the step consumes).
  uint32_t base = 0, index = 0;
  auto ends_chain = [&](int32_t at) {
    return inside(at) && !starts(at) && code_[at] != OP_TAG && code_[at] != OP_TAG_SUBSCRIPT &&
           code_[at] != OP_TAGREF_FETCH;
  };
  auto named = [](uint32_t w) { return place_of(w) == P_LOCAL || place_of(w) == P_PARAM || place_of(w) == P_REF; };
  if (alone && p[0] == OP_TAGREF_BEGIN && named(top) && inside(off + 1) && !starts(off + 1)) {
    const UCHAR *q = p + 1;
    const int32_t ts = off + 1 + KWO_InstructionLength(q);
    if (inside(ts) && !starts(ts) && code_[ts] == OP_TAG_SUBSCRIPT && code_[ts + 1] == 1 &&
        !kwo_code_i32(code_ + ts, 4) && kwo_code_ptr(code_ + ts, KWO_OFF_TAGSUB_PTR) && ends_chain(ts + 24) &&
        (local_at(q, &index) || param_at(q, &index) ||
         (q[0] == OP_PUSH_CONST && !(q[KWO_OFF_CONST_CELL + 1] & VAR_TEMPORARY) &&
          (index = const_word(q + KWO_OFF_CONST_CELL)) != 0))) {
      aux = 7;
      base = top;
    }
  }
  if (p[0] == OP_TAGREF_BEGIN_SUBSCRIPT && pic_.size() == 2 && p[1] == 1 && p[2] == 1 && !kwo_code_i32(p, 4) &&
      inside(off + 8) && !starts(off + 8) && code_[off + 8] == OP_TAG && kwo_code_ptr(code_ + off + 8, 8) &&
      ends_chain(off + 24)) {
    if (named(pic_[1])) {
      aux = 8;
      base = pic_[1];
      index = pic_[0];
    }
  }
  if (!aux && p[0] == OP_TAGREF_BEGIN && !pic_.empty() && named(pic_.back()) && p[1] != OP_TAG &&
      p[1] != OP_TAG_SUBSCRIPT) {
    // A begin of a named base with no TAG along: v.name[expr], perhaps. Its
    // entry keeps the picture below (its generic step writes it out).
    const int depth = (int)pic_.size();
    int32_t e = emit(K_CHAIN, p, pic_.back(), 0, 0, depth);
    map_below(e, pic_.size());
    pic_.pop_back();
    chains_open_.push_back({e, 2, -1, alone});
    return;
  }
  generic(p, K_CHAIN);
  DIns &e = ins_.back();
  e.a = aux >= 7 ? base : aux ? top : 0;
  if (aux >= 7) e.b = index;
  e.aux = aux;
  const int32_t at = (int32_t)ins_.size() - 1;
  if (p[0] == OP_TAGREF_BEGIN || p[0] == OP_TAGREF_BEGIN_SUBSCRIPT) {
    // (One tag only: a begin that takes its TAG along and ends there.)
    const bool one_tag = aux >= 7 || (aux == 1 && p[17] != OP_TAG && p[17] != OP_TAG_SUBSCRIPT);
    chains_open_.push_back({at, one_tag ? 1 : 0, -1, alone});
  } else if ((p[0] == OP_TAGREF_STORE || p[0] == OP_TAGREF_FETCH || p[0] == OP_TAGREF_INC ||
              p[0] == OP_TAGREF_DEC) && p[1] == 1) {
    chain_close(p, at);
  }
}

// The end of the innermost chain at entry at: a store or an increment
// ends a chain that may be noted (its begin's c the distance to it).
void Builder::chain_close(const UCHAR *p, int32_t at) {
  if (chains_open_.empty()) return;
  const OpenChain oc = chains_open_.back();
  chains_open_.pop_back();
  if (p[0] == OP_TAGREF_FETCH || p[1] != 1) return;
  const bool closes = p[0] == OP_TAGREF_STORE ? ins_[(size_t)at].aux == 2 : ins_[(size_t)at].aux == 3;
  if (!closes) return;
  if (oc.kind == 1) {
    link_chain(oc.begin, at);
  } else if (oc.kind == 2 && oc.tagsub >= 0 && oc.alone && link_chain(oc.begin, at)) {
    ins_[(size_t)oc.begin].aux = 11;
    ins_[(size_t)oc.tagsub].b = (uint32_t)(oc.begin - oc.tagsub);
  }
}

// A chain begun at entry begin and ended at entry close within one
// statement: the begin notes the chain (c: the distance to close) when
// nothing between the two can leave the statement or go on in another
// frame without the loop's knowing (see D_CHAIN). A call of a compiled
// routine between them would begin the chain anyway: such a chain is
// begun at once, and the calls' entries need not look.
bool Builder::link_chain(int32_t begin, int32_t close) {
  for (int32_t k = begin + 1; k < close; k++) {
    switch (ins_[(size_t)k].kind) {
      case K_LINE: case K_LINE_FAST: case K_RETURN: case K_EXIT: case K_FOR_INIT: case K_FOR_NEXT:
      case K_FOREACH_INIT: case K_FOREACH_NEXT: case K_CASE_TEST: case K_CALL: case K_CALL_KW: case K_METHOD:
      case K_CALL_GEN:
        return false;
      default:
        break;
    }
  }
  ins_[(size_t)begin].c = close - begin;
  return true;
}

// TAG_SUBSCRIPT: of one subscript on a chain "v.name[expr]" noted so far,
// an entry of its own (the subscript its a, the picture below kept); any
// other, its generic step.
void Builder::tag_subscript(UCHAR *p) {
  OpenChain *oc = chains_open_.empty() ? nullptr : &chains_open_.back();
  if (oc && oc->kind == 2 && oc->tagsub < 0 && p[1] == 1 && !kwo_code_i32(p, 4) &&
      kwo_code_ptr(p, KWO_OFF_TAGSUB_PTR) && !pic_.empty()) {
    const int depth = (int)pic_.size();
    int32_t e = emit(K_CHAIN, p, pic_.back(), 0, 0, depth);
    ins_[(size_t)e].aux = 9;
    map_below(e, pic_.size());
    pic_.pop_back();
    oc->tagsub = e;
    return;
  }
  // (A begin noted with its TAG_SUBSCRIPT takes it along.)
  if (oc && oc->kind == 2) oc->kind = 0;
  generic(p, K_CHAIN);
}

}  // namespace build
}  // namespace kwo_decoded
