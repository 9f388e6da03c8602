// The HASH class (inherited by ORDEREDHASH and DICTIONARY): creation, the
// store methods SET and _SET (SET hands its pairs to _SET), the element methods,
// subscripts, comparisons, "+" and FOREACH. Other methods of the object are
// always called by name so that a subclass that overrides them is honoured.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"
#include "compiler/interp_int.h"
#include "compiler/method_cache.h"
#include "objects/collection_direct.h"
#include "objects/collection_save.h"
#include "objects/collection_store.h"
#include "objects/objects_int.h"
#include "runtime/depth_guard.h"
#include "runtime/longjump.h"
#include "runtime/msg_int.h"

namespace kwo_coll {

// Every method call of a collection reads a tag or two of the same few
// classes: where a tag (named in upper case) lies in a definition is
// remembered, and checked by name, so that a definition made anew at the
// same address is answered right.
UCHAR *tag_address(KWO_HVID id, const char *tag) {
  // Id 0, an id whose heap variable is gone, or a heap variable that holds no object structure
  // gives nullptr, so a caller that may meet such an id has to test the answer.
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  if (!hv || !(hv->flags & KWO_HV_OBJECT) || !(hv->value.flags & VAR_STRUCT)) return nullptr;
  KWO_STRUCTDEF *def = hv->value.value.s.sdef;
  UCHAR *data = hv->value.value.s.arr->data;
  struct Known {
    KWO_STRUCTDEF *def;
    const char *tag;
    int k;
  };
  // The eight slots are filled in turn: the ninth remembered tag overwrites the first. Tags are
  // compared by pointer first, so the same name spelled in another literal may simply miss here
  // and take the lookup by name below.
  static Known known[8];
  static unsigned next;
  // The index is tested against ntags before it is used, because another definition at a
  // remembered address may have fewer tags than the one seen earlier.
  for (const Known &c : known)
    if (c.def == def && c.tag == tag && c.k < def->ntags && std::strcmp(def->tags[c.k].id->name, tag) == 0)
      return data + def->tags[c.k].offset;
  // MSG_RET makes an unknown tag come back as a negative offset instead of an error, and that
  // becomes nullptr.
  KWO_MEMINT off = KWO_StructTagInfoByName(def, tag, MSG_RET, nullptr);
  if (off < 0) return nullptr;
  // The lookup gives an offset, but a slot keeps the tag's index so that the name can be checked
  // again later. If no tag matches both offset and name, the address is still returned and just
  // not remembered.
  for (int k = 0; k < def->ntags; k++)
    if (def->tags[k].offset == off && std::strcmp(def->tags[k].id->name, tag) == 0) {
      known[next++ % 8] = Known{def, tag, k};
      break;
    }
  return data + off;
}

namespace {

// Jumps out unless self is a scalar object reference to a valid object whose class is cls or
// inherits from it. Code after the call can therefore use the id without testing it again.
KWO_HVID checked_self(KWO_VARIABLE *self, const char *cls) {
  if (self->type != TYP_OBJREF || (self->flags & VAR_NOT_SCALAR)) KWO_MessageVE_REQOBJREF(self, MSG_LONGJMP);
  KWO_HVID id = self->value.hvid;
  KWO_HEAPVAR *hv = KWO_ObjValidate(id, MSG_LONGJMP);
  KWO_OBJDEF *c = KWO_ObjClassOf(hv);
  // The class test itself only answers (MSG_RET), so that the message raised here can name both
  // the wanted class and the one found.
  if (!c || !KWO_ObjContainsClassByStr(c, cls, 0, 1, MSG_RET))
    KWO_Message(KWO_M_OBJ_NOTSUPERCLASS, MSG_LONGJMP, cls, c ? c->name->name : "");
  return id;
}

}  // namespace

// The address points into the object's own data. KWO_LONG64 is just the carrier type: flags_of
// reads FLAGS through it as a KWO_ULONG, and the handle is moved with memcpy, which needs no
// alignment.
KWO_LONG64 *hash_field(KWO_VARIABLE *self, const char *tag) {
  KWO_HVID id = checked_self(self, "HASH");
  return reinterpret_cast<KWO_LONG64 *>(tag_address(id, tag));
}

// Finds the element store in two ways. An object for which builtin_store_field gives a field with
// a nonzero handle is answered at once. Everything else takes the slow way: class check,
// restoring, then the handle by its tag name.
stdHashObj *hash_store(KWO_VARIABLE *self) {
  if (KWO_LONG64 *f = builtin_store_field(self, false)) {
    if (*f) return reinterpret_cast<stdHashObj *>(*f);
  }
  KWO_HVID id = checked_self(self, "HASH");
  // This has to come before the handle is read, since an object that came from a save file may get
  // its store here.
  ensure_restored(id);
  KWO_LONG64 h;
  std::memcpy(&h, tag_address(id, "_HASHHANDLE"), sizeof h);
  // A handle that is still zero means there is nothing to work on. Raising here lets the callers
  // use the returned pointer without a null test.
  if (!h) KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "The collection has no element store (its INIT did not run).");
  return reinterpret_cast<stdHashObj *>(h);
}

}  // namespace kwo_coll

using namespace kwo_coll;

