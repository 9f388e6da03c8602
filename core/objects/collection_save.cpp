// Save hooks of the collections and their dehydrated form. Before SAVE the
// native store is copied into ordinary heap data held by _SR_PTR; after the
// save that data is released; a restored object is rebuilt from it (or from
// the forms of earlier versions) on its first use. Everything read from a
// restored object is checked before use: ids, slot numbers, counts and
// structure names come from a file.
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"
#include "objects/collection_save.h"
#include "objects/collection_store.h"
#include "compiler/method_cache.h"

using namespace kwo_coll;

namespace {

KWO_HVID sid(KWO_VARIABLE *self) { return self->value.hvid; }

// The entries of a save form RESTORE kept for a collection's first use
// (below).
struct NativeForm;
NativeForm *take_native_form(KWO_HEAPVAR *obj);
void fill_hash(stdHashObj *s, NativeForm *f);
void fill_list(stdListObj *s, NativeForm *f);

// The address of a tag (named in upper case) of an object's instance data,
// null for none.
UCHAR *tag_at(KWO_HVID id, const char *tag) { return tag_address(id, tag); }

template <class T>
T read_tag(KWO_HVID id, const char *tag) {
  T v{};
  UCHAR *p = tag_at(id, tag);
  if (p) std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void write_tag(KWO_HVID id, const char *tag, T v) {
  UCHAR *p = tag_at(id, tag);
  if (p) std::memcpy(p, &v, sizeof v);
}

// A new pointer heap variable holding a copy of value (one reference).
KWO_HVID new_ptr(KWO_VARIABLE *value) {
  KWO_VARIABLE null{};
  null.flags = VAR_NULL;
  UCHAR f = value ? value->flags : 0;
  if (value) value->flags &= static_cast<UCHAR>(~VAR_TEMPORARY);
  KWO_HEAPVAR *hv = KWO_HeapVarNew(TYP_POINTER, value && value->type != TYP_UNDEFINED ? value : &null, 0, MSG_LONGJMP);
  if (value) value->flags = f;
  return hv->id;
}

// A pointer vector moved into a new pointer heap variable.
KWO_HVID new_ptr_vector(const std::vector<KWO_HVID> &ids) {
  KWO_VARIABLE *v = nullptr;
  char *d = KWO_MakeTempVector(TYP_POINTER, static_cast<KWO_MEMINT>(ids.size()), KWO_ARR_INI_ZERO, &v);
  std::memcpy(d, ids.data(), ids.size() * sizeof(KWO_HVID));
  KWO_HEAPVAR *hv = KWO_HeapVarNew(TYP_POINTER, v, KWO_HVNEW_MOVE, MSG_LONGJMP);
  KWO_Deltmp(v);
  return hv->id;
}

KWO_HEAPVAR *pointer_var(KWO_HVID id) {
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  return hv && (hv->flags & KWO_HV_POINTER) ? hv : nullptr;
}

bool holds_pointer_vector(KWO_HEAPVAR *hv) {
  return hv && hv->value.type == TYP_POINTER && (hv->value.flags & VAR_ARRAY);
}
bool holds_long(KWO_HEAPVAR *hv) { return hv && hv->value.type == TYP_LONG && !(hv->value.flags & VAR_NOT_SCALAR); }

std::vector<KWO_HVID> vector_ids(KWO_HEAPVAR *hv) { return ids_of(&hv->value); }

void release(KWO_HVID id) {
  if (id) KWO_HeapDecrRefCount(&id, 1);
}

// Releases a pointer vector heap variable and the ids it holds, each once.
// The vector is taken out of its heap variable first and each id cleared
// in it before it is released, so that freeing the vector releases nothing
// twice; its ids are not copied out (a large copy made the allocator merge
// every small chunk freed before).
void release_vector(KWO_HVID id) {
  KWO_HEAPVAR *hv = pointer_var(id);
  if (!hv) return;
  struct Taken {
    KWO_VARIABLE cell;
    ~Taken() {
      std::memset(cell.value.arr->data, 0, static_cast<size_t>(cell.value.arr->n_elts) * sizeof(KWO_HVID));
      release_cell(&cell);
    }
  } taken{hv->value};
  hv->value = KWO_VARIABLE{};
  hv->value.flags = VAR_NULL;
  auto *ids = reinterpret_cast<KWO_HVID *>(taken.cell.value.arr->data);
  for (KWO_MEMINT i = 0, n = taken.cell.value.arr->n_elts; i < n; i++) {
    KWO_HVID x = ids[i];
    ids[i] = 0;
    release(x);
  }
  release(id);
}

// ---- HASH

void hash_onsave(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  KWO_ObjValidate(sid(self), MSG_LONGJMP);
  stdHashObj *store = hash_store(self);
  if (read_tag<KWO_HVID>(sid(self), "_SR_PTR")) return;
  if (store->Count() == 0) {
    TmpVarGuard z(KWO_GettmpLong(0));
    write_tag<KWO_HVID>(sid(self), "_SR_PTR", new_ptr(z.Get()));
    return;
  }
  std::vector<KWO_HVID> k, v;
  store->Walk([&](const StoredVar &key, const StoredVar &value) {
    k.push_back(new_ptr(const_cast<KWO_VARIABLE *>(key.var())));
    v.push_back(new_ptr(const_cast<KWO_VARIABLE *>(value.var())));
    return true;
  });
  KWO_HVID pk = new_ptr_vector(k), pv = new_ptr_vector(v);
  write_tag<KWO_HVID>(sid(self), "_SR_PTR", new_ptr_vector({pk, pv}));
}

void hash_onpostsave(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  KWO_HVID sr = read_tag<KWO_HVID>(sid(self), "_SR_PTR");
  if (!sr) return;
  KWO_HEAPVAR *hv = pointer_var(sr);
  if (holds_pointer_vector(hv)) {
    std::vector<KWO_HVID> pp = vector_ids(hv);
    if (pp.size() != 2 || !holds_pointer_vector(pointer_var(pp[0])) || !holds_pointer_vector(pointer_var(pp[1])))
      KWO_Message(KWO_M_HASH_SAVE_ERROR, MSG_LONGJMP, class_name(sid(self)).c_str());
    write_tag<KWO_HVID>(sid(self), "_SR_PTR", 0);
    release_vector(sr);
    // The key and value vectors were released with the outer vector once;
    // their own elements are released here.
    return;
  }
  if (!holds_long(hv)) KWO_Message(KWO_M_HASH_SAVE_ERROR, MSG_LONGJMP, class_name(sid(self)).c_str());
  write_tag<KWO_HVID>(sid(self), "_SR_PTR", 0);
  release(sr);
}

void new_hash_store(KWO_VARIABLE *self, bool ordered) {
  KWO_ULONG flags = read_tag<KWO_ULONG>(sid(self), "FLAGS");
  stdHashObj *s = ordered ? KWO_OrderedHashStoreNew(flags & 1u) : KWO_HashStoreNew(flags & 1u);
  // The address read from the file is overwritten, never used or freed.
  write_tag<KWO_LONG64>(sid(self), "_HASHHANDLE", reinterpret_cast<KWO_LONG64>(s));
}

[[noreturn]] void hash_restore_error() {
  KWO_Message(KWO_M_HASH_RESTORE_ERROR, MSG_LONGJMP);
  std::abort();
}

void hash_restore_saved(KWO_VARIABLE *self) {
  KWO_HVID sr = read_tag<KWO_HVID>(sid(self), "_SR_PTR");
  if (!sr) return;
  KWO_HEAPVAR *hv = pointer_var(sr);
  if (holds_pointer_vector(hv)) {
    std::vector<KWO_HVID> pp = vector_ids(hv);
    if (pp.size() != 2) hash_restore_error();
    KWO_HEAPVAR *pk = pointer_var(pp[0]), *pv = pointer_var(pp[1]);
    if (!holds_pointer_vector(pk) || !holds_pointer_vector(pv)) hash_restore_error();
    std::vector<KWO_HVID> k = vector_ids(pk), v = vector_ids(pv);
    if (k.size() != v.size()) hash_restore_error();
    for (size_t i = 0; i < k.size(); i++) {
      KWO_HEAPVAR *kh = pointer_var(k[i]), *vh = pointer_var(v[i]);
      if (!kh || !vh) hash_restore_error();
      call_pro_keep("SET", sid(self), {&kh->value, &vh->value});
    }
  } else if (!holds_long(hv)) {
    hash_restore_error();
  }
  call_pro("_OVERLOADONPOSTSAVE", sid(self), {});
}

// The table of an earlier version: KWO_HASHTABLEENTRY {PKEY, PVALUE} slots.
KWO_HEAPVAR *old_table(KWO_VARIABLE *self, bool &present, int error) {
  KWO_HVID td = read_tag<KWO_HVID>(sid(self), "TABLE_DATA");
  KWO_HEAPVAR *t = pointer_var(td);
  present = t && t->value.type == TYP_STRUCT && (t->value.flags & VAR_ARRAY);
  if (!present) return nullptr;
  KWO_STRUCTDEF *def = t->value.value.s.sdef;
  const char *nm = KWO_StructDefName(def);
  if (!nm || std::strcmp(nm, "KWO_HASHTABLEENTRY") != 0 || t->value.value.arr->elt_len != 8 ||
      t->value.value.arr->n_elts != static_cast<KWO_MEMINT>(read_tag<KWO_ULONG>(sid(self), "TABLE_SIZE")))
    KWO_Message(error, MSG_LONGJMP);
  return t;
}

void release_old_table(KWO_VARIABLE *self, KWO_HEAPVAR *t) {
  KWO_HVID tid = t->id;
  KWO_ARRAY *a = t->value.value.arr;
  std::vector<KWO_HVID> ids(static_cast<size_t>(a->n_elts) * 2);
  std::memcpy(ids.data(), a->data, ids.size() * sizeof(KWO_HVID));
  std::memset(a->data, 0, ids.size() * sizeof(KWO_HVID));
  for (KWO_HVID x : ids)
    if (x && KWO_HeapVarHashFind(x)) release(x);
  if (KWO_HEAPVAR *th = KWO_HeapVarHashFind(tid)) {
    th->flags &= ~static_cast<uint32_t>(KWO_HV_EXEMPT);
    release(tid);
  }
  for (const char *tag : {"TABLE_BITS", "TABLE_SIZE", "TABLE_COUNT", "TABLE_REMOVE", "TABLE_FOREACH"})
    write_tag<KWO_ULONG>(sid(self), tag, 0);
  write_tag<KWO_HVID>(sid(self), "TABLE_DATA", 0);
}

void hash_restore_old(KWO_VARIABLE *self) {
  if (read_tag<KWO_HVID>(sid(self), "_SR_PTR")) return;
  bool present;
  KWO_HEAPVAR *t = old_table(self, present, KWO_M_HASH_RESTORE_ERROR);
  if (!present) return;
  KWO_HVID tid = t->id;
  if (read_tag<KWO_ULONG>(sid(self), "TABLE_COUNT")) {
    KWO_MEMINT n = t->value.value.arr->n_elts;
    for (KWO_MEMINT i = 0; i < n; i++) {
      KWO_HEAPVAR *tt = KWO_HeapVarHashFind(tid);
      if (!tt) hash_restore_error();
      KWO_HVID slot[2];
      std::memcpy(slot, tt->value.value.arr->data + i * 8, sizeof slot);
      if (!slot[0]) continue;
      KWO_HEAPVAR *kh = pointer_var(slot[0]), *vh = pointer_var(slot[1]);
      if (!kh || !vh) hash_restore_error();
      call_pro_keep("SET", sid(self), {&kh->value, &vh->value});
    }
  }
  if (KWO_HEAPVAR *tt = KWO_HeapVarHashFind(tid)) release_old_table(self, tt);
}

// An object read from a save file whose store is still to be built: marked
// restored, or, once the generic first use has taken the mark before
// calling a subclass's own hook, with no store (RESTORE clears the
// address read from the file).
bool take_restored(KWO_VARIABLE *self, const char *handle) {
  KWO_HEAPVAR *hv = KWO_ObjValidate(sid(self), MSG_LONGJMP);
  if (!(hv->flags & KWO_HV_RESTORED)) return read_tag<KWO_LONG64>(sid(self), handle) == 0 && tag_at(sid(self), handle);
  hv->flags &= ~static_cast<uint32_t>(KWO_HV_RESTORED);
  return true;
}

void hash_onrestore(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  if (!take_restored(self, "_HASHHANDLE")) return;
  NativeForm *kept = take_native_form(KWO_HeapVarHashFind(sid(self)));
  new_hash_store(self, false);
  if (kept) fill_hash(hash_store(self), kept);
  else if (read_tag<KWO_HVID>(sid(self), "_SR_PTR")) hash_restore_saved(self);
  else hash_restore_old(self);
}

void dict_onrestore(int, KWO_VARIABLE *argv[], char *) {
  write_tag<KWO_ULONG>(sid(argv[0]), "FLAGS", read_tag<KWO_ULONG>(sid(argv[0]), "FLAGS") | 1u);
  hash_onrestore(1, argv, nullptr);
}

[[noreturn]] void ohash_restore_error() {
  KWO_Message(KWO_M_ORDEREDHASH_RESTORE_ERROR, MSG_LONGJMP);
  std::abort();
}

void ohash_onrestore(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  if (!take_restored(self, "_HASHHANDLE")) return;
  NativeForm *kept = take_native_form(KWO_HeapVarHashFind(sid(self)));
  new_hash_store(self, true);
  if (kept) {
    fill_hash(hash_store(self), kept);
    return;
  }
  if (read_tag<KWO_HVID>(sid(self), "_SR_PTR")) {
    hash_restore_saved(self);
    return;
  }
  if (!read_tag<KWO_ULONG>(sid(self), "TABLE_BITS")) ohash_restore_error();
  bool present;
  KWO_HEAPVAR *t = old_table(self, present, KWO_M_ORDEREDHASH_RESTORE_ERROR);
  if (!present) ohash_restore_error();
  KWO_HVID tid = t->id;
  KWO_ULONG count = read_tag<KWO_ULONG>(sid(self), "TABLE_COUNT");
  if (count) {
    KWO_VARIABLE list{};
    list.type = TYP_OBJREF;
    list.value.hvid = read_tag<KWO_HVID>(sid(self), "DATA_LIST");
    if (!list.value.hvid || !obj_isa(&list, "KWO_CONTAINER")) ohash_restore_error();
    TmpVarGuard one(KWO_GettmpLong(1));
    TmpVarGuard nodes(call_fn("GET", list.value.hvid, {}, {{"ALL", one.Get()}}));
    call_pro("REMOVE", list.value.hvid, {}, {{"ALL", one.Get()}});
    std::vector<KWO_HVID> ids = nodes.Get()->type == TYP_OBJREF ? ids_of(nodes.Get()) : std::vector<KWO_HVID>{};
    if (ids.size() != count) ohash_restore_error();
    stdHashObj *store = hash_store(self);
    for (KWO_HVID nid : ids) {
      KWO_HEAPVAR *nh = nid ? KWO_HeapVarHashFind(nid) : nullptr;
      if (!nh || !(nh->flags & KWO_HV_OBJECT) || !(nh->value.flags & VAR_STRUCT)) ohash_restore_error();
      const char *nm = KWO_StructDefName(nh->value.value.s.sdef);
      if (!nm || (std::strcmp(nm, "KWO_ORDEREDHASHNODE") != 0 && std::strcmp(nm, "ORDEREDHASHNODE") != 0) ||
          nh->value.value.arr->n_elts != 1)
        ohash_restore_error();
      KWO_HVID kv[2];
      std::memcpy(kv, nh->value.value.arr->data, sizeof kv);
      KWO_HEAPVAR *kh = pointer_var(kv[0]), *vh = pointer_var(kv[1]);
      if (!kh || !vh) ohash_restore_error();
      store->Set(&kh->value, &vh->value);
    }
  }
  if (KWO_HEAPVAR *tt = KWO_HeapVarHashFind(tid)) release_old_table(self, tt);
}

// ---- dehydration

KWO_VARIABLE *call_library(const char *name, KWO_VARIABLE *arg, KWO_VARIABLE *type) {
  KWO_VARIABLE *args[2] = {arg, type};
  std::string block = std::string(1, '\0') + "TYPE" + std::string(1, '\0');
  KWO_VARIABLE *r = nullptr;
  TempMarksCleared keep(&arg, 1);
  KWO_CallRoutineByString(name, &r, type ? 2 : 1, args, type ? block.data() : nullptr, 0);
  return r;
}

KWO_VARIABLE *element_description(KWO_VARIABLE *value) {
  TmpVarGuard form(call_library("KWODEHYDRATE", value, nullptr), value);
  TmpVarGuard tn(call_routine("TYPENAME", {value}), value);
  TmpVarGuard t(str_tmp("type")), d(str_tmp("dehydratedForm"));
  KWO_VARIABLE null{};
  null.flags = VAR_NULL;
  KWO_VARIABLE *fv = form.Get() ? form.Get() : &null;
  KWO_VARIABLE *args[4] = {t.Get(), tn.Get(), d.Get(), fv};
  for (KWO_VARIABLE *a : args) a->flags &= static_cast<UCHAR>(~VAR_TEMPORARY);
  KWO_VARIABLE *h = obj_new("HASH", 4, args, nullptr);
  for (KWO_VARIABLE *a : {t.Get(), tn.Get(), d.Get()}) a->flags |= VAR_TEMPORARY;
  if (form.Get() && form.Get() != value) form.Get()->flags |= VAR_TEMPORARY;
  return h;
}

KWO_VARIABLE *hash_dehydrate(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  bool fold = read_tag<KWO_ULONG>(sid(self), "FLAGS") & 1u;
  std::string cls = class_name(sid(self));
  TmpVarGuard fc(KWO_GettmpLong(fold ? 1 : 0));
  TmpVarGuard elements(obj_new(cls.c_str(), {}, {{"FOLD_CASE", fc.Get()}}));
  ForeachWalk w;
  while (w.Next(sid(self))) {
    KWO_VARIABLE &key = w.key, &value = w.value;
    TmpVarGuard e(element_description(&value));
    call_pro_keep("SET", sid(elements.Get()), {&key, e.Get()});
  }
  TmpVarGuard n1(str_tmp("fold_case")), n2(str_tmp("elements")), b(KWO_GettmpBoolean(fold));
  return obj_new("HASH", {n1.Get(), b.Get(), n2.Get(), elements.Get()});
}

const char *const kForced[] = {"", "BYTE", "INT", "LONG", "FLOAT", "DOUBLE", "", "", "", "", "", "", "UINT", "ULONG", "LONG64", "ULONG64"};

std::string upper(std::string s) {
  for (char &c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}

// KWOHYDRATE(form, TYPE=type), numeric results forced to the named type.
KWO_VARIABLE *hydrate_value(KWO_VARIABLE *form, const std::string &type) {
  TmpVarGuard t(str_tmp(type));
  KWO_VARIABLE *v = call_library("KWOHYDRATE", form, t.Get());
  if (!v || v->type == TYP_UNDEFINED) return v;
  std::string u = upper(type);
  for (int code = 1; code < 16; code++)
    if (kForced[code][0] && u == kForced[code] && v->type != code) {
      TmpVarGuard g(v);
      KWO_VARIABLE *c = KWO_VarTypeConvert(v, code);
      if (c == v) g.Release();
      return c;
    }
  return v;
}

[[noreturn]] void bad_form(const char *text) {
  KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, text);
  std::abort();
}

std::vector<std::string> key_names(KWO_VARIABLE *obj, std::vector<TmpVarGuard> &keys_out) {
  TmpVarGuard keys(call_fn("KEYS", sid(obj), {}));
  KWO_LONG64 n = n_elements(keys.Get());
  std::vector<std::string> names;
  for (KWO_LONG64 i = 0; i < n; i++) {
    TmpVarGuard k(element_at(keys.Get(), i), keys.Get());
    names.push_back(k.Get()->type == TYP_STRING && !(k.Get()->flags & VAR_NOT_SCALAR) ? upper(str_of(k.Get())) : "\x01");
    KWO_VARIABLE *kept = KWO_Gettmp();
    KWO_VarCopy(k.Get(), kept);
    keys_out.emplace_back(kept);
  }
  return names;
}

KWO_VARIABLE *hash_hydrate_as(KWO_VARIABLE *form, const char *cls) {
  if (!obj_isa(form, "HASH")) bad_form("Invalid input, dehydratedForm must be a Hash.");
  std::vector<TmpVarGuard> fk;
  std::vector<std::string> names = key_names(form, fk);
  const char *only = "Invalid input, dehydratedForm Hash must have only \"elements\" and \"fold_case\" keys.";
  TmpVarGuard elements;
  bool fold = false;
  if (names.size() == 1) {
    if (names[0] != "ELEMENTS") bad_form("Invalid input, dehydratedForm Hash must have \"elements\" key.");
    elements.Reset(call_fn_keep("GET", sid(form), {fk[0].Get()}));
  } else if (names.size() == 2) {
    int ie = names[0] == "ELEMENTS" ? 0 : (names[1] == "ELEMENTS" ? 1 : -1);
    int ifc = names[0] == "FOLD_CASE" ? 0 : (names[1] == "FOLD_CASE" ? 1 : -1);
    if (ie < 0 || ifc < 0) bad_form(only);
    elements.Reset(call_fn_keep("GET", sid(form), {fk[static_cast<size_t>(ie)].Get()}));
    TmpVarGuard fv(call_fn_keep("GET", sid(form), {fk[static_cast<size_t>(ifc)].Get()}));
    KWO_VARIABLE *f = fv.Get();
    if (!f || (f->flags & VAR_NOT_SCALAR) || f->type == TYP_UNDEFINED || f->type == TYP_STRING ||
        f->type == TYP_POINTER || f->type == TYP_OBJREF)
      bad_form("Invalid input, FOLD_CASE must be a scalar Boolean.");
    TmpVarGuard d(KWO_VarTypeConvert(f, TYP_DOUBLE), f);
    fold = d.Get()->value.d != 0;
  } else {
    bad_form(only);
  }
  if (!obj_isa(elements.Get(), "HASH")) bad_form("Invalid input, ELEMENTS must be a Hash.");
  // Element descriptions, checked before anything is built.
  TmpVarGuard values(call_fn("VALUES", sid(elements.Get()), {}));
  if (!obj_isa(values.Get(), "LIST")) bad_form("Invalid input, ELEMENTS must be a Hash of Hashes.");
  KWO_LONG64 n = n_elements(values.Get());
  std::vector<std::string> types;
  std::vector<TmpVarGuard> forms;
  for (KWO_LONG64 i = 0; i < n; i++) {
    TmpVarGuard e(element_at(values.Get(), i));
    if (!obj_isa(e.Get(), "HASH")) bad_form("Invalid input, ELEMENTS must be a Hash of Hashes.");
    std::vector<TmpVarGuard> ek;
    std::vector<std::string> en = key_names(e.Get(), ek);
    int it = -1, id = -1;
    for (size_t j = 0; j < en.size(); j++) {
      if (en[j] == "TYPE") it = static_cast<int>(j);
      if (en[j] == "DEHYDRATEDFORM") id = static_cast<int>(j);
    }
    if (en.size() != 2 || it < 0 || id < 0)
      bad_form("Invalid input, Hashes in \"elements\" Hash must have only \"type\" and \"dehydratedForm\" keys.");
    TmpVarGuard tv(call_fn_keep("GET", sid(e.Get()), {ek[static_cast<size_t>(it)].Get()}));
    if (tv.Get()->type != TYP_STRING || (tv.Get()->flags & VAR_NOT_SCALAR))
      bad_form("Invalid input, Hashes in \"elements\" Hash must have a scalar string for \"type\" key.");
    TmpVarGuard valid(call_routine("KWO_VALIDNAME", {tv.Get()}));
    if (str_of(valid.Get()).empty())
      bad_form("Invalid input, Hashes in \"elements\" Hash must have \"type\" set to a valid KWO typename.");
    types.push_back(str_of(tv.Get()));
    forms.emplace_back(call_fn_keep("GET", sid(e.Get()), {ek[static_cast<size_t>(id)].Get()}));
  }
  TmpVarGuard fc(KWO_GettmpLong(fold ? 1 : 0));
  TmpVarGuard obj(obj_new(cls, {}, {{"FOLD_CASE", fc.Get()}}));
  TmpVarGuard keys(call_fn("KEYS", sid(elements.Get()), {}));
  for (KWO_LONG64 i = 0; i < n; i++) {
    TmpVarGuard k(element_at(keys.Get(), i), keys.Get());
    TmpVarGuard v(hydrate_value(forms[static_cast<size_t>(i)].Get(), types[static_cast<size_t>(i)]));
    KWO_VARIABLE null{};
    null.flags = VAR_NULL;
    call_pro_keep("SET", sid(obj.Get()), {k.Get(), v.Get() ? v.Get() : &null});
  }
  return obj.Release();
}

KWO_VARIABLE *hash_hydrate(int, KWO_VARIABLE *argv[], char *) { return hash_hydrate_as(argv[1], "HASH"); }
KWO_VARIABLE *ohash_hydrate(int, KWO_VARIABLE *argv[], char *) { return hash_hydrate_as(argv[1], "ORDEREDHASH"); }
KWO_VARIABLE *dict_hydrate(int, KWO_VARIABLE *argv[], char *) { return hash_hydrate_as(argv[1], "DICTIONARY"); }

// ---- LIST

void list_onsave(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  KWO_ObjValidate(sid(self), MSG_LONGJMP);
  if (read_tag<KWO_HVID>(sid(self), "_SR_PTR")) return;
  stdListObj *s = list_store(self);
  if (s->count() == 0) {
    TmpVarGuard z(KWO_GettmpLong(0));
    write_tag<KWO_HVID>(sid(self), "_SR_PTR", new_ptr(z.Get()));
    return;
  }
  std::vector<KWO_HVID> ids;
  for (StoredVar &v : s->nodes()) ids.push_back(new_ptr(v.var()));
  write_tag<KWO_HVID>(sid(self), "_SR_PTR", new_ptr_vector(ids));
}

void list_onpostsave(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  KWO_HVID sr = read_tag<KWO_HVID>(sid(self), "_SR_PTR");
  if (!sr) return;
  KWO_HEAPVAR *hv = pointer_var(sr);
  if (holds_pointer_vector(hv)) {
    write_tag<KWO_HVID>(sid(self), "_SR_PTR", 0);
    release_vector(sr);
    return;
  }
  if (!holds_long(hv)) KWO_Message(KWO_M_LIST_SAVE_ERROR, MSG_LONGJMP);
  write_tag<KWO_HVID>(sid(self), "_SR_PTR", 0);
  release(sr);
}

[[noreturn]] void list_restore_error() {
  KWO_Message(KWO_M_LIST_RESTORE_ERROR, MSG_LONGJMP);
  std::abort();
}

void list_onrestore(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  if (!take_restored(self, "_LISTHANDLE")) return;
  NativeForm *kept = take_native_form(KWO_HeapVarHashFind(sid(self)));
  auto *s = new stdListObj();
  write_tag<KWO_LONG64>(sid(self), "_LISTHANDLE", reinterpret_cast<KWO_LONG64>(s));
  KWO_HVID sr = read_tag<KWO_HVID>(sid(self), "_SR_PTR");
  if (kept) {
    fill_list(s, kept);
  } else if (sr) {
    KWO_HEAPVAR *hv = pointer_var(sr);
    if (holds_pointer_vector(hv)) {
      // Read in place: copying the elements into the store runs no code.
      const KWO_ARRAY *a = hv->value.value.arr;
      for (KWO_MEMINT i = 0; i < a->n_elts; i++) {
        KWO_HVID id;
        std::memcpy(&id, a->data + i * static_cast<KWO_MEMINT>(sizeof id), sizeof id);
        KWO_HEAPVAR *e = pointer_var(id);
        if (!e) list_restore_error();
        s->InsertValues(&e->value, -1, false, false);
      }
    } else if (!holds_long(hv)) {
      list_restore_error();
    }
    call_pro("_OVERLOADONPOSTSAVE", sid(self), {});
  } else {
    KWO_HVID head = read_tag<KWO_HVID>(sid(self), "PHEAD");
    KWO_HEAPVAR *h = head ? KWO_HeapVarHashFind(head) : nullptr;
    if (h && h->value.type == TYP_STRUCT) {
      // Layout B: the list was a container of pointers.
      TmpVarGuard one(KWO_GettmpLong(1));
      std::string blk = std::string(1, '\0') + "ALL" + std::string(1, '\0');
      KWO_VARIABLE *gargs[2] = {self, one.Get()};
      TmpVarGuard items(KWO_ContainerGet(2, gargs, blk.data()));
      std::vector<KWO_HVID> ids = items.Get()->type == TYP_POINTER ? ids_of(items.Get()) : std::vector<KWO_HVID>{};
      std::vector<KWO_VARIABLE> values;
      for (KWO_HVID id : ids)
        if (KWO_HEAPVAR *e = pointer_var(id)) s->InsertValues(&e->value, -1, false, false);
      KWO_ContainerRemove(2, gargs, blk.data());
    } else if (h && h->value.type == TYP_POINTER) {
      // Layout A: slots chained through PTAIL, starting at IDATAHEAD.
      KWO_HEAPVAR *tail = pointer_var(read_tag<KWO_HVID>(sid(self), "PTAIL"));
      if (!tail || tail->value.type != TYP_ULONG) list_restore_error();
      std::vector<KWO_HVID> slots = ids_of(&h->value);
      KWO_MEMINT nt;
      char *td;
      KWO_VarGetData(&tail->value, &nt, &td, 0);
      std::vector<KWO_ULONG> next(static_cast<size_t>(nt));
      if (nt) std::memcpy(next.data(), td, next.size() * sizeof(KWO_ULONG));
      KWO_ULONG slot = read_tag<KWO_ULONG>(sid(self), "IDATAHEAD");
      KWO_LONG nlist = read_tag<KWO_LONG>(sid(self), "NLIST");
      if (nlist < 0) list_restore_error();
      for (KWO_LONG i = 0; i < nlist; i++) {
        if (slot >= slots.size() || slot >= next.size()) list_restore_error();
        KWO_HEAPVAR *e = pointer_var(slots[slot]);
        if (!e) list_restore_error();
        s->InsertValues(&e->value, -1, false, false);
        slot = next[slot];
      }
      KWO_HVID tid = tail->id;
      write_tag<KWO_HVID>(sid(self), "PHEAD", 0);
      write_tag<KWO_HVID>(sid(self), "PTAIL", 0);
      release_vector(head);
      release(tid);
    } else if (h) {
      list_restore_error();
    }
  }
  write_tag<KWO_ULONG>(sid(self), "IDATAHEAD", read_tag<KWO_ULONG>(sid(self), "IDATAHEAD") & ~1u);
}

KWO_VARIABLE *list_dehydrate(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  TmpVarGuard elements(obj_new("LIST", {}));
  ForeachWalk w;
  while (w.Next(sid(self))) {
    TmpVarGuard e(element_description(&w.value));
    call_pro_keep("ADD", sid(elements.Get()), {e.Get()});
  }
  TmpVarGuard n(str_tmp("elements"));
  return obj_new("HASH", {n.Get(), elements.Get()});
}

KWO_VARIABLE *list_hydrate(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *form = argv[1];
  if (!obj_isa(form, "HASH")) KWO_Message(KWO_M_COLLECTION_BAD_HYDRATE_INPUT, MSG_LONGJMP);
  std::vector<TmpVarGuard> fk;
  std::vector<std::string> names = key_names(form, fk);
  if (names.size() != 1 || names[0] != "ELEMENTS") KWO_Message(KWO_M_COLLECTION_BAD_HYDRATE_INPUT_ELEMENTS, MSG_LONGJMP);
  TmpVarGuard elements(call_fn_keep("GET", sid(form), {fk[0].Get()}));
  if (!obj_isa(elements.Get(), "LIST")) KWO_Message(KWO_M_LIST_BAD_HYDRATE_ELEMENTS, MSG_LONGJMP);
  KWO_LONG64 n = n_elements(elements.Get());
  std::vector<std::string> types;
  std::vector<TmpVarGuard> forms;
  for (KWO_LONG64 i = 0; i < n; i++) {
    TmpVarGuard e(element_at(elements.Get(), i));
    if (!obj_isa(e.Get(), "HASH")) KWO_Message(KWO_M_LIST_BAD_HYDRATE_ELEMENTS, MSG_LONGJMP);
    std::vector<TmpVarGuard> ek;
    std::vector<std::string> en = key_names(e.Get(), ek);
    int it = -1, id = -1;
    for (size_t j = 0; j < en.size(); j++) {
      if (en[j] == "TYPE") it = static_cast<int>(j);
      if (en[j] == "DEHYDRATEDFORM") id = static_cast<int>(j);
    }
    if (en.size() != 2 || it < 0 || id < 0) KWO_Message(KWO_M_LIST_BAD_HYDRATE_ELEMENTS_KEYS, MSG_LONGJMP);
    TmpVarGuard tv(call_fn_keep("GET", sid(e.Get()), {ek[static_cast<size_t>(it)].Get()}));
    if (tv.Get()->type != TYP_STRING || (tv.Get()->flags & VAR_NOT_SCALAR))
      KWO_Message(KWO_M_LIST_BAD_HYDRATE_TYPE_TYPE, MSG_LONGJMP);
    TmpVarGuard valid(call_routine("KWO_VALIDNAME", {tv.Get()}));
    if (str_of(valid.Get()).empty()) KWO_Message(KWO_M_LIST_BAD_HYDRATE_TYPE_STRING, MSG_LONGJMP);
    types.push_back(str_of(tv.Get()));
    forms.emplace_back(call_fn_keep("GET", sid(e.Get()), {ek[static_cast<size_t>(id)].Get()}));
  }
  TmpVarGuard res(obj_new("LIST", {}));
  for (size_t i = 0; i < types.size(); i++) {
    TmpVarGuard v(hydrate_value(forms[i].Get(), types[i]));
    KWO_VARIABLE null{};
    null.flags = VAR_NULL;
    call_pro_keep("ADD", sid(res.Get()), {v.Get() ? v.Get() : &null});
  }
  return res.Release();
}

// ---- save forms given to SAVE directly

// What the last class met answers (which hooks it keeps, where its _SR_PTR
// lies), while the method lookups hold: SAVE meets many objects of one
// class.
struct ClassAnswer {
  KWO_STRUCTDEF *def = nullptr;
  uint64_t generation = 0;
  int kind = 0;  // 0 neither, 1 a hash, 2 a list
  KWO_MEMINT sr = -1;
};
ClassAnswer g_last;

template <auto F>
BuiltinMethod hook(const char *name) {
  return BuiltinMethod{name, false, reinterpret_cast<KWO_SYSRTN_GENERIC>(guarded<F>)};
}
BuiltinMethod g_hash_onsave = hook<hash_onsave>("_OVERLOADONSAVE");
BuiltinMethod g_hash_onpostsave = hook<hash_onpostsave>("_OVERLOADONPOSTSAVE");
BuiltinMethod g_list_onsave = hook<list_onsave>("_OVERLOADONSAVE");
BuiltinMethod g_list_onpostsave = hook<list_onpostsave>("_OVERLOADONPOSTSAVE");

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
constexpr uint32_t kStatic = 0x400;
KWO_SYSFUN_DEF2 g_functions[] = {
    {FN(guarded<dict_hydrate>), "DICTIONARY::HYDRATE", 2, 2, kStatic, nullptr},
    {FN(guarded<hash_dehydrate>), "HASH::DEHYDRATE", 1, 1, 0, nullptr},
    {FN(guarded<hash_hydrate>), "HASH::HYDRATE", 2, 2, kStatic, nullptr},
    {FN(guarded<list_dehydrate>), "LIST::DEHYDRATE", 1, 1, 0, nullptr},
    {FN(guarded<list_hydrate>), "LIST::HYDRATE", 2, 2, kStatic, nullptr},
    {FN(guarded<ohash_hydrate>), "ORDEREDHASH::HYDRATE", 2, 2, kStatic, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {FN(guarded<dict_onrestore>), "DICTIONARY::_OVERLOADONRESTORE", 1, 1, 0, nullptr},
    {FN(guarded<hash_onpostsave>), "HASH::_OVERLOADONPOSTSAVE", 1, 1, 0, nullptr},
    {FN(guarded<hash_onrestore>), "HASH::_OVERLOADONRESTORE", 1, 1, 0, nullptr},
    {FN(guarded<hash_onsave>), "HASH::_OVERLOADONSAVE", 1, 1, 0, nullptr},
    {FN(guarded<list_onpostsave>), "LIST::_OVERLOADONPOSTSAVE", 1, 1, 0, nullptr},
    {FN(guarded<list_onrestore>), "LIST::_OVERLOADONRESTORE", 1, 1, 0, nullptr},
    {FN(guarded<list_onsave>), "LIST::_OVERLOADONSAVE", 1, 1, 0, nullptr},
    {FN(guarded<ohash_onrestore>), "ORDEREDHASH::_OVERLOADONRESTORE", 1, 1, 0, nullptr},
};
#undef FN

}  // namespace

void kwo_coll::register_save_methods() {
  KWO_SysRtnAdd(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_SysRtnAdd(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}

// The same parts, in the same order, as hash_onsave and list_onsave make:
// for a HASH a pointer per key and per value (key first, entry by entry),
// the key vector, the value vector, then the pair of them; for a LIST a
// pointer per element, then their vector; a LONG 0 for an empty one.
bool kwo_coll::save_form_direct(KWO_HEAPVAR *obj, SaveFormSink &sink) {
  if (!obj || !(obj->flags & KWO_HV_OBJECT) || (obj->flags & KWO_HV_RESTORED)) return false;
  if (!(obj->value.flags & VAR_STRUCT)) return false;
  KWO_VARIABLE self{};
  self.type = TYP_OBJREF;
  self.value.hvid = obj->id;
  KWO_STRUCTDEF *def = obj->value.value.s.sdef;
  if (def != g_last.def || g_last.generation != kwo_method_generation) {
    ClassAnswer a;
    a.def = def;
    if (resolves_to_builtin(&self, g_hash_onsave) && resolves_to_builtin(&self, g_hash_onpostsave)) a.kind = 1;
    else if (resolves_to_builtin(&self, g_list_onsave) && resolves_to_builtin(&self, g_list_onpostsave)) a.kind = 2;
    if (a.kind) a.sr = KWO_StructTagInfoByName(def, "_SR_PTR", MSG_RET, nullptr);
    a.generation = kwo_method_generation;
    g_last = a;
  }
  if (!g_last.kind || g_last.sr < 0) return false;
  const bool list = g_last.kind == 2;
  UCHAR *tag = obj->value.value.s.arr->data + g_last.sr;
  KWO_HVID sr = 0;
  std::memcpy(&sr, tag, sizeof sr);
  if (sr) return false;
  KWO_VARIABLE zero{};
  zero.type = TYP_LONG;
  // Reused from one collection to the next: SAVE meets many small ones.
  static std::vector<KWO_HVID> keys, values;
  keys.clear();
  values.clear();
  if (list) {
    stdListObj *s = list_store(&self);
    if (s->count() == 0) {
      sr = sink.value(&zero);
    } else {
      for (StoredVar &v : s->nodes()) values.push_back(sink.value(v.var()));
      sr = sink.vector(values.data(), values.size());
    }
  } else {
    stdHashObj *store = hash_store(&self);
    if (store->Count() == 0) {
      sr = sink.value(&zero);
    } else {
      store->Walk([&](const StoredVar &key, const StoredVar &value) {
        keys.push_back(sink.value(key.var()));
        values.push_back(sink.value(value.var()));
        return true;
      });
      KWO_HVID pair[2];
      pair[0] = sink.vector(keys.data(), keys.size());
      pair[1] = sink.vector(values.data(), values.size());
      sr = sink.vector(pair, 2);
    }
  }
  // The sink runs no code of the language: the object is where it was.
  std::memcpy(tag, &sr, sizeof sr);
  return true;
}

void kwo_coll::save_forms_begin() { g_last = ClassAnswer{}; }

void kwo_coll::save_form_done(KWO_HVID id) {
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  if (hv && (hv->flags & KWO_HV_OBJECT) && (hv->value.flags & VAR_STRUCT) && hv->value.value.s.sdef == g_last.def &&
      g_last.sr >= 0) {
    std::memset(hv->value.value.s.arr->data + g_last.sr, 0, sizeof(KWO_HVID));
    return;
  }
  write_tag<KWO_HVID>(id, "_SR_PTR", 0);
}

// ---- save forms taken by RESTORE directly

namespace {

// A built-in method procedure, known by the routine its class registers.
// Asked of the class (a look-up through a restored object would count as
// its first use and run its restore hook).
struct Registered {
  const char *method;
  const char *routine;
  KWO_IDENT *id = nullptr;
  KWO_SYSRTN_GENERIC addr = nullptr;
  bool kept(KWO_HEAPVAR *obj, KWO_OBJDEF *cls) {
    if (!addr) {
      KWO_SYSFUN_DEF2 *r = KWO_SysRtnLookupStr(0, routine);
      if (!r) return false;
      addr = r->funct_addr;
      id = KWO_IdentHash(method, 0, 0, MSG_LONGJMP, nullptr);
    }
    int is_builtin = 0;
    void *r = KWO_ObjMethodResolve(&obj->value, cls, id, 0, &is_builtin, nullptr);
    return r && is_builtin && static_cast<KWO_SYSFUN_DEF2 *>(r)->funct_addr == addr;
  }
};
Registered g_set{"SET", "HASH::SET"};
Registered g_store{"_SET", "HASH::_SET"};
Registered g_validate{"_VALIDATEKEY", "HASH::_VALIDATEKEY"};
Registered g_hash_postsave{"_OVERLOADONPOSTSAVE", "HASH::_OVERLOADONPOSTSAVE"};
Registered g_hash_onrestore{"_OVERLOADONRESTORE", "HASH::_OVERLOADONRESTORE"};
Registered g_ohash_onrestore{"_OVERLOADONRESTORE", "ORDEREDHASH::_OVERLOADONRESTORE"};
Registered g_list_onrestore{"_OVERLOADONRESTORE", "LIST::_OVERLOADONRESTORE"};
Registered g_list_postsave{"_OVERLOADONPOSTSAVE", "LIST::_OVERLOADONPOSTSAVE"};

// What the last class met on RESTORE answers, while the method lookups hold.
struct RestoreAnswer {
  KWO_STRUCTDEF *def = nullptr;
  uint64_t generation = 0;
  RestoreFormKind kind = kFormNone;
  KWO_MEMINT sr = -1, handle = -1;  // tag offsets
};
RestoreAnswer g_restore;

// Where a tag lies in a definition, -1 for none (asked quietly: a class of
// the language need not have it).
KWO_MEMINT tag_offset(KWO_STRUCTDEF *def, const char *name) {
  for (int k = 0; k < def->ntags; k++)
    if (def->tags[k].id && std::strcmp(def->tags[k].id->name, name) == 0) return def->tags[k].offset;
  return -1;
}

const RestoreAnswer &restore_answer(KWO_HEAPVAR *obj) {
  KWO_STRUCTDEF *def = obj->value.value.s.sdef;
  if (def == g_restore.def && g_restore.generation == kwo_method_generation) return g_restore;
  RestoreAnswer a;
  a.def = def;
  KWO_OBJDEF *cls = def->object;
  const bool list = cls && KWO_ObjContainsClassByStr(cls, "LIST", 4, 1, MSG_RET) == 1;
  const bool hash = cls && !list && KWO_ObjContainsClassByStr(cls, "HASH", 4, 1, MSG_RET) == 1;
  a.handle = list ? tag_offset(def, "_LISTHANDLE") : hash ? tag_offset(def, "_HASHHANDLE") : -1;
  a.sr = tag_offset(def, "_SR_PTR");
  if (list && g_list_onrestore.kept(obj, cls) && g_list_postsave.kept(obj, cls))
    a.kind = kFormList;
  else if (hash && (g_hash_onrestore.kept(obj, cls) || g_ohash_onrestore.kept(obj, cls)) &&
           g_hash_postsave.kept(obj, cls) && g_set.kept(obj, cls) && g_store.kept(obj, cls) &&
           g_validate.kept(obj, cls))
    a.kind = kFormHash;
  if (a.sr < 0 || a.handle < 0) a.kind = kFormNone;
  // The lookups above may have compiled a method file: the generation they
  // leave is the one the answer holds for.
  a.generation = kwo_method_generation;
  g_restore = a;
  return g_restore;
}

template <class T>
T field(KWO_HEAPVAR *obj, KWO_MEMINT at) {
  T v;
  std::memcpy(&v, obj->value.value.s.arr->data + at, sizeof v);
  return v;
}
template <class T>
void set_field(KWO_HEAPVAR *obj, KWO_MEMINT at, T v) {
  std::memcpy(obj->value.value.s.arr->data + at, &v, sizeof v);
}

}  // namespace

RestoreFormKind kwo_coll::restore_form_kind(KWO_HEAPVAR *obj, KWO_HVID *root) {
  *root = 0;
  if (!obj || !(obj->flags & KWO_HV_OBJECT) || !(obj->flags & KWO_HV_RESTORED) || obj->value.type != TYP_STRUCT ||
      !(obj->value.flags & VAR_STRUCT) || !obj->value.value.s.sdef || obj->value.value.s.arr->n_elts != 1)
    return kFormNone;
  const RestoreAnswer &a = restore_answer(obj);
  if (a.kind == kFormNone) return kFormNone;
  *root = field<KWO_HVID>(obj, a.sr);
  // No form (an earlier version's layout): the hook's work.
  return *root ? a.kind : kFormNone;
}

bool kwo_coll::restore_entry_direct(const KWO_VARIABLE *key, const KWO_VARIABLE *value) {
  if (key->flags & VAR_NOT_SCALAR) return false;
  switch (key->type) {
    case TYP_UNDEFINED: case TYP_STRUCT: case TYP_POINTER: case TYP_OBJREF: return false;
    default: break;
  }
  // _SET keeps the one element of a one-element array, and asks an object
  // with overloads its size (code of the language): the hook's work.
  if ((value->flags & VAR_ARRAY) && value->type != TYP_STRUCT && value->value.arr->n_elts == 1) return false;
  if (value->type == TYP_OBJREF && !(value->flags & VAR_NOT_SCALAR) && value->value.hvid) {
    KWO_VARIABLE v = *value;
    if (KWO_ObjHasOverloads(&v)) {
      // A collection restored with it asks no code of the language.
      KWO_HEAPVAR *hv = KWO_HeapVarHashFind(v.value.hvid);
      KWO_HVID root;
      if (!hv || (!(hv->flags & KWO_HV_NATIVE_FORM) && restore_form_kind(hv, &root) == kFormNone)) return false;
    }
  }
  return true;
}

namespace {

// A save form's entries kept in native cells: n keys then n values for a
// hash, n values for a list.
struct NativeForm {
  size_t n;
  bool hash;
  KWO_VARIABLE cells[1];
};

KWO_LONG64 *store_field(KWO_HEAPVAR *obj) {
  return reinterpret_cast<KWO_LONG64 *>(obj->value.value.s.arr->data + restore_answer(obj).handle);
}

// The entries kept for obj, taken off it (null when there are none).
NativeForm *take_native_form(KWO_HEAPVAR *obj) {
  if (!obj || !(obj->flags & KWO_HV_NATIVE_FORM)) return nullptr;
  obj->flags &= ~static_cast<uint32_t>(KWO_HV_NATIVE_FORM);
  KWO_LONG64 *f = store_field(obj);
  auto *form = reinterpret_cast<NativeForm *>(*f);
  *f = 0;
  return form;
}

size_t cells_of(const NativeForm *f) { return f->hash ? 2 * f->n : f->n; }

// Frees a form; cells not taken over release what they hold.
void free_native_form(NativeForm *f) {
  struct Free {
    NativeForm *f;
    ~Free() { std::free(f); }
  } free_it{f};
  for (size_t i = 0, n = cells_of(f); i < n; i++) KWO_Delvar(&f->cells[i]);
}

// The store of a restored object built from its kept entries.
void fill_hash(stdHashObj *s, NativeForm *f) {
  struct Free {
    NativeForm *f;
    ~Free() { free_native_form(f); }
  } free_it{f};
  s->Reserve(static_cast<KWO_LONG64>(f->n));
  for (size_t i = 0; i < f->n; i++) s->Set(&f->cells[i], &f->cells[f->n + i], true, true);
}
void fill_list(stdListObj *s, NativeForm *f) {
  struct Free {
    NativeForm *f;
    ~Free() { free_native_form(f); }
  } free_it{f};
  for (size_t i = 0; i < f->n; i++) s->Append(&f->cells[i], true);
}

}  // namespace

void kwo_coll::keep_native_form(KWO_HEAPVAR *obj, KWO_VARIABLE *const *keys, KWO_VARIABLE *const *values, size_t n) {
  const size_t cells = keys ? 2 * n : n;
  void *mem = std::malloc(offsetof(NativeForm, cells) + (cells ? cells : 1) * sizeof(KWO_VARIABLE));
  if (!mem) throw std::bad_alloc();
  auto *f = static_cast<NativeForm *>(mem);
  f->n = n;
  f->hash = keys != nullptr;
  for (size_t i = 0; i < n; i++) {
    if (keys) {
      f->cells[i] = *keys[i];
      *keys[i] = KWO_VARIABLE{};
    }
    f->cells[(keys ? n : 0) + i] = *values[i];
    *values[i] = KWO_VARIABLE{};
  }
  const RestoreAnswer &a = restore_answer(obj);
  // The address read from the file is overwritten, never used or freed.
  set_field<KWO_LONG64>(obj, a.handle, reinterpret_cast<KWO_LONG64>(f));
  set_field<KWO_HVID>(obj, a.sr, 0);
  obj->flags |= KWO_HV_NATIVE_FORM;
}

void kwo_coll::forget_file_store(KWO_HEAPVAR *obj) {
  if (!obj || !(obj->flags & KWO_HV_OBJECT) || obj->value.type != TYP_STRUCT || !(obj->value.flags & VAR_STRUCT) ||
      !obj->value.value.s.sdef || obj->value.value.s.arr->n_elts != 1)
    return;
  const RestoreAnswer &a = restore_answer(obj);
  if (a.handle >= 0) set_field<KWO_LONG64>(obj, a.handle, 0);
}

void kwo_coll::drop_native_form(KWO_HEAPVAR *obj) {
  if (NativeForm *f = take_native_form(obj)) free_native_form(f);
}

void kwo_coll::search_native_form(KWO_HEAPVAR *obj, int mask, KWO_HEAPVAR_SEARCH_CB callback) {
  if (!(obj->flags & KWO_HV_NATIVE_FORM)) return;
  auto *f = reinterpret_cast<NativeForm *>(*store_field(obj));
  for (size_t i = 0, n = cells_of(f); i < n; i++) {
    int t = f->cells[i].type;
    if (t == TYP_POINTER || t == TYP_OBJREF || t == TYP_STRUCT) KWO_HeapVarSearch(mask, &f->cells[i], nullptr, callback);
  }
}
