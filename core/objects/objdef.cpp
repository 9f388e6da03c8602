// Class records: the "Objects" tree, creation of class records, the method
// cache, the inheritance tests, OBJ_ISA, OBJ_CLASS, HELP,/OBJECTS and the
// class reset of a session reset.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "kwo.h"
#include "objects/objects_int.h"
#include "values/struct_internal.h"
#include "compiler/method_cache.h"

namespace {

KWO_LINK_POOL g_entry_pool = KWO_LINK_POOL_INIT;
constexpr KWO_MEMINT kEntrySize = sizeof(KWO_METHOD_ENTRY);
// Deeper superclass chains than this are cycles (possible only between
// class records made by the compiler for structures never defined).
constexpr int kMaxDepth = 512;

KWO_IDENT **supers_of(KWO_OBJDEF *c) { return c->supers; }

void free_entry(void *value, void *) {
  if (value) KWO_LinkNodeFree(&g_entry_pool, value, kEntrySize);
}

void free_record(KWO_OBJDEF *c) {
  kwo_method_cache_invalidate();
  if (c->fun_methods) KWO_RBtreeDestroy(c->fun_methods, free_entry, nullptr);
  if (c->pro_methods) KWO_RBtreeDestroy(c->pro_methods, free_entry, nullptr);
  KWO_MemFree(c);
}

int search_supers(KWO_OBJDEF *cls, KWO_IDENT *name, int depth) {
  if (!cls || depth > kMaxDepth) return 0;
  for (int i = 0; i < cls->n_super; i++)
    if (cls->supers[i] == name) return 1;
  for (int i = 0; i < cls->n_super; i++) {
    KWO_OBJDEF *s = KWO_ObjSuperclass(cls, i);
    if (s && search_supers(s, name, depth + 1)) return 1;
  }
  return 0;
}

// ---- HELP

int g_brief_col = 0;

void help_supers(KWO_OBJDEF *cls, bool direct, int depth) {
  if (depth > kMaxDepth) return;
  for (int i = 0; i < cls->n_super; i++) {
    KWO_OBJDEF *s = KWO_ObjSuperclass(cls, i);
    const char *nm = cls->supers[i] ? cls->supers[i]->name : "";
    if (direct)
      KWO_ToutPrintf(0x0C, s ? "      %s  <Direct>" : "      %s  <Direct, Unresolved>", nm);
    else
      KWO_ToutPrintf(0x0C, s ? "      %s" : "      %s  <Unresolved>", nm);
    if (s) help_supers(s, false, depth + 1);
  }
}

// The name of the routine that implements a cached method.
std::string routine_name(KWO_IDENT *method, KWO_METHOD_ENTRY *e, KWO_OBJDEF *cls) {
  if (e && e->routine) {
    if (e->flags & KWO_METHOD_ENTRY_BUILTIN) {
      auto *r = static_cast<KWO_SYSFUN_DEF2 *>(e->routine);
      if (r->name) return r->name;
    } else {
      auto *p = static_cast<PROBLK *>(e->routine);
      if (p->name) return p->name->name;
    }
  }
  return std::string(cls->name->name) + "::" + method->name;
}

// The methods a class knows of one kind, in method-name order: those its
// method cache holds (resolved so far, inherited ones under the class that
// defines them) and the compiled routines named CLASS::METHOD that the cache
// does not hold yet. Each is the name of the routine that implements it.
std::map<std::string, std::string> known_methods(KWO_RBTREE *cache, KWO_RBTREE *compiled, KWO_OBJDEF *cls) {
  struct Ctx {
    KWO_OBJDEF *cls;
    std::map<std::string, std::string> out;
    std::string prefix;
  } ctx{cls, {}, std::string(cls->name->name) + "::"};
  KWO_RBtreeTraverse_ID(cache, &ctx, [](KWO_IDENT *key, void *value, void *user) -> int {
    auto *c = static_cast<Ctx *>(user);
    if (value) c->out.emplace(key->name, routine_name(key, static_cast<KWO_METHOD_ENTRY *>(value), c->cls));
    return 1;
  });
  if (compiled)
    KWO_RBtreeTraverse_ID(compiled, &ctx, [](KWO_IDENT *key, void *value, void *user) -> int {
      auto *c = static_cast<Ctx *>(user);
      auto *r = static_cast<PROBLK *>(value);
      if (!r || !r->code || std::strncmp(key->name, c->prefix.c_str(), c->prefix.size()) != 0) return 1;
      c->out.emplace(key->name + c->prefix.size(), key->name);
      return 1;
    });
  return std::move(ctx.out);
}

void help_methods(const std::map<std::string, std::string> &methods) {
  for (const auto &m : methods) {
    KWO_ToutPrintf(0x0C, "      %s", m.second.c_str());
    if (!KWO_ToutMoreContinue()) return;
  }
}

// The class of the method running in the current frame ("CLASS::METHOD"), or null.
KWO_IDENT *current_method_class() {
  KWO_FRAME *f = KWO_FrameCurrent;
  if (!f || !f->routine || !f->routine->name) return nullptr;
  const char *nm = f->routine->name->name;
  const char *sep = std::strstr(nm, "::");
  if (!sep || sep == nm) return nullptr;
  return KWO_IdentHash(nm, static_cast<int>(sep - nm), KWO_IDENT_FIND, MSG_RET, nullptr);
}

void describe_var(KWO_VARIABLE *v, KWO_HELP_OPTIONS *opts) {
  int pf = KWO_HELP_PF_PAGE | (opts && opts->full ? KWO_HELP_PF_FULL : 0);
  KWO_HelpVariableLine(pf, v, KWO_FrameCurrent, opts ? opts->names : nullptr, nullptr, nullptr);
}

// ---- OBJ_CLASS keywords
struct ClassKw {
  int free_required;
  KWO_VARIABLE *count;
  int superclass;
};
#define OFF(f) reinterpret_cast<char *>(offsetof(ClassKw, f))
KWO_KWDEF g_class_kw[] = {{"COUNT", 0, 1, KWO_KWF_OUTPUT, nullptr, OFF(count)},
                          {"SUPERCLASS", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, OFF(superclass)},
                          {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef OFF


KWO_VARIABLE *string_vector(const std::vector<KWO_IDENT *> &names) {
  if (names.empty()) return KWO_StrToSTRING("");
  KWO_VARIABLE *r;
  auto *s = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, static_cast<KWO_MEMINT>(names.size()), 1, &r));
  for (size_t i = 0; i < names.size(); i++) KWO_StrStore(&s[i], names[i]->name);
  return r;
}

}  // namespace

