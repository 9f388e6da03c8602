// Event forwarding: the interpreter's host callbacks become event responses
// on the response pipe (codes 21 to 45). The client lists the codes it wants
// in the init block; only their callbacks are registered. Callbacks that ask
// a question wait for the client's answer on the answer pipe before they
// return to the interpreter. All run on the main thread, inside a command.
#include <cstring>
#include <string>

#include "kwo.h"
#include "server.h"

namespace opserver {

bool read_io_enabled = false, read_prog_enabled = false, new_routine_enabled = false, new_routine_registered = false;
bool exit_done_sent = false;

namespace {

void send_simple(int code) {
  Out o;
  o.u8(code);
  o.send();
}

uint8_t answer_byte(int code) {
  await_answer(code);
  return read_u8(ans_fd);
}

void on_exit_done(int status) {
  if (shutting_down) return;
  Out o;
  o.u8(KWO_OPS_RSP_EXIT_DONE);
  o.i32(status);
  o.send();
  exit_done_sent = true;
}

int on_prompt_change(const char *prompt) {
  Out o;
  o.u8(KWO_OPS_RSP_PROMPT_CHANGE);
  o.cstr(prompt);
  o.send();
  return 1;
}

void on_get_kbrd(int wait, int, char *buf) {
  Out o;
  o.u8(KWO_OPS_RSP_GET_KBRD);
  o.u8(wait ? 1 : 0);
  o.send();
  await_answer(KWO_OPS_RSP_GET_KBRD);
  uint32_t key = 0;
  KWO_OPSError e{};
  check(KWO_OPSCoreRead(ans_fd, &key, 4, &e), e);
  if (buf) {
    buf[0] = static_cast<char>(key & 0xff);
    buf[1] = 0;
  }
}

void on_new_routine(KWO_IDENT *name, int kind, int is_function) {
  Out o;
  o.u8(KWO_OPS_RSP_NEW_ROUTINE);
  o.u8(kind ? 1 : 0);
  o.u8(is_function ? 1 : 0);
  o.cstr(name ? name->name : "");
  o.send();
}

void on_death_hint(int flag) {
  Out o;
  o.u8(KWO_OPS_RSP_DEATH_HINT);
  o.u8(flag ? 1 : 0);
  o.send();
}

int on_reset_dialog() {
  send_simple(KWO_OPS_RSP_RESET_SESSION_CONFIRM);
  return answer_byte(KWO_OPS_RSP_RESET_SESSION_CONFIRM) ? 1 : 0;
}

void on_reset_done() { send_simple(KWO_OPS_RSP_RESET_SESSION_DONE); }

int on_modal_msg(const char *caption, const char *text, int f1, int f2) {
  Out o;
  o.u8(KWO_OPS_RSP_MODAL_MSG);
  o.u8(f1 ? 1 : 0);
  o.u8(f2 ? 1 : 0);
  o.cstr(caption);
  o.cstr(text);
  o.send();
  await_answer(KWO_OPS_RSP_MODAL_MSG);
  return 1;
}

int64_t on_bml_notify(int64_t value, const char *s1, const char *s2) {
  Out o;
  o.u8(KWO_OPS_RSP_BML_NOTIFY);
  o.i32(static_cast<int32_t>(value));
  o.cstr(s1);
  o.cstr(s2);
  o.send();
  return 1;
}

int on_more_query() {
  send_simple(KWO_OPS_RSP_MORE_QUERY);
  return answer_byte(KWO_OPS_RSP_MORE_QUERY);
}

void on_widget_event() { send_simple(KWO_OPS_RSP_WIDGET_EVENT_ISSUED); }

// The interpreter's stop kinds as the client knows them.
int stop_kind(int kind) {
  switch (kind) {
    case 5: return 1;
    case 9: return 2;
    case 2: return 4;
    default: return 0;
  }
}

void on_show_breakpoint(const char *file, int line, int kind) {
  if (breakpoint_update || !file) return;
  KWO_BREAKPOINT_INFO info{};
  if (!KWO_DebugGetBreakpointInfo(file, line, &info)) info = KWO_BREAKPOINT_INFO{};
  Out o;
  o.u8(KWO_OPS_RSP_SHOW_BREAKPOINT);
  o.cstr(file);
  o.i32(line);
  o.i32(stop_kind(kind));
  o.u8(info.once);
  o.i32(info.after);
  o.u8(info.on_recompile);
  o.cstr(info.condition ? info.condition : "");
  o.send();
}

void on_breakpoint_moved(const char *file, int old_line, int new_line) {
  if (!file) return;
  Out o;
  o.u8(KWO_OPS_RSP_BREAKPOINT_MOVED);
  o.cstr(file);
  o.i32(old_line);
  o.i32(new_line);
  o.send();
}

int on_debug_send(const char *file, int line, const char *routine) {
  int code = static_cast<int>(KWO_SysvErrorCodeValue());
  if ((!file || !*file) && line == 0 && (!routine || !*routine)) return code;
  Out o;
  o.u8(KWO_OPS_RSP_DEBUG_SEND);
  o.cstr(file);
  o.i32(line);
  o.cstr(routine);
  o.i32(code);
  o.send();
  return 1;
}

int on_compile_error(const char *file, int line, int column, int before) {
  Out o;
  o.u8(KWO_OPS_RSP_COMPILE_ERROR);
  o.cstr(file);
  o.i32(line);
  o.i32(column);
  o.i32(before);
  o.send();
  if (client_options & KWO_OPS_OPT_COMPILE_ERR_ANSWER) await_answer(KWO_OPS_RSP_COMPILE_ERROR);
  return 1;
}

// The full path of a file the interpreter opens: quotes and blanks around
// the name dropped, ".pro" added when the name has no extension.
bool full_path(const char *name, char *out) {
  if (!name) return false;
  auto skip = [](char c) { return c == '\t' || c == ' ' || c == '\'' || c == '"'; };
  while (*name && skip(*name)) name++;
  std::string n(name, strnlen(name, 1024));
  while (!n.empty() && skip(n.back())) n.pop_back();
  if (n.empty()) return false;
  size_t from = n.size() > 5 ? n.size() - 5 : 0;
  const char *ext = n.find('.', from) == std::string::npos ? ".pro" : nullptr;
  if (!KWO_GetFullFilePath(n.c_str(), out, 1025, ext, 1)) snprintf(out, 1025, "%s", n.c_str());
  return true;
}

void on_open_file(const char *name, int flag) {
  char path[1025];
  if (!full_path(name, path)) return;
  Out o;
  o.u8(KWO_OPS_RSP_OPEN_FILE);
  o.cstr(path);
  o.u8(flag ? 1 : 0);
  o.send();
}

void on_compiler_open_file(const char *name) {
  char path[1025];
  if (!full_path(name, path)) return;
  Out o;
  o.u8(KWO_OPS_RSP_COMPILER_OPEN_FILE);
  o.cstr(path);
  o.send();
}

void send_text(int code, const char *text) {
  Out o;
  o.u8(code);
  o.cstr(text);
  o.send();
}

int on_path_change(const char *path) {
  send_text(KWO_OPS_RSP_PATH_CHANGE, path);
  return 1;
}
void on_help_topic() { send_text(KWO_OPS_RSP_HELP_TOPIC, ""); }
void on_working_dir(const char *dir) { send_text(KWO_OPS_RSP_WORKING_DIR_CHANGE, dir); }
void on_delvar(const char *name) { send_text(KWO_OPS_RSP_DELVAR, name); }
void on_variables_changed(const char *) { send_simple(KWO_OPS_RSP_VARIABLES_CHANGED); }

int64_t on_kwo_notify(const char *name, KWO_VARIABLE *v1, KWO_VARIABLE *v2) {
  Out o;
  o.u8(KWO_OPS_RSP_KWO_NOTIFY);
  o.cstr(name);
  o.send();
  KWO_OPSError e{};
  // Values that cannot travel go as undefined (error 28 is only a warning).
  check(KWO_OPSCoreWriteKWOVariable(rsp_fd, v1, &e) || e.code == KWO_OPS_E_MARSHAL, e);
  check(KWO_OPSCoreWriteKWOVariable(rsp_fd, v2, &e) || e.code == KWO_OPS_E_MARSHAL, e);
  return 1;
}

}  // namespace

void enable_event(int code) {
  switch (code) {
    case KWO_OPS_RSP_EXIT_DONE: KWO_UicbRegExitDone(on_exit_done); break;
    case KWO_OPS_RSP_READ_IO_LINE: read_io_enabled = true; break;
    case KWO_OPS_RSP_READ_PROG_LINE: read_prog_enabled = true; break;
    case KWO_OPS_RSP_PROMPT_CHANGE: KWO_UicbRegPromptChange(on_prompt_change); break;
    case KWO_OPS_RSP_GET_KBRD: KWO_UicbRegGetKbrd(on_get_kbrd); break;
    case KWO_OPS_RSP_NEW_ROUTINE: new_routine_enabled = true; break;
    case KWO_OPS_RSP_DEATH_HINT: KWO_UicbRegDeathHint(on_death_hint); break;
    case KWO_OPS_RSP_RESET_SESSION_CONFIRM: KWO_UicbRegResetSessionDialog(on_reset_dialog); break;
    case KWO_OPS_RSP_RESET_SESSION_DONE: KWO_UicbRegResetSessionDone(on_reset_done); break;
    case KWO_OPS_RSP_MODAL_MSG: KWO_UicbRegModalMsg(on_modal_msg); break;
    case KWO_OPS_RSP_BML_NOTIFY: KWO_UicbRegBMLNotify(on_bml_notify); break;
    case KWO_OPS_RSP_MORE_QUERY: KWO_UicbRegToutMoreQuery(on_more_query); break;
    case KWO_OPS_RSP_WIDGET_EVENT_ISSUED: KWO_UicbRegWidgetProcEvCBIssued(on_widget_event); break;
    case KWO_OPS_RSP_SHOW_BREAKPOINT: KWO_UicbRegShowBreakpoint(on_show_breakpoint); break;
    case KWO_OPS_RSP_BREAKPOINT_MOVED: KWO_UicbRegBreakpointMoved(on_breakpoint_moved); break;
    case KWO_OPS_RSP_DEBUG_SEND: KWO_UicbRegDebugSend(on_debug_send); break;
    case KWO_OPS_RSP_COMPILE_ERROR: KWO_UicbRegShowCompileErr(on_compile_error); break;
    case KWO_OPS_RSP_OPEN_FILE: KWO_UicbRegOpenFile(on_open_file); break;
    case KWO_OPS_RSP_COMPILER_OPEN_FILE: KWO_UicbRegCompilerOpenFile(on_compiler_open_file); break;
    case KWO_OPS_RSP_PATH_CHANGE: KWO_UicbRegPathChange(on_path_change); break;
    case KWO_OPS_RSP_HELP_TOPIC: KWO_UicbRegHelpTopic(on_help_topic); break;
    case KWO_OPS_RSP_WORKING_DIR_CHANGE: KWO_UicbRegWorkingDirChange(on_working_dir); break;
    case KWO_OPS_RSP_DELVAR: KWO_UicbRegDelvar(on_delvar); break;
    case KWO_OPS_RSP_KWO_NOTIFY: KWO_UicbRegKWONotify(on_kwo_notify); break;
    case KWO_OPS_RSP_VARIABLES_CHANGED: KWO_UicbRegVariablesChanged(on_variables_changed); break;
    default: break;  // 19 has no counterpart here; other values are ignored
  }
}

// Registered after the first identifier listing when code 26 is enabled.
void register_new_routine() {
  if (new_routine_enabled && !new_routine_registered) {
    KWO_UicbRegNewKWORoutine(on_new_routine);
    new_routine_registered = true;
  }
}

}  // namespace opserver
