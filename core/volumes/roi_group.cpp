// KWOanROIGroup: a container of regions of one TYPE with joint ranges, the
// transforms applied to every member, a joint mask over groups of parallel
// planes, containment against a stack of slices, and a mesh stitched
// through parallel closed contours with tessellated caps.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kwo/collections.h"
#include "kwo/tess.h"
#include "roi_int.h"

using og::Tmp;
using namespace roi;

namespace {
KWO_HVID *gref(KWO_HEAPVAR *g, const char *tag) { return og::ref(g, tag); }
}  // namespace

// Members in container order. A node whose heap variable is missing ends
// the walk; a member object that no longer exists is passed over, and
// *vanished tells that one was met.
std::vector<Rec> roi::members(KWO_HEAPVAR *g, bool *vanished) {
  // id moves on to the next node before the member is tested, so the continue below passes over a
  // lost object instead of meeting the same node again.
  std::vector<Rec> out;
  if (vanished) *vanished = false;
  for (KWO_HVID id = *gref(g, "PHEAD"); id;) {
    KWO_HEAPVAR *node = KWO_HeapVarHashFind(id);
    if (!node || !(node->value.flags & VAR_STRUCT)) break;
    KWO_HVID obj = *og::ref(node, "OOBJ");
    id = *og::ref(node, "PNEXT");
    KWO_HEAPVAR *m = obj ? KWO_HeapVarHashFind(obj) : nullptr;
    if (!m || !KWO_ogIsA(obj, "KWOANROI")) {
      if (vanished) *vanished = true;
      continue;
    }
    // DATA is settled first and the record is taken afterwards, the same order as in
    // transform_target.
    og_attr::settle(m, {"DATA"});
    out.push_back(rec_of(m));
  }
  return out;
}

namespace {

KWO_OG_TABLE *g_get = nullptr, *g_mesh = nullptr;

// Returns a pointer to the minimum and maximum stored in the group itself, so writing through it
// updates the object. k is 0, 1 or 2 for x, y or z.
double *grange(KWO_HEAPVAR *g, int k) {
  static const char *const tags[3] = {"ROIGROUP_XRANGE", "ROIGROUP_YRANGE", "ROIGROUP_ZRANGE"};
  return static_cast<double *>(KWO_ogTag(g, tags[k]));
}

KWO_LONG nlist(KWO_HEAPVAR *g) { return *og::lng(g, "NLIST"); }

KWO_HEAPVAR *group_self(KWO_VARIABLE *self) { return KWO_ogSelf(self); }

// ---- INIT, CLEANUP, ADD, GETPROPERTY

KWO_VARIABLE *grp_init(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *g = group_self(argv[0]);
  // If setup fails, the container is cleaned up before the error is raised.
  if (!group_init(g)) {
    KWO_kwoContainerCleanup(g, MSG_INFO, nullptr);
    KWO_Message(KWO_M_OBJREF_BAD, MSG_LONGJMP, "KWOanROIGroup");
  }
  return KWO_GettmpLong(1);
}

void grp_cleanup(int, KWO_VARIABLE *argv[], char *) {
  KWO_kwoContainerCleanup(group_self(argv[0]), MSG_LONGJMP, nullptr);
}

// Every object is checked before KWO_ContainerAdd runs, so one unsuitable object in an array keeps
// all of them out. Adding types 2, 2, 1 to an empty group stops at the third and adds none.
void grp_add(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *g = group_self(argv[0]);
  KWO_VARIABLE *objs = argc > 1 ? argv[1] : nullptr;
  if (!objs || objs->type != TYP_OBJREF) KWO_MessageVE_REQOBJREF(objs ? objs : argv[0], MSG_LONGJMP);
  std::vector<Rec> cur = members(g);
  bool have_ref = !cur.empty();
  KWO_LONG ref_type = have_ref ? *cur[0].type : 0;
  for (KWO_HVID id : og::objrefs(objs)) {
    KWO_ObjValidate(id, MSG_LONGJMP);
    if (!KWO_ogIsA(id, "KWOANROI")) KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, "1", "KWOanROI");
    KWO_LONG t = *og::lng(KWO_ogObject(id), "TYPE");
    if (have_ref && t != ref_type) KWO_Message(KWO_M_ROI_INCOMPATTYPES, MSG_LONGJMP);
    // In an empty group the first new object sets the type that the others must match.
    if (!have_ref) have_ref = true, ref_type = t;
  }
  KWO_ContainerAdd(argc, argv, argk);
}

