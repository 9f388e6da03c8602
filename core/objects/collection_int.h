// Helpers shared by the container class and the collection classes: value
// access, the temporary-value guard and element copies.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "kwo.h"
#include "runtime/longjump.h"

namespace kwo_coll {

// The id of a scalar (or one-element) object reference or pointer; 0 otherwise.
KWO_HVID scalar_id(KWO_VARIABLE *v);
// Every heap id of a POINTER or OBJREF value, in element order.
std::vector<KWO_HVID> ids_of(KWO_VARIABLE *v);
// The element count of a value (0 for an undefined one).
KWO_MEMINT n_elts(KWO_VARIABLE *v);
// The elements of a value converted to LONG64 (conversion messages pass through).
std::vector<KWO_LONG64> long64_values(KWO_VARIABLE *v);
KWO_LONG64 long64_scalar(KWO_VARIABLE *v);
// The elements of a STRING value.
std::vector<std::string> strings_of(KWO_VARIABLE *v);
// Both values converted to the result type of the binary operators for their
// types and compared whole (a scalar against every element).
bool values_equal_converted(KWO_VARIABLE *a, KWO_VARIABLE *b);

// Scope guard of a temporary value: frees it on leaving the scope when it is
// a temporary distinct from the caller's own value.
class TmpVarGuard {
 public:
  TmpVarGuard() = default;
  explicit TmpVarGuard(KWO_VARIABLE *v) : value_(v) {}
  TmpVarGuard(KWO_VARIABLE *v, KWO_VARIABLE *caller) : value_(v), caller_(caller) {}
  TmpVarGuard(TmpVarGuard &&o) noexcept : value_(o.value_), caller_(o.caller_) { o.value_ = o.caller_ = nullptr; }
  TmpVarGuard(const TmpVarGuard &) = delete;
  TmpVarGuard &operator=(const TmpVarGuard &) = delete;
  TmpVarGuard &operator=(TmpVarGuard &&o) noexcept {
    if (this != &o) {
      Free();
      value_ = o.value_;
      caller_ = o.caller_;
      o.value_ = o.caller_ = nullptr;
    }
    return *this;
  }
  // Freeing can run a CLEANUP method that fails: its error goes on, but
  // not while another error already unwinds (two at once end the process).
  ~TmpVarGuard() noexcept(false) {
    if (std::uncaught_exceptions() == 0) {
      Free();
      return;
    }
    try {
      Free();
    } catch (kwo::LongJump &) {
    }
  }
  void Init(KWO_VARIABLE *v) { Reset(v); }
  void InitWithOriginal(KWO_VARIABLE *v, KWO_VARIABLE *caller) {
    Free();
    value_ = v;
    caller_ = caller;
  }
  TmpVarGuard &Assign(KWO_VARIABLE *v) {
    Reset(v);
    return *this;
  }
  void Reset(KWO_VARIABLE *v) {
    Free();
    value_ = v;
  }
  KWO_VARIABLE *Get() const { return value_; }
  KWO_VARIABLE **Addr() { return &value_; }
  KWO_VARIABLE *Release() {
    KWO_VARIABLE *v = value_;
    value_ = caller_ = nullptr;
    return v;
  }
  void Free() {
    if (value_ && value_ != caller_ && (value_->flags & VAR_TEMPORARY)) KWO_Deltmp(value_);
    value_ = caller_ = nullptr;
  }

 private:
  KWO_VARIABLE *value_ = nullptr;
  KWO_VARIABLE *caller_ = nullptr;
};

}  // namespace kwo_coll

// Registration of the container methods (called with the object routines).
void kwo_register_container_routines(void);
void kwo_register_component_notify(void);

// Registration of every container and collection method.
void kwo_register_collection_routines(void);

namespace kwo_coll {
// The start-up definitions, in order: COLLECTION, LIST, HASH, ORDEREDHASH,
// ORDEREDHASHNODE, DICTIONARY.
enum { kDefCollection, kDefList, kDefHash, kDefOrderedHash, kDefOrderedHashNode, kDefDictionary };
KWO_STRUCTDEF *class_def(int which);
// The store field of an object of the built-in classes themselves (not a
// subclass, not waiting to be rebuilt); null otherwise.
KWO_LONG64 *builtin_store_field(KWO_VARIABLE *self, bool list);
}  // namespace kwo_coll

// ======================= Stored values and keys =======================

static_assert(sizeof(KWO_VARIABLE) == 24, "a value cell is moved as 24 bytes");

