// The variable mirror of a client handle: the call stack, the system
// variables and the heap variables as the server last reported them.
#ifndef KWO_OPS_MIRROR_H
#define KWO_OPS_MIRROR_H

#include "kwo/ops.h"

namespace kwo_ops {

struct ListMirror {
  uint8_t send_all = 0;  // the next command asks for everything
  uint8_t changed = 0;
  int32_t count = 0;
  KWO_OPSVarNode *first = nullptr;
};

struct StackMirror {
  uint8_t send_all = 0;
  uint8_t changed = 0;
  int32_t count = 0;
  int32_t capacity = 0;
  KWO_OPSFrame *frames = nullptr;
};

// Apply one report read from FD; 1 when the error-state tail comes next.
int mirror_read_stack(int fd, StackMirror &s, KWO_OPSBodyStack *out, KWO_OPSError *e);
int mirror_read_list(int fd, ListMirror &m, bool heap, KWO_OPSBodyVarList *out, KWO_OPSError *e);
void mirror_free(StackMirror &s, ListMirror &sys, ListMirror &heap);

}  // namespace kwo_ops

#endif
