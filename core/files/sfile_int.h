// Internals shared by the stream layer and its back ends; not exported.
#pragma once
#include <signal.h>

#include <cstring>

#include "kwo.h"
#include "kwo/streams.h"

namespace kwo_sfile {

// Size of the working name buffer the stream layer hands to a back end's open
// for sockets, pipes and on-disk spellings (1024 characters and the NUL).
constexpr int kNameBuf = 1025;

// Attribute sets the stream layer tests.
constexpr int kNotFile = KWO_UF_TTY | KWO_UF_GUI | KWO_UF_PIPE | KWO_UF_SOCKET | KWO_UF_DEVSPEC;

// The record an operation reports through: the caller's, or the global one
// when the caller gave none. Construction clears its code, so that what the
// steps record can be told apart from earlier messages.
struct Report {
  KWO_MSG_ERRSTATE *rec;
  explicit Report(KWO_MSG_ERRSTATE *err) : rec(err ? err : KWO_MessageGlobalErrstate()) {
    rec->code = 0;
    rec->global_code = 0;
    failed_ = false;
  }
  // Marks a failure already recorded in rec.
  void fail() { failed_ = true; }
  bool failed() const { return failed_; }
  // Throws the recorded failure with the caller's action.
  void raise(int action) const {
    if (failed_) KWO_MessageThrowErrstate(action, rec);
  }

 private:
  bool failed_;
};

// A quiet scratch record for steps whose failure is only looked at.
struct Scratch {
  KWO_MSG_ERRSTATE rec;
  Scratch() {
    rec.code = 0;
    rec.global_code = 0;
  }
  int code() const { return rec.global_code ? rec.code : 0; }
};

inline int recorded(const KWO_MSG_ERRSTATE *e) { return e && e->global_code ? e->code : 0; }

// Message about a stream with a system error and, for the position
// messages, the offset in front of the file text.
void msg(KWO_SFILE *s, int code, int kind, int syscode, int action, KWO_MSG_ERRSTATE *err);
void msg_pos(KWO_SFILE *s, int code, KWO_FILEINT offset, int kind, int syscode, int action,
             KWO_MSG_ERRSTATE *err);

// Whether a stream uses a given table.
inline bool is_handle(const KWO_SFILE *s) { return s->ops == &KWO_SFileOpsHandle; }
inline bool is_socket(const KWO_SFILE *s) { return s->ops == &KWO_SFileOpsSocket; }
inline bool is_stdio(const KWO_SFILE *s) { return s->ops == &KWO_SFileOpsStdio; }

// The standard units take no file.
inline bool std_unit(int unit) { return unit >= -2 && unit <= 0; }

// Waits up to ms milliseconds (negative: no limit) for events on a
// descriptor; 1 ready, 0 time-out, -1 error (errno set).
int wait_fd(int fd, short events, int ms);

// Opens an existing FIFO that is only read, or written as a new file
// (then write-only, so that the stream is no reader of its own output); the
// waits for the other side end on an interrupt. Answers the descriptor, -1
// with errno set, or -2 when the name is no FIFO or the access is another
// (open it as usual).
int open_fifo(const char *name, int access, bool cloexec);

// Holds SIGPIPE back while it lives and consumes one raised meanwhile, so
// that a write to a gone reader fails with EPIPE instead of ending the
// process.
class SigpipeHold {
 public:
  SigpipeHold();
  ~SigpipeHold();
  SigpipeHold(const SigpipeHold &) = delete;
  SigpipeHold &operator=(const SigpipeHold &) = delete;

 private:
  sigset_t old_;
  bool was_pending_;
};

}  // namespace kwo_sfile