extern "C" KWO_EXPORT void KWO_VarMove(KWO_VARIABLE *dst, KWO_VARIABLE *src);

namespace kwo_coll {

// Frees what a stored cell holds and leaves it a plain BYTE 0.
void release_cell(KWO_VARIABLE *v);
// Copy-in: the stored form of a caller's variable (never consumes it).
void copy_in(KWO_VARIABLE *dst, KWO_VARIABLE *src);
// Take-over copy-in: with steal, a non-constant source is moved out.
void copy_in_take(KWO_VARIABLE *dst, KWO_VARIABLE *src, bool steal);

// One value owned by a store: never temporary or constant; UNDEFINED only as !NULL.
class StoredVar {
 public:
  StoredVar() { v_.flags = VAR_NULL; }
  explicit StoredVar(KWO_VARIABLE *src, bool steal = false) { copy_in_take(&v_, src, steal); }
  StoredVar(const StoredVar &o) {
    v_ = KWO_VARIABLE{};
    if (o.v_.type == TYP_UNDEFINED) v_.flags = VAR_NULL;
    else KWO_VarCopy(const_cast<KWO_VARIABLE *>(&o.v_), &v_);
  }
  StoredVar(StoredVar &&o) noexcept : v_(o.v_) { o.v_ = KWO_VARIABLE{}; }
  StoredVar &operator=(const StoredVar &) = delete;
  StoredVar &operator=(StoredVar &&o) noexcept {
    if (this != &o) KWO_VarMove(&v_, &o.v_);
    return *this;
  }
  ~StoredVar() {
    // Only arrays, structures, texts, references and !NULL marked dynamic
    // hold something (a cell moved out holds nothing).
    int t = v_.type;
    if ((v_.flags & VAR_NOT_SCALAR) || t == TYP_STRING || t == TYP_POINTER || t == TYP_OBJREF ||
        (t == TYP_UNDEFINED && (v_.flags & VAR_DYNAMIC)))
      release_cell(&v_);
  }
  KWO_VARIABLE *var() { return &v_; }
  const KWO_VARIABLE *var() const { return &v_; }

 private:
  KWO_VARIABLE v_{};
};

}  // namespace kwo_coll

namespace kwo_hash {
uint64_t hash_value(const KWO_VARIABLE *v, bool fold);
bool keys_equal(const KWO_VARIABLE *a, const KWO_VARIABLE *b, bool fold);
struct KWO_Hash_Func {
  size_t operator()(const kwo_coll::StoredVar &s) const { return hash_value(s.var(), false); }
};
struct KWO_Hash_Func_FoldCase {
  size_t operator()(const kwo_coll::StoredVar &s) const { return hash_value(s.var(), true); }
};
struct KWO_Hash_Equal {
  bool operator()(const kwo_coll::StoredVar &a, const kwo_coll::StoredVar &b) const {
    return keys_equal(a.var(), b.var(), false);
  }
};
struct KWO_Hash_Equal_FoldCase {
  bool operator()(const kwo_coll::StoredVar &a, const kwo_coll::StoredVar &b) const {
    return keys_equal(a.var(), b.var(), true);
  }
};
}  // namespace kwo_hash

// ======================= Calls made by the collection code =======================

namespace kwo_coll {

struct Kw {
  const char *name;  // upper case; a call lists them in ascending order
  KWO_VARIABLE *value;
};

// Calls a method by name on object id (the resolver honours subclasses).
// Functions answer their result (a temporary owned by the caller, or the
// value itself); procedures answer null.
KWO_VARIABLE *call_fn(const char *method, KWO_HVID id, std::initializer_list<KWO_VARIABLE *> pos,
                      std::initializer_list<Kw> kws = {});
void call_pro(const char *method, KWO_HVID id, std::initializer_list<KWO_VARIABLE *> pos,
              std::initializer_list<Kw> kws = {});
// Calls with the temporary marks of the arguments cleared for the call, so
// that the callee copies them.
KWO_VARIABLE *call_fn_keep(const char *method, KWO_HVID id, std::initializer_list<KWO_VARIABLE *> pos,
                           std::initializer_list<Kw> kws = {});
void call_pro_keep(const char *method, KWO_HVID id, std::initializer_list<KWO_VARIABLE *> pos,
                   std::initializer_list<Kw> kws = {});
// A built-in method of a collection class: resolves_to_builtin answers true
// when the class of self resolves the method (by the method resolver, its
// answer cached while the method-lookup generation holds) to this very
// built-in routine and not to an override of a subclass, so that a caller
// may run the built-in's work directly.
struct BuiltinMethod {
  const char *name;  // upper case
  bool function;
  KWO_SYSRTN_GENERIC routine;
  KWO_IDENT *id = nullptr;
};
bool resolves_to_builtin(KWO_VARIABLE *self, BuiltinMethod &m);
// The routine record of m when self's class resolves the method to it, else null.
KWO_SYSFUN_DEF2 *builtin_record(KWO_VARIABLE *self, BuiltinMethod &m);
// The routine that messages name while a built-in method's work runs
// without the method call (put back on leaving).
class BuiltinScope {
 public:
  explicit BuiltinScope(KWO_SYSFUN_DEF2 *r);
  ~BuiltinScope();
  BuiltinScope(const BuiltinScope &) = delete;
  BuiltinScope &operator=(const BuiltinScope &) = delete;

