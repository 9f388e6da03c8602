// RUNNING_STATS and RUNNING_COVARIANCE: one-pass (Welford) mean, variance and
// covariance that can continue from the state vector of an earlier call.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "arrays_int.h"
#include "kwo.h"

using namespace kwo_arrays;

namespace {

// Partials of one pass. Stats: mean, M2, count. Covariance: mean x, mean y, C,
// count, M2 x, M2 y.
struct StatsPart {
  // m2 is the sum of squared deviations from the mean, not yet divided; n is a double so that it
  // enters the weight formulas without casts.
  double mean, m2, n;
};
struct CovPart {
  double mx, my, c, n, m2x, m2y;
};

// Reads element i through memcpy, so p needs no particular alignment for T. All sums run in
// double, so 64-bit integers beyond 2^53 are rounded here.
template <class T>
inline double elt(const char *p, KWO_MEMINT i) {
  T v;
  std::memcpy(&v, p + i * static_cast<KWO_MEMINT>(sizeof(T)), sizeof v);
  return static_cast<double>(v);
}

template <class T>
void stats_kernel(const char *data, KWO_MEMINT n, int nan, StatsPart *out) {
  double mean = 0, m2 = 0, cnt = 0;
  for (KWO_MEMINT i = 0; i < n; i++) {
    const double x = elt<T>(data, i);
    // The skip comes before cnt is raised, so a dropped element affects neither the mean nor the
    // count.
    if (nan && !finite(x)) continue;
    cnt += 1;
    const double d = x - mean;
    mean += d / cnt;
    // Uses the deviation from the new mean times d, the deviation from the old one, so the mean
    // must be updated between the two lines. For 2, 4: after 2 the mean is 2 and m2 is 0; then d =
    // 2, the mean becomes 3 and m2 = (4 - 3) * 2 = 2.
    m2 += (x - mean) * d;
  }
  *out = {mean, m2, cnt};
}

template <class T>
void cov_kernel(const char *xd, const char *yd, KWO_MEMINT n, int nan, CovPart *out) {
  CovPart p{0, 0, 0, 0, 0, 0};
  for (KWO_MEMINT i = 0; i < n; i++) {
    const double x = elt<T>(xd, i), y = elt<T>(yd, i);
    // One bad member drops the whole pair, which keeps both means and the shared count on the same
    // set of pairs.
    if (nan && !(finite(x) && finite(y))) continue;
    p.n += 1;
    const double dx = x - p.mx;
    p.mx += dx / p.n;
    const double dy = y - p.my;
    p.my += dy / p.n;
    p.m2x += (x - p.mx) * dx;
    p.m2y += (y - p.my) * dy;
    // Mixes the new mean of y with the old-mean deviation of x, the two-variable form of the M2
    // update; using old or new means for both would give a wrong sum.
    p.c += (y - p.my) * dx;
  }
  *out = p;
}

// The kernels are stored as generic pointers and must be cast back to exactly these signatures
// before a call.
typedef void (*StatsK)(const char *, KWO_MEMINT, int, StatsPart *);
typedef void (*CovK)(const char *, const char *, KWO_MEMINT, int, CovPart *);

#define KWO_G(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
// Slots are indexed by type code, so their order must follow the type numbering. A null slot marks
// a type without a kernel.
#define KWO_RUN_ROW(k)                                                                                          \
  {nullptr, KWO_G(k<UCHAR>), KWO_G(k<KWO_INT>), KWO_G(k<KWO_LONG>), KWO_G(k<float>), KWO_G(k<double>), nullptr, \
   nullptr, nullptr, nullptr, nullptr, nullptr, KWO_G(k<KWO_UINT>), KWO_G(k<KWO_ULONG>), KWO_G(k<KWO_LONG64>),  \
   KWO_G(k<KWO_ULONG64>)}
const KWO_KernelTable g_stats_row = KWO_RUN_ROW(stats_kernel);
const KWO_KernelTable g_cov_row = KWO_RUN_ROW(cov_kernel);
#undef KWO_RUN_ROW

// Pairwise merge of two partials (Chan et al.); an empty b leaves a unchanged.
void merge(StatsPart &a, const StatsPart &b) {
  // Also avoids 0/0 when both sides are empty. An empty a needs no test: its weight is 0 and the
  // result is b.
  if (b.n == 0) return;
  const double n = a.n + b.n;
  const double mean = b.n / n * b.mean + a.n / n * a.mean;
  // Needs the old a.mean and a.n, hence the assignments below it. For {1, 3} and {5, 7}: means 2
  // and 6, M2 2 each, so 2 + 16 * 2 * 2 / 4 + 2 = 20, the M2 of all four values.
  a.m2 = a.m2 + (b.mean - a.mean) * (b.mean - a.mean) * a.n * b.n / n + b.m2;
  a.mean = mean;
  a.n = n;
}
void merge(CovPart &a, const CovPart &b) {
  if (b.n == 0) return;
  const double n = a.n + b.n, f = a.n * b.n / n;
  const double dx = b.mx - a.mx, dy = b.my - a.my;
  a.m2x = a.m2x + dx * dx * f + b.m2x;
  a.m2y = a.m2y + dy * dy * f + b.m2y;
  a.c = a.c + dy * dx * f + b.c;
  a.mx = b.n / n * b.mx + a.n / n * a.mx;
  a.my = b.n / n * b.my + a.n / n * a.my;
  a.n = n;
}

// Work record of a split pass.
struct RunWork {
  KWO_SYSRTN_GENERIC kernel;
  const char *x;
  const char *y;  // null for RUNNING_STATS
  KWO_MEMINT count;
  int nan;
  // Only one of the two is filled, chosen by y. Each block writes to its own record, so the
  // kernels need no locking.
  StatsPart sp;
  CovPart cp;
};

// A null y is what tells the two kernel signatures apart, so kernel and y must be set
// consistently.
KWO_LONG64 run_thread_fcn(void *arg) {
  RunWork *w = static_cast<RunWork *>(arg);
  if (w->y)
    reinterpret_cast<CovK>(w->kernel)(w->x, w->y, w->count, w->nan, &w->cp);
  else
    reinterpret_cast<StatsK>(w->kernel)(w->x, w->count, w->nan, &w->sp);
  return 0;
}

// One pass over n elements, split over the pool when the parameters allow.
void run_pass(KWO_SYSRTN_GENERIC kernel, int type, const char *x, const char *y, KWO_MEMINT n, int nan,
              KWO_TPOOL_PARAMS *tp, StatsPart *sp, CovPart *cp) {
  // Without a minimum from the caller, the pool's own threshold is used but capped at 10000
  // elements. This writes into *tp, which must not be null.
  if (!tp->min_present) {
    KWO_TPOOL_STATE st;
    KWO_TpoolGetState(&st);
    tp->min_present = 1;
    tp->min_elts = std::min<KWO_LONG64>(st.min_elts, 10000);
  }
  const int nt = pool_threads();
  // n >= nt guarantees every block at least one element.
  if (nt > 1 && n >= nt && KWO_TpoolUseThreads(n, tp)) {
    RunWork local[8];
    KWO_VARIABLE *scratch = nullptr;
    RunWork *w = reinterpret_cast<RunWork *>(
        KWO_GetScratchOnThreshold(reinterpret_cast<char *>(local), 8, nt, sizeof(RunWork), &scratch));
    TmpGuard g{scratch};
    const KWO_MEMINT m = n / nt, esz = KWO_TypeSizeFunc(type);
    for (int i = 0; i < nt; i++) {
      std::memset(&w[i], 0, sizeof w[i]);
      w[i].kernel = kernel;
      w[i].x = x + i * m * esz;
      w[i].y = y ? y + i * m * esz : nullptr;
      w[i].count = m;
      w[i].nan = nan;
    }
    // The last block takes the remainder: n = 10 over 4 threads gives 2, 2, 2 and 4.
    w[nt - 1].count += n - static_cast<KWO_MEMINT>(nt) * m;
    // A zero answer falls through to the single pass below; the partials live in w, so *sp and *cp
    // are still untouched then.
    if (KWO_TpoolDoWork(run_thread_fcn, 0, w, sizeof(RunWork), nullptr, MSG_LONGJMP, nullptr)) {
      StatsPart s{0, 0, 0};
      CovPart c{0, 0, 0, 0, 0, 0};
      for (int i = 0; i < nt; i++) {
        if (y)
          merge(c, w[i].cp);
        else
          merge(s, w[i].sp);
      }
      if (y)
        *cp = c;
      else
        *sp = s;
      return;
    }
  }
  if (y)
    reinterpret_cast<CovK>(kernel)(x, y, n, nan, cp);
  else
    reinterpret_cast<StatsK>(kernel)(x, n, nan, sp);
}

// Changes the caller's value as well as returning it. A state of one element carries a NaN
// variance, and (1 - 1) * NaN would otherwise poison the continued sums.
inline double nan_to_zero(double *v) {
  if (std::isnan(*v)) *v = 0;
  return *v;
}

}  // namespace

