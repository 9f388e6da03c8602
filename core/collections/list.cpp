// The LIST class: creation, the element methods (ADD, GET, REMOVE, MOVE,
// SWAP, REVERSE, COUNT, ISEMPTY, CLONE, FINDVALUE), subscripts, comparisons,
// "+" and FOREACH. Counts come from the object's own COUNT method and new
// lists are filled through their own ADD, so subclasses are honoured.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "collections/direct_method.h"
#include "kwo.h"
#include "objects/collection_save.h"
#include "objects/collection_store.h"
#include "objects/heap_fast.h"
#include "runtime/longjump.h"

namespace kwo_coll {

namespace {
// Checks that self is one object reference to a live object whose class is or inherits LIST, and
// returns its heap id. Each failure raises a message that jumps out, so code after a call can
// count on a valid id.
KWO_HVID checked_list(KWO_VARIABLE *self) {
  if (self->type != TYP_OBJREF || (self->flags & VAR_NOT_SCALAR)) KWO_MessageVE_REQOBJREF(self, MSG_LONGJMP);
  KWO_HVID id = self->value.hvid;
  KWO_HEAPVAR *hv = KWO_ObjValidate(id, MSG_LONGJMP);
  KWO_OBJDEF *c = KWO_ObjClassOf(hv);
  if (!c || !KWO_ObjContainsClassByStr(c, "LIST", 4, 1, MSG_RET))
    KWO_Message(KWO_M_OBJ_NOTSUPERCLASS, MSG_LONGJMP, "LIST", c ? c->name->name : "");
  return id;
}
}  // namespace

// The class check runs on each call. The address points into the object's own instance data, so
// writing through it changes which store the object has.
KWO_LONG64 *list_field(KWO_VARIABLE *self, const char *tag) {
  return reinterpret_cast<KWO_LONG64 *>(tag_address(checked_list(self), tag));
}

// Nearly every method starts here. The quick route takes a nonzero handle from the built-in field.
// A missing field or a zero handle falls through to the full class check and the restore step.
stdListObj *list_store(KWO_VARIABLE *self) {
  if (KWO_LONG64 *f = builtin_store_field(self, true)) {
    if (*f) return reinterpret_cast<stdListObj *>(*f);
  }
  KWO_HVID id = checked_list(self);
  // This has to come before the handle is read: an object from a save file may still have its
  // entries waiting for a first use, and its handle counts only after that.
  ensure_restored(id);
  KWO_LONG64 h;
  std::memcpy(&h, tag_address(id, "_LISTHANDLE"), sizeof h);
  if (!h) KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "The collection has no element store (its INIT did not run).");
  return reinterpret_cast<stdListObj *>(h);
}

KWO_VARIABLE *new_list(stdListObj **store) {
  KWO_VARIABLE *l = obj_new("LIST", {});
  // If list_store raises an error, the guard frees the new object. Release hands it to the caller
  // only once the store is known to exist.
  TmpVarGuard g(l);
  *store = list_store(l);
  return g.Release();
}

// The positions of a range [start, end, stride] over a limit; false with the
// offending bound when start or end lies outside -limit..limit-1.
bool range_indices(KWO_VARIABLE *range, KWO_LONG64 limit, std::vector<KWO_LONG64> &out, KWO_LONG64 &bad) {
  std::vector<KWO_LONG64> r = long64_values(range);
  if (r.size() != 3) KWO_Message(KWO_M_COLLECTION_ILLGL_RANGE, MSG_LONGJMP);
  KWO_LONG64 s = r[0], e = r[1], st = r[2];
  // With a limit of 0 this test holds for every start, so a range over an empty list is always
  // refused here with its start as the offending bound.
  if (s < -limit || s >= limit) {
    bad = s;
    return false;
  }
  if (e < -limit || e >= limit) {
    bad = e;
    return false;
  }
  // Negative bounds count from the end: with limit 5, [1, -1, 2] becomes start 1, end 4, stride 2.
  if (s < 0) s += limit;
  if (e < 0) e += limit;
  // This test must precede the division by the stride below.
  if (st == 0) KWO_Message(KWO_M_COLLECTION_ILLGL_RANGE, MSG_LONGJMP);
  // Both ends belong to the range. For start 1, end 4, stride 2 the count is 3 / 2 + 1 = 2, giving
  // positions 1 and 3. For 4 down to 0 by -1 it is 5. For 1 to 4 by -1 it is -2, which is refused
  // as illegal.
  KWO_LONG64 count = (e - s) / st + 1;
  if (count <= 0) KWO_Message(KWO_M_COLLECTION_ILLGL_RANGE, MSG_LONGJMP);
  out.resize(static_cast<size_t>(count));
  for (KWO_LONG64 i = 0; i < count; i++) out[static_cast<size_t>(i)] = s + i * st;
  return true;
}

// One step of a FOREACH. The key variable is the only state between steps: undefined means start
// at 0, otherwise the next position is key + 1. The count is read at each step, so elements
// appended during the loop are visited too.
bool list_step(stdListObj *s, KWO_VARIABLE *elem, KWO_VARIABLE *key) {
  // The step is complete before the variables' old values go.
  kwo_heap::StoreHold hold;
  KWO_LONG64 k;
  if (key->type == TYP_UNDEFINED) {
    k = 0;
    // The size of the list picks the key's type: a 32-bit key is used when the count is at most
    // 2147483647, a 64-bit one otherwise.
    TmpVarGuard z(s->count() <= 2147483647 ? KWO_GettmpLong(0) : KWO_GettmpLong64(0));
    KWO_VarCopy(z.Release(), key);
  } else {
    k = long64_scalar(key) + 1;
    // A scalar key of type LONG is advanced in place. Any other key is replaced by a new 64-bit
    // value, which also takes care of a key whose type the loop body changed.
    if (key->type == TYP_LONG && !(key->flags & VAR_NOT_SCALAR)) {
      key->value.l = static_cast<KWO_LONG>(k);
    } else {
      TmpVarGuard z(KWO_GettmpLong64(k));
      KWO_VarCopy(z.Release(), key);
    }
  }
  // The key has already moved on by now, while elem is untouched. After a list of 3 the key is
  // left at 3 and elem still holds the last element.
  if (k >= s->count()) return false;
  TmpVarGuard e(s->GetCopy(k, false));
  KWO_VarCopy(e.Release(), elem);
  return true;
}

