// Integer, pointer and number value methods where the language cannot reach
// them: the registration records (static flag, counts), receivers of types
// that dispatch never hands to these methods, and the shared PTRVALID entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kwo.h"
#include "kwo_test_env.h"

namespace {

// Looks methods up in the system function table by name and calls them through their stored
// address, so neither method dispatch nor an argument count check stands between a test and the
// method. One test compares the registration records with a table of expected values; the others
// pass chosen receivers and check the result or the error code raised.
class VmNumber : public kwo_test::TempSession {};

KWO_SYSFUN_DEF2 *rec(const char *name) {
  KWO_SYSFUN_DEF2 *r = KWO_SysRtnLookupStr(1, name);
  EXPECT_NE(r, nullptr) << name;
  return r;
}

// The receiver goes in argv[0] and argc counts it; the third argument is always null here.
KWO_VARIABLE *call(const char *name, int argc, KWO_VARIABLE **argv) {
  return reinterpret_cast<KWO_SYSRTN_FUN>(rec(name)->funct_addr)(argc, argv, nullptr);
}

TEST_F(VmNumber, RegistrationTable) {
  struct Row {
    const char *name;
    // Both counts include the receiver: BITGET's 2 is the receiver plus the bit position.
    unsigned min, max;
    bool keywords;
  } rows[] = {
      {"KWO_INTEGER::BITGET", 2, 2, false},   {"KWO_INTEGER::BITLENGTH", 1, 1, false},
      {"KWO_INTEGER::BITSET", 2, 2, true},    {"KWO_INTEGER::BITSHIFT", 2, 2, true},
      {"KWO_INTEGER::TOASCII", 1, 1, false},  {"KWO_INTEGER::TOBINARY", 1, 1, true},
      {"KWO_INTEGER::TOHEX", 1, 1, true},     {"KWO_INTEGER::TOOCTAL", 1, 1, true},
      {"KWO_NUMBER::CEIL", 1, 1, false},      {"KWO_NUMBER::FLOOR", 1, 1, false},
      {"KWO_NUMBER::IMAGINARY", 1, 1, false}, {"KWO_NUMBER::MAX", 1, 2, true},
      {"KWO_NUMBER::MEAN", 1, 1, true},       {"KWO_NUMBER::MEDIAN", 1, 2, true},
      {"KWO_NUMBER::MIN", 1, 2, true},        {"KWO_NUMBER::PRODUCT", 1, 2, true},
      {"KWO_NUMBER::REAL", 1, 1, false},      {"KWO_NUMBER::ROUND", 1, 1, false},
      {"KWO_NUMBER::SIGNUM", 1, 1, false},    {"KWO_NUMBER::TOTAL", 1, 2, true},
      {"KWO_POINTER::PTRTYPE", 1, 1, false},  {"KWO_POINTER::VALID", 1, 1, false},
      {"KWO_VARIABLE::PTRVALID", 1, 1, false},
  };
  for (const Row &row : rows) {
    KWO_SYSFUN_DEF2 *r = rec(row.name);
    // rec has already recorded the failure, so the remaining rows still get checked.
    if (!r) continue;
    EXPECT_EQ(r->arg_min, row.min) << row.name;
    EXPECT_EQ(r->arg_max, row.max) << row.name;
    // A row with keywords expects 0x482, one without 0x480, each with the method flag added. The
    // mask 0x4ff leaves bits 0x100 and 0x200 out of the comparison.
    const uint32_t want = 0x480u | (row.keywords ? 0x2u : 0u);
    EXPECT_EQ(r->flags & 0x4ffu, want | KWO_SYSFUN_DEF_F_METHOD) << row.name;
  }
  EXPECT_EQ(rec("KWO_VARIABLE::PTRVALID")->funct_addr, rec("KWO_POINTER::VALID")->funct_addr);
}

// A FLOAT receiver fails when a position inside its 32 bits is read, not before.
TEST_F(VmNumber, BitgetOfNonInteger) {
  // Position 40 lies past the 32 bits, so the result is a zero byte and no error; position 3 below
  // raises one.
  KWO_VARIABLE *args[2] = {KWO_GettmpFloat(5.0f), KWO_GettmpLong(40)};
  KWO_VARIABLE *r = call("KWO_INTEGER::BITGET", 2, args);
  EXPECT_EQ(r->type, TYP_BYTE);
  EXPECT_EQ(r->value.c, 0);
  KWO_VARIABLE *args3[2] = {args[0], KWO_GettmpLong(3)};
  EXPECT_EQ(kwo_test::jump_code([&] { call("KWO_INTEGER::BITGET", 2, args3); }), KWO_M_ISHFT_BADTYPE);
  KWO_VARIABLE *one[1] = {KWO_GettmpDouble(1.0)};
  EXPECT_EQ(kwo_test::jump_code([&] { call("KWO_INTEGER::BITLENGTH", 1, one); }), KWO_M_ISHFT_BADTYPE);
}

// Floating receivers are written through their LONG64 conversion.
TEST_F(VmNumber, ToHexOfDouble) {
  KWO_VARIABLE *args[1] = {KWO_GettmpDouble(255.9)};
  KWO_VARIABLE *r = call("KWO_INTEGER::TOHEX", 1, args);
  ASSERT_EQ(r->type, TYP_STRING);
  // 255.9 truncates to 255, giving FF without leading zeros. Building the string from slen checks
  // the stored length too.
  EXPECT_EQ(std::string(r->value.str.s, static_cast<size_t>(r->value.str.slen)), "FF");
  // The conversion must leave the caller's receiver unchanged.
  EXPECT_EQ(args[0]->value.d, 255.9);
}

TEST_F(VmNumber, PtrtypeRefusesOtherTypes) {
  KWO_VARIABLE *args[1] = {KWO_GettmpLong(3)};
  EXPECT_EQ(kwo_test::jump_code([&] { call("KWO_POINTER::PTRTYPE", 1, args); }), KWO_M_REQPTR);
}

}  // namespace