namespace {

// Takes the id without any check, so self must already be known to be an object reference, as a
// method's first argument is.
KWO_HVID sid(KWO_VARIABLE *self) { return self->value.hvid; }

// The result is a reference into the object's data, so the INIT functions assign through it. Bit 0
// is the fold case setting.
KWO_ULONG &flags_of(KWO_VARIABLE *self) { return *reinterpret_cast<KWO_ULONG *>(hash_field(self, "FLAGS")); }
bool fold_of(KWO_VARIABLE *self) { return (flags_of(self) & 1u) != 0; }

// A new empty collection of self's class with self's fold case.
KWO_VARIABLE *new_like(KWO_VARIABLE *self) {
  // The fold case has to travel as a keyword, because the INIT that obj_new runs sets FLAGS
  // afresh. DICTIONARY's INIT accepts the keyword too, although it folds in either case.
  std::string cls = class_name(sid(self));
  TmpVarGuard fold(KWO_GettmpLong(fold_of(self) ? 1 : 0));
  return obj_new(cls.c_str(), {}, {{"FOLD_CASE", fold.Get()}});
}

// Looks at the type alone, so it is true both for !NULL and for a variable that was never defined.
// Code that must tell them apart tests VAR_NULL as well.
bool is_null(KWO_VARIABLE *v) { return v->type == TYP_UNDEFINED; }

// Ownership depends on the answer: a LIST comes back as the same pointer, anything else as a new
// LIST that the caller must free. Callers compare the pointers to find out. EXTRACT makes the
// elements of a key array separate list elements, as DICTIONARY's KEYS answers strings and not a
// LIST.
KWO_VARIABLE *as_list(KWO_VARIABLE *keys) {
  if (obj_isa(keys, "LIST")) return keys;
  TmpVarGuard one(KWO_GettmpLong(1));
  return obj_new("LIST", {keys}, {{"EXTRACT", one.Get()}});
}

// ---- keyword records

struct InitKw {
  // The first field in each keyword record of this file. KWO_KWFreeGuard holds its address, so
  // that whatever keyword processing allocated is released when the function is left, also by an
  // exception.
  int free_required;
  KWO_LONG extract, fold_case, lowercase, no_copy;
};
// The table maps keyword names to offsets in InitKw. The names stand in alphabetical order, as in
// the other tables here, and KWC_END closes the list.
KWO_KWDEF g_init_kw[] = {KWC_FLAG("EXTRACT", InitKw, extract), KWC_FLAG("FOLD_CASE", InitKw, fold_case),
                         KWC_FLAG("LOWERCASE", InitKw, lowercase), KWC_FLAG("NO_COPY", InitKw, no_copy), KWC_END};

struct SetKw {
  int free_required;
  KWO_LONG extract, lowercase, no_copy;
};
KWO_KWDEF g_set_kw[] = {KWC_FLAG("EXTRACT", SetKw, extract), KWC_FLAG("LOWERCASE", SetKw, lowercase),
                        KWC_FLAG("NO_COPY", SetKw, no_copy), KWC_END};

// The two flags exclude each other: NO_COPY takes the value out of the entry for the caller,
// POINTER moves it into a new heap variable. hash_get refuses both together.
struct GetKw {
  int free_required;
  KWO_LONG no_copy, pointer;
};
KWO_KWDEF g_get_kw[] = {KWC_FLAG("NO_COPY", GetKw, no_copy), KWC_FLAG("POINTER", GetKw, pointer), KWC_END};

struct AllKw {
  int free_required;
  KWO_LONG all;
};
KWO_KWDEF g_all_kw[] = {KWC_FLAG("ALL", AllKw, all), KWC_END};

// ---- creation

bool plain_key(const KWO_VARIABLE *k);

// One key and value of INIT's arguments stored as SET stores them, straight
// into the store while the class keeps the built-in SET and what it calls
// (a plain key, a value that holds no heap variables and is no file
// variable); false, nothing done, otherwise.
bool store_pair(KWO_VARIABLE *self, KWO_VARIABLE *key, KWO_VARIABLE *value) {
  // (a temporary is left to SET: copying it would take its contents)
  if (!plain_key(key) || (value->flags & (VAR_FILE | VAR_TEMPORARY))) return false;
  switch (value->type) {
    case TYP_UNDEFINED: case TYP_STRUCT: case TYP_POINTER: case TYP_OBJREF: return false;
    default: break;
  }
  // direct_store takes over the copy when it answers true. When it answers false the copy still
  // belongs to this function and is freed before the caller falls back to SET.
  KWO_VARIABLE *copy = KWO_Gettmp();
  KWO_VarCopy(value, copy);
  if (direct_store(self, key, copy, false)) return true;
  KWO_Deltmp(copy);
  return false;
}

// argc counts self, so 1 means nothing to add, 2 a single argument and an odd number key-value
// pairs. With argc 5 the pairs are (1,2) and (3,4); argc 4 leaves a key without a value and
// raises.
void add_args(KWO_VARIABLE *self, int argc, KWO_VARIABLE *argv[], bool extract, bool lowercase, bool no_copy) {
  if (argc <= 1) return;
  TmpVarGuard one(KWO_GettmpLong(1));
  // A null pointer stands for a keyword that was not set. hash_set builds its keyword lists by the
  // same convention.
  KWO_VARIABLE *e = extract ? one.Get() : nullptr;
  KWO_VARIABLE *l = lowercase ? one.Get() : nullptr;
  KWO_VARIABLE *n = no_copy ? one.Get() : nullptr;
  if (argc == 2) {
    // A single !NULL or undefined argument makes an empty collection and is not treated as a key.
    if (is_null(argv[1])) return;
    call_pro_keep("SET", sid(self), {argv[1]}, {{"EXTRACT", e}, {"LOWERCASE", l}, {"NO_COPY", n}});
    return;
  }
  if (argc % 2 == 0) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
  // EXTRACT and NO_COPY send the pair to SET, because store_pair copies the value as it is: it
  // neither unfolds a structure nor gives up the caller's variables.
  for (int i = 1; i + 1 < argc; i += 2)
    if (e || n || !store_pair(self, argv[i], argv[i + 1]))
      call_pro_keep("SET", sid(self), {argv[i], argv[i + 1]}, {{"EXTRACT", e}, {"NO_COPY", n}});
}

// Adds INIT's arguments; when that fails the object is not made, so its new
// store goes with the failure.
void add_args_or_drop(KWO_VARIABLE *self, int argc, KWO_VARIABLE *argv[], bool extract, bool lowercase,
                      bool no_copy) {
  // A failure may come from a bad key, a bad argument count or a subclass's own SET. Whatever it
  // was, the exception goes on to the caller after the store is gone.
  try {
    add_args(self, argc, argv, extract, lowercase, no_copy);
  } catch (...) {
    // The field is set to zero before the store is deleted, so that a later CLEANUP of the same
    // object finds no handle and does not free the store a second time.
    KWO_LONG64 *handle = hash_field(self, "_HASHHANDLE");
    KWO_LONG64 h;
    std::memcpy(&h, handle, sizeof h);
    KWO_LONG64 zero = 0;
    std::memcpy(handle, &zero, sizeof zero);
    delete reinterpret_cast<stdHashObj *>(h);
    throw;
  }
}

KWO_VARIABLE *init_common(int argc, KWO_VARIABLE *argv[], char *argk, bool ordered) {
  InitKw kw{};
  // argc includes the keywords, so the vector has room for all the positional arguments. n counts
  // the positional ones alone, with self at index 0.
  std::vector<KWO_VARIABLE *> plain(static_cast<size_t>(argc) + 1);
  int n = KWO_KWProcessByOffset(argc, argv, argk, g_init_kw, plain.data(), 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  KWO_VARIABLE *self = plain[0];
  // FLAGS must be set before the arguments are added: SET with EXTRACT reads the fold case from
  // here to build nested collections of the same kind.
  flags_of(self) = kw.fold_case ? 1u : 0u;
  KWO_LONG64 *handle = hash_field(self, "_HASHHANDLE");
  stdHashObj *store = ordered ? KWO_OrderedHashStoreNew(kw.fold_case) : KWO_HashStoreNew(kw.fold_case);
  KWO_LONG64 h = reinterpret_cast<KWO_LONG64>(store);
  // The handle goes into the object before the arguments are added, since SET, and a subclass's
  // override of it, reaches the store through the object.
  std::memcpy(handle, &h, sizeof h);
  add_args_or_drop(self, n, plain.data(), kw.extract != 0, kw.lowercase != 0, kw.no_copy != 0);
  // Reached only when the arguments were stored. 1 tells the object system that INIT succeeded;
  // failures leave by a jump instead.
  return KWO_GettmpInt(1);
}

KWO_VARIABLE *hash_init(int argc, KWO_VARIABLE *argv[], char *argk) { return init_common(argc, argv, argk, false); }
KWO_VARIABLE *ohash_init(int argc, KWO_VARIABLE *argv[], char *argk) { return init_common(argc, argv, argk, true); }

// Registered as CLEANUP of HASH, ORDEREDHASH and DICTIONARY, and also run at a session reset. A
// zero handle is a normal case, for instance after an INIT whose arguments failed, and there is
// then nothing more to do.
void hash_cleanup(int, KWO_VARIABLE *argv[], char *) {
  // Entries RESTORE kept for a first use that never came go with it.
  if (KWO_HEAPVAR *rec = KWO_HeapVarHashFind(argv[0]->value.hvid)) drop_native_form(rec);
  // An object of the built-in classes themselves finds its store field at
  // the known place; any other by the tag's name.
  KWO_LONG64 *handle = builtin_store_field(argv[0], false);
  if (!handle) handle = hash_field(argv[0], "_HASHHANDLE");
  KWO_LONG64 h;
  std::memcpy(&h, handle, sizeof h);
  if (!h) return;
  // A store address read from a save file (the object was never rebuilt)
  // belongs to another process: it is dropped, never freed.
  KWO_HEAPVAR *rec = KWO_HeapVarHashFind(argv[0]->value.hvid);
  if (rec && (rec->flags & KWO_HV_RESTORED)) h = 0;
  // The field is cleared first, so that no later call reaches a freed store.
  KWO_LONG64 zero = 0;
  std::memcpy(handle, &zero, sizeof zero);
  if (h) delete reinterpret_cast<stdHashObj *>(h);
}

// ---- keys and storing

void validate_key(int, KWO_VARIABLE *argv[], char *) {
  // Accepts a scalar string or number, an array of them, or a LIST whose elements are not arrays,
  // structures, pointers or objects. A LIST inside a LIST is therefore refused.
  KWO_VARIABLE *key = argv[1];
  int t = key->type;
  bool bad = t == TYP_UNDEFINED || t == TYP_STRUCT || t == TYP_POINTER || (key->flags & VAR_STRUCT);
  // The class test runs for object references alone. An object of another class, such as a HASH,
  // cannot be a key.
  if (!bad && t == TYP_OBJREF) bad = !obj_isa(key, "LIST");
  if (bad) KWO_Message(KWO_M_HASH_BAD_KEY_TYPE, MSG_LONGJMP);
  if (t == TYP_OBJREF) {
    KWO_LONG64 n = call_count(key->value.hvid, "Problem calling LIST::COUNT.");
    for (KWO_LONG64 i = 0; i < n; i++) {
      TmpVarGuard e(element_at(key, i), key);
      KWO_VARIABLE *v = e.Get();
      if ((v->flags & VAR_NOT_SCALAR) || v->type == TYP_STRUCT || v->type == TYP_POINTER || v->type == TYP_OBJREF)
        KWO_Message(KWO_M_HASH_BAD_KEY_TYPE, MSG_LONGJMP);
    }
  }
}

// A scalar string or number: HASH::_VALIDATEKEY accepts it without a look
// further, so the call is left out while the class resolves the method to
// that built-in.
bool plain_key(const KWO_VARIABLE *k) {
  // Besides validate, this test opens the short cuts in store_pair, hash_get, both bracket methods
  // and quick_new. Letting a further type through would change all of them.
  if (k->flags & VAR_NOT_SCALAR) return false;
  switch (k->type) {
    case TYP_UNDEFINED: case TYP_STRUCT: case TYP_POINTER: case TYP_OBJREF: return false;
    default: return true;
  }
}

// Carries the same guarded<> pointer that the tables at the end register for this method, so that
// the class's current method can be recognised as the built-in.
BuiltinMethod g_validate_method{"_VALIDATEKEY", false, reinterpret_cast<KWO_SYSRTN_GENERIC>(guarded<validate_key>)};

// For a HASH with the built-in check, the key 5 passes without a call. For a DICTIONARY the method
// resolves to another routine, so the same key goes to _VALIDATEKEY and is refused there.
void validate(KWO_VARIABLE *self, KWO_VARIABLE *key) {
  if (plain_key(key) && resolves_to_builtin(self, g_validate_method)) return;
  call_pro("_VALIDATEKEY", sid(self), {key});
}

// The key is checked before the store is touched, so a refused key leaves the collection as it
// was. An array key then stores one entry per element; any other key is handed to the store whole.
void hash_set_native(int argc, KWO_VARIABLE *argv[], char *argk) {
  SetKw kw{};
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, g_set_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  KWO_VARIABLE *self = plain[0], *key = plain[1];
  validate(self, key);
  stdHashObj *store = hash_store(self);
  KWO_LONG64 n_keys = n_elements(key);
  // n counts self, so 3 means a value was passed. Without one the entry gets !NULL, and given
  // stays false so that NO_COPY below does not look at plain[2].
  bool given = n > 2;
  TmpVarGuard value_g;
  KWO_VARIABLE *value = given ? plain[2] : nullptr;
  if (!value) {
    value_g.Reset(KWO_GettmpNULL());
    value = value_g.Get();
  }
  KWO_LONG64 n_values = n_elements(value);
  // n_elements may count what is inside an object. A HASH of three entries is still one value
  // here: without this line, storing it under an array of two keys would raise the cardinality
  // error.
  if (value->type == TYP_OBJREF && !(value->flags & VAR_NOT_SCALAR) && !obj_isa(value, "LIST")) n_values = 1;
  bool key_array = (key->flags & VAR_ARRAY) != 0;
  // With three array keys, three values pair up, two values raise, and one scalar value goes to
  // each key. With a scalar key no count is compared, since the array is the value itself.
  if (key_array && n_values > 1 && n_values != n_keys) KWO_Message(KWO_M_HASH_KEY_VALUE_CARDINALITY, MSG_LONGJMP);
  // A one-element array stores its element: the value [5] is kept as the scalar 5. Structures are
  // left as they are.
  if (n_values == 1 && (value->flags & VAR_ARRAY) && value->type != TYP_STRUCT) {
    value_g.Reset(element_at(value, 0));
    value = value_g.Get();
  }
  if (key_array) {
    bool value_list = obj_isa(value, "LIST");
    // Elements are viewed in place; the store copies what it keeps.
    auto view = [](KWO_VARIABLE *arr, KWO_LONG64 i) {
      // The cell holds the raw bytes of element i; with 4-byte elements, i = 3 starts at byte 12.
      // For strings it shares the array's text, so it must not be freed. Its flags start at zero,
      // so it is not a temporary whose contents a copy would take.
      KWO_VARIABLE cell{};
      cell.type = arr->type;
      std::memcpy(&cell.value, arr->value.arr->data + i * arr->value.arr->elt_len,
                  static_cast<size_t>(arr->value.arr->elt_len));
      // Boolean is a flag on a byte and not a type of its own, so it has to be carried over by
      // hand or the stored element would become a plain number.
      if (arr->type == TYP_BYTE && (arr->flags & VAR_BOOLEAN)) cell.flags |= VAR_BOOLEAN;
      return cell;
    };
    // Makes room for the largest possible number of new entries in one step, before the loop
    // starts.
    store->Reserve(n_keys);
    // Structure elements cannot be held in a view cell. They go through element_at, which makes a
    // proper variable.
    bool key_view = key->type != TYP_STRUCT;
    bool value_view = (value->flags & VAR_ARRAY) && n_values > 1 && value->type != TYP_STRUCT;
    for (KWO_LONG64 i = 0; i < n_keys; i++) {
      KWO_VARIABLE kcell, vcell;
      TmpVarGuard k, v;
      KWO_VARIABLE *ki;
      if (key_view) {
        kcell = view(key, i);
        ki = &kcell;
      } else {
        // The guard is told the original, so that it does not free the caller's key if element_at
        // hands back that same variable.
        k.InitWithOriginal(element_at(key, i), key);
        ki = k.Get();
      }
      KWO_VARIABLE *vi = value;
      // There are four cases: an element of a LIST, a view of an array element, an element made by
      // element_at, or, when none applies, the same value for this key as for the others.
      if (value_list) {
        v.Reset(element_at(value, i));
        vi = v.Get();
      } else if (value_view) {
        vcell = view(value, i);
        vi = &vcell;
      } else if ((value->flags & VAR_ARRAY) && n_values > 1) {
        v.InitWithOriginal(element_at(value, i), value);
        vi = v.Get();
      }
      store->Set(ki, vi);
    }
  } else {
    TmpVarGuard made;
    // With EXTRACT a structure becomes a nested collection of self's own class and fold case. The
    // keywords are passed on, so structures inside it are unfolded in the same way.
    if (kw.extract && value->type == TYP_STRUCT) {
      std::string cls = class_name(sid(self));
      TmpVarGuard ex(KWO_GettmpLong(kw.extract)), fc(KWO_GettmpLong(fold_of(self) ? 1 : 0)),
          lc(KWO_GettmpLong(kw.lowercase));
      // The guard made stands outside this block because the new collection must live until the
      // store has taken it below.
      made.Reset(obj_new(cls.c_str(), {value}, {{"EXTRACT", ex.Get()}, {"FOLD_CASE", fc.Get()}, {"LOWERCASE", lc.Get()}}));
      value = made.Get();
    }
    store->Set(key, value);
  }
  // This comes last, as key and value are still needed until they are stored. plain[2] is used and
  // not value, which may by now be an element or a nested collection. Constants and temporaries
  // are not the caller's named variables and stay.
  if (kw.no_copy) {
    if (!(key->flags & (VAR_CONSTANT | VAR_TEMPORARY))) KWO_Delvar(key);
    if (given && !(plain[2]->flags & (VAR_CONSTANT | VAR_TEMPORARY))) KWO_Delvar(plain[2]);
  }
}

BuiltinMethod g_store_method{"_SET", false, reinterpret_cast<KWO_SYSRTN_GENERIC>(guarded<hash_set_native>)};

// self._SET(arguments): the built-in's work runs directly while the class
// resolves _SET to it; otherwise the method is called by name, so that a
// subclass overriding it is honoured.
void call_store(KWO_VARIABLE *self, std::initializer_list<KWO_VARIABLE *> pos, std::initializer_list<Kw> kws = {}) {
  if (KWO_SYSFUN_DEF2 *r = builtin_record(self, g_store_method)) run_builtin_pro(r, self, pos, kws);
  else call_pro("_SET", sid(self), pos, kws);
}

// Unlike SetKw this record keeps the keyword variables themselves, so that SET can hand them to
// _SET as they were given. Each pointer is used only when its _there field says that the keyword
// was present.
struct SetVarKw {
  int free_required;
  int extract_there;
  KWO_VARIABLE *extract;
  int lowercase_there;
  KWO_VARIABLE *lowercase;
  int no_copy_there;
  KWO_VARIABLE *no_copy;
};
KWO_KWDEF g_set_var_kw[] = {KWC_IN("EXTRACT", SetVarKw, extract_there, extract),
                            KWC_IN("LOWERCASE", SetVarKw, lowercase_there, lowercase),
                            KWC_IN("NO_COPY", SetVarKw, no_copy_there, no_copy), KWC_END};

// SET: a key and a value go to _SET with SET's keywords. One argument: a
// structure adds every tag as an entry named by the tag (in lower case with
// LOWERCASE), a hash every entry; anything else goes to _SET as a key of its
// own (stored with !NULL).
void hash_set(int argc, KWO_VARIABLE *argv[], char *argk) {
  SetVarKw kw{};
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, g_set_var_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  KWO_VARIABLE *self = plain[0];
  Kw extract{"EXTRACT", kw.extract_there ? kw.extract : nullptr};
  Kw lowercase{"LOWERCASE", kw.lowercase_there ? kw.lowercase : nullptr};
  Kw no_copy{"NO_COPY", kw.no_copy_there ? kw.no_copy : nullptr};
  if (n == 3) {
    call_store(self, {plain[1], plain[2]}, {extract, lowercase, no_copy});
    return;
  }
  // No argument: the undefined key that _SET refuses.
  KWO_VARIABLE none{};
  KWO_VARIABLE *key = n > 1 ? plain[1] : &none;
  // KEYWORD_SET decides whether a keyword counts as set, so the answer follows the language's own
  // rule for keyword values. A keyword that was not passed is false without a call.
  auto flag_set = [](const Kw &k) {
    if (!k.value) return false;
    TmpVarGuard set(call_routine("KEYWORD_SET", {k.value}));
    return long64_scalar(set.Get()) != 0;
  };
  // NO_COPY: a named structure or hash given alone gives its value up once
  // its content became entries, as a key given to _SET does.
  auto give_up = [&] {
    // Used for a structure or hash that was unfolded here. Other arguments reach _SET together
    // with NO_COPY, and _SET gives them up itself.
    if (flag_set(no_copy) && !(key->flags & (VAR_CONSTANT | VAR_TEMPORARY))) KWO_Delvar(key);
  };
  if (key->type == TYP_STRUCT) {
    // The tags of one structure become entries, so an array of structures has no single value for
    // a tag and is refused.
    if (n_elts(key) != 1)
      KWO_Message(KWO_M_USER_ERR, MSG_LONGJMP | KWO_MSG_ATTR_NAMEARG, "HASH::SET", "Only scalar STRUCT input is allowed.");
    bool lower = flag_set(lowercase);
    KWO_STRUCTDEF *def = key->value.s.sdef;
    for (int t = 0; t < KWO_StructNumTags(def); t++) {
      // {A: 1, B: 2} gives the entries 'A' and 'B', or 'a' and 'b' with LOWERCASE. Lower case
      // matters where keys are not folded, since tag names arrive in upper case.
      std::string name = KWO_StructTagNameByIndex(def, t, MSG_LONGJMP, nullptr);
      if (lower)
        for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      TmpVarGuard k(str_tmp(name)), v(tag_value(key, t));
      // EXTRACT and LOWERCASE go along for structures nested in a tag. NO_COPY does not, since key
      // and value are temporaries made here; the structure itself is given up after the loop.
      call_store(self, {k.Get(), v.Get()}, {extract, lowercase});
    }
    give_up();
    return;
  }
  if (obj_isa(key, "HASH")) {
    // The entries are copied as they are, without EXTRACT or LOWERCASE, so keys keep their case
    // and structures stay structures.
    ForeachWalk w;
    while (w.Next(key->value.hvid)) call_store(self, {&w.key, &w.value});
    // h.SET(h, /NO_COPY) keeps the receiver's own reference.
    if (key->value.hvid != sid(self)) give_up();
    return;
  }
  call_store(self, {key}, {extract, lowercase, no_copy});
}

// ---- element methods

KWO_VARIABLE *hash_get(int argc, KWO_VARIABLE *argv[], char *argk) {
  // argk is null when the call has no keywords at all, and argc 2 is self and one key. This is the
  // common case and skips keyword processing.
  if (!argk && argc == 2 && plain_key(argv[1])) {
    // h.GET(key) of one key without keywords: a copy of its value.
    if (!plain_keys_pass(argv[0])) validate(argv[0], argv[1]);
    return hash_store(argv[0])->GetValue(argv[1], false);
  }
  GetKw kw{};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_get_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  if (kw.no_copy && kw.pointer) KWO_Message(KWO_M_KEYWORD_EXCLUSIVE, MSG_LONGJMP, "NO_COPY and POINTER");
  KWO_VARIABLE *self = plain[0], *key = plain[1];
  validate(self, key);
  stdHashObj *store = hash_store(self);
  // An array or LIST of keys is answered with a new collection of self's class that holds those
  // entries. A scalar key is answered with the value itself.
  bool many = (key->flags & VAR_ARRAY) || key->type == TYP_OBJREF;
  if (many) {
    if (kw.pointer) KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "Must specify a scalar key when POINTER is set.");
    KWO_LONG64 n = n_elements(key);
    TmpVarGuard res(new_like(self));
    for (KWO_LONG64 i = 0; i < n; i++) {
      TmpVarGuard k(element_at(key, i), key);
      // With NO_COPY the value is taken out of self's store. That is how the function form of
      // REMOVE works, which calls GET with this keyword.
      TmpVarGuard v(store->GetValue(k.Get(), kw.no_copy != 0));
      call_pro_keep("SET", res.Get()->value.hvid, {k.Get(), v.Get()});
    }
    return res.Release();
  }
  if (kw.pointer) {
    // The value is moved, not copied: the slot is left undefined while the new heap variable holds
    // the content, so it has one owner. nested_access later moves it back into the entry.
    KWO_VARIABLE *slot = store->ValueAddress(key);
    KWO_VARIABLE cell = *slot;
    *slot = KWO_VARIABLE{};
    KWO_HEAPVAR *hv;
    try {
      // If the heap variable cannot be made, the saved cell is put back into the slot before the
      // error goes on, so the entry does not lose its value.
      hv = KWO_HeapVarNew(TYP_POINTER, &cell, KWO_HVNEW_MOVE, MSG_LONGJMP);
    } catch (...) {
      *slot = cell;
      throw;
    }
    return ptr_result(hv);
  }
  return store->GetValue(key, kw.no_copy != 0);
}

BuiltinMethod g_get_method{"GET", true, reinterpret_cast<KWO_SYSRTN_GENERIC>(guarded<hash_get>)};

// A scalar key gives one INT; an array or LIST of n keys gives a vector of n INTs, 1 where the key
// is present. For keys ['a','z'] in a hash holding just 'a' the answer is [1, 0].
KWO_VARIABLE *hash_haskey(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0], *key = argv[1];
  validate(self, key);
  stdHashObj *store = hash_store(self);
  if ((key->flags & VAR_ARRAY) || key->type == TYP_OBJREF) {
    KWO_LONG64 n = n_elements(key);
    KWO_VARIABLE *res = nullptr;
    auto *out = reinterpret_cast<KWO_INT *>(KWO_MakeTempVector(TYP_INT, n, KWO_ARR_INI_ZERO, &res));
    // The guard owns the result during the loop, so it is freed if a lookup leaves by an
    // exception. Release hands it to the caller.
    TmpVarGuard g(res);
    for (KWO_LONG64 i = 0; i < n; i++) {
      TmpVarGuard k(element_at(key, i), key);
      out[i] = store->HasKey(k.Get()) ? 1 : 0;
    }
    return g.Release();
  }
  return KWO_GettmpInt(store->HasKey(key) ? 1 : 0);
}

