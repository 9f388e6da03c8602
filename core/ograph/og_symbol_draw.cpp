// Drawing a KWOgrSymbol at one position: the shape's polygon and polyline
// caches live in the destination's graphics cache under the symbol's id; an
// object symbol is drawn through its own DRAW method.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "kwo/ds_polygon.h"
#include "kwo/oannotation.h"
#include "kwo/og_dest.h"
#include "kwo/og_draw.h"
#include "kwo/og_graphic.h"
#include "kwo/og_symbol.h"
#include "og_palette_util.h"
#include "og_symbol_util.h"

#include "kwo/ds_polyline.h"

namespace {

// Draws one symbol in a destination and works out the box it occupies. KWO_igSymbolDrawSelf does
// the checks, settles colours, pushes a matrix that moves, turns and scales, then hands over to
// draw_shape for a built-in table or to draw_object for an object symbol. draw_shape gets its two
// device caches through cache_of, which builds one when the destination has none for that part.
// igSymbolGetBounds applies the same scale, turn and move by hand, so a change to the transform in
// one must be made in the other. Both settle the symbol before reading its fields.
float tag_float(KWO_HEAPVAR *s, const char *t) { return *static_cast<float *>(KWO_ogTag(s, t)); }
const double *size_of(KWO_HEAPVAR *s) { return static_cast<const double *>(KWO_ogTag(s, "SIZE")); }

// Elements 12 to 14 hold the translation, and the three axes start at 0, 4 and 8;
// igSymbolGetBounds multiplies by that layout too.
void identity(double m[16]) {
  std::fill(m, m + 16, 0.0);
  m[0] = m[5] = m[10] = m[15] = 1.0;
}

// The two caches of a symbol share its key; each entry is marked with the
// part it holds.
const char kFillPart = 'f', kOutlinePart = 'o';

// The mark is compared by address, not by character, so callers must pass kFillPart or
// kOutlinePart themselves; a pointer to another 'f' would not match.
igCacheEntry *entry_of(KWO_HEAPVAR *dest, uint32_t key, const char *part) {
  for (igCacheEntry *e = KWO_igSrcDestCacheSeek(dest, key, nullptr, nullptr); e; e = igSrcDestCacheNext(key, e))
    if (e->user[0] == part) return e;
  return nullptr;
}

// The part's cache on the destination, made by make(errstate) and entered
// when there is none; the device's reason is said when it made none or the
// entry could not be added, and the part is left out.
template <typename Make>
void *cache_of(KWO_HEAPVAR *dest, KWO_DS_CONTEXT *dev, uint32_t key, const char *part, igCacheDeviceFree fn, Make make) {
  if (igCacheEntry *e = entry_of(dest, key, part)) return e->data;
  KWO_MSG_ERRSTATE st{};
  void *cache = make(&st);
  if (!cache) {
    // A device without the create function gives null and leaves the state untouched, so the part
    // is skipped without a message.
    if (st.global_code) KWO_MessageThrowErrstate(MSG_INFO, &st);
    return nullptr;
  }
  igCacheEntry *e = KWO_igSrcDestCacheInsert(dest, key, cache, fn, nullptr, MSG_SUPPRESS, &st);
  if (!e) {
    // The entry was refused, so nothing else holds the new cache and it has to be freed here.
    if (fn) fn(dev, cache, MSG_SUPPRESS, nullptr);
    KWO_MessageThrowErrstate(MSG_INFO, &st);
    return nullptr;
  }
  // Without this mark entry_of would miss the entry, and the next draw would build and insert
  // another cache under the same key.
  e->user[0] = const_cast<char *>(part);
  return cache;
}

// The shape's fill polygons and outline; the tables are static, so the
// caches may keep pointers into them.
void *polygon_cache(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, DIST *dist, KWO_DS_CONTEXT *dev, const igSymbolShape *shape) {
  return cache_of(dest, dev, s->id, &kFillPart, dist->DestroyPolygonCache, [&](KWO_MSG_ERRSTATE *st) -> void * {
    if (!dist->CreatePolygonCache) return nullptr;
    KWO_DS_POLYGON poly{};
    poly.vertices = shape->vertices;
    poly.values_per_vertex = 3;
    // Full table sizes are passed whatever the shape uses; the -1 written after the last chain
    // marks where its real entries stop.
    poly.vertex_count = IG_SYMBOL_VERTICES;
    poly.connectivity = shape->fill;
    poly.connectivity_length = IG_SYMBOL_CONN;
    return dist->CreatePolygonCache(dev, &poly, 0, MSG_SUPPRESS, st);
  });
}

void *polyline_cache(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, DIST *dist, KWO_DS_CONTEXT *dev, const igSymbolShape *shape) {
  return cache_of(dest, dev, s->id, &kOutlinePart, dist->DestroyPolylineCache, [&](KWO_MSG_ERRSTATE *st) -> void * {
    if (!dist->CreatePolylineCache) return nullptr;
    igPolylineCacheDesc line{};
    line.vertices = shape->vertices;
    line.values_per_vertex = 3;
    line.vertex_count = IG_SYMBOL_VERTICES;
    line.connectivity = shape->outline;
    line.connectivity_length = IG_SYMBOL_CONN;
    line.strip = 1;
    return dist->CreatePolylineCache(dev, &line, 0, MSG_SUPPRESS, st);
  });
}

void draw_shape(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, DIST *dist, KWO_DS_CONTEXT *dev, const igSymbolShape *shape,
                const igColor *color, const igColor *fill) {
  KWO_LONG *flags = og::lng(s, "FLAGS");
  // Must come before the cache lookups, or they would return caches of the old shape. The call
  // names no destination, only the symbol's id, so clearing the flag after one draw is enough.
  if (*flags & IG_SYMBOL_CHANGED) {
    KWO_MSG_ERRSTATE st{};
    KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st);
    *flags &= ~KWO_LONG{IG_SYMBOL_CHANGED};
  }
  KWO_MSG_ERRSTATE st{};
  // The fill goes first so that the outline is drawn after it, over its edge.
  if (*flags & IG_SYMBOL_FILLED) {
    if (void *cache = polygon_cache(s, dest, dist, dev, shape)) {
      // A null colour leaves whatever colour the device already has.
      if (fill) KWO_igSrcDestSetColor(dest, fill);
      dist->SetThickness(dev, 1.0f);
      dist->SetLighting(dev, 0, 0);
      dist->SetPrimitiveClass(dev, 2);
      dist->DrawPolygon(dev, cache, 0, &st);
    }
  }
  if (void *cache = polyline_cache(s, dest, dist, dev, shape)) {
    if (color) KWO_igSrcDestSetColor(dest, color);
    dist->SetThickness(dev, tag_float(s, "THICK"));
    dist->SetLighting(dev, 0, 0);
    dist->SetPrimitiveClass(dev, 1);
    dist->SetAntialias(dev, *og::lng(s, "ANTIALIAS"));
    dist->DrawPolyline(dev, cache, 0, &st);
  }
  // KWO_igSymbolDrawSelf restores the lock, alpha and matrix but not the thickness, so it is reset
  // here.
  dist->SetThickness(dev, 1.0f);
}

