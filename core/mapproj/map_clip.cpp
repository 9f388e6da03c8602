// The map clip stages: MAP_CLIP_SET, the point pool, the geometric
// primitives on the unit sphere and the stage runners for polylines and
// single segments. Polygons are in map_polygon.cpp.
#include "map_clip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kwo/dgraphics.h"

namespace kwo::mapproj {

namespace {

// Takes points, segments and polylines through the clip stages stored in a map record as rows of
// eight doubles, with the stage code first. MAP_CLIP_SET writes the rows and sorts them by code. A
// runner handles one row and calls itself for the next until it meets the end row, where the
// result is drawn or passed to a callback. Points start as unit vectors, and the transform stage
// replaces x and y by projected coordinates, so splits and planes must come before it and the box
// after it. The drivers reset the shared g_state on each call, so one drawing cannot be started
// inside another.
constexpr double kD2R = 0.017453292519943295, kR2D = 57.29577951308232;

// Holds the output side of the drawing in progress: the callback with its user pointer, or the
// graphics attributes and height.
ClipState g_state;

// The static pool and the free list threaded through next.
MapPoint g_pool[256];
// Counts static entries handed out since the last reset. It never goes down on a free, because
// freed points go to g_free instead.
int g_pool_used = 0;
MapPoint *g_free = nullptr;

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void normalize(MapPoint *p) { MapPointNormalize(p); }

// Zero or more counts as inside. With a unit normal the value is the distance from the plane.
double plane_value(const MapPoint *p, const double *row) {
  return row[1] * p->x + row[2] * p->y + row[3] * p->z + row[4];
}

// The plane through the sphere's centre with the stage's normal (the cut).
double cut_value(const MapPoint *p, const double *row) { return row[1] * p->x + row[2] * p->y + row[3] * p->z; }

// A point on the chord from p to q at fraction f, value interpolated.
MapPoint chord_point(const MapPoint *p, const MapPoint *q, double f) {
  // The result lies inside the sphere unless f is 0 or 1, so callers that need a unit vector must
  // normalise it. Its flags promise only x, y and z, which makes a later sync compute longitude
  // and latitude afresh.
  MapPoint r;
  r.flags = MP_XYZ;
  r.x = p->x + f * (q->x - p->x);
  r.y = p->y + f * (q->y - p->y);
  r.z = p->z + f * (q->z - p->z);
  r.value = static_cast<float>(p->value + f * (q->value - p->value));
  return r;
}

// On success x and y become plane coordinates and MP_XYZ is cleared, so that nothing later takes
// them for a unit vector. On failure the point keeps its sphere coordinates and only ok tells the
// caller.
void project_out(MapPoint *p, MapContext &m, bool *ok) {
  // Points made by clipping have no longitude and latitude yet, and the projection needs them.
  MapPointSync(p, 4);
  double u, v;
  *ok = MapForwardPoint(m.params, p->lon, p->lat, &u, &v);
  if (m.uv) {
    m.uv[0] = u;
    m.uv[1] = v;
  }
  if (*ok) {
    p->x = u;
    p->y = v;
    p->flags |= MP_PROJECTED;
    p->flags &= ~MP_XYZ;
  }
}

}  // namespace

ClipState &clip_state() { return g_state; }

void MapPointNormalize(MapPoint *p) {
  const double r = std::sqrt(p->x * p->x + p->y * p->y + p->z * p->z);
  // A zero vector has no direction and is left as it is, which also avoids a division by zero.
  if (r > 0) {
    p->x /= r;
    p->y /= r;
    p->z /= r;
  }
}

// Takes degrees and returns a point with both forms filled in.
MapPoint MapPointAt(double lon, double lat) {
  MapPoint p;
  p.flags = MP_LONLAT;
  p.lon = lon;
  p.lat = lat;
  MapPointSync(&p, 8);
  return p;
}

// pipeline and uv point into the record, so writing through them changes the record itself and
// they are usable only while it stays in place. Segment length and fill method are copies.
void MapContextLoad(MapContext &c, KWO_VARIABLE *record) {
  c.record = record;
  MapRecordParams(record, c.params);
  c.pipeline = reinterpret_cast<double *>(MapRecordField(record, MAP_PIPELINE));
  c.uv = reinterpret_cast<double *>(MapRecordField(record, MAP_UV));
  std::memcpy(&c.segment_length, MapRecordField(record, MAP_SEGMENT_LENGTH), sizeof(double));
  KWO_LONG fm;
  std::memcpy(&fm, MapRecordField(record, MAP_FILL_METHOD), sizeof fm);
  c.fill_method = fm;
}

bool map_has_stages(const MapContext &m) { return stage_code(m.pipeline) != PIPELINE_END; }

// Turns the first end row into an empty stage and returns it. The caller must store a code in
// row[0] straight away: until then the 0 there still reads as the end of the list.
double *MapClipSetStage(MapContext &m) {
  for (int r = 0; r < kMaxStages; ++r) {
    double *row = m.pipeline + 8 * r;
    if (stage_code(row) == PIPELINE_END) {
      std::fill(row, row + 8, 0.0);
      // Places the new end marker, so the array needs one row beyond the last usable stage.
      m.pipeline[8 * (r + 1)] = 0;
      return row;
    }
  }
  KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Too many mapping clip stages.");
  return nullptr;
}

// Returns the first stage with this code, or appends one. An appended row goes last whatever its
// code, so a caller adding to a filled pipeline has to sort it afterwards, as map_clip_set does.
double *MapFindStage(int code, MapContext &m) {
  for (int r = 0; r < kMaxStages && stage_code(m.pipeline + 8 * r) != PIPELINE_END; ++r)
    if (stage_code(m.pipeline + 8 * r) == code) return m.pipeline + 8 * r;
  double *row = MapClipSetStage(m);
  row[0] = code;
  return row;
}

// Bit 4 of request asks for longitude and latitude, bit 8 for the unit vector, and 12 for both. A
// form whose flag is set is not computed again, so code that changes x, y or z has to clear
// MP_LONLAT, as MapNudgeOffCut does.
void MapPointSync(MapPoint *p, int request) {
  if ((request & 4) && !(p->flags & MP_LONLAT)) {
    if (!(p->flags & MP_XYZ)) KWO_Message(KWO_M_INTERR, MSG_RET, "empty MAP_POINT");
    // Rounding can push z slightly past 1, where asin gives no number. At a pole every longitude
    // is right, and 0 is used.
    if (p->z >= 1) {
      p->lon = 0;
      p->lat = 90;
    } else if (p->z <= -1) {
      p->lon = 0;
      p->lat = -90;
    } else {
      p->lat = std::asin(p->z) * kR2D;
      p->lon = std::atan2(p->y, p->x) * kR2D;
    }
    p->flags |= MP_LONLAT;
  }
  if ((request & 8) && !(p->flags & MP_XYZ)) {
    if (!(p->flags & MP_LONLAT)) KWO_Message(KWO_M_INTERR, MSG_RET, "empty MAP_POINT");
    const double phi = p->lat * kD2R;
    double cl, sl;
    // Exact values for the meridians that are often cut lines. sin(π) in doubles is about 1.2e-16
    // rather than 0, so +180 and -180 would otherwise land on opposite sides of a cut.
    if (std::fabs(p->lon) == 180) {
      cl = -1;
      sl = 0;
    } else if (std::fabs(p->lon) == 90) {
      cl = 0;
      sl = p->lon > 0 ? 1 : -1;
    } else {
      cl = std::cos(p->lon * kD2R);
      sl = std::sin(p->lon * kD2R);
    }
    const double cp = std::cos(phi);
    p->z = std::sin(phi);
    p->x = cl * cp;
    p->y = sl * cp;
    p->flags |= MP_XYZ;
  }
}

// Makes the whole static pool available again, so points handed out earlier must no longer be in
// use. The spare array joins the free list and has to outlive its use there.
void MapPoolReset(MapPoint *spare, int nspare) {
  g_pool_used = 0;
  g_free = nullptr;
  // Pushed from the back, so that spare[0] is handed out first.
  for (int i = nspare - 1; i >= 0; --i) {
    spare[i].next = g_free;
    g_free = &spare[i];
  }
}

// Takes freed and spare points first, then the 256 static ones. A model is copied without its
// links, so the new point belongs to no list.
MapPoint *MapPointAlloc(const MapPoint *model) {
  MapPoint *p;
  if (g_free) {
    p = g_free;
    g_free = p->next;
  } else if (g_pool_used < 256) {
    p = &g_pool[g_pool_used++];
  } else {
    KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Ran out of MAP_POINTS/polygon");
    return nullptr;
  }
  if (model) {
    *p = *model;
  } else {
    *p = MapPoint{};
  }
  p->next = p->prev = p->bnext = p->bprev = nullptr;
  p->flags |= MP_POOLED;
  return p;
}

void MapPointFree(MapPoint *p) {
  // Points that did not come from MapPointAlloc are ignored. Clearing the flags makes a second
  // free of the same point do nothing as long as it has not been handed out again.
  if (!(p->flags & MP_POOLED)) return;
  p->flags = 0;
  p->next = g_free;
  g_free = p;
}

// ---- Geometric primitives ----

// The two points where base + t direction meets the unit sphere, for the
// larger and the smaller root; false when the line misses it.
bool MapLineSphere(const double *dir, const double *base, double *big, double *small) {
  // Coefficients of |base + t·dir|² = 1. For base (0, 0, 0.5) and dir (1, 0, 0) they are 1, 0 and
  // -0.75, so t is ±0.866 and the points are (±0.866, 0, 0.5).
  const double a = dot3(dir, dir), b = 2 * dot3(base, dir), c = dot3(base, base) - 1;
  const double disc = b * b - 4 * a * c;
  if (a == 0 || disc < 0) return false;
  const double s = std::sqrt(disc), t1 = (-b + s) / (2 * a), t2 = (-b - s) / (2 * a);
  for (int k = 0; k < 3; ++k) {
    big[k] = base[k] + t1 * dir[k];
    small[k] = base[k] + t2 * dir[k];
  }
  return true;
}

// The point on the plane's circle where the arc p-q leaves the inside.
// Returns 2 when both ends are inside, 0 when both are outside or the
// crossing cannot be placed, 1 with the crossing and which end was outside.
int MapArcCrossing(const MapPoint *p, const MapPoint *q, const double *row, MapPoint *out, int *outside_end) {
  const double vp = plane_value(p, row), vq = plane_value(q, row);
  if (vp >= 0 && vq >= 0) return 2;
  if (vp < 0 && vq < 0) return 0;
  const MapPoint *in = vp >= 0 ? p : q, *ou = vp >= 0 ? q : p;
  const double vin = vp >= 0 ? vp : vq, vou = vp >= 0 ? vq : vp;
  // The fraction of the chord at which the plane value reaches 0: 0.3 inside and -0.1 outside give
  // 0.75, counted from the inside end.
  const double f = vin / (vin - vou);
  MapPoint c = chord_point(in, ou, f);
  const double d = row[4];
  // The centre of the circle in which the plane cuts the sphere, valid only for a unit normal. The
  // plane z >= 0.5 has the row values 0, 0, 1, -0.5 and gives (0, 0, 0.5).
  const double centre[3] = {-d * row[1], -d * row[2], -d * row[3]};
  const double dir[3] = {c.x - centre[0], c.y - centre[1], c.z - centre[2]};
  double big[3], small[3];
  if (!MapLineSphere(dir, centre, big, small)) {
    KWO_Message(KWO_M_INTERR, MSG_RET, "gt_circle_plane line/sphere");
    return 0;
  }
  // The ray from the centre through the chord point meets the sphere on the
  // point's side at the larger root.
  c.x = big[0];
  c.y = big[1];
  c.z = big[2];
  *out = c;
  // 1 says that p was outside and 2 that q was, which tells the caller which end to replace.
  if (outside_end) *outside_end = vp >= 0 ? 2 : 1;
  return 1;
}

// Where the chord p-q crosses the cut plane through the centre: "before"
// and "after" sit offset (in plane distance) on either side of the cut away
// from the reference point, and coincide on its side. strict ignores
// crossings on the reference side.
bool MapCutCrossing(const MapPoint *p, const MapPoint *q, const double *row, bool strict, double offset,
                    MapPoint *before, MapPoint *after, int *side) {
  const double dp = cut_value(p, row), dq = cut_value(q, row);
  const double diff = dp - dq;
  // A value of exactly 0 counts with the positive side, so a chord that starts on the cut and goes
  // to the positive side does not cross it.
  if ((dp < 0) == (dq < 0) || diff == 0) return false;
  const double t = dp / diff;
  MapPoint mid = chord_point(p, q, t);
  // The cut plane meets the sphere in a full great circle, but only the half facing away from the
  // reference point is the seam. With the reference at longitude 0 and a cut through the poles
  // along that meridian, lines break at 180 degrees and pass freely at 0.
  const double ref[3] = {row[5], row[6], row[7]};
  const double mv[3] = {mid.x, mid.y, mid.z};
  *side = dot3(ref, mv) >= 0 ? 1 : 0;
  if (strict && *side) return false;
  if (*side) offset = 0;
  // Converts the plane distance to a fraction of the chord. The limits 0 and 1 below keep both
  // points between p and q when the chord is very short.
  const double delta = offset / std::fabs(diff);
  *before = chord_point(p, q, std::max(0.0, t - delta));
  *after = chord_point(p, q, std::min(1.0, t + delta));
  normalize(before);
  normalize(after);
  return true;
}

// Moves a point lying within the offset of the cut plane off it.
void MapNudgeOffCut(MapPoint *p, const double *row, bool strict, const MapPoint *neighbour) {
  const double v = cut_value(p, row);
  if (std::fabs(v) > kCutOffset) return;
  // On the reference side there is no seam, so points there may stay on the plane.
  if (strict) {
    const double ref[3] = {row[5], row[6], row[7]}, pv[3] = {p->x, p->y, p->z};
    if (dot3(ref, pv) >= 0) return;
  }
  if (neighbour) {
    const double vq = cut_value(neighbour, row);
    // Aims at the neighbour's side of the cut, so that the segment between the two no longer
    // crosses it.
    const double target = vq >= 0 ? kCutOffset : -kCutOffset;
    if (vq != v) {
      const double f = (target - v) / (vq - v);
      // The move along the chord is accepted only while the point stays nearer to its own place
      // than to the neighbour; otherwise it is pushed along the normal below.
      if (f > 0 && f < 0.5) {
        // chord_point interpolates the value too, but a nudged point has to keep its own.
        const float keep = p->value;
        MapPoint c = chord_point(p, neighbour, f);
        p->x = c.x;
        p->y = c.y;
        p->z = c.z;
        p->value = keep;
        normalize(p);
        p->flags = (p->flags & ~MP_LONLAT) | MP_XYZ;
        return;
      }
    }
  }
  const double nn = row[1] * row[1] + row[2] * row[2] + row[3] * row[3];
  if (nn == 0) return;
  // Without a usable neighbour the point goes to the side it is already on; a value of exactly 0
  // goes to the positive side.
  const double target = v >= 0 ? kCutOffset : -kCutOffset;
  const double k = (target - v) / nn;
  p->x += k * row[1];
  p->y += k * row[2];
  p->z += k * row[3];
  normalize(p);
  p->flags = (p->flags & ~MP_LONLAT) | MP_XYZ;
}

// Angle from p to q counter-clockwise about the normal, in [0, 2 pi).
double MapCircleAngle(const MapPoint *p, const MapPoint *q, const double *n) {
  const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  if (nn == 0) return 0;
  const double pp = (p->x * n[0] + p->y * n[1] + p->z * n[2]) / nn;
  const double qq = (q->x * n[0] + q->y * n[1] + q->z * n[2]) / nn;
  // Takes out the part along the normal, so the angle is measured in the plane of the circle even
  // when that plane misses the centre of the sphere.
  const double a[3] = {p->x - pp * n[0], p->y - pp * n[1], p->z - pp * n[2]};
  const double b[3] = {q->x - qq * n[0], q->y - qq * n[1], q->z - qq * n[2]};
  const double cr[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  // The cross product is parallel to the normal, so one component ratio gives its signed length
  // for a unit normal. Taking the largest component keeps the divisor away from 0.
  int k = 0;
  if (std::fabs(n[1]) > std::fabs(n[k])) k = 1;
  if (std::fabs(n[2]) > std::fabs(n[k])) k = 2;
  double ang = std::atan2(cr[k] / n[k], dot3(a, b));
  if (ang < 0) ang += 2 * M_PI;
  // A tiny negative angle plus a full turn can round to exactly 2 pi, which the half-open range
  // excludes.
  if (ang >= 2 * M_PI) ang = 0;
  return ang;
}

// Cohen-Sutherland clip of the segment (u0, v0)-(u1, v1) to the box: 0 when
// invisible; on the first pass 4 when both ends are inside; otherwise bit 1
// says the first end was moved and bit 2 the second.
int MapBoxClipSegment(double *u0, double *v0, double *u1, double *v1, const double *box) {
  // The box holds u min, v min, u max and v max. A point beyond a corner sets two bits, and a
  // point on an edge counts as inside.
  auto code = [&](double u, double v) {
    int c = 0;
    if (u < box[0]) c |= 8;
    if (u > box[2]) c |= 4;
    if (v < box[1]) c |= 2;
    if (v > box[3]) c |= 1;
    return c;
  };
  int c0 = code(*u0, *v0), c1 = code(*u1, *v1);
  if (c0 == 0 && c1 == 0) return 4;
  // Recorded before the ends move: in the box 0 to 1, the segment (0.5, 0.5)-(2, 0.5) returns 2
  // and its second end becomes (1, 0.5).
  int result = (c0 ? 1 : 0) | (c1 ? 2 : 0);
  for (int guard = 0; guard < 8; ++guard) {
    // A shared bit puts both ends beyond the same edge, so no part can be visible.
    if (c0 & c1) return 0;
    if (!c0 && !c1) return result;
    const bool first = c0 != 0;
    const int c = first ? c0 : c1;
    double u, v;
    const double du = *u1 - *u0, dv = *v1 - *v0;
    // Each round moves one end onto one edge line. The divisor is not 0 here: only one end has the
    // bit, so the two ends differ in that coordinate.
    if (c & 1) {
      v = box[3];
      u = *u0 + du * (v - *v0) / dv;
    } else if (c & 2) {
      v = box[1];
      u = *u0 + du * (v - *v0) / dv;
    } else if (c & 4) {
      u = box[2];
      v = *v0 + dv * (u - *u0) / du;
    } else {
      u = box[0];
      v = *v0 + dv * (u - *u0) / du;
    }
    if (first) {
      *u0 = u;
      *v0 = v;
      c0 = code(u, v);
    } else {
      *u1 = u;
      *v1 = v;
      c1 = code(u, v);
    }
  }
  return (c0 & c1) ? 0 : result;
}

// ---- Polylines and segments ----

namespace {

void emit_line(MapPoint *p, int n, MapContext &) {
  // All x values come first, then all y values. The buffer is gone when the callback returns, so a
  // callback that wants the data later has to copy it.
  std::vector<double> buf(2 * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    buf[i] = p[i].x;
    buf[n + i] = p[i].y;
  }
  if (g_state.line_out) g_state.line_out(buf.data(), buf.data() + n, n, g_state.user);
}

}  // namespace

// The array is working space: crossings are written into it and deeper stages overwrite their
// points, so callers must pass a copy of anything they still need. Fewer than two points make no
// line and are dropped.
void MapPolylineStages(MapPoint *p, int n, int stage, MapContext &m) {
  if (n < 2) return;
  if (KWO_BailOut(0)) return;
  const double *row = m.pipeline + 8 * stage;
  switch (stage_code(row)) {
    case PIPELINE_SPLIT: {
      // The last point uses its predecessor as neighbour, which exists because n is at least 2.
      for (int i = 0; i < n; ++i) MapNudgeOffCut(&p[i], row, true, i + 1 < n ? &p[i + 1] : &p[i - 1]);
      int k = 0;
      while (k < n - 1) {
        MapPoint before, after;
        int side;
        // A point that is not a number crosses nothing: the walk would
        // otherwise go on replacing it by itself.
        const bool nan_end = std::isnan(cut_value(&p[k], row)) || std::isnan(cut_value(&p[k + 1], row));
        if (!nan_end && MapCutCrossing(&p[k], &p[k + 1], row, true, kCutOffset, &before, &after, &side)) {
          before.flags = MP_XYZ;
          after.flags = MP_XYZ;
          // The crossing borrows the slot of the next point so that the finished piece is
          // contiguous. The original goes back afterwards, and the walk resumes at the far side of
          // the cut. With four points and a crossing between the second and third, the piece is
          // p0, p1, before, and what remains is after, p2, p3.
          const MapPoint keep = p[k + 1];
          p[k + 1] = before;
          MapPolylineStages(p, k + 2, stage + 1, m);
          p[k + 1] = keep;
          p[k] = after;
          p += k;
          n -= k;
          k = 0;
          continue;
        }
        ++k;
      }
      MapPolylineStages(p, n, stage + 1, m);
      return;
    }
    case PIPELINE_PLANE: {
      // An end that is not a number cannot be placed: no crossing. Such a
      // point ends a run (it is not inside) but does not start one either
      // (it is not outside), so a crossing placed at it would send the walk
      // back to the same point for ever.
      auto crossing = [&](const MapPoint *a, const MapPoint *b, MapPoint *c) {
        if (std::isnan(plane_value(a, row)) || std::isnan(plane_value(b, row))) return false;
        return MapArcCrossing(a, b, row, c, nullptr) == 1;
      };
      int start = 0;
      for (;;) {
        while (start < n && plane_value(&p[start], row) < 0) ++start;
        if (start >= n) return;
        // The line enters the inside here. The crossing overwrites the outside point before it,
        // which is not needed again.
        if (start > 0) {
          MapPoint c;
          if (crossing(&p[start - 1], &p[start], &c)) {
            p[start - 1] = c;
            --start;
          }
        }
        int o = start + 1;
        while (o < n && plane_value(&p[o], row) >= 0) ++o;
        if (o >= n) {
          MapPolylineStages(p + start, n - start, stage + 1, m);
          return;
        }
        MapPoint c;
        // The outside point is put back after the recursion because it may be needed to place the
        // crossing where the line comes back in.
        const MapPoint keep = p[o];
        if (crossing(&p[o - 1], &p[o], &c)) {
          p[o] = c;
          MapPolylineStages(p + start, o - start + 1, stage + 1, m);
          p[o] = keep;
        } else {
          MapPolylineStages(p + start, o - start, stage + 1, m);
        }
        start = o;
      }
    }
    case PIPELINE_TRANS: {
      std::vector<char> ok(static_cast<size_t>(n));
      // All points are projected before any run is passed on, since a run may be used only when
      // each of its points has plane coordinates.
      for (int i = 0; i < n; ++i) {
        bool good;
        project_out(&p[i], m, &good);
        ok[i] = good;
      }
      int i = 0;
      // A point that fails to project breaks the line. With success at points 0, 1 and 3 of four,
      // only the run 0-1 goes on, as a single point draws nothing.
      while (i < n) {
        while (i < n && !ok[i]) ++i;
        int j = i;
        while (j < n && ok[j]) ++j;
        if (j - i >= 2) MapPolylineStages(p + i, j - i, stage + 1, m);
        i = j;
      }
      return;
    }
    case PIPELINE_UVBOX: {
      const double box[4] = {row[1], row[2], row[3], row[4]};
      std::vector<MapPoint> run;
      auto flush = [&]() {
        if (run.size() >= 2) MapPolylineStages(run.data(), static_cast<int>(run.size()), stage + 1, m);
        run.clear();
      };
      for (int i = 0; i + 1 < n; ++i) {
        // Copies, because clipping moves the ends in place and each inner point also belongs to
        // the next segment.
        MapPoint a = p[i], b = p[i + 1];
        const int r = MapBoxClipSegment(&a.x, &a.y, &b.x, &b.y, box);
        if (r == 0) {
          flush();
          continue;
        }
        // A moved first end means the line comes into the box at this segment, so it must not be
        // joined to what was collected before.
        if (r != 4 && (r & 1)) flush();
        if (run.empty()) run.push_back(a);
        run.push_back(b);
        // A moved second end means the line leaves the box, which ends the run at the edge.
        if (r != 4 && (r & 2)) flush();
      }
      flush();
      return;
    }
    // The end row leads here, and so does any code without a case of its own.
    default:
      emit_line(p, n, m);
      return;
  }
}

// The points are passed by value, so each stage may move them without affecting the caller. Unlike
// the polyline runner, it draws through g_state.attr and ignores the callback.
void MapSegmentStages(MapPoint p1, MapPoint p2, int stage, MapContext &m) {
  const double *row = m.pipeline + 8 * stage;
  switch (stage_code(row)) {
    case PIPELINE_SPLIT: {
      MapNudgeOffCut(&p1, row, true, &p2);
      MapNudgeOffCut(&p2, row, true, &p1);
      MapPoint before, after;
      int side;
      if (MapCutCrossing(&p1, &p2, row, true, kCutOffset, &before, &after, &side)) {
        // Both pieces go through the remaining stages on their own, and nothing is drawn across
        // the cut.
        MapSegmentStages(after, p2, stage + 1, m);
        MapSegmentStages(p1, before, stage + 1, m);
      } else {
        MapSegmentStages(p1, p2, stage + 1, m);
      }
      return;
    }
    case PIPELINE_PLANE: {
      MapPoint c;
      int outside = 0;
      const int r = MapArcCrossing(&p1, &p2, row, &c, &outside);
      if (r == 0) return;
      // A result of 2, both ends inside, goes on unchanged; a crossing replaces only the end that
      // was outside.
      if (r == 1) {
        if (outside == 1)
          p1 = c;
        else
          p2 = c;
      }
      MapSegmentStages(p1, p2, stage + 1, m);
      return;
    }
    case PIPELINE_TRANS: {
      bool ok1, ok2;
      project_out(&p1, m, &ok1);
      project_out(&p2, m, &ok2);
      // One end that cannot be projected drops the whole segment, so shorter pieces lose less near
      // the limit of a projection.
      if (ok1 && ok2) MapSegmentStages(p1, p2, stage + 1, m);
      return;
    }
    case PIPELINE_UVBOX: {
      const double box[4] = {row[1], row[2], row[3], row[4]};
      if (MapBoxClipSegment(&p1.x, &p1.y, &p2.x, &p2.y, box) == 0) return;
      MapSegmentStages(p1, p2, stage + 1, m);
      return;
    }
    default: {
      KWO_GR_ATTR *attr = g_state.attr;
      if (!attr || !attr->ax) return;
      KWO_GR_PT a, b;
      a.d = {p1.x, p1.y, g_state.z, 1.0};
      b.d = {p2.x, p2.y, g_state.z, 1.0};
      const KWO_LONG type = attr->ax->type;
      // The axis type is 0 only during this call and is put back, because the attribute block
      // belongs to the caller.
      attr->ax->type = 0;
      KWO_GraphDrawLine(&a, &b, attr, KWO_COORD_DATA, 1);
      attr->ax->type = type;
      return;
    }
  }
}

// ---- Drivers of lines ----

int MapDrawSegment(double lon1, double lat1, double z1, double lon2, double lat2, double z2, KWO_GR_ATTR *attr,
                   MapContext &m) {
  // Returns 0 only when an end fails to project on the direct path. The staged path returns 1 even
  // if clipping removes everything.
  g_state = ClipState{};
  // Without a segment length the step is 0.05 on the unit sphere, about 2.9 degrees.
  g_state.step = m.segment_length != 0 ? m.segment_length : 0.05;
  if (!map_has_stages(m)) {
    if (m.segment_length == 0) {
      double u1, v1, u2, v2;
      const bool ok1 = MapForwardPoint(m.params, lon1, lat1, &u1, &v1);
      const bool ok2 = MapForwardPoint(m.params, lon2, lat2, &u2, &v2);
      if (m.uv) {
        m.uv[0] = u2;
        m.uv[1] = v2;
      }
      if (!ok1 || !ok2) return 0;
      KWO_GR_PT a, b;
      a.d = {u1, v1, z1, 1.0};
      b.d = {u2, v2, z2, 1.0};
      const KWO_LONG type = attr->ax->type;
      attr->ax->type = 0;
      KWO_GraphDrawLine(&a, &b, attr, KWO_COORD_DATA, 1);
      attr->ax->type = type;
      return 1;
    }
    // A segment length needs the stage runner even when no clipping is set, so the transform stage
    // is added. It is written to the pipeline that m points at, not to a copy.
    MapFindStage(PIPELINE_TRANS, m);
  }
  g_state.attr = attr;
  // Every staged piece is drawn at the height of the first end, while the direct path above gives
  // each end its own.
  g_state.z = z1;
  MapPoint a = MapPointAt(lon1, lat1), b = MapPointAt(lon2, lat2);
  // The straight distance through the sphere, 2 at most, not the angle between the points.
  const double r = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
  if (m.segment_length > 0 && r > m.segment_length) {
    // Rounded up, so that no piece of the chord exceeds the limit: a distance of 1 with length 0.3
    // gives 4 pieces.
    const int k = static_cast<int>(std::ceil(r / m.segment_length));
    MapPoint prev = a;
    for (int i = 1; i <= k; ++i) {
      // The last piece ends at b itself, so rounding cannot leave a gap at the end point.
      MapPoint c = i == k ? b : chord_point(&a, &b, static_cast<double>(i) / k);
      if (i != k) normalize(&c);
      c.flags = (i == k) ? b.flags : MP_XYZ;
      MapSegmentStages(prev, c, 0, m);
      prev = c;
    }
  } else if (r > 0) {
    MapSegmentStages(a, b, 0, m);
  }
  g_state.attr = nullptr;
  return 1;
}

// Follows the same two paths as MapDrawSegment but hands its runs to out, and does not subdivide
// long segments.
void MapDrawLine(const double *lon, const double *lat, int n, MapLineOut out, void *user, KWO_GR_ATTR *attr,
                 MapContext &m) {
  g_state = ClipState{};
  g_state.step = m.segment_length != 0 ? m.segment_length : 0.05;
  g_state.line_out = out;
  g_state.user = user;
  g_state.attr = attr;
  KWO_LONG type = 0;
  if (attr && attr->ax) {
    type = attr->ax->type;
    attr->ax->type = 0;
  }
  // Puts the axis type back on every way out, including the early return of the direct path.
  struct Restore {
    KWO_GR_ATTR *a;
    KWO_LONG t;
    ~Restore() {
      if (a && a->ax) a->ax->type = t;
    }
  } restore{attr, type};
  if (!map_has_stages(m)) {
    if (m.segment_length == 0) {
      // Direct path: every point projected; a failing point closes a run.
      std::vector<double> x, y;
      // Runs one step past the last point: that step counts as a failure and so sends out the
      // final run.
      for (int i = 0; i <= n; ++i) {
        double u = 0, v = 0;
        const bool ok = i < n && MapForwardPoint(m.params, lon[i], lat[i], &u, &v);
        if (ok) {
          x.push_back(u);
          y.push_back(v);
          continue;
        }
        if (x.size() >= 2) out(x.data(), y.data(), static_cast<int>(x.size()), user);
        x.clear();
        y.clear();
      }
      return;
    }
    MapFindStage(PIPELINE_TRANS, m);
  }
  // The stages overwrite their points, so they work on this array and the caller's coordinates
  // stay as they are.
  std::vector<MapPoint> pts(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) pts[i] = MapPointAt(lon[i], lat[i]);
  MapPolylineStages(pts.data(), n, 0, m);
}

void MapGreatCircleInterp(double lon1, double lat1, double lon2, double lat2, double t, double *lon, double *lat) {
  MapPoint a = MapPointAt(lon1, lat1), b = MapPointAt(lon2, lat2);
  MapPoint w = chord_point(&a, &b, t);
  const double r2 = w.x * w.x + w.y * w.y + w.z * w.z;
  if (r2 != 0 && r2 != 1) normalize(&w);
  w.flags = MP_XYZ;
  // The middle between two opposite points is the centre of the sphere, which has no longitude or
  // latitude; 0, 0 is returned.
  if (r2 == 0) {
    *lon = *lat = 0;
    return;
  }
  MapPointSync(&w, 4);
  *lon = w.lon;
  *lat = w.lat;
}

// ---- MAP_CLIP_SET ----

namespace {

// The keyword processor fills this by field offset, so the entries in g_clip_set_kw must match the
// field types. The fields ending in _given tell whether an array keyword was passed.
struct ClipSetKw {
  int free_required;
  double clip_ll[4];
  int clip_ll_given;
  double clip_plane[4];
  int clip_plane_given;
  double clip_uv[4];
  int clip_uv_given;
  KWO_VARIABLE *map_structure;
  KWO_LONG reset;
  KWO_LONG show;
  double split[6];
  int split_given;
  KWO_LONG transform;
};

// Offsets dressed up as pointers. They mean something only together with the base address given to
// KWO_KWProcessByOffset.
#define CK(f) reinterpret_cast<char *>(offsetof(ClipSetKw, f))
#define CG(f) reinterpret_cast<int *>(offsetof(ClipSetKw, f))
KWO_KWARRDESC g_ll_desc = {CK(clip_ll), 4, 4, 0};
KWO_KWARRDESC g_plane_desc = {CK(clip_plane), 4, 4, 0};
KWO_KWARRDESC g_uv_desc = {CK(clip_uv), 4, 4, 0};
KWO_KWARRDESC g_split_desc = {CK(split), 6, 6, 0};
KWO_KWDEF g_clip_set_kw[] = {
    {"CLIP_LL", TYP_DOUBLE, 1, KWO_KWF_ARRAY, CG(clip_ll_given), reinterpret_cast<char *>(&g_ll_desc)},
    {"CLIP_PLANE", TYP_DOUBLE, 1, KWO_KWF_ARRAY, CG(clip_plane_given), reinterpret_cast<char *>(&g_plane_desc)},
    {"CLIP_UV", TYP_DOUBLE, 1, KWO_KWF_ARRAY, CG(clip_uv_given), reinterpret_cast<char *>(&g_uv_desc)},
    {"MAP_STRUCTURE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, CK(map_structure)},
    {"RESET", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CK(reset)},
    {"SHOW", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CK(show)},
    {"SPLIT", TYP_DOUBLE, 1, KWO_KWF_ARRAY, CG(split_given), reinterpret_cast<char *>(&g_split_desc)},
    {"TRANSFORM", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CK(transform)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef CK
#undef CG

// Also writes the box of CLIP_UV, whose four numbers use the same places in the row.
void add_plane(MapContext &m, int code, double a, double b, double c, double d) {
  double *row = MapClipSetStage(m);
  row[0] = code;
  row[1] = a;
  row[2] = b;
  row[3] = c;
  row[4] = d;
}

// Moves the remaining rows down over the deleted ones in their order, then zeroes the row after
// them as the new end: split, transform, box without the transform becomes split, box, end.
void delete_stages(MapContext &m, int code) {
  int w = 0;
  for (int r = 0; r < kMaxStages && stage_code(m.pipeline + 8 * r) != PIPELINE_END; ++r) {
    if (stage_code(m.pipeline + 8 * r) == code) continue;
    if (w != r) std::memcpy(m.pipeline + 8 * w, m.pipeline + 8 * r, 8 * sizeof(double));
    ++w;
  }
  std::fill(m.pipeline + 8 * w, m.pipeline + 8 * (w + 1), 0.0);
}

// Without RESET, planes and splits are added to those already in the record, while TRANSFORM and
// CLIP_UV replace their earlier stage.
void map_clip_set(int argc, KWO_VARIABLE *argv[], char *argk) {
  ClipSetKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_KWProcessByOffset(argc, argv, argk, g_clip_set_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  MapContext m;
  m.record = MapRecordVariable(kw.map_structure);
  m.pipeline = reinterpret_cast<double *>(MapRecordField(m.record, MAP_PIPELINE));
  if (kw.reset) std::fill(m.pipeline, m.pipeline + 96, 0.0);
  if (kw.clip_ll_given) {
    const double *ll = kw.clip_ll;
    // The order is longitude, latitude, longitude, latitude. Two equal longitudes mean no
    // longitude limit, and likewise for latitude.
    if (ll[0] != ll[2]) {
      const double l1 = ll[0] * kD2R, l2 = ll[2] * kD2R;
      // A plane through the poles that keeps the half east of the first longitude: for 0 degrees
      // it is y >= 0, longitudes 0 to 180.
      add_plane(m, PIPELINE_PLANE, -std::sin(l1), std::cos(l1), 0, 0);
      // Limits 180 degrees apart describe the same half sphere, so the second plane would only
      // repeat the first.
      if (std::fabs(ll[2] - ll[0]) != 180) add_plane(m, PIPELINE_PLANE, std::sin(l2), -std::cos(l2), 0, 0);
    }
    if (ll[1] != ll[3]) {
      // Keeps z >= sin(latitude), which is z >= 0.5 for 30 degrees. A limit at a pole cuts nothing
      // off and gets no plane.
      if (std::fabs(ll[1]) != 90) add_plane(m, PIPELINE_PLANE, 0, 0, 1, -std::sin(ll[1] * kD2R));
      if (std::fabs(ll[3]) != 90) add_plane(m, PIPELINE_PLANE, 0, 0, -1, std::sin(ll[3] * kD2R));
    }
  }
  if (kw.split_given) {
    double lon = kw.split[0];
    const double lat = kw.split[1];
    if (std::fabs(lon) <= 360) {
      if (lon > 180) lon -= 360;
      if (lon < -180) lon += 360;
    } else {
      const double s = lon < 0 ? -1 : 1;
      // Wraps in one step: 730 becomes fmod(910, 360) - 180 = 10.
      lon = std::fmod(lon + 180 * s, 360) - 180 * s;
    }
    // NaN is no latitude either: its reference point would take no side.
    if (!(lat >= -90 && lat <= 90)) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Latitude");
    double a = kw.split[2], b = kw.split[3], c = kw.split[4], d = kw.split[5];
    double h = std::sqrt(a * a + b * b + c * c);
    // The first of d, c and b that decides fixes the sign of the normal. Turning it round is
    // harmless to a split, since the reference point and not the normal tells which half is the
    // seam.
    const double sgn = d != 0 ? d : (c != 0 ? c : b);
    if (sgn < 0) h = -h;
    if (h != 0) {
      a /= h;
      b /= h;
      c /= h;
      d /= h;
    }
    double *row = MapClipSetStage(m);
    row[0] = PIPELINE_SPLIT;
    row[1] = a;
    row[2] = b;
    row[3] = c;
    row[4] = d;
    // The runners compare points with this unit vector to find the half of the cut that is active.
    const MapPoint ref = MapPointAt(lon, lat);
    row[5] = ref.x;
    row[6] = ref.y;
    row[7] = ref.z;
  }
  if (kw.clip_plane_given) {
    double a = kw.clip_plane[0], b = kw.clip_plane[1], c = kw.clip_plane[2], d = kw.clip_plane[3];
    // Unlike for a split the sign is kept, because it decides which side stays visible. d is
    // scaled with the normal, so the plane does not move, and MapArcCrossing gets the unit normal
    // it relies on.
    const double h = std::sqrt(a * a + b * b + c * c);
    if (h != 0) {
      a /= h;
      b /= h;
      c /= h;
      d /= h;
    }
    add_plane(m, PIPELINE_PLANE, a, b, c, d);
  }
  if (kw.transform) {
    // The old transform stage goes first, so points are not projected twice.
    delete_stages(m, PIPELINE_TRANS);
    MapClipSetStage(m)[0] = PIPELINE_TRANS;
  }
  if (kw.clip_uv_given) {
    delete_stages(m, PIPELINE_UVBOX);
    add_plane(m, PIPELINE_UVBOX, kw.clip_uv[0], kw.clip_uv[1], kw.clip_uv[2], kw.clip_uv[3]);
  }
  if (map_has_stages(m)) {
    // Any clipping needs a transform stage to end in plane coordinates, so one is added if
    // missing. The sort by code then puts splits first, followed by planes, the transform and the
    // box, whatever order the keywords and earlier calls had.
    MapFindStage(PIPELINE_TRANS, m);
    int n = 0;
    while (n < kMaxStages && stage_code(m.pipeline + 8 * n) != PIPELINE_END) ++n;
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j)
        if (m.pipeline[8 * j] < m.pipeline[8 * i])
          for (int k = 0; k < 8; ++k) std::swap(m.pipeline[8 * i + k], m.pipeline[8 * j + k]);
  }
  if (kw.show) {
    static const char *names[] = {"PIPELINE_END", "PIPELINE_SPLIT", "PIPELINE_PLANE", "PIPELINE_TRANS",
                                  "PIPELINE_UVBOX"};
    for (int r = 0; r < kMaxStages && stage_code(m.pipeline + 8 * r) != PIPELINE_END; ++r) {
      const double *row = m.pipeline + 8 * r;
      const int code = stage_code(row);
      KWO_ToutPrintf(4, "%12s %f %f %f %f", (code >= 0 && code <= 4) ? names[code] : "", row[1], row[2], row[3],
                     row[4]);
    }
  }
}

}  // namespace

}  // namespace kwo::mapproj

extern "C" void kwo_register_mapproj_clip_routines(void) {
  static KWO_SYSFUN_DEF2 procedures[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(kwo::mapproj::map_clip_set), "MAP_CLIP_SET", 0, 0,
       KWO_SYSFUN_DEF_F_KEYWORDS, 0},
  };
  KWO_SysRtnAdd(procedures, 0, 1);
}
