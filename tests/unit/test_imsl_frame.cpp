// The numerical kit's frame and layer below the language: the name ring
// (wrap after ten pushes, the 15-character cut), the handlers for each error
// type, unknown codes, the first of two rows with one code, the pinned
// table rows, unknown options, and the exact option words each built
// procedure hands to its layer function.
#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "../../modules/imsl/imslx/special.h"
#include "../../modules/imsl/mathstat.h"
#include "imsl_unit.h"
#include "kwo.h"
#include "runtime/longjump.h"

namespace {

using imslx::Half;
using imslx::Word;
using imsl_unit::describe;
using imsl_unit::addr;
using imsl_unit::string_var;
using namespace kwo_imsl;

using imsl_unit::trace;
using imsl_unit::TracedCall;
// The reference is to one vector shared by the whole binary. While imslx::option_trace points at
// trace, each layer call adds an entry holding its function name and option words, so a test that
// makes several calls has to clear it between them or the indexes shift.
std::vector<imsl_unit::TracedCall> &traced = imsl_unit::traced();
// A copy of what the installation traced, taken once per suite. It has to live outside traced,
// which is emptied before the first test runs and again after each one.
std::vector<TracedCall> install_calls;

// Fixture for tests that call the procedures directly and compare the traced words. Tests switch
// the trace on just around the calls of interest, so that setup calls leave nothing in the vector.
class ImslFrame : public ::testing::Test {
 protected:
  // The trace must be on before the options are installed and off again before the copy is taken.
  // The pop balances the name pushed by the enter, since no leave follows it here.
  static void SetUpTestSuite() {
    imsl_unit::start_kit();
    // The error options the first enter of the process installs (other
    // suites of this binary may have entered first, so install again).
    imslx::option_trace = trace;
    mathstat_install_options();
    mathstat_enter("SETUP");  // installed already: no further words
    mathstat_pop_name();
    imslx::option_trace = nullptr;
    install_calls = traced;
    traced.clear();
  }
  // Switching the trace off here matters when an ASSERT returns from a test early, before its own
  // reset. The pool reset releases the temporaries, which the tests create freely and don't delete
  // one by one.
  void TearDown() override {
    imslx::option_trace = nullptr;
    traced.clear();
    KWO_TempPoolReset();
  }

