// Graphics and models drawn into a recording device: the slots a graphic's
// DRAW calls from its common properties (and none for a hidden one), the
// matrix, clip-plane, depth, name and lighting slots of a model's DRAW in
// order, its children drawn in list order with an error in one skipping
// the rest, the "Active" render method, the lighting pass; the CTM with the
// coordinate conversion of a ready graphic and a view's eye; and the
// restore upgrade of old version stamps.
#include <cstring>
#include <string>
#include <vector>

#include "kwo/ds_services.h"
#include "kwo/objects.h"
#include "kwo/og_dest.h"
#include "kwo/og_draw.h"
#include "kwo/og_graphic.h"
#include "kwo/values.h"

#include "kwo_test_env.h"
#include "kwo_test_objects.h"

namespace {

// ---- the recording device: the default table with the drawing-state slots logged

std::vector<std::string> g_log;
DIST g_table;
int32_t g_lighting_value = 7;

std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}
// A push made while the alias path is not empty names its last entry.
int rec_push(KWO_DS_CONTEXT *dev, int, KWO_MSG_ERRSTATE *) {
  std::string s = "push";
  if (dev->drawPathCount > 0) s += "@" + std::to_string(dev->drawPath[dev->drawPathCount - 1]);
  g_log.push_back(s);
  return 1;
}
int rec_pop(KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) { return g_log.push_back("pop"), 1; }
void rec_mult(KWO_DS_CONTEXT *, const double *m) {
  std::string s = "mult";
  for (int i = 0; i < 16; i++) s += " " + num(m[i]);
  g_log.push_back(s);
}
int32_t rec_setclip(KWO_DS_CONTEXT *, int16_t n, const double *p) {
  g_log.push_back("clip " + std::to_string(n) + " " + num(p[0]) + " " + num(p[4 * n - 1]));
  return 2;  // the first plane slot used
}
void rec_resetclip(KWO_DS_CONTEXT *, int16_t first, int16_t n) {
  g_log.push_back("resetclip " + std::to_string(first) + " " + std::to_string(n));
}
int rec_gettest(KWO_DS_CONTEXT *) { return g_log.push_back("gettest"), 0; }
int rec_getwrite(KWO_DS_CONTEXT *) { return g_log.push_back("getwrite"), 1; }
int32_t rec_getfunc(KWO_DS_CONTEXT *) { return g_log.push_back("getfunc"), 4; }
void rec_settest(KWO_DS_CONTEXT *, int32_t v) { g_log.push_back("test " + std::to_string(v)); }
void rec_setwrite(KWO_DS_CONTEXT *, int32_t v) { g_log.push_back("write " + std::to_string(v)); }
void rec_setfunc(KWO_DS_CONTEXT *, int32_t v) { g_log.push_back("func " + std::to_string(v)); }
void rec_pushname(KWO_DS_CONTEXT *, int32_t id) { g_log.push_back("pushname " + std::to_string(id)); }
void rec_popname(KWO_DS_CONTEXT *) { g_log.push_back("popname"); }
void rec_getlight(KWO_DS_CONTEXT *, int32_t *rec) {
  g_log.push_back("getlight " + std::to_string(rec[0]));
  rec[1] = g_lighting_value;
}
void rec_material(KWO_DS_CONTEXT *, const int32_t *rec) {
  g_log.push_back("material " + std::to_string(rec[0]) + " " + std::to_string(rec[1]));
}
void rec_alpha(KWO_DS_CONTEXT *, float a) { g_log.push_back("alpha " + num(a)); }
void rec_color(KWO_DS_CONTEXT *, uint32_t v, int32_t) { g_log.push_back("color " + std::to_string(v & 0xffffff)); }

DIST *lookup(const char *name) { return std::strcmp(name, "RECDEV") == 0 ? &g_table : nullptr; }

// A shader class of the language whose ACTIVATE answers its ANSWER field
// and notes in its own fields how it was called.
const char *const kShaderClass = R"(
function kwotestshader::activate, dest, pos, count
  self.activated = self.activated + 1
  self.seen_flag = self.flags and 1
  self.seen_args = n_params()
  if n_params() eq 3 then self.seen_pos = pos
  if self.answer eq -1 then message, 'shader failed'
  if self.answer eq -2 then obj_destroy, dest
  return, self.answer