 private:
  KWO_SYSFUN_DEF2 *prev_;
};
// Runs the built-in procedure method r on self with the arguments and
// keywords a call by name would pass.
void run_builtin_pro(KWO_SYSFUN_DEF2 *r, KWO_VARIABLE *self, std::initializer_list<KWO_VARIABLE *> pos,
                     std::initializer_list<Kw> kws = {});
// A function of the language or a built-in function called by name.
KWO_VARIABLE *call_routine(const char *name, std::initializer_list<KWO_VARIABLE *> pos,
                           std::initializer_list<Kw> kws = {});

// True when v is a scalar object reference of the class or a subclass.
bool obj_isa(KWO_VARIABLE *v, const char *cls);
// 0 other, 1 array, 2 LIST, 3 ORDEREDHASH, 4 DICTIONARY, 5 HASH.
int coll_kind(KWO_VARIABLE *v);
// OBJ_NEW(cls, args..., keywords) with the arguments' keyword-name block.
KWO_VARIABLE *obj_new(const char *cls, int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *obj_new(const char *cls, std::initializer_list<KWO_VARIABLE *> pos, std::initializer_list<Kw> kws = {});
// The class name of an object.
std::string class_name(KWO_HVID id);
// Rebuilds an object read from a save file before its first use.
void ensure_restored(KWO_HVID id);
// A 64-bit count from a COUNT method.
KWO_LONG64 call_count(KWO_HVID id, const char *problem);
// Element counts: LONG below 2^31 elements, else LONG64.
KWO_VARIABLE *count_value(KWO_LONG64 n);
// Frees v when it is a temporary distinct from keep.
inline void free_tmp(KWO_VARIABLE *v, KWO_VARIABLE *keep = nullptr) {
  if (v && v != keep && (v->flags & VAR_TEMPORARY)) KWO_Deltmp(v);
}
// A STRING temporary.
KWO_VARIABLE *str_tmp(const std::string &s);
std::string str_of(KWO_VARIABLE *v);

// Element index of any value (arrays, LIST positions, scalars at 0 or -1).
KWO_VARIABLE *element_at(KWO_VARIABLE *v, KWO_LONG64 index);
// A view in place of tag t of element e of the structure s (a constant cell;
// arr receives the descriptor of an array tag); no reference is taken.
void tag_view(KWO_VARIABLE *s, KWO_MEMINT e, int t, KWO_VARIABLE &out, KWO_ARRAY &arr);
// A new temporary holding a copy of tag t of the first element of s.
KWO_VARIABLE *tag_value(KWO_VARIABLE *s, int t);
// Element counts in the collections' way: hashes count as one.
KWO_LONG64 coll_n_elements(KWO_VARIABLE *v);
// N_ELEMENTS as the routine answers it (objects through _OVERLOADSIZE).
KWO_LONG64 n_elements(KWO_VARIABLE *v);

}  // namespace kwo_coll

// Keyword table entries of the collection methods (tables sorted by name).
#define KWC_FLAG(name, rec, field) {name, TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(rec, field)}
#define KWC_IN(name, rec, there, field) \
  {name, 0, 1, KWO_KWF_INPUT_VAR, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(rec, there)), KWO_KW_OFFSETOF2(rec, field)}
#define KWC_OUT(name, rec, there, field) \
  {name, 0, 1, KWO_KWF_OUTPUT, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(rec, there)), KWO_KW_OFFSETOF2(rec, field)}
#define KWC_END {nullptr, 0, 0, 0, nullptr, nullptr}

