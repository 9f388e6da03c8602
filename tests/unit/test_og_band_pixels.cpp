// A 1200 x 900 picture drawn in 512 x 512 bands into a real buffer equals
// the picture drawn in one piece. The buffer is switched to banding the way
// the printer device bands: each band is drawn at the drawable's origin and
// handed over at Present, where the test copies it to its place.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kwo/devservices.h"
#include "kwo/og_dest.h"

#include "kwo_test_env.h"

namespace {

constexpr int W = 1200, H = 900;

struct Bands {
  std::vector<unsigned char> rgb = std::vector<unsigned char>(3 * W * H, 0);
  std::vector<std::vector<float>> rects;
  KWO_DS_Present_fn present = nullptr;
} g;

KWO_HEAPVAR *object(const char *var) {
  KWO_VARIABLE *v = KWO_GetVarAddr(var);
  return v && v->type == TYP_OBJREF ? KWO_HeapVarHashFind(v->value.hvid) : nullptr;
}

// The band sits in the lower-left corner of the frame (RGBA, rows bottom up).
void copy_band(KWO_DS_CONTEXT *ctx) {
  g.present(ctx);
  const float *r = ctx->bandRect;
  g.rects.push_back({r[0], r[1], r[2], r[3]});
  const int stride = ctx->drawableRect[2];
  const auto *f = static_cast<const unsigned char *>(ctx->frameBuffer);
  for (int y = 0; y < static_cast<int>(r[3]); ++y)
    for (int x = 0; x < static_cast<int>(r[2]); ++x) {
      const unsigned char *p = f + 4 * (static_cast<size_t>(y) * stride + x);
      unsigned char *q = &g.rgb[3 * ((static_cast<size_t>(y) + static_cast<size_t>(r[1])) * W + x + static_cast<size_t>(r[0]))];
      std::memcpy(q, p, 3);
    }
}

class BandPixels : public kwo_test::TempSession {
 protected:
  void TearDown() override {
    KWO_ExecuteStr("if size(ut_b, /type) eq 11 then obj_destroy, [ut_b, ut_v] & ut_b = 0");
    kwo_test::TempSession::TearDown();
  }
  static std::vector<unsigned char> image() {
    EXPECT_EQ(KWO_ExecuteStr("ut_b->GetProperty, IMAGE_DATA=ut_img"), 1);
    KWO_VARIABLE *img = KWO_GetVarAddr("UT_IMG");
    if (!img || !(img->flags & VAR_ARRAY) || img->value.arr->n_elts != 3 * W * H) return {};
    const auto *d = reinterpret_cast<const unsigned char *>(img->value.arr->data);
    return std::vector<unsigned char>(d, d + 3 * W * H);
  }
};

TEST_F(BandPixels, ABandedPictureEqualsTheOneDrawnWhole) {
  // Flat and smooth-shaded polygons at several depths, a lit surface across
  // every band edge, a polyline, and a view that starts inside a band (thick
  // lines and smoothed text are drawn another way on a banding device).
  const std::string scene =
      "ut_b = OBJ_NEW('KWOgrBuffer', DIMENSIONS=[1200, 900])"
      " & ut_v = OBJ_NEW('KWOgrScene', COLOR=[30, 30, 30])"
      " & v1 = OBJ_NEW('KWOgrView', COLOR=[0, 0, 60], PROJECTION=2, EYE=4, ZCLIP=[1.5, -1.5],"
      " VIEWPLANE_RECT=[-1.1, -0.85, 2.2, 1.7]) & ut_v->Add, v1"
      " & m = OBJ_NEW('KWOgrModel') & v1->Add, m"
      " & x = (findgen(40) / 39 - 0.5) * 1.6"
      " & z = 0.35 * exp(-((x # replicate(1, 40))^2 + (replicate(1, 40) # x)^2) * 3) - 0.15"
      " & m->Add, OBJ_NEW('KWOgrSurface', z, x, x, STYLE=2, COLOR=[220, 180, 90])"
      " & m->Add, OBJ_NEW('KWOgrPolygon', [-1, 0.6, 0.6, -1], [-0.7, -0.7, 0.5, 0.5], replicate(-0.3, 4),"
      " VERT_COLORS=[[255, 0, 0], [0, 255, 0], [0, 0, 255], [255, 255, 255]], SHADING=1)"
      " & m->Add, OBJ_NEW('KWOgrPolyline', [-1, 1], [-0.8, 0.8], [0.4, 0.4], COLOR=[255, 255, 0])"
      " & m->Rotate, [1, 0, 0], -50 & m->Rotate, [0, 0, 1], 25"
      " & lm = OBJ_NEW('KWOgrModel') & v1->Add, lm & lm->Add, OBJ_NEW('KWOgrLight', TYPE=0, INTENSITY=0.3)"
      " & lm->Add, OBJ_NEW('KWOgrLight', TYPE=2, LOCATION=[1, 1, 2], INTENSITY=0.8)"
      " & v2 = OBJ_NEW('KWOgrView', LOCATION=[700, 450], DIMENSIONS=[450, 400], COLOR=[60, 0, 0]) & ut_v->Add, v2"
      " & m2 = OBJ_NEW('KWOgrModel') & v2->Add, m2"
      " & m2->Add, OBJ_NEW('KWOgrPolygon', [-0.9, 0.9, 0], [-0.9, -0.9, 0.9], COLOR=[0, 200, 255])";
  ASSERT_EQ(KWO_ExecuteStr(scene.c_str()), 1);
  ASSERT_EQ(KWO_ExecuteStr("ut_b->Draw, ut_v"), 1);
  const std::vector<unsigned char> whole = image();
  ASSERT_EQ(whole.size(), static_cast<size_t>(3 * W * H));

  KWO_DS_CONTEXT *dev = igSrcDestDev(object("UT_B"));
  ASSERT_NE(dev, nullptr);
  DIST *dist = dev->dist;
  const uint32_t flags = dev->flags;
  ASSERT_EQ(KWO_ExecuteStr("ut_b->Erase, COLOR=[255, 0, 255]"), 1);
  g.present = dist->Present;
  dist->Present = copy_band;
  dev->flags |= KWO_DS_BANDED;
  dev->maxBandSize[0] = dev->maxBandSize[1] = 512;
  dev->bandState[1] = 0;  // band-relative, as the printer draws
  const int ok = KWO_ExecuteStr("ut_b->Draw, ut_v & ut_b->GetProperty, N_BANDS=ut_n");
  dist->Present = g.present;
  dev->flags = flags;
  ASSERT_EQ(ok, 1);

  // 3 bands across (512, 512, 176), 2 down (512, 388).
  const std::vector<std::vector<float>> want = {{0, 0, 512, 512},   {512, 0, 512, 512},   {1024, 0, 176, 512},
                                                {0, 512, 512, 388}, {512, 512, 512, 388}, {1024, 512, 176, 388}};
  EXPECT_EQ(g.rects, want);
  KWO_VARIABLE *n = KWO_GetVarAddr("UT_N");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->value.l, 6);
  // Where two facets share an edge, the band's shifted coordinates may hand
  // a pixel on it to the other facet: such a pixel has the colour of one of
  // its neighbours in the whole picture. Anything else differs by one level
  // at most.
  int differing = 0, strange = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const size_t at = 3 * (static_cast<size_t>(y) * W + x);
      auto close = [&](size_t a, size_t b) {
        for (int c = 0; c < 3; ++c)
          if (std::abs(static_cast<int>(whole[a + c]) - static_cast<int>(g.rgb[b + c])) > 1) return false;
        return true;
      };
      if (close(at, at)) continue;
      ++differing;
      bool neighbour = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if ((dx || dy) && nx >= 0 && ny >= 0 && nx < W && ny < H)
            neighbour = neighbour || close(3 * (static_cast<size_t>(ny) * W + nx), at);
        }
      if (!neighbour) {
        ++strange;
        ADD_FAILURE() << "pixel " << x << ", " << y << " differs from the whole picture and its neighbours";
      }
    }
  EXPECT_LE(differing, 16) << "pixels differing by more than one level";
  EXPECT_EQ(strange, 0);
}

}  // namespace
