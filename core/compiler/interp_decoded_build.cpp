// The walk of stored code that makes its decoded form (interp_decoded.h):
// the operand-stack depth of every instruction, then the entries with the
// picture of the operand stack.
#include "compiler/interp_decoded_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kwo_decoded {

namespace build {

bool Builder::walk() {
  depth_.assign((size_t)len_ + 1, -1);
  start_.assign((size_t)len_ + 1, 0);
  chain_.assign((size_t)len_ + 1, 0);
  is_ins_.assign((size_t)len_ + 1, 0);
  for (int32_t off = 0; off < len_;) {
    const UCHAR *p = code_ + off;
    if (p[0] >= KWO_NUM_OPCODES || p[0] == OP_NONE) return false;
    int l = KWO_InstructionLength(p);
    if (l <= 0 || off + l > len_) {
      if (p[0] != OP_END) return false;
      l = 1;
    }
    is_ins_[(size_t)off] = 1;
    off += l;
  }
  is_ins_[(size_t)len_] = 1;
  std::vector<Succ> work;
  auto reach = [&](int32_t off, int32_t d, bool block) -> bool {
    if (off < 0 || off > len_ || !is_ins_[(size_t)off] || d < 0) return false;
    if (block) start_[(size_t)off] = 1;
    if (depth_[(size_t)off] < 0) {
      depth_[(size_t)off] = d;
      work.push_back({off, d});
      return true;
    }
    return depth_[(size_t)off] == d;
  };
  if (!reach(0, start_depth_, true)) return false;
  while (!work.empty()) {
    Succ s = work.back();
    work.pop_back();
    const UCHAR *p = code_ + s.off;
    int op = p[0];
    int l = s.off + 1 > len_ ? 1 : KWO_InstructionLength(p);
    if (op == OP_END) l = 1;
    const int32_t d = s.depth, next = s.off + l;
    const int e = stack_effect(p);
    bool ok = true;
    switch (op) {
      case OP_JUMP:
        ok = reach(s.off + kwo_code_i32(p, 4), d, true);
        break;
      case OP_JUMP_FALSE:
      case OP_JUMP_FALSE_PRED:
        ok = reach(next, d - 1, false) && reach(s.off + kwo_code_i32(p, 4), d - 1, true);
        break;
      case OP_AND_JUMP:
      case OP_OR_JUMP:
        ok = reach(next, d - 1, false) && reach(s.off + kwo_code_i32(p, 4), d, true);
        break;
      case OP_CASE_TEST:
        ok = reach(next, d - 2, false) && reach(s.off + kwo_code_i32(p, 4), d - 1, true);
        break;
      case OP_CASE_NOMATCH: case OP_RETURN: case OP_RETURN_END: case OP_END: case OP_RETALL:
        break;
      case OP_FOR_INIT:
      case OP_FOR_INIT_STEP:
        ok = reach(next, d + e, true) && reach(s.off + kwo_code_i32(p, 4) + 8, d + e, true);
        break;
      case OP_FOR_NEXT:
      case OP_FOR_NEXT_STEP: {
        const UCHAR *init = p + kwo_code_i32(p, 4);
        if (init < code_ || init >= code_ + len_) return false;
        ok = reach((int32_t)(init - code_) + KWO_InstructionLength(init), d, true) && reach(next, d, true);
        break;
      }
      case OP_FOREACH_INIT:
      case OP_FOREACH_INIT_KEY:
        ok = reach(next, d + e, true) && reach(s.off + 8 + (int32_t)kwo_code_u32(p, 4), d + e, true);
        break;
      case OP_FOREACH_NEXT:
      case OP_FOREACH_NEXT_KEY: {
        const UCHAR *init = p + kwo_code_i32(p, 4);
        if (init < code_ || init >= code_ + len_) return false;
        ok = reach((int32_t)(init - code_) + KWO_LEN_FOREACH_INIT, d, true) && reach(next, d, true);
        break;
      }
      case OP_ON_IOERROR: {
        int32_t off = kwo_code_i32(p, 4);
        ok = reach(next, d, false);
        if (ok && off) reach(s.off + off, 0, true);
        break;
      }
      default:
        ok = reach(next, d + e, false);
        break;
    }
    if (!ok) return false;
    if (is_line(op) || op == OP_LINE_BREAK || op == OP_LINE_FILE_BREAK) start_[(size_t)s.off] = 1;
  }
  return true;
}

int32_t Builder::one(int32_t off) {
  UCHAR *p = code_ + off;
  const int op = p[0];
  const int l = op == OP_END ? 1 : KWO_InstructionLength(p);
  const int32_t next = off + l;
  uint32_t w;
  switch (op) {
    case OP_PUSH_LOCAL:
    case OP_PUSH_LOCAL_SHORT:
      if (local_at(p, &w)) pic_.push_back(w);
      else generic(p);
      return next;
    case OP_PUSH_PARAM:
      if (param_at(p, &w)) pic_.push_back(w);
      else generic(p);
      return next;
    case OP_PUSH_COMMON:
    case OP_PUSH_COMMON_SHORT:
      if (common_at(p, &w)) pic_.push_back(w);
      else generic(p);
      return next;
    case OP_PUSH_SYSVAR: {
      // Its value into a slot of its own (the generic push when it is no
      // plain number kept in its record).
      const int depth = (int)pic_.size();
      int32_t e = emit(K_SYSVAR, p, 0, 0, (int32_t)slot_word((uint32_t)depth), depth);
      map_below(e, pic_.size());
      push_slot();
      return next;
    }
    case OP_PUSH_CONST:
    case OP_PUSH_CONST_REF: {
      const UCHAR *cell = op == OP_PUSH_CONST ? p + KWO_OFF_CONST_CELL : p + kwo_code_i32(p, 4);
      // (The form names a constant's stored cell by its offset from the code.)
      if ((cell[1] & VAR_TEMPORARY) || cell - code_ != (int32_t)(cell - code_)) {
        generic(p);
      } else {
        pic_.push_back(const_word(cell));
      }
      return next;
    }
    case OP_LINE:
    case OP_LINE_FILE: {
      canonical(p, pic_.size());
      int32_t e = emit(K_LINE, p);
      ins_[(size_t)e].aux = (uint8_t)l;
      return next;
    }
    case OP_LINE_BREAK:
    case OP_LINE_FILE_BREAK:
      canonical(p, pic_.size());
      emit(K_EXIT, p);
      return next;
    case OP_JUMP: {
      canonical(p, pic_.size());
      int32_t e = emit(K_JUMP, p);
      jump_to(e, off + kwo_code_i32(p, 4));
      return next;
    }
    case OP_JUMP_FALSE:
    case OP_JUMP_FALSE_PRED: {
      canonical(p, pic_.size() - 1);
      uint32_t a = pop();
      int32_t e = emit(K_TRUTH_JUMP, p, a, 0, 0, (int)pic_.size() + 1);
      jump_to(e, off + kwo_code_i32(p, 4));
      return next;
    }
    case OP_AND_JUMP:
    case OP_OR_JUMP: {
      // The value decides; at the target it stays in its slot (the truth).
      canonical(p, pic_.size() - 1);
      const int depth = (int)pic_.size();
      uint32_t a = pop();
      // The value a comparison just made in this slot: its typed entries
      // take the test themselves (the truth they write is the value kept
      // at the target).
      if (DIns *cmp = comparison_before(p, off, a); cmp && a == slot_word((uint32_t)depth - 1)) cmp->aux |= kAndOr;
      int32_t e = emit(K_ANDOR_JUMP, p, a, 0, 0, depth);
      jump_to(e, off + kwo_code_i32(p, 4));
      return next;
    }
    case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: case OP_MIN: case OP_MAX: case OP_POW: case OP_MOD:
    case OP_AND: case OP_OR: case OP_XOR: case OP_EQ: case OP_NE: case OP_LE: case OP_LT: case OP_GE:
    case OP_GT: {
      const int depth = (int)pic_.size();
      // A comparison tested by the conditional jump after it branches.
      if (is_compare(op) && inside(next) && !starts(next) &&
          (code_[next] == OP_JUMP_FALSE || code_[next] == OP_JUMP_FALSE_PRED)) {
        canonical(p, pic_.size() - 2);
        uint32_t b = pair_word(pop()), a = pair_word(pop());
        int32_t e = emit(K_CMP_JUMP, p, a, b, 0, depth);
        map_below(e, pic_.size());
        jump_to(e, next + kwo_code_i32(code_ + next, 4));
        return next + 8;
      }
      uint32_t b = pair_word(pop()), a = pair_word(pop());
      int32_t e = emit(K_BINOP, p, a, b, 0, depth);
      map_below(e, pic_.size());
      return value_to(e, next);
    }
    case OP_NEG: case OP_NOT: case OP_LNOT: case OP_TRUTH: {
      const int depth = (int)pic_.size();
      // The truth of a comparison's value in its slot (the end of && and
      // ||) or its logical negation (~(x lt y)): the comparison's typed
      // entries, whose value is a BYTE 0 or 1 there, make this one's BYTE
      // themselves and step over it.
      if (op == OP_TRUTH || op == OP_LNOT)
        if (DIns *cmp = comparison_before(p, off, pic_.back())) cmp->aux |= op == OP_TRUTH ? kSkipTruth : kSkipNot;
      uint32_t a = pop();
      int32_t e = emit(K_UNOP, p, a, 0, 0, depth);
      map_below(e, pic_.size());
      set_dest(e, slot_word((uint32_t)pic_.size()));
      push_slot();
      return next;
    }
    case OP_ASSIGN: {
      const int depth = (int)pic_.size();
      uint32_t b = pop(), a = pop();
      int32_t e = emit(K_ASSIGN, p, a, b, 0, depth);
      map_below(e, pic_.size());
      return next;
    }
    case OP_POP:
    case OP_SWITCH_END: {
      const int depth = (int)pic_.size();
      uint32_t a = pop();
      int32_t e = emit(K_POP, p, a, 0, 0, depth);
      map_below(e, pic_.size());
      return next;
    }
    case OP_ROTATE: {
      // Of named operands: the picture alone changes.
      const int n = kwo_code_u16(p, 2);
      bool named = (int)pic_.size() > n;
      for (int i = 0; named && i <= n; i++) named = place_of(pic_[pic_.size() - 1 - (size_t)i]) != P_SLOT;
      // "x op= value": the value's slot and x swapped for the operator right
      // after, which takes both (a slot word out of its place lives no
      // longer: the flushes take such words from their own cells).
      if (!named && n == 1 && pic_.size() >= 2 && inside(next) && !starts(next) && is_binop(code_[next]))
        named = true;
      if (!named) {
        generic(p);
        return next;
      }
      uint32_t *top = &pic_.back();
      if (p[1]) {
        uint32_t t = top[0];
        for (int i = 0; i < n; i++) top[-i] = top[-i - 1];
        top[-n] = t;
      } else {
        uint32_t t = top[-n];
        for (int i = n; i > 0; i--) top[-i] = top[-i + 1];
        top[0] = t;
      }
      return next;
    }
    case OP_DUP: {
      // A local or a parameter copied: the picture names it twice.
      const int n = kwo_code_u16(p, 2);
      if (p[1] == 0 && (int)pic_.size() > n) {
        uint32_t v = pic_[pic_.size() - 1 - (size_t)n];
        if (place_of(v) == P_LOCAL || place_of(v) == P_PARAM) {
          pic_.push_back(v);
          return next;
        }
      }
      generic(p);
      return next;
    }
    case OP_INC: case OP_DEC: case OP_INC_KEEP: case OP_DEC_KEEP: {
      const int depth = (int)pic_.size();
      uint32_t a = pic_.back();
      int32_t e = emit(K_INCDEC, p, a, 0, 0, depth);
      map_below(e, pic_.size() - 1);
      if (op == OP_INC || op == OP_DEC) pic_.pop_back();
      return next;
    }
    case OP_FOR_INIT:
    case OP_FOR_INIT_STEP: {
      int32_t e = emit(K_FOR_INIT, p);
      map_below(e, pic_.size());
      jump_to(e, off + kwo_code_i32(p, 4) + 8);
      int n = (int)pic_.size() + stack_effect(p);
      pic_.clear();
      for (int i = 0; i < n; i++) push_slot();
      return next;
    }
    case OP_FOR_NEXT:
    case OP_FOR_NEXT_STEP:
    case OP_FOREACH_NEXT:
    case OP_FOREACH_NEXT_KEY: {
      canonical(p, pic_.size());
      UCHAR *init = p + kwo_code_i32(p, 4);
      bool fe = op == OP_FOREACH_NEXT || op == OP_FOREACH_NEXT_KEY;
      int32_t e = emit(fe ? K_FOREACH_NEXT : K_FOR_NEXT, p);
      side_loop(e, {init, 1, kRoundsTry, 0});
      int il = fe ? KWO_LEN_FOREACH_INIT : KWO_InstructionLength(init);
      // (b: the distance to the body, fixed with the jumps.)
      jump_body_.push_back({e, (int32_t)(init - code_) + il});
      return next;
    }
    case OP_FOREACH_INIT:
    case OP_FOREACH_INIT_KEY: {
      int32_t e = emit(K_FOREACH_INIT, p);
      map_below(e, pic_.size());
      jump_to(e, off + 8 + (int32_t)kwo_code_u32(p, 4));
      int n = (int)pic_.size() + stack_effect(p);
      pic_.clear();
      for (int i = 0; i < n; i++) push_slot();
      return next;
    }
    case OP_CASE_TEST: {
      // The selector waits in its slot for the next test.
      canonical(p, pic_.size() - 1);
      const int depth = (int)pic_.size();
      uint32_t a = pop();
      int32_t e = emit(K_CASE_TEST, p, a, pic_.back(), 0, depth);
      jump_to(e, off + kwo_code_i32(p, 4));
      pic_.pop_back();
      return next;
    }
    case OP_CALL:
      call(p, off, next);
      return call_next_;
    case OP_RETURN:
    case OP_RETURN_END: {
      const int depth = (int)pic_.size();
      const bool value = op == OP_RETURN && r_ && (r_->flags & PROBLK_F_FUNCTION) && !pic_.empty();
      uint32_t a = value ? pop() : 0;
      int32_t e = emit(K_RETURN, p, a, 0, 0, depth);
      map_below(e, pic_.size());
      ins_[(size_t)e].aux = value ? 1 : 0;
      pic_.clear();
      return next;
    }
    case OP_SUBSCRIPT:
    case OP_SUBSCRIPT_KEEP:
    case OP_ASSIGN_SUBSCRIPT:
    case OP_INC_SUBSCRIPT:
    case OP_DEC_SUBSCRIPT:
      return subscript(p, next);
    case OP_TAGREF_BEGIN:
    case OP_TAGREF_BEGIN_SUBSCRIPT:
      if (op == OP_TAGREF_BEGIN && tag_shape(p, off, &w)) return w;
      if (int32_t after = tag_read(p, off)) return after;
      chain_step(p, off);
      return next;
    case OP_TAGREF_STORE: case OP_TAGREF_FETCH: case OP_TAGREF_INC: case OP_TAGREF_DEC:
      chain_step(p, off);
      return next;
    case OP_TAGREF_BEGIN_SYSVAR: case OP_TAGREF_BEGIN_SUBSCRIPT_SYSVAR:
      chains_open_.push_back({(int32_t)ins_.size(), 0, -1, false});
      generic(p, K_CHAIN);
      return next;
    case OP_TAG_SUBSCRIPT:
      tag_subscript(p);
      return next;
    case OP_TAG:
      // (A begin noted with its TAG takes that TAG along; v.name[expr] has none.)
      if (!chains_open_.empty() && chains_open_.back().kind == 2) chains_open_.back().kind = 0;
      generic(p, K_CHAIN);
      return next;
    case OP_STOP: case OP_RETALL: case OP_EXECUTE: case OP_EXECUTE1: case OP_END: {
      int32_t e = emit(K_EXIT, p);
      map_below(e, pic_.size());
      pic_.clear();
      return next;
    }
    case OP_NOP1: case OP_NOP2: case OP_NOP3: case OP_NOP4: case OP_NOP5: case OP_NOP6: case OP_NOP7:
    case OP_NOP:
      return next;
    default:
      generic(p);
      return next;
  }
}

void Builder::translate() {
  for (int32_t off = 0; off < len_;) {
    if (!is_ins_[(size_t)off]) {
      off++;
      continue;
    }
    const int32_t d = depth_[(size_t)off];
    const UCHAR *p = code_ + off;
    int l = p[0] == OP_END ? 1 : KWO_InstructionLength(p);
    if (d < 0) {
      // Not reached from the start: no entry.
      off += l;
      continue;
    }
    if (start_[(size_t)off] || chain_[(size_t)off]) {
      // The picture comes in canonical (a flush before the fall into a
      // block start), and the jumps bring it so.
      if ((int)pic_.size() == d) canonical(p, pic_.size());
      pic_.clear();
      for (int i = 0; i < d; i++) push_slot();
      pending_.push_back(off);
    } else if ((int)pic_.size() != d) {
      // After an instruction that does not fall through.
      pic_.clear();
      for (int i = 0; i < d; i++) push_slot();
    }
    off = one(off);
  }
  // The end: back to the stored form (a form ends with an exit entry, so
  // that every entry has one after it).
  int32_t e = emit(K_EXIT, code_ + len_ - 1, 0, 0, 0, 0);
  (void)e;
}

std::unique_ptr<Decoded> Builder::lay_out() {
  auto d = std::make_unique<Decoded>();
  d->code = code_;
  d->code_len = len_;
  d->routine = r_;
  d->method = r_ && (r_->flags & PROBLK_F_METHOD);
  d->local_limit = local_limit_;
  d->n_ins = (int32_t)ins_.size();
  d->n_consts = (int32_t)consts_.size();
  d->n_loops = (int32_t)loops_.size();
  const size_t n_ins = ins_.size() * sizeof(DIns);
  const size_t n_consts = consts_.size() * sizeof(KWO_VARIABLE);
  // (Each call record at its entry's kind's size, after its argument words.)
  std::vector<size_t> call_at(calls_.size());
  size_t n_calls = 0;
  for (const Fix &f : call_fix_) {
    n_calls += arg_words_bytes(calls_[f.index].nargw);
    call_at[f.index] = n_calls;
    n_calls += call_side_bytes(ins_[(size_t)f.entry].kind);
  }
  d->call_bytes = (int32_t)n_calls;
  const size_t n_loops = loops_.size() * sizeof(LoopSide);
  const size_t bytes = n_ins + n_consts + n_calls + n_loops + 64;
  d->block.reset(new char[bytes]);
  d->block_bytes = bytes;
  char *base = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(d->block.get()) + 63) & ~uintptr_t(63));
  auto *ins = reinterpret_cast<DIns *>(base);
  auto *consts = reinterpret_cast<KWO_VARIABLE *>(base + n_ins);
  char *calls = base + n_ins + n_consts;
  auto *loops = reinterpret_cast<LoopSide *>(base + n_ins + n_consts + n_calls);
  std::memcpy(ins, ins_.data(), n_ins);
  if (n_consts) std::memcpy(consts, consts_.data(), n_consts);
  for (size_t i = 0; i < calls_.size(); i++) calls_[i].dest = call_dest_[i];
  for (const Fix &f : call_fix_) {
    char *at = calls + call_at[f.index];
    const int nw = calls_[f.index].nargw;
    std::memset(at - arg_words_bytes(nw), 0, arg_words_bytes(nw));
    for (int i = 0; i < nw; i++) std::memcpy(at - (i + 1) * sizeof(uint32_t), &call_args_[f.index][(size_t)i], sizeof(uint32_t));
    std::memcpy(at, &calls_[f.index], call_side_bytes(ins_[(size_t)f.entry].kind));
  }
  for (size_t i = 0; i < loops_.size(); i++) new (&loops[i]) LoopSide(loops_[i]);
  d->ins = ins;
  d->consts = consts;
  d->const_src.reserve(const_src_.size());
  for (UCHAR *c : const_src_) d->const_src.push_back((int32_t)(c - code_));
  d->refs = std::move(refs_);
  auto rel = [](const void *from, const void *to) {
    return (int32_t)(reinterpret_cast<const char *>(to) - reinterpret_cast<const char *>(from));
  };
  for (const Fix &f : call_fix_) ins[f.entry].c = rel(&ins[f.entry], calls + call_at[f.index]);
  for (const Fix &f : loop_fix_) ins[f.entry].c = rel(&ins[f.entry], &loops[f.index]);
  auto entry_at = [&](int32_t off) -> int32_t {
    auto it = entry_of_.find(off);
    return it == entry_of_.end() ? -1 : it->second;
  };
  for (auto &j : jumps_) {
    int32_t t = entry_at(j.second);
    DIns &e = ins[j.first];
    // (A jump with nowhere to go hands back there.)
    if (t < 0) {
      e.kind = K_EXIT;
      continue;
    }
    e.c = t - j.first;
  }
  for (auto &j : jump_body_) {
    int32_t t = entry_at(j.second);
    DIns &e = ins[j.first];
    auto *ls = reinterpret_cast<LoopSide *>(reinterpret_cast<char *>(&e) + e.c);
    if (t < 0) {
      e.kind = K_EXIT;
      continue;
    }
    ls->body = t - j.first;
  }
  // Map words name constants by their offset from the pool. A map whose
  // words are those from the start of a map kept just before takes them
  // there, adding after the last words kept those it has beyond them.
  std::vector<uint32_t> recent;  // the starts of the last maps kept
  for (auto &m : maps_) {
    const std::vector<MapWord> &w = m.second;
    std::vector<MapWord> &all = d->maps;
    uint32_t at = (uint32_t)all.size();
    bool found = false;
    if (w.size() >= kMapLong) {
      // (A long map keeps its count as its first word, and shares nothing.)
      all.push_back((MapWord)w.size());
      all.insert(all.end(), w.begin(), w.end());
      found = true;
    }
    for (size_t r = recent.size(); !found && r-- > 0;) {
      const uint32_t s = recent[r];
      const size_t have = std::min(all.size() - s, w.size());
      if (!std::equal(w.begin(), w.begin() + (long)have, all.begin() + s)) continue;
      // (The words from s run on to the end: the rest goes after them.)
      all.insert(all.end(), w.begin() + (long)have, w.end());
      at = s;
      found = true;
    }
    if (!found) {
      all.insert(all.end(), w.begin(), w.end());
      recent.push_back(at);
      if (recent.size() > 8) recent.erase(recent.begin());
    }
    if (at >= (1u << 24)) return nullptr;  // (no form has maps this long)
    d->map_of.push_back(m.first);
    d->map_at.push_back(map_place(at, (uint32_t)w.size()));
  }
  for (auto &kv : entry_of_) {
    d->entry_at.push_back(kv.first);
    d->entry_index.push_back(kv.second);
    d->entry_depth.push_back((uint16_t)depth_[(size_t)kv.first]);
  }
  // (The tables live as long as the form: no room kept for growth.)
  for (auto *v : {&d->entry_at, &d->entry_index, &d->map_of}) v->shrink_to_fit();
  d->entry_depth.shrink_to_fit();
  d->map_at.shrink_to_fit();
  d->maps.shrink_to_fit();
  void *const *labels = kwo_decoded_handlers();
  for (int32_t i = 0; i < d->n_ins; i++) ins[i].h = labels[ins[i].kind];
  return d;
}

}  // namespace build

