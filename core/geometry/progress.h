// Progress reports of the long mesh routines: a function of the language
// named by PROGRESS_CALLBACK and/or a method of PROGRESS_OBJECT named by
// PROGRESS_METHOD, called with the percent done (and USERDATA); a result of 0
// asks the routine to stop.
#ifndef KWO_GEOMETRY_PROGRESS_H
#define KWO_GEOMETRY_PROGRESS_H

#include <string>

#include "geometry/geometry_int.h"

namespace kwo_geometry {

inline void scalar_only(KWO_VARIABLE *v) {
  if (v->flags & (VAR_ARRAY | VAR_FILE | VAR_STRUCT)) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
}

inline std::string string_kw(KWO_VARIABLE *v) {
  scalar_only(v);
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  return v->value.str.slen ? std::string(v->value.str.s, static_cast<size_t>(v->value.str.slen)) : std::string();
}

struct ProgressCall {
  KWO_CALL_RECORD rec{};
  bool fn = false;
  KWO_HVID obj = 0;
  std::string method;
  bool has_method = false;
  KWO_VARIABLE *userdata = nullptr;
  int percent = 5;
  int last = -1;

  // Reads the progress keywords (any of them may be null).
  void setup(KWO_VARIABLE *callback, KWO_VARIABLE *pct, KWO_VARIABLE *object, KWO_VARIABLE *meth, KWO_VARIABLE *ud) {
    if (callback) {
      const std::string name = string_kw(callback);
      fn = true;
      rec.is_function = 1;
      rec.name = KWO_IdentHash(name.c_str(), 0, KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr);
    }
    if (pct) {
      scalar_only(pct);
      percent = KWO_LongScalar(pct);
      if (percent < 1 || percent > 100) KWO_Message(KWO_M_KEYWORD_BADVAL, MSG_LONGJMP, "PROGRESS_PERCENT");
    }
    if ((object != nullptr) != (meth != nullptr))
      KWO_Message(KWO_M_CLIP_REQKEYWORD, MSG_LONGJMP, "PROGRESS_OBJECT", "PROGRESS_METHOD");
    if (object) {
      scalar_only(object);
      if (object->type != TYP_OBJREF) KWO_MessageVE_REQOBJREF(object, MSG_LONGJMP);
      method = string_kw(meth);
      obj = object->value.hvid;
      has_method = obj != 0;
    }
    userdata = ud;
  }
  bool any() const { return fn || has_method; }

  // Calls the function (or the method) with pct; answers its result as LONG
  // when asked for (1 when there is none).
  KWO_LONG call(bool method_call, int pct, bool want) {
    TmpGuard arg{KWO_GettmpLong(pct)};
    KWO_VARIABLE *argv[2] = {arg.v, userdata};
    char argk[] = "\0USERDATA";
    const int argc = userdata ? 2 : 1;
    KWO_VARIABLE *res = nullptr;
    if (method_call) {
      KWO_ObjCallMethodByString(method.c_str(), obj, &res, argc, argv, userdata ? argk : nullptr);
    } else {
      KWO_CALL_RECORD r = rec;
      r.argc = argc;
      r.argv = argv;
      r.argk = userdata ? argk : nullptr;
      r.result = nullptr;
      KWO_InterpCallFromSysproc(&r);
      rec.routine = r.routine;
      res = r.result;
    }
    last = pct;
    if (!res) return 1;
    KWO_LONG v = 1;
    const bool temp = (res->flags & VAR_TEMPORARY) != 0;
    if (want) {
      try {
        v = KWO_LongScalar(res);
      } catch (...) {
        if (temp) KWO_Deltmp(res);
        throw;
      }
    }
    if (temp) KWO_Deltmp(res);
    return v;
  }

  // The closing report of 100 when it was not sent yet.
  void finish() {
    if (fn && last != 100) call(false, 100, false);
    if (has_method && last != 100) call(true, 100, false);
  }
};

}  // namespace kwo_geometry

#endif
