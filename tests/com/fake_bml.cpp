// A stand-in libkwo_bml.so beside the test program that lacks one of the
// thirty names the COM parameter layer binds.
#include <kwo/bml.h>

extern "C" {
// Exports inert C functions with fixed results, so a loader that looks its names up one by one
// finds these and fails on the one left out. C linkage keeps the symbol names unmangled, which a
// lookup by plain name needs. No body reads its arguments or keeps state, so the calls can come in
// any order.
int KWO_BML_Initialize(KWO_BML_ProcessConfig *) { return 0; }
void KWO_BML_Release(void) {}
int KWO_BML_RegisterWrapper(const char *, int, const char *) { return 1; }
int KWO_BML_ReleaseWrapper(int) { return 0; }
int KWO_BML_BeginTransaction(int) { return 0; }
int KWO_BML_EndTransaction(int) { return 0; }
// Hands out no block, which fits KWO_BML_ReleaseMemory ignoring the pointer it is given.
void *KWO_BML_AllocateMemory(int, int) { return nullptr; }
void KWO_BML_ReleaseMemory(int, void *) {}
int KWO_BML_CreateObject(int, int, KWO_VARIABLE **, int *, int, int, const char *) { return 0; }
void KWO_BML_DestroyObject(int) {}
int KWO_BML_ObjRefCookie2Hvid(int, int) { return 0; }
int KWO_BML_AttachObject(int, const char *, int) { return 0; }
int KWO_BML_OnEvent(int, const KWO_BML_Event *) { return 0; }
int KWO_BML_CallMethod(int, const char *, int, KWO_VARIABLE **, int *, KWO_VARIABLE **) { return 0; }
int KWO_BML_SetProperty(int, const char *, int, KWO_VARIABLE **, int *) { return 0; }
KWO_VARIABLE *KWO_BML_GetProperty(int, const char *) { return nullptr; }
int KWO_BML_Abort(int) { return 0; }
// The result points to a string literal, so it stays valid and must not be freed; the int is left
// unwritten.
const char *KWO_BML_GetLastError(int *) { return ""; }
int KWO_BML_RegisterOutputCallback(KWO_BML_OutputCallback) { return 0; }
int KWO_BML_UnregisterOutputCallback(KWO_BML_OutputCallback) { return 0; }
void KWO_BML_RegisterNotifyCallback(int, KWO_BML_NotifyCallback) {}
void KWO_BML_UnregisterNotifyCallback(int) {}
void KWO_BML_RegisterIMSCallback(int, KWO_BML_IMSCallback, int) {}
void KWO_BML_UnregisterIMSCallback(int) {}
int KWO_BML_SetKWOVariable(int, const char *, KWO_VARIABLE *) { return 0; }
KWO_VARIABLE *KWO_BML_GetKWOVariable(int, const char *) { return nullptr; }
int KWO_BML_ExecuteString(int, const char *) { return 0; }
/* KWO_BML_GetObjVariableName is missing on purpose. */
int KWO_BML_CreateKWOProcess(const char *, KWO_BML_ProcessConfig *) { return 0; }
int KWO_BML_DestroyKWOProcess(int) { return 0; }
}
