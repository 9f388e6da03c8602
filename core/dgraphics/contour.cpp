// CONTOUR: keywords, argument and level checks, the per-level lists, and
// the order in which the plot set-up, the tracers, the fills, the path
// outputs and the line drawing run.
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "contour_int.h"
#include "plot_int.h"
#include "kwo/geometry.h"
#include "kwo/units.h"

namespace kwo_contour {

namespace {

// The automatic level count of the last CONTOUR that laid out its axes.
int g_auto_levels = 0;

// A keyword written in the call may be abbreviated, so it must be a leading part of a full name:
// PATH_X matches, PATH_XYZ does not. With prefix_only just the first six characters count, and
// PATH_XYZ matches too. Six is the minimum because the names first differ at their sixth
// character.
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

// 0 when the call names a path keyword (directly or through _EXTRA), else 1.
int paths_named(int argc, KWO_VARIABLE *argv[], char *argk) {
  if (!argk) return 1;
  int draw = 1;
  const char *k = argk;
  // argk holds one NUL-terminated name per argument, packed end to end, so k moves on in the loop
  // header together with i and every continue below keeps the two in step. An empty name is a
  // positional argument.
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

// Releases what a call holds, on a normal end and on an unwind alike.
struct CallGuard {
  KWO_VARIABLE *tri = nullptr, *conn = nullptr;
  // Copies of Z, X and Y and the SPHERE result of a triangulation on a map.
  KWO_VARIABLE sph[4] = {};
  // state_release empties the state, so the unit number has to be taken out and closed first. The
  // close uses MSG_RET so that a failure returns here and the remaining releases still run.
  ~CallGuard() {
    for (KWO_VARIABLE &v : sph)
      if (v.type != TYP_UNDEFINED) KWO_Delvar(&v);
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

// An absent keyword gives a list with null data and n 0. The list only points at the converted
// variable's data, so it must not outlive temps.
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

void contour(int argc, KWO_VARIABLE *argv[], char *argk) {
  // The guard is declared first so that it is destroyed last, after the temporaries and the
  // keyword guard declared further down.
  CallGuard guard;
  State &s = state();
  state_release();
  // The names are scanned by hand because draw is already an argument of the first KWO_PlotState
  // call, which comes before KWO_PlotKeywords has read any keyword.
  const int draw = paths_named(argc, argv, argk);
  KWO_PLOT_STATE &ps = *KWO_PlotStateAddr();
  // CONTOUR is a plot of its own: axis types come from its keywords (or, with
  // OVERPLOT, from !X and !Y below), not from the last plot's axis types.
  KWO_PlotState(0, 1, draw);
  // These fields sit in the shared plot record, so they are cleared before the keywords are read;
  // a keyword left out then reads as empty or 0.
  ps.c_path_filename = KWO_STRING{};
  ps.c_nlevels = 0;
  ps.c_charsize = ps.c_charthick = 0.0f;
  ps.c_path_double = 0;
  KWO_VARIABLE *args[3] = {nullptr, nullptr, nullptr};
  const int np = KWO_PlotKeywords(argc, argv, argk, KWO_PLOT_KW_CONTOUR, args);
  KWO_PlotKeywordsGuard release;
  KWO_PlotState(1, 1, draw);
  KWO_GR_DEVICE *dev = ps.dev;
  kwo_dg::Temps temps;
  const bool paths_out = ps.c_path_info || ps.c_path_xy;
  const bool to_file = ps.c_path_filename.slen > 0;
  // Without path outputs the tracing runs in double. With them the keyword decides, so PATH_XY
  // alone leaves c_path_double at 0 and traces in float.
  if (!paths_out && !to_file) ps.c_path_double = 1;
  const int dbl = ps.c_path_double ? 1 : 0;
  int option = ps.c_options;
  if (option & OPT_OVERPLOT) {
    ps.axes[0].a.type = KWO_GraphAxisAddr(0)->type;
    ps.axes[1].a.type = KWO_GraphAxisAddr(1)->type;
  }

  // Irregular points: triangulate X and Y.
  if (option & OPT_IRREGULAR) {
    if (np < 3) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
    if (ps.c_connectivity || ps.c_triangulation)
      KWO_Message(KWO_M_KEYWORD_EXCLUSIVE, MSG_LONGJMP, "IRREGULAR : (CONNECTIVITY | TRIANGULATION)");
    guard.tri = KWO_GettmpLong(0);
    if (ps.axes[0].a.type == 2 || ps.axes[0].a.type == 3) {
      // On a map: the spherical triangulation in degrees. It sorts the
      // points and drops repeated ones, so it works on copies of Z, X and Y
      // that then stand in for the caller's arguments.
      for (int k = 0; k < 3; ++k) {
        KWO_VARIABLE *a = args[k];
        if (!(a->flags & VAR_ARRAY)) KWO_MessageVarError(KWO_M_NOTARRAY, a, MSG_LONGJMP);
        KWO_VARIABLE *c = temps.conv(a, TYP_DOUBLE), *t = nullptr;
        char *d = KWO_MakeTempVector(TYP_DOUBLE, a->value.arr->n_elts, KWO_ARR_INI_NOP, &t);
        std::memcpy(d, c->value.arr->data, static_cast<size_t>(a->value.arr->n_elts) * sizeof(double));
        KWO_VarCopy(t, &guard.sph[k]);
        args[k] = &guard.sph[k];
      }
      KWO_VARIABLE one = {};
      one.type = TYP_LONG;
      one.value.l = 1;
      KWO_VARIABLE *targs[6] = {args[1], args[2], guard.tri, &one, args[0], &guard.sph[3]};
      // One packed name per entry of targs: the three leading NULs are the empty names of the
      // positional X, Y and triangle list, then DEGREES pairs with one, FVALUE with Z and SPHERE
      // with the fourth guarded variable.
      static char names[] = "\0\0\0DEGREES\0FVALUE\0SPHERE";
      KWO_triangulate(6, targs, names);
    } else {
      KWO_VARIABLE *targs[3] = {args[1], args[2], guard.tri};
      KWO_triangulate(3, targs, nullptr);
    }
    ps.c_triangulation = guard.tri;
  }
  KWO_GR_GRID_ARGS rec;
  KWO_GraphGridArgs(np, args, &rec, (option & OPT_IRREGULAR) || ps.c_connectivity || ps.c_triangulation, dbl);
  Grid grid;
  grid.irregular = rec.zdims == 1;
  grid.nx = static_cast<int>(rec.nx);
  grid.ny = static_cast<int>(rec.ny);
  grid.np = rec.n;
  grid.dbl = dbl;
  grid.z = rec.z;
  grid.x = rec.x;
  grid.y = rec.y;
  grid.xkind = static_cast<int>(rec.xkind);
  grid.ykind = static_cast<int>(rec.ykind);

  // Levels: increasing; non-finite ones are left out.
  std::vector<double> given_levels;
  bool levels_none = false;
  if (ps.c_levels) {
    KWO_VARIABLE *lv = temps.conv(ps.c_levels, TYP_DOUBLE);
    KWO_MEMINT n = 0;
    char *data = nullptr;
    KWO_VarGetData(lv, &n, &data, 0);
    const double *d = reinterpret_cast<const double *>(data);
    for (KWO_MEMINT i = 0; i < n; ++i) {
      if (!std::isfinite(d[i])) continue;
      // The test is strict and compares with the last finite level: 1, NaN, 2 passes and gives two
      // levels, while 1, 1 is refused. Skipped values take no index, so level 2 there uses the
      // second element of the per-level lists.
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
  if (ps.c_annotation) {
    if (ps.c_annotation->type != TYP_STRING) KWO_MessageVarError(KWO_M_REQSTR, ps.c_annotation, MSG_LONGJMP);
    KWO_MEMINT n = 0;
    char *data = nullptr;
    KWO_VarGetData(ps.c_annotation, &n, &data, 0);
    const auto *str = reinterpret_cast<const KWO_STRING *>(data);
    for (KWO_MEMINT i = 0; i < n; ++i) annotation.emplace_back(str[i].s ? str[i].s : "", static_cast<size_t>(str[i].slen));
  }
  const LevelList labels_in = list_of(ps.c_labels, TYP_INT, temps);
  s.colors = list_of(ps.c_colors, TYP_ULONG, temps);
  s.linestyle = list_of(ps.c_linestyle, TYP_ULONG, temps);
  s.thick = list_of(ps.c_thick, TYP_FLOAT, temps);
  s.orientation = list_of(ps.c_orientation, TYP_FLOAT, temps);
  s.spacing = list_of(ps.c_spacing, TYP_FLOAT, temps);
  s.orientation_given = ps.c_orientation != nullptr;
  s.spacing_given = ps.c_spacing != nullptr;

  // The option word.
  if (!ps.zaxis_given || ps.axis_pos == 0) ps.axes[2].a.style |= KWO_AXIS_SUPPRESS;
  if (ps.c_spline) KWO_Message(KWO_M_CONTOUR_SPLFEATSUPERCEED, MSG_INFO);
  if ((option & OPT_CELL_FILL) || ps.c_orientation || ps.c_spacing) option |= OPT_FILL;
  if (paths_out) {
    // Path outputs are closed along the boundary by default, and the FILL bit asks for that, as in
    // IrregularTracer::follow. Only an explicit CLOSED=0 leaves the bit as it was. The bit paints
    // nothing here, because paths_to_variables is then chosen over fill_paths.
    if (!(ps.c_closed_given && !(option & OPT_CLOSED))) option |= OPT_FILL;
    if (ps.c_path_info) KWO_Delvar(ps.c_path_info);
    if (ps.c_path_xy) KWO_Delvar(ps.c_path_xy);
  }

  // Axes and window.
  const int box = 1;
  if (option & OPT_OVERPLOT) {
    if (ps.axes[0].a.type == 3) KWO_GraphAxes3D(&rec, box, &ps.attr, 3);
    if (ps.noclip) ps.attr.clip = nullptr;
  } else {
    // A call that only returns paths still lays out the window and axes, because the automatic
    // levels come from the Z axis. NOERASE has to be set before KWO_PlotWindow so that the present
    // picture stays.
    if (!draw) {
      ps.options |= KWO_PLOT_NOERASE;
      KWO_PlotWindow();
      KWO_GraphAxes3D(&rec, box, &ps.attr, 1);
    } else {
      KWO_PlotWindow();
      // With FILL the axes are done in two steps, 1 here and 2 after the fills at the end, so that
      // what step 2 draws is not painted over.
      KWO_GraphAxes3D(&rec, box, &ps.attr, (option & OPT_FILL) ? 1 : 0);
      KWO_PlotTitles(0);
    }
    KWO_GraphSetClip(ps.noclip, ps.clip_given, ps.clip, ps.coord, &ps.attr);
    // Kept beyond the call because OVERPLOT does not set it and takes its default number of levels
    // from here. With 7 ticks the count is 6.
    g_auto_levels = ps.axes[2].a.ticks - 1;
  }

  // The state of this call.
  s.option = option;
  s.dbl = dbl;
  s.dev = dev;
  s.grid = &grid;
  s.attr = ps.attr;
  s.attr.color = ps.p.color;
  s.attr.thick = ps.p.thick;
  s.attr.linestyle = ps.p.linestyle;
  s.background = ps.p.background;
  s.noerase = (ps.options & KWO_PLOT_NOERASE) != 0;
  s.max_given = static_cast<int>(ps.max_given);
  s.max_value = ps.max_value;
  s.min_given = static_cast<int>(ps.min_given);
  s.min_value = ps.min_value;
  s.paths_out = paths_out;
  s.zbuf3d = static_cast<uint8_t>((dev->flags & KWO_GR_ZBUFFER) && s.attr.t);
  s.map = static_cast<uint8_t>(ps.axes[0].a.type == 3);
  s.reversed = orientation();
  s.polyfill = dev->ops.polyfill ? dev->ops.polyfill : KWO_PolyfillSoftware;
  s.charsize = ps.c_charsize;
  s.charthick = ps.c_charthick;
  label_reset();

  if (!levels_none && !(ps.options & KWO_PLOT_NODATA)) {
    int n;
    if (ps.c_levels)
      n = static_cast<int>(given_levels.size());
    else if (ps.c_nlevels)
      n = static_cast<int>(ps.c_nlevels);
    else
      n = g_auto_levels;
    // Covers a negative NLEVELS, and an OVERPLOT before any axes were laid out, when g_auto_levels
    // is still 0.
    if (n < 1) n = 2;
    if (ps.c_levels) {
      s.levels = given_levels;
    } else {
      // The n levels split the Z axis range into n + 1 equal parts and leave out both ends: a
      // range of 0 to 100 with n = 4 gives 20, 40, 60 and 80.
      const double c0 = ps.axes[2].a.crange[0], c1 = ps.axes[2].a.crange[1];
      s.levels.resize(static_cast<size_t>(n));
      for (int j = 0; j < n; ++j) s.levels[static_cast<size_t>(j)] = c0 + (j + 1) * (c1 - c0) / (n + 1);
    }
    annotation.resize(static_cast<size_t>(n));
    s.clabels.assign(static_cast<size_t>(n), 0);
    if (labels_in.data) {
      const short *d = static_cast<const short *>(labels_in.data);
      for (int j = 0; j < n && j < labels_in.n; ++j) s.clabels[static_cast<size_t>(j)] = d[j];
    } else if ((option & OPT_FOLLOW) || ps.c_charsize != 0 || ps.c_charthick != 0 || ps.c_annotation) {
      // Every second level from the first is labelled: with n = 5 these are levels 0, 2 and 4.
      for (int j = 0; j < n; j += 2) s.clabels[static_cast<size_t>(j)] = 1;
    }
    // s.colors only points into this vector, so it is declared in the block that also encloses the
    // tracing and filling.
    std::vector<KWO_ULONG> auto_colors;
    if (!ps.c_colors) {
      // Spreads the levels over the colour table: with 256 entries and n = 4 the colours are 0,
      // 85, 170 and 255. A single level takes the default colour instead, which avoids dividing by
      // n - 1 = 0.
      if ((option & OPT_FILL) && !ps.c_orientation && !ps.c_spacing && n > 1) {
        for (int j = 0; j < n; ++j)
          auto_colors.push_back(static_cast<KWO_ULONG>(static_cast<int64_t>(j) * (dev->table_size - 1) / (n - 1)));
        s.colors = {auto_colors.data(), n};
      } else {
        s.color_default = static_cast<KWO_ULONG>(s.attr.color);
      }
    }
    s.linestyle_default = static_cast<KWO_ULONG>(s.attr.linestyle);
    s.thick_default = s.attr.thick;
    if (ps.zvalue_given) {
      const KWO_AXIS &az = ps.axes[2].a;
      // Inverts normal = s[0] + s[1] * data: with s = 0.1 and 0.002 a ZVALUE of 0.5 is data value
      // 200. A scale of 0 counts as 1 to avoid dividing by zero.
      const double s1 = az.s[1] != 0 ? az.s[1] : 1.0;
      s.zvalue_given = 1;
      s.zdata = (ps.zvalue - az.s[0]) / s1;
      s.znorm = ps.zvalue;
    } else {
      s.zvalue_given = 0;
    }
    if (ps.c_triangulation) {
      if (ps.c_connectivity) KWO_Message(KWO_M_KEYWORD_EXCLUSIVE, MSG_LONGJMP, "CONNECTIVITY / TRIANGULATION");
      if (!(ps.c_triangulation->flags & VAR_ARRAY))
        KWO_MessageVarError(KWO_M_NOTARRAY, ps.c_triangulation, MSG_LONGJMP);
      KWO_VARIABLE *t = temps.conv(ps.c_triangulation, TYP_LONG);
      // The integer division by 3 ignores an unfinished last triple. The result goes to the guard
      // and then into c_connectivity, so the check below covers both kinds of input.
      guard.conn = KWO_TriangulationToAdjList(reinterpret_cast<const KWO_LONG *>(t->value.arr->data),
                                              t->value.arr->n_elts / 3, grid.np);
      ps.c_connectivity = guard.conn;
    }
    if (ps.c_connectivity) {
      KWO_VARIABLE *cv = ps.c_connectivity;
      if (np < 3) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
      if (!(cv->flags & VAR_ARRAY)) KWO_MessageVarError(KWO_M_NOTARRAY, cv, MSG_LONGJMP);
      KWO_VARIABLE *c = temps.conv(cv, TYP_LONG);
      const KWO_LONG *L = reinterpret_cast<const KWO_LONG *>(c->value.arr->data);
      const KWO_MEMINT cnt = c->value.arr->n_elts, pn = grid.np;
      // Every list lies inside the vector and names points only; lists
      // never run backwards.
      bool bad = cnt <= pn;
      // The first pn + 1 elements are offsets, so with 4 points no list may start before element
      // 5. cnt > pn makes L[i + 1] readable, and the range test comes before the inner loop reads
      // L[e]. The irregular tracer indexes the lists without such checks and relies on this one.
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
      std::string path(ps.c_path_filename.s, static_cast<size_t>(ps.c_path_filename.slen));
      const int unit = KWO_FileOpenUnit(path.c_str(), &req, MSG_IO_LONGJMP, nullptr);
      // The unit goes into the state at once, so the guard closes it even if the tracing unwinds;
      // 0 stands for no file.
      if (unit != KWO_LUN_NONE) s.unit = unit;
    } else {
      label_setup(&ps.axes[2], annotation, ps.p.font);
    }
    // CELL_FILL is tested first and so wins even when an adjacency list is present. The template
    // type must match dbl, because Grid holds its data as untyped pointers.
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
      paths_to_variables(ps.c_path_info, ps.c_path_xy, ps.c_path_double != 0);
    else if (option & OPT_FILL)
      fill_paths();
  }
  if ((option & OPT_FILL) && !(option & OPT_OVERPLOT) && draw) KWO_GraphAxes3D(&rec, box, &ps.attr, 2);
  KWO_PlotState(2, 1, draw);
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
