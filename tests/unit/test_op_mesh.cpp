// Primitive helpers: connectivity repair in both modes, line-style words
// and fill patterns sent through a recording device table, strip hints, and
// vertex normals split over workers against the one-thread device services.
#include <cstring>
#include <random>
#include <vector>

#include "kwo/ds_services.h"
#include "kwo/oprimitives.h"

#include "kwo_test_env.h"
#include "kwo_test_objects.h"

namespace {

class OpMesh : public kwo_test::Session {};

// stop_result and stop_count are what the call returns and counts with its last argument 1;
// repaired and repair_count are what the same list must become, and its count, with 0.
struct ConnCase {
  std::vector<int32_t> list;
  int64_t nverts;
  int stop_result;
  int64_t stop_count;
  std::vector<int32_t> repaired;
  int64_t repair_count;
};

// An entry is a count followed by that many vertex indices, and a count of -1 ends the list, so
// the two 99s after it are neither checked nor counted. An index equal to nverts is already out of
// range: {3, 0, 1, 3} with 3 vertices is overwritten with zeros, which read as four empty entries
// and keep the length. A count that runs past the end, or a negative one other than -1, becomes -1
// instead.
TEST_F(OpMesh, ConnectivityRepairTable) {
  const std::vector<ConnCase> cases = {
      {{}, 3, 1, 0, {}, 0},
      {{3, 0, 1, 2}, 3, 1, 1, {3, 0, 1, 2}, 1},
      {{3, 0, 1, 2, -1, 99, 99}, 3, 1, 1, {3, 0, 1, 2, -1, 99, 99}, 1},
      {{0, 0, 3, 0, 1, 2}, 3, 1, 1, {0, 0, 3, 0, 1, 2}, 1},
      {{3, 0, 1}, 3, 0, 0, {-1, 0, 1}, 0},
      {{-2, 0, 1}, 3, 0, 0, {-1, 0, 1}, 0},
      {{3, 0, 1, 3}, 3, 0, 0, {0, 0, 0, 0}, 0},
      {{3, 0, 1, 7, 3, 0, 1, 2}, 3, 0, 0, {0, 0, 0, 0, 3, 0, 1, 2}, 1},
      {{3, 0, 1, 2, 3, 0, 1, 7}, 3, 0, 1, {3, 0, 1, 2, 0, 0, 0, 0}, 1},
      {{3, 0, 1, 2, 4, 0, 1}, 3, 0, 1, {3, 0, 1, 2, -1, 0, 1}, 1},
      {{3, 0, 1, 2}, 0, 0, 0, {0, 0, 0, 0}, 0},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const ConnCase &c = cases[i];
    std::vector<int32_t> a = c.list;
    // The call must write the count even when it fails, so n starts at a value that no case
    // expects.
    KWO_MEMINT n = -5;
    EXPECT_EQ(KWO_GrPolyMakeConnArrValid(a.data(), static_cast<KWO_MEMINT>(a.size()), c.nverts, &n, 1), c.stop_result)
        << "case " << i;
    EXPECT_EQ(n, c.stop_count) << "stop count, case " << i;
    EXPECT_EQ(a, c.list) << "stop mode leaves the list, case " << i;
    n = -5;
    // This call works on the same array, which is still the input because stop mode wrote nothing.
    // The return value is 1 here for every case, even where nothing valid is left.
    EXPECT_EQ(KWO_GrPolyMakeConnArrValid(a.data(), static_cast<KWO_MEMINT>(a.size()), c.nverts, &n, 0), 1);
    EXPECT_EQ(a, c.repaired) << "repaired list, case " << i;
    EXPECT_EQ(n, c.repair_count) << "repair count, case " << i;
  }
  // An empty list without an array is valid and must still set the count to 0.
  KWO_MEMINT n = 7;
  EXPECT_EQ(KWO_GrPolyMakeConnArrValid(nullptr, 0, 3, &n, 1), 1);
  EXPECT_EQ(n, 0);
  // A repaired list validates cleanly.
  std::vector<int32_t> a = {3, 0, 1, 7, 3, 0, 1, 2, 5, 1};
  // The index 7 turns the first entry into zeros, the second entry stays, and the count 5 with one
  // index left becomes -1. The second pass therefore steps over four empty entries, counts one
  // polygon and stops at the end mark.
  KWO_GrPolyMakeConnArrValid(a.data(), 10, 3, &n, 0);
  EXPECT_EQ(KWO_GrPolyMakeConnArrValid(a.data(), 10, 3, &n, 1), 1);
  EXPECT_EQ(n, 1);
}

// ---- a recording table for the style slots

std::vector<uint32_t> g_styles;
std::vector<igFillPattern> g_fills;
int g_fill_off = 0;
void rec_style(KWO_DS_CONTEXT *, uint32_t w) { g_styles.push_back(w); }
// The pattern is copied by value, so the record does not depend on how long the caller keeps its
// struct. A null pointer is the call that switches the pattern off and is counted apart.
void rec_fill(KWO_DS_CONTEXT *, const void *p) {
  if (p) {
    g_fills.push_back(*static_cast<const igFillPattern *>(p));
  } else {
    ++g_fill_off;
  }
}

// In these cases 0 to 6 select fixed words, 7 up to 0xFFFF fall back to the word of style 0, and
// 0x30000, 0x2AAAA and the negative values pass through unchanged. The result is 0 exactly where
// the low sixteen bits of the word are zero, as in 0x10000 or 0x80000000.
TEST_F(OpMesh, LineStyleWords) {
  DIST d{};
  d.SetLineStyle = rec_style;
  KWO_DS_CONTEXT dev{};
  struct Case {
    int32_t style;
    uint32_t stipple;
    int visible;
  };
  const Case cases[] = {{0, 0x1FFFF, 1},      {1, 0x21111, 1},       {2, 0x20F0F, 1},      {3, 0x23939, 1},
                        {4, 0x227C9, 1},      {5, 0x21F1F, 1},       {6, 0x10000, 0},      {7, 0x1FFFF, 1},
                        {1000, 0x1FFFF, 1},   {0xFFFF, 0x1FFFF, 1},  {0x30000, 0x30000, 0}, {0x2AAAA, 0x2AAAA, 1},
                        {-1, 0xFFFFFFFF, 1},  {static_cast<int32_t>(0x80000000), 0x80000000, 0}};
  for (const Case &c : cases) {
    g_styles.clear();
    EXPECT_EQ(KWO_GrSetLineStyleMask(c.style, &d, &dev), c.visible) << std::hex << c.style;
    // The word is sent once even for an invisible style; only the return value tells the caller to
    // draw no line.
    ASSERT_EQ(g_styles.size(), 1u);
    EXPECT_EQ(g_styles[0], c.stipple) << std::hex << c.style;
  }
}

TEST_F(OpMesh, FillPatterns) {
  // Every other slot of the table stays null, so igPatternApply may call nothing but
  // SetFillPattern here.
  DIST d{};
  d.SetFillPattern = rec_fill;
  KWO_DS_CONTEXT dev{};
  g_fills.clear();
  g_fill_off = 0;
  EXPECT_EQ(igPatternApply(0, &d, &dev), 1);
  EXPECT_EQ(g_fill_off, 1) << "id 0 switches the pattern off";
  // A dead id and an object of another class leave the device alone.
  EXPECT_EQ(igPatternApply(0x7FFFFFF0, &d, &dev), 1);
  KWO_HVID other = kwo_test::new_object("KWOgrPalette");
  EXPECT_EQ(igPatternApply(other, &d, &dev), 1);
  EXPECT_TRUE(g_fills.empty());
  EXPECT_EQ(g_fill_off, 1);
  kwo_test::destroy(other);

  KWO_HVID pat = kwo_test::new_object("KWOgrPattern");
  // The tag pointers lead straight into the object's own data, so the writes below change the
  // pattern without going through SetProperty, and they hold only while pat lives.
  KWO_HEAPVAR *hv = KWO_HeapVarHashFind(pat);
  auto *style = static_cast<KWO_LONG *>(KWO_ogTag(hv, "STYLE"));
  *static_cast<float *>(KWO_ogTag(hv, "SPACING")) = 4.5f;
  *static_cast<float *>(KWO_ogTag(hv, "ORIENTATION")) = 30.0f;
  *static_cast<float *>(KWO_ogTag(hv, "THICK")) = 2.0f;
  struct Case {
    KWO_LONG style;
    bool mask_bit;
    int result;
  };
  // Style 2 is the one that depends on the mask: with all 128 bytes zero the result is 0, and a
  // single set bit makes it 1. Styles 0 and 1 give 1 whatever the mask holds.
  const Case cases[] = {{0, false, 1}, {1, false, 1}, {2, false, 0}, {2, true, 1}, {1, true, 1}};
  KWO_HEAPVAR *mask = KWO_HeapVarHashFind(*static_cast<KWO_HVID *>(KWO_ogTag(hv, "PATTERN")));
  ASSERT_NE(mask, nullptr);
  for (const Case &c : cases) {
    *style = c.style;
    std::memset(mask->value.value.arr->data, 0, 128);
    if (c.mask_bit) mask->value.value.arr->data[77] = 0x10;
    // The result must be the same in both passes, but with KWO_DS_SELECTING set nothing may reach
    // the device. Outside selection the pattern is sent even in the case whose result is 0.
    for (int selecting = 0; selecting < 2; ++selecting) {
      g_fills.clear();
      dev.flags = selecting ? KWO_DS_SELECTING : 0;
      EXPECT_EQ(igPatternApply(pat, &d, &dev), c.result) << "style " << c.style << " selecting " << selecting;
      if (selecting) {
        EXPECT_TRUE(g_fills.empty()) << "no pattern while selecting";
        continue;
      }
      ASSERT_EQ(g_fills.size(), 1u);
      EXPECT_EQ(g_fills[0].style, c.style);
      EXPECT_EQ(g_fills[0].spacing, 4.5f);
      EXPECT_EQ(g_fills[0].orientation, 30.0f);
      EXPECT_EQ(g_fills[0].thickness, 2.0f);
      EXPECT_EQ(g_fills[0].mask[77], c.mask_bit ? 0x10 : 0);
    }
  }
  kwo_test::destroy(pat);
}

// Only the nonzero codes are listed; a position is an index into list and names the count word of
// a polygon.
struct HintCase {
  std::vector<int32_t> list;
  int32_t nverts;
  bool made;
  std::vector<std::pair<int, int>> codes;  // position, code
};

// The hints run parallel to the connectivity list, with the code at each polygon's count word and
// 0 at its indices. Triangles that share the previous one's last edge get 3 and then 4, triangles
// around one common vertex get 5 and then 6, and quadrilaterals in a row get 1 and then 2. The
// first list yields no hints with 5 vertices, nor when its last triangle is cut short.
TEST_F(OpMesh, StripHints) {
  const std::vector<HintCase> cases = {
      {{3, 0, 1, 2, 3, 2, 1, 3, 3, 2, 3, 4}, 6, true, {{0, 3}, {4, 4}, {8, 4}}},
      {{3, 0, 1, 2, 3, 0, 2, 3, 3, 0, 3, 4}, 6, true, {{0, 5}, {4, 6}, {8, 6}}},
      {{4, 0, 1, 2, 3, 4, 1, 4, 5, 2, 4, 4, 6, 7, 5}, 8, true, {{0, 1}, {5, 2}, {10, 2}}},
      {{3, 0, 1, 2, 3, 2, 1, 3, 3, 2, 3, 4}, 5, false, {}},
      {{3, 0, 1, 2, 3, 2, 1, 3, 3, 2, 3}, 6, false, {}},
      // an empty entry inside a run does not break it
      {{3, 0, 1, 2, 0, 3, 2, 1, 3, 3, 2, 3, 4}, 6, true, {{0, 3}, {5, 4}, {9, 4}}},
      // a quadrilateral after a triangle run starts its own run
      {{3, 0, 1, 2, 3, 2, 1, 3, 4, 0, 1, 2, 3, 4, 1, 4, 5, 2}, 6, true, {{0, 3}, {4, 4}, {8, 1}, {13, 2}}},
      // a pentagon ends the run and stays alone; the next triangle starts anew
      {{3, 0, 1, 2, 5, 0, 1, 2, 3, 4, 3, 2, 1, 3}, 6, true, {{0, 0}, {4, 0}, {10, 0}}},
      // unrelated triangles stay alone
      {{3, 0, 1, 2, 3, 3, 4, 5, 3, 5, 0, 2}, 6, true, {{0, 0}, {4, 0}, {8, 0}}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const HintCase &c = cases[i];
    KWO_DS_POLYGON poly{};
    poly.connectivity = c.list.data();
    poly.connectivity_length = static_cast<int32_t>(c.list.size());
    poly.vertex_count = c.nverts;
    // A bit that is already set must survive: 0x1 becomes 0x21 when the call allocates the hints,
    // and stays 0x1 when it makes none.
    int32_t owns = 0x1;
    ASSERT_EQ(igPolyCacheBuildHints(&poly, &owns, MSG_RET, nullptr), 1);
    EXPECT_EQ(poly.hints != nullptr, c.made) << "case " << i;
    EXPECT_EQ(owns, c.made ? 0x21 : 0x1) << "case " << i;
    if (!poly.hints) continue;
    std::vector<int> want(c.list.size(), 0);
    for (auto [p, code] : c.codes) want[p] = code;
    std::vector<int> got(poly.hints, poly.hints + c.list.size());
    EXPECT_EQ(got, want) << "case " << i;
    // The 0x20 bit marks the array as allocated by the call, so it has to be released here before
    // poly goes out of scope.
    KWO_MemFree(poly.hints);
  }
  // A list that is there is used as given.
  std::vector<int32_t> l = {3, 0, 1, 2, 3, 0, 2, 3, 3, 0, 3, 4};
  // This is the fan from the table, but with a caller's buffer: the codes are written into it, and
  // owns stays 0 so that nobody frees memory the call did not allocate.
  std::vector<UCHAR> mine(l.size(), 0);
  KWO_DS_POLYGON poly{};
  poly.connectivity = l.data();
  poly.connectivity_length = 12;
  poly.vertex_count = 6;
  poly.hints = mine.data();
  int32_t owns = 0;
  ASSERT_EQ(igPolyCacheBuildHints(&poly, &owns, MSG_RET, nullptr), 1);
  EXPECT_EQ(owns, 0);
  EXPECT_EQ(poly.hints, mine.data());
  EXPECT_EQ(mine[4], IG_HINT_TFAN_NEXT);
}

// ---- normals: every split gives the device services' one-thread sums

std::vector<int32_t> random_mesh(std::mt19937 &rng, int64_t nv, int polys, bool bad_entries) {
  // Sizes from 0 to 6 mix empty entries, points and lines with real polygons. With bad_entries,
  // polygons 3, 10, 17 and so on start with index nv + 5, which lies outside the vertices, unless
  // their size is 0.
  std::uniform_int_distribution<int32_t> vert(0, static_cast<int32_t>(nv - 1)), size(0, 6);
  std::vector<int32_t> c;
  for (int p = 0; p < polys; ++p) {
    const int32_t k = size(rng);
    c.push_back(k);
    for (int j = 0; j < k; ++j) c.push_back(bad_entries && p % 7 == 3 && j == 0 ? static_cast<int32_t>(nv + 5) : vert(rng));
  }
  return c;
}

// Float sums depend on the order of addition, so a split over threads matches byte for byte only
// if each vertex gets its contributions in the order of the single-thread run. Odd trials add the
// out-of-range entries.
TEST_F(OpMesh, VertexNormalsSplitIdentical) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> coord(-10, 10);
  for (int trial = 0; trial < 6; ++trial) {
    const int64_t nv = 50 + trial * 97;
    std::vector<float> v(static_cast<size_t>(3 * nv));
    for (float &x : v) x = coord(rng);
    const std::vector<int32_t> c = random_mesh(rng, nv, 40 + trial * 60, trial % 2 == 1);
    std::vector<float> want(v.size(), 99.0f);
    KWO_DSComputePolyNormals(v.data(), nv, c.data(), static_cast<int64_t>(c.size()), want.data(), nullptr);
    for (int threads : {1, 2, 3, 4, 7, 16}) {
      // The fill differs from the 99 in want, so an element that one of the two functions leaves
      // unwritten shows up as a difference.
      std::vector<float> got(v.size(), -99.0f);
      igMeshVertexNormals(v.data(), nv, c.data(), static_cast<int64_t>(c.size()), got.data(), threads);
      EXPECT_EQ(0, std::memcmp(got.data(), want.data(), got.size() * sizeof(float)))
          << "trial " << trial << " threads " << threads;
    }
    // The unit normals are made in place, so each thread count needs its own copy of the sums.
    std::vector<float> u1 = want, u4 = want;
    igMeshUnitNormals(u1.data(), nv, 1);
    igMeshUnitNormals(u4.data(), nv, 4);
    EXPECT_EQ(0, std::memcmp(u1.data(), u4.data(), u1.size() * sizeof(float)));
    for (int64_t i = 0; i < nv; ++i) {
      const double l = std::sqrt(double(u1[3 * i]) * u1[3 * i] + double(u1[3 * i + 1]) * u1[3 * i + 1] +
                                 double(u1[3 * i + 2]) * u1[3 * i + 2]);
      // A vertex that no polygon gives a direction keeps a zero normal instead of being divided by
      // zero. A NaN length fails both conditions.
      EXPECT_TRUE(l == 0 || std::abs(l - 1) < 1e-6) << l;
    }
  }
}

}  // namespace