// The method-entry pool, for the heap statistics of HELP,/PTR.
KWO_EXPORT KWO_LINK_POOL *KWO_ObjMethodEntryPool(void) { return &g_entry_pool; }

namespace kwo_obj {

KWO_OBJDEF *find_class(KWO_IDENT *name) {
  if (!name || !KWO_RBtreeObjects) return nullptr;
  return static_cast<KWO_OBJDEF *>(KWO_RBtreeSearch_ID(KWO_RBtreeObjects, name));
}

KWO_IDENT *find_ident_upper(const char *text, int len) {
  if (!text) return nullptr;
  if (len <= 0) len = static_cast<int>(std::strlen(text));
  if (len <= 0 || len > 1000) return nullptr;
  return KWO_IdentHash(text, len, KWO_IDENT_UPCASE | KWO_IDENT_FIND, MSG_RET, nullptr);
}

KWO_HVID first_id(KWO_VARIABLE *v) {
  if (v->flags & VAR_NOT_SCALAR) {
    if (v->value.arr->n_elts < 1) return 0;
    KWO_HVID id;
    std::memcpy(&id, v->value.arr->data, sizeof id);
    return id;
  }
  return v->value.hvid;
}

const char *heap_name(KWO_HVID id, int pointer) {
  static char buf[48];
  if (id == 0) return pointer ? "<NullPointer>" : "<NullObject>";
  std::snprintf(buf, sizeof buf, pointer ? "<PtrHeapVar%u>" : "<ObjHeapVar%u>", static_cast<unsigned>(id));
  return buf;
}

}  // namespace kwo_obj

using namespace kwo_obj;

