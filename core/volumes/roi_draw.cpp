// KWOgrROI: an analytic region placed in a scene, drawn as points, an open
// or a closed polyline through one polyline cache per destination, with a
// symbol at every vertex; PICKVERTEX finds the vertex nearest a window point.
#include <cmath>
#include <vector>

#include "kwo/ds_polyline.h"
#include "kwo/ds_services.h"
#include "kwo/og_dest.h"
#include "kwo/og_graphic.h"
#include "kwo/og_symbol.h"
#include "kwo/og_view.h"
#include "kwo/oprimitives.h"
#include "ograph/og_graphic_common.h"
#include "oprimitives/op_data.h"
#include "oprimitives/op_util.h"
#include "roi_draw.h"
#include "roi_int.h"

namespace {

using roi::Rec;

// Keyword table for INIT, SETPROPERTY and GETPROPERTY. It stays null until roi_draw_init builds
// it, so that must run before one of those methods is called.
KWO_OG_TABLE *g_table = nullptr;

KWO_LONG *lng(KWO_HEAPVAR *s, const char *t) { return og::lng(s, t); }
float *flt(KWO_HEAPVAR *s, const char *t) { return static_cast<float *>(KWO_ogTag(s, t)); }

// ---- setters, in the order SETPROPERTY applies them

int set_antialias(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // A refused value returns before the graphic is marked dirty. The roi::kChanged flag is not
  // needed here: gr_drawself hands ANTIALIAS to the renderer on each draw, so the polyline caches
  // hold nothing that depends on it.
  if (!og_gr::set_ranged(lng(s, "ANTIALIAS"), v, 0, 3, "ANTIALIAS", c)) return 0;
  KWO_igGraphicSetDirty(s, 1);
  return 1;
}
int set_linestyle(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return igLineStyleFromValue(v, lng(s, "LINESTYLE"), c);
}
int set_style(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // STYLE is part of what the caches hold, since describe() turns it into the closing flag. Hence
  // kChanged is raised as well as the dirty mark; without it an existing cache would keep its old
  // open or closed shape.
  if (!og_gr::set_ranged(lng(s, "STYLE"), v, -1, 3, "STYLE", c)) return 0;
  *lng(s, "KWOANROIFLAGS") |= roi::kChanged;
  KWO_igGraphicSetDirty(s, 1);
  return 1;
}
// Only a symbol or the null reference: anything else would later be drawn
// as a symbol.
int set_symbol(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // The id is read only from a scalar object reference. For another type or an array it stays 0,
  // which alone would look like the null reference, so the test for ok repeats the type check.
  KWO_HVID id = 0;
  if (v->type == TYP_OBJREF && !(v->flags & VAR_ARRAY)) id = v->value.hvid;
  const bool ok = v->type == TYP_OBJREF && !(v->flags & VAR_ARRAY) && (id == 0 || KWO_ogIsA(id, "KWOGRSYMBOL"));
  if (!ok) {
    op::refuse(c, KWO_M_NOTCLASS, "SYMBOL", "KWOgrSymbol");
    return 0;
  }
  KWO_ogSetRef(og::ref(s, "SYMBOL"), id);
  KWO_igGraphicSetDirty(s, 1);
  return 1;
}
int set_thick(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  // Out-of-range values are clamped, not refused: 12.5 becomes 10 and -2 becomes 0. The test is
  // written as !(t > 0) so that NaN, for which every comparison is false, also ends as 0.
  const double t = KWO_DoubleScalar(v);
  *flt(s, "THICK") = !(t > 0) ? 0.0f : (t > 10 ? 10.0f : static_cast<float>(t));
  return 1;
}

KWO_VARIABLE *get_antialias(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(*lng(s, "ANTIALIAS"));
}
KWO_VARIABLE *get_linestyle(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return igLineStyleToValue(*lng(s, "LINESTYLE"));
}
KWO_VARIABLE *get_style(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpLong(*lng(s, "STYLE")); }
KWO_VARIABLE *get_symbol(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpObjRef(KWO_ogLive(*og::ref(s, "SYMBOL"), nullptr));
}
KWO_VARIABLE *get_thick(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpFloat(*flt(s, "THICK")); }

constexpr unsigned short kIO = KWO_OG_INIT | KWO_OG_SET | KWO_OG_GET;

const KWO_OG_PROP g_props[] = {{"ANTIALIAS", kIO, set_antialias, get_antialias},
                               {"LINESTYLE", kIO, set_linestyle, get_linestyle},
                               {"STYLE", kIO, set_style, get_style},
                               {"SYMBOL", kIO, set_symbol, get_symbol},
                               {"THICK", kIO, set_thick, get_thick},
                               {nullptr, 0, nullptr, nullptr}};

// Tag names answered for the ALL keyword of GETPROPERTY, in alphabetical order. The closing
// nullptr marks the end, so a new name goes before it.
const char *const g_all_tags[] = {
    "ALPHA_CHANNEL", "ANTIALIAS",   "BLOCK_SIZE", "CLIP_PLANES", "COLOR",      "COMPONENT_VERSION",
    "DEPTH_TEST_DISABLE", "DEPTH_TEST_FUNCTION", "DEPTH_WRITE_DISABLE", "DOUBLE", "HIDE", "INTERIOR",
    "LINESTYLE",     "NAME",        "N_VERTS",    "PALETTE",     "PARENT",     "ROI_XRANGE",
    "ROI_YRANGE",    "ROI_ZRANGE",  "SHADER",     "STYLE",       "SYMBOL",     "THICK",
    "TYPE",          "XCOORD_CONV", "XRANGE",     "YCOORD_CONV", "YRANGE",     "ZCOORD_CONV",
    "ZRANGE",        nullptr};

// ---- the region record

// Completes a restore: the graphic part and the store kept from collection.
int restore(KWO_HEAPVAR *s, int in_cleanup, int action) {
  // An object without the restored flag returns success at once, so callers can start with this
  // whatever the object's history. DATA is settled only after the graphic part has been restored.
  if (!(s->flags & KWO_HV_RESTORED)) return 1;
  if (!KWO_igGraphicRestore(s, in_cleanup, action, nullptr)) return 0;
  og_attr::settle(s, {"DATA"});
  return 1;
}

// The graphic's ranges are the region's, so the common properties and the
// scene's extent report them.
void sync_ranges(Rec &r) {
  // Ranges are computed lazily: they are brought up to date here when the stale flag is set, and
  // must be before the copy below hands them to the graphic.
  if (*r.flags & roi::kRangesStale) roi::update_ranges(r);
  igGraphicSetXYZRange(r.hv, r.xr[0], r.xr[1], r.yr[0], r.yr[1], r.zr[0], r.zr[1]);
}

// Shared by INIT and SETPROPERTY. With init set, only this class's own properties are applied,
// because gr_init passes the analytic keywords to analytic_init beforehand. The return value is 1
// on success and 0 when the call carries an error.
int roi_set(KWO_HEAPVAR *s, KWO_OG_CALL *call, int init, int action) {
  KWO_ogApply(call, s, g_props);
  if (!init) {
    Rec r = roi::rec_of(s);
    roi::analytic_set(r, call);
    KWO_igGraphicSetProperty(s, call, 0, MSG_SUPPRESS, nullptr);
  }
  // Under MSG_SUPPRESS the error stays in the call, which is how gr_init lets run_init see it
  // through the same call structure. Under another action it is raised here, then cleared so that
  // it is not reported a second time.
  if (call->error && action != MSG_SUPPRESS) {
    KWO_ogRaise(call, action);
    call->error = 0;
    return 0;
  }
  return call->error ? 0 : 1;
}

// The order matters. The symbol reference is dropped first, a pending restore is completed next,
// and the caches of all destinations go before the vertices, because their descriptions point
// straight into the vertex store. A step that fails returns 0 and leaves the later ones undone.
int roi_cleanup(KWO_HEAPVAR *s, int action, KWO_MSG_ERRSTATE *errstate) {
  KWO_ogSetRef(og::ref(s, "SYMBOL"), 0);
  if (!restore(s, 1, action)) return 0;
  KWO_MSG_ERRSTATE st{};
  if (!KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st)) return 0;
  if (!KWO_igGraphicCleanup(s, action, errstate)) return 0;
  Rec r = roi::rec_of(s);
  roi::free_verts(r);
  return 1;
}

