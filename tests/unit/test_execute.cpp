// Calls into the interpreter from native code (by name and through a call
// record), with the interpreter state they must leave as they found it, and
// compiling units from text given to the scanner.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kwo.h"

namespace {

int g_native_status = -1;  // what the last native call answered

// Built-in procedure NATIVE_CALL_TEST, name [, argument]: calls the named
// compiled function with the argument through KWO_CallRoutineByString and
// stores the result in the argument.
void native_call_test(int argc, KWO_VARIABLE *argv[], char *) {
  std::string name(KWO_VarGetString(argv[0]));
  KWO_VARIABLE *res = nullptr;
  g_native_status = KWO_CallRoutineByString(name.c_str(), &res, argc - 1, argv + 1, nullptr, 0);
  if (res && argc > 1) {
    KWO_VarCopy(res, argv[1]);
  } else if (res) {
    KWO_Deltmp(res);
  }
}

// Built-in procedure RECORD_CALL_TEST, name, argument: calls the named
// compiled function through a call record twice (the record is reused) and
// stores the sum of both results in the argument.
void record_call_test(int, KWO_VARIABLE *argv[], char *) {
  KWO_CALL_RECORD rec;
  std::memset(&rec, 0, sizeof rec);
  rec.is_function = 1;
  rec.argc = 1;
  rec.name = KWO_IdentHash(KWO_VarGetString(argv[0]), 0, KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr);
  rec.argv = argv + 1;
  double sum = 0;
  for (int i = 0; i < 2; i++) {
    rec.result = nullptr;
    KWO_InterpCallFromSysproc(&rec);
    sum += KWO_DoubleScalar(rec.result);
    KWO_Deltmp(rec.result);
  }
  KWO_VARIABLE *t = KWO_GettmpDouble(sum);
  KWO_VarCopy(t, argv[1]);
}

KWO_SYSFUN_DEF2 test_procedures[] = {
    {(KWO_SYSRTN_GENERIC)native_call_test, "NATIVE_CALL_TEST", 1, 2, 0, nullptr},
    {(KWO_SYSRTN_GENERIC)record_call_test, "RECORD_CALL_TEST", 2, 2, 0, nullptr},
};

class NativeCall : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
    ASSERT_TRUE(KWO_Initialize(&opts));
    KWO_SysRtnAdd(test_procedures, 0, 2);
    const char *units =
        "function nc_twice, x, plus=plus\n"
        "  if n_elements(plus) eq 0 then plus = 0\n"
        "  return, 2 * x + plus\n"
        "end\n"
        "pro nc_bump, x\n"
        "  x = x + 1\n"
        "end\n"
        "function nc_fail, x\n"
        "  message, 'nc_fail failed'\n"
        "  return, 0\n"
        "end\n"
        "function nc_retall, x\n"
        "  retall\n"
        "end\n";
    KWO_ScanSetText(units);
    for (int i = 0; i < 4; i++) ASSERT_EQ(KWO_CompileUnit(), 1) << "unit " << i;
    EXPECT_EQ(KWO_CompileUnit(), 2) << "no further unit";
    KWO_ScanSetText(nullptr);
  }

  // The interpreter state a call must leave as it was.
  struct State {
    KWO_FRAME *frame = KWO_FrameCurrent;
    KWO_VARIABLE **sp = KWO_InterpSP;
    KWO_INTERP_STACK *segment = KWO_InterpStackCurrent;
    KWO_UINT run_state = KWO_InterpRunState;
    void *jump_target = KWO_MessageGJE();
  };
  static void expect_same(const State &a) {
    State b;
    EXPECT_EQ(a.frame, b.frame);
    EXPECT_EQ(a.sp, b.sp);
    EXPECT_EQ(a.segment, b.segment);
    EXPECT_EQ(a.run_state, b.run_state);
    EXPECT_EQ(a.jump_target, b.jump_target);
  }
};

