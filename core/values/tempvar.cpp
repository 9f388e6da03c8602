// The temporary-variable pool: cells taken and returned with a few pointer
// moves, kept on per-level in-use lists so that everything an aborted
// statement left behind can be found and freed.
#include <cstring>

#include "values/tempvar_fast.h"
#include "values/values_int.h"

using namespace kwo_values;

namespace kwo_temp {
KWO_TEMPVAR *g_free = nullptr;
// An empty ring from the start: the common steps need not test for a first use.
KWO_TEMPVAR g_base = {{}, &g_base, &g_base};
KWO_TEMPVAR *g_cur = &g_base;
KWO_TEMPVAR g_stage = {{}, nullptr, nullptr};
}  // namespace kwo_temp

namespace {

struct TempBlock {
  TempBlock *prev;
  KWO_TEMPVAR cells[KWO_TEMP_BLOCK_CELLS];
};

TempBlock g_static_block;
TempBlock *g_blocks = nullptr;  // most recent first
int g_n_blocks = 0;

using namespace kwo_temp;

void push_block_cells(TempBlock *b) {
  b->prev = g_blocks;
  g_blocks = b;
  ++g_n_blocks;
  for (auto &c : b->cells) {
    mark_free(&c);
    c.prev = nullptr;
    c.next = g_free;
    g_free = &c;
  }
}

// Frees what a temporary's value owns (dynamic memory, a heap reference).
void release_value(KWO_VARIABLE *v) {
  if (v->flags & VAR_DYNAMIC) {
    UCHAR keep = v->flags & VAR_TEMPORARY;
    KWO_Delvar(v);
    v->flags = keep;
  } else if (is_heap_type(v->type)) {
    KWO_HVID id = v->value.hvid;
    v->type = 0;
    v->value.hvid = 0;
    KWO_HeapDecrRefCount(&id, 1);
  }
}

void reset_pool() {
  // Temporaries still in use give their values back first: every cell is
  // cleared below, and a value dropped with its cell would be lost memory.
  if (g_blocks)
    for (KWO_TEMPVAR *lvl = g_cur; lvl; lvl = level_prev(lvl))
      for (KWO_TEMPVAR *c = lvl->next; c && c != lvl; c = c->next) release_value(&c->var);
  if (!g_blocks) {
    std::memset(&g_static_block, 0, sizeof g_static_block);
    push_block_cells(&g_static_block);
  } else {
    g_free = nullptr;
    for (TempBlock *b = g_blocks; b; b = b->prev)
      for (auto &c : b->cells) {
        mark_free(&c);
        std::memset(&c.var.value, 0, sizeof c.var.value);
        c.prev = nullptr;
        c.next = g_free;
        g_free = &c;
      }
  }
  list_init(&g_base);
  g_cur = &g_base;
}

// Makes a free cell available; false after reporting a failed block allocation.
bool ensure_free(int action, KWO_MSG_ERRSTATE *errstate) {
  if (g_free) return true;
  if (!g_blocks) {
    reset_pool();
    return true;
  }
  auto *b = static_cast<TempBlock *>(KWO_MemAllocPermErrstate(sizeof(TempBlock), "temporary variables", action,
                                                              errstate));
  if (!b) return false;
  std::memset(b, 0, sizeof *b);
  push_block_cells(b);
  return true;
}

// HELP description of one temporary.
void describe(KWO_VARIABLE *v) {
  KWO_VARIABLE *argv[1] = {v};
  KWO_HELP_OPTIONS opts;
  std::memset(&opts, 0, sizeof opts);
  KWO_HelpScope(1, argv, 0, &opts);
}

// Step 1 of PopTo for one list (sentinel s): release the values.
void release_list(KWO_TEMPVAR *s, bool *reported) {
  if (list_empty(s)) return;
  if (!*reported && (s->next->var.flags & VAR_TEMPORARY)) {
    *reported = true;
    KWO_Message(KWO_M_TMPCLEANUP, MSG_RET);
    describe(&s->next->var);
  }
  for (KWO_TEMPVAR *c = s->next, *nx; c != s; c = nx) {
    nx = c->next;
    // The cell stays out of circulation until the next reset; it is linked
    // to itself so that a late KWO_Deltmp of it cannot touch a dead list.
    c->next = c->prev = c;
    release_value(&c->var);
  }
}

KWO_VARIABLE *scalar_tmp(int type) {
  KWO_VARIABLE *v = KWO_Gettmp();
  v->type = static_cast<UCHAR>(type);
  return v;
}

char *scratch(char *buffer, KWO_MEMINT capacity, KWO_MEMINT n, KWO_MEMINT elt_size, KWO_VARIABLE **var, int action,
              KWO_MSG_ERRSTATE *errstate, bool errstate_form) {
  if (buffer && n <= capacity) {
    *var = nullptr;
    return buffer;
  }
  if (!errstate_form) {
    KWO_VARIABLE *v = KWO_Gettmp();
    v->type = TYP_BYTE;
    *var = v;
    KWO_MEMINT dims[1] = {n};
    return reinterpret_cast<char *>(KWO_MakeArray(1, dims, v, elt_size)->data);
  }
  KWO_VARIABLE *v = KWO_GettmpErrstate(action, errstate);
  *var = v;
  if (!v) return nullptr;
  v->type = TYP_BYTE;
  KWO_MEMINT dims[1] = {n};
  KWO_ARRAY *a = KWO_MakeArrayErrstate(1, dims, v, elt_size, 1, action, errstate);
  if (!a) {
    v->type = 0;
    v->flags = VAR_TEMPORARY;
    give_back(cell_of(v));
    *var = nullptr;
    return nullptr;
  }
  return reinterpret_cast<char *>(a->data);
}

}  // namespace