// Merges the members' ranges into the group's. If a member object has vanished it returns 0 and
// leaves both the stored ranges and the stale bit as they were. A group without members gets
// zeros.
int update_ranges_group(KWO_HEAPVAR *g) {
  bool vanished = false;
  std::vector<Rec> ms = members(g, &vanished);
  if (vanished) return 0;
  double acc[6] = {0, 0, 0, 0, 0, 0};
  bool first = true;
  for (Rec &r : ms) {
    // A member's own ranges have to be current before they are merged, since the transforms only
    // mark them stale.
    if (*r.flags & kRangesStale) update_ranges(r);
    const double *rg[3] = {r.xr, r.yr, r.zr};
    for (int k = 0; k < 3; k++) {
      // The first member supplies the starting bounds. Starting from the zeros in acc would
      // wrongly pull the origin into the range. Members spanning 0..5 and 3..9 give 0..9.
      if (first) {
        acc[2 * k] = rg[k][0], acc[2 * k + 1] = rg[k][1];
        continue;
      }
      if (!(rg[k][0] > acc[2 * k])) acc[2 * k] = rg[k][0];
      if (!(rg[k][1] < acc[2 * k + 1])) acc[2 * k + 1] = rg[k][1];
    }
    first = false;
  }
  for (int k = 0; k < 3; k++) grange(g, k)[0] = acc[2 * k], grange(g, k)[1] = acc[2 * k + 1];
  *og::lng(g, "KWOANROIGROUPFLAGS") &= ~1;
  return 1;
}

KWO_VARIABLE *range_of(KWO_HEAPVAR *g, int k) {
  KWO_LONG *flags = og::lng(g, "KWOANROIGROUPFLAGS");
  // Bit 0 is the stale mark. A successful update clears it, so asking for several ranges in one
  // call computes them once.
  if (*flags & 1) update_ranges_group(g);
  KWO_VARIABLE *v = nullptr;
  auto *d = reinterpret_cast<double *>(KWO_MakeTempVector(TYP_DOUBLE, 2, KWO_ARR_INI_NOP, &v));
  d[0] = grange(g, k)[0], d[1] = grange(g, k)[1];
  return v;
}
KWO_VARIABLE *get_gx(KWO_HEAPVAR *g, KWO_VARIABLE *, KWO_OG_CALL *) { return range_of(g, 0); }
KWO_VARIABLE *get_gy(KWO_HEAPVAR *g, KWO_VARIABLE *, KWO_OG_CALL *) { return range_of(g, 1); }
KWO_VARIABLE *get_gz(KWO_HEAPVAR *g, KWO_VARIABLE *, KWO_OG_CALL *) { return range_of(g, 2); }

const KWO_OG_PROP g_props[] = {{"ROIGROUP_XRANGE", KWO_OG_GET, nullptr, get_gx},
                               {"ROIGROUP_YRANGE", KWO_OG_GET, nullptr, get_gy},
                               {"ROIGROUP_ZRANGE", KWO_OG_GET, nullptr, get_gz},
                               {"ALL", KWO_OG_GET, nullptr, nullptr},
                               {nullptr, 0, nullptr, nullptr}};
const char *const g_all_tags[] = {"ROIGROUP_XRANGE", "ROIGROUP_YRANGE", "ROIGROUP_ZRANGE", nullptr};

void grp_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *g = group_self(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_get, argc, argv, argk, KWO_OG_GET, plain);
  // Every read starts from fresh ranges; the first request computes them.
  *og::lng(g, "KWOANROIGROUPFLAGS") |= 1;
  KWO_ogAnswer(&call, g, g_props);
  if (KWO_VARIABLE *all = KWO_ogKw(&call, "ALL")) KWO_VarCopy(KWO_ogAll(&call, g, g_all_tags), all);
}

// ---- transforms

// The members whose store exists (a missing store is reported and passed over).
std::vector<Rec> movable(KWO_HEAPVAR *g) {
  std::vector<Rec> out;
  for (Rec &r : members(g)) {
    if (!store(r)) {
      KWO_Message(KWO_M_OBJREF_BAD, MSG_RET, *r.data ? "KWOanROI data" : "<NullObject>");
      continue;
    }
    // Only precision codes 0 and 1 have a vertex layout the kernels can handle. Other members are
    // left out without a message.
    if (*r.prec == 0 || *r.prec == 1) out.push_back(r);
  }
  return out;
}

// Only the member count is tested. A group whose members all lack a store still has its arguments
// read, and then movable returns nothing to move.
bool group_ready(KWO_VARIABLE *self) { return nlist(group_self(self)) > 0; }
std::vector<Rec> group_targets(KWO_VARIABLE *self) { return movable(group_self(self)); }

void grp_rotate(int argc, KWO_VARIABLE *argv[], char *argk) {
  motion_method(Motion::kRotate, argc, argv, argk, group_ready, group_targets);
}
void grp_scale(int argc, KWO_VARIABLE *argv[], char *argk) {
  motion_method(Motion::kScale, argc, argv, argk, group_ready, group_targets);
}
void grp_translate(int argc, KWO_VARIABLE *argv[], char *argk) {
  motion_method(Motion::kTranslate, argc, argv, argk, group_ready, group_targets);
}

// ---- orders

