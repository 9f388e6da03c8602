// Polygons through the map clip stages: rings of points cut along split
// planes, clipped to half-spaces of the sphere and to the projected box, and
// closed again along the cut or clip circle, one segment step apart. Each
// finished ring goes to a callback (projected coordinates) or a fill routine
// (device coordinates).
#include <cmath>
#include <cstring>
#include <vector>

#include "kwo/dgraphics.h"
#include "kwo/geometry.h"
#include "map_clip.h"

namespace kwo::mapproj {

// Primitives shared with map_clip.cpp.
bool MapLineSphere(const double *dir, const double *base, double *big, double *small);
// Callers here pass one stage row and go on only when the result is exactly 1; any other count is
// reported as an inconsistency.
int MapArcCrossing(const MapPoint *p, const MapPoint *q, const double *row, MapPoint *out, int *outside_end);
bool MapCutCrossing(const MapPoint *p, const MapPoint *q, const double *row, bool strict, double offset,
                    MapPoint *before, MapPoint *after, int *side);
void MapNudgeOffCut(MapPoint *p, const double *row, bool strict, const MapPoint *neighbour);
double MapCircleAngle(const MapPoint *p, const MapPoint *q, const double *n);

namespace {

constexpr double kPi = 3.141592653589793;

// PLANE_MODE keeps one side of a circle and closes the ring along it; SPLIT_MODE keeps both sides
// and closes each along the cut.
enum Mode { PLANE_MODE, SPLIT_MODE };

void normalize(MapPoint *p) { MapPointNormalize(p); }

// Straight chord length, not the angle: antipodal unit vectors are 2 apart, not pi.
double dist(const MapPoint *a, const MapPoint *b) {
  return std::sqrt((a->x - b->x) * (a->x - b->x) + (a->y - b->y) * (a->y - b->y) + (a->z - b->z) * (a->z - b->z));
}

// ---- Rings ----

void ring_insert_after(MapPoint *at, MapPoint *p) {
  p->next = at->next;
  p->prev = at;
  // The old successor must be relinked before at->next is overwritten, since it is reached through
  // at.
  at->next->prev = p;
  at->next = p;
}

// Leaves p as a ring of one, so a caller that still needs the old neighbour has to save p->next
// first. rejoin_pieces uses the self link to recognise the end of a run.
void ring_unlink(MapPoint *p) {
  p->prev->next = p->next;
  p->next->prev = p->prev;
  p->next = p->prev = p;
}

int ring_count(MapPoint *r) {
  int n = 0;
  MapPoint *p = r;
  do {
    ++n;
    p = p->next;
  } while (p != r && n < 1 << 30);
  return n;
}

// A ring being built by appending.
struct Builder {
  MapPoint *head = nullptr;
  int n = 0;
  // Overwrites p's links without unlinking it from an older ring, so callers either unlink p first
  // or hold the old ring's points in a vector.
  void append(MapPoint *p) {
    if (!head) {
      head = p;
      p->next = p->prev = p;
    } else {
      ring_insert_after(head->prev, p);
    }
    // Counts appended points only. Points put in with ring_insert_after are missed, which is why
    // ring_count is run after a boundary path.
    ++n;
  }
};

// ---- Boundary lists, ordered by angle about a normal ----

struct Boundary {
  MapPoint *head = nullptr;
  int n = 0;
  double normal[3] = {0, 0, 1};

