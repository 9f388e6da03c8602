// Value helpers shared by the container class and the collection classes.
#include <cstdlib>
#include <cstring>

#include "kwo.h"
#include "compiler/interp_int.h"
#include "compiler/method_cache.h"
#include "objects/collection_int.h"
#include "runtime/longjump.h"

namespace kwo_coll {

// Wraps hv's id in a scalar object reference on the stack and passes it as argument 0, where a
// cleanup method looks for self. Only LongJump is caught here; any other exception goes on to the
// caller.
void cleanup_at_reset(KWO_HEAPVAR *hv, void (*cleanup)(int, KWO_VARIABLE *[], char *)) {
  KWO_VARIABLE self{};
  self.type = TYP_OBJREF;
  self.value.hvid = hv->id;
  KWO_VARIABLE *argv[] = {&self};
  try {
    cleanup(1, argv, nullptr);
  } catch (const kwo::LongJump &) {
    // A class without the store field has no store to free; the reset goes on.
  }
}

// Answers 0 for a null pointer, for a value that is no reference and for an array of any length
// but one, so callers read 0 as "no heap variable". A one-element array counts as a scalar.
KWO_HVID scalar_id(KWO_VARIABLE *v) {
  if (!v || (v->type != TYP_OBJREF && v->type != TYP_POINTER)) return 0;
  if (v->flags & VAR_ARRAY) {
    if (v->value.arr->n_elts != 1) return 0;
    KWO_HVID id;
    std::memcpy(&id, v->value.arr->data, sizeof id);
    return id;
  }
  return v->value.hvid;
}

// Unlike scalar_id, v must not be null. A wrong type gives an empty vector without a message,
// while a scalar null reference gives one entry of 0.
std::vector<KWO_HVID> ids_of(KWO_VARIABLE *v) {
  std::vector<KWO_HVID> out;
  if (v->type != TYP_OBJREF && v->type != TYP_POINTER) return out;
  if (v->flags & VAR_ARRAY) {
    out.resize(static_cast<size_t>(v->value.arr->n_elts));
    // An empty vector's data() may be null, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (!out.empty()) std::memcpy(out.data(), v->value.arr->data, out.size() * sizeof(KWO_HVID));
  } else {
    out.push_back(v->value.hvid);
  }
  return out;
}

// A scalar object counts as 1 here, whatever it holds; n_elements is the variant that asks the
// object.
KWO_MEMINT n_elts(KWO_VARIABLE *v) {
  if (!v || v->type == TYP_UNDEFINED) return 0;
  if (v->flags & VAR_NOT_SCALAR) return v->value.arr->n_elts;
  return 1;
}

// An undefined value raises a message, so callers need no test of their own. LONG data is widened
// directly; other types go through a conversion to LONG64.
std::vector<KWO_LONG64> long64_values(KWO_VARIABLE *v) {
  if (v->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(v, MSG_LONGJMP);
  if (v->type == TYP_LONG && !(v->flags & (VAR_STRUCT | VAR_FILE))) {
    // The common case (the IsRange vector of a bracket call): no conversion.
    KWO_MEMINT n;
    char *data;
    KWO_VarGetData(v, &n, &data, 0);
    std::vector<KWO_LONG64> out(static_cast<size_t>(n));
    // The source elements are narrower than the result's, so each is read at its own size and
    // widened; one block copy would pack two values into one.
    for (KWO_MEMINT i = 0; i < n; i++) {
      KWO_LONG x;
      std::memcpy(&x, data + i * static_cast<KWO_MEMINT>(sizeof x), sizeof x);
      out[static_cast<size_t>(i)] = x;
    }
    return out;
  }
  // This check stands before the conversion, so a structure or file variable it rejects never gets
  // as far as KWO_VarTypeConvert.
  if (v->flags & (VAR_STRUCT | VAR_FILE)) KWO_VarEnsureSimple(v);
  TmpVarGuard conv(KWO_VarTypeConvert(v, TYP_LONG64), v);
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(conv.Get(), &n, &data, 0);
  std::vector<KWO_LONG64> out(static_cast<size_t>(n));
  if (n) std::memcpy(out.data(), data, out.size() * sizeof(KWO_LONG64));
  return out;
}

// Takes the first element of whatever long64_values gives, so [3, 7] reads as 3 and an empty value
// as 0. Undefined input still raises the message there.
KWO_LONG64 long64_scalar(KWO_VARIABLE *v) {
  std::vector<KWO_LONG64> all = long64_values(v);
  return all.empty() ? 0 : all[0];
}

std::vector<std::string> strings_of(KWO_VARIABLE *v) {
  std::vector<std::string> out;
  if (v->type != TYP_STRING) return out;
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(v, &n, &data, 0);
  auto *s = reinterpret_cast<KWO_STRING *>(data);
  // With length 0 the s pointer is not used at all. The length is passed along, so a zero byte
  // inside a text does not cut it short.
  for (KWO_MEMINT i = 0; i < n; i++) out.emplace_back(s[i].slen ? s[i].s : "", static_cast<size_t>(s[i].slen));
  return out;
}

// Both sides are converted to the type that the binary-operator table gives for the pair, then
// compared as whole values. The array flags go along so that the comparison can tell a scalar from
// a one-element array.
bool values_equal_converted(KWO_VARIABLE *a, KWO_VARIABLE *b) {
  int type = KWO_BinOpResultType[KWO_BINOP_PAIR(a->type, b->type)];
  TmpVarGuard ca(KWO_VarTypeConvert(a, type), a);
  TmpVarGuard cb(KWO_VarTypeConvert(b, type), b);
  KWO_MEMINT na, nb;
  char *da, *db;
  KWO_VarGetData(ca.Get(), &na, &da, 0);
  KWO_VarGetData(cb.Get(), &nb, &db, 0);
  return KWO_ArrayCompareInternal(type, da, db, na, nb, (ca.Get()->flags & VAR_ARRAY) != 0,
                                  (cb.Get()->flags & VAR_ARRAY) != 0, 0) != 0;
}

}  // namespace kwo_coll

// ---- calls by name

#include <algorithm>

namespace kwo_coll {

namespace {

// The arguments of a call by name: in place for a few, else on the heap.
// The keyword-name block is built only when a keyword is given.
struct CallArgs {
  // Up to eight arguments need no allocation; the ninth moves the whole list to heap_.
  static constexpr size_t kInline = 8;
  KWO_VARIABLE *inline_[kInline];
  std::vector<KWO_VARIABLE *> heap_;
  // Points into this object's own inline_ or heap_, so it is valid only as long as the CallArgs
  // lives.
  KWO_VARIABLE **argv;
  int argc = 0;
  // One zero-terminated name per argument, in argument order; a positional argument has an empty
  // name.
  std::string argk;
  bool has_kw = false;
  // Room is reserved for every keyword, given or not, so argc can end below n. self_entry is true
  // when the callee's argument list starts with self, which argv here leaves out but the name
  // block must count.
  CallArgs(std::initializer_list<KWO_VARIABLE *> pos, std::initializer_list<Kw> kws, bool self_entry) {
    size_t n = pos.size() + kws.size();
    if (n <= kInline) {
      argv = inline_;
    } else {
      heap_.resize(n);
      argv = heap_.data();
    }
    for (KWO_VARIABLE *v : pos) argv[argc++] = v;
    for (const Kw &k : kws) has_kw = has_kw || k.value;
    // Each positional argument gets one zero byte, and self one more. Two positionals and COUNT in
    // a method call give three zero bytes, then "COUNT" and its terminator.
    if (has_kw) argk.assign(pos.size() + (self_entry ? 1 : 0), '\0');
    for (const Kw &k : kws) {
      // A keyword with a null value is left out of argv and argk alike, which keeps the two in
      // step and lets callers pass optional keywords without a branch.
      if (!k.value) continue;
      argv[argc++] = k.value;
      argk += k.name;
      argk.push_back('\0');
    }
  }
  // A copy would keep an argv that points into the source's inline_ array.
  CallArgs(const CallArgs &) = delete;
  CallArgs &operator=(const CallArgs &) = delete;
  char *block() { return has_kw ? argk.data() : nullptr; }
};

// fn decides whether the callee is offered a place for a result; for a procedure the answer is
// null.
KWO_VARIABLE *do_call(const char *method, KWO_HVID id, CallArgs &a, bool fn) {
  KWO_VARIABLE *res = nullptr;
  int ok = KWO_ObjCallMethodByString(method, id, fn ? &res : nullptr, a.argc, a.argv, a.block());
  if (!ok) {
    // The message jumps out of this function, so a result left by the failed call has to be freed
    // first.
    free_tmp(res);
    KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, (std::string("Problem calling ") + method + ".").c_str());
  }
  return res;
}

}  // namespace

// The result is handed over unguarded, so the caller has to free it; ForeachWalk::Next wraps it in
// a TmpVarGuard at once.
KWO_VARIABLE *call_fn(const char *method, KWO_HVID id, std::initializer_list<KWO_VARIABLE *> pos,
                      std::initializer_list<Kw> kws) {
  CallArgs a(pos, kws, true);
  return do_call(method, id, a, true);
}

void call_pro(const char *method, KWO_HVID id, std::initializer_list<KWO_VARIABLE *> pos,
              std::initializer_list<Kw> kws) {
  CallArgs a(pos, kws, true);
  do_call(method, id, a, false);
}

// During the call the arguments carry no temporary mark, so the callee sees them as ordinary
// variables and the caller can go on using them. The mark returns when keep leaves its scope, also
// when a LongJump passes through.
KWO_VARIABLE *call_fn_keep(const char *method, KWO_HVID id, std::initializer_list<KWO_VARIABLE *> pos,
                           std::initializer_list<Kw> kws) {
  CallArgs a(pos, kws, true);
  TempMarksCleared keep(a.argv, static_cast<size_t>(a.argc));
  return do_call(method, id, a, true);
}

void call_pro_keep(const char *method, KWO_HVID id, std::initializer_list<KWO_VARIABLE *> pos,
                   std::initializer_list<Kw> kws) {
  CallArgs a(pos, kws, true);
  TempMarksCleared keep(a.argv, static_cast<size_t>(a.argc));
  do_call(method, id, a, false);
}

// The current record is saved before r replaces it, so scopes can nest, and the destructor puts
// the outer one back even when an exception leaves the scope.
BuiltinScope::BuiltinScope(KWO_SYSFUN_DEF2 *r) : prev_(KWO_InterpCurrentSysrtn()) { kwo_interp_set_sysrtn(r); }
BuiltinScope::~BuiltinScope() { kwo_interp_set_sysrtn(prev_); }

// Answers the record only when a lookup from self ends at exactly the built-in routine named in m,
// so an override in a subclass gives null. The hashed name is kept in m and computed once.
KWO_SYSFUN_DEF2 *builtin_record(KWO_VARIABLE *self, BuiltinMethod &m) {
  if (!m.id) m.id = KWO_IdentHash(m.name, 0, 0, MSG_LONGJMP, nullptr);
  int fl = 0;
  void *r = kwo_method_lookup(self, m.id, m.function ? 1 : 0, &fl);
  if (!r || !(fl & KWO_METHOD_FOUND_BUILTIN) || (fl & KWO_METHOD_FOUND_OVERLOAD)) return nullptr;
  auto *rec = static_cast<KWO_SYSFUN_DEF2 *>(r);
  // A built-in method of the same name in another class has a different address and must not pass
  // for this one.
  return rec->funct_addr == m.routine ? rec : nullptr;
}

bool resolves_to_builtin(KWO_VARIABLE *self, BuiltinMethod &m) { return builtin_record(self, m) != nullptr; }

// Calls the routine's address directly, without method dispatch, so self has to be put in front by
// hand. The name block already has the empty entry for it. r must not be null; builtin_record
// gives a fitting one.
void run_builtin_pro(KWO_SYSFUN_DEF2 *r, KWO_VARIABLE *self, std::initializer_list<KWO_VARIABLE *> pos,
                     std::initializer_list<Kw> kws) {
  CallArgs a(pos, kws, true);
  KWO_VARIABLE *inline_argv[CallArgs::kInline + 1];
  std::vector<KWO_VARIABLE *> heap_argv;
  KWO_VARIABLE **argv = inline_argv;
  // The inline array has nine slots, eight arguments and self; nine arguments need ten and go to
  // the heap.
  if (static_cast<size_t>(a.argc) + 1 > CallArgs::kInline + 1) {
    heap_argv.resize(static_cast<size_t>(a.argc) + 1);
    argv = heap_argv.data();
  }
  argv[0] = self;
  for (int i = 0; i < a.argc; i++) argv[i + 1] = a.argv[i];
  // Makes r the current routine while it runs, as dispatch is bypassed here.
  BuiltinScope scope(r);
  reinterpret_cast<KWO_SYSRTN_PRO>(r->funct_addr)(a.argc + 1, argv, a.block());
}

// A system function found by name is called through its pointer; only when there is none does the
// call go by name. There is no self, so the name block has no extra entry.
KWO_VARIABLE *call_routine(const char *name, std::initializer_list<KWO_VARIABLE *> pos,
                           std::initializer_list<Kw> kws) {
  CallArgs a(pos, kws, false);
  KWO_VARIABLE *res = nullptr;
  auto fn = reinterpret_cast<KWO_SYSRTN_FUN>(KWO_SysRtnGetRealPtr(1, name));
  if (fn) return fn(a.argc, a.argv, a.block());
  KWO_CallRoutineByString(name, &res, a.argc, a.argv, a.block(), 0);
  return res;
}

// Answers false, without a message, for anything but a scalar object reference and for a null or
// dead one, so callers can test any value.
bool obj_isa(KWO_VARIABLE *v, const char *cls) {
  if (!v || v->type != TYP_OBJREF || (v->flags & VAR_NOT_SCALAR) || !cls || !*cls) return false;
  KWO_HEAPVAR *hv = v->value.hvid ? KWO_HeapVarHashFind(v->value.hvid) : nullptr;
  KWO_OBJDEF *c = KWO_ObjClassOf(hv);
  return c && KWO_ObjContainsClassByStr(c, cls, 0, 1, MSG_RET) != 0;
}

// The first match wins: an object whose class contains both ORDEREDHASH and HASH answers 3, since
// HASH is tested last. An array answers 1 even when its elements are objects.
int coll_kind(KWO_VARIABLE *v) {
  if (v->flags & VAR_ARRAY) return 1;
  if (v->type != TYP_OBJREF) return 0;
  if (obj_isa(v, "LIST")) return 2;
  if (obj_isa(v, "ORDEREDHASH")) return 3;
  if (obj_isa(v, "DICTIONARY")) return 4;
  if (obj_isa(v, "HASH")) return 5;
  return 0;
}

// KWO_ObjNew takes the class name as its first argument, so all others move up by one and the name
// block needs one more empty entry in front.
KWO_VARIABLE *obj_new(const char *cls, int argc, KWO_VARIABLE *argv[], char *argk) {
  TmpVarGuard name(KWO_StrToSTRING(cls));
  std::vector<KWO_VARIABLE *> vec;
  vec.push_back(name.Get());
  for (int i = 0; i < argc; i++) vec.push_back(argv[i]);
  std::string block;
  if (argk) {
    block.push_back('\0');
    const char *p = argk;
    // argk must hold exactly argc zero-terminated names. An empty name followed by "COUNT" becomes
    // two empty names followed by "COUNT".
    for (int i = 0; i < argc; i++) {
      size_t l = std::strlen(p);
      block.append(p, l + 1);
      p += l + 1;
    }
  }
  return KWO_ObjNew(static_cast<int>(vec.size()), vec.data(), argk ? block.data() : nullptr);
}

// self_entry is false because the other obj_new adds the entry for the class name itself.
KWO_VARIABLE *obj_new(const char *cls, std::initializer_list<KWO_VARIABLE *> pos, std::initializer_list<Kw> kws) {
  CallArgs a(pos, kws, false);
  return obj_new(cls, a.argc, a.argv, a.block());
}

std::string class_name(KWO_HVID id) {
  KWO_OBJDEF *c = KWO_ObjClassOf(id ? KWO_HeapVarHashFind(id) : nullptr);
  return c ? std::string(c->name->name) : std::string();
}

// The flag is only read here, so as long as it stays set, each call runs _OVERLOADONRESTORE again.
void ensure_restored(KWO_HVID id) {
  KWO_HEAPVAR *hv = KWO_ObjValidate(id, MSG_LONGJMP);
  if (!(hv->flags & KWO_HV_RESTORED)) return;
  if (!KWO_ObjCallMethodByString("_OVERLOADONRESTORE", id, nullptr, 0, nullptr, nullptr))
    KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "Problem restoring object from save file state.");
}