extern "C" {

KWO_EXPORT KWO_VARIABLE *KWO_Gettmp(void) {
  ensure_free(MSG_LONGJMP, nullptr);
  return take_cell();
}

KWO_EXPORT KWO_VARIABLE *KWO_GettmpErrstate(int action, KWO_MSG_ERRSTATE *errstate) {
  if (!ensure_free(action, errstate)) return nullptr;
  return take_cell();
}

KWO_EXPORT void KWO_Deltmp(KWO_VARIABLE *var) {
  if (var->type == TYP_STRING && (var->flags & ~(VAR_TEMPORARY | VAR_DYNAMIC)) == 0) {
    // A scalar string, the commonest temporary that holds memory: its text
    // freed as KWO_Delvar frees it (the cell emptied first), without the
    // general walk.
    KWO_STRING text = var->value.str;
    const bool own = (var->flags & VAR_DYNAMIC) != 0;
    var->type = 0;
    var->flags = 0;
    var->flags2 = 0;
    std::memset(&var->value, 0, sizeof var->value);
    if (own) KWO_StrDelete(&text, 1);
  } else {
    KWO_Delvar(var);
  }
  give_back(cell_of(var));
}

KWO_EXPORT int KWO_DeltmpErrstate(KWO_VARIABLE *var, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!KWO_DelvarErrstate(var, action, errstate)) return 0;
  give_back(cell_of(var));
  return 1;
}

KWO_EXPORT void KWO_Freetmp(KWO_VARIABLE *var) { give_back(cell_of(var)); }

// A new scalar temporary of one type holding v.
#define KWO_GETTMP_SCALAR(name, ctype, type, field)    \
  KWO_EXPORT KWO_VARIABLE *KWO_Gettmp##name(ctype v) { \
    KWO_VARIABLE *t = scalar_tmp(type);               \
    t->value.field = v;                               \
    return t;                                         \
  }
