// The call sequence of the interpreter loop: calls of built-in routines,
// compiled routines and methods (OP_CALL, its method sites and the dynamic
// CALL_PROCEDURE, CALL_FUNCTION and CALL_METHOD), the return (OP_RETURN), and
// the frame of a call from native code.
#include "compiler/frame_fast.h"
#include "compiler/interp_act.h"
#include "compiler/interp_int.h"
#include "compiler/interp_method.h"
#include "compiler/method_cache.h"
#include "compiler/tag_fetch.h"
#include "values/structref_quick.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

namespace kwo_interp {

KWO_SYSFUN_DEF2 *g_current_sysrtn = nullptr;

// Frees the temporaries among n arguments, except keep.
void free_args(KWO_VARIABLE **args, int n, KWO_VARIABLE *keep) {
  for (int i = 0; i < n; i++) {
    KWO_VARIABLE *v = args[i];
    if (v && v != keep && (v->flags & VAR_TEMPORARY)) {
      // The same temporary may appear twice (never freed twice).
      bool seen = false;
      for (int j = 0; j < i; j++) seen |= args[j] == v;
      if (!seen) KWO_Deltmp(v);
    }
  }
}

namespace {

std::string g_method_name;

int positional_count(const char *argk, int argc) {
  if (!argk) return argc;
  int n = 0;
  const char *k = argk;
  for (int i = 0; i < argc && !*k; i++, k++) n++;
  return n;
}

}  // namespace

// Calls a built-in routine with the argc entries on top of the operand stack
// at sp (both forms of the code take this step); false when the routine
// unwound the frames (EXIT): sp is then the current frame's base.
bool sysrtn_call(KWO_VARIABLE **&sp, KWO_SYSFUN_DEF2 *sr, int argc, char *argk, bool is_function, UCHAR *next) {
  // (A built-in routine may look at the frames' levels: unwind, run code.)
  kwo_frame::levels_check();
  if (sr->flags & KWO_SYSFUN_DEF_F_NOTDONE) sr = KWO_SysRtnResolveStub(sr, is_function ? 1 : 0);
  if (argk && !(sr->flags & KWO_SYSFUN_DEF_F_KEYWORDS)) {
    // An undefined _EXTRA passes no keywords: its entries leave the stack.
    int n = argc;
    if (!kwo_argk_drop_undefined_extra(sp - argc + 1, &n, &argk, [](KWO_VARIABLE *v) {
          if (v->flags & VAR_TEMPORARY) KWO_Deltmp(v);
        }))
      KWO_Message(KWO_M_KEYWORD_ILLEGAL, MSG_LONGJMP);
    sp -= argc - n;
    argc = n;
  }
  int npos = positional_count(argk, argc);
  if (npos < sr->arg_min || npos > sr->arg_max)
    KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP | KWO_MSG_ATTR_NAMEARG, sr->name);
  KWO_IDENT *pid = nullptr;
  if (sr->flags & KWO_SYSFUN_DEF_F_PROFILED) {
    pid = KWO_IdentHash(sr->name, 0, 0, MSG_LONGJMP, nullptr);
    KWO_ProfilerRecordCall(pid, 1, 1);
  }
  KWO_InterpCallPosition = next;
  set_sysrtn(sr);
  KWO_InterpSP = sp;
  KWO_VARIABLE **args = sp - argc + 1;
  KWO_VARIABLE *res = nullptr;
  KWO_FRAME *before = KWO_FrameCurrent;
  if (is_function) {
    res = reinterpret_cast<KWO_SYSRTN_FUN>(sr->funct_addr)(argc, args, argk);
  } else {
    reinterpret_cast<KWO_SYSRTN_PRO>(sr->funct_addr)(argc, args, argk);
  }
  if (KWO_FrameCurrent != before) {
    // The routine unwound the frames (EXIT): the arguments went with them.
    sp = KWO_FrameCurrent->sp_base;
    set_sysrtn(nullptr);
    return false;
  }
  if (argc == 1) {
    // (One argument: no temporary twice.)
    if (args[0] && args[0] != res) kwo_op::free_temp_fast(args[0]);
  } else {
    free_args(args, argc, res);
  }
  sp -= argc;
  if (is_function) *++sp = res ? res : KWO_GettmpInt(0);
  KWO_FRAME *f = KWO_FrameCurrent;
  if (f->kw_cleanup) {
    KWO_KWCleanupAll();
    KWO_Message(KWO_M_KEYWORD_BADCLEANUP, MSG_RET, sr->name);
  }
  if (pid) KWO_ProfilerRecordCall(pid, 1, 0);
  set_sysrtn(nullptr);
  return true;
}