  // Reports an error of a half under the name NAME and leaves: answers
  // whether the leave raised, the error number and the raised text.
  struct Outcome {
    // Whether the leave threw kwo::LongJump. When it is false, text stays empty, because the last
    // error message is read only in the catch block.
    bool raised;
    int last;
    // Starts at 7, a value the leave is not expected to produce, so a 0 afterwards shows that the
    // leave really wrote it.
    KWO_LONG status;
    std::string text;
  };
  // Runs one full cycle: enter pushes the name, begin opens the half, report records the error,
  // and leave turns it into a number and possibly a raise. Because last and status are members of
  // the outcome, they can still be inspected after a throw.
  static Outcome report_and_leave(Half half, int type, int code) {
    Outcome o{false, 0, 7, ""};
    mathstat_enter("NAME");
    imslx::begin(half);
    imslx::report(half, type, code, "imslx_test", "the text");
    try {
      // The layer's Half and the frame's HALF_ constants are separate types, so the half is
      // translated here. Passing the wrong one would make the leave look at a half that has
      // nothing reported.
      mathstat_leave(half == Half::Math ? HALF_MATH : HALF_STAT, &o.last, &o.status, 1);
    } catch (kwo::LongJump &) {
      o.raised = true;
      o.text = KWO_MessageLastError()->msg;
    }
    return o;
  }
};

// The installation makes one call for each half, the math half first. Each passes 13 integers
// followed by the address of that half's handler, which gives the 14 words checked below.
TEST_F(ImslFrame, InstallationWords) {
  // Exactly two also shows that the enter in the suite setup installed nothing again; a second
  // installation would have left more calls in the copy.
  ASSERT_EQ(install_calls.size(), 2u);
  // The order counts as well as the values. The two lists have the same operands (1 1, 2 1, 4 0, 5
  // 0) in the same places and differ only in the option numbers.
  const long math[] = {10188, 1, 1, 10188, 2, 1, 10190, 4, 0, 10190, 5, 0, 10195};
  const long stat[] = {14520, 1, 1, 14520, 2, 1, 14530, 4, 0, 14530, 5, 0, 11420};
  for (int h = 0; h < 2; ++h) {
    const auto &w = install_calls[h].words;
    ASSERT_EQ(w.size(), 14u);
    for (int i = 0; i < 13; ++i) {
      EXPECT_EQ(w[i].kind, Word::Int);
      EXPECT_EQ(w[i].i, (h == 0 ? math : stat)[i]) << "word " << i;
    }
    EXPECT_EQ(w[13].kind, Word::Func);
    // A Word stores a function as a plain void (*)(), so the handler's address is cast to that
    // type before the two can be compared.
    EXPECT_EQ(w[13].f, reinterpret_cast<void (*)()>(h == 0 ? &mathstat_math_error_handler
                                                            : &mathstat_stat_error_handler));
  }
}

TEST_F(ImslFrame, RingWrapsAfterTenAndCutsAt15) {
  // Pushed ahead of the loop so that N10 is the eleventh name. With ten slots it lands on the one
  // N0 held.
  mathstat_push_name("N0");
  for (int i = 1; i <= 10; ++i) mathstat_push_name(("N" + std::to_string(i)).c_str());
  EXPECT_STREQ(mathstat_current_name(), "N10");
  // Ten pops go once round the ring and come back to the slot they started from. With eleven slots
  // the same pops would end on N0, so this pins the size as well as the wrap.
  for (int i = 0; i < 10; ++i) mathstat_pop_name();
  EXPECT_STREQ(mathstat_current_name(), "N10") << "the eleventh push took the first one's slot";
  for (int i = 0; i < 10; ++i) mathstat_push_name(("M" + std::to_string(i)).c_str());
  // M0 to M9 fill all ten slots, and nine pops step back from M9 to M0. Finding M0 shows that ten
  // nested names survive together.
  for (int i = 0; i < 9; ++i) mathstat_pop_name();
  EXPECT_STREQ(mathstat_current_name(), "M0");
  // Twenty letters go in and the first fifteen, A to O, are kept.
  mathstat_push_name("ABCDEFGHIJKLMNOPQRST");
  EXPECT_STREQ(mathstat_current_name(), "ABCDEFGHIJKLMNO");
  mathstat_pop_name();
  // The cut name in a raised message.
  mathstat_enter("ABCDEFGHIJKLMNOPQRST");
  // Begin has to come before report, as it starts the half afresh. Type 4 is one that makes the
  // leave raise, which is how the name gets into a message.
  imslx::begin(Half::Math);
  imslx::report(Half::Math, 4, imslx::code::MATH_OVERFLOW, "f", "too big");
  int last = 0;
  KWO_LONG status = 7;
  std::string text;
  try {
    mathstat_leave(HALF_MATH, &last, &status, 1);
  } catch (kwo::LongJump &) {
    text = KWO_MessageLastError()->msg;
  }
  // The IMSL_ prefix is added to the name after the cut, so it does not use up any of the 15
  // characters.
  EXPECT_EQ(text, "IMSL Error: IMSL_ABCDEFGHIJKLMNO: Fatal error: MATH_OVERFLOW: too big");
}

TEST_F(ImslFrame, HandlerTypes) {
  // Indexed by error type, with an empty entry for the unused 0. Types 6 and 7 share the labels of
  // 3 and 4. Only the entries for raising types are compared, as the others produce no text.
  const char *names[] = {"", "Note", "Alert", "Warning", "Fatal error", "Terminal error", "Warning", "Fatal error"};
  for (int type : {1, 2, 3, 4, 5, 6, 7}) {
    SCOPED_TRACE(type);
    Outcome o = report_and_leave(Half::Math, type, imslx::code::MATH_UNKNOWN_OPTION);
    // Status is 0 and the number is set for every type, including those that raise, so the leave
    // must store both before it throws.
    EXPECT_EQ(o.status, 0);
    // The number comes from the table row of the code and not from the type: code 103 of the math
    // half gives 10004 all seven times.
    EXPECT_EQ(o.last, 10004);
    const bool fatal = type == 4 || type == 5 || type == 7;
    EXPECT_EQ(o.raised, fatal);
    if (fatal) {
      EXPECT_EQ(o.text, std::string("IMSL Error: IMSL_NAME: ") + names[type] + ": MATH_UNKNOWN_OPTION: the text");
    }
  }
  // After a fatal error the half starts clean: nothing reported, number 0.
  mathstat_enter("NAME");
  imslx::begin(Half::Math);
  // Seeded with -5 so that the 0 expected below can only come from the leave. Type 7, the last one
  // in the loop, raised, so this cycle directly follows a fatal error.
  int last = -5;
  KWO_LONG status = 7;
  EXPECT_EQ(mathstat_leave(HALF_MATH, &last, &status, 1), 0);
  EXPECT_EQ(last, 0);
}

TEST_F(ImslFrame, UnknownCodesAndDuplicateRows) {
  // No row has code 99999. The number becomes -1 and a placeholder takes the place of the row's
  // name, but the type label and the reported text are still shown.
  Outcome o = report_and_leave(Half::Math, 5, 99999);
  EXPECT_TRUE(o.raised);
  EXPECT_EQ(o.last, -1);
  EXPECT_EQ(o.text, "IMSL Error: IMSL_NAME: Terminal error: <unknown error>: the text");
  o = report_and_leave(Half::Stat, 4, 65000);
  EXPECT_EQ(o.last, 21059) << "the first of the two rows with code 65000";
  EXPECT_EQ(o.text, "IMSL Error: IMSL_NAME: Fatal error: STAT_INADEQUATE_SPACE: the text");
  // Code 103 exists in both halves. Here the statistics table answers 20003, while the math table
  // gives 10004 for the same code, so the half has to pick the table. Type 3 is a warning and does
  // not raise.
  o = report_and_leave(Half::Stat, 3, 103);
  EXPECT_FALSE(o.raised);
  EXPECT_EQ(o.last, 20003);
}

TEST_F(ImslFrame, PinnedRows) {
  // One expected row: the table to search, its length, and the name and public number that its
  // code must lead to.
  struct Pin {
    const ErrorRow *table;
    int n;
    const char *name;
    int code, number;
  } pins[] = {
      {mathstat_math_errors, mathstat_n_math_errors, "MATH_WRONG_NUM_ARGS", 101, 10002},
      {mathstat_math_errors, mathstat_n_math_errors, "MATH_UNKNOWN_OPTION", 103, 10004},
      {mathstat_math_errors, mathstat_n_math_errors, "MATH_MAX_EVALS_EXCEEDED", 63014, 11081},
      {mathstat_stat_errors, mathstat_n_stat_errors, "STAT_UNKNOWN_OPTION", 103, 20003},
      {mathstat_stat_errors, mathstat_n_stat_errors, "STAT_INADEQUATE_SPACE", 65000, 21059},
      {mathstat_stat_errors, mathstat_n_stat_errors, "STAT_FILE_OPEN_FAILURE", 65343, 21482},
  };
  for (const Pin &p : pins) {
    const ErrorRow *row = nullptr;
    // The search stops at the first match. Without the !row condition, code 65000 would end on the
    // later of its two rows and the number 21059 would not be found.
    for (int i = 0; i < p.n && !row; ++i)
      if (p.table[i].code == p.code) row = &p.table[i];
    // Fatal to the test, because the next two checks dereference the row.
    ASSERT_NE(row, nullptr) << p.name;
    EXPECT_STREQ(row->name, p.name);
    EXPECT_EQ(row->number, p.number);
  }
  // The duplicate stands after the first, and numbers rise with the rows.
  int dup = 0;
  for (int i = 0; i < mathstat_n_stat_errors; ++i) {
    if (mathstat_stat_errors[i].code == 65000) ++dup;
    // Row 0 has no predecessor to compare with. The comparison is strict, so no two rows of a
    // table can share a number, even when they share a code.
    if (i) {
      EXPECT_GT(mathstat_stat_errors[i].number, mathstat_stat_errors[i - 1].number);
    }
  }
  EXPECT_EQ(dup, 2);
  for (int i = 1; i < mathstat_n_math_errors; ++i)
    EXPECT_GT(mathstat_math_errors[i].number, mathstat_math_errors[i - 1].number);
  EXPECT_EQ(std::strncmp(mathstat_math_errors[0].name, "MATH_", 5), 0);
  // Ties the constant used by the layer's code to the value in the table. If one changed alone,
  // reported errors would be looked up under the wrong row.
  EXPECT_EQ(imslx::code::MATH_UNKNOWN_OPTION, 103);
}

// The bad option is caught in two steps. The layer function returns nullptr and records a terminal
// error, and nothing is thrown until the leave turns that record into a raise.
TEST_F(ImslFrame, UnknownOptionIsTerminal) {
  mathstat_enter("BESSJ");
  std::complex<double> out[2];
  const double order = 0;
  const std::complex<double> z(1, 0);
  // The first option and its address are well formed, so the refusal can only be caused by the 999
  // after them.
  const Word words[] = {Word::integer(IMSL_RETURN_USER), Word::address(out), Word::integer(999)};
  EXPECT_EQ(imsl_z_bessel_Jx_adr(&order, &z, 2, {words, 3}), nullptr);
  // The recorded type is still readable between the layer call and the leave; 5 is the terminal
  // error of the handler test above.
  EXPECT_EQ(imsl_n1rty(1), 5);
  int last = 0;
  KWO_LONG status = 7;
  std::string text;
  try {
    mathstat_leave(HALF_MATH, &last, &status, 1);
  } catch (kwo::LongJump &) {
    text = KWO_MessageLastError()->msg;
  }
  EXPECT_EQ(last, 10004);
  // A search and not an exact comparison, because the wording after the error name belongs to the
  // layer function.
  EXPECT_NE(text.find("IMSL_BESSJ: Terminal error: MATH_UNKNOWN_OPTION"), std::string::npos) << text;
  // A value of the wrong kind is refused too.
  const Word bad[] = {Word::integer(IMSL_RETURN_USER), Word::integer(5)};
  mathstat_enter("BESSJ");
  EXPECT_EQ(imsl_z_bessel_Jx_adr(&order, &z, 2, {bad, 2}), nullptr);
  EXPECT_EQ(imsl_n1rty(1), 5);
  try {
    mathstat_leave(HALF_MATH, &last, &status, 1);
  } catch (kwo::LongJump &) {
  }
  EXPECT_EQ(last, 10005);
}


// MATHSTAT_104 hands each point's call the words 10260 and the address of
// that point's n results, nothing else; the other built procedures pass no
// options.
TEST_F(ImslFrame, OptionWordsOfTheBuiltProcedures) {
  // Two points with three results each need the six elements of r. Point i writes from element 3 *
  // i, so the second call must receive the address of r's element 3.
  KWO_VARIABLE *z = nullptr, *r = nullptr;
  auto *zd = reinterpret_cast<std::complex<double> *>(KWO_MakeTempVector(TYP_DCOMPLEX, 2, KWO_ARR_INI_ZERO, &z));
  zd[0] = {1, 1};
  zd[1] = {2, 0};
  auto *rd = reinterpret_cast<std::complex<double> *>(KWO_MakeTempVector(TYP_DCOMPLEX, 6, KWO_ARR_INI_ZERO, &r));
  // The second argument is the status, seeded with 7 here and in the other tests so that a final 0
  // shows it was written.
  KWO_VARIABLE *argv[] = {KWO_GettmpLong(9), KWO_GettmpLong(7), KWO_GettmpDouble(0.5), z, KWO_GettmpLong(3),
                          KWO_GettmpLong(2), string_var("BESSI"), r};
  imslx::option_trace = trace;
  mathstat_104(8, argv, nullptr);
  imslx::option_trace = nullptr;
  ASSERT_EQ(traced.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(traced[i].function, "imsl_z_bessel_Ix_adr");
    ASSERT_EQ(traced[i].words.size(), 2u);
    EXPECT_EQ(traced[i].words[0].kind, Word::Int);
    EXPECT_EQ(traced[i].words[0].i, 10260);
    EXPECT_EQ(traced[i].words[1].kind, Word::Addr);
    EXPECT_EQ(traced[i].words[1].p, static_cast<void *>(rd + 3 * i));
  }
  EXPECT_EQ(argv[1]->value.l, 0);
}

// A word's kind and value in a form the tests compare.
std::vector<std::string> described(const TracedCall &c) {
  std::vector<std::string> out;
  for (const Word &w : c.words) out.push_back(describe(w));
  return out;
}
// Gives a zeroed temporary vector that stays valid until the pool is reset in TearDown. Each one
// has its own address, so expected words built with addr() also catch two arguments being swapped.
KWO_VARIABLE *doubles(KWO_MEMINT n) {
  KWO_VARIABLE *v = nullptr;
  KWO_MakeTempVector(TYP_DOUBLE, n, KWO_ARR_INI_ZERO, &v);
  return v;
}
KWO_VARIABLE *longs(KWO_MEMINT n) {
  KWO_VARIABLE *v = nullptr;
  KWO_MakeTempVector(TYP_LONG, n, KWO_ARR_INI_ZERO, &v);
  return v;
}

// MATHSTAT_196 and 198 pass their options in the listed order (a function
// that does not exist ends the call at its first evaluation, after the
// words are seen).
TEST_F(ImslFrame, OptionWordsOfTheZeroFinders) {
  // Stands for an argument the caller left out.
  KWO_VARIABLE *u = KWO_Gettmp();  // UNDEFINED
  // Each name carries its index in argv196, which makes the expected list readable: a7 is passed
  // before a6, and a5 comes after a8, so the words do not follow the order of the arguments.
  KWO_VARIABLE *a5 = doubles(1), *a6 = doubles(1), *a7 = doubles(1), *a8 = doubles(1), *a9 = doubles(2),
               *a10 = longs(2), *a11 = doubles(2);
  KWO_VARIABLE *argv196[] = {KWO_GettmpLong(5), KWO_GettmpLong(7), string_var("IMSL_UNIT_NO_SUCH_FN"),
                             KWO_GettmpLong(2), KWO_GettmpLong(50), a5, a6, a7, a8, a9, a10, a11};
  imslx::option_trace = trace;
  // The procedure throws, yet its words are already in the vector, since the layer traces them
  // before it evaluates the function.
  EXPECT_THROW(mathstat_196(12, argv196, nullptr), kwo::LongJump);
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].function, "imsl_d_zeros_fcn");
  const std::vector<std::string> want196 = {"i10260", addr(a11), "i10018", "i2", "i11035", addr(a7), "i11036",
                                            addr(a6), "i11023", addr(a8), "i11024", addr(a5), "i10113", "i50",
                                            "i10100", addr(a9), "i10099", addr(a10)};
  EXPECT_EQ(described(traced[0]), want196);
  // Only the given options; the name ring is back where it was.
  traced.clear();
  // Copied into a std::string so that the later check compares text and not pointers.
  const std::string before = mathstat_current_name();
  // With every optional argument undefined, only the result's address is left in the list. Type
  // code 4 together with a FLOAT result leads to the imsl_f_ function instead of the imsl_d_ one.
  KWO_VARIABLE *argv196b[] = {KWO_GettmpLong(4), KWO_GettmpLong(7), string_var(""), u, u, u, u, u, u, u, u,
                              KWO_GettmpFloat(0)};
  EXPECT_THROW(mathstat_196(12, argv196b, nullptr), kwo::LongJump);
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].function, "imsl_f_zeros_fcn");
  EXPECT_EQ(described(traced[0]), (std::vector<std::string>{"i10260", addr(argv196b[11])}));
  EXPECT_EQ(mathstat_current_name(), before) << "the guard pops the name of a call a callback error ends";

  traced.clear();
  // Named by their index in argv198, as above. The count of 2 does not show up among this
  // procedure's words, whereas MATHSTAT_196 passes its count after 10018.
  KWO_VARIABLE *b6 = doubles(1), *b7 = doubles(2), *b8 = doubles(1), *b9 = doubles(2);
  KWO_VARIABLE *argv198[] = {KWO_GettmpLong(5), KWO_GettmpLong(7), string_var("IMSL_UNIT_NO_SUCH_FN"),
                             KWO_GettmpLong(2), string_var("IMSL_UNIT_NO_SUCH_JAC"), KWO_GettmpLong(30), b6, b7, b8,
                             b9};
  EXPECT_THROW(mathstat_198(10, argv198, nullptr), kwo::LongJump);
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].function, "imsl_d_zeros_sys_eqn");
  const std::vector<std::string> want198 = {"i10260", addr(b9), "i11035", addr(b6), "i10113", "i30",
                                            "i10100", addr(b7), "i10119", addr(b8), "i10118", "f"};
  EXPECT_EQ(described(traced[0]), want198);
  imslx::option_trace = nullptr;
}

