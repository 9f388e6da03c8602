// Command-line options of the library, the statement entry points for hosts,
// the interrupt poll and shutdown.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kwo/winloop.h"
#include "runtime/exec_int.h"
#include "runtime/longjump.h"
#include "strings/pref_int.h"

namespace {

std::vector<std::string> g_user_args;
std::vector<char *> g_user_argv;
std::vector<std::pair<std::string, std::string>> g_pref_options;
std::string g_pref_file;
std::string g_save_file;
std::string g_statement;
char g_errbuf[120];
bool g_cleanup_done = false;
bool g_failure_status = false;

// Ends the life of the compiled-code state: the frames go back to the main
// level and are freed, the main program record and the frame globals are
// marked invalid and dropped, and the user-routine trees are emptied and
// dropped, so that nothing can run compiled code any more. At the
// process's end a heap whose release no program can see is left as it is.
void retire_program_state(bool exiting) {
  if (KWO_FrameCurrent && KWO_FrameMain && KWO_FrameCurrent != KWO_FrameMain) {
    try {
      KWO_InterpSP = KWO_InterpUnwindTo(nullptr, KWO_InterpSP);
    } catch (...) {
      // a frame of a native caller still running: its frames stay as they are
    }
  }
  if (KWO_FrameMain) {
    if (exiting) KWO_HeapLeaveAtExit();
    KWO_MainVarsDelete();
    KWO_FRAME *f = KWO_FrameMain;
    KWO_FrameMain = nullptr;
    if (KWO_FrameCurrent == f) {
      KWO_FrameCurrent = nullptr;
      f->routine = nullptr;
      if (f->locals_separate) KWO_MemFree(f->locals);
      f->locals = nullptr;
      f->n_locals = 0;
      if (f->block_owner) KWO_MemFree(f->block);
    }
  }
  KWO_FrameCurrent = nullptr;
  KWO_MainProgram.name = nullptr;
  KWO_MainProgram.code_len = 0;
  KWO_RBTREE **trees[] = {&KWO_RBtreeUserProcedures, &KWO_RBtreeUserFunctions};
  for (KWO_RBTREE **t : trees) {
    if (!*t) continue;
    KWO_RBTREE *tree = *t;
    *t = nullptr;
    KWO_RBtreeDestroy(
        tree,
        [](void *value, void *) {
          auto *rec = static_cast<PROBLK *>(value);
          if (rec && rec != &KWO_MainProgram) KWO_ProgramBlockFree(rec);
        },
        nullptr);
  }
}

void add_user_arg(const char *a) {
  g_user_args.emplace_back(a);
  g_user_argv.clear();
  for (auto &s : g_user_args) g_user_argv.push_back(s.data());
}

// Entries of a preference file named with -pref ("NAME : value" lines, "#"
// comments), kept below the name/value options of the command line.
std::vector<std::pair<std::string, std::string>> g_pref_file_entries;

std::string trim(const std::string &t) {
  size_t a = t.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = t.find_last_not_of(" \t\r\n");
  return t.substr(a, b - a + 1);
}

void read_pref_file(const std::string &path) {
  FILE *fp = std::fopen(path.c_str(), "r");
  if (!fp) return;
  char line[4096];
  while (std::fgets(line, sizeof line, fp)) {
    std::string l = trim(line);
    if (l.empty() || l[0] == '#') continue;
    size_t c = l.find(':');
    if (c == std::string::npos) continue;
    std::string name = trim(l.substr(0, c));
    for (auto &ch : name) ch = (char)std::toupper((unsigned char)ch);
    g_pref_file_entries.emplace_back(name, trim(l.substr(c + 1)));
  }
  std::fclose(fp);
}

const char *errf(const char *fmt, const char *arg) {
  std::snprintf(g_errbuf, sizeof g_errbuf, fmt, arg);
  return g_errbuf;
}

}  // namespace

