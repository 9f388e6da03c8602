// Sparse linear systems in coordinate form: MATHSTAT_207 ("SP_LUFAC") and
// 208 ("SP_LUSOL") factor and solve a general system by LU, 211
// ("SP_PDFAC") and 212 ("SP_PDSOL") a positive definite one by Cholesky.
// The factors come back as new language arrays (copied out of the layer's
// memory, which is freed in the same call) and can be handed in again.
#include <complex>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imslx/sparse.h"
#include "mathstat.h"
#include "mathstat_sparse_elements.h"

namespace kwo_imsl {
namespace {

using imslx::Word;

// The words of an option list, in the order a procedure adds them.
struct Words {
  std::vector<Word> w;
  Words &code(int c) {
    w.push_back(Word::integer(c));
    return *this;
  }
  Words &num(long v) { return code(static_cast<int>(v)); }
  Words &addr(const void *p) {
    w.push_back(Word::address(const_cast<void *>(p)));
    return *this;
  }
  imslx::OptionList list() const { return {w.data(), w.size()}; }
};

// A tuning value passed by address: the numeric argument's storage.
const void *tuning(Args &a, int i) { return a.bytes(i, "tuning value", 1, false); }

// An option with a tuning value by address (group) or by value, added when
// argument i is given.
void group(Args &a, Words &w, int i, int c) {
  if (a.present(i)) w.code(c).addr(tuning(a, i));
}
void value(Args &a, Words &w, int i, int c) {
  if (a.present(i)) w.code(c).num(a.integer(i, "tuning value"));
}

// The layer's ordering choice for an argument value 1, 2 or anything else.
long ordering_choice(KWO_LONG v) { return v == 1 ? 0 : v == 2 ? 1 : 2; }

// The element count of an array argument (1 for a scalar).
KWO_MEMINT elements_of(Args &a, int i) {
  KWO_VARIABLE *v = a.variable(i);
  return (v->flags & VAR_ARRAY) ? v->value.arr->n_elts : 1;
}

// A new vector of n elements of the type, filled from src, moved into
// argument i. The language has no empty arrays: n = 0 gives one zero.
void give(Args &a, int i, int type, const void *src, KWO_MEMINT n, size_t size) {
  KWO_VARIABLE *t = nullptr;
  char *d = KWO_MakeTempVector(type, n > 0 ? n : 1, KWO_ARR_INI_ZERO, &t);
  if (n > 0) std::memcpy(d, src, size * static_cast<size_t>(n));
  KWO_VarCopy(t, a.variable(i));
}

// The LU factor a layer call allocated; freed however the call ends.
template <typename T>
struct LuOut {
  imslx::SparseElement<T> *elements = nullptr;
  int *rows = nullptr;
  int *cols = nullptr;
  ~LuOut() {
    imsl_free_allocated_memory(elements);
    imsl_free_allocated_memory(rows);
    imsl_free_allocated_memory(cols);
  }
};

// Copies the LU factor into arguments f (elements), f + 1 and f + 2 (the
// row and column orderings).
template <typename T>
void give_lu(Args &a, int f, const LuOut<T> &lu, KWO_MEMINT count, KWO_MEMINT n) {
  if (lu.elements) {
    KWO_STRUCTDEF *def = KWO_MakeStruct(element_structure<T>(), nullptr);
    KWO_VARIABLE *t = nullptr;
    char *d = def ? KWO_MakeTempStructVector(def, count > 0 ? count : 1, &t, 1) : nullptr;
    if (d && count > 0) {
      std::memcpy(d, lu.elements, sizeof(imslx::SparseElement<T>) * static_cast<size_t>(count));
    }
    if (d) KWO_VarCopy(t, a.variable(f));
  }
  if (lu.rows) give(a, f + 1, TYP_LONG, lu.rows, n, sizeof(int));
  if (lu.cols) give(a, f + 2, TYP_LONG, lu.cols, n, sizeof(int));
}

template <typename T>
T *lu_call(int n, int nz, const imslx::SparseElement<T> *m, const T *b, imslx::OptionList l) {
  if constexpr (std::is_same_v<T, float>) return imsl_f_lin_sol_gen_coordinate(n, nz, m, b, l);
  else if constexpr (std::is_same_v<T, double>) return imsl_d_lin_sol_gen_coordinate(n, nz, m, b, l);
  else if constexpr (std::is_same_v<T, std::complex<float>>) return imsl_c_lin_sol_gen_coordinate(n, nz, m, b, l);
  else return imsl_z_lin_sol_gen_coordinate(n, nz, m, b, l);
}

template <typename T>
T *chol_call(int n, int nz, const imslx::SparseElement<T> *m, const T *b, imslx::OptionList l) {
  if constexpr (std::is_same_v<T, float>) return imsl_f_lin_sol_posdef_coordinate(n, nz, m, b, l);
  else if constexpr (std::is_same_v<T, double>) return imsl_d_lin_sol_posdef_coordinate(n, nz, m, b, l);
  else if constexpr (std::is_same_v<T, std::complex<float>>) return imsl_c_lin_sol_posdef_coordinate(n, nz, m, b, l);
  else return imsl_z_lin_sol_posdef_coordinate(n, nz, m, b, l);
}

template <typename T>
void free_numeric(ImslxNumericFactor<T> *f) {
  if constexpr (std::is_same_v<T, float>) imsl_f_free_numeric_factor(f);
  else if constexpr (std::is_same_v<T, double>) imsl_d_free_numeric_factor(f);
  else if constexpr (std::is_same_v<T, std::complex<float>>) imsl_c_free_numeric_factor(f);
  else imsl_z_free_numeric_factor(f);
}

}  // namespace

// MATHSTAT_207: the LU factor of a sparse matrix.
void mathstat_207(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_207", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = a.count_of(3, "order"), nz = a.count_of(4, "non-zeros");
  const bool built = by_type_code(code, [&](auto *tag, auto *) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const imslx::SparseElement<T> *m = sparse_elements<T>(a, 2, nz);
    KWO_LONG *count = a.out<KWO_LONG>(16, "factor count", 1);
    const bool want = a.present(17);
    Words w;
    w.code(IMSL_FACTOR_ONLY).code(IMSL_RETURN_NUMBER_OF_NONZEROS).addr(count);
    if (a.present(5)) w.code(10001);
    if (a.present(8)) w.code(11100);
    group(a, w, 10, 11123);
    group(a, w, 11, 11118);
    group(a, w, 14, 11104);
    group(a, w, 13, 10270);
    value(a, w, 7, 11099);
    group(a, w, 9, 11116);
    group(a, w, 15, 11105);
    value(a, w, 12, 11106);
    if (a.present(20)) w.code(11117).addr(tuning(a, 20)).num(a.integer(21, "tuning value"));
    if (a.present(22)) w.code(11107).addr(tuning(a, 22)).addr(tuning(a, 23)).addr(tuning(a, 24));
    if (a.present(6)) w.code(IMSL_PIVOTING_ORDER).num(ordering_choice(a.integer(6, "ordering choice")));
    LuOut<T> lu;
    if (want) w.code(IMSL_RETURN_SPARSE_LU_FACTOR).addr(&lu.elements).addr(&lu.rows).addr(&lu.cols);
    if (mathstat_enter("SP_LUFAC")) return true;
    lu_call<T>(static_cast<int>(n), static_cast<int>(nz), m, nullptr, w.list());
    int last = 0;
    if (mathstat_leave(HALF_MATH, &last, status, 1) == 0) give_lu(a, 17, lu, *count, n);
    return true;
  });
  if (!built) mathstat_run("SP_LUFAC", HALF_MATH, status, [] { return false; });
}

