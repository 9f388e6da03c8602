// Method resolution: finding the routine of a method in a class's method
// cache, among the built-in and compiled routines named CLASS::METHOD, in a
// class__method file on the path and through the superclasses; the
// interpreter's method lookup for an object receiver with the
// _OVERLOADMETHOD fallback; routine resolution by name with the lambda and
// _OVERLOADFUNCTION substitutions; OBJ_HASMETHOD.
#include "compiler/interp_int.h"
#include "compiler/method_cache.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

int kwo_warn_field(const char *tag);

namespace {

const char *cls_name(KWO_OBJDEF *cls) { return cls && cls->name ? cls->name->name : ""; }

// Longest routine name formatted from a class and a method name.
constexpr size_t kMaxMethodName = 2004;

KWO_RBTREE *cache_tree(KWO_OBJDEF *cls, int kind) { return kind ? cls->fun_methods : cls->pro_methods; }

// The routine of a cache entry and its built-in bit.
void *entry_routine(KWO_METHOD_ENTRY *e, int *is_builtin) {
  if (is_builtin) *is_builtin = (e->flags & KWO_METHOD_ENTRY_BUILTIN) ? 1 : 0;
  return e->routine;
}

KWO_METHOD_ENTRY *cache_hit(KWO_OBJDEF *cls, KWO_IDENT *method, int kind) {
  KWO_RBTREE *t = cache_tree(cls, kind);
  return t ? static_cast<KWO_METHOD_ENTRY *>(KWO_RBtreeSearch_ID(t, method)) : nullptr;
}

// Adds a method to a class's cache and answers the cached entry.
KWO_METHOD_ENTRY *cache_add(KWO_OBJDEF *cls, KWO_IDENT *method, int kind, uint32_t flags, void *routine) {
  KWO_METHOD_ENTRY e{flags, routine};
  KWO_METHOD_ENTRY *c = KWO_ObjAddMethod(kind, method, &e, cls);
  return c ? c : cache_hit(cls, method, kind);
}

// The file of a routine: its name lower-cased with the first "::" made "__".
std::string routine_file_name(const char *name) {
  std::string f(name);
  size_t p = f.find("::");
  if (p != std::string::npos) f.replace(p, 2, "__");
  for (auto &c : f) c = (char)std::tolower((unsigned char)c);
  return f;
}

KWO_RBTREE *user_tree(int kind) { return kind ? KWO_RBtreeUserFunctions : KWO_RBtreeUserProcedures; }

// Steps 2 and 3 of the lookup in one class (no superclasses).
void *resolve_here(KWO_VARIABLE *heap_value, KWO_OBJDEF *cls, KWO_IDENT *method, int kind, int *is_builtin,
                   KWO_METHOD_ENTRY **entry_out) {
  char name[kMaxMethodName + 1];
  std::snprintf(name, sizeof name, "%s::%s", cls_name(cls), method->name);
  KWO_IDENT *full = KWO_IdentHash(name, 0, KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr);
  if (KWO_SYSFUN_DEF2 *sys = KWO_SysRtnLookup(kind, full)) {
    *is_builtin = 1;
    *entry_out = cache_add(cls, method, kind, KWO_METHOD_ENTRY_BUILTIN, sys);
    return sys;
  }
  if (cls->bridge) {
    if (KWO_SYSFUN_DEF2 *b = KWO_ObjBridgeGetMethod(heap_value, cls, method, full->name, kind)) {
      *is_builtin = 1;
      *entry_out = cache_add(cls, method, kind, KWO_METHOD_ENTRY_BUILTIN, b);
      return b;
    }
  }
  auto *r = static_cast<PROBLK *>(KWO_RBtreeSearch_ID(user_tree(kind), full));
  if (r && r->code) {
    *is_builtin = 0;
    *entry_out = cache_add(cls, method, kind, 0, r);
    return r;
  }
  // A file class__method on the path: the record is made now and compiled
  // from the file at its first call.
  std::string file = routine_file_name(full->name);
  int restored = 0;
  if (KWO_InputStackPushFile(file.c_str(), 0, 1, &restored, nullptr, 0, 0)) {
    KWO_InputStackPop();
    r = KWO_RoutineFindOrCreate(full, user_tree(kind));
  } else if (restored) {
    r = static_cast<PROBLK *>(KWO_RBtreeSearch_ID(user_tree(kind), full));
    if (!r || !r->code) return nullptr;
    if (!(r->flags & PROBLK_F_HIDDEN)) KWO_Message(KWO_M_RESCOMP_OK, MSG_INFO | KWO_MSG_ATTR_QUIET, KWO_InputStackRestoredPath());
  } else {
    return nullptr;
  }
  *is_builtin = 0;
  *entry_out = cache_add(cls, method, kind, 0, r);
  return r;
}

void *resolve_rec(KWO_VARIABLE *heap_value, KWO_OBJDEF *cls, KWO_IDENT *method, int kind, int *is_builtin,
                  KWO_METHOD_ENTRY **entry_out, int depth) {
  if (KWO_METHOD_ENTRY *e = cache_hit(cls, method, kind)) {
    *entry_out = e;
    return entry_routine(e, is_builtin);
  }
  if (void *r = resolve_here(heap_value, cls, method, kind, is_builtin, entry_out)) return r;
  // A cycle among class records (never made by the class definitions) must
  // not recurse without end.
  if (depth > 256) return nullptr;
  for (int i = 0; i < cls->n_super; i++) {
    KWO_OBJDEF *sup = KWO_ObjSuperclass(cls, i);
    if (!sup) continue;
    KWO_METHOD_ENTRY *se = nullptr;
    void *r = resolve_rec(heap_value, sup, method, kind, is_builtin, &se, depth + 1);
    if (!r) continue;
    *entry_out = cache_add(cls, method, kind, se ? se->flags : (*is_builtin ? KWO_METHOD_ENTRY_BUILTIN : 0), r);
    return r;
  }
  return nullptr;
}

bool inherits_object(KWO_OBJDEF *cls) {
  KWO_IDENT *base = KWO_IdentHash("KWO_OBJECT", 0, KWO_IDENT_FIND, MSG_RET, nullptr);
  return base && KWO_ObjContainsClassByID(cls, base, MSG_RET) != 0;
}

std::string upper(const char *s, size_t n) {
  std::string u(s, n);
  for (auto &c : u) c = (char)std::toupper((unsigned char)c);
  return u;
}

}  // namespace

