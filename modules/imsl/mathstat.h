// What every MATHSTAT procedure shares: the call frame and error bridge (the
// name ring, the handlers given to the layer's two halves, enter and leave),
// the checked access to the procedures' arguments, and the guard around
// layer calls that call back into the language.
//
// How a procedure is written (see mathstat_special.cpp):
//   1. Fetch and check every argument it reads or writes with Args: the
//      type and element count the call needs, before anything is written.
//      A failing check raises KWO_M_IMSL_ERROR naming the argument.
//   2. mathstat_enter(short name).
//   3. Call the layer function of the precision asked for; options go as an
//      imslx::OptionList built in the order the procedure's description
//      lists them.
//   4. Write the outputs, then mathstat_leave(half, &last, status, 1).
// A layer call that calls back goes inside mathstat_guard().
//
// Adding a family: the layer functions go in imslx/<family>.{h,cpp} (each
// with its option table, checked by imslx::Options), the procedures in
// mathstat_<family>.cpp (module.cmake picks both up), each procedure is
// a MATHSTAT_BUILT line of routines.def, and new error rows join
// imslx/error_codes.def in number order.
#ifndef KWO_IMSL_MATHSTAT_H
#define KWO_IMSL_MATHSTAT_H

#include <complex>
#include <exception>
#include <string>
#include <type_traits>

#include "imslx/imslx.h"
#include "kwo.h"

namespace kwo_imsl {

// ---- The message block ----
extern KWO_MSG_BLOCK *mathstat_msg_block;
enum { M_LIBRARYERROR = 0, M_ERROR = -1, M_WRGNUMELEM = -2 };

// ---- Error tables (generated from imslx/error_codes.def) ----
struct ErrorRow {
  const char *name;
  int code;
  int number;
};
extern const ErrorRow mathstat_math_errors[];
extern const int mathstat_n_math_errors;
extern const ErrorRow mathstat_stat_errors[];
extern const int mathstat_n_stat_errors;

// ---- The frame ----
enum { HALF_STAT = 0, HALF_MATH = 1 };
// Hands the frame's error options and handlers to both halves of the layer;
// the first enter of the process does it.
void mathstat_install_options();
extern int mathstat_last_error;
int mathstat_enter(const char *name);
void mathstat_push_name(const char *name);
void mathstat_pop_name();
// Leaves a call that an error inside a user function ends: restores the
// floating-point flags of the call's entry and pops its name.
void mathstat_abandon();
// Reads the half's last error type, stores the last error number and status
// 0, pops the name when pop is set and raises a fatal error (no return then).
int mathstat_leave(int half, int *last_error, KWO_LONG *status, int pop);
const char *mathstat_current_name();
void mathstat_math_error_handler(int type, long code, const char *routine, const char *text);
void mathstat_stat_error_handler(int type, long code, const char *routine, const char *text);

class Args;

// ---- User functions called back from the layer ----
//
// A procedure whose layer call calls back opens a CallbackContext naming the
// user routines of this call and runs the layer call inside mathstat_guard.
// Its trampolines (plain functions handed to the layer) call the language
// through mathstat_call_scalar/mathstat_call_vector inside
// context.error.run(...): an error there is kept, and the trampoline answers
// NaN (or fills its outputs with NaN), which stops the layer; nothing ever
// unwinds through the layer or a C library. Once the layer returns, the
// guard clears both halves' error state, pops the name ring and raises the
// kept error, as if the procedure were not there. Contexts nest: a user
// function may itself call a MATHSTAT procedure.
class CallbackError {
 public:
  // Runs f; an error inside it is kept (the first one) and false answered;
  // after an error nothing more runs.
  template <typename F>
  bool run(F &&f) noexcept {
    if (error_) return false;
    try {
      f();
      return true;
    } catch (...) {
      error_ = std::current_exception();
      return false;
    }
  }
  bool failed() const { return static_cast<bool>(error_); }
  [[noreturn]] void rethrow() { std::rethrow_exception(error_); }

