// The renderer's table: its form and extension, and the context slots
// (clear, device information, use and teardown) drawing into OSMesa.
#include <cstring>
#include <string>
#include <vector>

#include "kwo/og_palette.h"

#include "swr_test_context.h"

using swr_test::fresh_default;
using swr_test::Renderer;

namespace {

// The tests first build renderer tables and check their layout: where the extension lies, which
// defaults are saved and the viewport limit. They then call the slots on the fixture's context and
// compare the outcome with the pixels, with OpenGL's own answers or with its feedback buffer.
// Recording markers takes two switches together, OpenGL's feedback mode and the context's feedback
// flag, and both are undone before the buffer is judged. Tables that a test makes itself are freed
// by that test.
struct FormCase {
  uintptr_t flags;
  size_t ext_words;  // 0: slot 138 points at the table itself
  // Chooses which initialiser the extension is compared with. With both flags given, the window
  // form wins.
  bool window;
};

// Built on the plain session, because the test makes its own table for each set of flags and needs
// no drawing context.
class SwrForm : public kwo_test::TempSession, public ::testing::WithParamInterface<FormCase> {};

TEST_P(SwrForm, ExtensionFollowsSlot141AndIsFilled) {
  const FormCase c = GetParam();
  DIST *t = KWO_DS_MesaInit(fresh_default(c.flags));
  ASSERT_NE(t, nullptr);
  // The renderer's table starts with the common one, so the same pointer also reaches the saved
  // defaults and the viewport limit behind it.
  auto *r = reinterpret_cast<KWO_DS_RENDERER_DIST *>(t);
  EXPECT_STREQ(t->name, "Mesa3D");
  if (c.ext_words == 0) {
    EXPECT_EQ(t->extension, static_cast<void *>(t));
  } else {
    // The offset counts pointers, not bytes: the extension begins right after the
    // KWO_DS_RENDERER_WORDS words of the renderer's table.
    EXPECT_EQ(t->extension, static_cast<void *>(reinterpret_cast<void **>(t) + KWO_DS_RENDERER_WORDS));
  }
  if (c.window) {
    // Zeroed before the initialiser runs, so that the bytewise comparison has defined contents
    // even for bytes the initialiser leaves alone.
    KWO_DS_WINEXT want{};
    KWO_DS_WinInit(&want);
    EXPECT_EQ(std::memcmp(t->extension, &want, sizeof want), 0);
  } else if (c.ext_words) {
    KWO_DS_PRINTEXT want{};
    KWO_DS_PrintInit(&want);
    EXPECT_EQ(std::memcmp(t->extension, &want, sizeof want), 0);
  }
  // The defaults are kept before their slots are overwritten.
  DIST def{};
  KWO_DS_CopyDefaultTable(&def);
  EXPECT_EQ(r->savedCreateTexture, def.CreateTexture);
  EXPECT_EQ(r->savedSetViewport, def.SetViewport);
  // The slot itself must differ from the default while the saved copy equals it: the renderer
  // replaces SetViewport but can still reach the original.
  EXPECT_NE(t->SetViewport, def.SetViewport);
  EXPECT_GT(r->maxViewport[0], 0);
  EXPECT_GT(r->maxViewport[1], 0);
  KWO_MemFree(t);
}

INSTANTIATE_TEST_SUITE_P(Flags, SwrForm,
                         ::testing::Values(FormCase{0, 0, false}, FormCase{KWO_DS_FLAG_WINEXT, 9, true},
                                           FormCase{KWO_DS_FLAG_PRINTEXT, 3, false},
                                           FormCase{KWO_DS_FLAG_WINEXT | KWO_DS_FLAG_PRINTEXT, 9, true}));

TEST_F(Renderer, SecondTableKeepsTheMaximumViewport) {
  DIST *t2 = KWO_DS_MesaInit(fresh_default());
  ASSERT_NE(t2, nullptr);
  const auto *a = reinterpret_cast<KWO_DS_RENDERER_DIST *>(t);
  const auto *b = reinterpret_cast<KWO_DS_RENDERER_DIST *>(t2);
  EXPECT_EQ(a->maxViewport[0], b->maxViewport[0]);
  EXPECT_EQ(a->maxViewport[1], b->maxViewport[1]);
  GLint dims[2] = {0, 0};
  gl->GetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  EXPECT_EQ(a->maxViewport[0], dims[0]);
  // The fixture owns t, so the test frees just the table it made.
  KWO_MemFree(t2);
}

TEST_F(Renderer, BeginUseResetsLineStateAndMaterial) {
  // These four values differ from what BeginUse sets, so each check below shows a real reset.
  ctx->shininess = 3;
  ctx->lineWidth = 7;
  ctx->lineStyle = 9;
  ctx->alpha = 0.2f;
  EXPECT_EQ(t->BeginUse(ctx, MSG_RET, nullptr), 1);
  EXPECT_EQ(ctx->shininess, 25.0f);
  // SetThickness gives at least 1, so after this 0 the next thickness counts as a change and is
  // passed on.
  EXPECT_EQ(ctx->lineWidth, 0);
  EXPECT_EQ(ctx->lineStyle, 0u);
  EXPECT_EQ(ctx->alpha, 1.0f);
  EXPECT_EQ(t->EndUse(ctx, MSG_RET, nullptr), 1);
  EXPECT_EQ(t->InstanceSupported(ctx, MSG_RET, nullptr), 1);
  EXPECT_EQ(t->ActivateShader(ctx, nullptr, nullptr, nullptr), 0);
  t->SetPrimitiveClass(ctx, 2);
  t->SetStencilFill(ctx, 1);
  EXPECT_EQ(ctx->primitiveClass, 2);
  EXPECT_EQ(ctx->stencilFill, 1);
}

TEST_F(Renderer, ClearFillsTheViewportWithTheColour) {
  clear_to(0x00406080);  // red 0x80, green 0x60, blue 0x40
  // Reads the four corners, which a clear that stopped short of any edge would miss.
  for (int y : {0, H - 1})
    for (int x : {0, W - 1}) {
      EXPECT_EQ(at(x, y)[0], 0x80);
      EXPECT_EQ(at(x, y)[1], 0x60);
      EXPECT_EQ(at(x, y)[2], 0x40);
    }
  uint32_t want = 0;
  // The clear colour is recorded as the colour's four bytes in memory order, so they are copied
  // and not shifted together.
  std::memcpy(&want, ctx->color, 4);
  EXPECT_EQ(ctx->clearColor, want);
}

TEST_F(Renderer, ClearWithARectangleTouchesOnlyIt) {
  clear_to(0x000000ff);
  t->SetColor(ctx, 0x0000ff00, 0);
  // Left, bottom, width and height: columns 4 to 11 and rows 2 to 7. The reads below take two
  // opposite corners inside, then the first pixel beyond the right, left and top edges.
  const int32_t r[4] = {4, 2, 8, 6};
  t->Clear(ctx, r, 0);
  EXPECT_EQ(at(4, 2)[1], 255);
  EXPECT_EQ(at(11, 7)[1], 255);
  EXPECT_EQ(at(12, 7)[0], 255);
  EXPECT_EQ(at(3, 2)[0], 255);
  EXPECT_EQ(at(4, 8)[0], 255);
  // The scissor test is put back as it was.
  EXPECT_FALSE(gl->IsEnabled(GL_SCISSOR_TEST));
}

TEST_F(Renderer, ClearWithAnEmptyRectangleUsesTheViewport) {
  clear_to(0x000000ff);
  const float vp[4] = {2, 2, 10, 6};
  t->SetViewport(ctx, vp);
  // Done after SetViewport, so that the clear runs without a scissor whatever that call left
  // behind.
  gl->Disable(GL_SCISSOR_TEST);
  t->SetColor(ctx, 0x0000ff00, 0);
  // A width of 0 makes the rectangle empty even though its height is 3.
  const int32_t empty[4] = {20, 10, 0, 3};
  t->Clear(ctx, empty, 0);
  EXPECT_FALSE(gl->IsEnabled(GL_SCISSOR_TEST));
  // No scissor: the whole buffer is cleared, whatever the viewport.
  EXPECT_EQ(at(0, 0)[1], 255);
  EXPECT_EQ(at(W - 1, H - 1)[1], 255);
  GLint v[4];
  gl->GetIntegerv(GL_VIEWPORT, v);
  EXPECT_EQ(v[2], 10);
}

TEST_F(Renderer, SelectionAndFeedbackClearNothing) {
  for (uint32_t bit : {static_cast<uint32_t>(KWO_DS_SELECTING), static_cast<uint32_t>(KWO_DS_FEEDBACK)}) {
    clear_to(0x000000ff);
    ctx->flags |= bit;
    GLfloat fb[64] = {};
    if (bit == KWO_DS_FEEDBACK) {
      gl->FeedbackBuffer(64, GL_3D, fb);
      gl->RenderMode(GL_FEEDBACK);
    }
    // The buffer is red from the first clear, so a green pixel afterwards would show that this one
    // had drawn.
    clear_to(0x0000ff00);
    if (bit == KWO_DS_FEEDBACK) {
      const GLint n = gl->RenderMode(GL_RENDER);
      // 706, the viewport, then the clear colour: each value its own token.
      ASSERT_EQ(n, 16);
      // The last three are green 0x0000ff00 as floats from 0 to 1. Values sit at odd positions in
      // the buffer, each behind its token.
      const float want[8] = {706, 0, 0, W, H, 0, 1, 0};
      for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(fb[2 * i], GL_PASS_THROUGH_TOKEN);
        EXPECT_FLOAT_EQ(fb[2 * i + 1], want[i]) << i;
      }
    }
    // Must be cleared before the next round, or its first clear would be suppressed as well.
    ctx->flags &= ~bit;
    EXPECT_EQ(at(5, 5)[0], 255) << bit;
    EXPECT_EQ(at(5, 5)[1], 0) << bit;
  }
}

