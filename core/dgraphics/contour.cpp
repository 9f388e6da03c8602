// CONTOUR: keywords, argument and level checks, the per-level lists, and
// the order in which the plot set-up, the tracers, the fills, the path
// outputs and the line drawing run.
#include <cmath>
#include <cstring>
#include <string>

#include "contour_int.h"
#include "kwo/geometry.h"
#include "kwo/units.h"

namespace kwo_contour {

namespace {

struct ContourKw {
  int free_required;
  int background_given;
  KWO_LONG background;
  KWO_LONG cell_fill;
  int closed_given;
  KWO_LONG closed;
  int color_given;
  KWO_LONG color;
  KWO_VARIABLE *connectivity;
  KWO_VARIABLE *c_annotation;
  float c_charsize, c_charthick;
  KWO_VARIABLE *c_colors, *c_labels, *c_linestyle, *c_orientation, *c_spacing, *c_thick;
  KWO_LONG downhill, fill, follow;
  int font_given;
  KWO_LONG font;
  KWO_LONG irregular;
  KWO_VARIABLE *levels;
  int linestyle_given;
  KWO_LONG linestyle;
  int max_given;
  double max_value;
  int min_given;
  double min_value;
  KWO_LONG nlevels;
  int noclip_given;
  KWO_LONG noclip;
  KWO_LONG nodata, noerase, overplot;
  KWO_LONG path_data_coords, path_double;
  KWO_STRING path_filename;
  KWO_VARIABLE *path_info, *path_xy;
  KWO_LONG spline;
  int thick_given;
  float thick;
  KWO_VARIABLE *triangulation;
  int zvalue_given;
  double zvalue;
};

#define CO(f) reinterpret_cast<char *>(offsetof(ContourKw, f))
#define CG(f) reinterpret_cast<int *>(offsetof(ContourKw, f))
constexpr unsigned short M = 0x04;
constexpr unsigned short Z = KWO_KWF_ZERO;
constexpr unsigned short V = KWO_KWF_INPUT_VAR | KWO_KWF_ZERO;
constexpr unsigned short O = KWO_KWF_OUTPUT | KWO_KWF_ZERO;
KWO_KWDEF g_contour_kw[] = {
    {"BACKGROUND", TYP_LONG, M, 0, CG(background_given), CO(background)},
    {"CELL_FILL", TYP_LONG, M, Z, nullptr, CO(cell_fill)},
    {"CLOSED", TYP_LONG, M, 0, CG(closed_given), CO(closed)},
    {"COLOR", TYP_LONG, M, 0, CG(color_given), CO(color)},
    {"CONNECTIVITY", 0, M, V, nullptr, CO(connectivity)},
    {"C_ANNOTATION", 0, M, V, nullptr, CO(c_annotation)},
    {"C_CHARSIZE", TYP_FLOAT, M, 0, nullptr, CO(c_charsize)},
    {"C_CHARTHICK", TYP_FLOAT, M, 0, nullptr, CO(c_charthick)},
    {"C_COLORS", 0, M, V, nullptr, CO(c_colors)},
    {"C_LABELS", 0, M, V, nullptr, CO(c_labels)},
    {"C_LINESTYLE", 0, M, V, nullptr, CO(c_linestyle)},
    {"C_ORIENTATION", 0, M, V, nullptr, CO(c_orientation)},
    {"C_SPACING", 0, M, V, nullptr, CO(c_spacing)},
    {"C_THICK", 0, M, V, nullptr, CO(c_thick)},
    {"DOWNHILL", TYP_LONG, M, Z, nullptr, CO(downhill)},
    {"FILL", TYP_LONG, M, Z, nullptr, CO(fill)},
    {"FOLLOW", TYP_LONG, M, Z, nullptr, CO(follow)},
    {"FONT", TYP_LONG, M, 0, CG(font_given), CO(font)},
    {"IRREGULAR", TYP_LONG, M, Z, nullptr, CO(irregular)},
    {"LEVELS", 0, M, V, nullptr, CO(levels)},
    {"LINESTYLE", TYP_LONG, M, 0, CG(linestyle_given), CO(linestyle)},
    {"MAX_VALUE", TYP_DOUBLE, M, 0, CG(max_given), CO(max_value)},
    {"MIN_VALUE", TYP_DOUBLE, M, 0, CG(min_given), CO(min_value)},
    {"NLEVELS", TYP_LONG, M, 0, nullptr, CO(nlevels)},
    {"NOCLIP", TYP_LONG, M, 0, CG(noclip_given), CO(noclip)},
    {"NODATA", TYP_LONG, M, Z, nullptr, CO(nodata)},
    {"NOERASE", TYP_LONG, M, Z, nullptr, CO(noerase)},
    {"OVERPLOT", TYP_LONG, M, Z, nullptr, CO(overplot)},
    {"PATH_DATA_COORDS", TYP_LONG, M, Z, nullptr, CO(path_data_coords)},
    {"PATH_DOUBLE", TYP_LONG, M, 0, nullptr, CO(path_double)},
    {"PATH_FILENAME", TYP_STRING, M, 0, nullptr, CO(path_filename)},
    {"PATH_INFO", 0, M, O, nullptr, CO(path_info)},
    {"PATH_XY", 0, M, O, nullptr, CO(path_xy)},
    {"SPLINE", TYP_LONG, M, Z, nullptr, CO(spline)},
    {"THICK", TYP_FLOAT, M, 0, CG(thick_given), CO(thick)},
    {"TRIANGULATION", 0, M, V, nullptr, CO(triangulation)},
    {"ZVALUE", TYP_DOUBLE, M, 0, CG(zvalue_given), CO(zvalue)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef CO
#undef CG

// The automatic level count of the last CONTOUR that laid out its axes.
int g_auto_levels = 0;

bool path_name(const char *k, size_t len, bool prefix_only) {
  static const char *names[3] = {"PATH_FILENAME", "PATH_XY", "PATH_INFO"};
  if (len < 6) return false;
  for (const char *n : names) {
    const size_t nl = std::strlen(n);
    if (prefix_only) {
      if (std::strncmp(k, n, 6) == 0) return true;
    } else if (len <= nl && std::strncmp(k, n, len) == 0) {
      return true;
    }
  }
  return false;
}

std::string upper(const char *s, size_t n) {
  std::string r(s, n);
  for (char &c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

}  // namespace

// 0 when the call names a path keyword (directly or through _EXTRA), else 1.
int paths_named(int argc, KWO_VARIABLE *argv[], char *argk) {
  if (!argk) return 1;
  int draw = 1;
  const char *k = argk;
  for (int i = 0; i < argc; ++i, k += std::strlen(k) + 1) {
    if (!*k) continue;
    if (k[0] == '0' && (k[1] == 0 || (k[1] == '0' && k[2] == 0))) {
      KWO_VARIABLE *v = argv[i];
      if (v->type == TYP_UNDEFINED) continue;
      if (v->flags & VAR_STRUCT) {
        KWO_STRUCTDEF *sd = v->value.s.sdef;
        for (int t = 0; t < sd->ntags; ++t) {
          const char *nm = sd->tags[t].id->name;
          if (path_name(nm, std::strlen(nm), true)) draw = 0;
        }
      } else if (v->type == TYP_STRING) {
        KWO_MEMINT n = 0;
        char *data = nullptr;
        KWO_VarGetData(v, &n, &data, 0);
        const auto *s = reinterpret_cast<const KWO_STRING *>(data);
        for (KWO_MEMINT j = 0; j < n; ++j) {
          if (s[j].slen < 6) continue;
          const std::string u = upper(s[j].s, static_cast<size_t>(s[j].slen));
          if (path_name(u.c_str(), u.size(), true)) draw = 0;
        }
      } else {
        KWO_MessageVarError(KWO_M_KEYWORD_BADEXTRA, v, MSG_LONGJMP);
      }
      continue;
    }
    if (path_name(k, std::strlen(k), false)) draw = 0;
  }
  return draw;
}

namespace {

// Releases what a call holds, on a normal end and on an unwind alike.
struct CallGuard {
  KWO_VARIABLE *tri = nullptr, *conn = nullptr;
  ~CallGuard() {
    State &s = state();
    if (s.unit) {
      const int unit = s.unit;
      s.unit = 0;
      KWO_FileCloseUnit(unit, 2, nullptr, MSG_RET, nullptr);
    }
    state_release();
    if (tri) KWO_Deltmp(tri);
    if (conn) KWO_Deltmp(conn);
  }
};

LevelList list_of(KWO_VARIABLE *v, int type, kwo_dg::Temps &temps) {
  LevelList l;
  if (!v) return l;
  KWO_VARIABLE *c = temps.conv(v, type);
  KWO_MEMINT n = 0;
  char *data = nullptr;
  KWO_VarGetData(c, &n, &data, 0);
  l.data = data;
  l.n = n;
  return l;
}

// Reads Z [, X, Y] into the grid record: a grid of at least 2 x 2, or
// irregular points with X and Y of Z's element count.
void grid_args(int np, KWO_VARIABLE **args, Grid &g, int irregular, int dbl) {
  if (np != 1 && np != 3) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  if (irregular && np != 3) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  for (int i = 0; i < np; ++i)
    if (!(args[i]->flags & VAR_ARRAY)) KWO_MessageVarError(KWO_M_NOTARRAY, args[i], MSG_LONGJMP);
  const int type = dbl ? TYP_DOUBLE : TYP_FLOAT;
  // Dimensions without the leading ones of size 1.
  auto dims = [](KWO_VARIABLE *v, std::vector<KWO_MEMINT> &d) {
    const KWO_ARRAY *a = v->value.arr;
    d.assign(a->dim, a->dim + a->n_dim);
    while (d.size() > 1 && d.front() == 1) d.erase(d.begin());
  };
  std::vector<KWO_MEMINT> dz, dx, dy;
  dims(args[0], dz);
  g.irregular = irregular;
  g.dbl = dbl;
  if (irregular) {
    g.np = args[0]->value.arr->n_elts;
    if (args[1]->value.arr->n_elts != g.np || args[2]->value.arr->n_elts != g.np)
      KWO_Message(KWO_M_CNTSRF_INCOMPAT, MSG_LONGJMP);
    g.nx = 0;
    g.ny = 1;
  } else {
    if (dz.size() != 2 || dz[0] < 2 || dz[1] < 2)
      KWO_Message(KWO_M_ARRAY_MUSTBEND, MSG_LONGJMP, 2, KWO_VarName(args[0]));
    if (dz[0] > 0x7fffffff || dz[1] > 0x7fffffff || dz[0] * dz[1] > (static_cast<KWO_MEMINT>(1) << 40))
      KWO_Message(KWO_M_CNTSRF_INCOMPAT, MSG_LONGJMP);
    g.nx = static_cast<int>(dz[0]);
    g.ny = static_cast<int>(dz[1]);
    g.np = dz[0] * dz[1];
    if (np == 3) {
      dims(args[1], dx);
      dims(args[2], dy);
      const KWO_MEMINT ex = args[1]->value.arr->n_elts, ey = args[2]->value.arr->n_elts;
      g.xkind = (dx.size() == 1 && ex == g.nx) ? 1 : (ex == g.np && dx.size() == 2 && dx[0] == g.nx) ? 2 : 0;
      g.ykind = (dy.size() == 1 && ey == g.ny) ? 1 : (ey == g.np && dy.size() == 2 && dy[0] == g.nx) ? 2 : 0;
      if (!g.xkind || !g.ykind) KWO_Message(KWO_M_CNTSRF_INCOMPAT, MSG_LONGJMP);
    }
  }
  g.z = g.temps.conv(args[0], type)->value.arr->data;
  if (np == 3) {
    g.x = g.temps.conv(args[1], type)->value.arr->data;
    g.y = g.temps.conv(args[2], type)->value.arr->data;
    if (irregular) g.xkind = g.ykind = 1;
  }
}

// The plot set-up for this call: CONTOUR draws into the data system of !X
// and !Y as the last plot left it, and takes the Z range of !Z, or of the
// valid data when !Z has none.
void plot_setup(const Grid &g, double &z0, double &z1) {
  const KWO_AXIS *az = KWO_GraphAxisAddr(2);
  z0 = az->crange[0];
  z1 = az->crange[1];
  if (z0 != z1) return;
  bool first = true;
  for (KWO_MEMINT p = 0; p < g.np; ++p) {
    const double v = value_at(p);
    if (!std::isfinite(v)) continue;
    if (first || v < z0) z0 = v;
    if (first || v > z1) z1 = v;
    first = false;
  }
}

void contour(int argc, KWO_VARIABLE *argv[], char *argk) {
  CallGuard guard;
  State &s = state();
  state_release();
  const int draw = paths_named(argc, argv, argk);
  KWO_GR_DEVICE *dev = kwo_dg::require_device();
  ContourKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *args[3] = {nullptr, nullptr, nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_contour_kw, args, M, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  kwo_dg::Temps temps;
  const bool paths_out = kw.path_info || kw.path_xy;
  const bool to_file = kw.path_filename.slen > 0;
  if (!paths_out && !to_file) kw.path_double = 1;
  const int dbl = kw.path_double ? 1 : 0;

  int option = 0;
  if (kw.follow) option |= OPT_FOLLOW;
  if (kw.overplot) option |= OPT_OVERPLOT;
  if (kw.fill) option |= OPT_FILL;
  if (kw.closed_given && kw.closed) option |= OPT_CLOSED;
  if (kw.downhill) option |= OPT_DOWNHILL;
  if (kw.cell_fill) option |= OPT_CELL_FILL;
  if (kw.irregular) option |= OPT_IRREGULAR;
  if (kw.path_data_coords) option |= OPT_DATA_COORDS;

  // Irregular points: triangulate X and Y.
  if (kw.irregular) {
    if (np < 3) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
    if (kw.connectivity || kw.triangulation)
      KWO_Message(KWO_M_KEYWORD_EXCLUSIVE, MSG_LONGJMP, "IRREGULAR : (CONNECTIVITY | TRIANGULATION)");
    guard.tri = KWO_GettmpLong(0);
    KWO_VARIABLE *targs[3] = {args[1], args[2], guard.tri};
    KWO_triangulate(3, targs, nullptr);
    kw.triangulation = guard.tri;
  }
  Grid grid;
  grid_args(np, args, grid, kw.irregular || kw.connectivity || kw.triangulation, dbl);

  // Levels: increasing; non-finite ones are left out.
  std::vector<double> given_levels;
  bool levels_none = false;
  if (kw.levels) {
    KWO_VARIABLE *lv = temps.conv(kw.levels, TYP_DOUBLE);
    KWO_MEMINT n = 0;
    char *data = nullptr;
    KWO_VarGetData(lv, &n, &data, 0);
    const double *d = reinterpret_cast<const double *>(data);
    for (KWO_MEMINT i = 0; i < n; ++i) {
      if (!std::isfinite(d[i])) continue;
      if (!given_levels.empty() && !(d[i] > given_levels.back())) KWO_Message(KWO_M_CONTOUR_BADORDER, MSG_LONGJMP);
      given_levels.push_back(d[i]);
    }
    if (given_levels.empty()) {
      KWO_Message(KWO_M_KEYWORD_BADVALUE, MSG_RET, "LEVELS", "No finite elements");
      levels_none = true;
    }
  }

  // Per-level lists.
  std::vector<std::string> annotation;
  if (kw.c_annotation) {
    if (kw.c_annotation->type != TYP_STRING) KWO_MessageVarError(KWO_M_REQSTR, kw.c_annotation, MSG_LONGJMP);
    KWO_MEMINT n = 0;
    char *data = nullptr;
    KWO_VarGetData(kw.c_annotation, &n, &data, 0);
    const auto *str = reinterpret_cast<const KWO_STRING *>(data);
    for (KWO_MEMINT i = 0; i < n; ++i) annotation.emplace_back(str[i].s ? str[i].s : "", static_cast<size_t>(str[i].slen));
  }
  const LevelList labels_in = list_of(kw.c_labels, TYP_INT, temps);
  s.colors = list_of(kw.c_colors, TYP_ULONG, temps);
  s.linestyle = list_of(kw.c_linestyle, TYP_ULONG, temps);
  s.thick = list_of(kw.c_thick, TYP_FLOAT, temps);
  s.orientation = list_of(kw.c_orientation, TYP_FLOAT, temps);
  s.spacing = list_of(kw.c_spacing, TYP_FLOAT, temps);
  s.orientation_given = kw.c_orientation != nullptr;
  s.spacing_given = kw.c_spacing != nullptr;

  if (kw.spline) KWO_Message(KWO_M_CONTOUR_SPLFEATSUPERCEED, MSG_INFO);
  if (kw.cell_fill || kw.c_orientation || kw.c_spacing) option |= OPT_FILL;
  if (paths_out) {
    if (!(kw.closed_given && kw.closed == 0)) option |= OPT_FILL;
    if (kw.path_info) KWO_Delvar(kw.path_info);
    if (kw.path_xy) KWO_Delvar(kw.path_xy);
  }

  // Plot set-up and attributes.
  KWO_PLOT_COM *p = KWO_PlotComAddr();
  double z0, z1;
  s.grid = &grid;
  plot_setup(grid, z0, z1);
  if (!(option & OPT_OVERPLOT) && draw) g_auto_levels = KWO_GraphAxisAddr(2)->ticks > 1 ? KWO_GraphAxisAddr(2)->ticks - 1 : 0;
  s.option = option;
  s.dbl = dbl;
  s.dev = dev;
  KWO_GraphAttrInit(&s.attr, p);
  if (kw.noclip_given) s.attr.clip = kw.noclip ? nullptr : p->clip;
  if (kw.color_given) s.attr.color = kw.color;
  if (kw.thick_given) s.attr.thick = kw.thick;
  if (kw.linestyle_given) s.attr.linestyle = kw.linestyle;
  s.background = kw.background_given ? kw.background : p->background;
  s.noerase = kw.noerase || p->noerase;
  s.max_given = kw.max_given;
  s.max_value = kw.max_value;
  s.min_given = kw.min_given;
  s.min_value = kw.min_value;
  s.paths_out = paths_out;
  s.zbuf3d = static_cast<uint8_t>((dev->flags & KWO_GR_ZBUFFER) && s.attr.t);
  s.map = 0;
  s.reversed = orientation();
  s.polyfill = dev->ops.polyfill ? dev->ops.polyfill : KWO_PolyfillSoftware;
  s.charsize = kw.c_charsize;
  s.charthick = kw.c_charthick;
  label_reset();

  if (!levels_none && !kw.nodata) {
    int n;
    if (kw.levels)
      n = static_cast<int>(given_levels.size());
    else if (kw.nlevels)
      n = kw.nlevels;
    else
      n = g_auto_levels;
    if (n < 1) n = 2;
    if (kw.levels) {
      s.levels = given_levels;
    } else {
      s.levels.resize(static_cast<size_t>(n));
      for (int j = 0; j < n; ++j) s.levels[static_cast<size_t>(j)] = z0 + (j + 1) * (z1 - z0) / (n + 1);
    }
    annotation.resize(static_cast<size_t>(n));
    s.clabels.assign(static_cast<size_t>(n), 0);
    if (labels_in.data) {
      const short *d = static_cast<const short *>(labels_in.data);
      for (int j = 0; j < n && j < labels_in.n; ++j) s.clabels[static_cast<size_t>(j)] = d[j];
    } else if ((option & OPT_FOLLOW) || kw.c_charsize != 0 || kw.c_charthick != 0 || kw.c_annotation) {
      for (int j = 0; j < n; j += 2) s.clabels[static_cast<size_t>(j)] = 1;
    }
    std::vector<KWO_ULONG> auto_colors;
    if (!kw.c_colors) {
      if ((option & OPT_FILL) && !kw.c_orientation && !kw.c_spacing && n > 1) {
        for (int j = 0; j < n; ++j)
          auto_colors.push_back(static_cast<KWO_ULONG>(static_cast<int64_t>(j) * (dev->table_size - 1) / (n - 1)));
        s.colors = {auto_colors.data(), n};
      } else {
        s.color_default = static_cast<KWO_ULONG>(s.attr.color);
      }
    }
    s.linestyle_default = static_cast<KWO_ULONG>(s.attr.linestyle);
    s.thick_default = s.attr.thick;
    if (kw.zvalue_given) {
      const KWO_AXIS *az = KWO_GraphAxisAddr(2);
      const double s1 = az->s[1] != 0 ? az->s[1] : 1.0;
      s.zvalue_given = 1;
      s.zdata = (kw.zvalue - az->s[0]) / s1;
      s.znorm = static_cast<float>(kw.zvalue);
    } else {
      s.zvalue_given = 0;
    }
    if (kw.triangulation) {
      if (kw.connectivity) KWO_Message(KWO_M_KEYWORD_EXCLUSIVE, MSG_LONGJMP, "CONNECTIVITY / TRIANGULATION");
      if (!(kw.triangulation->flags & VAR_ARRAY))
        KWO_MessageVarError(KWO_M_NOTARRAY, kw.triangulation, MSG_LONGJMP);
      KWO_VARIABLE *t = temps.conv(kw.triangulation, TYP_LONG);
      guard.conn = KWO_TriangulationToAdjList(reinterpret_cast<const KWO_LONG *>(t->value.arr->data),
                                              t->value.arr->n_elts / 3, grid.np);
      kw.connectivity = guard.conn;
    }
    if (kw.connectivity) {
      KWO_VARIABLE *cv = kw.connectivity;
      if (np < 3) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
      if (!(cv->flags & VAR_ARRAY)) KWO_MessageVarError(KWO_M_NOTARRAY, cv, MSG_LONGJMP);
      KWO_VARIABLE *c = temps.conv(cv, TYP_LONG);
      const KWO_LONG *L = reinterpret_cast<const KWO_LONG *>(c->value.arr->data);
      const KWO_MEMINT cnt = c->value.arr->n_elts, pn = grid.np;
      bool bad = cnt <= pn;
      for (KWO_MEMINT i = 0; !bad && i < pn; ++i) {
        if (L[i] <= pn || L[i + 1] < L[i] || L[i + 1] - 1 >= cnt) bad = true;
        for (KWO_LONG e = L[i]; !bad && e < L[i + 1]; ++e)
          if (L[e] < 0 || L[e] >= pn) bad = true;
      }
      if (bad) KWO_MessageVarError(KWO_M_ILLGL_SUBS, cv, MSG_LONGJMP);
      s.conn = L;
      s.conn_n = cnt;
    }
    if (to_file) {
      KWO_FILE_OPEN_PARAMS req{};
      req.unit = KWO_LUN_NONE;
      req.access = KWO_FA_WRITE | KWO_FA_NEW;
      req.expand = 2;
      req.get_lun = 1;
      std::string path(kw.path_filename.s, static_cast<size_t>(kw.path_filename.slen));
      const int unit = KWO_FileOpenUnit(path.c_str(), &req, MSG_IO_LONGJMP, nullptr);
      if (unit != KWO_LUN_NONE) s.unit = unit;
    } else {
      label_setup(KWO_GraphAxisAddr(2), annotation, kw.font_given ? kw.font : p->font);
    }
    if (option & OPT_CELL_FILL) {
      if (dbl)
        cell_fill<double>();
      else
        cell_fill<float>();
    } else if (s.conn) {
      if (dbl)
        trace_irregular<double>();
      else
        trace_irregular<float>();
    } else {
      if (dbl)
        trace_grid<double>();
      else
        trace_grid<float>();
    }
    if (paths_out)
      paths_to_variables(kw.path_info, kw.path_xy, kw.path_double != 0);
    else if (option & OPT_FILL)
      fill_paths();
  }
}

}  // namespace

}  // namespace kwo_contour

namespace kwo_dg {
void register_contour_routines() {
  constexpr int K = KWO_SYSFUN_DEF_F_KEYWORDS;
  static KWO_SYSFUN_DEF2 procedures[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(kwo_contour::contour), "CONTOUR", 1, 3, K, 0},
  };
  KWO_SysRtnAdd(procedures, 0, sizeof procedures / sizeof procedures[0]);
}
}  // namespace kwo_dg
