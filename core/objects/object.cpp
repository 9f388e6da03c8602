// Objects: OBJ_NEW and the base variable of an object, the method-call
// dispatcher of built-in code (through which INIT and CLEANUP always run),
// calls by method name, OBJ_DESTROY, instance data access and validation.
#include <cstring>
#include <optional>
#include <string>
#include <new>
#include <stdexcept>
#include <vector>

#include "kwo.h"
#include "compiler/interp_int.h"
#include "objects/heap_int.h"
#include "objects/objects_int.h"
#include "runtime/depth_guard.h"
#include "runtime/longjump.h"

using namespace kwo_obj;

namespace {

constexpr int kStackArgs = 64;


// The routine that messages name while a built-in method runs.
struct SysrtnScope {
  KWO_SYSFUN_DEF2 *prev = KWO_InterpCurrentSysrtn();
  explicit SysrtnScope(KWO_SYSFUN_DEF2 *r) {
    const char *name = r->name ? r->name : "";
    if (strnlen(name, 1001) <= 1000) {
      kwo_interp_set_method_name(name);
    } else {
      std::string nm(name, 1000);
      kwo_interp_set_method_name(nm.c_str());
    }
    kwo_interp_set_sysrtn(r);
  }
  ~SysrtnScope() { kwo_interp_set_sysrtn(prev); }
};

// Restores the message system's recovery point.
struct JumpTarget {
  int marker = 0;
  void *prev;
  JumpTarget() : prev(KWO_MessageSJE(&marker)) {}
  ~JumpTarget() { KWO_MessageSJE(prev); }
};

struct ScratchGuard {
  KWO_VARIABLE *var = nullptr;
  ~ScratchGuard() {
    if (var) KWO_Deltmp(var);
  }
};

void free_temp(KWO_VARIABLE *v) {
  if (v && (v->flags & VAR_TEMPORARY)) KWO_Deltmp(v);
}

KWO_IDENT *ident(const char *text) { return KWO_IdentHash(text, 0, 0, MSG_LONGJMP, nullptr); }

// The class record of an instance, attached on demand.
KWO_OBJDEF *class_of(KWO_HEAPVAR *hv) {
  KWO_OBJDEF *cls = KWO_ObjClassOf(hv);
  if (cls) return cls;
  KWO_VARIABLE *v = &hv->value;
  if (v->type != TYP_STRUCT || !v->value.s.sdef || !v->value.s.sdef->id) return nullptr;
  return KWO_ObjRuntimeDefine(v->value.s.sdef->id)->object;
}

KWO_HEAPVAR *create_base(const char *text, KWO_MEMINT len) {
  if (len <= 0) return nullptr;
  if (len > 1000) len = 1000;
  // The identifier of the last class name made (identifiers live for the
  // process): a loop making objects of one class looks it up once.
  static thread_local std::string last_text;
  static thread_local KWO_IDENT *last_id = nullptr;
  KWO_IDENT *id;
  if (last_id && last_text.size() == static_cast<size_t>(len) && std::memcmp(last_text.data(), text, last_text.size()) == 0) {
    id = last_id;
  } else {
    id = KWO_IdentHash(text, static_cast<int>(len), KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr);
    last_text.assign(text, static_cast<size_t>(len));
    last_id = id;
  }
  KWO_STRUCTDEF *sdef = KWO_StructDefFind(id);
  if (!sdef) sdef = KWO_StructDefResolve(id);
  if (!sdef->object) {
    KWO_OBJDEF *cls = find_class(id);
    if (!cls) cls = KWO_ObjInsertDef(id, 0, nullptr, 1, MSG_LONGJMP);
    sdef->object = cls;
  }
  return kwo_obj::new_base(sdef);
}

// The method name of an identifier for messages: the text after "::".
const char *method_text(KWO_IDENT *method) {
  const char *nm = method->name;
  const char *sep = std::strstr(nm, "::");
  return sep ? sep + 2 : nm;
}

int dispatch(int kind, KWO_IDENT *method, KWO_HEAPVAR *hv, KWO_VARIABLE **result_slot, int argc, KWO_VARIABLE *argv[],
             char *argk, int verbose, int proc_fallback) {
  if (!hv || !(hv->flags & KWO_HV_OBJECT)) return 0;
  const bool is_static = (hv->flags & KWO_HV_STATIC_CALL) != 0;
  const KWO_HVID id = hv->id;
  KWO_OBJDEF *cls = class_of(hv);
  if (!cls) return 0;
  if (result_slot && kind == KWO_OBJ_CALL_METHOD) *result_slot = nullptr;
  bool is_function = false;
  int result = 1;
  bool skip = false;
  switch (kind) {
    case KWO_OBJ_CALL_INIT: {
      static KWO_IDENT *const init = ident("INIT");
      hv->flags |= KWO_HV_IN_INIT;
      is_function = true;
      skip = (cls->flags & KWO_OBJDEF_NO_INIT) != 0;
      method = init;
      break;
    }
    case KWO_OBJ_CALL_CLEANUP: {
      static KWO_IDENT *const cleanup = ident("CLEANUP");
      if (hv->flags & KWO_HV_CLEANUP_DONE) return 1;
      hv->flags |= KWO_HV_CLEANUP_DONE;
      skip = (cls->flags & KWO_OBJDEF_NO_CLEANUP) || is_static;
      method = cleanup;
      break;
    }
    default:
      is_function = result_slot != nullptr;
      break;
  }

  bool jumped = false;
  kwo::LongJump jump{kwo::JUMP_ERROR};
  void *prev_target = KWO_MessageGJE();
  void *routine = nullptr;
  int is_builtin = 0;
  bool fallback = false;
  if (!skip) {
    KWO_METHOD_ENTRY *entry = nullptr;
    try {
      routine = KWO_ObjMethodResolve(&hv->value, cls, method, is_function ? 1 : 0, &is_builtin, &entry);
      if (!routine && kind == KWO_OBJ_CALL_METHOD && is_function && proc_fallback) {
        routine = KWO_ObjMethodResolve(&hv->value, cls, method, 0, &is_builtin, &entry);
        fallback = routine != nullptr;
      } else if (routine && !is_builtin && !static_cast<PROBLK *>(routine)->code && kind == KWO_OBJ_CALL_METHOD &&
                 is_function && proc_fallback) {
        // A method file on the path not compiled yet: it may hold the
        // method as a procedure, which the fallback calls as one.
        auto ready = [](void *r, int b) { return r && (b || static_cast<PROBLK *>(r)->code); };
        auto *fn = static_cast<PROBLK *>(routine);
        int pb = 0;
        KWO_METHOD_ENTRY *pe = nullptr;
        void *pro = KWO_ObjMethodResolve(&hv->value, cls, method, 0, &pb, &pe);
        if (!ready(pro, pb)) {
          int found = 0;
          if (kwo_routine_compile_file(fn->name, 3, 0, 0, &found)) KWO_Message(KWO_M_CANT_CONTINUE, MSG_LONGJMP);
          if (!fn->code) pro = KWO_ObjMethodResolve(&hv->value, cls, method, 0, &pb, &pe);
          // A file that defines neither is not compiled a second time.
          if (found && !fn->code && !ready(pro, pb)) KWO_Message(KWO_M_UFUNC_UNDEF, MSG_LONGJMP, fn->name->name);
        }
        if (!fn->code && ready(pro, pb)) {
          routine = pro;
          is_builtin = pb;
          entry = pe;
          fallback = true;
        }
      }
    } catch (kwo::LongJump &j) {
      // A method file that fails to compile: the call fails like the method.
      if (kind == KWO_OBJ_CALL_METHOD) {
        if (is_static) KWO_HeapVarDelete(id, nullptr, 0);
        throw;
      }
      jumped = true;
      jump = j;
      result = 0;
      skip = true;
    }
  }
  if (!skip && !routine) {
    if (kind == KWO_OBJ_CALL_INIT) {
      cls->flags |= KWO_OBJDEF_NO_INIT;
    } else if (kind == KWO_OBJ_CALL_CLEANUP) {
      cls->flags |= KWO_OBJDEF_NO_CLEANUP;
    } else {
      // The class variable of a static call goes with the failed lookup.
      if (is_static) KWO_HeapVarDelete(id, nullptr, 0);
      KWO_Message(KWO_M_UPRO_UNDEFMETHOD, MSG_LONGJMP, cls->name->name, method_text(method));
    }
    skip = true;
  }

  bool ran = false;
  if (!skip) {
    ran = true;
    KWO_VARIABLE self;
    std::memset(&self, 0, sizeof self);
    self.type = TYP_OBJREF;
    self.flags = VAR_CONSTANT;
    self.value.hvid = is_static ? 0 : id;
    KWO_VARIABLE *stack_vec[kStackArgs];
    ScratchGuard scratch;
    auto **vec = reinterpret_cast<KWO_VARIABLE **>(KWO_GetScratchOnThreshold(
        reinterpret_cast<char *>(stack_vec), kStackArgs, argc + 1, sizeof(KWO_VARIABLE *), &scratch.var));
    vec[0] = &self;
    for (int i = 0; i < argc; i++) vec[i + 1] = argv[i];
    if (is_static) KWO_HeapVarDelete(id, nullptr, 0);
    hv = nullptr;  // a method may delete the record

    KWO_VARIABLE *fres = nullptr;
    bool logical_predicate = false;
    bool counted = false;
    {
      JumpTarget target;
      // Program code in a method starts a release level of its own; a
      // built-in method's releases join the current one, so destroying a
      // deeply nested collection stays a loop instead of a recursion.
      std::optional<kwo_heap::UserCodeScope> user_code;
      if (!is_builtin) user_code.emplace();
      try {
        if (is_builtin) {
          // A routine in the language counts when its frame is made.
          kwo::NativeCall reentry;
          auto *r = static_cast<KWO_SYSFUN_DEF2 *>(routine);
          if (r->flags & KWO_SYSFUN_DEF_F_NOTDONE) r = KWO_SysRtnResolveStub(r, (is_function && !fallback) ? 1 : 0);
          if (argk && !(r->flags & KWO_SYSFUN_DEF_F_KEYWORDS)) {
            // An undefined _EXTRA passes no keywords (the caller keeps its cells).
            int n = argc + 1;
            if (!kwo_argk_drop_undefined_extra(vec, &n, &argk, nullptr))
              KWO_Message(KWO_M_KEYWORD_ILLEGAL, MSG_LONGJMP);
            argc = n - 1;
          }
          int npos = KWO_ArgkPositionalCount(argk, argc + 1);
          if (npos < static_cast<int>(r->arg_min) || npos > static_cast<int>(r->arg_max))
            KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP | KWO_MSG_ATTR_NAMEARG, r->name);
          SysrtnScope scope(r);
          if (!is_static) {
            KWO_HeapIncrRefCount(&id, 1);
            counted = true;
          }
          try {
            if (is_function && !fallback)
              fres = reinterpret_cast<KWO_SYSRTN_FUN>(r->funct_addr)(argc + 1, vec, argk);
            else
              reinterpret_cast<KWO_SYSRTN_PRO>(r->funct_addr)(argc + 1, vec, argk);
          } catch (const std::bad_alloc &) {
            // The method's error, so that the reference taken above goes back.
            kwo::out_of_memory(r->name);
          } catch (const std::length_error &) {
            kwo::out_of_memory(r->name);
          }
          if (counted) {
            counted = false;
            KWO_HeapDecrRefCount(&id, 1);
          }
        } else {
          auto *p = static_cast<PROBLK *>(routine);
          logical_predicate = (p->flags & PROBLK_F_LOGICAL_PREDICATE) != 0;
          // The object stays alive for the call; the frame takes a
          // reference of its own for SELF and drops it when it ends.
          if (!is_static) {
            KWO_HeapIncrRefCount(&id, 1);
            counted = true;
          }
          KWO_CALL_RECORD rec;
          std::memset(&rec, 0, sizeof rec);
          rec.is_function = (is_function && !fallback) ? 1 : 0;
          rec.argc = argc + 1;
          rec.name = p->name;
          rec.routine = p;
          rec.argv = vec;
          rec.argk = argk;
          KWO_InterpCallFromSysproc(&rec);
          fres = rec.result;
          if (counted) {
            counted = false;
            KWO_HeapDecrRefCount(&id, 1);
          }
        }
      } catch (kwo::LongJump &j) {
        jumped = true;
        jump = j;
        if (fres) free_temp(fres);
        fres = nullptr;
        if (counted && kind == KWO_OBJ_CALL_METHOD) {
          try {
            KWO_HeapDecrRefCount(&id, 1);
          } catch (kwo::LongJump &) {
            // the first error is the one passed on
          }
        } else if (counted) {
          // INIT and CLEANUP: the record is deleted below; take back the reference only.
          if (KWO_HEAPVAR *h = KWO_HeapVarHashFind(id)) h->refcount--;
        }
      }
    }
    if (fallback && !jumped) fres = KWO_GettmpNULL();
    if (kind == KWO_OBJ_CALL_INIT) {
      if (jumped || !fres) {
        result = 0;
      } else {
        try {
          result = KWO_VarIsTrue(fres, logical_predicate ? 0x302 : 0x202) ? 1 : 0;
        } catch (kwo::LongJump &j) {
          jumped = true;
          jump = j;
          result = 0;
        }
      }
      free_temp(fres);
    } else if (kind == KWO_OBJ_CALL_METHOD && is_function) {
      if (result_slot)
        *result_slot = jumped ? nullptr : fres;
      else
        free_temp(fres);
    } else {
      free_temp(fres);
    }
  }

