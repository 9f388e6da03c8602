// KWOgrSurface drawing: per destination a polygon cache of the mesh (or the
// lego bars) and one of the skirt, built through the device's
// CreatePolygonCache when the surface changed, then the device state around
// DrawPolygon and the shared state put back.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kwo/og_dest.h"
#include "kwo/og_graphic.h"
#include "kwo/og_palette.h"
#include "ograph/og_palette_util.h"
#include "op_data.h"
#include "op_material.h"
#include "op_image.h"
#include "op_surface.h"
#include "op_util.h"

namespace {

KWO_HVID *ref(KWO_HEAPVAR *s, const char *t) { return og::ref(s, t); }
KWO_LONG tag_long(KWO_HEAPVAR *s, const char *t) { return *og::lng(s, t); }
float tag_float(KWO_HEAPVAR *s, const char *t) { return *static_cast<float *>(KWO_ogTag(s, t)); }

// The part tag of the skirt's cache entry (the mesh's entry has none).
void *const kSkirtTag = reinterpret_cast<void *>(intptr_t{-1});
intptr_t tag_of(const igCacheEntry *e) { return reinterpret_cast<intptr_t>(e->user[1]); }

// Allocations of the geometry long-jump on failure.
template <typename T>
T *alloc(int64_t n, const char *what, bool zero) {
  void *p = KWO_MemAllocErrstate(static_cast<KWO_UMEMINT>(n > 0 ? n : 1) * sizeof(T), what, MSG_LONGJMP, nullptr);
  if (zero) std::memset(p, 0, static_cast<size_t>(n > 0 ? n : 1) * sizeof(T));
  return static_cast<T *>(p);
}
void release(void *p, const char *what) {
  if (p) KWO_MemFreeErrstate(p, what);
}

// The arrays of a description that the cache will own, freed unless handed over.
struct Owned {
  KWO_DS_POLYGON poly{};
  int32_t owns = 0;
  bool handed = false;
  ~Owned() {
    if (handed) return;
    if (owns & KWO_DS_POLY_OWNS_VERTS) release(const_cast<void *>(poly.vertices), "Surface vertex list");
    if (owns & KWO_DS_POLY_OWNS_CONN) release(const_cast<int32_t *>(poly.connectivity), "Surface connectivity list");
    if (owns & KWO_DS_POLY_OWNS_HINTS) release(poly.hints, "Surface edge hint list");
    if (owns & KWO_DS_POLY_OWNS_LINECONN)
      release(const_cast<int32_t *>(poly.line_connectivity), "Surface Line connectivity list");
    if (owns & KWO_DS_POLY_OWNS_TEXCOORDS) release(const_cast<float *>(poly.texture_coords), "Implicit Texture coords");
  }
};

// The surface's entries on a destination.
struct Entries {
  igCacheEntry *main = nullptr, *skirt = nullptr;
};

// The main entry heads the link chain: the mesh entry no other one links to.
Entries find_entries(KWO_HEAPVAR *s, KWO_HEAPVAR *dest) {
  Entries e;
  std::vector<igCacheEntry *> meshes;
  for (igCacheEntry *c = KWO_igSrcDestCacheSeek(dest, s->id, nullptr, nullptr); c; c = igSrcDestCacheNext(s->id, c)) {
    if (c->user[1] == kSkirtTag)
      e.skirt = e.skirt ? e.skirt : c;
    else
      meshes.push_back(c);
  }
  for (igCacheEntry *m : meshes) {
    bool linked = false;
    for (igCacheEntry *o : meshes) linked = linked || o->user[0] == m;
    if (!linked) {
      e.main = m;
      break;
    }
  }
  return e;
}

// Takes one entry out of the destination's cache and frees it.
void drop_entry(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, igCacheEntry *entry) {
  igCacheEntry *pred = nullptr;
  igCacheEntry *cur = KWO_igSrcDestCacheSeek(dest, s->id, nullptr, &pred);
  while (cur && cur != entry) {
    pred = cur;
    cur = cur->next;
  }
  if (!cur) return;
  KWO_MSG_ERRSTATE st{};
  igSrcDestCacheRemove(dest, entry, pred);
  igSrcDestCacheFreeEntry(dest, entry, MSG_SUPPRESS, &st);
}

// Every entry of the surface on this destination (the mesh, its texture
// pieces and the skirt).
void drop_all(KWO_HEAPVAR *s, KWO_HEAPVAR *dest) {
  while (igCacheEntry *e = KWO_igSrcDestCacheSeek(dest, s->id, nullptr, nullptr)) drop_entry(s, dest, e);
}

// Makes the device cache of a filled description and enters it; null when
// the device made none (said why) or the entry could not be made.
igCacheEntry *make_entry(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, DIST *dist, KWO_DS_CONTEXT *dev, Owned &o, bool skirt) {
  KWO_MSG_ERRSTATE st{};
  if (!igPolyCacheBuildHints(&o.poly, &o.owns, MSG_RET, &st)) return nullptr;
  void *cache = dist->CreatePolygonCache ? dist->CreatePolygonCache(dev, &o.poly, o.owns, MSG_SUPPRESS, &st) : nullptr;
  if (!cache) {
    op_data::no_cache(st, "the device made no polygon cache");
    return nullptr;
  }
  o.handed = true;  // the cache frees them from now on
  if (!skirt) return op_data::enter_cache(s, dest, dev, cache, dist->DestroyPolygonCache);
  igCacheEntry *e = KWO_igSrcDestCacheInsert(dest, s->id, cache, dist->DestroyPolygonCache, nullptr, MSG_SUPPRESS, &st);
  if (!e) {
    if (dist->DestroyPolygonCache) dist->DestroyPolygonCache(dev, cache, MSG_INFO, nullptr);
    KWO_MessageThrowErrstate(MSG_RET, &st);
    return nullptr;
  }
  e->user[1] = kSkirtTag;
  return e;
}

// The primitive class of the draw.
int32_t primitive_class(const igSurfaceGrid &g) {
  int32_t c = g.style == 0 ? 0 : (g.style == 2 || g.style == 6) ? 2 : 1;
  if ((g.flags & IG_SURF_HIDDEN_LINES) && c < 2) c += 16;
  return c;
}

// A connectivity list of cap words and its zeroed hint bytes, owned by the cache.
void alloc_lists(Owned &o, int64_t cap, int32_t **conn, UCHAR **hints) {
  *conn = alloc<int32_t>(cap, "Surface connectivity list", false);
  o.poly.connectivity = *conn;
  o.owns |= KWO_DS_POLY_OWNS_CONN;
  *hints = alloc<UCHAR>(cap, "Surface edge hint list", true);
  o.poly.hints = *hints;
  o.owns |= KWO_DS_POLY_OWNS_HINTS;
}

// The mesh or lego description of the surface.
// Coordinates spreading the texture image over the grid, for a texture map
// without usable TEXTURE_COORD.
void implicit_texcoords(KWO_HEAPVAR *s, const igSurfaceGrid &g, DIST *dist, KWO_DS_CONTEXT *dev, Owned &o) {
  const KWO_HVID img = *ref(s, "TXTRMAP");
  int64_t w = 0, h = 0, channels = 0;
  if (!KWO_ogIsA(img, "KWOGRIMAGE") || !op_image::data_dims(KWO_ogObject(img), &w, &h, &channels)) return;
  double s_max = igSurfaceTexFraction(w), t_max = igSurfaceTexFraction(h);
  int32_t most[2] = {0, 0};
  if (dist->GetDeviceInfo && dist->GetDeviceInfo(dev, 3, most, sizeof most) && (w > most[0] || h > most[1]))
    s_max = t_max = 1.0;
  float *tc = alloc<float>(2 * static_cast<int64_t>(g.nx) * g.ny, "Implicit Texture coords", false);
  igSurfaceImplicitTexCoords(g.nx, g.ny, s_max, t_max, tc);
  o.poly.texture_coords = tc;
  o.owns |= KWO_DS_POLY_OWNS_TEXCOORDS;
}

void fill_main(KWO_HEAPVAR *s, const igSurfaceGrid &g, const UCHAR *flags, double zmin, Owned &o, igColor *vert,
               DIST *dist, KWO_DS_CONTEXT *dev) {
  KWO_DS_POLYGON &p = o.poly;
  const int64_t l = static_cast<int64_t>(g.nx) * g.ny;
  p.value_type = g.is_double;
  p.values_per_vertex = 3;
  if (KWO_VARIABLE *vc = og_attr::held(*ref(s, "VERTCOLORS"))) {
    KWO_igInitColorFromVPTR(vert, vc, 0);
    p.vertex_colors = vert;
  }
  p.vert_attr_list = *ref(s, "HVIDVERTATTRLIST");
  p.multi_texture_list = *ref(s, "HVIDMULTITEXTURELIST");
  if (g.style == 5 || g.style == 6) {
    const double bottom = (g.flags & IG_SURF_SHOW_SKIRT) ? g.skirt : zmin;
    const int32_t blocks = igSurfaceLegoBlocks(&g);
    void *verts = g.is_double ? static_cast<void *>(alloc<double>(blocks * l * 3, "Lego vertex list", false))
                              : static_cast<void *>(alloc<float>(blocks * l * 3, "Lego vertex list", false));
    p.vertices = verts;
    o.owns |= KWO_DS_POLY_OWNS_VERTS;
    int32_t *conn = alloc<int32_t>(30 * l + 1, "Surface connectivity list", false);
    p.connectivity = conn;
    o.owns |= KWO_DS_POLY_OWNS_CONN;
    p.connectivity_length = igSurfaceBuildLego(&g, flags, bottom, verts, conn);
    p.vertex_count = static_cast<int32_t>(blocks * l);
    return;
  }
  p.vertices = g.nodes;  // the node array itself, not copied
  p.vertex_count = static_cast<int32_t>(l);
  p.data_id = *ref(s, "DATA");
  int32_t *conn = nullptr;
  UCHAR *hints = nullptr;
  alloc_lists(o, igSurfaceMeshCapacity(&g), &conn, &hints);
  p.connectivity_length = igSurfaceMeshConn(&g, flags, conn, hints);
  const int32_t pc = primitive_class(g);
  if (pc == 1 || pc == 17) {
    int32_t *lines = alloc<int32_t>(3 * l + 1, "Surface Line connectivity list", false);
    p.line_connectivity = lines;
    o.owns |= KWO_DS_POLY_OWNS_LINECONN;
    p.line_connectivity_length = igSurfaceLineConn(&g, flags, lines);
  }
  if (KWO_VARIABLE *n = og_attr::held(*ref(s, "NORMALS")))
    if ((n->flags & VAR_ARRAY) && n->value.arr->n_elts == 3 * l) p.normals = reinterpret_cast<float *>(n->value.arr->data);
  if (KWO_VARIABLE *t = og_attr::held(*ref(s, "TXTRCOORD"))) {
    if ((t->flags & VAR_ARRAY) && t->value.arr->n_elts == 2 * l)
      p.texture_coords = reinterpret_cast<const float *>(t->value.arr->data);
    else
      KWO_Message(KWO_M_GR2_BADPOLYARRS, MSG_RET);
  }
  if (!p.texture_coords && *ref(s, "TXTRMAP")) implicit_texcoords(s, g, dist, dev, o);
}

void fill_skirt(const igSurfaceGrid &g, const UCHAR *flags, Owned &o) {
  KWO_DS_POLYGON &p = o.poly;
  const int64_t nv = igSurfaceSkirtVertexCount(&g), cap = igSurfaceSkirtCapacity(&g);
  void *verts = g.is_double ? static_cast<void *>(alloc<double>(3 * nv, "Surface skirt vertex list", true))
                            : static_cast<void *>(alloc<float>(3 * nv, "Surface skirt vertex list", true));
  p.vertices = verts;
  o.owns |= KWO_DS_POLY_OWNS_VERTS;
  int32_t *conn = nullptr;
  UCHAR *hints = nullptr;
  alloc_lists(o, cap, &conn, &hints);
  p.value_type = g.is_double;
  p.values_per_vertex = 3;
  p.vertex_count = static_cast<int32_t>(nv);
  p.connectivity_length = igSurfaceBuildSkirt(&g, flags, verts, conn, hints);
}

// Every multi-texture coordinate array has one pair per node (-818 printed
// otherwise, and the surface is not drawn).
bool multi_texture_counts_match(KWO_HEAPVAR *s, int64_t nodes) {
  std::vector<KWO_HVID> ids;
  op_data::multi_texture_ids(s, ids, 50);
  for (KWO_HVID id : ids) {
    KWO_VARIABLE *v = og_attr::held(id);
    if (!v) continue;
    const int64_t n = (v->flags & VAR_ARRAY) && v->value.arr->dim[0] > 0 ? v->value.arr->n_elts / v->value.arr->dim[0] : 1;
    if (n != nodes) {
      KWO_Message(KWO_M_GR2_BADPOLYARRS, MSG_RET);
      return false;
    }
  }
  return true;
}

// Builds the caches the surface needs on this destination.
Entries rebuild(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, DIST *dist, KWO_DS_CONTEXT *dev, Entries e, KWO_VARIABLE *d,
                int tx, int ty) {
  if (e.skirt) drop_entry(s, dest, e.skirt);
  e.skirt = nullptr;
  const igSurfaceGrid g = op_surf::grid_of(s, d);
  if (dist->SetPrimitiveClass) dist->SetPrimitiveClass(dev, primitive_class(g));
  const int64_t l = static_cast<int64_t>(g.nx) * g.ny;
  UCHAR *flags = alloc<UCHAR>(l, "Surface edge nodes", false);
  struct Free {
    UCHAR *p;
    ~Free() { release(p, "Surface edge nodes"); }
  } free_flags{flags};
  double zmin = 0, zmax = 0;
  igSurfaceNodeFlags(&g, flags, &zmin, &zmax);
  {
    Owned o;
    igColor vert{};
    fill_main(s, g, flags, zmin, o, &vert, dist, dev);
    if (tx * ty >= 2 && g.style != 5 && g.style != 6) {
      e.main = op_surf::build_tiled_caches(s, dest, dist, dev, o.poly, tx, ty);
      if (e.main) {
        e.main->paletteRef = reinterpret_cast<struct igPaletteRef_s *>(KWO_igCreatePaletteRef(dev->paletteId));
        e.main->preFree = igCacheEntryFreePaletteRef;
      }
    } else {
      e.main = make_entry(s, dest, dist, dev, o, false);
    }
  }
  if ((g.flags & IG_SURF_SHOW_SKIRT) && g.style != 5 && g.style != 6) {
    Owned o;
    fill_skirt(g, flags, o);
    e.skirt = make_entry(s, dest, dist, dev, o, true);
    igCacheEntry *last = e.main;
    while (last && last->user[0]) last = static_cast<igCacheEntry *>(last->user[0]);
    if (last) last->user[0] = e.skirt;
  }
  return e;
}

using op_mat::color_word;

// The texture image as a device texture shared through the destination's
// cache, and its grid of pieces; none (1 x 1) draws untextured. Pieces are
// asked for (TEXTURE_HIGHRES) only where the surface can be cut to them:
// single-precision nodes of a filled style with implicit coordinates.
struct Texture {
  KWO_DS_TEXTURE *texture = nullptr;
  int16_t tx = 1, ty = 1;
};
Texture texture_of(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, DIST *dist, KWO_DS_CONTEXT *dev) {
  Texture t;
  const KWO_HVID img = *ref(s, "TXTRMAP");
  const KWO_LONG style = tag_long(s, "STYLE");
  if (!img || style == 5 || style == 6 || !KWO_ogIsA(img, "KWOGRIMAGE") || (dev->flags & KWO_DS_SELECTING)) return t;
  const int32_t tiling =
      (*ref(s, "TXTRCOORD") == 0 && tag_long(s, "PRECISION") != 1 && style == 2) ? tag_long(s, "TXTRHIGHRES") : 0;
  KWO_MSG_ERRSTATE st{};
  t.texture = KWO_GrCreateTexFromImageObj(KWO_ogObject(img), dest, dist, dev, tiling, MSG_RET, &st);
  if (t.texture && dist->GetTileGrid) dist->GetTileGrid(t.texture, &t.tx, &t.ty);
  t.tx = std::max<int16_t>(t.tx, 1);
  t.ty = std::max<int16_t>(t.ty, 1);
  return t;
}

// Binds piece (c, r) of the texture for cache, with the image's palette in
// force for the bind only, and draws the cache.
void draw_textured(KWO_HEAPVAR *s, DIST *dist, KWO_DS_CONTEXT *dev, const Texture &t, void *cache, int c, int r,
                   bool tiled) {
  const KWO_LONG flags = tag_long(s, "SURFACEFLAGS");
  const KWO_HVID img = *ref(s, "TXTRMAP");
  const int32_t palette = dev->paletteId;
  if (KWO_ogIsA(img, "KWOGRIMAGE"))
    dev->paletteId = static_cast<int32_t>(KWO_ogLive(*ref(KWO_ogObject(img), "PALETTE"), "KWOGRPALETTE"));
  KWO_DS_BIND_ARGS bind{};
  bind.polygon_cache = tiled ? cache : nullptr;
  bind.interpolate = (flags & IG_SURF_TEXTURE_INTERP) ? 1 : 0;
  bind.alpha_test = (flags & IG_SURF_ZERO_OPACITY_DRAW) ? 0 : 1;
  bind.piece_x = static_cast<int16_t>(c);
  bind.piece_y = static_cast<int16_t>(r);
  bind.overlap = *ref(s, "TXTRCOORD") == 0 ? 1 : 0;
  dist->SetTexture(dev, t.texture, &bind);
  dev->paletteId = palette;
  KWO_MSG_ERRSTATE st{};
  dist->DrawPolygon(dev, cache, 0, &st);
}

void draw_entries(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, DIST *dist, KWO_DS_CONTEXT *dev, const Entries &e,
                  const Texture &tex) {
  const KWO_LONG style = tag_long(s, "STYLE");
  const KWO_LONG flags = tag_long(s, "SURFACEFLAGS");
  const bool lego = style == 5 || style == 6;
  igSurfaceGrid g{};
  g.style = style, g.flags = flags;
  const KWO_HVID bottom = og_attr::held(*ref(s, "BTMCOLOR")) ? *ref(s, "BTMCOLOR") : 0;
  const KWO_LONG depth_offset = tag_long(s, "DEPTHOFFSET");
  static const char *const kMaterials[] = {"AMBIENT", "DIFFUSE", "SPECULAR", "EMISSION"};
  KWO_DS_SetAmbient_fn setters[4] = {dist->SetAmbient, dist->SetDiffuse, dist->SetSpecular, dist->SetEmission};
  KWO_MSG_ERRSTATE st{};

  dist->SetPrimitiveClass(dev, primitive_class(g));
  dist->SetThickness(dev, tag_float(s, "THICK"));
  KWO_GrSetLineStyleMask(tag_long(s, "LINESTYLE"), dist, dev);
  if (e.main && e.main->data) {
    dist->PushName(dev, static_cast<int32_t>(s->id));
    if (style == 2 || style == 6) {
      dist->SetLighting(dev, 1, bottom ? 1 : 0);
      if (*og::lng(dest, "COLORMODEL") == 1) {
        const int32_t material[3] = {1, og::lng(s, "SHADERANGE")[0], og::lng(s, "SHADERANGE")[1]};
        dist->SetMaterial(dev, material);
      }
    } else {
      dist->SetLighting(dev, 0, 0);
    }
    dist->SetShading(dev, lego ? 0 : tag_long(s, "SHADING"));
    if (e.skirt && e.skirt->data) dist->DrawPolygon(dev, e.skirt->data, 0, &st);
    if (bottom) dist->SetBottomColor(dev, color_word(bottom), 1);
    if (depth_offset) dist->SetDepthOffset(dev, depth_offset);
    dist->SetShininess(dev, tag_float(s, "SHININESS"));
    for (int i = 0; i < 4; ++i)
      if (og_attr::held(*ref(s, kMaterials[i]))) setters[i](dev, color_word(*ref(s, kMaterials[i])), 1);
    dist->SetAlpha(dev, tag_float(s, "ALPHACHANNEL"));
    dist->SetAntialias(dev, tag_long(s, "ANTIALIAS"));
    const KWO_HVID img = *ref(s, "TXTRMAP");
    if (img && !lego) {
      if (tag_of(e.main) >= 1) {
        // One cache per piece, in piece order along the chain.
        for (igCacheEntry *c = e.main; c && tag_of(c) >= 1; c = static_cast<igCacheEntry *>(c->user[0])) {
          if (!c->data) continue;
          const intptr_t piece = tag_of(c) - 1;
          draw_textured(s, dist, dev, tex, c->data, static_cast<int>(piece % tex.tx), static_cast<int>(piece / tex.tx),
                        true);
        }
      } else {
        draw_textured(s, dist, dev, tex, e.main->data, 0, 0, false);
      }
      dist->SetTexture(dev, nullptr, nullptr);
    } else {
      dist->DrawPolygon(dev, e.main->data, 0, &st);
    }
    dist->PopName(dev);
  }
  igPatternApply(0, dist, dev);
  KWO_GrSetLineStyleMask(0x1FFFF, dist, dev);
  dist->SetThickness(dev, 1.0f);
  if (bottom) dist->SetBottomColor(dev, color_word(bottom), 0);
  if (depth_offset) dist->SetDepthOffset(dev, 0);
  dist->SetShininess(dev, 25.0f);
  for (int i = 0; i < 4; ++i)
    if (og_attr::held(*ref(s, kMaterials[i]))) setters[i](dev, color_word(*ref(s, kMaterials[i])), 0);
  dist->SetAlpha(dev, 1.0f);
}

}  // namespace