namespace {

// A compiled routine called from the stored form: no built-in runs while it
// does, and the loop goes on at the callee's first instruction.
inline void enter_routine(Act &a, PROBLK *r, int argc, char *argk, UCHAR *next, bool is_function) {
  set_sysrtn(nullptr);
  UCHAR *npc = next;
  a.sp = KWO_FrameCreate(r, argc, argk, &npc, a.sp, is_function);
  a.pc = npc;
}

void call_sysrtn(Act &a, KWO_SYSFUN_DEF2 *sr, int argc, char *argk, bool is_function, UCHAR *next) {
  if (!sysrtn_call(a.sp, sr, argc, argk, is_function, next)) a.unwound = true;
}

// Looks a routine up by name among built-in and compiled routines.
void lookup_routine(const char *name, bool is_function, KWO_SYSFUN_DEF2 **sys, PROBLK **user) {
  *sys = nullptr;
  *user = nullptr;
  KWO_IDENT *id = KWO_IdentHash(name, 0, KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr);
  *sys = static_cast<KWO_SYSFUN_DEF2 *>(
      KWO_RBtreeSearch_ID(is_function ? KWO_RBtreeSystemFunctions : KWO_RBtreeSystemProcedures, id));
  if (*sys) return;
  KWO_RBTREE *tree = is_function ? KWO_RBtreeUserFunctions : KWO_RBtreeUserProcedures;
  *user = KWO_RoutineFindOrCreate(id, tree);
}

// The object reference of a method call while it is set up and running: a
// counted reference to the receiver's object (the receiver's place on the
// stack is taken by `cell`), or a temporary object of a class made for a
// call on a plain value or a class name, deleted once the method is found.
struct HeldRef {
  KWO_VARIABLE cell{};
  KWO_HVID counted = 0;
  KWO_HVID temp_obj = 0;
  HeldRef() { set(0); }
  HeldRef(const HeldRef &) = delete;
  HeldRef &operator=(const HeldRef &) = delete;
  ~HeldRef() {
    try {
      release();
      drop_temp();
    } catch (...) {
      // an error while an error unwinds: the first one is reported
    }
  }
  void set(KWO_HVID id) {
    cell.type = TYP_OBJREF;
    cell.flags = VAR_CONSTANT;
    cell.flags2 = 0;
    cell.value.hvid = id;
  }
  void hold(KWO_HVID id) {
    set(id);
    counted = id;
    KWO_HeapIncrRefCount(&counted, 1);
  }
  void release() {
    if (!counted) return;
    KWO_HVID id = counted;
    counted = 0;
    KWO_HeapDecrRefCount(&id, 1);
  }
  void drop_temp() {
    if (!temp_obj) return;
    KWO_HVID id = temp_obj;
    temp_obj = 0;
    set(0);
    if (KWO_HeapVarHashFind(id)) KWO_HeapVarDelete(id, nullptr, 0);
  }
  // A temporary object of class cls; false when the class cannot be defined.
  bool make_temp(const std::string &cls) {
    if (cls.empty() || !KWO_StructDefEnsure(cls.c_str())) return false;
    KWO_VARIABLE *name = KWO_StrToSTRING(cls.c_str());
    KWO_HEAPVAR *hv;
    try {
      hv = KWO_ObjNewCreateBaseVar(name);
    } catch (kwo::LongJump &) {
      KWO_Deltmp(name);
      throw;
    }
    KWO_Deltmp(name);
    if (!hv) return false;
    hv->flags |= KWO_HV_STATIC_CALL;
    temp_obj = hv->id;
    set(hv->id);
    return true;
  }
};

// A receiver that names a class: an undefined variable (not a constant or a
// temporary) stands for the class of its name.
bool class_receiver(KWO_VARIABLE *recv, std::string *cls) {
  if (!recv || recv->type != TYP_UNDEFINED || (recv->flags & (VAR_CONSTANT | VAR_TEMPORARY | VAR_NULL))) return false;
  const char *n = KWO_VarName(recv);
  if (!n || !*n || *n == '<') return false;
  *cls = n;
  return true;
}

// An object reference that is a scalar or a one-element array.
bool object_receiver(KWO_VARIABLE *v) {
  return v->type == TYP_OBJREF && (!(v->flags & VAR_NOT_SCALAR) || v->value.arr->n_elts == 1);
}

KWO_HVID first_hvid(KWO_VARIABLE *v) {
  if (!(v->flags & VAR_NOT_SCALAR)) return v->value.hvid;
  return v->value.arr->n_elts ? *reinterpret_cast<KWO_HVID *>(v->value.arr->data) : 0;
}

bool live_object(KWO_VARIABLE *v) {
  if (v->type != TYP_OBJREF || !object_receiver(v)) return false;
  KWO_HVID id = first_hvid(v);
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  return hv && (hv->flags & KWO_HV_OBJECT);
}

// Whether a frame of the chain runs INIT or CLEANUP.
bool in_lifecycle_method() {
  for (KWO_FRAME *f = KWO_FrameCurrent; f; f = KWO_FrameCaller(f))
    if (f->routine && (f->routine->flags & PROBLK_F_LIFECYCLE)) return true;
  return false;
}

// The method part of a method name (after "::" when qualified).
const char *method_part(const char *name) {
  const char *sep = std::strstr(name, "::");
  return sep ? sep + 2 : name;
}

// Whether the instance structure of an object has the tag id.
bool object_has_tag(KWO_VARIABLE *recv, KWO_IDENT *id) {
  KWO_HVID hid = first_hvid(recv);
  KWO_HEAPVAR *hv = hid ? KWO_HeapVarHashFind(hid) : nullptr;
  return hv && instance_has_tag(hv, id);
}

// The routine named "KWO_<TYPE>::<METHOD>" for a plain value: a built-in
// routine of the call's kind, then a compiled one.
// The identifier of "KWO_<TYPE>::<METHOD>", or null while there is none.
// Identifiers are never removed, so a found one is kept for the next call.
KWO_IDENT *value_method_ident(int type, KWO_IDENT *id) {
  static std::unordered_map<KWO_IDENT *, std::array<KWO_IDENT *, KWO_NUM_TYPES>> known;
  unsigned t = (unsigned)type < KWO_NUM_TYPES ? (unsigned)type : 0;
  auto it = known.find(id);
  if (it != known.end() && it->second[t]) return it->second[t];
  char name[1001];
  std::snprintf(name, sizeof name, "%s::%s", KWO_ValueClassName(type), id->name);
  KWO_IDENT *nid = KWO_IdentHash(name, 0, KWO_IDENT_UPCASE | KWO_IDENT_FIND, MSG_RET, nullptr);
  if (nid) known[id][t] = nid;
  return nid;
}

void *value_method_direct(KWO_VARIABLE *recv, KWO_IDENT *id, bool is_function, bool *builtin) {
  KWO_IDENT *nid = value_method_ident(recv->type, id);
  if (!nid) return nullptr;
  if (KWO_SYSFUN_DEF2 *sys = KWO_SysRtnLookup(is_function ? 1 : 0, nid)) {
    *builtin = true;
    return sys;
  }
  auto *r = static_cast<PROBLK *>(
      KWO_RBtreeSearch_ID(is_function ? KWO_RBtreeUserFunctions : KWO_RBtreeUserProcedures, nid));
  if (r && r->code) {
    *builtin = false;
    return r;
  }
  return nullptr;
}

// A method call with the receiver at the bottom of the argc arguments on top
// of the stack. dynamic: made through CALL_METHOD (no tag references, no
// direct value-method names, object receivers must be scalars).
void call_method(Act &a, KWO_IDENT *id, bool explicit_class, uint32_t flags, int argc, char *argk, bool is_function,
                 UCHAR *next, bool dynamic, HeldRef &held) {
  KWO_VARIABLE **base = a.sp - argc + 1;
  KWO_VARIABLE *recv = base[0];
  // The commonest call: a variable holding one object whose class's compiled
  // method is in the lookup cache (outside methods, where a function call
  // cannot stand for a tag reference). Nothing runs before the new frame
  // takes a reference of its own to SELF, so none is held here.
  if (!dynamic && !explicit_class && !held.temp_obj && !(flags & KWO_CALL_LIFECYCLE) && recv->type == TYP_OBJREF &&
      !(recv->flags & (VAR_NOT_SCALAR | VAR_CONSTANT | VAR_TEMPORARY))) {
    PROBLK *caller = KWO_FrameCurrent->routine;
    if (!is_function || !caller || !(caller->flags & PROBLK_F_METHOD)) {
      int kflags = 0;
      auto *r = static_cast<PROBLK *>(kwo_method_cached(recv, id, is_function ? 1 : 0, &kflags));
      if (r && !(kflags & (KWO_METHOD_FOUND_BUILTIN | KWO_METHOD_FOUND_OVERLOAD)) && r->code) {
        held.set(recv->value.hvid);
        base[0] = &held.cell;
        enter_routine(a, r, argc, argk, next, is_function);
        return;
      }
    }
  }
  PROBLK *cur = KWO_FrameCurrent->routine;
  bool strictarr = cur && (cur->flags & PROBLK_F_STRICTARR);
  bool is_obj = object_receiver(recv);

  // v.name(args) of a structure, or of an object's own tag inside a method,
  // is the subscripted tag reference v.name[args].
  if (!dynamic && is_function && !explicit_class && !argk && argc - 1 <= 8 && !strictarr) {
    bool tagref = false;
    if (recv->flags & VAR_STRUCT) {
      tagref = true;
    } else if (is_obj && held.temp_obj == 0 && cur && (cur->flags & PROBLK_F_METHOD) && object_has_tag(recv, id)) {
      tagref = (flags & KWO_CALL_DOT) || !KWO_InterpCallMethod(recv, id, 0, 1, nullptr, 0);
    }
    if (tagref) {
      int werr = (recv->flags & (VAR_CONSTANT | VAR_TEMPORARY)) ? KWO_M_WRITE_TO_TEMP : 0;
      int nsubs = argc - 1;
      KWO_StructRefBegin(recv, 0, 0, nullptr, nullptr, nullptr, werr);
      KWO_StructRefTag(id, nsubs, 0, nsubs ? base + 1 : nullptr, nullptr);
      KWO_VARIABLE *r = KWO_StructRefFetch(1, 1);
      for (int i = 1; i < argc; i++) kwo_op::free_if_temp(base[i]);
      a.sp = base;
      a.sp[0] = r;
      a.pc = next;
      return;
    }
  }

  void *routine = nullptr;
  bool builtin = false;
  bool static_call = false;
  KWO_VARIABLE *resolve_on = recv;
  if (held.temp_obj) {
    // CALL_METHOD('CLASS.METHOD', ...): the class object stands in the receiver's place.
    resolve_on = &held.cell;
  } else if (!(recv->flags & VAR_STRUCT) && !is_obj) {
    // A plain value (or an array of objects): its value methods; an
    // undefined variable names a class.
    std::string cls;
    bool undefined = recv->type == TYP_UNDEFINED && !(recv->flags & VAR_NULL);
    if (!undefined) {
      if (!dynamic && !explicit_class) routine = value_method_direct(recv, id, is_function, &builtin);
      if (!routine && recv->type != TYP_OBJREF) cls = KWO_ValueClassName(recv->type);
    } else {
      class_receiver(recv, &cls);
    }
    if (routine) {
      static_call = true;
    } else if (held.make_temp(cls)) {
      resolve_on = &held.cell;
      if (undefined) {
        if (recv->flags & VAR_TEMPORARY) KWO_Deltmp(recv);
        base[0] = &held.cell;
      }
    } else if (dynamic) {
      KWO_MessageVE_REQOBJREF(recv, MSG_LONGJMP);
    }
  }

  int rflags = 0;
  if (!routine && !held.temp_obj) {
    bool named = !(recv->flags & (VAR_CONSTANT | VAR_TEMPORARY));
    if (named || (recv->flags & VAR_NOT_SCALAR)) {
      if (recv->type != TYP_OBJREF) KWO_MessageVE_REQOBJREF(recv, MSG_LONGJMP);
      if ((recv->flags & VAR_NOT_SCALAR) && recv->value.arr->n_elts != 1) {
        if (dynamic) KWO_MessageVE_NOTSCALAR(recv, MSG_LONGJMP);
        KWO_MessageVarError(KWO_M_NOT1ELT, recv, MSG_LONGJMP);
      }
      void *known = nullptr;
      int kflags = 0;
      if (!explicit_class && !(flags & KWO_CALL_LIFECYCLE))
        known = kwo_method_cached(recv, id, is_function ? 1 : 0, &kflags);
      if (known && !(kflags & (KWO_METHOD_FOUND_BUILTIN | KWO_METHOD_FOUND_OVERLOAD)) &&
          static_cast<PROBLK *>(known)->code) {
        // A compiled method already resolved: nothing runs before its new
        // frame takes a reference of its own to SELF, so none is held here.
        held.set(first_hvid(recv));
        routine = known;
        rflags = kflags;
      } else {
        held.hold(first_hvid(recv));
      }
      if (recv->flags & VAR_TEMPORARY) KWO_Deltmp(recv);
      base[0] = recv = resolve_on = &held.cell;
    }
  }

  // INIT and CLEANUP run only from INIT or CLEANUP; CLEANUP elsewhere
  // destroys the object.
  if ((flags & KWO_CALL_LIFECYCLE) && !routine) {
    const char *mp = method_part(id->name);
    bool in_lc = in_lifecycle_method();
    if (std::strcmp(mp, "CLEANUP") != 0) {
      if (!in_lc) KWO_Message(KWO_M_OBJ_BADLCCALL, MSG_LONGJMP);
    } else if (!is_function) {
      bool live = !held.temp_obj && live_object(base[0]);
      bool destroy = in_lc ? !live : (!live || !cur || !(cur->flags & PROBLK_F_METHOD));
      if (!in_lc && !destroy) KWO_Message(KWO_M_OBJ_BADLCCALL, MSG_LONGJMP);
      if (destroy) {
        held.drop_temp();
        KWO_IDENT *did = KWO_IdentHash("OBJ_DESTROY", 0, 0, MSG_LONGJMP, nullptr);
        KWO_SYSFUN_DEF2 *sys = KWO_SysRtnLookup(0, did);
        if (!sys) KWO_Message(KWO_M_UPROC_UNDEF, MSG_LONGJMP, "OBJ_DESTROY");
        call_sysrtn(a, sys, argc, argk, false, next);
        held.release();
        a.pc = next;
        return;
      }
    }
  }

  if (!routine) {
    routine = explicit_class ? KWO_InterpCallMethod(resolve_on, id, 1, is_function ? 1 : 0, &rflags, 1)
                             : kwo_method_lookup(resolve_on, id, is_function ? 1 : 0, &rflags);
    builtin = (rflags & KWO_METHOD_FOUND_BUILTIN) != 0;
  }
  if (held.temp_obj) {
    // Found: the class object goes again and the call is a static one.
    held.drop_temp();
    static_call = true;
  }

  // Undefined method of a class with _OVERLOADMETHOD: the method's name goes
  // in as the first argument after the receiver.
  std::string kwbuf;
  if (rflags & KWO_METHOD_FOUND_OVERLOAD) {
    KWO_INTERP_STACK *seg = KWO_InterpStackCurrent;
    if (seg && a.sp + 1 >= seg->limit) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Interpreter stack overflow/underflow");
    for (KWO_VARIABLE **p = a.sp; p > base; p--) p[1] = p[0];
    base[1] = KWO_StrToSTRING(method_part(id->name));
    a.sp++;
    argc++;
    if (argk) {
      size_t len = 0;
      const char *k = argk;
      for (int i = 0; i < argc - 1; i++) {
        size_t l = std::strlen(k) + 1;
        len += l;
        k += l;
      }
      kwbuf.assign(1, '\0');
      kwbuf.append(argk, len);
      argk = kwbuf.data();
    }
  }

  if (builtin) {
    auto *sys = static_cast<KWO_SYSFUN_DEF2 *>(routine);
    if (sys->flags & KWO_SYSFUN_DEF_F_NOTDONE) sys = KWO_SysRtnResolveStub(sys, is_function ? 1 : 0);
    if (static_call && !(sys->flags & KWO_SYSFUN_DEF_F_STATIC))
      KWO_Message(KWO_M_OBJ_NONSTATIC, MSG_LONGJMP | KWO_MSG_ATTR_NAMEARG, sys->name);
    call_sysrtn(a, sys, argc, argk, is_function, next);
    // A method that answers its receiver: the held cell does not outlive the call.
    if (is_function && !a.unwound && *a.sp == &held.cell) *a.sp = KWO_GettmpObjRef(held.cell.value.hvid);
    held.release();
    a.pc = next;
    return;
  }
  enter_routine(a, static_cast<PROBLK *>(routine), argc, argk, next, is_function);
  // The frame holds SELF's reference now.
  held.release();
}

}  // namespace

