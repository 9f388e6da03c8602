// Shared inside the device services: the default routines that live beside
// the device context, and the error-state helper of slots that can fail.
#pragma once
#include <cstring>

#include "kwo.h"
#include "kwo/devservices.h"

namespace kwo_ds {

// The caller's error-state record, or a local one when it passed none.
struct Errstate {
  KWO_MSG_ERRSTATE local;
  KWO_MSG_ERRSTATE *es;
  explicit Errstate(KWO_MSG_ERRSTATE *given) : es(given ? given : &local) { std::memset(&local, 0, sizeof local); }
};

KWO_DS_CONTEXT *create_context(int32_t color_model, int action, KWO_MSG_ERRSTATE *errstate);
void destroy_context(KWO_DS_CONTEXT *ctx, int action, KWO_MSG_ERRSTATE *errstate);
KWO_DS_TEXTURE *create_texture(KWO_DS_CONTEXT *ctx, const KWO_DS_TEXTURE *desc, int32_t *converted,
                               const void *options, int action, KWO_MSG_ERRSTATE *errstate);
void destroy_texture(KWO_DS_CONTEXT *ctx, KWO_DS_TEXTURE *tex, int action, KWO_MSG_ERRSTATE *errstate);

// x86 float-to-integer truncation: NaN and out-of-range values give INT32_MIN.
int32_t trunc_i32(double v);

// Called by a device init that answers no table because the device is not
// installed: the registry then says nothing of it.
void device_absent_quietly();

// Mesa's GLX and EGL drivers and OSMesa share one dispatch, so at most one of
// the two back ends may have a context current: whichever binds releases the
// other first. Set when the WINDOW device binds the GL plug-in (null before);
// the off-screen devices call it before making their own context current.
extern void (*release_window_gl)();

}  // namespace kwo_ds
