// Labels along polylines: the label record, placement, gaps and drawing.
#include "op_polyline_labels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "kwo/oannotation.h"
#include "kwo/og_draw.h"
#include "kwo/og_graphic.h"
#include "kwo/og_symbol.h"
#include "oannotation/an_text.h"
#include "ograph/og_graphic_common.h"
#include "ograph/og_palette_util.h"
#include "op_polyline.h"

namespace {

KWO_HVID *ref(KWO_HEAPVAR *s, const char *t) { return og::ref(s, t); }
KWO_LONG64 *info_slot(KWO_HEAPVAR *s) { return static_cast<KWO_LONG64 *>(KWO_ogTag(s, "LABEL_INFO")); }
KWO_LONG *flags_of(KWO_HEAPVAR *s) { return og::lng(s, "POLYLINEFLAGS"); }
float *flt(KWO_HEAPVAR *s, const char *t) { return static_cast<float *>(KWO_ogTag(s, t)); }

// Null stands for both an unset property and one holding a scalar, so a caller that accepts either
// form must also look at the held variable, as the placement does for LABEL_OFFSETS.
KWO_ARRAY *array_of(KWO_HVID id) {
  KWO_VARIABLE *v = og_attr::held(id);
  return v && (v->flags & VAR_ARRAY) ? v->value.arr : nullptr;
}

// A per-label switch read as bytes (one zero byte when unset).
struct Bytes {
  std::vector<UCHAR> b{0};
  // b is never empty, since bytes_of keeps the single zero for an unset property or an empty
  // array, so the modulo is always defined. Short lists repeat: with two switches, label 3 reads
  // switch 1.
  UCHAR at(int64_t i) const { return b[static_cast<size_t>(i % static_cast<int64_t>(b.size()))]; }
};
Bytes bytes_of(KWO_HVID id) {
  Bytes out;
  KWO_VARIABLE *v = og_attr::held(id);
  if (!v) return out;
  if (v->flags & VAR_ARRAY) {
    if (v->value.arr->n_elts < 1) return out;
    out.b.assign(v->value.arr->data, v->value.arr->data + v->value.arr->n_elts);
  } else {
    out.b[0] = v->value.c;
  }
  return out;
}

// The vertices of the polyline whose entry starts at the offset.
struct Line {
  const igPolylineGeom *g;
  int64_t c;
  const int32_t *idx;  // null: 0..c-1
  int64_t vertex(int64_t k) const { return idx ? idx[k] : k; }
  // A 2D polyline gets z = 0, so callers can work on three coordinates whatever the dimension.
  // Single-precision data is widened to double here. k counts along the line and must lie in
  // 0..c-1; nothing checks it.
  void point(int64_t k, double p[3]) const {
    const int64_t v = vertex(k);
    p[2] = 0;
    for (int j = 0; j < g->dimension; ++j) {
      const int64_t at = v * g->dimension + j;
      p[j] = g->precision == 1 ? static_cast<const double *>(g->data)[at] : static_cast<const float *>(g->data)[at];
    }
  }
};
// An entry is a count followed by that many vertex indices. With conn {2,5,6,3,0,1,2} and offset
// 3, c is 3 and idx points at {0,1,2}. Without connectivity the offset is ignored and all vertices
// form one line.
Line line_at(const igPolylineGeom &g, int64_t offset) {
  if (!g.conn) return {&g, g.vertex_count, nullptr};
  return {&g, g.conn[offset], g.conn + offset + 1};
}

// The segment k (from 1) holding the fraction t.
int64_t segment_of(const std::vector<double> &L, int64_t c, double t) {
  int64_t k = 1;
  while (k < c - 1 && !(t <= L[static_cast<size_t>(k)])) ++k;
  return k;
}

// A label's bounds as an affine frame. In box coordinates the label fills the unit cube, so a test
// against a tilted box becomes a comparison of three numbers with 0 and 1. origin and inv may be
// read only when ok is true.
struct Box {
  double origin[3];
  double inv[9];  // box coordinates of p: inv * (p - origin)
  bool ok = false;
  void to_box(const double p[3], double u[3]) const {
    const double d[3] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
    for (int i = 0; i < 3; ++i) u[i] = inv[3 * i] * d[0] + inv[3 * i + 1] * d[1] + inv[3 * i + 2] * d[2];
  }
};
// Corner 4 is the origin; corners 5, 7 and 0 end its three edges.
Box box_of(const double corners[8][3]) {
  Box b;
  double M[16] = {0}, I[16];
  for (int j = 0; j < 3; ++j) b.origin[j] = corners[4][j];
  const int ends[3] = {5, 7, 0};
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 3; ++row) M[row * 4 + col] = corners[ends[col]][row] - corners[4][row];
  M[15] = 1;
  double det = M[0] * (M[5] * M[10] - M[6] * M[9]) - M[1] * (M[4] * M[10] - M[6] * M[8]) +
               M[2] * (M[4] * M[9] - M[5] * M[8]);
  // This test comes before the inversion because edges that are parallel or have no length, such
  // as those of an empty string's box, make the matrix singular.
  if (!std::isfinite(det) || std::fabs(det) < 1e-300) return b;
  if (!KWO_MMInvertMat_d(M, I)) return b;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) b.inv[3 * r + c] = I[r * 4 + c];
  b.ok = true;
  return b;
}
// The comparison is negated so that a NaN coordinate counts as outside.
bool inside(const double u[3]) {
  for (int i = 0; i < 3; ++i)
    if (!(u[i] >= 0 && u[i] <= 1)) return false;
  return true;
}

// The box of a label placed at pos; false when there is none.
bool label_box(KWO_HEAPVAR *obj, bool text, int string_no, igCacheEntry *entry, const double *dims,
               KWO_HEAPVAR *dest, const double *sym_pos, const float *dir, const float *up, double pos[3],
               double corners[8][3]) {
  if (text) {
    if (!entry) return false;
    // The box is laid around the text's own location; moved onto the
    // placed position, which the text may keep in another shape.
    double at[3];
    igTextGetStringBox(obj, string_no, entry, dims, dest, at, 0.2, &corners[0][0]);
    for (int k = 0; k < 8; ++k)
      for (int j = 0; j < 3; ++j) corners[k][j] += pos[j] - at[j];
    return true;
  }
  std::memcpy(pos, sym_pos, 3 * sizeof(double));
  // The symbol numbers its corners by bits (x, y, z); the box reads them in
  // the text's order (front face, then back face, each anticlockwise).
  double bits[8][3];
  igSymbolGetBounds(obj, sym_pos, dir, up, 0.2, bits);
  // Corner 4, the origin for box_of, comes from bits 0, and corners 5, 7 and 0 come from bits 1, 2
  // and 4. Each of the three edges thus changes a single bit, that is, one axis of the symbol. A
  // change to this table has to keep that match.
  static const int kFromBits[8] = {4, 5, 7, 6, 0, 1, 3, 2};
  for (int k = 0; k < 8; ++k) std::memcpy(corners[k], bits[kFromBits[k]], sizeof bits[0]);
  return true;
}

