// Linear systems: Cholesky, LU and tridiagonal factorisations, their
// solvers and refinement steps, and the inverse of a general matrix.
#include <cmath>
#include <string>

#include "la_glue.h"

namespace kwo_lapack {
namespace {

// One precision's members of the LAPACK families used here.
template <typename T>
struct Lp;
// Token pasting builds each library name from the precision letter: LA_MEMBERS(s, float) makes
// Lp<float>::getrf point at sgetrf_. Generic code can then pick a routine from T alone. A family
// added here must be declared for s, d, c and z, since all four expansions name it.
#define LA_MEMBERS(p, T)                                                           \
  template <>                                                                      \
  struct Lp<T> {                                                                   \
    static constexpr auto potrf = p##potrf_, potrs = p##potrs_, porfs = p##porfs_; \
    static constexpr auto getrf = p##getrf_, getrs = p##getrs_, gerfs = p##gerfs_; \
    static constexpr auto gttrf = p##gttrf_, gttrs = p##gttrs_, gtrfs = p##gtrfs_; \
    static constexpr auto lange = p##lange_, gecon = p##gecon_, getri = p##getri_; \
  };
LA_MEMBERS(s, float)
LA_MEMBERS(d, double)
LA_MEMBERS(c, la_c)
LA_MEMBERS(z, la_z)
#undef LA_MEMBERS

struct Kw {
  int kw_free;
  int double_given;
  KWO_LONG dbl;
  KWO_LONG upper;
  // The output keywords are kept as the caller's variables. Null means not given, which la_ludc
  // and la_invert test before they store anything themselves.
  KWO_VARIABLE *status;
  KWO_VARIABLE *interchanges;
  KWO_VARIABLE *ferr;
  KWO_VARIABLE *berr;
};

// Masks: which routines accept which keyword.
enum : unsigned short { K_STATUS = 1, K_UPPER = 2, K_INTERCH = 4, K_ERRORS = 8 };

// The third field is matched against the mask that a routine passes to Call. DOUBLE carries 0xff,
// so it also matches 0x80, a bit that no other entry has: la_lusol and la_trisol pass 0x80 to take
// DOUBLE alone. The null entry ends the table.
KWO_KWDEF keywords[] = {
    {"BACKWARD_ERROR", TYP_UNDEFINED, K_ERRORS, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, berr)},
    {"DOUBLE", TYP_LONG, 0xff, KWO_KWF_ZERO, KWO_KW_GIVEN2(Kw, double_given), KWO_KW_OFFSETOF2(Kw, dbl)},
    {"FORWARD_ERROR", TYP_UNDEFINED, K_ERRORS, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, ferr)},
    {"INTERCHANGES", TYP_UNDEFINED, K_INTERCH, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr,
     KWO_KW_OFFSETOF2(Kw, interchanges)},
    {"STATUS", TYP_UNDEFINED, K_STATUS, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, status)},
    {"UPPER", TYP_LONG, K_UPPER, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, upper)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// The positional arguments of one call after keyword processing.
struct Call {
  // Value initialisation makes an absent UPPER read as 0 and an absent output keyword as null.
  Kw kw{};
  // Ten slots are what la_trimprove needs, as it reads v[0] to v[9]. A routine with more arguments
  // needs a larger array.
  KWO_VARIABLE *a[10] = {};
  Call(int argc, KWO_VARIABLE *argv[], char *argk, int mask) {
    KWO_KWProcessByOffset(argc, argv, argk, keywords, a, mask, &kw);
  }
};

la_int I(KWO_MEMINT v) { return static_cast<la_int>(v); }

// Error bounds of a refine step: a scalar of type r for one right-hand
// side, else a vector of NRHS values, stored when the call ends.
template <typename R>
struct Bounds {
  // Both must stay declared before ferr and berr: members are initialised in declaration order,
  // and the two pointers are taken from f.data() and b.data().
  RealOutput<R> f, b;
  R *ferr, *berr;
  // Held by reference, so the Owned object has to outlive the bounds. The refine routines declare
  // it outside the dispatched lambda for that.
  Owned &own;
  int r;
  la_int nrhs;
  KWO_VARIABLE *fk, *bk;
  Bounds(Owned &o, int rt, la_int n, KWO_VARIABLE *fkw, KWO_VARIABLE *bkw)
      : f(n), b(n), ferr(f.data()), berr(b.data()), own(o), r(rt), nrhs(n), fk(fkw), bk(bkw) {}
  // The refine routines call this after report_info, so an error raised there leaves the caller's
  // keyword variables without new bounds. A two-dimensional B with one right-hand side also gives
  // scalars, since the test is on nrhs and not on the shape.
  void store() {
    f.store(own, fk, r, nrhs == 1);
    b.store(own, bk, r, nrhs == 1);
  }
};

