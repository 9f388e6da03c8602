// What the LA_* routines share: the LAPACK prototypes (64-bit integers),
// the precision choice, the argument checks, working copies in LAPACK's
// column order and the handling of LAPACK's INFO.
#ifndef KWO_LAPACK_GLUE_H
#define KWO_LAPACK_GLUE_H

#include <cfenv>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "kwo.h"

using la_int = int64_t;
using la_c = std::complex<float>;
using la_z = std::complex<double>;

// The library's Fortran entry points. Character arguments carry their hidden
// lengths at the end, as the Fortran compiler that built the library expects.
extern "C" {
#define LA_DECL_REAL(p, T)                                                                                           \
  void p##potrf_(const char *, const la_int *, T *, const la_int *, la_int *, size_t);                               \
  void p##potrs_(const char *, const la_int *, const la_int *, const T *, const la_int *, T *, const la_int *,        \
                 la_int *, size_t);                                                                                  \
  void p##getrf_(const la_int *, const la_int *, T *, const la_int *, la_int *, la_int *);                           \
  void p##getrs_(const char *, const la_int *, const la_int *, const T *, const la_int *, const la_int *, T *,        \
                 const la_int *, la_int *, size_t);                                                                  \
  void p##getri_(const la_int *, T *, const la_int *, const la_int *, T *, const la_int *, la_int *);                \
  void p##gttrf_(const la_int *, T *, T *, T *, T *, la_int *, la_int *);                                            \
  void p##gttrs_(const char *, const la_int *, const la_int *, const T *, const T *, const T *, const T *,            \
                 const la_int *, T *, const la_int *, la_int *, size_t);
LA_DECL_REAL(s, float)
LA_DECL_REAL(d, double)
LA_DECL_REAL(c, la_c)
LA_DECL_REAL(z, la_z)
#undef LA_DECL_REAL

// The refine and condition routines take IWORK for real types and RWORK
// (real values) for complex ones: the last work argument is void here.
#define LA_DECL_REFINE(p, T, R)                                                                                      \
  void p##porfs_(const char *, const la_int *, const la_int *, const T *, const la_int *, const T *, const la_int *,  \
                 const T *, const la_int *, T *, const la_int *, R *, R *, T *, void *, la_int *, size_t);           \
  void p##gerfs_(const char *, const la_int *, const la_int *, const T *, const la_int *, const T *, const la_int *,  \
                 const la_int *, const T *, const la_int *, T *, const la_int *, R *, R *, T *, void *, la_int *,     \
                 size_t);                                                                                            \
  void p##gtrfs_(const char *, const la_int *, const la_int *, const T *, const T *, const T *, const T *, const T *,  \
                 const T *, const T *, const la_int *, const T *, const la_int *, T *, const la_int *, R *, R *, T *, \
                 void *, la_int *, size_t);                                                                          \
  void p##gecon_(const char *, const la_int *, const T *, const la_int *, const R *, R *, T *, void *, la_int *,      \
                 size_t);                                                                                            \
  R p##lange_(const char *, const la_int *, const la_int *, const T *, const la_int *, R *, size_t);
LA_DECL_REFINE(s, float, float)
LA_DECL_REFINE(d, double, double)
LA_DECL_REFINE(c, la_c, float)
LA_DECL_REFINE(z, la_z, double)
#undef LA_DECL_REFINE

#define LA_DECL_BLAS(p, T)                                                                                           \
  void p##gemm_(const char *, const char *, const la_int *, const la_int *, const la_int *, const T *, const T *,      \
                const la_int *, const T *, const la_int *, const T *, T *, const la_int *, size_t, size_t);            \
  void p##axpy_(const la_int *, const T *, const T *, const la_int *, T *, const la_int *);
LA_DECL_BLAS(s, float)
LA_DECL_BLAS(d, double)
LA_DECL_BLAS(c, la_c)
LA_DECL_BLAS(z, la_z)
#undef LA_DECL_BLAS

// Least squares and the singular value decomposition. The complex members
// take RWORK where the real ones do not: they are declared apart.
#define LA_DECL_LSQ(p, T, R)                                                                                        \
  void p##gels_(const char *, const la_int *, const la_int *, const la_int *, T *, const la_int *, T *,              \
                const la_int *, T *, const la_int *, la_int *, size_t);                                             \
  void p##gglse_(const la_int *, const la_int *, const la_int *, T *, const la_int *, T *, const la_int *, T *, T *, \
                 T *, T *, const la_int *, la_int *);                                                               \
  void p##ggglm_(const la_int *, const la_int *, const la_int *, T *, const la_int *, T *, const la_int *, T *, T *, \
                 T *, T *, const la_int *, la_int *);