// The message jumps and does not come back. The abort after it keeps the promise of noreturn,
// which the compiler cannot see from the call.
[[noreturn]] void empty_message(KWO_VARIABLE *self) {
  KWO_Message(KWO_M_HASH_IS_EMPTY, MSG_LONGJMP, class_name(sid(self)).c_str());
  std::abort();
}

// Exchanges the two handles alone. No entry is copied, whatever the size of the stores.
void swap_stores(KWO_VARIABLE *a, KWO_VARIABLE *b) { swap_store_fields(hash_field(a, "_HASHHANDLE"), hash_field(b, "_HASHHANDLE")); }

KWO_VARIABLE *hash_remove_fn(int argc, KWO_VARIABLE *argv[], char *argk) {
  AllKw kw{};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, g_all_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  KWO_VARIABLE *self = plain[0];
  KWO_LONG64 count = call_count(sid(self), "Problem calling HASH::COUNT.");
  // REMOVE(/ALL) answers a collection with the old entries and leaves self empty: a new empty
  // collection is made and the two stores change places.
  if (kw.all) {
    if (count == 0) empty_message(self);
    TmpVarGuard r(new_like(self));
    // The results are not needed. The calls make sure that both objects have a usable, restored
    // store before the raw handles are exchanged, and raise if one has none.
    hash_store(self);
    hash_store(r.Get());
    swap_stores(self, r.Get());
    return r.Release();
  }
  // A key that is !NULL or undefined counts as no key and falls through to removing one entry
  // below.
  if (n > 1 && !is_null(plain[1])) {
    KWO_VARIABLE *key = plain[1];
    TmpVarGuard one(KWO_GettmpLong(1));
    TmpVarGuard res(call_fn("GET", sid(self), {key}, {{"NO_COPY", one.Get()}}));
    // For one key in an array or LIST, GET answers a collection with a single entry. REMOVE
    // without a key takes the value out of it, so h.REMOVE(['a']) gives the value, as
    // h.REMOVE('a') does.
    if (((key->flags & VAR_ARRAY) || key->type == TYP_OBJREF) && n_elements(key) == 1 &&
        res.Get()->type == TYP_OBJREF) {
      TmpVarGuard inner(call_fn("REMOVE", res.Get()->value.hvid, {}));
      return inner.Release();
    }
    return res.Release();
  }
  if (count == 0) empty_message(self);
  // Without a key the choice of the entry is left to the store. The value is taken out and the
  // entry goes with it.
  return hash_store(self)->GetValue(nullptr, true);
}

