// COMMON blocks. A block lives in the tree "CommonBlocks" keyed by its name;
// its variables have no names of their own: the first compiled routine found
// to declare the block (its owner) names them through its symbol records.
#include "kwo.h"

#include <cstring>

namespace {

// Name given to a slot that the owner's symbols do not name.
KWO_IDENT *placeholder_ident() {
  static KWO_IDENT *id = KWO_IdentHash("<UNNAMED>", 0, KWO_IDENT_BYREF, MSG_EXIT, nullptr);
  return id;
}

KWO_SYMBOL *symbol_at(PROBLK *r, uint32_t dist) {
  return reinterpret_cast<KWO_SYMBOL *>(r->data_end - dist);
}

// Calls fn(symbol) for every symbol of the routine that points at the block;
// stops when fn answers false.
template <class Fn>
void for_block_symbols(PROBLK *r, KWO_COMMON *block, Fn fn) {
  if (!r || !r->data_end) return;
  for (uint32_t d = r->first_sym; d != 0;) {
    KWO_SYMBOL *s = symbol_at(r, d);
    if (s->common == block && !fn(s)) return;
    d = s->next;
  }
}

bool declares(PROBLK *r, KWO_COMMON *block) {
  bool found = false;
  for_block_symbols(r, block, [&](KWO_SYMBOL *) { found = true; return false; });
  return found;
}

struct OwnerSearch {
  KWO_COMMON *block;
  PROBLK *found;
};

int owner_cb(KWO_IDENT *, void *value, void *user) {
  auto *s = static_cast<OwnerSearch *>(user);
  auto *r = static_cast<PROBLK *>(value);
  if (r && declares(r, s->block)) {
    s->found = r;
    return 0;
  }
  return 1;
}

}  // namespace

extern "C" KWO_COMMON *KWO_CommonGet(KWO_IDENT *name, int count, int create) {
  if (!KWO_RBtreeCommonBlocks) return nullptr;
  auto *block = static_cast<KWO_COMMON *>(KWO_RBtreeSearch_ID(KWO_RBtreeCommonBlocks, name));
  if (!create) return block;
  if (block) {
    if (block->count >= count) return block;
    KWO_MessageCompileError(KWO_M_CANT_EXTEND_COMMON, MSG_RET, name->name);
    return nullptr;
  }
  if (count < 0 || count > 32767) return nullptr;
  size_t bytes = sizeof(KWO_COMMON) + sizeof(KWO_VARIABLE) * static_cast<size_t>(count);
  auto *mem = static_cast<char *>(KWO_MemAlloc(bytes, "COMMON block", MSG_RET));
  if (!mem) return nullptr;
  memset(mem, 0, bytes);
  block = reinterpret_cast<KWO_COMMON *>(mem);
  block->name = name;
  block->vars = reinterpret_cast<KWO_VARIABLE *>(mem + sizeof(KWO_COMMON));
  block->owner = nullptr;
  block->count = static_cast<int16_t>(count);
  if (!KWO_RBtreeInsert_ID(KWO_RBtreeCommonBlocks, name, block, nullptr, MSG_RET, nullptr)) {
    KWO_MemFree(mem);
    return nullptr;
  }
  return block;
}

extern "C" int KWO_CommonFindOwner(KWO_COMMON *block) {
  for (;;) {
    if (!block->owner) {
      OwnerSearch s{block, nullptr};
      if (KWO_RBtreeUserProcedures) KWO_RBtreeTraverse_ID(KWO_RBtreeUserProcedures, &s, owner_cb);
      if (!s.found && KWO_RBtreeUserFunctions) KWO_RBtreeTraverse_ID(KWO_RBtreeUserFunctions, &s, owner_cb);
      if (!s.found) return 0;
      block->owner = s.found;
    }
    // The owner may have been recompiled without the COMMON statement.
    if (declares(block->owner, block)) return 1;
    block->owner = nullptr;
  }
}

extern "C" void KWO_CommonVarNames(KWO_COMMON *block, KWO_IDENT **names) {
  for (int i = 0; i < block->count; i++) names[i] = placeholder_ident();
  if (!KWO_CommonFindOwner(block)) return;
  for_block_symbols(block->owner, block, [&](KWO_SYMBOL *s) {
    int32_t idx = s->slot / static_cast<int32_t>(sizeof(KWO_VARIABLE));
    if (idx >= 0 && idx < block->count) names[idx] = s->name;
    return true;
  });
}

extern "C" KWO_ULONG KWO_CommonVarIndex(KWO_COMMON *block, KWO_IDENT *name) {
  if (!KWO_CommonFindOwner(block)) return static_cast<KWO_ULONG>(-1);
  KWO_ULONG idx = static_cast<KWO_ULONG>(-1);
  for_block_symbols(block->owner, block, [&](KWO_SYMBOL *s) {
    if (s->name != name) return true;
    idx = static_cast<KWO_ULONG>(s->slot / static_cast<int32_t>(sizeof(KWO_VARIABLE)));
    return false;
  });
  return idx;
}

extern "C" KWO_VARIABLE *KWO_CommonVarCell(KWO_COMMON *block, int32_t slot) {
  int32_t i = slot / static_cast<int32_t>(sizeof(KWO_VARIABLE));
  return (block && i >= 0 && i < block->count) ? &block->vars[i] : nullptr;
}

extern "C" void KWO_CommonFreeAll(void) {
  if (!KWO_RBtreeCommonBlocks) return;
  KWO_RBtreeClear(
      KWO_RBtreeCommonBlocks,
      [](void *value, void *) {
        auto *block = static_cast<KWO_COMMON *>(value);
        if (!block) return;
        for (int i = 0; i < block->count; i++)
          if (block->vars[i].flags & VAR_DYNAMIC) KWO_Delvar(&block->vars[i]);
        KWO_MemFree(block);
      },
      nullptr);
}