// Offset order relative to a reference plane: the plane constant, negated
// for a normal pointing the other way; larger first.
double offset_key(const Rec &r, const double *ref) {
  // With reference normal (0,0,1), the plane z = 5 has constant -5. The same plane stored with
  // normal (0,0,-1) has constant 5, which is negated to the same key. As larger keys come first, z
  // = 2 (key -2) precedes z = 5, and the order runs along the reference normal.
  for (int k = 0; k < 3; k++)
    if (std::fabs(r.plane[k] - ref[k]) > 1e-8) return -r.plane[3];
  return r.plane[3];
}
void sort_by_offset(std::vector<Rec> &v) {
  if (v.empty()) return;
  // The reference normal is copied out because the sort moves v[0] while the comparator still
  // needs a fixed direction. Being stable, the sort keeps container order among members at the
  // same offset.
  const double ref[3] = {v[0].plane[0], v[0].plane[1], v[0].plane[2]};
  std::stable_sort(v.begin(), v.end(),
                   [&](const Rec &a, const Rec &b) { return offset_key(a, ref) > offset_key(b, ref); });
}

// Planes may be stale after a transform, so this has to run before normals or offsets are
// compared.
void refit(std::vector<Rec> &v) {
  for (Rec &r : v)
    if (store(r)) settle_plane(r);
}

}  // namespace


namespace {

KWO_VARIABLE *grp_computemask(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, mask_table(), argc, argv, argk, KWO_OG_SET, plain);
  KWO_HEAPVAR *g = group_self(argv[0]);
  MaskSetup m;
  mask_setup(&call, m);
  // A temporary mask is owned by the guard until finish releases it as the result. A named
  // variable is returned as it is and never owned here.
  Tmp target(m.target && (m.target->flags & VAR_TEMPORARY) ? m.target : nullptr);
  MaskBuffers b;
  auto finish = [&]() -> KWO_VARIABLE * {
    if (m.run_length) return b.runs.result();
    return target.v ? target.release() : m.target;
  };
  std::vector<Rec> all = members(g);
  if (all.empty()) return finish();
  KWO_AN_RASTER ra = make_raster(m, b, m.rule == 1 || m.rule == 2);
  // Plane groups: members whose normals are parallel to a group's first.
  refit(all);
  std::vector<std::vector<Rec>> groups;
  for (Rec &r : all) {
    auto it = std::find_if(groups.begin(), groups.end(), [&](const std::vector<Rec> &pg) {
      return is_parallel(pg[0].plane, r.plane);
    });
    if (it == groups.end()) groups.push_back({r});
    else it->push_back(r);
  }
  // Run-length output is produced one row at a time, which needs a full pass over the groups for
  // every row. A plain mask is filled in a single pass, with row set to -1.
  const int64_t passes = m.run_length ? m.height : 1;
  std::vector<KWO_AN_EDGE *> lists;
  // Releases the edge lists still held in the vector on whichever path the function is left.
  // Entries removed by clear() are no longer its concern.
  struct FreeLists {
    std::vector<KWO_AN_EDGE *> &l;
    ~FreeLists() {
      for (KWO_AN_EDGE *&e : l) KWO_anFreeEdgeList(&e);
    }
  } free_lists{lists};
  for (int64_t pass = 0; pass < passes; pass++) {
    const int64_t row = m.run_length ? pass : -1;
    // The group is copied on purpose: sorting works on the copy and leaves the grouping untouched
    // for later passes.
    for (std::vector<Rec> pg : groups) {
      sort_by_offset(pg);
      lists.clear();
      // Section points of single- and double-precision members are paired
      // within their own list only.
      std::vector<double> cross[2];
      // Members i to j-1 have equal offsets and so form one slice; keys 5, 5, 3 give slices of two
      // and one. The points where a slice crosses the mask plane are gathered over all its members
      // and marked together, so contours sharing a plane are treated as one shape.
      for (size_t i = 0; i < pg.size();) {
        size_t j = i + 1;
        const double ref[3] = {pg[i].plane[0], pg[i].plane[1], pg[i].plane[2]};
        while (j < pg.size() && offset_key(pg[j], ref) == offset_key(pg[j - 1], ref)) j++;
        int type = *pg[i].type;
        for (size_t k = i; k < j; k++) {
          Rec &r = pg[k];
          if (!*r.data) continue;
          if (!store(r)) {
            KWO_Message(KWO_M_OBJREF_BAD, MSG_RET, "KWOanROI data");
            continue;
          }
          if (*r.prec != 0 && *r.prec != 1) continue;
          // A region lying in the mask plane is drawn according to its type. Any other region
          // contributes only the points where it cuts that plane.
          if (coplanar(m, r.plane)) {
            if (*r.type == 0) mark_points(r, m, ra, row);
            else if (*r.type == 1) draw_path(r, m, ra, row);
            else if (*r.type == 2) {
              // The index passed in is the position the list will take in lists. When no list
              // comes back nothing is pushed and the next polygon reuses the index.
              if (KWO_AN_EDGE *e = polygon_list(r, m, ra, static_cast<int32_t>(lists.size()),
                                                (*r.flags & kInterior) != 0))
                lists.push_back(e);
            }
          } else {
            section_points(r, m, cross[*r.prec == 1 ? 1 : 0]);
          }
        }
        for (std::vector<double> &c : cross) {
          if (!c.empty()) mark_section(c, m, ra, type, row);
          c.clear();
        }
        i = j;
      }
      // Without polygon edges scan_lists is not called, so in run-length mode the row has to be
      // encoded here for points, paths and sections to reach the output.
      if (lists.empty()) {
        if (m.run_length) encode_row(m, b, row);
      } else {
        // In run-length mode only the current row is scanned, otherwise rows 0 to height - 1.
        scan_lists(lists.data(), static_cast<int>(lists.size()), m, b, ra, m.run_length ? row : 0,
                   m.run_length ? row : m.height - 1);
        lists.clear();
      }
    }
  }
  return finish();
}