// A new region is a closed outline, since STYLE 2 is the value describe() closes, one unit thick
// and without a symbol.
void set_defaults(KWO_HEAPVAR *s) {
  *og::i16(s, "KWOGRROIVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  *lng(s, "ANTIALIAS") = 0;
  *lng(s, "LINESTYLE") = 0;
  *lng(s, "STYLE") = 2;
  *og::ref(s, "SYMBOL") = 0;
  *flt(s, "THICK") = 1.0f;
  igGraphicSetReady(s, 1);
}

void register_properties(KWO_HEAPVAR *s) {
  static const op_data::Descriptor kProps[] = {
      {"ANTIALIAS", "Anti-aliasing", itPropBoolean, 0, 1, 1, "Anti-aliasing", ""},
      {"LINESTYLE", "Line style", itPropLinestyle, 0, 1, 0, "Line style", ""},
      {"THICK", "Thickness", itPropThickness, 0, 1, 0, "Thickness for lines", ""},
  };
  op_data::register_descriptors(s, kProps, sizeof kProps / sizeof kProps[0]);
}

// ---- methods

KWO_VARIABLE *gr_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[4] = {nullptr, nullptr, nullptr, nullptr};
  const int n = KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  // The analytic part first, so that a refused vertex argument leaves no
  // graphic state behind.
  Rec r = roi::rec_of(s);
  *og::ref(s, "SYMBOL") = 0;
  // Vertices exist as soon as analytic_init has succeeded, so an exception from there on would
  // leak them. The handler releases them and passes the exception on unchanged.
  try {
    if (!roi::analytic_init(r, &call, n, plain)) KWO_ogRaise(&call, MSG_LONGJMP);
    // The body runs with MSG_SUPPRESS, so a bad property does not jump out of the lambda but is
    // left in the call. Ranges are synchronised last, once the vertices are in place.
    return op_data::run_init(s, &call, set_defaults, [&] {
      if (KWO_ogKwSet(&call, "REGISTER_PROPERTIES")) register_properties(s);
      roi_set(s, &call, 1, MSG_SUPPRESS);
      Rec rr = roi::rec_of(s);
      sync_ranges(rr);
    }, roi_cleanup);
  } catch (...) {
    roi::free_verts(r);
    throw;
  }
}

