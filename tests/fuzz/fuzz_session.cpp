// The session shared by the libFuzzer targets (see fuzz_session.h).
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_session.h"
#include "kwo.h"

#ifndef KWO_FUZZ_PRELUDE
#error "KWO_FUZZ_PRELUDE (path of prelude.pro) must be defined"
#endif

namespace {

std::string g_work;     // scratch working directory, emptied before each input
std::string g_home;     // scratch HOME
bool g_verbose = false;
timer_t g_timer;
long g_interrupt_ms = 1000;

// Interpreter output is dropped unless KWO_FUZZ_VERBOSE is set or a target
// captures it: printing is still formatted, only the bytes are not written.
std::string *g_sink = nullptr;
constexpr size_t kSinkMax = 4 << 20;  // bytes kept of one capture

void session_output(uint32_t flags, const char *text, uint32_t len) {
  if (g_sink && g_sink->size() < kSinkMax) {
    if (flags & KWO_TOUT_F_NLPRE) g_sink->push_back('\n');
    g_sink->append(text, len);
    if (flags & KWO_TOUT_F_NLPOST) g_sink->push_back('\n');
  }
  if (g_verbose) KWO_ToutTerminalOutput(flags, text, len);
}

// The interrupt timer: the same request Ctrl-C makes at the console,
// repeated until the input's statements have returned.
volatile sig_atomic_t g_fired = 0;
void on_timer(int) {
  KWO_ExecRequest = KWO_REQ_INTERRUPT;
  KWO_InterpRunState = KWO_RUN_INTERRUPT;
  g_fired = 1;
}

void arm_timer(bool on, long ms = g_interrupt_ms) {
  struct itimerspec its {};
  g_fired = 0;
  if (on) {
    its.it_value.tv_sec = ms / 1000;
    its.it_value.tv_nsec = (ms % 1000) * 1000000L;
    its.it_interval.tv_nsec = 200 * 1000000L;
  }
  timer_settime(g_timer, 0, &its, nullptr);
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *ftw) {
  if (ftw->level > 0) remove(path);
  return 0;
}

// Makes every directory under dir writable again (statements may have
// changed modes).
void reset_scratch_modes(const std::string &dir) {
  nftw(dir.c_str(), [](const char *p, const struct stat *, int type, struct FTW *) {
         if (type == FTW_D || type == FTW_DNR || type == FTW_DP) chmod(p, 0700);
         return 0;
       }, 16, FTW_PHYS);
}

// Empties the working directory and makes it current again.
void reset_scratch() {
  reset_scratch_modes(g_work);
  nftw(g_work.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  if (chdir(g_work.c_str()) != 0) std::abort();
  setenv("HOME", g_home.c_str(), 1);
}

// The process's scratch directory, removed when it ends normally.
std::string g_scratch;
void remove_scratch() {
  reset_scratch_modes(g_scratch);
  nftw(g_scratch.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  rmdir(g_scratch.c_str());
}

void run_one(const char *statement) { KWO_ExecuteStr(statement); }

std::vector<std::string> g_prelude;

void run_prelude() {
  for (const auto &s : g_prelude) run_one(s.c_str());
}

// After an input: back to the main level, then a fixed statement must
// still compute and store its value. It is tried three times: an error in a
// timer callback the input set up is reported at (and stops) the statement
// during which it fires.
void check_session_usable() {
  KWO_ExecRequest = 0;
  KWO_InterpRunState = KWO_RUN_NORMAL;
  bool ok = false;
  for (int attempt = 0; attempt < 3 && !ok; attempt++) {
    run_one("retall");
    run_one("kwo_fuzz_check = 'ok' + strtrim(6 * 7, 2)");
    KWO_VARIABLE *v = KWO_GetVarAddr("KWO_FUZZ_CHECK");
    ok = v && v->type == TYP_STRING && !(v->flags & VAR_ARRAY) && v->value.str.s &&
         std::strcmp(v->value.str.s, "ok42") == 0;
  }
  if (!ok) {
    std::fprintf(stderr, "kwo_fuzz: the session is unusable after this input (a fixed assignment failed)\n");
    std::abort();
  }
}

// The session runs in its scratch directory, so file names on the command
// line (inputs, corpus directories, -artifact_prefix, -exact_artifact_path,
// -dict) are made absolute first, and findings are written to the starting
// directory unless -artifact_prefix says otherwise.
void absolute_arguments(int *argc, char ***argv) {
  static std::vector<std::string> store;
  static std::vector<char *> args;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return;
  auto absolute = [&](const std::string &p) { return p.empty() || p[0] == '/' ? p : std::string(cwd) + "/" + p; };
  bool prefix_given = false;
  store.push_back((*argv)[0]);
  for (int i = 1; i < *argc; i++) {
    std::string a = (*argv)[i];
    if (a[0] != '-') {
      a = absolute(a);
    } else {
      for (const char *flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="}) {
        size_t n = std::strlen(flag);
        if (a.compare(0, n, flag) == 0) {
          a = flag + absolute(a.substr(n));
          if (flag[1] != 'd') prefix_given = true;
        }
      }
    }
    store.push_back(a);
  }
  if (!prefix_given) store.push_back(std::string("-artifact_prefix=") + cwd + "/");
  for (auto &s : store) args.push_back(s.data());
  args.push_back(nullptr);
  *argc = (int)store.size();
  *argv = args.data();
}

}  // namespace

// libFuzzer keeps reading the coverage counters of every module it has
// seen: a module unloaded by a full session reset would leave them
// unmapped. In a fuzzing process nothing is unloaded (a module loaded again
// finds itself where it was).
extern "C" int dlclose(void *) { return 0; }

// fontconfig's tables live until the process ends, on purpose (it is never
// finalised): with -detect_leaks=1 they are not findings.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace kwo_fuzz {

void start(int *argc, char ***argv) {
  absolute_arguments(argc, argv);
  g_verbose = std::getenv("KWO_FUZZ_VERBOSE") && std::atoi(std::getenv("KWO_FUZZ_VERBOSE")) > 0;
  if (const char *ms = std::getenv("KWO_FUZZ_INTERRUPT_MS")) g_interrupt_ms = std::max(50L, std::atol(ms));
  // A directory of this process's own: the workers of fork mode run side
  // by side, and one's files must not be written or removed under another.
  std::string parent;
  if (const char *s = std::getenv("KWO_FUZZ_SCRATCH")) {
    parent = s;
    mkdir(parent.c_str(), 0700);
  } else {
    const char *tmp = std::getenv("TMPDIR");
    parent = tmp && *tmp ? tmp : "/tmp";
  }
  std::string scratch = parent + "/kwo-fuzz.XXXXXX";
  if (!mkdtemp(scratch.data())) std::abort();
  g_scratch = scratch;
  std::atexit(remove_scratch);
  g_work = scratch + "/work";
  g_home = scratch + "/home";
  mkdir(g_work.c_str(), 0700);
  mkdir(g_home.c_str(), 0700);
  // One pool thread: coverage counters shared by many threads in tight
  // loops slow the instrumented build down a hundredfold.
  setenv("KWO_CPU_TPOOL_NTHREADS", "1", 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("KWO_PATH");
  unsetenv("KWO_STARTUP");
  int devnull = open("/dev/null", O_RDONLY);
  if (devnull >= 0) dup2(devnull, 0);
  reset_scratch();

  std::ifstream in(KWO_FUZZ_PRELUDE);
  if (!in) {
    std::fprintf(stderr, "kwo_fuzz: cannot read %s\n", KWO_FUZZ_PRELUDE);
    std::abort();
  }
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != ';') g_prelude.push_back(line);

  struct sigaction sa {};
  sa.sa_handler = on_timer;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGRTMIN + 3, &sa, nullptr);
  struct sigevent sev {};
  sev.sigev_notify = SIGEV_SIGNAL;
  sev.sigev_signo = SIGRTMIN + 3;
  if (timer_create(CLOCK_MONOTONIC, &sev, &g_timer) != 0) std::abort();

  KWO_INIT_OPTIONS opts{KWO_INIT_QUIET, nullptr};
  if (!KWO_Initialize(&opts)) std::abort();
  KWO_ToutPush(session_output);
  run_prelude();
}

const std::string &work_dir() { return g_work; }

void reset() {
  KWO_ExecRequest = 0;  // an interrupt that came after the last statement
  KWO_InterpRunState = KWO_RUN_NORMAL;
  reset_scratch();
  run_one(".full_reset_session");
  // A CATCH set at the prompt outlives the reset: cancelled here so that
  // it cannot catch (or hang) the next input's errors.
  run_one("catch, /cancel");
}

void run(const std::vector<std::string> &statements) {
  std::vector<std::string> lines(statements);
  std::vector<char *> ptrs;
  for (auto &l : lines) ptrs.push_back(l.data());
  arm_timer(true);
  if (!ptrs.empty()) KWO_Execute((int)ptrs.size(), ptrs.data());
  arm_timer(false);
}

bool run_each(const std::vector<std::string> &statements, long ms) {
  arm_timer(true, ms > 0 ? ms : g_interrupt_ms);
  bool fired = false;
  for (const std::string &s : statements) {
    run_one(s.c_str());
    if ((fired = g_fired)) break;
  }
  arm_timer(false);
  return fired;
}

long interrupt_ms() { return g_interrupt_ms; }

void capture(std::string *sink) { g_sink = sink; }

void check_usable() { check_session_usable(); }

}  // namespace kwo_fuzz
