// The plot record shared by PLOT, OPLOT, AXIS, CONTOUR and SURFACE: its
// keyword table, the phases around a plot call, the plot window (multi-plot
// pages, POSITION, regions, margins, clip), isotropic scaling and titles.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plot_int.h"

namespace {

KWO_PLOT_STATE g_ps;

// Array keyword descriptors (by address): data, minimum, maximum, count.
struct ArrDescs {
  KWO_KWARRDESC clip, position, am_pm, dow, months;
  KWO_KWARRDESC margin[3], range[3], tickformat[3], tickunits[3], tickname[3], tickv[3];
} g_desc;

std::vector<KWO_KWDEF> g_table;

char *A(void *p) { return static_cast<char *>(p); }
int *I(KWO_LONG *p) { return reinterpret_cast<int *>(p); }

KWO_KWARRDESC mkdesc(void *data, KWO_MEMINT lo, KWO_MEMINT hi) { return {A(data), lo, hi, 0}; }

void build_table() {
  KWO_PLOT_STATE &s = g_ps;
  std::vector<KWO_KWDEF> t;
  auto add = [&](const std::string &name, int type, int mask, int flags, int *spec, char *val) {
    t.push_back({KWO_StrDupPerm(name.c_str(), "plot keyword table", MSG_LONGJMP), static_cast<UCHAR>(type),
                 static_cast<unsigned short>(mask), static_cast<unsigned short>(flags), spec, val});
  };
  const int Z = KWO_KWF_ZERO, V = KWO_KWF_VALUE, AR = KWO_KWF_ARRAY;
  const int OUT = KWO_KWF_OUTPUT | Z, IN = KWO_KWF_INPUT_VAR | Z;
  KWO_PLOT_COM &p = s.p;
  // All five families.
  add("CHANNEL", TYP_LONG, 0xFF, 0, nullptr, A(&p.channel));
  add("COLOR", TYP_LONG, 0xFF, 0, nullptr, A(&p.color));
  add("T3D", TYP_LONG, 0xFF, 0, nullptr, A(&p.t3d));
  add("ZVALUE", TYP_FLOAT, 0xFF, 0, I(&s.zvalue_given), A(&s.zvalue));
  // PLOT, SURFACE, CONTOUR, OPLOT.
  g_desc.clip = mkdesc(s.clip, 1, 6);
  add("CLIP", TYP_DOUBLE, 0x17, AR, I(&s.clip_given), A(&g_desc.clip));
  add("MAX_VALUE", TYP_DOUBLE, 0x17, 0, I(&s.max_given), A(&s.max_value));
  add("MIN_VALUE", TYP_DOUBLE, 0x17, 0, I(&s.min_given), A(&s.min_value));
  add("NOCLIP", TYP_LONG, 0x17, Z, nullptr, A(&s.noclip));
  add("THICK", TYP_FLOAT, 0x17, 0, nullptr, A(&p.thick));
  add("LINESTYLE", TYP_LONG, 0x13, 0, nullptr, A(&p.linestyle));
  // PLOT, OPLOT.
  add("NSUM", TYP_LONG, 0x11, 0, nullptr, A(&p.nsum));
  add("PSYM", TYP_LONG, 0x11, 0, nullptr, A(&p.psym));
  add("POLAR", TYP_LONG, 0x11, V | KWO_PLOT_POLAR, nullptr, A(&s.options));
  add("SYMSIZE", TYP_FLOAT, 0x11, Z, nullptr, A(&p.symsize));
  // PLOT, SURFACE, CONTOUR, AXIS.
  add("CHARSIZE", TYP_FLOAT, 0x0F, 0, nullptr, A(&p.charsize));
  add("CHARTHICK", TYP_FLOAT, 0x0F, 0, nullptr, A(&p.charthick));
  add("TICKLEN", TYP_FLOAT, 0x0F, 0, nullptr, A(&p.ticklen));
  add("FONT", TYP_LONG, 0x0F, 0, nullptr, A(&p.font));
  add("SUBTITLE", TYP_STRING, 0x0F, 0, nullptr, A(&p.subtitle));
  add("DATA", TYP_LONG, 0x0F, V | Z, nullptr, A(&s.coord));
  add("DEVICE", TYP_LONG, 0x0F, V | KWO_COORD_DEVICE, nullptr, A(&s.coord));
  add("NORMAL", TYP_LONG, 0x0F, V | KWO_COORD_NORMAL, nullptr, A(&s.coord));
  add("NODATA", TYP_LONG, 0x0F, V | KWO_PLOT_NODATA, nullptr, A(&s.options));
  add("NOERASE", TYP_LONG, 0x0F, V | KWO_PLOT_NOERASE, nullptr, A(&s.options));
  g_desc.am_pm = mkdesc(s.am_pm, 2, 2);
  g_desc.dow = mkdesc(s.days_of_week, 7, 7);
  g_desc.months = mkdesc(s.months, 12, 12);
  add("AM_PM", TYP_STRING, 0x0F, AR, I(&s.am_pm_given), A(&g_desc.am_pm));
  add("DAYS_OF_WEEK", TYP_STRING, 0x0F, AR, I(&s.days_of_week_given), A(&g_desc.dow));
  add("MONTHS", TYP_STRING, 0x0F, AR, I(&s.months_given), A(&g_desc.months));
  static const char kAxes[3] = {'X', 'Y', 'Z'};
  for (int i = 0; i < 3; ++i) {
    KWO_AXIS &a = s.axes[i].a;
    const std::string c(1, kAxes[i]);
    add(c + "CHARSIZE", TYP_FLOAT, 0x0F, 0, nullptr, A(&a.charsize));
    add(c + "THICK", TYP_FLOAT, 0x0F, 0, nullptr, A(&a.thick));
    add(c + "TICKLEN", TYP_FLOAT, 0x0F, 0, nullptr, A(&a.ticklen));
    add(c + "GRIDSTYLE", TYP_LONG, 0x0F, 0, nullptr, A(&a.gridstyle));
    add(c + "MINOR", TYP_LONG, 0x0F, 0, nullptr, A(&a.minor));
    add(c + "STYLE", TYP_LONG, 0x0F, 0, nullptr, A(&a.style));
    add(c + "TICKLAYOUT", TYP_LONG, 0x0F, 0, nullptr, A(&a.ticklayout));
    add(c + "TICKS", TYP_LONG, 0x0F, 0, nullptr, A(&a.ticks));
    add(c + "LOG", TYP_LONG, 0x0F, Z, I(&s.log_given[i]), A(&a.type));
    add(c + "TYPE", TYP_LONG, i == 2 ? 0x0A : 0x0F, 0, I(&s.log_given[i]), A(&a.type));
    g_desc.margin[i] = mkdesc(a.margin, 1, 2);
    g_desc.range[i] = mkdesc(a.range, 2, 2);
    g_desc.tickformat[i] = mkdesc(a.tickformat, 1, 10);
    g_desc.tickunits[i] = mkdesc(a.tickunits, 1, 10);
    g_desc.tickname[i] = mkdesc(a.tickname, 1, 60);
    g_desc.tickv[i] = mkdesc(a.tickv, 1, 60);
    add(c + "MARGIN", TYP_FLOAT, 0x0F, AR, nullptr, A(&g_desc.margin[i]));
    add(c + "RANGE", TYP_DOUBLE, 0x0F, AR, nullptr, A(&g_desc.range[i]));
    add(c + "TICKFORMAT", TYP_STRING, 0x0F, AR, nullptr, A(&g_desc.tickformat[i]));
    add(c + "TICKUNITS", TYP_STRING, 0x0F, AR, nullptr, A(&g_desc.tickunits[i]));
    add(c + "TICKINTERVAL", TYP_DOUBLE, 0x0F, 0, nullptr, A(&a.tickinterval));
    add(c + "TICKNAME", TYP_STRING, 0x0F, AR, nullptr, A(&g_desc.tickname[i]));
    add(c + "TICKV", TYP_DOUBLE, 0x0F, AR, nullptr, A(&g_desc.tickv[i]));
    add(c + "TICK_GET", TYP_UNDEFINED, 0x0F, OUT, nullptr, A(&s.axes[i].tick_get));
    add(c + "TITLE", TYP_STRING, 0x0F, 0, nullptr, A(&a.title));
  }
  // PLOT, SURFACE, CONTOUR.
  add("BACKGROUND", TYP_LONG, 0x07, 0, nullptr, A(&p.background));
  g_desc.position = mkdesc(s.position, 1, 6);
  add("POSITION", TYP_FLOAT, 0x07, AR, I(&s.position_given), A(&g_desc.position));
  add("TITLE", TYP_STRING, 0x07, 0, nullptr, A(&p.title));
  add("YNOZERO", TYP_LONG, 0x09, 0, I(&s.ynozero_given), A(&s.ynozero));
  add("ISOTROPIC", TYP_LONG, 0x05, V | KWO_PLOT_ISOTROPIC, nullptr, A(&s.options));
  add("ZAXIS", TYP_LONG, 0x0E, Z, I(&s.zaxis_given), A(&s.axis_pos));
  add("SAVE", TYP_LONG, 0x0A, V | KWO_SURF_SAVE, nullptr, A(&s.s_options));
  add("XAXIS", TYP_LONG, 0x08, 0, I(&s.xaxis_given), A(&s.axis_pos));
  add("YAXIS", TYP_LONG, 0x08, 0, I(&s.yaxis_given), A(&s.axis_pos));
  // CONTOUR.
  add("CELL_FILL", TYP_LONG, 0x04, V | Z | KWO_CONTOUR_CELL_FILL, nullptr, A(&s.c_options));
  add("CLOSED", TYP_LONG, 0x04, V | KWO_CONTOUR_CLOSED, I(&s.c_closed_given), A(&s.c_options));
  add("CONNECTIVITY", TYP_UNDEFINED, 0x04, IN, nullptr, A(&s.c_connectivity));
  add("C_ANNOTATION", TYP_UNDEFINED, 0x04, IN, nullptr, A(&s.c_annotation));
  add("C_CHARSIZE", TYP_FLOAT, 0x04, 0, nullptr, A(&s.c_charsize));
  add("C_CHARTHICK", TYP_FLOAT, 0x04, 0, nullptr, A(&s.c_charthick));
  add("C_COLORS", TYP_UNDEFINED, 0x04, IN, nullptr, A(&s.c_colors));
  add("C_LABELS", TYP_UNDEFINED, 0x04, IN, nullptr, A(&s.c_labels));
  add("C_LINESTYLE", TYP_UNDEFINED, 0x04, IN, nullptr, A(&s.c_linestyle));
  add("C_ORIENTATION", TYP_UNDEFINED, 0x04, IN, nullptr, A(&s.c_orientation));
  add("C_SPACING", TYP_UNDEFINED, 0x04, IN, nullptr, A(&s.c_spacing));
  add("C_THICK", TYP_UNDEFINED, 0x04, IN, nullptr, A(&s.c_thick));
  add("DOWNHILL", TYP_LONG, 0x04, V | KWO_CONTOUR_DOWNHILL, nullptr, A(&s.c_options));
  add("FILL", TYP_LONG, 0x04, V | KWO_CONTOUR_FILL, nullptr, A(&s.c_options));
  add("FOLLOW", TYP_LONG, 0x04, V | KWO_CONTOUR_FOLLOW, nullptr, A(&s.c_options));
  add("IRREGULAR", TYP_LONG, 0x04, V | KWO_CONTOUR_IRREGULAR, nullptr, A(&s.c_options));
  add("LEVELS", TYP_UNDEFINED, 0x04, IN, nullptr, A(&s.c_levels));
  add("NLEVELS", TYP_LONG, 0x04, 0, nullptr, A(&s.c_nlevels));
  add("OVERPLOT", TYP_LONG, 0x04, V | KWO_CONTOUR_OVERPLOT, nullptr, A(&s.c_options));
  add("PATH_DATA_COORDS", TYP_LONG, 0x04, V | KWO_CONTOUR_PATH_DATA_COORDS, nullptr, A(&s.c_options));
  add("PATH_DOUBLE", TYP_LONG, 0x04, V | 1, nullptr, A(&s.c_path_double));
  add("PATH_FILENAME", TYP_STRING, 0x04, 0, nullptr, A(&s.c_path_filename));
  add("PATH_INFO", TYP_UNDEFINED, 0x04, OUT, nullptr, A(&s.c_path_info));
  add("PATH_XY", TYP_UNDEFINED, 0x04, OUT, nullptr, A(&s.c_path_xy));
  add("SPLINE", TYP_LONG, 0x04, Z, nullptr, A(&s.c_spline));
  add("TRIANGULATION", TYP_UNDEFINED, 0x04, IN, nullptr, A(&s.c_triangulation));
  // SURFACE.
  add("AX", TYP_FLOAT, 0x02, 0, I(&s.s_ax_given), A(&s.s_ax));
  add("AZ", TYP_FLOAT, 0x02, 0, I(&s.s_az_given), A(&s.s_az));
  add("BOTTOM", TYP_LONG, 0x02, 0, I(&s.s_bottom_given), A(&s.s_bottom));
  add("HORIZONTAL", TYP_LONG, 0x02, V | KWO_SURF_HORIZONTAL, nullptr, A(&s.s_options));
  add("IMAGE", TYP_UNDEFINED, 0x02, OUT, nullptr, A(&s.s_image));
  add("LEGO", TYP_LONG, 0x02, V | Z | KWO_SURF_LEGO, nullptr, A(&s.s_options));
  add("LOWER_ONLY", TYP_LONG, 0x02, V | KWO_SURF_LOWER_ONLY, nullptr, A(&s.s_options));
  add("PIXELS", TYP_LONG, 0x02, 0, I(&s.s_pixels_given), A(&s.s_pixels));
  add("SHADES", TYP_UNDEFINED, 0x02, IN, nullptr, A(&s.s_shades));
  add("SKIRT", TYP_DOUBLE, 0x02, 0, I(&s.s_skirt_given), A(&s.s_skirt));
  add("UPPER_ONLY", TYP_LONG, 0x02, V | KWO_SURF_UPPER_ONLY, nullptr, A(&s.s_options));
  std::sort(t.begin(), t.end(), [](const KWO_KWDEF &x, const KWO_KWDEF &y) { return std::strcmp(x.keyword, y.keyword) < 0; });
  // The empty first name makes keyword processing zero every specified flag
  // and zeroed value of the table, for all families alike.
  g_table.reserve(t.size() + 2);
  g_table.push_back({"", 0, 0, 0, nullptr, nullptr});
  g_table.insert(g_table.end(), t.begin(), t.end());
  g_table.push_back({nullptr, 0, 0, 0, nullptr, nullptr});
}

// A KWO_STRING array whose working entries may be owned by keyword processing.
void copy_counts() {
  KWO_PLOT_KWCOUNTS &c = g_ps.counts;
  c.clip = g_desc.clip.n;
  c.position = g_desc.position.n;
  c.am_pm = g_desc.am_pm.n;
  c.days_of_week = g_desc.dow.n;
  c.months = g_desc.months.n;
  for (int i = 0; i < 3; ++i) {
    c.margin[i] = g_desc.margin[i].n;
    c.range[i] = g_desc.range[i].n;
    c.tickformat[i] = g_desc.tickformat[i].n;
    c.tickunits[i] = g_desc.tickunits[i].n;
    c.tickname[i] = g_desc.tickname[i].n;
    c.tickv[i] = g_desc.tickv[i].n;
  }
}

float clamp_unit(float v) {
  if (v < 0) return 0.0f;
  if (v > 1.001f) return 0.99999f;
  return v;
}

KWO_LONG to_long(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<KWO_LONG>(v);
}

}  // namespace

