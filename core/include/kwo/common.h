/* COMMON blocks: named, fixed-length groups of variables shared by every
 * compiled routine that declares them. */
#ifndef KWO_COMMON_H
#define KWO_COMMON_H

#include "kwo/types.h"

KWO_BEGIN_DECLS

/* One allocation per block: the record, then count zeroed cells. */
typedef struct KWO_COMMON_s {
  KWO_IDENT *name;
  KWO_VARIABLE *vars;
  PROBLK *owner;   /* routine whose symbols name the slots; NULL until needed */
  int16_t count;
} KWO_COMMON;

KWO_EXPORT KWO_COMMON *KWO_CommonGet(KWO_IDENT *name, int count, int create);
KWO_EXPORT int KWO_CommonFindOwner(KWO_COMMON *block);
KWO_EXPORT void KWO_CommonVarNames(KWO_COMMON *block, KWO_IDENT **names);
KWO_EXPORT KWO_ULONG KWO_CommonVarIndex(KWO_COMMON *block, KWO_IDENT *name);
KWO_EXPORT void KWO_CommonFreeAll(void);
/* The cell of a COMMON symbol: slot is the byte offset within the block. */
KWO_EXPORT KWO_VARIABLE *KWO_CommonVarCell(KWO_COMMON *block, int32_t slot);

KWO_END_DECLS

#endif
