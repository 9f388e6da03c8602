// CD: reads and changes the working directory.
#include "kwo.h"
#include "runtime/areas.h"

namespace {

// Takes an optional directory argument and the CURRENT keyword, and either may be given without
// the other. CURRENT is stored before the directory changes, so CD with both returns the directory
// that was left. Errors are raised with MSG_LONGJMP, so a bad argument ends the call before any
// change.
void cd(int argc, KWO_VARIABLE *argv[], char *argk) {
  struct KW_RESULT {
    int free_required;
    int current_there;
    KWO_VARIABLE *current;
  } kw{};
  static KWO_KWDEF table[] = {
      {"CURRENT", 0, 1, KWO_KWF_OUTPUT, (int *)KWO_KW_OFFSETOF(current_there), KWO_KW_OFFSETOF(current)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[1] = {nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  // The directory text is taken before anything changes.
  const char *dir = nullptr;
  if (n >= 1) {
    KWO_VARIABLE *v = plain[0];
    if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
    if (v->flags & VAR_ARRAY) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
    // An empty string may have a null text pointer and is passed on as "".
    dir = v->value.str.s ? v->value.str.s : "";
  }
  if (kw.current_there && kw.current) {
    char wd[KWO_PATH_BUFSIZE];
    KWO_FileOpGetWorkingDir(wd, MSG_LONGJMP);
    KWO_VarCopy(KWO_StrToSTRING(wd), kw.current);
  }
  if (n >= 1) {
    char out[KWO_PATH_BUFSIZE];
    KWO_FileOpSetWorkingDirNotify(dir, out, MSG_LONGJMP, nullptr, 1);
  }
}

KWO_SYSFUN_DEF2 g_procedures[] = {
    {(KWO_SYSRTN_GENERIC)cd, "CD", 0, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};

}  // namespace

// The table length is computed, so a new routine needs only its entry.
void kwo_register_fileops_routines(void) {
  KWO_SysRtnAdd(g_procedures, 0, (int)(sizeof g_procedures / sizeof g_procedures[0]));
}
