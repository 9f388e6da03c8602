// Internals of the operators that the language cannot reach: the pair tables
// of the power operator, the integer-divide-by-zero bit, the complex math
// kernels, the gather and scatter kernels, the splitting of work over the
// thread pool, the ownership rule of KWO_BinOpCall and the index vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "kwo_test_env.h"

namespace {

class Operators : public kwo_test::TempSession {};
using kwo_test::jump_code;

// Returns a temporary variable, so a test can pass it straight to KWO_BinOpApply without keeping a
// pointer for a later release.
KWO_VARIABLE *long_vector(std::vector<KWO_LONG> v) {
  KWO_VARIABLE *t = nullptr;
  KWO_LONG *d = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, (KWO_MEMINT)v.size(), 1, &t));
  std::copy(v.begin(), v.end(), d);
  return t;
}

// Nothing checks the type: T must match the variable's element type, and the variable must hold an
// array, since value.arr is read unconditionally.
template <typename T> T *data_of(KWO_VARIABLE *v) { return reinterpret_cast<T *>(v->value.arr->data); }

// ---------------------------------------------------------------- tables

TEST_F(Operators, PairIndexAndPowerExponentConversions) {
  // The pair tables are flat. The first pair is 0 and the pair of the highest type is 224, which
  // fits 15 * 15 combinations counted from 0.
  EXPECT_EQ(KWO_BINOP_PAIR(TYP_BYTE, TYP_BYTE), 0);
  EXPECT_EQ(KWO_BINOP_PAIR(TYP_ULONG64, TYP_ULONG64), 224);
  // conv is the type the exponent is converted to, and 0 means that the table asks for no
  // conversion. A signed exponent keeps a signed type, so that a negative power survives: ULONG ^
  // INT gives LONG, where ULONG ^ BYTE can stay with ULONG.
  struct Case { int base, exp, conv; } cases[] = {
      {TYP_INT, TYP_INT, TYP_LONG},          {TYP_BYTE, TYP_UINT, TYP_LONG},
      {TYP_ULONG, TYP_BYTE, TYP_ULONG},      {TYP_ULONG, TYP_INT, TYP_LONG},
      {TYP_LONG64, TYP_UINT, TYP_ULONG64},   {TYP_ULONG64, TYP_INT, TYP_LONG64},
      {TYP_DCOMPLEX, TYP_ULONG64, 0},        {TYP_DOUBLE, TYP_FLOAT, TYP_DOUBLE},
      {TYP_COMPLEX, TYP_DOUBLE, TYP_DCOMPLEX}, {TYP_UINT, TYP_STRING, TYP_FLOAT},
      {TYP_INT, TYP_ULONG64, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(KWO_PowRightConv[KWO_BINOP_PAIR(c.base, c.exp)], c.conv) << c.base << " ^ " << c.exp;
  // Comparisons: BYTE results, none with structures except OBJREF on the left.
  EXPECT_EQ(KWO_BinOpCompareType[KWO_BINOP_PAIR(TYP_DCOMPLEX, TYP_STRING)], TYP_BYTE);
  // The table is not symmetric, so both orders are checked: a structure on the left has no
  // comparison, while an object reference on the left has one.
  EXPECT_EQ(KWO_BinOpCompareType[KWO_BINOP_PAIR(TYP_STRUCT, TYP_OBJREF)], 0);
  EXPECT_EQ(KWO_BinOpCompareType[KWO_BINOP_PAIR(TYP_OBJREF, TYP_STRUCT)], TYP_OBJREF);
  // The entry 0 leaves the object reference on the left as it is, although the comparison table
  // does have an entry for this pair.
  EXPECT_EQ(KWO_BinOpLeftConv[KWO_BINOP_PAIR(TYP_OBJREF, TYP_STRUCT)], 0);
  EXPECT_EQ(KWO_BinOpLeftConv[KWO_BINOP_PAIR(TYP_INT, TYP_POINTER)], TYP_POINTER);
}

// ---------------------------------------------------------------- kernels

// Reads and clears the accumulated math-error bits.
int take_math_errors() { return KWO_ExceptCheckFPE(0, 0, 1, 0xFFFF); }

// The first call clears bits that earlier work may have left behind. Without it, the check for the
// set bit could pass for the wrong reason.
TEST_F(Operators, IntegerDivideByZeroSetsTheMathErrorBit) {
  take_math_errors();
  KWO_VARIABLE *r = KWO_BinOpApply(nullptr, &KWO_OpRecArith, KWO_OpKernelDir[KWO_OPK_DIV], long_vector({6, 7, 8}),
                                   long_vector({2, 0, 4}), 0);
  EXPECT_EQ(data_of<KWO_LONG>(r)[0], 3);
  // A zero divisor leaves the dividend in the result: 7 / 0 gives 7, and the elements on either
  // side are divided as usual.
  EXPECT_EQ(data_of<KWO_LONG>(r)[1], 7);
  EXPECT_EQ(data_of<KWO_LONG>(r)[2], 2);
  EXPECT_EQ(take_math_errors() & 0x1, 0x1);
  KWO_Deltmp(r);
  r = KWO_BinOpApply(nullptr, &KWO_OpRecArith, KWO_OpKernelDir[KWO_OPK_MOD], long_vector({6}), long_vector({4}), 0);
  EXPECT_EQ(data_of<KWO_LONG>(r)[0], 2);
  // The divisor 4 raises nothing, so a clear bit here also shows that the previous reading did
  // reset the word.
  EXPECT_EQ(take_math_errors() & 0x1, 0);
}

TEST_F(Operators, ComplexUnaryKernels) {
  // Calls a kernel directly for a single element. The unary tables are indexed by the operand type
  // alone, unlike the power table, which takes a pair index.
  auto run = [](int op, KWO_COMPLEX z) {
    KWO_COMPLEX out{};
    reinterpret_cast<KWO_UNOP_KERNEL>(KWO_OpKernelDir[op][TYP_COMPLEX])(&z, &out, 1);
    return std::complex<float>(out.r, out.i);
  };
  // The root of a negative real must lie on the positive imaginary axis. Zero is tried as well,
  // because formulas that divide by the modulus break down there.
  EXPECT_EQ(run(KWO_OPK_SQRT, {-4, 0}), std::complex<float>(0, 2));
  EXPECT_EQ(run(KWO_OPK_SQRT, {0, 0}), std::complex<float>(0, 0));
  // Both parts are non-zero and differ in size and sign, so a swapped part or a wrong sign in a
  // kernel shows up in the comparison.
  std::complex<float> z(0.5f, -0.75f);
  const int ops[] = {KWO_OPK_EXP, KWO_OPK_ALOG, KWO_OPK_SIN, KWO_OPK_COS, KWO_OPK_TAN, KWO_OPK_SINH,
                     KWO_OPK_COSH, KWO_OPK_TANH, KWO_OPK_ASIN, KWO_OPK_ACOS, KWO_OPK_ATAN, KWO_OPK_SQRT};
  // The entries must follow the order of ops one for one. The loop takes its length from ops, so a
  // kernel added there needs its value here at the same position.
  const std::complex<float> want[] = {std::exp(z),  std::log(z),  std::sin(z),  std::cos(z),
                                      std::tan(z),  std::sinh(z), std::cosh(z), std::tanh(z),
                                      std::asin(z), std::acos(z), std::atan(z), std::sqrt(z)};
  for (size_t i = 0; i < sizeof ops / sizeof ops[0]; i++) {
    std::complex<float> got = run(ops[i], {z.real(), z.imag()});
    EXPECT_NEAR(got.real(), want[i].real(), 1e-5) << "op " << ops[i];
    EXPECT_NEAR(got.imag(), want[i].imag(), 1e-5) << "op " << ops[i];
  }
  // This kernel writes one real float per complex input, so the output is a float and not a
  // KWO_COMPLEX. The phase of i is a quarter turn.
  float phase = 0;
  KWO_COMPLEX i1{0, 1};
  reinterpret_cast<KWO_UNOP_KERNEL>(KWO_OpKernelDir[KWO_OPK_ATAN_PHASE][TYP_COMPLEX])(&i1, &phase, 1);
  EXPECT_FLOAT_EQ(phase, (float)(M_PI / 2));
  EXPECT_DOUBLE_EQ(KWO_DComplexAbs(KWO_DCOMPLEX{3, -4}), 5.0);
  EXPECT_DOUBLE_EQ(KWO_DComplexAbs(KWO_DCOMPLEX{0, 0}), 0.0);
}

TEST_F(Operators, ComplexPowerAndTwoArgumentAtan) {
  KWO_DCOMPLEX b{1.5, -0.5}, e{0.25, 2}, out{};
  // The power table is indexed by the pair of operand types. The atan2 table further down takes
  // the plain type, as both of its operands share one.
  int p = KWO_BINOP_PAIR(TYP_DCOMPLEX, TYP_DCOMPLEX);
  reinterpret_cast<KWO_BINOP_KERNEL>(KWO_OpKernelDir[KWO_OPK_POWER][p])(&b, &e, &out, 1, 0, 0, TYP_DCOMPLEX,
                                                                          TYP_DCOMPLEX);
  std::complex<double> w = std::pow(std::complex<double>(1.5, -0.5), std::complex<double>(0.25, 2));
  EXPECT_NEAR(out.r, w.real(), 1e-12);
  EXPECT_NEAR(out.i, w.imag(), 1e-12);
  KWO_DCOMPLEX y{0.3, 0.1}, x{1.2, -0.4};
  reinterpret_cast<KWO_BINOP_KERNEL>(KWO_OpKernelDir[KWO_OPK_ATAN2][TYP_DCOMPLEX])(&y, &x, &out, 1, 0, 0,
                                                                                  TYP_DCOMPLEX, TYP_DCOMPLEX);
  // The standard library has no two-argument atan for complex numbers, so the expected value is
  // the atan of the quotient y / x.
  std::complex<double> a = std::atan(std::complex<double>(0.3, 0.1) / std::complex<double>(1.2, -0.4));
  EXPECT_NEAR(out.r, a.real(), 1e-12);
  EXPECT_NEAR(out.i, a.imag(), 1e-12);
}

// ---------------------------------------------------------------- gather and scatter

TEST_F(Operators, GatherClipsByIndexKind) {
  // A named (not temporary) source: a temporary source is consumed by the gather.
  KWO_VARIABLE srcvar{};
  srcvar.type = TYP_BYTE;
  KWO_MEMINT dims[1] = {10};
  KWO_MakeArray(1, dims, &srcvar, 1);
  KWO_VARIABLE *src = &srcvar;
  UCHAR *s = srcvar.value.arr->data;
  // Each element holds its own position, so a gathered value tells which element was read.
  for (int i = 0; i < 10; i++) s[i] = (UCHAR)i;
  // Indices outside the array are clipped to 0 or 9 and not refused. Floating indices are cut
  // toward zero first: -0.5 becomes 0, -1.5 becomes -1 and then clips to 0, and 2.9 reads element
  // 2.
  struct Case { int type; std::vector<double> idx; std::vector<int> want; } cases[] = {
      {TYP_INT, {-5, 3, 100}, {0, 3, 9}},
      {TYP_BYTE, {3, 200}, {3, 9}},
      {TYP_FLOAT, {-0.5, -1.5, 2.9}, {0, 0, 2}},
  };
  for (const Case &c : cases) {
    // The indices are written as doubles and then converted to the type under test, so one table
    // can hold the cases of all index types.
    KWO_VARIABLE *dv = nullptr;
    double *d = reinterpret_cast<double *>(KWO_MakeTempVector(TYP_DOUBLE, (KWO_MEMINT)c.idx.size(), 1, &dv));
    std::copy(c.idx.begin(), c.idx.end(), d);
    KWO_VARIABLE *ix = KWO_VarTypeConvert(dv, c.type);
    KWO_VARIABLE *r = KWO_SubscriptByIndexArray(src, ix, 1, 0);
    for (size_t i = 0; i < c.want.size(); i++) EXPECT_EQ(data_of<UCHAR>(r)[i], c.want[i]) << "type " << c.type;
    KWO_Deltmp(r);
  }
  // A ULONG64 index of 2^63 reads the last element, in the specialised kernel and in the generic one.
  KWO_VARIABLE *uv = nullptr;
  KWO_ULONG64 *u = reinterpret_cast<KWO_ULONG64 *>(KWO_MakeTempVector(TYP_ULONG64, 1, 1, &uv));
  // Read as a signed 64-bit number this value would be negative and clip to element 0. Getting 9
  // shows that the index is compared as unsigned.
  u[0] = 0x8000000000000000ULL;
  KWO_VARIABLE *r = KWO_SubscriptByIndexArray(src, uv, 1, 0);
  EXPECT_EQ(data_of<UCHAR>(r)[0], 9);
  UCHAR out = 0;
  int err = 0;
  // The generic gather is called directly with the raw data and writes to a plain byte. The
  // pointer s is still valid because the named source was not consumed by the gathers above.
  KWO_IndexGatherAny(src, s, 1, uv, 0, 1, 1, 10, 0, &out, &err);
  EXPECT_EQ(out, 9);
  EXPECT_EQ(err, 0);
  KWO_Deltmp(r);
  KWO_Delvar(&srcvar);
}

TEST_F(Operators, ScatterOrderSingleSourceAndStrictStop) {
  KWO_VARIABLE target{};
  target.type = TYP_LONG;
  KWO_MEMINT dims[1] = {10};
  KWO_MakeArray(1, dims, &target, 4);
  KWO_LONG *t = data_of<KWO_LONG>(&target);
  std::fill(t, t + 10, 0);
  // Three equal indices show the order of the writes: 7, 8 and 9 all go to element 2, and the last
  // one must remain.
  KWO_VARIABLE *idx = long_vector({2, 2, 2});
  KWO_LONG src[3] = {7, 8, 9};
  int err = 0;
  // The table counts types from zero, hence the - 1 on both subscripts. The 0 ahead of the source
  // selects the mode without the strict stop, and the 0 after it says that there is one source
  // value per index.
  KWO_IndexScatterKernels[TYP_LONG - 1][TYP_LONG - 1](&target, target.value.arr->data, 4, idx, 3, 1, 10, 0,
                                                      reinterpret_cast<UCHAR *>(src), 0, &err);
  EXPECT_EQ(t[2], 9);
  KWO_LONG five = 5;
  // With the single-source flag set, one value serves all three indices. The kernel must not step
  // through the source here, as only one LONG stands behind the pointer.
  KWO_IndexScatterKernels[TYP_LONG - 1][TYP_LONG - 1](&target, target.value.arr->data, 4, idx, 3, 1, 10, 0,
                                                      reinterpret_cast<UCHAR *>(&five), 1, &err);
  EXPECT_EQ(t[2], 5);
  // Index 20 lies outside the ten elements. In strict mode the kernel reports it and stops there:
  // the 7 before it is already stored, and element 3 after it stays 0. Earlier writes are not
  // undone.
  KWO_VARIABLE *bad = long_vector({1, 20, 3});
  KWO_IndexScatterKernels[TYP_LONG - 1][TYP_LONG - 1](&target, target.value.arr->data, 4, bad, 3, 1, 10, 1,
                                                      reinterpret_cast<UCHAR *>(src), 0, &err);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(t[1], 7);
  EXPECT_EQ(t[3], 0);
  KWO_Delvar(&target);
}

// ---------------------------------------------------------------- thread splitting

std::mutex g_calls_mutex;
// Filled from several pool threads at once, so writers hold g_calls_mutex. The test reads it
// without the lock, after KWO_TpoolRunBinary has returned.
std::vector<std::pair<const UCHAR *, KWO_ULONG64>> g_calls;

// Stands in for a real kernel. It does no arithmetic and notes just the start of its share of the
// result and the element count, which is enough to rebuild the split.
void record_kernel(const void *l, const void *r, void *res, KWO_ULONG64 n, int ls, int rs, int lt, int rt) {
  std::lock_guard<std::mutex> lock(g_calls_mutex);
  g_calls.emplace_back(static_cast<const UCHAR *>(res), n);
}

TEST_F(Operators, BinarySplitGivesTheRemainderToTheLastChunk) {
  KWO_TPOOL_STATE saved{};
  KWO_TpoolGetState(&saved);
  // The pool settings outlive this test. A destructor puts them back on every way out, including
  // the returns hidden in GTEST_SKIP and ASSERT_EQ.
  struct Restore {
    KWO_TPOOL_STATE s;
    ~Restore() {
      KWO_TPOOL_SETTINGS back{1, 1, 1, s.nthreads, s.min_elts, s.max_elts};
      KWO_TpoolConfigure(&back);
    }
  } restore{saved};
  // Asks for five threads and a minimum of 100000 elements, in the same field order that Restore
  // uses.
  KWO_TPOOL_SETTINGS s{1, 1, 1, 5, 100000, 0};
  KWO_TpoolConfigure(&s);
  KWO_TPOOL_STATE st{};
  KWO_TpoolGetState(&st);
  // The pool may end up with fewer threads than requested, and the counts below hold for exactly
  // five.
  if (st.nthreads != 5) GTEST_SKIP() << "the pool could not start five threads";
  std::vector<UCHAR> left(1000003), right(1), result(1000003);
  g_calls.clear();
  KWO_TpoolRunBinary(record_kernel, TYP_BYTE, TYP_BYTE, left.data(), TYP_BYTE, TYP_BYTE, right.data(), TYP_BYTE,
                     result.data(), 1000003, 1, 0, nullptr);
  ASSERT_EQ(g_calls.size(), 5u);
  // Threads may record in any order. Sorting the pairs puts the result addresses first, so the
  // chunks line up as they lie in memory.
  std::sort(g_calls.begin(), g_calls.end());
  // The first four chunks are equal and a multiple of 8 long; the last takes what remains. A chunk
  // of 200000, for example, would leave 1000003 - 800000 = 200003 for the fifth.
  KWO_ULONG64 chunk = g_calls[0].second;
  EXPECT_EQ(chunk % 8, 0u);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(g_calls[i].first, result.data() + i * chunk);
    EXPECT_EQ(g_calls[i].second, chunk);
  }
  EXPECT_EQ(g_calls[4].second, 1000003 - 4 * chunk);
  // Below the minimum, and with string results, nothing is split.
  g_calls.clear();
  // One element short of the minimum, so the kernel must run once over the whole range.
  KWO_TpoolRunBinary(record_kernel, TYP_BYTE, TYP_BYTE, left.data(), TYP_BYTE, TYP_BYTE, right.data(), TYP_BYTE,
                     result.data(), 99999, 1, 0, nullptr);
  EXPECT_EQ(g_calls.size(), 1u);
  // A zero divisor met by a worker thread still reaches the math-error word.
  take_math_errors();
  KWO_VARIABLE *num = nullptr, *den = nullptr;
  // Nothing is stored through this pointer: the checks below rely on each element already holding
  // its own index. 200000 elements are above the minimum, so the division is split.
  KWO_LONG *a = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 200000, 2, &num));
  KWO_LONG *b = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 200000, 0, &den));
  std::fill(b, b + 200000, 1);
  // The zero sits in the very last element, and so in the last chunk. Its result is the dividend
  // 199999, and the divisors of 1 leave the other values unchanged.
  b[199999] = 0;
  (void)a;
  KWO_VARIABLE *q = KWO_BinOpApply(nullptr, &KWO_OpRecArith, KWO_OpKernelDir[KWO_OPK_DIV], num, den, 0);
  EXPECT_EQ(data_of<KWO_LONG>(q)[199999], 199999);
  EXPECT_EQ(data_of<KWO_LONG>(q)[1000], 1000);
  EXPECT_EQ(take_math_errors() & 0x1, 0x1);
}

