// KWOgrImage drawing through a recording device table: what the image hands
// to CreateImageCache (description, blend word, flags, the SUB_RECT copy),
// the cache kept while clean, new data offered to SetImageData, rebuilt when
// dirty or declined, a failing cache skipped and tried again, and the named
// rectangle drawn while picking.
#include <cstring>
#include <string>
#include <vector>

#include "kwo/ds_image.h"
#include "kwo/ds_polygon.h"
#include "kwo/og_dest.h"
#include "kwo/oprimitives.h"
#include "oprimitives/op_image.h"

#include "kwo_test_env.h"
#include "kwo_test_objects.h"

namespace {

// Puts a recording device behind a KWOgrSrcDest and draws the image held in the variable UT_IM
// through it. The suite setup fills g_table with the default entries and then replaces the image,
// polygon and name calls; SetUp makes lookup answer that table for IMAGETEST and creates the
// device. Each draw passes the image to KWO_GrImageDrawSelf, whose device calls land in the rec_
// functions and leave their traces in globals that SetUp resets. g_fail_create and g_decline
// choose how the device answers.
struct Made {
  KWO_DS_IMAGE desc{};
  KWO_DS_IMAGE_CACHE_ARGS args{};
  unsigned char first = 0;
};

std::vector<std::string> g_log;
std::vector<Made> g_made;
int g_set_data = 0, g_destroyed = 0, g_drawn = 0, g_polys = 0;
bool g_fail_create = false, g_decline = false;
DIST g_table;

void *rec_create(KWO_DS_CONTEXT *, const void *im, const void *, const void *a, int, KWO_MSG_ERRSTATE *es) {
  if (g_fail_create) {
    // A failing create fills the error state and returns null. It is not recorded, so g_made
    // counts successful caches only.
    KWO_MessageSyscode2(KWO_M_INTERR, 0, 0, MSG_SUPPRESS, es, "test device out of image memory");
    return nullptr;
  }
  Made m;
  m.desc = *static_cast<const KWO_DS_IMAGE *>(im);
  m.args = *static_cast<const KWO_DS_IMAGE_CACHE_ARGS *>(a);
  // The first byte is taken before a handed-over copy is freed just below. After that the recorded
  // data pointer may dangle, so tests look at first and never follow desc.data.
  m.first = m.desc.data ? *static_cast<const unsigned char *>(m.desc.data) : 0;
  // A handed-over copy is the cache's: this device frees it at once.
  if (m.args.free_data) KWO_MemFree(static_cast<KWO_DS_IMAGE *>(const_cast<void *>(im))->data);
  g_made.push_back(m);
  g_log.push_back("CreateImageCache");
  // The handle is a small heap integer, which rec_destroy deletes.
  return new int(static_cast<int>(g_made.size()));
}
void rec_destroy(KWO_DS_CONTEXT *, void *c, int, KWO_MSG_ERRSTATE *) {
  ++g_destroyed;
  delete static_cast<int *>(c);
}
int rec_set_data(KWO_DS_CONTEXT *, void *, const void *im, int32_t free_data, int, KWO_MSG_ERRSTATE *) {
  ++g_set_data;
  auto *d = static_cast<KWO_DS_IMAGE *>(const_cast<void *>(im));
  // A handed-over copy is consumed whether the new data is accepted or declined. The answer 0 is
  // what sends the image back to CreateImageCache.
  if (free_data && d->data) KWO_MemFree(d->data);
  return g_decline ? 0 : 1;
}
void rec_draw_image(KWO_DS_CONTEXT *, void *, const void *) {
  ++g_drawn;
  g_log.push_back("DrawImage");
}
void *rec_poly(KWO_DS_CONTEXT *, const void *p, int32_t, int, KWO_MSG_ERRSTATE *) {
  const auto *d = static_cast<const KWO_DS_POLYGON *>(p);
  g_log.push_back("CreatePolygonCache " + std::to_string(d->vertex_count));
  return new int(0);
}
void rec_poly_destroy(KWO_DS_CONTEXT *, void *c, int, KWO_MSG_ERRSTATE *) { delete static_cast<int *>(c); }
void rec_poly_draw(KWO_DS_CONTEXT *, void *, int32_t, KWO_MSG_ERRSTATE *) {
  ++g_polys;
  g_log.push_back("DrawPolygon");
}
void rec_push(KWO_DS_CONTEXT *, int32_t) { g_log.push_back("PushName"); }
void rec_pop(KWO_DS_CONTEXT *) { g_log.push_back("PopName"); }

DIST *lookup(const char *name) { return std::strcmp(name, "IMAGETEST") == 0 ? &g_table : nullptr; }

class OpImageDraw : public kwo_test::TempSession {
 protected:
  static void SetUpTestSuite() {
    kwo_test::TempSession::SetUpTestSuite();
    std::memset(&g_table, 0, sizeof g_table);
    // The defaults have to go in before the recorders, which they would otherwise overwrite.
    KWO_DS_CopyDefaultTable(&g_table);
    g_table.name = "IMAGETEST";
    g_table.CreateImageCache = rec_create;
    g_table.DestroyImageCache = rec_destroy;
    g_table.SetImageData = rec_set_data;
    g_table.DrawImage = rec_draw_image;
    g_table.CreatePolygonCache = rec_poly;
    g_table.DestroyPolygonCache = rec_poly_destroy;
    g_table.DrawPolygon = rec_poly_draw;
    g_table.PushName = rec_push;
    g_table.PopName = rec_pop;
  }
  void SetUp() override {
    kwo_test::TempSession::SetUp();
    g_log.clear();
    g_made.clear();
    g_set_data = g_destroyed = g_drawn = g_polys = 0;
    g_fail_create = g_decline = false;
    // Installed before the device is created, because the name IMAGETEST is resolved through it.
    // The previous lookup is kept for TearDown to put back.
    old_ = igSrcDestSetDeviceLookup(lookup);
    KWO_HVID id = kwo_test::new_object("KWOgrSrcDest");
    made_.push_back(id);
    dest_ = KWO_HeapVarHashFind(id);
    ASSERT_EQ(igSrcDestCreateDevice(dest_, "IMAGETEST", MSG_LONGJMP, nullptr), 1);
    dev_ = igSrcDestDev(dest_);
    ASSERT_NE(dev_, nullptr);
  }
  void TearDown() override {
    // The image goes before the destination, so that the device is still there when the image's
    // cache is given up.
    run("if n_elements(ut_im) then obj_destroy, ut_im & ut_im = 0");
    for (KWO_HVID id : made_) kwo_test::destroy(id);
    made_.clear();
    igSrcDestSetDeviceLookup(old_);
    kwo_test::TempSession::TearDown();
  }
  static int run(const std::string &s) { return KWO_ExecuteStr(s.c_str()); }
  void draw() {
    // Looked up at each draw, since a test may have put another image in the variable.
    KWO_VARIABLE *v = KWO_GetVarAddr("UT_IM");
    ASSERT_TRUE(v && v->type == TYP_OBJREF);
    KWO_GrImageDrawSelf(KWO_HeapVarHashFind(v->value.hvid), dest_, nullptr);
  }

