// Monitors (monitors.h): the virtual screens, the monitor-information record
// and the class KWOSYSMONITORINFO, unit scale and window placement.
#include "wintoolkit/monitors.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kwo/compiler.h"
#include "kwo/heap.h"
#include "kwo/objects.h"
#include "kwo/structs.h"
#include "wintoolkit/gview_desktop.h"

namespace kwo_wt {

namespace {

// Finds the monitors, then answers placement, unit-scale and record questions from that list.
// virtual_monitors() is the source for the rest: it asks the desktop presenter first, then the
// environment variable, then falls back to the built-in default, and it sets the names and primary
// index that KWO_MonitorInfoGet reads after it. The class KWOSYSMONITORINFO keeps the record's
// four arrays as heap variables named in its instance; its query methods run refresh(), which
// replaces them, before they copy a value out. The lists, names and primary index are static and
// unlocked, so callers share one state.
constexpr int kMaxSide = 32767;       // a monitor side, as window geometry holds it
constexpr int kMaxCoord = 1000000;    // a monitor's corner, either sign
constexpr double kMaxDpi = 10000.0;

std::vector<Monitor> default_monitors() {
  Monitor m;
  m.r = m.work = Rect{0, 0, 1920, 1080};
  m.dpi = 96.0;
  return {m};
}

// Reads an unsigned decimal number at *p into *v (at most max); false when
// there is none or it is too large.
bool read_count(const char **p, int max, int *v) {
  // The first character must be a digit, so a second sign or a blank ("+-5", "1920x 1080") is
  // refused. The cast keeps isdigit defined for bytes above 127.
  if (!std::isdigit(static_cast<unsigned char>(**p))) return false;
  long long n = 0;
  while (std::isdigit(static_cast<unsigned char>(**p))) {
    n = n * 10 + (**p - '0');
    // Checked after each digit, so a long run of digits cannot overflow n. With max 32767, "32768"
    // reaches 3276, then 32768, and fails with *v unwritten.
    if (n > max) return false;
    ++*p;
  }
  *v = static_cast<int>(n);
  return true;
}

// WxH+X+Y (either sign before X and Y) at *p.
bool read_geometry(const char **p, Rect *r, std::string *why) {
  bool size_ok = read_count(p, kMaxSide, &r->w) && r->w >= 1 && **p == 'x';
  if (size_ok) {
    // The height is read just when the width and the "x" were accepted; one message serves for a
    // fault in either.
    ++*p;
    size_ok = read_count(p, kMaxSide, &r->h) && r->h >= 1;
  }
  if (!size_ok) {
    *why = "expected a size WxH of 1 to 32767 pixels";
    return false;
  }
  int *corner[2] = {&r->x, &r->y};
  // x is read first, then y, each with its own sign. "1920x1080-1920+0" gives x = -1920 and y = 0:
  // a minus negates the coordinate and does not measure from the right edge, as X11 geometry
  // strings do.
  for (int *c : corner) {
    const char sign = **p;
    if (sign != '+' && sign != '-') {
      *why = "expected +X+Y after the size";
      return false;
    }
    ++*p;
    if (!read_count(p, kMaxCoord, c)) {
      *why = "expected a position of at most 1000000 pixels";
      return false;
    }
    if (sign == '-') *c = -*c;
  }
  return true;
}

bool inside(const Rect &in, const Rect &out) {
  // Edges may coincide, so a work area equal to its screen passes. The sums are widened to keep x
  // + w from overflowing int.
  return in.x >= out.x && in.y >= out.y && static_cast<long long>(in.x) + in.w <= static_cast<long long>(out.x) + out.w &&
         static_cast<long long>(in.y) + in.h <= static_cast<long long>(out.y) + out.h;
}

bool parse_one(const std::string &item, Monitor *m, std::string *why) {
  const char *p = item.c_str();
  if (!read_geometry(&p, &m->r, why)) return false;
  if (*p != '@') {
    *why = "expected @DPI after the position";
    return false;
  }
  ++p;
  // strtod would also take leading blanks, a sign, "inf" or "nan"; asking for a digit first keeps
  // those out.
  if (!std::isdigit(static_cast<unsigned char>(*p))) {
    *why = "expected a resolution in dots per inch after @";
    return false;
  }
  char *end = nullptr;
  // strtod sets errno on a range error but does not reset it on success, so an old value would
  // look like a failure here.
  errno = 0;
  m->dpi = std::strtod(p, &end);
  // Written as !(dpi > 0) so that a NaN would be refused too. Zero has to go because
  // KWO_MonitorInfoGet divides by the resolution.
  if (errno || !(m->dpi > 0.0) || m->dpi > kMaxDpi) {
    *why = "the resolution must lie above 0 and at most 10000 dots per inch";
    return false;
  }
  p = end;
  // The work area starts as the whole screen and is replaced when a "/" follows:
  // "1920x1080+0+0@96/1920x1040+0+0" leaves the lowest 40 rows out of it.
  m->work = m->r;
  if (*p == '/') {
    ++p;
    if (!read_geometry(&p, &m->work, why)) {
      *why += " in the work area";
      return false;
    }
    if (!inside(m->work, m->r)) {
      *why = "the work area lies outside its screen";
      return false;
    }
  }
  // strtod stops at the first character it cannot use, so "@96dpi" arrives here with "dpi" left
  // over and is refused.
  if (*p) {
    *why = std::string("unexpected text \"") + p + "\"";
    return false;
  }
  return true;
}

}  // namespace

bool parse_virtual_screens(const char *text, std::vector<Monitor> *out, std::string *why) {
  out->clear();
  // Screens are gathered here and moved to *out at the end, so one bad item discards the good ones
  // before it as well.
  std::vector<Monitor> mons;
  const std::string s = text ? text : "";
  size_t at = 0;
  for (;;) {
    const size_t comma = s.find(',', at);
    std::string item = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    const size_t b = item.find_first_not_of(" \t"), e = item.find_last_not_of(" \t");
    item = b == std::string::npos ? "" : item.substr(b, e - b + 1);
    // A null or blank text, a doubled comma and a trailing comma all end here: after "A," the
    // search resumes at the end of the string and finds an empty item.
    if (item.empty()) {
      *why = "a screen is empty";
      return false;
    }
    Monitor m;
    if (!parse_one(item, &m, why)) {
      *why += " in \"" + item + "\"";
      return false;
    }
    mons.push_back(m);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  *out = std::move(mons);
  return true;
}

namespace {
// The monitors of the screen while a presenter shows one, with their names;
// false without one.
std::vector<std::string> g_screen_names;
// Index into the list virtual_monitors() returned last: 0 for virtual screens, -1 when the
// presenter marks no monitor as primary.
int g_screen_primary = 0;
bool screen_monitors(std::vector<Monitor> *out) {
  // Cleared before the early returns, so that names from a presenter that has gone are not paired
  // with virtual screens.
  g_screen_names.clear();
  const KWO_GUI_DESKTOP *d = KWO_GuiDesktop();
  if (!d || !d->monitors) return false;
  KWO_GUI_MONITOR got[16];
  // The count returned is capped at 16 as well, so the loop stays inside got even if the presenter
  // reports more monitors than it was given room for.
  const int n = std::min(d->monitors(got, 16), 16);
  if (n < 1) return false;
  out->clear();
  int primary = -1;
  for (int i = 0; i < n; ++i) {
    const KWO_GUI_MONITOR &g = got[i];
    Monitor m;
    m.r = Rect{g.x, g.y, g.w, g.h};
    m.work = Rect{g.wx, g.wy, g.ww, g.wh};
    // Centimetres per pixel become dots per inch: 0.0254 gives 2.54 / 0.0254 = 100. A size of zero
    // or less, which cannot be converted, counts as 96 dpi.
    m.dpi = g.cm_per_px_x > 0 ? 2.54 / g.cm_per_px_x : 96.0;
    out->push_back(m);
    // strnlen bounds the read by the field, since a name that fills it may have no terminating
    // zero. One name is added per monitor, which keeps both lists on the same index.
    g_screen_names.emplace_back(g.name, strnlen(g.name, sizeof g.name));
    // The first monitor flagged as primary wins; later flags are ignored.
    if (g.primary && primary < 0) primary = i;
  }
  g_screen_primary = primary;
  return true;
}
}  // namespace

// The reference returned is to one of two static lists, and a later call may rewrite that list.
// Use it before calling again, and copy what has to last longer.
const std::vector<Monitor> &virtual_monitors() {
  static std::vector<Monitor> screen;
  if (screen_monitors(&screen)) return screen;
  g_screen_primary = 0;
  static std::vector<Monitor> mons = default_monitors();
  static std::string last;
  static bool have_last = false;
  const char *env = std::getenv("KWO_VIRTUAL_SCREENS");
  const bool set = env && *env;
  const std::string now = set ? env : "";
  // An unchanged value is not parsed again, which also keeps a malformed one from repeating its
  // warning on each call. Unset and empty both compare as "" and give the default.
  if (have_last && now == last) return mons;
  have_last = true;
  last = now;
  std::string why;
  if (!set) {
    mons = default_monitors();
  } else if (!parse_virtual_screens(env, &mons, &why)) {
    // The failed parse has emptied mons, so the default must be put back; callers count on at
    // least one monitor.
    mons = default_monitors();
    const std::string text = "Warning: KWO_VIRTUAL_SCREENS is malformed: " + why +
                             " (expected WxH+X+Y@DPI[/WxH+X+Y], comma-separated); using one screen of "
                             "1920x1080 at 96 dpi.";
    KWO_Message(KWO_M_GENERIC, MSG_INFO, text.c_str());
  }
  return mons;
}

namespace {
// The right and bottom edges are outside: a screen 1920 wide at x = 0 holds 0 to 1919, and x =
// 1920 belongs to a neighbour that starts there.
bool holds(const Rect &r, int x, int y) {
  return x >= r.x && y >= r.y && static_cast<long long>(x) < static_cast<long long>(r.x) + r.w &&
         static_cast<long long>(y) < static_cast<long long>(r.y) + r.h;
}
// Distance along one axis from v to the edges lo and lo + len: 0 between them.
long long axis_gap(int v, int lo, int len) {
  const long long hi = static_cast<long long>(lo) + len;
  if (v < lo) return static_cast<long long>(lo) - v;
  // Unlike holds(), the far edge itself counts as distance 0, so a point at x = 1920 beside a
  // 1920-wide area has no gap along that axis.
  if (v > hi) return v - hi;
  return 0;
}
}  // namespace

// Where monitors overlap, the first in the list wins. The fallback 0 is returned for an empty list
// too, so check for that before indexing with it.
int monitor_at(const std::vector<Monitor> &mons, int x, int y) {
  for (size_t i = 0; i < mons.size(); ++i)
    if (holds(mons[i].r, x, y)) return static_cast<int>(i);
  return 0;
}

void clamp_to_work_area(const std::vector<Monitor> &mons, int *x, int *y, int w, int h) {
  if (mons.empty()) return;
  size_t best = 0;
  long long best_d = -1;
  for (size_t i = 0; i < mons.size(); ++i) {
    const Rect &a = mons[i].work;
    // An area that holds the corner ends the search, whatever nearer-looking candidate came before
    // it.
    if (holds(a, *x, *y)) {
      best = i;
      break;
    }
    const long long dx = axis_gap(*x, a.x, a.w), dy = axis_gap(*y, a.y, a.h);
    const long long d = dx * dx + dy * dy;
    // Strictly less, so equal distances keep the earlier monitor. A corner at (2000, 500) against
    // an area of 1920 x 1040 at the origin has dx = 80, dy = 0 and d = 6400.
    if (best_d < 0 || d < best_d) {
      best_d = d;
      best = i;
    }
  }
  const Rect &a = mons[best].work;
  auto fit = [](int *v, int size, int lo, int len) {
    const long long hi = static_cast<long long>(lo) + len;
    // The far edge is tested first, and the max with lo then settles oversized windows. In an area
    // from 0 to 1920, x = 2000 with width 400 becomes 1520; with width 2500, hi - size is -580 and
    // lo = 0 wins.
    if (static_cast<long long>(*v) + size > hi)
      *v = static_cast<int>(std::max<long long>(lo, hi - size));
    else if (*v < lo)
      *v = lo;
  };
  fit(x, w, a.x, a.w);
  fit(y, h, a.y, a.h);
}

// The axes are independent: for a leader at x = 100, 800 wide, a window 300 wide goes to 100 + 250
// = 350. The result is not clamped, so it can lie outside a work area.
void centre_on_leader(const Rect &leader, int w, int h, int *x, int *y) {
  *x = leader.w > w ? leader.x + (leader.w - w) / 2 : leader.x;
  *y = leader.h > h ? leader.y + (leader.h - h) / 2 : leader.y;
}

}  // namespace kwo_wt

using kwo_wt::Monitor;

extern "C" {

int KWO_MonitorInfoGet(const char *, KWO_MONITOR_INFO *info, int msg_action, KWO_MSG_ERRSTATE *errstate) {
  *info = KWO_MONITOR_INFO{0, -1, 0, nullptr, nullptr, nullptr, nullptr};
  // This call has to come before the names and the primary index are read below, since it sets
  // both to match the list it returns.
  const std::vector<Monitor> &mons = kwo_wt::virtual_monitors();
  const KWO_MEMINT n = static_cast<KWO_MEMINT>(mons.size());
  if (n == 0) return 1;
  info->count = static_cast<int32_t>(n);
  info->extended = n > 1;
  KWO_MSG_ERRSTATE local{};
  KWO_MSG_ERRSTATE *es = errstate ? errstate : &local;
  // The first dimension varies fastest, so the four numbers of one monitor lie side by side; the 4
  // * i and 2 * i offsets below rely on it.
  const KWO_MEMINT one[1] = {n}, four[2] = {4, n}, two[2] = {2, n};
  KWO_VARIABLE **slots[4] = {&info->names, &info->rectangles, &info->work_areas, &info->resolutions};
  const int types[4] = {TYP_STRING, TYP_LONG, TYP_LONG, TYP_DOUBLE};
  const KWO_MEMINT *dims[4] = {one, four, four, two};
  const int ndims[4] = {1, 2, 2, 2};
  for (int k = 0; k < 4; ++k) {
    // Every column is written below; zeroed all the same, so that nothing
    // of the array is ever read unwritten.
    if (!KWO_MakeTempArrayErrstate(types[k], ndims[k], dims[k], KWO_ARR_INI_ZERO, slots[k], MSG_RET, es)) {
      // Frees the arrays made before the failing one and nulls their pointers. The record is then
      // reset to count 0, so the caller sees an empty record even when the message call returns.
      KWO_MonitorInfoFree(info);
      *info = KWO_MONITOR_INFO{0, -1, 0, nullptr, nullptr, nullptr, nullptr};
      KWO_MessageThrowErrstate(msg_action, es);
      return 0;
    }
  }
  auto *names = reinterpret_cast<KWO_STRING *>(info->names->value.arr->data);
  auto *rects = reinterpret_cast<KWO_LONG *>(info->rectangles->value.arr->data);
  auto *work = reinterpret_cast<KWO_LONG *>(info->work_areas->value.arr->data);
  auto *res = reinterpret_cast<double *>(info->resolutions->value.arr->data);
  for (KWO_MEMINT i = 0; i < n; ++i) {
    const Monitor &m = mons[static_cast<size_t>(i)];
    // The presenter's name is used when there is one; virtual screens have none and are called
    // "virtual-1", "virtual-2" and so on, counted from 1 although indices start at 0.
    const std::string name = static_cast<size_t>(i) < kwo_wt::g_screen_names.size()
                                 ? kwo_wt::g_screen_names[static_cast<size_t>(i)]
                                 : "virtual-" + std::to_string(i + 1);
    KWO_StrStore(&names[i], name.c_str());
    const kwo_wt::Rect *from[2] = {&m.r, &m.work};
    KWO_LONG *to[2] = {rects + 4 * i, work + 4 * i};
    for (int k = 0; k < 2; ++k) {
      to[k][0] = from[k]->x;
      to[k][1] = from[k]->y;
      to[k][2] = from[k]->w;
      to[k][3] = from[k]->h;
    }
    // x and y get the same value, as a Monitor holds one resolution: at 96 dpi, 2.54 / 96 is about
    // 0.02646 cm per pixel.
    res[2 * i] = res[2 * i + 1] = 2.54 / m.dpi;
  }
  info->primary = kwo_wt::g_screen_primary;
  return 1;
}

// Pointers are nulled once released, so a second call on the same record does nothing; InfoGuard's
// destructor may therefore run on a record already freed.
void KWO_MonitorInfoFree(KWO_MONITOR_INFO *info) {
  if (!info) return;
  for (KWO_VARIABLE **v : {&info->names, &info->rectangles, &info->work_areas, &info->resolutions})
    if (*v) {
      KWO_Deltmp(*v);
      *v = nullptr;
    }
}

// Either pointer may be null when the caller wants one axis. At 96 dpi the scale is 96 / 25.4,
// about 3.78 pixels per millimetre.
void KWO_WinWidgetUnitsScale(const char *, float *x, float *y) {
  const std::vector<Monitor> &mons = kwo_wt::virtual_monitors();
  const double dpi = mons.empty() ? 96.0 : mons[0].dpi;
  const float s = static_cast<float>(dpi / 25.4);
  if (x) *x = s;
  if (y) *y = s;
}

void KWO_WinClampToWorkArea(int *x, int *y, int width, int height) {
  kwo_wt::clamp_to_work_area(kwo_wt::virtual_monitors(), x, y, width, height);
}

void KWO_WinCentreOnLeader(int leader_x, int leader_y, int leader_w, int leader_h, int width, int height, int *x,
                           int *y) {
  kwo_wt::centre_on_leader(kwo_wt::Rect{leader_x, leader_y, leader_w, leader_h}, width, height, x, y);
}

}  // extern "C"

// ---- the class KWOSYSMONITORINFO

namespace {

// Offsets of the instance's tags, read from its structure definition.
struct Layout {
  KWO_MEMINT display_name, flags, names, count, primary, rects, work, res;
};

// The offsets are looked up by tag name once and kept for later calls. A tag renamed in the
// structure definition has to be renamed here too.
const Layout &layout() {
  static Layout l{};
  static bool done = false;
  if (!done) {
    KWO_STRUCTDEF *def = KWO_StructDefFind(KWO_IdentHash("KWOSYSMONITORINFO", 0, 0x4, MSG_LONGJMP, nullptr));
    if (!def) KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, "The structure KWOSYSMONITORINFO is not defined.");
    auto at = [def](const char *tag) { return KWO_StructTagInfoByName(def, tag, MSG_LONGJMP, nullptr); };
    l = Layout{at("DISPLAY_NAME"),        at("_FLAGS"),      at("_DISPLAY_NAMES"),  at("_NUMBER_OF_MONITORS"),
               at("_PRIMARY_MONITOR_INDEX"), at("_RECTANGLES"), at("_RECTANGLESNOTB"), at("_RESOLUTIONS")};
    // Set last: a lookup that jumps out on a missing tag leaves done false, and the next call
    // tries again.
    done = true;
  }
  return l;
}

struct Instance {
  UCHAR *data;
  KWO_HEAPVAR *hv;
  // The offset is in bytes, and T must match the tag's declared type, as nothing checks it here.
  template <typename T> T *at(KWO_MEMINT off) const { return reinterpret_cast<T *>(data + off); }
  KWO_STRING *display_name() const { return at<KWO_STRING>(layout().display_name); }
  // The order names, rectangles, work areas, resolutions is shared with the arrays in refresh()
  // and the indices given to pointer_copy(); change them together.
  KWO_HVID *ptr(int k) const {
    const Layout &l = layout();
    const KWO_MEMINT offs[4] = {l.names, l.rects, l.work, l.res};
    return at<KWO_HVID>(offs[k]);
  }
};

// Arrays of object references are refused, since the methods work on one object. Failures jump
// out, so callers use the result without testing it.
Instance instance_of(KWO_VARIABLE *self) {
  if (!self || self->type != TYP_OBJREF || (self->flags & VAR_ARRAY))
    KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, "The method needs a KWOSYSMONITORINFO object.");
  KWO_HEAPVAR *hv = KWO_ObjValidate(self->value.hvid, MSG_LONGJMP);
  UCHAR *data = KWO_ObjGetInstanceData(self, 0, "KWOSYSMONITORINFO", 1);
  return Instance{data, hv};
}

