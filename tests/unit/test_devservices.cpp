// Device-services table: word layout, the default routine of every slot, the
// device context and its texture cache, and the object-graphics device
// registry with its drivers-folder rule.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ddevices/plugin_path.h"
#include "devservices/ds_internal.h"
#include "devservices/ds_registry.h"
#include "kwo/devservices.h"
#include "kwo/ds_text.h"
#include "kwo_test_env.h"

namespace {

namespace fs = std::filesystem;
using kwo_test::jump_code;

// Checks the device-services table by word position, through its default routines, and through the
// registry that builds a table for each output device. Words 3 to 132 are the routine slots that
// the default copy fills; it leaves the other words alone. The DeviceServices tests create a
// context through such a table and call slots on it, with the state kept in the context's fields,
// flag bits and matrix manager. The registry tests hand entry lists to init_devices, which gives
// each init a fresh table and returns those that succeed. Failures show as a code in the global
// error state or as one caught from a long jump.
void **words(DIST *t) { return reinterpret_cast<void **>(t); }

// The message code an action-4 message left in the global state.
template <typename F>
int info_code(F f) {
  // The code is cleared first so that one left by an earlier call cannot pass for a new message; a
  // result of 0 means that f raised none.
  KWO_MessageGlobalErrstate()->code = 0;
  f();
  return KWO_MessageGlobalErrstate()->code;
}

// Each test gets its own table and context. The context is destroyed through the table that
// created it, so a test that swaps slots should work on a copy of the table.
class DeviceServices : public kwo_test::Session {
 protected:
  void SetUp() override {
    // The default copy fills the routine words only, so the name, the flags and the saved slots
    // would otherwise hold stack garbage.
    std::memset(&table, 0, sizeof table);
    ASSERT_EQ(KWO_DS_CopyDefaultTable(&table), &table);
    ctx = table.CreateContext(0, MSG_LONGJMP, nullptr);
    ASSERT_NE(ctx, nullptr);
  }
  void TearDown() override { table.DestroyContext(ctx, MSG_LONGJMP, nullptr); }
  DIST table;
  KWO_DS_CONTEXT *ctx = nullptr;
};

// Compiled code reaches a slot by its byte offset, so inserting or removing one shifts all later
// slots for callers built before the change. With 8-byte pointers the base table is 139 * 8 = 1112
// bytes, and the extended forms add their words after it.
TEST(DistLayout, SlotsSitAtTheirWords) {
  EXPECT_EQ(sizeof(DIST), 139 * sizeof(void *));
  EXPECT_EQ(offsetof(DIST, GetIdentification), 3 * sizeof(void *));
  EXPECT_EQ(offsetof(DIST, ResetModelView), 24 * sizeof(void *));
  EXPECT_EQ(offsetof(DIST, SetTileColor), 55 * sizeof(void *));
  EXPECT_EQ(offsetof(DIST, MultMatrix), 79 * sizeof(void *));
  EXPECT_EQ(offsetof(DIST, CreateTexture), 105 * sizeof(void *));
  EXPECT_EQ(offsetof(DIST, WriteVectorText), 132 * sizeof(void *));
  EXPECT_EQ(offsetof(DIST, extension), 138 * sizeof(void *));
  EXPECT_EQ(sizeof(KWO_DS_RENDERER_DIST), 142 * sizeof(void *));
  EXPECT_EQ(sizeof(KWO_DS_WINDOW_DIST), 158 * sizeof(void *));
  EXPECT_EQ(sizeof(KWO_DS_VRML_DIST), 141 * sizeof(void *));
  // Word 139 of the renderer form packs two 32-bit integers.
  KWO_DS_RENDERER_DIST r;
  std::memset(&r, 0, sizeof r);
  r.maxViewport[0] = 4096;
  r.maxViewport[1] = 2048;
  int32_t packed[2];
  // Word 139 is the first one past the base table, whose words run from 0 to 138. memcpy reads its
  // bytes as two integers without an aliasing problem.
  std::memcpy(packed, reinterpret_cast<void **>(&r) + 139, sizeof packed);
  EXPECT_EQ(packed[0], 4096);
  EXPECT_EQ(packed[1], 2048);
}

TEST(DistLayout, CopyFillsOnlyTheRoutineWords) {
  DIST t;
  // The pattern makes an untouched word recognisable; zeros could not be told from a copy that
  // wrote null.
  std::memset(&t, 0xab, sizeof t);
  KWO_DS_CopyDefaultTable(&t);
  void **w = words(&t);
  // Words 0 to 2 lie before the routines and 133 to 138 after them. Words 133 to 137 are the slots
  // that a managed model-view saves into.
  for (int i : {0, 1, 2, 133, 134, 135, 136, 137, 138}) {
    uintptr_t v;
    std::memcpy(&v, &w[i], sizeof v);
    EXPECT_EQ(v, static_cast<uintptr_t>(0xababababababababULL)) << "word " << i;
  }
  for (int i = 3; i <= 132; ++i) EXPECT_NE(w[i], nullptr) << "word " << i;
  DIST u;
  std::memset(&u, 0, sizeof u);
  KWO_DS_CopyDefaultTable(&u);
  // The fill pattern is non-null as well, so the null check would pass for a skipped slot. A
  // second copy made over zeros shows a skipped slot as a difference. Words 3 to 132 make 130.
  EXPECT_EQ(std::memcmp(&w[3], &words(&u)[3], 130 * sizeof(void *)), 0);
}

TEST_F(DeviceServices, FreshContext) {
  EXPECT_EQ(ctx->resolution[0], 1.0);
  EXPECT_EQ(ctx->resolution[1], 1.0);
  EXPECT_EQ(ctx->primitiveClass, 1);
  EXPECT_EQ(ctx->flags, 0u);
  EXPECT_EQ(ctx->clipPlaneCount, 0);
  EXPECT_EQ(ctx->colorModel, 0);
  ASSERT_NE(ctx->matrixManager, nullptr);
  // Both matrix stacks start with one identity entry, so the top can be read at once and depth 1
  // is the bottom.
  EXPECT_EQ(ctx->matrixManager->projection.depth, 1);
  EXPECT_EQ(ctx->matrixManager->modelView.depth, 1);
  EXPECT_EQ(KWO_MMIsIdentity_d(ctx->matrixManager->projection.top->m), 1);
  EXPECT_EQ(KWO_MMIsIdentity_d(ctx->matrixManager->modelView.top->m), 1);
}

// One row per slot whose default keeps state or answers: the call and the check.
struct SlotCase {
  // Printed when the case fails, since all cases run from one loop and share its source line.
  const char *slot;
  std::function<bool(DIST &, KWO_DS_CONTEXT *)> run;
};

bool all4(const int32_t *v, int32_t x) { return v[0] == x && v[1] == x && v[2] == x && v[3] == x; }

// The cases run in order on one context and state carries over: the alpha lock and the resolution
// of 0.5, for example, stay set. A case that depends on an earlier value has to set it itself, as
// SetThickness does with the resolution.
TEST_F(DeviceServices, DefaultOfEverySlotThatActs) {
  const SlotCase cases[] = {
      {"GetIdentification",
       [](DIST &t, KWO_DS_CONTEXT *) { return std::strcmp(t.GetIdentification(), "[Device Services][1.0][Orvane, Inc.][]") == 0; }},
      {"MakeCurrent", [](DIST &t, KWO_DS_CONTEXT *c) { return t.MakeCurrent(c, 0, nullptr) == 1; }},
      {"CreateDrawable",
       [](DIST &t, KWO_DS_CONTEXT *c) {
         int32_t r[4] = {0, 0, 10, 10};
         return t.CreateDrawable(c, r, 0, 0, nullptr, 0, nullptr) == 1;
       }},
      {"GetMaxDrawableSize",
       [](DIST &t, KWO_DS_CONTEXT *c) {
         // The fives prove that the routine writes all four values; -1 is its answer when there is
         // no limit or rectangle to report.
         int32_t r[4] = {5, 5, 5, 5};
         t.GetMaxDrawableSize(c, r);
         return all4(r, -1);
       }},
      {"GetDrawableRect",
       [](DIST &t, KWO_DS_CONTEXT *c) {
         int32_t r[4] = {5, 5, 5, 5};
         t.GetDrawableRect(c, r);
         return all4(r, -1);
       }},
      {"SetDrawableSize",
       [](DIST &t, KWO_DS_CONTEXT *c) {
         int32_t r[4] = {0, 0, 3, 3};
         return t.SetDrawableSize(c, r, 0, nullptr) == 1;
       }},
      {"Set/GetResolution",
       [](DIST &t, KWO_DS_CONTEXT *c) {
         t.SetResolution(c, 35.5, 12.25);
         double x = 0, y = 0;
         t.GetResolution(c, &x, &y);
         return x == 35.5 && y == 12.25 && c->resolution[0] == 35.5;
       }},
      {"GetDeviceInfo",
       [](DIST &t, KWO_DS_CONTEXT *c) {
         char buf[64];
         return t.GetDeviceInfo(c, 1, buf, sizeof buf) == 0 && t.GetDeviceInfo(c, 99, buf, sizeof buf) == 0;
       }},
      {"BeginUse/EndUse/IsReady",
       [](DIST &t, KWO_DS_CONTEXT *c) {
         return t.BeginUse(c, 0, nullptr) == 1 && t.EndUse(c, 0, nullptr) == 1 && t.IsReady(c) == 1;
       }},
      {"Instances",
       [](DIST &t, KWO_DS_CONTEXT *c) {
         return t.InstanceSupported(c, 0, nullptr) == 1 && t.CreateInstance(c, 0, nullptr) == 1 &&
                t.DrawInstance(c, 1, 0, 0) == 1;
       }},
      {"Selection",
       [](DIST &t, KWO_DS_CONTEXT *c) {
         // The outputs start as non-zero and non-null so that the checks prove they were cleared.
         // EndSelect runs before BeginSelect here, as the defaults keep no selection state.
         int32_t hits = 7, nd = 7;
         float dummy = 0, *depth = &dummy;
         int32_t *names = t.EndSelect(c, &hits, &depth, &nd, 1, 0, nullptr);
         return t.BeginSelect(c, 0, nullptr) == 1 && !names && hits == 0 && !depth && nd == 0 &&
                t.ReleaseSelect(c, 0, nullptr) == 1;
       }},
      {"SetLighting",
       [](DIST &t, KWO_DS_CONTEXT *c) {
         t.SetLighting(c, 1, 0);
         const bool on = c->flags & KWO_DS_LIGHTING;
         // The middle argument is the switch; the last one differs between the two calls without
         // affecting the flag.
         t.SetLighting(c, 0, 1);
         return on && !(c->flags & KWO_DS_LIGHTING);
       }},
      {"SetViewport",
       [](DIST &t, KWO_DS_CONTEXT *c) {
         const float vp[4] = {1.9f, 2.5f, 640.7f, 480.2f};
         t.SetViewport(c, vp);
         const int32_t *m = c->matrixManager->viewport;
         // The context keeps the floats as given while the matrix manager gets them cut to
         // integers: 640.7 becomes 640 and 1.9 becomes 1, without rounding.
         return c->viewport[2] == 640.7f && m[0] == 1 && m[1] == 2 && m[2] == 640 && m[3] == 480;
       }},
      {"SetBottomColor",
       [](DIST &t, KWO_DS_CONTEXT *c) {
         t.SetBottomColor(c, 0x112233, 1);
         const bool on = c->bottomColor == 0x112233 && (c->flags & KWO_DS_BOTTOMCOLOR);
         // The colour is stored even when the switch is off; only the flag tells whether it
         // counts.
         t.SetBottomColor(c, 0x445566, 0);
         return on && c->bottomColor == 0x445566 && !(c->flags & KWO_DS_BOTTOMCOLOR);
       }},
      {"Material colours",
       [](DIST &t, KWO_DS_CONTEXT *c) {
         t.SetAmbient(c, 1, 1);
         t.SetDiffuse(c, 2, 1);
         t.SetSpecular(c, 3, 1);
         t.SetEmission(c, 4, 1);
         const uint32_t all = KWO_DS_AMBIENT | KWO_DS_DIFFUSE | KWO_DS_SPECULAR | KWO_DS_EMISSION;
         const bool set = (c->flags & all) == all && c->ambient == 1 && c->diffuse == 2 && c->specular == 3 &&
                          c->emission == 4;
         // Switching one colour off clears its own bit and must leave the other three set.
         t.SetDiffuse(c, 5, 0);
         return set && (c->flags & all) == (all & ~KWO_DS_DIFFUSE);
       }},
      {"SetTileColor/Reserved56",
       [](DIST &t, KWO_DS_CONTEXT *c) {
         const uint32_t rec[4] = {9, 8, 7, 6};
         int dummy;
         // SetTileColor copies the four words into the context, while Reserved56 keeps just the
         // pointer it is given.
         t.SetTileColor(c, rec);
         t.Reserved56(c, &dummy);
         return std::memcmp(c->tileColor, rec, sizeof rec) == 0 && c->spare == &dummy;
       }},
      {"Stored integers",
       [](DIST &t, KWO_DS_CONTEXT *c) {
         t.SetPrimitiveClass(c, 0x11);
         t.SetLineStyle(c, 0x0003AAAA);
         t.SetLineQuality(c, 2);
         t.SetQuality(c, 1);
         t.SetAntialias(c, 3);
         t.SetStencilFill(c, 1);
         t.SetShading(c, 1);
         t.SetShininess(c, 40.5f);
         t.SetDepthFunc(c, 4);
         t.SetDepthOffset(c, -3);
         return c->primitiveClass == 0x11 && c->lineStyle == 0x0003AAAAu && c->lineQuality == 2 &&
                c->quality == 1 && c->antialias == 3 && c->stencilFill == 1 && c->shading == 1 &&
                c->shininess == 40.5f && c->depthFunc == 4 && t.GetDepthFunc(c) == 4 && c->depthOffset == -3;
       }},
      {"SetThickness",
       [](DIST &t, KWO_DS_CONTEXT *c) {
         // The width is the thickness divided by the resolution, plus 0.5, cut to an integer. At
         // resolution 1.0, 1.5 gives 2.0 and so 2, and 1.4 gives 1.9 and so 1. At 0.5, 1.4 becomes
         // 2.8 and then 3.3, so 3.
         c->resolution[0] = 1.0;
         t.SetThickness(c, 1.5f);
         const bool a = c->lineWidth == 2;
         t.SetThickness(c, 1.4f);
         const bool b = c->lineWidth == 1;
         c->resolution[0] = 0.5;
         t.SetThickness(c, 1.4f);  // 2.8 + 0.5
         return a && b && c->lineWidth == 3;
       }},
      {"SetAlpha",
       [](DIST &t, KWO_DS_CONTEXT *c) {
         t.SetAlpha(c, 0.25f);
         const bool set = c->alpha == 0.25f;
         // While this flag is set SetAlpha leaves the stored value alone, so 0.75 is dropped and
         // 0.25 remains.
         c->flags |= KWO_DS_ALPHALOCK;
         t.SetAlpha(c, 0.75f);
         return set && c->alpha == 0.25f;
       }},
      {"Clip planes",
       [](DIST &t, KWO_DS_CONTEXT *c) {
         c->clipPlaneCount = 2;
         const double planes[8] = {1, 0, 0, 1, 0, 1, 0, 1};
         double out[12];
         // The fill pattern proves that GetClipPlanes writes zeros for all three planes of four
         // doubles asked for, rather than leaving the buffer alone.
         std::memset(out, 0x55, sizeof out);
         t.GetClipPlanes(c, 0, 3, out);
         bool zeros = true;
         for (double v : out) zeros = zeros && v == 0.0;
         return t.SetClipPlanes(c, 2, planes) == 2 && c->clipPlaneCount == 2 && zeros;
       }},
      {"Depth flags",
       [](DIST &t, KWO_DS_CONTEXT *c) {
         t.SetDepthTest(c, 1);
         t.SetDepthWrite(c, 1);
         // The mask 0xC covers the two depth bits together. Clearing the test bit afterwards must
         // not touch the write bit.
         const bool on = t.GetDepthTest(c) == 1 && t.GetDepthWrite(c) == 1 && (c->flags & 0xC) == 0xC;
         t.SetDepthTest(c, 0);
         return on && t.GetDepthTest(c) == 0 && t.GetDepthWrite(c) == 1;
       }},
      {"Depth and image reads",
       [](DIST &t, KWO_DS_CONTEXT *c) {
         // Both outputs start at 9, so a routine that returned early without setting them would
         // fail the case.
         int32_t size = 9, status = 9;
         const float r[4] = {0, 0, 4, 4};
         void *d = t.ReadDepthBuffer(c, r, &size, 0, nullptr);
         const bool a = !d && size == 0;
         size = 9;
         void *img = t.ReadImage(c, nullptr, &size, 0, nullptr);
         t.WriteDepthBuffer(c, nullptr, r, &status);
         return a && !img && size == 0 && status == 0;
       }},
      {"GetTileGrid",
       [](DIST &t, KWO_DS_CONTEXT *) {
         int16_t cols = 0, rows = 0;
         // The default never reads the context, so null will do; it reports the whole image as a
         // single tile.
         t.GetTileGrid(nullptr, &cols, &rows);
         return cols == 1 && rows == 1;
       }},
      {"SetTexture",
       [](DIST &t, KWO_DS_CONTEXT *c) {
         KWO_DS_TEXTURE tex;
         // Only the address is stored, so a record without contents is enough. The second call
         // removes it before tex goes out of scope.
         t.SetTexture(c, &tex, nullptr);
         const bool set = c->currentTexture == &tex;
         t.SetTexture(c, nullptr, nullptr);
         return set && !c->currentTexture;
       }},
      {"Caches answer NULL and 0",
       [](DIST &t, KWO_DS_CONTEXT *c) {
         int32_t n = 0;
         // Creators answer null and the other slots 0, even with null arguments, so these defaults
         // must not look at what they are passed.
         return !t.CreateImageCache(c, nullptr, nullptr, nullptr, 0, nullptr) &&
                !t.ReadFilteredData(c, nullptr, nullptr, 0, nullptr) &&
                t.SetImageData(c, nullptr, nullptr, 0, 0, nullptr) == 0 &&
                !t.QueryRequiredTiles(c, nullptr, &n, nullptr, nullptr, 0, nullptr) &&
                t.TileDataLoaded(c, nullptr, nullptr, 0, nullptr) == 0 &&
                t.DrawTiles(c, nullptr, nullptr, 0, nullptr) == 0 &&
                t.TileDataLoadedNoContext(c, nullptr, nullptr, 0, nullptr) == 0 &&
                t.FreeTiles(c, nullptr, nullptr, 0, 0, 0, nullptr) == 0 &&
                !t.CreatePolylineCache(c, nullptr, 0, 0, nullptr) && !t.CreatePolygonCache(c, nullptr, 0, 0, nullptr) &&
                !t.CreateShader(c, nullptr, 0, nullptr) && t.ActivateShader(c, nullptr, nullptr, nullptr) == 0;
       }},
      {"Vector output answers 0",
       [](DIST &t, KWO_DS_CONTEXT *c) {
         const int32_t r[4] = {0, 0, 10, 10};
         return t.BeginFeedback(c, 0, nullptr) == 0 && t.EndFeedback(c, r, 0, nullptr) == 0 &&
                t.OpenVectorFile(c, nullptr, r, 1, 0, nullptr) == 0 && t.CloseVectorFile(c, 0, nullptr) == 0 &&
                t.WriteVectorText(c, "x", 0, nullptr) == 0;
       }},
      {"SetFontSize",
       [](DIST &t, KWO_DS_CONTEXT *c) { return t.SetFontSize(c, 14.5f) == 1 && c->fontSize == 14.5f; }},
  };
  // EXPECT lets the loop go on after a failure, so one run reports all the slots that are wrong.
  for (const SlotCase &sc : cases) EXPECT_TRUE(sc.run(table, ctx)) << sc.slot;
}

TEST_F(DeviceServices, NoOpSlotsLeaveTheContextAlone) {
  KWO_DS_CONTEXT before;
  // A byte copy of the whole record also catches a write to a field that the test does not name,
  // or to padding. It does not reach the matrices, which sit behind a pointer.
  std::memcpy(&before, ctx, sizeof before);
  const int32_t r[4] = {0, 0, 0, 0};
  const float f4[4] = {0, 0, 1, 1};
  // All zeros and so unlike the identity: if LoadMatrix stored it as the projection, the last
  // check of this test would fail.
  const double m16[16] = {0};
  table.ReleaseCurrent(ctx, 0, nullptr);
  table.DestroyDrawable(ctx, 0, nullptr);
  table.Clear(ctx, r, 1);
  table.Present(ctx);
  table.Flush(ctx);
  table.SetDeviceParameter(ctx, 3, &r);
  table.Reserved22(ctx);
  table.EndView(ctx);
  table.BeginProjection(ctx);
  table.SetPickMatrix(ctx, f4);
  table.PushName(ctx, 12);
  table.PopName(ctx);
  int32_t mat[3] = {0, 1, 2};
  table.SetMaterial(ctx, mat);
  table.GetLightingState(ctx, mat);
  table.ResetLights(ctx);
  table.SetScissor(ctx, f4);
  table.SetColorMask(ctx, 0x10101);
  table.SetPalette(ctx, nullptr, 0);
  table.SetColor(ctx, 0xffffff, 0);
  table.SetFillPattern(ctx, nullptr);
  table.SetCulling(ctx, 1);
  table.SetDepthCue(ctx, 0, 1, 0);
  table.EnableClipPlanes(ctx, 0, 1);
  table.DisableClipPlanes(ctx, 0, 1);
  table.ResetClipPlanes(ctx, 0, 1);
  table.LoadMatrix(ctx, reinterpret_cast<const float *>(m16), 0);
  table.DestroyImageCache(ctx, nullptr, 0, nullptr);
  table.DrawImage(ctx, nullptr, nullptr);
  table.GetVisibleTiles(ctx, nullptr, nullptr, nullptr, 0, nullptr);
  table.DestroyPolylineCache(ctx, nullptr, 0, nullptr);
  table.UpdatePolylineCache(ctx, nullptr, nullptr);
  table.DrawPolyline(ctx, nullptr, 0, nullptr);
  table.DestroyPolygonCache(ctx, nullptr, 0, nullptr);
  table.DrawPolygon(ctx, nullptr, 0, nullptr);
  table.DrawText(ctx, nullptr, 0, nullptr);
  table.DestroyShader(ctx, nullptr, 0, nullptr);
  table.DeactivateShader(ctx, nullptr);
  table.SetShaderUniform(ctx, nullptr, nullptr, nullptr);
  table.SetShaderTexture(ctx, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(std::memcmp(&before, ctx, sizeof before), 0);
  // The byte comparison above sees only the manager's address, so the projection matrix is checked
  // by itself.
  EXPECT_EQ(KWO_MMIsIdentity_d(ctx->matrixManager->projection.top->m), 1);
}

TEST_F(DeviceServices, LightSlotsSayTheyAreUnimplemented) {
  const float att[3] = {1, 0, 0};
  const double loc[3] = {0, 0, 1};
  // DestroyLight and DrawLight get a non-null handle, so their message cannot be put down to a
  // missing light.
  float light_rec[1] = {0};
  void *light = light_rec;
  struct {
    const char *name;
    std::function<void *()> call;
  } cases[] = {
      {"CreateAmbientLight", [&] { return table.CreateAmbientLight(ctx, 1, 0xffffff, 0, nullptr); }},
      {"CreateDirectedLight", [&] { return table.CreateDirectedLight(ctx, 1, att, 0, loc, 0, 0, nullptr); }},
      {"CreatePointLight", [&] { return table.CreatePointLight(ctx, 1, att, 0, loc, 0, 0, nullptr); }},
      {"CreateSpotLight", [&] { return table.CreateSpotLight(ctx, 1, att, 0, loc, att, 30, 1, 0, 0, nullptr); }},
      {"DestroyLight", [&]() -> void * { table.DestroyLight(ctx, light, 0, nullptr); return nullptr; }},
      {"DrawLight", [&]() -> void * { table.DrawLight(ctx, light, 0, nullptr); return nullptr; }},
  };
  for (auto &c : cases)
    for (int round = 0; round < 2; ++round) {
      // Starts as a non-null value, so a null afterwards must have come from the slot.
      void *got = reinterpret_cast<void *>(1);
      EXPECT_EQ(info_code([&] { got = c.call(); }), KWO_M_GR2_UNIMPLEMENTED) << c.name;
      EXPECT_EQ(got, nullptr) << c.name;
      EXPECT_NE(std::strstr(KWO_MessageGlobalErrstate()->msg, c.name), nullptr) << c.name;
    }
}

TEST_F(DeviceServices, MatrixSlotsDriveTheManager) {
  KWO_MATRIX_MANAGER *mm = ctx->matrixManager;
  // SetFrustum takes (left, right, top, bottom, near, far).
  table.SetFrustum(ctx, -1, 3, 1, -2, 0.5, 10);
  // A second manager, driven directly, supplies the expected matrices.
  KWO_MATRIX_MANAGER *ref = KWO_MMCreate(MSG_LONGJMP, nullptr);
  // The slot takes top before bottom, while the manager takes bottom before top. The slot's 1, -2
  // therefore becomes -2, 1 here.
  KWO_MMFrustum(ref, -1, 3, -2, 1, 0.5, 10);
  // Compared bit for bit, so the slot has to go through the same arithmetic as the manager; a
  // rounding difference would fail.
  EXPECT_EQ(std::memcmp(mm->projection.top->m, ref->projection.top->m, sizeof(double) * 16), 0);
  table.ResetProjection(ctx);
  EXPECT_EQ(KWO_MMIsIdentity_d(mm->projection.top->m), 1);
  table.SetOrtho(ctx, -4, 2, 5, -1, -3, 7);
  // The reference still holds the frustum, while the context's projection was reset above. Both
  // must start from the identity for the comparison to hold.
  KWO_MMLoadIdentity(ref);
  KWO_MMOrtho(ref, -4, 2, -1, 5, -3, 7);
  EXPECT_EQ(std::memcmp(mm->projection.top->m, ref->projection.top->m, sizeof(double) * 16), 0);
  KWO_MMDestroy(ref);

  table.ResetModelView(ctx);
  // ResetModelView also makes the model-view stack the current one, and the push, multiply and pop
  // below act on it.
  EXPECT_EQ(mm->current, &mm->modelView);
  const double t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  ASSERT_EQ(table.PushMatrix(ctx, MSG_LONGJMP, nullptr), 1);
  table.MultMatrix(ctx, t);
  EXPECT_EQ(mm->modelView.depth, 2);
  // The translation sits in elements 12 to 14. Multiplied onto the pushed copy of the identity it
  // comes through unchanged, so element 12 is 5.
  EXPECT_EQ(mm->modelView.top->m[12], 5);
  ASSERT_EQ(table.PopMatrix(ctx, MSG_LONGJMP, nullptr), 1);
  EXPECT_EQ(KWO_MMIsIdentity_d(mm->modelView.top->m), 1);
  // The stack is back at its bottom entry, which may not be popped: the call leaves by a long jump
  // instead of returning 0.
  EXPECT_EQ(jump_code([&] { table.PopMatrix(ctx, MSG_LONGJMP, nullptr); }), KWO_M_GMTRX_STACKUNDFLOW);
  // Left and right are both 1, and a frustum divides by right minus left, so this is refused with
  // its own code.
  EXPECT_EQ(jump_code([&] { table.SetFrustum(ctx, 1, 1, 1, 0, 1, 2); }), KWO_M_GMTRX_LRFRUSTEQ);
}

// Routines whose addresses differ from the defaults, so that a test can see whose routine a slot
// holds. They do nothing, which also shows that the matrix work comes from the defaults.
void device_reset(KWO_DS_CONTEXT *) {}
void device_end_view(KWO_DS_CONTEXT *) {}
void device_mult(KWO_DS_CONTEXT *, const double *) {}
int device_pop(KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) { return 7; }
int device_push(KWO_DS_CONTEXT *, int, KWO_MSG_ERRSTATE *) { return 8; }

TEST_F(DeviceServices, ManagedModelViewSwapsFiveSlotsAndBack) {
  // A copy, so that table keeps the defaults to compare with and to destroy the context with.
  DIST dev = table;
  dev.ResetModelView = device_reset;
  dev.EndView = device_end_view;
  dev.MultMatrix = device_mult;
  dev.PopMatrix = device_pop;
  dev.PushMatrix = device_push;
  // Begin moves the device's five routines to the saved slots and puts the defaults in their
  // places. The context flag records that the swap is in force.
  ASSERT_EQ(KWO_DS_BeginManagedModelView(&dev, ctx), 1);
  EXPECT_TRUE(ctx->flags & KWO_DS_MMMODELVIEW);
  EXPECT_EQ(dev.ResetModelView, table.ResetModelView);
  EXPECT_EQ(dev.EndView, table.EndView);
  EXPECT_EQ(dev.MultMatrix, table.MultMatrix);
  EXPECT_EQ(dev.PopMatrix, table.PopMatrix);
  EXPECT_EQ(dev.PushMatrix, table.PushMatrix);
  EXPECT_EQ(dev.savedPopMatrix, device_pop);
  EXPECT_EQ(dev.savedPushMatrix, device_push);
  // A second swap would save the defaults over the device's routines.
  EXPECT_EQ(KWO_DS_BeginManagedModelView(&dev, ctx), 0);
  // The refused call must leave the saved slots alone; with the defaults saved over them, End
  // could no longer restore the device's routines.
  EXPECT_EQ(dev.savedResetModelView, device_reset);
  // The defaults now keep the model-view in the manager.
  dev.ResetModelView(ctx);
  const double t[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  dev.MultMatrix(ctx, t);
  // The slot now runs the default, so the scale by 2 arrives in the manager. device_mult would
  // have left the identity's 1 there.
  EXPECT_EQ(ctx->matrixManager->modelView.top->m[0], 2);
  KWO_DS_EndManagedModelView(&dev, ctx);
  EXPECT_FALSE(ctx->flags & KWO_DS_MMMODELVIEW);
  EXPECT_EQ(dev.ResetModelView, device_reset);
  EXPECT_EQ(dev.EndView, device_end_view);
  EXPECT_EQ(dev.MultMatrix, device_mult);
  EXPECT_EQ(dev.PopMatrix, device_pop);
  EXPECT_EQ(dev.PushMatrix, device_push);
  // End also empties the saved slots, words 133 to 137. That is why the repeated End must do
  // nothing: restoring again would put null into the live slots.
  for (int w = 133; w <= 137; ++w) EXPECT_EQ(words(&dev)[w], nullptr) << w;
  KWO_DS_EndManagedModelView(&dev, ctx);  // a second end changes nothing
  EXPECT_EQ(dev.PushMatrix, device_push);
}

// Compares addresses only. The text slots must be these shared routines, so a change in one of
// them reaches a device that keeps the defaults.
TEST_F(DeviceServices, TextSlotsHoldTheDeviceTextLayout) {
  EXPECT_EQ(table.CreateText, KWO_DSCreateTextSlot);
  EXPECT_EQ(table.DestroyText, KWO_DSDestroyTextSlot);
  EXPECT_EQ(table.GetTextExtent, KWO_DSGetTextExtentSlot);
  EXPECT_EQ(table.SetFont, KWO_DSSetFont);
  EXPECT_EQ(table.SetFontSize, KWO_DSSetFontSize);
  EXPECT_EQ(table.GetFontNames, KWO_DSGetFontNames);
}

TEST(DeviceContext, CreateAndDestroyReturnEveryAllocation) {
  KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
  ASSERT_TRUE(KWO_Initialize(&opts));
  DIST t;
  std::memset(&t, 0, sizeof t);
  KWO_DS_CopyDefaultTable(&t);
  KWO_MEM_COUNTERS before, after;
  // One round first so the entry pool has its records.
  KWO_DS_CONTEXT *warm = t.CreateContext(1, MSG_LONGJMP, nullptr);
  // The push makes the entry pool take its memory now, outside the counted part.
  t.PushMatrix(warm, MSG_LONGJMP, nullptr);
  t.DestroyContext(warm, MSG_LONGJMP, nullptr);
  KWO_MemGetCounters(&before);
  for (int i = 0; i < 50; ++i) {
    KWO_DS_CONTEXT *c = t.CreateContext(1, MSG_LONGJMP, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->colorModel, 0);  // the default ignores the colour model
    t.PushMatrix(c, MSG_LONGJMP, nullptr);
    t.DestroyContext(c, MSG_LONGJMP, nullptr);
  }
  KWO_MemGetCounters(&after);
  EXPECT_EQ(after.in_use, before.in_use);
  // Fifty rounds with 100 allocations are two blocks per context. The pushed matrix entries add
  // none, as they come from the filled pool, and the number of frees must match.
  EXPECT_EQ(after.num_alloc - before.num_alloc, 100u);
  EXPECT_EQ(after.num_free - before.num_free, 100u);
}

TEST_F(DeviceServices, TextureOfOneChannelSharesTheCallersPixels) {
  UCHAR pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  KWO_DS_TEXTURE d;
  std::memset(&d, 0, sizeof d);
  d.data = pixels;
  d.width = 4;
  d.height = 2;
  d.channels = 1;
  d.rowStride = 4;
  // Interleave 2 means separate planes. With one channel all layouts are the same, so nothing is
  // converted and the new texture is marked 0, pixel-interleaved.
  d.interleave = 2;
  d.type = TYP_BYTE;
  // A non-zero value here must not make DestroyTexture take the caller's pixels for its own.
  d.reserved[0] = 1;  // whatever the caller left there
  // Starts at 9 so that the 0 checked below must have been written by the call.
  int32_t converted = 9;
  KWO_DS_TEXTURE *tex = table.CreateTexture(ctx, &d, &converted, nullptr, MSG_LONGJMP, nullptr);
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(converted, 0);
  EXPECT_EQ(tex->data, pixels);
  EXPECT_EQ(tex->interleave, 0);
  table.DestroyTexture(ctx, tex, 0, nullptr);  // must not free the stack pixels
  EXPECT_EQ(pixels[7], 8);

  d.channels = 3;  // pixel-interleaved data stays shared too
  d.interleave = 0;
  tex = table.CreateTexture(ctx, &d, &converted, nullptr, MSG_LONGJMP, nullptr);
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(converted, 0);
  EXPECT_EQ(tex->data, pixels);
  table.DestroyTexture(ctx, tex, 0, nullptr);
  // A null description gives a null texture and no long jump, even in MSG_LONGJMP mode.
  EXPECT_EQ(table.CreateTexture(ctx, nullptr, &converted, nullptr, MSG_LONGJMP, nullptr), nullptr);
}

TEST_F(DeviceServices, PlanarAndLineInterleavedTexturesAreConverted) {
  // 4 x 2 pixels, three channels; value = 100 c + 10 y + x.
  UCHAR planar[24], line[24];
  // Fills both layouts with the same image. For c = 1, y = 0, x = 2 the value is 102; it goes to
  // planar[(1 * 2 + 0) * 4 + 2] = planar[10] and to line[(0 * 3 + 1) * 4 + 2] = line[6]. The
  // largest value is 213, so all fit in a byte.
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) {
        const UCHAR v = static_cast<UCHAR>(100 * c + 10 * y + x);
        planar[(c * 2 + y) * 4 + x] = v;
        line[(y * 3 + c) * 4 + x] = v;
      }
  for (int interleave : {2, 1}) {
    KWO_DS_TEXTURE d;
    std::memset(&d, 0, sizeof d);
    // Interleave 2 stores whole planes one after another; 1 stores, for each image row, one line
    // per channel.
    d.data = interleave == 2 ? planar : line;
    d.width = 4;
    d.height = 2;
    d.channels = 3;
    // The stride covers one channel's row in both source layouts, so 4 bytes and not 12.
    d.rowStride = 4;
    d.interleave = interleave;
    d.type = TYP_BYTE;
    int32_t converted = 0;
    KWO_DS_TEXTURE *tex = table.CreateTexture(ctx, &d, &converted, nullptr, MSG_LONGJMP, nullptr);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(converted, 1);
    EXPECT_NE(tex->data, d.data);
    // The result is pixel-interleaved: 4 pixels of 3 one-byte channels make 12 bytes a row, and
    // two rows fill the 24-byte block checked next.
    EXPECT_EQ(tex->rowStride, 12);
    EXPECT_EQ(KWO_MemBlockSize(tex->data), 24u);
    // The value 102 of c = 1, y = 0, x = 2 is now expected at 0 * 12 + 2 * 3 + 1 = 7, whichever
    // layout it came from.
    const UCHAR *out = static_cast<UCHAR *>(tex->data);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out[y * 12 + x * 3 + c], 100 * c + 10 * y + x) << interleave;
    table.DestroyTexture(ctx, tex, 0, nullptr);
  }
}

TEST_F(DeviceServices, ConversionOfFloatPlanesKeepsElementsWhole) {
  float planes[2][3] = {{1.5f, 2.5f, 3.5f}, {-1.0f, -2.0f, -3.0f}};  // 3 x 1, two channels
  float out[6] = {0};
  KWO_DS_TEXTURE src, dst;
  std::memset(&src, 0, sizeof src);
  src.data = planes;
  src.width = 3;
  src.height = 1;
  src.channels = 2;
  // Strides are in bytes: 3 floats take 12 in a source plane, and 3 pixels of two floats take 24
  // in the result.
  src.rowStride = 12;
  src.type = TYP_FLOAT;
  dst = src;
  dst.data = out;
  dst.rowStride = 24;
  ASSERT_EQ(KWO_DS_ConvertTexels(&src, &dst, 2, MSG_LONGJMP, nullptr), 1);
  // The planes alternate element by element. A conversion that moved single bytes would mix the
  // bytes of two floats and match none of these.
  const float want[6] = {1.5f, -1.0f, 2.5f, -2.0f, 3.5f, -3.0f};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], want[i]);
}

