// Value methods of integers (bits and integer text), pointers (type and
// validity) and numbers (fronts over the array routines, MEAN and REAL).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kwo.h"
#include "kwo/interp.h"
#include "kwo/msgcodes.h"
#include "kwo/objects.h"
#include "kwo/operators.h"
#include "kwo/registry.h"
#include "kwo/runtime.h"
#include "kwo/strings.h"
#include "kwo/structs.h"
#include "kwo/values.h"
#include "objects/valuemethods_int.h"
#include "runtime/areas.h"

namespace {

using SysFun = KWO_VARIABLE *(*)(int, KWO_VARIABLE **, char *);

// Frees a working temporary made from an argument (never the argument itself).
struct WorkTmp {
  // The argument that the temporary was made from. A conversion may hand its input back unchanged,
  // and the comparison with orig keeps such a value from being freed here.
  KWO_VARIABLE *orig;
  KWO_VARIABLE *v = nullptr;
  explicit WorkTmp(KWO_VARIABLE *o) : orig(o) {}
  WorkTmp(const WorkTmp &) = delete;
  WorkTmp &operator=(const WorkTmp &) = delete;
  void set(KWO_VARIABLE *x) {
    // The previous temporary goes first, so one guard can follow a chain of conversions. Do not
    // pass the pointer it already holds: a temporary would be freed and then kept.
    release();
    v = x;
  }
  void release() {
    // Clearing v afterwards makes a second release, such as the one in the destructor, do nothing.
    if (v && v != orig && (v->flags & VAR_TEMPORARY)) KWO_Deltmp(v);
    v = nullptr;
  }
  ~WorkTmp() { release(); }
};

// Calls a registered system function by name with the caller's argument and
// keyword vectors (a fronted routine).
KWO_VARIABLE *call_function(const char *name, int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_SYSFUN_DEF2 *rec = KWO_SysRtnLookupStr(1, name);
  if (!rec || !rec->funct_addr) KWO_Message(KWO_M_UPRO_UNDEF, MSG_LONGJMP, name);
  // The entry is called directly, and the argument limits in its record are not looked at here.
  // The caller must pass an argc, argv and argk that the routine accepts.
  return reinterpret_cast<SysFun>(rec->funct_addr)(argc, argv, argk);
}

// Element data of the receiver without any conversion.
char *elements_of(KWO_VARIABLE *v, KWO_MEMINT *n) {
  char *data = nullptr;
  KWO_VarGetData(v, n, &data, 0);
  return data;
}

// A bit position argument converted to LONG.
struct Positions {
  // Owns the converted value that p points into, so p may be read only while this object is in
  // scope.
  WorkTmp tmp;
  const KWO_LONG *p = nullptr;
  KWO_MEMINT n = 0;
  explicit Positions(KWO_VARIABLE *arg) : tmp(arg) {
    KWO_VARIABLE *l = KWO_VarTypeConvert(arg, TYP_LONG);
    tmp.set(l);
    p = reinterpret_cast<const KWO_LONG *>(elements_of(l, &n));
  }
};

// Positions are tested against the widest integer, not against the receiver's width, which BITGET
// and BITSET deal with themselves. The test also keeps their 64-bit shifts defined, since C++
// gives no meaning to a negative shift or one of 64 and more.
void check_bit(KWO_LONG p) {
  if (p < 0 || p > 63) KWO_Message(KWO_M_BADARGVAL2, MSG_LONGJMP, "Bit", "0...63");
}

// Element e read as an unsigned integer of its own width (integer types only).
uint64_t read_unsigned(int type, const char *data, KWO_MEMINT e) {
  // Signed types are read through unsigned ones of the same size, so no sign bits are spread: an
  // INT of -1 comes back as 65535, with 16 bits set and not 64. The default case takes 8 bytes for
  // whatever is left, so callers must rule out other types with is_integer_type first.
  switch (type) {
    case TYP_BYTE: return reinterpret_cast<const UCHAR *>(data)[e];
    case TYP_INT:
    case TYP_UINT: return reinterpret_cast<const uint16_t *>(data)[e];
    case TYP_LONG:
    case TYP_ULONG: return reinterpret_cast<const uint32_t *>(data)[e];
    default: return reinterpret_cast<const uint64_t *>(data)[e];
  }
}

bool is_integer_type(int type) {
  switch (type) {
    case TYP_BYTE:
    case TYP_INT:
    case TYP_UINT:
    case TYP_LONG:
    case TYP_ULONG:
    case TYP_LONG64:
    case TYP_ULONG64: return true;
    default: return false;
  }
}

int bit_length32(uint32_t x) {
  // Counts the shifts until nothing is left: 5 goes to 2, 1 and 0, which gives 3. Zero gives 0.
  int n = 0;
  while (x) {
    n++;
    x >>= 1;
  }
  return n;
}

// ---------------------------------------------------------------- KWO_INTEGER

KWO_VARIABLE *integer_bitget(int, KWO_VARIABLE *argv[], char *) {
  // The result holds a 0 or 1 for each pairing of a receiver element with a position. Several
  // positions add a leading dimension: three positions on a 4-element vector give a 3 by 4 array,
  // while a single position keeps the receiver's dimensions.
  KWO_VARIABLE *recv = argv[0];
  Positions pos(argv[1]);
  KWO_MEMINT n_recv;
  const char *data = elements_of(recv, &n_recv);
  const int type = recv->type;
  const int width_bits = 8 * KWO_TypeSizeFunc(type);
  const KWO_MEMINT k = pos.n;
  const bool recv_array = (recv->flags & VAR_ARRAY) != 0;

  KWO_VARIABLE *res;
  UCHAR *out;
  if (!recv_array && k == 1) {
    res = KWO_GettmpByte(0);
    out = &res->value.c;
  } else {
    int n_dim = 0;
    KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
    if (k > 1) {
      // The positions need a slot of their own in dims, so a receiver that already uses the
      // maximum number of dimensions is refused before anything is written there.
      if (recv_array && recv->value.arr->n_dim >= KWO_MAX_ARRAY_DIM)
        KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "Array has too many dimensions.");
      dims[n_dim++] = k;
    }
    if (recv_array)
      for (int d = 0; d < recv->value.arr->n_dim; d++) dims[n_dim++] = recv->value.arr->dim[d];
    // The zero fill matters: positions at or beyond the receiver's width are skipped in the loop
    // and rely on the 0 that is already there.
    out = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(TYP_BYTE, n_dim, dims, KWO_ARR_INI_ZERO, &res));
  }
  WorkTmp res_guard(nullptr);
  res_guard.set(res);

  const bool integer = is_integer_type(type);
  for (KWO_MEMINT e = 0; e < n_recv; e++) {
    for (KWO_MEMINT i = 0; i < k; i++) {
      const KWO_LONG p = pos.p[i];
      // This test comes before the width test, so position 64 is an error, while position 10 on a
      // BYTE receiver just leaves 0.
      check_bit(p);
      if (p >= width_bits) continue;
      // Must stay ahead of read_unsigned, which would take an unknown type for an 8-byte integer.
      if (!integer) KWO_MessageVarError(KWO_M_ISHFT_BADTYPE, recv, MSG_LONGJMP);
      // Positions vary fastest: with k = 3, element 1 and position index 2 land at 1 * 3 + 2 = 5.
      // For the value 5 and position 2 the bit is (5 >> 2) & 1 = 1.
      out[e * k + i] = static_cast<UCHAR>((read_unsigned(type, data, e) >> p) & 1u);
    }
  }
  // Gives up ownership; otherwise the guard's destructor would free the temporary that is being
  // returned.
  res_guard.v = nullptr;
  return res;
}

