// The unit table from C: No Close units, KWO_FileStat, GET_LUN through the
// basic opener, the expected-unit check of KWO_FileNextUnit, the status
// check expansion for random-access files and the terminal size.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "kwo_test_env.h"

namespace {

class Units : public kwo_test::Session {
 protected:
  // The process id keeps test runs in parallel from sharing files. TMPDIR counts only when it is
  // set and not empty; otherwise /tmp is used.
  std::string path(const char *leaf) {
    const char *t = getenv("TMPDIR");
    return std::string(t && *t ? t : "/tmp") + "/kwo_units_" + std::to_string(getpid()) + "_" + leaf;
  }
};

TEST_F(Units, NoCloseUnitsRefuseCloseAndSurviveCloseAll) {
  std::string p = path("noclose");
  ASSERT_EQ(KWO_FileOpenUnitBasic(7, p.c_str(), KWO_FA_READ | KWO_FA_WRITE | KWO_FA_NEW, 0, MSG_RET, nullptr), 7);
  // From here on an ordinary close fails with an error code, while a close with flag 4 reports 1
  // yet leaves the unit open, as the lookup after KWO_FileCloseAll shows.
  KWO_FileSetClose(7, 0);
  KWO_MSG_ERRSTATE err{};
  EXPECT_EQ(KWO_FileCloseUnit(7, 0, nullptr, MSG_SUPPRESS, &err), 0);
  EXPECT_EQ(err.code, KWO_M_CLOSE_NOT_ALLOWED);
  EXPECT_EQ(KWO_FileCloseUnit(7, 4, nullptr, MSG_SUPPRESS, &err), 1);  // passed over silently
  KWO_FileCloseAll(1, 0);
  ASSERT_NE(KWO_FileUnit(7), nullptr);
  // Closing has to be allowed again first, or the unit would stay open after this test.
  KWO_FileSetClose(7, 1);
  EXPECT_EQ(KWO_FileCloseUnit(7, 0, nullptr, MSG_RET, nullptr), 1);
  EXPECT_EQ(KWO_FileUnit(7), nullptr);
  unlink(p.c_str());
}

TEST_F(Units, StatOfOpenAndClosedUnits) {
  KWO_FILE_STAT st;
  // st is not initialised, so the checks on name and access prove that the call fills the record
  // for a closed unit too, although it returns 0.
  EXPECT_EQ(KWO_FileStat(9, &st), 0);
  EXPECT_EQ(st.name, nullptr);
  EXPECT_EQ(st.access, 0);
  std::string p = path("stat");
  ASSERT_EQ(KWO_FileOpenUnitBasic(9, p.c_str(), KWO_FA_READ | KWO_FA_WRITE | KWO_FA_NEW, KWO_UF_STDIO, MSG_RET,
                                  nullptr),
            9);
  EXPECT_EQ(KWO_FileStat(9, &st), 1);  // the stdio back end gives its FILE
  EXPECT_NE(st.fptr, nullptr);
  EXPECT_STREQ(st.name, p.c_str());
  EXPECT_EQ(st.access, KWO_FA_READ | KWO_FA_WRITE | KWO_FA_NEW);
  EXPECT_TRUE(st.flags & KWO_UF_STDIO);
  KWO_FileCloseUnit(9, 0, nullptr, MSG_RET, nullptr);
  // Opened without KWO_FA_NEW, this finds the file the first half left on disk.
  ASSERT_EQ(KWO_FileOpenUnitBasic(9, p.c_str(), KWO_FA_READ, 0, MSG_RET, nullptr), 9);
  EXPECT_EQ(KWO_FileStat(9, &st), 0);  // no stdio stream: no FILE
  EXPECT_EQ(st.fptr, nullptr);
  EXPECT_EQ(st.access, KWO_FA_READ);
  KWO_FileCloseUnit(9, 0, nullptr, MSG_RET, nullptr);
  unlink(p.c_str());
}

TEST_F(Units, BasicOpenerWithGetLunReservesAUnit) {
  std::string p = path("getlun");
  int u = KWO_FileOpenUnitBasic(KWO_LUN_NONE, p.c_str(), KWO_FA_WRITE | KWO_FA_NEW, 0, MSG_RET, nullptr);
  ASSERT_GE(u, KWO_LUN_GET_FIRST);
  // Asking for the next unit while u is open must not offer u again.
  EXPECT_NE(KWO_FileNextUnit(0, KWO_LUN_NONE, MSG_SUPPRESS, nullptr), u);
  // Flag 2 gives the reservation back along with the close, which makes u the next unit again.
  EXPECT_EQ(KWO_FileCloseUnit(u, 2, nullptr, MSG_RET, nullptr), 1);
  EXPECT_EQ(KWO_FileNextUnit(0, KWO_LUN_NONE, MSG_SUPPRESS, nullptr), u);  // released
  unlink(p.c_str());
}

TEST_F(Units, NextUnitChecksTheExpectedUnit) {
  int next = KWO_FileNextUnit(0, KWO_LUN_NONE, MSG_SUPPRESS, nullptr);
  KWO_MSG_ERRSTATE err{};
  // The unit that would come next is next, not next + 1, so the request fails, and the last check
  // shows that it reserved nothing.
  EXPECT_EQ(KWO_FileNextUnit(1, next + 1, MSG_SUPPRESS, &err), KWO_LUN_NONE);
  EXPECT_EQ(err.code, KWO_M_INTERR);
  EXPECT_NE(std::string(err.msg).find("unexpected LUN encountered in KWO_FileNextUnit"), std::string::npos);
  EXPECT_EQ(KWO_FileNextUnit(0, KWO_LUN_NONE, MSG_SUPPRESS, nullptr), next);  // nothing reserved
}

TEST_F(Units, RandomAccessCheckLetsReadOnlyCompressedUnitsPass) {
  std::string p = path("gz");
  ASSERT_GT(KWO_FileOpenUnitBasic(11, p.c_str(), KWO_FA_WRITE | KWO_FA_NEW, KWO_UF_COMPRESS, MSG_RET, nullptr), 0);
  // The unit is open for writing, so the random-access check jumps with an error; jump_code runs
  // the lambda and returns the code of that jump.
  EXPECT_EQ(kwo_test::jump_code([] { KWO_FileEnsureStatus(MSG_LONGJMP | KWO_MSG_ATTR_NOPRINT, 11, KWO_FE_RANDOM); }),
            KWO_M_FILE_NOCOMPRESS);
  KWO_FileCloseUnit(11, 0, nullptr, MSG_RET, nullptr);
  ASSERT_GT(KWO_FileOpenUnitBasic(11, p.c_str(), KWO_FA_READ, KWO_UF_COMPRESS, MSG_RET, nullptr), 0);
  EXPECT_EQ(KWO_FileEnsureStatus(MSG_SUPPRESS, 11, KWO_FE_RANDOM), 1);
  KWO_FileCloseUnit(11, 0, nullptr, MSG_RET, nullptr);
  unlink(p.c_str());
}

TEST_F(Units, TerminalSizeKeepsItsMinimums) {
  struct {
    // The rows depend on their order, because -1 keeps the current value: row three keeps the 50
    // lines of row two, row four the 90 columns of row three. Sizes of 5 are raised to 10 lines
    // and 20 columns.
    int lines, cols, want_lines, want_cols;
  } cases[] = {{5, 5, 10, 20}, {50, 200, 50, 200}, {-1, 90, 50, 90}, {30, -1, 30, 90}};
  for (auto &c : cases) {
    KWO_FileTermSetSize(c.lines, c.cols);
    EXPECT_EQ(KWO_FileTermLines(), c.want_lines);
    EXPECT_EQ(KWO_FileTermColumns(), c.want_cols);
  }
}

}  // namespace
