// IMAGE_STATISTICS: count, sum, sum of squares, extremes, mean, variance and
// standard deviation of an array in one pass, under a mask, weights, labels or
// a lookup table. The variance is accumulated about the first counted value
// (of each label), so a large mean does not cancel it, and never answers
// below 0.
#include <cmath>
#include <cstring>

#include "image/image_int.h"

using namespace kwo_image;

namespace {

// KWO_KWProcessByOffset fills this struct through the offsets in g_stat_kw, so each field's type
// has to match its table entry: KWO_LONG for TYP_LONG, float for TYP_FLOAT, a KWO_VARIABLE pointer
// for the OUTKW rows. A null pointer means that keyword was not passed.
struct StatKw {
  int free_required;
  KWO_LONG vector;
  KWO_LONG weighted;
  KWO_LONG labeled;
  float background;
  KWO_VARIABLE *data_sum, *lut, *mask, *maximum, *mean, *minimum, *stddev, *sum_sq, *variance, *count,
      *weight_sum;
};

#define OUTKW(name, field) {name, TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_IM_OFF(StatKw, field)}
// LUT and MASK use the same row form as the outputs because they too arrive as variable pointers,
// although the routine only reads them. Entries stand in alphabetical order and the null name ends
// the list.
KWO_KWDEF g_stat_kw[] = {
    {"BACKGROUND", TYP_FLOAT, 1, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(StatKw, background)},
    OUTKW("COUNT", count),
    OUTKW("DATA_SUM", data_sum),
    {"LABELED", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(StatKw, labeled)},
    OUTKW("LUT", lut),
    OUTKW("MASK", mask),
    OUTKW("MAXIMUM", maximum),
    OUTKW("MEAN", mean),
    OUTKW("MINIMUM", minimum),
    OUTKW("STDDEV", stddev),
    OUTKW("SUM_OF_SQUARES", sum_sq),
    OUTKW("VARIANCE", variance),
    {"VECTOR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(StatKw, vector)},
    {"WEIGHTED", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(StatKw, weighted)},
    OUTKW("WEIGHT_SUM", weight_sum),
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef OUTKW

bool value_type_ok(int t) {
  return t == TYP_BYTE || t == TYP_INT || t == TYP_LONG || t == TYP_FLOAT || t == TYP_DOUBLE || t == TYP_UINT ||
         t == TYP_ULONG;
}

// Callers test the type with value_type_ok first, since the default branch reads anything it does
// not list as double.
double read_value(int t, const char *base, KWO_MEMINT i) {
  switch (t) {
    case TYP_BYTE:
      return reinterpret_cast<const UCHAR *>(base)[i];
    case TYP_INT:
      return reinterpret_cast<const KWO_INT *>(base)[i];
    case TYP_UINT:
      return reinterpret_cast<const KWO_UINT *>(base)[i];
    case TYP_LONG:
      return reinterpret_cast<const KWO_LONG *>(base)[i];
    case TYP_ULONG:
      return reinterpret_cast<const KWO_ULONG *>(base)[i];
    case TYP_FLOAT:
      return reinterpret_cast<const float *>(base)[i];
    default:
      return reinterpret_cast<const double *>(base)[i];
  }
}

// A LUT index: the data element read as an unsigned integer of its width.
uint64_t read_index(int t, const char *base, KWO_MEMINT i) {
  // Signed types are read through their unsigned twins, so an index of -1 turns into the largest
  // value of that type and is caught by the single upper bound test in value_of.
  switch (t) {
    case TYP_BYTE:
      return reinterpret_cast<const UCHAR *>(base)[i];
    case TYP_INT:
    case TYP_UINT:
      return reinterpret_cast<const KWO_UINT *>(base)[i];
    default:
      return reinterpret_cast<const KWO_ULONG *>(base)[i];
  }
}

// Running statistics of one set: plain sums for DATA_SUM and SUM_OF_SQUARES,
// shifted sums about the first value for the variance.
struct Acc {
  // All-zero bytes are a valid empty set (seen false, n 0); the labeled path relies on this when
  // it clears whole blocks with memset.
  double s, q, ds, dq, shift;
  float mn, mx;
  uint64_t n;
  bool seen;
  void add(double v) {
    // Extremes are compared and kept as float, the type in which they are returned, while the sums
    // stay in double.
    const float f = static_cast<float>(v);
    if (!seen) {
      seen = true;
      mn = mx = f;
      // The first value becomes the origin for ds and dq and must be set before d is computed
      // below. It contributes 0 to both.
      shift = v;
    } else if (mn > f) {
      mn = f;
    } else if (f > mx) {
      mx = f;
    }
    n++;
    s += v;
    q += v * v;
    const double d = v - shift;
    ds += d;
    dq += d * d;
  }
  float data_sum() const { return static_cast<float>(s); }
  // The sum is narrowed to float before dividing, so the mean follows from the DATA_SUM that is
  // returned. An empty set gives 0.
  float mean() const { return n ? static_cast<float>(static_cast<double>(static_cast<float>(s)) / n) : 0.0f; }
  float variance() const {
    // One value would make the divisor (n - 1) * n zero.
    if (n <= 1) return 0;
    const double nn = static_cast<double>(n);
    // For 10, 12, 14 the shift is 10, ds is 0+2+4 = 6 and dq is 0+4+16 = 20, so num is 3*20 - 36 =
    // 24 and the variance is 24 / (2*3) = 4.
    const float num = static_cast<float>(nn * dq - ds * ds);
    const float v = static_cast<float>(num / ((nn - 1) * nn));
    // Rounding can push num slightly below 0; clamping here keeps the square root taken by the
    // callers valid.
    return v > 0 ? v : 0.0f;
  }
};

// Every element counted in order, read in its own type (no mask, no LUT).
template <typename E>
void add_all(const char *base, KWO_MEMINT n, Acc &acc, float &wsum) {
  const E *d = reinterpret_cast<const E *>(base);
  for (KWO_MEMINT i = 0; i < n; i++) {
    acc.add(static_cast<double>(d[i]));
    wsum += 1.0f;
  }
}

// An unsupported type returns false with acc and wsum untouched, so the caller can fall through to
// its general loop, where value_of reports the type.
bool add_all_typed(int t, const char *base, KWO_MEMINT n, Acc &acc, float &wsum) {
  switch (t) {
    case TYP_BYTE:
      add_all<UCHAR>(base, n, acc, wsum);
      return true;
    case TYP_INT:
      add_all<KWO_INT>(base, n, acc, wsum);
      return true;
    case TYP_UINT:
      add_all<KWO_UINT>(base, n, acc, wsum);
      return true;
    case TYP_LONG:
      add_all<KWO_LONG>(base, n, acc, wsum);
      return true;
    case TYP_ULONG:
      add_all<KWO_ULONG>(base, n, acc, wsum);
      return true;
    case TYP_FLOAT:
      add_all<float>(base, n, acc, wsum);
      return true;
    case TYP_DOUBLE:
      add_all<double>(base, n, acc, wsum);
      return true;
    default:
      return false;
  }
}

void store_float(KWO_VARIABLE *var, float v) {
  if (!var) return;
  KWO_VARIABLE *t = KWO_GettmpFloat(v);
  KWO_VarCopy(t, var);
}

void image_statistics(int argc, KWO_VARIABLE *argv[], char *argk) {
  StatKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_stat_kw, pargs, 1, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  KWO_VARIABLE *data = pargs[0];
  if (!(data->flags & VAR_NOT_SCALAR)) KWO_MessageVE_NOTARRAY(data, MSG_LONGJMP);
  require_numeric(data, false);
  const KWO_ARRAY *a = data->value.arr;
  // vtype is the type of the values being summed: that of the data, or that of the table once a
  // LUT is given. The data type then only governs how indices are read.
  int vtype = data->type;
  const char *lut = nullptr;
  KWO_MEMINT nlut = 0;
  if (kw.lut) {
    if (!(kw.lut->flags & VAR_NOT_SCALAR)) KWO_MessageVE_NOTARRAY(kw.lut, MSG_LONGJMP);
    require_numeric(kw.lut, false);
    if (kw.lut->value.arr->n_dim > 1) KWO_Message(KWO_M_ARRAY_MUSTBEND, MSG_LONGJMP, 1, "LUT");
    vtype = kw.lut->type;
    lut = reinterpret_cast<const char *>(kw.lut->value.arr->data);
    nlut = kw.lut->value.arr->n_elts;
  }
  // The per-label path produces no weight sum, so these combinations are refused up front.
  if (kw.labeled && (kw.weighted || kw.weight_sum)) KWO_Message(KWO_M_IMGSTATS_ISLABELWEIGHTS, MSG_LONGJMP);
  // With VECTOR the first dimension holds the components of a pixel: 3 x 100 x 50 data gives comps
  // 3 and pixels 5000. The components share one mask entry and go into the same accumulator; they
  // do not get separate statistics.
  const KWO_MEMINT comps = kw.vector ? a->dim[0] : 1;
  const KWO_MEMINT pixels = a->n_elts / comps;
  TmpGuard gm;
  const char *mask = nullptr;
  // The mask is converted once to the type its role needs, and mask_at must read it back with the
  // same type. Weights are therefore whole numbers.
  const int mtype = kw.labeled ? TYP_ULONG : (kw.weighted ? TYP_UINT : TYP_BYTE);
  if (kw.mask) {
    bool ok = (kw.mask->flags & VAR_NOT_SCALAR) && kw.mask->type != TYP_UNDEFINED;
    if (ok) {
      const KWO_ARRAY *m = kw.mask->value.arr;
      // Under VECTOR the mask has no component dimension, so its dimension d is matched with data
      // dimension d + 1: a 100 x 50 mask fits 3 x 100 x 50 data.
      const int off = kw.vector ? 1 : 0;
      ok = m->n_dim == a->n_dim - off;
      for (int d = 0; ok && d < m->n_dim; d++) ok = m->dim[d] == a->dim[d + off];
      // One-dimensional VECTOR data is a single pixel, so a mask of one element is accepted in
      // place of the dimension match.
      if (kw.vector && a->n_dim == 1) ok = m->n_elts == 1;
    }
    if (!ok) KWO_Message(KWO_M_IMGSTATS_ISBADMASKDIMS, MSG_LONGJMP);
    require_numeric(kw.mask, false);
    KWO_VARIABLE *mc = gm.keep(KWO_VarTypeConvert(kw.mask, mtype), kw.mask);
    mask = reinterpret_cast<const char *>(mc->value.arr->data);
  }
  KWO_VARIABLE *outs[] = {kw.data_sum, kw.maximum, kw.mean,  kw.minimum,   kw.stddev,
                          kw.sum_sq,   kw.variance, kw.count, kw.weight_sum};
  // Outputs are checked before any element is read, so an expression or constant passed as an
  // output stops the call before the work starts.
  for (KWO_VARIABLE *o : outs)
    if (o && (o->flags & (VAR_CONSTANT | VAR_TEMPORARY))) KWO_MessageVE_NOEXPR(o, MSG_LONGJMP);

  const char *d = reinterpret_cast<const char *>(a->data);
  // Reads element i as a value; false after a return-action data message.
  auto value_of = [&](KWO_MEMINT i, double *v) {
    if (lut) {
      const int dt = data->type;
      if (dt == TYP_FLOAT || dt == TYP_DOUBLE) {
        KWO_Message(KWO_M_IMGSTATS_ISLUTNONINT, MSG_RET);
        return false;
      }
      if (dt != TYP_BYTE && dt != TYP_INT && dt != TYP_UINT && dt != TYP_LONG && dt != TYP_ULONG) {
        KWO_Message(KWO_M_IMGSTATS_ISBADTYPE, MSG_RET, "DATA");
        return false;
      }
      const uint64_t idx = read_index(dt, d, i);
      // A table of 256 entries accepts 0 to 255. The test runs for each element as it is read, so
      // an index in a masked-out pixel is not reported.
      if (idx >= static_cast<uint64_t>(nlut)) {
        KWO_Message(KWO_M_IMGSTATS_ISLUTOUT, MSG_RET);
        return false;
      }
      if (!value_type_ok(vtype)) {
        KWO_Message(KWO_M_IMGSTATS_ISBADTYPE, MSG_RET, "DATA/LUT");
        return false;
      }
      *v = read_value(vtype, lut, static_cast<KWO_MEMINT>(idx));
      return true;
    }
    if (!value_type_ok(vtype)) {
      KWO_Message(KWO_M_IMGSTATS_ISBADTYPE, MSG_RET, "DATA/LUT");
      return false;
    }
    *v = read_value(vtype, d, i);
    return true;
  };
  auto mask_at = [&](KWO_MEMINT p) -> double {
    // Without a mask each pixel has weight 1, which lets the loops below run unchanged.
    if (!mask) return 1;
    if (mtype == TYP_ULONG) return reinterpret_cast<const KWO_ULONG *>(mask)[p];
    if (mtype == TYP_UINT) return reinterpret_cast<const KWO_UINT *>(mask)[p];
    return reinterpret_cast<const UCHAR *>(mask)[p];
  };

  if (!kw.labeled) {
    Acc acc{};
    float wsum = 0;
    // When neither mask nor table applies, the typed loop does all the work and fast stops the
    // general loop from counting the elements again.
    const bool fast = !mask && !lut && add_all_typed(vtype, d, a->n_elts, acc, wsum);
    for (KWO_MEMINT p = 0; !fast && p < pixels; p++) {
      const double m = mask_at(p);
      if (m == 0) continue;
      for (KWO_MEMINT c = 0; c < comps; c++) {
        double v;
        if (!value_of(p * comps + c, &v)) return;
        // Acc sees the product, so a value of 4 with weight 3 adds 12 to the sum, 144 to the sum
        // of squares and 1 to the count, and competes as 12 for the extremes.
        if (kw.weighted) v *= m;
        acc.add(v);
        wsum += static_cast<float>(m);
      }
    }
    const float var = acc.variance();
    store_float(kw.data_sum, acc.data_sum());
    store_float(kw.mean, acc.mean());
    store_float(kw.variance, var);
    store_float(kw.stddev, std::sqrt(var));
    store_float(kw.sum_sq, static_cast<float>(acc.q));
    store_float(kw.minimum, acc.n ? acc.mn : 0.0f);
    store_float(kw.maximum, acc.n ? acc.mx : 0.0f);
    store_float(kw.weight_sum, wsum);
    if (kw.count) KWO_VarCopy(KWO_GettmpULong(static_cast<KWO_ULONG>(acc.n)), kw.count);
    return;
  }

  // Per label: vectors grown geometrically from sqrt(element count) entries.
  KWO_MEMINT cap = static_cast<KWO_MEMINT>(std::sqrt(static_cast<double>(a->n_elts)));
  if (cap < 1) cap = 1;
  KWO_MEMINT base = cap, top = -1;
  TmpGuard gacc;
  Acc *accs = scratch<Acc>(gacc, cap);
  std::memset(static_cast<void *>(accs), 0, static_cast<size_t>(cap) * sizeof(Acc));
  for (KWO_MEMINT p = 0; p < pixels; p++) {
    const KWO_MEMINT L = static_cast<KWO_MEMINT>(mask_at(p));
    if (L >= cap) {
      // L is at least cap and base at least 1, so the new size exceeds both L and the old
      // capacity. For 100 elements cap starts at 10; label 25 gives 2*10 + 25 = 45 entries, and
      // base becomes 20 for the next growth.
      const KWO_MEMINT ncap = 2 * base + L;
      TmpGuard gn;
      Acc *n = scratch<Acc>(gn, ncap);
      std::memset(static_cast<void *>(n), 0, static_cast<size_t>(ncap) * sizeof(Acc));
      std::memcpy(static_cast<void *>(n), accs, static_cast<size_t>(cap) * sizeof(Acc));
      // The old block is released only after its entries are copied. gacc then takes over the new
      // one, and clearing gn.v keeps the inner guard from releasing it at the end of this scope.
      KWO_Deltmp(gacc.v);
      gacc.v = gn.v;
      gn.v = nullptr;
      accs = n;
      cap = ncap;
      base *= 2;
    }
    // Label 0 is a set of its own here, not a pixel to skip.
    if (L > top) top = L;
    for (KWO_MEMINT c = 0; c < comps; c++) {
      double v;
      if (!value_of(p * comps + c, &v)) return;
      accs[L].add(v);
    }
  }
  // Results are indexed by label value: labels 0 and 3 alone give four entries, with zeros at 1
  // and 2. If no pixel was visited nl is 0 and the output variables are left as they were.
  const KWO_MEMINT nl = top + 1;
  auto vec = [&](KWO_VARIABLE *var, auto get) {
    if (!var || nl < 1) return;
    KWO_VARIABLE *t;
    float *o = reinterpret_cast<float *>(KWO_MakeTempVector(TYP_FLOAT, nl, KWO_ARR_INI_NOP, &t));
    for (KWO_MEMINT k = 0; k < nl; k++) o[k] = get(accs[k]);
    KWO_VarCopy(t, var);
  };
  vec(kw.minimum, [](const Acc &x) { return x.seen ? x.mn : 0.0f; });
  vec(kw.maximum, [](const Acc &x) { return x.seen ? x.mx : 0.0f; });
  vec(kw.mean, [](const Acc &x) { return x.mean(); });
  vec(kw.variance, [](const Acc &x) { return x.variance(); });
  vec(kw.stddev, [](const Acc &x) { return std::sqrt(x.variance()); });
  vec(kw.data_sum, [](const Acc &x) { return x.data_sum(); });
  vec(kw.sum_sq, [](const Acc &x) { return static_cast<float>(x.q); });
  // Counts are returned as TYP_ULONG, so they cannot go through vec, which builds float vectors.
  if (kw.count && nl >= 1) {
    KWO_VARIABLE *t;
    KWO_ULONG *o = reinterpret_cast<KWO_ULONG *>(KWO_MakeTempVector(TYP_ULONG, nl, KWO_ARR_INI_NOP, &t));
    for (KWO_MEMINT k = 0; k < nl; k++) o[k] = static_cast<KWO_ULONG>(accs[k].n);
    KWO_VarCopy(t, kw.count);
  }
  return;
}

}  // namespace

void kwo_image_register_statistics(void) {
  constexpr int F = KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN;
  // The table is static so that it outlives this call. The routine takes exactly one positional
  // argument, which is why pargs has one slot.
  static KWO_SYSFUN_DEF2 procedures[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(image_statistics), "IMAGE_STATISTICS", 1, 1, F, 0},
  };
  KWO_SysRtnAdd(procedures, 0, sizeof procedures / sizeof procedures[0]);
}
