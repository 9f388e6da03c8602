// FORMAT_AXIS_VALUES: the automatic tick labels of object-graphics axes for
// any values, without an axis.
#include <vector>

#include "kwo.h"
#include "kwo/axislabels.h"

namespace {

KWO_VARIABLE *format_axis_values(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc, (void)argk;
  KWO_VARIABLE *arg = argv[0];
  KWO_VARIABLE *d = KWO_VarTypeConvert(arg, TYP_DOUBLE);
  struct Release {
    KWO_VARIABLE *t, *a;
    ~Release() {
      if (t != a) KWO_Deltmp(t);
    }
  } release{d, arg};
  KWO_MEMINT n = 0;
  char *data = nullptr;
  KWO_VarGetData(d, &n, &data, 0);
  if (n > 0x7fffffff) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Number of values");
  // The formatter snaps values near zero in place: it works on a copy, so
  // a DOUBLE argument is never changed.
  const double *v = reinterpret_cast<const double *>(data);
  std::vector<double> values(v, v + n);
  KWO_VARIABLE *result = nullptr;
  KWO_AxisFormatTickValue(static_cast<int>(n), values.data(), 1, nullptr, 0, &result);
  if (!result) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Number of values");
  return result;
}

}  // namespace

void an_axis_format_init() {
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(format_axis_values), "FORMAT_AXIS_VALUES", 1, 1, 0, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}
