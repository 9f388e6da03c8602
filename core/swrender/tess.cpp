// Polygon tessellation exports over the GLU tessellator. A collector,
// registered as the tessellator's callbacks, turns the triangles, strips
// and fans GLU produces into independent triangles and interpolates the
// caller's per-vertex values at the vertices GLU creates where edges cross.
#include <GL/glu.h>

#include <cstdint>
#include <cstring>

#include "kwo.h"
#include "kwo/tess.h"

namespace {

// GLU takes every callback through one untyped function pointer, so handlers with different
// parameters are cast to this type when registered.
typedef void(APIENTRY *GluCallback)();

// Collector state, live during one KWO_MesaTessEnd.
struct Collector {
  KWO_LONG *list = nullptr;
  KWO_LONG cap = 0, used = 0, entry = 0;
  GLenum type = 0;
  int parity = 0;
  double *verts = nullptr;
  KWO_LONG vcap = 0, vused = 0;  // in doubles
  // Each created vertex is a record of rec doubles: x, y, z and then k interpolated values. Ids
  // from first_new upwards name these records in order; lower ids are the caller's own vertices,
  // whose values are in aux.
  KWO_LONG rec = 3, first_new = 0, k = 0;
  const double *aux = nullptr;
  bool error = false;
};
// The callbacks are given no user pointer and reach their state through this one object, so only
// one polygon can be ended at a time.
Collector g_c;

// The first GLU error since the polygon began. GLU reports some errors while
// contours are fed (a coordinate too large), before the collector is set up,
// so this outlives the collector's reset in KWO_MesaTessEnd.
struct GluError {
  GLenum code = 0;
  bool quiet = false;
};
GluError g_glu;

void note_glu_error(GLenum code, bool quiet) {
  if (g_glu.code != 0) return;
  g_glu.code = code;
  g_glu.quiet = quiet;
}

// Makes room for the four elements a callback writes at most, a count and three ids. With cap
// 1000, used 995 still fits and 996 grows the list to 2000. If the allocation fails the old list
// is freed too, leaving null as the failure mark.
void grow_list() {
  if (!g_c.list || g_c.used + 4 < g_c.cap) return;
  const KWO_LONG cap = g_c.cap + 1000;
  auto *n = static_cast<KWO_LONG *>(KWO_MemAlloc(static_cast<KWO_UMEMINT>(cap) * sizeof(KWO_LONG), "conn list", MSG_RET));
  if (n) std::memcpy(n, g_c.list, static_cast<size_t>(g_c.used) * sizeof(KWO_LONG));
  KWO_MemFree(g_c.list);
  g_c.list = n;
  g_c.cap = n ? cap : 0;
}

// Relies on the grow_list call at the head of each callback for its room.
void put(KWO_LONG v) { g_c.list[g_c.used++] = v; }

void APIENTRY on_begin(GLenum type) {
  grow_list();
  if (!g_c.list) return;
  g_c.entry = g_c.used;
  put(0);
  g_c.type = type;
}

void APIENTRY on_vertex(void *data) {
  grow_list();
  if (!g_c.list) return;
  const KWO_LONG v = static_cast<KWO_LONG>(reinterpret_cast<intptr_t>(data));
  // Taken after grow_list, which may have moved the list; put never moves it, so the pointer holds
  // for the rest of the call.
  KWO_LONG *e = &g_c.list[g_c.entry];
  switch (g_c.type) {
    case GL_TRIANGLES:
      // The group is full, so this vertex opens the next one. Vertices 0 to 5 give
      // 3,0,1,2,3,3,4,5.
      if (*e >= 3) {
        g_c.entry = g_c.used;
        put(1);
        put(v);
      } else {
        ++*e;
        put(v);
      }
      break;
    case GL_TRIANGLE_FAN:
      if (*e < 3) {
        ++*e;
        put(v);
      } else {
        // entry stays on the fan's first triangle, so e[1] is the hub. The fan 0,1,2,3 gives
        // 3,0,1,2 and then 3,0,2,3.
        const KWO_LONG first = e[1], last = g_c.list[g_c.used - 1];
        put(3), put(first), put(last), put(v);
      }
      break;
    case GL_TRIANGLE_STRIP:
      if (*e < 3) {
        ++*e;
        put(v);
        g_c.parity = 0;
      } else {
        const KWO_LONG last = g_c.list[g_c.used - 1];
        // Parity alternates so that all triangles keep the same winding. The strip 0,1,2,3,4 gives
        // (0,1,2), then (2,1,3) on parity 0, then (2,3,4) on parity 1. The ids are read back from
        // the previous triangle as it was written, hence the different offsets.
        if (g_c.parity == 0) {
          const KWO_LONG before = g_c.list[g_c.used - 2];
          put(3), put(last), put(before), put(v);
        } else {
          const KWO_LONG back3 = g_c.list[g_c.used - 3];
          put(3), put(back3), put(last), put(v);
        }
        g_c.parity ^= 1;
      }
      break;
    default: break;
  }
}

// Nothing to close: each group's count is kept current as its vertices arrive.
void APIENTRY on_end() {}

void APIENTRY on_combine(GLdouble coords[3], void *data[4], GLfloat weight[4], void **out) {
  *out = nullptr;
  if (g_c.error) return;
  if (g_c.vused + g_c.rec >= g_c.vcap) {
    const KWO_LONG cap = g_c.vcap + 1000 * g_c.rec;
    auto *n = static_cast<double *>(KWO_MemAlloc(static_cast<KWO_UMEMINT>(cap) * sizeof(double), "gen buffer", MSG_RET));
    if (!n) {
      KWO_MemFree(g_c.verts);
      g_c.verts = nullptr;
      g_c.vcap = g_c.vused = 0;
      // Makes later calls return at once and KWO_MesaTessEnd discard the whole result.
      g_c.error = true;
      return;
    }
    if (g_c.verts) {
      std::memcpy(n, g_c.verts, static_cast<size_t>(g_c.vused) * sizeof(double));
      KWO_MemFree(g_c.verts);
    }
    g_c.verts = n;
    g_c.vcap = cap;
  }
  double *r = g_c.verts + g_c.vused;
  r[0] = coords[0], r[1] = coords[1], r[2] = coords[2];
  for (KWO_LONG j = 0; j < g_c.k; ++j) {
    double s = 0.0;
    for (int q = 0; q < 4; ++q) {
      // GLU passes null data with weight 0 for sources it does not use. Null would read as id 0,
      // so those slots must be skipped.
      if (weight[q] == 0.0f) continue;
      const KWO_LONG id = static_cast<KWO_LONG>(reinterpret_cast<intptr_t>(data[q]));
      // A source may itself be a created vertex. With first_new 10 and k 2, id 12 has its values
      // at 2 * 5 + 3 = 13 in verts. Without aux data, the caller's vertices contribute nothing.
      const double *src = id < g_c.first_new ? (g_c.aux ? g_c.aux + id * g_c.k : nullptr)
                                             : g_c.verts + (id - g_c.first_new) * g_c.rec + 3;
      if (src) s += weight[q] * src[j];
    }
    r[3 + j] = s;
  }
  *out = reinterpret_cast<void *>(static_cast<intptr_t>(g_c.first_new + g_c.vused / g_c.rec));
  // Advanced only after the id has been worked out, since the id is the number of records before
  // this one.
  g_c.vused += g_c.rec;
}

// No message from inside GLU: KWO_MesaTessEnd reports the error to its caller.
void APIENTRY on_error(GLenum code) { note_glu_error(code, false); }
void APIENTRY on_error_quiet(GLenum code) { note_glu_error(code, true); }

// Feeds one contour of n vertices (ids base + index[i]).
template <class T> void contour(GLUtesselator *t, const T *v, const KWO_LONG *idx, KWO_LONG n, KWO_LONG base) {
  gluNextContour(t, GLU_EXTERIOR);
  for (KWO_LONG i = 0; i < n; ++i) {
    // Coordinates are looked up without base, but the id includes it: index 4 with base 100 reads
    // v[12] to v[14] and is reported as 104.
    const KWO_LONG j = idx ? idx[i] : i;
    GLdouble c[3] = {static_cast<GLdouble>(v[3 * j]), static_cast<GLdouble>(v[3 * j + 1]),
                     static_cast<GLdouble>(v[3 * j + 2])};
    gluTessVertex(t, c, reinterpret_cast<void *>(static_cast<intptr_t>(base + j)));
  }
}

// conn holds a count and then that many indices per contour: 3,0,1,2,4,3,4,5,6 with count 9 is a
// triangle and a quadrilateral. Without conn, the first count vertices form one contour, and min
// applies to that case only.
template <class T> void contours(void *tess, const T *v, const KWO_LONG *conn, KWO_LONG count, KWO_LONG base, int min) {
  auto *t = static_cast<GLUtesselator *>(tess);
  if (!t || !v) return;
  if (!conn) {
    if (count >= min) contour(t, v, nullptr, count, base);
    return;
  }
  for (KWO_LONG i = 0; i < count;) {
    const KWO_LONG n = conn[i];
    // A negative count or one running past the end stops the reading; contours already fed stay in
    // the polygon.
    if (n < 0 || i + 1 + n > count) break;
    if (n >= 3) contour(t, v, conn + i + 1, n, base);
    i += 1 + n;
  }
}

}  // namespace

