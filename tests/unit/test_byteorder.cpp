// Byte-order kernels, the threaded byte swap, the in-memory XDR encodings and
// the VAX F and D conversions: exported services that no language routine
// reaches yet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "kwo.h"

namespace {

class ByteOrder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
  }
};

template <typename T, typename U>
U bits(T v) {
  static_assert(sizeof(T) == sizeof(U));
  U u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}
template <typename T, typename U>
T from_bits(U u) {
  T v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

// Each kernel index on the bytes 01 02 03 04 05 06 07 08 (little-endian host).
TEST_F(ByteOrder, KernelTableByIndex) {
  struct Case {
    int kernel;
    unsigned char want[8];
  } cases[] = {
      {0, {2, 1, 4, 3, 6, 5, 8, 7}}, {1, {4, 3, 2, 1, 8, 7, 6, 5}}, {2, {8, 7, 6, 5, 4, 3, 2, 1}},
      {3, {2, 1, 4, 3, 6, 5, 8, 7}}, {4, {2, 1, 4, 3, 6, 5, 8, 7}}, {5, {4, 3, 2, 1, 8, 7, 6, 5}},
      {6, {4, 3, 2, 1, 8, 7, 6, 5}},
  };
  for (const Case &c : cases) {
    unsigned char b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    int size = c.kernel == 2 ? 8 : (c.kernel == 1 || c.kernel >= 5) ? 4 : 2;
    KWO_ByteSwapArray(b, 8 / size, c.kernel, nullptr);
    EXPECT_EQ(0, std::memcmp(b, c.want, 8)) << "kernel " << c.kernel;
  }
  // A count of 0 changes nothing.
  unsigned char b[4] = {1, 2, 3, 4};
  KWO_ByteSwapArray(b, 0, 1, nullptr);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[3], 4);
}

TEST_F(ByteOrder, SwapOfThreeLongsReversesEach) {
  KWO_LONG v[3] = {1, 0x01020304, -2};
  KWO_ByteSwapArray(v, 3, 1, nullptr);
  EXPECT_EQ(v[0], 0x01000000);
  EXPECT_EQ(v[1], 0x04030201);
  EXPECT_EQ(static_cast<uint32_t>(v[2]), 0xFEFFFFFFu);
  // Network order of a host value is its big-endian form.
  uint32_t h = 0x11223344;
  KWO_HostToNetLong(&h, 1);
  unsigned char *p = reinterpret_cast<unsigned char *>(&h);
  EXPECT_EQ(p[0], 0x11);
  EXPECT_EQ(p[3], 0x44);
  KWO_NetToHostLong(&h, 1);
  EXPECT_EQ(h, 0x11223344u);
}

// Split over five threads, every element (also in the last, longer chunk) is
// swapped exactly once.
TEST_F(ByteOrder, ThreadedSwapCoversEveryElementOnce) {
  KWO_TPOOL_STATE saved{};
  KWO_TpoolGetState(&saved);
  struct Restore {
    KWO_TPOOL_STATE s;
    ~Restore() {
      KWO_TPOOL_SETTINGS back{1, 1, 1, s.nthreads, s.min_elts, s.max_elts};
      KWO_TpoolConfigure(&back);
    }
  } restore{saved};
  KWO_TPOOL_SETTINGS s{1, 1, 1, 5, 1000, 0};
  KWO_TpoolConfigure(&s);
  KWO_TPOOL_STATE st{};
  KWO_TpoolGetState(&st);
  if (st.nthreads != 5) GTEST_SKIP() << "the pool could not start five threads";
  for (int kernel : {0, 1, 2}) {
    const KWO_MEMINT n = 100003;
    std::vector<uint64_t> v(static_cast<size_t>(n));
    for (KWO_MEMINT i = 0; i < n; ++i) v[static_cast<size_t>(i)] = 0x0102030405060708ull * static_cast<uint64_t>(i + 1);
    std::vector<uint64_t> want = v;
    int size = kernel == 0 ? 2 : kernel == 1 ? 4 : 8;
    KWO_MEMINT count = n * 8 / size;
    if (kernel == 0) KWO_SwapBytes2(want.data(), count);
    if (kernel == 1) KWO_SwapBytes4(want.data(), count);
    if (kernel == 2) KWO_SwapBytes8(want.data(), count);
    KWO_ByteSwapArray(v.data(), count, kernel, nullptr);
    EXPECT_EQ(v, want) << "kernel " << kernel;
  }
}

