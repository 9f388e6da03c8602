// LU decomposition with implicit partial pivoting (LUDC, LUDCMP), solution
// with a decomposition (LUSOL, LUBKSB), iterative improvement (LUMPROVE,
// MPROVE) and NR_INVERT, the older front end of INVERT.
#include <cstring>

#include "kwo.h"
#include "math/fft_int.h"
#include "numerics/nr_int.h"

namespace kwo_nr {

// Crout's method with implicit pivoting; a holds L (unit diagonal not stored)
// and U of the row-permuted matrix; indx[j] is the row exchanged with row j.
// The updates are made column step by column step over the trailing rows
// (row-major, cache-friendly): every element still receives its products in
// increasing k, one subtraction after another, exactly as the column-wise
// form computes its sums, so the result is the same; the rows of a step are
// split over the thread pool when the trailing block is large.
template <class T>
void ludcmp(Mat1<T> a, KWO_MEMINT n, Vec1<KWO_LONG64> indx, T *d) {
  // One scale factor per row, 1 over its largest absolute element. The factors weigh pivot
  // candidates against each other; the matrix itself is not scaled. For {{1,2},{3,4}} they are 1/2
  // and 1/4, so column 1 compares 0.5 with 0.75 and row 2 becomes the pivot row.
  Work<T> vv(n);
  *d = 1;
  for (KWO_MEMINT i = 1; i <= n; i++) {
    T big = 0;
    for (KWO_MEMINT j = 1; j <= n; j++) {
      const T t = std::fabs(a(i, j));
      if (t > big) big = t;
    }
    // A row of zeros has no scale factor, so it is refused before the reciprocal is taken.
    if (big == 0) nr_error("Singular matrix in routine ludcmp");
    vv[i] = T(1) / big;
  }
  const int pool = kwo_math::pool_threads();
  for (KWO_MEMINT j = 1; j <= n; j++) {
    T big = 0;
    KWO_MEMINT imax = j;
    for (KWO_MEMINT i = j; i <= n; i++) {
      const T dum = vv[i] * std::fabs(a(i, j));
      // With >= a tie goes to the lowest row, and a column of zeros selects row n. Another
      // comparison would change the recorded interchanges for tied input.
      if (dum >= big) {
        big = dum;
        imax = i;
      }
    }
    if (j != imax) {
      T *ri = a.row(imax), *rj = a.row(j);
      // The whole row moves, including the multipliers already stored left of column j, so that L
      // stays matched to the permuted rows.
      for (KWO_MEMINT k = 0; k < n; k++) {
        const T t = ri[k];
        ri[k] = rj[k];
        rj[k] = t;
      }
      *d = -*d;
      // A one-way copy is enough: row j is finished as a candidate, and its factor is not read
      // again.
      vv[imax] = vv[j];
    }
    // Interchanges are recorded 1-based and in order of the steps. lubksb has to replay them in
    // that same order.
    indx[j] = imax;
    // A zero pivot is replaced by a tiny value so that the division below can go on. A singular
    // matrix without a zero row therefore gives huge elements instead of an error. The test stands
    // before the exit for j == n because lubksb divides by the last pivot too.
    if (a(j, j) == 0) a(j, j) = static_cast<T>(1e-20);
    if (j == n) break;
    const T dum = T(1) / a(j, j);
    const KWO_MEMINT rest = n - j;
    // Rows j+1..n: the multiplier, then the row's update by row j.
    auto rows = [&](int, KWO_MEMINT lo, KWO_MEMINT hi) {
      const T *rj = a.row(j);
      // lo and hi are 0-based, half-open offsets into the trailing rows, while row pointers are
      // 0-based in the column: ri[j - 1] is column j and c = j is column j + 1. Each pass writes
      // just its own row i and reads row j, which no pass changes. In the 2 by 2 case above, l is
      // 1/3 and the last element becomes 2 - 4/3 = 2/3.
      for (KWO_MEMINT i = j + 1 + lo; i < j + 1 + hi; i++) {
        T *ri = a.row(i);
        const T l = ri[j - 1] * dum;
        ri[j - 1] = l;
        for (KWO_MEMINT c = j; c < n; c++) ri[c] -= l * rj[c];
      }
    };
    const int nt = (pool > 1 && KWO_TpoolUseThreads(rest * rest, nullptr)) ? pool : 1;
    kwo_math::parallel_for(nt, rest, rows);
  }
}

// Solves for one right-hand side in place: b comes in as the right side and leaves as the
// solution. With the factors of {{1,2},{3,4}} and b = (5, 11), the forward pass gives (11, 4/3)
// and the back substitution gives (1, 2). The entries of indx must lie in 1..n, since they are
// used as subscripts unchecked.
template <class T>
void lubksb(Mat1<T> a, KWO_MEMINT n, Vec1<KWO_LONG64> indx, Vec1<T> b) {
  // Position of the first nonzero right-side element, 0 until one is met. The products before it
  // would be zero, so the forward sums start there.
  KWO_MEMINT ii = 0;
  for (KWO_MEMINT i = 1; i <= n; i++) {
    const KWO_LONG64 ip = indx[i];
    T sum = b[ip];
    // Undoes one row interchange per step; b[i] itself is rewritten at the end of the step.
    b[ip] = b[i];
    if (ii) {
      for (KWO_MEMINT k = ii; k < i; k++) sum -= a(i, k) * b[k];
    } else if (sum != 0 || std::isnan(sum)) {
      ii = i;
    }
    b[i] = sum;
  }
  for (KWO_MEMINT i = n; i >= 1; i--) {
    T sum = b[i];
    for (KWO_MEMINT k = i + 1; k <= n; k++) sum -= a(i, k) * b[k];
    b[i] = sum / a(i, i);
  }
}

// Does one round of improvement on x. The residual a*x - b is formed with the original matrix,
// solved with its decomposition, and the outcome subtracted from x. So alud and indx must come
// from the same a; b is left unchanged, and r is turned from residual into correction by lubksb.
template <class T>
void mprove(Mat1<T> a, Mat1<T> alud, KWO_MEMINT n, Vec1<KWO_LONG64> indx, Vec1<T> b, Vec1<T> x) {
  Work<T> r(n);
  for (KWO_MEMINT i = 1; i <= n; i++) {
    T sdp = -b[i];
    for (KWO_MEMINT j = 1; j <= n; j++) sdp += a(i, j) * x[j];
    r[i] = sdp;
  }
  lubksb(alud, n, indx, r.v());
  for (KWO_MEMINT i = 1; i <= n; i++) x[i] -= r[i];
}

namespace {

struct LudcKw {
  int free_required;
  KWO_LONG column;
  int double_given;
  KWO_LONG dbl;
  int inter_given;
  KWO_VARIABLE *inter;
};
// Values reach LudcKw through member offsets, so a change to a field's type or name has to be made
// here as well.
KWO_KWDEF g_ludc_kw[] = {
    {"COLUMN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_NR_OFF(LudcKw, column)},
    {"DOUBLE", TYP_LONG, 1, KWO_KWF_ZERO, KWO_NR_GIVEN(LudcKw, double_given), KWO_NR_OFF(LudcKw, dbl)},
    {"INTERCHANGES", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, KWO_NR_GIVEN(LudcKw, inter_given),
     KWO_NR_OFF(LudcKw, inter)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

void ludc_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  LudcKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *p[2];
  KWO_KWProcessByOffset(argc, argv, argk, g_ludc_kw, p, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  KWO_MEMINT n = 0;
  KWO_EzCheckMatrix(p[0], 0, 0, 1, "A", &n, nullptr);
  const int type = comp_type(kw.double_given, kw.dbl != 0, {p[0]});
  prepare_output(p[1]);
  if (kw.inter) prepare_output(kw.inter, type);
  input_kept(p[0]);
  Held a = convert(p[0], type, kw.column != 0);
  Held idx = make_vector(TYP_LONG64, n);
  // With COLUMN, a named A holds scalar zero from here until give_back stores the factors in it.
  // Temporaries and constants are left out.
  if (kw.column && !(p[0]->flags & (VAR_TEMPORARY | VAR_CONSTANT))) KWO_StoreScalarZero(p[0], TYP_LONG);
  double parity = 1;
  if (type == TYP_DOUBLE) {
    double d;
    ludcmp<double>(mat<double>(a, n), n, vec<KWO_LONG64>(idx), &d);
    parity = d;
  } else {
    float d;
    ludcmp<float>(mat<float>(a, n), n, vec<KWO_LONG64>(idx), &d);
    parity = d;
  }
  // Returns the factors to the caller's column layout, reversing the conversion made for COLUMN,
  // so it has to come before give_back.
  if (kw.column) transpose_held(a);
  idx.store_into(p[1]);
  give_back(a, p[0]);
  // +1 for an even number of row interchanges and -1 for an odd one; the product of the pivots
  // times this value is the determinant.
  if (kw.inter) store_real(kw.inter, type, parity);
}

KWO_VARIABLE *lusol_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  ColDblKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *p[3];
  KWO_KWProcessByOffset(argc, argv, argk, g_coldbl_kw, p, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  KWO_MEMINT n = 0;
  KWO_EzCheckMatrix(p[0], 0, 0, 1, "A", &n, nullptr);
  KWO_EzCheckMatrix(p[1], n, 0, 0, "INDEX", nullptr, nullptr);
  KWO_EzCheckMatrix(p[2], n, 0, 0, "B", nullptr, nullptr);
  const int type = comp_type(kw.double_given, kw.dbl != 0, {p[0], p[1], p[2]});
  Held a = convert(p[0], type, kw.column != 0);
  Held idx = convert(p[1], TYP_LONG64);
  // lubksb overwrites its right side, so B is copied. The copy then becomes the function result.
  Held b = convert_copy(p[2], type);
  check_index(idx.v, 1, n);
  if (type == TYP_DOUBLE)
    lubksb<double>(mat<double>(a, n), n, vec<KWO_LONG64>(idx), vec<double>(b));
  else
    lubksb<float>(mat<float>(a, n), n, vec<KWO_LONG64>(idx), vec<float>(b));
  return result_of(b);
}

KWO_VARIABLE *lumprove_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  ColDblKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *p[5];
  KWO_KWProcessByOffset(argc, argv, argk, g_coldbl_kw, p, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  KWO_MEMINT n = 0;
  KWO_EzCheckMatrix(p[0], 0, 0, 1, "A", &n, nullptr);
  KWO_EzCheckMatrix(p[1], n, 0, 1, "ALUD", nullptr, nullptr);
  KWO_EzCheckMatrix(p[2], n, 0, 0, "INDEX", nullptr, nullptr);
  KWO_EzCheckMatrix(p[3], n, 0, 0, "B", nullptr, nullptr);
  KWO_EzCheckMatrix(p[4], n, 0, 0, "X", nullptr, nullptr);
  // Complex input is let through the type choice so that it can be refused explicitly on the next
  // line.
  const int type = comp_type_complex(kw.double_given, kw.dbl != 0, {p[0], p[1], p[2], p[3], p[4]});
  if (type == TYP_COMPLEX || type == TYP_DCOMPLEX) KWO_Message(KWO_M_ILLGL_COMPLEX_OP, MSG_LONGJMP);
  const bool col = kw.column != 0;
  Held a = convert(p[0], type, col), alud = convert(p[1], type, col);
  // X is corrected in place and needs a copy; B is just read.
  Held idx = convert(p[2], TYP_LONG64), b = convert(p[3], type), x = convert_copy(p[4], type);
  check_index(idx.v, 1, alud.v->value.arr->dim[0]);
  if (type == TYP_DOUBLE)
    mprove<double>(mat<double>(a, n), mat<double>(alud, n), n, vec<KWO_LONG64>(idx), vec<double>(b), vec<double>(x));
  else
    mprove<float>(mat<float>(a, n), mat<float>(alud, n), n, vec<KWO_LONG64>(idx), vec<float>(b), vec<float>(x));
  return result_of(x);
}

// ---- Obsolete FLOAT forms, arguments described for KWO_EzCall ----

void ludcmp_rtn(int argc, KWO_VARIABLE *argv[], char *) {
  // A is both input and output: transposed on the way in and again before it is written back.
  KWO_EZ_ARG d[3] = {ez_in(KWO_EZ_DIM_MASK(2), TYP_FLOAT, KWO_EZ_PRE_SQMATRIX | KWO_EZ_PRE_TRANSPOSE,
                           KWO_EZ_ACCESS_RW, KWO_EZ_POST_WRITEBACK | KWO_EZ_POST_TRANSPOSE),
                     ez_out(), ez_out()};
  ez_call(argc, argv, d);
  EzCleanup cl{argc, argv, d};
  const KWO_MEMINT n = d[0].uargv->value.arr->dim[0];
  Held idx = make_vector(TYP_LONG64, n);
  float par;
  ludcmp<float>({fdata(d[0]), n}, n, vec<KWO_LONG64>(idx), &par);
  // Trailing arguments are optional here. With A alone, the interchanges are computed but not
  // handed out.
  if (argc == 3) store_real(argv[2], TYP_FLOAT, par);
  if (argc >= 2) idx.store_into(argv[1]);
  cl.finish();
}

void lubksb_rtn(int argc, KWO_VARIABLE *argv[], char *) {
  // The solution goes back to the caller through the third argument, the one with write access.
  KWO_EZ_ARG d[3] = {ez_in(KWO_EZ_DIM_MASK(2), TYP_FLOAT, KWO_EZ_PRE_SQMATRIX | KWO_EZ_PRE_TRANSPOSE),
                     ez_in(KWO_EZ_DIM_MASK(1), TYP_LONG64),
                     ez_in(KWO_EZ_DIM_MASK(1), TYP_FLOAT, 0, KWO_EZ_ACCESS_RW, KWO_EZ_POST_WRITEBACK)};
  ez_call(argc, argv, d);
  EzCleanup cl{argc, argv, d};
  const KWO_MEMINT n = d[0].uargv->value.arr->dim[0];
  if (nelts(d[1]) != n) wrong_len(n, argv[1]);
  if (nelts(d[2]) != n) wrong_len(n, argv[2]);
  check_index(d[1].uargv, 1, n);
  lubksb<float>({fdata(d[0]), n}, n, {reinterpret_cast<KWO_LONG64 *>(d[1].uargv->value.arr->data)},
                {fdata(d[2])});
  cl.finish();
}

void mprove_rtn(int argc, KWO_VARIABLE *argv[], char *) {
  const unsigned short sq = KWO_EZ_PRE_SQMATRIX | KWO_EZ_PRE_TRANSPOSE;
  KWO_EZ_ARG d[5] = {ez_in(KWO_EZ_DIM_MASK(2), TYP_FLOAT, sq), ez_in(KWO_EZ_DIM_MASK(2), TYP_FLOAT, sq),
                     ez_in(KWO_EZ_DIM_MASK(1), TYP_LONG64), ez_in(KWO_EZ_DIM_MASK(1), TYP_FLOAT),
                     ez_in(KWO_EZ_DIM_MASK(1), TYP_FLOAT, 0, KWO_EZ_ACCESS_RW, KWO_EZ_POST_WRITEBACK)};
  ez_call(argc, argv, d);
  EzCleanup cl{argc, argv, d};
  const KWO_MEMINT n = d[0].uargv->value.arr->dim[0];
  // Both matrices were required to be square, so comparing one dimension settles the other.
  if (d[1].uargv->value.arr->dim[0] != n)
    KWO_Message(KWO_M_ARRAY_2DDIMMISMATCH, MSG_LONGJMP, static_cast<int>(n), static_cast<int>(n),
                KWO_VarName(argv[1]));
  for (int i = 2; i < 5; i++)
    if (nelts(d[i]) != n) wrong_len(n, argv[i]);
  check_index(d[2].uargv, 1, n);
  mprove<float>({fdata(d[0]), n}, {fdata(d[1]), n}, n,
                {reinterpret_cast<KWO_LONG64 *>(d[2].uargv->value.arr->data)}, {fdata(d[3])}, {fdata(d[4])});
  cl.finish();
}

KWO_VARIABLE *nr_invert_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_VARIABLE *p[2] = {nullptr, nullptr};
  int dg = 0, dv = 0;
  const int np = KWO_EzProcessKeywords(argc, argv, argk, p, &dg, &dv);
  KWO_MEMINT n = 0;
  KWO_EzCheckMatrix(p[0], 0, 0, 1, "A", &n, nullptr);
  if (np > 1) prepare_output(p[1]);
  input_kept(p[0]);
  const int type = comp_type_complex(dg, dv, {p[0]});
  Held a = convert(p[0], type, true);
  // INVERT is looked up by name at each call, so it has to be registered by the time this runs,
  // not when this file's routines are registered.
  auto invert = reinterpret_cast<KWO_SYSRTN_FUN>(KWO_SysRtnGetRealPtr(1, "INVERT"));
  if (!invert) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "INVERT is not registered");
  // The caller's vectors with the positional arguments replaced.
  std::vector<KWO_VARIABLE *> args(static_cast<size_t>(argc));
  const char *k = argk;
  int pos = 0;
  for (int i = 0; i < argc; i++) {
    // argk is walked as consecutive zero-terminated names, one per argument, where an empty name
    // marks a positional one; a null argk makes them all positional. Keyword arguments keep their
    // slots, so argk still describes the new vector.
    const bool positional = !k || *k == '\0';
    args[static_cast<size_t>(i)] = positional ? (pos == 0 ? a.v : p[pos]) : argv[i];
    if (positional) pos++;
    if (k) k += std::strlen(k) + 1;
  }
  KWO_VARIABLE *r = invert(argc, args.data(), argk);
  // If INVERT answers with its own input, that variable now belongs to the caller, and the holder
  // must let go of it.
  if (r == a.v) a.v = nullptr;
  return r;
}

}  // namespace

// The template bodies live in this source file, so other files can link just to the types
// instantiated here.
template void ludcmp<float>(Mat1<float>, KWO_MEMINT, Vec1<KWO_LONG64>, float *);
template void ludcmp<double>(Mat1<double>, KWO_MEMINT, Vec1<KWO_LONG64>, double *);
template void lubksb<float>(Mat1<float>, KWO_MEMINT, Vec1<KWO_LONG64>, Vec1<float>);
template void lubksb<double>(Mat1<double>, KWO_MEMINT, Vec1<KWO_LONG64>, Vec1<double>);

void register_lu(void) {
  static KWO_SYSFUN_DEF2 functions[] = {
      NR_FUN(lumprove_rtn, "LUMPROVE", 5, 5, 0),
      NR_FUN(lusol_rtn, "LUSOL", 3, 3, 0),
      NR_FUN(nr_invert_rtn, "NR_INVERT", 1, 2, KWO_SYSFUN_DEF_F_OBSOLETE),
  };
  static KWO_SYSFUN_DEF2 procedures[] = {
      NR_FUN(ludc_rtn, "LUDC", 2, 2, 0),
      NR_PLAIN(lubksb_rtn, "LUBKSB", 3, 3, KWO_SYSFUN_DEF_F_OBSOLETE),
      NR_PLAIN(ludcmp_rtn, "LUDCMP", 1, 3, KWO_SYSFUN_DEF_F_OBSOLETE),
      NR_PLAIN(mprove_rtn, "MPROVE", 5, 5, KWO_SYSFUN_DEF_F_OBSOLETE),
  };
  // The second argument tells functions (1) from procedures (0).
  NR_ADD(functions, 1);
  NR_ADD(procedures, 0);
}

}  // namespace kwo_nr