TEST_F(DeviceServices, ConversionWithDifferentWidthsFails) {
  UCHAR a[8] = {0}, b[8] = {0};
  KWO_DS_TEXTURE src, dst;
  std::memset(&src, 0, sizeof src);
  src.data = a;
  src.width = 4;
  src.height = 1;
  src.channels = 2;
  src.rowStride = 4;
  src.type = TYP_BYTE;
  dst = src;
  dst.data = b;
  // The source is 4 pixels wide and the target 3, which the conversion refuses instead of
  // clipping.
  dst.width = 3;
  KWO_MSG_ERRSTATE es;
  std::memset(&es, 0, sizeof es);
  // MSG_SUPPRESS makes the failure come back as 0 with the message in es, whereas MSG_LONGJMP
  // leaves the call by a jump.
  EXPECT_EQ(KWO_DS_ConvertTexels(&src, &dst, 2, MSG_SUPPRESS, &es), 0);
  EXPECT_EQ(es.code, KWO_M_INTERR);
  EXPECT_NE(std::strstr(es.msg, "invalid parms"), nullptr);
  EXPECT_EQ(jump_code([&] { KWO_DS_ConvertTexels(&src, &dst, 1, MSG_LONGJMP, nullptr); }), KWO_M_INTERR);
  // Rows shorter than the pixels they must hold are refused too.
  dst.width = 4;
  // Four pixels of two one-byte channels need 8 bytes a row, so 7 is refused and 8 is the smallest
  // stride accepted.
  dst.rowStride = 7;
  EXPECT_EQ(KWO_DS_ConvertTexels(&src, &dst, 2, MSG_SUPPRESS, &es), 0);
  dst.rowStride = 8;
  EXPECT_EQ(KWO_DS_ConvertTexels(&src, &dst, 2, MSG_SUPPRESS, &es), 1);
  // A texture whose element type has no size is refused without a leak.
  KWO_DS_TEXTURE d = src;
  d.type = 0;
  // Two channels in separate planes need a conversion, and that is where the element size is asked
  // for.
  d.interleave = 2;
  EXPECT_EQ(jump_code([&] { table.CreateTexture(ctx, &d, nullptr, nullptr, MSG_LONGJMP, nullptr); }), KWO_M_INTERR);
}

