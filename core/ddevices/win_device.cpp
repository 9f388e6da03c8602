// The window device WIN: numbered windows and pixmaps, each an in-memory
// raster, the drawing slots (polyline buffer, text, erase, polygon fill),
// pixel transfer for TV and TVRD, rectangle copies, and the device record.
// The presenter shows the rasters when a display is in use.
#include "win_device.h"
#include "win_widget.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kwo/prefs.h"
#include "win_present.h"

namespace kwo_win {

// Never destroyed: the toolkit's exit clean-up deletes the windows after the
// static destructors may have run.
State &st() {
  static State *s = new State();
  return *s;
}

const char *graphics_function_name(int f) {
  static const char *names[16] = {"clear", "and",  "andReverse", "copy",      "andInverted",  "noop",
                                  "xor",   "or",   "nor",        "equiv",     "invert",       "orReverse",
                                  "copyInverted", "orInverted", "nand", "set"};
  // The mask keeps the index inside the 16 names for any argument, negative ones included.
  return names[f & 15];
}

namespace {

// Laid directly over the data of the system variable, so the order and type of these fields must
// match its structure.
struct Magic {
  KWO_LONG embed, window, type, xsize, ysize;
};
Magic *magic() {
  KWO_SYSVAR *v = KWO_SysvarLookupStr("!MAGIC");
  return v && v->data ? static_cast<Magic *>(v->data) : nullptr;
}

void unlink_rec(WinRec *w) {
  // Walking the address of each link lets the head of a chain be removed like any other record.
  // The low six bits of the index choose the chain, so windows 6 and 70 share one.
  WinRec **pp = &st().buckets[w->index & 63];
  while (*pp && *pp != w) pp = &(*pp)->next;
  if (*pp) *pp = w->next;
  // The same link field chains the free lists, so a record has to leave its bucket before it is
  // put on one of them.
  w->next = nullptr;
}

WinRec *fresh(int index) {
  State &s = st();
  WinRec *w;
  WinRec *&list = index >= 32 ? s.free_high : s.free_low;
  // Only records for indices below 32 are reused here. Those on free_high keep their old number
  // and are handed out again by lookup() with a negative index.
  if (index < 32 && list) {
    w = list;
    list = w->next;
    *w = WinRec();
  } else {
    w = new WinRec;
  }
  w->index = index;
  w->next = s.buckets[index & 63];
  s.buckets[index & 63] = w;
  return w;
}

}  // namespace

int default_width() {
  return KWO_PrefValueKWO_GR_WIN_QSCREEN() ? display().width / 2 : KWO_PrefValueKWO_GR_WIN_WIDTH();
}
int default_height() {
  return KWO_PrefValueKWO_GR_WIN_QSCREEN() ? display().height / 2 : KWO_PrefValueKWO_GR_WIN_HEIGHT();
}

WinRec *find(int index) {
  // Works for negative indices too, as the mask still gives a bucket from 0 to 63; the search then
  // simply ends with null.
  for (WinRec *w = st().buckets[index & 63]; w; w = w->next)
    if (w->index == index) return w;
  return nullptr;
}

WinRec *lookup(int index, bool create) {
  State &s = st();
  // A negative index asks for any free number: first that of a deleted high window, otherwise the
  // next unused one.
  if (index < 0) {
    if (s.free_high) {
      WinRec *w = s.free_high;
      s.free_high = w->next;
      // The assignment below resets the whole record, so the number has to be saved first.
      const int keep = w->index;
      *w = WinRec();
      w->index = keep;
      w->next = s.buckets[keep & 63];
      s.buckets[keep & 63] = w;
      return w;
    }
    return fresh(s.next_free++);
  }
  if (WinRec *w = find(index)) {
    if (!create) return w;
    // Creating over an existing number destroys the old window first. Pointers to its record that
    // a caller still holds must not be used afterwards.
    delete_window(index, true);
    return fresh(index);
  }
  if (create) return fresh(index);
  // Without create a missing window is an error, not a null result for the caller to test.
  KWO_Message(KWO_M_WINDOW_CLOSED, MSG_LONGJMP);
  return nullptr;
}

void update_aspect() {
  KWO_GR_DEVICE &d = dev();
  // With no visible height, the aspect falls back to the shape the default window would have.
  if (d.y_vsize != 0)
    d.aspect = static_cast<float>(d.x_vsize) / static_cast<float>(d.y_vsize);
  else if (KWO_PrefValueKWO_GR_WIN_QSCREEN())
    d.aspect = static_cast<float>(display().width) / static_cast<float>(display().height);
  else
    d.aspect = static_cast<float>(KWO_PrefValueKWO_GR_WIN_WIDTH()) / static_cast<float>(KWO_PrefValueKWO_GR_WIN_HEIGHT());
}

void set_current(int index) {
  State &s = st();
  WinRec *w = find(index);
  // Window 0 is created on demand, and window_create() makes it current itself. Any other missing
  // number is an error.
  if (!w) {
    if (index != 0) KWO_Message(KWO_M_WINDOW_CLOSED, MSG_LONGJMP);
    dev().ops.window_create(0, nullptr, nullptr);
    return;
  }
  KWO_GR_DEVICE &d = dev();
  d.window = index;
  // The device record mirrors the size of the current raster. window_point() flips rows with
  // y_size, so the two must change together. Pending lines are not flushed here: callers do that
  // while the old window is still current.
  d.x_size = d.x_vsize = w->r.w;
  d.y_size = d.y_vsize = w->r.h;
  update_aspect();
  s.current = w;
}

void pick_current() {
  State &s = st();
  WinRec *best = nullptr;
  // The open window with the highest number becomes current; pixmaps lack flag bit 1 and are
  // passed over. With no window left, the device reports number -1 and the default size.
  for (WinRec *b : s.buckets)
    for (WinRec *w = b; w; w = w->next)
      if ((w->flags & 1) && (!best || w->index > best->index)) best = w;
  if (best) {
    set_current(best->index);
    return;
  }
  KWO_GR_DEVICE &d = dev();
  d.window = -1;
  d.x_size = d.x_vsize = default_width();
  d.y_size = d.y_vsize = default_height();
  update_aspect();
  s.current = nullptr;
}

void delete_window(int index, bool destroy) {
  State &s = st();
  WinRec *w = find(index);
  if (w) KWO_GuiWinBindWidget(index, 0);  // a draw widget's window no longer
  if (!w) {
    KWO_Message(KWO_M_WINDOW_BADNUM, MSG_RET, index);
    return;
  }
  // Collected lines belong to this raster and must be drawn before its pixels are released.
  if (w == s.current) flush_lines();
  if (destroy && (w->flags & 4) && KWO_GrWinWidgetDestroyHook) {
    // A draw widget's window goes with its widget, whose clean-up frees
    // the record; whatever is left of it goes here.
    const KWO_ULONG id = w->widget;
    // The id was copied out because the hook may lead to the record being released. If the window
    // is still listed afterwards, the second call passes destroy = false and so cannot enter this
    // branch again.
    KWO_GrWinWidgetDestroyHook(id);
    if (find(index)) delete_window(index, false);
    return;
  }
  if (destroy && (w->flags & 1)) present_destroy(w);
  present_forget(index);
  // Taken before the record is changed; the new current window is chosen only after this one has
  // left its bucket, or pick_current() could select it again.
  const bool was_current = w == s.current;
  unlink_rec(w);
  // The record survives on a free list, so its pixel memory is released explicitly by the swap.
  std::vector<uint32_t>().swap(w->r.px);
  w->r.w = w->r.h = 0;
  WinRec *&list = index >= 32 ? s.free_high : s.free_low;
  w->next = list;
  list = w;
  if (was_current) {
    s.current = nullptr;
    pick_current();
  }
}

void ensure_current() {
  if (!st().current) dev().ops.window_create(0, nullptr, nullptr);
}

uint32_t color_ref(KWO_LONG c) {
  // In decomposed mode the value itself holds the colour, with red in the low byte. Otherwise only
  // its low 8 bits count, as an index into the colour table. Either way the result has red in bits
  // 16 to 23: a table entry of 255, 128, 0 gives 0xFF8000.
  if (st().decomposed) return to_raster(static_cast<uint32_t>(c) & 0xFFFFFF);
  const KWO_COLOR_MAP *cm = KWO_ColorMapAddr();
  const int i = static_cast<int>(c & 0xFF);
  return (static_cast<uint32_t>(cm->r[i]) << 16) | (static_cast<uint32_t>(cm->g[i]) << 8) | cm->b[i];
}

// The write mask in force for a channel (raster order); all bits without DECOMPOSED.
static uint32_t mask_for(KWO_LONG channel) {
  const State &s = st();
  if (!s.decomposed) return 0xFFFFFF;
  // Channels 1 to 3 select a single component and override the device's write mask; channel 2, for
  // instance, starts as 0xFF00. Any other channel number uses the write mask.
  if (channel >= 1 && channel <= 3) return to_raster(0xFFu << (8 * (channel - 1)));
  return to_raster(static_cast<uint32_t>(s.write_mask) & 0xFFFFFF);
}

Paint paint_for(KWO_LONG channel, int function) { return make_paint(function, mask_for(channel)); }

void changed(WinRec *w, int, int, int, int) {
  // The rectangle is not used: any change marks the whole window for presenting again. Pixmaps are
  // not shown and need no mark.
  if (w && (w->flags & 1)) w->presented = false;
}

bool resize_raster(WinRec *w, int width, int height) {
  if (w->r.w == width && w->r.h == height) return true;
  // The collected points were computed for the old height, so they are drawn before the raster is
  // replaced.
  if (w == st().current) flush_lines();
  Raster n;
  // The new raster is built beside the old one, so a failed allocation leaves the window as it
  // was. Old content is copied to the top left corner and cut off where the new size is smaller.
  if (!n.make(width, height)) return false;
  copy_rect(n, 0, 0, w->r, 0, 0, w->r.w, w->r.h, Paint());
  w->r = std::move(n);
  // Selecting the window again brings the device record in line with the new size.
  if (w == st().current) set_current(w->index);
  return true;
}

void flush_lines() {
  State &s = st();
  // Stops a nested call from drawing the same points again while a flush is under way.
  if (s.flushing) return;
  // Without a current window there is nowhere to draw, so the points are dropped.
  if (s.points.empty() || !s.current) {
    s.points.clear();
    return;
  }
  s.flushing = true;
  // The destructor clears the points and the flag on every normal way out of the scope, including
  // an exception, so a failed draw does not block later flushes.
  struct Guard {
    State &s;
    ~Guard() {
      s.points.clear();
      s.flushing = false;
    }
  } guard{s};
  const Paint p = paint_for(s.channel, s.function);
  polyline(s.current->r, s.points, s.pen_width, s.pen_style, s.pen_color, p);
  changed(s.current, 0, 0, s.current->r.w, s.current->r.h);
}

namespace {

// A device point in window rows (top-down), held to a range the raster
// engine clips without overflow.
Pt window_point(double x, double y) {
  const auto hold = [](double v) { return static_cast<int>(std::clamp(v, -1073741824.0, 1073741824.0)); };
  // Device y counts up from the bottom and raster rows count down from the top: in a window 512
  // high, y = 0 is row 511.
  return {hold(x), hold(static_cast<double>(dev().y_size) - y - 1)};
}

int draw_lines(KWO_GR_PT *p0, KWO_GR_PT *p1, KWO_GR_ATTR *attr) {
  State &s = st();
  ensure_current();
  // Bounds the length of a collected polyline. The points are empty afterwards, so this segment
  // starts a new one.
  if (s.points.size() >= 256) flush_lines();
  const Pt a = window_point(p0->i.x, p0->i.y), b = window_point(p1->i.x, p1->i.y);
  const uint32_t c = color_ref(attr->color);
  // Thickness is rounded to the nearest whole pixel and held to 1 to 100: 2.4 draws 2 pixels wide
  // and 0 draws 1.
  int width = static_cast<int>(attr->thick + 0.5f);
  width = std::clamp(width, 1, 100);
  const int style = static_cast<int>(std::clamp<KWO_LONG>(attr->linestyle, 0, 5));
  if (!s.pen_set || c != s.pen_color || width != s.pen_width || style != s.pen_style) {
    // The flush draws with the pen stored in the state, so it has to come before the new pen is
    // stored.
    flush_lines();
    s.pen_color = c, s.pen_width = width, s.pen_style = style, s.pen_set = true;
  }
  const auto same = [](const Pt &u, const Pt &v) { return u.x == v.x && u.y == v.y; };
  // A segment of no length is a dot. If it repeats the last collected point, the pending line
  // covers it already; otherwise the pixel is set at once.
  if (same(a, b)) {
    if (!s.points.empty() && same(s.points.back(), a)) return 0;
    set_pixel(s.current->r, a.x, a.y, c, paint_for(attr->channel, s.function));
    changed(s.current, a.x, a.y, 1, 1);
    return 0;
  }
  // Segments that share an end point with the last one are joined, so that width and line style
  // run on across the corner. (0,0)-(5,0) followed by (5,0)-(5,5) is one polyline of three points.
  // A segment given backwards is joined by its other end.
  if (!s.points.empty() && same(s.points.back(), a)) {
    s.points.push_back(b);
  } else if (!s.points.empty() && same(s.points.back(), b)) {
    s.points.push_back(a);
  } else {
    flush_lines();
    s.points.push_back(a);
    s.channel = attr->channel;
    s.points.push_back(b);
  }
  return 0;
}

int draw_text(KWO_GR_PT *p, KWO_GR_ATTR *attr, KWO_GR_TEXT *text, const char *str) {
  State &s = st();
  // Keeps the drawing order: lines collected earlier have to lie below the text.
  flush_lines();
  ensure_current();
  Font *f = s.font ? s.font : stock_font();
  if (!f || !str) return 0;
  std::vector<unsigned char> cov;
  int w = 0, h = 0;
  text_render(f, str, cov, &w, &h);
  // The frame hands text positions in device units as floats.
  if (!std::isfinite(p->f.x) || !std::isfinite(p->f.y)) return w;
  const double px = std::trunc(p->f.x), py = std::trunc(p->f.y);
  // Alignment shifts the text left by that share of its width. The baseline sits at py: with
  // y_size 512, py 100, height 16 and descent 3, the top row is 512 - 113 - 1 = 398 and the
  // descent takes rows 411 to 413.
  const Pt at = window_point(px - std::trunc(w * (text ? text->alignment : 0.0f)), py + h - f->descent);
  const int left = at.x, top = at.y;
  Paint pt;
  // Function 5 draws nothing, but the caller still gets the width. Only functions 6 and 7 are
  // honoured for text; the rest draw as a plain copy.
  if (s.function == 5) return w;
  pt.function = (s.function == 6 || s.function == 7) ? s.function : 3;
  blit_mask(s.current->r, left, top, cov.data(), w, h, w, color_ref(attr->color), pt);
  changed(s.current, left, top, w, h);
  return w;
}

void erase(KWO_GR_ATTR *attr) {
  State &s = st();
  flush_lines();
  ensure_current();
  // Without attributes, the background colour and all channels are used.
  const KWO_LONG color = attr ? attr->color : KWO_PlotComAddr()->background;
  const KWO_LONG channel = attr ? attr->channel : 0;
  Paint p;
  // Erasing copies whatever graphics function is set, but the channel or write mask still limits
  // which bits change.
  p.function = 3;
  p.mask = mask_for(channel);
  Brush b;
  b.color = color_ref(color);
  fill_rect(s.current->r, 0, 0, s.current->r.w, s.current->r.h, b, p);
  changed(s.current, 0, 0, s.current->r.w, s.current->r.h);
}

// Colour per vertex (style 3, interpolated) and texture (style 4, image
// coordinates per vertex, perspective-correct, nearest or bilinear) over
// pixel centres, even-odd, written with the graphics function and mask.
void shaded_fill(KWO_LONG *x, KWO_LONG *y, int n, KWO_GR_FILL *fill) {
  State &s = st();
  Raster &r = s.current->r;
  if (n < 3) return;
  const bool tex = fill->style == 4;
  if (tex && (!fill->image_coord || !fill->value.pattern || fill->extra.size.width <= 0 ||
              fill->extra.size.height <= 0))
    return;
  if (!tex && !fill->colors) return;
  const KWO_COLOR_MAP *cm = KWO_ColorMapAddr();
  const bool rgb = s.decomposed;
  // Vertex quantities: window x, row, then r g b (or index), u*w, v*w, w.
  constexpr int Q = 6;
  // Texture coordinates are carried multiplied by w because u*w, v*w and w vary linearly across
  // the screen while u and v do not. Between u = 0, w = 1 and u = 10, w = 3 the midpoint is 15 / 2
  // = 7.5, not 5.
  std::vector<std::array<double, Q>> q(static_cast<size_t>(n));
  std::vector<double> vx(static_cast<size_t>(n)), vy(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const Pt p = window_point(x[i], y[i]);
    vx[i] = p.x, vy[i] = p.y;
    auto &a = q[i];
    a.fill(0.0);
    if (tex) {
      const double w = fill->perspective ? fill->perspective[i] : 1.0;
      a[3] = fill->image_coord[2 * i] * w, a[4] = fill->image_coord[2 * i + 1] * w, a[5] = w;
    } else {
      const KWO_LONG c = fill->colors[i];
      if (rgb)
        a[0] = c & 0xFF, a[1] = (c >> 8) & 0xFF, a[2] = (c >> 16) & 0xFF;
      else
        a[0] = c;
    }
  }
  const Paint paint = paint_for(fill->attr ? fill->attr->channel : 0, s.function);
  const int ch = fill->channels == 3 ? 3 : 1;
  double ymin = vy[0], ymax = vy[0];
  for (int i = 1; i < n; ++i) ymin = std::min(ymin, vy[i]), ymax = std::max(ymax, vy[i]);
  // Rows outside the raster are cut off here, so the row loop needs no further vertical check.
  const int r0 = std::max(0, static_cast<int>(std::floor(ymin))), r1 = std::min(r.h, static_cast<int>(std::ceil(ymax)));
  struct Cross {
    double x;
    std::array<double, Q> a;
  };
  std::vector<Cross> xs;
  for (int row = r0; row < r1; ++row) {
    const double cy = row + 0.5;
    xs.clear();
    for (int i = 0; i < n; ++i) {
      const int j = (i + 1) % n;
      // A horizontal edge has no single crossing and would divide by zero in t.
      if (vy[i] == vy[j]) continue;
      const double lo = std::min(vy[i], vy[j]), hi = std::max(vy[i], vy[j]);
      // The lower end belongs to the edge and the upper end does not, so a vertex shared by two
      // edges is not counted twice.
      if (cy < lo || cy >= hi) continue;
      const double t = (cy - vy[i]) / (vy[j] - vy[i]);
      Cross c;
      c.x = vx[i] + t * (vx[j] - vx[i]);
      for (int k = 0; k < Q; ++k) c.a[k] = q[i][k] + t * (q[j][k] - q[i][k]);
      xs.push_back(c);
    }
    // Once sorted, crossings 0 and 1 enclose the first span, 2 and 3 the next. This pairing is
    // what makes the fill even-odd.
    std::sort(xs.begin(), xs.end(), [](const Cross &a, const Cross &b) { return a.x < b.x; });
    uint32_t *line = r.row(row);
    for (size_t k = 0; k + 1 < xs.size(); k += 2) {
      const Cross &L = xs[k], &R = xs[k + 1];
      // Picks pixels whose centre lies in [L.x, R.x). From 2.3 to 5.5 these are pixels 2 to 4;
      // pixel 5, centred at 5.5, falls to the neighbouring span, so adjoining polygons do not
      // paint it twice.
      const int xa = std::max(0, static_cast<int>(std::ceil(L.x - 0.5)));
      const int xb = std::min(r.w, static_cast<int>(std::ceil(R.x - 0.5)));
      const double span = R.x - L.x;
      for (int px = xa; px < xb; ++px) {
        const double t = span > 0 ? (px + 0.5 - L.x) / span : 0.0;
        double a[Q];
        for (int m = 0; m < Q; ++m) a[m] = L.a[m] + t * (R.a[m] - L.a[m]);
        uint32_t c;
        if (!tex) {
          if (rgb) {
            const auto b = [](double v) { return static_cast<uint32_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0)); };
            c = (b(a[0]) << 16) | (b(a[1]) << 8) | b(a[2]);
          } else {
            const int i = static_cast<int>(std::clamp(std::trunc(a[0]), 0.0, 255.0));
            c = (static_cast<uint32_t>(cm->r[i]) << 16) | (static_cast<uint32_t>(cm->g[i]) << 8) | cm->b[i];
          }
        } else {
          // Dividing by the interpolated w undoes the multiplication made at the vertices.
          const double u = a[5] != 0 ? a[3] / a[5] : 0.0, v = a[5] != 0 ? a[4] / a[5] : 0.0;
          double tv[3];
          // Where the sampler yields no value, the pixel keeps what it had.
          if (!texture_sample(fill, u, v, tv)) continue;
          const auto b = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)); };
          // Three channels or decomposed mode give the colour directly; otherwise the first sample
          // is an index into the colour table.
          if (ch == 3 || rgb) {
            c = (b(tv[0]) << 16) | (b(tv[1]) << 8) | b(tv[2]);
          } else {
            const int i = static_cast<int>(b(tv[0]));
            c = (static_cast<uint32_t>(cm->r[i]) << 16) | (static_cast<uint32_t>(cm->g[i]) << 8) | cm->b[i];
          }
        }
        line[px] = paint.apply(c, line[px]);
      }
    }
  }
  changed(s.current, 0, 0, r.w, r.h);
}

