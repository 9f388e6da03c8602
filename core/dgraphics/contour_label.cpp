// Contour lines: drawing a finished path as plain segments, or with labels
// placed along straight enough stretches and the line cut around them, and
// downhill ticks; the label texts and widths prepared before tracing.
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "kwo/axisunits.h"
#include "kwo/mapproj.h"

#include "contour_int.h"

namespace kwo_contour {

namespace {

// Label position fractions, taken in turn; reset by every CONTOUR call.
int g_label_pos = 0;
// Fractions of the chosen stretch's arc length at which its label is centred; draw_labelled steps
// through them, so consecutive labels sit at different places.
const float kLabelPos[3] = {0.4f, 0.5f, 0.6f};

// The texts of the level values as Z tick labels (TICKFORMAT, the tick
// unit, the log flag), without leading blanks.
std::vector<std::string> level_texts(KWO_PLOT_AXIS *zaxis, const std::vector<double> &levels) {
  UCHAR unit = 0;
  if (zaxis->a.tickunits[0].slen > 0) {
    unit = static_cast<UCHAR>(KWO_AxisParseUnit(zaxis, 2, 0));
    if (unit == KWO_TICKUNIT_TIME) unit = igAxisChooseTimeUnit(zaxis->a.crange);
  }
  std::vector<std::string> out(levels.size());
  // The label record holds 60 labels: the levels go through in groups.
  for (size_t first = 0; first < levels.size(); first += 60) {
    KWO_STRING names[60], storage[60];
    std::memset(names, 0, sizeof names);
    std::memset(storage, 0, sizeof storage);
    // Releases the group's strings at the end of each pass, so the texts must be copied into out
    // before the scope closes.
    struct Free {
      KWO_STRING *s;
      ~Free() {
        for (int i = 0; i < 60; ++i)
          if (s[i].slen) KWO_StrDelete(&s[i], 1);
      }
    } release{storage};
    KWO_TICKLABEL_REC rec{zaxis->a.tickformat, names, storage, 2, zaxis->a.type == 1};
    const int n = static_cast<int>(std::min<size_t>(60, levels.size() - first));
    std::vector<double> v(levels.begin() + static_cast<long>(first), levels.begin() + static_cast<long>(first) + n);
    KWO_AxisFormatTickLabel(n, v.data(), 0, 0, 0, unit, &rec);
    for (int i = 0; i < n; ++i) {
      std::string t = names[i].slen > 0 ? std::string(names[i].s, static_cast<size_t>(names[i].slen)) : "";
      const size_t b = t.find_first_not_of(' ');
      out[first + static_cast<size_t>(i)] = b == std::string::npos ? "" : t.substr(b);
    }
  }
  return out;
}

// A view of a path in normal coordinates. It owns nothing, so the arrays must outlive every call
// that takes it.
struct Line {
  const double *x, *y;
  int n;
};

// Turns a fractional index into a point: 2.25 lies a quarter of the way from point 2 to point 3.
// Values outside 0 to n - 1 are clamped to the end points, so callers may overshoot, but the path
// needs at least one point.
void point_at(double t, const Line &l, double &x, double &y) {
  if (t < 0) t = 0;
  if (t > l.n - 1) t = l.n - 1;
  const int i = static_cast<int>(t);
  const double f = t - i;
  if (i >= l.n - 1 || f == 0.0) {
    x = l.x[i];
    y = l.y[i];
    return;
  }
  x = l.x[i] + f * (l.x[i + 1] - l.x[i]);
  y = l.y[i] + f * (l.y[i + 1] - l.y[i]);
}

void line_normal(double x0, double y0, double x1, double y1) {
  State &s = state();
  KWO_GR_PT a, b;
  a.d = {x0, y0, s.znorm, 1.0};
  b.d = {x1, y1, s.znorm, 1.0};
  KWO_GraphDrawLine(&a, &b, &s.attr, KWO_COORD_NORMAL, 1);
}

// The fractional index at arc length a along the path (arc lengths s).
double index_at(double a, const std::vector<double> &arc, int n) {
  // With arc lengths 0, 0.1 and 0.3, a = 0.2 gives 1.5; lengths at or below 0 give 0 and lengths
  // past the end give n - 1.
  if (a <= 0) return 0;
  for (int i = 0; i + 1 < n; ++i)
    if (arc[static_cast<size_t>(i)] <= a && a < arc[static_cast<size_t>(i + 1)]) {
      const double seg = arc[static_cast<size_t>(i + 1)] - arc[static_cast<size_t>(i)];
      return i + (seg > 0 ? (a - arc[static_cast<size_t>(i)]) / seg : 0.0);
    }
  return n - 1;
}

// Ticks every 0.05 of arc length along the span, at right angles, toward
// lower values.
void downhill_ticks(double from, double to, const Line &l, const std::vector<double> &arc) {
  const State &s = state();
  const int fi = static_cast<int>(from);
  double fx, fy;
  point_at(from, l, fx, fy);
  const double a0 = arc[static_cast<size_t>(fi)] + std::hypot(fx - l.x[fi], fy - l.y[fi]);
  const int ti = static_cast<int>(to);
  const double a1 = arc[static_cast<size_t>(ti < l.n ? ti : l.n - 1)];
  // Ticks sit at multiples of 0.05 counted from the path's start, not the span's, so a label gap
  // does not shift them: a0 = 0.12 gives a first tick at 0.15.
  for (double a = std::ceil(a0 / 0.05) * 0.05; a < a1; a += 0.05) {
    const double t = index_at(a, arc, l.n);
    int i = static_cast<int>(t);
    if (i >= l.n - 1) i = l.n - 2;
    if (i < 0) break;
    const double dx = l.x[i + 1] - l.x[i], dy = l.y[i + 1] - l.y[i], len = std::hypot(dx, dy);
    if (len == 0) continue;
    double px, py;
    point_at(t, l, px, py);
    // Left of the direction of travel: (-dy, dx); right when reversed.
    const double sgn = s.reversed ? -1.0 : 1.0;
    line_normal(px, py, px - sgn * 0.01 * dy / len, py + sgn * 0.01 * dx / len);
  }
}

void draw_span(double from, double to, const Line &l, const std::vector<double> &arc) {
  double x0, y0, x1, y1;
  point_at(from, l, x0, y0);
  for (int i = static_cast<int>(std::floor(from)) + 1; i < to && i < l.n; ++i) {
    line_normal(x0, y0, l.x[i], l.y[i]);
    x0 = l.x[i];
    y0 = l.y[i];
  }
  point_at(to, l, x1, y1);
  line_normal(x0, y0, x1, y1);
  if (state().option & OPT_DOWNHILL) downhill_ticks(from, to, l, arc);
}

// Draws the level's label centred at fractional index t; answers its width
// plus both margins.
float draw_label(double t, const Line &l) {
  State &s = state();
  KWO_GR_DEVICE *dev = s.dev;
  double x1, y1, x2, y2, px, py;
  // The slope is taken between points 0.01 of an index either side of t and scaled to device
  // units, so the angle is right on a device that is not square.
  point_at(t + 0.01, l, x2, y2);
  point_at(t - 0.01, l, x1, y1);
  double dx = (x2 - x1) * dev->x_vsize, dy = (y2 - y1) * dev->y_vsize;
  // Reversing a leftward direction keeps the angle between -90 and 90 degrees, so the text does
  // not stand on its head: (-1, 1) becomes (1, -1), or -45 degrees.
  if (dx < 0) dx = -dx, dy = -dy;
  const double orient = dx == 0 ? 90.0 : std::atan2(dy, dx) * 180.0 / 3.14159265358979323846;
  point_at(t, l, px, py);
  const double L = std::hypot(dx, dy);
  if (L > 0) {
    // Moves the anchor a quarter of the character height to the lower side of the text direction;
    // for a horizontal line only py changes.
    const double G = 0.25 * dev->y_ch_size;
    px += G / dev->x_vsize * dy / L;
    py -= G / dev->y_vsize * dx / L;
  }
  KWO_GR_ATTR attr = s.attr;
  attr.linestyle = 0;
  attr.thick = s.charthick;
  KWO_GR_TEXT text = s.text;
  text.size = s.charsize;
  text.orientation = static_cast<float>(orient);
  text.alignment = 0.5f;
  KWO_GR_PT_FLT pos = {static_cast<float>(px), static_cast<float>(py), s.znorm, 1.0f};
  std::string &label = s.labels[static_cast<size_t>(s.level)];
  std::vector<char> buf(label.begin(), label.end());
  buf.push_back('\0');
  const double w = KWO_GraphText(&pos, &attr, &text, buf.data());
  const float width = static_cast<float>(w) + 2 * s.margin;
  // The width the text call returns replaces the estimate from label_setup, so later stretches of
  // this level are sized by it.
  s.widths[static_cast<size_t>(s.level)] = width;
  return width;
}

// Looks for a start m and the first J at least two label widths further along, with the points
// between inside the window. If the stretch is straight enough and far enough from the first
// label, the line is drawn up to the label and g jumps past it; otherwise m advances by one.
void draw_labelled(const Line &l) {
  State &s = state();
  const int n = l.n;
  std::vector<double> arc(static_cast<size_t>(n) + 1);
  arc[0] = 0;
  for (int i = 1; i < n; ++i)
    arc[static_cast<size_t>(i)] = arc[static_cast<size_t>(i - 1)] + std::hypot(l.x[i] - l.x[i - 1], l.y[i] - l.y[i - 1]);
  arc[static_cast<size_t>(n)] = arc[static_cast<size_t>(n - 1)] + 1;
  const bool labelled = s.level < static_cast<int>(s.clabels.size()) && s.clabels[static_cast<size_t>(s.level)];
  const double w = s.level < static_cast<int>(s.widths.size()) ? s.widths[static_cast<size_t>(s.level)] : 0.0f;
  // A width of 0 marks a level with an empty text; its line is drawn whole, still with downhill
  // ticks if asked for.
  if (!labelled || n <= 1 || w <= 0) {
    draw_span(0, n - 1, l, arc);
    return;
  }
  const KWO_AXIS *ax = s.attr.ax, *ay = s.attr.ay;
  // On a map the pieces are already cut at the map's edges.
  auto inside = [&](int i) {
    return s.map || l.x[i] >= ax->window[0] && l.x[i] <= ax->window[1] && l.y[i] >= ay->window[0] && l.y[i] <= ay->window[1];
  };
  double g = 0;
  bool placed = false;
  double fx = 0, fy = 0;
  int m = 0;
  while (m <= n - 2) {
    if (!inside(m)) {
      ++m;
      continue;
    }
    int J = m + 1;
    bool gave_up = false;
    while (J < n) {
      if (!inside(J)) {
        gave_up = true;
        break;
      }
      if (arc[static_cast<size_t>(J)] - arc[static_cast<size_t>(m)] >= 2 * w) break;
      ++J;
    }
    if (gave_up || J >= n) {
      ++m;
      continue;
    }
    const double a = arc[static_cast<size_t>(J)] - arc[static_cast<size_t>(m)];
    const double c = std::hypot(l.x[J] - l.x[m], l.y[J] - l.y[m]);
    bool refused = c == 0;
    if (placed) {
      const double ddx = l.x[J] - fx, ddy = l.y[J] - fy;
      // Only the first label's stretch is remembered; later ones must end at least 0.2 away from
      // its start, which keeps labels apart where a closed loop returns.
      if (ddx * ddx + ddy * ddy < 0.04) refused = true;
    }
    if (!refused) {
      const double q = l.x[m] == l.x[J] ? 1000000.0 : (l.y[J] - l.y[m]) / (l.x[m] - l.x[J]);
      // k tightens the straightness test by the chord's slope. With a = 0.22 and c = 0.2 the
      // excess is 0.1: a level chord (k = 1) passes, one with q = 2 (k = 3) scores 0.3 and is
      // refused.
      const double k = q < 0.3 ? 1 : q < 1 ? 2 : q < 3 ? 3 : 100;
      if ((a / c - 1) * k > 0.2) refused = true;
    }
    if (refused) {
      ++m;
      continue;
    }
    const double f = kLabelPos[g_label_pos];
    const double t = index_at(arc[static_cast<size_t>(m)] + a * f, arc, n);
    // The label comes first because its real width decides where the line is cut.
    const double Q = draw_label(t, l);
    g_label_pos = (g_label_pos + 1) % 3;
    // U is where the gap begins, measured from m. For a = 0.2, f = 0.4 and Q = 0.1 the label is
    // centred at 0.08 and the gap runs from 0.03 to 0.13.
    double U = a * f - Q / 2;
    if (U < 0) U = 0;
    draw_span(g, index_at(arc[static_cast<size_t>(m)] + U, arc, n), l, arc);
    if (!placed) {
      placed = true;
      fx = l.x[m];
      fy = l.y[m];
    }
    g = index_at(arc[static_cast<size_t>(m)] + U + Q, arc, n);
    int e = J + 1;
    // Passes over further path until d, which starts at U, reaches 0.4, so that labels on one line
    // stay spread out.
    double d = U;
    while (e < n && d < 0.4) {
      d += arc[static_cast<size_t>(e)] - arc[static_cast<size_t>(e - 1)];
      ++e;
    }
    m = e + 1;
  }
  if (static_cast<int>(g) < n) draw_span(g, n - 1, l, arc);
}

}  // namespace

void label_reset() { g_label_pos = 0; }

// Must run before tracing: path_add sizes the arc buffer by s.labelled, and the drawing code reads
// the labels and widths. s.levels, s.clabels and the device must be set, with a clabels entry for
// each level.
void label_setup(KWO_PLOT_AXIS *zaxis, const std::vector<std::string> &annotation, int font) {
  State &s = state();
  KWO_GR_DEVICE *dev = s.dev;
  if (s.charsize <= 0) s.charsize = 0.85f;
  s.margin = static_cast<float>(dev->x_ch_size * 0.5 / dev->x_vsize * s.charsize);
  const size_t n = s.levels.size();
  s.labels.assign(n, std::string());
  s.widths.assign(n, 0.0f);
  s.labelled = 0;
  for (size_t j = 0; j < n; ++j) {
    // An annotation text switches a level's label on even if clabels had it off.
    if (j < annotation.size() && !annotation[j].empty()) s.clabels[j] = 1;
    if (s.clabels[j]) s.labelled = 1;
  }
  const std::vector<std::string> formatted = level_texts(zaxis, s.levels);
  s.text.font = font;
  s.text.alignment = 0.5f;
  s.text.orientation = 0.0f;
  for (size_t j = 0; j < n; ++j) {
    s.labels[j] = (j < annotation.size() && !annotation[j].empty()) ? annotation[j] : formatted[j];
    if (!s.clabels[j] || s.labels[j].empty()) continue;
    double w;
    if (font == -1) {
      KWO_GR_ATTR attr = s.attr;
      KWO_GR_TEXT text = s.text;
      text.size = -s.charsize;
      KWO_GR_PT_FLT pos = {0.0f, 0.0f, 0.0f, 1.0f};
      std::vector<char> buf(s.labels[j].begin(), s.labels[j].end());
      buf.push_back('\0');
      w = KWO_GraphText(&pos, &attr, &text, buf.data());
    } else {
      // Estimated from the character count: 4 characters of 10 pixels on a device 1000 wide at
      // size 0.85 give 0.034, and the two margins add 0.0085.
      w = static_cast<double>(s.labels[j].size()) * dev->x_ch_size / dev->x_vsize * s.charsize;
    }
    s.widths[j] = static_cast<float>(w) + 2 * s.margin;
  }
  s.text.size = s.charsize;
}

namespace {

// A path in normal coordinates: labelled, with downhill ticks, or plain.
void draw_normal(const Line &l) {
  State &s = state();
  const bool labelled = s.level < static_cast<int>(s.clabels.size()) && s.clabels[static_cast<size_t>(s.level)];
  if (labelled || (s.option & OPT_DOWNHILL)) {
    draw_labelled(l);
    return;
  }
  for (int i = 1; i < l.n; ++i) line_normal(l.x[i - 1], l.y[i - 1], l.x[i], l.y[i]);
}

// A projected piece of a path on a map (map coordinates) to normal
// coordinates, then drawn.
void draw_map_piece(const double *u, const double *v, int n, void *) {
  const State &s = state();
  std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    x[static_cast<size_t>(i)] = s.attr.ax->s[0] + s.attr.ax->s[1] * u[i];
    y[static_cast<size_t>(i)] = s.attr.ay->s[0] + s.attr.ay->s[1] * v[i];
  }
  // The vectors live only as long as this call, which is enough because the drawing is done before
  // it returns. Each piece is searched for label places on its own.
  draw_normal(Line{x.data(), y.data(), n});
}

}  // namespace

