// The volume ray caster, shading and distance map below the language: the
// integer arithmetic of one sample, the same image for any thread count,
// the fill pass at the rectangle's right edge, the lighting table entries,
// the shading step and the distance sweep.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kwo/devservices.h"
#include "kwo_test_env.h"
#include "volumes/vol.h"

namespace {

class VolCast : public kwo_test::Session {};

// A request for an nx x ny x nz volume seen along +z, pixel x over voxel
// x + 0.5, one pixel per voxel column.
struct Scene {
  int nx, ny, nz;
  std::vector<UCHAR> data[4];
  std::vector<UCHAR> image;
  vol::Request q;
  Scene(int x, int y, int z, unsigned seed) : nx(x), ny(y), nz(z) {
    std::mt19937 g(seed);
    for (auto &d : data) {
      d.resize(static_cast<size_t>(nx) * ny * nz);
      for (UCHAR &v : d) v = static_cast<UCHAR>(g() & 255);
    }
    for (int i = 0; i < 1536; ++i) q.vol.colors[i] = static_cast<UCHAR>(i & 255);
    for (int i = 0; i < 512; ++i) q.vol.opacity[i] = static_cast<UCHAR>(i & 255);
    q.vol.limits[0] = nx;
    q.vol.limits[1] = ny;
    q.vol.limits[2] = nz;
    const KWO_LONG b[6] = {0, 0, 0, nx - 1, ny - 1, nz - 1};
    std::memcpy(q.vol.bounds, b, sizeof b);
    for (int i = 0; i < 4; ++i) q.data[i] = data[i].data();
    q.w = nx;
    q.h = ny;
    const double f[16] = {2.0 / nx, 0, 0, -1 - 1.0 / nx, 0, 2.0 / ny, 0, -1 - 1.0 / ny,
                          0, 0, -1.6 / nz, 0.8, 0, 0, 0, 1};
    std::memcpy(q.forward, f, sizeof f);
    KWO_MMInvertMat_d(q.forward, q.inverse);
  }
  const std::vector<UCHAR> &cast(int threads) {
    image.assign(static_cast<size_t>(q.w) * q.h * 4, 0);
    for (size_t i = 3; i < image.size(); i += 4) image[i] = 255;
    q.image = image.data();
    EXPECT_EQ(vol::render(q, threads), 1);
    return image;
  }
  // Casts every ray on its own and then with the caster's shared-sample
  // shortcuts (with depths when asked): the pictures and depths must agree.
  std::vector<UCHAR> plain_image;
  ::testing::AssertionResult same_as_plain(int threads, bool with_depth) {
    std::vector<float> za(static_cast<size_t>(q.w) * q.h, 1.0f), zb = za;
    q.depth = with_depth ? za.data() : nullptr;
    q.plain = true;
    plain_image = cast(threads);
    q.depth = with_depth ? zb.data() : nullptr;
    q.plain = false;
    const bool same = cast(threads) == plain_image, same_depth = za == zb;
    q.depth = nullptr;
    if (same && same_depth) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << (same ? "depths differ" : "pictures differ");
  }
};

int pool_threads() {
  KWO_TPOOL_STATE st;
  KWO_TpoolGetState(&st);
  return st.nthreads;
}

TEST_F(VolCast, OneSampleOfTheDefaultTables) {
  for (int v : {0, 1, 17, 128, 200, 255}) {
    Scene s(2, 2, 1, 1);
    std::fill(s.data[0].begin(), s.data[0].end(), static_cast<UCHAR>(v));
    const auto &img = s.cast(0);
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(img[4 * p], (v * v) >> 8) << v;
      EXPECT_EQ(img[4 * p + 1], img[4 * p]);
      EXPECT_EQ(img[4 * p + 3], 255 - v) << v;
    }
  }
}

TEST_F(VolCast, QualityZeroCastsNothingQualityOneDoublesTheSteps) {
  Scene s(9, 7, 5, 2);
  s.q.quality = 0;
  const auto untouched = s.cast(0);
  for (size_t i = 0; i < untouched.size(); ++i) EXPECT_EQ(untouched[i], (i % 4 == 3) ? 255 : 0);
  s.q.quality = 1;
  const auto doubled = s.cast(0);
  s.q.quality = 2;
  s.q.vol.step[0] = s.q.vol.step[1] = 2;
  EXPECT_EQ(s.cast(0), doubled);
}