extern "C" {

KWO_OBJDEF *KWO_ObjInsertDef(KWO_IDENT *name, int n_super, KWO_IDENT **supers, int create, int action) {
  if (!name) return nullptr;
  if (!KWO_RBtreeObjects) KWO_RBtreeInitCore();
  KWO_OBJDEF *c = find_class(name);
  if (c) {
    if (supers) {
      bool same = c->n_super == n_super;
      for (int i = 0; same && i < n_super; i++) same = c->supers[i] == supers[i];
      if (!same) KWO_MessageCompileError(KWO_M_SYMDEF, MSG_RET, name->name);
    }
    return c;
  }
  if (!create) return nullptr;
  if (n_super < 0) n_super = 0;
  size_t size = sizeof(KWO_OBJDEF) + static_cast<size_t>(n_super) * (sizeof(KWO_IDENT *) + sizeof(KWO_OBJDEF *));
  auto *rec = static_cast<KWO_OBJDEF *>(
      KWO_MemAllocErrstate(size, "creating new object definition", action, nullptr));
  if (!rec) return nullptr;
  std::memset(rec, 0, size);
  rec->name = name;
  rec->n_super = n_super;
  rec->supers = reinterpret_cast<KWO_IDENT **>(rec + 1);
  rec->resolved_super = reinterpret_cast<KWO_OBJDEF **>(rec->supers + n_super);
  if (supers)
    for (int i = 0; i < n_super; i++) rec->supers[i] = supers[i];
  rec->fun_methods = KWO_RBtreeInit("ObjFunMethods", KWO_RBTREE_KEY_IDENT, action, nullptr);
  if (rec->fun_methods) rec->pro_methods = KWO_RBtreeInit("ObjProMethods", KWO_RBTREE_KEY_IDENT, action, nullptr);
  if (!rec->pro_methods || !KWO_RBtreeInsert_ID(KWO_RBtreeObjects, name, rec, nullptr, action, nullptr)) {
    free_record(rec);
    return nullptr;
  }
  return rec;
}

KWO_STRUCTDEF *KWO_ObjRuntimeDefine(KWO_IDENT *name) {
  KWO_STRUCTDEF *sdef = KWO_StructDefFind(name);
  if (!sdef) sdef = KWO_StructDefResolve(name);
  if (!sdef->object) {
    KWO_OBJDEF *c = find_class(name);
    if (!c) c = KWO_ObjInsertDef(name, 0, nullptr, 1, MSG_LONGJMP);
    sdef->object = c;
  }
  return sdef;
}

KWO_METHOD_ENTRY *KWO_ObjAddMethod(int is_function, KWO_IDENT *method, KWO_METHOD_ENTRY *entry, KWO_OBJDEF *cls) {
  kwo_method_cache_invalidate();
  KWO_RBTREE *tree = is_function ? cls->fun_methods : cls->pro_methods;
  auto *e = static_cast<KWO_METHOD_ENTRY *>(KWO_RBtreeSearch_ID(tree, method));
  if (!e) {
    e = static_cast<KWO_METHOD_ENTRY *>(
        KWO_LinkNodeAlloc(&g_entry_pool, 50, kEntrySize, "method entry record", MSG_LONGJMP, nullptr));
    std::memset(e, 0, sizeof *e);
    if (!KWO_RBtreeInsert_ID(tree, method, e, nullptr, MSG_RET, nullptr)) {
      KWO_LinkNodeFree(&g_entry_pool, e, kEntrySize);
      KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "unable to cache method");
    }
  }
  std::memcpy(e, entry, sizeof *e);
  return e;
}

KWO_OBJDEF *KWO_ObjSuperclass(KWO_OBJDEF *cls, int index) {
  if (!cls || index < 0 || index >= cls->n_super) return nullptr;
  if (!cls->resolved_super[index]) cls->resolved_super[index] = find_class(supers_of(cls)[index]);
  return cls->resolved_super[index];
}

int KWO_ObjSuperclassSearch(KWO_OBJDEF *cls, KWO_IDENT *name) { return search_supers(cls, name, 0); }

int KWO_ObjContainsClassByID(KWO_OBJDEF *cls, KWO_IDENT *name, int) {
  if (!cls || !name) return 0;
  return cls->name == name || search_supers(cls, name, 0) ? 1 : 0;
}