// The fixed work areas of a refine step: WORK 3n (real) or 2n (complex) of
// t, and IWORK n or RWORK n of r.
template <typename T>
struct RefineWork {
  T *work;
  // Untyped because the same argument slot is an integer array in the real routines and a real
  // array in the complex ones.
  void *iwork;
  RefineWork(Owned &own, la_int n) {
    // For n = 100, double gets 300 doubles here and 100 la_int below, while la_z gets 200 complex
    // elements and 100 doubles. The memory belongs to own, so this type frees nothing.
    work = reinterpret_cast<T *>(own.scratch((is_complex_v<T> ? 2 : 3) * n, sizeof(T)));
    iwork = own.scratch(n, is_complex_v<T> ? sizeof(real_t<T>) : sizeof(la_int));
  }
};

}  // namespace

// Factorises a working copy and replaces the caller's matrix with it at the end. potrf writes one
// triangle and leaves the input's elements in the other, so la_cholsol and la_cholmprove must be
// given the same UPPER setting to read the right half.
void la_choldc(int argc, KWO_VARIABLE *argv[], char *argk) {
  Call c(argc, argv, argk, K_STATUS | K_UPPER);
  // The guard points into c.kw, so it is declared after c and, by reverse order of destruction, is
  // gone before c is.
  KWO_KWFreeGuard guard{&c.kw.kw_free};
  KWO_VARIABLE *a = c.a[0];
  matrix_check(a);
  const int t = computation_type(a, c.kw.double_given, c.kw.dbl);
  Owned own;
  KWO_VARIABLE *w = own.work_copy(a, t);
  const la_int n = I(w->value.arr->dim[0]);
  const char uplo = c.kw.upper ? 'U' : 'L';
  la_int info = 0;
  // The pointer p serves as a carrier of the element type: T is taken from its declared type and p
  // is never dereferenced.
  dispatch(t, [&](auto *p) {
    using T = std::remove_pointer_t<decltype(p)>;
    const LibraryFlags held;
    // The trailing 1 is the hidden Fortran length of the character argument uplo.
    Lp<T>::potrf(&uplo, &n, data_of<T>(w), &n, &info, 1);
  });
  // A positive info is the order of the leading minor that is not positive definite: 3 means that
  // the factorisation stopped at the third column. It is reported before the delivery, so an error
  // raised here leaves the argument without the partial factor.
  report_status(info, c.kw.status, M_NOTPOSDEF);
  deliver(own, w, a);
}

// Solves for one or more right-hand sides from the factor that la_choldc leaves in its argument.
// potrs overwrites the copy of B with the solution, and that copy becomes the result.
KWO_VARIABLE *la_cholsol(int argc, KWO_VARIABLE *argv[], char *argk) {
  Call c(argc, argv, argk, K_UPPER);
  KWO_KWFreeGuard guard{&c.kw.kw_free};
  KWO_VARIABLE *f = c.a[0], *b = c.a[1];
  const la_int n = I(matrix_check(f));
  const la_int nrhs = I(rhs_check(b, n));
  // The type follows the factor and DOUBLE. B has no say in it and is converted to match.
  const int t = computation_type(f, c.kw.double_given, c.kw.dbl);
  Owned own;
  KWO_VARIABLE *fw = own.work_copy(f, t), *bw = own.work_copy(b, t);
  const char uplo = c.kw.upper ? 'U' : 'L';
  la_int info = 0;
  dispatch(t, [&](auto *p) {
    using T = std::remove_pointer_t<decltype(p)>;
    const LibraryFlags held;
    Lp<T>::potrs(&uplo, &n, &nrhs, data_of<T>(fw), &n, data_of<T>(bw), &n, &info, 1);
  });
  // potrs has no positive info, so there is no numerical failure to tell the caller about and no
  // STATUS keyword here.
  report_info(info);
  return result_of(bw);
}

