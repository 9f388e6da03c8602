// Element loops of convolution: one kernel per element type computes whole
// rows (or a part of one row) of the result from a KWO_CONVOL_WORK record.
// Interior elements sum weight x source over the kept kernel values; border
// elements get the border value unless an edge mode already wrote them.
#include <cmath>
#include <cstring>

#include "kwo.h"

namespace {

// ---- Element traits: how one data type reads, accumulates and stores ----

// Integer kernels with a 32-bit signed accumulator that wraps.
template <typename Elt, int64_t Lo, int64_t Hi, bool Clamp, KWO_LONG M>
struct Int32Traits {
  using Data = Elt;
  using Weight = KWO_LONG;
  static constexpr bool kFloating = false;
  // Used by run only when normalizing with a bias: it multiplies the summed magnitudes of the
  // negative weights. With 0 the normalized bias comes out as 0.
  static constexpr KWO_LONG kBiasMult = M;
  // Copies the bytes, so p need not be aligned for Elt, then widens to 32 bits by the signedness
  // of Elt.
  static KWO_LONG load(const void *p) {
    Elt v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<KWO_LONG>(v);
  }
  // Multiplies as unsigned because signed overflow is undefined in C++; the low 32 bits are the
  // same either way.
  static KWO_LONG mul(KWO_LONG w, KWO_LONG v) {
    return static_cast<KWO_LONG>(static_cast<uint32_t>(w) * static_cast<uint32_t>(v));
  }
  static KWO_LONG add(KWO_LONG a, KWO_LONG b) {
    return static_cast<KWO_LONG>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
  }
  // Quotient truncated toward zero; the one quotient that does not fit
  // (most negative by -1) wraps to itself.
  static KWO_LONG div(KWO_LONG a, KWO_LONG b) {
    if (b == -1) return static_cast<KWO_LONG>(0u - static_cast<uint32_t>(a));
    return a / b;
  }
  // The most negative value has no positive counterpart and comes back unchanged, still negative.
  static KWO_LONG magnitude(KWO_LONG w) { return w < 0 ? static_cast<KWO_LONG>(0u - static_cast<uint32_t>(w)) : w; }
  static void store(void *p, KWO_LONG s) {
    Elt out;
    // The clamp sees the sum after any 32-bit wrap. For BYTE, 300 stores 255 and -5 stores 0.
    if (Clamp) {
      int64_t c = s < Lo ? Lo : (s > Hi ? Hi : s);
      out = static_cast<Elt>(c);
    } else {
      out = static_cast<Elt>(s);
    }
    std::memcpy(p, &out, sizeof out);
  }
  // Border value: the low bits of the bias, without clamping.
  static Elt border(KWO_LONG bias) { return static_cast<Elt>(static_cast<uint32_t>(bias)); }
};

// The 64-bit counterpart of Int32Traits: the same wrapping arithmetic, but store never clamps, and
// the multiplier of 0 cancels the bias in normalized sums.
struct Long64Traits {
  using Data = KWO_LONG64;
  using Weight = KWO_LONG64;
  static constexpr bool kFloating = false;
  static constexpr KWO_LONG kBiasMult = 0;
  static KWO_LONG64 load(const void *p) {
    KWO_LONG64 v;
    std::memcpy(&v, p, 8);
    return v;
  }
  static KWO_LONG64 mul(KWO_LONG64 w, KWO_LONG64 v) {
    return static_cast<KWO_LONG64>(static_cast<uint64_t>(w) * static_cast<uint64_t>(v));
  }
  static KWO_LONG64 add(KWO_LONG64 a, KWO_LONG64 b) {
    return static_cast<KWO_LONG64>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
  }
  static KWO_LONG64 div(KWO_LONG64 a, KWO_LONG64 b) {
    if (b == -1) return static_cast<KWO_LONG64>(0ull - static_cast<uint64_t>(a));
    return a / b;
  }
  static KWO_LONG64 magnitude(KWO_LONG64 w) {
    return w < 0 ? static_cast<KWO_LONG64>(0ull - static_cast<uint64_t>(w)) : w;
  }
  static void store(void *p, KWO_LONG64 s) { std::memcpy(p, &s, 8); }
  static KWO_LONG64 border(KWO_LONG64 bias) { return bias; }
};

template <typename F>
struct RealTraits {
  using Data = F;
  using Weight = F;
  static constexpr bool kFloating = true;
  static constexpr bool kComplex = false;
  static F load(const void *p) {
    F v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static F mul(F w, F v) { return w * v; }
  static F add(F a, F b) { return a + b; }
  static F div(F a, F b) { return a / b; }
  static F magnitude(F w) { return std::fabs(w); }
  // Infinities fail this test as well as NaN, so run's NaN option drops both.
  static bool finite(F v) { return std::isfinite(v); }
  // A NaN equals nothing, itself included, so an invalid value of NaN matches no element here;
  // finite is what filters those.
  static bool same(F a, F b) { return a == b; }
  static void store(void *p, F s) { std::memcpy(p, &s, sizeof s); }
  static F border(F bias) { return bias; }
  static F real(F v) { return v; }
  static bool is_zero(F v) { return v == 0; }
};

template <typename F>
struct Cplx {
  F r, i;
};

template <typename F>
struct ComplexTraits {
  using Data = Cplx<F>;
  using Weight = Cplx<F>;
  static constexpr bool kFloating = true;
  static constexpr bool kComplex = true;
  static Data load(const void *p) {
    Data v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static Data mul(Data w, Data v) { return {w.r * v.r - w.i * v.i, w.r * v.i + w.i * v.r}; }
  static Data add(Data a, Data b) { return {a.r + b.r, a.i + b.i}; }
  // Division by a real divisor held in the real part: both parts divide.
  static Data div(Data a, Data b) { return {a.r / b.r, a.i / b.r}; }
  // Squares in double so that large float parts do not overflow on the way. The result sits in the
  // real part, where div looks for its divisor: 3+4i gives 5+0i.
  static Data magnitude(Data w) {
    double re = w.r, im = w.i;
    return {static_cast<F>(std::sqrt(re * re + im * im)), 0};
  }
  static bool finite(Data v) { return std::isfinite(v.r) && std::isfinite(v.i); }
  static bool same(Data a, Data b) { return a.r == b.r && a.i == b.i; }
  static void store(void *p, Data s) { std::memcpy(p, &s, sizeof s); }
  static Data border(Data bias) { return bias; }
  static F real(Data v) { return v.r; }
  static bool is_zero(Data v) { return v.r == 0 && v.i == 0; }
};

template <typename T>
typename T::Weight load_weight(const void *p) {
  typename T::Weight w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// ---- The common walk over rows ----

template <typename T>
void fill(char *dst, uint64_t bytes, const typename T::Data &value, bool zero) {
  if (!bytes) return;
  if (zero) {
    std::memset(dst, 0, bytes);
    return;
  }
  // Counts whole elements only, so bytes is expected to be a multiple of the element size.
  const uint64_t n = bytes / sizeof(typename T::Data);
  for (uint64_t i = 0; i < n; ++i) std::memcpy(dst + i * sizeof value, &value, sizeof value);
}

// Walks wk->n_rows rows, filling borders and calling interior for the rest. wk->pos is advanced in
// place and ends at the row after the last one done, while wk->src and wk->dst stay as given.
// Weights, scale and bias are read as Weight; source, result, missing and invalid as Data.
template <typename T>
KWO_LONG64 run(void *arg) {
  using Data = typename T::Data;
  using W = typename T::Weight;
  KWO_CONVOL_WORK *wk = static_cast<KWO_CONVOL_WORK *>(arg);
  const size_t esz = sizeof(Data);
  const char *src = static_cast<const char *>(wk->src);
  char *dst = static_cast<char *>(wk->dst);
  const char *weights = static_cast<const char *>(wk->weights);
  const uint64_t nw = wk->n_weights;
  const KWO_LONG64 *off = wk->offsets;

  W scale, bias;
  std::memcpy(&scale, &wk->scale, sizeof scale);
  // A null bias leaves zero here, so the paths that add the bias without testing the pointer still
  // work.
  std::memset(&bias, 0, sizeof bias);
  if (wk->bias) std::memcpy(&bias, wk->bias, sizeof bias);
  Data missing;
  std::memcpy(&missing, &wk->missing, sizeof missing);
  Data invalid;
  std::memset(&invalid, 0, sizeof invalid);
  const bool has_invalid = wk->invalid != nullptr;
  if (has_invalid) std::memcpy(&invalid, wk->invalid, sizeof invalid);
  const bool test_nan = T::kFloating && wk->nan;
  // For integer types this is true only when an invalid value is given, since test_nan is then
  // constantly false.
  const bool skipping = has_invalid || test_nan;
  const bool edge = wk->edge != 0;

  Data border_value;
  bool border_zero;
  if constexpr (T::kFloating) {
    border_value = T::border(bias);
    border_zero = !wk->bias || T::is_zero(bias);
  } else {
    // The border takes the low bits while interior sums are clamped: a BYTE bias of 300 gives a
    // border of 44, not 255.
    border_value = static_cast<Data>(T::border(bias));
    border_zero = !wk->bias || bias == 0;
  }
  bool scale_zero;
  if constexpr (T::kFloating) {
    // Only the real part counts, because complex division uses nothing else of the divisor.
    scale_zero = T::real(scale) == 0;
  } else {
    scale_zero = scale == 0;
  }
  W zero_w;
  std::memset(&zero_w, 0, sizeof zero_w);

  // Computes one element. The offsets are in bytes relative to s and are not range-checked, so
  // every s + off[k] must lie inside the source; keeping border positions away from this lambda is
  // what ensures that.
  auto interior = [&](const char *s, char *d) {
    // With nothing to skip, the fixed scale applies and wk->normalize is not consulted. A scale of
    // 0 means no division. For integers, sum 10, scale 4 and bias 1 give 10 / 4 = 2, then 3.
    if (!skipping) {
      W sum = zero_w;
      for (uint64_t k = 0; k < nw; ++k)
        sum = T::add(sum, T::mul(load_weight<T>(weights + k * sizeof(W)), T::load(s + off[k])));
      if (!scale_zero) sum = T::div(sum, scale);
      T::store(d, T::add(sum, bias));
      return;
    }
    W sum = zero_w, norm = zero_w, neg = zero_w;
    bool any = false;
    for (uint64_t k = 0; k < nw; ++k) {
      const auto v = T::load(s + off[k]);
      if constexpr (T::kFloating) {
        if (test_nan && !T::finite(v)) continue;
        if (has_invalid && T::same(v, invalid)) continue;
      } else {
        if (static_cast<Data>(v) == invalid) continue;
      }
      // Tracked apart from norm, which can be 0 even when elements were kept, for instance if
      // their weights are all 0.
      any = true;
      const W w = load_weight<T>(weights + k * sizeof(W));
      sum = T::add(sum, T::mul(w, v));
      if (wk->normalize) {
        const W m = T::magnitude(w);
        norm = T::add(norm, m);
        if constexpr (!T::kFloating) {
          if (w < 0) neg = T::add(neg, m);
        }
      }
    }
    // Every source element was skipped: the missing value is stored as it is, without scale, bias
    // or clamping.
    if (!any) {
      std::memcpy(d, &missing, sizeof missing);
      return;
    }
    if (!wk->normalize) {
      if (!scale_zero) sum = T::div(sum, scale);
      T::store(d, T::add(sum, bias));
      return;
    }
    if constexpr (T::kFloating) {
      // The real kernels skip a normaliser of 0; the complex ones always divide.
      if (T::kComplex || T::real(norm) != 0) sum = T::div(sum, norm);
      // Testing the pointer instead of adding a zero keeps a sum of -0.0 intact, since -0.0 + 0.0
      // is +0.0.
      if (wk->bias) sum = T::add(sum, bias);
      T::store(d, sum);
    } else {
      if (norm != 0) sum = T::div(sum, norm);
      if (wk->bias) {
        // The bias value itself is not used here, only its presence. BYTE weights -1, 2, -1 give
        // neg 2 and norm 4, so b = 255 * 2 / 4 = 127. Multiplying first matters, as 2 / 4 would
        // truncate to 0.
        W b = T::mul(static_cast<W>(T::kBiasMult), neg);
        if (norm != 0) b = T::div(b, norm);
        sum = T::add(sum, b);
      }
      T::store(d, sum);
    }
  };

  for (uint64_t row = 0; row < wk->n_rows; ++row) {
    bool border_row = false;
    // Dimension 0 is left out because the lead and trail bytes cover its borders. lower is
    // inclusive and upper exclusive; with one dimension no row is a border row.
    for (int d = 1; d < wk->n_dim; ++d)
      if (wk->pos[d] < wk->lower[d] || wk->pos[d] >= wk->upper[d]) border_row = true;
    if (border_row) {
      // In edge mode the border is left untouched, yet both pointers must still move past it to
      // stay in step with pos.
      if (!edge) fill<T>(dst, wk->row_bytes, border_value, border_zero);
      src += wk->row_bytes;
      dst += wk->row_bytes;
    } else {
      if (!edge) fill<T>(dst, wk->lead_bytes, border_value, border_zero);
      src += wk->lead_bytes;
      dst += wk->lead_bytes;
      for (uint64_t i = 0; i < wk->n_interior; ++i) {
        interior(src, dst);
        src += esz;
        dst += esz;
      }
      if (!edge) fill<T>(dst, wk->trail_bytes, border_value, border_zero);
      src += wk->trail_bytes;
      dst += wk->trail_bytes;
    }
    // Counts like an odometer with dimension 1 fastest. With dims[1] = 3, a pos[1] of 2 becomes 3,
    // resets to 0 and carries into pos[2]. After the last row of the array all positions are back
    // at 0.
    for (int d = 1; d < wk->n_dim; ++d) {
      if (++wk->pos[d] < wk->dims[d]) break;
      wk->pos[d] = 0;
    }
  }
  return 0;
}

using ByteT = Int32Traits<UCHAR, 0, 255, true, 255>;
using IntT = Int32Traits<KWO_INT, -32768, 32767, true, 0>;
using UIntT = Int32Traits<KWO_UINT, 0, 65535, true, 65535>;
using LongT = Int32Traits<KWO_LONG, 0, 0, false, 0>;

}  // namespace

extern "C" {

// These entry points do not check the element type: the record's buffers must already match the
// kernel called.
KWO_EXPORT KWO_LONG64 KWO_ConvolByte(void *work) { return run<ByteT>(work); }
KWO_EXPORT KWO_LONG64 KWO_ConvolInt(void *work) { return run<IntT>(work); }
KWO_EXPORT KWO_LONG64 KWO_ConvolUInt(void *work) { return run<UIntT>(work); }
KWO_EXPORT KWO_LONG64 KWO_ConvolLong(void *work) { return run<LongT>(work); }
KWO_EXPORT KWO_LONG64 KWO_ConvolLong64(void *work) { return run<Long64Traits>(work); }
KWO_EXPORT KWO_LONG64 KWO_ConvolFloat(void *work) { return run<RealTraits<float>>(work); }
KWO_EXPORT KWO_LONG64 KWO_ConvolDouble(void *work) { return run<RealTraits<double>>(work); }
KWO_EXPORT KWO_LONG64 KWO_ConvolComplex(void *work) { return run<ComplexTraits<float>>(work); }
KWO_EXPORT KWO_LONG64 KWO_ConvolDComplex(void *work) { return run<ComplexTraits<double>>(work); }

#define K(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
// Indexed by type code; a null entry means no kernel, so test before calling. Codes 13 and 15
// share the kernels of 3 and 14, which read their elements as signed.
const KWO_SYSRTN_GENERIC KWO_ConvolKernels[KWO_NUM_TYPES] = {
    nullptr,          K(KWO_ConvolByte),     K(KWO_ConvolInt),  K(KWO_ConvolLong),
    K(KWO_ConvolFloat), K(KWO_ConvolDouble), K(KWO_ConvolComplex), nullptr,
    nullptr,          K(KWO_ConvolDComplex), nullptr,           nullptr,
    K(KWO_ConvolUInt), K(KWO_ConvolLong),    K(KWO_ConvolLong64), K(KWO_ConvolLong64)};

// The type that weights, scale and bias must have for the kernel at the same index, matching its
// Weight. It has to change together with the table above, or run would read them at the wrong
// size.
const UCHAR KWO_ConvolKernelType[KWO_NUM_TYPES] = {
    0, TYP_LONG, TYP_LONG, TYP_LONG, TYP_FLOAT, TYP_DOUBLE, TYP_COMPLEX, 0,
    0, TYP_DCOMPLEX, 0, 0, TYP_LONG, TYP_LONG, TYP_LONG64, TYP_LONG64};

}  // extern "C"