KWO_PLOT_STATE *KWO_PlotStateAddr(void) { return &g_ps; }

int KWO_PlotKeywords(int argc, KWO_VARIABLE *argv[], char *argk, int mask, KWO_VARIABLE *plain[]) {
  if (g_table.empty()) build_table();
  for (auto *d : {&g_desc.clip, &g_desc.position, &g_desc.am_pm, &g_desc.dow, &g_desc.months}) d->n = 0;
  for (int i = 0; i < 3; ++i)
    for (auto *d : {&g_desc.margin[i], &g_desc.range[i], &g_desc.tickformat[i], &g_desc.tickunits[i],
                    &g_desc.tickname[i], &g_desc.tickv[i]})
      d->n = 0;
  g_ps.free_required = 0;
  const int np = KWO_KWProcessByAddr(argc, argv, argk, g_table.data(), plain, mask, I(&g_ps.free_required));
  copy_counts();
  for (KWO_MEMINT i = g_ps.clip_given ? g_ps.counts.clip : 0; i < 6; ++i) g_ps.clip[i] = 0.0;
  // DATA, DEVICE and NORMAL share one word; the last system named wins.
  g_ps.coord = (g_ps.coord & KWO_COORD_NORMAL) ? KWO_COORD_NORMAL : (g_ps.coord & KWO_COORD_DEVICE) ? KWO_COORD_DEVICE : 0;
  return np;
}