// In feedback mode each slot leaves its marker token and values for the
// vector writer, in that order.
struct MarkerCase {
  const char *what;
  void (*call)(DIST *, KWO_DS_CONTEXT *);
  // Empty means that the call must write nothing at all.
  std::vector<float> want;
};

TEST_F(Renderer, FeedbackMarkersCarryTheirValues) {
  const MarkerCase cases[] = {
      {"projection identity", [](DIST *t, KWO_DS_CONTEXT *c) { t->ResetProjection(c); }, {705}},
      {"pick projection", [](DIST *t, KWO_DS_CONTEXT *c) { t->BeginProjection(c); }, {704, 0, 0, W, H}},
      {"depth function", [](DIST *t, KWO_DS_CONTEXT *c) { t->SetDepthFunc(c, 4); }, {707, GL_LEQUAL}},
      {"depth function 0", [](DIST *t, KWO_DS_CONTEXT *c) { t->SetDepthFunc(c, 0); }, {707, 0}},
      {"line style", [](DIST *t, KWO_DS_CONTEXT *c) { t->SetLineStyle(c, 0x0002AAAA); }, {701, 0xAAAA, 2}},
      {"thickness", [](DIST *t, KWO_DS_CONTEXT *c) { t->SetThickness(c, 3.0f); }, {700, 3}},
      {"fill pattern (none in feedback)",
       [](DIST *t, KWO_DS_CONTEXT *c) {
         igPatternFill f{};
         f.style = 1;
         f.spacing = 4;
         f.thick = 1;
         t->SetFillPattern(c, &f);
       },
       {}},
  };
  for (const MarkerCase &c : cases) {
    // Resets the line style and width, so that the calls under test count as changes and leave
    // their markers. It runs before feedback starts, so nothing it does is counted.
    t->BeginUse(ctx, MSG_RET, nullptr);
    GLfloat fb[64] = {};
    gl->FeedbackBuffer(64, GL_3D, fb);
    gl->RenderMode(GL_FEEDBACK);
    ctx->flags |= KWO_DS_FEEDBACK;
    c.call(t, ctx);
    ctx->flags &= ~KWO_DS_FEEDBACK;
    const GLint n = gl->RenderMode(GL_RENDER);
    // Two floats per marker value: a line style of 0x0002AAAA gives 701, 0xAAAA and 2, so 6.
    // OpenGL returns a negative number if the buffer overflows, which fails here too.
    ASSERT_EQ(n, static_cast<GLint>(2 * c.want.size())) << c.what;
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(fb[2 * i], GL_PASS_THROUGH_TOKEN) << c.what;
      EXPECT_FLOAT_EQ(fb[2 * i + 1], c.want[i]) << c.what << " value " << i;
    }
    EXPECT_FALSE(gl->IsEnabled(GL_STENCIL_TEST)) << c.what;
  }
}

