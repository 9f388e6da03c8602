// Arbitrary-precision non-negative integer arithmetic for code written in the
// language: numbers are ULONG vectors of 32-bit limbs, least significant limb
// first; callers handle signs. Results are new ULONG temporaries with high
// zero limbs removed.
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include "kwo.h"

namespace {

using Limbs = std::vector<uint32_t>;

const KWO_MEMINT kKaratsubaMin = 11;

// An argument converted to ULONG; a conversion temporary is freed on normal
// exit (an unwind releases temporaries itself).
struct UlongArg {
  KWO_VARIABLE *orig;
  KWO_VARIABLE *var;
  const uint32_t *limbs = nullptr;
  KWO_MEMINT n = 0;
  int uncaught = std::uncaught_exceptions();
  explicit UlongArg(KWO_VARIABLE *v) : orig(v), var(KWO_VarTypeConvert(v, TYP_ULONG)) {
    char *data = nullptr;
    KWO_VarGetData(var, &n, &data, 0);
    limbs = reinterpret_cast<const uint32_t *>(data);
  }
  ~UlongArg() {
    if (var != orig && std::uncaught_exceptions() == uncaught) KWO_Deltmp(var);
  }
  UlongArg(const UlongArg &) = delete;
  UlongArg &operator=(const UlongArg &) = delete;
  Limbs copy() const { return Limbs(limbs, limbs + n); }
};

KWO_MEMINT used_length(const uint32_t *a, KWO_MEMINT n) {
  while (n > 1 && a[n - 1] == 0) --n;
  return n;
}

// A temporary vector of the given type holding vals, high zero elements dropped.
template <typename T>
KWO_VARIABLE *result_vector(int type, const std::vector<T> &vals) {
  KWO_MEMINT n = static_cast<KWO_MEMINT>(vals.size());
  while (n > 1 && vals[static_cast<size_t>(n - 1)] == 0) --n;
  if (n < 1) n = 1;
  KWO_VARIABLE *tmp;
  char *data = KWO_MakeTempVector(type, n, 1, &tmp);
  if (!vals.empty()) std::memcpy(data, vals.data(), static_cast<size_t>(n) * sizeof(T));
  return tmp;
}

// Adds v at limb position pos of r (length rn), carrying upward while it lasts.
void add_at(uint32_t *r, KWO_MEMINT rn, KWO_MEMINT pos, uint32_t v) {
  uint64_t carry = v;
  for (KWO_MEMINT i = pos; carry && i < rn; ++i) {
    uint64_t s = static_cast<uint64_t>(r[i]) + carry;
    r[i] = static_cast<uint32_t>(s);
    carry = s >> 32;
  }
}

// r[0..rn) -= b[0..nb) with borrow; a remaining borrow runs upward until a
// limb that was not 0 has been decremented (stopping at the end of r).
void subtract_limbs(uint32_t *r, KWO_MEMINT rn, const uint32_t *b, KWO_MEMINT nb) {
  int64_t borrow = 0;
  KWO_MEMINT i = 0;
  for (; i < nb && i < rn; ++i) {
    int64_t d = static_cast<int64_t>(r[i]) - static_cast<int64_t>(b[i]) - borrow;
    borrow = d < 0 ? 1 : 0;
    r[i] = static_cast<uint32_t>(static_cast<uint64_t>(d));
  }
  for (; borrow && i < rn; ++i) {
    borrow = r[i] == 0 ? 1 : 0;
    r[i] -= 1;
  }
}

// Schoolbook: r (na + nb limbs, written) = a * b.
void schoolbook(uint32_t *r, const uint32_t *a, KWO_MEMINT na, const uint32_t *b, KWO_MEMINT nb) {
  KWO_MEMINT rn = na + nb;
  std::memset(r, 0, static_cast<size_t>(rn) * 4);
  for (KWO_MEMINT i = 0; i < na; ++i) {
    if (a[i] == 0) continue;
    for (KWO_MEMINT j = 0; j < nb; ++j) {
      uint64_t p = static_cast<uint64_t>(a[i]) * b[j];
      add_at(r, rn, i + j, static_cast<uint32_t>(p));
      add_at(r, rn, i + j + 1, static_cast<uint32_t>(p >> 32));
    }
  }
}

// Sum of two limb runs into s (length max(na, nb) + 1, written).
void add_runs(uint32_t *s, const uint32_t *a, KWO_MEMINT na, const uint32_t *b, KWO_MEMINT nb) {
  KWO_MEMINT n = (na > nb ? na : nb) + 1;
  uint64_t carry = 0;
  for (KWO_MEMINT i = 0; i < n; ++i) {
    uint64_t t = carry;
    if (i < na) t += a[i];
    if (i < nb) t += b[i];
    s[i] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
}

// Work space (limbs) the Karatsuba recursion below needs.
KWO_MEMINT work_need(KWO_MEMINT na, KWO_MEMINT nb) {
  if (na < kKaratsubaMin || nb < kKaratsubaMin) return 0;
  KWO_MEMINT h = ((na < nb ? na : nb) + 1) / 2;
  KWO_MEMINT sa = (h > na - h ? h : na - h) + 1, sb = (h > nb - h ? h : nb - h) + 1;
  KWO_MEMINT sub = work_need(h, h);
  KWO_MEMINT t = work_need(na - h, nb - h);
  if (t > sub) sub = t;
  t = work_need(sa, sb);
  if (t > sub) sub = t;
  return 2 * (sa + sb) + sub;
}

// r (na + nb limbs, written) = a * b; ws holds work_need(na, nb) limbs.
void multiply_limbs(uint32_t *r, const uint32_t *a, KWO_MEMINT na, const uint32_t *b, KWO_MEMINT nb, uint32_t *ws) {
  if (na < kKaratsubaMin || nb < kKaratsubaMin) {
    schoolbook(r, a, na, b, nb);
    return;
  }
  KWO_MEMINT rn = na + nb;
  KWO_MEMINT h = ((na < nb ? na : nb) + 1) / 2;
  KWO_MEMINT sa = (h > na - h ? h : na - h) + 1, sb = (h > nb - h ? h : nb - h) + 1;
  uint32_t *asum = ws, *bsum = ws + sa, *z1 = ws + sa + sb, *rest = z1 + sa + sb;
  // z0 and z2 go straight into their places in r.
  multiply_limbs(r, a, h, b, h, rest);
  multiply_limbs(r + 2 * h, a + h, na - h, b + h, nb - h, rest);
  add_runs(asum, a, h, a + h, na - h);
  add_runs(bsum, b, h, b + h, nb - h);
  multiply_limbs(z1, asum, sa, bsum, sb, rest);
  subtract_limbs(z1, sa + sb, r, 2 * h);
  subtract_limbs(z1, sa + sb, r + 2 * h, rn - 2 * h);
  uint64_t carry = 0;
  for (KWO_MEMINT i = 0; h + i < rn; ++i) {
    uint64_t t = carry + r[h + i];
    if (i < sa + sb) t += z1[i];
    r[h + i] = static_cast<uint32_t>(t);
    carry = t >> 32;
    if (i >= sa + sb && !carry) break;
  }
}

// Owner of the Karatsuba work space block.
struct WorkBlock {
  void *p = nullptr;
  ~WorkBlock() {
    if (p) KWO_MemFree(p);
  }
};

Limbs multiply(const uint32_t *a, KWO_MEMINT na, const uint32_t *b, KWO_MEMINT nb) {
  Limbs r(static_cast<size_t>(na + nb + 1), 0);
  KWO_MEMINT need = work_need(na, nb);
  WorkBlock block;
  if (need) {
    block.p = KWO_MemAlloc(static_cast<KWO_UMEMINT>(need) * 4, "Multiply", MSG_LONGJMP);
    std::memset(block.p, 0, static_cast<size_t>(need) * 4);
  }
  multiply_limbs(r.data(), a, na, b, nb, static_cast<uint32_t *>(block.p));
  return r;
}

// Knuth's Algorithm D: q = u / v, rem = u mod v; v has m >= 2 used limbs with
// a non-zero top limb and u has n >= m used limbs.
void divide_limbs(const uint32_t *u, KWO_MEMINT n, const uint32_t *v, KWO_MEMINT m, uint32_t *q, uint32_t *rem) {
  int s = __builtin_clz(v[m - 1]);
  Limbs vn(static_cast<size_t>(m)), un(static_cast<size_t>(n + 1));
  for (KWO_MEMINT i = m - 1; i > 0; --i)
    vn[i] = s ? (v[i] << s) | (v[i - 1] >> (32 - s)) : v[i];
  vn[0] = v[0] << s;
  un[n] = s ? u[n - 1] >> (32 - s) : 0;
  for (KWO_MEMINT i = n - 1; i > 0; --i)
    un[i] = s ? (u[i] << s) | (u[i - 1] >> (32 - s)) : u[i];
  un[0] = u[0] << s;
  const uint64_t base = 1ULL << 32;
  for (KWO_MEMINT j = n - m; j >= 0; --j) {
    uint64_t num = (static_cast<uint64_t>(un[j + m]) << 32) | un[j + m - 1];
    uint64_t qhat = num / vn[m - 1];
    uint64_t rhat = num % vn[m - 1];
    // At most two corrections with the divisor's second limb.
    while (qhat >= base || qhat * vn[m - 2] > ((rhat << 32) | un[j + m - 2])) {
      --qhat;
      rhat += vn[m - 1];
      if (rhat >= base) break;
    }
    int64_t borrow = 0;
    uint64_t carry = 0;
    for (KWO_MEMINT i = 0; i < m; ++i) {
      uint64_t p = qhat * vn[i] + carry;
      carry = p >> 32;
      int64_t t = static_cast<int64_t>(un[i + j]) - borrow - static_cast<int64_t>(p & 0xFFFFFFFFULL);
      un[i + j] = static_cast<uint32_t>(static_cast<uint64_t>(t));
      borrow = t < 0 ? 1 : 0;
    }
    int64_t t = static_cast<int64_t>(un[j + m]) - borrow - static_cast<int64_t>(carry);
    un[j + m] = static_cast<uint32_t>(static_cast<uint64_t>(t));
    if (t < 0) {
      // The estimate was one too large: add the divisor back.
      --qhat;
      uint64_t c = 0;
      for (KWO_MEMINT i = 0; i < m; ++i) {
        uint64_t sum = static_cast<uint64_t>(un[i + j]) + vn[i] + c;
        un[i + j] = static_cast<uint32_t>(sum);
        c = sum >> 32;
      }
      un[j + m] = static_cast<uint32_t>(un[j + m] + c);
    }
    q[j] = static_cast<uint32_t>(qhat);
  }
  for (KWO_MEMINT i = 0; i < m; ++i)
    rem[i] = s ? (un[i] >> s) | (un[i + 1] << (32 - s)) : un[i];
}

KWO_VARIABLE *bigint_add(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argk;
  UlongArg a(argv[0]), b(argv[1]);
  KWO_MEMINT rn = (a.n > b.n ? a.n : b.n) + 1;
  Limbs r(static_cast<size_t>(rn), 0);
  std::memcpy(r.data(), a.limbs, static_cast<size_t>(a.n) * 4);
  for (KWO_MEMINT i = 0; i < b.n; ++i) add_at(r.data(), rn, i, b.limbs[i]);
  return result_vector(TYP_ULONG, r);
}

KWO_VARIABLE *bigint_subtract(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argk;
  UlongArg a(argv[0]), b(argv[1]);
  KWO_MEMINT rn = (a.n > b.n ? a.n : b.n) + 1;
  Limbs r(static_cast<size_t>(rn), 0);
  std::memcpy(r.data(), a.limbs, static_cast<size_t>(a.n) * 4);
  subtract_limbs(r.data(), rn, b.limbs, b.n);
  return result_vector(TYP_ULONG, r);
}

KWO_VARIABLE *bigint_multiply(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argk;
  UlongArg a(argv[0]), b(argv[1]);
  return result_vector(TYP_ULONG, multiply(a.limbs, a.n, b.limbs, b.n));
}

KWO_VARIABLE *bigint_divide(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argk;
  UlongArg a(argv[0]), b(argv[1]);
  KWO_MEMINT ua = used_length(a.limbs, a.n), ub = used_length(b.limbs, b.n);
  // Room for the quotient also when the divisor carries high zero limbs.
  KWO_MEMINT qn = a.n < b.n ? 1 : a.n - b.n + 1;
  if (ua - ub + 1 > qn) qn = ua - ub + 1;
  Limbs q(static_cast<size_t>(qn), 0);
  Limbs rem(static_cast<size_t>(b.n + 1), 0);
  if (ub == 1) {
    uint64_t d = b.limbs[0], r = 0;
    // A zero divisor leaves quotient and remainder 0, without a message.
    for (KWO_MEMINT i = d ? ua - 1 : -1; i >= 0; --i) {
      uint64_t cur = (r << 32) | a.limbs[i];
      if (static_cast<size_t>(i) < q.size()) q[static_cast<size_t>(i)] = static_cast<uint32_t>(cur / d);
      r = cur % d;
    }
    rem[0] = static_cast<uint32_t>(r);
  } else if (ua < ub) {
    std::memcpy(rem.data(), a.limbs, static_cast<size_t>(ua) * 4);
  } else {
    divide_limbs(a.limbs, ua, b.limbs, ub, q.data(), rem.data());
  }
  KWO_VARIABLE *result = result_vector(TYP_ULONG, q);
  if (argc > 2) {
    KWO_VARIABLE *r = result_vector(TYP_ULONG, rem);
    KWO_VarCopy(r, argv[2]);
  }
  return result;
}

KWO_VARIABLE *bigint_convert(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argk;
  UlongArg a(argv[0]);
  Limbs num = a.copy();
  KWO_ULONG radix = KWO_ULongScalar(argv[1]);
  if (radix < 2) KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, "Radix must be an integer >= 2.");
  double per_limb = std::log10(4294967296.0) / std::log10(static_cast<double>(radix));
  size_t cap = static_cast<size_t>(std::floor(per_limb * static_cast<double>(a.n))) + 2;
  std::vector<uint32_t> digits(cap, 0);
  size_t k = 0;
  KWO_MEMINT n = static_cast<KWO_MEMINT>(num.size());
  while (n > 0 && k < cap) {
    uint64_t r = 0;
    for (KWO_MEMINT i = n - 1; i >= 0; --i) {
      uint64_t cur = (r << 32) | num[static_cast<size_t>(i)];
      num[static_cast<size_t>(i)] = static_cast<uint32_t>(cur / radix);
      r = cur % radix;
    }
    digits[k++] = static_cast<uint32_t>(r);
    if (num[static_cast<size_t>(n - 1)] == 0) --n;
  }
  if (radix <= 256) return result_vector(TYP_BYTE, std::vector<UCHAR>(digits.begin(), digits.end()));
  if (radix <= 65536) return result_vector(TYP_UINT, std::vector<KWO_UINT>(digits.begin(), digits.end()));
  return result_vector(TYP_ULONG, digits);
}

KWO_VARIABLE *bigint_compare(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argk;
  UlongArg a(argv[0]), b(argv[1]);
  int c = 0;
  if (a.n != b.n) {
    c = a.n < b.n ? -1 : 1;
  } else {
    for (KWO_MEMINT i = a.n - 1; i >= 0 && c == 0; --i)
      if (a.limbs[i] != b.limbs[i]) c = a.limbs[i] < b.limbs[i] ? -1 : 1;
  }
  return KWO_GettmpInt(static_cast<KWO_INT>(c));
}

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
KWO_SYSFUN_DEF2 g_bigint_functions[] = {
    {FN(bigint_add), "BIGINTEGER_ADD", 2, 2, KWO_SYSFUN_DEF_F_BUILTIN, nullptr},
    {FN(bigint_compare), "BIGINTEGER_COMPARE", 2, 2, KWO_SYSFUN_DEF_F_BUILTIN, nullptr},
    {FN(bigint_convert), "BIGINTEGER_CONVERT", 2, 2, KWO_SYSFUN_DEF_F_BUILTIN, nullptr},
    {FN(bigint_divide), "BIGINTEGER_DIVIDE", 2, 3, KWO_SYSFUN_DEF_F_BUILTIN, nullptr},
    {FN(bigint_multiply), "BIGINTEGER_MULTIPLY", 2, 2, KWO_SYSFUN_DEF_F_BUILTIN, nullptr},
    {FN(bigint_subtract), "BIGINTEGER_SUBTRACT", 2, 2, KWO_SYSFUN_DEF_F_BUILTIN, nullptr},
};

}  // namespace

namespace kwo_values {
void register_bigint_routines() {
  KWO_SysRtnAdd(g_bigint_functions, 1, static_cast<int>(sizeof g_bigint_functions / sizeof g_bigint_functions[0]));
}
}  // namespace kwo_values
