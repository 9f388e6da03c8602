// KWOgrImage: a raster of one to four channels placed as a rectangle in the
// model; creation, properties, clean-up and the upgrade of restored objects.
// Drawing and the device cache are in op_image_draw.cpp.
#include <climits>
#include <cmath>
#include <string>

#include "kwo/og_data.h"
#include "kwo/og_dest.h"
#include "kwo/og_graphic.h"
#include "kwo/oprimitives.h"
#include "ograph/og_graphic_common.h"
#include "ograph/og_palette_util.h"
#include "op_image.h"
#include "op_util.h"

namespace {

// Null until op_image_init builds it from the four property lists. INIT, SETPROPERTY and
// GETPROPERTY parse their keywords with it, so it must be built before any of them can run.
KWO_OG_TABLE *g_table = nullptr;

using op_image::kFixedDims;
using op_image::kGreyscale;
using op_image::kOrder;

// This and the next three helpers find a field by its tag name and give a pointer into the object,
// so writing through the result changes the object at once, with no check and no dirty mark. The
// setters add both where they are needed.
KWO_LONG *lng(KWO_HEAPVAR *s, const char *t) { return og::lng(s, t); }
double *dbl(KWO_HEAPVAR *s, const char *t) { return static_cast<double *>(KWO_ogTag(s, t)); }
float *flt(KWO_HEAPVAR *s, const char *t) { return static_cast<float *>(KWO_ogTag(s, t)); }
KWO_HVID *ref(KWO_HEAPVAR *s, const char *t) { return og::ref(s, t); }
KWO_LONG *flags_of(KWO_HEAPVAR *s) { return lng(s, "IMAGEFLAGS"); }
KWO_LONG64 number(KWO_VARIABLE *v) { return og::long64_of(v); }
bool is_array(const KWO_VARIABLE *v) { return (v->flags & VAR_ARRAY) != 0; }

// Changes one bit of IMAGEFLAGS and leaves the others alone. It marks nothing dirty; callers do
// that when the drawn result depends on the bit.
void set_flag(KWO_HEAPVAR *s, KWO_LONG bit, bool on) {
  KWO_LONG *f = flags_of(s);
  *f = on ? (*f | bit) : (*f & ~bit);
}
// The dirty mark does two jobs: it makes the device caches rebuild, and it tells
// igImageSetProperty to derive DIMENSIONS again through follow_data.
void dirty(KWO_HEAPVAR *s) { KWO_igGraphicSetDirty(s, 1); }

// DIMENSIONS follow the data (or the tiled size) unless they were fixed.
void follow_data(KWO_HEAPVAR *s) {
  // A size given by the user wins over both the data and the tiled size until set_dimensions
  // clears the bit.
  if (*flags_of(s) & kFixedDims) return;
  double *d = dbl(s, "DIMENSIONS");
  // With tiling on, the tiled size counts even when DATA is also present, because this branch
  // returns before the data is looked at.
  if (*lng(s, "TILING") == 1) {
    d[0] = lng(s, "TILED_IMAGE_DIMENSIONS")[0];
    d[1] = lng(s, "TILED_IMAGE_DIMENSIONS")[1];
    return;
  }
  int64_t w = 0, h = 0, c = 0;
  // Without usable data the previous DIMENSIONS stay as they are; they are not reset to zero.
  if (op_image::data_dims(s, &w, &h, &c)) {
    d[0] = static_cast<double>(w);
    d[1] = static_cast<double>(h);
  }
}
void refresh_range(KWO_HEAPVAR *s) {
  const double *l = dbl(s, "LOCATION"), *d = dbl(s, "DIMENSIONS");
  // The range runs from LOCATION to LOCATION plus DIMENSIONS: an image of 640 by 480 at (10, 20)
  // spans x 10 to 650 and y 20 to 500. DIMENSIONS must therefore be settled first, which is why
  // callers run follow_data before this.
  igGraphicSetXYZRange(s, l[0], l[0] + d[0], l[1], l[1] + d[1], 0, 0);
  // The range now agrees with the data, so the mark that makes image_getproperty work it out again
  // is cleared.
  igGraphicSetDataDirty(s, 0);
}

// A range-checked LONG keyword that marks the image dirty or not.
int ranged(KWO_HEAPVAR *s, const char *tag, KWO_VARIABLE *v, KWO_LONG lo, KWO_LONG hi, const char *kw,
           KWO_OG_CALL *c, bool makes_dirty) {
  // A refused value returns before the dirty mark, so a bad keyword does not cause a rebuild.
  if (!og_gr::set_ranged(lng(s, tag), v, lo, hi, kw, c)) return 0;
  if (makes_dirty) dirty(s);
  return 1;
}

// An array keyword of exactly n elements converted to type into dst.
bool fixed_vector(KWO_VARIABLE *v, int n, int type, void *dst, const char *kw, KWO_OG_CALL *c) {
  // Both checks come before the copy, so a refusal leaves dst untouched. That lets set_dimensions
  // and set_tiled_dims pass the object's own field as dst.
  if (!is_array(v)) {
    op::refuse(c, KWO_M_NOTARRAY, kw);
    return false;
  }
  if (v->value.arr->n_elts != n) {
    op::refuse(c, KWO_M_VECTOR_WRONGLEN, n, kw);
    return false;
  }
  // The conversion returns v itself when the type already fits, so only a result that differs from
  // v is a temporary to be released.
  KWO_VARIABLE *t = KWO_VarTypeConvert(v, type);
  std::memcpy(dst, t->value.arr->data, static_cast<size_t>(n) * KWO_TypeSizeFunc(static_cast<unsigned>(type)));
  if (t != v) KWO_Deltmp(t);
  return true;
}

// Counts the full image as level 1 and adds one for each halving until it fits in a tile. With
// 1024 by 1024 tiles, 5000 by 3000 goes to 2500 by 1500, 1250 by 750 and 625 by 375, which gives 4
// levels.
int64_t calc_num_levels(const KWO_LONG tile[2], const KWO_LONG dims[2]) {
  int64_t w = dims[0], h = dims[1], n = 1;
  // Halving also stops once either side is down to 1, so a 4096 by 1 image has a single level
  // however small the tile. This keeps a side from reaching 0, and an unset size of 0 by 0 gives
  // 1.
  while ((w > tile[0] || h > tile[1]) && w > 1 && h > 1 && n < 64) {
    w /= 2;
    h /= 2;
    ++n;
  }
  return n;
}

// ---- the DATA check shared by INIT and SETPROPERTY: the array to store
// (possibly a BYTE temporary), or null after a refusal.
KWO_VARIABLE *checked_data(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // The result may be v itself or a new temporary. Callers compare it with v to learn which, and
  // only a temporary is theirs to release. INTERNAL_DATA_TYPE, RENDER_METHOD and IMAGE_1D are read
  // here, so they must be set before the data is checked.
  if (!is_array(v) || (v->flags & (VAR_STRUCT | VAR_FILE))) {
    op::refuse(c, KWO_M_NOTARRAY, "image");
    return nullptr;
  }
  // Arrays of 2147483648 elements or more are refused, which keeps element counts within a signed
  // 32-bit integer.
  if (v->value.arr->n_elts >= (int64_t{1} << 31)) {
    op::refuse(c, KWO_M_NOMEMINT64, KWO_VarName(v));
    return nullptr;
  }
  const int nd = v->value.arr->n_dim;
  // A plain vector passes only while IMAGE_1D is set; two and three dimensions pass either way.
  if (!(nd == 2 || nd == 3 || (nd == 1 && *lng(s, "IMAGE_1D")))) {
    op::refuse(c, KWO_M_GR2_IMAGEARRDIM, "2 or 3");
    return nullptr;
  }
  // The default internal type, and render method 1 with any internal type, store bytes, so data of
  // another type is converted. In the remaining cases the array keeps its own type, which must
  // then be one of the four listed below.
  if (*lng(s, "INTERNAL_DATA_TYPE") == 0 || *lng(s, "RENDER_METHOD") == 1) return KWO_VarTypeConvert(v, TYP_BYTE);
  if (v->type != TYP_BYTE && v->type != TYP_INT && v->type != TYP_FLOAT && v->type != TYP_UINT) {
    op::refuse(c, KWO_M_IMGSTATS_ISBADTYPE, "Image");
    return nullptr;
  }
  return v;
}

// After a converted temporary was stored, NO_COPY lets the caller's
// variable go too.
void drop_caller_copy(KWO_VARIABLE *original, KWO_VARIABLE *stored, KWO_OG_CALL *c) {
  // When stored and original are the same variable there is nothing left to delete here: the move
  // flag passed with the store already dealt with NO_COPY.
  if (stored != original && KWO_ogKwSet(c, "NO_COPY") && is_array(original)) KWO_Delvar(original);
}

// New data: normal-mode caches take it in place at the next draw; a
// vector-mode cache or no cache at all rebuilds.
void mark_caches_changed(KWO_HEAPVAR *s) {
  // Walks the cache entries this image has in each destination. An image can have several entries
  // in one destination, so the inner loop goes on after the first.
  KWO_HVID ids[256];
  const int n = igSrcDestListIds(ids, 256);
  bool any = false;
  for (int i = 0; i < n; ++i) {
    KWO_HEAPVAR *d = KWO_ogObject(ids[i]);
    // An id in the list may no longer lead to an object; such a destination is passed over.
    if (!d) continue;
    igCacheEntry *pred = nullptr;
    for (igCacheEntry *e = KWO_igSrcDestCacheSeek(d, s->id, nullptr, &pred); e; e = igSrcDestCacheNext(s->id, e)) {
      const uintptr_t word = op_image::entry_flags(e);
      if (word == 1) continue;  // a texture made from this image
      any = true;
      // The low byte of the word holds the mode. For the other modes the changed bit is added to
      // the word, so the mode and the remaining bits survive.
      if ((word & 0xFF) == op_image::kModeVector) dirty(s);
      else op_image::set_entry_flags(e, word | op_image::kDataChanged);
    }
  }
  // Entries skipped as textures do not count, so an image whose only entries are textures is
  // marked dirty as well.
  if (!any) dirty(s);
}

// ---- setters, in the order SETPROPERTY applies them

int set_blend(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // Counts elements instead of asking for an array, and data_of is used below in place of the
  // array pointer for the same reason. Nothing is stored unless there are exactly two.
  if (op::count_of(v) != 2) {
    op::refuse(c, KWO_M_KEYWORD_NBADEQ, "BLEND_FUNCTION", 2);
    return 0;
  }
  KWO_LONG b[2];
  KWO_VARIABLE *t = KWO_VarTypeConvert(v, TYP_LONG);
  std::memcpy(b, op::data_of(t), sizeof b);
  if (t != v) KWO_Deltmp(t);
  lng(s, "BLEND_FUNCTIONS")[0] = b[0];
  lng(s, "BLEND_FUNCTIONS")[1] = b[1];
  dirty(s);
  return 1;
}
int set_image_1d(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  *lng(s, "IMAGE_1D") = static_cast<KWO_LONG>(number(v));
  // The flag changes which array dimension data_dims takes as width and height, so DIMENSIONS has
  // to be derived again as well as the caches.
  dirty(s);
  return 1;
}
int set_interleave(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return ranged(s, "INTERLEAVE", v, 0, 2, "INTERLEAVE", c, true);
}
int set_interpolate(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return ranged(s, "INTERPOLATE", v, 0, 1, "INTERPOLATE", c, true);
}
int set_greyscale(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  set_flag(s, kGreyscale, number(v) != 0);
  dirty(s);
  return 1;
}
int set_internal_type(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return ranged(s, "INTERNAL_DATA_TYPE", v, 0, 3, "INTERNAL_DATA_TYPE", c, true);
}
int set_channel(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  *lng(s, "CHANNEL") = static_cast<KWO_LONG>(number(v));
  dirty(s);
  return 1;
}
int set_dimensions(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (!is_array(v)) {
    // A scalar gives the size back to the data. The dirty mark makes igImageSetProperty call
    // follow_data, which replaces the fixed size; if the size was not fixed, nothing changes and
    // no rebuild is asked for.
    if (*flags_of(s) & kFixedDims) dirty(s);
    set_flag(s, kFixedDims, false);
    return 1;
  }
  // The bit is set only after the copy succeeded. Otherwise a refused value would freeze the old
  // size as if the user had chosen it.
  if (!fixed_vector(v, 2, TYP_DOUBLE, dbl(s, "DIMENSIONS"), "DIMENSIONS", c)) return 0;
  set_flag(s, kFixedDims, true);
  return 1;
}
int set_depth_offset(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  *lng(s, "DEPTHOFFSET") = static_cast<KWO_LONG>(number(v));
  return 1;
}
int set_location(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (!is_array(v)) {
    op::refuse(c, KWO_M_NOTARRAY, "LOCATION");
    return 0;
  }
  const KWO_MEMINT n = v->value.arr->n_elts;
  if (n != 2 && n != 3) {
    og_gr::refuse(c, KWO_M_GR2_PAT_BADARR, "LOCATION", "2 or 3");
    return 0;
  }
  // The third element starts at 0, so a LOCATION of two elements also resets z to 0 and does not
  // keep the earlier one.
  double l[3] = {0, 0, 0};
  KWO_VARIABLE *t = KWO_VarTypeConvert(v, TYP_DOUBLE);
  std::memcpy(l, t->value.arr->data, static_cast<size_t>(n) * sizeof(double));
  if (t != v) KWO_Deltmp(t);
  // No dirty mark is needed for the range to follow: igImageSetProperty refreshes it after every
  // call.
  std::memcpy(dbl(s, "LOCATION"), l, sizeof l);
  return 1;
}
int set_sub_rect(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // The values are read as 64-bit integers and checked before they are narrowed. An element such
  // as 5000000000 is thus refused instead of wrapping to a small number that looks valid.
  KWO_LONG64 r[4];
  if (!fixed_vector(v, 4, TYP_LONG64, r, "SUB_RECT", c)) return 0;
  for (KWO_LONG64 x : r)
    if (x < 0 || x > INT32_MAX) {
      op::refuse(c, KWO_M_NOMEMINT64, "SUB_RECT");
      return 0;
    }
  // Reached only when all four elements passed, so a refused rectangle never replaces part of the
  // old one.
  for (int i = 0; i < 4; ++i) flt(s, "SUB_RECT")[i] = static_cast<float>(r[i]);
  dirty(s);
  return 1;
}
int set_order(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  set_flag(s, kOrder, number(v) != 0);
  dirty(s);
  return 1;
}
int set_tile_color(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  KWO_MSG_ERRSTATE st{};
  // The new colour is made before the old one is dropped, so a bad value leaves the current
  // TILE_COLOR in place. Messages are suppressed and the error is carried into the call instead.
  const KWO_HVID id = KWO_igMakeSingleColorPtr(v, 1, MSG_SUPPRESS, &st);
  if (!id) {
    og_gr::refuse_state(c, st);
    return 0;
  }
  // A newly made colour gets this flag wherever one is stored; igImageRestore sets it again on
  // restored objects.
  if (KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id)) hv->flags |= KWO_HV_EXEMPT;
  og_attr::drop(ref(s, "TILE_COLOR"));
  *ref(s, "TILE_COLOR") = id;
  return 1;
}
int set_tile_level(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return ranged(s, "TILE_CURRENT_LEVEL", v, 0, INT32_MAX, "TILE_CURRENT_LEVEL", c, false);
}
int set_tile_dims(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  KWO_LONG d[2];
  if (!fixed_vector(v, 2, TYP_LONG, d, "TILE_DIMENSIONS", c)) return 0;
  // Tiles no wider than two borders would have no step to advance by.
  const KWO_LONG b = *lng(s, "TILE_BORDER_SIZE");
  // The border is taken from both sides of a tile, so the step is the width less two borders: a
  // border of 16 needs tiles of at least 33. The check uses the border now in the object, which is
  // why tile size and border have to be checked against each other in both setters.
  if (d[0] <= 2 * b || d[1] <= 2 * b || d[0] < 1 || d[1] < 1) {
    KWO_ogRefuse(c, KWO_M_KEYWORD_BADVAL, "TILE_DIMENSIONS");
    return 0;
  }
  lng(s, "TILE_DIMENSIONS")[0] = d[0];
  lng(s, "TILE_DIMENSIONS")[1] = d[1];
  dirty(s);
  return 1;
}
int set_tile_border(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // Compared as a 64-bit number, so a huge value is refused against the maximum before it is
  // narrowed for the field.
  const KWO_LONG64 b = number(v);
  if (b < 0) {
    KWO_ogRefuse(c, KWO_M_KEYWORD_BADVAL, "TILE_BORDER_SIZE");
    return 0;
  }
  // Uses the tile size in the object at this moment. TILE_DIMENSIONS stands before
  // TILE_BORDER_SIZE in g_props, so when one call gives both, the border is measured against the
  // new size. For 1024 by 1024 tiles the limit is 341, which leaves a step of 342.
  const KWO_LONG *td = lng(s, "TILE_DIMENSIONS");
  // A border of a third or more leaves a tile no step of its own.
  const KWO_LONG max = std::min(td[0], td[1]) / 3;
  if (b > max) {
    op::refuse(c, KWO_M_GR2_IMAGETILEBORDER, max);
    return 0;
  }
  *lng(s, "TILE_BORDER_SIZE") = static_cast<KWO_LONG>(b);
  dirty(s);
  return 1;
}
int set_tile_mode(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return ranged(s, "TILE_LEVEL_MODE", v, 0, 1, "TILE_LEVEL_MODE", c, false);
}
int set_tile_levels(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  *lng(s, "TILE_NUM_LEVELS") = static_cast<KWO_LONG>(number(v));
  return 1;
}
int set_tile_bounds(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  *lng(s, "TILE_SHOW_BOUNDARIES") = number(v) != 0 ? 1 : 0;
  return 1;
}
int set_tiled_dims(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  KWO_LONG *d = lng(s, "TILED_IMAGE_DIMENSIONS");
  // Setting the tiled size also recomputes TILE_NUM_LEVELS. As that keyword stands earlier in
  // g_props, a level count given in the same call is replaced by the computed one.
  if (!fixed_vector(v, 2, TYP_LONG, d, "TILED_IMAGE_DIMENSIONS", c)) return 0;
  *lng(s, "TILE_NUM_LEVELS") = static_cast<KWO_LONG>(calc_num_levels(lng(s, "TILE_DIMENSIONS"), d));
  // The tiled size is the drawn size too, even before TILING is switched on.
  if (!(*flags_of(s) & kFixedDims)) {
    dbl(s, "DIMENSIONS")[0] = d[0];
    dbl(s, "DIMENSIONS")[1] = d[1];
  }
  dirty(s);
  return 1;
}
int set_tiling(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  *lng(s, "TILING") = number(v) != 0 ? 1 : 0;
  dirty(s);
  return 1;
}
int set_transform_mode(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return ranged(s, "TRANSFORM_MODE", v, 0, 1, "TRANSFORM_MODE", c, false);
}
int set_render_method(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return ranged(s, "RENDER_METHOD", v, 0, 2, "RENDER_METHOD", c, true);
}
int set_share_data(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // Anything but a scalar object reference becomes id 0 and is refused as a bad reference. The
  // checks go from existence to class to data, since reading GRAPHIC_DATA_OBJECT from an object of
  // another class would make no sense.
  const KWO_HVID id = v->type == TYP_OBJREF && !is_array(v) ? v->value.hvid : 0;
  KWO_HEAPVAR *other = id ? KWO_HeapVarHashFind(id) : nullptr;
  if (!other) {
    op::refuse(c, KWO_M_OBJREF_BAD, KWO_HeapVarName(id, 0, 1));
    return 0;
  }
  if (!KWO_ogIsA(id, "KWOGRIMAGE")) {
    op::refuse(c, KWO_M_GR2_BADSHAREOBJTYP);
    return 0;
  }
  if (!KWO_ogObject(*ref(other, "GRAPHIC_DATA_OBJECT"))) {
    op::refuse(c, KWO_M_GR2_NOSHAREAVAIL);
    return 0;
  }
  *ref(s, "DATA") = igGraphicShareData(s, other);
  // The other image's range is taken over at once; the dirty mark then makes igImageSetProperty
  // derive DIMENSIONS from the shared data and this image's own settings.
  igGraphicCopyXYZRange(s, other);
  dirty(s);
  return 1;
}
int set_reset_data(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // A zero value, or an image without data, is accepted and does nothing.
  if (number(v) == 0 || !*ref(s, "DATA")) return 1;
  KWO_VARIABLE *d = og_attr::held(*ref(s, "DATA"));
  if (!d) {
    op::refuse(c, KWO_M_OBJREF_BAD, "KWOgrImage data");
    return 0;
  }
  // Stores a private copy of the current data as new data, so an image that shared its data stops
  // depending on the other one. The copy goes through a temporary because it is handed over with
  // the move flag set.
  og::Tmp copy(KWO_Gettmp());
  KWO_VarCopy(d, copy.v);
  *ref(s, "DATA") = igGraphicNewData(s, copy.v, 1);
  return 1;
}
int set_data(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  KWO_VARIABLE *arr = checked_data(s, v, c);
  if (!arr) return 0;
  // The holder gets the array only if a conversion made it; the caller's own variable must not end
  // up in it.
  og::Tmp converted(arr != v ? arr : nullptr);
  // A converted temporary can be moved in any case, since nobody else uses it. The caller's array
  // is moved only when NO_COPY allows it.
  const bool move = arr != v || KWO_ogKwSet(c, "NO_COPY");
  *ref(s, "DATA") = igGraphicSetData(s, arr, move ? 1 : 0);
  drop_caller_copy(v, arr, c);
  // Tells the caches about the new data, which need not set the dirty mark. That is why
  // follow_data is called directly below: igImageSetProperty calls it only for a dirty image, and
  // new data may have another size.
  mark_caches_changed(s);
  igGraphicSetDataDirty(s, 0);
  follow_data(s);
  return 1;
}

