// Start-up: the flag word from the host's options, the banner, the registries
// built in a fixed order, the main program and its initial frame; the version
// texts; KWO_Main and KWO_RuntimeExec.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "runtime/dlm_int.h"
#include "runtime/exec_int.h"
#include "runtime/longjump.h"
#include "kwo/osrtn.h"
#include "kwo/widgets.h"
#include "kwo/winloop.h"
#include "kwo/ograph.h"
#include "runtime/optional_services.h"
#include "wintoolkit/dark_mode.h"

namespace kwo_exec {
std::string dist_dir;
}

using namespace kwo_exec;

extern "C" {
uint32_t KWO_STARTUP_FLAGS = 0;
}

namespace {

bool g_init_done = false;
bool g_init_running = false;
bool g_early_done = false;
int g_initialize_result = 0;
bool g_initialize_called = false;

void gui_early_init(void *app_window) { KWO_WinEarlyInit(app_window); }
void widget_hash_grow() {
  KWO_WidgetHashGrow();
  KWO_HelpSetListing(KWO_HELP_MODE_WIDGETS, [](int, KWO_VARIABLE **, KWO_HELP_OPTIONS *) { KWO_WidgetHelpStats(); });
}
// The object-graphics classes and the TrueType engine behind device text,
// right after the direct-graphics start-up.
void object_graphics_init() {
  KWO_igInitialize();
  KWO_tt_Init();
}
void gui_init() { KWO_WinGuiInit(); }

// The installation directory: the effective KWO_DIR preference (command
// line, environment, else the directory above the executable's own).
void find_dist_dir() {
  const KWO_STRING *pd = KWO_PrefValueKWO_DIR();
  if (pd && pd->slen > 0 && pd->s) {
    dist_dir = pd->s;
    return;
  }
  char buf[KWO_PATH_BUFSIZE];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return;
  buf[n] = '\0';
  char dir[KWO_PATH_BUFSIZE];
  KWO_FilePathDirname(0, 2, buf, dir);
  dist_dir = dir;
}

// The interactive session's executive was left by an exception that no
// line handled.
void session_ended_by(const char *what) {
  kwo_exec::note_failure();
  std::string text = "session ended by an unexpected exception";
  if (what && *what) text += std::string(" (") + what + ")";
  try {
    KWO_Message(KWO_M_INTERR, MSG_RET, text.c_str());
  } catch (...) {
  }
}

void early_once() {
  if (g_early_done) return;
  g_early_done = true;
  KWO_IOBufInit();
  KWO_RBtreeInitCore();
  KWO_PrefInit();
}

}  // namespace

extern "C" {

const char *KWO_Version_String(void) {
  static char buf[32];
  if (!buf[0]) std::snprintf(buf, sizeof buf, "%d.%d.%d", KWO_VERSION_MAJOR, KWO_VERSION_MINOR, KWO_VERSION_SUBMINOR);
  return buf;
}

const char *KWO_Version_String_NoSubminor(void) {
  static char buf[32];
  if (!buf[0]) std::snprintf(buf, sizeof buf, "%d.%d", KWO_VERSION_MAJOR, KWO_VERSION_MINOR);
  return buf;
}

int KWO_Version_Int(void) { return KWO_VERSION_MAJOR * 100 + KWO_VERSION_MINOR * 10 + KWO_VERSION_SUBMINOR; }

const char *KWO_Folder_Version(void) {
  static char buf[48];
  if (!buf[0]) std::snprintf(buf, sizeof buf, "kwo_%s", KWO_Version_String_NoSubminor());
  return buf;
}

const char *KWO_Revision_String(void) {
  static const char *rev = "481746";
  static char buf[32];
  if (!buf[0]) {
    if (rev[0])
      std::snprintf(buf, sizeof buf, "%s", rev);
    else
      std::snprintf(buf, sizeof buf, "%d", 481730);
  }
  return buf;
}

const char *KWO_BuildDate(void) {
  static const char *date = "Jul 21 2025";
  return date[0] ? date : "Jul 18 2025";
}

void KWO_PrintBanner(void) {
  if (KWO_STARTUP_FLAGS & KWO_SF_QUIET) return;
  KWO_ToutPrintf(0x05, "%s.", KWO_VersionBanner());
  KWO_ToutPrintf(0x05, "(c) 2025, the KWO developers. All rights reserved.");
}

void KWO_PrintMotd(void) {
  if (KWO_STARTUP_FLAGS & KWO_SF_QUIET) return;
  const char *subdirs[] = {"resource", "pref"};
  const char *names[] = {"motd", "linux"};
  for (const char *name : names) {
    char path[KWO_PATH_BUFSIZE];
    KWO_FilePathFromDist(0, path, name, "txt", 2, subdirs);
    FILE *fp = std::fopen(path, "r");
    if (!fp) continue;
    char line[202];
    while (std::fgets(line, sizeof line, fp)) {
      size_t n = std::strlen(line);
      if (n && line[n - 1] == '\n') line[--n] = '\0';
      KWO_Tout(0x05, line, (uint32_t)n);
    }
    std::fclose(fp);
  }
}

// The structure layout rule (each item at the next multiple of its natural
// alignment, at most 8) checked against the compiler's own layout.
void KWO_CheckStructLayout(void) {
  struct Torture {
    char c1;
    double d1;
    short s1;
    int i1;
    char c2;
    int64_t l1;
    float f1;
    char c3[3];
    double d2;
    short s2;
    void *p1;
    char c4;
  };
  const size_t sizes[] = {1, 8, 2, 4, 1, 8, 4, 3, 8, 2, 8, 1};
  const size_t aligns[] = {1, 8, 2, 4, 1, 8, 4, 1, 8, 2, 8, 1};
  const size_t actual[] = {offsetof(Torture, c1), offsetof(Torture, d1), offsetof(Torture, s1), offsetof(Torture, i1),
                           offsetof(Torture, c2), offsetof(Torture, l1), offsetof(Torture, f1), offsetof(Torture, c3),
                           offsetof(Torture, d2), offsetof(Torture, s2), offsetof(Torture, p1), offsetof(Torture, c4)};
  size_t off = 0;
  for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; i++) {
    off = (off + aligns[i] - 1) / aligns[i] * aligns[i];
    if (off != actual[i]) KWO_Message(KWO_M_ALIGN_TORTURE, MSG_RET, (int)i, (int)off, (int)actual[i]);
    off += sizes[i];
  }
  off = (off + 7) / 8 * 8;
  if (off != sizeof(Torture)) KWO_Message(KWO_M_ALIGN_STSZERR, MSG_RET, (int)off, (int)sizeof(Torture));
  struct Nat {
    char c;
    double d;
  };
  int natural = (int)offsetof(Nat, d);
  if (natural != 8) KWO_Message(KWO_M_ALIGN_BADLEN, MSG_RET, 8, natural);
}

