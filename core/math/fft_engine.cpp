// The FFT engine: self-sorting (Stockham) mixed-radix passes with radix-2, 3,
// 4 and 5 butterflies and a general odd butterfly, Bluestein's chirp
// convolution for lengths with a large prime factor, the four-step split of
// long vectors (so every sub-transform runs in cache), batched transforms
// along any dimension of a multi-dimensional array, the half-length transform
// of real input, and splits over the thread pool. Plans (factors and rotation
// factors) are cached per length, direction and precision.
#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "math/fft_int.h"

namespace kwo_math {

int pool_threads() {
  KWO_TPOOL_STATE st;
  KWO_TpoolGetState(&st);
  return st.nthreads;
}

namespace {

struct ParRec {
  RangeFn fn;
  void *ctx;
  int thread;
  KWO_MEMINT lo, hi;
};

KWO_LONG64 par_worker(void *arg) {
  auto *r = static_cast<ParRec *>(arg);
  r->fn(r->ctx, r->thread, r->lo, r->hi);
  return 0;
}

}  // namespace

void parallel_for(int nt, KWO_MEMINT count, RangeFn fn, void *ctx) {
  if (count <= 0) return;
  if (nt > count) nt = static_cast<int>(count);
  const int pool = pool_threads();
  if (nt > pool) nt = pool;
  if (nt <= 1) {
    fn(ctx, 0, 0, count);
    return;
  }
  ParRec local[16];
  std::vector<ParRec> heap;
  ParRec *recs = local;
  if (nt > 16) {
    heap.resize(static_cast<size_t>(nt));
    recs = heap.data();
  }
  const KWO_MEMINT step = count / nt, rem = count % nt;
  KWO_MEMINT lo = 0;
  for (int t = 0; t < nt; t++) {
    const KWO_MEMINT len = step + (t < rem ? 1 : 0);
    recs[t] = ParRec{fn, ctx, t, lo, lo + len};
    lo += len;
  }
  KWO_TpoolDoWork(par_worker, nt, recs, sizeof(ParRec), nullptr, MSG_LONGJMP, nullptr);
}

namespace {

template <class T>
struct Cx {
  T r, i;
};

// Whether the running transform may stop at a user interrupt (not when it
// works in place on a variable's own data); set by fft_d and fft_f for the
// transform and read by its pool work.
bool g_poll = false;
// Between blocks of work, also on pool threads: true when the work is to stop.
inline bool stop_now() { return g_poll && KWO_InterruptPending(); }
// On the calling thread after a stretch of work that may have stopped: a
// pending interrupt ends the routine.
inline void check_interrupt() {
  if (g_poll) KWO_InterruptCheck();
}
struct PollScope {
  const bool saved = g_poll;
  explicit PollScope(bool on) { g_poll = on; }
  ~PollScope() { g_poll = saved; }
};

// Copy of a short run of elements (a call to memcpy costs more than the copy).
template <class T>
inline void copy_run(Cx<T> *dst, const Cx<T> *src, KWO_MEMINT n) {
  for (KWO_MEMINT i = 0; i < n; i++) dst[i] = src[i];
}

template <class T>
inline Cx<T> cmul(Cx<T> a, Cx<T> b) {
  return {a.r * b.r - a.i * b.i, a.r * b.i + a.i * b.r};
}

// Largest prime handled by the general odd butterfly; a length with a larger
// prime factor goes through Bluestein's convolution.
constexpr KWO_MEMINT kMaxOddRadix = 61;
// Vectors at least this long (and factorable) use the four-step split.
constexpr KWO_MEMINT kFourStepMin = 1 << 14;

// exp(sign * 2 pi i k / n) in full double precision, k reduced to [0, n).
inline void root(KWO_MEMINT k, KWO_MEMINT n, int sign, double *c, double *s) {
  k %= n;
  if (k < 0) k += n;
  const long double a = 2.0L * 3.141592653589793238462643383279502884L * static_cast<long double>(k) /
                        static_cast<long double>(n);
  *c = static_cast<double>(std::cos(a));
  *s = static_cast<double>(sign) * static_cast<double>(std::sin(a));
}

template <class T>
struct Plan {
  KWO_MEMINT n = 0;
  int sign = -1;
  enum Kind { STOCKHAM, FOURSTEP, BLUESTEIN } kind = STOCKHAM;
  // Stockham passes: radix and the offset of its rotation factors.
  std::vector<int> radix;
  std::vector<size_t> tw_off;
  std::vector<Cx<T>> tw;
  // Roots of unity of every general odd radix of the plan (offset per pass).
  std::vector<size_t> odd_off;
  std::vector<Cx<T>> odd;
  // Four-step: n = n1 * n2; rotation exp(sign 2 pi i e / n) = big[e >> shift] * small[e & mask].
  KWO_MEMINT n1 = 0, n2 = 0;
  std::shared_ptr<Plan> p1, p2;
  int shift = 0;
  std::vector<Cx<T>> big, small;
  // Bluestein: chirp w[j] = exp(sign pi i j^2 / n), transform of the filter, length m.
  KWO_MEMINT m = 0;
  std::shared_ptr<Plan> pm;
  std::vector<Cx<T>> chirp, filt;
  // Real-input unscrambling factors exp(sign pi i k / n) for k <= n (made on demand).
  std::vector<Cx<T>> half;
};

template <class T>
std::shared_ptr<Plan<T>> get_plan(KWO_MEMINT n, int sign);
template <class T>
void run_vector(const Plan<T> &p, Cx<T> *x, int nt, T f = T(1), const Cx<T> *src = nullptr);

std::vector<KWO_MEMINT> prime_factors(KWO_MEMINT n) {
  std::vector<KWO_MEMINT> f;
  while (n % 4 == 0) {
    f.push_back(4);
    n /= 4;
  }
  if (n % 2 == 0) {
    f.push_back(2);
    n /= 2;
  }
  for (KWO_MEMINT j = 3; j * j <= n; j += 2)
    while (n % j == 0) {
      f.push_back(j);
      n /= j;
    }
  if (n > 1) f.push_back(n);
  return f;
}

template <class T>
void build_stockham(Plan<T> &p) {
  const std::vector<KWO_MEMINT> f = prime_factors(p.n);
  KWO_MEMINT len = p.n;
  for (KWO_MEMINT r : f) {
    const KWO_MEMINT m = len / r;
    p.radix.push_back(static_cast<int>(r));
    p.tw_off.push_back(p.tw.size());
    for (KWO_MEMINT q = 0; q < m; q++)
      for (KWO_MEMINT k = 1; k < r; k++) {
        double c, s;
        root(q * k, len, p.sign, &c, &s);
        p.tw.push_back({static_cast<T>(c), static_cast<T>(s)});
      }
    p.odd_off.push_back(p.odd.size());
    if (r > 5)
      for (KWO_MEMINT k = 0; k < r; k++) {
        double c, s;
        root(k, r, p.sign, &c, &s);
        p.odd.push_back({static_cast<T>(c), static_cast<T>(s)});
      }
    len = m;
  }
}

template <class T>
void build_plan(Plan<T> &p) {
  const KWO_MEMINT n = p.n;
  const std::vector<KWO_MEMINT> f = prime_factors(n);
  KWO_MEMINT maxf = 1;
  for (KWO_MEMINT x : f) maxf = x > maxf ? x : maxf;
  if (maxf > kMaxOddRadix) {
    p.kind = Plan<T>::BLUESTEIN;
    KWO_MEMINT m = 1;
    while (m < 2 * n - 1) m *= 2;
    p.m = m;
    p.pm = get_plan<T>(m, -1);
    p.chirp.resize(static_cast<size_t>(n));
    const auto nn = static_cast<KWO_ULONG64>(2 * n);
    for (KWO_MEMINT j = 0; j < n; j++) {
      const KWO_ULONG64 e = (static_cast<KWO_ULONG64>(j) * static_cast<KWO_ULONG64>(j)) % nn;
      double c, s;
      root(static_cast<KWO_MEMINT>(e), 2 * n, p.sign, &c, &s);
      p.chirp[static_cast<size_t>(j)] = {static_cast<T>(c), static_cast<T>(s)};
    }
    // Filter conj(w[j]) at j and m - j, transformed once and divided by m.
    std::vector<Cx<T>> b(static_cast<size_t>(m), Cx<T>{0, 0});
    for (KWO_MEMINT j = 0; j < n; j++) {
      const Cx<T> w = p.chirp[static_cast<size_t>(j)];
      b[static_cast<size_t>(j)] = {w.r, -w.i};
      if (j) b[static_cast<size_t>(m - j)] = {w.r, -w.i};
    }
    run_vector(*p.pm, b.data(), 1);
    p.filt.swap(b);
    return;
  }
  if (n >= kFourStepMin && f.size() > 1) {
    // Split into the divisor closest to the square root and its cofactor.
    KWO_MEMINT best = 1;
    std::vector<KWO_MEMINT> divs{1};
    for (KWO_MEMINT x : f) {
      const size_t cnt = divs.size();
      for (size_t i = 0; i < cnt; i++) divs.push_back(divs[i] * x);
    }
    for (KWO_MEMINT d : divs)
      if (d * d <= n && d > best) best = d;
    if (best > 1) {
      p.kind = Plan<T>::FOURSTEP;
      p.n1 = best;
      p.n2 = n / best;
      int sh = 0;
      while ((KWO_MEMINT{1} << (2 * sh)) < n) sh++;
      p.shift = sh;
      const KWO_MEMINT sz = KWO_MEMINT{1} << sh, nb = (n + sz - 1) / sz;
      p.small.resize(static_cast<size_t>(sz));
      p.big.resize(static_cast<size_t>(nb));
      for (KWO_MEMINT k = 0; k < sz; k++) {
        double c, s;
        root(k, n, p.sign, &c, &s);
        p.small[static_cast<size_t>(k)] = {static_cast<T>(c), static_cast<T>(s)};
      }
      for (KWO_MEMINT k = 0; k < nb; k++) {
        double c, s;
        root(k * sz, n, p.sign, &c, &s);
        p.big[static_cast<size_t>(k)] = {static_cast<T>(c), static_cast<T>(s)};
      }
      p.p1 = std::make_shared<Plan<T>>();
      p.p1->n = p.n1;
      p.p1->sign = p.sign;
      build_stockham(*p.p1);
      p.p2 = std::make_shared<Plan<T>>();
      p.p2->n = p.n2;
      p.p2->sign = p.sign;
      build_stockham(*p.p2);
      return;
    }
  }
  build_stockham(p);
}

// A small cache of recent plans; plans are made and looked up on the
// interpreter's thread only, the pool threads just read them.
template <class T>
struct PlanCache {
  std::mutex mu;
  std::list<std::shared_ptr<Plan<T>>> plans;
};
template <class T>
PlanCache<T> &plan_cache() {
  static PlanCache<T> c;
  return c;
}

template <class T>
std::shared_ptr<Plan<T>> get_plan(KWO_MEMINT n, int sign) {
  PlanCache<T> &c = plan_cache<T>();
  {
    std::lock_guard<std::mutex> lk(c.mu);
    for (auto it = c.plans.begin(); it != c.plans.end(); ++it)
      if ((*it)->n == n && (*it)->sign == sign) {
        auto p = *it;
        c.plans.erase(it);
        c.plans.push_front(p);
        return p;
      }
  }
  std::shared_ptr<Plan<T>> p;
  try {
    p = std::make_shared<Plan<T>>();
    p->n = n;
    p->sign = sign;
    build_plan(*p);
  } catch (const std::bad_alloc &) {
    KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "FFT plan");
  }
  std::lock_guard<std::mutex> lk(c.mu);
  c.plans.push_front(p);
  // At most 24 plans and about 256 MB of tables; the newest is always kept.
  auto bytes = [](const Plan<T> &q) {
    size_t b = (q.tw.size() + q.odd.size() + q.big.size() + q.small.size() + q.chirp.size() + q.filt.size() +
                q.half.size()) * sizeof(Cx<T>);
    if (q.p1) b += (q.p1->tw.size() + q.p2->tw.size()) * sizeof(Cx<T>);
    return b;
  };
  size_t total = 0;
  for (const auto &q : c.plans) total += bytes(*q);
  while (c.plans.size() > 1 && (c.plans.size() > 24 || total > (size_t{256} << 20))) {
    total -= bytes(*c.plans.back());
    c.plans.pop_back();
  }
  return p;
}

// ---- Stockham passes over s interleaved vectors (element j of vector b at j*s0 + b) ----

template <class T>
void pass2(KWO_MEMINT m, KWO_MEMINT s, const Cx<T> *x, Cx<T> *y, const Cx<T> *tw) {
  for (KWO_MEMINT q = 0; q < m; q++) {
    const Cx<T> w = tw[q];
    const Cx<T> *x0 = x + s * q, *x1 = x + s * (q + m);
    Cx<T> *y0 = y + s * 2 * q, *y1 = y0 + s;
    if (q == 0) {
      for (KWO_MEMINT b = 0; b < s; b++) {
        const Cx<T> a = x0[b], c = x1[b];
        y0[b] = {a.r + c.r, a.i + c.i};
        y1[b] = {a.r - c.r, a.i - c.i};
      }
      continue;
    }
    for (KWO_MEMINT b = 0; b < s; b++) {
      const Cx<T> a = x0[b], c = x1[b];
      y0[b] = {a.r + c.r, a.i + c.i};
      y1[b] = cmul(Cx<T>{a.r - c.r, a.i - c.i}, w);
    }
  }
}

template <class T, int SIGN>
void pass4(KWO_MEMINT m, KWO_MEMINT s, const Cx<T> *x, Cx<T> *y, const Cx<T> *tw) {
  for (KWO_MEMINT q = 0; q < m; q++) {
    const Cx<T> w1 = tw[3 * q], w2 = tw[3 * q + 1], w3 = tw[3 * q + 2];
    const Cx<T> *x0 = x + s * q, *x1 = x0 + s * m, *x2 = x1 + s * m, *x3 = x2 + s * m;
    Cx<T> *y0 = y + s * 4 * q, *y1 = y0 + s, *y2 = y1 + s, *y3 = y2 + s;
    const bool plain = q == 0;
    for (KWO_MEMINT b = 0; b < s; b++) {
      const Cx<T> a0 = x0[b], a1 = x1[b], a2 = x2[b], a3 = x3[b];
      const Cx<T> t0{a0.r + a2.r, a0.i + a2.i}, t1{a0.r - a2.r, a0.i - a2.i};
      const Cx<T> t2{a1.r + a3.r, a1.i + a3.i}, d{a1.r - a3.r, a1.i - a3.i};
      // u = (sign i) * d
      const Cx<T> u = SIGN < 0 ? Cx<T>{d.i, -d.r} : Cx<T>{-d.i, d.r};
      const Cx<T> b0{t0.r + t2.r, t0.i + t2.i}, b2{t0.r - t2.r, t0.i - t2.i};
      const Cx<T> b1{t1.r + u.r, t1.i + u.i}, b3{t1.r - u.r, t1.i - u.i};
      y0[b] = b0;
      if (plain) {
        y1[b] = b1;
        y2[b] = b2;
        y3[b] = b3;
      } else {
        y1[b] = cmul(b1, w1);
        y2[b] = cmul(b2, w2);
        y3[b] = cmul(b3, w3);
      }
    }
  }
}

template <class T, int SIGN>
void pass3(KWO_MEMINT m, KWO_MEMINT s, const Cx<T> *x, Cx<T> *y, const Cx<T> *tw) {
  const T h = static_cast<T>(SIGN * 0.86602540378443864676);  // sign * sin 120 degrees
  for (KWO_MEMINT q = 0; q < m; q++) {
    const Cx<T> w1 = tw[2 * q], w2 = tw[2 * q + 1];
    const Cx<T> *x0 = x + s * q, *x1 = x0 + s * m, *x2 = x1 + s * m;
    Cx<T> *y0 = y + s * 3 * q, *y1 = y0 + s, *y2 = y1 + s;
    for (KWO_MEMINT b = 0; b < s; b++) {
      const Cx<T> a0 = x0[b], a1 = x1[b], a2 = x2[b];
      const Cx<T> t{a1.r + a2.r, a1.i + a2.i}, d{a1.r - a2.r, a1.i - a2.i};
      const Cx<T> c{a0.r - T(0.5) * t.r, a0.i - T(0.5) * t.i};
      const Cx<T> u{-h * d.i, h * d.r};
      y0[b] = {a0.r + t.r, a0.i + t.i};
      y1[b] = cmul(Cx<T>{c.r + u.r, c.i + u.i}, w1);
      y2[b] = cmul(Cx<T>{c.r - u.r, c.i - u.i}, w2);
    }
  }
}

template <class T, int SIGN>
void pass5(KWO_MEMINT m, KWO_MEMINT s, const Cx<T> *x, Cx<T> *y, const Cx<T> *tw) {
  const T c1 = T(0.30901699437494742410), c2 = T(-0.80901699437494742410);
  const T s1 = static_cast<T>(SIGN * 0.95105651629515357212), s2 = static_cast<T>(SIGN * 0.58778525229247312917);
  for (KWO_MEMINT q = 0; q < m; q++) {
    const Cx<T> *w = tw + 4 * q;
    const Cx<T> *x0 = x + s * q, *x1 = x0 + s * m, *x2 = x1 + s * m, *x3 = x2 + s * m, *x4 = x3 + s * m;
    Cx<T> *y0 = y + s * 5 * q, *y1 = y0 + s, *y2 = y1 + s, *y3 = y2 + s, *y4 = y3 + s;
    for (KWO_MEMINT b = 0; b < s; b++) {
      const Cx<T> a0 = x0[b], a1 = x1[b], a2 = x2[b], a3 = x3[b], a4 = x4[b];
      const Cx<T> t1{a1.r + a4.r, a1.i + a4.i}, t2{a2.r + a3.r, a2.i + a3.i};
      const Cx<T> d1{a1.r - a4.r, a1.i - a4.i}, d2{a2.r - a3.r, a2.i - a3.i};
      const Cx<T> e1{a0.r + c1 * t1.r + c2 * t2.r, a0.i + c1 * t1.i + c2 * t2.i};
      const Cx<T> e2{a0.r + c2 * t1.r + c1 * t2.r, a0.i + c2 * t1.i + c1 * t2.i};
      // i * (s1 d1 + s2 d2) and i * (s2 d1 - s1 d2)
      const Cx<T> f1{-(s1 * d1.i + s2 * d2.i), s1 * d1.r + s2 * d2.r};
      const Cx<T> f2{-(s2 * d1.i - s1 * d2.i), s2 * d1.r - s1 * d2.r};
      y0[b] = {a0.r + t1.r + t2.r, a0.i + t1.i + t2.i};
      y1[b] = cmul(Cx<T>{e1.r + f1.r, e1.i + f1.i}, w[0]);
      y2[b] = cmul(Cx<T>{e2.r + f2.r, e2.i + f2.i}, w[1]);
      y3[b] = cmul(Cx<T>{e2.r - f2.r, e2.i - f2.i}, w[2]);
      y4[b] = cmul(Cx<T>{e1.r - f1.r, e1.i - f1.i}, w[3]);
    }
  }
}

// General odd radix p (<= kMaxOddRadix), roots[k] = exp(sign 2 pi i k / p).
template <class T>
void pass_odd(int p, KWO_MEMINT m, KWO_MEMINT s, const Cx<T> *x, Cx<T> *y, const Cx<T> *tw, const Cx<T> *roots) {
  const int h = (p - 1) / 2;
  Cx<T> tsum[kMaxOddRadix], tdif[kMaxOddRadix];
  for (KWO_MEMINT q = 0; q < m; q++) {
    const Cx<T> *w = tw + (p - 1) * q;
    for (KWO_MEMINT b = 0; b < s; b++) {
      const Cx<T> a0 = x[s * q + b];
      Cx<T> sum = a0;
      for (int r = 1; r <= h; r++) {
        const Cx<T> u = x[s * (q + r * m) + b], v = x[s * (q + (p - r) * m) + b];
        tsum[r] = {u.r + v.r, u.i + v.i};
        tdif[r] = {u.r - v.r, u.i - v.i};
        sum.r += tsum[r].r;
        sum.i += tsum[r].i;
      }
      Cx<T> *yb = y + s * p * q + b;
      yb[0] = sum;
      for (int k = 1; k <= h; k++) {
        Cx<T> e = a0, f{0, 0};
        int idx = 0;
        for (int r = 1; r <= h; r++) {
          idx += k;
          if (idx >= p) idx -= p;
          const Cx<T> z = roots[idx];
          e.r += z.r * tsum[r].r;
          e.i += z.r * tsum[r].i;
          // i * z.i * tdif
          f.r -= z.i * tdif[r].i;
          f.i += z.i * tdif[r].r;
        }
        yb[s * k] = cmul(Cx<T>{e.r + f.r, e.i + f.i}, w[k - 1]);
        yb[s * (p - k)] = cmul(Cx<T>{e.r - f.r, e.i - f.i}, w[p - k - 1]);
      }
    }
  }
}

// Transform of s0 interleaved vectors of length p.n held in x (x[j*s0 + b]);
// y is scratch of the same size. The result is left in x.
template <class T>
void run_stockham(const Plan<T> &p, Cx<T> *x, Cx<T> *y, KWO_MEMINT s0) {
  Cx<T> *src = x, *dst = y;
  KWO_MEMINT len = p.n, s = s0;
  for (size_t st = 0; st < p.radix.size(); st++) {
    const int r = p.radix[st];
    const KWO_MEMINT m = len / r;
    const Cx<T> *tw = p.tw.data() + p.tw_off[st];
    switch (r) {
      case 2: pass2(m, s, src, dst, tw); break;
      case 3: p.sign < 0 ? pass3<T, -1>(m, s, src, dst, tw) : pass3<T, 1>(m, s, src, dst, tw); break;
      case 4: p.sign < 0 ? pass4<T, -1>(m, s, src, dst, tw) : pass4<T, 1>(m, s, src, dst, tw); break;
      case 5: p.sign < 0 ? pass5<T, -1>(m, s, src, dst, tw) : pass5<T, 1>(m, s, src, dst, tw); break;
      default: pass_odd(r, m, s, src, dst, tw, p.odd.data() + p.odd_off[st]); break;
    }
    Cx<T> *t = src;
    src = dst;
    dst = t;
    len = m;
    s *= r;
  }
  if (src != x) std::memcpy(static_cast<void *>(x), src, sizeof(Cx<T>) * static_cast<size_t>(p.n * s0));
}

// Scratch memory of the engine, released on every exit (also an unwind).
template <class T>
struct Scratch {
  KWO_VARIABLE *v = nullptr;
  Cx<T> *p = nullptr;
  explicit Scratch(KWO_MEMINT n) {
    if (n > 0) p = reinterpret_cast<Cx<T> *>(KWO_GetScratch(&v, n, sizeof(Cx<T>)));
  }
  ~Scratch() {
    if (v) KWO_Deltmp(v);
  }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
};

// Scratch kept between calls (two slots that are never in use at once by
// nested calls), so that repeated transforms do not fault in fresh pages;
// blocks above 64 MB are released when the transform ends.
struct CachedBlock {
  std::vector<unsigned char> mem;
};
CachedBlock g_cache[2];
constexpr size_t kCacheKeep = size_t{64} << 20;

struct CacheTrim {
  ~CacheTrim() {
    for (CachedBlock &b : g_cache)
      if (b.mem.size() > kCacheKeep) std::vector<unsigned char>().swap(b.mem);
  }
};

template <class T>
Cx<T> *cached_scratch(int slot, KWO_MEMINT n) {
  const size_t bytes = sizeof(Cx<T>) * static_cast<size_t>(n) + 64;
  std::vector<unsigned char> &m = g_cache[slot].mem;
  if (m.size() < bytes) {
    std::vector<unsigned char>().swap(m);
    try {
      m.resize(bytes);
    } catch (const std::bad_alloc &) {
      KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "FFT work space");
    }
  }
  auto addr = reinterpret_cast<uintptr_t>(m.data());
  addr = (addr + 63) & ~uintptr_t{63};
  return reinterpret_cast<Cx<T> *>(addr);
}

