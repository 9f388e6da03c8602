// COLLECTION::CALLFUNCTION and the functional methods of HASH (MAP, FILTER,
// REDUCE, TOSTRUCT). The user's function is always called through the
// object's CALLFUNCTION, which decides how extra arguments contribute.
#include <cstring>
#include <string>
#include <vector>

#include "kwo.h"
#include "objects/collection_store.h"

using namespace kwo_coll;

namespace {

// Reads the id with no type check, so self must already be a scalar object reference.
KWO_HVID sid(KWO_VARIABLE *self) { return self->value.hvid; }

// KWO_KWProcessByOffset fills this record through the offsets in g_call_kw; nargs has a meaning
// only when nargs_there is set.
struct CallKw {
  int free_required;
  int nargs_there;
  KWO_LONG nargs;
};
KWO_KWDEF g_call_kw[] = {{"NARGS", TYP_LONG, 1, 0, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(CallKw, nargs_there)),
                          KWO_KW_OFFSETOF2(CallKw, nargs)},
                         KWC_END};

// Tells which types long64_scalar may be given here; texts, structures and heap references are
// left out.
bool numeric(int t) {
  return t != TYP_UNDEFINED && t != TYP_STRING && t != TYP_STRUCT && t != TYP_POINTER && t != TYP_OBJREF;
}

}  // namespace

namespace kwo_coll {

// Calls the named function with the arguments after the index. The first NARGS (1 by default) go
// in whole; a later one that is a collection compatible with self is replaced by its element at
// the index, and other values go in unchanged. Errors leave by a C++ unwind, so the guards free
// what was made so far.
KWO_VARIABLE *callfunction(int argc, KWO_VARIABLE *argv[], char *argk) {
  CallKw kw{};
  std::vector<KWO_VARIABLE *> plain(static_cast<size_t>(argc) + 1);
  int npos = KWO_KWProcessByOffset(argc, argv, argk, g_call_kw, plain.data(), 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  KWO_VARIABLE *self = plain[0], *name = plain[1], *index = plain[2];
  int b = npos - 3;
  if (name->type != TYP_STRING) KWO_MessageVE_REQSTR(name, MSG_LONGJMP);
  if (name->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(name, MSG_LONGJMP);
  std::string fname = str_of(name);
  if (fname.empty()) KWO_Message(KWO_M_UPRO_UNDEF, MSG_LONGJMP, KWO_VarName(name));
  // Folds only a to z, whatever the locale; other bytes stay as they are.
  for (char &c : fname) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  KWO_VarEnsureSimple(index);
  bool index_array = (index->flags & VAR_ARRAY) != 0;
  // An index array holds one entry per function argument, counting those passed whole. With four
  // arguments and NARGS=2 it needs four entries, of which entries 2 and 3 are read.
  if (index_array && index->value.arr->n_elts != b)
    KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "Number of function arguments must equal size of index array.");
  KWO_LONG n = kw.nargs_there ? kw.nargs : 1;
  if (n < 0) KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "NARGS value must be non-negative.");
  if (n > b) KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "Not enough arguments to call function.");
  int K = coll_kind(self);
  std::vector<TmpVarGuard> made(static_cast<size_t>(b));
  std::vector<KWO_VARIABLE *> args(static_cast<size_t>(b));
  for (int j = 0; j < b; j++) {
    KWO_VARIABLE *a = plain[static_cast<size_t>(3 + j)];
    args[static_cast<size_t>(j)] = a;
    if (j < n) continue;
    int k = coll_kind(a);
    // Arrays and LISTs (kinds 1 and 2) are subscripted when self is any collection or array, but
    // the hash kinds (3 to 5) only when self is a hash kind too. With a LIST as self, a HASH
    // argument is therefore passed whole.
    bool take = ((k == 1 || k == 2) && K >= 1 && K <= 5) || (k >= 3 && k <= 5 && K >= 3 && K <= 5);
    if (!take) continue;
    TmpVarGuard xg;
    KWO_VARIABLE *x = index;
    if (index_array) {
      xg.Reset(element_at(index, j));
      x = xg.Get();
    }
    // Objects are subscripted through their own bracket method, so a subclass's override decides
    // the element.
    if (a->type == TYP_OBJREF && !(a->flags & VAR_NOT_SCALAR) && obj_isa(a, "KWO_OBJECT")) {
      TmpVarGuard isr;
      KWO_VARIABLE *r = nullptr;
      auto *d = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 1, KWO_ARR_INI_ZERO, &r));
      d[0] = 0;
      isr.Reset(r);
      KWO_VARIABLE *res = nullptr;
      KWO_VARIABLE *cargs[2] = {isr.Get(), x};
      if (!KWO_ObjCallMethodByString("_OVERLOADBRACKETSRIGHTSIDE", a->value.hvid, &res, 2, cargs, nullptr)) {
        // The message has room for a number only, so a text key is reported as 0.
        KWO_LONG64 xi = numeric(x->type) ? long64_scalar(x) : 0;
        KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP,
                    ("Container subscripting failed for index " + std::to_string(xi)).c_str());
      }
      // Naming a as the original keeps the guard from freeing the caller's argument should the
      // result be that same variable.
      made[static_cast<size_t>(j)].InitWithOriginal(res, a);
    } else if (a->flags & VAR_ARRAY) {
      if (!numeric(x->type)) KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "Invalid key");
      KWO_LONG64 p = long64_scalar(x);
      // Negative positions are refused, not counted from the end: with 3 elements only 0, 1 and 2
      // pass.
      if (p < 0 || p >= a->value.arr->n_elts)
        KWO_Message(KWO_M_VARIABLE_BAD_INDEX, MSG_LONGJMP, KWO_TYPE_PLAIN_NAME(a->type), static_cast<long long>(p));
      made[static_cast<size_t>(j)].InitWithOriginal(element_at(a, p), a);
    } else {
      continue;
    }
    args[static_cast<size_t>(j)] = made[static_cast<size_t>(j)].Get();
  }
  KWO_VARIABLE *res = nullptr;
  {
    // The function cannot take over a caller's temporary.
    TempMarksCleared keep(args);
    KWO_CallRoutineByString(fname.c_str(), &res, b, args.data(), nullptr, 0);
  }
  // The function may hand back one of its arguments. If that is an element made above, its guard
  // must let go, or the result would be freed on return.
  for (auto &m : made)
    if (m.Get() == res) m.Release();
  return res;
}

}  // namespace kwo_coll

