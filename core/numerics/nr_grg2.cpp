// CONSTRAINED_MIN: minimisation or maximisation of one of several smooth
// functions of n variables under bounds on the variables and on the other
// functions, all computed by one user function.
//
// The optimiser layer behind it offers three calls: goptD (set a numeric
// option by name; options are process-wide and stay set), goptG (register
// the function-evaluation callback) and grg2 (run). A run copies the options
// and the callback when it starts and keeps all its state in its own record,
// so a run started from inside the callback leaves the outer run intact. The
// work is done by NLopt's SLSQP: variable bounds are bounds, a function whose
// lower and upper bounds are equal is an equality, any other bounded function
// gives one inequality per finite bound (a bound of magnitude 1e30 or more
// counts as absent), and gradients are forward differences with the step
// sqrt(eps) * max(|x|, 1).
//
// Termination codes: 0 optimality test met, 1 EPSTOP held for NSTOP
// consecutive iterations, 2 no further progress possible, 3 LIMSER
// iterations reached, 4 no feasible point found, 5 report file not writable.
//
// Report file (when the "report" option is on): the title, the options, the
// problem size, one line per iteration with the objective and the largest
// constraint violation, the final point and the termination code.
#include <nlopt.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "kwo.h"
#include "numerics/nr_int.h"

namespace kwo_nr {

// (ctx, g[0..ncon-1] out, x[0..n-1]).
using Grg2Callback = void (*)(void *ctx, double *g, double *x);

namespace {

struct Grg2Options {
  double report = 0, epstop = 1e-4, limser = 10000, nstop = 3;
};
Grg2Options g_options;
Grg2Callback g_callback = nullptr;

const char *code_text(int code) {
  switch (code) {
    case 0: return "optimality test met";
    case 1: return "EPSTOP held NSTOP times";
    case 2: return "no further progress";
    case 3: return "LIMSER reached";
    case 4: return "no feasible point";
    default: return "report file not writable";
  }
}

constexpr double kInfBound = 1e30;

// One run of the optimiser.
struct Run {
  Grg2Options opt;
  Grg2Callback cb;
  void *ctx;
  int n, ncon, obj;
  double sign;  // +1 minimise, -1 maximise (applied to the objective)
  const double *blcon, *bucon;
  std::vector<double> xc, gc, jac, xt, gt;
  bool have_x = false, have_jac = false;
  std::vector<int> eq;                      // functions held at a value
  std::vector<std::pair<int, bool>> ineq;   // (function, is lower bound)
  long iter = 0, quiet = 0;
  double fprev = 0;
  int stop = -1;
  FILE *report = nullptr;
  std::exception_ptr err;
  nlopt_opt nl = nullptr;

  // Floating-point flags raised by the optimiser's own arithmetic are not
  // the program's: they are dropped before each evaluation, while those of
  // the user function are kept.
  // x is always the run's own vector (xc or xt), which the user function sees
  // and may change; the optimiser's vector is never handed out.
  void call(double *x, double *g) {
    (void)KWO_ExceptReadFPE();
    cb(ctx, g, x);
    KWO_ExceptAddFPE(KWO_ExceptReadFPE());
  }

  void eval(const double *x, bool need_jac) {
    const bool same = have_x && std::memcmp(x, xc.data(), sizeof(double) * n) == 0;
    if (!same) {
      xc.assign(x, x + n);
      call(xc.data(), gc.data());
      have_x = true;
      have_jac = false;
    }
    if (need_jac && !have_jac) {
      const double sq = std::sqrt(DBL_EPSILON);
      xt = xc;
      for (int j = 0; j < n; j++) {
        const double h0 = sq * std::max(std::fabs(xc[j]), 1.0);
        xt[j] = xc[j] + h0;
        const double h = xt[j] - xc[j];
        call(xt.data(), gt.data());
        xt[j] = xc[j];
        for (int i = 0; i < ncon; i++) jac[static_cast<size_t>(i) * n + j] = (gt[i] - gc[i]) / h;
      }
      have_jac = true;
    }
  }

  double violation(const double *g) const {
    double v = 0;
    for (int i = 0; i < ncon; i++) {
      if (i == obj) continue;
      if (std::fabs(blcon[i]) < kInfBound && blcon[i] - g[i] > v) v = blcon[i] - g[i];
      if (std::fabs(bucon[i]) < kInfBound && g[i] - bucon[i] > v) v = g[i] - bucon[i];
    }
    return v;
  }