template <class T> void draw_path() {
  State &s = state();
  std::vector<T> &px = path_xs<T>(), &py = path_ys<T>();
  const int n = s.n;
  std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
  if (s.map) {
    // On a map the path (longitude, latitude) is cut and projected by the
    // map's line drawing; each piece is drawn as a path of its own.
    for (int i = 0; i < n; ++i) {
      x[static_cast<size_t>(i)] = static_cast<double>(px[static_cast<size_t>(i)]);
      y[static_cast<size_t>(i)] = static_cast<double>(py[static_cast<size_t>(i)]);
    }
    KWO_MapDrawLine(x.data(), y.data(), n, draw_map_piece, nullptr);
    return;
  }
  for (int i = 0; i < n; ++i) {
    KWO_GR_PT a, d;
    a.d = {static_cast<double>(px[static_cast<size_t>(i)]), static_cast<double>(py[static_cast<size_t>(i)]), s.zdata,
           1.0};
    if (KWO_GraphConvertCoord(&a, KWO_COORD_DATA, &d, KWO_COORD_NORMAL, 1, &s.attr)) {
      x[static_cast<size_t>(i)] = d.d.x;
      y[static_cast<size_t>(i)] = d.d.y;
    } else {
      x[static_cast<size_t>(i)] = y[static_cast<size_t>(i)] = 0.0;
    }
  }
  draw_normal(Line{x.data(), y.data(), n});
}

template void draw_path<float>();
template void draw_path<double>();

}  // namespace kwo_contour