// Walks from vertex k in direction step while the vertices are inside the
// box; at the first one outside, the fraction of the line where it leaves
// the box goes to *at (1). Every vertex inside: *at untouched (0). No
// crossing found: -1.
int box_edge(const Line &ln, const Box &b, const std::vector<double> &L, const double pos[3], double t, int64_t k,
             int step, int dim, double *at) {
  double last[3], u[3], p[3], sc;
  b.to_box(pos, last);
  double Li = t;
  for (; k >= 0 && k < ln.c; k += step) {
    ln.point(k, p);
    if (dim == 2) p[2] = 0;
    b.to_box(p, u);
    const double Lo = L[static_cast<size_t>(k)];
    if (inside(u)) {
      std::memcpy(last, u, sizeof u);
      Li = Lo;
      continue;
    }
    // The two ends are swapped when walking backward so that sc always runs in the direction of
    // growing fractions; the formula for *at below depends on the same choice.
    if (step < 0 ? !igLabelBoxCrossing(u, last, &sc) : !igLabelBoxCrossing(last, u, &sc)) return -1;
    *at = step < 0 ? Lo + sc * (Li - Lo) : Li + sc * (Lo - Li);
    return 1;
  }
  return 0;
}

// With an array, each label has its own object. With a single object, the index is a string number
// and every label resolves to that one object. Null means the object no longer exists, which
// callers must test.
KWO_HEAPVAR *label_object(const igLabelObjectScan &scan, int64_t index) {
  if (scan.ids.empty()) return nullptr;
  return KWO_ogObject(scan.is_array ? scan.ids[static_cast<size_t>(index)] : scan.ids[0]);
}

// Polyline numbers sorted through this while qsort runs.
const KWO_LONG *g_label_polylines = nullptr;
// Equal polyline numbers are ordered by label index because qsort promises no order for ties.
// Labels sharing a polyline therefore keep the order in which they were given, which decides their
// default offsets.
int igLabelPolylineCompare(const void *a, const void *b) {
  const KWO_LONG i = *static_cast<const KWO_LONG *>(a), j = *static_cast<const KWO_LONG *>(b);
  const KWO_LONG pi = g_label_polylines[i], pj = g_label_polylines[j];
  if (pi != pj) return pi < pj ? -1 : 1;
  return i < j ? -1 : 1;
}

// The position of the P-th non-empty entry (-1 when the list ends first).
int64_t entry_offset(const igPolylineGeom &g, int64_t P) {
  if (!g.conn) return 0;
  int64_t seen = 0;
  for (int64_t i = 0; i < g.conn_length;) {
    const int32_t k = g.conn[i];
    if (k < 0 || i + 1 + k > g.conn_length) return -1;
    if (k > 0) {
      if (seen == P) return i;
      ++seen;
    }
    i += 1 + k;
  }
  return -1;
}

// Replaces a label's COLOR by the polyline's colour.
void recolor(KWO_HEAPVAR *obj, KWO_HEAPVAR *polyline) {
  KWO_MSG_ERRSTATE st{};
  KWO_HVID id = KWO_igMakeSingleColorPtr(igGraphicGetColorVar(polyline), 1, MSG_SUPPRESS, &st);
  if (!id) return;
  og_attr::drop(ref(obj, "COLOR"));
  *ref(obj, "COLOR") = id;
}

// The default is the x axis, kept for lines of fewer than two vertices and for segments of no
// length, so dir is a unit vector even where the line gives no direction. seg counts from 0, as
// igPolylinePointAtFraction reports it.
void direction_of(const Line &ln, int64_t seg, int dim, float dir[3]) {
  dir[0] = 1, dir[1] = 0, dir[2] = 0;
  if (ln.c < 2) return;
  double a[3], b[3];
  ln.point(seg, a);
  ln.point(seg + 1, b);
  float d[3] = {static_cast<float>(b[0] - a[0]), static_cast<float>(b[1] - a[1]),
                dim == 3 ? static_cast<float>(b[2] - a[2]) : 0.0f};
  const double len = std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]);
  if (len > 0)
    for (int j = 0; j < 3; ++j) dir[j] = static_cast<float>(d[j] / len);
}

}  // namespace

// The result borrows the arrays behind DATA and POLYLINES and must not outlive them. Data whose
// first dimension is neither 2 nor 3 is not taken over, and the placement then sees a vertex count
// of 0 and drops the labels.
igPolylineGeom igPolylineGeomOf(KWO_HEAPVAR *s) {
  igPolylineGeom g;
  g.precision = *og::lng(s, "PRECISION") == 1 ? 1 : 0;
  if (KWO_ARRAY *a = array_of(*ref(s, "DATA"))) {
    if (a->dim[0] >= 2 && a->dim[0] <= 3) {
      g.data = a->data;
      g.dimension = static_cast<int32_t>(a->dim[0]);
      g.vertex_count = static_cast<int32_t>(a->n_elts / a->dim[0]);
    }
  }
  if (KWO_ARRAY *c = array_of(*ref(s, "POLYLINES"))) {
    g.conn = reinterpret_cast<const int32_t *>(c->data);
    g.conn_length = static_cast<int32_t>(c->n_elts);
  }
  return g;
}

// The records alive and their polylines: LABEL_INFO also comes back from
// save files and copies, where it names nothing of this process.
// Never destroyed: polylines may be cleaned up while the process exits.
std::unordered_map<const igPolylineLabelInfo *, KWO_HVID> &live_records() {
  // This registry is what makes the pointer stored in LABEL_INFO usable: a record counts as valid
  // only while it is listed here under the id of its polyline.
  static auto *live = new std::unordered_map<const igPolylineLabelInfo *, KWO_HVID>;
  return *live;
}

