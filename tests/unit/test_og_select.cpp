// SELECT of a destination through a recording device table: the order of
// the selection slots, the pick box and ORDER handed to the device, the
// sub-selection cells passed only when asked for, and the failures of the
// device (BeginSelect refused, EndSelect reporting an error) leaving the
// device released and out of selection mode.
#include <cstring>
#include <string>
#include <vector>

#include "kwo/og_dest.h"

#include "kwo_test_env.h"
#include "kwo_test_lang.h"
#include "kwo_test_objects.h"

namespace {

// Each test fills g_hits and g_subs with heap ids, runs SELECT from a language statement and
// compares the calls noted in g_log with the result. The rec_ slots write one log entry per call,
// so the position of an entry shows the order of the calls. g_fail_begin and g_fail_end make one
// slot fail, and g_selecting shows whether begin and release match. SetUp clears this shared state
// and installs lookup before it creates the device that uses g_table.
std::vector<std::string> g_log;
std::vector<int32_t> g_hits, g_subs;
bool g_fail_begin = false, g_fail_end = false;
int g_selecting = 0;  // BeginSelect not yet matched by ReleaseSelect
DIST g_table;

// %g drops trailing zeros, so 10.5 gives "10.5" and 4 gives "4", which keeps the expected log
// strings short.
std::string num(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", x);
  return b;
}

int rec_begin(KWO_DS_CONTEXT *ctx, int, KWO_MSG_ERRSTATE *es) {
  // The flag is read at the moment of the call, which proves that the selecting bit is set before
  // the device is asked to begin.
  g_log.push_back(std::string("BeginSelect") + ((ctx->flags & KWO_DS_SELECTING) ? " selecting" : ""));
  if (g_fail_begin) {
    KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, MSG_SUPPRESS, es, "test device refuses to select");
    // g_selecting has not been raised here, so a ReleaseSelect after a refused begin would leave
    // it at -1.
    return 0;
  }
  ++g_selecting;
  return 1;
}
void rec_pick(KWO_DS_CONTEXT *, const float *b) {
  g_log.push_back("SetPickMatrix " + num(b[0]) + " " + num(b[1]) + " " + num(b[2]) + " " + num(b[3]));
}
// Gives out a new block on each call, so whatever the receiver does with it leaves the test's
// vectors as they were. rec_end calls it for non-empty lists only.
int32_t *copy_of(const std::vector<int32_t> &v) {
  auto *p = static_cast<int32_t *>(KWO_MemAlloc(v.size() * sizeof(int32_t), "test hits", MSG_LONGJMP));
  std::memcpy(p, v.data(), v.size() * sizeof(int32_t));
  return p;
}
int32_t *rec_end(KWO_DS_CONTEXT *, int32_t *count, float **subs, int32_t *nsub, int32_t ties, int,
                 KWO_MSG_ERRSTATE *es) {
  g_log.push_back("EndSelect " + num(ties) + (subs ? " subs" : ""));
  *count = 0;
  if (g_fail_end) {
    KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, MSG_SUPPRESS, es, "test device lost its hits");
    return nullptr;
  }
  // subs is null when the caller wants no sub-selection, so it is tested before use. The ids go
  // through a float pointer with their bits unchanged; they are not converted to float values.
  if (subs && !g_subs.empty()) {
    *subs = reinterpret_cast<float *>(copy_of(g_subs));
    *nsub = static_cast<int32_t>(g_subs.size());
  }
  // No hits are reported as a null list with a count of 0, without a message, which tells this
  // case from a failure.
  if (g_hits.empty()) return nullptr;
  *count = static_cast<int32_t>(g_hits.size());
  return copy_of(g_hits);
}
int rec_release(KWO_DS_CONTEXT *, int32_t, KWO_MSG_ERRSTATE *) {
  g_log.push_back("ReleaseSelect");
  --g_selecting;
  return 1;
}

DIST *lookup(const char *name) { return std::strcmp(name, "SELTEST") == 0 ? &g_table : nullptr; }

class OgSelect : public kwo_test::TempSession {
 protected:
  static void SetUpTestSuite() {
    kwo_test::TempSession::SetUpTestSuite();
    std::memset(&g_table, 0, sizeof g_table);
    KWO_DS_CopyDefaultTable(&g_table);
    g_table.name = "SELTEST";
    g_table.BeginSelect = rec_begin;
    g_table.SetPickMatrix = rec_pick;
    g_table.EndSelect = rec_end;
    g_table.ReleaseSelect = rec_release;
  }
  void SetUp() override {
    kwo_test::TempSession::SetUp();
    g_log.clear();
    g_hits.clear();
    g_subs.clear();
    g_fail_begin = g_fail_end = false;
    g_selecting = 0;
    old_ = igSrcDestSetDeviceLookup(lookup);
    id_ = kwo_test::new_object("KWOgrSrcDest");
    // The heap variable is looked up once and kept, as the device and the tag calls take it and
    // not the id.
    dest_ = KWO_HeapVarHashFind(id_);
    ASSERT_EQ(igSrcDestCreateDevice(dest_, "SELTEST", MSG_LONGJMP, nullptr), 1);
    dev_ = igSrcDestDev(dest_);
    ASSERT_NE(dev_, nullptr);
    auto *cd = static_cast<float *>(KWO_ogTag(dest_, "CLIENTDIMENSIONS"));
    cd[0] = cd[1] = 100;
    ASSERT_EQ(run("ut_d = obj_valid(" + std::to_string(id_) +
                  ", /cast) & ut_v = OBJ_NEW('KWOgrView') & ut_m = OBJ_NEW('KWOgrModel') & ut_v->Add, ut_m"),
              1);
  }
  void TearDown() override {
    run("obj_destroy, ut_v & ut_d = 0 & ut_r = 0 & ut_s = 0");
    kwo_test::destroy(id_);
    igSrcDestSetDeviceLookup(old_);
    kwo_test::TempSession::TearDown();
  }
  static int run(const std::string &s) { return kwo_test::run(s); }
  static KWO_HVID var_id(const char *name) {
    KWO_VARIABLE *v = KWO_GetVarAddr(name);
    // Gives 0 for a missing variable, for one that is no object reference and for an array, whose
    // value would not hold a single id.
    return v && v->type == TYP_OBJREF && !(v->flags & VAR_ARRAY) ? v->value.hvid : 0;
  }
  static std::string text(const std::string &expr) { return kwo_test::text(expr); }
  // A failed SELECT also clears the selecting bit; a successful one keeps it.
  void expect_released(bool failed) {
    EXPECT_EQ(dev_->useCount, 0);
    EXPECT_EQ(dev_->flags & KWO_DS_DRAWING, 0u);
    // Both sides are made bool first: after a failure the bit must be clear, after a success it
    // must be set.
    EXPECT_EQ((dev_->flags & KWO_DS_SELECTING) != 0, !failed);
    EXPECT_EQ(g_selecting, 0);
  }

