// KWOgrContour drawing: one cache record per destination holding a polyline
// (lines) or polygon (bands) cache per level and a polyline cache per
// level's downhill ticks, drawn with each level's colour, line style,
// thickness or fill pattern through the destination's DIST.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "an_contour_obj.h"
#include "kwo/ds_polygon.h"
#include "kwo/ds_polyline.h"
#include "kwo/og_dest.h"
#include "kwo/og_graphic.h"
#include "kwo/oprimitives.h"
#include "ograph/og_graphic_common.h"
#include "ograph/og_palette_util.h"
#include "ograph/og_util.h"
#include "oprimitives/op_data.h"
#include "oprimitives/op_polyline_labels.h"

namespace kwo_contour_og {
namespace {

// The caches of one object on one destination.
struct ContourCache {
  // The number of levels when the record was built. main has one entry per level and ticks has as
  // many or none; a null entry means there is nothing to draw.
  int32_t count = 0;
  // The generation of the level records the caches were built from, compared on each draw to find
  // caches that are out of date.
  uint64_t generation = 0;
  // The free functions are stored because main holds polygon caches for bands and polyline caches
  // for lines, and the object's flags may have changed by the time the record is freed.
  igCacheDeviceFree main_free = nullptr;
  igCacheDeviceFree tick_free = nullptr;
  std::vector<void *> main, ticks;
};

// Handed to the destination's cache as the callback that frees a record, and called directly by
// build when the insert fails. The record itself is deleted even if the device offers no free
// functions.
void cache_free(KWO_DS_CONTEXT *dev, void *data, int action, KWO_MSG_ERRSTATE *errstate) {
  auto *c = static_cast<ContourCache *>(data);
  for (void *m : c->main)
    if (m && c->main_free) c->main_free(dev, m, action, errstate);
  for (void *t : c->ticks)
    if (t && c->tick_free) c->tick_free(dev, t, action, errstate);
  delete c;
}

// Answers null when the device cannot cache polylines, there are no vertices or creation fails,
// and the level's line is then skipped. The descriptor only points at the vertices and
// connectivity, so these must outlive the cache if the device keeps the pointers.
void *line_cache(DIST *dist, KWO_DS_CONTEXT *dev, const std::vector<double> &coords, const int32_t *conn,
                 int32_t conn_len, int strip, const double *extra = nullptr) {
  if (!dist->CreatePolylineCache || coords.empty()) return nullptr;
  igPolylineCacheDesc d{};
  d.vertices = coords.data();
  d.value_type = 1;
  d.values_per_vertex = 3;
  // Coordinates are x, y, z triples, so 12 numbers make 4 vertices.
  d.vertex_count = static_cast<int32_t>(coords.size() / 3);
  d.connectivity = conn;
  d.connectivity_length = conn_len;
  d.extra_vertices = extra;
  d.strip = strip;
  KWO_MSG_ERRSTATE st{};
  void *c = dist->CreatePolylineCache(dev, &d, 0, MSG_SUPPRESS, &st);
  if (!c) op_data::no_cache(st, "the device made no polyline cache");
  return c;
}

void *band_cache(DIST *dist, KWO_DS_CONTEXT *dev, const KWO_CONTOUR_LEVEL &lv) {
  if (!dist->CreatePolygonCache || lv.coords.empty() || lv.conn.empty()) return nullptr;
  KWO_DS_POLYGON poly{};
  poly.vertices = lv.coords.data();
  poly.value_type = 1;
  poly.values_per_vertex = 3;
  poly.vertex_count = static_cast<int32_t>(lv.coords.size() / 3);
  poly.connectivity = lv.conn.data();
  poly.connectivity_length = static_cast<int32_t>(lv.conn.size());
  KWO_MSG_ERRSTATE st{};
  int32_t owns = 0;
  // The hints may be allocated here, and owns records that for whoever has to free them.
  if (!igPolyCacheBuildHints(&poly, &owns, MSG_RET, &st)) return nullptr;
  void *c = dist->CreatePolygonCache(dev, &poly, owns, MSG_SUPPRESS, &st);
  if (!c) {
    // The device made no cache and so did not take the hints over; they are freed here if they
    // were allocated for this polygon.
    if (owns & KWO_DS_POLY_OWNS_HINTS) KWO_MemFreeErrstate(poly.hints, "polygon hints");
    op_data::no_cache(st, "the device made no polygon cache");
  }
  return c;
}

// Makes the caches for every level and files them with the destination, which then owns them.
// Answers null if they could not be filed.
ContourCache *build(KWO_HEAPVAR *s, const op_data::DrawTarget &t, ContourLevels &lv) {
  const KWO_LONG fl = *og::lng(s, "CONTOURFLAGS");
  // Downhill ticks belong to lines only; filled bands get none even if the flag is set.
  const bool fill = (fl & kFill) != 0, ticks = !fill && (fl & kDownhill);
  auto *c = new ContourCache;
  c->count = lv.L;
  c->generation = lv.generation;
  c->main_free = fill ? t.dist->DestroyPolygonCache : t.dist->DestroyPolylineCache;
  c->tick_free = t.dist->DestroyPolylineCache;
  c->main.assign(static_cast<size_t>(std::max(lv.L, 0)), nullptr);
  if (ticks) c->ticks.assign(c->main.size(), nullptr);
  for (int i = 0; i < lv.L; ++i) {
    const KWO_CONTOUR_LEVEL &level = lv.rec.levels[static_cast<size_t>(i)];
    // A labelled line is drawn with the gaps cut around its labels.
    const igPolylineLabelInfo *cut =
        !fill && static_cast<size_t>(i) < lv.labels.size() ? lv.labels[static_cast<size_t>(i)].info.get() : nullptr;
    // No gapped connectivity means nothing was cut, so the level falls back to its full line.
    if (cut && cut->gapped.empty()) cut = nullptr;
    if (!level.coords.empty() && fill)
      c->main[static_cast<size_t>(i)] = band_cache(t.dist, t.dev, level);
    else if (!level.coords.empty() && cut)
      c->main[static_cast<size_t>(i)] =
          line_cache(t.dist, t.dev, level.coords, cut->gapped.data(), static_cast<int32_t>(cut->gapped.size()), 1,
                     cut->ends_used > 0 ? cut->ends_d.data() : nullptr);
    else if (!level.coords.empty())
      c->main[static_cast<size_t>(i)] =
          line_cache(t.dist, t.dev, level.coords, level.conn.data(), static_cast<int32_t>(level.conn.size()), 1);
    // Ticks are cached apart from the line, without connectivity, because they are drawn in their
    // own line style.
    if (ticks && !level.ticks.empty())
      c->ticks[static_cast<size_t>(i)] = line_cache(t.dist, t.dev, level.ticks, nullptr, 0, 0);
  }
  KWO_MSG_ERRSTATE st{};
  if (!KWO_igSrcDestCacheInsert(t.dest, s->id, c, cache_free, nullptr, MSG_SUPPRESS, &st)) {
    // The destination did not take the record, so it is still owned here and must be freed before
    // returning.
    cache_free(t.dev, c, 4, nullptr);
    KWO_MessageThrowErrstate(MSG_RET, &st);
    return nullptr;
  }
  // The caches now match the object, so the next draw can look them up instead of destroying them.
  KWO_igGraphicSetDirty(s, 0);
  return c;
}

// Element i (cycling) of a held per-level list.
template <class T> const T *cycled(KWO_VARIABLE *v, int i) {
  if (!v) return nullptr;
  // A scalar counts as a list of one, read from the variable itself. With 3 entries, level 4 uses
  // entry 1. The list must not be empty, and T must match its element type.
  const KWO_MEMINT n = (v->flags & VAR_ARRAY) ? v->value.arr->n_elts : 1;
  const T *p = reinterpret_cast<const T *>((v->flags & VAR_ARRAY) ? v->value.arr->data
                                                                   : reinterpret_cast<UCHAR *>(&v->value));
  return p + static_cast<KWO_MEMINT>(i) % n;
}

// Level colour i of C_COLOR on the destination (RGBA sets its alpha too).
void level_color(const op_data::DrawTarget &t, KWO_VARIABLE *colors, int i) {
  if (!colors) return;
  igColor c{};
  // A vector is a list of palette indexes, not one colour.
  igGetColorArrayElement(&c, colors, i, 0);
  KWO_igSrcDestSetColor(t.dest, &c);
  // Alpha goes from 0 to 255 down to 0 to 1. It stays set on the device, so draw_lines puts the
  // object's own alpha back after each level.
  if (c.flags & IG_COLOR_ALPHA) t.dist->SetAlpha(t.dev, c.color[3] / 255.0f);
}

// C_LINESTYLE entry i: a style code, or a (repeat, pattern) pair.
void level_linestyle(const op_data::DrawTarget &t, KWO_VARIABLE *styles, int i) {
  if (!styles) return;
  const KWO_ARRAY *a = styles->value.arr;
  const auto *p = reinterpret_cast<const KWO_LONG *>(a->data);
  // Two dimensions mean (repeat, pattern) pairs, and the cycling then goes by pair rather than by
  // element.
  if (a->n_dim == 2) {
    const KWO_MEMINT pairs = a->n_elts / 2;
    const KWO_MEMINT k = static_cast<KWO_MEMINT>(i) % pairs;
    KWO_LONG repeat = p[2 * k];
    repeat = repeat < 2 ? 1 : (repeat > 255 ? 255 : repeat);
    // The pattern takes the low 16 bits and the repeat the bits above: repeat 2 with pattern
    // 0xF0F0 gives 0x2F0F0. The clamp to 1 to 255 keeps the repeat within eight bits.
    KWO_GrSetLineStyleMask(static_cast<int32_t>((p[2 * k + 1] & 0xFFFF) | (repeat << 16)), t.dist, t.dev);
  } else {
    KWO_GrSetLineStyleMask(static_cast<int32_t>(*cycled<KWO_LONG>(styles, i)), t.dist, t.dev);
  }
}

float alpha_of(KWO_HEAPVAR *s) { return *static_cast<float *>(KWO_ogTag(s, "ALPHACHANNEL")); }

// The level colour again after a label that set its own.
void restore_level_color(KWO_HEAPVAR *s, const op_data::DrawTarget &t, KWO_VARIABLE *colors, int i) {
  // Uses the level colour when there is one, otherwise the object's COLOR; with neither, the
  // device's colour is left as it is.
  if (colors) {
    level_color(t, colors, i);
  } else if (KWO_VARIABLE *own = og_attr::held(*og::ref(s, "COLOR"))) {
    igColor c{};
    KWO_igInitColorFromVPTR(&c, own, 1);
    KWO_igSrcDestSetColor(t.dest, &c);
  }
}

// The labels of level i, in label order; false when the device went away.
bool draw_labels(KWO_HEAPVAR *s, const op_data::DrawTarget &t, const ContourLabels &l, KWO_VARIABLE *colors,
                 KWO_VARIABLE *use_color, int i, KWO_VARIABLE *dest_var, KWO_VARIABLE *view_var) {
  if (!l.info || t.dev->quality == 0) return true;
  const bool own = use_color && *cycled<UCHAR>(use_color, i) != 0;
  const bool has_color = og_attr::held(*og::ref(s, "COLOR")) != nullptr;
  // The symbol arrays have entries for symbols only, three numbers each, so symbols are counted
  // apart from labels. For text, symbol, symbol the second symbol is number 1 and starts at
  // element 3.
  int64_t sym = 0;
  for (const igLabeledPolyline &e : l.info->lines)
    for (int64_t q = 0; q < e.label_count; ++q) {
      const size_t k = static_cast<size_t>(e.first_slot + q);
      KWO_HEAPVAR *o = KWO_ogObject(l.objects[k]);
      const bool text = l.info->is_text[k] != 0;
      // The count moves on before the test for a missing object, so a destroyed symbol still uses
      // up its place and later ones keep their own positions.
      const int64_t sn = text ? -1 : sym++;
      if (!o) continue;
      bool changed = false;
      if (!igLabelDrawOne(o, text, text ? nullptr : &l.info->sym_pos[static_cast<size_t>(3 * sn)],
                          text ? nullptr : &l.info->sym_dir[static_cast<size_t>(3 * sn)],
                          text ? nullptr : &l.info->sym_up[static_cast<size_t>(3 * sn)], own, nullptr, false, dest_var,
                          view_var, t.dist, t.dev, &changed))
        return false;
      if (own && has_color) restore_level_color(s, t, colors, i);
    }
  return true;
}

// Draws level by level: the line, its labels, then its downhill ticks. Lists that are not set
// leave the device's current value in force.
void draw_lines(KWO_HEAPVAR *s, const op_data::DrawTarget &t, ContourCache &c, const ContourLevels &lv,
                KWO_VARIABLE *dest_var, KWO_VARIABLE *view_var) {
  KWO_MSG_ERRSTATE st{};
  t.dist->SetLighting(t.dev, 0, 0);
  t.dist->SetPrimitiveClass(t.dev, 1);
  t.dist->SetShading(t.dev, *og::lng(s, "SHADING"));
  KWO_VARIABLE *colors = og_attr::held(*og::ref(s, "C_COLOR"));
  KWO_VARIABLE *styles = og_attr::held(*og::ref(s, "C_LINESTYLE"));
  KWO_VARIABLE *thick = og_attr::held(*og::ref(s, "C_THICK"));
  KWO_VARIABLE *use_color = og_attr::held(*og::ref(s, "C_USE_LABEL_COLOR"));
  t.dist->SetAlpha(t.dev, alpha_of(s));
  t.dist->SetAntialias(t.dev, *og::lng(s, "ANTIALIAS"));
  const bool downhill = (*og::lng(s, "CONTOURFLAGS") & kDownhill) != 0;
  for (int i = 0; i < c.count; ++i) {
    if (void *m = c.main[static_cast<size_t>(i)]) {
      level_color(t, colors, i);
      if (thick) t.dist->SetThickness(t.dev, *cycled<float>(thick, i));
      level_linestyle(t, styles, i);
      t.dist->DrawPolyline(t.dev, m, 0, &st);
    }
    // Labels follow their own line, so they go on top of it. A false answer means the device is
    // gone, so nothing more is sent to it, not even the resets at the end.
    if (static_cast<size_t>(i) < lv.labels.size() &&
        !draw_labels(s, t, lv.labels[static_cast<size_t>(i)], colors, use_color, i, dest_var, view_var))
      return;
    // A level colour with its own alpha may have changed the device's, so the object's is put back
    // before the ticks and the next level.
    t.dist->SetAlpha(t.dev, alpha_of(s));
    if (downhill) {
      // Repeat 1 with all 16 pattern bits on is a solid line, so ticks stay solid whatever style
      // the level's line has.
      KWO_GrSetLineStyleMask(0x1FFFF, t.dist, t.dev);
      if (!c.ticks.empty() && c.ticks[static_cast<size_t>(i)])
        t.dist->DrawPolyline(t.dev, c.ticks[static_cast<size_t>(i)], 0, &st);
    }
  }
  // Line style and thickness stay set on the device, so they go back to solid and 1 for whatever
  // is drawn next.
  KWO_GrSetLineStyleMask(0x1FFFF, t.dist, t.dev);
  t.dist->SetThickness(t.dev, 1.0f);
}

// Draws the filled levels in order with lighting on. A level without a cache is skipped but keeps
// its number, so the colours and patterns of later levels do not shift.
void draw_bands(KWO_HEAPVAR *s, const op_data::DrawTarget &t, ContourCache &c) {
  KWO_MSG_ERRSTATE st{};
  t.dist->SetLighting(t.dev, 1, 0);
  if (*og::lng(t.dest, "COLORMODEL") == 1) {
    const int32_t m[3] = {1, og::lng(s, "SHADERANGE")[0], og::lng(s, "SHADERANGE")[1]};
    t.dist->SetMaterial(t.dev, m);
  }
  t.dist->SetShading(t.dev, *og::lng(s, "SHADING"));
  t.dist->SetPrimitiveClass(t.dev, 2);
  KWO_VARIABLE *colors = og_attr::held(*og::ref(s, "C_COLOR"));
  KWO_VARIABLE *patterns = og_attr::held(*og::ref(s, "C_FILLPATTERN"));
  t.dist->SetAlpha(t.dev, alpha_of(s));
  const KWO_LONG offset = *og::lng(s, "DEPTHOFFSET");
  for (int i = 0; i < c.count; ++i) {
    void *m = c.main[static_cast<size_t>(i)];
    if (!m) continue;
    level_color(t, colors, i);
    if (patterns) igPatternApply(*cycled<KWO_HVID>(patterns, i), t.dist, t.dev);
    if (offset) t.dist->SetDepthOffset(t.dev, offset);
    t.dist->DrawPolygon(t.dev, m, 0, &st);
  }
  // Clears the last level's pattern and depth offset, which would otherwise carry over to the next
  // object drawn.
  igPatternApply(0, t.dist, t.dev);
  if (offset) t.dist->SetDepthOffset(t.dev, 0);
}

// A planar line contour whose labels stay readable (orientation mode 2) is
// relabelled when the view turns it upside down or back.
void upright_labels(KWO_HEAPVAR *s, KWO_HEAPVAR *view) {
  KWO_LONG &fl = *og::lng(s, "CONTOURFLAGS");
  KWO_VARIABLE *orient = og_attr::held(*og::ref(s, "C_USE_LABEL_ORIENTATION"));
  // Only unfilled planar contours are concerned, and the first orientation entry decides for all
  // levels.
  if (!orient || (fl & (kFill | kPlanar)) != kPlanar || *cycled<UCHAR>(orient, 0) != 2) return;
  double m[16];
  if (!KWO_igGraphicGetCTM(s, view, 0, m, nullptr, 0)) return;
  // Row-major transform: the scales are the diagonal.
  const bool flipped = std::fabs(m[10] - 1.0) <= FLT_EPSILON && m[0] < 0 && m[5] < 0;
  // Labels are marked stale only when the state changes, not on each draw of a flipped view. A
  // half turn about z, with diagonal -1, -1, 1, counts as flipped.
  if (flipped == ((fl & kLabelsUpsideDown) != 0)) return;
  fl = flipped ? (fl | kLabelsUpsideDown) : (fl & ~kLabelsUpsideDown);
  fl |= kLabelsStale;
}

// Label objects destroyed since the labels were copied from them count as
// none from now on: they read back as null objects and the labels are made
// again without them.
void forget_dead_label_objects(KWO_HEAPVAR *s) {
  if (KWO_ogLiveRefs(og_attr::held(*og::ref(s, "C_LABEL_OBJECTS")))) *og::lng(s, "CONTOURFLAGS") |= kLabelsStale;
}

}  // namespace

// Brings levels, labels and ticks up to date, then draws from this destination's caches, building
// them first if they are missing or out of date.
void igContourDrawSelf(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  if (!igContourRestore(s, MSG_LONGJMP, nullptr)) return;
  op_data::DrawTarget t;
  if (!op_data::draw_target(argv[1], argv[2], t)) return;
  igCacheEntry *entry = nullptr;
  KWO_MSG_ERRSTATE st{};
  if (igGraphicGetDirty(s)) {
    // A change to the object makes its caches wrong on every destination, not just this one, so
    // all are destroyed. With entry left null, build runs below.
    KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st);
    KWO_igGraphicSetDirty(s, 0);
  } else {
    igCacheEntry *pred = nullptr;
    entry = KWO_igSrcDestCacheSeek(t.dest, s->id, nullptr, &pred);
  }
  // These two calls can mark the labels stale, so they must run before igContourPrepareLabels.
  upright_labels(s, t.view);
  forget_dead_label_objects(s);
  // Draw preparation: levels, labels and their gaps, then ticks.
  ContourLevels *lv = igContourLevels(s);
  if (!lv) return;
  const bool relabelled = igContourPrepareLabels(s, t.dest, t.view);
  igContourComputeTicks(s);
  // The gaps around labels are part of the cached lines, so new labels make the old caches
  // useless.
  if (relabelled && entry) {
    KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st);
    KWO_igGraphicSetDirty(s, 0);
    entry = nullptr;
  }
  if (entry && static_cast<ContourCache *>(entry->data)->generation != lv->generation) {
    // The caches point into records since remade.
    KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st);
    KWO_igGraphicSetDirty(s, 0);
    entry = nullptr;
  }
  // build is given the prepared levels, so it must come after labels and ticks are computed. A
  // cached record is used as it stands.
  ContourCache *c = entry ? static_cast<ContourCache *>(entry->data) : build(s, t, *lv);
  if (!c) return;
  bool any = false;
  for (void *m : c->main) any = any || m;
  for (void *m : c->ticks) any = any || m;
  // Leaves before PushName, so that the push and pop stay paired.
  if (!any) return;
  // The object's id is the name in force while its parts are drawn. Both drawing functions return
  // normally, even when draw_lines stops early, so PopName is still reached.
  t.dist->PushName(t.dev, static_cast<int32_t>(s->id));
  if (*og::lng(s, "CONTOURFLAGS") & kFill) draw_bands(s, t, *c);
  else draw_lines(s, t, *c, *lv, argv[1], argv[2]);
  t.dist->PopName(t.dev);
  // Puts the device back to fully opaque, since the object's or a level's alpha is still set.
  t.dist->SetAlpha(t.dev, 1.0f);
}

}  // namespace kwo_contour_og