KWO_VARIABLE *grp_containspoints(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *g = group_self(argv[0]);
  Points p = read_points(argc - 1, argv + 1);
  std::vector<KWO_UINT> codes(static_cast<size_t>(p.n), 0);
  std::vector<Rec> recs = members(g);
  refit(recs);
  // Each plane is checked against its predecessor in container order. The projection onto the
  // nearest slice only makes sense for a parallel stack.
  for (size_t j = 1; j < recs.size(); j++)
    if (!is_parallel(recs[j - 1].plane, recs[j].plane)) KWO_Message(KWO_M_ROI_NOTPARALLELPLANES, MSG_LONGJMP);
  if (recs.empty()) return codes_result(p, codes);
  // Orders the slices by plane constant, largest first, with the normal components as
  // tie-breakers. For normals along +z this runs from low z to high z, and slices in the same
  // plane become neighbours.
  std::stable_sort(recs.begin(), recs.end(), [](const Rec &a, const Rec &b) {
    for (int k : {3, 2, 1, 0})
      if (a.plane[k] != b.plane[k]) return a.plane[k] > b.plane[k];
    return false;
  });
  const size_t count = recs.size();
  for (int64_t i = 0; i < p.n; i++) {
    double P[3] = {p.xyz[3 * i], p.xyz[3 * i + 1], p.xyz[3 * i + 2]};
    auto dist = [&](size_t j) {
      // The normal is a unit vector, so this is the signed distance from the point to the slice.
      const double *pl = recs[j].plane;
      return pl[0] * P[0] + pl[1] * P[1] + pl[2] * P[2] + pl[3];
    };
    std::vector<double> d(count);
    for (size_t j = 0; j < count; j++) d[j] = dist(j);
    // Finds the nearest plane and the run w..v of slices lying in it. For planes z = 0, 0, 3 with
    // normals +z and a point at z = 1, d is 1, 1, -2: best is 1, the run covers slices 0 and 1,
    // and the change of sign sets straddle.
    double best = d[0], prev = d[0];
    size_t w = 0, v = 0;
    bool run = true, straddle = false;
    for (size_t j = 1; j < count; j++) {
      // The slice lies in the same plane as the one before it. It extends the run only while run
      // is still true, that is, while no farther plane has come after the best one.
      if (std::fabs(d[j] - d[j - 1]) <= 1e-8) {
        if (run) v = j;
        continue;
      }
      // Only a strictly nearer plane replaces the best, so a point midway between two slices goes
      // to the earlier one.
      if (std::fabs(best) > std::fabs(d[j])) best = d[j], w = v = j, run = true;
      else run = false;
      if ((prev < 0 && d[j] > 0) || (prev > 0 && d[j] < 0)) straddle = true;
      prev = d[j];
    }
    // A point off the nearest plane is moved onto it along the normal before the contour test.
    // Before that, a point beyond either end of the stack, with no slice on its other side, is
    // left at code 0: for planes z = 0 and 3, a point at z = -1 is outside.
    if (std::fabs(best) > 1e-8) {
      if ((w == 0 || v == count - 1) && !straddle) continue;
      for (int k = 0; k < 3; k++) P[k] -= best * recs[w].plane[k];
    }
    KWO_UINT code = 0;
    int64_t inside = 0, holes = 0;
    // Only the slices of the nearest plane are tested. Codes 2 and 3 settle the answer at once,
    // while code 1 is weighed against the holes below.
    for (size_t j = w; j <= v; j++) {
      Rec &r = recs[j];
      if (!store(r) || *r.nused <= 0) continue;
      int c = verts_f(r)   ? contains_f(P[0], P[1], P[2], verts_f(r), *r.nused, r.plane)
              : verts_d(r) ? contains_d(P[0], P[1], P[2], verts_d(r), *r.nused, r.plane)
                           : 0;
      if (c == 1) {
        code = 1;
        (*r.flags & kInterior) ? holes++ : inside++;
      } else if (c == 2 || c == 3) {
        code = static_cast<KWO_UINT>(c);
        break;
      }
    }
    // Each interior region containing the point cancels one ordinary region containing it. Inside
    // an outline and its hole the counts are 1 and 1, giving 0; on an island within that hole they
    // are 2 and 1, so the point counts as inside again.
    if (code == 1 && holes >= inside) code = 0;
    codes[i] = code;
  }
  return codes_result(p, codes);
}

}  // namespace

