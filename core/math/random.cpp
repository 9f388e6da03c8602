// RANDOMU and RANDOMN: uniform, normal, binomial, gamma and Poisson deviates
// and raw integers from the Mersenne Twister MT19937 (628-word state vector)
// or from the Park-Miller generator with a Bays-Durham shuffle (RAN1,
// 36-word state vector). The seed argument carries the state in and out.
#include <time.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "arrays/arrays_int.h"
#include "kwo.h"
#include "math/specfun_int.h"

using namespace kwo_arrays;

namespace {

// Two header words, 624 state words and two words for a spare normal deviate. A ULONG array of
// exactly this length passed as seed is taken to be a state.
constexpr int kMtWords = 628;
// Two header words, 32 table entries and two words for the spare deviate.
constexpr int kRan1Words = 36;
constexpr double kPi = 3.14159265358979323846;

// Session state, used when the seed is undefined and reseeded when the seed is an expression or a
// constant.
uint32_t g_mt[kMtWords];
// A zero in word 0 means that the session has not been seeded yet; random_main tests it on entry.
int32_t g_ran1[kRan1Words];

// ---- MT19937 over the state vector: word 0 seed, word 1 index, 2..625 state ----
void mt_init_genrand(uint32_t *mt, uint32_t s) {
  // Takes the 624 state words, not the whole vector, and leaves the index word alone; mt_next
  // relies on that.
  mt[0] = s;
  for (uint32_t i = 1; i < 624; i++) mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + i;
}

void mt_init_by_array(uint32_t *st, const uint32_t *key, KWO_MEMINT len) {
  uint32_t *mt = st + 2;
  mt_init_genrand(mt, 19650218u);
  KWO_MEMINT i = 1, j = 0;
  // Runs at least 624 rounds so that the whole state is mixed, and more for a longer key so that
  // all of it is used: 700 key words take 700 rounds. A shorter key is repeated through j, so len
  // must be at least 1.
  for (KWO_MEMINT k = (624 > len ? 624 : len); k; k--) {
    mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525u)) + key[j] + static_cast<uint32_t>(j);
    i++;
    j++;
    if (i >= 624) {
      // Word 0 is a copy of word 623, so that the recurrence can read mt[i - 1] after the wrap to
      // i = 1.
      mt[0] = mt[623];
      i = 1;
    }
    if (j >= len) j = 0;
  }
  for (int k = 623; k; k--) {
    mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941u)) - static_cast<uint32_t>(i);
    i++;
    if (i >= 624) {
      mt[0] = mt[623];
      i = 1;
    }
  }
  // A nonzero first word guarantees that the state is not all zeros, from which the recurrence
  // could never leave.
  mt[0] = 0x80000000u;
  st[0] = 0;
  // Index 624 says that the state is ready but used up, so the next draw generates a block without
  // expanding a scalar seed first.
  st[1] = 624;
  st[626] = 0;
}

// Four lanes of 32-bit words (a compiler vector type; plain SSE2 on x86-64).
typedef uint32_t U32x4 __attribute__((vector_size(16)));

