// kwo_opserver: runs the interpreter for an out-of-process session, driven
// over pipes in the OPS protocol by the client library.
//
// Command line: program, client pid, command-read, response-write, stdout,
// stderr, answer-read and interrupt-read descriptors (-1 for absent ones),
// the working directory, two empty fields. The server runs in command-loop
// mode: each statement command runs one statement and answers with its
// completion. It ends on the shutdown command, at the end of the command
// pipe, and when the client process is gone (watched through a pidfd).
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "../../sessions/platform/ips_platform.h"
#include "kwo.h"
#include "kwo/ops.h"

namespace {

const char *const program = "kwo_opserver";
int cmd_fd = -1, rsp_fd = -1, ans_fd = -1, int_fd = -1;
bool initialised = false, shutting_down = false, exited = false;
bool exit_done_enabled = false;
int exit_status = 0;

[[noreturn]] void abort_server(const KWO_OPSError &e) {
  if (initialised && !shutting_down) {
    shutting_down = true;
    KWO_Cleanup(1);
  }
  KWO_OPSCoreAbort(program, &e);
}

void check(int ok, const KWO_OPSError &e) {
  if (!ok) abort_server(e);
}

struct Out {
  std::string b;
  void u8(int v) { b += static_cast<char>(v); }
  void i32(int32_t v) { b.append(reinterpret_cast<const char *>(&v), 4); }
  void str(const char *s, size_t n) {
    int64_t len = static_cast<int64_t>(n);
    b.append(reinterpret_cast<const char *>(&len), 8);
    b.append(s, n);
  }
  void str(const KWO_STRING &s) { str(s.slen > 0 && s.s ? s.s : "", s.slen > 0 && s.s ? static_cast<size_t>(s.slen) : 0); }
  void tail(int code) {
    u8(code);
    if (code) {
      u8(0);
      i32(0);
    }
  }
  // One response written whole.
  void send() {
    KWO_OPSError e{};
    check(KWO_OPSCoreWrite(rsp_fd, b.data(), static_cast<int64_t>(b.size()), &e), e);
    b.clear();
  }
};

// Reads a statement, keeping at most 32767 bytes; the rest is dropped.
std::string read_statement() {
  static char buf[32768];
  KWO_OPSError e{};
  check(KWO_OPSCoreReadString(cmd_fd, buf, sizeof buf, &e), e);
  return buf;
}

void run_statement(const std::string &stmt) {
  Out o;
  o.u8(KWO_OPS_RSP_STMT_DONE);
  if (exited) {
    o.u8(1);
    o.u8(0);
    o.u8(0);
    o.str("", 0);
    o.u8(0);
    o.tail(KWO_OPS_E_AFTER_EXIT);
    o.send();
    return;
  }
  *KWO_SysvErrorStateExAddr() = 0;
  int exhausted = 0;
  KWO_ExecuteStr2(stmt.c_str(), &exhausted);
  fflush(stdout);
  if (exhausted) {
    exited = true;
    exit_status = KWO_GetExitStatus();
  }
  o.u8(exhausted ? 1 : 0);
  o.u8(0);
  o.u8(0);
  o.str("", 0);
  o.u8(*KWO_SysvErrorStateExAddr() & 0xff);
  o.tail(0);
  o.send();
  if (exhausted && exit_done_enabled) {
    o.u8(KWO_OPS_RSP_EXIT_DONE);
    o.i32(exit_status);
    o.send();
  }
}

void send_error_state() {
  const KWO_SYSV_ERROR_STATE *s = KWO_SysvErrorStateAddr();
  Out o;
  o.u8(KWO_OPS_RSP_ERROR_STATE);
  o.str(s->name);
  o.str(s->block);
  o.i32(s->code);
  o.i32(s->sys_code[0]);
  o.str(s->sys_code_type);
  o.str(s->msg);
  o.str(s->sys_msg);
  o.tail(0);
  o.send();
}

// Interrupt reader: byte 1 interrupts the running statement; 255, any other
// byte or the end of the pipe ends the reader.
void interrupt_reader() {
  for (;;) {
    uint8_t b;
    if (!KWO_OPSCoreRead(int_fd, &b, 1, nullptr)) return;
    // Raises the run state too, which running loops poll, not only the request.
    if (b == KWO_OPS_INTERRUPT || b == KWO_OPS_INTERRUPT_END) KWO_BailOut(1);
    if (b != KWO_OPS_INTERRUPT) return;
  }
}

// Ends the server when the client process is gone.
void client_watcher(int pidfd) {
  struct pollfd p{pidfd, POLLIN, 0};
  while (poll(&p, 1, -1) < 0) {
  }
  _exit(1);
}

int read_i32(int32_t *v) {
  KWO_OPSError e{};
  check(KWO_OPSCoreRead(cmd_fd, v, 4, &e), e);
  return *v;
}

[[noreturn]] void protocol_failure() {
  Out o;
  o.u8(KWO_OPS_RSP_PROTOCOL_FAILURE);
  o.tail(KWO_OPS_E_BADPROTOCOL);
  o.send();
  KWO_OPSError e{};
  KWO_OPSCoreErrorBadprotocol(&e);
  abort_server(e);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 9 || argc > 11) return 1;
  signal(SIGPIPE, SIG_IGN);
  int client = atoi(argv[1]);
  cmd_fd = atoi(argv[2]);
  rsp_fd = atoi(argv[3]);
  ans_fd = atoi(argv[6]);
  int_fd = atoi(argv[7]);
  if (argv[8][0] && chdir(argv[8]) != 0) {
    // The client's directory is gone: stay where the server started.
  }
  int pidfd = ips::watch_process(client);
  if (pidfd >= 0) std::thread(client_watcher, pidfd).detach();
  if (int_fd >= 0) std::thread(interrupt_reader).detach();

