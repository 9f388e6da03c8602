// A textured surface whose texture the renderer split into a grid of
// pieces: the mesh is clipped to each piece's share of the XY range (vertex
// colours clipped with it), given texture coordinates into that piece, and
// kept as one polygon cache per piece, entered in piece order and linked
// from the first (the surface's main entry) through user[0]; each entry's
// part tag names its piece, so a piece left empty by the clip shifts none.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kwo/geometry.h"
#include "kwo/og_dest.h"
#include "kwo/og_graphic.h"
#include "ograph/og_palette_util.h"
#include "op_data.h"
#include "op_image.h"
#include "op_surface.h"
#include "op_util.h"

namespace {

const char *const kTileVerts = "Surface tile vertex list";
const char *const kTileConn = "Surface connectivity list";
const char *const kTexCoords = "Implicit Texture coords";

// The mesh of one piece while it is clipped: arrays of its own, and the
// per-vertex colours (a BYTE [k, n] array) beside them.
struct TileMesh {
  float *verts = nullptr;
  int32_t nv = 0;
  int32_t *conn = nullptr;
  int32_t nconn = 0;
  KWO_VARIABLE colors{};  // holds an array once a clip produced one
  TileMesh() = default;
  TileMesh(const TileMesh &) = delete;
  TileMesh &operator=(const TileMesh &) = delete;
  ~TileMesh() { release(); }
  void release() {
    if (verts) KWO_MemFree(verts);
    if (conn) KWO_MemFree(conn);
    if (colors.flags & VAR_DYNAMIC) KWO_Delvar(&colors);
    verts = nullptr;
    conn = nullptr;
    std::memset(&colors, 0, sizeof colors);
  }
  bool empty() const { return nconn <= 0 || conn[0] == -1; }
};

// Keeps the side of the plane a*x + b*y + c*z + d that side names (see
// KWO_MeshClipPlane) of the mesh in (verts, nv, conn, nconn, colors) into out.
void clip(const float plane[4], short side, const float *verts, int32_t nv, const int32_t *conn, int32_t nconn,
          KWO_VARIABLE *colors, TileMesh &out) {
  float *ov = nullptr;
  KWO_LONG onv = 0, onc = 0;
  KWO_LONG *oc = nullptr;
  KWO_MeshClipPlane(plane, side, verts, nv, conn, nconn, &ov, &onv, &oc, &onc, colors, colors ? &out.colors : nullptr,
                    nullptr);
  out.verts = ov;
  out.nv = onv;
  out.conn = oc;
  out.nconn = onc;
}

// Per-vertex colours of the whole mesh as a temporary BYTE [k, n] array
// (the record's colours repeat when it has fewer than vertices).
KWO_VARIABLE *per_vertex_colors(const igColor &c, int64_t n, int *k) {
  *k = (c.flags & IG_COLOR_INDEX) ? 1 : (c.flags & IG_COLOR_ALPHA) ? 4 : 3;
  const KWO_MEMINT dims[2] = {*k, static_cast<KWO_MEMINT>(n)};
  KWO_VARIABLE *v = nullptr;
  auto *out = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(TYP_BYTE, 2, dims, KWO_ARR_INI_NOP, &v));
  for (int64_t i = 0; i < n; ++i) {
    const UCHAR *src = c.count > 0 ? c.colors + (i % c.count) * *k : c.color;
    std::memcpy(out + i * *k, src, static_cast<size_t>(*k));
  }
  return v;
}

struct Range {
  double x0, x1, y0, y1;
};

