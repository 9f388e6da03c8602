// Polygon caches: generated connectivity, vertex and facet normals against
// cross products computed here, ownership bits freeing exactly the owned
// arrays, and a failed allocation reported with nothing of the caller's freed.
#include <array>
#include <cmath>

#include "kwo/runtime.h"
#include "test_swr_polygon.h"

namespace {

using swr_poly_test::Mesh;
using swr_poly_test::PolygonSlots;

using PolyCache = PolygonSlots;

std::array<double, 3> cross_sum(const std::vector<float> &v, const std::vector<int32_t> &idx) {
  // Sum of the unit normals of the triangles (j, j+1, j+2), as the normal of
  // a polygon is defined.
  std::array<double, 3> s{0, 0, 0};
  auto p = [&](int32_t i, int k) { return double(v[3 * i + k]); };
  for (size_t j = 0; j + 2 < idx.size(); ++j) {
    const int32_t a = idx[j], b = idx[j + 1], c = idx[j + 2];
    const double u[3] = {p(b, 0) - p(a, 0), p(b, 1) - p(a, 1), p(b, 2) - p(a, 2)};
    const double w[3] = {p(c, 0) - p(a, 0), p(c, 1) - p(a, 1), p(c, 2) - p(a, 2)};
    const double x = u[1] * w[2] - u[2] * w[1], y = u[2] * w[0] - u[0] * w[2], z = u[0] * w[1] - u[1] * w[0];
    const double len = std::sqrt(x * x + y * y + z * z);
    if (len == 0) continue;
    s[0] += x / len, s[1] += y / len, s[2] += z / len;
  }
  return s;
}

TEST_F(PolyCache, GeneratesConnectivityForVerticesInOrder) {
  Mesh m{{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, 3, {}};
  KWO_DS_POLYGON_CACHE *c = make(m.desc());
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->connectivity_length, 5);
  EXPECT_EQ(std::vector<int32_t>(c->connectivity, c->connectivity + 5), (std::vector<int32_t>{4, 0, 1, 2, 3}));
  EXPECT_EQ(c->owns_arrays, KWO_DS_POLY_OWNS_CONN | KWO_DS_POLY_OWNS_NORMALS | KWO_DS_POLY_OWNS_FACETS);
  ASSERT_NE(c->facet_normals, nullptr);
  const auto n = cross_sum(m.v, {0, 1, 2, 3});
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(c->facet_normals[k], n[k], 1e-6);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c->normals[3 * i + k], n[k], 1e-6);
  destroy(c);
}

// Lists with empty entries and words after the -1 end: facet normals are
// indexed by the ordinal of the non-empty entries.
TEST_F(PolyCache, FacetNormalsFollowNonEmptyEntries) {
  const std::vector<float> v = {0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 5, 1, 1, 1};
  struct Case {
    std::vector<int32_t> conn;
    std::vector<std::vector<int32_t>> polygons;
  };
  const std::vector<Case> cases = {
      {{3, 0, 1, 2, 0, 3, 1, 2, 3, -1, 7}, {{0, 1, 2}, {1, 2, 3}}},
      {{0, 0, 3, 0, 2, 3}, {{0, 2, 3}}},
      {{3, 2, 1, 0, 4, 0, 1, 4, 3}, {{2, 1, 0}, {0, 1, 4, 3}}},
      {{4, 0, 1, 2, 3, 3, 0, 1}, {{0, 1, 2, 3}}},  // the second entry runs past the end
  };
  for (const Case &k : cases) {
    Mesh m{v, 3, k.conn};
    KWO_DS_POLYGON_CACHE *c = make(m.desc());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->connectivity, m.conn.data());  // the caller's list, not owned
    EXPECT_EQ(c->owns_arrays & KWO_DS_POLY_OWNS_CONN, 0);
    for (size_t p = 0; p < k.polygons.size(); ++p) {
      const auto n = cross_sum(v, k.polygons[p]);
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(c->facet_normals[3 * p + j], n[j], 1e-5) << p;
    }
    // Vertex normals: the sums of the normals of the polygons around each.
    std::vector<double> want(v.size(), 0.0);
    for (const auto &poly : k.polygons) {
      const auto n = cross_sum(v, poly);
      for (int32_t i : poly)
        for (int j = 0; j < 3; ++j) want[3 * i + j] += n[j];
    }
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(c->normals[i], want[i], 1e-5) << i;
    destroy(c);
  }
}