void free_pointers(const Instance &in) {
  for (int k = 0; k < 4; ++k) {
    KWO_HVID *id = in.ptr(k);
    // The id is zeroed in the instance before the heap variable goes, so no dangling id stays
    // behind. The lookup skips one that has already been deleted elsewhere.
    const KWO_HVID old = *id;
    *id = 0;
    if (old && KWO_HeapVarHashFind(old)) KWO_HeapVarDelete(old, nullptr, 0);
  }
}

// Releases the temporary arrays when refresh() returns. info starts zeroed, so the destructor
// finds null pointers if nothing was filled in.
struct InfoGuard {
  KWO_MONITOR_INFO info{};
  ~InfoGuard() { KWO_MonitorInfoFree(&info); }
};

void refresh(const Instance &in) {
  // The old heap variables go first; overwriting their ids below would leave them unreachable.
  free_pointers(in);
  InfoGuard g;
  const KWO_STRING *dn = in.display_name();
  KWO_MonitorInfoGet(dn->slen && dn->s ? dn->s : "", &g.info, MSG_LONGJMP, nullptr);
  const Layout &l = layout();
  *in.at<KWO_INT>(l.count) = static_cast<KWO_INT>(g.info.count);
  *in.at<KWO_INT>(l.primary) = static_cast<KWO_INT>(g.info.primary);
  // Bit 0 alone mirrors the extended state; the other flag bits are kept.
  KWO_ULONG *flags = in.at<KWO_ULONG>(l.flags);
  *flags = g.info.extended ? (*flags | 1u) : (*flags & ~1u);
  KWO_VARIABLE *arrays[4] = {g.info.names, g.info.rectangles, g.info.work_areas, g.info.resolutions};
  for (int k = 0; k < 4; ++k) {
    // A null array leaves its id at 0, which pointer_copy() reports as null and the methods turn
    // into zero-filled answers.
    if (!arrays[k]) continue;
    KWO_HEAPVAR *hv = KWO_HeapVarNew(TYP_POINTER, arrays[k], KWO_HVNEW_EXEMPT, MSG_LONGJMP);
    *in.ptr(k) = hv->id;
  }
}