namespace {

// Makes an empty object of self's own class, so a subclass yields its subclass. Bit 0 of FLAGS
// carries over as FOLD_CASE, so that keys compare the same way in the result.
KWO_VARIABLE *new_like_hash(KWO_VARIABLE *self) {
  std::string cls = class_name(sid(self));
  KWO_ULONG flags;
  std::memcpy(&flags, tag_address(sid(self), "FLAGS"), sizeof flags);
  TmpVarGuard fold(KWO_GettmpLong(flags & 1u));
  return obj_new(cls.c_str(), {}, {{"FOLD_CASE", fold.Get()}});
}

// The key travels as CALLFUNCTION's index and the value as the first function argument. The
// function thus receives the value, not the key, while extra collections contribute their element
// at that key.
KWO_VARIABLE *hash_map(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  check_function_name(argv[1]);
  TmpVarGuard res(new_like_hash(self));
  ForeachWalk w;
  while (w.Next(sid(self))) {
    std::vector<KWO_VARIABLE *> args = {argv[1], &w.key, &w.value};
    for (int i = 2; i < argc; i++) args.push_back(argv[i]);
    TmpVarGuard r(call_callfunction(self, args, nullptr));
    KWO_VARIABLE *rv = r.Get();
    // SET needs a variable, so a missing result is stored as !NULL.
    KWO_VARIABLE null{};
    null.flags = VAR_NULL;
    call_pro_keep("SET", sid(res.Get()), {&w.key, rv ? rv : &null});
  }
  return res.Release();
}

KWO_VARIABLE *hash_filter(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  check_function_name(argv[1]);
  TmpVarGuard res(new_like_hash(self));
  ForeachWalk w;
  while (w.Next(sid(self))) {
    std::vector<KWO_VARIABLE *> args = {argv[1], &w.key, &w.value};
    for (int i = 2; i < argc; i++) args.push_back(argv[i]);
    TmpVarGuard r(call_callfunction(self, args, nullptr));
    if (filter_truth(r.Get())) {
      // Takes the value from the store instead of w.value, which was itself passed to the function
      // and may have been changed by it.
      TmpVarGuard copy(hash_store(self)->GetValue(&w.key, false));
      call_pro_keep("SET", sid(res.Get()), {&w.key, copy.Get()});
    }
  }
  return res.Release();
}

// Folds the entries in walk order. For values 1, 2, 3 and an adding function the result is 6, and
// CUMULATIVE gives 1, 3, 6 under the same keys; with VALUE=10 these become 16 and 11, 13, 16.
KWO_VARIABLE *hash_reduce(int argc, KWO_VARIABLE *argv[], char *argk) {
  ReduceKw kw{};
  std::vector<KWO_VARIABLE *> plain(static_cast<size_t>(argc) + 1);
  int n = KWO_KWProcessByOffset(argc, argv, argk, g_reduce_kw, plain.data(), 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  KWO_VARIABLE *self = plain[0];
  check_function_name(plain[1]);
  TmpVarGuard res;
  if (kw.cumulative) res.Reset(new_like_hash(self));
  // An empty hash answers before VALUE is looked at, so the result is !NULL or an empty hash even
  // when VALUE is given.
  if (call_count(sid(self), "Problem calling HASH::COUNT.") == 0)
    return kw.cumulative ? res.Release() : KWO_GettmpNULL();
  bool have_value = kw.value_there && kw.value && kw.value->type != TYP_UNDEFINED;
  // NARGS=2 passes both the accumulator and the current value whole. With the default of 1, a
  // current value that is a LIST would itself be subscripted by the key.
  TmpVarGuard two(KWO_GettmpLong(2));
  TmpVarGuard acc;
  ForeachWalk w;
  bool first = true;
  while (w.Next(sid(self))) {
    if (first && !have_value) {
      // The accumulator needs its own copy, because the walk reuses w.value for the next entry.
      KWO_VARIABLE *t = KWO_Gettmp();
      KWO_VarCopy(&w.value, t);
      acc.Reset(t);
    } else {
      // VALUE belongs to the caller, so it is used in place and not put under the acc guard.
      KWO_VARIABLE *prev = first ? kw.value : acc.Get();
      std::vector<KWO_VARIABLE *> args = {plain[1], &w.key, prev, &w.value};
      for (int i = 2; i < n; i++) args.push_back(plain[static_cast<size_t>(i)]);
      KWO_VARIABLE *r = call_callfunction(self, args, two.Get());
      acc.Reset(r);
    }
    first = false;
    // SET has to copy here, since acc is still needed as input to the next step.
    if (kw.cumulative) call_pro_keep("SET", sid(res.Get()), {&w.key, acc.Get()});
  }
  return kw.cumulative ? res.Release() : acc.Release();
}

struct ToStructKw {
  int free_required;
  int missing_there;
  KWO_VARIABLE *missing;
  KWO_LONG no_copy, recursive;
  int skipped_there;
  KWO_VARIABLE *skipped;
};
KWO_KWDEF g_tostruct_kw[] = {KWC_IN("MISSING", ToStructKw, missing_there, missing),
                             KWC_FLAG("NO_COPY", ToStructKw, no_copy), KWC_FLAG("RECURSIVE", ToStructKw, recursive),
                             KWC_OUT("SKIPPED", ToStructKw, skipped_there, skipped), KWC_END};

// Grows the structure from !NULL by one tag per entry, so a hash whose entries are all skipped
// answers !NULL.
KWO_VARIABLE *hash_tostruct(int argc, KWO_VARIABLE *argv[], char *argk) {
  ToStructKw kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_tostruct_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  KWO_VARIABLE *self = plain[0];
  // Has to live until the function returns, because a nested hash enters TOSTRUCT again from
  // inside the loop.
  CollectionWalk level("TOSTRUCT", sid(self));
  TmpVarGuard result(KWO_GettmpNULL());
  TmpVarGuard skipped;
  bool want_skipped = kw.skipped_there && kw.skipped;
  if (want_skipped) skipped.Reset(obj_new("LIST", {}));
  KWO_LONG64 n = call_count(sid(self), "Problem calling HASH::COUNT.");
  if (n == 0) return result.Release();
  bool have_missing = kw.missing_there && kw.missing && kw.missing->type != TYP_UNDEFINED;
  stdHashObj *store = hash_store(self);
  // Both lists are taken before the loop, and position i must mean the same entry in each.
  TmpVarGuard keys(store->KeysAsList()), values(store->ValuesAsList());
  TmpVarGuard one(KWO_GettmpLong(1)), two(KWO_GettmpLong(2)), nc(KWO_GettmpLong(kw.no_copy));
  for (KWO_LONG64 i = 0; i < n; i++) {
    TmpVarGuard key(element_at(keys.Get(), i)), value(element_at(values.Get(), i));
    TmpVarGuard trimmed(call_routine("STRTRIM", {key.Get(), two.Get()}));
    TmpVarGuard tag(call_routine("KWO_VALIDNAME", {trimmed.Get()}, {{"CONVERT_ALL", one.Get()}}));
    KWO_VARIABLE *v = value.Get();
    TmpVarGuard nested;
    if (v->type != TYP_UNDEFINED) {
      // Goes through the method call so that a nested subclass uses its own TOSTRUCT. SKIPPED is
      // not passed down, so keys skipped in nested hashes go unreported; NO_COPY is, so a nested
      // hash is emptied as soon as it is converted.
      if (kw.recursive && obj_isa(v, "HASH")) {
        nested.Reset(call_fn("TOSTRUCT", v->value.hvid, {},
                             {{"MISSING", have_missing ? kw.missing : nullptr}, {"NO_COPY", nc.Get()}, {"RECURSIVE", one.Get()}}));
        v = nested.Get();
      }
    } else if (have_missing) {
      v = kw.missing;
    } else {
      // Reports the original key, not the tag name derived from it.
      if (want_skipped) call_pro_keep("ADD", sid(skipped.Get()), {key.Get()});
      continue;
    }
    KWO_VARIABLE *prev = result.Get();
    KWO_VARIABLE *next;
    {
      // v belongs to a guard or to the caller, and one MISSING value may serve several keys, so
      // the callee must copy it.
      TempMarksCleared keep(&v, 1);
      next = call_routine("CREATE_STRUCT", {prev, tag.Get(), v});
    }
    result.Reset(next);
  }
  if (want_skipped) KWO_VarCopy(skipped.Release(), kw.skipped);
  // Self is emptied only after the whole structure exists; an error during the build leaves its
  // own entries in place.
  if (kw.no_copy) call_pro("REMOVE", sid(self), {}, {{"ALL", one.Get()}});
  return result.Release();
}

// DICTIONARY::TOSTRUCT: HASH's, with the skipped keys as a STRING array.
KWO_VARIABLE *dict_tostruct(int argc, KWO_VARIABLE *argv[], char *argk) {
  // Unpacks the keywords and packs them again for hash_tostruct, with a local variable standing in
  // for SKIPPED so that the LIST can be converted afterwards.
  ToStructKw kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_tostruct_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  TmpVarGuard one(KWO_GettmpLong(1));
  KWO_VARIABLE local{};
  // Releases the LIST held by local on each way out, including an error.
  struct Clear {
    KWO_VARIABLE *v;
    ~Clear() { release_cell(v); }
  } clear{&local};
  std::vector<KWO_VARIABLE *> args = {plain[0]};
  // Holds one zero-terminated name per entry of args, empty for self. MISSING with RECURSIVE gives
  // "\0MISSING\0RECURSIVE\0" beside three arguments.
  std::string block(1, '\0');
  auto add = [&](const char *name, KWO_VARIABLE *v) {
    args.push_back(v);
    block += name;
    block.push_back('\0');
  };
  bool have_missing = kw.missing_there && kw.missing && kw.missing->type != TYP_UNDEFINED;
  // Keywords are added in ascending name order, as the calls of this code require.
  if (have_missing) add("MISSING", kw.missing);
  if (kw.no_copy) add("NO_COPY", one.Get());
  if (kw.recursive) add("RECURSIVE", one.Get());
  bool want = kw.skipped_there && kw.skipped;
  if (want) add("SKIPPED", &local);
  // The block's address is taken only after the last add, since appending may move the text.
  KWO_VARIABLE *res = hash_tostruct(static_cast<int>(args.size()), args.data(), args.size() > 1 ? block.data() : nullptr);
  TmpVarGuard rg(res);
  // For an empty dictionary hash_tostruct returns before it fills SKIPPED, so local holds no LIST
  // then.
  if (want && obj_isa(&local, "LIST")) {
    TmpVarGuard t(KWO_GettmpLong(7));
    KWO_VARIABLE *arr = call_fn("TOARRAY", local.value.hvid, {}, {{"TYPE", t.Get()}});
    // TOARRAY may have no array to give when nothing was skipped; a STRING scalar takes its place.
    if (!arr || arr->type == TYP_UNDEFINED) {
      free_tmp(arr);
      arr = KWO_StrToSTRING("");
    }
    KWO_VarCopy(arr, kw.skipped);
  }
  return rg.Release();
}

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
constexpr uint32_t KW = KWO_SYSFUN_DEF_F_KEYWORDS;
// The argument minimums protect the unchecked reads: CALLFUNCTION uses plain[0] to plain[2], MAP
// and FILTER use argv[1]. The maximum of 1 for TOSTRUCT matches its one-element plain array.
KWO_SYSFUN_DEF2 g_functions[] = {
    {FN(guarded<callfunction>), "COLLECTION::CALLFUNCTION", 3, 65535, KW, nullptr},
    {FN(guarded<hash_filter>), "HASH::FILTER", 2, 65535, 0, nullptr},
    {FN(guarded<hash_map>), "HASH::MAP", 2, 65535, 0, nullptr},
    {FN(guarded<hash_reduce>), "HASH::REDUCE", 2, 65535, KW, nullptr},
    {FN(guarded<hash_tostruct>), "HASH::TOSTRUCT", 1, 1, KW, nullptr},
    {FN(guarded<dict_tostruct>), "DICTIONARY::TOSTRUCT", 1, 1, KW, nullptr},
};
#undef FN

}  // namespace

void kwo_coll::register_func_methods() {
  KWO_SysRtnAdd(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
}
