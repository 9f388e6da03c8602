// Kept scene instances of the off-screen devices (BUFFER, MESA): the colour
// and depth of the current context's whole drawable copied into memory and
// put back through OpenGL. Plain memory survives a context being remade,
// where a texture of the old context would not.
#pragma once
#include <cstdint>

#include "kwo/devservices.h"

namespace kwo_ds::instance {

// Copies the drawable (w x h, the context current) into ctx->instanceBuffer,
// remade when the size changed: 1, or 0 when the memory was refused.
int create(KWO_DS_CONTEXT *ctx, int32_t w, int32_t h, int action, KWO_MSG_ERRSTATE *errstate);
// Puts the kept colours back, and the depth when restore_depth: 1, kNone
// when no instance was kept, kOtherSize when the kept one is of another size.
enum { kNone = 0, kOtherSize = -1 };
int draw(KWO_DS_CONTEXT *ctx, int32_t w, int32_t h, int32_t restore_depth);

}  // namespace kwo_ds::instance