void KWO_PlotKeywordsRelease(void) {
  if (g_ps.free_required) {
    g_ps.free_required = 0;
    KWO_KWFree();
  }
}

void KWO_PlotState(int phase, int is_plot, int open_window) {
  KWO_PLOT_STATE &s = g_ps;
  if (phase == 0) {
    KWO_PLOT_COM *sp = KWO_PlotComAddr();
    s.options = sp->noerase ? KWO_PLOT_NOERASE : 0;
    for (int i = 0; i < 3; ++i) {
      s.axes[i].a = *KWO_GraphAxisAddr(i);
      s.axes[i].tick_get = nullptr;
      s.axes[i].log_label = 0;
    }
    s.p = *sp;
    s.dev = kwo_dg::require_device();
    kwo_dg::mark_pending();
    if (open_window) kwo_dg::ensure_window(1);
    if (is_plot) s.zvalue = 0.0f;
    return;
  }
  if (phase == 1) {
    KWO_GraphAttrInit(&s.attr, &s.p);
    s.attr.thick = 1.0f;
    s.attr.linestyle = 0;
    if (!is_plot)
      for (int i = 0; i < 3; ++i)
        if (!s.log_given[i]) s.axes[i].a.type = KWO_GraphAxisAddr(i)->type;
    s.attr.ax = &s.axes[0].a;
    s.attr.ay = &s.axes[1].a;
    s.attr.az = &s.axes[2].a;
    return;
  }
  for (int i = 0; i < 3; ++i) {
    KWO_AXIS *d = KWO_GraphAxisAddr(i);
    const KWO_AXIS &w = s.axes[i].a;
    d->type = w.type;
    std::memcpy(d->crange, w.crange, sizeof d->crange);
    std::memcpy(d->s, w.s, sizeof d->s);
    std::memcpy(d->window, w.window, sizeof d->window);
    std::memcpy(d->region, w.region, sizeof d->region);
  }
}

