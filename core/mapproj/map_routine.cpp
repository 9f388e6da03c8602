// MAP_PROJ_FORWARD and MAP_PROJ_INVERSE: arrays of points through the map
// record (!MAP or a MAP_STRUCTURE copy), split over the thread pool for the
// built-in projections 1 to 19.
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kwo.h"
#include "kwo/mapproj.h"
#include "map_transform.h"

namespace {

using kwo::mapproj::MapParams;
using namespace kwo::mapproj;

// Releases one temporary variable at scope exit. Code that hands the variable on, or finds it was
// not a temporary, sets v back to null first so that the destructor leaves it alone.
struct TmpGuard {
  KWO_VARIABLE *v = nullptr;
  ~TmpGuard() {
    if (v) KWO_Deltmp(v);
  }
};

// Shared by both keyword tables. The inverse table fills only map_structure, radians and the
// thread pool part, so map_proj zeroes the whole struct first and the other fields read as absent
// there.
struct ProjKw {
  int free_required;
  KWO_VARIABLE *connectivity;
  KWO_LONG fill;
  KWO_VARIABLE *map_structure;
  KWO_VARIABLE *polygons;
  KWO_VARIABLE *polylines;
  KWO_LONG radians;
  KWO_TPOOL_PARAMS tp;
};

// The table stores each field's offset in ProjKw disguised as a pointer. KWO_KWProcessByOffset
// gets the address of the caller's own ProjKw, so no static storage holds keyword values between
// calls.
#define PK(f) reinterpret_cast<char *>(offsetof(ProjKw, f))
KWO_KWDEF g_forward_kw[] = {
    {"CONNECTIVITY", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, PK(connectivity)},
    {"FILL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, PK(fill)},
    {"MAP_STRUCTURE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, PK(map_structure)},
    {"POLYGONS", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, PK(polygons)},
    {"POLYLINES", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, PK(polylines)},
    {"RADIANS", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, PK(radians)},
    KWO_KW_TPOOL_ENTRIES(ProjKw),
    {nullptr, 0, 0, 0, nullptr, nullptr}};
KWO_KWDEF g_inverse_kw[] = {
    {"MAP_STRUCTURE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, PK(map_structure)},
    {"RADIANS", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, PK(radians)},
    KWO_KW_TPOOL_ENTRIES(ProjKw),
    {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef PK

// Indexed by MapTag, so the order here must follow the enum exactly: field() stores the offset of
// name t in slot t, and a swapped pair would read the wrong tag without any error.
const char *const kMapTagNames[MAP_TAG_COUNT] = {"PROJECTION", "SIMPLE", "FILL_METHOD", "UP_NAME", "P0LAT", "U0", "V0", "SINO", "COSO", "ROTATION", "SINR", "COSR", "A", "E2", "UV", "POLE", "LL_BOX", "SEGMENT_LENGTH", "P", "PIPELINE"};

// A field of a "!MAP" record. The record is read for every point that map
// axes convert, so the tag offsets are found once per definition.
char *field(KWO_STRUCTDEF *def, char *data, MapTag tag) {
  // A cache of one definition. Calls that alternate between two definitions look all the names up
  // again at each change.
  static KWO_STRUCTDEF *cached_def = nullptr;
  static KWO_MEMINT offsets[MAP_TAG_COUNT];
  if (def != cached_def) {
    for (int t = 0; t < MAP_TAG_COUNT; ++t) offsets[t] = KWO_StructTagInfoByName(def, kMapTagNames[t], MSG_LONGJMP, nullptr);
    cached_def = def;
  }
  return data + offsets[tag];
}

// Copied bytewise, so the tag's address in the record needs no particular alignment.
double dfield(KWO_STRUCTDEF *def, char *data, MapTag tag) {
  double v;
  std::memcpy(&v, field(def, data, tag), sizeof v);
  return v;
}

// Takes a snapshot of the record. The transforms then work from m alone, which lets several
// workers share it while the record itself stays with the calling thread.
void read_params(KWO_STRUCTDEF *def, char *data, MapParams &m) {
  KWO_LONG l;
  std::memcpy(&l, field(def, data, MAP_PROJECTION), sizeof l);
  m.projection = l;
  std::memcpy(&l, field(def, data, MAP_SIMPLE), sizeof l);
  m.simple = l;
  m.p0lat = dfield(def, data, MAP_P0LAT);
  m.u0 = dfield(def, data, MAP_U0);
  m.v0 = dfield(def, data, MAP_V0);
  m.sino = dfield(def, data, MAP_SINO);
  m.coso = dfield(def, data, MAP_COSO);
  m.rotation = dfield(def, data, MAP_ROTATION);
  m.sinr = dfield(def, data, MAP_SINR);
  m.cosr = dfield(def, data, MAP_COSR);
  m.a = dfield(def, data, MAP_A);
  m.e2 = dfield(def, data, MAP_E2);
  // The three array tags are copied by the size of the MapParams members, so those members must
  // have the same length and element type as the tags in the record.
  std::memcpy(m.pole, field(def, data, MAP_POLE), sizeof m.pole);
  std::memcpy(m.ll_box, field(def, data, MAP_LL_BOX), sizeof m.ll_box);
  std::memcpy(m.p, field(def, data, MAP_P), sizeof m.p);
}

// A parameter as a LONG argument: truncated toward zero, NaN and values
// beyond the LONG range saturated (a zone or spheroid the library refuses).
KWO_LONG to_long(double v) {
  // NaN must be caught first: it fails both comparisons below and would reach the cast, which is
  // undefined for it. For example 17.9 gives 17, -1.5 gives -1 and 3e9 gives 2147483647.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<KWO_LONG>(v);
}

// Both GCTP directions from a MAP_STRUCTURE of projection 20.
void gctp_reinit(const MapParams &m) {
  // The four arguments are the SIMPLE tag, p[2] as a LONG, all of p as 16 doubles, and p[15] as a
  // LONG. Each temporary is also put in a guard, which frees it after both calls.
  KWO_VARIABLE *args[4];
  TmpGuard g0, g1, g2, g3;
  args[0] = g0.v = KWO_GettmpLong(m.simple);
  args[1] = g1.v = KWO_GettmpLong(to_long(m.p[2]));
  auto *p = reinterpret_cast<double *>(KWO_MakeTempVector(TYP_DOUBLE, 16, 0, &args[2]));
  g2.v = args[2];
  // The size comes from m.p while the target was made with 16 elements, so the two have to be
  // changed together.
  std::memcpy(p, m.p, sizeof m.p);
  args[3] = g3.v = KWO_GettmpLong(to_long(m.p[15]));
  KWO_MapGctpInit(4, args, 1, 1);
  KWO_MapGctpInit(4, args, 0, 1);
}

// The user-defined projection (21): FUNCTION(x, y, direction) named by
// UP_NAME, called on the interpreter thread for each point; x and y come
// back through the arguments. The call record is kept while the name stays.
struct UserCall {
  // Zeroed and refilled by user_setup when the name changes; user_transform adds the routine that
  // the call resolved, so later points can start from it.
  KWO_CALL_RECORD rec;
  std::string name;
} g_user;

// UP_NAME upper-cased (or given its default) through the record's own
// string descriptor, and the call record for it.
void user_setup(KWO_STRING *up) {
  // A null or empty descriptor selects the default name. The result is written back only if it
  // differs, so "myproj" in the record becomes "MYPROJ" once, also in a structure the caller
  // passed in.
  std::string name = (up->slen > 0 && up->s) ? std::string(up->s, static_cast<size_t>(up->slen)) : "";
  if (name.empty()) name = "USER_DEFINED_PROJECTION";
  for (char &c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (up->slen != static_cast<int32_t>(name.size()) || std::memcmp(up->s, name.data(), name.size()) != 0)
    KWO_StrStore(up, name.c_str());
  // The second test covers an identifier lookup that did not return: the call record is then
  // already zeroed while g_user.name still holds the earlier name, and a comparison of names alone
  // would accept the empty record.
  if (g_user.name != name || !g_user.rec.name) {
    std::memset(&g_user.rec, 0, sizeof g_user.rec);
    g_user.rec.is_function = 1;
    g_user.rec.argc = 3;
    g_user.rec.name = KWO_IdentHash(name.c_str(), 0, 0, MSG_LONGJMP, nullptr);
    g_user.name = name;
  }
}

// One point through the user's function; false when it returns 0.
bool user_transform(double a, double b, int dir, double *oa, double *ob) {
  // Needs user_setup to have run for the current name. The coordinates travel in temporaries that
  // the function may overwrite, and they are read back only after it reports success, so *oa and
  // *ob stay untouched on failure.
  TmpGuard gx, gy, gd, gr;
  gx.v = KWO_GettmpDouble(a);
  gy.v = KWO_GettmpDouble(b);
  gd.v = KWO_Gettmp();
  gd.v->type = TYP_INT;
  gd.v->value.i = static_cast<KWO_INT>(dir);
  KWO_VARIABLE *argv[3] = {gx.v, gy.v, gd.v};
  // Works on a copy because argv and result belong to this one call; argv points into this stack
  // frame and must not remain in g_user.
  KWO_CALL_RECORD rec = g_user.rec;
  rec.argv = argv;
  rec.result = nullptr;
  KWO_InterpCallFromSysproc(&rec);
  g_user.rec.routine = rec.routine;
  gr.v = rec.result;
  // A result that is not a temporary belongs to someone else, so the guard lets go of it.
  // rec.result still points to it for the test below.
  if (gr.v && !(gr.v->flags & VAR_TEMPORARY)) gr.v = nullptr;
  if (!rec.result || KWO_LongScalar(rec.result) == 0) return false;
  *oa = KWO_DoubleScalar(gx.v);
  *ob = KWO_DoubleScalar(gy.v);
  return true;
}

// One contiguous run of points for one worker. The input is stepped by stride (1 for separate
// arrays, 2 for interleaved pairs), while out always takes two doubles per point. The map is
// shared and only read.
struct WorkItem {
  int dir;
  int radians;
  int stride;
  KWO_MEMINT count;
  const double *x, *y;
  double *out;
  const MapParams *map;
  int last_ok;
};

// Handles both directions for all projections. The transforms for projections other than 21 take
// and give longitude and latitude in degrees, so radians are converted on the way in for forward
// and on the way out for inverse.
KWO_LONG64 work(void *arg) {
  auto *w = static_cast<WorkItem *>(arg);
  const MapParams &m = *w->map;
  const double nan = std::nan("");
  int ok = 1;
  for (KWO_MEMINT i = 0; i < w->count; i++) {
    double a = w->x[i * w->stride], b = w->y[i * w->stride], *o = w->out + 2 * i;
    // MapForwardPoint expects degrees and converts to radians itself for the user's function, so
    // even radian input is turned into degrees here first.
    if (m.projection == 21 && !w->dir) {
      if (w->radians) {
        a *= 57.29577951308232;
        b *= 57.29577951308232;
      }
      ok = kwo::mapproj::MapForwardPoint(m, a, b, &o[0], &o[1]);
    } else if (m.projection == 21) {
      // The function works in radians; the inverse's longitude is wrapped
      // like the others'.
      ok = user_transform(a, b, 1, &o[0], &o[1]);
      if (ok && !w->radians) {
        o[0] *= 57.29577951308232;
        o[1] *= 57.29577951308232;
      }
      if (ok) {
        const double half = w->radians ? 3.141592653589793 : 180.0;
        // Removes whole turns, leaving the longitude within half a turn of zero: 190 degrees
        // becomes -170. Values already in range skip this and keep their exact bits.
        if (std::fabs(o[0]) > half) o[0] = std::remainder(o[0], 2 * half);
      }
    } else if (w->dir) {
      ok = kwo::mapproj::MapInverse(m, a, b, &o[0], &o[1]);
      if (ok && w->radians) {
        o[0] *= 0.017453292519943295;
        o[1] *= 0.017453292519943295;
      }
    } else {
      if (w->radians) {
        a *= 57.29577951308232;
        b *= 57.29577951308232;
      }
      ok = kwo::mapproj::MapForward(m, a, b, &o[0], &o[1]);
    }
    // A failed point becomes a NaN pair and the loop goes on, so one bad coordinate does not stop
    // the rest of the array.
    if (!ok) o[0] = o[1] = nan;
  }
  // Holds the outcome of the final point only, not of the whole run; project_points uses it to
  // decide about UV.
  w->last_ok = ok;
  return 0;
}

int pool_threads() {
  KWO_TPOOL_STATE st;
  KWO_TpoolGetState(&st);
  return st.nthreads;
}

// Accepts two arrays of equal length, or one array of interleaved pairs, and returns a 2 by n
// double array. With one argument the length is halved, so five values give two points and the
// fifth is not used.
KWO_VARIABLE *project_points(int np, KWO_VARIABLE **pargs, const MapParams &m, int dir, int radians,
                             KWO_TPOOL_PARAMS *tp, double *uv) {
  TmpGuard g0, g1;
  KWO_VARIABLE *d0 = KWO_CvtDbl(1, &pargs[0]);
  if (d0 != pargs[0]) g0.v = d0;
  KWO_MEMINT n0 = 0;
  char *data0 = nullptr;
  KWO_VarGetData(d0, &n0, &data0, 1);
  const double *x = reinterpret_cast<const double *>(data0), *y;
  KWO_MEMINT n;
  int stride;
  if (np > 1) {
    KWO_VARIABLE *d1 = KWO_CvtDbl(1, &pargs[1]);
    if (d1 != pargs[1]) g1.v = d1;
    KWO_MEMINT n1 = 0;
    char *data1 = nullptr;
    KWO_VarGetData(d1, &n1, &data1, 1);
    if (n0 != n1) KWO_Message(KWO_M_PLOT_SAMENUMPNTS, MSG_LONGJMP);
    y = reinterpret_cast<const double *>(data1);
    n = n0;
    stride = 1;
  } else {
    n = n0 / 2;
    y = x + 1;
    stride = 2;
  }
  KWO_VARIABLE *res = nullptr;
  const KWO_MEMINT dims[2] = {2, n};
  // One value alone holds no point: there is no empty array to return.
  if (n == 0) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Number of points");
  auto *out = reinterpret_cast<double *>(KWO_MakeTempArray(TYP_DOUBLE, 2, dims, 0, &res));
  // Owns the result while the points are computed; it is cleared just before the return, since
  // otherwise the destructor would free the array being handed back.
  TmpGuard gr{res};
  // The library (20) and the user's function (21) stay on this thread.
  const int t = (m.projection >= 1 && m.projection <= 19) ? pool_threads() : 1;
  std::vector<WorkItem> items;
  KWO_LONG64 chunk = 0;
  if (t > 1 && KWO_TpoolUseThreads(n, tp)) chunk = KWO_TpoolChunkAligned(n, t, 16);
  // No more items than points: 3 points with 8 threads give k = 3.
  const int k = static_cast<int>(n < t ? n : t);
  // The last item takes whatever the others leave, so they must leave at least one point. With n =
  // 100 and k = 4, a chunk of 32 leaves 100 - 96 = 4 points, but a chunk of 48 would need 144, and
  // the work then runs here as a single item.
  if (chunk > 0 && k > 1 && chunk * (k - 1) < n) {
    items.resize(static_cast<size_t>(k));
    for (int i = 0; i < k; i++) {
      const KWO_MEMINT off = static_cast<KWO_MEMINT>(i) * chunk;
      items[i] = {dir, radians, stride, i == k - 1 ? n - off : chunk, x + off * stride, y + off * stride, out + 2 * off,
                  &m, 1};
    }
    KWO_TpoolDoWork(work, k, items.data(), sizeof(WorkItem), nullptr, MSG_LONGJMP, nullptr);
  } else {
    items.push_back({dir, radians, stride, n, x, y, out, &m, 1});
    work(&items[0]);
  }
  // Workers never write the record: the calling thread stores the last
  // point's forward result into UV, as one thread leaves it. Projections
  // 19 to 21 keep UV on success, but a failure leaves NaN there too.
  if (dir == 0 && uv && (m.projection <= 18 || !items.back().last_ok)) {
    uv[0] = out[2 * (n - 1)];
    uv[1] = out[2 * (n - 1) + 1];
  }
  gr.v = nullptr;
  return res;
}

// The common body of both routines, with dir 0 for forward and 1 for inverse. It settles the
// record and its parameters first, because the polygon and polyline paths as well as the plain
// points depend on that setup.
KWO_VARIABLE *map_proj(int argc, KWO_VARIABLE *argv[], char *argk, int dir) {
  ProjKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *pargs[2] = {nullptr, nullptr};
  const int np = KWO_KWProcessByOffset(argc, argv, argk, dir ? g_inverse_kw : g_forward_kw, pargs, 1, &kw);
  // Declared right after the keywords are processed, so each of the returns below releases what
  // the processing allocated.
  KWO_KWFreeGuard kwfree{&kw.free_required};
  KWO_VARIABLE *mv = kwo::mapproj::MapRecordVariable(kw.map_structure);
  KWO_STRUCTDEF *def = mv->value.s.sdef;
  char *data = reinterpret_cast<char *>(mv->value.s.arr->data);
  MapParams m;
  read_params(def, data, m);
  // Done only for a record passed by keyword; with !MAP the library is used in the state it
  // already has.
  if (kw.map_structure && m.projection == 20) gctp_reinit(m);
  if (m.projection < 1 || m.projection > 21) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Projection index");
  if (m.projection == 21) user_setup(reinterpret_cast<KWO_STRING *>(field(def, data, MAP_UP_NAME)));
  // The presence of the output variable selects the path, not its value. POLYGONS wins if both are
  // given, and FILL has no effect on polylines.
  if (!dir && kw.polygons)
    return kwo::mapproj::MapProjectPolys(np, pargs, mv, 1, kw.polygons, kw.connectivity, kw.radians != 0, 2,
                                         kw.fill != 0);
  if (!dir && kw.polylines)
    return kwo::mapproj::MapProjectPolys(np, pargs, mv, 0, kw.polylines, kw.connectivity, kw.radians != 0, 2, false);
  // Points into the record itself, so project_points updates the caller's structure or !MAP
  // directly.
  auto *uv = reinterpret_cast<double *>(field(def, data, MAP_UV));
  return project_points(np, pargs, m, dir, kw.radians != 0, &kw.tp, uv);
}

}  // namespace

namespace kwo::mapproj {

// Returns the variable itself, not a copy, so writes through it change the caller's structure or
// !MAP.
KWO_VARIABLE *MapRecordVariable(KWO_VARIABLE *map_structure) {
  if (map_structure) {
    if (!(map_structure->flags & VAR_STRUCT)) KWO_MessageVarError(KWO_M_STRUC_REQ, map_structure, MSG_LONGJMP);
    const char *name = KWO_StructDefName(map_structure->value.s.sdef);
    // Five bytes include the terminating zero, so a longer name that merely starts with "!MAP" is
    // refused.
    if (!name || std::memcmp(name, "!MAP", 5) != 0)
      KWO_Message(KWO_M_CONF_STRUCT, MSG_LONGJMP, "MAP_STRUCTURE", "!MAP");
    return map_structure;
  }
  KWO_SYSVAR *sv = KWO_SysvarLookupStr("!MAP");
  if (!sv) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Projection index");
  return &sv->variable;
}

char *MapRecordField(KWO_VARIABLE *mv, MapTag tag) {
  return field(mv->value.s.sdef, reinterpret_cast<char *>(mv->value.s.arr->data), tag);
}

// Loads and checks the parameters for callers outside this routine, and prepares the call record
// for projection 21, which MapForwardPoint and MapInversePoint rely on.
void MapRecordParams(KWO_VARIABLE *mv, MapParams &m) {
  KWO_STRUCTDEF *def = mv->value.s.sdef;
  char *data = reinterpret_cast<char *>(mv->value.s.arr->data);
  read_params(def, data, m);
  if (m.projection < 1 || m.projection > 21) KWO_Message(KWO_M_BADARGVAL, MSG_LONGJMP, "Projection index");
  if (m.projection == 21) user_setup(reinterpret_cast<KWO_STRING *>(field(def, data, MAP_UP_NAME)));
}

// Takes degrees for every projection. For 21 it converts to radians and clamps the latitude to the
// poles, so 95 degrees reaches the user's function as a quarter turn, pi/2.
bool MapForwardPoint(const MapParams &m, double lon, double lat, double *x, double *y) {
  if (m.projection != 21) return MapForward(m, lon, lat, x, y);
  double a = lon * 0.017453292519943295, b = lat * 0.017453292519943295;
  if (b > 1.5707963267948966) b = 1.5707963267948966;
  if (b < -1.5707963267948966) b = -1.5707963267948966;
  if (user_transform(a, b, 0, x, y)) return true;
  *x = *y = std::nan("");
  return false;
}

// The counterpart of MapForwardPoint, giving degrees for every projection. For 21 the radians from
// the user's function are converted and the longitude is brought within 180 degrees of zero.
bool MapInversePoint(const MapParams &m, double u, double v, double *lon, double *lat) {
  if (m.projection != 21) return MapInverse(m, u, v, lon, lat);
  if (user_transform(u, v, 1, lon, lat)) {
    *lon *= 57.29577951308232;
    *lat *= 57.29577951308232;
    if (std::fabs(*lon) > 180) *lon = std::remainder(*lon, 360.0);
    return true;
  }
  *lon = *lat = std::nan("");
  return false;
}

}  // namespace kwo::mapproj

namespace {

KWO_VARIABLE *map_proj_forward(int argc, KWO_VARIABLE *argv[], char *argk) { return map_proj(argc, argv, argk, 0); }
KWO_VARIABLE *map_proj_inverse(int argc, KWO_VARIABLE *argv[], char *argk) { return map_proj(argc, argv, argk, 1); }

}  // namespace

// Makes both functions known to the interpreter, each with one or two positional arguments plus
// keywords. The table is static, so it outlives this call.
extern "C" void kwo_register_mapproj_point_routines(void) {
  constexpr int K = KWO_SYSFUN_DEF_F_KEYWORDS;
  static KWO_SYSFUN_DEF2 functions[] = {
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(map_proj_forward), "MAP_PROJ_FORWARD", 1, 2, K, 0},
      {reinterpret_cast<KWO_SYSRTN_GENERIC>(map_proj_inverse), "MAP_PROJ_INVERSE", 1, 2, K, 0},
  };
  KWO_SysRtnAdd(functions, 1, sizeof functions / sizeof functions[0]);
}
