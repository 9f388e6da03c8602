// BLAS_AXPY and BLAS_GEMM, and the decision how many library threads a call
// may use.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "la_glue.h"

namespace kwo_lapack {
namespace {

// Adds scaled vectors into an array and multiplies matrices, both writing straight into the
// caller's first argument. Each routine checks its arguments first, converts the other operands to
// the type of the output variable and leaves the temporaries to an Owned object, then calls the
// BLAS routine for that type. Integer types have no BLAS routine, so the vector update has a loop
// of its own for them. The matrix product also asks la_use_thread_pool whether the work is large
// enough for several threads, and raises the library's thread count just for that call.
enum {
  // The values are negated zero-based places in the module's message table and must move with it:
  // -7 is the eighth entry.
  M_AXPY_A4RANGE = -7,
  M_AXPY_A5DIM = -8,
  M_AXPY_A5NEG = -9,
  M_AXPY_A5TOOBIG = -10,
  M_AXPY_A5RANGE = -11,
  M_AXPY_A7RANGE = -12,
  M_AXPY_A3LEN = -13,
  M_AXPY_A5A3LEN = -14,
  M_AXPY_A2NOT1ELT = -15,
  M_GEMM_BADTYPE = -17,
  M_GEMM_BADSHAREDDIM = -18,
  M_GEMM_BADDIMS = -19,
};

// A scalar counts as one element, so scalars and one-element arrays pass the same length checks.
KWO_MEMINT n_elts(const KWO_VARIABLE *v) { return (v->flags & VAR_ARRAY) ? v->value.arr->n_elts : 1; }
// A scalar's value lies inside the variable itself, so the pointer is good only while that
// variable lives and keeps its type.
char *data_ptr(KWO_VARIABLE *v) {
  return (v->flags & VAR_ARRAY) ? reinterpret_cast<char *>(v->value.arr->data) : reinterpret_cast<char *>(v->value.bytes);
}

// A result written to a temporary or a constant would be lost to the caller, so such outputs are
// refused.
bool is_expression(const KWO_VARIABLE *v) { return (v->flags & (VAR_TEMPORARY | VAR_CONSTANT)) != 0; }

// y[i*incy] += a * x[i*incx] in the element type, wrapping at its width:
// the arithmetic runs in the unsigned type of the same width.
template <typename T>
void int_axpy(KWO_MEMINT n, T a, const T *x, KWO_MEMINT incx, T *y, KWO_MEMINT incy) {
  using U = std::make_unsigned_t<T>;
  if (n <= 0 || a == 0) return;
  const U ua = static_cast<U>(a);
  auto add = [&](KWO_MEMINT ix, KWO_MEMINT iy) {
    // The casts back to U cut each step to the element width. With bytes, y = 200, a = 2 and x =
    // 100 give 200 + 200 = 400, stored as 400 - 256 = 144.
    y[iy] = static_cast<T>(static_cast<U>(static_cast<U>(y[iy]) + static_cast<U>(ua * static_cast<U>(x[ix]))));
  };
  if (incx == 1 && incy == 1) {
    // The remainder goes first, so that the unrolled loop gets a multiple of four: n = 10 handles
    // 0 and 1 here, then 2 to 5 and 6 to 9.
    const KWO_MEMINT m = n % 4;
    for (KWO_MEMINT i = 0; i < m; ++i) add(i, i);
    for (KWO_MEMINT i = m; i < n; i += 4) {
      add(i, i);
      add(i + 1, i + 1);
      add(i + 2, i + 2);
      add(i + 3, i + 3);
    }
    return;
  }
  // As in BLAS, a negative increment starts at the far end: n = 4 and incx = -2 start at (1 - 4) *
  // -2 = 6 and visit 6, 4, 2, 0.
  KWO_MEMINT ix = incx < 0 ? (1 - n) * incx : 0, iy = incy < 0 ? (1 - n) * incy : 0;
  for (KWO_MEMINT i = 0; i < n; ++i, ix += incx, iy += incy) add(ix, iy);
}

// One AXPY over n elements of Y's type t.
void axpy(int t, KWO_MEMINT n, const void *a, const void *x, void *y, KWO_MEMINT incy) {
  // The Fortran interface takes its arguments by address, so the counts need variables of the
  // library's integer type. X is contiguous; only Y is strided.
  const la_int N = n, one = 1, inc = incy;
  switch (t) {
    case TYP_FLOAT: saxpy_(&N, static_cast<const float *>(a), static_cast<const float *>(x), &one, static_cast<float *>(y), &inc); break;
    case TYP_DOUBLE: daxpy_(&N, static_cast<const double *>(a), static_cast<const double *>(x), &one, static_cast<double *>(y), &inc); break;
    case TYP_COMPLEX: caxpy_(&N, static_cast<const la_c *>(a), static_cast<const la_c *>(x), &one, static_cast<la_c *>(y), &inc); break;
    case TYP_DCOMPLEX: zaxpy_(&N, static_cast<const la_z *>(a), static_cast<const la_z *>(x), &one, static_cast<la_z *>(y), &inc); break;
#define INT_CASE(code, T) \
  case code: int_axpy<T>(n, *static_cast<const T *>(a), static_cast<const T *>(x), 1, static_cast<T *>(y), incy); break;
    INT_CASE(TYP_BYTE, UCHAR)
    INT_CASE(TYP_INT, int16_t)
    INT_CASE(TYP_UINT, uint16_t)
    INT_CASE(TYP_LONG, int32_t)
    INT_CASE(TYP_ULONG, uint32_t)
    INT_CASE(TYP_LONG64, int64_t)
    INT_CASE(TYP_ULONG64, uint64_t)
#undef INT_CASE
    default: KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "unexpected type in BLAS_AXPY");
  }
}

// Must start zeroed: plain_transposes fills in just the two transpose flags, and the other fields
// then have to read as not given.
struct GemmKw {
  int kw_free;
  KWO_VARIABLE *alpha;
  int alpha_given;
  KWO_LONG atranspose;
  KWO_VARIABLE *beta;
  int beta_given;
  KWO_LONG btranspose;
  KWO_TPOOL_PARAMS tp;
};

// ALPHA and BETA arrive as variables, not numbers, because their target type is known only once C
// has been looked at.
KWO_KWDEF gemm_keywords[] = {
    {"ALPHA", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, KWO_KW_GIVEN2(GemmKw, alpha_given),
     KWO_KW_OFFSETOF2(GemmKw, alpha)},
    {"ATRANSPOSE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(GemmKw, atranspose)},
    {"BETA", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, KWO_KW_GIVEN2(GemmKw, beta_given),
     KWO_KW_OFFSETOF2(GemmKw, beta)},
    {"BTRANSPOSE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(GemmKw, btranspose)},
    KWO_KW_TPOOL_ENTRIES(GemmKw),
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// The first two dimensions of an operand (a scalar is 1 x 1).
void dims2(const KWO_VARIABLE *v, KWO_MEMINT &d0, KWO_MEMINT &d1) {
  // A one-dimensional array of n elements counts as n x 1, since the second dimension stays 1.
  // Dimensions beyond the second are not looked at.
  d0 = d1 = 1;
  if (!(v->flags & VAR_ARRAY)) return;
  d0 = v->value.arr->dim[0];
  if (v->value.arr->n_dim > 1) d1 = v->value.arr->dim[1];
}

// The sign of the keyword chooses: 1 gives the transpose, -1 the conjugate transpose, 0 the matrix
// as it is.
char letter(KWO_LONG t) { return t > 0 ? 'T' : (t < 0 ? 'C' : 'N'); }

bool overlaps(KWO_VARIABLE *a, KWO_VARIABLE *c) {
  const char *p = data_ptr(a), *q = data_ptr(c);
  const KWO_MEMINT la = n_elts(a) * KWO_TypeSizeFunc(a->type), lc = n_elts(c) * KWO_TypeSizeFunc(c->type);
  // Both byte ranges are half open, so arrays that merely touch do not overlap: bytes 0 to 39 and
  // 40 to 79 give false.
  return p < q + lc && q < p + la;
}

// The library's thread count for the calls made while it lives.
// Changing the count is skipped when it already has the value asked for:
// small products are then not slowed by the library's thread bookkeeping.
struct Threads {
  int saved, wanted;
  // The old count is read before it is changed, so the destructor can restore it when the scope
  // ends.
  explicit Threads(int n) : saved(openblas_get_num_threads()), wanted(n) {
    if (wanted != saved) openblas_set_num_threads(wanted);
  }
  ~Threads() {
    if (wanted != saved) openblas_set_num_threads(saved);
  }
};

}  // namespace

// Answers 1 when n elements of work lie within the thread pool's limits, else 0. The keyword
// limits in params win over those in !CPU, and params may be null.
int la_use_thread_pool(KWO_LONG64 n, const KWO_TPOOL_PARAMS *params, int *nthreads_out) {
  // The record of a system variable lives as long as the process; its value
  // is read afresh on every call, so changes made through CPU count.
  static KWO_SYSVAR *rec = nullptr;
  if (!rec) rec = KWO_SysvarLookupStr("!CPU");
  if (!rec || !rec->data) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "!CPU is not defined");
  const auto *cpu = static_cast<const KWO_SYSV_CPU *>(rec->data);
  const KWO_LONG64 nthreads = cpu->tpool_nthreads;
  // Stored before the tests below, so the caller gets the count even when the answer is 0.
  if (nthreads_out) *nthreads_out = static_cast<int>(nthreads);
  if (nthreads <= 1) return 0;
  if (params && params->nothread_present && params->nothread) return 0;
  // A minimum given by keyword is raised to the thread count, so there is at least one element for
  // each thread: a minimum of 1 with 8 threads becomes 8.
  const KWO_LONG64 min = (params && params->min_present) ? std::max(params->min_elts, nthreads) : cpu->tpool_min_elts;
  if (n < min) return 0;
  const KWO_LONG64 max =
      (params && params->max_present) ? std::max<KWO_LONG64>(params->max_elts, 0) : cpu->tpool_max_elts;
  // A maximum of 0 means no upper limit, and a negative keyword value has been raised to 0 above.
  return (max == 0 || n <= max) ? 1 : 0;
}

// The arguments are Y, A, X, then optionally D1 and Loc1, which pick one line of Y, then D2 and
// Range, which repeat the update on parallel lines.
void blas_axpy(int argc, KWO_VARIABLE *argv[]) {
  // D1 comes with Loc1 and D2 with Range, so four or six arguments leave half a pair.
  if (argc == 4 || argc == 6) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  KWO_VARIABLE *y = argv[0], *a = argv[1], *x = argv[2];
  KWO_VarEnsureSimple(y);
  if (y->type == TYP_STRING) KWO_MessageVE_NOSTRING(y, MSG_LONGJMP);
  if (is_expression(y)) KWO_MessageVE_NOEXPR(y, MSG_LONGJMP);
  // An undefined Y has no element type to add in.
  if (y->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(y, MSG_LONGJMP);
  const int t = y->type;
  Owned own;
  KWO_VARIABLE *ac = own.convert(a, t);
  if (n_elts(ac) != 1) KWO_MessageVarErrorFromBlock(g_block, M_AXPY_A2NOT1ELT, a, MSG_LONGJMP);
  // Sixteen bytes hold the widest type, double complex. The copy also keeps the factor fixed while
  // Y is written, should A be Y itself.
  unsigned char alpha[16];
  std::memcpy(alpha, data_ptr(ac), static_cast<size_t>(KWO_TypeSizeFunc(t)));
  KWO_VARIABLE *xc = own.convert(x, t);
  const KWO_MEMINT n = n_elts(xc);
  const int ndim = (y->flags & VAR_ARRAY) ? y->value.arr->n_dim : 1;
  // stride[i] is the distance in elements between neighbours along dimension i: dimensions [4, 3,
  // 2] give strides 1, 4, 12, and then 24, the total.
  KWO_MEMINT dims[8] = {1}, stride[9] = {1};
  for (int i = 0; i < ndim; ++i) {
    dims[i] = (y->flags & VAR_ARRAY) ? y->value.arr->dim[i] : 1;
    stride[i + 1] = stride[i] * dims[i];
  }
  const KWO_MEMINT esz = KWO_TypeSizeFunc(t);
  char *ydata = data_ptr(y);
  if (argc == 3) {
    // Without D1 only the element counts must agree; the shapes may differ, as both arrays are
    // walked as flat vectors.
    if (n != n_elts(y)) KWO_MessageVarErrorFromBlock(g_block, M_AXPY_A3LEN, x, MSG_LONGJMP);
    axpy(t, n, alpha, data_ptr(xc), ydata, 1);
    return;
  }
  KWO_VarEnsureSimple(argv[3]);
  KWO_VarEnsureSimple(argv[4]);
  const KWO_LONG d1 = KWO_LongScalar(argv[3]);
  if (d1 < 1 || d1 > ndim) KWO_MessageVarErrorFromBlock(g_block, M_AXPY_A4RANGE, argv[3], MSG_LONGJMP);
  if (n != dims[d1 - 1]) KWO_MessageVarErrorFromBlock(g_block, M_AXPY_A5A3LEN, x, MSG_LONGJMP);
  KWO_VARIABLE *loc = own.convert(argv[4], TYP_LONG64);
  // Loc1 needs an entry for D1's own dimension too. That entry is range-checked below but does not
  // enter the offset, because the line always runs the full dimension.
  if (n_elts(loc) != ndim) KWO_MessageVarErrorFromBlock(g_block, M_AXPY_A5DIM, argv[4], MSG_LONGJMP);
  const auto *l = reinterpret_cast<const KWO_LONG64 *>(data_ptr(loc));
  for (int i = 0; i < ndim; ++i) {
    if (l[i] < 0) KWO_MessageVarErrorFromBlock(g_block, M_AXPY_A5NEG, argv[4], MSG_LONGJMP);
    if (l[i] >= dims[i]) KWO_MessageVarErrorFromBlock(g_block, M_AXPY_A5TOOBIG, argv[4], MSG_LONGJMP);
  }
  // For Y of [4, 3, 2], D1 = 2 and Loc1 = [1, 0, 1], the offset is 1 * 1 + 1 * 12 = 13 and the
  // increment 4, so elements 13, 17 and 21 are updated.
  KWO_MEMINT offset = 0;
  for (int i = 0; i < ndim; ++i)
    if (i != d1 - 1) offset += l[i] * stride[i];
  const KWO_MEMINT inc = stride[d1 - 1];
  if (argc == 5) {
    axpy(t, n, alpha, data_ptr(xc), ydata + offset * esz, inc);
    return;
  }
  KWO_VarEnsureSimple(argv[5]);
  KWO_VarEnsureSimple(argv[6]);
  const KWO_LONG d2 = KWO_LongScalar(argv[5]);
  if (d2 < 1 || d2 > ndim) KWO_MessageVarErrorFromBlock(g_block, M_AXPY_A5RANGE, argv[5], MSG_LONGJMP);
  KWO_VARIABLE *rg = own.convert(argv[6], TYP_LONG64);
  const auto *r = reinterpret_cast<const KWO_LONG64 *>(data_ptr(rg));
  const KWO_MEMINT nr = n_elts(rg);
  // A single Range value plays no part: the loop at the end then makes one update, at Loc1.
  if (nr > 1) {
    for (KWO_MEMINT i = 0; i < nr; ++i)
      if (r[i] < 0 || r[i] >= dims[d2 - 1]) KWO_MessageVarErrorFromBlock(g_block, M_AXPY_A7RANGE, argv[6], MSG_LONGJMP);
    // Every position reached, Loc1[D2-1] + Range[i] - Range[0], must lie in
    // Y, and the repeated line must not run along its own dimension: both
    // are refused before anything is written.
    for (KWO_MEMINT i = 0; i < nr; ++i) {
      // With Loc1[D2-1] = 2 and Range = [1, 3] the lines lie at 2 and 4, so Range counts only
      // relative to its first entry.
      const KWO_LONG64 at = l[d2 - 1] + r[i] - r[0];
      if (at < 0 || at >= dims[d2 - 1] || (d2 == d1 && r[i] != r[0]))
        KWO_MessageVarErrorFromBlock(g_block, M_AXPY_A7RANGE, argv[6], MSG_LONGJMP);
    }
  }
  const KWO_MEMINT step = stride[d2 - 1];
  for (KWO_MEMINT i = 0; i < nr; ++i) {
    // Moves by the difference from the previous entry, which may be negative: Range = [0, 2, 1]
    // moves by +2, then -1. A repeated entry adds to the same line again.
    if (i > 0) offset += (r[i] - r[i - 1]) * step;
    axpy(t, n, alpha, data_ptr(xc), ydata + offset * esz, inc);
  }
}

namespace {

// The transpose flags as the core's matrix product passes them: exactly
// ATRANSPOSE and BTRANSPOSE, as INT or LONG scalars, after the three
// positional arguments. Such a call skips the general keyword processing,
// which costs more than a small product itself.
bool plain_transposes(int argc, KWO_VARIABLE *argv[], const char *argk, GemmKw &kw) {
  // argk holds one zero-terminated name per argument, empty for a positional one. Three empty
  // names fill bytes 0 to 2, "ATRANSPOSE" with its terminator takes the 11 bytes from 3, so the
  // next name starts at 14. The tests run in order, so a later name is read only after the earlier
  // ones matched.
  if (argc != 5 || !argk || argk[0] || argk[1] || argk[2] || std::strcmp(argk + 3, "ATRANSPOSE") != 0 ||
      std::strcmp(argk + 14, "BTRANSPOSE") != 0)
    return false;
  KWO_LONG t[2];
  for (int i = 0; i < 2; ++i) {
    const KWO_VARIABLE *v = argv[3 + i];
    // Anything but a plain scalar returns false and goes through the general processing, which
    // handles other types.
    if (v->flags & (VAR_ARRAY | VAR_FILE | VAR_STRUCT)) return false;
    if (v->type == TYP_INT) t[i] = v->value.i;
    else if (v->type == TYP_LONG) t[i] = v->value.l;
    else return false;
  }
  kw.atranspose = t[0];
  kw.btranspose = t[1];
  return true;
}

}  // namespace

// Computes C = alpha * product + beta * C in place. C must already exist with the right type and
// shape, as it is never created or resized here.
void blas_gemm(int argc, KWO_VARIABLE *argv[], char *argk) {
  GemmKw kw{};
  KWO_VARIABLE *pos[3] = {};
  int np = 3;
  if (plain_transposes(argc, argv, argk, kw)) std::copy(argv, argv + 3, pos);
  else np = KWO_KWProcessByOffset(argc, argv, argk, gemm_keywords, pos, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  if (np != 3) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  KWO_VARIABLE *c = pos[0], *a = pos[1], *b = pos[2];
  const int t = c->type;
  // C's type decides the precision of the whole product; A, B, ALPHA and BETA are converted to it.
  if (t != TYP_FLOAT && t != TYP_DOUBLE && t != TYP_COMPLEX && t != TYP_DCOMPLEX)
    KWO_MessageFromBlock(g_block, M_GEMM_BADTYPE, MSG_LONGJMP);
  KWO_VarEnsureSimple(c);
  if (is_expression(c)) KWO_MessageVE_NOEXPR(c, MSG_LONGJMP);
  for (KWO_VARIABLE *v : {a, b}) {
    KWO_VarEnsureSimple(v);
    if (v->type == TYP_STRING) KWO_MessageVE_NOSTRING(v, MSG_LONGJMP);
  }
  for (KWO_VARIABLE *v : {kw.alpha_given ? kw.alpha : nullptr, kw.beta_given ? kw.beta : nullptr}) {
    if (!v) continue;
    KWO_VarEnsureSimple(v);
    if (v->type == TYP_STRING) KWO_MessageVE_NOSTRING(v, MSG_LONGJMP);
    if (v->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
  }
  KWO_MEMINT a0, a1, b0, b1, c0, c1;
  dims2(a, a0, a1);
  dims2(b, b0, b1);
  dims2(c, c0, c1);
  // The first dimension varies fastest, so a [d0, d1] array is d0 rows by d1 columns to BLAS, and
  // the product formed is op(B) times op(A). With A [3, 2], B [4, 3] and no transposes, the shared
  // size is 3 and C must be [4, 2].
  const KWO_MEMINT kA = kw.atranspose ? a1 : a0, pA = kw.atranspose ? a0 : a1;
  const KWO_MEMINT qB = kw.btranspose ? b1 : b0, kB = kw.btranspose ? b0 : b1;
  if (kA != kB) KWO_MessageFromBlock(g_block, M_GEMM_BADSHAREDDIM, MSG_LONGJMP);
  if (qB != c0 || pA != c1) KWO_MessageFromBlock(g_block, M_GEMM_BADDIMS, MSG_LONGJMP);
  Owned own;
  // An operand whose data are C's own would be read while C is written: it
  // is copied first.
  auto operand = [&](KWO_VARIABLE *v) {
    // convert may hand back v itself when the type already fits. Only then can the data be C's
    // own, so only then is the overlap tested.
    KWO_VARIABLE *cv = own.convert(v, t);
    if (cv == v && overlaps(v, c)) {
      KWO_VARIABLE *copy = nullptr;
      char *d = KWO_VarMakeTempFromTemplate(v, t, nullptr, &copy, 0);
      own.add(copy);
      std::memcpy(d, data_ptr(v), static_cast<size_t>(n_elts(v) * KWO_TypeSizeFunc(t)));
      return copy;
    }
    return cv;
  };
  KWO_VARIABLE *bc = operand(b), *ac = operand(a);
  // ALPHA 1 and BETA 0 when absent, in C's type.
  unsigned char alpha[16] = {}, beta[16] = {};
  // Only the first component is set. For a complex type the zeroed rest of the buffer is the
  // imaginary part, which makes the factor 1 + 0i. With BETA left at zero, BLAS does not read C's
  // old contents.
  if (t == TYP_FLOAT || t == TYP_COMPLEX) *reinterpret_cast<float *>(alpha) = 1;
  else *reinterpret_cast<double *>(alpha) = 1;
  if (kw.alpha_given)
    std::memcpy(alpha, data_ptr(own.convert(kw.alpha, t)), static_cast<size_t>(KWO_TypeSizeFunc(t)));
  if (kw.beta_given)
    std::memcpy(beta, data_ptr(own.convert(kw.beta, t)), static_cast<size_t>(KWO_TypeSizeFunc(t)));
  int nthreads = 1;
  // The size is the number of multiply-adds, not of elements: two 100 x 100 matrices count as
  // 1,000,000.
  const int use = la_use_thread_pool(kA * c1 * c0, &kw.tp, &nthreads);
  Threads threads(use ? std::max(nthreads, 1) : 1);
  const char ta = letter(kw.atranspose), tb = letter(kw.btranspose);
  // The leading dimensions are those of the stored arrays, so a transpose flag does not change
  // them.
  const la_int M = c0, N = c1, K = kA, lda = a0, ldb = b0, ldc = c0;
  dispatch(t, [&](auto *p) {
    using T = std::remove_pointer_t<decltype(p)>;
    auto *al = reinterpret_cast<const T *>(alpha), *be = reinterpret_cast<const T *>(beta);
    auto *A = reinterpret_cast<const T *>(data_ptr(ac)), *B = reinterpret_cast<const T *>(data_ptr(bc));
    auto *C = reinterpret_cast<T *>(data_ptr(c));
    // B stands in the first operand's place and brings its transpose letter with it. The two
    // trailing ones are the hidden lengths Fortran expects for the character arguments.
    if constexpr (std::is_same_v<T, float>) sgemm_(&tb, &ta, &M, &N, &K, al, B, &ldb, A, &lda, be, C, &ldc, 1, 1);
    else if constexpr (std::is_same_v<T, double>) dgemm_(&tb, &ta, &M, &N, &K, al, B, &ldb, A, &lda, be, C, &ldc, 1, 1);
    else if constexpr (std::is_same_v<T, la_c>) cgemm_(&tb, &ta, &M, &N, &K, al, B, &ldb, A, &lda, be, C, &ldc, 1, 1);
    else zgemm_(&tb, &ta, &M, &N, &K, al, B, &ldb, A, &lda, be, C, &ldc, 1, 1);
  });
}

}  // namespace kwo_lapack