TEST_F(Renderer, IndexedClearUsesTheColourTable) {
  ctx->colorModel = 1;
  t->SetColor(ctx, 100, 1);
  // An empty rectangle, so the clear is not confined to a part of the buffer.
  const int32_t all[4] = {0, 0, 0, 0};
  t->Clear(ctx, all, 0);
  // Without a palette the table is the grey ramp.
  EXPECT_EQ(at(1, 1)[0], 100);
  EXPECT_EQ(at(1, 1)[2], 100);
  // An index the map does not cover sets no clear colour.
  int32_t map[2] = {200, 10};
  ctx->colorIndexMap = map;
  ctx->indexMapCount = 2;
  t->SetColor(ctx, 1, 1);
  t->Clear(ctx, all, 0);
  EXPECT_EQ(at(1, 1)[0], 10);
  t->SetColor(ctx, 5, 1);
  t->Clear(ctx, all, 0);
  EXPECT_EQ(at(1, 1)[0], 10);
  // The map is a local array, so the context must not keep pointing at it once the test returns.
  ctx->colorIndexMap = nullptr;
}

TEST_F(Renderer, DeviceInfoStringsNeedRoomForTheTerminator) {
  const std::string name = reinterpret_cast<const char *>(gl->GetString(GL_RENDERER));
  std::string buf(name.size() + 1, 'x');
  // One byte short: the call must return 0 and leave the buffer untouched, not write a shortened
  // name.
  EXPECT_EQ(t->GetDeviceInfo(ctx, 0, buf.data(), static_cast<int32_t>(name.size())), 0);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(t->GetDeviceInfo(ctx, 0, buf.data(), static_cast<int32_t>(buf.size())), 1);
  EXPECT_STREQ(buf.c_str(), name.c_str());
  char empty[1] = {'x'};
  // The answer to code 11 is an empty string, so one byte, the terminator, is enough.
  EXPECT_EQ(t->GetDeviceInfo(ctx, 11, empty, 1), 1);
  EXPECT_EQ(empty[0], '\0');
}