int KWO_ObjContainsClassByStr(KWO_OBJDEF *cls, const char *text, int length, int fold_case, int action) {
  if (!cls || !text) return 0;
  if (length <= 0) length = static_cast<int>(std::strlen(text));
  if (length <= 0) return 0;
  KWO_IDENT *id = KWO_IdentHash(text, length, KWO_IDENT_FIND | (fold_case ? KWO_IDENT_UPCASE : 0), MSG_RET, nullptr);
  return id ? KWO_ObjContainsClassByID(cls, id, action) : 0;
}

void KWO_ObjSetSessionResetFunc(KWO_STRUCTDEF *sdef, KWO_OBJ_SESSION_RESET_FUNC fn) {
  if (!sdef) return;
  // A named structure without a class record gets one, so that the callback is kept.
  if (!sdef->object && sdef->id) sdef->object = KWO_ObjInsertDef(sdef->id, 0, nullptr, 1, MSG_LONGJMP);
  if (sdef->object) sdef->object->session_reset = fn;
}

void KWO_ObjResetSessionDefs(void) {
  kwo_method_cache_invalidate();
  if (!KWO_RBtreeObjects) return;
  KWO_RBTREE *scr = KWO_RBtreeInit("reset_session objdef scr", KWO_RBTREE_KEY_IDENT, MSG_RET, nullptr);
  if (!scr) return;
  std::vector<KWO_OBJDEF *> keep, drop;
  struct Ctx {
    std::vector<KWO_OBJDEF *> *keep, *drop;
  } ctx{&keep, &drop};
  KWO_RBtreeTraverse_ID(KWO_RBtreeObjects, &ctx, [](KWO_IDENT *, void *value, void *user) -> int {
    auto *c = static_cast<Ctx *>(user);
    auto *rec = static_cast<KWO_OBJDEF *>(value);
    if (!rec) return 1;
    ((rec->flags & KWO_OBJDEF_DISCARD) ? c->drop : c->keep)->push_back(rec);
    return 1;
  });
  for (KWO_OBJDEF *rec : keep) {
    // (Its superclasses may be defined anew.)
    rec->flags &= (UCHAR)~(KWO_OBJDEF_OVERLOADS_KNOWN | KWO_OBJDEF_OVERLOADS);
    KWO_RBtreeClear(rec->fun_methods, free_entry, nullptr);
    KWO_RBtreeClear(rec->pro_methods, free_entry, nullptr);
    KWO_RBtreeInsert_ID(scr, rec->name, rec, nullptr, MSG_RET, nullptr);
  }
  // A surviving record must not keep a cached superclass that goes now.
  std::unordered_set<KWO_OBJDEF *> gone(drop.begin(), drop.end());
  for (KWO_OBJDEF *rec : keep)
    for (int i = 0; i < rec->n_super; i++)
      if (gone.count(rec->resolved_super[i])) rec->resolved_super[i] = nullptr;
  for (KWO_OBJDEF *rec : drop) free_record(rec);
  KWO_RBtreeClear(KWO_RBtreeObjects, nullptr, nullptr);
  KWO_RBtreeDestroy(scr, [](void *value, void *) {
    auto *rec = static_cast<KWO_OBJDEF *>(value);
    if (rec) KWO_RBtreeInsert_ID(KWO_RBtreeObjects, rec->name, rec, nullptr, MSG_RET, nullptr);
  }, nullptr);
}