// Success is judged by the result: a null res raises the message with the caller's text, whatever
// the call itself answered.
KWO_LONG64 call_count(KWO_HVID id, const char *problem) {
  KWO_VARIABLE *res = nullptr;
  KWO_ObjCallMethodByString("COUNT", id, &res, 0, nullptr, nullptr);
  if (!res) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, problem);
  TmpVarGuard g(res);
  return long64_scalar(res);
}

// 2147483647 still comes back as a LONG, 2147483648 as a LONG64.
KWO_VARIABLE *count_value(KWO_LONG64 n) {
  return n < 2147483648LL ? KWO_GettmpLong(static_cast<KWO_LONG>(n)) : KWO_GettmpLong64(n);
}

KWO_VARIABLE *str_tmp(const std::string &s) { return KWO_StrToSTRING(s.c_str()); }

// For an array this is the text of the first element; anything that is not a string gives an empty
// text.
std::string str_of(KWO_VARIABLE *v) {
  if (!v || v->type != TYP_STRING) return std::string();
  if (v->flags & VAR_ARRAY) {
    auto *s = reinterpret_cast<KWO_STRING *>(v->value.arr->data);
    return s->slen ? std::string(s->s, static_cast<size_t>(s->slen)) : std::string();
  }
  return v->value.str.slen ? std::string(v->value.str.s, static_cast<size_t>(v->value.str.slen)) : std::string();
}