extern "C" {

void *KWO_ObjMethodResolve(KWO_VARIABLE *heap_value, KWO_OBJDEF *cls, KWO_IDENT *method, int kind,
                           int *is_builtin_out, KWO_METHOD_ENTRY **entry_out) {
  int b = 0;
  KWO_METHOD_ENTRY *e = nullptr;
  void *r = (cls && method) ? resolve_rec(heap_value, cls, method, kind ? 1 : 0, &b, &e, 0) : nullptr;
  if (is_builtin_out) *is_builtin_out = r ? b : 0;
  if (entry_out) *entry_out = r ? e : nullptr;
  return r;
}

void *KWO_ObjMethodFind(KWO_VARIABLE *heap_value, KWO_OBJDEF *cls, KWO_IDENT *method, int kind, int *flags_out) {
  if (flags_out) *flags_out = 0;
  if (!cls || !method) return nullptr;
  int b = 0;
  void *r = nullptr;
  for (int k = 0; k < 2 && !r; k++) {
    if ((k == 0 && kind == 1) || (k == 1 && kind == 0)) continue;
    if (KWO_METHOD_ENTRY *e = cache_hit(cls, method, k)) r = entry_routine(e, &b);
  }
  for (int k = 0; k < 2 && !r; k++) {
    if ((k == 0 && kind == 1) || (k == 1 && kind == 0)) continue;
    r = KWO_ObjMethodResolve(heap_value, cls, method, k, &b, nullptr);
  }
  if (r && flags_out && b) *flags_out |= KWO_METHOD_FOUND_BUILTIN;
  return r;
}

void *KWO_InterpCallMethod(KWO_VARIABLE *obj, KWO_IDENT *method, int explicit_class, int kind, int *flags_out,
                           int must_exist) {
  if (flags_out) *flags_out = 0;
  if (obj->type != TYP_OBJREF) {
    if (!must_exist) return nullptr;
    KWO_MessageVE_REQOBJREF(obj, MSG_LONGJMP);
  }
  KWO_VARIABLE *hv = nullptr;
  if (must_exist) {
    hv = KWO_ObjReference(obj);
  } else {
    KWO_HVID id = (obj->flags & VAR_NOT_SCALAR)
                      ? (obj->value.arr->n_elts == 1 ? *reinterpret_cast<KWO_HVID *>(obj->value.arr->data) : 0)
                      : obj->value.hvid;
    KWO_HEAPVAR *h = id ? KWO_HeapVarHashFind(id) : nullptr;
    if (!h || !(h->flags & KWO_HV_OBJECT)) return nullptr;
    hv = &h->value;
  }
  if (!hv) return nullptr;
  if (!(hv->flags & VAR_STRUCT)) {
    if (!must_exist) return nullptr;
    KWO_MessageVE_STRUC_REQ(hv, MSG_LONGJMP);
  }
  KWO_STRUCTDEF *sd = hv->value.s.sdef;
  KWO_OBJDEF *cls = sd ? sd->object : nullptr;
  if (!cls) {
    if (!must_exist) return nullptr;
    KWO_Message(KWO_M_OBJ_BADCLASS, MSG_LONGJMP, sd && sd->id ? sd->id->name : "<Anonymous>");
  }
  KWO_OBJDEF *start = cls;
  KWO_IDENT *mid = method;
  if (explicit_class) {
    const char *text = method->name;
    const char *sep = std::strstr(text, "::");
    std::string cname = upper(text, sep ? (size_t)(sep - text) : std::strlen(text));
    std::string mname = sep ? upper(sep + 2, std::strlen(sep + 2)) : std::string();
    KWO_IDENT *cid = KWO_IdentHash(cname.c_str(), 0, 0, MSG_LONGJMP, nullptr);
    mid = KWO_IdentHash(mname.c_str(), 0, 0, MSG_LONGJMP, nullptr);
    KWO_OBJDEF *named = cid == cls->name ? cls : nullptr;
    if (!named && KWO_ObjContainsClassByID(cls, cid, MSG_RET))
      named = static_cast<KWO_OBJDEF *>(KWO_RBtreeObjects ? KWO_RBtreeSearch_ID(KWO_RBtreeObjects, cid) : nullptr);
    if (!named) {
      if (!must_exist) return nullptr;
      KWO_Message(KWO_M_OBJ_NOTSUPERCLASS, MSG_LONGJMP, cid->name, cls_name(cls));
    }
    start = named;
  }
  int fl = 0;
  void *r = KWO_ObjMethodFind(hv, start, mid, kind ? 1 : 0, &fl);
  if (!r && inherits_object(cls)) {
    KWO_IDENT *ov = KWO_IdentHash("_OVERLOADMETHOD", 0, 0, MSG_LONGJMP, nullptr);
    r = KWO_ObjMethodFind(hv, start, ov, kind ? 1 : 0, &fl);
    if (r) fl |= KWO_METHOD_FOUND_OVERLOAD;
  }
  if (!r) {
    if (must_exist) KWO_Message(KWO_M_UPRO_UNDEFMETHOD, MSG_LONGJMP, cls_name(start), mid->name);
    return nullptr;
  }
  if (flags_out) *flags_out = fl;
  return r;
}

}  // extern "C"

