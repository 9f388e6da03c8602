// Object bridge for COM automation objects and ActiveX controls: classes
// named KWOCOMIDISPATCH$... and KWOCOMACTIVEX$... are served here, every
// COM call going through the client helper libkwomscomax.so. There is no COM
// on this platform: the helper's gate refuses, so creating an object stops
// with the bridge's creation message and the system text saying why.
#include <cstring>
#include <string>
#include <vector>

#include "callargs.h"
#include "comcall.h"
#include "kwo.h"
#include "kwo/external.h"
#include "kwo/mscomax.h"
#include "kwo_module.h"

using namespace kwo_com;

namespace {

// Connects the interpreter's object system to COM automation objects. KWO_Load runs load once,
// which fills two bridge definitions with the same entry points, registers their class prefixes
// and builds the two base classes. After that the interpreter calls in through those entries:
// init_entry stores an id and a helper handle in the object's instance data, the method and
// property entries fetch that handle and pass the work to ComCall, GetProperties or SetProperties,
// and cleanup or a session reset gives the handle back. The tag offsets set by load are shared by
// all of these, so load has to finish first.
const char kNoCom[] = "COM is not available on this platform";

// Both start zeroed and are filled by load. Their addresses also serve as identity: define_class
// compares against &g_activex to choose the parent class.
KWO_OBJ_BRIDGE_DEF g_com{}, g_activex{};
KWO_OBJ_BRIDGE_DEF *g_bridges[2] = {&g_com, &g_activex};
KWO_STRUCTDEF *g_base = nullptr, *g_axbase = nullptr;
// Zero until load has looked the tags up by name. Code that uses them must start from the pointer
// top_of returns, not from the start of the whole structure.
KWO_MEMINT g_off_id = 0, g_off_kind = 0, g_off_handle = 0;  // relative to KWOCOMIDISPATCH_TOP

// Offsets are looked up by tag name, so load, top_of and object_reset depend on these spellings.
// COM_HCOMOBJ is declared as a 64-bit integer but holds the helper's handle, a pointer.
KWO_TAGDEF g_base_tags[] = {{const_cast<char *>("KWOCOMIDISPATCH_TOP"), nullptr, (void *)TYP_LONG64, 0},
                            {const_cast<char *>("COM_ID"), nullptr, (void *)TYP_STRING, 0},
                            {const_cast<char *>("COM_ID_TYPE"), nullptr, (void *)TYP_INT, 0},
                            {const_cast<char *>("COM_HCOMOBJ"), nullptr, (void *)TYP_LONG64, 0},
                            {const_cast<char *>("KWOCOMIDISPATCH_BOTTOM"), nullptr, (void *)TYP_LONG64, 0},
                            {nullptr, nullptr, nullptr, 0}};
// The inherit entry brings in the base tags, so top_of and the offsets work for ActiveX objects as
// well.
KWO_TAGDEF g_ax_tags[] = {{const_cast<char *>("KWOCOMIDISPATCH"), nullptr, nullptr, KWO_STD_INHERIT},
                          {const_cast<char *>("KWOCOMACTIVEX_TOP"), nullptr, (void *)TYP_LONG64, 0},
                          {const_cast<char *>("IDWIDGET"), nullptr, (void *)TYP_LONG, 0},
                          {const_cast<char *>("KWOCOMACTIVEX_BOTTOM"), nullptr, (void *)TYP_LONG64, 0},
                          {nullptr, nullptr, nullptr, 0}};

// The object's instance data from KWOCOMIDISPATCH_TOP on, or null.
UCHAR *top_of(KWO_VARIABLE *self) { return KWO_ObjGetInstanceData(self, 0, "KWOCOMIDISPATCH", 0); }
// Returns a reference into the instance data, so assigning to it changes the handle stored in the
// object. top must not be null.
KWO_COMHandle &handle_of(UCHAR *top) { return *reinterpret_cast<KWO_COMHandle *>(top + g_off_handle); }

// Stops the current statement with the bridge's creation message, the
// reason attached as the system text.
[[noreturn]] void no_object(HRESULT hr, const char *why) {
  KWO_MSG_ERRSTATE rec;
  std::memset(&rec, 0, sizeof rec);
  KWO_MessageFormatErrstate(nullptr, KWO_M_OBJ_BRIDGE_INVALIDOBJECT, KWO_MSG_SYSCODE_WIN, hr, MSG_LONGJMP, 0, 0,
                            nullptr, 0, nullptr, &rec);
  // Written after the formatting call so that the reason replaces any system text already in the
  // record; text longer than sys_msg is cut off.
  std::snprintf(rec.sys_msg, sizeof rec.sys_msg, "%s", why);
  KWO_MessageThrowErrstate(MSG_LONGJMP, &rec);
  KWO_Message(KWO_M_OBJ_BRIDGE_INVALIDOBJECT, MSG_LONGJMP);  // not reached: the record throws
  throw 0;
}

// Returns a class that already exists unchanged. Otherwise it makes a structure whose only entry
// inherits from the bridge's base class, then adds the object definition and the bridge pointer
// where they are not yet set.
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

// Takes the handle out of the object before destroying it, so a later look at the object finds
// null and not a dead handle. A null top means there is no instance data and nothing to do.
void release(UCHAR *top) {
  if (!top) return;
  KWO_COMHandle h = handle_of(top);
  handle_of(top) = nullptr;
  KWO_COMDestroyIDispObject(h);
}

// Gets a bare heap variable, not an object reference, so it finds the COM part through the
// structure definition instead of top_of. MSG_RET lets a missing tag come back as a negative
// offset, which is skipped, where MSG_LONGJMP would stop the reset.
void object_reset(KWO_HEAPVAR *hv) {
  KWO_VARIABLE *v = &hv->value;
  if (v->type != TYP_STRUCT || !v->value.s.sdef || !v->value.s.arr) return;
  KWO_MEMINT off = KWO_StructTagInfoByName(v->value.s.sdef, "KWOCOMIDISPATCH_TOP", MSG_RET, nullptr);
  if (off >= 0) release(v->value.s.arr->data + off);
}

// Answers 0 only for an object without instance data or handle. When the helper does not know the
// name, the statement stops with the bridge's message, so a caller gets no 0 for an unknown
// method.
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
  // Only a scalar object reference is accepted; value.hvid is read as an object id on the next
  // line.
  if (self->type != TYP_OBJREF || (self->flags & VAR_ARRAY)) KWO_Message(KWO_M_OBJ_BRIDGE_DISPATCHERR, MSG_LONGJMP);
  KWO_ObjValidate(self->value.hvid, MSG_LONGJMP);
  // The class name itself carries the COM id: the part it gives is split by ComIdFromClassName
  // into the id text and its kind.
  const char *cname = KWO_ObjBridgeClassName(self, g_bridges, 2);
  ComIdKind kind = kComClsid;
  std::string id;
  if (!cname || !ComIdFromClassName(cname, &kind, &id)) no_object(E_INVALIDARG, "Invalid ID");
  UCHAR *top = top_of(self);
  if (!top) KWO_Message(KWO_M_OBJ_BRIDGE_DISPATCHERR, MSG_LONGJMP);
  *reinterpret_cast<KWO_INT *>(top + g_off_kind) = (KWO_INT)kind;
  // Kind and id go into the instance data before the helper is asked for an object; the handle is
  // stored only once creation has succeeded.
  KWO_StrStore(reinterpret_cast<KWO_STRING *>(top + g_off_id), id.c_str());
  // A CLSID must be one; a programmatic id would be looked up in the class
  // registry, which this platform does not have. Creating the object needs
  // a server: the helper answers null.
  CLSID clsid{};
  if (kind == kComClsid && !ParseClsid(id, &clsid))
    KWO_MessageSyscode(KWO_M_GENERIC, KWO_MSG_SYSCODE_WIN, E_INVALIDARG, MSG_LONGJMP, "Invalid ID");
  // Only a CLSID is passed on; for the other kind the helper gets null.
  KWO_COMHandle h = KWO_COMCreateIDispObject(kind == kComClsid ? &clsid : nullptr);
  if (!h) no_object(E_FAIL, kNoCom);
  handle_of(top) = h;
  return KWO_GettmpInt(1);
}

