// Queries a development environment embedding the core makes about routines,
// frames, profiling and the command history. They never long-jump.
#include <cstring>
#include <string>

#include "kwo/compiler.h"
#include "kwo/debug.h"
#include "kwo/exec.h"
#include "kwo/interp.h"
#include "kwo/runtime.h"
#include "kwo/strings.h"
#include "kwo/structs.h"
#include "kwo/values.h"
#include "wintoolkit/gview_desktop.h"

namespace {
constexpr int kMaxHistory = 500;
constexpr uint32_t kSysProfiled = 0x10;
constexpr uint32_t kUserProfiled = 0x100;

// A null or empty name gives null without a lookup. KWO_IsModuleProfiled turns that null into the
// answer 0.
KWO_IDENT *find_ident(const char *name) {
  if (!name || !*name) return nullptr;
  return KWO_IdentHash(name, (int)std::strlen(name), KWO_IDENT_UPCASE | KWO_IDENT_FIND, MSG_SUPPRESS, nullptr);
}
}  // namespace

int KWO_FindDefinition(const char *name, const char **path, int *line) {
  try {
    return KWO_RoutineSourceLocation(name, path, line);
  } catch (...) {
    return 0;
  }
}

// Looks the name up in upper case, working on a copy so the caller's text stays untouched: "plot"
// is asked for as "PLOT". A null name or an exception gives -1.
int KWO_FindRoutine(const char *name) {
  if (!name) return -1;
  try {
    std::string up(name);
    for (char &c : up) c = (char)std::toupper((unsigned char)c);
    return KWO_ChromaType(up.c_str());
  } catch (...) {
    return -1;
  }
}

// The X id of the topmost visible top-level window while windows are shown,
// graphics windows included; null without a display.
void *KWO_FindWindow(void) {
  const KWO_GUI_DESKTOP *d = KWO_GuiDesktop();
  // A missing desktop table, an unset top_window entry and an id of 0 all end as a null pointer.
  const uint64_t id = d && d->top_window ? d->top_window() : 0;
  return reinterpret_cast<void *>(static_cast<uintptr_t>(id));
}

// Returns a newly allocated array holding copies of the commands, which then belongs to the
// caller. The count is zeroed first, so each path that returns null leaves it at 0.
KWO_STRING *KWO_GetCmdHistory(int *count) {
  if (count) *count = 0;
  try {
    KWO_VARIABLE *v = KWO_RbufGetCommands(0);
    struct Del {
      KWO_VARIABLE *v;
      // The guard releases the temporary on every exit, early returns and exceptions included. The
      // strings at src die with it, so they have to be copied out before returning.
      ~Del() { KWO_Deltmp(v); }
    } del{v};
    const KWO_STRING *src = reinterpret_cast<KWO_STRING *>(v->value.arr->data);
    // Counting stops at the first empty entry, at the end of the array or at kMaxHistory. Lengths
    // 5, 3, 0, 7 give n = 2, and the entry after the gap is not returned.
    int n = 0;
    while (n < v->value.arr->n_elts && n < kMaxHistory && src[n].slen > 0) ++n;
    if (n == 0) return nullptr;
    auto *out = static_cast<KWO_STRING *>(KWO_MemAllocMSG_RET(sizeof(KWO_STRING) * (size_t)n, "command history"));
    if (!out) return nullptr;
    std::memset(out, 0, sizeof(KWO_STRING) * (size_t)n);
    for (int i = 0; i < n; ++i) {
      if (!KWO_StrStoreErrstate(&out[i], 0, src[i].s, "command history", MSG_RET, nullptr)) {
        // Undoes a partial copy: if the store fails at i = 2, entries 0 and 1 are deleted before
        // the array itself is freed.
        for (int k = 0; k < i; ++k) KWO_StrDelete(&out[k], 1);
        KWO_MemFree(out);
        return nullptr;
      }
    }
    if (count) *count = n;
    return out;
  } catch (...) {
    return nullptr;
  }
}

KWO_FRAME *KWO_GetExecFrame(void) { return KWO_FrameCurrent; }

PROBLK *KWO_GetExecProc(void) { return KWO_FrameCurrent ? KWO_FrameCurrent->routine : nullptr; }

int KWO_GetSourceFilename(KWO_FRAME *frame, char *path, int size, int *line) {
  if (!frame || !path || size <= 0) return 0;
  try {
    UCHAR *rec = nullptr;
    return KWO_DebugSourceFilePrint(frame, path, size, &rec, line);
  } catch (...) {
    return 0;
  }
}

// A nonzero system selects the system trees, otherwise the user trees are searched. Functions come
// first and procedures are tried only if no function matched, so for a name present in both, the
// function's flag decides.
int KWO_IsModuleProfiled(const char *name, int system) {
  try {
    KWO_IDENT *id = find_ident(name);
    if (!id) return 0;
    if (system) {
      KWO_SYSFUN_DEF2 *r = nullptr;
      if (KWO_RBtreeSystemFunctions) r = static_cast<KWO_SYSFUN_DEF2 *>(KWO_RBtreeSearch_ID(KWO_RBtreeSystemFunctions, id));
      if (!r && KWO_RBtreeSystemProcedures)
        r = static_cast<KWO_SYSFUN_DEF2 *>(KWO_RBtreeSearch_ID(KWO_RBtreeSystemProcedures, id));
      return r && (r->flags & kSysProfiled) ? 1 : 0;
    }
    PROBLK *r = nullptr;
    if (KWO_RBtreeUserFunctions) r = static_cast<PROBLK *>(KWO_RBtreeSearch_ID(KWO_RBtreeUserFunctions, id));
    if (!r && KWO_RBtreeUserProcedures) r = static_cast<PROBLK *>(KWO_RBtreeSearch_ID(KWO_RBtreeUserProcedures, id));
    return r && (r->flags & kUserProfiled) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// The callback receives 0 as its user pointer for user routines and 1 for system routines. An
// exception ends the whole walk quietly, leaving the remaining trees unvisited.
void KWO_TraverseModulesTree(KWO_RBTREE_TRAVERSE_CB cb) {
  if (!cb) return;
  struct Walk {
    KWO_RBTREE *tree;
    intptr_t user;
  };
  const Walk walks[] = {{KWO_RBtreeUserFunctions, 0},
                        {KWO_RBtreeUserProcedures, 0},
                        {KWO_RBtreeSystemFunctions, 1},
                        {KWO_RBtreeSystemProcedures, 1}};
  try {
    for (const Walk &w : walks)
      if (w.tree && w.tree->n_entries > 0) KWO_RBtreeTraverse(w.tree, reinterpret_cast<void *>(w.user), cb);
  } catch (...) {
  }
}

int KWO_PrintToFileUnit(int unit, const char *text) {
  if (unit == -100 || !text) return 0;
  try {
    // Constant arguments, as PRINTF receives them from compiled code.
    KWO_VARIABLE u, t;
    std::memset(&u, 0, sizeof u);
    std::memset(&t, 0, sizeof t);
    u.type = TYP_LONG;
    u.flags = VAR_CONSTANT;
    u.value.l = unit;
    t.type = TYP_STRING;
    t.flags = VAR_CONSTANT;
    t.value.str.slen = (int32_t)std::strlen(text);
    // The variable borrows the caller's text without copying it, so text must stay valid until
    // KWO_PrintF returns.
    t.value.str.s = const_cast<char *>(text);
    KWO_VARIABLE *args[2] = {&u, &t};
    KWO_PrintF(2, args, nullptr);
    return 1;
  } catch (...) {
    return 0;  // the failure has been reported by the transfer
  }
}