  void insert(MapPoint *c) {
    if (!head) {
      head = c;
      c->bnext = c->bprev = c;
      // The first crossing is the origin of the angles; later ones store their angle from the
      // current head about the normal in lon.
      c->lon = 0;
      n = 1;
      return;
    }
    c->lon = MapCircleAngle(head, c, normal);
    // After every point whose angle is not greater (equal angles keep order).
    MapPoint *at = head;
    MapPoint *p = head->bnext;
    while (p != head && p->lon <= c->lon) {
      at = p;
      p = p->bnext;
    }
    c->bnext = at->bnext;
    c->bprev = at;
    at->bnext->bprev = c;
    at->bnext = c;
    ++n;
  }
  void remove(MapPoint *c) {
    // A null bnext means the point is on no list, so removing it a second time does nothing.
    if (!c->bnext) return;
    if (c->bnext == c) {
      head = nullptr;
    } else {
      c->bprev->bnext = c->bnext;
      c->bnext->bprev = c->bprev;
      if (head == c) head = c->bnext;
    }
    c->bnext = c->bprev = nullptr;
    --n;
  }
  // Moves p to sit right after r.
  void move_after(MapPoint *r, MapPoint *p) {
    // Changes the order only: the stored angle and the count stay, so after a move the list need
    // not be sorted by angle.
    if (r->bnext == p || r == p) return;
    if (head == p) head = p->bnext;
    p->bprev->bnext = p->bnext;
    p->bnext->bprev = p->bprev;
    p->bnext = r->bnext;
    p->bprev = r;
    r->bnext->bprev = p;
    r->bnext = p;
  }
};

// Brings angles just below a full turn next to 0, so two crossings either side of the origin
// compare as close: 6.28 becomes about -0.003.
double wrap_pi(double a) { return a > kPi ? a - 2 * kPi : a; }

// A point entering a plane or split stage: a crossing made by an earlier
// stage is an ordinary point here, off that stage's boundary list.
void forget_crossing(MapPoint *p) {
  p->flags &= ~MP_CROSSING;
  p->bnext = p->bprev = nullptr;
}

// Declared ahead because the stages recurse: stages calls a cutting stage, rejoin_pieces closes
// its pieces and calls stages again one row further on. The stage list therefore bounds the depth.
void emit(MapPoint *ring, int n, MapContext &m);
void stages(MapPoint *ring, int n, int stage, MapContext &m);

// ---- Boundary paths: points inserted after s, toward c ----

void insert_path_point(MapPoint *&at, const MapPoint &model) {
  MapPoint *q = MapPointAlloc(&model);
  // Path points carry only a unit vector, so a later stage has to derive longitude and latitude
  // from it. They are neither crossings nor marked inside.
  q->flags = MP_XYZ | MP_POOLED;
  ring_insert_after(at, q);
  // Moving at along lets repeated calls lay their points down in path order.
  at = q;
}

// Along the clip circle by rotation about the plane normal, in equal steps
// no longer than the segment step.
void circle_arc_rotate(MapPoint *s, MapPoint *c, const double *row, MapContext &) {
  const double step = clip_state().step;
  const double nn = std::sqrt(row[1] * row[1] + row[2] * row[2] + row[3] * row[3]);
  if (nn == 0) return;
  const double k[3] = {row[1] / nn, row[2] / nn, row[3] / nn};
  const double a = MapCircleAngle(s, c, row + 1);
  // Radius of the small circle: steps are measured along it.
  const double kd = s->x * k[0] + s->y * k[1] + s->z * k[2];
  // Rounding can push kd * kd slightly above 1; the max keeps the square root from giving NaN.
  const double radius = std::sqrt(std::max(0.0, 1 - kd * kd));
  // An angle of 1.05 on a circle of radius 0.5 is 0.525 long; with step 0.05 that gives m = 11, so
  // ten points go between s and c.
  const int m = static_cast<int>(std::ceil(a * (radius > 0 ? radius : 1) / step));
  if (m <= 1) return;
  const double th = a / m, ct = std::cos(th), st = std::sin(th);
  MapPoint cur = *s;
  MapPoint *at = s;
  for (int i = 1; i < m; ++i) {
    const double p[3] = {cur.x, cur.y, cur.z};
    const double kp = k[0] * p[0] + k[1] * p[1] + k[2] * p[2];
    const double kx[3] = {k[1] * p[2] - k[2] * p[1], k[2] * p[0] - k[0] * p[2], k[0] * p[1] - k[1] * p[0]};
    MapPoint q;
    // Rodrigues' formula turns the previous point by th about the unit normal k. A rotation keeps
    // the distance to the plane, so the points stay on the clip circle.
    q.x = p[0] * ct + kx[0] * st + k[0] * kp * (1 - ct);
    q.y = p[1] * ct + kx[1] * st + k[1] * kp * (1 - ct);
    q.z = p[2] * ct + kx[2] * st + k[2] * kp * (1 - ct);
    q.value = static_cast<float>(s->value + (c->value - s->value) * static_cast<double>(i) / m);
    insert_path_point(at, q);
    cur = q;
  }
}

// Chord points from s to c cast from the circle's centre onto the sphere.
void circle_arc_chord(MapPoint *s, MapPoint *c, const double *row, MapContext &) {
  const double step = clip_state().step;
  // Equal steps on the chord, not on the arc, so the cast points are not evenly spaced. The path
  // takes the shorter way round, where circle_arc_rotate follows the full angle from s to c.
  const int m = static_cast<int>(std::ceil(dist(s, c) / step));
  if (m <= 1) return;
  const double d = row[4];
  // The point of the plane nearest the origin, given a normal of unit length. It and the chord
  // both lie in the plane, so the rays between them meet the sphere on the clip circle.
  const double centre[3] = {-d * row[1], -d * row[2], -d * row[3]};
  MapPoint *at = s;
  for (int i = 1; i < m; ++i) {
    const double f = static_cast<double>(i) / m;
    const double cp[3] = {s->x + f * (c->x - s->x), s->y + f * (c->y - s->y), s->z + f * (c->z - s->z)};
    const double dir[3] = {cp[0] - centre[0], cp[1] - centre[1], cp[2] - centre[2]};
    double big[3], small[3];
    if (!MapLineSphere(dir, centre, big, small)) {
      KWO_Message(KWO_M_INTERR, MSG_RET, "fill_plane_span line/sphere");
      // The arc goes on with one point fewer.
      continue;
    }
    MapPoint q;
    q.x = big[0];
    q.y = big[1];
    q.z = big[2];
    q.value = static_cast<float>(s->value + f * (c->value - s->value));
    insert_path_point(at, q);
  }
}

// Chord points from s to c pushed onto the sphere.
void chord_arc(MapPoint *s, const MapPoint *c, MapPoint *&at) {
  const double step = clip_state().step;
  const int m = static_cast<int>(std::ceil(dist(s, c) / step));
  for (int j = 1; j < m; ++j) {
    const double f = static_cast<double>(j) / m;
    MapPoint q;
    q.x = s->x + f * (c->x - s->x);
    q.y = s->y + f * (c->y - s->y);
    q.z = s->z + f * (c->z - s->z);
    // Halfway between antipodal ends the chord passes through the origin, which has no direction
    // to push outward.
    if (q.x == 0 && q.y == 0 && q.z == 0) continue;
    normalize(&q);
    q.value = static_cast<float>(s->value + f * (c->value - s->value));
    insert_path_point(at, q);
  }
}

// Around the cut through the map's pole (or its antipode).
void cut_arc_via_pole(MapPoint *s, MapPoint *c, MapContext &m) {
  MapPoint pole;
  pole.x = m.params.pole[4];
  pole.y = m.params.pole[5];
  pole.z = m.params.pole[6];
  const double a[3] = {s->x - pole.x, s->y - pole.y, s->z - pole.z};
  const double b[3] = {c->x - pole.x, c->y - pole.y, c->z - pole.z};
  const double cr[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  // The sign tells which way s turns to c about the pole. With the pole at (0, 0, 1), s = (1, 0,
  // 0) and c = (0, 1, 0) give +1 and keep it; swapping s and c gives -1 and takes the antipode.
  if (cr[0] * pole.x + cr[1] * pole.y + cr[2] * pole.z < 0) {
    pole.x = -pole.x;
    pole.y = -pole.y;
    pole.z = -pole.z;
  }
  // A point kCutOffset away from the pole in the direction of t, or the pole itself when t
  // coincides with it.
  auto toward = [&](const MapPoint *t) {
    MapPoint q;
    const double dv[3] = {t->x - pole.x, t->y - pole.y, t->z - pole.z};
    const double l = std::sqrt(dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2]);
    q.x = pole.x;
    q.y = pole.y;
    q.z = pole.z;
    if (l > 0) {
      q.x += kCutOffset * dv[0] / l;
      q.y += kCutOffset * dv[1] / l;
      q.z += kCutOffset * dv[2] / l;
    }
    normalize(&q);
    return q;
  };
  // Only the end on the reference side passes through the exact pole; the other end gets the
  // offset point, so the path changes sides right at the pole and not along the way.
  const bool ref = (s->flags & MP_REFSIDE) != 0;
  MapPoint first = ref ? pole : toward(s);
  MapPoint second = ref ? toward(c) : pole;
  first.value = s->value;
  second.value = c->value;
  MapPoint *at = s;
  chord_arc(s, &first, at);
  insert_path_point(at, first);
  MapPoint *f = at;
  insert_path_point(at, second);
  (void)f;
  // s is passed by value, so the chord keeps starting at the second pole point while at advances.
  chord_arc(at, c, at);
}

void boundary_path(MapPoint *s, MapPoint *c, const double *row, Mode mode, MapContext &m) {
  if (mode == PLANE_MODE) {
    if (m.fill_method != 0)
      circle_arc_rotate(s, c, row, m);
    else
      circle_arc_chord(s, c, row, m);
  } else if ((s->flags & MP_REFSIDE) != (c->flags & MP_REFSIDE)) {
    // The ends lie on different sides of the cut, so a direct chord would leave it; the path goes
    // round by the pole instead.
    cut_arc_via_pole(s, c, m);
  } else {
    MapPoint *at = s;
    chord_arc(s, c, at);
  }
}

// Closes the pieces a plane or split stage cut: walks each ring from an
// entering crossing to the next leaving one, follows the boundary to its
// partner and goes on until the ring closes, then hands it on.
void rejoin_pieces(Boundary &bl, int stage, Mode mode, int direction, MapContext &m) {
  const double *row = m.pipeline + 8 * stage;
  if (!bl.head) return;
  // 1. A start where the inside flag changes between distinct angles.
  MapPoint *start = bl.head;
  {
    MapPoint *p = bl.head;
    for (int i = 0; i < bl.n; ++i, p = p->bnext) {
      MapPoint *q = p->bnext;
      // Crossings at nearly the same angle have no reliable order, so they are no place to start
      // from. If no clear change is found, the head serves.
      if ((p->flags & MP_INSIDE) != (q->flags & MP_INSIDE) &&
          std::fabs(wrap_pi(p->lon) - wrap_pi(q->lon)) > 1e-8) {
        start = p;
        break;
      }
    }
  }
  // 2. Repair the alternation of entering and leaving crossings.
  {
    MapPoint *r = start;
    for (int i = 0; i < bl.n; ++i) {
      MapPoint *s = r->bnext;
      if (s == start) break;
      if ((r->flags & MP_INSIDE) == (s->flags & MP_INSIDE)) {
        MapPoint *found = nullptr;
        // Near ties are tried first, wider gaps only after them. Angles 0.100, 0.101, 0.102, 0.103
        // flagged in, in, out, out start at the second; the first is then moved between the third
        // and fourth, and the flags alternate.
        for (double tol : {0.005, 1.0}) {
          for (MapPoint *t = s->bnext; t != start && t != r; t = t->bnext) {
            if ((t->flags & MP_INSIDE) != (r->flags & MP_INSIDE) && std::fabs(t->lon - s->lon) <= tol) {
              found = t;
              break;
            }
          }
          if (found) break;
        }
        if (found) bl.move_after(r, found);
      }
      r = r->bnext;
      if (r == start) break;
    }
  }
  // 3. Assemble rings.
  while (bl.head) {
    if (KWO_BailOut(0)) return;
    MapPoint *p = bl.head;
    // Rings start at an entering crossing. After the repair the flags are expected to alternate,
    // so the neighbour of a leaving head is an entering one.
    if (!(p->flags & MP_INSIDE)) p = p->bnext;
    const int before = bl.n;
    Builder out;
    MapPoint *next = p->next;
    ring_unlink(p);
    out.append(p);
    bool closed = false;
    int guard = 0;
    // Ends the walk should damaged links keep it from closing.
    const int limit = 1 << 22;
    MapPoint *x = next;
    while (!closed && guard++ < limit) {
      if (x == p) {
        closed = true;
        break;
      }
      MapPoint *nx = x->next;
      // A point linked to itself was the last of its run, with nothing to follow.
      if (nx == x) nx = nullptr;
      ring_unlink(x);
      out.append(x);
      if (x->flags & MP_CROSSING) {
        // The partner must be read before remove clears the links. Planes and side 1 of a split go
        // up in angle and side 0 goes down, since the two sides lie on opposite sides of the same
        // cut.
        MapPoint *c = direction ? x->bnext : x->bprev;
        if (!c) break;
        bl.remove(x);
        if (c != p) {
          MapPoint *cn = c->next == c ? nullptr : c->next;
          bl.remove(c);
          ring_unlink(c);
          // x is the tail of out, so the path points land between x and the head, and the append
          // below puts c behind them.
          boundary_path(x, c, row, mode, m);
          // The path points were linked after x: find the ring's end again.
          out.n = ring_count(out.head);
          out.append(c);
          if (!cn) break;
          x = cn;
          continue;
        }
        bl.remove(c);
        // The partner is the starting crossing, so this last path runs from the tail back to the
        // head and completes the ring.
        boundary_path(x, p, row, mode, m);
        out.n = ring_count(out.head);
        closed = true;
        break;
      }
      if (!nx) break;
      x = nx;
    }
    if (closed) {
      stages(out.head, out.n, stage + 1, m);
    } else {
      // A broken ring (inconsistent crossings): drop what is left of it.
      bl.remove(p);
    }
    // Each pass has to shorten the list, or the loop would not end.
    if (bl.n >= before) bl.remove(bl.head);
  }
}

// Clips a ring to the plane's half-space. Returns the count of a ring that
// lies wholly inside, 0 to drop it, or -1 when the ring was consumed.
int plane_clip_polygon(MapPoint *ring, int n, int stage, MapContext &m) {
  const double *row = m.pipeline + 8 * stage;
  Boundary bl;
  bl.normal[0] = row[1];
  bl.normal[1] = row[2];
  bl.normal[2] = row[3];
  std::vector<MapPoint *> pts;
  pts.reserve(static_cast<size_t>(n));
  MapPoint *p = ring;
  for (int i = 0; i < n; ++i, p = p->next) {
    // The points are also gathered in a vector, so the crossings inserted below are not themselves
    // tested as input points.
    MapPointSync(p, 8);
    forget_crossing(p);
    pts.push_back(p);
  }
  auto value = [&](const MapPoint *q) { return row[1] * q->x + row[2] * q->y + row[3] * q->z + row[4]; };
  bool have_start = false;
  int positives = 0;
  // Starting from the last point makes the closing edge the first one tested.
  double prev_v = value(pts[n - 1]);
  MapPoint *prev = pts[n - 1];
  int count = n;
  for (int i = 0; i < n; ++i) {
    MapPoint *cur = pts[i];
    const double v = value(cur);
    if (v >= 0)
      cur->flags |= MP_INSIDE;
    else
      cur->flags &= ~MP_INSIDE;
    if (v > 0) ++positives;
    // Zero counts with the inside here, so moving between the plane and the inside is no crossing,
    // while moving between the plane and the outside is.
    if ((prev_v < 0) != (v < 0)) {
      MapPoint *x = nullptr;
      if (prev_v != 0 && v != 0) {
        MapPoint c;
        if (MapArcCrossing(prev, cur, row, &c, nullptr) != 1) {
          KWO_Message(KWO_M_INTERR, MSG_RET, "clip_polygon inconsistent");
        } else {
          x = MapPointAlloc(&c);
          ring_insert_after(prev, x);
          ++count;
        }
      } else {
        // The vertex on the plane serves as the crossing itself; no new point is needed.
        x = v == 0 ? cur : prev;
      }
      if (x) {
        // The ring only touches the plane: for values -1, 0, -1 the middle vertex is entered on
        // the first edge and met again on the second, and the two cancel.
        if (x->flags & MP_CROSSING) {
          bl.remove(x);
          x->flags &= ~MP_CROSSING;
        } else {
          x->flags |= MP_CROSSING | MP_REFSIDE | MP_XYZ;
          // bl.insert stores an angle in lon, so it must no longer count as a longitude.
          x->flags &= ~MP_LONLAT;
          // On a crossing the flag means that the ring enters here; cleared, it means that the
          // ring leaves.
          if (v >= 0)
            x->flags |= MP_INSIDE;
          else
            x->flags &= ~MP_INSIDE;
          if (v >= 0) have_start = true;
          bl.insert(x);
        }
      }
    }
    prev = cur;
    prev_v = v;
  }
  // With no entry the ring is taken to lie on one side, and the last input point tells which. The
  // count includes points inserted above.
  if (!have_start || !bl.head) return (pts[n - 1]->flags & MP_INSIDE) ? count : 0;
  // No point is strictly inside, so the ring at most touches the plane.
  if (positives == 0) return 0;
  // Drop outside points between outside neighbours.
  std::vector<MapPoint *> drop;
  p = pts[0];
  for (int i = 0; i < count; ++i, p = p->next)
    if (!(p->flags & (MP_INSIDE | MP_CROSSING)) && !(p->prev->flags & MP_INSIDE) && !(p->next->flags & MP_INSIDE))
      drop.push_back(p);
  // Unlinking waits until all points are judged, so each test above sees the original neighbours.
  for (MapPoint *d : drop) {
    ring_unlink(d);
    MapPointFree(d);
  }
  rejoin_pieces(bl, stage, PLANE_MODE, 1, m);
  return -1;
}

void split_polygon(MapPoint *ring, int n, int stage, MapContext &m) {
  const double *row = m.pipeline + 8 * stage;
  std::vector<MapPoint *> pts;
  MapPoint *p = ring;
  for (int i = 0; i < n; ++i, p = p->next) {
    MapPointSync(p, 8);
    pts.push_back(p);
  }
  for (int i = 0; i < n; ++i) {
    // Each point is nudged with the next one as neighbour, so every unit vector has to be ready
    // before this loop.
    MapNudgeOffCut(pts[i], row, false, pts[(i + 1) % n]);
    forget_crossing(pts[i]);
  }
  auto side_of = [&](const MapPoint *q) {
    return row[1] * q->x + row[2] * q->y + row[3] * q->z + row[4] < 0 ? 0 : 1;
  };
  // Each input point goes to its side's ring in order; where the side
  // changes, "before" closes the previous side's run and the second point
  // opens the current side's.
  Builder ordered[2];
  Boundary bl[2];
  for (int s = 0; s < 2; ++s) {
    bl[s].normal[0] = row[1];
    bl[s].normal[1] = row[2];
    bl[s].normal[2] = row[3];
  }
  // The first point is compared with the last, so all sides must be known before the rings are
  // built.
  std::vector<int> sides(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) sides[i] = side_of(pts[i]);
  for (int i = 0; i < n; ++i) {
    MapPoint *cur = pts[i], *prv = pts[(i + n - 1) % n];
    const int sc = sides[i], sp = sides[(i + n - 1) % n];
    if (sc != sp) {
      MapPoint before, after;
      int refside = 0;
      if (MapCutCrossing(prv, cur, row, false, kCutOffset, &before, &after, &refside)) {
        MapPoint *b = MapPointAlloc(&before);
        b->flags = MP_XYZ | MP_POOLED | MP_CROSSING | (refside ? MP_REFSIDE : 0u);
        MapPoint *a = MapPointAlloc(refside ? &before : &after);
        // MP_INSIDE marks where a side's run opens; the copy that closes the previous side's run
        // goes without it.
        a->flags = MP_XYZ | MP_POOLED | MP_CROSSING | MP_INSIDE | (refside ? MP_REFSIDE : 0u);
        // When the change falls at i = 0 this point heads its ring, which is still right: the ring
        // is cyclic, and the last input point, appended at the end, comes just before it.
        ordered[sp].append(b);
        bl[sp].insert(b);
        ordered[sc].append(a);
        bl[sc].insert(a);
      }
    }
    ordered[sc].append(cur);
  }
  for (int s = 0; s < 2; ++s) {
    if (!ordered[s].head) continue;
    // A side without crossings holds the whole ring and goes on uncut.
    if (bl[s].head)
      rejoin_pieces(bl[s], stage, SPLIT_MODE, s, m);
    else
      stages(ordered[s].head, ordered[s].n, stage + 1, m);
  }
}

// Sutherland-Hodgman against the four box edges, walked clockwise from the
// bottom edge.
int box_clip_polygon(MapPoint *&ring, int n, const double *box) {
  const double umin = box[0], vmin = box[1], umax = box[2], vmax = box[3];
  const double corner[5][2] = {{umax, vmin}, {umin, vmin}, {umin, vmax}, {umax, vmax}, {umax, vmin}};
  std::vector<MapPoint *> cur;
  MapPoint *p = ring;
  for (int i = 0; i < n; ++i, p = p->next) cur.push_back(p);
  for (int e = 0; e < 4 && cur.size() >= 3; ++e) {
    const double x0 = corner[e][0], y0 = corner[e][1], dx = corner[e + 1][0] - x0, dy = corner[e + 1][1] - y0;
    // Inside is to the right of the clockwise walk, edges included. On the bottom edge of a unit
    // box dx = -1 and dy = 0, so a point at v = 0.3 gives -0.3 and is in.
    auto in = [&](const MapPoint *q) { return dx * (q->y - y0) - dy * (q->x - x0) <= 0; };
    std::vector<MapPoint *> out;
    const size_t k = cur.size();
    for (size_t i = 0; i < k; ++i) {
      MapPoint *a = cur[(i + k - 1) % k], *b = cur[i];
      const bool ia = in(a), ib = in(b);
      if (ia != ib) {
        double f;
        // Horizontal edges are met by v, vertical ones by u. The divisor is not zero, because a
        // and b lie on different sides of the edge.
        if (std::fabs(dx) >= std::fabs(dy))
          f = (y0 - a->y) / (b->y - a->y);
        else
          f = (x0 - a->x) / (b->x - a->x);
        MapPoint c = *a;
        c.x = a->x + f * (b->x - a->x);
        c.y = a->y + f * (b->y - a->y);
        c.value = a->value + static_cast<float>(f) * (b->value - a->value);
        c.flags = MP_PROJECTED;
        out.push_back(MapPointAlloc(&c));
      }
      if (ib) out.push_back(MapPointAlloc(b));
      // An input point is done with once both of its edges are: freeing it
      // now lets the pass reuse it, so a long ring needs no second copy.
      if (i > 0) MapPointFree(a);
    }
    // The last point is read as a in the first round and as b in the final one, so it can be freed
    // only now.
    if (k > 0) MapPointFree(cur[k - 1]);
    cur.swap(out);
  }
  // Returning 0 makes stages stop before it touches the ring again, whose points are freed by now.
  if (cur.size() < 3) {
    for (MapPoint *q : cur) MapPointFree(q);
    return 0;
  }
  Builder b;
  for (MapPoint *q : cur) b.append(q);
  ring = b.head;
  return b.n;
}

void stages(MapPoint *ring, int n, int stage, MapContext &m) {
  if (!ring) return;
  if (n == 0) n = ring_count(ring);
  for (;;) {
    // Fewer than three points enclose no area, so the ring ends here without output.
    if (n < 3) return;
    const double *row = m.pipeline + 8 * stage;
    switch (stage_code(row)) {
      case PIPELINE_SPLIT:
        split_polygon(ring, n, stage, m);
        return;
      case PIPELINE_PLANE: {
        const int r = plane_clip_polygon(ring, n, stage, m);
        // 0 means nothing was inside; -1 means that the pieces have already gone through the later
        // stages.
        if (r <= 0) return;
        n = r;
        break;
      }
      case PIPELINE_TRANS: {
        MapPoint *p = ring;
        const int k = n;
        // Points may be unlinked during the projection, so the walk uses a copy of the order.
        std::vector<MapPoint *> pts;
        for (int i = 0; i < k; ++i, p = p->next) pts.push_back(p);
        for (MapPoint *q : pts) {
          MapPointSync(q, 4);
          double u, v;
          const bool ok = MapForwardPoint(m.params, q->lon, q->lat, &u, &v);
          if (m.uv) {
            m.uv[0] = u;
            m.uv[1] = v;
          }
          if (!ok) {
            // A point that does not project is left out and its neighbours are joined; if it was
            // the head, the next point takes over before the links are cut.
            if (q == ring) ring = q->next == q ? nullptr : q->next;
            ring_unlink(q);
            MapPointFree(q);
            --n;
            continue;
          }
          q->x = u;
          q->y = v;
          // x and y now hold u and v, so they must not be read as part of a unit vector any more.
          q->flags = (q->flags | MP_PROJECTED) & ~MP_XYZ;
        }
        if (!ring) return;
        break;
      }
      case PIPELINE_UVBOX:
        n = box_clip_polygon(ring, n, row + 1);
        break;
      default:
        emit(ring, n, m);
        return;
    }
    ++stage;
  }
}

void emit(MapPoint *ring, int n, MapContext &) {
  if (n < 3) return;
  ClipState &st = clip_state();
  std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n)), v;
  if (st.carry) v.resize(static_cast<size_t>(n));
  MapPoint *p = ring;
  std::vector<MapPoint *> pts;
  for (int i = 0; i < n; ++i, p = p->next) {
    x[i] = p->x;
    y[i] = p->y;
    if (st.carry) v[i] = p->value;
    // Kept so that the points can be freed after the output call without following links.
    pts.push_back(p);
  }
  if (!st.fill_mode) {
    if (st.poly_out) st.poly_out(x.data(), y.data(), st.carry ? v.data() : nullptr, n, st.user);
  } else {
    std::vector<KWO_LONG> ix(static_cast<size_t>(n)), iy(static_cast<size_t>(n)), values;
    std::vector<float> zs;
    KWO_GR_DEVICE *dev = KWO_GraphCurrentDevice();
    const bool zbuf = dev && (dev->flags & KWO_GR_ZBUFFER);
    if (zbuf) zs.resize(static_cast<size_t>(n));
    if (st.carry) values.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      KWO_GR_PT a, b;
      a.d = {x[i], y[i], st.z, 1.0};
      KWO_GraphConvertCoord(&a, KWO_COORD_DATA, &b, KWO_COORD_IDEVICE, 1, st.fill->attr);
      ix[i] = b.i.x;
      iy[i] = b.i.y;
      if (zbuf) zs[i] = b.i.z;
      if (st.carry) values[i] = static_cast<KWO_LONG>(v[i]);
    }
    // The fill record borrows this function's arrays for one call; its own pointers go back before
    // the arrays are destroyed.
    KWO_LONG *old_colors = st.fill->colors;
    void *old_z = st.fill->z;
    const KWO_LONG old_zd = st.fill->z_double;
    if (st.carry) st.fill->colors = values.data();
    if (zbuf) {
      st.fill->z = zs.data();
      // zs holds floats, so the double flag has to be off while it is in use.
      st.fill->z_double = 0;
    }
    st.fill_routine(ix.data(), iy.data(), n, st.fill);
    st.fill->colors = old_colors;
    st.fill->z = old_z;
    st.fill->z_double = old_zd;
  }
  for (MapPoint *q : pts) MapPointFree(q);
}

}  // namespace