  if (kind != KWO_OBJ_CALL_METHOD) {
    KWO_HEAPVAR *h = KWO_HeapVarHashFind(id);
    if (h && !(ran && is_static)) {
      h->flags &= ~static_cast<uint32_t>(KWO_HV_IN_INIT | KWO_HV_CLEANUP_DONE);
      if (kind == KWO_OBJ_CALL_CLEANUP || result == 0) {
        try {
          KWO_HeapVarDelete(id, nullptr, verbose);
        } catch (kwo::LongJump &j) {
          if (!jumped) {
            jumped = true;
            jump = j;
          }
        }
      }
    }
  }
  if (jumped && prev_target) throw jump;
  return result;
}

int call_by_string(const char *name, KWO_HVID id, KWO_VARIABLE **result_slot, int argc, KWO_VARIABLE *argv[],
                   char *argk, int proc_fallback) {
  std::string mname = name ? name : "";
  size_t dot = mname.find('.');
  if (dot != std::string::npos) {
    std::string cname = mname.substr(0, dot);
    if (!cname.empty() && KWO_StructDefEnsure(cname.c_str())) {
      KWO_HEAPVAR *base = create_base(cname.c_str(), static_cast<KWO_MEMINT>(cname.size()));
      if (base) {
        base->flags |= KWO_HV_STATIC_CALL;
        id = base->id;
        mname = mname.substr(dot + 1);
      }
    }
  }
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  if (!hv) KWO_Message(KWO_M_OBJREF_BAD, MSG_LONGJMP, heap_name(id, 0));
  KWO_IDENT *mid;
  try {
    mid = ident(mname.c_str());
  } catch (kwo::LongJump &) {
    if (hv->flags & KWO_HV_STATIC_CALL) KWO_HeapVarDelete(id, nullptr, 0);
    throw;
  }
  return dispatch(KWO_OBJ_CALL_METHOD, mid, hv, result_slot, argc, argv, argk, 0, proc_fallback);
}

