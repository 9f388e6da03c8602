// Analysis of variance and multiple comparisons: MATHSTAT_101 ("ANOVA1",
// one-way), MATHSTAT_102 ("ANOVAFACT", balanced factorial designs),
// MATHSTAT_275 ("ANOVANESTED", nested random designs), MATHSTAT_276
// ("ANOVABALANCED", balanced fixed, random and mixed models) and
// MATHSTAT_160 ("MULTICOMP", the Student-Newman-Keuls test).
#include <climits>
#include <vector>

#include "imslx/anova.h"
#include "mathstat.h"
#include "mathstat_stat.h"

namespace kwo_imsl {
namespace {

using imslx::Word;
using stat_args::add_out;
namespace an = imslx::anova;

}  // namespace

// Arguments: 2 the group counts, 3 the observations group after group, 4
// the number of groups; 5 the confidence (percent); 6 receives the
// analysis of variance, 7, 8, 12, 13 and 14 the Dunn-Sidak, Bonferroni,
// Tukey, Scheffe and one-at-a-time comparisons, 9, 10 and 11 the groups'
// counts, means and standard deviations; 15 the p-value.
void mathstat_101(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_101", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG g = a.count_of(4, "number of groups");
  if (g < 2 || g > 100000) a.refuse(4, "number of groups", "must be from 2 to 100000");
  const KWO_LONG *n = a.in<KWO_LONG>(2, "group counts", g);
  KWO_MEMINT total = 0;
  for (KWO_LONG k = 0; k < g; ++k) {
    if (n[k] < 0) a.refuse(2, "group counts", "must not be negative");
    total += n[k];
  }
  const KWO_MEMINT pairs = g * (g - 1) / 2;
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *y = a.in<T>(3, "observations", total);
    std::vector<Word> w;
    if (a.present(5)) w.push_back(Word::integer(an::CONFIDENCE)), w.push_back(Word::address(const_cast<T *>(a.in<T>(5, "confidence", 1))));
    add_out<T>(a, w, 6, an::ANOVA_TABLE_USER, "analysis of variance", 15);
    add_out<T>(a, w, 7, an::DUNN_SIDAK, "Dunn-Sidak comparisons", 5 * pairs);
    add_out<T>(a, w, 8, an::BONFERRONI, "Bonferroni comparisons", 5 * pairs);
    add_out<KWO_LONG>(a, w, 9, an::GROUP_COUNTS_USER, "group counts used", g);
    add_out<T>(a, w, 10, an::GROUP_MEANS_USER, "group means", g);
    add_out<T>(a, w, 11, an::GROUP_STD_DEVS_USER, "group standard deviations", g);
    add_out<T>(a, w, 12, an::TUKEY, "Tukey comparisons", 5 * pairs);
    add_out<T>(a, w, 13, an::SCHEFFE, "Scheffe comparisons", 5 * pairs);
    add_out<T>(a, w, 14, an::ONE_AT_A_TIME, "one-at-a-time comparisons", 5 * pairs);
    T *result = a.out<T>(15, "p-value", 1);
    if (mathstat_enter("ANOVA1")) return;
    if constexpr (std::is_same_v<T, float>)
      *result = imsls_f_anova_oneway(static_cast<int>(g), n, y, {w.data(), w.size()});
    else
      *result = imsls_d_anova_oneway(static_cast<int>(g), n, y, {w.data(), w.size()});
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

// Arguments: 2 the numbers of levels, 3 the responses, 4 the number of
// subscripts, 5 the model order, 6 pure error, 7 pooled interactions; 8,
// 9 and 10 receive the analysis of variance, the subgroup means and the
// effects' tests; 11 the p-value.
void mathstat_102(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_102", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG ns = a.count_of(4, "number of subscripts");
  if (ns < 2 || ns > 20) a.refuse(4, "number of subscripts", "must be from 2 to 20");
  const KWO_LONG *lv = a.in<KWO_LONG>(2, "numbers of levels", ns);
  double cells = 1, margins = 1;
  const bool pure = a.present(6);
  const KWO_LONG nf = pure ? ns - 1 : ns;
  for (KWO_LONG k = 0; k < ns; ++k) {
    if (lv[k] < 2) a.refuse(2, "numbers of levels", "must be at least 2 each");
    cells *= static_cast<double>(lv[k]);
    if (k < nf) margins *= static_cast<double>(lv[k] + 1);
  }
  if (cells > 1e8 || margins > 1e8) a.refuse(2, "numbers of levels", "give too many cells");
  const KWO_LONG order = a.present(5) ? a.integer(5, "model order") : (pure ? nf : ns - 1);
  if (order < 1 || order > nf) a.refuse(5, "model order", "must be from 1 to the number of factors");
  KWO_MEMINT effects = 0;
  for (KWO_LONG s = 1; s <= order; ++s) {
    double c = 1;
    for (KWO_LONG i = 1; i <= s; ++i) c = c * static_cast<double>(nf - s + i) / static_cast<double>(i);
    effects += static_cast<KWO_MEMINT>(c + 0.5);
  }
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *y = a.in<T>(3, "responses", static_cast<KWO_MEMINT>(cells));
    std::vector<Word> w;
    if (a.present(5)) w.push_back(Word::integer(an::MODEL_ORDER)), w.push_back(Word::integer(order));
    add_out<T>(a, w, 8, an::ANOVA_TABLE_USER, "analysis of variance", 15);
    add_out<T>(a, w, 9, an::MEANS_USER, "means", static_cast<KWO_MEMINT>(margins));
    add_out<T>(a, w, 10, an::TEST_EFFECTS_USER, "tests of the effects", 4 * effects);
    if (pure) w.push_back(Word::integer(an::PURE_ERROR));
    if (a.present(7)) w.push_back(Word::integer(an::POOL_INTERACTIONS));
    T *result = a.out<T>(11, "p-value", 1);
    if (mathstat_enter("ANOVAFACT")) return;
    if constexpr (std::is_same_v<T, float>)
      *result = imsls_f_anova_factorial(static_cast<int>(ns), lv, y, {w.data(), w.size()});
    else
      *result = imsls_d_anova_factorial(static_cast<int>(ns), lv, y, {w.data(), w.size()});
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

// Arguments: 2 the means, 3 their number, 4 the degrees of freedom, 5 the
// standard error of a mean, 6 the significance level; 7 receives the sizes
// of the sets of equal means.
void mathstat_160(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_160", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG g = a.count_of(3, "number of means");
  if (g < 2 || g > 1000) a.refuse(3, "number of means", "must be from 2 to 1000");
  const KWO_LONG df = a.integer(4, "degrees of freedom");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *means = a.in<T>(2, "means", g);
    const T se = a.scalar<T>(5, "standard error");
    std::vector<Word> w{Word::integer(an::RETURN_USER), Word::address(a.out<T>(7, "sets of equal means", g - 1))};
    if (a.present(6)) w.push_back(Word::integer(an::ALPHA)), w.push_back(Word::real(static_cast<double>(a.scalar<T>(6, "significance level"))));
    if (mathstat_enter("MULTICOMP")) return;
    if constexpr (std::is_same_v<T, float>)
      imsls_f_multiple_comparisons(static_cast<int>(g), means, static_cast<int>(df), se, {w.data(), w.size()});
    else
      imsls_d_multiple_comparisons(static_cast<int>(g), means, static_cast<int>(df), se, {w.data(), w.size()});
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

// Arguments: 2 the number of factors, 3 1 for a balanced design, 4 the
// numbers of levels, 5 the responses, 6 the confidence (percent); 7 to 10
// receive the analysis of variance, the variance components, the expected
// mean squares and the means; 11 the first factor's p-value.
void mathstat_275(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_275", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG nf = a.integer(2, "number of factors");
  const KWO_LONG equal = a.integer(3, "equal option");
  if (nf < 1 || nf > 50) a.refuse(2, "number of factors", "must be from 1 to 50");
  if (equal != 0 && equal != 1) a.refuse(3, "equal option", "must be 0 or 1");
  const KWO_LONG *lv = a.in<KWO_LONG>(4, "numbers of levels", 1);
  KWO_MEMINT have = 0;
  char *data = nullptr;
  KWO_VarGetData(a.variable(4), &have, &data, 0);
  long used = 0, nobs = 0, groups = 0;
  if (!an::nested_sizes(static_cast<int>(nf), static_cast<int>(equal), lv, static_cast<long>(have), &used, &nobs, &groups) ||
      static_cast<double>(nobs) > 1e9)
    a.refuse(4, "numbers of levels", "do not describe a nested design (every count positive, as many as the design needs)");
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *y = a.in<T>(5, "responses", nobs);
    std::vector<Word> w{Word::integer(an::NESTED_CONFIDENCE), Word::real(static_cast<double>(a.scalar<T>(6, "confidence")))};
    add_out<T>(a, w, 7, an::ANOVA_TABLE_USER, "analysis of variance", 15);
    add_out<T>(a, w, 8, an::VARIANCE_COMPONENTS, "variance components", 9 * (nf + 1));
    add_out<T>(a, w, 9, an::EMS, "expected mean squares", (nf + 1) * (nf + 2) / 2);
    add_out<T>(a, w, 10, an::Y_MEANS, "means", 1 + groups);
    T *result = a.out<T>(11, "p-value", 1);
    if (mathstat_enter("ANOVANESTED")) return;
    if constexpr (std::is_same_v<T, float>)
      *result = imsls_f_anova_nested(static_cast<int>(nf), static_cast<int>(equal), lv, y, {w.data(), w.size()});
    else
      *result = imsls_d_anova_nested(static_cast<int>(nf), static_cast<int>(equal), lv, y, {w.data(), w.size()});
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

// Arguments: 2 the numbers of levels, 3 and 4 the random factors (numbered
// from 1), 5 to 7 the model's effects (their number, the factors of each
// and those factors), 8 the number of factors, 9 the model (0 unrestricted,
// 1 restricted), 10 the responses, 11 the confidence (percent); 12 to 15
// receive the analysis of variance, the variance components, the expected
// mean squares and the means; 16 the first effect's p-value.
void mathstat_276(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_276", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG nf = a.integer(8, "number of factors");
  if (nf < 1 || nf > 12) a.refuse(8, "number of factors", "must be from 1 to 12");
  const KWO_LONG *lv = a.in<KWO_LONG>(2, "numbers of levels", nf);
  double cells = 1, margins = 1;
  for (KWO_LONG k = 0; k < nf; ++k) {
    if (lv[k] < 2) a.refuse(2, "numbers of levels", "must be at least 2 each");
    cells *= static_cast<double>(lv[k]), margins *= static_cast<double>(lv[k] + 1);
  }
  if (cells > 1e8 || margins > 1e8) a.refuse(2, "numbers of levels", "give too many cells");
  const KWO_LONG nr = a.integer(3, "number of random factors");
  if (nr < 0 || nr > nf) a.refuse(3, "number of random factors", "must be from 0 to the number of factors");
  const KWO_LONG *ir = nr > 0 ? a.in<KWO_LONG>(4, "random factors", nr) : nullptr;
  const KWO_LONG ne = a.integer(5, "number of effects");
  if (ne < 1 || ne > 4096) a.refuse(5, "number of effects", "must be from 1 to 4096");
  const KWO_LONG *fpe = a.in<KWO_LONG>(6, "factors per effect", ne);
  KWO_MEMINT nidx = 0;
  for (KWO_LONG e = 0; e < ne; ++e) {
    if (fpe[e] < 1 || fpe[e] > nf) a.refuse(6, "factors per effect", "must be from 1 to the number of factors each");
    nidx += fpe[e];
  }
  const KWO_LONG *idx = a.in<KWO_LONG>(7, "factors of the effects", nidx);
  // The random effects (those holding a random factor), for the size of
  // the variance components.
  unsigned rmask = 0;
  for (KWO_LONG k = 0; k < nr; ++k)
    if (ir[k] >= 1 && ir[k] <= nf) rmask |= 1u << (ir[k] - 1);
  KWO_MEMINT nrandom = 0, at = 0;
  for (KWO_LONG e = 0; e < ne; ++e) {
    unsigned m = 0;
    for (KWO_LONG q = 0; q < fpe[e]; ++q, ++at)
      if (idx[at] >= 1 && idx[at] <= nf) m |= 1u << (idx[at] - 1);
    if (m & rmask) ++nrandom;
  }
  by_precision(code, [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    const T *y = a.in<T>(10, "responses", static_cast<KWO_MEMINT>(cells));
    std::vector<Word> w{Word::integer(an::NESTED_CONFIDENCE), Word::real(static_cast<double>(a.scalar<T>(11, "confidence")))};
    if (a.present(9)) w.push_back(Word::integer(an::MODEL)), w.push_back(Word::integer(*a.in<KWO_LONG>(9, "model", 1)));
    add_out<T>(a, w, 12, an::ANOVA_TABLE_USER, "analysis of variance", 5 * (ne + 2));
    add_out<T>(a, w, 13, an::VARIANCE_COMPONENTS, "variance components", 9 * (nrandom + 1));
    add_out<T>(a, w, 14, an::EMS, "expected mean squares", (ne + 1) * (ne + 1));
    add_out<T>(a, w, 15, an::Y_MEANS, "means", static_cast<KWO_MEMINT>(margins));
    T *result = a.out<T>(16, "p-value", 1);
    if (mathstat_enter("ANOVABALANCED")) return;
    const int f = static_cast<int>(nf), r = static_cast<int>(nr), e = static_cast<int>(ne);
    if constexpr (std::is_same_v<T, float>)
      *result = imsls_f_anova_balanced(f, lv, y, r, ir, e, fpe, idx, {w.data(), w.size()});
    else
      *result = imsls_d_anova_balanced(f, lv, y, r, ir, e, fpe, idx, {w.data(), w.size()});
    int last = 0;
    mathstat_leave(HALF_STAT, &last, status, 1);
  });
}

}  // namespace kwo_imsl
