// LAMBDA routines and the functional methods MAP, FILTER, NESTEDMAP and
// REDUCE that every value has.
//
// LAMBDA('args: statement') compiles a hidden function (LAMBDAP: procedure)
// named KWO$LAMBDAF<n> (KWO$LAMBDAP<n>) and answers its name; the same code
// text answers the same routine. The methods call a function named by a
// string (compiled, built-in or lambda) over the elements of a value and
// assemble the results.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "compiler/interp_int.h"
#include "kwo.h"
#include "runtime/areas.h"
#include "runtime/longjump.h"

namespace {

// ---- lambda registry --------------------------------------------------------

KWO_RBTREE *g_lambdas = nullptr;  // code text identifier -> routine name identifier
// Shared by both kinds and advanced after a compilation: LAMBDA followed by LAMBDAP yields
// KWO$LAMBDAF1 and KWO$LAMBDAP2.
int g_lambda_counter = 1;
// The routine of the other kind made for a code text the tree already holds
// (LAMBDAP after LAMBDA of the same text, or the reverse).
std::map<KWO_IDENT *, KWO_IDENT *> g_lambda_other;

// The prefix KWO$LAMBDA is 10 characters long, so the kind letter, F or P, sits at index 10; a
// null or shorter name answers false.
bool lambda_of_kind(const KWO_IDENT *name, char kind) { return name && name->len > 10 && name->name[10] == kind; }

// Frees a temporary when it goes out of scope, unless released.
struct TempHold {
  KWO_VARIABLE *v = nullptr;
  TempHold() = default;
  explicit TempHold(KWO_VARIABLE *x) : v(x) {}
  TempHold(const TempHold &) = delete;
  TempHold &operator=(const TempHold &) = delete;
  ~TempHold() { drop(); }
  void drop() {
    if (v && (v->flags & VAR_TEMPORARY)) KWO_Deltmp(v);
    v = nullptr;
  }
  void reset(KWO_VARIABLE *x) {
    // Without this test, a reset to the value already held would delete it and keep the dead
    // pointer.
    if (x == v) return;
    drop();
    v = x;
  }
  KWO_VARIABLE *release() {
    KWO_VARIABLE *x = v;
    v = nullptr;
    return x;
  }
};

// ---- values and elements --------------------------------------------------------

// Elements of a value: 0 for undefined and !NULL.
KWO_MEMINT value_count(const KWO_VARIABLE *v) {
  if (v->type == TYP_UNDEFINED) return 0;
  return KWO_VarNElts(v);
}

bool is_array(const KWO_VARIABLE *v) { return (v->flags & VAR_ARRAY) != 0; }

// A new temporary holding a copy of src; src stays as it was, temporary or not.
KWO_VARIABLE *dup_temp(KWO_VARIABLE *src) {
  KWO_VARIABLE *t = KWO_Gettmp();
  UCHAR was = src->flags & VAR_TEMPORARY;
  // KWO_VarCopy may take over the contents of a temporary source instead of copying them, so the
  // flag is cleared for the copy and put back on both ways out.
  src->flags = (UCHAR)(src->flags & ~VAR_TEMPORARY);
  try {
    KWO_VarCopy(src, t);
  } catch (kwo::LongJump &) {
    src->flags |= was;
    KWO_Deltmp(t);
    throw;
  }
  src->flags |= was;
  return t;
}

// ---- the function a method calls ---------------------------------------------------

struct Callee {
  // When find_function returns, exactly one of user and sys is set, and call_function chooses its
  // path by sys. user can be a record that is not compiled yet.
  std::string name;
  KWO_IDENT *id = nullptr;
  PROBLK *user = nullptr;
  KWO_SYSFUN_DEF2 *sys = nullptr;
};

// Restores the running built-in routine after a direct call of another one.
struct SysrtnSwap {
  KWO_SYSFUN_DEF2 *saved;
  explicit SysrtnSwap(KWO_SYSFUN_DEF2 *r) : saved(KWO_InterpCurrentSysrtn()) { kwo_interp_set_sysrtn(r); }
  ~SysrtnSwap() { kwo_interp_set_sysrtn(saved); }
};

// A function by name (at most 1000 characters, case ignored): a compiled
// function first, then a built-in one.
Callee find_function(const char *text, size_t len) {
  Callee c;
  if (len > 1000) len = 1000;
  c.name.assign(text ? text : "", len);
  for (char &ch : c.name) ch = (char)toupper((unsigned char)ch);
  if (!c.name.empty()) c.id = KWO_IdentHash(c.name.c_str(), 0, KWO_IDENT_FIND, MSG_RET, nullptr);
  if (c.id) {
    if (KWO_RBtreeUserFunctions) c.user = static_cast<PROBLK *>(KWO_RBtreeSearch_ID(KWO_RBtreeUserFunctions, c.id));
    if (!c.user) {
      c.sys = KWO_SysRtnLookup(1, c.id);
      if (c.sys && (c.sys->flags & KWO_SYSFUN_DEF_F_NOTDONE)) c.sys = KWO_SysRtnResolveStub(c.sys, 1);
    }
  }
  if (!c.user && !c.sys && !c.name.empty()) {
    // A function of a file on the path not compiled yet: its record, compiled at the first call.
    std::string lower(c.name);
    for (char &ch : lower) ch = (char)tolower((unsigned char)ch);
    if (KWO_RoutineFileExists(lower.c_str())) {
      c.id = KWO_IdentHash(c.name.c_str(), 0, 0, MSG_LONGJMP, nullptr);
      c.user = KWO_RoutineFindOrCreate(c.id, KWO_RBtreeUserFunctions);
    }
  }
  // Does not return, so the callers need no test for an empty Callee.
  if (!c.user && !c.sys) KWO_Message(KWO_M_UFUNC_UNDEF, MSG_LONGJMP, c.name.c_str());
  return c;
}

Callee find_function(KWO_VARIABLE *name) {
  KWO_STRING *s = KWO_VarGet1EltStringDesc(name, nullptr, 0);
  return find_function(s->s, s->s ? (size_t)s->slen : 0);
}

// Calls the function without keywords; answers its result (never null).
KWO_VARIABLE *call_function(Callee &c, int argc, KWO_VARIABLE **argv) {
  // A built-in routine is called directly through its address, so its argument limits have to be
  // checked here and the current routine swapped for the duration.
  if (c.sys) {
    if (argc < (int)c.sys->arg_min || argc > (int)c.sys->arg_max)
      KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP | KWO_MSG_ATTR_NAMEARG, c.sys->name);
    SysrtnSwap swap(c.sys);
    KWO_VARIABLE *r = reinterpret_cast<KWO_SYSRTN_FUN>(c.sys->funct_addr)(argc, argv, nullptr);
    return r ? r : KWO_GettmpInt(0);
  }
  KWO_CALL_RECORD rec;
  std::memset(&rec, 0, sizeof rec);
  rec.is_function = 1;
  rec.argc = argc;
  rec.name = c.id;
  rec.routine = c.user;
  rec.argv = argv;
  KWO_InterpCallFromSysproc(&rec);
  // The record may have been replaced during the call, so it is stored back for the calls that
  // follow with the same Callee.
  c.user = rec.routine;
  return rec.result ? rec.result : KWO_GettmpInt(0);
}

