// Conversion and classification methods of every value: CONVERT, TODOUBLE,
// TOINTEGER, FROMBITS, TOBITS, FINITE, ISFINITE, ISINFINITE, ISNAN, ISREAL.
#include "kwo.h"
#include "objects/vm_variable_int.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

using kwo_vmvar::elements;
using kwo_vmvar::EltView;
using kwo_vmvar::TmpOwner;

#define VM_OFF(rec, field) reinterpret_cast<char *>(offsetof(rec, field))

namespace {

// Bits of the type keywords of CONVERT and FROMBITS and the types they select.
struct TypeBit {
  int bit;
  int type;
};
constexpr TypeBit kTypeBits[] = {{0x1, TYP_BYTE},      {0x2, TYP_INT},      {0x4, TYP_LONG},    {0x8, TYP_FLOAT},
                                 {0x10, TYP_DOUBLE},   {0x20, TYP_COMPLEX}, {0x40, TYP_STRING}, {0x80, TYP_DCOMPLEX},
                                 {0x100, TYP_UINT},    {0x200, TYP_ULONG},  {0x400, TYP_LONG64}, {0x800, TYP_ULONG64}};

int type_of_bits(int bits) {
  for (const TypeBit &t : kTypeBits)
    if (t.bit == bits) return t.type;
  return 0;
}

int bit_count(int bits) { return __builtin_popcount(static_cast<unsigned>(bits)); }

struct TypeKw {
  int free_required;
  int bits;
  KWO_LONG type;
};

#define TYPE_BIT(name, bit) {name, TYP_LONG, 1, KWO_KWF_VALUE | (bit), nullptr, VM_OFF(TypeKw, bits)}
#define TYPE_CODE {"TYPE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, VM_OFF(TypeKw, type)}
KWO_KWDEF g_convert_kw[] = {TYPE_BIT("BYTE", 0x1),      TYPE_BIT("COMPLEX", 0x20), TYPE_BIT("DCOMPLEX", 0x80),
                            TYPE_BIT("DOUBLE", 0x10),   TYPE_BIT("FLOAT", 0x8),    TYPE_BIT("INT", 0x2),
                            TYPE_BIT("L64", 0x400),     TYPE_BIT("LONG", 0x4),     TYPE_BIT("STRING", 0x40),
                            TYPE_CODE,                  TYPE_BIT("UINT", 0x100),   TYPE_BIT("UL64", 0x800),
                            TYPE_BIT("ULONG", 0x200),   {nullptr, 0, 0, 0, nullptr, nullptr}};
KWO_KWDEF g_frombits_kw[] = {TYPE_BIT("BYTE", 0x1),  TYPE_BIT("DOUBLE", 0x10), TYPE_BIT("FLOAT", 0x8),
                             TYPE_BIT("INT", 0x2),   TYPE_BIT("L64", 0x400),   TYPE_BIT("LONG", 0x4),
                             TYPE_BIT("STRING", 0x40), TYPE_CODE,              TYPE_BIT("UINT", 0x100),
                             TYPE_BIT("UL64", 0x800), TYPE_BIT("ULONG", 0x200), {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef TYPE_BIT
#undef TYPE_CODE

// Bits per element of the integer and real floating types, 0 for the others.
int bit_width(int type) {
  switch (type) {
    case TYP_BYTE: return 8;
    case TYP_INT: case TYP_UINT: return 16;
    case TYP_LONG: case TYP_ULONG: case TYP_FLOAT: return 32;
    case TYP_DOUBLE: case TYP_LONG64: case TYP_ULONG64: return 64;
    default: return 0;
  }
}

// The bit pattern of one element (width w) as an unsigned value.
KWO_ULONG64 element_bits(const char *p, int w) {
  switch (w) {
    case 8: return static_cast<UCHAR>(*p);
    case 16: { KWO_UINT u; std::memcpy(&u, p, 2); return u; }
    case 32: { KWO_ULONG u; std::memcpy(&u, p, 4); return u; }
    default: { KWO_ULONG64 u; std::memcpy(&u, p, 8); return u; }
  }
}

void store_bits(char *p, int w, KWO_ULONG64 v) {
  switch (w) {
    case 8: *p = static_cast<char>(v); break;
    case 16: { auto u = static_cast<KWO_UINT>(v); std::memcpy(p, &u, 2); break; }
    case 32: { auto u = static_cast<KWO_ULONG>(v); std::memcpy(p, &u, 4); break; }
    default: std::memcpy(p, &v, 8); break;
  }
}

// Spreads n elements of width w into bytes of 0 and 1, most significant bit first.
void spread_bits(const char *src, KWO_MEMINT n, int w, UCHAR *dst) {
  for (KWO_MEMINT i = 0; i < n; i++) {
    KWO_ULONG64 v = element_bits(src + i * (w / 8), w);
    for (int b = 0; b < w; b++) dst[i * w + b] = static_cast<UCHAR>((v >> (w - 1 - b)) & 1u);
  }
}

bool float_finite(float x) { return finite(static_cast<double>(x)) != 0; }

// Per-element tests of the floating types, applied by all_elements.
struct FloatTests {
  bool (*f)(float);
  bool (*d)(double);
  bool (*c)(float, float);
  bool (*dc)(double, double);
};

// 1 when test holds for every element (stops at the first that fails); types
// that are not floating answer `other`.
int all_elements(KWO_VARIABLE *v, const FloatTests &t, int other) {
  if (!KWO_TYPE_IS_FLOATING(v->type) || (v->flags & VAR_FILE)) return other;
  EltView e = elements(v);
  for (KWO_MEMINT i = 0; i < e.n; i++) {
    bool ok = false;
    switch (v->type) {
      case TYP_FLOAT: ok = t.f(reinterpret_cast<float *>(e.data)[i]); break;
      case TYP_DOUBLE: ok = t.d(reinterpret_cast<double *>(e.data)[i]); break;
      case TYP_COMPLEX: {
        const KWO_COMPLEX &z = reinterpret_cast<KWO_COMPLEX *>(e.data)[i];
        ok = t.c(z.r, z.i);
        break;
      }
      default: {
        const KWO_DCOMPLEX &z = reinterpret_cast<KWO_DCOMPLEX *>(e.data)[i];
        ok = t.dc(z.r, z.i);
        break;
      }
    }
    if (!ok) return 0;
  }
  return 1;
}

bool elt_finite(KWO_VARIABLE *v, const char *p) {
  switch (v->type) {
    case TYP_FLOAT: { float x; std::memcpy(&x, p, 4); return float_finite(x); }
    case TYP_DOUBLE: { double x; std::memcpy(&x, p, 8); return finite(x) != 0; }
    case TYP_COMPLEX: { KWO_COMPLEX z; std::memcpy(&z, p, sizeof z); return float_finite(z.r) && float_finite(z.i); }
    default: { KWO_DCOMPLEX z; std::memcpy(&z, p, sizeof z); return finite(z.r) && finite(z.i); }
  }
}

}  // namespace

KWO_VARIABLE *kwo_vm_convert(int argc, KWO_VARIABLE *argv[], char *argk) {
  TypeKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_convert_kw, plain, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  if (!kw.bits && !kw.type)
    KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "One of the type keywords must be specified.");
  if ((kw.bits && kw.type) || bit_count(kw.bits) > 1) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  const int type = kw.bits ? type_of_bits(kw.bits) : kw.type;
  if (type < 0 || type > KWO_MAX_TYPE) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "TYPE");
  if (type == TYP_STRING) return kwo_vmvar::to_string(1, plain);
  return KWO_VarTypeConvert(plain[0], type);
}

