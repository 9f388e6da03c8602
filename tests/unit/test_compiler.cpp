// Compiler internals the language cannot reach: the identifier table, the
// scanner's token stream, the opcode table, code emission (jump chains,
// cancelled code) and the layout of the instructions the parser emits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/interp_decoded_builder.h"
#include "compiler/opcodes.h"
#include "kwo.h"

namespace {

// The tests share one global compile state and one scanner, so each helper sets the fields it
// depends on and TearDown clears what could leak into the next test.
class Compiler : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
  }
  // Drops the scanner's text and the current routine, which may belong to the finished test, and
  // clears the flag that keeps errors from being shown.
  void TearDown() override {
    KWO_ScanSetText(nullptr);
    KWO_CompileState.routine = nullptr;
    KWO_CompileState.flags = 0;
  }
};

// ---- identifier table ---------------------------------------------------------

TEST_F(Compiler, IdentUpcaseAndPlainGiveOneEntry) {
  // A length of 0 means the whole string. Names are interned, so the same name gives the same
  // pointer and code can compare identifiers by address.
  KWO_IDENT *a = KWO_IdentHash("utAbcQ", 0, KWO_IDENT_UPCASE, MSG_RET, nullptr);
  KWO_IDENT *b = KWO_IdentHash("UTABCQ", 0, 0, MSG_RET, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_STREQ(KWO_IdentGetName(a), "UTABCQ");
  EXPECT_EQ(a->len, 6);
  // a length argument takes only that many characters
  EXPECT_EQ(KWO_IdentHash("UTABCQXYZ", 6, 0, MSG_RET, nullptr), a);
}

TEST_F(Compiler, IdentFindOnlyAddsNothing) {
  // The statistics calls pass null for the figures they do not want; the entry count is the middle
  // one.
  int before = 0, after = 0;
  KWO_IdentHashStats(nullptr, &before, nullptr);
  EXPECT_EQ(KWO_IdentHash("UT_NEVER_ENTERED_NAME", 0, KWO_IDENT_FIND, MSG_RET, nullptr), nullptr);
  KWO_IdentHashStats(nullptr, &after, nullptr);
  EXPECT_EQ(before, after);
  // A second search must miss as well, which shows that the first did not enter the name.
  EXPECT_EQ(KWO_IdentHash("UT_NEVER_ENTERED_NAME", 0, KWO_IDENT_FIND, MSG_RET, nullptr), nullptr);
}

TEST_F(Compiler, IdentLongNameIsCutTo1000) {
  // 200 characters over the limit: the name is cut without an error, and the length field gives
  // the cut length.
  std::string longname(1200, 'q');
  KWO_IDENT *id = KWO_IdentHash(longname.c_str(), 0, KWO_IDENT_UPCASE, MSG_RET, nullptr);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->len, 1000);
  EXPECT_EQ(std::string(id->name), std::string(1000, 'Q'));
}

TEST_F(Compiler, IdentTableGrowsThroughPrimesKeepingEntries) {
  static const int primes[] = {421, 1051, 2137, 4397, 8831, 17729, 35521, 71089, 142183};
  int buckets = 0, entries = 0, threshold = 0;
  KWO_IdentHashStats(&buckets, &entries, &threshold);
  // The table is due to grow when it holds more than two names per bucket. With 421 buckets the
  // threshold is 842.
  EXPECT_EQ(threshold, 2 * buckets);
  std::vector<KWO_IDENT *> ids;
  std::vector<std::string> names;
  // The starting size depends on what was entered before this test ran, so it is read and not
  // assumed.
  int start_buckets = buckets;
  // enter names until the table has grown once, and a few more
  for (int i = 0; buckets == start_buckets || i % 50 != 0; i++) {
    names.push_back("UT_GROW_" + std::to_string(i));
    ids.push_back(KWO_IdentHash(names.back().c_str(), 0, 0, MSG_RET, nullptr));
    KWO_IdentHashStats(&buckets, &entries, &threshold);
    if (buckets != start_buckets) {
      EXPECT_GT(entries, 2 * start_buckets);
    }
  }
  // One growth step goes to the next larger prime in the list: from 421 buckets to 1051, with a
  // new threshold of 2102.
  int expected = 0;
  for (int p : primes)
    if (p > start_buckets) {
      expected = p;
      break;
    }
  EXPECT_EQ(buckets, expected);
  EXPECT_EQ(threshold, 2 * expected);
  // Growth must keep the entries at their addresses, because compiled code stores identifier
  // pointers, as the system variable test below shows.
  for (size_t i = 0; i < ids.size(); i++)
    ASSERT_EQ(KWO_IdentHash(names[i].c_str(), 0, KWO_IDENT_FIND, MSG_RET, nullptr), ids[i]) << names[i];
}

// ---- names made from text --------------------------------------------------------

