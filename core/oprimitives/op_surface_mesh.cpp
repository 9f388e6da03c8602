// KWOgrSurface geometry from its node array: node classification, the
// polygon and polyline lists of the grid styles, lego bars and the skirt.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "op_surface.h"

namespace {

struct P3 {
  double x, y, z;
};

// Reads and writes nodes of either precision.
struct Nodes {
  // Three tightly packed components per node, so node n starts at element 3 * n in either
  // precision.
  const void *base;
  bool dbl;
  P3 at(int64_t n) const {
    if (dbl) {
      const double *d = static_cast<const double *>(base) + 3 * n;
      return {d[0], d[1], d[2]};
    }
    const float *f = static_cast<const float *>(base) + 3 * n;
    return {f[0], f[1], f[2]};
  }
};
// Narrowed without raising the overflow flag (a grid without valid nodes
// has its lego bottom at the largest double).
float narrow(double v) {
  // A NaN fails both quiet comparisons and reaches the cast, so it stays NaN in the output; only
  // numbers beyond the float range become infinities.
  if (std::isgreater(v, FLT_MAX)) return std::numeric_limits<float>::infinity();  // quiet for NaN
  if (std::isless(v, -FLT_MAX)) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}
void put(void *base, bool dbl, int64_t n, const P3 &p) {
  if (dbl) {
    double *d = static_cast<double *>(base) + 3 * n;
    d[0] = p.x, d[1] = p.y, d[2] = p.z;
  } else {
    float *f = static_cast<float *>(base) + 3 * n;
    f[0] = narrow(p.x), f[1] = narrow(p.y), f[2] = narrow(p.z);
  }
}
P3 get(const void *base, bool dbl, int64_t n) { return Nodes{base, dbl}.at(n); }

// The height window includes both of its ends. A node with NaN in any component is out, whatever
// its height.
bool valid(const igSurfaceGrid *g, const P3 &p) {
  return !std::isnan(p.x) && !std::isnan(p.y) && !std::isnan(p.z) && p.z >= g->minvalue && p.z <= g->maxvalue;
}
// Looser than valid(): a node outside the height window still has a position that neighbours can
// be measured from.
bool usable(const P3 &p) { return !std::isnan(p.x) && !std::isnan(p.y) && !std::isnan(p.z); }

bool hidden_lines(const igSurfaceGrid *g) { return (g->flags & IG_SURF_HIDDEN_LINES) != 0; }

// Writes one quadrilateral at *p: its words, and its hint bytes when given.
void quad(int32_t *conn, UCHAR *hints, int32_t p, int32_t a, int32_t b, int32_t c, int32_t d, UCHAR h) {
  conn[p] = 4, conn[p + 1] = a, conn[p + 2] = b, conn[p + 3] = c, conn[p + 4] = d;
  if (hints) {
    // Hint bytes run parallel to the connectivity words. The byte at p + k belongs to the k-th
    // vertex and the edge leaving it, so p + 4 is the closing edge d-a.
    hints[p] = 0;
    for (int k = 1; k <= 4; ++k) hints[p + k] = h;
  }
}

}  // namespace