// ---- getters

KWO_VARIABLE *get_long(KWO_HEAPVAR *s, const char *t) { return KWO_GettmpLong(*lng(s, t)); }
// Answers 1 or 0 whatever the position of the bit, so the value read back can be passed to the
// setter again.
KWO_VARIABLE *get_flag(KWO_HEAPVAR *s, KWO_LONG bit) { return KWO_GettmpLong((*flags_of(s) & bit) ? 1 : 0); }
// Copies the field into a new temporary vector, so a caller who changes the answer does not change
// the object.
KWO_VARIABLE *vector_of(int type, int n, const void *src) {
  KWO_VARIABLE *r = nullptr;
  void *d = KWO_MakeTempVector(type, n, 0, &r);
  std::memcpy(d, src, static_cast<size_t>(n) * KWO_TypeSizeFunc(static_cast<unsigned>(type)));
  return r;
}

// Makes one getter for each plain LONG field. The tag is the name of the field, which can differ
// from the keyword: DEPTH_OFFSET is kept in DEPTHOFFSET.
#define OP_IMAGE_LONG_GETTER(fn, tag) \
  KWO_VARIABLE *fn(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_long(s, tag); }
OP_IMAGE_LONG_GETTER(get_channel, "CHANNEL")
OP_IMAGE_LONG_GETTER(get_depth_offset, "DEPTHOFFSET")
OP_IMAGE_LONG_GETTER(get_image_1d, "IMAGE_1D")
OP_IMAGE_LONG_GETTER(get_interleave, "INTERLEAVE")
OP_IMAGE_LONG_GETTER(get_internal_type, "INTERNAL_DATA_TYPE")
OP_IMAGE_LONG_GETTER(get_interpolate, "INTERPOLATE")
OP_IMAGE_LONG_GETTER(get_render_method, "RENDER_METHOD")
OP_IMAGE_LONG_GETTER(get_tile_border, "TILE_BORDER_SIZE")
OP_IMAGE_LONG_GETTER(get_tile_level, "TILE_CURRENT_LEVEL")
OP_IMAGE_LONG_GETTER(get_tile_mode, "TILE_LEVEL_MODE")
OP_IMAGE_LONG_GETTER(get_tile_levels, "TILE_NUM_LEVELS")
OP_IMAGE_LONG_GETTER(get_tile_bounds, "TILE_SHOW_BOUNDARIES")
OP_IMAGE_LONG_GETTER(get_tiling, "TILING")
OP_IMAGE_LONG_GETTER(get_transform_mode, "TRANSFORM_MODE")
#undef OP_IMAGE_LONG_GETTER

