// The line stroker. Each segment becomes one polygon of the line's width in
// window pixels: square caps at free ends, mitres (or bevels at sharp turns)
// at joints, and a texture coordinate running along the line in pixels so
// that the line-style texture continues across joints. The mesh is made in
// window coordinates and carried back through the inverse of the view, so
// it stays valid until the view changes.
#include "swrender/swr_stroke.h"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kwo.h"
#include "kwo/ds_image.h"
#include "swrender/swr_table.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Joints sharper than this get a bevel instead of a mitre.
constexpr double kQuarterPi = 0.7853981633974483;

// A polygon corner in its segment's own frame: u pixels across the line, positive to the right of
// its direction, v pixels along it from the start, and s the texture coordinate across, -1 at the
// left edge and 1 at the right.
struct Corner {
  double u, v, s;
};

// One straight piece in window coordinates. previous and next are indices into Builder::segs, and
// -1 marks a free end that gets a cap.
struct Segment {
  int32_t part;
  int32_t start_vertex, end_vertex;
  double start[3], end[3];
  int32_t previous = -1, next = -1;
  UCHAR start_color[4] = {0, 0, 0, 255}, end_color[4] = {0, 0, 0, 255};
  // Both in window pixels: the segment's own length, and how far along its line it starts.
  double length = 0, distance = 0;
  // Takes (u, v, 0) back to the primitive's coordinates. It holds nothing until Builder::frames
  // has run.
  double frame[16];
  // The angle between this segment and the next at their joint: pi for straight on, near 0 for a
  // turn back on itself.
  double angle = kPi;
  int32_t turns_left = 0;
  // Removed segments stay in the list, because erasing them would shift the indices that the links
  // use.
  bool removed = false;
  Corner start_side[3], end_side[3];
  int n_start = 0, n_end = 0;
};

// Indices from vertex_count upwards belong to extra_vertices and are refused when there is none.
bool valid_vertex(const SwrStrokeInput &in, int32_t v) {
  return v >= 0 && (v < in.vertex_count || in.extra_vertices);
}

void fetch(const SwrStrokeInput &in, int32_t v, double out[3]) {
  const int k = in.values_per_vertex == 2 ? 2 : 3;
  const void *base = in.vertices;
  int64_t i = v;
  // The extra vertices are numbered on from the main ones: with 10 main vertices, index 12 is
  // extra vertex 2.
  if (v >= in.vertex_count && in.extra_vertices) base = in.extra_vertices, i = int64_t{v} - in.vertex_count;
  out[2] = 0;
  for (int j = 0; j < k; ++j)
    out[j] = in.value_type == 1 ? static_cast<const double *>(base)[i * k + j]
                                : double(static_cast<const float *>(base)[i * k + j]);
}

// Used both as the stride of a colour list and as the number of bytes copied, so with three bytes
// the alpha of 255 preset in Segment survives. The index flag wins over the alpha flag.
int color_bytes(const igColor *c) { return (c->flags & IG_COLOR_INDEX) ? 1 : (c->flags & IG_COLOR_ALPHA) ? 4 : 3; }

// Colour i of a list, cycling; the single colour when it holds one.
void color_at(const igColor *c, int64_t i, UCHAR out[4]) {
  const int n = color_bytes(c);
  const UCHAR *src = c->color;
  // With three colours, i = 7 picks colour 1.
  if (c->count > 0 && c->colors) src = c->colors + (i % c->count) * n;
  std::memcpy(out, src, static_cast<size_t>(n));
}

void vertex_color(const SwrStrokeInput &in, int32_t v, UCHAR out[4]) {
  if (v >= in.vertex_count && in.extra_vertex_colors && in.extra_vertices)
    color_at(in.extra_vertex_colors, int64_t{v} - in.vertex_count, out);
  else
    color_at(in.vertex_colors, v, out);
}

// Turns the input into segments step by step, and the order matters. gather links them, prune
// fixes ends and lengths, colors fills what dashes blends, and dashes replaces the whole list;
// only then can joints measure angles and distances, frames place the segments, and sides cut the
// corners from those angles.
struct Builder {
  const SwrStrokeInput &in;
  std::vector<Segment> segs;

  // Returns the new segment's index, or -1 when either end has no finite window position. Testing
  // the sum is enough, since a NaN or infinity in one term carries through to it.
  int32_t add(int32_t a, int32_t b, int32_t part) {
    Segment s;
    s.part = part;
    s.start_vertex = a;
    s.end_vertex = b;
    double p[3], q[3];
    fetch(in, a, p);
    fetch(in, b, q);
    // A vertex in the eye's plane has no window position: no segment.
    if (gluProject(p[0], p[1], p[2], in.model_view, in.projection, in.viewport, &s.start[0], &s.start[1],
                   &s.start[2]) != GL_TRUE ||
        gluProject(q[0], q[1], q[2], in.model_view, in.projection, in.viewport, &s.end[0], &s.end[1], &s.end[2]) !=
            GL_TRUE ||
        !std::isfinite(s.start[0] + s.start[1] + s.start[2] + s.end[0] + s.end[1] + s.end[2]))
      return -1;
    segs.push_back(s);
    return static_cast<int32_t>(segs.size() - 1);
  }
  void join(int32_t a, int32_t b) {
    segs[a].next = b;
    segs[b].previous = a;
  }
  // Consecutive segments through n indices given by index(j); a segment
  // with an unknown vertex is left out and breaks the line there.
  template <typename F> void chain(int32_t n, F index, int32_t part, bool close) {
    // last is the segment the next one joins, -1 after a break. first is kept across breaks so
    // that a closed line can still be joined at its seam.
    int32_t first = -1, last = -1;
    for (int32_t j = 0; j + 1 < n; ++j) {
      const int32_t a = index(j), b = index(j + 1);
      if (!valid_vertex(in, a) || !valid_vertex(in, b)) {
        last = -1;
        continue;
      }
      const int32_t s = add(a, b, part);
      if (s < 0) {
        last = -1;
        continue;
      }
      if (last >= 0) join(last, s);
      if (first < 0) first = s;
      last = s;
    }
    // The seam is joined only when the segments at both ends of the index list survived; a single
    // segment is never joined to itself. Indices 1, 2, 3, 1 give three segments, the last one
    // linked to the first.
    if (close && first >= 0 && last >= 0 && first != last && segs[first].start_vertex == index(0) &&
        segs[last].end_vertex == index(n - 1))
      join(last, first);
  }

