// Contours of irregular data: the adjacency list made from a triangle list,
// and the tracer that follows level crossings through the triangles.
#include <cstring>
#include <deque>

#include "contour_int.h"

// The result starts with np + 1 offsets; point i's list runs from out[i] up to but not including
// out[i + 1]. A list holds the neighbours in ring order, and on the boundary the point itself
// comes first. The single triangle 0, 1, 2 gives offsets 4, 7, 10, 13 and lists 0 1 2, 1 2 0 and 2
// 0 1.
extern "C" KWO_VARIABLE *KWO_TriangulationToAdjList(const KWO_LONG *tri, KWO_MEMINT ntri, KWO_MEMINT np) {
  for (KWO_MEMINT k = 0; k < 3 * ntri; ++k)
    if (tri[k] < 0 || tri[k] >= np) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Triangle List");
  // The corners of each point, in triangle-list order.
  std::vector<std::vector<KWO_MEMINT>> corners(static_cast<size_t>(np));
  for (KWO_MEMINT k = 0; k < 3 * ntri; ++k) corners[static_cast<size_t>(tri[k])].push_back(k);
  std::vector<std::vector<KWO_LONG>> rings(static_cast<size_t>(np));
  std::vector<uint8_t> boundary(static_cast<size_t>(np), 0);
  KWO_MEMINT total = np + 1;
  for (KWO_MEMINT i = 0; i < np; ++i) {
    const std::vector<KWO_MEMINT> &c = corners[static_cast<size_t>(i)];
    if (c.empty()) continue;
    auto hm = [&](KWO_MEMINT corner, KWO_LONG &h, KWO_LONG &m) {
      const KWO_MEMINT t = corner / 3, pos = corner % 3;
      h = tri[3 * t + (pos + 1) % 3];
      m = tri[3 * t + (pos + 2) % 3];
    };
    std::deque<KWO_LONG> ring;
    KWO_LONG h, m;
    hm(c[0], h, m);
    ring.push_back(h);
    ring.push_back(m);
    bool closed = false;
    std::deque<KWO_MEMINT> waiting(c.begin() + 1, c.end());
    size_t tried = 0;
    while (!waiting.empty()) {
      const KWO_MEMINT corner = waiting.front();
      waiting.pop_front();
      hm(corner, h, m);
      // Each triangle around the point adds the edge from h to m. It fits behind the ring's last
      // point or before its first; one that does both closes the ring, which makes the point an
      // interior one.
      if (!closed && h == ring.back()) {
        if (m == ring.front())
          closed = true;
        else
          ring.push_back(m);
        tried = 0;
      } else if (!closed && m == ring.front()) {
        ring.push_front(h);
        tried = 0;
      } else {
        waiting.push_back(corner);
        // tried counts the failures since the last fit. Once it exceeds the queue length, all
        // waiting corners have been tried in vain, and without this stop the loop would never end.
        if (++tried > waiting.size()) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Triangulation is invalid");
      }
    }
    boundary[static_cast<size_t>(i)] = !closed;
    std::vector<KWO_LONG> &r = rings[static_cast<size_t>(i)];
    if (!closed) r.push_back(static_cast<KWO_LONG>(i));
    r.insert(r.end(), ring.begin(), ring.end());
    total += static_cast<KWO_MEMINT>(r.size());
  }
  // One region without holes fills exactly 5 np + ntri - 3 elements; a
  // triangulation with holes needs more and is refused rather than overrun.
  const KWO_MEMINT limit = 5 * np + ntri - 3;
  if (total > limit || limit > 0x7fffffff)
    KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Triangulation has holes or separate regions");
  KWO_VARIABLE *res = nullptr;
  auto *out = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, limit, KWO_ARR_INI_ZERO, &res));
  // Pack from the last point down, the lists ending at the vector's end.
  KWO_MEMINT pos = limit;
  for (KWO_MEMINT i = np - 1; i >= 0; --i) {
    const std::vector<KWO_LONG> &r = rings[static_cast<size_t>(i)];
    pos -= static_cast<KWO_MEMINT>(r.size());
    if (!r.empty()) std::memcpy(out + pos, r.data(), r.size() * sizeof(KWO_LONG));
    out[i] = static_cast<KWO_LONG>(pos);
  }
  out[np] = static_cast<KWO_LONG>(limit);
  return res;
}

