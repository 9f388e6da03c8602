// The runtime program: starts the core in runtime mode and runs a save file
// or one statement given with -e, then shuts the interpreter down. It has
// no window; refusals go to standard error as "kwort_admin: <text>" and end
// the program with status 0.
#include <strings.h>

#include <cstdio>
#include <string>

#include "kwo.h"

namespace {

int refuse(const char *text) {
  std::fprintf(stderr, "kwort_admin: %s\n", text);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  uint32_t options = 0;
  char *rt_file = nullptr;
  char *statement = nullptr;
  const char *err = KWO_CmdLineProcess(&argc, argv, &options, &rt_file, &statement);
  KWO_InitInternalThroughPref();
  if (err) return refuse(err);
  if (const char *unknown = KWO_CmdLineCheckUnknown(argc, argv)) return refuse(unknown);
  std::string save_file = rt_file ? rt_file : "";
  if (!statement) {
    options |= KWO_INIT_RUNTIME;
    if (argc > 2) return refuse("Too many arguments specified.");
    if (argc == 2) {
      if (!save_file.empty() && strcasecmp(save_file.c_str(), argv[1]) != 0)
        return refuse("Only one savefile can be specified.");
      save_file = argv[1];
    }
    if (save_file.empty()) {
      KWO_STRING *pref = KWO_PrefValueKWO_WINRT_FILE();
      if (pref && pref->slen > 0 && pref->s) {
        char expanded[1025];
        if (KWO_FillPathExpandSingle(pref->s, expanded) && expanded[0]) save_file = expanded;
      }
    }
    if (save_file.empty()) return refuse("No runtime save file specified.");
  }
  KWO_INIT_OPTIONS init{};
  init.options = options | 0x41004;
  if (!KWO_InitializeInternal(&init, 0, 0)) return refuse("Unable to initialize KWO.");
  KWO_SetWait(1, 0);
  KWO_SetWait(2, 0);
  if (statement) KWO_ExecuteCommandFromCmdLine(statement);
  else KWO_RuntimeExec(save_file.c_str());
  return KWO_Cleanup(1);
}
