// batchrun: runs one task of a task class written in the language, without
// interaction. The task text comes on standard input; the language routine
// KWObatchrun_Executive does the work in a session of the session server,
// and its OUTPUT goes to standard output, its ERROR to standard error, the
// outcome to the exit status (0 done, 1 failed, 3 statement too long,
// 6 no interrupt watcher).
#include <fcntl.h>
#include <strings.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "kwo/ips.h"
#include "launch.hpp"

namespace {

const size_t kInlineLimit = 31488;     // task texts this long go through a task file
const size_t kStatementLimit = 32000;  // longest statement queued
const char kInterruptText[] = "Interrupt encountered, stopping the batchrun.";

std::string g_prog;
std::atomic<int> g_state{0};  // 0 starting, 1 ready, 2 exitDone, 3 deathHint
// Counts the events the start waits for (a state change, the session's
// return), so that the starting thread sleeps instead of spinning.
std::atomic<unsigned> g_wake{0};
void wake() {
  g_wake.fetch_add(1);
  g_wake.notify_all();
}
int g_client = 0;
FILE *g_log = nullptr;  // the session's console output, when asked for
FILE *g_progress = nullptr;
// Removed on every way out once written, also by every signal that ends
// the process (from the signal watcher: the lock keeps the name and the file
// together; a fault's handler, which takes no lock, reads the copy).
std::mutex g_task_file_m;
std::string g_task_file;
char g_task_path[PATH_MAX + 64];
volatile sig_atomic_t g_task_path_set = 0;

void remove_task_file() {
  std::lock_guard<std::mutex> lock(g_task_file_m);
  g_task_path_set = 0;
  if (!g_task_file.empty()) unlink(g_task_file.c_str());
  g_task_file.clear();
}

struct Options {
  std::string engine;
  bool compile = false;
  std::string log;
  int progress_fd = -1;
};

[[noreturn]] void finish(int status) {
  remove_task_file();
  fflush(stdout);
  fflush(stderr);
  _exit(status);
}

void usage() {
  printf("Usage: %s [OPTION]... <engine>\n", g_prog.c_str());
  printf("Run a task using <engine> from standard input.\n\n");
  printf("      %-28s%s\n", "--log=<file>", "Direct KWO console output to <file>");
  printf("      %-28s%s\n", "--compile", "Enable KWO compilation");
  printf("      %-28s%s\n\n", "--help", "Display this help text and exit");
  printf("This application runs a task using the task engine <engine>.\n");
  printf("<engine> is an KWO classname that implements KWO_Ibatchrun.\n");
  printf("'batchrun' is automatically appended to <engine> before instantiation and\n");
  printf("is not required on input. Input parameters are read from stdin and\n");
  printf("output results are returned on stdout.  Errors are returned on stderr.\n");
}

[[noreturn]] void usage_error(const std::string &text) {
  fprintf(stderr, "%s: %s\nTry '%s --help' for more information\n", g_prog.c_str(), text.c_str(), g_prog.c_str());
  finish(1);
}

// The engine names a class: it goes into a statement between quotes, so
// nothing but a class name is let through.
bool is_class_name(const std::string &s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$')) return false;
  return true;
}

Options parse_options(int argc, char **argv) {
  Options o;
  bool have_engine = false;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i], lower = arg;
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.rfind("--", 0) == 0) {
      if (lower == "--help") {
        usage();
        finish(0);
      } else if (lower == "--compile") {
        o.compile = true;
      } else if (lower.rfind("--log=", 0) == 0) {
        o.log = arg.substr(6);
      } else if (lower.rfind("--progressfile=", 0) == 0) {
        o.progress_fd = std::atoi(arg.c_str() + 15);
      } else {
        usage_error("unknown option " + lower);
      }
    } else if (have_engine) {
      usage_error("too many arguments");
    } else {
      o.engine = arg;
      have_engine = true;
    }
  }
  if (!have_engine) {
    usage();
    finish(0);
  }
  if (!is_class_name(o.engine)) {
    fprintf(stderr, "%s: invalid engine name\n", g_prog.c_str());
    finish(1);
  }
  return o;
}

// ------------------------------------------------------------ session

void on_ready(int) { g_state = 1; wake(); }
void on_exit_done(int, int) { g_state = 2; wake(); }
void on_death(int, int) { g_state = 3; wake(); }

int64_t on_notify(int, const char *id, KWO_VARIABLE *v1, KWO_VARIABLE *) {
  if (!id || !v1 || v1->type != TYP_STRING || (v1->flags & VAR_ARRAY)) return 0;
  if (std::strncmp(id, "BATCHRUN", 8) != 0) return 0;
  const KWO_STRING &s = v1->value.str;
  if (s.slen > 0 && s.s) fwrite(s.s, 1, static_cast<size_t>(s.slen), g_progress);
  fputc('\n', g_progress);
  fflush(g_progress);
  return 1;
}