TEST(DeviceExtensions, WindowAndPrinterDefaults) {
  KWO_DS_WINEXT w;
  // Zeroed first, so a slot that is null afterwards is one that the init did not fill.
  std::memset(&w, 0, sizeof w);
  KWO_DS_WinInit(&w);
  EXPECT_NE(w.spare0, nullptr);
  EXPECT_NE(w.SetTitle, nullptr);
  EXPECT_NE(w.UpdateColorCount, nullptr);
  EXPECT_NE(w.Show, nullptr);
  EXPECT_NE(w.SetCursor, nullptr);
  EXPECT_EQ(w.RegisterCursor, nullptr);  // left for the devices
  EXPECT_NE(w.SetEventMask, nullptr);
  // The init provides no timer routine, so code that uses this slot has to allow for null.
  EXPECT_EQ(w.SetTimer, nullptr);
  ASSERT_NE(w.spare8, nullptr);
  EXPECT_EQ(w.spare8(nullptr), 1);
  // The default window routines accept a null context and return without effect.
  w.SetTitle(nullptr, "t");
  w.Show(nullptr, 0, 1);
  KWO_DS_PRINTEXT p;
  std::memset(&p, 0, sizeof p);
  KWO_DS_PrintInit(&p);
  EXPECT_NE(p.NewPage, nullptr);
  EXPECT_NE(p.EndDocument, nullptr);
  EXPECT_EQ(p.rendererGetDeviceInfo, nullptr);
  p.NewPage(nullptr);
  p.EndDocument(nullptr);
}