KWO_VARIABLE *get_blend(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return vector_of(TYP_LONG, 2, lng(s, "BLEND_FUNCTIONS"));
}
KWO_VARIABLE *get_dimensions(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return vector_of(TYP_DOUBLE, 2, dbl(s, "DIMENSIONS"));
}
KWO_VARIABLE *get_location(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return vector_of(TYP_DOUBLE, 3, dbl(s, "LOCATION"));
}
KWO_VARIABLE *get_sub_rect(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return vector_of(TYP_FLOAT, 4, flt(s, "SUB_RECT"));
}
KWO_VARIABLE *get_tiled_dims(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return vector_of(TYP_LONG, 2, lng(s, "TILED_IMAGE_DIMENSIONS"));
}
KWO_VARIABLE *get_tile_dims(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return vector_of(TYP_LONG, 2, lng(s, "TILE_DIMENSIONS"));
}
KWO_VARIABLE *get_greyscale(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_flag(s, kGreyscale); }
KWO_VARIABLE *get_order(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_flag(s, kOrder); }
// Answers with a copy, or with -1 when the reference holds no variable, so the caller always gets
// a defined value.
KWO_VARIABLE *copy_or_minus1(KWO_HVID id) {
  KWO_VARIABLE *p = og_attr::held(id);
  if (!p) return KWO_GettmpLong(-1);
  KWO_VARIABLE *r = KWO_Gettmp();
  KWO_VarCopy(p, r);
  return r;
}
KWO_VARIABLE *get_tile_color(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return copy_or_minus1(*ref(s, "TILE_COLOR"));
}
KWO_VARIABLE *get_data(KWO_HEAPVAR *s, KWO_VARIABLE *out, KWO_OG_CALL *) {
  KWO_VARIABLE *d = og_attr::held(*ref(s, "DATA"));
  // An image without data answers through undefined_output and reports no error.
  if (!d) return op::undefined_output(out);
  KWO_VARIABLE *r = KWO_Gettmp();
  KWO_VarCopy(d, r);
  return r;
}