// The session's console output goes to the log, or nowhere: standard
// output carries only the task's result.
void on_output(int, int, const char *text, int count) {
  if (!text || !g_log) return;
  fwrite(text, 1, strnlen(text, count > 0 ? static_cast<size_t>(count) : 0), g_log);
  fputc('\n', g_log);
  fflush(g_log);
}

void register_callbacks(int id) {
  IPS_RegServerReady(id, on_ready);
  IPS_RegExitDone(id, on_exit_done);
  IPS_RegDeathHint(id, on_death);
  if (g_progress) IPS_RegKWONotify(id, on_notify);
  IPS_ToutPush(id, on_output);
}

void start_session(const Options &o) {
  if (!o.log.empty()) {
    // The log can hold the task: a new one is readable by the user only.
    int fd = open(o.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0 && !(g_log = fdopen(fd, "w"))) {
      int e = errno;
      close(fd);
      errno = e;
    }
    if (!g_log) {
      fprintf(stderr, "Failed to open log file: %s. errno = %d\n", o.log.c_str(), errno);
      finish(1);
    }
  }
  if (o.progress_fd >= 0) {
    g_progress = fdopen(o.progress_fd, "w");
    if (!g_progress) {
      fprintf(stderr, "%s: Unable to open progress file descriptor %d. errno = %d\n", g_prog.c_str(), o.progress_fd,
              errno);
      finish(1);
    }
  }
  int argc = 0;
  char **argv = nullptr;
  IPS_AddArg(&argc, &argv, "%s", "batchrun");
  if (o.compile) IPS_AddArg(&argc, &argv, "%s", "-compile");
  IPS_AddArg(&argc, &argv, "%s", "-quiet");  // no banner on standard output
  g_client = IPS_Create(register_callbacks, argc, argv);
  // Ready, or ended before it ever was (also without telling).
  static std::atomic<bool> session_returned{false};
  std::thread([] {
    IPS_Start(g_client);
    session_returned = true;
    wake();
  }).detach();
  for (;;) {
    unsigned seen = g_wake.load();
    if (g_state != 0 || session_returned) break;
    g_wake.wait(seen);
  }
  IPS_FreeArgs(argc, argv);
}

// ------------------------------------------------------------ input

// Line reader on standard input, shared by the task reader and, for what
// follows the task, the interrupt watcher.
class Lines {
 public:
  bool next(std::string &line) {
    line.clear();
    for (;;) {
      if (pos_ == len_) {
        ssize_t n;
        do n = ::read(0, buf_, sizeof buf_);
        while (n < 0 && errno == EINTR);
        if (n <= 0) return !line.empty();
        pos_ = 0;
        len_ = static_cast<size_t>(n);
      }
      char *start = buf_ + pos_;
      auto *nl = static_cast<char *>(memchr(start, '\n', len_ - pos_));
      if (nl) {
        line.append(start, static_cast<size_t>(nl - start));
        pos_ += static_cast<size_t>(nl - start) + 1;
        return true;
      }
      line.append(start, len_ - pos_);
      pos_ = len_;
    }
  }

 private:
  char buf_[65536];
  size_t pos_ = 0, len_ = 0;
};

Lines g_lines;

// Text placed between the single quotes of a string constant of the
// statement: each quote doubled, so the text stays one value whatever it
// holds and never becomes part of the statement itself.
void append_quoted_text(std::string &out, const std::string &text) {
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
}

// The task text as given: lines joined without separators, up to a line
// holding 0x04 (cut there). CR LF and a lone CR end a line as LF does, so
// a task written with either line end arrives without CR bytes.
std::string read_task() {
  std::string text, line;
  while (g_lines.next(line)) {
    size_t eot = line.find('\x04');
    bool last = eot != std::string::npos;
    if (last) line.resize(eot);
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    text += line;
    if (last) break;
  }
  return text;
}

// A long task goes through a file of its own in the current directory:
// created exclusively, readable by the user only, holding the task as given.
std::string write_task_file(const std::string &dir, const std::string &text) {
  for (int n = 0; n < 1000; n++) {
    std::string path = dir + "/kwotask-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".stdin";
    int fd;
    {
      std::lock_guard<std::mutex> lock(g_task_file_m);
      fd = path.size() < sizeof g_task_path ? open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                                            : -1;
      if (fd >= 0) {
        g_task_file = path;
        std::memcpy(g_task_path, path.c_str(), path.size() + 1);
        g_task_path_set = 1;
      }
    }
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    const char *p = text.data();
    size_t left = text.size();
    while (left > 0) {
      ssize_t w = ::write(fd, p, left);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      p += w;
      left -= static_cast<size_t>(w);
    }
    bool ok = left == 0;
    if (close(fd) != 0) ok = false;
    if (ok) return path;
    break;
  }
  fprintf(stderr, "%s: Unable to write the task file in: %s\n", g_prog.c_str(), dir.c_str());
  finish(1);
}