end
pro kwotestshader::deactivate, dest
  self.deactivated = self.deactivated + 1
end
pro kwotestshader__define
  s = {kwotestshader, inherits KWOgrShader, answer: 0L, activated: 0L, deactivated: 0L, $
       seen_flag: 0L, seen_args: 0L, seen_pos: -1L}
end
)";

class OgGraphicDraw : public kwo_test::RoutineSession {
 protected:
  static void SetUpTestSuite() {
    kwo_test::RoutineSession::SetUpTestSuite();
    write_routines("kwotestshader__define.pro", kShaderClass);
    std::memset(&g_table, 0, sizeof g_table);
    KWO_DS_CopyDefaultTable(&g_table);
    g_table.name = "RECDEV";
    g_table.PushMatrix = rec_push;
    g_table.PopMatrix = rec_pop;
    g_table.MultMatrix = rec_mult;
    g_table.SetClipPlanes = rec_setclip;
    g_table.ResetClipPlanes = rec_resetclip;
    g_table.GetDepthTest = rec_gettest;
    g_table.GetDepthWrite = rec_getwrite;
    g_table.GetDepthFunc = rec_getfunc;
    g_table.SetDepthTest = rec_settest;
    g_table.SetDepthWrite = rec_setwrite;
    g_table.SetDepthFunc = rec_setfunc;
    g_table.PushName = rec_pushname;
    g_table.PopName = rec_popname;
    g_table.GetLightingState = rec_getlight;
    g_table.SetMaterial = rec_material;
    g_table.SetAlpha = rec_alpha;
    g_table.SetColor = rec_color;
  }
  void SetUp() override {
    KWO_TempPoolReset();
    g_log.clear();
    old_ = igSrcDestSetDeviceLookup(lookup);
    dest_ = obj("KWOgrSrcDest");
    ASSERT_EQ(igSrcDestCreateDevice(hv(dest_), "RECDEV", MSG_LONGJMP, nullptr), 1);
    dev_ = igSrcDestDev(hv(dest_));
    ASSERT_NE(dev_, nullptr);
    dev_->useCount = 1;  // as inside a destination's draw
  }
  void TearDown() override {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) kwo_test::destroy(*it);
    igSrcDestSetDeviceLookup(old_);
    KWO_TempPoolReset();
  }
  KWO_HVID obj(const char *cls) {
    KWO_HVID id = kwo_test::new_object(cls);
    made_.push_back(id);
    return id;
  }
  static KWO_HEAPVAR *hv(KWO_HVID id) { return KWO_HeapVarHashFind(id); }
  static KWO_VARIABLE ref(KWO_HVID id) {
    KWO_VARIABLE v{};
    v.type = TYP_OBJREF;
    v.value.hvid = id;
    return v;
  }
  // Calls a method with object arguments (and one keyword set to 1 when named).
  static void call(const char *method, KWO_HVID self, std::vector<KWO_HVID> args, const char *kw = nullptr) {
    std::vector<KWO_VARIABLE> cells;
    for (KWO_HVID a : args) cells.push_back(ref(a));
    std::vector<KWO_VARIABLE *> argv;
    for (auto &c : cells) argv.push_back(&c);
    KWO_VARIABLE one{};
    one.type = TYP_LONG;
    one.value.l = 1;
    std::string argk;
    if (kw) {
      argv.push_back(&one);
      argk.push_back('\0');
      for (size_t i = 0; i < args.size(); i++) argk.push_back('\0');
      argk += kw;
      argk.push_back('\0');
      argk.push_back('\0');
    }
    KWO_ObjCallMethodByString(method, self, nullptr, static_cast<int>(argv.size()), argv.data(),
                              kw ? argk.data() : nullptr);
  }
  // SETPROPERTY with one keyword.
  static void setprop(KWO_HVID id, const char *kw, KWO_VARIABLE *v) {
    std::string argk(1, '\0');
    argk += kw;
    argk.append(2, '\0');
    KWO_VARIABLE *argv[1] = {v};
    KWO_ObjCallMethodByString("SETPROPERTY", id, nullptr, 1, argv, argk.data());
  }
  static void set_long(KWO_HVID id, const char *tag, KWO_LONG v) { *static_cast<KWO_LONG *>(KWO_ogTag(hv(id), tag)) = v; }
  static double *dbl(KWO_HVID id, const char *tag) { return static_cast<double *>(KWO_ogTag(hv(id), tag)); }
  // A model translated by x: its MultMatrix identifies it in the log.
  KWO_HVID model_at(double x) {
    KWO_HVID m = obj("KWOgrModel");
    dbl(m, "TRANSFORM")[12] = x;
    return m;
  }
  static std::string mult_at(double x) {
    std::string s = "mult";
    for (int i = 0; i < 16; i++) s += " " + num(i == 12 ? x : (i % 5 == 0 ? 1 : 0));
    return s;
  }
  void draw(KWO_HVID what) { call("DRAW", what, {dest_, 0}); }
  void add(KWO_HVID m, KWO_HVID child) {
    call("ADD", m, {child});
  }

  KWO_HVID dest_ = 0;
  KWO_DS_CONTEXT *dev_ = nullptr;
  igDeviceLookupFn old_ = nullptr;
  std::vector<KWO_HVID> made_;
};