// Needs the original matrix as well as its factor: porfs forms the residual B - AX from the first
// and solves for the correction with the second. The copy of X is corrected in place and returned.
KWO_VARIABLE *la_cholmprove(int argc, KWO_VARIABLE *argv[], char *argk) {
  Call c(argc, argv, argk, K_UPPER | K_ERRORS);
  KWO_KWFreeGuard guard{&c.kw.kw_free};
  KWO_VARIABLE *a = c.a[0], *f = c.a[1], *b = c.a[2], *x = c.a[3];
  const la_int n = I(matrix_check(a));
  argument_check(f);
  // The library is told one order n for both matrices and one nrhs for both B and X, so an array
  // of another shape would be read with the wrong stride or past its end.
  same_dims_check(f, a);
  const la_int nrhs = I(rhs_check(b, n));
  argument_check(x);
  same_dims_check(x, b);
  const int t = computation_type(a, c.kw.double_given, c.kw.dbl);
  Owned own;
  KWO_VARIABLE *aw = own.work_copy(a, t), *fw = own.work_copy(f, t), *bw = own.work_copy(b, t),
               *xw = own.work_copy(x, t);
  const char uplo = c.kw.upper ? 'U' : 'L';
  la_int info = 0;
  dispatch(t, [&](auto *p) {
    using T = std::remove_pointer_t<decltype(p)>;
    using R = real_t<T>;
    Bounds<R> e(own, real_type(t), nrhs, c.kw.ferr, c.kw.berr);
    RefineWork<T> wk(own, n);
    {
      // The inner block ends the life of held before report_info and the storing of the bounds
      // run.
      const LibraryFlags held;
      Lp<T>::porfs(&uplo, &n, &nrhs, data_of<T>(aw), &n, data_of<T>(fw), &n, data_of<T>(bw), &n, data_of<T>(xw), &n,
                   e.ferr, e.berr, wk.work, wk.iwork, &info, 1);
    }
    report_info(info);
    e.store();
  });
  return result_of(xw);
}

// Takes rectangular matrices too, so it checks for two dimensions rather than calling
// matrix_check. The solvers that use the factor do require a square one.
void la_ludc(int argc, KWO_VARIABLE *argv[], char *argk) {
  Call c(argc, argv, argk, K_STATUS | K_INTERCH);
  KWO_KWFreeGuard guard{&c.kw.kw_free};
  KWO_VARIABLE *a = c.a[0], *ipiv_arg = c.a[1];
  argument_check(a);
  if (a->value.arr->n_dim != 2) KWO_Message(KWO_M_ARRAY_MUSTBEND, MSG_LONGJMP, 2, KWO_VarName(a));
  const int t = computation_type(a, c.kw.double_given, c.kw.dbl);
  Owned own;
  KWO_VARIABLE *w = own.work_copy(a, t);
  // The shape is read from the working copy, whose first dimension is the library's row count and
  // so also the leading dimension passed to getrf.
  const la_int m = I(w->value.arr->dim[0]), n = I(w->value.arr->dim[1]);
  // A 5 by 3 matrix has 3 pivots, one for each elimination step.
  const la_int k = std::min(m, n);
  KWO_VARIABLE *ipiv = own.vector(TYP_LONG64, k);
  // The vector is handed over before the call, so getrf writes the pivots straight into the
  // caller's variable. TYP_LONG64 is used because the library reads and writes la_int elements.
  la_int *piv = static_cast<la_int *>(hand_over(own, ipiv, ipiv_arg));
  la_int info = 0;
  dispatch(t, [&](auto *p) {
    using T = std::remove_pointer_t<decltype(p)>;
    const LibraryFlags held;
    Lp<T>::getrf(&m, &n, data_of<T>(w), &m, piv, &info);
  });
  report_status(info, c.kw.status, M_SINGULAR);
  deliver(own, w, a);
  if (c.kw.interchanges) {
    la_int swaps = 0;
    // Pivots are 1-based: piv[i] == i + 1 means that step i swapped nothing. For piv = {3, 3, 3},
    // steps 0 and 1 swap and step 2 does not, so swaps is 2 and the sign below is +1.
    for (la_int i = 0; i < k; ++i) swaps += piv[i] != i + 1;
    KWO_ALLTYPES v;
    // This is the sign of the row permutation. Multiplied by the diagonal of a square factor, it
    // gives the determinant.
    v.f = (swaps % 2) ? -1.0f : 1.0f;
    KWO_StoreScalar(c.kw.interchanges, TYP_FLOAT, &v);
  }
}