  void gather() {
    if (in.connectivity) {
      int32_t k = 0;
      for (int32_t i = 0; i < in.connectivity_length;) {
        int32_t n = in.connectivity[i++];
        // Each entry is a vertex count followed by that many indices. A negative count ends the
        // list, and a count that runs past the array is cut to what remains.
        if (n < 0) break;
        n = std::min(n, in.connectivity_length - i);
        const int32_t *w = in.connectivity + i;
        i += n;
        // Entries without a segment do not use up a part number: in 3 0 1 2, 1 5, 2 6 7 the last
        // polyline is part 1.
        if (n < 2) continue;
        const int32_t part = in.part_index ? in.part_index[k] : k;
        ++k;
        chain(n, [w](int32_t j) { return w[j]; }, part, w[n - 1] == w[0]);
      }
    } else if (in.strip == 1) {
      const int32_t n = in.vertex_count;
      chain(n, [](int32_t j) { return j; }, 0, false);
      // Without an index array, a length of 1 serves as a mark that the strip is closed, so a
      // segment from the last vertex back to vertex 0 is added.
      if (in.connectivity_length == 1 && n > 1) {
        const int32_t last = segs.empty() ? -1 : static_cast<int32_t>(segs.size() - 1);
        const int32_t c = add(n - 1, 0, 0);
        if (c >= 0 && last >= 0) join(last, c);
        if (c > 0 && segs[0].start_vertex == 0) join(c, 0);
      }
    } else {
      // Separate pairs; an odd vertex at the end is dropped, so five vertices make two segments.
      for (int32_t j = 0; j + 1 < in.vertex_count; j += 2) add(j, j + 1, 0);
    }
  }

  void unlink(int32_t i) {
    Segment &s = segs[i];
    // The neighbours are linked to each other across the gap, so the line goes on without caps.
    // Hidden parts are treated differently in prune, where the neighbours get free ends.
    const int32_t p = s.previous, n = s.next;
    if (p >= 0 && segs[p].next == i) segs[p].next = n;
    if (n >= 0 && segs[n].previous == i) segs[n].previous = p;
    s.removed = true;
    s.previous = s.next = -1;
  }

  // w is half the line width. Hiding and zero lengths come before the caps, because the caps go on
  // whatever ends are left free, and they divide by the length.
  void prune(double w) {
    if (in.hide_count > 0 && in.hide)
      for (size_t i = 0; i < segs.size(); ++i) {
        // Parts beyond the hide list follow its last entry: with two entries, part 5 obeys entry
        // 1.
        const int32_t p = std::min(std::max(segs[i].part, 0), in.hide_count - 1);
        if (in.hide[p]) {
          // The whole source polyline goes: its neighbours lose their links to it.
          const int32_t a = segs[i].previous, b = segs[i].next;
          if (a >= 0 && segs[a].next == int32_t(i)) segs[a].next = -1;
          if (b >= 0 && segs[b].previous == int32_t(i)) segs[b].previous = -1;
          segs[i].removed = true;
          segs[i].previous = segs[i].next = -1;
        }
      }
    for (size_t i = 0; i < segs.size(); ++i) {
      Segment &s = segs[i];
      if (s.removed) continue;
      // Depth is left out, so a segment seen exactly end on has length 0 and is dropped.
      s.length = std::hypot(s.end[0] - s.start[0], s.end[1] - s.start[1]);
      if (s.length == 0) unlink(static_cast<int32_t>(i));
    }
    for (Segment &s : segs) {
      if (s.removed) continue;
      // When a closed line has shrunk to one segment, unlinking leaves that segment joined to
      // itself. It becomes an open one with two caps.
      if (s.previous >= 0 && &segs[s.previous] == &s) s.previous = -1;
      if (s.next >= 0 && &segs[s.next] == &s) s.next = -1;
    }
    for (Segment &s : segs) {
      if (s.removed) continue;
      // Both ends use the direction and ratio from before the extension. A free segment of length
      // 10 with w = 2 moves each end by a fifth of its vector, 2 pixels, and ends up 14 long.
      const double h = w / s.length;
      const double d[3] = {s.end[0] - s.start[0], s.end[1] - s.start[1], s.end[2] - s.start[2]};
      if (s.previous < 0) {
        for (int j = 0; j < 3; ++j) s.start[j] -= d[j] * h;
        s.length += w;
      }
      if (s.next < 0) {
        for (int j = 0; j < 3; ++j) s.end[j] += d[j] * h;
        s.length += w;
      }
    }
  }