LA_DECL_LSQ(s, float, float)
LA_DECL_LSQ(d, double, double)
LA_DECL_LSQ(c, la_c, float)
LA_DECL_LSQ(z, la_z, double)
#undef LA_DECL_LSQ
#define LA_DECL_LSQ_REAL(p, T)                                                                                        \
  void p##gelsy_(const la_int *, const la_int *, const la_int *, T *, const la_int *, T *, const la_int *, la_int *,   \
                 const T *, la_int *, T *, const la_int *, la_int *);                                                  \
  void p##gelss_(const la_int *, const la_int *, const la_int *, T *, const la_int *, T *, const la_int *, T *,        \
                 const T *, la_int *, T *, const la_int *, la_int *);                                                  \
  void p##gelsd_(const la_int *, const la_int *, const la_int *, T *, const la_int *, T *, const la_int *, T *,        \
                 const T *, la_int *, T *, const la_int *, la_int *, la_int *);                                        \
  void p##gesvd_(const char *, const char *, const la_int *, const la_int *, T *, const la_int *, T *, T *,            \
                 const la_int *, T *, const la_int *, T *, const la_int *, la_int *, size_t, size_t);                  \
  void p##gesdd_(const char *, const la_int *, const la_int *, T *, const la_int *, T *, T *, const la_int *, T *,     \
                 const la_int *, T *, const la_int *, la_int *, la_int *, size_t);
LA_DECL_LSQ_REAL(s, float)
LA_DECL_LSQ_REAL(d, double)
#undef LA_DECL_LSQ_REAL
#define LA_DECL_LSQ_CPLX(p, T, R)                                                                                     \
  void p##gelsy_(const la_int *, const la_int *, const la_int *, T *, const la_int *, T *, const la_int *, la_int *,   \
                 const R *, la_int *, T *, const la_int *, R *, la_int *);                                             \
  void p##gelss_(const la_int *, const la_int *, const la_int *, T *, const la_int *, T *, const la_int *, R *,        \
                 const R *, la_int *, T *, const la_int *, R *, la_int *);                                             \
  void p##gelsd_(const la_int *, const la_int *, const la_int *, T *, const la_int *, T *, const la_int *, R *,        \
                 const R *, la_int *, T *, const la_int *, R *, la_int *, la_int *);                                   \
  void p##gesvd_(const char *, const char *, const la_int *, const la_int *, T *, const la_int *, R *, T *,            \
                 const la_int *, T *, const la_int *, T *, const la_int *, R *, la_int *, size_t, size_t);             \
  void p##gesdd_(const char *, const la_int *, const la_int *, T *, const la_int *, R *, T *, const la_int *, T *,     \
                 const la_int *, T *, const la_int *, R *, la_int *, la_int *, size_t);
LA_DECL_LSQ_CPLX(c, la_c, float)
LA_DECL_LSQ_CPLX(z, la_z, double)
#undef LA_DECL_LSQ_CPLX

// Symmetric and Hermitian eigenproblems.
#define LA_DECL_SYM(p, T)                                                                                           \
  void p##syevx_(const char *, const char *, const char *, const la_int *, T *, const la_int *, const T *, const T *, \
                 const la_int *, const la_int *, const T *, la_int *, T *, T *, const la_int *, T *, const la_int *,  \
                 la_int *, la_int *, la_int *, size_t, size_t, size_t);                                             \
  void p##syevr_(const char *, const char *, const char *, const la_int *, T *, const la_int *, const T *, const T *, \
                 const la_int *, const la_int *, const T *, la_int *, T *, T *, const la_int *, la_int *, T *,        \
                 const la_int *, la_int *, const la_int *, la_int *, size_t, size_t, size_t);                       \
  void p##syevd_(const char *, const char *, const la_int *, T *, const la_int *, T *, T *, const la_int *, la_int *, \
                 const la_int *, la_int *, size_t, size_t);                                                         \
  void p##sygvx_(const la_int *, const char *, const char *, const char *, const la_int *, T *, const la_int *, T *,  \
                 const la_int *, const T *, const T *, const la_int *, const la_int *, const T *, la_int *, T *, T *, \
                 const la_int *, T *, const la_int *, la_int *, la_int *, la_int *, size_t, size_t, size_t);        \
  void p##sygvd_(const la_int *, const char *, const char *, const la_int *, T *, const la_int *, T *,               \
                 const la_int *, T *, T *, const la_int *, la_int *, const la_int *, la_int *, size_t, size_t);     \
  void p##sytrd_(const char *, const la_int *, T *, const la_int *, T *, T *, T *, T *, const la_int *, la_int *,    \
                 size_t);                                                                                           \
  void p##orgtr_(const char *, const la_int *, T *, const la_int *, const T *, T *, const la_int *, la_int *, size_t);
