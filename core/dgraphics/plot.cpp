// Line plots: PLOT, OPLOT, PLOT_IO, PLOT_OI, PLOT_OO, the data line (NSUM,
// MAX_VALUE, MIN_VALUE, histogram mode), plotting symbols and USERSYM, and
// the AXIS routine.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "plot_int.h"

namespace {

using kwo_dg::Temps;

// Runs a plot call from its arguments to pixels. The plot routines share KWO_PlotXY, which reads
// keywords into the common plot state, settles the axis ranges, draws the axes and passes the
// points to KWO_PlotDataLine, which has KWO_PlotSymbol mark them. The state goes through
// KWO_PlotState phases 0, 1 and 2 in that order, with keyword parsing between 0 and 1. The user
// symbol declared here outlives a call: usersym fills it and KWO_PlotSymbol reads it, a count of 0
// meaning that none is defined and a colour of -1 that the caller's colour stays.
KWO_USER_SYMBOL g_usersym = {0, 0, -1, 1.0f, {0}, {0}};

// A symbol is one unbroken pen path of n vertices in units of the symbol's half size. Separate
// strokes are joined by going back through the centre, as the plus sign does.
struct Sym {
  int n;
  float v[11][2];
};
// Indexed by symbol number minus one. The third entry is a dot, a segment of no length; the eighth
// is empty because number 8 takes its vertices from g_usersym.
const Sym kSymbols[8] = {
    {5, {{-1, 0}, {1, 0}, {0, 0}, {0, 1}, {0, -1}}},
    {11, {{-1, 0}, {1, 0}, {0, 0}, {0, 1}, {0, -1}, {0, 0}, {1, 1}, {-1, -1}, {0, 0}, {-1, 1}, {1, -1}}},
    {2, {{0, 0}, {0, 0}}},
    {5, {{0, 1}, {1, 0}, {0, -1}, {-1, 0}, {0, 1}}},
    {4, {{0, 1}, {1, -1}, {-1, -1}, {0, 1}}},
    {6, {{0, 1}, {1, 1}, {1, -1}, {-1, -1}, {-1, 1}, {1, 1}}},
    {5, {{1, 1}, {-1, -1}, {0, 0}, {-1, 1}, {1, -1}}},
    {0, {}},
};

// Raises an error for a scalar instead of returning. The result points into the variable that
// temps.conv hands back, so no copy is made here.
const double *array_data(KWO_VARIABLE *a, Temps &temps, KWO_MEMINT *n) {
  if (!(a->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(a, MSG_LONGJMP);
  KWO_VARIABLE *c = temps.conv(a, TYP_DOUBLE);
  *n = c->value.arr->n_elts;
  return reinterpret_cast<const double *>(c->value.arr->data);
}

bool fin(double v) { return std::isfinite(v); }

// Takes data coordinates and leaves conversion to KWO_GraphDrawLine; the histogram steps use it,
// while ordinary lines are joined in device form.
void draw_segment(double x0, double y0, double x1, double y1, double z, KWO_GR_ATTR *attr) {
  KWO_GR_PT a, b;
  a.d = {x0, y0, z, 1.0};
  b.d = {x1, y1, z, 1.0};
  KWO_GraphDrawLine(&a, &b, attr, KWO_COORD_DATA, 1);
}

// Data to integer device coordinates for the common case of the data line:
// no 3-D transform and linear or logarithmic axes (no map projection). The
// arithmetic, order of operations, clamps and rounding are those of
// KWO_GraphConvertCoord (data to device, then to_int with double input), so
// both give the same pixels; ok() says whether the case applies.
class FastDataToDevice {
 public:
  FastDataToDevice(const KWO_GR_ATTR &attr, const KWO_GR_DEVICE *dev) {
    const KWO_AXIS *ax = attr.ax, *ay = attr.ay;
    // A zero slope means that the axis has no usable scaling yet, so such cases are left to
    // KWO_GraphConvertCoord, as are type 3 x axes and 3-D transforms.
    ok_ = !attr.t && ax && ay && ax->type != 3 && ax->s[1] != 0.0 && ay->s[1] != 0.0;
    if (!ok_) return;
    logx_ = ax->type != 0;
    logy_ = ay->type == 1;
    xs0_ = ax->s[0], xs1_ = ax->s[1], ys0_ = ay->s[0], ys1_ = ay->s[1];
    // On a logarithmic axis crange holds exponents, so its start can stand in directly for the
    // logarithm of a value that has none.
    xlo_ = ax->crange[0], ylo_ = ay->crange[0];
    vx_ = dev->x_vsize, vy_ = dev->y_vsize;
  }
  bool ok() const { return ok_; }
  // Returns what KWO_GraphConvertCoord would return; *dst gets its result.
  int convert(double x, double y, double z, KWO_GR_PT *dst) const {
    // The output is filled even on failure; the result 0 is what tells the caller not to draw to
    // this point.
    if (!std::isfinite(x) || !std::isfinite(y)) {
      dst->i.x = dst->i.y = 0;
      dst->i.z = static_cast<float>(std::nan(""));
      dst->i.h = 1.0f;
      return 0;
    }
    int result = 1;
    if (logx_) {
      if (x > 0) {
        x = std::log10(x);
      } else {
        // Zero and negative values are pinned to the start of the axis and reported as failed, so
        // the data line breaks there.
        x = xlo_;
        result = 0;
      }
    }
    if (logy_) {
      if (y > 0) {
        y = std::log10(y);
      } else {
        y = ylo_;
        result = 0;
      }
    }
    // Data to normal, then normal to device: with s = {0.1, 0.08} and a width of 640, x = 5 gives
    // 0.5 and then pixel 320.
    x = xs0_ + xs1_ * x;
    y = ys0_ + ys1_ * y;
    // An overflow in the scaling is caught before to_long, whose clamp would let a NaN through to
    // the integer cast.
    if (!std::isfinite(x)) x = 0.0, result = 0;
    if (!std::isfinite(y)) y = 0.0, result = 0;
    x *= vx_;
    y *= vy_;
    dst->i.x = to_long(x);
    dst->i.y = to_long(y);
    dst->i.z = static_cast<float>(z);
    dst->i.h = 1.0f;
    return result;
  }

 private:
  static KWO_LONG to_long(double v) {
    // The limit lies just under 2^31, so the cast stays within a 32-bit integer even for points
    // far off the device.
    const double lim = 2147000064.0;
    v = v > lim ? lim : (v < -lim ? -lim : v);
    // Adds a half and cuts towards zero, which is not symmetric: 10.5 gives 11, but -1.7 gives -1.
    return static_cast<KWO_LONG>(std::trunc(v + 0.5));
  }
  bool ok_ = false, logx_ = false, logy_ = false;
  double xs0_ = 0, xs1_ = 0, ys0_ = 0, ys1_ = 0, xlo_ = 0, ylo_ = 0, vx_ = 0, vy_ = 0;
};

// The data line of PLOT and OPLOT.
void KWO_PlotDataLine(const double *x, const double *y, KWO_MEMINT n) {
  KWO_PLOT_STATE &s = *KWO_PlotStateAddr();
  KWO_GR_DEVICE *dev = s.dev;
  KWO_PLOT_COM &p = s.p;
  if (p.symsize == 0) p.symsize = 1.0f;
  // Works on a copy, so the line style and thickness of the data do not carry over into the
  // attributes kept in the plot state.
  KWO_GR_ATTR attr = s.attr;
  attr.linestyle = p.linestyle;
  attr.thick = p.thick;
  const KWO_AXIS &za = s.axes[2].a;
  const double zs1 = za.s[1] != 0 ? za.s[1] : 1.0;
  // Inverts the z axis scaling so that converting this data z forward again gives zvalue; a zero
  // slope is replaced by 1 to avoid dividing by it.
  const double z = (s.zvalue - za.s[0]) / zs1;
  // Half a character width in normal units, because symbol vertices run from -1 to 1: a width of 6
  // on a 600 pixel device with symsize 1 gives 0.005.
  const double scale = dev->x_ch_size * static_cast<double>(p.symsize) * 0.5 / dev->x_vsize;
  const KWO_MEMINT g = p.nsum > 1 ? p.nsum : 1;
  const int psym = p.psym;
  const bool logx = s.axes[0].a.type == 1, logy = s.axes[1].a.type == 1;
  // MAX_VALUE and MIN_VALUE test y alone, and a point equal to a limit is kept. The test is
  // applied to the single values before they are averaged.
  auto valid = [&](double xv, double yv) {
    if (!fin(yv) || !fin(xv)) return false;
    if (s.max_given && yv > s.max_value) return false;
    if (s.min_given && yv < s.min_value) return false;
    return true;
  };
  const FastDataToDevice fast(attr, dev);
  // On the Z device the thin solid segments of one column that follow each
  // other draw the pixels of one vertical segment from the lowest to the
  // highest of their points: they are drawn as that one segment (10^8
  // points across a few hundred columns are nearly all such segments). The
  // pixels are the same, a pixel drawn twice in the same colour being drawn
  // once, except under the exclusive-or function.
  const bool collapse = psym == 0 && g == 1 && fast.ok() && dev == kwo_dg::z_device() && attr.linestyle == 0 &&
                        attr.thick <= 1.0f && kwo_dg::zbuffer_redraw_keeps_pixels();
  // The pending vertical segment. last_y is where the pen stands, which need not be either end of
  // the run.
  struct {
    bool on = false;
    KWO_GR_PT lo, hi;  // lowest and highest point
    KWO_LONG last_y = 0;
  } run;
  auto flush_run = [&] {
    if (!run.on) return;
    run.on = false;
    KWO_GraphDrawLine(&run.lo, &run.hi, &attr, KWO_COORD_IDEVICE, 1);
  };
  // Joins two converted points, or adds them to the pending run. Points at y = 10, 30 and 5 in one
  // column become one line from 5 to 30.
  auto segment = [&](const KWO_GR_PT &from, const KWO_GR_PT &to) {
    if (collapse && from.i.x == to.i.x) {
      // The new segment must start where the last one ended. After a gap in the data the pen may
      // stand at 20 and resume at 50 in the same column; extending the run would fill the gap.
      if (run.on && run.lo.i.x == from.i.x && run.last_y == from.i.y) {
        if (to.i.y < run.lo.i.y) run.lo = to;
        if (to.i.y > run.hi.i.y) run.hi = to;
      } else {
        flush_run();
        run.on = true;
        run.lo = from.i.y <= to.i.y ? from : to;
        run.hi = from.i.y <= to.i.y ? to : from;
      }
      run.last_y = to.i.y;
      return;
    }
    // A segment that cannot be merged first sends out the pending run, which keeps the drawing
    // order.
    flush_run();
    KWO_GR_PT a = from, b = to;
    KWO_GraphDrawLine(&a, &b, &attr, KWO_COORD_IDEVICE, 1);
  };
  bool have_prev = false, prev_ok = false;
  double xp = 0, yp = 0;
  KWO_GR_PT prev_dev{};
  KWO_MEMINT groups = 0;
  // Steps by groups of g points, and the last group may be shorter: 10 points with NSUM 4 give
  // groups of 4, 4 and 2.
  for (KWO_MEMINT i0 = 0; i0 < n; i0 += g, ++groups) {
    if (groups % 4096 == 0 && KWO_BailOut(0)) break;
    double xv = 0, yv = 0;
    bool ok;
    if (g == 1) {
      // Without x the index serves as x, so the first group of four points is placed at 1.5.
      xv = x ? x[i0] : static_cast<double>(i0);
      yv = y[i0];
      ok = valid(xv, yv);
    } else {
      double sx = 0, sy = 0;
      KWO_MEMINT cnt = 0;
      for (KWO_MEMINT i = i0; i < std::min(n, i0 + g); ++i) {
        const double a = x ? x[i] : static_cast<double>(i), b = y[i];
        if (!valid(a, b)) continue;
        // On a logarithmic axis the mean is taken of the logarithms, giving the geometric mean: 1
        // and 100 average to 10, the middle of the two on the plot.
        sx += logx ? std::log(a) : a;
        sy += logy ? std::log(b) : b;
        ++cnt;
      }
      ok = cnt > 0;
      if (ok) {
        xv = sx / cnt;
        yv = sy / cnt;
        if (logx) xv = std::exp(xv);
        if (logy) yv = std::exp(yv);
      }
    }
    if (!ok) {
      // A rejected point breaks the line: the next good point starts a new piece instead of being
      // joined across the gap.
      have_prev = false;
      continue;
    }
    if (psym == 10) {
      if (have_prev) {
        // The step lies midway between neighbours: (0,1) and (2,3) give (0,1) to (1,1), up to
        // (1,3), then on to (2,3). Nothing is drawn beyond the first and last points.
        const double xm = 0.5 * (xp + xv);
        draw_segment(xp, yp, xm, yp, z, &attr);
        draw_segment(xm, yp, xm, yv, z, &attr);
        draw_segment(xm, yv, xv, yv, z, &attr);
      }
    } else {
      // Zero draws the line alone, a negative number the line and symbols, and a positive number
      // symbols alone.
      if (psym <= 0) {
        // Each point is converted to the device once and joined to the
        // previous one in device form.
        KWO_GR_PT src, cur;
        src.d = {xv, yv, z, 1.0};
        const bool cur_ok = fast.ok() ? fast.convert(xv, yv, z, &cur) != 0
                                      : KWO_GraphConvertCoord(&src, KWO_COORD_DATA, &cur, KWO_COORD_IDEVICE, 1, &attr) != 0;
        if (have_prev && prev_ok && cur_ok) segment(prev_dev, cur);
        prev_dev = cur;
        // A failed conversion suppresses the segments on both sides of the point, since prev_ok is
        // also tested for the next one.
        prev_ok = cur_ok;
      }
      if (psym != 0) {
        const double pt[3] = {xv, yv, z};
        KWO_PlotSymbol(std::abs(psym), scale, pt, KWO_COORD_DATA, &attr, nullptr);
      }
    }
    have_prev = true;
    xp = xv;
    yp = yv;
  }
  // The last run is still pending when the loop ends, whether at the last point or by an
  // interrupt.
  flush_run();
}

// Minimum and maximum of the finite values.
bool finite_range(const double *v, KWO_MEMINT n, double *lo, double *hi) {
  // When no value is finite the result is false and *lo and *hi are left untouched, so the caller
  // must supply its own values.
  bool any = false;
  for (KWO_MEMINT i = 0; i < n; ++i) {
    if (!fin(v[i])) continue;
    if (!any) {
      *lo = *hi = v[i];
      any = true;
    } else {
      *lo = std::min(*lo, v[i]);
      *hi = std::max(*hi, v[i]);
    }
  }
  return any;
}

// With is_plot 0 the whole axis setup is skipped and the points are drawn with the scaling already
// in the state. An error on the way leaves before phase 2 of KWO_PlotState is reached.
void KWO_PlotXY(int argc, KWO_VARIABLE *argv[], char *argk, int logx, int logy, int is_plot) {
  KWO_PLOT_STATE &s = *KWO_PlotStateAddr();
  KWO_PlotState(0, is_plot, 1);
  KWO_VARIABLE *args[2] = {nullptr, nullptr};
  const int np = KWO_PlotKeywords(argc, argv, argk, is_plot ? KWO_PLOT_KW_PLOT : KWO_PLOT_KW_OPLOT, args);
  KWO_PlotKeywordsGuard release;
  KWO_PlotState(1, is_plot, 1);
  // Polar input needs both radius and angle; this check also guarantees that x is not null in the
  // polar loop below.
  if (np == 1 && (s.options & KWO_PLOT_POLAR)) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  Temps temps;
  KWO_MEMINT nx = 0, ny = 0;
  const double *x = nullptr, *y;
  if (np == 1) {
    y = array_data(args[0], temps, &ny);
  } else {
    x = array_data(args[0], temps, &nx);
    y = array_data(args[1], temps, &ny);
  }
  // Arrays of different length are paired up to the shorter one.
  const KWO_MEMINT n = x ? std::min(nx, ny) : ny;
  std::vector<double> px, py;
  if (s.options & KWO_PLOT_POLAR) {
    px.resize(static_cast<size_t>(n));
    py.resize(static_cast<size_t>(n));
    for (KWO_MEMINT i = 0; i < n; ++i) {
      const double r = x[i], t = y[i];
      if ((s.max_given && t > s.max_value) || (s.min_given && t < s.min_value)) {
        // An angle beyond the limits is stored as the y value, so the later limit tests on y drop
        // the point: with MAX_VALUE 3, an angle of 4 becomes (0, 4) and is rejected.
        px[i] = 0;
        py[i] = t;
      } else {
        px[i] = r * std::cos(t);
        py[i] = r * std::sin(t);
      }
    }
    x = px.data();
    y = py.data();
  }
  if (is_plot) {
    KWO_PLOT_AXIS &ax = s.axes[0], &ay = s.axes[1];
    // A log setting given by keyword wins over the one implied by the routine called; bit 0 alone
    // is kept, so the type ends up as 0 or 1.
    ax.a.type = s.log_given[0] ? (ax.a.type & 1) : (logx ? 1 : 0);
    ay.a.type = s.log_given[1] ? (ay.a.type & 1) : (logy ? 1 : 0);
    KWO_PlotWindow();
    ax.a.crange[0] = ax.a.range[0];
    ax.a.crange[1] = ax.a.range[1];
    // Equal range ends ask for autoscaling. Without x the range is that of the indices, 0 to n -
    // 1.
    if (ax.a.range[0] == ax.a.range[1]) {
      if (x) {
        double lo = 0, hi = 0;
        if (!finite_range(x, n, &lo, &hi)) lo = hi = 0;
        ax.a.crange[0] = lo;
        ax.a.crange[1] = hi;
      } else {
        ax.a.crange[0] = 0;
        ax.a.crange[1] = static_cast<double>(n - 1);
      }
    }
    int xgiven = 0, ygiven = 0;
    const int xlev = KWO_AxisTickUnitLevels(&ax, 0, 1, &xgiven);
    const int ylev = KWO_AxisTickUnitLevels(&ay, 1, 1, &ygiven);
    if (s.ynozero_given) {
      if (s.ynozero)
        ay.a.style |= KWO_AXIS_NOZERO;
      else
        ay.a.style &= ~KWO_AXIS_NOZERO;
    }
    ay.a.crange[0] = ay.a.range[0];
    ay.a.crange[1] = ay.a.range[1];
    if (ay.a.range[0] == ay.a.range[1]) {
      // The y range is taken from the points inside the x range, so x must be settled first.
      // Sorting the ends lets a reversed axis such as 10 to 0 work too.
      const double c0 = std::min(ax.a.crange[0], ax.a.crange[1]), c1 = std::max(ax.a.crange[0], ax.a.crange[1]);
      bool any = false;
      double lo = 0, hi = 0;
      for (KWO_MEMINT i = 0; i < n; ++i) {
        const double xv = x ? x[i] : static_cast<double>(i), yv = y[i];
        if (!fin(xv) || !fin(yv)) continue;
        if ((s.max_given && yv > s.max_value) || (s.min_given && yv < s.min_value)) continue;
        if (xv < c0 || xv > c1) continue;
        if (!any) {
          lo = hi = yv;
          any = true;
        } else {
          lo = std::min(lo, yv);
          hi = std::max(hi, yv);
        }
      }
      // With no point inside the limits the first finite y gives a range of equal ends; if there
      // is none at all, the call ends in an error.
      if (!any) {
        KWO_MEMINT i = 0;
        while (i < n && !fin(y[i])) ++i;
        if (i == n) KWO_Message(KWO_M_POLYFILL_BADN, MSG_LONGJMP);
        lo = hi = y[i];
      }
      // A linear axis of non-negative data starts at zero: values from 20 to 80 give 0 to 80.
      // YNOZERO, the exact style or a nonzero range start keeps the data minimum.
      if (ay.a.type != 1 && !(ay.a.style & (KWO_AXIS_NOZERO | KWO_AXIS_EXACT)) && ay.a.range[0] == 0 && lo >= 0)
        lo = 0;
      ay.a.crange[0] = lo;
      ay.a.crange[1] = hi;
    }
    const int ux = KWO_AxisParseUnit(&ax, 0, 0);
    const int uy = KWO_AxisParseUnit(&ay, 1, 0);
    KWO_AxisComputeTicks(&ax, 0, 0, 0, xgiven, ux);
    KWO_AxisComputeTicks(&ay, 1, 0, 0, ygiven, uy);
    // Comes after the ticks have been computed for both axes and before anything is drawn, since
    // it works on the finished setup.
    if (s.options & KWO_PLOT_ISOTROPIC) KWO_PlotIsotropic();
    KWO_PlotTitles(0);
    KWO_AxisDrawLevels(&ax, 0, 0, 1, xlev, xgiven, ux);
    KWO_AxisDrawLevels(&ay, 1, 1, 1, ylev, ygiven, uy);
  }
  // Must come before the data line, which copies s.attr on entry and would otherwise miss the clip
  // rectangle.
  KWO_GraphSetClip(s.noclip, s.clip_given, s.clip, s.coord, &s.attr);
  if (!(s.options & KWO_PLOT_NODATA)) KWO_PlotDataLine(x, y, n);
  KWO_PlotState(2, is_plot, 1);
  kwo_dg::set_default_z(s.zvalue);
}

void plot(int argc, KWO_VARIABLE *argv[], char *argk) { KWO_PlotXY(argc, argv, argk, 0, 0, 1); }
// The two flags are passed in the order x, y: here y is logarithmic, and in plot_oi x is.
void plot_io(int argc, KWO_VARIABLE *argv[], char *argk) { KWO_PlotXY(argc, argv, argk, 0, 1, 1); }
void plot_oi(int argc, KWO_VARIABLE *argv[], char *argk) { KWO_PlotXY(argc, argv, argk, 1, 0, 1); }
void plot_oo(int argc, KWO_VARIABLE *argv[], char *argk) { KWO_PlotXY(argc, argv, argk, 1, 1, 1); }
void oplot(int argc, KWO_VARIABLE *argv[], char *argk) { KWO_PlotXY(argc, argv, argk, 0, 0, 0); }

// COLOR and THICK carry a given flag because their defaults, -1 and 1.0, are not zero; FILL simply
// starts at zero.
struct UsersymKw {
  int free_required;
  int color_given;
  KWO_LONG color;
  KWO_LONG fill;
  int thick_given;
  float thick;
};
// These macros store field offsets in pointer types; they become addresses only when combined with
// the structure passed to KWO_KWProcessByOffset.
#define UO(f) reinterpret_cast<char *>(offsetof(UsersymKw, f))
#define UG(f) reinterpret_cast<int *>(offsetof(UsersymKw, f))
KWO_KWDEF g_usersym_kw[] = {{"COLOR", TYP_LONG, 1, 0, UG(color_given), UO(color)},
                            {"FILL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, UO(fill)},
                            {"THICK", TYP_FLOAT, 1, 0, UG(thick_given), UO(thick)},
                            {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef UO
#undef UG

void usersym(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_USER_SYMBOL &u = g_usersym;
  // The old symbol is discarded before the arguments are checked, and count is set again as the
  // very last step. A call that fails therefore leaves no symbol defined, not a partly written
  // one.
  u.count = 0;
  u.color = -1;
  u.thick = 1.0f;
  u.fill = 0;
  UsersymKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *args[2] = {nullptr, nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_usersym_kw, args, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  if (kw.color_given) u.color = kw.color;
  u.fill = kw.fill;
  if (kw.thick_given) u.thick = kw.thick;
  Temps temps;
  for (int i = 0; i < np; ++i)
    if (!(args[i]->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(args[i], MSG_LONGJMP);
  const float *xs, *ys;
  KWO_MEMINT n, stride;
  // A single argument must be a 2 by n array with x and y alternating in memory, hence the stride
  // of 2: for dimensions 2 by 5, x is read from elements 0, 2, 4, 6 and 8.
  if (np == 1) {
    KWO_ARRAY *a = args[0]->value.arr;
    if (a->n_dim != 2 || a->dim[0] != 2) KWO_Message(KWO_M_PLOT_XYARRDIM, MSG_LONGJMP);
    const float *d = reinterpret_cast<const float *>(temps.conv(args[0], TYP_FLOAT)->value.arr->data);
    n = a->dim[1];
    xs = d;
    ys = d + 1;
    stride = 2;
  } else {
    KWO_VARIABLE *cx = temps.conv(args[0], TYP_FLOAT), *cy = temps.conv(args[1], TYP_FLOAT);
    if (cx->value.arr->n_elts != cy->value.arr->n_elts) KWO_Message(KWO_M_PLOT_SAMENUMPNTS, MSG_LONGJMP);
    n = cx->value.arr->n_elts;
    xs = reinterpret_cast<const float *>(cx->value.arr->data);
    ys = reinterpret_cast<const float *>(cy->value.arr->data);
    stride = 1;
  }
  // Keeps the loop below within the fixed coordinate arrays of the symbol; a single point would
  // give no line.
  if (n < 2 || n > 49) KWO_Message(KWO_M_PLOT_NUMPNTS, MSG_LONGJMP);
  for (KWO_MEMINT i = 0; i < n; ++i) {
    u.x[i] = xs[i * stride];
    u.y[i] = ys[i * stride];
  }
  u.count = static_cast<KWO_LONG>(n);
}

// AXIS [, X [, Y [, Z]]].
void axis_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_PLOT_STATE &s = *KWO_PlotStateAddr();
  KWO_PlotState(0, 0, 1);
  KWO_VARIABLE *args[3] = {nullptr, nullptr, nullptr};
  const int np = KWO_PlotKeywords(argc, argv, argk, KWO_PLOT_KW_AXIS, args);
  KWO_PlotKeywordsGuard release;
  KWO_PlotState(1, 0, 1);
  // Coordinates left out of the call stay at 0 for x and y and at the current z value for z.
  double pt[3] = {0.0, 0.0, s.zvalue};
  for (int i = 0; i < np; ++i) pt[i] = KWO_DoubleScalar(args[i]);
  KWO_GR_PT src, nrm;
  src.d = {pt[0], pt[1], pt[2], 1.0};
  nrm = src;
  if (np > 0) KWO_GraphConvertCoord(&src, s.coord, &nrm, KWO_COORD_NORMAL, 1, &s.attr);
  // Axes may lie outside the plot window, so they are drawn without clipping.
  s.attr.clip = nullptr;
  if (s.p.charsize <= 0) s.p.charsize = 1.0f;
  if (s.p.multi[1] > 2 || s.p.multi[2] > 2) s.p.charsize *= 0.5f;
  int index, row;
  // YAXIS wins over ZAXIS, and x is the default. The row selects the side: 0 or 2 for x, 1 or 3
  // for y and 4 to 7 for z, so YAXIS with axis_pos 1 gives row 3.
  if (s.yaxis_given) {
    index = 1;
    row = (s.axis_pos & 1) ? 3 : 1;
  } else if (s.zaxis_given) {
    index = 2;
    row = 4 + (s.axis_pos & 3);
  } else {
    index = 0;
    row = (s.axis_pos & 1) ? 2 : 0;
  }
  const double nc[3] = {nrm.d.x, nrm.d.y, nrm.d.z};
  // Shrinking the windows of the other two axes to a single position places the axis there; its
  // own window keeps its extent.
  if (np > 0)
    for (int k = 0; k < 3; ++k)
      if (k != index) s.axes[k].a.window[0] = s.axes[k].a.window[1] = static_cast<float>(nc[k]);
  KWO_PLOT_AXIS &ax = s.axes[index];
  if (ax.a.range[0] != ax.a.range[1]) {
    ax.a.crange[0] = ax.a.range[0];
    ax.a.crange[1] = ax.a.range[1];
  } else if (ax.a.type == 1) {
    // The kept range of a logarithmic axis is in exponents, while the tick computation is fed data
    // values as in KWO_PlotXY: 0 to 3 becomes 1 to 1000.
    ax.a.crange[0] = std::pow(10.0, ax.a.crange[0]);
    ax.a.crange[1] = std::pow(10.0, ax.a.crange[1]);
  }
  int given = 0;
  const int levels = KWO_AxisTickUnitLevels(&ax, index, 1, &given);
  const int unit = KWO_AxisParseUnit(&ax, index, 0);
  KWO_AxisComputeTicks(&ax, index, 1, 0, given, unit);
  KWO_AxisDrawLevels(&ax, index, row, 0, levels, given, unit);
  // The shrunken windows served this axis alone; they are put back from the graphics axes first,
  // or phase 2 would save them with the new scaling.
  if (s.s_options & KWO_SURF_SAVE) {
    for (int k = 0; k < 3; ++k)
      if (k != index) std::memcpy(s.axes[k].a.window, KWO_GraphAxisAddr(k)->window, sizeof(float) * 2);
    KWO_PlotState(2, 0, 1);
  }
}

}  // namespace

void KWO_PlotSymbol(int psym, double scale, const double point[3], int from, KWO_GR_ATTR *attr,
                    const double *matrix) {
  KWO_GR_DEVICE *dev = kwo_dg::require_device();
  KWO_GR_PT src, nrm;
  src.d = {point[0], point[1], point[2], 1.0};
  // A point that cannot be converted is skipped silently, before the symbol number is even
  // checked.
  if (!KWO_GraphConvertCoord(&src, from, &nrm, KWO_COORD_NORMAL, 1, attr)) return;
  const int ap = std::abs(psym);
  if (ap > 8) KWO_Message(KWO_M_PLOT_PSYMBAD, MSG_LONGJMP);
  if (ap == 0) return;
  // The colour and thickness of a user symbol go into a copy, so the caller's attributes stay as
  // they were.
  KWO_GR_ATTR a = *attr;
  const float *vx, *vy;
  int nv, step;
  if (ap == 8) {
    if (g_usersym.count == 0) KWO_Message(KWO_M_PLOT_NOUSERSYM, MSG_LONGJMP);
    if (g_usersym.color != -1) a.color = g_usersym.color;
    a.thick = g_usersym.thick;
    vx = g_usersym.x;
    vy = g_usersym.y;
    nv = g_usersym.count;
    step = 1;
  } else {
    const Sym &sy = kSymbols[ap - 1];
    vx = &sy.v[0][0];
    vy = &sy.v[0][1];
    nv = sy.n;
    step = 2;
  }
  const double aspect = dev->aspect != 0 ? dev->aspect : 1.0;
  std::vector<KWO_GR_PT> dv(static_cast<size_t>(nv));
  std::vector<bool> ok(static_cast<size_t>(nv));
  for (int i = 0; i < nv; ++i) {
    double u = vx[i * step], v = vy[i * step];
    if (matrix) {
      // The matrix is stored by columns: {0, 1, -1, 0} is a quarter turn and takes (1, 0) to (0,
      // 1). Turning before the aspect correction keeps the shape from being sheared.
      const double uu = u * matrix[0] + v * matrix[2], vv = u * matrix[1] + v * matrix[3];
      u = uu;
      v = vv;
    }
    KWO_GR_PT q;
    // The scale is in normal x units and the aspect corrects y: scale 0.01 with aspect 2 gives
    // half sizes of 0.01 and 0.02.
    q.d = {nrm.d.x + u * scale, nrm.d.y + v * scale * aspect, nrm.d.z, 1.0};
    ok[static_cast<size_t>(i)] = KWO_GraphConvertCoord(&q, KWO_COORD_NORMAL, &dv[static_cast<size_t>(i)],
                                                       KWO_COORD_IDEVICE, 1, &a) != 0;
  }
  // A filled symbol is drawn without an outline. Vertices that failed to convert are left out, and
  // fewer than three after clipping draw nothing.
  if (ap == 8 && g_usersym.fill) {
    std::vector<KWO_LONG> xs, ys;
    std::vector<double> zs;
    for (int i = 0; i < nv; ++i) {
      if (!ok[static_cast<size_t>(i)]) continue;
      xs.push_back(dv[static_cast<size_t>(i)].i.x);
      ys.push_back(dv[static_cast<size_t>(i)].i.y);
      zs.push_back(dv[static_cast<size_t>(i)].i.z);
    }
    if (a.clip) kwo_dg::clip_polygon(xs, ys, zs, 1, a.clip);
    if (xs.size() < 3) return;
    KWO_GR_FILL fill;
    std::memset(&fill, 0, sizeof fill);
    fill.attr = &a;
    std::vector<float> zf(zs.begin(), zs.end());
    // The depths are lent to the fill call, so zf must live until it returns; devices without a z
    // buffer get none.
    if (dev->flags & KWO_GR_ZBUFFER) fill.z = zf.data();
    const int m = static_cast<int>(xs.size());
    if (dev->ops.polyfill)
      dev->ops.polyfill(xs.data(), ys.data(), m, &fill);
    else
      KWO_PolyfillSoftware(xs.data(), ys.data(), m, &fill);
    return;
  }
  // The path is not closed automatically: closed shapes repeat their first vertex. A failed vertex
  // removes the segments on both sides of it.
  for (int i = 1; i < nv; ++i) {
    if (!ok[static_cast<size_t>(i - 1)] || !ok[static_cast<size_t>(i)]) continue;
    KWO_GR_PT p0 = dv[static_cast<size_t>(i - 1)], p1 = dv[static_cast<size_t>(i)];
    KWO_GraphDrawLine(&p0, &p1, &a, KWO_COORD_IDEVICE, 1);
  }
}

namespace kwo_dg {

// The argument limits in the table matter to the routines: PLOT and its variants accept 1 or 2, so
// KWO_PlotXY can take anything other than 1 to mean that both x and y are present.
void register_plot_routines() {
  constexpr int K = KWO_SYSFUN_DEF_F_KEYWORDS;
  static KWO_SYSFUN_DEF2 procedures[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(axis_rtn), "AXIS", 0, 3, K, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(oplot), "OPLOT", 1, 2, K, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(plot), "PLOT", 1, 2, K, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(plot_io), "PLOT_IO", 1, 2, K, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(plot_oi), "PLOT_OI", 1, 2, K, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(plot_oo), "PLOT_OO", 1, 2, K, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(usersym), "USERSYM", 1, 2, K, 0},
  };
  KWO_SysRtnAdd(procedures, 0, sizeof procedures / sizeof procedures[0]);
}

}  // namespace kwo_dg
