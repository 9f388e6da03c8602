// LIST::ADD with a value and COUNT() of a LIST or a HASH (and their
// subclasses that keep the built-in) done on the store itself. A call that
// would fail goes the general way, which reports it as the built-in does.
#include "collections/direct_method.h"

#include <cstring>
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

// A built-in with a direct form: the routine the class registers, the call
// it serves (kind 0 procedure, 1 function, with argc positional arguments)
// and the store field it works on.
struct Entry {
  const char *routine;
  int kind;
  int argc;
  const char *field;
  bool (*run)(KWO_LONG64, KWO_VARIABLE **, KWO_VARIABLE **);
  const KWO_SYSFUN_DEF2 *rec = nullptr;
};

Entry g_entries[] = {
    {"LIST::ADD", 0, 2, "_LISTHANDLE", list_add_run},
    {"LIST::COUNT", 1, 1, "_LISTHANDLE", list_count_run},
    {"HASH::COUNT", 1, 1, "_HASHHANDLE", hash_count_run},
};

}  // namespace

bool direct_method(const KWO_SYSFUN_DEF2 *sys, KWO_STRUCTDEF *sdef, int argc, bool fn, DirectMethod *out) {
  if (!sys || !sdef) return false;
  for (Entry &e : g_entries) {
    if (e.kind != (fn ? 1 : 0) || e.argc != argc) continue;
    if (!e.rec) e.rec = KWO_SysRtnLookupStr(e.kind, e.routine);
    if (!e.rec || e.rec->funct_addr != sys->funct_addr) continue;
    KWO_MEMINT off = KWO_StructTagInfoByName(sdef, e.field, MSG_RET, nullptr);
    if (off < 0) return false;
    *out = {e.run, off};
    return true;
  }
  return false;
}

}  // namespace kwo_coll