TEST_F(ByteOrder, XdrEncodingIsBigEndianAndRoundTrips) {
  double d[2] = {1.0, -0.0};
  KWO_ByteOrderDoubleToXDR(nullptr, d, 2);
  unsigned char *p = reinterpret_cast<unsigned char *>(d);
  const unsigned char one[8] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(p, one, 8));
  EXPECT_EQ(p[8], 0x80);
  KWO_ByteOrderXDRToDouble(nullptr, d, 2);
  EXPECT_EQ(d[0], 1.0);
  EXPECT_TRUE(std::signbit(d[1]));
  // On this little-endian host encoding twice restores the data.
  double e[1] = {3.25};
  KWO_ByteOrderDoubleToXDR(nullptr, e, 1);
  KWO_ByteOrderDoubleToXDR(nullptr, e, 1);
  EXPECT_EQ(e[0], 3.25);
  float f[1] = {-2.5f};
  KWO_ByteOrderFloatToXDR(nullptr, f, 1);
  unsigned char *q = reinterpret_cast<unsigned char *>(f);
  EXPECT_EQ(q[0], 0xC0);
  EXPECT_EQ(q[1], 0x20);
  KWO_ByteOrderXDRToFloat(nullptr, f, 1);
  EXPECT_EQ(f[0], -2.5f);
}

// IEEE single bits and VAX F words (as little-endian 32-bit words).
TEST_F(ByteOrder, VaxFloatTable) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float ieee;
    uint32_t vax;
    bool round_trips;
  } cases[] = {
      {1.0f, 0x00004080u, true},
      {-2.5f, 0x0000C120u, true},
      {0.75f, 0x00004040u, true},
      {from_bits<float, uint32_t>(0x3F800001u), 0x00014080u, true},  // lowest mantissa bit
      {from_bits<float, uint32_t>(0x3FFFFFFFu), 0xFFFF40FFu, true},  // every mantissa bit
      {inf, 0xFFFF7FFFu, true},
      {-inf, 0xFFFFFFFFu, true},
      {0.0f, 0u, true},
      {-0.0f, 0u, false},  // the sign of zero is lost
  };
  for (const Case &c : cases) {
    float v = c.ieee;
    KWO_CvtFloatToVAX(&v, 1);
    EXPECT_EQ((bits<float, uint32_t>(v)), c.vax) << c.ieee;
    KWO_CvtVAXToFloat(&v, 1);
    if (c.round_trips) {
      EXPECT_EQ((bits<float, uint32_t>(v)), (bits<float, uint32_t>(c.ieee))) << c.ieee;
    }
  }
  float z = -0.0f;
  KWO_CvtFloatToVAX(&z, 1);
  KWO_CvtVAXToFloat(&z, 1);
  EXPECT_EQ((bits<float, uint32_t>(z)), 0u);
  // A count of 0 does nothing.
  float one = 1.0f;
  KWO_CvtFloatToVAX(&one, 0);
  EXPECT_EQ(one, 1.0f);
}

TEST_F(ByteOrder, VaxDoubleTable) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double ieee;
    uint64_t vax;
  } cases[] = {
      {1.0, 0x4080ull},
      {-2.5, 0xC120ull},
      // Every one of the 52 mantissa bits set: shifted left by 3 into the VAX fields.
      {from_bits<double, uint64_t>(0x3FFFFFFFFFFFFFFFull), 0xFFF8FFFFFFFF40FFull},
      {inf, 0xFFFFFFFFFFFF7FFFull},
      {-inf, 0xFFFFFFFFFFFFFFFFull},
      {0.0, 0ull},
  };
  for (const Case &c : cases) {
    double v = c.ieee;
    KWO_CvtDoubleToVAX(&v, 1);
    EXPECT_EQ((bits<double, uint64_t>(v)), c.vax) << c.ieee;
    KWO_CvtVAXToDouble(&v, 1);
    EXPECT_EQ((bits<double, uint64_t>(v)), (bits<double, uint64_t>(c.ieee))) << c.ieee;
  }
  // The three lowest VAX mantissa bits (bits 48-50 of the word) are dropped.
  uint64_t w = 0x4080ull | (7ull << 48);
  double d = from_bits<double, uint64_t>(w);
  KWO_CvtVAXToDouble(&d, 1);
  EXPECT_EQ(d, 1.0);
  // An array converts element by element.
  double a[3] = {1.0, 0.5, 4.0};
  KWO_CvtDoubleToVAX(a, 3);
  KWO_CvtVAXToDouble(a, 3);
  EXPECT_EQ(a[0], 1.0);
  EXPECT_EQ(a[1], 0.5);
  EXPECT_EQ(a[2], 4.0);
}

}  // namespace
