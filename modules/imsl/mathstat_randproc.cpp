// Random processes, samples and generator tables: MATHSTAT_268
// ("RANDOM_ARMA"), MATHSTAT_300 ("RANDOM_ORDER"), MATHSTAT_301
// ("RANDOM_TABLE", the generator's shuffle and GFSR tables), MATHSTAT_302
// ("RAND_TABLE_2WAY"), MATHSTAT_304 ("RAND_FROM_DATA"), MATHSTAT_305
// ("RANDOM_SAMPLE") and MATHSTAT_306 ("RAND_ORTH_MAT"). Every draw comes
// from the statistics half's one generator.
#include <climits>
#include <vector>

#include "imslx/randproc.h"
#include "imslx/random.h"
#include "mathstat.h"
#include "mathstat_stat_util.h"

namespace kwo_imsl {

namespace {

namespace rp = imslx::randproc;
using namespace stat_util;

// n x m elements, refused when the product is too large.
KWO_MEMINT cells(Args &a, int i, const char *role, KWO_LONG n, KWO_LONG m) {
  // The product is formed in double so that the test itself cannot overflow. 40000 by 25000 is
  // exactly 1e9 and passes; one more column is refused. Callers rely on this limit before they
  // size their buffers.
  if (static_cast<double>(n) * static_cast<double>(m) > 1e9) a.refuse(i, role, "makes too large an array");
  return static_cast<KWO_MEMINT>(n) * m;
}

// Copies a LONG argument into a vector of int, the type the routines in randproc take. The vector
// owns its data, so it must outlive any pointer taken from it.
std::vector<int> ints(Args &a, int i, const char *role, KWO_MEMINT n) {
  const KWO_LONG *p = a.in<KWO_LONG>(i, role, n);
  return std::vector<int>(p, p + n);
}

// The routines in randproc work in double whatever the caller's precision; this converts their
// result to T on the way out. The output must have room for v.size() elements.
template <typename T>
void put(const std::vector<double> &v, T *out) {
  std::copy(v.begin(), v.end(), out);
}

}  // namespace

// Fills an rp::Arma with plain pointers into local vectors. Lags are integers and are read once
// here; everything of type T is read inside the by_precision lambda, which also makes the call.
void mathstat_268(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_268", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = int_count(a, 2, "length"), p = int_count(a, 3, "AR order"), q = int_count(a, 5, "MA order");
  // Declared at function level because m keeps pointers into them until rp::arma has run inside
  // the lambda.
  std::vector<int> ar_lags, ma_lags;
  if (a.present(8)) ar_lags = ints(a, 8, "AR lags", p);
  if (a.present(9)) ma_lags = ints(a, 9, "MA lags", q);
  for (int l : ar_lags) if (l < 1 || l > 100000) a.refuse(8, "AR lags", "must lie from 1 to 100000");
  for (int l : ma_lags) if (l < 1 || l > 100000) a.refuse(9, "MA lags", "must lie from 1 to 100000");
  rp::Arma m;
  m.n = static_cast<int>(n);
  m.p = static_cast<int>(p);
  m.q = static_cast<int>(q);
  m.ar_lags = a.present(8) ? ar_lags.data() : nullptr;
  m.ma_lags = a.present(9) ? ma_lags.data() : nullptr;
  // The noise arrays are longer than the series by what max_lag returns for the MA part, so that
  // the first terms have earlier innovations to refer to. The same length applies to the noise
  // read from argument 10 and the noise written to argument 12. pm is the length required of the
  // initial values.
  const KWO_MEMINT pm = rp::max_lag(m.p, m.ar_lags), noise = n + rp::max_lag(m.q, m.ma_lags);
  m.accept = a.present(13);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const std::vector<double> phi = reals<T>(a, 4, "AR coefficients", p), theta = reals<T>(a, 6, "MA coefficients", q);
    // These buffers must stay in the scope of the rp::arma call, since m only points at them.
    std::vector<double> init, input, output(static_cast<size_t>(noise)), w(static_cast<size_t>(n));
    m.phi = phi.data();
    m.theta = theta.data();
    // For optional arguments that are absent, the field of m is not touched and keeps the value it
    // was constructed with.
    if (a.present(7)) m.constant = static_cast<double>(a.scalar<T>(7, "constant"));
    // The vector is first moved into input and the pointer taken from there; taking data() from
    // the result of reals directly would leave m pointing at a destroyed temporary.
    if (a.present(10)) m.input_noise = (input = reals<T>(a, 10, "input noise", noise)).data();
    if (a.present(11)) m.var = static_cast<double>(a.scalar<T>(11, "innovation variance"));
    T *out_noise = a.present(12) ? a.out<T>(12, "output noise", noise) : nullptr;
    // The library writes the noise into the double buffer, and only when argument 12 asks for it;
    // put converts it afterwards.
    if (out_noise) m.output_noise = output.data();
    if (a.present(14)) m.w_init = (init = reals<T>(a, 14, "initial values", pm)).data();
    T *out = a.out<T>(15, "series", n);
    if (mathstat_enter("RANDOM_ARMA")) return;
    rp::arma("imsls_random_arma", m, w.data());
    // The outcome is fetched before leave closes the call, and results are copied out only if it
    // was good. The other routines in this namespace follow the same sequence.
    const bool ok = layer_ok();
    leave(status);
    if (!ok) return;
    put(w, out);
    if (out_noise) put(output, out_noise);
  });
}