// MATHSTAT_197 passes 11082 unless argument 5 alone is given.
TEST_F(ImslFrame, OptionWordsOfZeroPoly) {
  // All four combinations of the two optional arguments. The flags mean given or not given: a
  // given argument holds 0 and still counts, so presence decides and not the value.
  struct Case {
    bool a4, a5, jenkins;
  } cases[] = {{false, false, true}, {true, false, true}, {true, true, true}, {false, true, false}};
  for (const Case &c : cases) {
    KWO_VARIABLE *coef = doubles(3);
    reinterpret_cast<double *>(coef->value.arr->data)[2] = 1;  // x^2
    KWO_VARIABLE *out = nullptr;
    // Three coefficients describe a polynomial of degree 2, so there are two roots to store.
    KWO_MakeTempVector(TYP_DCOMPLEX, 2, KWO_ARR_INI_ZERO, &out);
    KWO_VARIABLE *argv[] = {KWO_GettmpLong(5), KWO_GettmpLong(7), coef, KWO_GettmpLong(3),
                            c.a4 ? KWO_GettmpLong(0) : KWO_Gettmp(), c.a5 ? KWO_GettmpLong(0) : KWO_Gettmp(), out};
    traced.clear();
    imslx::option_trace = trace;
    mathstat_197(7, argv, nullptr);
    imslx::option_trace = nullptr;
    ASSERT_EQ(traced.size(), 1u);
    std::vector<std::string> want = {"i10260", addr(out)};
    if (c.jenkins) want.push_back("i11082");
    EXPECT_EQ(described(traced[0]), want) << c.a4 << c.a5;
    EXPECT_EQ(argv[1]->value.l, 0);
  }
}