// ---- the device registry ----

std::vector<std::string> &init_order() {
  // Made on first use and shared by the init functions below, which have no other way to report.
  // It outlives a test, so the registry fixture empties it in SetUp.
  static std::vector<std::string> order;
  return order;
}

// An init is a plain function pointer and carries no data, so the template argument gives each
// device its own function and letter.
template <int N>
DIST *recording_init(DIST *t) {
  static const char *names[] = {"P", "W", "M", "B", "V"};
  init_order().push_back(names[N]);
  // Set so that the test can show the registry replacing it with the entry's name; the flags value
  // set next has to survive.
  t->name = "renderer's own name";
  t->flags = 1;
  return t;
}

DIST *refusing_init(DIST *t) {
  init_order().push_back("refused");
  // An init that refuses its device must release the table it was given, since the registry gets
  // only null back and has nothing to free.
  KWO_MemFree(t);
  return nullptr;
}

class DeviceRegistry : public kwo_test::Session {
 protected:
  void SetUp() override {
    std::memset(&def, 0, sizeof def);
    KWO_DS_CopyDefaultTable(&def);
    def.name = "DEVICE_SERVICES";
    init_order().clear();
  }
  void TearDown() override {
    // init_devices hands its tables over to the caller, so a test that stores the result in made
    // has them freed here.
    for (auto &r : made) KWO_MemFree(r.table);
  }
  DIST def;
  std::vector<kwo_ds::RegisteredTable> made;
};

