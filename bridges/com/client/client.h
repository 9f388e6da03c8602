// COM client helper: one automation object behind IDispatch, its type
// information and the texts of its last exception. The exports of
// libkwomscomax.so pass these through the COM gate; the algorithms here work
// on any IDispatch (the tests give them stand-ins).
#ifndef KWO_COM_CLIENT_H
#define KWO_COM_CLIENT_H
#include "../oleauto/oleauto.h"

namespace kwo_com {

struct DispatchWrapper {
  IDispatch *dispatch = nullptr;  // one reference of our own
  ITypeInfo *type_info = nullptr;
  BSTR source = nullptr;
  BSTR description = nullptr;
};

// Parameter flag word: PARAMFLAGS in bits 0-15, base VARTYPE in 16-27.
constexpr uint32_t kFlagArray = 0x20000000u;
constexpr uint32_t kFlagByRef = 0x40000000u;
inline uint32_t FlagVarType(uint32_t word) { return (word >> 16) & 0xfff; }

DispatchWrapper *WrapDispatch(IUnknown *object);
void DestroyWrapper(DispatchWrapper *w);
HRESULT CallMethod(DispatchWrapper *w, const char *name, VARIANT *result, DISPPARAMS *params, int *arg_err);
HRESULT GetProperty(DispatchWrapper *w, const char *name, VARIANT *result, DISPPARAMS *params, int *arg_err);
HRESULT SetProperty(DispatchWrapper *w, const char *name, DISPPARAMS *params);
HRESULT QueryMethod(DispatchWrapper *w, const char *name, int *word);
HRESULT GetArgumentCount(DispatchWrapper *w, const char *name, int kind, int *required, int *optional);
HRESULT GetParmFlags(DispatchWrapper *w, const char *name, int kind, int *words, int capacity, int *count);
HRESULT GetDefaultValue(DispatchWrapper *w, const char *name, int kind, int index, VARIANT *dest);
void GetErrorInfo(DispatchWrapper *w, char *source, int source_size, char *description, int description_size);
void ClearErrorInfo(DispatchWrapper *w);
// The braced upper-case GUID text of the object's type information; false
// when any step fails (the text is then left alone).
bool CopyClsidText(IUnknown *object, char *out);
// IDispatch of an object with a reference of its own, or null.
IDispatch *DispatchFromUnknown(IUnknown *object);

}  // namespace kwo_com
#endif
