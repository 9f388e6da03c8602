// Object bridge for COM automation objects and ActiveX controls: classes
// named KWOCOMIDISPATCH$... and KWOCOMACTIVEX$... are served here, every
// COM call going through the client helper libkwomscomax.so. There is no COM
// on this platform: the helper's gate refuses, so creating an object stops
// with the bridge's creation message and the system text saying why.
#include <cstring>
#include <string>
#include <vector>

#include "callargs.h"
#include "kwo.h"
#include "kwo/external.h"
#include "kwo/mscomax.h"
#include "kwo_module.h"

using namespace kwo_com;

namespace {

const char kNoCom[] = "COM is not available on this platform";

KWO_OBJ_BRIDGE_DEF g_com{}, g_activex{};
KWO_OBJ_BRIDGE_DEF *g_bridges[2] = {&g_com, &g_activex};
KWO_STRUCTDEF *g_base = nullptr, *g_axbase = nullptr;
KWO_MEMINT g_off_id = 0, g_off_kind = 0, g_off_handle = 0;  // relative to KWOCOMIDISPATCH_TOP

KWO_TAGDEF g_base_tags[] = {{const_cast<char *>("KWOCOMIDISPATCH_TOP"), nullptr, (void *)TYP_LONG64, 0},
                            {const_cast<char *>("COM_ID"), nullptr, (void *)TYP_STRING, 0},
                            {const_cast<char *>("COM_ID_TYPE"), nullptr, (void *)TYP_INT, 0},
                            {const_cast<char *>("COM_HCOMOBJ"), nullptr, (void *)TYP_LONG64, 0},
                            {const_cast<char *>("KWOCOMIDISPATCH_BOTTOM"), nullptr, (void *)TYP_LONG64, 0},
                            {nullptr, nullptr, nullptr, 0}};
KWO_TAGDEF g_ax_tags[] = {{const_cast<char *>("KWOCOMIDISPATCH"), nullptr, nullptr, KWO_STD_INHERIT},
                          {const_cast<char *>("KWOCOMACTIVEX_TOP"), nullptr, (void *)TYP_LONG64, 0},
                          {const_cast<char *>("IDWIDGET"), nullptr, (void *)TYP_LONG, 0},
                          {const_cast<char *>("KWOCOMACTIVEX_BOTTOM"), nullptr, (void *)TYP_LONG64, 0},
                          {nullptr, nullptr, nullptr, 0}};

// The object's instance data from KWOCOMIDISPATCH_TOP on, or null.
UCHAR *top_of(KWO_VARIABLE *self) { return KWO_ObjGetInstanceData(self, 0, "KWOCOMIDISPATCH", 0); }
KWO_COMHandle &handle_of(UCHAR *top) { return *reinterpret_cast<KWO_COMHandle *>(top + g_off_handle); }

// Stops the current statement with the bridge's creation message, the
// reason attached as the system text.
[[noreturn]] void no_object(HRESULT hr, const char *why) {
  KWO_MSG_ERRSTATE rec;
  std::memset(&rec, 0, sizeof rec);
  KWO_MessageFormatErrstate(nullptr, KWO_M_OBJ_BRIDGE_INVALIDOBJECT, KWO_MSG_SYSCODE_WIN, hr, MSG_LONGJMP, 0, 0,
                            nullptr, 0, nullptr, &rec);
  std::snprintf(rec.sys_msg, sizeof rec.sys_msg, "%s", why);
  KWO_MessageThrowErrstate(MSG_LONGJMP, &rec);
  KWO_Message(KWO_M_OBJ_BRIDGE_INVALIDOBJECT, MSG_LONGJMP);  // not reached: the record throws
  throw 0;
}

KWO_STRUCTDEF *define_class(KWO_IDENT *name, KWO_OBJ_BRIDGE_DEF *def, void *, void *) {
  if (KWO_STRUCTDEF *d = KWO_StructDefFind(name)) return d;
  KWO_TAGDEF tags[] = {{const_cast<char *>(def == &g_activex ? "KWOCOMACTIVEX" : "KWOCOMIDISPATCH"), nullptr,
                        nullptr, KWO_STD_INHERIT},
                       {nullptr, nullptr, nullptr, 0}};
  KWO_STRUCTDEF *d = KWO_MakeStructInternal(name->name, 0, tags, MSG_LONGJMP);
  if (d && !d->object) d->object = KWO_ObjInsertDef(d->id, 0, nullptr, 1, MSG_LONGJMP);
  if (d && d->object && !d->object->bridge) d->object->bridge = def;
  return d;
}

void release(UCHAR *top) {
  if (!top) return;
  KWO_COMHandle h = handle_of(top);
  handle_of(top) = nullptr;
  KWO_COMDestroyIDispObject(h);
}

void object_reset(KWO_HEAPVAR *hv) {
  KWO_VARIABLE *v = &hv->value;
  if (v->type != TYP_STRUCT || !v->value.s.sdef || !v->value.s.arr) return;
  KWO_MEMINT off = KWO_StructTagInfoByName(v->value.s.sdef, "KWOCOMIDISPATCH_TOP", MSG_RET, nullptr);
  if (off >= 0) release(v->value.s.arr->data + off);
}

int has_method(KWO_VARIABLE *obj, KWO_IDENT *method, const char *, int) {
  UCHAR *top = top_of(obj);
  if (!top || !handle_of(top)) return 0;
  int word = 0;
  HRESULT h = KWO_COMQueryMethod(handle_of(top), method->name, &word);
  if (FAILED(h)) KWO_MessageSyscode(KWO_M_OBJ_BRIDGE_NOSUCHMETHOD, KWO_MSG_SYSCODE_WIN, h, MSG_LONGJMP, method->name);
  return 1;
}

KWO_VARIABLE *init_entry(int argc, KWO_VARIABLE *argv[], char *) {
  if (argc < 1) KWO_Message(KWO_M_OBJ_BRIDGE_DISPATCHERR, MSG_LONGJMP);
  KWO_VARIABLE *self = argv[0];
  if (self->type != TYP_OBJREF || (self->flags & VAR_ARRAY)) KWO_Message(KWO_M_OBJ_BRIDGE_DISPATCHERR, MSG_LONGJMP);
  KWO_ObjValidate(self->value.hvid, MSG_LONGJMP);
  const char *cname = KWO_ObjBridgeClassName(self, g_bridges, 2);
  ComIdKind kind = kComClsid;
  std::string id;
  if (!cname || !ComIdFromClassName(cname, &kind, &id)) no_object(E_INVALIDARG, "Invalid ID");
  UCHAR *top = top_of(self);
  if (!top) KWO_Message(KWO_M_OBJ_BRIDGE_DISPATCHERR, MSG_LONGJMP);
  *reinterpret_cast<KWO_INT *>(top + g_off_kind) = (KWO_INT)kind;
  KWO_StrStore(reinterpret_cast<KWO_STRING *>(top + g_off_id), id.c_str());
  // Turning the id into a class needs the class registry, and creating the
  // object a server: the helper answers null for both on this platform.
  KWO_COMHandle h = KWO_COMCreateIDispObject(nullptr);
  if (!h) no_object(E_FAIL, kNoCom);
  handle_of(top) = h;
  return KWO_GettmpInt(1);
}

void cleanup_entry(int argc, KWO_VARIABLE *argv[], char *) {
  if (argc >= 1) release(top_of(argv[0]));
}

KWO_COMHandle handle_or_fail(KWO_VARIABLE *self) {
  UCHAR *top = top_of(self);
  if (!top || !handle_of(top)) no_object(E_FAIL, kNoCom);
  return handle_of(top);
}

std::vector<std::pair<std::string, KWO_VARIABLE *>> keywords(int argc, KWO_VARIABLE *argv[], const char *argk) {
  std::vector<std::pair<std::string, KWO_VARIABLE *>> out;
  if (!argk) return out;
  const char *k = argk;
  for (int i = 0; i < argc; i++, k += std::strlen(k) + 1)
    if (*k) out.emplace_back(k, argv[i]);
  return out;
}

std::vector<KWO_VARIABLE *> positional(int argc, KWO_VARIABLE *argv[], const char *argk) {
  std::vector<KWO_VARIABLE *> out;
  const char *k = argk;
  for (int i = 1; i < argc; i++) {
    if (k) k += std::strlen(k) + 1;
    if (!k || !*k) out.push_back(argv[i]);
  }
  return out;
}

std::string error_text(KWO_COMHandle h, const std::string &member) {
  char source[1024], description[1024];
  KWO_COMGetErrorInfo(h, source, sizeof source, description, sizeof description);
  return ComErrorText(member, source, description);
}

// A scalar result as a new temporary; null when it has no language form.
KWO_VARIABLE *from_variant(const VARIANT &v) {
  const VARIANT *p = &v;
  if (p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal) p = p->pvarVal;
  switch (p->vt) {
    case VT_I2: return KWO_GettmpInt(p->iVal);
    case VT_I4: case VT_ERROR: case VT_INT: case VT_USERDEFINED: return KWO_GettmpLong(p->lVal);
    case VT_R4: return KWO_GettmpFloat(p->fltVal);
    case VT_R8: case VT_DATE: return KWO_GettmpDouble(p->dblVal);
    case VT_CY: return KWO_GettmpDouble((double)p->cyVal.int64 / 10000.0);
    case VT_BOOL: return KWO_GettmpByte(p->boolVal == VARIANT_TRUE ? 1 : 0);
    case VT_I1: case VT_UI1: return KWO_GettmpByte(p->bVal);
    case VT_UI2: return KWO_GettmpUInt(p->uiVal);
    case VT_UI4: case VT_UINT: return KWO_GettmpULong(p->ulVal);
    case VT_BSTR: {
      std::string s = Utf8FromBstr(p->bstrVal);
      KWO_STRING str{(int32_t)s.size(), 0, s.empty() ? nullptr : s.data()};
      return KWO_GettmpKWOString(&str);
    }
    default: return nullptr;
  }
}

// The method or property call with positional arguments; SKIP names the
// optional parameters to leave out.
KWO_VARIABLE *com_call(KWO_COMHandle h, const std::string &member, int kind, const std::vector<KWO_VARIABLE *> &args,
                       const std::vector<int> &skip, bool want_result) {
  const int n = (int)args.size();
  int r = 0, o = 0;
  HRESULT hc = KWO_COMGetArgumentCount(h, member.c_str(), kind, &r, &o);
  const bool described = hc == S_OK;
  if (!described) r = n, o = 0;
  if (described && r + o > 0 && (n < r || n > r + o)) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  std::vector<uint32_t> words((size_t)(r + o), 0);
  if (described && r + o > 0) {
    std::vector<int> raw((size_t)(r + o));
    int got = 0;
    if (FAILED(KWO_COMGetKWOParmFlags(h, member.c_str(), kind, raw.data(), r + o, &got)))
      KWO_Message(KWO_M_OBJ_BRIDGE_DISPATCHERR, MSG_LONGJMP);
    for (int i = 0; i < got; i++) words[(size_t)i] = (uint32_t)raw[(size_t)i];
  } else {
    for (int i = 0; i < n; i++)
      words[(size_t)i] = PARAMFLAG_FIN | ((uint32_t)(args[(size_t)i]->type == TYP_STRING ? VT_BSTR : VT_VARIANT) << 16);
  }
  std::vector<int> taken = SuppliedArguments(n, r, o, skip);
  std::vector<const KWO_VARIABLE *> in(args.begin(), args.end());
  // A POINTER to an array goes as a copy of that array: the heap variable
  // keeps its data and its dimensions.
  for (auto &a : in)
    if (a->type == TYP_POINTER && !(a->flags & VAR_ARRAY) && a->value.hvid)
      if (KWO_HEAPVAR *hv = KWO_HeapVarHashFind(a->value.hvid))
        if (hv->value.flags & VAR_ARRAY) a = &hv->value;
  CallMemory mem;
  DISPPARAMS dp;
  std::string why;
  auto defaults = [](DispatchWrapper *w, const char *name, int k, int i, VARIANT *d) -> HRESULT {
    return KWO_COMGetDefaultValue(w, name, k, i, d);
  };
  if (!BuildDispParams(static_cast<DispatchWrapper *>(h), member.c_str(), kind, words, taken, in, &dp, mem, &why,
                       described ? +defaults : nullptr))
    KWO_Message(KWO_M_OBJ_BRIDGE_DISPATCHERR, MSG_LONGJMP);
  KWO_COMClearErrorInfo(h);
  VARIANT result;
  VariantInit(&result);
  int arg_err = -1;
  HRESULT hr = kind == INVOKE_FUNC ? KWO_COMCallMethod(h, member.c_str(), &result, &dp, &arg_err)
                                   : KWO_COMGetProperty(h, member.c_str(), &result, &dp, &arg_err);
  if (hr == DISP_E_PARAMNOTFOUND || hr == DISP_E_TYPEMISMATCH) {
    VariantClear(&result);
    KWO_MessageSyscode(kind == INVOKE_FUNC ? KWO_M_OBJ_BRIDGE_CNTCALLARGERR : KWO_M_OBJ_BRIDGE_BADPROPPARAM,
                       KWO_MSG_SYSCODE_WIN, hr, MSG_LONGJMP, member.c_str(), n - arg_err);
  }
  if (FAILED(hr)) {
    VariantClear(&result);
    std::string text = error_text(h, member);
    KWO_MessageSyscode(kind == INVOKE_FUNC ? KWO_M_OBJ_BRIDGE_CNTCALLMETHOD : KWO_M_OBJ_BRIDGE_CNTCALLPROPERTY,
                       KWO_MSG_SYSCODE_WIN, hr, MSG_LONGJMP, text.c_str());
  }
  KWO_VARIABLE *out = want_result ? from_variant(result) : nullptr;
  VariantClear(&result);
  return out;
}

std::string method_name() {
  KWO_SYSFUN_DEF2 *rtn = KWO_InterpCurrentSysrtn();
  const char *full = rtn ? rtn->name : nullptr;
  const char *colon = full ? std::strstr(full, "::") : nullptr;
  if (!colon) KWO_Message(KWO_M_OBJ_BRIDGE_DISPATCHERR, MSG_LONGJMP);
  return colon + 2;
}

std::vector<int> skip_positions(int argc, KWO_VARIABLE *argv[], const char *argk) {
  std::vector<int> skip;
  for (auto &kw : keywords(argc, argv, argk)) {
    if (std::strncmp(kw.first.c_str(), "SKIP", kw.first.size()) != 0) KWO_Message(KWO_M_OBJ_BRIDGE_DISPATCHERR, MSG_LONGJMP);
    KWO_VARIABLE *v = kw.second;
    if (v->type != TYP_LONG && v->type != TYP_INT && v->type != TYP_BYTE) KWO_Message(KWO_M_OBJ_BRIDGE_DISPATCHERR, MSG_LONGJMP);
    if (v->flags & VAR_ARRAY) {
      for (KWO_MEMINT i = 0; i < v->value.arr->n_elts; i++)
        skip.push_back(v->type == TYP_LONG ? reinterpret_cast<KWO_LONG *>(v->value.arr->data)[i]
                       : v->type == TYP_INT ? reinterpret_cast<KWO_INT *>(v->value.arr->data)[i]
                                            : v->value.arr->data[i]);
    } else {
      skip.push_back(v->type == TYP_LONG ? v->value.l : v->type == TYP_INT ? v->value.i : v->value.c);
    }
  }
  return skip;
}

KWO_VARIABLE *function_entry(int argc, KWO_VARIABLE *argv[], char *argk) {
  std::string name = method_name();
  KWO_COMHandle h = handle_or_fail(argv[0]);
  KWO_VARIABLE *v = com_call(h, name, INVOKE_FUNC, positional(argc, argv, argk), skip_positions(argc, argv, argk), true);
  if (!v) KWO_Message(KWO_M_OBJ_BRIDGE_PROCCALLASFUNC, MSG_LONGJMP);
  return v;
}

void procedure_entry(int argc, KWO_VARIABLE *argv[], char *argk) {
  std::string name = method_name();
  KWO_COMHandle h = handle_or_fail(argv[0]);
  com_call(h, name, INVOKE_FUNC, positional(argc, argv, argk), skip_positions(argc, argv, argk), false);
}

void property_checks(int argc, KWO_VARIABLE *argv[], char *argk, bool get) {
  auto kws = keywords(argc, argv, argk);
  if (kws.empty() || argc < 1) KWO_Message(KWO_M_OBJ_BRIDGE_KEYWORD, MSG_LONGJMP);
  if (get && positional(argc, argv, argk).size() > 0 && kws.size() > 1)
    KWO_Message(KWO_M_OBJ_BRIDGE_PROPPARAMS, MSG_LONGJMP);
}

void getproperty_entry(int argc, KWO_VARIABLE *argv[], char *argk) {
  property_checks(argc, argv, argk, true);
  KWO_COMHandle h = handle_or_fail(argv[0]);
  std::vector<KWO_VARIABLE *> index = positional(argc, argv, argk);
  for (auto &kw : keywords(argc, argv, argk)) {
    KWO_VARIABLE *v = com_call(h, kw.first, INVOKE_PROPERTYGET, index, {}, true);
    if (v) KWO_VarCopy(v, kw.second);
  }
}

void setproperty_entry(int argc, KWO_VARIABLE *argv[], char *argk) {
  property_checks(argc, argv, argk, false);
  KWO_COMHandle h = handle_or_fail(argv[0]);
  std::vector<KWO_VARIABLE *> index = positional(argc, argv, argk);
  for (auto &kw : keywords(argc, argv, argk)) {
    std::vector<const KWO_VARIABLE *> in(index.begin(), index.end());
    in.push_back(kw.second);
    std::vector<uint32_t> words(in.size(), PARAMFLAG_FIN | ((uint32_t)VT_VARIANT << 16));
    std::vector<int> taken;
    for (size_t i = 0; i < in.size(); i++) taken.push_back((int)i);
    CallMemory mem;
    DISPPARAMS dp;
    std::string why;
    if (!BuildDispParams(nullptr, kw.first.c_str(), INVOKE_PROPERTYPUT, words, taken, in, &dp, mem, &why, nullptr))
      KWO_Message(KWO_M_OBJ_BRIDGE_DISPATCHERR, MSG_LONGJMP);
    KWO_COMClearErrorInfo(h);
    HRESULT hr = KWO_COMSetProperty(h, kw.first.c_str(), &dp, nullptr);
    // A failing set is reported, never passed over.
    if (FAILED(hr)) {
      std::string text = error_text(h, kw.first);
      KWO_MessageSyscode(KWO_M_OBJ_BRIDGE_CNTCALLPROPERTY, KWO_MSG_SYSCODE_WIN, hr, MSG_LONGJMP, text.c_str());
    }
  }
}

int load() {
  g_com.name = "Microsoft COM";
  g_activex.name = "Microsoft ActiveX";
  for (KWO_OBJ_BRIDGE_DEF *d : g_bridges) {
    d->define_class = &define_class;
    d->has_method = &has_method;
    d->init_entry = reinterpret_cast<KWO_SYSRTN_GENERIC>(&init_entry);
    d->cleanup_entry = reinterpret_cast<KWO_SYSRTN_GENERIC>(&cleanup_entry);
    d->getproperty_entry = reinterpret_cast<KWO_SYSRTN_GENERIC>(&getproperty_entry);
    d->setproperty_entry = reinterpret_cast<KWO_SYSRTN_GENERIC>(&setproperty_entry);
    d->function_method_entry = reinterpret_cast<KWO_SYSRTN_GENERIC>(&function_entry);
    d->procedure_method_entry = reinterpret_cast<KWO_SYSRTN_GENERIC>(&procedure_entry);
  }
  if (!KWO_ObjBridgeRegister("KWOCOMIDISPATCH$", &g_com, MSG_LONGJMP)) return 0;
  g_base = KWO_StructDefFind(KWO_IdentHash("KWOCOMIDISPATCH", 0, KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr));
  if (!g_base) g_base = KWO_MakeStructInternal("KWOCOMIDISPATCH", 0x30, g_base_tags, MSG_LONGJMP);
  if (!g_base->object) g_base->object = KWO_ObjInsertDef(g_base->id, 0, nullptr, 1, MSG_LONGJMP);
  if (!g_base->object->bridge) g_base->object->bridge = &g_com;
  KWO_MEMINT top = KWO_StructTagInfoByName(g_base, "KWOCOMIDISPATCH_TOP", MSG_LONGJMP, nullptr);
  g_off_id = KWO_StructTagInfoByName(g_base, "COM_ID", MSG_LONGJMP, nullptr) - top;
  g_off_kind = KWO_StructTagInfoByName(g_base, "COM_ID_TYPE", MSG_LONGJMP, nullptr) - top;
  g_off_handle = KWO_StructTagInfoByName(g_base, "COM_HCOMOBJ", MSG_LONGJMP, nullptr) - top;
  KWO_ObjSetSessionResetFunc(g_base, &object_reset);
  if (!KWO_ObjBridgeRegister("KWOCOMACTIVEX$", &g_activex, MSG_LONGJMP)) return 0;
  g_axbase = KWO_StructDefFind(KWO_IdentHash("KWOCOMACTIVEX", 0, KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr));
  if (!g_axbase) g_axbase = KWO_MakeStructInternal("KWOCOMACTIVEX", 0x30, g_ax_tags, MSG_LONGJMP);
  if (!g_axbase->object) g_axbase->object = KWO_ObjInsertDef(g_axbase->id, 0, nullptr, 1, MSG_LONGJMP);
  if (!g_axbase->object->bridge) g_axbase->object->bridge = &g_activex;
  KWO_COMRegisterEventFunctions(nullptr, nullptr);
  return 1;
}

}  // namespace

extern "C" {

KWO_EXPORT int KWO_Load(void) {
  static int loaded = 0;
  if (!loaded) loaded = load();
  return loaded;
}

// The three control entries the core binds for the ActiveX prefix. Wrapping
// needs a wrapper from the helper, a control a control host: neither exists
// here, so they answer 0, null and nothing.
KWO_EXPORT void *KWO_MSComObjBridgeWrap(void *dispatch) {
  KWO_COMHandle h = KWO_COMCreateIDispObjectFromIDispatch(static_cast<IUnknown *>(dispatch));
  if (!h) return nullptr;
  KWO_COMDestroyIDispObject(h);  // an object for it is not made without COM
  return nullptr;
}

KWO_EXPORT void *KWO_MSComObjBridgeCreateControl(KWO_LONG64, KWO_LONG64, KWO_LONG64, KWO_LONG64, void *) {
  return nullptr;
}

KWO_EXPORT void KWO_MSComObjBridgeDestroyControl(KWO_LONG64, KWO_LONG64) {}

}  // extern "C"