// x = o->name() of a getter (above) reading a plain scalar tag of o's
// instance data: the value is fetched at the call, with no frame, when no
// statement boundary of the method could run anything (no stepping,
// floating-point checks, fired timers or pending property store) and its
// return would free nothing (no pointer free waits for a return); the
// method's two statements are marked as run, as they would be. False when
// the call must go the ordinary way (nothing done). shaped: the caller
// knows r's code has the getter's shape (getter_shape).
bool getter_call(PROBLK *r, KWO_HEAPVAR *hv, KWO_VARIABLE **sp, bool shaped) {
  UCHAR *site = getter_fetch_site(r, shaped);
  if (!site || KWO_InterpRunState != 0 || KWO_InterpCheckFPE != 0 ||
      KWO_HeapPendingFreeCount || __atomic_load_n(&KWO_AsyncTimerInterpPending, __ATOMIC_ACQUIRE))
    return false;
  KWO_VARIABLE *sv = kwo_struct::one_struct(&hv->value);
  auto *id = static_cast<KWO_IDENT *>(kwo_code_ptr(site + 1, 8));
  if (!sv || !id || !kwo_tag_fetch_from(site, sp, sp[0], sv, id)) return false;
  UCHAR *c = r->code;
  if (!(c[1] & 0x1)) c[1] |= 0x1;
  if (!(c[17] & 0x1)) c[17] |= 0x1;
  return true;
}

