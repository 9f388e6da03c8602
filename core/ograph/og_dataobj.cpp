// KWOgrData: vertex data that several graphics share. The data object is a
// container whose entries are its users, entered without a counted
// reference so that it never keeps a graphic alive; the last user to leave
// deletes it with its data.
#include <cstring>
#include <set>
#include <vector>

#include "kwo/collections.h"
#include "kwo/og_data.h"
#include "og_util.h"

namespace {

// Bits of a graphic's GRAPHICFLAGS word.
constexpr KWO_LONG kGraphicDirty = 0x4;
constexpr KWO_LONG kGraphicDataDirty = 0x10;

// Data objects inside their cleanup: a user destroyed by it that leaves
// must not delete the object under its own cleanup.
std::set<KWO_HVID> g_dying;

std::vector<KWO_HVID> users_of(KWO_HEAPVAR *d);

// A restored data object's entries came back with a count on their users,
// which the entries of a live one never hold: the first use gives it back.
void settle(KWO_HEAPVAR *d) {
  if (!(d->flags & KWO_HV_RESTORED)) return;
  d->flags &= ~static_cast<uint32_t>(KWO_HV_RESTORED);
  for (KWO_HVID u : users_of(d))
    if (KWO_HeapVarHashFind(u)) KWO_HeapDecrRefCount(&u, 1);
}

KWO_HEAPVAR *data_object(KWO_HVID id) {
  KWO_HEAPVAR *d = KWO_ogIsA(id, "KWOGRDATA") ? KWO_ogObject(id) : nullptr;
  if (d) settle(d);
  return KWO_ogObject(id) ? d : nullptr;
}

KWO_HVID *pdata_of(KWO_HEAPVAR *d) { return og::ref(d, "PDATA"); }
KWO_HVID *data_field(KWO_HEAPVAR *g) { return og::ref(g, "GRAPHIC_DATA_OBJECT"); }

// The users of a data object in entry order.
std::vector<KWO_HVID> users_of(KWO_HEAPVAR *d) {
  struct Node {
    KWO_HVID pnext;
    KWO_HVID oobj;
    KWO_LONG flags;
  };
  std::vector<KWO_HVID> out;
  KWO_containerWalk(
      d,
      [](void *n, void *u) {
        static_cast<std::vector<KWO_HVID> *>(u)->push_back(static_cast<Node *>(n)->oobj);
        return 2;  // the users' own contents are not ours
      },
      &out);
  return out;
}

void delete_pdata(KWO_HEAPVAR *d) {
  KWO_HVID *p = pdata_of(d);
  KWO_HVID id = *p;
  *p = 0;
  if (id && KWO_HeapVarHashFind(id)) KWO_HeapVarDelete(id, nullptr, 0);
}

// A pointer heap variable holding value, moved or copied; null when it
// cannot be made (with action MSG_RET).
KWO_HEAPVAR *hold(KWO_VARIABLE *value, int move, int action) {
  bool take = move || (value->flags & VAR_TEMPORARY);
  return KWO_HeapVarNew(TYP_POINTER, value, take ? KWO_HVNEW_MOVE : 0, action);
}

KWO_VARIABLE objref_cell(KWO_HVID id) {
  KWO_VARIABLE v{};
  v.type = TYP_OBJREF;
  v.value.hvid = id;
  return v;
}

// A new, initialised data object held by the graphic's field (which takes
// the creation reference); the graphic is its first user.
KWO_HVID new_data(KWO_HEAPVAR *graphic, KWO_VARIABLE *value, int move) {
  KWO_VARIABLE *name = KWO_StrToSTRING("KWOGRDATA");
  KWO_HEAPVAR *d = KWO_ObjNewCreateBaseVar(name);
  KWO_Deltmp(name);
  KWO_HVID id = d->id;
  *data_field(graphic) = id;
  int ok = 0;
  try {
    ok = igDataInit(d, value, move, MSG_LONGJMP, nullptr);
  } catch (...) {
    *data_field(graphic) = 0;
    if (KWO_HeapVarHashFind(id)) KWO_HeapVarDelete(id, nullptr, 0);
    throw;
  }
  if (!ok) {
    *data_field(graphic) = 0;
    if (KWO_HeapVarHashFind(id)) KWO_HeapVarDelete(id, nullptr, 0);
    return 0;
  }
  return igDataAddGraphic(id, graphic->id);
}

// The graphic leaves its data object and lets go of the field's reference.
void detach(KWO_HEAPVAR *graphic) {
  KWO_HVID *field = data_field(graphic);
  KWO_HVID old = *field;
  if (!old) return;
  // Leave first: the field's reference may be the last one on the object.
  igDataRemoveGraphic(old, graphic->id);
  KWO_ogSetRef(data_field(graphic), 0);
}

}  // namespace