using Log = std::vector<std::string>;

TEST_F(OgGraphicDraw, HiddenGraphicChangesNoDeviceState) {
  KWO_HVID g = obj("KWOgrGraphic");
  set_long(g, "HIDE", 1);
  draw(g);
  EXPECT_EQ(g_log, Log{});
  EXPECT_EQ(dev_->flags & IG_DRAW_ABORTED, 0u);
}

TEST_F(OgGraphicDraw, GraphicSetsItsStateAroundDrawSelfAndRestoresIt) {
  KWO_HVID g = obj("KWOgrGraphic");
  set_long(g, "DEPTH_TEST_DISABLE", 2);
  set_long(g, "DEPTH_TEST_FUNCTION", 6);
  set_long(g, "DEPTH_WRITE_DISABLE", 1);
  *static_cast<float *>(KWO_ogTag(hv(g), "ALPHACHANNEL")) = 0.5f;
  dbl(g, "XCOORD_CONV")[0] = 3;
  dbl(g, "XCOORD_CONV")[1] = 2;
  igGraphicSetReady(hv(g), 1);
  // Eight plane values: two planes.
  KWO_VARIABLE *planes = nullptr;
  auto *p = reinterpret_cast<double *>(KWO_MakeTempVector(TYP_DOUBLE, 8, KWO_ARR_INI_ZERO, &planes));
  for (int i = 0; i < 8; i++) p[i] = i + 1;
  std::string argk = std::string("\0CLIP_PLANES\0COLOR\0\0", 20);
  KWO_VARIABLE *color = nullptr;
  auto *c = reinterpret_cast<UCHAR *>(KWO_MakeTempVector(TYP_BYTE, 3, KWO_ARR_INI_ZERO, &color));
  c[0] = 1;
  c[1] = 2;
  c[2] = 3;
  KWO_VARIABLE *argv[2] = {planes, color};
  KWO_ObjCallMethodByString("SETPROPERTY", g, nullptr, 2, argv, argk.data());
  KWO_Deltmp(planes);
  KWO_Deltmp(color);
  draw(g);
  // KWOgrGraphic has no DRAWSELF of its own: the guarded call notes the failure.
  EXPECT_EQ(dev_->flags & (IG_DRAW_ABORTED | IG_DRAW_ERROR_PENDING), 0xC00u);
  std::string conv = "mult 2 0 0 0 0 1 0 0 0 0 1 0 3 0 0 1";
  const Log want{"color " + std::to_string(1 | (2 << 8) | (3 << 16)), "alpha 0.5", "push", conv, "clip 2 1 8",
                 "gettest", "test 1", "getfunc", "func 6", "getwrite", "write 0",
                 "write 1", "func 4", "test 0", "resetclip 2 2", "pop"};
  EXPECT_EQ(g_log, want);
  EXPECT_THROW(igDrawRaisePending(dev_), kwo::LongJump);
  EXPECT_EQ(dev_->flags & IG_DRAW_ERROR_PENDING, 0u);
}

TEST_F(OgGraphicDraw, GraphicNotReadyDrawsWithoutItsConversion) {
  KWO_HVID g = obj("KWOgrGraphic");
  dbl(g, "XCOORD_CONV")[1] = 2;
  draw(g);
  for (const std::string &e : g_log) {
    EXPECT_NE(e, "push");
    EXPECT_NE(e.rfind("mult", 0), 0u) << e;
  }
  EXPECT_EQ(g_log, (Log{"color 0", "alpha 1"}));
}