// ---- mesh

namespace roi {

// Sums polygon areas over a list of the form count, indices, count, indices, read from start until
// a count of -1 or the end. Polygons are split into a fan around their first vertex, which suits
// convex ones: 4,0,1,2,3 gives triangles 0,1,2 and 0,2,3.
double mesh_area(const double *v, const std::vector<KWO_LONG> &conn, size_t start = 0) {
  double sum = 0;
  for (size_t i = start; i < conn.size();) {
    KWO_LONG n = conn[i];
    if (n == -1) break;
    // A negative count, or one running past the list, is reported and ends the sum; what was added
    // so far is returned.
    if (n < 0 || i + static_cast<size_t>(n) >= conn.size()) {
      KWO_Message(KWO_M_CLIP_BADCONN, MSG_RET);
      break;
    }
    for (KWO_LONG m = 1; m + 1 < n; m++) {
      const double *a = v + 3 * conn[i + 1], *b = v + 3 * conn[i + 1 + m], *c = v + 3 * conn[i + 2 + m];
      double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, f[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      double x[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
      sum += 0.5 * std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    }
    i += static_cast<size_t>(n) + 1;
  }
  return sum;
}

// A cap of one projected contour through the tessellator: its triangle
// list, or false (message printed) when it cannot be made.
bool cap_of(const std::vector<double> &c, bool as_float, std::vector<KWO_LONG> &out) {
  void *tess = KWO_MesaTessInit(1);
  if (!tess) {
    KWO_Message(KWO_M_GR2_TESS_NOGLU, MSG_RET);
    return false;
  }
  // The destructor releases the tessellator on every return path below.
  struct Done {
    void *t;
    ~Done() { KWO_MesaTessCleanup(t); }
  } done{tess};
  const KWO_LONG n = static_cast<KWO_LONG>(c.size() / 3);
  KWO_MesaTessBegin(tess);
  // f is declared outside the branch so that the single-precision copy stays alive until
  // KWO_MesaTessEnd has finished.
  std::vector<float> f;
  if (as_float) {
    f.assign(c.begin(), c.end());
    KWO_MesaTessContour(tess, f.data(), nullptr, n, 0);
  } else {
    KWO_MesaTessContour_d(tess, c.data(), nullptr, n, 0);
  }
  KWO_LONG len = 0, nnew = 0;
  double *fresh = nullptr;
  KWO_MSG_ERRSTATE err{};
  KWO_LONG *list = KWO_MesaTessEnd(tess, n, &len, &fresh, &nnew, nullptr, 0, MSG_SUPPRESS, &err);
  // The tessellator made extra vertices, as happens where a contour crosses itself. They have no
  // place in the mesh's vertex list, so the cap is refused and both buffers are freed.
  if (fresh) {
    KWO_MemFree(fresh);
    if (list) KWO_MemFree(list);
    KWO_Message(KWO_M_ROI_SELFINT, MSG_RET);
    return false;
  }
  if (!list) {
    if (err.global_code != 0) KWO_MessageThrowErrstate(MSG_RET, &err);
    return false;
  }
  out.assign(list, list + len);
  KWO_MemFree(list);
  return true;
}

// The band of least area between closed contours A and B (projected,
// indices A 0..nA-1, B nA..), with the requested caps; 0 when a cap fails.
double stitch(const std::vector<double> &A, const std::vector<double> &B, int caps, bool as_float,
              std::vector<KWO_LONG> &conn) {
  const int64_t nA = static_cast<int64_t>(A.size() / 3), nB = static_cast<int64_t>(B.size() / 3);
  // With as_float, differences and squares are rounded to single precision, so edge lengths come
  // out as in float arithmetic although the contours are held in double.
  auto rd = [&](double x) { return as_float ? static_cast<double>(static_cast<float>(x)) : x; };
  auto seglen = [&](const std::vector<double> &P, int64_t n, std::vector<double> &len) {
    double total = 0;
    len.resize(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; i++) {
      // The modulo joins the last vertex to the first, so the perimeter includes the closing edge.
      int64_t j = (i + 1) % n;
      double s = 0;
      for (int k = 0; k < 3; k++) {
        double d = rd(P[3 * j + k] - P[3 * i + k]);
        s += rd(d * d);
      }
      len[i] = std::sqrt(s);
      total += len[i];
    }
    return total;
  };
  std::vector<double> lenA, lenB;
  const double PA = seglen(A, nA, lenA), PB = seglen(B, nB, lenB);
  // One index range covers both contours: with nA = 4, index 5 is vertex 1 of B. The caller
  // depends on this numbering when it adds its offsets.
  auto vtx = [&](KWO_LONG i) { return i < nA ? &A[3 * i] : &B[3 * (i - nA)]; };
  auto tri_area = [&](KWO_LONG a, KWO_LONG b, KWO_LONG c) {
    const double *p1 = vtx(a), *p2 = vtx(b), *p3 = vtx(c);
    double e[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]}, f[3] = {p3[0] - p2[0], p3[1] - p2[1], p3[2] - p2[2]};
    double x[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
    return 0.5 * std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
  };
  std::vector<KWO_LONG> best, trial;
  double best_area = 0;
  // Every vertex of B is tried as the partner of vertex 0 of A, and the band of least area wins.
  // The cost is therefore nB times (nA + nB) triangles.
  for (int64_t s = 0; s < nB; s++) {
    trial.clear();
    int64_t l = 0, h = s, g = 0, f = s;
    double fA = 0, fB = 0, area = 0;
    // Each step adds one triangle and advances one contour by one edge, so nA + nB steps close the
    // band.
    for (int64_t step = 0; step < nA + nB; step++) {
      // uA and uB are the fractions of each perimeter reached after its next edge. The contour
      // that would be less far along advances, and a tie goes to B. For two squares with equal
      // sides both start at 0.25, so B moves first; then uB is 0.5 and A moves, and so on in turn.
      double uB = fB + lenB[f] / PB, uA = fA + lenA[g] / PA;
      KWO_LONG a = static_cast<KWO_LONG>(l), b = static_cast<KWO_LONG>(nA + h), t;
      if (uB > uA) {
        l = l + 1 == nA ? 0 : l + 1;
        g = g + 1 == nA ? 0 : g + 1;
        fA = uA;
        t = static_cast<KWO_LONG>(l);
      } else {
        h = h + 1 == nB ? 0 : h + 1;
        f = f + 1 == nB ? 0 : f + 1;
        fB = uB;
        t = static_cast<KWO_LONG>(nA + h);
      }
      trial.insert(trial.end(), {3, a, b, t});
      area += tri_area(a, b, t);
    }
    // The first trial is always taken, and later ones only if strictly smaller, so the earliest
    // start wins a tie. The swap leaves the old best in trial, which the next round clears.
    if (s == 0 || area < best_area) best.swap(trial), best_area = area;
  }
  double total = best_area;
  if (caps & 1) {
    std::vector<KWO_LONG> cap;
    // Returning here leaves conn untouched, and the caller discards a band whose area is 0, walls
    // included.
    if (!cap_of(B, as_float, cap)) return 0;
    total += mesh_area(B.data(), cap);
    // Cap triangles of B are written in reverse order so that they face the opposite way from
    // those of A, and are shifted by nA. With nA = 4 the triangle 0,1,2 becomes 6,5,4.
    for (size_t i = 0; i + 3 < cap.size() && cap[i] == 3; i += 4)
      best.insert(best.end(), {3, static_cast<KWO_LONG>(cap[i + 3] + nA), static_cast<KWO_LONG>(cap[i + 2] + nA),
                               static_cast<KWO_LONG>(cap[i + 1] + nA)});
  }
  if (caps & 2) {
    std::vector<KWO_LONG> cap;
    if (!cap_of(A, as_float, cap)) return 0;
    total += mesh_area(A.data(), cap);
    for (size_t i = 0; i + 3 < cap.size() && cap[i] == 3; i += 4) best.insert(best.end(), cap.begin() + i, cap.begin() + i + 4);
  }
  conn.swap(best);
  return total;
}

}  // namespace roi

namespace {

KWO_VARIABLE *grp_computemesh(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  KWO_ogKwProcess(&call, g_mesh, argc, argv, argk, KWO_OG_GET, plain);
  KWO_HEAPVAR *g = group_self(argv[0]);
  KWO_VARIABLE *Vout = plain[1], *Cout = plain[2];
  // The results are written back into these two arguments, so temporaries and constants are
  // rejected.
  for (KWO_VARIABLE *v : {Vout, Cout})
    if (v->flags & (VAR_TEMPORARY | VAR_CONSTANT)) KWO_MessageVE_NOEXPR(v, MSG_LONGJMP);
  KWO_LONG64 capped = 0;
  if (KWO_VARIABLE *c = KWO_ogKw(&call, "CAPPED")) capped = og::long64_of(c);
  std::vector<Rec> recs = members(g);
  if (recs.empty()) return KWO_GettmpLong(0);
  // One double-precision member is enough to make the whole mesh double.
  bool dbl = false;
  for (Rec &r : recs) {
    if (*r.type != 2) {
      KWO_Message(KWO_M_ROI_NOTPOLY, MSG_RET);
      return KWO_GettmpLong(0);
    }
    if (*r.prec == 1) dbl = true;
    // The plane is settled before the parallel test. The first member is settled in the first
    // round, so recs[0].plane is current for all later ones.
    if (store(r)) settle_plane(r);
    if (!is_parallel(recs[0].plane, r.plane)) {
      KWO_Message(KWO_M_ROI_NOTPARALLELPLANES, MSG_RET);
      return KWO_GettmpLong(0);
    }
  }
  // The reference is taken before sorting and must be the normal sort_by_offset uses, that of the
  // first member in container order. Afterwards recs[0] may be a different region.
  const double ref[3] = {recs[0].plane[0], recs[0].plane[1], recs[0].plane[2]};
  double M[9];
  plane_rotation(ref, M);
  sort_by_offset(recs);
  // Each contour's own vertices in orientation order (reversed for an
  // opposite normal) and projected onto the reference frame.
  const size_t count = recs.size();
  // own holds the original coordinates that are returned to the caller. proj holds them rotated
  // into the reference frame and serves only for stitching, caps and areas, which a rotation does
  // not change.
  std::vector<std::vector<double>> own(count), proj(count);
  for (size_t k = 0; k < count; k++) {
    Rec &r = recs[k];
    if (!store(r) || (*r.prec != 0 && *r.prec != 1)) {
      KWO_Message(KWO_M_OBJREF_BAD, MSG_RET, "KWOanROI data");
      KWO_Message(KWO_M_INTERR, MSG_RET, "Internal Error: Invalid ROI vertex data.");
      return KWO_GettmpLong(0);
    }
    // A contour with the opposite normal runs the other way round. Reading it backwards makes all
    // contours turn alike; otherwise the band between two of them would twist.
    bool rev = false;
    for (int c = 0; c < 3; c++)
      if (std::fabs(r.plane[c] - ref[c]) > 1e-8) rev = true;
    const int64_t n = *r.nused;
    for (int64_t i = 0; i < n; i++) {
      int64_t s = rev ? n - 1 - i : i;
      double p[3];
      for (int c = 0; c < 3; c++) p[c] = verts_f(r) ? verts_f(r)[3 * s + c] : verts_d(r)[3 * s + c];
      own[k].insert(own[k].end(), p, p + 3);
      for (int c = 0; c < 3; c++) {
        double q = M[3 * c] * p[0] + M[3 * c + 1] * p[1] + M[3 * c + 2] * p[2];
        proj[k].push_back(dbl ? q : static_cast<double>(static_cast<float>(q)));
      }
    }
  }
  // Bands; every contour between the first and the last kept band is
  // written once, so the indices always match the vertex list.
  std::vector<std::vector<KWO_LONG>> band(count > 1 ? count - 1 : 0);
  std::vector<double> area(band.size(), 0.0);
  int64_t first = -1, last = -1;
  double total = 0;
  for (size_t k = 0; k + 1 < count; k++) {
    // proj has three doubles per vertex, so a size below 3 means an empty contour.
    if (proj[k].size() < 3 || proj[k + 1].size() < 3) continue;
    // Bit 2 of CAPPED closes the first contour in sorted order, which is A of the first band, and
    // bit 1 closes the last, which is B of the last band. With two contours the single band may
    // carry both caps.
    int caps = ((capped & 2) && k == 0 ? 2 : 0) | ((capped & 1) && k + 2 == count ? 1 : 0);
    area[k] = stitch(proj[k], proj[k + 1], caps, !dbl, band[k]);
    if (area[k] > 0) {
      if (first < 0) first = static_cast<int64_t>(k);
      last = static_cast<int64_t>(k);
      total += area[k];
    }
  }
  std::vector<KWO_LONG> conn;
  std::vector<double> verts;
  if (first >= 0) {
    // Offsets count from the first kept contour, whose entry stays 0. Neighbouring contours are
    // adjacent in verts, so adding offset[k] corrects both sides of a band. With contours of 4, 5
    // and 6 vertices, index 6 in band 1 is vertex 1 of the third contour and becomes 10.
    std::vector<KWO_LONG> offset(count + 1, 0);
    for (int64_t k = first; k <= last + 1; k++) {
      offset[k + 1] = offset[k] + static_cast<KWO_LONG>(own[k].size() / 3);
      verts.insert(verts.end(), own[k].begin(), own[k].end());
    }
    for (int64_t k = first; k <= last; k++) {
      // A band without area adds no triangles, but its contours stay in verts so that the offsets
      // of later bands hold.
      if (!(area[k] > 0)) continue;
      for (size_t i = 0; i + 3 < band[k].size(); i += 4) {
        conn.push_back(3);
        for (int j = 1; j <= 3; j++) conn.push_back(band[k][i + j] + offset[k]);
      }
    }
  }
  // Both outputs are first set to scalar 0, which is what the caller finds when there is no mesh.
  KWO_VarCopy(KWO_GettmpLong(0), Vout);
  if (!verts.empty()) {
    KWO_MEMINT dims[2] = {3, static_cast<KWO_MEMINT>(verts.size() / 3)};
    KWO_VARIABLE *v = nullptr;
    char *d = KWO_MakeTempArray(dbl ? TYP_DOUBLE : TYP_FLOAT, 2, dims, KWO_ARR_INI_NOP, &v);
    for (size_t i = 0; i < verts.size(); i++) {
      if (dbl) reinterpret_cast<double *>(d)[i] = verts[i];
      else reinterpret_cast<float *>(d)[i] = static_cast<float>(verts[i]);
    }
    KWO_VarCopy(v, Vout);
  }
  KWO_VarCopy(KWO_GettmpLong(0), Cout);
  if (!conn.empty()) {
    KWO_VARIABLE *c = nullptr;
    char *d = KWO_MakeTempVector(TYP_LONG, static_cast<KWO_MEMINT>(conn.size()), KWO_ARR_INI_NOP, &c);
    std::memcpy(d, conn.data(), conn.size() * sizeof(KWO_LONG));
    KWO_VarCopy(c, Cout);
  }
  if (KWO_VARIABLE *s = KWO_ogKw(&call, "SURFACE_AREA")) KWO_VarCopy(KWO_GettmpDouble(total), s);
  // Each triangle takes four entries, the count 3 and three indices, so this is the number of
  // triangles, caps included.
  return KWO_GettmpLong(static_cast<KWO_LONG>(conn.size() / 4));
}

const KWO_OG_PROP g_mesh_props[] = {{"CAPPED", KWO_OG_GETIN, nullptr, nullptr},
                                    {"SURFACE_AREA", KWO_OG_GET, nullptr, nullptr},
                                    {nullptr, 0, nullptr, nullptr}};

// The argument limits count self: COMPUTEMESH takes self and two outputs, and CONTAINSPOINTS takes
// self and one to three coordinate arguments.
KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(grp_init), "KWOANROIGROUP::INIT", 1, 1, OG_KW, nullptr},
    {OG_FN(grp_computemask), "KWOANROIGROUP::COMPUTEMASK", 1, 1, OG_KW, nullptr},
    {OG_FN(grp_containspoints), "KWOANROIGROUP::CONTAINSPOINTS", 2, 4, 0, nullptr},
    {OG_FN(grp_computemesh), "KWOANROIGROUP::COMPUTEMESH", 3, 3, OG_KW, nullptr},
};
// ROTATE needs exactly an axis and an angle besides self. SCALE and TRANSLATE take one to three
// arguments, the forms get_xyz_args understands.
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(grp_cleanup), "KWOANROIGROUP::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(grp_add), "KWOANROIGROUP::ADD", 2, 2, OG_KW, nullptr},
    {OG_FN(grp_getproperty), "KWOANROIGROUP::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(grp_rotate), "KWOANROIGROUP::ROTATE", 3, 3, OG_KW, nullptr},
    {OG_FN(grp_scale), "KWOANROIGROUP::SCALE", 2, 4, OG_KW, nullptr},
    {OG_FN(grp_translate), "KWOANROIGROUP::TRANSLATE", 2, 4, OG_KW, nullptr},
};

}  // namespace

