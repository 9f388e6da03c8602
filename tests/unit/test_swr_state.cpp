// The renderer's state slots: colours, depth test and function, line width
// and stipple scaled by resolution, fill patterns, and clip planes with the
// refusals of planes without a normal and of a singular model-view.
#include <cstring>
#include <vector>

#include "kwo/og_palette.h"
#include "kwo/oprimitives.h"
#include "swr_test_context.h"

using swr_test::Renderer;

namespace {

// The tests drive the renderer through its function table and check up to three things: the value
// recorded in the context, the OpenGL state read back, and the pixels. A pixel test sets a
// one-to-one view and clears, sets its state and colour, draws a quad and then reads the buffer.
// The clear comes before a fill pattern or a clip plane is set, so that neither can touch the
// background. Packed colours carry red in the lowest byte.
TEST_F(Renderer, ColourAndColourMask) {
  pixel_view();
  clear_to(0);
  // Unpacks to red 0x40, green 0x80, blue 0xc0. The top byte is 0, yet the recorded alpha must be
  // 255, so alpha does not come from the packed value.
  t->SetColor(ctx, 0x00c08040, 0);
  EXPECT_EQ(ctx->color[3], 255);
  t->SetColorMask(ctx, 0x00ff00ff);  // red and blue written, green kept
  quad(0, 0, W, H);
  t->SetColorMask(ctx, 0x00ffffff);
  EXPECT_EQ(at(5, 5)[0], 0x40);
  EXPECT_EQ(at(5, 5)[1], 0);
  EXPECT_EQ(at(5, 5)[2], 0xc0);
}

TEST_F(Renderer, IndexedColourDrawsTheTableColour) {
  pixel_view();
  clear_to(0);
  ctx->colorModel = 1;
  // With colour model 1 the value is an index. Read as a packed colour, 77 would give red 77 but
  // green 0, so the green check proves the table lookup.
  t->SetColor(ctx, 77, 1);
  quad(0, 0, W, H);
  EXPECT_EQ(at(3, 3)[0], 77);
  EXPECT_EQ(at(3, 3)[1], 77);
}

struct DepthCase {
  // Follows OpenGL's order from 1, never, to 8, always. With z = 0.5 the quad lies at depth 0.25,
  // so function 2, less, draws it over 0.5; with z = -0.5 it lies at 0.75 and is rejected.
  int32_t func;
  float z;  // quad depth in the window: (1 - z) / 2
  bool drawn_over_half;  // over a depth buffer of 0.5
};

TEST_F(Renderer, DepthFunctionsDecideAgainstTheBuffer) {
  const DepthCase cases[] = {{1, 0.5f, false}, {2, 0.5f, true},   {2, -0.5f, false}, {3, 0.0f, true},
                             {4, 0.0f, true},  {5, -0.5f, true},  {5, 0.5f, false},  {6, 0.0f, false},
                             {7, 0.0f, true},  {8, -0.9f, true}};
  pixel_view();
  t->SetDepthTest(ctx, 1);
  t->SetDepthWrite(ctx, 0);
  EXPECT_TRUE(ctx->flags & KWO_DS_DEPTHTEST);
  EXPECT_FALSE(ctx->flags & KWO_DS_DEPTHWRITE);
  for (const DepthCase &c : cases) {
    t->SetDepthFunc(ctx, 8);
    gl->ClearDepth(0.5);
    // OpenGL's clear honours the depth mask, so writing must be on here or the buffer would not be
    // refilled with 0.5. It goes off again so that the quad leaves the buffer alone.
    t->SetDepthWrite(ctx, 1);
    clear_to(0);
    t->SetDepthWrite(ctx, 0);
    t->SetDepthFunc(ctx, c.func);
    EXPECT_EQ(ctx->depthFunc, c.func);
    t->SetColor(ctx, 0x000000ff, 0);
    quad(0, 0, W, H, c.z);
    EXPECT_EQ(at(4, 4)[0] == 255, c.drawn_over_half) << c.func << " " << c.z;
  }
  // Index 0 keeps OpenGL's function but is recorded.
  t->SetDepthFunc(ctx, 3);
  // Function 3 was set just before so that the kept value is GL_EQUAL; OpenGL's default, GL_LESS,
  // could not be told from a reset.
  t->SetDepthFunc(ctx, 0);
  GLint f = 0;
  gl->GetIntegerv(GL_DEPTH_FUNC, &f);
  EXPECT_EQ(f, GL_EQUAL);
  EXPECT_EQ(ctx->depthFunc, 0);
  t->SetDepthTest(ctx, 0);
  EXPECT_FALSE(gl->IsEnabled(GL_DEPTH_TEST));
}

// The expected width is points * 35.2778 / resolution without its fraction, and at least 1. One
// point at 4.233333 is 8.33, giving 8; one point at 100 is 0.35, giving 1.
struct ThickCase {
  double resolution;
  float points;
  int32_t pixels;
};

TEST_F(Renderer, ThicknessScalesPointsToPixels) {
  const ThickCase cases[] = {{35.27777777777778, 1.0f, 1}, {4.233333, 1.0f, 8}, {35.27777777777778, 2.5f, 2},
                             {100.0, 1.0f, 1},             {11.7, 3.0f, 9},    {35.27777777777778, 0.0f, 1}};
  for (const ThickCase &c : cases) {
    ctx->resolution[0] = ctx->resolution[1] = c.resolution;
    // BeginUse sets the recorded width back to 0, so no case depends on the width the previous one
    // left.
    t->BeginUse(ctx, MSG_RET, nullptr);
    t->SetThickness(ctx, c.points);
    EXPECT_EQ(ctx->lineWidth, c.pixels) << c.resolution << " " << c.points;
    GLfloat w = 0;
    gl->GetFloatv(GL_LINE_WIDTH, &w);
    EXPECT_EQ(w, static_cast<float>(c.pixels));
  }
}

// At this resolution 1 point is 8.33 pixels and 1.01 points is 8.42. Both come to 8, so the second
// call changes nothing and must leave no marker.
TEST_F(Renderer, SameThicknessTwiceGivesOneMarker) {
  GLfloat fb[32] = {};
  gl->FeedbackBuffer(32, GL_3D, fb);
  gl->RenderMode(GL_FEEDBACK);
  ctx->flags |= KWO_DS_FEEDBACK;
  ctx->resolution[0] = 4.233333;
  t->SetThickness(ctx, 1.0f);
  t->SetThickness(ctx, 1.01f);
  ctx->flags &= ~KWO_DS_FEEDBACK;
  // Leaving feedback mode returns the number of floats written. A pass-through entry takes two,
  // token and value, so 4 means one marker: 700 and the width, which keeps its fraction.
  ASSERT_EQ(gl->RenderMode(GL_RENDER), 4);
  EXPECT_EQ(fb[1], 700.0f);
  EXPECT_NEAR(fb[3], 35.27777777777778 / 4.233333, 1e-4);
}

TEST_F(Renderer, LineStyleStippleAndSolid) {
  // The low 16 bits are the stipple pattern, 0x00F0, and the bits above them the repeat factor, 3.
  t->SetLineStyle(ctx, 0x000300F0);
  EXPECT_EQ(ctx->lineStyle, 0x000300F0u);
  EXPECT_TRUE(gl->IsEnabled(GL_LINE_STIPPLE));
  GLint pattern = 0, repeat = 0;
  gl->GetIntegerv(GL_LINE_STIPPLE_PATTERN, &pattern);
  gl->GetIntegerv(GL_LINE_STIPPLE_REPEAT, &repeat);
  EXPECT_EQ(pattern, 0xF0);
  EXPECT_EQ(repeat, 3);
  t->SetLineStyle(ctx, 0xFFFFFFFFu);
  // All ones is recorded as pattern 0xFFFF with repeat 1. That is a solid line, so stippling is
  // switched off.
  EXPECT_EQ(ctx->lineStyle, 0x1FFFFu);
  EXPECT_FALSE(gl->IsEnabled(GL_LINE_STIPPLE));
}

TEST_F(Renderer, ShadingCullingAntialiasAndFog) {
  t->SetShading(ctx, 1);
  GLint v = 0;
  gl->GetIntegerv(GL_SHADE_MODEL, &v);
  EXPECT_EQ(v, GL_SMOOTH);
  t->SetShading(ctx, 0);
  gl->GetIntegerv(GL_SHADE_MODEL, &v);
  EXPECT_EQ(v, GL_FLAT);
  t->SetCulling(ctx, 2);
  gl->GetIntegerv(GL_CULL_FACE_MODE, &v);
  EXPECT_EQ(v, GL_FRONT);
  EXPECT_TRUE(gl->IsEnabled(GL_CULL_FACE));
  t->SetCulling(ctx, 7);  // not a mode: nothing changes
  EXPECT_TRUE(gl->IsEnabled(GL_CULL_FACE));
  t->SetCulling(ctx, 0);
  EXPECT_FALSE(gl->IsEnabled(GL_CULL_FACE));
  t->SetAntialias(ctx, 3);
  gl->GetIntegerv(GL_LINE_SMOOTH_HINT, &v);
  EXPECT_EQ(v, GL_NICEST);
  EXPECT_EQ(ctx->antialias, 3);
  t->SetDepthCue(ctx, 1.0f, 3.0f, 0x000000ff);
  EXPECT_TRUE(gl->IsEnabled(GL_FOG));
  GLfloat fog[4];
  gl->GetFloatv(GL_FOG_COLOR, fog);
  EXPECT_EQ(fog[0], 1.0f);
  EXPECT_EQ(fog[2], 0.0f);
  // Both distances are 2, which leaves no range for the fog to build up over, and the call turns
  // fog off.
  t->SetDepthCue(ctx, 2.0f, 2.0f, 0);
  EXPECT_FALSE(gl->IsEnabled(GL_FOG));
}

// ---- fill patterns (the record the polygons hand over)

igFillPattern pattern(int32_t style, float spacing, float thick) {
  // Zeroes the mask as well, which checker_mask needs because it merely ORs bits in.
  igFillPattern f{};
  f.style = style;
  f.spacing = spacing;
  f.thickness = thick;
  return f;
}

TEST_F(Renderer, HatchWithoutSpacingFillsSolidAndEnds) {
  // No gap can remain between bands in these cases: the spacing is zero or negative, or the
  // thickness of 2 exceeds the spacing of 1.
  const igFillPattern cases[] = {pattern(1, 0, 0), pattern(1, 0.0f, 1.0f), pattern(1, 1.0f, 2.0f),
                                 pattern(1, -3.0f, 0.0f)};
  for (const igFillPattern &f : cases) {
    // Switched on beforehand, so the check shows that SetFillPattern turns it off and not just
    // that it was never on.
    gl->Enable(GL_STENCIL_TEST);
    t->SetFillPattern(ctx, &f);
    EXPECT_FALSE(gl->IsEnabled(GL_STENCIL_TEST));
    EXPECT_FALSE(gl->IsEnabled(GL_POLYGON_STIPPLE));
  }
}

TEST_F(Renderer, TinyHatchSpacingStepsAtLeastAPixel) {
  pixel_view();
  clear_to(0);
  // At 72 dpi this spacing is a millionth of a pixel. Stepping by it would take millions of bands
  // for a few rows, hence the minimum step of one pixel.
  igFillPattern f = pattern(1, 1e-6f, 1e-7f);
  t->SetFillPattern(ctx, &f);  // ends, one band a pixel at most
  EXPECT_TRUE(gl->IsEnabled(GL_STENCIL_TEST));
  t->SetFillPattern(ctx, nullptr);
  EXPECT_FALSE(gl->IsEnabled(GL_STENCIL_TEST));
}

TEST_F(Renderer, HatchDrawsBandsAtTheSpacing) {
  pixel_view();
  clear_to(0);
  igFillPattern f = pattern(1, 4.0f, 1.0f);  // 72 dpi: bands 1 pixel thick every 4 pixels
  t->SetFillPattern(ctx, &f);
  t->SetColor(ctx, 0x000000ff, 0);
  quad(0, 0, W, H);
  t->SetFillPattern(ctx, nullptr);
  int inked = 0;
  // Counts the drawn rows in one column: one row in four must carry ink. The loop after it checks
  // that row 4 is uniform, so the bands run horizontally.
  for (int y = 0; y < H; ++y) inked += at(10, y)[0] == 255;
  EXPECT_EQ(inked, H / 4);
  for (int x = 0; x < W; ++x) EXPECT_EQ(at(x, 4)[0], at(0, 4)[0]) << x;
}

// A row is 4 bytes with the leftmost pixel in the lowest bit, and the pattern repeats every 32
// pixels. Pixel (13, 33) is row 1, byte 5, bit 5.
bool bit_of(const igFillPattern &f, int x, int y) { return (f.mask[(y % 32) * 4 + (x % 32) / 8] >> (x % 8)) & 1; }

// Cells 2 wide and 3 high show up swapped axes, and the full column at x = 5 breaks the symmetry,
// so mirrored bits show up too. At (5, 3) the checker alone would leave the bit clear.
igFillPattern checker_mask() {
  igFillPattern f = pattern(2, 0, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if (((x / 2) + (y / 3)) % 2 == 0 || x == 5) f.mask[y * 4 + x / 8] |= static_cast<UCHAR>(1u << (x % 8));
  return f;
}

TEST_F(Renderer, BitPatternOnAScreenIsAReversedStipple) {
  pixel_view();
  clear_to(0);
  const igFillPattern f = checker_mask();
  // OpenGL by default takes a stipple byte's highest bit as the leftmost pixel, while the mask
  // keeps the leftmost in the lowest, so the bits of each byte must be reversed on the way.
  t->SetFillPattern(ctx, &f);
  EXPECT_TRUE(gl->IsEnabled(GL_POLYGON_STIPPLE));
  t->SetColor(ctx, 0x000000ff, 0);
  quad(0, 0, W, H);
  t->SetFillPattern(ctx, nullptr);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) ASSERT_EQ(at(x, y)[0] == 255, bit_of(f, x, y)) << x << "," << y;
}

TEST_F(Renderer, BitPatternAt300DpiIsZoomedIntoTheStencil) {
  // OpenGL's stipple is fixed at one bit a pixel and cannot be zoomed, so the pattern goes through
  // the stencil. Each bit covers 4 by 4 pixels: pixel (9, 5) shows bit (2, 1).
  ctx->resolution[0] = ctx->resolution[1] = 35.27777777777778 / 4;  // 288 dpi: zoom 4
  pixel_view();
  clear_to(0);
  const igFillPattern f = checker_mask();
  t->SetFillPattern(ctx, &f);
  EXPECT_TRUE(gl->IsEnabled(GL_STENCIL_TEST));
  EXPECT_FALSE(gl->IsEnabled(GL_POLYGON_STIPPLE));
  t->SetColor(ctx, 0x000000ff, 0);
  quad(0, 0, W, H);
  t->SetFillPattern(ctx, nullptr);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) ASSERT_EQ(at(x, y)[0] == 255, bit_of(f, x / 4, y / 4)) << x << "," << y;
}