extern "C" {

// Fills one byte per node, which the mesh, line, lego and skirt builders below read instead of
// testing nodes again. Each bit describes the node's link to higher-numbered neighbours, so an
// edge or cell is recorded only at its lowest node.
void igSurfaceNodeFlags(const igSurfaceGrid *g, UCHAR *out, double *zmin, double *zmax) {
  const Nodes nd{g->nodes, g->is_double != 0};
  const int32_t nx = g->nx, ny = g->ny;
  // Without a valid node these inverted limits are what the caller gets back: zmin at DBL_MAX and
  // zmax at -DBL_MAX.
  double lo = DBL_MAX, hi = -DBL_MAX;
  auto ok = [&](int64_t n) { return valid(g, nd.at(n)); };
  for (int32_t i = 0; i < ny; ++i)
    for (int32_t j = 0; j < nx; ++j) {
      const int64_t n = static_cast<int64_t>(i) * nx + j;
      const P3 p = nd.at(n);
      if (!valid(g, p)) {
        out[n] = 0;
        continue;
      }
      lo = p.z < lo ? p.z : lo;
      hi = p.z > hi ? p.z : hi;
      UCHAR b = IG_NODE_VALID;
      // The position test comes first so that the last row and column never read past the node
      // array.
      const bool down = i < ny - 1 && ok(n + nx), right = j < nx - 1 && ok(n + 1);
      // Styles 3 and 4 each lose one line direction here, so later code needs no test for them.
      // The cell and boundary bits are left alone, because cells and skirt panels exist in those
      // styles too.
      if (down && g->style != 3) b |= IG_NODE_NEXT_ROW;
      if (right && g->style != 4) b |= IG_NODE_NEXT_COL;
      if (down && right && ok(n + nx + 1)) b |= IG_NODE_CELL;
      if ((j == 0 || j == nx - 1) && down) b |= IG_NODE_BOUNDARY_COL;
      if ((i == 0 || i == ny - 1) && right) b |= IG_NODE_BOUNDARY_ROW;
      out[n] = b;
    }
  if (zmin) *zmin = lo;
  if (zmax) *zmax = hi;
}

// An upper bound in words: 5 per quadrilateral or 8 per pair of triangles, counted per node rather
// than per cell, plus the terminator. A 3 x 3 grid gets 46 words, and its four quadrilaterals with
// the -1 use 21.
int64_t igSurfaceMeshCapacity(const igSurfaceGrid *g) {
  const int64_t l = static_cast<int64_t>(g->nx) * g->ny;
  return (g->style == 2 && (g->flags & IG_SURF_USE_TRIANGLES) ? 8 : 5) * l + 1;
}

// Returns the words used, terminator included. Style 2 never touches the hints inside the loop, so
// they may be null there; the other styles write them for each cell.
int32_t igSurfaceMeshConn(const igSurfaceGrid *g, const UCHAR *f, int32_t *conn, UCHAR *hints) {
  const int32_t nx = g->nx, ny = g->ny;
  const bool hidden = hidden_lines(g);
  const bool tri = (g->flags & IG_SURF_USE_TRIANGLES) != 0;
  int32_t p = 0;
  for (int32_t i = 0; i + 1 < ny; ++i)
    for (int32_t j = 0; j + 1 < nx; ++j) {
      // The corners go round the cell. With nx = 4, i = 1 and j = 2 they are 6, 7, 11 and 10.
      const int32_t a = i * nx + j, b = a + 1, c = a + nx + 1, d = a + nx;
      const bool complete = (f[a] & IG_NODE_CELL) != 0;
      if (g->style == 2) {
        if (!complete) continue;
        if (tri) {
          conn[p] = 3, conn[p + 1] = a, conn[p + 2] = b, conn[p + 3] = c;
          conn[p + 4] = 3, conn[p + 5] = a, conn[p + 6] = c, conn[p + 7] = d;
          p += 8;
        } else {
          quad(conn, nullptr, p, a, b, c, d, 0);
          p += 5;
        }
        continue;
      }
      // Written before it is known to stay: p advances only for a complete cell, so an incomplete
      // one is overwritten by the next cell or ended by the terminator.
      quad(conn, hints, p, a, b, c, d, 1);
      // Edges (points: corners) drawn by this cell get hint 0.
      const bool right_open = j == nx - 2 || hidden || !(f[b] & IG_NODE_CELL);
      // A shared edge is left to the neighbouring cell, which draws it as its own first or last
      // edge. It is drawn here when that neighbour is absent or incomplete, or when hidden lines
      // are on and each cell draws its whole outline.
      const bool up_open = i == ny - 2 || hidden || !(f[d] & IG_NODE_CELL);
      if (g->style == 0) {
        if (f[a] & IG_NODE_VALID) hints[p + 1] = 0;
        if ((f[b] & IG_NODE_VALID) && right_open) hints[p + 2] = 0;
        if ((f[d] & IG_NODE_VALID) && up_open) hints[p + 4] = 0;
        // Up to three other cells share corner c, so this cell marks it only if none of them is
        // there to do it, or if hidden lines are on.
        if ((f[c] & IG_NODE_VALID) &&
            ((i == ny - 2 && j == nx - 2) || (right_open && up_open && (hidden || !(f[c] & IG_NODE_CELL)))))
          hints[p + 3] = 0;
      } else {
        // The direction bits already reflect the style, so the same four tests serve full grids
        // and single-direction ones.
        if (f[a] & IG_NODE_NEXT_COL) hints[p + 1] = 0;
        if (f[a] & IG_NODE_NEXT_ROW) hints[p + 4] = 0;
        if ((f[b] & IG_NODE_NEXT_ROW) && right_open) hints[p + 2] = 0;
        if ((f[d] & IG_NODE_NEXT_COL) && up_open) hints[p + 3] = 0;
      }
      if (complete) p += 5;
    }
  conn[p] = -1;
  if (hints) hints[p] = 0;
  return p + 1;
}

// Joins consecutive edges into polylines, first along the rows and then along the columns. A row
// with edges 0-1 and 1-2 but not 2-3 gives the words 3, 0, 1, 2.
int32_t igSurfaceLineConn(const igSurfaceGrid *g, const UCHAR *f, int32_t *conn) {
  const int32_t nx = g->nx, ny = g->ny;
  // Index of the count word of the polyline being built, or -1 when the next edge must start a new
  // one.
  int32_t p = 0, open = -1;
  // One pass over edges from node n to node n+step while bit holds.
  auto edge = [&](int32_t n, int32_t step, UCHAR bit) {
    if (!(f[n] & bit)) {
      open = -1;
      return;
    }
    if (open < 0) {
      open = p;
      conn[p++] = 1;
      conn[p++] = n;
    }
    conn[p++] = n + step;
    ++conn[open];
  };
  // Resetting after each row keeps the last node of one row from being joined to the first of the
  // next.
  for (int32_t i = 0; i < ny; ++i, open = -1)
    for (int32_t j = 0; j + 1 < nx; ++j) edge(i * nx + j, 1, IG_NODE_NEXT_COL);
  for (int32_t j = 0; j < nx; ++j, open = -1)
    for (int32_t i = 0; i + 1 < ny; ++i) edge(i * nx + j, nx, IG_NODE_NEXT_ROW);
  conn[p] = -1;
  return p + 1;
}

// Vertices come in blocks of nx * ny, with vertex n of block b at b * l + n. Blocks 0 and 5 hold
// the node, 1 its foot, 2 to 4 the other top corners; the extended form adds their feet as 6 to 8.
int32_t igSurfaceLegoBlocks(const igSurfaceGrid *g) { return (g->flags & IG_SURF_EXTENDED_LEGO) ? 9 : 6; }

int32_t igSurfaceBuildLego(const igSurfaceGrid *g, const UCHAR *f, double bottom, void *verts, int32_t *conn) {
  const int32_t nx = g->nx, ny = g->ny;
  const int32_t l = nx * ny;
  const bool dbl = g->is_double != 0;
  const bool ext = (g->flags & IG_SURF_EXTENDED_LEGO) != 0;
  const Nodes nd{g->nodes, dbl};
  const size_t bytes = static_cast<size_t>(igSurfaceLegoBlocks(g)) * l * 3 * (dbl ? 8 : 4);
  // Without the extended form the last row and column get no corners in blocks 2 to 4, so those
  // slots stay zero; no face refers to them.
  std::memset(verts, 0, bytes);
  auto at = [&](int b, int32_t n) { return get(verts, dbl, static_cast<int64_t>(b) * l + n); };
  auto set = [&](int b, int32_t n, const P3 &p) { put(verts, dbl, static_cast<int64_t>(b) * l + n, p); };
  for (int32_t n = 0; n < l; ++n) {
    const P3 p = nd.at(n);
    set(0, n, p);
    set(5, n, p);
    set(1, n, {p.x, p.y, bottom});
  }
  for (int32_t i = 0; i + 1 < ny; ++i)
    for (int32_t j = 0; j + 1 < nx; ++j) {
      const int32_t n = i * nx + j;
      // A bar's top is flat: its corners take x and y from the neighbouring nodes but the height
      // from node n.
      const double z = nd.at(n).z;
      const P3 b = nd.at(n + 1), c = nd.at(n + nx + 1), d = nd.at(n + nx);
      set(2, n, {b.x, b.y, z});
      set(3, n, {c.x, c.y, z});
      set(4, n, {d.x, d.y, z});
    }
  if (ext) {
    // r moved one step on from its neighbour p (when p exists and is
    // usable; else by (1, 1)); an unusable r stays where it is.
    auto extend = [&](const P3 &r, bool p_exists, const P3 &p) -> P3 {
      if (!usable(r)) return r;
      // Repeats the last spacing: with r.x = 5 and p.x = 3 the result is 7.
      if (p_exists && usable(p)) return {r.x + (r.x - p.x), r.y + (r.y - p.y), r.z};
      return {r.x + 1, r.y + 1, r.z};
    };
    // Stands for a node before the grid's start; being NaN it fails usable(), and extend() falls
    // back to a step of 1.
    const P3 none{NAN, NAN, NAN};
    auto node = [&](int32_t i, int32_t j) { return i >= 0 && j >= 0 ? nd.at(i * nx + j) : none; };
    const int32_t lc = nx - 1, lr = ny - 1;
    for (int32_t i = 0; i + 1 < ny; ++i) {
      const int32_t n = i * nx + lc;
      const double z = nd.at(n).z;
      const P3 b = extend(nd.at(n), nx >= 2, node(i, lc - 1));
      const P3 c = extend(node(i + 1, lc), nx >= 2, node(i + 1, lc - 1));
      const P3 d = node(i + 1, lc);
      set(2, n, {b.x, b.y, z});
      set(3, n, {c.x, c.y, z});
      set(4, n, {d.x, d.y, z});
    }
    for (int32_t j = 0; j + 1 < nx; ++j) {
      const int32_t n = lr * nx + j;
      const double z = nd.at(n).z;
      const P3 b = node(lr, j + 1);
      const P3 c = extend(node(lr, j + 1), ny >= 2, node(lr - 1, j + 1));
      const P3 d = extend(nd.at(n), ny >= 2, node(lr - 1, j));
      set(2, n, {b.x, b.y, z});
      set(3, n, {c.x, c.y, z});
      set(4, n, {d.x, d.y, z});
    }
    // The far corner bar comes last because its c corner is worked out from corners of the bars
    // beside it, which the two loops above must have stored already.
    const int32_t n = lr * nx + lc;
    const double z = nd.at(n).z;
    P3 b = extend(nd.at(n), nx >= 2, node(lr, lc - 1));
    P3 d = extend(nd.at(n), ny >= 2, node(lr - 1, lc));
    b.z = d.z = z;
    set(2, n, b);
    set(4, n, d);
    P3 c{d.x, b.y, z};
    if (usable(d)) c.x = nx >= 2 && usable(at(4, n - 1)) ? d.x + (d.x - at(4, n - 1).x) : d.x + 1;
    if (usable(b)) c.y = ny >= 2 && usable(at(2, n - nx)) ? b.y + (b.y - at(2, n - nx).y) : b.y + 1;
    set(3, n, c);
    // Runs after all top corners are final, since the feet are copies of them at the bottom
    // height.
    for (int32_t m = 0; m < l; ++m)
      for (int k = 0; k < 3; ++k) {
        P3 q = at(2 + k, m);
        q.z = bottom;
        set(6 + k, m, q);
      }
  }
  auto B = [&](int b, int32_t n) { return b * l + n; };
  int32_t p = 0;
  const int32_t rows = ext ? ny : ny - 1, cols = ext ? nx : nx - 1;
  for (int32_t i = 0; i < rows; ++i)
    for (int32_t j = 0; j < cols; ++j) {
      const int32_t n = i * nx + j;
      // Only the node's own bit counts: a bar stands even where its neighbours are outside the
      // height window.
      if (!(f[n] & IG_NODE_VALID)) continue;
      // Plain bars borrow the feet of the neighbouring nodes from block 1; extended ones use their
      // own, as the last row and column have no such neighbours.
      const int32_t e = ext ? B(8, n) : B(1, n + nx), fq = ext ? B(7, n) : B(1, n + nx + 1),
                    gq = ext ? B(6, n) : B(1, n + 1);
      // Six faces of five words each: four sides, then the top, which alone uses block 5, then the
      // bottom.
      quad(conn, nullptr, p, B(0, n), B(4, n), e, B(1, n), 0);
      quad(conn, nullptr, p + 5, B(4, n), B(3, n), fq, e, 0);
      quad(conn, nullptr, p + 10, B(3, n), B(2, n), gq, fq, 0);
      quad(conn, nullptr, p + 15, B(2, n), B(0, n), B(1, n), gq, 0);
      quad(conn, nullptr, p + 20, B(5, n), B(2, n), B(3, n), B(4, n), 0);
      quad(conn, nullptr, p + 25, B(1, n), e, fq, gq, 0);
      p += 30;
    }
  conn[p] = -1;
  return p + 1;
}

int32_t igSurfaceSkirtTwist(const igSurfaceGrid *g) {
  return g->style == 2 && (g->flags & IG_SURF_USE_TRIANGLES) ? 1 : 0;
}
// The boundary walk visits 2 * (nx + ny) nodes, corners twice, with two or three vertices each. A
// 3 x 4 grid makes 14 stops and 28 vertices, or 42 with twists.
int64_t igSurfaceSkirtVertexCount(const igSurfaceGrid *g) {
  return (igSurfaceSkirtTwist(g) ? 6 : 4) * (static_cast<int64_t>(g->nx) + g->ny);
}
int64_t igSurfaceSkirtCapacity(const igSurfaceGrid *g) {
  return (igSurfaceSkirtTwist(g) ? 16 : 10) * (static_cast<int64_t>(g->nx) + g->ny) + 1;
}

// The part of a power-of-two texture that n texels fill: for n = 300 the exponent is about 8.23,
// so the result is 300 / 512, about 0.586.
double igSurfaceTexFraction(int64_t n) {
  if (n <= 0) return 1.0;
  const double e = std::log(static_cast<double>(n)) / std::log(2.0);
  const double whole = std::floor(e);
  return static_cast<double>(n) / std::ldexp(1.0, static_cast<int>(e == whole ? whole : whole + 1));
}

void igSurfaceImplicitTexCoords(int32_t nx, int32_t ny, double s_max, double t_max, float *out) {
  // A single column has no spacing to divide by, so its step is 0 and its coordinate stays 0.
  const float ds = nx > 1 ? static_cast<float>(s_max / (nx - 1)) : 0.0f;
  const float dt = ny > 1 ? static_cast<float>(t_max / (ny - 1)) : 0.0f;
  float t = 0.0f;
  for (int32_t i = 0; i < ny; ++i, t += dt) {
    float sv = 0.0f;
    for (int32_t j = 0; j < nx; ++j, sv += ds) {
      out[2 * (static_cast<int64_t>(i) * nx + j)] = sv;
      out[2 * (static_cast<int64_t>(i) * nx + j) + 1] = t;
    }
  }
}

}  // extern "C"

