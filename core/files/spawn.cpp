// SPAWN and child processes. A command given as one string runs through
// /bin/sh -c; a string array, or NOSHELL, runs directly (PATH search, the
// elements as the arguments, never re-split). Standard output and error go
// to the terminal, to scratch files read back into variables, or to a pipe
// unit. Children inherit only their standard descriptors.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/osrtn.h"
#include "files/os_rtn_int.h"

extern char **environ;

namespace {

using KwFree = KWO_KWFreeGuard;

// Children started with NOWAIT, reaped once they end.
std::vector<pid_t> g_nowait;

void reap_nowait() {
  for (size_t i = 0; i < g_nowait.size();) {
    int st;
    pid_t r = waitpid(g_nowait[i], &st, WNOHANG);
    if (r == 0) {
      i++;
      continue;
    }
    g_nowait.erase(g_nowait.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

int decode_status(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return st;
}

void close_quietly(KWO_SFILE *&s) {
  if (!s) return;
  KWO_MSG_ERRSTATE quiet;
  KWO_SFileClose(s, 1, nullptr, MSG_SUPPRESS, &quiet);
  s = nullptr;
}

// The scratch files of one call; whatever is still open is closed.
struct Captures {
  KWO_SFILE *out = nullptr;
  KWO_SFILE *err = nullptr;
  ~Captures() { close_all(); }
  void close_all() {
    close_quietly(out);
    close_quietly(err);
  }
};

struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

struct SpawnAttrs {
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  SpawnAttrs() {
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
  }
  ~SpawnAttrs() {
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
  }
};

// Flags of a keyword that ORs bits into the option word.
constexpr unsigned short bit_value(int bits) { return static_cast<unsigned short>(static_cast<int>(KWO_KWF_VALUE) | bits); }

int fd_of(KWO_SFILE *s) { return static_cast<int>(static_cast<KWO_LONG64>(s->handle)); }

// Waits for the child in steps of a second, yielding to the host between
// steps. Answers 1 with the status, 0 on an interrupt, -1 on a failed wait.
int wait_child(pid_t pid, int *status) {
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  FdCloser pc;
  pc.fd = pidfd;
  for (;;) {
    int st = 0;
    pid_t r;
    do {
      r = waitpid(pid, &st, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid) {
      *status = decode_status(st);
      return 1;
    }
    if (r < 0) return -1;
    if (KWO_BailOut(0)) return 0;
    if (pidfd >= 0) {
      struct pollfd p = {pidfd, POLLIN, 0};
      int pr = poll(&p, 1, 1000);
      if (pr < 0 && errno != EINTR) return -1;
      if (pr == 0 && !KWO_BailOut(0)) KWO_UicbYield(0);
    } else {
      // Without process descriptors: short sleeps, a yield each second.
      for (int i = 0; i < 100; i++) {
        struct timespec ts = {0, 10000000};
        nanosleep(&ts, nullptr);
        if (waitpid(pid, &st, WNOHANG | WNOWAIT) != 0 || KWO_BailOut(0)) break;
        if (i == 99) KWO_UicbYield(0);
      }
    }
  }
}

void store_long(KWO_VARIABLE *v, KWO_LONG x) {
  if (!v) return;
  KWO_ALLTYPES a;
  std::memset(&a, 0, sizeof a);
  a.l = x;
  KWO_StoreScalar(v, TYP_LONG, &a);
}

void store_long64(KWO_VARIABLE *v, KWO_LONG64 x) {
  if (!v) return;
  KWO_ALLTYPES a;
  std::memset(&a, 0, sizeof a);
  a.l64 = x;
  KWO_StoreScalar(v, TYP_LONG64, &a);
}

void store_empty_string(KWO_VARIABLE *v) {
  KWO_VARIABLE *t = KWO_StrToSTRING("");
  KWO_VarCopy(t, v);
}

void spawn_rtn(int argc, KWO_VARIABLE *argv[], char *argk) { KWO_OSSpawn(argc, argv, argk, 0, 1); }

#define PRO(entry, name, lo, hi, fl) \
  {reinterpret_cast<KWO_SYSRTN_GENERIC>(entry), name, lo, hi, (fl) | KWO_SYSFUN_DEF_F_BUILTIN, nullptr}
KWO_SYSFUN_DEF2 spawn_procedures[] = {
    PRO(spawn_rtn, "SPAWN", 0, 3, KWO_SYSFUN_DEF_F_KEYWORDS),
};
#undef PRO

}  // namespace

void kwo_spawn_register_routines() { KWO_SysRtnAdd(spawn_procedures, 0, 1); }

extern "C" {

int KWO_OSNullHandle(KWO_SFILE *capture1, KWO_SFILE *capture2, int action) {
  int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd >= 0) return fd;
  int e = errno;
  close_quietly(capture1);
  close_quietly(capture2);
  KWO_MessageFileSyscode(KWO_M_CNTOPNFIL, KWO_MSG_NO_UNIT, "/dev/null", KWO_MSG_SYSCODE_ERRNO, e, action);
  return -1;
}

int KWO_OSProcessFinish(KWO_SFILE_CHILD *child, int terminate, int *exit_status, int action) {
  if (!child || child->pid <= 0) return 0;
  if (!child->reaped) {
    int st = 0;
    pid_t r;
    do {
      r = waitpid(child->pid, &st, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0 && terminate) {
      if (kill(child->pid, SIGKILL) != 0 && errno != ESRCH) {
        KWO_MessageSyscode(KWO_M_CHILDPROCERR, KWO_MSG_SYSCODE_ERRNO, errno, action);
        return 0;
      }
      do {
        r = waitpid(child->pid, &st, 0);
      } while (r < 0 && errno == EINTR);
    }
    if (r == child->pid) {
      child->reaped = 1;
      child->status = decode_status(st);
    } else if (r == 0) {
      child->status = 259;  // still running
    } else {
      KWO_MessageSyscode(KWO_M_CHILDPROCERR, KWO_MSG_SYSCODE_ERRNO, errno, action);
      return 0;
    }
  }
  if (exit_status) *exit_status = child->status;
  return 1;
}

int KWO_OSSpawnProcess(int argc, KWO_VARIABLE *argv[], int options, KWO_VARIABLE *unit_var, KWO_LONG64 *line_count,
                       int *exit_status, int longjmp_flag) {
  const int action = longjmp_flag ? MSG_LONGJMP : MSG_RET;
  if (line_count) *line_count = 0;
  if (exit_status) *exit_status = 0;
  reap_nowait();
  if (unit_var && argc != 1) {
    KWO_Message(KWO_M_CHILD_WAITERR, action);
    return 0;
  }
  KWO_VARIABLE *cmd = argc > 0 ? argv[0] : nullptr;
  if (cmd && cmd->type != TYP_STRING) {
    KWO_MessageVE_REQSTR(cmd, action);
    return 0;
  }
  // The arguments of the child and the command-line text.
  std::vector<std::string> elems;
  if (cmd) {
    KWO_MEMINT n = 0;
    char *data = nullptr;
    KWO_VarGetData(cmd, &n, &data, 0);
    auto *s = reinterpret_cast<KWO_STRING *>(data);
    for (KWO_MEMINT i = 0; i < n; i++)
      if (s[i].slen > 0) elems.emplace_back(s[i].s, static_cast<size_t>(s[i].slen));
  }
  const bool direct = cmd && ((cmd->flags & VAR_ARRAY) || (options & KWO_SPAWN_NOSHELL));
  std::string line;
  for (const std::string &e : elems) {
    if (!line.empty()) line += ' ';
    line += e;
  }
  std::vector<std::string> args;
  std::string program;
  if (!cmd) {
    const char *sh = std::getenv("SHELL");
    program = (sh && *sh) ? sh : "/bin/sh";
    args.push_back(program);
  } else if (direct) {
    args = elems;
    if (!args.empty()) program = args[0];
  } else {
    program = "/bin/sh";
    args = {"sh", "-c", line};
  }

  const bool nowait = (options & KWO_SPAWN_NOWAIT) != 0;
  const bool log = (options & KWO_SPAWN_LOG_OUTPUT) != 0;
  const bool merge_err = (options & KWO_SPAWN_STDERR) != 0;
  const bool capture = !nowait && (argc >= 2 || (argc == 1 && log));
  Captures cap;
  if (capture) {
    cap.out = KWO_FileOpTempCapture(nullptr);
    if (cap.out && (argc == 3 || (log && !merge_err))) cap.err = KWO_FileOpTempCapture("kwo_tmperr_");
    if (!cap.out || ((argc == 3 || (log && !merge_err)) && !cap.err)) {
      cap.close_all();
      KWO_Message(KWO_M_CHILDCNTGETOUTPUT, action);
      return 0;
    }
  }
  int unit = 0;
  int child_end = -1;
  if (unit_var) {
    unit = KWO_FileOpenPipeUnit(line.c_str(), &child_end, 0);
    store_long(unit_var, unit);
  }
  FdCloser null_fd;
  if ((options & KWO_SPAWN_NULL_STDIN) && !unit_var) {
    null_fd.fd = KWO_OSNullHandle(cap.out, cap.err, action);
    if (null_fd.fd < 0) {
      cap.out = cap.err = nullptr;  // closed by the call
      return 0;
    }
  }

  SpawnAttrs sa;
  if (capture) {
    if (null_fd.fd >= 0) posix_spawn_file_actions_adddup2(&sa.fa, null_fd.fd, 0);
    posix_spawn_file_actions_adddup2(&sa.fa, fd_of(cap.out), 1);
    if (cap.err)
      posix_spawn_file_actions_adddup2(&sa.fa, fd_of(cap.err), 2);
    else if (merge_err)
      posix_spawn_file_actions_adddup2(&sa.fa, fd_of(cap.out), 2);
  } else if (unit_var) {
    posix_spawn_file_actions_adddup2(&sa.fa, child_end, 0);
    posix_spawn_file_actions_adddup2(&sa.fa, child_end, 1);
    if (merge_err) posix_spawn_file_actions_adddup2(&sa.fa, child_end, 2);
  } else if (null_fd.fd >= 0) {
    posix_spawn_file_actions_adddup2(&sa.fa, null_fd.fd, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&sa.fa, 3);
  // The child starts with default signal handling and nothing blocked.
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU, SIGALRM, SIGUSR1, SIGUSR2})
    sigaddset(&defaults, sig);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&sa.attr, &defaults);
  posix_spawnattr_setsigmask(&sa.attr, &none);
  posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char *> cargv;
  for (std::string &a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = 0;
  int rc = args.empty() ? ENOENT
                        : (direct ? posix_spawnp(&pid, program.c_str(), &sa.fa, &sa.attr, cargv.data(), environ)
                                  : posix_spawn(&pid, program.c_str(), &sa.fa, &sa.attr, cargv.data(), environ));
  if (rc != 0) {
    cap.close_all();
    if (unit_var) {
      KWO_MSG_ERRSTATE quiet;
      KWO_FileCloseUnit(unit, 1 | 2, nullptr, MSG_SUPPRESS, &quiet);
      store_long(unit_var, 0);
    }
    KWO_MessageSyscode(KWO_M_CHILD_CNTSPAWN, KWO_MSG_SYSCODE_ERRNO, rc, action);
    return 0;
  }

  if (unit_var) {
    KWO_SFILE_CHILD child = {static_cast<int32_t>(pid), 0, 0};
    KWO_FILE_UNIT *u = KWO_FileUnit(unit);
    if (u && u->stream) KWO_SFilePipeAttachChild(u->stream, &child);
    return static_cast<int>(pid);
  }

  int status = 0;
  if (!nowait) {
    int w = wait_child(pid, &status);
    if (w <= 0) {
      int e = errno;
      cap.close_all();
      if (w == 0) {
        KWO_SFILE_CHILD child = {static_cast<int32_t>(pid), 0, 0};
        KWO_OSProcessFinish(&child, 1, nullptr, MSG_RET);
        KWO_Message(direct ? KWO_M_CHILDPROCINTKILL : KWO_M_CHILDPROCINTATTEMPTKILL, action);
      } else {
        KWO_MessageSyscode(KWO_M_CHILDPROCERR, KWO_MSG_SYSCODE_ERRNO, e, action);
      }
      return 0;
    }
  } else {
    g_nowait.push_back(pid);
  }
  if (exit_status) *exit_status = status;

  if (cap.out) {
    KWO_SFILE *s = cap.out;
    cap.out = nullptr;
    KWO_MEMINT count = argc < 2 ? KWO_FileOpEchoCapture(s) : KWO_FileOpReadCapture(s, argv[1]);
    if (count == -1) {
      KWO_Message(KWO_M_CHILDPROCERR, action);
      return 0;
    }
    if (line_count) *line_count = count;
  }
  if (cap.err) {
    KWO_SFILE *s = cap.err;
    cap.err = nullptr;
    if (argc < 3)
      KWO_FileOpEchoCapture(s);
    else
      KWO_FileOpReadCapture(s, argv[2]);
  }
  return static_cast<int>(pid);
}

int KWO_OSSpawn(int argc, KWO_VARIABLE *argv[], char *argk, int extra_options, int longjmp_flag) {
  struct KW_RESULT {
    int free_required;
    int count_there;
    KWO_VARIABLE *count;
    int exit_there;
    KWO_VARIABLE *exit_status;
    int hide_there;
    int hide;
    int options;
    int pid_there;
    KWO_VARIABLE *pid;
    int unit_there;
    KWO_VARIABLE *unit;
  } kw{};
  static KWO_KWDEF table[] = {
      {"COUNT", 0, 1, KWO_KWF_OUTPUT, reinterpret_cast<int *>(KWO_KW_OFFSETOF(count_there)), KWO_KW_OFFSETOF(count)},
      {"EXIT_STATUS", 0, 1, KWO_KWF_OUTPUT, reinterpret_cast<int *>(KWO_KW_OFFSETOF(exit_there)),
       KWO_KW_OFFSETOF(exit_status)},
      {"HIDE", TYP_LONG, 1, KWO_KWF_ZERO, reinterpret_cast<int *>(KWO_KW_OFFSETOF(hide_there)), KWO_KW_OFFSETOF(hide)},
      {"LOG_OUTPUT", TYP_LONG, 1, bit_value(KWO_SPAWN_LOG_OUTPUT), nullptr, KWO_KW_OFFSETOF(options)},
      {"NOSHELL", TYP_LONG, 1, bit_value(KWO_SPAWN_NOSHELL), nullptr, KWO_KW_OFFSETOF(options)},
      {"NOWAIT", TYP_LONG, 1, bit_value(KWO_SPAWN_NOWAIT), nullptr, KWO_KW_OFFSETOF(options)},
      {"NULL_STDIN", TYP_LONG, 1, bit_value(KWO_SPAWN_NULL_STDIN), nullptr, KWO_KW_OFFSETOF(options)},
      {"PID", 0, 1, KWO_KWF_OUTPUT, reinterpret_cast<int *>(KWO_KW_OFFSETOF(pid_there)), KWO_KW_OFFSETOF(pid)},
      {"STDERR", TYP_LONG, 1, bit_value(KWO_SPAWN_STDERR), nullptr, KWO_KW_OFFSETOF(options)},
      {"UNIT", 0, 1, KWO_KWF_OUTPUT, reinterpret_cast<int *>(KWO_KW_OFFSETOF(unit_there)), KWO_KW_OFFSETOF(unit)},
      {nullptr, 0, 0, 0, nullptr, nullptr}};
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  kw.options = 0;
  int n = KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, &kw);
  KwFree f{&kw.free_required};
  const int action = longjmp_flag ? MSG_LONGJMP : MSG_RET;
  int options = kw.options | extra_options;
  if (kw.hide_there && kw.hide) options |= KWO_SPAWN_HIDE;
  if (((options & KWO_SPAWN_STDERR) && n == 3) ||
      (kw.unit_there && (options & (KWO_SPAWN_NOWAIT | KWO_SPAWN_NULL_STDIN | KWO_SPAWN_LOG_OUTPUT)))) {
    KWO_Message(KWO_M_KEYWORD_CONFLICT, action);
    return 0;
  }
  if (n >= 2) store_empty_string(plain[1]);
  if (n >= 3) store_empty_string(plain[2]);
  if (kw.count_there) store_long64(kw.count, 0);
  if (kw.exit_there) store_long(kw.exit_status, 0);
  if (kw.pid_there) store_long(kw.pid, 0);
  if (options & KWO_SPAWN_LOG_OUTPUT) {
    options |= KWO_SPAWN_NULL_STDIN;
    if (n < 2) options |= KWO_SPAWN_STDERR;
  }
  // Windows are minimised unless HIDE=0 was given; there are no console
  // windows here, so the bit only travels along.
  if (!kw.hide_there &&
      (kw.unit_there || (!(options & KWO_SPAWN_NOWAIT) && (n >= 2 || (n >= 1 && (options & KWO_SPAWN_LOG_OUTPUT))))))
    options |= KWO_SPAWN_HIDE;
  KWO_LONG64 count = 0;
  int status = 0;
  int pid = KWO_OSSpawnProcess(n, plain, options, kw.unit_there ? kw.unit : nullptr, &count, &status, longjmp_flag);
  if (kw.pid_there) store_long(kw.pid, pid);
  if (kw.count_there) store_long64(kw.count, count);
  if (kw.exit_there) store_long(kw.exit_status, status);
  return pid;
}

void KWO_OSSpawnShell(const char *cmd) {
  KWO_VARIABLE *v = (cmd && *cmd) ? KWO_StrToSTRING(cmd) : nullptr;
  struct Del {
    KWO_VARIABLE *v;
    ~Del() {
      if (v) KWO_Deltmp(v);
    }
  } del{v};
  KWO_LONG64 count = 0;
  int status = 0;
  KWO_OSSpawnProcess(v ? 1 : 0, v ? &v : nullptr, 0, nullptr, &count, &status, 0);
}

}  // extern "C"