void mathstat_300(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_300", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG first = a.integer(2, "first order statistic"), last = a.integer(3, "last order statistic");
  const KWO_LONG n = int_count(a, 4, "sample size");
  const bool normal = a.integer(5, "distribution") != 0;
  // Must come before the lambda, which uses last - first + 1 as a length: ranks 3 to 5 give three
  // elements. The check guarantees a length from 1 to n.
  if (first < 1 || last < first || last > n) a.refuse(3, "last order statistic", "must satisfy 1 <= first <= last <= sample size");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    T *out = a.out<T>(6, "order statistics", last - first + 1);
    std::vector<double> v(static_cast<size_t>(last - first + 1));
    if (mathstat_enter("RANDOM_ORDER")) return;
    // The name passed here is the one that matches the distribution; any non-zero argument 5
    // selects the normal.
    rp::order_statistics(normal ? "imsls_random_order_normal" : "imsls_random_order_uniform", static_cast<int>(first),
                         static_cast<int>(last), static_cast<int>(n), normal, v.data());
    const bool ok = layer_ok();
    leave(status);
    if (ok) put(v, out);
  });
}

// Moves one or both tables between argument 2 and the generator. Sets are done before gets, and
// each later step runs only while layer_ok holds, so a refused table stops the rest.
void mathstat_301(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_301", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const bool gfsr_set = a.integer(3, "GFSR set") != 0, gfsr_get = a.integer(4, "GFSR get") != 0;
  const bool shuffle_set = a.integer(5, "shuffle set") != 0, shuffle_get = a.integer(6, "shuffle get") != 0;
  constexpr int kShuffle = 129, kGfsr = 251;
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    // Both tables pass through argument 2: the GFSR table as LONG, the
    // shuffle table in the working precision, each checked when moved.
    KWO_LONG *g = gfsr_set || gfsr_get ? a.out<KWO_LONG>(2, "GFSR table", kGfsr) : nullptr;
    T *s = shuffle_set || shuffle_get ? a.out<T>(2, "shuffle table", kShuffle) : nullptr;
    if (mathstat_enter("RANDOM_TABLE")) return;
    // Working copies are needed because the library's tables are int and double, while the
    // argument holds LONG or T.
    int gt[kGfsr];
    double st[kShuffle];
    if (gfsr_set) {
      std::copy(g, g + kGfsr, gt);
      imsls_random_GFSR_table_set(gt);
    }
    if (shuffle_set && layer_ok()) {
      std::copy(s, s + kShuffle, st);
      imsls_random_table_set(st);
    }
    if (gfsr_get && layer_ok()) {
      imsls_random_GFSR_table_get(gt);
      // Widens the int table into the caller's LONG array, the same memory a set in this call has
      // read from.
      std::copy(gt, gt + kGfsr, g);
    }
    if (shuffle_get && layer_ok()) {
      imsls_random_table_get(st);
      std::copy(st, st + kShuffle, s);
    }
    leave(status);
  });
}

void mathstat_302(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_302", argc, argv);
  // The type code is not kept: totals and table are integers, so no by_precision dispatch follows.
  a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG nrow = int_count(a, 2, "number of rows"), ncol = int_count(a, 3, "number of columns");
  const std::vector<int> rows = ints(a, 4, "row totals", nrow), cols = ints(a, 5, "column totals", ncol);
  const KWO_MEMINT nc = cells(a, 2, "number of rows", nrow, ncol);
  KWO_LONG *out = a.out<KWO_LONG>(6, "table", nc);
  // The table is built in int and widened to LONG at the end, only if the call succeeded.
  std::vector<int> t(static_cast<size_t>(nc));
  if (mathstat_enter("RAND_TABLE_2WAY")) return;
  rp::table_twoway("imsls_random_table_twoway", static_cast<int>(nrow), static_cast<int>(ncol), rows.data(), cols.data(), t.data());
  const bool ok = layer_ok();
  leave(status);
  if (ok) std::copy(t.begin(), t.end(), out);
}

