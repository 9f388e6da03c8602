// Stand-in automation objects for the COM tests: a type information that
// describes methods and properties, and an object whose Invoke records the
// arguments it was given.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "client/client.h"

namespace kwo_com_test {
using namespace kwo_com;

// Describes methods as plain tables and serves them through the COM interfaces. A test fills Func
// and Param entries; GetFuncDesc turns one into a heap-allocated FUNCDESC, and ReleaseFuncDesc
// must take it back. FakeObject resolves a name to a DISPID, and its Invoke copies the arguments
// and answers by that id, without consulting the tables. Reference counts and the outstanding
// counter only count and free nothing, so a test can read them after the wrapper is gone.
struct Param {
  uint16_t flags;
  VARTYPE vt;        // outer type
  VARTYPE inner = 0;  // pointee or array element
  VARTYPE inner2 = 0;
  // Not owned: GetFuncDesc copies the VARIANT out, so it must live as long as descriptions are
  // asked for.
  VARIANT *def = nullptr;
};
struct Func {
  DISPID id;
  INVOKEKIND kind;
  std::vector<Param> params;
  VARTYPE ret;
};

struct FakeTypeInfo : ITypeInfo {
  int refs = 1;
  std::vector<Func> funcs;
  GUID guid{0x12345678, 0x9abc, 0xdef0, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}};
  TYPEKIND kind = TKIND_DISPATCH;
  bool attr_fails = false;
  FakeTypeInfo *ref_dispatch = nullptr;
  int outstanding = 0;  // descriptions handed out and not yet released
  HRESULT QueryInterface(const IID &, void **o) override { return *o = nullptr, E_NOINTERFACE; }
  uint32_t AddRef() override { return (uint32_t)++refs; }
  // Reaching zero deletes nothing, because the object is a plain member or local of the test.
  uint32_t Release() override { return (uint32_t)--refs; }
  HRESULT GetTypeAttr(TYPEATTR **out) override {
    if (attr_fails) return E_FAIL;
    auto *a = new TYPEATTR{guid, kind, (uint16_t)funcs.size()};
    outstanding++;
    return *out = a, S_OK;
  }
  HRESULT GetFuncDesc(uint32_t i, FUNCDESC **out) override {
    // The index is not checked; it has to stay below the cFuncs that GetTypeAttr reports, which is
    // funcs.size().
    const Func &f = funcs[i];
    auto *d = new FUNCDESC{};
    d->memid = f.id;
    d->invkind = f.kind;
    d->cParams = (int16_t)f.params.size();
    // The trailing parentheses zero the array, so lptdesc and pparamdescex are null where the
    // parameter sets neither.
    d->lprgelemdescParam = new ELEMDESC[f.params.size()]();
    for (size_t k = 0; k < f.params.size(); k++) {
      const Param &p = f.params[k];
      ELEMDESC &e = d->lprgelemdescParam[k];
      e.paramdesc.wParamFlags = p.flags;
      e.tdesc.vt = p.vt;
      // An inner type needs VT_PTR or VT_SAFEARRAY as the outer one, since ReleaseFuncDesc follows
      // lptdesc just for those two.
      if (p.inner) {
        e.tdesc.lptdesc = new TYPEDESC{};
        e.tdesc.lptdesc->vt = p.inner;
        if (p.inner2) {
          e.tdesc.lptdesc->lptdesc = new TYPEDESC{};
          e.tdesc.lptdesc->lptdesc->vt = p.inner2;
        }
      }
      if (p.def) {
        e.paramdesc.pparamdescex = new PARAMDESCEX{};
        // A plain structure copy: a BSTR default would still belong to the test's VARIANT, and the
        // release frees only the PARAMDESCEX around it.
        e.paramdesc.pparamdescex->varDefaultValue = *p.def;
      }
    }
    d->elemdescFunc.tdesc.vt = f.ret;
    outstanding++;
    return *out = d, S_OK;
  }
  HRESULT GetRefTypeInfo(HREFTYPE, ITypeInfo **out) override {
    if (!ref_dispatch) return E_FAIL;
    // The caller gets its own reference and has to release it; tests check that other.refs returns
    // to 1.
    ref_dispatch->AddRef();
    return *out = ref_dispatch, S_OK;
  }
  void ReleaseTypeAttr(TYPEATTR *a) override { delete a, outstanding--; }
  void ReleaseFuncDesc(FUNCDESC *d) override {
    for (int k = 0; k < d->cParams; k++) {
      TYPEDESC *t = d->lprgelemdescParam[k].tdesc.lptdesc;
      if (d->lprgelemdescParam[k].tdesc.vt == VT_PTR || d->lprgelemdescParam[k].tdesc.vt == VT_SAFEARRAY) {
        // The second level goes first, while t can still be read. For VT_PTR to VT_SAFEARRAY of
        // VT_BSTR this frees the VT_BSTR description, then the VT_SAFEARRAY one.
        if (t && (t->vt == VT_PTR || t->vt == VT_SAFEARRAY)) delete t->lptdesc;
        delete t;
      }
      delete d->lprgelemdescParam[k].paramdesc.pparamdescex;
    }
    delete[] d->lprgelemdescParam;
    delete d;
    outstanding--;
  }
};

