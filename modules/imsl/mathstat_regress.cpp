// Multiple and polynomial regression with prediction information:
// MATHSTAT_162 (174) fits and can hand the fit's record back as a
// PREDICT_INFO byte array; MATHSTAT_161 (173) checks such an array, rebuilds
// the record from it and predicts.
//
// PREDICT_INFO layout (little-endian): float32 type code at 0, float32
// length L at 4, float32 checksum of bytes 16..L-1 at 8, four reserved bytes
// (zero), then the record. The record holds no pointers that survive: its
// eleven array addresses are recomputed from B, D and the intercept flag
// into a private copy on every use, so the array can be saved and restored.
// The polynomial form: float32 checksum of bytes 12..L-1 at 0, float32 L at
// 4, float32 type code at 8, then the record.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imslx/regress.h"
#include "mathstat.h"

namespace kwo_imsl {
namespace {

using imslx::Word;

constexpr KWO_MEMINT kHeader = 16;
constexpr KWO_MEMINT kPolyHeader = 12;

// The sum of bytes [from, len) as signed 8-bit integers, accumulated in
// single precision in increasing order.
float checksum(const unsigned char *p, KWO_MEMINT from, KWO_MEMINT len) {
  float s = 0.0f;
  for (KWO_MEMINT i = from; i < len; ++i) s += static_cast<float>(static_cast<signed char>(p[i]));
  return s;
}
float get_float(const unsigned char *p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}
int32_t get_int(const unsigned char *p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void put_float(unsigned char *p, float f) { std::memcpy(p, &f, 4); }

// Builds a PREDICT_INFO array of len bytes into dst: the record behind a
// header of `header` bytes (zeros first), the precision code and the
// checksum of the record bytes at the given offsets, the length at 4.
void store_info(KWO_VARIABLE *dst, const void *record, KWO_MEMINT len, KWO_MEMINT header, int code_at,
                int sum_at, KWO_LONG code) {
  KWO_VARIABLE *tmp = nullptr;
  auto *p = reinterpret_cast<unsigned char *>(KWO_MakeTempVector(TYP_BYTE, len, KWO_ARR_INI_NOP, &tmp));
  std::memset(p, 0, static_cast<size_t>(header));
  std::memcpy(p + header, record, static_cast<size_t>(len - header));
  put_float(p + code_at, static_cast<float>(code == TYP_DOUBLE ? TYP_DOUBLE : TYP_FLOAT));
  put_float(p + 4, static_cast<float>(len));
  put_float(p + sum_at, checksum(p, header, len));
  KWO_VarCopy(tmp, dst);
}

// The option words of the optional arguments of one call: each given
// argument is checked for its element count and type T before anything is
// called, then passed as its code and address (or two addresses n elements
// apart).
template <typename T>
struct OptionWords {
  Args &a;
  std::vector<Word> &w;
  void add(int i, int code, const char *role, KWO_MEMINT n, bool write) {
    if (!a.present(i)) return;
    w.push_back(Word::integer(code));
    w.push_back(Word::address(write ? a.out<T>(i, role, n) : const_cast<T *>(a.in<T>(i, role, n))));
  }
  void add_pair(int i, int code, const char *role, KWO_MEMINT n) {
    if (!a.present(i)) return;
    T *p = a.out<T>(i, role, 2 * n);
    w.push_back(Word::integer(code));
    w.push_back(Word::address(p));
    w.push_back(Word::address(p + n));
  }
};

// The options shared by the two prediction procedures, from argument
// `first` on, in the order of their arguments.
template <typename T>
void prediction_options(Args &a, std::vector<Word> &w, int first, KWO_MEMINT n) {
  OptionWords<T> o{a, w};
  o.add(first, IMSL_WEIGHTS, "weights", n, false);
  o.add(first + 1, IMSL_CONFIDENCE, "confidence", 1, false);
  o.add(first + 2, IMSL_Y, "y", n, false);
  o.add_pair(first + 3, IMSL_SCHEFFE_CI_USER, "Scheffe intervals", n);
  o.add_pair(first + 4, IMSL_POINTWISE_CI_POP_MEAN_USER, "intervals of the mean", n);
  o.add_pair(first + 5, IMSL_POINTWISE_CI_NEW_SAMPLE_USER, "intervals of a new observation", n);
  o.add(first + 6, IMSL_LEVERAGE_USER, "leverages", n, true);
  o.add(first + 7, IMSL_RESIDUAL_USER, "residuals", n, true);
  o.add(first + 8, IMSL_STANDARDIZED_RESIDUAL_USER, "standardized residuals", n, true);
  o.add(first + 9, IMSL_DELETED_RESIDUAL_USER, "deleted residuals", n, true);
  o.add(first + 10, IMSL_COOKSD_USER, "Cook's distances", n, true);
  o.add(first + 11, IMSL_DFFITS_USER, "DFFITS", n, true);
}

[[noreturn]] void invalid_info() {
  KWO_MessageFromBlock(mathstat_msg_block, M_ERROR, MSG_LONGJMP,
                       "PREDICT_INFO is not valid, it must be exactly as returned by MULTIREGRESS");
  __builtin_unreachable();
}

// A multiple-regression PREDICT_INFO array that passed every check.
struct CheckedInfo {
  const unsigned char *p;
  KWO_LONG len, b, d, icp;
  int stored;  // the precision code it holds
  size_t es;   // its element size
};

// Checks the PREDICT_INFO array in argument info_i with the length in
// argument len_i before any field is read: a BYTE array holding at least
// the length; the stored length equal to it; the stored precision 4 or 5
// (and equal to *code when code is given); the checksum; and B, C and D
// describing exactly that many bytes. Any failure raises the validity
// message.
CheckedInfo check_info(Args &a, int info_i, int len_i, const KWO_LONG *code) {
  const KWO_LONG len = a.count_of(len_i, "PREDICT_INFO length");
  KWO_VARIABLE *info = a.present(info_i) ? a.variable(info_i) : nullptr;
  if (!info || info->type != TYP_BYTE) a.refuse(info_i, "PREDICT_INFO", "must be a BYTE array");
  KWO_MEMINT have = 0;
  char *data = nullptr;
  KWO_VarGetData(info, &have, &data, 0);
  if (len > have || len < kHeader + 120) invalid_info();
  const auto *p = reinterpret_cast<const unsigned char *>(data);
  const float lf = get_float(p + 4), tf = get_float(p);
  if (!(std::fabs(lf) < 9e18f) || static_cast<KWO_LONG>(lf) != len) invalid_info();
  if (!(std::fabs(tf) < 100.0f)) invalid_info();
  const int stored = static_cast<int>(tf);
  if ((stored != TYP_FLOAT && stored != TYP_DOUBLE) || (code && stored != *code)) invalid_info();
  if (!(checksum(p, kHeader, len) == get_float(p + 8))) invalid_info();
  const KWO_LONG b = get_int(p + kHeader + 8), d = get_int(p + kHeader + 12), icp = get_int(p + kHeader + 16);
  const size_t es = stored == TYP_DOUBLE ? 8 : 4;
  if (b < 1 || b > 1000000 || d < 1 || d > 1000000 || (icp != 0 && icp != 1) || d - icp < 0 ||
      kHeader + static_cast<KWO_MEMINT>(imslx::regression_record_bytes(b, d, d - icp, es)) != len)
    invalid_info();
  return {p, len, b, d, icp, stored, es};
}

// A private, aligned copy of a checked array's record with its addresses
// pointing into itself.
struct ScratchRecord {
  explicit ScratchRecord(const CheckedInfo &ci) : buf((static_cast<size_t>(ci.len - kHeader) + 7) / 8) {
    rec = reinterpret_cast<unsigned char *>(buf.data());
    std::memcpy(rec, ci.p + kHeader, static_cast<size_t>(ci.len - kHeader));
    imslx::relink_regression_record(rec, ci.es);
  }
  std::vector<double> buf;
  unsigned char *rec;
};

// The columns of U: argument nu_i when U (argument u_i) is given, else B.
KWO_LONG u_columns(Args &a, int nu_i, int u_i, KWO_LONG b) {
  const KWO_LONG nu = a.present(u_i) ? a.integer(nu_i, "number of columns of U") : b;
  if (nu < 1 || nu > b) a.refuse(nu_i, "number of columns of U", "must be from 1 to the number of dependent variables");
  return nu;
}

// The IMSL_U words of a given U (argument u_i, B x nu).
template <typename T>
void u_words(Args &a, std::vector<Word> &w, int u_i, KWO_LONG nu, KWO_LONG b) {
  if (!a.present(u_i)) return;
  w.push_back(Word::integer(IMSL_U));
  w.push_back(Word::integer(nu));
  w.push_back(Word::address(const_cast<T *>(a.in<T>(u_i, "U", b * nu))));
}

}  // namespace

void mathstat_162(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_162", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = a.count_of(4, "number of observations");
  const KWO_LONG c = a.count_of(5, "number of independent variables");
  const bool want_info = a.present(13);
  const KWO_LONG b = a.present(6) ? a.integer(6, "number of dependent variables") : 1;
  if (b < 1) a.refuse(6, "number of dependent variables", "must be positive");
  const bool no_intercept = a.present(10);
  const KWO_LONG d = c + (no_intercept ? 0 : 1);
  if (n > INT32_MAX || c > INT32_MAX - 1 || b > INT32_MAX || static_cast<double>(n) * (c + b) > 4e18 ||
      static_cast<double>(d) * (d + 2 * b + 1) + static_cast<double>(b) * (b + 3) > 1e15)
    a.refuse(4, "number of observations", "gives a problem too large to fit");
  const bool summary = a.present(16) || a.present(18);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(2, "x", n * c);
    const T *y = a.in<T>(3, "y", n * b);
    T *coef = a.out<T>(19, "coefficients", b * d);
    std::vector<Word> w{Word::integer(IMSL_RETURN_USER_STAT), Word::address(coef)};
    if (no_intercept) w.push_back(Word::integer(IMSL_NO_INTERCEPT));
    if (a.present(6)) w.push_back(Word::integer(IMSL_N_DEPENDENT)), w.push_back(Word::integer(b));
    OptionWords<T> o{a, w};
    o.add(8, IMSL_TOLERANCE, "tolerance", 1, false);
    o.add(7, IMSL_WEIGHTS, "weights", n, false);
    o.add(9, IMSL_FREQUENCIES, "frequencies", n, false);
    o.add(12, IMSL_ANOVA_TABLE_USER, "analysis of variance", 15 * b, true);
    o.add(11, IMSL_RESIDUAL_USER, "residuals", n * b, true);
    o.add(14, IMSL_X_MEAN, "means of x", c, true);
    o.add(15, IMSL_COEF_COVARIANCES_USER, "covariances", b * d * d, true);
    if (a.present(17)) {
      w.push_back(Word::integer(IMSL_RANK));
      w.push_back(Word::address(a.out<KWO_LONG>(17, "rank", 1)));
    }
    // The summary's outputs are checked before the fit.
    T *vif = a.present(16) ? a.out<T>(16, "variance inflation factors", d) : nullptr;
    T *ttests = a.present(18) ? a.out<T>(18, "t tests", 4 * b * d) : nullptr;
    void *record = nullptr;
    if (want_info || summary) w.push_back(Word::integer(IMSL_REGRESSION_INFO)), w.push_back(Word::address(&record));
    if (mathstat_enter("MULTIREGRESS")) return;
    if constexpr (std::is_same_v<T, float>)
      imsls_f_regression(static_cast<int>(n), static_cast<int>(c), x, y, {w.data(), w.size()});
    else
      imsls_d_regression(static_cast<int>(n), static_cast<int>(c), x, y, {w.data(), w.size()});
    // The record is ours to free whatever happens next (leave may raise).
    struct Release {
      void *p;
      ~Release() { imsl_free_allocated_memory(p); }
    } release{record};
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
    if (summary && record) {
      std::vector<Word> sw;
      if (ttests) sw.push_back(Word::integer(IMSL_COEF_T_TESTS_USER)), sw.push_back(Word::address(ttests));
      if (vif) sw.push_back(Word::integer(IMSL_COEF_VIF_USER)), sw.push_back(Word::address(vif));
      mathstat_push_name("MULTIREGRESS");
      if constexpr (std::is_same_v<T, float>)
        imsls_f_regression_summary(record, {sw.data(), sw.size()});
      else
        imsls_d_regression_summary(record, {sw.data(), sw.size()});
      mathstat_leave(HALF_STAT, &last, status, 1);
    }
    if (want_info && record) {
      const auto es = sizeof(T);
      const KWO_MEMINT len = kHeader + static_cast<KWO_MEMINT>(imslx::regression_record_bytes(b, d, c, es));
      store_info(a.variable(13), record, len, kHeader, 0, 8, code);
    }
  });
}