KWO_VARIABLE *KWO_ObjIsA(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *a = argv[0];
  if (a->flags & VAR_NULL) return KWO_GettmpByte(0);
  if (a->flags & VAR_FILE) KWO_MessageVarError(KWO_M_NOFILE, a, MSG_LONGJMP);
  if (a->type != TYP_OBJREF && a->type != TYP_STRING)
    KWO_Message(KWO_M_NOTSCLROBJREFORSTR, MSG_LONGJMP, KWO_VarName(a));
  KWO_STRING *want_text = KWO_VarGet1EltStringDesc(argv[1], nullptr, 0);
  KWO_IDENT *want = want_text->slen ? find_ident_upper(want_text->s, want_text->slen) : nullptr;
  KWO_VARIABLE *r;
  auto *out = reinterpret_cast<UCHAR *>(KWO_VarMakeTempFromTemplate(a, TYP_BYTE, nullptr, &r, 1));
  if (!want) return r;
  KWO_MEMINT n = (a->flags & VAR_ARRAY) ? a->value.arr->n_elts : 1;
  if (a->type == TYP_OBJREF) {
    const UCHAR *ids = (a->flags & VAR_ARRAY) ? a->value.arr->data : reinterpret_cast<const UCHAR *>(&a->value.hvid);
    for (KWO_MEMINT i = 0; i < n; i++) {
      KWO_HVID id;
      std::memcpy(&id, ids + i * static_cast<KWO_MEMINT>(sizeof id), sizeof id);
      KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
      KWO_OBJDEF *cls = (hv && (hv->flags & KWO_HV_OBJECT)) ? KWO_ObjClassOf(hv) : nullptr;
      out[i] = KWO_ObjContainsClassByID(cls, want, MSG_RET) ? 1 : 0;
    }
  } else {
    const KWO_STRING *strs = (a->flags & VAR_ARRAY) ? reinterpret_cast<const KWO_STRING *>(a->value.arr->data) : &a->value.str;
    for (KWO_MEMINT i = 0; i < n; i++) {
      KWO_OBJDEF *cls = strs[i].slen ? find_class(find_ident_upper(strs[i].s, strs[i].slen)) : nullptr;
      out[i] = KWO_ObjContainsClassByID(cls, want, MSG_RET) ? 1 : 0;
    }
  }
  return r;
}

KWO_VARIABLE *KWO_ObjClass(int argc, KWO_VARIABLE *argv[], char *argk) {
  ClassKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[1] = {nullptr};
  int np = KWO_KWProcessByOffset(argc, argv, argk, g_class_kw, plain, 1, &kw);
  KWO_KWFreeGuard release{&kw.free_required};
  auto set_count = [&](KWO_LONG n) {
    if (!kw.count) return;
    KWO_ALLTYPES v;
    std::memset(&v, 0, sizeof v);
    v.l = n;
    KWO_StoreScalar(kw.count, TYP_LONG, &v);
  };
  set_count(0);
  if (np == 0) {
    if (kw.superclass) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
    std::vector<KWO_IDENT *> names;
    if (KWO_RBtreeObjects)
      KWO_RBtreeTraverse_ID(KWO_RBtreeObjects, &names, [](KWO_IDENT *, void *value, void *user) -> int {
        if (value) static_cast<std::vector<KWO_IDENT *> *>(user)->push_back(static_cast<KWO_OBJDEF *>(value)->name);
        return 1;
      });
    set_count(static_cast<KWO_LONG>(names.size()));
    return string_vector(names);
  }
  KWO_VARIABLE *a = plain[0];
  KWO_OBJDEF *cls = nullptr;
  if (a->type == TYP_OBJREF) {
    if (a->flags & VAR_FILE) KWO_MessageVarError(KWO_M_NOFILE, a, MSG_LONGJMP);
    if ((a->flags & VAR_ARRAY) && a->value.arr->n_elts != 1) KWO_MessageVarError(KWO_M_NOT1ELT, a, MSG_LONGJMP);
    KWO_HVID id = first_id(a);
    KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
    if (hv && !(hv->flags & KWO_HV_OBJECT)) KWO_Message(KWO_M_OBJREF_BAD, MSG_LONGJMP, KWO_VarName(a));
    if (hv) cls = KWO_ObjClassOf(hv);
  } else if (a->type == TYP_STRING && !(a->flags & VAR_FILE)) {
    const KWO_STRING *s = (a->flags & VAR_ARRAY) ? reinterpret_cast<const KWO_STRING *>(a->value.arr->data) : &a->value.str;
    bool any = !(a->flags & VAR_ARRAY) || a->value.arr->n_elts > 0;
    if (any && s->slen) cls = find_class(find_ident_upper(s->s, s->slen));
  } else {
    KWO_Message(KWO_M_NOTSCLROBJREFORSTR, MSG_LONGJMP, KWO_VarName(a));
  }
  if (!cls) return KWO_StrToSTRING("");
  if (kw.superclass) {
    if (cls->n_super == 0) return KWO_StrToSTRING("");
    std::vector<KWO_IDENT *> names(cls->supers, cls->supers + cls->n_super);
    set_count(cls->n_super);
    return string_vector(names);
  }
  set_count(1);
  return KWO_StrToSTRING(cls->name->name);
}