// A scalar object goes through the N_ELEMENTS routine so that its class can answer; other values
// are counted from their descriptor.
KWO_LONG64 n_elements(KWO_VARIABLE *v) {
  if (!v || v->type == TYP_UNDEFINED) return 0;
  if (v->type == TYP_OBJREF && !(v->flags & VAR_NOT_SCALAR)) {
    TmpVarGuard r(call_routine("N_ELEMENTS", {v}), v);
    return long64_scalar(r.Get());
  }
  return n_elts(v);
}

// Makes out a view of tag t in element e without copying the data. It is valid only while arr and
// the structure s exist, and e must be in range, since it is not checked here.
void tag_view(KWO_VARIABLE *s, KWO_MEMINT e, int t, KWO_VARIABLE &out, KWO_ARRAY &arr) {
  KWO_VARIABLE *desc = nullptr;
  KWO_MEMINT off = KWO_StructTagInfoByIndex(s->value.s.sdef, t, MSG_LONGJMP, &desc);
  // With elements of 24 bytes and a tag at offset 8, element 2's tag starts 2 * 24 + 8 = 56 bytes
  // into the data.
  UCHAR *p = s->value.arr->data + e * s->value.arr->elt_len + off;
  out = *desc;
  if (out.flags & VAR_NOT_SCALAR) {
    // The descriptor is copied into the caller's arr because desc's own array block belongs to the
    // structure definition; pointing that one at this element would change it for every user.
    arr = *out.value.arr;
    arr.data = p;
    arr.free_cb = nullptr;
    out.value.arr = &arr;
    if (out.flags & VAR_STRUCT) out.value.s.arr = &arr;
  } else {
    std::memcpy(&out.value, p, static_cast<size_t>(KWO_TypeSizeFunc(out.type)));
  }
  out.flags = static_cast<UCHAR>((out.flags & VAR_NOT_SCALAR) | VAR_CONSTANT);
}