KWO_VARIABLE *integer_bitlength(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *recv = argv[0];
  KWO_MEMINT n;
  const char *data = elements_of(recv, &n);
  const int type = recv->type;
  if (!is_integer_type(type)) KWO_MessageVarError(KWO_M_ISHFT_BADTYPE, recv, MSG_LONGJMP);
  KWO_VARIABLE *res;
  UCHAR *out;
  if (recv->flags & VAR_ARRAY) {
    // No clearing is needed, since the loop writes each element. BYTE is wide enough because the
    // largest length is 64.
    out = reinterpret_cast<UCHAR *>(
        KWO_MakeTempArray(TYP_BYTE, recv->value.arr->n_dim, recv->value.arr->dim, KWO_ARR_INI_NOP, &res));
  } else {
    res = KWO_GettmpByte(0);
    out = &res->value.c;
  }
  const bool wide = KWO_TypeSizeFunc(type) == 8;
  for (KWO_MEMINT e = 0; e < n; e++) {
    const uint64_t x = read_unsigned(type, data, e);
    // A value with something in its upper half is measured there and gets 32 added: 2^32 has an
    // upper half of 1, so its length is 32 + 1 = 33. A LONG of -1 is read as unsigned and has
    // length 32.
    int len;
    if (wide && (x >> 32) != 0)
      len = 32 + bit_length32(static_cast<uint32_t>(x >> 32));
    else
      len = bit_length32(static_cast<uint32_t>(x));
    out[e] = static_cast<UCHAR>(len);
  }
  return res;
}

