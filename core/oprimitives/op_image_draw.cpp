// KWOgrImage drawing: one image cache per destination and mode in its
// graphics cache, made through the device's CreateImageCache from the
// image's pixels (or a copy of its SUB_RECT), refreshed in place through
// SetImageData when only the pixels changed, and drawn by DrawImage as a
// textured rectangle, or as a named rectangle while the destination picks.
#include <cmath>
#include <cstring>
#include <vector>

#include "kwo/ds_image.h"
#include "kwo/ds_polygon.h"
#include "kwo/og_dest.h"
#include "kwo/og_graphic.h"
#include "kwo/og_palette.h"
#include "kwo/og_view.h"
#include "ograph/og_palette_util.h"
#include "op_image.h"
#include "op_util.h"

namespace {

using op_image::kDataChanged;
using op_image::kIdentity;
using op_image::kModeVector;

KWO_LONG *lng(KWO_HEAPVAR *s, const char *t) { return og::lng(s, t); }
double *dbl(KWO_HEAPVAR *s, const char *t) { return static_cast<double *>(KWO_ogTag(s, t)); }
KWO_HVID *ref(KWO_HEAPVAR *s, const char *t) { return og::ref(s, t); }
using op_image::entry_flags;
using op_image::set_entry_flags;

// The result goes into the low byte of an entry's flag word, where igImageEnsureCache looks for
// it, so feedback and normal drawing keep separate caches on one destination.
uintptr_t mode_of(const KWO_DS_CONTEXT *dev) { return (dev->flags & KWO_DS_FEEDBACK) ? kModeVector : 0; }

// Whether a palette's table is the identity ramp in red, green and blue.
bool identity_palette(KWO_HVID palette) {
  // An id without a live object counts as no identity ramp, and so does an empty table.
  KWO_HEAPVAR *p = KWO_ogObject(palette);
  if (!p) return false;
  int32_t n = 0;
  UCHAR *lut = igPaletteGetLUT(p, &n, 0);
  if (!lut || n <= 0) return false;
  // The table is planar: n reds, then n greens, then n blues. With n = 256, green 5 is at 256 + 5
  // = 261 and must hold 5.
  for (int c = 0; c < 3; ++c)
    for (int32_t i = 0; i < n; ++i)
      if (lut[c * n + i] != static_cast<UCHAR>(i)) return false;
  return true;
}

// The path is copied out of the device; without a device or a path the result is empty, and
// callers then pass a count of 0.
const std::vector<KWO_HVID> draw_path(KWO_DS_CONTEXT *dev) {
  std::vector<KWO_HVID> path;
  if (dev && dev->drawPath && dev->drawPathCount > 0)
    path.assign(reinterpret_cast<const KWO_HVID *>(dev->drawPath),
                reinterpret_cast<const KWO_HVID *>(dev->drawPath) + dev->drawPathCount);
  return path;
}

// A type without a size counts as one byte, so strides and byte counts built from it do not become
// 0 or negative.
int type_size(int32_t type) {
  const int n = KWO_TypeSizeFunc(static_cast<unsigned>(type));
  return n > 0 ? n : 1;
}

// The image rectangle's corners in the caller's coordinates.
void base_corners(KWO_HEAPVAR *s, double out[6]) {
  const double *l = dbl(s, "LOCATION"), *d = dbl(s, "DIMENSIONS");
  // Both corners take LOCATION's z. LOCATION (10, 20, 0) with DIMENSIONS (100, 50) gives (10, 20,
  // 0) and (110, 70, 0).
  const double c[6] = {l[0], l[1], l[2], l[0] + d[0], l[1] + d[1], l[2]};
  std::memcpy(out, c, sizeof c);
}

// x0 <= x1 and y0 <= y1.
void order_corners(double c[6]) {
  // Negative dimensions or a mirroring transform can turn the corners round. The z values stay
  // where they are.
  if (c[0] > c[3]) std::swap(c[0], c[3]);
  if (c[1] > c[4]) std::swap(c[1], c[4]);
}

}  // namespace

