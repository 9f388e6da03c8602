// DRAW_ROI: the regions of a KWOanROI or KWOanROIGroup argument for the
// vertex engine, and the joint fill of its closed regions. Each closed
// region becomes an edge list of the region scan converter; the lists are
// filled together row by row with the even-odd rule, spans going to the
// device through KWO_anFillSpan.
#include <cmath>
#include <vector>

#include "dgraphics_int.h"
#include "kwo.h"
#include "kwo/dgraphics_label.h"
#include "kwo/roi_edge.h"
#include "volumes/roi_int.h"

namespace {

// What the closed regions of one call share until they are filled.
struct GroupState {
  int32_t interior = 0;  // of the region being collected
  std::vector<KWO_AN_EDGE *> lists;
  int64_t ymin = 0, ymax = 0;
  bool any = false;
  // The fill record of the last collected region, with its own attributes
  // (vertex arrays of the region are not kept: the edges carry the depths).
  KWO_GR_FILL fill{};
  KWO_GR_ATTR attr{};
  int spacing = 0;
  ~GroupState() {
    for (KWO_AN_EDGE *&l : lists) KWO_anFreeEdgeList(&l);
  }
};

// The group of the DRAW_ROI call under way (interpreter thread only).
GroupState *g_group = nullptr;

int64_t raster_span(const KWO_GR_DEVICE *dev) {
  const double w = dev->x_size, h = dev->y_size;
  return static_cast<int64_t>(std::sqrt(w * w + h * h)) + 1;
}

kwo_dg::RoiRegion region_of(KWO_HEAPVAR *hv, bool *missing) {
  og_attr::settle(hv, {"DATA"});
  roi::Rec r = roi::rec_of(hv);
  KWO_VARIABLE *v = roi::store(r);
  *missing = v == nullptr;
  KWO_MEMINT n = *r.nused;
  if (v && n > v->value.arr->n_elts / 3) n = v->value.arr->n_elts / 3;
  return {v, n < 0 ? 0 : n, static_cast<int>(*r.type), (*r.flags & roi::kInterior) != 0};
}

}  // namespace

namespace kwo_dg {

std::vector<RoiRegion> roi_regions(KWO_VARIABLE *arg) {
  if (arg->type != TYP_OBJREF || (arg->flags & VAR_ARRAY)) KWO_MessageVE_REQOBJREF(arg, MSG_LONGJMP);
  const KWO_HVID id = arg->value.hvid;
  KWO_HEAPVAR *hv = KWO_ObjValidate(id, MSG_LONGJMP);
  std::vector<RoiRegion> out;
  bool missing = false;
  if (KWO_ogIsA(id, "KWOANROI")) {
    RoiRegion r = region_of(hv, &missing);
    if (!missing) out.push_back(r);
    return out;
  }
  if (!KWO_ogIsA(id, "KWOANROIGROUP")) KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, "1", "KWOanROI or KWOanROIGroup");
  for (const roi::Rec &m : roi::members(hv)) {
    RoiRegion r = region_of(m.hv, &missing);
    // A region without data ends the call; those before it are drawn.
    if (missing) break;
    out.push_back(r);
  }
  return out;
}

RoiGroup::RoiGroup() : outer_(g_group) { g_group = new GroupState; }

RoiGroup::~RoiGroup() {
  delete g_group;
  g_group = static_cast<GroupState *>(outer_);
}

void RoiGroup::set_interior(int interior) {
  if (g_group) g_group->interior = interior;
}

void RoiGroup::finish() {
  if (g_group && g_group->any) KWO_GraphRoiGroupFill(&g_group->fill);
}

}  // namespace kwo_dg

extern "C" {

void KWO_GraphRoiCollectEdges(KWO_LONG *x, KWO_LONG *y, int n, KWO_GR_FILL *fill) {
  GroupState *g = g_group;
  if (!g || n < 3) return;
  KWO_GR_DEVICE *dev = kwo_dg::require_device();
  g->attr = *fill->attr;
  g->fill = *fill;
  g->fill.attr = &g->attr;
  g->fill.z = nullptr;
  g->fill.colors = nullptr;
  g->fill.perspective = nullptr;
  g->fill.image_coord = nullptr;
  kwo_dg::FillSpanState st{&g->fill, dev, 0.0f, 0.0f, 0, {}};
  g->spacing = kwo_dg::software_fill_setup(x, y, n, &g->fill, &st);
  if (g->spacing == 0) return;
  // The converter reads the region's depths from the caller's record; each
  // region is a polygon of its own, an interior one a hole, as in the
  // group's mask.
  KWO_AN_RASTER raster{};
  raster.width = dev->x_size;
  raster.height = dev->y_size;
  raster.data = fill;
  raster.rule = 1;
  raster.output = 1;
  raster.singleRow = 1;
  if (g->lists.capacity() == 0) g->lists.reserve(10);
  KWO_AN_EDGE *list = KWO_anMaskScanConvert(static_cast<int32_t>(g->lists.size()), x, y, n, g->interior, &raster);
  if (!list) return;
  g->lists.push_back(list);
  for (int i = 0; i < n; ++i) {
    if (!g->any || y[i] < g->ymin) g->ymin = y[i];
    if (!g->any || y[i] > g->ymax) g->ymax = y[i];
    g->any = true;
  }
}

void KWO_GraphRoiGroupFill(KWO_GR_FILL *fill) {
  GroupState *g = g_group;
  if (!g || g->lists.empty() || !fill) return;
  KWO_GR_DEVICE *dev = kwo_dg::require_device();
  const int step = fill->style == 2 ? 1 : (fill->style == 0 || fill->style == 1) ? g->spacing : 0;
  if (step <= 0) return;
  // Rotated line fills reach negative coordinates: the clip is the square
  // of the raster's diagonal about the origin.
  const int64_t m = raster_span(dev);
  roi::Bytes boundary;
  boundary.make(2 * m, "Edge boundary mask");
  KWO_AN_RASTER raster{};
  raster.width = 2 * m - 1;
  raster.height = 2 * m - 1;
  raster.data = fill;
  raster.boundary = boundary.p;
  raster.rule = 1;
  raster.output = 1;
  raster.singleRow = 1;
  const KWO_AN_CLIP clip{1 - m, 1 - m, m - 1, m - 1};
  const int64_t first = g->ymin > 1 - m ? g->ymin : 1 - m, last = g->ymax < m - 1 ? g->ymax : m - 1;
  if (first <= last)
    KWO_anScanRowsClip(g->lists.data(), static_cast<int>(g->lists.size()), &raster, &clip, step, first, last, nullptr,
                       nullptr, nullptr);
  for (KWO_AN_EDGE *&l : g->lists) KWO_anFreeEdgeList(&l);
  g->lists.clear();
}

}  // extern "C"