// The one heap id of a scalar or one-element OBJREF variable.
KWO_HVID single_id(KWO_VARIABLE *var) {
  if (var->flags & VAR_FILE) KWO_MessageVarError(KWO_M_NOFILE, var, MSG_LONGJMP);
  if ((var->flags & VAR_ARRAY) && var->value.arr->n_elts != 1) KWO_MessageVarError(KWO_M_NOT1ELT, var, MSG_LONGJMP);
  return first_id(var);
}

}  // namespace

namespace kwo_obj {

KWO_HEAPVAR *new_base(KWO_STRUCTDEF *sdef) {
  KWO_VARIABLE *tmp = nullptr;
  KWO_MEMINT dims[1] = {1};
  KWO_MakeTempStruct(sdef, 1, dims, &tmp, 1);
  KWO_HEAPVAR *hv;
  try {
    hv = KWO_HeapVarNew(TYP_OBJREF, tmp, KWO_HVNEW_MOVE, MSG_LONGJMP);
  } catch (kwo::LongJump &) {
    KWO_Deltmp(tmp);
    throw;
  }
  KWO_Deltmp(tmp);
  return hv;
}

KWO_VARIABLE *new_finish(KWO_HEAPVAR *hv, int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HVID id = hv->id;
  if (!KWO_ObjCallMethod(KWO_OBJ_CALL_INIT, nullptr, hv, nullptr, argc, argv, argk, nullptr, 0))
    return KWO_GettmpObjRef(0);
  return made_ref(id);
}

KWO_VARIABLE *made_ref(KWO_HVID id) {
  KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
  if (!hv) return KWO_GettmpObjRef(0);
  // Created with count 1; the result cell takes that reference. While counting
  // is off the result cell adds none, so the creation reference stays.
  if (KWO_HeapRefCount_IsEnabled()) hv->refcount--;
  return KWO_GettmpObjRef(id);
}

}  // namespace kwo_obj