void polyfill(KWO_LONG *x, KWO_LONG *y, int n, KWO_GR_FILL *fill) {
  State &s = st();
  flush_lines();
  ensure_current();
  // These styles are handled elsewhere and leave before the solid and pattern code. The pending
  // lines were flushed above for all of them.
  if (fill->style == 1) {
    KWO_PolyfillSoftware(x, y, n, fill);
    return;
  }
  if (fill->style == 3 || fill->style == 4) {
    shaded_fill(x, y, n, fill);
    return;
  }
  if (n < 3) return;
  KWO_GR_DEVICE &d = dev();
  std::vector<Pt> pts(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) pts[i] = window_point(x[i], y[i]);
  Brush b;
  // Declared outside the branch because the brush only points into it: the tile must live until
  // polygon() has returned.
  std::vector<uint32_t> tile;
  if (fill->style == 2 && fill->value.pattern && fill->extra.size.width > 0 && fill->extra.size.height > 0) {
    const int pw = static_cast<int>(fill->extra.size.width), ph = static_cast<int>(fill->extra.size.height);
    const KWO_COLOR_MAP *cm = KWO_ColorMapAddr();
    tile.resize(static_cast<size_t>(pw) * static_cast<size_t>(ph));
    // The first pattern row is the bottom row of the brush.
    for (int r = 0; r < ph; ++r)
      for (int c = 0; c < pw; ++c) {
        // Row r of the tile reads pattern row ph - 1 - r, since the pattern counts from the
        // bottom. Indices beyond the device's colours are held to the last one.
        int i = fill->value.pattern[static_cast<size_t>(ph - 1 - r) * pw + c];
        i = std::min<KWO_LONG>(i, d.n_colors - 1);
        tile[static_cast<size_t>(r) * pw + c] =
            (static_cast<uint32_t>(cm->r[i]) << 16) | (static_cast<uint32_t>(cm->g[i]) << 8) | cm->b[i];
      }
    b.tile = tile.data(), b.tw = pw, b.th = ph;
  } else {
    // Solid fill, also taken when style 2 comes without a usable pattern.
    b.color = color_ref(fill->attr ? fill->attr->color : KWO_PlotComAddr()->color);
  }
  polygon(s.current->r, pts, b, paint_for(fill->attr ? fill->attr->channel : 0, s.function));
  changed(s.current, 0, 0, s.current->r.w, s.current->r.h);
}