// Queries refresh always and take the restored mark off; the property
// methods refresh only for a restored object.
void clear_restored(const Instance &in) {
  if (in.hv) in.hv->flags &= ~static_cast<uint32_t>(KWO_HV_RESTORED);
}
// Common start of the methods that report monitors: they see the screens as they are now, not as
// they were when the object was made.
Instance query(KWO_VARIABLE *self) {
  Instance in = instance_of(self);
  refresh(in);
  clear_restored(in);
  return in;
}
// A restored object carries values saved in an earlier session, so they are replaced once;
// clearing the mark keeps later property calls from doing it again.
void refresh_if_restored(const Instance &in) {
  if (in.hv && (in.hv->flags & KWO_HV_RESTORED)) {
    refresh(in);
    clear_restored(in);
  }
}

// A copy of the value of pointer k of the instance, or null.
KWO_VARIABLE *pointer_copy(const Instance &in, int k) {
  // Gives the caller its own temporary, so changing the result leaves the instance's arrays alone.
  // Null covers a zero id, a deleted heap variable and an undefined value.
  const KWO_HVID id = *in.ptr(k);
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  if (!hv || hv->value.type == TYP_UNDEFINED) return nullptr;
  KWO_VARIABLE *out = KWO_Gettmp();
  KWO_VarCopy(&hv->value, out);
  return out;
}

