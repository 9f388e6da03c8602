// KWO_zero_edges through the exported header: the cleared slabs for several
// widths and ranks, element lengths, and the refusals made before anything
// changes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kwo.h"
#include "kwo/image.h"
#include "kwo_test_env.h"

namespace {

class ZeroEdges : public kwo_test::TempSession {};

// A 16-byte element (the size of a DCOMPLEX).
struct Pair {
  double r, i;
  Pair(int v = 0) : r(v), i(v) {}
  bool operator==(const Pair &o) const { return r == o.r && i == o.i; }
};

// An array descriptor over caller-owned data.
template <typename T>
struct Arr {
  std::vector<T> data;
  KWO_ARRAY a;
  Arr(std::vector<KWO_MEMINT> dims) {
    std::memset(&a, 0, sizeof a);
    a.n_dim = static_cast<UCHAR>(dims.size());
    a.n_elts = 1;
    for (size_t i = 0; i < dims.size(); i++) {
      a.dim[i] = dims[i];
      a.n_elts *= dims[i];
    }
    data.assign(static_cast<size_t>(a.n_elts), T(1));
    a.elt_len = sizeof(T);
    a.arr_len = a.n_elts * a.elt_len;
    a.data = reinterpret_cast<UCHAR *>(data.data());
  }
  // 1 where every index lies at least w from both ends of its dimension.
  std::vector<T> expected(int w) const {
    std::vector<T> e(data.size());
    for (KWO_MEMINT i = 0; i < a.n_elts; i++) {
      KWO_MEMINT r = i;
      bool inside = true;
      for (int d = 0; d < a.n_dim; d++) {
        const KWO_MEMINT k = r % a.dim[d];
        r /= a.dim[d];
        if (k < w || k >= a.dim[d] - w) inside = false;
      }
      e[static_cast<size_t>(i)] = inside ? T(1) : T(0);
    }
    return e;
  }
};

TEST_F(ZeroEdges, ClearsEverySlabToTheWidth) {
  struct Case {
    std::vector<KWO_MEMINT> dims;
    int width;
  };
  const std::vector<Case> cases = {{{5, 4}, 1}, {{10}, 2}, {{6, 7, 5}, 2}, {{3, 3}, 3}, {{4, 2, 3, 2}, 1},
                                   {{9, 8}, 4}, {{2, 2, 2, 2, 2, 2, 2, 2}, 1}};
  for (const auto &c : cases) {
    Arr<KWO_LONG> l(c.dims);
    KWO_zero_edges(&l.a, c.width);
    EXPECT_EQ(l.data, l.expected(c.width)) << "LONG, width " << c.width;
    Arr<UCHAR> b(c.dims);
    KWO_zero_edges(&b.a, c.width);
    EXPECT_EQ(b.data, b.expected(c.width)) << "BYTE, width " << c.width;
    Arr<double> d(c.dims);
    KWO_zero_edges(&d.a, c.width);
    EXPECT_EQ(d.data, d.expected(c.width)) << "DOUBLE, width " << c.width;
    Arr<KWO_INT> s(c.dims);
    KWO_zero_edges(&s.a, c.width);
    EXPECT_EQ(s.data, s.expected(c.width)) << "INT, width " << c.width;
  }
  Arr<KWO_LONG> l({5, 4});
  KWO_zero_edges(&l.a, 1);
  const std::vector<KWO_LONG> want = {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(l.data, want);
}

TEST_F(ZeroEdges, NonPositiveWidthChangesNothing) {
  Arr<KWO_LONG> l({5, 4});
  KWO_zero_edges(&l.a, 0);
  KWO_zero_edges(&l.a, -3);
  EXPECT_EQ(l.data, std::vector<KWO_LONG>(20, 1));
  Arr<Pair> z({3});  // a 16-byte element is no error when nothing is cleared
  EXPECT_EQ(kwo_test::jump_code([&] { KWO_zero_edges(&z.a, 0); }), 0);
}

TEST_F(ZeroEdges, RefusalsComeBeforeAnyChange) {
  Arr<KWO_LONG> l({5, 2});
  EXPECT_EQ(kwo_test::jump_code([&] { KWO_zero_edges(&l.a, 3); }), KWO_M_MEDIAN_WIDBAD);
  EXPECT_NE(kwo_test::jump_text([&] { KWO_zero_edges(&l.a, 3); }).find("zero_edges"), std::string::npos);
  EXPECT_EQ(l.data, std::vector<KWO_LONG>(10, 1));
  KWO_zero_edges(&l.a, 2);  // a width equal to the smallest dimension clears everything
  EXPECT_EQ(l.data, std::vector<KWO_LONG>(10, 0));
  Arr<Pair> dc({4, 4});
  EXPECT_EQ(kwo_test::jump_code([&] { KWO_zero_edges(&dc.a, 1); }), KWO_M_INTERR);
  EXPECT_EQ(dc.data, std::vector<Pair>(16, Pair(1)));
}

}  // namespace
