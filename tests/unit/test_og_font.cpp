// KWOgrFont selection through a stand-in device table whose SetFont knows a
// few fonts: NAME, then SUBSTITUTE, then Helvetica; the message for each
// missing font only on the first selection after a change; later
// selections start with the font that worked; a vector-font name goes with
// its number.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kwo/og_font.h"

#include "kwo_test_env.h"
#include "kwo_test_objects.h"

namespace {

// Filled by rec_set_font and read by the tests; being global, it has to be emptied between
// selections.
std::vector<std::string> g_tried;
std::set<std::string> g_known;
DIST g_table;
KWO_DS_CONTEXT g_dev;

// Logs the request before answering, so refused fonts show up in the order too. A request for
// hershey*6 is logged as "hershey*6/6/0".
int rec_set_font(KWO_DS_CONTEXT *, const char *name, int32_t hershey, int32_t freetype) {
  g_tried.push_back(std::string(name) + "/" + std::to_string(hershey) + "/" + std::to_string(freetype));
  return g_known.count(name) ? 1 : 0;
}

class FontSelect : public kwo_test::TempSession {
 protected:
  void SetUp() override {
    kwo_test::TempSession::SetUp();
    std::memset(&g_table, 0, sizeof g_table);
    KWO_DS_CopyDefaultTable(&g_table);
    // Set after the default table is copied in, so that the copy can't replace it.
    g_table.SetFont = rec_set_font;
    g_tried.clear();
  }
  void TearDown() override {
    // The type test skips a UT_F that never became an object, as when OBJ_NEW failed. It runs
    // before the base TearDown, while the session can still execute statements.
    KWO_ExecuteStr("if size(ut_f, /type) eq 11 then obj_destroy, ut_f & ut_f = 0");
    kwo_test::TempSession::TearDown();
  }
  // Looks the variable up anew on each call, so it follows UT_F when a test assigns a new object.
  // Null if UT_F is missing or isn't an object reference.
  static KWO_HEAPVAR *font() {
    KWO_VARIABLE *v = KWO_GetVarAddr("UT_F");
    return v && v->type == TYP_OBJREF ? KWO_HeapVarHashFind(v->value.hvid) : nullptr;
  }
  // Keeps only the selection bits, so other flags don't disturb the comparison. It dereferences
  // font(), so the object must exist.
  static KWO_LONG state() { return *static_cast<KWO_LONG *>(KWO_ogTag(font(), "FONTFLAGS")) & IG_FONT_SEL_MASK; }
  // Selects and answers the result; messages counted by their code.
  int select(int freetype = 0) {
    g_tried.clear();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int r = igFontSelect(font(), &g_table, &g_dev, freetype);
    // Joins both streams, so the tests needn't know which one a message was written to.
    said_ = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    return r;
  }
  // How many times the missing-font message named the font.
  size_t said(const std::string &name) const {
    // The closing period keeps a name from matching a longer one that starts the same way.
    const std::string m = "Requested font does not exist: " + name + ".";
    size_t n = 0;
    for (size_t at = said_.find(m); at != std::string::npos; at = said_.find(m, at + 1)) ++n;
    return n;
  }
  std::string said_;
};

TEST_F(FontSelect, FallsBackFromNameToSubstituteToHelvetica) {
  // (known fonts, NAME, SUBSTITUTE, result, fonts tried in order, state after)
  const struct {
    std::set<std::string> known;
    const char *make;
    int result;
    std::vector<std::string> tried;
    // Expected selection bits: 0 when nothing could be set, the whole mask when Helvetica was the
    // last resort.
    KWO_LONG state;
  } cases[] = {
      {{"Times", "Courier", "Helvetica"}, "NAME='Times', SUBSTITUTE='Courier'", 1, {"Times/0/0"}, IG_FONT_SEL_NAME},
      {{"Courier", "Helvetica"}, "NAME='Nofont', SUBSTITUTE='Courier'", 1, {"Nofont/0/0", "Courier/0/0"},
       IG_FONT_SEL_SUBST},
      {{"Helvetica"}, "NAME='Nofont', SUBSTITUTE='Gone'", 1, {"Nofont/0/0", "Gone/0/0", "Helvetica/0/0"},
       IG_FONT_SEL_MASK},
      {{"Helvetica"}, "NAME='Nofont', SUBSTITUTE=''", 1, {"Nofont/0/0", "Helvetica/0/0"}, IG_FONT_SEL_MASK},
      {{}, "NAME='Nofont', SUBSTITUTE='Gone'", 0, {"Nofont/0/0", "Gone/0/0", "Helvetica/0/0"}, 0},
      {{"hershey*6"}, "NAME='hershey*6'", 1, {"hershey*6/6/0"}, IG_FONT_SEL_NAME},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.make);
    g_known = c.known;
    ASSERT_EQ(KWO_ExecuteStr((std::string("ut_f = OBJ_NEW('KWOgrFont', ") + c.make + ")").c_str()), 1);
    EXPECT_EQ(select(), c.result);
    EXPECT_EQ(g_tried, c.tried);
    EXPECT_EQ(state(), c.state);
    for (const std::string &t : c.tried) {
      // Cuts the log entry at its first slash, so "Nofont/0/0" gives "Nofont" for the message
      // search.
      const std::string name = t.substr(0, t.find('/'));
      // A refused font is named exactly once and an accepted one not at all. When everything
      // fails, that includes Helvetica.
      EXPECT_EQ(said(name), g_known.count(name) ? 0u : 1u) << name << ": " << said_;
    }
    // Frees this case's object before the next pass assigns a new one to ut_f.
    KWO_ExecuteStr("obj_destroy, ut_f");
  }
}

