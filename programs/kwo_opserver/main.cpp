// kwo_opserver: runs the interpreter for an out-of-process session, driven
// over pipes in the OPS protocol by the client library.
//
// Command line: program, client pid, command-read, response-write, stdout,
// stderr, answer-read and interrupt-read descriptors (-1 for absent ones),
// the working directory, two empty fields.
//
// Two run modes, chosen by the interpreter option bit 0x1000 of the init
// block. In command-loop mode each statement command runs one statement and
// answers with its completion. In interactive mode the interpreter's own
// read loop runs: each time it wants a command line the server completes
// the previous statement and serves commands until the next statement comes;
// program-line and input-line requests go to the client as questions (22,
// 23) and their answers become the lines. In both modes the commands that
// are not statements (error state, identifiers, recall buffer, breakpoints,
// variable information) are answered while the interpreter waits.
//
// The main thread reads the command pipe itself: it waits with poll on the
// command pipe and the core's timer pipe, so asynchronous timers fire while
// no command is pending. The server ends on the shutdown command, at the end
// of the command pipe, and when the client process is gone (watched through
// a pidfd).
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "../../sessions/platform/ips_platform.h"
#include "kwo.h"
#include "server.h"

namespace opserver {

int cmd_fd = -1, rsp_fd = -1, ans_fd = -1, out_fd = -1, err_fd = -1;
uint32_t client_options = 0;
bool breakpoint_update = false;
bool shutting_down = false;

namespace {

const char *const program = "kwo_opserver";
int int_fd = -1;
bool initialised = false, exited = false;
bool stmt_pending = false;  // interactive mode: a statement's completion is owed
bool no_timestamp = false;
uint32_t interp_options = 0;
bool stdout_written = false, stderr_written = false;  // since the last report

// The interpreter's output goes on to the terminal output (standard output
// and error are the client's pipes); what was written is reported with
// each statement's completion.
void output_hook(uint32_t flags, const char *text, uint32_t len) {
  (flags & KWO_TOUT_F_STDERR ? stderr_written : stdout_written) = true;
  KWO_ToutTerminalOutput(flags, text, len);
}

}  // namespace

[[noreturn]] void abort_server(const KWO_OPSError &e) {
  if (initialised && !shutting_down) {
    shutting_down = true;
    KWO_Cleanup(1);
  }
  KWO_OPSCoreAbort(program, &e);
}

void Out::send() {
  KWO_OPSError e{};
  check(KWO_OPSCoreWrite(rsp_fd, b.data(), static_cast<int64_t>(b.size()), &e), e);
  b.clear();
}

uint8_t read_u8(int fd) {
  uint8_t v = 0;
  KWO_OPSError e{};
  check(KWO_OPSCoreRead(fd, &v, 1, &e), e);
  return v;
}

int32_t read_i32(int fd) {
  int32_t v = 0;
  KWO_OPSError e{};
  check(KWO_OPSCoreRead(fd, &v, 4, &e), e);
  return v;
}

uint64_t read_u64(int fd) {
  uint64_t v = 0;
  KWO_OPSError e{};
  check(KWO_OPSCoreRead(fd, &v, 8, &e), e);
  return v;
}

std::string read_text(int fd, size_t capacity) {
  std::vector<char> buf(capacity);
  KWO_OPSError e{};
  check(KWO_OPSCoreReadString(fd, buf.data(), capacity, &e), e);
  return buf.data();
}

void await_answer(int code) {
  KWO_OPSError e{};
  if (ans_fd < 0) {
    // A question without an answer pipe cannot be asked.
    KWO_OPSCoreErrorNosyscode(KWO_OPS_E_BAD_ANSWER, &e);
    abort_server(e);
  }
  check(KWO_OPSServerReadAnswerResponseCode(ans_fd, code, &e), e);
}

namespace {

[[noreturn]] void protocol_failure() {
  Out o;
  o.u8(KWO_OPS_RSP_PROTOCOL_FAILURE);
  o.tail(KWO_OPS_E_BADPROTOCOL);
  o.send();
  KWO_OPSError e{};
  KWO_OPSCoreErrorBadprotocol(&e);
  abort_server(e);
}

// ---- completions

void send_completion(int value, int tail_code) {
  Out o;
  o.u8(KWO_OPS_RSP_STMT_DONE);
  o.u8(value);
  o.u8(stdout_written);
  o.u8(stderr_written);
  stdout_written = stderr_written = false;
  const char *stamp = no_timestamp || tail_code ? nullptr : KWO_RbufGetCurrentTimestamp();
  o.cstr(stamp ? stamp : "");
  o.u8(*KWO_SysvErrorStateExAddr() & 0xff);
  o.tail(tail_code);
  o.send();
  no_timestamp = false;
}

void send_error_state() {
  const KWO_SYSV_ERROR_STATE *s = KWO_SysvErrorStateAddr();
  Out o;
  o.u8(KWO_OPS_RSP_ERROR_STATE);
  auto str = [&](const KWO_STRING &t) { o.str(t.slen > 0 && t.s ? t.s : "", t.slen > 0 && t.s ? static_cast<size_t>(t.slen) : 0); };
  str(s->name);
  str(s->block);
  o.i32(s->code);
  o.i32(s->sys_code[0]);
  str(s->sys_code_type);
  str(s->msg);
  str(s->sys_msg);
  o.tail(0);
  o.send();
}

// Identifier lists: the client's kinds 0-5 name the core's lists 0, 1, 2, 4, 3, 5.
void send_ids() {
  uint32_t kind = static_cast<uint32_t>(read_i32(cmd_fd));
  if (kind > 5) protocol_failure();
  static const int category[6] = {0, 1, 2, 4, 3, 5};
  std::vector<std::string> names;
  KWO_ChromaIDQueryNames(category[kind], &names, [](void *user, int len, const char *name) {
    static_cast<std::vector<std::string> *>(user)->emplace_back(name, name ? static_cast<size_t>(len) : 0);
    return 1;
  });
  Out o;
  o.u8(KWO_OPS_RSP_GETIDS);
  o.i32(static_cast<int32_t>(kind));
  o.i32(static_cast<int32_t>(names.size()));
  o.tail(0);
  for (const std::string &n : names) o.str(n);
  o.send();
  register_new_routine();
}

std::string recalled_text(KWO_STRING *s, bool stamp) {
  if (!s || s->slen <= 0 || !s->s) return "";
  if (stamp) KWO_Rbuf_Unhide_Timestamp(s);
  std::string t(s->s, static_cast<size_t>(s->slen));
  if (stamp) KWO_Rbuf_Hide_Timestamp(s);
  return t;
}

void send_recall() {
  uint8_t older = read_u8(cmd_fd), stamp = read_u8(cmd_fd);
  KWO_STRING *s = KWO_RbufRecall(older ? -1 : 1);
  Out o;
  o.u8(KWO_OPS_RSP_RBUF_ENTRY);
  o.str(recalled_text(s, stamp));
  o.tail(0);
  o.send();
}

// The whole recall buffer, oldest first; the recall position is kept.
void send_history() {
  uint8_t stamp = read_u8(cmd_fd);
  KWO_RBUF_STATE saved = *KWO_RbufGetState();
  std::vector<std::string> lines;
  while (KWO_STRING *older = KWO_RbufRecall(-1)) lines.push_back(recalled_text(older, stamp));
  std::reverse(lines.begin(), lines.end());
  KWO_RBUF_STATE *st = KWO_RbufGetState();
  st->position = saved.position;
  st->past_oldest = saved.past_oldest;
  Out o;
  o.u8(KWO_OPS_RSP_RBUF_HISTORY);
  o.i32(static_cast<int32_t>(lines.size()));
  o.tail(0);
  for (const std::string &l : lines) o.str(l);
  o.send();
}

void update_breakpoints() {
  breakpoint_update = true;
  std::string file = read_text(cmd_fd, 1024);
  uint8_t clear = read_u8(cmd_fd);
  int32_t n = read_i32(cmd_fd);
  if (n < 0 || n > KWO_BREAKPOINT_MAX) protocol_failure();
  struct Rec {
    std::string file, condition;
    int32_t line, action, after;
    uint8_t once, keep;
  };
  std::vector<Rec> recs(static_cast<size_t>(n));
  for (Rec &r : recs) {
    r.file = read_text(cmd_fd, 1025);
    r.line = read_i32(cmd_fd);
    r.action = read_i32(cmd_fd);
    r.once = read_u8(cmd_fd);
    r.after = read_i32(cmd_fd);
    r.keep = read_u8(cmd_fd);
    r.condition = read_text(cmd_fd, 1025);
  }
  if (clear) {
    if (file.empty()) {
      KWO_DebugClearAllBreakpoints();
    } else {
      KWO_BREAKPOINT_INFO info;
      int index = 0;
      while (KWO_DebugGetBreakpoints(&index, file.c_str(), &info)) {
        KWO_DebugClearBreakpoint(file.c_str(), info.line);
        index = 0;
      }
    }
  }
  bool all = true;
  for (Rec &r : recs) {
    const std::string &f = file.empty() ? r.file : file;
    int ok;
    if (r.action == 4) {
      ok = KWO_DebugClearBreakpoint(f.c_str(), r.line);
    } else {
      int line = r.line;
      ok = KWO_DebugSetBreakpoint(f.c_str(), &line, r.once, r.after, r.condition.empty() ? nullptr : r.condition.c_str(),
                                  r.action == 1, r.keep);
    }
    if (!ok) {
      all = false;
      break;
    }
  }
  breakpoint_update = false;
  Out o;
  o.u8(KWO_OPS_RSP_BREAKPOINTS_UPDATED);
  o.tail(all ? 0 : KWO_OPS_E_RANGE);
  o.send();
}

// ---- waiting for and dispatching commands

enum { D_FAIL = 0, D_EVENTS = 1, D_STATEMENT = 2, D_SHUTDOWN = 3 };

// Waits for a command code (and serves the core's timers meanwhile). With
// return_on_events one timer wake-up returns 0; the end of the command pipe
// returns -1.
int wait_command(bool return_on_events, uint8_t *code) {
  for (;;) {
    int timer = KWO_AsyncTimerEvent();
    pollfd p[2] = {{cmd_fd, POLLIN, 0}, {timer, POLLIN, 0}};
    int n = poll(p, timer >= 0 ? 2 : 1, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      KWO_OPSError e{};
      KWO_OPSCoreErrorSyscode(KWO_OPS_E_WAIT, &e);
      abort_server(e);
    }
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      KWO_OPSError e{};
      if (!KWO_OPSCoreRead(cmd_fd, code, 1, &e)) {
        if (e.code == KWO_OPS_E_EOF) return -1;  // the client closed the command pipe
        abort_server(e);
      }
      return 1;
    }
    if (timer >= 0 && (p[1].revents & POLLIN)) {
      KWO_AsyncTimerInvokeCallbacks();
      if (return_on_events) return 0;
    }
  }
}

// Serves commands until a statement (copied into *stmt), a shutdown, or,
// with return_on_events, a timer wake-up comes.
int dispatch(bool return_on_events, std::string *stmt) {
  for (;;) {
    *KWO_SysvErrorStateExAddr() = 0;
    uint8_t c = 0;
    int got = wait_command(return_on_events, &c);
    if (got < 0) return D_SHUTDOWN;
    if (got == 0) return D_EVENTS;
    Out o;
    switch (c) {
      case KWO_OPS_CMD_SHUTDOWN:
        shutting_down = true;
        o.u8(KWO_OPS_RSP_SHUTDOWN_DONE);
        o.tail(0);
        o.send();
        return D_SHUTDOWN;
      case KWO_OPS_CMD_STMT_NOSAVE:
        KWO_RlineGetState()->flags |= KWO_RLINE_F_NOSAVE | KWO_RLINE_F_NOJOURNAL;
        no_timestamp = true;
        [[fallthrough]];
      case KWO_OPS_CMD_STMT:
        // At most 32767 bytes; the rest of the framing is read away.
        *stmt = read_text(cmd_fd, 32768);
        stdout_written = stderr_written = false;
        return D_STATEMENT;
      case KWO_OPS_CMD_GET_ERROR_CODE:
        o.u8(KWO_OPS_RSP_ERROR_CODE);
        o.i32(static_cast<int32_t>(KWO_SysvErrorCodeValue()));
        o.tail(0);
        o.send();
        break;
      case KWO_OPS_CMD_GET_ERROR_STATE:
        send_error_state();
        break;
      case KWO_OPS_CMD_CLEAR_ERROR_STATE:
        // A clean state: no error, back at the main level.
        KWO_MessageResetSysvErrorState();
        KWO_ExecuteStr("RETALL");
        o.u8(KWO_OPS_RSP_ERROR_STATE_CLEARED);
        o.tail(0);
        o.send();
        break;
      case KWO_OPS_CMD_GETIDS:
        send_ids();
        break;
      case KWO_OPS_CMD_SET_TTY_DIMS: {
        int32_t lines = read_i32(cmd_fd), columns = read_i32(cmd_fd);
        KWO_FileTermSetSize(lines, columns);
        o.u8(KWO_OPS_RSP_TTY_DIMS_SET);
        o.tail(0);
        o.send();
        break;
      }
      case KWO_OPS_CMD_VARINFO_STACK: varinfo_stack(); break;
      case KWO_OPS_CMD_VARINFO_SYSV: varinfo_sysvars(); break;
      case KWO_OPS_CMD_VARINFO_HEAP: varinfo_heap(); break;
      case KWO_OPS_CMD_VAR_SET_VALUE: varinfo_set_value(); break;
      case KWO_OPS_CMD_VAR_SET_DISP_IDX: varinfo_set_display_index(); break;
      case KWO_OPS_CMD_RBUF: send_recall(); break;
      case KWO_OPS_CMD_RBUF_HISTORY: send_history(); break;
      case KWO_OPS_CMD_RBUF_CLEAR:
        KWO_RbufClear();
        o.u8(KWO_OPS_RSP_RBUF_CLEARED);
        o.tail(0);
        o.send();
        break;
      case KWO_OPS_CMD_UPDATE_BREAKPOINTS: update_breakpoints(); break;
      default:
        protocol_failure();  // unknown codes and a second Init
    }
  }
}

[[noreturn]] void end_quietly() {
  shutting_down = true;
  KWO_Cleanup(0);
  _exit(0);  // not reached: the cleanup exits with the session's status
}

// Command-loop mode: one statement per command.
[[noreturn]] void command_loop() {
  std::string stmt;
  for (;;) {
    switch (dispatch(true, &stmt)) {
      case D_EVENTS:
        if (!exited) KWO_ExecuteStr("WIDGET_PROCESS_EVENTS");
        break;
      case D_STATEMENT: {
        if (exited) {
          // After EXIT no statement runs.
          send_completion(1, KWO_OPS_E_AFTER_EXIT);
          break;
        }
        int exhausted = 0;
        KWO_ExecuteStr2(stmt.c_str(), &exhausted);
        fflush(stdout);
        if (exhausted) exited = true;
        send_completion(exhausted ? 1 : 0, 0);
        break;
      }
      default:
        end_quietly();
    }
  }
}

// Interactive mode: the interpreter asks for its lines here.
int line_input(int continuing, int may_return, int) {
  KWO_RLINE_STATE *st = KWO_RlineGetState();
  if (!continuing) KWO_RbufReset();
  size_t room = st->max_len > 0 ? static_cast<size_t>(st->max_len) : 0;
  auto take = [&](const std::string &line) {
    size_t n = line.size() < room ? line.size() : room;
    memcpy(st->line.s, line.data(), n);
    st->line.s[n] = 0;
    st->line.slen = static_cast<int32_t>(n);
  };
  if (st->options & KWO_RLINE_OPT_PROMPT) {
    if (interp_options & KWO_INIT_HOST_EVENTLOOP) return 0;
    // The client's end byte raises an interrupt that can land while the
    // shutdown's EXIT runs and stop it. The client has closed its pipes
    // and waits for the exit status: end here, writing nothing.
    if (shutting_down) end_quietly();
    if (stmt_pending) {
      fflush(stdout);
      send_completion(0, 0);
      stmt_pending = false;
    }
    std::string stmt;
    switch (dispatch(may_return != 0, &stmt)) {
      case D_EVENTS: return 2;
      case D_STATEMENT:
        stmt_pending = true;
        take(stmt);
        return 1;
      case D_SHUTDOWN:
        stmt_pending = true;
        take("EXIT,/NO_CONFIRM");
        return 1;
      default: {
        KWO_OPSError e{};
        KWO_OPSCoreErrorBadprotocol(&e);
        abort_server(e);
      }
    }
  }
  bool prog = st->options & KWO_RLINE_OPT_CONTINUATION, io = st->options & KWO_RLINE_OPT_READ;
  if ((prog && read_prog_enabled) || (!prog && io && read_io_enabled)) {
    int code = prog ? KWO_OPS_RSP_READ_PROG_LINE : KWO_OPS_RSP_READ_IO_LINE;
    Out o;
    o.u8(code);
    o.cstr(st->prompt);
    o.send();
    fflush(stdout);
    await_answer(code);
    take(read_text(ans_fd, room + 1));
    return 1;
  }
  return 0;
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

// Starts a detached thread; false (errno set) when the system refuses one.
template <class F>
bool start_thread(F f) {
  try {
    std::thread(std::move(f)).detach();
    return true;
  } catch (const std::system_error &x) {
    errno = x.code().value();
    return false;
  }
}

// The answer to the init block: output written during the set-up (none
// reaches the output hook, which is pushed after it), whether the
// interpreter failed to start, and the error code 10 when it did.
void send_init_done(bool ok) {
  Out o;
  o.u8(KWO_OPS_RSP_INIT_DONE);
  o.u8(0);
  o.u8(0);
  o.u8(ok ? 0 : 1);
  o.tail(ok ? 0 : KWO_OPS_E_INIT_FAILED);
  o.send();
}

[[noreturn]] void abort_syscode(int code) {
  KWO_OPSError e{};
  KWO_OPSCoreErrorSyscode(code, &e);
  abort_server(e);
}

}  // namespace
}  // namespace opserver

