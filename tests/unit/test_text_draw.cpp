// The renderer's text helpers and the FreeType text path on a real OSMesa
// context: the vector-output handle table, the library's user count and
// face cache, and the rendered image of empty and selected texts.
#include <algorithm>
#include <cmath>
#include <string>

#include "devservices/ds_freetype.h"
#include "devservices/truetype.h"
#include "kwo/ds_image.h"
#include "kwo/ds_vector.h"
#include "kwo/ograph.h"
#include "oannotation/an_text.h"
#include "kwo/ds_text.h"
#include "swr_test_context.h"
#include "swrender/swr.h"

namespace {

using swr_test::Renderer;

// Handles are indexes counted from 0, and the table gets room for ten more when it is full: ten
// entries fit a capacity of 10, the eleventh raises it to 20.
TEST_F(Renderer, VectorHandleTableGrowsByTen) {
  EXPECT_EQ(ctx->vectorHandleCapacity, 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(KWO_VectorAddHandle(ctx, KWO_VEC_HANDLE_TEXT, nullptr, 0, MSG_RET, nullptr), i);
  EXPECT_EQ(ctx->vectorHandleCapacity, 10);
  // The context serves here just as a non-null pointer whose identity can be checked.
  EXPECT_EQ(KWO_VectorAddHandle(ctx, KWO_VEC_HANDLE_IMAGE, ctx, 1, MSG_RET, nullptr), 10);
  ASSERT_NE(KWO_VectorHandle(ctx, 10), nullptr);
  EXPECT_EQ(KWO_VectorHandle(ctx, 10)->record, ctx);
  // Lookups are bounded by the number of handles in use, 11, not by the capacity of 20.
  EXPECT_EQ(KWO_VectorHandle(ctx, 11), nullptr);
  EXPECT_EQ(ctx->vectorHandleCapacity, 20);
  EXPECT_EQ(ctx->vectorHandleCount, 11);
  // The test frees the table itself and clears all three fields, so that nothing after it follows
  // a freed pointer.
  KWO_MemFree(ctx->vectorHandles);
  ctx->vectorHandles = nullptr;
  ctx->vectorHandleCount = ctx->vectorHandleCapacity = 0;
}

TEST_F(Renderer, FreeTypeLibraryLivesWithItsUsers) {
  // Drops users left by other tests, so the counts below start from 0.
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
  // The last release also empties the face cache, so a face pointer must not be kept beyond it.
  EXPECT_EQ(KWO_ftUsers(), 0);
  EXPECT_EQ(KWO_ftFaceCount(), 0);
  KWO_ftRelease();
  EXPECT_EQ(KWO_ftUsers(), 0) << "never below 0";
}

// A copy of the texture's size and alpha bytes, w x h of them, which stays usable after the text
// and its texture are destroyed.
struct Rendered {
  int32_t w = 0, h = 0;
  std::vector<unsigned char> alpha;
};

class FreeTypeText : public Renderer {
 protected:
  // The base class has to create the context before a font can be selected on it. The shutdown
  // followed by one acquire gives each test exactly one library user, whatever ran before.
  void SetUp() override {
    Renderer::SetUp();
    KWO_tt_Init();
    KWO_ftShutdown();
    KWO_FreeTypeAcquire();
    ASSERT_TRUE(KWO_DSSetFont(ctx, "Helvetica", 0, 1));
    KWO_DSSetFontSize(ctx, 20.0f);
  }
  // Shuts the library down outright, so a test need not balance its acquires, and does so while
  // the context still exists.
  void TearDown() override {
    KWO_ftShutdown();
    Renderer::TearDown();
  }
  // Creates the text, renders it at size 20 and copies the alpha out of the resulting texture. If
  // the text cannot be created the result stays empty, with a size of 0 x 0.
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
      // The texture has two bytes per pixel, and alpha is the second of them.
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
  // The height is padded from 22 to the next power of two. The pixel check below covers all 4 x 32
  // pixels, so the padding rows must be inverted too.
  EXPECT_EQ(r.h, 32);
  EXPECT_TRUE(std::all_of(r.alpha.begin(), r.alpha.end(), [](unsigned char a) { return a == 255; }));
  o.draw_cursor = 0;
  r = render("", o);
  EXPECT_TRUE(std::all_of(r.alpha.begin(), r.alpha.end(), [](unsigned char a) { return a == 0; }));
}

TEST_F(FreeTypeText, NegativeSelectionCoversTheCharactersBeforeTheStart) {
  // Text, font and size are the same for each call, so differing alpha can only come from the
  // selection.
  auto selection = [&](int32_t start, int32_t length) {
    KWO_FT_RENDER_OPTIONS o{};
    o.selection_start = start;
    o.selection_length = length;
    return render("abcd", o).alpha;
  };
  // A negative length runs backwards from the start: 2 and -2 cover offsets 0 and 1, while 2 and 2
  // cover offsets 2 and 3.
  const std::vector<unsigned char> none = selection(0, 0), back = selection(2, -2), first = selection(0, 2),
                                   last = selection(2, 2);
  EXPECT_NE(back, none) << "something is highlighted";
  EXPECT_EQ(back, first) << "start 2, length -2 selects offsets 0 and 1";
  EXPECT_NE(back, last);
}

}  // namespace

namespace {

// DrawText on the real context: one character two thirds of the buffer high.
class DrawTextOn : public swr_test::Renderer {
 protected:
  // Owned by the fixture and destroyed in TearDown, so a test that destroys it early must also set
  // it to null.
  KWO_DS_TEXT_CACHE *text = nullptr;
  // The drawing colour is set both through the renderer and in the context's own fields, white on
  // black, so drawn pixels stand out when counted.
  void SetUp() override {
    Renderer::SetUp();
    KWO_tt_Init();  // other tests leave another engine installed
    pixel_view();
    clear_to(0x000000);
    t->SetColor(ctx, 0xFFFFFF, 0);
    ctx->color[0] = ctx->color[1] = ctx->color[2] = 255;
  }
  // The text and the handle table are released first because both need the context, which the base
  // class then takes down.
  void TearDown() override {
    if (text) KWO_DSDestroyText(ctx, text, MSG_RET, nullptr);
    if (ctx->vectorHandles) KWO_MemFree(ctx->vectorHandles);
    ctx->vectorHandles = nullptr;
    Renderer::TearDown();
  }
  // The font and its size are set before the text is created. An earlier text is overwritten, not
  // freed, so it must be destroyed before a second call.
  void make(const char *font, int hershey, const char *s) {
    ASSERT_TRUE(KWO_DSSetFont(ctx, font, hershey, 0));
    KWO_DSSetFontSize(ctx, 20.0f);
    text = KWO_DSCreateText(ctx, s, 0, 0, nullptr, MSG_RET, nullptr);
    ASSERT_NE(text, nullptr);
  }
  // Places the text origin at pixel (4, 4) and makes one text unit 16 pixels, then counts the
  // pixels whose red is above 100. The push and pop keep the transformation from piling up when a
  // test draws twice.
  int draw_and_count() {
    gl->PushMatrix();
    gl->Translated(4, 4, 0);
    gl->Scaled(16, 16, 1);
    t->DrawText(ctx, text, MSG_RET, nullptr);
    gl->PopMatrix();
    int n = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) n += at(x, y)[0] > 100;
    return n;
  }
};

TEST_F(DrawTextOn, TrueTypeGlyphsAreFilledTriangles) {
  make("Helvetica", 0, "H");
  ctx->fontKind = KWO_DS_FONT_TRUETYPE;
  const int n = draw_and_count();
  // An H of cap height 0.72 em over 0.6 em: its two stems and bar.
  EXPECT_GT(n, 25);
  // 16 x 16 is the whole em square in pixels, which an H must not fill.
  EXPECT_LT(n, 16 * 16);
  EXPECT_GT(at(6, 10)[0], 100) << "left stem";
  // The cap height ends near 4 + 0.72 x 16 = 15.5, well below row 22.
  EXPECT_LT(at(10, 22)[0], 100) << "nothing above the cap height";
}

TEST_F(DrawTextOn, VectorFontsAreStrokesEvenDuringVectorOutput) {
  make("Hershey*3", 3, "H");
  // Vector output is on, yet the strokes must still reach the pixels and leave the handle table
  // empty.
  ctx->flags |= KWO_DS_FEEDBACK;
  EXPECT_GT(draw_and_count(), 10);
  EXPECT_EQ(ctx->vectorHandleCount, 0) << "strokes are never recorded";
}

TEST_F(DrawTextOn, VectorOutputRecordsOutlineTextUnlessAskedToDrawIt) {
  make("Helvetica", 0, "H");
  ctx->flags |= KWO_DS_FEEDBACK;
  ctx->fontName = "Helvetica";
  EXPECT_EQ(draw_and_count(), 0) << "recorded, not drawn";
  ASSERT_EQ(ctx->vectorHandleCount, 1);
  ASSERT_NE(KWO_VectorHandle(ctx, 0), nullptr);
  EXPECT_EQ(KWO_VectorHandle(ctx, 0)->kind, KWO_VEC_HANDLE_TEXT);
  // The handle refers to the text itself, so the text has to stay alive for as long as the handle
  // is used.
  EXPECT_EQ(KWO_VectorHandle(ctx, 0)->record, text);
  EXPECT_TRUE(ctx->vectorOptions & 0x40);
  // The recording draw stores font, size, model-view and viewport in the text, so it can be placed
  // later, when the matrices have changed.
  EXPECT_STREQ(text->fontName, "Helvetica");
  EXPECT_FLOAT_EQ(text->fontSize, 20.0f);
  // The 16 comes from the scaling in draw_and_count, which has popped its matrix by now.
  EXPECT_FLOAT_EQ(text->modelView[0], 16.0f) << "the model-view of the draw";
  EXPECT_FLOAT_EQ(text->viewport[2], static_cast<float>(W));
  // With this option on, the second draw fills pixels and adds no handle, so the count stays at
  // the one from the first draw.
  ctx->vectorOptions |= 0x20;
  EXPECT_GT(draw_and_count(), 25) << "drawn as triangles when asked";
  EXPECT_EQ(ctx->vectorHandleCount, 1);
}

TEST_F(DrawTextOn, PostScriptTextBeyondLatin1IsDrawnAsGeometry) {
  ctx->flags |= KWO_DS_FEEDBACK;
  ctx->vectorOptions |= KWO_VEC_POSTSCRIPT;
  ctx->fontName = "Helvetica";
  // The omega is U+03A9, above the Latin-1 limit of U+00FF; the u-umlaut used further down is
  // U+00FC and lies within it.
  make("Helvetica", 0, "H\xCE\xA9");  // H and a capital omega in UTF-8
  ctx->fontKind = KWO_DS_FONT_TRUETYPE;
  EXPECT_GT(draw_and_count(), 25) << "drawn as triangles";
  EXPECT_EQ(ctx->vectorHandleCount, 0) << "and not recorded";
  KWO_DSDestroyText(ctx, text, MSG_RET, nullptr);
  // Cleared because make can return early on a failed assertion, and TearDown would then destroy
  // the old text a second time.
  text = nullptr;
  make("Helvetica", 0, "H\xC3\xBC");  // u-umlaut exists in Latin-1
  ctx->fontKind = KWO_DS_FONT_TRUETYPE;
  draw_and_count();
  // The first text left the count at 0, so this one handle must come from the second.
  ASSERT_EQ(ctx->vectorHandleCount, 1) << "recorded for the writer";
  EXPECT_EQ(KWO_VectorHandle(ctx, 0)->record, text);
}

TEST_F(DrawTextOn, MissingTrueTypeContextDrawsNothing) {
  make("Helvetica", 0, "H");
  void *keep = ctx->trueTypeFont;
  ctx->trueTypeFont = nullptr;
  EXPECT_EQ(draw_and_count(), 0);
  // Put back before TearDown, so that the context is taken down with the font it was given.
  ctx->trueTypeFont = keep;
}

}  // namespace