void KWO_MainProgramInit(void) {
  PROBLK *m = &KWO_MainProgram;
  std::memset(m, 0, sizeof *m);
  m->name = KWO_IdentHash("$MAIN$", 6, 0, MSG_EXIT, nullptr);
  KWO_ProgramBlockResize(m, 16384, 16384, "main program area", MSG_EXIT, nullptr);
  KWO_ProgramBlockInit(m);
  KWO_InterpStackInit();
  KWO_FrameInitMain(m);
  KWO_RBtreeInsert_ID(KWO_RBtreeUserProcedures, m->name, m, nullptr, MSG_RET, nullptr);
  KWO_UicbInitTextDone();
  kwo_dlm_scan_path();
}

int KWO_InitInternalThroughPref(void) {
  early_once();
  return 1;
}

int KWO_InitializeInternal(KWO_INIT_OPTIONS *init, int unused, int not_runtime) {
  if (g_init_done || g_init_running) return 1;
  g_init_running = true;
  uint32_t options = init ? init->options : 0;
  gui_early_init(init ? init->app_window : nullptr);
  if (options & KWO_INIT_GUI) options |= KWO_INIT_HOST_EVENTLOOP;
  if (!not_runtime) options |= KWO_INIT_RUNTIME;

  // The start-up flag word.
  uint32_t f = KWO_STARTUP_FLAGS & ~(uint32_t)(0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x40 | 0x100 | 0x200);
  bool fe = options & (KWO_INIT_FRONTEND1 | KWO_INIT_FRONTEND2);
  if (options & KWO_INIT_FRONTEND1) f |= KWO_SF_FRONTEND1;
  if (options & KWO_INIT_FRONTEND2) f |= KWO_SF_FRONTEND2;
  if (!fe && (options & (KWO_INIT_RUNTIME | KWO_INIT_HOST_EVENTLOOP))) f |= KWO_SF_HOSTED;
  if (!(f & KWO_SF_HOSTED) || (options & KWO_INIT_RUNTIME) || fe) f |= KWO_SF_WIDGETS;
  if (options & KWO_INIT_QUIET) f |= KWO_SF_QUIET;
  if (options & KWO_INIT_RUNTIME) f |= KWO_SF_RUNTIME;
  if (options & KWO_INIT_NOINTERRUPT) f |= KWO_SF_NOINTERRUPT;
  if (options & KWO_INIT_NOEXTERR) f |= KWO_SF_NOEXTERR;
  KWO_STARTUP_FLAGS = f;

  KWO_ThreadInit();
  KWO_ToutPush(KWO_ToutTerminalOutput);
  KWO_PrintBanner();
  KWO_ThreadAssertMain(nullptr);
  early_once();
  find_dist_dir();

  if ((f & (KWO_SF_FRONTEND1 | KWO_SF_FRONTEND2)) && !(options & KWO_INIT_KEEP_CWD)) {
    const char *sd = pref_text("KWO_START_DIR", "");
    struct stat st;
    if (sd && *sd && std::strcmp(sd, ".") != 0 && stat(sd, &st) == 0) {
      if (chdir(sd) != 0) {
      }
    } else if (!(options & KWO_INIT_HOST_CWD)) {
      // An embedding host keeps its own directory (its relative paths).
      const char *home = KWO_FileOpGetHomeDir();
      if (home && *home && chdir(home) != 0) {
      }
    }
  }

  KWO_HeapVarHashResize();
  widget_hash_grow();
  KWO_CheckStructLayout();
  KWO_StructDefsInitCore();
  KWO_StructDefsInitClasses();
  KWO_StructDefsInitWidgets();
  KWO_CollectionClassesInit();
  std::atexit(KWO_ExitRunAll);
  KWO_OSInitDtime();
  KWO_SysRtnRegisterCore();
  KWO_SysvarInitBuiltins();
  KWO_MacharInit();
  if (KWO_GraphicsInit) KWO_GraphicsInit(0);
  object_graphics_init();
  KWO_TempPoolReset();
  KWO_SaveFileInit();
  KWO_FileInitStdUnits();
  KWO_FPESetTrapping(0);
  KWO_CpuInit();
  KWO_MainProgramInit();
  KWO_AsyncTimerInit();

  // Compiler state: no listing, the command input stack empty.
  listing = 0;
  if (!(f & (KWO_SF_QUIET | KWO_SF_HOSTED)) && pref_int("KWO_UPDATE_CHECK", 0) > 0) update_check_armed = true;
  if (!(f & KWO_SF_QUIET)) KWO_Tout(0x05, "", 0);
  KWO_PrintMotd();
  if (!(options & KWO_INIT_RUNTIME)) {
    const char *startup = pref_text("KWO_STARTUP", "");
    if (startup && *startup) pending_startup = startup;
  }
  KWO_WinDarkModeStartup();
  gui_init();
  g_init_running = false;
  g_init_done = true;
  return 1;
}

