// Square sparse matrices in row-indexed storage: SPRSIN (from a dense matrix
// or from triplets), FULSTR, SPRSAX (product with a vector), SPRSAB (product
// of two sparse matrices), SPRSTP (transpose) and LINBCG (preconditioned
// biconjugate gradients); the NR_ names are older aliases.
//
// Storage, with 1-based positions k: SA(1..n) the diagonal, SA(n+1) unused;
// IJA(1) = n+2, IJA(i+1) the first position of row i+1's off-diagonal
// elements; at an off-diagonal position SA(k) is the value and IJA(k) the
// column. The two tags' arrays may be longer than the positions in use.
#include <algorithm>
#include <cstring>
#include <utility>

#include "kwo.h"
#include <memory>

#include "math/fft_int.h"
#include "numerics/nr_int.h"

namespace kwo_nr {

namespace {

// A validated sparse argument: value type, length and its two arrays (0-based).
struct Sparse {
  int type = 0;
  // Positions in both arrays, spare ones included; the part in use ends at ija[n] - 1, which may
  // be smaller.
  KWO_MEMINT len = 0;
  void *sa = nullptr;
  // Both pointers refer to data inside a structure variable and own nothing, so that variable, or
  // the Held that carries it, must outlive the Sparse.
  KWO_LONG64 *ija = nullptr;
  // The order is not stored separately: ija[0] of 5 means a 3 x 3 matrix.
  KWO_MEMINT n() const { return ija[0] - 2; }
  template <class T>
  T *vals() const {
    // The cast is unchecked, so T has to agree with type; callers branch on the type code before
    // they pick T.
    return static_cast<T *>(sa);
  }
};

// Turns an argument into a view of its own data without copying. The tests run from the outside
// in: each one makes the next read meaningful, and the code counts on the MSG_LONGJMP messages not
// returning, since def is used straight after its null test. The loops in the kernels do no bounds
// checks of their own and depend on what is established here.
Sparse check_sparse(KWO_VARIABLE *v) {
  if (v->type != TYP_STRUCT) KWO_MessageVE_STRUC_REQ(v, MSG_LONGJMP);
  KWO_STRUCTDEF *def = v->value.s.sdef;
  auto bad = [v]() { KWO_Message(KWO_M_NR_BADSPRM, MSG_LONGJMP, KWO_VarName(v)); };
  if (!def || def->ntags != 2) bad();
  const KWO_VARIABLE &t0 = def->tags[0].var, &t1 = def->tags[1].var;
  if ((t0.type != TYP_FLOAT && t0.type != TYP_DOUBLE) || t1.type != TYP_LONG64) bad();
  if (!(t0.flags & VAR_ARRAY) || !(t1.flags & VAR_ARRAY) || (t0.flags & VAR_FILE) || (t1.flags & VAR_FILE)) bad();
  if (t0.value.arr->n_elts != t1.value.arr->n_elts) bad();
  Sparse s;
  s.type = t0.type;
  s.len = t0.value.arr->n_elts;
  char *base = reinterpret_cast<char *>(v->value.s.arr->data);
  s.sa = base + def->tags[0].offset;
  s.ija = reinterpret_cast<KWO_LONG64 *>(base + def->tags[1].offset);
  const KWO_LONG64 n = s.ija[0] - 2;
  // The diagonal and the unused slot take n + 1 positions, so a length of 5 allows an order of 4
  // at most.
  if (n < 0 || n > s.len - 1) KWO_Message(KWO_M_BADARRAYVAL, MSG_LONGJMP, "sparse matrix IJA", KWO_MEMINT(0));
  // ija[n] is the 1-based position just past the last element in use; with 5 positions it can be 6
  // but no more.
  if (s.ija[n] > s.len + 1) KWO_Message(KWO_M_BADARRAYVAL, MSG_LONGJMP, "sparse matrix IJA", KWO_MEMINT(n));
  // Row starts may repeat (an empty row) but not fall. Together with the two tests above this
  // keeps each row's range between n + 2 and len.
  for (KWO_LONG64 i = 1; i <= n; i++)
    if (s.ija[i] < s.ija[i - 1]) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "sparse matrix IJA");
  // Runs to len rather than to the end of the part in use, so spare positions must hold a column
  // in 1..n as well. A structure made with leftover zeroed positions would be refused here when
  // passed back in.
  for (KWO_MEMINT k = n + 1; k < s.len; k++)
    if (s.ija[k] < 1 || s.ija[k] > n) KWO_Message(KWO_M_BADARRAYVAL, MSG_LONGJMP, "sparse matrix IJA", k);
  return s;
}

// A new sparse structure of nmax positions (zeroed).
Held make_sparse(int type, KWO_MEMINT nmax, Sparse *out) {
  // One dimension of nmax elements; both tags share it, which is why check_sparse can demand equal
  // lengths.
  KWO_MEMINT dims[2] = {1, nmax};
  char sa_name[] = "SA", ija_name[] = "IJA";
  // Two real tags plus a third entry that stays zeroed and ends the list.
  KWO_TAGDEF tags[3];
  std::memset(tags, 0, sizeof tags);
  tags[0].name = sa_name;
  tags[0].dims = dims;
  // The tag's type field is a pointer, so the small type code travels in it through intptr_t.
  tags[0].type = reinterpret_cast<void *>(static_cast<intptr_t>(type));
  tags[1].name = ija_name;
  tags[1].dims = dims;
  tags[1].type = reinterpret_cast<void *>(static_cast<intptr_t>(TYP_LONG64));
  KWO_STRUCTDEF *def = KWO_MakeStruct(nullptr, tags);
  KWO_VARIABLE *v = nullptr;
  KWO_MakeTempStructVector(def, 1, &v, 1);
  Held h(v, nullptr);
  char *base = reinterpret_cast<char *>(v->value.s.arr->data);
  out->type = type;
  out->len = nmax;
  // Offsets come from the finished definition, not from nmax times the element size, because the
  // layout may pad between a float SA and the 64-bit IJA. These pointers are good only while the
  // returned Held keeps the structure.
  out->sa = base + def->tags[0].offset;
  out->ija = reinterpret_cast<KWO_LONG64 *>(base + def->tags[1].offset);
  return h;
}

// The matrix with its values in type (a converted copy when they differ).
Held converted_sparse(KWO_VARIABLE *v, const Sparse &s, int type, Sparse *out) {
  if (s.type == type) {
    *out = s;
    // No copy here: out refers to the argument's own data, so it must be treated as read-only.
    return Held(v, v);
  }
  Held h = make_sparse(type, s.len, out);
  // Values are converted over the full length and the indices copied as they are, so the copy has
  // the same layout and the same spare positions as the input.
  KWO_ConvertRunThreaded(s.sa, out->sa, s.len, s.type, type, KWO_CONVERT_NORMAL, nullptr);
  std::memcpy(out->ija, s.ija, static_cast<size_t>(s.len) * sizeof(KWO_LONG64));
  return h;
}

double default_threshold(int type) { return type == TYP_DOUBLE ? 1e-14 : 1e-7; }

// ---- Kernels (0-based arrays; position k is element k-1) ----

// Dense (row-major n x n) to sparse; nmax positions are exactly enough.
template <class T>
void sprsin(const T *a, KWO_MEMINT n, T thresh, T *sa, KWO_LONG64 *ija) {
  // The diagonal is stored whatever its size; the threshold applies to off-diagonal elements only.
  for (KWO_MEMINT j = 0; j < n; j++) sa[j] = a[j * n + j];
  // For the rows (4 0) and (3 5) with a small positive threshold, n is 2 and the result is ija =
  // 4, 4, 5, 1 with sa = 4, 5, unused, 3: row 1 is empty (4 to 4) and row 2 holds position 4,
  // column 1.
  ija[0] = n + 2;
  KWO_MEMINT k = n + 1;  // next free 1-based position minus one
  for (KWO_MEMINT i = 0; i < n; i++) {
    for (KWO_MEMINT j = 0; j < n; j++) {
      if (i == j) continue;
      const T v = a[i * n + j];
      // This test has to stay the same as the one in size_pass of sprsin_dense, which sized the
      // arrays; keeping one element more here would write past their end.
      if (std::fabs(v) >= thresh) {
        sa[k] = v;
        ija[k] = j + 1;
        k++;
      }
    }
    // Closes row i and opens the next one; a row without kept elements just repeats the previous
    // start.
    ija[i + 1] = k + 1;
  }
}

// Rows are independent: split over the pool when threads is set and the
// matrix is large.
template <class T>
void sprsax(const T *sa, const KWO_LONG64 *ija, const T *x, T *b, KWO_MEMINT n, bool threads = false) {
  if (ija[0] != n + 2) nr_error("sprsax: mismatched vector and matrix");
  auto rows = [&](int, KWO_MEMINT lo, KWO_MEMINT hi) {
    // Each row writes its own b[i] and reads shared input, so the ranges need no locking. b must
    // not overlap x, which other rows still read.
    for (KWO_MEMINT i = lo; i < hi; i++) {
      T sum = sa[i] * x[i];
      // k is a 1-based position and the stored column is 1-based too, hence the two separate
      // subtractions.
      for (KWO_LONG64 k = ija[i]; k < ija[i + 1]; k++) sum += sa[k - 1] * x[ija[k - 1] - 1];
      b[i] = sum;
    }
  };
  const int pool = threads ? kwo_math::pool_threads() : 1;
  // ija[n] - 1 is the number of positions in use, which serves as the measure of work.
  const int nt = (pool > 1 && KWO_TpoolUseThreads(ija[n] - 1, nullptr)) ? pool : 1;
  kwo_math::parallel_for(nt, n, rows);
}

// Multiplies by the transpose without forming it: row i of the matrix is scattered into the
// elements of b named by its columns. Different rows can add to the same element of b, so unlike
// sprsax this cannot simply be split by rows.
template <class T>
void sprstx(const T *sa, const KWO_LONG64 *ija, const T *x, T *b, KWO_MEMINT n) {
  if (ija[0] != n + 2) nr_error("mismatched vector and matrix in sprstx");
  // Must finish for the whole vector before the scatter starts, because it assigns b and the loop
  // below adds to elements in any order.
  for (KWO_MEMINT i = 0; i < n; i++) b[i] = sa[i] * x[i];
  for (KWO_MEMINT i = 0; i < n; i++)
    for (KWO_LONG64 k = ija[i]; k < ija[i + 1]; k++) b[ija[k - 1] - 1] += sa[k - 1] * x[i];
}

// Transpose into (osa, oija) of the same length; positions beyond the ones in
// use keep the input's contents.
template <class T>
void sprstp(const T *sa, const KWO_LONG64 *ija, KWO_MEMINT len, T *osa, KWO_LONG64 *oija) {
  const KWO_MEMINT n = ija[0] - 2;
  // The diagonal is the same in the transpose, so copying it is all it needs. The input is still
  // read after the output is written, so the two must be separate arrays.
  std::memcpy(osa, sa, static_cast<size_t>(len) * sizeof(T));
  std::memcpy(oija, ija, static_cast<size_t>(len) * sizeof(KWO_LONG64));
  // Counts per new row (old column), then placement walking the old rows in
  // order, so each new row is in increasing column order.
  std::vector<KWO_LONG64> next(static_cast<size_t>(n) + 1, 0);
  // Columns run from 1 to n, so slot 0 of next stays unused.
  for (KWO_LONG64 k = ija[0]; k < ija[n]; k++) next[static_cast<size_t>(ija[k - 1])]++;
  oija[0] = n + 2;
  // Running sums turn the counts into row starts. For ija = 4, 4, 5, 1 (one element, row 2 column
  // 1) the counts are 1 and 0, giving oija = 4, 5, 5.
  for (KWO_MEMINT j = 1; j <= n; j++) oija[j] = oija[j - 1] + next[static_cast<size_t>(j)];
  // The counts are no longer needed, so next is reused as the write position for each new row. In
  // the example the element goes to position 4 and gets column 2.
  for (KWO_MEMINT j = 1; j <= n; j++) next[static_cast<size_t>(j)] = oija[j - 1];
  for (KWO_MEMINT i = 0; i < n; i++) {
    for (KWO_LONG64 k = ija[i]; k < ija[i + 1]; k++) {
      const KWO_LONG64 col = ija[k - 1];
      const KWO_LONG64 pos = next[static_cast<size_t>(col)]++;
      osa[pos - 1] = sa[k - 1];
      oija[pos - 1] = i + 1;
    }
  }
}

// Row i of A times B: each element sums the products over the common index
// in increasing order, the diagonal product first for the diagonal element.
// row() answers the diagonal value and hands the stored off-diagonal
// elements (magnitude above thresh; every one when thresh is negative) to
// emit in increasing column order. Rows are independent, so they can be
// formed on any thread with the same values.
template <class T>
struct RowProduct {
  // Borrowed from the two operands, which must stay alive as long as this object.
  const T *sa, *sb;
  const KWO_LONG64 *ia, *ib;
  KWO_MEMINT n;
  T thresh;
  // Work space for one row: acc holds the sums by column, seen marks the columns reached and cols
  // lists them. Between calls of row() acc and seen are zero throughout; row() relies on that and
  // restores it. Because of this shared state an object can serve one thread at a time.
  std::vector<T> acc;
  std::vector<char> seen;
  std::vector<KWO_MEMINT> cols;