// ---------------------------------------------------------------- ownership

TEST_F(Operators, BinOpCallLeavesTheCallersCellsToTheCaller) {
  KWO_VARIABLE *a = long_vector({1, 2});
  KWO_VARIABLE *b = KWO_GettmpLong(10);
  KWO_VARIABLE *r = KWO_BinOpCall(nullptr, &KWO_OpRecArith, KWO_OpKernelDir[KWO_OPK_PLUS], a, b);
  // The array has been taken out of a, which is left as a plain INT cell still marked temporary.
  // The caller therefore has to release a, b and the result, each once.
  EXPECT_EQ(a->type, TYP_INT);
  EXPECT_EQ(a->flags & VAR_ARRAY, 0);
  EXPECT_TRUE(a->flags & VAR_TEMPORARY);
  EXPECT_EQ(data_of<KWO_LONG>(r)[1], 12);
  KWO_Deltmp(a);
  KWO_Deltmp(b);
  KWO_Deltmp(r);
}

TEST_F(Operators, TemporaryArraysAreReusedForResults) {
  // A temporary operand of the result's element size becomes the result.
  KWO_VARIABLE *a = long_vector({1, 2, 3});
  // Remembered before the call, because the result may take over the array and a must not be
  // looked at afterwards.
  KWO_ARRAY *arr = a->value.arr;
  KWO_VARIABLE *r = KWO_BinOpApply(nullptr, &KWO_OpRecArith, KWO_OpKernelDir[KWO_OPK_PLUS], a, KWO_GettmpLong(1), 0);
  EXPECT_EQ(r->value.arr, arr);
  EXPECT_EQ(data_of<KWO_LONG>(r)[2], 4);
  // A temporary LONG array through SIN is converted to FLOAT in place.
  KWO_VARIABLE *argv[1] = {r};
  // LONG and FLOAT elements are both four bytes wide, so the converted values fit in the same
  // storage. The array moves from r to s, and r remains an empty cell to be released separately.
  // Its first element was 1 + 1, hence the sine of 2.
  KWO_VARIABLE *s = KWO_UnaryOpApply(1, argv, nullptr, nullptr, &KWO_UnOpRecMath, KWO_OpKernelDir[KWO_OPK_SIN]);
  EXPECT_EQ(s->type, TYP_FLOAT);
  EXPECT_EQ(s->value.arr, arr);
  EXPECT_FLOAT_EQ(data_of<float>(s)[0], std::sin(2.0f));
  EXPECT_EQ(r->flags & VAR_ARRAY, 0);
  KWO_Deltmp(r);
  // A named variable's array is taken only under the reuse bit, never from a constant.
  KWO_VARIABLE named{};
  named.type = TYP_LONG;
  KWO_MEMINT dims[1] = {2};
  KWO_MakeArray(1, dims, &named, 4);
  KWO_ARRAY *narr = named.value.arr;
  // The last argument is the reuse bit. The checks compare array pointers and not contents, so the
  // values in the named array do not matter.
  KWO_VARIABLE *t = KWO_BinOpApply(nullptr, &KWO_OpRecArith, KWO_OpKernelDir[KWO_OPK_MUL], &named, KWO_GettmpLong(2), 0);
  EXPECT_NE(t->value.arr, narr);
  EXPECT_TRUE(named.flags & VAR_ARRAY);
  // The constant flag must win over the reuse bit, so this call passes 1 and still expects a new
  // array.
  named.flags |= VAR_CONSTANT;
  KWO_VARIABLE *c = KWO_BinOpApply(nullptr, &KWO_OpRecArith, KWO_OpKernelDir[KWO_OPK_MUL], &named, KWO_GettmpLong(2), 1);
  EXPECT_NE(c->value.arr, narr);
  named.flags &= (UCHAR)~VAR_CONSTANT;
  // With the flag cleared, the same call does take the array and leaves the variable without one.
  // It has to come last, since the two cases before it need the array in place.
  KWO_VARIABLE *u = KWO_BinOpApply(nullptr, &KWO_OpRecArith, KWO_OpKernelDir[KWO_OPK_MUL], &named, KWO_GettmpLong(2), 1);
  EXPECT_EQ(u->value.arr, narr);
  EXPECT_EQ(named.flags & VAR_ARRAY, 0);
  // The array now belongs to u and goes with it; the variable no longer has VAR_ARRAY set when it
  // is deleted below.
  KWO_Deltmp(u);
  KWO_Delvar(&named);
}