// The arguments of one call: element temporaries owned here, the caller's
// arguments borrowed.
struct CallArgs {
  std::vector<KWO_VARIABLE *> argv;
  std::vector<char> owned;
  CallArgs() = default;
  CallArgs(const CallArgs &) = delete;
  CallArgs &operator=(const CallArgs &) = delete;
  ~CallArgs() {
    for (size_t i = 0; i < argv.size(); i++)
      if (owned[i] && (argv[i]->flags & VAR_TEMPORARY)) KWO_Deltmp(argv[i]);
  }
  void own(KWO_VARIABLE *v) {
    argv.push_back(v);
    owned.push_back(1);
  }
  void borrow(KWO_VARIABLE *v) {
    argv.push_back(v);
    owned.push_back(0);
  }
  // Calls f; the result is a temporary the caller owns. A returned element
  // temporary is handed over; a returned borrowed or named value is copied.
  KWO_VARIABLE *call(Callee &f) {
    // The pointer comparison finds a function that answers one of its own arguments. Clearing
    // owned hands that temporary over, since the destructor would otherwise delete the result; a
    // borrowed one still belongs to the caller of the method, hence the copy.
    KWO_VARIABLE *r = call_function(f, (int)argv.size(), argv.data());
    for (size_t i = 0; i < argv.size(); i++) {
      if (argv[i] != r) continue;
      if (owned[i]) {
        owned[i] = 0;
        return r;
      }
      return dup_temp(r);
    }
    if (!(r->flags & VAR_TEMPORARY)) return dup_temp(r);
    return r;
  }
};

// ---- collecting results ----------------------------------------------------------

// The result array of MAP, FILTER, REDUCE /CUMULATIVE and NESTEDMAP: one slot
// per call, of the first result's element count, in front of the trailing
// dimensions.
struct Collector {
  KWO_VARIABLE *arr = nullptr;
  KWO_MEMINT slot_elts = 1;
  KWO_MEMINT next = 0;
  int r_dim = 0;
  KWO_MEMINT r_dims[KWO_MAX_ARRAY_DIM] = {};
  bool scalar = false;

  Collector() = default;
  Collector(const Collector &) = delete;
  Collector &operator=(const Collector &) = delete;
  ~Collector() {
    if (arr) KWO_Deltmp(arr);
  }

