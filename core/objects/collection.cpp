// Start-up definitions of the collection classes and the registration of the
// container and collection methods.
#include <cstring>

#include "kwo.h"
#include "kwo/savecheck.h"
#include "objects/collection_save.h"
#include "objects/collection_store.h"
#include "objects/heap_fast.h"

namespace {

// Builds the structure definitions of the collection classes from tag tables at start-up and keeps
// them in g_defs, where the rest of the code recognises an object by comparing its definition.
// KWO_CollectionClassesInit has to run first, since until then g_defs holds nulls. An object's
// elements sit in a native store whose address is kept as an integer in its _LISTHANDLE or
// _HASHHANDLE field: builtin_store_field gives the place of that field, and search_native_store
// follows it to reach the heap references inside.
struct Tag {
  const char *name;
  int type;  // 0 with inherit: the name is a structure whose tags are copied in
  bool inherit;
};

#define T(n, t) {n, t, false}
#define INH(n) {n, 0, true}
const Tag kCollection[] = {INH("KWO_OBJECT"), {nullptr, 0, false}};
const Tag kList[] = {INH("COLLECTION"),     INH("KWO_CONTAINER"),     T("IDATAHEAD", TYP_ULONG),
                     T("_SR_PTR", TYP_POINTER), T("_LISTHANDLE", TYP_LONG64), {nullptr, 0, false}};
const Tag kHash[] = {INH("COLLECTION"),          T("TABLE_BITS", TYP_ULONG),   T("TABLE_SIZE", TYP_ULONG),
                     T("TABLE_COUNT", TYP_ULONG),  T("TABLE_REMOVE", TYP_ULONG), T("TABLE_FOREACH", TYP_ULONG),
                     T("TABLE_DATA", TYP_POINTER), T("FLAGS", TYP_ULONG),      T("_HASHHANDLE", TYP_LONG64),
                     T("_SR_PTR", TYP_POINTER),    T("KWO_HASHVERSION", TYP_INT), {nullptr, 0, false}};
const Tag kOrderedHash[] = {INH("HASH"), T("DATA_LIST", TYP_OBJREF), T("DATA_FOREACH", TYP_POINTER),
                            {nullptr, 0, false}};
const Tag kOrderedHashNode[] = {T("KEY", TYP_POINTER), T("VALUE", TYP_POINTER), {nullptr, 0, false}};
const Tag kDictionary[] = {INH("HASH"), {nullptr, 0, false}};
#undef T
#undef INH

struct ClassDesc {
  const char *name;
  const Tag *tags;
};
// A class comes after those it inherits from, so that their definitions exist when its own is
// made. The position is also the index into g_defs that kDefList, kDefHash and the others select,
// so a reordering must change both.
const ClassDesc kClasses[] = {{"COLLECTION", kCollection}, {"LIST", kList},
                              {"HASH", kHash},             {"ORDEREDHASH", kOrderedHash},
                              {"ORDEREDHASHNODE", kOrderedHashNode}, {"DICTIONARY", kDictionary}};
constexpr int kNumClasses = sizeof kClasses / sizeof kClasses[0];

KWO_STRUCTDEF *g_defs[kNumClasses];

}  // namespace

namespace kwo_coll {
KWO_STRUCTDEF *class_def(int which) { return which >= 0 && which < kNumClasses ? g_defs[which] : nullptr; }

// Gives a pointer into the object's own data, or null for an array, a null reference, a restored
// heap variable or another class. The definition is matched exactly, so an object of a derived
// class gets null here, though search_native_store accepts it.
KWO_LONG64 *builtin_store_field(KWO_VARIABLE *self, bool list) {
  if (self->type != TYP_OBJREF || (self->flags & VAR_NOT_SCALAR)) return nullptr;
  KWO_HEAPVAR *hv = self->value.hvid ? kwo_heap::find_fast(self->value.hvid) : nullptr;
  if (!hv || (hv->flags & (KWO_HV_RESTORED | KWO_HV_POINTER)) || !(hv->value.flags & VAR_STRUCT)) return nullptr;
  KWO_STRUCTDEF *def = hv->value.value.s.sdef;
  static KWO_MEMINT list_off = -1, hash_off = -1;
  if (list) {
    if (def != g_defs[kDefList]) return nullptr;
    if (list_off < 0) list_off = KWO_StructTagInfoByName(def, "_LISTHANDLE", MSG_RET, nullptr);
    return list_off < 0 ? nullptr : reinterpret_cast<KWO_LONG64 *>(hv->value.value.s.arr->data + list_off);
  }
  // HASH, ORDEREDHASH and DICTIONARY share the HASH part's layout.
  if (def != g_defs[kDefHash] && def != g_defs[kDefOrderedHash] && def != g_defs[kDefDictionary]) return nullptr;
  // The offset is taken from HASH itself, whichever of the three def is, so one cached value
  // serves them all; a failed look-up stays negative and is tried again on the next call.
  if (hash_off < 0) hash_off = KWO_StructTagInfoByName(g_defs[kDefHash], "_HASHHANDLE", MSG_RET, nullptr);
  return hash_off < 0 ? nullptr : reinterpret_cast<KWO_LONG64 *>(hv->value.value.s.arr->data + hash_off);
}
}  // namespace kwo_coll

