// Subscripts and FOREACH steps of the collection classes on their native
// stores. An operation runs here only while the object's class resolves every
// method the operation calls (the bracket or FOREACH method and what it calls
// in turn: GET, SET, _SET, _VALIDATEKEY, COUNT) to the built-in one; what
// each class allows is kept by class definition for one generation of the
// method lookups, so a method compiled or a class redefined is seen at the
// next operation. The work done is the built-ins' own for these forms, with
// the same messages (named by the same routine).
#include "objects/collection_direct.h"

#include <cstring>

#include "compiler/method_cache.h"
#include "objects/collection_store.h"
#include "objects/heap_fast.h"
#include "runtime/longjump.h"

namespace kwo_coll {

namespace {

enum Op { kRead, kStore, kStep, kKeys, kNumOps };
enum Kind : uint8_t { kUnknown, kOther, kList, kHash };

// A built-in method as the classes define it: the method's name and kind
// and the record of the routine the base class registers.
struct Builtin {
  const char *method;
  int kind;  // 0 procedure, 1 function
  const char *routine;
  KWO_IDENT *id = nullptr;
  KWO_SYSFUN_DEF2 *rec = nullptr;
  KWO_IDENT *ident() {
    if (!id) id = KWO_IdentHash(method, 0, 0, MSG_LONGJMP, nullptr);
    return id;
  }
  KWO_SYSFUN_DEF2 *record() {
    if (!rec) rec = KWO_SysRtnLookupStr(kind, routine);
    return rec;
  }
};

Builtin g_hash_right{"_OVERLOADBRACKETSRIGHTSIDE", 1, "HASH::_OVERLOADBRACKETSRIGHTSIDE"};
Builtin g_hash_left{"_OVERLOADBRACKETSLEFTSIDE", 0, "HASH::_OVERLOADBRACKETSLEFTSIDE"};
Builtin g_hash_foreach{"_OVERLOADFOREACH", 1, "HASH::_OVERLOADFOREACH"};
Builtin g_hash_get{"GET", 1, "HASH::GET"};
Builtin g_hash_set{"SET", 0, "HASH::SET"};
Builtin g_hash_store{"_SET", 0, "HASH::_SET"};
Builtin g_hash_validate{"_VALIDATEKEY", 0, "HASH::_VALIDATEKEY"};
Builtin g_dict_validate{"_VALIDATEKEY", 0, "DICTIONARY::_VALIDATEKEY"};
Builtin g_list_right{"_OVERLOADBRACKETSRIGHTSIDE", 1, "LIST::_OVERLOADBRACKETSRIGHTSIDE"};
Builtin g_list_left{"_OVERLOADBRACKETSLEFTSIDE", 0, "LIST::_OVERLOADBRACKETSLEFTSIDE"};
Builtin g_list_foreach{"_OVERLOADFOREACH", 1, "LIST::_OVERLOADFOREACH"};
Builtin g_list_get{"GET", 1, "LIST::GET"};
Builtin g_list_count{"COUNT", 1, "LIST::COUNT"};

// What one class definition allows in one generation of the method lookups.
struct Profile {
  KWO_STRUCTDEF *def = nullptr;
  KWO_OBJDEF *cls = nullptr;
  uint64_t generation = 0;
  Kind kind = kUnknown;
  KWO_MEMINT handle = -1;  // offset of the store field in the instance
  uint8_t known = 0, direct = 0;  // bits by Op
  // The routine each operation stands for, named by its messages.
  KWO_SYSFUN_DEF2 *entry[kNumOps] = {};
  // HASH: the built-in key check to run first (null: plain keys pass).
  KWO_SYSFUN_DEF2 *validate = nullptr;
};

constexpr size_t kProfiles = 16;
Profile g_profiles[kProfiles];

// The method the class resolves m to is m's built-in (a lookup through the
// class's method cache, as a call by name makes it).
bool resolves(KWO_HEAPVAR *hv, KWO_OBJDEF *cls, Builtin &m) {
  KWO_SYSFUN_DEF2 *want = m.record();
  if (!want) return false;
  int is_builtin = 0;
  void *r = KWO_ObjMethodResolve(&hv->value, cls, m.ident(), m.kind, &is_builtin, nullptr);
  return r && is_builtin && static_cast<KWO_SYSFUN_DEF2 *>(r)->funct_addr == want->funct_addr;
}

void classify(Profile &p) {
  KWO_OBJDEF *cls = p.cls;
  bool list = p.def == class_def(kDefList) || KWO_ObjContainsClassByStr(cls, "LIST", 4, 1, MSG_RET);
  bool hash = !list && KWO_ObjContainsClassByStr(cls, "HASH", 4, 1, MSG_RET);
  p.kind = kOther;
  if (!list && !hash) return;
  p.handle = KWO_StructTagInfoByName(p.def, list ? "_LISTHANDLE" : "_HASHHANDLE", MSG_RET, nullptr);
  if (p.handle >= 0) p.kind = list ? kList : kHash;
}

// The HASH key check: the built-in HASH::_VALIDATEKEY (nothing to run for a
// plain key) or DICTIONARY::_VALIDATEKEY (run); false for any other.
bool hash_key_check(KWO_HEAPVAR *hv, Profile &p) {
  if (resolves(hv, p.cls, g_hash_validate)) {
    p.validate = nullptr;
    return true;
  }
  if (resolves(hv, p.cls, g_dict_validate)) {
    p.validate = g_dict_validate.record();
    return true;
  }
  return false;
}

// Works out one operation for the class, resolving its methods in the order
// the built-ins call them (stopping at the first that is not built-in).
bool compute(KWO_HEAPVAR *hv, Profile &p, Op op) {
  if (p.kind == kHash) {
    switch (op) {
      case kRead:
        p.entry[op] = g_hash_right.record();
        return resolves(hv, p.cls, g_hash_right) && resolves(hv, p.cls, g_hash_get) && hash_key_check(hv, p);
      case kStore:
        p.entry[op] = g_hash_store.record();
        return resolves(hv, p.cls, g_hash_left) && resolves(hv, p.cls, g_hash_set) &&
               resolves(hv, p.cls, g_hash_store) && hash_key_check(hv, p);
      case kStep:
        p.entry[op] = g_hash_foreach.record();
        return resolves(hv, p.cls, g_hash_foreach);
      default:
        return hash_key_check(hv, p) && !p.validate;
    }
  }
  if (p.kind == kList) {
    switch (op) {
      case kRead:
        p.entry[op] = g_list_right.record();
        return resolves(hv, p.cls, g_list_right) && resolves(hv, p.cls, g_list_count) &&
               resolves(hv, p.cls, g_list_get);
      case kStore:
        p.entry[op] = g_list_left.record();
        return resolves(hv, p.cls, g_list_left) && resolves(hv, p.cls, g_list_count);
      case kStep:
        p.entry[op] = g_list_foreach.record();
        return resolves(hv, p.cls, g_list_foreach);
      default:
        return false;
    }
  }
  return false;
}

// A profile made anew for def (out of line: the common case is a hit).
__attribute__((noinline)) void renew(Profile &p, KWO_STRUCTDEF *def) {
  p = Profile{};
  p.def = def;
  p.cls = def->object;
  p.generation = kwo_method_generation;
  classify(p);
}

// The record and profile of a scalar reference to a live, rebuilt object.
inline Profile *profile_of(KWO_VARIABLE *obj, KWO_HEAPVAR **hv_out) {
  if (obj->type != TYP_OBJREF || (obj->flags & VAR_NOT_SCALAR) || !obj->value.hvid) return nullptr;
  KWO_HEAPVAR *hv = kwo_heap::find_fast(obj->value.hvid);
  if (!hv || (hv->flags & (KWO_HV_RESTORED | KWO_HV_POINTER | KWO_HV_OBJECT)) != KWO_HV_OBJECT ||
      !(hv->value.flags & VAR_STRUCT))
    return nullptr;
  KWO_STRUCTDEF *def = hv->value.value.s.sdef;
  if (!def || !def->object) return nullptr;
  Profile &p = g_profiles[(reinterpret_cast<uintptr_t>(def) >> 6) % kProfiles];
  if (__builtin_expect(p.def != def || p.cls != def->object || p.generation != kwo_method_generation, 0))
    renew(p, def);
  *hv_out = hv;
  return &p;
}

__attribute__((noinline)) bool work_out(KWO_HEAPVAR *hv, Profile &p, Op op) {
  uint8_t bit = static_cast<uint8_t>(1u << op);
  uint64_t before = kwo_method_generation;
  bool ok = compute(hv, p, op);
  // Filling the class's method cache (or compiling a method file found on
  // the path) moves the generation: only this answer is sure to be current.
  if (kwo_method_generation != before) {
    p.known = 0;
    p.direct = 0;
    p.generation = kwo_method_generation;
  }
  p.known |= bit;
  if (ok) p.direct |= bit;
  return ok;
}

inline bool allows(KWO_HEAPVAR *hv, Profile &p, Op op) {
  uint8_t bit = static_cast<uint8_t>(1u << op);
  if (__builtin_expect(p.known & bit, 1)) return (p.direct & bit) != 0;
  return work_out(hv, p, op);
}

template <class Store>
Store *store_of(KWO_HEAPVAR *hv, const Profile &p) {
  KWO_LONG64 h;
  std::memcpy(&h, hv->value.value.s.arr->data + p.handle, sizeof h);
  return reinterpret_cast<Store *>(h);
}

// A scalar string or number: the built-in key checks let it pass.
bool plain_key(const KWO_VARIABLE *k) {
  if (k->flags & VAR_NOT_SCALAR) return false;
  switch (k->type) {
    case TYP_UNDEFINED: case TYP_STRUCT: case TYP_POINTER: case TYP_OBJREF: return false;
    default: return true;
  }
}

// A scalar integer subscript (what a LIST position converts to unchanged).
bool int_position(const KWO_VARIABLE *v, KWO_LONG64 *pos) {
  if (v->flags & VAR_NOT_SCALAR) return false;
  switch (v->type) {
    case TYP_BYTE: *pos = v->value.c; return true;
    case TYP_INT: *pos = v->value.i; return true;
    case TYP_UINT: *pos = v->value.ui; return true;
    case TYP_LONG: *pos = v->value.l; return true;
    case TYP_ULONG: *pos = v->value.ul; return true;
    case TYP_LONG64: *pos = v->value.l64; return true;
    default: return false;
  }
}

// The object keeps a reference of its own while the operation may release
// values (and so run their CLEANUP), as a method call holds it: Done gives
// it back; an operation that fails gives it back on the way out (a failure
// of that release is dropped for the first one).
class Held {
 public:
  explicit Held(KWO_HEAPVAR *hv) : id_(hv->id) { kwo_heap::take_ref(hv); }
  void Done() {
    KWO_HVID id = id_;
    id_ = 0;
    KWO_HeapDecrRefCount(&id, 1);
  }
  ~Held() {
    if (!id_) return;
    try {
      KWO_HeapDecrRefCount(&id_, 1);
    } catch (kwo::LongJump &) {
    }
  }
  Held(const Held &) = delete;
  Held &operator=(const Held &) = delete;