namespace kwo_exec {

// A preference as given on the command line (options, then the -pref file),
// else its environment variable, else dflt.
static const char *cmdline_value(const char *name, const char *dflt) {
  for (auto it = g_pref_options.rbegin(); it != g_pref_options.rend(); ++it)
    if (strcasecmp(it->first.c_str(), name) == 0) return it->second.c_str();
  for (auto it = g_pref_file_entries.rbegin(); it != g_pref_file_entries.rend(); ++it)
    if (strcasecmp(it->first.c_str(), name) == 0) return it->second.c_str();
  const char *env = std::getenv(name);
  if (env) return env;
  return dflt;
}

const char *pref_text(const char *name, const char *dflt) {
  // Once loaded, the preference database gives the effective value.
  if (const char *v = kwo_pref::effective_text(name)) return v;
  return cmdline_value(name, dflt);
}

int pref_int(const char *name, int dflt) {
  const char *v = pref_text(name, nullptr);
  if (!v || !*v) return dflt;
  if (!strcasecmp(v, "true") || !strcasecmp(v, "yes")) return 1;
  if (!strcasecmp(v, "false") || !strcasecmp(v, "no")) return 0;
  return std::atoi(v);
}

}  // namespace kwo_exec

extern "C" {

const char *KWO_CmdLinePrefValue(const char *name) { return kwo_exec::cmdline_value(name, nullptr); }

int KWO_CmdLineUserArgs(char ***args) {
  if (args) *args = g_user_argv.empty() ? nullptr : g_user_argv.data();
  return (int)g_user_args.size();
}

const char *KWO_CmdLineProcess(int *argc, char **argv, uint32_t *options, char **save_file, char **statement) {
  if (options) *options = 0;
  if (save_file) *save_file = nullptr;
  if (statement) *statement = nullptr;
  if (!argc || !argv) return nullptr;
  std::vector<char *> keep;
  if (*argc > 0) keep.push_back(argv[0]);
  bool seen_e = false, seen_rt = false;
  uint32_t opts = 0;
  for (int i = 1; i < *argc; i++) {
    const char *a = argv[i];
    auto is = [&](const char *name) { return std::strcmp(a, name) == 0; };
    auto with_value = [&](const char *name, const char **value) -> int {
      size_t n = std::strlen(name);
      if (std::strncmp(a, name, n) != 0) return 0;
      if (a[n] == '\0') {
        *value = nullptr;
        return 1;
      }
      if (a[n] == '=') {
        *value = a + n + 1;
        return 1;
      }
      return 0;
    };
    const char *value = nullptr;
    // Options that take no "=" value but were given one.
    static const char *plain[] = {"-arg", "-args", "-e", "-quiet", "-noruntimeicon", "-32", "-classic"};
    for (const char *p : plain) {
      size_t n = std::strlen(p);
      if (std::strncmp(a, p, n) == 0 && a[n] == '=') return errf("%s option does not accept the '=' syntax.", p);
    }
    if (is("-arg")) {
      if (i + 1 >= *argc) return "-arg must be followed by a user argument.";
      add_user_arg(argv[++i]);
    } else if (is("-args")) {
      for (i++; i < *argc; i++) add_user_arg(argv[i]);
    } else if (is("-e")) {
      if (i + 1 >= *argc) return "-e must be followed by an KWO statement argument.";
      g_statement = argv[++i];
      seen_e = true;
    } else if (with_value("-pref", &value)) {
      g_pref_file = value ? value : "kwo.pref";
      read_pref_file(g_pref_file);
      KWO_PrefSetCmdLineFile(g_pref_file.c_str());
    } else if (is("-quiet")) {
      opts |= KWO_INIT_QUIET;
    } else if (is("-noruntimeicon")) {
      opts |= 0x1000000;  // the runtime host's window gets no taskbar button
    } else if (with_value("-rt", &value)) {
      opts |= KWO_INIT_RUNTIME;
      g_save_file = value ? value : "runtime.sav";
      seen_rt = true;
    } else if (is("-32") || is("-classic")) {
      // accepted and ignored
    } else if ((std::strncmp(a, "-KWO_", 5) == 0 || std::strncmp(a, "-kwo_", 5) == 0) && !std::strchr(a, '=')) {
      if (i + 1 >= *argc) return errf("%s preference option must be followed by a value argument.", a);
      std::string name(a + 1);
      for (auto &c : name) c = (char)std::toupper((unsigned char)c);
      g_pref_options.emplace_back(name, argv[++i]);
      KWO_PrefAddCmdLineOption(name.c_str(), argv[i]);
    } else {
      keep.push_back(argv[i]);
    }
  }
  int n = (int)keep.size();
  for (int i = 0; i < n; i++) argv[i] = keep[i];
  if (n < *argc) argv[n] = nullptr;
  *argc = n;
  if (seen_e && seen_rt) return "The -e and -rt options are mutually exclusive.";
  if (seen_e && n > 1) return "-e option cannot be specified with batch files";
  if (seen_e) opts &= ~(uint32_t)KWO_INIT_RUNTIME;
  if (options) *options = opts;
  if (save_file && seen_rt) *save_file = g_save_file.data();
  if (statement && seen_e) *statement = g_statement.data();
  return nullptr;
}

const char *KWO_CmdLineCheckUnknown(int argc, char **argv) {
  for (int i = 1; i < argc; i++)
    if (argv[i] && argv[i][0] == '-') return errf("%s option not recognized.", argv[i]);
  return nullptr;
}

int KWO_Execute(int count, char **statements) {
  try {
    return KWO_Executive(KWO_EXEC_STRINGS, count, statements);
  } catch (...) {
    return 0;
  }
}

int KWO_ExecuteStr(const char *statement) {
  char *s = const_cast<char *>(statement);
  return KWO_Execute(1, &s);
}

int KWO_ExecuteStr2(const char *statement, int *exit_out) {
  int r = KWO_ExecuteStr(statement);
  if (exit_out) *exit_out = KWO_ExecRequest == KWO_REQ_LEAVE ? 1 : 0;
  return r;
}

int KWO_ExecuteCommandFromCmdLine(const char *statement) {
  KWO_STARTUP_FLAGS |= KWO_SF_WIDGETS;
  KWO_MessageResetSysvErrorState();
  char *cmds[3] = {const_cast<char *>(statement), const_cast<char *>("WIDGET_PROCESS_EVENTS, /WHILE_MANAGED"),
                   const_cast<char *>("EXIT")};
  KWO_Execute(3, cmds);
  return KWO_SysvErrorCodeValue();
}

int32_t KWO_InterpExitStatusGiven = 0;

int KWO_GetExitStatus(void) { return KWO_InterpExitStatus; }

void KWO_ExecSetFailureStatus(int on) { g_failure_status = on != 0; }

int KWO_BailOut(int request) {
  if (request) {
    KWO_ExecRequest = KWO_REQ_INTERRUPT;
    KWO_InterpRunState = KWO_RUN_INTERRUPT;
    KWO_AsyncTimerReset(0);
    KWO_LoopWake();  // a wait on the event loop sees the request now
    if (KWO_ExecRequest != KWO_REQ_INTERRUPT) return 0;
  } else if (KWO_ExecRequest != KWO_REQ_INTERRUPT) {
    return 0;
  }
  return (KWO_STARTUP_FLAGS & KWO_SF_NOINTERRUPT) ? 0 : 1;
}

void KWO_InterruptRaise(void) { KWO_Message(KWO_M_SIGINT, MSG_LONGJMP); }

int KWO_Cleanup(int just_cleanup) {
  kwo_exec::run_pending_graphics_hook();
  KWO_UicbDeathHint(just_cleanup);
  KWO_ExitRunAll();
  if (!g_cleanup_done) {
    g_cleanup_done = true;
    std::fflush(stdout);
    retire_program_state(!just_cleanup);
  }
  // A session run without a user reports a failure it met, unless EXIT
  // named the status itself.
  int status = KWO_GetExitStatus();
  if (g_failure_status && kwo_exec::session_failed() && !KWO_InterpExitStatusGiven) status = 1;
  if (just_cleanup) return status;
  std::fflush(nullptr);
  std::exit(status);
}

}  // extern "C"
