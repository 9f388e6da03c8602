// The executive: reads a line, runs executive commands (".run", ".continue",
// ...), shell escapes ("$") and help requests ("?"), compiles everything else
// as a statement into the statement buffer and runs it. Also the host state
// queries and the exit handlers.
#include <dlfcn.h>
#include <link.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/interp_int.h"
#include "compiler/opcodes.h"
#include "runtime/exec_int.h"
#include "runtime/depth_guard.h"
#include "runtime/longjump.h"
#include "runtime/optional_services.h"
#include "kwo/osrtn.h"
#include "kwo/widgets.h"

namespace kwo_exec {
alignas(16) uint8_t stmt_buf[STMT_BUF_SIZE];
int stmt_top = 0;
bool waiting_for_command = false;
std::string pending_startup;
bool update_check_armed = false;

void run_pending_graphics_hook() {
  if (KWO_GraphicsFlushPending) KWO_GraphicsFlushPending(0);
}

namespace {
bool g_session_failed = false;
}
void note_failure() { g_session_failed = true; }
bool session_failed() { return g_session_failed; }
}  // namespace kwo_exec

using namespace kwo_exec;

extern "C" {
volatile uint16_t KWO_ExecRequest = 0;
int KWO_ExecStepCount = 0;
int KWO_ExecMainPresent = 0;
}

