// LSODE: advances the state Y of dy/dt = f(t, y) from X to X + H with the
// LSODAR integrator, calling the user's derivative function (and, with
// PARTIAL, the Jacobian function) back through the interpreter.
//
// Every call keeps its own integrator and callback records, so a derivative
// function may call LSODE itself. The integration runs in a buffer the call
// owns; Y receives the state at the end. A callback that reassigns Y (a
// COMMON variable, say) therefore cannot pull the integrator's storage away.
#include <algorithm>
#include <climits>
#include <cstring>

#include "lsode.h"

namespace kwo_lapack {
namespace {

using ode::ode_int;

struct Kw {
  int kw_free;
  int partial_given;
  KWO_VARIABLE *atol;
  KWO_STRING partial;
  KWO_LONG quiet;
  double rtol;
};

KWO_KWDEF keywords[] = {
    {"ATOL", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(Kw, atol)},
    {"PARTIAL", TYP_STRING, 1, KWO_KWF_ZERO, KWO_KW_GIVEN2(Kw, partial_given), KWO_KW_OFFSETOF2(Kw, partial)},
    {"QUIET", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(Kw, quiet)},
    {"RTOL", TYP_DOUBLE, 1, 0, nullptr, KWO_KW_OFFSETOF2(Kw, rtol)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// A temporary freed when the scope ends, however it ends.
struct Temp {
  KWO_VARIABLE *v = nullptr;
  Temp() = default;
  explicit Temp(KWO_VARIABLE *t) : v(t) {}
  Temp(const Temp &) = delete;
  Temp &operator=(const Temp &) = delete;
  ~Temp() { reset(); }
  void reset() {
    if (v && (v->flags & VAR_TEMPORARY)) KWO_Deltmp(v);
    v = nullptr;
  }
};

// The user functions of one LSODE call.
struct OdeCall {
  KWO_CALL_RECORD deriv{};
  KWO_CALL_RECORD jac{};
};

// A call record for the function named by v, called with two arguments.
void ode_callback_init(KWO_VARIABLE *v, KWO_CALL_RECORD *rec) {
  KWO_STRING *s = KWO_VarGet1EltStringDesc(v, nullptr, 0);
  if (s->slen == 0) KWO_MessageVarError(KWO_M_NULLSTR, v, MSG_LONGJMP);
  if (s->slen > 1000) {
    char text[1949];
    KWO_StrBase_strbcopy(text, s->s, sizeof text);
    KWO_Message(KWO_M_STRING_TOO_LONG, MSG_LONGJMP, text);
  }
  std::memset(rec, 0, sizeof *rec);
  rec->is_function = 1;
  rec->argc = 2;
  rec->name = KWO_IdentHash(s->s, s->slen, 1, MSG_LONGJMP, nullptr);
}

// The integrator's vector lent to a callback as an array laid over it. The
// array reports its release here; one that outlives the callback (moved into
// a lasting value by TEMPORARY or PTR_NEW(/NO_COPY), say) receives a copy of
// its own, made ready beforehand, and so never points at the integrator's
// memory once the callback has returned.
struct Lent {
  KWO_VARIABLE *var = nullptr;
  KWO_ARRAY *array = nullptr;
  UCHAR *spare = nullptr;
  bool freed = false;

  static void released(UCHAR *data, KWO_ULONG64 arg) {
    if (arg)
      reinterpret_cast<Lent *>(arg)->freed = true;
    else
      KWO_MemFreeQuiet(data);  // a copy made for an escaped array
  }
  Lent(double *y, ode_int neq) {
    const KWO_MEMINT dim = neq;
    spare = static_cast<UCHAR *>(KWO_MemAlloc(sizeof(double) * static_cast<size_t>(neq), "LSODE", MSG_LONGJMP));
    var = KWO_ImportArray(1, &dim, TYP_DOUBLE, reinterpret_cast<UCHAR *>(y), nullptr, nullptr);
    array = var->value.arr;
    array->flags |= KWO_A_FREECB2;
    array->free_cb = reinterpret_cast<void (*)(void)>(&Lent::released);
    array->cb_arg = reinterpret_cast<KWO_ULONG64>(this);
  }
  Lent(const Lent &) = delete;
  Lent &operator=(const Lent &) = delete;
  ~Lent() {
    if (var && (var->flags & VAR_TEMPORARY)) KWO_Deltmp(var);
    if (!freed) {
      std::memcpy(spare, array->data, static_cast<size_t>(array->arr_len));
      array->data = spare;
      array->cb_arg = 0;
      spare = nullptr;
    }
    if (spare) KWO_MemFreeQuiet(spare);
  }
};

// Calls rec's function as F(t, y) and copies its `expected` values, as
// DOUBLE, to dest. y is handed over without copying (see Lent).
void ode_callback(KWO_CALL_RECORD *rec, double t, double *y, ode_int neq, double *dest, ode_int expected) {
  KWO_VARIABLE time{};
  time.type = TYP_DOUBLE;
  time.flags = VAR_CONSTANT;
  time.value.d = t;
  Lent state(y, neq);
  KWO_VARIABLE *args[2] = {&time, state.var};
  rec->argv = args;
  rec->result = nullptr;
  KWO_InterpCallFromSysproc(rec);
  rec->argv = nullptr;
  KWO_VARIABLE *r = rec->result;
  rec->result = nullptr;
  if (!r) KWO_Message(KWO_M_INTERR, MSG_LONGJMP, "callback function returned no result");
  // The result is freed here unless it is one of the arguments.
  Temp result(r == state.var || r == &time ? nullptr : r);
  Temp converted;
  if (r->type != TYP_DOUBLE) {
    KWO_VARIABLE *c = KWO_VarTypeConvert(r, TYP_DOUBLE);
    if (c != r) converted.v = c;
    r = c;
  }
  KWO_MEMINT n = 0;
  char *data = nullptr;
  KWO_VarGetData(r, &n, &data, 0);
  if (n != expected)
    KWO_Message(KWO_M_CBTOUSRRTN_RSLTNELTS, MSG_LONGJMP, rec->name ? rec->name->name : "",
                static_cast<int>(std::min<KWO_MEMINT>(n, INT_MAX)),
                static_cast<int>(std::min<KWO_MEMINT>(expected, INT_MAX)));
  std::memmove(dest, data, sizeof(double) * static_cast<size_t>(n));
}

void ode_f(void *ctx, ode_int neq, double t, double *y, double *dydt) {
  ode_callback(&static_cast<OdeCall *>(ctx)->deriv, t, y, neq, dydt, neq);
}

// The user's Jacobian holds df_i/dy_j at i*neq + j; the integrator wants it
// at i + j*neq.
void ode_jac(void *ctx, ode_int neq, double t, double *y, ode_int, ode_int, double *jm, ode_int) {
  ode_callback(&static_cast<OdeCall *>(ctx)->jac, t, y, neq, jm, neq * neq);
  for (ode_int i = 0; i < neq; i++)
    for (ode_int k = 0; k < i; k++) std::swap(jm[i * neq + k], jm[k * neq + i]);
}

bool is_named(const KWO_VARIABLE *v) { return !(v->flags & (VAR_CONSTANT | VAR_TEMPORARY)); }

}  // namespace

KWO_VARIABLE *lsode(int argc, KWO_VARIABLE *argv[], char *argk) {
  Kw kw{};
  kw.rtol = 1e-7;
  kw.quiet = 0;
  double atol_scalar = 1e-7;
  KWO_VARIABLE *a[5] = {};
  KWO_KWProcessByOffset(argc, argv, argk, keywords, a, 1, &kw);
  KWO_KWFreeGuard kw_guard{&kw.kw_free};

  KWO_VARIABLE *yv = a[0];
  if (!(yv->flags & VAR_ARRAY)) KWO_MessageVE_NOTARRAY(yv, MSG_LONGJMP);
  if (!is_named(yv)) KWO_MessageVE_NOEXPR(yv, MSG_LONGJMP);
  const bool y_double = yv->type == TYP_DOUBLE;
  KWO_MEMINT y_dims[KWO_MAX_ARRAY_DIM];
  const int y_ndim = yv->value.arr->n_dim;
  std::memcpy(y_dims, yv->value.arr->dim, sizeof y_dims);
  KWO_VARIABLE *yd = KWO_VarTypeConvert(yv, TYP_DOUBLE);
  Temp yd_guard(yd != yv ? yd : nullptr);
  const ode_int neq = yd->value.arr->n_elts;

  double t = KWO_DoubleScalar(a[1]);
  const double tout = t + KWO_DoubleScalar(a[2]);

  OdeCall call;
  ode_callback_init(a[3], &call.deriv);
  ode::OdeRoutines routines;
  routines.ctx = &call;
  routines.f = ode_f;
  ode_int jt = 2;
  if (kw.partial_given) {
    Temp name(KWO_StrToSTRING(kw.partial.slen ? kw.partial.s : ""));
    ode_callback_init(name.v, &call.jac);
    routines.jac = ode_jac;
    jt = 1;
  }

  ode_int itol = 1;
  Temp atol_guard;
  const double *atol_vector = nullptr;
  if (kw.atol) {
    KWO_VARIABLE *av = KWO_VarTypeConvert(kw.atol, TYP_DOUBLE);
    if (av != kw.atol) atol_guard.v = av;
    if (av->flags & VAR_ARRAY) {
      const KWO_MEMINT na = av->value.arr->n_elts;
      if (na >= neq) {
        itol = 2;
        atol_vector = reinterpret_cast<const double *>(av->value.arr->data);
      } else if (na == 1) {
        atol_scalar = reinterpret_cast<const double *>(av->value.arr->data)[0];
      } else {
        KWO_Message(KWO_M_VECTOR_WRONGLEN, MSG_LONGJMP, static_cast<int>(std::min<ode_int>(neq, INT_MAX)), "ATOL");
      }
    } else {
      atol_scalar = av->value.d;
    }
  }

  KWO_VARIABLE *status = a[4];
  if (status && !is_named(status)) KWO_MessageVE_NOEXPR(status, MSG_LONGJMP);

  // One scratch block: the work arrays, then the call's own state vector and
  // per-component absolute tolerances.
  const ode_int lrw = std::max(22 + neq * (neq + 9), 20 + 16 * neq);
  const ode_int liw = 20 + neq;
  const ode_int natol = itol == 2 ? neq : 0;
  KWO_VARIABLE *scratch_var = nullptr;
  char *scratch = KWO_GetScratch(&scratch_var, 1, (lrw + liw + neq + natol) * 8);
  Temp scratch_guard(scratch_var);
  double *rwork = reinterpret_cast<double *>(scratch);
  ode_int *iwork = reinterpret_cast<ode_int *>(scratch + lrw * 8);
  double *y = reinterpret_cast<double *>(scratch + (lrw + liw) * 8);
  double *atol_copy = y + neq;
  std::memset(scratch, 0, static_cast<size_t>(lrw + liw) * 8);
  std::memcpy(y, yd->value.arr->data, sizeof(double) * static_cast<size_t>(neq));
  if (natol) std::memcpy(atol_copy, atol_vector, sizeof(double) * static_cast<size_t>(neq));
  const double *atol = natol ? atol_copy : &atol_scalar;
  yd_guard.reset();
  atol_guard.reset();
  // Status is set only once Y and ATOL have been copied: a Status that
  // names one of them gives up its values when stored into.
  if (status) {
    KWO_ALLTYPES v{};
    v.l = -1;
    KWO_StoreScalar(status, TYP_LONG, &v);
  }

  // Y receives the state when it is still the DOUBLE array of neq elements
  // it was; answers whether it did.
  auto deliver_to_y = [&]() {
    if (!y_double || yv->type != TYP_DOUBLE || !(yv->flags & VAR_ARRAY) || yv->value.arr->n_elts != neq) return false;
    std::memcpy(yv->value.arr->data, y, sizeof(double) * static_cast<size_t>(neq));
    return true;
  };

  ode::Lsodar integrator(routines);
  ode_int istate = 1;
  const double rtol = kw.rtol;
  try {
    integrator.run(neq, y, &t, tout, itol, &rtol, atol, 1, &istate, 0, rwork, lrw, iwork, liw, jt, 0, nullptr,
                   kw.quiet);
  } catch (...) {
    deliver_to_y();
    throw;
  }
  if (status) {
    KWO_ALLTYPES v{};
    v.l = static_cast<KWO_LONG>(istate);
    KWO_StoreScalar(status, TYP_LONG, &v);
  }
  if (deliver_to_y()) return yv;
  KWO_VARIABLE *result = nullptr;
  double *out = reinterpret_cast<double *>(KWO_MakeTempArray(TYP_DOUBLE, y_ndim, y_dims, 1, &result));
  std::memcpy(out, y, sizeof(double) * static_cast<size_t>(neq));
  return result;
}

}  // namespace kwo_lapack
