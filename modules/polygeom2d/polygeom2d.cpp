// Analytic polygons: the class KWOPOLYGEOM2D, a planar polygon of parts
// (rings) flagged as holes or not, with its area, length, convex hull and
// simplification, and Boolean operations against another polygon computed
// by the Clipper library (even-odd fill, coordinates scaled to 64-bit
// integers by a power of two and back).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <polyclipping/clipper.hpp>

#include "kwo_module.h"

namespace {

KWO_MSG_DEF messages[] = {{"KWO_M_POLYGEOM2D_MSG", "%N%s"}};
// Both pointers start null. Their addresses are handed over through spec and structures at the
// end, and fail and self_object rely on them being filled in before a method runs.
KWO_MSG_BLOCK *g_block = nullptr;
KWO_STRUCTDEF *g_class = nullptr;
constexpr const char *kClass = "KWOPOLYGEOM2D";
// An absolute threshold, not scaled to the size of the coordinates. The hull compares cross
// products with it, and the simplification compares dot products and squared distances, so its
// effect depends on the units of the polygon.
constexpr double kTiny = 1e-15;

// The text travels as the argument of the %s in the one message defined above, so a percent sign
// inside it is not taken as a format code. Callers rely on this not returning and carry on without
// a check.
[[noreturn]] void fail(const char *text) {
  KWO_MessageFromBlock(g_block, 0, MSG_LONGJMP, text);
  throw;  // not reached: the message long-jumps
}

// The tag types must agree with the C types Object and poly_init use to reach them: KWO_HVID for
// the three pointers, KWO_LONG for FLAGS and KWO_INT for the version.
KWO_TAGDEF class_tags[] = {{const_cast<char *>("KWOPOLYGEOM2D_TOP"), nullptr, (void *)TYP_LONG64, 0},
                           {const_cast<char *>("KWOPOLYGEOM2DVERSION"), nullptr, (void *)TYP_INT, 0},
                           {const_cast<char *>("FLAGS"), nullptr, (void *)TYP_LONG, 0},
                           {const_cast<char *>("VERTICES"), nullptr, (void *)TYP_POINTER, 0},
                           {const_cast<char *>("PARTS"), nullptr, (void *)TYP_POINTER, 0},
                           {const_cast<char *>("HOLES"), nullptr, (void *)TYP_POINTER, 0},
                           {const_cast<char *>("KWOPOLYGEOM2D_BOTTOM"), nullptr, (void *)TYP_LONG64, 0},
                           {nullptr, nullptr, nullptr, 0}};

// ---- arrays

KWO_MEMINT n_elements(KWO_VARIABLE *v) { return (v->flags & VAR_ARRAY) ? v->value.arr->n_elts : 1; }

// The elements of a value converted to T's language type.
template <typename T>
std::vector<T> elements(KWO_VARIABLE *v, int type) {
  // The conversion may hand back v itself or a new temporary. Only a temporary may be released
  // here, hence the comparison of c with v below.
  KWO_VARIABLE *c = KWO_VarTypeConvert(v, type);
  const T *d = reinterpret_cast<const T *>((c->flags & VAR_ARRAY) ? c->value.arr->data : c->value.bytes);
  // The elements are copied out before the temporary goes, so the result never points into
  // interpreter memory. A scalar gives a vector of one element, which lets callers treat scalars
  // and arrays alike.
  std::vector<T> r(d, d + n_elements(c));
  if (c != v) KWO_Deltmp(c);
  return r;
}

// A vertex array: [2, n] with n >= 3, as DOUBLE x, y pairs. Shape errors are
// reported with the given action (a long jump, or MSG_SUPPRESS to collect).
bool vertices_ok(KWO_VARIABLE *v, int action) {
  // The order of the tests matters: the dimensions are read only once the value is known to be an
  // array with two of them. An array of [2, 5] passes, while [5, 2] is refused.
  if (!(v->flags & VAR_ARRAY) || v->value.arr->n_dim != 2 || v->value.arr->dim[0] != 2) {
    KWO_Message(KWO_M_ARRAY_BADDIMS, action, "[2, n]", KWO_VarName(v));
    return false;
  }
  if (v->value.arr->dim[1] < 3) {
    KWO_Message(KWO_M_GR2_INSUFFVERTS, action, 3);
    return false;
  }
  return true;
}

// A new pointer heap variable holding a vector or [2, n] array.
template <typename T>
KWO_HVID new_pointer(int type, const std::vector<T> &data, bool pairs) {
  // With pairs set, 10 doubles become a [2, 5] array. Without it the first dimension is
  // overwritten with the full element count and the second is not used.
  KWO_MEMINT dims[2] = {2, static_cast<KWO_MEMINT>(data.size() / 2)};
  if (!pairs) dims[0] = static_cast<KWO_MEMINT>(data.size());
  KWO_VARIABLE *t;
  char *d = KWO_MakeTempArray(type, pairs ? 2 : 1, dims, KWO_ARR_INI_NOP, &t);
  std::memcpy(d, data.data(), data.size() * sizeof(T));
  // The value moves into the heap variable; the emptied cell goes back.
  struct Back {
    KWO_VARIABLE *t;
    ~Back() { KWO_Deltmp(t); }
  } back{t};
  return KWO_HeapVarNew(TYP_POINTER, t, KWO_HVNEW_MOVE, MSG_LONGJMP)->id;
}

// ---- the polygon of an object

struct Polygon {
  std::vector<double> xy;       // x, y pairs
  std::vector<KWO_LONG> parts;  // start indices; empty: one part at 0
  std::vector<KWO_LONG> holes;  // flags per part; empty: none
  bool has_holes = false;
  KWO_MEMINT n() const { return static_cast<KWO_MEMINT>(xy.size() / 2); }
};

// Gives typed access to the instance data of one object. The three pointer tags hold heap variable
// ids that the object owns, with 0 for none, so they should be changed through drop and replace to
// avoid leaking the old heap variable.
struct Object {
  kwo_module::ClassPart part;
  KWO_HVID *ptr(const char *tag) const { return part.field<KWO_HVID>(tag); }
  KWO_LONG *flags() const { return part.field<KWO_LONG>("FLAGS"); }