// Multiplies n elements by f (f == 1 leaves them alone).
template <class T>
void scale_run(Cx<T> *x, KWO_MEMINT n, T f) {
  if (f == T(1)) return;
  for (KWO_MEMINT i = 0; i < n; i++) {
    x[i].r *= f;
    x[i].i *= f;
  }
}

// Four-step transform of one long vector: columns (length n1, stride n2)
// with the rotation, written to a buffer; rows (length n2) of the buffer,
// written back transposed, which is the natural order.
template <class T>
void run_fourstep(const Plan<T> &p, Cx<T> *x, int nt, T f, const Cx<T> *src) {
  // src: the input when it is not x (the result is then written to x).
  const Cx<T> *in = src ? src : x;
  const KWO_MEMINT n1 = p.n1, n2 = p.n2, n = p.n;
  constexpr KWO_MEMINT B = 64 / sizeof(Cx<T>) * 2;  // vectors per block: 128 bytes of each row
  const KWO_MEMINT per = 2 * B * (n1 > n2 ? n1 : n2);
  int threads = nt < 1 ? 1 : nt;
  Cx<T> *work = cached_scratch<T>(0, per * threads + n);
  Cx<T> *mid = work + per * threads;
  const KWO_MEMINT mask = (KWO_MEMINT{1} << p.shift) - 1;
  const KWO_MEMINT cblocks = (n2 + B - 1) / B;
  parallel_for(threads, cblocks, [&](int t, KWO_MEMINT lo, KWO_MEMINT hi) {
    Cx<T> *buf = work + per * t, *tmp = buf + B * n1;
    for (KWO_MEMINT cb = lo; cb < hi; cb++) {
      if (stop_now()) return;
      const KWO_MEMINT j0 = cb * B, nb = (j0 + B <= n2) ? B : n2 - j0;
      for (KWO_MEMINT j1 = 0; j1 < n1; j1++) copy_run(buf + j1 * nb, in + j1 * n2 + j0, nb);
      run_stockham(*p.p1, buf, tmp, nb);
      for (KWO_MEMINT b = 0; b < nb; b++) {
        const KWO_MEMINT j2 = j0 + b;
        KWO_MEMINT e = j2;
        for (KWO_MEMINT k1 = 1; k1 < n1; k1++) {
          Cx<T> &v = buf[k1 * nb + b];
          v = cmul(v, cmul(p.big[static_cast<size_t>(e >> p.shift)], p.small[static_cast<size_t>(e & mask)]));
          e += j2;
          if (e >= n) e -= n;
        }
      }
      for (KWO_MEMINT k1 = 0; k1 < n1; k1++) copy_run(mid + k1 * n2 + j0, buf + k1 * nb, nb);
    }
  });
  check_interrupt();
  const KWO_MEMINT rblocks = (n1 + B - 1) / B;
  parallel_for(threads, rblocks, [&](int t, KWO_MEMINT lo, KWO_MEMINT hi) {
    Cx<T> *buf = work + per * t, *tmp = buf + B * n2;
    for (KWO_MEMINT rb = lo; rb < hi; rb++) {
      if (stop_now()) return;
      const KWO_MEMINT k0 = rb * B, nb = (k0 + B <= n1) ? B : n1 - k0;
      for (KWO_MEMINT b = 0; b < nb; b++) {
        const Cx<T> *row = mid + (k0 + b) * n2;
        for (KWO_MEMINT j2 = 0; j2 < n2; j2++) buf[j2 * nb + b] = row[j2];
      }
      run_stockham(*p.p2, buf, tmp, nb);
      if (f != T(1)) scale_run(buf, n2 * nb, f);
      for (KWO_MEMINT k2 = 0; k2 < n2; k2++) copy_run(x + k2 * n1 + k0, buf + k2 * nb, nb);
    }
  });
  check_interrupt();
}