// Clips the whole mesh to the piece [xl, xl + dx] x [yb, yb + dy]; an edge
// that is the range's own is not cut. The result always owns its arrays.
void tile_mesh(const float *nodes, int32_t n, const int32_t *conn, int32_t nconn, KWO_VARIABLE *colors,
               const Range &r, float xl, float dx, float yb, float dy, TileMesh &out) {
  struct Plane {
    float p[4];
    short side;
    bool own_edge;
  };
  const Plane planes[4] = {{{1, 0, 0, -xl}, 0, double{xl} == r.x0},
                           {{1, 0, 0, -(xl + dx)}, 1, double{xl + dx} == r.x1},
                           {{0, 1, 0, -(yb + dy)}, 1, double{yb + dy} == r.y1},
                           {{0, 1, 0, -yb}, 0, double{yb} == r.y0}};
  TileMesh cur;
  bool clipped = false;
  for (const Plane &pl : planes) {
    if (pl.own_edge) continue;
    if (clipped && cur.empty()) break;
    TileMesh next;
    if (clipped)
      clip(pl.p, pl.side, cur.verts, cur.nv, cur.conn, cur.nconn,
           (cur.colors.flags & VAR_ARRAY) ? &cur.colors : nullptr, next);
    else
      clip(pl.p, pl.side, nodes, n, conn, nconn, colors, next);
    cur.release();
    std::swap(cur.verts, next.verts);
    std::swap(cur.conn, next.conn);
    cur.nv = next.nv;
    cur.nconn = next.nconn;
    std::swap(cur.colors, next.colors);
    clipped = true;
  }
  if (!clipped) {
    // A piece as wide as the range: the whole mesh, copied.
    cur.verts = static_cast<float *>(KWO_MemAlloc(static_cast<KWO_UMEMINT>(n) * 3 * sizeof(float), kTileVerts, MSG_LONGJMP));
    std::memcpy(cur.verts, nodes, static_cast<size_t>(n) * 3 * sizeof(float));
    cur.nv = n;
    cur.conn = static_cast<int32_t *>(KWO_MemAlloc(static_cast<KWO_UMEMINT>(nconn) * sizeof(int32_t), kTileConn, MSG_LONGJMP));
    std::memcpy(cur.conn, conn, static_cast<size_t>(nconn) * sizeof(int32_t));
    cur.nconn = nconn;
    if (colors) {
      // A copy moved into the mesh: the caller's array serves every piece.
      const KWO_ARRAY *a = colors->value.arr;
      KWO_VARIABLE *copy = nullptr;
      char *data = KWO_MakeTempArray(TYP_BYTE, a->n_dim, a->dim, KWO_ARR_INI_NOP, &copy);
      std::memcpy(data, a->data, static_cast<size_t>(a->n_elts));
      KWO_VarCopy(copy, &cur.colors);
    }
  }
  std::swap(out.verts, cur.verts);
  std::swap(out.conn, cur.conn);
  out.nv = cur.nv;
  out.nconn = cur.nconn;
  std::swap(out.colors, cur.colors);
}

void bounding_box(const float *v, int32_t n, float box[8][3]) {
  float mn[3] = {0, 0, 0}, mx[3] = {0, 0, 0};
  for (int32_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) {
      const float c = v[3 * i + k];
      if (i == 0 || c < mn[k]) mn[k] = c;
      if (i == 0 || c > mx[k]) mx[k] = c;
    }
  const float corners[8][3] = {{mn[0], mn[1], mn[2]}, {mx[0], mn[1], mn[2]}, {mx[0], mx[1], mn[2]},
                               {mn[0], mx[1], mn[2]}, {mn[0], mn[1], mx[2]}, {mx[0], mn[1], mx[2]},
                               {mx[0], mx[1], mx[2]}, {mn[0], mx[1], mx[2]}};
  std::memcpy(box, corners, sizeof corners);
}

}  // namespace

