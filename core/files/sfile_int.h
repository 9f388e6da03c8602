// Internals shared by the stream layer and its back ends; not exported.
#pragma once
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

}  // namespace kwo_sfile
