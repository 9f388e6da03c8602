// The method of lines: second-order differences in x on the breakpoints
// turn the equations into a system of ordinary differential equations in
// t, integrated by GSL's backward differentiation formulas.
#include <gsl/gsl_errno.h>
#include <gsl/gsl_odeiv2.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ode.h"
#include "ode_impl.h"

namespace imslx {
namespace {

// Solves systems u_t = f(x, t, u, u_x, u_xx) for npdes components on nx breakpoints. The manager
// makes a Pde from the options, and the first method_of_lines call gives it the breakpoints and a
// GSL driver that later calls reuse. At each evaluation rhs walks the breakpoints, gets the space
// derivatives from space and calls the user's function once per point. Values are stored component
// by component, component i at breakpoint j in y[i * nx + j]. The boundary coefficients al, be and
// ga are shared scratch: boundary must load the right end before space or rhs reads them there.
const OptionSpec mgr_table[] = {{IMSL_PDE_TOL, "r"}, {IMSL_PDE_HINIT, "r"}, {IMSL_PDE_DERIVATIVES, "a"}};

template <typename T>
struct Pde {
  using Fcn = void (*)(int, T, T, T *, T *, T *, T *);
  using Bc = void (*)(int, T, T, T *, T *, T *);
  double tol = 0, hinit = 0;
  // The caller's array of npdes * nx values for u_x, or null. Only the pointer is kept, so the
  // array must last as long as the state is used for integration.
  T *deriv = nullptr;
  int npdes = 0, nx = 0;
  std::vector<double> x;
  Fcn fcn = nullptr;
  Bc bc = nullptr;
  // Set when a user function gave an unusable value, so that the final report can tell this from a
  // failure of the integrator.
  bool bad = false;
  gsl_odeiv2_system sys{};
  gsl_odeiv2_driver *driver = nullptr;
  std::vector<T> u, ux, uxx, ut, al, be, ga;  // one point's values in T
  std::vector<double> f0, f1, yy;
  ~Pde() {
    if (driver) gsl_odeiv2_driver_free(driver);
  }

  // The boundary condition at end e (0 left, 1 right) at time t into al,
  // be, ga; false when a value is not finite.
  bool boundary(int e, double t) {
    // The condition is alpha * u + beta * u_x = gamma for each component. Alpha and beta both 0
    // would leave nothing to impose and make space or rhs divide by 0, so that is refused too.
    bc(npdes, static_cast<T>(x[e ? static_cast<size_t>(nx - 1) : 0]), static_cast<T>(t), al.data(), be.data(),
       ga.data());
    for (int i = 0; i < npdes; ++i)
      if (!std::isfinite(static_cast<double>(al[i])) || !std::isfinite(static_cast<double>(be[i])) ||
          !std::isfinite(static_cast<double>(ga[i])) || (be[i] == 0 && al[i] == 0))
        return false;
    return true;
  }

  // The space derivatives of component i at breakpoint j of y (ends: the
  // boundary condition in al, be, ga gives u_x).
  void space(const double *y, int i, int j, double &dx, double &dxx) const {
    // Component i fills a run of nx values, so v[j - 1] and v[j + 1] are its neighbours in x.
    const double *v = y + static_cast<size_t>(i) * static_cast<size_t>(nx);
    const size_t J = static_cast<size_t>(j);
    if (j == 0 || j == nx - 1) {
      const bool left = j == 0;
      const double h = left ? x[1] - x[0] : x[J] - x[J - 1];
      const double a = static_cast<double>(al[static_cast<size_t>(i)]), b = static_cast<double>(be[static_cast<size_t>(i)]);
      const double g = static_cast<double>(ga[static_cast<size_t>(i)]);
      const double inner = left ? v[1] : v[J - 1];
      if (b == 0) {
        // The value is held: a one-sided difference for u_x.
        dx = left ? (inner - v[J]) / h : (v[J] - inner) / h;
        dxx = 0;
      } else {
        // u_x comes from the boundary condition, and u_xx from the Taylor expansion inner = v ± h
        // * u_x + h * h / 2 * u_xx solved for u_xx. For u = x * x at the right end x = 1 with h =
        // 0.1 that gives 2 * (0.81 - 1 + 0.1 * 2) / 0.01 = 2.
        dx = (g - a * v[J]) / b;
        dxx = left ? 2 * (inner - v[J] - h * dx) / (h * h) : 2 * (inner - v[J] + h * dx) / (h * h);
      }
      return;
    }
    // The weights allow for uneven spacing and are exact for a quadratic. With hm = 1, hp = 2 and
    // u = x * x around 0, the values 1, 0, 4 give dx = -2/3 + 4/6 = 0 and dxx = 2 * (1/3 + 4/6) =
    // 2. With equal spacing they become the usual central differences.
    const double hm = x[J] - x[J - 1], hp = x[J + 1] - x[J];
    dx = (-hp / (hm * (hm + hp))) * v[J - 1] + ((hp - hm) / (hm * hp)) * v[J] + (hm / (hp * (hm + hp))) * v[J + 1];
    dxx = 2 * (v[J - 1] / (hm * (hm + hp)) - v[J] / (hm * hp) + v[J + 1] / (hp * (hm + hp)));
  }