  // A new iterate: report line and the EPSTOP and LIMSER tests.
  void iterate(double f) {
    iter++;
    const double fo = sign * f;
    if (report) std::fprintf(report, "%9ld  %23.15e  %23.15e\n", iter, fo, violation(gc.data()));
    if (iter > 1) {
      const double scale = std::max(std::fabs(fprev), 1e-30);
      quiet = std::fabs(fo - fprev) <= opt.epstop * scale ? quiet + 1 : 0;
      if (quiet >= static_cast<long>(opt.nstop)) stop = 1;
    }
    fprev = fo;
    if (stop < 0 && iter >= static_cast<long>(opt.limser)) stop = 3;
    if (stop >= 0) nlopt_force_stop(nl);
  }
};

double objective(unsigned n, const double *x, double *grad, void *data) {
  Run *r = static_cast<Run *>(data);
  try {
    r->eval(x, grad != nullptr);
    const double f = r->sign * r->gc[r->obj];
    if (grad) {
      for (unsigned j = 0; j < n; j++) grad[j] = r->sign * r->jac[static_cast<size_t>(r->obj) * n + j];
      r->iterate(f);
    }
    return f;
  } catch (...) {
    r->err = std::current_exception();
    nlopt_force_stop(r->nl);
    return 0;
  }
}

void inequalities(unsigned m, double *result, unsigned n, const double *x, double *grad, void *data) {
  Run *r = static_cast<Run *>(data);
  try {
    r->eval(x, grad != nullptr);
    for (unsigned k = 0; k < m; k++) {
      const int i = r->ineq[k].first;
      const bool lower = r->ineq[k].second;
      result[k] = lower ? r->blcon[i] - r->gc[i] : r->gc[i] - r->bucon[i];
      if (grad)
        for (unsigned j = 0; j < n; j++) {
          const double d = r->jac[static_cast<size_t>(i) * n + j];
          grad[k * n + j] = lower ? -d : d;
        }
    }
  } catch (...) {
    r->err = std::current_exception();
    nlopt_force_stop(r->nl);
    for (unsigned k = 0; k < m; k++) result[k] = 0;
  }
}

void equalities(unsigned m, double *result, unsigned n, const double *x, double *grad, void *data) {
  Run *r = static_cast<Run *>(data);
  try {
    r->eval(x, grad != nullptr);
    for (unsigned k = 0; k < m; k++) {
      const int i = r->eq[k];
      result[k] = r->gc[i] - r->blcon[i];
      if (grad)
        for (unsigned j = 0; j < n; j++) grad[k * n + j] = r->jac[static_cast<size_t>(i) * n + j];
    }
  } catch (...) {
    r->err = std::current_exception();
    nlopt_force_stop(r->nl);
    for (unsigned k = 0; k < m; k++) result[k] = 0;
  }
}

struct NloptGuard {
  nlopt_opt o;
  ~NloptGuard() {
    if (o) nlopt_destroy(o);
  }
};
struct FileGuard {
  FILE *f;
  ~FileGuard() {
    if (f) std::fclose(f);
  }
};

}  // namespace

void goptD(const char *name, double value) {
  if (!std::strcmp(name, "report"))
    g_options.report = value;
  else if (!std::strcmp(name, "epstop"))
    g_options.epstop = value;
  else if (!std::strcmp(name, "limser"))
    g_options.limser = value;
  else if (!std::strcmp(name, "nstop"))
    g_options.nstop = value;
}

void goptG(Grg2Callback cb) { g_callback = cb; }

// Runs the optimiser: variable bounds blvar/buvar (n), function bounds
// blcon/bucon (ncon), objective selector nobj (+k maximise function k, -k
// minimise it, 1-based), x the start point and the result.
void grg2(int n, const double *blvar, const double *buvar, int ncon, int nobj, const double *blcon,
          const double *bucon, const char *title, const char *report_file, double *x, int *inform, void *ctx) {
  Run r;
  r.opt = g_options;
  r.cb = g_callback;
  r.ctx = ctx;
  r.n = n;
  r.ncon = ncon;
  r.obj = (nobj > 0 ? nobj : -nobj) - 1;
  r.sign = nobj > 0 ? -1.0 : 1.0;
  r.blcon = blcon;
  r.bucon = bucon;
  r.gc.assign(static_cast<size_t>(ncon), 0);
  r.gt.assign(static_cast<size_t>(ncon), 0);
  r.jac.assign(static_cast<size_t>(ncon) * static_cast<size_t>(n), 0);
  FileGuard fg{nullptr};
  if (r.opt.report != 0) {
    fg.f = std::fopen(report_file, "w");
    if (!fg.f) {
      *inform = 5;
      return;
    }
    r.report = fg.f;
    std::fprintf(r.report, "%s\n\n", title);
    std::fprintf(r.report, "Options: epstop = %g, nstop = %g, limser = %g\n", r.opt.epstop, r.opt.nstop,
                 r.opt.limser);
    std::fprintf(r.report, "Variables: %d, functions: %d, objective: function %d (%s)\n\n", n, ncon, r.obj,
                 nobj > 0 ? "maximise" : "minimise");
    std::fprintf(r.report, "%9s  %23s  %23s\n", "Iteration", "Objective", "Largest violation");
  }
  for (int i = 0; i < ncon; i++) {
    if (i == r.obj) continue;
    const bool has_lo = std::fabs(blcon[i]) < kInfBound, has_hi = std::fabs(bucon[i]) < kInfBound;
    if (has_lo && has_hi && blcon[i] == bucon[i]) {
      r.eq.push_back(i);
      continue;
    }
    if (has_lo) r.ineq.push_back({i, true});
    if (has_hi) r.ineq.push_back({i, false});
  }
  NloptGuard ng{nlopt_create(NLOPT_LD_SLSQP, static_cast<unsigned>(n))};
  r.nl = ng.o;
  std::vector<double> lb(static_cast<size_t>(n)), ub(static_cast<size_t>(n));
  bool feasible_bounds = true;
  for (int j = 0; j < n; j++) {
    lb[j] = std::fabs(blvar[j]) < kInfBound ? blvar[j] : -HUGE_VAL;
    ub[j] = std::fabs(buvar[j]) < kInfBound ? buvar[j] : HUGE_VAL;
    if (lb[j] > ub[j]) feasible_bounds = false;
    if (x[j] < lb[j]) x[j] = lb[j];
    if (x[j] > ub[j]) x[j] = ub[j];
  }
  int code = 4;
  if (feasible_bounds && ng.o) {
    nlopt_set_lower_bounds(r.nl, lb.data());
    nlopt_set_upper_bounds(r.nl, ub.data());
    nlopt_set_min_objective(r.nl, objective, &r);
    if (!r.ineq.empty()) {
      std::vector<double> tol(r.ineq.size(), 1e-10);
      nlopt_add_inequality_mconstraint(r.nl, static_cast<unsigned>(r.ineq.size()), inequalities, &r, tol.data());
    }
    if (!r.eq.empty()) {
      std::vector<double> tol(r.eq.size(), 1e-10);
      nlopt_add_equality_mconstraint(r.nl, static_cast<unsigned>(r.eq.size()), equalities, &r, tol.data());
    }
    nlopt_set_ftol_rel(r.nl, 1e-12);
    nlopt_set_xtol_rel(r.nl, 1e-12);
    double fmin = 0;
    KWO_ExceptAddFPE(KWO_ExceptReadFPE());
    const nlopt_result res = nlopt_optimize(r.nl, x, &fmin);
    (void)KWO_ExceptReadFPE();
    if (r.err) std::rethrow_exception(r.err);
    if (r.stop >= 0)
      code = r.stop;
    else if (res == NLOPT_SUCCESS || res == NLOPT_FTOL_REACHED || res == NLOPT_XTOL_REACHED ||
             res == NLOPT_STOPVAL_REACHED)
      code = 0;
    else
      code = 2;
    // A run that ended by its own tests on a point that still breaks a
    // function bound found no feasible solution.
    if (code == 0 || code == 2) r.eval(x, false);
    double worst = 0;
    for (int i = 0; i < ncon && (code == 0 || code == 2); i++) {
      if (i == r.obj) continue;
      const double scale = 1e-6 * std::max(1.0, std::max(std::fabs(blcon[i]) < kInfBound ? std::fabs(blcon[i]) : 0.0,
                                                          std::fabs(bucon[i]) < kInfBound ? std::fabs(bucon[i]) : 0.0));
      double v = 0;
      if (std::fabs(blcon[i]) < kInfBound) v = std::max(v, blcon[i] - r.gc[i]);
      if (std::fabs(bucon[i]) < kInfBound) v = std::max(v, r.gc[i] - bucon[i]);
      worst = std::max(worst, v / scale);
    }
    if (worst > 1) code = 4;
  }
  if (r.report) {
    std::fprintf(r.report, "\nFinal point:\n");
    for (int j = 0; j < n; j++) std::fprintf(r.report, "  x[%d] = %.15e\n", j, x[j]);
    std::fprintf(r.report, "\nTermination code: %d (%s)\n", code, code_text(code));
  }
  *inform = code;
}

namespace {

// Context of one CONSTRAINED_MIN call for the callback.
struct CminCtx {
  UserFn *fn;
  int n, ncon;
  double *last;  // the last point evaluated (n values)
};

void cmin_callback(void *ctx, double *g, double *x) {
  CminCtx *c = static_cast<CminCtx *>(ctx);
  std::memcpy(c->last, x, sizeof(double) * static_cast<size_t>(c->n));
  c->fn->call(TYP_DOUBLE, g, c->ncon, {arg_wrap(TYP_DOUBLE, x, c->n)});
}

struct CminKw {
  int free_required;
  int epstop_given;
  double epstop;
  KWO_LONG limser;
  KWO_LONG maximize;
  KWO_LONG nstop;
  int report_given;
  KWO_STRING report;
  int title_given;
  KWO_STRING title;
};
KWO_KWDEF g_cmin_kw[] = {
    {"EPSTOP", TYP_DOUBLE, 1, 0, KWO_NR_GIVEN(CminKw, epstop_given), KWO_NR_OFF(CminKw, epstop)},
    {"LIMSER", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_NR_OFF(CminKw, limser)},
    {"MAXIMIZE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_NR_OFF(CminKw, maximize)},
    {"NSTOP", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_NR_OFF(CminKw, nstop)},
    {"REPORT", TYP_STRING, 1, KWO_KWF_ZERO, KWO_NR_GIVEN(CminKw, report_given), KWO_NR_OFF(CminKw, report)},
    {"TITLE", TYP_STRING, 1, KWO_KWF_ZERO, KWO_NR_GIVEN(CminKw, title_given), KWO_NR_OFF(CminKw, title)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

std::string text_of(const KWO_STRING &s) { return s.slen > 0 && s.s ? std::string(s.s, static_cast<size_t>(s.slen)) : ""; }

void constrained_min_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  CminKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *p[6] = {nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_cmin_kw, p, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  need_named(p[0]);
  if (np > 5) store_long(p[5], 0);
  // The point is worked on in a copy of its own: Gcomp may change X. A DOUBLE
  // X is the routine's own and keeps the last point evaluated after an error.
  const bool in_place = (p[0]->flags & VAR_ARRAY) && p[0]->type == TYP_DOUBLE;
  Held x = convert(p[0], TYP_DOUBLE);
  ensure_array(x);
  if (!x.own()) x = convert_copy(p[0], TYP_DOUBLE);
  const KWO_MEMINT n = x.n();
  if (!(p[1]->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(p[1], MSG_LONGJMP);
  if (p[1]->value.arr->n_elts != 2 * n) KWO_Message(KWO_M_GRG2_BADBND, MSG_LONGJMP);
  Held xb = convert(p[1], TYP_DOUBLE);
  if (!(p[2]->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(p[2], MSG_LONGJMP);
  Held gb = convert(p[2], TYP_DOUBLE);
  // The optimiser reads the function bounds between calls of Gcomp, which
  // may change or free the caller's variables: it reads a copy of its own.
  if (!gb.own()) gb = convert_copy(p[2], TYP_DOUBLE);
  const KWO_MEMINT ncon = gb.n() / 2;
  const KWO_LONG nobj = KWO_LongScalar(p[3]);
  if (nobj < 0 || nobj >= ncon) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Nobj");
  if (n > INT32_MAX || ncon > INT32_MAX) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "X");
  const int selector = kw.maximize ? static_cast<int>(nobj + 1) : -static_cast<int>(nobj + 1);
  UserFn fn(p[4], 1);
  std::vector<double> last(x.data<double>(), x.data<double>() + n);
  CminCtx ctx{&fn, static_cast<int>(n), static_cast<int>(ncon), last.data()};
  std::string report_file = "nofile";
  if (kw.report_given) {
    goptD("report", 1);
    report_file = text_of(kw.report);
  } else {
    goptD("report", 0);
  }
  goptD("epstop", kw.epstop_given ? kw.epstop : 1e-4);
  goptD("limser", static_cast<double>(kw.limser > 0 ? kw.limser : 10000));
  goptD("nstop", static_cast<double>(kw.nstop > 0 ? kw.nstop : 3));
  goptG(cmin_callback);
  const std::string title = kw.title_given ? text_of(kw.title) : std::string("KWO CONSTRAINED_MIN Report");
  const double *xbd = xb.data<double>(), *gbd = gb.data<double>();
  int inform = 0;
  try {
    grg2(static_cast<int>(n), xbd, xbd + n, static_cast<int>(ncon), selector, gbd, gbd + ncon, title.c_str(),
         report_file.c_str(), x.data<double>(), &inform, &ctx);
  } catch (...) {
    if (in_place) {
      std::memcpy(x.data<double>(), last.data(), sizeof(double) * static_cast<size_t>(n));
      x.store_into(p[0]);
    }
    throw;
  }
  x.store_into(p[0]);
  if (np > 5) store_long(p[5], inform);
}

}  // namespace

void register_grg2(void) {
  static KWO_SYSFUN_DEF2 procedures[] = {
      NR_FUN(constrained_min_rtn, "CONSTRAINED_MIN", 5, 6, 0),
  };
  NR_ADD(procedures, 0);
}

}  // namespace kwo_nr
