// Axis drawing: the axis line, major ticks (grid lines when long), labels in
// three layouts, linear and logarithmic minor ticks, label levels of
// date/time axes and the axis title, at one of eight positions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "plot_int.h"

namespace {

struct RowDef {
  int along, perp, sign, plane;
  int start[3], end[3];
};

const RowDef kRows[8] = {
    {0, 1, +1, 0, {0, 0, 0}, {1, 0, 0}}, {1, 0, +1, 0, {0, 0, 0}, {0, 1, 0}},
    {0, 1, -1, 0, {0, 1, 0}, {1, 1, 0}}, {1, 0, -1, 0, {1, 0, 0}, {1, 1, 0}},
    {2, 0, -1, 1, {1, 0, 0}, {1, 0, 1}}, {2, 0, +1, 1, {0, 0, 0}, {0, 0, 1}},
    {2, 0, +1, 1, {0, 1, 0}, {0, 1, 1}}, {2, 0, -1, 1, {1, 1, 0}, {1, 1, 1}},
};

// Placement factors by layout set (0: TICKLAYOUT 0 and 1, 1: TICKLAYOUT 2).
const float kLo[2][8] = {{-1.5f, -0.5f, 0.5f, 0.5f, 0.5f, -0.5f, -0.5f, 0.5f},
                         {-1.5f, -0.5f, 0.5f, 1.5f, 1.5f, -0.5f, -0.5f, 1.5f}};
const float kAlign[2][8] = {{0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f}, {0, 0, 0, 0, 0, 0, 0, 0}};
const float kOrient[2][8] = {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 90, 0, 90, 90, 90, 90, 90}};
const float kTo[2][8] = {{-1.3f, -1.5f, 1.0f, 1.7f, 1.0f, -1.0f, -1.0f, 1.0f},
                         {-1.5f, -0.5f, 0.5f, 1.5f, 1.5f, -0.5f, -0.5f, 1.5f}};
const int kWf[2][8] = {{0, -1, 0, 1, 1, -1, -1, 1}, {0, 0, 0, 0, 0, 0, 0, 0}};
const float kNx[2][8] = {{-0.5f, -0.5f, 1.5f, 0.5f, 0.5f, -0.5f, -0.5f, 0.5f}, {0, 0, 0, 0, 0, 0, 0, 0}};
const float kBx[8] = {-0.5f, -1.5f, 1.5f, 0.5f, 0.5f, -1.5f, -1.5f, 0.5f};
const float kTitleOrient[8] = {0, 90, 0, 90, 90, 90, 90, 90};

struct V3 {
  double c[3];
};

void line(const V3 &a, const V3 &b, KWO_GR_ATTR *attr) {
  KWO_GR_PT p0, p1;
  p0.d = {a.c[0], a.c[1], a.c[2], 1.0};
  p1.d = {b.c[0], b.c[1], b.c[2], 1.0};
  KWO_GraphDrawLine(&p0, &p1, attr, KWO_COORD_NORMAL, 1);
}

double text_at(const V3 &p, KWO_GR_ATTR *attr, KWO_GR_TEXT *text, const char *s, int len) {
  std::string t(s, static_cast<size_t>(len));
  KWO_GR_PT_FLT pos;
  pos.x = static_cast<float>(p.c[0]);
  pos.y = static_cast<float>(p.c[1]);
  pos.z = static_cast<float>(p.c[2]);
  pos.h = 1.0f;
  return KWO_GraphText(&pos, attr, text, t.data());
}

}  // namespace

