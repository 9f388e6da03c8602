// The renderer's text helpers and the FreeType text path on a real OSMesa
// context: the vector-output handle table, the library's user count and
// face cache, and the rendered image of empty and selected texts.
#include <algorithm>

#include "devservices/ds_freetype.h"
#include "kwo/ds_image.h"
#include "kwo/ds_text.h"
#include "swr_test_context.h"
#include "swrender/swr.h"

namespace {

using swr_test::Renderer;

TEST_F(Renderer, VectorHandleTableGrowsByTen) {
  EXPECT_EQ(ctx->vectorHandleCapacity, 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(dsAddVectorHandle(ctx, MSG_RET, nullptr), i);
  EXPECT_EQ(ctx->vectorHandleCapacity, 10);
  EXPECT_EQ(dsAddVectorHandle(ctx, MSG_RET, nullptr), 10);
  EXPECT_EQ(ctx->vectorHandleCapacity, 20);
  EXPECT_EQ(ctx->vectorHandleCount, 11);
  KWO_MemFree(ctx->vectorHandles);
  ctx->vectorHandles = nullptr;
  ctx->vectorHandleCount = ctx->vectorHandleCapacity = 0;
}

TEST_F(Renderer, FreeTypeLibraryLivesWithItsUsers) {
  KWO_ftShutdown();
  KWO_FreeTypeAcquire();
  KWO_FreeTypeAcquire();
  EXPECT_EQ(KWO_ftUsers(), 2);
  void *a = KWO_ftFaceForName("Helvetica");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(KWO_ftFaceForName("HELVETICA"), a) << "a name in another case reuses the face";
  EXPECT_EQ(KWO_ftFaceCount(), 1);
  KWO_ftRelease();
  EXPECT_EQ(KWO_ftUsers(), 1);
  EXPECT_EQ(KWO_ftFaceCount(), 1) << "one user left keeps the faces";
  KWO_ftRelease();
  EXPECT_EQ(KWO_ftUsers(), 0);
  EXPECT_EQ(KWO_ftFaceCount(), 0);
  KWO_ftRelease();
  EXPECT_EQ(KWO_ftUsers(), 0) << "never below 0";
}

struct Rendered {
  int32_t w = 0, h = 0;
  std::vector<unsigned char> alpha;
};

class FreeTypeText : public Renderer {
 protected:
  void SetUp() override {
    Renderer::SetUp();
    KWO_ftShutdown();
    KWO_FreeTypeAcquire();
    ASSERT_TRUE(KWO_DSSetFont(ctx, "Helvetica", 0, 1));
    KWO_DSSetFontSize(ctx, 20.0f);
  }
  void TearDown() override {
    KWO_ftShutdown();
    Renderer::TearDown();
  }
  Rendered render(const char *text, const KWO_FT_RENDER_OPTIONS &o, KWO_DS_TEXT_CACHE **keep = nullptr) {
    Rendered r;
    KWO_DS_TEXT_CACHE *c = KWO_DSCreateText(ctx, text, 0, 0, nullptr, MSG_RET, nullptr);
    EXPECT_NE(c, nullptr);
    if (!c) return r;
    EXPECT_EQ(ftRenderText(ctx, c, &o, 20.0f, MSG_RET, nullptr), 1);
    auto *tex = static_cast<KWO_DS_TEXTURE *>(c->texture);
    EXPECT_NE(tex, nullptr);
    EXPECT_NE(c->polygonCache, nullptr);
    if (tex) {
      r.w = tex->width;
      r.h = tex->height;
      const auto *p = static_cast<const unsigned char *>(tex->data);
      for (int32_t i = 0; i < r.w * r.h; ++i) r.alpha.push_back(p[2 * i + 1]);
    }
    if (keep) *keep = c;
    else KWO_DSDestroyText(ctx, c, MSG_RET, nullptr);
    return r;
  }
};

TEST_F(FreeTypeText, EmptyTextWithCursorInvertsEveryPixel) {
  KWO_FT_RENDER_OPTIONS o{};
  o.draw_cursor = 1;
  Rendered r = render("", o);
  // Box 0..2 by 0..20: used 4 x 22 in a 4 x 32 texture.
  EXPECT_EQ(r.w, 4);
  EXPECT_EQ(r.h, 32);
  EXPECT_TRUE(std::all_of(r.alpha.begin(), r.alpha.end(), [](unsigned char a) { return a == 255; }));
  o.draw_cursor = 0;
  r = render("", o);
  EXPECT_TRUE(std::all_of(r.alpha.begin(), r.alpha.end(), [](unsigned char a) { return a == 0; }));
}

TEST_F(FreeTypeText, NegativeSelectionCoversTheCharactersBeforeTheStart) {
  auto selection = [&](int32_t start, int32_t length) {
    KWO_FT_RENDER_OPTIONS o{};
    o.selection_start = start;
    o.selection_length = length;
    return render("abcd", o).alpha;
  };
  const std::vector<unsigned char> none = selection(0, 0), back = selection(2, -2), first = selection(0, 2),
                                   last = selection(2, 2);
  EXPECT_NE(back, none) << "something is highlighted";
  EXPECT_EQ(back, first) << "start 2, length -2 selects offsets 0 and 1";
  EXPECT_NE(back, last);
}

}  // namespace