TEST_F(Compiler, ConvertIdentTable) {
  // Illegal characters turn into underscores. A leading digit is kept behind an added underscore
  // (3abc to _3ABC), while a leading minus is replaced (-x to _X). Reserved words get an
  // underscore in front, and a leading exclamation mark stays.
  struct Case {
    const char *in;
    int upcase;
    const char *out;
  } cases[] = {{"3abc", 1, "_3ABC"}, {"if", 1, "_IF"},     {"", 1, "_"},         {"a b-c", 1, "A_B_C"},
               {"abc", 0, "abc"},    {"!x.y", 0, "!x_y"},  {"end", 0, "_end"},   {"-x", 1, "_X"}};
  // Room for the longest identifier, 1000 characters, and its NUL.
  char buf[1001];
  for (const Case &c : cases) {
    KWO_GettokConvertIdent(buf, c.in, c.upcase);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
  EXPECT_TRUE(KWO_IdentIsValid("abc_1$"));
  EXPECT_FALSE(KWO_IdentIsValid("1abc"));
  EXPECT_FALSE(KWO_IdentIsValid("while"));
  EXPECT_FALSE(KWO_IdentIsValid("a b"));
  // With the arguments 1, 0 the name is repaired and accepted. With 0, 1 below, the same name is
  // refused with a result of 0.
  EXPECT_EQ(KWO_IdentMakeValid(buf, "my var", 1, 0), 1);
  EXPECT_STREQ(buf, "my_var");
  EXPECT_EQ(KWO_IdentMakeValid(buf, "my var", 0, 1), 0);
  EXPECT_TRUE(KWO_ScanIsReservedWord("BREAK"));
  EXPECT_TRUE(KWO_ScanIsReservedWord("INHERITS"));
  EXPECT_FALSE(KWO_ScanIsReservedWord("PRINT"));
  int n = 0;
  const char **t = KWO_ScanReservedWordTable(&n);
  ASSERT_EQ(n, 43);
  // Strictly rising order, so the table holds no word twice.
  for (int i = 1; i < n; i++) EXPECT_LT(strcmp(t[i - 1], t[i]), 0);
}

// The text starts just after the opening bracket, and the result is the index of the matching
// close, or -1 if there is none. In the second case the pair around x and the quoted bracket are
// passed over, which leaves index 9.
TEST_F(Compiler, MatchParen) {
  EXPECT_EQ(KWO_ScanMatchParen("a, b) + 1", '(', ')'), 4);
  EXPECT_EQ(KWO_ScanMatchParen("f(x), ')') rest", '(', ')'), 9);
  EXPECT_EQ(KWO_ScanMatchParen("'it''s)' )", '(', ')'), 9);
  EXPECT_EQ(KWO_ScanMatchParen("x + (y", '(', ')'), -1);
  EXPECT_EQ(KWO_ScanMatchParen("a}b", '{', '}'), 1);
}

// ---- scanner ---------------------------------------------------------------------------

struct Tok {
  int kind;
  std::string text;  // operator text or name
  int type;          // constant type
  // Copied as it stands. For a string it holds the scanner's own pointer, which ScanStrings
  // compares to show that equal constants are shared.
  KWO_ALLTYPES value;
};

// Runs the scanner without the parser and collects its tokens up to and including TK_EOF. The
// compile options go into a scratch routine record, as the scanner takes them from the current
// routine. The error count is not reset, so callers compare it before and after.
std::vector<Tok> scan(const char *text, uint32_t routine_flags = 0) {
  static PROBLK rec;
  memset(&rec, 0, sizeof rec);
  rec.flags = routine_flags;
  KWO_CompileState.routine = &rec;
  KWO_CompileState.auto_end = 0;
  KWO_CompileState.single_statement = 0;
  KWO_CompileState.flags |= 0x10000;  // errors are counted, not shown
  KWO_ScanReset();
  KWO_ScanSetText(text);
  std::vector<Tok> out;
  KWO_TOKEN tk;
  // The limit ends the loop even if the scanner never reports the end; a text of 100 or more
  // tokens would be cut short.
  for (int i = 0; i < 100; i++) {
    // Cleared for each token, so that a text pointer left from an earlier operator is not taken
    // for this token's text.
    memset(&tk, 0, sizeof tk);
    KWO_ScanToken(&tk);
    Tok t{tk.kind, "", -1, tk.value};
    if (tk.kind == TK_IDENT || tk.kind == TK_FUNCNAME) {
      const char *name;
      // For names the value bytes hold a pointer to the characters, so it is copied out as a
      // pointer first.
      memcpy(&name, tk.value.bytes, sizeof name);
      t.text = name;
    } else if (tk.kind == TK_CONST) {
      t.type = (int)tk.t.type;
      // The length comes from the descriptor and a null pointer is replaced, since building a
      // std::string from null is undefined.
      if (t.type == TYP_STRING) t.text = std::string(tk.value.str.s ? tk.value.str.s : "", (size_t)tk.value.str.slen);
    } else if (tk.t.text) {
      t.text = tk.t.text;
    }
    out.push_back(t);
    if (tk.kind == TK_EOF) break;
  }
  KWO_CompileState.routine = nullptr;
  return out;
}

// One constant scanned from a statement "x = <text>".
Tok scan_const(const char *text, uint32_t flags = 0) {
  // The assignment puts the constant where an expression is expected. Tokens 0 and 1 are the name
  // and the equals sign, so the constant is token 2.
  std::string s = std::string("x = ") + text;
  std::vector<Tok> t = scan(s.c_str(), flags);
  EXPECT_GE(t.size(), 3u);
  return t.size() >= 3 ? t[2] : Tok{};
}

TEST_F(Compiler, ScanIntegerTypesAndRanges) {
  // Without a suffix the type grows with the value: 32767 is INT, 32768 LONG, 2147483648 LONG64.
  // With a suffix the type is fixed, and a value out of range counts one error and keeps its low
  // bits: 70000US gives 70000 - 65536 = 4464. A hex constant may use all bits of its type, so
  // 'FFFF'XS is -1 without an error.
  struct Case {
    const char *text;
    int type;
    int64_t value;
    int errors;
  } cases[] = {
      {"1", TYP_INT, 1, 0},
      {"32767", TYP_INT, 32767, 0},
      {"32768", TYP_LONG, 32768, 0},
      {"2147483648", TYP_LONG64, 2147483648LL, 0},
      {"32768S", TYP_INT, -32768, 1},
      {"'FFFF'XS", TYP_INT, -1, 0},
      {"'1FFFF'XS", TYP_INT, -1, 1},
      {"70000U", TYP_ULONG, 70000, 0},
      {"70000US", TYP_UINT, 70000 & 0xFFFF, 1},
      {"255B", TYP_BYTE, 255, 0},
      {"256B", TYP_BYTE, 0, 1},
      {"7L", TYP_LONG, 7, 0},
      {"2147483648L", TYP_LONG, INT32_MIN, 1},
      {"'80000000'XL", TYP_LONG, INT32_MIN, 0},
      {"4294967296UL", TYP_ULONG, 0, 1},
      {"5LL", TYP_LONG64, 5, 0},
      {"5ULL", TYP_ULONG64, 5, 0},
      {"0x1F", TYP_INT, 31, 0},
      {"0o17", TYP_INT, 15, 0},
      {"0b101", TYP_INT, 5, 0},
      {"'101'B", TYP_INT, 5, 0},
      {"'17'o", TYP_INT, 15, 0},
      {"\"17", TYP_INT, 15, 0},
      {"'12'B", TYP_INT, 0, 1},
      {"4294967296U", TYP_ULONG64, 4294967296LL, 0},
  };
  for (const Case &c : cases) {
    int before = KWO_CompileState.errors;
    Tok t = scan_const(c.text);
    EXPECT_EQ(t.kind, TK_CONST) << c.text;
    EXPECT_EQ(t.type, c.type) << c.text;
    int64_t v = 0;
    // The value must be read through the member of its own type. An INT of -1 read as 64 bits
    // would not come out as -1.
    switch (t.type) {
      case TYP_BYTE: v = t.value.c; break;
      case TYP_INT: v = t.value.i; break;
      case TYP_UINT: v = t.value.ui; break;
      case TYP_LONG: v = t.value.l; break;
      case TYP_ULONG: v = t.value.ul; break;
      default: v = t.value.l64; break;
    }
    EXPECT_EQ(v, c.value) << c.text;
    // Errors add up from one scan to the next, so the difference is what belongs to this constant.
    EXPECT_EQ(KWO_CompileState.errors - before, c.errors) << c.text;
  }
}

TEST_F(Compiler, ScanIntegersUnderDefint32) {
  // The option widens the default integer, signed and unsigned, to 32 bits. An explicit S still
  // asks for 16 bits.
  EXPECT_EQ(scan_const("1", KWO_OPT_DEFINT32).type, TYP_LONG);
  EXPECT_EQ(scan_const("1U", KWO_OPT_DEFINT32).type, TYP_ULONG);
  EXPECT_EQ(scan_const("1S", KWO_OPT_DEFINT32).type, TYP_INT);
}

TEST_F(Compiler, ScanFloatsAndImaginary) {
  Tok t = scan_const("2.5");
  EXPECT_EQ(t.type, TYP_FLOAT);
  EXPECT_FLOAT_EQ(t.value.f, 2.5f);
  t = scan_const("2.5D");
  EXPECT_EQ(t.type, TYP_DOUBLE);
  EXPECT_DOUBLE_EQ(t.value.d, 2.5);
  // The option makes a plain 2.5 a double, but an E exponent still asks for single precision. An
  // imaginary constant follows the option too, as 3J shows below.
  EXPECT_EQ(scan_const("2.5", KWO_OPT_FLOAT64).type, TYP_DOUBLE);
  EXPECT_EQ(scan_const("2.5E0", KWO_OPT_FLOAT64).type, TYP_FLOAT);
  t = scan_const("1.5e2");
  EXPECT_FLOAT_EQ(t.value.f, 150.0f);
  t = scan_const("2d-1");
  EXPECT_EQ(t.type, TYP_DOUBLE);
  EXPECT_DOUBLE_EQ(t.value.d, 0.2);
  // An exponent letter without digits counts as an exponent of zero.
  t = scan_const("3e");
  EXPECT_EQ(t.type, TYP_FLOAT);
  EXPECT_FLOAT_EQ(t.value.f, 3.0f);
  t = scan_const(".5");
  EXPECT_FLOAT_EQ(t.value.f, 0.5f);
  t = scan_const("3I");
  EXPECT_EQ(t.type, TYP_COMPLEX);
  EXPECT_FLOAT_EQ(t.value.cmp.r, 0.0f);
  EXPECT_FLOAT_EQ(t.value.cmp.i, 3.0f);
  t = scan_const("3DI");
  EXPECT_EQ(t.type, TYP_DCOMPLEX);
  EXPECT_DOUBLE_EQ(t.value.dcmp.i, 3.0);
  EXPECT_EQ(scan_const("3LI").type, TYP_COMPLEX);
  EXPECT_EQ(scan_const("3J", KWO_OPT_FLOAT64).type, TYP_DCOMPLEX);
  int before = KWO_CompileState.errors;
  // A double quote followed by digits opens an octal constant, as in the integer table, so the
  // fraction after it is an error.
  scan_const("\"17.5");
  EXPECT_EQ(KWO_CompileState.errors - before, 1);
}

TEST_F(Compiler, ScanStrings) {
  // A doubled quote stands for one quote, and the other kind of quote is an ordinary character. A
  // missing closing quote ends the string at the end of the text. With its closing quote "17" is a
  // string; without it, it is octal 15. Backquoted strings translate escapes, so \x41 gives A.
  struct Case {
    const char *text;
    const char *value;
  } cases[] = {{"'abc'", "abc"},     {"\"abc\"", "abc"},  {"'it''s'", "it's"}, {"\"say \"\"hi\"\"\"", "say \"hi\""},
               {"'a\"b'", "a\"b"},   {"'abc", "abc"},     {"\"17\"", "17"},    {"''", ""},
               {"\"9\"", "9"},       {"`a\\tb\\x41`", "a\tbA"}, {"`\\$\\\\\\``", "$\\`"}};
  for (const Case &c : cases) {
    Tok t = scan_const(c.text);
    EXPECT_EQ(t.kind, TK_CONST) << c.text;
    EXPECT_EQ(t.type, TYP_STRING) << c.text;
    EXPECT_EQ(t.text, c.value) << c.text;
  }
  // equal texts share one interned constant
  Tok a = scan_const("'shared text'"), b = scan_const("\"shared text\"");
  // Compares addresses, not characters: the two kinds of quotes must lead to the same stored
  // constant.
  EXPECT_EQ(a.value.str.s, b.value.str.s);
  int before = KWO_CompileState.errors;
  // An unknown escape such as \q counts as one error.
  scan_const("`a\\qb`");
  EXPECT_EQ(KWO_CompileState.errors - before, 1);
}

TEST_F(Compiler, ScanTokenStream) {
  // Spacing matters for compound assignment: AND= is one TK_ASSIGN, while AND = is an operator and
  // an assignment. The forms <= and >= are assignments as well, while a single < or > is a
  // TK_ADDOP. In a.5 the point belongs to the number, so no TK_DOT appears. Blank and comment
  // lines add no TK_EOL, and each text ends in TK_EOL and TK_EOF even without a newline.
  struct Case {
    const char *text;
    std::vector<int> kinds;
  } cases[] = {
      {"x AND= 3", {TK_IDENT, TK_ASSIGN, TK_CONST, TK_EOL, TK_EOF}},
      {"x AND = 3", {TK_IDENT, TK_LOGOP, TK_ASSIGN, TK_CONST, TK_EOL, TK_EOF}},
      {"print, a ; comment", {TK_IDENT, TK_COMMA, TK_IDENT, TK_EOL, TK_EOF}},
      {"; only a comment\n\n   \nx", {TK_IDENT, TK_EOL, TK_EOF}},
      {"a & b", {TK_IDENT, TK_EOL, TK_IDENT, TK_EOL, TK_EOF}},
      {"a && b || c", {TK_IDENT, TK_ANDAND, TK_IDENT, TK_ANDAND, TK_IDENT, TK_EOL, TK_EOF}},
      {"x = 1 + $ continued\n 2", {TK_IDENT, TK_ASSIGN, TK_CONST, TK_ADDOP, TK_CONST, TK_EOL, TK_EOF}},
      {"p->x(1)", {TK_IDENT, TK_ARROW, TK_IDENT, TK_LPAREN, TK_CONST, TK_RPAREN, TK_EOL, TK_EOF}},
      {"s.x(1)", {TK_IDENT, TK_DOT, TK_IDENT, TK_LPAREN, TK_CONST, TK_RPAREN, TK_EOL, TK_EOF}},
      {"a::b", {TK_IDENT, TK_SCOPE, TK_IDENT, TK_EOL, TK_EOF}},
      {"x ##= y # z ## w", {TK_IDENT, TK_ASSIGN, TK_IDENT, TK_MULOP, TK_IDENT, TK_MULOP, TK_IDENT, TK_EOL, TK_EOF}},
      {"i++ --j", {TK_IDENT, TK_INCDEC, TK_INCDEC, TK_IDENT, TK_EOL, TK_EOF}},
      {"a <= b >= c < d > e", {TK_IDENT, TK_ASSIGN, TK_IDENT, TK_ASSIGN, TK_IDENT, TK_ADDOP, TK_IDENT, TK_ADDOP, TK_IDENT, TK_EOL, TK_EOF}},
      {"a ^= b ^ c", {TK_IDENT, TK_ASSIGN, TK_IDENT, TK_POWER, TK_IDENT, TK_EOL, TK_EOF}},
      {"[{a ? b : c}]", {TK_LBRACKET, TK_LBRACE, TK_IDENT, TK_QUESTION, TK_IDENT, TK_COLON, TK_IDENT, TK_RBRACE, TK_RBRACKET, TK_EOL, TK_EOF}},
      {"if a then b else c", {TK_IF, TK_IDENT, TK_THEN, TK_IDENT, TK_ELSE, TK_IDENT, TK_EOL, TK_EOF}},
      {"endwhile endfor endif", {TK_END, TK_END, TK_END, TK_EOL, TK_EOF}},
      {"pro common compile_opt forward_function function", {TK_DECL, TK_DECL, TK_DECL, TK_DECL, TK_DECL, TK_EOL, TK_EOF}},
      {"goto on_ioerror", {TK_GOTO, TK_GOTO, TK_EOL, TK_EOF}},
      {"not a mod b", {TK_ADDOP, TK_IDENT, TK_MULOP, TK_IDENT, TK_EOL, TK_EOF}},
      {"!path", {TK_IDENT, TK_EOL, TK_EOF}},
      {"a.b", {TK_IDENT, TK_DOT, TK_IDENT, TK_EOL, TK_EOF}},
      {"a.5", {TK_IDENT, TK_CONST, TK_EOL, TK_EOF}},
      {"do of case switch repeat until while for foreach begin",
       {TK_DO, TK_OF, TK_CASE, TK_SWITCH, TK_REPEAT, TK_UNTIL, TK_WHILE, TK_FOR, TK_FOREACH, TK_BEGIN, TK_EOL, TK_EOF}},
  };
  for (const Case &c : cases) {
    std::vector<Tok> t = scan(c.text);
    std::vector<int> kinds;
    for (const Tok &x : t) kinds.push_back(x.kind);
    EXPECT_EQ(kinds, c.kinds) << c.text;
  }
  // The kind alone does not tell which operator was read, as many share TK_ASSIGN; the token's
  // text does.
  std::vector<Tok> t = scan("x AND= 3");
  EXPECT_EQ(t[1].text, "AND=");
  t = scan("name_1$ = Mixed");
  EXPECT_EQ(t[0].text, "NAME_1$");
  EXPECT_EQ(t[2].text, "MIXED");
  t = scan("endwhile");
  EXPECT_EQ(t[0].text, "ENDWHILE");
}

// Stands in for LAMBDA when the name is registered below. These tests scan and do not run code, so
// it is not called.
KWO_VARIABLE *ut_dummy_fun(int, KWO_VARIABLE *[], char *) { return nullptr; }

TEST_F(Compiler, ScanRewrites) {
  // LAMBDA takes its argument as raw text when it holds a colon
  static KWO_SYSFUN_DEF2 lam[] = {{(KWO_SYSRTN_GENERIC)ut_dummy_fun, "LAMBDA", 1, 1, 0, nullptr}};
  // Registers the dummy only when no LAMBDA function is known, so an existing one is not replaced.
  if (!KWO_SysRtnLookupStr(1, "LAMBDA")) {
    ASSERT_EQ(KWO_SysRtnAdd(lam, 1, 1), 1);
  }
  // Everything between the brackets arrives as one string constant at token 4. The quoted form
  // below must give the same token sequence.
  std::vector<Tok> t = scan("f = lambda(x: x * 2)");
  ASSERT_GE(t.size(), 6u);
  EXPECT_EQ(t[2].kind, TK_FUNCNAME);
  EXPECT_EQ(t[3].kind, TK_LPAREN);
  EXPECT_EQ(t[4].kind, TK_CONST);
  EXPECT_EQ(t[4].text, "x: x * 2");
  EXPECT_EQ(t[5].kind, TK_RPAREN);
  t = scan("f = lambda('x: x')");
  EXPECT_EQ(t[4].text, "x: x");
  EXPECT_EQ(t[5].kind, TK_RPAREN);

  // a call of a class name creates an object: OBJ_NEW('NAME', args)
  KWO_IDENT *def = KWO_IdentHash("UT_KLASS__DEFINE", 0, 0, MSG_RET, nullptr);
  PROBLK *p = KWO_RoutineFindOrCreate(def, KWO_RBtreeUserProcedures);
  // Gives the record code, so that UT_KLASS__DEFINE counts as a compiled routine. The array is
  // static because the record points to it after this statement.
  static uint8_t code[8] = {OP_END};
  p->code = code;
  t = scan("o = ut_klass(1, 2)");
  std::vector<int> kinds;
  for (const Tok &x : t) kinds.push_back(x.kind);
  // The scanner adds tokens that are not in the text: the function name is replaced, and the class
  // name and a comma go in front of the arguments 1 and 2.
  EXPECT_EQ(kinds, (std::vector<int>{TK_IDENT, TK_ASSIGN, TK_FUNCNAME, TK_LPAREN, TK_CONST, TK_COMMA, TK_CONST,
                                     TK_COMMA, TK_CONST, TK_RPAREN, TK_EOL, TK_EOF}));
  EXPECT_EQ(t[4].text, "UT_KLASS");
  t = scan("o = ut_klass()");
  kinds.clear();
  for (const Tok &x : t) kinds.push_back(x.kind);
  // Without arguments the comma after the class name is left out too.
  EXPECT_EQ(kinds, (std::vector<int>{TK_IDENT, TK_ASSIGN, TK_FUNCNAME, TK_LPAREN, TK_CONST, TK_RPAREN, TK_EOL, TK_EOF}));
  // The record stays in the table of user procedures after the test, so the borrowed code is taken
  // away from it again.
  p->code = nullptr;

  // >>> passes the rest of the line to Python_Run
  t = scan(">>> import os");
  kinds.clear();
  for (const Tok &x : t) kinds.push_back(x.kind);
  EXPECT_EQ(kinds, (std::vector<int>{TK_IDENT, TK_COMMA, TK_CONST, TK_EOL, TK_EOF}));
  EXPECT_EQ(t[0].text, "PYTHON_RUN");
  EXPECT_EQ(t[2].text, "import os");
}

TEST_F(Compiler, ScanIllegalCharactersAreSkipped) {
  // The characters @ and a single | are dropped with one error each, and scanning goes on behind
  // them, so the three names still arrive.
  int before = KWO_CompileState.errors;
  std::vector<Tok> t = scan("a @ b | c");
  std::vector<int> kinds;
  for (const Tok &x : t) kinds.push_back(x.kind);
  EXPECT_EQ(kinds, (std::vector<int>{TK_IDENT, TK_IDENT, TK_IDENT, TK_EOL, TK_EOF}));
  EXPECT_EQ(KWO_CompileState.errors - before, 2);
}

// ---- opcode table ---------------------------------------------------------------------------

TEST_F(Compiler, OpcodeTableLengths) {
  // Lengths are in bytes. A 0 means that the table cannot give the length: OP_CALL,
  // OP_STRUCT_LITERAL and OP_NOP carry it in their operands, and OP_END closes the code.
  struct Case {
    int op, length;
  } cases[] = {{OP_PUSH_LOCAL, 8}, {OP_PUSH_LOCAL_SHORT, 4}, {OP_PUSH_SYSVAR, 16}, {OP_SUBSCRIPT, 8},
               {OP_ASSIGN, 1},     {OP_PUSH_CONST, 32},      {OP_ADD, 2},          {OP_GT, 2},
               {OP_JUMP, 8},       {OP_LINE, 4},             {OP_FOR_INIT, 40},    {OP_FOR_INIT_STEP, 56},
               {OP_CALL, 0},       {OP_END, 0},              {OP_STRUCT_LITERAL, 0}, {OP_NOP, 0},
               {OP_TAG_SUBSCRIPT, 24}, {OP_LINE_FILE, 16},   {OP_NOP7, 7},         {OP_FOREACH_INIT, 64},
               {OP_ARRAY_RANGE, 4}};
  for (const Case &c : cases) EXPECT_EQ(KWO_OpcodeInfo[c.op].length, c.length) << KWO_OpcodeName(c.op);
  // Pins the size of the table, so adding or removing an opcode has to change this number.
  EXPECT_EQ(KWO_NUM_OPCODES, 103);
  EXPECT_STREQ(KWO_OpcodeName(OP_ARRAY_RANGE), "OP_ARRAY_RANGE");
}

TEST_F(Compiler, SubscriptOperandCount) {
  // mask 0: one value per subscript; else 1 0 2 1 3 2 for codes 0..5
  EXPECT_EQ(KWO_SubscriptOperandCount(3, 0), 3);
  EXPECT_EQ(KWO_SubscriptOperandCount(1, KWO_SUB_ALL), 0);
  // The mask has three bits per subscript, the first subscript in the lowest bits. Here the first
  // is ALL with no value and the second RANGE with two, so 2 in total. The next line adds 3 for a
  // range with stride and 2 for an open one.
  EXPECT_EQ(KWO_SubscriptOperandCount(2, (KWO_SUB_RANGE << 3) | KWO_SUB_ALL), 2);
  EXPECT_EQ(KWO_SubscriptOperandCount(2, (KWO_SUB_RANGE_STRIDE << 3) | KWO_SUB_RANGE_ALL_STRIDE), 5);
  EXPECT_EQ(KWO_SubscriptOperandCount(3, (KWO_SUB_RANGE_ALL << 6) | (KWO_SUB_INDEX << 3) | KWO_SUB_ALL), 2);
}

TEST_F(Compiler, VariableLengthInstructions) {
  // A call has 24 fixed bytes followed by its tail, so a tail of 10 gives 34. An OP_NOP holds its
  // whole length in its second byte.
  uint8_t call[40] = {OP_CALL};
  kwo_code_set_i16(call, KWO_OFF_CALL_TAIL, 10);
  EXPECT_EQ(KWO_InstructionLength(call), 34);
  uint8_t sl[32] = {OP_STRUCT_LITERAL};
  kwo_code_set_u16(sl, KWO_OFF_SL_NENTRIES, 2);
  EXPECT_EQ(KWO_InstructionLength(sl), 32);
  uint8_t nop[2] = {OP_NOP, 90};
  EXPECT_EQ(KWO_InstructionLength(nop), 90);
  // The interpreter's inline length agrees for every opcode, the variable
  // ones and one past the table included.
  EXPECT_EQ(kwo_instruction_length(call), 34);
  EXPECT_EQ(kwo_instruction_length(sl), 32);
  EXPECT_EQ(kwo_instruction_length(nop), 90);
  for (int op = 0; op <= KWO_NUM_OPCODES; op++) {
    // The operands are zero, which suits the variable forms as well, except OP_NOP: its second
    // byte is its length, so it gets one.
    uint8_t ins[64] = {(uint8_t)op};
    if (op == OP_NOP) ins[1] = 5;
    EXPECT_EQ(kwo_instruction_length(ins), KWO_InstructionLength(ins)) << KWO_OpcodeName(op);
  }
}

// ---- compiling ----------------------------------------------------------------------------

struct Ins {
  int op;
  // Byte offset from the start of the record's code. Jump distances are checked against these
  // offsets.
  uint32_t off;
};

// What one compile leaves behind. ok is the parser's result, or -1 when an exception ended the
// compile, so a test for 1 covers both failures. The record stays the compiler's; the struct just
// points to it.
struct Compiled {
  PROBLK *rec = nullptr;
  int ok = 0;
  int errors = 0;
  std::vector<Ins> code;
  // Leaves out the line markers, so that tests can compare instruction sequences without depending
  // on where the markers fall.
  std::vector<int> ops() const {
    std::vector<int> o;
    for (const Ins &i : code)
      if (i.op != OP_LINE && i.op != OP_LINE_FILE) o.push_back(i.op);
    return o;
  }
  const uint8_t *at(const Ins &i) const { return rec->code + i.off; }
  // nth is counted down on matching instructions only, because the right side of the && runs after
  // the opcode has matched. The pointer leads into this object's own list, so it must not be used
  // once the object is assigned a new result.
  const Ins *find(int op, int nth = 0) const {
    for (const Ins &i : code)
      if (i.op == op && nth-- == 0) return &i;
    return nullptr;
  }
};

// Compiles text as one unit into a fresh routine record (a unit with its
// own END, or statements ended by the automatic END).
// A routine header is accepted only in a unit compiled into the main
// program's record (the driver's arrangement): with_main saves that record
// and compiles into an empty copy of it.
Compiled compile(const std::string &text, uint32_t flags = 0, bool with_main = false) {
  Compiled c;
  KWO_COMPILE_STATE &cs = KWO_CompileState;
  PROBLK *main = KWO_GetMainProg();
  // A copy of the whole record. It is put back at the end, after the new code has been decoded.
  PROBLK saved = *main;
  PROBLK *rec = with_main ? main : KWO_ProgramBlockAlloc();
  memset(rec, 0, sizeof *rec);
  rec->name = with_main ? saved.name : KWO_IdentHash("UT_COMPILED_UNIT", 0, 0, MSG_RET, nullptr);
  rec->flags = flags;
  // In both fields -1 means that no line has been recorded yet; the 0 left by memset would be an
  // ordinary value.
  rec->last_line_file = -1;
  rec->first_line = -1;
  cs.routine = rec;
  cs.errors = 0;
  cs.flags = 0x10000;  // errors are counted, not shown
  cs.depth_on = 1;
  cs.depth = cs.depth_max = 0;
  cs.single_statement = 0;
  cs.retry_allowed = 0;
  cs.exec_buffer = 0;
  cs.auto_end = 1;
  cs.last_boundary = 0;
  cs.stmt_pending = 0;
  KWO_ScanReset();
  KWO_ScanSetText(text.c_str());
  try {
    c.ok = KWO_Parse();
    // Labels may be used before they are defined, so an undefined one, as in "goto, nowhere", can
    // be reported only when the whole unit has been parsed.
    if (c.ok) KWO_CompileCheckLabels();
  } catch (...) {
    // Caught here so that the scratch memory is freed and the scanner and the main record are put
    // back also after a failed compile.
    c.ok = -1;
  }
  KWO_CompileScratchFree(nullptr);
  // Read after the parse because a routine header makes another record current: for "pro ut_p"
  // this is UT_P's record, not the one set up above.
  c.rec = cs.routine;
  c.errors = cs.errors;
  for (uint32_t off = 0; c.rec->code && off < (uint32_t)c.rec->code_len;) {
    int op = c.rec->code[off];
    c.code.push_back({op, off});
    // OP_END has length 0, so it has to stop the walk itself. The check on len below does the same
    // for any other opcode without a usable length, which would otherwise repeat forever.
    if (op == OP_END) break;
    int len = KWO_InstructionLength(c.rec->code + off);
    if (len <= 0) break;
    off += (uint32_t)len;
  }
  // The scanner was given the caller's characters, which may be gone after the return.
  KWO_ScanSetText(nullptr);
  if (with_main) *main = saved;
  return c;
}

TEST_F(Compiler, OneSlotPerVariable) {
  Compiled c = compile("a = 1 & b = a\n");
  ASSERT_EQ(c.ok, 1);
  EXPECT_EQ(c.errors, 0);
  EXPECT_EQ(c.rec->nlocals, 2);
  // An assignment pushes the value first and the target second: constant 1 and a, then a and b.
  // The third local push is therefore the store into b, the one checked for slot 24 below.
  EXPECT_EQ(c.ops(), (std::vector<int>{OP_PUSH_CONST, OP_PUSH_LOCAL_SHORT, OP_ASSIGN, OP_PUSH_LOCAL_SHORT,
                                       OP_PUSH_LOCAL_SHORT, OP_ASSIGN, OP_RETURN_END, OP_END}));
  // a: slot 0, b: slot 24; both statements start with a boundary
  EXPECT_EQ(kwo_code_u16(c.at(*c.find(OP_PUSH_LOCAL_SHORT, 0)), 2), 0);
  EXPECT_EQ(kwo_code_u16(c.at(*c.find(OP_PUSH_LOCAL_SHORT, 2)), 2), 24);
  int boundaries = 0;
  for (const Ins &i : c.code) boundaries += i.op == OP_LINE || i.op == OP_LINE_FILE;
  EXPECT_GE(boundaries, 2);
}

TEST_F(Compiler, ProcedureHeaderSortsKeywordParameters) {
  Compiled c = compile("pro ut_p, a, b, KEY2=k2, KEY1=k1\n  x = k1\nend\n", 0, true);
  ASSERT_EQ(c.ok, 1);
  EXPECT_EQ(c.errors, 0);
  PROBLK *r = c.rec;
  EXPECT_STREQ(r->name->name, "UT_P");
  EXPECT_EQ(r->nparams, 4);
  EXPECT_TRUE(r->flags & KWO_PRO_KEYWORDS);
  ASSERT_NE(r->kw_names, 0u);
  // The names lie before the end of the record's data, and kw_names is the distance back to them,
  // with 0 meaning no table. Positional parameters have null entries, so the index in this table
  // is the parameter number.
  KWO_IDENT **kw = (KWO_IDENT **)(r->data_end - r->kw_names);
  EXPECT_EQ(kw[0], nullptr);
  EXPECT_EQ(kw[1], nullptr);
  EXPECT_STREQ(kw[2]->name, "KEY1");
  EXPECT_STREQ(kw[3]->name, "KEY2");
  // k1 is parameter 2
  const Ins *p = c.find(OP_PUSH_PARAM);
  ASSERT_NE(p, nullptr);
  // KEY1 is written after KEY2 in the header but sorts before it, so k1 follows a and b as
  // parameter 2.
  EXPECT_EQ(kwo_code_u16(c.at(*p), 2), 2);
  EXPECT_EQ(c.ops().back(), OP_END);
}

TEST_F(Compiler, HeaderPutsPositionalParametersFirst) {
  // keywords before, between and after the positional parameters
  Compiled c = compile("pro ut_q, k2=k2, a, k1=k1, b, k0=k0\n  x = a + b + k0\nend\n", 0, true);
  ASSERT_EQ(c.ok, 1);
  EXPECT_EQ(c.errors, 0);
  PROBLK *r = c.rec;
  EXPECT_EQ(r->nparams, 5);
  ASSERT_NE(r->kw_names, 0u);
  KWO_IDENT **kw = (KWO_IDENT **)(r->data_end - r->kw_names);
  EXPECT_EQ(kw[0], nullptr);
  EXPECT_EQ(kw[1], nullptr);
  EXPECT_STREQ(kw[2]->name, "K0");
  EXPECT_STREQ(kw[3]->name, "K1");
  EXPECT_STREQ(kw[4]->name, "K2");
  // a, b and k0 are parameters 0, 1 and 2
  std::vector<int> params;
  // The loop ends when find returns null. The numbers come out in the order in which the statement
  // uses the parameters.
  for (int i = 0; const Ins *p = c.find(OP_PUSH_PARAM, i); i++) params.push_back(kwo_code_u16(c.at(*p), 2));
  EXPECT_EQ(params, (std::vector<int>{0, 1, 2}));
}

TEST_F(Compiler, CallWithKeywordsBuildsPermutationAndNames) {
  Compiled c = compile("ut_plot, x, y, /xlog, COLOR=3\n");
  ASSERT_EQ(c.ok, 1);
  const Ins *call = c.find(OP_CALL);
  ASSERT_NE(call, nullptr);
  const uint8_t *p = c.at(*call);
  EXPECT_EQ(kwo_code_u16(p, KWO_OFF_CALL_ARGC), 4);
  int tail = kwo_code_i16(p, KWO_OFF_CALL_TAIL);
  EXPECT_EQ(tail % 2, 0);
  // Maps the sorted order back to the written one. COLOR sorts before XLOG but was written as
  // argument 3, so the last two entries are 3 and 2.
  const uint8_t perm[4] = {0, 1, 3, 2};
  EXPECT_EQ(memcmp(p + 24, perm, 4), 0);
  // The two positional arguments have empty names, hence the leading NULs. The array's own closing
  // NUL ends XLOG, which makes 13 bytes.
  const char names[] = "\0\0COLOR\0XLOG";
  EXPECT_EQ(memcmp(p + 28, names, sizeof names), 0);
  // 4 bytes of permutation and 13 of names make 17, and one byte of padding brings the tail to an
  // even 18.
  EXPECT_EQ(tail, 4 + (int)sizeof names + 1);
  EXPECT_EQ(kwo_code_u32(p, KWO_OFF_CALL_FLAGS) & KWO_CALL_FUNCTION, 0u);
}

TEST_F(Compiler, CallPermutationWidth) {
  // The values lie on both sides of 256, where the permutation entries go from one byte to two.
  // For 255 the sum is 255 + 254 + 2 = 511, padded to 512; for 300 it is 600 + 299 + 2 = 901,
  // padded to 902.
  for (int n : {255, 300}) {
    std::string text = "ut_many";
    for (int i = 0; i < n - 1; i++) text += ", " + std::to_string(i);
    text += ", K=1\n";
    Compiled c = compile(text);
    ASSERT_EQ(c.ok, 1) << n;
    const Ins *call = c.find(OP_CALL);
    ASSERT_NE(call, nullptr);
    const uint8_t *p = c.at(*call);
    EXPECT_EQ(kwo_code_u16(p, KWO_OFF_CALL_ARGC), n);
    int width = n < 256 ? 1 : 2;
    // permutation, n-1 empty names, "K" and its NUL, padding to even
    int expect = width * n + (n - 1) + 2;
    expect += expect & 1;
    EXPECT_EQ(kwo_code_i16(p, KWO_OFF_CALL_TAIL), expect) << n;
  }
}

TEST_F(Compiler, ConstantsAreSharedWithinAUnit) {
  // 5S and the 5 in the second statement refer back to the first INT 5. 5L has another type and
  // needs its own cell, although the number is the same.
  Compiled c = compile("x = 5 + 5S & y = 5 + 5L & s = 'a' + 'a' + '' + ''\n");
  ASSERT_EQ(c.ok, 1);
  int consts = 0, refs = 0;
  for (const Ins &i : c.code) {
    consts += i.op == OP_PUSH_CONST;
    refs += i.op == OP_PUSH_CONST_REF;
  }
  // INT 5, LONG 5, 'a', '' are cells; the rest refer back to them
  EXPECT_EQ(consts, 4);
  EXPECT_EQ(refs, 4);
  const Ins *r = c.find(OP_PUSH_CONST_REF);
  // The distance counts from the start of the referring instruction and leads to the constant cell
  // itself, whose first two bytes are type and flags.
  int32_t back = kwo_code_i32(c.at(*r), 4);
  const uint8_t *cell = c.at(*r) + back;
  EXPECT_EQ(cell[0], TYP_INT);
  EXPECT_EQ(cell[1], VAR_CONSTANT);
}

TEST_F(Compiler, ArrayLiteralLevels) {
  // Inner literals come first: [[1, 2], [3, 4]] joins two pairs at level 0 and then the two
  // results at level 1. For [[y]] a single instruction at level 1 is enough. A range passes its
  // start, end and step as three operands, and a trailing comma adds no element.
  struct Case {
    const char *text;
    std::vector<std::pair<int, int>> concat;  // (level byte, count) of each OP_ARRAY_CONCAT/RANGE
    int op;
  } cases[] = {{"x = [1, 2, 3]\n", {{0, 3}}, OP_ARRAY_CONCAT},
               {"x = [[1, 2], [3, 4]]\n", {{0, 2}, {0, 2}, {1, 2}}, OP_ARRAY_CONCAT},
               {"x = [[y]]\n", {{1, 1}}, OP_ARRAY_CONCAT},
               {"x = [0:10:2]\n", {{0, 3}}, OP_ARRAY_RANGE},
               {"x = [1, 2, ]\n", {{0, 2}}, OP_ARRAY_CONCAT}};
  for (const Case &cs : cases) {
    Compiled c = compile(cs.text);
    ASSERT_EQ(c.ok, 1) << cs.text;
    EXPECT_EQ(c.errors, 0) << cs.text;
    std::vector<std::pair<int, int>> got;
    for (const Ins &i : c.code)
      if (i.op == OP_ARRAY_CONCAT || i.op == OP_ARRAY_RANGE) {
        EXPECT_EQ(i.op, cs.op) << cs.text;
        got.push_back({c.at(i)[1], kwo_code_u16(c.at(i), 2)});
      }
    EXPECT_EQ(got, cs.concat) << cs.text;
  }
}

TEST_F(Compiler, DotIsTagOrMethodCall) {
  // A bracket after a dot is ambiguous. A range or * inside it can only be a subscript, and so can
  // the target of an assignment; any other s.t(1) in an expression compiles as a method call
  // marked KWO_CALL_DOT, which the arrow form does not get.
  struct Case {
    const char *text;
    uint32_t call_flags;  // flags of the method call, 0 when a tag chain
  } cases[] = {{"obj.print\n", KWO_CALL_METHOD},
               {"obj.print, 1\n", KWO_CALL_METHOD},
               {"x = obj.f(1, /key)\n", KWO_CALL_METHOD | KWO_CALL_FUNCTION | KWO_CALL_DOT},
               {"x = s.t(1:2)\n", 0},
               {"x = s.t(*, 0)\n", 0},
               {"x = s.t(1) + 1\n", KWO_CALL_METHOD | KWO_CALL_FUNCTION | KWO_CALL_DOT},
               {"s.t(1) = 5\n", 0},
               {"x = obj->f()\n", KWO_CALL_METHOD | KWO_CALL_FUNCTION},
               {"obj->c::init, 2\n", KWO_CALL_METHOD | KWO_CALL_RESOLVED | KWO_CALL_LIFECYCLE}};
  for (const Case &cs : cases) {
    Compiled c = compile(cs.text);
    ASSERT_EQ(c.ok, 1) << cs.text;
    EXPECT_EQ(c.errors, 0) << cs.text;
    const Ins *call = nullptr;
    // Keeps the last method call found, so call stays null when the text compiled as a tag chain.
    for (const Ins &i : c.code)
      if (i.op == OP_CALL && (kwo_code_u32(c.at(i), KWO_OFF_CALL_FLAGS) & KWO_CALL_METHOD)) call = &i;
    if (cs.call_flags) {
      ASSERT_NE(call, nullptr) << cs.text;
      EXPECT_EQ(kwo_code_u32(c.at(*call), KWO_OFF_CALL_FLAGS), cs.call_flags) << cs.text;
    } else {
      EXPECT_EQ(call, nullptr) << cs.text;
      // Having no call is not enough: the code must also contain the start of a tag reference.
      EXPECT_NE(c.find(OP_TAGREF_BEGIN), nullptr) << cs.text;
    }
  }
  // under STRICTARR a parenthesis after a tag name is always a call (so a
  // range inside it is no longer a subscript but a syntax error)
  Compiled c = compile("x = s.t(1:2)\n", KWO_OPT_STRICTARR);
  EXPECT_EQ(c.find(OP_TAGREF_BEGIN), nullptr);
  EXPECT_GT(c.errors, 0);
  c = compile("x = s.t(k)\n", KWO_OPT_STRICTARR);
  EXPECT_EQ(c.errors, 0);
  ASSERT_NE(c.find(OP_CALL), nullptr);
  EXPECT_EQ(kwo_code_u32(c.at(*c.find(OP_CALL)), KWO_OFF_CALL_FLAGS),
            (uint32_t)(KWO_CALL_METHOD | KWO_CALL_FUNCTION | KWO_CALL_DOT));
}

// Statements (or units) that must not compile, with the message of the
// last error. The language tests check the same through EXECUTE.
TEST_F(Compiler, CompileErrorMessages) {
  // Each text is compiled as a unit of its own, so the message left in the global error state is
  // the last one from that text.
  struct Case {
    const char *text;
    const char *message;
  } cases[] = {
      {"a = 32768S\n", "Integer constant must be less than 32768."},
      {"a = [1:2:3:4]\n", "Illegal array creation syntax."},
      {"a = b[*:3]\n", "*:n subscript form not allowed."},
      {"b[1,2,3,4,5,6,7,8,9] = 0\n", "Only 8 subscripts allowed."},
      {"(x++) = 1\n", "++ and -- operators are not allowed on left hand side of assignment."},
      {"for x[0] = 0, 5 do j = 1\n", "Only simple local variables may be used as FOR variables."},
      {"if 1 then begin\n a = 1\nendelse\n", "Type of end does not match statement (ENDIF expected)."},
      {"case 1 of\n 1: begin\n a = 1\n endelse\nendcase\n",
       "Type of end does not match statement (ENDCASE expected)."},
      {"break\n", "BREAK must be enclosed within a loop"},
      {"return, 1\n", "Return statement in procedures can't have values."},
      {"goto, nowhere\n", "Label is undefined: NOWHERE."},
      {"x = a +\ny = 1\n", "Syntax error."},
      {"a = {x: 1, inherits foo}\n", "Object class must be named."},
      {"a = {point, x: 1, 2}\n", "Conflicting or duplicate structure tag definition: <missing>."},
      {"f, _ref_extra=e\n", "Keyword _REF_EXTRA is not allowed when calling a routine."},
      {"a = [[[[[[[[[1]]]]]]]]]\n", "Only eight levels of variable concatenation are allowed."},
      {"pro ut_q\nend\n", "Procedure header must appear first and only once: UT_Q"},
  };
  for (const Case &cs : cases) {
    Compiled c = compile(cs.text);
    EXPECT_GT(c.errors, 0) << cs.text;
    KWO_MSG_ERRSTATE *es = KWO_MessageGlobalErrstate();
    ASSERT_NE(es, nullptr);
    // Looks for the text anywhere in the message, so whatever the message system puts around it
    // does not matter.
    EXPECT_NE(strstr(es->msg, cs.message), nullptr) << cs.text << " -> " << es->msg;
  }
  // errors go on being reported after the first syntax error of a unit
  Compiled c = compile("a = )\nb = 1\nc = (\n");
  // After the first bad line the parser must pick up again, accept the good second line and then
  // report the third.
  EXPECT_EQ(c.errors, 2);
  // Needs the main program's record, since the function header would be refused in any other unit.
  compile("function ut_f, x\n  return\nend\n", 0, true);
  EXPECT_NE(strstr(KWO_MessageGlobalErrstate()->msg, "Return statement in functions must have 1 value."), nullptr);
}

TEST_F(Compiler, ForLoopLinksSetupAndStep) {
  Compiled c = compile("for i = 0, 9 do begin\n if i eq 2 then continue\n if i eq 5 then break\nendfor\n");
  ASSERT_EQ(c.ok, 1);
  EXPECT_EQ(c.errors, 0);
  const Ins *init = c.find(OP_FOR_INIT), *next = c.find(OP_FOR_NEXT);
  ASSERT_TRUE(init && next);
  // The two loop instructions point at each other with distances counted from their own start, so
  // the two values differ only in sign.
  EXPECT_EQ(kwo_code_i32(c.at(*init), 4), (int32_t)(next->off - init->off));
  EXPECT_EQ(kwo_code_i32(c.at(*next), 4), -(int32_t)(next->off - init->off));
  EXPECT_EQ(c.rec->loop_count, 1);
  EXPECT_EQ((uint32_t)c.rec->loop_chain, init->off);
  // CONTINUE reaches the step, BREAK the instruction after it
  const Ins *cont = c.find(OP_JUMP, 0), *brk = c.find(OP_JUMP, 1);
  ASSERT_TRUE(cont && brk);
  EXPECT_EQ(cont->off + (uint32_t)kwo_code_i32(c.at(*cont), 4), next->off);
  // OP_FOR_NEXT takes 8 bytes here, so leaving the loop means landing 8 bytes behind its start.
  EXPECT_EQ(brk->off + (uint32_t)kwo_code_i32(c.at(*brk), 4), next->off + 8);
}

TEST_F(Compiler, CompoundAssignmentSequence) {
  Compiled c = compile("x[i] += y\n");
  ASSERT_EQ(c.ok, 1);
  // Three variables give four pushes: x is pushed once to be read and again to be stored into,
  // while i is pushed once. The kept subscript serves both uses, so a subscript with side effects
  // takes effect once.
  EXPECT_EQ(c.ops(), (std::vector<int>{OP_PUSH_LOCAL_SHORT, OP_PUSH_LOCAL_SHORT, OP_PUSH_LOCAL_SHORT,
                                       OP_SUBSCRIPT_KEEP, OP_ROTATE, OP_ADD, OP_PUSH_LOCAL_SHORT,
                                       OP_ASSIGN_SUBSCRIPT, OP_RETURN_END, OP_END}));
  EXPECT_EQ(c.at(*c.find(OP_SUBSCRIPT_KEEP))[1], 0);
  EXPECT_EQ(c.at(*c.find(OP_ASSIGN_SUBSCRIPT))[1], 1);
  EXPECT_EQ(c.at(*c.find(OP_ADD))[1], 1);
}

TEST_F(Compiler, ParenthesisedTargetStoresIntoVariable) {
  Compiled c = compile("(a)[1] = 5\n");
  ASSERT_EQ(c.ok, 1);
  // the fetch of a is blanked; a is pushed after the value and stored into
  std::vector<int> ops = c.ops();
  // OP_NOP4 has the same 4 bytes as the short push it replaces, so nothing behind it has to move.
  EXPECT_EQ(ops.front(), OP_NOP4);
  const Ins *st = c.find(OP_ASSIGN_SUBSCRIPT);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(c.find(OP_ROTATE), nullptr);
  // The sum is not a variable, so there is nothing to store back into, and the code keeps the
  // general form with OP_ROTATE.
  Compiled t = compile("(a+0)[1] = 5\n");
  EXPECT_NE(t.find(OP_ROTATE), nullptr);
}

TEST_F(Compiler, UnknownSystemVariableIsResolvedLater) {
  Compiled c = compile("!ut_no_such_sysvar = 3 & x = !ut_no_such_sysvar\n");
  ASSERT_EQ(c.ok, 1);
  EXPECT_EQ(c.errors, 0);
  const Ins *st = c.find(OP_ASSIGN_SYSVAR), *ld = c.find(OP_PUSH_SYSVAR);
  ASSERT_TRUE(st && ld);
  // A 1 in the second byte marks an unresolved reference: the pointer at offset 8 is then the
  // identifier of the name, as checked below.
  EXPECT_EQ(c.at(*st)[1], 1);
  EXPECT_EQ(c.at(*ld)[1], 1);
  KWO_IDENT *id = (KWO_IDENT *)kwo_code_ptr(c.at(*st), 8);
  EXPECT_STREQ(id->name, "!UT_NO_SUCH_SYSVAR");
  // The counterpart of the nine-level literal in CompileErrorMessages, which is refused.
  Compiled e = compile("a = [[[[[[[[1]]]]]]]]\n");  // eight levels are allowed
  EXPECT_EQ(e.errors, 0);
}

TEST_F(Compiler, DepthIsTracked) {
  Compiled c = compile("x = [1, 2, 3] + 4\n");
  ASSERT_EQ(c.ok, 1);
  // The three elements are on the stack together. The concatenation leaves one, and adding 4
  // brings the depth back to 2, so the maximum stays at 3.
  EXPECT_EQ(KWO_CompileState.depth_max, 3);
}

// ---- emission helpers ----------------------------------------------------------------------

TEST_F(Compiler, JumpChainsArePatched) {
  PROBLK *rec = KWO_ProgramBlockAlloc();
  memset(rec, 0, sizeof *rec);
  rec->last_line_file = -1;
  KWO_CompileState.routine = rec;
  KWO_CompileState.stmt_pending = 0;
  // The bytes emitted here are no real program, so the compiler's stack depth is not tracked.
  KWO_CompileState.depth_on = 0;
  uint8_t pad[1] = {OP_POP};
  // Moves the first jump away from offset 0, because 0 stands for the end of a chain.
  KWO_CodeEmit(pad, 1, 1, rec);
  uint32_t head = 0;
  uint32_t j1 = KWO_CodeEmitJump(&head);
  KWO_CodeEmit(pad, 1, 1, rec);
  uint32_t j2 = KWO_CodeEmitJump(&head);
  EXPECT_EQ(head, j2);
  // Until the target is known, the distance field of a jump holds the offset of the previous jump
  // in the chain, and head holds the latest. Patching follows these links and replaces each with
  // the distance from that jump to the target.
  EXPECT_EQ(kwo_code_u32(rec->code + j2, 4), j1);
  EXPECT_EQ(kwo_code_u32(rec->code + j1, 4), 0u);
  uint32_t target = (uint32_t)rec->code_len;
  KWO_CodeJumpChainPatch(head, target);
  EXPECT_EQ(kwo_code_i32(rec->code + j1, 4), (int32_t)(target - j1));
  EXPECT_EQ(kwo_code_i32(rec->code + j2, 4), (int32_t)(target - j2));
  std::vector<uint8_t> before(rec->code, rec->code + rec->code_len);
  KWO_CodeJumpChainPatch(0, target);  // an empty chain changes nothing
  EXPECT_EQ(before, std::vector<uint8_t>(rec->code, rec->code + rec->code_len));
}

TEST_F(Compiler, CancelledCodeBecomesNops) {
  PROBLK *rec = KWO_ProgramBlockAlloc();
  memset(rec, 0, sizeof *rec);
  rec->last_line_file = -1;
  KWO_CompileState.routine = rec;
  KWO_CompileState.stmt_pending = 0;
  KWO_CompileState.depth_on = 0;
  std::vector<uint8_t> fill(700, OP_POP);
  KWO_CodeEmit(fill.data(), 700, 700, rec);
  KWO_REFVAL ref{};
  // The stretch has 600 bytes, but an OP_NOP stores its length in one byte, so it takes three: 255
  // + 255 + 90, at 50, 305 and 560.
  ref.cancel_start = 50;
  ref.cancel_end = 650;
  ref.c_name = KWO_IdentHash("UT_CANCELLED", 0, 0, MSG_RET, nullptr);
  KWO_CodeCancel(&ref);
  // The code keeps its length and the bytes from 650 on stay where they are, so offsets already
  // recorded remain valid.
  EXPECT_EQ(rec->code_len, 700);
  const uint8_t *p = rec->code + 50;
  EXPECT_EQ(p[0], OP_NOP);
  EXPECT_EQ(p[1], 255);
  EXPECT_EQ(p[255], OP_NOP);
  EXPECT_EQ(p[256], 255);
  EXPECT_EQ(p[510], OP_NOP);
  EXPECT_EQ(p[511], 90);
  EXPECT_EQ(rec->code[650], OP_POP);
  EXPECT_EQ(ref.name, ref.c_name);
  // Cancelling makes the plain variable name the reference again and clears the range, so the same
  // stretch is not cancelled a second time.
  EXPECT_EQ(ref.cancel_start, 0u);
  // a stretch at the end of the code is simply dropped; a short one is NOPn
  KWO_REFVAL tail{};
  tail.cancel_start = 690;
  tail.cancel_end = 700;
  tail.c_name = ref.c_name;
  KWO_CodeCancel(&tail);
  EXPECT_EQ(rec->code_len, 690);
  KWO_REFVAL small{};
  // Three bytes in the middle of the code fit a single fixed-length OP_NOP3.
  small.cancel_start = 660;
  small.cancel_end = 663;
  small.c_name = ref.c_name;
  KWO_CodeCancel(&small);
  EXPECT_EQ(rec->code[660], OP_NOP3);
}

// ---- decoded forms' constant pool ----------------------------------------------------------

// A constant cell as code holds it, every byte first set to fill: the padding
// and the bytes after a short value are whatever the writer left there.
KWO_VARIABLE const_cell(UCHAR fill, UCHAR type, UCHAR flags, const void *value, size_t size) {
  // Just size bytes of the value are copied, so the rest of the union keeps the fill. A size of 0
  // leaves all of it to the caller, as the string cells below need.
  KWO_VARIABLE v;
  std::memset(&v, fill, sizeof v);
  v.type = type;
  v.flags = flags;
  v.flags2 = 0;
  std::memcpy(&v.value, value, size);
  return v;
}

TEST_F(Compiler, ConstantPoolKeyIsTheValueNotThePadding) {
  using kwo_decoded::build::const_key;
  using kwo_decoded::build::ConstKeyHash;
  const KWO_INT one_i = 1, two_i = 2;
  const KWO_LONG one_l = 1;
  const double half = 0.5;
  const UCHAR b = 7;
  const KWO_HVID id = 3;
  // a string descriptor has padding of its own, between stype and s
  char text[] = "ab";
  KWO_VARIABLE s1 = const_cell(0x00, TYP_STRING, 0, text, 0), s2 = const_cell(0xA5, TYP_STRING, 0, text, 0);
  // The descriptor is set member by member, so the gap between stype and s keeps its two different
  // fills, 0x00 and 0xA5.
  for (KWO_VARIABLE *s : {&s1, &s2}) {
    s->value.str.slen = 2;
    s->value.str.stype = 0;
    s->value.str.s = text;
  }
  // In the equal pairs the two fills differ, so a key made from raw bytes would tell them apart.
  // The unequal pairs share a fill and differ in value, type or flags alone; INT 1 and LONG 1 hold
  // the same number.
  struct Case {
    const char *name;
    KWO_VARIABLE a, b;
    bool same;
  } cases[] = {
      {"INT 1", const_cell(0x00, TYP_INT, 0, &one_i, sizeof one_i), const_cell(0xFF, TYP_INT, 0, &one_i, sizeof one_i), true},
      {"BYTE 7", const_cell(0x11, TYP_BYTE, 0, &b, 1), const_cell(0xEE, TYP_BYTE, 0, &b, 1), true},
      {"DOUBLE 0.5", const_cell(0x00, TYP_DOUBLE, 0, &half, 8), const_cell(0x5A, TYP_DOUBLE, 0, &half, 8), true},
      {"OBJREF", const_cell(0x00, TYP_OBJREF, 0, &id, sizeof id), const_cell(0x77, TYP_OBJREF, 0, &id, sizeof id), true},
      {"STRING", s1, s2, true},
      {"INT 1 and 2", const_cell(0x00, TYP_INT, 0, &one_i, 2), const_cell(0x00, TYP_INT, 0, &two_i, 2), false},
      {"INT and LONG 1", const_cell(0x00, TYP_INT, 0, &one_i, 2), const_cell(0x00, TYP_LONG, 0, &one_l, 4), false},
      {"flags", const_cell(0x00, TYP_INT, 0, &one_i, 2), const_cell(0x00, TYP_INT, VAR_TEMPORARY, &one_i, 2), false},
  };
  for (const Case &c : cases) {
    const bool same = const_key(c.a) == const_key(c.b);
    EXPECT_EQ(same, c.same) << c.name;
    // Equal keys must hash alike or the pool would hold a constant twice. Unequal keys may share a
    // hash, so nothing is checked for them.
    if (c.same) {
      EXPECT_EQ(ConstKeyHash{}(const_key(c.a)), ConstKeyHash{}(const_key(c.b))) << c.name;
    }
  }
}

}  // namespace