struct InfoCase {
  int32_t code;
  GLenum query;  // 0: the answer is `fixed`
  // Number of 32-bit values in the answer. The size passed is in bytes, so 4 * n is just enough
  // and one byte less is refused.
  int n;
  int32_t fixed;
};

TEST_F(Renderer, DeviceInfoNumbersFollowOpenGL) {
  const InfoCase cases[] = {{3, GL_MAX_TEXTURE_SIZE, 2, 0}, {4, GL_MAX_VIEWPORT_DIMS, 2, 0},
                            {5, GL_MAX_CLIP_PLANES, 1, 0},  {6, 0, 1, 1},
                            {7, GL_MAX_TEXTURE_SIZE, 2, 0}, {8, 0, 1, 0},
                            {12, 0, 1, 0},                  {15, 0, 1, 0}};
  for (const InfoCase &c : cases) {
    // A value that no case expects, so an entry left unwritten shows up in the comparison.
    int32_t got[2] = {-5, -5};
    ASSERT_EQ(t->GetDeviceInfo(ctx, c.code, got, 4 * c.n), 1) << c.code;
    EXPECT_EQ(t->GetDeviceInfo(ctx, c.code, got, 4 * c.n - 1), 0) << c.code;
    GLint want[2] = {c.fixed, c.fixed};
    if (c.query) gl->GetIntegerv(c.query, want);
    // OpenGL gives one number for the texture limit, while the slot reports it twice, as width and
    // height.
    if (c.query == GL_MAX_TEXTURE_SIZE) want[1] = want[0];
    for (int i = 0; i < c.n; ++i) EXPECT_EQ(got[i], want[i]) << c.code;
  }
  int32_t v = 0;
  // Codes 16 and -1 are refused although the buffer has room, so the 0 comes from the code and not
  // the size.
  EXPECT_EQ(t->GetDeviceInfo(ctx, 16, &v, 4), 0);
  EXPECT_EQ(t->GetDeviceInfo(ctx, -1, &v, 4), 0);
}

TEST_F(Renderer, DestroyContextFreesTheInstanceBuffer) {
  // Handed to the context, which from here on has to free it.
  ctx->instanceBuffer = KWO_MemAlloc(64, "instance", MSG_RET);
  t->DestroyContext(ctx, MSG_RET, nullptr);
  ctx = nullptr;  // the sanitizer build reports a leak if the buffer stayed
}

}  // namespace