extern "C" KWO_EXPORT void KWO_CollectionClassesInit(void) {
  // The stores' handles are addresses in this process: SAVE writes them as
  // 0 (RESTORE sets them itself).
  static const char *const list_handle[] = {"_LISTHANDLE", nullptr}, *const hash_handle[] = {"_HASHHANDLE", nullptr};
  static bool zero_added = false;
  if (!zero_added) {
    zero_added = true;
    KWO_SRAddSavedAsZero("LIST", list_handle);
    KWO_SRAddSavedAsZero("HASH", hash_handle);
  }
  for (int c = 0; c < kNumClasses; c++) {
    // Sixteen slots leave room for 15 entries and the zeroed terminator; HASH, the longest table,
    // uses 12 with it.
    KWO_TAGDEF tags[16];
    int n = 0;
    for (const Tag *t = kClasses[c].tags; t->name; t++, n++) {
      tags[n] = KWO_TAGDEF{};
      tags[n].name = const_cast<char *>(t->name);
      tags[n].type = reinterpret_cast<void *>(static_cast<uintptr_t>(t->type));
      tags[n].flags = t->inherit ? KWO_STD_INHERIT : 0;
    }
    tags[n] = KWO_TAGDEF{};
    KWO_STRUCTDEF *def = KWO_MakeStructInternal(kClasses[c].name, KWO_SDEF_PERMANENT, tags, MSG_EXIT);
    // A definition that already has its object part keeps it, so a second call inserts nothing.
    if (!def->object) def->object = KWO_ObjInsertDef(def->id, 0, nullptr, 1, MSG_EXIT);
    g_defs[c] = def;
  }
  // The container methods read the container part through a fixed layout.
  KWO_STRUCTDEF *cont = KWO_StructGetNamedDefByStr("KWO_CONTAINER");
  static const char *const kContTags[] = {"KWO_CONTAINER_TOP", "KWOCONTAINERVERSION", "PHEAD",
                                          "PTAIL",             "NLIST",               "KWO_CONTAINER_BOTTOM"};
  static const KWO_MEMINT kContOffsets[] = {0, 8, 12, 16, 20, 24};
  KWO_MEMINT top = cont ? KWO_StructTagInfoByName(cont, kContTags[0], MSG_RET, nullptr) : -1;
  // Offsets count from the first tag, so PTAIL must lie 16 bytes past KWO_CONTAINER_TOP. One
  // mismatch clears cont, which ends the loop and leads to the same MSG_EXIT message as an absent
  // structure.
  for (int i = 0; cont && i < 6; i++)
    if (KWO_StructTagInfoByName(cont, kContTags[i], MSG_RET, nullptr) - top != kContOffsets[i]) cont = nullptr;
  if (!cont) KWO_Message(KWO_M_INTERR, MSG_EXIT, "container structure layout");
}

void kwo_coll::search_native_store(KWO_HEAPVAR *hv, int mask, KWO_HEAPVAR_SEARCH_CB callback) {
  if (hv && (hv->flags & KWO_HV_NATIVE_FORM)) {
    // Not used since RESTORE: the entries kept for its first use.
    search_native_form(hv, mask, callback);
    return;
  }
  if (!hv || (hv->flags & KWO_HV_RESTORED) || !(hv->value.flags & VAR_STRUCT)) return;
  KWO_STRUCTDEF *def = hv->value.value.s.sdef;
  KWO_OBJDEF *cls = def ? def->object : nullptr;
  if (!cls) return;
  // Derived classes pass by name, and the handle's offset is then looked up in the object's own
  // definition, since added tags may move it.
  bool list = def == g_defs[kDefList] || KWO_ObjContainsClassByStr(cls, "LIST", 4, 1, MSG_RET);
  bool hash = !list && (def == g_defs[kDefHash] || def == g_defs[kDefOrderedHash] || def == g_defs[kDefDictionary] ||
                        KWO_ObjContainsClassByStr(cls, "HASH", 4, 1, MSG_RET));
  if (!list && !hash) return;
  KWO_MEMINT off = KWO_StructTagInfoByName(def, list ? "_LISTHANDLE" : "_HASHHANDLE", MSG_RET, nullptr);
  if (off < 0) return;
  KWO_LONG64 h;
  std::memcpy(&h, hv->value.value.s.arr->data + off, sizeof h);
  if (!h) return;
  // Only values of these three types are searched further; numbers and strings hold no heap
  // references.
  auto search = [&](const StoredVar &v) {
    int t = v.var()->type;
    if (t == TYP_POINTER || t == TYP_OBJREF || t == TYP_STRUCT)
      KWO_HeapVarSearch(mask, const_cast<KWO_VARIABLE *>(v.var()), nullptr, callback);
  };
  if (list) {
    for (StoredVar &v : reinterpret_cast<stdListObj *>(h)->nodes()) search(v);
  } else {
    reinterpret_cast<stdHashObj *>(h)->Walk([&](const StoredVar &k, const StoredVar &v) {
      search(k);
      search(v);
      return true;
    });
  }
}

void kwo_register_collection_routines(void) {
  kwo_register_container_routines();
  kwo_register_component_notify();
  kwo_coll::register_collection_methods();
}