// Bluestein: X[k] = w[k] * sum_j (x[j] w[j]) conj(w[k - j]), the convolution by FFTs of length m.
template <class T>
void run_bluestein(const Plan<T> &p, Cx<T> *x, int nt, T f, const Cx<T> *src) {
  const Cx<T> *in = src ? src : x;
  const KWO_MEMINT n = p.n, m = p.m;
  Scratch<T> work(m);
  Cx<T> *a = work.p;
  const Cx<T> *fb = p.filt.data();
  for (KWO_MEMINT j = 0; j < n; j++) a[j] = cmul(in[j], p.chirp[static_cast<size_t>(j)]);
  for (KWO_MEMINT j = n; j < m; j++) a[j] = {0, 0};
  run_vector(*p.pm, a, nt);
  // Inverse transform by conjugation: ifft(y) = conj(fft(conj(y))).
  for (KWO_MEMINT j = 0; j < m; j++) {
    const Cx<T> v = cmul(a[j], fb[j]);
    a[j] = {v.r, -v.i};
  }
  run_vector(*p.pm, a, nt);
  const T inv = T(1) / static_cast<T>(m) * f;
  for (KWO_MEMINT k = 0; k < n; k++) {
    const Cx<T> v{a[k].r * inv, -a[k].i * inv};
    x[k] = cmul(v, p.chirp[static_cast<size_t>(k)]);
  }
}

