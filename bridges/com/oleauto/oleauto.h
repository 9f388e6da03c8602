// Our own OLE-automation value types for the COM bridge: VARIANT, BSTR,
// SAFEARRAY and the dispatch interfaces, laid out in the standard numbering
// so that wrappers built for COM see the shapes they expect. There is no COM
// on this platform; these are the values only, with their life-cycle calls.
#ifndef KWO_COM_OLEAUTO_H
#define KWO_COM_OLEAUTO_H
#include <cstddef>
#include <cstdint>
#include <string>

namespace kwo_com {

// Declares the automation types, constants and interfaces that the bridge and COM-style wrappers
// exchange, together with the calls that manage their memory. A VARIANT is the common carrier: its
// vt says which union member counts, and it may own a BSTR, a SAFEARRAY or an interface reference.
// Arguments travel to IDispatch::Invoke as VARIANTs inside DISPPARAMS, while ITypeInfo describes
// the parameters beforehand. Numbers, field order and virtual function order form a binary
// contract, so changing one means rebuilding everything that shares these types.
typedef uint16_t VARTYPE;
// Signed on purpose: failure codes have the top bit set and so are negative, which is all that
// FAILED tests.
typedef int32_t HRESULT;
// char16_t fixes the unit at two bytes; wchar_t is four on many Unix systems.
typedef char16_t OLECHAR;
// To the compiler a BSTR is any char16_t pointer, but the Sys calls read a length in front of it.
// Passing an ordinary string to them reads or frees the wrong memory.
typedef OLECHAR *BSTR;
typedef int16_t VARIANT_BOOL;
typedef int32_t DISPID;
typedef uint32_t LCID;
typedef int32_t SCODE;
typedef double DATE;
typedef uint32_t HREFTYPE;
// Holds a currency amount as an integer scaled by 10,000, so 1.5 is stored as 15000.
struct CY { int64_t int64; };
struct GUID {
  uint32_t Data1;
  uint16_t Data2, Data3;
  uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;

// VT_ARRAY and VT_BYREF are bits added to a base type: 0x2008 is an array of BSTR and 0x4003 a
// reference to a VT_I4. Masking with VT_TYPEMASK gives the base type back.
enum : VARTYPE {
  VT_EMPTY = 0, VT_NULL = 1, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_CY = 6, VT_DATE = 7, VT_BSTR = 8,
  VT_DISPATCH = 9, VT_ERROR = 10, VT_BOOL = 11, VT_VARIANT = 12, VT_UNKNOWN = 13, VT_DECIMAL = 14, VT_I1 = 16,
  VT_UI1 = 17, VT_UI2 = 18, VT_UI4 = 19, VT_I8 = 20, VT_UI8 = 21, VT_INT = 22, VT_UINT = 23, VT_VOID = 24,
  VT_HRESULT = 25, VT_PTR = 26, VT_SAFEARRAY = 27, VT_CARRAY = 28, VT_USERDEFINED = 29, VT_RECORD = 36,
  VT_ARRAY = 0x2000, VT_BYREF = 0x4000, VT_TYPEMASK = 0x0fff
};
// True has all bits set. Test against VARIANT_FALSE rather than for 1.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

constexpr HRESULT S_OK = 0;
// A success code despite its name, because it is not negative.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = (HRESULT)0x80004005u;
constexpr HRESULT E_INVALIDARG = (HRESULT)0x80070057u;
constexpr HRESULT E_POINTER = (HRESULT)0x80004003u;
constexpr HRESULT E_UNEXPECTED = (HRESULT)0x8000FFFFu;
constexpr HRESULT E_OUTOFMEMORY = (HRESULT)0x8007000Eu;
constexpr HRESULT E_ABORT = (HRESULT)0x80004004u;
constexpr HRESULT E_ACCESSDENIED = (HRESULT)0x80070005u;
constexpr HRESULT E_NOINTERFACE = (HRESULT)0x80004002u;
constexpr HRESULT E_NOTIMPL = (HRESULT)0x80004001u;
constexpr HRESULT DISP_E_UNKNOWNNAME = (HRESULT)0x80020006u;
constexpr HRESULT DISP_E_PARAMNOTFOUND = (HRESULT)0x80020004u;
constexpr HRESULT DISP_E_TYPEMISMATCH = (HRESULT)0x80020005u;
constexpr HRESULT DISP_E_EXCEPTION = (HRESULT)0x80020009u;
constexpr HRESULT DISP_E_BADVARTYPE = (HRESULT)0x80020008u;
constexpr HRESULT DISP_E_ARRAYISLOCKED = (HRESULT)0x8002000Du;
constexpr HRESULT RPC_E_CHANGED_MODE = (HRESULT)0x80010106u;
inline bool FAILED(HRESULT h) { return h < 0; }
inline bool SUCCEEDED(HRESULT h) { return h >= 0; }

// FADF_HAVEVARTYPE says that the element type is stored just before the descriptor. The BSTR,
// VARIANT, DISPATCH and UNKNOWN bits tell SafeArrayDestroy how to free the elements.
enum : uint16_t {
  FADF_AUTO = 0x1, FADF_STATIC = 0x2, FADF_EMBEDDED = 0x4, FADF_FIXEDSIZE = 0x10, FADF_RECORD = 0x20,
  FADF_HAVEIID = 0x40, FADF_HAVEVARTYPE = 0x80, FADF_BSTR = 0x100, FADF_UNKNOWN = 0x200, FADF_DISPATCH = 0x400,
  FADF_VARIANT = 0x800
};

// Gives a count and a first index, not a last one: cElements 3 with lLbound 1 covers indexes 1 to
// 3.
struct SAFEARRAYBOUND {
  uint32_t cElements;
  int32_t lLbound;
};
// rgsabound is declared with one entry but runs on for cDims entries in the allocated block, so
// copying the structure by value loses the further bounds. A nonzero cLocks blocks
// SafeArrayDestroy.
struct SAFEARRAY {
  uint16_t cDims;
  uint16_t fFeatures;
  uint32_t cbElements;
  uint32_t cLocks;
  void *pvData;
  SAFEARRAYBOUND rgsabound[1];
};

class IUnknown;
class IDispatch;
// Plain assignment copies pointers without taking ownership; use VariantCopy for a second owner
// and VariantClear to end one. Start with VariantInit, since VariantClear acts on whatever vt
// says.
struct VARIANT {
  VARTYPE vt;
  uint16_t wReserved1, wReserved2, wReserved3;
  union {
    int64_t llVal;
    uint64_t ullVal;
    int32_t lVal;
    uint32_t ulVal;
    int32_t intVal;
    uint32_t uintVal;
    uint8_t bVal;
    int8_t cVal;
    int16_t iVal;
    uint16_t uiVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    IUnknown *punkVal;
    IDispatch *pdispVal;
    SAFEARRAY *parray;
    SAFEARRAY **pparray;
    VARIANT *pvarVal;
    void *byref;
    // Two pointers make this the largest union member: 16 bytes after the 8-byte header give the
    // 24 asserted below, which holds only with 64-bit pointers.
    struct {
      void *pvRecord;
      void *pRecInfo;
    } brecVal;
  };
};
static_assert(sizeof(VARIANT) == 24, "VARIANT is 24 bytes");
static_assert(offsetof(VARIANT, llVal) == 8, "VARIANT value at offset 8");

// By COM convention rgvarg holds the arguments in reverse, last one first, and cArgs includes the
// named ones.
struct DISPPARAMS {
  VARIANT *rgvarg;
  DISPID *rgdispidNamedArgs;
  uint32_t cArgs;
  uint32_t cNamedArgs;
};
struct EXCEPINFO {
  uint16_t wCode, wReserved;
  BSTR bstrSource, bstrDescription, bstrHelpFile;
  uint32_t dwHelpContext;
  void *pvReserved;
  void *pfnDeferredFillIn;
  SCODE scode;
};

// In a property put, the new value is passed as a named argument with this id.
constexpr DISPID DISPID_PROPERTYPUT = -3;
enum : uint16_t { DISPATCH_METHOD = 1, DISPATCH_PROPERTYGET = 2, DISPATCH_PROPERTYPUT = 4,
                  DISPATCH_PROPERTYPUTREF = 8 };
// The values match the DISPATCH_ flags above, so an invkind can serve directly as the flag word of
// Invoke.
enum INVOKEKIND { INVOKE_FUNC = 1, INVOKE_PROPERTYGET = 2, INVOKE_PROPERTYPUT = 4, INVOKE_PROPERTYPUTREF = 8 };
enum TYPEKIND { TKIND_ENUM, TKIND_RECORD, TKIND_MODULE, TKIND_INTERFACE, TKIND_DISPATCH, TKIND_COCLASS,
                TKIND_ALIAS, TKIND_UNION };
enum : uint16_t { PARAMFLAG_FIN = 0x1, PARAMFLAG_FOUT = 0x2, PARAMFLAG_FRETVAL = 0x8, PARAMFLAG_FOPT = 0x10,
                  PARAMFLAG_FHASDEFAULT = 0x20 };
constexpr LCID LOCALE_USER_DEFAULT = 0x400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x800;

// vt selects the member: lptdesc for VT_PTR and VT_SAFEARRAY, hreftype for VT_USERDEFINED.
struct TYPEDESC {
  union {
    TYPEDESC *lptdesc;
    void *lpadesc;
    HREFTYPE hreftype;
  };
  VARTYPE vt;
};
struct PARAMDESCEX {
  uint32_t cBytes;
  VARIANT varDefaultValue;
};
// pparamdescex has meaning only when PARAMFLAG_FHASDEFAULT is set in wParamFlags.
struct PARAMDESC {
  PARAMDESCEX *pparamdescex;
  uint16_t wParamFlags;
};
struct ELEMDESC {
  TYPEDESC tdesc;
  PARAMDESC paramdesc;
};
struct FUNCDESC {
  DISPID memid;
  ELEMDESC *lprgelemdescParam;
  INVOKEKIND invkind;
  int16_t cParams;
  int16_t cParamsOpt;
  ELEMDESC elemdescFunc;
};
struct TYPEATTR {
  GUID guid;
  TYPEKIND typekind;
  uint16_t cFuncs;
};

extern const IID IID_NULL;
extern const IID IID_IUnknown;
extern const IID IID_IDispatch;
bool IsEqualGUID(const GUID &a, const GUID &b);

// The destructor is protected and not virtual, so deleting through an interface pointer does not
// compile; a holder lets go with Release.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(const IID &iid, void **out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};
// Descriptions obtained from GetTypeAttr and GetFuncDesc go back through the matching Release call
// of the same object.
class ITypeInfo : public IUnknown {
 public:
  virtual HRESULT GetTypeAttr(TYPEATTR **out) = 0;
  virtual HRESULT GetFuncDesc(uint32_t index, FUNCDESC **out) = 0;
  virtual HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo **out) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR *attr) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC *desc) = 0;

 protected:
  ~ITypeInfo() = default;
};
class IDispatch : public IUnknown {
 public:
  virtual HRESULT GetTypeInfoCount(uint32_t *count) = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo **out) = 0;
  virtual HRESULT GetIDsOfNames(const IID &iid, OLECHAR **names, uint32_t count, LCID lcid, DISPID *ids) = 0;
  virtual HRESULT Invoke(DISPID id, const IID &iid, LCID lcid, uint16_t flags, DISPPARAMS *params, VARIANT *result,
                         EXCEPINFO *excep, uint32_t *arg_err) = 0;

 protected:
  ~IDispatch() = default;
};

