// JULDAY(month, day, year [, hour, minute, second]) and
// CALDAT, julian, month [, day, year, hour, minute, second]: the calendar
// conversions applied element-wise. Scalars apply to every element and the
// result has the shape of the array argument with the fewest elements.
#include <cmath>
#include <cstdint>

#include "kwo/msgcodes.h"
#include "kwo/registry.h"
#include "kwo/runtime.h"
#include "kwo/strings.h"
#include "kwo/structs.h"
#include "kwo/values.h"

namespace {

struct DoubleArg {
  KWO_VARIABLE *orig = nullptr;
  KWO_VARIABLE *conv = nullptr;
  const double *data = nullptr;
  KWO_MEMINT n = 0;
  bool array = false;
  double at(KWO_MEMINT i) const { return array ? data[i] : data[0]; }
  DoubleArg() = default;
  DoubleArg(const DoubleArg &) = delete;
  DoubleArg &operator=(const DoubleArg &) = delete;
  ~DoubleArg() {
    if (conv && conv != orig && (conv->flags & VAR_TEMPORARY)) KWO_Deltmp(conv);
  }
};

void load(DoubleArg &a, KWO_VARIABLE *v) {
  a.orig = v;
  a.conv = KWO_VarTypeConvert(v, TYP_DOUBLE);
  char *data;
  KWO_VarGetData(a.conv, &a.n, &data, 1);
  a.data = reinterpret_cast<const double *>(data);
  a.array = (a.conv->flags & VAR_ARRAY) != 0;
}

// A calendar field must be finite and within its range; it is truncated.
int32_t field(double v, double lo, double hi, const char *name) {
  if (!std::isfinite(v) || v < lo || v > hi) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, name);
  return static_cast<int32_t>(std::trunc(v));
}

KWO_VARIABLE *julday(int argc, KWO_VARIABLE *argv[], char *) {
  DoubleArg args[6];
  KWO_VARIABLE *shape = nullptr;
  for (int i = 0; i < argc; ++i) {
    load(args[i], argv[i]);
    if (args[i].array && (!shape || args[i].n < shape->value.arr->n_elts)) shape = args[i].conv;
  }
  double *out;
  KWO_VARIABLE *res;
  KWO_MEMINT n = 1;
  if (shape) {
    KWO_ARRAY *arr = shape->value.arr;
    n = arr->n_elts;
    out = reinterpret_cast<double *>(KWO_MakeTempArray(TYP_DOUBLE, arr->n_dim, arr->dim, 0, &res));
  } else {
    res = KWO_GettmpDouble(0);
    out = &res->value.d;
  }
  for (KWO_MEMINT i = 0; i < n; ++i) {
    KWO_CALDATE d;
    d.month = field(args[0].at(i), 1, 12, "Month");
    d.day = field(args[1].at(i), 1, 31, "Day");
    // The year range itself is checked by the conversion.
    d.year = field(args[2].at(i), -2147483648.0, 2147483647.0, "Julian date");
    d.hour = argc > 3 ? field(args[3].at(i), -1e9, 1e9, "Hour") : 12;
    d.minute = argc > 4 ? field(args[4].at(i), -1e9, 1e9, "Minute") : 0;
    d.second = argc > 5 ? args[5].at(i) : 0.0;
    out[i] = KWO_CalendarToJulian(&d);
  }
  return res;
}

void caldat(int argc, KWO_VARIABLE *argv[], char *) {
  DoubleArg jd;
  load(jd, argv[0]);
  const int n_out = argc - 1;
  KWO_VARIABLE *outs[6] = {};
  void *data[6] = {};
  for (int k = 0; k < n_out; ++k) {
    int type = k == 5 ? TYP_DOUBLE : TYP_LONG;
    if (jd.array) {
      KWO_ARRAY *arr = jd.conv->value.arr;
      data[k] = KWO_MakeTempArray(type, arr->n_dim, arr->dim, 0, &outs[k]);
    } else {
      outs[k] = type == TYP_DOUBLE ? KWO_GettmpDouble(0) : KWO_GettmpLong(0);
      data[k] = &outs[k]->value;
    }
  }
  for (KWO_MEMINT i = 0; i < jd.n; ++i) {
    KWO_CALDATE d;
    KWO_JulianToCalendar(jd.data[i], &d);
    const int32_t fields[5] = {d.month, d.day, d.year, d.hour, d.minute};
    for (int k = 0; k < n_out; ++k) {
      if (k == 5)
        static_cast<double *>(data[k])[i] = d.second;
      else
        static_cast<KWO_LONG *>(data[k])[i] = fields[k];
    }
  }
  // Stored last, so an output that is also the input is read whole first.
  for (int k = 0; k < n_out; ++k) KWO_VarCopy(outs[k], argv[k + 1]);
}

#define FUN(entry, name, lo, hi, fl) \
  {reinterpret_cast<KWO_SYSRTN_GENERIC>(entry), name, lo, hi, (fl) | KWO_SYSFUN_DEF_F_BUILTIN, nullptr}
KWO_SYSFUN_DEF2 cal_functions[] = {
    FUN(julday, "JULDAY", 3, 6, 0),
};
KWO_SYSFUN_DEF2 cal_procedures[] = {
    FUN(caldat, "CALDAT", 2, 7, 0),
};
#undef FUN

}  // namespace

extern "C" void kwo_register_calendar_routines(void) {
  KWO_SysRtnAdd(cal_functions, 1, 1);
  KWO_SysRtnAdd(cal_procedures, 0, 1);
}