// Call this rather than reading LABEL_INFO directly. The stored value is only compared with the
// registry's keys and is not dereferenced until it is found there. The id check also refuses a
// copied polyline that carries the original's pointer, so two objects cannot use or free the same
// record.
igPolylineLabelInfo *igPolylineLabelInfoOf(KWO_HEAPVAR *s) {
  auto *r = reinterpret_cast<igPolylineLabelInfo *>(static_cast<intptr_t>(*info_slot(s)));
  if (!r) return nullptr;
  auto it = live_records().find(r);
  if (it == live_records().end() || it->second != s->id) {
    // Not a record of this process: the labels are placed anew.
    *info_slot(s) = 0;
    *flags_of(s) |= op_pline::kRelabel;
    return nullptr;
  }
  return r;
}

// a is the number of labels and b the number of symbols among them. The record is not yet
// registered: until igPolylinePlaceLabels enters it in live_records, igPolylineLabelInfoOf would
// reject it. The per-label arrays are sized here once and are reused for as long as both counts
// stay the same.
igPolylineLabelInfo *igPolylineLabelInfoNew(const igPolylineGeom &g, int64_t a, int64_t b, KWO_HVID vert_colors,
                                            bool part_map) {
  auto *r = new igPolylineLabelInfo;
  r->label_count = a;
  r->symbol_count = b > 0 ? b : 0;
  r->is_text.assign(static_cast<size_t>(a), 0);
  r->index.assign(static_cast<size_t>(a), 0);
  r->offset.assign(static_cast<size_t>(a), 0.0f);
  r->sym_pos.assign(static_cast<size_t>(3 * r->symbol_count), 0.0);
  r->sym_dir.assign(static_cast<size_t>(3 * r->symbol_count), 0.0f);
  r->sym_up.assign(static_cast<size_t>(3 * r->symbol_count), 0.0f);
  r->precision = g.precision;
  r->dimension = g.dimension;
  // Each label can open at most one gap of its own, and a gap has two end points, hence two
  // colours per label.
  if (vert_colors) r->end_colors = igMakeColorArrayLike(vert_colors, 0, 2 * a);
  // A part map relates strips to entries of the connectivity list, so without such a list there is
  // nothing to map.
  r->want_part_map = part_map && g.conn;
  return r;
}

void igPolylineLabelInfoFree(igPolylineLabelInfo *r) {
  if (!r) return;
  // Taken out of the registry before the delete, so that a LABEL_INFO value still holding this
  // address is refused from now on.
  live_records().erase(r);
  if (r->end_colors) og_attr::drop(&r->end_colors);
  delete r;
}

void igPolylineDropLabelInfo(KWO_HEAPVAR *s) {
  igPolylineLabelInfo *r = igPolylineLabelInfoOf(s);
  if (!r) return;
  igPolylineLabelInfoFree(r);
  *info_slot(s) = 0;
  // Caches that read the record's arrays go at the next draw.
  *flags_of(s) |= op_pline::kRelabel;
}

// An array gives one label per object, while a single text gives one label per string: one text of
// 5 strings counts as 1 object and 5 labels. Null or foreign objects in an array still take up a
// label, so label numbers match array positions. An empty array answers 1 with a label count of 0,
// which callers check separately.
int igPolylineScanLabelObjects(KWO_VARIABLE *v, igLabelObjectScan *scan) {
  *scan = igLabelObjectScan{};
  if (!v || v->type != TYP_OBJREF) return 0;
  scan->ids = og::objrefs(v);
  if (v->flags & VAR_ARRAY) {
    scan->is_array = 1;
    scan->object_count = static_cast<int64_t>(scan->ids.size());
    scan->label_count = scan->object_count;
    scan->string_count = 1;
    for (KWO_HVID id : scan->ids) {
      if (KWO_ogIsA(id, "KWOGRTEXT")) ++scan->text_count, ++scan->label_object_count;
      else if (KWO_ogIsA(id, "KWOGRSYMBOL")) ++scan->label_object_count;
    }
    return 1;
  }
  if (scan->ids.empty() || !KWO_ogObject(scan->ids[0])) return 0;
  scan->object_count = 1;
  scan->string_count = 1;
  scan->label_count = 1;
  const KWO_HVID id = scan->ids[0];
  if (KWO_ogIsA(id, "KWOGRTEXT")) {
    scan->text_count = scan->label_object_count = 1;
    scan->string_count = static_cast<int64_t>(igTextGetStringCount(KWO_ogObject(id)));
    scan->label_count = scan->string_count;
  } else if (KWO_ogIsA(id, "KWOGRSYMBOL")) {
    scan->label_object_count = 1;
  }
  return 1;
}

// Entry i is the distance from vertex 0 to vertex i along the line. For (0,0), (3,0), (3,1) that
// is 0, 3, 4, normalised to 0, 0.75, 1, with *total staying 4. The result has at least one
// element, even for a line without vertices.
std::vector<double> igPolylineSegmentLengths(const igPolylineGeom &g, int64_t offset, bool normalize, double *total) {
  const Line ln = line_at(g, offset);
  std::vector<double> L(static_cast<size_t>(std::max<int64_t>(ln.c, 1)), 0.0);
  double prev[3], cur[3];
  if (ln.c > 0) ln.point(0, prev);
  for (int64_t i = 1; i < ln.c; ++i) {
    ln.point(i, cur);
    double d2 = 0;
    for (int j = 0; j < g.dimension; ++j) {
      // Single-precision data is subtracted in float, so the length is built from differences
      // rounded to the data's own precision.
      const double d = g.precision == 1 ? cur[j] - prev[j] : double(float(cur[j]) - float(prev[j]));
      d2 += d * d;
    }
    L[static_cast<size_t>(i)] = L[static_cast<size_t>(i - 1)] + std::sqrt(d2);
    std::memcpy(prev, cur, sizeof prev);
  }
  const double tot = L.back();
  if (total) *total = tot;
  if (normalize && ln.c > 1) {
    // A line of zero length makes r infinite and the inner fractions NaN. segment_of and the den >
    // 0 test of igPolylinePointAtFraction cope with that, and since all vertices coincide, each
    // segment gives the same point.
    const double r = 1.0 / tot;
    for (size_t i = 1; i < L.size(); ++i) L[i] *= r;
    // Rounding may leave the last product slightly off 1, so it is set exactly; the fraction 1
    // then lands on the last vertex.
    L.back() = 1.0;
  }
  return L;
}

