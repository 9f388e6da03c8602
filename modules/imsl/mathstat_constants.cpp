// Constants, dates, machine constants and vector norms: MATHSTAT_124
// ("CONSTANT"), 130 ("DATETODAYS"), 131 ("DAYSTODATE"), 159 ("MACHINE") and
// 166 ("NORM") and 191 ("STATDATA").
#include <vector>

#include "imslx/constants.h"
#include "mathstat.h"

namespace kwo_imsl {

using imslx::Word;

// Serves six small procedures that look up constants, convert dates, report machine values, take
// vector norms and load data sets. Each one fetches its arguments first, then calls
// mathstat_enter, the library routine and mathstat_leave, which receives the status pointer.
// Arguments come before mathstat_enter, so a refused one is met before the library call has begun.
// A nonzero mathstat_enter ends the procedure without a matching leave. Where single and double
// variants exist, the type code picks between them.
void mathstat_124(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_124", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const std::string name = a.text(2, "constant name");
  // Units: a STRING of positive length, else none (SI).
  std::string units;
  bool has_units = false;
  if (a.present(3)) {
    KWO_VARIABLE *v = a.variable(3);
    // An empty string or a non-string counts as no units, and the routine then gets a null pointer
    // rather than empty text.
    if (v->type == TYP_STRING && !(v->flags & VAR_NOT_SCALAR) && v->value.str.slen > 0) {
      units = a.text(3, "units");
      has_units = true;
    }
  }
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    T *r = a.out<T>(4, "value", 1);
    if (mathstat_enter("CONSTANT")) return;
    if constexpr (std::is_same_v<T, float>)
      *r = imsl_f_constant(name.c_str(), has_units ? units.c_str() : nullptr);
    else
      *r = imsl_d_constant(name.c_str(), has_units ? units.c_str() : nullptr);
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

// Day, month and year are passed on as given, with no range test here.
void mathstat_130(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_130", argc, argv);
  KWO_LONG *status = a.status();
  const KWO_LONG day = a.integer(2, "day"), month = a.integer(3, "month"), year = a.integer(4, "year");
  KWO_LONG *days = a.out<KWO_LONG>(5, "day number", 1);
  if (mathstat_enter("DATETODAYS")) return;
  *days = imsl_date_to_days(day, month, year);
  int last = 0;
  mathstat_leave(HALF_MATH, &last, status, 1);
}

// The reverse of mathstat_130. All three output cells are obtained before the call because the
// routine writes straight through their pointers.
void mathstat_131(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_131", argc, argv);
  KWO_LONG *status = a.status();
  const KWO_LONG days = a.integer(2, "day number");
  KWO_LONG *day = a.out<KWO_LONG>(3, "day", 1), *month = a.out<KWO_LONG>(4, "month", 1),
           *year = a.out<KWO_LONG>(5, "year", 1);
  if (mathstat_enter("DAYSTODATE")) return;
  imsl_days_to_date(days, day, month, year);
  int last = 0;
  mathstat_leave(HALF_MATH, &last, status, 1);
}

void mathstat_159(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_159", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  // Branches by hand instead of using by_precision because integers are a third case, with 13
  // values rather than 8.
  if (code == TYP_LONG) {
    KWO_LONG *out = a.out<KWO_LONG>(2, "constants", 13);
    if (mathstat_enter("MACHINE")) return;
    // Integer constants are numbered from 0, so index and number agree: out[12] is
    // imsl_i_machine(12).
    for (int k = 0; k <= 12; ++k) out[k] = imsl_i_machine(k);
  } else if (code == TYP_FLOAT) {
    float *out = a.out<float>(2, "constants", 8);
    if (mathstat_enter("MACHINE")) return;
    // Real constants are numbered from 1, so they shift down by one: imsl_f_machine(1) goes to
    // out[0] and imsl_f_machine(8) to out[7].
    for (int k = 1; k <= 8; ++k) out[k - 1] = imsl_f_machine(k);
  } else if (code == TYP_DOUBLE) {
    double *out = a.out<double>(2, "constants", 8);
    if (mathstat_enter("MACHINE")) return;
    for (int k = 1; k <= 8; ++k) out[k - 1] = imsl_d_machine(k);
  } else if (mathstat_enter("MACHINE")) {
    // Other type codes write no constants, yet still pass through enter and leave.
    return;
  }
  int last = 0;
  mathstat_leave(HALF_MATH, &last, status, 1);
}

void mathstat_166(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_166", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = a.count_of(4, "element count");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *x = a.in<T>(2, "x", n);
    // The option list: each code is followed at once by its operands, so the pushes of one option
    // must stay together. With arguments 6 and 3 present it reads IMSL_INF_NORM, index address,
    // IMSL_SECOND_VECTOR, vector address.
    std::vector<Word> w;
    // Argument 6 only switches the option on; argument 7 receives the index and is touched in this
    // case alone. With neither 5 nor 6 present, no norm is named and the routine uses its default.
    if (a.present(6)) {
      w.push_back(Word::integer(IMSL_INF_NORM));
      w.push_back(Word::address(a.out<KWO_LONG>(7, "index", 1)));
    }
    if (a.present(5)) w.push_back(Word::integer(IMSL_ONE_NORM));
    if (a.present(3)) {
      w.push_back(Word::integer(IMSL_SECOND_VECTOR));
      // Must hold the same n elements as x, since only one count is passed.
      w.push_back(Word::address(const_cast<T *>(a.in<T>(3, "second vector", n))));
    }
    T *r = a.out<T>(8, "norm", 1);
    if (mathstat_enter("NORM")) return;
    if constexpr (std::is_same_v<T, float>)
      *r = imsl_f_vector_norm(static_cast<int>(n), x, {w.data(), w.size()});
    else
      *r = imsl_d_vector_norm(static_cast<int>(n), x, {w.data(), w.size()});
    int last = 0;
    mathstat_leave(HALF_MATH, &last, status, 1);
  });
}

void mathstat_191(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_191", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG which = a.integer(2, "data set");
  // An unknown set writes nothing: the layer reports it.
  int rows = 0, columns = 0;
  // The shape is needed before the data is fetched, because the caller's array must be sized
  // first.
  const bool known = imsls_data_set_shape(which, &rows, &columns);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    std::vector<Word> w;
    // For an unknown set the list stays empty and argument 3 is not touched.
    if (known) {
      w.push_back(Word::integer(IMSLS_RETURN_USER));
      // The cast comes before the product so that it is computed in KWO_MEMINT; 150 rows of 5
      // columns ask for 750 elements.
      w.push_back(Word::address(a.out<T>(3, "data", static_cast<KWO_MEMINT>(rows) * columns)));
    }
    if (mathstat_enter("STATDATA")) return;
    if constexpr (std::is_same_v<T, float>)
      imsls_f_data_sets(which, {w.data(), w.size()});
    else
      imsls_d_data_sets(which, {w.data(), w.size()});
    int last = 0;
    // HALF_STAT, unlike the other procedures here, because the data sets come from an imsls
    // routine.
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

}  // namespace kwo_imsl