TEST_F(OgGraphicDraw, ModelDrawsItsStateAndChildrenInOrderAndStopsAtAFailingChild) {
  KWO_HVID m = obj("KWOgrModel");
  KWO_VARIABLE *planes = nullptr;
  auto *p = reinterpret_cast<double *>(KWO_MakeTempVector(TYP_DOUBLE, 4, KWO_ARR_INI_ZERO, &planes));
  p[0] = 5;
  p[3] = 9;
  KWO_VARIABLE one{}, lit{};
  one.type = lit.type = TYP_LONG;
  one.value.l = 1;
  lit.value.l = 1;  // single sided: mode 1
  setprop(m, "CLIP_PLANES", planes);
  setprop(m, "DEPTH_TEST_DISABLE", &one);
  setprop(m, "SELECT_TARGET", &one);
  setprop(m, "LIGHTING", &lit);
  KWO_Deltmp(planes);
  KWO_HVID a = model_at(1), hidden = model_at(2), b = model_at(3), bad = obj("KWOgrGraphic"), after = model_at(4);
  set_long(hidden, "HIDE", 1);
  *static_cast<float *>(KWO_ogTag(hv(bad), "ALPHACHANNEL")) = 0.25f;
  for (KWO_HVID c : {a, hidden, b, bad, after}) add(m, c);
  g_log.clear();
  draw(m);
  const std::string id = std::to_string(m);
  // Each child model sets its own lighting mode (two-sided, 0) and puts back
  // the value the device answered (the recorder always answers 7).
  const Log child1{"push", mult_at(1), "getlight 0", "material 0 0", "material 0 7", "pop"};
  const Log child3{"push", mult_at(3), "getlight 0", "material 0 0", "material 0 7", "pop"};
  Log want{"push", mult_at(0), "clip 1 5 9", "gettest", "test 0", "pushname " + id, "getlight 0", "material 0 1"};
  want.insert(want.end(), child1.begin(), child1.end());
  want.insert(want.end(), child3.begin(), child3.end());
  // The graphic sets its colour and alpha, then fails in DRAWSELF: the model
  // after it is not drawn, and the model still puts its state back.
  want.insert(want.end(), {"color 0", "alpha 0.25", "material 0 7", "popname", "test 0", "resetclip 2 1", "pop"});
  EXPECT_EQ(g_log, want);
  EXPECT_NE(dev_->flags & IG_DRAW_ABORTED, 0u) << "the failing child stopped the walk";
  // An aborted device makes the next model DRAW return at once.
  g_log.clear();
  draw(m);
  EXPECT_EQ(g_log, Log{});
}

TEST_F(OgGraphicDraw, ActiveModelDrawsOnlyItsActiveChildAndRestoresHide) {
  KWO_HVID m = obj("KWOgrModel");
  KWO_HVID k[3] = {model_at(1), model_at(2), model_at(3)};
  set_long(k[2], "HIDE", 5);
  for (KWO_HVID c : k) add(m, c);
  set_long(m, "MODELFLAGS", 4 | 0x10);
  for (KWO_LONG active : {1, 5}) {
    set_long(m, "ACTIVE_POSITION", active);
    g_log.clear();
    draw(m);
    int drawn = 0;
    for (const std::string &e : g_log) {
      if (e == mult_at(2)) drawn |= 2;
      if (e == mult_at(1)) drawn |= 1;
      if (e == mult_at(3)) drawn |= 4;
    }
    EXPECT_EQ(drawn, active == 1 ? 2 : 0) << "active " << active;
    EXPECT_EQ(*static_cast<KWO_LONG *>(KWO_ogTag(hv(k[0]), "HIDE")), 0);
    EXPECT_EQ(*static_cast<KWO_LONG *>(KWO_ogTag(hv(k[1]), "HIDE")), 0);
    EXPECT_EQ(*static_cast<KWO_LONG *>(KWO_ogTag(hv(k[2]), "HIDE")), 5) << "HIDE values restored";
  }
}