  // Lays the result out from the first result and the trailing dimensions.
  void begin(KWO_VARIABLE *first, int n_t, const KWO_MEMINT *t_dims) {
    // A first result of 3 elements over a 4 by 5 value gives an array of [3, 4, 5] with slot_elts
    // 3 and 20 slots. The first result also fixes the type; later ones are converted to it in
    // KWO_VarStoreElements.
    if (first->type == TYP_UNDEFINED) KWO_MessageVarError(KWO_M_UNDEFVAR, first, MSG_LONGJMP);
    if (first->flags & VAR_FILE) KWO_MessageVarError(KWO_M_NOFILE, first, MSG_LONGJMP);
    r_dim = 0;
    slot_elts = 1;
    if (first->flags & VAR_NOT_SCALAR) {
      KWO_ARRAY *a = first->value.arr;
      slot_elts = a->n_elts;
      // A one-element vector adds no dimension, so mapping 5 elements to one-element vectors gives
      // [5] and not [1, 5].
      if (!(a->n_dim == 1 && a->n_elts == 1)) {
        r_dim = a->n_dim;
        for (int i = 0; i < r_dim; i++) r_dims[i] = a->dim[i];
      }
    }
    // Tested before dims is filled, because dims has room for KWO_MAX_ARRAY_DIM entries.
    if (r_dim + n_t > KWO_MAX_ARRAY_DIM) KWO_Message(KWO_M_RESTOOMANYDIMS, MSG_LONGJMP);
    KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
    int nd = 0;
    for (int i = 0; i < r_dim; i++) dims[nd++] = r_dims[i];
    for (int i = 0; i < n_t; i++) dims[nd++] = t_dims[i];
    // With no dimension from either side the result is a scalar, but the storage needs one
    // dimension; finish takes the element out again.
    scalar = nd == 0;
    if (scalar) dims[nd++] = 1;
    if (first->type == TYP_STRUCT)
      KWO_MakeTempStruct(first->value.s.sdef, nd, dims, &arr, 1);
    else
      KWO_MakeTempArray(first->type, nd, dims, KWO_ARR_INI_ZERO, &arr);
    if (first->type == TYP_BYTE && (first->flags & VAR_BOOLEAN)) arr->flags |= VAR_BOOLEAN;
  }

  // Stores v (freed when a temporary) in the next slot.
  void store(KWO_VARIABLE *v) {
    // With slot_elts 3 the third result starts at element 6. A longer result is cut to the slot,
    // and a shorter one leaves the rest of it as begin made it.
    KWO_VarStoreElements(arr, next * slot_elts, v, slot_elts);
    next++;
  }

  // A temporary holding the contents of a slot, shaped like the first result.
  KWO_VARIABLE *slot_temp(KWO_MEMINT slot) {
    if (slot_elts == 1 || r_dim == 0) return KWO_VarElementTemp(arr, slot * slot_elts);
    KWO_VARIABLE *t = nullptr;
    char *dst;
    if (arr->type == TYP_STRUCT)
      dst = KWO_MakeTempStruct(arr->value.s.sdef, r_dim, r_dims, &t, 1);
    else
      dst = KWO_MakeTempArray(arr->type, r_dim, r_dims, KWO_ARR_INI_ZERO, &t);
    TempHold h(t);
    KWO_ARRAY *a = arr->value.arr;
    KWO_DataCopyOwned(reinterpret_cast<UCHAR *>(dst), a->data + slot * slot_elts * a->elt_len, arr, slot_elts);
    if (arr->flags & VAR_BOOLEAN) t->flags |= VAR_BOOLEAN;
    return h.release();
  }

  // Keeps the first `slots` slots: the last dimension becomes that count.
  void cut(KWO_MEMINT slots) {
    // Meant for results laid out with one trailing dimension, as KWO_ValueNestedMap does when it
    // filters. Dimensions [3, 10] cut to 4 slots become [3, 4]; the last dimension varies slowest,
    // so the kept slots are one leading block of bytes.
    KWO_ARRAY *a = arr->value.arr;
    KWO_MEMINT dims[KWO_MAX_ARRAY_DIM];
    int nd = a->n_dim;
    for (int i = 0; i < nd; i++) dims[i] = a->dim[i];
    if (dims[nd - 1] == slots) return;
    dims[nd - 1] = slots;
    KWO_VARIABLE *t = nullptr;
    char *dst;
    if (arr->type == TYP_STRUCT)
      dst = KWO_MakeTempStruct(arr->value.s.sdef, nd, dims, &t, 0);
    else
      dst = KWO_MakeTempArray(arr->type, nd, dims, KWO_ARR_INI_NOP, &t);
    size_t bytes = (size_t)(slots * slot_elts * a->elt_len);
    std::memcpy(dst, a->data, bytes);
    // KWO_Deltmp below would otherwise free texts that t now refers to.
    std::memset(a->data, 0, bytes);  // the texts and references moved with the data
    if (arr->flags & VAR_BOOLEAN) t->flags |= VAR_BOOLEAN;
    KWO_Deltmp(arr);
    arr = t;
  }