// MATHSTAT_208: solves a sparse system by LU, factoring it or using a factor
// handed back.
void mathstat_208(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_208", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = a.count_of(4, "order"), nz = a.count_of(5, "non-zeros");
  const bool built = by_type_code(code, [&](auto *tag, auto *) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const bool handed = a.present(26);
    const T *b = a.in<T>(2, "right-hand side", n);
    // With a factor handed back, nz counts the factor's elements and the
    // matrix is not read.
    const imslx::SparseElement<T> *m = sparse_elements<T>(a, 3, handed ? 0 : nz);
    const imslx::SparseElement<T> *f = nullptr;
    const KWO_LONG *fr = nullptr, *fc = nullptr;
    if (handed) {
      f = sparse_elements<T>(a, 27, nz, "factor");
      fr = a.in<KWO_LONG>(28, "factor row ordering", n);
      fc = a.in<KWO_LONG>(29, "factor column ordering", n);
    }
    KWO_LONG *count = a.out<KWO_LONG>(17, "factor count", 1);
    T *x = a.out<T>(30, "solution", n);
    Words w;
    w.code(IMSL_RETURN_USER).addr(x).code(IMSL_RETURN_NUMBER_OF_NONZEROS).addr(count);
    if (handed) w.code(IMSL_SUPPLY_SPARSE_LU_FACTOR).num(nz).addr(f).addr(fr).addr(fc);
    group(a, w, 11, 11123);
    if (a.present(6)) w.code(10001);
    if (handed) w.code(IMSL_SOLVE_ONLY);
    group(a, w, 12, 11118);
    group(a, w, 15, 11104);
    group(a, w, 14, 10270);
    value(a, w, 8, 11099);
    if (a.present(9)) w.code(11100);
    group(a, w, 10, 11116);
    group(a, w, 16, 11105);
    if (a.present(21)) w.code(11117).addr(tuning(a, 21)).num(a.integer(22, "tuning value"));
    if (a.present(23)) w.code(11107).addr(tuning(a, 23)).addr(tuning(a, 24)).addr(tuning(a, 25));
    value(a, w, 13, 11106);
    if (a.present(7)) w.code(IMSL_PIVOTING_ORDER).num(ordering_choice(a.integer(7, "ordering choice")));
    LuOut<T> lu;
    if (a.present(18)) w.code(IMSL_RETURN_SPARSE_LU_FACTOR).addr(&lu.elements).addr(&lu.rows).addr(&lu.cols);
    if (mathstat_enter("SP_LUSOL")) return true;
    lu_call<T>(static_cast<int>(n), static_cast<int>(nz), m, b, w.list());
    int last = 0;
    if (mathstat_leave(HALF_MATH, &last, status, 1) == 0) give_lu(a, 18, lu, *count, n);
    return true;
  });
  if (!built) mathstat_run("SP_LUSOL", HALF_MATH, status, [] { return false; });
}