  void colors() {
    if (!in.vertex_colors && !in.part_colors) return;
    for (Segment &s : segs) {
      if (s.removed) continue;
      if (in.vertex_colors) {
        // Without smooth shading both ends take the colour of the end vertex, as OpenGL does for
        // flat lines. Vertex colours win over part colours.
        vertex_color(in, in.smooth ? s.start_vertex : s.end_vertex, s.start_color);
        vertex_color(in, s.end_vertex, s.end_color);
      } else {
        color_at(in.part_colors, std::max(s.part, 0), s.start_color);
        std::memcpy(s.end_color, s.start_color, 4);
      }
    }
  }

  // Vector output carries no textures: the dashes of the line style are cut
  // into the segments, the pattern running on across joints and starting
  // again at bit 0 with each new line. Far outside the viewport the pattern
  // is not cut finely: whole repeats are skipped, so its phase holds.
  void dashes(uint32_t style, double g, double w) {
    // Bit 0 of the pattern comes first. With pattern 0x00FF, factor 2 and g = 1.5 the runs are one
    // on and one off, bound is 0, 24, 48 and repeat is 48 pixels.
    const uint32_t pattern = style & 0xFFFF;
    const double factor = std::max<uint32_t>((style >> 16) & 0xFF, 1);
    // Run boundaries along one repeat of the pattern, in pixels.
    std::vector<double> bound{0};
    std::vector<int> bit;
    for (int i = 0; i < 16;) {
      const int b = (pattern >> i) & 1;
      int j = i;
      while (j < 16 && int((pattern >> j) & 1) == b) ++j;
      // Equal neighbouring bits merge into one run, so run j covers bound[j] to bound[j + 1], and
      // bound has one entry more than bit.
      bit.push_back(b);
      bound.push_back(j * factor * g);
      i = j;
    }
    const double repeat = bound.back();
    // The viewport grows by more than a line width, so that coarse cutting outside it cannot show
    // at the edge: w = 3 gives 8 pixels.
    const double margin = std::floor(2 * w + 2);
    const double lo[2] = {in.viewport[0] - margin, in.viewport[1] - margin};
    const double hi[2] = {in.viewport[0] + in.viewport[2] + margin, in.viewport[1] + in.viewport[3] + margin};
    std::vector<Segment> out;
    std::vector<bool> seen(segs.size(), false);
    auto lerp = [](const Segment &s, double t, double p[3], UCHAR c[4], int cb) {
      for (int k = 0; k < 3; ++k) p[k] = s.start[k] + (s.end[k] - s.start[k]) * t;
      // A colour index cannot be blended, so a one-byte colour takes the start's value at the very
      // start and the end's elsewhere. Wider colours are blended below.
      std::memcpy(c, t <= 0 ? s.start_color : s.end_color, 4);
      if (cb > 1)
        for (int k = 0; k < 4; ++k)
          c[k] = static_cast<UCHAR>(std::lround(s.start_color[k] + (s.end_color[k] - s.start_color[k]) * t));
    };
    const igColor *src = in.vertex_colors ? in.vertex_colors : in.part_colors;
    const int cb = src ? color_bytes(src) : 0;
    auto walk = [&](int32_t first) {
      // The position within the pattern, in pixels from 0 to repeat. It is carried from segment to
      // segment, which is what makes the dashes run on over joints.
      double phase = 0;
      int32_t open = -1;  // the last dash when it reached its segment's end
      for (int32_t i = first; i >= 0 && !seen[i]; i = segs[i].next) {
        seen[i] = true;
        const Segment &s = segs[i];
        const double L = s.length;
        // The part of the segment inside the enlarged viewport, [t0, t1] of L.
        double t0 = 0, t1 = L;
        const double d[2] = {(s.end[0] - s.start[0]) / L, (s.end[1] - s.start[1]) / L};
        for (int k = 0; k < 2; ++k) {
          if (d[k] == 0) {
            // The segment runs parallel to this pair of edges and lies outside them: an empty
            // interval marks it as not visible.
            if (s.start[k] < lo[k] || s.start[k] > hi[k]) t0 = L, t1 = 0;
            continue;
          }
          double a = (lo[k] - s.start[k]) / d[k], b = (hi[k] - s.start[k]) / d[k];
          if (a > b) std::swap(a, b);
          t0 = std::max(t0, a), t1 = std::min(t1, b);
        }
        double at = 0;
        if (t0 >= t1) {
          // An unseen segment gives no dashes but still moves the phase on, so a line that comes
          // back into view shows the same dashes.
          phase = std::fmod(phase + L, repeat);
          open = -1;
          continue;
        }
        if (t0 > 0) {
          // Starts at the last whole repeat before the visible part. With t0 = 100 and a repeat of
          // 48, at becomes 96, and the phase needs no change because only whole repeats were
          // skipped.
          at = std::floor(t0 / repeat) * repeat;
          if (at > 0) open = -1;
        }
        // Every step ends a run or the segment; a run whose rest is below
        // the resolution of at (the phase a hair short of its boundary) is
        // passed without a move. The runs of the visible part bound the
        // steps; past them, or after a whole repeat without a move, the
        // rest goes in one piece.
        const double span = std::min(t1, L) - at;
        const double runs = std::min(static_cast<double>(bit.size()) * (std::floor(span / repeat) + 3) + 4, 4.0e6);
        double steps = 0;
        size_t stalled = 0;
        while (at < L) {
          size_t j = 0;
          while (j + 1 < bit.size() && bound[j + 1] <= phase) ++j;
          double to = at + (bound[j + 1] - phase);
          if (at >= t1 || to > L || ++steps > runs || stalled > bit.size()) to = L;  // the rest in one piece
          if (!(to > at)) {
            // Steps the phase to the next boundary, or to 0 after the last run, so that the search
            // above picks another run. stalled counts such steps and ends them after one round of
            // the pattern.
            phase = j + 2 < bound.size() ? bound[j + 1] : 0;
            ++stalled;
            continue;
          }
          stalled = 0;
          const double step = to - at;
          if (step > 0 && bit[j]) {
            Segment piece = s;
            piece.previous = piece.next = -1;
            lerp(s, at / L, piece.start, piece.start_color, cb);
            lerp(s, to / L, piece.end, piece.end_color, cb);
            piece.length = step;
            out.push_back(piece);
            const int32_t here = static_cast<int32_t>(out.size() - 1);
            // A dash that begins exactly at a joint continues the one that ended there. Linking
            // the two gives them a proper joint instead of two overlapping caps.
            if (at == 0 && open >= 0) out[open].next = here, out[here].previous = open;
            // Only a dash that reaches the end of its segment can be continued in the next one.
            open = to == L ? here : -1;
          } else if (step > 0) {
            open = -1;
          }
          phase = std::fmod(phase + step, repeat);
          at = to;
        }
      }
    };
    // Open lines are walked from their free ends first. What is still unseen afterwards belongs to
    // closed lines, which have no free end and may start at any segment.
    for (size_t i = 0; i < segs.size(); ++i)
      if (!segs[i].removed && segs[i].previous < 0) walk(static_cast<int32_t>(i));
    for (size_t i = 0; i < segs.size(); ++i)
      if (!segs[i].removed && !seen[i]) walk(static_cast<int32_t>(i));
    segs.swap(out);
  }