KWO_VARIABLE *long64_vector(const std::vector<KWO_LONG64> &v) {
  KWO_VARIABLE *r = nullptr;
  char *d = KWO_MakeTempVector(TYP_LONG64, static_cast<KWO_MEMINT>(v.size()), KWO_ARR_INI_ZERO, &r);
  // An empty vector has nothing to copy and its data pointer may be null, so memcpy is skipped.
  if (!v.empty()) std::memcpy(d, v.data(), v.size() * sizeof(KWO_LONG64));
  return r;
}

}  // namespace kwo_coll

using namespace kwo_coll;

namespace {

// Reads the id with no check, so self must already be known to be an object reference.
KWO_HVID sid(KWO_VARIABLE *self) { return self->value.hvid; }

// Declared ahead of its body because builtin_add compares the registered routine with this
// function's address.
void list_add(int argc, KWO_VARIABLE *argv[], char *argk);

// True when the list's ADD is the built-in one: copies can then go straight
// into its store with the same result as calling ADD for each element.
bool builtin_add(KWO_VARIABLE *list) {
  KWO_HEAPVAR *hv = KWO_HeapVarHashFind(list->value.hvid);
  KWO_OBJDEF *cls = KWO_ObjClassOf(hv);
  KWO_IDENT *add = KWO_IdentHash("ADD", 0, 0x2, MSG_RET, nullptr);
  // Any doubt gives false, which only costs speed: list_get then adds the elements one by one
  // through the ADD method.
  if (!cls || !add) return false;
  int flags = 0;
  void *r = KWO_ObjMethodFind(&hv->value, cls, add, 0, &flags);
  return r && (flags & KWO_METHOD_FOUND_BUILTIN) &&
         static_cast<KWO_SYSFUN_DEF2 *>(r)->funct_addr == reinterpret_cast<KWO_SYSRTN_GENERIC>(guarded<list_add>);
}

// Asks the object's COUNT method, which a subclass may replace, whereas s->count() reads the
// store. Only the reference type is tested here.
KWO_LONG64 list_count(KWO_VARIABLE *self) {
  if (self->type != TYP_OBJREF) KWO_MessageVE_REQOBJREF(self, MSG_LONGJMP);
  return call_count(sid(self), "Problem calling LIST::COUNT.");
}
// Makes a new object of self's own class, so a result made from a subclass object is of that
// subclass. The values in pos become the arguments of its creation.
KWO_VARIABLE *new_like(KWO_VARIABLE *self, std::initializer_list<KWO_VARIABLE *> pos = {}) {
  std::string cls = class_name(sid(self));
  return obj_new(cls.c_str(), pos);
}
[[noreturn]] void bad_index(KWO_LONG64 p) {
  KWO_Message(KWO_M_LIST_BAD_INDEX, MSG_LONGJMP, static_cast<long long>(p));
  // The message does not come back; abort keeps the noreturn promise for the compiler.
  std::abort();
}

// ---- keyword records

struct InitKw {
  // KWO_KWFreeGuard gets the address of this member in each keyword record. The records are zeroed
  // before parsing, so a flag not given reads as 0.
  int free_required;
  KWO_LONG extract, length, no_copy;
};
KWO_KWDEF g_init_kw[] = {KWC_FLAG("EXTRACT", InitKw, extract), KWC_FLAG("LENGTH", InitKw, length),
                         KWC_FLAG("NO_COPY", InitKw, no_copy), KWC_END};

struct AddKw {
  int free_required;
  KWO_LONG extract, no_copy;
  // Tells a POSITION that was not given from POSITION=0, which means insert at the front.
  int pos_there;
  KWO_LONG64 pos;
};
KWO_KWDEF g_add_kw[] = {KWC_FLAG("EXTRACT", AddKw, extract),
                        KWC_FLAG("NO_COPY", AddKw, no_copy),
                        {"POSITION", TYP_LONG64, 1, 0, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(AddKw, pos_there)),
                         KWO_KW_OFFSETOF2(AddKw, pos)},
                        KWC_END};

struct GetKw {
  int free_required;
  KWO_LONG all, no_copy, pointer;
  int pos_there;
  // Kept as a variable, not a number, because GET accepts an array of positions as well as a
  // scalar.
  KWO_VARIABLE *pos;
};
KWO_KWDEF g_get_kw[] = {KWC_FLAG("ALL", GetKw, all), KWC_FLAG("NO_COPY", GetKw, no_copy),
                        KWC_FLAG("POINTER", GetKw, pointer), KWC_IN("POSITION", GetKw, pos_there, pos), KWC_END};

struct RemoveKw {
  int free_required;
  KWO_LONG all;
  int pos_there;
  KWO_VARIABLE *pos;
};
// The function form has no POSITION entry, so pos_there stays 0 there and positions come only from
// the second argument. The procedure form takes both.
KWO_KWDEF g_remove_fn_kw[] = {KWC_FLAG("ALL", RemoveKw, all), KWC_END};
KWO_KWDEF g_remove_pro_kw[] = {KWC_FLAG("ALL", RemoveKw, all), KWC_IN("POSITION", RemoveKw, pos_there, pos),
                               KWC_END};

// ---- creation

KWO_VARIABLE *list_fn(int argc, KWO_VARIABLE *argv[], char *argk) { return obj_new("LIST", argc, argv, argk); }