TEST_F(NativeCall, CompiledAndBuiltinFunctions) {
  State before;
  KWO_VARIABLE *x = KWO_GettmpLong(20);
  KWO_VARIABLE *argv[2] = {x, KWO_GettmpLong(2)};
  KWO_VARIABLE *res = nullptr;
  ASSERT_EQ(KWO_CallRoutineByString("nc_twice", &res, 1, argv, nullptr, 0), 0);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(res->type, TYP_LONG);
  EXPECT_EQ(res->value.l, 40);
  EXPECT_TRUE(res->flags & VAR_TEMPORARY) << "the result is the caller's temporary";
  KWO_Deltmp(res);
  // a keyword string: an empty entry for the positional argument, then PLUS
  char argk[] = "\0PLUS";
  res = nullptr;
  ASSERT_EQ(KWO_CallRoutineByString("NC_TWICE", &res, 2, argv, argk, 0), 0);
  EXPECT_EQ(res->value.l, 42);
  KWO_Deltmp(res);
  // a built-in function by name
  KWO_VARIABLE *arr = KWO_GettmpLong(7);
  res = nullptr;
  ASSERT_EQ(KWO_CallRoutineByString("n_elements", &res, 1, &arr, nullptr, 0), 0);
  EXPECT_EQ(KWO_Long64Scalar(res), 1);
  KWO_Deltmp(res);
  KWO_Deltmp(arr);
  KWO_Deltmp(argv[0]);
  KWO_Deltmp(argv[1]);
  expect_same(before);
}

TEST_F(NativeCall, ProcedureChangesItsArgument) {
  State before;
  KWO_VARIABLE *v = KWO_GettmpLong(5);
  ASSERT_EQ(KWO_CallRoutineByString("nc_bump", nullptr, 1, &v, nullptr, 0), 0);
  EXPECT_EQ(v->value.l, 6);
  KWO_Deltmp(v);
  expect_same(before);
}

TEST_F(NativeCall, ProcedureFallbackGivesNull) {
  KWO_VARIABLE *v = KWO_GettmpLong(1);
  KWO_VARIABLE *res = nullptr;
  // without the fallback the name is looked for among functions only
  EXPECT_NE(KWO_CallRoutineByStringEx("nc_bump", &res, 1, &v, nullptr, 0, 0), 0);
  EXPECT_EQ(v->value.l, 1);
  res = nullptr;
  ASSERT_EQ(KWO_CallRoutineByStringEx("nc_bump", &res, 1, &v, nullptr, 0, 1), 0);
  EXPECT_EQ(v->value.l, 2);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(res->type, TYP_UNDEFINED);
  EXPECT_TRUE(res->flags & VAR_NULL);
  KWO_Deltmp(res);
  KWO_Deltmp(v);
}

TEST_F(NativeCall, ErrorsWithoutOuterRecoveryReturnTheJumpCode) {
  struct Case {
    const char *name;
    int argc;
    bool keyword;
    int want_code;  // message code left in the error state
  };
  const Case cases[] = {
      {"nc_fail", 1, false, 0},                 // MESSAGE inside the called function
      {"n_elements", 2, false, KWO_M_WRGNUMARGS},      // built-in with too many arguments
      {"n_elements", 1, true, KWO_M_KEYWORD_ILLEGAL},  // keywords to a built-in without them
      {"nc_no_such_fn_q", 1, false, KWO_M_UFUNC_UNDEF},  // called as a function
  };
  for (const Case &c : cases) {
    State before;
    KWO_VARIABLE *v = KWO_GettmpDouble(4.0);
    KWO_VARIABLE *argv[2] = {v, v};
    char argk[] = "KW";
    KWO_VARIABLE *res = nullptr;
    int code = KWO_CallRoutineByString(c.name, &res, c.argc, argv, c.keyword ? argk : nullptr, 0);
    EXPECT_EQ(code & 0xFFFF, 2) << c.name;
    EXPECT_EQ(res, nullptr) << c.name;
    if (c.want_code) {
      EXPECT_EQ(KWO_MessageLastError()->code, c.want_code) << c.name;
    }
    KWO_Deltmp(v);
    expect_same(before);
  }
}

