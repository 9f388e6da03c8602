// The COM client helper libkwomscomax.so: flat KWO_COM* functions over one
// automation object each (an opaque handle). Every gated function first runs
// the COM gate; there is no COM on this platform, so the gate answers
// "failed" (state 2) and those functions answer E_FAIL, null or 0.
#ifndef KWO_MSCOMAX_H
#define KWO_MSCOMAX_H
#include "../../oleauto/oleauto.h"

extern "C" {
// Keeps these functions visible to programs that load the library even when it is built with
// hidden symbols by default.
#define KWO_MSCOMAX_EXPORT __attribute__((visibility("default")))
// The type is a bare void pointer, so the compiler does not catch a wrong argument: pass back just
// what the create functions returned, and nothing after it was destroyed.
typedef void *KWO_COMHandle;
typedef intptr_t (*KWO_COMEventDescribeFn)(char **names, int *vartypes, int count);
typedef void (*KWO_COMEventFireFn)(intptr_t descriptor, int widget_id, kwo_com::DISPID dispid, const char *name,
                                   kwo_com::VARIANT *args, int count);

KWO_MSCOMAX_EXPORT KWO_COMHandle KWO_COMCreateIDispObject(const kwo_com::CLSID *clsid);
KWO_MSCOMAX_EXPORT KWO_COMHandle KWO_COMCreateIDispObjectFromIDispatch(kwo_com::IUnknown *object);
// Every handle needs one call of this; it releases the object, its type information and the saved
// exception texts.
KWO_MSCOMAX_EXPORT void KWO_COMDestroyIDispObject(KWO_COMHandle h);
KWO_MSCOMAX_EXPORT void KWO_COMDestroyAxControl(KWO_COMHandle h);
KWO_MSCOMAX_EXPORT KWO_COMHandle KWO_COMCreateAxControl(const kwo_com::CLSID *clsid, void *parent, int widget_id,
                                                        void **window);
// Arguments go into params in IDispatch order, last one first; a null params means a call without
// arguments. arg_err may be null.
KWO_MSCOMAX_EXPORT kwo_com::HRESULT KWO_COMCallMethod(KWO_COMHandle h, const char *name, kwo_com::VARIANT *result,
                                                      kwo_com::DISPPARAMS *params, int *arg_err);
KWO_MSCOMAX_EXPORT kwo_com::HRESULT KWO_COMGetProperty(KWO_COMHandle h, const char *name, kwo_com::VARIANT *result,
                                                       kwo_com::DISPPARAMS *params, int *arg_err);
// Takes the new value as the first entry of params and changes the named-argument fields of that
// record.
KWO_MSCOMAX_EXPORT kwo_com::HRESULT KWO_COMSetProperty(KWO_COMHandle h, const char *name,
                                                       kwo_com::DISPPARAMS *params, void *ignored);
KWO_MSCOMAX_EXPORT kwo_com::HRESULT KWO_COMQueryMethod(KWO_COMHandle h, const char *name, int *word);
// kind is compared with the INVOKEKIND of the description: 1 method, 2 property get, 4 property
// put, 8 put by reference. S_FALSE means that no function of that kind was found.
KWO_MSCOMAX_EXPORT kwo_com::HRESULT KWO_COMGetArgumentCount(KWO_COMHandle h, const char *name, int kind,
                                                            int *required, int *optional);
// words must hold capacity entries; count receives the number filled in.
KWO_MSCOMAX_EXPORT kwo_com::HRESULT KWO_COMGetKWOParmFlags(KWO_COMHandle h, const char *name, int kind, int *words,
                                                           int capacity, int *count);
// index counts parameters from 0 in declaration order, unlike the reversed order of call
// arguments.
KWO_MSCOMAX_EXPORT kwo_com::HRESULT KWO_COMGetDefaultValue(KWO_COMHandle h, const char *name, int kind, int index,
                                                           kwo_com::VARIANT *dest);
KWO_MSCOMAX_EXPORT kwo_com::HRESULT KWO_COMGetErrorInfo(KWO_COMHandle h, char *source, int source_size,
                                                        char *description, int description_size);
KWO_MSCOMAX_EXPORT kwo_com::HRESULT KWO_COMClearErrorInfo(KWO_COMHandle h);
// Returns 1 when the text was written, else 0.
KWO_MSCOMAX_EXPORT int KWO_COMCopyCLSIDFromIDispatch(kwo_com::IUnknown *object, char *out);
KWO_MSCOMAX_EXPORT kwo_com::IDispatch *KWO_COMIDispatchFromIUnknown(kwo_com::IUnknown *object);
KWO_MSCOMAX_EXPORT int KWO_COMIDispatchFromInstance(KWO_COMHandle h, kwo_com::IDispatch **out);
KWO_MSCOMAX_EXPORT int KWO_COMRegisterEventFunctions(KWO_COMEventDescribeFn describe, KWO_COMEventFireFn fire);
// Final for the process: no function here opens the gate again.
KWO_MSCOMAX_EXPORT void KWO_COMShutdownCOM(void);
}
#endif