extern "C" void execute_running_stats_fcn(int type, const char *data, KWO_MEMINT n, double *mean, double *var,
                                          double *count, int nan, KWO_TPOOL_PARAMS *tp) {
  const double w = *count, pm = *mean;
  // Turns the stored variance back into M2. Continuing from mean 2, variance 2, count 2 with 5, 7
  // gives pm2 = 2, a combined M2 of 20 and a new variance of 20 / 3.
  const double pm2 = (w - 1) * nan_to_zero(var);
  StatsPart p{0, 0, 0};
  run_pass(g_stats_row[type], type, data, nullptr, n, nan, tp, &p, nullptr);
  // h counts the new elements used and t the total. If both w and h are 0, the weights are 0/0 and
  // the mean comes out NaN with a count of 0.
  const double h = p.n, t = w + h;
  *mean = w / t * pm + h / t * p.mean;
  *var = t != 1 ? ((pm - p.mean) * (pm - p.mean) * h * w / t + pm2 + p.m2) / (t - 1)
                : std::numeric_limits<double>::quiet_NaN();
  *count = t;
}

// State layout: 0 covariance, 1 correlation, 2 mean x, 3 variance x, 4 mean y, 5 variance y, 6
// count. The old means are copied out first because the slots are overwritten before the cross
// terms are formed.
extern "C" void execute_running_covariance_fcn(int type, const char *x, const char *y, KWO_MEMINT n, double *state,
                                               int nan, KWO_TPOOL_PARAMS *tp) {
  const double w = state[6], pmx = state[2], pmy = state[4];
  const double pc = (w - 1) * nan_to_zero(&state[0]);
  const double pm2x = (w - 1) * nan_to_zero(&state[3]);
  const double pm2y = (w - 1) * nan_to_zero(&state[5]);
  CovPart p{0, 0, 0, 0, 0, 0};
  run_pass(g_cov_row[type], type, x, y, n, nan, tp, nullptr, &p);
  const double h = p.n, t = w + h;
  state[2] = w / t * pmx + h / t * p.mx;
  state[4] = w / t * pmy + h / t * p.my;
  if (t != 1) {
    const double f = h * w / t;
    state[3] = ((pmx - p.mx) * (pmx - p.mx) * f + pm2x + p.m2x) / (t - 1);
    state[5] = ((pmy - p.my) * (pmy - p.my) * f + pm2y + p.m2y) / (t - 1);
    state[0] = ((pmy - p.my) * (pmx - p.mx) * f + pc + p.c) / (t - 1);
  } else {
    // A single pair leaves nothing to divide by; nan_to_zero undoes these marks when the state is
    // continued.
    state[0] = state[3] = state[5] = std::numeric_limits<double>::quiet_NaN();
  }
  state[6] = t;
  // The t - 1 divisors cancel, so this is the correlation coefficient; it must follow the three
  // slots it reads.
  state[1] = state[0] / std::sqrt(state[3] * state[5]);
}