void mathstat_304(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_304", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = int_count(a, 2, "number of points"), k = int_count(a, 3, "number of neighbours");
  const KWO_LONG nsamp = int_count(a, 4, "number of data points"), ndim = int_count(a, 5, "dimension");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    // Data has one row of ndim values per data point, and the result has n rows of the same width.
    // Both sizes go through cells, so n * ndim on the line for v is already known to be at most
    // 1e9.
    const std::vector<double> x = reals<T>(a, 6, "data", cells(a, 4, "number of data points", nsamp, ndim));
    T *out = a.out<T>(7, "points", cells(a, 2, "number of points", n, ndim));
    std::vector<double> v(static_cast<size_t>(n * ndim));
    if (mathstat_enter("RAND_FROM_DATA")) return;
    // All counts are plain int and their order differs from the argument order above: points,
    // dimension, data points, then the neighbours after the data. The compiler would not notice
    // two of them swapped.
    rp::from_data("imsls_random_mvar_from_data", static_cast<int>(n), static_cast<int>(ndim), static_cast<int>(nsamp),
                  x.data(), static_cast<int>(k), v.data());
    const bool ok = layer_ok();
    leave(status);
    if (ok) put(v, out);
  });
}

// Works in three forms: a sample from a complete population, the first part of a population that
// comes in pieces (argument 6), and a further part (argument 7). The last two carry their state
// between calls in the caller's arguments 8 and 9.
void mathstat_305(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_305", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG nrow = int_count(a, 3, "number of rows"), nvar = int_count(a, 4, "number of variables");
  const KWO_LONG nsamp = int_count(a, 5, "sample size");
  const bool first = a.present(6), more = a.present(7);
  const KWO_MEMINT pop_n = cells(a, 3, "number of rows", nrow, nvar), samp_n = cells(a, 5, "sample size", nsamp, nvar);
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const std::vector<double> pop = reals<T>(a, 2, "population", pop_n);
    KWO_LONG *index = first || more ? a.out<KWO_LONG>(8, "row numbers", nsamp) : nullptr;
    KWO_LONG *npop = first || more ? a.out<KWO_LONG>(9, "population seen", 1) : nullptr;
    // The additional-call form keeps its sample in argument 10, the others
    // write argument 11.
    T *samp = more ? a.out<T>(10, "sample", samp_n) : a.out<T>(11, "sample", samp_n);
    // The sample is read as well as written: a further part replaces some rows of the sample so
    // far, so its old contents, the row numbers and the count seen have to be loaded before the
    // call.
    std::vector<double> s(samp, samp + samp_n);
    std::vector<int> idx;
    if (index) idx.assign(index, index + nsamp);
    // The count is capped at INT_MAX because the routine takes an int; without argument 9 it
    // starts at 0 and is not used.
    int seen = npop ? static_cast<int>(std::min<KWO_LONG>(*npop, INT_MAX)) : 0;
    if (mathstat_enter("RANDOM_SAMPLE")) return;
    if (first || more)
      rp::sample_part("imsls_random_sample", first, static_cast<int>(nrow), static_cast<int>(nvar), pop.data(),
                      static_cast<int>(nsamp), idx.data(), &seen, s.data());
    else
      rp::sample("imsls_random_sample", static_cast<int>(nrow), static_cast<int>(nvar), pop.data(), static_cast<int>(nsamp), s.data());
    const bool ok = layer_ok();
    leave(status);
    if (!ok) return;
    put(s, samp);
    // The comma puts both assignments under the one condition. That is sound for npop because
    // index and npop are set under the same test, so either both are null or neither is.
    if (index) std::copy(idx.begin(), idx.end(), index), *npop = seen;
  });
}

void mathstat_306(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_306", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = int_count(a, 2, "order");
  // The limit keeps n * n at 400 million at most, which still fits an int.
  if (n > 20000) a.refuse(2, "order", "must not exceed 20000");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    std::vector<double> eig, mat;
    if (a.present(3)) eig = reals<T>(a, 3, "eigenvalues", n);
    if (a.present(4)) mat = reals<T>(a, 4, "matrix", n * n);
    T *out = a.out<T>(5, "orthogonal matrix", n * n);
    std::vector<double> v(static_cast<size_t>(n * n));
    if (mathstat_enter("RAND_ORTH_MAT")) return;
    // Eigenvalues and matrix are optional; an absent one left its vector empty and is passed as
    // null.
    rp::orthogonal("imsls_random_orthogonal_matrix", static_cast<int>(n), eig.empty() ? nullptr : eig.data(),
                   mat.empty() ? nullptr : mat.data(), v.data());
    const bool ok = layer_ok();
    leave(status);
    if (ok) put(v, out);
  });
}

}  // namespace kwo_imsl