void gr_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  restore(s, 0, MSG_LONGJMP);
  KWO_OG_KwCall k(g_table, argc, argv, argk, KWO_OG_SET);
  roi_set(s, &k.call, 0, MSG_LONGJMP);
}

void gr_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  restore(s, 0, MSG_LONGJMP);
  KWO_OG_KwCall k(g_table, argc, argv, argk, KWO_OG_GET);
  Rec r = roi::rec_of(s);
  // Must precede the answers: both the analytic properties and the graphic's own may report
  // ranges, and they would otherwise give values from before the last vertex change.
  sync_ranges(r);
  KWO_ogAnswer(&k.call, s, g_props);
  KWO_ogAnswer(&k.call, s, roi::analytic_props());
  KWO_igGraphicGetProperty(s, &k.call, MSG_LONGJMP, nullptr);
  if (KWO_VARIABLE *all = KWO_ogKw(&k.call, "ALL")) KWO_VarCopy(KWO_ogAll(&k.call, s, g_all_tags), all);
}

void gr_cleanup(int, KWO_VARIABLE *argv[], char *) { roi_cleanup(KWO_ogSelf(argv[0]), MSG_LONGJMP, nullptr); }

// ---- drawing

// The line description of the store: no connectivity; a connectivity
// length of 1 asks the renderer to close the strip.
bool describe(KWO_HEAPVAR *s, igPolylineCacheDesc &d) {
  // Fails when there is no store or no used vertex, leaving d alone. The vertices are not copied:
  // d.vertices points into the store's array, so a description is good only while that array
  // lives. A closed triangle gives vertex_count 3, strip 1 and connectivity_length 1; with STYLE 1
  // the last is 0.
  Rec r = roi::rec_of(s);
  KWO_VARIABLE *st = roi::store(r);
  if (!st || *r.nused < 1) return false;
  d = igPolylineCacheDesc{};
  d.vertices = st->value.arr->data;
  d.value_type = st->type == TYP_DOUBLE ? 1 : 0;
  d.values_per_vertex = static_cast<int32_t>(st->value.arr->dim[0]);
  d.vertex_count = *r.nused;
  d.connectivity_length = *lng(s, "STYLE") == 2 ? 1 : 0;
  d.strip = 1;
  d.data_id = static_cast<int32_t>(*r.data);
  return true;
}

