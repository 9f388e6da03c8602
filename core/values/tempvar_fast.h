// The temporary pool's common steps, inline for the interpreter's call and
// operator paths: taking a free cell, giving one back, pushing a routine's
// level and popping it on return. Each answers exactly as the exported
// routine of the same step (KWO_Gettmp, KWO_Freetmp, KWO_TempPoolPush,
// KWO_TempPoolReturn), which handle everything else.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kwo.h"

namespace kwo_temp {

// Each level of the pool is a ring of in-use cells around a sentinel: the
// bottom level's is g_base, every pushed level's is the cell the push was
// given (a frame's or a statement's), which also keeps the level below it.
// New temporaries join the ring of g_cur, the newest level.
extern KWO_TEMPVAR *g_free;  // free cells (prev null)
extern KWO_TEMPVAR g_base;   // sentinel of the bottom level (empty from the start)
extern KWO_TEMPVAR *g_cur;   // sentinel of the newest level

inline KWO_TEMPVAR *cell_of(KWO_VARIABLE *v) { return reinterpret_cast<KWO_TEMPVAR *>(v); }

// The level below a pushed one is kept in the first 8 bytes of its sentinel's
// value (null for the bottom level).
inline KWO_TEMPVAR *level_prev(KWO_TEMPVAR *lvl) {
  KWO_TEMPVAR *p;
  std::memcpy(&p, &lvl->var.value, sizeof p);
  return p;
}
inline void set_level_prev(KWO_TEMPVAR *lvl, KWO_TEMPVAR *p) { std::memcpy(&lvl->var.value, &p, sizeof p); }

inline void list_init(KWO_TEMPVAR *s) { s->next = s->prev = s; }
inline bool list_empty(const KWO_TEMPVAR *s) { return s->next == s || s->next == nullptr; }

inline void unlink(KWO_TEMPVAR *c) {
  c->prev->next = c->next;
  c->next->prev = c->prev;
}

inline void insert_after(KWO_TEMPVAR *pos, KWO_TEMPVAR *c) {
  c->prev = pos;
  c->next = pos->next;
  pos->next->prev = c;
  pos->next = c;
}

inline void mark_free(KWO_TEMPVAR *c) {
  // Type, flags, the second flag byte and the padding up to the value in one
  // store (UNDEFINED, temporary).
  static_assert(offsetof(KWO_VARIABLE, flags) == 1 && offsetof(KWO_VARIABLE, value) == 8, "cell layout");
  const uint64_t head = (uint64_t)VAR_TEMPORARY << 8;
  std::memcpy(&c->var, &head, sizeof head);
}

// Takes the first free cell (there is one) into the in-use list of level
// lvl. A free cell is already an UNDEFINED temporary with a zero value:
// every way onto the free list (a new block, a reset, give_back) clears it.
inline KWO_VARIABLE *take_cell_into(KWO_TEMPVAR *lvl) {
  KWO_TEMPVAR *c = g_free;
  g_free = c->next;
  insert_after(lvl, c);
  return &c->var;
}

// Takes the first free cell (there is one) into the current in-use list.
inline KWO_VARIABLE *take_cell() { return take_cell_into(g_cur); }

inline void give_back(KWO_TEMPVAR *c) {
  // A cell already on the free list (prev is null there) is not taken twice:
  // a second return of the same temporary must not corrupt the list.
  if (!c->prev) return;
  unlink(c);
  mark_free(c);
  std::memset(&c->var.value, 0, sizeof c->var.value);
  c->prev = nullptr;
  c->next = g_free;
  g_free = c;
}

// KWO_Gettmp.
inline KWO_VARIABLE *gettmp() { return g_free ? take_cell() : KWO_Gettmp(); }

// The cell an argument's value is made in when the callee's frame takes it
// over at once (moved into a parameter cell before anything else runs): no
// level holds it and it reads as free (prev null), so freeing it after the
// move leaves the pool alone, and an abandoned call loses nothing (it holds
// a plain number). Only the decoded call step fills it.
extern KWO_TEMPVAR g_stage;

// g_stage as a temporary of the type and value given (the 16 value bytes).
inline KWO_VARIABLE *stage_scalar(UCHAR type, uint64_t bits) {
  KWO_VARIABLE *v = &g_stage.var;
  const uint64_t head = (uint64_t)type | (uint64_t)VAR_TEMPORARY << 8;
  const uint64_t w[2] = {bits, 0};
  std::memcpy(v, &head, sizeof head);
  std::memcpy(&v->value, w, sizeof w);
  return v;
}

// KWO_Freetmp.
inline void freetmp(KWO_VARIABLE *v) { give_back(cell_of(v)); }

// KWO_TempPoolPush: cell becomes the sentinel of a new, empty level.
inline void push_level(KWO_TEMPVAR *cell) {
  cell->next = cell->prev = cell;
  set_level_prev(cell, g_cur);
  g_cur = cell;
}

// The common case of KWO_TempPoolReturn (nothing but the result left in the
// routine's level, which is the newest); false when the exported routine must
// run. The result joins the level below.
inline bool return_level(KWO_VARIABLE *result, KWO_TEMPVAR *target) {
  KWO_TEMPVAR *c = result ? cell_of(result) : nullptr;
  if (!(target && g_cur == target && (c ? (target->next == c && c->next == target) : target->next == target)))
    return false;
  KWO_TEMPVAR *below = level_prev(target);
  g_cur = below;
  if (c) insert_after(below, c);
  return true;
}

// KWO_TempPoolReturn.
inline void pool_return(KWO_VARIABLE *result, KWO_TEMPVAR *target) {
  if (!return_level(result, target)) KWO_TempPoolReturn(result, target);
}

}  // namespace kwo_temp