// MATHSTAT_314 passes 40017 before 40016; MATHSTAT_315 draws point j into
// element j times the row width of its output.
TEST_F(ImslFrame, OptionWordsOfFaure) {
  // The sizes of the work arrays follow from these two: 60 elements for pd, 30 for nd, 900 for pas
  // and 120 for wk.
  const int c = 30, d = 2;
  KWO_VARIABLE *status = KWO_GettmpLong(7), *cnt = KWO_GettmpLong(0), *cc = KWO_GettmpLong(0),
               *bb = KWO_GettmpLong(0), *pd = longs(c * d), *nd = longs(c), *pas = longs(c * c),
               *wk = longs(2 * d * c), *wt = KWO_GettmpDouble(0);
  // The status is the first argument here, with no type code before it. The 9 stands after the 2
  // in the arguments but before it in the words.
  KWO_VARIABLE *argv314[] = {status, KWO_GettmpLong(d), KWO_GettmpLong(2), KWO_GettmpLong(9), cnt, pd, cc, bb,
                             nd, pas, wk, wt};
  imslx::option_trace = trace;
  mathstat_314(12, argv314, nullptr);
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(described(traced[0]), (std::vector<std::string>{"i40017", "i9", "i40016", "i2"}));
  // The count starts at the 9 given above, not at 0, and the drawing call continues from there.
  EXPECT_EQ(cnt->value.l, 9);
  traced.clear();
  KWO_VARIABLE *x = doubles(6), *nxt = KWO_GettmpLong(0), *dim = KWO_GettmpLong(d);
  // Takes over the variables that MATHSTAT_314 has just filled, so the two calls have to run in
  // this order with the same cnt, pd, cc, bb, nd, pas, wk and wt.
  KWO_VARIABLE *argv315[] = {KWO_GettmpLong(5), KWO_GettmpLong(7), KWO_GettmpLong(3), nxt, cnt, pd, dim, cc,
                             bb, nd, pas, wk, wt, x};
  mathstat_315(14, argv315, nullptr);
  imslx::option_trace = nullptr;
  ASSERT_EQ(traced.size(), 3u);
  const char *base = reinterpret_cast<const char *>(x->value.arr->data);
  // Three points are drawn by three separate layer calls. A row is two doubles, or 16 bytes, so
  // the points go to byte offsets 0, 16 and 32 of x.
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(traced[j].function, "imsls_d_faure_next_point");
    EXPECT_EQ(described(traced[j]),
              (std::vector<std::string>{"i14280", "a" + std::to_string(reinterpret_cast<uintptr_t>(base + 16 * j)),
                                        "i40018", addr(nxt)}));
  }
  // 9 from the setup plus the 3 points drawn.
  EXPECT_EQ(cnt->value.l, 12);
}

