// TVLCT: loading and reading the colour map, directly or from HSV and HLS
// triples, and the two colour-system conversions to RGB.
#include <cmath>
#include <cstring>
#include <vector>

#include "dgraphics_int.h"
#include "kwo.h"

namespace {

// Adds a tiny bias and then cuts off the fraction, so a product that lands just short of a whole
// number still reaches it: 254.9996 gives 255, while 127.5 gives 127. Results outside 0 to 255 are
// clamped before the cast.
inline UCHAR to_byte(double v) {
  const double t = std::trunc(v + 0.0005);
  return static_cast<UCHAR>(t < 0 ? 0 : (t > 255 ? 255 : t));
}

struct TvlctKw {
  int free_required;
  KWO_LONG get;
  KWO_LONG hls, hsv;
};

// Yields a byte offset dressed up as a pointer. The static table therefore holds no address of a
// particular call, and each call fills its own local TvlctKw.
#define TK(f) reinterpret_cast<char *>(offsetof(TvlctKw, f))
KWO_KWDEF g_tvlct_kw[] = {{"GET", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, TK(get)},
                          {"HLS", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, TK(hls)},
                          {"HSV", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, TK(hsv)},
                          {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef TK

using kwo_dg::Temps;

void tvlct(int argc, KWO_VARIABLE *argv[], char *argk) {
  TvlctKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *args[4] = {nullptr, nullptr, nullptr, nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_tvlct_kw, args, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  KWO_GR_DEVICE *dev = kwo_dg::require_device();
  kwo_dg::mark_pending();
  const KWO_LONG size = dev->table_size > 256 ? 256 : dev->table_size;
  // Without this return an empty table would make size - 1 negative, and the clamping of start
  // below would yield -1.
  if (size <= 0) return;
  KWO_LONG start = 0;
  int ncol = np;
  // An even argument count means that the last argument is the start index. It is clamped so that
  // at least one entry remains: with 256 entries, 300 becomes 255.
  if (np == 2 || np == 4) {
    start = KWO_LongScalar(args[np - 1]);
    if (start < 0) start = 0;
    if (start > size - 1) start = size - 1;
    ncol = np - 1;
  }
  KWO_COLOR_MAP *cm = KWO_ColorMapAddr();
  UCHAR *tables[3] = {cm->r, cm->g, cm->b};
  if (kw.get) {
    // GET always reads from start to the end of the table; start 250 of 256 gives 6 entries,
    // returned as a 6 by 3 array or as three vectors of 6.
    const KWO_MEMINT len = size - start;
    if (ncol == 1) {
      const KWO_MEMINT dims[2] = {len, 3};
      KWO_VARIABLE *res = nullptr;
      UCHAR *d = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(TYP_BYTE, 2, dims, 0, &res));
      for (int c = 0; c < 3; ++c) std::memcpy(d + c * len, tables[c] + start, static_cast<size_t>(len));
      KWO_VarCopy(res, args[0]);
    } else {
      for (int c = 0; c < 3; ++c) {
        KWO_VARIABLE *res = nullptr;
        UCHAR *d = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(TYP_BYTE, 1, &len, 0, &res));
        std::memcpy(d, tables[c] + start, static_cast<size_t>(len));
        KWO_VarCopy(res, args[c]);
      }
    }
    return;
  }
  const bool floats = kw.hls || kw.hsv;
  Temps temps;
  const UCHAR *bsrc[3] = {nullptr, nullptr, nullptr};
  const float *fsrc[3] = {nullptr, nullptr, nullptr};
  KWO_MEMINT count = size;
  if (ncol == 1) {
    KWO_VARIABLE *a = args[0];
    if (!(a->flags & VAR_ARRAY)) KWO_MessageVarError(KWO_M_NOTARRAY, a, MSG_LONGJMP);
    // The second dimension must be 3 because component k is read at offset k * n, one whole column
    // per component.
    if (a->value.arr->n_dim != 2 || a->value.arr->dim[1] != 3)
      KWO_Message(KWO_M_ARRAY_2DDIMMISMATCH, MSG_LONGJMP, 1, 3, KWO_VarName(a));
    KWO_VARIABLE *c = temps.conv(a, floats ? TYP_FLOAT : TYP_BYTE);
    const KWO_MEMINT n = a->value.arr->dim[0];
    if (n < count) count = n;
    for (int k = 0; k < 3; ++k) {
      if (floats)
        fsrc[k] = reinterpret_cast<const float *>(c->value.arr->data) + k * n;
      else
        bsrc[k] = c->value.arr->data + k * n;
    }
  } else {
    for (int k = 0; k < 3; ++k) {
      KWO_VARIABLE *c = temps.conv(args[k], floats ? TYP_FLOAT : TYP_BYTE);
      const KWO_MEMINT n = (c->flags & VAR_ARRAY) ? c->value.arr->n_elts : 1;
      if (n < count) count = n;
      // A scalar has its value inside the variable itself, not in an array block, and counts as
      // one element. The shortest component sets the count: lengths 10, 8 and 12 load 8 entries.
      const void *data = (c->flags & VAR_ARRAY) ? static_cast<const void *>(c->value.arr->data)
                                                : static_cast<const void *>(&c->value);
      if (floats)
        fsrc[k] = static_cast<const float *>(data);
      else
        bsrc[k] = static_cast<const UCHAR *>(data);
    }
  }
  // Keeps the write inside the table: 10 colours from start 250 of 256 are cut to 6.
  if (count > size - start) count = size - start;
  if (!floats) {
    // HSV is tested before HLS below, so it wins when both keywords are set.
    for (int k = 0; k < 3; ++k) std::memcpy(tables[k] + start, bsrc[k], static_cast<size_t>(count));
  } else if (kw.hsv) {
    KWO_HsvToRgb(fsrc[0], fsrc[1], fsrc[2], cm->r + start, cm->g + start, cm->b + start, static_cast<int>(count), 1, 1, 0);
  } else {
    KWO_HlsToRgb(fsrc[0], fsrc[1], fsrc[2], cm->r + start, cm->g + start, cm->b + start, static_cast<int>(count), 1, 1, 0);
  }
  if (!dev->ops.load_colors) KWO_Message(KWO_M_NOROUTINE, MSG_LONGJMP);
  dev->ops.load_colors(start, static_cast<int>(count));
}

}  // namespace

extern "C" {

// Input and output share one running index. It moves by step after each pixel and by a further
// skip after each row, so step 3 with skip 0 visits 0, 3, 6. Hue is in degrees; s and v are
// fractions of 1.
void KWO_HsvToRgb(const float *h, const float *s, const float *v, UCHAR *r, UCHAR *g, UCHAR *b, int count, int rows,
                  int step, int skip) {
  KWO_MEMINT at = 0;
  for (int row = 0; row < rows; ++row, at += skip) {
    for (int i = 0; i < count; ++i, at += step) {
      const double V = static_cast<double>(v[at]) * 255.0, S = s[at];
      if (S == 0.0) {
        r[at] = g[at] = b[at] = to_byte(V);
        continue;
      }
      double hh = h[at];
      // A NaN or infinite hue would make fmod return NaN, and converting that to an int is
      // undefined.
      if (!std::isfinite(hh)) hh = 0.0;
      hh = std::fmod(hh, 360.0);
      if (hh < 0) hh += 360.0;
      const double f = hh / 60.0;
      int k = static_cast<int>(f);
      // A tiny negative hue plus 360 can round to exactly 360, giving sector 6. Held at 5, x
      // becomes 1 and q equals p, which is the same red as hue 0.
      if (k > 5) k = 5;
      // Hue 90 with S and v at 1 gives f 1.5, sector 1 and x 0.5, so q is 127.5 and the result is
      // 127, 255, 0.
      const double x = f - k, p = (1 - S) * V, q = (1 - S * x) * V, t = (1 - S * (1 - x)) * V;
      double c[3];
      switch (k) {
        case 0: c[0] = V, c[1] = t, c[2] = p; break;
        case 1: c[0] = q, c[1] = V, c[2] = p; break;
        case 2: c[0] = p, c[1] = V, c[2] = t; break;
        case 3: c[0] = p, c[1] = q, c[2] = V; break;
        case 4: c[0] = t, c[1] = p, c[2] = V; break;
        default: c[0] = V, c[1] = p, c[2] = q; break;
      }
      r[at] = to_byte(c[0]);
      g[at] = to_byte(c[1]);
      b[at] = to_byte(c[2]);
    }
  }
}

void KWO_HlsToRgb(const float *h, const float *l, const float *s, UCHAR *r, UCHAR *g, UCHAR *b, int count, int rows,
                  int step, int skip) {
  KWO_MEMINT at = 0;
  for (int row = 0; row < rows; ++row, at += skip) {
    for (int i = 0; i < count; ++i, at += step) {
      const double L = l[at], S = s[at];
      if (S == 0.0) {
        r[at] = g[at] = b[at] = to_byte(L * 255.0);
        continue;
      }
      // m1 and m2 are the lowest and highest component values, with L halfway between them: L 0.25
      // and S 1 give 0 and 0.5.
      const double m2 = L <= 0.5 ? L * (1 + S) : L + S - L * S, m1 = 2 * L - m2;
      double H = h[at];
      if (!std::isfinite(H)) H = 0.0;
      // All three components read the same curve, red 120 degrees ahead of the hue and blue 120
      // behind. With H 90, L 0.5 and S 1 they sample 210, 90 and 330, giving 127, 255, 0.
      const double hues[3] = {H + 120.0, H, H - 120.0};
      UCHAR *out[3] = {r, g, b};
      for (int k = 0; k < 3; ++k) {
        double hh = std::fmod(hues[k], 360.0);
        if (hh < 0) hh += 360.0;
        if (hh == 0.0 && hues[k] > 0) hh = 360.0;  // brought into [0, 360] from above keeps 360
        double val;
        if (hh < 60)
          val = m1 + (m2 - m1) * hh / 60.0;
        else if (hh < 180)
          val = m2;
        else if (hh < 240)
          val = m1 + (m2 - m1) * (240 - hh) / 60.0;
        else
          val = m1;
        out[k][at] = to_byte(val * 255.0);
      }
    }
  }
}

}  // extern "C"

namespace kwo_dg {
void register_colormap_routines() {
  constexpr int K = KWO_SYSFUN_DEF_F_KEYWORDS;
  // Static, so the table handed to KWO_SysRtnAdd still exists after this function returns.
  static KWO_SYSFUN_DEF2 procedures[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(tvlct), "TVLCT", 1, 4, K, 0},
  };
  KWO_SysRtnAdd(procedures, 0, sizeof procedures / sizeof procedures[0]);
}
}  // namespace kwo_dg