// Copying through memcpy allows unaligned addresses, which the loads at kk + 1 and kk + 397 need.
inline U32x4 load4(const uint32_t *p) {
  U32x4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store4(uint32_t *p, U32x4 v) { std::memcpy(p, &v, sizeof v); }

// One step of the MT19937 recurrence on four words at once: mt[k] from
// mt[k], mt[k + 1] and the word `far` (mt[k + 397], or mt[k - 227] once the
// block has wrapped). Each lane reads only words not yet replaced in this
// pass, or already replaced ones 227 places back, as the scalar order does.
inline U32x4 mt_step4(U32x4 cur, U32x4 next, U32x4 far) {
  const U32x4 upper = {0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u};
  const U32x4 lower = ~upper;
  const U32x4 one = {1u, 1u, 1u, 1u};
  const U32x4 matrix = {0x9908b0dfu, 0x9908b0dfu, 0x9908b0dfu, 0x9908b0dfu};
  U32x4 y = (cur & upper) | (next & lower);
  // -(y & one) is all ones in a lane whose low bit is set and zero elsewhere, so the matrix is
  // applied without a branch.
  return far ^ (y >> 1) ^ ((-(y & one)) & matrix);
}

void mt_generate(uint32_t *mt) {
  int kk = 0;
  // The first 227 words use the word 397 places ahead. They make 56 groups of four, and the scalar
  // loop finishes the last three.
  for (; kk + 4 <= 624 - 397; kk += 4)
    store4(mt + kk, mt_step4(load4(mt + kk), load4(mt + kk + 1), load4(mt + kk + 397)));
  for (; kk < 624 - 397; kk++) {
    uint32_t y = (mt[kk] & 0x80000000u) | (mt[kk + 1] & 0x7fffffffu);
    mt[kk] = mt[kk + 397] ^ (y >> 1) ^ ((0u - (y & 1u)) & 0x9908b0dfu);
  }
  // From word 227 on, the partner 397 places ahead wraps round to kk - 227, which this pass has
  // already replaced. The order therefore has to stay ascending.
  for (; kk + 4 <= 623; kk += 4)
    store4(mt + kk, mt_step4(load4(mt + kk), load4(mt + kk + 1), load4(mt + kk - 227)));
  for (; kk < 623; kk++) {
    uint32_t y = (mt[kk] & 0x80000000u) | (mt[kk + 1] & 0x7fffffffu);
    mt[kk] = mt[kk - 227] ^ (y >> 1) ^ ((0u - (y & 1u)) & 0x9908b0dfu);
  }
  // The last word takes its low bits from the new mt[0], which is why it comes after the loops.
  uint32_t y = (mt[623] & 0x80000000u) | (mt[0] & 0x7fffffffu);
  mt[623] = mt[396] ^ (y >> 1) ^ ((0u - (y & 1u)) & 0x9908b0dfu);
}

inline uint32_t temper(uint32_t v) {
  v ^= v >> 11;
  v ^= (v << 7) & 0x9d2c5680u;
  v ^= (v << 15) & 0xefc60000u;
  return v ^ (v >> 18);
}

inline uint32_t mt_next(uint32_t *st) {
  // Index 625 marks a scalar seed in word 0 that has not been expanded. The index stays at 625
  // here, so the next test also holds and generates the first block. Larger values in a state
  // supplied by the caller regenerate too, which keeps the read below inside the state words.
  if (st[1] == 625) mt_init_genrand(st + 2, st[0]);
  if (st[1] >= 624) {
    mt_generate(st + 2);
    st[1] = 0;
  }
  return temper(st[2 + st[1]++]);
}

// m successive mt_next words, a block of the state at a time.
void mt_fill_raw(uint32_t *st, uint32_t *out, KWO_MEMINT m) {
  while (m > 0) {
    if (st[1] == 625) mt_init_genrand(st + 2, st[0]);
    if (st[1] >= 624) {
      mt_generate(st + 2);
      st[1] = 0;
    }
    // Takes what is left of the current block. A request for 1000 words from a fresh state is
    // served as 624 and then 376, and the index ends where 1000 calls of mt_next would leave it.
    KWO_MEMINT take = 624 - st[1];
    if (take > m) take = m;
    const uint32_t *src = st + 2 + st[1];
    KWO_MEMINT k = 0;
    const U32x4 b = {0x9d2c5680u, 0x9d2c5680u, 0x9d2c5680u, 0x9d2c5680u};
    const U32x4 c = {0xefc60000u, 0xefc60000u, 0xefc60000u, 0xefc60000u};
    for (; k + 4 <= take; k += 4) {
      U32x4 v = load4(src + k);
      v ^= v >> 11;
      v ^= (v << 7) & b;
      v ^= (v << 15) & c;
      store4(out + k, v ^ (v >> 18));
    }
    for (; k < take; k++) out[k] = temper(src[k]);
    st[1] += static_cast<uint32_t>(take);
    out += take;
    m -= take;
  }
}

// n MT double uniforms, two words each, in batches.
void mt_fill_uniform_d(uint32_t *st, double *out, KWO_MEMINT n) {
  uint32_t buf[512];
  while (n > 0) {
    KWO_MEMINT b = n < 256 ? n : 256;
    mt_fill_raw(st, buf, 2 * b);
    // The first word gives 27 high bits and the second 26, so the value is a 53-bit integer
    // divided by 2^53 and stays below 1. The word order matches Gen::uniform_d, so batches and
    // single draws yield the same stream.
    for (KWO_MEMINT k = 0; k < b; k++)
      out[k] = (static_cast<int32_t>(buf[2 * k] >> 5) * 67108864.0 + static_cast<int32_t>(buf[2 * k + 1] >> 6)) *
               (1.0 / 9007199254740992.0);
    out += b;
    n -= b;
  }
}

// ---- RAN1: word 0 z, word 1 y, 2..33 the shuffle table ----
inline int32_t pm_step(int32_t z) {
  // Computes 16807 * z modulo 2^31 - 1 without leaving 32 bits by splitting z at 127773. For z =
  // 127773, k is 1 and r is -2836, and adding the modulus gives 2147480811, which equals the full
  // product.
  int32_t k = z / 127773;
  int32_t r = 16807 * (z - k * 127773) - 2836 * k;
  return r < 0 ? r + 2147483647 : r;
}

int32_t ran1_next(int32_t *st) {
  int32_t *table = st + 2;
  int32_t z = st[0];
  // A zero or negative z asks for a fresh start from |z|, and so does an empty output word. The
  // negation is done in 64 bits because the most negative 32-bit value has no positive
  // counterpart.
  if (z <= 0 || st[1] == 0) {
    int64_t nz = -static_cast<int64_t>(z);
    z = nz < 1 ? 1 : static_cast<int32_t>(nz > 2147483646 ? 2147483646 : nz);
    // The first eight steps are thrown away as a warm-up, and the next 32 fill the table from the
    // top down.
    for (int j = 39; j >= 0; j--) {
      z = pm_step(z);
      if (j < 32) table[j] = z;
    }
    st[1] = table[0];
  }
  z = pm_step(z);
  // Dividing by 2^26 maps an output below 2^31 to a slot from 0 to 31. A state array supplied by
  // the caller can hold a negative word here, hence the check.
  int32_t j = st[1] / 67108864;
  if (j < 0 || j > 31) {
    st[0] = z;
    KWO_Message(KWO_M_RANDOM_BADSEED, MSG_LONGJMP);
  }
  // The value handed out comes from the slot picked by the previous output, and the fresh z takes
  // its place.
  int32_t y = table[j];
  table[j] = z;
  st[0] = z;
  st[1] = y;
  return y;
}

// ---- one generator behind a common face ----
struct Gen {
  // Exactly one of the two pointers is set while numbers are drawn; the methods choose the
  // generator by testing mt.
  uint32_t *mt = nullptr;  // the MT state vector, or null for RAN1
  int32_t *r1 = nullptr;

  uint32_t raw() { return mt ? mt_next(mt) : static_cast<uint32_t>(ran1_next(r1)); }
  float uniform_f() {
    for (;;) {
      float f = mt ? static_cast<float>(mt_next(mt) * (1.0 / 4294967296.0))
                   : static_cast<float>(ran1_next(r1) * (1.0 / 2147483647.0));
      // The conversion to single can round up to 1: the word 4294967295 does. Such a draw is
      // repeated, so 1 is never returned.
      if (f != 1.0f) return f;
    }
  }
  double uniform_d() {
    if (mt) {
      // a must be drawn before b, since the order of the two words is part of the reproducible
      // stream.
      uint32_t a = mt_next(mt) >> 5, b = mt_next(mt) >> 6;
      return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
    }
    // RAN1 delivers 31-bit values, so shifts by 4 and 5 leave the same 27 and 26 bits as in the
    // other branch.
    uint32_t a = static_cast<uint32_t>(ran1_next(r1)) >> 4, b = static_cast<uint32_t>(ran1_next(r1)) >> 5;
    return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
  }
  // Single-precision value in (-1, 1) formed directly from one draw.
  float signed_f() {
    return mt ? static_cast<float>(mt_next(mt) * (1.0 / 2147483648.0) - 1.0)
              : static_cast<float>(ran1_next(r1) * (2.0 / 2147483647.0) - 1.0);
  }
  // Spare-deviate slot: flag word and value word.
  uint32_t *spare_words() {
    // normal_f keeps a flag and a float in these two words, whereas normal_d fills both with one
    // double. fill() has to reset them when it uses the second layout.
    return mt ? mt + 626 : reinterpret_cast<uint32_t *>(r1 + 34);
  }
  template <class T>
  T uniform() {
    if constexpr (sizeof(T) == 4)
      return uniform_f();
    else
      return uniform_d();
  }
};

// A generator state whose draws the rejection loops below never accept (the
// all-zero MT state, which no seed produces, gives nothing but zeros) is
// refused instead of looping for ever; a sound state fails this many tries
// for one deviate with a probability far below 1e-100.
constexpr int kMaxRejects = 1000;

[[noreturn]] void corrupt_state() {
  KWO_Message(KWO_M_RANDOM_BADSEED, MSG_LONGJMP);
  // Keeps the noreturn promise even if the message call were to come back.
  throw 0;
}

// Polar method: a point inside the unit circle gives two independent normal deviates. One is
// returned, and the other waits in the state vector for the next call, so it travels with the
// seed.
float normal_f(Gen &g) {
  uint32_t *sp = g.spare_words();
  if (sp[0] == 1) {
    sp[0] = 0;
    float v;
    std::memcpy(&v, &sp[1], sizeof v);
    return v;
  }
  float q1, q2, r;
  int tries = 0;
  do {
    if (++tries > kMaxRejects) corrupt_state();
    q1 = g.signed_f();
    q2 = g.signed_f();
    // Points outside the circle are redrawn, and so is the origin, where the logarithm below has
    // no finite value. For q1 = q2 = 0.5, r is 0.5 and f about 1.665, so both deviates are about
    // 0.833.
    r = q1 * q1 + q2 * q2;
  } while (r >= 1.0f || r == 0.0f);
  double f = std::sqrt(-2.0 * std::log(static_cast<double>(r)) / r);
  float spare = static_cast<float>(f * q1);
  std::memcpy(&sp[1], &spare, sizeof spare);
  sp[0] = 1;
  return static_cast<float>(f * q2);
}

double normal_d(Gen &g) {
  uint32_t *sp = g.spare_words();
  double held;
  std::memcpy(&held, sp, sizeof held);
  // The value 1.0e30 means that no spare is held. The exact comparison works because the same bits
  // are copied in and out.
  if (held != 1.0e30) {
    const double none = 1.0e30;
    std::memcpy(sp, &none, sizeof none);
    return held;
  }
  double q1, q2, r;
  int tries = 0;
  do {
    if (++tries > kMaxRejects) corrupt_state();
    q1 = 2.0 * g.uniform_d() - 1.0;
    q2 = 2.0 * g.uniform_d() - 1.0;
    r = q1 * q1 + q2 * q2;
  } while (r >= 1.0 || r == 0.0);
  double f = std::sqrt(-2.0 * std::log(r) / r);
  double spare = f * q1;
  std::memcpy(sp, &spare, sizeof spare);
  return f * q2;
}

template <class T>
constexpr double underflow_limit() {
  // Just above the point where exp() falls below the normal range of the type; acceptance values
  // with a smaller exponent are taken as zero.
  return sizeof(T) == 4 ? -87.0 : -708.0;
}

template <class T>
T gamma_dev(Gen &g, int a) {
  // For small integer orders the deviate is a sum of exponential ones, obtained as minus the
  // logarithm of a product of a uniforms.
  if (a < 6) {
    T x = 1;
    for (int j = 0; j < a; j++) x *= g.uniform<T>();
    return static_cast<T>(-std::log(static_cast<double>(x)));
  }
  // Larger orders use rejection around the peak at b = a - 1. For a = 10, b is 9 and the width c
  // is the square root of 19, about 4.36.
  const T b = static_cast<T>(a - 1);
  const T c = static_cast<T>(std::sqrt(2.0 * b + 1.0));
  int tries = 0;
  for (;;) {
    T t, x;
    do {
      T q1, q2;
      do {
        if (++tries > kMaxRejects) corrupt_state();
        q1 = 2 * g.uniform<T>() - 1;
        q2 = 2 * g.uniform<T>() - 1;
      } while (q1 * q1 + q2 * q2 > 1 || q1 == 0);
      // The ratio of two coordinates inside the circle gives the tangent of a random angle without
      // a call to tan().
      t = q2 / q1;
      x = c * t + b;
    } while (x <= 0);
    // Logarithm of the density at x relative to its peak. The factor 1 + t * t on the next line
    // makes up for the shape of the trial distribution.
    T e = static_cast<T>(b * std::log(static_cast<double>(x / b)) - c * t);
    e = e > underflow_limit<T>() ? static_cast<T>((1 + t * t) * std::exp(static_cast<double>(e))) : T(0);
    if (g.uniform<T>() <= e) return x;
  }
}

template <class T>
struct PoissonCache {
  // The mean starts at -1, which the parameter check excludes, so the first use fills the cache. g
  // holds exp(-mean) below 12 and the log-density term from 12 on; a given mean takes the same
  // branch each time, so the two never mix.
  T mean = -1, g = 0, c = 0, L = 0;
};

template <class T>
T poisson_dev(Gen &g, T mu, PoissonCache<T> &cc) {
  if (mu < 12) {
    if (mu != cc.mean) {
      cc.mean = mu;
      cc.g = static_cast<T>(std::exp(-static_cast<double>(mu)));
    }
    T k = -1, t = 1;
    // Multiplies uniforms until the product is no longer above exp(-mu). For mu = 1 the limit is
    // about 0.368; draws of 0.8, 0.6 and 0.5 give 0.8, 0.48 and 0.24, so the result is 2.
    do {
      k += 1;
      t *= g.uniform<T>();
    } while (t > cc.g);
    return k;
  }
  if (mu != cc.mean) {
    cc.mean = mu;
    cc.c = static_cast<T>(std::sqrt(2.0 * mu));
    cc.L = static_cast<T>(std::log(static_cast<double>(mu)));
    cc.g = static_cast<T>(mu * static_cast<double>(cc.L) - KWO_MathLnGamma(mu + 1.0));
  }
  for (;;) {
    T t, k;
    do {
      // The tangent of a random angle gives a long-tailed trial value around mu. It is floored to
      // an integer and accepted in proportion to the Poisson probability.
      t = static_cast<T>(std::tan(kPi * g.uniform<T>()));
      k = cc.c * t + mu;
    } while (k < 0);
    k = std::floor(k);
    T e = static_cast<T>(k * static_cast<double>(cc.L) - KWO_MathLnGamma(k + 1.0) - cc.g);
    e = e > underflow_limit<T>() ? static_cast<T>(0.9 * (1 + t * t) * std::exp(static_cast<double>(e))) : T(0);
    if (g.uniform<T>() <= e) return k;
  }
}

template <class T>
struct BinomialCache {
  // n and q are cached separately, so a change of one does not recompute the logarithms of the
  // other. The -1 start values match no legal parameter.
  T n = -1, lgn = 0;
  T q = -1, oneq = 0, lq = 0, loneq = 0;
};

template <class T>
T binomial_dev(Gen &g, T n, T p, BinomialCache<T> &cc) {
  // Works with the smaller of p and 1 - p and mirrors the count at the end: for n = 10 and p = 0.9
  // it counts with q = 0.1, and a count of 1 is returned as 9.
  T q = p <= static_cast<T>(0.5) ? p : 1 - p;
  T count;
  if (n < 25) {
    count = 0;
    for (T j = 0; j < n; j++)
      if (g.uniform<T>() < q) count += 1;
  } else {
    T mu = n * q;
    if (mu < 1) {
      T gg = static_cast<T>(std::exp(-static_cast<double>(mu))), t = 1, j;
      // With a mean below 1, uniforms are multiplied as for a Poisson deviate. If no product falls
      // below the limit, j leaves the loop as n + 1 and the count is held at n.
      for (j = 0; j <= n; j++) {
        t *= g.uniform<T>();
        if (t < gg) break;
      }
      count = j <= n ? j : n;
    } else {
      if (n != cc.n) {
        cc.n = n;
        cc.lgn = static_cast<T>(KWO_MathLnGamma(n + 1.0));
      }
      if (q != cc.q) {
        cc.q = q;
        cc.oneq = 1 - q;
        cc.lq = static_cast<T>(std::log(static_cast<double>(q)));
        cc.loneq = static_cast<T>(std::log(static_cast<double>(cc.oneq)));
      }
      const T c = static_cast<T>(std::sqrt(2.0 * mu * cc.oneq));
      for (;;) {
        T t, k;
        do {
          t = static_cast<T>(std::tan(kPi * g.uniform<T>()));
          k = c * t + mu;
        } while (k < 0 || k >= n + 1);
        k = std::floor(k);
        // Logarithm of the binomial probability of k, built from the cached terms and two fresh
        // log-gamma values.
        double e = static_cast<double>(cc.lgn) - KWO_MathLnGamma(k + 1.0) - KWO_MathLnGamma(n - k + 1.0) +
                   k * static_cast<double>(cc.lq) + (n - k) * static_cast<double>(cc.loneq);
        T ev = static_cast<T>(e);
        ev = ev > underflow_limit<T>() ? static_cast<T>(1.2 * c * (1 + t * t) * std::exp(static_cast<double>(ev)))
                                       : T(0);
        if (g.uniform<T>() <= ev) {
          count = k;
          break;
        }
      }
    }
  }
  return p > static_cast<T>(0.5) ? n - count : count;
}

// One cache per generator and precision for each of the two distributions.
PoissonCache<double> g_pois_d[2];
// Index 0 belongs to MT19937 and 1 to RAN1. The entries depend on the distribution parameters
// alone, so an interrupted call leaves nothing in them that has to be undone.
PoissonCache<float> g_pois_f[2];
BinomialCache<double> g_binom_d[2];
BinomialCache<float> g_binom_f[2];

struct RandKw {
  int free_required;
  int binomial_given;
  double binomial[2];
  KWO_LONG dbl;
  int gamma_given;
  double gamma;
  KWO_LONG lng;
  KWO_LONG normal;
  int poisson_given;
  double poisson;
  KWO_LONG ran1;
  KWO_LONG ulng;
  KWO_LONG uniform;
};

KWO_KWARRDESC g_binomial_desc = {KWO_AR_OFF(RandKw, binomial), 2, 2, 0};
KWO_KWDEF g_rand_kw[] = {
    {"BINOMIAL", TYP_DOUBLE, 1, KWO_KWF_ARRAY, KWO_AR_GIVEN(RandKw, binomial_given),
     reinterpret_cast<char *>(&g_binomial_desc)},
    {"DOUBLE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(RandKw, dbl)},
    {"GAMMA", TYP_DOUBLE, 1, 0, KWO_AR_GIVEN(RandKw, gamma_given), KWO_AR_OFF(RandKw, gamma)},
    {"LONG", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(RandKw, lng)},
    {"NORMAL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(RandKw, normal)},
    {"POISSON", TYP_DOUBLE, 1, 0, KWO_AR_GIVEN(RandKw, poisson_given), KWO_AR_OFF(RandKw, poisson)},
    {"RAN1", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(RandKw, ran1)},
    {"ULONG", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(RandKw, ulng)},
    {"UNIFORM", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_AR_OFF(RandKw, uniform)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

void first_seed() {
  uint32_t s0 = static_cast<uint32_t>(time(nullptr));
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0)
    s0 += static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec));
  int32_t v = static_cast<int32_t>(s0);
  // RAN1 takes a negative word 0 as a request to start up; the Mersenne Twister uses the same
  // number as its scalar seed.
  if (v > 0) v = -v;  // -|s0|; the most negative value is its own negative
  g_ran1[0] = v;
  g_ran1[1] = 0;
  g_ran1[34] = 0;
  g_mt[0] = static_cast<uint32_t>(v);
  g_mt[1] = 625;
  g_mt[626] = 0;
}

[[noreturn]] void bad_param(const char *what, const char *why) {
  KWO_Message(KWO_M_BADARGVAL2, MSG_LONGJMP, what, why);
  throw 0;
}

enum Dist { kUniform, kNormal, kBinomial, kGamma, kPoisson };

template <class T>
void fill(Gen &g, int which, Dist dist, const RandKw &kw, T *out, KWO_MEMINT n) {
  switch (dist) {
    case kUniform:
      if constexpr (sizeof(T) == 8) {
        // Batched path with the same values as repeated uniform_d() calls, so it changes the speed
        // and not the stream.
        if (g.mt) {
          mt_fill_uniform_d(g.mt, out, n);
          break;
        }
      }
      for (KWO_MEMINT i = 0; i < n; i++) out[i] = g.uniform<T>();
      break;
    case kNormal:
      if constexpr (sizeof(T) == 4) {
        for (KWO_MEMINT i = 0; i < n; i++) out[i] = normal_f(g);
      } else {
        // Double normals start without a spare in each call, whatever the state carried, and the
        // flag is cleared afterwards so that normal_f never reads half a double as its spare. With
        // n = 3 two pairs are made and the fourth deviate is dropped.
        uint32_t *sp = g.spare_words();
        const double none = 1.0e30;
        std::memcpy(sp, &none, sizeof none);
        for (KWO_MEMINT i = 0; i < n; i++) out[i] = normal_d(g);
        sp[0] = 0;
      }
      break;
    case kGamma: {
      // The order is floored to an integer and raised to at least 1: 2.7 counts as 2 and 0.5 as 1.
      int a = static_cast<int>(std::floor(static_cast<T>(kw.gamma)));
      if (a < 1) a = 1;
      for (KWO_MEMINT i = 0; i < n; i++) out[i] = gamma_dev<T>(g, a);
      break;
    }
    case kPoisson: {
      T mu = static_cast<T>(kw.poisson);
      if constexpr (sizeof(T) == 4) {
        for (KWO_MEMINT i = 0; i < n; i++) out[i] = poisson_dev<T>(g, mu, g_pois_f[which]);
      } else {
        for (KWO_MEMINT i = 0; i < n; i++) out[i] = poisson_dev<T>(g, mu, g_pois_d[which]);
      }
      break;
    }
    case kBinomial: {
      T nn = std::floor(static_cast<T>(kw.binomial[0])), p = static_cast<T>(kw.binomial[1]);
      if constexpr (sizeof(T) == 4) {
        for (KWO_MEMINT i = 0; i < n; i++) out[i] = binomial_dev<T>(g, nn, p, g_binom_f[which]);
      } else {
        for (KWO_MEMINT i = 0; i < n; i++) out[i] = binomial_dev<T>(g, nn, p, g_binom_d[which]);
      }
      break;
    }
  }
}

// Tells whether the argument is a variable of the caller's that can receive the state.
bool is_named(KWO_VARIABLE *v) { return !(v->flags & (VAR_TEMPORARY | VAR_CONSTANT)); }

KWO_VARIABLE *random_main(int argc, KWO_VARIABLE *argv[], char *argk, int default_dist) {
  // Must come first: the session state may be picked below and has to be seeded by then.
  if (g_ran1[0] == 0) first_seed();
  RandKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[9] = {nullptr};
  int np = KWO_KWProcessByOffset(argc, argv, argk, g_rand_kw, pargs, 1, &kw);
  KwGuard kg{&kw.free_required};

  if (kw.ulng && (kw.lng || kw.ran1)) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  // ULONG takes precedence over LONG, and LONG over DOUBLE. The integer types return raw generator
  // words and ignore the distribution, though its parameters are still checked.
  int type = kw.ulng ? TYP_ULONG : kw.lng ? TYP_LONG : kw.dbl ? TYP_DOUBLE : TYP_FLOAT;

  KWO_VARIABLE *res;
  char *out;
  KWO_MEMINT n = 1;
  if (np > 1) {
    int ndim;
    KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
    KWO_DimsFromArgs(np - 1, pargs + 1, &ndim, dims);
    out = KWO_MakeTempArray(type, ndim, dims, KWO_ARR_INI_NOP, &res);
    n = res->value.arr->n_elts;
  } else {
    res = KWO_Gettmp();
    res->type = static_cast<UCHAR>(type);
    std::memset(&res->value, 0, sizeof res->value);
    out = reinterpret_cast<char *>(&res->value);
  }

  // Seed handling: which state vector, and whether it goes back into Seed.
  KWO_VARIABLE *seed = pargs[0];
  const bool ran1 = kw.ran1 != 0;
  uint32_t own_mt[kMtWords];
  int32_t own_r1[kRan1Words];
  Gen g;
  bool copy_back = false;
  if (seed->type == TYP_UNDEFINED) {
    copy_back = true;
    if (ran1) g.r1 = g_ran1;
    else g.mt = g_mt;
  } else if (ran1 && seed->type == TYP_LONG && (seed->flags & VAR_ARRAY) && seed->value.arr->n_elts == kRan1Words) {
    // A ready state vector is used directly: its own array is the home that the advanced state is
    // copied to, so no copy_back is needed.
    g.r1 = reinterpret_cast<int32_t *>(seed->value.arr->data);
  } else if (!ran1 && seed->type == TYP_ULONG && (seed->flags & VAR_ARRAY) &&
             seed->value.arr->n_elts == kMtWords) {
    g.mt = reinterpret_cast<uint32_t *>(seed->value.arr->data);
  } else {
    // A named seed gets a state of its own, which replaces the variable's value at the end. An
    // expression or a constant has nowhere to keep one, so it reseeds the session state instead.
    bool named = is_named(seed);
    copy_back = named;
    if (ran1) {
      int32_t *st = named ? own_r1 : g_ran1;
      if (named) std::memset(own_r1, 0, sizeof own_r1);
      KWO_LONG k = KWO_LongScalar(seed);
      // The start-up in ran1_next needs a negative value: 7 becomes -7, and 0 becomes -1.
      st[0] = k == 0 ? -1 : (k > 0 ? -k : k);
      st[1] = 0;
      st[34] = 0;
      g.r1 = st;
    } else {
      uint32_t *st = named ? own_mt : g_mt;
      if (named) std::memset(own_mt, 0, sizeof own_mt);
      KWO_MEMINT cnt;
      char *d;
      // An array of several elements is used whole as a key; a one-element array counts as a
      // scalar seed.
      if ((seed->flags & VAR_ARRAY) && seed->value.arr->n_elts > 1) {
        TmpGuard conv;
        KWO_VARIABLE *cv = KWO_VarTypeConvert(seed, TYP_ULONG);
        if (cv != seed) conv.v = cv;
        KWO_VarGetData(cv, &cnt, &d, 1);
        mt_init_by_array(st, reinterpret_cast<const uint32_t *>(d), cnt);
      } else {
        st[0] = KWO_ULongScalar(seed);
        st[1] = 625;
        st[626] = 0;
      }
      g.mt = st;
    }
  }

  // Distribution and its parameter checks, before any number is drawn.
  int ndist = (kw.uniform != 0) + (kw.normal != 0) + (kw.binomial_given != 0) + (kw.gamma_given != 0) +
              (kw.poisson_given != 0);
  if (ndist > 1) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
  Dist dist = kw.gamma_given      ? kGamma
              : kw.poisson_given  ? kPoisson
              : kw.binomial_given ? kBinomial
              : kw.normal         ? kNormal
              : kw.uniform        ? kUniform
                                  : (default_dist ? kNormal : kUniform);
  const bool dbl = kw.dbl != 0;
  // Quiet comparisons: a NaN parameter is refused without a floating-point fault.
  if (dist == kBinomial) {
    double bn = kw.binomial[0], bp = kw.binomial[1];
    if (!dbl && std::isgreater(bn, 1.0e7)) bad_param("BINOMIAL[0]", "Try /DOUBLE.");
    // The test is negated so that NaN, for which the comparison is false, is refused as well.
    if (!std::isgreaterequal(bn, 1.0) || std::isinf(bn)) bad_param("BINOMIAL[0]", "n = 1, 2, 3,...");
    if (!std::isgreaterequal(bp, 0.0) || !std::islessequal(bp, 1.0)) bad_param("BINOMIAL[1]", "0.0 <= p <= 1.0");
  } else if (dist == kGamma) {
    if (!dbl && std::isgreater(kw.gamma, 1.0e7)) bad_param("GAMMA", "Try /DOUBLE.");
    // Orders past the 32-bit range cannot be counted.
    if (!std::isgreater(kw.gamma, 0.0) || !std::isless(kw.gamma, 2147483647.0))
      bad_param("GAMMA", "Gamma = 1, 2, 3,...");
  } else if (dist == kPoisson) {
    if (!std::isgreater(kw.poisson, 0.0)) bad_param("POISSON", "Poisson > 0.0");
    if (!dbl && std::isgreater(kw.poisson, 1.0e7)) bad_param("POISSON", "Try /DOUBLE.");
    if (std::isinf(kw.poisson)) bad_param("POISSON", "Poisson > 0.0");
  }

  // The draws run on a copy of the state, put back where it came from at
  // the end: a user interrupt between blocks of draws leaves Seed and the
  // session's state as they were.
  uint32_t work_mt[kMtWords];
  int32_t work_r1[kRan1Words];
  uint32_t *home_mt = g.mt;
  int32_t *home_r1 = g.r1;
  // memcpy returns its destination, so g now draws from the working copy while home_mt remembers
  // where the state belongs.
  if (g.mt) g.mt = static_cast<uint32_t *>(std::memcpy(work_mt, g.mt, sizeof work_mt));
  if (g.r1) g.r1 = static_cast<int32_t *>(std::memcpy(work_r1, g.r1, sizeof work_r1));
  const int which = ran1 ? 1 : 0;
  const KWO_MEMINT esz = KWO_TypeSizeFunc(type);
  const bool whole = KWO_InPieces(0, n, KWO_INTERRUPT_BLOCK, [&](KWO_MEMINT f, KWO_MEMINT e) {
    char *at = out + f * esz;
    if (type == TYP_ULONG) {
      mt_fill_raw(g.mt, reinterpret_cast<uint32_t *>(at), e - f);
    } else if (type == TYP_LONG) {
      int32_t *o = reinterpret_cast<int32_t *>(at);
      // Shifting the 32-bit word right by one gives a non-negative 31-bit integer, the range that
      // RAN1 also stays within.
      for (KWO_MEMINT i = 0; i < e - f; i++) o[i] = ran1 ? ran1_next(g.r1) : static_cast<int32_t>(mt_next(g.mt) >> 1);
    } else if (type == TYP_DOUBLE) {
      fill<double>(g, which, dist, kw, reinterpret_cast<double *>(at), e - f);
    } else {
      fill<float>(g, which, dist, kw, reinterpret_cast<float *>(at), e - f);
    }
  });
  if (!whole) KWO_InterruptCheck();
  if (home_mt) std::memcpy(home_mt, work_mt, sizeof work_mt);
  if (home_r1) std::memcpy(home_r1, work_r1, sizeof work_r1);

  // g still points at the working copy, which holds the advanced state, so the seed variable
  // receives a full vector that a later call recognises by type and length.
  if (copy_back) {
    KWO_VARIABLE *sv;
    if (ran1) {
      char *d = KWO_MakeTempVector(TYP_LONG, kRan1Words, KWO_ARR_INI_NOP, &sv);
      std::memcpy(d, g.r1, sizeof(int32_t) * kRan1Words);
    } else {
      char *d = KWO_MakeTempVector(TYP_ULONG, kMtWords, KWO_ARR_INI_NOP, &sv);
      std::memcpy(d, g.mt, sizeof(uint32_t) * kMtWords);
    }
    KWO_VarCopy(sv, seed);
  }
  return res;
}

KWO_VARIABLE *randomu_rtn(int argc, KWO_VARIABLE *argv[], char *argk) { return random_main(argc, argv, argk, 0); }
KWO_VARIABLE *randomn_rtn(int argc, KWO_VARIABLE *argv[], char *argk) { return random_main(argc, argv, argk, 1); }

}  // namespace

void kwo_register_random_routines(void) {
  // Both routines take one to nine arguments, the seed and up to eight dimensions, which is the
  // size of pargs in random_main.
  constexpr int F = KWO_SYSFUN_DEF_F_KEYWORDS | KWO_SYSFUN_DEF_F_BUILTIN;
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(randomn_rtn), "RANDOMN", 1, 9, F, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(randomu_rtn), "RANDOMU", 1, 9, F, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}
