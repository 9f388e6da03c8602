// The draw traversal over a recording device: band arithmetic, the view's
// device set-up (viewport, volume, erase), the scene's erase decision, the
// double-precision table switch undone after an error, the recursion guard
// and an error raised inside a DRAW method of the language.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kwo/igcolor.h"
#include "kwo/objects.h"
#include "kwo/og_dest.h"
#include "kwo/og_draw.h"
#include "kwo/og_view.h"

#include "kwo_test_env.h"
#include "kwo_test_objects.h"

namespace {

using kwo_test::jump_code;

struct Rec {
  int make = 0, release = 0, begin = 0, end = 0, present = 0, clears = 0, push = 0, pop = 0;
  std::vector<std::vector<int32_t>> clear_rects;  // x, y, w, h, flag
  float viewport[4] = {};
  double ortho[6] = {}, frustum[6] = {};
  int ortho_n = 0, frustum_n = 0;
  int32_t drawable[4] = {0, 0, 0, 0};
  bool clear_fails = false;
  std::vector<uint32_t> colors;
  int supported = 1, created = 0, drawn_instances = 0, last_instance_arg = -1, feedback_begins = 0, feedback_ends = 0;
  int feedback_passes = 1;  // EndFeedback asks for a repeat until this many passes ran
  bool drawing_at_create = false, instance_bit_at_present = false;
  int quality = -1, line_quality = -1;
  float cue[2] = {-1, -1};
  uint32_t cue_color = 0;
};
// Global because the table slots are plain functions with no argument for test state. SetUp
// replaces it with a fresh record, and tests that loop over cases do so themselves.
Rec g;
// One table for the whole suite, so a slot left switched by one test would still be switched in
// the next.
DIST g_table;

int r_make(KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) { return ++g.make, 1; }
void r_release(KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) { g.release++; }
int r_begin(KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) { return ++g.begin, 1; }
int r_end(KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) { return ++g.end, 1; }
// The call is noted before the error is raised, so a failing clear still counts.
void r_clear(KWO_DS_CONTEXT *, const int32_t *r, int32_t flag) {
  g.clears++;
  g.clear_rects.push_back({r[0], r[1], r[2], r[3], flag});
  if (g.clear_fails) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
}
void r_color(KWO_DS_CONTEXT *, uint32_t v, int32_t) { g.colors.push_back(v); }
void r_viewport(KWO_DS_CONTEXT *, const float *vp) { std::memcpy(g.viewport, vp, sizeof g.viewport); }
// Reports an empty rectangle until a test fills it in, which the banding tests do before they
// draw.
void r_drawable(KWO_DS_CONTEXT *, int32_t *r) { std::memcpy(r, g.drawable, sizeof g.drawable); }
void r_ortho(KWO_DS_CONTEXT *, double a, double b, double c, double d, double e, double f) {
  const double v[6] = {a, b, c, d, e, f};
  std::memcpy(g.ortho, v, sizeof v);
  g.ortho_n++;
}
void r_frustum(KWO_DS_CONTEXT *, double a, double b, double c, double d, double e, double f) {
  const double v[6] = {a, b, c, d, e, f};
  std::memcpy(g.frustum, v, sizeof v);
  g.frustum_n++;
}
void r_reset_mv(KWO_DS_CONTEXT *) {}
int r_push(KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) { return ++g.push, 1; }
int r_pop(KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) { return ++g.pop, 1; }

// A refusal passes the caller's action and error state on, so the caller decides whether it jumps
// or is just told 0.
int r_supported(KWO_DS_CONTEXT *, int action, KWO_MSG_ERRSTATE *es) {
  if (!g.supported) KWO_MessageSyscode2(KWO_M_GR2_BADACQUIRE, 0, 0, action, es);
  return g.supported;
}
int r_create_instance(KWO_DS_CONTEXT *dev, int, KWO_MSG_ERRSTATE *) {
  g.created++;
  // Read during the call, because the state of the bit after the draw would not show what it was
  // while the instance was made.
  g.drawing_at_create = (dev->flags & KWO_DS_DRAWING) != 0;
  return 1;
}
int r_draw_instance(KWO_DS_CONTEXT *, int32_t a, int32_t, int32_t) {
  g.drawn_instances++;
  g.last_instance_arg = a;
  return 1;
}
void r_present_noting(KWO_DS_CONTEXT *dev) {
  g.present++;
  g.instance_bit_at_present = (dev->flags & KWO_DS_INSTANCE) != 0;
}
int r_begin_feedback(KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) { return ++g.feedback_begins, 1; }
int r_end_feedback(KWO_DS_CONTEXT *, const int32_t *, int, KWO_MSG_ERRSTATE *) {
  // With feedback_passes at 3 the answers are 0, 0 and 1.
  return ++g.feedback_ends >= g.feedback_passes ? 1 : 0;
}

void r_quality(KWO_DS_CONTEXT *, int32_t q) { g.quality = q; }
void r_line_quality(KWO_DS_CONTEXT *, int32_t q) { g.line_quality = q; }
void r_depth_cue(KWO_DS_CONTEXT *, float a, float b, uint32_t c) {
  g.cue[0] = a;
  g.cue[1] = b;
  g.cue_color = c;
}

// The red, green and blue bytes of a colour the device received.
std::vector<int> rgb(uint32_t v) {
  // Takes the bytes in memory order, which makes the comparison independent of how the packed
  // number reads as an integer.
  UCHAR b[4];
  std::memcpy(b, &v, 4);
  return {b[0], b[1], b[2]};
}

DIST *lookup(const char *name) { return std::strcmp(name, "DRAWDEV") == 0 ? &g_table : nullptr; }

// Classes whose Draw methods misbehave or take notes. recview draws and erases its destination
// from inside the draw, failview raises an error, killview destroys the destination and
// selfkillview itself. reclight and recatom number their draws through a counter in a common
// block. That counter lives on across tests, so only the order of two numbers means something, not
// their size.
const char *kRoutines =
    "pro recview::Draw, dest\n"
    "  self.calls = self.calls + 1\n"
    "  dest->Draw, self\n"
    "  dest->Erase\n"
    "end\n"
    "pro recview__define\n"
    "  void = {recview, inherits KWOgrView, calls: 0L}\n"
    "end\n"
    "pro failview::Draw, dest\n"
    "  message, 'the picture fails'\n"
    "end\n"
    "pro failview__define\n"
    "  void = {failview, inherits KWOgrView}\n"
    "end\n"
    // Atoms that note when they were drawn and whether in the lighting pass.
    "function draw_note, dest, lit\n"
    "  common draw_notes, n\n"
    "  if n_elements(n) eq 0 then n = 0L\n"
    "  n = n + 1\n"
    "  dest->GetProperty, IS_LIGHTING=lit\n"
    "  return, n\n"
    "end\n"
    "pro reclight::Draw, dest, view\n"
    "  self.order = draw_note(dest, lit)\n"
    "  self.lit = lit\n"
    "end\n"
    "pro reclight__define\n"
    "  void = {reclight, inherits KWOgrLight, order: 0L, lit: 0L}\n"
    "end\n"
    "pro recatom::Draw, dest, view\n"
    "  self.order = draw_note(dest, lit)\n"
    "  self.lit = lit\n"
    "end\n"
    "pro killview::Draw, dest\n"
    "  obj_destroy, dest\n"
    "end\n"
    "pro killview__define\n"
    "  void = {killview, inherits KWOgrView}\n"
    "end\n"
    "pro selfkillview::Draw, dest\n"
    "  obj_destroy, self\n"
    "end\n"
    "pro selfkillview__define\n"
    "  void = {selfkillview, inherits KWOgrView}\n"
    "end\n"
    "pro recatom__define\n"
    "  void = {recatom, inherits KWOgrGraphic, order: 0L, lit: 0L}\n"
    "end\n";

class OgDraw : public kwo_test::RoutineSession {
 protected:
  static void SetUpTestSuite() {
    // Defining SetUpTestSuite here hides the base class's one, so it has to be called explicitly.
    kwo_test::RoutineSession::SetUpTestSuite();
    write_routines("draw_classes.pro", kRoutines);
    std::memset(&g_table, 0, sizeof g_table);
    // Fills the table with the default functions first; the assignments below replace some of
    // them, and the rest stay callable.
    KWO_DS_CopyDefaultTable(&g_table);
    g_table.name = "DRAWDEV";
    g_table.MakeCurrent = r_make;
    g_table.ReleaseCurrent = r_release;
    g_table.BeginUse = r_begin;
    g_table.EndUse = r_end;
    g_table.Present = r_present_noting;
    g_table.InstanceSupported = r_supported;
    g_table.CreateInstance = r_create_instance;
    g_table.DrawInstance = r_draw_instance;
    g_table.BeginFeedback = r_begin_feedback;
    g_table.EndFeedback = r_end_feedback;
    g_table.Clear = r_clear;
    g_table.SetViewport = r_viewport;
    g_table.SetColor = r_color;
    g_table.SetQuality = r_quality;
    g_table.SetLineQuality = r_line_quality;
    g_table.SetDepthCue = r_depth_cue;
    g_table.GetDrawableRect = r_drawable;
    g_table.SetOrtho = r_ortho;
    g_table.SetFrustum = r_frustum;
    g_table.ResetModelView = r_reset_mv;
    g_table.PushMatrix = r_push;
    g_table.PopMatrix = r_pop;
  }
  void SetUp() override {
    KWO_TempPoolReset();
    ASSERT_EQ(compile(), 1);
    g = Rec{};
    // The previous lookup is kept so that TearDown can put it back; otherwise later suites would
    // still be offered this table.
    old_ = igSrcDestSetDeviceLookup(lookup);
  }
  void TearDown() override {
    for (KWO_HVID id : made_) kwo_test::destroy(id);
    igSrcDestSetDeviceLookup(old_);
    KWO_TempPoolReset();
  }

