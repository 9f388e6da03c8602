// Invocation, type-information queries and exception texts over IDispatch.
#include "client.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace kwo_com {

namespace {

HRESULT lookup(DispatchWrapper *w, const char *name, DISPID *id) {
  std::u16string wide = WideFromUtf8(name);
  OLECHAR *names[1] = {name ? wide.data() : nullptr};
  return w->dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, id);
}

// The type information is fetched on first use and kept in the wrapper, which holds its reference
// until DestroyWrapper.
HRESULT type_info(DispatchWrapper *w) {
  if (w->type_info) return S_OK;
  return w->dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, &w->type_info);
}

// The field is nulled before the allocation, so a throw leaves it empty and not pointing at freed
// text. Copying by SysStringLen keeps embedded zero characters.
void replace(BSTR &field, BSTR value) {
  SysFreeString(field);
  field = nullptr;
  if (value) {
    field = SysAllocStringLen(value, SysStringLen(value));
    if (!field) throw std::bad_alloc();
  }
}

// A null text in the exception empties the field, so source and description never mix two
// exceptions.
void capture(DispatchWrapper *w, const EXCEPINFO &e) {
  replace(w->source, e.bstrSource);
  replace(w->description, e.bstrDescription);
}

// Invoke hands the strings of the record to its caller, so each way out of invoke after the call
// has to pass through here once.
void free_excepinfo(EXCEPINFO &e) {
  SysFreeString(e.bstrSource);
  SysFreeString(e.bstrDescription);
  SysFreeString(e.bstrHelpFile);
}

// Shared path of method calls, property reads and property writes: resolve the name, call, then
// turn an exception into saved texts and a result code. The texts stay in the wrapper for
// GetErrorInfo; a later success does not clear them.
HRESULT invoke(DispatchWrapper *w, const char *name, uint16_t flags, VARIANT *result, DISPPARAMS *params,
               int *arg_err) {
  if (!w || !w->dispatch) return E_FAIL;
  // -1 means that no argument is to blame; it stands unless the call fails with one of the two
  // argument errors below.
  if (arg_err) *arg_err = -1;
  DISPID id = 0;
  HRESULT h = lookup(w, name, &id);
  if (FAILED(h)) return h;
  EXCEPINFO e{};
  uint32_t err = 0;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  h = w->dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, params ? params : &none, result, &e,
                          arg_err ? &err : nullptr);
  if (SUCCEEDED(h)) return free_excepinfo(e), h;
  // The index counts within rgvarg, where arguments are stored last first: with three arguments, 0
  // means the third.
  if ((h == DISP_E_PARAMNOTFOUND || h == DISP_E_TYPEMISMATCH) && arg_err) *arg_err = (int)err;
  if (h == DISP_E_EXCEPTION) {
    try {
      capture(w, e);
    } catch (...) {
      free_excepinfo(e);
      throw;
    }
    // The object's own code replaces the general DISP_E_EXCEPTION, which remains the answer when
    // scode is 0.
    if (e.scode) h = e.scode;
  }
  free_excepinfo(e);
  return h;
}

// Walks the function descriptions until `match` accepts one; `use` reads it
// before it is released. S_FALSE when none matches.
template <class Match, class Use>
HRESULT walk_functions(DispatchWrapper *w, const char *name, Match match, Use use) {
  if (!w || !w->dispatch) return E_FAIL;
  HRESULT h = type_info(w);
  if (FAILED(h)) return h;
  DISPID id = 0;
  h = lookup(w, name, &id);
  if (FAILED(h)) return h;
  TYPEATTR *attr = nullptr;
  h = w->type_info->GetTypeAttr(&attr);
  if (FAILED(h)) return h;
  HRESULT result = S_FALSE;
  for (uint32_t i = 0; i < attr->cFuncs; i++) {
    FUNCDESC *f = nullptr;
    if (FAILED(w->type_info->GetFuncDesc(i, &f)) || !f) continue;
    // The get and put forms of a property share one member id, so the id alone does not settle the
    // choice and match looks at the kind of call.
    bool hit = f->memid == id && match(*f);
    if (hit) result = use(*f);
    // The description is released on a hit too, so use must copy what it needs and keep no pointer
    // into it.
    w->type_info->ReleaseFuncDesc(f);
    if (hit) break;
  }
  w->type_info->ReleaseTypeAttr(attr);
  return result;
}

