// The client half of the OPS protocol: starts kwo_opserver on six pipes,
// writes commands, reads responses and their bodies, sends interrupts and
// ends the server. Nothing here changes the current directory or keeps
// global state; every handle record belongs to its caller.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kwo/ops.h"
#include "ops_mirror.h"

// Handed to posix_spawn in KWO_OPSInit, so the server starts with this process's environment.
extern char **environ;

struct KWO_OPSClient_s {
  // This process writes to cmd, ans and intr and reads from rsp, out and err. A value of -1 means
  // no such pipe: out, err and ans keep it when the options and events don't call for them.
  int cmd = -1, rsp = -1, out = -1, err = -1, ans = -1, intr = -1;
  int started = 0;
  pid_t pid = 0;
  int init_sent = 0;
  // Set by an aborting KWO_OPSShutdown. It lets check_command pass whatever else holds and turns
  // KWO_OPSSendInterrupt into a no-op.
  int abort_mode = 0;
  // Code of the command whose completion hasn't been read yet, or 0. At most one command is
  // outstanding: send_command sets this, and reading the error-state tail clears it.
  int pending = 0;
  // The last response code read, whether or not it wants an answer. answer() compares against it
  // and clears it, so one response gets at most one answer.
  int awaited_answer = 0;
  kwo_ops::StackMirror stack;
  kwo_ops::ListMirror sysvars, heap;
  // These buffers belong to the client. Response bodies only point into them, so such pointers end
  // with KWO_OPSShutdown at the latest.
  char *path_text = nullptr;    // response 40
  char *notify_name = nullptr;  // response 44 and its two string values
  char *notify_str[2] = {nullptr, nullptr};
};

namespace {

// Server-side descriptors of the spawned program.
enum { SRV_CMD = 3, SRV_RSP = 4, SRV_ANS = 5, SRV_INT = 6 };

void set(KWO_OPSError *e, int code, int kind = 0, uint32_t value = 0) {
  if (e) *e = KWO_OPSError{code, kind, value};
}

// Resetting to -1 makes a second call harmless; without it, a later close could hit an unrelated
// descriptor that has reused the number.
void close_fd(int &fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Writing to a pipe whose server has died would otherwise kill the host process; with the signal
// ignored, the write fails with EPIPE instead. A handler the host installed itself is left alone.
// The setting is process-wide, and an ignored signal stays ignored in the spawned server.
void ignore_sigpipe() {
  struct sigaction sa;
  if (sigaction(SIGPIPE, nullptr, &sa) == 0 && sa.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
}

// The directory of kwo_opserver: the option's, KWO_BIN_DIR, the bin
// directory beside this library's lib directory, or the program's own.
std::string server_dir(const KWO_OPSClientOptions *o) {
  // The option counts only with both its flag and a non-empty string. Neither this directory nor
  // the one from the environment is checked for the program, so a wrong one shows up as a failed
  // spawn.
  if (o && (o->flags & KWO_OPS_OPT_SERVER_DIR) && o->server_dir && o->server_dir[0]) return o->server_dir;
  if (const char *d = getenv("KWO_BIN_DIR"); d && d[0]) return d;
  Dl_info info;
  // dladdr tells which loaded object contains KWO_OPSInit. realpath then resolves symbolic links,
  // so the neighbouring directories are those of the real file. For /opt/kwo/lib/libx.so, dir is
  // /opt/kwo/lib and bin is /opt/kwo/bin; bin is tried first.
  if (dladdr(reinterpret_cast<void *>(&KWO_OPSInit), &info) && info.dli_fname) {
    char real[PATH_MAX];
    if (realpath(info.dli_fname, real)) {
      std::string lib = real;
      std::string dir = lib.substr(0, lib.rfind('/'));
      std::string bin = dir.substr(0, dir.rfind('/')) + "/bin";
      if (access((bin + "/kwo_opserver").c_str(), X_OK) == 0) return bin;
      if (access((dir + "/kwo_opserver").c_str(), X_OK) == 0) return dir;
    }
  }
  char exe[PATH_MAX];
  // readlink doesn't terminate its result, so one byte is held back for the zero written below.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = 0;
    std::string p = exe;
    return p.substr(0, p.rfind('/'));
  }
  return ".";
}

// The order of the tests matters: abort mode is looked at before pending and init_sent, so a
// client being torn down is never refused for its state.
int check_command(KWO_OPSClient *c, KWO_OPSError *e) {
  if (!c) {
    set(e, KWO_OPS_E_NOT_INIT);
    return 0;
  }
  if (c->abort_mode) return 1;
  if (c->pending) {
    set(e, KWO_OPS_E_PENDING);
    return 0;
  }
  if (!c->init_sent) {
    set(e, KWO_OPS_E_NOT_INIT);
    return 0;
  }
  return 1;
}

// A command on the wire is one code byte followed by its payload, joined here so that both go out
// in one write call. pending is set before the write and stays set if the write fails, so further
// commands then get KWO_OPS_E_PENDING.
int send_command(KWO_OPSClient *c, int code, const std::string &payload, KWO_OPSError *e) {
  if (!check_command(c, e)) return 0;
  std::string b(1, static_cast<char>(code));
  b += payload;
  c->pending = code;
  return KWO_OPSCoreWrite(c->cmd, b.data(), static_cast<int64_t>(b.size()), e);
}

// An 8-byte length in host byte order, then the text without its terminator. "ab" becomes ten
// bytes: the number 2, then a and b. Null and the empty string both become eight zero bytes, so
// the server can't tell them apart.
std::string wire_string(const char *text) {
  int64_t n = text ? static_cast<int64_t>(strlen(text)) : 0;
  std::string b(reinterpret_cast<const char *>(&n), 8);
  if (n) b.append(text, static_cast<size_t>(n));
  return b;
}

// Appends the raw bytes in host order. The callers name T explicitly because its size is the
// field's width on the wire.
template <typename T>
void put(std::string &b, T v) {
  b.append(reinterpret_cast<const char *>(&v), sizeof v);
}

// Waits up to ms for the process to end; 1 with its status when it did.
int wait_exit(pid_t pid, int ms, int *status) {
  // A pidfd turns readable when the process ends, which allows a wait with a time limit and
  // without touching SIGCHLD. If none can be had, a single WNOHANG check follows at once and ms
  // plays no part.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    struct pollfd p{pidfd, POLLIN, 0};
    int r;
    // A signal restarts the poll with the full ms, so the total wait can exceed ms.
    do r = poll(&p, 1, ms); while (r < 0 && errno == EINTR);
    close(pidfd);
    if (r <= 0) return 0;
  }
  pid_t w;
  // After a successful poll the process has already ended, so the blocking form returns promptly
  // and reaps it.
  do w = waitpid(pid, status, pidfd >= 0 ? 0 : WNOHANG); while (w < 0 && errno == EINTR);
  return w == pid;
}

int read_u8(int fd, uint8_t *v, KWO_OPSError *e) { return KWO_OPSCoreRead(fd, v, 1, e); }

// Reads a completion's error-state tail into *tail (1), or fails with the
// read error in e (0); a read tail ends the pending command.
int read_tail_into(KWO_OPSClient *c, KWO_OPSError *tail, KWO_OPSError *e) {
  if (!KWO_OPSCoreReadErrstate(c->rsp, tail, e)) return 0;
  c->pending = 0;
  return 1;
}

// Returns 1 only if the tail was read and carries code 0. A result of 0 is thus either a broken
// read or an error the server reported; in the second case pending is already cleared and the next
// command may be sent.
int read_tail(KWO_OPSClient *c, KWO_OPSError *e) {
  KWO_OPSError t{};
  if (!read_tail_into(c, &t, e)) return 0;
  if (e) *e = t;
  return t.code == 0;
}

}  // namespace