TEST_F(OgGraphicDraw, AnAliasedChildIsDrawnWithTheHolderOnTheAliasPath) {
  KWO_HVID owner = obj("KWOgrModel"), holder = obj("KWOgrModel");
  KWO_HVID shared = model_at(6);
  add(owner, shared);
  call("ADD", holder, {shared}, "ALIAS");
  g_log.clear();
  draw(holder);
  const Log want{"push", mult_at(0), "getlight 0", "material 0 0", "push@" + std::to_string(holder), mult_at(6),
                 "getlight 0", "material 0 0", "material 0 7", "pop", "material 0 7", "pop"};
  EXPECT_EQ(g_log, want);
  EXPECT_EQ(dev_->drawPathCount, 0) << "popped after the child";
  igDeviceAliasPath(dev_, 0, 1, MSG_LONGJMP, nullptr);  // what the end of a draw does
  EXPECT_EQ(dev_->drawPath, nullptr);
}

TEST_F(OgGraphicDraw, LightingPassSkipsDrawSelfAndTheLightingMode) {
  KWO_HVID m = obj("KWOgrModel");
  KWO_HVID inner = model_at(2);
  KWO_HVID g = obj("KWOgrGraphic");  // not a light: skipped in the lighting pass
  add(m, inner);
  add(m, g);
  dev_->flags |= IG_DRAW_LIGHTING_PASS;
  g_log.clear();
  draw(m);
  EXPECT_EQ(g_log, (Log{"push", mult_at(0), "push", mult_at(2), "pop", "pop"}));
  EXPECT_EQ(dev_->flags & IG_DRAW_ABORTED, 0u);
}

TEST_F(OgGraphicDraw, CtmAppliesTheConversionOfAReadyGraphicAndTheEye) {
  KWO_HVID m = model_at(10);
  KWO_HVID g = obj("KWOgrGraphic");
  add(m, g);
  dbl(g, "XCOORD_CONV")[0] = 1;
  dbl(g, "XCOORD_CONV")[1] = 2;
  double ctm[16];
  ASSERT_EQ(KWO_igGraphicGetCTM(hv(g), nullptr, 0, ctm, nullptr, 0), 1);
  EXPECT_EQ(ctm[0], 1);
  EXPECT_EQ(ctm[12], 10) << "not ready: no conversion";
  igGraphicSetReady(hv(g), 1);
  KWO_igGraphicGetCTM(hv(g), nullptr, 0, ctm, nullptr, 0);
  // x = 0 goes to 1 + 10, x = 1 to 13.
  EXPECT_EQ(0 * ctm[0] + ctm[12], 11);
  EXPECT_EQ(1 * ctm[0] + ctm[12], 13);
  KWO_igGraphicGetCTM(hv(g), nullptr, m, ctm, nullptr, 0);
  EXPECT_EQ(ctm[12], 1) << "TOP = the parent: the conversion only";
  KWO_HVID view = obj("KWOgrView");
  double *eye = dbl(view, "EYE");
  eye[0] = 0.5;
  eye[1] = -1;
  eye[2] = 4;
  KWO_igGraphicGetCTM(hv(g), hv(view), 0, ctm, nullptr, 0);
  EXPECT_EQ(ctm[12], 10.5);
  EXPECT_EQ(ctm[13], 1);
  EXPECT_EQ(ctm[14], -4);
  // A path entry that does not hold the object is left over: -915.
  KWO_HVID stray = obj("KWOgrModel");
  KWO_HVID path[1] = {stray};
  EXPECT_EQ(kwo_test::jump_code([&] { KWO_igGraphicGetCTM(hv(g), nullptr, 0, ctm, path, 1); }),
            KWO_M_GR2_BADALIASPATH);
  // The alias path is followed where it holds the object.
  KWO_HVID alias_holder = model_at(100);
  call("ADD", alias_holder, {g}, "ALIAS");
  path[0] = alias_holder;
  KWO_igGraphicGetCTM(hv(g), nullptr, 0, ctm, path, 1);
  EXPECT_EQ(ctm[12], 101);
  EXPECT_EQ(igFindParentView(hv(g), nullptr, 0), nullptr);
}