  KWO_HEAPVAR *obj(const char *cls) {
    KWO_HVID id = kwo_test::new_object(cls);
    made_.push_back(id);
    return KWO_HeapVarHashFind(id);
  }
  // Makes a destination on the recording device with a client area of w by h pixels, written
  // straight into its field. With banding, a band is at most 512 pixels in either direction.
  KWO_HEAPVAR *dest(float w, float h, bool banding = false) {
    KWO_HEAPVAR *d = obj("KWOgrSrcDest");
    EXPECT_EQ(igSrcDestCreateDevice(d, "DRAWDEV", MSG_LONGJMP, nullptr), 1);
    float *cd = static_cast<float *>(KWO_ogTag(d, "CLIENTDIMENSIONS"));
    cd[0] = w;
    cd[1] = h;
    KWO_DS_CONTEXT *dev = igSrcDestDev(d);
    if (banding) {
      dev->flags |= KWO_DS_BANDED;
      dev->maxBandSize[0] = dev->maxBandSize[1] = 512;
    }
    return d;
  }
  // Fills the caller's cell with an object reference without raising the object's count. The cell
  // must outlive the call it is passed to.
  static KWO_VARIABLE *ref(KWO_VARIABLE *cell, KWO_HVID id) {
    *cell = KWO_VARIABLE{};
    cell->type = TYP_OBJREF;
    cell->value.hvid = id;
    return cell;
  }
  // Calls a method as the interpreter does: under a recovery point, so that
  // its error reaches the caller.
  static void call(KWO_HEAPVAR *self, const char *method, KWO_HEAPVAR *arg) {
    struct Target {
      int marker = 0;
      // Installs a new recovery point and remembers the previous one, which the destructor puts
      // back when the call's scope ends.
      void *prev = KWO_MessageSJE(&marker);
      ~Target() { KWO_MessageSJE(prev); }
    } target;
    KWO_VARIABLE cell;
    // Without an argument object the method is called with zero arguments, as the ERASE test does.
    KWO_VARIABLE *argv[1] = {arg ? ref(&cell, arg->id) : nullptr};
    KWO_ObjCallMethodByString(method, self->id, nullptr, arg ? 1 : 0, argv, nullptr);
  }
  static float *fl(KWO_HEAPVAR *hv, const char *tag) { return static_cast<float *>(KWO_ogTag(hv, tag)); }
  static double *db(KWO_HEAPVAR *hv, const char *tag) { return static_cast<double *>(KWO_ogTag(hv, tag)); }
  static KWO_LONG *lg(KWO_HEAPVAR *hv, const char *tag) { return static_cast<KWO_LONG *>(KWO_ogTag(hv, tag)); }

