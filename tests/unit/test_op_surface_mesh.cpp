// KWOgrSurface geometry: the node classification, the polygon and polyline
// lists of the grid styles, lego bars and skirts. The small grids are
// checked by hand; grids with holes, in every style, against a NumPy
// reference of the same rules run by /usr/bin/python3.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "python_ref.h"
#include "kwo/op_surface.h"

namespace {

// Nodes are stored as interleaved x, y, z doubles, row by row, so node n = i * nx + j starts at
// nodes[3 * n].
struct Grid {
  int nx, ny;
  std::vector<double> nodes;
  // The view borrows the node storage: it holds a bare pointer, so the Grid must outlive it and
  // nodes must not be resized while it is in use. The value range spans all finite doubles, so no
  // finite z falls outside it.
  igSurfaceGrid view(int style, int flags, double skirt = 0) const {
    igSurfaceGrid g{};
    g.nodes = nodes.data();
    g.is_double = 1;
    g.nx = nx, g.ny = ny, g.style = style, g.flags = flags;
    g.minvalue = -DBL_MAX, g.maxvalue = DBL_MAX;
    g.skirt = skirt;
    return g;
  }
};

// Each node's z equals its own index, so an expected height can be read straight off a node
// number. In a 3 by 2 grid node 4 lies at (1, 1) with z 4.
Grid index_grid(int nx, int ny) {
  Grid g{nx, ny, {}};
  for (int i = 0; i < ny; ++i)
    for (int j = 0; j < nx; ++j) g.nodes.insert(g.nodes.end(), {double(j), double(i), double(i * nx + j)});
  return g;
}

// Gives one flag byte per node, which the mesh, line, lego and skirt builders take as input. The z
// range that comes back in lo and hi is dropped.
std::vector<UCHAR> flags_of(const igSurfaceGrid &g) {
  std::vector<UCHAR> f(static_cast<size_t>(g.nx) * g.ny);
  double lo, hi;
  igSurfaceNodeFlags(&g, f.data(), &lo, &hi);
  return f;
}

// Both lists are allocated at the stated capacity and then cut to the returned length, which
// counts the closing -1. The hints start at 0 and run parallel to the connectivity, so the slots
// of the counts and of the -1 have a hint too.
std::vector<int32_t> mesh(const igSurfaceGrid &g, std::vector<UCHAR> *hints = nullptr) {
  auto f = flags_of(g);
  std::vector<int32_t> c(static_cast<size_t>(igSurfaceMeshCapacity(&g)));
  std::vector<UCHAR> h(c.size(), 0);
  c.resize(static_cast<size_t>(igSurfaceMeshConn(&g, f.data(), c.data(), h.data())));
  h.resize(c.size());
  if (hints) *hints = h;
  return c;
}

// The size covers the worst case. A polyline costs its node count plus one slot and has at least
// two nodes, so at most 1.5 slots per node. A node can lie on one row line and one column line,
// which makes 3 slots, and the last one is for the -1.
std::vector<int32_t> lines(const igSurfaceGrid &g) {
  auto f = flags_of(g);
  std::vector<int32_t> c(3 * static_cast<size_t>(g.nx) * g.ny + 1);
  c.resize(static_cast<size_t>(igSurfaceLineConn(&g, f.data(), c.data())));
  return c;
}

TEST(SurfaceMesh, FilledQuadsAndTriangles) {
  const Grid g = index_grid(3, 2);
  // Each record is a count followed by node indices, and -1 ends the list. A cell with lower
  // corner a runs a, a + 1, a + nx + 1, a + nx: for a = 1 and nx = 3 that is 1, 2, 5, 4.
  EXPECT_EQ(mesh(g.view(2, 0)), (std::vector<int32_t>{4, 0, 1, 4, 3, 4, 1, 2, 5, 4, -1}));
  // Each quad is cut along the diagonal from its first corner to the opposite one: 0 to 4 in the
  // first cell, 1 to 5 in the second. The order of the corners stays that of the quad.
  EXPECT_EQ(mesh(g.view(2, IG_SURF_USE_TRIANGLES)),
            (std::vector<int32_t>{3, 0, 1, 4, 3, 0, 4, 3, 3, 1, 2, 5, 3, 1, 5, 4, -1}));
}

TEST(SurfaceMesh, WireLinesAndRuledStyles) {
  const Grid g = index_grid(3, 2);
  // The full wire lists the row lines first and then the column lines. Styles 3 and 4 give just
  // the first or just the second part of the same list.
  EXPECT_EQ(lines(g.view(1, 0)), (std::vector<int32_t>{3, 0, 1, 2, 3, 3, 4, 5, 2, 0, 3, 2, 1, 4, 2, 2, 5, -1}));
  EXPECT_EQ(lines(g.view(3, 0)), (std::vector<int32_t>{3, 0, 1, 2, 3, 3, 4, 5, -1}));
  EXPECT_EQ(lines(g.view(4, 0)), (std::vector<int32_t>{2, 0, 3, 2, 1, 4, 2, 2, 5, -1}));
}

TEST(SurfaceMesh, SingleRowHasNoCellButARowLine) {
  const Grid g = index_grid(4, 1);
  // A cell needs a second row, so the mesh is the terminator alone. The columns have a single node
  // and no edge, so no column line follows the row line either.
  EXPECT_EQ(mesh(g.view(2, 0)), (std::vector<int32_t>{-1}));
  EXPECT_EQ(lines(g.view(1, 0)), (std::vector<int32_t>{4, 0, 1, 2, 3, -1}));
}

TEST(SurfaceMesh, NanSplitsLinesAndDropsCells) {
  Grid g = index_grid(3, 3);
  // All four cells touch node 4, so none is left. In the middle row and the middle column the hole
  // leaves single nodes with no valid neighbour along that line, and a single node makes no
  // polyline.
  g.nodes[3 * 4 + 2] = NAN;  // the middle node
  EXPECT_EQ(mesh(g.view(2, 0)), (std::vector<int32_t>{-1}));
  EXPECT_EQ(lines(g.view(1, 0)),
            (std::vector<int32_t>{3, 0, 1, 2, 3, 6, 7, 8, 3, 0, 3, 6, 3, 2, 5, 8, -1}));
}

TEST(SurfaceMesh, WireHintsMarkEachEdgeOnce) {
  const Grid g = index_grid(3, 3);
  std::vector<UCHAR> h;
  auto c = mesh(g.view(1, 0), &h);
  // A hint of 0 marks a drawn edge. Starting k at 1 steps over the count slot of each five-slot
  // record. A shared edge is left to the later cell, so the four cells draw 2, 3, 3 and 4 edges.
  int drawn = 0;
  for (size_t p = 0; c[p] != -1; p += 5)
    for (int k = 1; k <= 4; ++k) drawn += h[p + k] == 0;
  EXPECT_EQ(drawn, 12);  // 2*3 row edges + 3*2 column edges
  // With hidden lines the shared edges are no longer left to the neighbour, so the same four cells
  // now draw 4 * 4 edges.
  c = mesh(g.view(1, IG_SURF_HIDDEN_LINES), &h);
  drawn = 0;
  for (size_t p = 0; c[p] != -1; p += 5)
    for (int k = 1; k <= 4; ++k) drawn += h[p + k] == 0;
  EXPECT_EQ(drawn, 16);  // every cell draws its own four
}

TEST(SurfaceLego, TwoByTwoOneBarAtTheSmallestZ) {
  Grid g = index_grid(2, 2);
  const igSurfaceGrid v = g.view(5, 0);
  auto f = flags_of(v);
  // The vertices come in six blocks of nx * ny points each. A bar has six quads of five slots,
  // hence 30 slots per node at most plus the terminator.
  std::vector<double> verts(6 * 4 * 3);
  std::vector<int32_t> conn(30 * 4 + 1);
  const int32_t n = igSurfaceBuildLego(&v, f.data(), 0.0, verts.data(), conn.data());
  // Four nodes span one cell, and so one bar: 30 slots and the -1. ASSERT is used because the
  // checks below index into this list.
  ASSERT_EQ(n, 31);
  // top face [B5[0], B2[0], B3[0], B4[0]] at z of node 0, corners of the cell.
  EXPECT_EQ(conn[21], 5 * 4 + 0);
  // The top is the fifth quad of the bar: its count sits in slot 20, after four side quads of five
  // slots, and its corners in 21 to 24. A vertex index is block * 4 + node, so 20 is node 0 of
  // block 5.
  const int32_t top[4] = {conn[21], conn[22], conn[23], conn[24]};
  const double want[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(verts[3 * top[k]], want[k][0]);
    EXPECT_EQ(verts[3 * top[k] + 1], want[k][1]);
    EXPECT_EQ(verts[3 * top[k] + 2], 0.0);
  }
  // The extended form gives every node a bar, also those in the last row and column, and uses nine
  // vertex blocks. Four bars need 121 slots, which is just what conn already holds.
  const igSurfaceGrid e = g.view(5, IG_SURF_EXTENDED_LEGO);
  std::vector<double> ev(9 * 4 * 3);
  EXPECT_EQ(igSurfaceBuildLego(&e, f.data(), 0.0, ev.data(), conn.data()), 4 * 30 + 1);
  // The corner bar reaches one grid step further: B3 of node 3 at (2, 2).
  EXPECT_EQ(ev[3 * (3 * 4 + 3)], 2.0);
  EXPECT_EQ(ev[3 * (3 * 4 + 3) + 1], 2.0);
}

TEST(SurfaceSkirt, TwistMeetsAtTheCrossing) {
  Grid g = index_grid(2, 2);
  // Flattening the grid first leaves node 1 as the one raised corner, so the height of the first
  // border edge depends on that node alone.
  for (int n = 0; n < 4; ++n) g.nodes[3 * n + 2] = 0;
  g.nodes[3 * 1 + 2] = 2;  // row 0 runs from z 0 to z 2
  // The skirt level 1 lies above node 0 and below node 1, so a plain quad between edge and skirt
  // would cross itself. The edge z = 2x reaches 1 at x = 0.5, and there the panel is split into
  // two triangles.
  const igSurfaceGrid v = g.view(2, IG_SURF_USE_TRIANGLES | IG_SURF_SHOW_SKIRT, 1.0);
  auto f = flags_of(v);
  std::vector<double> verts(3 * static_cast<size_t>(igSurfaceSkirtVertexCount(&v)), 0);
  std::vector<int32_t> conn(static_cast<size_t>(igSurfaceSkirtCapacity(&v)));
  std::vector<UCHAR> hints(conn.size(), 0);
  igSurfaceBuildSkirt(&v, f.data(), verts.data(), conn.data(), hints.data());
  // The first panel: two triangles through vertex 2, the crossing (0.5, 0, 1).
  EXPECT_EQ((std::vector<int32_t>(conn.begin(), conn.begin() + 8)), (std::vector<int32_t>{3, 1, 2, 0, 3, 3, 2, 4}));
  EXPECT_DOUBLE_EQ(verts[6], 0.5);
  EXPECT_DOUBLE_EQ(verts[7], 0.0);
  EXPECT_DOUBLE_EQ(verts[8], 1.0);
}

// ---- the NumPy reference

using kwo_test::python;

// Joins with single spaces and no trailing one, to give the same text as Python's ' '.join, since
// the results are compared as strings.
std::string list(const std::vector<int32_t> &v) {
  std::ostringstream o;
  for (size_t i = 0; i < v.size(); ++i) o << (i ? " " : "") << v[i];
  return o.str();
}
// The cast to int prints a UCHAR as a number and not as a character. The length n is separate from
// the vector's size so that a buffer longer than its list can be printed in part.
template <typename T>
std::string bytes(const std::vector<T> &v, size_t n) {
  std::ostringstream o;
  for (size_t i = 0; i < n; ++i) o << (i ? " " : "") << int(v[i]);
  return o.str();
}

// Holds definitions only; the test appends the calls. Flag bit 1 marks a usable node, 2 an edge to
// the next column, 4 an edge to the next row and 8 a complete cell, while 0x10 and 0x20 mark
// border edges along rows and columns. Skirt walks the four sides with two vertices per node. A
// missing edge emits no panel but still advances the vertex number, so numbering does not depend
// on the holes.
const char *kReference = R"PY(
import numpy as np
nan = float('nan')
def flags(P, nx, ny, style):
    x, y, z = P[:, 0].reshape(ny, nx), P[:, 1].reshape(ny, nx), P[:, 2].reshape(ny, nx)
    V = ~np.isnan(x) & ~np.isnan(y) & ~np.isnan(z) & np.isfinite(z)
    dn = np.zeros_like(V); dn[:-1, :] = V[1:, :]
    rt = np.zeros_like(V); rt[:, :-1] = V[:, 1:]
    dg = np.zeros_like(V); dg[:-1, :-1] = V[1:, 1:]
    F = V.astype(np.int64)
    if style != 3: F |= np.where(V & dn, 4, 0)
    if style != 4: F |= np.where(V & rt, 2, 0)
    F |= np.where(V & dn & rt & dg, 8, 0)
    edge_col = np.zeros_like(V); edge_col[:, [0, nx - 1]] = True
    edge_row = np.zeros_like(V); edge_row[[0, ny - 1], :] = True
    F |= np.where(V & dn & edge_col, 0x20, 0)
    F |= np.where(V & rt & edge_row, 0x10, 0)
    return F.ravel()
def mesh(F, nx, ny, style, hidden):
    out, hints = [], []
    for i in range(ny - 1):
        for j in range(nx - 1):
            a = i * nx + j; b, c, d = a + 1, a + nx + 1, a + nx
            if not F[a] & 8: continue
            if style == 2:
                out += [4, a, b, c, d]; hints += [0] * 5; continue
            ro = j == nx - 2 or hidden or not F[b] & 8
            uo = i == ny - 2 or hidden or not F[d] & 8
            if style == 0:
                h = [F[a] & 1, F[b] & 1 and ro, F[c] & 1 and ((i == ny - 2 and j == nx - 2) or (ro and uo and (hidden or not F[c] & 8))), F[d] & 1 and uo]
            else:
                h = [F[a] & 2, F[b] & 4 and ro, F[d] & 2 and uo, F[a] & 4]
            out += [4, a, b, c, d]; hints += [0] + [0 if k else 1 for k in h]
    return out + [-1], hints + [0]
def runs(F, nx, ny):
    out = []
    def walk(seq, bit, step):
        cur = None
        for n in seq:
            if F[n] & bit:
                if cur is None: cur = [n]
                cur.append(n + step)
            elif cur is not None:
                out.extend([len(cur)] + cur); cur = None
        if cur is not None: out.extend([len(cur)] + cur)
    for i in range(ny): walk([i * nx + j for j in range(nx - 1)], 2, 1)
    for j in range(nx): walk([i * nx + j for i in range(ny - 1)], 4, nx)
    return out + [-1]
def lego_conn(F, nx, ny, ext):
    l = nx * ny; out = []
    for i in range(ny if ext else ny - 1):
        for j in range(nx if ext else nx - 1):
            n = i * nx + j
            if not F[n] & 1: continue
            B = lambda k, m: k * l + m
            E, Fq, G = (B(8, n), B(7, n), B(6, n)) if ext else (B(1, n + nx), B(1, n + nx + 1), B(1, n + 1))
            out += [4, B(0, n), B(4, n), E, B(1, n), 4, B(4, n), B(3, n), Fq, E, 4, B(3, n), B(2, n), G, Fq,
                    4, B(2, n), B(0, n), B(1, n), G, 4, B(5, n), B(2, n), B(3, n), B(4, n), 4, B(1, n), E, Fq, G]
    return out + [-1]
def lego_verts(P, nx, ny, bottom):
    l = nx * ny; V = np.zeros((6, l, 3))
    V[0] = P; V[5] = P; V[1] = P; V[1][:, 2] = bottom
    for i in range(ny - 1):
        for j in range(nx - 1):
            n = i * nx + j
            for k, m in ((2, n + 1), (3, n + nx + 1), (4, n + nx)):
                V[k][n] = [P[m][0], P[m][1], P[n][2]]
    return V.reshape(-1)
def skirt(F, nx, ny, style, hidden):
    out, hints = [], []
    sides = [(0, 1, 0x10, nx, 0), (nx - 1, nx, 0x20, ny, 2 * nx),
             ((ny - 1) * nx + nx - 2, -1, 0x10, nx, 2 * nx + 2 * ny), ((ny - 2) * nx, -nx, 0x20, ny, 4 * nx + 2 * ny)]
    for pos, step, bit, nodes, c in sides:
        for k in range(nodes - 1):
            edge = F[pos] & bit; nxt = k + 2 < nodes and F[pos + step] & bit
            if edge:
                if style == 2: h = [0, 0, 0, 0]
                elif style == 0: h = [0, 0 if hidden and nxt else 1, 0 if hidden and nxt else 1, 0]
                else: h = [0, 0 if (not nxt or hidden) else 1, 0 if hidden else 1, 0]
                out += [4, c + 1, c + 3, c + 2, c]; hints += [0] + h
            pos += step; c += 2
    return out + [-1], hints + [0]
)PY";