TEST_F(OgGraphicDraw, ShadersAndFilterChainsAroundTheDraw) {
  ASSERT_EQ(compile(), 1);
  auto field = [](KWO_HVID id, const char *tag) { return *static_cast<KWO_LONG *>(KWO_ogTag(hv(id), tag)); };
  // A shader that takes the drawing over is deactivated after it.
  KWO_HVID g = obj("KWOgrGraphic");
  KWO_HVID sh = obj("kwotestshader");
  set_long(sh, "ANSWER", 1);
  KWO_VARIABLE sv = ref(sh);
  setprop(g, "SHADER", &sv);
  draw(g);
  EXPECT_EQ(field(sh, "ACTIVATED"), 1);
  EXPECT_EQ(field(sh, "SEEN_ARGS"), 1) << "a lone shader gets the destination only";
  EXPECT_EQ(field(sh, "DEACTIVATED"), 1);
  // A filter chain: each shader in turn with its position, FORCE_FILTER in
  // bit 0 of its FLAGS during the call; a shader that does not answer 1 ends
  // the walk and nothing is deactivated; a whole walk deactivates the first.
  for (KWO_LONG second : {0, 1}) {
    KWO_HVID img = obj("KWOgrImage");
    KWO_HVID chain = obj("KWOgrFilterChain");
    KWO_HVID s1 = obj("kwotestshader"), s2 = obj("kwotestshader");
    set_long(s1, "ANSWER", 1);
    set_long(s2, "ANSWER", second);
    set_long(chain, "FORCE_FILTER", 1);
    call("ADD", chain, {s1});
    call("ADD", chain, {s2});
    KWO_VARIABLE cv = ref(chain);
    setprop(img, "SHADER", &cv);
    draw(img);
    EXPECT_EQ(field(s1, "ACTIVATED"), 1);
    EXPECT_EQ(field(s1, "SEEN_FLAG"), 1);
    EXPECT_EQ(field(s1, "SEEN_POS"), 0);
    EXPECT_EQ(field(s2, "SEEN_POS"), 1);
    EXPECT_EQ(field(s1, "FLAGS") & 1, 0) << "FLAGS put back";
    EXPECT_EQ(field(s1, "DEACTIVATED"), second) << "second answers " << second;
    EXPECT_EQ(field(s2, "DEACTIVATED"), 0);
  }
}

// A view projection standing in for the view class's: a scale by 2.
void test_projection(KWO_HEAPVAR *, KWO_HEAPVAR *, int unclipped, double out[16]) {
  KWO_MMIdentity_d(out);
  out[0] = out[5] = out[10] = unclipped ? 2 : -1;
}

TEST_F(OgGraphicDraw, GetCtmWithADestinationUsesTheViewAndTheDrawPath) {
  KWO_HVID view = obj("KWOgrView");
  KWO_HVID m = model_at(3), g = obj("KWOgrGraphic");
  add(m, g);
  auto getctm = [&](KWO_HVID self) {
    KWO_VARIABLE d = ref(dest_);
    KWO_VARIABLE *argv[1] = {&d};
    std::string argk = std::string("\0DESTINATION\0\0", 15);
    KWO_VARIABLE *res = nullptr;
    KWO_ObjCallMethodByString("GETCTM", self, &res, 1, argv, argk.data());
    if (!res) return std::vector<double>{};  // the call failed: its message is in the error state
    std::vector<double> out(reinterpret_cast<double *>(res->value.arr->data),
                            reinterpret_cast<double *>(res->value.arr->data) + 16);
    KWO_Deltmp(res);
    return out;  // the language form: translation at 4j + 3
  };
  // No view above: the plain transform.
  EXPECT_EQ(getctm(g)[3], 3);
  // The path of a draw in progress leads through an alias holder into a view.
  KWO_HVID holder = model_at(20);
  call("ADD", holder, {g}, "ALIAS");
  call("ADD", view, {holder});
  dbl(view, "EYE")[0] = 1;
  int32_t path[2] = {static_cast<int32_t>(holder), 0};
  dev_->drawPath = path;
  dev_->drawPathCount = 1;
  dev_->flags |= IG_DRAW_DRAWING;
  igViewProjMatFn old = igGraphicSetViewProjMat(test_projection);
  std::vector<double> k = getctm(g);
  dev_->drawPath = nullptr;
  dev_->drawPathCount = 0;
  dev_->flags &= ~static_cast<uint32_t>(IG_DRAW_DRAWING);
  igGraphicSetViewProjMat(old);
  EXPECT_EQ(k[3], 2 * (20 - 1)) << "alias holder's transform, the eye, then the projection";
  EXPECT_EQ(k[0], 2);
}

