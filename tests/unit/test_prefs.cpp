// The host interface of the preferences (KWO_PrefIDE*) and the migration of
// obsolete settings, which no language routine reaches. Nothing here commits,
// so the user preference file is never written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kwo.h"
#include "kwo_test_env.h"

namespace {

// Drives the preference calls a host program would make and checks values, refusals and the list
// of pending changes. A setter records a change without applying it, so the getters go on
// returning the effective value while the pending count grows. Failures come back as a 0 result,
// with the reason in an error state. The pending list is shared by all tests in the process, so
// the fixture empties it before and after each one.
class Prefs : public kwo_test::Session {
 protected:
  // A null list with count 0 drops every pending change, not just named ones.
  void SetUp() override { KWO_PrefIDEResetPending(nullptr, 0); }
  void TearDown() override { KWO_PrefIDEResetPending(nullptr, 0); }
};

TEST_F(Prefs, GettersByKind) {
  int v = -1;
  EXPECT_EQ(KWO_PrefIDEGetInt("KWO_GR_WIN_HEIGHT", &v), 1);
  EXPECT_EQ(v, 512);
  // The marker shows that a refused read leaves the caller's variable as it was.
  v = -1;
  EXPECT_EQ(KWO_PrefIDEGetInt("KWO_DEVICE", &v), 0) << "STRING preference";
  EXPECT_EQ(v, -1) << "out untouched";
  const char *t = nullptr;
  // Names are matched without regard to case, and a LONG preference can be read as text.
  ASSERT_EQ(KWO_PrefIDEGetStr("kwo_gr_win_width", &t), 1);
  EXPECT_STREQ(t, "640");
  ASSERT_EQ(KWO_PrefIDEGetStr("KWO_DEVICE", &t), 1);
  EXPECT_STREQ(t, "WIN");
  // An empty value is a success with "", which callers must keep apart from a failed lookup.
  ASSERT_EQ(KWO_PrefIDEGetStr("KWO_WINRT_ICON", &t), 1);
  EXPECT_STREQ(t, "");
  EXPECT_STREQ(KWO_PrefDefaultValueKWO_WDE_LOG_FONT(), "MS Sans Serif,8,0,0");
}

TEST_F(Prefs, UnknownNamesAreRecordedNotRaised) {
  int v = 0;
  const char *t = nullptr;
  EXPECT_EQ(KWO_PrefIDEGetInt("KWO_NOPE", &v), 0);
  EXPECT_EQ(KWO_PrefIDEGetStr("KWO_NOPE", &t), 0);
  // The getters take no message action, so the reason for the failure has to be read from the
  // global error state.
  EXPECT_EQ(KWO_MessageGlobalErrstate()->code, KWO_M_PREF_UNKNOWN);
  EXPECT_EQ(KWO_PrefIDESetInt("KWO_NOPE", 1, MSG_RET, nullptr), 0);
  EXPECT_EQ(KWO_PrefIDERangeCheck("KWO_NOPE", 1), 0);
  EXPECT_EQ(KWO_PrefIDEReadOnlyCheck("KWO_NOPE", nullptr), 0);
}

// The lowest value allowed is itself accepted: 1 for the recall buffer and 0 for the tile cache. A
// preference that is not LONG fails for every number, so 0 does not always mean out of range.
TEST_F(Prefs, RangeAndReadOnlyChecks) {
  struct Case {
    const char *name;
    int value, want;
  } cases[] = {{"KWO_RBUF_SIZE", 1, 1},
               {"KWO_RBUF_SIZE", 0, 0},
               {"KWO_GR_TILECACHESIZE", 0, 1},
               {"KWO_GR_TILECACHESIZE", -1, 0},
               {"KWO_EXCEPT", 7, 1} /* named values not consulted */,
               {"KWO_PROMPT", 1, 0} /* not LONG */};
  for (const Case &c : cases) EXPECT_EQ(KWO_PrefIDERangeCheck(c.name, c.value), c.want) << c.name << " " << c.value;
  int slot = -1;
  EXPECT_EQ(KWO_PrefIDEReadOnlyCheck("KWO_DIR", &slot), 1);
  EXPECT_GE(slot, 0);
  EXPECT_EQ(KWO_PrefIDEReadOnlyCheck("KWO_WDE_EDIT_CWD", &slot), 0);
  // For a writable preference the slot is set back to 0, which replaces the value left by the
  // KWO_DIR check.
  EXPECT_EQ(slot, 0);
}

TEST_F(Prefs, SettersMakePendingChanges) {
  EXPECT_EQ(KWO_PrefIDEPendingCount(), 0);
  EXPECT_EQ(KWO_PrefIDESetInt("KWO_GR_WIN_HEIGHT", 300, MSG_RET, nullptr), 1);
  EXPECT_EQ(KWO_PrefIDESetStr("KWO_DEVICE", "X", MSG_RET, nullptr), 1);
  EXPECT_EQ(KWO_PrefIDEPendingCount(), 2);
  int v = 0;
  KWO_PrefIDEGetInt("KWO_GR_WIN_HEIGHT", &v);
  EXPECT_EQ(v, 512) << "a pending change does not take effect";
  // 512 is already in effect, so there is nothing left to change and the count falls from 2 to 1.
  EXPECT_EQ(KWO_PrefIDESetInt("KWO_GR_WIN_HEIGHT", 512, MSG_RET, nullptr), 1);
  EXPECT_EQ(KWO_PrefIDEPendingCount(), 1) << "setting the effective value drops the change";
  KWO_MSG_ERRSTATE es;
  std::memset(&es, 0, sizeof es);
  EXPECT_EQ(KWO_PrefIDESetInt("KWO_GR_WIN_HEIGHT", 0, MSG_SUPPRESS, &es), 0);
  EXPECT_EQ(es.code, KWO_M_PREF_BADRANGE);
  // The message spells out the allowed range, so a user can see why 0 was refused.
  EXPECT_NE(std::string(es.msg).find("LONG(1 <= v)"), std::string::npos) << es.msg;
  EXPECT_EQ(KWO_PrefIDESetStr("KWO_DIR", "/x", MSG_SUPPRESS, &es), 0);
  EXPECT_EQ(es.code, KWO_M_PREF_EXTSRCONLY);
  const char *names[] = {"KWO_DEVICE", "KWO_NOPE"};
  // A reset by name skips names it does not know. The one change still pending, KWO_DEVICE, is
  // dropped and the count reaches 0.
  KWO_PrefIDEResetPending(names, 2);
  EXPECT_EQ(KWO_PrefIDEPendingCount(), 0);
}

TEST_F(Prefs, MigrationWarnsWhenTheValueIsNotTheDefault) {
  // The last two numbers are the present flag and the obsolete value; both are altered below to
  // reach the other branches.
  KWO_PREF_MIGRATE_ITEM item = {"KWO_RBUF_SIZE", "Value of !EDIT_INPUT > 1 in startup file",
                                "set the command recall buffer size", 1, 100};
  // A pending change counts as a value from elsewhere than the default: warning only.
  ASSERT_EQ(KWO_PrefIDESetInt("KWO_RBUF_SIZE", 200, MSG_RET, nullptr), 1);
  // The old value 100 differs from the pending 200, yet the call succeeds and leaves that change
  // in place. The effective value is still 500 afterwards.
  EXPECT_EQ(KWO_PrefMigrateObsoleteInt(&item, 1, MSG_RET, nullptr), 1);
  EXPECT_EQ(KWO_PrefIDEPendingCount(), 1);
  const char *t = nullptr;
  KWO_PrefIDEGetStr("KWO_RBUF_SIZE", &t);
  EXPECT_STREQ(t, "500");
  // Absent items and equal values change nothing.
  item.present = 0;
  EXPECT_EQ(KWO_PrefMigrateObsoleteInt(&item, 1, MSG_RET, nullptr), 1);
  item.present = 1;
  // 200 equals the pending value, so there is no conflict left to report.
  item.value = 200;
  EXPECT_EQ(KWO_PrefMigrateObsoleteInt(&item, 1, MSG_RET, nullptr), 1);
  EXPECT_EQ(KWO_PrefIDEPendingCount(), 1);
  // Unknown and non-LONG preferences fail with the caller's action.
  KWO_MSG_ERRSTATE es;
  std::memset(&es, 0, sizeof es);
  KWO_PREF_MIGRATE_ITEM bad[] = {{"KWO_NOPE", "m", "p", 1, 1}, {"KWO_PROMPT", "m", "p", 1, 1}};
  // The two bad items are passed one at a time so that each error code can be seen on its own: an
  // unknown name and a wrong type give different codes.
  EXPECT_EQ(KWO_PrefMigrateObsoleteInt(&bad[0], 1, MSG_SUPPRESS, &es), 0);
  EXPECT_EQ(es.code, KWO_M_PREF_UNKNOWN);
  EXPECT_EQ(KWO_PrefMigrateObsoleteInt(&bad[1], 1, MSG_SUPPRESS, &es), 0);
  EXPECT_EQ(es.code, KWO_M_INTERR);
}

}  // namespace