TEST_F(VolCast, SameImageForAnyThreadCount) {
  const int most = pool_threads();
  if (most < 2) GTEST_SKIP() << "one pool thread";
  for (int sel = 0; sel < 3; ++sel)
    for (int comp = 0; comp < 4; ++comp)
      for (float step : {1.0f, 2.0f, 3.0f}) {
        if (comp == 3 && sel != 0) continue;
        Scene s(23, 19, 11, 3 + sel);
        s.q.vol.flags = (sel << vol::kSelectShift) | (step == 3.0f ? vol::kInterpolate : 0);
        s.q.vol.composite = comp;
        s.q.vol.step[0] = step;
        s.q.vol.step[1] = step == 3.0f ? 2.0f : step;
        std::vector<float> z1(static_cast<size_t>(s.q.w) * s.q.h, 1.0f), zn = z1;
        s.q.depth = z1.data();
        const auto one = s.cast(0);
        s.q.depth = zn.data();
        const auto many = s.cast(most);
        EXPECT_EQ(one, many) << "select " << sel << " composite " << comp << " step " << step;
        EXPECT_EQ(z1, zn) << "select " << sel << " composite " << comp << " step " << step;
        s.q.depth = nullptr;
        EXPECT_EQ(s.cast(std::min(most, 3)), s.cast(0));
      }
}

TEST_F(VolCast, FillStaysInsideTheRectangleAtTheRightEdge) {
  // Seven columns cast every fourth: 0 and 4; 5 and 6 take column 4.
  const int w = 7, h = 5;
  std::vector<UCHAR> img(static_cast<size_t>(w) * h * 4, 0);
  std::vector<float> z(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; y += 2) {
    img[(y * w + 0) * 4] = 10;
    img[(y * w + 4) * 4] = 30;
    z[y * w + 0] = 0.0f;
    z[y * w + 4] = 1.0f;
  }
  vol::fill_skipped(img.data(), z.data(), w, 0, 0, w - 1, h - 1, 4, 2);
  const int row0[7] = {10, 15, 20, 25, 30, 30, 30};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) EXPECT_EQ(img[(y * w + x) * 4], row0[x]) << x << "," << y;
  EXPECT_FLOAT_EQ(z[2], 0.5f);
  EXPECT_FLOAT_EQ(z[6], 1.0f);
  // Byte steps truncate toward zero: 10 -> 3 over 4 columns is -1 a column.
  std::vector<UCHAR> down(static_cast<size_t>(5) * 4, 0);
  down[0] = 10;
  down[16] = 3;
  vol::fill_skipped(down.data(), nullptr, 5, 0, 0, 4, 0, 4, 1);
  EXPECT_EQ(down[4], 9);
  EXPECT_EQ(down[12], 7);
}

TEST_F(VolCast, BoundsAndCuttingPlanesKeepTheBackground) {
  Scene s(10, 8, 6, 4);
  s.q.vol.composite = 1;
  const KWO_LONG b[6] = {2, 1, 0, 6, 5, 5};
  std::memcpy(s.q.vol.bounds, b, sizeof b);
  s.q.vol.ncut = 1;
  const float plane[4] = {0, 1, 0, -3};  // y > 3
  std::memcpy(s.q.vol.cut, plane, sizeof plane);
  const auto &img = s.cast(0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool inside = x >= 2 && x <= 6 && y >= 3 && y <= 5;
      const UCHAR *p = &img[(y * 10 + x) * 4];
      if (!inside) {
        EXPECT_EQ(p[3], 255) << x << "," << y;
        continue;
      }
      int m = 0;
      for (int z = 0; z < 6; ++z) m = std::max<int>(m, s.data[0][(z * 8 + y) * 10 + x]);
      EXPECT_EQ(p[0], m) << x << "," << y;
    }
}

TEST_F(VolCast, AThirteenthPlaneIsIgnored) {
  Scene s(6, 5, 4, 6);
  s.q.vol.composite = 1;
  s.q.vol.ncut = 6;
  for (int i = 0; i < 6; ++i) s.q.vol.cut[4 * i + 3] = 1;  // 0x + 0y + 0z + 1 > 0: everything inside
  s.q.nclip = 1;
  s.q.clip[0][3] = -1;  // nothing inside, but the list is full
  const auto full = s.cast(0);
  for (size_t p = 0; p < full.size() / 4; ++p) EXPECT_EQ(full[4 * p + 3], 0) << p;
  s.q.vol.ncut = 5;  // now the device plane fits and empties the picture
  const auto none = s.cast(0);
  for (size_t p = 0; p < none.size() / 4; ++p) EXPECT_EQ(none[4 * p + 3], 255) << p;
}