extern "C" {

KWO_EXPORT KWO_OPSClient *KWO_OPSInit(const KWO_OPSClientOptions *o, const KWO_OPSInitBlock *init,
                                      KWO_OPSError *e) {
  uint32_t flags = o ? o->flags : 0;
  // Each stream may go to a pipe or a file, not both. This is tested before anything is allocated,
  // so the early return has nothing to release.
  if (((flags & KWO_OPS_OPT_STDOUT_PIPE) && (flags & KWO_OPS_OPT_STDOUT_FILE)) ||
      ((flags & KWO_OPS_OPT_STDERR_PIPE) && (flags & KWO_OPS_OPT_STDERR_FILE))) {
    set(e, KWO_OPS_E_OPTIONS);
    return nullptr;
  }
  std::vector<int32_t> events;
  if (o && (flags & KWO_OPS_OPT_EVENTS) && o->event_codes)
    for (int i = 0; i < o->n_event_codes; i++) events.push_back(o->event_codes[i]);
  // The answer pipe exists only if init option 0x40000 is set or a requested event needs an
  // answer. Otherwise c->ans stays -1 and each KWO_OPSAnswer function fails with
  // KWO_OPS_E_BAD_ANSWER.
  bool need_answer = init && (init->options & 0x40000);
  for (int32_t code : events) need_answer = need_answer || KWO_OPSCoreResponseNeedsAnswer(code);
  ignore_sigpipe();

  auto *c = new (std::nothrow) KWO_OPSClient_s;
  if (!c) {
    set(e, KWO_OPS_E_NOMEM, KWO_OPS_SYSERR_ERRNO, ENOMEM);
    return nullptr;
  }
  // Pipes: [0] read end, [1] write end; all close-on-exec.
  int p_cmd[2] = {-1, -1}, p_rsp[2] = {-1, -1}, p_out[2] = {-1, -1}, p_err[2] = {-1, -1}, p_ans[2] = {-1, -1},
      p_int[2] = {-1, -1};
  int f_out = -1, f_err = -1;
  // Serves the failure paths and the success path alike: descriptors moved into the client are set
  // to -1 first and are therefore passed over.
  auto close_all = [&]() {
    for (int *p : {p_cmd, p_rsp, p_out, p_err, p_ans, p_int}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
    close_fd(f_out);
    close_fd(f_err);
  };
  // The chain stops at the first failing pipe2, so errno belongs to that call. Pipes that weren't
  // requested remain {-1, -1}.
  bool ok = pipe2(p_cmd, O_CLOEXEC) == 0 && pipe2(p_rsp, O_CLOEXEC) == 0 && pipe2(p_int, O_CLOEXEC) == 0 &&
            (!(flags & KWO_OPS_OPT_STDOUT_PIPE) || pipe2(p_out, O_CLOEXEC) == 0) &&
            (!(flags & KWO_OPS_OPT_STDERR_PIPE) || pipe2(p_err, O_CLOEXEC) == 0) &&
            (!need_answer || pipe2(p_ans, O_CLOEXEC) == 0);
  // errno is stored before close_all runs, because the close calls could change it.
  if (!ok) {
    set(e, KWO_OPS_E_PIPE, KWO_OPS_SYSERR_ERRNO, static_cast<uint32_t>(errno));
    close_all();
    delete c;
    return nullptr;
  }
  // A null name counts as a failure. An existing file is emptied, even if the server later fails
  // to start.
  auto open_file = [&](const char *name, int &fd) {
    fd = name ? open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    return fd >= 0;
  };
  // o can be used without a test here: a set flag bit can only have come from a non-null o.
  if (((flags & KWO_OPS_OPT_STDOUT_FILE) && !open_file(o->stdout_file, f_out)) ||
      ((flags & KWO_OPS_OPT_STDERR_FILE) && !open_file(o->stderr_file, f_err))) {
    set(e, KWO_OPS_E_OPEN, KWO_OPS_SYSERR_ERRNO, static_cast<uint32_t>(errno));
    close_all();
    delete c;
    return nullptr;
  }
  // A server given no output destination writes into /dev/null, never
  // into its client's own standard output.
  if (p_out[1] < 0 && f_out < 0) f_out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (p_err[1] < 0 && f_err < 0 && !(flags & KWO_OPS_OPT_STDERR_TO_STDOUT)) f_err = open("/dev/null", O_WRONLY | O_CLOEXEC);
  int srv_out = p_out[1] >= 0 ? p_out[1] : f_out;
  // KWO_OPS_OPT_STDERR_TO_STDOUT is tested first and so wins over a stderr pipe or file. Both
  // streams then share whatever standard output got.
  int srv_err = (flags & KWO_OPS_OPT_STDERR_TO_STDOUT) ? srv_out : (p_err[1] >= 0 ? p_err[1] : f_err);

  // The server's ends go to fixed descriptors; staging them above 100 first
  // keeps one dup2 from overwriting the source of another.
  struct Map {
    int from, to;
  };
  std::vector<Map> maps = {{p_cmd[0], SRV_CMD}, {p_rsp[1], SRV_RSP}, {p_ans[0], SRV_ANS}, {p_int[0], SRV_INT},
                           {srv_out, 1},        {srv_err, 2}};
  std::vector<int> staged;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  for (const Map &m : maps) {
    // Ends that don't exist, such as the answer pipe when no answers are needed, are left out; the
    // server is told -1 for them in its arguments.
    if (m.from < 0) continue;
    // Example of the clash: with sources 5 for target 3 and 3 for target 4, a direct dup2(5, 3)
    // would destroy the source of the second. Copies from 100 up can't meet the targets 1 to 6.
    // The copies are close-on-exec while dup2 targets are not, so of these descriptors the server
    // keeps just the targets.
    int s = fcntl(m.from, F_DUPFD_CLOEXEC, 100);
    if (s < 0) {
      set(e, KWO_OPS_E_DUP, KWO_OPS_SYSERR_ERRNO, static_cast<uint32_t>(errno));
      for (int fd : staged) close(fd);
      posix_spawn_file_actions_destroy(&fa);
      close_all();
      delete c;
      return nullptr;
    }
    staged.push_back(s);
    posix_spawn_file_actions_adddup2(&fa, s, m.to);
  }
  std::string program = server_dir(o) + "/kwo_opserver";
  char cwd[PATH_MAX];
  // The server gets the directory as an argument; if it can't be determined, the root directory
  // stands in.
  if (!getcwd(cwd, sizeof cwd)) strcpy(cwd, "/");
  // The arguments are positional: program, this process's id, then the descriptor numbers as the
  // server sees them, not as they are numbered here. -1 marks a missing one.
  std::vector<std::string> args = {program,
                                   std::to_string(getpid()),
                                   std::to_string(SRV_CMD),
                                   std::to_string(SRV_RSP),
                                   std::to_string(srv_out >= 0 ? 1 : -1),
                                   std::to_string(srv_err >= 0 ? 2 : -1),
                                   std::to_string(p_ans[0] >= 0 ? SRV_ANS : -1),
                                   std::to_string(SRV_INT),
                                   cwd,
                                   "",
                                   ""};
  // argv points into the strings of args, so args must not be changed or destroyed before the
  // spawn.
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  // posix_spawn returns the error number instead of setting errno, which is why rc goes into the
  // error record. The path contains a slash and isn't looked up in PATH.
  int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // One of these copies is the write end of the response pipe. Were it left open here, a read on
  // rsp would never see end of file after the server's death.
  for (int fd : staged) close(fd);
  if (rc != 0) {
    set(e, KWO_OPS_E_RUN_SERVER, KWO_OPS_SYSERR_ERRNO, static_cast<uint32_t>(rc));
    close_all();
    delete c;
    return nullptr;
  }
  c->pid = pid;
  c->started = 1;
  // Each descriptor changes owner here: the client takes it and the local slot becomes -1, so the
  // close_all below spares it.
  c->cmd = p_cmd[1], p_cmd[1] = -1;
  c->rsp = p_rsp[0], p_rsp[0] = -1;
  c->out = p_out[0], p_out[0] = -1;
  c->err = p_err[0], p_err[0] = -1;
  c->ans = p_ans[1], p_ans[1] = -1;
  c->intr = p_int[1], p_int[1] = -1;
  close_all();  // the server's ends

  // Payload of the INIT command: flags, init options, then argc with its strings and the window
  // value only if their option bits are set, then the event count and the codes. The server can
  // tell from the option bits which optional parts are there, so bits and parts must stay in step.
  std::string b;
  put<uint32_t>(b, flags);
  uint32_t iopt = init ? init->options : 0;
  put<uint32_t>(b, iopt);
  // iopt is 0 for a null init, so init is known to be non-null inside this branch and the next.
  if (iopt & 0x20000) {
    put<int32_t>(b, init->argc);
    for (int i = 0; i < init->argc; i++) b += wire_string(init->argv[i]);
  }
  if (iopt & 0x40000) put<uint64_t>(b, init->app_window);
  put<int32_t>(b, static_cast<int32_t>(events.size()));
  // The count takes four bytes, but each event code is sent as a single byte.
  for (int32_t code : events) b += static_cast<char>(code);
  // Must come before the send, since check_command refuses every command while this is 0.
  c->init_sent = 1;
  if (!send_command(c, KWO_OPS_CMD_INIT, b, e)) {
    // Aborting kills and reaps the server and frees c. The null error argument keeps the send
    // failure in e from being overwritten.
    KWO_OPSShutdown(c, 1, nullptr, nullptr);
    return nullptr;
  }
  // INIT is still pending at this point. The caller has to read KWO_OPS_RSP_INIT_DONE with its
  // body before another command is accepted.
  return c;
}

// Returns as soon as the command is written, without waiting for the statement. Its outcome
// arrives on the response pipe, and until that completion is read other commands are refused.
KWO_EXPORT int KWO_OPSCmdKWOStmt(KWO_OPSClient *c, const char *s, KWO_OPSError *e) {
  return send_command(c, KWO_OPS_CMD_STMT, wire_string(s), e);
}
KWO_EXPORT int KWO_OPSCmdKWOStmtNoSave(KWO_OPSClient *c, const char *s, KWO_OPSError *e) {
  return send_command(c, KWO_OPS_CMD_STMT_NOSAVE, wire_string(s), e);
}
KWO_EXPORT int KWO_OPSCmdGetErrorCode(KWO_OPSClient *c, KWO_OPSError *e) {
  return send_command(c, KWO_OPS_CMD_GET_ERROR_CODE, "", e);
}
KWO_EXPORT int KWO_OPSCmdGetErrorState(KWO_OPSClient *c, KWO_OPSError *e) {
  return send_command(c, KWO_OPS_CMD_GET_ERROR_STATE, "", e);
}
KWO_EXPORT int KWO_OPSCmdClearErrorState(KWO_OPSClient *c, KWO_OPSError *e) {
  return send_command(c, KWO_OPS_CMD_CLEAR_ERROR_STATE, "", e);
}

KWO_EXPORT int KWO_OPSCmdGetids(KWO_OPSClient *c, uint32_t kind, KWO_OPSError *e) {
  std::string b;
  put<uint32_t>(b, kind);
  return send_command(c, KWO_OPS_CMD_GETIDS, b, e);
}
KWO_EXPORT int KWO_OPSCmdSetTTYDims(KWO_OPSClient *c, int32_t lines, int32_t columns, KWO_OPSError *e) {
  std::string b;
  put<int32_t>(b, lines);
  put<int32_t>(b, columns);
  return send_command(c, KWO_OPS_CMD_SET_TTY_DIMS, b, e);
}
KWO_EXPORT int KWO_OPSCmdGetVarInfoStack(KWO_OPSClient *c, int32_t frames, KWO_OPSError *e) {
  // Accepted are -1 and values from 2 up; 0, 1 and other negative numbers give KWO_OPS_E_RANGE.
  if (frames != -1 && frames < 2) return set(e, KWO_OPS_E_RANGE), 0;
  // send_command also tests for null, but c->stack is read before it is reached.
  if (!c) return set(e, KWO_OPS_E_NOT_INIT), 0;
  std::string b(1, static_cast<char>(c->stack.send_all));
  put<int32_t>(b, frames);
  if (!send_command(c, KWO_OPS_CMD_VARINFO_STACK, b, e)) return 0;
  // Cleared only after a successful send, so a request that failed to go out doesn't lose the
  // flag. The system variable and heap requests below follow the same rule.
  c->stack.send_all = 0;
  return 1;
}
KWO_EXPORT int KWO_OPSCmdGetVarInfoSysv(KWO_OPSClient *c, KWO_OPSError *e) {
  if (!c) return set(e, KWO_OPS_E_NOT_INIT), 0;
  if (!send_command(c, KWO_OPS_CMD_VARINFO_SYSV, std::string(1, static_cast<char>(c->sysvars.send_all)), e)) return 0;
  c->sysvars.send_all = 0;
  return 1;
}
KWO_EXPORT int KWO_OPSCmdGetVarInfoHeap(KWO_OPSClient *c, KWO_OPSError *e) {
  if (!c) return set(e, KWO_OPS_E_NOT_INIT), 0;
  if (!send_command(c, KWO_OPS_CMD_VARINFO_HEAP, std::string(1, static_cast<char>(c->heap.send_all)), e)) return 0;
  c->heap.send_all = 0;
  return 1;
}
KWO_EXPORT int KWO_OPSCmdVarSetValue(KWO_OPSClient *c, uint64_t handle, const char *text, KWO_OPSError *e) {
  std::string b;
  put<uint64_t>(b, handle);
  return send_command(c, KWO_OPS_CMD_VAR_SET_VALUE, b + wire_string(text), e);
}
KWO_EXPORT int KWO_OPSCmdVarSetDispIdx(KWO_OPSClient *c, uint64_t handle, const char *text, KWO_OPSError *e) {
  std::string b;
  put<uint64_t>(b, handle);
  return send_command(c, KWO_OPS_CMD_VAR_SET_DISP_IDX, b + wire_string(text), e);
}
KWO_EXPORT int KWO_OPSCmdRbuf(KWO_OPSClient *c, int older, int timestamp, KWO_OPSError *e) {
  std::string b;
  b += static_cast<char>(older);
  b += static_cast<char>(timestamp);
  return send_command(c, KWO_OPS_CMD_RBUF, b, e);
}
KWO_EXPORT int KWO_OPSCmdRbufHistory(KWO_OPSClient *c, int timestamp, KWO_OPSError *e) {
  return send_command(c, KWO_OPS_CMD_RBUF_HISTORY, std::string(1, static_cast<char>(timestamp)), e);
}
KWO_EXPORT int KWO_OPSCmdRbufClear(KWO_OPSClient *c, KWO_OPSError *e) {
  return send_command(c, KWO_OPS_CMD_RBUF_CLEAR, "", e);
}
KWO_EXPORT int KWO_OPSCmdUpdateBreakpoints(KWO_OPSClient *c, const char *file, const KWO_OPSBreakpoint *r, int32_t n,
                                           int clear, KWO_OPSError *e) {
  // A null r is fine with n equal to 0; the command then carries just the file, the clear byte and
  // a zero count.
  if (n < 0 || (n > 0 && !r)) return set(e, KWO_OPS_E_RANGE), 0;
  std::string b = wire_string(file);
  b += static_cast<char>(clear ? 1 : 0);
  put<int32_t>(b, n);
  for (int32_t i = 0; i < n; i++) {
    // strnlen keeps the read inside the fixed array even if the text fills it without a
    // terminator. The temporary string adds the terminator wire_string relies on.
    b += wire_string(std::string(r[i].file, strnlen(r[i].file, sizeof r[i].file)).c_str());
    put<int32_t>(b, r[i].line);
    put<int32_t>(b, r[i].kind);
    b += static_cast<char>(r[i].once);
    put<int32_t>(b, r[i].after);
    b += static_cast<char>(r[i].keep_line);
    b += wire_string(std::string(r[i].condition, strnlen(r[i].condition, sizeof r[i].condition)).c_str());
  }
  return send_command(c, KWO_OPS_CMD_UPDATE_BREAKPOINTS, b, e);
}
// Reads just an error-state tail, so the response pipe must stand exactly at one. Unlike read_tail
// it also accepts code 1 as success; e tells the two apart.
KWO_EXPORT int KWO_OPSCmdKWOStmtResponseErrstate(KWO_OPSClient *c, KWO_OPSError *e) {
  if (!c) return set(e, KWO_OPS_E_NOT_INIT), 0;
  KWO_OPSError t{};
  if (!read_tail_into(c, &t, e)) return 0;
  if (e) *e = t;
  return t.code == 0 || t.code == 1;
}

// Takes one string off the response pipe per call. KWO_OPSGetResponseBody stops after kind, count
// and tail, so strings that follow are fetched here; any left unread would be taken for the next
// response code.
KWO_EXPORT int KWO_OPSGetXDataCmdGetids(KWO_OPSClient *c, char *buf, uint64_t capacity, KWO_OPSError *e) {
  if (!c || !buf || !capacity) return set(e, KWO_OPS_E_RANGE), 0;
  return KWO_OPSCoreReadString(c->rsp, buf, capacity, e);
}
KWO_EXPORT int KWO_OPSGetXDataCmdRbufHistory(KWO_OPSClient *c, char *buf, uint64_t capacity, KWO_OPSError *e) {
  return KWO_OPSGetXDataCmdGetids(c, buf, capacity, e);
}

// Two dimensions with indexes 3 and 5 give "[ 3, 5 ]"; a null node or one without dimensions gives
// an empty string. buf must not be null and should hold 196 bytes.
KWO_EXPORT void KWO_OPSFormatDisplayIndex(const KWO_OPSVarNode *n, char *buf) {
  buf[0] = 0;
  if (!n || !n->n_dims) return;
  size_t at = 0;
  // Dimensions past the eighth are dropped, which bounds the text: eight values of at most 20
  // characters with their separators make 176, and the closing bracket with its terminator brings
  // that to 179. A missing index array prints as zeros.
  for (int i = 0; i < n->n_dims && i < 8; i++)
    at += static_cast<size_t>(snprintf(buf + at, 196 - at, i ? ", %lld" : "[ %lld",
                                       static_cast<long long>(n->display_index ? n->display_index[i] : 0)));
  snprintf(buf + at, 4, " ]");
}

namespace {
// An answer starts with the code of the response it replies to and is accepted only while that is
// the last code read. The mark is cleared before the write, so a second answer to the same
// response is refused even if the first failed to go out.
int answer(KWO_OPSClient *c, int code, const std::string &payload, KWO_OPSError *e) {
  if (!c || c->awaited_answer != code || c->ans < 0) return set(e, KWO_OPS_E_BAD_ANSWER), 0;
  c->awaited_answer = 0;
  std::string b(1, static_cast<char>(code));
  b += payload;
  return KWO_OPSCoreWrite(c->ans, b.data(), static_cast<int64_t>(b.size()), e);
}
}  // namespace

// INIT_DONE is itself the response being answered, so this has to be called before the next
// response code is read.
KWO_EXPORT int KWO_OPSAnswerKWOInitFailure(KWO_OPSClient *c, KWO_OPSError *e) {
  return answer(c, KWO_OPS_RSP_INIT_DONE, "", e);
}
KWO_EXPORT int KWO_OPSAnswerReadIOLine(KWO_OPSClient *c, const char *line, KWO_OPSError *e) {
  return answer(c, KWO_OPS_RSP_READ_IO_LINE, wire_string(line), e);
}
KWO_EXPORT int KWO_OPSAnswerReadProgLine(KWO_OPSClient *c, const char *line, KWO_OPSError *e) {
  return answer(c, KWO_OPS_RSP_READ_PROG_LINE, wire_string(line), e);
}
KWO_EXPORT int KWO_OPSAnswerGetKbrd(KWO_OPSClient *c, uint32_t key, KWO_OPSError *e) {
  std::string b;
  put<uint32_t>(b, key);
  return answer(c, KWO_OPS_RSP_GET_KBRD, b, e);
}
KWO_EXPORT int KWO_OPSAnswerResetSessionConfirm(KWO_OPSClient *c, int confirm, KWO_OPSError *e) {
  return answer(c, KWO_OPS_RSP_RESET_SESSION_CONFIRM, std::string(1, static_cast<char>(confirm ? 1 : 0)), e);
}
KWO_EXPORT int KWO_OPSAnswerModalMsg(KWO_OPSClient *c, KWO_OPSError *e) {
  return answer(c, KWO_OPS_RSP_MODAL_MSG, "", e);
}
KWO_EXPORT int KWO_OPSAnswerMoreQuery(KWO_OPSClient *c, int go_on, KWO_OPSError *e) {
  return answer(c, KWO_OPS_RSP_MORE_QUERY, std::string(1, static_cast<char>(go_on ? 1 : 0)), e);
}
KWO_EXPORT int KWO_OPSAnswerCompileErrConfirm(KWO_OPSClient *c, KWO_OPSError *e) {
  return answer(c, KWO_OPS_RSP_COMPILE_ERROR, "", e);
}

// Consumes one byte. An expected value of 0 accepts any code. On a mismatch the byte is already
// gone from the pipe, but *code and awaited_answer still hold it.
KWO_EXPORT int KWO_OPSGetResponseCode(KWO_OPSClient *c, int expected, int *code, KWO_OPSError *e) {
  uint8_t b;
  if (!c || !read_u8(c->rsp, &b, e)) return 0;
  c->awaited_answer = b;
  if (code) *code = b;
  if (expected && b != expected) {
    KWO_OPSCoreErrorBadprotocol(e);
    return 0;
  }
  return 1;
}

// Must follow KWO_OPSGetResponseCode with the code it delivered, and body must point to the struct
// belonging to that code. With a null body the fields are still read, since the next response code
// stands right behind them. Completions end in an error-state tail, which clears pending and may
// turn the result to 0 although body has been filled; events have no tail and return 1 directly.
KWO_EXPORT int KWO_OPSGetResponseBody(KWO_OPSClient *c, int code, void *body, KWO_OPSError *e) {
  if (!c) return 0;
  int fd = c->rsp;
  switch (code) {
    case KWO_OPS_RSP_INIT_DONE: {
      KWO_OPSBodyInitDone b{};
      if (!read_u8(fd, &b.stdout_written, e) || !read_u8(fd, &b.stderr_written, e) || !read_u8(fd, &b.init_failed, e))
        return 0;
      if (body) *static_cast<KWO_OPSBodyInitDone *>(body) = b;
      return read_tail(c, e);
    }
    case KWO_OPS_RSP_STMT_DONE: {
      KWO_OPSBodyStmtDone b{};
      if (!read_u8(fd, &b.value, e) || !read_u8(fd, &b.stdout_written, e) || !read_u8(fd, &b.stderr_written, e) ||
          !KWO_OPSCoreReadString(fd, b.timestamp, sizeof b.timestamp, e) || !read_u8(fd, &b.error_reported, e))
        return 0;
      if (body) *static_cast<KWO_OPSBodyStmtDone *>(body) = b;
      return read_tail(c, e);
    }
    case KWO_OPS_RSP_ERROR_CODE: {
      KWO_OPSBodyErrorCode b{};
      if (!KWO_OPSCoreRead(fd, &b.code, 4, e)) return 0;
      if (body) *static_cast<KWO_OPSBodyErrorCode *>(body) = b;
      return read_tail(c, e);
    }
    case KWO_OPS_RSP_ERROR_STATE: {
      auto *b = static_cast<KWO_OPSBodyErrorState *>(calloc(1, sizeof(KWO_OPSBodyErrorState)));
      if (!b) {
        set(e, KWO_OPS_E_NOMEM);
        return 0;
      }
      int ok = KWO_OPSCoreReadString(fd, b->name, sizeof b->name, e) &&
               KWO_OPSCoreReadString(fd, b->block, sizeof b->block, e) && KWO_OPSCoreRead(fd, &b->code, 4, e) &&
               KWO_OPSCoreRead(fd, &b->sys_code, 4, e) &&
               KWO_OPSCoreReadString(fd, b->sys_code_type, sizeof b->sys_code_type, e) &&
               KWO_OPSCoreReadString(fd, b->msg, sizeof b->msg, e) &&
               KWO_OPSCoreReadString(fd, b->sys_msg, sizeof b->sys_msg, e);
      // Copied only when every field arrived, so a failed read leaves the caller's struct as it
      // was.
      if (ok && body) memcpy(body, b, sizeof *b);
      free(b);
      return ok && read_tail(c, e);
    }
    case KWO_OPS_RSP_SHUTDOWN_DONE:
    case KWO_OPS_RSP_ERROR_STATE_CLEARED:
    case KWO_OPS_RSP_PROTOCOL_FAILURE:
      return read_tail(c, e);
    // Carries no tail, so pending keeps its value here.
    case KWO_OPS_RSP_EXIT_DONE: {
      KWO_OPSBodyExitDone b{};
      if (!KWO_OPSCoreRead(fd, &b.exit_status, 4, e)) return 0;
      if (body) *static_cast<KWO_OPSBodyExitDone *>(body) = b;
      return 1;
    }
    case KWO_OPS_RSP_GETIDS: {
      KWO_OPSBodyGetids b{};
      if (!KWO_OPSCoreRead(fd, &b.kind, 4, e) || !KWO_OPSCoreRead(fd, &b.count, 4, e)) return 0;
      // A negative count is rejected before the caller can use it as a loop limit or size.
      if (b.count < 0) return KWO_OPSCoreErrorBadprotocol(e), 0;
      if (body) *static_cast<KWO_OPSBodyGetids *>(body) = b;
      return read_tail(c, e);
    }
    case KWO_OPS_RSP_TTY_DIMS_SET:
    case KWO_OPS_RSP_RBUF_CLEARED:
    case KWO_OPS_RSP_BREAKPOINTS_UPDATED:
      return read_tail(c, e);
    case KWO_OPS_RSP_VARINFO_STACK: {
      KWO_OPSBodyStack b{};
      // The mirror lives in the client and is handed to each stack reply, so its state carries
      // over from one reply to the next.
      if (!kwo_ops::mirror_read_stack(fd, c->stack, &b, e)) return 0;
      if (body) *static_cast<KWO_OPSBodyStack *>(body) = b;
      return read_tail(c, e);
    }
    case KWO_OPS_RSP_VARINFO_SYSV:
    case KWO_OPS_RSP_VARINFO_HEAP: {
      KWO_OPSBodyVarList b{};
      // Both lists share one wire form and body type; the code only picks which mirror is updated.
      bool heap = code == KWO_OPS_RSP_VARINFO_HEAP;
      if (!kwo_ops::mirror_read_list(fd, heap ? c->heap : c->sysvars, heap, &b, e)) return 0;
      if (body) *static_cast<KWO_OPSBodyVarList *>(body) = b;
      return read_tail(c, e);
    }
    case KWO_OPS_RSP_VAR_VALUE_SET:
    case KWO_OPS_RSP_VAR_DISP_IDX_SET: {
      KWO_OPSBodyVarSet b{};
      if (!read_u8(fd, &b.success, e) || !KWO_OPSCoreRead(fd, &b.owner, 4, e)) return 0;
      if (body) *static_cast<KWO_OPSBodyVarSet *>(body) = b;
      return read_tail(c, e);
    }
    case KWO_OPS_RSP_RBUF_ENTRY: {
      // The line goes straight into the caller's struct rather than through a local copy, so a
      // failed read may leave it altered. Without a body a two-byte scratch buffer takes its
      // place.
      auto *b = static_cast<KWO_OPSBodyRbufEntry *>(body);
      char scratch[2];
      if (!KWO_OPSCoreReadString(fd, b ? b->line : scratch, b ? sizeof b->line : sizeof scratch, e)) return 0;
      return read_tail(c, e);
    }
    case KWO_OPS_RSP_RBUF_HISTORY: {
      KWO_OPSBodyRbufHistory b{};
      if (!KWO_OPSCoreRead(fd, &b.count, 4, e)) return 0;
      if (b.count < 0) return KWO_OPSCoreErrorBadprotocol(e), 0;
      if (body) *static_cast<KWO_OPSBodyRbufHistory *>(body) = b;
      return read_tail(c, e);
    }
    case KWO_OPS_RSP_READ_IO_LINE:
    case KWO_OPS_RSP_READ_PROG_LINE:
    case KWO_OPS_RSP_PROMPT_CHANGE: {
      KWO_OPSBodyPrompt b{};
      if (!KWO_OPSCoreReadString(fd, b.prompt, sizeof b.prompt, e)) return 0;
      if (body) *static_cast<KWO_OPSBodyPrompt *>(body) = b;
      return 1;
    }
    // The body is a bare byte, not a struct: the caller passes a uint8_t.
    case KWO_OPS_RSP_GET_KBRD:
    case KWO_OPS_RSP_DEATH_HINT: {
      uint8_t f;
      if (!read_u8(fd, &f, e)) return 0;
      if (body) *static_cast<uint8_t *>(body) = f;
      return 1;
    }
    case KWO_OPS_RSP_NEW_ROUTINE: {
      KWO_OPSBodyNewRoutine b{};
      if (!read_u8(fd, &b.flag1, e) || !read_u8(fd, &b.flag2, e) || !KWO_OPSCoreReadString(fd, b.name, sizeof b.name, e))
        return 0;
      if (body) *static_cast<KWO_OPSBodyNewRoutine *>(body) = b;
      return 1;
    }
    // These consist of the code alone, so nothing is left to read.
    case KWO_OPS_RSP_RESET_SESSION_CONFIRM:
    case KWO_OPS_RSP_RESET_SESSION_DONE:
    case KWO_OPS_RSP_MORE_QUERY:
    case KWO_OPS_RSP_WIDGET_EVENT_ISSUED:
    case KWO_OPS_RSP_VARIABLES_CHANGED:
      return 1;
    case KWO_OPS_RSP_MODAL_MSG: {
      auto *b = static_cast<KWO_OPSBodyModalMsg *>(calloc(1, sizeof(KWO_OPSBodyModalMsg)));
      if (!b) return set(e, KWO_OPS_E_NOMEM), 0;
      int ok = read_u8(fd, &b->flag1, e) && read_u8(fd, &b->flag2, e) &&
               KWO_OPSCoreReadString(fd, b->caption, sizeof b->caption, e) &&
               KWO_OPSCoreReadString(fd, b->message, sizeof b->message, e);
      if (ok && body) memcpy(body, b, sizeof *b);
      free(b);
      return ok;
    }
    case KWO_OPS_RSP_BML_NOTIFY: {
      auto *b = static_cast<KWO_OPSBodyBMLNotify *>(calloc(1, sizeof(KWO_OPSBodyBMLNotify)));
      if (!b) return set(e, KWO_OPS_E_NOMEM), 0;
      int ok = KWO_OPSCoreRead(fd, &b->code, 4, e) && KWO_OPSCoreReadString(fd, b->text1, sizeof b->text1, e) &&
               KWO_OPSCoreReadString(fd, b->text2, sizeof b->text2, e);
      if (ok && body) memcpy(body, b, sizeof *b);
      free(b);
      return ok;
    }
    case KWO_OPS_RSP_SHOW_BREAKPOINT: {
      // The fields come in the same order in which KWO_OPSCmdUpdateBreakpoints sends them; a
      // change to one side's layout has to be matched in the other.
      KWO_OPSBreakpoint b{};
      if (!KWO_OPSCoreReadString(fd, b.file, sizeof b.file, e) || !KWO_OPSCoreRead(fd, &b.line, 4, e) ||
          !KWO_OPSCoreRead(fd, &b.kind, 4, e) || !read_u8(fd, &b.once, e) || !KWO_OPSCoreRead(fd, &b.after, 4, e) ||
          !read_u8(fd, &b.keep_line, e) || !KWO_OPSCoreReadString(fd, b.condition, sizeof b.condition, e))
        return 0;
      if (body) *static_cast<KWO_OPSBreakpoint *>(body) = b;
      return 1;
    }
    case KWO_OPS_RSP_BREAKPOINT_MOVED: {
      KWO_OPSBodyBreakpointMoved b{};
      if (!KWO_OPSCoreReadString(fd, b.file, sizeof b.file, e) || !KWO_OPSCoreRead(fd, &b.old_line, 4, e) ||
          !KWO_OPSCoreRead(fd, &b.new_line, 4, e))
        return 0;
      if (body) *static_cast<KWO_OPSBodyBreakpointMoved *>(body) = b;
      return 1;
    }
    case KWO_OPS_RSP_DEBUG_SEND: {
      KWO_OPSBodyDebugSend b{};
      if (!KWO_OPSCoreReadString(fd, b.text, sizeof b.text, e) || !KWO_OPSCoreRead(fd, &b.value, 4, e) ||
          !KWO_OPSCoreReadString(fd, b.text2, sizeof b.text2, e) || !KWO_OPSCoreRead(fd, &b.error_code, 4, e))
        return 0;
      if (body) *static_cast<KWO_OPSBodyDebugSend *>(body) = b;
      return 1;
    }
    case KWO_OPS_RSP_COMPILE_ERROR: {
      KWO_OPSBodyCompileError b{};
      if (!KWO_OPSCoreReadString(fd, b.file, sizeof b.file, e) || !KWO_OPSCoreRead(fd, &b.line, 4, e) ||
          !KWO_OPSCoreRead(fd, &b.value1, 4, e) || !KWO_OPSCoreRead(fd, &b.value2, 4, e))
        return 0;
      if (body) *static_cast<KWO_OPSBodyCompileError *>(body) = b;
      return 1;
    }
    case KWO_OPS_RSP_OPEN_FILE: {
      KWO_OPSBodyOpenFile b{};
      if (!KWO_OPSCoreReadString(fd, b.file, sizeof b.file, e) || !read_u8(fd, &b.flag, e)) return 0;
      if (body) *static_cast<KWO_OPSBodyOpenFile *>(body) = b;
      return 1;
    }
    case KWO_OPS_RSP_COMPILER_OPEN_FILE:
    case KWO_OPS_RSP_HELP_TOPIC:
    case KWO_OPS_RSP_WORKING_DIR_CHANGE: {
      KWO_OPSBodyFileText b{};
      if (!KWO_OPSCoreReadString(fd, b.text, sizeof b.text, e)) return 0;
      if (body) *static_cast<KWO_OPSBodyFileText *>(body) = b;
      return 1;
    }
    case KWO_OPS_RSP_DELVAR: {
      KWO_OPSBodyDelvar b{};
      if (!KWO_OPSCoreReadString(fd, b.name, sizeof b.name, e)) return 0;
      if (body) *static_cast<KWO_OPSBodyDelvar *>(body) = b;
      return 1;
    }
    case KWO_OPS_RSP_PATH_CHANGE: {
      uint64_t len = 0;
      if (!KWO_OPSCoreReadStringVarLen(fd, &len, &c->path_text, e)) return 0;
      // The body gets a pointer into the client's buffer, not a copy; a null buffer is presented
      // as an empty string.
      if (body) *static_cast<KWO_OPSBodyPathChange *>(body) = {static_cast<int64_t>(len), c->path_text ? c->path_text : ""};
      return 1;
    }
    case KWO_OPS_RSP_KWO_NOTIFY: {
      uint64_t len = 0;
      KWO_OPSBodyKWONotify b{};
      // The name and any string values are kept in the client, so the caller must not free what
      // the body points to.
      if (!KWO_OPSCoreReadStringVarLen(fd, &len, &c->notify_name, e) ||
          !KWO_OPSCoreReadKWOVariable(fd, &b.value1, &c->notify_str[0], e) ||
          !KWO_OPSCoreReadKWOVariable(fd, &b.value2, &c->notify_str[1], e))
        return 0;
      b.name = c->notify_name ? c->notify_name : "";
      if (body) *static_cast<KWO_OPSBodyKWONotify *>(body) = b;
      return 1;
    }
    // Responses carry no overall length, so the body of an unknown code can't be skipped and the
    // position in the stream is lost.
    default:
      KWO_OPSCoreErrorBadprotocol(e);
      return 0;
  }
}

// Reads and discards events until the awaited completion arrives, whose body alone reaches the
// caller. It sends no answers. A read failure or an error in any body ends the loop with 0.
KWO_EXPORT int KWO_OPSProcessResponseUntil(KWO_OPSClient *c, int awaited, void *body, KWO_OPSError *e) {
  for (;;) {
    int code;
    if (!KWO_OPSGetResponseCode(c, 0, &code, e)) return 0;
    if (code == KWO_OPS_RSP_PROTOCOL_FAILURE) {
      // Read for its effect of taking the tail off the pipe and clearing pending; the outcome is a
      // protocol error either way.
      read_tail(c, e);
      KWO_OPSCoreErrorBadprotocol(e);
      return 0;
    }
    // Has to stand before the range test, since an awaited completion lies in that range itself.
    if (code == awaited) return KWO_OPSGetResponseBody(c, code, body, e);
    if (code >= 2 && code <= 18) {  // another completion than the awaited one
      KWO_OPSCoreErrorBadprotocol(e);
      return 0;
    }
    if (!KWO_OPSGetResponseBody(c, code, nullptr, e)) return 0;
  }
}

// Uses a pipe of its own, so it works while a command is pending and leaves pending untouched. The
// command's completion must still be read afterwards. A failed write goes unreported.
KWO_EXPORT void KWO_OPSSendInterrupt(KWO_OPSClient *c) {
  if (!c || c->abort_mode) return;
  uint8_t b = KWO_OPS_INTERRUPT;
  KWO_OPSCoreWrite(c->intr, &b, 1, nullptr);
}

// Frees c in every case, whatever the result, so neither c nor pointers from its response bodies
// may be used afterwards. An orderly end may wait up to five seconds for a response to appear and
// five more for the exit before the server is killed.
KWO_EXPORT int KWO_OPSShutdown(KWO_OPSClient *c, int abort, uint32_t *exit_code, KWO_OPSError *e) {
  // This value stays for a null client and for a server ended by a signal, which has no exit
  // status.
  if (exit_code) *exit_code = 1;
  if (!c) return 1;
  int ok = 1;
  if (abort) c->abort_mode = 1;
  if (c->started && !abort) {
    uint8_t b = KWO_OPS_INTERRUPT_END;
    KWO_OPSCoreWrite(c->intr, &b, 1, nullptr);
    // A command may still be outstanding; without this reset send_command would refuse the
    // shutdown with KWO_OPS_E_PENDING.
    c->pending = 0;
    ok = send_command(c, KWO_OPS_CMD_SHUTDOWN, "", e);
    // The completion comes at once unless a statement still runs: bounded.
    struct pollfd p{c->rsp, POLLIN, 0};
    // The limit covers only the arrival of the first byte. If nothing comes, ok stays 1 and the
    // exit wait below settles the matter.
    if (ok && poll(&p, 1, 5000) == 1) ok = KWO_OPSProcessResponseUntil(c, KWO_OPS_RSP_SHUTDOWN_DONE, nullptr, e);
  } else if (c->started) {
    // Written directly, past send_command, and with the result ignored: the process is killed a
    // few lines later anyway.
    uint8_t b = KWO_OPS_CMD_SHUTDOWN;
    KWO_OPSCoreWrite(c->cmd, &b, 1, nullptr);
  }
  // Closed before the wait on purpose: a server blocked on writing into a full pipe gets an error
  // instead of hanging, and one reading commands sees end of file.
  for (int *fd : {&c->cmd, &c->rsp, &c->out, &c->err, &c->ans, &c->intr}) close_fd(*fd);
  if (c->started) {
    int status = 0;
    // An abort skips the grace period. The waitpid after the kill reaps the process, so no zombie
    // remains; until then its id can't be reused, and the signal can't reach a stranger.
    if (abort || !wait_exit(c->pid, 5000, &status)) {
      kill(c->pid, SIGKILL);
      pid_t w;
      do w = waitpid(c->pid, &status, 0); while (w < 0 && errno == EINTR);
    }
    if (exit_code && WIFEXITED(status)) *exit_code = static_cast<uint32_t>(WEXITSTATUS(status));
  }
  kwo_ops::mirror_free(c->stack, c->sysvars, c->heap);
  free(c->path_text);
  free(c->notify_name);
  free(c->notify_str[0]);
  free(c->notify_str[1]);
  delete c;
  return ok;
}

KWO_EXPORT int KWO_OPSAccessModeAbort(const KWO_OPSClient *c) { return c ? c->abort_mode : 0; }
// Gives 0 both for an idle client and for a null one.
KWO_EXPORT int KWO_OPSAccessModeCurrentCommand(const KWO_OPSClient *c) { return c ? c->pending : 0; }
KWO_EXPORT int KWO_OPSAccessPID(const KWO_OPSClient *c) { return c ? c->pid : 0; }
// The descriptors are lent, for instance for polling. The client still owns and closes them, so
// the caller must not. For stdout and stderr, -1 also means that no pipe was requested.
KWO_EXPORT int KWO_OPSAccessPipeResponse(const KWO_OPSClient *c) { return c ? c->rsp : -1; }
KWO_EXPORT int KWO_OPSAccessPipeStdout(const KWO_OPSClient *c) { return c ? c->out : -1; }
KWO_EXPORT int KWO_OPSAccessPipeStderr(const KWO_OPSClient *c) { return c ? c->err : -1; }

}  // extern "C"
