// Cross-area services used by the registries whose owners' headers do not
// declare them yet. Services of parts that may not be linked in are weak
// references: callers test them before use.
#pragma once
#include "kwo.h"

extern "C" {

}  // extern "C"

// The cell and the name of a COMMON symbol.
inline KWO_VARIABLE *KWO_CommonVarFromSymbol(void *common, int32_t slot) {
  return KWO_CommonVarCell(static_cast<KWO_COMMON *>(common), slot);
}
inline const char *KWO_CommonName(void *common) {
  auto *b = static_cast<KWO_COMMON *>(common);
  return (b && b->name) ? b->name->name : "";
}

extern "C" {

}  // extern "C"
