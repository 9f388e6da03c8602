// Drives a kwo_opserver session for the OPS session test. Arguments are
// steps, run in order:
//   stmt:TEXT     run a statement; prints "done <value> <tail code> <error reported>"
//   errstate      prints "state <NAME>|<CODE>|<MSG>"
//   errcode       prints "code <n>"
//   clear         clears the server's error state
//   interrupt:MS:TEXT  runs a statement and interrupts it after MS ms
//   output        prints everything the server wrote on its standard output so far
//   written       prints "written <stdout> <stderr>", the last completion's output flags
//   shutdown      orderly end; prints "exit <code>"
//   abort         gives the session up; prints "exit <code>"
// The first argument is the directory of kwo_opserver.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "kwo/ops.h"
#include "probe_output.h"

namespace {


using probe::drain;
using probe::fail;

KWO_OPSBodyStmtDone last_done{};

int await_stmt(KWO_OPSClient *c) {
  KWO_OPSBodyStmtDone &b = last_done;
  b = KWO_OPSBodyStmtDone{};
  KWO_OPSError e{};
  int ok = KWO_OPSProcessResponseUntil(c, KWO_OPS_RSP_STMT_DONE, &b, &e);
  if (!ok && KWO_OPSFatalError(&e)) return fail("statement", e);
  printf("done %d %d %d\n", b.value, e.code, b.error_reported);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  KWO_OPSClientOptions opt{};
  opt.flags = KWO_OPS_OPT_STDOUT_PIPE | KWO_OPS_OPT_STDERR_TO_STDOUT | KWO_OPS_OPT_SERVER_DIR | KWO_OPS_OPT_EVENTS;
  int32_t events[] = {KWO_OPS_RSP_EXIT_DONE};
  opt.event_codes = events;
  opt.n_event_codes = 1;
  opt.server_dir = argv[1];
  KWO_OPSError e{};
  KWO_OPSInitBlock init_block{0x1000 | 0x40, 0, nullptr, 0};  // command-loop mode, quiet
  KWO_OPSClient *c = KWO_OPSInit(&opt, &init_block, &e);
  if (!c) return fail("init", e);
  std::thread reader(drain, KWO_OPSAccessPipeStdout(c));
  KWO_OPSBodyInitDone init{};
  if (!KWO_OPSProcessResponseUntil(c, KWO_OPS_RSP_INIT_DONE, &init, &e)) return fail("init done", e);
  printf("started %d\n", KWO_OPSAccessPID(c) > 0);
  fprintf(stderr, "pid %d\n", KWO_OPSAccessPID(c));
  for (int i = 2; i < argc; i++) {
    std::string step = argv[i];
    e = {};
    if (step.rfind("stmt:", 0) == 0) {
      if (!KWO_OPSCmdKWOStmt(c, step.c_str() + 5, &e)) return fail("send", e);
      if (await_stmt(c)) return 1;
    } else if (step.rfind("interrupt:", 0) == 0) {
      size_t colon = step.find(':', 10);
      int ms = atoi(step.substr(10, colon - 10).c_str());
      if (!KWO_OPSCmdKWOStmt(c, step.c_str() + colon + 1, &e)) return fail("send", e);
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      KWO_OPSSendInterrupt(c);
      if (await_stmt(c)) return 1;
    } else if (step == "errstate") {
      KWO_OPSBodyErrorState s;
      if (!KWO_OPSCmdGetErrorState(c, &e) || !KWO_OPSProcessResponseUntil(c, KWO_OPS_RSP_ERROR_STATE, &s, &e))
        return fail("errstate", e);
      printf("state %s|%d|%s\n", s.name, s.code, s.msg);
    } else if (step == "errcode") {
      KWO_OPSBodyErrorCode b{};
      if (!KWO_OPSCmdGetErrorCode(c, &e) || !KWO_OPSProcessResponseUntil(c, KWO_OPS_RSP_ERROR_CODE, &b, &e))
        return fail("errcode", e);
      printf("code %d\n", b.code);
    } else if (step == "clear") {
      if (!KWO_OPSCmdClearErrorState(c, &e) ||
          !KWO_OPSProcessResponseUntil(c, KWO_OPS_RSP_ERROR_STATE_CLEARED, nullptr, &e))
        return fail("clear", e);
    } else if (step == "written") {
      printf("written %d %d\n", last_done.stdout_written, last_done.stderr_written);
    } else if (step == "output") {
      probe::print_output();
    } else if (step == "shutdown" || step == "abort") {
      return probe::end_session(c, reader, step == "abort", true);
    } else {
      fprintf(stderr, "unknown step %s\n", step.c_str());
      return 2;
    }
    fflush(stdout);
  }
  // Steps without an end: the session is ended quietly.
  return probe::end_session(c, reader, false, false);
}
