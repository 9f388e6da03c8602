// The cache of shared libraries opened by name at run time: one record per
// path, the kinds of user that hold it, the symbols looked up in it, and a
// mark for paths that failed to load and are not to be tried again.
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/modules.h"

namespace {

KWO_LINK_POOL g_pool = KWO_LINK_POOL_INIT;
// Serves only to give each symbol tree a name of its own: "DL symtree #0", "DL symtree #1" and so
// on.
int g_symtree_count = 0;  // symbol trees made since start-up

// Stored in place of a record: the library at that path failed to load.
char g_fail_mark_obj;
// Compared by address and not a record, so code that takes values from the tree must test for it
// before it reads any field.
void *const kFailMark = &g_fail_mark_obj;

const struct {
  int bit;
  const char *name;
} kUserNames[] = {{KWO_SHLIB_USER_INTERNAL, "KWO Internal"},
                  {KWO_SHLIB_USER_CALL_EXTERNAL, "CALL_EXTERNAL"},
                  {KWO_SHLIB_USER_LINKIMAGE, "LINKIMAGE"},
                  {KWO_SHLIB_USER_DG_DRIVER, "Direct Graphics Driver"},
                  {KWO_SHLIB_USER_DLM, "Dynamically Loadable Module"}};

// Makes sure the tree exists, so callers need no initialisation order.
KWO_RBTREE *libs() {
  if (!KWO_RBtreeSharableLibraries) KWO_RBtreeInitCore();
  return KWO_RBtreeSharableLibraries;
}

// The loader's text for the last failure (dlerror), or a fallback.
std::string loader_error() {
  // dlerror returns the text once and then forgets it, so this must run right after the failure
  // and before any other loader call.
  const char *e = dlerror();
  return e ? e : "unknown error";
}

// "%NSystem error %s." formatted without printing.
std::string syserr_text(const char *text, ...) {
  KWO_MSG_ERRSTATE es;
  std::memset(&es, 0, sizeof es);
  va_list ap;
  // text only anchors the argument list; the arguments after it fill the format of KWO_M_SYSERR.
  va_start(ap, text);
  va_list ap2;
  va_copy(ap2, ap);
  va_end(ap);
  KWO_MessageFormatErrstate(nullptr, KWO_M_SYSERR, 0, 0, MSG_SUPPRESS, 0, 0, &ap2, 0, nullptr, &es);
  va_end(ap2);
  return es.msg;
}

// symbols is a tree only if symtree is set; otherwise it is the identifier of the last symbol and
// must not be destroyed. The tree of libraries still refers to the record, so a caller that has
// inserted it must replace that entry.
void drop_record(KWO_SHARABLE_LIB *rec) {
  if (rec->symtree && rec->symbols) KWO_RBtreeDestroy(static_cast<KWO_RBTREE *>(rec->symbols), nullptr, nullptr);
  rec->symbols = nullptr;
  KWO_LinkNodeFree(&g_pool, rec, sizeof(KWO_SHARABLE_LIB));
}

}  // namespace