 private:
  std::exception_ptr error_;
};

struct CallbackContext {
  explicit CallbackContext(KWO_IDENT *fn, KWO_IDENT *second = nullptr, KWO_IDENT *third = nullptr)
      : ids{fn, second, third}, prev(current) {
    current = this;
  }
  ~CallbackContext() { current = prev; }
  CallbackContext(const CallbackContext &) = delete;
  CallbackContext &operator=(const CallbackContext &) = delete;
  CallbackError error;
  KWO_IDENT *ids[3];                    // the user functions of this call
  PROBLK *routines[3] = {};  // their compiled routines, found on first use
  CallbackContext *prev;
  static CallbackContext *current;
};

// Ends a guarded call that failed: clears both halves, restores the
// floating-point flags and pops the name.
void mathstat_callback_failed();

template <typename F>
void mathstat_guard(CallbackContext &ctx, F &&call) {
  try {
    call();
  } catch (...) {
    mathstat_callback_failed();
    throw;
  }
  if (ctx.error.failed()) {
    mathstat_callback_failed();
    ctx.error.rethrow();
  }
}

// Calls user function `which` (0 to 2) of the current context with one
// scalar of type `type` (FLOAT, DOUBLE or LONG64) and answers its result as
// a double.
double mathstat_call_scalar(int which, int type, const void *x);
// The same with two scalars of type `type`.
double mathstat_call_scalar2(int which, int type, const void *x, const void *y);
// The same with a LONG64 side number (or index) and two scalars of type
// `type` (one when y is null).
double mathstat_call_side(int which, int type, KWO_LONG64 side, const void *x, const void *y);
// Calls it with a vector of n values of type `type` (a copy of x) and copies
// its result, converted to that type, into out: exactly n_out elements or
// KWO_M_IMSL_WRGNUMELEM.
void mathstat_call_vector(int which, int type, const void *x, KWO_MEMINT n, void *out, KWO_MEMINT n_out);
// Temporaries one callback owns, freed however it ends.
struct CallbackTemps {
  KWO_VARIABLE *v[8] = {};
  CallbackTemps() = default;
  CallbackTemps(const CallbackTemps &) = delete;
  CallbackTemps &operator=(const CallbackTemps &) = delete;
  ~CallbackTemps() {
    for (KWO_VARIABLE *t : v)
      if (t && (t->flags & VAR_TEMPORARY)) KWO_Deltmp(t);
  }
};

// Calls user routine `which` of the current context with argc arguments, as
// a function (answering its result, which the caller frees when it is a
// temporary) or a procedure (answering null).
KWO_VARIABLE *mathstat_call_routine(int which, KWO_VARIABLE **args, int argc, bool function);
// Copies a function's result, converted to `type`, into out: exactly n_out
// elements or KWO_M_IMSL_WRGNUMELEM (a null result too). The conversion is
// freed; the result is left to the caller.
void mathstat_take_vector(KWO_VARIABLE *result, int type, void *out, KWO_MEMINT n_out);
// The same with a LONG64 count before the vector (residual and Jacobian
// functions get m first).
void mathstat_call_count_vector(int which, int type, KWO_LONG64 count, const void *x, KWO_MEMINT n, void *out,
                                KWO_MEMINT n_out);
// Calls user routine `which` as a procedure with a copy of x (n values),
// the index (a LONG when flag is given, else a LONG64) and cells that start
// UNDEFINED: with flag, two cells whose scalars become *value (of type
// `type`) and *flag; without, one cell holding exactly n values copied
// into value.
void mathstat_call_nlp(int which, int type, const void *x, KWO_MEMINT n, int index, void *value, int *flag);
// Calls it with nargs (at most 3) vectors, copies of xs[k] of ns[k] values
// of type `type`: answers its result as a double when out is null, else
// copies exactly n_out elements of it, converted to that type, into out.
double mathstat_call_vectors(int which, int type, int nargs, const void *const *xs, const KWO_MEMINT *ns, void *out,
                             KWO_MEMINT n_out);
// Sets *slot to the upper-cased identifier of argument i when it is a STRING
// of positive length (answers whether it did); any other value leaves it.
bool mathstat_set_slot(Args &a, int i, KWO_IDENT **slot);

// ---- Arguments ----
template <typename T>
constexpr int kwo_type_of() {
  if constexpr (std::is_same_v<T, float>) return TYP_FLOAT;
  else if constexpr (std::is_same_v<T, double>) return TYP_DOUBLE;
  else if constexpr (std::is_same_v<T, std::complex<float>>) return TYP_COMPLEX;
  else if constexpr (std::is_same_v<T, std::complex<double>>) return TYP_DCOMPLEX;
  else {
    static_assert(std::is_same_v<T, KWO_LONG>, "no KWO type for this element type");
    return TYP_LONG;
  }
}

// The arguments of one procedure call. Every accessor checks what it hands
// out: the argument is given and defined, of exactly the type the call
// reads or writes, holds at least the elements the call touches, is no file
// variable, and (for outputs) can be written. A failed check raises
// KWO_M_IMSL_ERROR naming the procedure and the argument.
class Args {
 public:
  Args(const char *procedure, int argc, KWO_VARIABLE **argv) : proc_(procedure), argc_(argc), argv_(argv) {}
  int count() const { return argc_; }
  // Given and not UNDEFINED.
  bool present(int i) const { return i < argc_ && argv_[i]->type != TYP_UNDEFINED; }
  KWO_VARIABLE *variable(int i) const { return argv_[i]; }
  // A LONG scalar.
  KWO_LONG integer(int i, const char *role);
  KWO_LONG type_code() { return integer(0, "type code"); }
  // A LONG scalar that is not negative (an element count).
  KWO_LONG count_of(int i, const char *role) {
    const KWO_LONG n = integer(i, role);
    if (n < 0) refuse(i, role, "must not be negative");
    return n;
  }
  // Argument 1: a LONG scalar that can be written.
  KWO_LONG *status();
  // A STRING scalar's text ("" when empty).
  std::string text(int i, const char *role);
  // n elements of type T read from argument i.
  template <typename T>
  const T *in(int i, const char *role, KWO_MEMINT n) {
    return static_cast<const T *>(storage(i, role, kwo_type_of<T>(), n, false));
  }
  // n elements of type T written into argument i.
  template <typename T>
  T *out(int i, const char *role, KWO_MEMINT n) {
    return static_cast<T *>(storage(i, role, kwo_type_of<T>(), n, true));
  }
  // n bytes of storage of a numeric argument of any type (state that
  // passes through unchanged), read or written.
  void *bytes(int i, const char *role, KWO_MEMINT n, bool write);
  template <typename T>
  T scalar(int i, const char *role) {
    return *in<T>(i, role, 1);
  }
  // Raises KWO_M_IMSL_ERROR about argument i.
  [[noreturn]] void refuse(int i, const char *role, const char *problem) const;