TEST_F(OgGraphicDraw, AFailingShaderLeavesTheDeviceStateBalanced) {
  ASSERT_EQ(compile(), 1);
  KWO_HVID g = obj("KWOgrGraphic");
  igGraphicSetReady(hv(g), 1);
  set_long(g, "DEPTH_WRITE_DISABLE", 2);
  KWO_HVID sh = obj("kwotestshader");
  set_long(sh, "ANSWER", -1);
  KWO_VARIABLE sv = ref(sh);
  setprop(g, "SHADER", &sv);
  g_log.clear();
  KWO_GrGraphicDraw(hv(g), hv(dest_), nullptr);
  // The error is noted for the draw to raise; DRAWSELF does not run; the state is put back.
  EXPECT_EQ(dev_->flags & (IG_DRAW_ABORTED | IG_DRAW_ERROR_PENDING), 0xC00u);
  const Log want{"color 0", "alpha 1", "push", mult_at(0), "getwrite", "write 1", "write 1", "pop"};
  EXPECT_EQ(g_log, want);
  dev_->flags &= ~static_cast<uint32_t>(IG_DRAW_ABORTED | IG_DRAW_ERROR_PENDING);
  // A shader that destroys the destination: nothing is touched afterwards.
  set_long(sh, "ANSWER", -2);
  g_log.clear();
  KWO_GrGraphicDraw(hv(g), hv(dest_), nullptr);
  EXPECT_EQ(KWO_HeapVarHashFind(dest_), nullptr);
  EXPECT_EQ(g_log, (Log{"color 0", "alpha 1", "push", mult_at(0), "getwrite", "write 1"}));
}

TEST_F(OgGraphicDraw, AChildThatDestroysTheDestinationEndsTheModelsDraw) {
  ASSERT_EQ(compile(), 1);
  KWO_HVID m = model_at(1);
  KWO_HVID g = obj("KWOgrGraphic");
  KWO_HVID sh = obj("kwotestshader");
  set_long(sh, "ANSWER", -2);
  KWO_VARIABLE sv = ref(sh);
  setprop(g, "SHADER", &sv);
  add(m, g);
  g_log.clear();
  draw(m);
  EXPECT_EQ(KWO_HeapVarHashFind(dest_), nullptr);
  // The model pushed its state; nothing is sent to the destroyed device after.
  EXPECT_EQ(g_log, (Log{"push", mult_at(1), "getlight 0", "material 0 0", "color 0", "alpha 1"}));
}

struct RestoreCase {
  const char *cls;
  int stamp;
  float alpha_after;
  KWO_LONG depth_after;
};

TEST_F(OgGraphicDraw, RestoreUpgradesOldStamps) {
  const RestoreCase cases[] = {
      {"KWOgrGraphic", 600, 1.0f, 0}, {"KWOgrGraphic", 610, 0.3f, 0}, {"KWOgrText", 600, 0.3f, 0},
      {"KWOgrText", 599, 1.0f, 0},    {"KWOgrImage", 605, 1.0f, 1},   {"KWOgrImage", 615, 0.3f, 1},
      {"KWOgrImage", 620, 0.3f, 0},
  };
  for (const RestoreCase &c : cases) {
    KWO_HVID g = obj(c.cls);
    *static_cast<KWO_INT *>(KWO_ogTag(hv(g), "KWOGRGRAPHICVERSION")) = static_cast<KWO_INT>(c.stamp);
    *static_cast<float *>(KWO_ogTag(hv(g), "ALPHACHANNEL")) = 0.3f;
    set_long(g, "DEPTH_TEST_DISABLE", 0);
    EXPECT_EQ(KWO_igGraphicRestore(hv(g), 0, MSG_LONGJMP, nullptr), 1);
    EXPECT_EQ(*static_cast<float *>(KWO_ogTag(hv(g), "ALPHACHANNEL")), c.alpha_after) << c.cls << " " << c.stamp;
    EXPECT_EQ(*static_cast<KWO_LONG *>(KWO_ogTag(hv(g), "DEPTH_TEST_DISABLE")), c.depth_after)
        << c.cls << " " << c.stamp;
  }
}

}  // namespace
