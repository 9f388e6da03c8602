// Text output: XYOUTS and the routines every direct-graphics text user
// shares. KWO_GraphText breaks a string into lines at "!C" and lays them
// out; KWO_GraphTextLine draws one line in vector fonts, the device's own
// text or TrueType.
#include <cmath>
#include <cstring>
#include <string>

#include "devservices/truetype.h"
#include "dgraphics_int.h"
#include "kwo.h"
#include "kwo/hershey.h"
#include "plot_int.h"

namespace {

// The next "!C" line break at or after p (an escaped "!!" is skipped), or NULL.
const char *next_break(const char *p) {
  // Each pass stands on an ordinary character, which is stepped over, or on a "!", where the next
  // character decides. In "a!!C!Cb" the pair "!!" is skipped as a unit, so the following C is
  // plain text and the result points at index 4. A null or empty string yields NULL.
  while (p && *p) {
    if (*p != '!') {
      ++p;
      continue;
    }
    const char c = p[1];
    // A lone "!" at the end has nothing after it, so the scan stops before it could step past the
    // terminator.
    if (!c) return nullptr;
    if (c == 'C' || c == 'c') return p;
    // "!1" or "!2" followed by a digit is a two-digit command and takes three characters; other
    // commands take two. Stepping by the wrong length could make a command's tail look like the
    // start of a break.
    p += ((c == '1' || c == '2') && p[2] >= '0' && p[2] <= '9') ? 3 : 2;
  }
  return nullptr;
}

// Components moved across and down by a line break, by TEXT_AXES.
const int kPlane[8][2] = {{0, 1}, {0, 2}, {1, 2}, {1, 0}, {2, 0}, {2, 1}, {0, 1}, {0, 1}};

// Gives a reference, so KWO_GraphText can move whichever two components kPlane names; an index
// other than 0 or 1 means z.
float &component(KWO_GR_PT_FLT &p, int k) { return k == 0 ? p.x : k == 1 ? p.y : p.z; }

// Draws one line through the device's draw_text slot and returns its width in normal units. Where
// the alignment shift is worked out here, it is estimated from the character cell size, not from
// measured text.
double device_text(KWO_GR_DEVICE *dev, KWO_GR_PT_FLT *pos, KWO_GR_ATTR *attr, KWO_GR_TEXT *text, const char *s) {
  char buf[200];
  const char *t = s;
  // A device without KWO_GR_TEXT_COMMANDS would draw the "!" commands literally, so it gets a
  // stripped copy, bounded by buf.
  if (!(dev->flags & KWO_GR_TEXT_COMMANDS)) {
    KWO_GraphTextStripCommands(s, buf, sizeof buf);
    t = buf;
  }
  KWO_GR_PT src, p;
  src.f = *pos;
  src.f.h = 1.0f;
  KWO_GraphConvertCoord(&src, KWO_COORD_NORMAL, &p, KWO_COORD_DEVICE, 0, attr);
  // Horizontal text needs no rotation support, so it counts as something the device can draw in
  // one call.
  const bool rotates = text->orientation == 0.0f || (dev->flags & KWO_GR_ROTATES_TEXT);
  double w;
  if (rotates && (text->alignment == 0.0f || !(dev->flags & KWO_GR_ALIGN_TEXT))) {
    w = dev->ops.draw_text(&p, attr, text, t);
  } else {
    // The start point is shifted below, so the copy carries alignment 0 to keep the device from
    // shifting the text a second time. The caller's structure stays unchanged for its next line.
    KWO_GR_TEXT left = *text;
    left.alignment = 0.0f;
    const float ang = static_cast<float>(text->orientation * 3.14159265358979323846 / 180.0);
    // gx and gy are the advance of one character cell along the baseline, in device units.
    const float gx = std::cos(ang) * static_cast<float>(dev->x_ch_size) * text->size;
    const float gy = std::sin(ang) * static_cast<float>(dev->y_ch_size) * text->size;
    const size_t n = std::strlen(t);
    // The start moves back by the aligned share of the line: with 8-unit cells, 5 characters, size
    // 1, no rotation and alignment 0.5, x drops by 20.
    p.f.x -= std::trunc(gx * static_cast<float>(n) * text->alignment);
    p.f.y -= std::trunc(gy * static_cast<float>(n) * text->alignment);
    if (rotates) {
      w = dev->ops.draw_text(&p, attr, &left, t);
    } else {
      w = 0.0;
      // Without rotation support the characters are placed one at a time. The running position
      // stays fractional and only the drawn point is truncated, so rounding doesn't build up: an
      // advance of 5.6 from 0 gives 0, 5, 11, 16.
      float fx = p.f.x, fy = p.f.y;
      for (size_t i = 0; i < n; ++i) {
        const char one[2] = {t[i], '\0'};
        w += dev->ops.draw_text(&p, attr, &left, one);
        fx += gx;
        fy += gy;
        p.f.x = std::trunc(fx);
        p.f.y = std::trunc(fy);
      }
    }
  }
  // XYOUTS adds this width to a position in normal coordinates, hence the division by the device's
  // x_vsize.
  return w / dev->x_vsize;
}

}  // namespace

