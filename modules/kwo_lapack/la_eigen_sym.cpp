// Symmetric and Hermitian eigenproblems: LA_EIGENQL (one matrix or a
// definite pair, three methods, selection by index or value), LA_TRIRED
// (reduction to tridiagonal form) and LA_TRIQL (implicit QL/QR on it).
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "la_glue.h"

namespace kwo_lapack {
namespace {

// Parsed keyword values for one call, shared by the three routines. The table below fills it by
// field offset, so each call works on its own Kw and no static storage holds user values.
struct Kw {
  int kw_free;
  int double_given;
  KWO_LONG dbl;
  KWO_VARIABLE *eigenvectors;
  KWO_VARIABLE *failed;
  KWO_LONG generalized;
  KWO_LONG method;
  // Presence is kept apart from the values: RANGE=[0,0] is a valid request for the lowest
  // eigenvalue and must not look like an absent keyword.
  int range_given;
  KWO_LONG64 range[2];
  int search_given;
  double search[2];
  KWO_VARIABLE *status;
  // Handed to the library as abstol. Zero, the value when the keyword is absent, makes LAPACK
  // derive its own threshold from the matrix norm.
  double tolerance;
  KWO_LONG upper;
};

// One bit per routine. A table row applies to a routine when their masks overlap, so STATUS (1 | 4
// = 5) is accepted by LA_EIGENQL and LA_TRIQL but not LA_TRIRED, while DOUBLE (0xff) fits all
// three.
enum : unsigned short { K_QL = 1, K_TRIRED = 2, K_TRIQL = 4 };

KWO_KWARRDESC range_desc = {KWO_KW_OFFSETOF2(Kw, range), 2, 2, 0};
KWO_KWARRDESC search_desc = {KWO_KW_OFFSETOF2(Kw, search), 2, 2, 0};
KWO_KWDEF keywords[] = {
    {"DOUBLE", TYP_LONG, 0xff, KWO_KWF_ZERO, KWO_KW_GIVEN2(Kw, double_given), KWO_KW_OFFSETOF2(Kw, dbl)},
    {"EIGENVECTORS", TYP_UNDEFINED, K_QL, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, eigenvectors)},
    {"FAILED", TYP_UNDEFINED, K_QL, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, failed)},
    {"GENERALIZED", TYP_LONG, K_QL, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, generalized)},
    {"METHOD", TYP_LONG, K_QL, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, method)},
    {"RANGE", TYP_LONG64, K_QL, KWO_KWF_ARRAY, KWO_KW_GIVEN2(Kw, range_given), reinterpret_cast<char *>(&range_desc)},
    {"SEARCH_RANGE", TYP_DOUBLE, K_QL, KWO_KWF_ARRAY, KWO_KW_GIVEN2(Kw, search_given),
     reinterpret_cast<char *>(&search_desc)},
    {"STATUS", TYP_UNDEFINED, K_QL | K_TRIQL, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, status)},
    {"TOLERANCE", TYP_DOUBLE, K_QL, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, tolerance)},
    {"UPPER", TYP_LONG, K_TRIRED, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, upper)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Argument state of one call. Unsupplied positional slots in a stay null; np tells how many were
// given, and the routines test it before using an optional one.
struct Call {
  Kw kw{};
  KWO_VARIABLE *a[3] = {};
  int np;
  Call(int argc, KWO_VARIABLE *argv[], char *argk, int mask) {
    np = KWO_KWProcessByOffset(argc, argv, argk, keywords, a, mask, &kw);
  }
};

// Callers put no return after this: MSG_LONGJMP leaves the routine, so the code following a check
// can rely on the value being in range.
void bad_keyword(const char *name) { KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, name); }

// What one LA_EIGENQL call hands its driver.
template <typename T>
struct Eig {
  using R = real_t<T>;
  // jobz is 'V' for vectors or 'N' for values only; range is 'A' for all, 'I' for indices il..iu,
  // 'V' for the interval vl..vu.
  char jobz, range;
  // il and iu count from 1. m starts at n and is overwritten with the number of eigenvalues found
  // by the drivers that support selection.
  la_int n, il, iu, itype, m;
  R vl, vu, abstol;
  // The library overwrites a and b, so both must be work copies. b is null without a pair; z is
  // never null, even when no vectors are wanted.
  T *a, *b, *z;
  R *w;
  la_int *ifail;
  la_int info;
};