  igDeviceLookupFn old_ = nullptr;
  KWO_HVID id_ = 0;
  KWO_HEAPVAR *dest_ = nullptr;
  KWO_DS_CONTEXT *dev_ = nullptr;
};

TEST_F(OgSelect, SlotsInOrderWithTheBoxAndOrder) {
  g_hits = {static_cast<int32_t>(var_id("UT_M"))};
  ASSERT_EQ(run("ut_r = ut_d->Select(ut_v, [10, 20], ORDER=1, DIMENSIONS=[4, 6])"), 1);
  // The location [10, 20] reaches the device as 10.5 20.5, the middle of that pixel, followed by
  // the box of 4 by 6. ORDER=1 arrives as the ties argument of EndSelect.
  const std::vector<std::string> want = {"BeginSelect selecting", "SetPickMatrix 10.5 20.5 4 6", "EndSelect 1",
                                         "ReleaseSelect"};
  EXPECT_EQ(g_log, want);
  EXPECT_EQ(text("obj_valid(ut_r[0]) and ut_r[0] eq ut_m and n_elements(ut_r) eq 1"), "   1");
  EXPECT_EQ(dev_->useCount, 0);
  EXPECT_EQ(g_selecting, 0);
  // The selecting bit stays until the next DRAW.
  EXPECT_NE(dev_->flags & KWO_DS_SELECTING, 0u);
}

TEST_F(OgSelect, SubSelectionCellsOnlyWhenAsked) {
  g_hits = {static_cast<int32_t>(var_id("UT_V"))};
  g_subs = {static_cast<int32_t>(var_id("UT_M")), 999999};  // a name that is no object is left out
  ASSERT_EQ(run("ut_r = ut_d->Select(ut_v, [1, 1], SUB_SELECTION=ut_s)"), 1);
  // Entry 2 is the third call, after BeginSelect and SetPickMatrix. " subs" appears only when a
  // place for the cells was passed.
  EXPECT_EQ(g_log[2], "EndSelect 0 subs");
  EXPECT_EQ(text("n_elements(ut_s) eq 1 and ut_s[0] eq ut_m"), "   1");
  // Without this the second SELECT would append its entries and index 2 would still show the first
  // one.
  g_log.clear();
  ASSERT_EQ(run("ut_r = ut_d->Select(ut_v, [1, 1])"), 1);
  EXPECT_EQ(g_log[2], "EndSelect 0");
}

TEST_F(OgSelect, StaleNamesGiveNoHit) {
  // Neither id belongs to a live object, so the device reports two hits and SELECT has to drop
  // both.
  g_hits = {999999, 0};
  ASSERT_EQ(run("ut_r = ut_d->Select(ut_v, [1, 1], SUB_SELECTION=ut_s)"), 1);
  EXPECT_EQ(text("ut_r"), "          -1");
  // With nothing to put in it, SUB_SELECTION gives a null reference, while the result itself is
  // -1.
  EXPECT_EQ(text("obj_valid(ut_s)"), "   0");
  expect_released(false);
}

TEST_F(OgSelect, DeviceFailuresRaiseAfterRelease) {
  struct Case {
    bool fail_begin, fail_end;
    const char *message;
  };
  const Case cases[] = {{true, false, "refuses to select"}, {false, true, "lost its hits"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    g_fail_begin = c.fail_begin;
    g_fail_end = c.fail_end;
    g_log.clear();
    // The return value is not checked because an error is expected. The 5 stays in ut_r only if
    // the error comes before the assignment.
    run("ut_r = 5 & ut_r = ut_d->Select(ut_v, [1, 1])");
    EXPECT_EQ(text("ut_r"), "       5");  // raised before a result
    EXPECT_NE(text("!error_state.msg").find(c.message), std::string::npos);
    expect_released(true);
    // The next SELECT runs through again.
    g_fail_begin = g_fail_end = false;
    g_log.clear();
    run("ut_r = ut_d->Select(ut_v, [1, 1])");
    // g_hits is empty here, so -1 means a completed selection without hits.
    EXPECT_EQ(text("ut_r"), "          -1");
    EXPECT_EQ(g_log.back(), "ReleaseSelect");
    expect_released(false);
  }
}

}  // namespace