extern "C" void igSurfaceDrawSelf(KWO_HEAPVAR *s, KWO_HEAPVAR *dest) {
  if ((s->flags & KWO_HV_RESTORED) && !igSurfaceRestore(s, 0, MSG_RET, nullptr)) return;
  DIST *dist = igSrcDestDist(dest);
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  if (!dist || !dev || !*ref(s, "DATA")) return;
  KWO_VARIABLE *d = og_attr::held(*ref(s, "DATA"));
  if (!d || !(d->flags & VAR_ARRAY) || d->value.arr->n_dim < 2 || d->value.arr->dim[0] != 3 ||
      (d->type != TYP_FLOAT && d->type != TYP_DOUBLE))
    return;
  if (igGraphicGetDataDirty(s)) igSurfaceFreeNormals(s);
  Entries e;
  KWO_MSG_ERRSTATE st{};
  if (igGraphicGetDirty(s)) {
    KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st);
    KWO_igGraphicSetDirty(s, 0);
  } else {
    e = find_entries(s, dest);
  }
  *ref(s, "TXTRMAP") = KWO_ogLive(*ref(s, "TXTRMAP"), nullptr);
  const Texture tex = texture_of(s, dest, dist, dev);
  bool build = !e.main;
  // A palette change under vertex colours, or caches cut for another grid
  // of texture pieces, rebuild every part of the surface here.
  if (e.main && ((dev->paletteId != 0 && og_attr::held(*ref(s, "VERTCOLORS")) &&
                  !KWO_igComparePaletteRef(dev->paletteId, reinterpret_cast<const igPaletteRef *>(e.main->paletteRef))) ||
                 (tex.texture && (tex.tx * tex.ty >= 2) != (tag_of(e.main) >= 1)))) {
    drop_all(s, dest);
    e = Entries{};
    build = true;
  }
  if (build) {
    const igSurfaceGrid g = op_surf::grid_of(s, d);
    if (!multi_texture_counts_match(s, static_cast<int64_t>(g.nx) * g.ny)) return;
    e = rebuild(s, dest, dist, dev, e, d, tex.tx, tex.ty);
  }
  draw_entries(s, dest, dist, dev, e, tex);
}

namespace op_surf {

void draw_self(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  KWO_HEAPVAR *dest = KWO_ogSelf(argv[1]);
  if (!KWO_ogIsA(dest->id, "KWOGRSRCDEST")) return;  // nothing to draw on
  igSurfaceDrawSelf(s, dest);
}

}  // namespace op_surf