namespace {

// N is the length of the state vector. It must agree with the lengths in the array descriptors
// below and with the result vectors the routines create.
template <int N>
struct RunKw {
  int free_required;
  KWO_LONG nan;
  int prev_present;
  double prev[N];
  KWO_TPOOL_PARAMS tp;
};
using StatsKw = RunKw<3>;
using CovKw = RunKw<7>;

KWO_KWARRDESC g_stats_prev = {KWO_AR_OFF(StatsKw, prev), 3, 3, 0};
KWO_KWARRDESC g_cov_prev = {KWO_AR_OFF(CovKw, prev), 7, 7, 0};

KWO_KWDEF g_stats_kw[] = {
    {"NAN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(StatsKw, nan)},
    {"PREVIOUS", TYP_DOUBLE, 1, KWO_KWF_ARRAY, KWO_AR_GIVEN(StatsKw, prev_present),
     reinterpret_cast<char *>(&g_stats_prev)},
    KWO_AR_TPOOL_KW(StatsKw),
    {nullptr, 0, 0, 0, nullptr, nullptr}};
KWO_KWDEF g_cov_kw[] = {
    {"NAN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(CovKw, nan)},
    {"PREVIOUS", TYP_DOUBLE, 1, KWO_KWF_ARRAY, KWO_AR_GIVEN(CovKw, prev_present),
     reinterpret_cast<char *>(&g_cov_prev)},
    KWO_AR_TPOOL_KW(CovKw),
    {nullptr, 0, 0, 0, nullptr, nullptr}};

bool is_complex(int t) { return t == TYP_COMPLEX || t == TYP_DCOMPLEX; }

KWO_VARIABLE *running_stats_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  StatsKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_stats_kw, pargs, 1, &kw);
  KwGuard kg{&kw.free_required};
  KWO_VARIABLE *a = pargs[0];
  if (a->type == TYP_STRING) KWO_MessageVE_NOSTRING(a, MSG_LONGJMP);
  if (is_complex(a->type)) KWO_MessageVE_NOCOMPLEX(a, MSG_LONGJMP);
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(a, &n, &data, 1);
  const int t = a->type;
  // The slot is later called without another test, so types with a null slot are handed over here.
  if (!g_stats_row[t]) KWO_VarEnsureSimple(a);
  // Integer types cannot hold NaN or infinity, so the per-element test is switched off for them.
  const int nan = (t == TYP_FLOAT || t == TYP_DOUBLE) && kw.nan != 0;
  KWO_VARIABLE *res;
  double *st = reinterpret_cast<double *>(KWO_MakeTempVector(TYP_DOUBLE, 3, KWO_ARR_INI_ZERO, &res));
  // A state with count 0 is ignored, since its mean may be NaN and 0 * NaN would spread; the
  // zeroed vector then serves as a fresh start.
  if (kw.prev_present && kw.prev[2] != 0) std::memcpy(st, kw.prev, sizeof kw.prev);
  execute_running_stats_fcn(t, data, n, &st[0], &st[1], &st[2], nan, &kw.tp);
  return res;
}

KWO_VARIABLE *running_covariance_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  CovKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_cov_kw, pargs, 1, &kw);
  KwGuard kg{&kw.free_required};
  KWO_VARIABLE *x = pargs[0], *y = pargs[1];
  if (x->type == TYP_STRING) KWO_MessageVE_NOSTRING(x, MSG_LONGJMP);
  if (y->type == TYP_STRING) KWO_MessageVE_NOSTRING(y, MSG_LONGJMP);
  for (KWO_VARIABLE *v : {x, y}) {
    const int t = v->type;
    if ((v->flags & VAR_FILE) || t == TYP_STRUCT || t == TYP_POINTER || t == TYP_OBJREF) KWO_VarEnsureSimple(v);
  }
  for (KWO_VARIABLE *v : {x, y}) {
    if (v->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(v, MSG_LONGJMP);
    if (is_complex(v->type)) KWO_MessageVE_NOCOMPLEX(v, MSG_LONGJMP);
  }
  // The kernel reads both vectors as one type T, so x and y are brought to a common type first.
  const int ct = KWO_BinOpResultType[KWO_BINOP_PAIR(y->type, x->type)];
  TmpGuard cx, cy;
  KWO_VARIABLE *xv = KWO_VarTypeConvert(x, ct);
  // Only a converted copy is handed to the guard; the caller's own variable must not be released.
  if (xv != x) cx.v = xv;
  KWO_VARIABLE *yv = KWO_VarTypeConvert(y, ct);
  if (yv != y) cy.v = yv;
  KWO_MEMINT nx, ny;
  char *xd, *yd;
  KWO_VarGetData(xv, &nx, &xd, 1);
  KWO_VarGetData(yv, &ny, &yd, 1);
  // The kernel takes a single count for both vectors, so unequal lengths are an error and not cut
  // to the shorter.
  if (nx != ny) KWO_Message(KWO_M_BADARRAYLENGTHS, MSG_LONGJMP);
  if (!g_cov_row[ct]) KWO_VarEnsureSimple(xv);
  KWO_VARIABLE *res;
  double *st = reinterpret_cast<double *>(KWO_MakeTempVector(TYP_DOUBLE, 7, KWO_ARR_INI_ZERO, &res));
  if (kw.prev_present && kw.prev[6] != 0) std::memcpy(st, kw.prev, sizeof kw.prev);
  execute_running_covariance_fcn(ct, xd, yd, nx, st, kw.nan != 0, &kw.tp);
  return res;
}

}  // namespace

void kwo_arrays_register_running(void) {
  constexpr int F = KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN;
  // The argument counts of 2 and 1 matter: the routines use their pargs entries without a null
  // test.
  static KWO_SYSFUN_DEF2 functions[] = {
      {KWO_G(running_covariance_rtn), "RUNNING_COVARIANCE", 2, 2, F, 0},
      {KWO_G(running_stats_rtn), "RUNNING_STATS", 1, 1, F, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}
