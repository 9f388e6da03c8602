// The option words the sparse solvers (MATHSTAT_207, 208, 211, 212) hand to
// their layer functions: every group in its listed place, the ordering
// choice mapped from 1, 2 and other values, and a factor handed back only
// when asked for.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../../modules/imsl/imslx/sparse.h"
#include "../../modules/imsl/mathstat.h"
#include "imsl_unit.h"
#include "kwo.h"

namespace {

using imslx::Word;
using imsl_unit::addr;
using namespace kwo_imsl;

// The tests solve or factor diag(2, 4) through the sparse procedures and compare the recorded
// option words with expected text. A local trace hook stores each call's words here and its
// function name in seen_fn, and described() turns the words into text that refers to argument
// slots. The fixture clears both lists and installs the hook once per test, so a test that loops
// over several calls clears seen itself. The Cholesky test also carries its factor from the first
// procedure into the second.
std::vector<std::vector<Word>> seen;
std::vector<std::string> seen_fn;
// The words are copied out of the list, so a test can read them after the procedure has returned
// and need not rely on the list's storage.
void trace(const char *function, imslx::OptionList list) {
  seen_fn.push_back(function);
  seen.emplace_back(list.words, list.words + list.n);
}

// The tags must match the layout of imslx::SparseElement<double>, since matrix() writes the
// records through that type. The type codes travel in a pointer field, hence the casts, and the
// entry with a null name ends the table.
KWO_TAGDEF d_elem[] = {{const_cast<char *>("ROW"), nullptr, reinterpret_cast<void *>(TYP_LONG), 0},
                       {const_cast<char *>("COL"), nullptr, reinterpret_cast<void *>(TYP_LONG), 0},
                       {const_cast<char *>("VAL"), nullptr, reinterpret_cast<void *>(TYP_DOUBLE), 0},
                       {nullptr, nullptr, nullptr, 0}};

class ImslSparse : public imsl_unit::KitTest {
 protected:
  void SetUp() override {
    seen.clear();
    seen_fn.clear();
    imslx::option_trace = trace;
  }
};

// The words as text: integers by value, addresses as "a" (or "A" when they
// are the data address of the given variable).
std::vector<std::string> described(const std::vector<Word> &w, const std::vector<KWO_VARIABLE *> &known) {
  // A word that is not an integer becomes "a" unless a known variable matches. With 20 in the list
  // at index 16 the result is "A16"; should two variables share an address, the higher index wins.
  std::vector<std::string> out;
  for (const Word &x : w) {
    if (x.kind == Word::Int) {
      out.push_back(std::to_string(x.i));
      continue;
    }
    std::string s = "a";
    for (size_t k = 0; k < known.size(); ++k)
      if (addr(known[k]) == "a" + std::to_string(reinterpret_cast<uintptr_t>(x.p))) s = "A" + std::to_string(k);
    out.push_back(s);
  }
  return out;
}

// The diagonal matrix diag(2, 4).
KWO_VARIABLE *matrix() {
  KWO_STRUCTDEF *def = KWO_MakeStruct("IMSL_D_SP_ELEM", d_elem);
  KWO_VARIABLE *v = nullptr;
  // Two records, one per diagonal entry, with rows and columns counted from 0.
  auto *e = reinterpret_cast<imslx::SparseElement<double> *>(KWO_MakeTempStructVector(def, 2, &v, 1));
  e[0] = {0, 0, 2.0};
  e[1] = {1, 1, 4.0};
  return v;
}
KWO_VARIABLE *doubles(KWO_MEMINT n) {
  KWO_VARIABLE *v = nullptr;
  KWO_MakeTempVector(TYP_DOUBLE, n, KWO_ARR_INI_ZERO, &v);
  return v;
}

TEST_F(ImslSparse, LuFactorWordsAndOrderingChoice) {
  // 1 and 2 are the named choices and 5 stands for the other values. They are expected as 0, 1 and
  // 2 after 11111.
  for (int choice : {1, 2, 5}) {
    seen.clear();
    std::vector<KWO_VARIABLE *> a(25);
    // Each slot gets its own undefined variable, so a slot the test does not fill counts as not
    // given.
    for (auto &v : a) v = KWO_Gettmp();
    a[0] = KWO_GettmpLong(5), a[1] = KWO_GettmpLong(7), a[2] = matrix(), a[3] = KWO_GettmpLong(2);
    a[4] = KWO_GettmpLong(2), a[5] = KWO_GettmpLong(1), a[6] = KWO_GettmpLong(choice), a[7] = KWO_GettmpLong(3);
    a[8] = KWO_GettmpLong(1);
    // Each of these scalars is a separate variable, so although they all hold 0.5 their addresses
    // still tell them apart.
    for (int i : {9, 10, 11, 13, 14, 15, 20, 22, 23, 24}) a[static_cast<size_t>(i)] = KWO_GettmpDouble(0.5);
    a[12] = KWO_GettmpLong(9), a[16] = KWO_GettmpLong(0), a[17] = KWO_GettmpLong(0), a[21] = KWO_GettmpLong(4);
    mathstat_207(25, a.data(), nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen_fn[0], "imsl_lin_sol_gen_coordinate");
    // Some groups carry several operands: 11117 takes the address of a[20] and the 4 from a[21],
    // and 11107 takes three addresses. The three addresses after 11109 match no argument, so they
    // print as plain "a".
    const std::vector<std::string> want = {
        "10006", "11092", "A16", "10001", "11100", "11123", "A10", "11118", "A11", "11104", "A14", "10270", "A13",
        "11099", "3", "11116", "A9", "11105", "A15", "11106", "9", "11117", "A20", "4", "11107", "A22", "A23", "A24",
        "11111", std::to_string(choice == 1 ? 0 : choice == 2 ? 1 : 2), "11109", "a", "a", "a"};
    EXPECT_EQ(described(seen[0], a), want) << "choice " << choice;
    // A diagonal matrix gains no entries when factored, so the count equals the two elements put
    // in. a[16] started at 0.
    EXPECT_EQ(a[16]->value.l, 2) << "the factor count";
    EXPECT_EQ(a[17]->type, TYP_STRUCT) << "the factor came back";
  }
}

TEST_F(ImslSparse, LuSolveWithAFactorHandedBack) {
  std::vector<KWO_VARIABLE *> a(31);
  for (auto &v : a) v = KWO_Gettmp();
  a[0] = KWO_GettmpLong(5), a[1] = KWO_GettmpLong(7), a[2] = doubles(2), a[3] = matrix();
  a[4] = KWO_GettmpLong(2), a[5] = KWO_GettmpLong(2), a[6] = KWO_GettmpLong(1), a[7] = KWO_GettmpLong(2);
  // The same diagonal matrix serves as the factor, with a[26] = 1 going along with it. What is
  // tested is the words, not the solution.
  a[17] = KWO_GettmpLong(0), a[26] = KWO_GettmpLong(1), a[27] = matrix(), a[30] = doubles(2);
  for (int i : {28, 29}) {
    KWO_VARIABLE *v = nullptr;
    // Filling by index gives 0, 1, the ordering that leaves both rows and columns in place.
    KWO_MakeTempVector(TYP_LONG, 2, KWO_ARR_INI_INDEX, &v);
    a[static_cast<size_t>(i)] = v;
  }
  a[11] = KWO_GettmpDouble(1), a[14] = KWO_GettmpDouble(1), a[13] = KWO_GettmpLong(6);
  mathstat_208(31, a.data(), nullptr);
  ASSERT_EQ(seen.size(), 1u);
  // The handed-back factor appears as 11110 with 2, the address of a[27] and those of the two
  // index vectors. The address of a[14] comes before the 6 from a[13], so slot order is not kept
  // here either.
  EXPECT_EQ(described(seen[0], a),
            (std::vector<std::string>{"10260", "A30", "11092", "A17", "11110", "2", "A27", "A28", "A29", "11123",
                                      "A11", "10001", "10007", "10270", "A14", "11106", "6", "11111", "1"}));
}

TEST_F(ImslSparse, CholeskyWords) {
  std::vector<KWO_VARIABLE *> f(22);
  for (auto &v : f) v = KWO_Gettmp();
  f[0] = KWO_GettmpLong(5), f[1] = KWO_GettmpLong(7), f[2] = matrix(), f[3] = KWO_GettmpLong(2);
  f[4] = KWO_GettmpLong(2), f[5] = KWO_GettmpLong(0), f[12] = KWO_GettmpDouble(1), f[13] = KWO_GettmpDouble(1);
  f[14] = KWO_GettmpLong(1);
  // These six slots start as integers and are filled with the parts of the factor, which the
  // solves below reuse.
  for (int i : {6, 7, 8, 9, 10, 11}) f[static_cast<size_t>(i)] = KWO_GettmpLong(0);
  mathstat_211(22, f.data(), nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen_fn[0], "imsl_lin_sol_posdef_coordinate");
  // The address of f[13] is passed before that of f[12]. The operands of 11083 and 11086 match no
  // argument, so they print as plain "a".
  EXPECT_EQ(described(seen[0], f), (std::vector<std::string>{"11092", "A5", "11083", "a", "11088", "11086", "a", "11089",
                                                             "11091", "A13", "11090", "A12"}));
  EXPECT_EQ(f[5]->value.l, 2);
  // f stays in use for both rounds, so the factor is computed once.
  for (int flag : {1, 0}) {
    seen.clear();
    std::vector<KWO_VARIABLE *> s(21);
    for (auto &v : s) v = KWO_Gettmp();
    s[0] = KWO_GettmpLong(5), s[1] = KWO_GettmpLong(7), s[2] = doubles(2), s[3] = matrix();
    s[4] = KWO_GettmpLong(2), s[5] = KWO_GettmpLong(2), s[6] = KWO_GettmpLong(0), s[9] = KWO_GettmpLong(1);
    s[13] = KWO_GettmpLong(flag), s[20] = doubles(2);
    // The factor's six parts move from f[6] to f[11] into s[14] to s[19]: s[14] takes f[6].
    for (int i = 14; i <= 19; ++i) s[static_cast<size_t>(i)] = f[static_cast<size_t>(i - 8)];
    mathstat_212(21, s.data(), nullptr);
    ASSERT_EQ(seen.size(), 1u);
    std::vector<std::string> want = {"10260", "A20"};
    // Both rounds supply the factor's parts, but 10007, 11087 and an address are expected just
    // when s[13] is 1. With 0 the parts are ignored.
    if (flag == 1) want.insert(want.end(), {"10007", "11087", "a"});
    want.insert(want.end(), {"11089", "11092", "A6"});
    EXPECT_EQ(described(seen[0], s), want) << "flag " << flag;
  }
}

}  // namespace