namespace kwo_contour {

namespace {

// Between steps the edge L-H crosses the level, with L below v and H at or above it; v must be set
// before hi or follow is used. The members read the shared state, so grid and conn have to be set
// before the tracer is built.
template <class T> struct IrregularTracer {
  State &s = state();
  const Grid &g = *state().grid;
  const T *z = static_cast<const T *>(state().grid->z);
  const KWO_LONG *L0 = state().conn;
  KWO_MEMINT np = state().grid->np;
  std::vector<uint8_t> valid, marks;
  int all_valid = 1;
  T v = 0;

  IrregularTracer() {
    all_valid = valid_mask(g, valid);
    // One bit per list element, counted from L0[0], since the lists need not begin right after the
    // offsets.
    marks.assign(static_cast<size_t>((L0[np] - L0[0]) / 8 + 1), 0);
  }
  KWO_LONG first(KWO_MEMINT k) const { return L0[k]; }
  KWO_LONG end(KWO_MEMINT k) const { return L0[k + 1]; }
  bool is_boundary(KWO_MEMINT k) const { return end(k) > first(k) && L0[first(k)] == k; }
  bool ok(KWO_MEMINT p) const { return valid[static_cast<size_t>(p)] != 0; }
  bool hi(KWO_MEMINT p) const { return z[p] >= v; }
  // Position of q in p's list, or -1.
  KWO_LONG find(KWO_MEMINT p, KWO_MEMINT q) const {
    for (KWO_LONG e = first(p); e < end(p); ++e)
      if (L0[e] == q) return e;
    return -1;
  }
  // The element before (step -1) or after (+1) position e in p's list, cyclically.
  KWO_LONG around(KWO_MEMINT p, KWO_LONG e, int dir) const {
    // On a boundary point p itself is part of the cycle, so a step off either end of its
    // neighbours yields p, which follow takes as no triangle on that side.
    KWO_LONG k = e + dir;
    if (k < first(p)) k = end(p) - 1;
    if (k >= end(p)) k = first(p);
    return L0[k];
  }
  // The edge's bit in the list of its higher-numbered end point.
  KWO_LONG edge_bit(KWO_MEMINT a, KWO_MEMINT b) const {
    // An edge stands in the lists of both its ends; using the higher one's gives it a single bit.
    const KWO_MEMINT hiend = a > b ? a : b, lo = a > b ? b : a;
    const KWO_LONG e = find(hiend, lo);
    return e < 0 ? -1 : e - L0[0];
  }
  bool marked(KWO_MEMINT a, KWO_MEMINT b) const {
    const KWO_LONG k = edge_bit(a, b);
    return k >= 0 && ((marks[static_cast<size_t>(k / 8)] >> (k % 8)) & 1);
  }
  void mark(KWO_MEMINT a, KWO_MEMINT b) {
    const KWO_LONG k = edge_bit(a, b);
    if (k < 0) {
      KWO_Message(KWO_M_INTERR, MSG_RET, "Contour_mark inconsistent 1");
      return;
    }
    marks[static_cast<size_t>(k / 8)] |= static_cast<uint8_t>(1u << (k % 8));
  }
  void add_interp(KWO_MEMINT L, KWO_MEMINT H, int level, int code) { add_crossing<T>(L, H, level, code); }
  // The next boundary point clockwise; a point without neighbours (possible
  // in a CONNECTIVITY list of the caller's) leads nowhere.
  KWO_MEMINT last_neighbour(KWO_MEMINT p) const { return end(p) > first(p) ? L0[end(p) - 1] : p; }
  auto next_boundary() const {
    return [this](KWO_MEMINT p) { return last_neighbour(p); };
  }

  void follow(int level, KWO_MEMINT L, KWO_MEMINT H) {
    path_start<T>(level, L, H);
    // Bounds the walk when the lists of a CONNECTIVITY are not mutual: an edge without a bit never
    // reads as marked, so the closing test might not be met.
    const KWO_MEMINT limit = 2 * (L0[np] - L0[0]) + 8;
    for (KWO_MEMINT guard = 0; guard <= limit; ++guard) {
      if (marked(L, H)) {
        s.hdr.type = 1;
        add_interp(L, H, level, PT_CLOSE);
        return;
      }
      mark(L, H);
      add_interp(L, H, level, PT_APPEND);
      const KWO_LONG eL = find(H, L);
      const KWO_MEMINT N1 = eL < 0 ? H : around(H, eL, -1);
      if (N1 == H) {
        // With FILL or CLOSED the path goes on along the boundary and re-enters at the new edge
        // that walk_boundary stores in L and H; otherwise it ends open here.
        if (s.option & (OPT_FILL | OPT_CLOSED)) {
          if (walk_boundary<T>(L, H, v, np, next_boundary(), [this](KWO_MEMINT p) { return ok(p); })) continue;
          return;
        }
        add_interp(L, H, level, PT_END);
        return;
      }
      const KWO_LONG eH = find(L, H);
      const KWO_MEMINT N2 = eH < 0 ? L : around(L, eH, 1);
      // In a triangle N1 and N2 are the same third corner: with v = 5, H = 6, L = 4 and a corner
      // of 3, the next edge is 3-6. In a cell with more sides they can differ, and when N1 is high
      // and N2 low the path leaves through the edge between them.
      if (ok(N1) && !hi(N1)) {
        L = N1;
      } else if (N2 != L && ok(N2) && hi(N2)) {
        H = N2;
      } else if (N2 != L && ok(N1) && ok(N2)) {
        L = N2;
        H = N1;
      } else {
        add_interp(L, H, level, PT_END);
        return;
      }
      if (edge_bit(L, H) < 0) KWO_Message(KWO_M_INTERR, MSG_RET, "Contour_mark inconsistent 1");
    }
    add_interp(L, H, level, PT_END);
  }

  void run() {
    KWO_MEMINT bg = -1;
    for (KWO_MEMINT k = 0; k < np; ++k)
      if (ok(k) && is_boundary(k) && (bg < 0 || z[k] < z[bg])) bg = k;
    const int nlev = static_cast<int>(s.levels.size());
    for (int level = 0; level < nlev && !s.interrupted; ++level) {
      v = static_cast<T>(s.levels[static_cast<size_t>(level)]);
      std::fill(marks.begin(), marks.end(), 0);
      // Pass 1 starts open paths at an end, so that they are not begun in the middle; pass 2 picks
      // up the crossings still unmarked, such as those of closed paths.
      for (int pass = 1; pass <= 2 && !s.interrupted; ++pass) {
        for (KWO_MEMINT k = 0; k < np; ++k) {
          if (poll_interrupt(4096)) break;
          if (!ok(k)) continue;
          const bool kb = is_boundary(k);
          if (pass == 1 && all_valid && !kb) continue;
          for (KWO_LONG e = first(k); e < end(k); ++e) {
            const KWO_MEMINT p = L0[e];
            // Only the higher-numbered end takes an edge, so it is not examined from both sides,
            // and the point's own boundary entry is skipped.
            if (p >= k || !ok(p) || hi(k) == hi(p) || marked(k, p)) continue;
            const KWO_MEMINT H = hi(k) ? k : p, L = hi(k) ? p : k;
            if (pass == 1) {
              bool keep = false;
              if (kb && is_boundary(p)) {
                // An edge on the boundary (L is H's last neighbour) from
                // which the path runs into the triangles.
                const KWO_LONG eLh = find(H, L);
                keep = eLh >= 0 && eLh == end(H) - 1 && around(H, eLh, -1) != H;
              } else if (!all_valid) {
                const KWO_MEMINT before = around(k, e, -1), after = around(k, e, 1);
                const bool bv = ok(before) && before != k, av = ok(after) && after != k;
                // A start needs valid data on exactly one side of the edge, and on the side follow
                // will enter: before when k is H, after when k is L.
                if (bv != av) keep = (bv || H == p) && (av || L == p);
              }
              if (!keep) continue;
            }
            follow(level, L, H);
          }
        }
      }
    }
    background_path<T>(bg, np, next_boundary());
  }
};

}  // namespace

template <class T> void trace_irregular() {
  IrregularTracer<T> t;
  t.run();
}

// The template is defined in this file alone, so both precisions that contour calls are
// instantiated here.
template void trace_irregular<float>();
template void trace_irregular<double>();

}  // namespace kwo_contour