TEST_F(VolCast, AverageWithColourTablesOrFourVolumesFails) {
  Scene s(4, 4, 4, 5);
  s.q.vol.composite = 3;
  s.q.vol.colors[256 + 7] = 1;  // green differs from red at entry 7
  s.image.assign(64, 0);
  s.q.image = s.image.data();
  EXPECT_EQ(vol::render(s.q, 0), 0);
  Scene r(4, 4, 4, 5);
  r.q.vol.composite = 3;
  r.q.vol.flags = 2 << vol::kSelectShift;
  r.image.assign(64, 0);
  r.q.image = r.image.data();
  EXPECT_EQ(vol::render(r.q, 0), 0);
}

TEST_F(VolCast, LightingTableEntries) {
  const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float dir[1][3] = {{0, 0, 1}}, white[1][3] = {{255, 255, 255}}, amb[3] = {255, 255, 255};
  int32_t *t = vol::build_light_table(identity, 1, dir, white, amb, false);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[0], 256);             // no gradient: ambient alone
  EXPECT_EQ(t[1], 512);             // along the light: factor 2
  EXPECT_EQ(t[16], 512);            // code 16 counts as +16
  EXPECT_EQ(t[17], 256);            // -15: behind the surface
  EXPECT_EQ(t[2 * vol::kLightEntries + 1], 512);
  KWO_MemFree(t);
  t = vol::build_light_table(identity, 1, dir, white, amb, true);
  EXPECT_EQ(t[17], 512);  // two-sided
  KWO_MemFree(t);
  // More than nine lights: the table reads nine.
  float dirs[10][3], cols[10][3];
  for (int i = 0; i < 10; ++i) {
    dirs[i][0] = dirs[i][1] = 0;
    dirs[i][2] = 1;
    cols[i][0] = cols[i][1] = cols[i][2] = 1;
  }
  const float none[3] = {0, 0, 0};
  t = vol::build_light_table(identity, 10, dirs, cols, none, false);
  EXPECT_EQ(t[1], static_cast<int32_t>(9.0f / 255.0f * 256.0f));
  KWO_MemFree(t);
}

TEST_F(VolCast, ShadingStep) {
  const KWO_LONG n[3] = {3, 3, 3};
  std::vector<UCHAR> g(27, 100);
  g[1 + 3 + 9 * 2] = 0;    // z + 1 neighbour of the centre
  g[1 + 3 + 9 * 0] = 128;  // z - 1: difference -128, code 16
  std::vector<int32_t> table(3 * vol::kLightEntries, 256);
  table[16] = 512;
  table[vol::kLightEntries + 16] = 128;
  vol::ShadeArgs a;
  a.grad = g.data();
  a.limits = n;
  a.light = table.data();
  a.options = 1;
  int c[3] = {100, 100, 100};
  const float centre[3] = {1.5f, 1.5f, 1.5f};
  vol::shade_sample(c, a, centre, 0);
  EXPECT_EQ(c[0], 200);
  EXPECT_EQ(c[1], 50);
  EXPECT_EQ(c[2], 100);
  int e[3] = {200, 200, 200};
  int f[3] = {200, 200, 200};
  vol::shade_sample(f, a, centre, 0);
  EXPECT_EQ(f[0], 255);  // 400 clamped
  const float edge[3] = {0.5f, 1.5f, 1.5f};  // x on the first layer: no x component
  vol::shade_sample(e, a, edge, 0);
  EXPECT_EQ(e[0], 200);  // the z difference of this column is 0
  // Depth cue: full colour on the bright side, background beyond the dim plane.
  const float cue[2] = {0.2f, 0.6f};
  const UCHAR bg[3] = {10, 20, 30};
  vol::ShadeArgs d;
  d.cue = cue;
  d.background = bg;
  d.options = 2;
  int b1[3] = {250, 250, 250}, b2[3] = {250, 250, 250}, b3[3] = {250, 250, 250};
  vol::shade_sample(b1, d, centre, 0.1f);
  vol::shade_sample(b2, d, centre, 0.9f);
  vol::shade_sample(b3, d, centre, 0.4f);
  EXPECT_EQ(b1[0], 250);
  EXPECT_EQ(b2[1], 20);
  EXPECT_EQ(b3[0], (250 * 128 + 10 * 128) / 256);
}