extern "C" {

KWO_OBJDEF *KWO_ObjClassOf(KWO_HEAPVAR *hv) {
  if (!hv || !(hv->flags & KWO_HV_OBJECT)) return nullptr;
  KWO_VARIABLE *v = &hv->value;
  if (v->type != TYP_STRUCT || !v->value.s.sdef) return nullptr;
  return v->value.s.sdef->object;
}

void KWO_ObjRestoredFirstUse(KWO_HEAPVAR *hv) {
  if (!hv || (hv->flags & (KWO_HV_RESTORED | KWO_HV_OBJECT)) != (KWO_HV_RESTORED | KWO_HV_OBJECT)) return;
  KWO_OBJDEF *cls = KWO_ObjClassOf(hv);
  if (!cls) return;
  static KWO_IDENT *name = KWO_IdentHash("_OVERLOADONRESTORE", 0, 0, MSG_LONGJMP, nullptr);
  int builtin = 0;
  void *r = KWO_ObjMethodResolve(&hv->value, cls, name, 0, &builtin, nullptr);
  // The built-in classes keep their own first-use rules.
  if (!r || builtin) return;
  hv->flags &= ~static_cast<uint32_t>(KWO_HV_RESTORED);
  KWO_ObjCallMethodByString("_OVERLOADONRESTORE", hv->id, nullptr, 0, nullptr, nullptr);
}

KWO_HEAPVAR *KWO_ObjNewCreateBaseVar(KWO_VARIABLE *class_name) {
  if (!class_name) return nullptr;
  if (class_name->flags & VAR_FILE) KWO_MessageVarError(KWO_M_NOFILE, class_name, MSG_LONGJMP);
  if (class_name->type != TYP_STRING) KWO_MessageVarError(KWO_M_REQSTR, class_name, MSG_LONGJMP);
  const KWO_STRING *s;
  if (class_name->flags & VAR_ARRAY) {
    if (class_name->value.arr->n_elts < 1) return nullptr;
    s = reinterpret_cast<const KWO_STRING *>(class_name->value.arr->data);
  } else {
    s = &class_name->value.str;
  }
  if (s->slen <= 0 || !s->s) return nullptr;
  return create_base(s->s, s->slen);
}

KWO_VARIABLE *KWO_ObjNew(int argc, KWO_VARIABLE *argv[], char *argk) {
  if (argc == 0 || (argk && argk[0])) return KWO_GettmpObjRef(0);
  KWO_HEAPVAR *hv = KWO_ObjNewCreateBaseVar(argv[0]);
  if (!hv) return KWO_GettmpObjRef(0);
  return new_finish(hv, argc - 1, argv + 1, argk);
}

int KWO_ObjCallMethod(int kind, KWO_IDENT *method, KWO_HEAPVAR *obj, KWO_VARIABLE **result_slot, int argc,
                      KWO_VARIABLE *argv[], char *argk, KWO_HEAPVAR **, int verbose) {
  return dispatch(kind, method, obj, result_slot, argc, argv, argk, verbose, 0);
}

int KWO_ObjCallMethodByString(const char *name, KWO_HVID id, KWO_VARIABLE **result_slot, int argc, KWO_VARIABLE *argv[],
                              char *argk) {
  return call_by_string(name, id, result_slot, argc, argv, argk, 0);
}

int KWO_ObjCallMethodByStringEx(const char *name, KWO_HVID id, KWO_VARIABLE **result_slot, int argc,
                                KWO_VARIABLE *argv[], char *argk, int proc_fallback) {
  return call_by_string(name, id, result_slot, argc, argv, argk, proc_fallback);
}

void KWO_ObjDestroy(int argc, KWO_VARIABLE *argv[], char *argk) {
  if (argc == 0 || (argk && argk[0])) return;
  KWO_VARIABLE *a = argv[0];
  if (a->type != TYP_OBJREF) KWO_Message(KWO_M_REQOBJREF, MSG_LONGJMP, KWO_VarName(a));
  if (a->flags & VAR_FILE) KWO_MessageVarError(KWO_M_NOFILE, a, MSG_LONGJMP);
  // A CLEANUP may change the argument; work from a copy of the ids.
  std::vector<KWO_HVID> ids;
  KWO_HVID one = a->value.hvid;
  const KWO_HVID *list = &one;
  size_t count = 1;
  if (a->flags & VAR_ARRAY) {
    ids.resize(static_cast<size_t>(a->value.arr->n_elts));
    if (!ids.empty()) std::memcpy(ids.data(), a->value.arr->data, ids.size() * sizeof(KWO_HVID));
    list = ids.data();
    count = ids.size();
  }
  for (size_t k = 0; k < count; k++) {
    KWO_HVID id = list[k];
    KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
    if (!hv || !(hv->flags & KWO_HV_OBJECT)) continue;
    if (hv->flags & KWO_HV_IN_INIT) KWO_Message(KWO_M_OBJ_INITKILL, MSG_LONGJMP, heap_name(id, 0));
    if (hv->flags & KWO_HV_CLEANUP_DONE) continue;
    hv->flags |= KWO_HV_EXEMPT;
    KWO_ObjCallMethod(KWO_OBJ_CALL_CLEANUP, nullptr, hv, nullptr, argc - 1, argv + 1, argk, nullptr, 0);
  }
}

UCHAR *KWO_ObjGetInstanceData(KWO_VARIABLE *var, KWO_HVID id, const char *class_name, int check) {
  KWO_VARIABLE *inst;
  if (var && var->type == TYP_OBJREF) {
    id = single_id(var);
    KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
    if (!hv || !(hv->flags & KWO_HV_OBJECT))
      KWO_Message(id ? KWO_M_OBJREF_BAD : KWO_M_OBJ_NULLMETHOD, MSG_LONGJMP, KWO_VarName(var));
    inst = &hv->value;
  } else if (var) {
    if (check && (var->type != TYP_STRUCT || !var->value.s.sdef || !var->value.s.sdef->object))
      KWO_Message(KWO_M_REQOBJREF, MSG_LONGJMP, KWO_VarName(var));
    if (var->type != TYP_STRUCT) KWO_Message(KWO_M_REQOBJREF, MSG_LONGJMP, KWO_VarName(var));
    inst = var;
  } else {
    KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
    if (!hv || !(hv->flags & KWO_HV_OBJECT))
      KWO_Message(id ? KWO_M_OBJREF_BAD : KWO_M_OBJ_NULLMETHOD, MSG_LONGJMP, heap_name(id, 0));
    inst = &hv->value;
  }
  KWO_STRUCTDEF *sdef = inst->value.s.sdef;
  std::string cname = class_name ? class_name : "";
  if (cname.size() > 1000) cname.resize(1000);
  if (check) {
    KWO_IDENT *cid = KWO_IdentHash(cname.c_str(), 0, KWO_IDENT_FIND, MSG_RET, nullptr);
    if (!cid || !KWO_ObjContainsClassByID(sdef->object, cid, MSG_RET))
      KWO_Message(KWO_M_OBJ_NOTSUPERCLASS, MSG_LONGJMP, cname.c_str(),
                  (sdef->object ? sdef->object->name->name : KWO_StructDefName(sdef)));
  }
  std::string tag = cname + "_TOP";
  KWO_MEMINT off = KWO_StructTagInfoByName(sdef, tag.c_str(), MSG_LONGJMP, nullptr);
  return inst->value.s.arr->data + off;
}

KWO_VARIABLE *KWO_ObjReference(KWO_VARIABLE *var) {
  if (var->type != TYP_OBJREF) KWO_Message(KWO_M_REQOBJREF, MSG_LONGJMP, KWO_VarName(var));
  KWO_HVID id = single_id(var);
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  if (!hv) KWO_Message(id ? KWO_M_OBJREF_BAD : KWO_M_OBJ_NULLMETHOD, MSG_LONGJMP, KWO_VarName(var));
  return &hv->value;
}

KWO_HEAPVAR *KWO_ObjValidate(KWO_HVID id, int action) {
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  if (!hv) KWO_Message(KWO_M_OBJREF_BAD, action, heap_name(id, 0));
  return hv;
}

KWO_HEAPVAR *KWO_PtrValidate(KWO_HVID id, int action) {
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  if (!hv) KWO_Message(KWO_M_PTR_BAD, action, heap_name(id, 1));
  return hv;
}

}  // extern "C"