// One contiguous vector of length p.n, in place.
template <class T>
void run_vector(const Plan<T> &p, Cx<T> *x, int nt, T f, const Cx<T> *src) {
  switch (p.kind) {
    case Plan<T>::FOURSTEP: run_fourstep(p, x, nt, f, src); break;
    case Plan<T>::BLUESTEIN: run_bluestein(p, x, nt, f, src); break;
    default: {
      if (src) copy_run(x, src, p.n);
      Scratch<T> y(p.n);
      run_stockham(p, x, y.p, 1);
      scale_run(x, p.n, f);
    }
  }
}

// Transform along one dimension: `outer` blocks of n * inner elements; the
// vectors run `inner` apart. Every element is multiplied by f afterwards.
template <class T>
void run_dim(Cx<T> *x, KWO_MEMINT inner, KWO_MEMINT n, KWO_MEMINT outer, int sign, T f, int nt) {
  std::shared_ptr<Plan<T>> plan = get_plan<T>(n, sign);
  const Plan<T> &p = *plan;
  if (p.kind != Plan<T>::STOCKHAM) {
    // Long or Bluestein vectors: one at a time, each threaded inside.
    Scratch<T> col(inner > 1 ? n : 0);
    for (KWO_MEMINT o = 0; o < outer; o++)
      for (KWO_MEMINT b = 0; b < inner; b++) {
        check_interrupt();
        Cx<T> *base = x + o * n * inner + b;
        if (inner == 1) {
          run_vector(p, base, nt, f);
          continue;
        }
        for (KWO_MEMINT j = 0; j < n; j++) col.p[j] = base[j * inner];
        run_vector(p, col.p, nt, f);
        for (KWO_MEMINT j = 0; j < n; j++) base[j * inner] = col.p[j];
      }
    return;
  }
  if (inner * outer * n < 4096) nt = 1;
  if (inner == 1) {
    const int threads = nt < 1 ? 1 : (nt > outer ? static_cast<int>(outer) : nt);
    Cx<T> *work = cached_scratch<T>(1, n * threads);
    parallel_for(threads, outer, [&](int t, KWO_MEMINT lo, KWO_MEMINT hi) {
      Cx<T> *y = work + n * t;
      for (KWO_MEMINT o = lo; o < hi; o++) {
        if (stop_now()) return;
        run_stockham(p, x + o * n, y, 1);
        scale_run(x + o * n, n, f);
      }
    });
    check_interrupt();
    return;
  }
  // Blocks of B neighbouring vectors gathered into interleaved order.
  KWO_MEMINT B = 64 / static_cast<KWO_MEMINT>(sizeof(Cx<T>)) * 2;
  if (B > inner) B = inner;
  const KWO_MEMINT bpo = (inner + B - 1) / B, blocks = bpo * outer;
  const int threads = nt < 1 ? 1 : (nt > blocks ? static_cast<int>(blocks) : nt);
  Cx<T> *work = cached_scratch<T>(1, 2 * n * B * threads);
  parallel_for(threads, blocks, [&](int t, KWO_MEMINT lo, KWO_MEMINT hi) {
    Cx<T> *buf = work + 2 * n * B * t, *tmp = buf + n * B;
    for (KWO_MEMINT blk = lo; blk < hi; blk++) {
      if (stop_now()) return;
      const KWO_MEMINT o = blk / bpo, b0 = (blk % bpo) * B, nb = (b0 + B <= inner) ? B : inner - b0;
      Cx<T> *base = x + o * n * inner + b0;
      for (KWO_MEMINT j = 0; j < n; j++)
        copy_run(buf + j * nb, base + j * inner, nb);
      run_stockham(p, buf, tmp, nb);
      scale_run(buf, n * nb, f);
      for (KWO_MEMINT j = 0; j < n; j++)
        copy_run(base + j * inner, buf + j * nb, nb);
    }
  });
  check_interrupt();
}

