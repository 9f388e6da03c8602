// COLOR_CONVERT: RGB to and from HLS, HSV, YUV, YIQ, YPbPr and YCbCr, over
// three component arrays or one interleaved array.
#include <cmath>
#include <cstring>
#include <vector>

#include "dgraphics_int.h"
#include "kwo.h"

namespace {

// Plane walk shared by every conversion: count colours per row, rows rows,
// step elements between colours and skip further elements after each row.
struct Walk {
  // Counts are in colours and rows; step and skip are in elements, not bytes.
  int count, rows;
  KWO_MEMINT step, skip;
  template <class F>
  void run(F f) const {
    // The position carries over from row to row, so skip is added to where the row ended and not
    // to where it began.
    KWO_MEMINT at = 0;
    for (int r = 0; r < rows; ++r, at += skip)
      for (int i = 0; i < count; ++i, at += step) f(at);
  }
};

// Scales 0..1 to a byte with rounding, so 0.5 gives 128. The limits are tested before the cast
// because converting an out-of-range double is undefined.
UCHAR to_rgb(double x) {
  const double v = x * 255.0 + 0.5;
  // Written as a negation so that NaN, which fails every comparison, also gives 0.
  if (!(v >= 0.0)) return 0;
  return v >= 255.0 ? 255 : static_cast<UCHAR>(v);
}
// The same rounding and limits as to_rgb for a value already on the 0..255 scale.
UCHAR clamp_byte(double v) {
  v = v + 0.5;
  if (!(v >= 0.0)) return 0;
  return v >= 255.0 ? 255 : static_cast<UCHAR>(v);
}

// Hue in degrees from 0 up to 360, with greys given 0. The inputs may have any common scale, since
// it cancels in the quotients, so callers pass raw byte values.
void hue_of(double R, double G, double B, double mx, double mn, float *h) {
  if (mx == mn) {
    *h = 0.0f;
    return;
  }
  const double d = mx - mn;
  double v;
  if (R == mx)
    v = (G - B) / d;
  else if (G == mx)
    v = 2.0 + (B - R) / d;
  else
    v = 4.0 + (R - G) / d;
  v *= 60.0;
  // Only the red sector can be negative: 255, 0, 128 gives -0.502 * 60 = -30.1, which becomes
  // 329.9.
  if (v < 0) v += 360.0;
  *h = static_cast<float>(v);
}

void rgb_to_hsv(const UCHAR *r, const UCHAR *g, const UCHAR *b, float *h, float *s, float *v, const Walk &w) {
  w.run([&](KWO_MEMINT i) {
    const double R = r[i], G = g[i], B = b[i];
    const double mx = std::fmax(R, std::fmax(G, B)), mn = std::fmin(R, std::fmin(G, B));
    // Black would divide by zero, so its saturation is set to 0. Value and saturation lie within
    // 0..1.
    const float vv = static_cast<float>(mx / 255.0), ss = mx == 0 ? 0.0f : static_cast<float>((mx - mn) / mx);
    float hh;
    hue_of(R, G, B, mx, mn, &hh);
    h[i] = hh, s[i] = ss, v[i] = vv;
  });
}

void rgb_to_hls(const UCHAR *r, const UCHAR *g, const UCHAR *b, float *h, float *l, float *s, const Walk &w) {
  w.run([&](KWO_MEMINT i) {
    const double R = r[i], G = g[i], B = b[i];
    const double mx = std::fmax(R, std::fmax(G, B)), mn = std::fmin(R, std::fmin(G, B));
    // 510 is twice 255, so lightness is the mean of the largest and smallest component on a 0..1
    // scale.
    const double L = (mx + mn) / 510.0;
    float hh, ss = 0.0f;
    hue_of(R, G, B, mx, mn, &hh);
    // For 255, 128, 128 the sum is 383 and lightness 0.751, so saturation is 127 / (510 - 383) =
    // 1. Greys are left out, which keeps both divisors above zero, black and white included.
    if (mx != mn) ss = static_cast<float>(L <= 0.5 ? (mx - mn) / (mx + mn) : (mx - mn) / (510.0 - (mx + mn)));
    h[i] = hh, l[i] = static_cast<float>(L), s[i] = ss;
  });
}

// Luma and two chroma values from RGB; rows of the 3 x 3 matrix.
void rgb_to_luma(const UCHAR *r, const UCHAR *g, const UCHAR *b, float *o0, float *o1, float *o2, const Walk &w,
                 const double m[3][3]) {
  w.run([&](KWO_MEMINT i) {
    // Bytes are brought to 0..1 before the matrix. The results are not clamped, and chroma may be
    // negative.
    const double R = r[i] / 255.0, G = g[i] / 255.0, B = b[i] / 255.0;
    float *out[3] = {o0, o1, o2};
    for (int k = 0; k < 3; ++k) out[k][i] = static_cast<float>(m[k][0] * R + m[k][1] * G + m[k][2] * B);
  });
}

// RGB from luma and two chroma values: R, G, B = Y + a c1 + b c2.
void luma_to_rgb(const float *y, const float *c1, const float *c2, UCHAR *r, UCHAR *g, UCHAR *b, const Walk &w,
                 const double m[3][2]) {
  w.run([&](KWO_MEMINT i) {
    const double Y = y[i], A = c1[i], B = c2[i];
    UCHAR *out[3] = {r, g, b};
    // Luma and chroma can combine to a colour outside the RGB range; to_rgb limits each component
    // separately.
    for (int k = 0; k < 3; ++k) out[k][i] = to_rgb(Y + m[k][0] * A + m[k][1] * B);
  });
}

// In this table and the two below, the first row sums to 1 and the chroma rows to 0, so a grey
// keeps its level as luma and has no chroma beyond rounding.
const double kYuv[3][3] = {{0.299, 0.587, 0.114},
                           {-0.14713769751693, -0.28886230248307, 0.436},
                           {0.615, -0.5149857346647646, -0.10001426533523537}};
const double kYiq[3][3] = {{0.299, 0.587, 0.114},
                           {0.5957161349127745, -0.27445283783925645, -0.3212632970735181},
                           {0.21145640212011788, -0.5225910452916112, 0.3111346431714933}};
const double kYpbpr[3][3] = {{0.299, 0.587, 0.114}, {-0.168736, -0.331264, 0.5}, {0.5, -0.418688, -0.081312}};
// The inverse tables have rows for R, G and B and columns for the two chroma values. Luma has
// weight 1 in each and is added in luma_to_rgb.
const double kYuvInv[3][2] = {{0.0, 1.1398373983739838}, {-0.39465170435897035, -0.5805986066674976},
                              {2.032110091743119, 0.0}};
const double kYiqInv[3][2] = {{0.956294832320894, 0.6210251254447288},
                              {-0.2721214740839773, -0.6473809535176157},
                              {-1.1069899085671282, 1.7046149754988293}};
const double kYpbprInv[3][2] = {{0.0, 1.402}, {-0.344136, -0.714136}, {1.772, 0.0}};

// Runs the conversion numbered code, as set in g_cc_kw. The pointers are cast without a check, so
// their element types must agree with in_type and out_type in color_convert.
void convert(int code, void *in[3], void *out[3], const Walk &w) {
  auto fi = [&](int k) { return static_cast<const float *>(in[k]); };
  auto bi = [&](int k) { return static_cast<const UCHAR *>(in[k]); };
  auto fo = [&](int k) { return static_cast<float *>(out[k]); };
  auto bo = [&](int k) { return static_cast<UCHAR *>(out[k]); };
  switch (code) {
    case 1:
      // One colour is converted per call; the walk supplies the position, so this works for every
      // layout.
      w.run([&](KWO_MEMINT i) { KWO_HlsToRgb(fi(0) + i, fi(1) + i, fi(2) + i, bo(0) + i, bo(1) + i, bo(2) + i, 1, 1, 1, 0); });
      break;
    case 2:
      w.run([&](KWO_MEMINT i) { KWO_HsvToRgb(fi(0) + i, fi(1) + i, fi(2) + i, bo(0) + i, bo(1) + i, bo(2) + i, 1, 1, 1, 0); });
      break;
    case 3: luma_to_rgb(fi(0), fi(1), fi(2), bo(0), bo(1), bo(2), w, kYuvInv); break;
    case 4: luma_to_rgb(fi(0), fi(1), fi(2), bo(0), bo(1), bo(2), w, kYiqInv); break;
    case 5: luma_to_rgb(fi(0), fi(1), fi(2), bo(0), bo(1), bo(2), w, kYpbprInv); break;
    case 6:
      w.run([&](KWO_MEMINT i) {
        // The offsets 16 for luma and 128 for chroma are multiplied out into the constants:
        // 1.16438 * 16 + 1.59603 * 128 = 222.92. The input 235, 128, 128 gives 255 for all three
        // components.
        const double y = 1.16438 * bi(0)[i], cb = bi(1)[i], cr = bi(2)[i];
        bo(0)[i] = clamp_byte(y + 1.59603 * cr - 222.922);
        bo(1)[i] = clamp_byte(y - 0.391763 * cb - 0.812968 * cr + 135.575);
        bo(2)[i] = clamp_byte(y + 2.01723 * cb - 276.836);
      });
      break;
    case 7: rgb_to_hls(bi(0), bi(1), bi(2), fo(0), fo(1), fo(2), w); break;
    case 8: rgb_to_hsv(bi(0), bi(1), bi(2), fo(0), fo(1), fo(2), w); break;
    case 9: rgb_to_luma(bi(0), bi(1), bi(2), fo(0), fo(1), fo(2), w, kYuv); break;
    case 10: rgb_to_luma(bi(0), bi(1), bi(2), fo(0), fo(1), fo(2), w, kYiq); break;
    case 11: rgb_to_luma(bi(0), bi(1), bi(2), fo(0), fo(1), fo(2), w, kYpbpr); break;
    default:
      w.run([&](KWO_MEMINT i) {
        // Code 12, RGB to YCbCr. Black gives 16, 128, 128.
        const double r = bi(0)[i] / 255.0, g = bi(1)[i] / 255.0, b = bi(2)[i] / 255.0;
        // Results lie within 16..240 for byte inputs; truncation toward zero.
        bo(0)[i] = static_cast<UCHAR>(static_cast<int>(16 + 65.481 * r + 128.553 * g + 24.966 * b));
        bo(1)[i] = static_cast<UCHAR>(static_cast<int>(128 - 37.797 * r - 74.203 * g + 112 * b));
        bo(2)[i] = static_cast<UCHAR>(static_cast<int>(128 + 112 * r - 93.786 * g - 18.214 * b));
      });
      break;
  }
}

// Filled by keyword processing through field offsets. code stays 0 when no conversion keyword is
// set.
struct CcKw {
  int free_required;
  KWO_LONG code;
  KWO_LONG interleave;
};

// Holds a byte offset into CcKw dressed as a pointer; it must not be dereferenced.
#define CK(f) reinterpret_cast<char *>(offsetof(CcKw, f))
// All conversion keywords write to the same field, each with its own number carried in the flags.
// That number selects the case in convert.
#define CONV(name, v) {name, TYP_LONG, 1, KWO_KWF_VALUE | KWO_KWF_ZERO | (v), nullptr, CK(code)}
// Entries are in alphabetical order by name, INTERLEAVE included, and the null name ends the
// table. Keep a new keyword in its alphabetical place.
KWO_KWDEF g_cc_kw[] = {CONV("HLS_RGB", 1),    CONV("HSV_RGB", 2),
                       {"INTERLEAVE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, CK(interleave)},
                       CONV("RGB_HLS", 7),    CONV("RGB_HSV", 8),    CONV("RGB_YCBCR", 12), CONV("RGB_YIQ", 10),
                       CONV("RGB_YPBPR", 11), CONV("RGB_YUV", 9),    CONV("YCBCR_RGB", 6),  CONV("YIQ_RGB", 4),
                       CONV("YPBPR_RGB", 5),  CONV("YUV_RGB", 3),    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef CONV
#undef CK

using kwo_dg::Temps;

// Refuses types without a plain numeric value before temps.conv sees them. Each message leaves the
// routine.
void check_simple(KWO_VARIABLE *v) {
  if (v->type == TYP_STRING) KWO_MessageVarError(KWO_M_NOSTRING, v, MSG_LONGJMP);
  if (v->type == TYP_STRUCT) KWO_MessageVarError(KWO_M_NOSTRUCT, v, MSG_LONGJMP);
  if (v->type == TYP_POINTER) KWO_MessageVarError(KWO_M_NOPTR, v, MSG_LONGJMP);
  if (v->type == TYP_OBJREF) KWO_MessageVarError(KWO_M_NOOBJREF, v, MSG_LONGJMP);
}

// Accepts either three input and three output arguments, or one interleaved array and one output.
// Both forms convert the input type, build a Walk and plane pointers, and share convert.
void color_convert(int argc, KWO_VARIABLE *argv[], char *argk) {
  CcKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *args[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_cc_kw, args, 1, &kw);
  // Declared right after keyword processing, so keyword storage is released on both return paths.
  KWO_KWFreeGuard kwfree{&kw.free_required};
  if (np != 2 && np != 6) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  if (kw.code == 0) KWO_Message(KWO_M_KEYWORD_REQ, MSG_LONGJMP);
  if (kw.code > 12) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  const int code = kw.code;
  // Codes 1 to 5 turn float components into bytes, 7 to 11 turn bytes into floats, and 6 and 12
  // use bytes on both sides.
  const int in_type = (code <= 5) ? TYP_FLOAT : TYP_BYTE;
  const int out_type = (code <= 6 || code == 12) ? TYP_BYTE : TYP_FLOAT;
  const KWO_MEMINT in_size = in_type == TYP_FLOAT ? 4 : 1, out_size = out_type == TYP_FLOAT ? 4 : 1;
  Temps temps;
  if (np == 6) {
    KWO_VARIABLE *in[3];
    for (int k = 0; k < 3; ++k) check_simple(args[k]);
    const KWO_MEMINT n = (args[0]->flags & VAR_ARRAY) ? args[0]->value.arr->n_elts : 1;
    for (int k = 1; k < 3; ++k) {
      const KWO_MEMINT m = (args[k]->flags & VAR_ARRAY) ? args[k]->value.arr->n_elts : 1;
      // Only the element counts must agree, not the dimensions; a scalar counts as one element.
      if (m != n) KWO_Message(KWO_M_VECTOR_WRONGLEN, MSG_LONGJMP, static_cast<int>(n), KWO_VarName(args[k]));
    }
    // The walk counts colours in an int, so larger inputs are refused before the cast.
    if (n > 0x7fffffff) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Number of colours");
    void *ip[3];
    for (int k = 0; k < 3; ++k) {
      in[k] = temps.conv(args[k], in_type);
      // A scalar keeps its number in the variable's value field, so the pointer goes there instead
      // of to array data.
      ip[k] = (in[k]->flags & VAR_ARRAY) ? static_cast<void *>(in[k]->value.arr->data) : static_cast<void *>(&in[k]->value);
    }
    KWO_VARIABLE *outs[3];
    void *op[3];
    for (int k = 0; k < 3; ++k) {
      // A single colour gives scalar results, even when the inputs are one-element arrays.
      if (n < 2) {
        outs[k] = KWO_Gettmp();
        outs[k]->type = static_cast<UCHAR>(out_type);
        std::memset(&outs[k]->value, 0, sizeof outs[k]->value);
        op[k] = &outs[k]->value;
      } else {
        // The results take the shape of the first argument.
        KWO_ARRAY *a = args[0]->value.arr;
        op[k] = KWO_MakeTempArray(out_type, a->n_dim, a->dim, 0, &outs[k]);
      }
    }
    convert(code, ip, op, Walk{static_cast<int>(n), 1, 1, 0});
    // Outputs are assigned only after all the conversion is done, so an output variable may be the
    // same as an input.
    for (int k = 0; k < 3; ++k) KWO_VarCopy(outs[k], args[3 + k]);
    return;
  }
  KWO_VARIABLE *iv = args[0];
  if (!(iv->flags & VAR_ARRAY)) KWO_MessageVarError(KWO_M_NOTARRAY, iv, MSG_LONGJMP);
  check_simple(iv);
  KWO_ARRAY *a = iv->value.arr;
  // As an unsigned number a negative INTERLEAVE becomes very large and fails the limits below.
  const KWO_ULONG il = static_cast<KWO_ULONG>(kw.interleave);
  if (a->n_dim == 2) {
    if (il > 1) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "INTERLEAVE");
    // Refuses arrays in which no dimension is 3; whether the chosen one is 3 is tested further
    // down.
    if (a->dim[0] != 3 && a->dim[1] != 3)
      KWO_Message(KWO_M_ARRAY_BADDIMS, MSG_LONGJMP, il == 0 ? "[3, n]" : "[n, 3]", KWO_VarName(iv));
  } else if (a->n_dim == 3) {
    if (il > 2) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "INTERLEAVE");
    if (a->dim[0] != 3 && a->dim[1] != 3 && a->dim[2] != 3) {
      static const char *forms[3] = {"[3, m, n]", "[m, 3, n]", "[m, n, 3]"};
      KWO_Message(KWO_M_ARRAY_BADDIMS, MSG_LONGJMP, forms[il], KWO_VarName(iv));
    }
  } else {
    KWO_Message(KWO_M_ARRAY_BADDIMS, MSG_LONGJMP, "2D or 3D", KWO_VarName(iv));
  }
  // A [3, 5] array with INTERLEAVE=1 passes the test above but stops here, as its second dimension
  // is 5. il is below the number of dimensions by now.
  if (a->dim[il] != 3) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "INTERLEAVE");
  // A missing third dimension counts as 1, so the same walks serve 2D and 3D arrays.
  const KWO_MEMINT d0 = a->dim[0], d1 = a->dim[1], d2 = a->n_dim == 3 ? a->dim[2] : 1;
  KWO_VARIABLE *in = temps.conv(iv, in_type);
  KWO_VARIABLE *out = nullptr;
  char *od = KWO_MakeTempArray(out_type, a->n_dim, a->dim, 0, &out);
  // Distance of each component's first element from the start, in elements; it is scaled to bytes
  // when the pointers are made.
  KWO_MEMINT off[3];
  Walk w{};
  if (il == 0) {
    off[0] = 0, off[1] = 1, off[2] = 2;
    // Components sit side by side, so the next colour is three elements on and rows follow without
    // a gap.
    w = {static_cast<int>(d1), static_cast<int>(d2), 3, 0};
  } else if (il == 1) {
    off[0] = 0, off[1] = d0, off[2] = 2 * d0;
    // For [4, 3, 2] the components start at 0, 4 and 8. After four colours the position is 4, and
    // skipping 8 leads to 12, the next row.
    w = {static_cast<int>(d0), static_cast<int>(d2), 1, 2 * d0};
  } else {
    off[0] = 0, off[1] = d0 * d1, off[2] = 2 * d0 * d1;
    // Each component fills a whole plane without gaps. Only 3D arrays get here, because 2D input
    // limits il to 1.
    w = {static_cast<int>(d0), static_cast<int>(d1), 1, 0};
  }
  void *ip[3], *op[3];
  for (int k = 0; k < 3; ++k) {
    ip[k] = in->value.arr->data + off[k] * in_size;
    op[k] = od + off[k] * out_size;
  }
  convert(code, ip, op, w);
  KWO_VarCopy(out, args[1]);
}

}  // namespace

extern "C" {

// Converts n colours held in three contiguous arrays; hue is in degrees, saturation and value in
// 0..1.
void KWO_RgbToHsv(const UCHAR *r, const UCHAR *g, const UCHAR *b, float *h, float *s, float *v, int n) {
  rgb_to_hsv(r, g, b, h, s, v, Walk{n, 1, 1, 0});
}

// The same layout as KWO_RgbToHsv, but with the outputs in the order hue, lightness, saturation.
void KWO_RgbToHls(const UCHAR *r, const UCHAR *g, const UCHAR *b, float *h, float *l, float *s, int n) {
  rgb_to_hls(r, g, b, h, l, s, Walk{n, 1, 1, 0});
}

}  // extern "C"

namespace kwo_dg {
void register_colorconv_routines() {
  constexpr int K = KWO_SYSFUN_DEF_F_KEYWORDS;
  // The routine is registered for 2 to 6 arguments; color_convert itself refuses 3, 4 and 5.
  static KWO_SYSFUN_DEF2 procedures[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(color_convert), "COLOR_CONVERT", 2, 6, K, 0},
  };
  KWO_SysRtnAdd(procedures, 0, sizeof procedures / sizeof procedures[0]);
}
}  // namespace kwo_dg
