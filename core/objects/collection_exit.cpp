// The process's end: the main program's variables are dropped so that the
// CLEANUP methods of the objects they hold run. A collection whose class
// keeps the built-in CLEANUP only frees memory, and so does a pointer: when
// the heap holds no other object, nothing of its release can be seen, and it
// is left to the process's end (releasing 10^5 restored hashes one by one was
// a fifth of a short session's time).
#include <utility>
#include <vector>

#include "kwo.h"
#include "kwo/heap.h"
#include "kwo/objects.h"
#include "kwo/registry.h"
#include "objects/heap_int.h"
#include "runtime/longjump.h"

namespace {

using Seen = std::vector<std::pair<KWO_STRUCTDEF *, bool>>;

// True for an object whose class resolves CLEANUP to the built-in one of
// HASH or LIST (answered once a class).
bool unseen_release(KWO_HEAPVAR *hv, Seen &seen) {
  const KWO_VARIABLE &v = hv->value;
  if (v.type != TYP_STRUCT || !(v.flags & VAR_STRUCT) || !v.value.s.sdef) return false;
  KWO_STRUCTDEF *def = v.value.s.sdef;
  for (const auto &s : seen)
    if (s.first == def) return s.second;
  bool unseen = false;
  KWO_OBJDEF *cls = def->object;
  if (cls && (KWO_ObjContainsClassByStr(cls, "HASH", 4, 1, MSG_RET) == 1 ||
              KWO_ObjContainsClassByStr(cls, "LIST", 4, 1, MSG_RET) == 1)) {
    KWO_SYSFUN_DEF2 *hash = KWO_SysRtnLookupStr(0, "HASH::CLEANUP");
    KWO_SYSFUN_DEF2 *list = KWO_SysRtnLookupStr(0, "LIST::CLEANUP");
    try {
      KWO_IDENT *cleanup = KWO_IdentHash("CLEANUP", 0, 0, MSG_LONGJMP, nullptr);
      int builtin = 0;
      auto *r = static_cast<KWO_SYSFUN_DEF2 *>(KWO_ObjMethodResolve(&hv->value, cls, cleanup, 0, &builtin, nullptr));
      unseen = r && builtin && !(r->flags & KWO_SYSFUN_DEF_F_NOTDONE) &&
               ((hash && r->funct_addr == hash->funct_addr) || (list && r->funct_addr == list->funct_addr));
    } catch (kwo::LongJump &) {
      unseen = false;  // a method file that fails to compile: the usual release says so
    }
  }
  seen.emplace_back(def, unseen);
  return unseen;
}

}  // namespace

extern "C" void KWO_HeapLeaveAtExit(void) {
  kwo_heap::Table &t = kwo_heap::table();
  if (!t.buckets) return;
  Seen seen;
  for (KWO_MEMINT b = 0; b < t.size; ++b)
    for (KWO_HEAPVAR *hv = t.buckets[b]; hv; hv = hv->next)
      if ((hv->flags & KWO_HV_OBJECT) && !unseen_release(hv, seen)) return;
  kwo_heap::set_counting(false);
}