namespace {

enum Cmd {
  C_RNEW = 1, C_GO = 2, C_RUN = 3, C_CONTINUE = 4, C_STEP = 5, C_SKIP = 6, C_SIZE = 7, C_OUT = 8,
  C_STEPOVER = 9, C_TRACE = 10, C_COMPILE = 11, C_RETURN = 12, C_EDIT = 13, C_RESET = 14, C_FULL_RESET = 15
};

struct ExecCommand {
  const char *name;
  int code;
  bool args;
};

const ExecCommand kCommands[] = {
    {"run", C_RUN, true},         {"step", C_STEP, true},       {"so", C_STEPOVER, true},
    {"out", C_OUT, false},        {"continue", C_CONTINUE, false}, {"compile", C_COMPILE, true},
    {"go", C_GO, false},          {"rnew", C_RNEW, true},       {"trace", C_TRACE, false},
    {"size", C_SIZE, true},       {"skip", C_SKIP, true},       {"stepover", C_STEPOVER, true},
    {"return", C_RETURN, false},  {"edit", C_EDIT, true},       {"reset_session", C_RESET, false},
    {"full_reset_session", C_FULL_RESET, false},
};

// Exit handlers: last registered first, each exactly once.
struct ExitNode {
  ExitNode *next;
  KWO_EXIT_HANDLER fn;
};
ExitNode *g_exit_head = nullptr;
KWO_LINK_POOL g_exit_pool = KWO_LINK_POOL_INIT;

// Runs of code now in progress (nested runs: host statements, callbacks).
int runs_active = 0;

// Runs code in the current frame with the interpreter; answers the stop
// position (null when the code ran to its end).
UCHAR *run_code(UCHAR *code, bool exec_level, KWO_CALL_RECORD *call) {
  struct Active {
    Active() { ++runs_active; }
    ~Active() { --runs_active; }
  } active;
  KWO_InterpStepCount = KWO_ExecStepCount;
  KWO_ExecStepCount = 0;
  // .stepover and .out run until a frame's step-over counter runs out; any
  // other resumption leaves that mode.
  if (!call) {
    if (KWO_ExecRequest == KWO_REQ_STEPOVER) {
      KWO_InterpRunState = KWO_RUN_STEPOVER;
      KWO_ExecRequest = 0;
    } else if (KWO_InterpRunState == KWO_RUN_STEPOVER) KWO_InterpRunState = KWO_RUN_NORMAL;
  }
  UCHAR *stopped = nullptr;
  waiting_for_command = false;
  try {
    stopped = interpreter(code, exec_level ? 1 : 0, call);
  } catch (kwo::LongJump &) {
    // The interpreter reports and unwinds its own errors; one that leaves it
    // belongs to the native caller of a routine call.
    if (call) throw;
    stopped = nullptr;
  }
  return stopped;
}

bool frame_has_resume() { return KWO_FrameCurrent && KWO_FrameCurrent->stop_point; }

// Unwinds to the main level. The main program's run is over: a CATCH or
// ON_IOERROR it set goes with it (a program compiled later is other code).
void unwind_to_main() {
  if (KWO_FrameCurrent && KWO_FrameCurrent != KWO_FrameMain) {
    KWO_InterpSP = KWO_InterpUnwindTo(nullptr, KWO_InterpSP);
  }
  if (KWO_FrameMain) {
    KWO_FrameMain->stop_point = nullptr;
    kwo_frame_handlers_end(KWO_FrameMain, nullptr, nullptr);
  }
}

// The statement code of a line is given back when the line is done, and
// later lines are compiled over it: a CATCH or ON_IOERROR that a statement
// typed at the prompt set ends with it. (While the statement ran it took no
// error: its frame stops at its own errors first.)
void end_statement_handlers() {
  for (KWO_FRAME *f = KWO_FrameCurrent; f; f = KWO_FrameCaller(f))
    kwo_frame_handlers_end(f, stmt_buf, stmt_buf + STMT_BUF_SIZE);
}

int parse_count(const char *rest) {
  while (*rest == ' ' || *rest == '\t') rest++;
  int n = std::atoi(rest);
  return n < 1 ? 1 : n;
}

// Resumes the stopped frame (or announces the main program's start).
UCHAR *resume_target(bool *announce) {
  *announce = false;
  if (frame_has_resume()) {
    UCHAR *p = KWO_FrameCurrent->stop_point;
    KWO_FrameCurrent->stop_point = nullptr;
    return p;
  }
  if (KWO_ExecMainPresent && KWO_FrameMain) {
    KWO_FrameCold(KWO_FrameMain)->stop_point = KWO_MainProgram.code;
    // The position shown is the program's start, not where its last run
    // (or the last statement typed) ended.
    UCHAR *first = KWO_MainProgram.first_line >= 0 && KWO_MainProgram.first_line < KWO_MainProgram.code_len
                       ? KWO_MainProgram.code + KWO_MainProgram.first_line
                       : KWO_MainProgram.code;
    KWO_FrameMain->statement = first;
    KWO_FrameMain->stop_statement = first;
    KWO_Traceback("Starting at:", 0);
    *announce = true;
    return nullptr;
  }
  KWO_Message(KWO_M_CANT_CONTINUE, MSG_RET);
  return nullptr;
}

struct RunRequest {
  UCHAR *code = nullptr;
  bool exec_level = false;
};

// Skips n statements of the stopped routine.
bool is_boundary(UCHAR op) {
  return op == OP_LINE || op == OP_LINE_FILE || op == OP_LINE_BREAK || op == OP_LINE_FILE_BREAK;
}

// Skips n statements of the stopped routine: from the statement where
// execution would resume, n statement boundaries further.
void skip_statements(int n) {
  if (!frame_has_resume()) {
    KWO_Message(KWO_M_CANT_CONTINUE, MSG_RET);
    return;
  }
  PROBLK *rec = KWO_FrameCurrent->routine;
  int off = (int)(KWO_FrameCurrent->stop_point - rec->code);
  auto next_boundary = [&](int from) {
    int o = from;
    while (o >= 0 && o < rec->code_len && !is_boundary(rec->code[o])) {
      int nx = instruction_length(rec, o);
      if (nx <= o) return -1;
      o = nx;
    }
    return (o >= 0 && o < rec->code_len) ? o : -1;
  };
  int at = next_boundary(off);
  for (int i = 0; i < n && at >= 0; i++) {
    int nx = instruction_length(rec, at);
    int b = nx > at ? next_boundary(nx) : -1;
    if (b < 0) break;
    at = b;
  }
  if (at >= 0) {
    KWO_FrameCold(KWO_FrameCurrent)->stop_point = rec->code + at;
    KWO_FrameCurrent->statement = rec->code + at;
    KWO_FrameCurrent->stop_statement = rec->code + at;
  }
  KWO_Traceback("Skipped to:", 0);
}

// Executive command. Fills run when something must run next.
void exec_command(const char *line, RunRequest *run) {
  const char *p = line + 1;
  std::string word;
  while (*p && !std::isspace((unsigned char)*p)) word += (char)std::tolower((unsigned char)*p++);
  while (*p == ' ' || *p == '\t') p++;
  const char *rest = p;
  const ExecCommand *cmd = nullptr;
  if (!word.empty())
    for (const auto &c : kCommands)
      if (std::strncmp(c.name, word.c_str(), word.size()) == 0) {
        cmd = &c;
        break;
      }
  if (!cmd) {
    KWO_Message(KWO_M_BAD_EXEC_COMMAND, MSG_RET, line + 1);
    return;
  }
  if (!cmd->args && *rest) {
    KWO_Message(KWO_M_EXEC_COMMAND_NOARGS, MSG_RET, cmd->name);
    return;
  }
  switch (cmd->code) {
    case C_RNEW:
    case C_RUN:
    case C_COMPILE: {
      if (cmd->code == C_RNEW) {
        unwind_to_main();
        KWO_MainVarsDelete();
        KWO_ProgramBlockInit(&KWO_MainProgram);
        KWO_ExecMainPresent = 0;
      }
      int r = KWO_ExecCompileFiles(rest, cmd->code == C_COMPILE);
      if (r == -1) KWO_ExecMainPresent = 0;
      // The main program's new code takes its file's breakpoints: those
      // that waited for it, and those of its old code.
      if (r == 1) KWO_DebugBreakpointsAttach(&KWO_MainProgram);
      if (r == 1 && cmd->code != C_COMPILE) {
        unwind_to_main();
        run->code = KWO_MainProgram.code;
        run->exec_level = false;
      }
      return;
    }
    case C_GO:
      if (!KWO_ExecMainPresent) {
        KWO_Message(KWO_M_CANT_GO, MSG_RET);
        return;
      }
      unwind_to_main();
      run->code = KWO_MainProgram.code;
      return;
    case C_CONTINUE:
    case C_STEP:
    case C_STEPOVER:
    case C_OUT:
    case C_TRACE:
    case C_RETURN: {
      if (cmd->code == C_STEP) KWO_ExecStepCount = parse_count(rest);
      if (cmd->code == C_TRACE) KWO_ExecRequest = KWO_REQ_TRACE;
      if (cmd->code == C_STEPOVER || cmd->code == C_OUT) {
        if (KWO_FrameCurrent) {
          KWO_FRAME *f = (cmd->code == C_OUT && KWO_FrameCaller(KWO_FrameCurrent)) ? KWO_FrameCaller(KWO_FrameCurrent) : KWO_FrameCurrent;
          KWO_FrameCold(f)->step_over = cmd->code == C_OUT ? 1 : parse_count(rest);
        }
        KWO_ExecRequest = KWO_REQ_STEPOVER;
      }
      if (cmd->code == C_RETURN && KWO_FrameCurrent) {
        // Stopped at the RETURN already ("Return encountered"): resuming
        // returns. Asking again would stop at the same RETURN once more,
        // and a function's held value would be left on the stack.
        UCHAR *at = KWO_FrameCurrent->stop_point;
        if (!(at && (*at == OP_RETURN || *at == OP_RETURN_END)))
          KWO_FrameCold(KWO_FrameCurrent)->return_requested = 1;
      }
      bool announce = false;
      UCHAR *code = resume_target(&announce);
      if (code) run->code = code;
      return;
    }
    case C_SKIP:
      skip_statements(parse_count(rest));
      return;
    case C_SIZE:
      KWO_Message(KWO_M_EXEC_NOSIZECMD, MSG_RET);
      return;
    case C_EDIT:
      KWO_UicbOpenFile(rest, 0);
      return;
    case C_RESET:
    case C_FULL_RESET:
      if (!KWO_UicbResetSessionDialog()) return;
      session_reset(cmd->code == C_FULL_RESET);
      return;
  }
}

// Watches one step of a line for errors: the message system raises the
// extended error word for every error it issues (also for errors a CATCH
// handles). The word is cleared for the step and merged back afterwards, so
// that its other readers see it as if untouched.
class ErrorWatch {
 public:
  ErrorWatch() : word_(KWO_SysvErrorStateExAddr()), saved_(word_ ? *word_ : 0) {
    if (word_) *word_ = 0;
  }
  ~ErrorWatch() {
    if (word_) *word_ |= saved_;
  }
  ErrorWatch(const ErrorWatch &) = delete;
  ErrorWatch &operator=(const ErrorWatch &) = delete;
  bool raised() const { return word_ && *word_; }

