// The local session: the command operations of local and server clients,
// the interpreter thread (core start-up, executive, line-input hook), the
// handlers of the core's host callbacks with their fan-out to the clients,
// routine and method calls, preferences and breakpoints.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ips_internal.h"
#include "ips_pipe.h"
#include "kwo.h"

namespace ips {

namespace {

// Set once by queue_create and not replaced afterwards in this code. Client threads put commands
// in through it, and the interpreter thread takes them out in read_line_hook.
Queue *g_queue = nullptr;
IPS_INTERPRETER_STATE g_state{};
std::atomic<bool> g_shutting_down{false};
int g_session_id = -1;

// Remembered stop position.
struct StopPos {
  // Presence is kept apart from the text, so a missing file or routine is not mistaken for an
  // empty name.
  bool has_file = false, has_routine = false;
  std::string file, routine;
  int line = 0;
} g_stop;

// Routine calls carried through a notify statement.
int g_notify_depth = 0;
// Set by name_args and read again when the notify statement re-enters call_routine_local. The
// array still belongs to the caller: it is neither copied nor freed here, and its keyword part
// gets sorted in place.
IPS_ARG *g_args = nullptr;
int g_argc = 0;
// Number of the last IPS_NamedVar variable handed out. IPS_CallEnd deletes 1 up to this number and
// starts again at zero.
int g_named_counter = 0;
KWO_HVID g_call_obj = 0;
std::string g_call_name;
// Where the caller wants its result. The pointer has to stay valid until the synchronous notify
// statement has run.
KWO_VARIABLE **g_call_result = nullptr;

uint32_t self_pid() { return static_cast<uint32_t>(getpid()); }
uint32_t self_tid() { return static_cast<uint32_t>(current_tid()); }

// The copy comes from malloc, so it is released with std::free; null stays null.
char *dup_text(const char *s) { return s ? strdup(s) : nullptr; }

// ---------------------------------------------------------------- fan-out

template <typename F>
void each_non_proxy(F f) {
  // Handlers run one after another on the calling thread, so a slow client delays the ones behind
  // it and the interpreter with them.
  for (const ClientPtr &c : clients_snapshot())
    if (c->mode != IPS_MODE_PROXY) f(*c);
}

void fire_command_started() {
  each_non_proxy([](Client &c) {
    if (c.cb.commandStarted) c.cb.commandStarted(c.id);
  });
}

void fire_command_finished() {
  each_non_proxy([](Client &c) {
    if (c.cb.commandFinished) c.cb.commandFinished(c.id);
  });
}

// Runs a command's execute function; an error of the core inside it leaves
// the command without result instead of unwinding through the queue.
void run_execute(Command *c) {
  if (!c->execute) return;
  try {
    c->execute(c);
  } catch (...) {
  }
}

// Compares a new stop with the remembered one; handle_debug_send uses the answer to avoid
// refreshing clients for a place they already know.
bool stop_equal(const char *file, int line, const char *routine) {
  auto same = [](bool has, const std::string &old, const char *now) {
    // If either side is missing, the two are equal only when both are: nothing remembered and null
    // now match, while a remembered "a.pro" and null do not.
    if (!has || !now) return !has && !now;
    return old == now;  // whole texts: paths that share a prefix are different places
  };
  return same(g_stop.has_file, g_stop.file, file) && g_stop.line == line &&
         same(g_stop.has_routine, g_stop.routine, routine);
}

// Whether the interpreter runs inside a routine called from native code (a
// host's call, a callback of a built-in routine). A stop there does not
// leave the interpreter stopped: the call is abandoned.
bool in_native_call() {
  // Walks from the innermost frame outwards, so a native entry at any depth counts, not just one
  // directly above the stop.
  for (KWO_FRAME *f = KWO_DebugGetStack(); f; f = KWO_FrameCaller(f))
    if (f->native_entry) return true;
  return false;
}

// Ends the current command and tells clients where the interpreter stands. It is reached from the
// core at a stop and from finish_current when a command is over. The steps are ordered: compare
// with the old position, store the new one, announce the end, refresh the variable information,
// send the position, and only then free the command.
int handle_debug_send(const char *file, int line, const char *routine) {
  trace("IPS_HandleDebugSend: %s, %s, %d", file ? file : "NULL", routine ? routine : "NULL", line);
  // A stop inside a call from native code does not end the current command:
  // the call (a host's routine call among them) is still on this thread's
  // stack, and the command finishes when the interpreter asks for its next
  // line.
  Command *cur = in_native_call() ? nullptr : g_current.load();
  // Has to be computed before the lines below overwrite g_stop, or every stop would look
  // unchanged.
  bool changed = !stop_equal(file, line, routine);
  g_stop.has_file = file != nullptr;
  g_stop.file = file ? std::string(file).substr(0, 1023) : std::string();
  g_stop.has_routine = routine != nullptr;
  g_stop.routine = routine ? std::string(routine).substr(0, 1023) : std::string();
  g_stop.line = line;
  bool notify = cur && (cur->flags & CMDF_NOTIFY);
  if (notify) fire_command_finished();
  // Three cases reach the clients: a command with the notify flag ended, a stop with a file
  // arrived without a command to end, or the position moved. A hidden command without the flag
  // that ends where it began stays silent.
  if (notify || (!cur && file) || changed) {
    bool lines = (file && routine && line != 0) || stack_depth() > 1;
    // A pending full refresh is consumed here: it is passed to both updates and then cleared, so
    // the next stop updates normally.
    bool reset = g_state.fullRefresh > 0;
    // The variable data is brought up to date before the handlers run, so a client that queries it
    // from its handler sees the state of this stop.
    varinfo_update_stack(reset, lines);
    varinfo_update_sysvars(reset);
    g_state.fullRefresh = 0;
    each_non_proxy([&](Client &c) {
      if (c.cb.debugSend) c.cb.debugSend(c.id, file, line, routine);
    });
    each_non_proxy([&](Client &c) {
      if (c.cb.interpreterStopped) c.cb.interpreterStopped(c.id, file, routine, line, 0);
    });
  }
  // These three types are not freed here. read_line_hook frees a null command itself, and an
  // unlock is freed by its own execute function.
  if (cur && cur->type != CMD_NULL && cur->type != CMD_ATOMIC_LOCK && cur->type != CMD_ATOMIC_UNLOCK)
    command_free(cur);
  trace("IPS_HandleDebugSend(): done");
  return 1;
}

// Ends the current command by reporting the remembered position again. As that position compares
// equal to itself, clients normally hear of it only if the command carries the notify flag.
void finish_current() {
  // Copies: the handler replaces the remembered position.
  std::string file = g_stop.file, routine = g_stop.routine;
  handle_debug_send(g_stop.has_file ? file.c_str() : nullptr, g_stop.line,
                    g_stop.has_routine ? routine.c_str() : nullptr);
}

void on_output(uint32_t flags, const char *text, uint32_t len) {
  each_non_proxy([&](Client &c) {
    if (c.cb.tout) c.cb.tout(c.id, static_cast<int>(flags), text, static_cast<int>(len));
  });
}

void fill_breakpoint(const char *file, int line, IPS_BREAKPOINT *bp) { IPS_GetBreakpointInfo(file, line, bp); }

void free_bp_texts(IPS_BREAKPOINT *bp) {
  std::free(bp->file);
  std::free(bp->routine);
  std::free(bp->condition);
  std::memset(bp, 0, sizeof *bp);
}

void on_show_breakpoint(const char *file, int line, int code) {
  Command *cur = g_current.load();
  // A client's own update makes the core report the breakpoint back. Forwarding that would echo
  // the change to the clients, so it stops here.
  if (cur && cur->type == CMD_UPDATE_BREAKPOINT) {
    trace("ShowBreakpoint: change originated with client so doing nothing.");
    return;
  }
  // Must start zeroed, because IPS_GetBreakpointInfo frees the texts it finds in the structure
  // before it fills in new ones.
  IPS_BREAKPOINT bp{};
  fill_breakpoint(file, line, &bp);
  each_non_proxy([&](Client &c) {
    if (c.cb.showBreakpoint) c.cb.showBreakpoint(c.id, file, line, code, &bp);
  });
  // The texts live only as long as the fan-out; a handler that wants to keep them has to copy
  // them.
  free_bp_texts(&bp);
}

void on_breakpoint_moved(const char *file, int old_line, int new_line) {
  IPS_BREAKPOINT bp{};
  // Looked up at the new line, since the breakpoint is already there; the old line is only passed
  // on for the client to find its marker.
  fill_breakpoint(file, new_line, &bp);
  each_non_proxy([&](Client &c) {
    if (c.cb.breakpointMoved) c.cb.breakpointMoved(c.id, file, old_line, new_line, &bp);
  });
  free_bp_texts(&bp);
}

void execute_update_breakpoint(Command *c);

// Uses the same execute function as the queued updates, so both routes treat the action flags
// alike.
void on_update_breakpoints() { g_queue->apply_now(CMD_UPDATE_BREAKPOINT, execute_update_breakpoint); }

int call_routine_local(int id, KWO_HVID obj, const char *name, KWO_VARIABLE **result);

// Second half of a host's routine call: call_routine_local stores the call in globals and queues a
// kwonotify statement, which the interpreter turns into this callback. The raised depth makes the
// nested call_routine_local take its direct branch instead of queueing another statement.
int64_t on_notify(const char *name, KWO_VARIABLE *v1, KWO_VARIABLE *v2) {
  g_notify_depth++;
  int64_t r = 0;
  if (name && (std::strcmp(name, "IPS_CALL_ROUTINE") == 0 || std::strcmp(name, "IPS_CALL_METHOD") == 0)) {
    // Runs under the id of the first local client, whichever client asked; the direct branch does
    // not use the id.
    if (ClientPtr c = first_local_client()) call_routine_local(c->id, g_call_obj, g_call_name.c_str(), g_call_result);
    r = 1;
  } else {
    // Other notifications go to proxy clients too. When several have a handler, the last one's
    // return value is the result.
    for (const ClientPtr &c : clients_snapshot())
      if (c->cb.kwoNotify) r = c->cb.kwoNotify(c->id, name, v1, v2);
  }
  g_notify_depth--;
  return r;
}

void on_compiler_open_file(const char *path) {
  each_non_proxy([&](Client &c) {
    if (c.cb.compilerOpenFile) c.cb.compilerOpenFile(c.id, path);
  });
}

void on_runtime_error(const char *text) {
  each_non_proxy([&](Client &c) {
    if (c.cb.runtimeError) c.cb.runtimeError(c.id, text);
  });
}

// A read that a client refused fails with its text (after all clients had
// their turn).
void fail_refused_read(int action) {
  std::string why = take_read_refusal();
  if (!why.empty()) KWO_Message(KWO_M_NAMED_GENERIC, action, why.c_str());
}

void on_get_kbrd(int wait, int mode, char *buf) {
  // The result is dropped on purpose: this clears a refusal left from an earlier read, which would
  // otherwise fail this one.
  take_read_refusal();
  each_non_proxy([&](Client &c) {
    if (!c.cb.getKbrd) return;
    // Every client gets its own zeroed buffer, so an answer cannot mix with the one before it.
    // With several handlers the last answer stays in buf, which has to hold up to 128 bytes.
    char tmp[128] = {0};
    c.cb.getKbrd(c.id, wait, mode, tmp);
    // Terminates the text even if a handler filled all 128 bytes, so that strlen below stays
    // inside the buffer.
    tmp[127] = '\0';
    std::memcpy(buf, tmp, std::strlen(tmp) + 1);
  });
  fail_refused_read(MSG_LONGJMP);
}

int on_modal_msg(const char *title, const char *text, int info, int ending) {
  each_non_proxy([&](Client &c) {
    if (c.cb.modalMsg) c.cb.modalMsg(c.id, title, text, info, ending);
  });
  return 0;
}

// One client answering 0 vetoes the reset, and the clients after it are not asked. Without any
// handler the reset goes ahead.
int on_reset_confirm() {
  for (const ClientPtr &c : clients_snapshot())
    if (c->cb.resetSessionConfirm && c->cb.resetSessionConfirm(c->id) == 0) return 0;
  return 1;
}

void on_reset_done() {
  each_non_proxy([](Client &c) {
    if (c.cb.resetSessionDone) c.cb.resetSessionDone(c.id);
  });
  // Everything may have changed in a reset, so stack and system variables are rebuilt in full. The
  // flag is raised only around the two updates.
  g_state.fullRefresh = 1;
  varinfo_update_stack(true, stack_depth() > 1);
  varinfo_update_sysvars(true);
  g_state.fullRefresh = 0;
  each_non_proxy([](Client &c) {
    if (c.cb.debugSend) c.cb.debugSend(c.id, nullptr, 0, nullptr);
  });
}

// Turns the name given to an open request into a path for the clients. Blanks and quotes around it
// are stripped, ".pro" is added if it has no dot, and the core's path search is tried. For
// example, " 'plot' " becomes plot, then plot.pro, then the full path if one is found.
void on_open_file(const char *name, int flag) {
  char result[1025] = {0};
  if (name) {
    auto skip = [](char ch) { return std::isspace(static_cast<unsigned char>(ch)) || ch == '\'' || ch == '"'; };
    while (*name && skip(*name)) name++;
    std::string s(name);
    // Keeps the name within the 1024 characters that result can hold besides its terminator.
    if (s.size() > 1024) s.resize(1024);
    while (s.size() > 1 && skip(s.back())) s.pop_back();
    if (s.size() == 1 && skip(s[0])) s.clear();
    if (!s.empty()) {
      const char *ext = std::strchr(s.c_str(), '.') ? nullptr : ".pro";
      std::string full = ext ? s + ext : s;
      // If the search finds nothing, the name itself is sent, so a client can still offer to
      // create the file. A null or blank name arrives as an empty string, not as null.
      if (!KWO_GetFullFilePath(full.c_str(), result, sizeof result - 1, nullptr, 1))
        std::snprintf(result, sizeof result, "%s", full.c_str());
    }
  }
  each_non_proxy([&](Client &c) {
    if (c.cb.openFile) c.cb.openFile(c.id, result, flag);
  });
}

int on_show_compile_err(const char *file, int line, int column, int before) {
  each_non_proxy([&](Client &c) {
    if (c.cb.showCompileErr) c.cb.showCompileErr(c.id, file, line, column, before);
  });
  return 0;
}

// The member pointer picks which callback of each client to call, so one loop serves all events
// that carry a single text.
void text_event(const char *text, IPS_CB_Text Callbacks::*slot) {
  each_non_proxy([&](Client &c) {
    if (c.cb.*slot) (c.cb.*slot)(c.id, text);
  });
}

void on_delvar(const char *name) { text_event(name, &Callbacks::delvar); }
int on_path_change(const char *p) {
  // An empty text is passed on as null, so clients need to test only one form of "no value".
  text_event(p && *p ? p : nullptr, &Callbacks::pathChange);
  return 0;
}
int on_prompt_change(const char *p) {
  text_event(p && *p ? p : nullptr, &Callbacks::promptChange);
  return 0;
}
void on_workdir_change(const char *d) { text_event(d, &Callbacks::workingDirChange); }
void on_help_topic() { text_event(nullptr, &Callbacks::helpTopic); }

void int_event(int v, IPS_CB_Int Callbacks::*slot) {
  each_non_proxy([&](Client &c) {
    if (c.cb.*slot) (c.cb.*slot)(c.id, v);
  });
}
void on_exit_done(int status) { int_event(status, &Callbacks::exitDone); }
void on_death_hint(int code) { int_event(code, &Callbacks::deathHint); }

void on_variables_changed(const char *) {
  each_non_proxy([](Client &c) {
    if (c.cb.variablesChanged) c.cb.variablesChanged(c.id);
  });
}

// Asks proxy clients as well; the last client with a handler decides, and null means that none has
// one.
void *on_get_app_window(void *) {
  void *w = nullptr;
  for (const ClientPtr &c : clients_snapshot())
    if (c->cb.getAppWindow) w = c->cb.getAppWindow(c->id);
  return w;
}

void on_set_foreground_window(void *w) {
  each_non_proxy([&](Client &c) {
    if (c.cb.setForegroundWindow) c.cb.setForegroundWindow(c.id, w);
  });
}

// ---------------------------------------------------------------- commands

Command *make(uint32_t type, uint32_t flags, uint32_t pid, uint32_t tid) {
  // A zero pid or tid stands for the calling process or thread. Code acting for a remote client
  // passes that client's ids, so the command is booked to its real origin.
  return command_create(type, flags, pid ? pid : self_pid(), tid ? tid : self_tid());
}

// Runs on the interpreter thread and leaves its result in ptr_b, null if there is no such
// variable. Names are upper-cased first, and a leading '!' selects the system variables: "!path"
// is looked up as "!PATH" there, "x" as "X" among the named variables.
void execute_get_var(Command *c) {
  std::string name = c->text.substr(0, 1000);
  for (char &ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  KWO_VARIABLE *v = nullptr;
  if (!name.empty() && name[0] == '!') {
    if (KWO_SYSVAR *rec = KWO_SysvarLookupStr(name.c_str())) v = KWO_SysvarGet(rec);
  } else if (!name.empty()) {
    v = KWO_FindNamedVariable(name.c_str(), 0);
  }
  if (v && c->int_a) {  // a remote caller gets a copy of its own
    KWO_VARIABLE *copy = copy_value(v);
    // A system variable may come back as a temporary. Once copied it has no other owner, so it is
    // released here.
    if (v->flags & VAR_TEMPORARY) KWO_Deltmp(v);
    v = copy;
  }
  c->ptr_b = v;
}

// Collects the recall lines in two passes: step back until there are no more while counting, then
// step forward and copy. The list and its strings are allocated for the caller, and the buffer
// state is put back at the end so that the user's place in the history does not move.
void execute_recall_history(Command *c) {
  KWO_RBUF_STATE saved = *KWO_RbufGetState();
  int n = 0;
  while (KWO_RbufRecall(-1)) n++;
  // At least one slot is allocated, so an empty history gives a valid list with count 0, and null
  // means that memory ran out.
  char **list = static_cast<char **>(std::calloc(n > 0 ? static_cast<size_t>(n) : 1, sizeof(char *)));
  int k = 0;
  while (list && k < n) {
    KWO_STRING *s = KWO_RbufRecall(1);
    if (!s) break;
    // The time stamp is made visible only for the copy and hidden again at once, since the buffer
    // keeps its lines with it hidden.
    KWO_Rbuf_Unhide_Timestamp(s);
    list[k++] = s->s ? strndup(s->s, static_cast<size_t>(s->slen > 0 ? s->slen : 0)) : nullptr;
    KWO_Rbuf_Hide_Timestamp(s);
  }
  *KWO_RbufGetState() = saved;
  c->ptr_a = list;
  c->int_b = list ? k : 0;
}

void execute_update_breakpoint(Command *c) {
  auto *bp = static_cast<IPS_BREAKPOINT *>(c->ptr_b);
  int action = static_cast<int>(c->int_a);
  KWO_BREAKPOINT_INFO info{};
  int exists = KWO_DebugGetBreakpointInfo(bp->file, static_cast<int>(bp->line), &info) == 1;
  if (action == IPS_BP_CLEAR) {
    // Clearing a breakpoint that does not exist is silently ignored.
    if (exists) KWO_DebugClearBreakpoint(bp->file, static_cast<int>(bp->line));
    return;
  }
  // Set and enable win over disable. With none of these flags an existing breakpoint keeps its
  // state, and a new one starts disabled.
  int enabled = (action & (IPS_BP_SET | IPS_BP_ENABLE)) ? 1 : (action & IPS_BP_DISABLE) ? 0 : (exists ? info.enabled : 0);
  int line = static_cast<int>(bp->line);
  // The line goes in by address, so a local copy is used and the command's own data stays as the
  // client sent it. An empty condition is passed as null, meaning unconditional.
  KWO_DebugSetBreakpoint(bp->file, &line, bp->once, static_cast<int>(bp->after),
                         bp->condition && *bp->condition ? bp->condition : nullptr, enabled, bp->onRecompile);
}

// ---------------------------------------------------------------- session

void print_command(Command *c);

// The core calls this on the interpreter thread whenever it needs a line. Returning 1 means
// st->line holds one, 0 that the request is not handled here. Program and input reads are answered
// by the clients; at the command prompt the loop below serves the queue until a statement turns
// up.
int read_line_hook(int continuing, int, int) {
  KWO_RLINE_STATE *st = KWO_RlineGetState();
  if (!continuing) KWO_RbufReset();
  // If a notify callback was unwound, its decrement never ran. Starting each read at zero keeps
  // such a leftover from sending later calls down the direct branch.
  g_notify_depth = 0;
  int opts = st->options;
  const bool cmd = opts & KWO_RLINE_OPT_PROMPT, prog = opts & KWO_RLINE_OPT_CONTINUATION,
             io = opts & KWO_RLINE_OPT_READ;
  // Reads without the prompt option go straight to the clients. They bypass the queue because the
  // current command is still running and waiting for this text.
  if ((prog && !cmd) || (io && !cmd && !prog)) {
    IPS_CB_ReadLine Callbacks::*slot = (prog && !cmd) ? &Callbacks::readProgramLine : &Callbacks::readIOLine;
    st->line.s[0] = '\0';
    take_read_refusal();
    each_non_proxy([&](Client &c) {
      if (c.cb.*slot) (c.cb.*slot)(c.id, st->prompt, st->line.s, st->max_len + 1);
    });
    // The buffer holds max_len characters plus the terminator, so this is its last byte; it bounds
    // the strlen below.
    st->line.s[st->max_len] = '\0';
    st->line.slen = static_cast<int32_t>(std::strlen(st->line.s));
    // Comes after the length is set, so the line is consistent even when the read fails. An input
    // read and a program read unwind with different actions.
    fail_refused_read(io ? MSG_IO_LONGJMP : MSG_LONGJMP);
    return 1;
  }
  if (!cmd) return 0;
  // A statement handed out by the previous call is over only now, when the interpreter asks for
  // the next line; this is where it is finished and freed.
  if (g_current.load()) {
    trace("IPS_FireCommandFinished(): active command: %p", static_cast<void *>(g_current.load()));
    finish_current();
  }
  for (;;) {
    Command *c = g_queue->take();
    if (!c) {
      // With nothing to take, the thread sleeps until a command or a timer event arrives. Bit 2 of
      // the result reports the timer, whose callbacks have to run on this thread.
      int r = g_queue->wait(KWO_AsyncTimerEvent());
      if (r & 2) KWO_AsyncTimerInvokeCallbacks();
      continue;
    }
    print_command(c);
    switch (c->type) {
      case CMD_NULL:
        command_free(c);
        continue;
      case CMD_ATOMIC_LOCK:
      case CMD_ATOMIC_UNLOCK:
        // No started or finished events and no finish_current: locking is bookkeeping and must not
        // look like a command to the clients.
        run_execute(c);
        continue;
      case CMD_EXECUTE: {
        trace("IPS_FireCommandStarted(): active command: %p", static_cast<void *>(c));
        if (c->flags & CMDF_NOTIFY) fire_command_started();
        // Refused rather than cut, because half a statement could do something else. With max_len
        // 100, 100 characters pass and 101 are refused, as the terminator needs the last byte.
        if (c->text.size() > static_cast<size_t>(st->max_len)) {
          report_error("%% Statement of %zu characters refused: a line holds at most %d characters.",
                       c->text.size(), st->max_len);
          // The command was already announced as started, so it is finished properly here; the
          // loop then goes on to the next one.
          finish_current();
          continue;
        }
        std::memcpy(st->line.s, c->text.data(), c->text.size());
        st->line.s[c->text.size()] = '\0';
        st->line.slen = static_cast<int32_t>(c->text.size());
        if (c->flags & CMDF_HIDDEN) {
          // Hidden statements come from the program, not the user, so they are kept out of the
          // recall buffer and the journal.
          KWO_RlineGetState()->flags |= KWO_RLINE_F_NOSAVE | KWO_RLINE_F_NOJOURNAL;
        }
        // The command stays current while the core runs the line, and ends at the next prompt or
        // at a stop.
        return 1;
      }
      default:
        trace("IPS_FireCommandStarted(): active command: %p", static_cast<void *>(c));
        if (c->flags & CMDF_NOTIFY) fire_command_started();
        // The other types do all their work right here, so they are finished in the same pass
        // without returning to the core.
        run_execute(c);
        trace("IPS_FireCommandFinished(): active command: %p", static_cast<void *>(c));
        finish_current();
        continue;
    }
  }
}

// Trace of a command taken by the interpreter thread (IPS_DEBUG bit 1).
void print_command(Command *c) {
  if (!(debug_level() & 1)) return;
  // Indexed by command type: the order must match the type constants, with the atomic unlock last.
  static const char *names[] = {"Null Command", "Execute KWO Statement", "Update Breakpoint", "Get KWO Variable",
                                "Delete KWO Temporary Variable", "Set TTY Size", "Get Recall History",
                                "Clear Recall History", "Update KWO Variable Value", "Atomic Lock", "Atomic Unlock"};
  trace("--- %p ------------------", static_cast<void *>(c));
  trace("Type: %s", c->type <= CMD_ATOMIC_UNLOCK ? names[c->type] : "Unknown");
  switch (c->type) {
    case CMD_EXECUTE: trace("Statement: %s", c->text.c_str()); break;
    case CMD_GET_VAR: trace("VariableName: %s", c->text.c_str()); break;
    case CMD_SET_TTY_SIZE:
      trace("Lines:   %d", static_cast<int>(c->int_a));
      trace("Columns: %d", static_cast<int>(c->int_b));
      break;
    case CMD_UPDATE_VAR_VALUE: trace("Value: %s", c->text.c_str()); break;
    case CMD_UPDATE_BREAKPOINT: {
      auto *bp = static_cast<IPS_BREAKPOINT *>(c->ptr_b);
      // A breakpoint command may come without data, so the fields are read only after this test.
      if (!bp) break;
      trace("File Name:    %s", bp->file ? bp->file : "NULL");
      trace("Line Number:  %d", static_cast<int>(bp->line));
      trace("Break Once:   %d", bp->once);
      trace("After:        %d", static_cast<int>(bp->after));
      trace("Condition:    %s", bp->condition && *bp->condition ? bp->condition : "NULL");
      trace("Enable:       %d", c->int_a == IPS_BP_ENABLE ? 1 : 0);
      trace("On Recompile: %d", bp->onRecompile);
      break;
    }
    default: break;
  }
  if (c->type != CMD_ATOMIC_LOCK && c->type != CMD_ATOMIC_UNLOCK) trace("Flags: %x", c->flags);
  trace("----------------------------------");
}

void server_ready_fanout(int id) {
  // Runs on a thread of its own because the interpreter thread is about to enter the executive. A
  // handler that issued a synchronous command there would wait for the very thread that has to
  // serve it.
  std::thread([] {
    each_non_proxy([](Client &c) {
      if (c.cb.serverReady) c.cb.serverReady(c.id);
    });
  }).detach();
  (void)id;
}

}  // namespace

// ---------------------------------------------------------------- exports to the other parts

Queue *queue() { return g_queue; }

void queue_create() {
  if (!g_queue) g_queue = new Queue;
}

// Hands out the address of the live state, not a copy; a caller that sets fullRefresh in it
// affects the next stop.
IPS_INTERPRETER_STATE *process_state() { return &g_state; }

void register_core_callbacks() {
  static bool done = false;
  if (done) return;
  done = true;
  KWO_UicbRegDebugSend(handle_debug_send);
  KWO_UicbRegShowBreakpoint(on_show_breakpoint);
  KWO_UicbRegBreakpointMoved(on_breakpoint_moved);
  KWO_UicbRegKWONotify(on_notify);
  KWO_UicbRegCompilerOpenFile(on_compiler_open_file);
  KWO_UicbRegRuntimeError(on_runtime_error);
  KWO_UicbRegGetKbrd(on_get_kbrd);
  KWO_UicbRegModalMsg(on_modal_msg);
  KWO_UicbRegResetSessionDialog(on_reset_confirm);
  KWO_UicbRegResetSessionDone(on_reset_done);
  KWO_UicbRegOpenFile(on_open_file);
  KWO_UicbRegShowCompileErr(on_show_compile_err);
  KWO_UicbRegDelvar(on_delvar);
  KWO_UicbRegPathChange(on_path_change);
  KWO_UicbRegPromptChange(on_prompt_change);
  KWO_UicbRegWorkingDirChange(on_workdir_change);
  KWO_UicbRegExitDone(on_exit_done);
  KWO_UicbRegDeathHint(on_death_hint);
  KWO_UicbRegHelpTopic(on_help_topic);
  KWO_UicbRegVariablesChanged(on_variables_changed);
  KWO_UicbRegSetForegroundWindow(on_set_foreground_window);
  KWO_UicbRegGetAppWindow(on_get_app_window);
  KWO_UicbRegUpdateBreakpoints(on_update_breakpoints);
}

// Body of the interpreter thread: prepares the arguments, starts the core, and stays in the
// executive until the session ends. Afterwards it closes the queue, drops the command in progress,
// cleans up the core and tells the clients.
void run_session(int id) {
  ClientPtr c = find_client(id);
  if (!c) return;
  g_session_id = id;
  KWO_UicbRegRlineFromKbrd(read_line_hook);
  std::vector<std::string> args = c->args;
  for (size_t i = 0; i < args.size(); i++) trace("argc[%zu] == %s", i, args[i].c_str());
  for (size_t i = 0; i < args.size(); i++) {
    // Compares only the first eight characters, ignoring case. The first match is removed before
    // the core parses the command line, and the loop stops because erasing shifts the indices.
    if (args[i].size() >= 8 && strncasecmp(args[i].c_str(), "-compile", 8) == 0) {
      args.erase(args.begin() + static_cast<long>(i));
      c->compile_session = 1;
      break;
    }
  }
  // A host embedding the session asks to keep its working directory.
  uint32_t host_options = 0;
  auto keep = std::find(args.begin(), args.end(), std::string("-keepWorkingDir"));
  if (keep != args.end()) {
    args.erase(keep);
    host_options |= KWO_INIT_HOST_CWD;
  }
  std::vector<char *> argv;
  // These pointers lead into the strings of args, so that vector must not change from here until
  // the executive returns.
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  uint32_t options = 0;
  char *save_file = nullptr, *statement = nullptr;
  KWO_INIT_OPTIONS init{};
  char **exec_argv = argv.data();
  if (argc > 0) {
    const char *err = KWO_CmdLineProcess(&argc, argv.data(), &options, &save_file, &statement);
    if (err) {
      // A bad command line does not stop the session: it is reported, and the core starts without
      // arguments or options.
      report_error("Command line error: %s", err);
      argc = 0;
      options = 0;
    } else {
      // The executive gets the arguments without the program name: a count of 3 becomes 2, and the
      // list starts at argv[1].
      argc = argc > 0 ? argc - 1 : 0;
      exec_argv = argv.data() + 1;
      options |= 0x20000;
    }
  }
  init.options = options | host_options | 0x2008000 | KWO_INIT_APPWINDOW;
  if (!KWO_InitializeInternal(&init, 0, c->compile_session)) {
    report_error("IPS Error: KWO initialization failed.");
    return;
  }
  KWO_ToutPushEx(on_output, 0, 1);
  // A session started with a statement runs a fixed list and then exits, so no client commands are
  // accepted.
  if (statement) g_queue->close();
  server_ready_fanout(id);
  if (statement) {
    // After the statement, widgets it opened are served until they close; only then does the
    // session exit.
    char *cmds[3] = {statement, const_cast<char *>("WIDGET_PROCESS_EVENTS, /WHILE_MANAGED"),
                     const_cast<char *>("EXIT")};
    KWO_Executive(2, 3, cmds);
  } else {
    KWO_Executive(1, argc, exec_argv);
  }
  // Commands that arrive from now on are refused; waiting creators wake.
  g_queue->close();
  // Taken out atomically, so nobody else sees the command while it is freed. A lock is left alone
  // here.
  Command *cur = g_current.exchange(nullptr);
  if (cur && cur->type != CMD_ATOMIC_LOCK) command_free(cur);
  KWO_Cleanup(1);
  each_non_proxy([](Client &cl) {
    if (cl.cb.serverExit) cl.cb.serverExit(cl.id);
  });
}

void shutdown_session(int id) {
  // Only the first caller shuts down; later calls return at once, without waiting for the end.
  if (g_shutting_down.exchange(true) || !g_queue) return;
  Command *last[2];
  const char *stmts[2] = {"retall", "exit"};
  for (int i = 0; i < 2; i++) {
    last[i] = make(CMD_EXECUTE, CMDF_HIDDEN, 0, 0);
    last[i]->text = stmts[i];
    // These two do not pass through command_submit and command_done like the others, so their
    // mutex is released here before the queue gets them.
    last[i]->mutex.unlock();
  }
  // Interrupts whatever is running; otherwise the two closing statements would have to wait for
  // it.
  local_request_abort();
  g_queue->shutdown(last, 2);
  ClientPtr local = first_local_client();
  wait_session_end(local ? local->id : id);
}

void local_request_abort() { KWO_BailOut(1); }

// Queues a statement; with the sync flag the caller waits for it. A null statement becomes a null
// command, which the interpreter takes and drops without running anything. The text is copied, so
// the caller may release its own afterwards.
void local_execute(const char *stmt, size_t len, int flags, uint32_t pid, uint32_t tid, Event *put_lock,
                   std::function<void(Command *)> on_done) {
  Command *c = make(CMD_EXECUTE, static_cast<uint32_t>(flags), pid, tid);
  c->on_done = std::move(on_done);
  if (stmt) c->text.assign(stmt, len);
  else c->type = CMD_NULL;
  c->put_lock = put_lock;
  bool refused_reply = false;
  command_submit(*g_queue, c);
  if (!c->queued && c->on_done) refused_reply = true;
  // Copied out first, because the command may be gone after command_done.
  std::function<void(Command *)> reply = refused_reply ? c->on_done : nullptr;
  command_done(c);
  if (reply) reply(nullptr);  // a refused command still answers its remote caller
}

// Fetches a variable on the interpreter thread while the caller waits. With copy set the caller
// gets a value of its own; otherwise the pointer is the interpreter's variable, and later commands
// may change it.
KWO_VARIABLE *local_get_var(const char *name, uint32_t pid, uint32_t tid, Event *put_lock, bool copy) {
  if (!g_queue) return nullptr;
  Command *c = make(CMD_GET_VAR, CMDF_SYNC, pid, tid);
  c->text = name ? name : "";
  c->int_a = copy ? 1 : 0;
  c->put_lock = put_lock;
  c->execute = execute_get_var;
  command_submit(*g_queue, c);
  auto *v = static_cast<KWO_VARIABLE *>(c->ptr_b);
  command_done(c);
  return v;
}

bool local_describe_var(const char *name, uint32_t pid, uint32_t tid, Event *put_lock, int *type, std::string *text) {
  if (!g_queue) return false;
  Command *c = make(CMD_GET_VAR, CMDF_SYNC, pid, tid);
  c->text = name ? name : "";
  c->put_lock = put_lock;
  c->execute = [](Command *cmd) {
    execute_get_var(cmd);
    auto *v = static_cast<KWO_VARIABLE *>(cmd->ptr_b);
    cmd->ptr_b = nullptr;
    if (!v) return;
    // The variable is described here, on the interpreter thread; only the
    // type and the text go back to the caller.
    cmd->int_b = 1;
    // int_a was the copy flag that execute_get_var read above and can be reused for the type only
    // now; int_b marks the variable as found.
    cmd->int_a = v->type;
    cmd->text = varinfo_describe(v);
    if (v->flags & VAR_TEMPORARY) KWO_Deltmp(v);
  };
  command_submit(*g_queue, c);
  // When nothing is found, the type and text of the caller stay untouched.
  bool found = c->int_b != 0;
  if (found) {
    *type = static_cast<int>(c->int_a);
    *text = c->text;
  }
  command_done(c);
  return found;
}

// Temporaries belong to the interpreter, so they are released on its thread. Anything not marked
// temporary is left alone, which makes the call harmless for named variables.
void local_deltmp(KWO_VARIABLE *v) {
  Command *c = make(CMD_DELTMP, CMDF_SYNC, 0, 0);
  c->ptr_a = v;
  c->execute = [](Command *cmd) {
    auto *var = static_cast<KWO_VARIABLE *>(cmd->ptr_a);
    if (var->flags & VAR_TEMPORARY) KWO_Deltmp(var);
  };
  command_submit(*g_queue, c);
  command_done(c);
}

void local_update_breakpoint(int action, const IPS_BREAKPOINT *bp, uint32_t pid, uint32_t tid) {
  Command *c = make(CMD_UPDATE_BREAKPOINT, 0, pid, tid);
  c->int_a = action;
  if (bp->file) {
    // The command is not synchronous, so the caller's structure may be gone when it runs. It
    // therefore carries a deep copy, which its release function frees.
    auto *copy = static_cast<IPS_BREAKPOINT *>(std::calloc(1, sizeof(IPS_BREAKPOINT)));
    *copy = *bp;
    copy->file = dup_text(bp->file);
    copy->routine = dup_text(bp->routine);
    copy->condition = dup_text(bp->condition);
    c->ptr_b = copy;
    c->release = [](Command *cmd) {
      auto *b = static_cast<IPS_BREAKPOINT *>(cmd->ptr_b);
      free_bp_texts(b);
      std::free(b);
    };
    c->execute = execute_update_breakpoint;
  } else {
    // Without a file there is nothing to change; the command becomes a null command and still
    // passes through the queue.
    c->type = CMD_NULL;
  }
  command_submit(*g_queue, c);
  command_done(c);
}

void local_set_tty(int lines, int columns, uint32_t pid, uint32_t tid) {
  Command *c = make(CMD_SET_TTY_SIZE, CMDF_REPLACE, pid, tid);
  c->int_a = lines;
  c->int_b = columns;
  c->execute = [](Command *cmd) { KWO_FileTermSetSize(static_cast<int>(cmd->int_a), static_cast<int>(cmd->int_b)); };
  command_submit(*g_queue, c);
  command_done(c);
}

// The caller owns the list and its strings and can release both with IPS_FreeArgs, using the count
// returned here. There is no null entry at the end.
char **local_recall_history(int *count, uint32_t pid, uint32_t tid, Event *put_lock) {
  Command *c = make(CMD_GET_RECALL_HISTORY, CMDF_SYNC, pid, tid);
  c->put_lock = put_lock;
  c->execute = execute_recall_history;
  command_submit(*g_queue, c);
  auto **list = static_cast<char **>(c->ptr_a);
  if (count) *count = static_cast<int>(c->int_b);
  command_done(c);
  return list;
}

void local_clear_recall(uint32_t pid, uint32_t tid) {
  Command *c = make(CMD_CLEAR_RECALL_HISTORY, 0, pid, tid);
  c->execute = [](Command *) { KWO_RbufClear(); };
  command_submit(*g_queue, c);
  command_done(c);
}

void local_update_var_value(int64_t record, const char *text, uint32_t pid, uint32_t tid) {
  // The notify flag makes the end of this command refresh the variable information, so clients see
  // the edited value.
  Command *c = make(CMD_UPDATE_VAR_VALUE, CMDF_NOTIFY, pid, tid);
  c->int_a = record;
  c->text = text ? text : "";
  c->execute = [](Command *cmd) { varinfo_apply_edit(cmd->int_a, cmd->text.c_str()); };
  command_submit(*g_queue, c);
  command_done(c);
}

void local_atomic_lock(int id, int wait, uint32_t pid, uint32_t tid, Event *put_lock) {
  Command *c = make(CMD_ATOMIC_LOCK, CMDF_SYNC, pid, tid);
  c->execute = command_wait;
  c->put_lock = put_lock;
  command_submit(*g_queue, c);
  command_done(c);
  // The harmless statement is queued behind the lock and waited for, so this returns only once the
  // interpreter has got that far. 9 is the length of "!null = 0".
  if (wait) local_execute("!null = 0", 9, CMDF_HIDDEN | CMDF_SYNC, pid, tid, nullptr);
  (void)id;
}

void local_atomic_unlock(uint32_t pid, uint32_t tid) {
  Command *c = make(CMD_ATOMIC_UNLOCK, 0, pid, tid);
  c->execute = [](Command *cmd) {
    // The lock may be held more than once, so an unlock takes back one count. The command then
    // frees itself, because the read loop does not finish commands of this type.
    if (Command *L = cmd->lock_link) L->lock_count--;
    command_free(cmd);
  };
  command_submit(*g_queue, c);
  command_done(c);
}

// ---------------------------------------------------------------- calls

namespace {

// Moves a temporary into a new named variable such as IPS_NamedVar001, so that it outlives the
// current statement. A null or undefined value gives a named variable without content. Returns
// null if the variable cannot be made.
KWO_VARIABLE *take_into_named(KWO_VARIABLE *value) {
  char name[32];
  std::snprintf(name, sizeof name, "IPS_NamedVar%03d", ++g_named_counter);
  KWO_VARIABLE moved{};
  bool have = false;
  if (value && (value->flags & VAR_TEMPORARY)) {
    if (value->type == TYP_UNDEFINED && !(value->flags & VAR_NULL)) {
      KWO_Deltmp(value);
    } else {
      moved = *value;
      have = true;
      // The contents now belong to moved. Without clearing the flag and the type, releasing the
      // temporary would free the data that is still in use.
      value->flags &= static_cast<UCHAR>(~VAR_DYNAMIC);
      value->type = TYP_UNDEFINED;
      KWO_Deltmp(value);
    }
  }
  KWO_VARIABLE *named = nullptr;
  try {
    named = KWO_FindNamedVariable(name, 1);
  } catch (...) {
    named = nullptr;
  }
  if (!named) return nullptr;
  if (have) {
    // The contents go back into a fresh temporary, which is then copied to the named variable. It
    // keeps its own temporary mark and loses the constant one, so the result can be written to.
    KWO_VARIABLE *tmp = KWO_Gettmp();
    UCHAR keep_flags = tmp->flags;
    *tmp = moved;
    tmp->flags = static_cast<UCHAR>((moved.flags & ~VAR_CONSTANT) | (keep_flags & VAR_TEMPORARY));
    KWO_VarCopy(tmp, named);
  }
  return named;
}

// Gives each temporary or missing argument a named variable, because a temporary would not survive
// until the notify statement runs. It also lets the caller read output arguments afterwards. Named
// values pass through unchanged.
void name_args(int argc, IPS_ARG *args) {
  for (int i = 0; i < argc; i++) {
    KWO_VARIABLE *v = args[i].value;
    if (v && !(v->flags & VAR_TEMPORARY)) continue;
    args[i].value = take_into_named(v);
  }
  g_args = args;
  g_argc = argc;
}

// Works in two passes. Outside a notify it stores the call and runs a kwonotify statement, whose
// callback enters here again on the interpreter thread with the depth raised; that second pass
// makes the call. The first pass returns 1 once the statement is through, whatever the second one
// did.
int call_routine_local(int id, KWO_HVID obj, const char *name, KWO_VARIABLE **result) {
  if (g_notify_depth < 1) {
    int saved = g_notify_depth;
    g_call_obj = obj;
    g_call_name = name ? name : "";
    g_call_result = result;
    // Synchronous, because the stored name, arguments and result pointer must remain valid until
    // the callback has used them.
    IPS_ExecuteString(id, obj ? "!null = kwonotify('IPS_CALL_METHOD')" : "!null = kwonotify('IPS_CALL_ROUTINE')",
                      IPS_CMDF_NOTIFY | IPS_CMDF_HIDDEN | IPS_CMDF_SYNC);
    g_notify_depth = saved;
    return 1;
  }
  // A name of up to 255 characters fits into up together with its terminator.
  if (!name || std::strlen(name) >= 256 || g_argc > 256 || g_argc < 0) return 0;
  size_t kwlen = 1;
  // One byte per terminator, plus one for a method's extra entry: a plain argument and the keyword
  // XSIZE need 1 + 1 + 6 = 8.
  for (int i = 0; i < g_argc; i++) kwlen += (g_args[i].keyword ? std::strlen(g_args[i].keyword) : 0) + 1;
  if (kwlen > 8192) return 0;
  char up[256];
  size_t n = std::strlen(name);
  for (size_t i = 0; i <= n; i++) up[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  int first_kw = -1;
  for (int i = 0; i < g_argc; i++)
    if (g_args[i].keyword) {
      first_kw = i;
      break;
    }
  if (first_kw >= 0) {
    // Positional arguments keep their order in front; only the part from the first keyword on is
    // sorted. The caller's own array is rearranged, so afterwards look values up by keyword, not
    // by index.
    std::sort(g_args + first_kw, g_args + g_argc, [](const IPS_ARG &a, const IPS_ARG &b) {
      return std::strcmp(a.keyword ? a.keyword : "", b.keyword ? b.keyword : "") < 0;
    });
  }
  std::vector<KWO_VARIABLE *> values;
  std::string kw;
  // For a method the object itself takes the first place in the keyword list, as an empty entry. A
  // positional argument followed by XSIZE then gives two empty entries and XSIZE.
  if (obj) kw.push_back('\0');
  for (int i = 0; i < g_argc; i++) {
    values.push_back(g_args[i].value);
    if (g_args[i].keyword) {
      for (const char *k = g_args[i].keyword; *k; k++) kw.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*k))));
    }
    kw.push_back('\0');
  }
  char *argk = first_kw >= 0 ? kw.data() : nullptr;
  try {
    if (obj) KWO_ObjCallMethodByStringEx(up, obj, result, g_argc, values.data(), argk, 1);
    else KWO_CallRoutineByStringEx(up, result, g_argc, values.data(), argk, 0, 1);
  } catch (...) {
  }
  // A temporary result would vanish with the notify statement, so it is moved into a named
  // variable that lasts until IPS_CallEnd.
  if (result && *result && ((*result)->flags & VAR_TEMPORARY) && !((*result)->flags & VAR_CONSTANT))
    *result = take_into_named(*result);
  return 1;
}