// The scale factor 1/N in the engine's precision; in single precision N is
// rounded first and the reciprocal formed in double, then rounded.
template <class T>
T scale_factor(KWO_MEMINT N) {
  if (sizeof(T) == sizeof(float)) {
    const float nf = static_cast<float>(N);
    return static_cast<T>(static_cast<float>(1.0 / static_cast<double>(nf)));
  }
  return static_cast<T>(1.0 / static_cast<double>(N));
}

// Unscrambling factors exp(sign pi i k / m), k = 0..m, kept with the plan of length m.
template <class T>
const std::vector<Cx<T>> &half_factors(Plan<T> &p) {
  if (p.half.empty()) {
    std::vector<Cx<T>> h;
    try {
      h.resize(static_cast<size_t>(p.n + 1));
    } catch (const std::bad_alloc &) {
      KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "FFT plan");
    }
    for (KWO_MEMINT k = 0; k <= p.n; k++) {
      double c, s;
      root(k, 2 * p.n, p.sign, &c, &s);
      if (k == p.n) c = -1, s = 0;
      h[static_cast<size_t>(k)] = {static_cast<T>(c), static_cast<T>(s)};
    }
    p.half.swap(h);
  }
  return p.half;
}

// Spectrum of real rows of even length L from the transform z of their packed
// halves (m = L/2): X[k] = (Z[k] + conj Z[m-k]) / 2 - i w^k (Z[k] - conj Z[m-k]) / 2
// for k = 0..m, X[L-k] = conj X[k]; every value multiplied by f.
template <class T>
void unpack_row(const Cx<T> *z, Cx<T> *x, KWO_MEMINT m, const Cx<T> *w, T f) {
  const T hf = T(0.5);
  for (KWO_MEMINT k = 0; k <= m; k++) {
    const Cx<T> a = z[k % m], bc = z[(m - k) % m];
    const Cx<T> b{bc.r, -bc.i};
    const Cx<T> sum{hf * (a.r + b.r), hf * (a.i + b.i)}, dif{hf * (a.r - b.r), hf * (a.i - b.i)};
    const Cx<T> wd = cmul(w[k], dif);
    const Cx<T> v{(sum.r + wd.i) * f, (sum.i - wd.r) * f};
    x[k] = v;
    if (k >= 1 && k <= m - 1) x[2 * m - k] = {v.r, -v.i};
  }
}