void cleanup_entry(int argc, KWO_VARIABLE *argv[], char *) {
  if (argc >= 1) release(top_of(argv[0]));
}

// Where has_method answers 0 for an object without a handle, this stops the statement, so the
// callers below can use the result without a null test.
KWO_COMHandle handle_or_fail(KWO_VARIABLE *self) {
  UCHAR *top = top_of(self);
  if (!top || !handle_of(top)) no_object(E_FAIL, kNoCom);
  return handle_of(top);
}

// Takes the member name from the running routine's name, after the first "::". For example,
// "KWOCOMIDISPATCH::QUIT" gives "QUIT". A name without "::" stops with the dispatch error.
std::string method_name() {
  KWO_SYSFUN_DEF2 *rtn = KWO_InterpCurrentSysrtn();
  const char *full = rtn ? rtn->name : nullptr;
  const char *colon = full ? std::strstr(full, "::") : nullptr;
  if (!colon) KWO_Message(KWO_M_OBJ_BRIDGE_DISPATCHERR, MSG_LONGJMP);
  return colon + 2;
}

KWO_VARIABLE *function_entry(int argc, KWO_VARIABLE *argv[], char *argk) {
  std::string name = method_name();
  KWO_COMHandle h = handle_or_fail(argv[0]);
  KWO_VARIABLE *v = ComCall(static_cast<DispatchWrapper *>(h), name, INVOKE_FUNC, Positional(argc, argv, argk),
                            SkipPositions(argc, argv, argk), true);
  // A function call must yield a value, so a member without a result ends in the message for a
  // procedure called as a function. procedure_entry passes false for want_result and ignores the
  // answer.
  if (!v) KWO_Message(KWO_M_OBJ_BRIDGE_PROCCALLASFUNC, MSG_LONGJMP);
  return v;
}