// Stands in for a missing array with the shape for one monitor: [4, 1] for rectangles, [2, 1] for
// resolutions.
KWO_VARIABLE *zeros(int type, KWO_MEMINT rows) {
  KWO_VARIABLE *v = nullptr;
  const KWO_MEMINT dims[2] = {rows, 1};
  KWO_MakeTempArray(type, 2, dims, KWO_ARR_INI_ZERO, &v);
  return v;
}

// The name is stored and can be read back, but it does not choose monitors, because
// KWO_MonitorInfoGet ignores its display name.
void store_display_name(const Instance &in, KWO_VARIABLE *value) {
  const char *text = KWO_VarGetString(value);
  KWO_STRING *s = in.display_name();
  KWO_StrStoreErrstate(s, 1, text, "SetProperty DisplayName", MSG_LONGJMP, nullptr);
}

// The keyword tables below hold offsets into this record, so a table must be passed to parse()
// together with the record type it was written for.
struct NameKw {
  int free_required;
  int name_there;
  KWO_VARIABLE *name;
  int version_there;
  KWO_VARIABLE *version;
};
KWO_KWDEF g_init_kw[] = {
    {"DISPLAY_NAME", 0, 1, KWO_KWF_INPUT_VAR, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(NameKw, name_there)),
     KWO_KW_OFFSETOF2(NameKw, name)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};
