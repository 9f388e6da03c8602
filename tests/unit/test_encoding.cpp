// The UTF-8 tests and narrow/UTF-16 conversions every file-system call uses,
// and the host queries of an embedding development environment.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kwo.h"

namespace {

class Encoding : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
  }
};

TEST_F(Encoding, Utf8Tests) {
  struct Case {
    const char *text;
    int need, can;
  } cases[] = {
      {"", 0, 1},
      {"abc", 0, 1},
      {"\xC3\xA9", 1, 1},
      {"a\xCE\xB1z", 1, 1},
      {"\xE9", 0, 0},
      {"\xC3", 0, 0},             // lead byte, then the end of the text
      {"\xC3\x41", 0, 0},         // bad continuation
      {"\xC0\x80", 0, 0},         // 0xC0 never starts a sequence
      {"\xC1\x81", 1, 1},         // overlong forms pass the rule
      {"\xED\xA0\x80", 1, 1},     // so do surrogate code points
      {"\xF0\x9F\x98\x80", 1, 1},
      {"\xF8\x80\x80\x80", 0, 0},
      {"\xE2\x82", 0, 0},         // truncated three-byte sequence
      {"ok\xC3\xA9\xFF", 0, 0},   // valid sequence then an invalid byte
  };
  for (const Case &c : cases) {
    EXPECT_EQ(KWO_NeedUTF8Conversion(c.text), c.need) << c.text;
    EXPECT_EQ(KWO_CanUseUTF8Conversion(c.text), c.can) << c.text;
  }
}

TEST_F(Encoding, MultiByteToWide) {
  struct Case {
    const char *text;
    std::u16string want;
  } cases[] = {
      {"AB", u"AB"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE9", u"\u00E9"},                   // ANSI
      {"\x80", u"\u20AC"},                   // ANSI euro sign
      {"\xC1\x81", u"\u00C1\u0081"},         // passes the test, fails strict decoding: ANSI
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const Case &c : cases) {
    char16_t buf[16];
    int n = KWO_I18nMultiByteToWide(c.text, buf, 16);
    ASSERT_EQ(n, (int)c.want.size() + 1) << c.text;
    EXPECT_EQ(std::u16string(buf, (size_t)n - 1), c.want) << c.text;
    EXPECT_EQ(buf[n - 1], 0);
  }
  char16_t small[2];
  EXPECT_EQ(KWO_I18nMultiByteToWide("abc", small, 2), 0);
  EXPECT_EQ(KWO_I18nMultiByteToWide("abc", nullptr, 0), 4);
  EXPECT_EQ(KWO_I18nMultiByteToWide(nullptr, small, 2), 0);
}

TEST_F(Encoding, WideToMultiByte) {
  struct Case {
    std::u16string text;
    std::string want;
  } cases[] = {
      {u"Hi", "Hi"},
      {u"\u00E9\u20AC", "\xE9\x80"},                          // fits the Western code page
      {u"\u03B1\u03B2", "\xCE\xB1\xCE\xB2"},                  // Greek: UTF-8
      {u"\u00E9\u03B1", "\xC3\xA9\xCE\xB1"},                  // one missing character: all UTF-8
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
  };
  for (const Case &c : cases) {
    char buf[32];
    int n = KWO_I18nWideToMultiByte(c.text.c_str(), buf, sizeof buf);
    ASSERT_EQ(n, (int)c.want.size() + 1);
    EXPECT_EQ(std::string(buf), c.want);
  }
  char small[3];
  EXPECT_EQ(KWO_I18nWideToMultiByte(u"\u03B1\u03B2", small, 3), 0);
  EXPECT_EQ(KWO_I18nWideToMultiByte(u"\u03B1\u03B2", nullptr, 0), 5);
}

TEST_F(Encoding, CommandHistoryKeepsAtMost500) {
  KWO_RbufResize(1000);
  for (int i = 0; i < 800; ++i) KWO_RbufAdd(("print, " + std::to_string(i)).c_str());
  int n = -1;
  KWO_STRING *h = KWO_GetCmdHistory(&n);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(n, 500);
  EXPECT_STREQ(h[0].s, "print, 799");  // newest first
  EXPECT_STREQ(h[499].s, "print, 300");
  for (int i = 0; i < n; ++i) KWO_StrDelete(&h[i], 1);
  KWO_MemFree(h);
}

TEST_F(Encoding, FindRoutineAndProfiling) {
  EXPECT_EQ(KWO_FindRoutine("print"), KWO_FindRoutine("PRINT"));
  EXPECT_EQ(KWO_FindRoutine(nullptr), -1);
  EXPECT_EQ(KWO_IsModuleProfiled("no_such_routine_here", 1), 0);
  EXPECT_EQ(KWO_IsModuleProfiled("no_such_routine_here", 0), 0);
  int counts[2] = {0, 0};
  static int *g_counts;
  g_counts = counts;
  KWO_TraverseModulesTree([](void *, void *, void *user) {
    g_counts[reinterpret_cast<intptr_t>(user) ? 1 : 0]++;
    return 1;  // go on
  });
  EXPECT_GT(counts[1], 100);  // every system routine is walked, with user datum 1
}

TEST_F(Encoding, PrintToFileUnit) {
  EXPECT_EQ(KWO_PrintToFileUnit(-100, "never"), 0);
  EXPECT_EQ(KWO_PrintToFileUnit(-1, nullptr), 0);
  testing::internal::CaptureStdout();
  int ok1 = KWO_PrintToFileUnit(-1, "first line");
  int ok2 = KWO_PrintToFileUnit(-1, "second 100%");
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ok1, 1);
  EXPECT_EQ(ok2, 1);
  EXPECT_EQ(out, "first line\nsecond 100%\n");
  EXPECT_EQ(KWO_PrintToFileUnit(97, "unit not open"), 0);  // reported, no jump out
}

}  // namespace