TEST_F(PolyCache, TwoDimensionalVerticesGetNoNormals) {
  Mesh m{{0, 0, 1, 0, 1, 1}, 2, {}};
  KWO_DS_POLYGON d = m.desc();
  const float given[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  d.normals = given;  // ignored for 2-D vertices
  KWO_DS_POLYGON_CACHE *c = make(d);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->normals, nullptr);
  EXPECT_EQ(c->facet_normals, nullptr);
  EXPECT_EQ(c->owns_arrays, KWO_DS_POLY_OWNS_CONN);
  destroy(c);
}

TEST_F(PolyCache, GivenNormalsAreKeptAndFacetsStillMade) {
  Mesh m{{0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, {3, 0, 1, 2}};
  KWO_DS_POLYGON d = m.desc();
  const float given[9] = {1, 0, 0, 1, 0, 0, 1, 0, 0};
  d.normals = given;
  KWO_DS_POLYGON_CACHE *c = make(d);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->normals, given);
  EXPECT_EQ(c->owns_arrays, KWO_DS_POLY_OWNS_FACETS);
  EXPECT_NEAR(c->facet_normals[2], 1.0, 1e-6);
  destroy(c);
}

TEST_F(PolyCache, DoubleVerticesGiveTheSameNormals) {
  const std::vector<float> vf = {0, 0, 0, 3, 0, 1, 3, 2, 0, 0, 2, 2};
  const std::vector<double> vd(vf.begin(), vf.end());
  Mesh m{vf, 3, {4, 0, 1, 2, 3, 3, 0, 2, 3}};
  KWO_DS_POLYGON df = m.desc(), dd = m.desc();
  dd.vertices = vd.data();
  dd.value_type = 1;
  KWO_DS_POLYGON_CACHE *a = make(df), *b = make(dd);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->value_type, 1);
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(a->normals[i], b->normals[i], 1e-6) << i;
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(a->facet_normals[i], b->facet_normals[i], 1e-6) << i;
  destroy(a);
  destroy(b);
}

