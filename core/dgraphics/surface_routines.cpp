// SURFACE and SHADE_SURF: the shared driver over the plot routines' state,
// keywords, plot window, three-axis set-up and titles; the wire mesh and
// the shaded rendering are in surface.cpp and shade_surf.cpp.
#include <cmath>
#include <cstring>

#include "kwo.h"
#include "shade_int.h"

#include "plot_int.h"

namespace {

// A coordinate vector is decreasing when no consecutive pair increases and
// its values are not all equal.
bool decreasing(const double *v, long long n, long long stride) {
  // Fewer than two values never set this, so such a vector does not count as decreasing.
  bool differ = false;
  for (long long i = 0; i + 1 < n; ++i) {
    const double a = v[i * stride], b = v[(i + 1) * stride];
    if (b > a) return false;
    if (b != a) differ = true;
  }
  return differ;
}

// Runs one call of either routine: read the keywords, set up the window and the 3-D transform,
// draw the axes, then pass the grid on as a SurfaceGrid. The calls to KWO_PlotState with 0, 1 and
// 2 frame these stages and must keep their order.
void surface_common(int argc, KWO_VARIABLE *argv[], char *argk, bool shade) {
  KWO_PLOT_STATE &s = *KWO_PlotStateAddr();
  KWO_GraphAxisAddr(2)->type = 0;
  KWO_PlotState(0, 1, 1);
  // The plot state outlives a call, so these fields are cleared before the keywords are read;
  // otherwise a shades or image variable from an earlier call could be used again.
  s.s_options = 0;
  s.s_shades = nullptr;
  s.s_image = nullptr;
  KWO_VARIABLE *args[3] = {nullptr, nullptr, nullptr};
  const int np = KWO_PlotKeywords(argc, argv, argk, KWO_PLOT_KW_SURFACE, args);
  KWO_PlotKeywordsGuard release;
  const float ax = s.s_ax_given ? s.s_ax : 30.0f, az = s.s_az_given ? s.s_az : 30.0f;
  const KWO_LONG pixels = s.s_pixels_given ? s.s_pixels : 400;
  // Remembered before the flag is forced on, because it decides whether the default view is built
  // or the existing transform kept.
  const bool t3d = s.p.t3d != 0;
  s.p.t3d = 1;
  KWO_PlotState(1, 1, 1);
  KWO_GR_GRID_ARGS grid;
  KWO_GraphGridArgs(np, args, &grid, 0, 1);
  KWO_PlotWindow();
  if (!t3d) {
    float zr[2] = {s.axes[2].a.region[0], s.axes[2].a.region[1]};
    // An empty z region would make the scale 0 in surface_default_transform and flatten all
    // depths, so 0 to 1 is used.
    if (zr[0] == zr[1]) zr[0] = 0.0f, zr[1] = 1.0f;
    kwo_dg::surface_default_transform(ax, az, s.axes[0].a.region, s.axes[1].a.region, zr, s.p.t);
    if (s.s_options & KWO_SURF_SAVE) std::memcpy(KWO_PlotComAddr()->t, s.p.t, sizeof s.p.t);
  }
  s.attr.t = s.p.t;
  // The 3-D axes lie in the projected box, which the 2-D window's clip
  // rectangle would cut.
  KWO_GR_ATTR axes_attr = s.attr;
  axes_attr.clip = nullptr;
  KWO_GraphAxes3D(&grid, 0, &axes_attr, shade ? 1 : 0);
  // t[2] is how far data z moves a point sideways. The hidden-line method expects z to stay
  // upright on the screen, so a tilt is reported, but the plot goes on.
  if (std::fabs(s.p.t[2]) > 1e-6) KWO_Message(KWO_M_BAD_PERSPECTIVE, MSG_RET);
  kwo_dg::SurfaceGrid g;
  g.nx = grid.nx;
  g.ny = grid.ny;
  g.z = static_cast<const double *>(grid.z);
  g.has_xy = grid.x != nullptr;
  if (grid.x) g.x_decreasing = decreasing(static_cast<const double *>(grid.x), grid.nx, 1);
  // A two-dimensional y is read down its first column, one row of nx values at a time.
  if (grid.y) g.y_decreasing = decreasing(static_cast<const double *>(grid.y), grid.ny, grid.ykind == 2 ? grid.nx : 1);
  for (int k = 0; k < 2; ++k) {
    g.xcr[k] = s.axes[0].a.crange[k];
    g.ycr[k] = s.axes[1].a.crange[k];
    g.zcr[k] = s.axes[2].a.crange[k];
  }
  g.zlog = s.axes[2].a.type == 1;
  std::memcpy(g.m, grid.m, sizeof g.m);
  g.max_given = s.max_given != 0;
  g.max_value = s.max_value;
  g.min_given = s.min_given != 0;
  g.min_value = s.min_value;
  // Captures grid and s by reference, so g must not be used after this function returns.
  g.to_device = [&grid, &s](double i, double j, double zv, double out[3]) {
    const double pt[3] = {i, j, zv};
    KWO_GR_PT d;
    KWO_GraphGridToDevice(&grid, pt, &d, &s.attr, 1);
    out[0] = d.d.x, out[1] = d.d.y, out[2] = d.d.z;
  };
  const bool nodata = (s.options & KWO_PLOT_NODATA) != 0;
  if (!shade) {
    KWO_PlotTitles(1);
    KWO_GR_ATTR ca = s.attr;
    ca.t = nullptr;
    KWO_GraphSetClip(s.noclip, s.clip_given, s.clip, s.coord, &ca);
    if (!nodata) {
      kwo_dg::SurfaceMesh o;
      o.flags = s.s_options;
      o.colour[0] = s.p.color;
      o.colour[1] = s.s_bottom_given ? s.s_bottom : s.p.color;
      o.skirt_given = s.s_skirt_given != 0;
      o.skirt = s.s_skirt;
      // Declared in the block that also draws the mesh, as o.shades points into the converted
      // bytes.
      kwo_dg::Temps temps;
      if (s.s_shades) {
        if (!(s.s_shades->flags & VAR_ARRAY)) KWO_MessageVarError(KWO_M_NOTARRAY, s.s_shades, MSG_LONGJMP);
        KWO_VARIABLE *sh = temps.conv(s.s_shades, TYP_BYTE);
        if (sh->value.arr->n_elts < static_cast<KWO_MEMINT>(g.nx) * g.ny) KWO_Message(KWO_M_SHADE_BADSHADES, MSG_LONGJMP);
        o.shades = reinterpret_cast<const UCHAR *>(sh->value.arr->data);
      }
      KWO_GR_ATTR attr = s.attr;
      attr.linestyle = s.p.linestyle;
      attr.thick = s.p.thick;
      // Only a clip rectangle given by the caller is passed on; with nullptr, surface_draw_mesh
      // falls back to the whole device.
      attr.clip = (!s.noclip && s.clip_given) ? ca.clip : nullptr;
      kwo_dg::surface_draw_mesh(g, o, &attr);
    }
  } else {
    if (!nodata) kwo_dg::shade_surf_render(g, s.s_shades, pixels, s.s_image, &s.attr);
    // Titles and the second axes pass follow the surface, because its image would paint over them.
    KWO_PlotTitles(1);
    KWO_GraphAxes3D(&grid, 0, &axes_attr, 2);
  }
  KWO_PlotState(2, 1, 1);
}

void surface(int argc, KWO_VARIABLE *argv[], char *argk) { surface_common(argc, argv, argk, false); }
void shade_surf(int argc, KWO_VARIABLE *argv[], char *argk) { surface_common(argc, argv, argk, true); }

}  // namespace

namespace kwo_dg {
void register_surface_routines() {
  constexpr int K = KWO_SYSFUN_DEF_F_KEYWORDS;
  static KWO_SYSFUN_DEF2 procedures[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(surface), "SURFACE", 1, 3, K, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(shade_surf), "SHADE_SURF", 1, 3, K, 0},
  };
  // The count comes from the table's size, so a new routine needs only its own row.
  KWO_SysRtnAdd(procedures, 0, sizeof procedures / sizeof procedures[0]);
}
}  // namespace kwo_dg
