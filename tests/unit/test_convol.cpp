// Convolution kernels against a naive reference: records built the way the
// CONVOL routine builds them (kept weights, byte offsets, interior bounds)
// on small arrays of every type, in one record, split by rows and split
// along a single row; then the arithmetic rules one by one.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <vector>

#include "kwo.h"

namespace {

using Dims = std::vector<int64_t>;
using Cd = std::complex<double>;

// The defaults describe a plain centred convolution: no division, a zero border and nothing
// skipped. has_bias and has_invalid are kept apart from their values because a supplied zero
// differs from an absent one: with normalize, has_bias alone switches on the offset for bytes and
// uints, even when bias is 0. A scale of 0 means no division.
struct Options {
  bool center = true;
  Cd scale = 0;
  bool has_bias = false;
  Cd bias = 0;
  bool has_invalid = false;
  Cd invalid = 0;
  bool nan = false;
  bool normalize = false;
  Cd missing = 0;
  int edge = 0;
};

// Multiplies the first upto dimensions, so the result also serves as the stride of dimension upto
// in elements: for {5, 4}, upto 0 gives 1, upto 1 gives 5 and upto 2 gives 20.
int64_t product(const Dims &d, size_t upto) {
  int64_t p = 1;
  for (size_t i = 0; i < upto && i < d.size(); ++i) p *= d[i];
  return p;
}

// Stores a value given as a complex double into one element of type t.
void put(int t, void *p, Cd v) {
  double r = v.real();
  switch (t) {
    // The step through int64_t matters: converting a negative or too large double straight to a
    // narrow unsigned type is undefined, while narrowing an integer wraps, 300 to 44 and -1 to
    // 255.
    case TYP_BYTE: { UCHAR x = static_cast<UCHAR>(static_cast<int64_t>(r)); std::memcpy(p, &x, 1); break; }
    case TYP_INT: { KWO_INT x = static_cast<KWO_INT>(r); std::memcpy(p, &x, 2); break; }
    case TYP_UINT: { KWO_UINT x = static_cast<KWO_UINT>(static_cast<int64_t>(r)); std::memcpy(p, &x, 2); break; }
    case TYP_LONG: { KWO_LONG x = static_cast<KWO_LONG>(r); std::memcpy(p, &x, 4); break; }
    case TYP_ULONG: { KWO_ULONG x = static_cast<KWO_ULONG>(static_cast<int64_t>(r)); std::memcpy(p, &x, 4); break; }
    case TYP_LONG64: case TYP_ULONG64: { KWO_LONG64 x = static_cast<KWO_LONG64>(r); std::memcpy(p, &x, 8); break; }
    case TYP_FLOAT: { float x = static_cast<float>(r); std::memcpy(p, &x, 4); break; }
    case TYP_DOUBLE: std::memcpy(p, &r, 8); break;
    case TYP_COMPLEX: { float x[2] = {static_cast<float>(r), static_cast<float>(v.imag())}; std::memcpy(p, x, 8); break; }
    case TYP_DCOMPLEX: { double x[2] = {r, v.imag()}; std::memcpy(p, x, 16); break; }
    // FAIL() returns from the enclosing function, which works only in a void function; get()
    // returns a value and so falls back to 0 instead.
    default: FAIL() << "type " << t;
  }
}

// Reads one element of type t, integers read as signed like the kernels do.
Cd get(int t, const void *p) {
  switch (t) {
    case TYP_BYTE: { UCHAR x; std::memcpy(&x, p, 1); return x; }
    case TYP_INT: { KWO_INT x; std::memcpy(&x, p, 2); return x; }
    case TYP_UINT: { KWO_UINT x; std::memcpy(&x, p, 2); return x; }
    // Both types read the four bytes as signed, so a stored unsigned 3221225472 comes back as
    // -1073741824. TYP_UINT above stays unsigned.
    case TYP_LONG: case TYP_ULONG: { KWO_LONG x; std::memcpy(&x, p, 4); return x; }
    // A double holds integers exactly only up to 2^53 in magnitude, so 64-bit test values must be
    // small or, like -2^63, exactly representable.
    case TYP_LONG64: case TYP_ULONG64: { KWO_LONG64 x; std::memcpy(&x, p, 8); return static_cast<double>(x); }
    case TYP_FLOAT: { float x; std::memcpy(&x, p, 4); return x; }
    case TYP_DOUBLE: { double x; std::memcpy(&x, p, 8); return x; }
    case TYP_COMPLEX: { float x[2]; std::memcpy(x, p, 8); return Cd(x[0], x[1]); }
    case TYP_DCOMPLEX: { double x[2]; std::memcpy(x, p, 16); return Cd(x[0], x[1]); }
    default: return 0;
  }
}

bool is_float_type(int t) { return t == TYP_FLOAT || t == TYP_DOUBLE || t == TYP_COMPLEX || t == TYP_DCOMPLEX; }
bool is_complex_type(int t) { return t == TYP_COMPLEX || t == TYP_DCOMPLEX; }

// The kernels' records for A (adims) and K (kdims) as CONVOL lays them out.
struct Job {
  // The element type of both the source and the result; ktype is the type in which weights, scale
  // and bias are stored.
  int type;
  int ktype;
  Dims adims, kdims;
  Options opt;
  std::vector<char> src, dst, weights;
  std::vector<int64_t> offsets, dims, lower, upper;
  std::vector<char> bias_store, invalid_store;
  // Holds raw pointers into the vectors above, so the Job must outlive its records and those
  // vectors must not be resized after construction. The run methods work on copies, which leaves
  // base fit for deriving the next record.
  KWO_CONVOL_WORK base;