int KWO_Initialize(KWO_INIT_OPTIONS *options) {
  if (g_initialize_called) return g_initialize_result;
  g_initialize_called = true;
  // Room for many open files (units, streams of the compiler and the rest).
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < 2048) {
    rl.rlim_cur = rl.rlim_max < 2048 ? rl.rlim_max : 2048;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
  gui_early_init(options ? options->app_window : nullptr);
  int not_runtime = (options && (options->options & KWO_INIT_RUNTIME)) ? 0 : 1;
  try {
    g_initialize_result = KWO_InitializeInternal(options, 0, not_runtime);
  } catch (kwo::LongJump &) {
    g_initialize_result = 0;
  }
  return g_initialize_result;
}

int KWO_Win32Init(uint32_t options, void *unused, void *app_window) {
  KWO_INIT_OPTIONS o;
  o.options = options | KWO_INIT_GUI;
  o.app_window = nullptr;
  if (app_window) {
    o.options |= KWO_INIT_APPWINDOW;
    o.app_window = app_window;
  }
  KWO_Initialize(&o);
  return 1;
}

int KWO_Main(int argc, char **argv) {
  // The executive handles every error of a line; whatever still leaves it
  // ended the session early, which is said and counted as a failure.
  try {
    KWO_Executive(KWO_EXEC_INTERACTIVE, argc > 0 ? argc - 1 : 0, argc > 0 ? argv + 1 : argv);
  } catch (const std::exception &e) {
    session_ended_by(e.what());
  } catch (...) {
    session_ended_by(nullptr);
  }
  return KWO_SysvErrorCodeValue();
}

int KWO_RuntimeExec(const char *file) {
  KWO_MessageResetSysvErrorState();
  // The file name goes into a string constant: a quote in it is doubled,
  // or it would end the string and the rest of the name would run as
  // statements.
  std::string stmt = "KWORTMAIN,'";
  for (const char *c = file ? file : ""; *c; ++c) {
    if (*c == '\'') stmt += '\'';
    stmt += *c;
  }
  stmt += '\'';
  // KWORTMAIN is a library routine in source form, which a runtime session
  // otherwise never compiles: unless the session's own search finds one (a
  // save file or a file of that name), it alone is compiled with source
  // files allowed.
  char found_path[KWO_PATH_BUFSIZE];
  int found_kind = 0;
  if (FILE *own = static_cast<FILE *>(
          KWO_RoutineFileOpen("kwortmain", KWO_RFILE_ASIS | KWO_RFILE_SAV, 0, 0, found_path, &found_kind))) {
    std::fclose(own);
  } else {
    const uint32_t saved = KWO_STARTUP_FLAGS;
    KWO_STARTUP_FLAGS &= ~(uint32_t)KWO_SF_RUNTIME;
    try {
      KWO_ExecuteStr("RESOLVE_ROUTINE, 'KWORTMAIN', /NO_RECOMPILE");
    } catch (...) {
    }
    KWO_STARTUP_FLAGS = saved;
  }
  char *s = stmt.data();
  try {
    KWO_Executive(KWO_EXEC_STRINGS, 1, &s);
  } catch (...) {
  }
  return KWO_SysvErrorCodeValue();
}

}  // extern "C"