// The procedure form drops the entries and answers nothing. It makes no check for an empty
// collection, while the function form raises because it has no value to return.
void hash_remove_pro(int argc, KWO_VARIABLE *argv[], char *argk) {
  AllKw kw{};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, g_all_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  KWO_VARIABLE *self = plain[0];
  stdHashObj *store = hash_store(self);
  if (kw.all) {
    store->Clear();
    return;
  }
  if (n > 1 && !is_null(plain[1])) {
    KWO_VARIABLE *key = plain[1];
    validate(self, key);
    if ((key->flags & VAR_ARRAY) || key->type == TYP_OBJREF) {
      KWO_LONG64 cnt = n_elements(key);
      for (KWO_LONG64 i = 0; i < cnt; i++) {
        TmpVarGuard k(element_at(key, i), key);
        hash_store(self)->Remove(k.Get());
      }
    } else {
      store->Remove(key);
    }
    return;
  }
  store->RemoveFirst();
}

KWO_VARIABLE *hash_keys(int, KWO_VARIABLE *argv[], char *) { return hash_store(argv[0])->KeysAsList(); }
KWO_VARIABLE *hash_values(int, KWO_VARIABLE *argv[], char *) { return hash_store(argv[0])->ValuesAsList(); }

}  // namespace

namespace kwo_coll {

// The keys of self whose values equal (or differ from) other, as a new LIST.
KWO_VARIABLE *hash_match_keys(KWO_VARIABLE *self, KWO_VARIABLE *other, bool equal) {
  // The common work behind COUNT(value), EQ and NE. Against another hash, entries are matched by
  // key and then by value; anything else is compared with each value in turn. A match on value
  // goes through _COMPAREVALUES.
  TmpVarGuard res(obj_new("LIST", {}));
  KWO_HVID rid = res.Get()->value.hvid;
  // !NULL is a value that can be searched for. A variable that was never defined is an error, and
  // the message names it.
  if (other->type == TYP_UNDEFINED && !(other->flags & VAR_NULL))
    KWO_Message(KWO_M_LIST_VARIABLE_UNDEFINED, MSG_LONGJMP, KWO_VarName(other));
  KWO_HVID s = self->value.hvid;
  auto keys_of = [&](KWO_HVID id) {
    TmpVarGuard k(call_fn("KEYS", id, {}));
    KWO_VARIABLE *l = as_list(k.Get());
    // When KEYS already answered a LIST, the guard must let go of it. Otherwise a new LIST was
    // made, the guard frees the old keys, and the caller owns the new LIST in both cases.
    if (l == k.Get()) return k.Release();
    return l;
  };
  auto add = [&](KWO_VARIABLE *k) { call_pro_keep("ADD", rid, {k}); };
  auto compare = [&](KWO_VARIABLE *a, KWO_VARIABLE *b) {
    TmpVarGuard r(call_fn_keep("_COMPAREVALUES", s, {a, b}));
    return long64_scalar(r.Get()) != 0;
  };
  auto walk = [&](KWO_VARIABLE *list, const std::function<void(KWO_VARIABLE *)> &fn) {
    KWO_LONG64 n = call_count(list->value.hvid, "Problem calling LIST::COUNT.");
    for (KWO_LONG64 i = 0; i < n; i++) {
      TmpVarGuard k(element_at(list, i), list);
      fn(k.Get());
    }
  };
  if (obj_isa(other, "HASH")) {
    KWO_HVID o = other->value.hvid;
    KWO_LONG64 n = call_count(s, "Problem calling HASH::COUNT."), m = call_count(o, "Problem calling HASH::COUNT.");
    // A hash compared with itself needs no look at the values: all its keys are equal and none
    // differ.
    if (o == s) {
      if (equal) return call_fn("KEYS", s, {});
      return res.Release();
    }
    // With s = {a: 1, b: 2} and o = {b: 2, c: 3}, equal gives b. Different gives a, which o lacks,
    // and then c, which the second walk finds missing in s.
    if (n > 0 && m > 0) {
      TmpVarGuard keys(keys_of(s));
      walk(keys.Get(), [&](KWO_VARIABLE *k) {
        TmpVarGuard has(call_fn_keep("HASKEY", o, {k}));
        if (long64_scalar(has.Get())) {
          TmpVarGuard a(call_fn_keep("GET", s, {k})), b(call_fn_keep("GET", o, {k}));
          if (compare(a.Get(), b.Get()) == equal) add(k);
        } else if (!equal) {
          add(k);
        }
      });
      // The walk over s cannot see keys that exist in o alone, so for NE they are added by a
      // second walk. Shared keys were already decided and are skipped.
      if (!equal) {
        TmpVarGuard okeys(keys_of(o));
        walk(okeys.Get(), [&](KWO_VARIABLE *k) {
          TmpVarGuard has(call_fn_keep("HASKEY", s, {k}));
          if (!long64_scalar(has.Get())) add(k);
        });
      }
      return res.Release();
    }
    // One side is empty here, so nothing can be equal and all keys of the other side differ. KEYS
    // is answered as it comes, which for a DICTIONARY is strings and not a LIST.
    if (equal) return res.Release();
    if (n > 0) return call_fn("KEYS", s, {});
    if (m > 0) return call_fn("KEYS", o, {});
    return res.Release();
  }
  TmpVarGuard keys(keys_of(s));
  walk(keys.Get(), [&](KWO_VARIABLE *k) {
    TmpVarGuard a(call_fn_keep("GET", s, {k}));
    if (compare(a.Get(), other) == equal) add(k);
  });
  return res.Release();
}

}  // namespace kwo_coll