void procedure_entry(int argc, KWO_VARIABLE *argv[], char *argk) {
  std::string name = method_name();
  KWO_COMHandle h = handle_or_fail(argv[0]);
  ComCall(static_cast<DispatchWrapper *>(h), name, INVOKE_FUNC, Positional(argc, argv, argk),
          SkipPositions(argc, argv, argk), false);
}

void getproperty_entry(int argc, KWO_VARIABLE *argv[], char *argk) {
  // The argument checks run before the handle is fetched, so a wrong call is reported as such even
  // on an object that has no COM handle.
  PropertyChecks(argc, argv, argk, true);
  GetProperties(static_cast<DispatchWrapper *>(handle_or_fail(argv[0])), argc, argv, argk);
}

void setproperty_entry(int argc, KWO_VARIABLE *argv[], char *argk) {
  PropertyChecks(argc, argv, argk, false);
  SetProperties(static_cast<DispatchWrapper *>(handle_or_fail(argv[0])), argc, argv, argk);
}

// Returns 0 as soon as a registration fails. The dispatch class has to be complete before the
// ActiveX class is made, because g_ax_tags inherits from it by name.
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
  // A structure already defined under this name is kept; only its missing object definition and
  // bridge pointer are filled in.
  if (!g_base) g_base = KWO_MakeStructInternal("KWOCOMIDISPATCH", 0x30, g_base_tags, MSG_LONGJMP);
  if (!g_base->object) g_base->object = KWO_ObjInsertDef(g_base->id, 0, nullptr, 1, MSG_LONGJMP);
  if (!g_base->object->bridge) g_base->object->bridge = &g_com;
  KWO_MEMINT top = KWO_StructTagInfoByName(g_base, "KWOCOMIDISPATCH_TOP", MSG_LONGJMP, nullptr);
  // Made relative to the top tag to match the pointer from top_of. With the top tag at 16 and
  // COM_ID at 24, g_off_id would be 8.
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
  // Only success is remembered: after a failed load the next call tries again.
  if (!loaded) loaded = load();
  return loaded;
}

// The three control entries the core binds for the ActiveX prefix. Wrapping
// needs a wrapper from the helper, a control a control host: neither exists
// here, so they answer 0, null and nothing.
KWO_EXPORT void *KWO_MSComObjBridgeWrap(void *dispatch) {
  // Callers get null in both cases. A wrapper the helper does return is destroyed at once, since
  // nothing would hold it afterwards.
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