TEST_F(DeviceRegistry, InitsRunLastToFirstAndTablesCarryTheirNames) {
  const KWO_OBJGR_DEVICE_ENTRY entries[] = {{"PRINTER", recording_init<0>},
                                            {"WINDOW", refusing_init},
                                            {"MESA", recording_init<2>},
                                            {"BUFFER", recording_init<3>},
                                            {"VRML", recording_init<4>}};
  int code = 0;
  // The folder is empty because these entries bring their own init and need no driver library.
  code = info_code([&] { made = kwo_ds::init_devices(entries, 5, &def, ""); });
  EXPECT_EQ(code, KWO_M_GRAPHICS_NOINIT);
  // The list is worked through from its end. A refusal in the middle does not stop the remaining
  // entries, so P still runs after it.
  EXPECT_EQ(init_order(), (std::vector<std::string>{"V", "B", "M", "refused", "P"}));
  ASSERT_EQ(made.size(), 4u);
  // The result follows the order of the runs, not of the list, and leaves no gap for the refused
  // WINDOW.
  const char *want[] = {"VRML", "BUFFER", "MESA", "PRINTER"};
  for (size_t i = 0; i < made.size(); ++i) {
    DIST *t = made[i].table;
    EXPECT_STREQ(made[i].name, want[i]);
    EXPECT_STREQ(t->name, want[i]);
    // The rest of the table is checked too: word 0 is null, the init's flags stay, and the 130
    // routine words equal the defaults.
    EXPECT_EQ(words(t)[0], nullptr);
    EXPECT_EQ(t->flags, 1u);
    EXPECT_NE(t, &def);  // each got a fresh copy
    EXPECT_EQ(std::memcmp(&words(t)[3], &words(&def)[3], 130 * sizeof(void *)), 0);
    for (size_t j = 0; j < i; ++j) EXPECT_NE(made[j].table, t);
  }
}