// Expert drivers, for a single matrix or a pair. They read only the triangle named by "L", so the
// other triangle of the input has no influence on the result. Every outcome goes back through e:
// m, w, z, ifail and info.
template <typename T>
void run_evx(Owned &own, Eig<T> &e, bool pair) {
  using R = real_t<T>;
  const la_int n = e.n;
  // LAPACK fixes these two sizes at 5n integers and, for complex types, 7n reals, so only the main
  // workspace needs a query. The real drivers take no rw argument.
  la_int *iw = reinterpret_cast<la_int *>(own.scratch(5 * n, sizeof(la_int)));
  R *rw = is_complex_v<T> ? reinterpret_cast<R *>(own.scratch(7 * n, sizeof(R))) : nullptr;
  auto call = [&](T *work, la_int lw) {
    const LibraryFlags held;
    if constexpr (std::is_same_v<T, float>) {
      // The trailing ones are the hidden Fortran lengths of the character arguments, one for each
      // of jobz, range and "L".
      if (pair) ssygvx_(&e.itype, &e.jobz, &e.range, "L", &n, e.a, &n, e.b, &n, &e.vl, &e.vu, &e.il, &e.iu, &e.abstol, &e.m, e.w, e.z, &n, work, &lw, iw, e.ifail, &e.info, 1, 1, 1);
      else ssyevx_(&e.jobz, &e.range, "L", &n, e.a, &n, &e.vl, &e.vu, &e.il, &e.iu, &e.abstol, &e.m, e.w, e.z, &n, work, &lw, iw, e.ifail, &e.info, 1, 1, 1);
    } else if constexpr (std::is_same_v<T, double>) {
      if (pair) dsygvx_(&e.itype, &e.jobz, &e.range, "L", &n, e.a, &n, e.b, &n, &e.vl, &e.vu, &e.il, &e.iu, &e.abstol, &e.m, e.w, e.z, &n, work, &lw, iw, e.ifail, &e.info, 1, 1, 1);
      else dsyevx_(&e.jobz, &e.range, "L", &n, e.a, &n, &e.vl, &e.vu, &e.il, &e.iu, &e.abstol, &e.m, e.w, e.z, &n, work, &lw, iw, e.ifail, &e.info, 1, 1, 1);
    } else if constexpr (std::is_same_v<T, la_c>) {
      if (pair) chegvx_(&e.itype, &e.jobz, &e.range, "L", &n, e.a, &n, e.b, &n, &e.vl, &e.vu, &e.il, &e.iu, &e.abstol, &e.m, e.w, e.z, &n, work, &lw, rw, iw, e.ifail, &e.info, 1, 1, 1);
      else cheevx_(&e.jobz, &e.range, "L", &n, e.a, &n, &e.vl, &e.vu, &e.il, &e.iu, &e.abstol, &e.m, e.w, e.z, &n, work, &lw, rw, iw, e.ifail, &e.info, 1, 1, 1);
    } else {
      if (pair) zhegvx_(&e.itype, &e.jobz, &e.range, "L", &n, e.a, &n, e.b, &n, &e.vl, &e.vu, &e.il, &e.iu, &e.abstol, &e.m, e.w, e.z, &n, work, &lw, rw, iw, e.ifail, &e.info, 1, 1, 1);
      else zheevx_(&e.jobz, &e.range, "L", &n, e.a, &n, &e.vl, &e.vu, &e.il, &e.iu, &e.abstol, &e.m, e.w, e.z, &n, work, &lw, rw, iw, e.ifail, &e.info, 1, 1, 1);
    }
  };
  T q{};
  // A length of -1 makes this a size query: the driver stores the best length in q and leaves the
  // matrices alone, so the same lambda can run again for the real work.
  call(&q, -1);
  const la_int lw = std::max<la_int>(workspace_size(q), 1);
  call(reinterpret_cast<T *>(own.scratch(lw, sizeof(T))), lw);
}