// ---- clip planes

TEST_F(Renderer, ClipPlaneKeepsTheNegativeSide) {
  pixel_view();
  clear_to(0);
  const double plane[4] = {1, 0, 0, -10.5};  // x <= 10.5 survives
  // The result is the number of planes held before the call, that is the index where the new ones
  // start.
  EXPECT_EQ(t->SetClipPlanes(ctx, 1, plane), 0);
  EXPECT_EQ(ctx->clipPlaneCount, 1);
  t->SetColor(ctx, 0x000000ff, 0);
  quad(0, 0, W, H);
  EXPECT_EQ(at(9, 5)[0], 255);
  EXPECT_EQ(at(12, 5)[0], 0);
  double back[8];
  // OpenGL keeps the side where the equation is positive, so the plane is stored negated, as -x +
  // 10.5. Two planes are asked for though one is set; the unused one reads as zeros.
  t->GetClipPlanes(ctx, 0, 2, back);
  EXPECT_EQ(back[0], -1.0);
  EXPECT_EQ(back[3], 10.5);
  EXPECT_EQ(back[4], 0.0);
  t->ResetClipPlanes(ctx, 0, 1);
  EXPECT_EQ(ctx->clipPlaneCount, 0);
  EXPECT_FALSE(gl->IsEnabled(GL_CLIP_PLANE0));
}

