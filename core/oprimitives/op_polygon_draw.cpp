// KWOgrPolygon drawing: one polygon cache per destination in its graphics
// cache, built through the device's CreatePolygonCache, then the device
// state around DrawPolygon and the shared state put back.
#include <vector>

#include "kwo/ds_services.h"
#include "kwo/og_dest.h"
#include "kwo/og_graphic.h"
#include "kwo/og_palette.h"
#include "ograph/og_palette_util.h"
#include "op_data.h"
#include "op_image.h"
#include "op_material.h"
#include "op_polygon.h"
#include "op_util.h"

namespace {

using og::ref;
KWO_LONG tag_long(KWO_HEAPVAR *s, og::Tag &t) { return *og::lng(s, t); }
float tag_float(KWO_HEAPVAR *s, og::Tag &t) { return *og::flt(s, t); }

// The array a pointer field holds, or null.
KWO_ARRAY *array_of(KWO_HVID id) {
  // A held value that is not an array gives null too, so callers treat a scalar like an absent
  // field.
  KWO_VARIABLE *v = og_attr::held(id);
  return v && (v->flags & VAR_ARRAY) ? v->value.arr : nullptr;
}
// The number of vertices an array describes: a 3 x 8 array has 24 elements and gives 24 / 3 = 8.
// No array, or a zero first dimension, gives -1, which also keeps the division from meeting a
// zero.
KWO_MEMINT columns(KWO_HVID id) {
  KWO_ARRAY *a = array_of(id);
  return a && a->dim[0] > 0 ? a->n_elts / a->dim[0] : -1;
}

// Vertices, normals and texture coordinates must have one column each per
// vertex (-818 otherwise).
bool attribute_counts_match(KWO_HEAPVAR *s) {
  // -1 stands for no count fixed yet; the first array that is present sets it and the later ones
  // are compared with it.
  KWO_MEMINT n = -1;
  auto fits = [&n](KWO_HVID id) {
    // A field that is unset, or whose heap variable no longer exists, puts no condition on the
    // counts.
    if (!id || !KWO_HeapVarHashFind(id)) return true;
    const KWO_MEMINT c = columns(id);
    if (n >= 0 && c != n) return false;
    n = c;
    return true;
  };
  // DATA goes first so that the others are measured against the vertices: with 3 x 8 DATA and 2 x
  // 7 TXTRCOORD, 7 differs from 8 and the polygon is refused.
  bool ok = fits(*ref(s, OG_TAG("DATA"))) && fits(*ref(s, OG_TAG("NORMALS"))) && fits(*ref(s, OG_TAG("TXTRCOORD")));
  // Most polygons have no multi-texture list: no list to gather then.
  if (ok && *ref(s, OG_TAG("HVIDMULTITEXTURELIST"))) {
    std::vector<KWO_HVID> ids;
    op_data::multi_texture_ids(s, ids, 50);
    for (KWO_HVID id : ids)
      if (!(ok = fits(id))) break;
  }
  if (!ok) KWO_Message(KWO_M_GR2_BADPOLYARRS, MSG_RET);
  return ok;
}

// A polygon whose shared data changed under it: its list may name vertices
// that are gone, so it is checked again before a cache reads them.
void revalidate_connectivity(KWO_HEAPVAR *s) {
  KWO_ARRAY *conn = array_of(*ref(s, OG_TAG("POLYGONS")));
  if (!conn || !conn->n_elts) return;
  // Without usable data the count is -1, and the call below is then given 0 vertices.
  const KWO_MEMINT nv = columns(*ref(s, OG_TAG("DATA")));
  KWO_MEMINT np = 0;
  KWO_GrPolyMakeConnArrValid(reinterpret_cast<KWO_LONG *>(conn->data), conn->n_elts, nv < 0 ? 0 : nv, &np, 0);
}


// The texture image as a device texture shared through the destination's
// cache; without one the polygon draws untextured.
KWO_DS_TEXTURE *texture_of(KWO_HEAPVAR *image, KWO_HEAPVAR *dest, DIST *dist, KWO_DS_CONTEXT *dev) {
  // Errors stay in this local state, so a texture that fails does not stop the draw.
  KWO_MSG_ERRSTATE st{};
  return KWO_GrCreateTexFromImageObj(image, dest, dist, dev, 0, MSG_RET, &st);
}

// Both members stay null unless the device made a cache and it was entered, so a null cache alone
// tells the caller to skip the draw.
struct Built {
  void *cache = nullptr;
  igCacheEntry *entry = nullptr;
};

// Builds the cache from the polygon's properties and enters it; nothing
// when the polygon cannot be drawn (a message says why where one is due).
Built build_cache(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, DIST *dist, KWO_DS_CONTEXT *dev) {
  Built b;
  KWO_VARIABLE *data = og_attr::held(*ref(s, OG_TAG("DATA")));
  if (!data || !(data->flags & VAR_ARRAY)) return b;
  KWO_ARRAY *va = data->value.arr;
  KWO_ARRAY *conn = array_of(*ref(s, OG_TAG("POLYGONS")));
  const bool vert_colors = og_attr::held(*ref(s, OG_TAG("VERTCOLORS"))) != nullptr;
  // Colours and hide flags per part need a list that defines the parts. Part colours are let
  // through when vertex colours are held, because those win below and the part colours are never
  // read; hide flags are refused either way.
  if (!conn) {
    if (!vert_colors && og_attr::held(*ref(s, OG_TAG("PARTCOLORS")))) {
      KWO_Message(KWO_M_GR2_PARTNOCONN, MSG_RET, "PART_COLORS", "POLYGONS");
      return b;
    }
    if (og_attr::held(*ref(s, OG_TAG("PARTHIDE")))) {
      KWO_Message(KWO_M_GR2_PARTNOCONN, MSG_RET, "PART_HIDE", "POLYGONS");
      return b;
    }
  }
  // The description only points into the polygon's arrays and at locals of this function, so
  // nothing it points to may be dropped before the device call below has returned.
  KWO_DS_POLYGON poly{};
  poly.vertices = va->data;
  poly.value_type = tag_long(s, OG_TAG("PRECISION"));
  poly.values_per_vertex = static_cast<int32_t>(va->dim[0]);
  poly.vertex_count = static_cast<int32_t>(va->n_elts / va->dim[0]);
  if (conn) {
    poly.connectivity = reinterpret_cast<const int32_t *>(conn->data);
    poly.connectivity_length = static_cast<int32_t>(conn->n_elts);
  }
  if (KWO_ARRAY *h = array_of(*ref(s, OG_TAG("PARTHIDE")))) {
    poly.hide_count = static_cast<int32_t>(h->n_elts);
    poly.hide = h->data;
  }
  // Declared outside the branches because poly keeps the address of one of them until the cache is
  // made.
  igColor part{}, vert{};
  if (vert_colors) {
    KWO_igInitColorFromVPTR(&vert, og_attr::held(*ref(s, OG_TAG("VERTCOLORS"))), 0);
    poly.vertex_colors = &vert;
  } else if (KWO_VARIABLE *pc = og_attr::held(*ref(s, OG_TAG("PARTCOLORS")))) {
    KWO_igInitColorFromVPTR(&part, pc, 0);
    poly.part_colors = &part;
  }
  if (KWO_ARRAY *t = array_of(*ref(s, OG_TAG("TXTRCOORD")))) poly.texture_coords = reinterpret_cast<const float *>(t->data);
  // Given normals are used as they are. Otherwise they are computed, but only for vertices of
  // three values with a connectivity list; other polygons go to the device without normals.
  if (KWO_ARRAY *n = array_of(*ref(s, OG_TAG("NORMALS")))) {
    poly.normals = reinterpret_cast<const float *>(n->data);
  } else if (poly.values_per_vertex == 3 && conn) {
    // Computed once and kept, so that every destination's cache uses them.
    KWO_VARIABLE *tmp = nullptr;
    const KWO_MEMINT dims[2] = {3, poly.vertex_count};
    KWO_MSG_ERRSTATE st{};
    auto *out = reinterpret_cast<float *>(KWO_MakeTempArrayErrstate(TYP_FLOAT, 2, dims, KWO_ARR_INI_ZERO, &tmp,
                                                                     MSG_SUPPRESS, &st));
    if (!out) return b;
    // Precision 1 means the vertices are doubles. Their normals are computed in double as well and
    // narrowed afterwards, since NORMALS is read as float everywhere here.
    if (poly.value_type == 1) {
      std::vector<double> vn(static_cast<size_t>(3 * poly.vertex_count));
      KWO_DSComputePolyNormals_d(static_cast<const double *>(poly.vertices), poly.vertex_count, poly.connectivity,
                                 poly.connectivity_length, vn.data(), nullptr);
      for (size_t i = 0; i < vn.size(); ++i) out[i] = static_cast<float>(vn[i]);
    } else {
      KWO_DSComputePolyNormals(static_cast<const float *>(poly.vertices), poly.vertex_count, poly.connectivity,
                               poly.connectivity_length, out, nullptr);
    }
    // The flag set with the new array tells computed normals from given ones, so that they can be
    // discarded when the data change.
    og_attr::drop(ref(s, OG_TAG("NORMALS")));
    *ref(s, OG_TAG("NORMALS")) = og_attr::keep(tmp);
    *op_poly::flags_of(s) |= IG_POLY_AUTO_NORMALS;
    // Taken from the field again, so that it points at what the polygon now holds and not at the
    // temporary.
    poly.normals = reinterpret_cast<const float *>(array_of(*ref(s, OG_TAG("NORMALS")))->data);
  }
  poly.vert_attr_list = *ref(s, OG_TAG("HVIDVERTATTRLIST"));
  poly.multi_texture_list = *ref(s, OG_TAG("HVIDMULTITEXTURELIST"));
  poly.data_id = *ref(s, OG_TAG("DATA"));

  KWO_MSG_ERRSTATE st{};
  // Filled in with the hints and passed on to the device; it records which memory of the
  // description goes with the cache.
  int32_t owns = 0;
  if (!igPolyCacheBuildHints(&poly, &owns, MSG_RET, &st)) return b;
  // A device without this entry point is handled like one whose call failed.
  void *cache = dist->CreatePolygonCache ? dist->CreatePolygonCache(dev, &poly, owns, MSG_SUPPRESS, &st) : nullptr;
  if (!cache) {
    // With no cache to take them over, hints marked as owned have to be freed here.
    if (owns & KWO_DS_POLY_OWNS_HINTS) KWO_MemFreeErrstate(poly.hints, "polygon hints");
    op_data::no_cache(st, "the device made no polygon cache");
    return b;
  }
  // The device's own destroy function is entered along with the cache it made.
  igCacheEntry *e = op_data::enter_cache(s, dest, dev, cache, dist->DestroyPolygonCache);
  if (!e) return b;
  b.cache = cache;
  b.entry = e;
  return b;
}

// The device calls of one draw and the state put back after it.
void draw_cache(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, DIST *dist, KWO_DS_CONTEXT *dev, void *cache,
                KWO_DS_TEXTURE *texture) {
  // Read once, so that the put-back at the end undoes exactly what was set.
  const KWO_LONG flags = *op_poly::flags_of(s);
  const KWO_LONG reject = flags & IG_POLY_REJECT_MASK;
  const KWO_LONG depth_offset = tag_long(s, OG_TAG("DEPTHOFFSET"));
  // Each colour held is read once for the set and the put-back.
  KWO_VARIABLE *bottom_color = og_attr::held(*ref(s, OG_TAG("BTMCOLOR")));
  const bool bottom = bottom_color != nullptr;
  const uint32_t bottom_word = bottom ? op_mat::color_word_of(bottom_color) : 0;
  // The order must match the setters below: index i picks both the field and the device call.
  static og::Tag kMaterials[] = {{"AMBIENT"}, {"DIFFUSE"}, {"SPECULAR"}, {"EMISSION"}};
  KWO_DS_SetAmbient_fn setters[4] = {dist->SetAmbient, dist->SetDiffuse, dist->SetSpecular, dist->SetEmission};
  KWO_MSG_ERRSTATE st;
  op::empty_state(st);

  // Paired with PopName after the draw; no path between the two may return early.
  dist->PushName(dev, static_cast<int32_t>(s->id));
  dist->SetLighting(dev, 1, bottom ? 1 : 0);
  if (*og::lng(dest, OG_TAG("COLORMODEL")) == 1) {
    const int32_t material[3] = {1, og::lng(s, OG_TAG("SHADERANGE"))[0], og::lng(s, OG_TAG("SHADERANGE"))[1]};
    dist->SetMaterial(dev, material);
  }
  dist->SetThickness(dev, tag_float(s, OG_TAG("THICK")));
  if (*ref(s, OG_TAG("TXTRMAP"))) {
    // The device's palette is swapped only while the texture is set. It must be put back, because
    // igPolygonDrawSelf looks up cache entries by this id.
    const int32_t palette = dev->paletteId;
    // Any object may have been given; only an image has a palette to lend.
    const KWO_HVID img = *ref(s, OG_TAG("TXTRMAP"));
    if (KWO_ogIsA(img, "KWOGRIMAGE"))
      dev->paletteId = static_cast<int32_t>(KWO_ogLive(*ref(KWO_ogObject(img), OG_TAG("PALETTE")), "KWOGRPALETTE"));
    KWO_DS_BIND_ARGS bind{};
    bind.interpolate = (flags & IG_POLY_TEXTURE_INTERP) ? 1 : 0;
    // The flag works in reverse: drawing zero-opacity texels means switching the alpha test off.
    bind.alpha_test = (flags & IG_POLY_ZERO_OPACITY_DRAW) ? 0 : 1;
    // The texture is null here when the map is not an image, when the device is selecting, or when
    // the texture could not be made.
    dist->SetTexture(dev, texture, &bind);
    dev->paletteId = palette;
  }
  dist->SetShading(dev, tag_long(s, OG_TAG("SHADING")));
  KWO_LONG style = tag_long(s, OG_TAG("STYLE"));
  // Hidden-line removal shifts only styles 0 and 1, so style 1 is sent as 17; style 2 goes out
  // unchanged.
  if ((flags & IG_POLY_HIDDEN_LINES) && style < 2) style += 16;
  dist->SetPrimitiveClass(dev, style);
  if (reject) dist->SetCulling(dev, reject);
  if (bottom) dist->SetBottomColor(dev, bottom_word, 1);
  if (depth_offset) dist->SetDepthOffset(dev, depth_offset);
  dist->SetShininess(dev, tag_float(s, OG_TAG("SHININESS")));
  // The materials held and their colours, found once for the set and the
  // put-back.
  bool held[4];
  uint32_t words[4] = {0, 0, 0, 0};
  // Only materials that are held are switched on, and each colour word is remembered because the
  // setter needs it again to switch it off.
  for (int i = 0; i < 4; ++i) {
    KWO_VARIABLE *m = og_attr::held(*ref(s, kMaterials[i]));
    held[i] = m != nullptr;
    if (held[i]) setters[i](dev, words[i] = op_mat::color_word_of(m), 1);
  }
  dist->SetAlpha(dev, tag_float(s, OG_TAG("ALPHACHANNEL")));
  dist->SetAntialias(dev, tag_long(s, OG_TAG("ANTIALIAS")));
  dist->SetStencilFill(dev, tag_long(s, OG_TAG("STENCIL_BUFFER_FILL")));
  KWO_GrSetLineStyleMask(tag_long(s, OG_TAG("LINESTYLE")), dist, dev);
  // If the pattern cannot be applied only the draw is skipped; the name is still popped and the
  // state still put back, so that the next graphic starts clean.
  if (igPatternApply(*ref(s, OG_TAG("FILLPATTERN")), dist, dev)) dist->DrawPolygon(dev, cache, 0, &st);
  dist->PopName(dev);

  // These resets go to fixed values, not to whatever was set before the draw.
  dist->SetAlpha(dev, 1.0f);
  igPatternApply(0, dist, dev);
  KWO_GrSetLineStyleMask(0x1FFFF, dist, dev);
  dist->SetTexture(dev, nullptr, nullptr);
  dist->SetThickness(dev, 1.0f);
  dist->SetStencilFill(dev, 0);
  if (reject) dist->SetCulling(dev, 0);
  if (bottom) dist->SetBottomColor(dev, bottom_word, 0);
  if (depth_offset) dist->SetDepthOffset(dev, 0);
  dist->SetShininess(dev, 25.0f);
  for (int i = 0; i < 4; ++i)
    if (held[i]) setters[i](dev, words[i], 0);
}

}  // namespace