// Update hook set by build_cache and reached through KWO_igSrcDestUpdateAll. It rewrites the
// existing cache in place from a fresh description. If the region has no vertices left the cache
// is not touched, and gr_drawself returns on the zero count before it would use it.
void cache_update(KWO_HEAPVAR *dest, igCacheEntry *entry, KWO_HEAPVAR *s, void *, KWO_MSG_ERRSTATE *) {
  DIST *dist = igSrcDestDist(dest);
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  igPolylineCacheDesc d;
  if (!dist || !dev || !entry->data || !describe(s, d)) return;
  if (dist->UpdatePolylineCache) dist->UpdatePolylineCache(dev, entry->data, &d);
}

void *build_cache(KWO_HEAPVAR *s, const op_data::DrawTarget &t) {
  igPolylineCacheDesc d;
  if (!describe(s, d) || !t.dist->CreatePolylineCache) return nullptr;
  KWO_MSG_ERRSTATE st{};
  void *cache = t.dist->CreatePolylineCache(t.dev, &d, 0, MSG_SUPPRESS, &st);
  if (!cache) return nullptr;
  // The entry is registered together with the renderer's destroy function, so the cache can be
  // released later without this code.
  igCacheEntry *e = op_data::enter_cache(s, t.dest, t.dev, cache, t.dist->DestroyPolylineCache);
  if (!e) return nullptr;
  // Without this hook a later change of vertices or STYLE would not reach the cache.
  e->update = cache_update;
  return cache;
}

void draw_symbols(KWO_HEAPVAR *s, const op_data::DrawTarget &t) {
  KWO_HEAPVAR *sym = KWO_ogObject(*og::ref(s, "SYMBOL"));
  Rec r = roi::rec_of(s);
  KWO_VARIABLE *st = roi::store(r);
  if (!sym || !st) return;
  // Ids are kept because a symbol's draw can run code that destroys objects; a pointer could then
  // dangle, while an id can still be looked up. The vertex count is kept for the same reason, to
  // notice a region whose vertices were replaced by a different number.
  const KWO_HVID dest_id = t.dest->id, self_id = s->id;
  const int64_t n = *r.nused;
  for (int64_t i = 0; i < n; ++i) {
    double p[3] = {0, 0, 0};
    // The vertex pointer is fetched anew on each pass, since the draw in the previous pass may
    // have moved the store. Whichever precision the store has, the symbol gets its position as
    // doubles.
    if (const float *f = roi::verts_f(r)) {
      for (int k = 0; k < 3; ++k) p[k] = f[3 * i + k];
    } else if (const double *v = roi::verts_d(r)) {
      for (int k = 0; k < 3; ++k) p[k] = v[3 * i + k];
    }
    KWO_igSymbolDrawSelf(sym, t.dest, t.view, nullptr, nullptr, p, 3, 1);
    // A symbol's draw may have destroyed the destination.
    if (!og_gr::device_alive(dest_id, t.dev)) return;
    // ... or the region itself, or its vertices.
    if (!KWO_ogObject(self_id) || !roi::store(r) || *r.nused != n) return;
  }
}