bool builtin_method_call(KWO_VARIABLE **&sp, KWO_SYSFUN_DEF2 *sys, int argc, bool is_function, UCHAR *next) {
  KWO_VARIABLE **base = sp - argc + 1;
  HeldRef held;
  held.hold(base[0]->value.hvid);
  base[0] = &held.cell;
  bool returned = sysrtn_call(sp, sys, argc, nullptr, is_function, next);
  // A method that answers its receiver: the held cell does not outlive the call.
  if (is_function && returned && *sp == &held.cell) *sp = KWO_GettmpObjRef(held.cell.value.hvid);
  held.release();
  return returned;
}

namespace {

// Makes the frame of compiled method r for the argc arguments at base (the
// receiver first, a variable holding a live object) and resumes at its
// code. SELF goes in as a constant cell; the new frame takes a reference of
// its own to it.
inline void enter_method(Act &a, PROBLK *r, KWO_VARIABLE **base, int argc, char *argk, UCHAR *next,
                         bool is_function) {
  KWO_VARIABLE self{};
  self.type = TYP_OBJREF;
  self.flags = VAR_CONSTANT;
  self.value.hvid = base[0]->value.hvid;
  base[0] = &self;
  set_sysrtn(nullptr);
  UCHAR *npc = next;
  KWO_VARIABLE **nsp = argk ? nullptr : kwo_frame_call(r, argc, &npc, a.sp, is_function, true);
  a.sp = nsp ? nsp : KWO_FrameCreate(r, argc, argk, &npc, a.sp, is_function);
  a.pc = npc;
}

// o->m(args) with positional arguments only, o a variable holding one live
// object whose class's compiled method is cached: a getter is answered at
// once, any other method's frame made. False when the general path must run
// (nothing done).
inline bool method_call_quick(Act &a, UCHAR *ins, uint32_t flags) {
  int argc = kwo_code_u16(ins, KWO_OFF_CALL_ARGC);
  KWO_VARIABLE **base = a.sp - argc + 1;
  KWO_VARIABLE *recv = base[0];
  bool is_function = (flags & KWO_CALL_FUNCTION) != 0;
  KWO_HEAPVAR *hv = nullptr;
  auto *id = static_cast<KWO_IDENT *>(kwo_code_ptr(ins, KWO_OFF_CALL_RTN));
  PROBLK *r = cached_method(recv, id, is_function, &hv);
  KWO_INTERP_STACK *seg = KWO_InterpStackCurrent;
  if (seg && *seg->end != nullptr) return false;
  if (!r) {
    // A built-in method of a collection, say: its call without the lookup.
    KWO_SYSFUN_DEF2 *sys = cached_builtin(recv, id, is_function);
    if (!sys) return false;
    KWO_InterpFunctionCall = is_function ? 1 : 0;
    if (!builtin_method_call(a.sp, sys, argc, is_function, ins + KWO_LEN_CALL_HEADER)) a.unwound = true;
    a.pc = ins + KWO_LEN_CALL_HEADER;
    return true;
  }
  KWO_InterpFunctionCall = is_function ? 1 : 0;
  if (argc == 1 && is_function && getter_call(r, hv, a.sp)) {
    set_sysrtn(nullptr);
    a.pc = ins + KWO_LEN_CALL_HEADER;
    return true;
  }
  enter_method(a, r, base, argc, nullptr, ins + KWO_LEN_CALL_HEADER, is_function);
  return true;
}

}  // namespace