KWO_GETTMP_SCALAR(Byte, UCHAR, TYP_BYTE, c)
KWO_GETTMP_SCALAR(Int, KWO_INT, TYP_INT, i)
KWO_GETTMP_SCALAR(Long, KWO_LONG, TYP_LONG, l)
KWO_GETTMP_SCALAR(Long64, KWO_LONG64, TYP_LONG64, l64)
KWO_GETTMP_SCALAR(UInt, KWO_UINT, TYP_UINT, ui)
KWO_GETTMP_SCALAR(ULong, KWO_ULONG, TYP_ULONG, ul)
KWO_GETTMP_SCALAR(ULong64, KWO_ULONG64, TYP_ULONG64, ul64)
KWO_GETTMP_SCALAR(Float, float, TYP_FLOAT, f)
KWO_GETTMP_SCALAR(Double, double, TYP_DOUBLE, d)
#undef KWO_GETTMP_SCALAR
KWO_EXPORT KWO_VARIABLE *KWO_GettmpBoolean(int b) {
  KWO_VARIABLE *t = scalar_tmp(TYP_BYTE);
  t->flags |= VAR_BOOLEAN;
  t->value.c = b ? 1 : 0;
  return t;
}
KWO_EXPORT KWO_VARIABLE *KWO_GettmpMEMINT(KWO_MEMINT v) {
  if (static_cast<KWO_ULONG64>(v) < 0x80000000ULL) return KWO_GettmpLong(static_cast<KWO_LONG>(v));
  return KWO_GettmpLong64(v);
}
KWO_EXPORT KWO_VARIABLE *KWO_GettmpFILEINT(KWO_FILEINT v) { return KWO_GettmpMEMINT(v); }
KWO_EXPORT KWO_VARIABLE *KWO_GettmpNULL(void) {
  KWO_VARIABLE *t = KWO_Gettmp();
  t->flags |= VAR_NULL;
  return t;
}
KWO_EXPORT KWO_VARIABLE *KWO_GettmpPtr(KWO_HVID id) {
  KWO_VARIABLE *t = scalar_tmp(TYP_POINTER);
  t->value.hvid = id;
  KWO_HeapIncrRefCount(&id, 1);
  return t;
}
KWO_EXPORT KWO_VARIABLE *KWO_GettmpObjRef(KWO_HVID id) {
  KWO_VARIABLE *t = scalar_tmp(TYP_OBJREF);
  t->value.hvid = id;
  KWO_HeapIncrRefCount(&id, 1);
  return t;
}
KWO_EXPORT KWO_VARIABLE *KWO_GettmpKWOString(const KWO_STRING *str) {
  KWO_VARIABLE *t = scalar_tmp(TYP_STRING);
  t->flags |= VAR_DYNAMIC;
  t->value.str = *str;
  t->value.str.stype |= KWO_STRING_DYNAMIC;
  KWO_StrDup(&t->value.str, 1);
  return t;
}

KWO_EXPORT char *KWO_GetScratch(KWO_VARIABLE **var, KWO_MEMINT n, KWO_MEMINT elt_size) {
  return scratch(nullptr, 0, n, elt_size, var, MSG_LONGJMP, nullptr, false);
}
KWO_EXPORT char *KWO_GetScratchErrstate(KWO_VARIABLE **var, KWO_MEMINT n, KWO_MEMINT elt_size, int action,
                                        KWO_MSG_ERRSTATE *errstate) {
  return scratch(nullptr, 0, n, elt_size, var, action, errstate, true);
}
KWO_EXPORT char *KWO_GetScratchOnThreshold(char *buffer, KWO_MEMINT capacity, KWO_MEMINT n, KWO_MEMINT elt_size,
                                           KWO_VARIABLE **var) {
  return scratch(buffer, capacity, n, elt_size, var, MSG_LONGJMP, nullptr, false);
}
KWO_EXPORT char *KWO_GetScratchOnThresholdErrstate(char *buffer, KWO_MEMINT capacity, KWO_MEMINT n,
                                                   KWO_MEMINT elt_size, KWO_VARIABLE **var, int action,
                                                   KWO_MSG_ERRSTATE *errstate) {
  return scratch(buffer, capacity, n, elt_size, var, action, errstate, true);
}

KWO_EXPORT void KWO_TempPoolPush(KWO_TEMPVAR *cell) { push_level(cell); }

