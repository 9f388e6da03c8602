// The built-in symbol shapes: vertices in symbol units (most fit the square
// -1..1), outlines as polyline lists and the polygons they are filled with.
#include <array>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "kwo/og_symbol.h"

namespace {

using Pts = std::initializer_list<std::array<float, 2>>;
using Chains = std::initializer_list<std::initializer_list<int32_t>>;

// One chain after another, each as its count and indices, then -1.
void pack(Chains chains, int32_t *out) {
  // The array must have room for the counts and the closing -1 as well as the indices. {{0, 1},
  // {2, 3}} is written as 2,0,1,2,2,3,-1.
  int k = 0;
  for (const auto &c : chains) {
    out[k++] = static_cast<int32_t>(c.size());
    for (int32_t i : c) out[k++] = i;
  }
  out[k] = -1;
}

// Points are flat: z and the rows after the last point stay 0. Those spare rows look like points
// at the origin, so readers should reach vertices through the index lists.
igSymbolShape make(Pts pts, Chains outline, Chains fill = {}) {
  igSymbolShape s{};
  int i = 0;
  for (const auto &p : pts) {
    s.vertices[i][0] = p[0];
    s.vertices[i][1] = p[1];
    ++i;
  }
  pack(outline, s.outline);
  // With no fill given, the outline's chains serve as the fill polygons too.
  pack(fill.size() ? fill : outline, s.fill);
  return s;
}

// 32 points clockwise from the top every 11.25 degrees, their coordinates
// the table values with signs.
igSymbolShape circle() {
  static const float v[9] = {0.0f, 0.195f, 0.382f, 0.555f, 0.707f, 0.831f, 0.923f, 0.98f, 1.0f};
  // Folds a step count into the quarter-circle table, rising 0..8 and falling back over 16 steps:
  // 4, 12 and 20 all give 4. The extra + 16 is needed because % keeps the sign of a negative n, as
  // 8 - k is past k = 8.
  auto fold = [](int n) {
    n = ((n % 16) + 16) % 16;
    return n <= 8 ? n : 16 - n;
  };
  igSymbolShape s{};
  for (int k = 0; k < 32; ++k) {
    const double a = k * 11.25 * M_PI / 180.0;
    // The table gives the size and the sine the sign: k = 20 (225 degrees) reads v[4] and becomes
    // -0.707 in both x and y.
    s.vertices[k][0] = std::copysign(v[fold(k)], std::round(std::sin(a) * 1e6));
    s.vertices[k][1] = std::copysign(v[fold(8 - k)], std::round(std::cos(a) * 1e6));
  }
  int32_t *c = s.outline;
  *c++ = 33;
  // The chain counts 33 entries because the first point is repeated to close the ring.
  for (int k = 0; k < 32; ++k) *c++ = k;
  *c++ = 0;
  *c = -1;
  std::copy(std::begin(s.outline), std::end(s.outline), s.fill);
  return s;
}

// A circular head of radius 0.54 about (0, 2) on a stem down to the centre.
igSymbolShape pin() {
  igSymbolShape s{};
  for (int k = 0; k < 24; ++k) {
    const double a = k * 15.0 * M_PI / 180.0;
    s.vertices[k][0] = static_cast<float>(0.54 * std::cos(a));
    s.vertices[k][1] = static_cast<float>(2.0 + 0.54 * std::sin(a));
  }
  // The stem starts at the bottom of the head, 2.0 - 0.54 = 1.46, and ends at vertex 25, which is
  // never written and so stays at the origin.
  s.vertices[24][1] = 1.46f;
  int32_t *c = s.outline;
  *c++ = 25;
  for (int k = 0; k < 24; ++k) *c++ = k;
  *c++ = 0;
  *c++ = 2;
  *c++ = 24;
  *c++ = 25;
  *c = -1;
  std::copy(std::begin(s.outline), std::end(s.outline), s.fill);
  return s;
}

// The position in the vector is the shape's number, which symbols keep in their flags, so a new
// shape belongs at the end and a moved line renumbers those after it.
std::vector<igSymbolShape> build() {
  // The sine of 60 degrees: (0, 1) and (±0.866, -0.5) are then an equilateral triangle on the unit
  // circle.
  const float s3 = 0.866f;
  std::vector<igSymbolShape> t;
  t.push_back(igSymbolShape{});
  // Shape 0 has an empty list, with -1 where the first count would be, so walking it draws
  // nothing.
  t.back().outline[0] = t.back().fill[0] = -1;
  t.push_back(make({{0, 1}, {0, -1}, {1, 0}, {-1, 0}}, {{0, 1}, {2, 3}}));
  t.push_back(make({{0, 0}, {0, 1}, {-0.951f, 0.309f}, {0.951f, 0.309f}, {-0.5878f, -0.809f}, {0.5878f, -0.809f}},
                   {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}));
  t.push_back(make({{0, 0.1f}, {0.0866f, 0.05f}, {0.0866f, -0.05f}, {0, -0.1f}, {-0.0866f, -0.05f}, {-0.0866f, 0.05f}},
                   {{0, 1, 2, 3, 4, 5, 0}}));
  t.push_back(make({{-1, 0}, {0, -1}, {1, 0}, {0, 1}}, {{0, 1, 2, 3, 0}}));
  t.push_back(make({{0, 1}, {-s3, -0.5f}, {s3, -0.5f}}, {{0, 1, 2, 0}}));
  t.push_back(make({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, {{0, 1, 2, 3, 0}}));
  t.push_back(make({{1, 1}, {-1, -1}, {-1, 1}, {1, -1}}, {{0, 1}, {2, 3}}));
  t.push_back(make({{-1, 0.5f}, {0, 0}, {-1, -0.5f}}, {{0, 1}, {1, 2}}));
  t.push_back(make({{1, 0.5f}, {0, 0}, {1, -0.5f}}, {{0, 1}, {1, 2}}));
  t.push_back(make({{0, -1}, {-s3, 0.5f}, {s3, 0.5f}}, {{0, 1, 2, 0}}));
  t.push_back(make({{-1, 0}, {0.5f, s3}, {0.5f, -s3}}, {{0, 1, 2, 0}}));
  t.push_back(make({{1, 0}, {-0.5f, s3}, {-0.5f, -s3}}, {{0, 1, 2, 0}}));
  t.push_back(make({{0, 0}, {0, 1}, {-s3, -0.5f}, {s3, -0.5f}}, {{0, 1}, {0, 2}, {0, 3}}));
  t.push_back(make({{0, 0}, {0, -1}, {-s3, 0.5f}, {s3, 0.5f}}, {{0, 1}, {0, 2}, {0, 3}}));
  t.push_back(make({{0, 0}, {-1, 0}, {0.5f, s3}, {0.5f, -s3}}, {{0, 1}, {0, 2}, {0, 3}}));
  t.push_back(make({{0, 0}, {1, 0}, {-0.5f, s3}, {-0.5f, -s3}}, {{0, 1}, {0, 2}, {0, 3}}));
  t.push_back(make({{-0.5f, 0}, {0, -1}, {0.5f, 0}, {0, 1}}, {{0, 1, 2, 3, 0}}));
  t.push_back(make({{0, 1}, {-0.951f, 0.309f}, {0.951f, 0.309f}, {-0.5878f, -0.809f}, {0.5878f, -0.809f}},
                   {{0, 1, 3, 4, 2, 0}}));
  t.push_back(make({{-0.5f, s3}, {0.5f, s3}, {-1, 0}, {1, 0}, {-0.5f, -s3}, {0.5f, -s3}}, {{0, 2, 4, 5, 3, 1, 0}}));
  t.push_back(make({{0, 1}, {-s3, 0.5f}, {s3, 0.5f}, {-s3, -0.5f}, {s3, -0.5f}, {0, -1}}, {{0, 1, 3, 5, 4, 2, 0}}));
  t.push_back(make({{0, 1}, {0, -1}}, {{0, 1}}));
  t.push_back(make({{1, 0}, {-1, 0}}, {{0, 1}}));
  // The star's outline is concave, so it has its own fill: five triangles for the tips and the
  // pentagon 1, 2, 6, 7, 5 between them.
  t.push_back(make({{0, 1}, {-0.225f, 0.309f}, {0.225f, 0.309f}, {-0.951f, 0.309f}, {0.951f, 0.309f},
                    {-0.356f, -0.097f}, {0.356f, -0.097f}, {0, -0.34f}, {-0.5878f, -0.809f}, {0.5878f, -0.809f}},
                   {{0, 1, 3, 5, 8, 7, 9, 6, 4, 2, 0}},
                   {{0, 1, 2}, {1, 3, 5}, {5, 8, 7}, {7, 9, 6}, {6, 4, 2}, {1, 2, 6, 7, 5, 1}}));
  t.push_back(circle());
  t.push_back(pin());
  t.push_back(make({{0, 0}, {-0.02f, 0.02f}, {-0.02f, 1.5f}, {0.02f, 1.5f}, {0.02f, 0.02f}, {-1, 1.5f}, {1, 1.5f},
                    {0.4f, 2.1f}, {-0.4f, 2.1f}, {-0.8f, 4}, {0.8f, 4}, {0.4f, 3.6f}, {-0.4f, 3.6f}},
                   {{0, 1, 2, 3, 4, 1}, {5, 6, 7, 8, 5}, {7, 8, 12, 11, 7}, {9, 10, 11, 12, 9}}));
  return t;
}

}  // namespace

extern "C" const igSymbolShape *igSymbolGetShape(int index) {
  // Built on the first call and not changed afterwards, so the returned pointers stay valid for
  // device caches that keep them. IG_SYMBOL_SHAPES must not exceed the number of shapes pushed in
  // build.
  static const std::vector<igSymbolShape> shapes = build();
  return index >= 0 && index < IG_SYMBOL_SHAPES ? &shapes[static_cast<size_t>(index)] : nullptr;
}
