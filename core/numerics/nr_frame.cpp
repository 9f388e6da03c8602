// The numerical methods library's shared wrapper services: computation type,
// argument conversion, output handling, the kernel error exit and calls of
// user functions; and the registration of the library's routine rows.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kwo.h"
#include "numerics/nr_int.h"
#include "runtime/depth_guard.h"

namespace kwo_nr {

// MSG_LONGJMP makes the message call leave by the error exit, so control does not come back; the
// builtin tells the compiler so, which [[noreturn]] requires.
void nr_error(const char *text) { KWO_Message(KWO_M_EZ_MSG, MSG_LONGJMP, text); __builtin_unreachable(); }

void need_room(size_t n, size_t size) {
  // The n test comes first because square_work passes size 0 together with n 0, and the division
  // would fail on it. Dividing before multiplying keeps n * size from wrapping round to a small
  // number that would pass the room test.
  if (n && (n > SIZE_MAX / size || !KWO_MemRoomFor(n * size))) {
    KWO_SYSFUN_DEF2 *r = KWO_InterpCurrentSysrtn();
    kwo::out_of_memory(r && r->name ? r->name : "work array");
  }
}

namespace {
// Null entries are passed on as they are. The local array takes 16 arguments, so a list must not
// be longer.
int select(bool complex_ok, int double_given, int double_value, std::initializer_list<KWO_VARIABLE *> args) {
  char allow[KWO_NUM_TYPES] = {0};
  allow[TYP_FLOAT] = allow[TYP_DOUBLE] = 1;
  if (complex_ok) allow[TYP_COMPLEX] = allow[TYP_DCOMPLEX] = 1;
  KWO_VARIABLE *v[16];
  int n = 0;
  for (KWO_VARIABLE *a : args) v[n++] = a;
  return ez_select_type(allow, double_given, double_value, 0, 0, n, v);
}
}  // namespace

int comp_type(int double_given, int double_value, std::initializer_list<KWO_VARIABLE *> args) {
  return select(false, double_given, double_value, args);
}

int comp_type_complex(int double_given, int double_value, std::initializer_list<KWO_VARIABLE *> args) {
  return select(true, double_given, double_value, args);
}

// With a matching type and no transposition the result borrows v itself: own() is false and the
// kernel works directly in the caller's data. Otherwise the result is a temporary that Held frees.
Held convert(KWO_VARIABLE *v, int type, bool transpose) {
  KWO_VARIABLE *w = v;
  if (v->type != type)
    w = KWO_VarTypeConvert(v, type);
  else
    KWO_VarEnsureSimple(v);
  Held h(w, v);
  if (transpose) transpose_held(h);
  return h;
}

Held convert_copy(KWO_VARIABLE *v, int type, bool transpose) {
  Held h = convert(v, type, transpose);
  if (h.own()) return h;
  // A copy of its own (the caller's value, or an expression the interpreter
  // frees after the call, stays as it is).
  KWO_VARIABLE *c = nullptr;
  // Reached only when h borrows the caller's variable, which must be an array by now because
  // value.arr is read. CONSTRAINED_MIN meets this by calling ensure_array first, which turns a
  // scalar into an owned vector.
  const KWO_ARRAY *a = h.v->value.arr;
  char *d = KWO_MakeTempArray(type, a->n_dim, a->dim, KWO_ARR_INI_NOP, &c);
  std::memcpy(d, a->data, static_cast<size_t>(a->arr_len));
  return Held(c, v);
}

KWO_VARIABLE *answer_like(bool scalar, Held &w) {
  // The array case moves the temporary out of w. The scalar case copies one element and leaves w
  // holding its array, to be freed by its own guard.
  if (!scalar) return result_of(w);
  KWO_VARIABLE *r = KWO_Gettmp();
  r->type = w.v->type;
  std::memcpy(&r->value, w.v->value.arr->data, static_cast<size_t>(KWO_TypeSizeFunc(w.v->type)));
  return r;
}

void ensure_array(Held &h) {
  if (h.v->flags & VAR_ARRAY) return;
  KWO_VARIABLE *out = nullptr;
  char *d = KWO_MakeTempVector(h.v->type, 1, KWO_ARR_INI_NOP, &out);
  std::memcpy(d, &h.v->value, static_cast<size_t>(KWO_TypeSizeFunc(h.v->type)));
  KWO_VARIABLE *orig = h.orig;
  // The assignment frees the temporary held before, so the element has to be copied out above.
  // Keeping orig distinct from the new vector makes own() true, and a later store then reaches the
  // caller.
  h = Held(out, orig);
}

Held make_array(int type, std::initializer_list<KWO_MEMINT> dims, bool zero) {
  KWO_MEMINT d[KWO_MAX_ARRAY_DIM];
  int n = 0;
  for (KWO_MEMINT x : dims) d[n++] = x;
  KWO_VARIABLE *out = nullptr;
  KWO_MakeTempArray(type, n, d, zero ? KWO_ARR_INI_ZERO : KWO_ARR_INI_NOP, &out);
  return Held(out, nullptr);
}

Held make_vector(int type, KWO_MEMINT n, bool zero) {
  KWO_VARIABLE *out = nullptr;
  KWO_MakeTempVector(type, n, zero ? KWO_ARR_INI_ZERO : KWO_ARR_INI_NOP, &out);
  return Held(out, nullptr);
}

void transpose_held(Held &h) {
  KWO_VARIABLE *a[1] = {h.v};
  // The transposed matrix is built while h still holds the source; the move assignment below then
  // releases the source if it was a temporary.
  KWO_VARIABLE *t = KWO_transpose(1, a);
  KWO_VARIABLE *orig = h.orig;
  h = Held(t, orig);
}

void give_back(Held &h, KWO_VARIABLE *caller) {
  // A borrowed value needs no store, since the kernel has already worked in the caller's own
  // array. For an expression argument h keeps the temporary and its destructor frees it.
  if (!h.own()) return;
  if (caller->flags & (VAR_TEMPORARY | VAR_CONSTANT)) return;
  h.store_into(caller);
}

KWO_VARIABLE *result_of(Held &h) {
  KWO_VARIABLE *r = h.v;
  // Clearing v stops the destructor from freeing a variable that now belongs to whoever receives
  // the result.
  h.v = nullptr;
  return r;
}

KWO_KWDEF g_coldbl_kw[] = {
    {"COLUMN", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_NR_OFF(ColDblKw, column)},
    {"DOUBLE", TYP_LONG, 1, KWO_KWF_ZERO, KWO_NR_GIVEN(ColDblKw, double_given), KWO_NR_OFF(ColDblKw, dbl)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

int process_double(int argc, KWO_VARIABLE *argv[], char *argk, KWO_VARIABLE *p[], DblKw *kw) {
  return KWO_EzProcessKeywords(argc, argv, argk, p, &kw->given, &kw->value);
}

namespace {
// Only structures, pointers and object references are taken out of the 16 type bits; strings, for
// one, stay allowed.
constexpr uint32_t kAnyNumeric = 0xffffu & ~(KWO_EZ_TYP_MASK(TYP_STRUCT) | KWO_EZ_TYP_MASK(TYP_POINTER) |
                                              KWO_EZ_TYP_MASK(TYP_OBJREF));
}

KWO_EZ_ARG ez_in(unsigned short dims, int convert, unsigned short pre, unsigned short access, unsigned short post) {
  KWO_EZ_ARG a;
  // Zeroing matters beyond tidiness: ~EzCleanup tests to_delete, which must be null for arguments
  // that got no converted copy.
  std::memset(&a, 0, sizeof a);
  a.allowed_dims = dims;
  a.allowed_types = kAnyNumeric;
  a.access = access;
  a.convert = static_cast<unsigned short>(convert);
  a.pre = pre;
  a.post = post;
  return a;
}

KWO_EZ_ARG ez_out() {
  KWO_EZ_ARG a;
  std::memset(&a, 0, sizeof a);
  a.access = KWO_EZ_ACCESS_W;
  return a;
}

void EzCleanup::finish() {
  // Set before the cleanup call, so that an error raised inside it does not make the destructor
  // free the same copies again.
  done = true;
  KWO_EzCallCleanup(argc, argv, d);
}

EzCleanup::~EzCleanup() {
  if (done) return;
  for (int i = 0; i < argc; i++)
    if (d[i].to_delete && (d[i].to_delete->flags & VAR_TEMPORARY)) KWO_Deltmp(d[i].to_delete);
}

void wrong_len(KWO_MEMINT n, KWO_VARIABLE *v) {
  KWO_Message(KWO_M_VECTOR_WRONGLEN, MSG_LONGJMP, static_cast<int>(n), KWO_VarName(v));
  __builtin_unreachable();
}

// The old value is gone after this, even when the same variable is also an input. Wrappers
// therefore test their inputs with input_kept or held_kept after preparing the outputs.
void prepare_output(KWO_VARIABLE *v, int type) { KWO_StoreScalarZero(v, type); }

void input_kept(KWO_VARIABLE *v) {
  if (!(v->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(v, MSG_LONGJMP);
}

void held_kept(const Held &h) {
  // An owned temporary has data of its own and survives a store into the caller's variable, so
  // just the borrowed case needs the test.
  if (!h.own()) input_kept(h.v);
}

void ez_call(int argc, KWO_VARIABLE *argv[], KWO_EZ_ARG d[]) {
  KWO_EzCall(argc, argv, d);
  for (int i = 0; i < argc; i++)
    if ((d[i].access & KWO_EZ_ACCESS_R) && d[i].uargv == argv[i] && argv[i]->type == TYP_UNDEFINED)
      KWO_MessageVarError(KWO_M_UNDEFVAR, argv[i], MSG_LONGJMP);
}

void need_named(KWO_VARIABLE *v) {
  if (v->flags & (VAR_TEMPORARY | VAR_CONSTANT)) KWO_MessageVE_NOEXPR(v, MSG_LONGJMP);
}

void store_long(KWO_VARIABLE *var, KWO_LONG value) {
  KWO_ALLTYPES a;
  a.l = value;
  KWO_StoreScalar(var, TYP_LONG, &a);
}

void store_real(KWO_VARIABLE *var, int type, double value) {
  KWO_ALLTYPES a;
  // The union member written must match the type passed on. Whatever is not TYP_DOUBLE goes
  // through the float member, so type has to be FLOAT or DOUBLE.
  if (type == TYP_DOUBLE)
    a.d = value;
  else
    a.f = static_cast<float>(value);
  KWO_StoreScalar(var, type, &a);
}

void check_index(KWO_VARIABLE *idx, KWO_LONG64 lo, KWO_LONG64 hi) {
  // The order of the tests matters: value.arr may be followed only for an array, and the data may
  // be read as 64-bit integers only once the type is known. Both limits are allowed: with lo 1 and
  // hi 3, the values 1 and 3 pass while 0 and 4 fail. An empty vector passes.
  if (!(idx->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(idx, MSG_LONGJMP);
  if (idx->flags & VAR_FILE) KWO_MessageVE_NOFILE(idx, MSG_LONGJMP);
  if (idx->type != TYP_LONG64) KWO_MessageVarError(KWO_M_ISHFT_BADTYPE, idx, MSG_LONGJMP);
  const KWO_LONG64 *d = reinterpret_cast<const KWO_LONG64 *>(idx->value.arr->data);
  for (KWO_MEMINT i = 0; i < idx->value.arr->n_elts; i++)
    if (d[i] < lo || d[i] > hi) KWO_MessageVarError(KWO_M_ILLGL_SUBS, idx, MSG_LONGJMP);
}

UserFn::UserFn(KWO_VARIABLE *name_var, int argc) {
  std::memset(&rec_, 0, sizeof rec_);
  if (name_var->type != TYP_STRING || (name_var->flags & VAR_ARRAY))
    KWO_Message(KWO_M_EZ_MSG, MSG_LONGJMP, "Function name must be a scalar string");
  rec_.is_function = 1;
  // The count is fixed here and call() does not update it, so each call must pass exactly this
  // many arguments.
  rec_.argc = argc;
  rec_.name = KWO_VarGetIdent(name_var, 0);
}

const char *UserFn::name() const { return rec_.name ? rec_.name->name : ""; }

namespace {
// One array handed to a user function over a kernel's memory, followed while
// the function runs: the array's free callback marks it released.
struct WrapTrack {
  KWO_VARIABLE *var = nullptr;
  KWO_ARRAY *arr = nullptr;
  bool released = false;
};

void wrap_released(UCHAR *, KWO_ULONG64 arg) {
  // arg is the address of a WrapTrack on the stack of UserFn::call, or 0 while the array belongs
  // to no running call. The data is not freed here, because it is the kernel's.
  if (arg) reinterpret_cast<WrapTrack *>(static_cast<uintptr_t>(arg))->released = true;
}

void free_own_copy(UCHAR *data, KWO_ULONG64) { std::free(data); }

// The callback's address doubles as the mark by which is_wrap recognises arrays made by arg_wrap.
void (*const kWrapCb)(void) = reinterpret_cast<void (*)(void)>(&wrap_released);

bool is_wrap(const KWO_VARIABLE *v) {
  return v && (v->flags & VAR_ARRAY) && v->value.arr && v->value.arr->free_cb == kWrapCb;
}

// After the call: a wrapped array that left its argument variable and was not
// freed has escaped (moved into a COMMON block, a heap variable, ...); it gets
// a copy of the kernel's values of its own, since the kernel's memory goes
// away with the call.
void settle(WrapTrack &t) {
  if (!t.arr) return;
  // If the argument variable still holds the array, the caller's KWO_Deltmp disposes of it and no
  // copy is needed.
  const bool held = (t.var->flags & VAR_ARRAY) && t.var->value.arr == t.arr;
  if (held || t.released) return;
  KWO_ARRAY *a = t.arr;
  // At least one byte is requested, since malloc(0) may return null and would be taken for a
  // failure.
  void *copy = std::malloc(static_cast<size_t>(a->arr_len > 0 ? a->arr_len : 1));
  if (!copy) {
    std::fputs("out of memory detaching a user function's argument\n", stderr);
    // settle runs inside a destructor, from which no error may unwind, so the program ends here.
    std::abort();
  }
  std::memcpy(copy, a->data, static_cast<size_t>(a->arr_len));
  a->data = static_cast<UCHAR *>(copy);
  a->free_cb = reinterpret_cast<void (*)(void)>(&free_own_copy);
  // The track is about to go out of scope; the array must not keep its address.
  a->cb_arg = 0;
  t.arr = nullptr;
}
}  // namespace

void UserFn::call(int type, void *out, KWO_MEMINT n, std::initializer_list<KWO_VARIABLE *> args) {
  KWO_VARIABLE *vars[8];
  WrapTrack tracks[8];
  int k = 0;
  struct Release {
    KWO_VARIABLE **v;
    WrapTrack *t;
    int *k;
    KWO_VARIABLE *res = nullptr;
    // Runs on normal return and when an error unwinds the call. k is read through a pointer, so
    // exactly the arguments entered so far are handled.
    ~Release() {
      // The result goes first: if it took over a wrapped array, freeing it marks the track
      // released and settle makes no needless copy.
      if (res && (res->flags & VAR_TEMPORARY)) KWO_Deltmp(res);
      for (int i = *k - 1; i >= 0; i--) {
        // settle reads the argument variable, so it must come before that variable is freed.
        settle(t[i]);
        if (v[i] && (v[i]->flags & VAR_TEMPORARY)) KWO_Deltmp(v[i]);
      }
    }
  } rel{vars, tracks, &k};
  for (KWO_VARIABLE *a : args) {
    if (is_wrap(a)) {
      tracks[k].var = a;
      tracks[k].arr = a->value.arr;
      // From here on, freeing the array while the function runs reports to this track. The tracks
      // are declared before rel and so outlive its destructor.
      a->value.arr->cb_arg = static_cast<KWO_ULONG64>(reinterpret_cast<uintptr_t>(&tracks[k]));
    }
    vars[k++] = a;
  }
  rec_.argv = vars;
  rec_.result = nullptr;
  KWO_InterpCallFromSysproc(&rec_);
  KWO_VARIABLE *r = rec_.result;
  rec_.result = nullptr;
  if (!r) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "callback function returned no result");
  // Handed to the guard at once, so an error in the conversion or in the count test below still
  // frees the result.
  rel.res = r;
  if (r->type != type) {
    KWO_VARIABLE *c = KWO_VarTypeConvert(r, type);
    if (c != r) {
      if (r->flags & VAR_TEMPORARY) KWO_Deltmp(r);
      rel.res = r = c;
    }
  }
  // A scalar counts as one element, so for n = 1 a scalar and a one-element array are both
  // accepted; for n = 3 a result of two elements is an error.
  const KWO_MEMINT got = (r->flags & VAR_ARRAY) ? r->value.arr->n_elts : 1;
  if (got != n) KWO_Message(KWO_M_CBTOUSRRTN_RSLTNELTS, MSG_LONGJMP, name(), static_cast<int>(got), static_cast<int>(n));
  const void *src = (r->flags & VAR_ARRAY) ? static_cast<const void *>(r->value.arr->data)
                                           : static_cast<const void *>(&r->value);
  // The result may be the wrapped argument itself.
  std::memmove(out, src, static_cast<size_t>(n * KWO_TypeSizeFunc(static_cast<unsigned>(type))));
}

KWO_VARIABLE *arg_scalar(int type, const void *value) {
  KWO_VARIABLE *v = KWO_Gettmp();
  v->type = static_cast<UCHAR>(type);
  std::memcpy(&v->value, value, static_cast<size_t>(KWO_TypeSizeFunc(static_cast<unsigned>(type))));
  return v;
}

KWO_VARIABLE *arg_wrap(int type, void *data, KWO_MEMINT n) {
  KWO_MEMINT dims[1] = {n};
  KWO_VARIABLE *v = KWO_ImportArray(1, dims, type, static_cast<UCHAR *>(data), kWrapCb, nullptr);
  v->value.arr->flags |= KWO_A_FREECB2;
  // Zero until UserFn::call links a track, so an array freed before any call is ignored by the
  // callback.
  v->value.arr->cb_arg = 0;
  return v;
}

KWO_VARIABLE *arg_vector(int type, const void *data, KWO_MEMINT n) {
  KWO_VARIABLE *v = nullptr;
  char *d = KWO_MakeTempVector(type, n, KWO_ARR_INI_NOP, &v);
  // Being a copy, this vector shields the kernel's data from assignments in the user function, and
  // is_wrap does not match it, so it is not tracked.
  std::memcpy(d, data, static_cast<size_t>(n * KWO_TypeSizeFunc(static_cast<unsigned>(type))));
  return v;
}

}  // namespace kwo_nr

void kwo_register_numerics_routines(void) {
  // Each family adds its own table of rows; a new family has to be called from here for its
  // routines to be known to the interpreter.
  kwo_nr::register_lu();
  kwo_nr::register_chol();
  kwo_nr::register_svd();
  kwo_nr::register_eigen();
  kwo_nr::register_sparse();
  kwo_nr::register_quad();
  kwo_nr::register_spline();
  kwo_nr::register_roots();
  kwo_nr::register_solve();
  kwo_nr::register_misc();
  kwo_nr::register_grg2();
}