using build::Builder;


const char *kind_name(int k) {
  static const char *const names[] = {
#define KWO_D_NAME(k) #k,
      KWO_D_KINDS(KWO_D_NAME)
#undef KWO_D_NAME
  };
  return k >= 0 && k < (int)(sizeof names / sizeof names[0]) ? names[k] : "?";
}

namespace {

std::string word_text(uint32_t w) {
  static const char *const places[] = {"-", "L", "K", "S", "P", "R", "?", "?"};
  char buf[32];
  if (place_of(w) == P_NONE) return "-";
  std::snprintf(buf, sizeof buf, "%s%d", places[place_of(w)],
                place_of(w) == P_SLOT ? (int)slot_of(w) : place_of(w) == P_PARAM ? (int)param_of(w) : (int)value_of(w));
  return buf;
}

// A form as text (KWO_INTERP_DUMP=1, a debug setting): each entry's
// stored offset, kind, operands and depth.
void dump(const Decoded *d) {
  std::fprintf(stderr, "decoded form of %s, %d bytes of code, %d entries%s\n",
               d->routine && d->routine->name ? d->routine->name->name : "?", d->code_len, d->n_ins,
               d->pure ? ", called without a frame" : "");
  for (int32_t i = 0; i < d->n_ins; i++) {
    const DIns &e = d->ins[i];
    const bool jumps = e.kind == K_JUMP || e.kind == K_TRUTH_JUMP || e.kind == K_ANDOR_JUMP || e.kind == K_CMP_JUMP ||
                       e.kind == K_FOR_INIT || e.kind == K_FOREACH_INIT || e.kind == K_CASE_TEST;
    const bool loops = e.kind == K_FOR_NEXT || e.kind == K_FOREACH_NEXT;
    // (A chain's begin that notes the chain: its end.)
    const bool noted = e.kind == K_CHAIN && (e.aux == 1 || e.aux == 7 || e.aux == 8 || e.aux >= 11) && e.c > 0;
    std::string c = jumps || noted ? "->" + std::to_string(i + e.c)
                    : loops ? "body " + std::to_string(i + reinterpret_cast<const LoopSide *>(reinterpret_cast<const char *>(&e) + e.c)->body)
                            : word_text((uint32_t)e.c);
    std::fprintf(stderr, "  %4d @%-5d %-16s %-16s a=%-6s b=%-6s c=%-8s depth=%d aux=%d\n", i,
                 (int)(e.at - d->code), kind_name(e.kind), KWO_OpcodeName(e.at[0]), word_text(e.a).c_str(),
                 word_text(e.b).c_str(), c.c_str(), e.depth, e.aux);
    int n;
    if (const MapWord *m = map_for(d, &e, &n)) {
      std::fprintf(stderr, "        map:");
      for (int k = 0; k < n; k++) std::fprintf(stderr, " %s", word_text(m[k]).c_str());
      std::fprintf(stderr, "\n");
    }
  }
}

// The expression of function r when its whole code is `return, expr` of
// the pure shape (PureForm), read from its stored code: its first line (the
// header's), the statement's, then the expression's pushes and operators up
// to the return. For procedure r, `out = expr`: the expression, the push of
// parameter out and the store, then its END line and the return. Null for
// any other routine. A function method's expression may read SELF's tags
// (`self.name`, SELF pushed and fetched one tag deep). (A breakpoint or the
// profiler changes what a call may skip: the call site tests those itself.)
std::unique_ptr<PureForm> pure_form_of(const PROBLK *r, const UCHAR *c, int32_t len, Decoded *d) {
  const bool fn = (r->flags & PROBLK_F_FUNCTION) != 0, method = (r->flags & PROBLK_F_METHOD) != 0;
  if ((r->flags & PROBLK_F_KEYWORDS) || (method && !fn) || r->nparams < 1 || len < 24 || c[0] != OP_LINE_FILE ||
      c[16] != OP_LINE)
    return nullptr;
  auto pf = std::make_unique<PureForm>();
  // The operand stack as registers: a load's index, or kOpReg + an
  // operation's (numbered after the loads once they are all known).
  constexpr uint8_t kOpReg = 0x80;
  uint8_t stk[kPureLoads + kPureOps];
  int depth = 0, nk = 0, nq = 0;
  auto push_load = [&](PureLoadKind kind, int index) {
    int k = 0;
    while (k < pf->nload && !(pf->load[k].kind == kind && pf->load[k].index == index)) k++;
    if (k == pf->nload) {
      if (k == kPureLoads) return false;
      pf->load[pf->nload++] = {kind, (uint8_t)index};
      if (kind != PL_CONST) pf->params = std::max<uint16_t>(pf->params, (uint16_t)(kind == PL_TAG ? 1 : index + 1));
    }
    stk[depth++] = (uint8_t)k;
    return true;
  };
  auto push_op = [&](PureKind kind, int op, int operands) {
    if (pf->nop == kPureOps || depth < operands) return false;
    PureOp &o = pf->ops[pf->nop];
    o = {kind, (uint8_t)op, stk[depth - operands], operands == 2 ? stk[depth - 1] : (uint8_t)0};
    depth -= operands;
    stk[depth++] = (uint8_t)(kOpReg | pf->nop++);
    return true;
  };
  // The expression is complete: the operations' registers numbered.
  auto done = [&] {
    if (depth != 1 || !pf->nop) return false;
    for (int k = 0; k < pf->nop; k++) {
      PureOp &o = pf->ops[k];
      if (o.a & kOpReg) o.a = (uint8_t)(pf->nload + (o.a & ~kOpReg));
      if (o.b & kOpReg) o.b = (uint8_t)(pf->nload + (o.b & ~kOpReg));
    }
    pf->one_op = pf->nop == 1 && pf->ops[0].kind == PS_BINARY;
    if (pf->one_op) {
      pf->one[0] = pf->load[pf->ops[0].a];
      pf->one[1] = pf->load[pf->ops[0].b];
    }
    return true;
  };
  for (int32_t off = 20; off < len && depth < (int)sizeof stk;) {
    const UCHAR *ins = c + off;
    switch (ins[0]) {
      case OP_PUSH_PARAM: {
        const uint16_t param = kwo_code_u16(ins, KWO_OFF_U16);
        if (param >= r->nparams || param > 255) return nullptr;
        const int32_t b = off + KWO_LEN_PUSH_SHORT;
        if (method && param == 0 && b + 1 + KWO_LEN_TAG + 2 <= len && c[b] == OP_TAGREF_BEGIN &&
            c[b + 1] == OP_TAG && c[b + 1 + KWO_LEN_TAG] == OP_TAGREF_FETCH && c[b + 2 + KWO_LEN_TAG] == 1) {
          // self.name: the tag once however often the expression reads it.
          auto *id = static_cast<KWO_IDENT *>(kwo_code_ptr(c + b + 1, 8));
          int t = 0;
          while (t < pf->ntag && pf->tags[t].id != id) t++;
          if (t == pf->ntag) {
            if (t == kPureTags || !id) return nullptr;
            pf->tags[pf->ntag++] = {c + b, id};
          }
          if (!push_load(PL_TAG, t)) return nullptr;
          off = b + 1 + KWO_LEN_TAG + 2;
          break;
        }
        if (!fn && off + KWO_LEN_PUSH_SHORT < len && ins[KWO_LEN_PUSH_SHORT] == OP_ASSIGN) {
          // The procedure's store: then its END line, the return, nothing more.
          const int32_t e = off + KWO_LEN_PUSH_SHORT + 1;
          if (e + KWO_LEN_LINE >= len || c[e] != OP_LINE || c[e + KWO_LEN_LINE] != OP_RETURN_END || !done())
            return nullptr;
          pf->out = (int16_t)param;
          pf->end_line = (uint16_t)e;
          return pf;
        }
        if (!push_load(PL_PARAM, param)) return nullptr;
        off += KWO_LEN_PUSH_SHORT;
        break;
      }
      case OP_PUSH_CONST: {
        // (The cell of the instruction, read bytewise: the code is not aligned.)
        if (nk == kPureConsts) return nullptr;
        KWO_VARIABLE &k = pf->consts[nk];
        k = KWO_VARIABLE{};
        k.type = ins[KWO_OFF_CONST_CELL];
        k.flags = ins[KWO_OFF_CONST_CELL + 1];
        std::memcpy(&k.value, ins + KWO_OFF_CONST_VALUE, 16);
        if (k.type > 15 || !((kNumberTypes >> k.type) & 1) || (k.flags & ~VAR_CONSTANT)) return nullptr;
        k.flags = VAR_CONSTANT;
        if (!push_load(PL_CONST, nk++)) return nullptr;
        off += KWO_LEN_CONST;
        break;
      }
      case OP_NEG:
        if (!push_op(PS_NEG, OP_NEG, 1)) return nullptr;
        off += 1;
        break;
      case OP_CALL: {
        // A built-in of one argument that the form's call entry computes.
        CallSide *q = nullptr;
        for (int32_t k = 0; k < d->n_ins && !q; k++)
          if (d->ins[k].at == ins && d->ins[k].kind == K_SYSCALL)
            q = reinterpret_cast<CallSide *>(reinterpret_cast<char *>(&d->ins[k]) + d->ins[k].c);
        if (!q || !q->quick || q->quick == Q_ISHFT || !q->fn || q->argc != 1 || nq == kPureQuick ||
            !push_op(PS_QUICK, nq, 1))
          return nullptr;
        pf->quick[nq++] = q;
        off += kwo_instruction_length(ins);
        break;
      }
      case OP_RETURN:
        if (!fn || !done()) return nullptr;
        return pf;
      default:
        if (ins[0] < OP_ADD || ins[0] > OP_GT || !push_op(PS_BINARY, ins[0], 2)) return nullptr;
        off += KWO_LEN_BINOP;
        break;
    }
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<Decoded> build_form(PROBLK *r, UCHAR *code, int32_t code_len, int32_t start_depth) {
  Builder b(r, code, code_len, start_depth);
  std::unique_ptr<Decoded> d = b.build();
  if (d && r && code == r->code && start_depth == 0) d->pure = pure_form_of(r, code, code_len, d.get());
  static const bool dumping = [] {
    const char *e = getenv("KWO_INTERP_DUMP");
    return e && *e && *e != '0';
  }();
  if (dumping && d) dump(d.get());
  if (g_counting && d) count_form(d.get());
  return d;
}

}  // namespace kwo_decoded