void gr_drawself(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  if (!restore(s, 0, MSG_RET)) return;
  Rec r = roi::rec_of(s);
  if (*r.nused < 1) return;
  op_data::DrawTarget t;
  if (!op_data::draw_target(argv[1], argv[2], t)) return;
  // The lookup takes the palette id along with the destination. A null entry is not an error: the
  // cache is then built below.
  igCacheEntry *entry = op_data::current_entry(s, t.dest, t.dev->paletteId, false);
  // Changed vertices refresh the caches of every destination, also when
  // this one has none yet: the others point into the store that was.
  if (*r.flags & roi::kChanged) {
    // The flag is cleared after the update so that the next draw does not repeat it. A cache built
    // below needs no update, as it is described from the current store.
    KWO_MSG_ERRSTATE st{};
    KWO_igSrcDestUpdateAll(s, nullptr, &st);
    *r.flags &= ~roi::kChanged;
  }
  void *cache = entry ? entry->data : build_cache(s, t);
  if (!cache) return;
  DIST *dist = t.dist;
  KWO_DS_CONTEXT *dev = t.dev;
  const KWO_LONG style = *lng(s, "STYLE");
  KWO_MSG_ERRSTATE st{};
  dist->PushName(dev, static_cast<int32_t>(s->id));
  dist->SetLighting(dev, 0, 0);
  // A single vertex has no segment to draw, so it is drawn as a point whatever the STYLE;
  // otherwise STYLE 0 gives points and other styles lines.
  dist->SetPrimitiveClass(dev, *r.nused != 1 && style != 0 ? 1 : 0);
  dist->SetShading(dev, 0);
  dist->SetThickness(dev, *flt(s, "THICK"));
  dist->SetAntialias(dev, static_cast<int32_t>(*lng(s, "ANTIALIAS")));
  // When the mask call returns zero the line itself is skipped, but the symbols below are still
  // drawn.
  if (KWO_GrSetLineStyleMask(static_cast<int32_t>(*lng(s, "LINESTYLE")), dist, dev) && dist->DrawPolyline)
    dist->DrawPolyline(dev, cache, 0, &st);
  KWO_GrSetLineStyleMask(0x1FFFF, dist, dev);
  // The thickness goes back to 1 before the symbols, so the region's THICK does not carry over to
  // them.
  dist->SetThickness(dev, 1.0f);
  const KWO_HVID dest_id = t.dest->id;
  draw_symbols(s, t);
  // A symbol may have taken the device down. The pushed name and the alpha belong to that device,
  // so in that case there is nothing left to restore.
  if (!og_gr::device_alive(dest_id, dev)) return;
  dist->PopName(dev);
  dist->SetAlpha(dev, 1.0f);
}

}  // namespace

// ---- picking, shared with the group

namespace roi_draw {

// Both entries have null handlers because the methods fetch the keywords themselves: PATH is read
// in read_pick, DISTANCE is written by the picking method.
const KWO_OG_PROP kPickProps[] = {{"DISTANCE", KWO_OG_GET, nullptr, nullptr},
                                  {"PATH", KWO_OG_GETIN, nullptr, nullptr},
                                  {nullptr, 0, nullptr, nullptr}};

namespace {
// The checks go from cheap to specific, and the type and array tests must come first, since
// value.hvid means an object only for a scalar reference. The arguments pos and shown serve only
// the class message.
KWO_HEAPVAR *pick_object(KWO_VARIABLE *v, const char *cls, const char *pos, const char *shown) {
  if (v->type != TYP_OBJREF) KWO_MessageVE_REQOBJREF(v, MSG_LONGJMP);
  if (v->flags & VAR_ARRAY) KWO_Message(KWO_M_OBJREF_NOTSCALAR, MSG_LONGJMP, KWO_VarName(v));
  if (!KWO_ogObject(v->value.hvid)) KWO_Message(KWO_M_OBJREF_BAD, MSG_LONGJMP, KWO_VarName(v));
  if (!KWO_ogIsA(v->value.hvid, cls)) KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, pos, shown);
  return KWO_ogObject(v->value.hvid);
}
}  // namespace