TEST_F(Renderer, PlaneWithoutNormalIsRefused) {
  // The first and third planes have a zero normal and are skipped. The middle one moves down into
  // slot 0, which is why its negated normal is read back from there.
  const double planes[12] = {0, 0, 0, 1, 1, 0, 0, -3, 0, 0, 0, 0};
  EXPECT_EQ(t->SetClipPlanes(ctx, 3, planes), 0);
  EXPECT_EQ(ctx->clipPlaneCount, 1);
  double back[4];
  t->GetClipPlanes(ctx, 0, 1, back);
  EXPECT_EQ(back[0], -1.0);
  t->ResetClipPlanes(ctx, 0, 1);
}

TEST_F(Renderer, PlanesBeyondTheLimitStopOnce) {
  GLint max = 0;
  gl->GetIntegerv(GL_MAX_CLIP_PLANES, &max);
  std::vector<double> planes;
  for (int i = 0; i < max + 2; ++i) planes.insert(planes.end(), {0.0, 1.0, 0.0, -1.0 - i});
  // The first max planes are taken and the last two dropped, and the call still returns its start
  // index. The next call starts at max and adds nothing.
  EXPECT_EQ(t->SetClipPlanes(ctx, static_cast<int16_t>(max + 2), planes.data()), 0);
  EXPECT_EQ(ctx->clipPlaneCount, max);
  EXPECT_EQ(t->SetClipPlanes(ctx, 1, planes.data()), max);
  EXPECT_EQ(ctx->clipPlaneCount, max);
  t->DisableClipPlanes(ctx, 0, static_cast<int16_t>(max));
  for (int i = 0; i < max; ++i) EXPECT_FALSE(gl->IsEnabled(GL_CLIP_PLANE0 + i));
  // The arguments are a first index and a count, so planes 1 and 2 come on while their neighbours
  // 0 and 3 stay off.
  t->EnableClipPlanes(ctx, 1, 2);
  EXPECT_FALSE(gl->IsEnabled(GL_CLIP_PLANE0));
  EXPECT_TRUE(gl->IsEnabled(GL_CLIP_PLANE1));
  EXPECT_TRUE(gl->IsEnabled(GL_CLIP_PLANE2));
  EXPECT_FALSE(gl->IsEnabled(GL_CLIP_PLANE3));
  t->ResetClipPlanes(ctx, 0, static_cast<int16_t>(max));
  EXPECT_EQ(ctx->clipPlaneCount, 0);
}

