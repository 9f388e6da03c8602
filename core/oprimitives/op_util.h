// Helpers shared by the primitive class files.
#pragma once

#include <cstring>

#include "kwo.h"
#include "kwo/ograph.h"

namespace op {

// Records a refused keyword like KWO_ogRefuse, with the message's own
// arguments: a pending earlier refusal is printed as information first.
template <typename... A>
void refuse(KWO_OG_CALL *call, int code, A... args) {
  if (call->error) KWO_MessageThrowErrstate(MSG_INFO, &call->errstate);
  std::memset(&call->errstate, 0, sizeof call->errstate);
  KWO_MessageSyscode2(code, 0, 0, MSG_SUPPRESS, &call->errstate, args...);
  call->error = 1;
}

// The element count of an array value (1 for a scalar).
inline KWO_MEMINT count_of(const KWO_VARIABLE *v) { return (v->flags & VAR_ARRAY) ? v->value.arr->n_elts : 1; }
// The data of an array value or of a scalar's cell.
inline void *data_of(KWO_VARIABLE *v) {
  return (v->flags & VAR_ARRAY) ? static_cast<void *>(v->value.arr->data) : static_cast<void *>(&v->value);
}

}  // namespace op

namespace op {

// A converted temporary freed at the end of the scope unless released.
struct TmpVar {
  KWO_VARIABLE *v = nullptr;
  TmpVar() = default;
  TmpVar(const TmpVar &) = delete;
  TmpVar &operator=(const TmpVar &) = delete;
  ~TmpVar() {
    if (v && (v->flags & VAR_TEMPORARY)) KWO_Deltmp(v);
  }
  // Holds converted when it is a new temporary (not the original); answers it.
  KWO_VARIABLE *hold(KWO_VARIABLE *original, KWO_VARIABLE *converted) {
    if (converted != original) v = converted;
    return converted;
  }
  KWO_VARIABLE *release() {
    KWO_VARIABLE *x = v;
    v = nullptr;
    return x;
  }
};

}  // namespace op