namespace {

// Drives text objects through interpreter statements: make leaves an object in the variable T, and
// read fetches a string that its statement has stored in R.
class TextSetters : public kwo_test::TempSession {
 protected:
  // The statement has to assign to t. Answers null when T does not hold an object reference, so
  // callers check the result first.
  KWO_HEAPVAR *make(const char *stmt) {
    EXPECT_EQ(KWO_ExecuteStr(stmt), 1) << stmt;
    KWO_VARIABLE *v = KWO_GetVarAddr("T");
    return v && v->type == TYP_OBJREF ? KWO_ogObject(v->value.hvid) : nullptr;
  }
  // Anything but a scalar string in R comes back as an empty string, so a comparison with the
  // expected text fails instead of reading a wrong type.
  std::string read(const char *stmt) {
    KWO_ExecuteStr(stmt);
    KWO_VARIABLE *v = KWO_GetVarAddr("R");
    return v && v->type == TYP_STRING && !(v->flags & VAR_ARRAY) ? KWO_ogText(&v->value.str) : "";
  }
};

TEST_F(TextSetters, StringsAndLocationsAreReplacedInPlace) {
  KWO_HEAPVAR *t = make("t = OBJ_NEW('KWOgrText', ['a', 'b'], LOCATIONS=[[1, 2], [3, 4]])");
  ASSERT_NE(t, nullptr);
  // Indexes count from 0, so 1 replaces 'b', and 2 is the first one past the end.
  igTextSetString(t, "changed", 1);
  igTextSetString(t, "never", 2);  // past the end: a message, nothing changed
  EXPECT_EQ(read("t->GetProperty, STRINGS=s & r = strjoin(s, ' ')"), "a changed");
  const double p[3] = {7, 8, 9};
  igTextSetLocation(t, p, 3, 0);
  EXPECT_EQ(read("t->GetProperty, LOCATIONS=l & r = strjoin([reform(strtrim(l, 2), n_elements(l)), strtrim(size(l, /dimensions), 2)], ' ')"),
            "7.0000000 8.0000000 9.0000000 3.0000000 4.0000000 0.0000000 3 2")
  << "widened to [3, 2], the other location keeps x and y";
  igTextSetLocation(t, p, 4, 0);  // bad coordinate count: nothing changed
  igTextSetLocation(t, p, 2, 5);  // past the end
  EXPECT_EQ(read("t->GetProperty, LOCATIONS=l & r = strjoin(reform(strtrim(l, 2), n_elements(l)), ' ')"),
            "7.0000000 8.0000000 9.0000000 3.0000000 4.0000000 0.0000000");
  EXPECT_EQ(igTextGetStringCount(t), 2);
  // The number names no real object; the test only checks that it is stored. It is set back to 0
  // before the object is destroyed, so the cleanup meets no made-up reference.
  igTextSetSubParent(t, 12345);
  EXPECT_EQ(*static_cast<KWO_HVID *>(KWO_ogTag(t, "SUBPARENT")), 12345u);
  igTextSetSubParent(t, 0);
  KWO_ExecuteStr("OBJ_DESTROY, t");
}

}  // namespace