KWO_VARIABLE *la_lusol(int argc, KWO_VARIABLE *argv[], char *argk) {
  Call c(argc, argv, argk, 0x80);
  KWO_KWFreeGuard guard{&c.kw.kw_free};
  KWO_VARIABLE *f = c.a[0], *ipiv = c.a[1], *b = c.a[2];
  const la_int n = I(matrix_check(f));
  vector_check(ipiv, n);
  const la_int nrhs = I(rhs_check(b, n));
  const int t = computation_type(f, c.kw.double_given, c.kw.dbl);
  Owned own;
  // B gets a working copy because getrs overwrites it with the solution; the pivots are just read,
  // so a type conversion is enough.
  KWO_VARIABLE *fw = own.work_copy(f, t), *pv = own.convert(ipiv, TYP_LONG64), *bw = own.work_copy(b, t);
  la_int info = 0;
  dispatch(t, [&](auto *p) {
    using T = std::remove_pointer_t<decltype(p)>;
    const LibraryFlags held;
    Lp<T>::getrs("N", &n, &nrhs, data_of<T>(fw), &n, data_of<la_int>(pv), data_of<T>(bw), &n, &info, 1);
  });
  report_info(info);
  return result_of(bw);
}

// The LU counterpart of la_cholmprove. The factor and the pivots must come from the same la_ludc
// call on this matrix, since gerfs solves for its corrections with them.
KWO_VARIABLE *la_lumprove(int argc, KWO_VARIABLE *argv[], char *argk) {
  Call c(argc, argv, argk, K_ERRORS);
  KWO_KWFreeGuard guard{&c.kw.kw_free};
  KWO_VARIABLE *a = c.a[0], *f = c.a[1], *ipiv = c.a[2], *b = c.a[3], *x = c.a[4];
  const la_int n = I(matrix_check(a));
  argument_check(f);
  same_dims_check(f, a);
  vector_check(ipiv, n);
  const la_int nrhs = I(rhs_check(b, n));
  argument_check(x);
  same_dims_check(x, b);
  const int t = computation_type(a, c.kw.double_given, c.kw.dbl);
  Owned own;
  KWO_VARIABLE *aw = own.work_copy(a, t), *fw = own.work_copy(f, t), *pv = own.convert(ipiv, TYP_LONG64),
               *bw = own.work_copy(b, t), *xw = own.work_copy(x, t);
  la_int info = 0;
  dispatch(t, [&](auto *p) {
    using T = std::remove_pointer_t<decltype(p)>;
    using R = real_t<T>;
    Bounds<R> e(own, real_type(t), nrhs, c.kw.ferr, c.kw.berr);
    RefineWork<T> wk(own, n);
    {
      const LibraryFlags held;
      Lp<T>::gerfs("N", &n, &nrhs, data_of<T>(aw), &n, data_of<T>(fw), &n, data_of<la_int>(pv), data_of<T>(bw), &n,
                   data_of<T>(xw), &n, e.ferr, e.berr, wk.work, wk.iwork, &info, 1);
    }
    report_info(info);
    e.store();
  });
  return result_of(xw);
}

void la_tridc(int argc, KWO_VARIABLE *argv[], char *argk) {
  Call c(argc, argv, argk, K_STATUS);
  KWO_KWFreeGuard guard{&c.kw.kw_free};
  KWO_VARIABLE *dl = c.a[0], *d = c.a[1], *du = c.a[2], *du2_arg = c.a[3], *ipiv_arg = c.a[4];
  const la_int n = I(one_dim_check(d));
  vector_check(dl, n - 1);
  vector_check(du, n - 1);
  // The lower diagonal and DOUBLE decide the type; D and DU are converted to it.
  const int t = computation_type(dl, c.kw.double_given, c.kw.dbl);
  Owned own;
  // convert can return the argument itself, as the comparisons below show. gttrf then factors that
  // diagonal directly in the caller's variable.
  KWO_VARIABLE *dlc = own.convert(dl, t), *dc = own.convert(d, t), *duc = own.convert(du, t);
  // The outputs are the arguments' storage before the library fills them,
  // except where an output names a diagonal factored in place or the other
  // output.
  const KWO_VARIABLE *in_place[3] = {dlc == dl ? dl : nullptr, dc == d ? d : nullptr, duc == du ? du : nullptr};
  // Row interchanges push elements one place beyond the upper diagonal. This second superdiagonal
  // has n - 2 of them.
  KWO_VARIABLE *du2 = own.vector(t, n - 2);
  void *du2_data = own.attach(du2, du2_arg, {in_place[0], in_place[1], in_place[2]});
  KWO_VARIABLE *ipiv = own.vector(TYP_LONG64, n);
  // du2_arg is on this list as well, so that one variable named for both outputs is not written by
  // the library through two pointers.
  la_int *piv = static_cast<la_int *>(own.attach(ipiv, ipiv_arg, {in_place[0], in_place[1], in_place[2], du2_arg}));
  la_int info = 0;
  dispatch(t, [&](auto *p) {
    using T = std::remove_pointer_t<decltype(p)>;
    const LibraryFlags held;
    Lp<T>::gttrf(&n, data_of<T>(dlc), data_of<T>(dc), data_of<T>(duc), static_cast<T *>(du2_data), piv, &info);
  });
  own.attach_pending();
  report_status(info, c.kw.status, M_SINGULAR);
  // A diagonal factored in place already holds its result. One that was converted, say from float
  // to double under DOUBLE, still has to replace its argument.
  KWO_VARIABLE *pairs[3][2] = {{dlc, dl}, {dc, d}, {duc, du}};
  for (auto &pr : pairs)
    if (pr[0] != pr[1]) hand_over(own, pr[0], pr[1]);
}