// The drivers whose three workspaces are sized by one query pass.
template <typename T>
void run_evr_evd(Owned &own, Eig<T> &e, bool pair, bool dc) {
  using R = real_t<T>;
  const la_int n = e.n;
  // Support indices for the evr drivers, two per eigenvector, sized for the largest possible m =
  // n. Divide and conquer has no such argument.
  la_int *isuppz = dc ? nullptr : reinterpret_cast<la_int *>(own.scratch(2 * n, sizeof(la_int)));
  auto call = [&](T *work, la_int lw, R *rw, la_int lrw, la_int *iw, la_int liw) {
    const LibraryFlags held;
    if constexpr (std::is_same_v<T, float>) {
      // pair is tested before dc, so a pair always takes the divide and conquer driver here. The
      // caller must therefore send a pair with METHOD 1 elsewhere.
      if (pair) ssygvd_(&e.itype, &e.jobz, "L", &n, e.a, &n, e.b, &n, e.w, work, &lw, iw, &liw, &e.info, 1, 1);
      else if (dc) ssyevd_(&e.jobz, "L", &n, e.a, &n, e.w, work, &lw, iw, &liw, &e.info, 1, 1);
      else ssyevr_(&e.jobz, &e.range, "L", &n, e.a, &n, &e.vl, &e.vu, &e.il, &e.iu, &e.abstol, &e.m, e.w, e.z, &n, isuppz, work, &lw, iw, &liw, &e.info, 1, 1, 1);
    } else if constexpr (std::is_same_v<T, double>) {
      if (pair) dsygvd_(&e.itype, &e.jobz, "L", &n, e.a, &n, e.b, &n, e.w, work, &lw, iw, &liw, &e.info, 1, 1);
      else if (dc) dsyevd_(&e.jobz, "L", &n, e.a, &n, e.w, work, &lw, iw, &liw, &e.info, 1, 1);
      else dsyevr_(&e.jobz, &e.range, "L", &n, e.a, &n, &e.vl, &e.vu, &e.il, &e.iu, &e.abstol, &e.m, e.w, e.z, &n, isuppz, work, &lw, iw, &liw, &e.info, 1, 1, 1);
    } else if constexpr (std::is_same_v<T, la_c>) {
      if (pair) chegvd_(&e.itype, &e.jobz, "L", &n, e.a, &n, e.b, &n, e.w, work, &lw, rw, &lrw, iw, &liw, &e.info, 1, 1);
      else if (dc) cheevd_(&e.jobz, "L", &n, e.a, &n, e.w, work, &lw, rw, &lrw, iw, &liw, &e.info, 1, 1);
      else cheevr_(&e.jobz, &e.range, "L", &n, e.a, &n, &e.vl, &e.vu, &e.il, &e.iu, &e.abstol, &e.m, e.w, e.z, &n, isuppz, work, &lw, rw, &lrw, iw, &liw, &e.info, 1, 1, 1);
    } else {
      if (pair) zhegvd_(&e.itype, &e.jobz, "L", &n, e.a, &n, e.b, &n, e.w, work, &lw, rw, &lrw, iw, &liw, &e.info, 1, 1);
      else if (dc) zheevd_(&e.jobz, "L", &n, e.a, &n, e.w, work, &lw, rw, &lrw, iw, &liw, &e.info, 1, 1);
      else zheevr_(&e.jobz, &e.range, "L", &n, e.a, &n, &e.vl, &e.vu, &e.il, &e.iu, &e.abstol, &e.m, e.w, e.z, &n, isuppz, work, &lw, rw, &lrw, iw, &liw, &e.info, 1, 1, 1);
    }
  };
  T qw{};
  R qr{};
  la_int qi = 0;
  // One query fills all three sizes. The real drivers have no real workspace argument, so qr stays
  // zero for them and rw below is left null.
  call(&qw, -1, &qr, -1, &qi, -1);
  const la_int lw = std::max<la_int>(workspace_size(qw), 1), lrw = std::max<la_int>(workspace_size(qr), 1),
               liw = std::max<la_int>(qi, 1);
  T *work = reinterpret_cast<T *>(own.scratch(lw, sizeof(T)));
  R *rw = is_complex_v<T> ? reinterpret_cast<R *>(own.scratch(lrw, sizeof(R))) : nullptr;
  la_int *iw = reinterpret_cast<la_int *>(own.scratch(liw, sizeof(la_int)));
  call(work, lw, rw, lrw, iw, liw);
}

}  // namespace