  // The heap variable a pointer tag names, or null.
  KWO_HEAPVAR *heap(const char *tag) const {
    KWO_HVID id = *ptr(tag);
    return id ? KWO_HeapVarHashFind(id) : nullptr;
  }
  void drop(const char *tag) const {
    // The id is looked up first because the heap variable may already be gone. The tag is set to 0
    // in either case, so a second drop does nothing.
    if (KWO_HVID id = *ptr(tag); id && KWO_HeapVarHashFind(id)) KWO_HeapVarDelete(id, nullptr, 0);
    *ptr(tag) = 0;
  }
  // The new id is an argument, so its heap variable is complete before the old one is deleted.
  void replace(const char *tag, KWO_HVID id) const {
    drop(tag);
    *ptr(tag) = id;
  }
  void drop_all() const {
    for (const char *t : {"VERTICES", "PARTS", "HOLES"}) drop(t);
  }
  // Values restored from a save file become ordinary heap variables.
  void clear_restored() const {
    for (const char *t : {"VERTICES", "PARTS", "HOLES"})
      if (KWO_HEAPVAR *h = heap(t)) h->flags &= ~0x10u;
  }
  // The polygon, or false when the object is empty.
  bool read(Polygon &p) const {
    // An object counts as empty when bit 1 of FLAGS is clear or VERTICES names no live heap
    // variable. Dropping the arrays is therefore enough to empty it, with FLAGS left alone. In
    // that case p is not touched.
    KWO_HEAPVAR *v = heap("VERTICES");
    if (!(*flags() & 1) || !v) return false;
    p.xy = elements<double>(&v->value, TYP_DOUBLE);
    if (KWO_HEAPVAR *h = heap("PARTS")) p.parts = elements<KWO_LONG>(&h->value, TYP_LONG);
    if (KWO_HEAPVAR *h = heap("HOLES")) {
      p.holes = elements<KWO_LONG>(&h->value, TYP_LONG);
      p.has_holes = true;
    }
    return true;
  }
  void write(const Polygon &p) const {
    // No vertices means an empty polygon, which is stored as three null tags rather than as
    // zero-length arrays.
    if (p.xy.empty()) {
      drop_all();
      return;
    }
    replace("VERTICES", new_pointer<double>(TYP_DOUBLE, p.xy, true));
    replace("PARTS", new_pointer<KWO_LONG>(TYP_LONG, p.parts, false));
    replace("HOLES", new_pointer<KWO_LONG>(TYP_LONG, p.holes, false));
  }
};

// Every method gets at its instance data through here, with argv[0] as the object.
Object self_object(KWO_VARIABLE *self) { return Object{kwo_module::ClassPart::of(g_class, kClass, self)}; }

// The [start, end) vertex range of every part; a bad PARTS vector is
// reported with the given text.
std::vector<std::pair<KWO_MEMINT, KWO_MEMINT>> ranges(const std::vector<KWO_LONG> &parts, KWO_MEMINT n,
                                                      const char *bad) {
  std::vector<std::pair<KWO_MEMINT, KWO_MEMINT>> r;
  // No PARTS vector means one part covering all the vertices.
  if (parts.empty()) {
    r.emplace_back(0, n);
    return r;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    // A part ends where the next one starts, and the last ends at n. With parts {0, 5} and n = 9
    // the ranges are [0, 5) and [5, 9).
    KWO_MEMINT s = parts[i], e = i + 1 < parts.size() ? parts[i + 1] : n;
    // Starts must lie in 0 to n - 1 and strictly increase, so no range is empty and callers may
    // read its first vertex. Parts {0, 5, 5} fail at the second entry, where start and end are
    // both 5.
    if (s < 0 || s >= n || s >= e) fail(bad);
    r.emplace_back(s, e);
  }
  return r;
}
const char *kBadProperty = "Illegal Value in PARTS property";

// ---- INIT, SETPROPERTY, GETPROPERTY, RESET, CLEANUP

// The three array keywords: variables handed over (INIT, SETPROPERTY) or
// output variables (GETPROPERTY).
struct ArrayKw {
  int kw_free;
  KWO_VARIABLE *holes;
  KWO_VARIABLE *parts;
  KWO_VARIABLE *vertices;
};
#define ARRAY_KW(kind)                                                                              \
  {{"HOLES", TYP_UNDEFINED, 1, (kind) | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(ArrayKw, holes)},       \
   {"PARTS", TYP_UNDEFINED, 1, (kind) | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(ArrayKw, parts)},       \
   {"VERTICES", TYP_UNDEFINED, 1, (kind) | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(ArrayKw, vertices)}, \
   {nullptr, 0, 0, 0, nullptr, nullptr}}
KWO_KWDEF set_kw[] = ARRAY_KW(KWO_KWF_INPUT_VAR);
KWO_KWDEF get_kw[] = ARRAY_KW(KWO_KWF_OUTPUT);
#undef ARRAY_KW

// Checks the given arrays (HOLES, PARTS, then VERTICES, a positional vertex
// array standing in for a missing VERTICES keyword) and then stores them.
// When several are wrong the earlier errors are shown as information and the
// last ends the call; nothing is stored then.
void set_arrays(const Object &o, const ArrayKw &kw, KWO_VARIABLE *positional) {
  // The keyword wins when both it and the positional array are given.
  KWO_VARIABLE *verts = kw.vertices ? kw.vertices : positional;
  struct Err {
    int code;
    std::string a;
  };
  // Problems are collected first instead of being reported where they are found, because the first
  // long jump would hide the rest. Code 0 stands for the "not an array" case.
  std::vector<Err> errs;
  for (KWO_VARIABLE *v : {kw.holes, kw.parts})
    if (v && !(v->flags & VAR_ARRAY)) errs.push_back({0, ""}), errs.back().a = KWO_VarName(v);
  if (verts) {
    if (!(verts->flags & VAR_ARRAY) || verts->value.arr->n_dim != 2 || verts->value.arr->dim[0] != 2)
      errs.push_back({KWO_M_ARRAY_BADDIMS, KWO_VarName(verts)});
    else if (verts->value.arr->dim[1] < 3)
      errs.push_back({KWO_M_GR2_INSUFFVERTS, ""});
  }
  auto issue = [](const Err &e, int action) {
    if (e.code == 0) KWO_Message(KWO_M_NOTARRAY, action, e.a.c_str());
    else if (e.code == KWO_M_ARRAY_BADDIMS) KWO_Message(e.code, action, "[2, n]", e.a.c_str());
    else KWO_Message(e.code, action, 3);
  };
  if (!errs.empty()) {
    // With three errors the first two are issued as information and the third as the long jump, so
    // control does not get past this block when anything was wrong.
    for (size_t i = 0; i + 1 < errs.size(); ++i) issue(errs[i], MSG_INFO);
    issue(errs.back(), MSG_LONGJMP);
  }
  // The arrays are stored without comparing them with each other. Whether PARTS fits the vertices
  // is tested by ranges when a measure, SIMPLIFY or a Boolean operation runs, and the number of
  // hole flags is tested in boolean_op.
  if (kw.holes) o.replace("HOLES", new_pointer<KWO_LONG>(TYP_LONG, elements<KWO_LONG>(kw.holes, TYP_LONG), false));
  if (kw.parts) {
    o.replace("PARTS", new_pointer<KWO_LONG>(TYP_LONG, elements<KWO_LONG>(kw.parts, TYP_LONG), false));
    *o.flags() |= 1;
  }
  if (verts) o.replace("VERTICES", new_pointer<double>(TYP_DOUBLE, elements<double>(verts, TYP_DOUBLE), true));
}

KWO_VARIABLE *poly_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  ArrayKw kw{};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, set_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  Object o = self_object(argv[0]);
  *o.part.field<KWO_INT>("KWOPOLYGEOM2DVERSION") = 1;
  *o.flags() = 1;
  // set_arrays stores through replace, which first looks up and deletes whatever id the tag holds,
  // so the tags have to be 0 before it runs.
  for (const char *t : {"VERTICES", "PARTS", "HOLES"}) *o.ptr(t) = 0;
  try {
    set_arrays(o, kw, n > 1 ? plain[1] : nullptr);
  } catch (...) {
    // Arrays already stored are released before the exception goes on, so a failed INIT does not
    // leave heap variables behind.
    o.drop_all();
    throw;
  }
  return KWO_GettmpLong(1);
}