KWO_VARIABLE *la_trisol(int argc, KWO_VARIABLE *argv[], char *argk) {
  Call c(argc, argv, argk, 0x80);
  KWO_KWFreeGuard guard{&c.kw.kw_free};
  KWO_VARIABLE *dl = c.a[0], *d = c.a[1], *du = c.a[2], *du2 = c.a[3], *ipiv = c.a[4], *b = c.a[5];
  const la_int n = I(one_dim_check(d));
  vector_check(dl, n - 1);
  vector_check(du, n - 1);
  vector_check(du2, n - 2);
  vector_check(ipiv, n);
  const la_int nrhs = I(rhs_check(b, n));
  const int t = computation_type(dl, c.kw.double_given, c.kw.dbl);
  Owned own;
  // The factors and pivots are inputs that gttrs leaves alone, so they may be the caller's own
  // storage. B is overwritten and needs a copy.
  KWO_VARIABLE *dlc = own.convert(dl, t), *dc = own.convert(d, t), *duc = own.convert(du, t),
               *du2c = own.convert(du2, t), *pv = own.convert(ipiv, TYP_LONG64), *bw = own.work_copy(b, t);
  la_int info = 0;
  dispatch(t, [&](auto *p) {
    using T = std::remove_pointer_t<decltype(p)>;
    const LibraryFlags held;
    Lp<T>::gttrs("N", &n, &nrhs, data_of<T>(dlc), data_of<T>(dc), data_of<T>(duc), data_of<T>(du2c),
                 data_of<la_int>(pv), data_of<T>(bw), &n, &info, 1);
  });
  report_info(info);
  return result_of(bw);
}

KWO_VARIABLE *la_trimprove(int argc, KWO_VARIABLE *argv[], char *argk) {
  Call c(argc, argv, argk, K_ERRORS);
  KWO_KWFreeGuard guard{&c.kw.kw_free};
  KWO_VARIABLE **v = c.a;  // DL D DU DLF DF DUF DU2 IPIV B X
  const la_int n = I(one_dim_check(v[1]));
  // Lengths in argument order: for n = 5 they are 4, 5, 4, 4, 5, 4, 3, 5. Index 1 is left out of
  // the loop below because D itself supplied n.
  const la_int len[8] = {n - 1, n, n - 1, n - 1, n, n - 1, n - 2, n};
  for (int i : {0, 2, 3, 4, 5, 6, 7}) vector_check(v[i], len[i]);
  const la_int nrhs = I(rhs_check(v[8], n));
  argument_check(v[9]);
  same_dims_check(v[9], v[8]);
  const int t = computation_type(v[0], c.kw.double_given, c.kw.dbl);
  Owned own;
  KWO_VARIABLE *cv[8];
  for (int i = 0; i < 7; ++i) cv[i] = own.convert(v[i], t);
  // The pivots stay integers whatever t is, so they are kept out of the loop that converts the
  // seven diagonals.
  cv[7] = own.convert(v[7], TYP_LONG64);
  KWO_VARIABLE *bw = own.work_copy(v[8], t), *xw = own.work_copy(v[9], t);
  la_int info = 0;
  dispatch(t, [&](auto *p) {
    using T = std::remove_pointer_t<decltype(p)>;
    using R = real_t<T>;
    Bounds<R> e(own, real_type(t), nrhs, c.kw.ferr, c.kw.berr);
    RefineWork<T> wk(own, n);
    {
      const LibraryFlags held;
      Lp<T>::gtrfs("N", &n, &nrhs, data_of<T>(cv[0]), data_of<T>(cv[1]), data_of<T>(cv[2]), data_of<T>(cv[3]),
                   data_of<T>(cv[4]), data_of<T>(cv[5]), data_of<T>(cv[6]), data_of<la_int>(cv[7]), data_of<T>(bw), &n,
                   data_of<T>(xw), &n, e.ferr, e.berr, wk.work, wk.iwork, &info, 1);
    }
    report_info(info);
    e.store();
  });
  return result_of(xw);
}

