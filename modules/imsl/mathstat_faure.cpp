// Faure sequences with the state kept in the caller's variables:
// MATHSTAT_313 (check or choose a base, count its digits), 314
// ("FAURE_INIT": a new sequence unpacked into eight outputs) and 315
// ("FAURE_NEXT_PT": the record rebuilt over those variables, the next
// points drawn, the changed scalars written back).
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imslx/faure.h"
#include "mathstat.h"

namespace kwo_imsl {

using imslx::Word;

// No frame, no library call: the base test and the digit count.
void mathstat_313(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_313", argc, argv);
  const KWO_LONG d = a.integer(0, "dimension");
  KWO_LONG *digits = a.out<KWO_LONG>(2, "digit count", 1);
  int base;
  if (a.present(1)) {
    const KWO_LONG b = a.integer(1, "base");
    KWO_LONG *rejected = a.out<KWO_LONG>(3, "rejection flag", 1);
    // A base must be at least the dimension and either 2 or odd, which leaves only odd divisors
    // for the loop to try.
    bool ok = b >= d && b >= 2 && (b == 2 || b % 2 == 1);
    // The + 1 keeps the square root itself within the trial: for 9 the bound is 4, so k = 3 is
    // tried and 9 is rejected. For 3 the bound is 2, the loop does not run and 3 is accepted.
    for (KWO_LONG k = 3; ok && b != 2 && k < static_cast<KWO_LONG>(std::sqrt(static_cast<double>(b))) + 1; k += 2)
      if (b % k == 0) ok = false;
    // A rejection sets only the flag and leaves the digit count alone. An accepted base does not
    // clear the flag, so the caller has to set it beforehand.
    if (!ok) {
      *rejected = -1;
      return;
    }
    base = static_cast<int>(b);
  } else {
    // The dimension is held between 1 and 2^20 before it is narrowed to int: 0 is treated as 1.
    base = imslx_faure_base(static_cast<int>(d < 1 ? 1 : d > (1 << 20) ? (1 << 20) : d));
  }
  *digits = imslx_faure_digits(base);
}

namespace {

// Lets unique_ptr release the sequence on every way out of mathstat_314, a rethrown refusal
// included.
struct FaureFree {
  void operator()(Imsls_faure *s) const { imsls_faure_sequence_free(s); }
};

}  // namespace

// Creates a sequence only long enough to copy its state out. The caller's eight variables are then
// the sole record, and mathstat_315 takes them back one position later, from argument 4 to
// argument 12.
void mathstat_314(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_314", argc, argv);
  KWO_LONG *status = a.out<KWO_LONG>(0, "status", 1);
  const KWO_LONG d = a.integer(1, "dimension");
  std::vector<Word> w;
  if (a.present(3)) {
    w.push_back(Word::integer(IMSLS_SKIP));
    w.push_back(Word::integer(a.integer(3, "skip")));
  }
  if (a.present(2)) {
    w.push_back(Word::integer(IMSLS_BASE));
    w.push_back(Word::integer(a.integer(2, "base")));
  }
  if (mathstat_enter("FAURE_INIT")) return;
  std::unique_ptr<Imsls_faure, FaureFree> s(imsls_faure_sequence_init(static_cast<int>(d), {w.data(), w.size()}));
  KWO_LONG *out[4] = {};
  int32_t *arrays[4] = {};
  void *tail = nullptr;
  // The sizes come from the finished state, so these outputs can be checked only after the frame
  // is entered. With 3 dimensions and 4 digits they need 12 point digits, 4 index digits, 16 table
  // elements and 24 work digits.
  if (s) {
    // The outputs must hold the state; a refusal here leaves the call
    // before anything is written.
    try {
      const KWO_MEMINT c = s->ndigits, dd = s->dim;
      out[0] = a.out<KWO_LONG>(4, "point index", 1);
      arrays[0] = a.out<KWO_LONG>(5, "point digits", c * dd);
      out[1] = a.out<KWO_LONG>(6, "digit count", 1);
      out[2] = a.out<KWO_LONG>(7, "base", 1);
      arrays[1] = a.out<KWO_LONG>(8, "index digits", c);
      arrays[2] = a.out<KWO_LONG>(9, "binomial table", c * c);
      arrays[3] = a.out<KWO_LONG>(10, "work digits", 2 * dd * c);
      tail = a.bytes(11, "digit weight", 8, true);
    } catch (...) {
      // A refusal thrown inside the frame skips mathstat_leave, so the frame is given up here
      // before the exception goes on.
      mathstat_abandon();
      throw;
    }
  }
  int last = 0;
  mathstat_leave(HALF_STAT, &last, status, 1);
  // The status has been handed over by now, so a failed initialisation ends here with the other
  // outputs unwritten.
  if (!s) return;
  const size_t c = static_cast<size_t>(s->ndigits), dd = static_cast<size_t>(s->dim);
  *out[0] = s->count;
  // The factor 4 is the size of the int32_t elements behind these arrays.
  std::memcpy(arrays[0], s->point_digits, 4 * c * dd);
  *out[1] = s->ndigits;
  *out[2] = s->base;
  std::memcpy(arrays[1], s->count_digits, 4 * c);
  std::memcpy(arrays[2], s->pascal, 4 * c * c);
  std::memcpy(arrays[3], s->work, 4 * 2 * dd * c);
  // The weight travels as 8 raw bytes, so mathstat_315 gets back the identical bits.
  std::memcpy(tail, &s->weight, 8);
}

void mathstat_315(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_315", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG npts = a.integer(2, "number of points");
  KWO_LONG *skip_out = a.out<KWO_LONG>(3, "next index", 1);
  // This record borrows the caller's arrays, so changes to the digits land there directly and only
  // the scalars and the weight need copying back. It must not be passed to
  // imsls_faure_sequence_free, which mathstat_314 uses for sequences the library made.
  Imsls_faure s{};
  KWO_LONG *count = a.out<KWO_LONG>(4, "point index", 1);
  KWO_LONG *dim = a.out<KWO_LONG>(6, "values per point", 1);
  KWO_LONG *nd = a.out<KWO_LONG>(7, "digit count", 1);
  KWO_LONG *base = a.out<KWO_LONG>(8, "base", 1);
  // Both limits come before the array checks because the sizes are computed from these values. At
  // most 31 digits keeps the table to 961 elements and the work array to 2 * 2^20 * 31.
  if (*dim < 1 || *dim > (1 << 20)) a.refuse(6, "values per point", "must lie between 1 and 2^20");
  if (*nd < 1 || *nd > 31) a.refuse(7, "digit count", "must lie between 1 and 31");
  const KWO_MEMINT c = *nd, d = *dim;
  s.count = *count;
  s.point_digits = a.out<KWO_LONG>(5, "point digits", c * d);
  s.dim = *dim;
  s.ndigits = *nd;
  s.base = *base;
  s.count_digits = a.out<KWO_LONG>(9, "index digits", c);
  s.pascal = a.out<KWO_LONG>(10, "binomial table", c * c);
  s.work = a.out<KWO_LONG>(11, "work digits", 2 * d * c);
  void *tail = a.bytes(12, "digit weight", 8, true);
  std::memcpy(&s.weight, tail, 8);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    // A zero or negative number of points asks for an empty result; the loop then does not run,
    // though the frame is still entered and left.
    T *x = a.out<T>(13, "points", npts > 0 ? npts * d : 0);
    if (mathstat_enter("FAURE_NEXT_PT")) return;
    for (KWO_LONG j = 0; j < npts; ++j) {
      // The row width is read again before each point.
      const Word w[] = {Word::integer(IMSLS_RETURN_USER), Word::address(x + static_cast<KWO_MEMINT>(j) * s.dim),
                        Word::integer(IMSLS_RETURN_SKIP), Word::address(skip_out)};
      if constexpr (std::is_same_v<T, float>)
        imsls_f_faure_next_point(&s, {w, 4});
      else
        imsls_d_faure_next_point(&s, {w, 4});
    }
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
    *count = s.count;
    *dim = s.dim;
    *nd = s.ndigits;
    *base = s.base;
    // Without this copy the next call would start from the old weight with the new digits.
    std::memcpy(tail, &s.weight, 8);
  });
}

}  // namespace kwo_imsl