TEST_F(NativeCall, RetallThroughNativeCodeReturnsItsCode) {
  State before;
  KWO_VARIABLE *v = KWO_GettmpLong(1);
  KWO_VARIABLE *res = nullptr;
  int code = KWO_CallRoutineByString("nc_retall", &res, 1, &v, nullptr, 0);
  EXPECT_EQ(code & 0xFFFF, 6);
  KWO_Deltmp(v);
  expect_same(before);
}

TEST_F(NativeCall, CallsFromBuiltinRoutinesNest) {
  // language -> NATIVE_CALL_TEST -> NC_TWICE, and the reused call record
  ASSERT_EQ(KWO_ExecuteStr("nc_v = 21 & native_call_test, 'nc_twice', nc_v & "
                           "record_call_test, 'nc_twice', nc_v & nc_ok = nc_v eq 168"),
            1);
  KWO_VARIABLE *ok = KWO_GetVarAddr("NC_OK");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(KWO_Long64Scalar(ok), 1);
  EXPECT_EQ(g_native_status, 0);
}

TEST_F(NativeCall, ErrorInCallbackGoesToTheLanguageCaller) {
  // The error inside NC_FAIL passes the built-in routines and is caught by
  // the CATCH of the routine that called them; the statement after the
  // failing call never runs.
  const char *units =
      "function nc_catcher, how\n"
      "  catch, err\n"
      "  if err ne 0 then begin\n"
      "    catch, /cancel\n"
      "    return, !error_state.msg\n"
      "  endif\n"
      "  v = 1\n"
      "  if how eq 0 then native_call_test, 'nc_fail', v $\n"
      "  else record_call_test, 'nc_fail', v\n"
      "  return, 'not reached'\n"
      "end\n";
  KWO_ScanSetText(units);
  ASSERT_EQ(KWO_CompileUnit(), 1);
  KWO_ScanSetText(nullptr);
  for (int how = 0; how < 2; how++) {
    State before;
    std::string stmt = "nc_msg = nc_catcher(" + std::to_string(how) + ")";
    ASSERT_EQ(KWO_ExecuteStr(stmt.c_str()), 1);
    KWO_VARIABLE *msg = KWO_GetVarAddr("NC_MSG");
    ASSERT_NE(msg, nullptr);
    EXPECT_NE(std::string(KWO_VarGetString(msg)).find("nc_fail failed"), std::string::npos) << how;
    expect_same(before);
  }
}

// A statement string that holds a NUL byte (native code can make one) is
// refused whole, with the message of every reader of program text, quietly
// when asked; nothing of it is compiled.
TEST_F(NativeCall, ExecuteRefusesAStringHoldingANul) {
  static const char text[] = "nc_nul = 5\0 & nc_nul = 6";
  for (int quiet = 0; quiet < 2; quiet++) {
    KWO_MessageResetSysvErrorState();
    KWO_VARIABLE *s = KWO_StrToSTRING("");
    KWO_StrStoreStatic(&s->value.str, 1, text, sizeof text - 1);
    UCHAR *code = reinterpret_cast<UCHAR *>(1);
    KWO_ExecuteCompile(s, &code, quiet);
    EXPECT_EQ(code, nullptr) << quiet;
    EXPECT_STREQ(KWO_MessageLastError()->msg, "Program text contains a NUL byte (at byte 11 of the line).") << quiet;
    KWO_Deltmp(s);
  }
  EXPECT_EQ(KWO_GetVarAddr("NC_NUL"), nullptr);
}

TEST_F(NativeCall, CompileUnitFromTextReportsErrors) {
  KWO_ScanSetText("pro nc_bad & x = ( & end");
  EXPECT_EQ(KWO_CompileUnit(), 0);
  KWO_ScanSetText(nullptr);
  KWO_ScanSetText("pro nc_q & nc_q_ran = 7 & end");
  EXPECT_EQ(KWO_CompileUnit(), 1);
  KWO_ScanSetText(nullptr);
  EXPECT_EQ(KWO_CallRoutineByString("nc_q", nullptr, 0, nullptr, nullptr, 0), 0);
}

}  // namespace
