// The renderer's selection slots on a real OSMesa context: names ordered by
// depth, one entry per graphic with its nearest depth, ties by the ORDER
// rule, the lower names of the nearest hit, the pick matrix narrowing the
// view, and a selection buffer of 2048 words overflowing.
#include <vector>

#include "swr_test_context.h"
#include "swrender/swr_select.h"

namespace {

// A quad with its names pushed (bottom first) while it draws.
struct Named {
  std::vector<int32_t> names;
  float x0, y0, x1, y1, z;
};

struct Result {
  std::vector<int32_t> names, subs;
  bool sub_null = true;
};

class Select : public swr_test::Renderer {
 protected:
  Result run(const std::vector<Named> &quads, int32_t ties, bool want_subs = true) {
    KWO_MSG_ERRSTATE es{};
    EXPECT_EQ(t->BeginSelect(ctx, MSG_RET, &es), 1);
    EXPECT_NE(ctx->selectBuffer, nullptr);
    pixel_view();
    for (const Named &q : quads) {
      for (int32_t n : q.names) t->PushName(ctx, n);
      quad(q.x0, q.y0, q.x1, q.y1, q.z);
      for (size_t k = 0; k < q.names.size(); k++) t->PopName(ctx);
    }
    int32_t count = -7, nsub = -7;
    float *subs = reinterpret_cast<float *>(&count);  // must be reset by EndSelect
    int32_t *names = t->EndSelect(ctx, &count, want_subs ? &subs : nullptr, &nsub, ties, MSG_RET, &es);
    Result r;
    EXPECT_GE(count, 0);
    if (names) r.names.assign(names, names + count);
    else EXPECT_EQ(count, 0);
    if (want_subs) {
      r.sub_null = subs == nullptr;
      if (subs) {
        const auto *ids = reinterpret_cast<const int32_t *>(subs);
        r.subs.assign(ids, ids + nsub);
        KWO_MemFree(subs);
      } else {
        EXPECT_EQ(nsub, 0);
      }
    }
    if (names) KWO_MemFree(names);
    return r;
  }
  GLint render_mode() {
    GLint m = 0;
    gl->GetIntegerv(GL_RENDER_MODE, &m);
    return m;
  }
  void leave() {
    KWO_MSG_ERRSTATE es{};
    EXPECT_EQ(t->ReleaseSelect(ctx, 0, &es), 1);
    EXPECT_EQ(ctx->selectBuffer, nullptr);
    EXPECT_EQ(render_mode(), GL_RENDER);
  }
};

// In pixel_view a larger z is nearer (depth (1 - z) / 2).
struct Case {
  const char *what;
  std::vector<Named> quads;
  int32_t ties;
  std::vector<int32_t> names;
  std::vector<int32_t> subs;
};

TEST_F(Select, TablesOfHits) {
  const std::vector<Case> cases = {
      {"three depths, nearest first", {{{1}, 2, 2, 10, 10, 0.0f}, {{2}, 4, 4, 12, 12, 0.5f}, {{3}, 6, 6, 14, 14, -0.5f}},
       0, {2, 1, 3}, {}},
      {"a quad outside the view is no hit", {{{1}, 2, 2, 10, 10, 0.0f}, {{9}, 40, 30, 50, 40, 0.9f}}, 0, {1}, {}},
      {"a quad behind the far plane is no hit", {{{4}, 2, 2, 10, 10, -2.0f}, {{5}, 2, 2, 10, 10, 0.2f}}, 0, {5}, {}},
      {"equal depths keep drawing order with ORDER 0", {{{1}, 2, 2, 10, 10, 0.25f}, {{2}, 4, 4, 12, 12, 0.25f}}, 0,
       {1, 2}, {}},
      {"equal depths come out reversed with ORDER 1",
       {{{1}, 2, 2, 10, 10, 0.25f}, {{2}, 4, 4, 12, 12, 0.25f}, {{3}, 4, 4, 12, 12, 0.25f}}, 1, {3, 2, 1}, {}},
      {"one graphic hit by several parts is listed once at its nearest depth",
       {{{5, 10}, 2, 2, 10, 10, -0.5f}, {{6}, 2, 2, 10, 10, 0.0f}, {{5, 11}, 2, 2, 10, 10, 0.5f}}, 0, {5, 6}, {11}},
      {"the sub-names are those of the nearest record",
       {{{5, 10, 20}, 2, 2, 10, 10, 0.6f}, {{5, 11}, 2, 2, 10, 10, 0.1f}}, 0, {5}, {10, 20}},
      {"a single-name nearest hit gives no sub-names", {{{7}, 2, 2, 10, 10, 0.6f}, {{5, 11}, 2, 2, 10, 10, 0.1f}}, 0,
       {7, 5}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = run(c.quads, c.ties);
    EXPECT_EQ(r.names, c.names);
    EXPECT_EQ(r.subs, c.subs);
    EXPECT_EQ(r.sub_null, c.subs.empty());
    // Back in selection mode with the same buffer after hits.
    EXPECT_EQ(render_mode(), GL_SELECT);
    leave();
  }
}

TEST_F(Select, NoHitLeavesRenderMode) {
  const Result r = run({{{1}, 40, 40, 50, 50, 0.0f}}, 0);
  EXPECT_TRUE(r.names.empty());
  EXPECT_TRUE(r.sub_null);
  EXPECT_EQ(render_mode(), GL_RENDER);
  leave();
}

TEST_F(Select, SecondPassAfterEndSelect) {
  EXPECT_EQ(run({{{1}, 2, 2, 10, 10, 0.0f}}, 0).names, std::vector<int32_t>{1});
  // EndSelect left selection mode on with the same buffer: draw again.
  pixel_view();
  t->PushName(ctx, 8);
  quad(2, 2, 10, 10, 0.0f);
  t->PopName(ctx);
  int32_t count = 0;
  KWO_MSG_ERRSTATE es{};
  int32_t *names = t->EndSelect(ctx, &count, nullptr, nullptr, 0, MSG_RET, &es);
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(names[0], 8);
  KWO_MemFree(names);
  leave();
}

TEST_F(Select, PickMatrixNarrowsTheView) {
  struct PickCase {
    float box[4];
    std::vector<int32_t> names;
  };
  const std::vector<PickCase> cases = {
      {{5.5f, 5.5f, 3, 3}, {1}},
      {{25.5f, 15.5f, 3, 3}, {2}},
      {{17.5f, 5.5f, 3, 3}, {}},
      {{12.0f, 10.0f, 24, 20}, {2, 1}},
  };
  for (const PickCase &c : cases) {
    KWO_MSG_ERRSTATE es{};
    ASSERT_EQ(t->BeginSelect(ctx, MSG_RET, &es), 1);
    t->ResetProjection(ctx);
    t->SetPickMatrix(ctx, c.box);
    t->SetOrtho(ctx, 0, W, H, 0, -1, 1);
    t->ResetModelView(ctx);
    t->PushName(ctx, 1);
    quad(2, 2, 10, 10, 0.0f);
    t->PopName(ctx);
    t->PushName(ctx, 2);
    quad(22, 12, 30, 20, 0.5f);
    t->PopName(ctx);
    int32_t count = 0;
    int32_t *names = t->EndSelect(ctx, &count, nullptr, nullptr, 0, MSG_RET, &es);
    std::vector<int32_t> got;
    if (names) got.assign(names, names + count);
    EXPECT_EQ(got, c.names) << c.box[0] << "," << c.box[1];
    if (names) KWO_MemFree(names);
    leave();
  }
}

TEST_F(Select, OverflowUsesTheCompleteRecords) {
  // 600 one-name records of 4 words: 512 fit in 2048 words.
  std::vector<Named> quads;
  for (int i = 1; i <= 600; i++) quads.push_back({{i}, 2, 2, 10, 10, -0.9f + 1.8f * static_cast<float>(i) / 600.0f});
  const Result r = run(quads, 0);
  ASSERT_EQ(r.names.size(), 512u);
  // The later names are nearer: 512 first, down to 1.
  for (size_t k = 0; k < r.names.size(); k++) EXPECT_EQ(r.names[k], static_cast<int32_t>(512 - k));
  leave();
}

TEST(SelectRecords, CompleteRecordsOfABuffer) {
  struct C {
    std::vector<uint32_t> buf;
    int64_t complete;
  };
  const std::vector<C> cases = {
      {{1, 0, 0, 7}, 1},
      {{1, 0, 0, 7, 2, 0, 0, 8}, 1},        // the second record's last name is cut off
      {{1, 0, 0, 7, 0, 5, 5, 1, 0, 0, 9}, 3},  // a record with no names still counts
      {{5000, 0, 0, 1}, 0},
      {{0xFFFFFFFFu, 0, 0, 1}, 0},
      {{1}, 0},
  };
  for (const C &c : cases) EXPECT_EQ(swr_select_complete(c.buf.data(), static_cast<int64_t>(c.buf.size())), c.complete);
}

TEST(SelectRecords, OverflowWithNoCompleteRecordGivesNothing) {
  const uint32_t buf[4] = {9, 0, 0, 3};
  int32_t count = -1, nsub = -1;
  int32_t *subs = reinterpret_cast<int32_t *>(&count);
  KWO_MSG_ERRSTATE es{};
  EXPECT_EQ(swr_select_collect(buf, 4, -1, false, &count, &subs, &nsub, MSG_RET, &es), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(subs, nullptr);
  EXPECT_EQ(nsub, 0);
}

}  // namespace