// Builds an installation tree beside a separate working directory and makes the latter current.
// The current directory belongs to the whole process, so the destructor has to put it back.
struct ScratchTree {
  fs::path root, work, old_cwd;
  ScratchTree() {
    char tmpl[] = "/tmp/kwo_ds_registry_XXXXXX";
    root = mkdtemp(tmpl);
    work = root / "work";
    fs::create_directories(root / "dist/bin/bin.x86_64/drivers");
    fs::create_directories(work);
    old_cwd = fs::current_path();
    fs::current_path(work);
  }
  ~ScratchTree() {
    // Done before the removal, so that the process does not stay in a directory that no longer
    // exists.
    fs::current_path(old_cwd);
    // The error code keeps remove_all from throwing, which would end the program when it happens
    // in a destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string dist() const { return (root / "dist").string(); }
};

TEST_F(DeviceRegistry, DriversComeFromTheInstallationFolderOnly) {
  ScratchTree tree;
  // Derived from the installation path alone, and empty when that path is null or relative.
  const std::string drivers = kwo_ds::drivers_dir_of(tree.dist().c_str());
  EXPECT_EQ(drivers, tree.dist() + "/bin/bin.x86_64/drivers");
  fs::copy_file(KWO_DS_TESTDRV, drivers + "/buffer_driver.so");
  fs::copy_file(KWO_DS_TESTDRV, tree.work / "vrml_driver.so");   // planted in the working directory
  fs::copy_file(KWO_DS_TESTDRV, tree.work / "buffer_driver.so");  // and beside the real one
  // A null init tells the registry to look for a driver library, named after the device in lower
  // case with _driver.so added: BUFFER gives buffer_driver.so.
  const KWO_OBJGR_DEVICE_ENTRY entries[] = {{"PRINTER", nullptr}, {"BUFFER", nullptr}, {"VRML", nullptr}};
  made = kwo_ds::init_devices(entries, 3, &def, drivers);
  // Only BUFFER has a file in the drivers folder. The VRML file in the working directory must not
  // be picked up.
  ASSERT_EQ(made.size(), 1u);
  DIST *t = made[0].table;
  EXPECT_STREQ(t->name, "BUFFER");
  // The identification shows that the library's init ran on this table; the CreateContext check
  // shows that slots it left alone keep the defaults.
  EXPECT_STREQ(t->GetIdentification(), "[Test driver]");
  EXPECT_EQ(t->flags, static_cast<uintptr_t>(KWO_DS_FLAG_PRINTEXT));
  EXPECT_EQ(t->CreateContext, def.CreateContext);
  // With no installation folder nothing is loaded, not even from here.
  EXPECT_EQ(kwo_ds::drivers_dir_of("relative/dist"), "");
  EXPECT_EQ(kwo_ds::drivers_dir_of(nullptr), "");
  EXPECT_TRUE(kwo_ds::init_devices(entries, 3, &def, "").empty());
  // The working directory does hold two matching files at this point, so an empty list shows that
  // a relative folder is refused and not merely empty.
  EXPECT_TRUE(kwo_ds::init_devices(entries, 3, &def, ".").empty());
}

TEST_F(DeviceRegistry, DriverWithoutTheInitIsAbsent) {
  ScratchTree tree;
  const std::string drivers = kwo_ds::drivers_dir_of(tree.dist().c_str());
  // A library of the right name that lacks KWO_ObjGrDev_Init: the module-test library.
  const fs::path other = fs::path(KWO_DS_TESTDRV).parent_path() / "testdrv.so";
  ASSERT_TRUE(fs::exists(other));
  fs::copy_file(other, drivers + "/mesa_driver.so");
  // This file exists but cannot be loaded, while the MESA one loads and lacks the entry point.
  // Both have to end as an absent device and not as a crash.
  std::ofstream(drivers + "/vrml_driver.so") << "not a library";
  const KWO_OBJGR_DEVICE_ENTRY entries[] = {{"MESA", nullptr}, {"VRML", nullptr}};
  EXPECT_EQ(info_code([&] { made = kwo_ds::init_devices(entries, 2, &def, drivers); }), KWO_M_GRAPHICS_NOINIT);
  EXPECT_TRUE(made.empty());
}

// An init that fails says so through the registry's message; one that finds
// its device not installed (the WINDOW device without the OpenGL plug-in)
// stays silent.
DIST *init_fails(DIST *t) {
  KWO_MemFree(t);
  return nullptr;
}
DIST *init_not_installed(DIST *t) {
  KWO_MemFree(t);
  // Called before returning null, this keeps the registry from reporting the device as failed. The
  // table must still be released here.
  kwo_ds::device_absent_quietly();
  return nullptr;
}

TEST_F(DeviceRegistry, NotInstalledDevicesAreAbsentSilently) {
  const KWO_OBJGR_DEVICE_ENTRY quiet[] = {{"WINDOW", init_not_installed}};
  EXPECT_EQ(info_code([&] { made = kwo_ds::init_devices(quiet, 1, &def, ""); }), 0);
  EXPECT_TRUE(made.empty());
  // MESA runs first, as the list is worked from its end, and its message must still stand after
  // the silent WINDOW has run.
  const KWO_OBJGR_DEVICE_ENTRY loud[] = {{"WINDOW", init_not_installed}, {"MESA", init_fails}};
  EXPECT_EQ(info_code([&] { made = kwo_ds::init_devices(loud, 2, &def, ""); }), KWO_M_GRAPHICS_NOINIT);
  EXPECT_TRUE(made.empty());
  // The real WINDOW init: the device exists exactly when the GL plug-in
  // sits beside the core library (and finds its GL).
  const std::string plugin = kwo_win::plugin_path_beside_core("gl_render.so");
  // The expected answer depends on the build being tested, so the test passes with the plug-in
  // present or absent.
  const bool installed = !plugin.empty() && access(plugin.c_str(), F_OK) == 0;
  EXPECT_EQ(KWO_GraphDeviceLookup("WINDOW") != nullptr, installed);
}

TEST_F(DeviceRegistry, LookupAnswersTheDefaultTableAndNothingForAbsentDevices) {
  DIST *d = KWO_GraphDeviceLookup("DEVICE_SERVICES");
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->name, "DEVICE_SERVICES");
  EXPECT_EQ(words(d)[0], nullptr);
  EXPECT_EQ(d->flags, 0u);
  EXPECT_EQ(d->extension, nullptr);
  // The registry's table is a different object from def, so the routine words are compared by
  // content.
  EXPECT_EQ(std::memcmp(&words(d)[3], &words(&def)[3], 130 * sizeof(void *)), 0);
  // Names match without regard to case, and a second lookup gives the same table, not a new copy.
  EXPECT_EQ(KWO_GraphDeviceLookup("device_services"), d);
  EXPECT_EQ(KWO_GraphDeviceLookup("NULL"), nullptr);
  EXPECT_EQ(KWO_GraphDeviceLookup("NOSUCHDEVICE"), nullptr);
  // A null name is answered with null, like an unknown one.
  EXPECT_EQ(KWO_GraphDeviceLookup(nullptr), nullptr);
}

}  // namespace