// The direct row paths of TV and TVRD (copy function, all channels, rows
// wholly inside the raster horizontally), split over the thread pool by
// rows; every row is independent, so the result equals one thread's.
struct FastRows {
  // The raster, the pixel data and the lookup table are borrowed from rw_pixels(), and the copies
  // given to the threads share them. They stay valid because run_fast_rows() returns only after
  // the work is done.
  Raster *r;
  UCHAR *data;
  KWO_LONG64 top;
  KWO_LONG nx, ny;
  KWO_LONG64 cs, ps, ls;
  bool order, write, truecolour;
  const uint32_t *lut;
  KWO_LONG x0 = 0;
  // Half-open range of data rows that one copy of the job handles.
  KWO_LONG j0 = 0, j1 = 0;
};

void fast_rows(const FastRows &f) {
  for (KWO_LONG j = f.j0; j < f.j1; ++j) {
    // Data row j goes to a window row counted from the top. With top = 100 and ny = 10, row 0 goes
    // to 100 if order is set and to 109 if not.
    const KWO_LONG64 ry = f.order ? f.top + j : f.top + f.ny - 1 - j;
    // Vertical clipping happens here row by row. Horizontally nothing is checked, so the caller
    // must make sure that x0 and nx lie inside the raster.
    if (ry < 0 || ry >= f.r->h) continue;
    uint32_t *dst = f.r->row(static_cast<int>(ry)) + f.x0;
    const KWO_LONG64 cs = f.cs, ps = f.ps;
    if (f.write && f.truecolour) {
      const UCHAR *src = f.data + j * f.ls;
      for (KWO_LONG i = 0; i < f.nx; ++i, src += ps)
        dst[i] = (static_cast<uint32_t>(src[0]) << 16) | (static_cast<uint32_t>(src[cs]) << 8) | src[2 * cs];
    } else if (f.write) {
      const UCHAR *src = f.data + j * f.ls;
      for (KWO_LONG i = 0; i < f.nx; ++i) dst[i] = f.lut[src[i * ps]];
    } else if (f.truecolour) {
      UCHAR *out = f.data + j * f.ls;
      for (KWO_LONG i = 0; i < f.nx; ++i, out += ps) {
        const uint32_t v = dst[i];
        out[0] = static_cast<UCHAR>(v >> 16), out[cs] = static_cast<UCHAR>(v >> 8), out[2 * cs] = static_cast<UCHAR>(v);
      }
    } else {
      UCHAR *out = f.data + j * f.ls;
      for (KWO_LONG i = 0; i < f.nx; ++i) {
        const uint32_t v = dst[i];
        // A single-plane read of a colour pixel returns its largest component.
        out[i * ps] = std::max({static_cast<UCHAR>(v >> 16), static_cast<UCHAR>(v >> 8), static_cast<UCHAR>(v)});
      }
    }
  }
}