TEST_F(FontSelect, LaterSelectionsStartWithTheFontThatWorked) {
  g_known = {"Courier", "Helvetica"};
  ASSERT_EQ(KWO_ExecuteStr("ut_f = OBJ_NEW('KWOgrFont', 'Nofont', SUBSTITUTE='Courier')"), 1);
  EXPECT_EQ(select(), 1);
  EXPECT_EQ(said("Nofont"), 1u) << said_;
  EXPECT_EQ(select(1), 1);
  EXPECT_EQ(g_tried, std::vector<std::string>{"Courier/0/1"}) << "the substitute straight away, FreeType passed on";
  EXPECT_EQ(said_, "") << "later selections say nothing";
  // Helvetica once the substitute is gone too.
  g_known = {"Helvetica"};
  // The state still points at Courier, which is now refused, so this call falls through to
  // Helvetica and moves the state on. The next call then asks for Helvetica alone.
  EXPECT_EQ(select(), 1);
  EXPECT_EQ(said_, "") << "a substitute gone later is not said";
  EXPECT_EQ(state(), IG_FONT_SEL_MASK);
  EXPECT_EQ(select(), 1);
  EXPECT_EQ(g_tried, std::vector<std::string>{"Helvetica/0/0"});
  // A new NAME starts from the name again.
  g_known = {"Times", "Helvetica"};
  ASSERT_EQ(KWO_ExecuteStr("ut_f->SetProperty, NAME='Times'"), 1);
  // Setting NAME clears the selection bits, which is what makes the next call begin with the name
  // again.
  EXPECT_EQ(state(), 0);
  EXPECT_EQ(select(), 1);
  EXPECT_EQ(g_tried, std::vector<std::string>{"Times/0/0"});
  EXPECT_EQ(state(), IG_FONT_SEL_NAME);
  // Helvetica going away in the fallback state answers 0.
  ASSERT_EQ(KWO_ExecuteStr("ut_f->SetProperty, NAME='Nofont', SUBSTITUTE=''"), 1);
  g_known = {"Helvetica"};
  EXPECT_EQ(select(), 1);
  g_known = {};
  EXPECT_EQ(select(), 0);
}

TEST_F(FontSelect, NotAFontOrNoDeviceSelectsNothing) {
  EXPECT_EQ(igFontSelect(nullptr, &g_table, &g_dev, 0), 0);
  ASSERT_EQ(KWO_ExecuteStr("ut_f = OBJ_NEW('KWOgrFont')"), 1);
  // Calls igFontSelect directly because select() always passes a valid table and device.
  EXPECT_EQ(igFontSelect(font(), nullptr, &g_dev, 0), 0);
  EXPECT_EQ(igFontSelect(font(), &g_table, nullptr, 0), 0);
  EXPECT_TRUE(g_tried.empty());
}

TEST_F(FontSelect, DefaultFontObjectMadeWithOrWithoutDefaults) {
  KWO_HEAPVAR *f = igFontCreateDefault(1);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(KWO_ogText(static_cast<KWO_STRING *>(KWO_ogTag(f, "NAME"))), "Helvetica");
  EXPECT_FLOAT_EQ(*static_cast<float *>(KWO_ogTag(f, "SIZE")), 12.0f);
  // This object isn't held in UT_F, so TearDown wouldn't reach it.
  kwo_test::destroy(f->id);
  KWO_HEAPVAR *g = igFontCreateDefault(0);
  ASSERT_NE(g, nullptr);
  // An object made with 0 is initialised here by hand, after which THICK holds its default of 1.
  // Cleanup comes before the destroy, while the object still exists.
  EXPECT_EQ(igFontInit(g, 0, nullptr, nullptr, MSG_RET, nullptr), 1);
  EXPECT_FLOAT_EQ(*static_cast<float *>(KWO_ogTag(g, "THICK")), 1.0f);
  EXPECT_EQ(igFontCleanup(g, MSG_RET, nullptr), 1);
  kwo_test::destroy(g->id);
}

}  // namespace
