// Descriptive statistics: MATHSTAT_183 ("RANKS", ranks and scores) and
// MATHSTAT_187 ("SIMPLESTAT", simple statistics of the columns of a data
// matrix).
#include <climits>
#include <vector>

#include "imslx/freq.h"
#include "mathstat.h"

namespace kwo_imsl {

using imslx::Word;
namespace freq = imslx::freq;

// A LONG count that the layer's int sizes can hold.
static KWO_LONG int_count(Args &a, int i, const char *role) {
  const KWO_LONG n = a.count_of(i, role);
  if (n > INT_MAX) a.refuse(i, role, "is too large");
  return n;
}

void mathstat_187(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_187", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG nobs = int_count(a, 3, "number of observations");
  const KWO_LONG nvar = int_count(a, 4, "number of variables");
  const bool median = a.present(10), scale = a.present(9);
  const KWO_MEMINT rows = freq::simple_statistics_rows(median && !scale, scale);
  auto work = [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(2, "data", static_cast<KWO_MEMINT>(nobs) * nvar);
    std::vector<Word> w{Word::integer(freq::RETURN_USER), Word::address(a.out<T>(12, "statistics", rows * nvar)),
                        Word::integer(freq::CONFIDENCE_MEANS),
                        Word::address(const_cast<T *>(a.in<T>(5, "confidence of the means", 1))),
                        Word::integer(freq::CONFIDENCE_VARIANCES),
                        Word::address(const_cast<T *>(a.in<T>(6, "confidence of the variances", 1)))};
    if (a.present(11)) {
      w.push_back(Word::integer(freq::WEIGHTS));
      w.push_back(Word::address(const_cast<T *>(a.in<T>(11, "weights", nobs))));
    }
    if (a.present(8)) {
      w.push_back(Word::integer(freq::FREQUENCIES));
      w.push_back(Word::address(const_cast<T *>(a.in<T>(8, "frequencies", nobs))));
    }
    if (a.present(7)) w.push_back(Word::integer(freq::MISSING_LISTWISE));
    if (median) w.push_back(Word::integer(freq::MEDIAN));
    if (scale) w.push_back(Word::integer(freq::MEDIAN_AND_SCALE));
    if (mathstat_enter("SIMPLESTAT")) return;
    const imslx::OptionList list{w.data(), w.size()};
    if constexpr (std::is_same_v<T, double>)
      imsls_d_simple_statistics(static_cast<int>(nobs), static_cast<int>(nvar), x, list);
    else
      imsls_f_simple_statistics(static_cast<int>(nobs), static_cast<int>(nvar), x, list);
  };
  mathstat_run("SIMPLESTAT", HALF_STAT, status, [&] {
    by_precision(code, work);
    return true;
  });
}

void mathstat_183(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_183", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = int_count(a, 3, "number of observations");
  static const int switches[10] = {freq::AVERAGE_TIE, freq::BLOM_SCORES, freq::EXPECTED_NORMAL_SCORES,
                                   freq::HIGHEST,     freq::LOWEST,      freq::RANDOM_SPLIT,
                                   freq::RANKS,       freq::SAVAGE_SCORES, freq::TUKEY_SCORES,
                                   freq::VAN_DER_WAERDEN_SCORES};
  bool on[10];
  for (int k = 0; k < 10; ++k) on[k] = a.integer(4 + k, "switch") != 0;
  auto work = [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(2, "data", n);
    std::vector<Word> w{Word::integer(freq::RETURN_USER), Word::address(a.out<T>(15, "ranks", n)),
                        Word::integer(freq::FUZZ), Word::address(const_cast<T *>(a.in<T>(14, "fuzz", 1)))};
    for (int k = 0; k < 10; ++k)
      if (on[k]) w.push_back(Word::integer(switches[k]));
    if (mathstat_enter("RANKS")) return;
    const imslx::OptionList list{w.data(), w.size()};
    if constexpr (std::is_same_v<T, double>)
      imsls_d_ranks(static_cast<int>(n), x, list);
    else
      imsls_f_ranks(static_cast<int>(n), x, list);
  };
  mathstat_run("RANKS", HALF_STAT, status, [&] {
    by_precision(code, work);
    return true;
  });
}

}  // namespace kwo_imsl