 private:
  int *word_;
  int saved_;
};

// Whether a run that stopped at `stopped` was halted by an error or an
// interrupt: not by STOP, a breakpoint, the end of a step or EXIT. Errors
// that a CATCH or ON_IOERROR handled, or that an EXECUTE reported through its
// result, let the run go on and are no failure.
bool halted_by_failure(const UCHAR *stopped, const ErrorWatch &watch) {
  if (!stopped || KWO_ExecRequest == KWO_REQ_LEAVE) return false;
  switch (KWO_InterpRunState) {
    case KWO_RUN_INTERRUPT: return true;
    case KWO_RUN_STEP:
    case KWO_RUN_EXIT:
    case KWO_RUN_EXIT2: return false;
    default: return watch.raised();
  }
}

// Runs a compiled statement or a resumed position with the stack checks;
// answers whether the run failed (halted_by_failure).
bool run_statement(const RunRequest &req, int mode) {
  bool at_main = KWO_FrameCurrent == KWO_FrameMain;
  if (req.exec_level) {
    PROBLK *rec = KWO_FrameCurrent ? KWO_FrameCurrent->routine : &KWO_MainProgram;
    int need = rec ? rec->stmt_stack_need : 0;
    if (at_main) {
      if (!KWO_InterpStackGrow(need + 1, MSG_RET)) {
        KWO_Message(KWO_M_INTERR, MSG_RET, "Interpreter stack overflow");
        return true;
      }
    } else if (need > 400) {
      KWO_Message(KWO_M_INTERR, MSG_RET, "Interpreter stack overflow");
      return true;
    }
  } else if (at_main && req.code == KWO_MainProgram.code) {
    KWO_InterpStackGrow(KWO_MainProgram.stack_need + 1, MSG_RET);
  }
  ErrorWatch watch;
  UCHAR *stopped = run_code(req.code, req.exec_level, nullptr);
  end_statement_handlers();
  bool failed = halted_by_failure(stopped, watch);
  if (KWO_FrameCurrent == KWO_FrameMain && mode != KWO_EXEC_CALL) KWO_FrameAltVarMerge();
  // Cells that DELVAR emptied go once no run is left whose code still
  // addresses them.
  if (runs_active == 0) KWO_DelvarFinish();
  KWO_INT *except = KWO_SysvExceptAddr();
  if (except && *except > 0) KWO_ExceptCheckFPE(1, 0, 1, 0xFFFF);
  if (!frame_has_resume()) KWO_UicbDebugSend(nullptr, 0, nullptr);
  return failed;
}

// Frames that a run left stopped above the frame it started in may return
// into statement code below `end`: later statements typed at their stop are
// compiled from there on, so that code stays intact until they return.
// A frame made after the start frame returned (.continue from a stop in a
// routine that a loop calls again) returns into its callers' code: it keeps
// what they keep.
void keep_stopped_code(KWO_FRAME *start, int end) {
  std::vector<KWO_FRAME *> chain;
  bool found = false;
  for (KWO_FRAME *f = KWO_FrameCurrent; f; f = KWO_FrameCaller(f)) {
    if (f == start) found = true;
    chain.push_back(f);
  }
  if (found)
    for (KWO_FRAME *f = KWO_FrameCurrent; f && f != start; f = KWO_FrameCaller(f))
      if (f->cmd_pos < end) KWO_FrameCold(f)->cmd_pos = end;
  int kept = 0;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    KWO_FRAME *f = *it;
    if (f->cmd_pos < kept)
      KWO_FrameCold(f)->cmd_pos = kept;
    else if (f->cmd_pos < STMT_BUF_SIZE)
      kept = f->cmd_pos;
  }
}