KWO_VARIABLE *la_invert(int argc, KWO_VARIABLE *argv[], char *argk) {
  Call c(argc, argv, argk, K_STATUS);
  KWO_KWFreeGuard guard{&c.kw.kw_free};
  KWO_VARIABLE *a = c.a[0];
  const la_int n = I(matrix_check(a));
  const int t = computation_type(a, c.kw.double_given, c.kw.dbl);
  Owned own;
  // The working copy is a new temporary: the caller's matrix (the core's
  // INVERT hands over its own converted array) is never altered.
  KWO_VARIABLE *w = own.work_copy(a, t);
  la_int *piv = data_of<la_int>(own.vector(TYP_LONG64, n));
  la_int info = 0;
  double rcond = 0, eps = 0;
  dispatch(t, [&](auto *p) {
    using T = std::remove_pointer_t<decltype(p)>;
    using R = real_t<T>;
    T *m = data_of<T>(w);
    const LibraryFlags held;
    // The norm has to be taken before getrf overwrites m, because gecon needs the norm of the
    // original matrix. The 1-norm uses no work array, hence the null pointer.
    const R anorm = Lp<T>::lange("1", &n, &n, m, &n, nullptr, 1);
    Lp<T>::getrf(&n, &n, m, &n, piv, &info);
    R rc = 0;
    {
      T *work = reinterpret_cast<T *>(own.scratch((is_complex_v<T> ? 2 : 4) * n, sizeof(T)));
      void *iwork = own.scratch(is_complex_v<T> ? 2 * n : n, is_complex_v<T> ? sizeof(R) : sizeof(la_int));
      // gecon reads the LU factors, so it must run before getri replaces them with the inverse. It
      // also overwrites the info set by getrf.
      Lp<T>::gecon("1", &n, m, &n, &anorm, &rc, work, iwork, &info, 1);
    }
    T query = 0;
    const la_int minus1 = -1;
    // A length of -1 asks for the best workspace size, which comes back in query, and leaves the
    // matrix untouched.
    Lp<T>::getri(&n, m, &n, piv, &query, &minus1, &info);
    const la_int lwork = std::max(workspace_size(query), n);
    T *work = reinterpret_cast<T *>(own.scratch(lwork, sizeof(T)));
    // This call sets the info that is reported. A zero on the diagonal of U makes it positive
    // again, so a singular matrix is still noticed although gecon replaced the earlier value.
    Lp<T>::getri(&n, m, &n, piv, work, &lwork, &info);
    rcond = static_cast<double>(rc);
    // The limit is the machine epsilon of the precision used: an rcond of 5e-8 counts as singular
    // in single precision but passes in double.
    eps = sizeof(R) == 8 ? 2.220446049250313e-16 : 1.1920929e-07;
  });
  report_status(info, c.kw.status, M_SINGULAR);
  // A NaN condition estimate is no sign of a sound inverse: it counts as
  // numerically singular too.
  if (info == 0 && (rcond < eps || std::isnan(rcond))) {
    if (c.kw.status) {
      KWO_ALLTYPES v;
      // Stored over the 0 that the library gave. -1 cannot be confused with a zero pivot, whose
      // index is positive. With STATUS given, the computed inverse is still returned.
      v.l64 = -1;
      KWO_StoreScalar(c.kw.status, TYP_LONG64, &v);
    } else {
      KWO_MessageFromBlock(g_block, M_SINGULAR, MSG_LONGJMP, -1);
    }
  }
  return result_of(w);
}

}  // namespace kwo_lapack