KWO_VARIABLE *integer_bitset(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct Kw {
    int free_required;
    int clear;
    int flip;
  } kw{};
  static KWO_KWDEF table[] = {
      {"CLEAR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, clear)},
      {"FLIP", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, flip)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  // Sorts the call into keyword values in kw and plain arguments in plain, so the receiver and the
  // positions are taken from plain and not from argv.
  KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KWO_KWFreeGuard kw_guard{&kw.free_required};
  KWO_VARIABLE *recv = plain[0];

  Positions pos(plain[1]);
  uint64_t mask = 0;
  for (KWO_MEMINT i = 0; i < pos.n; i++) {
    // Positions 0 and 3 give 1 + 8 = 9. Position 3 listed twice gives 16, which is bit 4 instead
    // of bit 3.
    check_bit(pos.p[i]);
    mask += uint64_t{1} << pos.p[i];  // a sum: a position listed twice adds twice
  }
  // Inverted so that the AND below keeps the other bits: cut to a BYTE, 9 becomes 246.
  if (kw.clear) mask = ~mask;

  KWO_VARIABLE *mask_var;
  // The mask is cut to the receiver's size, so a position past it has no effect: bit 10 on a BYTE
  // leaves 0 for OR and XOR, and 255 for the AND of CLEAR.
  switch (KWO_TypeSizeFunc(recv->type)) {
    case 1: mask_var = KWO_GettmpByte(static_cast<UCHAR>(mask)); break;
    case 2: mask_var = KWO_GettmpUInt(static_cast<KWO_UINT>(mask)); break;
    case 4: mask_var = KWO_GettmpULong(static_cast<KWO_ULONG>(mask)); break;
    default: mask_var = KWO_GettmpULong64(mask); break;
  }
  WorkTmp mask_guard(nullptr);
  mask_guard.set(mask_var);
  // CLEAR wins when both keywords are set, in line with the mask inverted above.
  const int op = kw.clear ? KWO_OPK_AND : kw.flip ? KWO_OPK_XOR : KWO_OPK_OR;
  return KWO_BinOpCall(nullptr, &KWO_OpRecArith, KWO_OpKernelDir[op], recv, mask_var);
}

KWO_VARIABLE *integer_bitshift(int argc, KWO_VARIABLE *argv[], char *argk) {
  return call_function("ISHFT", argc, argv, argk);
}

KWO_VARIABLE *integer_toascii(int, KWO_VARIABLE *argv[], char *) {
  // Frees the BYTE copy on return, but leaves the receiver alone if the conversion hands it back
  // itself.
  WorkTmp bytes(argv[0]);
  KWO_VARIABLE *b = KWO_VarTypeConvert(argv[0], TYP_BYTE);
  bytes.set(b);
  return KWO_StringOutput(1, &b, nullptr, 0, nullptr, 0);
}

// TOBINARY, TOHEX and TOOCTAL: one string per element in the format of the letter.
KWO_VARIABLE *integer_to_radix(int argc, KWO_VARIABLE *argv[], char *argk, char letter) {
  struct Kw {
    int free_required;
    int lower;
    int width;
  } kw{};
  static KWO_KWDEF table[] = {
      {"LOWER", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, lower)},
      {"WIDTH", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, width)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KWO_KWFreeGuard kw_guard{&kw.free_required};
  KWO_VARIABLE *recv = plain[0];

  // Bounds the text built below: the longest form is like %0255X, seven bytes with its terminator,
  // which fits in format.
  if (kw.width < 0 || kw.width > 255)
    KWO_Message(KWO_M_KEYWORD_BADVALUE, MSG_LONGJMP, "WIDTH", "Must be 0-255");
  // Shifts the letter by the distance between the cases, 'X' to 'x', so letter must be upper case.
  const char l = kw.lower ? static_cast<char>(letter - 'A' + 'a') : letter;
  char format[16];
  // WIDTH = 8 in TOHEX gives %08X, which pads with zeros; a width of 0, also the value without the
  // keyword, gives %X.
  if (kw.width)
    std::snprintf(format, sizeof format, "%%0%d%c", kw.width, l);
  else
    std::snprintf(format, sizeof format, "%%%c", l);

  WorkTmp conv(recv);
  KWO_VARIABLE *v = recv;
  // Floating receivers are turned into integers first, because the radix formats are for integers.
  // Other types go to the formatter as they are.
  if (KWO_TYPE_IS_FLOATING(recv->type)) {
    v = KWO_VarTypeConvert(recv, TYP_LONG64);
    conv.set(v);
  }
  KWO_VARIABLE *res = KWO_StringOutput(1, &v, format, 0, nullptr, 0);
  // One string per element, laid out in the receiver's dimensions.
  if ((recv->flags & VAR_ARRAY) && (res->flags & VAR_ARRAY) && res->value.arr->n_elts == recv->value.arr->n_elts) {
    // The element counts agree, so taking over the dimensions regroups the strings without moving
    // them.
    res->value.arr->n_dim = recv->value.arr->n_dim;
    for (int d = 0; d < KWO_MAX_ARRAY_DIM; d++) res->value.arr->dim[d] = recv->value.arr->dim[d];
  } else if ((recv->flags & VAR_ARRAY) && !(res->flags & VAR_ARRAY) && recv->value.arr->n_elts == 1) {
    // A one-element array whose text came back as a scalar is made an array again, so the
    // receiver's array form is kept.
    KWO_VARIABLE *one = KWO_VarScalarToArray(res, 0);
    if (one != res) {
      // Reached when a new variable was made: the scalar is then no longer the result and is freed
      // at the end of this block. If one were res itself, freeing it would destroy the result.
      WorkTmp old(nullptr);
      old.set(res);
      res = one;
    }
  }
  return res;
}

KWO_VARIABLE *integer_tobinary(int argc, KWO_VARIABLE *argv[], char *argk) {
  return integer_to_radix(argc, argv, argk, 'B');
}
KWO_VARIABLE *integer_tohex(int argc, KWO_VARIABLE *argv[], char *argk) {
  return integer_to_radix(argc, argv, argk, 'X');
}
KWO_VARIABLE *integer_tooctal(int argc, KWO_VARIABLE *argv[], char *argk) {
  return integer_to_radix(argc, argv, argk, 'O');
}

// ---------------------------------------------------------------- KWO_POINTER

KWO_VARIABLE *pointer_ptrtype(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *recv = argv[0];
  if (recv->type != TYP_POINTER) KWO_MessageVE_REQPTR(recv, MSG_LONGJMP);
  KWO_MEMINT n;
  const KWO_HVID *ids = reinterpret_cast<const KWO_HVID *>(elements_of(recv, &n));
  KWO_VARIABLE *res;
  KWO_LONG *out;
  // A single element gives a scalar, even when the receiver is a one-element array.
  if (n == 1) {
    res = KWO_GettmpLong(0);
    out = &res->value.l;
  } else {
    out = reinterpret_cast<KWO_LONG *>(
        KWO_MakeTempArray(TYP_LONG, recv->value.arr->n_dim, recv->value.arr->dim, KWO_ARR_INI_NOP, &res));
  }
  for (KWO_MEMINT e = 0; e < n; e++) {
    // A null id is not looked up. Null pointers and ids without a heap variable both give 0;
    // otherwise the result is the type code of the value on the heap.
    KWO_HEAPVAR *hv = ids[e] ? KWO_HeapVarHashFind(ids[e]) : nullptr;
    out[e] = hv ? hv->value.type : 0;
  }
  return res;
}

// Registered under two names at the end, so a change here reaches both.
KWO_VARIABLE *pointer_valid(int argc, KWO_VARIABLE *argv[], char *argk) { return KWO_PtrValid(argc, argv, argk); }

// ---------------------------------------------------------------- KWO_NUMBER

KWO_VARIABLE *number_ceil(int, KWO_VARIABLE *argv[], char *) { return call_function("CEIL", 1, argv, nullptr); }
// The fronts with a fixed argc of 1 pass no keywords, in line with their table entries.
KWO_VARIABLE *number_floor(int, KWO_VARIABLE *argv[], char *) { return call_function("FLOOR", 1, argv, nullptr); }
KWO_VARIABLE *number_round(int, KWO_VARIABLE *argv[], char *) { return call_function("ROUND", 1, argv, nullptr); }
KWO_VARIABLE *number_signum(int, KWO_VARIABLE *argv[], char *) { return call_function("SIGNUM", 1, argv, nullptr); }
KWO_VARIABLE *number_imaginary(int argc, KWO_VARIABLE *argv[], char *) {
  return call_function("IMAGINARY", argc, argv, nullptr);
}
// From here to TOTAL the whole call is passed through, so keywords and the optional second
// argument are left to the array routine.
KWO_VARIABLE *number_max(int argc, KWO_VARIABLE *argv[], char *argk) { return call_function("MAX", argc, argv, argk); }
KWO_VARIABLE *number_min(int argc, KWO_VARIABLE *argv[], char *argk) { return call_function("MIN", argc, argv, argk); }
KWO_VARIABLE *number_median(int argc, KWO_VARIABLE *argv[], char *argk) {
  return call_function("MEDIAN", argc, argv, argk);
}
KWO_VARIABLE *number_product(int argc, KWO_VARIABLE *argv[], char *argk) {
  return call_function("PRODUCT", argc, argv, argk);
}
KWO_VARIABLE *number_total(int argc, KWO_VARIABLE *argv[], char *argk) {
  return call_function("TOTAL", argc, argv, argk);
}

// Element i of a sum divided by n, written as the result type.
void mean_element(int sum_type, const char *sum, KWO_MEMINT i, KWO_MEMINT n, int dbl, char *out) {
  // A single-precision sum is divided in single precision and widened afterwards, so dbl changes
  // the type of the result but not the accuracy of the quotient. out must have been allocated with
  // the type that mean_result_type gives for the same sum_type and dbl.
  switch (sum_type) {
    case TYP_DOUBLE:
      reinterpret_cast<double *>(out)[i] = reinterpret_cast<const double *>(sum)[i] / static_cast<double>(n);
      break;
    case TYP_DCOMPLEX: {
      const KWO_DCOMPLEX s = reinterpret_cast<const KWO_DCOMPLEX *>(sum)[i];
      reinterpret_cast<KWO_DCOMPLEX *>(out)[i] = {s.r / static_cast<double>(n), s.i / static_cast<double>(n)};
      break;
    }
    case TYP_COMPLEX: {
      const KWO_COMPLEX s = reinterpret_cast<const KWO_COMPLEX *>(sum)[i];
      const float r = s.r / static_cast<float>(n), im = s.i / static_cast<float>(n);
      if (dbl)
        reinterpret_cast<KWO_DCOMPLEX *>(out)[i] = {r, im};
      else
        reinterpret_cast<KWO_COMPLEX *>(out)[i] = {r, im};
      break;
    }
    default: {  // FLOAT
      const float q = reinterpret_cast<const float *>(sum)[i] / static_cast<float>(n);
      if (dbl)
        reinterpret_cast<double *>(out)[i] = q;
      else
        reinterpret_cast<float *>(out)[i] = q;
      break;
    }
  }
}

int mean_result_type(int sum_type, int dbl) {
  // Keep in step with the cases of mean_element: a FLOAT sum with dbl set is stored there as
  // DOUBLE, 8 bytes per element instead of 4.
  switch (sum_type) {
    case TYP_DOUBLE: return TYP_DOUBLE;
    case TYP_DCOMPLEX: return TYP_DCOMPLEX;
    case TYP_COMPLEX: return dbl ? TYP_DCOMPLEX : TYP_COMPLEX;
    default: return dbl ? TYP_DOUBLE : TYP_FLOAT;
  }
}

KWO_VARIABLE *number_mean(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct Kw {
    int free_required;
    int dimension;
    int dbl;
    int nan;
  } kw{};
  static KWO_KWDEF table[] = {
      {"DIMENSION", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, dimension)},
      {"DOUBLE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, dbl)},
      {"NAN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, nan)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KWO_KWFreeGuard kw_guard{&kw.free_required};
  KWO_VARIABLE *recv = plain[0];

  // V: the receiver, or with NAN its finite elements.
  WorkTmp finite(recv);
  KWO_VARIABLE *v = recv;
  if (kw.nan) {
    // The filtered value replaces the receiver for the sum and for the divisor: 1, NaN, 3 gives 4
    // / 2 = 2.
    v = call_function("KWO_VARIABLE::FINITE", 1, &recv, nullptr);
    finite.set(v);
  }

  WorkTmp sum(v);
  KWO_VARIABLE *s;
  KWO_MEMINT n;
  // DIMENSION has no effect on a scalar. It applies to v, which under NAN is what the filter
  // returned and not the receiver.
  const bool by_dim = kw.dimension != 0 && (v->flags & VAR_ARRAY);
  if (by_dim) {
    WorkTmp dim_arg(nullptr);
    KWO_VARIABLE *d = KWO_GettmpLong(kw.dimension);
    dim_arg.set(d);
    KWO_VARIABLE *targs[2] = {v, d};
    s = call_function("TOTAL", 2, targs, nullptr);
    // The divisor below is the length of the summed dimension, counted from 1: on a 4 by 3 array
    // DIMENSION = 2 takes dim[1] = 3.
    sum.set(s);
    // TOTAL has refused any dimension outside the array's own.
    n = (kw.dimension >= 1 && kw.dimension <= v->value.arr->n_dim) ? v->value.arr->dim[kw.dimension - 1] : 1;
  } else {
    n = kwo_vm::n_elts(v);
    s = call_function("TOTAL", 1, &v, nullptr);
    sum.set(s);
  }
  // mean_element reads whatever is not DOUBLE, COMPLEX or DCOMPLEX as FLOAT, so other sum types
  // must be converted here. The guard frees the earlier sum once the conversion has read it.
  if (s->type != TYP_DOUBLE && s->type != TYP_COMPLEX && s->type != TYP_DCOMPLEX && s->type != TYP_FLOAT) {
    s = KWO_VarTypeConvert(s, TYP_FLOAT);
    sum.set(s);
  }

  const int rtype = mean_result_type(s->type, kw.dbl);
  KWO_MEMINT count;
  const char *sdata = elements_of(s, &count);
  KWO_VARIABLE *res;
  char *out;
  if (s->flags & VAR_ARRAY) {
    out = KWO_MakeTempArray(rtype, s->value.arr->n_dim, s->value.arr->dim, KWO_ARR_INI_NOP, &res);
  } else {
    res = KWO_Gettmp();
    res->type = static_cast<UCHAR>(rtype);  // a zero of that type
    out = reinterpret_cast<char *>(&res->value);
  }
  for (KWO_MEMINT i = 0; i < count; i++) mean_element(s->type, sdata, i, n, kw.dbl, out);
  return res;
}

KWO_VARIABLE *number_real(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *recv = argv[0];
  // A value that is not complex is returned as it came: the argument itself, not a copy.
  if (recv->type != TYP_COMPLEX && recv->type != TYP_DCOMPLEX) return recv;
  const bool single = recv->type == TYP_COMPLEX;
  const int rtype = single ? TYP_FLOAT : TYP_DOUBLE;
  KWO_MEMINT n;
  const char *data = elements_of(recv, &n);
  KWO_VARIABLE *res;
  char *out;
  if (recv->flags & VAR_ARRAY) {
    out = KWO_MakeTempArray(rtype, recv->value.arr->n_dim, recv->value.arr->dim, KWO_ARR_INI_NOP, &res);
  } else {
    res = KWO_Gettmp();
    res->type = static_cast<UCHAR>(rtype);  // a zero of that type
    out = reinterpret_cast<char *>(&res->value);
  }
  for (KWO_MEMINT e = 0; e < n; e++) {
    if (single)
      reinterpret_cast<float *>(out)[e] = reinterpret_cast<const KWO_COMPLEX *>(data)[e].r;
    else
      reinterpret_cast<double *>(out)[e] = reinterpret_cast<const KWO_DCOMPLEX *>(data)[e].r;
  }
  return res;
}

}  // namespace

// Brings the entries to the one pointer type of the table. They must keep the argc, argv, argk
// signature, since the cast hides a mismatch from the compiler.
#define KWO_VM(fn) reinterpret_cast<KWO_SYSRTN_GENERIC>(fn)

void kwo_register_numbermethods_routines(void) {
  constexpr uint32_t F = KWO_SYSFUN_DEF_F_BUILTIN | KWO_SYSFUN_DEF_F_STATIC;  // 0x480
  constexpr uint32_t K = F | KWO_SYSFUN_DEF_F_KEYWORDS;                       // 0x482
  // The two counts are the least and greatest number of arguments, receiver included: BITGET with
  // 2, 2 takes exactly one position argument.
  static KWO_SYSFUN_DEF2 functions[] = {
      {KWO_VM(integer_bitget), "KWO_INTEGER::BITGET", 2, 2, F, 0},
      {KWO_VM(integer_bitlength), "KWO_INTEGER::BITLENGTH", 1, 1, F, 0},
      {KWO_VM(integer_bitset), "KWO_INTEGER::BITSET", 2, 2, K, 0},
      {KWO_VM(integer_bitshift), "KWO_INTEGER::BITSHIFT", 2, 2, K, 0},
      {KWO_VM(integer_toascii), "KWO_INTEGER::TOASCII", 1, 1, F, 0},
      {KWO_VM(integer_tobinary), "KWO_INTEGER::TOBINARY", 1, 1, K, 0},
      {KWO_VM(integer_tohex), "KWO_INTEGER::TOHEX", 1, 1, K, 0},
      {KWO_VM(integer_tooctal), "KWO_INTEGER::TOOCTAL", 1, 1, K, 0},
      {KWO_VM(number_ceil), "KWO_NUMBER::CEIL", 1, 1, F, 0},
      {KWO_VM(number_floor), "KWO_NUMBER::FLOOR", 1, 1, F, 0},
      {KWO_VM(number_imaginary), "KWO_NUMBER::IMAGINARY", 1, 1, F, 0},
      {KWO_VM(number_max), "KWO_NUMBER::MAX", 1, 2, K, 0},
      {KWO_VM(number_mean), "KWO_NUMBER::MEAN", 1, 1, K, 0},
      {KWO_VM(number_median), "KWO_NUMBER::MEDIAN", 1, 2, K, 0},
      {KWO_VM(number_min), "KWO_NUMBER::MIN", 1, 2, K, 0},
      {KWO_VM(number_product), "KWO_NUMBER::PRODUCT", 1, 2, K, 0},
      {KWO_VM(number_real), "KWO_NUMBER::REAL", 1, 1, F, 0},
      {KWO_VM(number_round), "KWO_NUMBER::ROUND", 1, 1, F, 0},
      {KWO_VM(number_signum), "KWO_NUMBER::SIGNUM", 1, 1, F, 0},
      {KWO_VM(number_total), "KWO_NUMBER::TOTAL", 1, 2, K, 0},
      {KWO_VM(pointer_ptrtype), "KWO_POINTER::PTRTYPE", 1, 1, F, 0},
      {KWO_VM(pointer_valid), "KWO_POINTER::VALID", 1, 1, F, 0},
      {KWO_VM(pointer_valid), "KWO_VARIABLE::PTRVALID", 1, 1, F, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}