// Frees every level pushed since target and target's own, and makes the level
// below target the newest. When target is no pushed level, every level goes
// and the bottom one is emptied.
KWO_EXPORT void KWO_TempPoolPopTo(KWO_TEMPVAR *target) {
  // The common return of a routine: nothing of its own left, its level newest.
  if (target && g_cur == target && target->next == target) {
    g_cur = level_prev(target);
    return;
  }
  bool reported = false;
  KWO_TEMPVAR *lvl = g_cur;
  while (lvl != &g_base && lvl != target) {
    KWO_TEMPVAR *below = level_prev(lvl);
    g_cur = below;
    release_list(lvl, &reported);
    lvl = below;
  }
  if (lvl != &g_base) {
    g_cur = level_prev(lvl);
    release_list(lvl, &reported);
  } else {
    release_list(&g_base, &reported);
    list_init(&g_base);
  }
}

// A routine's return: its result temporary (or null) goes to the level below
// the routine's level (target), which is popped, freeing whatever else the
// routine left. The common case, nothing but the result left and the routine's
// level the newest, takes a few pointer moves.
KWO_EXPORT void KWO_TempPoolReturn(KWO_VARIABLE *result, KWO_TEMPVAR *target) {
  if (return_level(result, target)) return;
  if (result) KWO_TempNodeRelink(result, target);
  KWO_TempPoolPopTo(target);
}

// Moves a temporary to the level below pushed level `level`.
KWO_EXPORT void KWO_TempNodeRelink(KWO_VARIABLE *var, KWO_TEMPVAR *level) {
  KWO_TEMPVAR *c = cell_of(var);
  // A cell no level holds (free, or the staging cell) has no list to leave.
  if (!c->prev) return;
  KWO_TEMPVAR *below = level_prev(level);
  if (!below) below = &g_base;
  unlink(c);
  insert_after(below, c);
}

KWO_EXPORT int KWO_TempPoolControl(int mode) {
  int count = 0;
  KWO_TEMPVAR *cur = g_cur;
  switch (mode) {
    case 1:
      for (KWO_TEMPVAR *c = g_free; c; c = c->next) ++count;
      return count;
    case 2:
    case 4:
      while (!list_empty(cur)) {
        KWO_TEMPVAR *c = cur->next;
        if (mode == 4) describe(&c->var);
        KWO_Delvar(&c->var);
        give_back(c);
        ++count;
      }
      return count;
    case 3:
      for (KWO_TEMPVAR *c = cur->next; c != cur; c = c->next)
        if (c->var.flags & VAR_TEMPORARY) ++count;
      return count;
    default:
      return 0;
  }
}

KWO_EXPORT void KWO_TempPoolReset(void) { reset_pool(); }

KWO_EXPORT void KWO_TempPoolTraverse(int (*fn)(KWO_VARIABLE *var, void *arg), void *arg) {
  if (!g_blocks) return;
  for (KWO_TEMPVAR *lvl = g_cur; lvl; lvl = level_prev(lvl))
    for (KWO_TEMPVAR *c = lvl->next; c && c != lvl; c = c->next)
      if (!fn(&c->var, arg)) return;
}

KWO_EXPORT void KWO_TempPoolHelp(void) {
  if (!g_blocks) reset_pool();
  int n_levels = 0;
  for (KWO_TEMPVAR *l = g_cur; l != &g_base; l = level_prev(l)) ++n_levels;
  KWO_ToutPrintf(0x0C, "Free Temporary Variables: %d/%d", KWO_TempPoolControl(1), KWO_TEMP_BLOCK_CELLS * g_n_blocks);
  KWO_ToutPrintf(0x0C, "Block Allocation: %d", g_n_blocks);
  KWO_ToutPrintf(0x0C, "Pushed Levels: %d", n_levels);
  KWO_ToutPrintf(0x0C, "Contents of levels:");
  if (!KWO_ToutMoreContinue()) return;
  bool inner = true;
  for (KWO_TEMPVAR *l = g_cur; l; l = level_prev(l)) {
    if (!inner && !KWO_ToutMoreContinue()) return;
    KWO_ToutPrintf(0x0C, "        %s level: %lx", inner ? "Inner" : "Nested", reinterpret_cast<unsigned long>(l));
    inner = false;
    for (KWO_TEMPVAR *c = l->next; c && c != l; c = c->next) {
      if (!KWO_ToutMoreContinue()) return;
      describe(&c->var);
    }
  }
}

}  // extern "C"