KWO_KWDEF g_getprop_kw[] = {
    {"DISPLAY_NAME", 0, 1, KWO_KWF_OUTPUT, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(NameKw, name_there)),
     KWO_KW_OFFSETOF2(NameKw, name)},
    {"MONITORINFO_VERSION", 0, 1, KWO_KWF_OUTPUT, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(NameKw, version_there)),
     KWO_KW_OFFSETOF2(NameKw, version)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

struct RectKw {
  int free_required;
  KWO_LONG exclude;
};
KWO_KWDEF g_rect_kw[] = {{"EXCLUDE_TASKBAR", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(RectKw, exclude)},
                         {nullptr, 0, 0, 0, nullptr, nullptr}};

// Methods with keywords: the object and the keyword record.
template <typename Kw>
KWO_VARIABLE *parse(int argc, KWO_VARIABLE *argv[], char *argk, KWO_KWDEF *table, Kw *kw) {
  // One positional argument is accepted, the object itself; the keywords are written straight into
  // *kw.
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, table, plain, 1, kw);
  return plain[0];
}

// No monitors are looked up here. Count and arrays are filled by the first query, so creating an
// object costs little.
KWO_VARIABLE *mi_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  NameKw kw{};
  KWO_VARIABLE *self = parse(argc, argv, argk, g_init_kw, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  Instance in = instance_of(self);
  if (kw.name_there && kw.name) store_display_name(in, kw.name);
  return KWO_GettmpLong(1);
}