void KWO_ObjDefHelp(KWO_OBJDEF *cls, KWO_HELP_OPTIONS *opts) {
  if (!cls) return;
  const char *name = cls->name->name;
  if (opts && opts->names && !KWO_StrFnMatch(opts->names, name, KWO_FNM_CASEFOLD)) return;
  if (opts && opts->brief) {
    KWO_HelpPrintIdent(cls->name, cls, &g_brief_col);
    opts->line_open = g_brief_col != 0;
    return;
  }
  const auto funs = known_methods(cls->fun_methods, KWO_RBtreeUserFunctions, cls);
  const auto pros = known_methods(cls->pro_methods, KWO_RBtreeUserProcedures, cls);
  long long n_methods = static_cast<long long>(funs.size() + pros.size());
  KWO_ToutPrintf(0x0C, "** Object class %s, %d direct superclass%s, %lld known method%s", name, cls->n_super,
                 cls->n_super == 1 ? "" : "es", n_methods, n_methods == 1 ? "" : "s");
  if (cls->n_super) {
    KWO_ToutPrintf(0x0C, "   Superclasses:");
    help_supers(cls, true, 0);
  }
  if (!funs.empty()) {
    KWO_ToutPrintf(0x0C, "   Known Function Methods:");
    help_methods(funs);
  }
  if (!pros.empty() && KWO_ToutMoreContinue()) {
    KWO_ToutPrintf(0x0C, "   Known Procedure Methods:");
    help_methods(pros);
  }
}

void KWO_ObjHelp(int argc, KWO_VARIABLE *argv[], KWO_HELP_OPTIONS *opts) {
  g_brief_col = 0;
  if (argc == 0) {
    struct Ctx {
      KWO_HELP_OPTIONS *opts;
    } ctx{opts};
    kwo_struct::tree_each([](KWO_STRUCTDEF *def, void *user) {
      auto *c = static_cast<Ctx *>(user);
      if (!def->object || (def->flags & KWO_SDEF_STUB)) return;
      bool full = c->opts && c->opts->full;
      if (full || ((def->flags & KWO_SDEF_USED) && !(def->flags & KWO_SDEF_HIDDEN))) KWO_ObjDefHelp(def->object, c->opts);
    }, &ctx);
    return;
  }
  // The objects already described (kept aside so that the marks of the
  // garbage collector are left alone).
  std::unordered_set<KWO_HVID> described;
  KWO_IDENT *method_class = current_method_class();
  for (int i = 0; i < argc && KWO_ToutMoreContinue(); i++) {
    KWO_VARIABLE *v = argv[i];
    if (v->type != TYP_OBJREF || (v->flags & VAR_FILE)) {
      describe_var(v, opts);
      continue;
    }
    KWO_MEMINT n = (v->flags & VAR_ARRAY) ? v->value.arr->n_elts : 1;
    const KWO_HVID *ids = (v->flags & VAR_ARRAY) ? reinterpret_cast<const KWO_HVID *>(v->value.arr->data) : &v->value.hvid;
    for (KWO_MEMINT k = 0; k < n; k++) {
      KWO_HVID id;
      std::memcpy(&id, ids + k, sizeof id);
      KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
      if (!hv || described.count(id)) continue;
      if (!(hv->flags & KWO_HV_OBJECT)) {
        if (!(hv->flags & KWO_HV_POINTER))
          KWO_Message(KWO_M_INTERR, MSG_RET, "Object reference refers to non-object heap variable");
        describe_var(v, opts);
        break;
      }
      KWO_OBJDEF *cls = KWO_ObjClassOf(hv);
      if (cls) {
        KWO_ObjDefHelp(cls, opts);
        if (method_class && !(opts && opts->brief) && KWO_ObjContainsClassByID(cls, method_class, MSG_RET)) {
          KWO_ToutPrintf(0x0C, "   Instance Data:");
          KWO_StructHelpDef(hv->value.value.s.sdef, hv->value.value.s.arr->data, id, "   ** ", "   ", opts);
        }
      }
      described.insert(id);
    }
  }
}

}  // extern "C"