KWO_LONG64 fast_rows_work(void *arg) {
  fast_rows(*static_cast<FastRows *>(arg));
  return 0;
}

void run_fast_rows(FastRows job) {
  job.j0 = 0;
  job.j1 = job.ny;
  KWO_TPOOL_STATE ts;
  KWO_TpoolGetState(&ts);
  const KWO_LONG64 n = static_cast<KWO_LONG64>(job.nx) * job.ny;
  // No more threads than rows, so each one gets at least one row.
  const int t = ts.nthreads < job.ny ? ts.nthreads : static_cast<int>(job.ny);
  if (t > 1 && KWO_TpoolUseThreads(n, nullptr)) {
    std::vector<FastRows> items(static_cast<size_t>(t), job);
    const KWO_LONG per = job.ny / t;
    for (int k = 0; k < t; ++k) {
      items[k].j0 = k * per;
      // The last thread takes the remainder: 10 rows over 4 threads are split as 0-2, 2-4, 4-6 and
      // 6-10, end excluded.
      items[k].j1 = k == t - 1 ? job.ny : (k + 1) * per;
    }
    // A zero result falls through, and this thread then does the whole job itself.
    if (KWO_TpoolDoWork(fast_rows_work, t, items.data(), sizeof(FastRows), nullptr, MSG_LONGJMP, nullptr)) return;
  }
  fast_rows(job);
}