LA_DECL_SYM(s, float)
LA_DECL_SYM(d, double)
#undef LA_DECL_SYM
#define LA_DECL_HER(p, T, R)                                                                                        \
  void p##heevx_(const char *, const char *, const char *, const la_int *, T *, const la_int *, const R *, const R *, \
                 const la_int *, const la_int *, const R *, la_int *, R *, T *, const la_int *, T *, const la_int *,  \
                 R *, la_int *, la_int *, la_int *, size_t, size_t, size_t);                                        \
  void p##heevr_(const char *, const char *, const char *, const la_int *, T *, const la_int *, const R *, const R *, \
                 const la_int *, const la_int *, const R *, la_int *, R *, T *, const la_int *, la_int *, T *,        \
                 const la_int *, R *, const la_int *, la_int *, const la_int *, la_int *, size_t, size_t, size_t);  \
  void p##heevd_(const char *, const char *, const la_int *, T *, const la_int *, R *, T *, const la_int *, R *,      \
                 const la_int *, la_int *, const la_int *, la_int *, size_t, size_t);                               \
  void p##hegvx_(const la_int *, const char *, const char *, const char *, const la_int *, T *, const la_int *, T *,  \
                 const la_int *, const R *, const R *, const la_int *, const la_int *, const R *, la_int *, R *, T *, \
                 const la_int *, T *, const la_int *, R *, la_int *, la_int *, la_int *, size_t, size_t, size_t);   \
  void p##hegvd_(const la_int *, const char *, const char *, const la_int *, T *, const la_int *, T *,               \
                 const la_int *, R *, T *, const la_int *, R *, const la_int *, la_int *, const la_int *, la_int *,  \
                 size_t, size_t);                                                                                   \
  void p##hetrd_(const char *, const la_int *, T *, const la_int *, R *, R *, T *, T *, const la_int *, la_int *,    \
                 size_t);                                                                                           \
  void p##ungtr_(const char *, const la_int *, T *, const la_int *, const T *, T *, const la_int *, la_int *, size_t);
LA_DECL_HER(c, la_c, float)
LA_DECL_HER(z, la_z, double)
#undef LA_DECL_HER
#define LA_DECL_STEQR(p, T, R) \
  void p##steqr_(const char *, const la_int *, R *, R *, T *, const la_int *, R *, la_int *, size_t);
LA_DECL_STEQR(s, float, float)
LA_DECL_STEQR(d, double, double)
LA_DECL_STEQR(c, la_c, float)
LA_DECL_STEQR(z, la_z, double)
#undef LA_DECL_STEQR

// Nonsymmetric eigenproblems. Logical arguments are 64-bit integers.
#define LA_DECL_GEN_REAL(p, T)                                                                                       \
  void p##geevx_(const char *, const char *, const char *, const char *, const la_int *, T *, const la_int *, T *,   \
                 T *, T *, const la_int *, T *, const la_int *, la_int *, la_int *, T *, T *, T *, T *, T *,          \
                 const la_int *, la_int *, la_int *, size_t, size_t, size_t, size_t);                               \
  void p##ggevx_(const char *, const char *, const char *, const char *, const la_int *, T *, const la_int *, T *,   \
                 const la_int *, T *, T *, T *, T *, const la_int *, T *, const la_int *, la_int *, la_int *, T *, T *, \
                 T *, T *, T *, T *, T *, const la_int *, la_int *, la_int *, la_int *, size_t, size_t, size_t, size_t); \
  void p##hseqr_(const char *, const char *, const la_int *, const la_int *, const la_int *, T *, const la_int *, T *, \
                 T *, T *, const la_int *, T *, const la_int *, la_int *, size_t, size_t);                           \
  void p##orghr_(const la_int *, const la_int *, const la_int *, T *, const la_int *, const T *, T *,                \
                 const la_int *, la_int *);