// Gives the new object its store, then fills it. The values go through the object's ADD method, so
// a subclass with its own ADD sees each one. The first plain argument is the object itself.
KWO_VARIABLE *list_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  InitKw kw{};
  std::vector<KWO_VARIABLE *> plain(static_cast<size_t>(argc) + 1);
  int n = KWO_KWProcessByOffset(argc, argv, argk, g_init_kw, plain.data(), 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  KWO_VARIABLE *self = plain[0];
  KWO_LONG64 *handle = list_field(self, "_LISTHANDLE");
  KWO_LONG64 h = reinterpret_cast<KWO_LONG64>(new stdListObj());
  // The field must be set before the first ADD, since ADD finds the store through it.
  std::memcpy(handle, &h, sizeof h);
  int nvals = n - 1;
  // A LENGTH smaller than the number of values has no effect: three values with LENGTH=2 still
  // give three elements.
  KWO_LONG64 total = std::max<KWO_LONG64>(kw.length, nvals);
  // Without values, LENGTH gives that many null elements, put straight into the store. Returning
  // here also keeps the i % nvals below from dividing by zero.
  if (nvals == 0) {
    stdListObj *s = list_store(self);
    KWO_VARIABLE null{};
    null.flags = VAR_NULL;
    for (KWO_LONG64 i = 0; i < total; i++) s->InsertValues(&null, -1, false, false);
    return KWO_GettmpInt(1);
  }
  TmpVarGuard one(KWO_GettmpLong(1));
  KWO_VARIABLE *e = kw.extract ? one.Get() : nullptr, *nc = kw.no_copy ? one.Get() : nullptr;
  // The values are used in turn until total is reached. With values A, B and LENGTH=5 the list
  // becomes A, B, A, B, A, and NO_COPY is passed on only for i = 3 and 4, the last use of B and of
  // A.
  try {
    // With LENGTH a value is added several times: it may only go on its last use.
    for (KWO_LONG64 i = 0; i < total; i++)
      call_pro_keep("ADD", sid(self), {plain[1 + i % nvals]},
                    {{"EXTRACT", e}, {"NO_COPY", i + nvals >= total ? nc : nullptr}});
  } catch (...) {
    // The object is not made: its store goes with the failure.
    KWO_LONG64 zero = 0;
    // The field is cleared before the store is deleted, so a later list_cleanup finds zero and
    // does not free the store a second time.
    std::memcpy(handle, &zero, sizeof zero);
    delete reinterpret_cast<stdListObj *>(h);
    throw;
  }
  return KWO_GettmpInt(1);
}

void list_cleanup(int, KWO_VARIABLE *argv[], char *) {
  // Entries RESTORE kept for a first use that never came go with it.
  if (KWO_HEAPVAR *rec = KWO_HeapVarHashFind(argv[0]->value.hvid)) drop_native_form(rec);
  // The field is read directly, not through list_store, which would restore waiting entries or
  // raise an error for an object without a store. Here a zero handle just means there is nothing
  // to free.
  KWO_LONG64 *handle = builtin_store_field(argv[0], true);
  if (!handle) handle = list_field(argv[0], "_LISTHANDLE");
  KWO_LONG64 h;
  std::memcpy(&h, handle, sizeof h);
  if (!h) return;
  KWO_LONG64 zero = 0;
  // Cleared before the delete, so running the cleanup again on the same object, by CLEANUP or by
  // the session reset hook, does nothing.
  std::memcpy(handle, &zero, sizeof zero);
  // A store address read from a save file belongs to another process.
  KWO_HEAPVAR *rec = KWO_HeapVarHashFind(argv[0]->value.hvid);
  if (rec && (rec->flags & KWO_HV_RESTORED)) return;
  delete reinterpret_cast<stdListObj *>(h);
}

// ---- element methods

