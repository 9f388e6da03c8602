// The system routine registry: the trees of built-in functions and
// procedures keyed by identifier, registration with its redefinition rules,
// disabling and enabling, and the session reset.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"
#include "runtime/areas.h"
#include "runtime/registry_int.h"

namespace {

bool core_registered = false;
bool in_core_registration = false;  // records added now belong to the core tables
bool core_failed = false;           // a core table could not be registered

// Records made at run time (module stubs, external images, bridges) come from
// a free list refilled 25 records at a time from permanent memory.
std::vector<KWO_SYSFUN_DEF2 *> rec_free;
// Record blocks live for the process; this plain chain keeps them reachable
// also after the free list above is destroyed at exit.
struct RecBlock {
  RecBlock *next;
  KWO_SYSFUN_DEF2 recs[25];
};
RecBlock *rec_blocks = nullptr;

KWO_RBTREE *fun_tree(int is_function) {
  return is_function ? KWO_RBtreeSystemFunctions : KWO_RBtreeSystemProcedures;
}

void ensure_trees() {
  if (!KWO_RBtreeSystemFunctions) KWO_RBtreeInitCore();
}

bool is_disabled(const KWO_SYSFUN_DEF2 *r) {
  return r->extra && r->extra != reinterpret_cast<void *>(r->funct_addr);
}

void disable_rec(KWO_SYSFUN_DEF2 *r, KWO_SYSRTN_GENERIC dis) {
  if (r->extra == reinterpret_cast<void *>(r->funct_addr) && r->extra) return;
  if (!r->extra) {
    r->extra = reinterpret_cast<void *>(r->funct_addr);
    r->funct_addr = dis;
  }
}

void enable_rec(KWO_SYSFUN_DEF2 *r) {
  if (r->extra == reinterpret_cast<void *>(r->funct_addr) && r->extra) return;
  if (r->extra) {
    r->funct_addr = reinterpret_cast<KWO_SYSRTN_GENERIC>(r->extra);
    r->extra = nullptr;
  }
}

}  // namespace