LA_DECL_GEN_REAL(s, float)
LA_DECL_GEN_REAL(d, double)
#undef LA_DECL_GEN_REAL
#define LA_DECL_GEN_CPLX(p, T, R)                                                                                    \
  void p##geevx_(const char *, const char *, const char *, const char *, const la_int *, T *, const la_int *, T *,   \
                 T *, const la_int *, T *, const la_int *, la_int *, la_int *, R *, R *, R *, R *, T *,               \
                 const la_int *, R *, la_int *, size_t, size_t, size_t, size_t);                                    \
  void p##ggevx_(const char *, const char *, const char *, const char *, const la_int *, T *, const la_int *, T *,   \
                 const la_int *, T *, T *, T *, const la_int *, T *, const la_int *, la_int *, la_int *, R *, R *, R *, \
                 R *, R *, R *, T *, const la_int *, R *, la_int *, la_int *, la_int *, size_t, size_t, size_t,        \
                 size_t);                                                                                            \
  void p##hseqr_(const char *, const char *, const la_int *, const la_int *, const la_int *, T *, const la_int *, T *, \
                 T *, const la_int *, T *, const la_int *, la_int *, size_t, size_t);                                \
  void p##unghr_(const la_int *, const la_int *, const la_int *, T *, const la_int *, const T *, T *,                \
                 const la_int *, la_int *);
LA_DECL_GEN_CPLX(c, la_c, float)
LA_DECL_GEN_CPLX(z, la_z, double)
#undef LA_DECL_GEN_CPLX
#define LA_DECL_BAL(p, T, R)                                                                                         \
  void p##gebal_(const char *, const la_int *, T *, const la_int *, la_int *, la_int *, R *, la_int *, size_t);      \
  void p##gehrd_(const la_int *, const la_int *, const la_int *, T *, const la_int *, T *, T *, const la_int *,      \
                 la_int *);
LA_DECL_BAL(s, float, float)
LA_DECL_BAL(d, double, double)
LA_DECL_BAL(c, la_c, float)
LA_DECL_BAL(z, la_z, double)
#undef LA_DECL_BAL

// Eigenvectors from the Schur form.
#define LA_DECL_TREVC_REAL(p, T)                                                                                     \
  void p##trevc_(const char *, const char *, la_int *, const la_int *, const T *, const la_int *, T *,               \
                 const la_int *, T *, const la_int *, const la_int *, la_int *, T *, la_int *, size_t, size_t);     \
  void p##trsna_(const char *, const char *, const la_int *, const la_int *, const T *, const la_int *, const T *,   \
                 const la_int *, const T *, const la_int *, T *, T *, const la_int *, la_int *, T *,                 \
                 const la_int *, la_int *, la_int *, size_t, size_t);
LA_DECL_TREVC_REAL(s, float)
LA_DECL_TREVC_REAL(d, double)
#undef LA_DECL_TREVC_REAL
#define LA_DECL_TREVC_CPLX(p, T, R)                                                                                  \
  void p##trevc_(const char *, const char *, la_int *, const la_int *, T *, const la_int *, T *, const la_int *,     \
                 T *, const la_int *, const la_int *, la_int *, T *, R *, la_int *, size_t, size_t);                \
  void p##trsna_(const char *, const char *, const la_int *, const la_int *, const T *, const la_int *, const T *,   \
                 const la_int *, const T *, const la_int *, R *, R *, const la_int *, la_int *, T *,                 \
                 const la_int *, R *, la_int *, size_t, size_t);
LA_DECL_TREVC_CPLX(c, la_c, float)
LA_DECL_TREVC_CPLX(z, la_z, double)
#undef LA_DECL_TREVC_CPLX
#define LA_DECL_GEBAK(p, T, R)                                                                                       \
  void p##gebak_(const char *, const char *, const la_int *, const la_int *, const la_int *, const R *,             \
                 const la_int *, T *, const la_int *, la_int *, size_t, size_t);                                    \
  void p##gemv_(const char *, const la_int *, const la_int *, const T *, const T *, const la_int *, const T *,       \
                const la_int *, const T *, T *, const la_int *, size_t);
LA_DECL_GEBAK(s, float, float)
LA_DECL_GEBAK(d, double, double)
LA_DECL_GEBAK(c, la_c, float)
LA_DECL_GEBAK(z, la_z, double)
#undef LA_DECL_GEBAK

int openblas_get_num_threads(void);
void openblas_set_num_threads(int);
}