// Packs one parameter into a word by peeling off an outer pointer, then an array, down to the base
// type. An input parameter (flag 1) that is a pointer to a SAFEARRAY of VT_I4 (3) gives 0x40000000
// | 0x20000000 | 0x00030000 | 1 = 0x60030001.
uint32_t flag_word(DispatchWrapper *w, const ELEMDESC &e) {
  uint32_t word = e.paramdesc.wParamFlags;
  const TYPEDESC *t = &e.tdesc;
  if (t->vt == VT_PTR && t->lptdesc) {
    word |= kFlagByRef;
    t = t->lptdesc;
  }
  if (t->vt == VT_SAFEARRAY && t->lptdesc) {
    word |= kFlagArray;
    t = t->lptdesc;
  }
  VARTYPE vt = t->vt;
  // A user-defined type is reported as VT_DISPATCH when its description is a dispatch interface;
  // enumerations, records and references that fail to resolve stay VT_USERDEFINED.
  if (vt == VT_USERDEFINED) {
    ITypeInfo *ref = nullptr;
    if (SUCCEEDED(w->type_info->GetRefTypeInfo(t->hreftype, &ref)) && ref) {
      TYPEATTR *a = nullptr;
      if (SUCCEEDED(ref->GetTypeAttr(&a)) && a) {
        if (a->typekind == TKIND_DISPATCH) vt = VT_DISPATCH;
        ref->ReleaseTypeAttr(a);
      }
      ref->Release();
    }
  }
  // The mask keeps the type within bits 16-27, clear of the array and by-reference bits above.
  return word | ((uint32_t)(vt & 0xfff) << 16);
}

}  // namespace

DispatchWrapper *WrapDispatch(IUnknown *object) {
  if (!object) return nullptr;
  IDispatch *probe = nullptr;
  if (FAILED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void **>(&probe))) || !probe) return nullptr;
  auto *w = new (std::nothrow) DispatchWrapper;
  // Without a wrapper nobody would own the reference just obtained, so it is given back here.
  if (!w) return probe->Release(), nullptr;
  w->dispatch = probe;  // the reference the query gave is the wrapper's own
  return w;
}

void DestroyWrapper(DispatchWrapper *w) {
  if (!w) return;
  if (w->dispatch) w->dispatch->Release();
  if (w->type_info) w->type_info->Release();
  SysFreeString(w->source);
  SysFreeString(w->description);
  delete w;
}

HRESULT CallMethod(DispatchWrapper *w, const char *name, VARIANT *result, DISPPARAMS *params, int *arg_err) {
  return invoke(w, name, DISPATCH_METHOD, result, params, arg_err);
}

HRESULT GetProperty(DispatchWrapper *w, const char *name, VARIANT *result, DISPPARAMS *params, int *arg_err) {
  return invoke(w, name, DISPATCH_PROPERTYGET, result, params, arg_err);
}

HRESULT SetProperty(DispatchWrapper *w, const char *name, DISPPARAMS *params) {
  if (!w || !w->dispatch) return E_FAIL;
  // The new value is read from rgvarg[0] below, so at least one argument must be present.
  if (!params || params->cArgs == 0) return E_INVALIDARG;
  DISPID id = 0;
  HRESULT h = lookup(w, name, &id);
  if (FAILED(h)) return h;
  // A property write must name its value argument DISPID_PROPERTYPUT. The id has static storage
  // because params still points to it after the return; named arguments set by the caller are
  // overwritten.
  static DISPID put = DISPID_PROPERTYPUT;
  params->rgdispidNamedArgs = &put;
  params->cNamedArgs = 1;
  uint16_t flags = DISPATCH_PROPERTYPUT;
  VARTYPE vt = params->rgvarg[0].vt;
  // For objects and by-reference values the type information decides between assigning a reference
  // and assigning a value. If it is unavailable or lists no such form, the plain put remains;
  // other values skip the query.
  if (vt == VT_DISPATCH || vt == VT_UNKNOWN || (vt & VT_BYREF)) {
    bool by_ref = walk_functions(
                      w, name, [](const FUNCDESC &f) { return f.invkind == INVOKE_PROPERTYPUTREF; },
                      [](const FUNCDESC &) { return S_OK; }) == S_OK;
    if (by_ref) flags = DISPATCH_PROPERTYPUTREF;
  }
  return invoke(w, name, flags, nullptr, params, nullptr);
}

// Yields the return type of the first function with this member id, whatever its kind. A name that
// resolves but has no function description still answers S_OK, with the word left at 0.
HRESULT QueryMethod(DispatchWrapper *w, const char *name, int *word) {
  if (word) *word = 0;
  HRESULT h = walk_functions(
      w, name, [](const FUNCDESC &) { return true; },
      [&](const FUNCDESC &f) {
        if (word) *word = f.elemdescFunc.tdesc.vt;
        return S_OK;
      });
  return h == S_FALSE ? S_OK : h;
}

