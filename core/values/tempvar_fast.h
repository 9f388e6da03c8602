// The temporary pool's common steps, inline for the interpreter's call and
// operator paths: taking a free cell, giving one back, pushing a routine's
// level and popping it on return. Each answers exactly as the exported
// routine of the same step (KWO_Gettmp, KWO_Freetmp, KWO_TempPoolPush,
// KWO_TempPoolReturn), which handle everything else.
#pragma once
#include <cstring>

#include "kwo.h"

namespace kwo_temp {

extern KWO_TEMPVAR *g_free;    // free cells (prev null)
extern KWO_TEMPVAR g_current;  // sentinel of the current in-use list (empty from the start)
extern KWO_TEMPVAR *g_levels;  // chain of pushed levels, newest first

inline KWO_TEMPVAR *cell_of(KWO_VARIABLE *v) { return reinterpret_cast<KWO_TEMPVAR *>(v); }

// The previously pushed level is kept in the first 8 bytes of a level cell's value.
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
  c->var.type = 0;
  c->var.flags = VAR_TEMPORARY;
  c->var.flags2 = 0;
}

// Takes the first free cell (there is one) into the current in-use list.
inline KWO_VARIABLE *take_cell() {
  KWO_TEMPVAR *c = g_free;
  g_free = c->next;
  insert_after(&g_current, c);
  mark_free(c);
  std::memset(&c->var.value, 0, sizeof c->var.value);
  return &c->var;
}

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

// KWO_Freetmp.
inline void freetmp(KWO_VARIABLE *v) { give_back(cell_of(v)); }

// KWO_TempPoolPush.
inline void push_level(KWO_TEMPVAR *cell) {
  if (g_current.next == &g_current) {
    cell->next = cell->prev = cell;
  } else {
    cell->next = g_current.next;
    cell->prev = g_current.prev;
    cell->next->prev = cell;
    cell->prev->next = cell;
  }
  set_level_prev(cell, g_levels);
  g_levels = cell;
  list_init(&g_current);
}

// Pops level lvl (the newest): its list becomes the current in-use list.
inline void level_restore(KWO_TEMPVAR *lvl) {
  g_levels = level_prev(lvl);
  if (!list_empty(lvl)) {
    g_current.next = lvl->next;
    g_current.prev = lvl->prev;
    g_current.next->prev = &g_current;
    g_current.prev->next = &g_current;
  }
}

// The common case of KWO_TempPoolReturn (nothing but the result left and
// the routine's level on top); false when the exported routine must run.
inline bool return_level(KWO_VARIABLE *result, KWO_TEMPVAR *target) {
  KWO_TEMPVAR *c = result ? cell_of(result) : nullptr;
  if (!(target && g_levels == target &&
        (c ? (g_current.next == c && c->next == &g_current) : g_current.next == &g_current)))
    return false;
  list_init(&g_current);
  level_restore(target);
  if (c) insert_after(&g_current, c);
  return true;
}

// KWO_TempPoolReturn.
inline void pool_return(KWO_VARIABLE *result, KWO_TEMPVAR *target) {
  if (!return_level(result, target)) KWO_TempPoolReturn(result, target);
}

}  // namespace kwo_temp
