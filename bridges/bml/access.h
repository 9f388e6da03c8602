// Session back-end interface of the bridge layer. The front never talks to an
// interpreter directly: every wrapper owns one CKwoAccess. The in-process back
// end (CKwoInProc) runs the interpreter of this process; an out-of-process back
// end derives from the same class and implements the same operations.
#ifndef KWO_BML_ACCESS_H
#define KWO_BML_ACCESS_H
#include <kwo/bml.h>
#include <kwo/registry.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kwo_bml {

// An option of the session options: whether it is set, and its value.
struct OptionSlot {
  bool set = false;
  int64_t value = 0;
  void Set(int64_t v) {
    set = true;
    value = v;
  }
  bool Is(int64_t v) const { return set && value == v; }
  int64_t Or(int64_t fallback) const { return set ? value : fallback; }
};

// Parsed session options (control context 1 in process, 2 out of process,
// 4 interactive): one set for the layer, one per wrapper.
struct SessionOptions {
  int control_context = 1;
  OptionSlot init_options;            // OR-ed into the interpreter's start-up options
  OptionSlot interactive_mode;        // 1 with control context 4; an interactive back end refuses another value
  OptionSlot exit_routine;            // 0: EXIT is disabled in the session once it has started
  OptionSlot strict_parameter_types;  // 1: in-out arguments keep their kind and type family
  OptionSlot stdout_capture;          // 0 none, 1 to the output relay, 2 into capture_file
  OptionSlot object_transfer;         // 0: object references and other untransferable types are refused
  OptionSlot debug_level;             // KWO_BRIDGE_DEBUG when it is 1 or 2: trace output
  std::string capture_file;
  std::string client_directory;      // empty: not set
  std::string server_directory;      // where kwo_opserver lies; empty: the library's search
  std::string process_name;          // the server's name when the call names none
  bool has_command_line = false;
  std::vector<std::string> arguments;  // "kwo" first, then the caller's
};

// What a session executes once it has started when its ExitRoutine option is 0.
constexpr char kDisableExit[] = "ENABLE_SYSRTN,'EXIT',/DISABLE";

// Parses a configuration record into OUT (which starts from the defaults);
// "" on success, else the parser's message.
std::string ParseProcessConfig(const KWO_BML_ProcessConfig *config, SessionOptions &out);

using OutputRelay = void (*)(const char *process, const char *text);
using NotifyRelay = int64_t (*)(const char *process, int code, const char *name, const char *value);
// Interactive events: (process name, OPS response code, its body record).
using InteractiveRelay = void (*)(const char *process, int code, const void *body);

class CKwoAccess {
 public:
  virtual ~CKwoAccess() = default;
  // Non-zero on success; on failure the error state holds the reason.
  virtual int Start(const char *process_name, const SessionOptions &options) = 0;
  // Ends the session; called once, right before the back end is deleted.
  virtual void Stop() = 0;
  // Returns the session to a clean state after an error.
  virtual void Reset() = 0;
  // Error state of the last failure (CODE and MSG are read), or null.
  virtual const KWO_SYSV_ERROR_STATE *GetErrorState() = 0;
  // 0 success, KWO_BML_ERR_ABORTED when interrupted, other values failures
  // whose details are in the error state.
  virtual int ExecuteString(const char *statement, int save_flag) = 0;
  // The session's variable (valid until the next operation), or null.
  virtual KWO_VARIABLE *GetVariable(const char *name) = 0;
  virtual void ClearErrorState() = 0;
  // Sets an array variable from a caller's record: copy 1 gives the session
  // its own copy, 0 lets it use the caller's memory until ReleaseTransfers.
  // Non-zero on success.
  virtual int ImportVariable(const char *name, const KWO_VARIABLE &value, int copy) = 0;
  // Called at the end of every transaction.
  virtual void ReleaseTransfers() = 0;
  // Interrupts the statement running on another thread and returns once it
  // has stopped (waiting at most a few seconds).
  virtual void Abort() = 0;
  // Set by Abort while it interrupts a statement.
  bool InterruptRequested() const { return interrupt_requested_; }