namespace {

TEST_F(OpMesh, ConnectivityHeapVariableRepaired) {
  KWO_VARIABLE *v = nullptr;
  auto *d = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 8, 0, &v));
  const KWO_LONG list[8] = {3, 0, 1, 7, 3, 0, 1, 2};
  std::memcpy(d, list, sizeof list);
  // KWO_HVNEW_MOVE hands the array over to the heap variable, so the result is read back through
  // hv and no longer through d.
  KWO_HEAPVAR *hv = KWO_HeapVarNew(TYP_POINTER, v, KWO_HVNEW_MOVE, MSG_LONGJMP);
  KWO_Deltmp(v);
  int64_t n = -1;
  igPolyMakeConnVarValid(hv->id, 3, &n);
  EXPECT_EQ(n, 1);
  const auto *r = reinterpret_cast<const KWO_LONG *>(hv->value.value.arr->data);
  const std::vector<KWO_LONG> got(r, r + 8), want = {0, 0, 0, 0, 3, 0, 1, 2};
  EXPECT_EQ(got, want);
  // The id is saved first because hv must not be read once the variable is deleted.
  const KWO_HVID id = hv->id;
  KWO_HeapVarDelete(id, nullptr, 0);
  n = -1;
  igPolyMakeConnVarValid(id, 3, &n);  // a deleted id: nothing but the count
  EXPECT_EQ(n, 0);
  n = -1;
  igPolyMakeConnVarValid(0, 3, &n);
  EXPECT_EQ(n, 0);
}