void rw_pixels(UCHAR *data, KWO_LONG x0, KWO_LONG y0, KWO_LONG nx, KWO_LONG ny, int write, KWO_TV_REC *tv) {
  State &s = st();
  // Collected lines must be in the raster before it is read back or written over.
  flush_lines();
  if (nx >= 32000 || ny >= 32000) KWO_Message(KWO_M_WIN_DRAWTOOBIG, MSG_LONGJMP);
  ensure_current();
  if (tv->elt_size != 1) KWO_Message(KWO_M_Z_BYTES, MSG_LONGJMP);
  if (nx <= 0 || ny <= 0) return;
  Raster &r = s.current->r;
  // Window row of the block's top edge: y_size 512, ny 100 and y0 0 give 412. It is negative for a
  // block reaching above the window, and the row loops then skip the rows outside.
  const KWO_LONG64 top = static_cast<KWO_LONG64>(dev().y_size) - ny - y0;
  // A stride of zero means packed data: neighbouring pixels one byte apart and rows nx apart.
  const KWO_LONG64 cs = tv->chan_stride, ps = tv->pixel_stride ? tv->pixel_stride : 1,
                   ls = tv->line_stride ? tv->line_stride : nx;
  const bool truecolour = cs != 0;
  const int channel = static_cast<int>(tv->channel);
  const KWO_COLOR_MAP *cm = KWO_ColorMapAddr();
  const bool lookup_map = !truecolour && !s.decomposed;
  // Reading a single channel starts from zeros, so the other channels and the pixels outside the
  // window come back as 0.
  if (!write && channel != 0) {
    for (KWO_LONG j = 0; j < ny; ++j)
      for (KWO_LONG i = 0; i < nx; ++i)
        for (int k = 0; k < (truecolour ? 3 : 1); ++k) data[j * ls + i * ps + k * cs] = 0;
  }
  // Whole rows inside the raster with the plain copy function and all
  // channels take the direct path.
  const bool fast = channel == 0 && (!write || s.function == 3) && x0 >= 0 && static_cast<KWO_LONG64>(x0) + nx <= r.w;
  uint32_t lut[256];
  // Filled only when fast_rows() will read it. Without the colour table the value is repeated in
  // all components, so 0x80 becomes 0x808080.
  if (fast && write && !truecolour)
    for (int v = 0; v < 256; ++v)
      lut[v] = lookup_map ? (static_cast<uint32_t>(cm->r[v]) << 16) | (static_cast<uint32_t>(cm->g[v]) << 8) | cm->b[v]
                          : static_cast<uint32_t>(v) * 0x010101u;
  if (fast) {
    FastRows job{&r, data, top, nx, ny, cs, ps, ls, tv->order != 0, write != 0, truecolour, lut};
    job.x0 = x0;
    run_fast_rows(job);
    if (write) changed(s.current, 0, 0, r.w, r.h);
    return;
  }
  for (KWO_LONG j = 0; j < ny; ++j) {
    const KWO_LONG64 ry = tv->order ? top + j : top + ny - 1 - j;
    if (ry < 0 || ry >= r.h) continue;
    uint32_t *row = r.row(static_cast<int>(ry));
    for (KWO_LONG i = 0; i < nx; ++i) {
      const KWO_LONG64 rx = static_cast<KWO_LONG64>(x0) + i;
      if (rx < 0 || rx >= r.w) continue;
      uint32_t &px = row[rx];
      const KWO_LONG64 at = j * ls + i * ps;
      if (write) {
        // The new pixel is built in a copy, so components that are not selected keep their old
        // bytes.
        uint32_t out = px;
        for (int k = 0; k < 3; ++k) {
          if (channel >= 1 && channel <= 3 && k != channel - 1) continue;
          UCHAR src = truecolour ? data[at + k * cs] : data[at];
          if (lookup_map) src = k == 0 ? cm->r[src] : k == 1 ? cm->g[src] : cm->b[src];
          // Components are numbered red, green, blue, so the shifts are 16, 8 and 0.
          const int shift = 16 - 8 * k;
          const uint32_t dv = (px >> shift) & 0xFF;
          const uint32_t v = rop(s.function, src, dv) & 0xFF;
          out = (out & ~(0xFFu << shift)) | (v << shift);
        }
        px = out;
      } else {
        const UCHAR rgb[3] = {static_cast<UCHAR>(px >> 16), static_cast<UCHAR>(px >> 8), static_cast<UCHAR>(px)};
        if (truecolour) {
          for (int k = 0; k < 3; ++k)
            if (channel == 0 || k == channel - 1) data[at + k * cs] = rgb[k];
        } else if (channel >= 1 && channel <= 3) {
          data[at] = rgb[channel - 1];
        } else {
          data[at] = std::max({rgb[0], rgb[1], rgb[2]});
        }
      }
    }
  }
  if (write) changed(s.current, 0, 0, r.w, r.h);
}