// L must be the normalised list for the same offset. With L = {0, 0.75, 1} over (0,0), (3,0),
// (3,1), t = 0.9 falls in the second segment: local is 0.15 / 0.25 = 0.6, the point is (3, 0.6)
// and *segment is 1. Each output pointer may be null. *segment names the start vertex, counted
// from 0.
void igPolylinePointAtFraction(const igPolylineGeom &g, int64_t offset, const std::vector<double> &L, double t,
                               double *point, double *local, int64_t *segment) {
  const Line ln = line_at(g, offset);
  t = std::clamp(t, 0.0, 1.0);
  double p[3] = {0, 0, 0}, f = 0;
  int64_t k = 1;
  if (ln.c >= 2) {
    k = segment_of(L, ln.c, t);
    const double den = L[static_cast<size_t>(k)] - L[static_cast<size_t>(k - 1)];
    // Repeated vertices: the label sits on the segment's start.
    f = den > 0 ? (t - L[static_cast<size_t>(k - 1)]) / den : 0.0;
    double a[3], b[3];
    ln.point(k - 1, a);
    ln.point(k, b);
    for (int j = 0; j < 3; ++j) p[j] = a[j] + f * (b[j] - a[j]);
  } else if (ln.c == 1) {
    // One vertex: the label sits on it.
    ln.point(0, p);
  }
  if (point) std::memcpy(point, p, sizeof p);
  if (local) *local = f;
  if (segment) *segment = k - 1;
}

// It counts by the same rules as entry_offset, so the numbers 0 to n - 1 are exactly those that
// entry_offset can find.
int64_t igConnCountPolylines(const int32_t *conn, int64_t length) {
  int64_t n = 0;
  for (int64_t i = 0; i < length;) {
    const int32_t k = conn[i];
    if (k < 0 || i + 1 + k > length) break;
    if (k > 0) ++n;
    i += 1 + k;
  }
  return n;
}

// Finds where a to b meets a face of the unit cube. From (0.5,0.5,0.5) to (2.5,0.5,0.5) the face x
// = 1 gives 0.5 / 2 = 0.25. The first face in the table that fits is taken, not the nearest, so
// the answer is unique only when one end is inside and the other outside.
int igLabelBoxCrossing(const double a[3], const double b[3], double *s) {
  // The small tolerance lets a line that leaves through an edge or corner still count as hitting a
  // face when rounding puts it just beyond both.
  const double e = static_cast<double>(FLT_EPSILON), lo = -e, hi = 1 + e;
  static const int order[6][2] = {{0, 1}, {0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 0}};
  for (const auto &f : order) {
    const int w = f[0];
    const double v = f[1];
    // A segment parallel to the face would divide by nearly zero and cannot cross it.
    if (std::fabs(b[w] - a[w]) < e) continue;
    const double t = (v - a[w]) / (b[w] - a[w]);
    if (!(t >= 0 && t <= 1)) continue;
    bool ok = true;
    for (int j = 0; j < 3; ++j) {
      if (j == w) continue;
      const double x = a[j] + t * (b[j] - a[j]);
      if (x < lo || x > hi) ok = false;
    }
    if (ok) {
      *s = t;
      return 1;
    }
  }
  *s = 0;
  return 0;
}