constexpr unsigned short kIO = KWO_OG_INIT | KWO_OG_SET | KWO_OG_GET;
constexpr unsigned short kIn = KWO_OG_INIT | KWO_OG_SET;

// The order of the rows matters. INTERNAL_DATA_TYPE, IMAGE_1D, INTERLEAVE and RENDER_METHOD must
// stay ahead of DATA, because checked_data and data_dims read those fields while the data is being
// stored. The tile size likewise comes before the border and before TILED_IMAGE_DIMENSIONS, which
// compute from it.
const KWO_OG_PROP g_props[] = {
    {"BLEND_FUNCTION", kIO, set_blend, get_blend},
    {"IMAGE_1D", kIO, set_image_1d, get_image_1d},
    {"INTERLEAVE", kIO, set_interleave, get_interleave},
    {"INTERPOLATE", kIO, set_interpolate, get_interpolate},
    {"GREYSCALE", kIO, set_greyscale, get_greyscale},
    {"INTERNAL_DATA_TYPE", kIO, set_internal_type, get_internal_type},
    {"CHANNEL", kIO, set_channel, get_channel},
    {"DIMENSIONS", kIO, set_dimensions, get_dimensions},
    {"DEPTH_OFFSET", kIO, set_depth_offset, get_depth_offset},
    {"LOCATION", kIO, set_location, get_location},
    {"SUB_RECT", kIO, set_sub_rect, get_sub_rect},
    {"ORDER", kIO, set_order, get_order},
    {"TILE_COLOR", kIO, set_tile_color, get_tile_color},
    {"TILE_CURRENT_LEVEL", kIO, set_tile_level, get_tile_level},
    {"TILE_DIMENSIONS", kIO, set_tile_dims, get_tile_dims},
    {"TILE_BORDER_SIZE", kIO, set_tile_border, get_tile_border},
    {"TILE_LEVEL_MODE", kIO, set_tile_mode, get_tile_mode},
    {"TILE_NUM_LEVELS", kIO, set_tile_levels, get_tile_levels},
    {"TILE_SHOW_BOUNDARIES", kIO, set_tile_bounds, get_tile_bounds},
    {"TILED_IMAGE_DIMENSIONS", kIO, set_tiled_dims, get_tiled_dims},
    {"TILING", kIO, set_tiling, get_tiling},
    {"TRANSFORM_MODE", kIO, set_transform_mode, get_transform_mode},
    {"RENDER_METHOD", kIO, set_render_method, get_render_method},
    {"SHARE_DATA", kIn, set_share_data, nullptr},
    {"RESET_DATA", kIn, set_reset_data, nullptr},
    {"DATA", kIO, set_data, get_data},
    {"ALL", KWO_OG_GET, nullptr, nullptr},
    {nullptr, 0, nullptr, nullptr}};

