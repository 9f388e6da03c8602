// KWOgrPolyline drawing: one polyline cache per destination in its graphics
// cache, built through the device's CreatePolylineCache from pointers into
// the polyline's own arrays, then the line state around DrawPolyline.
#include <cstring>
#include <vector>

#include "kwo/ds_polyline.h"
#include "kwo/ds_services.h"
#include "kwo/og_symbol.h"
#include "kwo/og_dest.h"
#include "kwo/og_graphic.h"
#include "kwo/og_palette.h"
#include "ograph/og_graphic_common.h"
#include "ograph/og_palette_util.h"
#include "op_data.h"
#include "op_polyline.h"
#include "op_polyline_labels.h"
#include "op_util.h"

namespace {

using namespace op_pline;

KWO_HVID *ref(KWO_HEAPVAR *s, const char *t) { return og::ref(s, t); }
KWO_LONG tag_long(KWO_HEAPVAR *s, const char *t) { return *og::lng(s, t); }
float tag_float(KWO_HEAPVAR *s, const char *t) { return *static_cast<float *>(KWO_ogTag(s, t)); }
KWO_LONG *flags_of(KWO_HEAPVAR *s) { return og::lng(s, "POLYLINEFLAGS"); }

KWO_ARRAY *array_of(KWO_HVID id) {
  KWO_VARIABLE *v = og_attr::held(id);
  return v && (v->flags & VAR_ARRAY) ? v->value.arr : nullptr;
}

// Label work before the cache is used: placement when the labels moved,
// the text layouts on this destination, and the gaps when a layout
// changed. Answers whether the caches must be rebuilt.
bool prepare_labels(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, KWO_HEAPVAR *view) {
  bool relayout = false;
  // Label objects destroyed since the labels were placed count as none:
  // they read back as null objects and the labels are placed again.
  if (KWO_ogLiveRefs(og_attr::held(*ref(s, "LABEL_OBJECTS")))) *flags_of(s) |= kRelabel;
  // A record that is not this process's (read from a file) asks for placement.
  igPolylineLabelInfoOf(s);
  if (*flags_of(s) & kRelabel) {
    igPolylinePlaceLabels(s);
    relayout = true;
  }
  igPolylineLabelInfo *r = igPolylineLabelInfoOf(s);
  KWO_VARIABLE *objs = og_attr::held(*ref(s, "LABEL_OBJECTS"));
  igLabelObjectScan scan;
  if (!r || !objs || !igPolylineScanLabelObjects(objs, &scan)) return relayout;
  igLabelLayouts lay;
  int changed = 0;
  igPolylinePrepareLabelTexts(scan, dest, view, &lay, &changed);
  if (changed || relayout) {
    relayout = true;
    *flags_of(s) |= kRecutGaps;
  }
  if (*flags_of(s) & kRecutGaps) {
    KWO_VARIABLE *ng = og_attr::held(*ref(s, "LABEL_NOGAPS"));
    std::vector<UCHAR> nogaps{0};
    if (ng && (ng->flags & VAR_ARRAY) && ng->value.arr->n_elts > 0)
      nogaps.assign(ng->value.arr->data, ng->value.arr->data + ng->value.arr->n_elts);
    else if (ng)
      nogaps[0] = ng->value.c;
    igPolylineComputeLabels(igPolylineGeomOf(s), r, scan, og_attr::held(*ref(s, "VERTCOLORS")), nogaps.data(),
                            static_cast<int64_t>(nogaps.size()), static_cast<int>(tag_long(s, "SHADING")), lay, dest);
    *flags_of(s) &= ~kRecutGaps;
    // The caches read the gapped list, which the cut replaced.
    relayout = true;
  }
  return relayout;
}

struct Colors {
  igColor vert{}, part{};
};

// Builds the cache from the polyline's properties and enters it; nothing
// when the polyline cannot be drawn (a message says why where one is due).
void *build_cache(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, DIST *dist, KWO_DS_CONTEXT *dev) {
  KWO_ARRAY *conn = array_of(*ref(s, "POLYLINES"));
  KWO_VARIABLE *vc = og_attr::held(*ref(s, "VERTCOLORS"));
  KWO_VARIABLE *pc = og_attr::held(*ref(s, "PARTCOLORS"));
  Colors col;
  igColor end_col{};
  if (!vc && pc && !conn) {
    KWO_Message(KWO_M_GR2_PARTNOCONN, MSG_RET, "PART_COLORS", "POLYLINES");
    return nullptr;
  }
  KWO_VARIABLE *data = og_attr::held(*ref(s, "DATA"));
  if (!data || !(data->flags & VAR_ARRAY) || data->value.arr->dim[0] <= 0) return nullptr;
  if (!conn && og_attr::held(*ref(s, "PARTHIDE"))) {
    KWO_Message(KWO_M_GR2_PARTNOCONN, MSG_RET, "PART_HIDE", "POLYLINES");
    return nullptr;
  }
  KWO_ARRAY *va = data->value.arr;
  igPolylineCacheDesc d{};
  d.vertices = va->data;
  d.value_type = tag_long(s, "PRECISION") == 1 ? 1 : 0;
  d.values_per_vertex = static_cast<int32_t>(va->dim[0]);
  d.vertex_count = static_cast<int32_t>(va->n_elts / va->dim[0]);
  igPolylineLabelInfo *labels = igPolylineLabelInfoOf(s);
  if (labels) {
    if (labels->ends_used > 0)
      d.extra_vertices = d.value_type == 1 ? static_cast<const void *>(labels->ends_d.data()) : labels->ends_f.data();
    if (!labels->gapped.empty()) {
      d.connectivity = labels->gapped.data();
      d.connectivity_length = static_cast<int32_t>(labels->gapped.size());
    }
    if (!labels->part_map.empty()) d.part_index = labels->part_map.data();
  } else if (conn) {
    d.connectivity = reinterpret_cast<const int32_t *>(conn->data);
    d.connectivity_length = static_cast<int32_t>(conn->n_elts);
  }
  d.strip = 1;
  if (vc) {
    KWO_igInitColorFromVPTR(&col.vert, vc, 0);
    d.vertex_colors = &col.vert;
    if (labels && labels->end_colors) {
      if (KWO_VARIABLE *ec = og_attr::held(labels->end_colors)) {
        KWO_igInitColorFromVPTR(&end_col, ec, 0);
        d.extra_vertex_colors = &end_col;
      }
    }
  }
  if (pc) {
    KWO_igInitColorFromVPTR(&col.part, pc, 0);
    d.part_colors = &col.part;
  }
  if (KWO_ARRAY *h = array_of(*ref(s, "PARTHIDE"))) {
    d.hide_count = static_cast<int32_t>(h->n_elts);
    d.hide = h->data;
  }
  d.vertex_attribute_list = static_cast<int32_t>(*ref(s, "HVIDVERTATTRLIST"));
  d.data_id = static_cast<int32_t>(*ref(s, "DATA"));

  KWO_MSG_ERRSTATE st{};
  void *cache = dist->CreatePolylineCache ? dist->CreatePolylineCache(dev, &d, 0, MSG_SUPPRESS, &st) : nullptr;
  if (!cache) {
    op_data::no_cache(st, "the device made no polyline cache");
    return nullptr;
  }
  if (!op_data::enter_cache(s, dest, dev, cache, dist->DestroyPolylineCache)) return nullptr;
  return cache;
}

// The vertices a symbol goes on, in drawing order: every index of every
// non-empty POLYLINES entry (the walk stops at -1 or at an entry that runs
// past the list), else all vertices.
std::vector<int64_t> symbol_vertices(KWO_HEAPVAR *s, int64_t n) {
  std::vector<int64_t> out;
  KWO_ARRAY *conn = array_of(*ref(s, "POLYLINES"));
  if (!conn) {
    for (int64_t i = 0; i < n; ++i) out.push_back(i);
    return out;
  }
  const auto *c = reinterpret_cast<const int32_t *>(conn->data);
  const int64_t len = conn->n_elts;
  for (int64_t i = 0; i < len;) {
    const int32_t k = c[i];
    if (k < 0 || i + 1 + k > len) break;
    for (int32_t j = 0; j < k; ++j)
      if (c[i + 1 + j] >= 0 && c[i + 1 + j] < n) out.push_back(c[i + 1 + j]);
    i += 1 + k;
  }
  return out;
}

// A KWOgrSymbol at each vertex, the k-th vertex visited taking symbol k of
// the list (cyclically), in the vertex colours when the polyline has them.
void draw_symbols(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, KWO_HEAPVAR *view, DIST *dist, KWO_DS_CONTEXT *dev) {
  KWO_VARIABLE *syms = og_attr::held(*ref(s, "PSYMBOL"));
  KWO_VARIABLE *data = og_attr::held(*ref(s, "DATA"));
  if (!syms || syms->type != TYP_OBJREF || !data || !(data->flags & VAR_ARRAY)) return;
  std::vector<KWO_HVID> ids = og::objrefs(syms);
  KWO_ARRAY *va = data->value.arr;
  const int dim = static_cast<int>(va->dim[0]);
  if (ids.empty() || dim < 2 || dim > 3) return;
  const int64_t n = static_cast<int64_t>(va->n_elts / dim);
  KWO_VARIABLE *vc = og_attr::held(*ref(s, "VERTCOLORS"));
  igColor vcol{};
  KWO_DS_CRAYON crayon{};
  if (vc) {
    KWO_igInitColorFromVPTR(&vcol, vc, 0);
    KWO_MSG_ERRSTATE st{};
    if (!KWO_DSPrepareCrayons(&crayon, dev, &vcol, MSG_SUPPRESS, &st)) return;
  }
  const KWO_HVID dest_id = dest->id;
  const bool dbl = data->type == TYP_DOUBLE;
  const bool flt = data->type == TYP_FLOAT;
  int64_t visited = 0;
  for (int64_t v : symbol_vertices(s, n)) {
    const KWO_HVID id = ids[static_cast<size_t>(visited % static_cast<int64_t>(ids.size()))];
    if (vc) op_data::symbol_color(dist, dev, &crayon, vcol, visited);
    double pos[3] = {0, 0, 0};
    for (int k = 0; k < dim; ++k) {
      const int64_t at = v * dim + k;
      pos[k] = dbl ? reinterpret_cast<const double *>(va->data)[at]
                   : flt ? reinterpret_cast<const float *>(va->data)[at] : 0.0;
    }
    if (KWO_HEAPVAR *sym = KWO_ogObject(id)) KWO_igSymbolDrawSelf(sym, dest, view, nullptr, nullptr, pos, dim, vc == nullptr);
    dev->flags &= ~static_cast<uint32_t>(KWO_DS_ALPHALOCK);
    ++visited;
    // A symbol's draw may have destroyed the destination.
    if (!og_gr::device_alive(dest_id, dev)) return;
  }
}

void draw_cache(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, KWO_HEAPVAR *view, DIST *dist, KWO_DS_CONTEXT *dev, void *cache,
                KWO_VARIABLE *dest_var, KWO_VARIABLE *view_var) {
  igColor saved{};
  KWO_VARIABLE *color = og_attr::held(*ref(s, "COLOR"));
  if (color) KWO_igInitColorFromVPTR(&saved, color, 1);
  KWO_MSG_ERRSTATE st{};
  dist->PushName(dev, static_cast<int32_t>(s->id));
  dist->SetLighting(dev, 0, 0);
  dist->SetPrimitiveClass(dev, 1);
  dist->SetShading(dev, 1);
  dist->SetThickness(dev, tag_float(s, "THICK"));
  dist->SetShading(dev, static_cast<int32_t>(tag_long(s, "SHADING")));
  dist->SetAntialias(dev, static_cast<int32_t>(tag_long(s, "ANTIALIAS")));
  if (KWO_GrSetLineStyleMask(static_cast<int32_t>(tag_long(s, "LINESTYLE")), dist, dev) && dist->DrawPolyline)
    dist->DrawPolyline(dev, cache, 0, &st);
  KWO_GrSetLineStyleMask(0x1FFFF, dist, dev);
  dist->SetThickness(dev, 1.0f);
  const KWO_HVID dest_id = dest->id;
  draw_symbols(s, dest, view, dist, dev);
  if (!og_gr::device_alive(dest_id, dev)) return;
  if (color) KWO_igSrcDestSetColor(dest, &saved);
  dist->SetAlpha(dev, tag_float(s, "ALPHACHANNEL"));
  if (*ref(s, "LABEL_OBJECTS") && dev->quality != 0) {
    igPolylineDrawLabels(s, dest_var, view_var, dist, dev);
    if (!og_gr::device_alive(dest_id, dev)) return;
  }
  dist->PopName(dev);
  dist->SetAlpha(dev, 1.0f);
}

}  // namespace