void list_add(int argc, KWO_VARIABLE *argv[], char *argk) {
  // The common call, one value and no keywords, skips keyword parsing and uses the same
  // append_argument as the direct form of LIST::ADD.
  if (!argk && argc == 2) {
    append_argument(list_store(argv[0]), argv[1]);
    return;
  }
  AddKw kw{};
  KWO_VARIABLE *plain[3] = {nullptr, nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, g_add_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  KWO_VARIABLE *self = plain[0], *value = plain[1];
  stdListObj *s = list_store(self);
  // With EXTRACT a null value has no elements to add, so the list stays as it is. Without EXTRACT
  // it is stored as one null element.
  if ((value->flags & VAR_NULL) && value->type == TYP_UNDEFINED && kw.extract) return;
  KWO_LONG64 cnt = s->count();
  KWO_LONG64 p = -1;
  // The POSITION keyword wins over a position given as the third argument. An undefined third
  // argument counts as not given.
  if (kw.pos_there) {
    p = kw.pos;
  } else if (n > 2 && plain[2]->type != TYP_UNDEFINED) {
    KWO_VarEnsureSimple(plain[2]);
    p = long64_scalar(plain[2]);
  }
  if (kw.pos_there || (n > 2 && plain[2]->type != TYP_UNDEFINED)) {
    // A list of cnt elements has cnt + 1 places to insert, so both ends reach one further than for
    // reading. With 3 elements, -1 becomes 3 (the end), -4 becomes 0 (the front), and 4 or -5 is
    // an error.
    if (p < -cnt - 1 || p > cnt) bad_index(p);
    if (p < 0) p = p + cnt + 1;
  } else {
    p = cnt;
  }
  // EXTRACT of a list inserts its elements store to store. Other values go to InsertValues, which
  // is told whether to take them apart.
  if (kw.extract && obj_isa(value, "LIST")) {
    stdListObj *other = list_store(value);
    s->InsertList(*other, p);
  } else {
    // InsertValues takes -1 as "at the end", so a position equal to the count is passed in that
    // form.
    s->InsertValues(value, p == s->count() ? -1 : p, kw.extract != 0, false);
  }
  // NO_COPY deletes the caller's variable once the value is in the list. Constants and temporaries
  // are left alone, since they are not variables of the caller.
  if (kw.no_copy && !(value->flags & (VAR_CONSTANT | VAR_TEMPORARY))) KWO_Delvar(value);
}

KWO_VARIABLE *pointer_to_slot(stdListObj *s, KWO_LONG64 p, bool no_copy) {
  KWO_VARIABLE *slot = s->ElementAddress(p);
  KWO_HEAPVAR *hv;
  // With NO_COPY the element's contents move into a new heap variable and the slot stays in the
  // list as undefined, so the count and the other positions do not change. The subscript methods
  // rely on this to reach into an element without copying it.
  if (no_copy) {
    KWO_VARIABLE cell = *slot;
    *slot = KWO_VARIABLE{};
    try {
      hv = KWO_HeapVarNew(TYP_POINTER, &cell, KWO_HVNEW_MOVE, MSG_LONGJMP);
    } catch (...) {
      *slot = cell;
      throw;
    }
  } else {
    // An undefined element gives a heap variable with no initial value.
    hv = KWO_HeapVarNew(TYP_POINTER, slot->type == TYP_UNDEFINED ? nullptr : slot, 0, MSG_LONGJMP);
  }
  return ptr_result(hv);
}

// NO_COPY differs between the two forms. With a pointer the slot stays and becomes undefined;
// without one, GetCopy gets true, the same call REMOVE uses to take an element out.
KWO_VARIABLE *one_element(stdListObj *s, KWO_LONG64 p, bool pointer, bool no_copy) {
  if (pointer) return pointer_to_slot(s, p, no_copy);
  return s->GetCopy(p, no_copy);
}

KWO_VARIABLE *list_get(int argc, KWO_VARIABLE *argv[], char *argk) {
  GetKw kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_get_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  KWO_VARIABLE *self = plain[0];
  bool have_pos = kw.pos_there && kw.pos && kw.pos->type != TYP_UNDEFINED;
  if (kw.all && have_pos) KWO_Message(KWO_M_KEYWORD_EXCLUSIVE, MSG_LONGJMP, "ALL and POSITION");
  stdListObj *s = list_store(self);
  KWO_LONG64 n = s->count();
  std::vector<KWO_LONG64> pos;
  if (have_pos) {
    pos = long64_values(kw.pos);
    // GET does not count negative positions from the end, unlike REMOVE and scalar subscripts,
    // which adjust them first. In an empty list any position fails here, before the null return
    // below.
    for (KWO_LONG64 p : pos)
      if (p < 0 || p >= n) KWO_Message(KWO_M_CONT_BADRANGE, MSG_LONGJMP);
    if (kw.pointer && pos.size() != 1)
      KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "POSITION must be a scalar when POINTER is set.");
  }
  if (n == 0) return KWO_GettmpNULL();
  // A list of one element gives the bare element, even with ALL. list_clone and
  // list_brackets_right treat this case apart because they need a list back.
  if (n == 1) return one_element(s, 0, kw.pointer != 0, kw.no_copy != 0);
  if (kw.all) {
    if (kw.pointer) {
      KWO_VARIABLE *res = nullptr;
      // The ids start as zero and the guard owns the vector, so if making a heap variable fails
      // partway, the entries not yet filled are null pointers.
      auto *ids = reinterpret_cast<KWO_HVID *>(KWO_MakeTempVector(TYP_POINTER, n, KWO_ARR_INI_ZERO, &res));
      TmpVarGuard g(res);
      for (KWO_LONG64 i = 0; i < n; i++) {
        KWO_VARIABLE *slot = s->ElementAddress(i);
        ids[i] = KWO_HeapVarNew(TYP_POINTER, slot->type == TYP_UNDEFINED ? nullptr : slot, 0, MSG_LONGJMP)->id;
      }
      return g.Release();
    }
    TmpVarGuard res(new_like(self));
    // ALL with NO_COPY copies no element: the new object's empty store and the full one trade
    // places, leaving self empty.
    if (kw.no_copy) {
      // Called for its check: it raises an error if the new object has no store, before the swap
      // could leave self without one.
      list_store(res.Get());
      swap_store_fields(list_field(self, "_LISTHANDLE"), list_field(res.Get(), "_LISTHANDLE"));
      return res.Release();
    }
    // The bulk copy is used only while ADD is the built-in. Otherwise the loop below calls ADD for
    // each element, so that a subclass sees them all.
    if (builtin_add(res.Get())) {
      list_store(res.Get())->InsertList(*s, -1);
      return res.Release();
    }
    for (KWO_LONG64 i = 0; i < n; i++) {
      TmpVarGuard e(s->GetCopy(i, false));
      call_pro_keep("ADD", sid(res.Get()), {e.Get()});
    }
    return res.Release();
  }
  // With neither ALL nor POSITION, GET returns the first element.
  if (!have_pos) {
    if (kw.pointer) KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "POSITION must be a scalar when POINTER is set.");
    return one_element(s, 0, false, kw.no_copy != 0);
  }
  if (pos.size() == 1) return one_element(s, pos[0], kw.pointer != 0, kw.no_copy != 0);
  // The built-in REMOVE returns the elements in ascending order of position, while the copies
  // below keep the order asked for. There [2, 0, 2] gives three elements, with element 2 twice.
  if (kw.no_copy) return call_fn("REMOVE", sid(self), {kw.pos});
  TmpVarGuard res(new_like(self));
  for (KWO_LONG64 p : pos) {
    TmpVarGuard e(s->GetCopy(p, false));
    call_pro_keep("ADD", sid(res.Get()), {e.Get()});
  }
  return res.Release();
}

// The positions of a REMOVE argument, adjusted and checked, ascending.
std::vector<KWO_LONG64> remove_positions(KWO_VARIABLE *idx, KWO_LONG64 n) {
  KWO_VarEnsureSimple(idx);
  std::vector<KWO_LONG64> pos = long64_values(idx);
  for (KWO_LONG64 &p : pos) {
    // Negative positions count from the end: in a list of 4, -1 is 3.
    if (p < 0) p += n;
    if (p < 0 || p >= n) bad_index(p);
  }
  // The positions come back in the order given; the REMOVE routines sort them before taking out
  // several.
  return pos;
}

void swap_stores(KWO_VARIABLE *a, KWO_VARIABLE *b) { swap_store_fields(list_field(a, "_LISTHANDLE"), list_field(b, "_LISTHANDLE")); }