// OP_CALL.
void op_call(Act &a) {
  UCHAR *ins = a.pc;
  uint32_t flags = kwo_code_u32(ins, KWO_OFF_CALL_FLAGS);
  if ((flags & (KWO_CALL_METHOD | KWO_CALL_INDIRECT | KWO_CALL_RESOLVED | KWO_CALL_LIFECYCLE)) == KWO_CALL_METHOD &&
      kwo_code_i16(ins, KWO_OFF_CALL_TAIL) == 0 && method_call_quick(a, ins, flags))
    return;
  int argc = kwo_code_u16(ins, KWO_OFF_CALL_ARGC);
  int tail = kwo_code_i16(ins, KWO_OFF_CALL_TAIL);
  void *target = kwo_code_ptr(ins, KWO_OFF_CALL_RTN);
  bool is_function = (flags & KWO_CALL_FUNCTION) != 0;
  KWO_InterpFunctionCall = is_function ? 1 : 0;
  KWO_INTERP_STACK *seg = KWO_InterpStackCurrent;
  if (seg && *seg->end != nullptr) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "Interpreter stack overflow/underflow");
  UCHAR *next = ins + KWO_LEN_CALL_HEADER + tail;
  char *argk = nullptr;
  if (tail > 0) {
    int w = argc < 256 ? 1 : 2;
    UCHAR *perm = ins + KWO_OFF_CALL_PERM;
    argk = reinterpret_cast<char *>(perm + argc * w);
    KWO_VARIABLE *local[64];
    std::unique_ptr<KWO_VARIABLE *[]> big;
    KWO_VARIABLE **tmp = local;
    if (argc > 64) {
      big.reset(new KWO_VARIABLE *[argc]);
      tmp = big.get();
    }
    KWO_VARIABLE **base = a.sp - argc + 1;
    // Arguments pushed in place order (one keyword, or keywords written in
    // name order) need no reordering.
    bool in_order = w == 1;
    for (int i = 0; in_order && i < argc; i++) in_order = perm[i] == i;
    if (!in_order) {
      for (int i = 0; i < argc; i++) tmp[i] = base[w == 1 ? perm[i] : kwo_code_u16(perm, 2 * i)];
      std::memcpy(base, tmp, sizeof(KWO_VARIABLE *) * (size_t)argc);
    }
  }
  if (argk && (flags & (KWO_CALL_METHOD | KWO_CALL_INDIRECT | KWO_CALL_RESOLVED | KWO_CALL_LIFECYCLE)) == KWO_CALL_METHOD) {
    // The commonest method call with keywords, as call_method's first step
    // takes it: a variable holding one object whose class's compiled method
    // is in the lookup cache (inside a method, a function call on an object
    // with a tag of the method's name goes the general way). A call without
    // keywords was tried by method_call_quick already.
    KWO_VARIABLE **base = a.sp - argc + 1;
    KWO_VARIABLE *recv = base[0];
    KWO_HEAPVAR *hv;
    if (PROBLK *r = cached_method(recv, static_cast<KWO_IDENT *>(target), is_function, &hv)) {
      enter_method(a, r, base, argc, argk, next, is_function);
      return;
    }
  }
  if ((flags & KWO_CALL_METHOD) && !(flags & KWO_CALL_INDIRECT)) {
    auto *id = static_cast<KWO_IDENT *>(target);
    HeldRef held;
    call_method(a, id, (flags & KWO_CALL_RESOLVED) != 0, flags, argc, argk, is_function, next, false, held);
    return;
  }
  if (flags & KWO_CALL_INDIRECT) {
    auto *id = static_cast<KWO_IDENT *>(target);
    const char *which = id ? id->name : "CALL_PROCEDURE";
    if (argc < 1) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP | KWO_MSG_ATTR_NAMEARG, which);
    KWO_VARIABLE **base = a.sp - argc + 1;
    KWO_VARIABLE *nv = base[0];
    if (nv->type != TYP_STRING) KWO_MessageVE_REQSTR(nv, MSG_LONGJMP);
    if (nv->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(nv, MSG_LONGJMP);
    if (nv->value.str.slen == 0) KWO_Message(KWO_M_UPRO_UNDEF, MSG_LONGJMP, KWO_VarName(nv));
    if (std::strcmp(which, "CALL_METHOD") == 0) {
      if (KWO_InterpDisabledFeatures & 0x4) KWO_Message(KWO_M_LANGFEATURE_DISABLED, MSG_LONGJMP, which, which);
      if (argk && *argk) KWO_Message(KWO_M_CALL_U_NOKEYWORD, MSG_LONGJMP);
      std::string name(nv->value.str.s, (size_t)nv->value.str.slen);
      for (char &c : name) c = (char)std::toupper((unsigned char)c);
      size_t dot = name.find('.');
      HeldRef held;
      std::string method = name;
      if (dot != std::string::npos) {
        // CLASS.METHOD: a static call; the class object takes the name's place.
        std::string cls = name.substr(0, dot);
        method = name.substr(dot + 1);
        if (cls.empty() || method.empty()) KWO_Message(KWO_M_UPRO_UNDEF, MSG_LONGJMP, KWO_VarName(nv));
        if (!held.make_temp(cls)) KWO_MessageVE_REQOBJREF(nv, MSG_LONGJMP);
        base[0] = &held.cell;
        if (nv->flags & VAR_TEMPORARY) KWO_Deltmp(nv);
      } else {
        // The receiver is the second positional argument: a keyword's value is none.
        if (positional_count(argk, argc) < 2)
          KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP | KWO_MSG_ATTR_NAMEARG, which);
        KWO_VARIABLE *recv = base[1];
        if ((recv->flags & VAR_STRUCT) || recv->type == TYP_OBJREF) {
          if (recv->type != TYP_OBJREF) KWO_MessageVE_REQOBJREF(recv, MSG_LONGJMP);
          if (recv->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(recv, MSG_LONGJMP);
        }
        // Drop the name argument; the receiver comes first.
        for (int i = 0; i + 1 < argc; i++) base[i] = base[i + 1];
        a.sp--;
        argc--;
        if (nv->flags & VAR_TEMPORARY) KWO_Deltmp(nv);
        if (argk) argk += 1;
      }
      KWO_IDENT *mid = KWO_IdentHash(method.c_str(), 0, 0, MSG_LONGJMP, nullptr);
      uint32_t mflags = 0;
      const char *mp = method_part(mid->name);
      if (std::strcmp(mp, "INIT") == 0 || std::strcmp(mp, "CLEANUP") == 0) mflags |= KWO_CALL_LIFECYCLE;
      bool qualified = method.find("::") != std::string::npos;
      call_method(a, mid, qualified, mflags, argc, argk, is_function, next, true, held);
      return;
    }
    if (argk && *argk) KWO_Message(KWO_M_CALL_U_NOKEYWORD, MSG_LONGJMP);
    bool fn = std::strcmp(which, "CALL_FUNCTION") == 0;
    if (KWO_InterpDisabledFeatures & (fn ? 0x2u : 0x8u))
      KWO_Message(KWO_M_LANGFEATURE_DISABLED, MSG_LONGJMP, which, which);
    std::string name(nv->value.str.s, (size_t)nv->value.str.slen);
    KWO_SYSFUN_DEF2 *sys;
    PROBLK *user;
    lookup_routine(name.c_str(), is_function, &sys, &user);
    if (user == KWO_GetMainProg()) KWO_Message(KWO_M_MAIN_NORECURSE, MSG_LONGJMP);
    if ((sys && (sys->flags & KWO_SYSFUN_DEF_F_METHOD)) || (user && (user->flags & PROBLK_F_METHOD)))
      KWO_Message(KWO_M_CALLRTN_CNTCALLMETHOD, MSG_LONGJMP, is_function ? "Function" : "Procedure", name.c_str());
    // Drop the name argument.
    for (int i = 0; i + 1 < argc; i++) base[i] = base[i + 1];
    a.sp--;
    argc--;
    if (nv->flags & VAR_TEMPORARY) KWO_Deltmp(nv);
    if (argk) argk += 1;  // the first entry (empty) belonged to the name
    if (sys) {
      call_sysrtn(a, sys, argc, argk, is_function, next);
      a.pc = next;
      return;
    }
    set_sysrtn(nullptr);
    UCHAR *npc = next;
    a.sp = KWO_FrameCreate(user, argc, argk, &npc, a.sp, is_function);
    a.pc = npc;
    return;
  }
  if (flags & KWO_CALL_SYSTEM) {
    call_sysrtn(a, static_cast<KWO_SYSFUN_DEF2 *>(target), argc, argk, is_function, next);
    a.pc = next;
    return;
  }
  enter_routine(a, static_cast<PROBLK *>(target), argc, argk, next, is_function);
}