// Vertex arrays from data arguments.
TEST_F(OpMesh, VertexArrays) {
  auto vec = [](int type, std::vector<double> x, std::vector<KWO_MEMINT> dims) {
    KWO_VARIABLE *v = nullptr;
    KWO_MakeTempArray(TYP_DOUBLE, static_cast<int>(dims.size()), dims.data(), 0, &v);
    std::memcpy(v->value.arr->data, x.data(), x.size() * sizeof(double));
    KWO_VARIABLE *c = KWO_VarTypeConvert(v, type);
    // The conversion may return v itself when the type is already DOUBLE; deleting it then would
    // delete the result as well.
    if (c != v) KWO_Deltmp(v);
    return c;
  };
  double mn[3], mx[3];
  int flag = 0;
  KWO_MSG_ERRSTATE es{};
  // One FLOAT [2, 5] at precision 0: a copy, z range 0.
  KWO_VARIABLE *a = vec(TYP_FLOAT, {1, 2, -3, 4, 5, 6, 7, -8, 9, 10}, {2, 5});
  KWO_VARIABLE *r = KWO_GraphMakeVertexArray(1, &a, mn, mx, 0, 0, &flag, &es);
  ASSERT_NE(r, nullptr);
  EXPECT_NE(r, a);
  EXPECT_EQ(r->type, TYP_FLOAT);
  EXPECT_EQ(r->value.arr->n_elts, 10);
  EXPECT_EQ(std::vector<double>(mn, mn + 3), (std::vector<double>{-3, -8, 0}));
  EXPECT_EQ(std::vector<double>(mx, mx + 3), (std::vector<double>{9, 10, 0}));
  KWO_Deltmp(r);
  // INT [3, 4] at precision 1: DOUBLE.
  KWO_VARIABLE *b = vec(TYP_INT, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {3, 4});
  r = KWO_GraphMakeVertexArray(1, &b, mn, mx, 1, 0, &flag, &es);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->type, TYP_DOUBLE);
  EXPECT_EQ(std::vector<double>(mx, mx + 3), (std::vector<double>{10, 11, 12}));
  KWO_Deltmp(r);
  EXPECT_EQ(flag, 0);
  // [4, 10] is refused; X of 5 and Y of 6 too; argc 0 or 4 leaves the flag.
  KWO_VARIABLE *c = vec(TYP_FLOAT, std::vector<double>(40, 1), {4, 10});
  EXPECT_EQ(KWO_GraphMakeVertexArray(1, &c, mn, mx, 0, 0, &flag, &es), nullptr);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(es.code, KWO_M_PLOTS_BADDIM);
  // flag is cleared by hand before each failing call, so that a 1 left by an earlier failure
  // cannot pass for a new one.
  flag = 0;
  KWO_VARIABLE *xy[3] = {vec(TYP_BYTE, {1, 2, 3, 4, 5}, {5}), vec(TYP_LONG, {1, 2, 3, 4, 5, 6}, {6}), nullptr};
  EXPECT_EQ(KWO_GraphMakeVertexArray(2, xy, mn, mx, 0, 0, &flag, &es), nullptr);
  EXPECT_EQ(es.code, KWO_M_BADARRAYLENGTHS);
  flag = 0;
  EXPECT_EQ(KWO_GraphMakeVertexArray(0, xy, mn, mx, 0, 0, &flag, &es), nullptr);
  // xy has three elements, so an argc of 4 must be turned down before the fourth is read.
  EXPECT_EQ(KWO_GraphMakeVertexArray(4, xy, mn, mx, 0, 0, &flag, &es), nullptr);
  EXPECT_EQ(flag, 0);
  // X, Y, Z of mixed types and shapes, read flat; a NaN after the first
  // vertex leaves the ranges, and fails with reject set.
  xy[1] = vec(TYP_LONG, {5, 4, 3, 2, 1}, {5, 1});
  xy[2] = vec(TYP_DOUBLE, {0, NAN, 2, 3, -1}, {5});
  // Only z of the second vertex is NaN, so the z range comes from 0, 2, 3 and -1 and runs from -1
  // to 3. The result is still [3, 5], with that vertex in place.
  r = KWO_GraphMakeVertexArray(3, xy, mn, mx, 1, 0, &flag, &es);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->value.arr->dim[0], 3);
  EXPECT_EQ(r->value.arr->dim[1], 5);
  EXPECT_EQ(std::vector<double>(mn, mn + 3), (std::vector<double>{1, 1, -1}));
  EXPECT_EQ(std::vector<double>(mx, mx + 3), (std::vector<double>{5, 5, 3}));
  KWO_Deltmp(r);
  EXPECT_EQ(KWO_GraphMakeVertexArray(3, xy, mn, mx, 1, 1, &flag, &es), nullptr);
  EXPECT_EQ(es.code, KWO_M_INVALID_DATA);
  // The vertex arrays are separate results, so the inputs still belong to the test after accepted
  // and refused calls alike.
  for (KWO_VARIABLE *t : {a, b, c, xy[0], xy[1], xy[2]}) KWO_Deltmp(t);
}

}  // namespace