void mathstat_161(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_161", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const CheckedInfo ci = check_info(a, 2, 3, &code);
  const KWO_LONG d = ci.d, icp = ci.icp;
  const KWO_LONG nind = a.integer(5, "number of independent variables");
  const KWO_LONG n = a.count_of(6, "number of observations");
  if (n > INT32_MAX || static_cast<double>(n) * (d - icp) > 4e18)
    a.refuse(6, "number of observations", "is too large");
  if (nind != d - icp)
    KWO_MessageFromBlock(mathstat_msg_block, M_ERROR, MSG_LONGJMP,
                         "The number of independent variables, as determined by X, does not match what is "
                         "contained in PREDICT_INFO");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(4, "x", n * (d - icp));
    T *out = a.out<T>(19, "predicted values", n);
    // A private, aligned copy of the record with its addresses pointing
    // into itself.
    ScratchRecord sr(ci);
    unsigned char *rec = sr.rec;
    std::vector<Word> w{Word::integer(IMSL_RETURN_USER_STAT), Word::address(out)};
    prediction_options<T>(a, w, 7, n);
    if (mathstat_enter("MULTIPREDICT")) return;
    if constexpr (std::is_same_v<T, float>)
      imsls_f_regression_prediction(rec, static_cast<int>(n), x, {w.data(), w.size()});
    else
      imsls_d_regression_prediction(rec, static_cast<int>(n), x, {w.data(), w.size()});
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

void mathstat_174(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_174", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG degree = a.integer(4, "degree");
  if (degree < 1 || degree > 10000) a.refuse(4, "degree", "must be from 1 to 10000");
  const KWO_LONG n = a.count_of(5, "number of observations");
  if (n > INT32_MAX || static_cast<double>(n) * degree > 1e12) a.refuse(5, "number of observations", "is too large");
  const bool want_info = a.present(10);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(2, "x", n);
    const T *y = a.in<T>(3, "y", n);
    T *coef = a.out<T>(16, "coefficients", degree + 1);
    std::vector<Word> w{Word::integer(IMSL_RETURN_USER_STAT), Word::address(coef)};
    OptionWords<T> o{a, w};
    o.add(6, IMSL_WEIGHTS, "weights", n, false);
    o.add(12, IMSL_SSQ_POLY_USER, "sequential sums of squares", 4 * degree, true);
    o.add(11, IMSL_SSQ_LOF_USER, "lack-of-fit tests", 4 * degree, true);
    o.add(8, IMSL_ANOVA_TABLE_USER, "analysis of variance", 15, true);
    o.add(7, IMSL_RESIDUAL_USER, "residuals", n, true);
    o.add(14, IMSL_X_MEAN, "mean of x", 1, true);
    o.add(15, IMSL_X_VARIANCE, "variance of x", 1, true);
    o.add(9, IMSL_DF_PURE_ERROR, "pure error degrees of freedom", 1, true);
    o.add(13, IMSL_SSQ_PURE_ERROR, "pure error sum of squares", 1, true);
    void *record = nullptr;
    if (want_info) w.push_back(Word::integer(IMSL_POLY_REGRESSION_INFO)), w.push_back(Word::address(&record));
    if (mathstat_enter("POLYREGRESS")) return;
    if constexpr (std::is_same_v<T, float>)
      imsls_f_poly_regression(static_cast<int>(n), x, y, static_cast<int>(degree), {w.data(), w.size()});
    else
      imsls_d_poly_regression(static_cast<int>(n), x, y, static_cast<int>(degree), {w.data(), w.size()});
    struct Release {
      void *p;
      ~Release() { imsl_free_allocated_memory(p); }
    } release{record};
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
    if (want_info && record) {
      const auto es = sizeof(T);
      const KWO_LONG m = get_int(static_cast<unsigned char *>(record) + imslx::poly_count_offset(es));
      const KWO_MEMINT len = kPolyHeader + static_cast<KWO_MEMINT>(imslx::poly_record_bytes(m, es));
      store_info(a.variable(10), record, len, kPolyHeader, 8, 0, code);
    }
  });
}

