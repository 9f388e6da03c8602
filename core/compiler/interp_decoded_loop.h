// The decoded form's loop as the interpreter loop enters it: where it hands
// back, and where it stood when an error jump left it. Not exported.
#pragma once
#include "compiler/interp_decoded.h"
#include "compiler/interp_int.h"

// Hidden: inside the library, called and read without the address tables.
#pragma GCC visibility push(hidden)

namespace kwo_interp {

// Where the running decoded activation stands before a step that may raise
// an error: the stored instruction and the operand-stack top the stored form
// would have there, for the error jump leaving it.
struct DecodedPos {
  UCHAR *pc;
  KWO_VARIABLE **sp;
};
extern DecodedPos g_decoded_pos;
// The position where the last error jump left a decoded activation.
extern DecodedPos g_decoded_thrown;

// Where the decoded form hands back to the stored form: the instruction to
// run next and the operand-stack top, and how.
enum DecodedExitKind : uint8_t {
  X_GO,       // the stored form goes on at pc
  X_ROUND,    // a round of a loop starts at pc: polled first
  X_UNWOUND,  // a built-in routine unwound the frames (EXIT): the activation leaves
  X_ATTR,     // the stored form goes on at pc inside an attribute chain
};
struct DecodedExit {
  UCHAR *pc;
  KWO_VARIABLE **sp;
  DecodedExitKind kind;
};

// Runs the decoded form from dp in frame df on the operand stack at sp until
// it hands back. Without dp, answers the handler table through *table.
__attribute__((noinline)) DecodedExit decoded_loop(kwo_decoded::DIns *dp, KWO_FRAME *df, KWO_VARIABLE **sp,
                                                   void *const **table);

}  // namespace kwo_interp

#pragma GCC visibility pop