extern "C" {

void *KWO_MesaTessInit(int quiet) {
  GLUtesselator *t = gluNewTess();
  if (!t) return nullptr;
  gluTessCallback(t, GLU_TESS_BEGIN, reinterpret_cast<GluCallback>(on_begin));
  gluTessCallback(t, GLU_TESS_VERTEX, reinterpret_cast<GluCallback>(on_vertex));
  // GLU needs this callback to create a vertex where edges cross; without it, crossing contours
  // end in an error.
  gluTessCallback(t, GLU_TESS_COMBINE, reinterpret_cast<GluCallback>(on_combine));
  gluTessCallback(t, GLU_TESS_END, reinterpret_cast<GluCallback>(on_end));
  gluTessCallback(t, GLU_TESS_ERROR, reinterpret_cast<GluCallback>(quiet ? on_error_quiet : on_error));
  return t;
}

void KWO_MesaTessBegin(void *tess) {
  g_glu = GluError{};
  if (tess) gluBeginPolygon(static_cast<GLUtesselator *>(tess));
}

// GLU copies the coordinates, so the widened float triple is a local.
void KWO_MesaTessContour(void *tess, const float *verts, const KWO_LONG *conn, KWO_LONG count, KWO_LONG base) {
  contours(tess, verts, conn, count, base, 1);
}

void KWO_MesaTessContour_d(void *tess, const double *verts, const KWO_LONG *conn, KWO_LONG count, KWO_LONG base) {
  contours(tess, verts, conn, count, base, 3);
}

// On success the caller owns the returned list and the block put in *new_vertices, which is null
// when no vertex was created. A null return means failure, while a polygon that yields no
// triangles returns a list of length 0.
KWO_LONG *KWO_MesaTessEnd(void *tess, KWO_LONG first_new_id, KWO_LONG *list_length, double **new_vertices,
                          KWO_LONG *new_vertex_count, const double *aux_data, KWO_LONG aux_per_vertex, int action,
                          KWO_MSG_ERRSTATE *errstate) {
  if (new_vertices) *new_vertices = nullptr;
  if (new_vertex_count) *new_vertex_count = 0;
  if (list_length) *list_length = 0;
  g_c = Collector{};
  g_c.aux = aux_data;
  g_c.first_new = first_new_id;
  g_c.k = aux_per_vertex > 0 ? aux_per_vertex : 0;
  g_c.rec = 3 + g_c.k;
  g_c.cap = 1000;
  g_c.list = static_cast<KWO_LONG *>(KWO_MemAllocErrstate(1000 * sizeof(KWO_LONG), "conn list", action, errstate));
  if (!g_c.list) {
    g_glu = GluError{};
    return nullptr;
  }
  // GLU tessellates here, calling the collector's callbacks before it returns.
  gluEndPolygon(static_cast<GLUtesselator *>(tess));
  // Copied and cleared before any message goes out, because the action may long-jump and the next
  // polygon must not inherit the error.
  const GluError glu = g_glu;
  g_glu = GluError{};
  if (glu.code != 0) g_c.error = true;
  if (!g_c.list || g_c.error) {
    if (g_c.list) KWO_MemFree(g_c.list);
    if (g_c.verts) KWO_MemFree(g_c.verts);
    g_c = Collector{};
    // The triangles of a polygon GLU gave up on are not the polygon's: none
    // are handed back. A quiet tessellator still records why, unprinted.
    if (glu.code != 0 && (errstate || !glu.quiet))
      KWO_MessageSyscode2(KWO_M_GR2_TESS_ERROR, KWO_MSG_SYSCODE_NONE, 0, glu.quiet ? MSG_SUPPRESS : action, errstate,
                          reinterpret_cast<const char *>(gluErrorString(glu.code)));
    return nullptr;
  }
  // Counted in list elements, not triangles: two triangles give 8.
  if (list_length) *list_length = g_c.used;
  const KWO_LONG nv = g_c.vused / g_c.rec;
  if (new_vertices) *new_vertices = g_c.verts;
  else if (g_c.verts) KWO_MemFree(g_c.verts);
  if (new_vertex_count) *new_vertex_count = nv;
  KWO_LONG *list = g_c.list;
  // Clears the pointers without freeing, as both buffers now belong to the caller.
  g_c = Collector{};
  return list;
}

void KWO_MesaTessCleanup(void *tess) {
  if (tess) gluDeleteTess(static_cast<GLUtesselator *>(tess));
}

}  // extern "C"
