// BYTEORDER (in-place byte-order and floating-format conversion of named
// variables) and the per-element bit functions BIT_FFS and BIT_POPULATION.
#include <cstring>
#include <vector>

#include "arrays/arrays_int.h"

using namespace kwo_arrays;

namespace {

// ---------------------------------------------------------------- BYTEORDER

struct ByteorderKw {
  int free_required;
  // word1 and word2 collect one bit per conversion keyword. byteorder_rtn joins them with word2
  // shifted up 12 places, so bits in word1 must stay below 0x1000.
  KWO_LONG word1;
  KWO_LONG word2;
  KWO_LONG if_big;
  // Accepted but not read: on a little-endian host its condition holds, so the call simply goes on
  // to swap.
  KWO_LONG if_little;
  KWO_TPOOL_PARAMS tp;
};

#define BO_BIT(name, field, bit) {name, TYP_LONG, 1, KWO_KWF_VALUE | (bit), nullptr, KWO_AR_OFF(ByteorderKw, field)}

// The bit chosen here fixes the operation number, which indexes kUnit and selects the case in
// byteorder_rtn. A new keyword needs a free bit, a unit size and a case. Entries stay in
// alphabetical order, closed by the null entry.
KWO_KWDEF g_byteorder_kw[] = {
    BO_BIT("DTOVAX", word1, 0x400),
    BO_BIT("DTOXDR", word1, 0x40),
    BO_BIT("FTOVAX", word1, 0x800),
    BO_BIT("FTOXDR", word1, 0x80),
    BO_BIT("HTONL", word1, 0x2),
    BO_BIT("HTONS", word1, 0x20),
    BO_BIT("L64SWAP", word2, 0x10),
    BO_BIT("LSWAP", word1, 0x10),
    BO_BIT("NTOHL", word1, 0x4),
    BO_BIT("NTOHS", word1, 0x1),
    BO_BIT("SSWAP", word1, 0x8),
    {"SWAP_IF_BIG_ENDIAN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(ByteorderKw, if_big)},
    {"SWAP_IF_LITTLE_ENDIAN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(ByteorderKw, if_little)},
    KWO_AR_TPOOL_KW(ByteorderKw),
    BO_BIT("VAXTOD", word2, 0x1),
    BO_BIT("VAXTOF", word2, 0x2),
    BO_BIT("XDRTOD", word1, 0x100),
    BO_BIT("XDRTOF", word1, 0x200),
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Unit size in bytes by operation number (1-based bit position).
const int kUnit[18] = {0, 2, 4, 4, 2, 4, 2, 8, 4, 8, 4, 8, 4, 8, 4, 8, 8, 8};

void byteorder_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  ByteorderKw kw;
  std::memset(&kw, 0, sizeof kw);
  // At least one slot is allocated, so pargs.data() is a usable address even without arguments.
  std::vector<KWO_VARIABLE *> pargs(static_cast<size_t>(argc > 0 ? argc : 1), nullptr);
  int np = KWO_KWProcessByOffset(argc, argv, argk, g_byteorder_kw, pargs.data(), 1, &kw);
  KwGuard kg{&kw.free_required};
  // This leaves before the conflict test and the variable checks, so neither can raise an error in
  // this case.
  if (kw.if_big) return;  // this host is little-endian: nothing to do at all
  const uint32_t word = (static_cast<uint32_t>(kw.word2) << 12) | static_cast<uint32_t>(kw.word1);
  int op = 4;  // SSWAP when no conversion keyword is given
  if (word) {
    // More than one bit means that two conversions were asked for at once.
    if (__builtin_popcount(word) != 1) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
    // HTONS sets 0x20, bit 5, giving operation 6 with 2-byte units. L64SWAP sets 0x10 in word2,
    // which becomes bit 16 and operation 17 with 8-byte units.
    op = __builtin_ctz(word) + 1;
  }
  // The range test comes first because kUnit has 18 entries.
  if (op >= 18 || kUnit[op] == 0) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  const int unit = kUnit[op];
  // One bit per refused type code, in the form KWO_VarTypeError takes.
  const int refuse = (1 << TYP_UNDEFINED) | (1 << TYP_STRING) | (1 << TYP_POINTER) | (1 << TYP_OBJREF);
  // Variables are converted from last to first and each is checked at its own turn, so an error on
  // one leaves those after it in the argument list already converted.
  for (int i = np - 1; i >= 0; i--) {
    KWO_VARIABLE *v = pargs[static_cast<size_t>(i)];
    // The conversion writes into the variable's own storage, so constants and expression results
    // are refused.
    if (v->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVarError(KWO_M_NOEXPR, v, MSG_LONGJMP);
    if (v->flags & VAR_FILE) KWO_MessageVarError(KWO_M_NOFILE, v, MSG_LONGJMP);
    if (v->type == TYP_UNDEFINED) KWO_MessageVarError(KWO_M_UNDEFVAR, v, MSG_LONGJMP);
    KWO_VarTypeError(v, refuse, 1, 1, 1);
    KWO_MEMINT n;
    char *data;
    KWO_VarGetData(v, &n, &data, 0);
    KWO_MEMINT len;
    // The length is in bytes, not elements: a structure or array counts as one run of memory,
    // whatever its element type.
    if (v->flags & VAR_STRUCT) len = v->value.s.arr->arr_len;
    else if (v->flags & VAR_ARRAY) len = v->value.arr->arr_len;
    else len = KWO_TypeSizeFunc(v->type);
    // Data must divide into whole units. Three 2-byte integers are 6 bytes: SSWAP takes them as 3
    // units, while LSWAP leaves a remainder of 2 and stops here.
    if (len % unit) KWO_Message(KWO_M_SWAP_SIZE_BAD, MSG_LONGJMP, KWO_VarName(v));
    const KWO_MEMINT units = len / unit;
    // The case labels are the operation numbers derived from the keyword bits, and the third
    // argument of KWO_ByteSwapArray is a separate code for the kind of swap.
    switch (op) {
      case 4: KWO_ByteSwapArray(data, units, 0, &kw.tp); break;
      case 5: KWO_ByteSwapArray(data, units, 1, &kw.tp); break;
      case 17: KWO_ByteSwapArray(data, units, 2, &kw.tp); break;
      case 6: KWO_ByteSwapArray(data, units, 3, &kw.tp); break;
      case 1: KWO_ByteSwapArray(data, units, 4, &kw.tp); break;
      case 2: KWO_ByteSwapArray(data, units, 5, &kw.tp); break;
      case 3: KWO_ByteSwapArray(data, units, 6, &kw.tp); break;
      case 7: KWO_ByteOrderDoubleToXDR(v, data, units); break;
      case 8: KWO_ByteOrderFloatToXDR(v, data, units); break;
      case 9: KWO_ByteOrderXDRToDouble(v, data, units); break;
      case 10: KWO_ByteOrderXDRToFloat(v, data, units); break;
      case 11: KWO_CvtDoubleToVAX(data, units); break;
      case 12: KWO_CvtFloatToVAX(data, units); break;
      case 13: KWO_CvtVAXToDouble(data, units); break;
      case 14: KWO_CvtVAXToFloat(data, units); break;
      default: KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP); break;
    }
  }
}

// ------------------------------------------------------------ bit functions

struct BitTables {
  UCHAR pop[256];
  UCHAR ffs[256];
  // For each byte value, pop gets the number of set bits and ffs the 1-based position of the
  // lowest one, or 0 for none. The value 0x28 has bits 3 and 5 set, so pop is 2 and ffs is 4.
  BitTables() {
    for (int v = 0; v < 256; v++) {
      int c = 0, f = 0;
      for (int b = 0; b < 8; b++)
        if (v & (1 << b)) {
          c++;
          if (!f) f = b + 1;
        }
      pop[v] = static_cast<UCHAR>(c);
      ffs[v] = static_cast<UCHAR>(f);
    }
  }
};
// Filled during static initialisation and constant afterwards, so the worker threads read it
// without locking.
const BitTables g_bits;

using BitK = void (*)(const char *src, UCHAR *dst, KWO_MEMINT n);

// W is the element width in bytes. The sum does not depend on byte order or sign, and its maximum
// of 64 fits the byte result.
template <int W> void popcount_k(const char *src, UCHAR *dst, KWO_MEMINT n) {
  const UCHAR *p = reinterpret_cast<const UCHAR *>(src);
  for (KWO_MEMINT i = 0; i < n; i++, p += W) {
    int c = 0;
    for (int k = 0; k < W; k++) c += g_bits.pop[p[k]];
    dst[i] = static_cast<UCHAR>(c);
  }
}

template <int W> void ffs_k(const char *src, UCHAR *dst, KWO_MEMINT n) {
  const UCHAR *p = reinterpret_cast<const UCHAR *>(src);
  for (KWO_MEMINT i = 0; i < n; i++, p += W) {
    int r = 0;
    for (int k = 0; k < W; k++)  // least significant byte first (little-endian host)
      if (p[k]) {
        // Each zero byte skipped adds 8 positions. The 2-byte value 0x0100 is stored as 00 01, so
        // k is 1 and the result is 1 + 8 = 9. An element of all zero bytes keeps 0.
        r = g_bits.ffs[p[k]] + 8 * k;
        break;
      }
    dst[i] = static_cast<UCHAR>(r);
  }
}

#define KB(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(&f)
// Columns follow the type codes, and a null entry marks a type the functions refuse. Signed and
// unsigned types of one width share a kernel.
#define BIT_ROW(K)                                                                                              \
  {nullptr, KB(K<1>), KB(K<2>), KB(K<4>), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,     \
   nullptr, KB(K<2>), KB(K<4>), KB(K<8>), KB(K<8>)}

// Row 0 serves BIT_FFS and row 1 BIT_POPULATION; the wrappers below pass these numbers to
// bit_driver.
const KWO_KernelTable g_bit_rows[2] = {BIT_ROW(ffs_k), BIT_ROW(popcount_k)};

struct BitWork {
  BitK kernel;
  const char *src;
  UCHAR *dst;
  KWO_MEMINT n;
};

KWO_LONG64 bit_worker(void *arg) {
  BitWork *w = static_cast<BitWork *>(arg);
  w->kernel(w->src, w->dst, w->n);
  return 0;
}

KWO_VARIABLE *bit_driver(int row, int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_TPOOL_PARAMS tp;
  std::memset(&tp, 0, sizeof tp);
  KWO_TpoolProcessKeywords(argc, argv, argk, &tp);
  KWO_VARIABLE *a = argv[0];
  const int type = a->type;
  // The type is compared with KWO_MAX_TYPE before it is used as an index into the table.
  if ((a->flags & (VAR_FILE | VAR_STRUCT)) || type > KWO_MAX_TYPE || !g_bit_rows[row][type])
    KWO_Message(KWO_M_ISHFT_BADTYPE, MSG_LONGJMP, KWO_VarName(a));
  BitK k = reinterpret_cast<BitK>(g_bit_rows[row][type]);
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(a, &n, &data, 1);
  KWO_VARIABLE *res;
  UCHAR *out;
  // In-place work needs one-byte elements: source and result then advance together, and each byte
  // is read before it is overwritten.
  if (type == TYP_BYTE && (a->flags & VAR_TEMPORARY) && (a->flags & VAR_ARRAY)) {
    res = a;  // the BYTE temporary receives the result in place
    out = reinterpret_cast<UCHAR *>(data);
  } else if (a->flags & VAR_ARRAY) {
    // The array is left uninitialised because the kernel writes every element.
    out = reinterpret_cast<UCHAR *>(
        KWO_MakeTempArray(TYP_BYTE, a->value.arr->n_dim, a->value.arr->dim, KWO_ARR_INI_NOP, &res));
  } else {
    res = KWO_GettmpByte(0);
    out = &res->value.c;
  }
  // Source offsets are scaled by the element size, while the result takes one byte per element.
  const KWO_MEMINT esz = KWO_TypeSizeFunc(type);
  int nt = pool_threads();
  KWO_LONG64 chunk = 0;
  if (nt > 1 && KWO_TpoolUseThreads(n, &tp)) chunk = KWO_TpoolChunkAligned(n, nt, 1);
  if (chunk > 0) {
    BitWork local[8];
    KWO_VARIABLE *scratch = nullptr;
    BitWork *w = reinterpret_cast<BitWork *>(
        KWO_GetScratchOnThreshold(reinterpret_cast<char *>(local), 8, nt, sizeof(BitWork), &scratch));
    // The last thread takes whatever remains: 10 elements in chunks of 2 over 4 threads give 2, 2,
    // 2 and 4. The slices do not overlap, so the workers need no locks.
    for (int i = 0; i < nt; i++)
      w[i] = BitWork{k, data + i * chunk * esz, out + i * chunk, (i == nt - 1) ? n - i * chunk : chunk};
    KWO_TpoolDoWork(bit_worker, nt, w, sizeof(BitWork), scratch, MSG_LONGJMP, nullptr);
  } else {
    k(data, out, n);
  }
  return res;
}

KWO_VARIABLE *bit_ffs_rtn(int argc, KWO_VARIABLE *argv[], char *argk) { return bit_driver(0, argc, argv, argk); }
KWO_VARIABLE *bit_population_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  return bit_driver(1, argc, argv, argk);
}

}  // namespace

void kwo_arrays_register_bitfn(void) {
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(bit_ffs_rtn), "BIT_FFS", 1, 1,
       KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(bit_population_rtn), "BIT_POPULATION", 1, 1,
       KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN, 0},
  };
  static KWO_SYSFUN_DEF2 procedures[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(byteorder_rtn), "BYTEORDER", 1, KWO_MAXPARAMS,
       KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN, 0},
  };
  // The second argument is 1 for the function table and 0 for the procedure table.
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
  KWO_SysRtnAdd(procedures, 0, sizeof procedures / sizeof procedures[0]);
}