// MATHSTAT_166 passes 10324 and its address before 10323, then 10325.
TEST_F(ImslFrame, OptionWordsOfNorm) {
  // The result variable r is absent from the expected words; index and y are the only addresses
  // passed as options.
  KWO_VARIABLE *x = doubles(2), *y = doubles(2), *index = KWO_GettmpLong(0), *r = KWO_GettmpDouble(0);
  KWO_VARIABLE *argv[] = {KWO_GettmpLong(5), KWO_GettmpLong(7), x, y, KWO_GettmpLong(2), KWO_GettmpLong(0),
                          KWO_GettmpLong(0), index, r};
  imslx::option_trace = trace;
  EXPECT_THROW(mathstat_166(9, argv, nullptr), kwo::LongJump);  // both norms: refused by the layer
  imslx::option_trace = nullptr;
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].function, "imsl_d_vector_norm");
  EXPECT_EQ(described(traced[0]), (std::vector<std::string>{"i10324", addr(index), "i10323", "i10325", addr(y)}));
}

// MATHSTAT_157: pivots before the factor for selector 0, the factor alone
// for selector 1; MATHSTAT_158: 10270 twice, argument 9 first, and the
// factor handed back after 10007 and 10151.
TEST_F(ImslFrame, OptionWordsOfFactorAndSolve) {
  // The selector switches both procedures between a general and a positive definite factorization,
  // and the pivot vector is only part of the words for the general one.
  for (int sel : {0, 1}) {
    KWO_VARIABLE *m = doubles(4);
    double *md = reinterpret_cast<double *>(m->value.arr->data);
    // A diagonal of 2 and 3 is symmetric and positive definite, so the same matrix suits both
    // solvers.
    md[0] = 2, md[3] = 3;
    KWO_VARIABLE *f = doubles(4), *p = longs(2), *inv = doubles(4), *cn = KWO_GettmpDouble(0), *u = KWO_Gettmp();
    KWO_VARIABLE *argv157[] = {KWO_GettmpLong(5), KWO_GettmpLong(7), m, f, KWO_GettmpLong(2), p, KWO_GettmpLong(0),
                               inv, cn, u, KWO_GettmpLong(sel)};
    traced.clear();
    imslx::option_trace = trace;
    mathstat_157(11, argv157, nullptr);
    ASSERT_EQ(traced.size(), 1u);
    std::vector<std::string> want = {"i10006", "i10151"};
    if (sel == 0) want.push_back(addr(p));
    // The literals are wrapped in std::string because all elements of a braced list in a range-for
    // must have the same type, and addr() gives strings.
    for (const std::string &w : {addr(f), std::string("i10270"), addr(cn), std::string("i10001"),
                                 std::string("i10153"), addr(inv)})
      want.push_back(w);
    EXPECT_EQ(described(traced[0]), want) << "selector " << sel;
    EXPECT_EQ(traced[0].function, sel == 0 ? "imsl_d_lin_sol_gen" : "imsl_d_lin_sol_posdef");
    traced.clear();
    KWO_VARIABLE *b = doubles(2), *x = doubles(2), *c9 = KWO_GettmpDouble(0), *c10 = KWO_GettmpDouble(0);
    // The factor f, and p for selector 0, come from the MATHSTAT_157 call just made, which must
    // therefore succeed first. c9 and c10 are arguments 9 and 10, with separate variables so that
    // their order shows in the words.
    KWO_VARIABLE *argv158[] = {KWO_GettmpLong(5), KWO_GettmpLong(7), b, m, KWO_GettmpLong(2), u, p, f, u, c9, c10,
                               KWO_GettmpLong(sel), x};
    mathstat_158(13, argv158, nullptr);
    imslx::option_trace = nullptr;
    ASSERT_EQ(traced.size(), 1u);
    want = {"i10260", addr(x), "i10270", addr(c9), "i10270", addr(c10), "i10007", "i10151"};
    if (sel == 0) want.push_back(addr(p));
    want.push_back(addr(f));
    EXPECT_EQ(described(traced[0]), want) << "selector " << sel;
    EXPECT_GT(c9->value.d, 0);
    EXPECT_EQ(c9->value.d, c10->value.d) << "every condition address receives it";
  }
}

// MATHSTAT_176, 177 and 193 pass their words in the listed order.
TEST_F(ImslFrame, OptionWordsOfLeastSquaresAndSvd) {
  const int m = 3, n = 2;
  KWO_VARIABLE *a = doubles(m * n);
  double *ad = reinterpret_cast<double *>(a->value.arr->data);
  // The six values have rank 2 whether they are read by rows or by columns, which is what the rank
  // check at the end relies on.
  ad[0] = 1, ad[3] = 1, ad[4] = 1;
  KWO_VARIABLE *p = longs(n), *tau = doubles(n), *qr = doubles(m * n), *q = doubles(m * m),
               *tol = KWO_GettmpDouble(1e-10), *kb = KWO_GettmpLong(0), *u = KWO_Gettmp();
  // Option 10151 is followed by two addresses here, tau and then qr, and 11002 by the tolerance
  // and kb. The two dimensions are not among the words.
  KWO_VARIABLE *argv176[] = {KWO_GettmpLong(5), KWO_GettmpLong(7), a, KWO_GettmpLong(m), KWO_GettmpLong(n), p, tau,
                             qr, q, tol, kb};
  traced.clear();
  imslx::option_trace = trace;
  mathstat_176(11, argv176, nullptr);
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(described(traced[0]), (std::vector<std::string>{"i10006", "i10151", addr(tau), addr(qr), "i11002",
                                                            addr(tol), addr(kb), "i10171", addr(p), "i10178",
                                                            addr(q)}));
  traced.clear();
  KWO_VARIABLE *b = doubles(m), *res = doubles(m), *x = doubles(n), *kb2 = KWO_GettmpLong(0);
  // The undefined fourth argument is the matrix. The factor (p, tau and qr) is the one
  // MATHSTAT_176 has just stored, and kb2 is a fresh variable so that its address can't be
  // mistaken for kb.
  KWO_VARIABLE *argv177[] = {KWO_GettmpLong(5), KWO_GettmpLong(7), b, u, KWO_GettmpLong(m), KWO_GettmpLong(n), p,
                             tau, qr, tol, res, kb2, x};
  EXPECT_THROW(mathstat_177(13, argv177, nullptr), kwo::LongJump);  // a residual needs the matrix
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(described(traced[0]), (std::vector<std::string>{"i10260", addr(x), "i11002", addr(tol), addr(kb2),
                                                            "i10007", "i10151", addr(tau), addr(qr), "i10171",
                                                            addr(p), "i10173", addr(res)}));
  traced.clear();
  // The output arrays are separate variables, so the expected list also fixes which address
  // belongs to which option. The tolerance is the same variable as in the calls above.
  KWO_VARIABLE *inv = doubles(m * n), *rank = KWO_GettmpLong(0), *uu = doubles(m * n), *vv = doubles(n * n),
               *sv = doubles(n);
  KWO_VARIABLE *argv193[] = {KWO_GettmpLong(5), KWO_GettmpLong(7), a, KWO_GettmpLong(m), KWO_GettmpLong(n), inv,
                             tol, rank, uu, vv, sv};
  mathstat_193(11, argv193, nullptr);
  imslx::option_trace = nullptr;
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(described(traced[0]), (std::vector<std::string>{"i10260", addr(sv), "i11001", addr(tol), addr(rank),
                                                            "i10200", addr(uu), "i10203", addr(vv), "i10153",
                                                            addr(inv)}));
  EXPECT_EQ(rank->value.l, 2);
}