  KWO_VARIABLE *finish() {
    if (!arr) return KWO_GettmpNULL();
    if (scalar) {
      KWO_VARIABLE *e = KWO_VarElementTemp(arr, 0);
      KWO_Deltmp(arr);
      arr = nullptr;
      return e;
    }
    KWO_VARIABLE *r = arr;
    arr = nullptr;
    return r;
  }
};

// FILTER's last step: the value at the indices where the mask is non-zero, or
// !NULL when none is.
KWO_VARIABLE *filter_by_mask(KWO_VARIABLE *self, KWO_VARIABLE *mask) {
  TempHold hm(mask);
  KWO_SYSFUN_DEF2 *where = KWO_SysRtnLookupStr(1, "WHERE");
  if (!where) KWO_Message(KWO_M_UFUNC_UNDEF, MSG_LONGJMP, "WHERE");
  KWO_VARIABLE *a[1] = {mask};
  KWO_VARIABLE *idx;
  {
    SysrtnSwap swap(where);
    idx = reinterpret_cast<KWO_SYSRTN_FUN>(where->funct_addr)(1, a, nullptr);
  }
  TempHold hi(idx);
  if (!idx || !(idx->flags & VAR_ARRAY)) return KWO_GettmpNULL();  // WHERE found nothing
  return KWO_SubscriptByIndexArray(self, hi.release(), 1, 1);
}

// ---- keyword records of the methods -----------------------------------------------

struct MapKw {
  // kw_free heads all three records; the KWO_KWFreeGuard in the methods watches it and frees the
  // keyword storage when the method is left, normally or by a jump.
  int kw_free;
  int vector;
};
struct ReduceKw {
  int kw_free;
  int cumulative;
  KWO_VARIABLE *value;
};
struct NestedKw {
  int kw_free;
  KWO_STRING filter;
  // Tells an empty FILTER text from a missing one; the empty text goes on to find_function and
  // fails there as an undefined function.
  int filter_there;
};