  void joints() {
    for (size_t i = 0; i < segs.size(); ++i) {
      Segment &s = segs[i];
      if (s.removed) continue;
      if (s.next >= 0) {
        const Segment &n = segs[s.next];
        // The lower limit keeps tan(angle / 2), by which sides divides, away from zero when the
        // line turns straight back.
        s.angle = std::max(mesaStrokeJointAngle(s.start, s.end, n.end), 0.001);
        const double ax = s.end[0] - s.start[0], ay = s.end[1] - s.start[1];
        const double bx = s.end[0] - n.end[0], by = s.end[1] - n.end[1];
        // The second vector points backwards, so a negative cross product is a left turn: (0, 0),
        // (10, 0), (10, 10) gives 10 * -10 = -100 and therefore 1.
        s.turns_left = ax * by - ay * bx < 0 ? 1 : 0;
      }
      // A closed line starts counting at its first segment in list order.
      s.distance = s.previous >= 0 && s.previous < int32_t(i) ? segs[s.previous].distance + segs[s.previous].length : 0;
    }
  }

  // Window coordinates back to the primitive's, through normalised device
  // coordinates and the inverse of model-view followed by projection.
  bool frames() {
    double c[16], inv[16];
    KWO_MMMatMult_d(in.model_view, in.projection, c);
    // The mesh cannot be carried back through a singular view; the caller then marks all segments
    // removed.
    if (!KWO_MMInvertMat_d(c, inv)) return false;
    const double vx = in.viewport[0], vy = in.viewport[1];
    const double vw = in.viewport[2] > 0 ? in.viewport[2] : 1, vh = in.viewport[3] > 0 ? in.viewport[3] : 1;
    double W[16] = {0};
    // Undoes the viewport mapping: in a viewport at 0 that is 800 wide, window x = 400 gives 2 *
    // 400 / 800 - 1 = 0. Window depth 0 to 1 becomes -1 to 1 in the same way.
    W[0] = 2 / vw, W[12] = -1 - 2 * vx / vw;
    W[5] = 2 / vh, W[13] = -1 - 2 * vy / vh;
    W[10] = 2, W[14] = -1, W[15] = 1;
    double T[16];
    KWO_MMMatMult_d(W, inv, T);
    for (Segment &s : segs) {
      if (s.removed) continue;
      const double L = std::hypot(s.end[0] - s.start[0], s.end[1] - s.start[1]);
      const double dx = (s.end[0] - s.start[0]) / L, dy = (s.end[1] - s.start[1]) / L, dz = (s.end[2] - s.start[2]) / L;
      // Laid out for row vectors: the first row is the step to the right for u, the second the
      // step forward for v, and the last the segment's start.
      const double F[16] = {dy, -dx, dz, 0, dx, dy, dz, 0, 0, 0, 1, 0, s.start[0], s.start[1], s.start[2], 1};
      KWO_MMMatMult_d(F, T, s.frame);
    }
    return true;
  }