// BSTR: a 32-bit byte length before the char16_t text, NUL after it.
BSTR SysAllocStringLen(const OLECHAR *text, uint32_t length);
BSTR SysAllocString(const OLECHAR *text);
void SysFreeString(BSTR text);
uint32_t SysStringLen(BSTR text);
uint32_t SysStringByteLen(BSTR text);

void VariantInit(VARIANT *v);
HRESULT VariantClear(VARIANT *v);
// dst must already be initialised, because its old content is cleared.
HRESULT VariantCopy(VARIANT *dst, const VARIANT *src);

SAFEARRAY *SafeArrayCreate(VARTYPE vt, uint32_t dims, const SAFEARRAYBOUND *bounds);
// extra is accepted for the standard signature and is not used.
SAFEARRAY *SafeArrayCreateEx(VARTYPE vt, uint32_t dims, const SAFEARRAYBOUND *bounds, void *extra);
HRESULT SafeArrayAccessData(SAFEARRAY *sa, void **data);
HRESULT SafeArrayUnaccessData(SAFEARRAY *sa);
HRESULT SafeArrayLock(SAFEARRAY *sa);
HRESULT SafeArrayUnlock(SAFEARRAY *sa);
HRESULT SafeArrayGetVartype(SAFEARRAY *sa, VARTYPE *vt);
HRESULT SafeArrayDestroy(SAFEARRAY *sa);
HRESULT SafeArrayCopy(SAFEARRAY *sa, SAFEARRAY **out);
// Elements of the array (the product of the bound counts), 0 for none.
uint64_t SafeArrayElementCount(const SAFEARRAY *sa);

// Text between UTF-8 and BSTR (the platform's code page is UTF-8). A null
// text gives a null BSTR; invalid UTF-8 bytes become U+FFFD.
BSTR BstrFromUtf8(const char *text);
// Takes a byte count for text that has no terminator of its own.
BSTR BstrFromUtf8(const char *text, size_t bytes);
std::string Utf8FromBstr(BSTR text);
std::string Utf8FromWide(const OLECHAR *text, size_t length);
std::u16string WideFromUtf8(const char *text);

}  // namespace kwo_com
#endif
