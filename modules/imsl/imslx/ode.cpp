// The Poisson problem on a rectangle: the five-point equations on the grid,
// boundary rows by type (Dirichlet rows fix the value, Neumann sides use a
// mirrored ghost point, periodic sides wrap), solved by CXSparse's LU.
#include "ode.h"

#include <suitesparse/cs.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using imslx::Half;

namespace {

// Builds one linear equation per grid point as sparse triplets, compresses them, solves by LU in
// double precision and copies the solution into the caller's buffer or a malloc'ed one. The float
// and double entry points at the end share a single template, so only the callback arguments and
// the result take the caller's precision. Arguments are checked before anything is allocated, and
// a failure is reported and returns null. The enum mixes two numberings: RIGHT to TOP index type[]
// and go to bc as the side, while DIRICHLET to PERIODIC are the values held in type[], so BOTTOM
// and DIRICHLET are both 1.
enum { RIGHT = 0, BOTTOM = 1, LEFT = 2, TOP = 3, DIRICHLET = 1, NEUMANN = 2, PERIODIC = 3 };

template <typename T, typename Rhs, typename Bc>
T *poisson(const char *name, Rhs rhs, Bc bc, T c, int nx, int ny, T ax, T bx, T ay, T by, const int *type,
           imslx::OptionList options) {
  imslx::begin(Half::Math);
  static const imslx::OptionSpec table[] = {{IMSL_ORDER, "i"}, {IMSL_RETURN_USER, "a"}};
  imslx::Options o(Half::Math, name, table, 2, options);
  if (!o.ok()) return nullptr;
  // Returns nullptr so that a check can report and leave in one return statement.
  auto refuse = [&](const char *text) {
    imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ARG_OUT_OF_DOMAIN, name, "%s", text);
    return nullptr;
  };
  if (const imslx::Word *w = o.find(IMSL_ORDER); w && w[0].i != 2) {
    imslx::report(Half::Math, imslx::TERMINAL, imslx::code::MATH_ILLEGAL_OPTION_VALUE, name,
                  "The order of the difference equations must be 2, not %ld.", w[0].i);
    return nullptr;
  }
  if (nx < 3 || ny < 3 || static_cast<long>(nx) * ny > 50000000L)
    return refuse("The grid needs at least 3 and at most 5e7 points in each direction.");
  // Written as negated comparisons so that a NaN bound is refused too.
  if (!(bx > ax) || !(by > ay)) return refuse("The rectangle must have ax < bx and ay < by.");
  for (int s = 0; s < 4; ++s)
    if (type[s] < 1 || type[s] > 3) return refuse("A boundary type must be 1, 2 or 3.");
  if ((type[LEFT] == PERIODIC) != (type[RIGHT] == PERIODIC) || (type[BOTTOM] == PERIODIC) != (type[TOP] == PERIODIC))
    return refuse("A periodic side needs a periodic opposite side.");
  // Without a Dirichlet side and with c = 0 the constants solve the
  // homogeneous equations: no unique solution.
  if (c == 0 && type[0] != DIRICHLET && type[1] != DIRICHLET && type[2] != DIRICHLET && type[3] != DIRICHLET) {
    imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_SINGULAR_MATRIX, name,
                  "Without a Dirichlet side and with c = 0 the solution is not unique.");
    return nullptr;
  }
  // nx points span nx - 1 intervals: ax = 0, bx = 1, nx = 5 gives hx = 0.25.
  const double hx = (static_cast<double>(bx) - ax) / (nx - 1), hy = (static_cast<double>(by) - ay) / (ny - 1);
  const int n = nx * ny;
  // y runs fastest: with ny = 4, point (2, 1) is unknown 9. The returned array has the same
  // layout.
  auto at = [ny](int i, int j) { return i * ny + j; };
  // A row has at most five entries, the point and its four neighbours.
  cs_di *t = cs_di_spalloc(n, n, 5 * n, 1, 1);
  std::vector<double> b(static_cast<size_t>(n));
  for (int i = 0; i < nx; ++i) {
    const T x = static_cast<T>(ax + i * hx);
    for (int j = 0; j < ny; ++j) {
      const T y = static_cast<T>(ay + j * hy);
      const int r = at(i, j);
      // A Dirichlet side fixes the point (corners too).
      int fixed = -1;
      // The order of these tests decides which side bc is asked for at a corner: where right and
      // bottom are both Dirichlet, RIGHT wins.
      if (i == nx - 1 && type[RIGHT] == DIRICHLET) fixed = RIGHT;
      else if (i == 0 && type[LEFT] == DIRICHLET) fixed = LEFT;
      else if (j == 0 && type[BOTTOM] == DIRICHLET) fixed = BOTTOM;
      else if (j == ny - 1 && type[TOP] == DIRICHLET) fixed = TOP;
      if (fixed >= 0) {
        cs_di_entry(t, r, r, 1.0);
        b[static_cast<size_t>(r)] = static_cast<double>(bc(fixed, x, y));
        continue;
      }
      // The far side of a periodic pair repeats the near one.
      if ((i == nx - 1 && type[RIGHT] == PERIODIC) || (j == ny - 1 && type[TOP] == PERIODIC)) {
        // The row reads u(far) - u(near) = 0; its right-hand side is the zero b was filled with. A
        // corner periodic both ways is tied to (0, 0).
        cs_di_entry(t, r, r, 1.0);
        cs_di_entry(t, r, at(i == nx - 1 && type[RIGHT] == PERIODIC ? 0 : i, j == ny - 1 && type[TOP] == PERIODIC ? 0 : j), -1.0);
        continue;
      }
      double rhs_value = static_cast<double>(rhs(x, y));
      // Both directions share this diagonal entry: hx = hy = 0.25 gives -64 + c.
      cs_di_entry(t, r, r, -2.0 / (hx * hx) - 2.0 / (hy * hy) + static_cast<double>(c));
      // One direction: neighbours lo and hi, replaced at the sides.
      auto direction = [&](int k, int last, double h, int lo_side, int hi_side, auto index) {
        const double w = 1.0 / (h * h);
        if (k > 0 && k < last) {
          cs_di_entry(t, r, index(k - 1), w);
          cs_di_entry(t, r, index(k + 1), w);
        } else if (k == 0 && type[lo_side] == PERIODIC) {
          // Point last is the same as point 0, so the neighbour before 0 is last - 1.
          cs_di_entry(t, r, index(last - 1), w);
          cs_di_entry(t, r, index(1), w);
        } else if (k == 0) {  // Neumann: u(-1) = u(1) - 2 h g
          cs_di_entry(t, r, index(1), 2.0 * w);
          // The ghost value's constant part moves to the right-hand side: h = 0.25, w = 16, g = 1
          // adds 8 here and subtracts 8 at the far side, because g is the derivative along the
          // axis, not the outward one.
          rhs_value -= -2.0 * h * w * static_cast<double>(bc(lo_side, x, y));
        } else {  // Neumann at the far side: u(last + 1) = u(last - 1) + 2 h g
          cs_di_entry(t, r, index(last - 1), 2.0 * w);
          rhs_value -= 2.0 * h * w * static_cast<double>(bc(hi_side, x, y));
        }
      };
      direction(i, nx - 1, hx, LEFT, RIGHT, [&](int k) { return at(k, j); });
      direction(j, ny - 1, hy, BOTTOM, TOP, [&](int k) { return at(i, k); });
      // Stored last, since both direction calls may have changed rhs_value.
      b[static_cast<size_t>(r)] = rhs_value;
    }
  }
  cs_di *a = cs_di_compress(t);
  cs_di_spfree(t);
  // Order 0 keeps the natural column order; 1e-3 lets a diagonal pivot stand unless it is under a
  // thousandth of the column's largest candidate. The solution overwrites b.
  const int ok = a ? cs_di_lusol(0, a, b.data(), 1e-3) : 0;
  cs_di_spfree(a);
  bool finite = ok;
  // A nearly singular matrix can pass the factorisation and still yield infinities or NaN.
  for (double v : b) finite = finite && std::isfinite(v);
  if (!finite) {
    imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_SINGULAR_MATRIX, name,
                  "The difference equations are singular or their solution is not finite.");
    return nullptr;
  }
  const imslx::Word *wr = o.find(IMSL_RETURN_USER);
  // A caller's buffer is untouched until the solve has succeeded; without one, the caller owns the
  // malloc'ed result.
  T *out = wr ? static_cast<T *>(wr[0].p) : static_cast<T *>(std::malloc(sizeof(T) * static_cast<size_t>(n)));
  if (!out) {
    imslx::report(Half::Math, imslx::FATAL, imslx::code::MATH_OUT_OF_MEMORY, name, "Out of memory.");
    return nullptr;
  }
  for (int k = 0; k < n; ++k) out[k] = static_cast<T>(b[static_cast<size_t>(k)]);
  return out;
}

}  // namespace

float *imsl_f_fast_poisson_2d(imsl_f_poisson_rhs rhs, imsl_f_poisson_bc bc, float c, int nx, int ny, float ax,
                              float bx, float ay, float by, const int bc_type[4], imslx::OptionList options) {
  return poisson<float>("imsl_f_fast_poisson_2d", rhs, bc, c, nx, ny, ax, bx, ay, by, bc_type, options);
}
double *imsl_d_fast_poisson_2d(imsl_d_poisson_rhs rhs, imsl_d_poisson_bc bc, double c, int nx, int ny, double ax,
                               double bx, double ay, double by, const int bc_type[4], imslx::OptionList options) {
  return poisson<double>("imsl_d_fast_poisson_2d", rhs, bc, c, nx, ny, ax, bx, ay, by, bc_type, options);
}