// Checks arguments, runs one driver on work copies, then shapes the output by how many eigenvalues
// came back: full-size arrays, a scalar zero for none, or arrays trimmed to m. The caller's
// matrices are never passed to the library.
KWO_VARIABLE *la_eigenql(int argc, KWO_VARIABLE *argv[], char *argk) {
  Call c(argc, argv, argk, K_QL);
  KWO_KWFreeGuard guard{&c.kw.kw_free};
  KWO_VARIABLE *a = c.a[0], *b = c.np > 1 ? c.a[1] : nullptr;
  const la_int n = matrix_check(a);
  if (c.kw.method < 0 || c.kw.method > 2) bad_keyword("METHOD");
  char letter = 'A';
  la_int il = 1, iu = n;
  double vl = 0, vu = 0;
  if (c.kw.range_given) {
    letter = 'I';
    // RANGE counts from 0 and LAPACK from 1, in ascending order of eigenvalue. With n = 5,
    // RANGE=[0,2] becomes il = 1, iu = 3, the three smallest.
    il = c.kw.range[0] + 1;
    iu = c.kw.range[1] + 1;
    if (il < 1 || iu > n || iu < il) bad_keyword("RANGE");
  }
  // Tested after RANGE, so when both keywords are given the letter ends as 'V' and the value
  // interval wins; the index bounds are still validated but the driver ignores them.
  if (c.kw.search_given) {
    letter = 'V';
    vl = c.kw.search[0];
    vu = c.kw.search[1];
    if (vl > vu) bad_keyword("SEARCH_RANGE");
  }
  const bool selected = c.kw.range_given || c.kw.search_given;
  const int t = computation_type(a, c.kw.double_given, c.kw.dbl), r = real_type(t);
  Owned own;
  KWO_VARIABLE *aw = own.work_copy(a, t), *bw = nullptr;
  if (b) {
    argument_check(b);
    same_dims_check(b, a);
    if (c.kw.generalized < 0 || c.kw.generalized > 2) bad_keyword("GENERALIZED");
    bw = own.work_copy(b, t);
  }
  const int method = static_cast<int>(c.kw.method);
  const bool want_z = c.kw.eigenvectors != nullptr;
  // Eigenvalues of a Hermitian matrix are real, so this vector has the real type even when t is
  // complex.
  KWO_VARIABLE *wv = own.vector(r, n);
  // Divide and conquer writes the eigenvectors over its input matrix, so METHOD 2 uses the work
  // copy itself as Z; the other drivers need a separate n by n array.
  KWO_VARIABLE *zv = want_z ? (method == 2 ? aw : own.vector(t, n * n)) : nullptr;
  KWO_VARIABLE *ifail = own.vector(TYP_LONG64, n);
  la_int m = n, info = 0;
  dispatch(t, [&](auto *p) {
    using T = std::remove_pointer_t<decltype(p)>;
    using R = real_t<T>;
    // Stands in for Z when no vectors are wanted: the drivers then leave Z unreferenced but still
    // get a valid pointer.
    T dummy{};
    // Aggregate initialization, so the values must follow the field order of Eig. GENERALIZED 0,
    // 1, 2 becomes itype 1, 2, 3: A x = λ B x, A B x = λ x, B A x = λ x.
    Eig<T> e{want_z ? 'V' : 'N', letter, n, il, iu, c.kw.generalized + 1, n, static_cast<R>(vl), static_cast<R>(vu),
             static_cast<R>(c.kw.tolerance), data_of<T>(aw), bw ? data_of<T>(bw) : nullptr,
             zv ? data_of<T>(zv) : &dummy, data_of<R>(wv), data_of<la_int>(ifail), 0};
    // LAPACK has no evr driver for a pair, so a pair with METHOD 1 falls back to the expert
    // driver.
    if (method == 0 || (b && method == 1)) run_evx<T>(own, e, b != nullptr);
    else run_evr_evd<T>(own, e, b != nullptr, method == 2);
    // The METHOD 2 drivers neither select nor report a count; they always compute all n, and RANGE
    // or SEARCH_RANGE has no effect on them.
    m = method == 2 ? n : e.m;
    info = e.info;
  });
  // Finding fewer than n values when all were asked for counts as a failure even if the driver
  // reported none. With n = 5 and m = 3, info becomes 2.
  if (m < n && !selected && info == 0) info = n - m;
  report_status(info, c.kw.status, M_NO_CONVERGE);
  // FAILED is delivered for METHOD 0 only; with the other methods nothing is stored in it,
  // although ifail is allocated in every case.
  const bool failed = c.kw.failed && method == 0;
  // Without a selection the outputs keep their full length n even if m fell short; the shortfall
  // shows only in the status.
  if (m == n || !selected) {
    if (want_z) {
      // Z holds one eigenvector per column: the language array [n, n] shows
      // one per row.
      if (zv->value.arr->n_dim == 1) {
        KWO_VARIABLE *z2 = nullptr;
        const KWO_MEMINT d[2] = {n, n};
        char *dst = KWO_MakeTempArray(t, 2, d, KWO_ARR_INI_ZERO, &z2);
        own.add(z2);
        std::memcpy(dst, zv->value.arr->data, static_cast<size_t>(zv->value.arr->arr_len));
        zv = z2;
      }
      hand_over(own, zv, c.kw.eigenvectors);
    }
    if (failed) hand_over(own, ifail, c.kw.failed);
    own.release(wv);
    return wv;
  }
  // A value interval may contain no eigenvalue. The result and the requested outputs then become
  // scalar zeros of their usual types.
  if (m == 0) {
    if (want_z) KWO_StoreScalarZero(c.kw.eigenvectors, t);
    if (failed) KWO_StoreScalarZero(c.kw.failed, TYP_LONG64);
    return r == TYP_DOUBLE ? KWO_GettmpDouble(0) : KWO_GettmpFloat(0);
  }
  const KWO_MEMINT esz_r = KWO_TypeSizeFunc(r), esz_t = KWO_TypeSizeFunc(t);
  KWO_VARIABLE *res = nullptr;
  std::memcpy(KWO_MakeTempVector(r, m, KWO_ARR_INI_ZERO, &res), wv->value.arr->data, static_cast<size_t>(m * esz_r));
  own.add(res);
  if (want_z) {
    KWO_VARIABLE *z2 = nullptr;
    const KWO_MEMINT d[2] = {n, m};
    // Z is stored by columns with leading dimension n, so the m vectors found lie together at its
    // start. With n = 4 and m = 2, the first 8 elements are copied.
    std::memcpy(KWO_MakeTempArray(t, 2, d, KWO_ARR_INI_ZERO, &z2), zv->value.arr->data, static_cast<size_t>(n * m * esz_t));
    own.add(z2);
    hand_over(own, z2, c.kw.eigenvectors);
  }
  if (failed) {
    KWO_VARIABLE *f2 = nullptr;
    std::memcpy(KWO_MakeTempVector(TYP_LONG64, m, KWO_ARR_INI_ZERO, &f2), ifail->value.arr->data, static_cast<size_t>(m * 8));
    own.add(f2);
    hand_over(own, f2, c.kw.failed);
  }
  // Takes the result out of own so that it outlives the cleanup of the other temporaries.
  own.release(res);
  return res;
}