KWO_VARIABLE *list_remove_fn(int argc, KWO_VARIABLE *argv[], char *argk) {
  RemoveKw kw{};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, g_remove_fn_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  KWO_VARIABLE *self = plain[0];
  stdListObj *s = list_store(self);
  if (kw.all) {
    // The function form reports an empty list as an error because it has nothing to return. The
    // procedure form with ALL simply clears the store.
    if (s->count() == 0) KWO_Message(KWO_M_LIST_IS_EMPTY, MSG_LONGJMP);
    TmpVarGuard res(new_like(self));
    list_store(res.Get());
    swap_stores(self, res.Get());
    return res.Release();
  }
  if (n > 1) {
    KWO_VARIABLE *idx = plain[1];
    // An undefined index removes nothing and gives null.
    if (idx->type == TYP_UNDEFINED) return KWO_GettmpNULL();
    std::vector<KWO_LONG64> pos = remove_positions(idx, s->count());
    if (pos.size() == 1 && !(idx->flags & VAR_ARRAY)) return s->GetCopy(pos[0], true);
    if (pos.size() == 1) return s->GetCopy(pos[0], true);
    // Removing from the highest position down keeps the lower positions valid. Each element goes
    // to the front of the result, which therefore ends in ascending order: from A, B, C, D with
    // [2, 0], C is taken first, then A goes before it, giving A, C.
    std::sort(pos.begin(), pos.end());
    TmpVarGuard res(new_like(self));
    stdListObj *r = list_store(res.Get());
    for (auto it = pos.rbegin(); it != pos.rend(); ++it) {
      // Earlier removals have shortened the list, so a repeated last position fails here: [3, 3]
      // in a list of 4 finds only 3 elements the second time.
      if (*it >= s->count()) bad_index(*it);
      TmpVarGuard e(s->GetCopy(*it, true));
      r->InsertValues(e.Get(), 0, false, true);
    }
    return res.Release();
  }
  if (s->count() == 0) KWO_Message(KWO_M_LIST_IS_EMPTY, MSG_LONGJMP);
  return s->TakeLast(true);
}

void list_remove_pro(int argc, KWO_VARIABLE *argv[], char *argk) {
  RemoveKw kw{};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, g_remove_pro_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  stdListObj *s = list_store(plain[0]);
  if (kw.all) {
    s->Clear();
    return;
  }
  // As in ADD, the POSITION keyword wins over the argument. With neither, the last element is
  // removed.
  KWO_VARIABLE *idx = (kw.pos_there && kw.pos) ? kw.pos : (n > 1 ? plain[1] : nullptr);
  if (idx) {
    if (idx->type == TYP_UNDEFINED) return;
    std::vector<KWO_LONG64> pos = remove_positions(idx, s->count());
    std::sort(pos.begin(), pos.end());
    // Highest position first, for the same reason as in the function form.
    for (auto it = pos.rbegin(); it != pos.rend(); ++it) {
      if (*it >= s->count()) bad_index(*it);
      s->RemoveAt(*it);
    }
    return;
  }
  s->RemoveLast();
}

// Reads the two positions of MOVE and SWAP. Strings are refused and both values converted even
// when the list is empty, so a wrong type is still reported; the range check is skipped then, and
// the callers do nothing.
void two_positions(KWO_VARIABLE *argv[], stdListObj *s, KWO_LONG64 &a, KWO_LONG64 &b, bool &empty) {
  for (int i = 1; i <= 2; i++)
    if (argv[i]->type == TYP_STRING) KWO_MessageVE_NOSTRING(argv[i], MSG_LONGJMP);
  a = long64_scalar(argv[1]);
  b = long64_scalar(argv[2]);
  KWO_LONG64 n = s->count();
  empty = n == 0;
  if (empty) return;
  for (KWO_LONG64 *p : {&a, &b}) {
    if (*p < -n || *p >= n) bad_index(*p);
    if (*p < 0) *p += n;
  }
}

void list_move(int, KWO_VARIABLE *argv[], char *) {
  stdListObj *s = list_store(argv[0]);
  KWO_LONG64 a, b;
  bool empty;
  two_positions(argv, s, a, b, empty);
  // Compared after negative positions are adjusted, so -1 and 3 in a list of 4 are the same place
  // and nothing moves.
  if (!empty && a != b) s->Move(a, b);
}

void list_swap(int, KWO_VARIABLE *argv[], char *) {
  stdListObj *s = list_store(argv[0]);
  KWO_LONG64 a, b;
  bool empty;
  two_positions(argv, s, a, b, empty);
  if (!empty && a != b) s->Swap(a, b);
}

void list_reverse(int, KWO_VARIABLE *argv[], char *) { list_store(argv[0])->Reverse(); }

KWO_VARIABLE *list_count_m(int argc, KWO_VARIABLE *argv[], char *) {
  stdListObj *s = list_store(argv[0]);
  // An empty list must not reach the comparison: _OVERLOADEQ answers 1 for two empty lists, which
  // would be counted as one match.
  if (argc < 2 || s->count() == 0) return count_value(s->count());
  // The object's own equality method decides what matches, so a subclass that replaces it changes
  // this count too. Each nonzero byte is one match.
  TmpVarGuard eq(call_fn_keep("_OVERLOADEQ", sid(argv[0]), {argv[0], argv[1]}));
  KWO_MEMINT n;
  char *d;
  KWO_VarGetData(eq.Get(), &n, &d, 0);
  KWO_LONG64 total = 0;
  for (KWO_MEMINT i = 0; i < n; i++) total += d[i] != 0;
  return count_value(total);
}

KWO_VARIABLE *list_isempty(int, KWO_VARIABLE *argv[], char *) {
  return KWO_GettmpByte(list_count(argv[0]) == 0 ? 1 : 0);
}

KWO_VARIABLE *list_clone(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  stdListObj *s = list_store(self);
  // Sizes 0 and 1 are handled here because GET with ALL gives null for an empty list and the bare
  // element for a list of one, not a list.
  if (s->count() == 0) return new_like(self);
  if (s->count() == 1) {
    TmpVarGuard e(s->GetCopy(0, false));
    std::string cls = class_name(sid(self));
    KWO_VARIABLE *args[1] = {e.Get()};
    // append_argument can take over the array or structure of a temporary value, yet the guard
    // still owns e. This object must therefore live until obj_new returns.
    TempMarksCleared keep(args, 1);
    return obj_new(cls.c_str(), 1, args, nullptr);
  }
  TmpVarGuard one(KWO_GettmpLong(1));
  return call_fn("GET", sid(self), {}, {{"ALL", one.Get()}});
}