extern "C" {

void igDataMarkUserDirty(KWO_HEAPVAR *graphic) {
  if (!graphic || !KWO_ogIsA(graphic->id, "KWOGRGRAPHIC")) return;
  *og::lng(graphic, "GRAPHICFLAGS") |= kGraphicDirty | kGraphicDataDirty;
}

KWO_HVID igGraphicSetData(KWO_HEAPVAR *graphic, KWO_VARIABLE *value, int move) {
  if (KWO_HEAPVAR *d = data_object(*data_field(graphic))) {
    igDataStore(d->id, graphic->id, value, move);
    return igDataGetDataId(d->id);
  }
  *data_field(graphic) = 0;  // a dead id is no data object
  return new_data(graphic, value, move);
}

KWO_HVID igGraphicNewData(KWO_HEAPVAR *graphic, KWO_VARIABLE *value, int move) {
  detach(graphic);
  return new_data(graphic, value, move);
}

KWO_HVID igGraphicShareData(KWO_HEAPVAR *graphic, KWO_HEAPVAR *other) {
  // Refused before the graphic lets go of its own data, which a refusal keeps.
  KWO_HEAPVAR *d = other ? data_object(*data_field(other)) : nullptr;
  if (!d) KWO_Message(KWO_M_GR2_NOSHAREAVAIL, MSG_LONGJMP);
  KWO_HVID did = d->id;
  if (*data_field(graphic) != did) {
    // Hold the shared object while the graphic leaves its old one.
    KWO_HeapIncrRefCount(&did, 1);
    detach(graphic);
    *data_field(graphic) = did;
    igDataAddGraphic(did, graphic->id);
  }
  igDataMarkUserDirty(graphic);
  return igDataGetDataId(did);
}

void igGraphicNotifyDataSharers(KWO_HEAPVAR *graphic) {
  if (KWO_HEAPVAR *d = data_object(*data_field(graphic))) igDataNotifyUsers(d, graphic->id);
}

void igDataRemoveGraphic(KWO_HVID data, KWO_HVID graphic) {
  if (!graphic || !KWO_HeapVarHashFind(graphic)) return;
  KWO_HEAPVAR *d = data_object(data);
  if (!d) return;
  if (igContainerHolds(data, KWO_HeapVarHashFind(graphic))) {
    // The entry holds no count; give REMOVE the one it releases.
    KWO_HeapIncrRefCount(&graphic, 1);
    KWO_VARIABLE self = objref_cell(data), obj = objref_cell(graphic);
    KWO_VARIABLE *argv[2] = {&self, &obj};
    KWO_ContainerRemove(2, argv, nullptr);
  }
  d = data_object(data);
  if (!d || *og::lng(d, "NLIST") != 0 || g_dying.count(data)) return;
  delete_pdata(d);
  KWO_kwoContainerCleanup(d, MSG_LONGJMP, nullptr);
  if (KWO_HeapVarHashFind(data)) KWO_HeapVarDelete(data, nullptr, 0);
}

int igDataInit(KWO_HEAPVAR *data, KWO_VARIABLE *value, int move, int action, KWO_MSG_ERRSTATE *errstate) {
  (void)action;
  (void)errstate;
  // The container's own start cannot fail for a record that exists.
  if (!data || !KWO_kwoContainerInit(data)) return 0;
  // The container's start marks the object as restored; a new one is not.
  data->flags &= ~static_cast<uint32_t>(KWO_HV_RESTORED);
  KWO_HEAPVAR *p = hold(value, move, MSG_RET);
  if (!p) {
    igDataCleanup(data, MSG_INFO, nullptr);
    return 0;
  }
  *pdata_of(data) = p->id;
  *og::i16(data, "KWOGRDATAVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  return 1;
}

KWO_HVID igDataAddGraphic(KWO_HVID data, KWO_HVID graphic) {
  KWO_HEAPVAR *d = data_object(data);
  if (!d) return 0;
  kwoContainerInsert(KWO_ogTag(d, "KWO_CONTAINER_TOP"), graphic, *og::lng(d, "NLIST"), nullptr);
  // Users are not kept alive by the data they use.
  KWO_HeapDecrRefCount(&graphic, 1);
  return *pdata_of(d);
}

void igDataStore(KWO_HVID data, KWO_HVID skip, KWO_VARIABLE *value, int move) {
  KWO_HEAPVAR *d = data_object(data);
  if (!d) return;
  KWO_HEAPVAR *fresh = hold(value, move, MSG_LONGJMP);
  KWO_HEAPVAR *cur = *pdata_of(d) ? KWO_HeapVarHashFind(*pdata_of(d)) : nullptr;
  if (cur) {
    // PDATA keeps its id: the values change places and the old one goes.
    std::swap(cur->value, fresh->value);
    KWO_HeapVarDelete(fresh->id, nullptr, 0);
  } else {
    *pdata_of(d) = fresh->id;
  }
  igDataNotifyUsers(d, skip);
}

void igDataNotifyUsers(KWO_HEAPVAR *data, KWO_HVID skip) {
  for (KWO_HVID u : users_of(data))
    if (u != skip) igDataMarkUserDirty(KWO_ogObject(u));
}

KWO_HVID igDataGetDataId(KWO_HVID data) {
  KWO_HEAPVAR *d = data_object(data);
  return d ? *pdata_of(d) : 0;
}

int igDataCleanup(KWO_HEAPVAR *data, int action, KWO_MSG_ERRSTATE *errstate) {
  if (!data) return 0;
  settle(data);
  KWO_HVID id = data->id;
  g_dying.insert(id);
  struct Done {
    KWO_HVID id;
    ~Done() { g_dying.erase(id); }
  } done{id};
  delete_pdata(data);
  // The entries hold no count, while the container's cleanup releases one
  // per entry before it destroys the entry's object.
  for (KWO_HVID u : users_of(data))
    if (KWO_HeapVarHashFind(u)) KWO_HeapIncrRefCount(&u, 1);
  return KWO_kwoContainerCleanup(data, action, errstate);
}

}  // extern "C"

namespace {

void data_cleanup(int, KWO_VARIABLE *argv[], char *) { igDataCleanup(KWO_ogSelf(argv[0]), MSG_LONGJMP, nullptr); }

KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(data_cleanup), "KWOGRDATA::CLEANUP", 1, 1, 0, nullptr},
};

}  // namespace

void og_dataobj_init() {
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