// What became of a line: done, failed before anything ran (it did not
// compile, the executive command reported an error), or its run was halted
// by an error.
enum class Outcome { Done, Failed, Halted };

// Handles one line: shell escape, help request, executive command or
// statement.
Outcome handle_line(std::string line, int mode) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  line = line.substr(i);
  if (line.empty()) return Outcome::Done;
  RunRequest run;
  if (line[0] == '$') {
    std::string cmd = line.substr(1);
    std::fflush(stdout);
    KWO_OSSpawnShell(cmd.c_str());
    return Outcome::Done;
  }
  if (line[0] == '?') {
    std::string topic = line.substr(1);
    size_t k = 0;
    while (k < topic.size() && (topic[k] == ' ' || topic[k] == '\t')) k++;
    topic = topic.substr(k);
    line = topic.empty() ? "online_help" : "online_help, '" + topic + "'";
  } else if (line[0] == '.' && !(line.size() > 1 && std::isdigit((unsigned char)line[1]))) {
    KWO_FRAME *start = KWO_FrameCurrent;
    int keep = start ? start->cmd_pos : 0;
    bool failed;
    {
      ErrorWatch watch;
      exec_command(line.c_str(), &run);
      failed = watch.raised();
    }
    if (run.code) {
      bool halted = run_statement(run, mode);
      keep_stopped_code(start, keep);
      if (halted) return Outcome::Halted;
    }
    return failed ? Outcome::Failed : Outcome::Done;
  }
  // A statement (or statement string) that does not fit the line buffer is
  // refused whole: a shortened statement must never run.
  if (line.size() > KWO_CMDBUF_SIZE) KWO_Message(KWO_M_LINETOOLONG, MSG_LONGJMP, KWO_CMDBUF_SIZE);
  // Statement: compile above every statement that a frame on the chain may
  // still return into (the frame's code offset) and above statements still
  // running in an outer executive loop.
  std::memcpy(KWO_ExecCmdBuf, line.c_str(), line.size() + 1);
  KWO_FRAME *start = KWO_FrameCurrent;
  int base = stmt_top;
  if (start && start->cmd_pos > base && start->cmd_pos < STMT_BUF_SIZE) base = start->cmd_pos;
  int len = STMT_BUF_SIZE - base;
  uint8_t *code;
  {
    // Errors of attempts the compiler retried successfully are no failure.
    ErrorWatch watch;
    code = KWO_CompileCommandLine(stmt_buf + base, &len, 1);
    if (!code) return watch.raised() ? Outcome::Failed : Outcome::Done;
  }
  int old_top = stmt_top;
  int end = base + ((len + 7) & ~7);
  stmt_top = end;
  run.code = code;
  run.exec_level = true;
  bool failed;
  try {
    failed = run_statement(run, mode);
  } catch (...) {
    stmt_top = old_top;
    keep_stopped_code(start, end);
    throw;
  }
  stmt_top = old_top;
  keep_stopped_code(start, end);
  return failed ? Outcome::Halted : Outcome::Done;
}

}  // namespace