extern "C" {

// Returns the number of breaks, so text of a single line gives 0. The first break is stored
// through first when that is non-null; with no break, *first is left as it was.
int KWO_GraphTextCountLines(const char *s, const char **first) {
  int n = 0;
  for (const char *p = next_break(s); p; p = next_break(p + 2)) {
    if (!n && first) *first = p;
    ++n;
  }
  return n;
}

// Font 1 goes to TrueType when the device has it and otherwise falls through to the vector fonts,
// as do negative fonts and devices with no draw_text slot. What remains is device text.
double KWO_GraphTextLine(KWO_GR_PT_FLT *pos, KWO_GR_ATTR *attr, KWO_GR_TEXT *text, char *s) {
  KWO_GR_DEVICE *dev = kwo_dg::require_device();
  if (text->font == 1 && (dev->flags & KWO_GR_TRUETYPE)) return tt_gr1Text(pos, attr, text, s);
  if (text->font < 0 || text->font == 1 || !dev->ops.draw_text) return KWO_hershDrawText(pos, attr, text, s);
  return device_text(dev, pos, attr, text, s);
}

// The caller's text is never written: each line is drawn from a copy.
double KWO_GraphText(KWO_GR_PT_FLT *pos, KWO_GR_ATTR *attr, KWO_GR_TEXT *text, char *s) {
  const char *brk = next_break(s);
  if (!brk) return KWO_GraphTextLine(pos, attr, text, s);
  KWO_GR_DEVICE *dev = kwo_dg::require_device();
  // Line breaks move this copy, so the steps between lines don't reach the caller's position.
  KWO_GR_PT_FLT p = *pos;
  const double h = static_cast<double>(dev->y_ch_size) * text->size;
  // One line step is the character height as a fraction of the device: height 12 at size 2 on a
  // 600-high device gives 24 / 600 = 0.04.
  double across = 0.0, down = h / dev->y_size;
  // The step is perpendicular to the baseline. At 90 degrees the sine is 1 and the cosine about 0,
  // so the next line lies to the right instead of below.
  if (text->orientation != 0.0f) {
    const double a = text->orientation * 3.14159265358979323846 / 180.0;
    across = std::sin(a) * h / dev->x_size;
    down = std::cos(a) * h / dev->y_size;
  }
  // Masking with 7 keeps the index inside the eight rows of kPlane for any TEXT_AXES value.
  const int *plane = kPlane[text->axes & 7];
  double widest = 0.0;
  const char *start = s;
  for (;;) {
    // The piece ends just before the "!C"; the last piece runs to the end of the string. Text that
    // ends in "!C" therefore still produces a final, empty line.
    std::string line = brk ? std::string(start, static_cast<size_t>(brk - start)) : std::string(start);
    const double w = KWO_GraphTextLine(&p, attr, text, line.data());
    if (w > widest) widest = w;
    if (!brk) break;
    component(p, plane[0]) += static_cast<float>(across);
    component(p, plane[1]) -= static_cast<float>(down);
    start = brk + 2;
    brk = next_break(start);
  }
  return widest;
}

}  // extern "C"