// Gives 1 when there is nothing to free. The pointer is cleared even if freeing fails, so a second
// call cannot free it again.
extern "C" int igCacheEntryFreePaletteRef(igCacheEntry *entry, int, KWO_MSG_ERRSTATE *) {
  if (!entry->paletteRef) return 1;
  const int ok = KWO_MemFreeErrstate(entry->paletteRef, "polygon texture image pal");
  entry->paletteRef = nullptr;
  return ok ? 1 : 0;
}

// Draws in a fixed order: settle a restored object, refresh what depends on changed data, check
// the counts, find or build the cache, then draw. Any step that fails ends the draw without
// touching the device state.
extern "C" void igPolygonDrawSelf(KWO_HEAPVAR *s, KWO_HEAPVAR *dest) {
  if ((s->flags & KWO_HV_RESTORED) && !igPolygonRestore(s, 0, MSG_RET, nullptr)) return;
  DIST *dist = igSrcDestDist(dest);
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  if (!dist || !dev) return;
  if (igGraphicGetDataDirty(s)) {
    // Has to come before the count check: if shared data grew from 8 to 10 vertices, 8 columns of
    // old computed normals would make it fail.
    igPolygonDropAutoNormals(s);
    revalidate_connectivity(s);
  }
  if (!attribute_counts_match(s)) return;
  // The palette id takes part in the lookup, along with the polygon and the destination.
  igCacheEntry *entry = op_data::current_entry(s, dest, dev->paletteId);
  // Fetched at each draw, also when the cache is reused, but not while the device is selecting.
  KWO_DS_TEXTURE *texture = nullptr;
  if (*ref(s, OG_TAG("TXTRMAP")) && KWO_ogIsA(*ref(s, OG_TAG("TXTRMAP")), "KWOGRIMAGE") && !(dev->flags & KWO_DS_SELECTING))
    texture = texture_of(KWO_ogObject(*ref(s, OG_TAG("TXTRMAP"))), dest, dist, dev);
  void *cache = entry ? entry->data : build_cache(s, dest, dist, dev).cache;
  if (cache) draw_cache(s, dest, dist, dev, cache, texture);
}

namespace op_poly {

void draw_self(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  KWO_HEAPVAR *dest = KWO_ogSelf(argv[1]);
  if (!KWO_ogIsA(dest->id, "KWOGRSRCDEST")) return;  // nothing to draw on
  igPolygonDrawSelf(s, dest);
}

}  // namespace op_poly