namespace kwo_exec {

void session_reset(bool full) {
  KWO_HeapRefCountSuspend(0, full ? 1 : 0);
  unwind_to_main();
  // Every widget goes, without its KILL_NOTIFY, so that ids start from 1 again.
  KWO_WidgetFreeDestroyed();
  KWO_WidgetDestroyAll(1);
  KWO_UicbDebugSend(nullptr, 0, nullptr);
  KWO_DebugClearAllBreakpoints();  // before the routines they patch are freed
  KWO_ProfilerResetSession();
  KWO_FrameAltVarMerge();
  KWO_MainVarsDelete();
  KWO_ProgramBlockInit(&KWO_MainProgram);
  KWO_ExecMainPresent = 0;
  if (KWO_FrameMain) {
    KWO_FrameMain->stop_point = nullptr;
    KWO_FrameMain->step_over = 0;
  }
  // A PREF_SET of the old session must not reach a later PREF_COMMIT.
  KWO_PrefDiscardPending();
  input_close_all_above_floor(false);
  KWO_FileCloseAll(1, 1);
  KWO_CommonFreeAll();
  KWO_ShmReleaseAll();
  KWO_SharableLibResetHooks();
  KWO_ObjBridgeReset(full ? 1 : 0);
  KWO_SysvarResetSession();
  if (KWO_GraphicsResetSession) KWO_GraphicsResetSession();
  KWO_HandleTableReset();
  KWO_HeapVarResetSession();
  KWO_StructDefsResetSession(full ? 0 : 1);
  KWO_ObjResetSessionDefs();
  // Free all user procedures and functions except the main program.
  KWO_RBTREE *trees[] = {KWO_RBtreeUserProcedures, KWO_RBtreeUserFunctions};
  for (KWO_RBTREE *t : trees) {
    if (!t) continue;
    KWO_RBtreeClear(
        t,
        [](void *value, void *) {
          auto *rec = static_cast<PROBLK *>(value);
          if (rec && rec != &KWO_MainProgram) KWO_ProgramBlockFree(rec);
        },
        nullptr);
  }
  if (KWO_RBtreeUserProcedures && KWO_MainProgram.name)
    KWO_RBtreeInsert_ID(KWO_RBtreeUserProcedures, KWO_MainProgram.name, &KWO_MainProgram, nullptr, MSG_RET,
                        nullptr);
  KWO_LambdaReset();
  KWO_PathCacheClear();
  KWO_CpuReset();
  if (full) {
    KWO_SysRtnResetSession();
    KWO_MessageResetBlocks();
    KWO_SharableLibUnloadAll();
    KWO_DlmRereadAll();
  }
  KWO_UicbResetSessionDone();
  KWO_HeapRefCountSuspend(1, 0);
  KWO_AsyncTimerReset(1);
  const char *startup = pref_text("KWO_STARTUP", "");
  if (startup && *startup && !(KWO_STARTUP_FLAGS & KWO_SF_RUNTIME)) pending_startup = startup;
}

}  // namespace kwo_exec