void interrupt() {
  fprintf(stderr, "%s\n", kInterruptText);
  IPS_RequestAbort(g_client);
}

// After the task: a line holding 0x03 aborts the running task.
void interrupt_watcher() {
  std::string line;
  while (g_lines.next(line))
    if (!line.empty() && line.find('\x03') != std::string::npos) interrupt();
}

// The signals sent to the process whose default action ends it, taken by
// a thread of their own: Ctrl+C and hang-up abort the task; every other one
// still ends the process at once, by the signal, after the task file has
// gone. The faults a thread causes itself are handled where they happen
// (on_fault).
sigset_t watched_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                  SIGIO, SIGPWR, SIGSTKFLT})
    sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++) sigaddset(&set, sig);
  return set;
}

void signal_watcher(sigset_t set) {
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    if (sig == SIGINT) {
      interrupt();
    } else if (sig == SIGHUP) {
      IPS_RequestAbort(g_client);
    } else {
      remove_task_file();
      signal(sig, SIG_DFL);
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, sig);
      pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
      raise(sig);
    }
  }
}

// A fault (or abort) on any thread: the task file goes, then the action
// that was there before takes the signal, as the faulting instruction runs
// again or, for a signal that was sent, by sending it once more.
const int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};
struct sigaction g_fault_prev[NSIG];

void on_fault(int sig, siginfo_t *info, void *) {
  if (g_task_path_set) unlink(g_task_path);
  sigaction(sig, &g_fault_prev[sig], nullptr);
  if (!info || info->si_code <= 0) raise(sig);
}

void catch_faults() {
  struct sigaction sa {};
  sa.sa_sigaction = on_fault;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  for (int sig : kFaults) sigaction(sig, &sa, &g_fault_prev[sig]);
}

// ------------------------------------------------------------ outcome

struct Var {
  KWO_VARIABLE *cell = nullptr;
  explicit Var(const char *name) {
    if (g_state != 0 && g_state != 3) cell = IPS_GetVar(g_client, name);
  }
  ~Var() {
    if (cell && (cell->flags & VAR_TEMPORARY)) IPS_Deltmp(g_client, cell);
  }
  bool defined() const { return cell && cell->type != TYP_UNDEFINED; }
  long long integer() const {
    if (!defined() || (cell->flags & VAR_ARRAY)) return 0;
    switch (cell->type) {
      case TYP_BYTE: return cell->value.c;
      case TYP_INT: return cell->value.i;
      case TYP_LONG: return cell->value.l;
      case TYP_UINT: return cell->value.ui;
      case TYP_ULONG: return cell->value.ul;
      case TYP_LONG64: return static_cast<int32_t>(cell->value.l64);
      case TYP_ULONG64: return static_cast<int32_t>(cell->value.ul64);
      default: return 0;
    }
  }
  // A string field of a structure variable (such as MSG of !ERROR_STATE).
  std::string string_tag(const char *tag) const {
    if (!defined() || cell->type != TYP_STRUCT || !cell->value.s.arr || !cell->value.s.sdef) return "";
    const KWO_STRUCTDEF *def = cell->value.s.sdef;
    for (int i = 0; i < def->ntags; i++) {
      const KWO_STRUCTDEF_TAG &t = def->tags[i];
      if (!t.id || !t.id->name || strcasecmp(t.id->name, tag) != 0) continue;
      if (t.var.type != TYP_STRING || (t.var.flags & VAR_ARRAY)) return "";
      const auto *str = reinterpret_cast<const KWO_STRING *>(cell->value.s.arr->data + t.offset);
      return str->slen > 0 && str->s ? std::string(str->s, static_cast<size_t>(str->slen)) : "";
    }
    return "";
  }
  std::string text() const {
    if (!defined() || cell->type != TYP_STRING || (cell->flags & VAR_ARRAY) || cell->value.str.slen <= 0) return "";
    return std::string(cell->value.str.s, static_cast<size_t>(cell->value.str.slen));
  }
};

