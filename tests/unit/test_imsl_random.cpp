// The statistics half's generator as a gsl_rng: GSL's own draws come from
// the layer's stream, and setting option and seed restarts it.
#include <gtest/gtest.h>
#include <gsl/gsl_randist.h>

#include "../../modules/imsl/imslx/imslx.h"
#include "../../modules/imsl/imslx/random.h"

TEST(ImslRandom, GslDrawsComeFromTheStream) {
  imsls_random_option(1);
  imsls_random_seed_set(1);
  gsl_rng *r = imslx::random::rng();
  EXPECT_EQ(gsl_rng_get(r) + 1, 16807UL);
  EXPECT_EQ(imsls_random_seed_get(), 16807);
  EXPECT_DOUBLE_EQ(gsl_rng_uniform(r), 282475249.0 / 2147483647.0);
  EXPECT_EQ(gsl_rng_max(r), 2147483645UL);
  // The range GSL sees covers every value the congruential stream takes.
  imsls_random_seed_set(2147483646);
  EXPECT_EQ(gsl_rng_get(r) + 1, static_cast<unsigned long>((16807LL * 2147483646LL) % 2147483647LL));
}

TEST(ImslRandom, ShuffleAndGfsrRestartFromTheSeed) {
  for (int option : {2, 4, 6, 7, 9, 10}) {
    imsls_random_option(option);
    imsls_random_seed_set(777);
    double a[20], b[20];
    for (double &x : a) x = gsl_ran_gaussian(imslx::random::rng(), 1);
    imsls_random_seed_set(777);
    for (double &x : b) x = gsl_ran_gaussian(imslx::random::rng(), 1);
    for (int k = 0; k < 20; ++k) EXPECT_EQ(a[k], b[k]) << "option " << option << " draw " << k;
    for (int k = 0; k < 1000; ++k) {
      const double u = imslx::random::uniform();
      ASSERT_TRUE(u > 0 && u < 1) << "option " << option;
    }
  }
}

TEST(ImslRandom, RefusalsLeaveTheGenerator) {
  imsls_random_option(3);
  imsls_random_seed_set(55);
  for (int bad : {0, 8, 11, -1}) {
    imsls_random_option(bad);
    EXPECT_EQ(imslx::last_type(imslx::Half::Stat), imslx::TERMINAL) << bad;
    imsls_e1pop("test");  // acknowledges the error
  }
  imsls_random_seed_set(0);
  EXPECT_EQ(imslx::last_type(imslx::Half::Stat), imslx::TERMINAL);
  imsls_e1pop("test");
  EXPECT_EQ(imsls_random_option_get(), 3);
  EXPECT_EQ(imsls_random_seed_get(), 55);
}