namespace {

// argc counts self, so 2 means COUNT(value), the number of entries equal to that value. An empty
// collection answers 0 first, before the value is looked at.
KWO_VARIABLE *hash_count(int argc, KWO_VARIABLE *argv[], char *) {
  stdHashObj *store = hash_store(argv[0]);
  KWO_LONG64 n = store->Count();
  if (n == 0) return KWO_GettmpLong(0);
  if (argc < 2) return count_value(n);
  TmpVarGuard r(hash_match_keys(argv[0], argv[1], true));
  return count_value(n_elements(r.Get()));
}

KWO_VARIABLE *hash_isempty(int, KWO_VARIABLE *argv[], char *) {
  return KWO_GettmpByte(call_count(sid(argv[0]), "Problem calling HASH::COUNT.") == 0 ? 1 : 0);
}

KWO_VARIABLE *hash_isfoldcase(int, KWO_VARIABLE *argv[], char *) { return KWO_GettmpBoolean(fold_of(argv[0])); }

// The number of keys in an answer of _OVERLOADEQ or _OVERLOADNE. A
// DICTIONARY answers the empty string when no key matches (its keys are
// names, never empty), which is no key.
KWO_LONG64 keys_found(KWO_VARIABLE *v) {
  // A scalar string has one element, so without this test an answer of '' would be counted as one
  // match.
  if (v && v->type == TYP_STRING && !(v->flags & VAR_NOT_SCALAR) && v->value.str.slen == 0) return 0;
  return n_elements(v);
}

KWO_VARIABLE *hash_findvalue(int argc, KWO_VARIABLE *argv[], char *argk) {
  FindKw kw{};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_find_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  KWO_VARIABLE *self = plain[0], *value = plain[1];
  // The search is the EQ operator called as a method, so a subclass that overrides the operator
  // changes FINDVALUE and WHERE too. self is passed as the left operand.
  TmpVarGuard res(call_fn_keep("_OVERLOADEQ", sid(self), {self, value}));
  if (kw.count_there && kw.count) {
    TmpVarGuard c(count_value(keys_found(res.Get())));
    KWO_VarCopy(c.Release(), kw.count);
  }
  // NE walks the collection again, so it runs just when the complement or its count was asked for,
  // and one run serves both.
  if ((kw.comp_there && kw.comp) || (kw.ncomp_there && kw.ncomp)) {
    TmpVarGuard c(call_fn_keep("_OVERLOADNE", sid(self), {self, value}));
    if (kw.ncomp_there && kw.ncomp) {
      // The count must be taken before the complement is released below: KWO_VarCopy takes the
      // contents of a temporary, which leaves nothing to count.
      TmpVarGuard nc(count_value(keys_found(c.Get())));
      KWO_VarCopy(nc.Release(), kw.ncomp);
    }
    if (kw.comp_there && kw.comp) KWO_VarCopy(c.Release(), kw.comp);
  }
  return res.Release();
}

// ---- subscripts

// The common checks of both bracket methods; answers false when a subscript
// is !NULL (nothing to do).
bool bracket_checks(KWO_VARIABLE *self, KWO_VARIABLE *isrange, KWO_VARIABLE *subs[], int n, bool left,
                    std::vector<KWO_LONG> &ranges) {
  for (int i = 0; i < n; i++)
    if (subs[i]->type == TYP_UNDEFINED && (subs[i]->flags & VAR_NULL)) return false;
  // There is one flag per subscript, nonzero for a range. Checking the size first makes the index
  // ranges[0] below valid and keeps flags and subscripts in step.
  std::vector<KWO_LONG64> r = long64_values(isrange);
  if (static_cast<int>(r.size()) != n)
    KWO_Message(KWO_M_COLLECTION_BAD_ISRANGE_SIZE, MSG_LONGJMP, static_cast<int>(r.size()));
  ranges.assign(r.begin(), r.end());
  // Further subscripts belong to the value found under the first, so the first must be a single
  // key. h['a', 2] is accepted, h[['a','b'], 2] and h[*, 2] are not.
  if (n > 1 && (ranges[0] || n_elements(subs[0]) > 1))
    KWO_Message(KWO_M_HASH_NO_MULTIPLE_INDEX, MSG_LONGJMP, class_name(sid(self)).c_str());
  if (ranges[0]) {
    // A range arrives as start, end and step. The full range [0, -1, 1] is the one accepted, since
    // keys have no positions; 0:2 gives [0, 2, 1] and raises.
    std::vector<KWO_LONG64> v = long64_values(subs[0]);
    if (v.size() != 3 || v[0] != 0 || v[1] != -1 || v[2] != 1) {
      if (left) KWO_Message(KWO_M_HASH_NO_RANGE, MSG_LONGJMP);
      KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, "Subscript range is not allowed for HASH.");
    }
  }
  return true;
}

}  // namespace

namespace kwo_coll {

// Runs a nested access: the value under the key moves into a pointer, the
// named COLLECTION method applies the remaining subscripts to it, and the
// value moves back into the entry, also when the method fails.
KWO_VARIABLE *nested_access(KWO_VARIABLE *self, KWO_VARIABLE *ptr, const std::function<KWO_VARIABLE *()> &run,
                            const std::function<KWO_VARIABLE *()> &slot) {
  // The id is kept and not the heap variable's address, because the method that runs in between
  // may free it. put_back then finds nothing and raises instead of using an old address.
  KWO_HVID pid = ptr->value.hvid;
  auto put_back = [&]() {
    KWO_HEAPVAR *hv = KWO_HeapVarHashFind(pid);
    if (!hv) KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "Null pointer error.");
    // The slot is asked for only now, since run may have changed the store and with it the address
    // of the entry.
    KWO_VARIABLE *dst = slot();
    KWO_VarMove(dst, &hv->value);
    // If the method left nothing behind, the entry becomes !NULL instead of an undefined variable.
    // The heap variable is then emptied, so that the value has one owner.
    if (dst->type == TYP_UNDEFINED) dst->flags = VAR_NULL;
    hv->value = KWO_VARIABLE{};
  };
  KWO_VARIABLE *res = nullptr;
  try {
    MsgTrap trap;  // the error is printed once, as the one raised below
    res = run();
  } catch (kwo::LongJump &) {
    // The value goes back before the message is raised, because that message jumps out and would
    // leave the entry without its content.
    put_back();
    KWO_STRING *es = KWO_SysvErrStringFunc();
    std::string text = es && es->slen ? std::string(es->s, static_cast<size_t>(es->slen)) : std::string();
    KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, text.c_str());
  }
  put_back();
  (void)self;
  return res;
}

// The nested read and store of both bracket methods: subs are the
// subscripts as the COLLECTION method receives them after its pointer.
KWO_VARIABLE *nested_read(KWO_VARIABLE *self, KWO_VARIABLE *ptr, const std::vector<KWO_LONG> &ranges,
                          const std::vector<KWO_VARIABLE *> &subs, const std::function<KWO_VARIABLE *()> &slot) {
  // The subscripts passed on still begin with the key, and ranges has its flag. For h['a', 2] the
  // method receives the pointer, [0, 0], 'a' and 2.
  TmpVarGuard isr(long_vector(ranges));
  return nested_access(
      self, ptr,
      [&]() {
        std::vector<KWO_VARIABLE *> args = {ptr, isr.Get()};
        args.insert(args.end(), subs.begin(), subs.end());
        KWO_VARIABLE *res = nullptr;
        if (!KWO_ObjCallMethodByString("_OVERLOADBRACKETSRIGHTSIDEARRAY", self->value.hvid, &res,
                                       static_cast<int>(args.size()), args.data(), nullptr))
          KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "Problem calling _OVERLOADBRACKETSRIGHTSIDEARRAY.");
        return res;
      },
      slot);
}

void nested_store(KWO_VARIABLE *self, KWO_VARIABLE *ptr, KWO_VARIABLE *value, const std::vector<KWO_LONG> &ranges,
                  const std::vector<KWO_VARIABLE *> &subs, const std::function<KWO_VARIABLE *()> &slot) {
  TmpVarGuard isr(long_vector(ranges));
  // The !NULL takes the place between the pointer and the value. The order is that of
  // hash_brackets_left, whose value and range flags stand at the same places after self.
  KWO_VARIABLE none{};
  none.flags = VAR_NULL;
  nested_access(
      self, ptr,
      [&]() -> KWO_VARIABLE * {
        std::vector<KWO_VARIABLE *> args = {ptr, &none, value, isr.Get()};
        args.insert(args.end(), subs.begin(), subs.end());
        if (!KWO_ObjCallMethodByString("_OVERLOADBRACKETSLEFTSIDEARRAY", self->value.hvid, nullptr,
                                       static_cast<int>(args.size()), args.data(), nullptr))
          KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "Problem calling _OVERLOADBRACKETSLEFTSIDEARRAY.");
        return nullptr;
      },
      slot);
}

