// Internal interfaces of the message system and its neighbours.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "kwo/runtime.h"

// Formats a message into rec (the global record when NULL). name_override,
// when given, is the routine name for "%N". In message mode the conversions
// take the routine arguments argv[0..argc-1] as text.
void kwo_msg_format(KWO_MSG_BLOCK *block, int code, int kind, int syscode, uint32_t action,
                    const char *name_override, int msg_mode, int level, va_list *args, int argc,
                    KWO_VARIABLE *argv[], KWO_MSG_ERRSTATE *rec);
// Keeps the frames from the current one to the main level as the traceback
// that a reissued error prints (HELP and the halt report with the saved form).
void kwo_msg_save_traceback(void);
// One line of a traceback listing: a routine and where it is (line 0: no
// position), or the text of a fold.
struct TraceEntry {
  const char *routine;
  int line;
  const char *file;
  std::string fold;
};
// The lines of a deep traceback, folded: a run of equal lines (a recursion)
// shows its first three and a count of the rest, and a listing still longer
// than 40 lines keeps its first 30 and last 10 around a count of those left
// out.
std::vector<TraceEntry> kwo_fold_traceback(const std::vector<TraceEntry> &in);
// Pattern match with * and ? wildcards, case ignored.
bool kwo_wild_match(const char *pattern, const char *text);

// Native code that catches the errors of what it runs and raises one of its
// own in their place sets a trap for the time it runs: an error that reaches
// the trap's frame is not printed (the one raised in its place is), unless a
// frame inside it recovers first (CATCH, EXECUTE).
extern KWO_FRAME *kwo_msg_trap_frame;
class MsgTrap {
 public:
  MsgTrap();
  ~MsgTrap() { kwo_msg_trap_frame = outer_; }
  MsgTrap(const MsgTrap &) = delete;
  MsgTrap &operator=(const MsgTrap &) = delete;

 private:
  KWO_FRAME *outer_;
};

extern "C" {
// Defines a block; user blocks own their defs (freed on failure and reset).
KWO_MSG_BLOCK *KWO_MessageDefineBlockEx(const char *name, KWO_MEMINT count, KWO_MSG_DEF *defs,
                                        int user, int action);
}