namespace kwo_lapack {

extern KWO_MSG_BLOCK *g_block;

// The module's messages, by their place in the block.
enum {
  M_OPTION_BADVAL = 0,
  M_NO_CONVERGE = -1,
  M_SINGULAR = -2,
  M_NOTPOSDEF = -3,
  M_ARRAY_SAMEDIMS = -4,
  M_ARRAY_ONLY1DIM = -5,
};

// The real type of a computation type's precision.
template <typename T>
struct Real {
  using type = T;
};
template <typename R>
struct Real<std::complex<R>> {
  using type = R;
};
template <typename T>
using real_t = typename Real<T>::type;
template <typename T>
inline constexpr bool is_complex_v = !std::is_same_v<T, real_t<T>>;

// FLOAT, DOUBLE, COMPLEX or DCOMPLEX from the first argument's type and the
// DOUBLE keyword.
int computation_type(const KWO_VARIABLE *first, int double_given, KWO_LONG dbl);
int real_type(int t);

// Checks; each long-jumps with the core's or the module's message.
void argument_check(KWO_VARIABLE *v);
KWO_MEMINT matrix_check(KWO_VARIABLE *v);                  // square: answers n
KWO_MEMINT rhs_check(KWO_VARIABLE *b, KWO_MEMINT n);       // answers NRHS
void same_dims_check(KWO_VARIABLE *x, KWO_VARIABLE *ref);
void vector_check(KWO_VARIABLE *v, KWO_MEMINT k);
KWO_MEMINT one_dim_check(KWO_VARIABLE *v);                 // answers the element count

template <typename T>
T *data_of(KWO_VARIABLE *v) {
  return reinterpret_cast<T *>(v->value.arr->data);
}

// Temporaries one call owns, freed however the call ends.
class Owned {
 public:
  Owned() = default;
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  ~Owned();
  KWO_VARIABLE *add(KWO_VARIABLE *v);
  void release(KWO_VARIABLE *v);  // the temporary leaves this call (result or handed over)
  // The transposed copy of v in type t, owned.
  KWO_VARIABLE *work_copy(KWO_VARIABLE *v, int t);
  // v converted to type t without transposition; v itself when it already
  // has that type (then nothing is owned).
  KWO_VARIABLE *convert(KWO_VARIABLE *v, int t);
  // A zero-filled temporary vector, owned.
  KWO_VARIABLE *vector(int type, KWO_MEMINT n);
  // v in type t as a temporary of this call: a copy when v already has
  // that type, so the library may overwrite it.
  KWO_VARIABLE *private_copy(KWO_VARIABLE *v, int t);
  // Scratch of n elements of size esz, owned.
  char *scratch(KWO_MEMINT n, KWO_MEMINT esz);
  // An output the library is about to fill: handed to dst at once, unless
  // dst is one of busy (an input the library works on in place, or another
  // output): storing into it now would free storage the library still
  // writes. Such an output stays owned until attach_pending(). Answers the
  // storage the library is to fill.
  void *attach(KWO_VARIABLE *tmp, KWO_VARIABLE *dst, std::initializer_list<const KWO_VARIABLE *> busy);
  // Hands the outputs that attach() held back to their variables, in order.
  void attach_pending();

 private:
  std::vector<KWO_VARIABLE *> temps_;
  std::vector<std::pair<KWO_VARIABLE *, KWO_VARIABLE *>> pending_;
};

// The transpose of v as a new temporary.
KWO_VARIABLE *transposed(KWO_VARIABLE *v);
// The working copy w, transposed back, as the result (w stays owned).
KWO_VARIABLE *result_of(KWO_VARIABLE *w);
// An output argument receives the working copy w in the language's order.
void deliver(Owned &own, KWO_VARIABLE *w, KWO_VARIABLE *arg);
// Hands a temporary to an output variable and answers the variable's data
// as they are afterwards: the core may copy into an array the variable
// already had instead of taking the temporary's block.
void *hand_over(Owned &own, KWO_VARIABLE *tmp, KWO_VARIABLE *dst);

// Stores a real value of type r (FLOAT or DOUBLE) into a variable.
void store_real(KWO_VARIABLE *v, int r, double value);
// Keyword outputs that a call fills: one real per right-hand side, kept by
// the call and stored into the keyword's variable at its end (a scalar for a
// single right-hand side when scalar_one is set).
template <typename R>
struct RealOutput {
  std::vector<R> values;
  explicit RealOutput(KWO_MEMINT n) : values(static_cast<size_t>(n), R(0)) {}
  R *data() { return values.data(); }
  void store(Owned &own, KWO_VARIABLE *kw, int r, bool scalar_one) {
    if (!kw) return;
    if (scalar_one) {
      store_real(kw, r, static_cast<double>(values[0]));
      return;
    }
    KWO_VARIABLE *v = own.vector(r, static_cast<KWO_MEMINT>(values.size()));
    std::copy(values.begin(), values.end(), data_of<R>(v));
    hand_over(own, v, kw);
  }
};

// INFO of a routine with STATUS: stored when STATUS is given, else a message
// (positive_code for INFO > 0, OPTION_BADVAL for INFO < 0).
void report_status(la_int info, KWO_VARIABLE *status, int positive_code);
// INFO of a routine without STATUS: any non-zero value is reported.
void report_info(la_int info);

// The library raises floating-point exception flags of its own as it works
// (its eigenvalue and least-squares drivers divide by zero, underflow and
// make NaNs on purpose while probing), and they are not the program's
// arithmetic. Every library call runs inside one of these: the flags
// pending before it stay, the library's are dropped, and with traps on the
// library runs without them. Scopes hold library calls only, no messages.
class LibraryFlags {
 public:
  LibraryFlags() { std::feholdexcept(&env_); }
  ~LibraryFlags() { std::fesetenv(&env_); }
  LibraryFlags(const LibraryFlags &) = delete;
  LibraryFlags &operator=(const LibraryFlags &) = delete;

