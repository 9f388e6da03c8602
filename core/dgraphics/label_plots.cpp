// Line labels and region-of-interest drawing: LABEL_PLOTS places plotting
// symbols along a polyline at fixed arc-length spacing, each turned to the
// local direction of the line, and reports the line left after the last;
// KWO_GraphPathWalk walks a polyline by arc length; KWO_anFillSpan is the
// span callback of the region scan converter; DRAW_ROI waits for the
// region classes.
#include <cmath>
#include <cstring>
#include <vector>

#include "dgraphics_int.h"
#include "kwo.h"
#include "kwo/dgraphics_label.h"
#include "kwo/oannotation.h"

namespace {

// The plotting symbol at a label, turned by the 2x2 matrix m. Plotting
// symbols belong to the plot routines; until they are wired in, a symbol
// other than 0 is refused here as PLOTS refuses it.
void label_symbol(KWO_LONG psym, double size, const KWO_GR_PT_DBL &at, KWO_GR_ATTR *attr, const double m[4]) {
  (void)size, (void)at, (void)attr, (void)m;
  if (psym != 0) KWO_Message(KWO_M_LANGFEATURE_DISABLED, MSG_LONGJMP, "Plotting symbols (PSYM not 0) are");
}

double seg_length(const KWO_GR_PT_DBL &a, const KWO_GR_PT_DBL &b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Vertex k of the line in device floating coordinates (in map mode the
// data point itself); false when it cannot be converted.
bool path_vertex(const KWO_PATH_SOURCE *src, KWO_MEMINT k, int coord, int map, KWO_GR_ATTR *attr, KWO_GR_PT_DBL *p) {
  const KWO_MEMINT i = src->index ? src->index[k] : k;
  KWO_GR_PT s, d;
  s.d = {src->x[i * src->sx], src->y[i * src->sy], src->z ? src->z[i * src->sz] : src->zconst, 1.0};
  if (map) {
    *p = s.d;
    return true;
  }
  if (!KWO_GraphConvertCoord(&s, coord, &d, KWO_COORD_DEVICE, 1, attr)) return false;
  *p = {d.d.x, d.d.y, d.d.z, 1.0};
  return true;
}

}  // namespace

extern "C" {

void KWO_anFillSpan(KWO_LONG64 xs, KWO_LONG64 xe, float zs, float ze, KWO_LONG y, KWO_GR_FILL *fill, short skip) {
  static kwo_dg::FillSpanState st{nullptr, nullptr, 0.0f, 0.0f, 0, {}};
  if (skip == -1 || !fill) return;
  st.fill = fill;
  st.dev = kwo_dg::require_device();
  st.c = fill->style == 1 ? fill->extra.trig.cos : 0.0f;
  st.s = fill->style == 1 ? fill->extra.trig.sin : 0.0f;
  auto clamp = [](KWO_LONG64 v) {
    return static_cast<KWO_LONG>(v > 2147483647LL ? 2147483647LL : v < -2147483647LL ? -2147483647LL : v);
  };
  kwo_dg::fill_span(&st, clamp(xs), clamp(xe), zs, ze, static_cast<int>(y));
}

int KWO_GraphPathWalk(const KWO_PATH_SOURCE *src, KWO_PATH_WALK *w, int coord, int map, KWO_GR_ATTR *attr,
                      KWO_GR_PT_DBL *out) {
  auto load = [&](KWO_GR_PT_DBL *p) {
    if (w->next >= src->n) return false;
    return path_vertex(src, w->next++, coord, map, attr, p);
  };
  if (!w->loaded) {
    if (!load(&w->p1)) return 0;
    w->p0 = w->p1;
    w->seg = 0.0;
    w->at = 0.0;
    w->loaded = 1;
  }
  double d = w->started ? w->step : w->first;
  w->started = 1;
  while (w->at + d > w->seg) {
    d -= w->seg - w->at;
    w->p0 = w->p1;
    if (!load(&w->p1)) return 0;
    w->seg = seg_length(w->p0, w->p1);
    w->at = 0.0;
  }
  w->at += d;
  const double t = w->seg > 0.0 ? w->at / w->seg : 0.0;
  *out = {w->p0.x + (w->p1.x - w->p0.x) * t, w->p0.y + (w->p1.y - w->p0.y) * t,
          w->p0.z + (w->p1.z - w->p0.z) * t, 1.0};
  return 1;
}

}  // extern "C"

namespace {

struct LabelKw {
  int free_required;
  int clip_given;
  double clip[6];
  KWO_MEMINT clip_n;
  KWO_VARIABLE *color;
  KWO_LONG data, device, normal;
  int delta_given;
  double delta[2];
  KWO_MEMINT delta_n;
  KWO_VARIABLE *excess;
  int noclip_given;
  KWO_LONG noclip;
  int psym_given;
  KWO_LONG psym;
  float symsize;
  int t3d_given;
  KWO_LONG t3d;
  int thick_given;
  float thick;
  int z_given;
  double z;
};

#define LO(f) reinterpret_cast<char *>(offsetof(LabelKw, f))
#define LG(f) reinterpret_cast<int *>(offsetof(LabelKw, f))
KWO_KWARRDESC g_label_clip = {LO(clip), 1, 6, static_cast<KWO_MEMINT>(offsetof(LabelKw, clip_n))};
KWO_KWARRDESC g_label_delta = {LO(delta), 1, 2, static_cast<KWO_MEMINT>(offsetof(LabelKw, delta_n))};
KWO_KWDEF g_label_kw[] = {
    {"CLIP", TYP_DOUBLE, 64, KWO_KWF_ARRAY, LG(clip_given), reinterpret_cast<char *>(&g_label_clip)},
    {"COLOR", TYP_UNDEFINED, 64, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, LO(color)},
    {"DATA", TYP_LONG, 64, KWO_KWF_ZERO, nullptr, LO(data)},
    {"DEVICE", TYP_LONG, 64, KWO_KWF_ZERO, nullptr, LO(device)},
    {"LABEL_DELTA", TYP_DOUBLE, 64, KWO_KWF_ARRAY, LG(delta_given), reinterpret_cast<char *>(&g_label_delta)},
    {"LABEL_EXCESS", TYP_UNDEFINED, 64, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, LO(excess)},
    {"NOCLIP", TYP_LONG, 64, 0, LG(noclip_given), LO(noclip)},
    {"NORMAL", TYP_LONG, 64, KWO_KWF_ZERO, nullptr, LO(normal)},
    {"PSYM", TYP_LONG, 64, 0, LG(psym_given), LO(psym)},
    {"SYMSIZE", TYP_FLOAT, 64, KWO_KWF_ZERO, nullptr, LO(symsize)},
    {"T3D", TYP_LONG, 64, 0, LG(t3d_given), LO(t3d)},
    {"THICK", TYP_FLOAT, 64, 0, LG(thick_given), LO(thick)},
    {"Z", TYP_DOUBLE, 64, 0, LG(z_given), LO(z)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef LO
#undef LG

void label_plots(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_GR_DEVICE *dev = kwo_dg::require_device();
  LabelKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *args[3] = {nullptr, nullptr, nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_label_kw, args, 64, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  kwo_dg::mark_pending();
  kwo_dg::ensure_window(1);
  KWO_PLOT_COM *p = KWO_PlotComAddr();
  KWO_GR_ATTR attr;
  KWO_GraphAttrInit(&attr, p);
  if (kw.t3d_given) attr.t = kw.t3d ? p->t : nullptr;
  if (kw.thick_given) attr.thick = kw.thick;
  const int from = kw.device ? KWO_COORD_DEVICE : kw.normal ? KWO_COORD_NORMAL : KWO_COORD_DATA;
  if (from == KWO_COORD_DATA && attr.ax && attr.ax->type == 3)
    KWO_Message(KWO_M_LANGFEATURE_DISABLED, MSG_LONGJMP, "Direct graphics on map projections (!X.TYPE 3) are");
  KWO_LONG rect[4];
  kwo_dg::keyword_clip(&attr, p, kw.noclip_given ? kw.noclip : 1, kw.clip_given ? kw.clip : nullptr, kw.clip_n, from,
                       rect);
  KWO_LONG psym = kw.psym_given ? kw.psym : p->psym;
  if (psym == p->psym && std::abs(psym) >= 9) {
    psym = 0;
    KWO_Message(KWO_M_PLOT_PSYMBAD, MSG_RET);
  }
  const float ss = kw.symsize != 0.0f ? kw.symsize : p->symsize != 0.0f ? p->symsize : 1.0f;
  const double symsize = psym ? ss * dev->x_ch_size * 0.5 / dev->x_vsize : 0.0;

  // The points: one [2, n] or [3, n] array, or x, y[, z] (scalars repeat).
  kwo_dg::Temps temps;
  KWO_MEMINT ncolours = 0;
  const KWO_LONG *colours = kwo_dg::keyword_color(kw.color, &attr, temps, &ncolours);
  KWO_PATH_SOURCE src;
  std::memset(&src, 0, sizeof src);
  src.zconst = kw.z_given ? kw.z : kwo_dg::default_z();
  if (np == 1) {
    KWO_VARIABLE *a = args[0];
    if (!(a->flags & VAR_ARRAY)) KWO_MessageVarError(KWO_M_NOTARRAY, a, MSG_LONGJMP);
    const KWO_MEMINT d0 = a->value.arr->dim[0];
    if (a->value.arr->n_dim > 2 || (d0 != 2 && d0 != 3)) KWO_Message(KWO_M_PLOTS_BADDIM, MSG_LONGJMP);
    const double *d = reinterpret_cast<const double *>(temps.conv(a, TYP_DOUBLE)->value.arr->data);
    src.n = a->value.arr->n_elts / d0;
    src.x = d, src.y = d + 1, src.sx = src.sy = d0;
    if (d0 == 3) src.z = d + 2, src.sz = d0;
  } else {
    src.n = -1;
    const double *cols[3] = {nullptr, nullptr, nullptr};
    KWO_MEMINT strides[3] = {0, 0, 0};
    for (int k = 0; k < np; ++k) {
      KWO_VARIABLE *c = temps.conv(args[k], TYP_DOUBLE);
      if (c->flags & VAR_ARRAY) {
        cols[k] = reinterpret_cast<const double *>(c->value.arr->data);
        strides[k] = 1;
        if (src.n < 0 || c->value.arr->n_elts < src.n) src.n = c->value.arr->n_elts;
      } else {
        cols[k] = &c->value.d;
      }
    }
    if (src.n < 0) src.n = 1;
    src.x = cols[0], src.y = cols[1], src.z = cols[2];
    src.sx = strides[0], src.sy = strides[1], src.sz = strides[2];
  }

  if (colours && ncolours < src.n) KWO_Message(KWO_M_TOOFEWELTS, MSG_LONGJMP, "COLOR");

  // Spacing in points, turned into device units.
  double first = 4.0, step = 8.0;
  if (kw.delta_given) {
    if (kw.delta_n >= 2) {
      first = std::fmax(0.0, kw.delta[0]);
      step = kw.delta[1];
    } else {
      first = kw.delta[0] / 2.0;
      step = kw.delta[0];
    }
    if (!(step >= 0.5)) step = 0.5;
    if (!(first >= 0.0)) first = 0.0;
  }
  const double unit = 2.54 / 72.0 * dev->x_px_cm;
  first *= unit;
  step *= unit;

  KWO_PATH_WALK labels{}, dirs{};
  labels.first = first, labels.step = step;
  dirs.first = std::fmax(0.0, first - step / 2.0), dirs.step = step;
  KWO_GR_PT_DBL prev{}, at{};
  const bool have_prev = KWO_GraphPathWalk(&src, &dirs, from, 0, &attr, &prev) != 0;
  // The end vertex stands in where the direction walker runs out.
  KWO_GR_PT_DBL last_vertex{};
  if (src.n > 0) path_vertex(&src, src.n - 1, from, 0, &attr, &last_vertex);
  int count = 0;
  while (KWO_GraphPathWalk(&src, &labels, from, 0, &attr, &at)) {
    if (KWO_BailOut(0)) break;
    KWO_GR_PT_DBL next;
    if (!have_prev || !KWO_GraphPathWalk(&src, &dirs, from, 0, &attr, &next)) next = last_vertex;
    double dx = next.x - prev.x, dy = next.y - prev.y;
    const double len = std::hypot(dx, dy);
    if (len > 0.0) dx /= len, dy /= len;
    else dx = 1.0, dy = 0.0;
    const float baseline[3] = {static_cast<float>(dx), static_cast<float>(dy), 0.0f};
    float up[3];
    igTextDefaultUpdir(baseline, up);
    double m4[16];
    igTextOrientationMatrix(baseline, up, 0, 0, m4);
    const double m[4] = {m4[0], m4[1], m4[4], m4[5]};
    // A label takes the colour of the vertex that starts its segment.
    if (colours) attr.color = colours[labels.next >= 2 ? labels.next - 2 : 0];
    label_symbol(psym, symsize, at, &attr, m);
    prev = next;
    ++count;
  }
  if (kw.excess) {
    // The whole line's length less the arc length of the last label, in points.
    double total = 0.0;
    KWO_GR_PT_DBL a{}, b{};
    for (KWO_MEMINT i = 0; i < src.n && path_vertex(&src, i, from, 0, &attr, &b); ++i) {
      if (i) total += seg_length(a, b);
      a = b;
    }
    const double used = count ? first + (count - 1) * step : 0.0;
    KWO_ALLTYPES v;
    v.d = (total - used) / dev->x_px_cm * 72.0 / 2.54;
    KWO_StoreScalar(kw.excess, TYP_DOUBLE, &v);
  }
}

void draw_roi(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc, (void)argv, (void)argk;
  KWO_Message(KWO_M_LANGFEATURE_DISABLED, MSG_LONGJMP, "Region-of-interest objects (KWOanROI, KWOanROIGroup) are");
}

}  // namespace

namespace kwo_dg {
void register_label_routines() {
  constexpr int K = KWO_SYSFUN_DEF_F_KEYWORDS;
  static KWO_SYSFUN_DEF2 procedures[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(label_plots), "LABEL_PLOTS", 1, 3, K, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(draw_roi), "DRAW_ROI", 1, 1, K, 0},
  };
  KWO_SysRtnAdd(procedures, 0, sizeof procedures / sizeof procedures[0]);
}
}  // namespace kwo_dg
