// The COM parameter layer libkwo_pal_mscom.so: what a generated COM wrapper
// of a language class calls. Names and statements are NUL-terminated UTF-16
// texts; a BSTR* out-argument receives a new BSTR that belongs to the
// caller; BSTRs handed to the callbacks belong to the layer.
#ifndef KWO_PAL_MSCOM_H
#define KWO_PAL_MSCOM_H
#include <kwo/bml.h>

#include "../../oleauto/oleauto.h"

extern "C" {

#define KWO_MSCOMPAL_EXPORT __attribute__((visibility("default")))

typedef void (*KWO_MSCOMPAL_NotifyCallback)(kwo_com::BSTR name, kwo_com::BSTR value, void *user_data);
typedef void (*KWO_MSCOMPAL_OutputCallback)(kwo_com::BSTR line, void *user_data);

using kwo_com::HRESULT;
using kwo_com::OLECHAR;
using kwo_com::VARIANT;
using kwo_com::BSTR;

KWO_MSCOMPAL_EXPORT HRESULT KWO_MSCOMPAL_Initialize(void);
KWO_MSCOMPAL_EXPORT HRESULT KWO_MSCOMPAL_Release(void);
KWO_MSCOMPAL_EXPORT HRESULT KWO_MSCOMPAL_RegisterWrapper(const OLECHAR *class_name, int flags,
                                                         const OLECHAR *process_name, int *cookie);
KWO_MSCOMPAL_EXPORT HRESULT KWO_MSCOMPAL_ReleaseWrapper(int cookie);
KWO_MSCOMPAL_EXPORT HRESULT KWO_MSCOMPAL_CreateProxyWrapper(int cookie);
KWO_MSCOMPAL_EXPORT HRESULT KWO_MSCOMPAL_DestroyProxyWrapper(int cookie);
KWO_MSCOMPAL_EXPORT HRESULT KWO_MSCOMPAL_CreateObject(int cookie, int argc, VARIANT *argv, uint32_t *argf,
                                                      int init_options, int window, const char *extra);
KWO_MSCOMPAL_EXPORT HRESULT KWO_MSCOMPAL_DestroyObject(int cookie);
KWO_MSCOMPAL_EXPORT HRESULT KWO_MSCOMPAL_CallMethod(int cookie, const OLECHAR *method, int argc, VARIANT *argv,
                                                    uint32_t *argf, VARIANT *result);
KWO_MSCOMPAL_EXPORT HRESULT KWO_MSCOMPAL_GetProperty(int cookie, const OLECHAR *name, VARIANT *value);
KWO_MSCOMPAL_EXPORT HRESULT KWO_MSCOMPAL_SetProperty(int cookie, const OLECHAR *name, int argc, VARIANT *argv,
                                                     uint32_t *argf);
KWO_MSCOMPAL_EXPORT HRESULT KWO_MSCOMPAL_GetKWOVariable(int cookie, const OLECHAR *name, VARIANT *value);
KWO_MSCOMPAL_EXPORT HRESULT KWO_MSCOMPAL_SetKWOVariable(int cookie, const OLECHAR *name, VARIANT value);
KWO_MSCOMPAL_EXPORT HRESULT KWO_MSCOMPAL_ExecuteString(int cookie, const OLECHAR *statement);
KWO_MSCOMPAL_EXPORT HRESULT KWO_MSCOMPAL_Abort(int cookie);
KWO_MSCOMPAL_EXPORT HRESULT KWO_MSCOMPAL_OnEvent(int cookie, const KWO_BML_Event *event);
KWO_MSCOMPAL_EXPORT HRESULT KWO_MSCOMPAL_RegisterNotifyCallback(int cookie, KWO_MSCOMPAL_NotifyCallback fn,
                                                                void *user_data);
KWO_MSCOMPAL_EXPORT HRESULT KWO_MSCOMPAL_UnregisterNotifyCallback(int cookie);
KWO_MSCOMPAL_EXPORT HRESULT KWO_MSCOMPAL_RegisterOutputCallback(int cookie, KWO_MSCOMPAL_OutputCallback fn,
                                                                void *user_data);
KWO_MSCOMPAL_EXPORT HRESULT KWO_MSCOMPAL_UnregisterOutputCallback(int cookie);
KWO_MSCOMPAL_EXPORT HRESULT KWO_MSCOMPAL_GetLastError(int cookie, BSTR *text);
KWO_MSCOMPAL_EXPORT HRESULT KWO_MSCOMPAL_GetObjClassName(int cookie, BSTR *text);
KWO_MSCOMPAL_EXPORT HRESULT KWO_MSCOMPAL_GetObjVariableName(int cookie, BSTR *text);
KWO_MSCOMPAL_EXPORT HRESULT KWO_MSCOMPAL_GetProcNameFromCookie(int cookie, BSTR *text);
KWO_MSCOMPAL_EXPORT const char *KWO_MSCOMPAL_CreateGUID(void);
}
#endif
