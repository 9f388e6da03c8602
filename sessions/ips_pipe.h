// Encoding of the session pipes: integers (little-endian), blocks, texts
// (int32 length, -1 for none), text lists, interpreter variables and the
// interpreter state. Writers build one whole message in memory and write it
// at once under the client's send lock; readers check every received
// length against what the field may hold and treat anything else as a
// protocol error that ends the connection like a broken pipe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kwo/ips.h"

namespace ips {

enum PipeRequest : int32_t {
  REQ_EXECUTE = 1,
  REQ_EXECUTE_WAIT = 2,
  REQ_GET_VAR = 3,
  REQ_UPDATE_VAR_VALUE = 4,
  REQ_ABORT = 5,
  REQ_UPDATE_BREAKPOINT = 6,
  REQ_ATOMIC_LOCK = 7,
  REQ_ATOMIC_UNLOCK = 8,
  REQ_SET_TTY_SIZE = 9,
  REQ_UNUSED_10 = 10,
  REQ_GET_RECALL_HISTORY = 11,
  REQ_CLEAR_RECALL_HISTORY = 12,
  REQ_IS_QUEUE_EMPTY = 13,
  REQ_ATTACH = 14,
  REQ_DETACH = 15,
  REQ_STOP = 16,
  ANS_NOTIFY = 20,
  ANS_GET_KBRD = 21,
  ANS_READ_LINE = 22,
  ANS_GET_APP_WINDOW = 23,
  ANS_RESET_CONFIRM = 24,
  ANS_PROFILER = 25,
  REQ_PING = 26,
  REQ_DESCRIBE_VAR = 27,
};

enum PipeEvent : int32_t {
  EVT_SERVER_READY = 1,
  EVT_SERVER_EXIT = 2,
  EVT_DEBUG_SEND = 4,
  EVT_COMMAND_STARTED = 5,
  EVT_COMMAND_FINISHED = 6,
  EVT_INTERPRETER_STOPPED = 7,
  EVT_OUTPUT = 8,
  EVT_SHOW_BREAKPOINT = 9,
  EVT_BREAKPOINT_MOVED = 10,
  EVT_NOTIFY = 11,
  EVT_COMPILER_OPEN_FILE = 12,
  EVT_RUNTIME_ERROR = 13,
  EVT_GET_KBRD = 14,
  EVT_READ_PROGRAM_LINE = 15,
  EVT_READ_IO_LINE = 16,
  EVT_MODAL_MSG = 17,
  EVT_RESET_CONFIRM = 18,
  EVT_RESET_DONE = 19,
  EVT_OPEN_FILE = 20,
  EVT_SHOW_COMPILE_ERR = 21,
  EVT_DELVAR = 22,
  EVT_PATH_CHANGE = 23,
  EVT_PROMPT_CHANGE = 24,
  EVT_WORKING_DIR_CHANGE = 25,
  EVT_EXIT_DONE = 26,
  EVT_DEATH_HINT = 27,
  EVT_HELP_TOPIC = 28,
  EVT_VARIABLES_CHANGED = 29,
  EVT_SET_FOREGROUND_WINDOW = 30,
  EVT_GET_APP_WINDOW = 31,
  RET_DONE = 32,
  RET_VARIABLE = 33,
  RET_QUEUE_EMPTY = 34,
  RET_RECALL_HISTORY = 35,
  RET_DESCRIPTION = 36,
  EVT_PROFILER = 37,
};

// Limits on received lengths.
constexpr int64_t kMaxText = 64 << 20;        // one text
constexpr int64_t kMaxListCount = 1 << 20;    // entries of a text list
constexpr int64_t kMaxDataBytes = 1LL << 30;  // array data of one variable

class PipeWriter {
 public:
  void i32(int32_t v);
  void i64(int64_t v);
  void u8(uint8_t v);
  void block(const void *p, size_t n);
  void str(const char *s);  // -1 for null
  void str(const char *s, size_t n);
  void str_list(char **list, int count);
  void caller(uint32_t pid, uint32_t tid);
  void variable(const KWO_VARIABLE *v);
  void breakpoint(const IPS_BREAKPOINT *bp);
  void state(const IPS_INTERPRETER_STATE *st);
  // Writes the message; false on a failed write (EPIPE included).
  bool send(int fd);
  const std::string &bytes() const { return buf_; }

 private:
  void var_info(const IPS_VAR_INFO *r);
  void scope(const IPS_SCOPE_INFO *s);
  void name_ref(const char *name);
  std::string buf_;
};

class PipeReader {
 public:
  explicit PipeReader(int fd) : fd_(fd) {}
  // Each answers false once the stream broke or broke its protocol; the
  // reader then stays failed.
  bool ok() const { return ok_; }
  bool i32(int32_t *v);
  bool i64(int64_t *v);
  bool u8(uint8_t *v);
  bool block(void *p, size_t n);
  // present is false for a null text.
  bool str(std::string *s, bool *present = nullptr);
  // Into a caller's buffer of `size` bytes, always terminated; longer texts
  // are cut (the rest is read and dropped).
  bool str_into(char *buf, size_t size);
  bool str_list(std::vector<std::string> *list, std::vector<bool> *present);
  bool caller(uint32_t *pid, uint32_t *tid);
  // A new variable (free_value), or null for an absent one.
  bool variable(KWO_VARIABLE **out);
  // The record's texts are new allocations (free them with free()).
  bool breakpoint(IPS_BREAKPOINT *bp);
  bool state(IPS_INTERPRETER_STATE *st);
  void fail() { ok_ = false; }
  // Before the next message: polls the pipe for a short while before the
  // blocking read, since answers usually follow within microseconds.
  void await_message();

 private:
  bool var_info(IPS_VAR_INFO **out, int depth);
  bool scope(IPS_SCOPE_INFO *s);
  bool name_ref(char **out);
  bool skip(int64_t n);
  int fd_;
  bool ok_ = true;
};

// Frees a variable made by the pipe reader or by copy_value.
void free_value(KWO_VARIABLE *v);
KWO_VARIABLE *copy_value(const KWO_VARIABLE *v);
void free_var_info(IPS_VAR_INFO *r);
void free_scope(IPS_SCOPE_INFO *s);
void free_state_mirror(IPS_INTERPRETER_STATE *st);
// Element size of an array of a type that travels with its data (0: none).
size_t pipe_elt_size(int type);

}  // namespace ips