// Copies the view of element 0 into a temporary, so the result outlives the structure and belongs
// to the caller.
KWO_VARIABLE *tag_value(KWO_VARIABLE *s, int t) {
  KWO_VARIABLE view;
  KWO_ARRAY arr{};
  tag_view(s, 0, t, view, arr);
  KWO_VARIABLE *tmp = KWO_Gettmp();
  TmpVarGuard g(tmp);
  KWO_VarCopy(&view, tmp);
  // tag_view dropped the dynamic flag from the view, so the scalar string copy is marked again.
  if (tmp->type == TYP_STRING && !(tmp->flags & VAR_NOT_SCALAR)) tmp->flags |= VAR_DYNAMIC;
  return g.Release();
}

// Only a LIST is counted by its contents: a LIST of five gives 5, a HASH of five gives 1.
KWO_LONG64 coll_n_elements(KWO_VARIABLE *v) {
  if (!v) return 0;
  KWO_LONG64 n = n_elements(v);
  if (v->type == TYP_OBJREF && !(v->flags & VAR_NOT_SCALAR) && !obj_isa(v, "LIST")) return 1;
  return n;
}

// The answer is sometimes v itself and sometimes a new temporary, so a caller must compare it with
// v before freeing it. Negative indices count from the end.
KWO_VARIABLE *element_at(KWO_VARIABLE *v, KWO_LONG64 index) {
  if (!v) return nullptr;
  if (v->type == TYP_UNDEFINED) return KWO_GettmpNULL();
  if (v->flags & VAR_ARRAY) {
    KWO_ARRAY *a = v->value.arr;
    KWO_LONG64 n = a->n_elts;
    // For four elements -4 to 3 are valid, and -1 becomes 3 below.
    if (index < -n || index >= n) {
      KWO_Message(KWO_M_VARIABLE_BAD_INDEX, MSG_LONGJMP, KWO_TYPE_PLAIN_NAME(v->type), static_cast<long long>(index));
    }
    if (index < 0) index += n;
    if (v->type == TYP_STRUCT) {
      if (n == 1) return v;
      KWO_VARIABLE *tmp = nullptr;
      KWO_MEMINT one = 1;
      char *d = KWO_MakeTempStruct(v->value.s.sdef, 1, &one, &tmp, 0);
      std::memcpy(d, a->data + index * a->elt_len, static_cast<size_t>(a->elt_len));
      // The byte copy duplicated heap references and string pointers. The references are counted
      // and the strings given storage of their own, or both structures would release the same
      // ones.
      KWO_StructDataIncrRef(v->value.s.sdef, reinterpret_cast<UCHAR *>(d), 1);
      KWO_StructDataDupStrings(v->value.s.sdef, reinterpret_cast<UCHAR *>(d), 1);
      return tmp;
    }
    KWO_VARIABLE cell{};
    cell.type = v->type;
    std::memcpy(&cell.value, a->data + index * a->elt_len, static_cast<size_t>(a->elt_len));
    KWO_VARIABLE *t = KWO_Gettmp();
    KWO_VarCopy(&cell, t);
    // Boolean is a flag on the BYTE type, and the cell was built without flags, so the copy has
    // lost it.
    if (v->type == TYP_BYTE && (v->flags & VAR_BOOLEAN)) t->flags |= VAR_BOOLEAN;
    return t;
  }
  if (obj_isa(v, "LIST")) {
    TmpVarGuard idx(KWO_GettmpLong64(index));
    return call_fn("GET", v->value.hvid, {}, {{"POSITION", idx.Get()}});
  }
  // A scalar, or an object that is no LIST, acts as a collection of one: 0 and -1 both name it.
  if (index == 0 || index == -1) return v;
  KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, ("Invalid index " + std::to_string(index)).c_str());
  return nullptr;
}

}  // namespace kwo_coll