// The names that make up the answer to ALL, ended by a null. DATA is not among them, so asking for
// ALL does not copy the pixels.
const char *const g_all_tags[] = {
    "ALPHA_CHANNEL", "BLEND_FUNCTION", "CHANNEL", "CLIP_PLANES", "COLOR", "COMPONENT_VERSION", "DEPTH_OFFSET",
    "DEPTH_TEST_DISABLE", "DEPTH_TEST_FUNCTION", "DEPTH_WRITE_DISABLE", "DIMENSIONS", "GREYSCALE", "HIDE",
    "IMAGE_1D", "INTERLEAVE", "INTERNAL_DATA_TYPE", "INTERPOLATE", "LOCATION", "NAME", "ORDER", "PALETTE",
    "PARENT", "RENDER_METHOD", "SHADER", "SUB_RECT", "TILED_IMAGE_DIMENSIONS", "TILE_BORDER_SIZE", "TILE_COLOR",
    "TILE_CURRENT_LEVEL", "TILE_DIMENSIONS", "TILE_LEVEL_MODE", "TILE_NUM_LEVELS", "TILE_SHOW_BOUNDARIES",
    "TILING", "TRANSFORM_MODE", "XCOORD_CONV", "XRANGE", "YCOORD_CONV", "YRANGE", "ZCOORD_CONV", "ZRANGE",
    nullptr};

// One row for a property descriptor. In the two tables below, the rows with type 9 are the ones
// that carry a list in enums, separated by commas in the order of the keyword's values: INTERLEAVE
// 0 is Pixel and 2 is Planar.
struct Desc {
  const char *id, *name;
  int type, hide, sensitive, advanced;
  const char *desc, *enums;
};

void register_list(KWO_HEAPVAR *s, const Desc *list, size_t n) {
  // A scalar reference to the object, built on the stack and reused for every row, because the
  // descriptor call takes the object as a variable.
  KWO_VARIABLE cell{};
  cell.type = TYP_OBJREF;
  cell.value.hvid = s->id;
  for (size_t i = 0; i < n; ++i) {
    const Desc &d = list[i];
    // CHANNEL alone gets a nonzero number here, 16777215, which is the same 0xFFFFFF that
    // set_defaults stores in the field.
    const bool channel = std::strcmp(d.id, "CHANNEL") == 0;
    KWO_itCreatePropertyDescriptor(&cell, d.id, d.name, d.type, d.hide, d.sensitive, d.advanced, d.desc, d.enums, 0,
                                   channel ? 16777215 : 0, 0);
  }
}

