// The lowest layer of the OPS protocol, shared by the client library and the
// server program: error texts, exact-length descriptor I/O, string and
// scalar framing and the server's response writers. Every peer-supplied
// length is checked before it is used; nothing here keeps state.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kwo/ops.h"

namespace {

struct ErrorEntry {
  const char *text;
  bool fatal;
};
const ErrorEntry errors[] = {
    {"No error", false},
    {"Unable to read control pipe", true},
    {"Unable to write control pipe", true},
    {"EOF on control pipe", true},
    {"Unable to create command pipe", true},
    {"Unable to dup(2) command pipe", true},
    {"Unable to open file", true},
    {"Unable to create server process", true},
    {"Unable to run server program", true},
    {"Unexpected response from server", true},
    {"KWO_Initialize() failed", true},
    {"", false},
    {"", false},
    {"Unable to close file", true},
    {"Unable to set file close on exec bit", false},
    {"Unable to allocate memory", false},
    {"Invalid or incompatible options to KWO_OPSInit()", true},
    {"Unable to create Win32 event object", true},
    {"Unable to create Win32 thread", true},
    {"Unable to wait for Win32 object(s)", true},
    {"Unable to set Win32 event object", true},
    {"Attempted OPS request while previous request still pending", false},
    {"KWO_OPSInit() can only be called once", false},
    {"KWO_OPSInit() must preceed any other OPS command", false},
    {"Client sent unexpected answer to OPS response", false},
    {"Argument to OPS command is outside the allowed range", false},
    {"KWO_OPSCmdKWOStmt() cannot be called following EXIT procedure.", false},
    {"Unable to create Unix thread", true},
    {"Unsupported data type for marshaling data", false},
};
constexpr int n_errors = static_cast<int>(sizeof errors / sizeof errors[0]);

constexpr int64_t max_piece = int64_t{1} << 30;

void set(KWO_OPSError *err, int code, int kind, uint32_t value) {
  if (err) *err = KWO_OPSError{code, kind, value};
}
void set_errno(KWO_OPSError *err, int code) { set(err, code, KWO_OPS_SYSERR_ERRNO, static_cast<uint32_t>(errno)); }

// Value bytes of a scalar type on the wire; -1 for STRING, -2 for types that cannot travel.
int wire_size(int type) {
  switch (type) {
    case TYP_UNDEFINED: case TYP_BYTE: return 1;
    case TYP_INT: case TYP_UINT: return 2;
    case TYP_LONG: case TYP_ULONG: case TYP_FLOAT: return 4;
    case TYP_DOUBLE: case TYP_COMPLEX: case TYP_LONG64: case TYP_ULONG64: return 8;
    case TYP_DCOMPLEX: return 16;
    case TYP_STRING: return -1;
    default: return -2;
  }
}

const bool needs_answer[KWO_OPS_MAX_RESPONSE + 1] = {
    false, false, true,  false, false, false, false, false, false, false, false, false,
    false, false, false, false, false, false, false, true,  false, false, true,  true,
    false, true,  false, false, true,  false, true,  false, true,  false, false, false,
    false, true,  false, false, false, false, false, false, false, false};

int read_length(int fd, int64_t &len, KWO_OPSError *err) {
  if (!KWO_OPSCoreRead(fd, &len, 8, err)) return 0;
  if (len < 0) {
    KWO_OPSCoreErrorBadprotocol(err);
    return 0;
  }
  return 1;
}

}  // namespace