void igPolylinePlaceLabels(KWO_HEAPVAR *s) {
  using namespace op_pline;
  *flags_of(s) = (*flags_of(s) & ~kRelabel) | kLabelColors;
  const igPolylineGeom g = igPolylineGeomOf(s);
  igPolylineLabelInfo *old = igPolylineLabelInfoOf(s);
  // Dropping a record sets kRelabel, and so does igPolylineLabelInfoOf on meeting a foreign
  // pointer. The flag is cleared again here, or each draw would place the labels once more.
  auto drop_all = [&] {
    igPolylineDropLabelInfo(s);
    *flags_of(s) &= ~kRelabel;
  };
  KWO_VARIABLE *objs = og_attr::held(*ref(s, "LABEL_OBJECTS"));
  igLabelObjectScan scan;
  if (!objs || g.vertex_count == 0 || !igPolylineScanLabelObjects(objs, &scan) || scan.label_count == 0) {
    drop_all();
    return;
  }
  const int64_t t = scan.label_count;
  // Whatever is not a text is counted as a symbol, so the symbol arrays have room for every such
  // object.
  const int64_t symbols = scan.object_count - scan.text_count;
  const KWO_HVID vc = *ref(s, "VERTCOLORS");
  igPolylineLabelInfo *r;
  // Equal counts mean that the per-label arrays already have the right size, so the record keeps
  // its address and its registry entry. What was derived from the old vertices is emptied, and the
  // end colours are made anew because VERTCOLORS may have changed.
  if (old && old->label_count == t && old->symbol_count == symbols) {
    r = old;
    r->lines.clear();
    r->colors.clear();
    if (r->end_colors) og_attr::drop(&r->end_colors);
    if (vc) r->end_colors = igMakeColorArrayLike(vc, 0, 2 * t);
    r->ends_used = 0;
    r->gapped.clear();
    r->part_map.clear();
    r->precision = g.precision;
    r->dimension = g.dimension;
  } else {
    drop_all();
    r = igPolylineLabelInfoNew(g, t, symbols, vc, *ref(s, "PARTCOLORS") || *ref(s, "PARTHIDE"));
    live_records()[r] = s->id;
    *info_slot(s) = static_cast<KWO_LONG64>(reinterpret_cast<intptr_t>(r));
  }
  const Bytes use_color = bytes_of(*ref(s, "USE_LABEL_COLOR"));
  const Bytes use_orient = bytes_of(*ref(s, "USE_LABEL_ORIENTATION"));

  KWO_ARRAY *offs = array_of(*ref(s, "LABEL_OFFSETS"));
  KWO_VARIABLE *offv = og_attr::held(*ref(s, "LABEL_OFFSETS"));
  std::vector<float> given;
  if (offv) {
    if (offs) given.assign(reinterpret_cast<const float *>(offs->data),
                           reinterpret_cast<const float *>(offs->data) + offs->n_elts);
    else given.push_back(offv->value.f);
    // One offset serves all labels; otherwise there must be exactly one per label. A list of any
    // other length is reported and removed from the polyline, and the labels are spaced evenly.
    if (given.size() > 1 && static_cast<int64_t>(given.size()) != t) {
      KWO_Message(KWO_M_COUNT_MISMATCH, MSG_INFO, "LABEL_OFFETS", "LABEL_OBJECTS");
      og_attr::drop(ref(s, "LABEL_OFFSETS"));
      given.clear();
    }
  }
  // numbers is indexed by label, order by slot. With numbers {2,0,2}, order becomes {1,0,2}: slot
  // 0 holds label 1 on polyline 0, and slots 1 and 2 hold labels 0 and 2 on polyline 2. The
  // record's index array keeps this mapping for the later steps.
  std::vector<KWO_LONG> numbers(static_cast<size_t>(t), 0), order(static_cast<size_t>(t));
  std::iota(order.begin(), order.end(), 0);
  if (KWO_VARIABLE *lp = og_attr::held(*ref(s, "LABEL_POLYLINES"))) {
    std::vector<KWO_LONG> v;
    if (lp->flags & VAR_ARRAY)
      v.assign(reinterpret_cast<const KWO_LONG *>(lp->value.arr->data),
               reinterpret_cast<const KWO_LONG *>(lp->value.arr->data) + lp->value.arr->n_elts);
    else
      v.push_back(lp->value.l);
    if (v.size() == 1) {
      std::fill(numbers.begin(), numbers.end(), v[0]);
    } else if (static_cast<int64_t>(v.size()) == t) {
      numbers = v;
      // qsort passes no context to its comparator, so the list is lent through the global and
      // withdrawn right after the call.
      g_label_polylines = numbers.data();
      std::qsort(order.data(), order.size(), sizeof(KWO_LONG), igLabelPolylineCompare);
      g_label_polylines = nullptr;
    } else {
      KWO_Message(KWO_M_COUNT_MISMATCH, MSG_INFO, "LABEL_POLYLINES", "LABEL_OBJECTS");
      og_attr::drop(ref(s, "LABEL_POLYLINES"));
    }
  }
  // Runs of equal polyline numbers, in placement order.
  for (int64_t j = 0, K = 0; j < t;) {
    const KWO_LONG P = numbers[static_cast<size_t>(order[static_cast<size_t>(j)])];
    int64_t l = 0;
    while (j + l < t && numbers[static_cast<size_t>(order[static_cast<size_t>(j + l)])] == P) ++l;
    igLabeledPolyline e;
    e.label_count = l;
    e.number = static_cast<int32_t>(P);
    e.first_slot = K;
    const int64_t off = entry_offset(g, P);
    // A polyline number past the list: its labels go on the first polyline.
    e.conn_offset = off >= 0 ? off : entry_offset(g, 0);
    if (e.conn_offset < 0) e.conn_offset = 0;
    e.lengths = igPolylineSegmentLengths(g, e.conn_offset, true, &e.total);
    // l labels split the line into l + 1 equal parts, so three labels sit at 0.25, 0.5 and 0.75
    // and none falls on an end.
    const float step = static_cast<float>(1.0 / static_cast<double>(l + 1));
    float acc = 0;
    for (int64_t m = 0; m < l; ++m) {
      const int64_t slot = K + m;
      const int64_t obj = order[static_cast<size_t>(slot)];
      r->index[static_cast<size_t>(slot)] = obj;
      acc += step;
      r->offset[static_cast<size_t>(slot)] =
          given.empty() ? acc : given[static_cast<size_t>(obj % static_cast<int64_t>(given.size()))];
    }
    r->lines.push_back(std::move(e));
    K += l;
    j += l;
  }
  // Positions, orientation and colours of the label objects.
  int64_t sym = 0;
  for (const igLabeledPolyline &e : r->lines) {
    const Line ln = line_at(g, e.conn_offset);
    for (int64_t m = 0; m < e.label_count; ++m) {
      const int64_t slot = e.first_slot + m;
      const int64_t obj = r->index[static_cast<size_t>(slot)];
      double pos[3];
      int64_t seg = 0;
      igPolylinePointAtFraction(g, e.conn_offset, e.lengths, r->offset[static_cast<size_t>(slot)], pos, nullptr, &seg);
      KWO_HEAPVAR *o = label_object(scan, obj);
      if (!o) continue;
      // Array labels take their switch by object number. The strings of a single text share switch
      // 0, as they share one orientation.
      const int64_t switch_at = scan.is_array ? obj : 0;
      const bool keep_orient = use_orient.at(switch_at) != 0;
      float dir[3], up[3];
      direction_of(ln, seg, g.dimension, dir);
      igTextDefaultUpdir(dir, up);
      if (KWO_ogIsA(o->id, "KWOGRTEXT")) {
        r->is_text[static_cast<size_t>(slot)] = 1;
        igTextSetLocation(o, pos, 3, scan.is_array ? 0 : obj);
        // The alignment belongs to the whole object, so for a text of several strings it is set
        // only with the first label of a run. With kUseTextAlignments the text keeps its own
        // values.
        if (!(*flags_of(s) & kUseTextAlignments) && (scan.is_array || m == 0)) {
          *flt(o, "ALIGNMENT") = 0.5f;
          *flt(o, "VERTICAL_ALIGNMENT") = 0.5f;
        }
        if (!keep_orient) {
          // A text has one baseline for all its strings, and these may lie on segments of
          // different directions, so it is drawn along the x axis instead of following one of
          // them.
          if (!scan.is_array && scan.label_count > 1) {
            dir[0] = 1, dir[1] = 0, dir[2] = 0;
            igTextDefaultUpdir(dir, up);
          }
          std::memcpy(flt(o, "BASELINE"), dir, sizeof dir);
          std::memcpy(flt(o, "UPDIR"), up, sizeof up);
        }
      } else if (sym < r->symbol_count) {
        r->is_text[static_cast<size_t>(slot)] = 0;
        std::memcpy(&r->sym_pos[static_cast<size_t>(3 * sym)], pos, sizeof pos);
        // Keeping the orientation means the plain x and y axes for a symbol, so it is not turned
        // with the line.
        if (keep_orient) {
          dir[0] = 1, dir[1] = 0, dir[2] = 0;
          up[0] = 0, up[1] = 1, up[2] = 0;
        }
        std::memcpy(&r->sym_dir[static_cast<size_t>(3 * sym)], dir, sizeof dir);
        std::memcpy(&r->sym_up[static_cast<size_t>(3 * sym)], up, sizeof up);
        ++sym;
      }
      if (!use_color.at(slot)) recolor(o, s);
    }
  }
}