void register_properties(KWO_HEAPVAR *s) {
  static const Desc kProps[] = {
      {"CHANNEL", "Color channel", 2, 1, 0, 1, "Color channels to draw", ""},
      {"DEPTH_OFFSET", "Depth offset", 2, 0, 1, 1, "Depth offset in Z-buffer units", ""},
      {"GREYSCALE", "Grayscale", 1, 0, 1, 1, "Greyscale", ""},
      {"INTERLEAVE", "Interleaving", 9, 1, 0, 1, "Interleaving", "Pixel,Scanline,Planar"},
      {"INTERPOLATE", "Interpolation", 9, 0, 1, 1, "Interpolation", "Nearest neighbor,Bilinear"},
      {"ORDER", "Row order", 9, 0, 1, 1, "Row order", "Bottom-to-top,Top-to-bottom"},
      {"BLEND_FUNCTION", "Blend function", 0, 1, 0, 1, "Blend Function", ""},
      {"DIMENSIONS", "Draw dimensions", 0, 1, 0, 1, "Dimensions", ""},
      {"LOCATION", "Location", 0, 1, 0, 1, "Location", ""},
      {"RENDER_METHOD", "Render method", 9, 0, 1, 1, "Render method", "Texture,Pixel Primitive"},
      {"SUB_RECT", "Sub-rectangle", 0, 1, 0, 1, "Sub-rectangle", ""},
      {"TILING", "Tiling", 1, 1, 0, 1, "Tiling", ""},
      {"TILED_IMAGE_DIMENSIONS", "Tiled image dimensions", 0, 1, 0, 1, "Tiled image dimensions", ""},
      {"TILE_BORDER_SIZE", "Tile border size", 2, 1, 0, 1, "Tile border size", ""},
      {"TILE_DIMENSIONS", "Tile dimensions", 0, 1, 0, 1, "Tile Dimensions", ""},
      {"TILE_LEVEL_MODE", "Tiling level mode", 9, 1, 0, 1, "Tiling level mode", "Manual,Automatic"},
      {"TILE_CURRENT_LEVEL", "Current tile level", 2, 1, 0, 1, "Current tile level", ""},
      {"TILE_NUM_LEVELS", "Tile num levels", 2, 1, 0, 1, "Number of tile levels", ""},
      {"TILE_COLOR", "Tile color", 0, 1, 0, 1, "Tile color", ""},
      {"TILE_SHOW_BOUNDARIES", "Show tile boundaries", 1, 1, 0, 1, "Show tile boundaries", ""},
      {"TRANSFORM_MODE", "Transform Mode", 9, 0, 1, 1, "Transform mode", "2D,3D"},
  };
  register_list(s, kProps, sizeof kProps / sizeof kProps[0]);
}

// The descriptors objects saved before version 620 lack.
void register_newer(KWO_HEAPVAR *s) {
  static const Desc kNewer[] = {
      {"DEPTH_OFFSET", "Depth Offset", 2, 0, 1, 0, "Depth offset in Z-buffer units", ""},
      {"RENDER_METHOD", "Render Method", 9, 0, 1, 0, "Render Method", "Texture,Pixel Primitive"},
      {"TILING", "Tiling", 1, 1, 0, 0, "Tiling", ""},
      {"TILED_IMAGE_DIMENSIONS", "Tiled image dimensions", 0, 1, 0, 0, "Tiled image dimensions", ""},
      {"TILE_DIMENSIONS", "Tile dimensions", 0, 1, 0, 0, "Tile dimensions", ""},
      {"TILE_LEVEL_MODE", "Tiling level mode", 9, 1, 0, 0, "Tiling level mode", "Manual, Automatic"},
      {"TILE_CURRENT_LEVEL", "Current tile level", 2, 1, 0, 0, "Current tile level", ""},
      {"TILE_NUM_LEVELS", "Tile num levels", 2, 1, 0, 0, "Number of tile levels", ""},
      {"TILE_COLOR", "Tile color", 0, 1, 0, 0, "Tile color", ""},
      {"TILE_SHOW_BOUNDARIES", "Show tile boundaries", 1, 1, 0, 0, "Show tile boundaries", ""},
      {"TRANSFORM_MODE", "Transform Mode", 9, 0, 1, 0, "Transform Mode", "2D,3D"},
  };
  register_list(s, kNewer, sizeof kNewer / sizeof kNewer[0]);
}

// Writes the fields directly, without the setters, so nothing is checked or marked dirty.
// igImageInit runs it before it reads any keyword; run later, it would wipe out what the caller
// had set.
void set_defaults(KWO_HEAPVAR *s) {
  *og::i16(s, "KWOGRIMAGEVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  *lng(s, "CHANNEL") = 0xFFFFFF;
  *ref(s, "DATA") = 0;
  dbl(s, "DIMENSIONS")[0] = dbl(s, "DIMENSIONS")[1] = 0;
  for (int i = 0; i < 4; ++i) flt(s, "SUB_RECT")[i] = 0;
  for (int i = 0; i < 3; ++i) dbl(s, "LOCATION")[i] = 0;
  for (const char *t : {"IMAGE_1D", "INTERLEAVE", "TILE_BORDER_SIZE", "TILE_CURRENT_LEVEL", "TILE_LEVEL_MODE",
                        "TILE_NUM_LEVELS", "TILE_SHOW_BOUNDARIES", "TILING", "TRANSFORM_MODE", "RENDER_METHOD",
                        "INTERNAL_DATA_TYPE"})
    *lng(s, t) = 0;
  lng(s, "BLEND_FUNCTIONS")[0] = lng(s, "BLEND_FUNCTIONS")[1] = 0;
  // The tile size must not start at 0: set_tile_border takes a third of it as its limit and
  // calc_num_levels compares the image with it.
  lng(s, "TILE_DIMENSIONS")[0] = lng(s, "TILE_DIMENSIONS")[1] = 1024;
  lng(s, "TILED_IMAGE_DIMENSIONS")[0] = lng(s, "TILED_IMAGE_DIMENSIONS")[1] = 0;
  *ref(s, "TILE_COLOR") = 0;
}

// ---- methods

KWO_HEAPVAR *settled_self(KWO_VARIABLE *v) {
  // An object that comes from a restore is upgraded before any of its properties are read or
  // written. With MSG_LONGJMP as the action a failure is raised there, so the returned value is
  // not checked by the callers.
  KWO_HEAPVAR *s = KWO_ogSelf(v);
  op_image::settle(s, MSG_LONGJMP);
  return s;
}

KWO_VARIABLE *image_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  // Ties the parsed call to this scope, so that it is released when an error leaves the function
  // early too.
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  // The plain arguments include the object itself in the first place, hence the n - 1 and plain +
  // 1 in the next call; the optional image data is what remains.
  const int n = KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  igImageInit(s, &call, n - 1, plain + 1, MSG_LONGJMP);
  return KWO_GettmpLong(1);
}