  KWO_OPSError e{};
  uint8_t code;
  check(KWO_OPSCoreRead(cmd_fd, &code, 1, &e), e);
  if (code != KWO_OPS_CMD_INIT) protocol_failure();
  uint32_t client_opts, interp_opts;
  check(KWO_OPSCoreRead(cmd_fd, &client_opts, 4, &e) && KWO_OPSCoreRead(cmd_fd, &interp_opts, 4, &e), e);
  if (interp_opts & 0x20000) {
    int32_t n;
    if (read_i32(&n) < 0 || n > 4096) protocol_failure();
    static char arg[4096];
    for (int i = 0; i < n; i++) check(KWO_OPSCoreReadString(cmd_fd, arg, sizeof arg, &e), e);
  }
  if (interp_opts & 0x40000) {
    uint64_t window;  // no application window of the client is used here
    check(KWO_OPSCoreRead(cmd_fd, &window, 8, &e), e);
  }
  int32_t n_events;
  if (read_i32(&n_events) < 0 || n_events > 256) protocol_failure();
  for (int i = 0; i < n_events; i++) {
    uint8_t ev;
    check(KWO_OPSCoreRead(cmd_fd, &ev, 1, &e), e);
    if (ev == KWO_OPS_RSP_EXIT_DONE) exit_done_enabled = true;
  }

  KWO_INIT_OPTIONS init{(interp_opts & ~(0x20000u | 0x40000u)) | KWO_INIT_QUIET, nullptr};
  initialised = KWO_Initialize(&init) != 0;
  Out o;
  o.u8(KWO_OPS_RSP_INIT_DONE);
  o.u8(0);
  o.u8(0);
  o.u8(initialised ? 0 : 1);
  o.tail(initialised ? 0 : KWO_OPS_E_INIT_FAILED);
  o.send();
  if (!initialised) {
    if (ans_fd >= 0) KWO_OPSServerReadAnswerResponseCode(ans_fd, KWO_OPS_RSP_INIT_DONE, nullptr);
    return 1;
  }

  for (;;) {
    uint8_t c;
    if (!KWO_OPSCoreRead(cmd_fd, &c, 1, &e)) {
      if (e.code == KWO_OPS_E_EOF) break;  // the client closed the command pipe
      abort_server(e);
    }
    switch (c) {
      case KWO_OPS_CMD_SHUTDOWN:
        shutting_down = true;
        o.u8(KWO_OPS_RSP_SHUTDOWN_DONE);
        o.tail(0);
        o.send();
        KWO_Cleanup(0);
        return 0;
      case KWO_OPS_CMD_STMT:
      case KWO_OPS_CMD_STMT_NOSAVE:
        run_statement(read_statement());
        break;
      case KWO_OPS_CMD_GET_ERROR_CODE:
        o.u8(KWO_OPS_RSP_ERROR_CODE);
        o.i32(KWO_SysvErrorCodeValue());
        o.tail(0);
        o.send();
        break;
      case KWO_OPS_CMD_GET_ERROR_STATE:
        send_error_state();
        break;
      case KWO_OPS_CMD_CLEAR_ERROR_STATE:
        KWO_MessageResetSysvErrorState();
        o.u8(KWO_OPS_RSP_ERROR_STATE_CLEARED);
        o.tail(0);
        o.send();
        break;
      default:
        // Commands this server does not serve (variable information,
        // recall buffer, breakpoints) and unknown bytes end the session.
        protocol_failure();
    }
  }
  shutting_down = true;
  KWO_Cleanup(0);
  return 0;
}