// Expects the destination, the view and a two-element window point in argv[1] to argv[3]; bad
// arguments raise an error. The result is false, not an error, when the point lies outside the
// viewport.
bool read_pick(KWO_VARIABLE *argv[], KWO_OG_CALL *call, PickFrame &f) {
  f.dest = pick_object(argv[1], "KWOGRSRCDEST", "1", "KWOgrSrcDest");
  f.view = pick_object(argv[2], "KWOGRVIEW", "2", "KWOgrView");
  KWO_VARIABLE *p = argv[3];
  if (!(p->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(p, MSG_LONGJMP);
  if (p->value.arr->n_dim != 1 || p->value.arr->n_elts != 2)
    KWO_Message(KWO_M_VECTOR_WRONGLEN, MSG_LONGJMP, 2, KWO_VarName(p));
  KWO_VARIABLE *c = KWO_VarTypeConvert(p, TYP_FLOAT);
  const float *pf = reinterpret_cast<const float *>(c->value.arr->data);
  f.px = pf[0], f.py = pf[1];
  // The conversion returns its argument when no work was needed, so only a separate temporary is
  // deleted, and only after both coordinates are read.
  if (c != p) KWO_Deltmp(c);
  f.path.clear();
  if (KWO_VARIABLE *path = KWO_ogKw(call, "PATH"); path && path->type != TYP_UNDEFINED) {
    if (!(path->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(path, MSG_LONGJMP);
    if (path->type != TYP_OBJREF) KWO_MessageVE_REQOBJREF(path, MSG_LONGJMP);
    f.path = og::objrefs(path);
  }
  KWO_igViewGetViewport(f.view, f.dest, f.vp, 1);
  // The viewport is half open: with an origin of 0 and a width of 400, x = 399.5 is inside and x =
  // 400 is outside, so adjoining viewports do not both claim an edge.
  return !(f.px < f.vp[0] || f.py < f.vp[1] || f.px >= f.vp[0] + f.vp[2] || f.py >= f.vp[1] + f.vp[3]);
}

// T takes the object's own coordinates through the model matrix and then the projection, in that
// order. An empty path is passed as a null pointer with count 0.
void pick_transform(KWO_HEAPVAR *obj, const PickFrame &f, double T[16]) {
  double ctm[16], proj[16];
  KWO_igGraphicGetCTM(obj, f.view, 0, ctm, f.path.empty() ? nullptr : f.path.data(), static_cast<int>(f.path.size()));
  KWO_igViewGetProjMat(f.view, f.dest, proj, 1);
  KWO_MMMatMult_d(ctm, proj, T);
}

namespace {
template <typename T, typename M>
int64_t nearest_vertex(const T *v, int64_t n, const float pt[2], const M *Tm, const float vp[4], double *dist,
                       int (*xf)(const T *, T *, int64_t, const M *, int)) {
  int64_t best = -1;
  T bestd = 0;
  for (int64_t i = 0; i < n; ++i) {
    T q[3];
    xf(v + 3 * i, q, 1, Tm, 0);
    // Maps the normalised range -1 to 1 onto the viewport. With vp[0] = 0 and vp[2] = 400, q[0] =
    // 0.5 gives 1.5 * 0.5 * 400 = 300. Depth plays no part in the distance.
    const T X = static_cast<T>(vp[0]) + (q[0] + 1) * static_cast<T>(0.5) * static_cast<T>(vp[2]);
    const T Y = static_cast<T>(vp[1]) + (q[1] + 1) * static_cast<T>(0.5) * static_cast<T>(vp[3]);
    const T dx = X - pt[0], dy = Y - pt[1];
    const T d2 = dx * dx + dy * dy;
    // The strict comparison keeps the lowest index when vertices are equally near. Squares are
    // compared, so one root at the end is enough; with n = 0 the result is -1 and the distance 0.
    if (best < 0 || d2 < bestd) best = i, bestd = d2;
  }
  if (dist) *dist = best < 0 ? 0.0 : std::sqrt(static_cast<double>(bestd));
  return best;
}

// The window point of a vertex: x and y in pixels, z the normalised depth.
template <typename T, typename M>
void to_window(const T *v, const M *Tm, const float vp[4], int (*xf)(const T *, T *, int64_t, const M *, int),
               double out[3]) {
  T q[3];
  xf(v, q, 1, Tm, 0);
  out[0] = vp[0] + (q[0] + 1) * 0.5 * vp[2];
  out[1] = vp[1] + (q[1] + 1) * 0.5 * vp[3];
  out[2] = q[2];
}

// Here t is the length along a-b at which P projects. Up to a, past b or for a zero-length segment
// the distance is to an end point; otherwise it is the cross product over the length. For a =
// (0,0,0), b = (10,0,0), P = (4,3,0): o = 10, t = 4, cross length 30, distance 3.
double segment_distance(const double a[3], const double b[3], const double P[3]) {
  double ab[3], ap[3];
  for (int k = 0; k < 3; ++k) ab[k] = b[k] - a[k], ap[k] = P[k] - a[k];
  const double o = std::sqrt(ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2]);
  auto len = [](const double *w) { return std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]); };
  const double t = o == 0 ? 0 : (ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / o;
  if (o == 0 || t <= 0) return len(ap);
  if (t >= o) {
    double bp[3] = {P[0] - b[0], P[1] - b[1], P[2] - b[2]};
    return len(bp);
  }
  double c[3] = {ap[1] * ab[2] - ap[2] * ab[1], ap[2] * ab[0] - ap[0] * ab[2], ap[0] * ab[1] - ap[1] * ab[0]};
  return len(c) / o;
}

template <typename T, typename M>
int64_t nearest_segment(const T *v, int64_t n, const float pt[2], int closed, const M *Tm, const float vp[4],
                        double *dist, int (*xf)(const T *, T *, int64_t, const M *, int)) {
  // The point has depth 0 and the segment ends carry their normalised depth, so unlike in
  // nearest_vertex depth adds to the distance.
  const double P[3] = {pt[0], pt[1], 0.0};
  int64_t best = -1;
  double bestd = 0;
  // A segment is named by its end vertex. With four vertices an open line has segments 1 to 3; a
  // closed one adds segment 0, which runs from vertex 3 back to vertex 0. An open line of one
  // vertex has none and yields -1.
  const int64_t first_end = closed ? 0 : 1;
  for (int64_t e = first_end; e < n; ++e) {
    const int64_t s = e == 0 ? n - 1 : e - 1;
    double a[3], b[3];
    to_window(v + 3 * s, Tm, vp, xf, a);
    to_window(v + 3 * e, Tm, vp, xf, b);
    const double d = segment_distance(a, b, P);
    if (best < 0 || d < bestd) best = e, bestd = d;
  }
  if (dist) *dist = best < 0 ? 0.0 : bestd;
  return best;
}
}  // namespace

}  // namespace roi_draw

extern "C" {
// The four C entry points differ only in precision and in the search they run. Each pairs its
// vertex type with the transform routine of the same precision, and dist may be null.
int64_t igPickNearestVertexFloat(const float *v, int64_t n, const float pt[2], const float T[16], const float vp[4],
                                 double *dist) {
  return roi_draw::nearest_vertex<float, float>(v, n, pt, T, vp, dist, KWO_MMPointMatMult);
}
int64_t igPickNearestVertexDouble(const double *v, int64_t n, const float pt[2], const double T[16],
                                  const float vp[4], double *dist) {
  return roi_draw::nearest_vertex<double, double>(v, n, pt, T, vp, dist, KWO_MMPointMatMult_d);
}
int64_t igPickNearestSegmentFloat(const float *v, int64_t n, const float pt[2], int closed, const float T[16],
                                  const float vp[4], double *dist) {
  return roi_draw::nearest_segment<float, float>(v, n, pt, closed, T, vp, dist, KWO_MMPointMatMult);
}
int64_t igPickNearestSegmentDouble(const double *v, int64_t n, const float pt[2], int closed, const double T[16],
                                   const float vp[4], double *dist) {
  return roi_draw::nearest_segment<double, double>(v, n, pt, closed, T, vp, dist, KWO_MMPointMatMult_d);
}
}

namespace {

// Kept apart from g_table so that PICKVERTEX takes only the picking keywords, not the region's
// properties.
KWO_OG_TABLE *g_pick = nullptr;

KWO_VARIABLE *gr_pickvertex(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[4] = {nullptr, nullptr, nullptr, nullptr};
  KWO_ogKwProcess(&call, g_pick, argc, argv, argk, KWO_OG_GET, plain);
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  roi_draw::PickFrame f;
  const bool inside = roi_draw::read_pick(plain, &call, f);
  Rec r = roi::rec_of(s);
  // With the point outside the viewport or no vertex store the answer is -1, and the DISTANCE
  // variable is left as the caller had it.
  if (!inside || !roi::store(r)) return KWO_GettmpLong(-1);
  double T[16];
  roi_draw::pick_transform(s, f, T);
  const float pt[2] = {f.px, f.py};
  double d = 0;
  int64_t best = -1;
  if (const float *v = roi::verts_f(r)) {
    // Float vertices need a float matrix, so the double product is narrowed once here rather than
    // widening every vertex.
    float Tf[16];
    for (int k = 0; k < 16; ++k) Tf[k] = static_cast<float>(T[k]);
    best = igPickNearestVertexFloat(v, *r.nused, pt, Tf, f.vp, &d);
  } else if (const double *v = roi::verts_d(r)) {
    best = igPickNearestVertexDouble(v, *r.nused, pt, T, f.vp, &d);
  }
  if (KWO_VARIABLE *out = KWO_ogKw(&call, "DISTANCE")) KWO_VarCopy(KWO_GettmpDouble(d), out);
  return KWO_GettmpLong64(best);
}

// The argument counts include the object itself: INIT takes up to three plain arguments besides
// it, PICKVERTEX exactly three. The plain[4] arrays in both methods rely on that limit.
KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(gr_init), "KWOGRROI::INIT", 1, 4, OG_KW, nullptr},
    {OG_FN(gr_pickvertex), "KWOGRROI::PICKVERTEX", 4, 4, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(gr_cleanup), "KWOGRROI::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(gr_setproperty), "KWOGRROI::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(gr_getproperty), "KWOGRROI::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(gr_drawself), "KWOGRROI::DRAWSELF", 3, 3, 0, nullptr},
};

}  // namespace

void roi_draw_group_init();

void roi_draw_init() {
  // The number passed to KWO_ogTableMake must match the entries of its list, here 5 and below 1.
  // Both tables are made before the methods are registered, since the methods use them without a
  // null check.
  const KWO_OG_PROP *lists[] = {g_props, roi::analytic_props(), KWO_igGraphicProps(), igComponentProps(),
                                KWO_itComponentProps()};
  g_table = KWO_ogTableMake("KWOGRROI", lists, 5);
  og::register_table("KWOGRROI", g_table);
  const KWO_OG_PROP *pick[] = {roi_draw::kPickProps};
  g_pick = KWO_ogTableMake("KWOGRROI", pick, 1);
  // The second argument tells functions (1) from procedures (0), so a new method must go into the
  // array that fits whether it returns a value.
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
  roi_draw_group_init();
}
