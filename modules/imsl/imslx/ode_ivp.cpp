// Initial-value problems over GSL's odeiv2 driver: a state per problem made
// and released by the managers, advanced point by point by the integrators.
#include <gsl/gsl_errno.h>
#include <gsl/gsl_odeiv2.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "ode.h"
#include "ode_impl.h"

namespace imslx {
namespace {

// Advances y' = f(t, y) from *t to tend for float or double callers, while GSL works in double
// throughout. A manager turns the options into a State and hands it out as an untyped pointer; the
// first integrate call on it builds the GSL driver, and later calls go on with that driver and its
// current step size. GSL calls back through rhs and jacobian, whose params pointer is the State,
// and eval converts between double and T around the user's function. A failed callback gives GSL
// only a status, so flags in the State tell integrate what to report.
const OptionSpec rk_table[] = {
    {IMSL_ODE_FLOOR, "a"},     {IMSL_ODE_HINIT, "a"},     {IMSL_ODE_HMAX, "a"},   {IMSL_ODE_HMIN, "a"},
    {IMSL_ODE_SCALE, "a"},     {IMSL_ODE_TOL, "a"},       {IMSL_ODE_INORM, "i"},  {IMSL_ODE_MAX_STEPS, "i"},
    {IMSL_ODE_MAX_FCN, "i"},   {IMSL_ODE_NSTEP, "a"},     {IMSL_ODE_NFCN, "a"}};
// The letter beside an option must match the member of Word that manager reads for it: "a" goes
// with p, "i" with i and "f" with f. Change the two together.
const OptionSpec ag_table[] = {
    {IMSL_ODE_FLOOR, "a"},     {IMSL_ODE_HINIT, "a"},     {IMSL_ODE_HMAX, "a"},   {IMSL_ODE_HMIN, "a"},
    {IMSL_ODE_SCALE, "a"},     {IMSL_ODE_TOL, "a"},       {IMSL_ODE_INORM, "i"},  {IMSL_ODE_MAX_STEPS, "i"},
    {IMSL_ODE_MAX_FCN, "i"},   {IMSL_ODE_NSTEP, "a"},     {IMSL_ODE_NFCN, "a"},   {IMSL_ODE_METHOD, "i"},
    {IMSL_ODE_MITER, "i"},     {IMSL_ODE_ORDER_MAX, "i"}, {IMSL_ODE_NFCNJ, "a"},  {IMSL_ODE_JACOBIAN, "f"}};

// ADAMS and GEAR are also the values a caller passes for IMSL_ODE_METHOD, since manager compares
// the option with them directly; renumbering them would change the interface.
enum { KIND_RK = 0, KIND_ADAMS = 1, KIND_GEAR = 2 };

// Verner's embedded Runge-Kutta pair of orders 5 and 6 (the 8-stage pair
// of the DVERK code) as a GSL step type: the sixth-order solution advances,
// its difference from the fifth-order one is the error estimate.
namespace verner {

// Stage i is evaluated at t + c[i] * h. Each c[i] is the sum of row i of a, for example 4/75 +
// 16/75 = 4/15 for stage 2.
const double c[8] = {0, 1.0 / 6, 4.0 / 15, 2.0 / 3, 5.0 / 6, 1, 1.0 / 15, 1};
// Row i holds the weights of the stages before it. Only the first i entries are read, so the
// scheme is explicit and needs no equation solving.
const double a[8][7] = {
    {},
    {1.0 / 6},
    {4.0 / 75, 16.0 / 75},
    {5.0 / 6, -8.0 / 3, 5.0 / 2},
    {-165.0 / 64, 55.0 / 6, -425.0 / 64, 85.0 / 96},
    {12.0 / 5, -8, 4015.0 / 612, -11.0 / 36, 88.0 / 255},
    {-8263.0 / 15000, 124.0 / 75, -643.0 / 680, -81.0 / 250, 2484.0 / 10625, 0},
    {3501.0 / 1720, -300.0 / 43, 297275.0 / 52632, -319.0 / 2322, 24068.0 / 84065, 0, 3850.0 / 26703}};
// Each set of weights adds up to 1. Stage 5 counts only here, stages 6 and 7 only in b6, and stage
// 1 in neither: it serves only to build later stages.
const double b5[8] = {13.0 / 160, 0, 2375.0 / 5984, 5.0 / 16, 12.0 / 85, 3.0 / 44, 0, 0};
const double b6[8] = {3.0 / 40, 0, 875.0 / 2244, 23.0 / 72, 264.0 / 1955, 0, 125.0 / 11592, 43.0 / 616};

// Scratch for one step. Nothing in it is carried to the next step, as apply refills every stage
// before using it.
struct Stages {
  size_t dim;
  std::vector<double> k[8];
  std::vector<double> tmp;
};

// GSL, a C library, calls this and takes null as out of memory, so no exception may leave it. A
// resize that fails halfway releases the whole object first.
void *alloc(size_t dim) {
  auto *st = new (std::nothrow) Stages;
  if (!st) return nullptr;
  st->dim = dim;
  try {
    for (auto &v : st->k) v.resize(dim);
    st->tmp.resize(dim);
  } catch (const std::bad_alloc &) {
    delete st;
    return nullptr;
  }
  return st;
}

// Takes one step of size h. y is overwritten only at the very end, so when an evaluation fails the
// caller still has the values at t and can try again or stop there.
int apply(void *state, size_t dim, double t, double h, double y[], double yerr[], const double dydt_in[],
          double dydt_out[], const gsl_odeiv2_system *sys) {
  auto *st = static_cast<Stages *>(state);
  for (int i = 0; i < 8; ++i) {
    // The derivative at the start of the step is often known already from the end of the one
    // before; using it saves one of the eight evaluations. Without it, stage 0 is evaluated at y
    // itself, as the inner sum is then empty.
    if (i == 0 && dydt_in) {
      std::copy(dydt_in, dydt_in + dim, st->k[0].begin());
      continue;
    }
    for (size_t j = 0; j < dim; ++j) {
      double v = y[j];
      for (int l = 0; l < i; ++l) v += h * a[i][l] * st->k[l][j];
      st->tmp[j] = v;
    }
    const int rc = GSL_ODEIV_FN_EVAL(sys, t + c[i] * h, st->tmp.data(), st->k[i].data());
    if (rc != GSL_SUCCESS) return rc;
  }
  for (size_t j = 0; j < dim; ++j) {
    double hi = 0, lo = 0;
    for (int i = 0; i < 8; ++i) {
      hi += b6[i] * st->k[i][j];
      lo += b5[i] * st->k[i][j];
    }
    // tmp can take the new solution here because the stages are finished with it. It stays apart
    // from y until the derivative below has succeeded.
    st->tmp[j] = y[j] + h * hi;
    yerr[j] = h * (hi - lo);
  }
  // The derivative at the new point, which GSL can pass back as dydt_in of the next step.
  if (dydt_out) {
    const int rc = GSL_ODEIV_FN_EVAL(sys, t + h, st->tmp.data(), dydt_out);
    if (rc != GSL_SUCCESS) return rc;
  }
  std::copy(st->tmp.begin(), st->tmp.end(), y);
  return GSL_SUCCESS;
}

// The stages need nothing from the driver, but GSL calls through this pointer, so it must exist.
int set_driver(void *, const gsl_odeiv2_driver *) { return GSL_SUCCESS; }
int reset(void *, size_t) { return GSL_SUCCESS; }
// GSL's step-size control takes its exponent from this order. It is that of the lower formula,
// although the sixth-order result is the one kept.
unsigned int order(void *) { return 5; }
void free_stages(void *state) { delete static_cast<Stages *>(state); }

// The 1 tells GSL that apply can use dydt_in; the entries after the two flags must stay in the
// order of GSL's struct.
const gsl_odeiv2_step_type type = {"verner65", 1, 0, alloc, apply, set_driver, reset, order, free_stages};

}  // namespace verner

// The problem: settings from the manager, the GSL driver made on the first
// integrator call (when neq is known), the user functions of the current
// call and the counts.
template <typename T>
struct State {
  using Fcn = void (*)(int, T, T *, T *);
  using Jac = void (*)(int, T, T *, T *, T *);
  // The settings down to the Jacobian are fixed by the manager; the rest is filled in by
  // integrate. neq stays 0 until the first integrator call and then binds the state to that number
  // of equations.
  int kind = KIND_RK;
  double tol = 0, floor = 1, scale = 1, hinit = 0, hmin = 0, hmax = 0;
  long inorm = 0, max_steps = 500000, max_fcn = 0;
  bool user_jac = false;
  int *nstep = nullptr, *nfcn = nullptr, *nfcnj = nullptr;
  Jac jac = nullptr;
  int neq = 0;
  // The driver keeps a pointer to sys, and sys.params points back to this State, so the object
  // must stay at its address while the driver lives.
  gsl_odeiv2_system sys{};
  gsl_odeiv2_driver *driver = nullptr;
  Fcn fcn = nullptr;
  long fcn_calls = 0, jac_calls = 0;
  // Why a callback gave up: a value that was not finite, or max_fcn used up. Both cases return the
  // same status to GSL.
  bool bad_value = false, too_many = false;
  std::vector<T> ty, typ, tj;  // the user functions' arguments in T
  std::vector<double> f0, f1, yy;
  // The driver goes first, while the sys it refers to still exists; the members are destroyed
  // after this body.
  ~State() {
    if (driver) gsl_odeiv2_driver_free(driver);
  }
};

// Every call of the user's function goes through here, including those made for Jacobian
// differences, so the count and the limit cover them all. GSL_EBADFUNC makes GSL stop at once,
// where another error status would make it retry with a smaller step.
template <typename T>
int eval(State<T> &s, double t, const double *y, double *dydt) {
  // A limit of 0 means none. With max_fcn = 100 the hundredth call still runs and the next request
  // is refused before the function is reached.
  if (s.max_fcn > 0 && s.fcn_calls >= s.max_fcn) {
    s.too_many = true;
    return GSL_EBADFUNC;
  }
  ++s.fcn_calls;
  const size_t n = static_cast<size_t>(s.neq);
  for (size_t i = 0; i < n; ++i) s.ty[i] = static_cast<T>(y[i]);
  s.fcn(s.neq, static_cast<T>(t), s.ty.data(), s.typ.data());
  for (size_t i = 0; i < n; ++i) {
    dydt[i] = static_cast<double>(s.typ[i]);
    if (!std::isfinite(dydt[i])) {
      s.bad_value = true;
      return GSL_EBADFUNC;
    }
  }
  return GSL_SUCCESS;
}

template <typename T>
int rhs(double t, const double y[], double dydt[], void *params) {
  return eval(*static_cast<State<T> *>(params), t, y, dydt);
}

// The Jacobian: the user's, or forward differences of fcn; df/dt by a
// forward difference in t.
template <typename T>
int jacobian(double t, const double y[], double *dfdy, double dfdt[], void *params) {
  State<T> &s = *static_cast<State<T> *>(params);
  const size_t n = static_cast<size_t>(s.neq);
  // The step must be large enough to show in T, since the user's function sees its arguments in T:
  // about 3.5e-4 for float and 1.5e-8 for double.
  const double eps = std::sqrt(std::numeric_limits<T>::epsilon());
  auto f = [&](double at, const double *yv, double *out) { return eval(s, at, yv, out); };
  // f0 is needed in both cases, as the user's Jacobian also receives y'. For 3 equations this
  // costs 5 evaluations with differences (the base point, one per component, one in t) and 2 with
  // a user Jacobian.
  if (difference_jacobian(n, t, y, dfdy, dfdt, eps, !s.user_jac, s.f0, s.f1, s.yy, f) != GSL_SUCCESS)
    return GSL_EBADFUNC;
  if (s.user_jac) {
    ++s.jac_calls;
    // ty and typ still hold the arguments of the last difference, taken at a shifted t, so both
    // are refilled with the values at (t, y) before the user's Jacobian sees them.
    for (size_t i = 0; i < n; ++i) {
      s.ty[i] = static_cast<T>(y[i]);
      s.typ[i] = static_cast<T>(s.f0[i]);
    }
    s.jac(s.neq, static_cast<T>(t), s.ty.data(), s.typ.data(), s.tj.data());
    // tj is copied straight across, so the user's function must store df_i/dy_j at i * neq + j,
    // the layout GSL expects.
    for (size_t i = 0; i < n * n; ++i) {
      dfdy[i] = static_cast<double>(s.tj[i]);
      if (!std::isfinite(dfdy[i])) {
        s.bad_value = true;
        return GSL_EBADFUNC;
      }
    }
  }
  return GSL_SUCCESS;
}

// Reads a real option passed by address. The variable must have the manager's own precision, since
// the pointer carries no type to check.
template <typename T>
double real_at(const Word *w) {
  return static_cast<double>(*static_cast<const T *>(w->p));
}

// Collects the options into a new State and publishes it only after every check has passed; on an
// error *state stays null, as manager_task left it.
template <typename T>
void manager(const char *name, bool adams_gear, int task, void **state, OptionList options) {
  if (!manager_task<State<T>>(name, task, state, options)) return;
  Options o(Half::Math, name, adams_gear ? ag_table : rk_table,
            adams_gear ? sizeof ag_table / sizeof ag_table[0] : sizeof rk_table / sizeof rk_table[0], options);
  if (!o.ok()) return;
  auto *s = new State<T>;
  s->tol = std::is_same_v<T, float> ? 1e-4 : 1e-6;
  if (const Word *w = o.find(IMSL_ODE_TOL)) s->tol = real_at<T>(w);
  if (const Word *w = o.find(IMSL_ODE_FLOOR)) s->floor = real_at<T>(w);
  if (const Word *w = o.find(IMSL_ODE_SCALE)) s->scale = real_at<T>(w);
  if (const Word *w = o.find(IMSL_ODE_HINIT)) s->hinit = real_at<T>(w);
  if (const Word *w = o.find(IMSL_ODE_HMIN)) s->hmin = real_at<T>(w);
  if (const Word *w = o.find(IMSL_ODE_HMAX)) s->hmax = real_at<T>(w);
  if (const Word *w = o.find(IMSL_ODE_INORM)) s->inorm = w->i;
  if (const Word *w = o.find(IMSL_ODE_MAX_STEPS)) s->max_steps = w->i;
  if (const Word *w = o.find(IMSL_ODE_MAX_FCN)) s->max_fcn = w->i;
  if (const Word *w = o.find(IMSL_ODE_NSTEP)) s->nstep = static_cast<int *>(w->p);
  if (const Word *w = o.find(IMSL_ODE_NFCN)) s->nfcn = static_cast<int *>(w->p);
  if (const Word *w = o.find(IMSL_ODE_NFCNJ)) s->nfcnj = static_cast<int *>(w->p);
  if (const Word *w = o.find(IMSL_ODE_JACOBIAN)) s->jac = reinterpret_cast<typename State<T>::Jac>(w->f);
  const char *bad = nullptr;
  // Without options the method is Gear, and the iteration follows from whether a Jacobian function
  // was given. The Runge-Kutta manager skips the block below and keeps neither choice.
  long method = KIND_GEAR, miter = s->jac ? 1 : 2;
  if (adams_gear) {
    if (const Word *w = o.find(IMSL_ODE_METHOD)) method = w->i;
    if (const Word *w = o.find(IMSL_ODE_MITER)) miter = w->i;
    if (method != KIND_ADAMS && method != KIND_GEAR) bad = "The method must be 1 (Adams) or 2 (Gear).";
    else if (miter != 1 && miter != 2) bad = "The iteration (IMSL_MITER) must be 1 (user Jacobian) or 2 (finite differences).";
    else if (miter == 1 && !s->jac) bad = "The user Jacobian (IMSL_MITER 1) needs a Jacobian function.";
    else if (const Word *w = o.find(IMSL_ODE_ORDER_MAX); w && w->i != (method == KIND_ADAMS ? 12 : 5))
      bad = "Only the method's own highest order (12 for Adams, 5 for Gear) is available.";
  }
  // Written as !(x > 0) so that a NaN fails too. The step sizes are compared with < 0, which a NaN
  // passes; the sum then catches a NaN or an infinity in any of them.
  if (!bad && (!(s->tol > 0) || !std::isfinite(s->tol) || !(s->floor > 0) || !(s->scale > 0) || s->hinit < 0 ||
               s->hmin < 0 || s->hmax < 0 || !std::isfinite(s->hinit + s->hmin + s->hmax + s->floor + s->scale)))
    bad = "The tolerance, floor and scale must be positive and the step sizes not negative.";
  if (!bad && (s->inorm < 0 || s->inorm > 2)) bad = "The norm must be 0, 1 or 2.";
  // max_fcn may be 0, which eval takes as no limit; max_steps must be at least 1.
  if (!bad && (s->max_steps < 1 || s->max_fcn < 0)) bad = "The largest numbers of steps and evaluations must be positive.";
  if (bad) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name, "%s", bad);
    delete s;
    return;
  }
  s->kind = adams_gear ? static_cast<int>(method) : KIND_RK;
  s->user_jac = miter == 1;
  *state = s;
}