void load_colors(int, int) { flush_lines(); }

void end_output() {
  // The lines have to reach the raster before the presenter shows it.
  flush_lines();
  present_flush();
}

void flush_slot(int, KWO_VARIABLE *[], char *) { end_output(); }

// WINDOW.
struct CreateKw {
  int free_required;
  KWO_LONG colors, free_flag;
  int pixmap_given;
  KWO_LONG pixmap;
  int retain_given;
  KWO_LONG retain;
  int hwnd_given;
  KWO_LONG64 hwnd;
  int title_given;
  KWO_STRING title;
  int xpos_given, ypos_given, xsize_given, ysize_given;
  KWO_LONG xpos, ypos, xsize, ysize;
};
// The table holds byte offsets into CreateKw dressed as pointers; the keyword processor is given
// the address of kw as their base. They must not be dereferenced.
#define CO(f) reinterpret_cast<char *>(offsetof(CreateKw, f))
#define CG(f) reinterpret_cast<int *>(offsetof(CreateKw, f))
// New keywords go before the null row that ends the table. COLORS and FREE have no given flag, so
// absent and zero look the same for them.
KWO_KWDEF g_create_kw[] = {{"COLORS", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CO(colors)},
                           {"FREE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CO(free_flag)},
                           {"PIXMAP", TYP_LONG, 1, 0, CG(pixmap_given), CO(pixmap)},
                           {"RETAIN", TYP_LONG, 1, 0, CG(retain_given), CO(retain)},
                           {"SET_HWND", TYP_LONG64, 1, 0, CG(hwnd_given), CO(hwnd)},
                           {"TITLE", TYP_STRING, 1, 0, CG(title_given), CO(title)},
                           {"XPOS", TYP_LONG, 1, 0, CG(xpos_given), CO(xpos)},
                           {"XSIZE", TYP_LONG, 1, 0, CG(xsize_given), CO(xsize)},
                           {"YPOS", TYP_LONG, 1, 0, CG(ypos_given), CO(ypos)},
                           {"YSIZE", TYP_LONG, 1, 0, CG(ysize_given), CO(ysize)},
                           {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef CO
#undef CG

void window_create(int argc, KWO_VARIABLE *argv[], char *argk) {
  State &s = st();
  flush_lines();
  CreateKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *args[1] = {nullptr};
  // Internal callers pass no arguments at all. Parsing is then skipped, and the cleared structure
  // stands for window 0 with default settings.
  const int np = argc || argk ? KWO_KWProcessByOffset(argc, argv, argk, g_create_kw, args, 1, &kw) : 0;
  KWO_KWFreeGuard kwfree{&kw.free_required};
  int w = kw.xsize_given ? kw.xsize : default_width();
  int h = kw.ysize_given ? kw.ysize : default_height();
  const int retain = static_cast<int>(std::clamp<KWO_LONG>(kw.retain_given ? kw.retain : s.default_retain, 0, 2));
  int index = 0;
  // Numbers given by the caller are limited to 0 to 31. FREE passes -1, which makes lookup()
  // choose the number.
  if (kw.free_flag) {
    index = -1;
  } else if (np >= 1) {
    const KWO_LONG i = KWO_LongScalar(args[0]);
    if (i < 0 || i > 31) KWO_Message(KWO_M_WINDOW_BADNUM, MSG_LONGJMP, static_cast<int>(i));
    index = static_cast<int>(i);
  }
  const Magic *mg = magic();
  // An explicit PIXMAP wins; otherwise an embedded session draws into pixmaps.
  const bool pixmap = kw.pixmap_given ? kw.pixmap != 0 : (mg && mg->embed);
  // Checked before lookup(), which destroys an existing window of the same number: a size refused
  // here leaves that window alone.
  KWO_GrWinCheckSize(w, h, !pixmap && !kw.hwnd_given);
  WinRec *rec = lookup(index, true);
  if (!rec) KWO_Message(KWO_M_GRAPHICS_CNTMKWINORPIX, MSG_LONGJMP);
  // Read back from the record, since -1 was only a request.
  index = rec->index;
  if (!pixmap && kw.hwnd_given) {
    // The caller's window (an X window id): its client size gives the raster.
    int cw = 0, ch = 0;
    if (!present_adopt(rec, static_cast<uint64_t>(kw.hwnd), &cw, &ch) || !rec->r.make(std::max(cw, 1), std::max(ch, 1))) {
      // The record is taken out again before the message, because the jump would otherwise leave
      // an entry without a raster. Passing false keeps the caller's own window from being
      // destroyed.
      delete_window(index, false);
      KWO_Message(KWO_M_GRAPHICS_CNTMKWINDOW, MSG_LONGJMP);
    }
    // Bit 1 marks a window on screen and bit 2 one that belongs to the caller; window_show()
    // treats the latter differently.
    rec->flags = 3;
    rec->retain = retain;
    rec->shown = true;
    rec->presented = false;
    KWO_GR_DEVICE &d = dev();
    d.window = index;
    d.x_size = d.x_vsize = rec->r.w;
    d.y_size = d.y_vsize = rec->r.h;
    update_aspect();
    s.current = rec;
    return;
  }
  if (!rec->r.make(w, h)) {
    delete_window(index, false);
    KWO_Message(pixmap ? KWO_M_GRAPHICS_CNTMKPIXMAP : KWO_M_GRAPHICS_CNTMKWINDOW, MSG_LONGJMP);
  }
  rec->retain = retain;
  if (!pixmap) {
    rec->flags = 1;
    if (kw.title_given)
      rec->title = kw.title.s ? kw.title.s : "";
    else {
      char t[64];
      std::snprintf(t, sizeof t, "%s %d", "KWO", index);
      rec->title = t;
    }
    rec->shown = true;
    present_window(rec, kw.xpos_given ? kw.xpos : -1, kw.ypos_given ? kw.ypos : -1);
  }
  KWO_GR_DEVICE &d = dev();
  // Replacing a window may have made another one current in the meantime, so the device record is
  // set in full for the new one.
  d.window = index;
  d.x_size = d.x_vsize = rec->r.w;
  d.y_size = d.y_vsize = rec->r.h;
  update_aspect();
  s.current = rec;
  flush_lines();
}

void window_delete(int argc, KWO_VARIABLE *argv[], char *) {
  State &s = st();
  flush_lines();
  if (argc == 0) {
    if (!s.current) return;
    delete_window(s.current->index, true);
    return;
  }
  for (int i = 0; i < argc; ++i) {
    const KWO_LONG idx = KWO_LongScalar(argv[i]);
    // Windows are deleted one at a time, so those before a negative number are already gone when
    // the message is raised.
    if (idx < 0) KWO_Message(KWO_M_WINDOW_BADNUM, MSG_LONGJMP, static_cast<int>(idx));
    delete_window(static_cast<int>(idx), true);
  }
}

struct ShowKw {
  int free_required;
  int iconic_given;
  KWO_LONG iconic;
};
KWO_KWDEF g_show_kw[] = {{"ICONIC", TYP_LONG, 1, 0, reinterpret_cast<int *>(offsetof(ShowKw, iconic_given)),
                          reinterpret_cast<char *>(offsetof(ShowKw, iconic))},
                         {nullptr, 0, 0, 0, nullptr, nullptr}};

void window_show(int argc, KWO_VARIABLE *argv[], char *argk) {
  State &s = st();
  flush_lines();
  ShowKw kw{};
  KWO_VARIABLE *args[2] = {nullptr, nullptr};
  const int np = argk || argc ? KWO_KWProcessByOffset(argc, argv, argk, g_show_kw, args, 1, &kw) : 0;
  KWO_KWFreeGuard kwfree{&kw.free_required};
  // The current window is the default. With none open, dev().window is -1 and the check below
  // refuses it.
  KWO_LONG index = s.current ? s.current->index : dev().window;
  if (np >= 1) index = KWO_LongScalar(args[0]);
  KWO_LONG code = np >= 2 ? KWO_LongScalar(args[1]) : 1;
  if (kw.iconic_given) code = 3;
  if (index < 0) KWO_Message(KWO_M_WINDOW_BADNUM, MSG_LONGJMP, static_cast<int>(index));
  WinRec *w = find(static_cast<int>(index));
  if (!w) KWO_Message(KWO_M_WINDOW_CLOSED, MSG_LONGJMP);
  if (!(w->flags & 1)) KWO_Message(KWO_M_WINDOW_NOPIXMAP, MSG_LONGJMP, static_cast<int>(index));
  if (w->flags & 4) {
    // A draw widget's window is shown with its widget: the toolkit moves
    // the widget's top-level base.
    if (KWO_GrWinWidgetShowHook) KWO_GrWinWidgetShowHook(w->widget, static_cast<int>(code));
    return;
  }
  if (w->flags & 2) {
    // The caller's window is shown by its owner: it is only painted again.
    changed(w, 0, 0, w->r.w, w->r.h);
    present_flush();
    return;
  }
  switch (code) {
    case 0: w->shown = false; break;
    case 1: w->shown = true, w->iconic = false; break;
    case 3:
      // ICONIC=0 also arrives as code 3 and restores the window, since iconic then becomes false.
      w->shown = true;
      w->iconic = kw.iconic_given ? kw.iconic != 0 : false;
      break;
    default: return;
  }
  present_show(w, static_cast<int>(code));
}

void window_set(int argc, KWO_VARIABLE *argv[], char *) {
  // Has to come first: the pending lines belong to the window that is current until now.
  flush_lines();
  const KWO_LONG index = argc ? KWO_LongScalar(argv[0]) : 0;
  // A negative number selects the highest open window.
  if (index < 0) {
    pick_current();
    return;
  }
  set_current(static_cast<int>(index));
}

void reset_session() {
  State &s = st();
  s.points.clear();
  for (WinRec *&b : s.buckets)
    while (b) delete_window(b->index, true);
  s.default_retain = std::clamp(KWO_PrefValueKWO_GR_WIN_RETAIN(), 0, 2);
  // With all windows gone, this puts the device record back to no window and the default size.
  pick_current();
}

// Every window and pixmap goes, then the spare records of both free lists:
// what the session's end leaves of the device.
void delete_all_windows() {
  State &s = st();
  s.points.clear();
  for (WinRec *&b : s.buckets)
    while (b) delete_window(b->index, true);
  // Runs after the deletions, because those only move records to the free lists. The link is read
  // before its record is deleted.
  for (WinRec **list : {&s.free_low, &s.free_high})
    while (WinRec *w = *list) {
      *list = w->next;
      delete w;
    }
  s.current = nullptr;
}

void register_device() {
  KWO_GR_DEVICE &d = dev();
  State &s = st();
  s.default_retain = std::clamp(KWO_PrefValueKWO_GR_WIN_RETAIN(), 0, 2);
  const Display &disp = display();
  d.x_px_cm = d.y_px_cm = disp.px_cm;
  // Without a stock font the character size stays as make_win() set it.
  if (Font *f = stock_font()) {
    s.font_face = f->face;
    d.x_ch_size = f->avg_width;
    d.y_ch_size = f->ascent - f->internal_leading;
  }
}

KWO_GR_DEVICE make_win() {
  // The screen is always true colour: 2^24 colours over a 256-entry table.
  KWO_GR_DEVICE d = kwo_dg::device_record("WIN", 640, 512, 6, 9, 40.0f, 16777216, 256, 1, 0x501bc, 0.0f);
  d.ops.draw_lines = draw_lines;
  d.ops.draw_text = draw_text;
  d.ops.erase = erase;
  d.ops.cursor = cursor;
  d.ops.polyfill = polyfill;
  d.ops.end_output_hook = end_output;
  d.ops.flush = flush_slot;
  d.ops.load_colors = load_colors;
  d.ops.rw_pixels = rw_pixels;
  d.ops.device_keywords = device_keywords;
  d.ops.device_help = device_help;
  d.ops.reg = register_device;
  d.ops.reset_session = reset_session;
  d.ops.window_create = window_create;
  d.ops.window_delete = window_delete;
  d.ops.window_show = window_show;
  d.ops.window_set = window_set;
  return d;
}

KWO_GR_DEVICE g_win = make_win();

}  // namespace

KWO_GR_DEVICE &dev() { return g_win; }

// DEVICE, COPY=[xs, ys, nx, ny, xd, yd (, from)]; from -1 is the current window.
void rect_copy(KWO_LONG xs, KWO_LONG ys, KWO_LONG nx, KWO_LONG ny, KWO_LONG xd, KWO_LONG yd, int from) {
  State &s = st();
  if (nx < 1 || ny < 1) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "rectangle size");
  ensure_current();
  WinRec *src = s.current;
  // The current window as source needs no search, whether it is named by number or by -1.
  if (from >= 0 && from != s.current->index) {
    src = find(from);
    if (!src) KWO_Message(KWO_M_WINDOW_BAD, MSG_LONGJMP, from);
  }
  // Rows counted from the top; far corners are held to a range the copy can clip.
  const auto hold = [](KWO_LONG64 v) { return static_cast<int>(std::clamp<KWO_LONG64>(v, -(1LL << 30), 1LL << 30)); };
  // The destination is measured against the current window and the source against its own height,
  // as the two may differ. In a window 512 high, 100 rows at y = 0 start at row 412. The 64-bit
  // sums are clamped only afterwards, so they cannot wrap first.
  const KWO_LONG64 dtop = static_cast<KWO_LONG64>(dev().y_size) - yd - ny, stop = static_cast<KWO_LONG64>(src->r.h) - ys - ny;
  const Paint p = paint_for(KWO_PlotComAddr()->channel, s.function);
  copy_rect(s.current->r, hold(xd), hold(dtop), src->r, hold(xs), hold(stop), hold(nx), hold(ny), p);
  changed(s.current, 0, 0, s.current->r.w, s.current->r.h);
}

}  // namespace kwo_win