namespace kwo_coll {
// The output keywords of FINDVALUE (HASH and LIST alike).
struct FindKw {
  int free_required;
  int comp_there;
  KWO_VARIABLE *comp;
  int count_there;
  KWO_VARIABLE *count;
  int ncomp_there;
  KWO_VARIABLE *ncomp;
};
extern KWO_KWDEF g_find_kw[];
}  // namespace kwo_coll

namespace kwo_coll {
class stdHashObj;
class stdListObj;
// The store fields of a HASH (or subclass) and a LIST (or subclass): the
// receiver is checked, an object read from a save file is rebuilt first
// when ensure is set, and a missing store is refused with a message.
KWO_LONG64 *hash_field(KWO_VARIABLE *self, const char *tag);
stdHashObj *hash_store(KWO_VARIABLE *self);
KWO_LONG64 *list_field(KWO_VARIABLE *self, const char *tag);
stdListObj *list_store(KWO_VARIABLE *self);
// The instance data of a tag of an object (null when the class has none).
UCHAR *tag_address(KWO_HVID id, const char *tag);
// A session reset frees objects without their CLEANUP: the collection
// classes' reset hooks run it on each object, so that its store goes too.
void cleanup_at_reset(KWO_HEAPVAR *hv, void (*cleanup)(int, KWO_VARIABLE *[], char *));
// Registration of the classes' methods.
void register_hash_methods();
void register_list_methods();
void register_collection_methods();
void register_print_methods();
void register_toarray_methods();
void register_tolist_method();
void register_func_methods();
void register_list_func_methods();
void register_save_methods();
KWO_VARIABLE *callfunction_of(KWO_VARIABLE *self, std::vector<KWO_VARIABLE *> args);
void sort_store(stdListObj *s, const char *compare);
KWO_VARIABLE *callfunction(int argc, KWO_VARIABLE *argv[], char *argk);
}  // namespace kwo_coll

namespace kwo_coll {
// Copies one element of a type into raw element storage: texts duplicated,
// heap references counted, structure contents referenced; with release_old
// the slot's previous contents are released first.
void copy_element(int type, KWO_STRUCTDEF *sdef, KWO_MEMINT esz, UCHAR *dst, const UCHAR *src, bool release_old);
bool range_indices(KWO_VARIABLE *range, KWO_LONG64 limit, std::vector<KWO_LONG64> &out, KWO_LONG64 &bad);
KWO_VARIABLE *long64_vector(const std::vector<KWO_LONG64> &v);
}  // namespace kwo_coll

namespace kwo_coll {

// Clears the temporary marks of values for the length of a call and puts
// them back afterwards, so that the callee copies them. Only the marks are
// put back; the rest of each variable is what the callee left.
class TempMarksCleared {
 public:
  explicit TempMarksCleared(const std::vector<KWO_VARIABLE *> &vars) : TempMarksCleared(vars.data(), vars.size()) {}
  TempMarksCleared(KWO_VARIABLE *const *vars, size_t n);
  ~TempMarksCleared();
  TempMarksCleared(const TempMarksCleared &) = delete;
  TempMarksCleared &operator=(const TempMarksCleared &) = delete;

 private:
  // The saved marks: in place for a few arguments, else on the heap.
  static constexpr size_t kInline = 8;
  std::pair<KWO_VARIABLE *, UCHAR> inline_[kInline];
  std::vector<std::pair<KWO_VARIABLE *, UCHAR>> heap_;
  std::pair<KWO_VARIABLE *, UCHAR> *saved_;
  size_t n_;
};

// Walks the entries of a collection with its own _OVERLOADFOREACH (so that a
// subclass's iteration is honoured); the loop variables release what they
// hold when the walk ends.
class ForeachWalk {
 public:
  KWO_VARIABLE key{}, value{};
  ForeachWalk() = default;
  ForeachWalk(const ForeachWalk &) = delete;
  ForeachWalk &operator=(const ForeachWalk &) = delete;
  ~ForeachWalk();
  bool Next(KWO_HVID id);
};

// self.CALLFUNCTION(args..., [NARGS=nargs]) by name.
KWO_VARIABLE *call_callfunction(KWO_VARIABLE *self, std::vector<KWO_VARIABLE *> args, KWO_VARIABLE *nargs);

}  // namespace kwo_coll

#include <functional>