void igPolylinePrepareLabelTexts(const igLabelObjectScan &scan, KWO_HEAPVAR *dest, KWO_HEAPVAR *view,
                                 igLabelLayouts *out, int *changed) {
  *changed = 0;
  // entry and dims run parallel to scan.ids, with two dims per object, so a text of several
  // strings has a single layout that all its labels share.
  out->entry.assign(scan.ids.size(), nullptr);
  out->dims.assign(2 * scan.ids.size(), 0.0);
  for (size_t i = 0; i < scan.ids.size(); ++i) {
    KWO_HEAPVAR *o = KWO_ogObject(scan.ids[i]);
    if (!o) continue;
    if (KWO_ogIsA(o->id, "KWOGRTEXT")) {
      int rebuilt = 0;
      KWO_MSG_ERRSTATE st{};
      out->entry[i] = igTextGetLayout(o, dest, view, &out->dims[2 * i], -1, &rebuilt, MSG_SUPPRESS, &st);
      // A rebuilt layout may have a new size, so the gaps cut for the old one no longer fit; the
      // caller reacts by cutting them again.
      if (rebuilt) *changed = 1;
    } else if (KWO_ogIsA(o->id, "KWOGRSYMBOL") && (*og::lng(o, "FLAGS") & 0x1000)) {
      *changed = 1;
    }
  }
}