void image_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = settled_self(argv[0]);
  KWO_OG_KwCall k(g_table, argc, argv, argk, KWO_OG_SET);
  igImageSetProperty(s, &k.call, 0, MSG_LONGJMP);
}

void image_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = settled_self(argv[0]);
  KWO_OG_KwCall k(g_table, argc, argv, argk, KWO_OG_GET);
  // Brings size and range up to date first if the data was marked as changed since the last
  // refresh; otherwise DIMENSIONS, XRANGE and YRANGE would be answered from old values.
  if (igGraphicGetDataDirty(s)) {
    follow_data(s);
    refresh_range(s);
  }
  KWO_ogAnswer(&k.call, s, g_props);
  KWO_igGraphicGetProperty(s, &k.call, MSG_LONGJMP, nullptr);
  // ALL has no getter in g_props and is answered here, after the single properties.
  if (KWO_VARIABLE *all = KWO_ogKw(&k.call, "ALL")) KWO_VarCopy(KWO_ogAll(&k.call, s, g_all_tags), all);
}

void image_cleanup(int, KWO_VARIABLE *argv[], char *) {
  // Does not go through settled_self: igImageCleanup settles a restored object itself, without
  // registering descriptors on it.
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  igImageCleanup(s, MSG_LONGJMP, nullptr);
}

// Settling is the whole work. On an object that is not marked as restored the call does nothing,
// so it may be repeated.
void image_restore(int, KWO_VARIABLE *argv[], char *) { settled_self(argv[0]); }

// The two numbers are the least and greatest count of plain arguments with the object included, so
// INIT takes the object and at most one image array.
KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(image_init), "KWOGRIMAGE::INIT", 1, 2, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(image_setproperty), "KWOGRIMAGE::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(image_getproperty), "KWOGRIMAGE::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(image_cleanup), "KWOGRIMAGE::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(image_restore), "KWOGRIMAGE::RESTORE", 1, 1, 0, nullptr},
    {OG_FN(op_image::draw_self), "KWOGRIMAGE::DRAWSELF", 3, 3, 0, nullptr},
};

}  // namespace

namespace op_image {

// Reads the stored array's shape as width, height and channels. Returns false without touching the
// outputs when there is no data or the shape does not fit, so callers must test the result.
bool data_dims(KWO_HEAPVAR *s, int64_t *w, int64_t *h, int64_t *ch) {
  KWO_VARIABLE *d = *ref(s, "DATA") ? og_attr::held(*ref(s, "DATA")) : nullptr;
  if (!d || !is_array(d)) return false;
  const KWO_ARRAY *a = d->value.arr;
  const int nd = a->n_dim;
  const KWO_LONG il = *lng(s, "INTERLEAVE");
  if (*lng(s, "IMAGE_1D")) {
    *h = 1;
    // With IMAGE_1D the height is 1 and INTERLEAVE 0 puts the channels first: a 4 by 256 array is
    // 256 pixels wide with 4 channels, while any other interleave makes it 4 wide with 256.
    if (nd == 1) {
      *w = a->dim[0];
      *ch = 1;
    } else if (il == 0) {
      *w = a->dim[1];
      *ch = a->dim[0];
    } else {
      *w = a->dim[0];
      *ch = a->dim[1];
    }
    return true;
  }
  if (nd == 2) {
    *w = a->dim[0];
    *h = a->dim[1];
    *ch = 1;
  } else if (nd == 3) {
    // INTERLEAVE tells which dimension holds the channels: the first for 0, the second for 1, the
    // third for 2. An array of 3 by 640 by 480 with 0 gives 640 by 480 with 3 channels.
    if (il == 0) {
      *ch = a->dim[0];
      *w = a->dim[1];
      *h = a->dim[2];
    } else if (il == 1) {
      *w = a->dim[0];
      *ch = a->dim[1];
      *h = a->dim[2];
    } else {
      *w = a->dim[0];
      *h = a->dim[1];
      *ch = a->dim[2];
    }
  } else {
    // A vector can get here if IMAGE_1D was set when it was stored and has been cleared since.
    return false;
  }
  return true;
}

bool settle(KWO_HEAPVAR *s, int action) {
  // Returns true at once for an object already settled, so it costs little to call at the start of
  // every method.
  if (!(s->flags & KWO_HV_RESTORED)) return true;
  return igImageRestore(s, 0, action, nullptr) != 0;
}

}  // namespace op_image

