// MEDIAN: the median of an array or of its lines along one dimension, found
// by Floyd-Rivest selection on a working copy; and, given a width, a running
// median filter over one- and two-dimensional data (a sliding 256-bin
// histogram for BYTE data, selection per window otherwise). NaNs of floating
// inputs are left out.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "image/image_int.h"

using namespace kwo_image;

namespace {

struct MedianKw {
  int free_required;
  KWO_LONG dimension;
  KWO_LONG even;
  int double_given;
  KWO_LONG dbl;
};

KWO_KWDEF g_median_kw[] = {
    {"DIMENSION", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(MedianKw, dimension)},
    {"DOUBLE", TYP_LONG, 1, 0, KWO_IM_GIVEN(MedianKw, double_given), KWO_IM_OFF(MedianKw, dbl)},
    {"EVEN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(MedianKw, even)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Reorders x[left..right] so that x[k] holds the value of rank k (Floyd-Rivest).
// With `poll` (the interpreter's thread only) a user interrupt ends the
// routine between blocks of a partition's swaps.
template <typename F>
void select(F *x, KWO_MEMINT left, KWO_MEMINT right, KWO_MEMINT k, bool poll) {
  while (left < right) {
    if (right - left > 600) {
      const KWO_MEMINT n = right - left + 1, i = k - left + 1;
      const double z = std::log(static_cast<double>(n));
      const KWO_MEMINT s = static_cast<KWO_MEMINT>(0.5 * std::exp(2 * z / 3));
      const KWO_MEMINT sd =
          static_cast<KWO_MEMINT>(0.1 * std::sqrt(z * s * (n - s) / n) * static_cast<double>(2 * i / n - 1));
      const KWO_MEMINT nl = std::max(left, k - i * s / n + sd);
      const KWO_MEMINT nr = std::min(right, k + (n - i) * s / n + sd);
      select(x, nl, nr, k, poll);
    }
    const F t = x[k];
    KWO_MEMINT i = left, j = right;
    std::swap(x[left], x[k]);
    if (t < x[right]) std::swap(x[left], x[right]);
    KWO_MEMINT swaps = 0;
    while (i < j) {
      std::swap(x[i], x[j]);
      i++;
      j--;
      while (x[i] < t) i++;
      while (x[j] > t) j--;
      if (poll && ++swaps == KWO_INTERRUPT_BLOCK / 4) {
        swaps = 0;
        KWO_InterruptCheck();
      }
    }
    if (x[left] == t) {
      std::swap(x[left], x[j]);
    } else {
      j++;
      std::swap(x[j], x[right]);
    }
    if (j <= k) left = j + 1;
    if (k <= j) right = j - 1;
  }
}

// Median of x[0..n-1] (reordered), NaNs removed first when `drop_nan`; the
// upper middle value for even counts unless `even`. With `poll` (on the
// interpreter's thread) a user interrupt ends the routine between blocks.
template <typename F>
F median_of(F *x, KWO_MEMINT n, bool drop_nan, bool even, bool poll = false) {
  KWO_MEMINT m = n;
  if (drop_nan) {
    m = 0;
    for (KWO_MEMINT i = 0; i < n; i++) {
      if (poll && i % KWO_INTERRUPT_BLOCK == 0) KWO_InterruptCheck();
      if (!std::isnan(x[i])) x[m++] = x[i];
    }
  }
  if (m == 0) return std::numeric_limits<F>::quiet_NaN();
  const KWO_MEMINT k = m / 2;
  // The value of rank k is the same whichever way it is found; short windows
  // of the filter go through the library's introselect.
  if (m < 64)
    std::nth_element(x, x + k, x + m);
  else
    select(x, 0, m - 1, k, poll);
  F med = x[k];
  if (even && m % 2 == 0) {
    F lower = x[0];
    for (KWO_MEMINT i = 1; i < k; i++) {
      if (poll && i % KWO_INTERRUPT_BLOCK == 0) KWO_InterruptCheck();
      if (x[i] > lower) lower = x[i];
    }
    const F sum = lower + med;
    med = static_cast<F>(0.5 * static_cast<double>(sum));
  }
  return med;
}

// ---- Median form ----

template <typename F>
KWO_VARIABLE *median_form(KWO_VARIABLE *work, bool own, int type, int dim, bool drop_nan, bool even) {
  const KWO_ARRAY *a = work->value.arr;
  F *data = reinterpret_cast<F *>(a->data);
  if (dim == 0 || a->n_dim < 2) {
    std::vector<F> copy;
    F *x = data;
    if (own) {
      copy.resize(static_cast<size_t>(a->n_elts));
      for (KWO_MEMINT b = 0; b < a->n_elts; b += KWO_INTERRUPT_BLOCK) {
        if (b) KWO_InterruptCheck();
        std::copy(data + b, data + std::min(a->n_elts, b + KWO_INTERRUPT_BLOCK), copy.data() + b);
      }
      x = copy.data();
    }
    const F m = median_of(x, a->n_elts, drop_nan, even, true);
    if constexpr (std::is_same_v<F, double>) return KWO_GettmpDouble(m);
    return KWO_GettmpFloat(m);
  }
  const int d = dim - 1;
  KWO_MEMINT inner = 1;
  for (int i = 0; i < d; i++) inner *= a->dim[i];
  const KWO_MEMINT len = a->dim[d], runs = a->n_elts / len;
  KWO_MEMINT odims[KWO_MAX_ARRAY_DIM];
  int on = 0;
  for (int i = 0; i < a->n_dim; i++)
    if (i != d) odims[on++] = a->dim[i];
  KWO_VARIABLE *res;
  F *out = reinterpret_cast<F *>(KWO_MakeTempArray(type, on, odims, KWO_ARR_INI_NOP, &res));
  std::vector<F> line(static_cast<size_t>(len));
  KWO_MEMINT done = 0;
  for (KWO_MEMINT r = 0; r < runs; r++) {
    if (KWO_InterruptDue(&done, len)) KWO_InterruptRaise();
    const F *p = data + (r / inner) * inner * len + r % inner;
    for (KWO_MEMINT j = 0; j < len; j++) line[j] = p[j * inner];
    out[r] = median_of(line.data(), len, drop_nan, even, true);
  }
  return res;
}

// ---- Filter form ----

// FLOAT and DOUBLE: every window copied and its median selected; bands of
// output rows run on the thread pool, each with its own window.
template <typename F>
void filter_float(const F *in, F *out, KWO_MEMINT nx, KWO_MEMINT ny, int nd, KWO_MEMINT w, bool drop_nan,
                  bool even) {
  const KWO_MEMINT h = w / 2;
  std::memcpy(out, in, static_cast<size_t>(nx * ny) * sizeof(F));
  const KWO_MEMINT wn = nd == 1 ? w : w * w;
  if (nd == 1) {
    std::vector<F> win(static_cast<size_t>(wn));
    KWO_MEMINT work = 0;
    for (KWO_MEMINT j = 0; j + 2 * h <= nx - 1; j++) {
      if (KWO_InterruptDue(&work, w * 4)) KWO_InterruptRaise();
      std::memcpy(win.data(), in + j, static_cast<size_t>(w) * sizeof(F));
      out[j + h] = median_of(win.data(), w, drop_nan, even);
    }
    return;
  }
  const KWO_MEMINT nj = ny - 2 * h, ni = nx - 2 * h;
  if (nj <= 0 || ni <= 0) return;
  TmpGuard gw;
  F *wins = nullptr;
  const KWO_MEMINT stride = (wn + 15) / 16 * 16 + 16;  // windows of different threads on their own cache lines
  split_rows(
      nj, nj * ni * wn * 4, [&](int T) { wins = scratch<F>(gw, T * stride + 16); },
      [&](KWO_MEMINT j0, KWO_MEMINT j1, int t) {
        F *win = wins + t * stride;
        for (KWO_MEMINT j = j0; j < j1; j++)
          for (KWO_MEMINT i = 0; i < ni; i++) {
            for (KWO_MEMINT r = 0; r < w; r++)
              std::memcpy(win + r * w, in + (j + r) * nx + i, static_cast<size_t>(w) * sizeof(F));
            out[(j + h) * nx + i + h] = median_of(win, wn, drop_nan, even);
          }
      });
}

// BYTE: a 256-bin histogram of the window with a median candidate c and the
// count a of window values above c, moved as the window slides.
struct ByteHist {
  KWO_MEMINT hist[256];
  KWO_MEMINT a = 0;  // values above c
  int c = 0;
  KWO_MEMINT g = 0;  // half the window size
  void start(int candidate, KWO_MEMINT n) {
    c = candidate;
    g = n / 2;
    a = 0;
    for (int v = c + 1; v < 256; v++) a += hist[v];
  }
  void add(UCHAR v) {
    hist[v]++;
    if (v > c) a++;
  }
  void remove(UCHAR v) {
    hist[v]--;
    if (v > c) a--;
  }
  // The lower middle value (the median of an odd count); with `even`, the
  // truncated mean of the two middle values of an even count.
  UCHAR median(bool even_mean) {
    while (a < g) {
      a += hist[c];
      c--;
    }
    while (a > g) {
      c++;
      a -= hist[c];
    }
    while (hist[c] == 0) c--;
    if (even_mean && a == g) {
      int up = c + 1;
      while (up < 255 && hist[up] == 0) up++;
      return static_cast<UCHAR>((c + up) / 2);
    }
    return static_cast<UCHAR>(c);
  }
};

void filter_byte(const UCHAR *in, UCHAR *out, KWO_MEMINT nx, KWO_MEMINT ny, int nd, KWO_MEMINT w, bool even) {
  const KWO_MEMINT h = w / 2;
  std::memcpy(out, in, static_cast<size_t>(nx * ny));
  ByteHist hs;
  std::memset(hs.hist, 0, sizeof hs.hist);
  const bool even_mean = even && w % 2 == 0;
  if (nx - 2 * h <= 0 || (nd == 2 && ny - 2 * h <= 0)) return;  // no window fits: every element copied
  if (nd == 1) {
    for (KWO_MEMINT j = 0; j < w; j++) hs.hist[in[j]]++;
    hs.start(in[h], w);
    for (KWO_MEMINT j = 0;; j++) {
      if (j % KWO_INTERRUPT_BLOCK == KWO_INTERRUPT_BLOCK - 1) KWO_InterruptCheck();
      out[j + h] = hs.median(even_mean);
      if (j + 1 + 2 * h > nx - 1) break;
      hs.remove(in[j]);
      hs.add(in[j + w]);
    }
    return;
  }
  const KWO_MEMINT ni = nx - 2 * h, nj = ny - 2 * h;  // box positions per row and column
  // Bands of box rows on the thread pool; each band starts its own histogram
  // and follows the serpentine path within the band. The median of a window
  // does not depend on the path, so the result is the same for any split.
  split_rows(
      nj, nj * ni * w * 2, [](int) {},
      [&](KWO_MEMINT j0, KWO_MEMINT j1, int) {
        ByteHist hb;
        std::memset(hb.hist, 0, sizeof hb.hist);
        for (KWO_MEMINT r = 0; r < w; r++)
          for (KWO_MEMINT q = 0; q < w; q++) hb.hist[in[(j0 + r) * nx + q]]++;
        hb.start(in[(j0 + h) * nx + h], w * w);
        KWO_MEMINT i = 0;
        for (KWO_MEMINT j = j0; j < j1; j++) {
          const bool right = (j - j0) % 2 == 0;
          for (KWO_MEMINT step = 0;; step++) {
            out[(j + h) * nx + i + h] = hb.median(even_mean);
            if (step + 1 == ni) break;
            const KWO_MEMINT leave = right ? i : i + w - 1, enter = right ? i + w : i - 1;
            for (KWO_MEMINT r = 0; r < w; r++) {
              hb.remove(in[(j + r) * nx + leave]);
              hb.add(in[(j + r) * nx + enter]);
            }
            i += right ? 1 : -1;
          }
          if (j + 1 == j1) break;
          for (KWO_MEMINT q = 0; q < w; q++) {
            hb.remove(in[j * nx + i + q]);
            hb.add(in[(j + w) * nx + i + q]);
          }
        }
      });
}

// ---- The routine ----

}  // namespace

extern "C" KWO_VARIABLE *KWO_median(int argc, KWO_VARIABLE *argv[], char *argk) {
  MedianKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[2] = {nullptr, nullptr};
  const int nargs = KWO_KWProcessByOffset(argc, argv, argk, g_median_kw, pargs, 1, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  KWO_VARIABLE *array = pargs[0];
  const int it = array->type;
  if ((array->flags & VAR_FILE) || it == TYP_STRUCT || it == TYP_POINTER || it == TYP_OBJREF || it == TYP_STRING ||
      it == TYP_UNDEFINED)
    KWO_VarEnsureSimple(array);
  if (!(array->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(array, MSG_LONGJMP);
  if (array->type == TYP_STRING) KWO_MessageVE_NOSTRING(array, MSG_LONGJMP);
  const bool filter = nargs >= 2;
  int wt = (it == TYP_DOUBLE || it == TYP_DCOMPLEX) ? TYP_DOUBLE : TYP_FLOAT;
  if (filter && it == TYP_BYTE) wt = TYP_BYTE;
  if (kw.double_given) {
    if (kw.dbl)
      wt = TYP_DOUBLE;
    else
      wt = (filter && it == TYP_BYTE) ? TYP_BYTE : TYP_FLOAT;
  }
  const bool drop_nan = is_float_type(it);
  const bool even = kw.even != 0;
  const KWO_ARRAY *a = array->value.arr;

  if (!filter) {
    if (kw.dimension < 0 || kw.dimension > a->n_dim) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "DIMENSION");
    TmpGuard g;
    KWO_VARIABLE *work = g.keep(KWO_VarTypeConvert(array, wt), array);
    const bool own = work == array;
    if (wt == TYP_DOUBLE) return median_form<double>(work, own, wt, kw.dimension, drop_nan, even);
    return median_form<float>(work, own, wt, kw.dimension, drop_nan, even);
  }

  if (a->n_dim > 2) KWO_MessageVarError(KWO_M_ARRAY_ONLY1OR2DIM, array, MSG_LONGJMP);
  const KWO_LONG w = KWO_LongScalar(pargs[1]);
  bool ok = w >= 2;
  for (int d = 0; d < a->n_dim; d++)
    if (w > a->dim[d]) ok = false;
  if (!ok) KWO_MessageVarError(KWO_M_MEDIAN_WIDBAD, pargs[1], MSG_LONGJMP);
  TmpGuard g;
  KWO_VARIABLE *work = g.keep(KWO_VarTypeConvert(array, wt), array);
  const KWO_MEMINT nx = a->dim[0], ny = a->n_dim == 2 ? a->dim[1] : 1;
  KWO_VARIABLE *res;
  char *out = KWO_MakeTempArray(wt, a->n_dim, a->dim, KWO_ARR_INI_NOP, &res);
  const char *in = reinterpret_cast<const char *>(work->value.arr->data);
  const int nd = a->n_dim == 2 ? 2 : 1;
  if (wt == TYP_BYTE)
    filter_byte(reinterpret_cast<const UCHAR *>(in), reinterpret_cast<UCHAR *>(out), nx, ny, nd, w, even);
  else if (wt == TYP_DOUBLE)
    filter_float(reinterpret_cast<const double *>(in), reinterpret_cast<double *>(out), nx, ny, nd, w, drop_nan,
                 even);
  else
    filter_float(reinterpret_cast<const float *>(in), reinterpret_cast<float *>(out), nx, ny, nd, w, drop_nan, even);
  return res;
}

void kwo_image_register_median(void) {
  constexpr int F = KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN;
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(KWO_median), "MEDIAN", 1, 2, F, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}