namespace kwo_coll {
// The bracket methods' access to the element behind a pointer made by GET
// with POINTER: the value moves back into the slot afterwards, also on error.
KWO_VARIABLE *nested_access(KWO_VARIABLE *self, KWO_VARIABLE *ptr, const std::function<KWO_VARIABLE *()> &run,
                            const std::function<KWO_VARIABLE *()> &slot);
KWO_VARIABLE *nested_read(KWO_VARIABLE *self, KWO_VARIABLE *ptr, const std::vector<KWO_LONG> &ranges,
                          const std::vector<KWO_VARIABLE *> &subs, const std::function<KWO_VARIABLE *()> &slot);
void nested_store(KWO_VARIABLE *self, KWO_VARIABLE *ptr, KWO_VARIABLE *value, const std::vector<KWO_LONG> &ranges,
                  const std::vector<KWO_VARIABLE *> &subs, const std::function<KWO_VARIABLE *()> &slot);
// A LONG vector temporary.
KWO_VARIABLE *long_vector(const std::vector<KWO_LONG> &v);
// True when v is a scalar reference to the object self.
bool is_self(KWO_VARIABLE *self, KWO_VARIABLE *v);
// The result of GET(/POINTER): a temporary holding the reference that making
// the pointer hv took.
inline KWO_VARIABLE *ptr_result(KWO_HEAPVAR *hv) {
  KWO_VARIABLE *t = KWO_GettmpPtr(0);
  t->value.hvid = hv->id;
  return t;
}
}  // namespace kwo_coll

namespace kwo_coll {
// Searches the keys and values held in the native store of a HASH or LIST
// object (or of a subclass) for heap references, as the heap search does for
// instance data; other objects, and objects waiting to be rebuilt from a save
// file, have none.
void search_native_store(KWO_HEAPVAR *hv, int mask, KWO_HEAPVAR_SEARCH_CB callback);
}  // namespace kwo_coll

namespace kwo_coll {
// The function-name argument of the functional methods: a scalar STRING.
void check_function_name(KWO_VARIABLE *name);
// The keywords of REDUCE (HASH and LIST).
struct ReduceKw {
  int free_required;
  KWO_LONG cumulative;
  int value_there;
  KWO_VARIABLE *value;
};
extern KWO_KWDEF g_reduce_kw[];
}  // namespace kwo_coll

namespace kwo_coll {
// The answer of a FILTER predicate: a numeric scalar, true when non-zero.
bool filter_truth(KWO_VARIABLE *r);
// Exchanges two store fields (REMOVE(/ALL), GET(/ALL, /NO_COPY)): no element is copied.
void swap_store_fields(KWO_LONG64 *a, KWO_LONG64 *b);
}  // namespace kwo_coll

#include <new>
#include <stdexcept>

#include "objects/heap_fast.h"
#include "runtime/depth_guard.h"

namespace kwo_coll {
// One level of a walk through nested collections (TOSTRING, TOSTRUCT,
// TOARRAY) entering the collection id: its depth is bounded, and a
// collection met again inside itself is refused.
struct CollectionWalk : kwo::WalkLevel {
  CollectionWalk(const char *walk, KWO_HVID id)
      : kwo::WalkLevel(walk, reinterpret_cast<const void *>(static_cast<uintptr_t>(id))) {}
};

// Raises a failure of the standard containers as a message: "list too long"
// and the like as they are, memory exhausted as the core's message.
[[noreturn]] void container_failure(const char *what);

// STRING(v, /IMPLIED_PRINT) as lines, trimmed of blanks on request.
std::vector<std::string> implied_print(KWO_VARIABLE *v, bool trim);

// Method entries shared by the collection classes: obsolete methods report
// KWO_M_COLLECTION_DEPRECATED_METHOD; a class's __DEFINE procedure has
// nothing to do (the class structures are made at start-up).
void deprecated_method_pro(int argc, KWO_VARIABLE *argv[], char *argk);
KWO_VARIABLE *deprecated_method_fn(int argc, KWO_VARIABLE *argv[], char *argk);
void define_nothing(int argc, KWO_VARIABLE *argv[], char *argk);

// The entry of a collection method: a failure of the standard containers
// under it becomes a message instead of leaving the interpreter. The
// objects the method's work releases (its store's values going in a
// destructor, an element replaced) are destroyed once the work is done, so
// that a CLEANUP method that fails there reports its error as the method's.
template <auto F>
decltype(auto) guarded(int argc, KWO_VARIABLE *argv[], char *argk) {
  try {
    kwo_heap::StoreHold hold;
    return F(argc, argv, argk);
  } catch (const std::length_error &e) {
    container_failure(e.what());
  } catch (const std::bad_alloc &) {
    container_failure(nullptr);
  }
}
}  // namespace kwo_coll
