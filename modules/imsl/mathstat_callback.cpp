// Calling user functions back from inside a layer call: the call records,
// the arguments handed over, the results taken back, and the end of a
// guarded call that failed.
#include <cmath>
#include <cstring>

#include "mathstat.h"

namespace kwo_imsl {

CallbackContext *CallbackContext::current = nullptr;

void mathstat_callback_failed() {
  imsl_e1psh(" ");
  imsl_e1pop(" ");
  imsls_e1psh(" ");
  imsls_e1pop(" ");
  mathstat_abandon();
}

bool mathstat_set_slot(Args &a, int i, KWO_IDENT **slot) {
  if (!a.present(i)) return false;
  KWO_VARIABLE *v = a.variable(i);
  if (v->type != TYP_STRING || (v->flags & VAR_NOT_SCALAR) || v->value.str.slen <= 0) return false;
  *slot = KWO_IdentHash(v->value.str.s, 0, KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr);
  return true;
}

namespace {

// Temporaries one callback owns, freed however it ends.
struct Temps {
  KWO_VARIABLE *v[3] = {};
  ~Temps() {
    for (KWO_VARIABLE *t : v)
      if (t && (t->flags & VAR_TEMPORARY)) KWO_Deltmp(t);
  }
};

KWO_VARIABLE *call(int which, KWO_VARIABLE **args, int argc = 1) {
  CallbackContext *ctx = CallbackContext::current;
  KWO_CALL_RECORD rec{};
  rec.is_function = 1;
  rec.argc = argc;
  rec.name = ctx->ids[which];
  rec.routine = ctx->routines[which];
  rec.argv = args;
  KWO_InterpCallFromSysproc(&rec);
  ctx->routines[which] = rec.routine;
  return rec.result;
}

KWO_VARIABLE *scalar_temp(int type, const void *x) {
  if (type == TYP_LONG64) return KWO_GettmpLong64(*static_cast<const KWO_LONG64 *>(x));
  return type == TYP_DOUBLE ? KWO_GettmpDouble(*static_cast<const double *>(x))
                            : KWO_GettmpFloat(*static_cast<const float *>(x));
}

}  // namespace

double mathstat_call_scalar(int which, int type, const void *x) {
  Temps t;
  t.v[0] = scalar_temp(type, x);
  t.v[1] = call(which, &t.v[0]);
  if (!t.v[1]) KWO_MessageFromBlock(mathstat_msg_block, M_WRGNUMELEM, MSG_LONGJMP);
  return KWO_DoubleScalar(t.v[1]);
}

double mathstat_call_scalar2(int which, int type, const void *x, const void *y) {
  Temps t;
  t.v[0] = scalar_temp(type, x);
  t.v[1] = scalar_temp(type, y);
  t.v[2] = call(which, t.v, 2);
  if (!t.v[2]) KWO_MessageFromBlock(mathstat_msg_block, M_WRGNUMELEM, MSG_LONGJMP);
  return KWO_DoubleScalar(t.v[2]);
}

double mathstat_call_side(int which, int type, KWO_LONG64 side, const void *x, const void *y) {
  Temps t;
  KWO_VARIABLE *args[3] = {KWO_GettmpLong64(side), nullptr, nullptr};
  Temps s;  // the side cell
  s.v[0] = args[0];
  t.v[0] = args[1] = scalar_temp(type, x);
  t.v[1] = args[2] = scalar_temp(type, y);
  t.v[2] = call(which, args, 3);
  if (!t.v[2]) KWO_MessageFromBlock(mathstat_msg_block, M_WRGNUMELEM, MSG_LONGJMP);
  return KWO_DoubleScalar(t.v[2]);
}

void mathstat_call_vector(int which, int type, const void *x, KWO_MEMINT n, void *out, KWO_MEMINT n_out) {
  Temps t;
  const size_t esz = static_cast<size_t>(KWO_TypeSizeFunc(static_cast<unsigned>(type)));
  // The function gets a copy of x: whatever it keeps of its argument never
  // points into the layer's memory.
  char *d = KWO_MakeTempVector(type, n, KWO_ARR_INI_NOP, &t.v[0]);
  std::memcpy(d, x, esz * static_cast<size_t>(n));
  t.v[1] = call(which, &t.v[0]);
  if (!t.v[1]) KWO_MessageFromBlock(mathstat_msg_block, M_WRGNUMELEM, MSG_LONGJMP);
  KWO_VARIABLE *r = t.v[1];
  if (r->type != type) {
    KWO_VARIABLE *c = KWO_VarTypeConvert(r, type);
    if (c != r) t.v[2] = r = c;
  }
  KWO_MEMINT count = 0;
  char *data = nullptr;
  KWO_VarGetData(r, &count, &data, 1);
  if (count != n_out) KWO_MessageFromBlock(mathstat_msg_block, M_WRGNUMELEM, MSG_LONGJMP);
  std::memcpy(out, data, esz * static_cast<size_t>(n_out));
}

}  // namespace kwo_imsl