namespace {

// The panels of one side of the skirt (see igSurfaceBuildSkirt).
struct Side {
  // Where the side's edge flags lie. An edge is flagged at its lower-numbered node, even on sides
  // walked backwards.
  int32_t first_byte, step;
  UCHAR bit;
  int32_t nodes, first_vertex, twist_at;
};

void skirt_side(const igSurfaceGrid *g, const UCHAR *f, const Side &s, const UCHAR *twist_bytes, bool twist,
                int32_t *conn, UCHAR *hints, int32_t *pos) {
  const bool hidden = hidden_lines(g);
  const int32_t vpn = twist ? 3 : 2;
  int32_t byte = s.first_byte, c = s.first_vertex, p = *pos;
  // The flag index and vertex index advance in the loop header, so skipping a missing edge keeps
  // them in step.
  for (int32_t k = 0; k + 1 < s.nodes; ++k, byte += s.step, c += vpn) {
    const bool edge = (f[byte] & s.bit) != 0;
    const bool next = k + 2 < s.nodes && (f[byte + s.step] & s.bit);
    if (!edge) continue;
    if (g->style == 2) {
      if (!twist) {
        quad(conn, hints, p, c + 1, c + 3, c + 2, c, 0);
        p += 5;
        continue;
      }
      // Per node the vertices are top, foot and crossing point. Unmarked panels are split along a
      // diagonal; in marked ones both triangles meet at the crossing c + 2, since the top and
      // bottom edges change places there.
      const int32_t w[8] = {3, c + 1, twist_bytes[s.twist_at + k] ? c + 2 : c + 3, c,
                            3, c + 3, twist_bytes[s.twist_at + k] ? c + 2 : c + 1, c + 4};
      for (int q = 0; q < 8; ++q) conn[p + q] = w[q], hints[p + q] = 0;
      p += 8;
      continue;
    }
    quad(conn, hints, p, c + 1, c + 3, c + 2, c, 1);
    if (g->style == 0) {
      hints[p + 1] = hints[p + 4] = 0;
      if (hidden && next) hints[p + 2] = hints[p + 3] = 0;
    } else {
      hints[p + 1] = hints[p + 4] = 0;  // bottom edge, vertical at node k
      // The far vertical is normally left to the following panel, which draws it as its near one.
      // The top edge lies on the mesh's own border, so it is repeated only with hidden lines.
      if (!next || hidden) hints[p + 2] = 0;
      if (hidden) hints[p + 3] = 0;
    }
    p += 5;
  }
  *pos = p;
}

}  // namespace