void mathstat_173(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_173", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG len = a.count_of(3, "PREDICT_INFO length");
  KWO_VARIABLE *info = a.present(2) ? a.variable(2) : nullptr;
  if (!info || info->type != TYP_BYTE) a.refuse(2, "PREDICT_INFO", "must be a BYTE array");
  KWO_MEMINT have = 0;
  char *data = nullptr;
  KWO_VarGetData(info, &have, &data, 0);
  const auto *p = reinterpret_cast<const unsigned char *>(data);
  auto invalid = [] {
    KWO_MessageFromBlock(mathstat_msg_block, M_ERROR, MSG_LONGJMP,
                         "PREDICT_INFO is not valid, it must be exactly as returned by POLYREGRESS");
  };
  // Nothing is read beyond the array: the length may not claim more bytes
  // than it holds, and must leave room for the header.
  if (len > have || len < kPolyHeader) invalid();
  const float lf = get_float(p + 4), tf = get_float(p + 8);
  if (!(std::fabs(lf) < 9e18f) || static_cast<KWO_LONG>(lf) != len) invalid();
  const int stored = std::fabs(tf) < 100.0f ? static_cast<int>(tf) : 0;
  if (stored != TYP_FLOAT && stored != TYP_DOUBLE) invalid();
  if (stored != code)
    KWO_MessageFromBlock(mathstat_msg_block, M_ERROR, MSG_LONGJMP,
                         stored == TYP_FLOAT ? "Single precision must be used for the with the input PREDICT_INFO array"
                                             : "Double precision must be used for the with the input PREDICT_INFO array");
  if (!(checksum(p, kPolyHeader, len) == get_float(p))) invalid();
  // The coefficient count must describe exactly this many bytes.
  const size_t es = stored == TYP_DOUBLE ? 8 : 4;
  if (len < kPolyHeader + static_cast<KWO_MEMINT>(imslx::poly_count_offset(es)) + 4) invalid();
  const KWO_LONG m = get_int(p + kPolyHeader + imslx::poly_count_offset(es));
  if (m < 2 || m > 10001 || kPolyHeader + static_cast<KWO_MEMINT>(imslx::poly_record_bytes(m, es)) != len) invalid();
  const KWO_LONG n = a.count_of(5, "number of points");
  if (n > INT32_MAX) a.refuse(5, "number of points", "is too large");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(4, "x", n);
    T *out = a.out<T>(18, "predicted values", n);
    std::vector<double> scratch((static_cast<size_t>(len - kPolyHeader) + 7) / 8);
    auto *rec = reinterpret_cast<unsigned char *>(scratch.data());
    std::memcpy(rec, p + kPolyHeader, static_cast<size_t>(len - kPolyHeader));
    imslx::relink_poly_record(rec, es);
    std::vector<Word> w{Word::integer(IMSL_RETURN_USER_STAT), Word::address(out)};
    prediction_options<T>(a, w, 6, n);
    if (mathstat_enter("POLYPREDICT")) return;
    if constexpr (std::is_same_v<T, float>)
      imsls_f_poly_prediction(rec, static_cast<int>(n), x, {w.data(), w.size()});
    else
      imsls_d_poly_prediction(rec, static_cast<int>(n), x, {w.data(), w.size()});
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

// Reads B, D and the precision code out of a checked PREDICT_INFO array:
// argument 1 the array, 2 its length; 3, 4 (optional) and 5 receive them.
// Arguments 0 is not read.
void mathstat_272(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_272", argc, argv);
  KWO_LONG *b_out = a.out<KWO_LONG>(3, "number of dependent variables", 1);
  KWO_LONG *d_out = a.present(4) ? a.out<KWO_LONG>(4, "number of coefficients", 1) : nullptr;
  KWO_LONG *code_out = a.out<KWO_LONG>(5, "precision", 1);
  const CheckedInfo ci = check_info(a, 1, 2, nullptr);
  mathstat_enter(d_out ? "HYPOTH_SCPH" : "HYPOTH_TEST");
  *b_out = static_cast<KWO_LONG>(ci.b);
  *code_out = ci.stored == TYP_DOUBLE ? TYP_DOUBLE : TYP_FLOAT;
  if (d_out) *d_out = static_cast<KWO_LONG>(ci.d);
  mathstat_pop_name();
}

// The multivariate tests of a hypothesis: 2 and 3 the PREDICT_INFO array
// and its length, 5 the hypothesis's degrees of freedom, 6 its matrix of
// sums of squares and cross products (nu x nu), 8 and 9 nu and U (B x nu),
// 10 to 13 receive Wilks', Roy's, Hotelling's and Pillai's statistics with
// their p-values, 14 Wilks' p-value. 4 and 7 are not read.
void mathstat_273(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_273", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const CheckedInfo ci = check_info(a, 2, 3, &code);
  const KWO_LONG nu = u_columns(a, 8, 9, ci.b);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T dfh = a.scalar<T>(5, "degrees of freedom");
    const T *scph = a.in<T>(6, "hypothesis matrix", nu * nu);
    std::vector<Word> w;
    u_words<T>(a, w, 9, nu, ci.b);
    OptionWords<T> o{a, w};
    o.add_pair(10, IMSL_WILKS, "Wilks' lambda", 1);
    o.add_pair(11, IMSL_ROY, "Roy's largest root", 1);
    o.add_pair(12, IMSL_HOTELLING, "Hotelling's trace", 1);
    o.add_pair(13, IMSL_PILLAI, "Pillai's trace", 1);
    T *result = a.out<T>(14, "p-value", 1);
    ScratchRecord sr(ci);
    if (mathstat_enter("HYPOTH_TEST")) return;
    if constexpr (std::is_same_v<T, float>)
      *result = imsls_f_hypothesis_test(sr.rec, dfh, scph, {w.data(), w.size()});
    else
      *result = imsls_d_hypothesis_test(sr.rec, dfh, scph, {w.data(), w.size()});
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

// The hypothesis matrix of sums of squares and cross products of
// H beta U = G: 2 and 3 the array and its length, 5 receives the degrees of
// freedom, 6 H (nh x D), 8 and 12 nu and U, 9 nh, 11 G (nh x nu), 13
// receives the matrix (nu x nu). 4, 7 and 10 are not read.
void mathstat_274(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_274", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const CheckedInfo ci = check_info(a, 2, 3, &code);
  const KWO_LONG nh = a.count_of(9, "number of rows of H");
  if (nh < 1 || nh > 100000) a.refuse(9, "number of rows of H", "must be from 1 to 100000");
  const KWO_LONG nu = u_columns(a, 8, 12, ci.b);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    T *dfh = a.out<T>(5, "degrees of freedom", 1);
    const T *h = a.in<T>(6, "H", nh * ci.d);
    T *out = a.out<T>(13, "hypothesis matrix", nu * nu);
    std::vector<Word> w{Word::integer(IMSL_RETURN_USER_STAT), Word::address(out)};
    u_words<T>(a, w, 12, nu, ci.b);
    OptionWords<T> o{a, w};
    o.add(11, IMSL_G, "G", nh * nu, false);
    ScratchRecord sr(ci);
    if (mathstat_enter("HYPOTH_SCPH")) return;
    if constexpr (std::is_same_v<T, float>)
      imsls_f_hypothesis_scph(sr.rec, static_cast<int>(nh), h, dfh, {w.data(), w.size()});
    else
      imsls_d_hypothesis_scph(sr.rec, static_cast<int>(nh), h, dfh, {w.data(), w.size()});
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

// The completely testable part of a partial hypothesis: 2 and 3 the array
// and its length, 5 the number of rows and 6 the rows of Hp (nhp x D); 10
// gives their right-hand sides; 7, 8 and 9 receive the kept rows' right-hand
// sides, the kept rows and a 1 or 0 per row; 11 the number kept. 4 is not
// read.
void mathstat_278(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_278", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const CheckedInfo ci = check_info(a, 2, 3, &code);
  const KWO_LONG nhp = a.count_of(5, "number of rows");
  if (nhp < 1 || nhp > 100000) a.refuse(5, "number of rows", "must be from 1 to 100000");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *hp = a.in<T>(6, "Hp", nhp * ci.d);
    std::vector<Word> w;
    OptionWords<T> o{a, w};
    o.add(9, IMSL_KEPT_USER, "rows kept", nhp, true);
    o.add(10, IMSL_GP, "Gp", nhp, false);
    o.add(7, IMSL_G_USER, "G", nhp, true);
    o.add(8, IMSL_H_USER, "H", nhp * ci.d, true);
    KWO_LONG *result = a.out<KWO_LONG>(11, "number of rows kept", 1);
    ScratchRecord sr(ci);
    if (mathstat_enter("HYPOTH_PARTIAL")) return;
    if constexpr (std::is_same_v<T, float>)
      *result = imsls_f_hypothesis_partial(sr.rec, static_cast<int>(nhp), hp, {w.data(), w.size()});
    else
      *result = imsls_d_hypothesis_partial(sr.rec, static_cast<int>(nhp), hp, {w.data(), w.size()});
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

}  // namespace kwo_imsl
