// Fast-scan keyword tables: a plain header clears every target before the
// keywords are stored; a header marked KWO_KWHDR_ZEROED (its caller zeroes
// the record) leaves what the record holds, and a keyword given is stored
// either way.
#include <gtest/gtest.h>

#include <cstddef>

#include "kwo.h"

namespace {

struct Rec {
  int free_required;
  int a_given;
  KWO_LONG a;
  KWO_LONG b;
};

class KwprocZeroed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
  }
};

TEST_F(KwprocZeroed, ZeroedHeaderLeavesTheRecordPlainHeaderClearsIt) {
  for (unsigned short mask : {static_cast<unsigned short>(0), static_cast<unsigned short>(KWO_KWHDR_ZEROED)}) {
    KWO_KWDEF table[] = {
        {"", 0, mask, 0, nullptr, nullptr},
        {"A", TYP_LONG, 1, 0, reinterpret_cast<int *>(offsetof(Rec, a_given)),
         reinterpret_cast<char *>(offsetof(Rec, a))},
        {"B", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, reinterpret_cast<char *>(offsetof(Rec, b))},
        {nullptr, 0, 0, 0, nullptr, nullptr}};
    KWO_VARIABLE v{};
    v.type = TYP_LONG;
    v.flags = VAR_CONSTANT;
    v.value.l = 7;
    KWO_VARIABLE *argv[1] = {&v};
    char argk[] = "A\0";
    // Twice: the header's count is made on the first call.
    for (int call = 0; call < 2; ++call) {
      Rec r{0, 5, 9, 11};
      EXPECT_EQ(KWO_KWProcessByOffset(1, argv, argk, table, nullptr, 1, &r), 0);
      EXPECT_EQ(r.a, 7);
      EXPECT_EQ(r.a_given, 1);
      EXPECT_EQ(r.b, mask ? 11 : 0) << "mask " << mask;
      Rec none{0, 5, 9, 11};
      EXPECT_EQ(KWO_KWProcessByOffset(0, nullptr, nullptr, table, nullptr, 1, &none), 0);
      EXPECT_EQ(none.a_given, mask ? 5 : 0) << "mask " << mask;
      EXPECT_EQ(none.b, mask ? 11 : 0) << "mask " << mask;
    }
  }
}

}  // namespace