TEST_F(VolCast, DistanceMapOfATransparentVolume) {
  const KWO_LONG n[3] = {7, 9, 11};
  std::vector<UCHAR> m(7 * 9 * 11, 255);
  vol::distance_sweep(m.data(), n);
  for (int z = 0; z < 11; ++z)
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 7; ++x) {
        const int d = std::min({x, y, z, 6 - x, 8 - y, 10 - z});
        EXPECT_EQ(m[(z * 9 + y) * 7 + x], d) << x << "," << y << "," << z;
      }
  // An opaque voxel: the chessboard distance to it or to a face.
  std::vector<UCHAR> o(7 * 9 * 11, 255);
  o[(5 * 9 + 4) * 7 + 3] = 0;
  vol::distance_sweep(o.data(), n);
  EXPECT_EQ(o[(5 * 9 + 4) * 7 + 3], 0);
  EXPECT_EQ(o[(5 * 9 + 4) * 7 + 2], 1);
  EXPECT_EQ(o[(6 * 9 + 5) * 7 + 4], 1);
}

}  // namespace

// Rays along a voxel axis share their samples in runs walked slice by
// slice; every ray on its own (plain) gives the same picture and depths:
// every composite function, rising and bumpy opacity tables, with and
// without depth and zero-opacity skip, one thread and several.
TEST_F(VolCast, SharedSampleRunsMatchRayByRay) {
  const int most = std::max(pool_threads(), 1);
  for (int comp = 0; comp < 4; ++comp)
    for (int table = 0; table < 3; ++table)
      for (int flags : {0, int{vol::kZeroSkip}})
        for (bool depth : {false, true})
          for (int threads : {0, most}) {
            Scene s(37, 21, 13, 11 + comp);
            for (int i = 0; i < 256; ++i) {
              if (table == 1) s.q.vol.opacity[i] = static_cast<UCHAR>(i < 40 ? 0 : i);  // flat start
              if (table == 2) s.q.vol.opacity[i] = static_cast<UCHAR>((i * 37) & 255);  // bumpy
            }
            s.q.vol.flags = flags;
            s.q.vol.composite = comp;
            const std::string what = "composite " + std::to_string(comp) + " table " + std::to_string(table) +
                                     " flags " + std::to_string(flags) + " depth " + std::to_string(depth) +
                                     " threads " + std::to_string(threads);
            EXPECT_TRUE(s.same_as_plain(threads, depth)) << what;
          }
}

TEST_F(VolCast, DivisionBy255OverTheWholeProductRange) {
  for (int x = 0; x <= 255 * 255; ++x) ASSERT_EQ(vol::div255(x), x / 255) << x;
}

// Deep rays of alpha blending cast only their near part when it forgets
// what lies behind: the same picture and depths as whole rays (plain),
// trilinear and nearest, the three volume selections, opaque and faint
// opacity tables, grey and coloured tables, one thread and several.
TEST_F(VolCast, BlendNearPartMatchesWholeRays) {
  const int most = std::max(pool_threads(), 1);
  for (int sel = 0; sel < 3; ++sel)
    for (int table = 0; table < 3; ++table)
      for (bool tri : {false, true})
        for (bool depth : {false, true}) {
          Scene s(11, 9, 300, 21 + sel);
          for (int i = 0; i < 512; ++i) {
            if (table == 1) s.q.vol.opacity[i] = static_cast<UCHAR>((i & 255) / 8);  // faint
            if (table == 2) s.q.vol.opacity[i] = static_cast<UCHAR>((i & 255) < 30 ? 0 : 200);  // near opaque
          }
          if (table != 0)
            for (int i = 0; i < 256; ++i) s.q.vol.colors[256 + i] = static_cast<UCHAR>(255 - i);  // not grey
          s.q.vol.flags = (sel << vol::kSelectShift) | (tri ? vol::kInterpolate : 0);
          s.q.vol.composite = 0;
          for (int threads : {0, most}) {
            const std::string what = "select " + std::to_string(sel) + " table " + std::to_string(table) +
                                     " trilinear " + std::to_string(tri) + " depth " + std::to_string(depth) +
                                     " threads " + std::to_string(threads);
            EXPECT_TRUE(s.same_as_plain(threads, depth)) << what;
          }
        }
}

