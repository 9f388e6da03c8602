// The language's way into the cartographic library: MAP_PROJ_GCTP_FORINIT,
// MAP_PROJ_GCTP_REVINIT and the MERU_GCTP_* routines, over the two transform
// tables, the current code of each direction and the error hook that keeps
// the library's last report.
#include <cstring>
#include <string>

#include "gctp/gctp.h"
#include "kwo.h"
#include "kwo/mapproj.h"

namespace {

using namespace kwo::gctp;

// Lets the interpreter and other C++ code set up and run map projections held in two function
// tables, one per direction. An init call has the library fill the slot of a projection code and,
// on success, makes that code current for the direction. Transform calls then fetch the function
// by direction and code and apply it to arrays or to one point. A nonzero code therefore needs an
// init in the same direction first. The tables, the current codes and the last report are shared
// by all callers.
constexpr int kTableSize = 102;
// Compared as unsigned, so negative codes fail the same test: -1 turns into 4294967295.
constexpr unsigned kMaxCode = 100;
ForwardFn g_table[2][kTableSize];  // [0] forward, [1] inverse
// Code 0 means no projection, and the transforms then copy their input.
int32_t g_current[2] = {0, 0};

struct HookRecord {
  bool flag = false;
  std::string message, routine;
} g_report;

// Copies both texts, since a reporter may pass a local buffer, as GctpStatePlaneLookup does. A
// later report replaces an earlier one.
void glue_hook(const char *message, const char *routine) {
  g_report.flag = true;
  g_report.message = message;
  g_report.routine = routine;
}

int msg_code(const char *name) { return KWO_MessageNameToCode(nullptr, name); }

void bad_code(int code) { KWO_Message(msg_code("KWO_M_GCTP_BADPROJ"), MSG_LONGJMP, code); }

// Deletes the variable it holds on leaving the scope; setting v to null gives up that duty.
struct TmpGuard {
  KWO_VARIABLE *v = nullptr;
  ~TmpGuard() {
    if (v) KWO_Deltmp(v);
  }
};

// DOUBLE view of a numeric argument; the guard frees a conversion temporary.
const double *double_data(KWO_VARIABLE *v, KWO_MEMINT *n, TmpGuard &guard) {
  KWO_VARIABLE *d = KWO_CvtDbl(1, &v);
  if (d != v) guard.v = d;
  char *data = nullptr;
  KWO_VarGetData(d, n, &data, 1);
  return reinterpret_cast<const double *>(data);
}

// The transform of `code` in a direction, after the checks every caller makes.
ForwardFn slot_for(int code, int dir) {
  if (static_cast<unsigned>(code) > kMaxCode) {
    bad_code(code);
    return nullptr;
  }
  ForwardFn fn = g_table[dir][code];
  // An empty slot under a nonzero code means that no init has filled it for this direction. Code 0
  // may return null, so callers must handle it before calling the result.
  if (code != 0 && !fn) KWO_Message(msg_code("KWO_M_GCTP_BADINIT"), MSG_LONGJMP, code);
  return fn;
}

struct TransKw {
  int free_required;
  KWO_LONG system;
};

KWO_KWDEF g_trans_kw[] = {
    {"SYSTEM", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, reinterpret_cast<char *>(offsetof(TransKw, system))},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Projects the first two arguments pairwise into the last two and returns the number of points
// that failed.
KWO_VARIABLE *gctp_trans(int argc, KWO_VARIABLE *argv[], char *argk, int dir) {
  TransKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[4] = {nullptr, nullptr, nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_trans_kw, pargs, 1, &kw);
  if (kw.free_required) KWO_KWFree();
  // The outputs must be variables the caller can read afterwards, so expressions and constants are
  // refused before any work is done.
  for (int i = 2; i < 4; i++)
    if (pargs[i]->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVarError(KWO_M_NOEXPR, pargs[i], MSG_LONGJMP);
  TmpGuard g0, g1;
  KWO_MEMINT n0 = 0, n1 = 0;
  const double *in0 = double_data(pargs[0], &n0, g0);
  const double *in1 = double_data(pargs[1], &n1, g1);
  // Inputs of unequal length are cut to the shorter: 3 and 5 elements give 3 results.
  const KWO_MEMINT n = n0 < n1 ? n0 : n1;
  // SYSTEM=0 acts like a missing keyword and selects the current projection.
  const int code = kw.system != 0 ? kw.system : g_current[dir];
  ForwardFn fn = slot_for(code, dir);
  KWO_VARIABLE *vo0 = nullptr, *vo1 = nullptr;
  auto *o0 = reinterpret_cast<double *>(KWO_MakeTempVector(TYP_DOUBLE, n, 0, &vo0));
  TmpGuard go0{vo0};
  auto *o1 = reinterpret_cast<double *>(KWO_MakeTempVector(TYP_DOUBLE, n, 0, &vo1));
  TmpGuard go1{vo1};
  const double nan = KWO_SysvValuesGetDouble(1);
  KWO_LONG failed = 0;
  for (KWO_MEMINT i = 0; i < n; i++) {
    double a = in0[i], b = in1[i];
    if (code == 0) {
      o0[i] = a;
      o1[i] = b;
      continue;
    }
    // Only the forward direction has a latitude in b; in the inverse it is a plane coordinate and
    // must not be limited.
    if (dir == 0) {
      if (b > kHalfPi) b = kHalfPi;
      if (b < -kHalfPi) b = -kHalfPi;
    }
    if (fn(a, b, &o0[i], &o1[i]) != 0) {
      // Both outputs are overwritten, so a member that failed halfway leaves no partial result.
      o0[i] = o1[i] = nan;
      failed++;
    }
  }
  KWO_VarCopy(vo0, pargs[2]);
  go0.v = nullptr;
  KWO_VarCopy(vo1, pargs[3]);
  go1.v = nullptr;
  return KWO_GettmpLong(failed);
}

KWO_VARIABLE *meru_for_trans(int argc, KWO_VARIABLE *argv[], char *argk) { return gctp_trans(argc, argv, argk, 0); }
KWO_VARIABLE *meru_rev_trans(int argc, KWO_VARIABLE *argv[], char *argk) { return gctp_trans(argc, argv, argk, 1); }
KWO_VARIABLE *meru_for_init(int argc, KWO_VARIABLE *argv[], char *) {
  return KWO_GettmpLong(KWO_MapGctpInit(argc, argv, 1, 0));
}
KWO_VARIABLE *meru_rev_init(int argc, KWO_VARIABLE *argv[], char *) {
  return KWO_GettmpLong(KWO_MapGctpInit(argc, argv, 0, 0));
}
void gctp_forinit(int argc, KWO_VARIABLE *argv[], char *) { KWO_MapGctpInit(argc, argv, 1, 1); }
void gctp_revinit(int argc, KWO_VARIABLE *argv[], char *) { KWO_MapGctpInit(argc, argv, 0, 1); }

}  // namespace

extern "C" {

// Arguments are code, zone, parameters and spheroid, in that order. With report set, errors are
// raised as messages; without it the caller has to look at the returned status, where 0 is success
// and -1 a code out of range.
int KWO_MapGctpInit(int argc, KWO_VARIABLE *argv[], int forward, int report) {
  (void)argc;
  const KWO_LONG code = KWO_LongScalar(argv[0]);
  const KWO_LONG zone = KWO_LongScalar(argv[1]);
  const KWO_LONG spheroid = KWO_LongScalar(argv[3]);
  // Parameters the caller leaves out stay 0, and elements past the sixteenth are ignored.
  double parms[16] = {0};
  {
    // The inner block frees a conversion temporary before the messages below can jump out.
    TmpGuard g;
    KWO_MEMINT n = 0;
    const double *p = double_data(argv[2], &n, g);
    for (KWO_MEMINT i = 0; i < n && i < 16; i++) parms[i] = p[i];
  }
  GctpSetErrorHook(glue_hook);
  // Clears the report of an earlier call, which would otherwise be raised as an error of this one.
  g_report.flag = false;
  int32_t status = 0;
  const int dir = forward ? 0 : 1;
  if (static_cast<unsigned>(code) > kMaxCode) {
    status = -1;
    if (report) bad_code(code);
  } else if (code != 0) {
    if (forward)
      GctpForInit(code, zone, parms, spheroid, nullptr, nullptr, &status, g_table[0]);
    else
      GctpInvInit(code, zone, parms, spheroid, nullptr, nullptr, &status, g_table[1]);
  }
  if (g_report.flag && report)
    KWO_Message(msg_code("KWO_M_GCTP_ERROR"), MSG_LONGJMP, g_report.message.c_str(), g_report.routine.c_str());
  // After a failure the previous projection stays current. Code 0 skips the library and gets here
  // with status 0, which switches the direction back to plain copying.
  if (status == 0) g_current[dir] = code;
  return status;
}

// Returns 1 for success and 0 for failure, the reverse of the status of the table functions.
int KWO_MapGctpTransform(double x, double y, double *out_x, double *out_y, int code, int inverse) {
  const int dir = inverse ? 1 : 0;
  if (code == 0) code = g_current[dir];
  if (code == 0) {
    *out_x = x;
    *out_y = y;
    return 1;
  }
  ForwardFn fn = slot_for(code, dir);
  return fn(x, y, out_x, out_y) == 0 ? 1 : 0;
}

void kwo_register_mapproj_point_routines(void);
void kwo_register_mapproj_clip_routines(void);

void kwo_register_mapproj_routines(void) {
  kwo_register_mapproj_point_routines();
  kwo_register_mapproj_clip_routines();
  // Set on the two transform functions, which accept SYSTEM; the init routines take positional
  // arguments only.
  constexpr int K = KWO_SYSFUN_DEF_F_KEYWORDS;
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(meru_for_init), "MERU_GCTP_FOR_INIT", 4, 4, 0, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(meru_for_trans), "MERU_GCTP_FOR_TRANS", 4, 4, K, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(meru_rev_init), "MERU_GCTP_REV_INIT", 4, 4, 0, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(meru_rev_trans), "MERU_GCTP_REV_TRANS", 4, 4, K, 0},
  };
  static KWO_SYSFUN_DEF2 procedures[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(gctp_forinit), "MAP_PROJ_GCTP_FORINIT", 4, 4, 0, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(gctp_revinit), "MAP_PROJ_GCTP_REVINIT", 4, 4, 0, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
  KWO_SysRtnAdd(procedures, 0, sizeof procedures / sizeof procedures[0]);
}

}  // extern "C"