void KWO_AxisDraw(KWO_PLOT_AXIS *axis, int row, int labels, int level, int last, float *offset, int unit) {
  if (row < 0 || row > 7) return;
  KWO_PLOT_STATE *s = KWO_PlotStateAddr();
  KWO_AXIS &a = axis->a;
  KWO_GR_DEVICE *dev = s->dev ? s->dev : kwo_dg::require_device();
  const RowDef &rd = kRows[row];
  const int along = rd.along, perp = rd.perp, sign = rd.sign;
  // 1. Character sizes.
  if (a.charsize <= 0) a.charsize = 1.0f;
  const double cs = static_cast<double>(a.charsize) * s->p.charsize;
  double u[3] = {0, 0, 0}, q[3] = {0, 0, 0};
  const int hax = rd.plane == 0 ? 1 : 2;
  u[0] = dev->x_ch_size * cs / dev->x_vsize;
  u[hax] = dev->y_ch_size * cs / dev->y_vsize;
  q[0] = dev->y_ch_size * cs / dev->x_vsize;
  q[hax] = dev->x_ch_size * cs / dev->y_vsize;
  int layout = a.ticklayout;
  if (layout < 0 || layout > 2) layout = 0;
  const int set = layout == 2 ? 1 : 0;
  const double lsize = kOrient[set][row] == 0 ? u[perp] : q[perp];
  // 2. The axis ends.
  KWO_AXIS *w[3] = {&s->axes[0].a, &s->axes[1].a, &s->axes[2].a};
  V3 P0, P1;
  for (int k = 0; k < 3; ++k) {
    P0.c[k] = w[k]->window[rd.start[k]];
    P1.c[k] = w[k]->window[rd.end[k]];
  }
  P0.c[2] = w[2]->window[0];
  if (offset && *offset != 0.0f) {
    P0.c[perp] += *offset;
    P1.c[perp] += *offset;
  }
  // 3. Tick vectors.
  double plen = w[perp]->window[1] - w[perp]->window[0];
  if (plen == 0) {
    const KWO_AXIS *sv = KWO_GraphAxisAddr(perp);
    plen = sv->window[1] - sv->window[0];
  }
  const double ticklen = a.ticklen != 0 ? a.ticklen : s->p.ticklen;
  const double t = sign * plen * ticklen;
  const double tminor = ticklen >= 0.3 ? 0.015 * sign * plen : t / 2;
  // 4. Attribute and axis line.
  KWO_GR_ATTR attr = s->attr;
  attr.thick = a.thick;
  attr.linestyle = 0;
  if (layout != 1) line(P0, P1, &attr);
  // 5. Label offset.
  double lo = kLo[set][row] * lsize;
  const bool ticks_to_labels = sign * kLo[0][row] * ticklen >= 0;
  if (ticks_to_labels) lo -= std::fabs(t) * sign;
  const double bo = layout == 2 ? kBx[row] * lsize : 0.0;
  // 6. Tick positions.
  const int nt = std::max(0, std::min<int>(a.ticks, 59));
  double pos[60];
  const bool log = a.type == 1;
  for (int i = 0; i <= nt; ++i) {
    const double v = log ? (a.tickv[i] > 0 ? std::log10(a.tickv[i]) : -HUGE_VAL) : a.tickv[i];
    pos[i] = a.s[1] * v + a.s[0];
  }
  const double start = std::min(P0.c[along], P1.c[along]), end = std::max(P0.c[along], P1.c[along]);
  auto inside = [&](double p) { return p >= start - 5e-5 && p <= end + 5e-5; };
  // 7. Ticks and labels.
  KWO_GR_TEXT text;
  std::memset(&text, 0, sizeof text);
  text.font = s->p.font;
  text.axes = rd.plane;
  text.size = static_cast<float>(cs);
  text.alignment = kAlign[set][row];
  text.orientation = kOrient[set][row];
  KWO_GR_ATTR tattr = s->attr;
  tattr.thick = s->p.charthick;
  double widest = 0.0;
  bool any_label = false;
  for (int i = 0; i <= nt; ++i) {
    if (!std::isfinite(pos[i]) || !inside(pos[i])) continue;
    V3 ap = P0;
    ap.c[along] = pos[i];
    V3 tp = ap;
    tp.c[perp] += t;
    if (layout == 0) {
      KWO_GR_ATTR ga = attr;
      ga.linestyle = a.gridstyle;
      line(ap, tp, &ga);
    } else if (layout == 2) {
      if (level == 0) line(ap, tp, &attr);
      if (labels) {
        V3 from = ticks_to_labels ? tp : ap;
        V3 to = ap;
        to.c[perp] += lo + bo;
        line(from, to, &attr);
      }
    }
    if (!labels) continue;
    const KWO_STRING &nm = i < 60 ? a.tickname[i] : a.tickname[59];
    if (nm.slen <= 0 || (layout == 2 && i == nt)) continue;
    V3 lp = ap;
    lp.c[perp] += lo;
    if (layout == 2) lp.c[along] += 0.5 * u[0];
    if ((row == 1 || row == 3) && layout != 2) {
      double y = pos[i] - 0.4 * u[1];
      const double ymax = end - 0.7 * u[1];
      y = std::min(std::max(y, start), ymax);
      lp.c[1] = y;
    }
    widest = std::max(widest, text_at(lp, &tattr, &text, nm.s, nm.slen));
    any_label = true;
  }
  // 8. A date axis without a label inside gets one for its start value.
  if (unit >= KWO_TICKUNIT_TIME && unit <= KWO_TICKUNIT_YEARS && labels && !any_label && a.tickname[0].slen > 0 &&
      a.s[1] != 0) {
    double v = (w[along]->window[0] - a.s[0]) / a.s[1];
    KWO_TICKLABEL_REC rec{a.tickformat, a.tickname, s->labels[along], along, a.type == 1};
    KWO_STRING keep = a.tickname[0];
    a.tickname[0].slen = 0;
    a.tickname[0].s = nullptr;
    KWO_AxisFormatTickLabel(1, &v, 0, static_cast<short>(level), 0, static_cast<UCHAR>(unit), &rec);
    if (a.tickname[0].slen > 0) {
      V3 lp = P0;
      lp.c[along] = 0.5 * (P0.c[along] + P1.c[along]);
      lp.c[perp] += ticks_to_labels ? lo + std::fabs(t) * sign : lo;
      KWO_GR_TEXT tx = text;
      if (tx.orientation != 0) tx.alignment = 0.5f;
      widest = std::max(widest, text_at(lp, &tattr, &tx, a.tickname[0].s, a.tickname[0].slen));
    }
    if (a.tickname[0].slen <= 0) a.tickname[0] = keep;
  }
  // 9. Box separators at the axis ends without a tick.
  if (layout == 2 && labels) {
    for (int e = 0; e < 2; ++e) {
      const double endp = e ? end : start;
      bool tick_there = false;
      for (int i = 0; i <= nt; ++i)
        if (std::fabs(pos[i] - endp) < 5e-5) tick_there = true;
      if (tick_there) continue;
      V3 ap = P0;
      ap.c[along] = endp;
      V3 to = ap;
      to.c[perp] += lo + bo;
      line(ap, to, &attr);
    }
  }
  // 10. Minor ticks.
  if (a.minor > 0 && level == 0 && layout != 1) {
    const int mn = a.minor;
    auto minor_at = [&](double p) {
      if (!(p > start - 5e-5 && p < end + 5e-5)) return;
      V3 ap = P0;
      ap.c[along] = p;
      V3 tp = ap;
      tp.c[perp] += tminor;
      line(ap, tp, &attr);
    };
    if (log && axis->log_label) {
      auto place = [&](double value) {
        const double e = value > 0 ? std::log10(value) : -6.0;
        minor_at(a.s[1] * e + a.s[0]);
      };
      const double *tv = a.tickv;
      auto lg = [](double x) { return x > 0 ? std::log10(x) : -6.0; };
      for (int k = -1; k <= nt; ++k) {
        double base, top;
        if (nt == 0) {
          const double e0 = lg(tv[0]);
          const double span = std::max(e0 - std::floor(a.crange[0]), std::ceil(a.crange[1]) - e0);
          if (k == -1) {
            base = std::pow(10.0, e0 - span);
            top = tv[0];
          } else {
            base = tv[0];
            top = std::pow(10.0, e0 + span);
          }
        } else if (k == -1) {
          base = std::pow(10.0, 2 * lg(tv[0]) - lg(tv[1]));
          top = tv[0];
        } else if (k == nt) {
          base = tv[nt];
          top = std::pow(10.0, 2 * lg(tv[nt]) - lg(tv[nt - 1]));
        } else {
          base = tv[k];
          top = tv[k + 1];
        }
        const double step = (top - base) / mn;
        for (int j = 1; j < mn; ++j) place(base + j * step);
      }
    } else if (nt > 0) {
      for (int k = -1; k <= nt; ++k) {
        double st, span;
        if (k == -1) {
          span = pos[1] - pos[0];
          st = pos[0] - span;
        } else if (k == nt) {
          span = pos[nt] - pos[nt - 1];
          st = pos[nt];
        } else {
          st = pos[k];
          span = pos[k + 1] - pos[k];
        }
        for (int j = 1; j < mn; ++j) minor_at(st + j * span / mn);
      }
    }
  }
  // 11. Next level offset, or the title.
  const double widest_perp = widest;
  if (!last || !labels) {
    double next = (offset ? *offset : 0.0) + kNx[set][row] * lsize + lo + kWf[set][row] * widest_perp + bo;
    if (layout != 2 && !ticks_to_labels) next -= std::fabs(t) * sign;
    if (offset) *offset = static_cast<float>(next);
    return;
  }
  if (layout == 2) {
    V3 b0 = P0, b1 = P1;
    b0.c[perp] += bo + lo;
    b1.c[perp] += bo + lo;
    line(b0, b1, &attr);
  }
  if (a.title.slen > 0) {
    float orient = kTitleOrient[row];
    const double tsize = orient == 0 ? u[perp] : q[perp];
    V3 tp = P0;
    tp.c[along] = 0.5 * (P0.c[along] + P1.c[along]);
    const double To = kTo[set][row];
    tp.c[perp] += To * tsize + lo + kWf[set][row] * widest_perp + bo;
    const int nbr = KWO_GraphTextCountLines(a.title.s, nullptr);
    if (To < 0 && orient == 90) tp.c[perp] -= nbr * q[perp];
    if (To > 0 && orient == 0) tp.c[perp] += nbr * u[perp];
    if (orient == 90 && s->p.font == 0 && !(dev->flags & KWO_GR_ROTATES_TEXT)) {
      orient = -90;
      tp.c[perp] -= 0.5 * u[perp];
    }
    KWO_GR_TEXT tx = text;
    tx.orientation = orient;
    tx.alignment = 0.5f;
    text_at(tp, &tattr, &tx, a.title.s, a.title.slen);
  }
  if (offset) *offset = 0.0f;
}