// Carries y from *t to tend. The driver is built once, so tolerances, norm and first step take
// effect on the first call, while the user's function may change from call to call.
template <typename T>
void integrate(const char *name, int neq, T *t, T tend, T *y, void *state, typename State<T>::Fcn fcn) {
  begin(Half::Math);
  auto *s = static_cast<State<T> *>(state);
  if (!s || !fcn || !t || !y || neq < 1 || (s->neq && neq != s->neq) || neq > (1 << 20)) {
    report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
           "The state, the function and a positive number of equations, the same in every call, must be given.");
    return;
  }
  const size_t n = static_cast<size_t>(neq);
  if (!s->driver) {
    // Gear's formulas keep a dense Jacobian of neq * neq values.
    if (s->kind == KIND_GEAR && neq > 2000) {
      report(Half::Math, TERMINAL, code::MATH_ILLEGAL_OPTION_VALUE, name,
             "Gear's method takes at most 2000 equations; there are %d.", neq);
      return;
    }
    // eval and jacobian index these buffers without checking their size, so they must be ready
    // before GSL makes its first callback. yy is left out because difference_jacobian sizes it
    // itself.
    try {
      s->ty.resize(n);
      s->typ.resize(n);
      if (s->user_jac) s->tj.resize(n * n);
      s->f0.resize(n);
      s->f1.resize(n);
    } catch (const std::bad_alloc &) {
      report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory for %d equations.", neq);
      return;
    }
    s->neq = neq;
    s->sys = gsl_odeiv2_system{rhs<T>, jacobian<T>, n, s};
    const gsl_odeiv2_step_type *type = s->kind == KIND_RK      ? &verner::type
                                       : s->kind == KIND_ADAMS ? gsl_odeiv2_step_msadams
                                                               : gsl_odeiv2_step_msbdf;
    double hstart = s->hinit;
    // A hinit of 0 asks for a small step in proportion to the interval: with tol 1e-6 over a
    // length of 10 it is 1e-7. The 1e-3 keeps it above 0 when tend equals *t, as GSL refuses a
    // zero first step.
    if (hstart == 0) hstart = 1e-2 * s->tol * std::fmax(std::fabs(static_cast<double>(tend - *t)), 1e-3);
    // GSL requires the sign of the step to agree with the direction of integration.
    if (static_cast<double>(tend) < static_cast<double>(*t)) hstart = -hstart;
    const std::vector<double> scale(n, s->scale);
    // The error allowed in y_i is eps_abs * scale + eps_rel * |y_i|. Norm 1 drops the relative
    // part, and norm 2 multiplies the absolute part by floor: with tol 1e-6, floor 0.01, scale 1
    // and y_i = 5 it is 1e-8 + 5e-6.
    const double eps_abs = s->inorm == 2 ? s->tol * s->floor : s->tol;
    const double eps_rel = s->inorm == 1 ? 0.0 : s->tol;
    s->driver = gsl_odeiv2_driver_alloc_scaled_new(&s->sys, type, hstart, eps_abs, eps_rel, 1.0, 0.0, scale.data());
    if (!s->driver) {
      report(Half::Math, FATAL, code::MATH_OUT_OF_MEMORY, name, "Not enough memory for %d equations.", neq);
      return;
    }
    if (s->hmin > 0) gsl_odeiv2_driver_set_hmin(s->driver, s->hmin);
    if (s->hmax > 0) gsl_odeiv2_driver_set_hmax(s->driver, s->hmax);
    gsl_odeiv2_driver_set_nmax(s->driver, static_cast<unsigned long>(s->max_steps));
  }
  s->fcn = fcn;
  s->fcn_calls = s->jac_calls = 0;
  // Nothing is integrated when tend equals *t, and the step count reported below must then be 0,
  // not that of the call before.
  s->driver->n = 0;
  std::vector<double> yd(n);
  for (size_t i = 0; i < n; ++i) yd[i] = static_cast<double>(y[i]);
  double td = static_cast<double>(*t);
  const double te = static_cast<double>(tend);
  int rc = GSL_SUCCESS;
  if (te != td) rc = gsl_odeiv2_driver_apply(s->driver, &td, te, yd.data());
  // Copied back after a failure as well: y and *t then give the last point GSL reached, the t
  // named in the messages.
  for (size_t i = 0; i < n; ++i) y[i] = static_cast<T>(yd[i]);
  *t = static_cast<T>(td);
  if (s->nstep) *s->nstep = static_cast<int>(s->driver->n);
  if (s->nfcn) *s->nfcn = static_cast<int>(s->fcn_calls);
  if (s->nfcnj) *s->nfcnj = static_cast<int>(s->jac_calls);
  if (rc == GSL_SUCCESS) return;
  // The flags are looked at before the status because they say more than it does. Each is cleared
  // when reported, as the State outlives the call and would otherwise blame a later failure on it.
  if (s->bad_value) {
    s->bad_value = false;
    report(Half::Math, TERMINAL, code::MATH_ARG_OUT_OF_DOMAIN, name,
           "The function or its Jacobian returned a value that is not finite near t = %g.", td);
  } else if (s->too_many || rc == GSL_EMAXITER) {
    s->too_many = false;
    report(Half::Math, FATAL, code::MATH_MAX_EVALS_EXCEEDED, name,
           "The largest number of %s was reached at t = %g before %g.", rc == GSL_EMAXITER ? "steps" : "evaluations",
           td, te);
  } else {
    report(Half::Math, FATAL, code::MATH_NO_CONVERGENCE, name,
           "The step size became too small at t = %g before %g: the problem may be singular there or the "
           "tolerance too small.",
           td, te);
  }
}

}  // namespace
}  // namespace imslx

