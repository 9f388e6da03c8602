// Random deviates: MATHSTAT_181 ("RANDOM", n deviates of one of 26
// distributions) and MATHSTAT_182 ("RANDOMOPT", the generator option and
// seeds). Every deviate is drawn from the statistics half's one generator
// (imslx/random.h), so the same option and seed give the same stream.
#include <gsl/gsl_cdf.h>
#include <gsl/gsl_randist.h>

#include <climits>
#include <cmath>
#include <vector>

#include "imslx/random.h"
#include "mathstat.h"

namespace kwo_imsl {

namespace {

using imslx::Half;

// Reports a terminal error in the statistics half and returns normally, so the lambdas below write
// "return refuse_value(bad)" to report and stop in one step. The text goes through "%s", so a
// percent sign in it is printed as it stands.
void refuse_value(const char *text) {
  imslx::report(Half::Stat, imslx::TERMINAL, imslx::code::STAT_ARG_OUT_OF_DOMAIN, "RANDOM", "%s", text);
}

// A von Mises deviate with concentration c on (-pi, pi] (Best and Fisher's
// rejection method).
double von_mises(double c) {
  // Requires c to be non-zero, since rho divides by 2c; case 11 checks this before the first draw.
  // With c = 1, tau is 3.236, rho is 0.346 and r is 1.618.
  const double tau = 1 + std::sqrt(1 + 4 * c * c), rho = (tau - std::sqrt(2 * tau)) / (2 * c);
  const double r = (1 + rho * rho) / (2 * rho);
  for (;;) {
    // f stays within [-1, 1], because z = 1 gives f = 1 and z = -1 gives f = -1, so the acos below
    // is defined.
    const double z = std::cos(M_PI * imslx::random::uniform()), f = (1 + r * z) / (r + z), cc = c * (r - f);
    const double u2 = imslx::random::uniform();
    // The first test accepts many candidates without a logarithm; the second is the exact test,
    // evaluated only when the first fails. A rejected pass has used up two uniforms, so the number
    // taken from the stream varies from one deviate to the next.
    if (cc * (2 - cc) - u2 > 0 || std::log(cc / u2) + 1 - cc >= 0) {
      const double t = std::acos(f);
      // acos yields only angles from 0 to pi, so a further uniform picks the sign.
      return imslx::random::uniform() > 0.5 ? t : -t;
    }
  }
}

}  // namespace

// Each case of the switch reads its own parameters, then hands a drawing lambda to reals, ints or
// real_out. These fetch the output argument, enter the library's error handling, check the
// parameters and only then draw, so a refused parameter consumes nothing from the stream.
void mathstat_181(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_181", argc, argv);
  const KWO_LONG code = a.type_code();
  KWO_LONG *status = a.status();
  const KWO_LONG n = a.count_of(2, "number of deviates");
  if (n > INT_MAX) a.refuse(2, "number of deviates", "is too large");
  const KWO_LONG index = a.integer(35, "distribution");
  gsl_rng *r = imslx::random::rng();
  // The tag is used for its type alone: it selects T, the precision in which real parameters are
  // read and real deviates are stored. The drawing itself is done in double.
  auto work = [&](auto *tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    auto val = [&](int i, const char *role) { return static_cast<double>(a.scalar<T>(i, role)); };
    // Serves the distributions that give a whole vector per deviate, where count is n times the
    // dimension. The values are collected in v and copied out only when draw returns true.
    auto real_out = [&](KWO_MEMINT count, auto &&draw) {
      T *out = a.out<T>(9, "deviates", count);
      std::vector<T> v(static_cast<size_t>(count));
      if (mathstat_enter("RANDOM")) return;
      imslx::begin(Half::Stat);
      if (!draw(v)) return;
      std::copy(v.begin(), v.end(), out);
    };
    // One deviate per element, drawn straight into the output (the
    // parameters are checked before the first draw; no draw fails).
    auto reals = [&](auto &&one, bool ok = true, const char *bad = nullptr) {
      T *out = a.out<T>(9, "deviates", n);
      if (mathstat_enter("RANDOM")) return;
      imslx::begin(Half::Stat);
      // The parameter check was evaluated by the caller, but it is reported only here, after
      // begin, and before any element of the output is assigned.
      if (!ok) return refuse_value(bad);
      for (KWO_LONG i = 0; i < n; ++i) out[i] = static_cast<T>(one());
    };
    // Unlike reals, this passes the whole vector to the callback, so a permutation or a sample can
    // be built as one piece. A count of -1 stands for n; the multinomial case passes n times the
    // number of categories instead.
    auto ints = [&](auto &&one, bool ok = true, const char *bad = nullptr, KWO_MEMINT count = -1) {
      if (count < 0) count = n;
      KWO_LONG *out = a.out<KWO_LONG>(9, "deviates", count);
      if (mathstat_enter("RANDOM")) return;
      imslx::begin(Half::Stat);
      if (!ok) return refuse_value(bad);
      std::vector<KWO_LONG> v(static_cast<size_t>(count));
      one(v);
      std::copy(v.begin(), v.end(), out);
    };
    // Turns a function that draws one value into the whole-vector callback that ints expects,
    // calling it once per element in order.
    auto each = [&](auto &&one) { return [&, one](std::vector<KWO_LONG> &v) { for (auto &x : v) x = static_cast<KWO_LONG>(one()); }; };
    switch (index) {
      case 1: reals([&] { return imslx::random::uniform(); }); break;
      case 2: {
        // With argument 27 the deviates come by inversion of the normal
        // distribution function, one uniform each.
        const bool inverse = a.present(27);
        // The two methods take different amounts from the generator, so the same seed gives
        // different deviates with and without argument 27.
        reals([&] { return inverse ? gsl_cdf_ugaussian_Pinv(imslx::random::uniform()) : gsl_ran_gaussian_ziggurat(r, 1); });
        break;
      }
      case 3: reals([&] { return gsl_ran_exponential(r, 1); }); break;
      case 4: {
        // The mean is rounded to single precision even when T is double, so 0.1 is used as about
        // 0.1000000015. Changing this would change the deviates obtained from a given seed.
        const double theta = static_cast<float>(val(8, "mean"));
        // The comparisons are written so that a NaN mean fails them and is refused, as are zero
        // and values from 1e9 up. The other parameter checks of this form treat NaN the same way.
        ints(each([&] { return gsl_ran_poisson(r, theta); }), theta > 0 && theta < 1e9,
             "The mean of the Poisson distribution must be positive.");
        break;
      }
      case 5: {
        const double s = val(3, "shape");
        reals([&] { return gsl_ran_gamma(r, s, 1); }, s > 0, "The shape parameter must be positive.");
        break;
      }
      case 6: {
        const double p = val(6, "first shape"), q = val(7, "second shape");
        reals([&] { return gsl_ran_beta(r, p, q); }, p > 0 && q > 0, "Both shape parameters must be positive.");
        break;
      }
      case 7: {
        const KWO_LONG k = a.count_of(5, "dimension");
        if (k < 1 || k > 100000) a.refuse(5, "dimension", "must lie from 1 to 100000");
        const T *f = a.in<T>(4, "Cholesky factor", k * k);
        real_out(static_cast<KWO_MEMINT>(n) * k, [&](std::vector<T> &v) {
          std::vector<double> z(static_cast<size_t>(k));
          for (KWO_LONG i = 0; i < n; ++i) {
            for (auto &e : z) e = gsl_ran_gaussian_ziggurat(r, 1);
            for (KWO_LONG j = 0; j < k; ++j) {
              double s = 0;
              // Only elements with m <= j are read, the upper triangle when f is taken row by row.
              // For k = 2 the deviate is (z0*f[0], z0*f[1] + z1*f[3]) and f[2] is ignored. The
              // covariance is therefore the transposed factor times the factor.
              for (KWO_LONG m = 0; m <= j; ++m) s += z[m] * static_cast<double>(f[static_cast<size_t>(m) * k + j]);
              v[static_cast<size_t>(i) * k + j] = static_cast<T>(s);
            }
          }
          return true;
        });
        break;
      }
      case 8:
        reals([&] {
          const double u = imslx::random::uniform();
          // Inverts the distribution function of the symmetric triangular density on the unit
          // interval. For example u = 0.125 gives 0.25 and u = 0.875 gives 0.75; both branches
          // give 0.5 at u = 0.5.
          return u <= 0.5 ? std::sqrt(u / 2) : 1 - std::sqrt((1 - u) / 2);
        });
        break;
      case 9: reals([&] { return gsl_ran_cauchy(r, 1); }); break;
      case 10: case 14: {
        const double df = val(10, "degrees of freedom");
        const bool chi = index == 10;
        reals([&] { return chi ? gsl_ran_chisq(r, df) : gsl_ran_tdist(r, df); }, df > 0,
              "The degrees of freedom must be positive.");
        break;
      }
      case 11: {
        const double c = val(11, "concentration");
        // A zero concentration must not reach von_mises, which divides by it, and an infinite one
        // would turn its constants into NaN.
        reals([&] { return von_mises(c); }, c > 0 && std::isfinite(c), "The concentration must be positive.");
        break;
      }
      case 12: {
        const double m = val(12, "mean"), s = val(13, "standard deviation");
        // m and s describe the logarithm of the deviate, not the deviate itself.
        reals([&] { return gsl_ran_lognormal(r, m, s); }, s > 0 && std::isfinite(m),
              "The standard deviation of the normal must be positive.");
        break;
      }
      case 13: {
        const double shape = val(3, "shape"), scale = a.present(14) ? val(14, "scale") : 1.0;
        // GSL takes the scale before the shape, the reverse of the order in which they are read
        // here.
        reals([&] { return gsl_ran_weibull(r, scale, shape); }, shape > 0 && scale > 0,
              "The shape and scale must be positive.");
        break;
      }
      case 15: {
        const double t1 = val(15, "first mean"), t2 = val(16, "second mean"), p = val(17, "mixing proportion");
        // One uniform chooses the component and the exponential is then drawn with that mean. With
        // p = 0.3, a uniform of 0.2 selects t1 and one of 0.5 selects t2.
        reals([&] { return gsl_ran_exponential(r, imslx::random::uniform() < p ? t1 : t2); },
              t1 > 0 && t2 > 0 && p >= 0 && p <= 1, "The means must be positive and the proportion in [0, 1].");
        break;
      }
      case 16: {
        const KWO_LONG k = a.integer(18, "number of values");
        // Truncation gives 0 to k - 1 and the added 1 shifts it to 1 to k: with k = 6, a uniform
        // of 0.5 gives 4.
        ints(each([&] { return 1 + static_cast<KWO_LONG>(imslx::random::uniform() * static_cast<double>(k)); }),
             k >= 1, "The number of values must be positive.");
        break;
      }
      case 17: {
        const double p = val(19, "probability");
        ints(each([&] { return gsl_ran_geometric(r, p); }), p > 0 && p <= 1,
             "The probability must lie in (0, 1].");
        break;
      }
      case 18: {
        const double p = val(3, "parameter");
        ints(each([&] { return gsl_ran_logarithmic(r, p); }), p > 0 && p < 1,
             "The parameter must lie in (0, 1).");
        break;
      }
      case 19: {
        // The number of successes is kept as a double, so it need not be whole. When argument 20
        // is absent it becomes 0, which the check below refuses.
        const double k = a.present(20) ? val(20, "number of successes") : 0, p = val(21, "probability");
        ints(each([&] { return gsl_ran_negative_binomial(r, p, k); }), k > 0 && p > 0 && p < 1,
             "The number of successes must be positive and the probability in (0, 1).");
        break;
      }
      case 20: {
        const KWO_LONG draws = a.integer(23, "number drawn"), special = a.integer(22, "special items"),
                       total = a.integer(24, "population");
        // total >= special keeps total - special from wrapping when it is cast to unsigned. GSL
        // wants the two groups separately: 3 special items in a population of 10 are passed as 3
        // and 7.
        const bool ok = draws >= 0 && special >= 0 && total >= special && total >= draws;
        ints(each([&] {
               return gsl_ran_hypergeometric(r, static_cast<unsigned>(special), static_cast<unsigned>(total - special),
                                             static_cast<unsigned>(draws));
             }),
             ok, "The counts must satisfy 0 <= drawn, special <= population.");
        break;
      }
      case 21: {
        const KWO_LONG trials = a.integer(26, "number of trials");
        const double p = val(25, "probability");
        ints(each([&] { return gsl_ran_binomial(r, p, static_cast<unsigned>(trials)); }),
             trials >= 0 && p >= 0 && p <= 1, "The number of trials must not be negative and p must lie in [0, 1].");
        break;
      }
      case 22:
        ints([&](std::vector<KWO_LONG> &v) {
          // Starts from 1 to n in order and shuffles in place, so each number occurs exactly once
          // in the result.
          for (KWO_LONG i = 0; i < n; ++i) v[i] = i + 1;
          gsl_ran_shuffle(r, v.data(), v.size(), sizeof(KWO_LONG));
        });
        break;
      case 23: {
        const KWO_LONG k = a.count_of(28, "dimension");
        if (k < 2 || k > 100000) a.refuse(28, "dimension", "must lie from 2 to 100000");
        real_out(static_cast<KWO_MEMINT>(n) * k, [&](std::vector<T> &v) {
          std::vector<double> x(static_cast<size_t>(k));
          for (KWO_LONG i = 0; i < n; ++i) {
            gsl_ran_dir_nd(r, static_cast<size_t>(k), x.data());
            for (KWO_LONG j = 0; j < k; ++j) v[static_cast<size_t>(i) * k + j] = static_cast<T>(x[j]);
          }
          return true;
        });
        break;
      }
      case 24: {
        const KWO_LONG pop = a.integer(29, "population");
        ints([&](std::vector<KWO_LONG> &v) {
          // Selection sampling: the indices come out in increasing order.
          KWO_LONG chosen = 0;
          // Item i + 1 is taken with probability (still needed) / (still left). For 2 out of 5 the
          // first item has probability 2/5, and the second 1/4 if the first was taken or 2/4 if
          // not. Once as many are needed as are left, every uniform below 1 accepts, so the sample
          // fills up provided pop >= n.
          for (KWO_LONG i = 0; i < pop && chosen < n; ++i)
            if (static_cast<double>(pop - i) * imslx::random::uniform() < static_cast<double>(n - chosen))
              v[chosen++] = i + 1;
        }, pop >= n, "The population must not be smaller than the sample.");
        break;
      }
      case 25: {
        const double alpha = val(30, "alpha"), beta = val(31, "skewness");
        reals([&] { return gsl_ran_levy_skew(r, 1, alpha, beta); }, alpha > 0 && alpha <= 2 && beta >= -1 && beta <= 1,
              "Alpha must lie in (0, 2] and the skewness in [-1, 1].");
        break;
      }
      case 26: {
        const KWO_LONG trials = a.integer(33, "number of trials"), k = a.count_of(34, "number of categories");
        if (k < 2 || k > 100000) a.refuse(34, "number of categories", "must lie from 2 to 100000");
        const T *p = a.in<T>(32, "probabilities", k);
        std::vector<double> pd(p, p + k);
        bool ok = trials >= 0;
        double sum = 0;
        for (double x : pd) ok = ok && x >= 0, sum += x;
        // The tolerance lets through sums that are off by rounding: three values of 0.33333 pass,
        // three of 0.333 do not. A NaN probability has already failed x >= 0 in the loop.
        ok = ok && std::fabs(sum - 1) < 1e-4;
        ints([&](std::vector<KWO_LONG> &v) {
          std::vector<unsigned> c(static_cast<size_t>(k));
          for (KWO_LONG i = 0; i < n; ++i) {
            gsl_ran_multinomial(r, static_cast<size_t>(k), static_cast<unsigned>(trials), pd.data(), c.data());
            // The k counts of one deviate lie next to each other, and each such group sums to
            // trials.
            for (KWO_LONG j = 0; j < k; ++j) v[static_cast<size_t>(i) * k + j] = c[j];
          }
        }, ok, "The probabilities must not be negative and must sum to 1.", static_cast<KWO_MEMINT>(n) * k);
        break;
      }
      default: break;
    }
  };
  mathstat_run("RANDOM", HALF_STAT, status, [&] {
    // An index outside the switch is answered with false before by_precision runs, so no
    // distribution argument is read and no output is written.
    if (index < 1 || index > 26) return false;
    by_precision(code, work);
    return true;
  });
}

// Either reads the generator's state, sets it, or does both in one call, depending on which
// arguments are present. Status is handled by mathstat_leave only when an option is set.
void mathstat_182(int argc, KWO_VARIABLE *argv[], char *) {
  Args a("MATHSTAT_182", argc, argv);
  KWO_LONG *status = a.status();
  const bool set_option = a.present(2), set_seed = a.present(3), substream = a.present(6);
  const KWO_LONG option = set_option ? a.integer(2, "generator option") : 0;
  const KWO_LONG seed = set_seed ? a.integer(3, "seed") : 0;
  const KWO_LONG from = substream ? a.integer(6, "substream seed") : 0;
  if (substream && !a.present(4)) a.refuse(4, "seed", "must be given with a substream seed");
  // A substream request needs somewhere to put its result, which the refusal above insists on; the
  // write through seed_out further down relies on it without testing the pointer.
  KWO_LONG *seed_out = a.count() > 4 && (a.present(4) || substream) ? a.out<KWO_LONG>(4, "seed", 1) : nullptr;
  KWO_LONG *option_out = a.count() > 5 && a.present(5) ? a.out<KWO_LONG>(5, "generator option", 1) : nullptr;
  // Values that do not fit an int become 0 instead of being cut down to their low bits;
  // 3000000000, for instance, is passed on as 0.
  auto to_int = [](KWO_LONG v) { return v < INT_MIN || v > INT_MAX ? 0 : static_cast<int>(v); };
  mathstat_enter("RANDOMOPT");
  imslx::begin(imslx::Half::Stat);
  // Reads come before writes: a seed read in the call that sets one is the
  // seed in force before the call.
  if (substream) *seed_out = imsls_random_seed_substream_get(to_int(from));
  if (option_out) *option_out = imsls_random_option_get();
  // Argument 4 carries either the substream seed or the current seed. Without the !substream test,
  // the current seed would overwrite the substream seed just stored.
  if (seed_out && !substream) *seed_out = imsls_random_seed_get();
  if (set_seed && imslx::last_type(imslx::Half::Stat) < imslx::FATAL) imsls_random_seed_set(to_int(seed));
  if (!set_option) {
    // Without an option to set the call asks the library for no errors and
    // leaves the status argument as it was; a refused seed, reported by the
    // handler only, is dropped so that the next call does not raise it.
    imsls_e1psh(" ");
    imsls_e1pop(" ");
    // This path returns without reaching mathstat_leave, so the name is popped here.
    mathstat_pop_name();
    return;
  }
  // A seed that was refused with a fatal error also stops the option from being changed.
  if (imslx::last_type(imslx::Half::Stat) < imslx::FATAL) imsls_random_option(to_int(option));
  int last = 0;
  mathstat_leave(HALF_STAT, &last, status, 1);
}

}  // namespace kwo_imsl