// Trilinear rays along a voxel axis are walked slice by slice in runs, the
// z runs from two cached planes of in-plane reads: the same picture and
// depths as every ray on its own, for rays along x, y and z both ways,
// through voxel centres, half-way between them, at two rays a voxel and at
// an odd spacing, for MIP (rising, flat-start and bumpy opacity), alpha sum
// and average, with and without zero-opacity skip and depth, on one thread
// and on the pool.
TEST_F(VolCast, TrilinearAxisRunsMatchRayByRay) {
  const int most = std::max(pool_threads(), 1);
  struct Spacing {
    double per_pixel, offset;
    const char *name;
  };
  const Spacing spacings[] = {{1, 0, "centres"}, {1, 0.5, "halves"}, {0.5, 0, "two a voxel"}, {0.37, 0.21, "odd"}};
  const int sizes[][3] = {{37, 21, 13}, {16, 16, 16}, {5, 3, 7}};
  for (const auto &size : sizes)
    for (int axis = 0; axis < 3; ++axis)
      for (int way : {1, -1})
        for (const Spacing &sp : spacings) {
          Scene s(size[0], size[1], size[2], 40 + axis);
          const int a0 = axis == 0 ? 1 : 0, a1 = axis == 2 ? 1 : 2;
          const int n[3] = {size[0], size[1], size[2]};
          // Pixel x over voxel coordinate per_pixel * x + offset of axis a0, y likewise of a1.
          s.q.w = static_cast<int>((n[a0] - sp.offset) / sp.per_pixel) + 1;
          s.q.h = static_cast<int>((n[a1] - sp.offset) / sp.per_pixel) + 1;
          double f[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
          f[a0] = 2.0 / (sp.per_pixel * s.q.w);
          f[3] = -2.0 * sp.offset / (sp.per_pixel * s.q.w) - 1;
          f[4 + a1] = 2.0 / (sp.per_pixel * s.q.h);
          f[7] = -2.0 * sp.offset / (sp.per_pixel * s.q.h) - 1;
          f[8 + axis] = -1.6 * way / n[axis];
          f[11] = 0.8 * way;
          std::memcpy(s.q.forward, f, sizeof f);
          KWO_MMInvertMat_d(s.q.forward, s.q.inverse);
          for (int comp : {1, 2, 3})
            for (int table = 0; table < 3; ++table)
              for (int mode = 0; mode < 4; ++mode)  // zero-opacity skip, depth
                for (int threads : {0, most}) {
                  const int skip = (mode & 1) ? int{vol::kZeroSkip} : 0;
                  const bool depth = (mode & 2) != 0;
                  s.q.vol.flags = vol::kInterpolate | skip;
                  for (int i = 0; i < 256; ++i) {
                    s.q.vol.opacity[i] = static_cast<UCHAR>(i);
                    if (table == 1) s.q.vol.opacity[i] = static_cast<UCHAR>(i < 40 ? 0 : i);
                    if (table == 2) s.q.vol.opacity[i] = static_cast<UCHAR>((i * 37) & 255);
                  }
                  s.q.vol.composite = comp;
                  const size_t np = static_cast<size_t>(s.q.w) * s.q.h;
                  const std::string what = std::to_string(size[0]) + "x" + std::to_string(size[1]) + "x" +
                                           std::to_string(size[2]) + " axis " + std::to_string(axis) + " way " +
                                           std::to_string(way) + " " + sp.name + " composite " +
                                           std::to_string(comp) + " table " + std::to_string(table) + " skip " +
                                           std::to_string(skip) + " depth " +
                                           std::to_string(depth) + " threads " + std::to_string(threads);
                  ASSERT_TRUE(s.same_as_plain(threads, depth)) << what;
                  if (comp == 1 && table == 0 && !skip && !depth) {  // something was cast (the box planes leave out the outer centres)
                    int lit = 0;
                    for (size_t p = 0; p < np; ++p) lit += s.plain_image[4 * p] != 0;
                    EXPECT_GT(lit, static_cast<int>(np / 4)) << what;
                  }
                }
        }
}
