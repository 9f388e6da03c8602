// HOUGH and RADON: the Hough and Radon transforms of a two-dimensional image
// on a grid of angles theta and distances rho (rho = x cos theta + y sin
// theta), and their backprojections. One driver for both routines; the
// kernels poll for a user interrupt and then return what they accumulated.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "image/image_int.h"

using namespace kwo_image;

namespace {

// Turns an image into a table over angle and distance, or such a table back into an image. The
// entry reads the keywords, chooses the working type and calls a template for single or double
// precision. That template settles the grid, allocates a zeroed result and passes both to a
// dispatcher, which runs the kernel for the routine and direction, twice for complex data. Two
// kernels walk a line through the pixels and share its geometry and clipping; the other two
// compute a distance index per pixel and angle. The angle and distance vectors are required inputs
// for backprojection, while the forward transform returns those it computes.
constexpr int kHough = 1, kRadon = 2;
constexpr double kInvSqrt2 = 0.7071067811865476;
constexpr double kPi = 3.14159265358979323846;

// Filled by offset from the table below, so a field's type must agree with the TYP code of its
// entry. The _given flags serve keywords whose absence differs from 0: XMIN=0 is an origin, while
// a missing XMIN centres the grid.
struct HrKw {
  int free_required;
  KWO_LONG backproject;
  int double_given;
  KWO_LONG dbl;
  double drho;
  double dx;
  double dy;
  int gray_given;
  KWO_LONG gray;
  KWO_LONG linear;
  KWO_LONG64 nrho;
  KWO_LONG64 ntheta;
  KWO_LONG64 nx;
  KWO_LONG64 ny;
  KWO_VARIABLE *rho;
  int rmin_given;
  double rmin;
  KWO_VARIABLE *theta;
  int xmin_given;
  double xmin;
  int ymin_given;
  double ymin;
};

// The third column is a mask matched against the mode passed to KWO_KWProcessByOffset: 3 covers
// kHough (1) and kRadon (2), and the 2 of LINEAR limits it to RADON. The mode constants must
// therefore stay distinct bits.
KWO_KWDEF g_hr_kw[] = {
    {"BACKPROJECT", TYP_LONG, 3, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(HrKw, backproject)},
    {"DOUBLE", TYP_LONG, 3, KWO_KWF_ZERO, KWO_IM_GIVEN(HrKw, double_given), KWO_IM_OFF(HrKw, dbl)},
    {"DRHO", TYP_DOUBLE, 3, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(HrKw, drho)},
    {"DX", TYP_DOUBLE, 3, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(HrKw, dx)},
    {"DY", TYP_DOUBLE, 3, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(HrKw, dy)},
    {"GRAY", TYP_LONG, 3, 0, KWO_IM_GIVEN(HrKw, gray_given), KWO_IM_OFF(HrKw, gray)},
    {"LINEAR", TYP_LONG, 2, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(HrKw, linear)},
    {"NRHO", TYP_LONG64, 3, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(HrKw, nrho)},
    {"NTHETA", TYP_LONG64, 3, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(HrKw, ntheta)},
    {"NX", TYP_LONG64, 3, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(HrKw, nx)},
    {"NY", TYP_LONG64, 3, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(HrKw, ny)},
    {"RHO", TYP_UNDEFINED, 3, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_IM_OFF(HrKw, rho)},
    {"RMIN", TYP_DOUBLE, 3, 0, KWO_IM_GIVEN(HrKw, rmin_given), KWO_IM_OFF(HrKw, rmin)},
    {"THETA", TYP_UNDEFINED, 3, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_IM_OFF(HrKw, theta)},
    {"XMIN", TYP_DOUBLE, 3, 0, KWO_IM_GIVEN(HrKw, xmin_given), KWO_IM_OFF(HrKw, xmin)},
    {"YMIN", TYP_DOUBLE, 3, 0, KWO_IM_GIVEN(HrKw, ymin_given), KWO_IM_OFF(HrKw, ymin)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// The common arguments of the kernels.
struct Grid {
  KWO_MEMINT nx, ny, nrho, ntheta;
  // drho and rmin serve the kernels that compute a rho index; the line walkers take their
  // distances from the rho vector. dtheta is set only for backprojection.
  double drho, rmin, xmin, ymin, dx, dy, dtheta;
  bool gray, linear;
};

// A strided view of one part of the input or the result: element i at p[i * step].
template <typename T>
struct View {
  // Complex data interleaves its parts, so the imaginary pass starts p one value in and uses step
  // 2: its index 3 reads position 7 of the array.
  T *p;
  KWO_MEMINT step;
  T &operator[](KWO_MEMINT i) const { return p[i * step]; }
};

// Range of steps [first, end) of a walked line whose cross coordinate is
// m + k * slope (slope set to 0 when it is tiny); mp is m + 1 in linear mode.
void sample_range(double m, double mp, double &slope, KWO_MEMINT n_cross, KWO_MEMINT n_walk, KWO_MEMINT &first,
                  KWO_MEMINT &end) {
  // Solves for the steps k at which m + k * slope stays at least 1e-6 inside 0 to n_cross. With m
  // = mp = -1.8, slope 0.5, n_cross 4 and n_walk 20, f is 4 and e is 12: step 4 lies at 0.2, step
  // 11 at 3.7, and step 12 would be outside at 4.2. A negative slope swaps the two ends.
  double f, e;
  if (slope > 1e-6) {
    f = std::ceil((1e-6 - m) / slope);
    e = std::floor((n_cross - mp - 1e-6) / slope) + 1;
  } else if (slope < -1e-6) {
    f = std::ceil((n_cross - mp - 1e-6) / slope);
    e = std::floor((1e-6 - m) / slope) + 1;
  } else {
    // The caller steps with this same variable, so zeroing it keeps a nearly flat line on one row
    // or column; such a line is then inside for its whole length or not at all.
    slope = 0;
    const bool all = m >= 0 && mp < n_cross;
    f = 0;
    e = all ? static_cast<double>(n_walk) : 0;
  }
  // NaN bounds give an empty range.
  f = f > 0 ? f : 0;
  // The bounds are clamped while still double, because a small slope can push them far beyond the
  // grid.
  e = e < static_cast<double>(n_walk) ? e : static_cast<double>(n_walk);
  if (!(f < e)) {
    first = end = 0;
    return;
  }
  first = static_cast<KWO_MEMINT>(f);
  end = static_cast<KWO_MEMINT>(e);
}

// Geometry of the line of angle (c, s) and distance rho: walking axis, slope,
// intercept and path length per step.
template <typename A>
struct Line {
  // True when the walk goes over columns and computes a row, false for the reverse. n_walk and
  // n_cross are the grid sizes along and across the walk.
  bool along_x;
  A slope, m;
  double path;
  KWO_MEMINT n_walk, n_cross;
  void set(A c, A s, A p0, A rho, const Grid &g) {
    // Walking along the axis whose divisor is larger keeps that divisor at about 0.707 or more, so
    // no angle divides by a value near 0. With square pixels it also keeps the slope within -1 to
    // 1, so the walk skips no row or column that the line crosses.
    along_x = std::fabs(static_cast<double>(s)) > kInvSqrt2;
    if (along_x) {
      // Solving c * x + s * y = rho for the row index gives this slope and the intercept below; p0
      // is the rho of pixel (0, 0). For c = 0.6, s = 0.8 and unit pixels the slope is -0.75 and a
      // step covers 1 / 0.8 = 1.25 of the line.
      slope = static_cast<A>(-(static_cast<double>(c) / s) * (g.dx / g.dy));
      m = static_cast<A>((static_cast<double>(rho) - p0) / (static_cast<double>(s) * g.dy));
      path = g.dx / std::fabs(static_cast<double>(s));
      n_walk = g.nx;
      n_cross = g.ny;
    } else {
      slope = static_cast<A>(-(static_cast<double>(s) / c) * (g.dy / g.dx));
      m = static_cast<A>((static_cast<double>(rho) - p0) / (static_cast<double>(c) * g.dx));
      path = g.dy / std::fabs(static_cast<double>(c));
      n_walk = g.ny;
      n_cross = g.nx;
    }
  }
  KWO_MEMINT pixel(KWO_MEMINT k, KWO_MEMINT q, const Grid &g) const { return along_x ? k + q * g.nx : q + k * g.nx; }
};

// Whether work of this size goes to the thread pool under the !CPU settings;
// on one thread the kernels poll for an interrupt after every row or angle.
bool threaded(KWO_MEMINT work) {
  KWO_TPOOL_PARAMS tp;
  std::memset(&tp, 0, sizeof tp);
  return pool_threads() > 1 && KWO_TpoolUseThreads(work, &tp);
}

template <typename A>
inline bool interrupted() {
  return KWO_BailOut(0) != 0;
}

// In: the input element type of one pass (UCHAR, float or double).
template <typename A, typename In>
void hough_forward_part(View<const In> in, View<A> out, const A *cs, const A *sn, const Grid &g, KWO_MEMINT t0,
                        KWO_MEMINT t1, KWO_MEMINT i0, KWO_MEMINT i1) {
  // The 0.5 turns the floor below into rounding to the nearest rho. With rmin = -5 and drho = 0.5,
  // c0 is 10.5, so a distance of 1.2 gives 2.4 + 10.5 = 12.9 and votes in cell 12, whose rho is
  // 1.0.
  const A c0 = static_cast<A>(0.5 - g.rmin / g.drho);
  for (KWO_MEMINT t = t0; t < t1; t++) {
    const A yr = static_cast<A>((t * g.dy + g.ymin) / g.drho);
    for (KWO_MEMINT u = 0; u < g.nx; u++) {
      const A v = static_cast<A>(in[u + t * g.nx]);
      // The negated test also skips NaN pixels, for which a plain "<=" would be false.
      if (!(std::fabs(v) > static_cast<A>(1e-6))) continue;
      const A vote = g.gray ? v : A(1);
      const A xr = static_cast<A>((u * g.dx + g.xmin) / g.drho);
      for (KWO_MEMINT i = i0; i < i1; i++) {
        const double jj = std::floor(static_cast<double>(xr * cs[i] + yr * sn[i] + c0));
        // The range is checked in double before the cast, since distances outside the rho grid are
        // normal here and simply cast no vote. Only angles i0 to i1 are written, so bands never
        // share a cell.
        if (jj >= 0 && jj < static_cast<double>(g.nrho)) out[i + static_cast<KWO_MEMINT>(jj) * g.ntheta] += vote;
      }
    }
  }
}

// Rows in chunks; within a chunk bands of angles run on the thread pool (each
// cell still receives its votes in pixel order); the interrupt is polled on
// this thread after every chunk.
template <typename A, typename In>
bool hough_forward(View<const In> in, View<A> out, const A *cs, const A *sn, const Grid &g) {
  // A larger chunk gives the pool more work per round but delays the interrupt poll; with a chunk
  // of 1 it comes after each row.
  const KWO_MEMINT chunk = threaded(g.nx * g.ny * g.ntheta) ? 256 : 1;
  for (KWO_MEMINT t = 0; t < g.ny; t += chunk) {
    const KWO_MEMINT t1 = std::min(g.ny, t + chunk);
    split_rows(g.ntheta, (t1 - t) * g.nx * g.ntheta, [](int) {}, [&](KWO_MEMINT i0, KWO_MEMINT i1, int) {
      hough_forward_part<A, In>(in, out, cs, sn, g, t, t1, i0, i1);
    }, false);
    if (interrupted<A>()) return false;
  }
  return true;
}

template <typename A, typename In>
void radon_forward_part(View<const In> in, View<A> out, const A *rho, const A *theta, const Grid &g, KWO_MEMINT i0,
                        KWO_MEMINT i1) {
  for (KWO_MEMINT i = i0; i < i1; i++) {
    const A c = static_cast<A>(std::cos(static_cast<double>(theta[i])));
    const A s = static_cast<A>(std::sin(static_cast<double>(theta[i])));
    const A p0 = c * static_cast<A>(g.xmin) + s * static_cast<A>(g.ymin);
    Line<A> L;
    for (KWO_MEMINT j = 0; j < g.nrho; j++) {
      L.set(c, s, p0, rho[j], g);
      A m = L.m;
      // Without LINEAR the half pixel makes the truncation below pick the nearest pixel. With
      // LINEAR the index must stay the lower neighbour, and mp makes sample_range leave room for
      // the upper one.
      if (!g.linear) m += A(0.5);
      const A mp = g.linear ? m + A(1) : m;
      double slope = L.slope;
      KWO_MEMINT first, end;
      sample_range(m, mp, slope, L.n_cross, L.n_walk, first, end);
      const A sl = static_cast<A>(slope);
      // The walk starts directly at the first step inside the grid; D is then advanced by addition
      // instead of being recomputed.
      A D = m + static_cast<A>(first) * sl;
      A sum = 0;
      auto w = [&](KWO_MEMINT k, KWO_MEMINT q) -> A {
        const A v = static_cast<A>(in[L.pixel(k, q, g)]);
        if (g.gray) return v;
        return v != A(0) ? A(1) : A(0);  // a NaN counts as not zero
      };
      for (KWO_MEMINT k = first; k < end; k++, D += sl) {
        // D gathers rounding error along the walk, so the index is tested again although
        // sample_range has clipped the line. A D just below 0 truncates to index 0, while one that
        // reaches the far edge is dropped.
        const double qd = std::trunc(static_cast<double>(D));
        if (g.linear) {
          if (qd >= 0 && qd < static_cast<double>(L.n_cross - 1)) {
            const KWO_MEMINT q = static_cast<KWO_MEMINT>(qd);
            const A f = D - static_cast<A>(q);
            // D = 2.25 gives 0.75 of pixel 2 plus 0.25 of pixel 3, which is why the test above
            // stops one short of n_cross.
            sum += (A(1) - f) * w(k, q) + f * w(k, q + 1);
          }
        } else if (qd >= 0 && qd < static_cast<double>(L.n_cross)) {
          sum += w(k, static_cast<KWO_MEMINT>(qd));
        }
      }
      // Multiplying by the path length per step turns the sum of samples into an approximate
      // integral along the line, comparable between angles.
      out[i + j * g.ntheta] = static_cast<A>(sum * static_cast<A>(L.path));
    }
  }
}

// Angles in chunks of the pool's size, each angle of a chunk on its own band
// (every cell is one angle's sum); the interrupt is polled after every chunk.
template <typename A, typename In>
bool radon_forward(View<const In> in, View<A> out, const A *rho, const A *theta, const Grid &g) {
  const KWO_MEMINT chunk = threaded(g.ntheta * g.nrho * std::max(g.nx, g.ny)) ? std::max(1, pool_threads()) : 1;
  for (KWO_MEMINT i = 0; i < g.ntheta; i += chunk) {
    const KWO_MEMINT i1 = std::min(g.ntheta, i + chunk);
    split_rows(i1 - i, (i1 - i) * g.nrho * std::max(g.nx, g.ny), [](int) {}, [&](KWO_MEMINT a0, KWO_MEMINT a1, int) {
      // The band bounds count from the start of the chunk, so i has to be added to reach the real
      // angle index.
      radon_forward_part<A, In>(in, out, rho, theta, g, i + a0, i + a1);
    }, false);
    if (interrupted<A>()) return false;
  }
  return true;
}

template <typename A>
bool hough_back(View<const A> in, View<A> out, const A *rho, const A *theta, const Grid &g) {
  for (KWO_MEMINT i = 0; i < g.ntheta; i++) {
    const A c = static_cast<A>(std::cos(static_cast<double>(theta[i])));
    const A s = static_cast<A>(std::sin(static_cast<double>(theta[i])));
    const A p0 = c * static_cast<A>(g.xmin) + s * static_cast<A>(g.ymin);
    Line<A> L;
    for (KWO_MEMINT j = 0; j < g.nrho; j++) {
      const A v = in[i + j * g.ntheta];
      // Empty and NaN cells are skipped before their line geometry is worked out.
      if (!(std::fabs(v) > static_cast<A>(1e-6))) continue;
      L.set(c, s, p0, rho[j], g);
      const A m = L.m + A(0.5);
      double slope = L.slope;
      KWO_MEMINT first, end;
      sample_range(m, m, slope, L.n_cross, L.n_walk, first, end);
      const A sl = static_cast<A>(slope);
      A D = m + static_cast<A>(first) * sl;
      for (KWO_MEMINT k = first; k < end; k++, D += sl) {
        const double qd = std::trunc(static_cast<double>(D));
        // The cell's value is added to the pixels along its line, without a path weight. Lines of
        // different angles cross the same pixels, so bands of angles could not share this result
        // without a race; the loop stays on the calling thread.
        if (qd >= 0 && qd < static_cast<double>(L.n_cross)) out[L.pixel(k, static_cast<KWO_MEMINT>(qd), g)] += v;
      }
    }
    if (interrupted<A>()) return false;
  }
  return true;
}

template <typename A>
bool radon_back(View<const A> in, View<A> out, const A *cs, const A *sn, const Grid &g) {
  // Pixel positions are scaled by 1 / drho, so subtracting r0 gives a fractional rho index
  // directly. The caller must make drho nonzero.
  const A r0 = static_cast<A>(g.rmin / g.drho);
  for (KWO_MEMINT t = 0; t < g.ny; t++) {
    const A yp = static_cast<A>((t * g.dy + g.ymin) / g.drho);
    for (KWO_MEMINT u = 0; u < g.nx; u++) {
      const A xp = static_cast<A>((u * g.dx + g.xmin) / g.drho);
      A sum = 0;
      for (KWO_MEMINT i = 0; i < g.ntheta; i++) {
        const A v = xp * cs[i] + yp * sn[i] - r0;
        const double jd = std::trunc(static_cast<double>(v));
        if (!g.linear) {
          if (jd >= 0 && jd < static_cast<double>(g.nrho)) sum += in[i + static_cast<KWO_MEMINT>(jd) * g.ntheta];
        } else if (jd >= 0 && jd < static_cast<double>(g.nrho - 1)) {
          const KWO_MEMINT j = static_cast<KWO_MEMINT>(jd);
          // For v = 3.7 this takes 0.3 of rho index 3 and 0.7 of index 4, so an entry j + 1 must
          // exist.
          const double f = static_cast<double>(v) - jd;
          sum += static_cast<A>(static_cast<double>(in[i + j * g.ntheta]) * (1 - f) +
                                f * static_cast<double>(in[i + (j + 1) * g.ntheta]));
        }
      }
      // The sum over angles is scaled by their spacing, which approximates the integral over
      // theta.
      out[u + t * g.nx] = static_cast<A>(sum * static_cast<A>(g.dtheta));
    }
    if (interrupted<A>()) return false;
  }
  return true;
}

enum Family { HOUGH_FWD, RADON_FWD, HOUGH_BACK, RADON_BACK };

// Runs one family on real or complex data (complex: real parts, then
// imaginary parts; an interrupt in the first pass ends the call).
template <typename A>
void run_family(Family fam, int in_type, const void *in, void *out, const A *v1, const A *v2, const Grid &g) {
  // v1 and v2 depend on the family: cosines and sines for HOUGH_FWD and RADON_BACK, the rho and
  // theta vectors for RADON_FWD and HOUGH_BACK. Swapping them would still compile, as both are
  // plain pointers to A.
  const int passes = is_complex_type(in_type) ? 2 : 1;
  const KWO_MEMINT step = passes;
  for (int p = 0; p < passes; p++) {
    View<A> o{static_cast<A *>(out) + p, step};
    bool ok;
    // Bytes are read without a converted copy. Only the forward families can arrive here, because
    // backprojection converts its input to the working type first.
    if (in_type == TYP_BYTE) {
      View<const UCHAR> i{static_cast<const UCHAR *>(in), 1};
      ok = fam == HOUGH_FWD ? hough_forward<A, UCHAR>(i, o, v1, v2, g) : radon_forward<A, UCHAR>(i, o, v1, v2, g);
    } else {
      View<const A> i{static_cast<const A *>(in) + p, step};
      switch (fam) {
        case HOUGH_FWD:
          ok = hough_forward<A, A>(i, o, v1, v2, g);
          break;
        case RADON_FWD:
          ok = radon_forward<A, A>(i, o, v1, v2, g);
          break;
        case HOUGH_BACK:
          ok = hough_back<A>(i, o, v1, v2, g);
          break;
        default:
          ok = radon_back<A>(i, o, v1, v2, g);
          break;
      }
    }
    if (!ok) return;
  }
}

// Stores a new vector of type `at` holding n values into the variable.
void store_vector(KWO_VARIABLE *var, int at, const void *data, KWO_MEMINT n) {
  KWO_VARIABLE *tmp;
  char *d = KWO_MakeTempVector(at, n, KWO_ARR_INI_NOP, &tmp);
  std::memcpy(d, data, static_cast<size_t>(n * KWO_TypeSizeFunc(at)));
  KWO_VarCopy(tmp, var);
}

// Converts the value held by a keyword variable to type `at` in place and
// answers its data and element count.
char *convert_in_place(KWO_VARIABLE *var, int at, KWO_MEMINT *n) {
  KWO_VARIABLE *c = KWO_VarTypeConvert(var, at);
  // The caller's own variable changes type here, and the returned pointer refers to the data it
  // then holds, so it must not be reassigned while that pointer is in use.
  if (c != var) KWO_VarCopy(c, var);
  char *data;
  KWO_VarGetData(var, n, &data, 1);
  return data;
}

template <typename A>
KWO_VARIABLE *transform(int mode, HrKw &kw, KWO_VARIABLE *arg, int w) {
  const int at = sizeof(A) == 4 ? TYP_FLOAT : TYP_DOUBLE;
  Grid g{};
  g.gray = kw.gray != 0;
  g.linear = kw.linear != 0;
  // A missing DX is 0 in the zeroed keyword structure and becomes 1, as does a spacing too small
  // to divide by.
  g.dx = std::fabs(kw.dx) <= 1e-12 ? 1 : kw.dx;
  g.dy = std::fabs(kw.dy) <= 1e-12 ? 1 : kw.dy;
  const A *theta = nullptr;
  KWO_MEMINT ntheta = kw.ntheta;
  // A THETA variable with a value is an input, and its element count replaces NTHETA; an undefined
  // one is filled at the end of the forward transform.
  const bool theta_held = kw.theta && kw.theta->type != TYP_UNDEFINED;
  if (theta_held) theta = reinterpret_cast<const A *>(convert_in_place(kw.theta, at, &ntheta));
  const KWO_ARRAY *a = arg->value.arr;
  TmpGuard gconv, gtheta, grho, gcs;

  if (!kw.backproject) {
    g.drho = kw.drho;
    if (std::fabs(g.drho) <= 1e-12) {
      // Unit pixels give a spacing of 1 for HOUGH and about 0.707 for RADON.
      g.drho = std::sqrt((g.dx * g.dx + g.dy * g.dy) * 0.5);
      if (mode == kRadon) g.drho *= kInvSqrt2;
    }
    g.nx = a->dim[0];
    g.ny = a->dim[1];
    KWO_VARIABLE *in = arg->type == TYP_BYTE ? arg : gconv.keep(KWO_VarTypeConvert(arg, w), arg);
    // The default origin puts the image centre at 0: five columns of width 1 run from -2 to 2.
    g.xmin = kw.xmin_given ? kw.xmin : (g.nx - 1) * (-0.5 * g.dx);
    g.ymin = kw.ymin_given ? kw.ymin : (g.ny - 1) * (-0.5 * g.dy);
    const double xmax = std::max(std::fabs(g.xmin), std::fabs((g.nx - 1) * g.dx + g.xmin));
    const double ymax = std::max(std::fabs(g.ymin), std::fabs((g.ny - 1) * g.dy + g.ymin));
    const double r = std::sqrt(xmax * xmax + ymax * ymax);
    if (!theta_held) {
      if (ntheta <= 0) {
        if (mode == kHough) {
          // r is the largest distance from the origin to the grid's extreme coordinates. A centred
          // 5 by 5 unit image has r = 2.83, so HOUGH takes ceil(8.89) = 9 angles, while the RADON
          // formula below gives ceil(15.7) = 16.
          ntheta = static_cast<KWO_MEMINT>(std::ceil(r * kPi / std::fabs(g.drho)));
        } else {
          const KWO_LONG64 sq = static_cast<KWO_LONG64>(g.nx) * g.nx + static_cast<KWO_LONG64>(g.ny) * g.ny;
          ntheta = static_cast<KWO_MEMINT>(std::ceil(std::sqrt(static_cast<double>(sq)) * kPi / 1.4142135623730951));
        }
      }
      // A single pixel at the origin has r = 0 and would give HOUGH no angles; at least one is
      // needed for the division below.
      if (ntheta < 1) ntheta = 1;
      A *th = scratch<A>(gtheta, ntheta);
      for (KWO_MEMINT i = 0; i < ntheta; i++) {
        // The angles cover 0 up to but not including pi, because pi describes the same lines as 0
        // with rho negated. In single precision the quotient itself is rounded to float first.
        if constexpr (sizeof(A) == 4)
          th[i] = static_cast<A>(kPi * static_cast<double>(static_cast<float>(i) / static_cast<float>(ntheta)));
        else
          th[i] = static_cast<A>(kPi * i / ntheta);
      }
      theta = th;
    }
    KWO_MEMINT nrho = kw.nrho;
    // The count is odd, so the default grid is symmetric with a cell at rho = 0. For r = 2.83 and
    // drho = 1 this gives 2 * 3 + 1 = 7 cells, and rmin becomes -3.
    if (nrho <= 0) nrho = 2 * static_cast<KWO_MEMINT>(std::ceil(r / std::fabs(g.drho))) + 1;
    g.rmin = kw.rmin_given ? kw.rmin : (1 - nrho) * 0.5 * g.drho;
    A *rho = scratch<A>(grho, nrho);
    for (KWO_MEMINT j = 0; j < nrho; j++) rho[j] = static_cast<A>(j * g.drho + g.rmin);
    g.nrho = nrho;
    g.ntheta = ntheta;
    const KWO_MEMINT dims[2] = {ntheta, nrho};
    KWO_VARIABLE *res;
    // The zero fill is required: HOUGH only adds to cells, and after an interrupt the cells not
    // yet reached are returned as they are.
    char *out = KWO_MakeTempArray(w, 2, dims, KWO_ARR_INI_ZERO, &res);
    const int in_type = in->type;
    if (mode == kHough) {
      // One block holds the cosines in its first half and the sines in its second.
      A *cs = scratch<A>(gcs, 2 * ntheta);
      for (KWO_MEMINT i = 0; i < ntheta; i++) {
        cs[i] = static_cast<A>(std::cos(static_cast<double>(theta[i])));
        cs[ntheta + i] = static_cast<A>(std::sin(static_cast<double>(theta[i])));
      }
      run_family<A>(HOUGH_FWD, in_type, in->value.arr->data, out, cs, cs + ntheta, g);
    } else {
      run_family<A>(RADON_FWD, in_type, in->value.arr->data, out, rho, theta, g);
    }
    // Outputs last: THETA or RHO may name the image itself.
    if (kw.theta && !theta_held) store_vector(kw.theta, at, theta, ntheta);
    // A forward call overwrites RHO even if it held a value; unlike THETA, it is not read as input
    // here.
    if (kw.rho) store_vector(kw.rho, at, rho, nrho);
    return res;
  }

  // Backprojection.
  const A *rho = nullptr;
  KWO_MEMINT nrho = 0;
  if (kw.rho && kw.rho->type != TYP_UNDEFINED) rho = reinterpret_cast<const A *>(convert_in_place(kw.rho, at, &nrho));
  if (!kw.rho || !kw.theta) KWO_Message(KWO_M_HOUGHRADON_BACKMISS, MSG_LONGJMP);
  // The checks must precede the reads of rho[0] and theta[0] below. The input has angles along its
  // first dimension and distances along its second, the layout the forward transform produces.
  if (!rho || !theta || a->dim[0] != ntheta || a->dim[1] != nrho) KWO_Message(KWO_M_HOUGHRADON_INCOMPAT, MSG_LONGJMP);
  KWO_VARIABLE *in = gconv.keep(KWO_VarTypeConvert(arg, w), arg);
  g.rmin = rho[0];
  // Only the first two entries set the spacing, so RADON relies on evenly spaced rho and theta
  // vectors. HOUGH walks with the individual rho values instead.
  g.drho = nrho > 1 ? static_cast<double>(static_cast<A>(rho[1] - rho[0])) : 0;
  // One angle: the weight of the half turn the angles stand for.
  g.dtheta = ntheta > 1 ? static_cast<double>(static_cast<A>(theta[1] - theta[0])) : kPi;
  const double rext = std::max(std::fabs(static_cast<double>(rho[0])), std::fabs(static_cast<double>(rho[nrho - 1])));
  const double diag = std::sqrt(g.dx * g.dx + g.dy * g.dy);
  // Reverses the forward default sizes: rho from -3 to 3 with unit pixels gives 6 / 1.414 + 1 =
  // 5.24, truncated to 5 columns.
  g.nx = kw.nx > 0 ? kw.nx : static_cast<KWO_MEMINT>(2 * rext / diag + 1);
  g.ny = kw.ny > 0 ? kw.ny : static_cast<KWO_MEMINT>(2 * rext / diag + 1);
  if (g.nx < 1) g.nx = 1;
  if (g.ny < 1) g.ny = 1;
  g.xmin = kw.xmin_given ? kw.xmin : (g.nx - 1) * (-0.5 * g.dx);
  g.ymin = kw.ymin_given ? kw.ymin : (g.ny - 1) * (-0.5 * g.dy);
  g.nrho = nrho;
  g.ntheta = ntheta;
  const KWO_MEMINT dims[2] = {g.nx, g.ny};
  KWO_VARIABLE *res;
  char *out = KWO_MakeTempArray(w, 2, dims, KWO_ARR_INI_ZERO, &res);
  if (mode == kHough) {
    run_family<A>(HOUGH_BACK, w, in->value.arr->data, out, rho, theta, g);
  } else {
    A *cs = scratch<A>(gcs, 2 * ntheta);
    for (KWO_MEMINT i = 0; i < ntheta; i++) {
      cs[i] = static_cast<A>(std::cos(static_cast<double>(theta[i])));
      cs[ntheta + i] = static_cast<A>(std::sin(static_cast<double>(theta[i])));
    }
    if (g.drho == 0) g.drho = 1;  // one rho: its cell covers the unit spacing
    run_family<A>(RADON_BACK, w, in->value.arr->data, out, cs, cs + ntheta, g);
  }
  return res;
}

KWO_VARIABLE *hough_radon(int mode, int argc, KWO_VARIABLE *argv[], char *argk) {
  HrKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_hr_kw, pargs, mode, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  KWO_VARIABLE *arg = pargs[0];
  const int t = arg->type;
  if ((arg->flags & VAR_FILE) || t == TYP_STRUCT || t == TYP_POINTER || t == TYP_OBJREF || t == TYP_UNDEFINED)
    KWO_VarEnsureSimple(arg);
  // The array flag has to be tested before value.arr is read for the dimensions.
  if (!(arg->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(arg, MSG_LONGJMP);
  if (arg->value.arr->n_dim != 2) KWO_Message(KWO_M_ARRAY_MUSTBEND, MSG_LONGJMP, 2, KWO_VarName(arg));
  // By default RADON sums pixel values, while HOUGH counts one vote per nonzero pixel.
  if (!kw.gray_given) kw.gray = mode == kRadon ? 1 : 0;
  const bool cplx = is_complex_type(t);
  int w;
  // An explicit DOUBLE decides the precision either way, so DOUBLE=0 takes a DCOMPLEX image down
  // to COMPLEX. Without it DOUBLE and both complex types keep their type and the rest, LONG for
  // example, work in FLOAT.
  if (kw.double_given)
    w = kw.dbl ? (cplx ? TYP_DCOMPLEX : TYP_DOUBLE) : (cplx ? TYP_COMPLEX : TYP_FLOAT);
  else
    w = (t == TYP_DOUBLE || t == TYP_COMPLEX || t == TYP_DCOMPLEX) ? t : TYP_FLOAT;
  // The template argument is the type of one part; w still records whether the result is complex.
  if (w == TYP_FLOAT || w == TYP_COMPLEX) return transform<float>(mode, kw, arg, w);
  return transform<double>(mode, kw, arg, w);
}

KWO_VARIABLE *hough_rtn(int argc, KWO_VARIABLE *argv[], char *argk) { return hough_radon(kHough, argc, argv, argk); }
KWO_VARIABLE *radon_rtn(int argc, KWO_VARIABLE *argv[], char *argk) { return hough_radon(kRadon, argc, argv, argk); }

}  // namespace

void kwo_image_register_hough(void) {
  // The keyword flag goes with the argk parameter that both wrappers take and pass on for keyword
  // processing.
  constexpr int F = KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN;
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(hough_rtn), "HOUGH", 1, 1, F, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(radon_rtn), "RADON", 1, 1, F, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}