namespace op_image {

bool copy_sub_rect(const KWO_DS_IMAGE &whole, int64_t x, int64_t y, int64_t w, int64_t h, KWO_DS_IMAGE *out,
                   int action, KWO_MSG_ERRSTATE *es) {
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  // The size is cut at the far edge: in an image 100 wide, x = 90 and w = 20 leave 10 columns.
  w = std::min<int64_t>(w, whole.width - x);
  h = std::min<int64_t>(h, whole.height - y);
  // A rectangle starting at or past the edge holds no pixels.
  if (w <= 0 || h <= 0 || !whole.data) return false;
  const int es_ = type_size(whole.type), ch = whole.channels;
  // The product is formed in size_t from its first factor on, so a large rectangle does not
  // overflow 32-bit arithmetic.
  const size_t bytes = static_cast<size_t>(w) * h * ch * es_;
  auto *buf = static_cast<UCHAR *>(KWO_MemAllocErrstate(bytes, "Image sub rect", action, es));
  if (!buf) return false;
  const auto *src = static_cast<const UCHAR *>(whole.data);
  const int64_t row_in = whole.stride;
  // Pixel interleave: a pixel's channels lie together, so one copy of w * ch elements moves a
  // whole row. The source advances by its own stride, while the copy is packed.
  if (whole.interleave == 0) {
    for (int64_t i = 0; i < h; ++i)
      std::memcpy(buf + i * w * ch * es_, src + (y + i) * row_in + x * ch * es_, static_cast<size_t>(w * ch * es_));
  } else if (whole.interleave == 1) {
    for (int64_t i = 0; i < h; ++i)
      for (int c = 0; c < ch; ++c)
        std::memcpy(buf + ((i * ch + c) * w) * es_, src + ((y + i) * ch + c) * row_in + x * es_,
                    static_cast<size_t>(w * es_));
  } else {
    for (int64_t i = 0; i < h; ++i)
      for (int c = 0; c < ch; ++c)
        std::memcpy(buf + ((int64_t{c} * h + i) * w) * es_, src + (int64_t{c} * whole.height + y + i) * row_in + x * es_,
                    static_cast<size_t>(w * es_));
  }
  *out = whole;
  // Type, channels, interleave and tile layout come over from the whole image; data, size and
  // stride must describe the new buffer. The caller owns that buffer and frees it with KWO_MemFree
  // unless the renderer takes it.
  out->data = buf;
  out->width = static_cast<int32_t>(w);
  out->height = static_cast<int32_t>(h);
  // The copy has no row padding. For w = 20, 3 channels and 2-byte elements the stride is 120 in
  // pixel interleave and 40 in the others.
  out->stride = static_cast<int32_t>((whole.interleave == 0 ? w * ch : w) * es_);
  return true;
}

}  // namespace op_image