namespace {
void line_out_of_memory(int mode, int old_floor) {
  kwo::report_out_of_memory("statement", MSG_RET);
  if (mode == KWO_EXEC_CALL) {
    KWO_InputStackRestoreFloor(old_floor);
    throw kwo::LongJump{kwo::JUMP_ERROR};
  }
  note_failure();
}
}  // namespace

extern "C" {

int KWO_Executive(int mode, int count, char **strings) {
  if (KWO_ExecRequest != KWO_REQ_TRACE && KWO_ExecRequest != KWO_REQ_STEPOVER) KWO_ExecRequest = 0;
  int old_floor = KWO_InputStackRaiseFloor();
  int next_string = 0;
  KWO_FRAME *call_frame = KWO_FrameCurrent;
  bool call_started = false;


  for (;;) {
    try {
      if (mode == KWO_EXEC_CALL && !call_started) {
        call_started = true;
        // strings points to the pointer to the call record
        KWO_CALL_RECORD *rec = strings ? reinterpret_cast<KWO_CALL_RECORD *>(strings[0]) : nullptr;
        UCHAR *stopped = run_code(nullptr, false, rec);
        if (!stopped || KWO_FrameCurrent == call_frame) break;
        continue;
      }
      uint16_t req = KWO_ExecRequest;
      if (req == KWO_REQ_INTERRUPT || req == KWO_REQ_CLOSE_FILES) {
        if (input_top_index() >= 0) {
          if (req == KWO_REQ_CLOSE_FILES && input_top_index() > input_floor()) {
            input_close_all_above_floor(true);
          } else {
            KWO_InputStackPop();
          }
          continue;
        }
        KWO_ExecRequest = 0;
      } else if (req == KWO_REQ_LEAVE || ((KWO_STARTUP_FLAGS & KWO_SF_HOSTED) && mode == KWO_EXEC_INTERACTIVE &&
                                          input_top_index() <= input_floor() && pending_startup.empty())) {
        unwind_to_main();
        run_pending_graphics_hook();
        break;
      } else if (req == KWO_REQ_RESET || req == KWO_REQ_FULL_RESET) {
        KWO_ExecRequest = 0;
        session_reset(req == KWO_REQ_FULL_RESET);
        continue;
      }

      // Get the line.
      std::string line;
      if (input_top_index() > input_floor()) {
        if (!KWO_ExecReadCommand(1)) {
          if (KWO_ExecRequest == KWO_REQ_LEAVE) continue;
          continue;
        }
        line = KWO_ExecCmdBuf;
      } else if (update_check_armed) {
        update_check_armed = false;
        line = "!null=EXECUTE('!null=Check_Updates(/INTERNAL)',1,1)";
      } else if (!pending_startup.empty()) {
        std::string f = pending_startup;
        pending_startup.clear();
        if (!KWO_ExecPushCommandFile(f.c_str())) note_failure();
        continue;
      } else if (mode == KWO_EXEC_INTERACTIVE && next_string < count) {
        // Each command-line word is a command file, run in order.
        const char *f = strings[next_string++];
        if (f && !KWO_ExecPushCommandFile(f)) note_failure();
        continue;
      } else if (mode == KWO_EXEC_STRINGS || mode == KWO_EXEC_CALL) {
        if (mode == KWO_EXEC_CALL || next_string >= count) {
          run_pending_graphics_hook();
          break;
        }
        const char *s = strings[next_string++];
        if (!s) continue;
        if (s[0] == '@') {
          if (!KWO_ExecPushCommandFile(s + 1)) note_failure();
          continue;
        }
        line = s;
      } else {
        waiting_for_command = true;
        int ok = KWO_ExecReadCommand(1);
        waiting_for_command = false;
        if (!ok) continue;
        if (KWO_ExecRequest == KWO_REQ_TRACE || KWO_ExecRequest == KWO_REQ_STEPOVER) KWO_ExecRequest = 0;
        line = KWO_ExecCmdBuf;
      }
      // A line from a batch file: where it came from, for the error report.
      int from_line = 0;
      KWO_STRING *from_file = nullptr;
      if (!KWO_InputStackTop(&from_line, &from_file, nullptr)) from_file = nullptr;
      Outcome done = handle_line(line, mode);
      if (done != Outcome::Done && mode != KWO_EXEC_CALL) {
        note_failure();
        // A compile error names the file and line itself; a run that an
        // error halted names only the routine.
        if (done == Outcome::Halted && from_file && from_file->s)
          KWO_ToutPrintf(0x0D, "  At: %s, Line %d", from_file->s, from_line);
      }
      if (mode == KWO_EXEC_CALL && (!frame_has_resume() || KWO_FrameCurrent == call_frame)) break;
    } catch (kwo::LongJump &) {
      // An error outside a running statement (reading or compiling a line,
      // an executive command) was reported: go on with the next line. In a
      // routine call from native code the error goes back to the caller.
      if (mode == KWO_EXEC_CALL) {
        KWO_InputStackRestoreFloor(old_floor);
        throw;
      }
      note_failure();
    } catch (const std::bad_alloc &) {
      // Out of memory outside a running statement: that line fails, the
      // session goes on.
      line_out_of_memory(mode, old_floor);
    } catch (const std::length_error &) {
      line_out_of_memory(mode, old_floor);
    }
  }
  KWO_InputStackRestoreFloor(old_floor);
  return 1;
}

void KWO_MainVarsDelete(void) {
  KWO_FrameAltVarMerge();
  KWO_FRAME *f = KWO_FrameMain;
  if (f)
    for (int i = 0; i < f->n_locals; i++) KWO_Delvar(&f->locals[i]);
  // The main program forgets its symbols: the names are gone, not just undefined.
  PROBLK *m = &KWO_MainProgram;
  m->first_sym = 0;
  m->sym_free = 0;
  m->kw_names = 0;
  m->data_len = 0;
  m->nlocals = 0;
}

int KWO_GetInterpreterState(void) {
  int st = 0;
  if (KWO_ExecMainPresent) st |= KWO_INTERP_STATE_MAINPROG;
  bool resume = frame_has_resume();
  bool caller = KWO_FrameCurrent && KWO_FrameCaller(KWO_FrameCurrent);
  if (resume) st |= KWO_INTERP_STATE_STOPPED;
  if (caller) st |= KWO_INTERP_STATE_CALLED;
  if (waiting_for_command) {
    st |= KWO_INTERP_STATE_WAITING;
    KWO_LONG *dpe = KWO_SysvDebugProcessEventsAddr();
    if ((dpe && *dpe) || KWO_FrameCurrent == KWO_FrameMain || (!resume && !caller)) st |= KWO_INTERP_STATE_WAITING_MAIN;
  }
  return st;
}

static int source_matches(void *key, void *value, void *user) {
  auto *rec = static_cast<PROBLK *>(value);
  auto *args = static_cast<std::pair<const char *, int> *>(user);
  const char *src = rec ? KWO_ProgramBlockSourceName(rec) : nullptr;
  if (src && strcasecmp(src, args->first) == 0) {
    args->second = 1;
    return 0;
  }
  return 1;
}

int KWO_IsFileCompiled(const char *path) {
  if (!path || !*path) return 0;
  std::pair<const char *, int> args(path, 0);
  if (KWO_RBtreeUserProcedures) KWO_RBtreeTraverse(KWO_RBtreeUserProcedures, &args, source_matches);
  if (!args.second && KWO_RBtreeUserFunctions) KWO_RBtreeTraverse(KWO_RBtreeUserFunctions, &args, source_matches);
  return args.second;
}

int KWO_IsMainProg(const char *path) {
  if (!KWO_ExecMainPresent) return 0;
  if (!path) return 1;
  const char *src = KWO_ProgramBlockSourceName(&KWO_MainProgram);
  return src && strcasecmp(src, path) == 0;
}

void KWO_FrameResize(int n_locals, int unused1, int unused2, const char *msg_arg) {
  // The frame record stays where it is; its local cells move to a larger
  // allocation of their own, and the pointers into the old cells follow.
  KWO_FRAME *f = KWO_FrameCurrent;
  if (!f) return;
  if (n_locals < f->n_locals) {
    KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "New frame is too small");
    return;
  }
  if (n_locals == f->n_locals) return;
  auto *cells = static_cast<KWO_VARIABLE *>(
      KWO_MemAlloc((KWO_UMEMINT)n_locals * sizeof(KWO_VARIABLE), "new frame on resize", MSG_LONGJMP));
  std::memset(cells, 0, (size_t)n_locals * sizeof(KWO_VARIABLE));
  KWO_VARIABLE *old = f->locals;
  if (old && f->n_locals > 0) std::memcpy(cells, old, (size_t)f->n_locals * sizeof(KWO_VARIABLE));
  for (int i = 0; i < f->n_params; i++)
    if (f->params && f->params[i] >= old && f->params[i] < old + f->n_locals) f->params[i] = cells + (f->params[i] - old);
  if (f->locals_separate && old) KWO_MemFree(old);
  f->locals = cells;
  f->n_locals = n_locals;
  KWO_FrameCold(f)->locals_separate = 1;
}

