// Sorting a data matrix by keys (see sort.h).
#include "sort.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

using imslx::Half;
using imslx::Word;

namespace {

// Orders rows a and b by their keys: -1, 0 or 1 (NaN after numbers).
template <typename T>
int compare(const T *x, int nvar, const std::vector<int> &keys, long a, long b) {
  // The first key that differs decides, so a later key only breaks ties left by the earlier ones.
  for (int k : keys) {
    const T u = x[a * nvar + k], v = x[b * nvar + k];
    const bool nu = std::isnan(u), nv = std::isnan(v);
    if (nu || nv) {
      // Exactly one NaN puts its row after the other. Two NaNs count as equal and leave the
      // decision to the next key. Without this branch both comparisons below would be false and a
      // NaN would tie with every number.
      if (nu != nv) return nu ? 1 : -1;
      continue;
    }
    if (u < v) return -1;
    if (u > v) return 1;
  }
  return 0;
}

// Fills keys with the given column indices, or with 0 to nkeys - 1 when given is null. It stops at
// the first index outside the columns, leaving keys partly filled, so callers give up on false.
template <typename T>
bool key_list(int nvar, int nkeys, const int *given, std::vector<int> &keys) {
  keys.resize(static_cast<std::size_t>(nkeys));
  for (int k = 0; k < nkeys; ++k) {
    keys[k] = given ? given[k] : k;
    if (keys[k] < 0 || keys[k] >= nvar) return false;
  }
  return true;
}

// Looks at the key columns only; a NaN in another column does not exclude the row.
template <typename T>
bool has_nan_key(const T *x, int nvar, const std::vector<int> &keys, long r) {
  for (int k : keys)
    if (std::isnan(x[r * nvar + k])) return true;
  return false;
}

// The sorted distinct values of key column k among rows without a NaN key.
template <typename T>
std::vector<T> distinct(const T *x, long nobs, int nvar, const std::vector<int> &keys, int k) {
  std::vector<T> v;
  for (long r = 0; r < nobs; ++r)
    if (!has_nan_key(x, nvar, keys, r)) v.push_back(x[r * nvar + keys[k]]);
  // std::unique drops only neighbouring equals, so the sort must come first. Skipping the rows
  // with a NaN key above keeps the ordering by < valid.
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// Counts cells by sorting row numbers, so x stays as it is. When it returns false, ncells and
// nvalues have not been written; with no rows all the counts are 0.
template <typename T>
bool sizes_of(int nobs, int nvar, const T *x, int nkeys, const int *given, long *ncells, long *nvalues) {
  std::vector<int> keys;
  if (nobs < 0 || nvar < 1 || nkeys < 1 || nkeys > nvar || !key_list<T>(nvar, nkeys, given, keys)) return false;
  std::vector<long> order;
  for (long r = 0; r < nobs; ++r)
    if (!has_nan_key(x, nvar, keys, r)) order.push_back(r);
  std::stable_sort(order.begin(), order.end(), [&](long a, long b) { return compare(x, nvar, keys, a, b) < 0; });
  *ncells = 0;
  // A cell begins at the first row and wherever the keys change: sorted keys 1, 1, 2, 5, 5 give 3
  // cells.
  for (std::size_t i = 0; i < order.size(); ++i)
    if (i == 0 || compare(x, nvar, keys, order[i - 1], order[i]) != 0) ++*ncells;
  for (int k = 0; k < nkeys; ++k) nvalues[k] = static_cast<long>(distinct(x, nobs, nvar, keys, k).size());
  return true;
}

// Returns x itself, sorted in place, or null after an error. All argument checks come before the
// first write, so a refused call leaves x and the frequencies unchanged.
template <typename T>
T *sort_data(const char *name, int nobs, int nvar, T *x, int nkeys, imslx::OptionList options) {
  namespace s = imslx::sort;
  imslx::begin(Half::Stat);
  static const imslx::OptionSpec table[] = {
      {s::ASCENDING, ""},        {s::DESCENDING, ""},       {s::FREQUENCIES, "a"},     {s::INDICES_KEYS, "a"},
      {s::LIST_CELLS_USER, "aaa"}, {s::N_VALUES_USER, "aa"}, {s::PERMUTATION_USER, "a"}, {s::TABLE_USER, "aaa"}};
  imslx::Options o(Half::Stat, name, table, sizeof table / sizeof table[0], options);
  if (!o.ok()) return nullptr;
  auto fail = [&](const char *text) {
    imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, name, "%s", text);
    return nullptr;
  };
  if (nobs < 1 || nvar < 1 || !x) return fail("The numbers of observations and of variables must be positive.");
  if (nkeys < 1 || nkeys > nvar) return fail("The number of keys must be from 1 to the number of variables.");
  if (o.find(s::ASCENDING) && o.find(s::DESCENDING)) return fail("Sort ascending or descending, not both.");
  const Word *wk = o.find(s::INDICES_KEYS);
  std::vector<int> keys;
  if (!key_list<T>(nvar, nkeys, wk ? static_cast<const int *>(wk[0].p) : nullptr, keys))
    return fail("A key index lies outside the columns of the data.");
  const Word *wf = o.find(s::FREQUENCIES);
  T *freq = wf ? static_cast<T *>(wf[0].p) : nullptr;
  // The negated comparison also refuses a NaN, which would pass a plain test for freq[r] < 0.
  for (long r = 0; freq && r < nobs; ++r)
    if (!(freq[r] >= 0) || freq[r] != std::floor(freq[r]))
      return fail("The frequencies must be whole numbers, not negative.");
  const bool descending = o.find(s::DESCENDING) != nullptr;
  std::vector<long> order(static_cast<std::size_t>(nobs));
  std::iota(order.begin(), order.end(), 0L);
  // Descending order reverses the comparison, not the finished list, so tied rows keep their input
  // order. Keys 3, 5, 3 sorted descending give the rows 1, 0, 2.
  std::stable_sort(order.begin(), order.end(), [&](long a, long b) {
    const bool na = has_nan_key(x, nvar, keys, a), nb = has_nan_key(x, nvar, keys, b);
    if (na || nb) return !na && nb;  // rows with a NaN key last, in either direction
    const int c = compare(x, nvar, keys, a, b);
    return descending ? c > 0 : c < 0;
  });
  // Rearrange the rows (and frequencies) by the order.
  std::vector<T> copy(x, x + static_cast<std::size_t>(nobs) * nvar);
  // Reads from the copy, because a row of x overwritten early may still be needed further down.
  for (long i = 0; i < nobs; ++i) std::copy_n(&copy[order[i] * nvar], nvar, x + i * nvar);
  if (freq) {
    std::vector<T> f(freq, freq + nobs);
    for (long i = 0; i < nobs; ++i) freq[i] = f[order[i]];
  }
  if (const Word *w = o.find(s::PERMUTATION_USER)) {
    int *perm = static_cast<int *>(w[0].p);
    for (long i = 0; i < nobs; ++i) perm[i] = static_cast<int>(order[i]);
  }
  // Reads the frequencies by sorted row, so it may only be used after they have been rearranged
  // along with x.
  auto count = [&](long r) { return freq ? freq[r] : T(1); };
  if (const Word *w = o.find(s::LIST_CELLS_USER)) {
    int *ncells = static_cast<int *>(w[0].p);
    T *cells = static_cast<T *>(w[1].p), *counts = static_cast<T *>(w[2].p);
    long m = -1;
    // Equal keys are neighbours now, so one pass finds the cells. Keys 1, 1, 4 with frequencies 2,
    // 1, 5 give the counts 3 and 5. If every row has a NaN key, m stays -1 and the number of cells
    // is 0.
    for (long r = 0; r < nobs; ++r) {
      if (has_nan_key(x, nvar, keys, r)) continue;
      // Row r - 1 has no NaN key either, since such rows were sorted to the end.
      if (m < 0 || compare(x, nvar, keys, r - 1, r) != 0) {
        ++m;
        for (int k = 0; k < nkeys; ++k) cells[m * nkeys + k] = x[r * nvar + keys[k]];
        counts[m] = 0;
      }
      counts[m] += count(r);
    }
    *ncells = static_cast<int>(m + 1);
  }
  const Word *wt = o.find(s::TABLE_USER), *wv = o.find(s::N_VALUES_USER);
  if (wt || wv) {
    std::vector<std::vector<T>> values(static_cast<std::size_t>(nkeys));
    // The values ascend even when the rows were sorted descending, whereas the cells above follow
    // the order of the rows.
    for (int k = 0; k < nkeys; ++k) values[k] = distinct(x, nobs, nvar, keys, k);
    for (const Word *w : {wt, wv}) {
      if (!w) continue;
      int *nv = static_cast<int *>(w[0].p);
      T *vals = static_cast<T *>(w[1].p);
      for (int k = 0; k < nkeys; ++k) {
        nv[k] = static_cast<int>(values[k].size());
        // vals moves on past each key's values, so they lie packed without padding: {1, 2} and {7}
        // become 1, 2, 7.
        vals = std::copy(values[k].begin(), values[k].end(), vals);
      }
    }
    if (wt) {
      T *tab = static_cast<T *>(wt[2].p);
      std::size_t cells = 1;
      // The table has one count for each combination, so 2 and 3 distinct values need 6. If no row
      // is free of NaN keys the product is 0 and nothing is written.
      for (const auto &v : values) cells *= v.size();
      std::fill_n(tab, cells, T(0));
      for (long r = 0; r < nobs; ++r) {
        if (has_nan_key(x, nvar, keys, r)) continue;
        std::size_t at = 0;
        for (int k = 0; k < nkeys; ++k) {
          const auto &v = values[k];
          // Builds the index as a mixed-radix number: with 2 and 3 values, positions 1 and 2 give
          // 1 * 3 + 2 = 5. The search finds an exact match, as the values were collected from
          // these same rows.
          at = at * v.size() + static_cast<std::size_t>(std::lower_bound(v.begin(), v.end(), x[r * nvar + keys[k]]) - v.begin());
        }
        tab[at] += count(r);
      }
    }
  }
  return x;
}

}  // namespace

namespace imslx::sort {
bool sizes(int nobs, int nvar, const float *x, int nkeys, const int *keys, long *ncells, long *nvalues) {
  return sizes_of(nobs, nvar, x, nkeys, keys, ncells, nvalues);
}
bool sizes(int nobs, int nvar, const double *x, int nkeys, const int *keys, long *ncells, long *nvalues) {
  return sizes_of(nobs, nvar, x, nkeys, keys, ncells, nvalues);
}
}  // namespace imslx::sort

float *imsls_f_sort_data(int nobs, int nvar, float *x, int nkeys, imslx::OptionList options) {
  return sort_data("imsls_f_sort_data", nobs, nvar, x, nkeys, options);
}
double *imsls_d_sort_data(int nobs, int nvar, double *x, int nkeys, imslx::OptionList options) {
  return sort_data("imsls_d_sort_data", nobs, nvar, x, nkeys, options);
}