uint64_t kwo_method_generation = 1;

KwoMethodSlot kwo_method_slots[kKwoMethodSlots];

namespace {

KWO_OBJDEF *scalar_object_class(KWO_VARIABLE *obj) {
  if (obj->type != TYP_OBJREF || (obj->flags & VAR_NOT_SCALAR) || !obj->value.hvid) return nullptr;
  KWO_HEAPVAR *h = KWO_HeapVarHashFind(obj->value.hvid);
  if (h && (h->flags & KWO_HV_RESTORED)) {
    KWO_ObjRestoredFirstUse(h);
    h = KWO_HeapVarHashFind(obj->value.hvid);
  }
  return h ? kwo_method_record_class(h) : nullptr;
}

}  // namespace

void *kwo_method_cached(KWO_VARIABLE *obj, KWO_IDENT *method, int kind, int *flags_out) {
  KWO_OBJDEF *cls = scalar_object_class(obj);
  if (!cls) return nullptr;
  int fl = 0;
  void *r = kwo_method_slot_hit(cls, method, kind ? 1 : 0, &fl);
  if (r && flags_out) *flags_out = fl;
  return r;
}

void *kwo_method_lookup(KWO_VARIABLE *obj, KWO_IDENT *method, int kind, int *flags_out) {
  KWO_OBJDEF *cls = scalar_object_class(obj);
  kind = kind ? 1 : 0;
  int fl = 0;
  if (cls)
    if (void *r = kwo_method_slot_hit(cls, method, kind, &fl)) {
      if (flags_out) *flags_out = fl;
      return r;
    }
  void *r = KWO_InterpCallMethod(obj, method, 0, kind, &fl, 1);
  if (flags_out) *flags_out = fl;
  // The _OVERLOADMETHOD fallback is looked up again at every call, as the
  // class's method cache does not keep it.
  if (cls && r && !(fl & KWO_METHOD_FOUND_OVERLOAD))
    kwo_method_slot(cls, method, kind) = KwoMethodSlot{cls, method, kind, fl, r, kwo_method_generation};
  return r;
}