namespace op_pline {

void draw_self(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  if (!restore(s, MSG_RET, nullptr)) return;
  // Drawn only on a destination within a view; anything else draws nothing.
  op_data::DrawTarget t;
  if (!op_data::draw_target(argv[1], argv[2], t)) return;
  KWO_HEAPVAR *dest = t.dest;
  DIST *dist = t.dist;
  KWO_DS_CONTEXT *dev = t.dev;
  // Shared data shrunk by another graphic: the list may name vertices that
  // are gone, so it is repaired before a cache reads them.
  if (igGraphicGetDataDirty(s)) {
    validate_connectivity(s);
    igGraphicUpdateDataRange(s);
    // The labels and their gaps were placed on the old vertices.
    *flags_of(s) |= kRelabel;
    KWO_igGraphicSetDirty(s, 1);
  }
  igCacheEntry *entry = op_data::current_entry(s, dest, dev->paletteId);
  // Caches on every destination read the label record's arrays, which a
  // relayout replaces.
  if (prepare_labels(s, dest, t.view)) {
    KWO_MSG_ERRSTATE st{};
    KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st);
    entry = nullptr;
  }
  if (*flags_of(s) & kLabelColors) igPolylineLabelColors(s);
  void *cache = entry ? entry->data : build_cache(s, dest, dist, dev);
  if (cache) draw_cache(s, dest, t.view, dist, dev, cache, argv[1], argv[2]);
}

}  // namespace op_pline