  void sides(float wf) {
    const double w = wf;
    for (Segment &s : segs) {
      if (s.removed) continue;
      const double L = s.length;
      if (s.previous < 0) {
        // The corners go around the polygon, left to right at the start and right to left at the
        // end, which is counter-clockwise in the window. Every case below keeps that order.
        s.start_side[0] = {-w, 0, -1};
        s.start_side[1] = {w, 0, 1};
        s.n_start = 2;
      } else {
        const Segment &p = segs[s.previous];
        // The joint's angle is stored with the segment before it. Both neighbours use the same
        // value, so their corners meet. sg is 1 when the outer side of the turn is the right one.
        const double th = p.angle, sg = p.turns_left ? 1 : -1, tn = std::tan(th / 2);
        // The point where the two inner edges cross, held within the segment when that is short.
        // With w = 2 and a right angle it lies 2 pixels in, and the outer mitre 2 pixels out.
        const Corner inner{-sg * w, double(static_cast<float>(std::min(L, w / tn))), -sg};
        // A mitre reaches w / tan(angle / 2) past the joint: about 2.4 w at 45 degrees, but about
        // 2000 w at the smallest angle allowed. Sharper joints therefore use the midpoint between
        // the two segments' outer edges.
        const Corner outer = th > kQuarterPi ? Corner{sg * w, -w / tn, sg}
                                             : Corner{sg * w * (1 - std::cos(th)) / 2, -w * std::sin(th) / 2,
                                                      sg * (1 - std::cos(th)) / 2};
        const Corner edge{sg * w, 0, sg};
        // The inner corner is on the left in a left turn and on the right otherwise, so the three
        // corners swap order to keep the polygon's direction.
        if (sg > 0)
          s.start_side[0] = inner, s.start_side[1] = outer, s.start_side[2] = edge;
        else
          s.start_side[0] = edge, s.start_side[1] = outer, s.start_side[2] = inner;
        s.n_start = 3;
      }
      if (s.next < 0) {
        s.end_side[0] = {w, L, 1};
        s.end_side[1] = {-w, L, -1};
        s.n_end = 2;
      } else {
        const double th = s.angle, sg = s.turns_left ? 1 : -1, tn = std::tan(th / 2);
        const Corner edge{sg * w, L, sg};
        const Corner outer = th > kQuarterPi ? Corner{sg * w, L + w / tn, sg}
                                             : Corner{sg * w * (1 - std::cos(th)) / 2, L + w * std::sin(th) / 2,
                                                      sg * (1 - std::cos(th)) / 2};
        // Measured back from the end and stopped at the start of the segment, matching the limit
        // on the inner corner of the start side.
        const Corner inner{-sg * w, std::max(0.0, L - w / tn), -sg};
        if (sg > 0)
          s.end_side[0] = edge, s.end_side[1] = outer, s.end_side[2] = inner;
        else
          s.end_side[0] = inner, s.end_side[1] = outer, s.end_side[2] = edge;
        s.n_end = 3;
      }
    }
  }
};

}  // namespace

double mesaStrokeJointAngle(const double *a, const double *b, const double *c) {
  const double x1 = b[0] - a[0], y1 = b[1] - a[1], x2 = b[0] - c[0], y2 = b[1] - c[1];
  const double n = std::hypot(x1, y1) * std::hypot(x2, y2);
  // A zero-length arm has no direction, so the joint counts as straight.
  if (n == 0) return kPi;
  // Rounding can push the quotient just past 1, where acos would return NaN.
  return std::acos(std::clamp((x1 * x2 + y1 * y2) / n, -1.0, 1.0));
}

