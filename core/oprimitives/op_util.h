// Helpers shared by the primitive class files.
#pragma once

#include <cstring>

#include "kwo.h"
#include "kwo/ograph.h"

namespace op {

// An empty message state with only its codes and texts' first bytes
// cleared: a state handed to a device call of every graphic of a draw stays
// unused unless that call fails, and zeroing all of its 2.5 KB each time
// costs more than the call.
inline void empty_state(KWO_MSG_ERRSTATE &st) {
  st.action = 0;
  st.block = nullptr;
  st.code = st.global_code = st.sys_code_type = st.sys_code = 0;
  st.msg[0] = st.sys_msg[0] = '\0';
}

// Records a failure into an error flag and state: a pending earlier one is
// printed as information first, the new one is held unprinted.
template <typename... A>
void record(int *flag, KWO_MSG_ERRSTATE *es, int code, A... args) {
  if (*flag) KWO_MessageThrowErrstate(MSG_INFO, es);
  std::memset(es, 0, sizeof *es);
  KWO_MessageSyscode2(code, 0, 0, MSG_SUPPRESS, es, args...);
  *flag = 1;
}
// The same for a refused keyword of a method call.
template <typename... A>
void refuse(KWO_OG_CALL *call, int code, A... args) {
  record(&call->error, &call->errstate, code, args...);
}

// A GETPROPERTY output with nothing to report becomes undefined (copying an
// undefined temporary into it would raise instead); the getter then answers
// null so that nothing else is stored.
inline KWO_VARIABLE *undefined_output(KWO_VARIABLE *out) {
  if (!out) return nullptr;
  if (out->flags & (VAR_TEMPORARY | VAR_CONSTANT)) KWO_MessageVE_NOEXPR(out, MSG_LONGJMP);
  KWO_Delvar(out);
  return nullptr;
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