  igDeviceLookupFn old_ = nullptr;
  std::vector<KWO_HVID> made_;
  KWO_HEAPVAR *dest_ = nullptr;
  KWO_DS_CONTEXT *dev_ = nullptr;
};

TEST_F(OpImageDraw, DescriptionAndArguments) {
  ASSERT_EQ(run("ut_im = OBJ_NEW('KWOgrImage', bindgen(3, 40, 30), BLEND_FUNCTION=[3, 4], CHANNEL='FF00FF'x, "
                "ORDER=1, INTERPOLATE=1, TILE_BORDER_SIZE=5, INTERNAL_DATA_TYPE=1)"),
            1);
  draw();
  ASSERT_EQ(g_made.size(), 1u);
  const Made &m = g_made[0];
  EXPECT_EQ(m.desc.width, 40);
  EXPECT_EQ(m.desc.height, 30);
  EXPECT_EQ(m.desc.channels, 3);
  // The channel dimension comes first in the array, so one row is 3 bytes times 40 pixels.
  EXPECT_EQ(m.desc.stride, 120);
  EXPECT_EQ(m.desc.interleave, 0);
  EXPECT_EQ(m.desc.indexed, 4) << "RGB format code";
  EXPECT_EQ(m.desc.type, TYP_BYTE);
  EXPECT_EQ(m.desc.border, 5);
  EXPECT_EQ(m.desc.precision, 1);
  EXPECT_EQ(m.desc.tile_width, 1024);
  // 3 * 16 + 4 * 256 = 48 + 1024 = 1072.
  EXPECT_EQ(m.args.blend, 1072) << "3 in bits 4-7, 4 in bits 8-11";
  EXPECT_EQ(m.args.channel_mask, 0xFF00FF);
  EXPECT_EQ(m.args.flip, 1);
  EXPECT_EQ(m.args.interpolate, 1);
  EXPECT_EQ(m.args.free_data, 0);
  EXPECT_EQ(g_drawn, 1);
}

TEST_F(OpImageDraw, SubRectCopiesItsPartOrDrawsTheWholeImage) {
  // (SUB_RECT, width, height, handed over, first value)
  struct Case {
    const char *rect;
    int w, h, copy, first;
  } cases[] = {
      {"[10, 10, 1000, 1000]", 90, 40, 1, (10 * 100 + 10) % 256},
      {"[3, 2, 4, 5]", 4, 5, 1, (2 * 100 + 3) % 256},
      {"[200, 0, 10, 10]", 100, 50, 0, 0},
      {"[0, 60, 10, 10]", 100, 50, 0, 0},
      {"[0, 0, 0, 0]", 100, 50, 0, 0},
  };
  // A rectangle that reaches past the image is clipped: from 10, 10 in a 100 by 50 image, 1000 by
  // 1000 becomes 90 by 40, and its first value is 1010 modulo 256, or 242. One that starts outside
  // or has no size falls back to the whole image, which is passed without a copy.
  for (const Case &c : cases) {
    g_made.clear();
    ASSERT_EQ(run(std::string("ut_im = OBJ_NEW('KWOgrImage', bindgen(100, 50), SUB_RECT=") + c.rect + ")"), 1);
    draw();
    ASSERT_EQ(g_made.size(), 1u) << c.rect;
    EXPECT_EQ(g_made[0].desc.width, c.w) << c.rect;
    EXPECT_EQ(g_made[0].desc.height, c.h) << c.rect;
    // The rows of the copy are packed, so the stride is the clipped width and not the 100 of the
    // source.
    EXPECT_EQ(g_made[0].desc.stride, c.w) << c.rect;
    EXPECT_EQ(g_made[0].args.free_data, c.copy) << c.rect;
    EXPECT_EQ(g_made[0].first, c.first) << c.rect;
    run("obj_destroy, ut_im");
  }
}

TEST_F(OpImageDraw, CacheKeptNewDataInPlaceRebuiltWhenDirty) {
  ASSERT_EQ(run("ut_im = OBJ_NEW('KWOgrImage', bytarr(3, 4, 4))"), 1);
  draw();
  draw();
  EXPECT_EQ(g_made.size(), 1u) << "kept while clean";
  ASSERT_EQ(run("ut_im->SetProperty, DATA=bytarr(3, 4, 4) + 1b"), 1);
  draw();
  EXPECT_EQ(g_set_data, 1) << "new data offered in place";
  EXPECT_EQ(g_made.size(), 1u);
  g_decline = true;
  ASSERT_EQ(run("ut_im->SetProperty, DATA=bytarr(3, 4, 4) + 2b"), 1);
  draw();
  EXPECT_EQ(g_set_data, 2);
  // Data the device declines costs a full rebuild in the same draw, so the image still appears.
  EXPECT_EQ(g_made.size(), 2u) << "declined: rebuilt";
  EXPECT_EQ(g_made[1].first, 2);
  ASSERT_EQ(run("ut_im->SetProperty, ORDER=1"), 1);
  draw();
  EXPECT_EQ(g_made.size(), 3u) << "a drawing property rebuilds";
  ASSERT_EQ(run("ut_im->SetProperty, LOCATION=[5, 5]"), 1);
  draw();
  EXPECT_EQ(g_made.size(), 3u) << "placement does not";
  // All six draws reached the device, whichever way the cache was obtained. Three caches were made
  // and two destroyed, because the last one stays with the image.
  EXPECT_EQ(g_drawn, 6);
  EXPECT_EQ(g_destroyed, 2);
}

TEST_F(OpImageDraw, FailingCacheIsSkippedAndTriedAgain) {
  ASSERT_EQ(run("ut_im = OBJ_NEW('KWOgrImage', bytarr(2, 2))"), 1);
  g_fail_create = true;
  draw();
  // The failure does not stop the draw call with an error, and it leaves nothing behind that would
  // block the next attempt.
  EXPECT_EQ(g_drawn, 0);
  g_fail_create = false;
  draw();
  EXPECT_EQ(g_made.size(), 1u);
  EXPECT_EQ(g_drawn, 1);
}

TEST_F(OpImageDraw, PickingDrawsANamedRectangle) {
  ASSERT_EQ(run("ut_im = OBJ_NEW('KWOgrImage', bytarr(2, 2))"), 1);
  // Selecting is a flag on the device context, so it is set around this one draw and taken off
  // again before the checks and TearDown.
  dev_->flags |= KWO_DS_SELECTING;
  g_log.clear();
  draw();
  dev_->flags &= ~KWO_DS_SELECTING;
  // The cache is still built while picking, but the image itself is not drawn. A four-cornered
  // polygon stands in for it, between PushName and PopName so that a hit is tied to the name.
  const std::vector<std::string> want = {"CreateImageCache", "PushName", "CreatePolygonCache 4", "DrawPolygon",
                                         "PopName"};
  EXPECT_EQ(g_log, want);
  EXPECT_EQ(g_drawn, 0);
}

TEST_F(OpImageDraw, OneRowImagesAreNotDrawn) {
  ASSERT_EQ(run("ut_im = OBJ_NEW('KWOgrImage', bytarr(3, 8), /IMAGE_1D)"), 1);
  draw();
  // The image is passed over before any cache is asked for, not merely left undrawn.
  EXPECT_TRUE(g_made.empty());
  EXPECT_EQ(g_drawn, 0);
}

}  // namespace