 private:
  void *storage(int i, const char *role, int type, KWO_MEMINT n, bool write);
  void *checked_data(int i, const char *role, KWO_MEMINT have, KWO_MEMINT need, const char *unit, bool write);
  KWO_VARIABLE *defined(int i, const char *role) const;
  const char *proc_;
  int argc_;
  KWO_VARIABLE **argv_;
};

// The frame around a procedure's work: call() checks the arguments, enters
// the frame with the short name and calls the layer, answering true, or
// answers false when the type code selects no layer function; the frame is
// then entered here, and left (with the given half) in both cases.
template <typename F>
void mathstat_run(const char *name, int half, KWO_LONG *status, F &&call) {
  if (!call() && mathstat_enter(name)) return;
  int last = 0;
  mathstat_leave(half, &last, status, 1);
}

// Runs f with a null float* or double*: type code 5 chooses double, any
// other single precision.
template <typename F>
void by_precision(KWO_LONG code, F &&f) {
  if (code == TYP_DOUBLE)
    f(static_cast<double *>(nullptr));
  else
    f(static_cast<float *>(nullptr));
}

// Runs f with a null float* (type code 4) or double* (5); any other code
// runs nothing.
template <typename F>
void by_real_code(KWO_LONG code, F &&f) {
  if (code == TYP_FLOAT)
    f(static_cast<float *>(nullptr));
  else if (code == TYP_DOUBLE)
    f(static_cast<double *>(nullptr));
}

// Runs f with null pointers of the element type of type code 4, 5, 6 or 9
// and of its real type; answers false for another code.
template <typename F>
bool by_type_code(KWO_LONG code, F &&f) {
  using cf = std::complex<float>;
  using cd = std::complex<double>;
  switch (code) {
    case TYP_FLOAT: return f(static_cast<float *>(nullptr), static_cast<float *>(nullptr));
    case TYP_DOUBLE: return f(static_cast<double *>(nullptr), static_cast<double *>(nullptr));
    case TYP_COMPLEX: return f(static_cast<cf *>(nullptr), static_cast<float *>(nullptr));
    case TYP_DCOMPLEX: return f(static_cast<cd *>(nullptr), static_cast<double *>(nullptr));
    default: return false;
  }
}

// ---- The procedures (defined by their families) ----
#define MATHSTAT_BUILT(n, lo, hi) void mathstat_##n(int argc, KWO_VARIABLE *argv[], char *argk);
#include "routines.def"
#undef MATHSTAT_BUILT

}  // namespace kwo_imsl

#endif