// Real input transformed along the first dimension, row by row at half
// length (contiguous rows of L elements whose imaginary parts are zero).
// Answers false when the half length needs a long plan (the caller then
// transforms the rows as complex data).
template <class T>
bool real_rows(Cx<T> *x, KWO_MEMINT L, KWO_MEMINT rows, int sign, T f, int nt) {
  const KWO_MEMINT m = L / 2;
  std::shared_ptr<Plan<T>> hp = get_plan<T>(m, sign);
  if (hp->kind != Plan<T>::STOCKHAM) return false;
  const Plan<T> &p = *hp;
  const Cx<T> *w = half_factors(*hp).data();
  if (rows * L < 4096) nt = 1;
  const int threads = nt < 1 ? 1 : (nt > rows ? static_cast<int>(rows) : nt);
  Cx<T> *work = cached_scratch<T>(1, 2 * m * threads);
  parallel_for(threads, rows, [&](int t, KWO_MEMINT lo, KWO_MEMINT hi) {
    Cx<T> *z = work + 2 * m * t, *y = z + m;
    for (KWO_MEMINT r = lo; r < hi; r++) {
      if (stop_now()) return;
      Cx<T> *row = x + r * L;
      for (KWO_MEMINT j = 0; j < m; j++) z[j] = {row[2 * j].r, row[2 * j + 1].r};
      run_stockham(p, z, y, 1);
      unpack_row(z, row, m, w, f);
    }
  });
  check_interrupt();
  return true;
}