KWO_VARIABLE *positions_value(const std::vector<KWO_LONG64> &v, KWO_LONG64 n) {
  if (v.empty()) return KWO_GettmpNULL();
  // The size of the list, not the positions found, picks the type, so matches and complement of
  // one search have the same type. No positions at all gives null.
  if (n < 2147483648LL) {
    KWO_VARIABLE *r = nullptr;
    auto *d = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, static_cast<KWO_MEMINT>(v.size()), 0, &r));
    for (size_t i = 0; i < v.size(); i++) d[i] = static_cast<KWO_LONG>(v[i]);
    return r;
  }
  return long64_vector(v);
}

// Also registered as LIST::WHERE. One comparison splits the positions into matches and the rest:
// with matches at 1 and 3 in a list of 5, the result is [1, 3], the complement [0, 2, 4], and the
// counts 2 and 3.
KWO_VARIABLE *list_findvalue(int argc, KWO_VARIABLE *argv[], char *argk) {
  FindKw kw{};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_find_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  KWO_VARIABLE *self = plain[0];
  list_store(self);
  KWO_LONG64 n = list_count(self);
  std::vector<KWO_LONG64> yes, no;
  if (n > 0) {
    TmpVarGuard eq(call_fn_keep("_OVERLOADEQ", sid(self), {self, plain[1]}));
    // A scalar answer, as from comparing with an empty list, names no positions: both sets stay
    // empty and both counts are 0.
    if (eq.Get()->flags & VAR_ARRAY) {
      KWO_MEMINT m;
      char *d;
      KWO_VarGetData(eq.Get(), &m, &d, 0);
      for (KWO_MEMINT i = 0; i < m; i++) (d[i] ? yes : no).push_back(i);
    }
  }
  auto store = [&](KWO_VARIABLE *dst, KWO_VARIABLE *v) { KWO_VarCopy(v, dst); };
  if (kw.comp_there && kw.comp) store(kw.comp, positions_value(no, n));
  if (kw.count_there && kw.count) store(kw.count, count_value(static_cast<KWO_LONG64>(yes.size())));
  if (kw.ncomp_there && kw.ncomp) store(kw.ncomp, count_value(static_cast<KWO_LONG64>(no.size())));
  return positions_value(yes, n);
}

// ---- subscripts

// The positions a first subscript names (scalar, clipped index array, range).
KWO_VARIABLE *normalize(KWO_VARIABLE *self, bool is_range, KWO_VARIABLE *sub, bool &scalar) {
  KWO_LONG64 n = list_count(self);
  scalar = false;
  if (is_range) {
    std::vector<KWO_LONG64> out;
    KWO_LONG64 bad;
    if (!range_indices(sub, n, out, bad)) KWO_Message(KWO_M_LIST_BAD_SUBSCRIPT, MSG_LONGJMP, static_cast<long long>(bad));
    return long64_vector(out);
  }
  std::vector<KWO_LONG64> v = long64_values(sub);
  if (sub->flags & VAR_ARRAY) {
    // Clipping needs a last element to clip to, so an empty list is refused first.
    if (n == 0) KWO_Message(KWO_M_LIST_BAD_SUBSCRIPT, MSG_LONGJMP, 0LL);
    // Index arrays are clipped, not counted from the end: with 4 elements, [-2, 1, 9] becomes [0,
    // 1, 3]. A scalar -2 would mean position 2, and a scalar 9 would be an error.
    for (KWO_LONG64 &p : v) p = p < 0 ? 0 : (p >= n ? n - 1 : p);
    return long64_vector(v);
  }
  KWO_LONG64 p = v[0];
  if (p < -n || p >= n) KWO_Message(KWO_M_LIST_BAD_SUBSCRIPT, MSG_LONGJMP, static_cast<long long>(p));
  if (p < 0) p += n;
  scalar = true;
  // The scalar result is always 64-bit; both bracket methods read value.l64 from it without a type
  // check.
  return KWO_GettmpLong64(p);
}

// A null among the subscripts selects nothing: a read then gives null and an assignment leaves the
// list alone.
bool any_null(KWO_VARIABLE *subs[], int n) {
  for (int i = 0; i < n; i++)
    if (subs[i]->type == TYP_UNDEFINED && (subs[i]->flags & VAR_NULL)) return true;
  return false;
}

std::vector<KWO_LONG> range_flags(KWO_VARIABLE *isrange, int n) {
  std::vector<KWO_LONG64> r = long64_values(isrange);
  // One flag per subscript is required. The registered minimum argument counts make n at least 1,
  // so the callers can use ranges[0].
  if (static_cast<int>(r.size()) != n)
    KWO_Message(KWO_M_COLLECTION_BAD_ISRANGE_SIZE, MSG_LONGJMP, static_cast<int>(r.size()));
  return std::vector<KWO_LONG>(r.begin(), r.end());
}

}  // namespace