extern "C" {

int KWO_ObjHasMethodByHVID(KWO_HVID id, const char *name) {
  if (!id || !name || !*name) return 0;
  KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
  if (!hv || !(hv->flags & KWO_HV_OBJECT)) return 0;
  KWO_OBJDEF *cls = KWO_ObjClassOf(hv);
  if (!cls) return 0;
  std::string u = upper(name, std::strlen(name));
  KWO_IDENT *mid = KWO_IdentHash(u.c_str(), 0, 0, MSG_LONGJMP, nullptr);
  return KWO_ObjMethodFind(&hv->value, cls, mid, -1, nullptr) ? 1 : 0;
}

}  // extern "C"

namespace {

// OBJ_HASMETHOD(objects, names): per object, 1 when its class has every name
// as a procedure or function method.
KWO_VARIABLE *obj_hasmethod(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argk;
  KWO_VARIABLE *objs = argv[0], *names = argv[1];
  if (objs->type != TYP_OBJREF) KWO_MessageVE_REQOBJREF(objs, MSG_LONGJMP);
  if (names->type != TYP_STRING) KWO_MessageVE_REQSTR(names, MSG_LONGJMP);
  KWO_MEMINT n_obj, n_names;
  char *od, *nd;
  KWO_VarGetData(objs, &n_obj, &od, 0);
  KWO_VarGetData(names, &n_names, &nd, 0);
  auto *ids = reinterpret_cast<KWO_HVID *>(od);
  auto *strs = reinterpret_cast<KWO_STRING *>(nd);
  KWO_VARIABLE *res = nullptr;
  UCHAR *out;
  if (objs->flags & VAR_NOT_SCALAR) {
    KWO_ARRAY *a = objs->value.arr;
    out = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(TYP_BYTE, a->n_dim, a->dim, KWO_ARR_INI_ZERO, &res));
  } else {
    res = KWO_GettmpByte(0);
    out = &res->value.c;
  }
  for (KWO_MEMINT i = 0; i < n_obj; i++) {
    int all = 1;
    for (KWO_MEMINT j = 0; j < n_names && all; j++) {
      std::string m(strs[j].slen > 0 ? strs[j].s : "", (size_t)(strs[j].slen > 0 ? strs[j].slen : 0));
      all = KWO_ObjHasMethodByHVID(ids[i], m.c_str());
    }
    out[i] = (UCHAR)all;
  }
  return res;
}

KWO_SYSFUN_DEF2 method_functions[] = {
    {(KWO_SYSRTN_GENERIC)obj_hasmethod, "OBJ_HASMETHOD", 2, 2, 0, nullptr},
};