namespace op_surf {

igCacheEntry *build_tiled_caches(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, DIST *dist, KWO_DS_CONTEXT *dev,
                                 const KWO_DS_POLYGON &whole, int tx, int ty) {
  const KWO_HVID img = *og::ref(s, "TXTRMAP");
  int64_t w = 0, h = 0, channels = 0;
  if (!KWO_ogIsA(img, "KWOGRIMAGE") || !op_image::data_dims(KWO_ogObject(img), &w, &h, &channels)) return nullptr;
  if (!whole.connectivity || whole.connectivity_length <= 0 || whole.connectivity[0] == -1 || whole.vertex_count <= 0)
    return nullptr;
  const int32_t n = whole.vertex_count;
  // The pieces are cut in single precision.
  std::vector<float> fnodes;
  const float *nodes = static_cast<const float *>(whole.vertices);
  if (whole.value_type) {
    fnodes.resize(static_cast<size_t>(n) * 3);
    const auto *d = static_cast<const double *>(whole.vertices);
    for (size_t i = 0; i < fnodes.size(); ++i) fnodes[i] = static_cast<float>(d[i]);
    nodes = fnodes.data();
  }
  int k = 0;
  KWO_VARIABLE *colors = whole.vertex_colors ? per_vertex_colors(*whole.vertex_colors, n, &k) : nullptr;
  struct Tmp {
    KWO_VARIABLE *v;
    ~Tmp() {
      if (v) KWO_Deltmp(v);
    }
  } own_colors{colors};
  double mn[3], mx[3];
  igSurfaceDataRange(s, mn, mx);
  const Range range{mn[0], mx[0], mn[1], mx[1]};
  const float dx = static_cast<float>((range.x1 - range.x0) / tx), dy = static_cast<float>((range.y1 - range.y0) / ty);
  // The share of each piece's texture that holds its pixels.
  const double pw0 = static_cast<double>(w) / tx, ph0 = static_cast<double>(h) / ty;
  const double ew = std::ldexp(1.0, static_cast<int>(std::ceil(std::log2(pw0))));
  const double eh = std::ldexp(1.0, static_cast<int>(std::ceil(std::log2(ph0))));
  igCacheEntry *first = nullptr, *prev = nullptr;
  float yb = static_cast<float>(range.y0);
  for (int r = 0; r < ty; ++r, yb += dy) {
    const double ph = ph0 + (r == ty - 1 ? static_cast<double>(h % static_cast<int64_t>(ph0)) : 0.0);
    const double t_max = std::floor(ph) / eh;
    float xl = static_cast<float>(range.x0);
    for (int c = 0; c < tx; ++c, xl += dx) {
      const double pw = pw0 + (c == tx - 1 ? static_cast<double>(w % static_cast<int64_t>(pw0)) : 0.0);
      const double s_max = std::floor(pw) / ew;
      TileMesh m;
      tile_mesh(nodes, n, whole.connectivity, whole.connectivity_length, colors, range, xl, dx, yb, dy, m);
      if (m.empty()) continue;
      // Vertices and their colours in one block, which the cache frees.
      const size_t vbytes = static_cast<size_t>(m.nv) * 3 * sizeof(float);
      auto *block = static_cast<UCHAR *>(
          KWO_MemAlloc(static_cast<KWO_UMEMINT>(vbytes + static_cast<size_t>(m.nv) * k), kTileVerts, MSG_LONGJMP));
      std::memcpy(block, m.verts, vbytes);
      igColor tile_colors{};
      if (k && (m.colors.flags & VAR_ARRAY) && m.colors.value.arr->n_elts == int64_t{k} * m.nv) {
        std::memcpy(block + vbytes, m.colors.value.arr->data, static_cast<size_t>(m.nv) * k);
        tile_colors.flags = whole.vertex_colors->flags & (IG_COLOR_INDEX | IG_COLOR_ALPHA);
        tile_colors.count = m.nv;
        tile_colors.colors = block + vbytes;
      }
      auto *tc = static_cast<float *>(
          KWO_MemAlloc(static_cast<KWO_UMEMINT>(m.nv) * 2 * sizeof(float), kTexCoords, MSG_LONGJMP));
      for (int32_t i = 0; i < m.nv; ++i) {
        const double u = dx != 0 ? (m.verts[3 * i] - xl) / dx : 0.0, v = dy != 0 ? (m.verts[3 * i + 1] - yb) / dy : 0.0;
        tc[2 * i] = static_cast<float>(std::clamp(u, 0.0, 1.0) * s_max);
        tc[2 * i + 1] = static_cast<float>(std::clamp(v, 0.0, 1.0) * t_max);
      }
      KWO_DS_POLYGON p = whole;
      p.vertices = block;
      p.value_type = 0;
      p.vertex_count = m.nv;
      p.connectivity = m.conn;
      p.connectivity_length = m.nconn;
      p.line_connectivity = nullptr;
      p.line_connectivity_length = 0;
      p.hints = nullptr;
      p.normals = nullptr;  // made by the cache from the tile's own mesh
      p.texture_coords = tc;
      p.vertex_colors = tile_colors.count ? &tile_colors : nullptr;
      bounding_box(m.verts, m.nv, p.bounding_box);
      const int32_t owns = KWO_DS_POLY_OWNS_VERTS | KWO_DS_POLY_OWNS_CONN | KWO_DS_POLY_OWNS_TEXCOORDS;
      KWO_MSG_ERRSTATE st{};
      void *cache = dist->CreatePolygonCache ? dist->CreatePolygonCache(dev, &p, owns, MSG_SUPPRESS, &st) : nullptr;
      if (!cache) {
        KWO_MemFree(block);
        KWO_MemFree(tc);
        op_data::no_cache(st, "the device made no polygon cache");
        continue;
      }
      m.conn = nullptr;  // the cache's now
      igCacheEntry *e = KWO_igSrcDestCacheInsert(dest, s->id, cache, dist->DestroyPolygonCache, nullptr, MSG_SUPPRESS, &st);
      if (!e) {
        if (dist->DestroyPolygonCache) dist->DestroyPolygonCache(dev, cache, MSG_INFO, nullptr);
        KWO_MessageThrowErrstate(MSG_RET, &st);
        continue;
      }
      e->user[0] = nullptr;
      e->user[1] = reinterpret_cast<void *>(static_cast<intptr_t>(tile_tag(c, r, tx)));
      if (prev) prev->user[0] = e;
      prev = e;
      if (!first) first = e;
    }
  }
  return first;
}

}  // namespace op_surf