KWO_KWDEF map_kw[] = {{"VECTOR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(MapKw, vector)},
                      {nullptr, 0, 0, 0, nullptr, nullptr}};
KWO_KWDEF reduce_kw[] = {
    {"CUMULATIVE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(ReduceKw, cumulative)},
    {"VALUE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(ReduceKw, value)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
KWO_KWDEF nested_kw[] = {{"FILTER", TYP_STRING, 1, KWO_KWF_ZERO, KWO_KW_GIVEN2(NestedKw, filter_there),
                          KWO_KW_OFFSETOF2(NestedKw, filter)},
                         {nullptr, 0, 0, 0, nullptr, nullptr}};

void need_two(int n) {
  if (n < 2) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP);
}

KWO_VARIABLE *vm_map_filter(int argc, KWO_VARIABLE *argv[], char *argk, int collect) {
  MapKw kw{};
  std::vector<KWO_VARIABLE *> plain((size_t)(argc > 0 ? argc : 1), nullptr);
  int n = KWO_KWProcessByOffset(argc, argv, argk, map_kw, plain.data(), 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  need_two(n);
  return KWO_ValueMapReduce(n, plain.data(), collect, 0, kw.vector, nullptr);
}

KWO_VARIABLE *vm_map(int argc, KWO_VARIABLE *argv[], char *argk) { return vm_map_filter(argc, argv, argk, 1); }
KWO_VARIABLE *vm_filter(int argc, KWO_VARIABLE *argv[], char *argk) { return vm_map_filter(argc, argv, argk, 2); }

KWO_VARIABLE *vm_reduce(int argc, KWO_VARIABLE *argv[], char *argk) {
  ReduceKw kw{};
  std::vector<KWO_VARIABLE *> plain((size_t)(argc > 0 ? argc : 1), nullptr);
  int n = KWO_KWProcessByOffset(argc, argv, argk, reduce_kw, plain.data(), 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  need_two(n);
  // Without /CUMULATIVE nothing is collected and the last accumulator is the answer.
  return KWO_ValueMapReduce(n, plain.data(), kw.cumulative ? 1 : 0, 1, 0, kw.value);
}

KWO_VARIABLE *vm_nestedmap(int argc, KWO_VARIABLE *argv[], char *argk) {
  NestedKw kw{};
  std::vector<KWO_VARIABLE *> plain((size_t)(argc > 0 ? argc : 1), nullptr);
  int n = KWO_KWProcessByOffset(argc, argv, argk, nested_kw, plain.data(), 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  need_two(n);
  std::string filter;
  if (kw.filter_there) filter.assign(kw.filter.s ? kw.filter.s : "", kw.filter.s ? (size_t)kw.filter.slen : 0);
  return KWO_ValueNestedMap(n, plain.data(), kw.filter_there ? filter.c_str() : nullptr);
}

KWO_VARIABLE *lambda_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argk;
  return KWO_LambdaCreate(argv[0], 1);
}

KWO_VARIABLE *lambdap_rtn(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argk;
  return KWO_LambdaCreate(argv[0], 0);
}

constexpr int kMethodFlags = KWO_SYSFUN_DEF_F_STATIC | KWO_SYSFUN_DEF_F_BUILTIN | KWO_SYSFUN_DEF_F_KEYWORDS;

// The methods are static and take at least 2 arguments: the value arrives as argv[0] and the
// function name as argv[1].
KWO_SYSFUN_DEF2 lambda_functions[] = {
    {(KWO_SYSRTN_GENERIC)lambda_rtn, "LAMBDA", 1, 1, 0, nullptr},
    {(KWO_SYSRTN_GENERIC)lambdap_rtn, "LAMBDAP", 1, 1, 0, nullptr},
    {(KWO_SYSRTN_GENERIC)vm_filter, "KWO_VARIABLE::FILTER", 2, KWO_MAXPARAMS, kMethodFlags, nullptr},
    {(KWO_SYSRTN_GENERIC)vm_map, "KWO_VARIABLE::MAP", 2, KWO_MAXPARAMS, kMethodFlags, nullptr},
    {(KWO_SYSRTN_GENERIC)vm_nestedmap, "KWO_VARIABLE::NESTEDMAP", 2, KWO_MAXPARAMS, kMethodFlags, nullptr},
    {(KWO_SYSRTN_GENERIC)vm_reduce, "KWO_VARIABLE::REDUCE", 2, KWO_MAXPARAMS, kMethodFlags, nullptr},
};

// Callback of the tree traversal, where 1 means go on. The pattern is matched against the code
// text, not the routine name, and a null pattern lists all entries; after a printed line the
// pager's answer decides whether the traversal continues.
int help_entry(KWO_IDENT *code, void *value, void *user) {
  const char *pattern = static_cast<const char *>(user);
  auto *name = static_cast<KWO_IDENT *>(value);
  if (pattern && !KWO_StrFnMatch(pattern, code->name, KWO_FNM_CASEFOLD)) return 1;
  KWO_LambdaHelpLine(name->name, code->name);
  return KWO_ToutMoreContinue();
}

}  // namespace

// ---- exported ------------------------------------------------------------------

KWO_VARIABLE *KWO_LambdaCreate(KWO_VARIABLE *code, int is_function) {
  if (!g_lambdas) g_lambdas = KWO_RBtreeInit("LambdaRoutines", 0, MSG_LONGJMP, nullptr);
  KWO_STRING *s = KWO_VarGet1EltStringDesc(code, nullptr, 0);
  std::string text(s->s ? s->s : "", s->s ? (size_t)s->slen : 0);
  const char kind = is_function ? 'F' : 'P';
  KWO_IDENT *known = nullptr;
  if (!text.empty()) {
    KWO_IDENT *id = KWO_IdentHash(text.c_str(), (int)text.size(), KWO_IDENT_FIND, MSG_RET, nullptr);
    known = id ? static_cast<KWO_IDENT *>(KWO_RBtreeSearch_ID(g_lambdas, id)) : nullptr;
    // The same text as the other kind (LAMBDA and LAMBDAP) is a routine of its own.
    if (lambda_of_kind(known, kind)) return KWO_StrToSTRING(known->name);
    if (known) {
      // Reaching this point with known set means that the tree's entry is of the other kind, so
      // the second map is asked.
      auto it = g_lambda_other.find(id);
      if (it != g_lambda_other.end() && lambda_of_kind(it->second, kind)) return KWO_StrToSTRING(it->second->name);
    }
  }
  // The first colon splits the text, so the statement can have colons of its own: 'x: x[0:1]' has
  // the argument x. A colon at the start leaves no arguments and one at the end no statement; both
  // are refused.
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size())
    KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "Code must be of the form \"arg1,arg2,... : statement\"");
  char name[64];
  std::snprintf(name, sizeof name, "KWO$LAMBDA%c%d", kind, g_lambda_counter);
  std::string args = text.substr(0, colon), stmt = text.substr(colon + 1);
  std::string src;
  src.reserve(text.size() + 100);
  // For 'x: x+1' as the first lambda this gives: function KWO$LAMBDAF1,x & compile_opt
  // kwo2,hidden,nosave & return, x+1 & end. A procedure gets its statement as it stands, without
  // the return.
  if (is_function)
    src = std::string("function ") + name + "," + args + " & compile_opt kwo2,hidden,nosave & return," + stmt +
          " & end";
  else
    src = std::string("pro ") + name + "," + args + " & compile_opt kwo2,hidden,nosave & " + stmt + " & end";
  {
    TempHold h(KWO_StrToSTRING(src.c_str()));
    KWO_VARIABLE *cargv[1] = {h.v};
    KWO_CompileCode(1, cargv, nullptr);
  }
  // Counter and registry change after the compile call has returned; if that call jumps out, the
  // number is free for the next text and the code is not remembered.
  g_lambda_counter++;
  KWO_IDENT *code_id = KWO_IdentHash(text.c_str(), (int)text.size(), 0, MSG_LONGJMP, nullptr);
  KWO_IDENT *name_id = KWO_IdentHash(name, 0, 0, MSG_LONGJMP, nullptr);
  // The tree holds one routine per code text, so the routine of the second kind goes into the map
  // under the same key.
  if (known)
    g_lambda_other[code_id] = name_id;
  else
    KWO_RBtreeInsert_ID(g_lambdas, code_id, name_id, nullptr, MSG_LONGJMP, nullptr);
  return KWO_StrToSTRING(name);
}

// Empties the registry and starts the numbering again. Compiled routines are not touched here, so
// KWO$LAMBDAF1 can then be given to different code, and names answered earlier must not be relied
// on.
void KWO_LambdaReset(void) {
  if (g_lambdas) KWO_RBtreeClear(g_lambdas, nullptr, nullptr);
  g_lambda_other.clear();
  g_lambda_counter = 1;
}

void KWO_LambdaHelpLine(const char *name, const char *code) {
  KWO_ToutPrintf(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, "  %-16s  %s", name, code);
}

void KWO_LambdaHelp(int argc, KWO_VARIABLE *argv[], KWO_HELP_OPTIONS *opts) {
  (void)argc;
  (void)argv;
  KWO_ToutPrintf(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, "Lambda Routines:");
  KWO_ToutPrintf(KWO_TOUT_F_MORE | KWO_TOUT_F_NLPOST, "  Number of routines: %lld",
                 (long long)KWO_RBtreeNumEntries(g_lambdas));
  if ((opts && opts->brief) || !g_lambdas) return;
  KWO_RBtreeTraverse_ID(g_lambdas, const_cast<char *>(opts ? opts->names : nullptr), help_entry);
}

// Answers one element as a scalar temporary, or a structure as a one-element structure array. An
// index out of range, which includes any index into an empty value, jumps out at the test.
KWO_VARIABLE *KWO_VarElementTemp(KWO_VARIABLE *value, KWO_MEMINT index) {
  KWO_MEMINT n;
  char *data;
  KWO_VarGetData(value, &n, &data, 0);
  if (index < 0 || index >= n) KWO_Message(KWO_M_TOOFEWELTS, MSG_LONGJMP, KWO_VarName(value));
  switch (value->type) {
    case TYP_STRING: return KWO_GettmpKWOString(reinterpret_cast<KWO_STRING *>(data) + index);
    case TYP_POINTER: return KWO_GettmpPtr(reinterpret_cast<KWO_HVID *>(data)[index]);
    case TYP_OBJREF: return KWO_GettmpObjRef(reinterpret_cast<KWO_HVID *>(data)[index]);
    case TYP_STRUCT: {
      KWO_STRUCTDEF *def = value->value.s.sdef;
      KWO_MEMINT len = value->value.s.arr->elt_len;
      KWO_VARIABLE *t = nullptr;
      UCHAR *p = reinterpret_cast<UCHAR *>(KWO_MakeTempStructVector(def, 1, &t, 1));
      KWO_DataCopyOwned(p, reinterpret_cast<UCHAR *>(data) + index * len, value, 1);
      return t;
    }
    default: {
      KWO_VARIABLE *t = KWO_Gettmp();
      int size = KWO_TypeSizeFunc(value->type);
      t->type = value->type;
      t->flags |= (UCHAR)(value->flags & VAR_BOOLEAN);
      std::memcpy(&t->value, data + index * size, (size_t)size);
      return t;
    }
  }
}

// Stores value from element position of result onwards, converting it to the result's type. A
// temporary value is deleted on the way out, also when a jump leaves the function. A negative
// max_elts sets no limit.
void KWO_VarStoreElements(KWO_VARIABLE *result, KWO_MEMINT position, KWO_VARIABLE *value, KWO_MEMINT max_elts) {
  TempHold hv(value);
  KWO_VARIABLE *v = value;
  if (v->type != result->type) {
    KWO_VARIABLE *c = KWO_VarTypeConvert(v, result->type);
    hv.reset(c);
    v = c;
  } else if (v->type == TYP_STRUCT && !KWO_StructDefsMatch(result->value.s.sdef, v->value.s.sdef)) {
    KWO_Message(KWO_M_CONF_STRUCT, MSG_LONGJMP, KWO_StructDefName(result->value.s.sdef),
                KWO_StructDefName(v->value.s.sdef));
  }
  KWO_MEMINT n;
  char *src;
  KWO_VarGetData(v, &n, &src, 0);
  KWO_ARRAY *a = result->value.arr;
  // The count is the smallest of three: 5 elements with max_elts 3 at position 8 of a 10-element
  // result store 2. The excess is dropped without an error, and a position at or past the end
  // stores nothing.
  KWO_MEMINT k = n;
  if (max_elts >= 0 && k > max_elts) k = max_elts;
  if (k > a->n_elts - position) k = a->n_elts - position;
  if (k <= 0) return;
  UCHAR *dst = a->data + position * a->elt_len;
  if (v->type == TYP_STRING && (v->flags & VAR_TEMPORARY)) {
    // The temporary's texts change hands; it is left with empty strings.
    // Texts it does not own (constant or borrowed) are copied.
    auto *d = reinterpret_cast<KWO_STRING *>(dst);
    KWO_StrDelete(d, k);
    std::memcpy(dst, src, (size_t)k * sizeof(KWO_STRING));
    std::memset(src, 0, (size_t)k * sizeof(KWO_STRING));
    for (KWO_MEMINT i = 0; i < k; i++)
      if (d[i].slen && !(d[i].stype & KWO_STRING_DYNAMIC)) KWO_StrDup(&d[i], 1);
  } else {
    KWO_DataCopyOwned(dst, reinterpret_cast<UCHAR *>(src), v, k);
  }
}

// collect is 0 for the final value alone, 1 for all results and 2 to use them as a mask; reduce
// passes an accumulator as the first argument. Reducing [1, 2, 3, 4] with x+y takes the
// accumulator through 1, 3, 6 and 10: the answer is 10, or [1, 3, 6, 10] when collecting.
KWO_VARIABLE *KWO_ValueMapReduce(int argc, KWO_VARIABLE *argv[], int collect, int reduce, int vector,
                                 KWO_VARIABLE *initial) {
  if (KWO_FrameCurrent) KWO_FrameSetOnError(KWO_FrameCurrent, 2);
  KWO_VARIABLE *self = argv[0];
  Callee f = find_function(argv[1]);
  int n_extra = argc - 2;
  KWO_VARIABLE **extra = argv + 2;

  // One call gets the whole value and the extra arguments, all borrowed since they belong to the
  // caller; for FILTER its result is the mask.
  if (vector && !reduce) {
    CallArgs ca;
    ca.borrow(self);
    for (int j = 0; j < n_extra; j++) ca.borrow(extra[j]);
    KWO_VARIABLE *r = ca.call(f);
    return collect == 2 ? filter_by_mask(self, r) : r;
  }

  KWO_MEMINT n = value_count(self);
  if (self->flags & VAR_FILE) KWO_MessageVarError(KWO_M_NOFILE, self, MSG_LONGJMP);
  if (n == 0) return KWO_GettmpNULL();
  // With one element and no start value there is nothing to combine, so the function is not called
  // and the value comes back as a copy in its own form.
  if (reduce && !initial && n == 1) return dup_temp(self);
  // Array arguments advance with the value, element i going to the call for element i, so each
  // needs at least n elements and further ones are ignored. A scalar goes into every call
  // unchanged.
  for (int j = 0; j < n_extra; j++)
    if (is_array(extra[j]) && value_count(extra[j]) < n)
      KWO_Message(KWO_M_TOOFEWELTS, MSG_LONGJMP, KWO_VarName(extra[j]));

  TempHold acc;
  KWO_MEMINT start = 0;
  if (reduce) {
    if (initial) {
      if (value_count(initial) != 1) KWO_Message(KWO_M_NOT1ELT, MSG_LONGJMP, KWO_VarName(initial));
      acc.reset(KWO_VarElementTemp(initial, 0));
    } else {
      acc.reset(KWO_VarElementTemp(self, 0));
      // Element 0 is already the accumulator, so the calls start with element 1.
      start = 1;
    }
  }

  Collector col;
  int n_t = 0;
  KWO_MEMINT t_dims[KWO_MAX_ARRAY_DIM];
  if (self->flags & VAR_NOT_SCALAR) {
    n_t = self->value.arr->n_dim;
    for (int i = 0; i < n_t; i++) t_dims[i] = self->value.arr->dim[i];
  }
  for (KWO_MEMINT i = start; i < n; i++) {
    KWO_VARIABLE *r;
    {
      CallArgs ca;
      // The call owns the accumulator now and deletes it afterwards, unless the function answers
      // that very temporary.
      if (reduce) ca.own(acc.release());
      ca.own(KWO_VarElementTemp(self, i));
      for (int j = 0; j < n_extra; j++) {
        if (is_array(extra[j]))
          ca.own(KWO_VarElementTemp(extra[j], i));
        else
          ca.borrow(extra[j]);
      }
      r = ca.call(f);
    }
    if (!collect) {
      acc.reset(r);
      continue;
    }
    TempHold hr(r);
    if (!col.arr) {
      col.begin(r, n_t, t_dims);
      // The start element goes into slot 0 after begin, because type and slot size come from the
      // first call's result. One start element plus n - 1 results, or n results after a VALUE,
      // fill the n slots.
      if (reduce && !initial) col.store(KWO_VarElementTemp(self, 0));
    }
    col.store(hr.release());
    // The accumulator is read back from its slot because store consumed r. It therefore carries
    // the type of the array: after a first result of type INT, a later DOUBLE goes on as INT.
    if (reduce) acc.reset(col.slot_temp(col.next - 1));
  }
  if (!collect) return acc.release();
  if (collect == 2) return filter_by_mask(self, col.finish());
  return col.finish();
}

// A vector of 3 elements with one array argument of 4 gives 12 calls and, for scalar results, a
// [3, 4] array. With a filter, the second function decides which results stay, and they line up
// along a single trailing dimension.
KWO_VARIABLE *KWO_ValueNestedMap(int argc, KWO_VARIABLE *argv[], const char *filter) {
  if (KWO_FrameCurrent) KWO_FrameSetOnError(KWO_FrameCurrent, 2);
  KWO_VARIABLE *self = argv[0];
  Callee f = find_function(argv[1]);
  Callee flt;
  if (filter) flt = find_function(filter, std::strlen(filter));
  if (self->flags & VAR_FILE) KWO_MessageVarError(KWO_M_NOFILE, self, MSG_LONGJMP);

  // The value and the array arguments that follow it span the iteration.
  std::vector<KWO_VARIABLE *> span{self};
  // The first scalar ends the run: with arguments a, 5, b, where a and b are arrays, a is
  // iterated, while 5 and b go whole into each call.
  int k = 2;
  while (k < argc && is_array(argv[k])) span.push_back(argv[k++]);
  int n_t = 0;
  KWO_MEMINT t_dims[KWO_MAX_ARRAY_DIM];
  for (KWO_VARIABLE *s : span) {
    if (!(s->flags & VAR_NOT_SCALAR)) continue;
    KWO_ARRAY *a = s->value.arr;
    if (n_t + a->n_dim > KWO_MAX_ARRAY_DIM) KWO_Message(KWO_M_BADARRDNUM, MSG_LONGJMP, KWO_MAX_ARRAY_DIM);
    for (int i = 0; i < a->n_dim; i++) t_dims[n_t++] = a->dim[i];
  }
  std::vector<KWO_MEMINT> counts;
  KWO_MEMINT total = 1;
  for (KWO_VARIABLE *s : span) {
    counts.push_back(value_count(s));
    // The result has one slot per combination: more than a count can hold
    // is more than any array can hold.
    if (__builtin_mul_overflow(total, counts.back(), &total)) KWO_Message(KWO_M_ARRAY_TOOMANYELTS, MSG_LONGJMP);
  }
  if (total == 0) return KWO_GettmpNULL();

  Collector col;
  std::vector<KWO_MEMINT> idx(span.size(), 0);
  for (KWO_MEMINT comb = 0; comb < total; comb++) {
    // Counts like an odometer: for 3 and 2 elements idx runs (0,0), (1,0), (2,0), (0,1) and so on.
    // This is the storage order of the result, so slots can be filled one after another.
    if (comb) {  // the value's index varies fastest
      for (size_t j = 0; j < idx.size(); j++) {
        if (++idx[j] < counts[j]) break;
        idx[j] = 0;
      }
    }
    KWO_VARIABLE *r;
    {
      CallArgs ca;
      for (size_t j = 0; j < span.size(); j++) ca.own(KWO_VarElementTemp(span[j], idx[j]));
      for (int j = k; j < argc; j++) ca.borrow(argv[j]);
      r = ca.call(f);
    }
    TempHold hr(r);
    if (filter) {
      KWO_LONG keep;
      {
        CallArgs fa;
        // The filter gets a copy because its arguments are deleted after the call, while r is
        // still to be stored.
        fa.own(dup_temp(r));
        TempHold fr(fa.call(flt));
        keep = KWO_LongScalar(fr.v);
      }
      // -1 ends the iteration and drops this result as well; 0 drops just this one, and other
      // values keep it.
      if (keep == -1) break;
      if (keep == 0) continue;
    }
    if (!col.arr) {
      // An upper bound on the results still to come: with 12 combinations and the first kept one
      // at comb 3, there is room for 9. The call of cut below trims the slots left over.
      KWO_MEMINT rest = total - comb;
      if (filter)
        col.begin(r, 1, &rest);
      else
        col.begin(r, n_t, t_dims);
    }
    col.store(hr.release());
  }
  if (!col.arr) return KWO_GettmpNULL();
  if (filter) col.cut(col.next);
  return col.finish();
}

void kwo_register_lambda_routines(void) {
  KWO_SysRtnAdd(lambda_functions, 1, (int)(sizeof lambda_functions / sizeof lambda_functions[0]));
}
