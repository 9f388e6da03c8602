// The adjacency list CONTOUR builds from a triangle list: offsets, rings in
// rotational order, boundary points listing themselves first, and the
// refusal of lists that would not fit.
#include <gtest/gtest.h>

#include <vector>

#include "kwo/dgraphics.h"
#include "kwo_test_env.h"

namespace {

class ContourAdjList : public kwo_test::TempSession {};

std::vector<KWO_LONG> adj(const std::vector<KWO_LONG> &tri, KWO_MEMINT np) {
  KWO_VARIABLE *v = KWO_TriangulationToAdjList(tri.data(), static_cast<KWO_MEMINT>(tri.size() / 3), np);
  const KWO_LONG *d = reinterpret_cast<const KWO_LONG *>(v->value.arr->data);
  std::vector<KWO_LONG> out(d, d + v->value.arr->n_elts);
  KWO_Deltmp(v);
  return out;
}

TEST_F(ContourAdjList, OneTriangle) {
  EXPECT_EQ(adj({0, 1, 2}, 3), (std::vector<KWO_LONG>{4, 7, 10, 13, 0, 1, 2, 1, 2, 0, 2, 0, 1}));
}

TEST_F(ContourAdjList, SquareOnItsDiagonal) {
  const std::vector<KWO_LONG> l = adj({0, 1, 2, 0, 2, 3}, 4);
  ASSERT_EQ(l.size(), 19u);
  EXPECT_EQ(std::vector<KWO_LONG>(l.begin(), l.begin() + 5), (std::vector<KWO_LONG>{5, 9, 12, 16, 19}));
  EXPECT_EQ(std::vector<KWO_LONG>(l.begin() + 5, l.end()),
            (std::vector<KWO_LONG>{0, 1, 2, 3, 1, 2, 0, 2, 3, 0, 1, 3, 0, 2}));
}

TEST_F(ContourAdjList, InteriorPointClosesItsRing) {
  // A fan of four triangles around point 4: its ring has no own index.
  const std::vector<KWO_LONG> l = adj({0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4}, 5);
  ASSERT_EQ(l.size(), static_cast<size_t>(5 * 5 + 4 - 3));
  EXPECT_EQ(std::vector<KWO_LONG>(l.begin() + l[4], l.begin() + l[5]), (std::vector<KWO_LONG>{0, 1, 2, 3}));
  EXPECT_EQ(l[l[0]], 0);
}

TEST_F(ContourAdjList, BadListsAreRefused) {
  EXPECT_EQ(kwo_test::jump_code([] { adj({0, 1, 3}, 3); }), KWO_M_BADARGVAL);
  EXPECT_EQ(kwo_test::jump_code([] { adj({0, 1, -1}, 3); }), KWO_M_BADARGVAL);
  // Two triangles meeting at one point only.
  EXPECT_EQ(kwo_test::jump_text([] { adj({0, 1, 2, 0, 3, 4}, 5); }), "Internal error: Triangulation is invalid.");
  // A ring of eight triangles around a hole needs 49 elements, not 45.
  EXPECT_EQ(kwo_test::jump_text([] { adj({0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7}, 8); }),
            "Internal error: Triangulation has holes or separate regions.");
}

}  // namespace