void KWO_AxisDrawLevels(KWO_PLOT_AXIS *axis, int index, int row, int box, int levels, int units_given, int unit0) {
  KWO_AXIS &a = axis->a;
  if (a.style & KWO_AXIS_SUPPRESS) return;
  float offset = 0.0f;
  KWO_AxisDraw(axis, row, 1, 0, levels <= 1, &offset, unit0);
  if (box && !(a.style & KWO_AXIS_NOBOX)) KWO_AxisDraw(axis, row + 2, 0, 0, 1, nullptr, unit0);
  for (int j = 1; j < levels; ++j) {
    const int unit = KWO_AxisParseUnit(axis, index, j);
    a.style |= KWO_AXIS_EXACT;
    a.tickinterval = 0.0;
    a.ticks = 0;
    a.tickv[0] = a.tickv[1] = 0.0;
    const double keep[2] = {a.crange[0], a.crange[1]};
    if (a.type == 1) {
      a.crange[0] = std::pow(10.0, a.crange[0]);
      a.crange[1] = std::pow(10.0, a.crange[1]);
    }
    KWO_AxisComputeTicks(axis, index, 0, j, units_given, unit);
    a.crange[0] = keep[0];
    a.crange[1] = keep[1];
    KWO_AxisDraw(axis, row, 1, j, j == levels - 1, &offset, unit);
  }
}