// Returns null only when memory fails, with nothing left allocated. A line with nothing to show
// gives a cleared descriptor with vertex_count 0. Otherwise the arrays in the descriptor, and the
// colours in out_colors, pass to the caller.
KWO_DS_POLYGON *mesaStrokePolylines(KWO_DS_POLYGON *desc, const SwrStrokeInput &in) {
  std::memset(desc, 0, sizeof *desc);
  const float w = in.thickness * 0.5f;
  Builder b{in, {}};
  if (in.vertices && in.vertex_count > 0) b.gather();
  b.prune(w);
  b.colors();
  if (in.line_style && (in.line_style & 0xFFFF) != 0xFFFF) b.dashes(in.line_style, in.pixel_scale, w);
  b.joints();
  if (!b.frames()) {
    // A singular view shows nothing of the line: an empty mesh.
    for (Segment &s : b.segs) s.removed = true;
  }
  b.sides(w);

  // Each polygon takes one index entry for its corner count plus one per corner: a lone segment
  // with two caps has 4 vertices and 5 entries.
  int64_t nv = 0, nconn = 0;
  for (const Segment &s : b.segs)
    if (!s.removed) nv += s.n_start + s.n_end, nconn += 1 + s.n_start + s.n_end;
  if (nv == 0) return desc;
  auto *verts = static_cast<double *>(KWO_MemAllocErrstate(static_cast<KWO_UMEMINT>(nv) * 3 * sizeof(double),
                                                            "Stroked line vertices", in.action, in.errstate));
  // Each allocation is tried only when the one before it succeeded, so a single test of tex
  // further down covers all three.
  auto *conn = verts ? static_cast<int32_t *>(KWO_MemAllocErrstate(static_cast<KWO_UMEMINT>(nconn) * sizeof(int32_t),
                                                                     "Stroked line indices", in.action, in.errstate))
                     : nullptr;
  auto *tex = conn ? static_cast<float *>(KWO_MemAllocErrstate(static_cast<KWO_UMEMINT>(nv) * 2 * sizeof(float),
                                                                "Stroked line texture coordinates", in.action,
                                                                in.errstate))
                   : nullptr;
  const igColor *src = in.vertex_colors ? in.vertex_colors : in.part_colors;
  const int cb = src ? color_bytes(src) : 0;
  UCHAR *cols = nullptr;
  if (tex && src)
    cols = static_cast<UCHAR *>(KWO_MemAllocErrstate(static_cast<KWO_UMEMINT>(nv) * cb, "Stroked line colors",
                                                     in.action, in.errstate));
  if (!tex || (src && !cols)) {
    for (void *p : {static_cast<void *>(verts), static_cast<void *>(conn), static_cast<void *>(tex)})
      if (p) KWO_MemFree(p);
    return nullptr;
  }
  int64_t at = 0, ci = 0;
  // All start corners are stored before all end corners, so each segment's first start corner has
  // to be remembered for its polygon.
  std::vector<int32_t> start_index(b.segs.size());
  auto put = [&](const Segment &s, const Corner &k, const UCHAR *color) {
    const double p[3] = {k.u, k.v, 0};
    KWO_MMPointMatMult_d(p, verts + at * 3, 1, s.frame, 0);
    tex[at * 2] = static_cast<float>(k.s);
    // The texture coordinate along the line counts pixels from the start of the whole line, not of
    // the segment, so the pattern does not restart at a joint.
    tex[at * 2 + 1] = static_cast<float>(k.v + s.distance);
    if (cols) std::memcpy(cols + at * cb, color, static_cast<size_t>(cb));
    ++at;
  };
  for (size_t i = 0; i < b.segs.size(); ++i) {
    const Segment &s = b.segs[i];
    if (s.removed) continue;
    start_index[i] = static_cast<int32_t>(at);
    for (int j = 0; j < s.n_start; ++j) put(s, s.start_side[j], s.start_color);
  }
  for (size_t i = 0; i < b.segs.size(); ++i) {
    const Segment &s = b.segs[i];
    if (s.removed) continue;
    // Taken before put moves at on. Two capped segments give starts 0 1 and 2 3, ends 4 5 and 6 7,
    // and the polygons 4 0 1 4 5 and 4 2 3 6 7.
    const int32_t end_first = static_cast<int32_t>(at);
    conn[ci++] = s.n_start + s.n_end;
    for (int j = 0; j < s.n_start; ++j) conn[ci++] = start_index[i] + j;
    for (int j = 0; j < s.n_end; ++j) conn[ci++] = end_first + j;
    for (int j = 0; j < s.n_end; ++j) put(s, s.end_side[j], s.end_color);
  }
  desc->vertices = verts;
  desc->value_type = 1;
  desc->values_per_vertex = 3;
  desc->vertex_count = static_cast<int32_t>(nv);
  desc->connectivity = conn;
  desc->connectivity_length = static_cast<int32_t>(nconn);
  desc->texture_coords = tex;
  if (cols && in.out_colors) {
    // The owned flag tells free_stroke_colors that the list was allocated here. Without a place to
    // hand it to, the list is freed at once.
    in.out_colors->flags = src->flags | IG_COLOR_OWNED;
    in.out_colors->count = static_cast<int32_t>(nv);
    in.out_colors->colors = cols;
    desc->vertex_colors = in.out_colors;
  } else if (cols) {
    KWO_MemFree(cols);
  }
  return desc;
}

// ---- the stroked path of DrawPolyline

namespace {

void free_stroke_colors(KWO_DS_POLYLINE_CACHE *c) {
  // Clearing the record also clears the flag, so a second call does nothing.
  if (!(c->stroke_colors.flags & IG_COLOR_OWNED)) return;
  if (c->stroke_colors.count > 0 && c->stroke_colors.colors) KWO_MemFreeErrstate(c->stroke_colors.colors, "vertex colors");
  std::memset(&c->stroke_colors, 0, sizeof c->stroke_colors);
}

// Marks the mesh dirty when the view it was made for has moved on: the
// translation column changed, or either axis scaled by more than 10 per cent.
void note_view(KWO_DS_POLYLINE_CACHE *c, const double *m) {
  // These are squared lengths, so the limit of 0.1 below applies to squares. An axis growing from
  // 1 to 1.05 gives 1 - 1 / 1.1025, about 0.093, and keeps the mesh; 1.06 gives about 0.11 and
  // marks it dirty.
  const double scale[2] = {m[0] * m[0] + m[1] * m[1] + m[2] * m[2], m[4] * m[4] + m[5] * m[5] + m[6] * m[6]};
  bool changed = std::memcmp(c->stroke_matrix, m + 8, sizeof c->stroke_matrix) != 0;
  for (int i = 0; i < 2; ++i)
    if (scale[i] == 0 || std::fabs(1 - c->stroke_scale[i] / scale[i]) > 0.1) changed = true;
  // The stored view is left alone on small changes, so a slow zoom adds up against the remembered
  // view and is noticed in the end.
  if (!changed) return;
  c->stroke_dirty = 1;
  std::memcpy(c->stroke_matrix, m + 8, sizeof c->stroke_matrix);
  std::memcpy(c->stroke_scale, scale, sizeof scale);
}

}  // namespace