void igPolylineComputeLabels(const igPolylineGeom &g, igPolylineLabelInfo *r, const igLabelObjectScan &scan,
                             KWO_VARIABLE *vert_colors, const UCHAR *nogaps, int64_t nogap_count, int interpolate,
                             const igLabelLayouts &lay, KWO_HEAPVAR *dest) {
  const int64_t n = g.vertex_count;
  // Three coordinates per point whatever the dimension. Point i is addressed in the strips as
  // vertex n + i, so this order, the colour indices and m must advance together.
  std::vector<double> ends;  // dimension 3 points, converted at the end
  r->gapped.clear();
  r->part_map.clear();
  KWO_VARIABLE *endc = r->end_colors ? og_attr::held(r->end_colors) : nullptr;
  int32_t m = 0, pnum = 0;
  int64_t sym = 0;
  // Entries without labels pass through unchanged between two cuts. A malformed entry ends the
  // walk, and the rest of the range is copied as it stands, without part numbers.
  auto copy_range = [&](int64_t from, int64_t to) {
    // Entries copied as they are; each non-empty one is a source polyline.
    for (int64_t i = from; i < to;) {
      const int32_t k = g.conn[i];
      if (k < 0 || i + 1 + k > to) {
        r->gapped.insert(r->gapped.end(), g.conn + i, g.conn + to);
        return;
      }
      r->gapped.insert(r->gapped.end(), g.conn + i, g.conn + i + 1 + k);
      if (k > 0) r->part_map.push_back(pnum++);
      i += 1 + k;
    }
  };
  // Labelled entries in list order (each entry is cut once).
  std::vector<const igLabeledPolyline *> lines;
  for (const auto &e : r->lines) lines.push_back(&e);
  // copy_range and w only move forward through the list. Runs come in order of polyline number,
  // but a number past the list falls back to the first polyline, so the last run may belong to the
  // lowest offset.
  std::stable_sort(lines.begin(), lines.end(),
                   [](auto *a, auto *b) { return a->conn_offset < b->conn_offset; });
  int64_t w = 0;
  // Symbol slots are in slot order; find each slot's symbol number.
  std::vector<int64_t> sym_of(static_cast<size_t>(r->label_count), -1);
  for (int64_t k = 0; k < r->label_count; ++k)
    if (!r->is_text[static_cast<size_t>(k)]) sym_of[static_cast<size_t>(k)] = sym++;
  const igLabeledPolyline *prev = nullptr;
  for (const igLabeledPolyline *ep : lines) {
    const igLabeledPolyline &e = *ep;
    if (prev && prev->conn_offset == e.conn_offset && g.conn) continue;
    prev = ep;
    const Line ln = line_at(g, e.conn_offset);
    std::vector<std::pair<double, double>> gaps;
    // Gaps of every run on this entry.
    for (const auto &other : r->lines) {
      // Several runs can share an entry, for example polyline 0 and a number past the list. Their
      // gaps must be gathered and merged together before the entry is cut.
      if (other.conn_offset != e.conn_offset) continue;
      for (int64_t q = 0; q < other.label_count; ++q) {
        const int64_t slot = other.first_slot + q;
        const int64_t obj = r->index[static_cast<size_t>(slot)];
        const int64_t ng = scan.is_array ? obj : 0;
        // The switches repeat when there are fewer of them than labels. A non-zero one leaves the
        // line running through the label.
        if (nogap_count > 0 && nogaps[ng % nogap_count]) continue;
        KWO_HEAPVAR *o = label_object(scan, obj);
        if (!o || ln.c < 2) continue;
        const bool text = r->is_text[static_cast<size_t>(slot)] != 0;
        const size_t li = scan.is_array ? static_cast<size_t>(obj) : 0;
        const int64_t sn = sym_of[static_cast<size_t>(slot)];
        double pos[3], corners[8][3];
        if (!text && sn < 0) continue;
        igPolylinePointAtFraction(g, other.conn_offset, other.lengths, r->offset[static_cast<size_t>(slot)], pos,
                                  nullptr, nullptr);
        if (!label_box(o, text, scan.is_array ? 0 : static_cast<int>(obj), text ? lay.entry[li] : nullptr,
                       &lay.dims[2 * li], dest, text ? nullptr : &r->sym_pos[static_cast<size_t>(3 * sn)],
                       text ? nullptr : &r->sym_dir[static_cast<size_t>(3 * sn)],
                       text ? nullptr : &r->sym_up[static_cast<size_t>(3 * sn)], pos, corners))
          continue;
        if (g.dimension == 2) pos[2] = 0;
        // The position is rounded to the precision of the vertices, so both ends of the crossing
        // test are on the same footing.
        if (g.precision == 0)
          for (double &x : pos) x = static_cast<float>(x);
        const Box b = box_of(corners);
        if (!b.ok) continue;
        const double t = r->offset[static_cast<size_t>(slot)];
        const auto &L = other.lengths;
        const int64_t N = segment_of(L, ln.c, t);
        // Backward from the segment's start vertex, forward from its end.
        double s0 = 0, s1 = 1;
        const int back = box_edge(ln, b, L, pos, t, N - 1, -1, g.dimension, &s0);
        const int fwd = box_edge(ln, b, L, pos, t, N, 1, g.dimension, &s1);
        // When a walk stays inside the box up to the end of the line, s0 stays 0 or s1 stays 1,
        // and the gap reaches that end. Only when neither walk finds a crossing is there no gap.
        const bool gap = !(back < 0 && fwd < 0);
        if (gap) gaps.emplace_back(s0, s1);
      }
    }
    // Merged in order along the line (out-of-order offsets sorted first).
    std::stable_sort(gaps.begin(), gaps.end());
    std::vector<std::pair<double, double>> merged;
    // Ordered by start, each gap needs comparing only with the last one kept: (0.2, 0.4) and (0.3,
    // 0.5) become (0.2, 0.5). Without this the strip between overlapping gaps would run backward.
    for (const auto &gp : gaps) {
      if (!merged.empty() && gp.first < merged.back().second)
        merged.back().second = std::max(merged.back().second, gp.second);
      else
        merged.push_back(gp);
    }
    // Kept with the line's records for what else avoids the labels (ticks).
    for (auto &rec : r->lines)
      if (rec.conn_offset == e.conn_offset) {
        rec.gaps.clear();
        for (const auto &gp : merged) rec.gaps.insert(rec.gaps.end(), {gp.first, gp.second});
      }
    if (g.conn) {
      // Carries over the entries between the previous cut and this one; w then steps past the
      // original entry, which the strips below replace.
      copy_range(w, e.conn_offset);
      w = e.conn_offset + 1 + ln.c;
    }
    // All strips cut from this line share its number, so part colours and hiding still follow the
    // source polyline.
    const int32_t r_no = pnum++;
    // Strips: from the first vertex or the previous end point, to the next.
    int64_t from_vertex = 0;  // first real vertex of the current strip
    int32_t start_end = -1;   // the end point the current strip starts at
    // For vertices 0 to 3 evenly spaced, n = 4 and one gap from 0.4 to 0.6, the first strip is
    // {0,1,4} and the last {5,2,3}, so gapped becomes 3 0 1 4 3 5 2 3. Two gaps within one segment
    // leave no real vertex between them, and the strip is then just the two end points.
    auto close_strip = [&](int64_t last_vertex, int32_t end_point) {
      std::vector<int32_t> strip;
      if (start_end >= 0) strip.push_back(static_cast<int32_t>(n + start_end));
      for (int64_t k = from_vertex; k <= last_vertex; ++k) strip.push_back(static_cast<int32_t>(ln.vertex(k)));
      if (end_point >= 0) strip.push_back(static_cast<int32_t>(n + end_point));
      r->gapped.push_back(static_cast<int32_t>(strip.size()));
      r->gapped.insert(r->gapped.end(), strip.begin(), strip.end());
      r->part_map.push_back(r_no);
    };
    for (const auto &gp : merged) {
      int64_t a0, a1;
      double f0, f1, p0[3], p1[3];
      igPolylinePointAtFraction(g, e.conn_offset, e.lengths, gp.first, p0, &f0, &a0);
      igPolylinePointAtFraction(g, e.conn_offset, e.lengths, gp.second, p1, &f1, &a1);
      ends.insert(ends.end(), p0, p0 + 3);
      ends.insert(ends.end(), p1, p1 + 3);
      if (endc && vert_colors) {
        for (int q = 0; q < 2; ++q) {
          const int64_t a = q ? a1 : a0;
          igColor c0{}, c1{}, out{};
          igGetColorArrayElement(&c0, vert_colors, ln.vertex(a), 0);
          igGetColorArrayElement(&c1, vert_colors, ln.vertex(a + 1), 0);
          // When colours are interpolated, an end point takes the fraction at which it lies in its
          // segment. Otherwise the fraction is fixed at 1.0.
          igInterpolateColor(&c0, interpolate ? (q ? f1 : f0) : 1.0, &c1, &out);
          igSetColorArrayElement(&out, endc, m + q, 0);
        }
      }
      close_strip(a0, m);
      // The next strip resumes at the end vertex of the segment in which the gap closes; the
      // vertices under the label are left out.
      from_vertex = a1 + 1;
      start_end = m + 1;
      m += 2;
    }
    // Closes the part after the last gap. A line without gaps comes through here whole, as a
    // single strip.
    close_strip(ln.c - 1, -1);
  }
  // Entries behind the last labelled one would otherwise be lost, as the gapped list replaces the
  // whole connectivity for the cache.
  if (g.conn) copy_range(w, g.conn_length);
  r->ends_used = m;
  r->ends_d.clear();
  r->ends_f.clear();
  for (size_t i = 0; i < ends.size(); i += 3)
    for (int j = 0; j < g.dimension; ++j) {
      if (g.precision == 1) r->ends_d.push_back(ends[i + j]);
      else r->ends_f.push_back(static_cast<float>(ends[i + j]));
    }
  if (!r->want_part_map) r->part_map.clear();
}

// Runs after placement, since it reads the slots' offsets and lines. Each label gets the colour of
// the line at its own position. The list is left empty when vertex colours are not asked for or
// not there, and the drawing takes that as having none.
void igPolylineLabelColors(KWO_HEAPVAR *s) {
  *flags_of(s) &= ~op_pline::kLabelColors;
  igPolylineLabelInfo *r = igPolylineLabelInfoOf(s);
  if (!r) return;
  r->colors.clear();
  KWO_VARIABLE *vc = og_attr::held(*ref(s, "VERTCOLORS"));
  const igPolylineGeom g = igPolylineGeomOf(s);
  if (!(*flags_of(s) & op_pline::kLabelUseVertexColor) || !g.data || !vc) return;
  r->colors.assign(static_cast<size_t>(r->label_count), igColor{});
  for (const auto &e : r->lines) {
    const Line ln = line_at(g, e.conn_offset);
    for (int64_t q = 0; q < e.label_count; ++q) {
      const int64_t slot = e.first_slot + q;
      double f = 0;
      int64_t seg = 0;
      igPolylinePointAtFraction(g, e.conn_offset, e.lengths, r->offset[static_cast<size_t>(slot)], nullptr, &f, &seg);
      igColor c0{}, c1{};
      igGetColorArrayElement(&c0, vc, ln.vertex(seg), 0);
      // On a line of one vertex there is no seg + 1, so the same vertex serves as both ends.
      igGetColorArrayElement(&c1, vc, ln.vertex(std::min(seg + 1, ln.c - 1)), 0);
      igInterpolateColor(&c0, f, &c1, &r->colors[static_cast<size_t>(slot)]);
    }
  }
}