KWO_VARIABLE *kwo_vm_todouble(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argk;
  return KWO_VarTypeConvert(argv[0], TYP_DOUBLE);
}

KWO_VARIABLE *kwo_vm_tointeger(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct Kw {
    int free_required;
    KWO_LONG ceil;
    KWO_LONG floor;
    KWO_LONG round;
  } kw;
  std::memset(&kw, 0, sizeof kw);
  static KWO_KWDEF table[] = {{"CEIL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, VM_OFF(Kw, ceil)},
                              {"FLOOR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, VM_OFF(Kw, floor)},
                              {"ROUND", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, VM_OFF(Kw, round)},
                              {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  if ((kw.ceil != 0) + (kw.floor != 0) + (kw.round != 0) > 1) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  KWO_VARIABLE *recv = plain[0];
  if (KWO_TYPE_IS_INTEGER(recv->type)) return recv;
  if (!kw.ceil && !kw.floor && !kw.round) return KWO_VarTypeConvert(recv, TYP_LONG);
  TmpOwner value(recv->type == TYP_STRING ? KWO_VarTypeConvert(recv, TYP_DOUBLE) : recv, recv);
  const char *name = kw.ceil ? "CEIL" : (kw.floor ? "FLOOR" : "ROUND");
  KWO_VARIABLE *a[1] = {value.v};
  return kwo_vmvar::routine(name)(1, a, nullptr);
}

KWO_VARIABLE *kwo_vm_frombits(int argc, KWO_VARIABLE *argv[], char *argk) {
  TypeKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_frombits_kw, plain, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  if (kw.bits && kw.type) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  if (bit_count(kw.bits) > 1) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "TYPE");
  int type = kw.bits ? type_of_bits(kw.bits) : kw.type;
  if (type == 0) type = TYP_LONG;
  const int w = bit_width(type);
  if (type != TYP_STRING && w == 0) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "TYPE");

  KWO_VARIABLE *recv = plain[0];
  KWO_VARIABLE *a[1] = {recv};
  TmpOwner bitvar(KWO_CvtByte(1, a), recv);
  EltView e = elements(bitvar.v);
  const auto *bits = reinterpret_cast<const UCHAR *>(e.data);
  auto bit = [bits](KWO_MEMINT i) -> KWO_ULONG64 { return bits[i] ? 1u : 0u; };

  if (type == TYP_STRING) {
    const KWO_MEMINT nb = e.n;
    std::vector<UCHAR> bytes;
    if (nb >= 9) {
      for (KWO_MEMINT p = nb % 8; p + 8 <= nb; p += 8) {
        KWO_ULONG64 v = 0;
        for (int b = 0; b < 8; b++) v = (v << 1) | bit(p + b);
        bytes.push_back(static_cast<UCHAR>(v));
      }
    } else {
      KWO_ULONG64 v = 0;
      for (KWO_MEMINT p = 0; p < nb; p++) v = (v << 1) | bit(p);
      bytes.push_back(static_cast<UCHAR>(v));
    }
    KWO_VARIABLE *bv = nullptr;
    if (bytes.size() == 1) {
      bv = KWO_GettmpByte(bytes[0]);
    } else {
      char *d = KWO_MakeTempVector(TYP_BYTE, static_cast<KWO_MEMINT>(bytes.size()), KWO_ARR_INI_NOP, &bv);
      std::memcpy(d, bytes.data(), bytes.size());
    }
    TmpOwner bg(bv);
    KWO_VARIABLE *b1[1] = {bv};
    return KWO_StringOutput(1, b1, nullptr, 0, nullptr, 0);
  }

  // One value per column of a bit array of two or more dimensions, else one value.
  const KWO_ARRAY *arr = (bitvar.v->flags & VAR_ARRAY) ? bitvar.v->value.arr : nullptr;
  const bool columns = arr && arr->n_dim > 1;
  const KWO_MEMINT h = columns ? arr->dim[0] : e.n;
  const KWO_MEMINT nvals = h > 0 ? e.n / h : 0;
  const KWO_MEMINT m = h < w ? h : w;
  KWO_VARIABLE *r = nullptr;
  char *out;
  if (columns) {
    KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
    for (int d = 1; d < arr->n_dim; d++) dims[d - 1] = arr->dim[d];
    out = KWO_MakeTempArray(type, arr->n_dim - 1, dims, KWO_ARR_INI_NOP, &r);
  } else {
    r = KWO_Gettmp();
    r->type = static_cast<UCHAR>(type);
    out = reinterpret_cast<char *>(&r->value);
  }
  for (KWO_MEMINT k = 0; k < (columns ? nvals : 1); k++) {
    KWO_ULONG64 v = 0;
    for (KWO_MEMINT p = k * h + (h - m); p < (k + 1) * h; p++) v = (v << 1) | bit(p);
    store_bits(out + k * (w / 8), w, v);
  }
  return r;
}

KWO_VARIABLE *kwo_vm_tobits(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argk;
  KWO_VARIABLE *recv = argv[0];
  const bool is_array = (recv->flags & VAR_ARRAY) != 0;
  if (is_array && recv->value.arr->n_dim >= KWO_MAX_ARRAY_DIM)
    KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "Array has too many dimensions.");
  if (recv->type == TYP_POINTER) KWO_Message(KWO_M_NOPTR, MSG_LONGJMP, KWO_VarName(recv));

  if (recv->type == TYP_STRING) {
    TmpOwner text;
    if (is_array) {
      TmpOwner one(KWO_GettmpLong(1));
      KWO_VARIABLE *a[2] = {recv, one.v};
      char names[] = "\0SINGLE";
      text.reset(KWO_StrJoin(2, a, names));
    }
    KWO_VARIABLE *src = text.v ? text.v : recv;
    KWO_VARIABLE *b[1] = {src};
    TmpOwner bytes(KWO_CvtByte(1, b), src);
    EltView e = elements(bytes.v);
    KWO_MEMINT dims[2] = {8, e.n};
    KWO_VARIABLE *r = nullptr;
    auto *out = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(TYP_BYTE, 2, dims, KWO_ARR_INI_NOP, &r));
    spread_bits(e.data, e.n, 8, out);
    return r;
  }

  const int w = bit_width(recv->type);
  if (w == 0) KWO_Message(KWO_M_NOCOMPLEX, MSG_LONGJMP, KWO_VarName(recv));
  EltView e = elements(recv);
  KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
  int nd = 1;
  dims[0] = w;
  if (is_array) {
    const KWO_ARRAY *a = recv->value.arr;
    for (int d = 0; d < a->n_dim; d++) dims[nd++] = a->dim[d];
  }
  KWO_VARIABLE *r = nullptr;
  auto *out = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(TYP_BYTE, nd, dims, KWO_ARR_INI_NOP, &r));
  spread_bits(e.data, e.n, w, out);
  return r;
}

