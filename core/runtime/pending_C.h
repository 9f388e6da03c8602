// Helpers of the registries over COMMON blocks.
#pragma once
#include "kwo.h"

// The cell and the name of a COMMON symbol.
inline KWO_VARIABLE *KWO_CommonVarFromSymbol(void *common, int32_t slot) {
  return KWO_CommonVarCell(static_cast<KWO_COMMON *>(common), slot);
}
inline const char *KWO_CommonName(void *common) {
  auto *b = static_cast<KWO_COMMON *>(common);
  return (b && b->name) ? b->name->name : "";
}