// OP_RETURN / OP_RETURN_END; answers Leave when the activation ends.
Next op_return(Act &a, bool at_end, UCHAR **result) {
  KWO_FRAME *f = KWO_FrameCurrent;
  if (f->return_requested) {
    KWO_InterpRunState = KWO_RUN_STEP;
    f->return_requested = 0;
    // A function's value is already on the operand stack; statements typed at
    // the stop reuse the stack, so the value waits in the frame until the
    // RETURN is resumed.
    KWO_VARIABLE **base = (f == a.start_frame && a.start_sp) ? a.start_sp : f->sp_base;
    if (!at_end && (f->routine->flags & PROBLK_F_FUNCTION) && a.sp > base) KWO_FrameCold(f)->held_return = *a.sp--;
    KWO_Traceback("Return encountered:", 0x4);
    *result = leave(a, a.pc, false);
    return Next::Leave;
  }
  if (f == KWO_FrameMain || !KWO_FrameCaller(f)) KWO_Message(KWO_M_UPRO_NOMAINRET, MSG_LONGJMP);
  if (at_end && (f->routine->flags & PROBLK_F_FUNCTION)) *++a.sp = KWO_GettmpInt(0);
  int step_over = f->step_over;
  bool native = f->native_entry != 0;
  UCHAR *npc = nullptr;
  a.sp = kwo_frame_return(&npc, a.sp, 0);
  if (KWO_InterpRunState == KWO_RUN_STEPOVER && step_over > 0 && KWO_FrameCurrent) {
    KWO_FrameCold(KWO_FrameCurrent)->step_over = 1;
  }
  if (!npc || native) {
    if (a.rec) {
      if (a.rec->is_function) a.rec->result = *a.sp--;
    }
    KWO_InterpSP = a.sp;
    *result = nullptr;
    return Next::Leave;
  }
  a.pc = npc;
  return Next::Run;
}

