// VARIANT, SAFEARRAY and BSTR values to and from the core's variable
// records, with the memory of the bridge layer's transaction allocator.
#ifndef KWO_COM_CONVERT_H
#define KWO_COM_CONVERT_H
#include <kwo/types.h>

#include <string>

#include "../oleauto/oleauto.h"

namespace kwo_com {

enum : uint32_t { PARMFLAG_CONST = 0x1, PARMFLAG_IN_OUT = 0x2, PARMFLAG_CONVMAJORITY = 0x4000 };

// What the conversion needs of the bridge layer.
struct BmlMemory {
  void *(*allocate)(int cookie, int size);
  void (*release)(int cookie, void *block);
  int (*cookie_to_hvid)(int client_cookie, int object_cookie);
  const char *(*last_error)(int *code);
};

// One conversion pass for one cookie. A failure leaves its text here (empty
// for a failure without a text) and, for object references, the layer's code.
struct ConvertCall {
  const BmlMemory *bml;
  int cookie;
  std::string text;
  int code = -1;
};

struct ArgumentList {
  KWO_VARIABLE *records = nullptr;
  KWO_VARIABLE **pointers = nullptr;
  int *flags = nullptr;
  int count = 0;
};

const char *TypeName(int type_code);
uint32_t VarTypeElementSize(VARTYPE vt);

bool ConvertArguments(ConvertCall &c, int count, VARIANT *args, uint32_t *caller_flags, ArgumentList &out);
bool VariantToVariable(ConvertCall &c, VARIANT *v, KWO_VARIABLE *rec, uint32_t *flag);
bool SafeArrayToVariable(ConvertCall &c, VARIANT *v, KWO_VARIABLE *rec, uint32_t *flag);
bool VariableToVariant(ConvertCall &c, const KWO_VARIABLE *rec, VARIANT *v, uint32_t *flag);
bool VariableToSafeArray(ConvertCall &c, const KWO_VARIABLE *rec, VARIANT *v, uint32_t *flag);
bool CopyBackInOut(ConvertCall &c, int count, KWO_VARIABLE **records, VARIANT *args, uint32_t *caller_flags);
void ReleaseArguments(ConvertCall &c, int count, KWO_VARIABLE **records);
// Gives the list's own three arrays back (after ReleaseArguments).
void FreeArgumentList(ConvertCall &c, ArgumentList &list);
HRESULT ReadWrapperCookie(IDispatch *disp, VARIANT *out);

// Element order between a row-major buffer (last index fastest) and a
// column-major array (first index fastest), for elements of `size` bytes;
// two-dimensional arrays go blocked over worker threads. `to_column` true:
// buffer to array.
void ReorderMajority(const void *src, void *dst, size_t size, int ndim, const KWO_MEMINT *dims, bool to_column);

}  // namespace kwo_com
#endif
