// Differential equations: MATHSTAT_220 ("POISSON2D"), the Poisson problem
// on a rectangle with a right-hand side and boundary values written in the
// language.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "imslx/ode.h"
#include "mathstat.h"

namespace kwo_imsl {

// The right-hand side (or PDE system) and the boundary function of the
// latest call that named them.
KWO_IDENT *mathstat_diffeq_fcn_id = nullptr;
KWO_IDENT *mathstat_diffeq_aux_id = nullptr;

namespace {

using imslx::Word;

// Trampolines: an error inside the user function is kept by the context and
// answered as NaN, which the layer carries to its end.
template <typename T>
T poisson_rhs(T x, T y) {
  double v = std::numeric_limits<double>::quiet_NaN();
  CallbackContext::current->error.run([&] { v = mathstat_call_scalar2(0, kwo_type_of<T>(), &x, &y); });
  return static_cast<T>(v);
}

template <typename T>
T poisson_bc(int side, T x, T y) {
  double v = std::numeric_limits<double>::quiet_NaN();
  CallbackContext::current->error.run([&] { v = mathstat_call_side(1, kwo_type_of<T>(), side, &x, &y); });
  return static_cast<T>(v);
}

}  // namespace

void mathstat_220(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_220", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  mathstat_set_slot(a, 2, &mathstat_diffeq_fcn_id);
  mathstat_set_slot(a, 3, &mathstat_diffeq_aux_id);
  if (!mathstat_diffeq_fcn_id) a.refuse(2, "right-hand side", "names no function");
  if (!mathstat_diffeq_aux_id) a.refuse(3, "boundary function", "names no function");
  const KWO_LONG nx = a.integer(9, "points in x"), ny = a.integer(10, "points in y");
  if (nx < 3 || ny < 3 || nx > 50000000 || ny > 50000000 || static_cast<double>(nx) * ny > 5e7)
    a.refuse(9, "points in x", "and the points in y must lie between 3 and 5e7 in all");
  const KWO_LONG order = a.integer(11, "order");
  const KWO_LONG *types = a.in<KWO_LONG>(12, "boundary types", 4);
  int bc_type[4];
  for (int s = 0; s < 4; ++s) bc_type[s] = types[s] >= 1 && types[s] <= 3 ? static_cast<int>(types[s]) : -1;
  by_real_code(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T c = a.scalar<T>(4, "coefficient");
    const T ax = a.scalar<T>(5, "left"), bx = a.scalar<T>(6, "right");
    const T ay = a.scalar<T>(7, "bottom"), by = a.scalar<T>(8, "top");
    T *u = a.out<T>(13, "solution", nx * ny);
    const Word w[] = {Word::integer(IMSL_ORDER), Word::integer(order), Word::integer(IMSL_RETURN_USER),
                      Word::address(u)};
    if (mathstat_enter("POISSON2D")) return;
    CallbackContext ctx(mathstat_diffeq_fcn_id, mathstat_diffeq_aux_id);
    mathstat_guard(ctx, [&] {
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
