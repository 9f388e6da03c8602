// A user interrupt pending while a long kernel runs ends the routine at its
// next poll with "Interrupt encountered." (on one thread and over the pool),
// while work into a variable's own data (a compound assignment, ++, FFT
// with OVERWRITE, HISTOGRAM with INPUT) runs whole and stays correct.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo_test_env.h"
#include "kwo_test_lang.h"

namespace {

class InterruptKernels : public kwo_test::TempSession {
 protected:
  static void SetUpTestSuite() {
    kwo_test::Session::SetUpTestSuite();
    // Large enough that every kernel polls more than once.
    kwo_test::run("ut_r = randomu(1, 10000000) & ut_b = ut_r gt 0.5 & ut_s = string(lindgen(2000000))");
    kwo_test::run("ut_l = long(randomu(2, 1200, 1200) * 10) & ut_c = complex(randomu(3, 4096, 1024))");
    kwo_test::run("ut_img = randomu(4, 2000, 2000) & ut_k = replicate(1.0, 5, 5)");
    // FFT in pieces (a long vector, a large image) and the other arguments
    // of the cases below.
    kwo_test::run("ut_cv = complex(randomu(5, 2LL^23)) & ut_ci = complex(randomu(6, 4096, 2048))");
    kwo_test::run("ut_pat = '1.*7' & ut_w = 5 & ut_two = 2");
    kwo_test::run("ut_xv = findgen(4000) / 2 & ut_n = 10000000L");
  }
  static void TearDownTestSuite() {
    kwo_test::run("cpu, /reset & delvar, ut_r, ut_b, ut_s, ut_l, ut_c, ut_img, ut_k, ut_cv, ut_ci, ut_pat");
    kwo_test::run("delvar, ut_w, ut_two, ut_xv, ut_n");
  }
  void TearDown() override {
    KWO_ExecRequest = 0;
    KWO_InterpRunState = KWO_RUN_NORMAL;
    kwo_test::TempSession::TearDown();
  }
};

KWO_VARIABLE *var(const char *name) { return KWO_GetVarAddr(const_cast<char *>(name)); }

// The truth of a statement-level expression.
bool yes(const std::string &expr) { return kwo_test::text("strtrim(fix(" + expr + "), 2)") == "1"; }

// Four pool threads (every split kernel has several pieces of work), then one.
const char *const kThreads[] = {"cpu, tpool_nthreads = 4", "cpu, tpool_nthreads = 1"};

// Calls the function with the named variables as positional arguments and
// the keywords (each set to 1); answers the code it long-jumped with.
int call_pending(const char *fn, std::vector<const char *> args, std::vector<std::string> keywords = {}) {
  KWO_SYSFUN_DEF2 *rec = KWO_SysRtnLookupStr(1, fn);
  EXPECT_NE(rec, nullptr) << fn;
  std::vector<KWO_VARIABLE *> argv;
  for (const char *a : args) argv.push_back(var(a));
  std::string argk;
  if (!keywords.empty()) argk.assign(args.size(), '\0');
  for (const std::string &k : keywords) {
    argv.push_back(KWO_GettmpLong(1));
    argk += k;
    argk.push_back('\0');
  }
  KWO_BailOut(1);
  return kwo_test::jump_code([&] {
    KWO_VARIABLE *r = reinterpret_cast<KWO_SYSRTN_FUN>(rec->funct_addr)(
        static_cast<int>(argv.size()), argv.data(), argk.empty() ? nullptr : argk.data());
    if (r && (r->flags & VAR_TEMPORARY)) KWO_Deltmp(r);
  });
}

struct Case {
  const char *fn;
  std::vector<const char *> args;
  std::vector<std::string> keywords;
};

// Each kernel, on the pool and on one thread.
TEST_F(InterruptKernels, LongKernelsStopWithTheInterruptMessage) {
  const std::vector<Case> cases = {
      {"SORT", {"UT_R"}, {}},        {"SORT", {"UT_S"}, {}},       {"TOTAL", {"UT_R"}, {}},
      {"PRODUCT", {"UT_B"}, {}},     {"TOTAL", {"UT_R"}, {"CUMULATIVE"}},
      {"MAX", {"UT_R"}, {}},         {"MIN", {"UT_R"}, {"NAN"}},   {"WHERE", {"UT_B"}, {}},
      {"HISTOGRAM", {"UT_R"}, {}},   {"HISTOGRAM", {"UT_B"}, {}},  {"MATRIX_MULTIPLY", {"UT_L", "UT_L"}, {}},
      {"FFT", {"UT_C"}, {"CORE"}},   {"CONVOL", {"UT_IMG", "UT_K"}, {}},
      {"SIN", {"UT_R"}, {}},
      {"MEDIAN", {"UT_R"}, {}},      {"MEDIAN", {"UT_R"}, {"EVEN"}}, {"MEDIAN", {"UT_IMG", "UT_W"}, {}},
      {"MEDIAN", {"UT_IMG"}, {"DIMENSION"}},
      {"FFT", {"UT_CV"}, {}},        {"FFT", {"UT_CV"}, {"INVERSE"}}, {"FFT", {"UT_CI"}, {}},
      {"STREGEX", {"UT_S", "UT_PAT"}, {}}, {"STREGEX", {"UT_S", "UT_PAT"}, {"BOOLEAN"}},
      {"STRTRIM", {"UT_S", "UT_TWO"}, {}}, {"STRUPCASE", {"UT_S"}, {}}, {"STRPOS", {"UT_S", "UT_PAT"}, {}},
      {"STRMATCH", {"UT_S", "UT_PAT"}, {}}, {"STRLEN", {"UT_R"}, {}}, {"FLOAT", {"UT_S"}, {}},
      {"STRING", {"UT_R"}, {}},
      {"INTERPOLATE", {"UT_IMG", "UT_XV", "UT_XV"}, {"GRID"}}, {"SMOOTH", {"UT_IMG", "UT_W"}, {}},
      {"REVERSE", {"UT_R"}, {}},     {"SHIFT", {"UT_R", "UT_W"}, {}}, {"RANDOMU", {"UT_W", "UT_N"}, {}},
      {"RANDOMN", {"UT_W", "UT_N"}, {}}, {"VALUE_LOCATE", {"UT_XV", "UT_R"}, {}},
  };
  for (const char *threads : kThreads) {
    kwo_test::run(threads);
    for (const Case &c : cases) {
      std::string what = std::string(threads) + ": " + c.fn + (c.keywords.empty() ? "" : ", /" + c.keywords[0]);
      EXPECT_EQ(call_pending(c.fn, c.args, c.keywords), KWO_M_SIGINT) << what;
      EXPECT_STREQ(KWO_MessageGlobalErrstate()->msg, "Interrupt encountered.") << what;
      KWO_ExecRequest = 0;
      KWO_TempPoolReset();
    }
  }
  kwo_test::run("cpu, /reset");
  // The session goes on: the same kernels answer in full afterwards.
  EXPECT_TRUE(yes("total(sort(ut_r) eq sort(ut_r)) eq n_elements(ut_r)"));
}

// An interrupted draw leaves the seed as it was: the next draw from it is
// the one an untouched copy gives.
TEST_F(InterruptKernels, AnInterruptedDrawLeavesTheSeed) {
  kwo_test::run("ut_seed = 7L & ut_d = randomu(ut_seed, 1) & ut_seed0 = ut_seed");
  EXPECT_EQ(call_pending("RANDOMU", {"UT_SEED", "UT_N"}), KWO_M_SIGINT);
  KWO_ExecRequest = 0;
  KWO_InterpRunState = KWO_RUN_NORMAL;
  KWO_TempPoolReset();
  EXPECT_TRUE(yes("array_equal(ut_seed, ut_seed0)"));
  EXPECT_TRUE(yes("array_equal(randomu(ut_seed, 5), randomu(ut_seed0, 5))"));
  kwo_test::run("delvar, ut_seed, ut_d, ut_seed0");
}

TEST_F(InterruptKernels, OperatorsIntoANewResultStop) {
  for (const char *threads : kThreads) {
    kwo_test::run(threads);
    KWO_VARIABLE *r = var("UT_R");
    KWO_BailOut(1);
    EXPECT_EQ(kwo_test::jump_code([&] {
                KWO_BinOpApply(nullptr, &KWO_OpRecArith, KWO_OpKernelDir[KWO_OPK_PLUS], r, r, 0);
              }),
              KWO_M_SIGINT)
        << threads;
    KWO_ExecRequest = 0;
    KWO_TempPoolReset();
  }
  kwo_test::run("cpu, /reset");
}

// Work into a variable's own data is never left half done.
TEST_F(InterruptKernels, WorkInPlaceRunsWhole) {
  for (const char *threads : kThreads) {
    kwo_test::run(threads);
    kwo_test::run("ut_a = findgen(3000000) & ut_one = 1.0 & ut_c2 = ut_c & ut_ref = fft(ut_c, /core)");
    kwo_test::run("ut_h = histogram(ut_r, binsize = 0.1) & ut_h2 = ut_h");
    KWO_VARIABLE *a = var("UT_A");
    KWO_BailOut(1);
    // a += 1: the compound assignment hands over a's own array.
    KWO_VARIABLE *sum = nullptr;
    EXPECT_EQ(kwo_test::jump_code([&] {
                sum = KWO_BinOpApply(nullptr, &KWO_OpRecArith, KWO_OpKernelDir[KWO_OPK_PLUS], a, var("UT_ONE"), 1);
              }),
              0)
        << threads;
    ASSERT_NE(sum, nullptr);
    KWO_VarCopy(sum, a);
    // a++ in place.
    EXPECT_EQ(kwo_test::jump_code([&] {
                KWO_VarIncrementData(TYP_FLOAT, a->value.arr->data, a->value.arr->n_elts, 1);
              }),
              0)
        << threads;
    EXPECT_EQ(call_pending("FFT", {"UT_C2"}, {"CORE", "OVERWRITE"}), 0) << threads;
    // HISTOGRAM adding into INPUT: the counts are added whole, or (counted
    // over the pool) not at all when the interrupt ends the routine first.
    KWO_SYSFUN_DEF2 *hist = KWO_SysRtnLookupStr(1, "HISTOGRAM");
    KWO_VARIABLE *argv[3] = {var("UT_R"), KWO_GettmpFloat(0.1f), var("UT_H2")};
    char argk[] = "\0BINSIZE\0INPUT";
    KWO_VARIABLE *h = nullptr;
    KWO_BailOut(1);
    const int code =
        kwo_test::jump_code([&] { h = reinterpret_cast<KWO_SYSRTN_FUN>(hist->funct_addr)(3, argv, argk); });
    KWO_ExecRequest = 0;
    KWO_InterpRunState = KWO_RUN_NORMAL;
    if (code == 0) {
      ASSERT_NE(h, nullptr);
      KWO_VarCopy(h, var("UT_H2"));
      EXPECT_TRUE(yes("array_equal(ut_h2, 2 * ut_h)")) << threads;
    } else {
      EXPECT_EQ(code, KWO_M_SIGINT);
      EXPECT_TRUE(yes("array_equal(ut_h2, ut_h)")) << threads;
    }
    EXPECT_TRUE(yes("array_equal(ut_a, findgen(3000000) + 2)")) << threads;
    EXPECT_TRUE(yes("max(abs(ut_c2 - ut_ref)) eq 0")) << threads;
    KWO_TempPoolReset();
  }
  kwo_test::run("cpu, /reset & delvar, ut_a, ut_one, ut_c2, ut_ref, ut_h, ut_h2");
}

}  // namespace
