// CONVOL: convolution (or, centred, correlation) of an array of one to eight
// dimensions with a kernel. The interior is computed by the per-type row
// kernels over a compacted list of the non-zero weights and their byte
// offsets, split by rows (or, for one row, by positions) over the thread
// pool; the elements whose kernel footprint leaves the array take the bias,
// or, with an edge keyword, are computed first by the edge pass below.
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <type_traits>

#include "image/image_int.h"

using namespace kwo_image;

namespace {

// Takes an array and a kernel to a new result of the array's type. convol_rtn converts the kernel
// to a working type, derives divisor and bias, lists the non-zero weights, and calls edge_pass
// through g_edge_kernels when an edge mode is set. It then copies a template work record for each
// run of rows or positions and hands it to the type's row kernel. Those records point at weights,
// offsets and bounds owned by convol_rtn, so they are valid only while that call runs. The
// arithmetic structs supply edge_pass with its type-specific load, multiply, divide and store.
constexpr int EDGE_TRUNCATE = 1, EDGE_WRAP = 2, EDGE_ZERO = 4, EDGE_MIRROR = 8, EDGE_CONSTANT = 16,
              EDGE_REFLECT = 32;

struct ConvolKw {
  int free_required;
  // Five edge keywords share this field, each with its own bit; zero means no edge mode was asked
  // for.
  int edge;
  KWO_LONG center;
  KWO_LONG nan;
  KWO_LONG normalize;
  KWO_VARIABLE *bias;
  KWO_VARIABLE *invalid;
  KWO_VARIABLE *missing;
  KWO_VARIABLE *edge_constant;
  KWO_TPOOL_PARAMS tp;
};

// CENTER has no zero flag, so the default set before keyword processing survives when it is
// absent. Edge keywords can combine: EDGE_WRAP with EDGE_ZERO leaves 6, which matches no single
// mode and is handled as wrap.
KWO_KWDEF g_convol_kw[] = {
    {"BIAS", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, KWO_IM_OFF(ConvolKw, bias)},
    {"CENTER", TYP_LONG, 1, 0, nullptr, KWO_IM_OFF(ConvolKw, center)},
    {"EDGE_CONSTANT", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, KWO_IM_OFF(ConvolKw, edge_constant)},
    {"EDGE_MIRROR", TYP_LONG, 1, (unsigned short)(KWO_KWF_VALUE | EDGE_MIRROR), nullptr, KWO_IM_OFF(ConvolKw, edge)},
    {"EDGE_REFLECT", TYP_LONG, 1, (unsigned short)(KWO_KWF_VALUE | EDGE_REFLECT), nullptr, KWO_IM_OFF(ConvolKw, edge)},
    {"EDGE_TRUNCATE", TYP_LONG, 1, (unsigned short)(KWO_KWF_VALUE | EDGE_TRUNCATE), nullptr, KWO_IM_OFF(ConvolKw, edge)},
    {"EDGE_WRAP", TYP_LONG, 1, (unsigned short)(KWO_KWF_VALUE | EDGE_WRAP), nullptr, KWO_IM_OFF(ConvolKw, edge)},
    {"EDGE_ZERO", TYP_LONG, 1, (unsigned short)(KWO_KWF_VALUE | EDGE_ZERO), nullptr, KWO_IM_OFF(ConvolKw, edge)},
    {"INVALID", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, KWO_IM_OFF(ConvolKw, invalid)},
    {"MISSING", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, KWO_IM_OFF(ConvolKw, missing)},
    {"NAN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(ConvolKw, nan)},
    {"NORMALIZE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(ConvolKw, normalize)},
    KWO_KW_TPOOL_ENTRIES(ConvolKw),
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// ---- Arithmetic of the edge pass, the same widths as the row kernels ----

// Integer types: a 32- or 64-bit signed accumulator that wraps (computed on the
// unsigned type so that it is defined), truncating division, clamped stores
// for BYTE, INT and UINT.
template <typename E, typename A, bool Clamp, int64_t Lo, int64_t Hi, KWO_LONG M>
struct EdgeInt {
  using Acc = A;
  using U = std::make_unsigned_t<A>;
  static constexpr bool kFloating = false;
  // This is the top of the range for unsigned narrow types, used to lift results that negative
  // weights would push below zero. A value of 0 compiles the bias steps out.
  static constexpr KWO_LONG kBiasMult = M;
  // Copying the bytes means p needs no particular alignment.
  static A load(const char *p) {
    E v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<A>(v);
  }
  static A zero() { return 0; }
  static A add(A a, A b) { return static_cast<A>(static_cast<U>(a) + static_cast<U>(b)); }
  static A mul(A a, A b) { return static_cast<A>(static_cast<U>(a) * static_cast<U>(b)); }
  static bool is_zero(A d) { return d == 0; }
  static A div(A a, A d) {
    // The most negative value divided by -1 does not fit the type and would trap or be undefined,
    // so the negation is done unsigned and wraps. A zero divisor must be ruled out by the caller.
    if (d == -1) return static_cast<A>(U(0) - static_cast<U>(a));
    return a / d;
  }
  // The most negative value has no positive counterpart and comes back unchanged.
  static A magnitude(A w) { return w < 0 ? static_cast<A>(U(0) - static_cast<U>(w)) : w; }
  static bool negative(A w) { return w < 0; }
  static bool finite(A) { return true; }
  static bool same(const char *p, const char *invalid) { return std::memcmp(p, invalid, sizeof(E)) == 0; }
  static void store(char *p, A s) {
    E out;
    if constexpr (Clamp) {
      // For BYTE a sum of 300 is stored as 255 and a sum of -5 as 0.
      const int64_t c = s < Lo ? Lo : (s > Hi ? Hi : static_cast<int64_t>(s));
      out = static_cast<E>(c);
    } else {
      out = static_cast<E>(s);
    }
    std::memcpy(p, &out, sizeof out);
  }
  static void store_elt(char *p, const char *v) { std::memcpy(p, v, sizeof(E)); }
};

// Real types are stored without clamping and get no bias from negative weights, so negative
// answers false here.
template <typename F>
struct EdgeReal {
  using Acc = F;
  static constexpr bool kFloating = true;
  static constexpr KWO_LONG kBiasMult = 0;
  static F load(const char *p) {
    F v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static F zero() { return 0; }
  static F add(F a, F b) { return a + b; }
  static F mul(F a, F b) { return a * b; }
  static bool is_zero(F d) { return d == 0; }
  static F div(F a, F d) { return a / d; }
  static F magnitude(F w) { return std::fabs(w); }
  static bool negative(F) { return false; }
  static bool finite(F v) { return std::isfinite(v); }
  // Comparing values instead of bytes makes -0 match +0 and lets a NaN match nothing.
  static bool same(const char *p, const char *invalid) { return load(p) == load(invalid); }
  static void store(char *p, F s) { std::memcpy(p, &s, sizeof s); }
  static void store_elt(char *p, const char *v) { std::memcpy(p, v, sizeof(F)); }
};

template <typename F>
struct Cx {
  // The real part comes first, because load and store copy an array element over the pair as a
  // block.
  F r, i;
};

template <typename F>
struct EdgeComplex {
  using Acc = Cx<F>;
  static constexpr bool kFloating = true;
  static constexpr KWO_LONG kBiasMult = 0;
  static Acc load(const char *p) {
    Acc v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static Acc zero() { return {0, 0}; }
  static Acc add(Acc a, Acc b) { return {a.r + b.r, a.i + b.i}; }
  static Acc mul(Acc w, Acc v) { return {w.r * v.r - w.i * v.i, w.r * v.i + w.i * v.r}; }
  // A divisor is a real value held in the real part; both parts divide by it.
  static bool is_zero(Acc d) { return d.r == 0; }
  static Acc div(Acc a, Acc d) { return {a.r / d.r, a.i / d.r}; }
  static Acc magnitude(Acc w) {
    const double re = w.r, im = w.i;
    // The squares are formed in double, so large single-precision parts do not overflow before the
    // root is taken. The magnitude sits in the real part, where is_zero and div look for a
    // divisor.
    return {static_cast<F>(std::sqrt(re * re + im * im)), 0};
  }
  static bool negative(Acc) { return false; }
  static bool finite(Acc v) { return std::isfinite(v.r) && std::isfinite(v.i); }
  static bool same(const char *p, const char *invalid) {
    const Acc a = load(p), b = load(invalid);
    return a.r == b.r && a.i == b.i;
  }
  static void store(char *p, Acc s) { std::memcpy(p, &s, sizeof s); }
  static void store_elt(char *p, const char *v) { std::memcpy(p, v, sizeof(Acc)); }
};

// Everything the edge pass needs about one call.
struct EdgeCall {
  const char *src;
  char *dst;
  int n_dim;                       // array dimensions
  const KWO_MEMINT *dims;          // array extents
  int k_dim;                       // kernel dimensions
  // Only the first k_dim entries are set.
  KWO_MEMINT kdims[KWO_MAX_ARRAY_DIM];
  KWO_MEMINT k_elts;
  const char *weights;             // full kernel in the working type
  const KWO_ALLTYPES *scale;       // working type
  int mode;
  const KWO_ALLTYPES *edge_constant;  // array type
  bool center;
  bool nan;
  bool renormalize;
  const KWO_ALLTYPES *missing;     // array type
  const char *invalid;             // array type, null when absent
  const char *bias;                // working type, null when absent
  size_t esz;
};

// Input index of i along an extent of n under the edge mode; -1 when the
// element has no input (zero or constant modes).
inline KWO_MEMINT remap(KWO_MEMINT i, KWO_MEMINT n, int mode) {
  if (i >= 0 && i < n) return i;
  switch (mode) {
    case EDGE_TRUNCATE:
      return i < 0 ? 0 : n - 1;
    case EDGE_ZERO:
    case EDGE_CONSTANT:
      return -1;
    case EDGE_MIRROR:
      // One fold is enough because the kernel is no longer than the extent. For n = 5, index -1
      // maps to 0 and 5 to 4 here, to 1 and 3 under reflect, and to 4 and 0 under wrap.
      return i < 0 ? -i - 1 : 2 * n - i - 1;
    case EDGE_REFLECT:
      return i < 0 ? -i : 2 * n - i - 2;
    default:  // EDGE_WRAP and any combination of keywords
      return i < 0 ? i + n : i - n;
  }
}

// Walks the array row by row, computes just the elements whose footprint crosses a border, and
// leaves the others for the row kernels. Each output is built from the full kernel, reading src
// and writing dst, so results do not feed back into later ones.
template <typename T>
void edge_pass(const EdgeCall &c) {
  using A = typename T::Acc;
  const KWO_MEMINT n0 = c.dims[0];
  KWO_MEMINT stride[KWO_MAX_ARRAY_DIM], half[KWO_MAX_ARRAY_DIM], top[KWO_MAX_ARRAY_DIM];
  KWO_MEMINT total = 1;
  for (int k = 0; k < c.n_dim; k++) {
    stride[k] = total;
    total *= c.dims[k];
  }
  for (int k = 0; k < c.k_dim; k++) {
    half[k] = c.kdims[k] / 2;
    // Last centred position that still fits: with extent 10 and kernel 4, half is 2 and top is 8,
    // which reads indices 6 to 9.
    top[k] = c.dims[k] - c.kdims[k] + c.kdims[k] / 2;
  }
  A scale, bias = T::zero();
  std::memcpy(&scale, c.scale, sizeof scale);
  if (c.bias) std::memcpy(&bias, c.bias, sizeof bias);
  const A edge_const = c.mode == EDGE_CONSTANT ? T::load(reinterpret_cast<const char *>(c.edge_constant)) : T::zero();
  // A NaN invalid value matches nothing, which the equality tests give.
  const char *invalid = c.invalid;

  auto outside_dim = [&](int k, KWO_MEMINT p) {
    if (c.center) return p < half[k] || p > top[k];
    // Without centring the kernel reaches backwards only, so just the low side has an edge.
    return p < c.kdims[k] - 1;
  };

  KWO_MEMINT pos[KWO_MAX_ARRAY_DIM] = {0};
  KWO_MEMINT ci[KWO_MAX_ARRAY_DIM];
  const KWO_MEMINT rows = n0 ? total / n0 : 0;
  for (KWO_MEMINT row = 0; row < rows; row++) {
    bool edge_row = false;
    // A row that is on the edge in a higher dimension is computed in full. A one-dimensional
    // kernel has no such rows.
    for (int k = 1; k < c.k_dim; k++)
      if (outside_dim(k, pos[k])) edge_row = true;
    KWO_MEMINT base = 0;  // linear index of the row's first element
    for (int k = 1; k < c.n_dim; k++) base += pos[k] * stride[k];
    for (KWO_MEMINT p0 = 0; p0 < n0; p0++) {
      if (!edge_row && !outside_dim(0, p0)) {
        // Jump over the interior of the row.
        p0 = c.center ? top[0] : n0;
        continue;
      }
      pos[0] = p0;
      A s = T::zero(), wsum = T::zero(), bsum = T::zero();
      bool found = false;
      for (int k = 0; k < c.k_dim; k++) ci[k] = 0;
      for (KWO_MEMINT j = 0; j < c.k_elts; j++) {
        A w;
        std::memcpy(&w, c.weights + j * sizeof(A), sizeof w);
        KWO_MEMINT lin = 0;
        bool out = false;
        for (int k = c.k_dim - 1; k >= 0; k--) {
          // Centred weights run in the same direction as the data, uncentred ones against it. For
          // a kernel of 3 at position 0, that reads -1, 0, 1 when centred and 0, -1, -2 when not.
          const KWO_MEMINT i = c.center ? pos[k] + ci[k] - half[k] : pos[k] - ci[k];
          const KWO_MEMINT r = remap(i, c.dims[k], c.mode);
          if (r < 0) {
            out = true;
            break;
          }
          lin += r * stride[k];
        }
        if (!out) {
          // A one-dimensional kernel on a larger array stays in the current row, so the remaining
          // coordinates are added unchanged.
          for (int k = c.k_dim; k < c.n_dim; k++) lin += pos[k] * stride[k];
          const char *x = c.src + lin * static_cast<KWO_MEMINT>(c.esz);
          const A v = T::load(x);
          // A skipped input adds nothing to the sum or to the divisor, which is what makes
          // renormalizing over the kept weights work.
          const bool skip = (c.nan && !T::finite(v)) || (invalid && T::same(x, invalid));
          if (!skip) {
            s = T::add(s, T::mul(v, w));
            found = true;
            if (c.renormalize) {
              const A m = T::magnitude(w);
              wsum = T::add(wsum, m);
              if constexpr (T::kBiasMult != 0) {
                if constexpr (T::kBiasMult != 0) {
            if (T::negative(w)) bsum = T::add(bsum, T::mul(static_cast<A>(T::kBiasMult), m));
          }
              }
            }
          }
        } else if (c.mode == EDGE_CONSTANT) {
          s = T::add(s, T::mul(edge_const, w));
          found = true;
        } else if (c.renormalize) {  // EDGE_ZERO: the weight still counts in the divisor
          const A m = T::magnitude(w);
          wsum = T::add(wsum, m);
          if constexpr (T::kBiasMult != 0) {
            if (T::negative(w)) bsum = T::add(bsum, T::mul(static_cast<A>(T::kBiasMult), m));
          }
        }
        // Steps the kernel index like an odometer, first dimension fastest, matching the storage
        // order of the weights.
        for (int k = 0; k < c.k_dim; k++) {
          if (++ci[k] < c.kdims[k]) break;
          ci[k] = 0;
        }
      }
      char *d = c.dst + (base + p0) * static_cast<KWO_MEMINT>(c.esz);
      // With no usable input at all the element takes the missing value, copied as it is, without
      // scaling or clamping.
      if (!found) {
        T::store_elt(d, reinterpret_cast<const char *>(c.missing));
        continue;
      }
      if (c.renormalize) {
        // The divisor is the sum of the kept magnitudes, and a zero sum leaves the result
        // undivided.
        if (!T::is_zero(wsum)) s = T::div(s, wsum);
        if constexpr (!T::kFloating) {
          if (T::kBiasMult) {
            if (!T::is_zero(wsum)) bsum = T::div(bsum, wsum);
            // The bias is scaled by the same kept weights. For BYTE with -1, 2, -1 all kept, bsum
            // is 510 and wsum 4, so 127 is added before the clamp.
            s = T::add(s, bsum);
          }
        }
      } else {
        // A zero scale, which is also what an omitted scale argument leaves, means no division.
        if (!T::is_zero(scale)) s = T::div(s, scale);
        if (c.bias) s = T::add(s, bias);
      }
      T::store(d, s);
    }
    // Moves to the next row by carrying through the higher dimensions, in step with the row
    // counter.
    for (int k = 1; k < c.n_dim; k++) {
      if (++pos[k] < c.dims[k]) break;
      pos[k] = 0;
    }
  }
}

using EByte = EdgeInt<UCHAR, KWO_LONG, true, 0, 255, 255>;
using EInt = EdgeInt<KWO_INT, KWO_LONG, true, -32768, 32767, 0>;
using EUInt = EdgeInt<KWO_UINT, KWO_LONG, true, 0, 65535, 65535>;
using ELong = EdgeInt<KWO_LONG, KWO_LONG, false, 0, 0, 0>;
using ELong64 = EdgeInt<KWO_LONG64, KWO_LONG64, false, 0, 0, 0>;

typedef void (*EdgeFn)(const EdgeCall &);
#define KWO_EG(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(static_cast<EdgeFn>(f))
// The table is indexed by the array's type code, so the position of each entry matters. Null
// entries are types without an edge kernel.
const KWO_KernelTable g_edge_kernels = {
    nullptr,          KWO_EG(edge_pass<EByte>),  KWO_EG(edge_pass<EInt>),   KWO_EG(edge_pass<ELong>),
    KWO_EG(edge_pass<EdgeReal<float>>),          KWO_EG(edge_pass<EdgeReal<double>>),
    KWO_EG(edge_pass<EdgeComplex<float>>),       nullptr,
    nullptr,          KWO_EG(edge_pass<EdgeComplex<double>>),               nullptr,
    nullptr,          KWO_EG(edge_pass<EUInt>),  KWO_EG(edge_pass<ELong>),  KWO_EG(edge_pass<ELong64>),
    KWO_EG(edge_pass<ELong64>)};
#undef KWO_EG

// ---- Compaction helpers in the working type ----

// Adds |w| to the running scale (the working type's arithmetic).
void add_magnitude(int wt, const char *w, KWO_ALLTYPES *scale) {
  // Magnitudes are summed in the kernel's own working type, with integers added as unsigned so
  // that overflow wraps. Complex sums go into the real part alone, the form the divisor takes.
  switch (wt) {
    case TYP_LONG: {
      KWO_LONG v;
      std::memcpy(&v, w, 4);
      scale->l = static_cast<KWO_LONG>(static_cast<uint32_t>(scale->l) + static_cast<uint32_t>(ELong::magnitude(v)));
      break;
    }
    case TYP_LONG64: {
      KWO_LONG64 v;
      std::memcpy(&v, w, 8);
      scale->l64 =
          static_cast<KWO_LONG64>(static_cast<uint64_t>(scale->l64) + static_cast<uint64_t>(ELong64::magnitude(v)));
      break;
    }
    case TYP_FLOAT: {
      float v;
      std::memcpy(&v, w, 4);
      scale->f += std::fabs(v);
      break;
    }
    case TYP_DOUBLE: {
      double v;
      std::memcpy(&v, w, 8);
      scale->d += std::fabs(v);
      break;
    }
    case TYP_COMPLEX: {
      const auto m = EdgeComplex<float>::magnitude(EdgeComplex<float>::load(w));
      scale->cmp.r += m.r;
      break;
    }
    case TYP_DCOMPLEX: {
      const auto m = EdgeComplex<double>::magnitude(EdgeComplex<double>::load(w));
      scale->dcmp.r += m.r;
      break;
    }
  }
}

bool weight_is_zero(int wt, const char *w) {
  switch (wt) {
    case TYP_LONG: {
      KWO_LONG v;
      std::memcpy(&v, w, 4);
      return v == 0;
    }
    case TYP_LONG64: {
      KWO_LONG64 v;
      std::memcpy(&v, w, 8);
      return v == 0;
    }
    case TYP_FLOAT: {
      float v;
      std::memcpy(&v, w, 4);
      return v == 0;  // a NaN weight is kept
    }
    case TYP_DOUBLE: {
      double v;
      std::memcpy(&v, w, 8);
      return v == 0;
    }
    case TYP_COMPLEX: {
      float v[2];
      std::memcpy(v, w, 8);
      // A complex weight is dropped only when both parts are zero.
      return v[0] == 0 && v[1] == 0;
    }
    default: {
      double v[2];
      std::memcpy(v, w, 16);
      return v[0] == 0 && v[1] == 0;
    }
  }
}

// ---- The routine ----

KWO_VARIABLE *convol_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  ConvolKw kw;
  std::memset(&kw, 0, sizeof kw);
  // This must follow the clearing of the struct and precede keyword processing, or the default
  // would be lost or would override the caller.
  kw.center = 1;
  KWO_VARIABLE *pargs[3] = {nullptr, nullptr, nullptr};
  const int nargs = KWO_KWProcessByOffset(argc, argv, argk, g_convol_kw, pargs, 1, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  KWO_VARIABLE *array = pargs[0], *kernel = pargs[1];

  if (!(array->flags & VAR_NOT_SCALAR)) KWO_MessageVE_NOTARRAY(array, MSG_LONGJMP);
  if (!(kernel->flags & VAR_NOT_SCALAR)) KWO_MessageVE_NOTARRAY(kernel, MSG_LONGJMP);
  require_numeric(array, false);
  const int at = array->type;
  const int wt = KWO_ConvolKernelType[at];
  // Types without a working type or row kernel are turned away here, before the tables are used
  // with this type code.
  if (!wt || !KWO_ConvolKernels[at]) KWO_VarEnsureSimple(array);
  // Integer arrays hold no NaN, so the test is switched off for them.
  const bool nan = kw.nan != 0 && is_float_type(at);
  const bool center = kw.center != 0;
  const bool normalize = kw.normalize != 0;

  TmpGuard kconv;
  // The guard holds a converted kernel until the routine ends, since the compaction and the edge
  // pass read its data.
  KWO_VARIABLE *kv = kconv.keep(KWO_VarTypeConvert(kernel, wt), kernel);
  if (!(kv->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(kernel, MSG_LONGJMP);
  const KWO_ARRAY *a = array->value.arr;
  const KWO_ARRAY *k = kv->value.arr;

  // Kernel extents: one dimension applies along the first array dimension.
  KWO_MEMINT kdims[KWO_MAX_ARRAY_DIM];
  int k_dim = k->n_dim;
  bool fits = true;
  if (k_dim <= 1) {
    k_dim = 1;
    kdims[0] = k->n_elts;
    fits = k->n_elts <= a->dim[0];
  } else {
    // A kernel of two or more dimensions must have the same rank as the array and be no larger
    // along each one. The extents are copied either way, but compared only while the fit still
    // holds.
    fits = k_dim == a->n_dim;
    for (int d = 0; d < k_dim; d++) {
      kdims[d] = k->dim[d];
      if (fits && kdims[d] > a->dim[d]) fits = false;
    }
  }
  if (!fits) KWO_Message(KWO_M_INCOMPAT_DIM, MSG_LONGJMP, "Array and Kernel");

  KWO_ALLTYPES scale, edge_constant, missing, invalid, bias;
  std::memset(&scale, 0, sizeof scale);
  std::memset(&edge_constant, 0, sizeof edge_constant);
  std::memset(&missing, 0, sizeof missing);
  std::memset(&invalid, 0, sizeof invalid);
  std::memset(&bias, 0, sizeof bias);
  // With NORMALIZE the scale stays at zero here and is summed from the weights, so a scale
  // argument has no effect.
  if (nargs >= 3 && !normalize) one_element(pargs[2], wt, &scale);
  int mode = kw.edge;
  if (kw.edge_constant) {
    // A constant edge cannot be combined with another edge keyword.
    if (mode) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
    mode = EDGE_CONSTANT;
    one_element(kw.edge_constant, at, &edge_constant);
  }
  if (kw.missing) {
    one_element(kw.missing, at, &missing);
  } else if (at == TYP_FLOAT || at == TYP_COMPLEX) {
    // Setting both parts serves real and complex arrays alike, as a real element takes just the
    // leading bytes. Integer arrays keep the zero from the clearing above.
    missing.cmp.r = missing.cmp.i = std::numeric_limits<float>::quiet_NaN();
  } else if (at == TYP_DOUBLE || at == TYP_DCOMPLEX) {
    missing.dcmp.r = missing.dcmp.i = std::numeric_limits<double>::quiet_NaN();
  }
  const bool has_invalid = kw.invalid != nullptr;
  if (has_invalid) one_element(kw.invalid, at, &invalid);
  bool has_bias = false;
  if (!normalize) {
    if (kw.bias) {
      one_element(kw.bias, wt, &bias);
      has_bias = true;
    }
  } else if (at == TYP_BYTE || at == TYP_UINT) {
    has_bias = true;  // computed below from the negative weights
  }

  KWO_VARIABLE *res;
  // The result is not initialised, so the edges and the interior together must write each element.
  char *dst = KWO_MakeTempArray(at, a->n_dim, a->dim, KWO_ARR_INI_NOP, &res);

  // Compacted kernel: the non-zero weights and their byte offsets.
  const size_t wsz = static_cast<size_t>(KWO_TypeSizeFunc(wt));
  const KWO_MEMINT esz = a->elt_len;
  KWO_MEMINT bstride[KWO_MAX_ARRAY_DIM];
  {
    KWO_MEMINT s = esz;
    for (int d = 0; d < a->n_dim; d++) {
      bstride[d] = s;
      s *= a->dim[d];
    }
  }
  KWO_VARIABLE *scratch = nullptr;
  // Sized for the whole kernel, as the number of non-zero weights is not known yet.
  char *area = KWO_GetScratch(&scratch, k->n_elts, static_cast<KWO_MEMINT>(wsz + sizeof(KWO_LONG64)));
  TmpGuard sg(scratch);
  // Offsets first: they need 8-byte alignment, the weights at most that.
  KWO_LONG64 *coff = reinterpret_cast<KWO_LONG64 *>(area);
  char *cw = area + k->n_elts * static_cast<KWO_MEMINT>(sizeof(KWO_LONG64));
  KWO_ULONG64 nw = 0;
  KWO_ALLTYPES negsum;
  std::memset(&negsum, 0, sizeof negsum);
  {
    KWO_MEMINT ci[KWO_MAX_ARRAY_DIM] = {0};
    const char *kd = reinterpret_cast<const char *>(k->data);
    for (KWO_MEMINT i = 0; i < k->n_elts; i++) {
      const char *w = kd + i * static_cast<KWO_MEMINT>(wsz);
      if (!weight_is_zero(wt, w)) {
        KWO_LONG64 off = 0;
        for (int d = 0; d < k_dim; d++) {
          // The offset is the distance in bytes from the output position to the input. For a
          // centred 3 by 3 kernel over 4-byte elements in rows of 10, the first weight gets -4 -
          // 40 = -44.
          const KWO_MEMINT dk = center ? ci[d] - kdims[d] / 2 : -ci[d];
          off += dk * bstride[d];
        }
        // Weight and offset share the index nw, so the two lists stay paired although zero weights
        // are left out.
        std::memcpy(cw + nw * wsz, w, wsz);
        std::memcpy(&coff[nw], &off, sizeof off);
        nw++;
        if (normalize) add_magnitude(wt, w, &scale);
      }
      // The negative share of the scale is kept apart; it feeds the derived bias below.
      if (normalize && wt == TYP_LONG) {
        KWO_LONG v;
        std::memcpy(&v, w, 4);
        if (v < 0) add_magnitude(wt, w, &negsum);
      }
      for (int d = 0; d < k_dim; d++) {
        if (++ci[d] < kdims[d]) break;
        ci[d] = 0;
      }
    }
  }
  if (normalize && (at == TYP_BYTE || at == TYP_UINT)) {
    // For BYTE weights -1, 2, -1 the scale is 4 and the negative sum 2, so the bias is 255 * 2 / 4
    // = 127 after truncation.
    const KWO_LONG m = at == TYP_BYTE ? 255 : 65535;
    KWO_LONG b = ELong::mul(m, negsum.l);
    if (scale.l != 0) b = ELong::div(b, scale.l);
    bias.l = b;
  }

  // Interior geometry.
  KWO_LONG64 lo[KWO_MAX_ARRAY_DIM], hi[KWO_MAX_ARRAY_DIM], dims64[KWO_MAX_ARRAY_DIM];
  // The bounds are half open and start as the full array, so dimensions the kernel does not reach
  // have no edge.
  for (int d = 0; d < a->n_dim; d++) {
    dims64[d] = a->dim[d];
    lo[d] = 0;
    hi[d] = a->dim[d];
  }
  const KWO_MEMINT n0 = a->dim[0], m0 = kdims[0];
  // At least 1, because the kernel was checked to fit the first dimension.
  const KWO_MEMINT P = n0 - m0 + 1;
  KWO_MEMINT lead, trail;
  if (center) {
    // Lead, P and trail add up to the row length. With 10 elements and a kernel of 4 they are 2, 7
    // and 1; an even kernel has the longer edge in front.
    lead = m0 / 2;
    trail = (m0 - 1) / 2;
    for (int d = 0; d < k_dim; d++) {
      lo[d] = kdims[d] / 2;
      hi[d] = a->dim[d] - (kdims[d] - 1) / 2;
    }
  } else {
    lead = m0 - 1;
    trail = 0;
    for (int d = 1; d < k_dim; d++) {
      lo[d] = kdims[d] - 1;
      hi[d] = a->dim[d];
    }
  }
  // The divisor fixed in advance holds as long as all inputs count. Once some may be skipped, it
  // has to be rebuilt for each element.
  const bool renormalize = normalize && (has_invalid || nan);

  if (mode) {
    EdgeCall ec;
    ec.src = reinterpret_cast<const char *>(a->data);
    ec.dst = dst;
    ec.n_dim = a->n_dim;
    ec.dims = a->dim;
    ec.k_dim = k_dim;
    for (int d = 0; d < k_dim; d++) ec.kdims[d] = kdims[d];
    ec.k_elts = k->n_elts;
    // The edge pass gets the full kernel, not the compacted list, since it derives each input
    // index from the weight's place in the kernel.
    ec.weights = reinterpret_cast<const char *>(k->data);
    ec.scale = &scale;
    ec.mode = mode;
    ec.edge_constant = &edge_constant;
    ec.center = center;
    ec.nan = nan;
    ec.renormalize = renormalize;
    ec.missing = &missing;
    ec.invalid = has_invalid ? reinterpret_cast<const char *>(&invalid) : nullptr;
    ec.bias = has_bias ? reinterpret_cast<const char *>(&bias) : nullptr;
    ec.esz = static_cast<size_t>(esz);
    reinterpret_cast<EdgeFn>(g_edge_kernels[at])(ec);
  }

  // The template record every split copies.
  KWO_CONVOL_WORK base;
  // Scale and missing are held by value, while offsets, bounds, invalid and bias are pointers
  // shared by all copies.
  std::memset(&base, 0, sizeof base);
  base.src = a->data;
  base.dst = dst;
  base.weights = cw;
  base.n_dim = k_dim;
  base.offsets = coff;
  base.n_weights = nw;
  base.dims = dims64;
  base.lower = lo;
  base.upper = hi;
  base.n_interior = static_cast<KWO_ULONG64>(P);
  base.row_bytes = static_cast<KWO_ULONG64>(n0 * esz);
  base.lead_bytes = static_cast<KWO_ULONG64>(lead * esz);
  base.trail_bytes = static_cast<KWO_ULONG64>(trail * esz);
  base.nan = nan;
  base.edge = mode;
  base.normalize = renormalize;
  base.scale = scale;
  base.missing = missing;
  base.invalid = has_invalid ? &invalid : nullptr;
  base.bias = has_bias ? &bias : nullptr;

  const KWO_TPOOL_WORK fn = reinterpret_cast<KWO_TPOOL_WORK>(KWO_ConvolKernels[at]);
  // An array with one row is divided by positions instead, as there are no rows to share out.
  const KWO_MEMINT R = a->n_elts / n0;
  const KWO_MEMINT units = R > 1 ? R : P;
  int T = pool_threads();
  if (T > units) T = static_cast<int>(units);
  if (T < 1) T = 1;
  KWO_LONG64 C = KWO_TpoolChunkAligned(units, T, esz);
  // A zero chunk means the units cannot be split, so one thread takes them all.
  if (C == 0) {
    T = 1;
    C = units;
  }
  // The size of the job is judged by its multiply-adds, kernel elements times array elements,
  // against the caller's thread pool settings.
  if (T > 1 && !(pool_threads() > 1 && KWO_TpoolUseThreads(k->n_elts * a->n_elts, &kw.tp))) {
    T = 1;
    C = units;
  }

  // The rows (or the positions of a single row) go in pieces of about T
  // blocks of multiply-adds each, with a poll for a user interrupt between
  // pieces: each piece is split over the pool as the whole would be.
  const KWO_MEMINT unit_work = (R > 1 ? n0 : 1) * static_cast<KWO_MEMINT>(nw > 0 ? nw : 1);
  KWO_MEMINT piece = KWO_INTERRUPT_BLOCK * T / unit_work;
  if (piece < 1) piece = 1;
  KWO_CONVOL_WORK local[8];
  KWO_VARIABLE *wscratch = nullptr;
  // Up to eight records fit on the stack; more threads take them from scratch memory that the
  // guard releases.
  KWO_CONVOL_WORK *recs = T > 1 ? reinterpret_cast<KWO_CONVOL_WORK *>(KWO_GetScratchOnThreshold(
                                      reinterpret_cast<char *>(local), 8, T, sizeof(KWO_CONVOL_WORK), &wscratch))
                                : local;
  TmpGuard wg(wscratch);
  // Rows [first, first + count) from one record.
  auto rows = [&](KWO_CONVOL_WORK &w, KWO_MEMINT first, KWO_MEMINT count) {
    w = base;
    w.n_rows = static_cast<KWO_ULONG64>(count);
    w.src = reinterpret_cast<char *>(a->data) + first * n0 * esz;
    w.dst = dst + first * n0 * esz;
    KWO_MEMINT r = first;
    // Turns the row number into coordinates. For extents 10, 4, 3, row 6 gives 2 in the second
    // dimension and 1 in the third.
    for (int d = 1; d < a->n_dim; d++) {
      w.pos[d] = r % a->dim[d];
      r /= a->dim[d];
    }
  };
  // Interior positions [first, first + count) of the single row.
  auto positions = [&](KWO_CONVOL_WORK &w, KWO_MEMINT first, KWO_MEMINT count) {
    w = base;
    w.n_rows = 1;
    w.n_interior = static_cast<KWO_ULONG64>(count);
    // The lead and trail of a single row are written by separate calls, so a piece must not fill
    // any edge of its own.
    w.lead_bytes = w.trail_bytes = 0;
    w.edge = 0;
    w.src = reinterpret_cast<char *>(a->data) + (lead + first) * esz;
    w.dst = dst + (lead + first) * esz;
  };
  // One piece of units: over the pool when it takes it, else on this thread.
  auto run_piece = [&](KWO_MEMINT first, KWO_MEMINT count) {
    auto fill = [&](KWO_CONVOL_WORK &w, KWO_MEMINT f, KWO_MEMINT c) {
      if (R > 1) rows(w, f, c);
      else positions(w, f, c);
    };
    const KWO_LONG64 chunk = T > 1 ? KWO_TpoolChunkAligned(count, T, esz) : 0;
    if (chunk > 0 && count > chunk) {
      // The last part takes whatever is left. For 10 units in chunks of 4, four threads give parts
      // of 4, 4 and 2, while two threads give 4 and 6.
      const int parts = static_cast<int>((count + chunk - 1) / chunk) < T ? static_cast<int>((count + chunk - 1) / chunk) : T;
      for (int t = 0; t < parts; t++) {
        const KWO_MEMINT f = first + static_cast<KWO_MEMINT>(t) * chunk;
        fill(recs[t], f, t == parts - 1 ? first + count - f : chunk);
      }
      if (KWO_TpoolDoWork(fn, parts, recs, sizeof(KWO_CONVOL_WORK), nullptr, MSG_LONGJMP, nullptr)) return;
    }
    KWO_CONVOL_WORK w;
    fill(w, first, count);  // the pool refused the work, or it is one part
    fn(&w);
  };
  // One row: its edges are filled on this thread.
  if (R == 1 && lead && !mode) {
    KWO_CONVOL_WORK w = base;
    w.n_rows = 1;
    w.n_interior = 0;
    w.trail_bytes = 0;
    fn(&w);
  }
  for (KWO_MEMINT first = 0; first < units; first += piece) {
    // No poll before the first piece, so a small job runs without one.
    if (first) KWO_InterruptCheck();
    run_piece(first, units - first < piece ? units - first : piece);
  }
  if (R == 1 && trail && !mode) {
    KWO_CONVOL_WORK w = base;
    w.n_rows = 1;
    w.n_interior = 0;
    w.lead_bytes = 0;
    // The pointers skip the lead and the interior, so the record begins at the first trailing
    // element.
    w.src = reinterpret_cast<char *>(a->data) + (lead + P) * esz;
    w.dst = dst + (lead + P) * esz;
    fn(&w);
  }
  return res;
}

}  // namespace

void kwo_image_register_convol(void) {
  constexpr int F = KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN;
  // Two positional arguments are required, array and kernel; the third is the optional scale.
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(convol_rtn), "CONVOL", 2, 3, F, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}