KWO_VARIABLE *long_vector(const std::vector<KWO_LONG> &v) {
  KWO_VARIABLE *r = nullptr;
  char *d = KWO_MakeTempVector(TYP_LONG, static_cast<KWO_MEMINT>(v.size()), KWO_ARR_INI_ZERO, &r);
  std::memcpy(d, v.data(), v.size() * sizeof(KWO_LONG));
  return r;
}

// Compares heap ids, so two hashes with the same content are still different objects.
bool is_self(KWO_VARIABLE *self, KWO_VARIABLE *v) {
  return v->type == TYP_OBJREF && !(v->flags & VAR_NOT_SCALAR) && v->value.hvid == self->value.hvid;
}

}  // namespace kwo_coll

namespace {

// True for the subscript list of a plain h[key]: one subscript, no range.
bool single_subscript(KWO_VARIABLE *isrange, int n) {
  // The range flag may come as a scalar or as an array of one element, and both are read. Any
  // other type is not refused here: the answer false just sends the call through the general
  // checks.
  if (n != 1 || isrange->type != TYP_LONG || (isrange->flags & (VAR_STRUCT | VAR_FILE))) return false;
  if (!(isrange->flags & VAR_ARRAY)) return isrange->value.l == 0;
  KWO_LONG r;
  if (isrange->value.arr->n_elts != 1) return false;
  std::memcpy(&r, isrange->value.arr->data, sizeof r);
  return r == 0;
}

// argc less self and the range flags gives the number of subscripts. One key reads a value, the
// full range a new collection, and several subscripts go on into the value under the first key.
KWO_VARIABLE *hash_brackets_right(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  int n = argc - 2;
  // A plain key read through the built-in GET and _VALIDATEKEY: their work
  // done here without the two calls.
  if (single_subscript(argv[1], n) && plain_key(argv[2]) && resolves_to_builtin(self, g_get_method) &&
      resolves_to_builtin(self, g_validate_method))
    return hash_store(self)->GetValue(argv[2], false);
  std::vector<KWO_LONG> ranges;
  if (!bracket_checks(self, argv[1], argv + 2, n, false, ranges)) return KWO_GettmpNULL();
  // h[*] asks GET for all keys at once and so gives a new collection of the same class with copies
  // of the values.
  if (ranges[0]) {
    TmpVarGuard keys(call_fn("KEYS", sid(self), {}));
    return call_fn_keep("GET", sid(self), {keys.Get()});
  }
  if (n == 1) return call_fn("GET", sid(self), {argv[2]});
  TmpVarGuard one(KWO_GettmpLong(1));
  // GET with POINTER empties the entry while the remaining subscripts are applied. nested_read
  // fills it again through the slot function.
  TmpVarGuard p(call_fn("GET", sid(self), {argv[2]}, {{"POINTER", one.Get()}}));
  KWO_VARIABLE *key = argv[2];
  return nested_read(self, p.Get(), ranges, std::vector<KWO_VARIABLE *>(argv + 2, argv + 2 + n),
                     [&]() { return hash_store(self)->ValueAddress(key); });
}

void hash_brackets_left(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0], *value = argv[2];
  // Four arguments stand before the subscripts: self, one that is not used here, the value and the
  // range flags.
  int n = argc - 4;
  // An undefined value is left out of the call, so that SET sees a key alone and the entry becomes
  // !NULL.
  if (single_subscript(argv[3], n) && plain_key(argv[4])) {
    // h[key] = value: the store through SET, without the general checks.
    if (value->type == TYP_UNDEFINED) call_pro_keep("SET", sid(self), {argv[4]});
    else call_pro_keep("SET", sid(self), {argv[4], value});
    return;
  }
  std::vector<KWO_LONG> ranges;
  if (!bracket_checks(self, argv[3], argv + 4, n, true, ranges)) return;
  // h[*] = value stores the value under each existing key and adds none. The keys are collected
  // before the first SET, so storing does not disturb the walk.
  if (ranges[0]) {
    TmpVarGuard k(call_fn("KEYS", sid(self), {}));
    // If as_list gave back the keys themselves, this guard stays empty so that they are not freed
    // twice, and the list is then read from k.
    TmpVarGuard keys(as_list(k.Get()), k.Get());
    KWO_VARIABLE *kl = keys.Get() ? keys.Get() : k.Get();
    KWO_LONG64 cnt = call_count(kl->value.hvid, "Problem calling LIST::COUNT.");
    for (KWO_LONG64 i = 0; i < cnt; i++) {
      TmpVarGuard key(element_at(kl, i), kl);
      call_pro_keep("SET", sid(self), {key.Get(), value});
    }
    return;
  }
  if (n == 1) {
    if (value->type == TYP_UNDEFINED) call_pro_keep("SET", sid(self), {argv[4]});
    else call_pro_keep("SET", sid(self), {argv[4], value});
    return;
  }
  KWO_VARIABLE *key = argv[4];
  // h['a','b'] = 1 with no entry 'a' first puts an empty collection of the same class and fold
  // case there. The remaining subscripts are then stored into that one.
  TmpVarGuard has(call_fn_keep("HASKEY", sid(self), {key}));
  if (!long64_scalar(has.Get())) {
    TmpVarGuard level(new_like(self));
    hash_store(self)->Set(key, level.Get());
  }
  TmpVarGuard one(KWO_GettmpLong(1));
  TmpVarGuard p(call_fn("GET", sid(self), {key}, {{"POINTER", one.Get()}}));
  nested_store(self, p.Get(), value, ranges, std::vector<KWO_VARIABLE *>(argv + 4, argv + 4 + n),
               [&]() { return hash_store(self)->ValueAddress(key); });
}

// ---- operators and iteration

KWO_VARIABLE *other_operand(KWO_VARIABLE *self, KWO_VARIABLE *left, KWO_VARIABLE *right) {
  // The collection may stand on either side of the operator, as in 5 EQ h. For h EQ h the answer
  // is h itself, which hash_match_keys settles by its id.
  return is_self(self, left) ? right : left;
}

KWO_VARIABLE *hash_eq(int, KWO_VARIABLE *argv[], char *) {
  return hash_match_keys(argv[0], other_operand(argv[0], argv[1], argv[2]), true);
}
KWO_VARIABLE *hash_ne(int, KWO_VARIABLE *argv[], char *) {
  return hash_match_keys(argv[0], other_operand(argv[0], argv[1], argv[2]), false);
}

// Builds a new collection of self's class and leaves both operands alone. The right operand is
// added last, so its value stays for a shared key: {a: 1, b: 2} + {b: 3} gives a = 1 and b = 3.
KWO_VARIABLE *hash_plus(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  for (int i = 1; i <= 2; i++)
    if (!(argv[i]->type == TYP_STRUCT) && !obj_isa(argv[i], "HASH"))
      KWO_Message(KWO_M_HASH_ARGS_BOTH_HASHES, MSG_LONGJMP);
  TmpVarGuard res(new_like(self));
  KWO_HVID rid = res.Get()->value.hvid;
  for (int i = 1; i <= 2; i++) {
    KWO_VARIABLE *op = argv[i];
    if (op->type == TYP_STRUCT) {
      // SET unfolds a structure given alone into one entry per tag, so a structure needs no walk
      // here.
      call_pro_keep("SET", rid, {op});
      continue;
    }
    ForeachWalk w;
    while (w.Next(op->value.hvid)) {
      KWO_VARIABLE &key = w.key, &value = w.value;
      call_pro_keep("SET", rid, {&key, &value});
    }
  }
  return res.Release();
}

KWO_VARIABLE *hash_foreach(int argc, KWO_VARIABLE *argv[], char *) {
  stdHashObj *store = hash_store(argv[0]);
  // NextEntry wants a place for the key even when the loop asked for values alone. The key goes
  // into a local cell, whose content is released here because no one else will do it. The answer
  // is 1 while there is an entry and 0 at the end.
  if (argc < 3) {
    KWO_VARIABLE key{};
    bool more = store->NextEntry(&key, argv[1]);
    release_cell(&key);
    return KWO_GettmpLong(more ? 1 : 0);
  }
  return KWO_GettmpLong(store->NextEntry(argv[2], argv[1]) ? 1 : 0);
}

// ---- HASH(...) and ORDEREDHASH(...)

// The function forms make the instance and fill its store without the INIT
// dispatch while the class resolves INIT, SET, _SET and _VALIDATEKEY to the
// built-ins and the call is key-value pairs of plain keys and values (no
// keywords): what INIT would do then runs no program code. Anything else
// goes through OBJ_NEW.
struct QuickClass {
  int def;
  BuiltinMethod init;
  // The start value marks that no class has been looked at yet, so the first call does the full
  // check.
  uint64_t generation = ~uint64_t{0};
  bool pairs_known = false;  // the answer below covers the store methods
  KWO_SYSFUN_DEF2 *init_rec = nullptr;  // null: the general way
};

BuiltinMethod g_set_method{"SET", false, reinterpret_cast<KWO_SYSRTN_GENERIC>(guarded<hash_set>)};
QuickClass g_quick_hash{kDefHash, {"INIT", true, reinterpret_cast<KWO_SYSRTN_GENERIC>(guarded<hash_init>)}};
QuickClass g_quick_ohash{kDefOrderedHash, {"INIT", true, reinterpret_cast<KWO_SYSRTN_GENERIC>(guarded<ohash_init>)}};