using namespace imslx;

// The float and double entry points differ only in T. A state must go back to functions of the
// precision that made it, since the void pointer is cast without a check.
void imsl_f_ode_runge_kutta_mgr(int task, void **state, OptionList options) {
  manager<float>("imsl_f_ode_runge_kutta_mgr", false, task, state, options);
}
void imsl_d_ode_runge_kutta_mgr(int task, void **state, OptionList options) {
  manager<double>("imsl_d_ode_runge_kutta_mgr", false, task, state, options);
}
void imsl_f_ode_adams_gear_mgr(int task, void **state, OptionList options) {
  manager<float>("imsl_f_ode_adams_gear_mgr", true, task, state, options);
}
void imsl_d_ode_adams_gear_mgr(int task, void **state, OptionList options) {
  manager<double>("imsl_d_ode_adams_gear_mgr", true, task, state, options);
}
// Runs the same code as the Adams-Gear entry points; the method comes from the kind stored by the
// manager, not from the name called.
void imsl_f_ode_runge_kutta(int neq, float *t, float tend, float *y, void *state, imsl_f_ode_fcn fcn) {
  integrate<float>("imsl_f_ode_runge_kutta", neq, t, tend, y, state, fcn);
}
void imsl_d_ode_runge_kutta(int neq, double *t, double tend, double *y, void *state, imsl_d_ode_fcn fcn) {
  integrate<double>("imsl_d_ode_runge_kutta", neq, t, tend, y, state, fcn);
}
void imsl_f_ode_adams_gear(int neq, float *t, float tend, float *y, void *state, imsl_f_ode_fcn fcn) {
  integrate<float>("imsl_f_ode_adams_gear", neq, t, tend, y, state, fcn);
}
void imsl_d_ode_adams_gear(int neq, double *t, double tend, double *y, void *state, imsl_d_ode_fcn fcn) {
  integrate<double>("imsl_d_ode_adams_gear", neq, t, tend, y, state, fcn);
}