int outcome(const Options &o) {
  Var ok("batchrunOk");
  if (ok.defined() && ok.integer() == 1) {
    Var out("output");
    std::string t = out.text();
    fwrite(t.data(), 1, t.size(), stdout);
    fputc('\n', stdout);
    return 0;
  }
  if (ok.defined()) {
    Var err("error");
    std::string t = err.text(), lower = t;
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    fprintf(stderr, "%s\n", t.c_str());
    if (lower.find("invalid procedure") != std::string::npos && !o.compile)
      fprintf(stderr, "If the routine is in a .pro file the --compile flag must be set.\n");
    return 1;
  }
  fprintf(stderr, "%s: The task engine did not complete successfully.\n", g_prog.c_str());
  Var state("!ERROR_STATE");
  std::string m = state.string_tag("MSG");
  if (!m.empty()) fprintf(stderr, "\n%s\n", m.c_str());
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  kwo_launch::open_missing_std_streams();
  g_prog = argc > 0 ? argv[0] : "batchrun";
  signal(SIGPIPE, SIG_IGN);
  Options o = parse_options(argc, argv);

  char cwd[PATH_MAX];
  std::string dir = getcwd(cwd, sizeof cwd) ? cwd : "";
  std::string probe = dir + "/KWOXXXXXX";
  int fd = dir.empty() ? -1 : mkstemp(probe.data());
  if (fd < 0) {
    fprintf(stderr, "%s: Unable to write to current directory: %s\n", g_prog.c_str(), dir.c_str());
    finish(1);
  }
  close(fd);
  unlink(probe.c_str());

  struct { const char *name, *value, *text; } env[] = {
      {"HOME", dir.c_str(), ": Unable to set the environment variable HOME.  errno = "},
      {"KWO_RBUF_PERSIST", "0", "Unable to set the environment variable KWO_RBUF_PERSIST.  errno = "},
      {"KWO_UPDATE_CHECK", "0", "Unable to set the environment variable KWO_UPDATE_CHECK.  errno = "}};
  for (auto &e : env)
    if (setenv(e.name, e.value, 1) != 0) {
      fprintf(stderr, "%s%s%d\n", e.name[0] == 'H' ? g_prog.c_str() : "", e.text, errno);
      finish(1);
    }

  // The signals sent to the process go to a watcher thread; the other
  // threads (also the session's, started below) inherit the blocked mask.
  sigset_t sigs = watched_signals();
  if (pthread_sigmask(SIG_BLOCK, &sigs, nullptr) != 0) {
    fprintf(stderr, "Set Control handler failed\n");
    finish(1);
  }
  start_session(o);
  catch_faults();  // after the session's start, which may set handlers of its own
  try {
    std::thread(signal_watcher, sigs).detach();
  } catch (...) {
    fprintf(stderr, "Set Control handler failed\n");
    finish(1);
  }

  std::string task = read_task();
  // The statement carries the task in a string constant, which ends at a
  // NUL: such a task would reach the executive cut short.
  if (size_t nul = task.find('\0'); nul != std::string::npos) {
    fprintf(stderr, "%s: The task contains a NUL byte (at byte %zu of the task); a task is text.\n", g_prog.c_str(),
            nul + 1);
    finish(1);
  }
  auto statement_for = [&](const std::string &text) {
    std::string input;
    append_quoted_text(input, text);
    return "batchrunOk = KWObatchrun_Executive('" + o.engine + "',INPUT='" + input + "', OUTPUT=output, ERROR=error)";
  };
  // The task's own length decides; its quotes, doubled in the statement,
  // send it by file only when they alone would take the statement past
  // its limit.
  bool by_file = task.size() >= kInlineLimit;
  std::string statement;
  if (!by_file) {
    statement = statement_for(task);
    size_t quotes = static_cast<size_t>(std::count(task.begin(), task.end(), '\''));
    by_file = statement.size() > kStatementLimit && statement.size() - quotes <= kStatementLimit;
  }
  // The task file's path is a name like any other: the directory may hold
  // quotes.
  if (by_file) statement = statement_for(write_task_file(dir, task));
  try {
    std::thread(interrupt_watcher).detach();
  } catch (...) {
    fprintf(stderr, "Failed to create thread\n");
    finish(6);
  }
  if (statement.size() > kStatementLimit) {
    fprintf(stderr, "%s: The KWO command exceeds the maximum size of: %zu characters.\n", g_prog.c_str(),
            kStatementLimit);
    finish(3);
  }
  if (g_state == 1) {
    // Declared a function, a missing executive is reported by its name
    // instead of the statement failing to compile ("Syntax error.").
    IPS_ExecuteString(g_client, "forward_function KWObatchrun_Executive", IPS_CMDF_HIDDEN | IPS_CMDF_SYNC);
    IPS_ExecuteString(g_client, statement.c_str(), IPS_CMDF_NOTIFY | IPS_CMDF_SYNC);
  }
  remove_task_file();
  int status = outcome(o);
  fflush(stdout);
  fflush(stderr);
  if (g_state == 1) {
    IPS_Stop(g_client);
    if (g_progress) fclose(g_progress);
    if (g_log) fclose(g_log);
  }
  finish(status);
}