// False means that memory or the polygon cache failed. True with stroke_mesh still null means that
// there is nothing to draw, so callers must test both. A dashes value of 0 leaves the line style
// to the texture.
bool swr_stroke_build_mesh(KWO_DS_CONTEXT *ctx, KWO_DS_POLYLINE_CACHE *c, const double *mv, const double *proj,
                           const int32_t *vp, uint32_t dashes, double pixel_scale, int action,
                           KWO_MSG_ERRSTATE *es) {
  SwrStrokeInput in{};
  in.vertices = c->vertices;
  in.vertex_count = c->vertex_count;
  in.extra_vertices = c->extra_vertices;
  in.connectivity = c->connectivity;
  in.connectivity_length = c->connectivity_length;
  in.strip = c->strip;
  in.value_type = c->value_type;
  in.values_per_vertex = c->values_per_vertex;
  in.thickness = static_cast<float>(ctx->lineWidth);
  in.part_index = c->part_index;
  in.hide_count = c->hide_count;
  in.hide = c->hide;
  in.vertex_colors = c->has_vertex_colors ? &c->vertex_colors : nullptr;
  in.part_colors = c->has_part_colors ? &c->part_colors : nullptr;
  in.extra_vertex_colors = &c->extra_vertex_colors;
  in.smooth = ctx->shading != 0;
  in.out_colors = &c->stroke_colors;
  in.model_view = mv;
  in.projection = proj;
  in.viewport = vp;
  in.line_style = dashes;
  in.pixel_scale = pixel_scale;
  in.action = action;
  in.errstate = es;
  KWO_DS_POLYGON desc;
  if (!mesaStrokePolylines(&desc, in)) return false;
  if (desc.vertex_count == 0) return true;  // nothing of the line shows: no mesh
  // The flags hand over vertices, indices and texture coordinates. The colours are not among them:
  // they stay in stroke_colors, and swr_stroke_drop_mesh releases them.
  c->stroke_mesh = ctx->dist->CreatePolygonCache(
      ctx, &desc, KWO_DS_POLY_OWNS_VERTS | KWO_DS_POLY_OWNS_CONN | KWO_DS_POLY_OWNS_TEXCOORDS, action, es);
  if (!c->stroke_mesh) {
    // The mesh's arrays stay ours when the polygon cache was not made.
    KWO_MemFree(const_cast<void *>(desc.vertices));
    KWO_MemFree(const_cast<int32_t *>(desc.connectivity));
    KWO_MemFree(const_cast<float *>(desc.texture_coords));
    free_stroke_colors(c);
    return false;
  }
  return true;
}

bool swr_stroke_make_texture(KWO_DS_CONTEXT *ctx, KWO_DS_POLYLINE_CACHE *c, uint32_t pattern, int action,
                             KWO_MSG_ERRSTATE *es) {
  auto *texels = static_cast<UCHAR *>(KWO_MemAllocErrstate(32, "stroke linestyle texture", action, es));
  if (!texels) return false;
  for (int i = 0; i < 16; ++i) {
    // Each texel is full brightness plus an alpha of 255 or 0 from the pattern. Bit 0 is the first
    // row, so the texture begins the pattern where dashes does.
    texels[2 * i] = 255;
    texels[2 * i + 1] = (pattern >> i) & 1 ? 255 : 0;
  }
  KWO_DS_TEXTURE d{};
  d.data = texels;
  d.width = 1;
  d.height = 16;
  d.channels = 2;
  d.rowStride = 2;
  d.type = TYP_BYTE;
  int32_t owns = 1;
  const KWO_DS_TEXTURE_ARGS args = {0, 0, 0xFFFFFF, 2};
  KWO_DS_TEXTURE *t = ctx->dist->CreateTexture(ctx, &d, &owns, &args, action, es);
  if (!t || owns) KWO_MemFree(texels);  // not taken over (or copied): still ours
  if (!t) return false;
  c->stroke_texture = t;
  return true;
}

void swr_stroke_drop_mesh(KWO_DS_CONTEXT *ctx, KWO_DS_POLYLINE_CACHE *c, int action, KWO_MSG_ERRSTATE *es) {
  if (c->stroke_mesh && ctx->dist && ctx->dist->DestroyPolygonCache)
    ctx->dist->DestroyPolygonCache(ctx, c->stroke_mesh, action, es);
  c->stroke_mesh = nullptr;
  // The colours go after the mesh, whose descriptor was given a pointer to them.
  free_stroke_colors(c);
}

void swr_stroke_fill_mesh(KWO_DS_CONTEXT *ctx, KWO_DS_POLYLINE_CACHE *c, int action, KWO_MSG_ERRSTATE *es) {
  const KwoGL &gl = swr_gl();
  const int32_t saved = ctx->primitiveClass;
  ctx->primitiveClass = 2;
  // The width is changed behind the context's back. Popping the attribute brings back the value
  // that ctx->lineWidth records, which set_thickness relies on when it skips an unchanged width.
  gl.PushAttrib(GL_LINE_BIT);
  gl.LineWidth(1.0f);
  ctx->dist->DrawPolygon(ctx, c->stroke_mesh, action, es);
  gl.PopAttrib();
  ctx->primitiveClass = saved;
}

bool swr_stroke_wanted(const KWO_DS_CONTEXT *ctx, const KWO_DS_POLYLINE_CACHE *c) {
  if (ctx->lineQuality != 1 || std::getenv("KWO_DISABLE_STROKED_LINES")) return false;
  const uint32_t style = ctx->lineStyle;
  const bool styled = style != 0 && (style & 0xFFFF) != 0xFFFF;
  const double w = ctx->drawableRect[2], h = ctx->drawableRect[3];
  // An eighth of the drawable's diagonal. For 1600 by 1200 that is 250, so a dashed line is
  // stroked from 501 vertices on; a line wider than OpenGL can draw is stroked whatever its vertex
  // count.
  const double reference = std::sqrt(w * w + h * h) * 0.125;
  GLfloat range[2] = {1, 1};
  swr_gl().GetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, range);
  return (styled && c->vertex_count > 2 * reference) || static_cast<float>(ctx->lineWidth) > range[1];
}