  // Ids, not pointers, because some tests destroy their objects during the draw and a stored
  // pointer would then dangle.
  std::vector<KWO_HVID> made_;
  igDeviceLookupFn old_ = nullptr;
};

// ---- bands

TEST_F(OgDraw, APictureOf1000By600DrawsInFour512Bands) {
  KWO_HEAPVAR *d = dest(1000, 600, true);
  KWO_HEAPVAR *s = obj("KWOgrScene");
  const int32_t drawable[4] = {0, 0, 1000, 600};
  std::memcpy(g.drawable, drawable, sizeof drawable);
  KWO_DS_CONTEXT *dev = igSrcDestDev(d);
  ASSERT_EQ(igSrcDestBeginDraw(d, s, MSG_LONGJMP, nullptr), 1);
  EXPECT_EQ(dev->bandSize[0], 512);
  EXPECT_EQ(dev->bandSize[1], 512);
  EXPECT_EQ(dev->bandCount[0], 2);
  EXPECT_EQ(dev->bandCount[1], 2);
  EXPECT_TRUE(dev->flags & KWO_DS_DRAWING);
  // Bands run across first, then down. The last column is 1000 - 512 = 488 wide and the last row
  // 600 - 512 = 88 high.
  const float want[4][4] = {{0, 0, 512, 512}, {512, 0, 488, 512}, {0, 512, 512, 88}, {512, 512, 488, 88}};
  for (int b = 0; b < 4; b++) {
    for (int k = 0; k < 4; k++) EXPECT_EQ(dev->bandRect[k], want[b][k]) << "band " << b << " value " << k;
    // igSrcDestNextBand returns 0 while another band has been set up and 1 once the last is done.
    EXPECT_EQ(igSrcDestNextBand(d, s, MSG_LONGJMP, nullptr), b == 3 ? 1 : 0) << "after band " << b;
  }
  EXPECT_TRUE(dev->flags & KWO_DS_DRAWING) << "a banding device keeps the drawing bit after the last band";
  // The argument 0 gives the device back, which also returns the band index to the start for the
  // next draw.
  ASSERT_EQ(igSrcDestSetCurrent(d, 0, MSG_LONGJMP, nullptr), 1);
  EXPECT_EQ(dev->bandIndex, 0);
  EXPECT_EQ(g.release, 1);
}

TEST_F(OgDraw, ADrawOnABandingDevicePresentsEveryBand) {
  KWO_HEAPVAR *d = dest(1000, 600, true);
  KWO_HEAPVAR *s = obj("KWOgrScene");
  const int32_t drawable[4] = {0, 0, 1000, 600};
  std::memcpy(g.drawable, drawable, sizeof drawable);
  call(d, "DRAW", s);
  // Two bands across times two down. The device is made current once for the four of them, not
  // once per band.
  EXPECT_EQ(g.present, 4);
  EXPECT_EQ(g.make, 1);
  EXPECT_EQ(g.release, 1);
  ASSERT_EQ(g.clears, 4) << "a banding device always clears the scene";
  // The clear covers the whole drawable in each band, not the band's own rectangle.
  for (const auto &c : g.clear_rects) EXPECT_EQ(c, (std::vector<int32_t>{0, 0, 1000, 600, 1}));
  EXPECT_EQ(igSrcDestDev(d)->useCount, 0);
}

TEST_F(OgDraw, BandAreaOfAViewIsItsTopRightCornerLimitedToTheClient) {
  // (location, dimensions) -> (bands across, down)
  struct Case {
    float loc[2], dim[2];
    // Bands needed to reach the view's far corner. A view from 400 with width 300 ends at 700,
    // past 512, so two across. One from 900 with width 400 would end at 1300 but is cut to the
    // client's 1000, again two. Zero dimensions stand for the whole client.
    int across, down;
  } cases[] = {{{0, 0}, {0, 0}, 2, 2}, {{100, 50}, {200, 100}, 1, 1}, {{400, 0}, {300, 10}, 2, 1},
               {{900, 550}, {400, 400}, 2, 2}};
  for (const Case &c : cases) {
    KWO_HEAPVAR *d = dest(1000, 600, true);
    KWO_HEAPVAR *v = obj("KWOgrView");
    std::memcpy(fl(v, "LOCATION"), c.loc, sizeof c.loc);
    std::memcpy(fl(v, "DIMENSIONS"), c.dim, sizeof c.dim);
    KWO_DS_CONTEXT *dev = igSrcDestDev(d);
    ASSERT_EQ(igSrcDestBeginDraw(d, v, MSG_LONGJMP, nullptr), 1);
    EXPECT_EQ(dev->bandCount[0], c.across) << c.loc[0];
    EXPECT_EQ(dev->bandCount[1], c.down) << c.loc[0];
    igSrcDestSetCurrent(d, 0, MSG_LONGJMP, nullptr);
  }
}

TEST_F(OgDraw, AnEmptyAreaIsRefused) {
  KWO_HEAPVAR *d = dest(1000, 600, true);
  KWO_HEAPVAR *s = obj("KWOgrScene");
  // A width of zero is enough to make the area empty, whatever the height.
  const int32_t drawable[4] = {0, 0, 0, 600};
  std::memcpy(g.drawable, drawable, sizeof drawable);
  EXPECT_EQ(jump_code([&] { igSrcDestBeginDraw(d, s, MSG_LONGJMP, nullptr); }), KWO_M_GR2_ZEROSCENE);
  // The same refusal with the message suppressed comes back as 0 instead of a jump.
  EXPECT_EQ(igSrcDestBeginDraw(d, s, MSG_SUPPRESS, nullptr), 0);
  EXPECT_EQ(g.make, 0) << "nothing was made current";
}

TEST_F(OgDraw, ADeviceWithoutBandsDrawsOnce) {
  KWO_HEAPVAR *d = dest(300, 200);
  KWO_HEAPVAR *s = obj("KWOgrScene");
  KWO_DS_CONTEXT *dev = igSrcDestDev(d);
  ASSERT_EQ(igSrcDestBeginDraw(d, s, MSG_LONGJMP, nullptr), 1);
  EXPECT_EQ(dev->bandSize[0], 2);
  EXPECT_EQ(dev->bandSize[1], 2);
  // Puts an entry on the alias path first, so that finding the path empty below shows it was
  // cleared.
  igDeviceAliasPath(dev, 77, 0, MSG_LONGJMP, nullptr);
  EXPECT_EQ(igSrcDestNextBand(d, s, MSG_LONGJMP, nullptr), 1);
  // Unlike a banding device, this one drops the drawing bit as soon as its single pass is over.
  EXPECT_FALSE(dev->flags & KWO_DS_DRAWING);
  EXPECT_EQ(dev->drawPathCount, 0) << "the alias path is emptied at the end";
  EXPECT_EQ(dev->drawPath, nullptr);
  igSrcDestSetCurrent(d, 0, MSG_LONGJMP, nullptr);
}

// ---- the view on the device

TEST_F(OgDraw, AViewSetsItsClippedViewportVolumeAndErase) {
  // location, dimensions, projection, transparent -> viewport, volume sent, clears
  struct Case {
    float loc[2], dim[2];
    int proj, transparent;
    float vp[4];
    // With the eye at 4 and clipping at 1 and -1, near is 4 - 1 = 3 and far 4 + 1 = 5. In
    // perspective the sides are given at the near plane, so a half width of 1 shrinks to 1 * 3 / 4
    // = 0.75.
    double vol[6];  // left, right, top, bottom, near, far as sent
  } cases[] = {
      {{0, 0}, {0, 0}, 1, 0, {0, 0, 400, 300}, {-1, 1, 1, -1, 3, 5}},
      {{0, 0}, {0, 0}, 2, 0, {0, 0, 400, 300}, {-0.75, 0.75, 0.75, -0.75, 3, 5}},
      // the width rounds up to whole pixels and the volume widens with it
      {{10, 20}, {100.4f, 50}, 1, 1, {10, 20, 101, 50}, {-1, 101 * 2 / double(100.4f) - 1, 1, -1, 3, 5}},
      // half the viewport lies left of the drawable: the volume keeps the visible half
      {{-200, 0}, {400, 300}, 1, 0, {0, 0, 200, 300}, {0, 1, 1, -1, 3, 5}},
  };
  for (const Case &c : cases) {
    // Reset for each case because the counts below are expected to be exactly 1 or 0.
    g = Rec{};
    KWO_HEAPVAR *d = dest(400, 300);
    KWO_HEAPVAR *v = obj("KWOgrView");
    std::memcpy(fl(v, "LOCATION"), c.loc, sizeof c.loc);
    std::memcpy(fl(v, "DIMENSIONS"), c.dim, sizeof c.dim);
    *lg(v, "PROJECTION") = c.proj;
    *lg(v, "TRANSPARENT") = c.transparent;
    call(d, "DRAW", v);
    for (int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(g.viewport[k], c.vp[k]) << c.loc[0] << " viewport " << k;
    // Projection 2 goes to the device as a frustum, projection 1 as an orthographic volume.
    const double *sent = c.proj == 2 ? g.frustum : g.ortho;
    EXPECT_EQ(c.proj == 2 ? g.frustum_n : g.ortho_n, 1);
    for (int k = 0; k < 6; k++) EXPECT_NEAR(sent[k], c.vol[k], 1e-6) << c.loc[0] << " volume " << k;
    if (c.transparent) {
      EXPECT_EQ(g.clears, 0);
    } else {
      ASSERT_EQ(g.clears, 1);
      // An opaque view clears its clipped viewport and not the whole drawable.
      const std::vector<int32_t> want = {static_cast<int32_t>(c.vp[0]), static_cast<int32_t>(c.vp[1]),
                                         static_cast<int32_t>(c.vp[2]), static_cast<int32_t>(c.vp[3]), 1};
      EXPECT_EQ(g.clear_rects[0], want);
    }
    // The view's push on the matrix stack must be matched by a pop, or the next view would start
    // from its matrix.
    EXPECT_EQ(g.push, 1);
    EXPECT_EQ(g.pop, 1);
    KWO_DS_CONTEXT *dev = igSrcDestDev(d);
    EXPECT_EQ(dev->viewDepth, 0);
    EXPECT_FALSE(dev->flags & KWO_DS_LIGHTPASS);
    // This bit, in contrast to the light pass bit, is still set after the draw.
    EXPECT_TRUE(dev->flags & KWO_DS_VIEWSET);
  }
}

TEST_F(OgDraw, LightsAreDrawnFirstInTheirOwnPass) {
  KWO_HEAPVAR *d = dest(400, 300);
  KWO_HEAPVAR *v = obj("KWOgrView");
  KWO_HEAPVAR *outer = obj("KWOgrModel"), *inner = obj("KWOgrModel");
  KWO_HEAPVAR *atom = obj("recatom"), *light = obj("reclight"), *deep = obj("reclight");
  call(v, "ADD", outer);
  // The atom is added before either light, so drawing the tree in plain order would number it
  // first.
  call(outer, "ADD", atom);
  call(outer, "ADD", light);
  call(outer, "ADD", inner);
  call(inner, "ADD", deep);
  call(d, "DRAW", v);
  // The counter starts at 1, so an ORDER of 0 means the Draw method was never called.
  const KWO_LONG a = *lg(atom, "ORDER"), l = *lg(light, "ORDER"), n = *lg(deep, "ORDER");
  ASSERT_GT(a, 0) << "the atom was drawn";
  ASSERT_GT(l, 0) << "the light was drawn";
  ASSERT_GT(n, 0) << "the nested light was drawn";
  EXPECT_LT(l, a);
  // This light sits in a nested model added after the atom. It still comes first, so the light
  // pass must go through the whole tree before other graphics are drawn.
  EXPECT_LT(n, a);
  EXPECT_EQ(*lg(light, "LIT"), 1);
  EXPECT_EQ(*lg(deep, "LIT"), 1);
  EXPECT_EQ(*lg(atom, "LIT"), 0);
  EXPECT_FALSE(igSrcDestDev(d)->flags & KWO_DS_LIGHTPASS);
}

TEST_F(OgDraw, TheViewSetUpHandsTheDeviceQualityDepthCueEyeAndAngle) {
  // colour model, view colour -> depth cue start, end, colour bytes
  struct Case {
    // The expected distances are the eye's 4 plus the DEPTH_CUE values: 4 + 1 = 5 and 4 + 2 = 6.
    // With colour model 1, or without a view colour, the device gets 0 and 0.
    int model;
    bool colored;
    float start, end;
    std::vector<int> rgb;
  } cases[] = {{0, true, 5, 6, {10, 20, 30}}, {1, true, 0, 0, {0, 0, 0}}, {0, false, 0, 0, {0, 0, 0}}};
  for (const Case &c : cases) {
    g = Rec{};
    KWO_HEAPVAR *d = dest(200, 100);
    *lg(d, "COLORMODEL") = c.model;
    *lg(d, "QUALITY") = 1;
    *lg(d, "LINE_QUALITY") = 2;
    KWO_HEAPVAR *v = obj("KWOgrView");
    const float cue[2] = {1, 2};
    std::memcpy(fl(v, "DEPTH_CUE"), cue, sizeof cue);
    KWO_HVID *color = static_cast<KWO_HVID *>(KWO_ogTag(v, "COLOR"));
    if (c.colored) {
      // The present colour is deleted before the field is overwritten, since the field would no
      // longer lead to it afterwards.
      KWO_HeapVarDelete(*color, nullptr, 0);
      KWO_VARIABLE *bytes = nullptr;
      UCHAR *p = reinterpret_cast<UCHAR *>(KWO_MakeTempVector(TYP_BYTE, 3, KWO_ARR_INI_NOP, &bytes));
      p[0] = 10, p[1] = 20, p[2] = 30;
      *color = KWO_igMakeSingleColorPtr(bytes, 0, MSG_LONGJMP, nullptr);
      // The bytes are a temporary and are given back once the colour has been made from them.
      KWO_Deltmp(bytes);
    } else {
      KWO_HeapVarDelete(*color, nullptr, 0);
      *color = 0;
    }
    call(d, "DRAW", v);
    EXPECT_EQ(g.quality, 1);
    EXPECT_EQ(g.line_quality, 2);
    EXPECT_EQ(g.cue[0], c.start) << "model " << c.model << " coloured " << c.colored;
    EXPECT_EQ(g.cue[1], c.end) << "model " << c.model << " coloured " << c.colored;
    // Equal start and end mean no depth cueing, so the colour is compared only in the case that
    // uses it.
    if (c.start != c.end) EXPECT_EQ(rgb(g.cue_color), c.rgb);
    KWO_DS_CONTEXT *dev = igSrcDestDev(d);
    EXPECT_EQ(std::vector<double>(dev->eye, dev->eye + 3), (std::vector<double>{0, 0, 4}));
    EXPECT_EQ(std::vector<double>(dev->viewRect, dev->viewRect + 4), (std::vector<double>{-1, -1, 2, 2}));
    // The view is 2 high and seen from 4 away, so half the angle has the tangent 1 / 4; the whole
    // is about 0.49 radians.
    EXPECT_FLOAT_EQ(dev->viewAngle, static_cast<float>(2 * std::atan(0.25)));
  }
}

TEST_F(OgDraw, AViewOutsideTheDrawableDrawsNothing) {
  KWO_HEAPVAR *d = dest(400, 300);
  KWO_HEAPVAR *v = obj("KWOgrView");
  // The drawable is 400 wide, so 401 lies one pixel beyond its right edge.
  const float loc[2] = {401, 0}, dim[2] = {50, 50};
  std::memcpy(fl(v, "LOCATION"), loc, sizeof loc);
  std::memcpy(fl(v, "DIMENSIONS"), dim, sizeof dim);
  EXPECT_EQ(igViewIsVisible(v, d), 0);
  // The view's corner meets the drawable's far corner at exactly 400, 300, and no pixel is shared.
  const float touching[2] = {400, 300};
  std::memcpy(fl(v, "LOCATION"), touching, sizeof touching);
  EXPECT_EQ(igViewIsVisible(v, d), 1) << "touching edges count as visible";
  std::memcpy(fl(v, "LOCATION"), loc, sizeof loc);
  call(d, "DRAW", v);
  EXPECT_EQ(g.clears, 0);
  EXPECT_EQ(g.ortho_n, 0);
  EXPECT_EQ(g.present, 1) << "the destination still presents";
}

TEST_F(OgDraw, ViewportInEveryUnits) {
  KWO_HEAPVAR *d = dest(400, 300);
  double *res = db(d, "RESOLUTION");
  res[0] = 25.4;  // in 0.01 mm a pixel: 100 pixels an inch
  res[1] = 12.7;  // 200 pixels an inch
  KWO_HEAPVAR *v = obj("KWOgrView");
  // units, location, dimensions -> pixel rectangle
  struct Case {
    int units;
    // Units 1 are inches: 1 across is 100 pixels and 0.5 up is also 100, at 200 an inch. Units 2
    // are centimetres: 1 up is 1000 / 12.7, about 78.7 pixels. Units 3 are fractions of the
    // client: 0.25 of 400 is 100. In the last case the zero width selects the full 400 by 300.
    float loc[2], dim[2], want[4];
  } cases[] = {
      {0, {3, 4}, {50, 60}, {3, 4, 50, 60}},
      {1, {1, 0.5f}, {2, 1}, {100, 100, 200, 200}},
      {2, {2.54f, 1}, {1, 2}, {100, 1000 / 12.7f, 1000 / 25.4f, 2000 / 12.7f}},
      {3, {0.25f, 0.5f}, {0.5f, 0.5f}, {100, 150, 200, 150}},
      {3, {0.25f, 0.5f}, {0, 300}, {100, 150, 400, 300}},  // only the first dimension decides
  };
  for (const Case &c : cases) {
    *lg(v, "UNITS") = c.units;
    std::memcpy(fl(v, "LOCATION"), c.loc, sizeof c.loc);
    std::memcpy(fl(v, "DIMENSIONS"), c.dim, sizeof c.dim);
    float vp[4];
    // The rectangle is not clipped here: the last case starts at 100 and keeps its width of 400,
    // which runs past the drawable.
    KWO_igViewGetViewport(v, d, vp, 0);
    for (int k = 0; k < 4; k++) EXPECT_NEAR(vp[k], c.want[k], 1e-3) << "UNITS " << c.units << " value " << k;
  }
}

// ---- scenes and view groups

TEST_F(OgDraw, SceneEraseDecision) {
  // children (o opaque full, h opaque left half, t transparent, g view group), device -> erase, depth
  struct Case {
    // One opaque view over the whole area makes an erase needless, while a half view leaves the
    // rest uncovered. Banding forces the erase even under a full view, and drawing over an
    // instance suppresses it even under a half one. A transparent view or a view group also asks
    // for the depth to be cleared.
    const char *kids;
    uint32_t flags;
    int erase, depth;
  } cases[] = {{"o", 0, 0, 0},          {"h", 0, 1, 0}, {"t", 0, 1, 1}, {"", 0, 1, 0},
               {"o", KWO_DS_BANDED, 1, 1}, {"h", KWO_DS_INSTANCE, 0, 0}, {"g", 0, 1, 1}, {"ht", 0, 1, 1}};
  for (const Case &c : cases) {
    KWO_HEAPVAR *d = dest(400, 300);
    igSrcDestDev(d)->flags |= c.flags;
    KWO_HEAPVAR *s = obj("KWOgrScene");
    for (const char *k = c.kids; *k; k++) {
      KWO_HEAPVAR *child = obj(*k == 'g' ? "KWOgrViewGroup" : "KWOgrView");
      if (*k == 'h') {
        const float dim[2] = {200, 300};
        std::memcpy(fl(child, "DIMENSIONS"), dim, sizeof dim);
      }
      if (*k == 't') *lg(child, "TRANSPARENT") = 1;
      call(s, "ADD", child);
    }
    // Starting at -1, which no case expects, shows that both results are written.
    int erase = -1, depth = -1;
    igSceneEraseNeeded(s, d, &erase, &depth);
    EXPECT_EQ(erase, c.erase) << "'" << c.kids << "' flags " << c.flags;
    EXPECT_EQ(depth, c.depth) << "'" << c.kids << "' flags " << c.flags;
  }
}

TEST_F(OgDraw, ATransparentSceneNeverClears) {
  KWO_HEAPVAR *d = dest(400, 300);
  KWO_HEAPVAR *s = obj("KWOgrScene");
  *lg(s, "TRANSPARENT") = 1;
  call(d, "DRAW", s);
  EXPECT_EQ(g.clears, 0);
  *lg(s, "TRANSPARENT") = 0;
  call(d, "DRAW", s);
  // The record is not reset between the two draws, so the single clear belongs to the second one.
  ASSERT_EQ(g.clears, 1);
  EXPECT_EQ(g.clear_rects[0], (std::vector<int32_t>{0, 0, 400, 300, 0}));
}

TEST_F(OgDraw, AViewGroupDrawsOnlyItsVisibleViews) {
  KWO_HEAPVAR *d = dest(400, 300);
  KWO_HEAPVAR *grp = obj("KWOgrViewGroup");
  KWO_HEAPVAR *a = obj("KWOgrView"), *b = obj("KWOgrView"), *m = obj("KWOgrModel");
  *lg(b, "HIDE") = 1;
  call(grp, "ADD", a);
  // A model is no view, so the group passes over it when drawing; the view b is left out because
  // it is hidden.
  call(grp, "ADD", m);
  call(grp, "ADD", b);
  call(d, "DRAW", grp);
  EXPECT_EQ(g.ortho_n, 1) << "one view drawn";
  const float loc[2] = {-10, 20}, dim[2] = {100, 500};
  std::memcpy(fl(a, "LOCATION"), loc, sizeof loc);
  std::memcpy(fl(a, "DIMENSIONS"), dim, sizeof dim);
  float u[4];
  igViewGroupGetViewportUnion(grp, d, u);
  // The view spans -10 to 90 across and 20 to 520 up. The union starts at 0, 0 and reaches 90,
  // 520, so it is not cut at the drawable's height of 300. The hidden view, which would cover the
  // full width of 400, adds nothing.
  EXPECT_EQ(std::vector<float>(u, u + 4), (std::vector<float>{0, 0, 90, 520}));
}

// ---- errors and the recursion guard

TEST_F(OgDraw, DoublePrecisionSlotsComeBackAfterAnErrorInTheView) {
  KWO_HEAPVAR *d = dest(400, 300);
  KWO_HEAPVAR *v = obj("KWOgrView");
  *lg(v, "PRECISION") = 1;
  // The clear fails while the view is being drawn, so the error passes through with the
  // double-precision matrix functions in place.
  g.clear_fails = true;
  // The slots are remembered from the shared table itself, which is where the switch takes place.
  const auto reset = g_table.ResetModelView;
  const auto push = g_table.PushMatrix;
  EXPECT_EQ(jump_code([&] { call(d, "DRAW", v); }), KWO_M_GR2_BADACQUIRE);
  EXPECT_EQ(g_table.ResetModelView, reset);
  EXPECT_EQ(g_table.PushMatrix, push);
  // A null saved slot marks that no switch is in force.
  EXPECT_EQ(g_table.savedResetModelView, nullptr);
  KWO_DS_CONTEXT *dev = igSrcDestDev(d);
  EXPECT_FALSE(dev->flags & KWO_DS_MMMODELVIEW);
  EXPECT_EQ(dev->useCount, 0);
  EXPECT_EQ(g.release, 1);
  EXPECT_EQ(g.present, 1) << "the frame is still presented";
  g.clear_fails = false;
  call(d, "DRAW", v);
  // Covers both draws so far: neither the failed nor the completed one reached the device's own
  // push function.
  EXPECT_EQ(g.push, 0) << "the double-precision matrix manager serves a PRECISION 1 view";
  EXPECT_EQ(g_table.PushMatrix, push) << "and gives the slots back afterwards";
  EXPECT_EQ(g_table.savedPushMatrix, nullptr);
  *lg(v, "PRECISION") = 0;
  call(d, "DRAW", v);
  EXPECT_EQ(g.push, 1) << "the device's own matrix slots serve a single-precision view";
}

TEST_F(OgDraw, ADrawInsideADrawIsRefusedAndTheOuterOneCompletes) {
  KWO_HEAPVAR *d = dest(400, 300);
  KWO_HEAPVAR *v = obj("recview");
  call(d, "DRAW", v);
  EXPECT_EQ(*lg(v, "CALLS"), 1);
  // The recview Draw method never calls the inherited one, so without the guard its call to the
  // destination's Draw would enter it again without end.
  EXPECT_EQ(g.present, 1) << "the inner DRAW and ERASE did nothing";
  EXPECT_EQ(g.make, 1);
  EXPECT_EQ(g.release, 1);
  EXPECT_EQ(igSrcDestDev(d)->useCount, 0);
  // The guard must be cleared when the outer draw ends, or this second draw would be dropped as
  // well.
  call(d, "DRAW", v);
  EXPECT_EQ(*lg(v, "CALLS"), 2) << "the guard is lifted after a draw";
}

TEST_F(OgDraw, AnErrorInsideTheTreeIsRaisedAfterTheRelease) {
  KWO_HEAPVAR *d = dest(400, 300);
  KWO_HEAPVAR *v = obj("failview");
  // Counts from before the draw, so that a reference taken for its duration and lost on the error
  // path would show.
  const int ref_d = d->refcount, ref_v = v->refcount;
  std::string text = kwo_test::jump_text([&] { call(d, "DRAW", v); });
  EXPECT_NE(text.find("the picture fails"), std::string::npos) << text;
  EXPECT_EQ(g.release, 1);
  EXPECT_EQ(g.present, 1);
  KWO_DS_CONTEXT *dev = igSrcDestDev(d);
  EXPECT_EQ(dev->useCount, 0);
  // The pending error is taken off the device before it is raised; left there, it would spoil the
  // next draw.
  EXPECT_FALSE(dev->flags & KWO_DS_ERRPENDING);
  EXPECT_EQ(d->refcount, ref_d);
  EXPECT_EQ(v->refcount, ref_v);
  KWO_HEAPVAR *ok = obj("KWOgrView");
  call(d, "DRAW", ok);
  EXPECT_EQ(g.present, 2) << "the destination draws again";
}

TEST_F(OgDraw, AFailingDrawMethodIsNotedEvenWithoutAnOuterRecoveryPoint) {
  KWO_HEAPVAR *d = dest(400, 300);
  KWO_HEAPVAR *v = obj("failview");
  KWO_DS_CONTEXT *dev = igSrcDestDev(d);
  KWO_VARIABLE cell;
  KWO_VARIABLE *argv[1] = {ref(&cell, d->id)};
  // Called directly, without the recovery point that the call helper sets up. The error does not
  // jump out: the function returns 1 and leaves its trace in the device flags.
  EXPECT_EQ(igCallDrawMethodByName(dev, MSG_LONGJMP, "DRAW", v, nullptr, 1, argv, nullptr), 1);
  EXPECT_EQ(dev->flags & (KWO_DS_STOPPED | KWO_DS_ERRPENDING), uint32_t{KWO_DS_STOPPED | KWO_DS_ERRPENDING});
  // No destination draw surrounds these calls to collect the flags, so the test clears them by
  // hand before the next one.
  dev->flags &= ~static_cast<uint32_t>(KWO_DS_STOPPED | KWO_DS_ERRPENDING);
  KWO_HEAPVAR *ok = obj("KWOgrView");
  EXPECT_EQ(igCallDrawMethodByName(dev, MSG_LONGJMP, "DRAW", ok, nullptr, 1, argv, nullptr), 1)
      << "a view drawn on a destination that is not drawing is refused";
  dev->flags &= ~static_cast<uint32_t>(KWO_DS_STOPPED | KWO_DS_ERRPENDING);
  // With the device made current, the same call on the same view now returns 0 and sends one
  // volume.
  ASSERT_EQ(igSrcDestSetCurrent(d, 1, MSG_LONGJMP, nullptr), 1);
  EXPECT_EQ(igCallDrawMethodByName(dev, MSG_LONGJMP, "DRAW", ok, nullptr, 1, argv, nullptr), 0);
  EXPECT_EQ(g.ortho_n, 1);
  igSrcDestSetCurrent(d, 0, MSG_LONGJMP, nullptr);
}

TEST_F(OgDraw, ADrawMethodThatDestroysTheDestinationLeavesTheSessionUsable) {
  KWO_HEAPVAR *d = dest(200, 100);
  KWO_HEAPVAR *v = obj("killview");
  // The destination's pointer is useless after the draw, so the test looks it up by id instead.
  const KWO_HVID did = d->id;
  EXPECT_EQ(jump_code([&] { call(d, "DRAW", v); }), KWO_M_GR2_BADACQUIRE) << "the lost device is reported";
  EXPECT_EQ(KWO_ogObject(did), nullptr);
  EXPECT_EQ(g.present, 0) << "nothing is presented on a destroyed destination";
  KWO_HEAPVAR *d2 = dest(200, 100);
  KWO_HEAPVAR *ok = obj("KWOgrView");
  call(d2, "DRAW", ok);
  EXPECT_EQ(g.present, 1) << "another destination draws";
}

TEST_F(OgDraw, APictureThatDestroysItselfEndsTheBands) {
  KWO_HEAPVAR *d = dest(1000, 600, true);
  KWO_HEAPVAR *v = obj("selfkillview");
  const KWO_HVID vid = v->id;
  call(d, "DRAW", v);
  EXPECT_EQ(KWO_ogObject(vid), nullptr);
  // The area needs four bands. The view is destroyed in the first, which is still presented, and
  // the other three are dropped.
  EXPECT_EQ(g.present, 1) << "no further band is drawn";
  EXPECT_EQ(g.release, 1);
  EXPECT_EQ(igSrcDestDev(d)->useCount, 0);
}

TEST_F(OgDraw, AHiddenPictureIsNotDrawnAndTheDeviceNotMadeCurrent) {
  KWO_HEAPVAR *d = dest(400, 300);
  KWO_HEAPVAR *s = obj("KWOgrScene");
  *lg(s, "HIDE") = 1;
  call(d, "DRAW", s);
  // The HIDE field is looked at before the device is acquired, so there is nothing to release
  // either.
  EXPECT_EQ(g.make, 0);
  EXPECT_EQ(g.present, 0);
}

// Runs a statement of the language on a destination named D.
void on_dest(KWO_HEAPVAR *d, const std::string &stmt) {
  // Turns the id into an object reference, runs the statement and then clears D, so that the
  // variable keeps no hold on the destination.
  const std::string s = "d = obj_valid(" + std::to_string(d->id) + ", /cast) & " + stmt + " & d = 0";
  ASSERT_EQ(KWO_ExecuteStr(s.c_str()), 1) << s;
}

TEST_F(OgDraw, InstancesAreKeptAndDrawnThroughTheDevice) {
  KWO_HEAPVAR *d = dest(200, 100);
  KWO_HEAPVAR *v = obj("KWOgrView");
  const std::string view = "v = obj_valid(" + std::to_string(v->id) + ", /cast) & ";
  on_dest(d, view + "d->Draw, v, /CREATE_INSTANCE & v = 0");
  EXPECT_EQ(g.created, 1);
  EXPECT_TRUE(g.drawing_at_create) << "the drawing bit is set while the instance is made";
  EXPECT_EQ(g.present, 0) << "an instance being made is not presented";
  EXPECT_EQ(g.ortho_n, 1);
  on_dest(d, view + "d->Draw, v, DRAW_INSTANCE=1 & v = 0");
  EXPECT_EQ(g.drawn_instances, 1);
  // DRAW_INSTANCE=1 reaches the device as 1 and DRAW_INSTANCE=2 as 0.
  EXPECT_EQ(g.last_instance_arg, 1);
  EXPECT_TRUE(g.instance_bit_at_present);
  // The instance bit is on while the frame is presented and off again once the draw returns.
  EXPECT_FALSE(igSrcDestDev(d)->flags & KWO_DS_INSTANCE);
  on_dest(d, view + "d->Draw, v, DRAW_INSTANCE=2 & v = 0");
  EXPECT_EQ(g.last_instance_arg, 0);
  g.supported = 0;
  const int releases = g.release;
  // The refusal is raised inside execute, so the outer statement still completes and clears its
  // variables.
  on_dest(d, view + "r = execute('d->Draw, v, /CREATE_INSTANCE', 1, 1) & v = 0");
  EXPECT_EQ(g.release, releases + 1) << "released before the refusal is raised";
  EXPECT_EQ(igSrcDestDev(d)->useCount, 0);
}

TEST_F(OgDraw, FeedbackCaptureRedrawsUntilTheDeviceIsSatisfied) {
  KWO_HEAPVAR *d = dest(200, 100);
  KWO_HEAPVAR *v = obj("KWOgrView");
  igSrcDestDev(d)->flags |= KWO_DS_FEEDBACK;
  // The device asks twice for a repeat and accepts the third pass. Capture is begun once, while
  // the view is drawn and its use begun three times.
  g.feedback_passes = 3;
  call(d, "DRAW", v);
  EXPECT_EQ(g.feedback_begins, 1);
  EXPECT_EQ(g.feedback_ends, 3);
  EXPECT_EQ(g.ortho_n, 3) << "the tree is drawn once per pass";
  EXPECT_EQ(g.begin, 3) << "each repeat begins the use again";
  EXPECT_EQ(g.release, 1);
}

TEST_F(OgDraw, EraseClearsTheWholeClientInTheGivenColour) {
  KWO_HEAPVAR *d = dest(320, 240);
  call(d, "ERASE", nullptr);
  ASSERT_EQ(g.colors.size(), 1u);
  EXPECT_EQ(rgb(g.colors[0]), (std::vector<int>{255, 255, 255})) << "white without COLOR";
  ASSERT_EQ(g.clears, 1);
  // The rectangle is all zeros; the area to clear is carried by the viewport, which is set to the
  // full client.
  EXPECT_EQ(g.clear_rects[0], (std::vector<int32_t>{0, 0, 0, 0, 0}));
  EXPECT_EQ(std::vector<float>(g.viewport, g.viewport + 4), (std::vector<float>{0, 0, 320, 240}));
  EXPECT_EQ(g.present, 1);
  EXPECT_EQ(g.release, 1);
  const std::string stmt = "kwo_d = obj_valid(" + std::to_string(d->id) + ", /cast) & kwo_d->Erase, COLOR=[10, 20, 30]";
  ASSERT_EQ(KWO_ExecuteStr(stmt.c_str()), 1);
  // The record still holds the first erase, so the new colour is the second entry.
  ASSERT_EQ(g.colors.size(), 2u);
  EXPECT_EQ(rgb(g.colors[1]), (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(g.clears, 2);
  ASSERT_EQ(KWO_ExecuteStr("kwo_d = 0"), 1);
}

}  // namespace
