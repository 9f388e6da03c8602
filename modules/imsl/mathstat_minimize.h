// Shared by the minimisation and programming procedures: their slots for the
// user functions and the options they pass on when the argument is given.
#ifndef KWO_IMSL_MATHSTAT_MINIMIZE_H
#define KWO_IMSL_MATHSTAT_MINIMIZE_H

#include <vector>

#include "mathstat.h"

namespace kwo_imsl {

// The objective and its derivative (gradient, Jacobian), kept from call to
// call.
extern KWO_IDENT *mathstat_min_fcn_id;
extern KWO_IDENT *mathstat_min_grad_id;
// The objective slot from argument i: a call that names none, before any
// call named one, is refused.
KWO_IDENT *mathstat_min_objective(Args &a, int i);

// An option argument: its position, the option code, the elements it holds
// (arrays) and its role in messages.
struct ArgOption {
  int pos, code;
  KWO_MEMINT count;
  const char *role;
};

// For each given argument, its code and the address of its count elements
// of type T: read when kind is 'i', written when 'o'; for 'n' the code and
// the argument's whole-number value.
template <typename T, std::size_t N>
void mathstat_add_options(Args &a, std::vector<imslx::Word> &w, char kind, const ArgOption (&options)[N]) {
  for (const ArgOption &o : options) {
    if (!a.present(o.pos)) continue;
    w.push_back(imslx::Word::integer(o.code));
    if (kind == 'n')
      w.push_back(imslx::Word::integer(a.integer(o.pos, o.role)));
    else if (kind == 'o')
      w.push_back(imslx::Word::address(a.out<T>(o.pos, o.role, o.count)));
    else
      w.push_back(imslx::Word::address(const_cast<T *>(a.in<T>(o.pos, o.role, o.count))));
  }
}

}  // namespace kwo_imsl

#endif
