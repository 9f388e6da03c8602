// Language routines of the executive area: COMMAND_LINE_ARGS, KWONOTIFY,
// JOURNAL, RECALL_COMMANDS and DEFINE_KEY.
#include <cstring>

#include "runtime/areas.h"
#include "runtime/exec_int.h"

namespace kwo_exec {
void journal_routine(int argc, KWO_VARIABLE *argv[], bool all_given, int all);
void define_key_flag();
int rline_flags();
}  // namespace kwo_exec

namespace {

KWO_VARIABLE *command_line_args(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int count_there;
    KWO_VARIABLE *count;
  } kw{};
  static KWO_KWDEF table[] = {
      {"COUNT", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, (int *)KWO_KW_OFFSETOF(count_there), KWO_KW_OFFSETOF(count)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[1];
  KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  char **args = nullptr;
  int n = KWO_CmdLineUserArgs(&args);
  if (kw.count_there && kw.count) {
    KWO_ALLTYPES v;
    v.l = n;
    KWO_StoreScalar(kw.count, TYP_LONG, &v);
  }
  if (kw.free_required) KWO_KWFree();
  if (n == 0) return KWO_StrToSTRING("");
  KWO_VARIABLE *res = nullptr;
  auto *s = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, n, 1, &res));
  for (int i = 0; i < n; i++) KWO_StrStore(&s[i], args[i]);
  return res;
}

KWO_VARIABLE *kwonotify(int argc, KWO_VARIABLE *argv[], char *argk) {
  if (!KWO_UicbHaveKWONotify()) return KWO_GettmpLong64(0);
  KWO_VARIABLE *id = argv[0];
  if (id->type != TYP_STRING || (id->flags & VAR_NOT_SCALAR) || id->value.str.slen == 0)
    KWO_Message(KWO_M_KWONOTIFY_BADID, MSG_LONGJMP);
  for (int i = 1; i < argc && i < 3; i++) {
    KWO_VARIABLE *v = argv[i];
    if ((v->flags & VAR_NOT_SCALAR) || v->type == TYP_STRUCT || v->type == TYP_POINTER || v->type == TYP_OBJREF)
      KWO_Message(KWO_M_KWONOTIFY_UNSUPPORTED_DATATYPE, MSG_LONGJMP, i);
  }
  int64_t r = KWO_UicbKWONotify(id->value.str.s, argc > 1 ? argv[1] : nullptr, argc > 2 ? argv[2] : nullptr);
  return KWO_GettmpLong64(r);
}

void journal(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int all_there;
    int all;
  } kw{};
  static KWO_KWDEF table[] = {
      {"ALL", TYP_LONG, 1, 0, (int *)KWO_KW_OFFSETOF(all_there), KWO_KW_OFFSETOF(all)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[1];
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  try {
    kwo_exec::journal_routine(n, plain, kw.all_there != 0, kw.all);
  } catch (...) {
    if (kw.free_required) KWO_KWFree();
    throw;
  }
  if (kw.free_required) KWO_KWFree();
}

KWO_VARIABLE *recall_commands(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int ts;
  } kw{};
  static KWO_KWDEF table[] = {
      {"TIMESTAMP", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF(ts)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_KWProcessByOffset(argc, argv, argk, table, nullptr, 1, &kw);
  if (kw.free_required) KWO_KWFree();
  KWO_RlineCommit();
  return KWO_RbufGetCommands(kw.ts);
}

void define_key(int argc, KWO_VARIABLE *argv[], char *argk) {
  kwo_exec::define_key_flag();
  KWO_UicbRlineSetFkey(argc, argv, argk, kwo_exec::rline_flags());
}

KWO_SYSFUN_DEF2 g_functions[] = {
    {(KWO_SYSRTN_GENERIC)command_line_args, "COMMAND_LINE_ARGS", 0, 0, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)kwonotify, "KWONOTIFY", 1, 3, 0, nullptr},
    {(KWO_SYSRTN_GENERIC)recall_commands, "RECALL_COMMANDS", 0, 0, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {(KWO_SYSRTN_GENERIC)journal, "JOURNAL", 0, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)define_key, "DEFINE_KEY", 0, 2, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};

}  // namespace

extern "C" void kwo_register_exec_routines(void) {
  KWO_SysRtnAdd(g_functions, 1, (int)(sizeof g_functions / sizeof g_functions[0]));
  KWO_SysRtnAdd(g_procedures, 0, (int)(sizeof g_procedures / sizeof g_procedures[0]));
}
