// REBIN: resampling by integer factors, one dimension per pass. Enlarging
// interpolates linearly (fixed point with 9 fraction bits for integers) or
// repeats elements with SAMPLE; reducing averages blocks or picks the first
// element of each block with SAMPLE.
#include <cstring>
#include <type_traits>

#include "image/image_int.h"

using namespace kwo_image;

namespace {

// One line: count input elements (enlarge) or output elements (reduce), the
// element stride along the line, the factor f.
typedef void (*LineFn)(const char *src, char *dst, KWO_MEMINT count, KWO_MEMINT stride, KWO_MEMINT f, bool enlarge);

// E is picked by element size alone in sample_kernel, so elements move as raw bit patterns and
// signed, unsigned and floating types share a kernel.
template <typename E>
void sample_line(const char *s, char *d, KWO_MEMINT count, KWO_MEMINT stride, KWO_MEMINT f, bool enlarge) {
  const E *in = reinterpret_cast<const E *>(s);
  E *out = reinterpret_cast<E *>(d);
  if (enlarge) {
    // With f = 3 and stride 1, in[0] fills out[0..2] and in[1] fills out[3..5].
    for (KWO_MEMINT i = 0; i < count; i++)
      for (KWO_MEMINT k = 0; k < f; k++) out[(i * f + k) * stride] = in[i * stride];
  } else {
    for (KWO_MEMINT k = 0; k < count; k++) out[k * stride] = in[k * f * stride];
  }
}

template <typename E>
void float_line(const char *s, char *d, KWO_MEMINT count, KWO_MEMINT stride, KWO_MEMINT f, bool enlarge) {
  const E *in = reinterpret_cast<const E *>(s);
  E *out = reinterpret_cast<E *>(d);
  if (enlarge) {
    for (KWO_MEMINT i = 0; i < count; i++) {
      // The last element has no right neighbour, so b = a and the step is 0: its f outputs repeat
      // it. {0, 10} enlarged by 2 gives 0, 5, 10, 10.
      const E a = in[i * stride], b = i + 1 < count ? in[(i + 1) * stride] : a;
      const E step = (b - a) / static_cast<E>(f);
      E v = a;
      for (KWO_MEMINT k = 0; k < f; k++) {
        out[(i * f + k) * stride] = v;
        v += step;
      }
    }
  } else {
    for (KWO_MEMINT k = 0; k < count; k++) {
      E sum = 0;
      // The sum is kept in E itself, so FLOAT blocks accumulate in single precision and the order
      // of the additions affects the last bits.
      for (KWO_MEMINT j = 0; j < f; j++) sum += in[(k * f + j) * stride];
      out[k * stride] = sum / static_cast<E>(f);
    }
  }
}

// Integers: A the signed arithmetic width (wrapping, done unsigned).
template <typename E, typename A>
void int_line(const char *s, char *d, KWO_MEMINT count, KWO_MEMINT stride, KWO_MEMINT f, bool enlarge) {
  using U = std::make_unsigned_t<A>;
  const E *in = reinterpret_cast<const E *>(s);
  E *out = reinterpret_cast<E *>(d);
  const A fa = static_cast<A>(f);
  if (enlarge) {
    for (KWO_MEMINT i = 0; i < count; i++) {
      const A a = static_cast<A>(in[i * stride]);
      const A b = i + 1 < count ? static_cast<A>(in[(i + 1) * stride]) : a;
      const A diff = static_cast<A>(static_cast<U>(b) - static_cast<U>(a));
      // The step per output element in units of 1/512. From 0 to 10 with f = 4 it is 5120 / 4 =
      // 1280, so acc runs 0, 1280, 2560, 3840 and the outputs are 0, 2, 5, 7. From 10 down to 0
      // the shift floors the negative offsets and gives 10, 7, 5, 2.
      const A dd = static_cast<A>(static_cast<A>(static_cast<U>(diff) << 9) / fa);
      A acc = 0;
      for (KWO_MEMINT k = 0; k < f; k++) {
        // floor(k * d / 512): an arithmetic shift of the accumulated k * d.
        const A q = acc >> 9;
        out[(i * f + k) * stride] = static_cast<E>(static_cast<U>(a) + static_cast<U>(q));
        acc = static_cast<A>(static_cast<U>(acc) + static_cast<U>(dd));
      }
    }
  } else {
    for (KWO_MEMINT k = 0; k < count; k++) {
      A sum = 0;
      for (KWO_MEMINT j = 0; j < f; j++)
        sum = static_cast<A>(static_cast<U>(sum) + static_cast<U>(static_cast<A>(in[(k * f + j) * stride])));
      // The division truncates toward zero: a block summing to 11 with f = 4 gives 2, and -7 with
      // f = 2 gives -3.
      out[k * stride] = static_cast<E>(sum / fa);
    }
  }
}

// A null result doubles as the type check in rebin_rtn, which makes it even when SAMPLE is set.
LineFn average_kernel(int t) {
  switch (t) {
    case TYP_BYTE:
      return int_line<UCHAR, int32_t>;
    case TYP_INT:
      return int_line<KWO_INT, int32_t>;
    case TYP_UINT:
      return int_line<KWO_UINT, int32_t>;
    case TYP_LONG:
      return int_line<KWO_LONG, int32_t>;
    case TYP_ULONG:
      // The upper half of the unsigned 32-bit range does not fit int32_t, so this type needs the
      // wider accumulator.
      return int_line<KWO_ULONG, int64_t>;
    case TYP_LONG64:
    case TYP_ULONG64:
      return int_line<KWO_LONG64, int64_t>;
    case TYP_FLOAT:
      return float_line<float>;
    case TYP_DOUBLE:
      return float_line<double>;
    default:
      return nullptr;
  }
}

LineFn sample_kernel(KWO_MEMINT esz) {
  switch (esz) {
    case 1:
      return sample_line<uint8_t>;
    case 2:
      return sample_line<uint16_t>;
    case 4:
      return sample_line<uint32_t>;
    default:
      return sample_line<uint64_t>;
  }
}

struct RebinKw {
  int free_required;
  KWO_LONG sample;
};

KWO_KWDEF g_rebin_kw[] = {{"SAMPLE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_IM_OFF(RebinKw, sample)},
                          {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *rebin_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  RebinKw kw;
  std::memset(&kw, 0, sizeof kw);
  // One slot for the array and up to eight for dimensions, matching the limit of 9 arguments in
  // the registration below.
  KWO_VARIABLE *pargs[9] = {};
  const int nargs = KWO_KWProcessByOffset(argc, argv, argk, g_rebin_kw, pargs, 1, &kw);
  KWO_KWFreeGuard kg{&kw.free_required};
  KWO_VARIABLE *array = pargs[0];
  switch (array->type) {
    case TYP_UNDEFINED:
      KWO_MessageVE_UNDEFVAR(array, MSG_LONGJMP);
      break;
    case TYP_COMPLEX:
    case TYP_DCOMPLEX:
      KWO_MessageVE_NOCOMPLEX(array, MSG_LONGJMP);
      break;
    case TYP_STRING:
      KWO_MessageVE_NOSTRING(array, MSG_LONGJMP);
      break;
    case TYP_STRUCT:
    case TYP_POINTER:
    case TYP_OBJREF:
      KWO_VarEnsureSimple(array);
      break;
  }
  // This has to precede the reads of value.arr further down, which hold only for arrays.
  if (!(array->flags & VAR_NOT_SCALAR)) KWO_MessageVE_NOTARRAY(array, MSG_LONGJMP);
  if (array->flags & VAR_FILE) KWO_MessageVE_NOFILE(array, MSG_LONGJMP);
  const int t = array->type;
  const LineFn avg = average_kernel(t);
  if (!avg) KWO_VarEnsureSimple(array);

  int nnew = 0;
  KWO_MEMINT nd[KWO_MAX_ARRAY_DIM];
  KWO_DimsFromArgs(nargs - 1, pargs + 1, &nnew, nd);
  const KWO_ARRAY *a = array->value.arr;
  // The shorter dimension list is padded with 1s. A [4] array asked for 8, 3 becomes cur {4, 1},
  // want {8, 3}; a [4, 6] array asked for 2 becomes want {2, 1}, so its second dimension is
  // averaged away.
  const int n = nnew > a->n_dim ? nnew : a->n_dim;
  KWO_MEMINT cur[KWO_MAX_ARRAY_DIM], want[KWO_MAX_ARRAY_DIM];
  for (int i = 0; i < n; i++) {
    cur[i] = i < a->n_dim ? a->dim[i] : 1;
    want[i] = i < nnew ? nd[i] : 1;
  }
  const LineFn fn = kw.sample ? sample_kernel(a->elt_len) : avg;
  const KWO_MEMINT esz = a->elt_len;

  KWO_VARIABLE *src = array;
  TmpGuard held;  // the intermediate made by the previous pass
  // A growing first dimension is handled last, otherwise the passes go from first to last. The
  // order shows in integer results because each pass truncates: rows {1, 1} and {0, 2} reduced to
  // one element give 1 with the first dimension first, but 0 the other way.
  const bool down = want[0] > cur[0];
  for (int s = 0; s < n; s++) {
    const int i = down ? n - 1 - s : s;
    if (want[i] == cur[i]) continue;
    // Must come before the remainder below, where a requested size of 0 would become the divisor.
    if (want[i] < 1) KWO_Message(KWO_M_BADARRDIM, MSG_LONGJMP);
    const bool enlarge = want[i] > cur[i];
    const KWO_MEMINT big = enlarge ? want[i] : cur[i], small = enlarge ? cur[i] : want[i];
    // 6 to 3 and 6 to 12 both give f = 2; 6 to 4 is refused.
    if (big % small) KWO_Message(KWO_M_ARRAY_DIMBADFACT, MSG_LONGJMP);
    const KWO_MEMINT f = big / small;
    KWO_MEMINT nd2[KWO_MAX_ARRAY_DIM];
    // cur already holds the new sizes of dimensions done by earlier passes, so only dimension i
    // differs between source and destination.
    for (int k = 0; k < n; k++) nd2[k] = cur[k];
    nd2[i] = want[i];
    KWO_VARIABLE *dst;
    char *dd = KWO_MakeTempArray(t, n, nd2, KWO_ARR_INI_NOP, &dst);
    const char *sd = reinterpret_cast<const char *>(src->value.arr->data);
    // inner is the distance between neighbours along dimension i, and total is the number of lines
    // in that direction.
    KWO_MEMINT inner = 1, total = 1;
    for (int k = 0; k < i; k++) inner *= cur[k];
    for (int k = 0; k < n; k++)
      if (k != i) total *= cur[k];
    const KWO_MEMINT oldlen = cur[i], newlen = want[i];
    // Lines are independent: bands of them run on the thread pool.
    split_rows(total, total * (oldlen > newlen ? oldlen : newlen), [](int) {},
               [&](KWO_MEMINT r0, KWO_MEMINT r1, int) {
                 for (KWO_MEMINT r = r0; r < r1; r++) {
                   const KWO_MEMINT lo = r % inner, hi = r / inner;
                   fn(sd + (hi * inner * oldlen + lo) * esz, dd + (hi * inner * newlen + lo) * esz,
                      enlarge ? oldlen : newlen, inner, f, enlarge);
                 }
               });
    // The previous intermediate was this pass's source, so it can go only now. On the first pass
    // held.v is null and the caller's array is left alone.
    if (held.v) KWO_Deltmp(held.v);
    held.v = dst;
    src = dst;
    cur[i] = want[i];
  }
  KWO_VARIABLE *res;
  if (held.v) {
    res = held.v;
    // Detached so that the guard no longer holds the array being returned.
    held.v = nullptr;
  } else {  // no dimension changes: a copy of the argument
    char *d = KWO_MakeTempArray(t, a->n_dim, a->dim, KWO_ARR_INI_NOP, &res);
    std::memcpy(d, a->data, static_cast<size_t>(a->n_elts * esz));
  }
  // The temporary is made from the type code alone, so this flag is carried over separately.
  if (array->flags & VAR_BOOLEAN) res->flags |= VAR_BOOLEAN;
  return res;
}

}  // namespace

void kwo_image_register_rebin(void) {
  constexpr int F = KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN;
  // At least two arguments are required, so rebin_rtn has one or more dimensions to read after the
  // array.
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(rebin_rtn), "REBIN", 2, 9, F, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}