  Job(int t, Dims a, Dims k, const std::vector<Cd> &data, const std::vector<Cd> &kern, Options o)
      : type(t), ktype(KWO_ConvolKernelType[t]), adims(std::move(a)), kdims(std::move(k)), opt(o) {
    const int esz = KWO_TypeSizeFunc(static_cast<unsigned>(type));
    const int wsz = KWO_TypeSizeFunc(static_cast<unsigned>(ktype));
    int64_t n = product(adims, adims.size());
    src.assign(static_cast<size_t>(n * esz), 0);
    // The fill pattern makes an element the kernel never wrote recognisable; EdgeModeLeavesBorders
    // checks for it byte by byte.
    dst.assign(static_cast<size_t>(n * esz), static_cast<char>(0x5A));
    for (int64_t i = 0; i < n; ++i) put(type, &src[static_cast<size_t>(i * esz)], data[static_cast<size_t>(i)]);
    const size_t nd = kdims.size();
    dims.assign(adims.begin(), adims.end());
    // Entry 0 stays 0 because the borders along a row are given by lead_bytes, n_interior and
    // trail_bytes; only the higher kernel dimensions get bounds here.
    lower.assign(8, 0);
    upper.assign(8, 0);
    for (size_t d = 1; d < nd; ++d) {
      // The interior is the half-open range [lower, upper) where the kernel fits entirely. For an
      // extent of 4 and a kernel extent of 2, centred gives [1, 4), three positions, which is 4 -
      // 2 + 1. Not centred, the kernel reaches backwards only, so upper is the full extent.
      lower[d] = opt.center ? kdims[d] / 2 : kdims[d] - 1;
      upper[d] = opt.center ? adims[d] - (kdims[d] - 1) / 2 : adims[d];
    }
    int64_t kn = product(kdims, nd);
    for (int64_t c = 0; c < kn; ++c) {
      Cd w = kern[static_cast<size_t>(c)];
      if (w == Cd(0)) continue;  // zero kernel values are dropped
      int64_t rest = c, off = 0;
      // Splits the kernel index into coordinates, first dimension fastest, and sums the byte
      // distance from the result element. With 4-byte elements, A {5, 4} and a centred K {3, 2},
      // index 0 gives -1 * 4 - 1 * 20 = -24 and index 4 gives 0. Not centred, index 0 gives 0 and
      // index 4 gives -24.
      for (size_t d = 0; d < nd; ++d) {
        int64_t cd = rest % kdims[d];
        rest /= kdims[d];
        int64_t stride = product(adims, d) * esz;
        off += (opt.center ? cd - kdims[d] / 2 : -cd) * stride;
      }
      // An offset and its weight are appended together, so entry i of one belongs to entry i of
      // the other. The resize below may move the buffer, which is why base.weights is taken only
      // after the loop.
      offsets.push_back(off);
      size_t at = weights.size();
      weights.resize(at + static_cast<size_t>(wsz));
      put(ktype, &weights[at], w);
    }
    // Zeroing sets the start position to the first row and leaves bias and invalid null, which is
    // how a record says that neither was given.
    std::memset(&base, 0, sizeof base);
    base.src = src.data();
    base.dst = dst.data();
    base.weights = weights.data();
    base.n_dim = static_cast<int32_t>(nd);
    base.offsets = offsets.data();
    base.n_weights = offsets.size();
    base.dims = dims.data();
    base.lower = lower.data();
    base.upper = upper.data();
    // The kernel must not be wider than the row, or this difference goes negative and becomes a
    // huge unsigned count. Lead, interior and trail add up to one row: 8 elements with a centred
    // kernel of 4 give 2 + 5 + 1, and not centred 3 + 5 + 0.
    base.n_interior = static_cast<uint64_t>(adims[0] - kdims[0] + 1);
    base.n_rows = static_cast<uint64_t>(n / adims[0]);
    base.row_bytes = static_cast<uint64_t>(adims[0] * esz);
    base.lead_bytes = static_cast<uint64_t>((opt.center ? kdims[0] / 2 : kdims[0] - 1) * esz);
    base.trail_bytes = static_cast<uint64_t>((opt.center ? (kdims[0] - 1) / 2 : 0) * esz);
    base.nan = is_float_type(type) && opt.nan;
    base.edge = opt.edge;
    // Normalising takes effect only when values can be skipped; reference() applies the same
    // condition.
    base.normalize = (opt.has_invalid || base.nan) && opt.normalize;
    // Scale and bias take part in the sum and are stored in the kernel's type, while missing and
    // invalid stand for array elements and use the array's type. Mixing these up would make the
    // kernel read the wrong width.
    put(ktype, &base.scale, opt.scale);
    put(type, &base.missing, opt.missing);
    if (opt.has_bias) {
      // Sixteen bytes hold the widest element, a double complex.
      bias_store.assign(16, 0);
      put(ktype, bias_store.data(), opt.bias);
      base.bias = bias_store.data();
    }
    if (opt.has_invalid) {
      invalid_store.assign(16, 0);
      put(type, invalid_store.data(), opt.invalid);
      base.invalid = invalid_store.data();
    }
  }

