// Calling user functions back from inside a layer call: the call records,
// the arguments handed over, the results taken back, and the end of a
// guarded call that failed.
#include <cmath>
#include <cstring>

#include "mathstat.h"

namespace kwo_imsl {

// Lets a running library call hand control back to functions written in the language. Each
// mathstat_call_* wrapper turns raw pointers into variables, passes them to call(), and converts
// the result back to a double or to a plain array through mathstat_take_vector. call() finds its
// target in CallbackContext::current, indexed by which, so a context must be current before a
// wrapper runs. mathstat_set_slot is the earlier step that remembers which user function was
// named.
CallbackContext *CallbackContext::current = nullptr;

// Each push is paired with a pop, on the imsl side and on the imsls side, so both name stacks end
// at the depth they had. Both are done because nothing passed in tells which half was running.
void mathstat_callback_failed() {
  imsl_e1psh(" ");
  imsl_e1pop(" ");
  imsls_e1psh(" ");
  imsls_e1pop(" ");
  mathstat_abandon();
}

// False leaves the slot as it was, so a name stored by an earlier call stays usable.
// iterative_setup relies on both: the product function may come from an earlier call, while the
// preconditioner counts only when this returns true.
bool mathstat_set_slot(Args &a, int i, KWO_IDENT **slot) {
  if (!a.present(i)) return false;
  KWO_VARIABLE *v = a.variable(i);
  // The type and scalar tests come first because value.str has meaning only for a scalar string.
  if (v->type != TYP_STRING || (v->flags & VAR_NOT_SCALAR) || v->value.str.slen <= 0) return false;
  *slot = KWO_IdentHash(v->value.str.s, 0, KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr);
  return true;
}

namespace {

using Temps = CallbackTemps;

// The result is null when the routine returns none, so callers that want a value must test it.
KWO_VARIABLE *call(int which, KWO_VARIABLE **args, int argc = 1, bool function = true) {
  CallbackContext *ctx = CallbackContext::current;
  KWO_CALL_RECORD rec{};
  rec.is_function = function ? 1 : 0;
  rec.argc = argc;
  rec.name = ctx->ids[which];
  rec.routine = ctx->routines[which];
  rec.argv = args;
  KWO_InterpCallFromSysproc(&rec);
  // Keeps the routine the interpreter left in the record, so the next call through this slot
  // starts with it. ctx was read before the call, so the store reaches this context even if
  // current has changed meanwhile.
  ctx->routines[which] = rec.routine;
  return rec.result;
}

// Any type other than TYP_LONG64 and TYP_DOUBLE is read as float, so type must match what x points
// to.
KWO_VARIABLE *scalar_temp(int type, const void *x) {
  if (type == TYP_LONG64) return KWO_GettmpLong64(*static_cast<const KWO_LONG64 *>(x));
  return type == TYP_DOUBLE ? KWO_GettmpDouble(*static_cast<const double *>(x))
                            : KWO_GettmpFloat(*static_cast<const float *>(x));
}

// The argument of a one-scalar call: a cell of the caller's frame rather
// than a temporary (the integrand of a quadrature is called thousands of
// times); whatever the routine makes it hold is given back.
struct ScalarCell {
  KWO_VARIABLE v;
  ScalarCell(int type, const void *x) {
    // Clears the flags too; otherwise the destructor could see a stray VAR_DYNAMIC and free
    // something never allocated.
    std::memset(&v, 0, sizeof v);
    v.type = static_cast<decltype(v.type)>(type);
    if (type == TYP_DOUBLE) v.value.d = *static_cast<const double *>(x);
    else v.value.f = *static_cast<const float *>(x);
  }
  ~ScalarCell() {
    if (v.flags & VAR_DYNAMIC) KWO_Delvar(&v);
  }
};

}  // namespace

// The cell is declared before t, so it outlives the result held there.
double mathstat_call_scalar(int which, int type, const void *x) {
  ScalarCell cell(type, x);
  Temps t;
  KWO_VARIABLE *arg = &cell.v;
  t.v[0] = call(which, &arg);
  if (!t.v[0]) KWO_MessageFromBlock(mathstat_msg_block, M_WRGNUMELEM, MSG_LONGJMP);
  return KWO_DoubleScalar(t.v[0]);
}

double mathstat_call_scalar2(int which, int type, const void *x, const void *y) {
  ScalarCell cx(type, x), cy(type, y);
  Temps t;
  KWO_VARIABLE *args[2] = {&cx.v, &cy.v};
  t.v[0] = call(which, args, 2);
  if (!t.v[0]) KWO_MessageFromBlock(mathstat_msg_block, M_WRGNUMELEM, MSG_LONGJMP);
  return KWO_DoubleScalar(t.v[0]);
}

// A null y gives a two-argument call, f(side, x); otherwise it is f(side, x, y).
double mathstat_call_side(int which, int type, KWO_LONG64 side, const void *x, const void *y) {
  Temps t;
  KWO_VARIABLE *args[3] = {KWO_GettmpLong64(side), nullptr, nullptr};
  // t already uses its slots for x, y and the result.
  Temps s;  // the side cell
  s.v[0] = args[0];
  t.v[0] = args[1] = scalar_temp(type, x);
  if (y) t.v[1] = args[2] = scalar_temp(type, y);
  t.v[2] = call(which, args, y ? 3 : 2);
  if (!t.v[2]) KWO_MessageFromBlock(mathstat_msg_block, M_WRGNUMELEM, MSG_LONGJMP);
  return KWO_DoubleScalar(t.v[2]);
}

namespace {

// A temporary vector holding a copy of x: whatever the user routine keeps
// of its argument never points into the layer's memory.
KWO_VARIABLE *vector_copy(int type, const void *x, KWO_MEMINT n) {
  KWO_VARIABLE *v = nullptr;
  const size_t esz = static_cast<size_t>(KWO_TypeSizeFunc(static_cast<unsigned>(type)));
  // The elements need no initial value since memcpy fills them all: 3 doubles take 8 * 3 = 24
  // bytes.
  char *d = KWO_MakeTempVector(type, n, KWO_ARR_INI_NOP, &v);
  std::memcpy(d, x, esz * static_cast<size_t>(n));
  return v;
}

// Cells a user procedure assigns: they start UNDEFINED and give back any
// array or string stored in them, however the call ends.
struct OutCells {
  KWO_VARIABLE v[2] = {};
  ~OutCells() {
    for (KWO_VARIABLE &c : v)
      if (c.flags & VAR_DYNAMIC) KWO_Delvar(&c);
  }
};

}  // namespace

void mathstat_call_vector(int which, int type, const void *x, KWO_MEMINT n, void *out, KWO_MEMINT n_out) {
  Temps t;
  t.v[0] = vector_copy(type, x, n);
  t.v[1] = call(which, &t.v[0]);
  mathstat_take_vector(t.v[1], type, out, n_out);
}

void mathstat_call_count_vector(int which, int type, KWO_LONG64 count, const void *x, KWO_MEMINT n, void *out,
                                KWO_MEMINT n_out) {
  Temps t, s;
  KWO_VARIABLE *args[2] = {KWO_GettmpLong64(count), nullptr};
  s.v[0] = args[0];
  t.v[0] = args[1] = vector_copy(type, x, n);
  t.v[1] = call(which, args, 2);
  mathstat_take_vector(t.v[1], type, out, n_out);
}

// A non-null flag selects the objective form, with four arguments and a scalar value plus a flag
// coming back. A null flag selects the three-argument form, whose output cell must hold n
// elements.
void mathstat_call_nlp(int which, int type, const void *x, KWO_MEMINT n, int index, void *value, int *flag) {
  Temps t;
  OutCells cells;
  const bool objective = flag != nullptr;
  t.v[0] = vector_copy(type, x, n);
  t.v[1] = objective ? KWO_GettmpLong(index) : KWO_GettmpLong64(index);
  KWO_VARIABLE *args[4] = {t.v[0], t.v[1], &cells.v[0], &cells.v[1]};
  // Called as a procedure, so the answers arrive in the cells and the return value is ignored.
  call(which, args, objective ? 4 : 3, false);
  if (objective) {
    const double v = KWO_DoubleScalar(&cells.v[0]);
    if (type == TYP_DOUBLE) *static_cast<double *>(value) = v;
    else *static_cast<float *>(value) = static_cast<float>(v);
    *flag = KWO_LongScalar(&cells.v[1]);
  } else {
    mathstat_take_vector(&cells.v[0], type, value, n);
  }
}

KWO_VARIABLE *mathstat_call_routine(int which, KWO_VARIABLE **args, int argc, bool function) {
  return call(which, args, argc, function);
}

// Accepts a result of another type by converting it, but never one of another length.
void mathstat_take_vector(KWO_VARIABLE *result, int type, void *out, KWO_MEMINT n_out) {
  if (!result) KWO_MessageFromBlock(mathstat_msg_block, M_WRGNUMELEM, MSG_LONGJMP);
  Temps t;
  KWO_VARIABLE *r = result;
  if (r->type != type) {
    KWO_VARIABLE *c = KWO_VarTypeConvert(r, type);
    // Only a newly made variable is held here; the original stays with the caller.
    if (c != r) t.v[0] = r = c;
  }
  KWO_MEMINT count = 0;
  char *data = nullptr;
  KWO_VarGetData(r, &count, &data, 1);
  // Must precede the copy: with 3 elements for an n_out of 4, memcpy would read past the data.
  if (count != n_out) KWO_MessageFromBlock(mathstat_msg_block, M_WRGNUMELEM, MSG_LONGJMP);
  std::memcpy(out, data, static_cast<size_t>(KWO_TypeSizeFunc(static_cast<unsigned>(type))) * static_cast<size_t>(n_out));
}

// A null out asks for a scalar, which is returned; otherwise the vector goes to out and the return
// value is just 0.
double mathstat_call_vectors(int which, int type, int nargs, const void *const *xs, const KWO_MEMINT *ns, void *out,
                             KWO_MEMINT n_out) {
  Temps args, res;
  for (int k = 0; k < nargs; ++k) args.v[k] = vector_copy(type, xs[k], ns[k]);
  res.v[0] = call(which, args.v, nargs);
  if (!out) {
    if (!res.v[0]) KWO_MessageFromBlock(mathstat_msg_block, M_WRGNUMELEM, MSG_LONGJMP);
    return KWO_DoubleScalar(res.v[0]);
  }
  mathstat_take_vector(res.v[0], type, out, n_out);
  return 0;
}

}  // namespace kwo_imsl