// A grid with holes: NaN here and there, x and y uneven.
Grid holey(int nx, int ny, int seed) {
  Grid g{nx, ny, {}};
  for (int i = 0; i < ny; ++i)
    for (int j = 0; j < nx; ++j) {
      const int n = i * nx + j;
      // Heights are multiples of 0.25 from 0 to 4, all exact in binary, so they do not blur the
      // text comparison.
      const double z = ((n * 37 + seed * 11) % 17) * 0.25;
      // 7 and 9 share no factor, so exactly one in nine consecutive nodes is a hole, and the seed
      // shifts which one. With seed 2 it is node 1, since 7 + 2 = 9.
      const bool hole = (n * 7 + seed) % 9 == 0;
      g.nodes.insert(g.nodes.end(), {j + 0.1 * i, i * 1.5 + 0.05 * j, hole ? NAN : z});
    }
  return g;
}
// Seventeen significant digits bring a double back exactly, so Python works on the same
// coordinates. A NaN is written as the name nan, which kReference defines. The trailing comma is
// valid in a Python list.
std::string nodes_literal(const Grid &g) {
  std::ostringstream o;
  o << "np.array([";
  for (size_t k = 0; k < g.nodes.size(); k += 3)
    for (int c = 0; c < 3; ++c) {
      const double v = g.nodes[k + c];
      char b[40];
      std::snprintf(b, sizeof b, "%.17g", v);
      o << (std::isnan(v) ? "nan" : b) << ",";
    }
  o << "]).reshape(-1, 3)";
  return o.str();
}