// An object symbol: its DRAW with the destination and the view, guarded
// against a symbol that draws itself again.
void draw_object(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, KWO_HEAPVAR *view, KWO_DS_CONTEXT *dev) {
  KWO_HEAPVAR *obj = KWO_ogObject(*og::ref(s, "DATA"));
  if (!obj) return;
  KWO_VARIABLE args[2]{};
  KWO_VARIABLE *argv[2] = {&args[0], &args[1]};
  args[0].type = args[1].type = TYP_OBJREF;
  args[0].value.hvid = dest->id;
  args[1].value.hvid = view ? view->id : 0;  // DRAW always takes the view
  // The flag is cleared by a destructor because DRAW may leave through an error jump; a flag left
  // set would make KWO_igSymbolDrawSelf skip this symbol from then on.
  struct Drawing {
    KWO_LONG *flags;
    ~Drawing() { *flags &= ~KWO_LONG{IG_SYMBOL_DRAWING}; }
  } drawing{og::lng(s, "FLAGS")};
  *drawing.flags |= IG_SYMBOL_DRAWING;
  igCallDrawMethodByName(dev, MSG_LONGJMP, "DRAW", obj, nullptr, 2, argv, nullptr);
}

}  // namespace

extern "C" void KWO_igSymbolDrawSelf(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, KWO_HEAPVAR *view, const float *baseline,
                                     const float *updir, const double *pos, int pos_dim, int own_colors) {
  if (!s || !dest || !pos || !KWO_ogIsA(s->id, "KWOGRSYMBOL")) return;
  og_sym::settle(s);
  DIST *dist = igSrcDestDist(dest);
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  if (!dist || !dev) return;
  const double *size = size_of(s);
  // The low byte is the shape number and the higher bits are state, so 0xFF must be masked off
  // before comparing shapes.
  const KWO_LONG flags = *og::lng(s, "FLAGS");
  const KWO_LONG shape = flags & 0xFF;
  // Both width and height must be zero to skip the draw; a size of 0 by 1 still goes ahead. The
  // DRAWING test stops a symbol reached again from inside its own DRAW.
  if ((size[0] == 0.0 && size[1] == 0.0) || (flags & IG_SYMBOL_DRAWING) || shape == 0) return;

  igColor color{}, fill{};
  const igColor *use_color = nullptr, *use_fill = nullptr;
  // Read before the lock may be set below, so that Restore puts back the caller's state and not
  // ours.
  const uint32_t locked_before = dev->flags & KWO_DS_COLORLOCK;
  if (own_colors) {
    for (auto [tag, rec, use] : {std::tuple{"COLOR", &color, &use_color}, std::tuple{"FILL_COLOR", &fill, &use_fill}}) {
      const KWO_HVID id = *og::ref(s, tag);
      // An unset colour is no error: its pointer stays null and draw_shape keeps the device's
      // colour.
      if (!id) continue;
      KWO_VARIABLE *v = og_attr::held(id);
      if (!v) return;  // a colour that went away under the symbol
      KWO_igInitColorFromVPTR(rec, v, 1);
      *use = rec;
    }
  } else {
    // The lock also covers an object symbol's DRAW, since it is held until Restore runs.
    dev->flags |= KWO_DS_COLORLOCK;
  }
  // The caller's colour lock and matrix are put back however the draw ends.
  struct Restore {
    DIST *dist;
    KWO_DS_CONTEXT *dev;
    uint32_t locked;
    bool pushed = false;
    ~Restore() {
      // Just the lock bit is put back; other device flags changed during the draw are kept.
      dev->flags = (dev->flags & ~uint32_t{KWO_DS_COLORLOCK}) | locked;
      dist->SetAlpha(dev, 1.0f);
      if (pushed) dist->PopMatrix(dev, MSG_SUPPRESS, nullptr);
    }
  } restore{dist, dev, locked_before};

  dist->SetAlpha(dev, tag_float(s, "ALPHA_CHANNEL"));
  if (!dist->PushMatrix(dev, MSG_SUPPRESS, nullptr)) return;
  // Set after the push succeeded, so a failed push is not answered by a pop.
  restore.pushed = true;
  double m[16];
  identity(m);
  // Move, turn and scale are multiplied in this order, so a vertex is scaled first and moved last.
  // Unturned, vertex x = 1 with size 2 at position 5 lands at 7, not at 12.
  m[12] = pos[0];
  m[13] = pos[1];
  // A two-element position has no pos[2] to read.
  m[14] = pos_dim >= 3 ? pos[2] : 0.0;
  dist->MultMatrix(dev, m);
  static const float kBaseline[3] = {1, 0, 0}, kUp[3] = {0, 1, 0};
  igTextOrientationMatrix(baseline ? baseline : kBaseline, updir ? updir : kUp, 0, 0, m);
  dist->MultMatrix(dev, m);
  identity(m);
  m[0] = size[0];
  m[5] = size[1];
  m[10] = size[2];
  dist->MultMatrix(dev, m);

  if (shape == IG_SYMBOL_OBJECT) {
    draw_object(s, dest, view, dev);
  } else if (const igSymbolShape *table = igSymbolGetShape(static_cast<int>(shape))) {
    draw_shape(s, dest, dist, dev, table, use_color, use_fill);
  }
}