void KWO_PlotWindow(void) {
  KWO_PLOT_STATE &s = g_ps;
  KWO_PLOT_COM &p = s.p;
  KWO_PLOT_COM *sp = KWO_PlotComAddr();
  KWO_GR_DEVICE *dev = s.dev;
  const bool noerase = (s.options & KWO_PLOT_NOERASE) != 0;
  for (int k = 1; k <= 3; ++k)
    if (p.multi[k] < 1) p.multi[k] = 1;
  const int cols = p.multi[1], rows = p.multi[2], planes = p.multi[3];
  const long long total = static_cast<long long>(cols) * rows * planes;
  if (sp->multi[0] < 1 || sp->multi[0] > total) {
    p.multi[0] = static_cast<KWO_LONG>(total);
    if (!noerase) {
      KWO_GR_ATTR ea = s.attr;
      ea.color = p.background;
      ea.channel = p.channel;
      dev->ops.erase(&ea);
      sp->multi[0] = static_cast<KWO_LONG>(total);
    }
  }
  if (!noerase) sp->multi[0] -= 1;
  if (p.charsize <= 0) p.charsize = 1.0f;
  if (cols > 2 || rows > 2) p.charsize *= 0.5f;
  const float cx = static_cast<float>(dev->x_ch_size) * p.charsize / static_cast<float>(dev->x_vsize);
  const float cy = static_cast<float>(dev->y_ch_size) * p.charsize / static_cast<float>(dev->y_vsize);
  s.chsize[0] = cx;
  s.chsize[1] = cy;
  s.chsize[2] = 0.0f;
  const float c[3] = {cx, cy, 0.0f};
  KWO_AXIS *ax[3] = {&s.axes[0].a, &s.axes[1].a, &s.axes[2].a};
  float pos[6];
  int npos = 0;
  if (s.position_given) {
    npos = static_cast<int>(std::min<KWO_MEMINT>(s.counts.position, 6));
    for (int i = 0; i < npos; ++i) pos[i] = s.position[i];
  } else if (p.position[0] != p.position[2]) {
    npos = 4;
    for (int i = 0; i < 4; ++i) pos[i] = p.position[i];
  } else if (p.region[0] != p.region[2]) {
    npos = 4;
    pos[0] = p.region[0] + cx * ax[0]->margin[0];
    pos[1] = p.region[1] + cy * ax[1]->margin[0];
    pos[2] = p.region[2] - cx * ax[0]->margin[1];
    pos[3] = p.region[3] - cy * ax[1]->margin[1];
  }
  if (npos == 0) {
    const long long k = total - p.multi[0];
    const double fx = (1.0 - cx * (ax[0]->omargin[0] + ax[0]->omargin[1])) / cols;
    const double fy = (1.0 - cy * (ax[1]->omargin[0] + ax[1]->omargin[1])) / rows;
    const double fz = 1.0 / planes;
    long long col, row;
    if (p.multi[4] == 0) {
      col = k % cols;
      row = (k / cols) % rows;
    } else {
      row = k % rows;
      col = (k / rows) % cols;
    }
    const long long plane = k / (static_cast<long long>(cols) * rows);
    double start[3] = {col * fx + cx * ax[0]->omargin[0], (rows - row - 1) * fy + cy * ax[1]->omargin[0],
                       plane * fz};
    start[2] = start[2] == 0.0 ? s.zvalue : start[2] + s.zvalue;
    const double f[3] = {fx, fy, fz};
    for (int i = 0; i < 3; ++i) {
      ax[i]->region[0] = static_cast<float>(start[i]);
      ax[i]->region[1] = static_cast<float>(start[i] + f[i]);
      const double add = i < 2 ? 5e-6 : 0.0;
      const double m0 = i < 2 ? c[i] * ax[i]->margin[0] : 0.0, m1 = i < 2 ? c[i] * ax[i]->margin[1] : 0.0;
      ax[i]->window[0] = static_cast<float>(start[i] + m0 + add);
      ax[i]->window[1] = static_cast<float>(start[i] + f[i] - m1 + add);
    }
  } else {
    if (s.coord == KWO_COORD_DEVICE) {
      for (int i = 0; i < npos && i < 4; ++i)
        pos[i] /= static_cast<float>((i & 1) ? dev->y_vsize : dev->x_vsize);
    }
    if (npos < 5) pos[4] = s.zvalue_given ? s.zvalue : 0.0f;
    if (npos < 6) pos[5] = s.zvalue_given ? s.zvalue : 1.0f;
    const float w[3][2] = {{pos[0], pos[2]}, {pos[1], pos[3]}, {pos[4], pos[5]}};
    for (int i = 0; i < 3; ++i) {
      ax[i]->window[0] = w[i][0];
      ax[i]->window[1] = w[i][1];
      const float m0 = i < 2 ? c[i] * ax[i]->margin[0] : 0.0f, m1 = i < 2 ? c[i] * ax[i]->margin[1] : 0.0f;
      ax[i]->region[0] = w[i][0] - m0;
      ax[i]->region[1] = w[i][1] + m1;
    }
  }
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 2; ++k) {
      ax[i]->region[k] = clamp_unit(ax[i]->region[k]);
      ax[i]->window[k] = clamp_unit(ax[i]->window[k]);
    }
  const KWO_LONG clip[6] = {to_long(static_cast<double>(ax[0]->window[0]) * dev->x_vsize),
                            to_long(static_cast<double>(ax[1]->window[0]) * dev->y_vsize),
                            to_long(static_cast<double>(ax[0]->window[1]) * dev->x_vsize),
                            to_long(static_cast<double>(ax[1]->window[1]) * dev->y_vsize),
                            to_long(static_cast<double>(ax[2]->window[0]) * 1000.0),
                            to_long(static_cast<double>(ax[2]->window[1]) * 1000.0)};
  std::memcpy(sp->clip, clip, sizeof clip);
  std::memcpy(p.clip, clip, sizeof clip);
}

