// The device texture of a KWOgrImage on one destination, shared by every
// graphic that maps the image there: kept in the destination's graphics
// cache under the image's id (flag word 1), rebuilt when the image becomes
// dirty or, for colour indices, when its palette changed.
#include <algorithm>
#include <cstring>

#include "kwo/ds_image.h"
#include "kwo/og_dest.h"
#include "kwo/og_graphic.h"
#include "kwo/og_palette.h"
#include "ograph/og_palette_util.h"
#include "op_image.h"
#include "op_util.h"

namespace {

// Entries with other flag words may hang under the same image id, so the cache walk skips those
// that do not carry this one.
constexpr uintptr_t kTextureEntry = 1;

KWO_LONG *lng(KWO_HEAPVAR *s, const char *t) { return og::lng(s, t); }
KWO_HVID *ref(KWO_HEAPVAR *s, const char *t) { return og::ref(s, t); }

// The pixel array's layout by IMAGE_1D and INTERLEAVE: width, height,
// channels and interleave.
void layout(KWO_HEAPVAR *s, const KWO_ARRAY *a, KWO_DS_IMAGE *d) {
  // INTERLEAVE names the position of the channel dimension. For a two-dimensional image with three
  // channels, 0 reads [3, 640, 480], 1 reads [640, 3, 480] and 2 reads [640, 480, 3], and all
  // three give width 640, height 480 and 3 channels.
  const KWO_MEMINT *dim = a->dim;
  const KWO_LONG il = *lng(s, "INTERLEAVE");
  const bool one_d = *lng(s, "IMAGE_1D") != 0;
  const int nd = a->n_dim;
  d->interleave = 0;
  // A one-dimensional image has height 1, so its second dimension, if there is one, can only be
  // channels or width: [256, 4] with INTERLEAVE 1 or 2 is 256 pixels of 4 channels.
  if (one_d) {
    d->height = 1;
    if (nd == 1) {
      d->width = static_cast<int32_t>(dim[0]);
      d->channels = 1;
    } else if (il == 1 || il == 2) {
      d->width = static_cast<int32_t>(dim[0]);
      d->channels = static_cast<int32_t>(dim[1]);
      d->interleave = static_cast<int32_t>(il);
    } else {
      d->width = static_cast<int32_t>(dim[1]);
      d->channels = static_cast<int32_t>(dim[0]);
    }
    return;
  }
  if (nd == 2) {
    d->width = static_cast<int32_t>(dim[0]);
    d->height = static_cast<int32_t>(dim[1]);
    d->channels = 1;
  } else if (il == 1) {
    d->width = static_cast<int32_t>(dim[0]);
    d->channels = static_cast<int32_t>(dim[1]);
    d->height = static_cast<int32_t>(dim[2]);
    d->interleave = 1;
  } else if (il == 2) {
    d->width = static_cast<int32_t>(dim[0]);
    d->height = static_cast<int32_t>(dim[1]);
    d->channels = static_cast<int32_t>(dim[2]);
    d->interleave = 2;
  } else {
    d->channels = static_cast<int32_t>(dim[0]);
    d->width = static_cast<int32_t>(dim[1]);
    d->height = static_cast<int32_t>(dim[2]);
  }
}

// Null covers a missing DATA reference, a value that is not an array and an array without data;
// callers take them all as an image with no pixels.
KWO_VARIABLE *pixels_of(KWO_HEAPVAR *s) {
  KWO_VARIABLE *v = *ref(s, "DATA") ? og_attr::held(*ref(s, "DATA")) : nullptr;
  return v && (v->flags & VAR_ARRAY) && v->value.arr->data ? v : nullptr;
}

// Whether a cached texture of a colour-index image no longer matches its
// palette.
bool palette_stale(KWO_HEAPVAR *s, const igCacheEntry *e, KWO_HVID palette) {
  // Greyscale values do not go through the palette (build leaves indexed at 0 for them), so a
  // palette change cannot make their texture stale.
  if (*lng(s, "IMAGEFLAGS") & op_image::kGreyscale) return false;
  KWO_VARIABLE *v = pixels_of(s);
  // Without pixels there is nothing to rebuild from, so the cached texture is kept.
  if (!v) return false;
  KWO_DS_IMAGE d{};
  layout(s, v->value.arr, &d);
  if (d.channels != 1) return false;
  return !KWO_igComparePaletteRef(palette, reinterpret_cast<const igPaletteRef *>(e->paletteRef));
}

// Makes the texture and enters it into the destination's cache, which destroys it later through
// the device's own function. Null means that there were no pixels, too many channels, an empty
// sub-rectangle, or a failure in the device or the cache.
KWO_DS_TEXTURE *build(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, DIST *dist, KWO_DS_CONTEXT *dev, KWO_HVID palette,
                      int32_t tiling, int action, KWO_MSG_ERRSTATE *es) {
  KWO_VARIABLE *v = pixels_of(s);
  if (!v) return nullptr;
  KWO_DS_IMAGE d{};
  layout(s, v->value.arr, &d);
  if (d.channels > 4) {
    KWO_MessageSyscode2(KWO_M_GR2_IMAGECHANNELS, 0, 0, action, es);
    return nullptr;
  }
  d.data = v->value.arr->data;
  d.type = v->type;
  const int esz = std::max(KWO_TypeSizeFunc(static_cast<unsigned>(d.type)), 1);
  // Interleave 0 keeps a pixel's channels together, so a row holds all of them: 640 RGB byte
  // pixels take 1920 bytes. The other layouts keep channels apart, and a row is 640 bytes.
  d.stride = (d.interleave == 0 ? d.width * d.channels : d.width) * esz;
  // One channel gives 1 for palette indices and 0 for plain intensity; 2, 3 and 4 channels give 3,
  // 4 and 5, which cannot clash with those two.
  if (d.channels == 1)
    d.indexed = palette && !(*lng(s, "IMAGEFLAGS") & op_image::kGreyscale) ? 1 : 0;
  else
    d.indexed = d.channels + 1;
  d.precision = *lng(s, "INTERNAL_DATA_TYPE");
  const float *r = static_cast<const float *>(KWO_ogTag(s, "SUB_RECT"));
  bool copied = false;
  if (r[2] > 0 && r[3] > 0) {
    KWO_DS_IMAGE sub{};
    KWO_MSG_ERRSTATE local{};
    // A rectangle holding no pixels of the image gives no texture.
    if (!op_image::copy_sub_rect(d, static_cast<int64_t>(r[0]), static_cast<int64_t>(r[1]),
                                 static_cast<int64_t>(r[2]), static_cast<int64_t>(r[3]), &sub, MSG_SUPPRESS, &local)) {
      // A code in the local state tells a real failure from an empty rectangle, which returns null
      // silently.
      if (local.code) KWO_MessageThrowErrstate(action, &local);
      return nullptr;
    }
    // From here on d.data is the copy, which this function must free unless the texture takes it
    // over.
    d = sub;
    copied = true;
  }
  KWO_DS_TEXTURE tex{};
  tex.data = d.data;
  tex.width = d.width;
  tex.height = d.height;
  tex.channels = d.channels;
  tex.rowStride = d.stride;
  tex.interleave = d.interleave;
  tex.pixelFormat = d.indexed;
  tex.type = d.type;
  tex.dataType = d.precision;
  KWO_DS_TEXTURE_ARGS args{};
  args.flip = (*lng(s, "IMAGEFLAGS") & op_image::kOrder) ? 1 : 0;
  args.tiling = tiling;
  args.channel_mask = *lng(s, "CHANNEL");
  args.dimensions = *lng(s, "IMAGE_1D") ? 1 : 2;
  // Zero tells CreateTexture that the pixels are borrowed from the image's variable. After the
  // call, a value still set means that the copy remains to be freed here.
  int32_t owns = copied ? 1 : 0;
  KWO_MSG_ERRSTATE st{};
  KWO_DS_TEXTURE *t = dist->CreateTexture(dev, &tex, &owns, &args, MSG_SUPPRESS, &st);
  if (!t) {
    if (copied) KWO_MemFree(d.data);
    if (st.code) KWO_MessageThrowErrstate(action, &st);
    return nullptr;
  }
  // A texture that converted the pixels into its own buffer leaves the copy.
  if (copied && owns) KWO_MemFree(d.data);
  auto destroy = reinterpret_cast<igCacheDeviceFree>(dist->DestroyTexture);
  igCacheEntry *e = KWO_igSrcDestCacheInsert(dest, s->id, t, destroy, nullptr, MSG_SUPPRESS, &st);
  if (!e) {
    // The cache did not take the texture, so nothing else would destroy it.
    dist->DestroyTexture(dev, t, MSG_SUPPRESS, nullptr);
    KWO_MessageThrowErrstate(action, &st);
    return nullptr;
  }
  op_image::set_entry_flags(e, kTextureEntry);
  // Records the palette that the texture was built with, for palette_stale to compare on later
  // lookups; preFree releases the record along with the entry.
  e->paletteRef = reinterpret_cast<struct igPaletteRef_s *>(KWO_igCreatePaletteRef(palette));
  e->preFree = igCacheEntryFreePaletteRef;
  return t;
}

}  // namespace