// Gives the eight corners of the turned box, not an axis-aligned one. A missing object, or one
// that is neither a model nor a graphic, leaves the box a point at pos.
extern "C" void igSymbolGetBounds(KWO_HEAPVAR *s, const double pos[3], const float *baseline, const float *updir,
                                  double margin, double corners[8][3]) {
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  og_sym::settle(s);
  const KWO_LONG shape = *og::lng(s, "FLAGS") & 0xFF;
  if (shape == IG_SYMBOL_OBJECT) {
    KWO_HEAPVAR *obj = KWO_ogObject(*og::ref(s, "DATA"));
    if (obj && KWO_ogIsA(obj->id, "KWOGRMODEL")) {
      double r[3][2];
      igModelGetXYZRange(obj, r[0], r[1], r[2], 0, 0);
      for (int a = 0; a < 3; ++a) lo[a] = r[a][0], hi[a] = r[a][1];
    } else if (obj && KWO_ogIsA(obj->id, "KWOGRGRAPHIC")) {
      static const char *const kRange[3] = {"XRANGE", "YRANGE", "ZRANGE"};
      static const char *const kConv[3] = {"XCOORD_CONV", "YCOORD_CONV", "ZCOORD_CONV"};
      for (int a = 0; a < 3; ++a) {
        const double *r = static_cast<const double *>(KWO_ogTag(obj, kRange[a]));
        const double *c = static_cast<const double *>(KWO_ogTag(obj, kConv[a]));
        // A negative scale reverses the range, hence the min and max: offset 1 and scale -2 take
        // 0..3 to 1 and -5, stored as -5..1.
        const double x0 = c[0] + c[1] * r[0], x1 = c[0] + c[1] * r[1];
        lo[a] = std::min(x0, x1), hi[a] = std::max(x0, x1);
      }
    }
  } else if (const igSymbolShape *table = shape ? igSymbolGetShape(static_cast<int>(shape)) : nullptr) {
    // The shape's own vertices: the unused rows of the table are not part of it.
    bool first = true;
    // Each step jumps a count and its indices: for 2,0,1,2,2,3,-1 i goes 0, 3, 6 and stops at the
    // -1.
    for (int i = 0; i < IG_SYMBOL_CONN && table->outline[i] > 0; i += table->outline[i] + 1)
      for (int j = 1; j <= table->outline[i] && i + j < IG_SYMBOL_CONN; ++j) {
        const float *v = table->vertices[table->outline[i + j]];
        for (int a = 0; a < 3; ++a) {
          // The first vertex replaces the starting zeros, which would otherwise pull the origin
          // into every box.
          lo[a] = first ? v[a] : std::min(lo[a], double{v[a]});
          hi[a] = first ? v[a] : std::max(hi[a], double{v[a]});
        }
        first = false;
      }
  }
  const double *size = size_of(s);
  double span = 0.0;
  for (int a = 0; a < 3; ++a) {
    lo[a] *= size[a], hi[a] *= size[a];
    // A negative size turns the interval round; the span and margin below need lo <= hi.
    if (lo[a] > hi[a]) std::swap(lo[a], hi[a]);
    span = std::max(span, hi[a] - lo[a]);
  }
  // The margin is a share of the longest side, added on all axes, so flat shapes gain depth. For a
  // square of side 2 and margin 0.1, x becomes -1.2..1.2 and z -0.2..0.2.
  for (int a = 0; a < 3; ++a) lo[a] -= span * margin, hi[a] += span * margin;
  static const float kBaseline[3] = {1, 0, 0}, kUp[3] = {0, 1, 0};
  double m[16];
  igTextOrientationMatrix(baseline ? baseline : kBaseline, updir ? updir : kUp, 0, 0, m);
  // The bits of k choose the high side of x, y and z: corner 5 is high x, low y, high z.
  for (int k = 0; k < 8; ++k) {
    const double p[3] = {(k & 1) ? hi[0] : lo[0], (k & 2) ? hi[1] : lo[1], (k & 4) ? hi[2] : lo[2]};
    for (int a = 0; a < 3; ++a) corners[k][a] = m[a] * p[0] + m[4 + a] * p[1] + m[8 + a] * p[2] + pos[a];
  }
}
