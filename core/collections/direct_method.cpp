// LIST::ADD with a value and COUNT() of a LIST or a HASH (and their
// subclasses that keep the built-in) done on the store itself. A call that
// would fail goes the general way, which reports it as the built-in does.
#include "collections/direct_method.h"

#include <cstdint>
#include <new>
#include <stdexcept>

#include "objects/collection_store.h"

namespace kwo_coll {

void append_argument(stdListObj *s, KWO_VARIABLE *v) {
  bool take = (v->flags & VAR_TEMPORARY) && (v->flags & (VAR_ARRAY | VAR_STRUCT)) &&
              !(v->flags & (VAR_CONSTANT | VAR_FILE));
  s->Append(v, take);
}

namespace {

bool list_add_run(KWO_LONG64 store, KWO_VARIABLE **args, KWO_VARIABLE **) {
  // A list at its longest or memory running out leaves the list as it was.
  try {
    append_argument(reinterpret_cast<stdListObj *>(store), args[1]);
  } catch (const std::length_error &) {
    return false;
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

bool list_count_run(KWO_LONG64 store, KWO_VARIABLE **, KWO_VARIABLE **result) {
  *result = count_value(reinterpret_cast<stdListObj *>(store)->count());
  return true;
}

bool hash_count_run(KWO_LONG64 store, KWO_VARIABLE **, KWO_VARIABLE **result) {
  *result = count_value(reinterpret_cast<stdHashObj *>(store)->Count());
  return true;
}

}  // namespace

DirectMethod g_direct_methods[] = {
    {"LIST::ADD", 0, 2, "_LISTHANDLE", list_add_run, nullptr},
    {"LIST::COUNT", 1, 1, "_LISTHANDLE", list_count_run, nullptr},
    {"HASH::COUNT", 1, 1, "_HASHHANDLE", hash_count_run, nullptr},
};

int direct_method(const KWO_SYSFUN_DEF2 *sys, KWO_STRUCTDEF *sdef, int argc, bool fn, int32_t *handle) {
  if (!sys || !sdef) return 0;
  int n = 0;
  for (DirectMethod &e : g_direct_methods) {
    n++;
    if (e.kind != (fn ? 1 : 0) || e.argc != argc) continue;
    if (!e.routine) e.routine = KWO_SysRtnLookupStr(e.kind, e.name);
    if (e.routine != sys) continue;
    KWO_MEMINT off = KWO_StructTagInfoByName(sdef, e.field, MSG_RET, nullptr);
    if (off < 0 || off > INT32_MAX) return 0;
    *handle = static_cast<int32_t>(off);
    return n;
  }
  return 0;
}

}  // namespace kwo_coll