template <class T>
void fft_whole(Cx<T> *x, int n_dim, const KWO_MEMINT *dims, int sign, int real, int scale, int dimension, int nt,
               const Cx<T> *src) {
  KWO_MEMINT len[KWO_MAX_ARRAY_DIM];
  bool tr[KWO_MAX_ARRAY_DIM];
  int nd = 0;
  KWO_MEMINT total = 1, N = 1;
  for (int i = 0; i < n_dim; i++) {
    if (dims[i] <= 1) continue;
    len[nd] = dims[i];
    tr[nd] = dimension == 0 || dimension == i + 1;
    total *= dims[i];
    if (tr[nd]) N *= dims[i];
    nd++;
  }
  const T f = scale == -1 && N >= 2 ? scale_factor<T>(N) : T(1);
  if (src) {
    // A long single vector reads the input directly; otherwise the input is
    // copied into the result first.
    if (nd == 1 && tr[0] && !real) {
      std::shared_ptr<Plan<T>> plan = get_plan<T>(len[0], sign);
      if (plan->kind != Plan<T>::STOCKHAM) {
        run_vector(*plan, x, nt, f, src);
        return;
      }
    }
    KWO_MEMINT all = 1;
    for (int i = 0; i < n_dim; i++) all *= dims[i];
    parallel_for(all >= 65536 ? nt : 1, (all + 65535) / 65536, [&](int, KWO_MEMINT lo, KWO_MEMINT hi) {
      const KWO_MEMINT e = hi * 65536 < all ? hi * 65536 : all;
      std::memcpy(static_cast<void *>(x + lo * 65536), src + lo * 65536, sizeof(Cx<T>) * static_cast<size_t>(e - lo * 65536));
    });
  }
  if (total < 2 || N < 2) return;
  if (real && dimension != 0 && tr[0] && len[0] % 2 == 0 && real_rows(x, len[0], total / len[0], sign, f, nt))
    return;
  if (!(real && dimension == 0 && len[0] % 2 == 0)) {
    KWO_MEMINT inner = 1;
    int last = -1;
    for (int d = 0; d < nd; d++)
      if (tr[d]) last = d;
    for (int d = 0; d < nd; d++) {
      if (tr[d]) run_dim(x, inner, len[d], total / (inner * len[d]), sign, d == last ? f : T(1), nt);
      inner *= len[d];
    }
    return;
  }
  // Real input: element j of the packed array holds re(2j) + i re(2j + 1);
  // the packed array (first length halved) is transformed over all dimensions
  // and unscrambled into the full spectrum.
  const KWO_MEMINT L = len[0], m = L / 2, half_total = total / 2, R = total / L;
  Scratch<T> zbuf(half_total);
  Cx<T> *z = zbuf.p;
  parallel_for(total >= 65536 ? nt : 1, (half_total + 16383) / 16384, [&](int, KWO_MEMINT lo, KWO_MEMINT hi) {
    const KWO_MEMINT e = hi * 16384 < half_total ? hi * 16384 : half_total;
    for (KWO_MEMINT j = lo * 16384; j < e; j++) z[j] = {x[2 * j].r, x[2 * j + 1].r};
  });
  KWO_MEMINT pdims[KWO_MAX_ARRAY_DIM];
  for (int d = 0; d < nd; d++) pdims[d] = len[d];
  pdims[0] = m;
  fft_whole<T>(z, nd, pdims, sign, 0, 0, 0, nt, nullptr);
  std::shared_ptr<Plan<T>> hp = get_plan<T>(m, sign);
  const std::vector<Cx<T>> &w = half_factors(*hp);
  // Partner of an index tuple k of the other dimensions: each index negated.
  auto partner = [&](KWO_MEMINT k) {
    KWO_MEMINT pk = 0, mul = 1;
    for (int d = 1; d < nd; d++) {
      const KWO_MEMINT i = k % len[d];
      k /= len[d];
      pk += ((len[d] - i) % len[d]) * mul;
      mul *= len[d];
    }
    return pk;
  };
  const T hf = T(0.5);
  const KWO_MEMINT items = R * (m + 1);
  parallel_for(total >= 65536 ? nt : 1, (items + 8191) / 8192, [&](int, KWO_MEMINT lo, KWO_MEMINT hi) {
    const KWO_MEMINT e = hi * 8192 < items ? hi * 8192 : items;
    KWO_MEMINT last_k = -1, pk = 0;
    for (KWO_MEMINT it = lo * 8192; it < e; it++) {
      const KWO_MEMINT k = it / (m + 1), k1 = it % (m + 1);
      if (k != last_k) {
        pk = partner(k);
        last_k = k;
      }
      const Cx<T> a = z[k * m + (k1 % m)];
      const Cx<T> bc = z[pk * m + ((m - k1) % m)];
      const Cx<T> b{bc.r, -bc.i};
      const Cx<T> sum{hf * (a.r + b.r), hf * (a.i + b.i)}, dif{hf * (a.r - b.r), hf * (a.i - b.i)};
      // -i * w^k1 * dif
      const Cx<T> wd = cmul(w[static_cast<size_t>(k1)], dif);
      Cx<T> v{sum.r + wd.i, sum.i - wd.r};
      v.r *= f;
      v.i *= f;
      x[k * L + k1] = v;
      if (k1 >= 1 && k1 <= m - 1) x[pk * L + (L - k1)] = {v.r, -v.i};
    }
  });
}

}  // namespace

void fft_d(double *data, int n_dim, const KWO_MEMINT *dims, int sign, int real, int scale, int dimension, int nt,
           const double *src, bool poll) {
  CacheTrim trim;
  PollScope scope(poll);
  fft_whole(reinterpret_cast<Cx<double> *>(data), n_dim, dims, sign < 0 ? -1 : 1, real, scale, dimension, nt,
            reinterpret_cast<const Cx<double> *>(src));
}

void fft_f(float *data, int n_dim, const KWO_MEMINT *dims, int sign, int real, int scale, int dimension, int nt,
           const float *src, bool poll) {
  CacheTrim trim;
  PollScope scope(poll);
  fft_whole(reinterpret_cast<Cx<float> *>(data), n_dim, dims, sign < 0 ? -1 : 1, real, scale, dimension, nt,
            reinterpret_cast<const Cx<float> *>(src));
}

}  // namespace kwo_math
