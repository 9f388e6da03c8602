// The raster engine of the window device (see win_raster.h).
#include "win_raster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <unistd.h>

#include "kwo.h"

namespace kwo_win {

// Draws pixels, lines, dashed and wide polylines, filled shapes, block copies and text masks into
// an in-memory pixel block. Raster::make sizes the block, and the primitives then clip to it
// themselves, so their coordinates may lie outside. What survives the clipping goes through
// Paint::apply with the new and the present pixel. Since function 6 undoes itself when applied
// twice, joined strokes must not share a pixel: polyline splits its points into strokes that leave
// out their ends, then hands them to line and set_pixel, or to the coverage map in wide.
bool Raster::make(int width, int height) {
  if (width < 1 || height < 1) return false;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Dividing the product back shows whether the multiplication wrapped; the second test does the
  // same for the size in bytes.
  if (n / static_cast<size_t>(width) != static_cast<size_t>(height) ||
      n > std::numeric_limits<size_t>::max() / sizeof(uint32_t))
    return false;
  // A raster larger than the machine's memory would only be paged out or
  // end the process while it is cleared: refuse it.
  const double phys = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
  if (static_cast<double>(n) * sizeof(uint32_t) > phys) return false;
  try {
    // The new buffer is built aside and swapped in, so a failed allocation leaves the old pixels,
    // w and h as they were and still in step with each other.
    std::vector<uint32_t> v(n, 0);
    px.swap(v);
  } catch (const std::bad_alloc &) {
    return false;
  }
  w = width;
  h = height;
  return true;
}

Paint make_paint(int function, uint32_t mask) {
  Paint p;
  p.function = function & 15;
  p.mask = mask & 0xFFFFFF;
  if (p.mask != 0xFFFFFF) {
    // These functions are drawn with the full mask instead: function 6 with mask 0xFF0000 comes
    // back as function 6 with 0xFFFFFF.
    switch (p.function) {
      case 2: case 6: case 8: case 9: case 14:
        KWO_Message(KWO_M_WIN_NOWRITEMASK, MSG_RET);
        p.mask = 0xFFFFFF;
        break;
      default: break;
    }
  }
  return p;
}

void set_pixel(Raster &r, int x, int y, uint32_t c, const Paint &p) {
  if (x < 0 || y < 0 || x >= r.w || y >= r.h) return;
  uint32_t &d = r.row(y)[x];
  d = p.apply(c, d);
}

// Cuts a segment to the rectangle lo..hi (Liang-Barsky); false when it misses.
static bool clip_segment(double &x0, double &y0, double &x1, double &y1, double lox, double loy, double hix,
                         double hiy) {
  // t0 and t1 bound the part still inside, as fractions of the segment. Each edge raises t0 when
  // the segment enters through it or lowers t1 when it leaves; once they cross, nothing is left.
  // From x = -10 to 10 with lox = 0, the left edge gives t = -10 / -20 = 0.5, so t0 becomes 0.5.
  double t0 = 0.0, t1 = 1.0;
  const double dx = x1 - x0, dy = y1 - y0;
  const double pp[4] = {-dx, dx, -dy, dy}, qq[4] = {x0 - lox, hix - x0, y0 - loy, hiy - y0};
  for (int k = 0; k < 4; ++k) {
    // Parallel to this edge: the segment is wholly on one side, and dividing by zero must be
    // avoided.
    if (pp[k] == 0.0) {
      if (qq[k] < 0.0) return false;
      continue;
    }
    const double t = qq[k] / pp[k];
    if (pp[k] < 0.0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  // The new start is held in ax and ay because the new end is still computed from the old x0 and
  // y0.
  const double ax = x0 + t0 * dx, ay = y0 + t0 * dy;
  x1 = x0 + t1 * dx, y1 = y0 + t1 * dy;
  x0 = ax, y0 = ay;
  return true;
}

void line(Raster &r, int x0, int y0, int x1, int y1, uint32_t c, const Paint &p) {
  // Far outside the raster only the part that crosses it is walked (with a
  // margin, so that the pixels inside keep their places).
  const long m = 2;
  if (x0 < -m || y0 < -m || x0 > r.w + m || y0 > r.h + m || x1 < -m || y1 < -m || x1 > r.w + m || y1 > r.h + m) {
    double ax = x0, ay = y0, bx = x1, by = y1;
    if (!clip_segment(ax, ay, bx, by, -m, -m, r.w + m, r.h + m)) return;
    // A cut end lies in the margin, outside the raster: where the walk
    // starts or stops there changes nothing inside.
    x0 = static_cast<int>(std::lround(ax)), y0 = static_cast<int>(std::lround(ay));
    x1 = static_cast<int>(std::lround(bx)), y1 = static_cast<int>(std::lround(by));
  }
  // Bresenham's walk, with dy kept negative so that one error term serves both axes. The
  // coordinates are widened to long before subtracting. From (0,0) to (3,1), dx = 3, dy = -1 and
  // err starts at 2; the pixels written are (0,0), (1,0) and (2,1).
  const long dx = std::labs(static_cast<long>(x1) - x0), dy = -std::labs(static_cast<long>(y1) - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  long err = dx + dy;
  long x = x0, y = y0;
  // The test comes before the write, so the end pixel stays free for the next stroke, and a line
  // of zero length writes nothing.
  while (x != x1 || y != y1) {
    if (x >= 0 && y >= 0 && x < r.w && y < r.h) {
      uint32_t &d = r.row(static_cast<int>(y))[x];
      d = p.apply(c, d);
    }
    // Both tests use the same e2, taken before err changes; a diagonal step is the case where both
    // hold.
    const long e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

namespace {

// One drawing step of a polyline: a line that leaves out its end, or one pixel.
struct Stroke {
  int x0, y0, x1, y1;
  bool pixel;
};

// Run lengths in pixels for each dash style, drawn and blank in turn, ended by 0. Each dashed row
// needs an even number of runs, because strokes_of tells drawn from blank by the parity of the
// index and wraps round to 0. The style is used as the index, so it must not exceed 5.
const int kRuns[6][7] = {{0}, {1, 4, 0}, {7, 7, 0}, {7, 3, 1, 3, 0}, {9, 3, 1, 3, 1, 3, 0}, {13, 7, 0}};

// Halves go upwards on both sides of zero (-0.5 gives 0, 0.5 gives 1), so the pixel spacing does
// not change where a line crosses zero.
int round_half(double v) { return static_cast<int>(std::floor(v + 0.5)); }

void strokes_of(const std::vector<Pt> &pts, int style, std::vector<Stroke> &out, int w, int h) {
  if (style <= 0) {
    for (size_t i = 0; i + 1 < pts.size(); ++i) out.push_back({pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, false});
    return;
  }
  const int *runs = kRuns[style];
  int nruns = 0;
  double period = 0.0;
  while (runs[nruns]) period += runs[nruns++];
  // run and left carry over from one segment to the next, so the dash pattern continues round
  // corners. The dashed path reads pts[0] and needs at least one point.
  int run = 0;
  double left = runs[0];
  int px = pts[0].x, py = pts[0].y;
  // Tells whether the pixel at px, py has already been put out as a single dot, so that several
  // short steps inside one pixel do not write it again.
  bool drawn = false;
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    const double ax = pts[i].x, ay = pts[i].y, bx = pts[i + 1].x, by = pts[i + 1].y;
    double ux, uy, len;
    if (ax == bx) {
      len = std::fabs(by - ay);
      ux = 0.0;
      uy = by > ay ? 1.0 : -1.0;
    } else {
      len = std::hypot(bx - ax, by - ay);
      ux = (bx - ax) / len;
      uy = (by - ay) / len;
    }
    // Repeated points add no length and leave the pattern as it stands.
    if (len == 0.0) continue;
    // Far outside the raster the walk skips whole pattern periods: they
    // leave the pattern where it was and draw nothing inside.
    double t_in = 0.0, t_out = len;
    {
      double cx0 = ax, cy0 = ay, cx1 = bx, cy1 = by;
      if (clip_segment(cx0, cy0, cx1, cy1, -period, -period, w + period, h + period)) {
        t_in = std::hypot(cx0 - ax, cy0 - ay);
        t_out = std::hypot(cx1 - ax, cy1 - ay);
      } else {
        t_in = t_out = len;
      }
    }
    double t = 0.0;
    while (t < len) {
      // With period 5, t = 0 and t_in = 1000 the walk jumps to 995, one period before the entry.
      // The margin of two periods makes each jump at least one period long; after t_out the same
      // is done towards the segment's end, so the next segment starts with the right run and left.
      if (t < t_in - 2 * period) t += std::floor((t_in - period - t) / period) * period;
      else if (t > t_out + period && len - t > 2 * period) t += std::floor((len - period - t) / period) * period;
      // A step ends at the run's end or the segment's end, whichever comes first. On a tie the run
      // ends, so left never drops to 0.
      const bool ends = left <= len - t;
      const double step = ends ? left : len - t;
      t += step;
      const int nx = round_half(ax + ux * t), ny = round_half(ay + uy * t);
      const bool on = (run & 1) == 0;
      if (on) {
        // The stroke leaves out nx, ny, which belongs to the next step. In style 1 along a row,
        // the strokes 0 to 1 and 5 to 6 write pixels 0 and 5 only.
        if (nx != px || ny != py) {
          out.push_back({px, py, nx, ny, false});
          drawn = false;
        } else if (!drawn) {
          // A drawn run can begin and end in the same pixel. On a 45-degree line in style 1, the
          // run from t = 5 to 6 rounds to (4,4) at both ends, and line would write nothing for it.
          out.push_back({px, py, px, py, true});
          drawn = true;
        }
      } else if (nx != px || ny != py) {
        drawn = false;
      }
      px = nx;
      py = ny;
      if (ends) {
        run = (run + 1) % nruns;
        left = runs[run];
      } else {
        left -= step;
      }
    }
  }
}

// Coverage of wide strokes over the raster, applied once per pixel.
void wide(Raster &r, const std::vector<Stroke> &strokes, int width, bool last, const Pt &lp, uint32_t c,
          const Paint &p) {
  // Even widths have no middle pixel, so the axis is shifted by half a pixel. A vertical line at x
  // = 10 covers 9 and 10 with width 2 (axis 9.5), and 9 to 11 with width 3.
  const double rad = width / 2.0, off = (width & 1) ? 0.0 : 0.5;
  const int reach = width / 2 + 1;
  int x0 = r.w, y0 = r.h, x1 = -1, y1 = -1;
  for (const Stroke &s : strokes) {
    x0 = std::min(x0, std::min(s.x0, s.x1) - reach);
    x1 = std::max(x1, std::max(s.x0, s.x1) + reach);
    y0 = std::min(y0, std::min(s.y0, s.y1) - reach);
    y1 = std::max(y1, std::max(s.y0, s.y1) + reach);
  }
  // The map covers only the strokes' bounding box cut to the raster; an empty box means that
  // nothing is visible.
  x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, r.w - 1), y1 = std::min(y1, r.h - 1);
  if (x1 < x0 || y1 < y0) return;
  const int bw = x1 - x0 + 1, bh = y1 - y0 + 1;
  std::vector<unsigned char> cov(static_cast<size_t>(bw) * static_cast<size_t>(bh), 0);
  auto mark = [&](int x, int y) {
    if (x >= x0 && x <= x1 && y >= y0 && y <= y1) cov[static_cast<size_t>(y - y0) * bw + (x - x0)] = 1;
  };
  for (const Stroke &s : strokes) {
    if (s.pixel) {
      mark(s.x0, s.y0);
      continue;
    }
    const double ax = s.x0 - off, ay = s.y0 - off, bx = s.x1 - off, by = s.y1 - off;
    const double vx = bx - ax, vy = by - ay, vv = vx * vx + vy * vy;
    const int sx0 = std::max(x0, std::min(s.x0, s.x1) - reach), sx1 = std::min(x1, std::max(s.x0, s.x1) + reach);
    const int sy0 = std::max(y0, std::min(s.y0, s.y1) - reach), sy1 = std::min(y1, std::max(s.y0, s.y1) + reach);
    for (int y = sy0; y <= sy1; ++y)
      for (int x = sx0; x <= sx1; ++x) {
        // The nearest point of the axis is found by clamping t to 0..1, which gives round ends; a
        // segment without length becomes a disc.
        double t = vv > 0 ? ((x - ax) * vx + (y - ay) * vy) / vv : 0.0;
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        const double ex = x - (ax + t * vx), ey = y - (ay + t * vy);
        if (ex * ex + ey * ey <= rad * rad) mark(x, y);
      }
  }
  if (last) mark(lp.x, lp.y);
  // Painting waits until all strokes are marked, so overlaps at joints are combined with the
  // raster just once.
  for (int y = 0; y < bh; ++y) {
    uint32_t *row = r.row(y + y0) + x0;
    const unsigned char *cv = &cov[static_cast<size_t>(y) * bw];
    for (int x = 0; x < bw; ++x)
      if (cv[x]) row[x] = p.apply(c, row[x]);
  }
}

}  // namespace

void polyline(Raster &r, const std::vector<Pt> &pts, int width, int style, uint32_t c, const Paint &p) {
  // Function 5 keeps the present pixel, so there is nothing to draw.
  if (pts.empty() || p.function == 5) return;
  std::vector<Stroke> strokes;
  strokes_of(pts, style, strokes, r.w, r.h);
  // A solid polyline leaves out its last pixel: it is set afterwards unless
  // the polyline is closed, so that every pixel is written once.
  const bool last = style <= 0 && pts.size() > 1 && (pts.back().x != pts.front().x || pts.back().y != pts.front().y);
  if (width > 1) {
    wide(r, strokes, width, last, pts.back(), c, p);
    return;
  }
  for (const Stroke &s : strokes) {
    if (s.pixel)
      set_pixel(r, s.x0, s.y0, c, p);
    else
      line(r, s.x0, s.y0, s.x1, s.y1, c, p);
  }
  if (last) set_pixel(r, pts.back().x, pts.back().y, c, p);
}

void polygon(Raster &r, const std::vector<Pt> &pts, const Brush &b, const Paint &p) {
  const size_t n = pts.size();
  if (n < 3) return;
  int ymin = pts[0].y, ymax = pts[0].y;
  for (const Pt &q : pts) ymin = std::min(ymin, q.y), ymax = std::max(ymax, q.y);
  ymin = std::max(ymin, 0);
  ymax = std::min(ymax, r.h);
  std::vector<double> xs;
  // Each row is tested at its centre, y + 0.5. Vertices have whole coordinates, so the scan never
  // meets one, and the number of crossings is even.
  for (int y = ymin; y < ymax; ++y) {
    const double cy = y + 0.5;
    xs.clear();
    for (size_t i = 0; i < n; ++i) {
      const Pt &a = pts[i], &q = pts[(i + 1) % n];
      if (a.y == q.y) continue;
      const bool up = a.y < q.y;
      const double lo = up ? a.y : q.y, hi = up ? q.y : a.y;
      if (cy < lo || cy >= hi) continue;
      xs.push_back(a.x + (cy - a.y) * (static_cast<double>(q.x) - a.x) / (static_cast<double>(q.y) - a.y));
    }
    std::sort(xs.begin(), xs.end());
    uint32_t *row = r.row(y);
    for (size_t k = 0; k + 1 < xs.size(); k += 2) {
      // A span takes the pixels whose centres lie at or after the left crossing and before the
      // right one: crossings 2.0 and 5.0 fill 2, 3 and 4. Polygons that share an edge therefore do
      // not both write the pixels along it.
      const int xa = std::max(0, static_cast<int>(std::ceil(xs[k] - 0.5)));
      const int xb = std::min(r.w, static_cast<int>(std::ceil(xs[k + 1] - 0.5)));
      for (int x = xa; x < xb; ++x) row[x] = p.apply(b.at(x, y), row[x]);
    }
  }
}

// x1 and y1 are not filled. Clipping at 0 matters for tiles too, since Brush::at takes remainders
// that must not be negative.
void fill_rect(Raster &r, int x0, int y0, int x1, int y1, const Brush &b, const Paint &p) {
  x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, r.w), y1 = std::min(y1, r.h);
  for (int y = y0; y < y1; ++y) {
    uint32_t *row = r.row(y);
    for (int x = x0; x < x1; ++x) row[x] = p.apply(b.at(x, y), row[x]);
  }
}

void copy_rect(Raster &dst, int dx_in, int dy_in, const Raster &src, int sx_in, int sy_in, int w_in, int h_in,
               const Paint &p) {
  // Clip against both rasters (in 64 bits: the corners may lie far outside).
  int64_t dx = dx_in, dy = dy_in, sx = sx_in, sy = sy_in, w = w_in, h = h_in;
  // Cutting one side moves the other by the same amount. With sx = 2, dx = -5 and w = 10, the
  // result is w = 5, sx = 7 and dx = 0. Within each line the negative value is cleared last,
  // because the other two updates use it.
  if (sx < 0) w += sx, dx -= sx, sx = 0;
  if (sy < 0) h += sy, dy -= sy, sy = 0;
  if (dx < 0) w += dx, sx -= dx, dx = 0;
  if (dy < 0) h += dy, sy -= dy, dy = 0;
  w = std::min({w, src.w - sx, dst.w - dx});
  h = std::min({h, src.h - sy, dst.h - dy});
  if (w <= 0 || h <= 0) return;
  // The source is copied out first because dst and src may be the same raster with overlapping
  // areas.
  std::vector<uint32_t> tmp(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int64_t y = 0; y < h; ++y)
    std::copy_n(src.px.data() + static_cast<size_t>(sy + y) * src.w + sx, w, tmp.data() + static_cast<size_t>(y) * w);
  for (int64_t y = 0; y < h; ++y) {
    uint32_t *row = dst.row(static_cast<int>(dy + y)) + dx;
    const uint32_t *s = tmp.data() + static_cast<size_t>(y) * w;
    for (int64_t x = 0; x < w; ++x) row[x] = p.apply(s[x], row[x]);
  }
}

void blit_mask(Raster &r, int x, int y, const unsigned char *cov, int w, int h, int pitch, uint32_t c,
               const Paint &p) {
  for (int j = 0; j < h; ++j) {
    const int yy = y + j;
    if (yy < 0 || yy >= r.h) continue;
    uint32_t *row = r.row(yy);
    for (int i = 0; i < w; ++i) {
      const int xx = x + i;
      // Uncovered pixels are skipped, not painted, so the background shows through. Rows of cov
      // are pitch bytes apart, of which the first w are read.
      if (xx < 0 || xx >= r.w || !cov[static_cast<size_t>(j) * pitch + i]) continue;
      row[xx] = p.apply(c, row[xx]);
    }
  }
}

}  // namespace kwo_win
