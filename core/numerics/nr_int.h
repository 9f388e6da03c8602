// Shared pieces of the numerical methods library: 1-based index adapters over
// vectors and row-major matrices, the kernels' error exit, argument helpers of
// the wrappers (computation type, conversion with optional transposition,
// output storing) and the bridge to user functions written in the language.
#ifndef KWO_NUMERICS_NR_INT_H
#define KWO_NUMERICS_NR_INT_H

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <vector>

#include "kwo.h"
#include "kwo/external.h"

namespace kwo_nr {

// Offsets into a routine's keyword record, for by-offset keyword tables.
#define KWO_NR_OFF(rec, field) reinterpret_cast<char *>(offsetof(rec, field))
#define KWO_NR_GIVEN(rec, field) reinterpret_cast<int *>(offsetof(rec, field))

// The kernels' error exit: "<ROUTINE>: <text>." and a long jump.
[[noreturn]] void nr_error(const char *text);

// Fails with the running routine's "Unable to allocate memory" when n
// elements of size bytes are beyond what memory can give (or overflow), so
// a work container far too large is refused as an array of its size is,
// before the container asks for it.
void need_room(size_t n, size_t size);

// The n-by-n work matrix of a solver, its room checked first.
template <class T>
std::vector<T> square_work(KWO_MEMINT n) {
  const size_t un = n > 0 ? static_cast<size_t>(n) : 0;
  need_room(un, sizeof(T) * un);
  return std::vector<T>(un * un);
}

// Vector seen with indices 1..n; element i is data[i - 1].
template <class T>
struct Vec1 {
  T *d;
  T &operator[](KWO_MEMINT i) const { return d[i - 1]; }
};

// Matrix of rows 1..r and columns 1..c stored row after row; element (i, j)
// is data[(i - 1) * c + (j - 1)].
template <class T>
struct Mat1 {
  T *d;
  KWO_MEMINT nc;
  T &operator()(KWO_MEMINT i, KWO_MEMINT j) const { return d[(i - 1) * nc + (j - 1)]; }
  T *row(KWO_MEMINT i) const { return d + (i - 1) * nc; }  // 0-based row data
};

// Work vector of n elements with 1-based access; released with its owner
// (also when an error unwinds the call).
template <class T>
struct Work {
  std::vector<T> buf;
  explicit Work(KWO_MEMINT n) : buf(static_cast<size_t>(n > 0 ? n : 1)) {}
  T &operator[](KWO_MEMINT i) { return buf[static_cast<size_t>(i - 1)]; }
  Vec1<T> v() { return {buf.data()}; }
};

template <class T>
T sign_of(T a, T b) {
  return b >= 0 ? std::fabs(a) : -std::fabs(a);
}

// sqrt(a^2 + b^2) without destructive overflow or underflow.
template <class T>
T pythag(T a, T b) {
  const T absa = std::fabs(a), absb = std::fabs(b);
  if (absa > absb) return absa * std::sqrt(T(1) + (absb / absa) * (absb / absa));
  return absb == 0 ? T(0) : absb * std::sqrt(T(1) + (absa / absb) * (absa / absb));
}

// A working variable of a wrapper: the caller's variable itself or a
// temporary made from it (converted, transposed, newly made). The temporary
// is freed when the guard ends unless it was handed on.
struct Held {
  KWO_VARIABLE *v = nullptr;     // the working variable
  KWO_VARIABLE *orig = nullptr;  // the caller's argument it came from, or null
  Held() = default;
  Held(KWO_VARIABLE *work, KWO_VARIABLE *from) : v(work), orig(from) {}
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;
  Held(Held &&o) noexcept : v(o.v), orig(o.orig) { o.v = nullptr; }
  Held &operator=(Held &&o) noexcept {
    reset();
    v = o.v;
    orig = o.orig;
    o.v = nullptr;
    return *this;
  }
  ~Held() { reset(); }
  void reset() {
    if (v && v != orig && (v->flags & VAR_TEMPORARY)) KWO_Deltmp(v);
    v = nullptr;
  }
  bool own() const { return v && v != orig; }
  template <class T>
  T *data() const {
    return reinterpret_cast<T *>(v->value.arr->data);
  }
  KWO_MEMINT n() const { return (v->flags & VAR_ARRAY) ? v->value.arr->n_elts : 1; }
  // Puts the working value into dst (moving a temporary) when it is not dst itself.
  void store_into(KWO_VARIABLE *dst) {
    if (v && v != dst) {
      KWO_VarCopy(v, dst);
      if (v->flags & VAR_TEMPORARY) {
        // KWO_VarCopy moved the temporary; its cell went back to the pool.
      }
      v = nullptr;
    }
  }
};

template <class T>
Mat1<T> mat(const Held &h, KWO_MEMINT nc) {
  return {h.data<T>(), nc};
}
template <class T>
Vec1<T> vec(const Held &h) {
  return {h.data<T>()};
}

// Stores a converted or new working value into the caller's argument; an
// expression argument simply drops it.
void give_back(Held &h, KWO_VARIABLE *caller);
// Hands the held temporary over as a routine's result.
KWO_VARIABLE *result_of(Held &h);

// Keyword record of routines with COLUMN and DOUBLE.
struct ColDblKw {
  int free_required;
  KWO_LONG column;
  int double_given;
  KWO_LONG dbl;
};
extern KWO_KWDEF g_coldbl_kw[];
// Keyword record of routines with only DOUBLE (the shared table).
struct DblKw {
  int given;
  int value;
};
// Keyword processing with the shared DOUBLE table; positional arguments to p.
int process_double(int argc, KWO_VARIABLE *argv[], char *argk, KWO_VARIABLE *p[], DblKw *kw);

// ---- Argument descriptors of the obsolete FLOAT routines (KWO_EzCall) ----
KWO_EZ_ARG ez_in(unsigned short dims, int convert, unsigned short pre = 0, unsigned short access = KWO_EZ_ACCESS_R,
                 unsigned short post = 0);
KWO_EZ_ARG ez_out();
// Runs KWO_EzCallCleanup at finish(); frees the converted copies when a kernel stops.
struct EzCleanup {
  int argc;
  KWO_VARIABLE **argv;
  KWO_EZ_ARG *d;
  bool done = false;
  void finish();
  ~EzCleanup();
};
inline float *fdata(KWO_EZ_ARG &a) { return reinterpret_cast<float *>(a.uargv->value.arr->data); }
inline KWO_MEMINT nelts(KWO_EZ_ARG &a) { return (a.uargv->flags & VAR_ARRAY) ? a.uargv->value.arr->n_elts : 1; }
[[noreturn]] void wrong_len(KWO_MEMINT n, KWO_VARIABLE *v);

#define NR_FUN(entry, name, lo, hi, extra)                                                             \
  {reinterpret_cast<KWO_SYSRTN_GENERIC>(entry), name, lo, hi,                                          \
   KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN | (extra), nullptr}
#define NR_PLAIN(entry, name, lo, hi, extra) \
  {reinterpret_cast<KWO_SYSRTN_GENERIC>(entry), name, lo, hi, KWO_SYSFUN_DEF_F_BUILTIN | (extra), nullptr}
#define NR_ADD(table, is_function) KWO_SysRtnAdd(table, is_function, sizeof table / sizeof table[0])

// The computation type FLOAT or DOUBLE from the DOUBLE keyword and the
// arguments (null entries skipped).
int comp_type(int double_given, int double_value, std::initializer_list<KWO_VARIABLE *> args);
// Same with FLOAT, DOUBLE, COMPLEX and DCOMPLEX allowed.
int comp_type_complex(int double_given, int double_value, std::initializer_list<KWO_VARIABLE *> args);

// The argument converted to type (when it differs) and transposed when asked.
Held convert(KWO_VARIABLE *v, int type, bool transpose = false);
// As convert, but always a temporary of its own (a copy when needed).
Held convert_copy(KWO_VARIABLE *v, int type, bool transpose = false);
// A scalar working value becomes a one-element vector (arrays stay).
void ensure_array(Held &h);
// The answer from the working array w: the array itself, or its one element
// as a scalar when the caller's argument was a scalar.
KWO_VARIABLE *answer_like(bool scalar, Held &w);
// A new array of type with the given dimensions (zeroed when asked).
Held make_array(int type, std::initializer_list<KWO_MEMINT> dims, bool zero = false);
Held make_vector(int type, KWO_MEMINT n, bool zero = false);
// The working matrix transposed (replacing the held temporary).
void transpose_held(Held &h);
// Fails at once when an output argument is not a named variable; frees its old value.
void prepare_output(KWO_VARIABLE *v, int type = TYP_LONG);
// Refuses an input array that an output named by the same variable has just
// replaced by a scalar: its old data is gone.
void input_kept(KWO_VARIABLE *v);
// The same for an input held as the caller's own array (already made an
// array when it was a scalar).
void held_kept(const Held &h);
// KWO_EzCall, refusing a read argument that a written-only argument named by
// the same variable has just freed.
void ez_call(int argc, KWO_VARIABLE *argv[], KWO_EZ_ARG d[]);
// Refuses an argument that is not a named variable (KWO_M_NOEXPR).
void need_named(KWO_VARIABLE *v);
// The type code of a kernel's element type.
template <class T>
constexpr int type_of() {
  return sizeof(T) == sizeof(float) ? TYP_FLOAT : TYP_DOUBLE;
}
// Stores a LONG scalar into var.
void store_long(KWO_VARIABLE *var, KWO_LONG value);
// Stores a scalar of the computation type into var.
void store_real(KWO_VARIABLE *var, int type, double value);

// Checks that an index vector holds values in [lo, hi] ("Out of range
// subscript encountered").
void check_index(KWO_VARIABLE *idx, KWO_LONG64 lo, KWO_LONG64 hi);

// A user function of the language called from a kernel. The record belongs to
// this call, so calls nest freely. Arrays made by arg_wrap show the user
// function the kernel's own values (its assignments to elements reach the
// kernel); one that outlives the call is given a copy of its own.
class UserFn {
 public:
  UserFn(KWO_VARIABLE *name_var, int argc);
  // Calls the function with the arguments and copies its result (converted to
  // type, exactly n elements) to out.
  void call(int type, void *out, KWO_MEMINT n, std::initializer_list<KWO_VARIABLE *> args);
  const char *name() const;

 private:
  KWO_CALL_RECORD rec_;
};

// Temporaries handed to a user function: a scalar, or an array copy of data.
KWO_VARIABLE *arg_scalar(int type, const void *value);
KWO_VARIABLE *arg_vector(int type, const void *data, KWO_MEMINT n);
// A vector over the kernel's memory at data (n elements, no copy), for UserFn::call.
KWO_VARIABLE *arg_wrap(int type, void *data, KWO_MEMINT n);

// Dense kernels shared between families (FLOAT and DOUBLE instantiations).
template <class T>
void ludcmp(Mat1<T> a, KWO_MEMINT n, Vec1<KWO_LONG64> indx, T *d);
template <class T>
void lubksb(Mat1<T> a, KWO_MEMINT n, Vec1<KWO_LONG64> indx, Vec1<T> b);

// Registration of each family's routine rows.
void register_lu(void);
void register_chol(void);
void register_svd(void);
void register_eigen(void);
void register_sparse(void);
void register_quad(void);
void register_spline(void);
void register_roots(void);
void register_solve(void);
void register_misc(void);
void register_grg2(void);

}  // namespace kwo_nr

#endif
