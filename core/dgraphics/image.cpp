// Image read-back: TVRD, and the stride set-up of the image transfer record.
#include <cmath>
#include <cstring>

#include "dgraphics_int.h"
#include "kwo.h"
#include "kwo/arrays.h"

namespace kwo_dg {
// Moves images between arrays and the current device's pixels, through the device's rw_pixels
// routine. TVRD reads an area back into a new array, while TV and TVSCL share one routine that
// converts or scales the image, places it and writes it. Both directions fill the same transfer
// record, g_tv, starting from zeros and session defaults that keywords and then arguments
// override. color_stride turns the TRUE setting and the array dimensions into the record's
// strides, and has to run before the transfer.
void color_stride(const KWO_MEMINT *dim, int n_dim, KWO_MEMINT n_elts, KWO_TV_REC *rec, KWO_MEMINT *w,
                  KWO_MEMINT *h, KWO_VARIABLE *image);
}

namespace {

KWO_TV_REC g_tv;

// KWO_KWProcessByOffset fills this through the offsets in g_tvrd_kw. CHANNEL and ORDER have given
// flags because 0 is a real value for them: ORDER=0 must still override the system default.
struct TvrdKw {
  int free_required;
  int channel_given;
  KWO_LONG channel;
  int order_given;
  KWO_LONG order;
  KWO_LONG true_;
  KWO_LONG words;
};

// The table stores offsets into the structure, disguised as pointers, so one static table serves a
// fresh TvrdKw on each call.
#define TO(f) reinterpret_cast<char *>(offsetof(TvrdKw, f))
#define TG(f) reinterpret_cast<int *>(offsetof(TvrdKw, f))
KWO_KWDEF g_tvrd_kw[] = {{"CHANNEL", TYP_LONG, 1, 0, TG(channel_given), TO(channel)},
                         {"ORDER", TYP_LONG, 1, 0, TG(order_given), TO(order)},
                         {"TRUE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, TO(true_)},
                         {"WORDS", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, TO(words)},
                         {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef TO
#undef TG

// Whether a scalar argument is a finite number (any value of an integer type).
bool finite_scalar(KWO_VARIABLE *v) {
  const bool real = v->type == TYP_FLOAT || v->type == TYP_DOUBLE || v->type == TYP_COMPLEX || v->type == TYP_DCOMPLEX;
  return !real || std::isfinite(KWO_DoubleScalar(v));
}

// Answers a byte array, or a 16-bit one with WORDS, holding the requested area. A channel given as
// the fifth argument wins over CHANNEL, which wins over the session's channel.
KWO_VARIABLE *tvrd(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_GR_DEVICE *dev = kwo_dg::require_device();
  if (!(dev->flags & KWO_GR_READ_PIXELS)) KWO_Message(KWO_M_TV_CNTREAD, MSG_LONGJMP, dev->name.s ? dev->name.s : "");
  std::memset(&g_tv, 0, sizeof g_tv);
  g_tv.channel = KWO_PlotComAddr()->channel;
  g_tv.order = KWO_SysvOrderValue();
  kwo_dg::mark_pending();
  TvrdKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *args[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_tvrd_kw, args, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  if (kw.channel_given) g_tv.channel = kw.channel;
  if (kw.order_given) g_tv.order = kw.order;
  if (kw.words && !(dev->flags & KWO_GR_WORDS)) KWO_Message(KWO_M_NO_WORDS, MSG_LONGJMP);
  g_tv.elt_size = kw.words ? 2 : 1;
  // The area is worked out in 64 bits: no argument, however large, wraps.
  KWO_LONG64 v[5] = {0, 0, dev->x_size, dev->y_size, g_tv.channel};
  for (int i = 0; i < np; ++i) {
    // The check comes before the conversion, since NaN or infinity has no integer value.
    if (!finite_scalar(args[i])) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, i < 4 ? "Area" : "Channel");
    v[i] = KWO_LongScalar(args[i]);
  }
  // A missing width or height reaches to the device's edge: with x = 600 on a 640 by 512 device,
  // the area is 40 by 512.
  if (np < 3) v[2] = dev->x_size - v[0];
  if (np < 4) v[3] = dev->y_size - v[1];
  if (np >= 5) g_tv.channel = static_cast<KWO_LONG>(v[4]);
  // Past this test each value lies within the device's size, so the casts below lose nothing.
  if (!(v[0] >= 0 && v[0] + v[2] <= dev->x_size && v[1] >= 0 && v[1] + v[3] <= dev->y_size && v[2] > 0 && v[3] > 0))
    KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Area");
  const KWO_LONG x0 = static_cast<KWO_LONG>(v[0]), y0 = static_cast<KWO_LONG>(v[1]), nx = static_cast<KWO_LONG>(v[2]),
                 ny = static_cast<KWO_LONG>(v[3]);
  // Has to come before the dimensions are chosen, because another value would leave a
  // two-dimensional result.
  if (kw.true_ > 3 || kw.true_ < 0) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "TRUE keyword");
  KWO_MEMINT dims[3] = {nx, ny, 0};
  int ndim = 2;
  // TRUE tells which dimension holds the three channels. A 100 by 50 area gives [3,100,50],
  // [100,3,50] or [100,50,3].
  if (kw.true_ == 1) dims[0] = 3, dims[1] = nx, dims[2] = ny, ndim = 3;
  if (kw.true_ == 2) dims[0] = nx, dims[1] = 3, dims[2] = ny, ndim = 3;
  if (kw.true_ == 3) dims[0] = nx, dims[1] = ny, dims[2] = 3, ndim = 3;
  KWO_VARIABLE *res = nullptr;
  char *data = KWO_MakeTempArray(kw.words ? TYP_INT : TYP_BYTE, ndim, dims, 1, &res);
  // On input chan_stride carries the TRUE value; color_stride replaces it with the actual stride.
  g_tv.chan_stride = kw.true_;
  KWO_MEMINT w, h;
  kwo_dg::color_stride(dims, ndim, res->value.arr->n_elts, &g_tv, &w, &h, nullptr);
  if (!dev->ops.rw_pixels) {
    // The result must be released first, because the message does not return.
    KWO_Deltmp(res);
    KWO_Message(KWO_M_NOROUTINE, MSG_LONGJMP);
  }
  // The sixth argument is the direction: 0 reads here, 1 writes in tv_common.
  dev->ops.rw_pixels(reinterpret_cast<UCHAR *>(data), x0, y0, nx, ny, 0, &g_tv);
  return res;
}

// Keywords of TV and TVSCL.
struct TvKw {
  int free_required;
  KWO_LONG centimeters, inches;
  int channel_given;
  KWO_LONG channel;
  KWO_LONG data, device, normal;
  KWO_LONG nan;
  int order_given;
  KWO_LONG order;
  int t3d_given;
  KWO_LONG t3d;
  int top_given;
  KWO_LONG top;
  KWO_LONG true_;
  KWO_LONG words;
  int xsize_given;
  float xsize;
  int ysize_given;
  float ysize;
  int z_given;
  double z;
  KWO_TPOOL_PARAMS tp;
};

// Same offset scheme as for TVRD, over TvKw.
#define VO(f) reinterpret_cast<char *>(offsetof(TvKw, f))
#define VG(f) reinterpret_cast<int *>(offsetof(TvKw, f))
KWO_KWDEF g_tv_kw[] = {{"CENTIMETERS", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, VO(centimeters)},
                       {"CHANNEL", TYP_LONG, 1, 0, VG(channel_given), VO(channel)},
                       {"DATA", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, VO(data)},
                       {"DEVICE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, VO(device)},
                       {"INCHES", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, VO(inches)},
                       {"NAN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, VO(nan)},
                       {"NORMAL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, VO(normal)},
                       {"ORDER", TYP_LONG, 1, 0, VG(order_given), VO(order)},
                       {"T3D", TYP_LONG, 1, 0, VG(t3d_given), VO(t3d)},
                       {"TOP", TYP_LONG, 1, 0, VG(top_given), VO(top)},
                       KWO_KW_TPOOL_ENTRIES(TvKw),
                       {"TRUE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, VO(true_)},
                       {"WORDS", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, VO(words)},
                       {"XSIZE", TYP_FLOAT, 1, 0, VG(xsize_given), VO(xsize)},
                       {"YSIZE", TYP_FLOAT, 1, 0, VG(ysize_given), VO(ysize)},
                       {"Z", TYP_DOUBLE, 1, 0, VG(z_given), VO(z)},
                       {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef VO
#undef VG

// Common body of TV and TVSCL. It reads the keywords, makes the byte or 16-bit image, works out
// strides, size and position, and hands the data to the device.
void tv_common(int argc, KWO_VARIABLE *argv[], char *argk, bool scale) {
  KWO_GR_DEVICE *dev = kwo_dg::require_device();
  KWO_PLOT_COM *p = KWO_PlotComAddr();
  KWO_GR_ATTR attr;
  KWO_GraphAttrInit(&attr, p);
  std::memset(&g_tv, 0, sizeof g_tv);
  g_tv.order = KWO_SysvOrderValue();
  g_tv.channel = p->channel;
  TvKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *args[4] = {nullptr, nullptr, nullptr, nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_tv_kw, args, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  // T3D=0 explicitly drops the transformation, while leaving the keyword out keeps what the
  // attributes started with.
  if (kw.t3d_given) attr.t = kw.t3d ? p->t : nullptr;
  if (kw.channel_given) g_tv.channel = kw.channel;
  if (kw.order_given) g_tv.order = kw.order;
  KWO_VARIABLE *img = args[0];
  // args[0] is always there, because both procedures are registered with at least one argument.
  if (!(img->flags & VAR_ARRAY)) KWO_MessageVarError(KWO_M_NOTARRAY, img, MSG_LONGJMP);
  kwo_dg::mark_pending();
  kwo_dg::ensure_window(1);
  if (kw.words && !(dev->flags & KWO_GR_WORDS)) KWO_Message(KWO_M_NO_WORDS, MSG_LONGJMP);
  g_tv.elt_size = kw.words ? 2 : 1;
  KWO_VARIABLE *conv;
  if (scale) {
    if (kw.words) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Scaling not implemented for words");
    // The brightest value is the last table entry, at most 255: 200 entries give 199. A table of
    // two entries or fewer gives 255.
    int top = dev->table_size > 2 ? (dev->table_size < 256 ? dev->table_size : 256) - 1 : 255;
    if (kw.top_given) top = kw.top;
    conv = KWO_BytsclArray(img, top, 0, 0.0, 0, 0.0, kw.nan, &kw.tp);
  } else {
    conv = KWO_VarTypeConvert(img, kw.words ? TYP_INT : TYP_BYTE);
  }
  struct Guard {
    // The conversion can hand back the image itself, which belongs to the caller, so only a
    // different variable is released. That happens on leaving the routine, after the transfer has
    // read the data.
    KWO_VARIABLE *v, *orig;
    ~Guard() {
      if (v && v != orig) KWO_Deltmp(v);
    }
  } guard{conv, img};
  g_tv.is_temporary = conv != img;
  KWO_ARRAY *a = conv->value.arr;
  KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
  int ndim = a->n_dim;
  // Dimensions beyond the rank count as 1; the rank itself stays, so that a
  // true-colour image of fewer than 3 dimensions is refused.
  for (int i = 0; i < KWO_MAX_ARRAY_DIM; ++i) dims[i] = i < ndim ? a->dim[i] : 1;
  g_tv.chan_stride = kw.true_;
  KWO_MEMINT w, h;
  kwo_dg::color_stride(dims, ndim, a->n_elts, &g_tv, &w, &h, img);
  // The transfer takes 32-bit sizes, so larger ones are refused before the casts below.
  if (w > 0x7fffffff || h > 0x7fffffff) KWO_MessageVarError(KWO_M_TOOFEWELTS, img, MSG_LONGJMP);
  KWO_LONG xs = 0, ys = 0;
  if (kw.xsize_given || kw.ysize_given) {
    // If several are set, DEVICE wins over NORMAL and NORMAL over DATA. -1 means that none was
    // chosen.
    const int code = kw.device ? KWO_COORD_IDEVICE : kw.normal ? KWO_COORD_NORMAL : kw.data ? KWO_COORD_DATA : -1;
    // The third argument is 0 for a size and 1 for a position. INCHES wins over CENTIMETERS.
    kwo_dg::image_coord(kw.xsize, kw.ysize, 0, code, kw.inches ? 3 : (kw.centimeters ? 1 : 0),
                        kw.z_given ? kw.z : kwo_dg::default_z(), &attr, &xs, &ys);
  }
  // An absent or zero size falls back to the device's visible size.
  g_tv.xsize = kw.xsize_given && xs != 0 ? xs : dev->x_vsize;
  g_tv.ysize = kw.ysize_given && ys != 0 ? ys : dev->y_vsize;
  g_tv.xsize_given = static_cast<short>(kw.xsize_given != 0);
  g_tv.ysize_given = static_cast<short>(kw.ysize_given != 0);
  KWO_LONG x = 0, y = 0;
  // A single number after the image picks a cell in a grid that fills the device from the top
  // left, row by row.
  if (np == 2) {
    const KWO_LONG pos = KWO_LongScalar(args[1]);
    KWO_LONG cw = static_cast<KWO_LONG>(w), ch = static_cast<KWO_LONG>(h);
    // Cells have the displayed size on a device with scalable pixels. Elsewhere they have the
    // image's own size, which then also replaces XSIZE and YSIZE.
    if (dev->flags & KWO_GR_SCALABLE_PIXELS) {
      cw = g_tv.xsize;
      ch = g_tv.ysize;
    } else {
      g_tv.xsize = cw;
      g_tv.ysize = ch;
    }
    const KWO_LONG cols = cw > 0 ? dev->x_size / cw : 0, rows = ch > 0 ? dev->y_size / ch : 0;
    // On a 640 by 512 device a 200 by 200 image has 3 columns, so position 4 gives x = 1 * 200 =
    // 200 and y = 512 - 200 * 2 = 112. A negative position, or an image larger than the device,
    // stays at 0, 0.
    if (cols && rows && pos >= 0) {
      x = (pos % cols) * cw;
      y = dev->y_size - ch * (pos / cols + 1);
    }
  } else if (np >= 3) {
    // The fourth argument overrides CHANNEL.
    if (np == 4) g_tv.channel = KWO_LongScalar(args[3]);
    const int code = kw.device ? KWO_COORD_IDEVICE : kw.normal ? KWO_COORD_NORMAL : kw.data ? KWO_COORD_DATA : -1;
    kwo_dg::image_coord(KWO_DoubleScalar(args[1]), KWO_DoubleScalar(args[2]), 1, code,
                        kw.inches ? 3 : (kw.centimeters ? 1 : 0), kw.z_given ? kw.z : kwo_dg::default_z(), &attr, &x,
                        &y);
  }
  if (!dev->ops.rw_pixels) KWO_Message(KWO_M_NOROUTINE, MSG_LONGJMP);
  dev->ops.rw_pixels(a->data, x, y, static_cast<KWO_LONG>(w), static_cast<KWO_LONG>(h), 1, &g_tv);
}

void tv(int argc, KWO_VARIABLE *argv[], char *argk) { tv_common(argc, argv, argk, false); }
void tvscl(int argc, KWO_VARIABLE *argv[], char *argk) { tv_common(argc, argv, argk, true); }

}  // namespace

namespace kwo_dg {
// Strides of the transfer record for an image of the given dimensions (TRUE
// in chan_stride on input); width and height come back in w and h.
void color_stride(const KWO_MEMINT *dim, int n_dim, KWO_MEMINT n_elts, KWO_TV_REC *rec, KWO_MEMINT *w,
                  KWO_MEMINT *h, KWO_VARIABLE *image) {
  *w = dim[0];
  *h = n_dim > 1 ? dim[1] : 1;
  // Without TRUE, an array of three or more dimensions is read by its first two dimensions other
  // than 1, so [1,640,480] is 640 by 480. A two-dimensional [1,100] is not reduced and stays 1
  // wide.
  if (rec->chan_stride == 0 && n_dim >= 3) {
    KWO_MEMINT found[2] = {1, 1};
    int k = 0;
    for (int i = 0; i < n_dim && k < 2; ++i)
      if (dim[i] != 1) found[k++] = dim[i];
    *w = found[0];
    *h = found[1];
  }
  rec->line_stride = *w;
  rec->pixel_stride = 1;
  // Without TRUE the channel stride stays 0, pixels are adjacent and a line is w elements long.
  if (rec->chan_stride == 0) return;
  if (n_dim != 3) KWO_Message(KWO_M_ARRAY_MUSTBEND, MSG_LONGJMP, 3, image ? KWO_VarName(image) : "");
  KWO_MEMINT c = 0;
  switch (rec->chan_stride) {
    case 1:
      c = dim[0], *w = dim[1], *h = dim[2];
      // Channels adjacent within a pixel: [3,100,50] gives channel, pixel and line strides of 1, 3
      // and 300.
      rec->chan_stride = 1, rec->pixel_stride = c, rec->line_stride = c * *w;
      break;
    case 2:
      *w = dim[0], c = dim[1], *h = dim[2];
      // Channels follow each other within a line: [100,3,50] gives strides of 100, 1 and 300.
      rec->chan_stride = *w, rec->pixel_stride = 1, rec->line_stride = c * *w;
      break;
    case 3:
      *w = dim[0], *h = dim[1], c = dim[2];
      // Whole planes one after another: [100,50,3] gives strides of 5000, 1 and 100.
      rec->chan_stride = *w * *h, rec->pixel_stride = 1, rec->line_stride = *w;
      break;
    default: KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "TRUE keyword");
  }
  // At least three channels are needed. More are accepted, and the extra ones are stepped over:
  // [4,100,50] has a pixel stride of 4.
  if (n_elts < c * *w * *h || c < 3) {
    if (image) KWO_MessageVarError(KWO_M_TOOFEWELTS, image, MSG_LONGJMP);
    KWO_Message(KWO_M_TOOFEWELTS, MSG_LONGJMP, "");
  }
}
}  // namespace kwo_dg

// Entry point for C callers. The record's chan_stride must hold the TRUE value beforehand, since
// it is replaced by the stride. Either size pointer may be null.
extern "C" void KWO_setup_color_stride(KWO_VARIABLE *image, KWO_TV_REC *rec, KWO_LONG *width, KWO_LONG *height) {
  KWO_ARRAY *a = image->value.arr;
  KWO_MEMINT w, h;
  kwo_dg::color_stride(a->dim, a->n_dim, a->n_elts, rec, &w, &h, image);
  if (width) *width = static_cast<KWO_LONG>(w);
  if (height) *height = static_cast<KWO_LONG>(h);
}

namespace kwo_dg {
// The argument limits here, 5 for TVRD and 4 for TV and TVSCL, must not exceed the args arrays in
// tvrd and tv_common.
void register_image_routines() {
  constexpr int K = KWO_SYSFUN_DEF_F_KEYWORDS;
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(tvrd), "TVRD", 0, 5, K, 0},
  };
  static KWO_SYSFUN_DEF2 procedures[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(tv), "TV", 1, 4, K, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(tvscl), "TVSCL", 1, 4, K, 0},
  };
  // The second argument separates functions, 1, from procedures, 0.
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
  KWO_SysRtnAdd(procedures, 0, sizeof procedures / sizeof procedures[0]);
}
}  // namespace kwo_dg