// The guard: an error raised in the guarded call, or kept by a trampoline,
// pops the ring, clears the halves and goes on.
TEST_F(ImslFrame, GuardPopsTheRing) {
  // A marker below the guarded name: seeing OUTER again shows that the guard took off exactly the
  // one name that enter had pushed.
  mathstat_push_name("OUTER");
  mathstat_enter("INNER");
  {
    // Each case gets its own context in its own scope, so an error kept in one can't reach the
    // other.
    CallbackContext ctx(nullptr);
    EXPECT_THROW(mathstat_guard(ctx, [] { KWO_MessageFromBlock(mathstat_msg_block, M_WRGNUMELEM, MSG_LONGJMP); }),
                 kwo::LongJump);
  }
  EXPECT_STREQ(mathstat_current_name(), "OUTER");
  mathstat_enter("INNER");
  {
    CallbackContext ctx(nullptr);
    EXPECT_THROW(mathstat_guard(ctx,
                                [&] {
                                  // The run catches the raise and keeps it, so the guarded code
                                  // goes on and the layer can still report its own error
                                  // afterwards. The guard then has two errors to choose from.
                                  ctx.error.run([] {
                                    KWO_MessageFromBlock(mathstat_msg_block, M_WRGNUMELEM, MSG_LONGJMP);
                                  });
                                  imslx::report(Half::Math, 4, imslx::code::MATH_OVERFLOW, "f", "after the error");
                                }),
                 kwo::LongJump);
    // The kept callback error wins over the later MATH_OVERFLOW, so the user sees the cause and
    // not its consequence.
    EXPECT_STREQ(KWO_MessageLastError()->msg, "Incorrect number of elements for user-supplied routine.");
  }
  EXPECT_STREQ(mathstat_current_name(), "OUTER");
  EXPECT_EQ(imsl_n1rty(1), 0) << "the layer's report after the kept error is dropped";
  // Balances the push at the top, which no leave or guard takes off.
  mathstat_pop_name();
}

// MATHSTAT_201 passes 11119 for DCOMPLEX but never for COMPLEX; 204 lists
// the handed-back factor (pivots first), 11119, 10001 and 10270 in order.
TEST_F(ImslFrame, OptionWordsOfTheBandSolvers) {
  auto vec = [](int type, KWO_MEMINT n) {
    KWO_VARIABLE *v = nullptr;
    KWO_MakeTempVector(type, n, KWO_ARR_INI_ZERO, &v);
    return v;
  };
  KWO_VARIABLE *u = KWO_Gettmp();
  for (int code : {TYP_COMPLEX, TYP_DCOMPLEX}) {
    // The band has three rows of two elements, six in all, and the factor needs one more row, so
    // eight. The condition number is real: FLOAT for COMPLEX and DOUBLE for DCOMPLEX.
    KWO_VARIABLE *m = vec(code, 6), *f = vec(code, 8), *p = longs(2), *c = vec(code == TYP_COMPLEX ? TYP_FLOAT : TYP_DOUBLE, 1);
    // A band with one codiagonal each side, the identity on its middle row.
    if (code == TYP_COMPLEX) {
      auto *d = reinterpret_cast<std::complex<float> *>(m->value.arr->data);
      d[2] = d[3] = 1;
    } else {
      auto *d = reinterpret_cast<std::complex<double> *>(m->value.arr->data);
      d[2] = d[3] = 1;
    }
    // The block size of 32 is given for both type codes, so its absence from the COMPLEX words is
    // the procedure's choice and not a missing argument.
    KWO_VARIABLE *argv[] = {KWO_GettmpLong(code), KWO_GettmpLong(7), m, KWO_GettmpLong(2), KWO_GettmpLong(1),
                            KWO_GettmpLong(1), f, p, KWO_GettmpLong(32), c};
    traced.clear();
    imslx::option_trace = trace;
    mathstat_201(10, argv, nullptr);
    imslx::option_trace = nullptr;
    ASSERT_EQ(traced.size(), 1u);
    std::vector<std::string> want = {"i10006", "i10151", addr(p), addr(f)};
    if (code == TYP_DCOMPLEX) want.insert(want.end(), {"i11119", "i32"});
    want.insert(want.end(), {"i10270", addr(c)});
    EXPECT_EQ(described(traced[0]), want) << "type code " << code;
    EXPECT_EQ(argv[1]->value.l, 0);
  }
  KWO_VARIABLE *m = doubles(6), *f = doubles(8), *p = longs(2), *b = doubles(2), *x = doubles(2), *c = doubles(1);
  double *md = reinterpret_cast<double *>(m->value.arr->data);
  md[2] = md[3] = 1;
  KWO_VARIABLE *argv201[] = {KWO_GettmpLong(5), KWO_GettmpLong(7), m, KWO_GettmpLong(2), KWO_GettmpLong(1),
                             KWO_GettmpLong(1), f, p, u, u};
  // Runs with the trace off, so that only the MATHSTAT_204 call is recorded. It fills f and p,
  // which the solve below takes as its ready factor.
  mathstat_201(10, argv201, nullptr);
  // The factor comes before the pivots in the arguments, but the words list the pivots first.
  KWO_VARIABLE *argv204[] = {KWO_GettmpLong(5), KWO_GettmpLong(7), b, m, KWO_GettmpLong(2), KWO_GettmpLong(1),
                             KWO_GettmpLong(1), KWO_GettmpLong(0), KWO_GettmpLong(0), f, p, KWO_GettmpLong(16), c, x};
  traced.clear();
  imslx::option_trace = trace;
  mathstat_204(14, argv204, nullptr);
  imslx::option_trace = nullptr;
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].function, "imsl_d_lin_sol_gen_band");
  EXPECT_EQ(described(traced[0]), (std::vector<std::string>{"i10260", addr(x), "i10007", "i10151", addr(p), addr(f),
                                                            "i11119", "i16", "i10001", "i10270", addr(c)}));
  EXPECT_DOUBLE_EQ(reinterpret_cast<double *>(c->value.arr->data)[0], 1) << "the identity's condition number";
}

