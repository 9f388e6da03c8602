// The child links of widget records: every record's last_child is the end
// of its sibling chain, after appends, destroys of the first, a middle and
// the last child, whole rows, and tree nodes moved by INDEX, /TOP and
// SET_TREE_INDEX.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/widget.h"

namespace {

class WidgetLinks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
  }
  void SetUp() override { KWO_WidgetDestroyAll(1); }
  void TearDown() override { KWO_WidgetDestroyAll(1); }
};

void run(const std::string &s) { ASSERT_EQ(KWO_ExecuteStr(s.c_str()), 1) << s; }

KWO_ULONG id_of(const char *name) {
  KWO_VARIABLE *v = KWO_GetVarAddr(name);
  return v ? static_cast<KWO_ULONG>(KWO_LongScalar(v)) : 0;
}

// Walks the whole record tree: each child names its parent, and each
// parent's last_child is the chain's end (null without children).
void expect_links(const WIDGET_REC *p) {
  const WIDGET_REC *end = nullptr;
  for (const WIDGET_REC *c = p->first_child; c; c = c->next_sibling) {
    EXPECT_EQ(c->parent, p) << c->id;
    expect_links(c);
    end = c;
  }
  EXPECT_EQ(p->last_child, end) << "parent " << p->id;
}

// The ids of a widget's children in order.
std::vector<KWO_ULONG> children(const char *name) {
  std::vector<KWO_ULONG> out;
  WIDGET_REC *w = KWO_WidgetHashFind(nullptr, id_of(name));
  if (!w) return out;
  for (WIDGET_REC *c = w->first_child; c; c = c->next_sibling) out.push_back(c->id);
  return out;
}

std::vector<KWO_ULONG> ids(const std::vector<const char *> &names) {
  std::vector<KWO_ULONG> out;
  for (const char *n : names) out.push_back(id_of(n));
  return out;
}

TEST_F(WidgetLinks, AppendsAndDestroysKeepTheLastChild) {
  run("top = widget_base(/column) & r = widget_base(top, /row)");
  run("b0 = widget_button(r, value = 'a') & b1 = widget_button(r, value = 'b') & b2 = widget_button(r, value = 'c')");
  run("b3 = widget_button(r, value = 'd') & b4 = widget_button(r, value = 'e')");
  expect_links(&WIDGET_ROOT);
  EXPECT_EQ(children("R"), ids({"B0", "B1", "B2", "B3", "B4"}));
  struct Step {
    const char *statement;
    std::vector<const char *> left;
  };
  const std::vector<Step> steps = {
      {"widget_control, b4, /destroy", {"B0", "B1", "B2", "B3"}},          // the last
      {"b5 = widget_button(r, value = 'f')", {"B0", "B1", "B2", "B3", "B5"}},  // appended after it went
      {"widget_control, b2, /destroy", {"B0", "B1", "B3", "B5"}},          // a middle one
      {"widget_control, b0, /destroy", {"B1", "B3", "B5"}},                // the first
      {"widget_control, b5, /destroy", {"B1", "B3"}},
      {"widget_control, b3, /destroy & widget_control, b1, /destroy", {}},  // all
      {"b6 = widget_button(r, value = 'g')", {"B6"}},
  };
  for (const Step &s : steps) {
    run(s.statement);
    expect_links(&WIDGET_ROOT);
    EXPECT_EQ(children("R"), ids(s.left)) << s.statement;
  }
  // A whole row, then the top; the root's last child follows too.
  run("top2 = widget_base() & widget_control, r, /destroy");
  expect_links(&WIDGET_ROOT);
  EXPECT_EQ(WIDGET_ROOT.last_child, KWO_WidgetHashFind(nullptr, id_of("TOP2")));
  run("widget_control, top2, /destroy & widget_control, top, /destroy");
  expect_links(&WIDGET_ROOT);
  EXPECT_EQ(WIDGET_ROOT.last_child, nullptr);
}

TEST_F(WidgetLinks, TreeMovesKeepTheLastChild) {
  run("top = widget_base() & t = widget_tree(top) & f = widget_tree(t, value = 'f', /folder)");
  run("n0 = widget_tree(f, value = 'n0') & n1 = widget_tree(f, value = 'n1') & n2 = widget_tree(f, value = 'n2')");
  expect_links(&WIDGET_ROOT);
  struct Step {
    const char *statement;
    std::vector<const char *> order;
  };
  const std::vector<Step> steps = {
      {"widget_control, n2, set_tree_index = 0", {"N2", "N0", "N1"}},   // the last to the front
      {"widget_control, n2, set_tree_index = 2", {"N0", "N1", "N2"}},   // the first to the end
      {"widget_control, n0, set_tree_index = 1", {"N1", "N0", "N2"}},   // the first to the middle
      {"widget_control, n1, set_tree_index = 5", {"N0", "N2", "N1"}},   // past the end
      {"widget_control, n1, set_tree_index = 1", {"N0", "N1", "N2"}},   // the last to the middle
      {"n3 = widget_tree(f, value = 'n3', index = 0)", {"N3", "N0", "N1", "N2"}},  // made at the front
      {"n4 = widget_tree(f, value = 'n4', /top)", {"N4", "N3", "N0", "N1", "N2"}},
      {"n5 = widget_tree(f, value = 'n5')", {"N4", "N3", "N0", "N1", "N2", "N5"}},
      {"widget_control, n5, /destroy", {"N4", "N3", "N0", "N1", "N2"}},
      {"widget_control, n4, set_tree_index = 4", {"N3", "N0", "N1", "N2", "N4"}},
  };
  for (const Step &s : steps) {
    run(s.statement);
    expect_links(&WIDGET_ROOT);
    EXPECT_EQ(children("F"), ids(s.order)) << s.statement;
  }
}

}  // namespace
