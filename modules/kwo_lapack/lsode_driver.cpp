// The integrator's driver: input checks, work-array layout, tolerances and
// error weights, the initial step, the checks around each step, the returns
// by task; the interpolation routine, the root finding and the messages.
#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "lsode.h"

namespace kwo_lapack::ode {

// Process-wide rather than a member because lsode builds a fresh Lsodar for each call, so a member
// would restart at zero. Calls one to four in a row with istate 1 and tout equal to t return
// quietly; the fifth aborts. A call that gets past that test sets it back to zero.
ode_int lsodar_same_time_calls = 0;
// Raised at the illegal label and cleared at done, so it counts refused calls since the last one
// that reached done, across all Lsodar objects.
ode_int lsodar_illegal_count = 0;

namespace {

// The unit roundoff the integrator uses: twice the double epsilon.
double d1mach4() {
  static const double value = 2 * DBL_EPSILON;
  return value;
}

// The message buffers: one capacity for both, grown when a message needs more.
char *format_buffer = nullptr;
char *result_buffer = nullptr;
// Holds the size shared by both buffers. It is zero while no usable pair exists, which forces the
// next message to allocate; the buffers outlive a message and are reused by later ones.
size_t buffer_capacity = 0;

// Gives the magnitude of a with the direction of b. A zero b, including negative zero, counts as
// positive.
double sign_of(double a, double b) { return b >= 0 ? std::fabs(a) : -std::fabs(a); }

}  // namespace

// Builds the line in two passes: the text plus one conversion per value becomes a format string,
// which is then printed into the second buffer. The two buffers must stay distinct because the
// format is read while the result is written.
void ode_message(const char *text, int level, int quiet, int int_count, ode_int i1, ode_int i2, int real_count,
                 double r1, double r2) {
  // A fatal message ignores quiet, since its long jump is what ends the integration.
  if (quiet && level != 2) return;
  // Room for the text, 20 characters per value and a fixed reserve. A 50-character text with one
  // integer and two reals asks for 50 + 60 + 201 = 311 bytes.
  const size_t n = std::strlen(text) + static_cast<size_t>(int_count + real_count) * 20 + 201;
  if (n > buffer_capacity) {
    // The old contents are not needed, so the pair is freed and allocated anew instead of being
    // resized.
    if (format_buffer) {
      KWO_MemFreeQuiet(format_buffer);
      KWO_MemFreeQuiet(result_buffer);
    }
    format_buffer = static_cast<char *>(KWO_MemAlloc(n, nullptr, MSG_RET));
    result_buffer = static_cast<char *>(KWO_MemAlloc(n, nullptr, MSG_RET));
    // The capacity stays zero until both allocations are known to have worked. If one failed, the
    // block below frees the other and clears both pointers, so no freed pointer is left for the
    // next message.
    buffer_capacity = 0;
  }
  if (!format_buffer || !result_buffer) {
    if (format_buffer) KWO_MemFreeQuiet(format_buffer);
    if (result_buffer) KWO_MemFreeQuiet(result_buffer);
    format_buffer = result_buffer = nullptr;
    KWO_Message(KWO_M_ODE_ERROR, MSG_LONGJMP, "Unable to allocate enough memory for error message.");
    return;
  }
  buffer_capacity = std::max(buffer_capacity, n);
  // The text is one of the integrator's fixed texts (no conversions of its
  // own); the values follow it.
  KWO_StrBase_strbcopy(format_buffer, text, n);
  // ode_int is 64 bits wide, so the integer conversions use PRId64; a plain %d would misread the
  // argument list.
  if (int_count == 1) KWO_StrBase_strlcat(format_buffer, "   %" PRId64, n);
  if (int_count == 2) KWO_StrBase_strlcat(format_buffer, "   %" PRId64 "   %" PRId64, n);
  if (real_count == 1) KWO_StrBase_strlcat(format_buffer, "   %e", n);
  if (real_count == 2) KWO_StrBase_strlcat(format_buffer, "   %e   %e", n);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  // Each branch passes exactly the values whose conversions were appended above, integers before
  // reals. Text without values is printed through %s and never serves as a format.
  if (int_count == 0 && real_count == 0) std::snprintf(result_buffer, n, "%s", text);
  else if (int_count == 0 && real_count == 1) std::snprintf(result_buffer, n, format_buffer, r1);
  else if (int_count == 0) std::snprintf(result_buffer, n, format_buffer, r1, r2);
  else if (int_count == 1 && real_count == 0) std::snprintf(result_buffer, n, format_buffer, i1);
  else if (int_count == 1 && real_count == 1) std::snprintf(result_buffer, n, format_buffer, i1, r1);
  else if (int_count == 1) std::snprintf(result_buffer, n, format_buffer, i1, r1, r2);
  else if (real_count == 0) std::snprintf(result_buffer, n, format_buffer, i1, i2);
  else if (real_count == 1) std::snprintf(result_buffer, n, format_buffer, i1, i2, r1);
  else std::snprintf(result_buffer, n, format_buffer, i1, i2, r1, r2);
#pragma GCC diagnostic pop
  // At level 2 this does not return. The buffers are held at namespace scope, so the jump leaves
  // them in place for the next message.
  KWO_Message(KWO_M_ODE_ERROR, level == 2 ? MSG_LONGJMP : MSG_RET, result_buffer);
}

// Fills ewt with the tolerated error per component, not its reciprocal. run checks that every
// entry is positive and then inverts it. With rtol 1e-7, atol 1e-7 and a state of -2 the entry is
// 2e-7 + 1e-7 = 3e-7.
void ode_error_weights(ode_int n, ode_int itol, const double *rtol, const double *atol, const double *state,
                       double *ewt) {
  for (ode_int i = 0; i < n; i++) {
    // itol chooses which tolerances are vectors: 1 neither, 2 atol, 3 rtol, 4 both. A scalar is
    // read from element 0, so a vector is indexed only when itol promises one.
    const double r = (itol == 3 || itol == 4) ? rtol[i] : rtol[0];
    const double a = (itol == 2 || itol == 4) ? atol[i] : atol[0];
    ewt[i] = r * std::fabs(state[i]) + a;
  }
}

void Lsodar::fatal_abort() {
  // A fatal message long-jumps out of the integration.
  ode_message("lsodar-  run aborted.. apparent infinite loop     ", 2, quiet_, 0, 0, 0, 0, 0, 0);
}

// Evaluates the polynomial held in the history columns, where column j + 1 carries h^j / j! times
// the j-th derivative at tcur. It reads tcur, hu, h, order and n, so those must still describe the
// step that filled the history.
int Lsodar::intdy(double t, ode_int k, const double *history, ode_int nyh, double *result) {
  if (k < 0 || k > order) {
    message("intdy--  k (=i1) illegal      ", 1, k);
    return -1;
  }
  // The valid span is the last step taken, from tcur - hu to tcur, widened slightly at the old end
  // for rounding. With tcur 2 and hu 0.5, t = 1.7 passes because (1.7 - 1.5) * (1.7 - 2) is
  // negative; t = 2.1 gives a positive product and is refused.
  const double t_edge = tcur - hu - 100 * unit_roundoff * (tcur + hu);
  if ((t - t_edge) * (t - tcur) > 0) {
    message("intdy--  t (=r1) illegal      ", 0, 0, 0, 1, t);
    message("      t not in interval tcur - hu (= r1) to tcur (=r2)      ", 0, 0, 0, 2, t_edge, tcur);
    return -2;
  }
  auto col = [&](ode_int j) { return history + (j - 1) * nyh; };
  // c_j = j (j - 1) ... (j - k + 1)
  auto falling = [&](ode_int j) {
    double c = 1;
    // For k = 0 the loop is empty and the factor is 1. For j = 3 and k = 2 it multiplies 2 * 3 =
    // 6, the factor from differentiating s^3 twice.
    for (ode_int jj = j - k + 1; jj <= j; jj++) c *= static_cast<double>(jj);
    return c;
  };
  // Position relative to tcur in units of h: 0 at tcur and negative inside the last step. The
  // columns are scaled by the same h.
  const double s = (t - tcur) / h;
  double c = falling(order);
  const double *top = col(order + 1);
  for (ode_int i = 0; i < n; i++) result[i] = c * top[i];
  // Horner's scheme from the highest column down. For order 2 and k = 0 it yields col1 + s * (col2
  // + s * col3).
  for (ode_int j = order - 1; j >= k; j--) {
    c = falling(j);
    const double *cj = col(j + 1);
    for (ode_int i = 0; i < n; i++) result[i] = c * cj[i] + s * result[i];
  }
  if (k == 0) return 0;
  // h^(-k) by repeated squaring.
  double r = 1, base = 1 / h;
  // Differentiating in s leaves a factor h^k to divide out. For k = 5, binary 101, r collects
  // base^1 and base^4.
  for (ode_int e = k; e > 0; e >>= 1) {
    if (e & 1) r *= base;
    base *= base;
  }
  for (ode_int i = 0; i < n; i++) result[i] *= r;
  return 0;
}

// Regula falsi with the Illinois weighting on [x0, x1]. jflag 0 on the first
// entry; answers with jflag 1 asking for g at x (into gx), 2 a root at x,
// 3 a zero at the right end x = x1, 4 no root (x = x1, gx = g1).
int Lsodar::ode_root_find(double root_tol, int *jflag, double *x0, double *x1, double *g0, double *g1, double *gx,
                          double *x, ode_int *root_flags) {
  const ode_int ng = ng_copy;
  // Zero counts as positive here, so exact zeros at the right-hand point are handled apart,
  // through the zero flag.
  auto sgn = [](double v) { return v >= 0 ? 1 : -1; };
  // The component with the largest |b/(b - a)| among sign changes from a to b.
  auto largest_change = [&](const double *a, const double *b, bool *zero) {
    ode_int imax = 0;
    double tmax = 0;
    *zero = false;
    for (ode_int i = 0; i < ng; i++) {
      if (std::fabs(b[i]) <= 0) {
        *zero = true;
        continue;
      }
      if (sgn(a[i]) == sgn(b[i])) continue;
      // The secant through a and b crosses zero at this fraction of the interval measured back
      // from the right end, so the largest ratio marks the earliest crossing. For a = (1, 1) and b
      // = (-1, -3) the ratios are 0.5 and 0.75, and the second component is followed.
      const double t2 = std::fabs(b[i] / (b[i] - a[i]));
      if (t2 <= tmax) continue;
      tmax = t2;
      // Stored counting from 1, so that 0 can mean that no component changed sign.
      imax = i + 1;
    }
    return imax;
  };
  bool zero = false, converged = false;
  int previous_side = 0;
  // First entry: without a sign change there is nothing to iterate on, and the answer is either a
  // zero exactly at the right end (3) or no root (4).
  if (*jflag != 1) {
    root_index = largest_change(g0, g1, &zero);
    if (root_index == 0) {
      *x = *x1;
      std::memcpy(gx, g1, sizeof(double) * ng);
      if (zero) {
        for (ode_int i = 0; i < ng; i++) root_flags[i] = std::fabs(g1[i]) <= 0 ? 1 : 0;
        *jflag = 3;
      } else {
        *jflag = 4;
      }
      return *jflag;
    }
    last_side = 1;
    previous_side = 0;
  } else {
    // Later entry: gx holds g at t_trial. A sign change between x0 and the trial pulls the right
    // end in, a bare zero at the trial ends the search, and otherwise the left end moves up. g0
    // and g1 must move with their ends, or the next secant would mix values from different points.
    const ode_int old_index = root_index;
    const ode_int idx = largest_change(g0, gx, &zero);
    previous_side = static_cast<int>(last_side);
    if (idx > 0) {
      root_index = idx;
      *x1 = t_trial;
      std::memcpy(g1, gx, sizeof(double) * ng);
      last_side = 1;
    } else if (zero) {
      root_index = old_index;
      *x1 = t_trial;
      std::memcpy(g1, gx, sizeof(double) * ng);
      converged = true;
    } else {
      root_index = old_index;
      std::memcpy(g0, gx, sizeof(double) * ng);
      *x0 = t_trial;
      last_side = 0;
    }
    if (std::fabs(*x1 - *x0) <= root_tol) converged = true;
  }
  if (converged) {
    *jflag = 2;
    *x = *x1;
    // The right end is reported, so the returned point lies at or just past the crossing. Each
    // component that is zero there or changed sign over the final bracket gets a flag, so several
    // may be set together.
    std::memcpy(gx, g1, sizeof(double) * ng);
    for (ode_int i = 0; i < ng; i++) {
      root_flags[i] = 0;
      if (std::fabs(g1[i]) <= 0 || sgn(g0[i]) != sgn(g1[i])) root_flags[i] = 1;
    }
    return 2;
  }
  // The next trial point.
  if (previous_side != last_side)
    falsi_weight = 1;
  else if (last_side == 1)
    falsi_weight *= 0.5;
  else
    falsi_weight *= 2;
  // When the same end moves twice running, the weight pushes the next trial toward the end that
  // moves, to stop the other from stagnating. With x0 = 0, x1 = 1, g0 = -1, g1 = 3 and weight 1
  // the trial is 1 - 3/4 = 0.25; weight 2 gives 1 - 3/5 = 0.4.
  const ode_int i = root_index - 1;
  t_trial = *x1 - (*x1 - *x0) * g1[i] / (g1[i] - falsi_weight * g0[i]);
  // A trial almost on top of x0 would hardly shrink a wide bracket, so it is moved a tenth of the
  // way in.
  if (std::fabs(t_trial - *x0) < root_tol && std::fabs(*x1 - *x0) > 10 * root_tol)
    t_trial = *x0 + 0.1 * (*x1 - *x0);
  *jflag = 1;
  *x = t_trial;
  return 1;
}

// Answers 0 (nothing), 1 (a root: root_flags set, t_left the root, y there)
// or -1 (mode 1: a root too near the initial point).
int Lsodar::ode_root_check(int mode, double *y, ode_int *root_flags) {
  // Mode 1 prepares the start of a problem, mode 2 resumes from the last returned point, and mode
  // 3 searches the step just taken. Between calls t_left and g_left hold the left end of the part
  // not yet searched.
  const ode_int ng = ng_copy;
  double *g_left = &RW(at_g_left), *g_right = &RW(at_g_right), *g_trial = &RW(at_g_trial);
  const double *yh = &RW(at_history);
  for (ode_int i = 0; i < ng; i++) root_flags[i] = 0;
  // The smallest separation treated as meaningful at this time, scaled by the size of tcur and h.
  // It serves both as the stopping width and as the distance moved off an existing zero.
  const double root_tol = (std::fabs(tcur) + std::fabs(h)) * unit_roundoff * 100;
  auto g = [&](double t, double *out) {
    fn_.g(fn_.ctx, n, t, y, ng, out);
    g_evals++;
  };
  auto any_zero = [&](const double *v) {
    for (ode_int i = 0; i < ng; i++)
      if (v[i] == 0) return true;
    return false;
  };
  auto nudge = [&](double delta) {
    // Column 2 holds h times y', so this is a short Euler step of length delta.
    const double *c2 = column(2);
    for (ode_int i = 0; i < n; i++) y[i] += (delta / h) * c2[i];
  };
  if (mode == 1) {
    t_left = tcur;
    // Calls the user's function directly and sets the count to 1, which restarts g_evals for a new
    // problem.
    fn_.g(fn_.ctx, n, t_left, y, ng, g_left);
    g_evals = 1;
    if (!any_zero(g_left)) return 0;
    // A zero exactly at the start would be found again at once, so the left end moves a little in
    // the direction of integration. If a component is still zero there, the problem is refused.
    const double delta = sign_of(root_tol, h);
    t_left += delta;
    nudge(delta);
    g(t_left, g_left);
    return any_zero(g_left) ? -1 : 0;
  }
  if (mode == 2) {
    // The previous call returned a root, so the search restarts from that point. Moving past it
    // keeps the same root from being reported twice; a component that is still zero after the move
    // is reported as a root there.
    if (root_found == 1) {
      intdy(t_left, 0, yh, history_rows, y);
      g(t_left, g_left);
      if (any_zero(g_left)) {
        const double delta = sign_of(root_tol, h);
        t_left += delta;
        // Inside the last step the history can be interpolated. Beyond tcur intdy would refuse the
        // time, so y is extrapolated instead.
        if ((t_left - tcur) * h < 0)
          intdy(t_left, 0, yh, history_rows, y);
        else
          nudge(delta);
        g(t_left, g_left);
        bool zero = false;
        for (ode_int i = 0; i < ng; i++)
          if (std::fabs(g_left[i]) <= 0) {
            root_flags[i] = 1;
            zero = true;
          }
        if (zero) return 1;
      }
    }
    // The previous call returned at tcur itself, so no part of the last step is left to search.
    if (tcur == t_last) return 0;
  }
  // The right end: tcur, or tout when an itask 1 or 4 integration passed it.
  double t_right = tcur;
  if ((itask_copy == 1 || itask_copy == 4) && (tout_copy - tcur) * h < 0) {
    t_right = tout_copy;
    // tout lies at or before the left end, so the part up to tout has been searched already.
    if ((t_right - t_left) * h <= 0) return 0;
    intdy(t_right, 0, yh, history_rows, y);
  } else {
    std::memcpy(y, column(1), sizeof(double) * n);
  }
  // Bounding the search by tout keeps a root beyond it from being returned too early; it stays
  // ahead of t_left for a later call.
  g(t_right, g_right);
  int jflag = 0;
  double x = 0;
  // The root finder asks for one value of g at a time: while it answers 1, y is interpolated at x
  // and g evaluated there. The calls to ode_root_find within one search rely on root_index,
  // last_side, falsi_weight and t_trial in the object.
  while (ode_root_find(root_tol, &jflag, &t_left, &t_right, g_left, g_right, g_trial, &x, root_flags) == 1) {
    intdy(x, 0, yh, history_rows, y);
    g(x, g_trial);
  }
  // The left end advances even when no root was found, so the next check starts where this one
  // stopped.
  t_left = x;
  std::memcpy(g_left, g_trial, sizeof(double) * ng);
  if (jflag == 4) return 0;
  // The last trial need not be the point reported, so y is interpolated once more at the root.
  intdy(x, 0, yh, history_rows, y);
  return 1;
}

// The driver follows the published algorithm's control flow; its labels
// name the points where the paths of the input checks, the step loop and the
// returns meet.
void Lsodar::run(ode_int neq, double *y, double *t, double tout, ode_int itol, const double *rtol,
                 const double *atol, ode_int itask, ode_int *istate, ode_int iopt, double *rwork, ode_int lrw,
                 ode_int *iwork, ode_int liw, ode_int jt, ode_int ng, ode_int *root_flags, int quiet) {
  rwork_ = rwork;
  iwork_ = iwork;
  quiet_ = quiet;
  bool hit = false;
  double tcrit = 0, h0 = 0;
  int root_prev = 0;
  ode_int at_history_new = 0, len_max = 0, len_now = 0, lenrw = 0, leniw = 0, lenrw_now = 0, leniw_now = 0;

  if (*istate < 1 || *istate > 3) {
    message("lsodar-  istate (=i1) illegal ", 1, *istate);
    goto illegal;
  }
  if (itask < 1 || itask > 5) {
    message("lsodar-  itask (=i1) illegal  ", 1, itask);
    goto illegal;
  }
  itask_copy = itask;
  if (*istate == 1) {
    // A new problem counts as not started until its first step succeeds, so a continuation after
    // an early failure is refused.
    initialised = 0;
    if (tout == *t) {
      lsodar_same_time_calls++;
      if (lsodar_same_time_calls < 5) return;
      message("lsodar-  repeated calls with istate = 1 and tout = t (=r1)  ", 0, 0, 0, 1, *t);
      fatal_abort();
      return;
    }
  } else {
    if (initialised == 0) {
      message("lsodar-  istate .gt. 1 but lsodar not initialized ");
      goto illegal;
    }
    // A plain continuation skips the input checks and the layout, and relies on the members and
    // work arrays left by the previous call.
    if (*istate == 2) goto continuation;
  }

  // Checks of the inputs of istate 1 and 3.
  lsodar_same_time_calls = 0;
  if (neq < 1) {
    message("lsodar-  neq (=i1) .lt. 1     ", 1, neq);
    goto illegal;
  }
  // The history has history_rows rows per column, fixed when the problem began, so neq may shrink
  // but not grow.
  if (*istate == 3 && neq > n) {
    message("lsodar-  istate = 3 and neq increased (i1 to i2)  ", 2, n, neq);
    goto illegal;
  }
  n = neq;
  if (itol < 1 || itol > 4) {
    message("lsodar-  itol (=i1) illegal   ", 1, itol);
    goto illegal;
  }
  if (iopt < 0 || iopt > 1) {
    message("lsodar-  iopt (=i1) illegal   ", 1, iopt);
    goto illegal;
  }
  if (jt == 3 || jt < 1 || jt > 5) {
    message("lsodar-  jt (=i1) illegal     ", 1, jt);
    goto illegal;
  }
  jac_kind = jt;
  if (jt > 2) {
    ml = IW(1);
    mu = IW(2);
    if (ml < 0 || ml >= n) {
      message("lsodar-  ml (=i1) illegal.. .lt.0 or .ge.neq (=i2)", 2, ml, neq);
      goto illegal;
    }
    if (mu < 0 || mu >= n) {
      message("lsodar-  mu (=i1) illegal.. .lt.0 or .ge.neq (=i2)", 2, mu, neq);
      goto illegal;
    }
  }
  if (ng < 0) {
    message("lsodar-  ng (=i1) .lt. 0      ", 1, ng);
    goto illegal;
  }
  // The g values saved for the left end belong to the old set of functions. After a root mode 2
  // evaluates them anew, so the count may change then.
  if (*istate != 1 && root_found == 0 && ng != ng_copy) {
    message("lsodar-  ng changed (from i1 to i2) illegally,    ");
    message("      i.e. not immediately after a root was found ", 2, ng_copy, ng);
    goto illegal;
  }
  ng_copy = ng;

  // Optional inputs.
  if (iopt == 0) {
    ixpr = 0;
    mxstep = 500;
    mxhnil = 10;
    hmax_inv = 0;
    hmin = 0;
    if (*istate == 1) {
      h0 = 0;
      mxordn = 12;
      mxords = 5;
    }
  } else {
    ixpr = IW(5);
    if (ixpr < 0 || ixpr > 1) {
      message("lsodar-  ixpr (=i1) illegal   ", 1, ixpr);
      goto illegal;
    }
    mxstep = IW(6);
    if (mxstep < 0) {
      message("lsodar-  mxstep (=i1) .lt. 0  ", 1, mxstep);
      goto illegal;
    }
    if (mxstep == 0) mxstep = 500;
    mxhnil = IW(7);
    if (mxhnil < 0) {
      message("lsodar-  mxhnil (=i1) .lt. 0  ", 1, mxhnil);
      goto illegal;
    }
    if (mxhnil == 0) mxhnil = 10;
    if (*istate == 1) {
      h0 = RW(5);
      mxordn = IW(8);
      if (mxordn < 0) {
        message("lsodar-  mxordn (=i1) .lt. 0  ", 1, mxordn);
        goto illegal;
      }
      // Zero asks for the default: it becomes 100 and the next line cuts it to 12. The BDF limit
      // below goes the same way to 5.
      if (mxordn == 0) mxordn = 100;
      mxordn = std::min(mxordn, ode_int(12));
      mxords = IW(9);
      if (mxords < 0) {
        message("lsodar-  mxords (=i1) .lt. 0  ", 1, mxords);
        goto illegal;
      }
      if (mxords == 0) mxords = 100;
      mxords = std::min(mxords, ode_int(5));
      if ((tout - *t) * h0 < 0) {
        message("lsodar-  tout (=r1) behind t (=r2)      ", 0, 0, 0, 2, tout, *t);
        message("      integration direction is given by h0 (=r1)  ", 0, 0, 0, 1, h0);
        goto illegal;
      }
    }
    const double hmax = RW(6);
    if (hmax < 0) {
      message("lsodar-  hmax (=r1) .lt. 0.0  ", 0, 0, 0, 1, hmax);
      goto illegal;
    }
    // The reciprocal lets 0 stand for no upper limit, so later code needs no special case.
    hmax_inv = hmax > 0 ? 1 / hmax : 0;
    hmin = RW(7);
    if (hmin < 0) {
      message("lsodar-  hmin (=r1) .lt. 0.0  ", 0, 0, 0, 1, hmin);
      goto illegal;
    }
  }
  if (*istate == 1) {
    method = 1;
    history_rows = n;
  }

  // Work-array layout.
  at_g_left = 21;
  at_g_right = 21 + ng;
  at_g_trial = 21 + 2 * ng;
  at_history_new = 21 + 3 * ng;
  if (*istate == 1) at_history = at_history_new;
  // A changed ng shifts the start of the history, so the columns in use move along, with memmove
  // because the ranges can overlap. If they would not fit, at_history keeps its old value.
  if (at_history_new != at_history) {
    const ode_int len = history_rows * columns;
    if (lrw >= at_history_new + len - 1) {
      std::memmove(&RW(at_history_new), &RW(at_history), sizeof(double) * len);
      at_history = at_history_new;
    }
  }
  {
    // Both layouts are sized because the method may switch later. For n = 10, ng = 0 and jt 1,
    // Adams ends at 20 + 13 * 10 = 150 and BDF at 81 + 102 - 1 = 182, so with 3 * 10 more words
    // lenrw is 212.
    const ode_int len_adams = at_history_new - 1 + (mxordn + 1) * n;
    at_matrix = at_history_new + (mxords + 1) * n;
    const ode_int len_matrix = jt <= 2 ? n * n + 2 : (2 * ml + mu + 1) * n + 2;
    const ode_int len_bdf = at_matrix + len_matrix - 1;
    len_now = method == 1 ? len_adams : len_bdf;
    len_max = std::max(len_adams, len_bdf);
    lenrw = len_max + 3 * n;
    lenrw_now = len_now + 3 * n;
    leniw = 20 + n;
    leniw_now = method == 1 ? 20 : leniw;
    IW(17) = lenrw;
    IW(18) = leniw;
  }
  if (*istate == 1 && lrw < lenrw_now) {
    message("lsodar-  rwork length needed, lenrw (=i1), exceeds lrw (=i2)", 2, lenrw, lrw);
    goto illegal;
  }
  if (*istate == 1 && liw < leniw_now) {
    message("lsodar-  iwork length needed, leniw (=i1), exceeds liw (=i2)", 2, leniw, liw);
    goto illegal;
  }
  if (*istate == 3 && lrw < lenrw_now) goto rwork_too_small;
  if (*istate == 3 && liw < leniw_now) goto iwork_too_small;
  at_weights = len_max + 1;
  rwork_short = 0;
  // The space is enough for the current method but not for both. The value 2 marks this as a
  // warning; a later method switch lowers it to 1, which stops the run. The weights then sit
  // straight after the current layout, since the larger one does not fit.
  if (lrw < lenrw) {
    rwork_short = 2;
    at_weights = len_now + 1;
    message("lsodar-  warning.. rwork length is sufficient for now, but  ");
    message("      may not be later.  integration will proceed anyway.   ");
    message("      length needed is lenrw = i1, while lrw = i2.", 2, lenrw, lrw);
  }
  at_saved_f = at_weights + n;
  at_correction = at_saved_f + n;
  iwork_short = 0;
  if (liw < leniw) {
    iwork_short = 2;
    message("lsodar-  warning.. iwork length is sufficient for now, but  ");
    message("      may not be later.  integration will proceed anyway.   ");
    message("      length needed is leniw = i1, while liw = i2.", 2, leniw, liw);
  }
  for (ode_int i = 1; i <= n; i++) {
    const double r = itol >= 3 ? rtol[i - 1] : rtol[0];
    const double a = (itol == 2 || itol == 4) ? atol[i - 1] : atol[0];
    if (r < 0) {
      message("lsodar-  rtol(i1) is r1 .lt. 0.0        ", 1, i, 0, 1, r);
      goto illegal;
    }
    if (a < 0) {
      message("lsodar-  atol(i1) is r1 .lt. 0.0        ", 1, i, 0, 1, a);
      goto illegal;
    }
  }
  // start_mode -1 tells the step that its parameters changed. If neq shrank, the history columns
  // beyond those in use are cleared.
  if (*istate == 3) {
    start_mode = -1;
    if (n < history_rows)
      for (ode_int i = at_history + history_rows * columns; i <= at_history + history_rows * (max_order + 1) - 1; i++)
        RW(i) = 0;
    goto continuation;
  }

  // A new problem.
  unit_roundoff = d1mach4();
  tcur = *t;
  max_order = mxordn;
  t_switch = *t;
  if (itask == 4 || itask == 5) {
    tcrit = RW(1);
    if ((tcrit - tout) * (tout - *t) < 0) {
      message("lsodar-  itask = 4 or 5 and tcrit (=r1) behind tout (=r2)   ", 0, 0, 0, 2, tcrit, tout);
      goto illegal;
    }
    // A given first step that would cross tcrit is cut to end on it.
    if (h0 != 0 && (*t + h0 - tcrit) * h0 > 0) h0 = tcrit - *t;
  }
  start_mode = 0;
  tiny_step_count = nst = matrix_evals = nst_at_call = 0;
  hu = 0;
  order_used = 0;
  method_used = 0;
  iteration = 0;
  rc_change_max = 0.3;
  max_corrections = 3;
  matrix_age_max = 20;
  max_conv_fails = 10;
  // Column 2 first receives plain y' while h is 1. Once h0 is known it is multiplied by h0, which
  // gives the h * y' the history format needs.
  f(*t, y, column(2));
  f_evals = 1;
  std::memcpy(column(1), y, sizeof(double) * n);
  order = 1;
  h = 1;
  {
    double *ewt = &RW(at_weights);
    ode_error_weights(n, itol, rtol, atol, column(1), ewt);
    for (ode_int i = 0; i < n; i++) {
      if (ewt[i] <= 0) {
        message("lsodar-  ewt(i1) is r1 .le. 0.0         ", 1, i + 1, 0, 1, ewt[i]);
        goto illegal;
      }
      // From here on the weights are reciprocals, so multiplying an error by its weight gives a
      // number where 1 means exactly at tolerance. A zero weight, such as from a zero state with
      // atol 0, has no reciprocal and was refused above.
      ewt[i] = 1 / ewt[i];
    }
  }
  if (h0 == 0) {
    // The initial step from the tolerances and the size of f.
    const double span = std::fabs(tout - *t);
    const double t_scale = std::max(std::fabs(*t), std::fabs(tout));
    if (span < 2 * unit_roundoff * t_scale) {
      message("lsodar-  tout (=r1) too close to t(=r2) to start integration", 0, 0, 0, 2, tout, *t);
      goto illegal;
    }
    // Uses the largest relative tolerance, or the largest atol / |y| when none is positive, and
    // keeps it between 100 roundoffs and 0.001.
    double tol = rtol[0];
    if (itol > 2)
      for (ode_int i = 1; i < n; i++) tol = std::max(tol, rtol[i]);
    if (tol <= 0) {
      for (ode_int i = 0; i < n; i++) {
        const double a = (itol == 2 || itol == 4) ? atol[i] : atol[0];
        const double ay = std::fabs(y[i]);
        if (ay != 0) tol = std::max(tol, a / ay);
      }
    }
    tol = std::min(std::max(tol, 100 * unit_roundoff), 0.001);
    const double fnorm = ode_max_norm(n, column(2), &RW(at_weights));
    // Balances the time scale against the weighted slope. With tol 1e-4, t_scale 1 and fnorm 1e4
    // both terms are 1e4, and the step is 1 / sqrt(2e4), about 0.0071.
    const double sum = 1 / (tol * t_scale * t_scale) + tol * fnorm * fnorm;
    double h_est = 1 / std::sqrt(sum);
    // Near the smallest doubles 1/(tol t_scale^2) overflows and the estimate
    // would be 0; the same quantity in a form that stays finite.
    if (!(h_est > 0)) h_est = t_scale * std::sqrt(tol) / std::hypot(1.0, tol * t_scale * fnorm);
    h0 = sign_of(std::min(h_est, span), tout - *t);
  }
  {
    // Dividing by the ratio brings the step to hmax and keeps its sign: h0 0.5 with hmax 0.1 gives
    // ratio 5 and step 0.1.
    const double rh = std::fabs(h0) * hmax_inv;
    if (rh > 1) h0 /= rh;
  }
  h = h0;
  {
    double *c2 = column(2);
    for (ode_int i = 0; i < n; i++) c2[i] *= h0;
  }
  root_found = 0;
  tout_copy = tout;
  if (ng_copy > 0 && ode_root_check(1, y, root_flags) < 0) {
    message("lsodar-  one or more components of g has a root   ");
    message("      too near to the initial point     ");
    goto illegal;
  }
  // The weights were just computed from the initial state, so the first pass enters below the code
  // that computes them.
  goto accuracy_check;

continuation:
  // Makes mxstep a limit per call rather than for the whole problem.
  nst_at_call = nst;
  root_prev = static_cast<int>(root_found);
  if (ng_copy > 0) {
    if (itask == 1 || itask == 4) tout_copy = tout;
    if (ode_root_check(2, y, root_flags) == 1) {
      root_found = 1;
      *istate = 3;
      *t = t_left;
      goto done;
    }
  }
  root_found = 0;
  // The last return stopped at a root inside a step, so the end of that step has not been handed
  // out yet. It is returned before a new step is taken; itask 5 does the same below.
  if (root_prev == 1 && t_last != tcur && itask == 2) goto return_at_tcur;
  switch (itask) {
    case 1:
      // The integrator may already be past tout from the previous call. Then the answer comes from
      // interpolation, without a step.
      if ((tcur - tout) * h < 0) goto step_loop;
      if (intdy(tout, 0, &RW(at_history), history_rows, y) != 0) {
        message("lsodar-  trouble from intdy. itask = i1, tout = r1", 1, itask, 0, 1, tout);
        goto illegal;
      }
      *t = tout;
      goto success;
    case 2:
      goto step_loop;
    case 3: {
      const double t_edge = tcur - hu * (1 + 100 * unit_roundoff);
      if ((t_edge - tout) * h > 0) {
        message("lsodar-  itask = i1 and tout (=r1) behind tcur - hu (= r2)  ", 1, itask, 0, 2, tout, t_edge);
        goto illegal;
      }
      if ((tcur - tout) * h < 0) goto step_loop;
      goto return_at_tcur;
    }
    case 4:
      tcrit = RW(1);
      if ((tcur - tcrit) * h > 0) {
        message("lsodar-  itask = 4 or 5 and tcrit (=r1) behind tcur (=r2)   ", 0, 0, 0, 2, tcrit, tcur);
        goto illegal;
      }
      if ((tcrit - tout) * h < 0) {
        message("lsodar-  itask = 4 or 5 and tcrit (=r1) behind tout (=r2)   ", 0, 0, 0, 2, tcrit, tout);
        goto illegal;
      }
      if ((tcur - tout) * h >= 0) {
        if (intdy(tout, 0, &RW(at_history), history_rows, y) != 0) {
          message("lsodar-  trouble from intdy. itask = i1, tout = r1", 1, itask, 0, 1, tout);
          goto illegal;
        }
        *t = tout;
        goto success;
      }
      break;
    default:
      tcrit = RW(1);
      if ((tcur - tcrit) * h > 0) {
        message("lsodar-  itask = 4 or 5 and tcrit (=r1) behind tcur (=r2)   ", 0, 0, 0, 2, tcrit, tcur);
        goto illegal;
      }
      break;
  }
  // itask 4 and 5: the critical time.
  hit = std::fabs(tcur - tcrit) <= 100 * unit_roundoff * (std::fabs(tcur) + std::fabs(h));
  if (hit) *t = tcrit;
  if (root_prev == 1 && t_last != tcur && itask == 5) goto return_at_tcur;
  if (hit) goto return_at_tcur;
  if ((tcur + h * (1 + 4 * unit_roundoff) - tcrit) * h > 0) {
    // Shortens the step to end at tcrit, a few roundoffs short so that rounding cannot carry it
    // past. start_mode -2 marks the changed h, but a pending -1 from istate 3 must not be
    // overwritten.
    h = (tcrit - tcur) * (1 - 4 * unit_roundoff);
    if (*istate == 2 && start_mode >= 0) start_mode = -2;
  }

step_loop:
  // True after a switch that no step has yet used. If the work arrays cannot hold the new method,
  // the run stops here, before the new method takes a step.
  if (method != method_used) {
    if (rwork_short == 1) goto rwork_too_small;
    if (iwork_short == 1) goto iwork_too_small;
  }
  if (nst - nst_at_call >= mxstep) {
    message("lsodar-  at current t (=r1), mxstep (=i1) steps   ");
    message("      taken on this call before reaching tout     ", 1, mxstep, 0, 1, tcur);
    *istate = -1;
    goto failure;
  }
  {
    double *ewt = &RW(at_weights);
    // The weights follow the current state, so they are rebuilt before every further step. One can
    // reach zero when a component does and its atol is 0.
    ode_error_weights(n, itol, rtol, atol, column(1), ewt);
    for (ode_int i = 0; i < n; i++) {
      if (ewt[i] <= 0) {
        message("lsodar-  at t (=r1), ewt(i1) has become r2 .le. 0.", 1, i + 1, 0, 2, tcur, ewt[i]);
        *istate = -6;
        goto failure;
      }
      ewt[i] = 1 / ewt[i];
    }
  }

accuracy_check: {
  // Tests whether the tolerance asks for more than roundoff allows. With rtol 1e-15 and atol 0 the
  // norm is 1e15 and tolsf about 0.44, so RW(14) becomes about 89. Scaling the tolerances by that
  // factor brings the test value to 0.005, half the limit.
  double tolsf = unit_roundoff * ode_max_norm(n, column(1), &RW(at_weights));
  if (tolsf > 0.01) {
    tolsf *= 200;
    RW(14) = tolsf;
    if (nst == 0) {
      message("lsodar-  at start of problem, too much accuracy   ");
      message("      requested for precision of machine..  see tolsf (=r1) ", 0, 0, 0, 1, tolsf);
      goto illegal;
    }
    message("lsodar-  at t (=r1), too much accuracy requested  ");
    message("      for precision of machine..  see tolsf (=r2) ", 0, 0, 0, 2, tcur, tolsf);
    *istate = -2;
    goto failure;
  }
}
  // The step is too small to change t. Integration goes on, and the warning is given at most
  // mxhnil times per problem.
  if (tcur + h == tcur) {
    tiny_step_count++;
    if (tiny_step_count <= mxhnil) {
      message("lsodar-  warning..internal t (=r1) and h (=r2) are");
      message("      such that in the machine, t + h = t on the next step  ");
      message("      (h = step size). solver will continue anyway", 0, 0, 0, 2, tcur, h);
      if (tiny_step_count == mxhnil) {
        message("lsodar-  above warning has been issued i1 times.  ");
        message("      it will not be issued again for this problem", 1, mxhnil);
      }
    }
  }

  ode_step(y);
  if (step_result == -1 || step_result == -2) {
    if (step_result == -1) {
      message("lsodar-  at t(=r1) and step size h(=r2), the error");
      message("      test failed repeatedly or with abs(h) = hmin", 0, 0, 0, 2, tcur, h);
      *istate = -4;
    } else {
      message("lsodar-  at t (=r1) and step size h (=r2), the    ");
      message("      corrector convergence failed repeatedly     ");
      message("      or with abs(h) = hmin   ", 0, 0, 0, 2, tcur, h);
      *istate = -5;
    }
    // The component with the largest weighted error.
    double big = 0;
    ode_int imax = 1;
    const double *ewt = &RW(at_weights), *acor = &RW(at_correction);
    for (ode_int i = 0; i < n; i++) {
      const double size = std::fabs(acor[i] * ewt[i]);
      if (big < size) {
        big = size;
        imax = i + 1;
      }
    }
    // Reports, counting from 1, the component that weighed most in the failure.
    IW(16) = imax;
    goto failure;
  }
  initialised = 1;
  // The step chose another method for the next one. The order limit changes with it, start_mode -1
  // announces the change, and a shortage marked 2 becomes 1 so that the test at step_loop acts on
  // it.
  if (method != method_used) {
    t_switch = tcur;
    max_order = method == 2 ? mxords : mxordn;
    if (method == 2) RW(at_matrix) = std::sqrt(unit_roundoff);
    rwork_short = std::min(rwork_short, ode_int(1));
    iwork_short = std::min(iwork_short, ode_int(1));
    start_mode = -1;
    if (ixpr != 0) {
      if (method == 2) message("lsodar- a switch to the bdf (stiff) method has occurred     ");
      if (method == 1) message("lsodar- a switch to the adams (nonstiff) method has occurred");
      message("     at t = r1,  tentative step size h = r2,  step nst = i1 ", 1, nst, 0, 2, tcur, h);
    }
  }
  // Checked before the returns by task, because a root inside this step comes before its end and
  // may come before tout.
  if (ng_copy > 0 && ode_root_check(3, y, root_flags) == 1) {
    root_found = 1;
    *istate = 3;
    *t = t_left;
    goto done;
  }
  switch (itask) {
    case 1:
      if ((tcur - tout) * h < 0) goto step_loop;
      // Steps are not cut to end at tout. The integrator runs past it and interpolates back, which
      // leaves its step size undisturbed.
      intdy(tout, 0, &RW(at_history), history_rows, y);
      *t = tout;
      goto success;
    case 2:
      goto return_at_tcur;
    case 3:
      if ((tcur - tout) * h >= 0) goto return_at_tcur;
      goto step_loop;
    case 4:
      if ((tcur - tout) * h >= 0) {
        intdy(tout, 0, &RW(at_history), history_rows, y);
        *t = tout;
        goto success;
      }
      hit = std::fabs(tcur - tcrit) <= 100 * unit_roundoff * (std::fabs(tcur) + std::fabs(h));
      if (hit) goto return_at_tcur;
      if ((tcur + h * (1 + 4 * unit_roundoff) - tcrit) * h > 0) {
        h = (tcrit - tcur) * (1 - 4 * unit_roundoff);
        if (start_mode >= 0) start_mode = -2;
      }
      goto step_loop;
    default:
      // One step per call: hit decides whether t is reported as exactly tcrit instead of a value a
      // few roundoffs away.
      hit = std::fabs(tcur - tcrit) <= 100 * unit_roundoff * (std::fabs(tcur) + std::fabs(h));
      goto return_at_tcur;
  }

return_at_tcur:
  std::memcpy(y, column(1), sizeof(double) * n);
  *t = tcur;
  if ((itask == 4 || itask == 5) && hit) *t = tcrit;
success:
  *istate = 2;
done:
  // Reached by roots and by failures during integration as well as by success, so each of these
  // ends a run of illegal calls.
  lsodar_illegal_count = 0;
  RW(11) = hu;
  RW(12) = h;
  RW(13) = tcur;
  RW(15) = t_switch;
  IW(10) = g_evals;
  IW(11) = nst;
  IW(12) = f_evals;
  IW(13) = matrix_evals;
  IW(14) = order_used;
  IW(15) = order;
  IW(19) = method_used;
  IW(20) = method;
  // The next call compares this with tcur to tell whether part of the last step is still to be
  // searched or returned.
  t_last = *t;
  return;

rwork_too_small:
  message("lsodar-  at current t(=r1), rwork length too small");
  message("      to proceed.  the integration was otherwise successful.", 0, 0, 0, 1, tcur);
  *istate = -7;
  goto failure;
iwork_too_small:
  message("lsodar-  at current t(=r1), iwork length too small");
  message("      to proceed.  the integration was otherwise successful.", 0, 0, 0, 1, tcur);
  *istate = -7;
failure:
  // Column 1 holds the state at tcur, so the caller gets a matching t and y even when the run
  // stops early.
  std::memcpy(y, column(1), sizeof(double) * n);
  *t = tcur;
  goto done;

illegal:
  // The first five illegal calls raise the count and return istate -3; a sixth without a call
  // reaching done in between aborts.
  if (lsodar_illegal_count == 5) {
    message("lsodar-  repeated occurrences of illegal input    ");
    fatal_abort();
    *istate = -3;
    return;
  }
  lsodar_illegal_count++;
  t_last = *t;
  *istate = -3;
}

}  // namespace kwo_lapack::ode
