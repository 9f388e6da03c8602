// Walking what a call-stack frame holds, for the debugger views of the
// session server and of the out-of-process server: the variables its
// routine names and the position of its current statement.
#pragma once

#include <functional>
#include <string>

#include "kwo.h"

namespace ips_frames {

// A variable that a frame's routine names.
struct FrameVar {
  const char *name;
  KWO_VARIABLE *cell;
  const char *common;  // the name of its common block, or null
  bool param;          // one of the routine's positional parameters
};

// Calls visit for each named symbol of the routine of f that reaches a
// variable, in the order of the routine's symbol table; stops when visit
// answers false. A symbol whose variable cannot be reached is passed over.
void each_variable(KWO_FRAME *f, const std::function<bool(const FrameVar &)> &visit);

// The variable of f named name, or null.
KWO_VARIABLE *variable_named(KWO_FRAME *f, const char *name);

// The file (empty when unknown) and line of f's current statement, read
// from the "<file(line)>" the debugger prints for it.
void position(KWO_FRAME *f, std::string *file, int *line);

}  // namespace ips_frames
