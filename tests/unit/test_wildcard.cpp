// The wildcard matcher's option bits that no language routine passes:
// no escape, pathname, period and leading directory, and the bracket helper.
#include <gtest/gtest.h>

#include <string>

#include "kwo.h"

namespace {

struct Case {
  const char *pattern;
  const char *string;
  int flags;
  int want;
};

constexpr int NOESC = KWO_FNM_NOESCAPE, PATH = KWO_FNM_PATHNAME, PERIOD = KWO_FNM_PERIOD,
              LEAD = KWO_FNM_LEADING_DIR, FOLD = KWO_FNM_CASEFOLD;

const Case kCases[] = {
    {"*.txt", "a.txt", 0, 1},
    {"*.txt", ".txt", 0, 1},
    {"*.txt", ".txt", PERIOD, 0},
    {".*", ".txt", PERIOD, 1},
    {"?txt", ".txt", PERIOD, 0},
    {"[.]txt", ".txt", PERIOD, 1},  // bracket expressions ignore the period rule
    {"a/*", "a/.b", PATH | PERIOD, 0},
    {"a/*", "a/.b", PATH, 1},
    {"a/*", "a/.b", PERIOD, 1},  // without pathname only the very first character is leading
    {"a?c", "abc", PATH, 1},
    {"a?c", "a/c", PATH, 0},
    {"a[/]c", "a/c", PATH, 0},
    {"a*", "a/b", PATH, 0},
    {"a*", "a/b", 0, 1},
    {"a*", "a/b", PATH | LEAD, 0},  // a final star never crosses "/" under pathname
    {"a*/b", "ax/b", PATH, 1},
    {"a*/b", "ax/y/b", PATH, 0},
    {"a*/b", "ax", PATH, 0},
    {"a*b", "ax/b", PATH, 0},
    {"abc", "abc/def", LEAD, 1},
    {"abc", "abc/def", 0, 0},
    {"abc", "abcdef", LEAD, 0},
    {"\\*", "*", 0, 1},
    {"\\*", "x", 0, 0},
    {"\\*", "\\", NOESC, 1},
    {"\\*", "\\abc", NOESC, 1},
    {"\\*", "*", NOESC, 0},
    {"[\\]]", "]", 0, 1},
    {"[\\]]", "\\", NOESC, 0},  // with no escape "[\]" is the set and "]" follows
    {"[\\]]", "\\]", NOESC, 1},
    {"ABC", "abc", FOLD, 1},
    {"[A-C]", "b", FOLD, 1},
    {"[a-c]", "B", 0, 0},
};

TEST(Wildcard, Table) {
  for (const Case &c : kCases)
    EXPECT_EQ(KWO_StrFnMatch(c.pattern, c.string, c.flags), c.want)
        << "pattern '" << c.pattern << "' string '" << c.string << "' flags " << c.flags;
}

TEST(Wildcard, ManyStarsOverLongText) {
  std::string text(200, 'a');
  const char *pattern = "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
  EXPECT_EQ(KWO_StrFnMatch(pattern, text.c_str(), 0), 0);
  EXPECT_EQ(KWO_StrFnMatch(pattern, (text + "b").c_str(), 0), 1);
  EXPECT_EQ(KWO_StrFnMatch(pattern, (text + "b/").c_str(), KWO_FNM_PATHNAME), 0);
  EXPECT_EQ(KWO_StrFnMatch(pattern, (text + "b/x").c_str(), KWO_FNM_LEADING_DIR), 1);
}

TEST(Wildcard, NullArgumentsAreEmpty) {
  EXPECT_EQ(KWO_StrFnMatch(nullptr, "", 0), 1);
  EXPECT_EQ(KWO_StrFnMatch("*", nullptr, 0), 1);
  EXPECT_EQ(KWO_StrFnMatch("a", nullptr, 0), 0);
}

TEST(Wildcard, BracketAnswersPositionAfterSet) {
  const char *p = "a-c]rest";
  EXPECT_EQ(KWO_StrFnMatchBracket(p, 'b', 0), p + 4);
  EXPECT_EQ(KWO_StrFnMatchBracket(p, 'd', 0), nullptr);
  const char *neg = "!x]z";
  EXPECT_EQ(KWO_StrFnMatchBracket(neg, 'y', 0), neg + 3);
  EXPECT_EQ(KWO_StrFnMatchBracket(neg, 'x', 0), nullptr);
  EXPECT_EQ(KWO_StrFnMatchBracket("ab", 'a', 0), nullptr);     // unterminated
  EXPECT_EQ(KWO_StrFnMatchBracket("a\\", 'a', 0), nullptr);    // ends inside an escape
  const char *upper = "A-C]";
  EXPECT_EQ(KWO_StrFnMatchBracket(upper, 'b', FOLD), upper + 4);
  EXPECT_EQ(KWO_StrFnMatchBracket(upper, 'b', 0), nullptr);
  const char *empty = "]x";
  EXPECT_EQ(KWO_StrFnMatchBracket(empty, 'x', 0), nullptr);  // "[]" is the empty set
}

}  // namespace