void MapPolygonPipeline(const double *x, const double *y, const float *xf, const float *yf, const double *values,
                        int n, MapContext &m) {
  ClipState &st = clip_state();
  st.step = m.segment_length != 0 ? m.segment_length : 0.05;
  // emit reads x and y while the input points carry only longitude and latitude, so an empty stage
  // list would leave nothing to draw from.
  if (!map_has_stages(m)) MapFindStage(PIPELINE_TRANS, m);
  KWO_LONG type = 0;
  KWO_GR_ATTR *attr = st.fill_mode && st.fill ? st.fill->attr : nullptr;
  std::vector<float> fvalues;
  if (attr && attr->ax) {
    type = attr->ax->type;
    // The type stays 0 for the whole run, so emit converts data coordinates that are already
    // projected; restore puts the old type back on every return.
    attr->ax->type = 0;
  }
  struct Restore {
    KWO_GR_ATTR *a;
    KWO_LONG t;
    ~Restore() {
      if (a && a->ax) a->ax->type = t;
      clip_state().carry = false;
      // The polygon's own records go with it, also on an error or interrupt.
      MapPoolReset(nullptr, 0);
    }
  } restore{attr, type};
  if (st.fill_mode) {
    st.carry = st.fill && st.fill->style == 3 && st.fill->colors;
  } else {
    st.carry = values != nullptr;
  }
  // Room for a full circle of path points plus two records per input point: step 0.05 and n = 4
  // give 125.66 + 8, so 133 records.
  const long c = static_cast<long>(2 * kPi / st.step + 2.0 * n);
  if (c > (1L << 26)) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Ran out of MAP_POINTS/polygon");
  std::vector<MapPoint> recs(static_cast<size_t>(std::max<long>(c, n)));
  auto X = [&](int i) { return x ? x[i] : static_cast<double>(xf[i]); };
  auto Y = [&](int i) { return y ? y[i] : static_cast<double>(yf[i]); };
  int k = 0;
  for (int i = 0; i < n; ++i) {
    const int prev = i == 0 ? n - 1 : i - 1;
    // Drops repeats of the preceding point, cyclically: A, B, C, A becomes B, C, A. A single point
    // is its own predecessor, hence the test on n.
    if (n > 1 && X(i) == X(prev) && Y(i) == Y(prev)) continue;
    MapPoint &p = recs[k];
    p = MapPoint{};
    p.flags = MP_LONLAT;
    p.lon = X(i);
    p.lat = Y(i);
    if (st.carry) {
      // Values go by the input index i, not by k, so they stay with their points when repeats are
      // dropped.
      p.value = st.fill_mode ? static_cast<float>(st.fill->colors[i]) : static_cast<float>(values[i]);
    }
    ++k;
  }
  // Records behind the k input points become the pool for crossings and path points. The vector
  // must not be resized from here on, because the rings point into it.
  MapPoolReset(recs.data() + k, static_cast<int>(recs.size()) - k);
  if (k <= 2) return;
  for (int i = 0; i < k; ++i) {
    recs[i].next = &recs[(i + 1) % k];
    recs[i].prev = &recs[(i + k - 1) % k];
  }
  stages(&recs[0], k, 0, m);
}

void MapClipPolygons(const double *lon, const double *lat, int n, double z, KWO_GR_FILL *fill,
                     KWO_GR_POLYFILL routine) {
  MapContext m;
  MapContextLoad(m, MapRecordVariable(nullptr));
  ClipState &st = clip_state();
  // Clears what an earlier drawing left behind, so it has to come before the fields are set.
  st = ClipState{};
  st.z = z;
  st.fill_mode = true;
  st.fill = fill;
  st.fill_routine = routine;
  MapPolygonPipeline(lon, lat, nullptr, nullptr, nullptr, n, m);
}

void MapClipPolygonToCallback(const double *lon, const double *lat, const double *values, int n, MapPolyOut out,
                              void *user, MapContext &m) {
  ClipState &st = clip_state();
  // The reset leaves fill_mode false, which sends the rings to out. With null values nothing is
  // carried, and out receives null for them too.
  st = ClipState{};
  st.poly_out = out;
  st.user = user;
  MapPolygonPipeline(lon, lat, nullptr, nullptr, values, n, m);
}

}  // namespace kwo::mapproj