  RowProduct(const Sparse &a, const Sparse &b, T th)
      : sa(a.vals<T>()), sb(b.vals<T>()), ia(a.ija), ib(b.ija), n(a.n()), thresh(th),
        acc(static_cast<size_t>(n), T(0)), seen(static_cast<size_t>(n), 0) {}

  void touch(KWO_MEMINT i, KWO_MEMINT k, KWO_MEMINT j, T aik, T bkj) {
    // row() has already put sa[i] * sb[i] into acc[i], so letting it through would count it twice.
    if (j == i && k == i) return;  // the diagonal product comes first
    // A separate mark is needed because a sum can cancel to zero: testing acc instead would list
    // the column twice, and it would then be emitted twice.
    if (!seen[static_cast<size_t>(j)]) {
      seen[static_cast<size_t>(j)] = 1;
      cols.push_back(j);
    }
    acc[static_cast<size_t>(j)] += aik * bkj;
  }

  // Row k of B (its diagonal merged in at its column) times aik.
  void add_row_of_b(KWO_MEMINT i, KWO_MEMINT k, T aik) {
    bool diag_done = false;
    for (KWO_LONG64 q = ib[k]; q < ib[k + 1]; q++) {
      const KWO_MEMINT j = ib[q - 1] - 1;
      // For k = 1 and stored columns 0 and 3 the calls come for 0, 1, 3.
      if (!diag_done && j > k) {
        touch(i, k, k, aik, sb[k]);
        diag_done = true;
      }
      touch(i, k, j, aik, sb[q - 1]);
    }
    // Reached when no stored column lies beyond the diagonal, which includes an empty row; the
    // diagonal product would otherwise be lost.
    if (!diag_done) touch(i, k, k, aik, sb[k]);
  }

