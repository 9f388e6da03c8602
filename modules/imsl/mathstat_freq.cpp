// Descriptive statistics: MATHSTAT_144 ("FREQTABLE", one-way and two-way
// frequency tables), MATHSTAT_183 ("RANKS", ranks and scores) and
// MATHSTAT_187 ("SIMPLESTAT", simple statistics of the columns of a data
// matrix) and MATHSTAT_188 ("SORTDATA", sorting a data matrix by keys).
#include <climits>
#include <vector>

#include "imslx/freq.h"
#include "imslx/sort.h"
#include "mathstat.h"

namespace kwo_imsl {

using imslx::Word;
namespace freq = imslx::freq;

// Runs work with a null float* or double* by the type code, inside the
// frame of the statistics half.
template <typename F>
static void run_by_precision(const char *name, KWO_LONG code, KWO_LONG *status, F &&work) {
  // Unlike the fits, which keep a served flag, this reports the call as served whatever the type
  // code was.
  mathstat_run(name, HALF_STAT, status, [&] {
    by_precision(code, work);
    return true;
  });
}

// A LONG count that the layer's int sizes can hold.
static KWO_LONG int_count(Args &a, int i, const char *role) {
  // Needed by every count that is later cast to int; the cast would otherwise change a larger
  // value.
  const KWO_LONG n = a.count_of(i, role);
  if (n > INT_MAX) a.refuse(i, role, "is too large");
  return n;
}

// Arguments: 2 the data, 3 and 4 the numbers of observations and variables, 5 and 6 the confidence
// levels of means and variances, 7 listwise treatment of missing values, 8 frequencies, 9 median
// and scale, 10 median, 11 weights; 12 receives the statistics. Of 7, 9 and 10 only the presence
// counts.
void mathstat_187(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_187", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG nobs = int_count(a, 3, "number of observations");
  const KWO_LONG nvar = int_count(a, 4, "number of variables");
  const bool median = a.present(10), scale = a.present(9);
  // The number of rows depends on the same switches as the options below, so the two must be
  // changed together. When both are present, scale decides the size.
  const KWO_MEMINT rows = freq::simple_statistics_rows(median && !scale, scale);
  auto work = [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    // The cast makes the product run in KWO_MEMINT, not in the type of the counts.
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
    // The list only points at the vector's storage, so it is made after the last push_back, which
    // could move that storage.
    const imslx::OptionList list{w.data(), w.size()};
    if constexpr (std::is_same_v<T, double>)
      imsls_d_simple_statistics(static_cast<int>(nobs), static_cast<int>(nvar), x, list);
    else
      imsls_f_simple_statistics(static_cast<int>(nobs), static_cast<int>(nvar), x, list);
  };
  run_by_precision("SIMPLESTAT", code, status, work);
}

// Arguments: 2 the first variable, 3 its count of classes, 4 and 5 the same for the second, 6 the
// number of observations, 7 class marks, 8 cutpoints, 9 and 10 lower and upper bounds; 11 receives
// the table. The presence of 4 selects the two-way table.
void mathstat_144(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_144", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const bool two = a.present(4);
  const KWO_LONG n = int_count(a, 6, "number of observations");
  const KWO_LONG nx = int_count(a, 3, "first count");
  // A count of 1 in the one-way case lets nx * ny give the table size for both kinds.
  const KWO_LONG ny = two ? int_count(a, 5, "second count") : 1;
  // At least one class each, so that the cutpoint counts nx - 1 and ny - 1 cannot be negative.
  if (nx < 1) a.refuse(3, "first count", "must be positive");
  if (ny < 1) a.refuse(5, "second count", "must be positive");
  auto work = [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    auto addr = [](const T *p) { return Word::address(const_cast<T *>(p)); };
    const T *x = a.in<T>(2, "first variable", n);
    const T *y = two ? a.in<T>(4, "second variable", n) : nullptr;
    std::vector<Word> w{Word::integer(freq::RETURN_USER), Word::address(a.out<T>(11, "table", nx * ny))};
    if (two) {
      if (a.present(9)) {
        const T *lo = a.in<T>(9, "lower bounds", 2), *hi = a.in<T>(10, "upper bounds", 2);
        for (const T *p : {lo, hi, lo + 1, hi + 1}) w.push_back(addr(p));
        // The four addresses were pushed first, and the code is now put in front of them: the list
        // reads code, lo[0], hi[0], lo[1], hi[1], that is, both bounds of the first variable and
        // then both of the second.
        w.insert(w.end() - 4, Word::integer(freq::KNOWN_BOUNDS_TWOWAY));
      }
      if (a.present(8)) {
        // Both sets lie in one array, the first variable's in front. For nx = 4 and ny = 3 there
        // are 3 + 2 = 5 cutpoints, and those of the second variable start at index 3.
        const T *c = a.in<T>(8, "cutpoints", nx - 1 + ny - 1);
        w.insert(w.end(), {Word::integer(freq::CUTPOINTS), addr(c), addr(c + (nx - 1))});
      }
      if (a.present(7)) {
        // One mark per class, so for nx = 4 and ny = 3 there are 7, and the second variable's
        // start at index 4.
        const T *m = a.in<T>(7, "class marks", nx + ny);
        w.insert(w.end(), {Word::integer(freq::CLASS_MARKS), addr(m), addr(m + nx)});
      }
    } else if (a.present(9)) {
      // The bounds go as values; class marks and cutpoints are not read.
      w.insert(w.end(), {Word::integer(freq::KNOWN_BOUNDS), Word::real(a.scalar<T>(9, "lower bound")),
                         Word::real(a.scalar<T>(10, "upper bound"))});
    } else {
      if (a.present(8)) w.insert(w.end(), {Word::integer(freq::CUTPOINTS), addr(a.in<T>(8, "cutpoints", nx - 1))});
      if (a.present(7)) w.insert(w.end(), {Word::integer(freq::CLASS_MARKS), addr(a.in<T>(7, "class marks", nx))});
    }
    if (mathstat_enter("FREQTABLE")) return;
    const imslx::OptionList list{w.data(), w.size()};
    const int in = static_cast<int>(n), ix = static_cast<int>(nx), iy = static_cast<int>(ny);
    if constexpr (std::is_same_v<T, double>) {
      if (two) imsls_d_table_twoway(in, x, y, ix, iy, list);
      else imsls_d_table_oneway(in, x, ix, list);
    } else {
      if (two) imsls_f_table_twoway(in, x, y, ix, iy, list);
      else imsls_f_table_oneway(in, x, ix, list);
    }
  };
  run_by_precision("FREQTABLE", code, status, work);
}

// Arguments: 2 the data, 3 their number, 4 to 13 ten switches, 14 the fuzz; 15 receives the ranks
// or scores.
void mathstat_183(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_183", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = int_count(a, 3, "number of observations");
  // The order is that of the arguments: switches[k] belongs to argument 4 + k, so argument 9 (k =
  // 5) turns on RANDOM_SPLIT. Moving an entry would change what an argument means.
  static const int switches[10] = {freq::AVERAGE_TIE, freq::BLOM_SCORES, freq::EXPECTED_NORMAL_SCORES,
                                   freq::HIGHEST,     freq::LOWEST,      freq::RANDOM_SPLIT,
                                   freq::RANKS,       freq::SAVAGE_SCORES, freq::TUKEY_SCORES,
                                   freq::VAN_DER_WAERDEN_SCORES};
  bool on[10];
  // All ten must be given as LONG scalars, and any value but zero turns one on. They are read
  // outside work because they do not depend on the precision.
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
  run_by_precision("RANKS", code, status, work);
}

// Arguments: 2 the data, sorted in place; 3 the number of keys; 6 and 7
// ascending or descending; 8 frequencies, sorted with the rows; 9 the key
// columns; 10, 11 and 12 receive the cells' key values, their number and
// their counts; 13 the permutation; 14, 15 and 16 the table of every
// combination of the keys' values, the number of values of each key and
// the values; 17 and 18 the values and their numbers alone.
void mathstat_188(int argc, KWO_VARIABLE *argv[], char *) {
  // The sort overwrites the data, so the order here is strict: check the counts, measure the
  // results, check every output against those sizes, and only then enter the frame and sort.
  Args a("MATHSTAT_188", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG nkeys = int_count(a, 3, "number of keys");
  const KWO_LONG nobs = int_count(a, 4, "number of observations");
  const KWO_LONG nvar = int_count(a, 5, "number of variables");
  // Compared in double, where the product cannot overflow. The limit stays below 2^63, about
  // 9.2e18.
  if (static_cast<double>(nobs) * nvar > 4e18) a.refuse(4, "number of observations", "is too large");
  if (nkeys < 1 || nkeys > nvar) a.refuse(3, "number of keys", "must be from 1 to the number of variables");
  // Each of these three arguments switches on a group. Its companions, 11 and 12, 15 and 16, or
  // 18, are then required as well.
  const bool cells = a.present(10), table = a.present(14), values = a.present(17);
  auto work = [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    T *x = a.out<T>(2, "data", static_cast<KWO_MEMINT>(nobs) * nvar);
    // Null if argument 9 is absent, and then no INDICES_KEYS option is given either, so the sizing
    // step and the sort work from the same choice of keys.
    const KWO_LONG *keys = a.present(9) ? a.in<KWO_LONG>(9, "key columns", nkeys) : nullptr;
    // The sizes of the cells and tables, so that their arguments are
    // checked before anything is written.
    long ncells = 0;
    std::vector<long> nvalues(static_cast<size_t>(nkeys));
    // Counts the cells and the distinct values of each key in the data as they stand before the
    // sort. A key column out of range makes it answer false.
    if (!imslx::sort::sizes(static_cast<int>(nobs), static_cast<int>(nvar), x, static_cast<int>(nkeys), keys,
                            &ncells, nvalues.data()))
      a.refuse(9, "key columns", "holds a column index outside the data (0 to the number of variables - 1)");
    KWO_MEMINT nv_sum = 0;
    double combos = 1;
    // Keys with 3 and 4 distinct values give nv_sum = 7 values to list and combos = 12 table
    // cells. The product is kept in double, since many keys could overflow an integer.
    for (long v : nvalues) nv_sum += v, combos *= static_cast<double>(v);
    // Refuses before the product is cast to an element count for the table argument.
    if (table && combos > 1e9) a.refuse(14, "table", "would have more than 10^9 cells");
    std::vector<Word> w;
    if (a.present(6)) w.push_back(Word::integer(imslx::sort::ASCENDING));
    if (a.present(7)) w.push_back(Word::integer(imslx::sort::DESCENDING));
    if (keys) w.push_back(Word::integer(imslx::sort::INDICES_KEYS)), w.push_back(Word::address(const_cast<KWO_LONG *>(keys)));
    if (a.present(8))
      w.push_back(Word::integer(imslx::sort::FREQUENCIES)), w.push_back(Word::address(a.out<T>(8, "frequencies", nobs)));
    if (a.present(13))
      w.push_back(Word::integer(imslx::sort::PERMUTATION_USER)),
          w.push_back(Word::address(a.out<KWO_LONG>(13, "permutation", nobs)));
    // The layer takes the addresses after a code by position, so these orders are fixed and differ
    // from the argument numbers: 18 then 17 here, 15, 16, 14 for the table, and 11, 10, 12 for the
    // cells.
    if (values) {
      w.push_back(Word::integer(imslx::sort::N_VALUES_USER));
      w.push_back(Word::address(a.out<KWO_LONG>(18, "numbers of values", nkeys)));
      w.push_back(Word::address(a.out<T>(17, "values", nv_sum)));
    }
    if (table) {
      w.push_back(Word::integer(imslx::sort::TABLE_USER));
      w.push_back(Word::address(a.out<KWO_LONG>(15, "numbers of values", nkeys)));
      w.push_back(Word::address(a.out<T>(16, "values", nv_sum)));
      w.push_back(Word::address(a.out<T>(14, "table", static_cast<KWO_MEMINT>(combos))));
    }
    if (cells) {
      w.push_back(Word::integer(imslx::sort::LIST_CELLS_USER));
      w.push_back(Word::address(a.out<KWO_LONG>(11, "number of cells", 1)));
      // Every cell lists one value per key: 5 cells with 2 keys need 10 elements here and 5 for
      // the counts.
      w.push_back(Word::address(a.out<T>(10, "cells", ncells * nkeys)));
      w.push_back(Word::address(a.out<T>(12, "cell counts", ncells)));
    }
    // All refusals lie behind this point, so a call with a bad argument leaves the data unsorted
    // and the outputs unwritten.
    if (mathstat_enter("SORTDATA")) return;
    const imslx::OptionList list{w.data(), w.size()};
    if constexpr (std::is_same_v<T, double>)
      imsls_d_sort_data(static_cast<int>(nobs), static_cast<int>(nvar), x, static_cast<int>(nkeys), list);
    else
      imsls_f_sort_data(static_cast<int>(nobs), static_cast<int>(nvar), x, static_cast<int>(nkeys), list);
  };
  run_by_precision("SORTDATA", code, status, work);
}

}  // namespace kwo_imsl
