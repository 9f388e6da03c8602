// The flat exports of the client helper. Each gated one runs the COM gate
// first; with no COM on this platform the gate settles on state 2 and the
// exports answer their failure. No exception leaves an export.
#include <new>

#include "client.h"
#include "kwo/mscomax.h"

using namespace kwo_com;

namespace {

// Both writers, gate and KWO_COMShutdownCOM, set 2, and no path leads back to 0; the first gated
// call therefore decides for the rest of the process.
int g_state = 0;  // 0 not tried, 1 usable, 2 failed or shut down
// The two callbacks are stored in state 1 alone and stay null otherwise.
KWO_COMEventDescribeFn g_describe = nullptr;
KWO_COMEventFireFn g_fire = nullptr;

// There is no apartment to enter here: the first gated call settles on 2.
int gate() {
  if (g_state == 0) g_state = 2;
  return g_state;
}

// Null stands for a closed gate as well as for a null handle; callers treat both as the same
// failure.
DispatchWrapper *open(KWO_COMHandle h) { return gate() == 1 ? static_cast<DispatchWrapper *>(h) : nullptr; }

// Common frame of the exports that work on a handle: it opens the handle, runs fn and turns
// exceptions into result codes, because none may cross the C boundary. A std::bad_alloc thrown
// while exception texts are being saved arrives here as E_OUTOFMEMORY.
template <class Fn>
HRESULT guarded(KWO_COMHandle h, Fn fn) {
  DispatchWrapper *w = open(h);
  if (!w) return E_FAIL;
  try {
    return fn(w);
  } catch (const std::bad_alloc &) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace

extern "C" {

KWO_COMHandle KWO_COMCreateIDispObject(const CLSID *) {
  // Activation by class id needs a class registry and servers: none here.
  gate();
  return nullptr;
}

// On success the wrapper holds a reference of its own, so the caller still has to release the one
// it passed in.
KWO_COMHandle KWO_COMCreateIDispObjectFromIDispatch(IUnknown *object) {
  if (gate() != 1) return nullptr;
  try {
    return WrapDispatch(object);
  } catch (...) {
    return nullptr;
  }
}

// Runs without the gate, so a wrapper can still be freed after KWO_COMShutdownCOM has set state 2;
// a null handle does nothing.
void KWO_COMDestroyIDispObject(KWO_COMHandle h) {
  try {
    DestroyWrapper(static_cast<DispatchWrapper *>(h));
  } catch (...) {
  }
}

void KWO_COMDestroyAxControl(KWO_COMHandle h) { KWO_COMDestroyIDispObject(h); }

KWO_COMHandle KWO_COMCreateAxControl(const CLSID *, void *, int, void **window) {
  // No control hosting on this platform.
  if (window) *window = nullptr;
  return nullptr;
}

HRESULT KWO_COMCallMethod(KWO_COMHandle h, const char *name, VARIANT *result, DISPPARAMS *params, int *arg_err) {
  return guarded(h, [&](DispatchWrapper *w) { return CallMethod(w, name, result, params, arg_err); });
}

HRESULT KWO_COMGetProperty(KWO_COMHandle h, const char *name, VARIANT *result, DISPPARAMS *params, int *arg_err) {
  return guarded(h, [&](DispatchWrapper *w) { return GetProperty(w, name, result, params, arg_err); });
}

HRESULT KWO_COMSetProperty(KWO_COMHandle h, const char *name, DISPPARAMS *params, void *) {
  return guarded(h, [&](DispatchWrapper *w) { return SetProperty(w, name, params); });
}

HRESULT KWO_COMQueryMethod(KWO_COMHandle h, const char *name, int *word) {
  return guarded(h, [&](DispatchWrapper *w) { return QueryMethod(w, name, word); });
}

HRESULT KWO_COMGetArgumentCount(KWO_COMHandle h, const char *name, int kind, int *required, int *optional) {
  return guarded(h, [&](DispatchWrapper *w) { return GetArgumentCount(w, name, kind, required, optional); });
}

HRESULT KWO_COMGetKWOParmFlags(KWO_COMHandle h, const char *name, int kind, int *words, int capacity, int *count) {
  return guarded(h, [&](DispatchWrapper *w) { return GetParmFlags(w, name, kind, words, capacity, count); });
}

HRESULT KWO_COMGetDefaultValue(KWO_COMHandle h, const char *name, int kind, int index, VARIANT *dest) {
  return guarded(h, [&](DispatchWrapper *w) { return GetDefaultValue(w, name, kind, index, dest); });
}

HRESULT KWO_COMGetErrorInfo(KWO_COMHandle h, char *source, int source_size, char *description,
                            int description_size) {
  // The buffers are emptied before the gate is asked, so a caller that ignores the result reads
  // empty strings and not old contents.
  if (source && source_size > 0) source[0] = 0;
  if (description && description_size > 0) description[0] = 0;
  return guarded(h, [&](DispatchWrapper *w) {
    GetErrorInfo(w, source, source_size, description, description_size);
    return S_OK;
  });
}

HRESULT KWO_COMClearErrorInfo(KWO_COMHandle h) {
  return guarded(h, [&](DispatchWrapper *w) {
    ClearErrorInfo(w);
    return S_OK;
  });
}

int KWO_COMCopyCLSIDFromIDispatch(IUnknown *object, char *out) {
  if (gate() != 1) return 0;
  try {
    return CopyClsidText(object, out) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// Needs no gate, since it only queries the object it is given. The caller owns the returned
// reference and must release it.
IDispatch *KWO_COMIDispatchFromIUnknown(IUnknown *object) {
  try {
    return DispatchFromUnknown(object);
  } catch (...) {
    return nullptr;
  }
}

// Lends the wrapper's own pointer without adding a reference: the caller must not release it, nor
// use it after the handle is destroyed, unless it calls AddRef first. On 0, out is left as it was.
int KWO_COMIDispatchFromInstance(KWO_COMHandle h, IDispatch **out) {
  DispatchWrapper *w = open(h);
  if (!w || !out || !w->dispatch) return 0;
  *out = w->dispatch;
  return 1;
}

// The answer is the gate state and not a truth value: 2 is nonzero, yet means that the callbacks
// were not stored. Callers should compare with 1.
int KWO_COMRegisterEventFunctions(KWO_COMEventDescribeFn describe, KWO_COMEventFireFn fire) {
  int state = gate();
  if (state == 1) {
    g_describe = describe;
    g_fire = fire;
  }
  return state;
}

// Leaves existing wrappers alone; their handles can still be destroyed, but gated calls on them
// fail from here on.
void KWO_COMShutdownCOM(void) { g_state = 2; }

}  // extern "C"