  template <class Emit>
  T row(KWO_MEMINT i, Emit &&emit) {
    cols.clear();
    // Seeds the sum of the diagonal element and marks column i as reached, so touch() will add to
    // it without listing it again.
    acc[static_cast<size_t>(i)] = sa[i] * sb[i];
    seen[static_cast<size_t>(i)] = 1;
    cols.push_back(i);
    bool diag_done = false;
    for (KWO_LONG64 p = ia[i]; p < ia[i + 1]; p++) {
      const KWO_MEMINT k = ia[p - 1] - 1;
      // A's own diagonal takes its turn among the off-diagonal columns: for i = 1 with stored
      // columns 0 and 2, k runs 0, 1, 2. Floating-point sums depend on this order, so moving the
      // call can change the last digits of results.
      if (!diag_done && k > i) {
        add_row_of_b(i, i, sa[i]);
        diag_done = true;
      }
      add_row_of_b(i, k, sa[p - 1]);
    }
    if (!diag_done) add_row_of_b(i, i, sa[i]);
    const T diag = acc[static_cast<size_t>(i)];
    // With a negative threshold even columns that no product reached are emitted, as zeros, so a
    // row yields n - 1 elements.
    if (thresh < 0) {
      for (KWO_MEMINT j = 0; j < n; j++)
        if (j != i) emit(j, acc[static_cast<size_t>(j)]);
    } else {
      // Columns were listed in the order they were reached, which jumps back with each new k.
      std::sort(cols.begin(), cols.end());
      for (KWO_MEMINT j : cols) {
        const T v = acc[static_cast<size_t>(j)];
        // Strictly greater, so exact zeros are dropped even at a threshold of 0; sprsin for dense
        // input keeps an element equal to the threshold.
        if (j != i && std::fabs(v) > thresh) emit(j, v);
      }
    }
    // Clears just the columns reached, so a sparse row does not cost a pass over n elements. It
    // has to come after the emits, which read acc.
    for (KWO_MEMINT j : cols) {
      acc[static_cast<size_t>(j)] = 0;
      seen[static_cast<size_t>(j)] = 0;
    }
    return diag;
  }
};

// A times B into a new structure of exactly the positions used: a counting
// pass, then a pass that places each row at its offset; both split over the
// pool by rows.
template <class T>
Held sprsab(const Sparse &a, const Sparse &b, T thresh, int type) {
  const KWO_MEMINT n = a.n();
  const int pool = kwo_math::pool_threads();
  // The positions in use in b, raised to n below if smaller, give the estimate for deciding on
  // threads.
  const KWO_MEMINT work = b.ija[n] - 1;
  const int nt = (pool > 1 && KWO_TpoolUseThreads(work > n ? work : n, nullptr)) ? pool : 1;
  std::vector<std::unique_ptr<RowProduct<T>>> rp(static_cast<size_t>(nt > 1 ? nt : 1));
  // Each worker builds its work space on first use and keeps it for the second pass. Only slot t
  // is touched, so no lock is needed as long as calls running at once have different t.
  auto product = [&](int t) -> RowProduct<T> & {
    if (!rp[static_cast<size_t>(t)]) rp[static_cast<size_t>(t)] = std::make_unique<RowProduct<T>>(a, b, thresh);
    return *rp[static_cast<size_t>(t)];
  };
  std::vector<KWO_LONG64> count(static_cast<size_t>(n) + 1, 0);
  kwo_math::parallel_for(nt, n, [&](int t, KWO_MEMINT lo, KWO_MEMINT hi) {
    RowProduct<T> &r = product(t);
    for (KWO_MEMINT i = lo; i < hi; i++) {
      KWO_LONG64 c = 0;
      // The values are thrown away; the row is computed again in the second pass. That pass must
      // make the same keep-or-drop decisions, or rows would overrun their places.
      r.row(i, [&](KWO_MEMINT, T) { c++; });
      count[static_cast<size_t>(i)] = c;
    }
  });
  // Row i's off-diagonal elements start at 1-based position first[i].
  std::vector<KWO_LONG64> first(static_cast<size_t>(n) + 1);
  // For n = 3 and counts 2, 0, 1 this gives 5, 7, 7, 8, and so a structure of 8 - 1 = 7 positions.
  first[0] = n + 2;
  for (KWO_MEMINT i = 0; i < n; i++) first[static_cast<size_t>(i) + 1] = first[static_cast<size_t>(i)] + count[i];
  Sparse res;
  Held h = make_sparse(type, first[static_cast<size_t>(n)] - 1, &res);
  T *osa = res.vals<T>();
  KWO_LONG64 *oija = res.ija;
  // All n + 1 row starts are written before the second pass, whose own writes to oija begin at
  // index n + 1.
  for (KWO_MEMINT i = 0; i <= n; i++) oija[i] = first[static_cast<size_t>(i)];
  kwo_math::parallel_for(nt, n, [&](int t, KWO_MEMINT lo, KWO_MEMINT hi) {
    RowProduct<T> &r = product(t);
    for (KWO_MEMINT i = lo; i < hi; i++) {
      // Turns the 1-based start into an index. The ranges of different rows do not meet, so the
      // workers write without locking.
      KWO_LONG64 pos = first[static_cast<size_t>(i)] - 1;
      osa[i] = r.row(i, [&](KWO_MEMINT j, T v) {
        osa[pos] = v;
        oija[pos] = j + 1;
        pos++;
      });
    }
  });
  return h;
}

template <class T>
T snrm(const std::vector<T> &v, int itol) {
  // Up to 3 the Euclidean norm, otherwise the largest magnitude: (3, -4) gives 5 in the first case
  // and 4 in the second.
  if (itol <= 3) {
    T ans = 0;
    for (const T x : v) ans += x * x;
    return std::sqrt(ans);
  }
  size_t isamax = 0;
  for (size_t i = 1; i < v.size(); i++)
    if (std::fabs(v[i]) > std::fabs(v[isamax])) isamax = i;
  return v.empty() ? T(0) : std::fabs(v[isamax]);
}

// Improves x in place: on entry it holds the starting guess, on return the last iterate, whether
// or not the tolerance was met. Two residuals are carried along, r for the matrix and rr for its
// transpose, each with its own search direction (p and pp). iter receives the number of iterations
// done.
template <class T>
void linbcg(const Sparse &a, const T *b, T *x, KWO_MEMINT n, int itol, T tol, KWO_LONG64 itmax, KWO_LONG64 *iter) {
  const T eps = sizeof(T) == sizeof(float) ? T(1e-7) : T(1e-14);
  const T *sa = a.vals<T>();
  const KWO_LONG64 *ija = a.ija;
  std::vector<T> p(n), pp(n), r(n), rr(n), z(n), zz(n), xv(x, x + n), bv(b, b + n);
  // The preconditioner is the diagonal of the matrix, which is its own transpose, so the same
  // function serves r and rr. A zero on the diagonal leaves the element as it is instead of
  // dividing by it.
  auto asolve = [&](const std::vector<T> &in, std::vector<T> &out) {
    for (KWO_MEMINT i = 0; i < n; i++) out[i] = sa[i] != 0 ? in[i] / sa[i] : in[i];
  };
  *iter = 0;
  sprsax(sa, ija, x, r.data(), n, true);
  for (KWO_MEMINT j = 0; j < n; j++) {
    r[j] = b[j] - r[j];
    rr[j] = r[j];
  }
  // bnrm is the norm errors are measured against: of b itself for itol 1, of the preconditioned b
  // otherwise. z is borrowed for that, so each branch ends by setting z from r, which the first
  // iteration needs.
  T bnrm = 0, znrm = 0, err = 0;
  if (itol == 1) {
    bnrm = snrm(bv, itol);
    asolve(r, z);
  } else if (itol == 2) {
    asolve(bv, z);
    bnrm = snrm(z, itol);
    asolve(r, z);
  } else if (itol == 3 || itol == 4) {
    asolve(bv, z);
    bnrm = snrm(z, itol);
    asolve(r, z);
    znrm = snrm(z, itol);
  } else {
    nr_error("illegal itol in linbcg");
  }
  T bkden = 0;
  // The test comes before the increment, so an itmax of 0 still allows one iteration.
  while (*iter <= itmax) {
    // A NaN in the iterates never goes away again: no later iteration could
    // meet the tolerance.
    if (*iter > 0 && std::isnan(err)) break;
    ++*iter;
    asolve(rr, zz);
    T bknum = 0;
    for (KWO_MEMINT j = 0; j < n; j++) bknum += z[j] * rr[j];
    if (*iter == 1) {
      p = z;
      pp = zz;
    } else {
      // bkden is bknum of the previous iteration; the first one has none, so it starts from the
      // preconditioned residuals themselves.
      const T bk = bknum / bkden;
      for (KWO_MEMINT j = 0; j < n; j++) {
        p[j] = bk * p[j] + z[j];
        pp[j] = bk * pp[j] + zz[j];
      }
    }
    bkden = bknum;
    // z now holds the matrix times p; its old content has already gone into bknum and p. In the
    // same way zz is reused below for the transpose times pp.
    sprsax(sa, ija, p.data(), z.data(), n, true);
    T akden = 0;
    for (KWO_MEMINT j = 0; j < n; j++) akden += z[j] * pp[j];
    const T ak = bknum / akden;
    sprstx(sa, ija, pp.data(), zz.data(), n);
    for (KWO_MEMINT j = 0; j < n; j++) {
      x[j] += ak * p[j];
      r[j] -= ak * z[j];
      rr[j] -= ak * zz[j];
    }
    // Brings z back to the preconditioned residual, used both by the error estimate and at the top
    // of the next iteration.
    asolve(r, z);
    if (itol == 1) {
      err = snrm(r, itol) / bnrm;
    } else if (itol == 2) {
      err = snrm(z, itol) / bnrm;
    } else {
      // For itol 3 and 4 the error in x is estimated from the length of the last step, scaled by
      // how fast the residual norm is changing. With norms 1.0 then 0.5 and a step of 0.2, err is
      // 0.5 / 0.5 * 0.2 = 0.2.
      const T zm1nrm = znrm;
      znrm = snrm(z, itol);
      if (std::fabs(zm1nrm - znrm) > eps * znrm) {
        err = znrm / std::fabs(zm1nrm - znrm) * (std::fabs(ak) * snrm(p, itol));
      } else {
        // The norm hardly changed, so the quotient above would blow up. The continue skips the
        // tolerance test: this substitute value does not end the iteration.
        err = znrm / bnrm;
        continue;
      }
      xv.assign(x, x + n);
      const T xnrm = snrm(xv, itol);
      // The estimate counts only when it is at most half the norm of x, and is then made relative:
      // 0.2 against a norm of 2 becomes 0.1. Otherwise the iteration goes on untested, as above.
      if (err <= T(0.5) * xnrm) {
        err /= xnrm;
      } else {
        err = znrm / bnrm;
        continue;
      }
    }
    if (err <= tol) break;
  }
}

// ---- Wrappers ----

struct SprsinKw {
  int free_required;
  KWO_LONG column;
  // The _given fields tell a keyword passed as 0 from one left out: DOUBLE=0 and THRESHOLD=0 are
  // requests of their own, not the defaults.
  int double_given;
  KWO_LONG dbl;
  int thresh_given;
  double thresh;
};
KWO_KWDEF g_sprsin_kw[] = {
    {"COLUMN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_NR_OFF(SprsinKw, column)},
    {"DOUBLE", TYP_LONG, 1, KWO_KWF_ZERO, KWO_NR_GIVEN(SprsinKw, double_given), KWO_NR_OFF(SprsinKw, dbl)},
    {"THRESHOLD", TYP_DOUBLE, 1, 0, KWO_NR_GIVEN(SprsinKw, thresh_given), KWO_NR_OFF(SprsinKw, thresh)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

double threshold_of(int given, double value, int type) {
  double t = given ? value : default_threshold(type);
  // Rounding to float here makes a comparison in double agree with one in float. 1e-7 has no exact
  // float, so without this an element equal to the rounded threshold could be judged differently
  // by two passes.
  if (type == TYP_FLOAT) t = static_cast<float>(t);
  return t;
}

KWO_VARIABLE *sprsin_dense(KWO_VARIABLE *av, const SprsinKw &kw) {
  KWO_MEMINT n = 0;
  KWO_EzCheckMatrix(av, 0, 0, 1, "A", &n, nullptr);
  const int type = comp_type(kw.double_given, kw.dbl != 0, {av});
  Held a = convert(av, type, kw.column != 0);
  const double t = threshold_of(kw.thresh_given, kw.thresh, type);
  KWO_MEMINT count = 0;
  // The threshold comes in the element's own type, so this count compares exactly as the sprsin
  // kernel does.
  auto size_pass = [&](auto *d, auto th) {
    for (KWO_MEMINT i = 0; i < n; i++)
      for (KWO_MEMINT j = 0; j < n; j++)
        if (i != j && std::fabs(d[i * n + j]) >= th) count++;
  };
  Sparse s;
  Held res;
  if (type == TYP_DOUBLE) {
    size_pass(a.data<double>(), t);
    // n + 1 fixed positions plus one for each off-diagonal element counted.
    res = make_sparse(type, n + 1 + count, &s);
    sprsin<double>(a.data<double>(), n, t, s.vals<double>(), s.ija);
  } else {
    size_pass(a.data<float>(), static_cast<float>(t));
    res = make_sparse(type, n + 1 + count, &s);
    sprsin<float>(a.data<float>(), n, static_cast<float>(t), s.vals<float>(), s.ija);
  }
  return result_of(res);
}

template <class T>
void sprsin_triplets_run(const KWO_LONG64 *col, const KWO_LONG64 *row, const T *val, KWO_MEMINT m, KWO_MEMINT n,
                         T thresh, bool ordered, KWO_MEMINT count, Held &res) {
  // Kept off-diagonal triplets as (row, column, index).
  struct Trip {
    KWO_LONG64 row, col;
    KWO_MEMINT idx;
  };
  std::vector<Trip> kept;
  kept.reserve(static_cast<size_t>(count));
  // The diagonal: a later triplet replaces an earlier one.
  std::vector<KWO_MEMINT> diag(static_cast<size_t>(n), -1);
  for (KWO_MEMINT k = 0; k < m; k++) {
    if (col[k] == row[k]) {
      diag[static_cast<size_t>(row[k])] = k;
    } else if (std::fabs(val[k]) > thresh) {
      // In ordered input equal pairs are neighbours, so looking at the last kept one is enough.
      // The first wins: 5 then 7 for the same place stores 5.
      if (ordered && !kept.empty() && kept.back().row == row[k] && kept.back().col == col[k]) continue;
      kept.push_back({row[k], col[k], k});
    }
  }
  if (!ordered) {
    std::stable_sort(kept.begin(), kept.end(), [](const Trip &x, const Trip &y) {
      // Breaking ties by index keeps repeated places in input order, which the search below
      // depends on.
      return x.row != y.row ? x.row < y.row : (x.col != y.col ? x.col < y.col : x.idx < y.idx);
    });
    // The first triplet that meets an equal one already placed.
    KWO_MEMINT dup = -1;
    // Looks only at the second member of each run of equal places and keeps the smallest index
    // among them. Triplets 2, 4 and 9 at one place report 4.
    for (size_t i = 1; i < kept.size(); i++)
      if (kept[i].row == kept[i - 1].row && kept[i].col == kept[i - 1].col &&
          (i < 2 || kept[i - 2].row != kept[i].row || kept[i - 2].col != kept[i].col))
        if (dup < 0 || kept[i].idx < dup) dup = kept[i].idx;
    if (dup >= 0) KWO_Message(KWO_M_NR_SPARSEDUP, MSG_LONGJMP, static_cast<int>(dup));
  }
  // Sized by the elements placed: repeated ordered triplets that were dropped
  // leave no unused positions behind (their zero columns would not be valid).
  Sparse s;
  res = make_sparse(sizeof(T) == sizeof(float) ? TYP_FLOAT : TYP_DOUBLE,
                    n + 1 + static_cast<KWO_MEMINT>(kept.size()), &s);
  T *sa = s.vals<T>();
  for (KWO_MEMINT i = 0; i < n; i++)
    if (diag[static_cast<size_t>(i)] >= 0) sa[i] = val[diag[static_cast<size_t>(i)]];
  s.ija[0] = n + 2;
  KWO_MEMINT pos = n + 1;
  size_t q = 0;
  for (KWO_MEMINT i = 0; i < n; i++) {
    // kept is in row order, by the sort or by the caller's ordered check, so one cursor passes
    // over it once. Rows and columns of triplets are 0-based; the stored column gains one.
    while (q < kept.size() && kept[q].row == i) {
      sa[pos] = val[kept[q].idx];
      s.ija[pos] = kept[q].col + 1;
      pos++;
      q++;
    }
    s.ija[i + 1] = pos + 1;
  }
}

KWO_VARIABLE *sprsin_triplets(KWO_VARIABLE **p, const SprsinKw &kw) {
  // COLUMN concerns the layout of a dense matrix, so with triplets it is refused rather than
  // ignored.
  if (kw.column) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "COLUMN");
  const KWO_LONG64 n = KWO_Long64Scalar(p[3]);
  if (n < 2) KWO_Message(KWO_M_TOOFEWELTS, MSG_LONGJMP, "N");
  // Beyond this no structure of n positions could be made.
  if (n > (KWO_LONG64(1) << 40)) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "N");
  // value.arr is read right after this, which needs array arguments.
  for (int i = 0; i < 3; i++)
    if (!(p[i]->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(p[i], MSG_LONGJMP);
  const KWO_MEMINT m = p[0]->value.arr->n_elts;
  for (int i = 1; i < 3; i++)
    if (p[i]->value.arr->n_elts != m)
      KWO_Message(KWO_M_VECTOR_WRONGLEN, MSG_LONGJMP, static_cast<int>(m), KWO_VarName(p[i]));
  Held cols = convert(p[0], TYP_LONG64), rows = convert(p[1], TYP_LONG64);
  // Only the values decide the type, not the index vectors; DOUBLE, when given, overrides this
  // either way.
  int type = (p[2]->type == TYP_DOUBLE || p[2]->type == TYP_DCOMPLEX) ? TYP_DOUBLE : TYP_FLOAT;
  if (kw.double_given) type = kw.dbl ? TYP_DOUBLE : TYP_FLOAT;
  Held vals = convert(p[2], type);
  const double t = threshold_of(kw.thresh_given, kw.thresh, type);
  const KWO_LONG64 *c = cols.data<KWO_LONG64>(), *r = rows.data<KWO_LONG64>();
  KWO_MEMINT count = 0;
  bool ordered = true;
  KWO_LONG64 last = 0;
  for (KWO_MEMINT k = 0; k < m; k++) {
    // The subscripts are used unchecked later on, as an index into diag and as stored columns, so
    // a single bad one stops the call here.
    if (c[k] < 0 || c[k] >= n) KWO_MessageVarError(KWO_M_ILLGL_SUBS, p[0], MSG_LONGJMP);
    if (r[k] < 0 || r[k] >= n) KWO_MessageVarError(KWO_M_ILLGL_SUBS, p[1], MSG_LONGJMP);
    const double v = type == TYP_DOUBLE ? vals.data<double>()[k] : vals.data<float>()[k];
    // Uses the same test as sprsin_triplets_run. Dropped repeats make it an upper bound, good for
    // reserving space but not for sizing the result.
    if (c[k] != r[k] && std::fabs(v) > t) count++;
    // Orders by row, then column: with n = 4, column 3 of row 0 gives 3 and column 0 of row 1
    // gives 4. Equal keys still pass as ordered, so adjacent repeats are tolerated while repeats
    // in unordered input raise an error.
    const KWO_LONG64 key = c[k] + n * r[k];
    if (k > 0 && key < last) ordered = false;
    last = key;
  }
  Held res;
  if (type == TYP_DOUBLE)
    sprsin_triplets_run<double>(c, r, vals.data<double>(), m, n, t, ordered, count, res);
  else
    sprsin_triplets_run<float>(c, r, vals.data<float>(), m, n, static_cast<float>(t), ordered, count, res);
  return result_of(res);
}

KWO_VARIABLE *sprsin_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  SprsinKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *p[4];
  const int np = KWO_KWProcessByOffset(argc, argv, argk, g_sprsin_kw, p, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  // The number of positional arguments picks the form; the table in register_sparse admits 1 to 4,
  // so 2 and 3 have to be turned away here.
  if (np == 1) return sprsin_dense(p[0], kw);
  if (np == 4) return sprsin_triplets(p, kw);
  KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  return nullptr;
}

KWO_VARIABLE *fulstr_rtn(int argc, KWO_VARIABLE *argv[], char *) {
  (void)argc;
  const Sparse s = check_sparse(argv[0]);
  const KWO_MEMINT n = s.n();
  Held out = make_array(s.type, {n, n}, true);
  // Writes just the stored elements, so the array must already be zero elsewhere. For n = 3, i = 1
  // and stored column 3 the target is 1 * 3 + 3 - 1 = 5.
  auto fill = [&](auto *sa, auto *d) {
    for (KWO_MEMINT i = 0; i < n; i++) {
      d[i * n + i] = sa[i];
      for (KWO_LONG64 k = s.ija[i]; k < s.ija[i + 1]; k++) d[i * n + s.ija[k - 1] - 1] = sa[k - 1];
    }
  };
  if (s.type == TYP_DOUBLE)
    fill(s.vals<double>(), out.data<double>());
  else
    fill(s.vals<float>(), out.data<float>());
  return result_of(out);
}

// A type-code stand-in variable for the computation-type choice.
KWO_VARIABLE *type_probe(KWO_VARIABLE *cell, int type) {
  // Apart from the type the cell is blank and has no data behind it, so it may go to comp_type but
  // not to anything that reads a value.
  std::memset(cell, 0, sizeof *cell);
  cell->type = static_cast<UCHAR>(type);
  return cell;
}

KWO_VARIABLE *sprsax_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_VARIABLE *p[2];
  DblKw kw;
  process_double(argc, argv, argk, p, &kw);
  const Sparse s0 = check_sparse(p[0]);
  const KWO_MEMINT n = s0.n();
  KWO_EzCheckMatrix(p[1], n, 0, 0, "X", nullptr, nullptr);
  KWO_VARIABLE probe;
  const int type = comp_type(kw.given, kw.value, {type_probe(&probe, s0.type), p[1]});
  Sparse s;
  // ac is not mentioned again, but it keeps a converted copy alive while s points into it; the
  // other wrappers do the same.
  Held ac = converted_sparse(p[0], s0, type, &s);
  Held x = convert(p[1], type);
  Held out = make_array(type, {n});
  if (type == TYP_DOUBLE)
    sprsax<double>(s.vals<double>(), s.ija, x.data<double>(), out.data<double>(), n, true);
  else
    sprsax<float>(s.vals<float>(), s.ija, x.data<float>(), out.data<float>(), n, true);
  return result_of(out);
}

struct SprsabKw {
  int free_required;
  int double_given;
  KWO_LONG dbl;
  int thresh_given;
  double thresh;
};
KWO_KWDEF g_sprsab_kw[] = {
    {"DOUBLE", TYP_LONG, 1, KWO_KWF_ZERO, KWO_NR_GIVEN(SprsabKw, double_given), KWO_NR_OFF(SprsabKw, dbl)},
    {"THRESHOLD", TYP_DOUBLE, 1, 0, KWO_NR_GIVEN(SprsabKw, thresh_given), KWO_NR_OFF(SprsabKw, thresh)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *sprsab_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  SprsabKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *p[2];
  KWO_KWProcessByOffset(argc, argv, argk, g_sprsab_kw, p, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  const Sparse a0 = check_sparse(p[0]), b0 = check_sparse(p[1]);
  // Equal first elements mean equal orders. sprsab takes n from the first operand alone and
  // indexes both with it.
  if (a0.ija[0] != b0.ija[0]) KWO_Message(KWO_M_NR_BADSPRLEN, MSG_LONGJMP, KWO_VarName(p[1]));
  const KWO_MEMINT n = a0.n();
  KWO_VARIABLE pa, pb;
  // Two cells, because both probes are in the list at the same time.
  const int type = comp_type(kw.double_given, kw.dbl != 0, {type_probe(&pa, a0.type), type_probe(&pb, b0.type)});
  Sparse a, b;
  Held ac = converted_sparse(p[0], a0, type, &a), bc = converted_sparse(p[1], b0, type, &b);
  const double t = threshold_of(kw.thresh_given, kw.thresh, type);
  (void)n;
  Held res = type == TYP_DOUBLE ? sprsab<double>(a, b, t, type) : sprsab<float>(a, b, static_cast<float>(t), type);
  return result_of(res);
}

KWO_VARIABLE *sprstp_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_VARIABLE *p[1];
  DblKw kw;
  process_double(argc, argv, argk, p, &kw);
  const Sparse s0 = check_sparse(p[0]);
  const KWO_MEMINT n = s0.n();
  // The first and last row starts agree, so nothing lies between them. This returns before the
  // type is chosen, so DOUBLE plays no part for such a matrix.
  if (s0.ija[n] == s0.ija[0]) {
    // No off-diagonal elements: the matrix itself (an expression is handed
    // on, a variable's value copied).
    if (p[0]->flags & VAR_TEMPORARY) return p[0];
    KWO_VARIABLE *c = KWO_Gettmp();
    KWO_VarCopy(p[0], c);
    return c;
  }
  KWO_VARIABLE probe;
  const int type = comp_type(kw.given, kw.value, {type_probe(&probe, s0.type)});
  Sparse s, r;
  Held ac = converted_sparse(p[0], s0, type, &s);
  // As long as the input, not just the part in use, because sprstp copies the full length; the
  // spare columns it carries over keep the result acceptable to check_sparse.
  Held res = make_sparse(type, s.len, &r);
  if (type == TYP_DOUBLE)
    sprstp<double>(s.vals<double>(), s.ija, s.len, r.vals<double>(), r.ija);
  else
    sprstp<float>(s.vals<float>(), s.ija, s.len, r.vals<float>(), r.ija);
  return result_of(res);
}

struct LinbcgKw {
  int free_required;
  int double_given;
  KWO_LONG dbl;
  KWO_VARIABLE *iter;
  int itmax_given;
  KWO_LONG itmax;
  KWO_LONG itol;
  int tol_given;
  double tol;
};
KWO_KWDEF g_linbcg_kw[] = {
    {"DOUBLE", TYP_LONG, 1, KWO_KWF_ZERO, KWO_NR_GIVEN(LinbcgKw, double_given), KWO_NR_OFF(LinbcgKw, dbl)},
    {"ITER", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_NR_OFF(LinbcgKw, iter)},
    {"ITMAX", TYP_LONG, 1, 0, KWO_NR_GIVEN(LinbcgKw, itmax_given), KWO_NR_OFF(LinbcgKw, itmax)},
    {"ITOL", TYP_LONG, 1, 0, nullptr, KWO_NR_OFF(LinbcgKw, itol)},
    {"TOL", TYP_DOUBLE, 1, 0, KWO_NR_GIVEN(LinbcgKw, tol_given), KWO_NR_OFF(LinbcgKw, tol)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *linbcg_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  LinbcgKw kw;
  std::memset(&kw, 0, sizeof kw);
  // Set after the memset and before the keywords are read, so it stands unless ITOL is passed;
  // that is why ITOL needs no _given field.
  kw.itol = 3;
  KWO_VARIABLE *p[3];
  KWO_KWProcessByOffset(argc, argv, argk, g_linbcg_kw, p, 1, &kw);
  KWO_KWFreeGuard fg{&kw.free_required};
  // Done before the checks, so ITER is already a defined scalar if one of them leaves by an error.
  if (kw.iter) KWO_StoreScalarZero(kw.iter, TYP_LONG);
  const Sparse s0 = check_sparse(p[0]);
  const KWO_MEMINT n = s0.n();
  KWO_EzCheckMatrix(p[1], n, 0, 0, "B", nullptr, nullptr);
  KWO_EzCheckMatrix(p[2], n, 0, 0, "X", nullptr, nullptr);
  KWO_VARIABLE probe;
  const int type = comp_type(kw.double_given, kw.dbl != 0, {type_probe(&probe, s0.type), p[1], p[2]});
  Sparse s;
  Held ac = converted_sparse(p[0], s0, type, &s);
  // b is only read, but linbcg writes its iterates into x, so x must be a copy of its own or the
  // caller's starting guess would be overwritten.
  Held b = convert(p[1], type), x = convert_copy(p[2], type);
  // The default limit is n squared, capped at the largest 32-bit value: 46340 squared is
  // 2147395600 and still fits, 46341 squared does not.
  KWO_LONG64 itmax = kw.itmax_given ? kw.itmax : (n > 46340 ? 2147483647LL : static_cast<KWO_LONG64>(n) * n);
  const double tol = kw.tol_given ? kw.tol : default_threshold(type);
  KWO_LONG64 iter = 0;
  if (type == TYP_DOUBLE)
    linbcg<double>(s, b.data<double>(), x.data<double>(), n, static_cast<int>(kw.itol), tol, itmax, &iter);
  else
    linbcg<float>(s, b.data<float>(), x.data<float>(), n, static_cast<int>(kw.itol), static_cast<float>(tol), itmax,
                  &iter);
  if (kw.iter) store_long(kw.iter, static_cast<KWO_LONG>(iter));
  return result_of(x);
}

}  // namespace

void register_sparse(void) {
  // The NR_ entries point at the same routines as the plain names and differ only in the obsolete
  // flag, so a change to a routine reaches both. SPRSIN has no such alias here.
  static KWO_SYSFUN_DEF2 functions[] = {
      NR_PLAIN(fulstr_rtn, "FULSTR", 1, 1, 0),
      NR_FUN(linbcg_rtn, "LINBCG", 3, 3, 0),
      NR_PLAIN(fulstr_rtn, "NR_FULSTR", 1, 1, KWO_SYSFUN_DEF_F_OBSOLETE),
      NR_FUN(linbcg_rtn, "NR_LINBCG", 3, 3, KWO_SYSFUN_DEF_F_OBSOLETE),
      NR_FUN(sprsab_rtn, "NR_SPRSAB", 2, 2, KWO_SYSFUN_DEF_F_OBSOLETE),
      NR_FUN(sprsax_rtn, "NR_SPRSAX", 2, 2, KWO_SYSFUN_DEF_F_OBSOLETE),
      NR_FUN(sprstp_rtn, "NR_SPRSTP", 1, 1, KWO_SYSFUN_DEF_F_OBSOLETE),
      NR_FUN(sprsab_rtn, "SPRSAB", 2, 2, 0),
      NR_FUN(sprsax_rtn, "SPRSAX", 2, 2, 0),
      NR_FUN(sprsin_rtn, "SPRSIN", 1, 4, 0),
      NR_FUN(sprstp_rtn, "SPRSTP", 1, 1, 0),
  };
  NR_ADD(functions, 1);
}

}  // namespace kwo_nr