// ---------------------------------------------------------------- index vectors

TEST_F(Operators, IndexVectorsInBytesAndBadMasks) {
  KWO_VARIABLE var{};
  var.type = TYP_DOUBLE;
  KWO_MEMINT dims[1] = {10};
  KWO_MakeArray(1, dims, &var, 8);
  KWO_VARIABLE *ops[2] = {KWO_GettmpLong(2), KWO_GettmpLong(3)};
  int used = 0;
  // A range takes two operands but is passed a pointer to the second, so the start is found one
  // place before it; used reports the two. The final 1 asks for byte offsets: elements 2 and 3 of
  // eight bytes each give 16 and 24.
  KWO_VARIABLE *vec = KWO_SubscriptGeneral(&var, &ops[1], 1, KWO_SUBS_RANGE, &used, 1);
  ASSERT_NE(vec, nullptr);
  EXPECT_EQ(used, 2);
  EXPECT_EQ(data_of<KWO_LONG64>(vec)[0], 16);
  EXPECT_EQ(data_of<KWO_LONG64>(vec)[1], 24);
  KWO_Deltmp(vec);
  KWO_VARIABLE *one[1] = {KWO_GettmpLong(0)};
  // A mask of 7 is no known subscript kind. The error leaves the function by a jump, which
  // jump_code turns into the message code. The text is compared before the next call replaces it.
  EXPECT_EQ(jump_code([&] { KWO_SubscriptGeneral(&var, &one[0], 1, 7, nullptr, 0); }), KWO_M_INTERR);
  EXPECT_STREQ(KWO_MessageGlobalErrstate()->msg, "Internal error: KWO_SubscriptGeneral() - Bad subscript mask.");
  // The extraction routine makes its own check of the mask, and its message must name that routine
  // and not the one above.
  EXPECT_EQ(jump_code([&] {
              KWO_SubscriptExtractRange(&var, var.value.arr, var.value.arr->data, 1, 7, &one[0], nullptr);
            }),
            KWO_M_INTERR);
  EXPECT_STREQ(KWO_MessageGlobalErrstate()->msg, "Internal error: KWO_SubscriptExtractRange() - Bad subscript mask.");
  KWO_VARIABLE *nul[1] = {KWO_GettmpNULL()};
  // A NULL subscript is not an error here: the call returns normally, with a null pointer in place
  // of an index vector, so callers have to test the result.
  EXPECT_EQ(KWO_SubscriptGeneral(&var, &nul[0], 1, 0, &used, 0), nullptr);
  KWO_Delvar(&var);
}

}  // namespace