// Upper-cases a name into a std::string (routine and variable names).
std::string kwo_reg_upcase(const char *s) {
  std::string r(s ? s : "");
  for (auto &c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

void kwo_reg_notify_new_routine(KWO_IDENT *id, int is_function) { KWO_UicbNewKWORoutine(id, 1, is_function); }

KWO_SYSFUN_DEF2 *kwo_reg_resolve_stub(KWO_SYSFUN_DEF2 *rec, int is_function) {
  return KWO_SysRtnResolveStub(rec, is_function);
}

KWO_IDENT *kwo_reg_find_ident(const char *name) {
  if (!name) return nullptr;
  std::string up = kwo_reg_upcase(name);
  return KWO_IdentHash(up.c_str(), 0, 0x2, MSG_RET, nullptr);
}

extern "C" {

unsigned int KWO_SysRtnLangFeatureMask(void) { return KWO_InterpDisabledFeatures; }

KWO_SYSFUN_DEF2 *KWO_SysRtnRecordAlloc(int msg_action) {
  if (rec_free.empty()) {
    auto *blk = static_cast<RecBlock *>(KWO_MemAllocPerm(sizeof(RecBlock), "system routine record", msg_action));
    if (!blk) return nullptr;
    blk->next = rec_blocks;
    rec_blocks = blk;
    for (int i = 24; i >= 0; --i) rec_free.push_back(&blk->recs[i]);
  }
  KWO_SYSFUN_DEF2 *r = rec_free.back();
  rec_free.pop_back();
  std::memset(r, 0, sizeof *r);
  r->flags = KWO_SYSFUN_DEF_F_POOLED;
  return r;
}

void KWO_SysRtnRecordFree(KWO_SYSFUN_DEF2 *rec) {
  if (rec) rec_free.push_back(rec);
}

static int sysrtn_add(KWO_SYSFUN_DEF2 *defs, int is_function, int cnt);

int KWO_SysRtnAdd(KWO_SYSFUN_DEF2 *defs, int is_function, int cnt) {
  ensure_trees();
  if (!core_registered) KWO_SysRtnRegisterCore();
  int ok = sysrtn_add(defs, is_function, cnt);
  if (!ok && in_core_registration) core_failed = true;
  return ok;
}

static int sysrtn_add(KWO_SYSFUN_DEF2 *defs, int is_function, int cnt) {
  KWO_RBTREE *tree = fun_tree(is_function);
  for (int i = 0; i < cnt; ++i) {
    KWO_SYSFUN_DEF2 *rec = defs + i;
    if (rec->name && std::strstr(rec->name, "::")) rec->flags |= KWO_SYSFUN_DEF_F_METHOD;
    if (in_core_registration) rec->flags |= KWO_SYSFUN_DEF_F_BUILTIN;
    KWO_IDENT *id = KWO_IdentHash(rec->name, 0, 0x4, MSG_RET, nullptr);
    if (!id) return 0;
    void *old = nullptr;
    if (!KWO_RBtreeInsert_ID(tree, id, rec, &old, MSG_RET, nullptr)) return 0;
    auto *prev = static_cast<KWO_SYSFUN_DEF2 *>(old);
    if (!prev) {
      kwo_reg_notify_new_routine(id, is_function);
      continue;
    }
    if (prev == rec) continue;
    uint32_t nflags = rec->flags | (prev->flags & (KWO_SYSFUN_DEF_F_PROFILED | KWO_SYSFUN_DEF_F_POOLED));
    if (nflags != (prev->flags & ~static_cast<uint32_t>(KWO_SYSFUN_DEF_F_NOTDONE)) ||
        rec->arg_min != prev->arg_min || rec->arg_max != prev->arg_max) {
      // Incompatible: the tree keeps the earlier definition.
      *rec = *prev;
      KWO_RBtreeInsert_ID(tree, id, prev, nullptr, MSG_RET, nullptr);
      KWO_Message(KWO_M_ADDRTNMISMATCH, MSG_RET, rec->name);
      return 0;
    }
    rec->flags = nflags;
    if (is_disabled(prev)) {
      rec->extra = reinterpret_cast<void *>(rec->funct_addr);
      rec->funct_addr = prev->funct_addr;
    }
    *prev = *rec;
    KWO_RBtreeInsert_ID(tree, id, prev, nullptr, MSG_RET, nullptr);
  }
  return 1;
}

int KWO_AddSystemRoutine(KWO_SYSFUN_DEF *defs, int is_function, int cnt) {
  if (cnt <= 0) return KWO_SysRtnAdd(nullptr, is_function, 0);
  auto *recs = static_cast<KWO_SYSFUN_DEF2 *>(
      KWO_MemAllocPerm(static_cast<KWO_MEMINT>(cnt) * sizeof(KWO_SYSFUN_DEF2),
                       "KWO_SYSFUN_DEF2 structs for KWO_AddSystemRoutine()", MSG_RET));
  if (!recs) return 0;
  for (int i = 0; i < cnt; ++i) {
    recs[i].funct_addr = defs[i].funct_addr;
    recs[i].name = defs[i].name;
    recs[i].arg_min = defs[i].arg_min & 0x7F;
    recs[i].arg_max = defs[i].arg_max;
    recs[i].flags = defs[i].flags | ((defs[i].arg_min & 0x80) ? KWO_SYSFUN_DEF_F_KEYWORDS : 0);
    recs[i].extra = nullptr;
  }
  return KWO_SysRtnAdd(recs, is_function, cnt);
}

void KWO_SysRtnDisabledEntry(int, KWO_VARIABLE *[], char *) {
  KWO_Message(KWO_M_RTN_DISABLED, MSG_LONGJMP);
}

void KWO_SysRtnEnable(int is_function, KWO_STRING *names, int n, int flags, KWO_SYSRTN_GENERIC disfcn) {
  ensure_trees();
  if (!disfcn) disfcn = reinterpret_cast<KWO_SYSRTN_GENERIC>(KWO_SysRtnDisabledEntry);
  KWO_RBTREE *tree = fun_tree(is_function);
  bool disable = flags & KWO_SYSRTN_ENABLE_DISABLE;
  if (flags & KWO_SYSRTN_ENABLE_EXCLUSIVE) {
    struct Ctx { bool disable; KWO_SYSRTN_GENERIC dis; } ctx{disable, disfcn};
    KWO_RBtreeTraverse_ID(tree, &ctx, [](KWO_IDENT *, void *v, void *u) -> int {
      auto *c = static_cast<Ctx *>(u);
      auto *r = static_cast<KWO_SYSFUN_DEF2 *>(v);
      if (c->disable) enable_rec(r); else disable_rec(r, c->dis);
      return 1;
    });
  }
  for (int i = 0; i < n; ++i) {
    if (names[i].slen <= 0 || !names[i].s) continue;
    KWO_IDENT *id = kwo_reg_find_ident(names[i].s);
    if (!id) continue;
    auto *r = static_cast<KWO_SYSFUN_DEF2 *>(KWO_RBtreeSearch_ID(tree, id));
    if (!r) continue;
    if (disable) disable_rec(r, disfcn); else enable_rec(r);
  }
}

KWO_SYSFUN_DEF2 *KWO_SysRtnLookup(int is_function, KWO_IDENT *id) {
  if (!id || !KWO_RBtreeSystemFunctions) return nullptr;
  return static_cast<KWO_SYSFUN_DEF2 *>(KWO_RBtreeSearch_ID(fun_tree(is_function), id));
}

KWO_SYSFUN_DEF2 *KWO_SysRtnLookupStr(int is_function, const char *name) {
  return KWO_SysRtnLookup(is_function, kwo_reg_find_ident(name));
}

int KWO_SysRtnIsFake(int is_function, KWO_IDENT *id) {
  if (!id || !KWO_RBtreeFakeSystemFunctions) return 0;
  KWO_RBTREE *t = is_function ? KWO_RBtreeFakeSystemFunctions : KWO_RBtreeFakeSystemProcedures;
  return KWO_RBtreeSearch_ID(t, id) != nullptr;
}

KWO_SYSRTN_GENERIC KWO_SysRtnGetRealPtr(int is_function, const char *name) {
  KWO_SYSFUN_DEF2 *r = KWO_SysRtnLookupStr(is_function, name);
  if (!r) return nullptr;
  if (r->flags & KWO_SYSFUN_DEF_F_NOTDONE) {
    KWO_SYSFUN_DEF2 *real = kwo_reg_resolve_stub(r, is_function);
    if (!real) return nullptr;
    r = real;
  }
  return r->extra ? reinterpret_cast<KWO_SYSRTN_GENERIC>(r->extra) : r->funct_addr;
}

const char *KWO_SysRtnGetCurrentName(void) {
  KWO_SYSFUN_DEF2 *r = KWO_InterpCurrentSysrtn();
  return r ? r->name : nullptr;
}

KWO_MEMINT KWO_SysRtnNumEnabled(int is_function, int enabled) {
  ensure_trees();
  struct Ctx { int enabled; KWO_MEMINT n; } ctx{enabled, 0};
  KWO_RBtreeTraverse_ID(fun_tree(is_function), &ctx, [](KWO_IDENT *, void *v, void *u) -> int {
    auto *c = static_cast<Ctx *>(u);
    auto *r = static_cast<KWO_SYSFUN_DEF2 *>(v);
    if ((r->extra == nullptr) == (c->enabled != 0)) c->n++;
    return 1;
  });
  return ctx.n;
}

void KWO_SysRtnGetEnabledNames(int is_function, KWO_STRING *str, int enabled) {
  ensure_trees();
  struct Ctx { int enabled; KWO_STRING *out; } ctx{enabled, str};
  KWO_RBtreeTraverse_ID(fun_tree(is_function), &ctx, [](KWO_IDENT *, void *v, void *u) -> int {
    auto *c = static_cast<Ctx *>(u);
    auto *r = static_cast<KWO_SYSFUN_DEF2 *>(v);
    if ((r->extra == nullptr) == (c->enabled != 0)) KWO_StrStore(c->out++, r->name);
    return 1;
  });
}

int KWO_SysRtnIsRegisteredFunction(KWO_SYSFUN_DEF2 *rec) {
  if (!rec || !rec->name) return 0;
  return KWO_SysRtnLookupStr(1, rec->name) == rec;
}

void KWO_SysRtnRegisterCore(void) {
  if (core_registered) return;
  ensure_trees();
  core_registered = true;
  in_core_registration = true;
  kwo_register_runtime_routines();
  kwo_register_exec_routines();
  kwo_register_registry_routines();
  kwo_register_values_routines();
  kwo_register_structs_routines();
  kwo_register_strings_routines();
  kwo_register_prefs_routines();
  kwo_register_files_routines();
  kwo_register_operators_routines();
  kwo_register_compiler_routines();
  kwo_register_interp_routines();
  kwo_register_arrays_routines();
  kwo_register_async_routines();
  kwo_register_execute_routines();
  kwo_register_debug_routines();
  kwo_register_modules_routines();
  kwo_register_strroutines_routines();
  kwo_register_external_routines();
  kwo_register_license_routines();
  kwo_register_unformio_routines();
  kwo_register_valuekernels_routines();
  kwo_register_encoding_routines();
  kwo_register_onlinehelp_routines();
  kwo_register_olh_routines();
  kwo_register_wevents_routines();
  kwo_register_widget_create_routines();
  kwo_register_winfo_routines();
  kwo_register_widget_control_routines();
  kwo_register_dialog_routines();
  kwo_register_hash_routines();
  kwo_register_zlib_routines();
  kwo_register_units_routines();
  kwo_register_process_routines();
  kwo_register_fileops_routines();
  kwo_register_fileroutines_routines();
  kwo_register_specfun_routines();
  kwo_register_transforms_routines();
  kwo_register_geometry_routines();
  kwo_register_mapproj_routines();
  kwo_register_dgraphics_routines();
  kwo_register_heap_routines();
  kwo_register_object_routines();
  kwo_register_lambda_routines();
  kwo_register_numbermethods_routines();
  kwo_register_stringmethods_routines();
  kwo_register_variablemethods_routines();
  kwo_register_image_routines();
  kwo_register_wintoolkit_routines();
  in_core_registration = false;
  static const char *const fake_fun[] = {"CALL_METHOD", "CALL_FUNCTION"};
  static const char *const fake_pro[] = {"CALL_METHOD", "CALL_PROCEDURE", "RETALL", "RETURN", "STOP"};
  void *marker = reinterpret_cast<void *>(static_cast<uintptr_t>(1));
  for (const char *n : fake_fun)
    KWO_RBtreeInsert_ID(KWO_RBtreeFakeSystemFunctions, KWO_IdentHash(n, 0, 0x4, MSG_EXIT, nullptr),
                        marker, nullptr, MSG_EXIT, nullptr);
  for (const char *n : fake_pro)
    KWO_RBtreeInsert_ID(KWO_RBtreeFakeSystemProcedures, KWO_IdentHash(n, 0, 0x4, MSG_EXIT, nullptr),
                        marker, nullptr, MSG_EXIT, nullptr);
}

int KWO_SysRtnAddCore(void) {
  KWO_SysRtnRegisterCore();
  return core_failed ? 0 : 1;
}

void KWO_SysRtnResetSession(void) {
  ensure_trees();
  KWO_RBTREE *scr = KWO_RBtreeInit("reset_session sysrtn scr", 0, MSG_RET, nullptr);
  if (!scr) return;
  for (int is_function = 1; is_function >= 0; --is_function) {
    KWO_RBTREE *tree = fun_tree(is_function);
    std::vector<KWO_SYSFUN_DEF2 *> kept;
    struct Ctx { std::vector<KWO_SYSFUN_DEF2 *> *kept; KWO_RBTREE *scr; } ctx{&kept, scr};
    KWO_RBtreeTraverse_ID(tree, &ctx, [](KWO_IDENT *key, void *v, void *u) -> int {
      auto *c = static_cast<Ctx *>(u);
      auto *r = static_cast<KWO_SYSFUN_DEF2 *>(v);
      if (r->flags & (KWO_SYSFUN_DEF_F_POOLED | KWO_SYSFUN_DEF_F_NOTDONE)) {
        KWO_SysRtnRecordFree(r);
      } else if (r->flags & KWO_SYSFUN_DEF_F_BUILTIN) {
        KWO_RBtreeInsert_ID(c->scr, key, r, nullptr, MSG_RET, nullptr);
        c->kept->push_back(r);
      }
      return 1;
    });
    KWO_RBtreeClear(tree, nullptr, nullptr);
    for (KWO_SYSFUN_DEF2 *r : kept) {
      KWO_IDENT *id = KWO_IdentHash(r->name, 0, 0x4, MSG_RET, nullptr);
      if (id) KWO_RBtreeInsert_ID(tree, id, r, nullptr, MSG_RET, nullptr);
    }
    KWO_RBtreeClear(scr, nullptr, nullptr);
  }
  KWO_RBtreeDestroy(scr, nullptr, nullptr);
}

}  // extern "C"

// ---- ENABLE_SYSRTN ----

namespace {

struct EnableKw {
  int kw_free;
  int disable;
  int exclusive;
  int functions;
  int special;
};

KWO_KWDEF enable_kw[] = {
    {"DISABLE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(EnableKw, disable)},
    {"EXCLUSIVE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(EnableKw, exclusive)},
    {"FUNCTIONS", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(EnableKw, functions)},
    {"SPECIAL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(EnableKw, special)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

}  // namespace

void kwo_reg_enable_sysrtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  EnableKw kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, enable_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  KWO_STRING *names = nullptr;
  KWO_MEMINT count = 0;
  if (n >= 1) {
    KWO_VARIABLE *v = plain[0];
    if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
    if (v->flags & VAR_ARRAY) {
      names = reinterpret_cast<KWO_STRING *>(v->value.arr->data);
      count = v->value.arr->n_elts;
    } else {
      names = &v->value.str;
      count = 1;
    }
  }
  if (kw.special) {
    if (kw.functions || kw.exclusive) KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP);
    static const struct { const char *name; unsigned bit; } feats[] = {
        {"EXECUTE", KWO_LANGFEATURE_EXECUTE},
        {"CALL_FUNCTION", KWO_LANGFEATURE_CALL_FUNCTION},
        {"CALL_METHOD", KWO_LANGFEATURE_CALL_METHOD},
        {"CALL_PROCEDURE", KWO_LANGFEATURE_CALL_PROCEDURE}};
    for (KWO_MEMINT i = 0; i < count; ++i) {
      if (names[i].slen <= 0) continue;
      std::string up = kwo_reg_upcase(names[i].s);
      for (auto &f : feats) {
        if (up == f.name) {
          if (kw.disable) KWO_InterpDisabledFeatures |= f.bit; else KWO_InterpDisabledFeatures &= ~f.bit;
        }
      }
    }
    return;
  }
  int flags = (kw.disable ? KWO_SYSRTN_ENABLE_DISABLE : 0) | (kw.exclusive ? KWO_SYSRTN_ENABLE_EXCLUSIVE : 0);
  KWO_SysRtnEnable(kw.functions ? 1 : 0, names, static_cast<int>(count), flags, nullptr);
}

namespace {

void iobuf_reset(int, KWO_VARIABLE *[], char *) { KWO_IOBufReset(); }

// The test procedures other than the keyword tests, which the keyword
// processor registers together with their structures.
KWO_SYSFUN_DEF2 test_procedures[] = {
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(iobuf_reset), "IOBUF_RESET", 0, 0, 0x80, nullptr},
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(KWO_RBtreeEnsureFull), "RBTREE_ENSURE_FULL", 0, 0, 0x80, nullptr},
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(KWO_StregexResetCache), "STREGEX_RESET_CACHE", 0, 0, 0x80, nullptr},
    {reinterpret_cast<KWO_SYSRTN_GENERIC>(KWO_Watchdog), "WATCHDOG", 1, 1, 0x80, nullptr},
};

}  // namespace

extern "C" int KWO_SysRtnRegisterTestRoutines(void) {
  return KWO_SysRtnAdd(test_procedures, 0, sizeof test_procedures / sizeof test_procedures[0]);
}