KWO_VARIABLE *kwo_vm_finite(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argk;
  KWO_VARIABLE *recv = argv[0];
  if (!KWO_TYPE_IS_FLOATING(recv->type) || (recv->flags & VAR_FILE)) return recv;
  EltView e = elements(recv);
  std::vector<KWO_LONG64> pos;
  for (KWO_MEMINT i = 0; i < e.n; i++)
    if (elt_finite(recv, e.data + i * e.esz)) pos.push_back(i);
  if (static_cast<KWO_MEMINT>(pos.size()) == e.n) return recv;
  if (pos.empty()) return KWO_GettmpNULL();
  return kwo_vmvar::gather(recv, pos.data(), static_cast<KWO_MEMINT>(pos.size()), false);
}

KWO_VARIABLE *kwo_vm_isfinite(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argk;
  static const FloatTests t{[](float x) { return float_finite(x); }, [](double x) { return finite(x) != 0; },
                            [](float r, float i) { return float_finite(r) && float_finite(i); },
                            [](double r, double i) { return finite(r) && finite(i); }};
  return KWO_GettmpByte(static_cast<UCHAR>(all_elements(argv[0], t, 1)));
}

KWO_VARIABLE *kwo_vm_isinfinite(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argk;
  // A complex element is infinite when either part is.
  static const FloatTests t{[](float x) { return std::isinf(x); }, [](double x) { return std::isinf(x); },
                            [](float r, float i) { return std::isinf(r) || std::isinf(i); },
                            [](double r, double i) { return std::isinf(r) || std::isinf(i); }};
  return KWO_GettmpByte(static_cast<UCHAR>(all_elements(argv[0], t, 0)));
}

KWO_VARIABLE *kwo_vm_isnan(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argk;
  static const FloatTests t{[](float x) { return std::isnan(x); }, [](double x) { return std::isnan(x); },
                            [](float r, float i) { return std::isnan(r) || std::isnan(i); },
                            [](double r, double i) { return std::isnan(r) || std::isnan(i); }};
  return KWO_GettmpByte(static_cast<UCHAR>(all_elements(argv[0], t, 0)));
}

KWO_VARIABLE *kwo_vm_isreal(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argk;
  KWO_VARIABLE *recv = argv[0];
  if (!KWO_TYPE_IS_COMPLEX(recv->type)) return KWO_GettmpByte(1);
  // Only the imaginary parts are tested; a NaN imaginary part is not 0.
  static const FloatTests t{nullptr, nullptr, [](float, float i) { return i == 0.0f; },
                            [](double, double i) { return i == 0.0; }};
  return KWO_GettmpByte(static_cast<UCHAR>(all_elements(recv, t, 1)));
}