// MATHSTAT_205 and 206 list their options in the described order; the
// preconditioner only when this call names one (the product, a function
// that does not exist, ends the call at its first evaluation).
TEST_F(ImslFrame, OptionWordsOfTheIterativeSolvers) {
  KWO_VARIABLE *b = doubles(3), *x = doubles(3), *rel = KWO_GettmpDouble(1e-8),
               *it = KWO_GettmpLong(9), *jac = doubles(3);
  reinterpret_cast<double *>(b->value.arr->data)[0] = 1;  // a zero b needs no product
  for (const char *pre : {"IMSL_UNIT_NO_PRECOND", ""}) {
    KWO_VARIABLE *argv[] = {KWO_GettmpLong(5), KWO_GettmpLong(7), string_var("IMSL_UNIT_NO_PRODUCT"), b,
                            KWO_GettmpLong(3), rel, it, string_var(pre), jac, x};
    traced.clear();
    imslx::option_trace = trace;
    EXPECT_THROW(mathstat_205(10, argv, nullptr), kwo::LongJump);
    imslx::option_trace = nullptr;
    ASSERT_EQ(traced.size(), 1u);
    std::vector<std::string> want = {"i10260", addr(x), "i10307", addr(it), "i10305", addr(rel), "i10244", addr(jac)};
    // Inserted as the last option. The bare f shows that a function was passed; its address is not
    // compared.
    if (*pre) want.insert(want.end(), {"i10306", "f"});
    EXPECT_EQ(described(traced[0]), want) << "preconditioner '" << pre << "'";
  }
  // The same it variable is passed after 11200 here, where MATHSTAT_205 uses 10307, while rel
  // follows 10305 in both.
  KWO_VARIABLE *argv206[] = {KWO_GettmpLong(5), KWO_GettmpLong(7), string_var(""), b, KWO_GettmpLong(3), rel,
                             it, string_var("IMSL_UNIT_NO_PRECOND"), KWO_GettmpLong(2), KWO_GettmpLong(0), x};
  traced.clear();
  imslx::option_trace = trace;
  EXPECT_THROW(mathstat_206(11, argv206, nullptr), kwo::LongJump);
  imslx::option_trace = nullptr;
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].function, "imsl_d_lin_sol_gen_min_residual");
  EXPECT_EQ(described(traced[0]), (std::vector<std::string>{"i10260", addr(x), "i11200", addr(it), "i10305", addr(rel),
                                                            "i11121", "i11120", "i2", "i10306", "f"}));
}

// MATHSTAT_209 and 210 pass the matrix, the vector (its length the one the
// product reads: the rows for the transposed product) and the product;
// 215 passes no option with both flags 0; 216 passes 11150 before 10323.
TEST_F(ImslFrame, OptionWordsOfProductsAndNorms) {
  // x and y have three elements, enough for either length used below: 2, the columns, in
  // MATHSTAT_209 and 3, the rows, in MATHSTAT_210.
  KWO_VARIABLE *band = doubles(6), *x = doubles(3), *y = doubles(3), *r = KWO_GettmpDouble(0);
  KWO_VARIABLE *argv209[] = {KWO_GettmpLong(5), KWO_GettmpLong(7), KWO_GettmpLong(3), KWO_GettmpLong(2),
                             KWO_GettmpLong(1), KWO_GettmpLong(0), band, x, y};
  traced.clear();
  imslx::option_trace = trace;
  mathstat_209(9, argv209, nullptr);
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].function, "imsl_d_mat_mul_rect_band");
  EXPECT_EQ(described(traced[0]), (std::vector<std::string>{"i10181", "i3", "i2", "i1", "i0", addr(band), "i10183",
                                                            "i2", addr(x), "i11115", addr(y)}));
  // A named structure is shared by the whole process, so it is looked up first and only defined
  // when nothing earlier has done so.
  KWO_STRUCTDEF *def = KWO_StructGetNamedDefByStr("IMSL_D_SP_ELEM");
  if (!def) {
    // The type code travels in a pointer field, hence the casts, and the row of null pointers ends
    // the list.
    static KWO_TAGDEF tags[] = {{const_cast<char *>("ROW"), nullptr, reinterpret_cast<void *>(TYP_LONG), 0},
                                {const_cast<char *>("COL"), nullptr, reinterpret_cast<void *>(TYP_LONG), 0},
                                {const_cast<char *>("VAL"), nullptr, reinterpret_cast<void *>(TYP_DOUBLE), 0},
                                {nullptr, nullptr, nullptr, 0}};
    def = KWO_MakeStruct("IMSL_D_SP_ELEM", tags);
  }
  KWO_VARIABLE *e = nullptr;
  KWO_MakeTempStructVector(def, 2, &e, 1);
  // Two LONGs and a DOUBLE give 4 + 4 + 8 = 16 bytes with no padding. The test stops here on any
  // other size, since the layer would step through the elements wrongly.
  ASSERT_EQ(e->value.s.arr->elt_len, 16) << "the pinned element size";
  KWO_VARIABLE *argv210[] = {KWO_GettmpLong(5), KWO_GettmpLong(7), KWO_GettmpLong(3), KWO_GettmpLong(2),
                             KWO_GettmpLong(2), e, x, KWO_GettmpLong(0), y};
  traced.clear();
  mathstat_210(9, argv210, nullptr);
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(described(traced[0]), (std::vector<std::string>{"i10181", "i3", "i2", "i2", addr(e), "i10183", "i3",
                                                            addr(x), "i11115", addr(y)}));
  KWO_VARIABLE *argv215[] = {KWO_GettmpLong(5), KWO_GettmpLong(7), KWO_GettmpLong(2), KWO_GettmpLong(3), band,
                             KWO_GettmpLong(0), KWO_GettmpLong(0), r};
  traced.clear();
  mathstat_215(8, argv215, nullptr);
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_TRUE(traced[0].words.empty());
  KWO_VARIABLE *argv216[] = {KWO_GettmpLong(5), KWO_GettmpLong(7), KWO_GettmpLong(2), KWO_GettmpLong(2),
                             KWO_GettmpLong(2), e, KWO_GettmpLong(3), KWO_GettmpLong(0), KWO_GettmpLong(1), r};
  traced.clear();
  mathstat_216(10, argv216, nullptr);
  // Traced together with MATHSTAT_216, without a clear in between, so traced[0] is that call and
  // traced[1] this one.
  KWO_VARIABLE *argv217[] = {KWO_GettmpLong(5), KWO_GettmpLong(7), KWO_GettmpLong(3), KWO_GettmpLong(1),
                             KWO_GettmpLong(1), band, KWO_GettmpLong(0), KWO_GettmpLong(2), KWO_GettmpLong(1), r};
  mathstat_217(10, argv217, nullptr);
  imslx::option_trace = nullptr;
  ASSERT_EQ(traced.size(), 2u);
  EXPECT_EQ(described(traced[0]), (std::vector<std::string>{"i11150", "i10323"}));
  EXPECT_EQ(traced[1].function, "imsl_d_matrix_norm_band");
  // Neither word has an operand. Only the second one differs from the call before: 10324 instead
  // of 10323.
  EXPECT_EQ(described(traced[1]), (std::vector<std::string>{"i11150", "i10324"}));
}