extern "C" {

// Turns a channel count into the description's indexed value. Only one channel depends on the
// destination, the palette and the greyscale flag; identity may be null and becomes 1 only when
// one channel is shown without a palette lookup.
int gImage_ChooseImageFormat(int channels, KWO_HEAPVAR *s, KWO_HEAPVAR *dest, KWO_HVID palette, int *identity,
                             int) {
  if (identity) *identity = 0;
  if (channels == 2) return 3;
  if (channels == 3) return 4;
  if (channels == 4) return 5;
  if (channels != 1) return 0;
  // An indexed destination comes first: it gives 1 even for a greyscale image or an identity
  // palette, and identity stays 0.
  if (dest && *lng(dest, "COLORMODEL") == 1) return 1;
  if (!(*lng(s, "IMAGEFLAGS") & op_image::kGreyscale) && palette && !identity_palette(palette)) return 1;
  if (identity) *identity = 1;
  return 0;
}

// Gives two opposite corners, ordered in x and y. In TRANSFORM_MODE 0 they have gone through the
// CTM; in other modes they stay in the image's own coordinates. The optional copy receives them
// before both transform and ordering.
void gImage_GetWorldCoords(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, KWO_HEAPVAR *view, double out[6], double *copy) {
  base_corners(s, out);
  if (copy) std::memcpy(copy, out, 6 * sizeof(double));
  if (*lng(s, "TRANSFORM_MODE") == 0) {
    if (view) igViewUpdateEye(view);
    KWO_DS_CONTEXT *dev = dest ? igSrcDestDev(dest) : nullptr;
    const std::vector<KWO_HVID> path = draw_path(dev);
    double m[16];
    // The CTM is taken along the path the device is drawing, so that path must be current when
    // this is called; without a device the path is empty.
    KWO_igGraphicGetCTM(s, view, 0, m, path.data(), static_cast<int>(path.size()));
    for (int k = 0; k < 2; ++k) {
      const double p[4] = {out[3 * k], out[3 * k + 1], out[3 * k + 2], 1.0};
      double r[4];
      // Points are row vectors, so the translation sits in m[12] to m[14]: an identity matrix with
      // m[12] = 5 moves x = 10 to 15. The fourth result is not divided by.
      for (int c = 0; c < 4; ++c) r[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + p[3] * m[12 + c];
      out[3 * k] = r[0];
      out[3 * k + 1] = r[1];
      out[3 * k + 2] = r[2];
    }
  }
  order_corners(out);
}

// Fills the description; *copied is 1 when it points at a private SUB_RECT copy.
int igImageFillDesc(KWO_DS_IMAGE *d, KWO_HEAPVAR *s, KWO_HEAPVAR *dest, const int64_t size[3], KWO_HVID palette,
                    int *identity, int *copied, int action, KWO_MSG_ERRSTATE *es) {
  // Clearing first leaves fields not set below at 0.
  std::memset(d, 0, sizeof *d);
  *copied = 0;
  d->tile_width = lng(s, "TILE_DIMENSIONS")[0];
  d->tile_height = lng(s, "TILE_DIMENSIONS")[1];
  d->border = *lng(s, "TILE_BORDER_SIZE");
  d->precision = *lng(s, "INTERNAL_DATA_TYPE");
  KWO_VARIABLE *v = og_attr::held(*ref(s, "DATA"));
  if (!v || !(v->flags & VAR_ARRAY)) {
    KWO_Message(KWO_M_OBJREF_BAD, action, "KWOgrImage data");
    return 0;
  }
  // This is the heap array's own memory, borrowed and not to be freed. Only a SUB_RECT copy,
  // marked by *copied, belongs to the caller.
  d->data = v->value.arr->data;
  d->type = v->type;
  d->width = static_cast<int32_t>(size[0]);
  d->height = static_cast<int32_t>(size[1]);
  d->channels = static_cast<int32_t>(size[2]);
  d->interleave = *lng(s, "INTERLEAVE");
  if (d->channels == 1) d->interleave = 0;  // one channel has one layout
  // Must follow the interleave change above. A 100-wide, 3-channel, 2-byte image has stride 600 in
  // pixel interleave and 200 otherwise.
  d->stride = (d->interleave == 0 ? d->width * d->channels : d->width) * type_size(d->type);
  d->indexed = gImage_ChooseImageFormat(d->channels, s, dest, palette, identity, action);
  const float *r = static_cast<const float *>(KWO_ogTag(s, "SUB_RECT"));
  const int64_t x = static_cast<int64_t>(r[0]), y = static_cast<int64_t>(r[1]);
  const int64_t w = static_cast<int64_t>(r[2]), h = static_cast<int64_t>(r[3]);
  // The floats are truncated first, so a width of 0.5 counts as 0. An empty rectangle means the
  // whole image.
  if (w > 0 && h > 0) {
    KWO_DS_IMAGE sub{};
    KWO_MSG_ERRSTATE local{};
    // The local error state separates the two ways to get false: without a code the rectangle held
    // no pixels and the whole image stays described; with a code the allocation failed and the
    // call fails.
    if (op_image::copy_sub_rect(*d, x, y, w, h, &sub, MSG_SUPPRESS, &local)) {
      *d = sub;
      *copied = 1;
    } else if (local.code) {
      KWO_MessageThrowErrstate(action, &local);
      return 0;
    }
  }
  return 1;
}

// Looks for an entry in the device's mode, refreshes or drops it if it is stale, and makes a new
// one when none is left. The entry stays owned by the destination's cache. With current set, the
// caller must already have made the destination current.
igCacheEntry *igImageEnsureCache(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, KWO_HEAPVAR *view, KWO_HVID palette,
                                 int current, int action, KWO_MSG_ERRSTATE *es) {
  DIST *dist = igSrcDestDist(dest);
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  if (!dist || !dev) return nullptr;
  KWO_MSG_ERRSTATE st{};
  igCacheEntry *entry = nullptr, *pred = nullptr;
  const uintptr_t mode = mode_of(dev);
  // A dirty image loses its entries by id, whatever their mode. The flag is cleared at once so
  // that the next draw can reuse the cache made below.
  if (igGraphicGetDirty(s)) {
    KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st);
    KWO_igGraphicSetDirty(s, 0);
  } else {
    igCacheEntry *p = nullptr;
    // The predecessor is tracked along the walk because removing an entry needs it.
    for (igCacheEntry *e = KWO_igSrcDestCacheSeek(dest, s->id, nullptr, &p); e; p = e, e = igSrcDestCacheNext(s->id, e))
      if (entry_flags(e) != 1 && (entry_flags(e) & 0xFF) == mode) {
        entry = e;
        pred = p;
        break;
      }
  }
  int64_t size[3] = {0, 0, 0};
  const bool tiled = *lng(s, "TILING") == 1;
  if (tiled && entry) return entry;  // tiles come and go inside the pyramid
  if (tiled ? !op_image::tiled_dims(s, size, action) : !op_image::data_dims(s, &size[0], &size[1], &size[2]))
    return nullptr;
  if (size[2] > 4) {
    KWO_Message(KWO_M_GR2_IMAGECHANNELS, action);
    return nullptr;
  }
  // The entry is unlinked before it is freed. Setting it to null sends control on to the creation
  // steps below.
  auto drop = [&] {
    igSrcDestCacheRemove(dest, entry, pred);
    igSrcDestCacheFreeEntry(dest, entry, MSG_SUPPRESS, &st);
    entry = nullptr;
  };
  // New pixels go into the existing cache. A private copy passes to the renderer only if
  // SetImageData succeeds; otherwise it is freed here and the cache is made afresh.
  if (entry && (entry_flags(entry) & kDataChanged)) {
    KWO_DS_IMAGE d{};
    int copied = 0;
    if (igImageFillDesc(&d, s, dest, size, palette, nullptr, &copied, action, es) &&
        dist->SetImageData(dev, entry->data, &d, copied, action, es)) {
      set_entry_flags(entry, entry_flags(entry) & ~kDataChanged);
    } else {
      if (copied && d.data) KWO_MemFree(d.data);
      drop();
    }
  }
  if (entry) {
    // These colours do not depend on the palette, so a palette change leaves the cache valid.
    if (*lng(dest, "COLORMODEL") == 1 || size[2] > 1 || (*lng(s, "IMAGEFLAGS") & op_image::kGreyscale)) return entry;
    // Without a palette the cache must have been made with the identity bit set.
    int want = 1;
    if (palette) {
      int32_t keeps = 0;
      const bool device_keeps = dist->GetDeviceInfo && dist->GetDeviceInfo(dev, 6, &keeps, 4) && keeps;
      const auto *pr = reinterpret_cast<const igPaletteRef *>(entry->paletteRef);
      // A device that keeps the indices can take another palette without new textures; on other
      // devices a different palette drops the entry.
      if (!device_keeps && !KWO_igComparePaletteRef(palette, pr)) {
        drop();
      } else {
        want = identity_palette(palette) ? 1 : 0;
        // An edited palette (new serial) rebuilds the colours from indices.
        if (KWO_ogObject(palette) && (!pr || pr->serial != igPaletteSerial(palette))) drop();
      }
    }
    // A cache made under an identity ramp holds other contents than one made for a lookup, so
    // crossing between the two drops it. The entry may already be null from the steps above.
    if (entry && want != ((entry_flags(entry) & kIdentity) ? 1 : 0)) drop();
    if (entry) return entry;
  }
  KWO_DS_IMAGE d{};
  int identity = 0, copied = 0;
  if (tiled)
    op_image::fill_tiled_desc(&d, s, dest, size, palette, &identity, action);
  else if (!igImageFillDesc(&d, s, dest, size, palette, &identity, &copied, action, es))
    return nullptr;
  double world[6];
  gImage_GetWorldCoords(s, dest, view, world, nullptr);
  // Frees only a private SUB_RECT copy; the pointer is cleared in either case, so borrowed heap
  // memory is left alone.
  auto free_copy = [&] {
    if (copied && d.data) KWO_MemFree(d.data);
    d.data = nullptr;
  };
  if (!current && !igSrcDestSetCurrent(dest, 1, MSG_SUPPRESS, &st)) {
    free_copy();
    KWO_MessageThrowErrstate(action, &st);
    return nullptr;
  }
  const KWO_LONG *bf = lng(s, "BLEND_FUNCTIONS");
  KWO_DS_IMAGE_CACHE_ARGS a{};
  // The second function goes into bits 4 to 7, cleared in the first, and the pair is then shifted
  // up by 4: functions 3 and 4 give 0x43, then 0x430.
  a.blend = (((bf[0] & ~0xF0) | (bf[1] << 4)) << 4);
  a.channel_mask = *lng(s, "CHANNEL");
  a.tiled = *lng(s, "TILING");
  a.flip = (*lng(s, "IMAGEFLAGS") & op_image::kOrder) ? 1 : 0;
  a.free_data = copied;
  a.interpolate = *lng(s, "INTERPOLATE");
  a.render_method = *lng(s, "RENDER_METHOD");
  a.shader = static_cast<int32_t>(KWO_ogLive(*ref(s, "SHADER"), nullptr));
  // Errors are held in st rather than raised, so the destination is released before a message can
  // leave this function.
  void *cache = dist->CreateImageCache(dev, &d, world, &a, MSG_SUPPRESS, &st);
  if (!current) igSrcDestSetCurrent(dest, 0, MSG_SUPPRESS, nullptr);
  if (!cache) {
    free_copy();  // still ours: the renderer takes it only on success
    if (st.code) KWO_MessageThrowErrstate(action, &st);
    return nullptr;
  }
  // The tile size in the description after creation is stored on the object. A tiled image keeps
  // its TILE_DIMENSIONS as set.
  if (!tiled) {
    lng(s, "TILE_DIMENSIONS")[0] = d.tile_width;
    lng(s, "TILE_DIMENSIONS")[1] = d.tile_height;
  }
  igCacheEntry *e = KWO_igSrcDestCacheInsert(dest, s->id, cache, dist->DestroyImageCache, nullptr, MSG_SUPPRESS, &st);
  // Without an entry nothing would own the cache, so it is destroyed here.
  if (!e) {
    dist->DestroyImageCache(dev, cache, MSG_INFO, nullptr);
    KWO_MessageThrowErrstate(action, &st);
    return nullptr;
  }
  // A new entry starts with kDataChanged clear; a vector-mode cache with identity palette gets
  // 0x102.
  set_entry_flags(e, mode | (identity ? kIdentity : 0));
  // The reference records which palette and serial the colours came from, for the checks on the
  // next call; preFree releases it with the entry.
  e->paletteRef = reinterpret_cast<struct igPaletteRef_s *>(KWO_igCreatePaletteRef(palette));
  e->preFree = igCacheEntryFreePaletteRef;
  return e;
}

void KWO_GrImageDrawSelf(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, KWO_HEAPVAR *view) {
  if (!op_image::settle(s, MSG_RET)) return;
  if (*lng(s, "IMAGE_1D")) return;  // one-row images serve as textures only
  // A shader destroyed since the pixels were filtered counts as none: the
  // textures are made again from the image's own pixels.
  if (KWO_HVID *shader = ref(s, "SHADER"); *shader && !KWO_ogLive(*shader, nullptr)) {
    *shader = 0;
    // The dirty flag makes igImageEnsureCache discard the textures filtered by the lost shader.
    KWO_igGraphicSetDirty(s, 1);
  }
  DIST *dist = igSrcDestDist(dest);
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  if (!dist || !dev) return;
  // A live shader switches the palette off; otherwise the palette set on the device applies, which
  // may come from a parent or the destination.
  const KWO_HVID palette = KWO_ogLive(*ref(s, "SHADER"), nullptr) ? 0 : static_cast<KWO_HVID>(dev->paletteId);
  const bool tiled = *lng(s, "TILING") == 1;
  if (tiled && (dev->flags & KWO_DS_FEEDBACK)) {
    KWO_Message(KWO_M_GR2_IMAGETILEVECMODE, MSG_RET);
    return;
  }
  if (tiled && *lng(s, "RENDER_METHOD") == 1) {
    KWO_Message(KWO_M_GR2_IMAGETILERM, MSG_RET);
    return;
  }
  KWO_MSG_ERRSTATE st{};
  igCacheEntry *e = igImageEnsureCache(s, dest, view, palette, 1, MSG_RET, &st);
  if (!e || !e->data) return;
  const KWO_LONG depth_offset = *lng(s, "DEPTHOFFSET");
  // Set only after the last early return, so the reset at the end is reached.
  if (depth_offset) dist->SetDepthOffset(dev, depth_offset);
  double world[6], base[6];
  if (dev->flags & KWO_DS_SELECTING) {
    gImage_GetWorldCoords(s, dest, view, world, nullptr);
    dist->PushName(dev, static_cast<int32_t>(s->id));
    // Two ordered corners become four, counter-clockwise from the lower left, all with the first
    // corner's z.
    double v[12] = {world[0], world[1], world[2], world[3], world[1], world[2],
                    world[3], world[4], world[2], world[0], world[4], world[2]};
    // A vertex count followed by that many indices.
    int32_t conn[5] = {4, 0, 1, 2, 3};
    KWO_DS_POLYGON poly{};
    poly.vertices = v;
    poly.value_type = 1;
    poly.values_per_vertex = 3;
    poly.vertex_count = 4;
    poly.connectivity = conn;
    poly.connectivity_length = 5;
    if (void *pc = dist->CreatePolygonCache(dev, &poly, 0, 0, &st)) {
      // In TRANSFORM_MODE 0 the corners already include the CTM; the identity matrix keeps the
      // device from applying its own matrix on top.
      const bool flat = *lng(s, "TRANSFORM_MODE") == 0;
      if (flat) {
        static const float kIdentityM[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        dist->PushMatrix(dev, 0, &st);
        dist->LoadMatrix(dev, kIdentityM, 1);
      }
      dist->SetPrimitiveClass(dev, 2);
      dist->DrawPolygon(dev, pc, 0, &st);
      dist->DestroyPolygonCache(dev, pc, 0, &st);
      if (flat) dist->PopMatrix(dev, 0, &st);
    }
    // Outside the test above, so the name stack stays balanced when no polygon could be made.
    dist->PopName(dev);
  } else {
    KWO_DS_DRAW_IMAGE_ARGS a{};
    gImage_GetWorldCoords(s, dest, view, world, base);
    a.world_rect = world;
    a.base_rect = base;
    a.transform_mode = *lng(s, "TRANSFORM_MODE");
    // TILE_LEVEL_MODE 1 sends -1 in place of a level; otherwise TILE_CURRENT_LEVEL is drawn.
    a.level = *lng(s, "TILE_LEVEL_MODE") == 1 ? -1 : *lng(s, "TILE_CURRENT_LEVEL");
    a.level_limit = *lng(s, "TILE_NUM_LEVELS");
    a.show_boundaries = *lng(s, "TILE_SHOW_BOUNDARIES");
    a.interpolate = *lng(s, "INTERPOLATE");
    a.cache_megabytes = igImageGetTileCacheSize();
    a.shader = static_cast<int32_t>(KWO_ogLive(*ref(s, "SHADER"), nullptr));
    // This call also clears the shaders' changed flags and may raise a chain's serial, so it is
    // more than a read.
    op_image::shader_info(a.shader, &a.shader_is_chain, &a.force_filter, &a.shader_serial);
    if (tiled) op_image::set_tile_color(s, dist, dev);
    a.action = 0;
    a.errstate = &st;
    dist->SetAlpha(dev, *static_cast<float *>(KWO_ogTag(s, "ALPHACHANNEL")));
    dist->DrawImage(dev, e->data, &a);
    // Alpha is device state: without the reset, whatever is drawn next would inherit this image's
    // value.
    dist->SetAlpha(dev, 1.0f);
  }
  if (depth_offset) dist->SetDepthOffset(dev, 0);
}

}  // extern "C"

namespace op_image {

void draw_self(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  KWO_HEAPVAR *dest = KWO_ogSelf(argv[1]);
  if (!KWO_ogIsA(dest->id, "KWOGRSRCDEST")) return;  // nothing to draw on
  // A view argument that is not an object reference is looked up as id 0.
  KWO_HEAPVAR *view = KWO_ogObject(argv[2]->type == TYP_OBJREF ? argv[2]->value.hvid : 0);
  KWO_GrImageDrawSelf(s, dest, view);
}

}  // namespace op_image