void poly_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  ArrayKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, set_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  Object o = self_object(argv[0]);
  o.clear_restored();
  // Only the arrays given are replaced; the others keep their values. There is no positional
  // vertex array here.
  set_arrays(o, kw, nullptr);
}

void poly_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  ArrayKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, get_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  Object o = self_object(argv[0]);
  o.clear_restored();
  const std::pair<KWO_VARIABLE *, const char *> outs[] = {
      {kw.holes, "HOLES"}, {kw.parts, "PARTS"}, {kw.vertices, "VERTICES"}};
  for (const auto &[out, tag] : outs) {
    if (!out) continue;
    // The tags are read directly, without the FLAGS test that read makes. An output variable whose
    // tag names no heap variable is passed to KWO_Delvar so that it does not keep an earlier
    // value.
    if (KWO_HEAPVAR *h = o.heap(tag)) KWO_VarCopy(&h->value, out);
    else KWO_Delvar(out);
  }
}

void poly_reset(int, KWO_VARIABLE *argv[], char *) {
  Object o = self_object(argv[0]);
  o.clear_restored();
  // FLAGS stays as it is, so storing new vertices later is enough to make the object usable again.
  o.drop_all();
}

void poly_cleanup(int, KWO_VARIABLE *argv[], char *) { self_object(argv[0]).drop_all(); }