// Expects flags from igSurfaceNodeFlags and room as given by igSurfaceSkirtVertexCount and
// igSurfaceSkirtCapacity. Vertices are stored for every boundary node, valid or not; the flags
// decide later which panels use them.
extern "C" int32_t igSurfaceBuildSkirt(const igSurfaceGrid *g, const UCHAR *f, void *verts, int32_t *conn,
                                       UCHAR *hints) {
  const int32_t nx = g->nx, ny = g->ny;
  const bool dbl = g->is_double != 0;
  const bool twist = igSurfaceSkirtTwist(g) != 0;
  const int32_t vpn = twist ? 3 : 2;
  const Nodes nd{g->nodes, dbl};
  const double sk = g->skirt;
  // The boundary walk: row 0 forward, the last column up, the last row
  // backward, column 0 down.
  const struct {
    int32_t start, step, count;
  } walk[4] = {{0, 1, nx}, {nx - 1, nx, ny}, {(ny - 1) * nx + nx - 1, -1, nx}, {(ny - 1) * nx, -nx, ny}};
  std::vector<UCHAR> twist_bytes(twist ? static_cast<size_t>(2 * (static_cast<int64_t>(nx) + ny)) : 1, 0);
  UCHAR *tb = twist_bytes.data();
  int64_t v = 0, tpos = 0;
  for (const auto &w : walk)
    for (int32_t k = 0; k < w.count; ++k, ++tpos) {
      const P3 p = nd.at(w.start + static_cast<int64_t>(k) * w.step);
      put(verts, dbl, v, p);
      put(verts, dbl, v + 1, {p.x, p.y, sk});
      if (twist && k > 0) {
        const P3 q = nd.at(w.start + static_cast<int64_t>(k - 1) * w.step);
        // NaN heights cross nothing (and are kept out of the comparisons).
        const bool numbers = !std::isnan(p.z) && !std::isnan(q.z);
        // Strict comparisons: a node exactly at the skirt height makes no crossing, and the
        // division below never has a zero divisor.
        if (numbers && ((q.z < sk && sk < p.z) || (p.z < sk && sk < q.z))) {
          P3 x = q;
          if (usable(p) && usable(q)) {
            // With p.z = 10, q.z = -10 and sk = 4, t is 0.3, so the point lies three tenths of the
            // way from p to q.
            const double t = (p.z - sk) / (p.z - q.z);
            x = {p.x - (p.x - q.x) * t, p.y - (p.y - q.y) * t, sk};
            tb[tpos - 1] = 1;
          }
          // The crossing belongs to the panel that starts at the previous node, so it goes into
          // that node's third slot.
          put(verts, dbl, v - vpn + 2, x);
        }
      }
      v += vpn;
    }
  const int32_t s2 = (twist ? 3 : 2) * nx, s3 = s2 + (twist ? 3 : 2) * ny, s4 = s3 + (twist ? 3 : 2) * nx;
  // Must keep the order of the walk above, as vertex and twist offsets follow from it. With nx = 4
  // and ny = 3 the backward row starts at byte 10, for edge 10-11, and the last side at byte 4,
  // for edge 4-8. A side of one node reads no flag, so a start before the array does no harm.
  const Side sides[4] = {{0, 1, IG_NODE_BOUNDARY_ROW, nx, 0, 0},
                         {nx - 1, nx, IG_NODE_BOUNDARY_COL, ny, s2, nx},
                         {(ny - 1) * nx + nx - 2, -1, IG_NODE_BOUNDARY_ROW, nx, s3, nx + ny},
                         {(ny - 2) * nx, -nx, IG_NODE_BOUNDARY_COL, ny, s4, 2 * nx + ny}};
  int32_t pos = 0;
  for (const Side &s : sides) skirt_side(g, f, s, tb, twist, conn, hints, &pos);
  conn[pos] = -1;
  hints[pos] = 0;
  return pos + 1;
}

