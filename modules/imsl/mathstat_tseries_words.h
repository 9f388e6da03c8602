// What the time-series and multivariate procedures share when they build a
// layer call: the layer function of the working precision, and the words of
// an option list.
#ifndef KWO_IMSL_MATHSTAT_TSERIES_WORDS_H
#define KWO_IMSL_MATHSTAT_TSERIES_WORDS_H

#include <cstdint>
#include <utility>
#include <vector>

#include "mathstat.h"

namespace kwo_imsl::tsmv {

static_assert(sizeof(KWO_LONG) == sizeof(int), "LONG arguments pass as int");

// Calls the single- or double-precision layer function for element type T.
template <typename T, typename F, typename D, typename... A>
void layer(F *f, D *d, A &&...args) {
  if constexpr (std::is_same_v<T, float>)
    f(std::forward<A>(args)...);
  else
    d(std::forward<A>(args)...);
}

inline imslx::OptionList list(const std::vector<imslx::Word> &w) { return {w.data(), w.size()}; }
inline imslx::Word code(long c) { return imslx::Word::integer(c); }
inline imslx::Word at(const void *p) { return imslx::Word::address(const_cast<void *>(p)); }

// The largest problems taken: matrices whose eigenproblems are solved by
// Jacobi sweeps (work growing with the cube of the order), and models whose
// derivatives are taken by differences (work growing with the square of the
// parameters times the data).
constexpr KWO_LONG kMaxMatrix = 1000;
constexpr KWO_LONG kMaxOrder = 100;
constexpr KWO_LONG kMaxGarchOrder = 20;

// A count that also fits the layer's int (and the limit the caller sets).
inline KWO_LONG size_of(Args &a, int i, const char *role, KWO_LONG limit = INT32_MAX) {
  const KWO_LONG n = a.count_of(i, role);
  if (n > limit) a.refuse(i, role, "is too large");
  return n;
}

}  // namespace kwo_imsl::tsmv

#endif
