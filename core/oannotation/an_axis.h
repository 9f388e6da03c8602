// The axis object's flag bits, its tick levels and the steps its class,
// tick computation and layout files share.
#pragma once

#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/og_dest.h"
#include "kwo/og_graphic.h"

namespace an_axis {

// AXISFLAGS
enum : KWO_LONG {
  kExtend = 0x1,
  kExact = 0x2,
  kLog = 0x4,
  kNoText = 0x8,
  kOneTick = 0x10,
  kNoMajor = 0x20,
  kOutOfRange = 0x40,
  kUseTextColor = 0x100,
  kTextPos = 0x200,
  kAmPm = 0x1000,
  kDaysOfWeek = 0x2000,
  kMonths = 0x4000,
  kUserAlign = 0x8000,
  kUserBaseline = 0x10000,
  kUserUpdir = 0x20000,
  kDecades = 0x100000,
  kLevelBits = kNoMajor | kOutOfRange | kDecades
};
// CALCFLAGS (set = automatic)
enum : KWO_LONG {
  kAutoMajor = 0x1,
  kAutoMinor = 0x2,
  kAutoValues = 0x4,
  kAutoText = 0x8,
  kKeepText = 0x10,
  kAutoInterval = 0x20
};

// Tick-unit codes of the time units.
enum : UCHAR { kUnitTime = 1, kUnitSeconds, kUnitMinutes, kUnitHours, kUnitDays, kUnitMonths, kUnitYears };

inline KWO_LONG *lng(KWO_HEAPVAR *s, const char *t) { return static_cast<KWO_LONG *>(KWO_ogTag(s, t)); }
inline double *dbl(KWO_HEAPVAR *s, const char *t) { return static_cast<double *>(KWO_ogTag(s, t)); }
inline float *flt(KWO_HEAPVAR *s, const char *t) { return static_cast<float *>(KWO_ogTag(s, t)); }
inline KWO_HVID *ref(KWO_HEAPVAR *s, const char *t) { return static_cast<KWO_HVID *>(KWO_ogTag(s, t)); }
inline KWO_LONG &aflags(KWO_HEAPVAR *s) { return *lng(s, "AXISFLAGS"); }
inline KWO_LONG &cflags(KWO_HEAPVAR *s) { return *lng(s, "CALCFLAGS"); }

// One tick level: level 0 points into the axis fields, level k >= 1 into
// record k-1 of LEVEL_DATA.
struct Level {
  int index = 0;
  KWO_LONG *ticks = nullptr;  // MAJOR or TICKS
  KWO_LONG *flags = nullptr;  // AXISFLAGS or AXISMAJORFLAGS (bits of kLevelBits)
  double *steprange = nullptr, *stepunits = nullptr, *interval = nullptr;
  KWO_HVID *values = nullptr, *text = nullptr;
};
int level_count(KWO_HEAPVAR *s);
Level level(KWO_HEAPVAR *s, int k);
// Frees LEVEL_DATA with the levels' values and label objects; with n > 1
// makes n-1 zeroed records.
void reset_levels(KWO_HEAPVAR *s, int n);
// The tick-unit code of level k (0 without units).
UCHAR unit_of(KWO_HEAPVAR *s, int k);
// The label objects a TICKTEXT-like field holds (none for none).
std::vector<KWO_HVID> text_ids(KWO_HVID field);

// Tick values, tick texts and title orientation, as scheduled.
void compute_ticks(KWO_HEAPVAR *s, bool values, bool texts, bool title);
// The automatic label orientation: alignment, vertical alignment, baseline, updir.
struct Orientation {
  float align, valign, baseline[3], updir[3];
};
Orientation label_orientation(KWO_HEAPVAR *s, bool single_out_of_range, bool with_user);
// Releases the level-0 tick text: owned objects are destroyed (or kept
// for refilling when destroy_owned is false), user objects detached.
void release_tick_text(KWO_HEAPVAR *s, bool destroy_owned);
// A vector temporary of n values of the language type matching T.
template <typename T>
KWO_VARIABLE *vector_of(int type, const T *p, int n) {
  KWO_VARIABLE *v = nullptr;
  auto *d = reinterpret_cast<T *>(KWO_MakeTempVector(type, n, KWO_ARR_INI_NOP, &v));
  for (int i = 0; i < n; ++i) d[i] = p[i];
  return v;
}
inline KWO_VARIABLE *float_vector(const float *p, int n) { return vector_of(TYP_FLOAT, p, n); }
// The custom AM_PM, DAYS_OF_WEEK or MONTHS names as a STRING vector, or
// null when the axis uses the defaults.
KWO_VARIABLE *custom_names(KWO_HEAPVAR *s, const char *tag, KWO_LONG bit, int n);
// SETPROPERTY of a text object with the named values.
void set_text_properties(KWO_HVID text, std::vector<std::string> names, std::vector<KWO_VARIABLE *> values);
// Sets ALIGNMENT, VERTICAL_ALIGNMENT, BASELINE and UPDIR of a text object.
void orient_text(KWO_HVID text, const Orientation &o);
// A new axis-owned text object of n empty strings in that orientation.
KWO_HVID make_label_text(KWO_HEAPVAR *s, KWO_MEMINT n, const Orientation &o);
// The data range of the axis from OUTRANGE, LOCATION and the ticks.
void update_range(KWO_HEAPVAR *s);
// CRANGE: OUTRANGE, widened by EXTEND.
void crange(KWO_HEAPVAR *s, double out[2]);
// Whether a Julian check passes: no time unit in codes, or every value
// inside the calendar's range.
bool julian_ok(const UCHAR *codes, KWO_MEMINT ncodes, const double *values, KWO_MEMINT n);

// Lays the axis out on a destination and keeps its device polylines there;
// the head of the line chain, the tick entries through major/minor.
igCacheEntry *build_cache(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, KWO_HEAPVAR *view, igCacheEntry **major,
                          igCacheEntry **minor, int action);
void draw_self(int argc, KWO_VARIABLE *argv[], char *argk);
int restore(KWO_HEAPVAR *s, int in_cleanup, int action);

}  // namespace an_axis