 private:
  std::fenv_t env_;
};

// Calls f with a null pointer of the C++ type of computation type t.
template <typename F>
void dispatch(int t, F &&f) {
  switch (t) {
    case TYP_FLOAT: f(static_cast<float *>(nullptr)); break;
    case TYP_DOUBLE: f(static_cast<double *>(nullptr)); break;
    case TYP_COMPLEX: f(static_cast<la_c *>(nullptr)); break;
    default: f(static_cast<la_z *>(nullptr)); break;
  }
}

// The size a workspace query answered: a single-precision answer is rounded
// up, since a FLOAT above 2^24 can be below the count LAPACK meant.
template <typename T>
la_int workspace_size(const T &answer) {
  const double v = static_cast<double>(std::real(answer));
  if (sizeof(real_t<T>) == 4) return static_cast<la_int>(v * (1.0 + 1.2e-7)) + 1;
  return static_cast<la_int>(v);
}

// The routines of the linear-systems family.
KWO_VARIABLE *la_cholsol(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *la_cholmprove(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *la_lusol(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *la_lumprove(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *la_trisol(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *la_trimprove(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *la_invert(int argc, KWO_VARIABLE *argv[], char *argk);
void la_choldc(int argc, KWO_VARIABLE *argv[], char *argk);
void la_ludc(int argc, KWO_VARIABLE *argv[], char *argk);
void la_tridc(int argc, KWO_VARIABLE *argv[], char *argk);

// Least squares and the singular value decomposition.
KWO_VARIABLE *la_least_squares(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *la_least_square_equality(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *la_gm_linear_model(int argc, KWO_VARIABLE *argv[], char *argk);
void la_svd(int argc, KWO_VARIABLE *argv[], char *argk);

// Nonsymmetric eigenproblems.
KWO_VARIABLE *la_eigenproblem(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *la_elmhes(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *la_hqr(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *la_eigenvec(int argc, KWO_VARIABLE *argv[], char *argk);
// Complex eigenvectors from LAPACK's real storage of conjugate pairs: w
// marks the first column of each pair; V has n rows and k columns.
template <typename R>
KWO_VARIABLE *la_unpack_eigenvectors(Owned &own, const R *w, const R *v, la_int n, la_int k);

// Symmetric eigenproblems.
KWO_VARIABLE *la_eigenql(int argc, KWO_VARIABLE *argv[], char *argk);
void la_trired(int argc, KWO_VARIABLE *argv[], char *argk);
void la_triql(int argc, KWO_VARIABLE *argv[], char *argk);

// The Fourier transform.
void fft_start();
void fft_stop();  // frees the cached plans and FFTW's own state
KWO_VARIABLE *mkl_fft(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *armpl_fft(int argc, KWO_VARIABLE *argv[], char *argk);

// The BLAS procedures and the thread decision.
int la_use_thread_pool(KWO_LONG64 n, const KWO_TPOOL_PARAMS *params, int *nthreads_out);
void blas_axpy(int argc, KWO_VARIABLE *argv[]);
void blas_gemm(int argc, KWO_VARIABLE *argv[], char *argk);

}  // namespace kwo_lapack

#endif