extern "C" KWO_DS_TEXTURE *KWO_GrCreateTexFromImageObj(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, DIST *dist,
                                                      KWO_DS_CONTEXT *dev, int32_t tiling, int action,
                                                      KWO_MSG_ERRSTATE *errstate) {
  KWO_MSG_ERRSTATE own{};
  KWO_MSG_ERRSTATE *es = errstate ? errstate : &own;
  if (!s || !dest || !dist || !dev || !KWO_ogIsA(s->id, "KWOGRIMAGE")) return nullptr;
  if (*lng(dest, "COLORMODEL") == 1) return nullptr;  // indexed destinations take no textures
  if (*lng(s, "TILING") == 1) return nullptr;           // a pyramid has no pixels to lend
  // The image's own live palette wins over the device's. The same choice feeds both the staleness
  // test and the build, so a switch between the two is noticed.
  const KWO_HVID image_palette = KWO_ogLive(*ref(s, "PALETTE"), "KWOGRPALETTE");
  const KWO_HVID palette = image_palette ? image_palette : static_cast<KWO_HVID>(dev->paletteId);
  // The dirty flag is one per image, not per destination, so the entries on all destinations go
  // before it is cleared; otherwise another destination would go on using old pixels.
  if (igGraphicGetDirty(s)) {
    KWO_MSG_ERRSTATE st{};
    KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st);
    KWO_igGraphicSetDirty(s, 0);
    return build(s, dest, dist, dev, palette, tiling, action, es);
  }
  // Tracks the entry before e, which removal needs to unlink e from the chain.
  igCacheEntry *pred = nullptr;
  for (igCacheEntry *e = KWO_igSrcDestCacheSeek(dest, s->id, nullptr, &pred); e;
       pred = e, e = igSrcDestCacheNext(s->id, e)) {
    if (op_image::entry_flags(e) != kTextureEntry) continue;
    if (!palette_stale(s, e, palette)) return static_cast<KWO_DS_TEXTURE *>(e->data);
    // The entry is unlinked before it is freed, and the loop then stops because e can no longer
    // lead to a next entry; the build below replaces it.
    igSrcDestCacheRemove(dest, e, pred);
    igSrcDestCacheFreeEntry(dest, e, MSG_SUPPRESS, nullptr);
    break;
  }
  return build(s, dest, dist, dev, palette, tiling, action, es);
}