  auto kernel() const { return reinterpret_cast<KWO_LONG64 (*)(void *)>(KWO_ConvolKernels[type]); }

  // Pattern (a): one record for the whole array.
  void run_whole() {
    KWO_CONVOL_WORK w = base;
    kernel()(&w);
  }

  // Pattern (b): records of whole rows, each with its own position.
  void run_rows(int parts) {
    const uint64_t rows = base.n_rows;
    // The last record takes the remainder: 4 rows in 3 parts give 1, 1 and 2. With a single row,
    // per is 0, so the first two records have no rows and the kernel must accept that.
    const uint64_t per = rows / static_cast<uint64_t>(parts);
    uint64_t done = 0;
    for (int p = 0; p < parts; ++p) {
      KWO_CONVOL_WORK w = base;
      w.n_rows = p == parts - 1 ? rows - done : per;
      w.src = src.data() + done * base.row_bytes;
      w.dst = dst.data() + done * base.row_bytes;
      uint64_t r = done;
      // Turns the row number into coordinates of dimensions 1 and up, so that the kernel can tell
      // border rows from interior ones. With A {4, 3, 3}, row 3 gives pos[1] = 0 and pos[2] = 1.
      // Only the kernel's dimensions are filled in; a one-dimensional kernel needs none.
      for (int d = 1; d < base.n_dim; ++d) {
        w.pos[d] = static_cast<int64_t>(r % static_cast<uint64_t>(adims[static_cast<size_t>(d)]));
        r /= static_cast<uint64_t>(adims[static_cast<size_t>(d)]);
      }
      kernel()(&w);
      done += w.n_rows;
    }
  }

