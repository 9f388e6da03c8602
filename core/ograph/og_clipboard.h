// What the clipboard and PDF destinations share: the destination base's
// DRAW run without keywords, the picture read back after it, and the
// refusal of the methods these destinations do not have.
#pragma once
#include "kwo.h"
#include "kwo/og_dest.h"

// KWOGRSRCDEST::DRAW with (self[, view]) and no keywords.
void igSrcDestBaseDraw(int argc, KWO_VARIABLE *argv[]);

// The drawable's picture: 4-byte RGBA pixels, or one index a pixel for an
// indexed destination (with its colour table when asked), row 0 at the
// bottom. Released with the record.
struct igReadBack {
  void *pixels = nullptr;
  int32_t allocated = 0;
  int32_t width = 0, height = 0;
  UCHAR *lut = nullptr;
  int32_t lutCount = 0, lutFree = 0;
  const char *label = "clipboard image";
  igReadBack() = default;
  igReadBack(const igReadBack &) = delete;
  igReadBack &operator=(const igReadBack &) = delete;
  ~igReadBack();
};
// Makes the destination current, reads the picture (and, when asked, the
// colour table) and releases it: 1, or 0 with the device's failure in *es
// (nothing raised).
int igReadBackTry(KWO_HEAPVAR *self, bool indexed, bool with_lut, igReadBack *out, KWO_MSG_ERRSTATE *es);
// The same, the failure raised.
void igReadBackPicture(KWO_HEAPVAR *self, bool indexed, bool with_lut, igReadBack *out);

// "<what> not allowed on <cls> devices." as a long jump.
[[noreturn]] void igDestRefuse(const char *what, const char *cls);