// ---- measures

struct MeasureKw {
  int kw_free;
  int inner_given;
  KWO_LONG inner;
  int outer_given;
  KWO_LONG outer;
  int signed_given;
  KWO_LONG is_signed;
};
// The third column is a mask matched against the one given by the caller: AREA passes 1 and LENGTH
// passes 2. INNERONLY and OUTERONLY carry 3 and serve both, while SIGNED carries 1 and belongs to
// AREA alone.
KWO_KWDEF measure_kw[] = {
    {"INNERONLY", TYP_LONG, 3, 0, KWO_KW_GIVEN2(MeasureKw, inner_given), KWO_KW_OFFSETOF2(MeasureKw, inner)},
    {"OUTERONLY", TYP_LONG, 3, 0, KWO_KW_GIVEN2(MeasureKw, outer_given), KWO_KW_OFFSETOF2(MeasureKw, outer)},
    {"SIGNED", TYP_LONG, 1, 0, KWO_KW_GIVEN2(MeasureKw, signed_given), KWO_KW_OFFSETOF2(MeasureKw, is_signed)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Sums f over the parts the INNERONLY/OUTERONLY keywords select.
template <typename F>
double over_parts(int argc, KWO_VARIABLE *argv[], char *argk, int mask, MeasureKw &kw, F f) {
  KWO_KWProcessByOffset(argc, argv, argk, measure_kw, nullptr, mask, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  // A keyword given as 0 counts as not set.
  const bool inner = kw.inner_given && kw.inner, outer = kw.outer_given && kw.outer;
  if (inner && outer) fail("Illegal keyword combination: set either INNERONLY or OUTERONLY, not both.");
  Polygon p;
  if (!self_object(argv[0]).read(p)) return 0;
  double sum = 0;
  auto rs = ranges(p.parts, p.n(), kBadProperty);
  for (size_t i = 0; i < rs.size(); ++i) {
    // Outer and inner go by position, not by the HOLES flags: part 0 is the outer ring and all
    // later parts are inner. With three parts, INNERONLY sums parts 1 and 2 and OUTERONLY only
    // part 0.
    if ((inner && i == 0) || (outer && i > 0)) continue;
    sum += f(p.xy.data() + 2 * rs[i].first, rs[i].second - rs[i].first);
  }
  return sum;
}

KWO_VARIABLE *poly_area(int argc, KWO_VARIABLE *argv[], char *argk) {
  MeasureKw kw{};
  double a = over_parts(argc, argv, argk, 1, kw, [](const double *v, KWO_MEMINT k) {
    double s = 0;
    for (KWO_MEMINT i = 0; i < k; ++i) {
      // The modulo joins the last vertex to the first, so open rings are measured as closed. If
      // the ring already repeats its first vertex, the extra edge has zero length and adds
      // nothing.
      KWO_MEMINT j = (i + 1) % k;
      // Shoelace formula with coordinates taken relative to the first vertex, which limits
      // cancellation when the polygon is far from the origin. For the unit square (0,0), (1,0),
      // (1,1), (0,1) the terms are 0, 1, 1, 0, giving 2 / 2 = 1. Clockwise rings come out
      // negative.
      s += (v[2 * i] - v[0]) * (v[2 * j + 1] - v[1]) - (v[2 * j] - v[0]) * (v[2 * i + 1] - v[1]);
    }
    return s / 2;
  });
  // kw was filled by over_parts through its reference. The absolute value is taken of the total,
  // not per part: a counter-clockwise 4 by 4 ring with a clockwise 1 by 1 hole gives 16 - 1 = 15.
  return KWO_GettmpDouble((kw.signed_given && kw.is_signed) ? a : std::fabs(a));
}

KWO_VARIABLE *poly_length(int argc, KWO_VARIABLE *argv[], char *argk) {
  MeasureKw kw{};
  return KWO_GettmpDouble(over_parts(argc, argv, argk, 2, kw, [](const double *v, KWO_MEMINT k) {
    double s = 0;
    // Only edges between stored neighbours are summed. The four corners of a unit square give 3,
    // and with the first corner repeated at the end they give 4.
    for (KWO_MEMINT i = 0; i + 1 < k; ++i) s += std::hypot(v[2 * i + 2] - v[2 * i], v[2 * i + 3] - v[2 * i + 1]);
    return s;
  }));
}

// ---- convex hull (Graham scan)

struct Pt {
  double x, y;
};

// Works on the vertices of all parts together and does not look at PARTS. The result runs
// counter-clockwise from the pivot and ends with the pivot again, so a plain square yields a [2,
// 5] array.
KWO_VARIABLE *poly_convexhull(int, KWO_VARIABLE *argv[], char *) {
  Polygon p;
  if (!self_object(argv[0]).read(p)) fail("__polygeom2dIndexStackPush:attempt to index outside of range");
  std::vector<Pt> pts(static_cast<size_t>(p.n()));
  for (size_t i = 0; i < pts.size(); ++i) pts[i] = {p.xy[2 * i], p.xy[2 * i + 1]};
  // Pivot: smallest y, then largest x.
  size_t piv = 0;
  // Taking the largest x among the lowest points puts every other point at an angle above 0 and up
  // to 180 degrees. With level points on both sides, opposite rays would have a cross product of 0
  // and the sort could not tell them apart.
  for (size_t i = 1; i < pts.size(); ++i)
    if (pts[i].y < pts[piv].y || (pts[i].y == pts[piv].y && pts[i].x > pts[piv].x)) piv = i;
  std::swap(pts[0], pts[piv]);
  const Pt o = pts[0];
  // Points strictly inside the quadrilateral of the extreme points (lowest,
  // rightmost, highest, leftmost) can never be on the hull: they are left
  // out before sorting.
  Pt ext[4] = {o, o, o, o};
  for (const Pt &q : pts) {
    if (q.x > ext[1].x) ext[1] = q;
    if (q.y > ext[2].y) ext[2] = q;
    if (q.x < ext[3].x) ext[3] = q;
  }
  auto inside = [&](const Pt &q) {
    for (int e = 0; e < 4; ++e) {
      const Pt &u = ext[e], &v = ext[(e + 1) % 4];
      // The extremes are in counter-clockwise order, so an inner point must lie strictly left of
      // all four edges. If two neighbouring extremes coincide, that edge gives 0 and no point is
      // discarded, which is still correct but saves no sorting.
      if ((v.x - u.x) * (q.y - u.y) - (v.y - u.y) * (q.x - u.x) <= 0) return false;
    }
    return true;
  };
  std::vector<Pt> rest;
  for (size_t i = 1; i < pts.size(); ++i)
    if ((pts[i].x != o.x || pts[i].y != o.y) && !inside(pts[i])) rest.push_back(pts[i]);
  auto cross = [&](const Pt &a, const Pt &b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
  auto dist = [&](const Pt &a) { return std::fabs(a.x - o.x) + std::fabs(a.y - o.y); };
  // By angle around the pivot (all points lie above it or level to its
  // left), nearer first along one ray; then of each ray only the farthest
  // point stays, which also drops exact duplicates.
  std::sort(rest.begin(), rest.end(), [&](const Pt &a, const Pt &b) {
    double g = cross(a, b);
    // For pivot (0,0), the points (1,1) and (-1,0) give 1*0 - 1*(-1) = 1, so (1,1) comes first.
    if (g != 0) return g > 0;
    return dist(a) < dist(b);
  });
  std::vector<Pt> m{o};
  for (size_t i = 0; i < rest.size(); ++i) {
    // The size test protects the pivot: measured from itself its cross product with any point is
    // 0, and it would be overwritten by the first one.
    if (m.size() > 1 && std::fabs(cross(m.back(), rest[i])) < kTiny) m.back() = rest[i];
    else m.push_back(rest[i]);
  }
  // Reached when all vertices coincide, since copies of the pivot were left out above.
  if (m.size() < 2) fail("__polygeom2dIndexStackPush:attempt to index outside of range");
  std::vector<Pt> st{m[0], m[1]};
  for (size_t i = 2; i < m.size(); ++i) {
    for (;;) {
      if (st.size() < 2) fail("__polygeom2dGrahamScan:error:stack has less than two elements");
      const Pt &t = st.back(), &s = st[st.size() - 2], &r = m[i];
      double c = (t.x - s.x) * (r.y - s.y) - (t.y - s.y) * (r.x - s.x);
      // A right turn at t removes it, while a straight run stays. For s = (2,2), t = (1,2), r =
      // (0,2) c is 0 and (1,2) is kept as a hull vertex. Points between the pivot and a farther
      // point on the same ray were already dropped.
      if (c >= 0 || std::fabs(c) < kTiny) break;
      st.pop_back();
    }
    st.push_back(m[i]);
  }
  if (st.back().x != o.x || st.back().y != o.y) st.push_back(o);
  KWO_MEMINT dims[2] = {2, static_cast<KWO_MEMINT>(st.size())};
  KWO_VARIABLE *t;
  auto *d = reinterpret_cast<double *>(KWO_MakeTempArray(TYP_DOUBLE, 2, dims, KWO_ARR_INI_NOP, &t));
  for (size_t i = 0; i < st.size(); ++i) d[2 * i] = st[i].x, d[2 * i + 1] = st[i].y;
  return t;
}

// ---- simplification (Douglas-Peucker)

const char *kPush = "__polygeom2dIndexStackPush:attempt to index outside of range";

// The kept vertices of one ring of k vertices (x, y pairs at v).
void simplify_ring(const double *v, KWO_MEMINT k, double tol2, std::vector<double> &out) {
  std::vector<char> keep(static_cast<size_t>(k), 0);
  keep[0] = keep[static_cast<size_t>(k - 1)] = 1;
  // A closed ring has equal first and last vertices, which would make a base line of zero length.
  // The scan then ends one vertex earlier, and the closing vertex survives through the keep flag
  // set above.
  KWO_MEMINT first_end = (k > 1 && v[0] == v[2 * (k - 1)] && v[1] == v[2 * (k - 1) + 1]) ? k - 2 : k - 1;
  std::vector<KWO_MEMINT> stack{first_end};
  KWO_MEMINT start = 0;
  while (!stack.empty()) {
    KWO_MEMINT end = stack.back();
    // Covers rings where the first span has no length, such as a single vertex with k = 1.
    if (start == end) break;
    const double sx = v[2 * start], sy = v[2 * start + 1];
    const double dx = v[2 * end] - sx, dy = v[2 * end + 1] - sy, dd = dx * dx + dy * dy;
    // With no vertex between, the end itself is the farthest at distance 0,
    // so a tolerance of 0 keeps pushing it until the stack is full.
    double best = 0;
    KWO_MEMINT far = end;
    for (KWO_MEMINT i = start + 1; i < end; ++i) {
      const double wx = v[2 * i] - sx, wy = v[2 * i + 1] - sy, od = wx * dx + wy * dy;
      double d2;
      // Distance is measured to the segment, not to the infinite line. From (0,0) to (4,0), the
      // vertex (1,2) has od = 4, dd = 16, f = 0.25 and d2 = 4, while (5,1) has od = 20, lies past
      // the end and gets d2 = 2. A zero-length segment has od = 0 and ends up here, so the
      // division by dd is not reached.
      if (od <= 0 || std::fabs(od) < kTiny) {
        d2 = wx * wx + wy * wy;
      } else if (dd <= od || std::fabs(dd - od) < kTiny) {
        const double ex = v[2 * i] - v[2 * end], ey = v[2 * i + 1] - v[2 * end + 1];
        d2 = ex * ex + ey * ey;
      } else {
        const double f = od / dd, px = wx - dx * f, py = wy - dy * f;
        d2 = px * px + py * py;
      }
      // The first vertex in between always replaces the default of end, even at distance 0. Later
      // ones must be farther by more than kTiny, so ties keep the earlier vertex.
      if (i == start + 1 || d2 - best > kTiny) best = d2, far = i;
    }
    // Both sides are squared. A vertex exactly at the tolerance is kept: with tolerance 2 and d2 =
    // 4 the test is 4 <= 4 and the span is split there.
    if (tol2 <= best) {
      if (static_cast<KWO_MEMINT>(stack.size()) >= k) fail(kPush);
      stack.push_back(far);
    } else {
      stack.pop_back();
      // The accepted end becomes the new start, and the next pass goes on to the end index now on
      // top of the stack.
      start = end;
      keep[static_cast<size_t>(end)] = 1;
    }
  }
  for (KWO_MEMINT i = 0; i < k; ++i)
    if (keep[static_cast<size_t>(i)]) out.push_back(v[2 * i]), out.push_back(v[2 * i + 1]);
}

struct SimplifyKw {
  int kw_free;
  KWO_VARIABLE *min_points;
};
KWO_KWDEF simplify_kw[] = {{"MIN_NUM_POINTS", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr,
                            KWO_KW_OFFSETOF2(SimplifyKw, min_points)},
                           {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *poly_simplify(int argc, KWO_VARIABLE *argv[], char *argk) {
  SimplifyKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, simplify_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  Object o = self_object(argv[0]);
  const std::vector<double> tv = elements<double>(argv[1], TYP_DOUBLE);
  // Only the first element counts. Because the tolerance is squared before use, its sign has no
  // effect.
  const double tol = tv.empty() ? 0 : tv[0];
  KWO_LONG min_points = 0;
  if (kw.min_points) {
    auto m = elements<KWO_LONG>(kw.min_points, TYP_LONG);
    if (!m.empty()) min_points = m[0];
  }
  Polygon p;
  if (!o.read(p)) return KWO_GettmpLong(1);  // nothing to simplify
  Polygon q;
  auto rs = ranges(p.parts, p.n(), kBadProperty);
  for (size_t i = 0; i < rs.size(); ++i) {
    q.parts.push_back(static_cast<KWO_LONG>(q.xy.size() / 2));
    // Flags are rebuilt from position, first part 0 and the others 1, and replace any stored
    // HOLES.
    q.holes.push_back(i == 0 ? 0 : 1);
    const double *v = p.xy.data() + 2 * rs[i].first;
    KWO_MEMINT k = rs[i].second - rs[i].first;
    // Parts with fewer vertices than MIN_NUM_POINTS are copied unchanged: a limit of 5 leaves a
    // ring of 4 alone but simplifies one of 5. Without the keyword the limit is 0 and every part
    // is simplified.
    if (k < min_points) q.xy.insert(q.xy.end(), v, v + 2 * k);
    else simplify_ring(v, k, tol * tol, q.xy);
  }
  o.write(q);
  return KWO_GettmpLong(1);
}

// ---- Boolean operations

enum Op { kUnion, kIntersection, kDifference, kInverseDifference, kXor };

// Scaling between doubles and Clipper's integers: a power of two that puts
// the largest coordinate of both operands near 2^53, exact both ways.
double scale_for(const std::vector<double> &a, const std::vector<double> &b) {
  double m = 0;
  for (double v : a) m = std::max(m, std::fabs(v));
  for (double v : b) m = std::max(m, std::fabs(v));
  // Zero and infinity have no useful binary exponent, so the coordinates are then left unscaled.
  if (m == 0 || !std::isfinite(m)) return 1;
  int e;
  std::frexp(m, &e);  // m < 2^e
  // For m = 100, frexp gives e = 7, since 100 < 128, and the scale is 2^46. The scaled maximum is
  // about 7.0e15, below 2^53. Both operands must use the same scale, or their coordinates would no
  // longer match.
  return std::ldexp(1.0, 53 - e);
}

ClipperLib::Paths to_paths(const Polygon &p, const std::vector<std::pair<KWO_MEMINT, KWO_MEMINT>> &rs,
                           double scale) {
  ClipperLib::Paths out;
  for (const auto &[s, e] : rs) {
    ClipperLib::Path path;
    // The scaled value is rounded to the nearest integer, so digits finer than one unit of the
    // common scale are lost on small coordinates.
    for (KWO_MEMINT i = s; i < e; ++i)
      path.emplace_back(static_cast<ClipperLib::cInt>(std::llround(p.xy[2 * i] * scale)),
                        static_cast<ClipperLib::cInt>(std::llround(p.xy[2 * i + 1] * scale)));
    out.push_back(std::move(path));
  }
  return out;
}

void boolean_op(int argc, KWO_VARIABLE *argv[], Op op) {
  Object o = self_object(argv[0]);
  KWO_VARIABLE *verts = argv[1];
  vertices_ok(verts, MSG_LONGJMP);
  Polygon arg;
  arg.xy = elements<double>(verts, TYP_DOUBLE);
  if (argc > 2) arg.parts = elements<KWO_LONG>(argv[2], TYP_LONG);
  if (argc > 3) arg.holes = elements<KWO_LONG>(argv[3], TYP_LONG);
  Polygon self;
  bool has = o.read(self);
  // This count is checked before the test for an empty object, so leftover hole flags that do not
  // fit are reported even without vertices. A missing PARTS counts as one part.
  if (KWO_HEAPVAR *h = o.heap("HOLES")) {
    KWO_MEMINT n_parts = 1;
    if (KWO_HEAPVAR *pp = o.heap("PARTS")) n_parts = n_elements(&pp->value);
    if (n_elements(&h->value) != n_parts) fail("Incorrect number of hole flags");
  }
  if (!has) return;
  auto rs_self = ranges(self.parts, self.n(), kBadProperty);
  auto rs_arg = ranges(arg.parts, arg.n(), "Illegal Value in PARTS argument");
  // The flags are only counted here; their values are not passed to Clipper, where nesting of the
  // rings alone decides what is a hole.
  if (argc > 3 && argc > 2 && arg.holes.size() != arg.parts.size()) fail("Incorrect number of hole flags");

  // Even-odd fill decides what is inside, as for the hole flags on input.
  const double scale = scale_for(self.xy, arg.xy);
  ClipperLib::Paths subject = to_paths(self, rs_self, scale), clip = to_paths(arg, rs_arg, scale);
  // Clipper's difference is subject minus clip. Swapping the operands gives argument minus object,
  // and the type selection below then falls through to the same ctDifference.
  if (op == kInverseDifference) std::swap(subject, clip);
  ClipperLib::ClipType type = op == kUnion          ? ClipperLib::ctUnion
                              : op == kIntersection ? ClipperLib::ctIntersection
                              : op == kXor          ? ClipperLib::ctXor
                                                    : ClipperLib::ctDifference;
  // The tree form of the result is used because its nodes know their nesting, which IsHole needs.
  ClipperLib::PolyTree tree;
  try {
    ClipperLib::Clipper c;
    c.AddPaths(subject, ClipperLib::ptSubject, true);
    c.AddPaths(clip, ClipperLib::ptClip, true);
    c.Execute(type, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  } catch (const std::exception &e) {
    // C++ exceptions from Clipper are turned into an interpreter message here so that they do not
    // leave the method.
    fail(e.what());
  }
  // Every ring of the result, closed by its first vertex, with the
  // clipper's hole flag.
  Polygon r;
  // The walk visits nested nodes too, so holes and islands inside holes become parts of their own,
  // each after the ring that encloses it. A square with a square hole gives parts {0, 5} and holes
  // {0, 1}.
  for (ClipperLib::PolyNode *n = tree.GetFirst(); n; n = n->GetNext()) {
    if (n->Contour.empty()) continue;
    r.parts.push_back(static_cast<KWO_LONG>(r.xy.size() / 2));
    r.holes.push_back(n->IsHole() ? 1 : 0);
    for (const auto &pt : n->Contour) r.xy.push_back(pt.X / scale), r.xy.push_back(pt.Y / scale);
    // Clipper contours do not repeat their first vertex. Adding it makes LENGTH include the
    // closing edge of a result.
    r.xy.push_back(n->Contour[0].X / scale), r.xy.push_back(n->Contour[0].Y / scale);
  }
  // An empty result, such as the intersection of two disjoint squares, leaves the object empty.
  // The old polygon is replaced only at this point, after the operation has run.
  o.write(r);
}

void poly_union(int argc, KWO_VARIABLE *argv[], char *) { boolean_op(argc, argv, kUnion); }
void poly_intersection(int argc, KWO_VARIABLE *argv[], char *) { boolean_op(argc, argv, kIntersection); }
void poly_difference(int argc, KWO_VARIABLE *argv[], char *) { boolean_op(argc, argv, kDifference); }
void poly_inversedifference(int argc, KWO_VARIABLE *argv[], char *) { boolean_op(argc, argv, kInverseDifference); }
void poly_exclusiveor(int argc, KWO_VARIABLE *argv[], char *) { boolean_op(argc, argv, kXor); }

// ---- tables

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
// Set on every entry, which is why each routine takes the argk parameter, even those that ignore
// it.
constexpr uint32_t KW = KWO_SYSFUN_DEF_F_KEYWORDS;
// The two numbers are the least and greatest argument counts, with the object itself included:
// INIT takes 1 or 2, the second being the vertex array.
KWO_SYSFUN_DEF2 functions[] = {
    {FN(poly_area), "KWOPOLYGEOM2D::AREA", 1, 1, KW, nullptr},
    {FN(poly_convexhull), "KWOPOLYGEOM2D::CONVEXHULL", 1, 1, KW, nullptr},
    {FN(poly_init), "KWOPOLYGEOM2D::INIT", 1, 2, KW, nullptr},
    {FN(poly_length), "KWOPOLYGEOM2D::LENGTH", 1, 1, KW, nullptr},
    {FN(poly_simplify), "KWOPOLYGEOM2D::SIMPLIFY", 2, 2, KW, nullptr},
};
// The Boolean operations take 2 to 4 arguments: object, vertices, then optional parts and hole
// flags. boolean_op reads argv[1] without testing argc because of this minimum.
KWO_SYSFUN_DEF2 procedures[] = {
    {FN(poly_cleanup), "KWOPOLYGEOM2D::CLEANUP", 1, 1, KW, nullptr},
    {FN(poly_difference), "KWOPOLYGEOM2D::DIFFERENCE", 2, 4, KW, nullptr},
    {FN(poly_exclusiveor), "KWOPOLYGEOM2D::EXCLUSIVEOR", 2, 4, KW, nullptr},
    {FN(poly_getproperty), "KWOPOLYGEOM2D::GETPROPERTY", 1, 1, KW, nullptr},
    {FN(poly_intersection), "KWOPOLYGEOM2D::INTERSECTION", 2, 4, KW, nullptr},
    {FN(poly_inversedifference), "KWOPOLYGEOM2D::INVERSEDIFFERENCE", 2, 4, KW, nullptr},
    {FN(poly_reset), "KWOPOLYGEOM2D::RESET", 1, 1, KW, nullptr},
    {FN(poly_setproperty), "KWOPOLYGEOM2D::SETPROPERTY", 1, 1, KW, nullptr},
    {FN(poly_union), "KWOPOLYGEOM2D::UNION", 2, 4, KW, nullptr},
};
#undef FN

kwo_module::Structure structures[] = {{kClass, class_tags, true, nullptr, &g_class}};

const kwo_module::Spec spec{structures, KWO_MODULE_COUNT(structures), nullptr, "KWO_MBLK_POLYGEOM2D",
                            messages,   KWO_MODULE_COUNT(messages),   &g_block, nullptr,
                            functions,  KWO_MODULE_COUNT(functions),  procedures, KWO_MODULE_COUNT(procedures)};

}  // namespace

KWO_MODULE_ENTRY(spec)
