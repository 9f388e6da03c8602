// Error unwinding inside the core. A message issued with the long-jump actions
// throws kwo::LongJump; each recovery point (executive, interpreter, compiler,
// transfer engine, EXECUTE, CATCH, ON_IOERROR, host entry points) catches it.
// An exception never crosses an exported C entry point.
#pragma once
#include <cstdint>

namespace kwo {

// Low 16 bits of the jump code say what happened; the upper bits carry
// traceback options.
enum : int {
  JUMP_ERROR = 2,         // MSG_LONGJMP
  JUMP_IO_ERROR = 3,      // MSG_IO_LONGJMP
  JUMP_RETALL = 5,        // RETALL passing through native code
  JUMP_RETALL_NATIVE = 6,
  // Upper bit: the error has left a routine called from native code; the
  // saved traceback holds the place where it happened.
  JUMP_LEFT_NATIVE_CALL = 0x40000000,
};

struct LongJump {
  int code;
  int kind() const { return code & 0xFFFF; }
};

}  // namespace kwo