namespace {

// Reads l[...]. The arguments are the object, the range flags, then the subscripts; the first
// picks elements of the list and the others reach inside the chosen element.
KWO_VARIABLE *list_brackets_right(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  int n = argc - 2;
  if (any_null(argv + 2, n)) return KWO_GettmpNULL();
  std::vector<KWO_LONG> ranges = range_flags(argv[1], n);
  bool scalar;
  TmpVarGuard pos(normalize(self, ranges[0] != 0, argv[2], scalar));
  if (n == 1) {
    TmpVarGuard r(call_fn("GET", sid(self), {}, {{"POSITION", pos.Get()}}));
    // GET returns a bare element for a single position. If the subscript was an array or a range,
    // the element is wrapped in a list again, so l[[2]] is a list and l[2] the element.
    if (!scalar && n_elts(pos.Get()) == 1) return new_like(self, {r.Get()});
    return r.Release();
  }
  if (!scalar) KWO_Message(KWO_M_LIST_NO_MULTIPLE_INDEX, MSG_LONGJMP);
  KWO_LONG64 p = pos.Get()->value.l64;
  TmpVarGuard one(KWO_GettmpLong(1));
  // The element is moved out to a heap variable, not copied, and its slot is undefined meanwhile.
  // nested_read gets a function that looks the slot up afresh, so no slot address is held across
  // the nested read.
  TmpVarGuard ptr(call_fn("GET", sid(self), {}, {{"NO_COPY", one.Get()}, {"POINTER", one.Get()}, {"POSITION", pos.Get()}}));
  std::vector<KWO_VARIABLE *> subs = {pos.Get()};
  // The first subscript goes in already adjusted, the others as given, so subs and ranges line up
  // one to one.
  subs.insert(subs.end(), argv + 3, argv + 2 + n);
  return nested_read(self, ptr.Get(), ranges, subs, [&]() { return list_store(self)->ElementAddress(p); });
}

// Performs l[...] = value. The value is argv[2], the range flags argv[3], and the subscripts start
// at argv[4].
void list_brackets_left(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0], *value = argv[2];
  int n = argc - 4;
  if (any_null(argv + 4, n)) return;
  std::vector<KWO_LONG> ranges = range_flags(argv[3], n);
  bool scalar;
  TmpVarGuard pos(normalize(self, ranges[0] != 0, argv[4], scalar));
  stdListObj *s = list_store(self);
  if (!scalar) {
    if (n >= 2) KWO_Message(KWO_M_LIST_NO_MULTIPLE_INDEX, MSG_LONGJMP);
    std::vector<KWO_LONG64> p = long64_values(pos.Get());
    // The number of values decides: none stores null at each position, one is repeated at each
    // position, and more must match the positions exactly, so 2 values for 3 positions is an error
    // raised before anything is stored.
    KWO_LONG64 m = coll_n_elements(value);
    if (m == 0) {
      KWO_VARIABLE null{};
      null.flags = VAR_NULL;
      for (KWO_LONG64 q : p) s->SetAt(&null, q);
    } else if (m == 1) {
      TmpVarGuard e(element_at(value, 0), value);
      for (KWO_LONG64 q : p) s->SetAt(e.Get(), q);
    } else {
      if (m != static_cast<KWO_LONG64>(p.size())) KWO_Message(KWO_M_LIST_BAD_NUM_VALUES, MSG_LONGJMP);
      // A list is walked element by element, while an array is stored by one call with all its
      // positions.
      if (obj_isa(value, "LIST")) {
        ForeachWalk w;
        for (size_t k = 0; k < p.size() && w.Next(value->value.hvid); k++) s->SetAt(&w.value, p[k]);
      } else {
        s->SetAtIndices(value, p.data());
      }
    }
    return;
  }
  KWO_LONG64 p = pos.Get()->value.l64;
  if (n == 1) {
    s->SetAt(value, p);
    return;
  }
  TmpVarGuard one(KWO_GettmpLong(1));
  // As for reading, the element is moved out so that it can be changed without a copy, and the
  // slot is looked up again through the function passed along.
  TmpVarGuard ptr(call_fn("GET", sid(self), {}, {{"NO_COPY", one.Get()}, {"POINTER", one.Get()}, {"POSITION", pos.Get()}}));
  nested_store(self, ptr.Get(), value, ranges, std::vector<KWO_VARIABLE *>(argv + 4, argv + 4 + n),
               [&]() { return list_store(self)->ElementAddress(p); });
}

// ---- operators and iteration

KWO_VARIABLE *list_eq_bytes(KWO_VARIABLE *self, KWO_VARIABLE *left, KWO_VARIABLE *right) {
  // The object may stand on either side of the operator; other is the operand that is not the
  // object. A null operand may be compared, but an undefined variable is an error.
  KWO_VARIABLE *other = is_self(self, left) ? right : left;
  if (other->type == TYP_UNDEFINED && !(other->flags & VAR_NULL))
    KWO_Message(KWO_M_LIST_VARIABLE_UNDEFINED, MSG_LONGJMP, KWO_VarName(other));
  stdListObj *s = list_store(self);
  KWO_LONG64 n = s->count();
  // Elements are compared by the object's _COMPAREVALUES method, so a subclass can replace the
  // rule. An answer without data counts as not equal.
  auto compare = [&](KWO_VARIABLE *a, KWO_VARIABLE *b) -> UCHAR {
    TmpVarGuard r(call_fn_keep("_COMPAREVALUES", sid(self), {a, b}));
    KWO_MEMINT cnt;
    char *d;
    KWO_VarGetData(r.Get(), &cnt, &d, 0);
    return cnt ? static_cast<UCHAR>(d[0]) : 0;
  };
  if (obj_isa(other, "LIST")) {
    KWO_LONG64 m = list_count(other);
    // With an empty list on either side the answer is a scalar, 1 only if both are empty.
    if (n == 0 && m == 0) return KWO_GettmpByte(1);
    if (n == 0 || m == 0) return KWO_GettmpByte(0);
    // Two lists are compared position by position up to the shorter one, so lists of 3 and 5
    // elements give 3 bytes.
    KWO_LONG64 k = std::min(n, m);
    KWO_VARIABLE *res = nullptr;
    auto *out = reinterpret_cast<UCHAR *>(KWO_MakeTempVector(TYP_BYTE, k, KWO_ARR_INI_ZERO, &res));
    TmpVarGuard g(res);
    // The same object on both sides gives all ones without comparing its elements.
    bool same = other->value.hvid == sid(self);
    for (KWO_LONG64 i = 0; i < k; i++) {
      if (same) {
        out[i] = 1;
        continue;
      }
      TmpVarGuard a(s->GetCopy(i, false)), b(element_at(other, i), other);
      out[i] = compare(a.Get(), b.Get());
    }
    return g.Release();
  }
  if (n == 0) return KWO_GettmpByte(0);
  KWO_VARIABLE *res = nullptr;
  auto *out = reinterpret_cast<UCHAR *>(KWO_MakeTempVector(TYP_BYTE, n, KWO_ARR_INI_ZERO, &res));
  TmpVarGuard g(res);
  // A value that is not a list is compared whole with each element, giving one byte per element.
  for (KWO_LONG64 i = 0; i < n; i++) {
    TmpVarGuard a(s->GetCopy(i, false));
    out[i] = compare(a.Get(), other);
  }
  return g.Release();
}