  // Pattern (c): one row split into parts, with border records around it.
  void run_single_row(int parts) {
    const uint64_t esz = static_cast<uint64_t>(KWO_TypeSizeFunc(static_cast<unsigned>(type)));
    // Writes only the leading border: with no interior and no trailing bytes, nothing else of the
    // row remains. The caller must pass an array of one row, since n_rows is taken over from base.
    KWO_CONVOL_WORK lead = base;
    lead.n_interior = 0;
    lead.trail_bytes = 0;
    kernel()(&lead);
    const uint64_t per = base.n_interior / static_cast<uint64_t>(parts);
    uint64_t done = 0;
    for (int p = 0; p < parts; ++p) {
      KWO_CONVOL_WORK w = base;
      w.n_rows = 1;
      // The parts cover interior elements only, so they carry no border of their own. Their src
      // still points into the whole array, because the weights' offsets reach before and after the
      // part. An interior of 5 in 2 parts is split into 2 and 3.
      w.lead_bytes = w.trail_bytes = 0;
      w.edge = 0;
      w.n_interior = p == parts - 1 ? base.n_interior - done : per;
      w.row_bytes = w.n_interior * esz;
      w.src = src.data() + base.lead_bytes + done * esz;
      w.dst = dst.data() + base.lead_bytes + done * esz;
      kernel()(&w);
      done += w.n_interior;
    }
    KWO_CONVOL_WORK trail = base;
    trail.n_interior = 0;
    trail.lead_bytes = 0;
    // After the loop done equals n_interior, so this is the first element past the interior, and
    // the record's row shrinks to the trailing border.
    trail.src = src.data() + base.lead_bytes + done * esz;
    trail.dst = dst.data() + base.lead_bytes + done * esz;
    trail.row_bytes = base.trail_bytes;
    kernel()(&trail);
  }

