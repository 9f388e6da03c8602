// MAP_PROJ_FORWARD with POLYGONS or POLYLINES: every piece of the input
// (one per connectivity entry) through the clip stages, the pieces that come
// out collected into one vertex array with a connectivity list; and the
// entry points through which gridding, POLYFILL and line drawing reach the
// clip machinery.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kwo/dgraphics.h"
#include "kwo/geometry.h"
#include "kwo/mapproj.h"
#include "kwo/tess.h"
#include "map_clip.h"

namespace kwo::mapproj {

namespace {

struct TmpGuard {
  KWO_VARIABLE *v = nullptr;
  ~TmpGuard() {
    if (v) KWO_Deltmp(v);
  }
};

// The collector of the pieces.
struct Collector {
  std::vector<double> x, y;
  std::vector<KWO_LONG> conn;
  void add(const double *px, const double *py, int n) {
    const auto first = static_cast<KWO_LONG>(x.size());
    x.insert(x.end(), px, px + n);
    y.insert(y.end(), py, py + n);
    conn.push_back(n);
    for (int i = 0; i < n; ++i) conn.push_back(first + i);
  }
};

void collect_polygon(const double *x, const double *y, const double *, int n, void *user) {
  static_cast<Collector *>(user)->add(x, y, n);
}
void collect_line(const double *x, const double *y, int n, void *user) {
  static_cast<Collector *>(user)->add(x, y, n);
}

// FILL: the projected polygons as triangles under the odd winding rule. The
// pieces go to the tessellator as contours (x, y, 0); its triangle lists
// become the new connectivity, and vertices it creates where edges cross are
// appended. Pieces whose bounding boxes do not overlap cannot affect each
// other's triangles, so each cluster of overlapping pieces is tessellated on
// its own: the tessellator's sweep slows down with the number of contours it
// holds at once, and thousands of separate polygons would make it crawl.
struct Piece {
  size_t at;  // offset of the count word in the connectivity list
  double x0, y0, x1, y1;
};

size_t find_root(std::vector<size_t> &parent, size_t i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

void tessellate(Collector &col) {
  const auto n = static_cast<KWO_LONG>(col.x.size());
  std::vector<Piece> pieces;
  for (size_t i = 0; i < col.conn.size(); i += static_cast<size_t>(col.conn[i]) + 1) {
    const KWO_LONG cnt = col.conn[i];
    if (cnt < 3) continue;
    Piece p{i, INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (KWO_LONG j = 1; j <= cnt; ++j) {
      const KWO_LONG v = col.conn[i + j];
      p.x0 = std::min(p.x0, col.x[v]);
      p.x1 = std::max(p.x1, col.x[v]);
      p.y0 = std::min(p.y0, col.y[v]);
      p.y1 = std::max(p.y1, col.y[v]);
    }
    pieces.push_back(p);
  }
  if (n < 3 || pieces.empty()) {
    col.conn.clear();
    return;
  }
  // Clusters of overlapping boxes: a sweep in y with union-find.
  std::vector<size_t> order(pieces.size()), parent(pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) order[i] = parent[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return pieces[a].y0 < pieces[b].y0; });
  std::vector<size_t> active;
  for (size_t oi : order) {
    const Piece &p = pieces[oi];
    size_t keep = 0;
    for (size_t a : active) {
      if (pieces[a].y1 < p.y0) continue;
      active[keep++] = a;
      if (pieces[a].x0 <= p.x1 && p.x0 <= pieces[a].x1) parent[find_root(parent, a)] = find_root(parent, oi);
    }
    active.resize(keep);
    active.push_back(oi);
  }
  std::vector<std::vector<size_t>> clusters;
  {
    std::vector<long> index(pieces.size(), -1);
    for (size_t i = 0; i < pieces.size(); ++i) {
      const size_t r = find_root(parent, i);
      if (index[r] < 0) {
        index[r] = static_cast<long>(clusters.size());
        clusters.emplace_back();
      }
      clusters[static_cast<size_t>(index[r])].push_back(i);
    }
  }
  std::vector<double> v(3 * static_cast<size_t>(n));
  for (KWO_LONG i = 0; i < n; ++i) {
    v[3 * i] = col.x[i];
    v[3 * i + 1] = col.y[i];
  }
  std::vector<KWO_LONG> out;
  std::vector<KWO_LONG> sub;
  void *tess = KWO_MesaTessInit(0);
  if (!tess) KWO_Message(KWO_M_GR2_TESS_NOGLU, MSG_LONGJMP);
  struct Cleanup {
    void *t;
    ~Cleanup() { KWO_MesaTessCleanup(t); }
  } cleanup{tess};
  for (const auto &cl : clusters) {
    sub.clear();
    for (size_t pi : cl) {
      const size_t at = pieces[pi].at;
      sub.insert(sub.end(), col.conn.begin() + static_cast<long>(at),
                 col.conn.begin() + static_cast<long>(at) + col.conn[at] + 1);
    }
    KWO_MesaTessBegin(tess);
    KWO_MesaTessContour_d(tess, v.data(), sub.data(), static_cast<KWO_LONG>(sub.size()), 0);
    KWO_LONG len = 0, added = 0;
    double *nv = nullptr;
    KWO_MSG_ERRSTATE err;
    std::memset(&err, 0, sizeof err);
    // Created vertices are numbered after every vertex so far.
    const auto first_new = static_cast<KWO_LONG>(col.x.size());
    KWO_LONG *tri = KWO_MesaTessEnd(tess, first_new, &len, &nv, &added, nullptr, 0, MSG_SUPPRESS, &err);
    if (!tri) KWO_MessageThrowErrstate(MSG_LONGJMP, &err);
    out.insert(out.end(), tri, tri + len);
    KWO_MemFree(tri);
    for (KWO_LONG j = 0; j < added; ++j) {
      col.x.push_back(nv[3 * j]);
      col.y.push_back(nv[3 * j + 1]);
    }
    if (nv) KWO_MemFree(nv);
  }
  if (out.size() < 4) out.clear();
  col.conn.swap(out);
}

}  // namespace

KWO_VARIABLE *MapProjectPolys(int argc, KWO_VARIABLE *argv[], KWO_VARIABLE *mv, int polygons, KWO_VARIABLE *out_conn,
                              KWO_VARIABLE *conn_var, bool radians, int k, bool fill) {
  TmpGuard g0, g1, gc;
  const double *xs, *ys;
  KWO_MEMINT nv, stride;
  if (argc == 1) {
    KWO_VARIABLE *a = KWO_CvtDbl(1, &argv[0]);
    if (a != argv[0]) g0.v = a;
    if (!(a->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(argv[0], MSG_LONGJMP);
    if (a->value.arr->n_dim != 2 || a->value.arr->dim[0] != k) KWO_Message(KWO_M_PLOT_XYARRDIM, MSG_LONGJMP);
    xs = reinterpret_cast<const double *>(a->value.arr->data);
    ys = xs + 1;
    nv = a->value.arr->dim[1];
    stride = k;
  } else {
    KWO_VARIABLE *a = KWO_CvtDbl(1, &argv[0]);
    if (a != argv[0]) g0.v = a;
    KWO_VARIABLE *b = KWO_CvtDbl(1, &argv[1]);
    if (b != argv[1]) g1.v = b;
    KWO_MEMINT na = 0, nb = 0;
    char *da = nullptr, *db = nullptr;
    KWO_VarGetData(a, &na, &da, 1);
    KWO_VarGetData(b, &nb, &db, 1);
    if (na != nb) KWO_Message(KWO_M_PLOT_SAMENUMPNTS, MSG_LONGJMP);
    xs = reinterpret_cast<const double *>(da);
    ys = reinterpret_cast<const double *>(db);
    nv = na;
    stride = 1;
  }
  // The pieces: the connectivity list, checked, or all vertices as one.
  std::vector<KWO_LONG> conn;
  if (conn_var) {
    KWO_VARIABLE *c = KWO_VarTypeConvert(conn_var, TYP_LONG);
    if (c != conn_var) gc.v = c;
    KWO_MEMINT nc = 0;
    char *dc = nullptr;
    KWO_VarGetData(c, &nc, &dc, 1);
    conn.assign(reinterpret_cast<KWO_LONG *>(dc), reinterpret_cast<KWO_LONG *>(dc) + nc);
    KWO_MEMINT npoly = 0;
    if (!KWO_GrPolyMakeConnArrValid(conn.data(), static_cast<KWO_MEMINT>(conn.size()), nv, &npoly, 1))
      KWO_Message(KWO_M_GR2_BADCONNECT, MSG_LONGJMP, "unable to compute normals");
  } else {
    if (nv > 0x7fffffff) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Number of points");
    conn.push_back(static_cast<KWO_LONG>(nv));
    for (KWO_MEMINT i = 0; i < nv; ++i) conn.push_back(static_cast<KWO_LONG>(i));
  }
  MapContext m;
  MapContextLoad(m, mv);
  Collector col;
  const double scale = radians ? 57.29577951308232 : 1.0;
  std::vector<double> lon, lat;
  for (size_t i = 0; i < conn.size();) {
    const KWO_LONG cnt = conn[i];
    if (cnt < 0) break;
    if (cnt == 0) {
      ++i;
      continue;
    }
    lon.resize(static_cast<size_t>(cnt));
    lat.resize(static_cast<size_t>(cnt));
    for (KWO_LONG j = 0; j < cnt; ++j) {
      const KWO_LONG v = conn[i + 1 + j];
      lon[j] = xs[v * stride] * scale;
      lat[j] = ys[v * stride] * scale;
    }
    i += static_cast<size_t>(cnt) + 1;
    const int need = polygons ? 3 : 2;
    if (cnt < need) KWO_Message(KWO_M_GR2_INSUFFVERTS, MSG_LONGJMP, need);
    int n = cnt;
    if (polygons) {
      if (n > 3 && lon[n - 1] == lon[0] && lat[n - 1] == lat[0]) --n;
      MapClipPolygonToCallback(lon.data(), lat.data(), nullptr, n, collect_polygon, &col, m);
    } else {
      MapDrawLine(lon.data(), lat.data(), n, collect_line, &col, nullptr, m);
    }
  }
  if (col.x.empty()) return KWO_GettmpDouble(0.0);
  if (fill && polygons) tessellate(col);
  const KWO_MEMINT dims[2] = {2, static_cast<KWO_MEMINT>(col.x.size())};
  KWO_VARIABLE *res = nullptr;
  auto *out = reinterpret_cast<double *>(KWO_MakeTempArray(TYP_DOUBLE, 2, dims, 0, &res));
  for (size_t i = 0; i < col.x.size(); ++i) {
    out[2 * i] = col.x[i];
    out[2 * i + 1] = col.y[i];
  }
  if (out_conn && !col.conn.empty()) {
    KWO_VARIABLE *cv = nullptr;
    auto *cd = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, static_cast<KWO_MEMINT>(col.conn.size()),
                                                                0, &cv));
    std::memcpy(cd, col.conn.data(), col.conn.size() * sizeof(KWO_LONG));
    KWO_VarCopy(cv, out_conn);
  }
  return res;
}

}  // namespace kwo::mapproj

using namespace kwo::mapproj;

// ---- Entry points for the rest of the core ----

// TRIGRID with MAP: one triangle (longitude, latitude, value) through the
// clip stages of the given record (!MAP when none), each piece to piece.
namespace {
struct GridPieceUser {
  KWO_GRID_MAP_PIECE piece;
};
void grid_piece(const double *x, const double *y, const double *v, int n, void *user) {
  static_cast<GridPieceUser *>(user)->piece(x, y, v, n);
}
}  // namespace

extern "C" void KWO_MapClipLines(const double *x, const double *y, const double *v, int n, KWO_GRID_MAP_PIECE piece,
                                 void *map_record) {
  MapContext m;
  MapContextLoad(m, MapRecordVariable(static_cast<KWO_VARIABLE *>(map_record)));
  GridPieceUser u{piece};
  MapClipPolygonToCallback(x, y, v, n, grid_piece, &u, m);
}

// A segment in longitude and latitude drawn on the current map (!X.TYPE 3).
extern "C" KWO_VARIABLE *KWO_MapProjectPolys(int argc, KWO_VARIABLE *argv[], KWO_VARIABLE *map, int polygons,
                                             KWO_VARIABLE *out_conn, KWO_VARIABLE *conn, int radians, int k) {
  return kwo::mapproj::MapProjectPolys(argc, argv, map, polygons, out_conn, conn, radians != 0, k, false);
}

extern "C" int KWO_MapDrawSegment(const double *p1, const double *p2, KWO_GR_ATTR *attr) {
  MapContext m;
  MapContextLoad(m, MapRecordVariable(nullptr));
  return MapDrawSegment(p1[0], p1[1], p1[2], p2[0], p2[1], p2[2], attr, m);
}

// A polyline in longitude and latitude cut into projected pieces on the
// current map.
extern "C" void KWO_MapDrawLine(const double *lon, const double *lat, int n,
                                void (*out)(const double *u, const double *v, int n, void *user), void *user) {
  MapContext m;
  MapContextLoad(m, MapRecordVariable(nullptr));
  MapDrawLine(lon, lat, n, out, user, nullptr, m);
}

// A filled polygon in longitude and latitude on the current map.
extern "C" void KWO_MapClipPolygons(const double *lon, const double *lat, double z, int n, KWO_GR_FILL *fill,
                                    KWO_GR_POLYFILL routine) {
  MapClipPolygons(lon, lat, n, z, fill, routine);
}

// One point of the current map forward (data coordinates of !X.TYPE 3).
extern "C" int KWO_MapForwardCurrent(double lon, double lat, double *u, double *v) {
  MapContext m;
  MapContextLoad(m, MapRecordVariable(nullptr));
  const bool ok = MapForwardPoint(m.params, lon, lat, u, v);
  if (m.uv) {
    m.uv[0] = *u;
    m.uv[1] = *v;
  }
  return ok ? 1 : 0;
}

extern "C" int KWO_MapInverseCurrent(double u, double v, double *lon, double *lat) {
  MapContext m;
  MapContextLoad(m, MapRecordVariable(nullptr));
  return MapInversePoint(m.params, u, v, lon, lat) ? 1 : 0;
}