extern "C" {

KWO_EXPORT const char *KWO_OPSGetErrorString(const KWO_OPSError *err) {
  if (!err || err->code < 0 || err->code >= n_errors) return "Unknown error";
  return errors[err->code].text;
}
KWO_EXPORT const char *KWO_OPSCoreGetErrorString(const KWO_OPSError *err) { return KWO_OPSGetErrorString(err); }

KWO_EXPORT int KWO_OPSFatalError(const KWO_OPSError *err) {
  return err && err->code >= 0 && err->code < n_errors && errors[err->code].fatal ? 1 : 0;
}
KWO_EXPORT int KWO_OPSCoreFatalError(const KWO_OPSError *err) { return KWO_OPSFatalError(err); }

KWO_EXPORT int KWO_OPSCoreGetSyserrorString(const KWO_OPSError *err, char *buf, int capacity) {
  if (!err || !buf || capacity <= 0) return 0;
  switch (err->sys_kind) {
    case KWO_OPS_SYSERR_NONE: return 0;
    case KWO_OPS_SYSERR_ERRNO:
      if (err->sys_value == 0) return 0;
      snprintf(buf, static_cast<size_t>(capacity), "%s", strerror(static_cast<int>(err->sys_value)));
      return 1;
    case KWO_OPS_SYSERR_WINDOWS:
      snprintf(buf, static_cast<size_t>(capacity), "Windows system error %d", static_cast<int>(err->sys_value));
      return 1;
    default:
      snprintf(buf, static_cast<size_t>(capacity), "%s", "Unknown system error type");
      return 1;
  }
}
KWO_EXPORT int KWO_OPSGetSyserrorString(const KWO_OPSError *err, char *buf, int capacity) {
  return KWO_OPSCoreGetSyserrorString(err, buf, capacity);
}

KWO_EXPORT void KWO_OPSCoreErrorBadprotocol(KWO_OPSError *err) { set(err, KWO_OPS_E_BADPROTOCOL, 0, 0); }
KWO_EXPORT void KWO_OPSCoreErrorNosyscode(int code, KWO_OPSError *err) { set(err, code, 0, 0); }
KWO_EXPORT void KWO_OPSCoreErrorSyscode(int code, KWO_OPSError *err) { set_errno(err, code); }

KWO_EXPORT void KWO_OPSCoreAbort(const char *program, const KWO_OPSError *err) {
  char line[2048], sys[1024];
  if (!err)
    snprintf(line, sizeof line, "%s: abort: reason unknown", program);
  else if (KWO_OPSCoreGetSyserrorString(err, sys, sizeof sys))
    snprintf(line, sizeof line, "%s: abort: %s, %s\n", program, KWO_OPSGetErrorString(err), sys);
  else
    snprintf(line, sizeof line, "%s: abort: %s\n", program, KWO_OPSGetErrorString(err));
  fputs(line, stdout);
  fflush(stdout);
  _exit(1);
}
KWO_EXPORT void KWO_OPSAbort(const char *program, const KWO_OPSError *err) { KWO_OPSCoreAbort(program, err); }

KWO_EXPORT int KWO_OPSCoreRead(int fd, void *buf, int64_t count, KWO_OPSError *err) {
  auto *p = static_cast<char *>(buf);
  while (count > 0) {
    ssize_t n = read(fd, p, static_cast<size_t>(count < max_piece ? count : max_piece));
    if (n < 0) {
      if (errno == EINTR) continue;
      set_errno(err, KWO_OPS_E_READ);
      return 0;
    }
    if (n == 0) {
      set(err, KWO_OPS_E_EOF, 0, 0);
      return 0;
    }
    p += n;
    count -= n;
  }
  return 1;
}

KWO_EXPORT int KWO_OPSCoreWrite(int fd, const void *buf, int64_t count, KWO_OPSError *err) {
  const auto *p = static_cast<const char *>(buf);
  while (count > 0) {
    ssize_t n = write(fd, p, static_cast<size_t>(count < max_piece ? count : max_piece));
    if (n < 0) {
      if (errno == EINTR) continue;
      set_errno(err, KWO_OPS_E_WRITE);  // EPIPE: the peer is gone
      return 0;
    }
    p += n;
    count -= n;
  }
  return 1;
}

KWO_EXPORT int KWO_OPSCoreWriteString(int fd, const char *text, int64_t length, KWO_OPSError *err) {
  if (length < 0 || (length > 0 && !text)) {
    set(err, KWO_OPS_E_RANGE, 0, 0);
    return 0;
  }
  return KWO_OPSCoreWrite(fd, &length, 8, err) && KWO_OPSCoreWrite(fd, text, length, err);
}

KWO_EXPORT int KWO_OPSCoreReadString(int fd, char *buf, uint64_t capacity, KWO_OPSError *err) {
  if (!buf || capacity == 0) {
    set(err, KWO_OPS_E_RANGE, 0, 0);
    return 0;
  }
  int64_t len;
  if (!read_length(fd, len, err)) return 0;
  uint64_t keep = static_cast<uint64_t>(len) < capacity - 1 ? static_cast<uint64_t>(len) : capacity - 1;
  if (!KWO_OPSCoreRead(fd, buf, static_cast<int64_t>(keep), err)) return 0;
  buf[keep] = 0;
  // The excess is dropped in pieces so that the stream stays in step.
  char sink[4096];
  for (uint64_t rest = static_cast<uint64_t>(len) - keep; rest > 0;) {
    int64_t n = rest < sizeof sink ? static_cast<int64_t>(rest) : static_cast<int64_t>(sizeof sink);
    if (!KWO_OPSCoreRead(fd, sink, n, err)) return 0;
    rest -= static_cast<uint64_t>(n);
  }
  return 1;
}

KWO_EXPORT int KWO_OPSCoreReadStringVarLen(int fd, uint64_t *length, char **buf, KWO_OPSError *err) {
  if (!length || !buf) return 0;
  *length = 0;
  int64_t len;
  if (!read_length(fd, len, err)) return 0;
  if (len > KWO_OPS_MAX_TEXT) {
    KWO_OPSCoreErrorBadprotocol(err);
    return 0;
  }
  size_t held = *buf ? strlen(*buf) : 0;
  if (len == 0) {
    if (*buf) (*buf)[0] = 0;
    return 1;
  }
  if (static_cast<uint64_t>(len) > held) {
    free(*buf);
    *buf = static_cast<char *>(malloc(static_cast<size_t>(len) + 1));
    if (!*buf) {
      set(err, KWO_OPS_E_NOMEM, 0, 0);
      return 0;
    }
    held = static_cast<size_t>(len);
  }
  memset(*buf, 0, held + 1);
  if (!KWO_OPSCoreRead(fd, *buf, len, err)) return 0;
  *length = static_cast<uint64_t>(len);
  return 1;
}

KWO_EXPORT int KWO_OPSCoreWriteKWOVariable(int fd, const KWO_VARIABLE *var, KWO_OPSError *err) {
  static const unsigned char undefined[2] = {0, 0};
  if (!var) return KWO_OPSCoreWrite(fd, undefined, 2, err);
  if (var->type > KWO_MAX_TYPE) {
    set(err, KWO_OPS_E_MARSHAL, 0, 0);
    return 0;
  }
  int size = wire_size(var->type);
  if (size == -2 || (var->flags & VAR_NOT_SCALAR)) {
    if (!KWO_OPSCoreWrite(fd, undefined, 2, err)) return 0;
    set(err, KWO_OPS_E_MARSHAL, 0, 0);  // a warning: the stream stays in step
    return 1;
  }
  unsigned char type = var->type;
  if (!KWO_OPSCoreWrite(fd, &type, 1, err)) return 0;
  if (type == TYP_UNDEFINED) return KWO_OPSCoreWrite(fd, undefined, 1, err);
  if (type == TYP_STRING) {
    const KWO_STRING &s = var->value.str;
    int64_t len = s.slen > 0 && s.s ? s.slen : 0;
    return KWO_OPSCoreWriteString(fd, s.s, len, err);
  }
  return KWO_OPSCoreWrite(fd, var->value.bytes, size, err);
}

KWO_EXPORT int KWO_OPSCoreReadKWOVariable(int fd, KWO_VARIABLE *var, char **strbuf, KWO_OPSError *err) {
  if (!var) return 0;
  *var = KWO_VARIABLE{};
  unsigned char type;
  if (!KWO_OPSCoreRead(fd, &type, 1, err)) return 0;
  int size = type <= KWO_MAX_TYPE ? wire_size(type) : -2;
  if (size == -2) {
    set(err, KWO_OPS_E_MARSHAL, 0, 0);
    return 0;
  }
  var->type = type;
  if (type == TYP_UNDEFINED) {
    unsigned char zero;
    return KWO_OPSCoreRead(fd, &zero, 1, err);
  }
  if (type == TYP_STRING) {
    if (!strbuf) return 0;
    uint64_t len;
    if (!KWO_OPSCoreReadStringVarLen(fd, &len, strbuf, err)) return 0;
    static char empty[1] = {0};
    var->value.str = KWO_STRING{static_cast<int32_t>(len), 0, len ? *strbuf : empty};
    if (len > INT32_MAX) {
      KWO_OPSCoreErrorBadprotocol(err);
      return 0;
    }
    return 1;
  }
  return KWO_OPSCoreRead(fd, var->value.bytes, size, err);
}

KWO_EXPORT int KWO_OPSCoreResponseNeedsAnswer(int response) {
  return response >= 0 && response <= KWO_OPS_MAX_RESPONSE && needs_answer[response] ? 1 : 0;
}

KWO_EXPORT int KWO_OPSServerSendResponseCode(int fd, int code, KWO_OPSError *err) {
  unsigned char b = static_cast<unsigned char>(code);
  return KWO_OPSCoreWrite(fd, &b, 1, err);
}

KWO_EXPORT int KWO_OPSServerSendResponseErrstate(int fd, int code, int kind, uint32_t value, KWO_OPSError *err) {
  unsigned char b[6] = {static_cast<unsigned char>(code), static_cast<unsigned char>(kind)};
  memcpy(b + 2, &value, 4);
  return KWO_OPSCoreWrite(fd, b, code ? 6 : 1, err);
}

KWO_EXPORT int KWO_OPSServerReadAnswerResponseCode(int fd, int expected, KWO_OPSError *err) {
  unsigned char b;
  if (!KWO_OPSCoreRead(fd, &b, 1, err)) return 0;
  if (b != static_cast<unsigned char>(expected)) {
    set(err, KWO_OPS_E_BAD_ANSWER, 0, 0);
    return 0;
  }
  return 1;
}

KWO_EXPORT int KWO_OPSCoreReadErrstate(int fd, KWO_OPSError *tail, KWO_OPSError *err) {
  unsigned char code;
  if (!KWO_OPSCoreRead(fd, &code, 1, err)) return 0;
  KWO_OPSError t{code, 0, 0};
  if (code > 1) {
    unsigned char kind;
    if (!KWO_OPSCoreRead(fd, &kind, 1, err) || !KWO_OPSCoreRead(fd, &t.sys_value, 4, err)) return 0;
    if (kind > KWO_OPS_SYSERR_WINDOWS) {
      KWO_OPSCoreErrorBadprotocol(err);
      return 0;
    }
    t.sys_kind = kind;
  }
  if (tail) *tail = t;
  return 1;
}

}  // extern "C"