void mi_cleanup(int, KWO_VARIABLE *argv[]) {
  Instance in = instance_of(argv[0]);
  KWO_StrDelete(in.display_name(), 1);
  free_pointers(in);
}

KWO_VARIABLE *mi_names(int, KWO_VARIABLE *argv[]) {
  Instance in = query(argv[0]);
  // Without names the answer is a vector of one empty string, so callers still get a string array.
  if (KWO_VARIABLE *v = pointer_copy(in, 0)) return v;
  KWO_VARIABLE *v = nullptr;
  KWO_MakeTempVector(TYP_STRING, 1, KWO_ARR_INI_ZERO, &v);
  return v;
}

KWO_VARIABLE *mi_count(int, KWO_VARIABLE *argv[]) {
  Instance in = query(argv[0]);
  return KWO_GettmpInt(*in.at<KWO_INT>(layout().count));
}

KWO_VARIABLE *mi_primary(int, KWO_VARIABLE *argv[]) {
  Instance in = query(argv[0]);
  return KWO_GettmpInt(*in.at<KWO_INT>(layout().primary));
}

KWO_VARIABLE *mi_rectangles(int argc, KWO_VARIABLE *argv[], char *argk) {
  RectKw kw{};
  KWO_VARIABLE *self = parse(argc, argv, argk, g_rect_kw, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  Instance in = query(self);
  // Index 2 is the work areas, 1 the full rectangles; both have the same [4, count] shape.
  if (KWO_VARIABLE *v = pointer_copy(in, kw.exclude ? 2 : 1)) return v;
  return zeros(TYP_LONG, 4);
}

KWO_VARIABLE *mi_resolutions(int, KWO_VARIABLE *argv[]) {
  Instance in = query(argv[0]);
  if (KWO_VARIABLE *v = pointer_copy(in, 3)) return v;
  return zeros(TYP_DOUBLE, 2);
}

KWO_VARIABLE *mi_extended(int, KWO_VARIABLE *argv[]) {
  Instance in = query(argv[0]);
  // Works from the count just refreshed rather than from the flag bit, and gives 1 or 0.
  return KWO_GettmpInt(*in.at<KWO_INT>(layout().count) > 1 ? 1 : 0);
}

void mi_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  NameKw kw{};
  KWO_VARIABLE *self = parse(argc, argv, argk, g_getprop_kw, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  Instance in = instance_of(self);
  // Unlike the queries, this leaves a live object's arrays as they are.
  refresh_if_restored(in);
  if (kw.name_there && kw.name) {
    const KWO_STRING *s = in.display_name();
    KWO_VARIABLE *v = KWO_StrToSTRING(s->slen && s->s ? s->s : "");
    KWO_VarCopy(v, kw.name);
  }
}

void mi_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  NameKw kw{};
  KWO_VARIABLE *self = parse(argc, argv, argk, g_init_kw, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  Instance in = instance_of(self);
  // The refresh precedes the store, so the new name is written to an instance whose restored state
  // has already been dealt with.
  refresh_if_restored(in);
  if (kw.name_there && kw.name) store_display_name(in, kw.name);
}

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
// FN casts away the signature, so the compiler cannot check these rows: a method that takes argk
// needs KW, and one without it needs 0.
constexpr int KW = KWO_SYSFUN_DEF_F_KEYWORDS;
KWO_SYSFUN_DEF2 g_functions[] = {
    {FN(mi_names), "KWOSYSMONITORINFO::GETMONITORNAMES", 1, 1, 0, nullptr},
    {FN(mi_count), "KWOSYSMONITORINFO::GETNUMBEROFMONITORS", 1, 1, 0, nullptr},
    {FN(mi_primary), "KWOSYSMONITORINFO::GETPRIMARYMONITORINDEX", 1, 1, 0, nullptr},
    {FN(mi_rectangles), "KWOSYSMONITORINFO::GETRECTANGLES", 1, 1, KW, nullptr},
    {FN(mi_resolutions), "KWOSYSMONITORINFO::GETRESOLUTIONS", 1, 1, 0, nullptr},
    {FN(mi_init), "KWOSYSMONITORINFO::INIT", 1, 1, KW, nullptr},
    {FN(mi_extended), "KWOSYSMONITORINFO::ISEXTENDEDDESKTOP", 1, 1, 0, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {FN(mi_cleanup), "KWOSYSMONITORINFO::CLEANUP", 1, 1, 0, nullptr},
    {FN(mi_getproperty), "KWOSYSMONITORINFO::GETPROPERTY", 1, 1, KW, nullptr},
    {FN(mi_setproperty), "KWOSYSMONITORINFO::SETPROPERTY", 1, 1, KW, nullptr},
};
#undef FN

}  // namespace

extern "C" void kwo_register_wintoolkit_routines(void) {
  // The row counts come from the tables, so a new method needs just a row. The second argument is
  // 1 for functions, which return a value, and 0 for procedures.
  KWO_SysRtnAdd(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_SysRtnAdd(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
