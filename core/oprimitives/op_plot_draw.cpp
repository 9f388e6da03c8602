// KWOgrPlot drawing: one polyline cache per destination in its graphics
// cache, pointing into the plot's line record, the line state around
// DrawPolyline, then a KWOgrSymbol at each valid point inside the cut ranges.
#include <cstring>
#include <vector>

#include "kwo/ds_polyline.h"
#include "kwo/ds_services.h"
#include "kwo/og_dest.h"
#include "kwo/og_graphic.h"
#include "kwo/og_palette.h"
#include "kwo/og_symbol.h"
#include "ograph/og_graphic_common.h"
#include "ograph/og_palette_util.h"
#include "op_data.h"
#include "op_plot.h"
#include "op_util.h"

namespace {

using namespace op_plot;

KWO_HVID *ref(KWO_HEAPVAR *s, const char *t) { return og::ref(s, t); }
KWO_LONG tag_long(KWO_HEAPVAR *s, const char *t) { return *og::lng(s, t); }
float tag_float(KWO_HEAPVAR *s, const char *t) { return *static_cast<float *>(KWO_ogTag(s, t)); }
const double *tag_pair(KWO_HEAPVAR *s, const char *t) { return static_cast<const double *>(KWO_ogTag(s, t)); }

void *build_cache(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, DIST *dist, KWO_DS_CONTEXT *dev, const LineData &L) {
  igPolylineCacheDesc d{};
  igColor vcol{};
  d.vertices = L.line_data();
  d.value_type = L.precision == 1 ? 1 : 0;
  d.values_per_vertex = 3;
  d.vertex_count = L.line_count;
  d.connectivity = L.conn.data();
  d.connectivity_length = L.conn_len;
  d.strip = 1;
  if (KWO_VARIABLE *vc = og_attr::held(*ref(s, "VERTCOLORS"))) {
    KWO_igInitColorFromVPTR(&vcol, vc, 0);
    d.vertex_colors = &vcol;
  }
  d.vertex_attribute_list = static_cast<int32_t>(*ref(s, "HVIDVERTATTRLIST"));
  d.data_id = 0;
  KWO_MSG_ERRSTATE st{};
  void *cache = dist->CreatePolylineCache ? dist->CreatePolylineCache(dev, &d, 0, MSG_SUPPRESS, &st) : nullptr;
  if (!cache) {
    op_data::no_cache(st, "the device made no polyline cache");
    return nullptr;
  }
  if (!op_data::enter_cache(s, dest, dev, cache, dist->DestroyPolylineCache)) return nullptr;
  return cache;
}

// Symbol g of the list at point g (valid or not, the list taken in turn),
// in the vertex colours counted over the valid points.
void draw_symbols(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, KWO_HEAPVAR *view, DIST *dist, KWO_DS_CONTEXT *dev,
                  const LineData &L) {
  KWO_VARIABLE *syms = og_attr::held(*ref(s, "PSYMBOL"));
  if (!syms || syms->type != TYP_OBJREF) return;
  const std::vector<KWO_HVID> ids = og::objrefs(syms);
  if (ids.empty()) return;
  KWO_VARIABLE *vc = og_attr::held(*ref(s, "VERTCOLORS"));
  igColor vcol{};
  KWO_DS_CRAYON crayon{};
  if (vc) {
    KWO_igInitColorFromVPTR(&vcol, vc, 0);
    KWO_MSG_ERRSTATE st{};
    if (!KWO_DSPrepareCrayons(&crayon, dev, &vcol, MSG_SUPPRESS, &st)) return;
  }
  const KWO_LONG fl = tag_long(s, "PLOTFLAGS");
  const double *xr = tag_pair(s, "XRANGE"), *yr = tag_pair(s, "YRANGE");
  const double xlo = xr[0], xhi = xr[1], ylo = yr[0], yhi = yr[1];
  const KWO_HVID dest_id = dest->id, self_id = s->id;
  int64_t valid = 0;
  for (int32_t g = 0; g < L.points; ++g) {
    const KWO_HVID id = ids[static_cast<size_t>(g) % ids.size()];
    if (!L.flags[g]) continue;
    if (vc) {
      op_data::symbol_color(dist, dev, &crayon, vcol, valid);
      ++valid;
    }
    double pos[3];
    L.point(g, pos);
    const bool out = ((fl & kCutY) && (pos[1] < ylo || pos[1] > yhi)) || ((fl & kCutX) && (pos[0] < xlo || pos[0] > xhi));
    if (!out)
      if (KWO_HEAPVAR *sym = KWO_ogObject(id)) KWO_igSymbolDrawSelf(sym, dest, view, nullptr, nullptr, pos, 3, vc == nullptr);
    dev->flags &= ~static_cast<uint32_t>(KWO_DS_ALPHALOCK);
    // A symbol's draw may have destroyed the destination or the plot, or
    // freed its line.
    if (!og_gr::device_alive(dest_id, dev) || KWO_HeapVarHashFind(self_id) != s || line_of(s) != &L) return;
  }
}

void draw_line(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, KWO_HEAPVAR *view, DIST *dist, KWO_DS_CONTEXT *dev, void *cache,
               const LineData &L) {
  KWO_MSG_ERRSTATE st{};
  dist->PushName(dev, static_cast<int32_t>(s->id));
  dist->SetLighting(dev, 0, 0);
  dist->SetPrimitiveClass(dev, 1);
  dist->SetShading(dev, 0);
  dist->SetThickness(dev, tag_float(s, "THICK"));
  dist->SetAntialias(dev, static_cast<int32_t>(tag_long(s, "ANTIALIAS")));
  if (KWO_GrSetLineStyleMask(static_cast<int32_t>(tag_long(s, "LINESTYLE")), dist, dev) && dist->DrawPolyline)
    dist->DrawPolyline(dev, cache, 0, &st);
  KWO_GrSetLineStyleMask(0x1FFFF, dist, dev);
  dist->SetThickness(dev, 1.0f);
  const KWO_HVID dest_id = dest->id;
  draw_symbols(s, dest, view, dist, dev, L);
  if (!og_gr::device_alive(dest_id, dev)) return;
  dist->PopName(dev);
  dist->SetAlpha(dev, 1.0f);
}

}  // namespace

namespace op_plot {

void draw_self(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  if (!restore(s, MSG_RET, nullptr)) return;
  op_data::DrawTarget t;
  if (!op_data::draw_target(argv[1], argv[2], t) || !*ref(s, "DATA")) return;
  // Data another plot changed through the shared data object: the line is
  // made again from it, not drawn as it was.
  if (igGraphicGetDataDirty(s) || !line_of(s)) {
    build_line(s);
    igGraphicSetDataDirty(s, 0);
  }
  const LineData *L = line_of(s);
  if (!L) return;
  const bool mapped = og_attr::held(*ref(s, "VERTCOLORS")) != nullptr;
  igCacheEntry *entry = op_data::current_entry(s, t.dest, t.dev->paletteId, mapped);
  void *cache = entry ? entry->data : build_cache(s, t.dest, t.dist, t.dev, *L);
  if (cache) draw_line(s, t.dest, t.view, t.dist, t.dev, cache, *L);
}

}  // namespace op_plot