HRESULT GetArgumentCount(DispatchWrapper *w, const char *name, int kind, int *required, int *optional) {
  if (!w) return E_FAIL;
  if (!required || !optional) return E_POINTER;
  *required = *optional = 0;
  return walk_functions(
      w, name, [&](const FUNCDESC &f) { return (int)f.invkind == kind; },
      [&](const FUNCDESC &f) {
        for (int i = 0; i < f.cParams; i++) {
          uint16_t pf = f.lprgelemdescParam[i].paramdesc.wParamFlags;
          // The optional test comes first, and a return value counts in neither total: one plain,
          // one optional and one return parameter give required 1 and optional 1.
          if (pf & PARAMFLAG_FOPT) ++*optional;
          else if (!(pf & PARAMFLAG_FRETVAL)) ++*required;
        }
        return S_OK;
      });
}

HRESULT GetParmFlags(DispatchWrapper *w, const char *name, int kind, int *words, int capacity, int *count) {
  if (!w) return E_FAIL;
  if (!words || !count) return E_POINTER;
  *count = 0;
  return walk_functions(
      w, name,
      [&](const FUNCDESC &f) {
        // A request for the put form also accepts put-by-reference, so a property that can only be
        // set by reference is still described; whichever comes first in the type information is
        // used.
        return (int)f.invkind == kind || (kind == INVOKE_PROPERTYPUT && f.invkind == INVOKE_PROPERTYPUTREF);
      },
      [&](const FUNCDESC &f) {
        // Parameters beyond capacity are dropped without an error, so count equal to capacity may
        // mean that the list was cut.
        for (int i = 0; i < f.cParams && i < capacity; i++) words[(*count)++] = (int)flag_word(w, f.lprgelemdescParam[i]);
        return S_OK;
      });
}

HRESULT GetDefaultValue(DispatchWrapper *w, const char *name, int kind, int index, VARIANT *dest) {
  if (!w || !dest) return E_FAIL;
  // Kept apart from the walk's result: S_FALSE stands for a parameter without a default or an
  // index out of range, and a failure of VariantCopy reaches the caller. In the S_FALSE cases dest
  // is not touched.
  HRESULT copied = S_FALSE;
  HRESULT h = walk_functions(
      w, name, [&](const FUNCDESC &f) { return (int)f.invkind == kind; },
      [&](const FUNCDESC &f) {
        if (index >= 0 && index < f.cParams) {
          const PARAMDESC &p = f.lprgelemdescParam[index].paramdesc;
          if ((p.wParamFlags & PARAMFLAG_FHASDEFAULT) && p.pparamdescex) {
            // Clearing releases what dest held, so the caller must pass an initialised VARIANT.
            VariantClear(dest);
            copied = VariantCopy(dest, &p.pparamdescex->varDefaultValue);
          }
        }
        return S_OK;
      });
  if (FAILED(h)) return h;
  return h == S_FALSE ? S_FALSE : copied;
}

void GetErrorInfo(DispatchWrapper *w, char *source, int source_size, char *description, int description_size) {
  auto put = [](BSTR text, char *buf, int size) {
    if (!buf || size <= 0) return;
    // Zeroing the whole buffer also supplies the terminator, since the copy stops at size - 1
    // bytes: a buffer of 8 takes at most 7 bytes of UTF-8.
    std::memset(buf, 0, (size_t)size);
    if (!text || !SysStringLen(text)) return;
    std::string u = Utf8FromBstr(text);
    std::memcpy(buf, u.data(), std::min(u.size(), (size_t)size - 1));
  };
  if (!w) return;
  put(w->source, source, source_size);
  put(w->description, description, description_size);
}

void ClearErrorInfo(DispatchWrapper *w) {
  if (!w) return;
  SysFreeString(w->source);
  SysFreeString(w->description);
  // The null pointers make a second clear, or DestroyWrapper afterwards, harmless, as
  // SysFreeString accepts null.
  w->source = w->description = nullptr;
}

bool CopyClsidText(IUnknown *object, char *out) {
  IDispatch *d = DispatchFromUnknown(object);
  if (!d) return false;
  if (!out) return d->Release(), false;
  ITypeInfo *ti = nullptr;
  bool ok = false;
  if (SUCCEEDED(d->GetTypeInfo(0, LOCALE_USER_DEFAULT, &ti)) && ti) {
    TYPEATTR *a = nullptr;
    if (SUCCEEDED(ti->GetTypeAttr(&a)) && a) {
      const GUID &g = a->guid;
      // The text has 38 characters, braces and hyphens included, so out needs room for 39 bytes
      // with the terminator.
      std::snprintf(out, 39, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                    g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
      ok = true;
      ti->ReleaseTypeAttr(a);
    }
    ti->Release();
  }
  d->Release();
  return ok;
}

IDispatch *DispatchFromUnknown(IUnknown *object) {
  if (!object) return nullptr;
  IDispatch *d = nullptr;
  if (object->QueryInterface(IID_IDispatch, reinterpret_cast<void **>(&d)) != S_OK) return nullptr;
  return d;
}

}  // namespace kwo_com