// MATHSTAT_211: the Cholesky factor of a sparse positive definite matrix
// given by its lower triangle.
void mathstat_211(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_211", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = a.count_of(3, "order"), nz = a.count_of(4, "non-zeros");
  const bool built = by_type_code(code, [&](auto *tag, auto *) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const imslx::SparseElement<T> *m = sparse_elements<T>(a, 2, nz);
    KWO_LONG *count = a.out<KWO_LONG>(5, "factor count", 1);
    ImslxSymbolicFactor sym{};
    ImslxNumericFactor<T> num{};
    struct Free {
      ImslxSymbolicFactor *s;
      ImslxNumericFactor<T> *nf;
      ~Free() {
        free_numeric(nf);
        imsl_free_symbolic_factor(s);
      }
    } release{&sym, &num};
    Words w;
    w.code(IMSL_RETURN_NUMBER_OF_NONZEROS).addr(count).code(IMSL_SYMBOLIC_FACTOR).addr(&sym).code(11088);
    w.code(IMSL_NUMERIC_FACTOR).addr(&num);
    if (a.present(14)) w.code(11089);
    if (a.present(13)) w.code(11091).addr(tuning(a, 13));
    if (a.present(12)) w.code(11090).addr(tuning(a, 12));
    if (a.present(19)) w.code(11107).addr(tuning(a, 19)).addr(tuning(a, 20)).addr(tuning(a, 21));
    if (mathstat_enter("SP_PDFAC")) return true;
    chol_call<T>(static_cast<int>(n), static_cast<int>(nz), m, nullptr, w.list());
    int last = 0;
    if (mathstat_leave(HALF_MATH, &last, status, 1) != 0 || !sym.col_start) return true;
    const int prec = kwo_type_of<T>();
    give(a, 10, TYP_LONG, sym.row_index, sym.n_row_index, sizeof(int));
    give(a, 6, TYP_LONG, sym.col_start, n + 1, sizeof(int));
    give(a, 7, TYP_LONG, sym.value_start, n + 1, sizeof(int));
    give(a, 8, TYP_LONG, sym.perm, n, sizeof(int));
    give(a, 9, prec, num.diag, n, sizeof(T));
    give(a, 11, prec, num.offdiag, *count - n, sizeof(T));
    return true;
  });
  if (!built) mathstat_run("SP_PDFAC", HALF_MATH, status, [] { return false; });
}

// MATHSTAT_212: solves a sparse positive definite system, factoring it or
// using a factor handed back (argument 13 equal to 1).
void mathstat_212(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_212", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = a.count_of(4, "order"), nz = a.count_of(5, "non-zeros");
  const bool built = by_type_code(code, [&](auto *tag, auto *) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const bool handed = a.integer(13, "factor flag") == 1;
    const T *b = a.in<T>(2, "right-hand side", n);
    const imslx::SparseElement<T> *m = sparse_elements<T>(a, 3, handed ? 0 : nz);
    ImslxCholeskyFactor<T> factor{};
    if (handed) {
      factor.col_start = a.in<KWO_LONG>(14, "factor column starts", n + 1);
      factor.value_start = a.in<KWO_LONG>(15, "factor value starts", n + 1);
      factor.perm = a.in<KWO_LONG>(16, "factor ordering", n);
      factor.diag = a.in<T>(17, "factor diagonal", n);
      factor.row_index = a.in<KWO_LONG>(18, "factor rows", 1);
      factor.n_row_index = elements_of(a, 18);
      factor.offdiag = a.in<T>(19, "factor values", 1);
      factor.n_offdiag = elements_of(a, 19);
    }
    KWO_LONG *count = a.present(6) ? a.out<KWO_LONG>(6, "factor count", 1) : nullptr;
    T *x = a.out<T>(20, "solution", n);
    Words w;
    w.code(IMSL_RETURN_USER).addr(x);
    if (handed) w.code(IMSL_SOLVE_ONLY).code(IMSL_SUPPLY_FACTOR).addr(&factor);
    if (a.present(9)) w.code(11089);
    if (count) w.code(IMSL_RETURN_NUMBER_OF_NONZEROS).addr(count);
    if (a.present(8)) w.code(11091).addr(tuning(a, 8));
    if (a.present(7)) w.code(11090).addr(tuning(a, 7));
    if (a.present(10)) w.code(11107).addr(tuning(a, 10)).addr(tuning(a, 11)).addr(tuning(a, 12));
    if (mathstat_enter("SP_PDSOL")) return true;
    chol_call<T>(static_cast<int>(n), static_cast<int>(nz), m, b, w.list());
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
    return true;
  });
  if (!built) mathstat_run("SP_PDSOL", HALF_MATH, status, [] { return false; });
}

}  // namespace kwo_imsl