  // Fills dydt for every component at every breakpoint. GSL_EBADFUNC makes GSL stop at once
  // instead of trying a smaller step.
  int rhs(double t, const double *y, double *dydt) {
    const size_t n = static_cast<size_t>(npdes), m = static_cast<size_t>(nx);
    for (int j = 0; j < nx; ++j) {
      const bool end = j == 0 || j == nx - 1;
      if (end && !boundary(j == 0 ? 0 : 1, t)) return bad = true, GSL_EBADFUNC;
      // All components at this point are gathered before the user's function is called, because
      // the equations may couple them.
      for (size_t i = 0; i < n; ++i) {
        double dx = 0, dxx = 0;
        space(y, static_cast<int>(i), j, dx, dxx);
        u[i] = static_cast<T>(y[i * m + static_cast<size_t>(j)]);
        ux[i] = static_cast<T>(dx);
        uxx[i] = static_cast<T>(dxx);
      }
      fcn(npdes, static_cast<T>(x[static_cast<size_t>(j)]), static_cast<T>(t), u.data(), ux.data(), uxx.data(),
          ut.data());
      for (size_t i = 0; i < n; ++i) {
        double v = static_cast<double>(ut[i]);
        // The user's u_t is replaced here, since a held value is set by the boundary condition and
        // not by the equation. With gamma = 3 * t and alpha = 1 the component moves at the rate 3.
        if (end && be[i] == 0) {
          // A held component follows gamma / alpha: its derivative in t.
          const double held = static_cast<double>(ga[i]) / static_cast<double>(al[i]);
          const double dt = std::sqrt(std::numeric_limits<T>::epsilon()) * std::fmax(std::fabs(t), 1.0);
          if (!boundary(j == 0 ? 0 : 1, t + dt)) return bad = true, GSL_EBADFUNC;
          v = (static_cast<double>(ga[i]) / static_cast<double>(al[i]) - held) / dt;
          // The call at t + dt has overwritten al, be and ga; the next component's test of be and
          // its held value need those at t again.
          boundary(j == 0 ? 0 : 1, t);
        }
        if (!std::isfinite(v)) return bad = true, GSL_EBADFUNC;
        dydt[i * m + static_cast<size_t>(j)] = v;
      }
    }
    return GSL_SUCCESS;
  }
};

template <typename T>
int pde_rhs(double t, const double y[], double dydt[], void *params) {
  return static_cast<Pde<T> *>(params)->rhs(t, y, dydt);
}

// Forward differences of the system for the Jacobian; df/dt alike.
template <typename T>
int pde_jac(double t, const double y[], double *dfdy, double dfdt[], void *params) {
  Pde<T> &p = *static_cast<Pde<T> *>(params);
  const size_t n = static_cast<size_t>(p.npdes) * static_cast<size_t>(p.nx);
  auto f = [&](double at, const double *yv, double *out) { return p.rhs(at, yv, out); };
  return difference_jacobian(n, t, y, dfdy, dfdt, std::sqrt(std::numeric_limits<T>::epsilon()), true, p.f0, p.f1,
                             p.yy, f);
}

// Tolerance and first step are read by value from the option word, so unlike the derivative array
// they need not outlive this call. The state is published only once they have passed the checks.
template <typename T>
void manager(const char *name, int task, void **state, OptionList options) {
  if (!manager_task<Pde<T>>(name, task, state, options)) return;
  Options o(Half::Math, name, mgr_table, sizeof mgr_table / sizeof mgr_table[0], options);
  if (!o.ok()) return;
  auto *p = new Pde<T>;
  p->tol = std::is_same_v<T, float> ? 1e-4 : 1e-6;
  if (const Word *w = o.find(IMSL_PDE_TOL)) p->tol = w->r;
  if (const Word *w = o.find(IMSL_PDE_HINIT)) p->hinit = w->r;
  if (const Word *w = o.find(IMSL_PDE_DERIVATIVES)) p->deriv = static_cast<T *>(w->p);
  // The negated comparisons also reject a NaN. A first step of 0 is allowed and leaves the choice
  // to method_of_lines.
  if (!(p->tol > 0) || !std::isfinite(p->tol) || !(p->hinit >= 0) || !std::isfinite(p->hinit)) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The tolerance must be positive and the first step not negative.");
    delete p;
    return;
  }
  *state = p;
}

// Carries y from *t to tend. The breakpoints are copied on the first call; later calls still need
// x to be non-null but do not read it, and must keep npdes and nx.
template <typename T>
void method_of_lines(const char *name, int npdes, T *t, T tend, int nx, const T *x, T *y, void *state,
                     typename Pde<T>::Fcn fcn, typename Pde<T>::Bc bc) {
  begin(Half::Math);
  auto *p = static_cast<Pde<T> *>(state);
  // Three breakpoints give at least one interior point. The limit of 2000 unknowns bounds the
  // dense Jacobian at 4 million values, and the product is formed in long to keep it from
  // overflowing int.
  if (!p || !fcn || !bc || !t || !y || !x || npdes < 1 || nx < 3 || static_cast<long>(npdes) * nx > 2000 ||
      (p->driver && (npdes != p->npdes || nx != p->nx))) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The state, the functions, at least one equation and three breakpoints (at most 2000 unknowns), the "
           "same in every call, must be given.");
    return;
  }
  const size_t n = static_cast<size_t>(npdes) * static_cast<size_t>(nx);
  if (!p->driver) {
    // Strict increase matters because space divides by the spacings and their products.
    for (int j = 0; j < nx; ++j)
      if (!std::isfinite(static_cast<double>(x[j])) || (j > 0 && !(x[j] > x[j - 1]))) {
        report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name,
               "The breakpoints must be finite and increasing; breakpoint %d is not.", j);
        return;
      }
    p->npdes = npdes;
    p->nx = nx;
    p->x.assign(x, x + nx);
    const size_t k = static_cast<size_t>(npdes);
    for (auto *v : {&p->u, &p->ux, &p->uxx, &p->ut, &p->al, &p->be, &p->ga}) v->resize(k);
    p->f0.resize(n);
    p->f1.resize(n);
    p->sys = gsl_odeiv2_system{pde_rhs<T>, pde_jac<T>, n, p};
    // The default first step is a small share of the interval, for example 1e-6 with tolerance
    // 1e-4 over a length of 1. It is never 0 and takes the sign of the direction, as GSL demands
    // of a first step.
    double h = p->hinit > 0 ? p->hinit : 1e-2 * p->tol * std::fmax(std::fabs(static_cast<double>(tend - *t)), 1e-3);
    if (static_cast<double>(tend) < static_cast<double>(*t)) h = -h;
    p->driver = gsl_odeiv2_driver_alloc_y_new(&p->sys, gsl_odeiv2_step_msbdf, h, p->tol, p->tol);
    if (!p->driver) {
      report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory for %zu unknowns.", n);
      return;
    }
    gsl_odeiv2_driver_set_nmax(p->driver, 500000);
  }
  p->fcn = fcn;
  p->bc = bc;
  p->bad = false;
  p->driver->n = 0;
  std::vector<double> yd(n);
  for (size_t i = 0; i < n; ++i) yd[i] = static_cast<double>(y[i]);
  double td = static_cast<double>(*t);
  const double te = static_cast<double>(tend);
  // The held components take their values at the time given and at the
  // time reached.
  auto hold = [&](double at) {
    for (int e = 0; e < 2; ++e) {
      if (!p->boundary(e, at)) return p->bad = true, false;
      for (int i = 0; i < npdes; ++i)
        if (p->be[static_cast<size_t>(i)] == 0)
          yd[static_cast<size_t>(i) * static_cast<size_t>(nx) + (e ? static_cast<size_t>(nx - 1) : 0)] =
              static_cast<double>(p->ga[static_cast<size_t>(i)]) / static_cast<double>(p->al[static_cast<size_t>(i)]);
    }
    return true;
  };
  // Held values given by the caller are replaced before integrating, so they need not agree with
  // the boundary condition.
  int rc = hold(td) ? GSL_SUCCESS : GSL_EBADFUNC;
  if (rc == GSL_SUCCESS && te != td) rc = gsl_odeiv2_driver_apply(p->driver, &td, te, yd.data());
  // rhs moves held values only by an approximate rate, so they can drift; setting them again at
  // the time reached removes that.
  if (rc == GSL_SUCCESS && !hold(td)) rc = GSL_EBADFUNC;
  for (size_t i = 0; i < n; ++i) y[i] = static_cast<T>(yd[i]);
  *t = static_cast<T>(td);
  // The derivative array is written only after success. boundary loads the left end here and the
  // right end just before the last breakpoint; the points between do not use the coefficients.
  if (p->deriv && rc == GSL_SUCCESS && p->boundary(0, td)) {
    for (int j = 0; j < nx; ++j) {
      if (j == nx - 1) p->boundary(1, td);
      for (int i = 0; i < npdes; ++i) {
        double dx = 0, dxx = 0;
        p->space(yd.data(), i, j, dx, dxx);
        p->deriv[static_cast<size_t>(i) * static_cast<size_t>(nx) + static_cast<size_t>(j)] = static_cast<T>(dx);
      }
    }
  }
  if (rc == GSL_SUCCESS) return;
  // bad is tested first, since the status alone does not say that a user function was the cause.
  if (p->bad)
    report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name,
           "The system or boundary function returned a value that is not finite, or alpha and beta both 0, near "
           "t = %g.",
           td);
  else if (rc == GSL_EMAXITER)
    report(Half::Math, FATAL, code::MATH_MAX_EVALS_EXCEEDED, name,
           "The largest number of steps was reached at t = %g before %g.", td, te);
  else
    report(Half::Math, FATAL, code::MATH_NO_CONVERGENCE, name,
           "The step size became too small at t = %g before %g.", td, te);
}

}  // namespace
}  // namespace imslx

using namespace imslx;

// The precision chosen here is fixed for the life of the state: the matching integrator casts the
// void pointer back without a check, and release must delete the same type.
void imsl_f_pde_method_of_lines_mgr(int task, void **state, OptionList options) {
  manager<float>("imsl_f_pde_method_of_lines_mgr", task, state, options);
}
void imsl_d_pde_method_of_lines_mgr(int task, void **state, OptionList options) {
  manager<double>("imsl_d_pde_method_of_lines_mgr", task, state, options);
}
void imsl_f_pde_method_of_lines(int npdes, float *t, float tend, int nx, const float *x, float *y, void *state,
                                imsl_f_pde_fcn fcn, imsl_f_pde_bc bc) {
  method_of_lines<float>("imsl_f_pde_method_of_lines", npdes, t, tend, nx, x, y, state, fcn, bc);
}
void imsl_d_pde_method_of_lines(int npdes, double *t, double tend, int nx, const double *x, double *y, void *state,
                                imsl_d_pde_fcn fcn, imsl_d_pde_bc bc) {
  method_of_lines<double>("imsl_d_pde_method_of_lines", npdes, t, tend, nx, x, y, state, fcn, bc);
}