  Cd result(int64_t i) const {
    return get(type, &dst[static_cast<size_t>(i * KWO_TypeSizeFunc(static_cast<unsigned>(type)))]);
  }
};

// Stores a reference result by the type's rule (clamping or wrapping).
Cd store_rule(int t, Cd v) {
  // Bytes, ints and uints clamp, and single precision rounds. The wider integers pass through
  // unchanged, so the reference holds for them only while results fit the type; KnownCases covers
  // their overflow.
  double r = v.real();
  switch (t) {
    case TYP_BYTE: return std::min(255.0, std::max(0.0, r));
    case TYP_INT: return std::min(32767.0, std::max(-32768.0, r));
    case TYP_UINT: return std::min(65535.0, std::max(0.0, r));
    case TYP_FLOAT: return static_cast<double>(static_cast<float>(r));
    case TYP_COMPLEX: return Cd(static_cast<float>(r), static_cast<float>(v.imag()));
    default: return v;
  }
}

// Naive reference: the definition of every result element.
std::vector<Cd> reference(int t, const Dims &adims, const Dims &kdims, const std::vector<Cd> &data,
                          const std::vector<Cd> &kern, const Options &o) {
  const bool floating = is_float_type(t), integer = !floating;
  const bool nan = floating && o.nan;
  const bool skipping = o.has_invalid || nan;
  const bool normalize = skipping && o.normalize;
  // The largest value of the unsigned narrow types, used below to shift normalised results into
  // range. For other types it is 0 and the shift vanishes.
  const double m = t == TYP_BYTE ? 255 : (t == TYP_UINT ? 65535 : 0);
  // Integer division truncates toward zero. Complex values are divided by the real part of the
  // divisor only, so (4, 6) over (2, 5) gives (2, 3).
  auto div = [&](Cd a, Cd b) -> Cd {
    if (!integer) return is_complex_type(t) ? Cd(a.real() / b.real(), a.imag() / b.real()) : a / b;
    return std::trunc(a.real() / b.real());
  };
  Cd border = 0;
  if (o.has_bias) {
    border = o.bias;
    // The border takes the low bits of the bias, unlike computed results, which clamp. A byte bias
    // of 300 leaves 44 in the border while the interior saturates at 255.
    if (t == TYP_BYTE) border = static_cast<double>(static_cast<int64_t>(o.bias.real()) & 0xFF);
    if (t == TYP_INT) border = static_cast<double>(static_cast<KWO_INT>(static_cast<int64_t>(o.bias.real()) & 0xFFFF));
    if (t == TYP_UINT) border = static_cast<double>(static_cast<int64_t>(o.bias.real()) & 0xFFFF);
  }
  const size_t nd = kdims.size();
  const int64_t n = product(adims, adims.size()), kn = product(kdims, nd);
  std::vector<Cd> out(static_cast<size_t>(n));
  for (int64_t x = 0; x < n; ++x) {
    std::vector<int64_t> xi(adims.size());
    int64_t rest = x;
    for (size_t d = 0; d < adims.size(); ++d) {
      xi[d] = rest % adims[d];
      rest /= adims[d];
    }
    bool inside = true;
    // Only the kernel's dimensions can put an element in the border; further array dimensions are
    // simply repeated over.
    for (size_t d = 0; d < nd; ++d) {
      int64_t lo = o.center ? kdims[d] / 2 : kdims[d] - 1;
      int64_t hi = o.center ? adims[d] - (kdims[d] - 1) / 2 : adims[d];
      if (xi[d] < lo || xi[d] >= hi) inside = false;
    }
    if (!inside) {
      // With edge set, (-1, -1) is a marker for elements the kernel must not touch, not an
      // expected value. expect_match skips it and EdgeModeLeavesBorders uses it to find the
      // border.
      out[static_cast<size_t>(x)] = o.edge ? Cd(-1, -1) : border;
      continue;
    }
    Cd s = 0, norm = 0, neg = 0;
    bool any = false;
    for (int64_t c = 0; c < kn; ++c) {
      Cd w = kern[static_cast<size_t>(c)];
      if (w == Cd(0)) continue;
      int64_t r2 = c, at = 0, stride = 1;
      // Builds the index of the source element from shifted coordinates, with stride growing by
      // each extent. Dimensions beyond the kernel's get no shift.
      for (size_t d = 0; d < adims.size(); ++d) {
        int64_t cd = d < nd ? r2 % kdims[d] : 0;
        if (d < nd) r2 /= kdims[d];
        int64_t shift = d < nd ? (o.center ? cd - kdims[d] / 2 : -cd) : 0;
        at += (xi[d] + shift) * stride;
        stride *= adims[d];
      }
      Cd v = data[static_cast<size_t>(at)];
      // Infinities are skipped along with NaN, and a complex value is dropped if either part is
      // not finite.
      if (nan && !(std::isfinite(v.real()) && std::isfinite(v.imag()))) continue;
      if (o.has_invalid && v == o.invalid) continue;
      any = true;
      s += w * v;
      norm += std::abs(w);
      if (w.real() < 0) neg += std::abs(w);
    }
    Cd r;
    // Zero weights never set any, so an all-zero kernel yields missing here, while the plain form
    // yields 0 plus the bias.
    if (skipping && !any) {
      r = o.missing;
    } else if (normalize) {
      r = s;
      if (norm != Cd(0)) r = div(s, norm);
      // Negative weights can pull the sum below 0, so the result is raised by their share of the
      // full range. For {10, 20, 30} with {-1, 2, -1} the sum is 0, norm 4 and neg 2, giving 255 *
      // 2 / 4 = 127 after truncation. The quotients are truncated separately: if the first value
      // is skipped, 10 / 3 + 255 / 3 gives 3 + 85 = 88.
      if (integer && o.has_bias) r += norm != Cd(0) ? div(m * neg, norm) : m * neg;
      if (!integer && o.has_bias) r += o.bias;
    } else {
      r = s;
      if (o.scale != Cd(0)) r = div(s, o.scale);
      // The bias is added after the division and is not scaled. It can be added unconditionally
      // because it stays 0 unless set.
      r += o.bias;
    }
    out[static_cast<size_t>(x)] = store_rule(t, r);
  }
  return out;
}

// Source values of a test array: small, mixed in sign where the type allows.
std::vector<Cd> make_data(int t, int64_t n, bool with_specials) {
  std::vector<Cd> d(static_cast<size_t>(n));
  // A fixed seed per type makes the data the same in each run, so a failure can be repeated.
  uint32_t s = 7u + static_cast<uint32_t>(t);
  for (int64_t i = 0; i < n; ++i) {
    s = s * 1103515245u + 12345u;
    int v = static_cast<int>((s >> 16) % 200);
    // Only bytes and uints stay non-negative, 0 to 199. The wider unsigned types get -100 to 99
    // like the signed ones, since get() reads them as signed.
    bool sign = !(t == TYP_BYTE || t == TYP_UINT);
    double x = sign ? v - 100 : v;
    Cd val = x;
    if (is_complex_type(t)) val = Cd(x, static_cast<double>(static_cast<int>((s >> 8) % 21) - 10));
    // Quarters are exact in binary, so the fractions add no rounding error of their own.
    if (t == TYP_FLOAT || t == TYP_DOUBLE) val = x / 4;
    if (with_specials && i % 5 == 2) val = std::numeric_limits<double>::quiet_NaN();
    // Where both conditions hold, as at i = 17, the infinity replaces the NaN.
    if (with_specials && i % 7 == 3) val = std::numeric_limits<double>::infinity();
    d[static_cast<size_t>(i)] = val;
  }
  return d;
}

std::vector<Cd> make_kernel(int t, int64_t n) {
  std::vector<Cd> k(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    // The sequence runs 0, -2, 3, 1, -1, -3, 2 and repeats. A one-element kernel of a real type is
    // therefore just 0, which gives a record without any weights.
    int v = static_cast<int>((i * 5 + 3) % 7) - 3;  // includes 0 and negatives
    k[static_cast<size_t>(i)] = is_complex_type(t) ? Cd(v, (i % 3) - 1) : Cd(v);
  }
  return k;
}

void expect_match(const Job &job, const std::vector<Cd> &ref, const char *what) {
  const bool single = job.type == TYP_FLOAT || job.type == TYP_COMPLEX;
  for (size_t i = 0; i < ref.size(); ++i) {
    Cd got = job.result(static_cast<int64_t>(i)), want = ref[i];
    if (job.opt.edge && want == Cd(-1, -1)) continue;  // border left to the caller
    auto same = [&](double g, double w) {
      if (std::isnan(w)) return std::isnan(g);
      // The tolerance is relative above 1 and absolute below it. For the integer values compared
      // here it is far less than 1, so they must match exactly.
      double tol = single ? 1e-5 * std::max(1.0, std::fabs(w)) : 1e-12 * std::max(1.0, std::fabs(w));
      return std::fabs(g - w) <= tol;
    };
    EXPECT_TRUE(same(got.real(), want.real()) && same(got.imag(), want.imag()))
        << what << " type " << job.type << " element " << i << ": got " << got << " want " << want;
  }
}

const int kTypes[] = {TYP_BYTE, TYP_INT, TYP_LONG, TYP_FLOAT, TYP_DOUBLE, TYP_COMPLEX,
                      TYP_DCOMPLEX, TYP_UINT, TYP_ULONG, TYP_LONG64, TYP_ULONG64};

// The kernel's extents must not exceed the array's, and it may have fewer dimensions. {3, 3} with
// {3, 3} leaves a single interior element.
struct Shape {
  Dims a, k;
};
const Shape kShapes[] = {{{7}, {3}}, {{8}, {4}}, {{6}, {1}}, {{5, 4}, {3, 2}},
                         {{6, 5}, {3}}, {{4, 3, 3}, {2, 2, 2}}, {{5, 4}, {1, 1}}, {{3, 3}, {3, 3}}};

TEST(Convol, TableSharesKernelsByWidth) {
  EXPECT_EQ(KWO_ConvolKernels[TYP_ULONG], KWO_ConvolKernels[TYP_LONG]);
  EXPECT_EQ(KWO_ConvolKernels[TYP_ULONG64], KWO_ConvolKernels[TYP_LONG64]);
  for (int t : {TYP_UNDEFINED, TYP_STRING, TYP_STRUCT, TYP_POINTER, TYP_OBJREF}) {
    EXPECT_EQ(KWO_ConvolKernels[t], nullptr) << t;
    EXPECT_EQ(KWO_ConvolKernelType[t], 0) << t;
  }
  EXPECT_EQ(KWO_ConvolKernelType[TYP_UINT], TYP_LONG);
  EXPECT_EQ(KWO_ConvolKernelType[TYP_ULONG64], TYP_LONG64);
  EXPECT_EQ(KWO_ConvolKernelType[TYP_DCOMPLEX], TYP_DCOMPLEX);
}

// Every type, every shape, centred or not, plain and with scale and bias,
// in one record, split by rows and (for one row) split along the row.
TEST(Convol, MatchesNaiveReference) {
  for (int t : kTypes) {
    for (const Shape &sh : kShapes) {
      for (int variant = 0; variant < 4; ++variant) {
        Options o;
        // Bit 0 of the variant picks centring; variants 2 and 3 add a scale and a bias.
        o.center = variant % 2 == 0;
        if (variant >= 2) {
          o.scale = 2;
          o.has_bias = true;
          o.bias = is_complex_type(t) ? Cd(3, -1) : Cd(3);
        }
        int64_t n = product(sh.a, sh.a.size());
        auto data = make_data(t, n, false);
        auto kern = make_kernel(t, product(sh.k, sh.k.size()));
        auto ref = reference(t, sh.a, sh.k, data, kern, o);
        Job whole(t, sh.a, sh.k, data, kern, o);
        whole.run_whole();
        expect_match(whole, ref, "whole");
        // Each pattern gets a fresh Job, so results left by an earlier run cannot hide an element
        // that this one fails to write.
        Job rows(t, sh.a, sh.k, data, kern, o);
        rows.run_rows(3);
        expect_match(rows, ref, "rows");
        if (sh.a.size() == 1) {
          Job row(t, sh.a, sh.k, data, kern, o);
          row.run_single_row(2);
          expect_match(row, ref, "single row");
        }
      }
    }
  }
}

// Skipping form: invalid values, non-finite values, normalisation, missing.
TEST(Convol, SkippingMatchesNaiveReference) {
  for (int t : kTypes) {
    for (const Shape &sh : kShapes) {
      for (int variant = 0; variant < 4; ++variant) {
        Options o;
        o.normalize = variant & 1;
        bool floating = is_float_type(t);
        o.nan = floating && (variant & 2);
        // One of the two reasons to skip is active in every variant, which keeps the test on the
        // skipping form. Integer types have no NaN and use the invalid value throughout.
        o.has_invalid = !o.nan;
        int64_t n = product(sh.a, sh.a.size());
        auto data = make_data(t, n, o.nan);
        if (o.has_invalid) {
          o.invalid = data[1];
          // Spreads the invalid value to every fourth element, so that sums lose some of their
          // terms and not just one.
          for (size_t i = 0; i < data.size(); i += 4) data[i] = o.invalid;
        }
        o.missing = floating ? Cd(-9, is_complex_type(t) ? -9 : 0) : Cd(77);
        // The bias value stays 0; setting the flag is enough to enable the offset that keeps
        // normalised negative sums in the unsigned range.
        if (o.normalize && (t == TYP_BYTE || t == TYP_UINT)) o.has_bias = true;
        auto kern = make_kernel(t, product(sh.k, sh.k.size()));
        auto ref = reference(t, sh.a, sh.k, data, kern, o);
        Job whole(t, sh.a, sh.k, data, kern, o);
        whole.run_whole();
        expect_match(whole, ref, "skipping");
      }
    }
  }
}

TEST(Convol, EdgeModeLeavesBorders) {
  for (int t : kTypes) {
    Options o;
    o.edge = 1;
    o.has_bias = true;
    // A nonzero bias would show up in the border if edge mode still filled it. Of the 24 elements,
    // 8 are interior and 16 must keep the fill pattern.
    o.bias = 5;
    Dims a{6, 4}, k{3, 3};
    auto data = make_data(t, 24, false);
    auto kern = make_kernel(t, 9);
    Job job(t, a, k, data, kern, o);
    job.run_rows(2);
    auto ref = reference(t, a, k, data, kern, o);
    expect_match(job, ref, "edge interior");
    const size_t esz = static_cast<size_t>(KWO_TypeSizeFunc(static_cast<unsigned>(t)));
    for (int64_t i = 0; i < 24; ++i) {
      if (ref[static_cast<size_t>(i)] != Cd(-1, -1)) continue;
      for (size_t b = 0; b < esz; ++b)
        EXPECT_EQ(job.dst[static_cast<size_t>(i) * esz + b], static_cast<char>(0x5A)) << "border " << i;
    }
  }
}

// One-dimensional cases with known answers.
struct Case {
  const char *what;
  int type;
  std::vector<Cd> data, kern;
  Options opt;
  std::vector<Cd> want;
};

// The keys nan and normalize act by their presence and ignore the value given. An unknown key is
// ignored without notice, so a misspelt one leaves its option at the default.
Options with(std::initializer_list<std::pair<const char *, Cd>> kv, bool center = true) {
  Options o;
  o.center = center;
  for (auto &p : kv) {
    std::string k = p.first;
    if (k == "scale") o.scale = p.second;
    if (k == "bias") { o.has_bias = true; o.bias = p.second; }
    if (k == "invalid") { o.has_invalid = true; o.invalid = p.second; }
    if (k == "nan") o.nan = true;
    if (k == "normalize") o.normalize = true;
    if (k == "missing") o.missing = p.second;
  }
  return o;
}

TEST(Convol, KnownCases) {
  const double nanv = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const Cd nan2(nanv, nanv);
  // The expected values are worked out by hand, independently of reference(). They include results
  // it does not model: 1073741824 * 2 wraps to -2147483648, and the most negative integer divided
  // by -1 stays as it is.
  const std::vector<Case> cases = {
      {"byte mean", TYP_BYTE, {10, 20, 30, 40, 50}, {1, 1, 1}, with({{"scale", 3}}), {0, 20, 30, 40, 0}},
      {"byte not centred", TYP_BYTE, {10, 20, 30, 40, 50}, {1, 1, 1}, with({{"scale", 3}}, false), {0, 0, 20, 30, 40}},
      {"byte difference", TYP_BYTE, {0, 100, 50}, {-1, 0, 1}, with({}), {0, 50, 0}},
      {"byte clamps low", TYP_BYTE, {50, 100, 0}, {-1, 0, 1}, with({}), {0, 0, 0}},
      {"byte clamps high", TYP_BYTE, {200, 200, 200}, {1, 1, 1}, with({}), {0, 255, 0}},
      {"byte bias border", TYP_BYTE, {1, 2, 3}, {1, 1, 1}, with({{"bias", 300}}), {44, 255, 44}},
      {"int clamps", TYP_INT, {20000, -20000}, {2}, with({}), {32767, -32768}},
      {"uint clamps", TYP_UINT, {60000, 5}, {2}, with({}), {65535, 10}},
      {"uint negative", TYP_UINT, {5}, {-1}, with({}), {0}},
      {"long wraps", TYP_LONG, {1073741824.0}, {2}, with({}), {-2147483648.0}},
      {"ulong read signed", TYP_ULONG, {3221225472.0}, {1}, with({{"scale", 2}}), {-536870912.0}},
      {"float nan", TYP_FLOAT, {1, nanv, 3}, {1, 1, 1}, with({{"nan", 0}}), {0, 4, 0}},
      {"float nan normalised", TYP_FLOAT, {1, nanv, 3}, {1, 1, 1}, with({{"nan", 0}, {"normalize", 0}}), {0, 2, 0}},
      {"float infinity skipped", TYP_FLOAT, {inf, 2, 3}, {1, 1, 1}, with({{"nan", 0}}), {0, 5, 0}},
      {"all skipped gives missing", TYP_DOUBLE, {nanv, nanv, inf}, {1, 1, 1}, with({{"nan", 0}, {"missing", nanv}}), {0, nanv, 0}},
      {"long invalid normalised", TYP_LONG, {5, -1, 7}, {1, 1, 1}, with({{"invalid", -1}, {"normalize", 0}}), {0, 6, 0}},
      {"byte dynamic bias", TYP_BYTE, {10, 20, 30}, {-1, 2, -1}, with({{"invalid", 99}, {"normalize", 0}, {"bias", 0}}), {0, 127, 0}},
      {"byte dynamic bias skip", TYP_BYTE, {99, 20, 30}, {-1, 2, -1}, with({{"invalid", 99}, {"normalize", 0}, {"bias", 0}}), {0, 88, 0}},
      {"zero kernel plain", TYP_LONG, {1, 2, 3}, {0, 0, 0}, with({}), {0, 0, 0}},
      {"zero kernel skipping", TYP_LONG, {1, 2, 3}, {0, 0, 0}, with({{"invalid", 9}, {"missing", 5}}), {0, 5, 0}},
      {"nan scale", TYP_DOUBLE, {1, 2}, {1}, with({{"scale", nanv}}), {nanv, nanv}},
      {"complex product", TYP_COMPLEX, {Cd(1, 1)}, {Cd(0, 1)}, with({}), {Cd(-1, 1)}},
      {"complex scale real part", TYP_DCOMPLEX, {Cd(4, 6)}, {1}, with({{"scale", Cd(2, 5)}}), {Cd(2, 3)}},
      {"long most negative by -1", TYP_LONG, {-2147483648.0}, {1}, with({{"scale", -1}}), {-2147483648.0}},
      {"long64 most negative by -1", TYP_LONG64, {-9223372036854775808.0}, {1}, with({{"scale", -1}}), {-9223372036854775808.0}},
  };
  for (const Case &c : cases) {
    Dims a{static_cast<int64_t>(c.data.size())}, k{static_cast<int64_t>(c.kern.size())};
    Job job(c.type, a, k, c.data, c.kern, c.opt);
    job.run_whole();
    for (size_t i = 0; i < c.want.size(); ++i) {
      Cd got = job.result(static_cast<int64_t>(i)), want = c.want[i];
      // The comparison is exact, without a tolerance. NaN needs its own test because it never
      // equals itself.
      bool ok = std::isnan(want.real()) ? std::isnan(got.real()) : got == want;
      if (std::isnan(want.imag())) ok = ok && std::isnan(got.imag());
      EXPECT_TRUE(ok) << c.what << " element " << i << ": got " << got << " want " << want;
    }
  }
}

}  // namespace