namespace kwo_coll {

TempMarksCleared::TempMarksCleared(KWO_VARIABLE *const *vars, size_t n) : n_(n) {
  if (n <= kInline) {
    saved_ = inline_;
  } else {
    heap_.resize(n);
    saved_ = heap_.data();
  }
  for (size_t i = 0; i < n; i++) {
    saved_[i] = {vars[i], vars[i]->flags};
    vars[i]->flags &= static_cast<UCHAR>(~VAR_TEMPORARY);
  }
}

TempMarksCleared::~TempMarksCleared() {
  // Only the mark goes back: the callee may have emptied or replaced the
  // value (NO_COPY, an assignment to a parameter), and its other flags
  // describe what the variable holds now.
  for (size_t i = 0; i < n_; i++) {
    KWO_VARIABLE *v = saved_[i].first;
    v->flags = static_cast<UCHAR>((v->flags & ~VAR_TEMPORARY) | (saved_[i].second & VAR_TEMPORARY));
  }
}

ForeachWalk::~ForeachWalk() {
  release_cell(&key);
  release_cell(&value);
}

// The callee fills value and key, in that argument order, and answers non-zero while there is an
// element. Both stay in the walk between calls, and the destructor releases them.
bool ForeachWalk::Next(KWO_HVID id) {
  TmpVarGuard more(call_fn("_OVERLOADFOREACH", id, {&value, &key}));
  return long64_scalar(more.Get()) != 0;
}

// args is taken by value because NARGS may be appended. For two arguments the block starts with
// three empty names, self's included, and then "NARGS" if given.
KWO_VARIABLE *call_callfunction(KWO_VARIABLE *self, std::vector<KWO_VARIABLE *> args, KWO_VARIABLE *nargs) {
  std::string block(args.size() + 1, '\0');
  if (nargs) {
    args.push_back(nargs);
    block += "NARGS";
    block.push_back('\0');
  }
  TempMarksCleared keep(args);
  KWO_VARIABLE *res = nullptr;
  if (!KWO_ObjCallMethodByString("CALLFUNCTION", self->value.hvid, &res, static_cast<int>(args.size()), args.data(),
                                 nargs ? block.data() : nullptr))
    KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "Problem calling CALLFUNCTION.");
  return res;
}

}  // namespace kwo_coll

