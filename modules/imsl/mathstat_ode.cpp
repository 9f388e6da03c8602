// Differential equations: MATHSTAT_171 ("ODE"), an initial-value problem
// stepped from one reporting point to the next by a Runge-Kutta or an
// Adams-Gear integrator, MATHSTAT_224 ("PDE_MOL"), partial differential
// equations in one space variable by the method of lines, and MATHSTAT_220
// ("POISSON2D"), the Poisson problem on a rectangle, with right-hand sides,
// Jacobians and boundary values written in the language.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "imslx/ode.h"
#include "mathstat.h"

namespace kwo_imsl {

// The right-hand side (or PDE system) and the boundary function of the
// latest call that named them.
KWO_IDENT *mathstat_diffeq_fcn_id = nullptr;
// MATHSTAT_171 keeps its Jacobian here as well. The three routines share both slots, so a name set
// by one of them replaces what another had stored.
KWO_IDENT *mathstat_diffeq_aux_id = nullptr;

namespace {

using imslx::Word;

// Trampolines: an error inside the user function is kept by the context and
// answered as NaN, which the layer carries to its end.
template <typename T>
T poisson_rhs(T x, T y) {
  // NaN is the starting value, so an error that cuts the call short leaves it in place. The 0 in
  // the call selects the context's first function, the right-hand side.
  double v = std::numeric_limits<double>::quiet_NaN();
  CallbackContext::current->error.run([&] { v = mathstat_call_scalar2(0, kwo_type_of<T>(), &x, &y); });
  return static_cast<T>(v);
}

template <typename T>
T poisson_bc(int side, T x, T y) {
  // Slot 1 is the boundary function. It receives the number of the side ahead of the coordinates,
  // so one user function can serve all four sides.
  double v = std::numeric_limits<double>::quiet_NaN();
  CallbackContext::current->error.run([&] { v = mathstat_call_side(1, kwo_type_of<T>(), side, &x, &y); });
  return static_cast<T>(v);
}

// A vector temporary of n elements of type T copied from p.
template <typename T>
KWO_VARIABLE *vector_temp(const T *p, KWO_MEMINT n) {
  KWO_VARIABLE *v = nullptr;
  // KWO_MakeTempVector returns the data area and sets v while memcpy's arguments are being
  // evaluated, so v is valid at the return. The copy fills all n elements, which is why no initial
  // contents are asked for.
  std::memcpy(KWO_MakeTempVector(kwo_type_of<T>(), n, KWO_ARR_INI_NOP, &v), p, sizeof(T) * static_cast<size_t>(n));
  return v;
}

template <typename T>
KWO_VARIABLE *scalar_temp(T x) {
  // The temporary has the precision of the call, so a user function called from a single-precision
  // problem sees single-precision values.
  if constexpr (std::is_same_v<T, float>) return KWO_GettmpFloat(x);
  else return KWO_GettmpDouble(x);
}

template <typename T>
void fill_nan(T *p, size_t n) {
  // All n elements are overwritten, including results stored before the error, so no mixture of
  // old and new values is left.
  for (size_t i = 0; i < n; ++i) p[i] = std::numeric_limits<T>::quiet_NaN();
}

// The right-hand side f(t, y): neq values.
template <typename T>
void ode_cb(int neq, T t, T *y, T *yprime) {
  // The run() call answers false if the user function failed, and only then is yprime turned into
  // NaN. The body stays inside run() so that an error does not unwind through the integrator's own
  // frames.
  if (!CallbackContext::current->error.run([&] {
        CallbackTemps k;
        k.v[0] = scalar_temp(t);
        k.v[1] = vector_temp(y, neq);
        // The result joins its arguments in k, so the temporaries and the returned vector have one
        // owner. The true asks for a function call with a value; pde_bc_cb passes false for a
        // procedure.
        k.v[2] = mathstat_call_routine(0, k.v, 2, true);
        mathstat_take_vector(k.v[2], kwo_type_of<T>(), yprime, neq);
      }))
    fill_nan(yprime, static_cast<size_t>(neq));
}

// The Jacobian jac(t, y, yprime): neq * neq values, row i holding the
// derivatives of f_i.
template <typename T>
void ode_jac_cb(int neq, T t, T *y, T *yprime, T *dfdy) {
  // Widened first so that n * n is not computed in int: 50000 equations would give 2.5e9 elements,
  // beyond a 32-bit int.
  const KWO_MEMINT n = neq;
  if (!CallbackContext::current->error.run([&] {
        CallbackTemps k;
        k.v[0] = scalar_temp(t);
        k.v[1] = vector_temp(y, n);
        k.v[2] = vector_temp(yprime, n);
        // Slot 1 holds the Jacobian here. It is given yprime as a third argument, so the user's
        // code need not evaluate f again.
        k.v[3] = mathstat_call_routine(1, k.v, 3, true);
        mathstat_take_vector(k.v[3], kwo_type_of<T>(), dfdy, n * n);
      }))
    fill_nan(dfdy, static_cast<size_t>(n * n));
}

// The PDE system f(npdes, x, t, u, ux, uxx): npdes values.
template <typename T>
void pde_cb(int npdes, T x, T t, T *u, T *ux, T *uxx, T *ut) {
  if (!CallbackContext::current->error.run([&] {
        CallbackTemps k;
        // The user's function receives its six inputs in this order, the equation count first;
        // element 6 of k takes the returned vector of npdes values.
        k.v[0] = KWO_GettmpLong64(npdes);
        k.v[1] = scalar_temp(x);
        k.v[2] = scalar_temp(t);
        k.v[3] = vector_temp(u, npdes);
        k.v[4] = vector_temp(ux, npdes);
        k.v[5] = vector_temp(uxx, npdes);
        k.v[6] = mathstat_call_routine(0, k.v, 6, true);
        mathstat_take_vector(k.v[6], kwo_type_of<T>(), ut, npdes);
      }))
    fill_nan(ut, static_cast<size_t>(npdes));
}

// Three output cells of a user procedure, released however the call ends.
struct OutCells {
  KWO_VARIABLE v[3];
  OutCells() {
    // Zeroed flags keep the destructor from releasing a cell the user's procedure did not touch.
    // The undefined type is what pde_bc_cb later tests to find an output that was not set.
    for (KWO_VARIABLE &c : v) {
      std::memset(&c, 0, sizeof c);
      c.type = TYP_UNDEFINED;
    }
  }
  // A copy would share the same dynamic data, and both destructors would then pass it to
  // KWO_Delvar.
  OutCells(const OutCells &) = delete;
  OutCells &operator=(const OutCells &) = delete;
  ~OutCells() {
    for (KWO_VARIABLE &c : v)
      if (c.flags & VAR_DYNAMIC) KWO_Delvar(&c);
  }
};

// The boundary procedure bc, npdes, x, t, alpha, beta, gamma: its three
// outputs must be defined and hold npdes values each.
template <typename T>
void pde_bc_cb(int npdes, T x, T t, T *alpha, T *beta, T *gamma) {
  if (!CallbackContext::current->error.run([&] {
        CallbackTemps k;
        OutCells out;
        // The three inputs are stored in k as the list is built, so k owns them, while out owns
        // the output cells. The args array itself owns nothing.
        KWO_VARIABLE *args[6] = {k.v[0] = KWO_GettmpLong64(npdes), k.v[1] = scalar_temp(x), k.v[2] = scalar_temp(t),
                                 &out.v[0], &out.v[1], &out.v[2]};
        mathstat_call_routine(1, args, 6, false);
        T *dst[3] = {alpha, beta, gamma};
        for (int i = 0; i < 3; ++i) {
          // The check comes before the cell is read. The error jumps out to the surrounding run(),
          // which reports failure and sends control to the NaN fills below.
          if (out.v[i].type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(&out.v[i], MSG_LONGJMP);
          mathstat_take_vector(&out.v[i], kwo_type_of<T>(), dst[i], npdes);
        }
      })) {
    // All three are filled even if only gamma was at fault, since alpha and beta may have been
    // taken over already.
    fill_nan(alpha, static_cast<size_t>(npdes));
    fill_nan(beta, static_cast<size_t>(npdes));
    fill_nan(gamma, static_cast<size_t>(npdes));
  }
}

// Selects the imsl_f_ or imsl_d_ function for a type that must be called T where the macro is
// used. Passing the arguments on through __VA_ARGS__ lets a braced list with commas in it survive
// the macro.
#define ODE_CALL(fn, ...)                                                    \
  [&] {                                                                      \
    if constexpr (std::is_same_v<T, float>) return imsl_f_##fn(__VA_ARGS__); \
    else return imsl_d_##fn(__VA_ARGS__);                                    \
  }()

// An integrator state released by its manager however the call ends.
enum { MGR_RK, MGR_AG, MGR_PDE };
// The kind decides which manager releases the state, so it must match the one that created it.
// Task 1 sets a state up and task 3 gives it back. A state that is still null was not created and
// needs no release.
template <typename T>
struct StateOwner {
  int kind;
  void *state = nullptr;
  ~StateOwner() {
    if (!state) return;
    if (kind == MGR_RK) ODE_CALL(ode_runge_kutta_mgr, 3, &state, imslx::OptionList{});
    else if (kind == MGR_AG) ODE_CALL(ode_adams_gear_mgr, 3, &state, imslx::OptionList{});
    else ODE_CALL(pde_method_of_lines_mgr, 3, &state, imslx::OptionList{});
  }
};

}  // namespace

void mathstat_171(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_171", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  // The result is ignored on purpose: without a new name the slot may still hold the function of
  // an earlier call, and only an empty slot is refused below. The Jacobian is different, being
  // used only if this call names it.
  mathstat_set_slot(a, 4, &mathstat_diffeq_fcn_id);
  const bool jac = mathstat_set_slot(a, 11, &mathstat_diffeq_aux_id);
  if (!mathstat_diffeq_fcn_id) a.refuse(4, "right-hand side", "names no function");
  const KWO_MEMINT nt = a.count_of(5, "number of points"), neq = a.count_of(6, "number of equations");
  const bool rk = a.present(21);
  // The integrators are reached for float and double only. Any other type code ends here with a
  // body that computes nothing.
  if (code != TYP_FLOAT && code != TYP_DOUBLE) return mathstat_run("ODE", HALF_MATH, status, [] { return false; });
  by_real_code(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *points = a.in<T>(2, "points", nt);
    const T *y0 = a.in<T>(3, "initial values", neq);
    T *rows = a.out<T>(24, "solutions", nt * neq);
    std::vector<Word> w;
    // Each pair maps an argument position to an option code. Real settings are handed over by
    // address, straight from the caller's argument, and absent ones add no words, which leaves the
    // choice to the integrator.
    for (auto [i, opt] : {std::pair{23, IMSL_ODE_FLOOR}, {8, IMSL_ODE_HINIT}, {10, IMSL_ODE_HMAX}, {9, IMSL_ODE_HMIN},
                          {22, IMSL_ODE_SCALE}, {7, IMSL_ODE_TOL}})
      if (a.present(i)) {
        w.push_back(Word::integer(opt));
        w.push_back(Word::address(const_cast<T *>(a.in<T>(i, "setting", 1))));
      }
    // Integer settings travel by value in the word itself. The list therefore grows by two words
    // for each setting: the code, then its value or address.
    for (auto [i, opt] : {std::pair{14, IMSL_ODE_MAX_STEPS}, {17, IMSL_ODE_INORM}, {15, IMSL_ODE_METHOD},
                          {13, IMSL_ODE_MITER}, {12, IMSL_ODE_MAX_FCN}, {16, IMSL_ODE_ORDER_MAX}})
      if (a.present(i)) {
        w.push_back(Word::integer(opt));
        w.push_back(Word::integer(a.integer(i, "setting")));
      }
    // The per-step counts: one element per step after element 0, two in
    // argument 18 when argument 19 asks for the Jacobian count too.
    const KWO_MEMINT steps = nt > 1 ? nt - 1 : 0;
    int l1 = 0, l2 = 0, l3 = 0;
    KWO_LONG *nstep = a.present(20) ? a.out<KWO_LONG>(20, "steps", steps ? steps + 1 : 0) : nullptr;
    KWO_LONG *nfcn = a.present(18) ? a.out<KWO_LONG>(18, "evaluations", steps ? steps * (a.present(19) ? 2 : 1) + 1 : 0)
                                   : nullptr;
    // The integrator leaves its counts in these int locals, and the loop copies them out after
    // each step. They are declared before owner, so they outlive the state that was given their
    // addresses.
    if (nstep) w.insert(w.end(), {Word::integer(IMSL_ODE_NSTEP), Word::address(&l1)});
    if (nfcn) w.insert(w.end(), {Word::integer(IMSL_ODE_NFCN), Word::address(&l2)});
    if (a.present(19)) w.insert(w.end(), {Word::integer(IMSL_ODE_NFCNJ), Word::address(&l3)});
    if (jac) w.insert(w.end(), {Word::integer(IMSL_ODE_JACOBIAN), Word::function(ode_jac_cb<T>)});
    if (mathstat_enter("ODE")) return;
    StateOwner<T> owner{rk ? MGR_RK : MGR_AG};
    // The list only points into w, so nothing may be added to w from here on: a reallocation would
    // leave opts pointing at freed words.
    const imslx::OptionList opts{w.data(), w.size()};
    if (rk) ODE_CALL(ode_runge_kutta_mgr, 1, &owner.state, opts);
    else ODE_CALL(ode_adams_gear_mgr, 1, &owner.state, opts);
    // If the set-up gave no state, the integration is skipped and control goes directly to
    // mathstat_leave. With nt = 0 there is no first point to read.
    if (owner.state && nt > 0) {
      T t = points[0];
      std::copy(y0, y0 + neq, rows);
      // Cleared so that the loop condition reacts to errors of the integration alone. The first
      // step that sets it ends the loop, and the later rows are not computed.
      mathstat_last_error = 0;
      CallbackContext ctx(mathstat_diffeq_fcn_id, mathstat_diffeq_aux_id);
      mathstat_guard(ctx, [&] {
        for (KWO_LONG k = 1; k < nt && mathstat_last_error == 0; ++k) {
          T *row = rows + k * neq;
          // Each row starts as a copy of the one before, because the integrator advances the
          // solution in place from t to points[k]. With two equations, row 1 starts at element 2.
          // The variable t is passed by address and carries the position between steps.
          std::copy(row - neq, row, row);
          if (rk) ODE_CALL(ode_runge_kutta, static_cast<int>(neq), &t, points[k], row, owner.state, ode_cb<T>);
          else ODE_CALL(ode_adams_gear, static_cast<int>(neq), &t, points[k], row, owner.state, ode_cb<T>);
          if (nstep) nstep[k] = l1;
          if (nfcn) {
            // With both counts requested they lie in pairs after element 0: step 1 fills elements
            // 1 and 2, step 4 fills 7 and 8. Otherwise step k uses element k.
            const KWO_MEMINT at = a.present(19) ? 2 * k - 1 : k;
            nfcn[at] = l2;
            if (a.present(19)) nfcn[at + 1] = l3;
          }
        }
      });
    }
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

void mathstat_224(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_224", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  mathstat_set_slot(a, 7, &mathstat_diffeq_fcn_id);
  // Unlike the optional Jacobian of MATHSTAT_171, the boundary procedure is indispensable here, so
  // an empty slot is refused just as for the system function.
  mathstat_set_slot(a, 8, &mathstat_diffeq_aux_id);
  if (!mathstat_diffeq_fcn_id) a.refuse(7, "system function", "names no function");
  if (!mathstat_diffeq_aux_id) a.refuse(8, "boundary procedure", "names no procedure");
  const KWO_MEMINT npdes = a.count_of(2, "number of equations"), nx = a.count_of(6, "number of breakpoints");
  const KWO_MEMINT nt = a.count_of(9, "number of times");
  // The product is the number of unknowns at one time, and so the length of one solution row. Four
  // equations on 500 breakpoints just reach the limit.
  if (npdes * nx > 2000) a.refuse(2, "number of equations", "times the breakpoints must be at most 2000");
  const KWO_MEMINT row = npdes * nx;
  if (code != TYP_FLOAT && code != TYP_DOUBLE) return mathstat_run("PDE_MOL", HALF_MATH, status, [] { return false; });
  by_real_code(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *y0 = a.in<T>(3, "initial values", row), *times = a.in<T>(4, "times", nt);
    const T *xb = a.in<T>(5, "breakpoints", nx);
    const T hinit = a.scalar<T>(10, "first step"), tol = a.scalar<T>(11, "tolerance");
    // Argument 12 is read as well as written: its contents on entry become the first row of the
    // history. The history in argument 13 is claimed only together with it.
    T *deriv = a.present(12) ? a.out<T>(12, "derivatives", row) : nullptr;
    T *deriv_rows = deriv ? a.out<T>(13, "derivative history", nt * row) : nullptr;
    T *rows = a.out<T>(14, "solutions", nt * row);
    std::vector<Word> w{Word::integer(IMSL_PDE_TOL), Word::real(tol), Word::integer(IMSL_PDE_HINIT), Word::real(hinit)};
    if (deriv) w.insert(w.end(), {Word::integer(IMSL_PDE_DERIVATIVES), Word::address(deriv)});
    if (mathstat_enter("PDE_MOL")) return;
    StateOwner<T> owner{MGR_PDE};
    ODE_CALL(pde_method_of_lines_mgr, 1, &owner.state, imslx::OptionList{w.data(), w.size()});
    if (owner.state && nt > 0) {
      T t = times[0];
      std::copy(y0, y0 + row, rows);
      // Must happen before the first step, since the integrator overwrites deriv as it goes.
      if (deriv) std::copy(deriv, deriv + row, deriv_rows);
      mathstat_last_error = 0;
      CallbackContext ctx(mathstat_diffeq_fcn_id, mathstat_diffeq_aux_id);
      mathstat_guard(ctx, [&] {
        for (KWO_LONG k = 1; k < nt && mathstat_last_error == 0; ++k) {
          T *r = rows + k * row;
          // As in MATHSTAT_171, the solver works in place on a copy of the previous time. With 2
          // equations and 10 breakpoints a row has 20 values, and time 3 starts at element 60.
          std::copy(r - row, r, r);
          ODE_CALL(pde_method_of_lines, static_cast<int>(npdes), &t, times[k], static_cast<int>(nx), xb, r,
                   owner.state, pde_cb<T>, pde_bc_cb<T>);
          // There is a single deriv buffer for all times, so each step's values are saved before
          // the next step replaces them. At the end, deriv itself holds those of the last step
          // computed.
          if (deriv) std::copy(deriv, deriv + row, deriv_rows + k * row);
        }
      });
    }
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

void mathstat_220(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_220", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  mathstat_set_slot(a, 2, &mathstat_diffeq_fcn_id);
  mathstat_set_slot(a, 3, &mathstat_diffeq_aux_id);
  if (!mathstat_diffeq_fcn_id) a.refuse(2, "right-hand side", "names no function");
  if (!mathstat_diffeq_aux_id) a.refuse(3, "boundary function", "names no function");
  const KWO_LONG nx = a.integer(9, "points in x"), ny = a.integer(10, "points in y");
  // The separate limits are tested first and the product is taken in double, so it cannot
  // overflow. A grid of 10000 by 5000 points gives exactly 5e7 and is still accepted.
  if (nx < 3 || ny < 3 || nx > 50000000 || ny > 50000000 || static_cast<double>(nx) * ny > 5e7)
    a.refuse(9, "points in x", "and the points in y must lie between 3 and 5e7 in all");
  const KWO_LONG order = a.integer(11, "order");
  const KWO_LONG *types = a.in<KWO_LONG>(12, "boundary types", 4);
  int bc_type[4];
  // Values outside 1 to 3 become -1 before the cast, so a large number cannot be cut down to an
  // int that looks like a valid type. The layer gets -1 for such a side.
  for (int s = 0; s < 4; ++s) bc_type[s] = types[s] >= 1 && types[s] <= 3 ? static_cast<int>(types[s]) : -1;
  by_real_code(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T c = a.scalar<T>(4, "coefficient");
    const T ax = a.scalar<T>(5, "left"), bx = a.scalar<T>(6, "right");
    const T ay = a.scalar<T>(7, "bottom"), by = a.scalar<T>(8, "top");
    T *u = a.out<T>(13, "solution", nx * ny);
    // IMSL_RETURN_USER makes the solver write into u, the caller's own argument. That is why the
    // return value of the call below is dropped and no copy follows.
    const Word w[] = {Word::integer(IMSL_ORDER), Word::integer(order), Word::integer(IMSL_RETURN_USER),
                      Word::address(u)};
    if (mathstat_enter("POISSON2D")) return;
    // The order of the two ids matters: poisson_rhs calls slot 0 and poisson_bc slot 1.
    CallbackContext ctx(mathstat_diffeq_fcn_id, mathstat_diffeq_aux_id);
    mathstat_guard(ctx, [&] {
      // The 4 in the option list counts words, not options: two codes, each followed by its value.
      // It has to change along with w.
      if constexpr (std::is_same_v<T, float>)
        imsl_f_fast_poisson_2d(poisson_rhs<float>, poisson_bc<float>, c, static_cast<int>(nx), static_cast<int>(ny),
                               ax, bx, ay, by, bc_type, {w, 4});
      else
        imsl_d_fast_poisson_2d(poisson_rhs<double>, poisson_bc<double>, c, static_cast<int>(nx),
                               static_cast<int>(ny), ax, bx, ay, by, bc_type, {w, 4});
    });
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

}  // namespace kwo_imsl
