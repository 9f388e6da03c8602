// Exact tests of two-way tables: MATHSTAT_253 ("EXACT_ENUM", by full
// enumeration) and MATHSTAT_254 ("EXACT_NETWORK", by the network
// algorithm).
#include <algorithm>
#include <climits>
#include <limits>
#include <vector>

#include "imslx/exact.h"
#include "mathstat.h"

namespace kwo_imsl {

namespace {

// The table of arguments 2 to 4, in double precision.
template <typename T>
std::vector<double> read_table(Args &a, int *nrow, int *ncol) {
  // The counts are KWO_LONG while the library takes int, so both are bounded before the casts
  // below.
  const KWO_LONG r = a.count_of(3, "number of rows"), c = a.count_of(4, "number of columns");
  // The cell count is formed in double, so the test itself cannot overflow. 10000 by 10000 gives
  // exactly 1e8 and passes; 10001 by 10000 is refused, against argument 3.
  if (r > INT_MAX || c > INT_MAX || static_cast<double>(r) * static_cast<double>(c) > 1e8)
    a.refuse(3, "number of rows", "makes too large a table");
  *nrow = static_cast<int>(r);
  *ncol = static_cast<int>(c);
  const T *t = a.in<T>(2, "table", r * c);
  // The copy widens a float table to double, and the library then works on this vector rather than
  // on the caller's array.
  return std::vector<double>(t, t + r * c);
}

// Outputs 5 (p-value), 6 (probability of the table) and 7 (check), each
// written when given, and the result argument.
template <typename T>
struct Outputs {
  // A null pointer marks an optional output that the call left out; write() tests for it.
  T *p = nullptr, *table = nullptr, *check = nullptr, *result = nullptr;
  Outputs(Args &a, int result_pos) {
    if (a.present(5)) p = a.out<T>(5, "p-value", 1);
    if (a.present(6)) table = a.out<T>(6, "table probability", 1);
    if (a.present(7)) check = a.out<T>(7, "check", 1);
    result = a.out<T>(result_pos, "p-value", 1);
  }
  // A failed test still sets the result argument, to NaN, and leaves the optional outputs as they
  // were.
  void write(const imslx::exact::Result &r, bool ok) const {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    *result = static_cast<T>(ok ? r.p_value : nan);
    if (!ok) return;
    if (p) *p = static_cast<T>(r.p_value);
    if (table) *table = static_cast<T>(r.p_table);
    if (check) *check = static_cast<T>(r.check);
  }
};

}  // namespace

// The result sits at position 8 here and at 11 in mathstat_254, which is why Outputs takes the
// position as a parameter.
void mathstat_253(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_253", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    int nrow = 0, ncol = 0;
    const std::vector<double> t = read_table<T>(a, &nrow, &ncol);
    Outputs<T> out(a, 8);
    // The table and the outputs are checked before this point, so a refusal cannot happen with the
    // frame already entered.
    if (mathstat_enter("EXACT_ENUM")) return;
    imslx::exact::Result r;
    const bool ok = imslx::exact::enumeration("imsls_exact_enumeration", nrow, ncol, t.data(), r);
    out.write(r, ok);
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

void mathstat_254(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_254", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  // The workspace goes both ways: elements 0 to 2 are read as limits, element 3 receives a size
  // after a successful run.
  KWO_LONG *work = a.out<KWO_LONG>(9, "workspace", 4);
  const bool exact = a.integer(10, "no approximation") != 0;
  imslx::exact::Network opt;
  opt.exact = exact;
  if (work[0] < 1 || work[1] < 1 || work[2] < 1) a.refuse(9, "workspace", "must hold positive limits");
  // Element 2 multiplies both limits: a workspace starting 300, 400, 10 allows 3000 nodes and 4000
  // values.
  opt.max_nodes = work[0] * work[2];
  opt.max_values = work[1] * work[2];
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    int nrow = 0, ncol = 0;
    const std::vector<double> t = read_table<T>(a, &nrow, &ncol);
    // These three values are read even when argument 10 asks for no approximation, so the call
    // must supply them either way.
    const T *ap = a.in<T>(8, "approximation parameters", 3);
    opt.expect = static_cast<double>(ap[0]);
    opt.percent = static_cast<double>(ap[1]);
    opt.emin = static_cast<double>(ap[2]);
    Outputs<T> out(a, 11);
    if (mathstat_enter("EXACT_NETWORK")) return;
    imslx::exact::Result r;
    const bool ok = imslx::exact::network("imsls_exact_network", nrow, ncol, t.data(), opt, r);
    out.write(r, ok);
    // The largest size is a long, so it is capped at INT_MAX before it goes into the caller's
    // element; after a failure the element keeps its old value.
    if (ok) work[3] = static_cast<KWO_LONG>(std::min<long>(r.largest, INT_MAX));
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

}  // namespace kwo_imsl