namespace {

TEST_F(TextSetters, StringBoxSurroundsTheLaidOutString) {
  // The layout needs a destination and a view, so the text is put into a model inside that view
  // before it is measured.
  ASSERT_EQ(KWO_ExecuteStr("b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[200, 100]) & v = OBJ_NEW('KWOgrView') & "
                           "m = OBJ_NEW('KWOgrModel') & v->Add, m"),
            1);
  KWO_HEAPVAR *t = make("t = OBJ_NEW('KWOgrText', ['ab', 'c'], LOCATIONS=[[0.5, 0.25], [0, 0]], ALIGNMENT=0.5) & m->Add, t");
  ASSERT_NE(t, nullptr);
  KWO_HEAPVAR *b = KWO_ogObject(KWO_GetVarAddr("B")->value.hvid);
  KWO_HEAPVAR *v = KWO_ogObject(KWO_GetVarAddr("V")->value.hvid);
  ASSERT_TRUE(b && v);
  double cd[2] = {0, 0};
  // cd goes in as zeros and comes back with the character size used for the layout; the box calls
  // below need it.
  igCacheEntry *e = igTextGetLayout(t, b, v, cd, -1, nullptr, MSG_RET, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_GT(cd[0], 0);
  double L[3], box[24];
  // The box is 8 corners of 3 coordinates: box[0] and box[3] are the x of the first two, box[7]
  // the y of the third and box[14] the z of the fifth.
  igTextGetStringBox(t, 0, e, cd, b, L, 0.0, box);
  EXPECT_DOUBLE_EQ(L[0], 0.5);
  EXPECT_DOUBLE_EQ(L[1], 0.25);
  // Centred on the location, from the baseline up to the height; flat.
  EXPECT_NEAR((box[0] + box[3]) / 2, 0.5, 1e-12);
  EXPECT_DOUBLE_EQ(box[1], 0.25);
  EXPECT_GT(box[7], 0.25);
  EXPECT_DOUBLE_EQ(box[2], box[14]);
  double grown[24];
  igTextGetStringBox(t, 0, e, cd, b, L, 0.5, grown);
  const double h = box[7] - box[1];
  EXPECT_NEAR(grown[0], box[0] - 0.5 * h, 1e-12) << "a gap of half the height on every side";
  EXPECT_NEAR(grown[7], box[7] + 0.5 * h, 1e-12);
  // The flat box gains half the height in front and half behind, so its depth becomes h.
  EXPECT_NEAR(std::fabs(grown[2] - grown[14]), h, 1e-12) << "and in depth";
  double none[24] = {};
  // L still holds 0.5 from the calls before, so the 0 below shows that it was written. Index 5 is
  // past both strings, and no layout entry is passed for it.
  igTextGetStringBox(t, 5, nullptr, cd, b, L, 0.0, none);
  EXPECT_EQ(L[0], 0.0) << "a location past the end is the origin";
  KWO_ExecuteStr("OBJ_DESTROY, [b, v]");
}

}  // namespace