  // Output relay shared by every back end of the process: back ends call
  // DispatchOutput with their process name (null in process).
  static int RegisterOutputCallback(OutputRelay fn);
  static void UnregisterOutputCallback();
  static void DispatchOutput(const char *process, const char *text);
  static int RegisterNotifyCallback(NotifyRelay fn);
  static void UnregisterNotifyCallback();
  static int64_t DispatchNotify(const char *process, int code, const char *name, const char *value);
  static int RegisterInteractiveCallback(InteractiveRelay fn);
  static void UnregisterInteractiveCallback();
  static void DispatchInteractive(const char *process, int code, const void *body);
  // The error text of the last failure (empty when none).
  const std::string &ErrorText() const { return error_msg_; }

 protected:
  // Error state kept by the back end: code and message.
  void SetError(int code, const std::string &msg);
  // 1 when VALUE is an array record a session can take, else 0 with the
  // error state naming NAME.
  int CheckImport(const char *name, const KWO_VARIABLE &value);
  // The product of the descriptor's dimensions; -1 for a dimension below 1
  // or an overflow.
  static KWO_MEMINT ElementCount(const KWO_ARRAY &a);
  // Marks the abort and calls POKE every 10 ms while RUNNING stays set, at
  // most 5 s.
  void InterruptUntilStopped(const std::atomic<bool> &running, const std::function<void()> &poke);
  std::atomic<bool> interrupt_requested_{false};
  KWO_SYSV_ERROR_STATE error_{};
  std::string error_msg_;
};

// The interactive and debugging operations of an interactive out-of-process
// back end (the same object as its CKwoAccess). Failures answer -1 (or
// null) with the back end's error state set.
class CKwoInteractiveAccess {
 public:
  virtual ~CKwoInteractiveAccess() = default;
  virtual int SetTTYDims(int lines, int columns) = 0;
  virtual char **GetChromoIDs(int kind, int *count) = 0;
  virtual char **GetRecallHistory(uint8_t timestamps, int *count) = 0;
  virtual const char *GetRecallBuffer(uint8_t older, uint8_t timestamp) = 0;
  virtual int ClearRecallHistory() = 0;
  virtual int AnswerResetSessionConfirm(int answer) = 0;
  virtual int AnswerMoreQuery(int answer) = 0;
  virtual int AnswerGetKeyboard(const char *key) = 0;
  virtual int AnswerReadIOLine(const char *line) = 0;
  virtual int AnswerReadProgramLine(const char *line) = 0;
  virtual int AnswerModalMessage(int answer) = 0;
  virtual int UpdateBreakpoints(const char *file, const KWO_BML_Breakpoint *records, int count, int clear) = 0;
  virtual int DbgGetStackInfo(IBmlDbgStack **out, int max_frames, int include_unchanged) = 0;
  virtual int DbgGetSysvarInfo(IBmlDbgHeapSysvars **out, int include_unchanged) = 0;
  virtual int DbgGetHeapInfo(IBmlDbgHeapSysvars **out, int include_unchanged) = 0;
  virtual int DbgSetDisplayIndex(const void *node, const char *text) = 0;
  virtual int DbgSetValue(const void *node, const char *text) = 0;
  virtual int DefaultAnswer(int code) = 0;
};

// The in-process back end: the interpreter is loaded into this process.
CKwoAccess *NewInProc();
// The out-of-process back end: a kwo_opserver worker process.
CKwoAccess *NewOutProc();
// The interactive out-of-process back end; *interactive receives its second interface.
CKwoAccess *NewOutProcInteractive(CKwoInteractiveAccess **interactive);
// True while the in-process session uses the caller's block without a copy.
bool InProcShares(const UCHAR *data);

}  // namespace kwo_bml
#endif
