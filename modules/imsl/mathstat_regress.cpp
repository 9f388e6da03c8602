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

// Options of the full procedures that this build does not provide: refused
// by name rather than ignored.
void refuse_unbuilt(Args &a, std::initializer_list<int> positions) {
  for (int i : positions)
    if (a.present(i)) a.refuse(i, "option", "is not available in this build");
}

[[noreturn]] void invalid_info() {
  KWO_MessageFromBlock(mathstat_msg_block, M_ERROR, MSG_LONGJMP,
                       "PREDICT_INFO is not valid, it must be exactly as returned by MULTIREGRESS");
  __builtin_unreachable();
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
  refuse_unbuilt(a, {7, 8, 9, 11, 12, 14, 15, 16, 17, 18});
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(2, "x", n * c);
    const T *y = a.in<T>(3, "y", n * b);
    T *coef = a.out<T>(19, "coefficients", b * d);
    std::vector<Word> w{Word::integer(IMSL_RETURN_USER_STAT), Word::address(coef)};
    if (no_intercept) w.push_back(Word::integer(IMSL_NO_INTERCEPT));
    if (a.present(6)) w.push_back(Word::integer(IMSL_N_DEPENDENT)), w.push_back(Word::integer(b));
    void *record = nullptr;
    if (want_info) w.push_back(Word::integer(IMSL_REGRESSION_INFO)), w.push_back(Word::address(&record));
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
  const KWO_LONG len = a.count_of(3, "PREDICT_INFO length");
  // The header and the fixed part must be there before a field is read,
  // and the length may not claim more bytes than the array holds.
  KWO_VARIABLE *info = a.present(2) ? a.variable(2) : nullptr;
  if (!info || info->type != TYP_BYTE) a.refuse(2, "PREDICT_INFO", "must be a BYTE array");
  KWO_MEMINT have = 0;
  char *data = nullptr;
  KWO_VarGetData(info, &have, &data, 0);
  if (len > have || len < kHeader + 120) invalid_info();
  const auto *p = reinterpret_cast<const unsigned char *>(data);
  const float lf = get_float(p + 4), tf = get_float(p);
  if (!(std::fabs(lf) < 9e18f) || static_cast<KWO_LONG>(lf) != len) invalid_info();
  if (!(std::fabs(tf) < 100.0f)) invalid_info();
  const int stored = static_cast<int>(tf);
  if ((stored != TYP_FLOAT && stored != TYP_DOUBLE) || stored != code) invalid_info();
  const float sum = checksum(p, kHeader, len);
  if (!(sum == get_float(p + 8))) invalid_info();
  // B, C and D must describe exactly this many bytes.
  const KWO_LONG b = get_int(p + kHeader + 8), d = get_int(p + kHeader + 12), icp = get_int(p + kHeader + 16);
  const size_t es = stored == TYP_DOUBLE ? 8 : 4;
  if (b < 1 || b > 1000000 || d < 1 || d > 1000000 || (icp != 0 && icp != 1) || d - icp < 0 ||
      kHeader + static_cast<KWO_MEMINT>(imslx::regression_record_bytes(b, d, d - icp, es)) != len)
    invalid_info();
  const KWO_LONG nind = a.integer(5, "number of independent variables");
  const KWO_LONG n = a.count_of(6, "number of observations");
  if (n > INT32_MAX || static_cast<double>(n) * (d - icp) > 4e18)
    a.refuse(6, "number of observations", "is too large");
  refuse_unbuilt(a, {7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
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
    std::vector<double> scratch((static_cast<size_t>(len - kHeader) + 7) / 8);
    auto *rec = reinterpret_cast<unsigned char *>(scratch.data());
    std::memcpy(rec, p + kHeader, static_cast<size_t>(len - kHeader));
    imslx::relink_regression_record(rec, es);
    std::vector<Word> w{Word::integer(IMSL_RETURN_USER_STAT), Word::address(out)};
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
  refuse_unbuilt(a, {6, 7, 8, 9, 11, 12, 13, 14, 15});
  const bool want_info = a.present(10);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(2, "x", n);
    const T *y = a.in<T>(3, "y", n);
    T *coef = a.out<T>(16, "coefficients", degree + 1);
    std::vector<Word> w{Word::integer(IMSL_RETURN_USER_STAT), Word::address(coef)};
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
  refuse_unbuilt(a, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(4, "x", n);
    T *out = a.out<T>(18, "predicted values", n);
    std::vector<double> scratch((static_cast<size_t>(len - kPolyHeader) + 7) / 8);
    auto *rec = reinterpret_cast<unsigned char *>(scratch.data());
    std::memcpy(rec, p + kPolyHeader, static_cast<size_t>(len - kPolyHeader));
    imslx::relink_poly_record(rec, es);
    std::vector<Word> w{Word::integer(IMSL_RETURN_USER_STAT), Word::address(out)};
    if (mathstat_enter("POLYPREDICT")) return;
    if constexpr (std::is_same_v<T, float>)
      imsls_f_poly_prediction(rec, static_cast<int>(n), x, {w.data(), w.size()});
    else
      imsls_d_poly_prediction(rec, static_cast<int>(n), x, {w.data(), w.size()});
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

}  // namespace kwo_imsl
