// Argument helpers the statistics procedures share: bounded counts and the
// option words of optional arrays, each checked before the layer is called.
#ifndef KWO_IMSL_MATHSTAT_STAT_H
#define KWO_IMSL_MATHSTAT_STAT_H

#include <vector>

#include "mathstat.h"

namespace kwo_imsl::stat_args {

// A LONG scalar from least to most; anything else is refused.
inline KWO_LONG bounded(Args &a, int i, const char *role, KWO_LONG least, KWO_LONG most) {
  const KWO_LONG v = a.integer(i, role);
  if (v < least || v > most) a.refuse(i, role, "is out of range");
  return v;
}

// When argument i is given: the option code and the address of its n
// elements of type E, which the layer writes.
template <typename E>
void add_out(Args &a, std::vector<imslx::Word> &w, int i, int code, const char *role, KWO_MEMINT n) {
  if (!a.present(i)) return;
  w.push_back(imslx::Word::integer(code));
  w.push_back(imslx::Word::address(a.out<E>(i, role, n)));
}

// The same for n elements the layer reads.
template <typename E>
void add_in(Args &a, std::vector<imslx::Word> &w, int i, int code, const char *role, KWO_MEMINT n) {
  if (!a.present(i)) return;
  w.push_back(imslx::Word::integer(code));
  w.push_back(imslx::Word::address(const_cast<E *>(a.in<E>(i, role, n))));
}

}  // namespace kwo_imsl::stat_args

#endif