void *KWO_ExitRegister(KWO_EXIT_HANDLER fn) {
  for (ExitNode *n = g_exit_head; n; n = n->next)
    if (n->fn == fn) return n;
  auto *node = static_cast<ExitNode *>(
      KWO_LinkNodeAlloc(&g_exit_pool, 10, sizeof(ExitNode), "exit handler registration", MSG_RET, nullptr));
  if (!node) return nullptr;
  node->fn = fn;
  node->next = g_exit_head;
  g_exit_head = node;
  return node;
}

void KWO_ExitUnregister(KWO_EXIT_HANDLER fn) {
  for (ExitNode **pp = &g_exit_head; *pp; pp = &(*pp)->next) {
    if ((*pp)->fn == fn) {
      ExitNode *n = *pp;
      *pp = n->next;
      KWO_LinkNodeFree(&g_exit_pool, n, sizeof(ExitNode));
      return;
    }
  }
}

void KWO_ExitRunInLibrary(void *handle) {
  // A library about to be unloaded takes its exit handlers with it: they run
  // now (they stop the library's threads and free what it holds), while its
  // code is still mapped, instead of being called into unmapped memory later.
  link_map *lm = nullptr;
  if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &lm) != 0 || !lm || !lm->l_name) return;
  for (ExitNode **pp = &g_exit_head; *pp;) {
    Dl_info info{};
    ExitNode *n = *pp;
    if (dladdr(reinterpret_cast<void *>(n->fn), &info) && info.dli_fname && std::strcmp(info.dli_fname, lm->l_name) == 0) {
      KWO_EXIT_HANDLER fn = n->fn;
      *pp = n->next;
      KWO_LinkNodeFree(&g_exit_pool, n, sizeof(ExitNode));
      try {
        if (fn) fn();
      } catch (...) {
      }
      pp = &g_exit_head;  // the handler may have changed the list
      continue;
    }
    pp = &n->next;
  }
}

void KWO_ExitRunAll(void) {
  while (g_exit_head) {
    ExitNode *n = g_exit_head;
    g_exit_head = n->next;
    KWO_EXIT_HANDLER fn = n->fn;
    KWO_LinkNodeFree(&g_exit_pool, n, sizeof(ExitNode));
    try {
      if (fn) fn();
    } catch (...) {
    }
  }
}

}  // extern "C"