struct FakeObject : IDispatch {
  int refs = 1;
  FakeTypeInfo *info = nullptr;
  std::map<std::u16string, DISPID> names{{u"Add4", 10}, {u"Names", 11}, {u"Fail", 12}, {u"Fail0", 13},
                                         {u"Obj", 14}};
  std::vector<VARIANT> seen;  // copies of the last call's rgvarg
  uint16_t last_flags = 0;
  HRESULT QueryInterface(const IID &iid, void **out) override {
    // Both interfaces give the same pointer, and the reference is added before it is handed out.
    if (IsEqualGUID(iid, IID_IDispatch) || IsEqualGUID(iid, IID_IUnknown)) return AddRef(), *out = this, S_OK;
    return *out = nullptr, E_NOINTERFACE;
  }
  uint32_t AddRef() override { return (uint32_t)++refs; }
  uint32_t Release() override { return (uint32_t)--refs; }
  HRESULT GetTypeInfoCount(uint32_t *n) override { return *n = info ? 1 : 0, S_OK; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo **out) override {
    if (!info) return (HRESULT)0x8002802Bu;  // no type information
    info->AddRef();
    return *out = info, S_OK;
  }
  HRESULT GetIDsOfNames(const IID &, OLECHAR **n, uint32_t, LCID, DISPID *ids) override {
    // Names match without regard to case, as automation objects do.
    auto upper = [](std::u16string t) {
      for (auto &ch : t)
        if (ch >= u'a' && ch <= u'z') ch = (char16_t)(ch - 32);
      return t;
    };
    // Only the first name is looked up; names of arguments after it are ignored.
    if (!n[0]) return DISP_E_UNKNOWNNAME;
    for (auto &entry : names)
      if (upper(entry.first) == upper(n[0])) return ids[0] = entry.second, S_OK;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, const IID &, LCID, uint16_t flags, DISPPARAMS *p, VARIANT *r, EXCEPINFO *e,
                 uint32_t *arg_err) override {
    last_flags = flags;
    // Clears the previous call's copies first, since assign would drop their BSTRs and references
    // without freeing them.
    for (auto &v : seen) VariantClear(&v);
    // Zeroed VARIANTs are VT_EMPTY, which VariantCopy needs because it clears its destination
    // before writing.
    seen.assign(p ? p->cArgs : 0, VARIANT{});
    for (size_t i = 0; p && i < p->cArgs; i++) VariantCopy(&seen[i], &p->rgvarg[i]);
    if (id == 12 || id == 13) {
      e->bstrSource = BstrFromUtf8("Fake.Server");
      e->bstrDescription = BstrFromUtf8("It broke.");
      // The two failing ids differ here: 12 carries its own error code, 13 leaves scode 0 so that
      // only DISP_E_EXCEPTION tells of the failure.
      e->scode = id == 12 ? (SCODE)0x80041234u : 0;
      return DISP_E_EXCEPTION;
    }
    // Arguments lie in reverse, so the last entry is the first parameter. With two arguments entry
    // 1 is tested, and 1 is the index reported.
    if (id == 10 && p && p->cArgs > 1 && p->rgvarg[p->cArgs - 1].vt != VT_I4) {
      if (arg_err) *arg_err = p->cArgs - 1;
      return DISP_E_TYPEMISMATCH;
    }
    if (r) r->vt = VT_I4, r->lVal = 42;
    return S_OK;
  }
  ~FakeObject() {
    for (auto &v : seen) VariantClear(&v);
  }
};

// An object described by type information: "Add4" (id 10) with two required
// parameters (VT_I4, VT_R8) and two optional ones (VT_I4 with the default 7,
// VT_BSTR), and whatever else a test adds to info.funcs.
struct DescribedObject {
  // These members are declared before w and destroyed after the destructor body, so the wrapper is
  // released while the objects it refers to still exist.
  FakeTypeInfo info, other;
  FakeObject obj;
  VARIANT seven;
  DispatchWrapper *w = nullptr;
  DescribedObject() {
    VariantInit(&seven);
    seven.vt = VT_I4;
    seven.lVal = 7;
    other.kind = TKIND_DISPATCH;
    // Makes a VT_USERDEFINED parameter resolve to a dispatch interface; with a null ref_dispatch
    // GetRefTypeInfo fails.
    info.ref_dispatch = &other;
    info.funcs = {{10, INVOKE_FUNC,
                   {{PARAMFLAG_FIN, VT_I4},
                    {PARAMFLAG_FIN, VT_R8},
                    {PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT, VT_I4, 0, 0, &seven},
                    {PARAMFLAG_FIN | PARAMFLAG_FOPT, VT_BSTR}},
                   VT_I4}};
    // Set before wrapping, so the type information is already in place when WrapDispatch sees the
    // object.
    obj.info = &info;
    w = WrapDispatch(&obj);
  }
  ~DescribedObject() { DestroyWrapper(w); }
};

}  // namespace kwo_com_test