namespace {

// XYOUTS ----------------------------------------------------------------

// The current text position in normal coordinates, kept between calls.
KWO_GR_PT_FLT g_text_pos = {0.0f, 0.0f, 0.0f, 1.0f};

// KWO_KWProcessByOffset fills this through the offsets stored in g_xy_kw. The _given members tell
// an absent keyword from one set to zero.
struct XyKw {
  int free_required;
  float alignment;
  int size_given;
  float size;
  int thick_given;
  float thick;
  int clip_given;
  double clip[6];
  KWO_MEMINT clip_n;
  KWO_VARIABLE *color;
  KWO_LONG data, device, normal;
  int font_given;
  KWO_LONG font;
  int noclip_given;
  KWO_LONG noclip;
  float orientation;
  int t3d_given;
  KWO_LONG t3d;
  KWO_LONG text_axes;
  KWO_VARIABLE *width;
  int z_given;
  double z;
};

// These macros store member offsets in pointer-typed table fields, because the structure itself is
// a local of each call.
#define XO(f) reinterpret_cast<char *>(offsetof(XyKw, f))
#define XG(f) reinterpret_cast<int *>(offsetof(XyKw, f))
// CLIP takes 1 to 6 values, and the count goes to clip_n so that keyword_clip can pad the rest.
KWO_KWARRDESC g_xy_clip = {XO(clip), 1, 6, static_cast<KWO_MEMINT>(offsetof(XyKw, clip_n))};
// CHARSIZE and SIZE write the same two members, so they are synonyms. Entries without a _given
// member carry KWO_KWF_ZERO instead.
KWO_KWDEF g_xy_kw[] = {
    {"ALIGNMENT", TYP_FLOAT, 2, KWO_KWF_ZERO, nullptr, XO(alignment)},
    {"CHARSIZE", TYP_FLOAT, 2, 0, XG(size_given), XO(size)},
    {"CHARTHICK", TYP_FLOAT, 2, 0, XG(thick_given), XO(thick)},
    {"CLIP", TYP_DOUBLE, 2, KWO_KWF_ARRAY, XG(clip_given), reinterpret_cast<char *>(&g_xy_clip)},
    {"COLOR", TYP_UNDEFINED, 2, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, XO(color)},
    {"DATA", TYP_LONG, 2, KWO_KWF_ZERO, nullptr, XO(data)},
    {"DEVICE", TYP_LONG, 2, KWO_KWF_ZERO, nullptr, XO(device)},
    {"FONT", TYP_LONG, 2, 0, XG(font_given), XO(font)},
    {"NOCLIP", TYP_LONG, 2, 0, XG(noclip_given), XO(noclip)},
    {"NORMAL", TYP_LONG, 2, KWO_KWF_ZERO, nullptr, XO(normal)},
    {"ORIENTATION", TYP_FLOAT, 2, KWO_KWF_ZERO, nullptr, XO(orientation)},
    {"SIZE", TYP_FLOAT, 2, 0, XG(size_given), XO(size)},
    {"T3D", TYP_LONG, 2, 0, XG(t3d_given), XO(t3d)},
    {"TEXT_AXES", TYP_LONG, 2, KWO_KWF_ZERO, nullptr, XO(text_axes)},
    {"WIDTH", TYP_UNDEFINED, 2, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, XO(width)},
    {"Z", TYP_DOUBLE, 2, 0, XG(z_given), XO(z)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef XO
#undef XG

// With one argument the text continues from g_text_pos; with three, each x and y pair sets that
// position first. The registration admits one to three arguments, so two must be refused here.
void xyouts(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_GR_DEVICE *dev = kwo_dg::require_device();
  XyKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *args[3] = {nullptr, nullptr, nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_xy_kw, args, 2, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  if (np == 2) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  kwo_dg::mark_pending();
  kwo_dg::ensure_window(1);
  KWO_PLOT_COM *p = KWO_PlotComAddr();
  KWO_GR_ATTR attr;
  KWO_GraphAttrInit(&attr, p);
  attr.thick = kw.thick_given ? kw.thick : p->charthick;
  KWO_GR_TEXT text;
  text.font = kw.font_given ? kw.font : p->font;
  text.size = kw.size_given ? kw.size : p->charsize;
  // A character size of zero stands for the normal size; left at zero, it would collapse the text
  // and the line spacing.
  if (text.size == 0.0f) text.size = 1.0f;
  text.axes = kw.text_axes;
  text.orientation = kw.orientation;
  text.alignment = kw.alignment;
  // T3D=0 switches the transform off and a nonzero T3D uses the one in the plot block. Without the
  // keyword, the setting from KWO_GraphAttrInit stands.
  if (kw.t3d_given) attr.t = kw.t3d ? p->t : nullptr;
  const int from = kw.device ? KWO_COORD_DEVICE : kw.normal ? KWO_COORD_NORMAL : KWO_COORD_DATA;
  // Text is unclipped by default: clipping needs an explicit NOCLIP=0.
  kwo_dg::keyword_clip(&attr, p, kw.noclip_given ? kw.noclip : 1, kw.clip_given ? kw.clip : nullptr, kw.clip_n, from);
  kwo_dg::Temps temps;
  KWO_MEMINT ncolours = 0;
  const KWO_LONG *colours = kwo_dg::keyword_color(kw.color, &attr, temps, &ncolours);
  // A stride of 0 makes a scalar coordinate repeat for each string, while an array advances by 1.
  struct Column {
    const double *d = nullptr;
    KWO_MEMINT stride = 0;
  } col[2];
  // -1 means that no array has been seen yet. Arrays then cut n to the shortest: x of 5, y of 3
  // and a scalar string give three drawings of that string. All scalars give one.
  KWO_MEMINT n = -1;
  KWO_VARIABLE *tv = temps.conv(args[np - 1], TYP_STRING);
  const KWO_STRING *strs = (tv->flags & VAR_ARRAY) ? reinterpret_cast<const KWO_STRING *>(tv->value.arr->data)
                                                   : &tv->value.str;
  const KWO_MEMINT nstr = (tv->flags & VAR_ARRAY) ? tv->value.arr->n_elts : 1;
  if (np == 3) {
    for (int k = 0; k < 2; ++k) {
      KWO_VARIABLE *c = temps.conv(args[k], TYP_DOUBLE);
      if (c->flags & VAR_ARRAY) {
        col[k] = {reinterpret_cast<const double *>(c->value.arr->data), 1};
        if (n < 0 || c->value.arr->n_elts < n) n = c->value.arr->n_elts;
      } else {
        col[k] = {&c->value.d, 0};
      }
    }
    if ((tv->flags & VAR_ARRAY) && (n < 0 || nstr < n)) n = nstr;
    if (n < 0) n = 1;
  } else {
    n = nstr;
  }
  // Colours are indexed by the same i as the strings, so a short array must be refused before the
  // loop.
  if (colours && ncolours < n) KWO_Message(KWO_M_TOOFEWELTS, MSG_LONGJMP, "COLOR");
  const double zval = kw.z_given ? kw.z : kwo_dg::default_z();
  float c = 1.0f, s = 0.0f;
  if (text.orientation != 0.0f) {
    const float a = text.orientation * 3.14159265f / 180.0f;
    c = std::cos(a);
    // The width is a fraction of the x extent, so its vertical part is scaled by the aspect ratio
    // to become normal y.
    s = std::sin(a) * dev->aspect;
  }
  double width = 0.0;
  for (KWO_MEMINT i = 0; i < n; ++i) {
    if (colours) attr.color = colours[i];
    const KWO_STRING &str = strs[(tv->flags & VAR_ARRAY) ? i : 0];
    // An empty string is skipped before its coordinates are read, leaving both the text position
    // and the last width unchanged.
    if (str.slen == 0 || !str.s) continue;
    if (np == 3) {
      KWO_GR_PT src, dst;
      src.d = {col[0].d[col[0].stride * i], col[1].d[col[1].stride * i], zval, 1.0};
      if (!KWO_GraphConvertCoord(&src, from, &dst, KWO_COORD_NORMAL, 1, &attr)) continue;
      // Storing a non-finite position would also spoil later calls that continue from g_text_pos.
      if (!std::isfinite(dst.d.x) || !std::isfinite(dst.d.y)) continue;
      g_text_pos = {static_cast<float>(dst.d.x), static_cast<float>(dst.d.y), static_cast<float>(dst.d.z), 1.0f};
    }
    std::string line(str.s, static_cast<size_t>(str.slen));
    width = KWO_GraphText(&g_text_pos, &attr, &text, line.data());
    // Moves to the end of the text: alignment 0 advances by the full width, 0.5 by half and 1 not
    // at all. After several lines the advance is the widest line's width.
    g_text_pos.x += static_cast<float>(width * c * (1.0 - text.alignment));
    g_text_pos.y += static_cast<float>(width * s * (1.0 - text.alignment));
  }
  // WIDTH receives the width of the last string drawn, or 0 if none was.
  if (kw.width) {
    KWO_ALLTYPES v;
    v.f = static_cast<float>(width);
    KWO_StoreScalar(kw.width, TYP_FLOAT, &v);
  }
}

}  // namespace

namespace kwo_dg {

// The clip argument may be null, and KWO_GraphSetClip is told so by a flag. Values that were not
// supplied reach it as zeros.
void keyword_clip(KWO_GR_ATTR *attr, KWO_PLOT_COM *p, KWO_LONG noclip, const double *clip, KWO_MEMINT clip_n,
                  int from) {
  attr->clip = noclip ? nullptr : p->clip;
  double c[6] = {0, 0, 0, 0, 0, 0};
  for (KWO_MEMINT i = 0; clip && i < clip_n && i < 6; ++i) c[i] = clip[i];
  KWO_GraphSetClip(static_cast<int>(noclip != 0), clip != nullptr, c, from, attr);
}

// A scalar colour goes straight into attr and yields null with a count of 0. An array yields a
// pointer into storage held through temps, so temps must outlive its use.
const KWO_LONG *keyword_color(KWO_VARIABLE *color, KWO_GR_ATTR *attr, Temps &temps, KWO_MEMINT *n) {
  *n = 0;
  if (!color) return nullptr;
  if (!(color->flags & VAR_ARRAY)) {
    attr->color = KWO_LongScalar(color);
    return nullptr;
  }
  KWO_VARIABLE *c = temps.conv(color, TYP_LONG);
  *n = c->value.arr->n_elts;
  return reinterpret_cast<const KWO_LONG *>(c->value.arr->data);
}

// The second argument of KWO_SysRtnAdd is 0 for a table of procedures; the function tables pass 1.
void register_text_routines() {
  constexpr int K = KWO_SYSFUN_DEF_F_KEYWORDS;
  static KWO_SYSFUN_DEF2 procedures[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(xyouts), "XYOUTS", 1, 3, K, 0},
  };
  KWO_SysRtnAdd(procedures, 0, sizeof procedures / sizeof procedures[0]);
}
}  // namespace kwo_dg