// A value SET would store as it is (a copy), its store holding no heap
// variables.
bool plain_value(const KWO_VARIABLE *v) {
  if (v->flags & VAR_FILE) return false;
  switch (v->type) {
    case TYP_UNDEFINED: case TYP_STRUCT: case TYP_POINTER: case TYP_OBJREF: return false;
    default: break;
  }
  // (a one-element array stores its element)
  return !(v->flags & VAR_ARRAY) || v->value.arr->n_elts != 1;
}

// INIT's built-in record when the class's methods allow the quick way (the
// store methods looked at only when there are pairs to store).
KWO_SYSFUN_DEF2 *quick_init(QuickClass &q, KWO_VARIABLE *self, bool pairs) {
  // The remembered answer holds while the method generation is unchanged. One found for a call
  // without pairs does not cover SET, _SET and _VALIDATEKEY, so a call with pairs looks again.
  if (q.generation == kwo_method_generation && (q.pairs_known || !pairs)) return q.init_rec;
  KWO_SYSFUN_DEF2 *rec = builtin_record(self, q.init);
  if (rec && pairs && !(resolves_to_builtin(self, g_set_method) && resolves_to_builtin(self, g_store_method) &&
                        resolves_to_builtin(self, g_validate_method)))
    rec = nullptr;
  // (filling the method cache may move the generation: the answer is current)
  q.generation = kwo_method_generation;
  q.pairs_known = pairs;
  q.init_rec = rec;
  return rec;
}

// argc does not count self here, as this is a plain function: HASH('a', 1) has argc 2, one pair.
// An odd count or a keyword goes to obj_new, which also raises the usual errors.
KWO_VARIABLE *quick_new(QuickClass &q, const char *cls, int argc, KWO_VARIABLE *argv[], char *argk) {
  bool quick = !argk && argc % 2 == 0;
  for (int i = 0; quick && i < argc; i += 2) quick = plain_key(argv[i]) && plain_value(argv[i + 1]);
  if (!quick) return obj_new(cls, argc, argv, argk);
  KWO_HEAPVAR *hv = kwo_obj::new_base(class_def(q.def));
  KWO_HVID id = hv->id;
  // A reference on the stack for the calls that expect self. VAR_CONSTANT keeps it from being
  // taken for a temporary that may be freed.
  KWO_VARIABLE self{};
  self.type = TYP_OBJREF;
  self.flags = VAR_CONSTANT;
  self.value.hvid = id;
  KWO_SYSFUN_DEF2 *init = quick_init(q, &self, argc > 0);
  // The instance already exists at this point, so it is finished by the general way instead of
  // making a second one. Keywords are known to be absent.
  if (!init) return kwo_obj::new_finish(hv, argc, argv, nullptr);
  // Fetched before the try block because the failure path needs it as well.
  KWO_LONG64 *handle = builtin_store_field(&self, false);
  stdHashObj *store = nullptr;
  try {
    // As the INIT call would: the depth check, the routine messages name.
    kwo::NativeCall reentry;
    kwo_interp_set_method_name(init->name);
    BuiltinScope scope(init);
    *reinterpret_cast<KWO_ULONG *>(tag_address(id, "FLAGS")) = 0u;
    store = q.def == kDefOrderedHash ? KWO_OrderedHashStoreNew(0) : KWO_HashStoreNew(0);
    KWO_LONG64 h = reinterpret_cast<KWO_LONG64>(store);
    // The handle is in the object before the pairs are stored, so the store already belongs to the
    // instance while Set runs.
    std::memcpy(handle, &h, sizeof h);
    for (int i = 0; i < argc; i += 2) store->Set(argv[i], argv[i + 1]);
  } catch (...) {
    // A failed INIT: the store and then the instance go.
    if (store) {
      // The handle is cleared before the store is freed, so that deleting the instance afterwards
      // finds no store to free again.
      KWO_LONG64 zero = 0;
      std::memcpy(handle, &zero, sizeof zero);
      delete store;
    }
    KWO_HeapVarDelete(id, nullptr, 0);
    throw;
  }
  return kwo_obj::made_ref(id);
}

KWO_VARIABLE *hash_fn(int argc, KWO_VARIABLE *argv[], char *argk) {
  return quick_new(g_quick_hash, "HASH", argc, argv, argk);
}
KWO_VARIABLE *ohash_fn(int argc, KWO_VARIABLE *argv[], char *argk) {
  return quick_new(g_quick_ohash, "ORDEREDHASH", argc, argv, argk);
}

// ---- DICTIONARY: keys are variable names, folded, readable as properties

KWO_VARIABLE *dict_fn(int argc, KWO_VARIABLE *argv[], char *argk) { return obj_new("DICTIONARY", argc, argv, argk); }

// Differs from init_common in that the fold case is fixed at 1, both in FLAGS and in the store.
// FOLD_CASE is still accepted, because new_like passes it, but has no effect.
KWO_VARIABLE *dict_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  InitKw kw{};
  std::vector<KWO_VARIABLE *> plain(static_cast<size_t>(argc) + 1);
  int n = KWO_KWProcessByOffset(argc, argv, argk, g_init_kw, plain.data(), 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  KWO_VARIABLE *self = plain[0];
  flags_of(self) = 1u;
  KWO_LONG64 *handle = hash_field(self, "_HASHHANDLE");
  KWO_LONG64 h = reinterpret_cast<KWO_LONG64>(KWO_HashStoreNew(1));
  std::memcpy(handle, &h, sizeof h);
  add_args_or_drop(self, n, plain.data(), kw.extract != 0, kw.lowercase != 0, kw.no_copy != 0);
  return KWO_GettmpInt(1);
}

[[noreturn]] void bad_dict_key() {
  KWO_Message(KWO_M_DICTIONARY_BAD_KEY, MSG_LONGJMP);
  std::abort();
}

// A LIST of keys as a STRING array through its own TOARRAY; '' when empty.
KWO_VARIABLE *list_to_strings(KWO_VARIABLE *list) {
  KWO_VARIABLE *r = call_fn("TOARRAY", list->value.hvid, {});
  if (!r || r->type == TYP_UNDEFINED) {
    free_tmp(r);
    return KWO_StrToSTRING("");
  }
  return r;
}

// Keys must be strings that are valid variable names: 'my_var' passes, while 5 and 'a b' are
// refused. This replaces HASH's check, so it also governs GET, HASKEY and SET on a dictionary.
void dict_validate_key(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *key = argv[1];
  TmpVarGuard conv;
  if (obj_isa(key, "LIST")) {
    // The elements are tested one by one before TOARRAY, which then receives strings alone. A
    // number in a mixed list could otherwise be turned into text and pass.
    KWO_LONG64 n = call_count(key->value.hvid, "Problem calling LIST::COUNT.");
    for (KWO_LONG64 i = 0; i < n; i++) {
      TmpVarGuard e(element_at(key, i), key);
      if (e.Get()->type != TYP_STRING || (e.Get()->flags & VAR_NOT_SCALAR)) bad_dict_key();
    }
    if (n == 0) bad_dict_key();
    conv.Reset(call_fn("TOARRAY", key->value.hvid, {}));
    key = conv.Get();
  }
  if (key->type != TYP_STRING) bad_dict_key();
  // KWO_VALIDNAME answers an empty string for a name that is not valid, for an array one per
  // element. A single empty answer refuses the whole key.
  TmpVarGuard valid(call_routine("KWO_VALIDNAME", {key}), key);
  for (const std::string &s : (valid.Get()->flags & VAR_ARRAY) ? strings_of(valid.Get())
                                                                : std::vector<std::string>{str_of(valid.Get())})
    if (s.empty()) bad_dict_key();
}

// Keyword names and values of a call, in the order of the block.
std::vector<std::pair<std::string, KWO_VARIABLE *>> keywords_of(int argc, KWO_VARIABLE *argv[], char *argk) {
  // The block holds one NUL-terminated name per argument, empty for a positional one. An empty
  // name followed by COLOR makes argv[0] positional and argv[1] the keyword COLOR. Stepping by l +
  // 1 passes the NUL.
  std::vector<std::pair<std::string, KWO_VARIABLE *>> out;
  if (!argk) return out;
  const char *p = argk;
  for (int i = 0; i < argc; i++) {
    size_t l = std::strlen(p);
    if (l) out.emplace_back(std::string(p, l), argv[i]);
    p += l + 1;
  }
  return out;
}

// Properties answered for any object. dict_get_one looks here after the entries, so a key named
// LENGTH hides the property of that name.
const char *const kBuiltinProps[] = {"DIM", "LENGTH", "NDIM", "TNAME", "TYPECODE", "TYPENAME", "TYPESIZE"};

void dict_get_one(KWO_VARIABLE *self, const std::string &name, KWO_VARIABLE *target) {
  stdHashObj *store = hash_store(self);
  TmpVarGuard key(str_tmp(name));
  if (store->HasKey(key.Get())) {
    KWO_VarCopy(store->GetValue(key.Get(), false), target);
    return;
  }
  for (const char *bp : kBuiltinProps)
    if (name == bp) {
      auto fn = reinterpret_cast<KWO_SYSRTN_PRO>(KWO_SysRtnGetRealPtr(0, "KWO_OBJECT::GETPROPERTY"));
      // Builds a keyword block for two arguments: an empty name for self, then the property's name
      // for target.
      std::string block(1, '\0');
      block += name;
      block.push_back('\0');
      KWO_VARIABLE *args[2] = {self, target};
      if (fn) fn(2, args, block.data());
      return;
    }
  missing_key(key.Get());
}

// Fetches the variable that a keyword name passed on through _REF_EXTRA stands for, so that it can
// be read or written here.
KWO_VARIABLE *scope_var(const std::string &name) {
  TmpVarGuard n(str_tmp(name)), one(KWO_GettmpLong(1));
  return call_routine("SCOPE_VARFETCH", {n.Get()}, {{"REF_EXTRA", one.Get()}});
}

