// SHADE_VOLUME: the contour surface of a 3-D array as polygons. A vertex is
// made once on every grid edge that crosses the value; each cell's polygons
// are traced from its crossing edges by walking the cell's faces (no case
// table), oriented with the higher samples on the right-hand side.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "geometry/geometry_int.h"
#include "kwo/geometry.h"

using namespace kwo_geometry;

namespace {

// Corners 1..8 (1 + dx + 2 dy + 4 dz); the twelve edges (lower end first).
const int kEdge[12][2] = {{1, 2}, {1, 3}, {1, 5}, {3, 4}, {3, 7}, {2, 4}, {2, 6}, {4, 8}, {5, 6}, {5, 7}, {7, 8}, {6, 8}};
// Each row walks one face as a closed loop of directed edges, written 10 * from + to: 15, 57, 73,
// 31 goes from corner 1 to 5, 7, 3 and back to 1. An edge stands in exactly two rows, once in each
// direction, and trace relies on this to step from a face to its neighbour.
const int kFace[6][4] = {{15, 57, 73, 31}, {24, 48, 86, 62}, {12, 26, 65, 51},
                         {37, 78, 84, 43}, {13, 34, 42, 21}, {56, 68, 87, 75}};

struct SvKw {
  int free_required;
  KWO_LONG low;
  KWO_VARIABLE *shades;
  KWO_LONG verbose;
  KWO_VARIABLE *xrange, *yrange, *zrange;
};
KWO_KWDEF g_sv_kw[] = {
    {"LOW", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(SvKw, low)},
    {"SHADES", 0, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(SvKw, shades)},
    {"VERBOSE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(SvKw, verbose)},
    {"XRANGE", 0, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(SvKw, xrange)},
    {"YRANGE", 0, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(SvKw, yrange)},
    {"ZRANGE", 0, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_GEO_OFF(SvKw, zrange)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// verts holds x, y, z per vertex. polys holds, for each polygon, its corner count and then its
// 0-based vertex numbers, as in 3, 2, 1, 0. shades gets one entry per vertex, or stays empty when
// no SHADES were passed.
struct Surface {
  std::vector<float> verts;
  std::vector<KWO_LONG> polys;
  std::vector<UCHAR> shades;
  KWO_LONG npoly = 0;
};

// V is the sample type, in which samples are compared with the value; F is the type in which
// crossing positions are computed. The working arrays cover two grid planes, not the volume, so
// layers must be taken in ascending order. Samples, shades and out are only referred to and must
// outlive the object.
template <class V, class F> class Shader {
 public:
  Shader(const V *vol, KWO_MEMINT dx, KWO_MEMINT dy, V tv, F tf, const KWO_MEMINT lo[3], const KWO_MEMINT hi[3], bool low,
         const UCHAR *shade, Surface &out)
      : vol_(vol), dx_(dx), dxy_(dx * dy), tv_(tv), tf_(tf), low_(low), shade_(shade), out_(out) {
    for (int c = 0; c < 3; c++) {
      lo_[c] = lo[c];
      hi_[c] = hi[c];
    }
    nx_ = hi[0] - lo[0] + 1;
    ny_ = hi[1] - lo[1] + 1;
    const size_t plane = static_cast<size_t>(nx_ * ny_);
    for (auto *p : {&xe_[0], &xe_[1], &ye_[0], &ye_[1], &ze_, &cache_[0], &cache_[1]}) p->assign(plane, 0);
    flag_[0].assign(plane, 0);
    flag_[1].assign(plane, 0);
  }

  // Layer k lies between grid planes k and k + 1. Cells are traced only after the layer's z-edges
  // and upper plane are done, because a cell reads edges of both planes.
  void run() {
    const KWO_MEMINT nz = hi_[2] - lo_[2] + 1;
    for (KWO_MEMINT k = 0; k + 1 < nz; k++) {
      if (k == 0) {
        zedges(0);
        plane_edges(0, 0);
      } else {
        // The old upper plane becomes the lower one with its vertex numbers, so polygons of
        // adjoining layers share vertices. Caches and flags of the new upper plane are cleared,
        // since leftovers would name vertices of another plane; plane_edges overwrites xe_ and ye_
        // anyway.
        std::swap(xe_[0], xe_[1]);
        std::swap(ye_[0], ye_[1]);
        std::swap(cache_[0], cache_[1]);
        std::fill(cache_[1].begin(), cache_[1].end(), 0);
        std::swap(flag_[0], flag_[1]);
        std::fill(flag_[1].begin(), flag_[1].end(), 0);
        zedges(k);
      }
      plane_edges(k + 1, 1);
      for (KWO_MEMINT j = 0; j + 1 < ny_; j++)
        for (KWO_MEMINT i = 0; i + 1 < nx_; i++)
          if (flag_[0][static_cast<size_t>(i + nx_ * j)]) trace(i, j);
    }
  }

 private:
  const V *vol_;
  KWO_MEMINT dx_, dxy_;
  V tv_;
  F tf_;
  bool low_;
  const UCHAR *shade_;
  Surface &out_;
  KWO_MEMINT lo_[3], hi_[3], nx_, ny_;
  std::vector<KWO_LONG> xe_[2], ye_[2], ze_, cache_[2];
  std::vector<char> flag_[2];

  V at(KWO_MEMINT i, KWO_MEMINT j, KWO_MEMINT k) const {
    return vol_[(i + lo_[0]) + dx_ * (j + lo_[1]) + dxy_ * (k + lo_[2])];
  }
  // Unlike at, this adds no lo_: SHADES is laid out over the selected ranges alone.
  UCHAR shade_at(KWO_MEMINT i, KWO_MEMINT j, KWO_MEMINT k) const { return shade_[i + nx_ * j + nx_ * ny_ * k]; }

  // Callers name every cell around an edge, even those past the border of the grid; these are
  // dropped here.
  void flag(int which, KWO_MEMINT i, KWO_MEMINT j) {
    if (i < 0 || j < 0 || i >= nx_ - 1 || j >= ny_ - 1) return;
    flag_[which][static_cast<size_t>(i + nx_ * j)] = 1;
  }

  // Crossing id of the edge from grid point (i, j, k) one step along axis
  // dir, with the caches of the two ends' planes (cl, cu).
  KWO_LONG edge(KWO_MEMINT i, KWO_MEMINT j, KWO_MEMINT k, int dir, std::vector<KWO_LONG> &cl, std::vector<KWO_LONG> &cu) {
    const KWO_MEMINT i2 = i + (dir == 0), j2 = j + (dir == 1), k2 = k + (dir == 2);
    const V f = at(i, j, k), g = at(i2, j2, k2);
    // A sample equal to the value counts as below it. With a value of 5, samples 5 and 7 cross at
    // t = 0, while 5 and 3 do not cross.
    const bool fb = tv_ >= f, gb = tv_ >= g;
    if (fb == gb) return 0;
    // tf_ can carry a fraction that tv_ lacks: with tv_ 2 and tf_ 2.5, samples 2 and 3 cross at t
    // = 0.5.
    const float t = static_cast<float>((tf_ - static_cast<F>(f)) / (static_cast<F>(g) - static_cast<F>(f)));
    KWO_LONG *cache = nullptr;
    // At exactly 0 or 1 the crossing is a grid point shared by several edges. The cache of that
    // point's plane hands back the vertex already made there, which lets trace recognise repeated
    // corners.
    if (t == 0) cache = &cl[static_cast<size_t>(i + nx_ * j)];
    else if (t == 1) cache = &cu[static_cast<size_t>(i2 + nx_ * j2)];
    KWO_LONG id;
    if (cache && *cache) {
      id = *cache;
    } else {
      // Numbers start at 1 so that 0 can mean no crossing and the sign stays free for the
      // direction; trace subtracts the 1 again.
      id = static_cast<KWO_LONG>(out_.verts.size() / 3) + 1;
      float p[3] = {static_cast<float>(i + lo_[0]), static_cast<float>(j + lo_[1]), static_cast<float>(k + lo_[2])};
      p[dir] += t;
      out_.verts.insert(out_.verts.end(), p, p + 3);
      if (cache) *cache = id;
      if (shade_) {
        const float s0 = shade_at(i, j, k), s1 = shade_at(i2, j2, k2);
        // The cast drops the fraction: shades 10 and 20 at t = 0.25 give 12.
        out_.shades.push_back(static_cast<UCHAR>(static_cast<int>(s0 + t * (s1 - s0))));
      }
    }
    // Positive means that the edge rises from its lower end to its upper end. LOW flips the sign,
    // which reverses the order of the polygon's corners.
    KWO_LONG sgn = fb ? 1 : -1;
    if (low_) sgn = -sgn;
    return sgn * id;
  }

  void zedges(KWO_MEMINT k) {
    for (KWO_MEMINT j = 0; j < ny_; j++)
      for (KWO_MEMINT i = 0; i < nx_; i++) {
        const KWO_LONG id = edge(i, j, k, 2, cache_[0], cache_[1]);
        ze_[static_cast<size_t>(i + nx_ * j)] = id;
        if (id) {
          flag(0, i, j);
          flag(0, i - 1, j);
          flag(0, i, j - 1);
          flag(0, i - 1, j - 1);
        }
      }
  }

  // x- and y-edges of grid plane k into slot s (0 lower, 1 upper).
  void plane_edges(KWO_MEMINT k, int s) {
    for (KWO_MEMINT j = 0; j + 1 < ny_; j++)
      for (KWO_MEMINT i = 0; i < nx_; i++) {
        const KWO_LONG id = edge(i, j, k, 1, cache_[s], cache_[s]);
        ye_[s][static_cast<size_t>(i + nx_ * j)] = id;
        if (id)
          for (int w = 0; w < 2; w++) {
            // An edge in this plane borders cells of two layers, the current one (0) and the next
            // (1). For plane 0 the second mark lands on cells of layer 1 that do not touch it, so
            // a flag means only that a crossing is possible.
            flag(w, i, j);
            flag(w, i - 1, j);
          }
      }
    for (KWO_MEMINT j = 0; j < ny_; j++) {
      for (KWO_MEMINT i = 0; i + 1 < nx_; i++) {
        const KWO_LONG id = edge(i, j, k, 0, cache_[s], cache_[s]);
        xe_[s][static_cast<size_t>(i + nx_ * j)] = id;
        if (id)
          for (int w = 0; w < 2; w++) {
            flag(w, i, j);
            flag(w, i, j - 1);
          }
      }
      xe_[s][static_cast<size_t>(nx_ - 1 + nx_ * j)] = 0;
    }
  }

  // Links the crossings of one cell into closed rings. With corner 1 alone above the value, the
  // directed crossings are 21, 31 and 51; starting at 21, the walk visits 51, then 31, then 21
  // again, and gives one triangle.
  void trace(KWO_MEMINT i, KWO_MEMINT j) {
    auto X = [&](int s, KWO_MEMINT a, KWO_MEMINT b) { return xe_[s][static_cast<size_t>(a + nx_ * b)]; };
    auto Y = [&](int s, KWO_MEMINT a, KWO_MEMINT b) { return ye_[s][static_cast<size_t>(a + nx_ * b)]; };
    auto Z = [&](KWO_MEMINT a, KWO_MEMINT b) { return ze_[static_cast<size_t>(a + nx_ * b)]; };
    // The order must match the rows of kEdge, which supply the corner numbers of each entry.
    const KWO_LONG ids[12] = {X(0, i, j),     Y(0, i, j), Z(i, j),     X(0, i, j + 1), Z(i, j + 1), Y(0, i + 1, j),
                              Z(i + 1, j),    Z(i + 1, j + 1), X(1, i, j), Y(1, i, j), X(1, i, j + 1), Y(1, i + 1, j)};
    KWO_LONG slot_v[12];
    int slot_pair[12];
    int link[100];
    std::fill(link, link + 100, -1);
    int ns = 0;
    for (int e = 0; e < 12; e++) {
      if (!ids[e]) continue;
      const int a = kEdge[e][0], b = kEdge[e][1];
      slot_v[ns] = std::abs(ids[e]);
      // The pair runs from the low corner to the high one, or the other way with LOW. link finds
      // the slot from the pair, whose largest possible value is 87.
      slot_pair[ns] = ids[e] > 0 ? 10 * a + b : 10 * b + a;
      link[slot_pair[ns]] = ns;
      ns++;
    }
    if (ns == 0) return;
    if (ns < 3) {
      KWO_Message(KWO_M_INTERR, MSG_RET, "SHADE_VOL: made a bad polygon");
      return;
    }
    std::vector<bool> used(static_cast<size_t>(ns), false);
    for (;;) {
      int start = -1;
      for (int s = 0; s < ns; s++)
        if (!used[static_cast<size_t>(s)]) {
          start = s;
          break;
        }
      if (start < 0) break;
      std::vector<KWO_LONG> poly;
      int cur = start;
      for (int guard = 0;; guard++) {
        const int a = slot_pair[cur] / 10, b = slot_pair[cur] % 10;
        // The crossing is left through the face that lists it in the opposite direction, and each
        // directed pair occurs in one face only.
        const int back = 10 * b + a;
        int f = 0, pos = 0;
        for (; f < 6; f++) {
          for (pos = 0; pos < 4; pos++)
            if (kFace[f][pos] == back) break;
          if (pos < 4) break;
        }
        int next = -1;
        // The first matching crossing further along the face is taken. On a face with four
        // crossings this cuts off the two low corners separately (the high ones with LOW), and the
        // neighbouring cell, which walks the face the other way, makes the same choice, so the
        // surfaces meet.
        for (int q = 1; q < 4 && f < 6; q++) {
          const int pr = kFace[f][(pos + q) % 4];
          if (link[pr] >= 0) {
            next = link[pr];
            // Each crossing is used up when reached. The link of the start is left in place until
            // then, as the ring closes by finding it.
            link[pr] = -1;
            break;
          }
        }
        if (next < 0 || guard > 24) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "SHADE_VOL: infinite loop");
        used[static_cast<size_t>(next)] = true;
        poly.push_back(slot_v[next] - 1);
        cur = next;
        if (next == start) break;
      }
      // Crossings on a grid point repeat one vertex. If corner 1 equals the value and its
      // neighbours lie above it, all three crossings are that point, and the ring is dropped as it
      // has fewer than three distinct corners.
      std::vector<KWO_LONG> uniq;
      for (KWO_LONG v : poly)
        if (std::find(uniq.begin(), uniq.end(), v) == uniq.end()) uniq.push_back(v);
      if (uniq.size() >= 3) {
        out_.polys.push_back(static_cast<KWO_LONG>(uniq.size()));
        out_.polys.insert(out_.polys.end(), uniq.begin(), uniq.end());
        out_.npoly++;
      }
    }
  }
};

// Returns the last index and stores the first; both are inclusive and default to the whole
// dimension. The first must be smaller than the last, so a dimension of 1 is refused and each axis
// has at least one cell.
KWO_MEMINT range_kw(KWO_VARIABLE *v, KWO_MEMINT dim, KWO_MEMINT *lo) {
  KWO_MEMINT r[2] = {0, dim - 1};
  if (v) {
    if (!(v->flags & VAR_ARRAY) || v->value.arr->n_elts != 2)
      KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Range Parameter");
    KWO_VARIABLE *c = KWO_VarTypeConvert(v, TYP_LONG64);
    TmpGuard g{c != v ? c : nullptr};
    std::memcpy(r, c->value.arr->data, 2 * sizeof(KWO_MEMINT));
  }
  if (r[0] < 0 || r[0] >= r[1] || r[1] >= dim) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Range Parameter");
  *lo = r[0];
  return r[1];
}

template <class V, class F>
void shade_typed(KWO_VARIABLE *vol, KWO_VARIABLE *val, const KWO_MEMINT lo[3], const KWO_MEMINT hi[3], bool low,
                 const UCHAR *shade, Surface &out) {
  KWO_VARIABLE *tv = KWO_VarTypeConvert(val, vol->type);
  TmpGuard g1{tv != val ? tv : nullptr};
  const V t = *reinterpret_cast<const V *>(tv->flags & VAR_ARRAY ? tv->value.arr->data
                                                                 : reinterpret_cast<UCHAR *>(&tv->value));
  const F tf = static_cast<F>(KWO_DoubleScalar(val));
  const KWO_ARRAY *a = vol->value.arr;
  Shader<V, F> sh(reinterpret_cast<const V *>(a->data), a->dim[0], a->dim[1], t, tf, lo, hi, low, shade, out);
  sh.run();
}

}  // namespace

extern "C" void KWO_shade_volume(int argc, KWO_VARIABLE *argv[], char *argk) {
  SvKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[4] = {nullptr, nullptr, nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_sv_kw, pargs, 1, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  // The outputs must be variables that can be assigned to. They are released before the volume is
  // checked, so a later error does not bring their old values back.
  for (int i = 2; i < 4; i++) {
    if (pargs[i]->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(pargs[i], MSG_LONGJMP);
    KWO_Delvar(pargs[i]);
  }
  KWO_VARIABLE *vol = pargs[0];
  if (!(vol->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(vol, MSG_LONGJMP);
  KWO_VarEnsureSimple(vol);
  if (vol->type == TYP_STRING) KWO_MessageVE_NOSTRING(vol, MSG_LONGJMP);
  if (vol->value.arr->n_elts >= (static_cast<KWO_MEMINT>(1) << 31)) KWO_MessageVE_NOMEMINT64(vol, MSG_LONGJMP);
  if (vol->value.arr->n_dim != 3) KWO_Message(KWO_M_ARRAY_MUSTBEND, MSG_LONGJMP, 3, KWO_VarName(vol));
  KWO_VARIABLE *val = pargs[1];
  if (val->flags & (VAR_ARRAY | VAR_FILE | VAR_STRUCT)) KWO_MessageVE_NOTSCALAR(val, MSG_LONGJMP);
  const KWO_MEMINT *dims = vol->value.arr->dim;
  KWO_MEMINT lo[3], hi[3];
  hi[2] = range_kw(kw.zrange, dims[2], &lo[2]);
  hi[1] = range_kw(kw.yrange, dims[1], &lo[1]);
  hi[0] = range_kw(kw.xrange, dims[0], &lo[0]);
  // SHADES: read as BYTE. A BYTE value stays until the shades replace it; a
  // value of another type is released once its BYTE copy is taken, so it is
  // left undefined when no surface is made.
  const UCHAR *shade = nullptr;
  TmpGuard sg;
  if (kw.shades) {
    KWO_VARIABLE *s = kw.shades;
    if (!(s->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(s, MSG_LONGJMP);
    KWO_VARIABLE *c = KWO_VarTypeConvert(s, TYP_BYTE);
    if (c != s) sg.v = c;
    const KWO_MEMINT need = (hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1);
    // The size is checked before the caller's variable is released, so too few shades leave it as
    // it was.
    if (c->value.arr->n_elts < need) KWO_Message(KWO_M_SHADE_BADSHADES, MSG_LONGJMP);
    if (c != s) KWO_Delvar(s);
    shade = c->value.arr->data;
  }
  Surface out;
  const bool low = kw.low != 0;
  switch (vol->type) {
    case TYP_BYTE: shade_typed<UCHAR, float>(vol, val, lo, hi, low, shade, out); break;
    case TYP_INT: shade_typed<KWO_INT, float>(vol, val, lo, hi, low, shade, out); break;
    case TYP_UINT: shade_typed<KWO_UINT, float>(vol, val, lo, hi, low, shade, out); break;
    case TYP_LONG: shade_typed<KWO_LONG, float>(vol, val, lo, hi, low, shade, out); break;
    case TYP_ULONG: shade_typed<KWO_ULONG, float>(vol, val, lo, hi, low, shade, out); break;
    case TYP_LONG64: shade_typed<KWO_LONG64, double>(vol, val, lo, hi, low, shade, out); break;
    case TYP_ULONG64: shade_typed<KWO_ULONG64, double>(vol, val, lo, hi, low, shade, out); break;
    case TYP_FLOAT: shade_typed<float, float>(vol, val, lo, hi, low, shade, out); break;
    case TYP_DOUBLE: shade_typed<double, float>(vol, val, lo, hi, low, shade, out); break;
    default: break;  // complex volumes have no crossings
  }
  const KWO_LONG nv = static_cast<KWO_LONG>(out.verts.size() / 3);
  // Vertices may exist even when every ring was dropped; the count is then reported as 0, in line
  // with the undefined outputs.
  if (kw.verbose) KWO_Message(KWO_M_SHADE_COUNT, MSG_INFO | KWO_MSG_ATTR_QUIET, out.npoly, out.npoly ? nv : 0);
  if (out.npoly == 0) return;
  KWO_VARIABLE *vres = nullptr, *pres = nullptr, *shres = nullptr;
  const KWO_MEMINT vd[2] = {3, nv};
  std::memcpy(KWO_MakeTempArray(TYP_FLOAT, 2, vd, KWO_ARR_INI_NOP, &vres), out.verts.data(), out.verts.size() * sizeof(float));
  TmpGuard vg{vres};
  std::memcpy(KWO_MakeTempVector(TYP_LONG, static_cast<KWO_MEMINT>(out.polys.size()), KWO_ARR_INI_NOP, &pres),
              out.polys.data(), out.polys.size() * sizeof(KWO_LONG));
  TmpGuard pg{pres};
  TmpGuard shg;
  if (shade) {
    // edge adds a shade with each new vertex, so out.shades holds exactly nv bytes.
    std::memcpy(KWO_MakeTempVector(TYP_BYTE, nv, KWO_ARR_INI_NOP, &shres), out.shades.data(), out.shades.size());
    shg.v = shres;
  }
  // The guard gives up the temporary before it is handed to KWO_VarCopy, so the guard cannot
  // delete it a second time.
  vg.v = nullptr;
  KWO_VarCopy(vres, pargs[2]);
  pg.v = nullptr;
  KWO_VarCopy(pres, pargs[3]);
  if (shres) {
    shg.v = nullptr;
    KWO_VarCopy(shres, kw.shades);
  }
}