TEST_F(PolyCache, CopiesColoursByValueAndTheRestByPointer) {
  Mesh m{{0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, {3, 0, 1, 2}};
  KWO_DS_POLYGON d = m.desc();
  UCHAR rgb[6] = {1, 2, 3, 4, 5, 6};
  igColor part{}, vert{};
  part.count = 2, part.colors = rgb;
  vert.flags = IG_COLOR_INDEX, vert.count = 0, vert.color[0] = 9;
  const UCHAR hide[1] = {0};
  d.part_colors = &part;
  d.vertex_colors = &vert;
  d.hide = hide;
  d.hide_count = 1;
  d.bounding_box[7][2] = 4.5f;
  KWO_DS_POLYGON_CACHE *c = make(d);
  ASSERT_NE(c, nullptr);
  part.count = 99;  // the cache holds its own copy of the records
  EXPECT_EQ(c->has_part_colors, 1);
  EXPECT_EQ(c->part_colors.count, 2);
  EXPECT_EQ(c->part_colors.colors, rgb);
  EXPECT_EQ(c->has_vertex_colors, 1);
  EXPECT_EQ(c->vertex_colors.color[0], 9);
  EXPECT_EQ(c->hide, hide);
  EXPECT_EQ(c->hide_count, 1);
  EXPECT_EQ(c->bounding_box[7][2], 4.5f);
  destroy(c);
}

// Ownership bits: the owned arrays are freed with the cache, the others left.
TEST_F(PolyCache, DestroyFreesExactlyTheOwnedArrays) {
  struct Case {
    int32_t owns;
    int freed_by_cache;  // blocks the caller handed over
  };
  const Case cases[] = {{0, 0}, {0x01, 1}, {0x15, 3}, {0x01 | 0x10 | 0x20 | 0x40, 4}};
  for (const Case &k : cases) {
    auto alloc = [](size_t n) { return KWO_MemAlloc(n, "test polygon array", MSG_LONGJMP); };
    auto *verts = static_cast<float *>(alloc(9 * sizeof(float)));
    auto *conn = static_cast<int32_t *>(alloc(4 * sizeof(int32_t)));
    auto *tex = static_cast<float *>(alloc(6 * sizeof(float)));
    auto *hints = static_cast<UCHAR *>(alloc(4));
    auto *lines = static_cast<int32_t *>(alloc(3 * sizeof(int32_t)));
    const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::memcpy(verts, v, sizeof v);
    const int32_t cl[4] = {3, 0, 1, 2}, ll[3] = {2, 0, 1};
    std::memcpy(conn, cl, sizeof cl);
    std::memcpy(lines, ll, sizeof ll);
    std::memset(tex, 0, 6 * sizeof(float));
    std::memset(hints, 0, 4);
    KWO_DS_POLYGON d;
    std::memset(&d, 0, sizeof d);
    d.vertices = verts, d.values_per_vertex = 3, d.vertex_count = 3;
    d.connectivity = conn, d.connectivity_length = 4;
    d.texture_coords = tex, d.hints = hints;
    d.line_connectivity = lines, d.line_connectivity_length = 3;
    KWO_MEM_COUNTERS before{}, after{};
    KWO_MemGetCounters(&before);
    KWO_DS_POLYGON_CACHE *c = make(d, k.owns);
    ASSERT_NE(c, nullptr);
    destroy(c);
    KWO_MemGetCounters(&after);
    // The record, vertex normals and facet normals, plus the caller's owned ones.
    EXPECT_EQ(after.num_free - before.num_free, uint64_t(3 + k.freed_by_cache)) << k.owns;
    EXPECT_EQ(after.num_alloc - before.num_alloc, 3u) << k.owns;
    // What the cache did not own is still the caller's (ASan sees a double free otherwise).
    const int32_t bits[5] = {0x01, 0x04, 0x10, 0x20, 0x40};
    void *arrays[5] = {verts, conn, tex, hints, lines};
    for (int i = 0; i < 5; ++i)
      if (!(k.owns & bits[i])) KWO_MemFree(arrays[i]);
  }
}

// The arrays the creation makes fail one after the other: NULL, the message
// through the caller's action, nothing of the caller's freed, nothing kept.
int g_fail_at = -1, g_calls = 0;
void *failing_alloc(KWO_UMEMINT size, const char *use, int action, KWO_MSG_ERRSTATE *es) {
  if (g_calls++ == g_fail_at) return KWO_MemAllocErrstate(~KWO_UMEMINT{0}, use, action, es);
  return KWO_MemAllocErrstate(size, use, action, es);
}

TEST_F(PolyCache, FailedCreationReportsAndFreesOnlyItsOwn) {
  struct Case {
    bool with_conn;
    bool dbl;
    int fail_at;  // 0-based allocation after the record
  };
  // Without a list: connect, normals, facets; double vertices add the scratch.
  const Case cases[] = {{false, false, 0}, {false, false, 1}, {false, false, 2}, {true, false, 0},
                        {true, false, 1},  {true, true, 2},   {false, true, 3}};
  for (const Case &k : cases) {
    const std::vector<float> vf = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<double> vd(vf.begin(), vf.end());
    Mesh m{vf, 3, k.with_conn ? std::vector<int32_t>{3, 0, 1, 2} : std::vector<int32_t>{}};
    KWO_DS_POLYGON d = m.desc();
    if (k.dbl) d.vertices = vd.data(), d.value_type = 1;
    auto *hints = static_cast<UCHAR *>(KWO_MemAlloc(4, "test polygon hints", MSG_LONGJMP));
    std::memset(hints, 0, 4);
    d.hints = hints;
    g_fail_at = k.fail_at, g_calls = 0;
    swr_poly::Alloc old = swr_poly::set_allocator(failing_alloc);
    void *c = reinterpret_cast<void *>(1);
    KWO_MSG_ERRSTATE es;
    std::memset(&es, 0, sizeof es);
    bool jumped = false;
    try {
      c = table.CreatePolygonCache(ctx, &d, KWO_DS_POLY_OWNS_HINTS, MSG_LONGJMP, &es);
    } catch (const kwo::LongJump &) {
      jumped = true;
    }
    EXPECT_TRUE(jumped) << k.fail_at;
    EXPECT_EQ(es.code, KWO_M_CNTGETMEM) << k.fail_at;
    EXPECT_NE(c, nullptr);  // the jump came before any result
    // With a returning action the same failure answers NULL and keeps nothing.
    g_calls = 0;
    std::memset(&es, 0, sizeof es);
    KWO_MEM_COUNTERS before{}, after{};
    KWO_MemGetCounters(&before);
    void *r = table.CreatePolygonCache(ctx, &d, KWO_DS_POLY_OWNS_HINTS, MSG_SUPPRESS, &es);
    KWO_MemGetCounters(&after);
    swr_poly::set_allocator(old);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(es.code, KWO_M_CNTGETMEM);
    EXPECT_EQ(after.in_use, before.in_use) << k.fail_at;
    EXPECT_EQ(after.num_alloc - before.num_alloc, after.num_free - before.num_free) << k.fail_at;
    EXPECT_GE(after.num_alloc - before.num_alloc, 1u) << k.fail_at;
    KWO_MemFree(hints);  // still the caller's
  }
}

}  // namespace