extern "C" {

// Finds or loads the library, then finds the symbol, and returns null for any failure. A message
// appears only with KWO_SHLIB_F_REPORT.
void *KWO_SharableLibLookup(int user, int flags, const char *path, const char *symbol, int action,
                            KWO_SHARABLE_LIB **out_rec) {
  if (!path || !symbol) return nullptr;
  bool report = flags & KWO_SHLIB_F_REPORT;
  int act = report ? action : (MSG_INFO | KWO_MSG_ATTR_NOPRINT);
  KWO_IDENT *pid = KWO_IdentHash(path, 0, 0, act, nullptr);
  if (!pid) return nullptr;
  KWO_RBTREE *tree = libs();
  void *found = KWO_RBtreeSearch_ID(tree, pid);
  if (found == kFailMark) {
    // The path is not opened again, so there is no loader text to add.
    if (report) KWO_Message(KWO_M_DYNAMIC_LINKER, action, symbol, path, "");
    return nullptr;
  }
  auto *rec = static_cast<KWO_SHARABLE_LIB *>(found);
  if (!rec) {
    rec = static_cast<KWO_SHARABLE_LIB *>(
        KWO_LinkNodeAlloc(&g_pool, 25, sizeof(KWO_SHARABLE_LIB), "caching DLL", act, nullptr));
    if (!rec) return nullptr;
    std::memset(rec, 0, sizeof *rec);
    rec->path = pid;
    if (flags & KWO_SHLIB_F_SYMTREE) {
      char name[32];
      std::snprintf(name, sizeof name, "DL symtree #%d", g_symtree_count++);
      rec->symbols = KWO_RBtreeInit(name, 0, act, nullptr);
      if (!rec->symbols) {
        KWO_LinkNodeFree(&g_pool, rec, sizeof *rec);
        return nullptr;
      }
      rec->symtree = 1;
    }
    if (!KWO_RBtreeInsert_ID(tree, pid, rec, nullptr, act, nullptr)) {
      drop_record(rec);
      return nullptr;
    }
  }
  std::string why;
  if (!rec->handle) {
    // Clears an older error, so that the text read after a failure belongs to this call.
    dlerror();
    // RTLD_NOW makes unresolved references fail here and not later in the middle of a call.
    rec->handle = dlopen(path, RTLD_NOW | ((flags & KWO_SHLIB_F_GLOBAL) ? RTLD_GLOBAL : RTLD_LOCAL));
    if (!rec->handle) {
      why = loader_error();
      drop_record(rec);
      // The entry still points at the record just freed and has to be overwritten. The mark blocks
      // further attempts, while null lets the next lookup start afresh.
      KWO_RBtreeInsert_ID(tree, pid, (flags & KWO_SHLIB_F_MARKFAIL) ? kFailMark : nullptr, nullptr, MSG_RET,
                          nullptr);
      rec = nullptr;
    }
  }
  if (rec) {
    if (out_rec) *out_rec = rec;
    // Set before the symbol is looked up, so the user holds the library even if the symbol turns
    // out to be missing.
    rec->users = static_cast<uint16_t>(rec->users | user);
    KWO_IDENT *sid = KWO_IdentHash(symbol, 0, 0, act, nullptr);
    if (!sid) return nullptr;
    if (rec->symtree) {
      void *addr = KWO_RBtreeSearch_ID(static_cast<KWO_RBTREE *>(rec->symbols), sid);
      if (addr) return addr;
    } else if (rec->symbols == sid && rec->last_symbol) {
      return rec->last_symbol;
    }
    dlerror();
    void *addr = dlsym(rec->handle, symbol);
    if (addr) {
      if (rec->symtree) {
        KWO_RBtreeInsert_ID(static_cast<KWO_RBTREE *>(rec->symbols), sid, addr, nullptr, act, nullptr);
      } else {
        rec->symbols = sid;
        rec->last_symbol = addr;
      }
      return addr;
    }
    why = loader_error();
  }
  if (!report) return nullptr;
  std::string sys = syserr_text("", why.c_str());
  KWO_Message(KWO_M_DYNAMIC_LINKER, action, symbol, path, sys.c_str());
  return nullptr;
}

// Returns 1 only if the library was closed and its record is gone; after a 0 the record remains
// valid.
int KWO_SharableLibUnload(int users, int flags, KWO_SHARABLE_LIB *rec, int action) {
  if (!rec || rec == kFailMark) return 0;
  std::string reason;
  // For a library held by CALL_EXTERNAL and LINKIMAGE, an unload for LINKIMAGE leaves
  // CALL_EXTERNAL here, and the call is refused with that name.
  int others = rec->users & ~users;
  if (others) {
    reason = "still in use by ";
    bool first = true;
    for (const auto &u : kUserNames) {
      if (!(others & u.bit)) continue;
      if (!first) reason += ", ";
      reason += u.name;
      first = false;
    }
    if (reason.size() > 127) reason.resize(127);
  } else {
    dlerror();
    // Has to come before dlclose, while the library's code is still mapped.
    if (rec->handle) KWO_ExitRunInLibrary(rec->handle);
    if (rec->handle && dlclose(rec->handle) != 0) {
      reason = loader_error();
    } else {
      // Saved first, because drop_record frees the record that holds it.
      KWO_IDENT *pid = rec->path;
      drop_record(rec);
      KWO_RBtreeInsert_ID(libs(), pid, nullptr, nullptr, MSG_RET, nullptr);
      return 1;
    }
  }
  if (flags & KWO_SHLIB_F_REPORT)
    KWO_Message(KWO_M_DLINK_UNLOADERR, action, "DLL", rec->path ? rec->path->name : "", reason.c_str());
  return 0;
}

void KWO_SharableLibResetHooks(void) {
  // The hooks run foreign code, so the records are collected first and no hook is called during
  // the walk through the tree.
  std::vector<KWO_SHARABLE_LIB *> recs;
  KWO_RBtreeTraverse_ID(libs(), &recs, [](KWO_IDENT *, void *v, void *u) -> int {
    auto *r = static_cast<KWO_SHARABLE_LIB *>(v);
    if (r && v != kFailMark && (r->users & KWO_SHLIB_USER_DLM))
      static_cast<std::vector<KWO_SHARABLE_LIB *> *>(u)->push_back(r);
    return 1;
  });
  for (KWO_SHARABLE_LIB *r : recs) {
    // No report flag: a library without this hook is normal and passes silently.
    void *fn = KWO_SharableLibLookup(KWO_SHLIB_USER_DLM, 0, r->path->name, "KWO_ResetSession", MSG_RET, nullptr);
    if (fn) reinterpret_cast<KWO_DLM_RESET_FUNC>(fn)();
  }
}

void KWO_SharableLibUnloadAll(void) {
  std::vector<KWO_IDENT *> marks;
  std::vector<KWO_SHARABLE_LIB *> recs;
  struct Ctx {
    std::vector<KWO_IDENT *> *marks;
    std::vector<KWO_SHARABLE_LIB *> *recs;
  } ctx{&marks, &recs};
  KWO_RBtreeTraverse_ID(libs(), &ctx, [](KWO_IDENT *key, void *v, void *u) -> int {
    auto *c = static_cast<Ctx *>(u);
    if (v == kFailMark) {
      c->marks->push_back(key);
    } else if (v) {
      auto *r = static_cast<KWO_SHARABLE_LIB *>(v);
      // Libraries with any other kind of user, such as a graphics driver, stay loaded.
      const int mask = KWO_SHLIB_USER_CALL_EXTERNAL | KWO_SHLIB_USER_LINKIMAGE | KWO_SHLIB_USER_DLM;
      if ((r->users & mask) && !(r->users & ~mask)) c->recs->push_back(r);
    }
    return 1;
  });
  // Clearing the marks allows another try at paths that failed before. This and the unloading
  // change the tree, so both wait until the walk is over.
  for (KWO_IDENT *k : marks) KWO_RBtreeInsert_ID(libs(), k, nullptr, nullptr, MSG_RET, nullptr);
  for (KWO_SHARABLE_LIB *r : recs)
    KWO_SharableLibUnload(KWO_SHLIB_USER_CALL_EXTERNAL | KWO_SHLIB_USER_LINKIMAGE | KWO_SHLIB_USER_DLM,
                          KWO_SHLIB_F_REPORT, r, MSG_RET);
}

}  // extern "C"