// False means that the device table lacks a needed entry and no state was touched. Every later
// exit returns true, even when memory failed and nothing was drawn.
bool swr_stroke_draw(KWO_DS_CONTEXT *ctx, KWO_DS_POLYLINE_CACHE *c, int action, KWO_MSG_ERRSTATE *es) {
  const KwoGL &gl = swr_gl();
  DIST *dist = ctx->dist;
  if (!dist || !dist->CreatePolygonCache || !dist->DrawPolygon || !dist->CreateTexture || !dist->SetTexture)
    return false;
  double P[16], M[16], C[16];
  GLint vp[4];
  gl.GetDoublev(GL_PROJECTION_MATRIX, P);
  gl.GetDoublev(GL_MODELVIEW_MATRIX, M);
  gl.GetIntegerv(GL_VIEWPORT, vp);
  const KWO_MATRIX_MANAGER *mm = ctx->matrixManager;
  // With managed matrices the manager's matrix applies to a point before OpenGL's own, so it goes
  // on the left of each product.
  if ((ctx->flags & KWO_DS_MMMODELVIEW) && mm) {
    if (mm->projection.top) KWO_MMMatMult_d(mm->projection.top->m, P, P);
    if (mm->modelView.top) KWO_MMMatMult_d(mm->modelView.top->m, M, M);
  }
  KWO_MMMatMult_d(M, P, C);
  note_view(c, C);
  c->stroke_feedback = 0;
  if ((ctx->flags & KWO_DS_FEEDBACK)) {
    c->stroke_feedback = 1;
    // Feedback needs the dashes as geometry, so the mesh is made anew for each such draw.
    c->stroke_dirty = 1;
  }
  if (ctx->lineStyle != c->stroke_style) {
    if (c->stroke_feedback) {
      c->stroke_dirty = 1;
    } else if (c->stroke_texture) {
      // Outside feedback the style lives in the texture alone. Only that is dropped, and the mesh
      // stays usable.
      if (dist->DestroyTexture) dist->DestroyTexture(ctx, static_cast<KWO_DS_TEXTURE *>(c->stroke_texture), action, es);
      c->stroke_texture = nullptr;
    }
    c->stroke_style = ctx->lineStyle;
  }
  if (static_cast<float>(ctx->lineWidth) != c->stroke_thickness) {
    // The width is built into the corners, so a new one needs a new mesh.
    c->stroke_dirty = 1;
    c->stroke_thickness = static_cast<float>(ctx->lineWidth);
  }
  if (c->stroke_mesh && c->stroke_dirty) swr_stroke_drop_mesh(ctx, c, action, es);
  if (!c->stroke_mesh) {
    // The dashes are cut into the mesh for feedback; otherwise 0 leaves them to the texture.
    const uint32_t dashes = c->stroke_feedback ? ctx->lineStyle : 0;
    const double pixel_scale = ctx->resolution[0] > 0 ? kSwrPointRes / ctx->resolution[0] : 1.0;
    if (!swr_stroke_build_mesh(ctx, c, M, P, vp, dashes, pixel_scale, action, es)) return true;
    c->stroke_dirty = 0;
    if (!c->stroke_mesh) return true;
  }
  if (!c->stroke_texture && !swr_stroke_make_texture(ctx, c, ctx->lineStyle ? ctx->lineStyle : 0x1FFFFu, action, es))
    return true;
  const KWO_DS_BIND_ARGS bind = {nullptr, 0, 1, 0, 0, 0, 0};
  dist->SetTexture(ctx, c->stroke_feedback ? nullptr : static_cast<KWO_DS_TEXTURE *>(c->stroke_texture), &bind);
  gl.MatrixMode(GL_TEXTURE);
  gl.PushMatrix();
  const uint32_t factor = (ctx->lineStyle >> 16) ? (ctx->lineStyle >> 16) : 1;
  const double per_point = ctx->resolution[0] > 0 ? kSwrPointRes / ctx->resolution[0] : 1.0;
  // The length of one pattern repeat in pixels: factor 2 at 1.5 pixels a point gives 2 * 1.5 * 16
  // = 48. The texture matrix divides by it, so 48 pixels along the line cover the 16 texels once.
  const float repeat = static_cast<float>(factor * std::max(per_point, 1.0) * 16.0);
  gl.Scaled(1.0, 1.0 / std::floor(repeat), 1.0);
  // Smoothing is used only while a point covers no more than one pixel.
  const bool smooth = ctx->antialias && ctx->resolution[0] >= kSwrPointRes;
  if (smooth) {
    gl.Enable(GL_POLYGON_SMOOTH);
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  swr_stroke_fill_mesh(ctx, c, action, es);
  if (smooth) {
    gl.Disable(GL_POLYGON_SMOOTH);
    gl.Disable(GL_BLEND);
  }
  // PopMatrix works on the stack of the current mode, so the texture stack is selected again after
  // the drawing in between.
  gl.MatrixMode(GL_TEXTURE);
  gl.PopMatrix();
  gl.MatrixMode(GL_MODELVIEW);
  dist->SetTexture(ctx, nullptr, nullptr);
  return true;
}