// Doubles the quotes inside, so that it's becomes 'it''s' and the text cannot end the literal
// early.
std::string quote_for_statement(const char *s) {
  std::string out = "'";
  for (const char *p = s; *p; p++) {
    if (*p == '\'') out += "''";
    else out.push_back(*p);
  }
  out.push_back('\'');
  return out;
}

std::mutex g_pref_mutex;
// One array for the whole process: each new fetch frees the texts of the one before.
char *g_pref_result[128];

}  // namespace

}  // namespace ips

using namespace ips;

extern "C" {

int IPS_CallRoutine(int id, const char *name, int argc, IPS_ARG *args, KWO_VARIABLE **result) {
  ClientPtr c = find_client(id);
  if (!c || c->mode == IPS_MODE_PROXY) return 0;
  // Comes before the call because it also stores the argument list that the second pass reads.
  name_args(argc, args);
  return call_routine_local(id, 0, name, result);
}

int IPS_CallMethod(int id, KWO_HVID object, const char *name, int argc, IPS_ARG *args, KWO_VARIABLE **result) {
  ClientPtr c = find_client(id);
  if (!c || c->mode == IPS_MODE_PROXY) return 0;
  name_args(argc, args);
  return call_routine_local(id, object, name, result);
}

// Takes the lock that keeps other clients' commands out between the calls of a group. Inside a
// notify the interpreter is already busy with this caller, so no lock is taken and the depth is
// returned.
int IPS_CallBegin(int id) {
  if (g_notify_depth) return g_notify_depth;
  IPS_AtomicLock(id, 1);
  return 0;
}

int IPS_CallEnd(int id) {
  int depth = g_notify_depth;
  for (int n = 1; n <= g_named_counter; n++) {
    char stmt[64];
    std::snprintf(stmt, sizeof stmt, "delvar, IPS_NamedVar%03d", n);
    // Inside a notify the deletions are only queued: the interpreter is still in the callback, and
    // waiting for it would never end.
    IPS_ExecuteString(id, stmt, IPS_CMDF_HIDDEN | (depth == 0 ? IPS_CMDF_SYNC : 0));
  }
  g_named_counter = 0;
  // Matches IPS_CallBegin, which took no lock at this depth.
  if (depth) return depth;
  IPS_AtomicUnlock(id);
  return 0;
}

// A depth above zero makes the following calls run directly on the calling thread instead of
// through a statement.
void IPS_SetKWONotify(int value) { g_notify_depth = value; }

IPS_ARG *IPS_CreateArg(IPS_ARG *arg, const char *keyword, KWO_VARIABLE *value) {
  if (!arg) return nullptr;
  // The keyword is not copied, so its text has to live until the call is done.
  arg->keyword = const_cast<char *>(keyword);
  arg->value = value;
  return arg;
}
IPS_ARG *IPS_CreateArgDouble(IPS_ARG *a, const char *k, double v) { return IPS_CreateArg(a, k, KWO_GettmpDouble(v)); }
IPS_ARG *IPS_CreateArgFloat(IPS_ARG *a, const char *k, float v) { return IPS_CreateArg(a, k, KWO_GettmpFloat(v)); }
IPS_ARG *IPS_CreateArgInt(IPS_ARG *a, const char *k, int16_t v) { return IPS_CreateArg(a, k, KWO_GettmpInt(v)); }
IPS_ARG *IPS_CreateArgLong(IPS_ARG *a, const char *k, int32_t v) { return IPS_CreateArg(a, k, KWO_GettmpLong(v)); }
IPS_ARG *IPS_CreateArgString(IPS_ARG *a, const char *k, const char *v) { return IPS_CreateArg(a, k, KWO_StrToSTRING(v)); }

// Looks in the arguments of the latest call. Only the length of the given keyword is compared,
// ignoring case, so "xs" finds XSIZE, and the first match wins.
KWO_VARIABLE *IPS_GetValueByKeyword(const char *keyword) {
  if (!keyword || !g_args || g_argc < 1) return nullptr;
  size_t n = std::strlen(keyword);
  for (int i = 0; i < g_argc; i++)
    if (g_args[i].keyword && strncasecmp(g_args[i].keyword, keyword, n) == 0) return g_args[i].value;
  return nullptr;
}

// Appends a formatted text to a growing list. A null format counts as success and adds nothing,
// while a text that comes out empty is refused.
int IPS_AddArg(int *count, char ***list, const char *format, ...) {
  if (!format) return 1;
  if (!count || !list) return 0;
  va_list ap;
  va_start(ap, format);
  char *text = nullptr;
  int n = vasprintf(&text, format, ap);
  va_end(ap);
  if (n <= 0) {
    std::free(text);
    return 0;
  }
  auto **grown = static_cast<char **>(std::realloc(*list, static_cast<size_t>(*count + 1) * sizeof(char *)));
  // On failure realloc leaves the old block alone, so the caller's list and count are still valid.
  if (!grown) {
    std::free(text);
    return 0;
  }
  grown[*count] = text;
  *list = grown;
  (*count)++;
  return 1;
}

char **IPS_DupArgs(int count, char **list) {
  if (count < 1 || !list) return nullptr;
  auto **out = static_cast<char **>(std::calloc(static_cast<size_t>(count), sizeof(char *)));
  if (!out) return nullptr;
  for (int i = 0; i < count; i++) out[i] = list[i] ? strdup(list[i]) : nullptr;
  return out;
}

// Counterpart of IPS_AddArg and IPS_DupArgs: frees the texts and the list itself, so it does not
// fit the static array of IPS_GetKWOPreferences.
void IPS_FreeArgs(int count, char **list) {
  if (!list) return;
  for (int i = count - 1; i >= 0; i--) std::free(list[i]);
  std::free(list);
}

void IPS_GetKWOPreferencesFree(void) {
  std::lock_guard<std::mutex> g(g_pref_mutex);
  for (char *&p : g_pref_result) {
    std::free(p);
    p = nullptr;
  }
}

char **IPS_GetKWOPreferences(int id, int *count) {
  if (count) *count = 0;
  // Called before the mutex is taken below, since it locks the same non-recursive mutex.
  IPS_GetKWOPreferencesFree();
  static const char *kVar = "IPSUniqueGetPrefVariable";
  char stmt[256];
  // Builds a string array in a scratch variable with one "name value" entry per preference, the
  // form that IPS_SetKWOPreferences takes.
  std::snprintf(stmt, sizeof stmt,
                "%s = [] & foreach p, pref_get(/names_all) do %s = [%s, `${p} ${pref_get(p)}`]", kVar, kVar, kVar);
  // The lock keeps other clients from slipping a command in between filling, reading and deleting
  // the scratch variable.
  IPS_AtomicLock(id, 0);
  IPS_ExecuteString(id, stmt, IPS_CMDF_HIDDEN);
  KWO_VARIABLE *v = IPS_GetVar(id, kVar);
  char delstmt[64];
  std::snprintf(delstmt, sizeof delstmt, "delvar, %s", kVar);
  if (!v) {
    // Every way out after the lock has to release it, this early return included.
    IPS_AtomicUnlock(id);
    trace("Error fetching KWO preference names.\n");
    return nullptr;
  }
  int stored = 0;
  {
    std::lock_guard<std::mutex> g(g_pref_mutex);
    if (v->type == TYP_STRING) {
      KWO_MEMINT n = 1;
      const KWO_STRING *s;
      // A single string is stored in the variable itself, an array in a separate block; both are
      // read through the same pointer and count.
      if ((v->flags & VAR_ARRAY) && v->value.arr) {
        n = v->value.arr->n_elts;
        s = reinterpret_cast<const KWO_STRING *>(v->value.arr->data);
      } else {
        s = &v->value.str;
      }
      // Stops at the 128 slots of the static array; further entries are dropped.
      for (KWO_MEMINT i = 0; i < n && stored < 128; i++)
        g_pref_result[stored++] = strndup(s[i].s ? s[i].s : "", static_cast<size_t>(s[i].slen > 0 ? s[i].slen : 0));
    }
  }
  IPS_Deltmp(id, v);
  IPS_ExecuteString(id, delstmt, IPS_CMDF_HIDDEN);
  IPS_AtomicUnlock(id);
  if (count) *count = stored;
  // The array is static and must not be freed by the caller; its texts last until the next fetch
  // or IPS_GetKWOPreferencesFree.
  return g_pref_result;
}

void IPS_SetKWOPreferences(int id, int count, char **list) {
  if (!list || count < 1) {
    trace("Invalid params for SetKWOPreferences");
    return;
  }
  for (int i = 0; i < count; i++) {
    const char *e = list[i];
    if (!e || !*e) continue;
    // Only the first blank separates, so values may contain blanks: "WIDTH 80 x" becomes pref_set,
    // 'WIDTH', '80 x', /commit. Entries without a blank are skipped.
    const char *blank = std::strchr(e, ' ');
    if (!blank) continue;
    std::string name(e, static_cast<size_t>(blank - e));
    std::string stmt = "pref_set, " + quote_for_statement(name.c_str()) + ", " + quote_for_statement(blank + 1) +
                       ", /commit";
    // An overlong statement is left out without a message, and the remaining entries are still
    // applied.
    if (stmt.size() > 10239) continue;
    IPS_ExecuteString(id, stmt.c_str(), IPS_CMDF_HIDDEN);
  }
}

char *IPS_GetEnv(const char *name, char *buf, int size) {
  if (!name || !buf || size < 1) return nullptr;
  const char *v = std::getenv(name);
  // An unset variable reads as empty text. Null is kept for bad parameters or a buffer that is too
  // small: "abc" needs a size of 4.
  if (!v) v = "";
  if (std::strlen(v) + 1 > static_cast<size_t>(size)) return nullptr;
  std::memcpy(buf, v, std::strlen(v) + 1);
  return buf;
}

void IPS_GetBreakpointInfo(const char *file, int line, IPS_BREAKPOINT *bp) {
  if (!bp) return;
  KWO_BREAKPOINT_INFO info{};
  if (file) KWO_DebugGetBreakpointInfo(file, line, &info);
  // The old texts are released first, so a structure can be refilled without leaking. It must
  // therefore be zeroed or hold texts from an earlier fill.
  std::free(bp->file);
  std::free(bp->routine);
  std::free(bp->condition);
  std::memset(bp, 0, sizeof *bp);
  bp->file = info.file ? strdup(info.file) : nullptr;
  bp->line = static_cast<uint32_t>(info.line);
  bp->routine = info.routine ? strdup(info.routine) : nullptr;
  bp->condition = info.condition ? strdup(info.condition) : nullptr;
  bp->once = info.once;
  bp->enabled = info.enabled;
  bp->onRecompile = info.on_recompile;
  bp->resolved = info.compiled;
  bp->after = static_cast<uint32_t>(info.after);
}

}  // extern "C"
