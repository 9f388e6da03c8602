// Console host: hands the command line to the core, starts it and runs the
// executive. It supplies the line editor the core asks for each terminal
// line and the keyboard for single keys (lineedit.cpp).
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "kwo.h"
#include "launch.hpp"
#include "kwo/winloop.h"
#include "lineedit.h"

namespace {

// ^C while statements run: asks the interpreter to stop at the next
// statement boundary (the line editor and the keyboard read ^C themselves).
void on_interrupt(int) {
  KWO_ExecRequest = KWO_REQ_INTERRUPT;
  KWO_InterpRunState = KWO_RUN_INTERRUPT;
  KWO_LoopWake();  // WAIT and other waits on the event loop end now
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The leak checker's suppressions (fontconfig's tables, kept on purpose) are
// not listed at exit: the session's own output stays as it is.
extern "C" const char *__lsan_default_options() { return "print_suppressions=0"; }
#endif

int main(int argc, char **argv) {
  kwo_launch::open_missing_std_streams();
  uint32_t options = 0;
  char *save_file = nullptr;
  char *statement = nullptr;
  const char *err = KWO_CmdLineProcess(&argc, argv, &options, &save_file, &statement);
  if (!err) err = KWO_CmdLineCheckUnknown(argc, argv);
  if (err) {
    std::fprintf(stderr, "%s\n", err);
    return 1;
  }
  KWO_UicbRegRlineFromKbrd(kwo_console::line_from_keyboard);
  KWO_RlineSetHostWaits(1);
  KWO_UicbRegGetKbrd(kwo_console::get_kbrd);
  // Also when the input is a pipe or file: ^C (SIGINT) stops the running
  // statement, not the session. Interrupted reads start again.
  {
    struct sigaction sa{};
    sa.sa_handler = on_interrupt;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
  }
  KWO_INIT_OPTIONS init{};
  init.options = options;
  if (!KWO_Initialize(&init)) return 1;
  // Without a user at a terminal (statements piped in, -e), a failure ends
  // the program with a failure status.
  KWO_ExecSetFailureStatus(statement || !isatty(STDIN_FILENO));
  if (statement) {
    KWO_ExecuteStr(statement);
  } else if (save_file) {
    KWO_RuntimeExec(save_file);
  } else {
    KWO_Main(argc, argv);
  }
  return KWO_Cleanup(0);
}