// Answers 0 when the destination did not survive the draw; the caller must then stop without using
// it again. *changed is only ever set to true, so the caller has to start it at false and restore
// the line's colour afterwards.
int igLabelDrawOne(KWO_HEAPVAR *o, bool text, const double *sym_pos, const float *sym_dir, const float *sym_up,
                   bool own, const igColor *lock_color, bool lock_alpha, KWO_VARIABLE *dest_var, KWO_VARIABLE *view_var,
                   DIST *dist, KWO_DS_CONTEXT *dev, bool *changed) {
  KWO_HEAPVAR *dest = KWO_ogSelf(dest_var);
  KWO_HEAPVAR *view = KWO_ogSelf(view_var);
  // The id is taken beforehand because the label's draw may destroy the destination, and dest
  // could then no longer be read.
  const KWO_HVID dest_id = dest->id;
  if (own) {
    if (text && og_attr::held(*ref(o, "COLOR"))) {
      igColor c{};
      KWO_igInitColorFromVPTR(&c, og_attr::held(*ref(o, "COLOR")), 1);
      KWO_igSrcDestSetColor(dest, &c);
      *changed = true;
    }
  } else {
    // The lock is held for this one label and is lifted again after the draw.
    dev->flags |= KWO_DS_ALPHALOCK;
    if (lock_color) {
      KWO_igSrcDestSetColor(dest, lock_color);
      // Colour bytes run from 0 to 255 and the device takes 0 to 1, so 128 becomes about 0.5.
      if (lock_alpha) dist->SetAlpha(dev, lock_color->color[3] / 255.0f);
      *changed = true;
    }
  }
  if (!text) {
    KWO_igSymbolDrawSelf(o, dest, view, sym_dir, sym_up, sym_pos, 3, own);
  } else {
    KWO_VARIABLE *argv[2] = {dest_var, view_var};
    igCallDrawMethodByName(dev, MSG_LONGJMP, "DRAWSELF", o, nullptr, 2, argv, nullptr);
  }
  dev->flags &= ~KWO_DS_ALPHALOCK;
  return og_gr::device_alive(dest_id, dev) ? 1 : 0;
}

void igPolylineDrawLabels(KWO_HEAPVAR *s, KWO_VARIABLE *dest_var, KWO_VARIABLE *view_var, DIST *dist,
                          KWO_DS_CONTEXT *dev) {
  igPolylineLabelInfo *r = igPolylineLabelInfoOf(s);
  KWO_VARIABLE *objs = og_attr::held(*ref(s, "LABEL_OBJECTS"));
  igLabelObjectScan scan;
  if (!r || !objs || !igPolylineScanLabelObjects(objs, &scan)) return;
  KWO_HEAPVAR *dest = KWO_ogSelf(dest_var);
  const Bytes use_color = bytes_of(*ref(s, "USE_LABEL_COLOR"));
  KWO_ARRAY *hide = array_of(*ref(s, "PARTHIDE"));
  KWO_VARIABLE *color = og_attr::held(*ref(s, "COLOR"));
  igColor saved{};
  if (color) KWO_igInitColorFromVPTR(&saved, color, 1);
  // Found once for all labels: vertex colours without an alpha part must not replace the alpha set
  // on the device.
  const bool vert_alpha = [&] {
    KWO_VARIABLE *vc = og_attr::held(*ref(s, "VERTCOLORS"));
    if (!vc) return false;
    igColor c{};
    KWO_igInitColorFromVPTR(&c, vc, 0);
    return (c.flags & IG_COLOR_ALPHA) != 0;
  }();
  int64_t sym = 0;
  for (const auto &e : r->lines) {
    for (int64_t q = 0; q < e.label_count; ++q) {
      const int64_t slot = e.first_slot + q;
      const int64_t obj = r->index[static_cast<size_t>(slot)];
      const bool text = r->is_text[static_cast<size_t>(slot)] != 0;
      // Counted before the skips below, so a hidden label still uses up its symbol number and the
      // following symbols keep their own positions.
      const int64_t sn = text ? -1 : sym++;
      // Labels go with the polyline they sit on. A number beyond the list uses the last switch:
      // polyline 5 with three entries reads entry 2.
      if (hide && hide->n_elts > 0 && hide->data[std::min<int64_t>(e.number, hide->n_elts - 1)]) continue;
      KWO_HEAPVAR *o = label_object(scan, obj);
      // A single text draws all its strings once.
      if (!o || (!scan.is_array && slot != 0)) continue;
      const bool own = use_color.at(scan.is_array ? obj : 0) != 0;
      // The size check covers the empty list that igPolylineLabelColors leaves when there are no
      // vertex colours.
      const bool vcol = (*flags_of(s) & op_pline::kLabelUseVertexColor) && slot < static_cast<int64_t>(r->colors.size());
      bool changed = false;
      const bool sym_ok = !text && sn >= 0 && sn < r->symbol_count;
      if (!text && !sym_ok) continue;
      if (!igLabelDrawOne(o, text, sym_ok ? &r->sym_pos[static_cast<size_t>(3 * sn)] : nullptr,
                          sym_ok ? &r->sym_dir[static_cast<size_t>(3 * sn)] : nullptr,
                          sym_ok ? &r->sym_up[static_cast<size_t>(3 * sn)] : nullptr, own,
                          vcol ? &r->colors[static_cast<size_t>(slot)] : nullptr, vert_alpha, dest_var, view_var,
                          dist, dev, &changed))
        return;
      // The next label may rely on the polyline's colour and alpha, so both are put back after
      // each label that changed them.
      if (changed && color) {
        KWO_igSrcDestSetColor(dest, &saved);
        dist->SetAlpha(dev, *flt(s, "ALPHACHANNEL"));
      }
    }
  }
}
