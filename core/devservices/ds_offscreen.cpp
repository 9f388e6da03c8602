// The software contexts of the off-screen devices, all reached through the
// renderer's GL function table.
#include "devservices/ds_offscreen.h"

#include "devservices/ds_internal.h"
#include "kwo/og_dest.h"
#include "swrender/swr_table.h"

namespace kwo_ds::offscreen {

namespace {
// The context this layer bound last (null: bind again).
void *g_bound = nullptr;

const KwoGL &gl() { return *kwo_gl_mesa(); }
OSMesaContext os(const void *c) { return static_cast<OSMesaContext>(const_cast<void *>(c)); }

void unbind() {
  gl().OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
  KWO_MesaForgetCurrent();
}
}  // namespace

void *create(unsigned format) {
  return gl().OSMesaCreateContextExt(static_cast<GLenum>(format), 16, 8, 0, nullptr);
}

void destroy(void *context) {
  if (!context) return;
  unbind_if_current(context);
  gl().OSMesaDestroyContext(os(context));
}

bool bind(void *context, void *pixels, int32_t w, int32_t h, int32_t row_length) {
  if (!context || !pixels || w <= 0 || h <= 0) return false;
  if (release_window_gl) release_window_gl();
  if (!gl().OSMesaMakeCurrent(os(context), pixels, GL_UNSIGNED_BYTE, w, h)) return false;
  g_bound = context;
  gl().OSMesaPixelStore(OSMESA_ROW_LENGTH, row_length);
  gl().OSMesaPixelStore(OSMESA_Y_UP, 1);
  return true;
}

bool is_current(const void *context) { return context && gl().OSMesaGetCurrentContext() == os(context); }

void unbind_if_current(void *context) {
  if (is_current(context)) unbind();
}

bool pop_context() {
  KWO_igSrcDestPopContext();
  if (igSrcDestContextDepth() != 0) return false;
  // Nothing draws now: no context stays bound to a frame buffer.
  if (gl().OSMesaGetCurrentContext()) unbind();
  KWO_MesaForgetCurrent();
  return true;
}

}  // namespace kwo_ds::offscreen

extern "C" void KWO_MesaForgetCurrent(void) { kwo_ds::offscreen::g_bound = nullptr; }