 private:
  KWO_HVID id_;
};

void check_key(Profile &p, KWO_VARIABLE *obj, KWO_VARIABLE *key) {
  if (!p.validate) return;
  BuiltinScope scope(p.validate);
  KWO_VARIABLE *argv[2] = {obj, key};
  reinterpret_cast<KWO_SYSRTN_PRO>(p.validate->funct_addr)(2, argv, nullptr);
}

// The bracket method's message for a position outside the list, named by
// the method.
[[noreturn]] void bad_position(KWO_SYSFUN_DEF2 *entry, KWO_LONG64 pos) {
  BuiltinScope scope(entry);
  KWO_Message(KWO_M_LIST_BAD_SUBSCRIPT, MSG_LONGJMP, static_cast<long long>(pos));
  std::abort();
}

// A LIST position from -n to n-1 as 0 to n-1.
KWO_LONG64 list_position(KWO_SYSFUN_DEF2 *entry, KWO_LONG64 pos, KWO_LONG64 n) {
  if (pos < -n || pos >= n) bad_position(entry, pos);
  return pos < 0 ? pos + n : pos;
}

// A variable whose value may hold the last reference to a heap variable
// (releasing it can run a CLEANUP).
bool may_hold_heap(const KWO_VARIABLE *v) {
  return v->type == TYP_POINTER || v->type == TYP_OBJREF || v->type == TYP_STRUCT || (v->flags & VAR_STRUCT);
}

// A temporary whose contents may move into a store: its text, if any, its own.
bool takeable(const KWO_VARIABLE *v) {
  if ((v->flags & (VAR_TEMPORARY | VAR_CONSTANT | VAR_FILE)) != VAR_TEMPORARY) return false;
  return v->type != TYP_STRING || (v->flags & VAR_NOT_SCALAR) ||
         ((v->flags & VAR_DYNAMIC) && (v->value.str.stype & KWO_STRING_DYNAMIC));
}

}  // namespace

bool direct_fetch(KWO_VARIABLE *obj, KWO_VARIABLE *sub, KWO_VARIABLE **result, bool borrowed, KWO_VARIABLE *into) {
  KWO_HEAPVAR *hv;
  Profile *p = profile_of(obj, &hv);
  if (!p) return false;
  if (p->kind == kHash) {
    if (!plain_key(sub) || !allows(hv, *p, kRead) || (borrowed && p->validate)) return false;
    auto *store = store_of<stdHashObj>(hv, *p);
    if (!store) return false;
    // (The copy runs no program code and its messages name no routine.)
    if (p->validate) check_key(*p, obj, sub);
    if (!into) {
      *result = store->GetValue(sub, false);
      return true;
    }
    // A number held in the cell alone goes into the variable as assigning
    // its copy would put it there.
    const KWO_VARIABLE *cell = store->ValueAddress(sub);
    if ((cell->flags & ~VAR_BOOLEAN) == 0 && cell->type != TYP_UNDEFINED && cell->type <= TYP_ULONG64 &&
        cell->type != TYP_STRING && cell->type != TYP_STRUCT && cell->type != TYP_POINTER && cell->type != TYP_OBJREF) {
      *into = *cell;
      into->flags2 = 0;
      *result = into;
      return true;
    }
    *result = stored_copy(cell);
    return true;
  }
  KWO_LONG64 pos;
  if (p->kind != kList || !int_position(sub, &pos) || !allows(hv, *p, kRead)) return false;
  auto *store = store_of<stdListObj>(hv, *p);
  if (!store) return false;
  *result = store->GetCopy(list_position(p->entry[kRead], pos, store->count()), false);
  return true;
}

bool direct_store(KWO_VARIABLE *obj, KWO_VARIABLE *sub, KWO_VARIABLE *value, bool take_sub, bool borrowed) {
  KWO_HEAPVAR *hv;
  Profile *p = profile_of(obj, &hv);
  if (!p || (value->flags & VAR_FILE)) return false;
  // The old value goes once the store is complete and the object let go.
  kwo_heap::StoreHold hold;
  if (p->kind == kHash) {
    if (!plain_key(sub) || !allows(hv, *p, kStore)) return false;
    if (borrowed && (p->validate || (value->type == TYP_OBJREF && !(value->flags & VAR_NOT_SCALAR)))) return false;
    if (borrowed) take_sub = false;
    auto *store = store_of<stdHashObj>(hv, *p);
    if (!store) return false;
    Held held(hv);
    BuiltinScope scope(p->entry[kStore]);
    if (p->validate) check_key(*p, obj, sub);
    // _SET's single store: an undefined value is !NULL, a one-element array
    // (not of structures) gives its element.
    // Temporaries (a key the statement drops, the value it consumes) give
    // their contents instead of a copy; a short key text is copied into the
    // store's own room (its temporary's text then goes at once).
    bool take_key = take_sub && takeable(sub) && !(sub->type == TYP_STRING && sub->value.str.slen <= kShortKeyText);
    if (value->type == TYP_UNDEFINED) {
      KWO_VARIABLE null{};
      null.flags = VAR_NULL;
      store->Set(sub, &null, take_key);
    } else if ((value->flags & VAR_ARRAY) && value->type != TYP_STRUCT && value->value.arr->n_elts == 1) {
      TmpVarGuard element(element_at(value, 0), value);
      store->Set(sub, element.Get(), take_key, element.Get() != value && takeable(element.Get()));
    } else {
      if (value->type == TYP_OBJREF && !(value->flags & VAR_NOT_SCALAR)) (void)n_elements(value);
      store->Set(sub, value, take_key, takeable(value));
    }
    held.Done();
    free_tmp(value);
    return true;
  }
  KWO_LONG64 pos;
  if (p->kind != kList || !int_position(sub, &pos) || !allows(hv, *p, kStore)) return false;
  auto *store = store_of<stdListObj>(hv, *p);
  if (!store) return false;
  Held held(hv);
  BuiltinScope scope(p->entry[kStore]);
  store->SetAt(value, list_position(p->entry[kStore], pos, store->count()));
  held.Done();
  free_tmp(value);
  return true;
}

int direct_step(KWO_VARIABLE *coll, KWO_VARIABLE *elem, KWO_VARIABLE *key) {
  KWO_HEAPVAR *hv;
  Profile *p = profile_of(coll, &hv);
  if (!p || (p->kind != kHash && p->kind != kList) || !allows(hv, *p, kStep)) return -1;
  if (p->kind == kHash) {
    auto *store = store_of<stdHashObj>(hv, *p);
    if (!store) return -1;
    // Copies over numbers and texts run no program code and name no routine.
    if (!may_hold_heap(elem) && !may_hold_heap(key)) return store->NextEntry(key, elem) ? 1 : 0;
    Held held(hv);
    BuiltinScope scope(p->entry[kStep]);
    bool more = store->NextEntry(key, elem);
    held.Done();
    return more ? 1 : 0;
  }
  auto *store = store_of<stdListObj>(hv, *p);
  if (!store) return -1;
  Held held(hv);
  BuiltinScope scope(p->entry[kStep]);
  bool more = list_step(store, elem, key);
  held.Done();
  return more ? 1 : 0;
}

bool plain_keys_pass(KWO_VARIABLE *obj) {
  KWO_HEAPVAR *hv;
  Profile *p = profile_of(obj, &hv);
  return p && p->kind == kHash && allows(hv, *p, kKeys);
}

}  // namespace kwo_coll