namespace op_surf {

// Leaves mn and mx as the caller set them when no node is valid.
void range_of(const igSurfaceGrid *g, bool ext, double mn[3], double mx[3]) {
  const Nodes nd{g->nodes, g->is_double != 0};
  const int32_t nx = g->nx, ny = g->ny;
  bool first = true;
  auto take = [&](int k, double v) {
    mn[k] = v < mn[k] ? v : mn[k];
    mx[k] = v > mx[k] ? v : mx[k];
  };
  for (int32_t i = 0; i < ny; ++i)
    for (int32_t j = 0; j < nx; ++j) {
      const int64_t n = static_cast<int64_t>(i) * nx + j;
      const P3 p = nd.at(n);
      if (!valid(g, p)) continue;
      // The first valid node seeds both limits, so nothing the caller left in them enters the
      // comparison.
      if (first) {
        mn[0] = mx[0] = p.x, mn[1] = mx[1] = p.y, mn[2] = mx[2] = p.z;
        first = false;
      }
      take(0, p.x), take(1, p.y), take(2, p.z);
      if (!ext) continue;
      // Extended bars reach one spacing past the last row: y = 5 after 3 extends the range to 7.
      // On a descending axis the step is negative and lowers the minimum instead.
      if (i == ny - 1) {
        double dy = 1;
        if (ny >= 2 && valid(g, nd.at(n - nx))) dy = p.y - nd.at(n - nx).y;
        take(1, p.y + dy);
      }
      if (j == nx - 1) {
        double dx = 1;
        if (nx >= 2 && valid(g, nd.at(n - 1))) dx = p.x - nd.at(n - 1).x;
        take(0, p.x + dx);
      }
    }
}

}  // namespace op_surf