namespace kwo_dg {
KWO_GR_DEVICE *z_device();
KWO_GR_DEVICE *ps_device();
KWO_GR_DEVICE *hp_device();
KWO_GR_DEVICE *pcl_device();
KWO_GR_DEVICE *cgm_device();
KWO_GR_DEVICE *metafile_device();

KWO_GR_DEVICE **builtin_devices() {
  // Callers find the end of the list by the null entry, so new devices go before it.
  static KWO_GR_DEVICE *list[] = {&kwo_win::dev(), metafile_device(), hp_device(), ps_device(), z_device(),
                                  pcl_device(),    cgm_device(),      nullptr};
  return list;
}
}  // namespace kwo_dg

// The routines the widget toolkit and object-graphics windows call.
extern "C" {
KWO_EXPORT void KWO_GrWinFlushLines(void) { kwo_win::flush_lines(); }
KWO_EXPORT void KWO_GrWinEndOutput(void) { kwo_win::dev().ops.end_output_hook(); }
KWO_EXPORT void *KWO_GrWinLookup(int index, int create) { return kwo_win::lookup(index, create != 0); }
KWO_EXPORT void KWO_GrWinDelete(int index, int destroy) { kwo_win::delete_window(index, destroy != 0); }
KWO_EXPORT void KWO_GrWinDeleteAll(void) { kwo_win::delete_all_windows(); }
KWO_EXPORT void KWO_GrWinClearCursor(void) {
  // The arrow again, and nothing raised: this runs while the session ends.
  kwo_win::State &s = kwo_win::st();
  s.cursor = kwo_win::Cursor();
  s.cursor.kind = 0;
  // The stored cursor is reset in any case, but the presenter is told only when the current window
  // is one on screen.
  if (!s.current || !(s.current->flags & 1)) return;
  if (const KWO_WIN_PRESENTER *p = kwo_win::presenter()) (void)p->set_cursor(KWO_GUI_WIN_ALL, 0, 0, s.cursor.pixels, 0, 0);
}
KWO_EXPORT void KWO_GrWinSetCurrent(int index) { kwo_win::set_current(index); }
KWO_EXPORT void KWO_GrWinUpdateAspect(void) { kwo_win::update_aspect(); }
}
