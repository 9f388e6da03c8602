// Kept scene instances as memory copies of the drawable's colour and depth.
#include "devservices/ds_instance.h"

#include <cstring>
#include <initializer_list>

#include "devservices/ds_internal.h"
#include "swrender/swr_table.h"

namespace kwo_ds::instance {

namespace {

struct Header {
  int32_t width;
  int32_t height;
  int64_t spare;  // keeps the copies that follow 8-byte aligned
};

// Depth moves as 32-bit values (exact for any depth size the renderer
// reports); colours as RGBA bytes, both rows bottom-up, packed.
constexpr KWO_UMEMINT kDepthBytes = 4;
constexpr KWO_UMEMINT kColorBytes = 4;

const KwoGL &gl() { return *kwo_gl_mesa(); }
KWO_UMEMINT pixels(int32_t w, int32_t h) { return static_cast<KWO_UMEMINT>(w) * static_cast<KWO_UMEMINT>(h); }
UCHAR *depth_of(Header *k) { return reinterpret_cast<UCHAR *>(k + 1); }
UCHAR *color_of(Header *k) { return depth_of(k) + pixels(k->width, k->height) * kDepthBytes; }

// A pixel-exact view of the whole drawable. Rows of 4-byte values need no
// other packing than an alignment of 4.
void whole_view(int32_t w, int32_t h, GLbitfield attribs) {
  const KwoGL &g = gl();
  g.PushAttrib(attribs | GL_VIEWPORT_BIT | GL_TRANSFORM_BIT);
  g.PixelStorei(GL_PACK_ALIGNMENT, 4);
  g.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
  g.MatrixMode(GL_PROJECTION);
  g.PushMatrix();
  g.LoadIdentity();
  g.Ortho(0, w, 0, h, 0, 1);
  g.MatrixMode(GL_MODELVIEW);
  g.PushMatrix();
  g.LoadIdentity();
  g.Viewport(0, 0, w, h);
}

void end_view() {
  const KwoGL &g = gl();
  g.MatrixMode(GL_PROJECTION);
  g.PopMatrix();
  g.MatrixMode(GL_MODELVIEW);
  g.PopMatrix();
  g.PopAttrib();
}

void read_back(Header *k) {
  whole_view(k->width, k->height, GL_PIXEL_MODE_BIT);
  gl().ReadPixels(0, 0, k->width, k->height, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, depth_of(k));
  gl().ReadPixels(0, 0, k->width, k->height, GL_RGBA, GL_UNSIGNED_BYTE, color_of(k));
  end_view();
}

// The kept depth (no colour written) or the kept colours (nothing tested or
// blended) go back through OpenGL: the software renderer keeps its own copy
// of the picture, so bytes written straight into its memory are lost.
void put_back(Header *k, bool depth) {
  const KwoGL &g = gl();
  whole_view(k->width, k->height, GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_CURRENT_BIT);
  g.Disable(GL_SCISSOR_TEST);
  if (depth) {
    g.Enable(GL_DEPTH_TEST);
    g.DepthMask(GL_TRUE);
    g.DepthFunc(GL_ALWAYS);
  } else {
    for (GLenum cap : {GL_DEPTH_TEST, GL_BLEND, GL_ALPHA_TEST, GL_LIGHTING, GL_TEXTURE_2D, GL_TEXTURE_1D}) g.Disable(cap);
  }
  const GLboolean colours = depth ? GL_FALSE : GL_TRUE;
  g.ColorMask(colours, colours, colours, colours);
  g.RasterPos2i(0, 0);
  if (depth)
    g.DrawPixels(k->width, k->height, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, depth_of(k));
  else
    g.DrawPixels(k->width, k->height, GL_RGBA, GL_UNSIGNED_BYTE, color_of(k));
  end_view();
}

}  // namespace

int create(KWO_DS_CONTEXT *ctx, int32_t w, int32_t h, int action, KWO_MSG_ERRSTATE *errstate) {
  if (w <= 0 || h <= 0) return 0;
  auto *k = static_cast<Header *>(ctx->instanceBuffer);
  if (k && (k->width != w || k->height != h)) {
    KWO_MemFreeErrstate(k, "instance buffer");
    ctx->instanceBuffer = k = nullptr;
  }
  if (!k) {
    const KWO_UMEMINT bytes = sizeof(Header) + pixels(w, h) * (kDepthBytes + kColorBytes);
    k = static_cast<Header *>(KWO_MemAllocErrstate(bytes, "instance cache", action, errstate));
    if (!k) return 0;
    std::memset(k, 0, sizeof *k);
    k->width = w;
    k->height = h;
    ctx->instanceBuffer = k;
  }
  read_back(k);
  return 1;
}

int draw(KWO_DS_CONTEXT *ctx, int32_t w, int32_t h, int32_t restore_depth) {
  auto *k = static_cast<Header *>(ctx->instanceBuffer);
  if (!k) return kNone;
  if (k->width != w || k->height != h) return kOtherSize;
  put_back(k, false);
  if (restore_depth) put_back(k, true);
  return 1;
}

}  // namespace kwo_ds::instance