void KWO_PlotIsotropic(void) {
  KWO_PLOT_STATE &s = g_ps;
  KWO_GR_DEVICE *dev = s.dev;
  KWO_AXIS &x = s.axes[0].a, &y = s.axes[1].a;
  const double sx = x.s[1], sy = y.s[1];
  const double g = std::fabs((dev->x_vsize * sx / dev->x_px_cm) / (dev->y_vsize * sy / dev->y_px_cm));
  if (!std::isfinite(g) || g == 0.0) return;
  KWO_PLOT_COM *sp = KWO_PlotComAddr();
  if (g > 1) {
    x.s[1] = sx / g;
    x.s[0] = x.window[0] - x.s[1] * x.crange[0];
    x.window[1] = static_cast<float>(x.window[0] + (x.window[1] - x.window[0]) / g);
    s.p.clip[2] = sp->clip[2] = to_long(static_cast<double>(dev->x_vsize) * x.window[1]);
  } else {
    y.s[1] = sy * g;
    y.s[0] = y.window[0] - y.s[1] * y.crange[0];
    y.window[1] = static_cast<float>(y.window[0] + (y.window[1] - y.window[0]) * g);
    s.p.clip[3] = sp->clip[3] = to_long(static_cast<double>(dev->y_vsize) * y.window[1]);
  }
}