extern "C" {

int igImageInit(KWO_HEAPVAR *s, KWO_OG_CALL *call, int nargs, KWO_VARIABLE **args, int action) {
  // Errors are suppressed and kept in the call, so that this function decides when they are
  // raised.
  if (!KWO_igGraphicInit(s, call, MSG_SUPPRESS, nullptr)) {
    KWO_ogRaise(call, action);  // the common step cleaned the graphic up
    return 0;
  }
  set_defaults(s);
  auto fail = [&] {
    // Clean-up has to come before the raise, because with MSG_LONGJMP the raise does not come back
    // and the half-built object would keep what it holds.
    igImageCleanup(s, MSG_INFO, nullptr);
    KWO_ogRaise(call, action);
    return 0;
  };
  try {
    // The data check depends on these three.
    if (KWO_VARIABLE *v = KWO_ogKw(call, "INTERNAL_DATA_TYPE")) {
      const KWO_LONG64 t = number(v);
      // Only a valid value is taken early. One out of range is left for set_internal_type, which
      // refuses it when the properties are applied.
      if (t >= 0 && t <= 3) *lng(s, "INTERNAL_DATA_TYPE") = static_cast<KWO_LONG>(t);
    }
    if (KWO_VARIABLE *v = KWO_ogKw(call, "IMAGE_1D")) *lng(s, "IMAGE_1D") = static_cast<KWO_LONG>(number(v));
    if (KWO_VARIABLE *v = KWO_ogKw(call, "RENDER_METHOD")) *lng(s, "RENDER_METHOD") = static_cast<KWO_LONG>(number(v));
    if (nargs > 0 && args[0]) {
      // The data goes in before the properties, so a refused array ends creation before any
      // descriptors are registered.
      KWO_VARIABLE *arr = checked_data(s, args[0], call);
      if (!arr) return fail();
      og::Tmp converted(arr != args[0] ? arr : nullptr);
      const bool move = arr != args[0] || KWO_ogKwSet(call, "NO_COPY");
      *ref(s, "DATA") = igGraphicNewData(s, arr, move ? 1 : 0);
      drop_caller_copy(args[0], arr, call);
    }
    if (KWO_ogKwSet(call, "REGISTER_PROPERTIES")) register_properties(s);
    // Suppressed, so that an error stays in the call and fail can clean up before raising it.
    igImageSetProperty(s, call, 1, MSG_SUPPRESS);
    if (call->error) return fail();
    // Repeated after all keywords are in, since TILING, INTERLEAVE and IMAGE_1D all change which
    // size the image should have.
    follow_data(s);
    // Fills in the level count only when tiling is on, a tiled size is known and no positive count
    // has been set, so a count chosen by the caller is kept.
    if (*lng(s, "TILE_NUM_LEVELS") <= 0 && *lng(s, "TILING") == 1 && lng(s, "TILED_IMAGE_DIMENSIONS")[0] > 0 &&
        lng(s, "TILED_IMAGE_DIMENSIONS")[1] > 0)
      *lng(s, "TILE_NUM_LEVELS") =
          static_cast<KWO_LONG>(calc_num_levels(lng(s, "TILE_DIMENSIONS"), lng(s, "TILED_IMAGE_DIMENSIONS")));
    igGraphicSetReady(s, 1);
    refresh_range(s);
    op_image::settle_tile_cache_size();
    // Without a TILE_COLOR keyword a default is made from a null value, so a successfully created
    // image has a tile colour.
    if (!*ref(s, "TILE_COLOR")) {
      KWO_MSG_ERRSTATE st{};
      const KWO_HVID id = KWO_igMakeSingleColorPtr(nullptr, 1, MSG_SUPPRESS, &st);
      if (!id) {
        og_gr::refuse_state(call, st);
        return fail();
      }
      if (KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id)) hv->flags |= KWO_HV_EXEMPT;
      *ref(s, "TILE_COLOR") = id;
    }
  } catch (...) {
    // Covers errors that arrive as exceptions: the object is cleaned up as in fail, but the
    // exception travels on and nothing is raised here.
    igImageCleanup(s, MSG_INFO, nullptr);
    throw;
  }
  return 1;
}

int igImageSetProperty(KWO_HEAPVAR *s, KWO_OG_CALL *call, int init, int action) {
  if (init) dirty(s);
  // Remembered before anything is applied, because the comparison below is the only sign that the
  // palette was replaced.
  const KWO_HVID palette = *ref(s, "PALETTE");
  KWO_ogApply(call, s, g_props);
  // Runs for a dirty image only, but the range is refreshed on every call, since LOCATION and a
  // fixed DIMENSIONS move it without marking the image dirty.
  if (igGraphicGetDirty(s)) follow_data(s);
  refresh_range(s);
  if (!init) {
    // Left out during creation, when KWO_igGraphicInit has already been given the same call.
    KWO_igGraphicSetProperty(s, call, 0, MSG_SUPPRESS, nullptr);
    // A new palette reaches the caches in place, as new data does.
    if (*ref(s, "PALETTE") != palette) mark_caches_changed(s);
  }
  // With MSG_SUPPRESS the error stays in the call and only the 0 returned reports it, which
  // igImageInit relies on.
  if (call->error && action != MSG_SUPPRESS) {
    KWO_ogRaise(call, action);
    return 0;
  }
  return call->error ? 0 : 1;
}

int igImageRestore(KWO_HEAPVAR *s, int no_register, int action, KWO_MSG_ERRSTATE *errstate) {
  // Read first, because it decides both upgrade steps, one before and one after the common
  // restore.
  const int stamp = *og::i16(s, "KWOGRIMAGEVERSION");
  // Newer descriptors are added only to an object that already has a descriptor container; one
  // that never registered its properties stays without.
  if (!no_register && stamp < 620 && KWO_ogObject(*ref(s, "PROPERTYDESCRIPTORS"))) register_newer(s);
  if (!KWO_igGraphicRestore(s, no_register, action, errstate)) return 0;
  // Gives older objects the tile size that set_defaults gives new ones, so the tile arithmetic has
  // something to divide.
  if (stamp < 620) lng(s, "TILE_DIMENSIONS")[0] = lng(s, "TILE_DIMENSIONS")[1] = 1024;
  for (const char *t : {"DATA", "TILE_COLOR"})
    if (KWO_HEAPVAR *hv = *ref(s, t) ? KWO_HeapVarHashFind(*ref(s, t)) : nullptr) hv->flags |= KWO_HV_EXEMPT;
  og::settle_restored(s);  // the component's step; clears the restored flag
  return 1;
}

int igImageCleanup(KWO_HEAPVAR *s, int action, KWO_MSG_ERRSTATE *errstate) {
  // A restored object must be settled before its fields are used. The 1 suppresses new
  // descriptors, which would be pointless on an object about to go.
  if ((s->flags & KWO_HV_RESTORED) && !igImageRestore(s, 1, action, errstate)) return 0;
  KWO_MSG_ERRSTATE st{};
  // The device caches made from this image go first. If that fails the function returns with DATA
  // and TILE_COLOR still in place.
  if (!KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st)) return 0;
  *ref(s, "DATA") = 0;
  // The colour belongs to this image and is dropped, whereas DATA is only zeroed above, as
  // SHARE_DATA can make two images refer to the same data.
  og_attr::drop(ref(s, "TILE_COLOR"));
  return KWO_igGraphicCleanup(s, action, errstate);
}

int gImage_CalcNumLevels(const KWO_LONG tile[2], const KWO_LONG dims[2]) {
  // The cast cannot lose anything, since the count stops at 64.
  return static_cast<int>(calc_num_levels(tile, dims));
}

}  // extern "C"

void op_image_tiles_init();

void op_image_init() {
  op_image_tiles_init();
  // The image's own list comes first, followed by the common graphic and component lists, so one
  // table accepts the keywords of all four.
  const KWO_OG_PROP *lists[] = {g_props, KWO_igGraphicProps(), igComponentProps(), KWO_itComponentProps()};
  g_table = KWO_ogTableMake("KWOGRIMAGE", lists, 4);
  og::register_table("KWOGRIMAGE", g_table);
  // The second argument tells functions (1) from procedures (0). The methods are added after
  // g_table is built, because they parse their keywords with it.
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