// Collects one tagged line per result in ours and appends the matching print to one script, so
// that Python starts just once. The pushes and the prints must stay in the same order, because the
// lines are paired by position.
TEST(SurfaceMesh, MatchesNumpyReferenceInEveryStyle) {
  std::ostringstream script;
  script << kReference;
  std::vector<std::string> ours;
  const int sizes[][2] = {{7, 5}, {4, 6}, {2, 2}, {9, 3}};
  for (int s = 0; s < 4; ++s) {
    // The loop index is also the seed. For the 2 by 2 grid it is 2, which puts a hole at node 1
    // and leaves no cell, so the empty mesh is covered as well.
    const Grid g = holey(sizes[s][0], sizes[s][1], s);
    script << "P = " << nodes_literal(g) << "\nnx, ny = " << g.nx << ", " << g.ny << "\n";
    for (int style : {0, 1, 2, 3, 4}) {
      for (int hidden : {0, 1}) {
        // The skirt level of -1 lies below all heights, which start at 0, so no panel of these
        // grids is twisted and the reference needs no crossing rule.
        const igSurfaceGrid v = g.view(style, hidden ? IG_SURF_HIDDEN_LINES : 0, -1.0);
        auto f = flags_of(v);
        std::vector<UCHAR> h;
        auto c = mesh(v, &h);
        ours.push_back("F " + bytes(f, f.size()));
        ours.push_back("M " + list(c));
        ours.push_back("H " + bytes(h, h.size()));
        ours.push_back("L " + list(lines(v)));
        std::vector<double> sv(3 * static_cast<size_t>(igSurfaceSkirtVertexCount(&v)), 0);
        std::vector<int32_t> sc(static_cast<size_t>(igSurfaceSkirtCapacity(&v)));
        std::vector<UCHAR> sh(sc.size(), 0);
        sc.resize(static_cast<size_t>(igSurfaceBuildSkirt(&v, f.data(), sv.data(), sc.data(), sh.data())));
        ours.push_back("S " + list(sc));
        // Unlike sc, sh still has its full capacity here, so the length of the connectivity limits
        // what is printed.
        ours.push_back("T " + bytes(sh, sc.size()));
        script << "F = flags(P, nx, ny, " << style << ")\n"
               << "print('F', ' '.join(str(int(v)) for v in F))\n"
               << "m, h = mesh(F, nx, ny, " << style << ", " << hidden << ")\n"
               << "print('M', ' '.join(map(str, m)))\nprint('H', ' '.join(str(int(v)) for v in h))\n"
               << "print('L', ' '.join(map(str, runs(F, nx, ny))))\n"
               << "s, t = skirt(F, nx, ny, " << style << ", " << hidden << ")\n"
               << "print('S', ' '.join(map(str, s)))\nprint('T', ' '.join(str(int(v)) for v in t))\n";
      }
    }
    for (int ext : {0, 1}) {
      const igSurfaceGrid v = g.view(5, ext ? IG_SURF_EXTENDED_LEGO : 0);
      auto f = flags_of(v);
      // The zero start matters: the reference leaves blocks 2 to 4 at zero for the last row and
      // column, where a node has no cell.
      std::vector<double> lv(static_cast<size_t>(igSurfaceLegoBlocks(&v)) * g.nx * g.ny * 3);
      std::vector<int32_t> lc(30 * static_cast<size_t>(g.nx) * g.ny + 1);
      lc.resize(static_cast<size_t>(igSurfaceBuildLego(&v, f.data(), -2.0, lv.data(), lc.data())));
      ours.push_back("C " + list(lc));
      script << "F = flags(P, nx, ny, 5)\nprint('C', ' '.join(map(str, lego_conn(F, nx, ny, " << ext << "))))\n";
      if (!ext) {
        // The six blocks against the reference, NaN where a node is one.
        std::ostringstream o;
        o << "V";
        for (size_t k = 0; k < 6 * static_cast<size_t>(g.nx) * g.ny * 3; ++k) {
          char b[32];
          // Six digits in both languages give equal text for equal values. NaN is spelled out by
          // hand because printf may add a sign to it.
          std::snprintf(b, sizeof b, "%.6g", lv[k]);
          o << " " << (std::isnan(lv[k]) ? "nan" : b);
        }
        ours.push_back(o.str());
        script << "V = lego_verts(P, nx, ny, -2.0)\n"
               << "print('V', ' '.join('nan' if np.isnan(v) else '%.6g' % v for v in V))\n";
      }
    }
  }
  // The script prints 63 lines per grid: six for each of the ten style and hidden pairs, and three
  // for lego. That makes 252 lines in all.
  const std::string ref = python(script.str());
  std::istringstream in(ref);
  std::string line;
  size_t k = 0;
  while (std::getline(in, line)) {
    ASSERT_LT(k, ours.size());
    EXPECT_EQ(ours[k], line) << "line " << k;
    ++k;
  }
  // Catches output that ends early, which the loop alone would accept. If Python printed nothing,
  // k would be 0 here.
  EXPECT_EQ(k, ours.size());
}

}  // namespace