void KWO_PlotTitles(int three_d) {
  KWO_PLOT_STATE &s = g_ps;
  KWO_GR_TEXT text;
  std::memset(&text, 0, sizeof text);
  text.font = s.p.font;
  text.alignment = 0.5f;
  text.orientation = 0.0f;
  if (three_d) text.axes = 1;
  KWO_GR_ATTR attr = s.attr;
  attr.thick = s.p.charthick;
  KWO_AXIS &x = s.axes[0].a, &y = s.axes[1].a;
  const float cy = s.chsize[1];
  KWO_GR_PT_FLT pos;
  pos.x = 0.5f * (x.window[0] + x.window[1]);
  pos.h = 1.0f;
  if (s.p.title.slen > 0) {
    std::string t(s.p.title.s, static_cast<size_t>(s.p.title.slen));
    const int n = KWO_GraphTextCountLines(t.c_str(), nullptr);
    pos.y = y.window[1] + 1.5f * cy * (static_cast<float>(n) + 0.4f);
    pos.z = three_d ? 1.0f : s.zvalue;
    text.size = 1.25f * s.p.charsize;
    KWO_GraphText(&pos, &attr, &text, t.data());
  }
  if (s.p.subtitle.slen > 0) {
    std::string t(s.p.subtitle.s, static_cast<size_t>(s.p.subtitle.slen));
    pos.y = y.window[0] - 4.0f * cy;
    if (x.title.slen > 0) pos.y -= static_cast<float>(KWO_GraphTextCountLines(x.title.s, nullptr)) * cy;
    pos.z = three_d ? 0.0f : s.zvalue;
    text.size = s.p.charsize;
    KWO_GraphText(&pos, &attr, &text, t.data());
  }
}