KWO_VARIABLE *list_eq(int, KWO_VARIABLE *argv[], char *) { return list_eq_bytes(argv[0], argv[1], argv[2]); }

KWO_VARIABLE *list_ne(int, KWO_VARIABLE *argv[], char *) {
  // Built on _OVERLOADEQ, so a subclass that replaces equality gets a matching inequality. The
  // bytes of the temporary result are flipped in place.
  KWO_VARIABLE *r = call_fn_keep("_OVERLOADEQ", sid(argv[0]), {argv[1], argv[2]});
  TmpVarGuard g(r);
  KWO_MEMINT n;
  char *d;
  KWO_VarGetData(r, &n, &d, 0);
  for (KWO_MEMINT i = 0; i < n; i++) d[i] = d[i] ? 0 : 1;
  return g.Release();
}

KWO_VARIABLE *list_plus(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  if (!obj_isa(argv[1], "LIST") || !obj_isa(argv[2], "LIST")) KWO_Message(KWO_M_LIST_ARGS_BOTH_LISTS, MSG_LONGJMP);
  // The sum has the class of self and a store of its own, so neither operand changes and l + l
  // works. Elements are appended store to store, left operand first, without calling ADD.
  TmpVarGuard res(new_like(self));
  stdListObj *r = list_store(res.Get());
  r->InsertList(*list_store(argv[1]), -1);
  r->InsertList(*list_store(argv[2]), -1);
  return res.Release();
}

KWO_VARIABLE *list_foreach(int argc, KWO_VARIABLE *argv[], char *) {
  stdListObj *s = list_store(argv[0]);
  KWO_VARIABLE local{};
  KWO_VARIABLE *key = argc > 2 ? argv[2] : &local;
  bool more;
  try {
    more = list_step(s, argv[1], key);
  } catch (...) {
    // Without a key argument the local variable stands in for it. It may have been given a value
    // by list_step, so it is released on failure as well as on success.
    if (key == &local) release_cell(&local);
    throw;
  }
  if (key == &local) release_cell(&local);
  return KWO_GettmpLong(more ? 1 : 0);
}


#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
constexpr uint16_t kMax = 65535;
constexpr uint32_t KW = KWO_SYSFUN_DEF_F_KEYWORDS;
// Each row gives the routine, its name, and the least and most arguments, with the object itself
// counted for methods. g_direct_methods looks up LIST::COUNT here and LIST::ADD in the next table
// by name, so a renamed row would lose its direct form.
KWO_SYSFUN_DEF2 g_functions[] = {
    {FN(guarded<list_fn>), "LIST", 0, kMax, KW, nullptr},
    {FN(guarded<list_clone>), "LIST::CLONE", 1, 1, 0, nullptr},
    {FN(guarded<list_count_m>), "LIST::COUNT", 1, 2, 0, nullptr},
    {FN(guarded<list_findvalue>), "LIST::FINDVALUE", 2, 2, KW, nullptr},
    {FN(guarded<list_get>), "LIST::GET", 1, 1, KW, nullptr},
    {FN(guarded<list_init>), "LIST::INIT", 1, kMax, KW, nullptr},
    {FN(guarded<list_isempty>), "LIST::ISEMPTY", 1, 1, 0, nullptr},
    {FN(guarded<list_remove_fn>), "LIST::REMOVE", 1, 2, KW, nullptr},
    {FN(guarded<list_findvalue>), "LIST::WHERE", 2, 2, KW, nullptr},
    {FN(guarded<list_brackets_right>), "LIST::_OVERLOADBRACKETSRIGHTSIDE", 3, 10, 0, nullptr},
    {FN(guarded<list_eq>), "LIST::_OVERLOADEQ", 3, 3, 0, nullptr},
    {FN(guarded<list_foreach>), "LIST::_OVERLOADFOREACH", 2, 3, 0, nullptr},
    {FN(guarded<list_ne>), "LIST::_OVERLOADNE", 3, 3, 0, nullptr},
    {FN(guarded<list_plus>), "LIST::_OVERLOADPLUS", 3, 3, 0, nullptr},
    {FN(guarded<deprecated_method_fn>), "LIST::_PROMOTETYPE", 1, 1, KW, nullptr},
};
// The ADD row must keep the routine guarded<list_add>: builtin_add compares with exactly that
// address before it lets elements skip the ADD method.
KWO_SYSFUN_DEF2 g_procedures[] = {
    {FN(guarded<define_nothing>), "LIST__DEFINE", 0, 0, 0, nullptr},
    {FN(guarded<list_add>), "LIST::ADD", 2, 3, KW, nullptr},
    {FN(guarded<list_cleanup>), "LIST::CLEANUP", 1, 1, 0, nullptr},
    {FN(guarded<list_move>), "LIST::MOVE", 3, 3, 0, nullptr},
    {FN(guarded<list_remove_pro>), "LIST::REMOVE", 1, 2, KW, nullptr},
    {FN(guarded<deprecated_method_pro>), "LIST::RESET", 1, 2, 0, nullptr},
    {FN(guarded<deprecated_method_pro>), "LIST::RESTORE", 1, 1, 0, nullptr},
    {FN(guarded<list_reverse>), "LIST::REVERSE", 1, 1, 0, nullptr},
    {FN(guarded<list_swap>), "LIST::SWAP", 3, 3, 0, nullptr},
    {FN(guarded<list_brackets_left>), "LIST::_OVERLOADBRACKETSLEFTSIDE", 5, 12, 0, nullptr},
};
#undef FN

}  // namespace

void kwo_coll::register_list_methods() {
  // The second argument tells functions (1) from procedures (0), as kind does in DirectMethod. The
  // row counts come from the array sizes, so a new row needs no other change.
  KWO_SysRtnAdd(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_SysRtnAdd(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
  // Subclasses too: the reset calls the hooks of every class an object's class inherits.
  KWO_ObjSetSessionResetFunc(class_def(kDefList), [](KWO_HEAPVAR *hv) { cleanup_at_reset(hv, list_cleanup); });
}