TEST_F(Renderer, ManagedModelViewCarriesThePlane) {
  // Model-view scales x by 2: the plane x = 3 in model space is x = 6 in eye space.
  double *m = ctx->matrixManager->modelView.top->m;
  KWO_MMIdentity_d(m);
  m[0] = 2;
  // This flag makes SetClipPlanes carry the plane through the matrix manager's model-view.
  ctx->flags |= KWO_DS_MMMODELVIEW;
  const double plane[4] = {1, 0, 0, -3};
  t->SetClipPlanes(ctx, 1, plane);
  ASSERT_EQ(ctx->clipPlaneCount, 1);
  pixel_view();  // OpenGL's model-view is identity: eye = pixel coordinates
  clear_to(0);
  t->SetColor(ctx, 0x000000ff, 0);
  quad(0, 0, W, H);
  // Pixel 5 has its centre at 5.5, inside x = 6, and pixel 7 at 7.5, outside. A plane left at x =
  // 3 would have cut both.
  EXPECT_EQ(at(5, 5)[0], 255);
  EXPECT_EQ(at(7, 5)[0], 0);
  t->ResetClipPlanes(ctx, 0, 1);
  // A singular model-view refuses every plane of the call.
  std::memset(m, 0, 16 * sizeof(double));
  // A plane is carried by the inverse of the matrix, and an all-zero matrix has none.
  EXPECT_EQ(t->SetClipPlanes(ctx, 1, plane), 0);
  EXPECT_EQ(ctx->clipPlaneCount, 0);
  ctx->flags &= ~KWO_DS_MMMODELVIEW;
}

}  // namespace