// The routine named by a variable of the calling frame: a lambda routine's
// name, or an object whose class has a compiled _OVERLOADFUNCTION method.
PROBLK *routine_from_variable(KWO_IDENT *name, int kind, KWO_VARIABLE **self_out) {
  KWO_VARIABLE *v = KWO_FindNamedVariable(name->name, 0);
  if (!v) return nullptr;
  static const char kLambda[] = "KWO$LAMBDA";
  const size_t ll = sizeof kLambda - 1;
  if (v->type == TYP_STRING && !(v->flags & VAR_NOT_SCALAR) && (size_t)v->value.str.slen > ll &&
      std::strncmp(v->value.str.s, kLambda, ll) == 0) {
    std::string lname(v->value.str.s, (size_t)v->value.str.slen);
    KWO_IDENT *lid = KWO_IdentHash(lname.c_str(), 0, KWO_IDENT_UPCASE | KWO_IDENT_FIND, MSG_RET, nullptr);
    if (!lid) return nullptr;
    auto *r = static_cast<PROBLK *>(KWO_RBtreeSearch_ID(kind == 2 ? KWO_RBtreeUserFunctions : KWO_RBtreeUserProcedures, lid));
    return r && r->code ? r : nullptr;
  }
  if (kind != 2 || v->type != TYP_OBJREF || (v->flags & VAR_NOT_SCALAR)) return nullptr;
  KWO_HEAPVAR *hv = KWO_HeapVarHashFind(v->value.hvid);
  if (!hv || !(hv->flags & KWO_HV_OBJECT) || !(hv->value.flags & VAR_STRUCT)) return nullptr;
  KWO_OBJDEF *cls = KWO_ObjClassOf(hv);
  if (!cls || !inherits_object(cls)) return nullptr;
  KWO_IDENT *ov = KWO_IdentHash("_OVERLOADFUNCTION", 0, 0, MSG_LONGJMP, nullptr);
  int b = 0;
  void *r = nullptr;
  if (KWO_METHOD_ENTRY *e = cache_hit(cls, ov, 1)) r = entry_routine(e, &b);
  else r = KWO_ObjMethodResolve(&hv->value, cls, ov, 1, &b, nullptr);
  if (!r || b) return nullptr;
  if (self_out) *self_out = v;
  return static_cast<PROBLK *>(r);
}

}  // namespace

int kwo_routine_compile_file(KWO_IDENT *name, int kind, int full_file, int skip_existing, int *found) {
  std::string file = routine_file_name(name->name);
  int restored = 0;
  if (found) *found = 0;
  if (KWO_InputStackPushFile(file.c_str(), 0, 1, &restored, nullptr, 0, 0)) {
    if (found) *found = 1;
    KWO_CompileInputFile(name, full_file, kind, skip_existing);
    if (KWO_InterpRunState == KWO_RUN_INTERRUPT) {
      KWO_InterpRunState = KWO_RUN_NORMAL;
      return 1;
    }
  } else if (restored) {
    if (found) *found = 1;
    PROBLK *rr = static_cast<PROBLK *>(KWO_RBtreeSearch_ID(kind == 2 ? KWO_RBtreeUserFunctions : KWO_RBtreeUserProcedures, name));
    if (!rr || !(rr->flags & PROBLK_F_HIDDEN)) KWO_Message(KWO_M_RESCOMP_OK, MSG_INFO | KWO_MSG_ATTR_QUIET, KWO_InputStackRestoredPath());
  }
  return 0;
}

int kwo_routine_resolve(PROBLK *routine, KWO_IDENT *name, int kind, int full_file, PROBLK **routine_out, int quiet,
                        int skip_existing, KWO_VARIABLE **self_out) {
  if (self_out) *self_out = nullptr;
  if (kwo_routine_compile_file(name, kind, full_file, skip_existing, nullptr)) return 1;
  PROBLK *r = nullptr;
  if (kind != 2) r = static_cast<PROBLK *>(KWO_RBtreeSearch_ID(KWO_RBtreeUserProcedures, name));
  if ((!r || !r->code) && kind != 1) {
    auto *fr = static_cast<PROBLK *>(KWO_RBtreeSearch_ID(KWO_RBtreeUserFunctions, name));
    if (fr && (fr->code || !r)) r = fr;
  }
  if (routine && (!r || !r->code)) r = routine;
  if (routine_out && (!r || !r->code)) {
    if (PROBLK *sub = routine_from_variable(name, kind, self_out)) r = sub;
  }
  if (!r || !r->code) {
    if (quiet) return 0;
    KWO_Message(kind == 1 ? KWO_M_UPROC_UNDEF : kind == 2 ? KWO_M_UFUNC_UNDEF : KWO_M_UPRO_UNDEF, MSG_LONGJMP,
                name->name);
  }
  if ((r->flags & PROBLK_F_OBSOLETE) && kwo_warn_field("OBS_ROUTINES"))
    KWO_Message(KWO_M_OBSOLETE_USERRTN, MSG_INFO, r->name->name);
  if (routine_out) *routine_out = r;
  return 0;
}

void kwo_register_method_routines() {
  KWO_SysRtnAdd(method_functions, 1, (int)(sizeof method_functions / sizeof method_functions[0]));
}