// Reduces A to tridiagonal form, with the diagonal in D, the off-diagonal in E, and A replaced by
// the transforming matrix Q. LA_TRIQL accepts these three as its arguments.
void la_trired(int argc, KWO_VARIABLE *argv[], char *argk) {
  Call c(argc, argv, argk, K_TRIRED);
  KWO_KWFreeGuard guard{&c.kw.kw_free};
  KWO_VARIABLE *a = c.a[0];
  const la_int n = matrix_check(a);
  const int t = computation_type(a, c.kw.double_given, c.kw.dbl), r = real_type(t);
  Owned own;
  KWO_VARIABLE *aw = own.work_copy(a, t);
  const char uplo = c.kw.upper ? 'U' : 'L';
  void *d = own.attach(own.vector(r, n), c.a[1], {});
  // E named by D's variable waits for the library: D's storage is in use.
  void *e = own.attach(own.vector(r, n - 1), c.a[2], {c.a[1]});
  dispatch(t, [&](auto *p) {
    using T = std::remove_pointer_t<decltype(p)>;
    using R = real_t<T>;
    T *A = data_of<T>(aw);
    T *tau = reinterpret_cast<T *>(own.scratch(n - 1, sizeof(T)));
    // Runs the reduction and then the forming of Q, in that order, because the second call reads
    // the reflectors the first leaves in A and tau. With both lengths -1 the pair only reports
    // workspace sizes.
    auto pass = [&](T *w1, la_int l1, T *w2, la_int l2) {
      la_int info = 0;
      {
        // Scoped to the library calls by the inner braces, so it is gone before report_info runs.
        const LibraryFlags held;
        if constexpr (std::is_same_v<T, float>) {
          ssytrd_(&uplo, &n, A, &n, static_cast<R *>(d), static_cast<R *>(e), tau, w1, &l1, &info, 1);
          sorgtr_(&uplo, &n, A, &n, tau, w2, &l2, &info, 1);
        } else if constexpr (std::is_same_v<T, double>) {
          dsytrd_(&uplo, &n, A, &n, static_cast<R *>(d), static_cast<R *>(e), tau, w1, &l1, &info, 1);
          dorgtr_(&uplo, &n, A, &n, tau, w2, &l2, &info, 1);
        } else if constexpr (std::is_same_v<T, la_c>) {
          chetrd_(&uplo, &n, A, &n, static_cast<R *>(d), static_cast<R *>(e), tau, w1, &l1, &info, 1);
          cungtr_(&uplo, &n, A, &n, tau, w2, &l2, &info, 1);
        } else {
          zhetrd_(&uplo, &n, A, &n, static_cast<R *>(d), static_cast<R *>(e), tau, w1, &l1, &info, 1);
          zungtr_(&uplo, &n, A, &n, tau, w2, &l2, &info, 1);
        }
      }
      report_info(info);
    };
    T q1{}, q2{};
    pass(&q1, -1, &q2, -1);
    const la_int s1 = std::max<la_int>(workspace_size(q1), 1), s2 = std::max<la_int>(workspace_size(q2), 1);
    // One allocation serves both calls. With s1 = 64 and s2 = 32 it holds 96 elements, and the
    // second workspace starts at element 64.
    T *block = reinterpret_cast<T *>(own.scratch(s1 + s2, sizeof(T)));
    pass(block, s1, block + s1, s2);
  });
  // Must come after dispatch, since the library writes through d and e until then.
  own.attach_pending();
  deliver(own, aw, a);
}