// MATHSTAT_133: the eigenvalues' address after 10260, then 10095, 11008
// with two addresses and 10259; argument 4 chooses the Hermitian solver.
// 134 with type code 9 uses single precision; 222 passes only 10095.
TEST_F(ImslFrame, OptionWordsOfTheEigensolvers) {
  auto vec = [](int type, KWO_MEMINT n) {
    KWO_VARIABLE *v = nullptr;
    KWO_MakeTempVector(type, n, KWO_ARR_INI_ZERO, &v);
    return v;
  };
  KWO_VARIABLE *u = KWO_Gettmp();
  // A Hermitian matrix has real eigenvalues, so ev is FLOAT although the matrix is COMPLEX. The
  // general solver below needs the COMPLEX vector cev instead.
  KWO_VARIABLE *m = vec(TYP_COMPLEX, 4), *ev = vec(TYP_FLOAT, 2), *vecs = vec(TYP_COMPLEX, 4),
               *lo = KWO_GettmpFloat(-1), *hi = KWO_GettmpFloat(1), *k = KWO_GettmpLong(0);
  // Argument 4 holds 0 and still selects the Hermitian solver; the next call leaves it undefined
  // and gets the general one. Being given is what counts, not the value.
  KWO_VARIABLE *argv133[] = {KWO_GettmpLong(6), KWO_GettmpLong(7), m, KWO_GettmpLong(2), KWO_GettmpLong(0), lo, hi,
                             k, vecs, ev};
  traced.clear();
  imslx::option_trace = trace;
  mathstat_133(10, argv133, nullptr);
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].function, "imsl_c_eig_herm");
  EXPECT_EQ(described(traced[0]), (std::vector<std::string>{"i10260", addr(ev), "i10095", addr(vecs), "i11008",
                                                            addr(lo), addr(hi), "i10259", addr(k)}));
  KWO_VARIABLE *cev = vec(TYP_COMPLEX, 2);
  KWO_VARIABLE *argv133g[] = {KWO_GettmpLong(6), KWO_GettmpLong(7), m, KWO_GettmpLong(2), u, u, u, u, u, cev};
  traced.clear();
  mathstat_133(10, argv133g, nullptr);
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].function, "imsl_c_eig_gen");
  EXPECT_EQ(described(traced[0]), (std::vector<std::string>{"i10260", addr(cev)}));
  KWO_VARIABLE *fa = vec(TYP_FLOAT, 4), *fb = vec(TYP_FLOAT, 4);
  // Elements 0 and 3 are the diagonal, which makes fb the identity. The symmetric generalized
  // problem needs a positive definite second matrix, so a zero one would not do.
  reinterpret_cast<float *>(fb->value.arr->data)[0] = reinterpret_cast<float *>(fb->value.arr->data)[3] = 1;
  KWO_VARIABLE *argv134[] = {KWO_GettmpLong(9), KWO_GettmpLong(7), fa, fb, KWO_GettmpLong(2), u, ev};
  traced.clear();
  mathstat_134(7, argv134, nullptr);
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].function, "imsl_f_eig_symgen");
  EXPECT_EQ(described(traced[0]), (std::vector<std::string>{"i10260", addr(ev)}));
  KWO_VARIABLE *za = vec(TYP_DCOMPLEX, 4), *zb = vec(TYP_DCOMPLEX, 4), *al = vec(TYP_DCOMPLEX, 2),
               *be = vec(TYP_DCOMPLEX, 2), *zv = vec(TYP_DCOMPLEX, 4);
  // al and be receive the two parts of the eigenvalues as ordinary arguments, so only the address
  // of zv appears among the words.
  KWO_VARIABLE *argv222[] = {KWO_GettmpLong(9), KWO_GettmpLong(7), za, zb, KWO_GettmpLong(2), al, be, zv};
  traced.clear();
  mathstat_222(8, argv222, nullptr);
  imslx::option_trace = nullptr;
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].function, "imsl_z_geneig");
  EXPECT_EQ(described(traced[0]), (std::vector<std::string>{"i10095", addr(zv)}));
}

}  // namespace