namespace kwo_coll {

// The second test rejects a one-element string array too.
void check_function_name(KWO_VARIABLE *name) {
  if (name->type != TYP_STRING) KWO_MessageVE_REQSTR(name, MSG_LONGJMP);
  if (name->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(name, MSG_LONGJMP);
}

KWO_KWDEF g_reduce_kw[] = {KWC_FLAG("CUMULATIVE", ReduceKw, cumulative), KWC_IN("VALUE", ReduceKw, value_there, value),
                           KWC_END};

}  // namespace kwo_coll

namespace kwo_coll {

// The result must be a numeric scalar: null, undefined, text, references, structures and arrays of
// any length raise a message.
bool filter_truth(KWO_VARIABLE *r) {
  bool numeric = r && r->type != TYP_UNDEFINED && r->type != TYP_STRING && r->type != TYP_STRUCT &&
                 r->type != TYP_POINTER && r->type != TYP_OBJREF;
  if (!numeric) KWO_Message(KWO_M_COLLECTION_BAD_FILTER_RETURN_TYPE, MSG_LONGJMP);
  if (r->flags & VAR_ARRAY) KWO_Message(KWO_M_COLLECTION_BAD_FILTER_RETURN_SIZE, MSG_LONGJMP);
  // True when non-zero (a complex value: either part).
  if (r->type == TYP_COMPLEX) return r->value.cmp.r != 0 || r->value.cmp.i != 0;
  if (r->type == TYP_DCOMPLEX) return r->value.dcmp.r != 0 || r->value.dcmp.i != 0;
  // Converting to double rather than to an integer keeps a fraction such as 0.5 true.
  TmpVarGuard d(KWO_VarTypeConvert(r, TYP_DOUBLE), r);
  return d.Get()->value.d != 0;
}

// Moves eight raw bytes each way, so the fields need no alignment. Both are read before either is
// written.
void swap_store_fields(KWO_LONG64 *a, KWO_LONG64 *b) {
  KWO_LONG64 x, y;
  std::memcpy(&x, a, 8);
  std::memcpy(&y, b, 8);
  std::memcpy(a, &y, 8);
  std::memcpy(b, &x, 8);
}

}  // namespace kwo_coll

namespace kwo_coll {

// Does not return: the message jumps out, and abort stands behind it.
void container_failure(const char *what) {
  if (what) KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, what);
  KWO_Message(KWO_M_CNTGETMEM, MSG_LONGJMP, "for a collection");
  std::abort();
}

}  // namespace kwo_coll

namespace kwo_coll {
void deprecated_method_pro(int, KWO_VARIABLE *[], char *) {
  KWO_Message(KWO_M_COLLECTION_DEPRECATED_METHOD, MSG_LONGJMP);
}
KWO_VARIABLE *deprecated_method_fn(int, KWO_VARIABLE *[], char *) {
  KWO_Message(KWO_M_COLLECTION_DEPRECATED_METHOD, MSG_LONGJMP);
  return nullptr;
}
void define_nothing(int, KWO_VARIABLE *[], char *) {}
}  // namespace kwo_coll

namespace kwo_coll {
KWO_KWDEF g_find_kw[] = {KWC_OUT("COMPLEMENT", FindKw, comp_there, comp), KWC_OUT("COUNT", FindKw, count_there, count),
                         KWC_OUT("NCOMPLEMENT", FindKw, ncomp_there, ncomp), KWC_END};
}  // namespace kwo_coll