using namespace opserver;

int main(int argc, char **argv) {
  if (argc < 9 || argc > 11) return 0;
  signal(SIGPIPE, SIG_IGN);
  // A server that cannot watch its client could outlive it: it ends at
  // once, before it has read or written anything on the pipes.
  int client = atoi(argv[1]);
  int pidfd = ips::watch_process(client);
  if (pidfd < 0) {
    if (client <= 1) errno = ESRCH;
    abort_syscode(KWO_OPS_E_OPEN);
  }
  if (!start_thread([pidfd] { client_watcher(pidfd); })) abort_syscode(KWO_OPS_E_UNIX_THREAD);
  cmd_fd = atoi(argv[2]);
  rsp_fd = atoi(argv[3]);
  out_fd = atoi(argv[4]);
  err_fd = atoi(argv[5]);
  ans_fd = atoi(argv[6]);
  int_fd = atoi(argv[7]);
  if (argv[8][0] && chdir(argv[8]) != 0) {
    // The client's directory is gone: stay where the server started.
  }
  if (int_fd >= 0 && !start_thread(interrupt_reader)) {
    // The client learns that the session could not be set up.
    int why = errno;
    send_init_done(false);
    errno = why;
    abort_syscode(KWO_OPS_E_UNIX_THREAD);
  }

  // Session set-up from the init block.
  if (read_u8(cmd_fd) != KWO_OPS_CMD_INIT) protocol_failure();
  client_options = static_cast<uint32_t>(read_i32(cmd_fd));
  interp_options = static_cast<uint32_t>(read_i32(cmd_fd));
  std::vector<std::string> args;
  if (interp_options & 0x20000) {
    int32_t n = read_i32(cmd_fd);
    if (n < 0 || n > 4096) protocol_failure();
    for (int i = 0; i < n; i++) args.push_back(read_text(cmd_fd, 4096));
  }
  if (interp_options & 0x40000) read_u64(cmd_fd);  // no application window of the client is used here
  int32_t n_events = read_i32(cmd_fd);
  if (n_events < 0 || n_events > 256) protocol_failure();
  KWO_UicbRegRlineFromKbrd(line_input);
  for (int i = 0; i < n_events; i++) enable_event(read_u8(cmd_fd));

  // The init block's arguments are a command line: its first word names the
  // program, -e gives a statement to run, -args the user's arguments.
  std::vector<char *> argp;
  for (std::string &a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  int n_args = static_cast<int>(args.size());
  char **arg_list = argp.data();
  char *statement = nullptr, *runtime_file = nullptr;
  if (n_args > 0) {
    uint32_t extra = 0;
    if (const char *why = KWO_CmdLineProcess(&n_args, argp.data(), &extra, &runtime_file, &statement)) {
      fprintf(stderr, "%s\n", why);
      n_args = 0;
      statement = nullptr;
    } else {
      interp_options |= extra;
      n_args--;
      arg_list++;
    }
  }
  uint32_t mode_bits = interp_options & (KWO_INIT_RUNTIME | 0x2000);
  KWO_INIT_OPTIONS init{(interp_options & ~(0x20000u | 0x40000u)) | KWO_INIT_QUIET, nullptr};
  initialised = KWO_InitializeInternal(&init, 0, mode_bits ? 0 : 1) != 0;
  send_init_done(initialised);
  if (!initialised) {
    if (ans_fd >= 0) KWO_OPSServerReadAnswerResponseCode(ans_fd, KWO_OPS_RSP_INIT_DONE, nullptr);
    return 1;
  }
  exit_done_sent = false;
  KWO_ToutPush(output_hook);

  bool command_mode = interp_options & KWO_INIT_HOST_EVENTLOOP;
  if (statement && *statement) {
    // A worker started with a statement runs it and ends.
    char *cmds[3] = {statement, const_cast<char *>("WIDGET_PROCESS_EVENTS, /WHILE_MANAGED"),
                     const_cast<char *>("EXIT")};
    KWO_Executive(2, 3, cmds);
    fflush(stdout);
    if (command_mode) end_quietly();
  } else if (command_mode) {
    // A worker's terminal is 80 lines of 80 columns until its client sets
    // another size. The executive is prepared before the first command,
    // which runs the start-up file now; an EXIT in it ends the statements.
    KWO_FileTermSetSize(80, 80);
    KWO_Executive(2, 0, nullptr);
    fflush(stdout);
    exited = KWO_ExecRequest == KWO_REQ_LEAVE;
    command_loop();
  } else if (interp_options & KWO_INIT_RUNTIME) {
    KWO_RuntimeExec(runtime_file);
    end_quietly();
  } else {
    KWO_Executive(1, n_args, arg_list);
    fflush(stdout);
  }
  // After the shutdown command the client reads nothing more.
  if (stmt_pending && !shutting_down) send_completion(1, 0);
  stmt_pending = false;
  if (!exit_done_sent && !shutting_down) {
    Out o;
    o.u8(KWO_OPS_RSP_EXIT_DONE);
    o.i32(KWO_GetExitStatus());
    o.send();
  }
  end_quietly();
}
