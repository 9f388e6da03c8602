// State and helpers shared by the parts of kwo_opserver: the pipes, the
// response writer, the payload readers and the abort path.
#ifndef KWO_OPSERVER_SERVER_H
#define KWO_OPSERVER_SERVER_H

#include <cstdint>
#include <string>

#include "kwo/ops.h"

namespace opserver {

extern int cmd_fd, rsp_fd, ans_fd, out_fd, err_fd;
extern uint32_t client_options;
extern bool breakpoint_update;  // set while command 18 is handled
extern bool shutting_down;      // the shutdown command was answered: nothing more is sent

[[noreturn]] void abort_server(const KWO_OPSError &e);
inline void check(int ok, const KWO_OPSError &e) {
  if (!ok) abort_server(e);
}

// One response built in memory and written whole.
struct Out {
  std::string b;
  void u8(int v) { b += static_cast<char>(v); }
  void i32(int32_t v) { b.append(reinterpret_cast<const char *>(&v), 4); }
  void u64(uint64_t v) { b.append(reinterpret_cast<const char *>(&v), 8); }
  void i64(int64_t v) { b.append(reinterpret_cast<const char *>(&v), 8); }
  void str(const char *s, size_t n) {
    i64(static_cast<int64_t>(n));
    if (n) b.append(s, n);
  }
  void str(const std::string &s) { str(s.data(), s.size()); }
  void cstr(const char *s) { str(s ? s : "", s ? std::char_traits<char>::length(s) : 0); }
  // The error-state tail of a completion (code, then kind 0 and value 0).
  void tail(int code) {
    u8(code);
    if (code) {
      u8(0);
      b.append(4, '\0');
    }
  }
  void send();
};

// Payload readers on the command pipe; a failure aborts the server.
uint8_t read_u8(int fd);
int32_t read_i32(int fd);
uint64_t read_u64(int fd);
// A wire string kept to capacity-1 bytes (the rest is read away).
std::string read_text(int fd, size_t capacity);
// Reads the answer code of response CODE from the answer pipe (error 24 and
// abort when it differs).
void await_answer(int code);

// Event forwarding: registers the callbacks of the enabled response codes.
void enable_event(int code);
// Codes 22, 23 and 26 only set flags.
extern bool read_io_enabled, read_prog_enabled, new_routine_enabled, new_routine_registered;
extern bool exit_done_sent;
void register_new_routine();

// Variable information (commands 10 to 14): each reads its payload and
// writes its reply.
void varinfo_stack();
void varinfo_sysvars();
void varinfo_heap();
void varinfo_set_value();
void varinfo_set_display_index();

}  // namespace opserver

#endif