namespace roi {
// Returns false before writing any group field if the container part cannot be set up; grp_init
// turns that into an error. The flags start at 0, so the ranges are not marked stale yet.
bool group_init(KWO_HEAPVAR *g) {
  if (!KWO_kwoContainerInit(g)) return false;
  *og::i16(g, "KWOANROIGROUPVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  *og::lng(g, "KWOANROIGROUPFLAGS") = 0;
  return true;
}
void group_add(int argc, KWO_VARIABLE *argv[], char *argk) { grp_add(argc, argv, argk); }
const KWO_OG_PROP *group_props() { return g_props; }
// Marks the ranges stale and recomputes them at once instead of waiting for a read. If a member
// has vanished, the stale bit stays set and the old ranges remain.
void group_fresh_ranges(KWO_HEAPVAR *g) {
  *og::lng(g, "KWOANROIGROUPFLAGS") |= 1;
  update_ranges_group(g);
}
}  // namespace roi

// Builds the keyword tables and registers the methods. GETPROPERTY and COMPUTEMESH use g_get and
// g_mesh, which are null until this has run.
void roi_group_init() {
  const KWO_OG_PROP *g[] = {g_props}, *m[] = {g_mesh_props};
  g_get = KWO_ogTableMake("KWOANROIGROUP", g, 1);
  g_mesh = KWO_ogTableMake("KWOANROIGROUP", m, 1);
  // The second argument separates the two lists: 1 for methods that return a value, 0 for
  // procedures.
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
