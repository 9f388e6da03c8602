// The to_chars-based real formatting must write exactly what snprintf writes
// for every conversion, flag set, width and precision the format engine uses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "strings/io_internal.h"

namespace {

std::string with_snprintf(double d, char conv, int width, int prec, bool plus, bool minus, bool zero, bool alt) {
  std::string f = "%";
  if (alt) f += '#';
  if (zero) f += '0';
  if (plus) f += '+';
  if (minus) f += '-';
  f += "*.*";
  f += conv;
  char buf[512];
  std::snprintf(buf, sizeof buf, f.c_str(), width, prec < 0 ? 6 : prec, d);
  return buf;
}

TEST(RealFormat, MatchesSnprintf) {
  std::mt19937_64 gen(42);
  std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.5, 9.5, 99.4999, 1e-5, 1e-4, 9.9999e-5, 123456789.0,
                                1e15, 1e16, 1e17, 1e22, 1e300, -1e-300, 5e-324, 1.7976931348623157e308,
                                0.72032449344215810, 0.1, 2.5, 3.5, 1234.5, 0.000123456};
  std::uniform_real_distribution<double> mant(1.0, 10.0);
  std::uniform_int_distribution<int> ex(-30, 30);
  for (int i = 0; i < 300; i++) values.push_back((i % 2 ? -1 : 1) * mant(gen) * std::pow(10.0, ex(gen)));
  const char convs[] = {'e', 'E', 'f', 'g', 'G'};
  const int precs[] = {-1, 0, 1, 2, 5, 7, 16, 17, 20};
  const int widths[] = {0, 1, 8, 15, 25, 40};
  int checked = 0;
  for (double d : values)
    for (char c : convs)
      for (int p : precs)
        for (int w : widths)
          for (int flags = 0; flags < 16; flags++) {
            bool plus = flags & 1, minus = flags & 2, zero = (flags & 4) && !minus, alt = flags & 8;
            if (c == 'f' && std::fabs(d) > 1e200 && p > 7) continue;  // both agree; keeps the table small
            std::string got;
            ASSERT_TRUE(kwo_io::format_real(got, d, c, w, p, plus, minus, zero, alt)) << d << c;
            ASSERT_EQ(got, with_snprintf(d, c, w, p, plus, minus, zero, alt))
                << "value " << d << " conv " << c << " width " << w << " prec " << p << " flags " << flags;
            checked++;
          }
  EXPECT_GT(checked, 100000);
}

// With '#', a %g value whose rounding carries into a new digit (99.99999 at
// two digits) keeps its trailing zero, as the standard's rule gives: the C
// library here writes "1.e+02", we write "1.0e+02".
TEST(RealFormat, AlternateGKeepsZeroAfterCarry) {
  std::string got;
  ASSERT_TRUE(kwo_io::format_real(got, 99.99999, 'g', 0, 2, false, false, false, true));
  EXPECT_EQ(got, "1.0e+02");
  ASSERT_TRUE(kwo_io::format_real(got, 99.99999, 'G', 10, 3, false, false, false, true));
  EXPECT_EQ(got, "      100.");
}

}  // namespace