// Diagonalizes a tridiagonal matrix in place: D receives the eigenvalues in ascending order, E is
// used up as working storage, and A, if given, is turned into eigenvectors.
void la_triql(int argc, KWO_VARIABLE *argv[], char *argk) {
  Call c(argc, argv, argk, K_TRIQL);
  KWO_KWFreeGuard guard{&c.kw.kw_free};
  KWO_VARIABLE *d = c.a[0], *e = c.a[1], *a = c.np > 2 ? c.a[2] : nullptr;
  const la_int n = one_dim_check(d);
  vector_check(e, n - 1);
  int t;
  Owned own;
  KWO_VARIABLE *zw = nullptr;
  if (a) {
    matrix_check(a);
    // Z is passed with leading dimension n, so a matrix of another size would be read and written
    // with the wrong stride.
    if (a->value.arr->dim[0] != n)
      KWO_Message(KWO_M_ARRAY_2DDIMMISMATCH, MSG_LONGJMP, static_cast<int>(n), static_cast<int>(n), KWO_VarName(a));
    // A decides the type when present: a complex A selects the complex routine, while D and E are
    // still converted to the matching real type.
    t = computation_type(a, c.kw.double_given, c.kw.dbl);
    zw = own.work_copy(a, t);
  } else {
    t = computation_type(d, c.kw.double_given, c.kw.dbl);
  }
  const int r = real_type(t);
  KWO_VARIABLE *dc = own.convert(d, r), *ec = own.convert(e, r);
  la_int info = 0;
  dispatch(t, [&](auto *p) {
    using T = std::remove_pointer_t<decltype(p)>;
    using R = real_t<T>;
    // 'V' makes the library multiply its rotations into the matrix already in Z. Given Q from
    // LA_TRIRED, the result is the eigenvectors of the original full matrix, not of the
    // tridiagonal one.
    const char compz = a ? 'V' : 'N';
    T dummy{};
    // The rotations need 2n - 2 reals, also for complex Z. For n = 1 that is 0, raised to 1.
    // Without vectors the workspace is not referenced.
    R *work = a ? reinterpret_cast<R *>(own.scratch(std::max<la_int>(1, 2 * n - 2), sizeof(R))) : nullptr;
    T *Z = a ? data_of<T>(zw) : &dummy;
    const LibraryFlags held;
    if constexpr (std::is_same_v<T, float>) ssteqr_(&compz, &n, data_of<R>(dc), data_of<R>(ec), Z, &n, work, &info, 1);
    else if constexpr (std::is_same_v<T, double>) dsteqr_(&compz, &n, data_of<R>(dc), data_of<R>(ec), Z, &n, work, &info, 1);
    else if constexpr (std::is_same_v<T, la_c>) csteqr_(&compz, &n, data_of<R>(dc), data_of<R>(ec), Z, &n, work, &info, 1);
    else zsteqr_(&compz, &n, data_of<R>(dc), data_of<R>(ec), Z, &n, work, &info, 1);
  });
  report_status(info, c.kw.status, M_NO_CONVERGE);
  if (a) hand_over(own, zw, a);
  // convert can return the caller's own variable; the library has then already worked in its
  // storage and there is nothing to hand over. The same holds for E.
  if (dc != d) hand_over(own, dc, d);
  if (ec != e) hand_over(own, ec, e);
}

}  // namespace kwo_lapack