void dict_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_VARIABLE *self = argv[0];
  // Called for its checks: it raises when self has no store, even if no property was asked for.
  hash_store(self);
  auto kws = keywords_of(argc, argv, argk);
  // A sole keyword named 0 carries the keywords that a subclass passed on. By reference they come
  // as a string or an array of names, and the variable behind each is fetched. Any other type
  // means they were passed by value, where no result could be written back.
  if (argc == 2 && kws.size() == 1 && kws[0].first == "0") {
    KWO_VARIABLE *names = kws[0].second;
    if (names->type != TYP_STRING)
      KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP,
                  "DICTIONARY subclass overriding GetProperty must use _REF_EXTRA, not _EXTRA.");
    for (const std::string &nm : (names->flags & VAR_ARRAY) ? strings_of(names) : std::vector<std::string>{str_of(names)})
      dict_get_one(self, nm, scope_var(nm));
    return;
  }
  for (auto &kv : kws) dict_get_one(self, kv.first, kv.second);
}

void dict_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_VARIABLE *self = argv[0];
  stdHashObj *store = hash_store(self);
  auto kws = keywords_of(argc, argv, argk);
  // Here keywords passed on by value are usable too: they arrive as a structure, which SET unfolds
  // into entries. Names passed by reference are resolved one at a time.
  if (argc == 2 && kws.size() == 1 && kws[0].first == "0") {
    KWO_VARIABLE *v = kws[0].second;
    if (v->type == TYP_STRUCT) {
      call_pro_keep("SET", sid(self), {v});
    } else if (v->type == TYP_STRING) {
      for (const std::string &nm : (v->flags & VAR_ARRAY) ? strings_of(v) : std::vector<std::string>{str_of(v)}) {
        TmpVarGuard key(str_tmp(nm));
        call_pro_keep("SET", sid(self), {key.Get(), scope_var(nm)});
      }
    } else {
      KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "");
    }
    return;
  }
  for (auto &kv : kws) {
    TmpVarGuard key(str_tmp(kv.first));
    // Direct keywords go straight into the store, without SET or _VALIDATEKEY, while those passed
    // on by a subclass go through SET.
    store->Set(key.Get(), kv.second);
  }
}

// Answers a string array instead of the LIST that HASH gives, and '' for an empty dictionary.
// Callers that need a LIST use as_list.
KWO_VARIABLE *dict_keys(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  if (call_count(sid(self), "Problem calling HASH::COUNT.") == 0) return KWO_StrToSTRING("");
  TmpVarGuard l(hash_store(self)->KeysAsList());
  return list_to_strings(l.Get());
}

KWO_VARIABLE *dict_compare(KWO_VARIABLE *argv[], bool equal) {
  KWO_VARIABLE *self = argv[0];
  if (call_count(sid(self), "Problem calling HASH::COUNT.") == 0) return KWO_StrToSTRING("");
  TmpVarGuard r(hash_match_keys(self, other_operand(self, argv[1], argv[2]), equal));
  // hash_match_keys may return the answer of KEYS itself, which for a dictionary is already
  // strings. Only a LIST still needs converting.
  if (!obj_isa(r.Get(), "LIST")) return r.Release();
  return list_to_strings(r.Get());
}
KWO_VARIABLE *dict_eq(int, KWO_VARIABLE *argv[], char *) { return dict_compare(argv, true); }
KWO_VARIABLE *dict_ne(int, KWO_VARIABLE *argv[], char *) { return dict_compare(argv, false); }

// ---- obsolete names and definitions


#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
constexpr uint16_t kMax = 65535;
constexpr uint32_t KW = KWO_SYSFUN_DEF_F_KEYWORDS;
// The two numbers are the least and the most arguments, and for methods they include self: GET
// with 2, 2 takes exactly one key. Names that are no longer supported share deprecated_method_fn.
KWO_SYSFUN_DEF2 g_functions[] = {
    {FN(guarded<hash_fn>), "HASH", 0, kMax, KW, nullptr},
    {FN(guarded<ohash_fn>), "ORDEREDHASH", 0, kMax, KW, nullptr},
    {FN(guarded<deprecated_method_fn>), "HASH_COMPAREVALUE", 0, 2, 0x80, nullptr},
    {FN(guarded<hash_count>), "HASH::COUNT", 1, 2, 0, nullptr},
    {FN(guarded<hash_findvalue>), "HASH::FINDVALUE", 2, 2, KW, nullptr},
    {FN(guarded<hash_get>), "HASH::GET", 2, 2, KW, nullptr},
    {FN(guarded<hash_haskey>), "HASH::HASKEY", 2, 2, 0, nullptr},
    {FN(guarded<hash_init>), "HASH::INIT", 1, kMax, KW, nullptr},
    {FN(guarded<hash_isempty>), "HASH::ISEMPTY", 1, 1, 0, nullptr},
    {FN(guarded<hash_isfoldcase>), "HASH::ISFOLDCASE", 1, 1, 0, nullptr},
    {FN(guarded<hash_keys>), "HASH::KEYS", 1, 1, 0, nullptr},
    {FN(guarded<hash_remove_fn>), "HASH::REMOVE", 1, 2, KW, nullptr},
    {FN(guarded<deprecated_method_fn>), "HASH::SEARCH", 3, 4, 0, nullptr},
    {FN(guarded<hash_values>), "HASH::VALUES", 1, 1, KW, nullptr},
    {FN(guarded<hash_findvalue>), "HASH::WHERE", 2, 2, KW, nullptr},
    {FN(guarded<hash_brackets_right>), "HASH::_OVERLOADBRACKETSRIGHTSIDE", 3, 10, 0, nullptr},
    {FN(guarded<hash_eq>), "HASH::_OVERLOADEQ", 3, 3, 0, nullptr},
    {FN(guarded<deprecated_method_fn>), "HASH::_OVERLOADEQHASH", 1, 3, KW, nullptr},
    {FN(guarded<deprecated_method_fn>), "HASH::_OVERLOADEQVALUE", 1, 3, KW, nullptr},
    {FN(guarded<hash_foreach>), "HASH::_OVERLOADFOREACH", 2, 3, 0, nullptr},
    {FN(guarded<hash_ne>), "HASH::_OVERLOADNE", 3, 3, 0, nullptr},
    {FN(guarded<hash_plus>), "HASH::_OVERLOADPLUS", 3, 3, 0, nullptr},
    {FN(guarded<ohash_init>), "ORDEREDHASH::INIT", 1, kMax, KW, nullptr},
    {FN(guarded<dict_fn>), "DICTIONARY", 0, kMax, KW, nullptr},
    {FN(guarded<dict_init>), "DICTIONARY::INIT", 1, kMax, KW, nullptr},
    {FN(guarded<dict_keys>), "DICTIONARY::KEYS", 1, 1, 0, nullptr},
    {FN(guarded<dict_eq>), "DICTIONARY::_OVERLOADEQ", 3, 3, 0, nullptr},
    {FN(guarded<dict_ne>), "DICTIONARY::_OVERLOADNE", 3, 3, 0, nullptr},
};
// The bracket store takes 5 to 12 arguments: the four before the subscripts and one to eight
// subscripts. REMOVE stands in both tables, since it can be called as a function and as a
// procedure.
KWO_SYSFUN_DEF2 g_procedures[] = {
    {FN(guarded<define_nothing>), "HASH__DEFINE", 0, 0, 0, nullptr},
    {FN(guarded<define_nothing>), "ORDEREDHASH__DEFINE", 0, 0, 0, nullptr},
    {FN(guarded<hash_cleanup>), "HASH::CLEANUP", 1, 1, 0, nullptr},
    {FN(guarded<deprecated_method_pro>), "HASH::DUMPTABLE", 1, 1, 0, nullptr},
    {FN(guarded<deprecated_method_pro>), "HASH::RECONCILE", 2, 3, 0, nullptr},
    {FN(guarded<deprecated_method_pro>), "HASH::REHASH", 2, 3, 0, nullptr},
    {FN(guarded<hash_remove_pro>), "HASH::REMOVE", 1, 2, KW, nullptr},
    {FN(guarded<deprecated_method_pro>), "HASH::VALIDATE", 2, 3, 0, nullptr},
    {FN(guarded<hash_set>), "HASH::SET", 1, 3, KW, nullptr},
    {FN(guarded<hash_set_native>), "HASH::_SET", 2, 3, KW, nullptr},
    {FN(guarded<validate_key>), "HASH::_VALIDATEKEY", 2, 2, 0, nullptr},
    {FN(guarded<hash_brackets_left>), "HASH::_OVERLOADBRACKETSLEFTSIDE", 5, 12, 0, nullptr},
    {FN(guarded<hash_cleanup>), "ORDEREDHASH::CLEANUP", 1, 1, 0, nullptr},
    {FN(guarded<hash_cleanup>), "DICTIONARY::CLEANUP", 1, 1, 0, nullptr},
    {FN(guarded<define_nothing>), "DICTIONARY__DEFINE", 0, 0, 0, nullptr},
    {FN(guarded<dict_getproperty>), "DICTIONARY::GETPROPERTY", 1, 1, KW, nullptr},
    {FN(guarded<dict_setproperty>), "DICTIONARY::SETPROPERTY", 1, 1, KW, nullptr},
    {FN(guarded<dict_validate_key>), "DICTIONARY::_VALIDATEKEY", 2, 2, 0, nullptr},
};
#undef FN

}  // namespace

void kwo_coll::register_hash_methods() {
  // The second argument tells functions (1) from procedures (0). The counts come from the array
  // sizes, so a new table entry needs no change here.
  KWO_SysRtnAdd(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_SysRtnAdd(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
  // ORDEREDHASH, DICTIONARY and user subclasses reach it through their superclasses.
  KWO_ObjSetSessionResetFunc(class_def(kDefHash), [](KWO_HEAPVAR *hv) { cleanup_at_reset(hv, hash_cleanup); });
}