void enter_call_record(Act &a, KWO_CALL_RECORD *rec) {
  a.sp = KWO_InterpSP;
  for (int i = 0; i < rec->argc; i++) *++a.sp = rec->argv[i];
  // The caller's frame is still running the built-in that called back: its
  // record stays, so tracebacks inside the routine show the built-in.
  g_current_sysrtn = nullptr;
  PROBLK *r = rec->routine;
  if (!r) {
    KWO_RBTREE *tree = rec->is_function ? KWO_RBtreeUserFunctions : KWO_RBtreeUserProcedures;
    r = rec->routine = KWO_RoutineFindOrCreate(rec->name, tree);
  }
  UCHAR *npc = nullptr;
  a.sp = KWO_FrameCreate(r, rec->argc, rec->argk, &npc, a.sp, rec->is_function);
  KWO_FrameCold(KWO_FrameCurrent)->native_entry = 1;
  KWO_FrameCaller(KWO_FrameCurrent)->resume = nullptr;
  a.pc = npc ? npc : r->code;
}

}  // namespace kwo_interp

using namespace kwo_interp;

const char *kwo_interp_method_name() { return g_method_name.c_str(); }

void kwo_interp_set_method_name(const char *name) { g_method_name = name ? name : ""; }

KWO_SYSFUN_DEF2 *KWO_InterpCurrentSysrtn(void) { return g_current_sysrtn; }

void kwo_interp_set_sysrtn(KWO_SYSFUN_DEF2 *r) { set_sysrtn(r); }
