// KWOgrAxis: an axis line with major and minor ticks, tick labels, a title
// and optional date/time tick units; creation, properties, clean-up and the
// upgrade of restored objects. Ticks are in an_axis_ticks.cpp, layout and
// drawing in an_axis_draw.cpp.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "an_axis.h"
#include "an_text.h"
#include "kwo/axisunits.h"
#include "kwo/igcolor.h"
#include "ograph/og_graphic_common.h"
#include "ograph/og_palette_util.h"
#include "oprimitives/op_data.h"
#include "oprimitives/op_util.h"

using namespace an_axis;

namespace {

// Implements the scripting-side object for one axis: its methods, its property setters and
// getters, its defaults, its teardown and the upgrade of restored instances. A property call goes
// through axis_set_property, which checks the interdependent tick keywords, lets the table-driven
// setters write their fields, applies the checked group, and then runs the tick, range and redraw
// work that was scheduled. Setters share state through an Effects record hung on the call, so they
// work only inside axis_set_property. an_axis_init must have built the keyword table before a
// method parses its keywords.
KWO_OG_TABLE *g_table = nullptr;

// What a SETPROPERTY call schedules.
enum : unsigned { kV = 1, kT = 2, kTi = 4, kB = 8, kD = 16 };
// Lives on the stack of axis_set_property and is reached through c->user. Setters OR bits into
// sched instead of recomputing, so a call that changes five keywords still computes ticks once. In
// axis_set_property kV, kT and kTi select the passes of compute_ticks, kB leads to update_range
// and kD marks the graphic dirty.
struct Effects {
  unsigned sched = 0;
  bool group_failed = false;
  std::vector<UCHAR> codes;  // parsed TICKUNITS
  bool have_codes = false;
  std::vector<double> range;  // validated RANGE
  op::TmpVar values;          // converted TICKVALUES
  KWO_VARIABLE *values_in = nullptr;
};
// Valid only while axis_set_property is running, since that is where c->user is pointed at an
// Effects.
Effects &fx(KWO_OG_CALL *c) { return *static_cast<Effects *>(c->user); }

KWO_STRING *strs(KWO_HEAPVAR *s, const char *t) { return static_cast<KWO_STRING *>(KWO_ogTag(s, t)); }

// For an array this takes the first element. The conversion can hand back v itself, so the result
// is released only when it is a different variable.
double number(KWO_VARIABLE *v) {
  KWO_VARIABLE *d = KWO_VarTypeConvert(v, TYP_DOUBLE);
  const double x = (d->flags & VAR_ARRAY) ? reinterpret_cast<double *>(d->value.arr->data)[0] : d->value.d;
  if (d != v) KWO_Deltmp(d);
  return x;
}
// Copies the elements out before the converted temporary is released, so the vector stays usable
// afterwards.
std::vector<double> numbers(KWO_VARIABLE *v) {
  KWO_VARIABLE *d = KWO_VarTypeConvert(v, TYP_DOUBLE);
  KWO_MEMINT n = 0;
  char *data = nullptr;
  KWO_VarGetData(d, &n, &data, 0);
  std::vector<double> out(reinterpret_cast<double *>(data), reinterpret_cast<double *>(data) + n);
  if (d != v) KWO_Deltmp(d);
  return out;
}

// An integer keyword value clamped to the LONG range (through LONG64, so
// NaN and huge values never reach a narrowing conversion).
KWO_LONG long_arg(KWO_VARIABLE *v) {
  const KWO_LONG64 x = og::long64_of(v);
  return static_cast<KWO_LONG>(std::max<KWO_LONG64>(INT32_MIN, std::min<KWO_LONG64>(INT32_MAX, x)));
}

void set_bit(KWO_LONG &f, KWO_LONG bit, bool on) { f = on ? (f | bit) : (f & ~bit); }
// Nonzero means on, so 0.5 switches a flag on, where a conversion to integer first would have made
// it 0. NaN also compares unequal to 0 and counts as on.
bool bit_arg(KWO_VARIABLE *v) { return number(v) != 0; }

// AM_PM, DAYS_OF_WEEK, MONTHS: n custom names, or an empty string for the defaults.
int set_names(KWO_HEAPVAR *s, const char *tag, KWO_LONG bit, int n, const char *kw, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (v->type != TYP_STRING) {
    op::refuse(c, KWO_M_REQSTR, kw);
    return 0;
  }
  KWO_STRING *f = strs(s, tag);
  // Read before set_bit changes the flag, because both branches below need to know whether custom
  // names were in force.
  const bool was = (aflags(s) & bit) != 0;
  if (!(v->flags & VAR_ARRAY)) {
    // A scalar is accepted only as the empty string, which brings back the default names. A single
    // non-empty name can't fill n slots and is refused.
    if (v->value.str.slen > 0) {
      op::refuse(c, KWO_M_KEYWORD_BADVAL, kw);
      return 0;
    }
    for (int i = 0; i < n; ++i) KWO_ogStoreText(f + i, "");
    set_bit(aflags(s), bit, false);
    if (was) fx(c).sched |= kD | kT | kB;
    return 1;
  }
  // The count is checked before a name is stored, so a refused list leaves the current names as
  // they were.
  if (v->value.arr->n_elts != n) {
    op::refuse(c, KWO_M_VECTOR_WRONGLEN, n, kw);
    return 0;
  }
  const auto *in = reinterpret_cast<const KWO_STRING *>(v->value.arr->data);
  // Going from default to custom names counts as a change even if the stored texts happen to
  // match. After that, a redraw is scheduled only if at least one name differs.
  bool changed = !was;
  for (int i = 0; i < n; ++i) {
    const char *t = KWO_ogText(in + i);
    // The comparison has to come before the store on the next line, which overwrites the old text.
    if (std::string(KWO_ogText(f + i)) != t) changed = true;
    KWO_ogStoreText(f + i, t);
  }
  set_bit(aflags(s), bit, true);
  if (changed) fx(c).sched |= kD | kT | kB;
  return 1;
}
int set_am_pm(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_names(s, "AM_PM", kAmPm, 2, "AM_PM", v, c); }
int set_days(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return set_names(s, "DAYS_OF_WEEK", kDaysOfWeek, 7, "DAYS_OF_WEEK", v, c);
}
int set_months(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return set_names(s, "MONTHS", kMonths, 12, "MONTHS", v, c);
}

// Wraps the shared range check for integer properties that run from 0 to hi. The tag serves as
// both field name and keyword name. When the value is refused, nothing is scheduled.
int set_ranged(KWO_HEAPVAR *s, const char *tag, KWO_VARIABLE *v, KWO_LONG hi, unsigned sched, KWO_OG_CALL *c) {
  if (!og_gr::set_ranged(lng(s, tag), v, 0, hi, tag, c)) return 0;
  fx(c).sched |= sched;
  return 1;
}
int set_antialias(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_ranged(s, "ANTIALIAS", v, 3, kD, c); }
int set_direction(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return set_ranged(s, "DIRECTION", v, 2, kD | kV | kT | kTi | kB, c);
}
int set_ticklayout(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_ranged(s, "TICKLAYOUT", v, 2, kD, c); }
int set_tickdir(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  const double x = number(v);
  // Written as a negated test so that NaN, which fails both comparisons, is refused too. Fractions
  // inside the range are truncated: 1.7 is stored as 1, while 2.1 is refused.
  if (!(x >= 0 && x <= 2)) {
    op::refuse(c, KWO_M_BADARGVAL, "TICKDIR");
    return 0;
  }
  *lng(s, "TICKDIR") = static_cast<KWO_LONG>(x);
  fx(c).sched |= kD | kB;
  return 1;
}

// Sets one bit of the axis flags from a keyword. With only_changed the work is scheduled just when
// the bit flips; otherwise setting the same value again still recomputes.
int set_flag_kw(KWO_HEAPVAR *s, KWO_LONG bit, KWO_VARIABLE *v, unsigned sched, bool only_changed, KWO_OG_CALL *c) {
  const bool on = bit_arg(v), was = (aflags(s) & bit) != 0;
  set_bit(aflags(s), bit, on);
  if (!only_changed || on != was) fx(c).sched |= sched;
  return 1;
}
int set_exact(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_flag_kw(s, kExact, v, kD | kV | kT | kB, false, c); }
int set_extend(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_flag_kw(s, kExtend, v, kD | kB, false, c); }
int set_notext(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_flag_kw(s, kNoText, v, kD | kT | kB, false, c); }
int set_textpos(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return set_flag_kw(s, kTextPos, v, kD | kV | kT | kTi | kB, true, c);
}
// Schedules nothing. The flag is read when COLOR is set, where it decides whether the axis color
// is pushed to the automatic labels.
int set_use_text_color(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_flag_kw(s, kUseTextColor, v, 0, false, c); }
int set_log(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  const bool on = bit_arg(v);
  // A date/time axis (AXIS_TYPE 1) can't be logarithmic. The type tested here is the one left by
  // earlier calls, because TICKUNITS from the same call is applied after the setters; apply_group
  // therefore clears kLog again if the new units make this a time axis.
  if (on && *lng(s, "AXIS_TYPE") == 1) {
    set_bit(aflags(s), kLog, false);
    op::refuse(c, KWO_M_GR2_AXISLOGTIME);
    return 0;
  }
  set_bit(aflags(s), kLog, on);
  fx(c).sched |= kD | kV | kT | kB;
  return 1;
}

// A line style: a scalar index, or [repeat, pattern] packed as repeat << 16 | pattern.
int set_style(KWO_HEAPVAR *s, const char *tag, const char *kw, bool whole_scalar, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  const std::vector<double> x = numbers(v);
  if ((v->flags & VAR_ARRAY) && x.size() != 2) {
    op::refuse(c, KWO_M_KEYWORD_NBAD, kw, 1, 2);
    return 0;
  }
  if (!(v->flags & VAR_ARRAY)) {
    // GRIDSTYLE keeps the low 16 bits of a scalar, so a scalar can't be mistaken for a packed
    // pair. SUBGRIDSTYLE passes whole_scalar so that its default of -1 survives; masking would
    // turn it into 65535.
    const KWO_LONG n = long_arg(v);
    *lng(s, tag) = whole_scalar ? n : (n & 0xFFFF);
    return 1;
  }
  // Clamps before the cast, because converting an out-of-range double to an integer is undefined
  // in C++. NaN becomes 0.
  auto clamp = [](double d) {
    return std::isnan(d) ? 0 : static_cast<KWO_LONG>(std::max<double>(INT32_MIN, std::min<double>(INT32_MAX, d)));
  };
  // The repeat count ends up between 1 and 255. For example [3, 61680] gives 3 * 65536 + 61680 =
  // 258288, which style_var later splits into the same pair.
  KWO_LONG repeat = clamp(x[0]);
  if (repeat < 2) repeat = 1;
  if (repeat > 255) repeat = 255;
  *lng(s, tag) = static_cast<KWO_LONG>((static_cast<uint32_t>(repeat) << 16) | static_cast<uint32_t>(clamp(x[1])));
  return 1;
}
int set_gridstyle(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_style(s, "GRIDSTYLE", "GRIDSTYLE", false, v, c); }
int set_subgridstyle(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  return set_style(s, "SUBGRIDSTYLE", "SUBGRIDSTYLE", true, v, c);
}

int set_location(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (!(v->flags & VAR_ARRAY)) {
    op::refuse(c, KWO_M_NOTARRAY, "LOCATION");
    return 0;
  }
  const std::vector<double> x = numbers(v);
  if (x.size() != 2 && x.size() != 3) {
    op::refuse(c, KWO_M_GR2_PAT_BADARR, "LOCATION", "2 or 3");
    return 0;
  }
  // With two values the loop leaves the third coordinate at what it was, so [x, y] moves the axis
  // without touching z.
  double *loc = dbl(s, "LOCATION");
  for (size_t i = 0; i < x.size(); ++i) loc[i] = x[i];
  fx(c).sched |= kD | kT | kB;
  return 1;
}

// MAJOR has three modes spread over two flag words: a negative value selects automatic
// (kAutoMajor), zero suppresses major ticks (kNoMajor), and a positive value is an explicit count.
// The two flags exclude each other, so each branch sets or clears both. The field holds 0 in the
// first two modes until something else writes a count.
int set_major(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  const KWO_LONG n = long_arg(v);
  KWO_LONG &major = *lng(s, "MAJOR");
  bool changed;
  if (n < 0) {
    changed = !(cflags(s) & kAutoMajor);
    cflags(s) |= kAutoMajor;
    aflags(s) &= ~kNoMajor;
    major = 0;
  } else if (n == 0) {
    changed = !(aflags(s) & kNoMajor);
    aflags(s) |= kNoMajor;
    cflags(s) &= ~kAutoMajor;
    major = 0;
  } else {
    // Comparing the count alone isn't enough: the field may already equal n while the mode is
    // automatic, and moving to a fixed count is a change of mode.
    changed = major != n || (aflags(s) & kNoMajor) || (cflags(s) & kAutoMajor);
    aflags(s) &= ~kNoMajor;
    cflags(s) &= ~kAutoMajor;
    major = n;
  }
  if (changed) fx(c).sched |= kD | kV | kT;
  return 1;
}
// Works like set_major but with two modes. Zero needs no flag of its own, because a stored 0
// without kAutoMinor already means no minor ticks were asked for.
int set_minor(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  const KWO_LONG n = long_arg(v);
  KWO_LONG &minor = *lng(s, "MINOR");
  bool changed;
  if (n < 0) {
    changed = !(cflags(s) & kAutoMinor);
    cflags(s) |= kAutoMinor;
    minor = 0;
  } else {
    changed = minor != n || (cflags(s) & kAutoMinor);
    minor = n;
    cflags(s) &= ~kAutoMinor;
  }
  if (changed) fx(c).sched |= kD | kV | kT;
  return 1;
}

int set_subticklen(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  const double x = number(v);
  // NaN is the one value refused. Negative factors are stored as given, and the registered
  // property range also goes down to -1.
  if (std::isnan(x)) {
    op::refuse(c, KWO_M_KEYWORD_BADVAL, "SUBTICKLEN");
    return 0;
  }
  *flt(s, "SUBTICKLEN") = static_cast<float>(x);
  fx(c).sched |= kD | kB;
  return 1;
}
int set_ticklen(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  const double x = number(v);
  // Stricter than SUBTICKLEN: infinities are refused as well as NaN.
  if (!std::isfinite(x)) {
    op::refuse(c, KWO_M_KEYWORD_BADVAL, "TICKLEN");
    return 0;
  }
  *dbl(s, "TICKLEN") = x;
  fx(c).sched |= kD | kB;
  return 1;
}
// Out-of-range thickness is clamped to 0..10 rather than refused: 12 becomes 10 and -1 becomes 0.
// A thickness change needs a redraw but no new ticks or range.
int set_thick(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  double x = number(v);
  if (!(x >= 0)) x = 0;  // NaN too
  if (x > 10) x = 10;
  *flt(s, "THICK") = static_cast<float>(x);
  fx(c).sched |= kD;
  return 1;
}
int set_tickinterval(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  const double x = number(v);
  if (!std::isfinite(x) || x < 0) {
    op::refuse(c, KWO_M_KEYWORD_BADVAL, "TICKINTERVAL");
    return 0;
  }
  double &iv = *dbl(s, "TICKINTERVAL");
  // Read before the flag is changed, so that both branches can tell a real change from a repeat.
  const bool was_auto = (cflags(s) & kAutoInterval) != 0;
  // Zero means automatic, and the mode is carried by kAutoInterval rather than by the field.
  // get_tickinterval relies on that and reports 0 whenever the flag is set, whatever the field
  // holds.
  if (x == 0) {
    cflags(s) |= kAutoInterval;
    if (!was_auto || iv != 0) fx(c).sched |= kD | kV | kT;
    iv = 0;
  } else {
    if (was_auto || iv != x) fx(c).sched |= kD | kV | kT;
    iv = x;
    cflags(s) &= ~kAutoInterval;
  }
  return 1;
}

int set_textalign(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // A scalar, whatever its value, drops the user alignment and goes back to the computed one. The
  // stored pair is kept but no longer marked as the user's.
  if (!(v->flags & VAR_ARRAY)) {
    aflags(s) &= ~kUserAlign;
  } else {
    const std::vector<double> x = numbers(v);
    if (x.size() != 2) {
      op::refuse(c, KWO_M_VECTOR_WRONGLEN, 2, "TEXTALIGNMENTS");
      return 0;
    }
    flt(s, "TEXTALIGNMENTS")[0] = static_cast<float>(x[0]);
    flt(s, "TEXTALIGNMENTS")[1] = static_cast<float>(x[1]);
    aflags(s) |= kUserAlign;
  }
  fx(c).sched |= kD | kT | kTi;
  return 1;
}
// Reads three elements without testing the size. This holds because axis_init and axis_setproperty
// both run check_counts first, which throws for another count; a new caller must do the same.
int set_vec3(KWO_HEAPVAR *s, const char *tag, KWO_LONG bit, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  const std::vector<double> x = numbers(v);  // three values: checked before any keyword
  for (int i = 0; i < 3; ++i) flt(s, tag)[i] = static_cast<float>(x[i]);
  aflags(s) |= bit;
  fx(c).sched |= kD | kT;
  return 1;
}
int set_baseline(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_vec3(s, "TEXTBASELINE", kUserBaseline, v, c); }
int set_updir(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_vec3(s, "TEXTUPDIR", kUserUpdir, v, c); }

int set_tickformat(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (v->type != TYP_STRING) {
    op::refuse(c, KWO_M_REQSTR, "TICKFORMAT");
    return 0;
  }
  // The format is kept twice: the first string in TICKFORMAT and the full value in
  // ARRAY_TICKFORMAT. The getter reads the second, and restore rebuilds it from the first when it
  // is absent, so the two must be written together.
  const KWO_STRING *first = (v->flags & VAR_ARRAY) ? reinterpret_cast<const KWO_STRING *>(v->value.arr->data) : &v->value.str;
  KWO_ogStoreText(strs(s, "TICKFORMAT"), KWO_ogText(first));
  op_data::store_copy(ref(s, "ARRAY_TICKFORMAT"), v, TYP_STRING);
  fx(c).sched |= kD | kT | kB;
  return 1;
}
int set_tickfrmtdata(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  // The old value goes first, so passing an undefined variable simply clears the property.
  // Otherwise the new value is put in a heap variable of the axis's own, which free_fields drops.
  og_attr::drop(ref(s, "TICKFRMTDATA"));
  if (v->type != TYP_UNDEFINED) {
    KWO_HEAPVAR *hv = KWO_HeapVarNew(TYP_POINTER, v, KWO_HVNEW_EXEMPT, MSG_LONGJMP);
    *ref(s, "TICKFRMTDATA") = hv->id;
  }
  fx(c).sched |= kD | kT | kB;
  return 1;
}

// TICKTEXT intake: user label objects, or null for automatic labels.
int set_ticktext(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  if (v->type != TYP_OBJREF) {
    op::refuse(c, KWO_M_REQOBJREF, "TICKTEXT");
    return 0;
  }
  if (op::count_of(v) > 0x7fffffff) {
    op::refuse(c, KWO_M_NOMEMINT64, "TICKTEXT");
    return 0;
  }
  // Only a scalar null selects automatic labels. A null inside an array isn't treated that way: it
  // fails the object test in the loop below and the whole list is refused.
  const std::vector<KWO_HVID> ids = og::objrefs(v);
  const bool null_scalar = !(v->flags & VAR_ARRAY) && ids[0] == 0;
  const std::vector<KWO_HVID> cur = text_ids(*ref(s, "TICKTEXT"));
  // Setting the same list again must not release and re-attach the objects. The labels are
  // recomputed just for a single text object whose string count no longer matches MAJOR, and the
  // tick values as well if MAJOR is automatic.
  if (!null_scalar && !(cflags(s) & kAutoText) && cur == ids) {
    if (ids.size() == 1)
      if (KWO_HEAPVAR *t = KWO_ogObject(ids[0]))
        if (igTextGetStringCount(t) != *lng(s, "MAJOR"))
          fx(c).sched |= kT | ((cflags(s) & kAutoMajor) ? kV : 0);
    return 1;
  }
  // The old labels are released before the new ones are checked, so a refusal can't fall back to
  // them. That is why each refusal below sets kAutoText before it returns.
  release_tick_text(s, !null_scalar);
  fx(c).sched |= kD | kT;
  if (null_scalar) {
    cflags(s) |= kAutoText;
    return 1;
  }
  // This pass only checks; attaching waits for the loop after it. If the third of three objects is
  // bad, the first two haven't been given a parent yet.
  for (KWO_HVID id : ids) {
    KWO_HEAPVAR *t = KWO_ogObject(id);
    if (!t) {
      cflags(s) |= kAutoText;
      op::refuse(c, KWO_M_OBJREF_BAD, "TICKTEXT");
      return 0;
    }
    // Labels are driven as texts: another class would be read as one.
    if (!KWO_ogIsA(id, "KWOGRTEXT")) {
      cflags(s) |= kAutoText;
      op::refuse(c, KWO_M_NOTCLASS, "TICKTEXT", "KWOgrText");
      return 0;
    }
    // A text can belong to one owner. A live SUBPARENT or PARENT means it is already in use
    // elsewhere; a reference to an object that is gone doesn't count.
    if (KWO_ogObject(*ref(t, "SUBPARENT")) || KWO_ogObject(*ref(t, "PARENT"))) {
      cflags(s) |= kAutoText;
      op::refuse(c, KWO_M_GR2_ADDTWOPARENTS, "TICKTEXT");
      return 0;
    }
  }
  for (KWO_HVID id : ids) igTextSetSubParent(KWO_ogObject(id), s->id);
  cflags(s) &= ~(kAutoText | kKeepText);
  op_data::store_copy(ref(s, "TICKTEXT"), v, TYP_OBJREF);
  return 1;
}

int set_title(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) {
  KWO_HVID *field = ref(s, "TITLE");
  const KWO_HVID old = *field;
  // The old title is detached before the new one is examined. Without this, setting the current
  // title again would find its SUBPARENT still pointing at this axis and be refused as having two
  // parents.
  if (KWO_HEAPVAR *t = KWO_ogObject(old))
    if (KWO_ogIsA(old, "KWOGRTEXT")) igTextSetSubParent(t, 0);
  // An argument that isn't a scalar object reference leaves id at 0. It skips the null-reference
  // branch, which tests the type again, and ends up at the class check, so a number is refused
  // while a null reference clears the title.
  const KWO_HVID id = v->type == TYP_OBJREF && !(v->flags & VAR_ARRAY) ? v->value.hvid : 0;
  if (v->type == TYP_OBJREF && !(v->flags & VAR_ARRAY) && !KWO_ogObject(id)) {
    KWO_ogSetRef(field, 0);
    return 1;
  }
  if (!KWO_ogIsA(id, "KWOGRTEXT")) {
    KWO_ogSetRef(field, 0);
    op::refuse(c, KWO_M_NOTCLASS, "TITLE", "KWOgrText");
    return 0;
  }
  KWO_HEAPVAR *t = KWO_ogObject(id);
  if (KWO_ogObject(*ref(t, "SUBPARENT")) || KWO_ogObject(*ref(t, "PARENT"))) {
    KWO_ogSetRef(field, 0);
    op::refuse(c, KWO_M_GR2_ADDTWOPARENTS, "TITLE");
    return 0;
  }
  // The text is attached before the reference is stored; free_fields undoes both in the same
  // order.
  igTextSetSubParent(t, s->id);
  KWO_ogSetRef(field, id);
  fx(c).sched |= kD | kTi | kB;
  return 1;
}

// ---- getters

KWO_VARIABLE *get_long(KWO_HEAPVAR *s, const char *t) { return KWO_GettmpLong(*lng(s, t)); }
KWO_VARIABLE *get_bit(KWO_HEAPVAR *s, KWO_LONG bit) { return KWO_GettmpLong((aflags(s) & bit) ? 1 : 0); }
KWO_VARIABLE *doubles(const double *p, int n) { return vector_of(TYP_DOUBLE, p, n); }
// Answers an empty string when the default names are in force. That is also the value set_names
// takes to restore the defaults, so the result can be fed back unchanged.
KWO_VARIABLE *names_var(KWO_HEAPVAR *s, const char *tag, KWO_LONG bit, int n) {
  KWO_VARIABLE *v = custom_names(s, tag, bit, n);
  return v ? v : KWO_StrToSTRING("");
}
// A held value as a scalar when it has one element.
KWO_VARIABLE *held_copy(KWO_HVID id, KWO_VARIABLE *none) {
  // Takes over the temporary passed as none: it is returned when nothing is held and released
  // otherwise, so the caller must not use it again.
  KWO_VARIABLE *h = og_attr::held(id);
  if (!h) return none;
  KWO_Deltmp(none);
  // A one-element string array is answered as a scalar string. Other types, such as the object
  // references of TICKTEXT, are copied in the shape they are held.
  if ((h->flags & VAR_ARRAY) && h->value.arr->n_elts == 1 && h->type == TYP_STRING)
    return KWO_StrToSTRING(KWO_ogText(reinterpret_cast<KWO_STRING *>(h->value.arr->data)));
  KWO_VARIABLE *r = KWO_Gettmp();
  KWO_VarCopy(h, r);
  return r;
}
KWO_VARIABLE *style_var(KWO_LONG x) {
  // Values below 65536 were stored as scalars, and this includes the -1 default of SUBGRIDSTYLE.
  // Larger ones are unpacked into [repeat, pattern]: 258288 gives [3, 61680].
  if (x < 65536) return KWO_GettmpLong(x);
  KWO_VARIABLE *v = nullptr;
  auto *d = reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, 2, KWO_ARR_INI_NOP, &v));
  d[0] = static_cast<int16_t>(static_cast<uint32_t>(x) >> 16);
  d[1] = x & 0xFFFF;
  return v;
}

KWO_VARIABLE *get_am_pm(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return names_var(s, "AM_PM", kAmPm, 2); }
KWO_VARIABLE *get_days(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return names_var(s, "DAYS_OF_WEEK", kDaysOfWeek, 7); }
KWO_VARIABLE *get_months(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return names_var(s, "MONTHS", kMonths, 12); }
KWO_VARIABLE *get_antialias(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_long(s, "ANTIALIAS"); }
KWO_VARIABLE *get_direction(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_long(s, "DIRECTION"); }
KWO_VARIABLE *get_major(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_long(s, "MAJOR"); }
KWO_VARIABLE *get_minor(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_long(s, "MINOR"); }
KWO_VARIABLE *get_tickdir(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_long(s, "TICKDIR"); }
KWO_VARIABLE *get_ticklayout(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_long(s, "TICKLAYOUT"); }
KWO_VARIABLE *get_subticklen(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpFloat(*flt(s, "SUBTICKLEN")); }
KWO_VARIABLE *get_thick(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpFloat(*flt(s, "THICK")); }
KWO_VARIABLE *get_ticklen(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpDouble(*dbl(s, "TICKLEN")); }
KWO_VARIABLE *get_location(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return doubles(dbl(s, "LOCATION"), 3); }
KWO_VARIABLE *get_range(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return doubles(dbl(s, "RANGE"), 2); }
// Has no field of its own; the range is worked out by crange at the time of asking.
KWO_VARIABLE *get_crange(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  double r[2];
  crange(s, r);
  return doubles(r, 2);
}
KWO_VARIABLE *get_extend(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_bit(s, kExtend); }
KWO_VARIABLE *get_exact(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_bit(s, kExact); }
KWO_VARIABLE *get_log(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_bit(s, kLog); }
KWO_VARIABLE *get_notext(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_bit(s, kNoText); }
KWO_VARIABLE *get_use_text_color(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_bit(s, kUseTextColor); }
KWO_VARIABLE *get_textpos(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_bit(s, kTextPos); }
KWO_VARIABLE *get_gridstyle(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return style_var(*lng(s, "GRIDSTYLE")); }
KWO_VARIABLE *get_subgridstyle(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return style_var(*lng(s, "SUBGRIDSTYLE")); }
// This getter and the two after it answer what label_orientation computes rather than the raw
// fields, so a script gets a value even if it set none.
KWO_VARIABLE *get_textalign(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  const Orientation o = label_orientation(s, false, true);
  const float a[2] = {o.align, o.valign};
  return float_vector(a, 2);
}
KWO_VARIABLE *get_baseline(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return float_vector(label_orientation(s, false, true).baseline, 3);
}
KWO_VARIABLE *get_updir(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return float_vector(label_orientation(s, false, true).updir, 3); }
KWO_VARIABLE *get_tickformat(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return held_copy(*ref(s, "ARRAY_TICKFORMAT"), KWO_StrToSTRING(""));
}
KWO_VARIABLE *get_tickfrmtdata(KWO_HEAPVAR *s, KWO_VARIABLE *out, KWO_OG_CALL *) {
  KWO_VARIABLE *h = og_attr::held(*ref(s, "TICKFRMTDATA"));
  // With nothing held the answer is undefined, which set_tickfrmtdata in turn takes as a request
  // to clear.
  if (!h) return op::undefined_output(out);
  KWO_VARIABLE *r = KWO_Gettmp();  // the user's value as given
  KWO_VarCopy(h, r);
  return r;
}
KWO_VARIABLE *get_tickinterval(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpDouble((cflags(s) & kAutoInterval) ? 0.0 : *dbl(s, "TICKINTERVAL"));
}
KWO_VARIABLE *get_ticktext(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  KWO_VARIABLE *r = held_copy(*ref(s, "TICKTEXT"), KWO_GettmpObjRef(0));
  KWO_ogLiveRefs(r);
  return r;
}
KWO_VARIABLE *get_tickunits(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return held_copy(*ref(s, "TICKUNITS"), KWO_StrToSTRING(""));
}
KWO_VARIABLE *get_tickvalues(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  KWO_VARIABLE *h = og_attr::held(*ref(s, "TICKVALUES"));
  // The scalar -1 stands for automatic tick values. Passing it back to TICKVALUES selects
  // automatic again, because apply_group treats a scalar that way.
  if (!h) return KWO_GettmpLong(-1);
  KWO_VARIABLE *r = KWO_Gettmp();
  KWO_VarCopy(h, r);
  return r;
}
KWO_VARIABLE *get_title(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  // Goes through KWO_ogLive instead of handing out the stored id directly.
  return KWO_GettmpObjRef(KWO_ogLive(*ref(s, "TITLE"), nullptr));
}

constexpr unsigned short kIO = KWO_OG_INIT | KWO_OG_SET | KWO_OG_GET;

// In the order SETPROPERTY applies them; TICKUNITS, RANGE and TICKVALUES
// are checked together before the others and applied after them.
const KWO_OG_PROP g_props[] = {
    {"TICKUNITS", kIO, nullptr, get_tickunits},
    {"RANGE", kIO, nullptr, get_range},
    {"TICKVALUES", kIO, nullptr, get_tickvalues},
    {"AM_PM", kIO, set_am_pm, get_am_pm},
    {"ANTIALIAS", kIO, set_antialias, get_antialias},
    {"DAYS_OF_WEEK", kIO, set_days, get_days},
    {"DIRECTION", kIO, set_direction, get_direction},
    {"EXACT", kIO, set_exact, get_exact},
    {"EXTEND", kIO, set_extend, get_extend},
    {"GRIDSTYLE", kIO, set_gridstyle, get_gridstyle},
    {"SUBGRIDSTYLE", kIO, set_subgridstyle, get_subgridstyle},
    {"LOCATION", kIO, set_location, get_location},
    {"LOG", kIO, set_log, get_log},
    {"MAJOR", kIO, set_major, get_major},
    {"MINOR", kIO, set_minor, get_minor},
    {"MONTHS", kIO, set_months, get_months},
    {"NOTEXT", kIO, set_notext, get_notext},
    {"SUBTICKLEN", kIO, set_subticklen, get_subticklen},
    {"TEXTALIGNMENTS", kIO, set_textalign, get_textalign},
    {"TEXTBASELINE", kIO, set_baseline, get_baseline},
    {"TEXTUPDIR", kIO, set_updir, get_updir},
    {"TEXTPOS", kIO, set_textpos, get_textpos},
    {"THICK", kIO, set_thick, get_thick},
    {"TICKDIR", kIO, set_tickdir, get_tickdir},
    {"TICKFORMAT", kIO, set_tickformat, get_tickformat},
    {"TICKFRMTDATA", kIO, set_tickfrmtdata, get_tickfrmtdata},
    {"TICKINTERVAL", kIO, set_tickinterval, get_tickinterval},
    {"TICKLAYOUT", kIO, set_ticklayout, get_ticklayout},
    {"TICKLEN", kIO, set_ticklen, get_ticklen},
    {"TICKTEXT", kIO, set_ticktext, get_ticktext},
    {"TITLE", kIO, set_title, get_title},
    {"USE_TEXT_COLOR", kIO, set_use_text_color, get_use_text_color},
    {"CRANGE", KWO_OG_GET, nullptr, get_crange},
    {"ALL", KWO_OG_GET, nullptr, nullptr},
    {nullptr, 0, nullptr, nullptr}};

// Null-terminated list of the tags that GETPROPERTY, ALL=... puts in its structure. It mixes axis
// properties with inherited ones such as NAME and PARENT. TICKFRMTDATA isn't listed, so it has to
// be asked for by its own keyword.
const char *const g_all_tags[] = {
    "ALPHA_CHANNEL", "AM_PM",          "ANTIALIAS",    "CLIP_PLANES",  "COLOR",          "COMPONENT_VERSION",
    "CRANGE",        "DAYS_OF_WEEK",   "DEPTH_TEST_DISABLE", "DEPTH_TEST_FUNCTION", "DEPTH_WRITE_DISABLE",
    "DIRECTION",     "EXACT",          "EXTEND",       "GRIDSTYLE",    "HIDE",           "LOCATION",
    "LOG",           "MAJOR",          "MINOR",        "MONTHS",       "NAME",           "NOTEXT",
    "PALETTE",       "PARENT",         "RANGE",        "SHADER",       "SUBGRIDSTYLE",   "SUBTICKLEN",
    "TEXTALIGNMENTS", "TEXTBASELINE",  "TEXTPOS",      "TEXTUPDIR",    "THICK",          "TICKDIR",
    "TICKFORMAT",    "TICKINTERVAL",   "TICKLAYOUT",   "TICKLEN",      "TICKTEXT",       "TICKUNITS",
    "TICKVALUES",    "TITLE",          "USE_TEXT_COLOR", "XCOORD_CONV", "XRANGE",        "YCOORD_CONV",
    "YRANGE",        "ZCOORD_CONV",    "ZRANGE",       nullptr};

// Steps 1 to 4: TICKUNITS, RANGE and TICKVALUES are checked together; a
// failure withholds all three.
void check_group(KWO_HEAPVAR *s, KWO_OG_CALL *c) {
  // Nothing is written to the axis here. The parsed codes, the range and the converted values wait
  // in Effects until apply_group, so a bad member can't leave the three properties half changed.
  Effects &e = fx(c);
  if (KWO_VARIABLE *u = KWO_ogKw(c, "TICKUNITS")) {
    if (u->type != TYP_STRING) {
      op::refuse(c, KWO_M_REQSTR, "TICKUNITS");
      e.group_failed = true;
    } else {
      const KWO_MEMINT n = op::count_of(u);
      const auto *in = (u->flags & VAR_ARRAY) ? reinterpret_cast<const KWO_STRING *>(u->value.arr->data) : &u->value.str;
      e.codes.assign(static_cast<size_t>(n), 0);
      // Stops at the first unit that can't be parsed, so one error is reported for the list.
      for (KWO_MEMINT i = 0; i < n && !e.group_failed; ++i)
        if (!igAxisParseTickUnits(KWO_ogText(in + i), &e.codes[static_cast<size_t>(i)])) {
          op::refuse(c, KWO_M_KEYWORD_BADVAL, "TICKUNITS");
          e.group_failed = true;
        }
      e.have_codes = !e.group_failed;
    }
  }
  if (KWO_VARIABLE *r = KWO_ogKw(c, "RANGE")) {
    // Indexing two elements relies on check_counts having thrown for another count. The order of
    // the ends doesn't matter, but they must be finite and different.
    e.range = numbers(r);
    if (!std::isfinite(e.range[0]) || !std::isfinite(e.range[1])) {
      op::refuse(c, KWO_M_PLOT_INFINITE);
      e.group_failed = true;
    } else if (e.range[0] == e.range[1]) {
      op::refuse(c, KWO_M_AXIS_ZERORANGE);
      e.group_failed = true;
    }
  }
  // The date checks need the units that will be in force after this call: the new ones if they
  // were given and parsed, otherwise those already stored. A RANGE given alone is thus still
  // checked against existing date units.
  std::vector<UCHAR> codes = e.codes;
  if (!e.have_codes)
    if (KWO_VARIABLE *h = og_attr::held(*ref(s, "TICKUNITCODES")))
      codes.assign(reinterpret_cast<UCHAR *>(op::data_of(h)), reinterpret_cast<UCHAR *>(op::data_of(h)) + op::count_of(h));
  if (!e.group_failed) {
    // In the same way, TICKUNITS given alone is checked against the stored RANGE, since switching
    // to date units can make a range that was fine until now invalid.
    const double *rg = e.range.empty() ? dbl(s, "RANGE") : e.range.data();
    if (!julian_ok(codes.data(), static_cast<KWO_MEMINT>(codes.size()), rg, 2)) {
      op::refuse(c, KWO_M_BADARGVAL, "Julian date in RANGE");
      e.group_failed = true;
    }
  }
  if (KWO_VARIABLE *tv = KWO_ogKw(c, "TICKVALUES")) {
    if ((tv->flags & (VAR_STRUCT | VAR_FILE))) {
      op::refuse(c, KWO_M_GR2_AXIS_ARRORSC, "TICKVALUES");
      e.group_failed = true;
    } else if (tv->flags & VAR_ARRAY) {
      if (tv->value.arr->n_elts > 0x7fffffff) {
        op::refuse(c, KWO_M_NOMEMINT64, "TICKVALUES");
        e.group_failed = true;
      } else {
        // e.values keeps the converted temporary until axis_set_property returns, so values_in
        // stays valid for apply_group.
        KWO_VARIABLE *d = e.values.hold(tv, KWO_VarTypeConvert(tv, TYP_DOUBLE));
        e.values_in = d;
        if (!julian_ok(codes.data(), static_cast<KWO_MEMINT>(codes.size()), reinterpret_cast<double *>(d->value.arr->data),
                       d->value.arr->n_elts)) {
          op::refuse(c, KWO_M_BADARGVAL, "Julian date in TICKVALUES");
          e.group_failed = true;
        }
      }
    } else {
      // A scalar isn't converted or checked; apply_group reads it as a request for automatic
      // values.
      e.values_in = tv;
    }
  }
}

// Steps 19, 33 and 34.
void apply_group(KWO_HEAPVAR *s, KWO_OG_CALL *c) {
  Effects &e = fx(c);
  // The other keywords have already been applied by now. Only TICKUNITS, RANGE and TICKVALUES are
  // held back together.
  if (e.group_failed) return;
  if (!e.range.empty()) {
    double *r = dbl(s, "RANGE");
    // Stored in ascending order, so [5, 1] becomes 1, 5. The copies in e.range keep both ends
    // intact while r is overwritten.
    r[0] = std::min(e.range[0], e.range[1]);
    r[1] = std::max(e.range[0], e.range[1]);
    e.sched |= kD | kV | kT | kB;
  }
  if (KWO_VARIABLE *u = KWO_ogKw(c, "TICKUNITS")) {
    og_attr::drop(ref(s, "TICKUNITCODES"));
    og_attr::drop(ref(s, "TICKUNITS"));
    // Puts the per-level tick data back to one level; with non-empty units it is sized again
    // below, one level per unit code. An empty string therefore leaves a plain one-level numeric
    // axis.
    reset_levels(s, 1);
    const bool one_empty = !(u->flags & VAR_ARRAY) && u->value.str.slen == 0;
    *lng(s, "AXIS_TYPE") = 0;
    if (!one_empty) {
      // The first unit alone decides the axis type: codes 1 to 7 make it a date/time axis, and
      // later units in the list have no say.
      if (e.codes[0] >= 1 && e.codes[0] <= 7) *lng(s, "AXIS_TYPE") = 1;
      KWO_VARIABLE *cv = nullptr;
      auto *d = reinterpret_cast<UCHAR *>(KWO_MakeTempVector(TYP_BYTE, static_cast<KWO_MEMINT>(e.codes.size()), KWO_ARR_INI_NOP, &cv));
      for (size_t i = 0; i < e.codes.size(); ++i) d[i] = e.codes[i];
      *ref(s, "TICKUNITCODES") = og_attr::keep(cv);
      op_data::store_copy(ref(s, "TICKUNITS"), u, TYP_STRING);
      reset_levels(s, static_cast<int>(e.codes.size()));
    }
    // Keeps the rule that a time axis isn't logarithmic, for a LOG set earlier as well as for one
    // set in this same call.
    if (*lng(s, "AXIS_TYPE") == 1) aflags(s) &= ~kLog;
    e.sched |= kD | kV | kT;
  }
  // values_in can't be null here: the branches of check_group that leave it null also mark the
  // group as failed.
  if (KWO_ogKw(c, "TICKVALUES")) {
    og_attr::drop(ref(s, "TICKVALUES"));
    if (!(e.values_in->flags & VAR_ARRAY)) {
      cflags(s) |= kAutoValues;
    } else {
      // Read before store_copy, which may move the array out of the temporary.
      const KWO_MEMINT n = e.values_in->value.arr->n_elts;
      op_data::store_copy(ref(s, "TICKVALUES"), e.values_in, TYP_DOUBLE);  // moves a temporary
      cflags(s) &= ~kAutoValues;
      // Explicit values bring their own count, so MAJOR becomes n and the no-ticks and
      // out-of-range marks are cleared. This runs after the setters and so overrides a MAJOR given
      // in the same call.
      aflags(s) &= ~(kNoMajor | kOutOfRange);
      *lng(s, "MAJOR") = static_cast<KWO_LONG>(n);
    }
    e.sched |= kD | kV | kT | kB;
  }
}

// RANGE takes 2 values, TEXTBASELINE and TEXTUPDIR 3: another count
// abandons the whole call.
void check_counts(KWO_OG_CALL *c, int action) {
  static const struct {
    const char *kw;
    int n;
  } kFixed[] = {{"RANGE", 2}, {"TEXTBASELINE", 3}, {"TEXTUPDIR", 3}};
  for (const auto &f : kFixed)
    if (KWO_VARIABLE *v = KWO_ogKw(c, f.kw))
      if (op::count_of(v) != f.n || v->type == TYP_STRING || (v->flags & VAR_STRUCT)) {
        // A suppressed action is turned into MSG_LONGJMP so that the call is still abandoned. If
        // it went on, set_vec3 and check_group would read elements that aren't there.
        KWO_MSG_ERRSTATE es{};
        KWO_MessageSyscode2(KWO_M_KEYWORD_NBADEQ, 0, 0, MSG_SUPPRESS, &es, f.kw, f.n);
        KWO_MessageThrowErrstate(action == MSG_SUPPRESS ? MSG_LONGJMP : action, &es);
      }
}

// Order matters here: the group is checked before the setters write fields, applied after them,
// and ticks are computed once all the fields are final. init marks the call from INIT, and the
// return value is 0 if an error was recorded.
int axis_set_property(KWO_HEAPVAR *s, KWO_OG_CALL *c, int init, int action) {
  Effects e;
  void *saved = c->user;
  c->user = &e;
  // Puts c->user back on every exit, including an exception. Otherwise the call would keep
  // pointing at e after its stack frame has gone.
  struct Restore {
    KWO_OG_CALL *c;
    void *u;
    ~Restore() { c->user = u; }
  } restore_user{c, saved};
  check_group(s, c);
  KWO_ogApply(c, s, g_props);
  apply_group(s, c);
  // A new axis has no ticks, labels or data range yet, so those passes run whatever keywords were
  // given.
  if (init) e.sched |= kV | kT | kTi | kB;
  compute_ticks(s, (e.sched & kV) != 0, (e.sched & kT) != 0, (e.sched & kTi) != 0);
  if (e.sched & kB) update_range(s);
  if (e.sched & kD) KWO_igGraphicSetDirty(s, 1);
  // Skipped during INIT, where KWO_igGraphicInit has already been given the same call.
  if (!init) {
    KWO_igGraphicSetProperty(s, c, 0, MSG_SUPPRESS, nullptr);
    // Comes after the graphic's own SETPROPERTY so that COLOR already holds the new value.
    // Automatic labels follow the axis color; labels supplied by the user, or an axis with
    // USE_TEXT_COLOR on, are left alone.
    if (KWO_ogKw(c, "COLOR") && !(aflags(s) & kUseTextColor) && (cflags(s) & kAutoText)) {
      KWO_VARIABLE *col = og_attr::held(*ref(s, "COLOR"));
      for (KWO_HVID id : text_ids(*ref(s, "TICKTEXT")))
        if (KWO_HEAPVAR *t = KWO_ogObject(id)) {
          // Each label gets its own copy made from the color, because the label's old one is
          // dropped separately every time.
          og_attr::drop(ref(t, "COLOR"));
          if (col) *ref(t, "COLOR") = KWO_igMakeSingleColorPtr(col, 0, MSG_LONGJMP, nullptr);
          KWO_igGraphicSetDirty(t, 1);
        }
    }
  }
  // Raised last, so the tick, range and redraw steps match the fields that were written. With
  // MSG_SUPPRESS the error stays in c->error, where axis_init looks for it.
  if (c->error && action != MSG_SUPPRESS) {
    KWO_ogRaise(c, action);
    return 0;
  }
  return c->error ? 0 : 1;
}

// Releases what the axis holds and leaves the string fields empty. The title object isn't
// destroyed: it is detached from the axis and its reference is given up.
void free_fields(KWO_HEAPVAR *s) {
  release_tick_text(s, true);
  for (const char *t : {"TICKUNITS", "TICKUNITCODES", "TICKVALUES", "ARRAY_TICKFORMAT", "TICKFRMTDATA"})
    og_attr::drop(ref(s, t));
  reset_levels(s, 1);
  for (int i = 0; i < 2; ++i) KWO_ogStoreText(strs(s, "AM_PM") + i, "");
  for (int i = 0; i < 7; ++i) KWO_ogStoreText(strs(s, "DAYS_OF_WEEK") + i, "");
  for (int i = 0; i < 12; ++i) KWO_ogStoreText(strs(s, "MONTHS") + i, "");
  KWO_ogStoreText(strs(s, "TICKFORMAT"), "");
  if (KWO_HEAPVAR *t = KWO_ogObject(*ref(s, "TITLE")))
    if (KWO_ogIsA(t->id, "KWOGRTEXT")) igTextSetSubParent(t, 0);
  KWO_ogSetRef(ref(s, "TITLE"), 0);
}

int axis_cleanup(KWO_HEAPVAR *s, int action, KWO_MSG_ERRSTATE *errstate) {
  // An axis restored from a file and not used since still has its saved layout, so it is settled
  // first. The 1 tells restore that the object is about to go, which skips the recomputation of
  // ticks.
  if ((s->flags & KWO_HV_RESTORED) && !restore(s, 1, action)) return 0;
  KWO_MSG_ERRSTATE st{};
  if (!KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st)) return 0;
  // The axis's own fields go before the graphic's cleanup, since they are read through s.
  free_fields(s);
  return KWO_igGraphicCleanup(s, action, errstate);
}

// Runs before the first step in axis_init that can end in axis_cleanup. The references must be 0
// by then, or free_fields would follow values that were never set.
void set_defaults(KWO_HEAPVAR *s) {
  *og::i16(s, "KWOGRAXISVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  aflags(s) = 0;
  *lng(s, "AXIS_TYPE") = 0;
  // Everything that can be automatic starts that way. The zeros stored below for MAJOR, MINOR and
  // TICKINTERVAL are placeholders for those modes, not requests for no ticks.
  cflags(s) = kAutoMajor | kAutoMinor | kAutoValues | kAutoText | kAutoInterval;
  *lng(s, "DIRECTION") = 0;
  *lng(s, "GRIDSTYLE") = 0;
  *lng(s, "SUBGRIDSTYLE") = -1;
  for (int i = 0; i < 3; ++i) dbl(s, "LOCATION")[i] = 0;
  *lng(s, "MAJOR") = 0;
  *lng(s, "MINOR") = 0;
  dbl(s, "OUTRANGE")[0] = 0, dbl(s, "OUTRANGE")[1] = 1;
  dbl(s, "RANGE")[0] = 0, dbl(s, "RANGE")[1] = 1;
  dbl(s, "STEPRANGE")[0] = dbl(s, "STEPRANGE")[1] = 0;
  flt(s, "TEXTALIGNMENTS")[0] = flt(s, "TEXTALIGNMENTS")[1] = 0;
  const float base[3] = {1, 0, 0}, up[3] = {0, 1, 0};
  for (int i = 0; i < 3; ++i) flt(s, "TEXTBASELINE")[i] = base[i], flt(s, "TEXTUPDIR")[i] = up[i];
  *flt(s, "SUBTICKLEN") = 0.5f;
  *flt(s, "THICK") = 1.0f;
  *lng(s, "TICKDIR") = 0;
  *dbl(s, "TICKINTERVAL") = 0;
  *lng(s, "TICKLAYOUT") = 0;
  *dbl(s, "TICKLEN") = 0.2;
  for (const char *t : {"ARRAY_TICKFORMAT", "TICKFRMTDATA", "TICKTEXT", "TICKUNITCODES", "TICKUNITS", "TICKVALUES",
                        "LEVEL_DATA", "TITLE"})
    *ref(s, t) = 0;
  *lng(s, "CURRENT_LEVEL") = 0;
}

void register_properties(KWO_HEAPVAR *s) {
  static const op_data::Descriptor kProps[] = {
      {"ANTIALIAS", "Anti-aliasing", itPropBoolean, 0, 1, 1, "Anti-aliasing", ""},
      {"DIRECTION", "Direction", itPropEnumlist, 1, 1, 1, "Axis Direction", "0,1,2"},
      {"GRIDSTYLE", "Line style", itPropLinestyle, 0, 1, 0, "Line style", ""},
      {"THICK", "Line thickness", itPropThickness, 0, 1, 0, "Line thickness", ""},
  };
  op_data::register_descriptors(s, kProps, sizeof kProps / sizeof kProps[0]);
  // A temporary reference to this object on the stack, needed only as the first argument of the
  // descriptor calls.
  KWO_VARIABLE self{};
  self.type = TYP_OBJREF;
  self.value.hvid = s->id;
  // The lower limit of -1 matches set_major, where a negative count means automatic and 0
  // suppresses the ticks.
  KWO_itCreatePropertyDescriptor(&self, "MAJOR", "Major ticks", itPropInteger, 0, 1, 0,
                                 "Number of major ticks (set to -1 for default, 0 to suppress)", "", -1, 2147483646, 0);
  KWO_itCreatePropertyDescriptor(&self, "MINOR", "Minor ticks", itPropInteger, 0, 1, 0,
                                 "Number of minor ticks (set to -1 for default, 0 to suppress)", "", -1, 2147483646, 0);
  KWO_itCreatePropertyDescriptor(&self, "TICKLEN", "Major tick length", itPropFloat, 0, 1, 1, "Length of major ticks", "",
                                 0, 0, 0);
  KWO_itCreatePropertyDescriptor(&self, "SUBTICKLEN", "Minor tick length", itPropFloat, 0, 1, 1,
                                 "Length of minor ticks relative to major", "", -1, 1, 0.05);
  // Enumerated lists are ordered by stored value. NOTEXT therefore reads "True,False": 0 means
  // text is shown, although the keyword itself is a negative.
  static const op_data::Descriptor kRest[] = {
      {"SUBGRIDSTYLE", "Minor tick linestyle", itPropLinestyle, 0, 1, 0, "Minor tick linestyle", ""},
      {"TICKINTERVAL", "Tick interval", itPropFloat, 0, 1, 1, "Tick interval", ""},
      {"TICKLAYOUT", "Tick layout", itPropEnumlist, 0, 1, 1, "Tick layout", "Axis plus labels,Labels only,Box style"},
      {"TICKDIR", "Tick direction", itPropEnumlist, 0, 1, 1, "Tick direction", "Right/Above,Left/Below"},
      {"LOG", "Logarithmic axis", itPropBoolean, 0, 1, 1, "Logarithmic axis", ""},
      {"EXACT", "Use exact axis range", itPropBoolean, 0, 1, 1, "Exactly match requested range", ""},
      {"EXTEND", "Extend axis", itPropBoolean, 0, 1, 1, "Extend axis", ""},
      {"NOTEXT", "Text show", itPropEnumlist, 0, 1, 1, "Show tick text and title", "True,False"},
      {"TEXTPOS", "Text position", itPropEnumlist, 0, 1, 1, "Position of text", "Below/left,Above/right"},
      {"TICKFORMAT", "Tick format code", itPropString, 0, 1, 1, "KWO format string or function name", ""},
      {"TICKUNITS", "Tick units", itPropUserdef, 1, 0, 1, "Tick unit string", ""},
  };
  op_data::register_descriptors(s, kRest, sizeof kRest / sizeof kRest[0]);
}

int axis_init(KWO_HEAPVAR *s, KWO_OG_CALL *c, int nargs, KWO_VARIABLE **args, int action) {
  // Done before the graphic part is set up, so a wrong element count throws while there is nothing
  // to clean up.
  check_counts(c, action);
  if (!KWO_igGraphicInit(s, c, MSG_SUPPRESS, nullptr)) {
    KWO_ogRaise(c, action);
    return 0;
  }
  set_defaults(s);
  // From here on the axis is built far enough for axis_cleanup. An exception cleans up and is
  // passed on; an error recorded in the call takes the same route below.
  try {
    if (nargs > 0 && args[0]) {
      KWO_VARIABLE *d = args[0];
      if ((d->flags & VAR_NOT_SCALAR)) {
        op::refuse(c, KWO_M_NOTSCALAR, KWO_VarName(d));
      } else {
        const double x = number(d);
        // NaN fails both comparisons and is refused. The positional direction is stored before the
        // keywords are applied, so a DIRECTION keyword in the same call replaces it.
        if (x >= 0 && x <= 2) *lng(s, "DIRECTION") = static_cast<KWO_LONG>(x);
        else op::refuse(c, KWO_M_BADARGVAL, "Direction");
      }
    }
    if (!c->error) {
      if (KWO_ogKwSet(c, "REGISTER_PROPERTIES")) register_properties(s);
      // Errors are suppressed here because the object must be cleaned up before the error is
      // raised.
      axis_set_property(s, c, 1, MSG_SUPPRESS);
    }
  } catch (...) {
    axis_cleanup(s, MSG_INFO, nullptr);
    throw;
  }
  if (c->error) {
    axis_cleanup(s, MSG_INFO, nullptr);
    KWO_ogRaise(c, action);
    return 0;
  }
  // Marked ready only once nothing can fail any more.
  igGraphicSetReady(s, 1);
  return 1;
}

// Entry step for SETPROPERTY and GETPROPERTY, so that neither meets a restored axis in its saved
// layout. CLEANUP doesn't use it, because axis_cleanup restores in its own cleanup mode.
KWO_HEAPVAR *settled_self(KWO_VARIABLE *v) {
  KWO_HEAPVAR *s = KWO_ogSelf(v);
  if (s->flags & KWO_HV_RESTORED) restore(s, 0, MSG_LONGJMP);
  return s;
}

KWO_VARIABLE *axis_init_method(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  const int n = KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  // Slot 0 of the plain arguments is the object itself, so the count and the array are shifted by
  // one: for one direction argument n is 2 and axis_init receives 1.
  axis_init(s, &call, n - 1, plain + 1, MSG_LONGJMP);
  return KWO_GettmpLong(1);
}

void axis_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = settled_self(argv[0]);
  KWO_OG_KwCall k(g_table, argc, argv, argk, KWO_OG_SET);
  check_counts(&k.call, MSG_LONGJMP);
  axis_set_property(s, &k.call, 0, MSG_LONGJMP);
}

void axis_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = settled_self(argv[0]);
  KWO_OG_KwCall k(g_table, argc, argv, argk, KWO_OG_GET);
  // The axis answers its own keywords first, then the graphic answers the inherited ones, and ALL
  // is built last.
  KWO_ogAnswer(&k.call, s, g_props);
  KWO_igGraphicGetProperty(s, &k.call, MSG_LONGJMP, nullptr);
  if (KWO_VARIABLE *all = KWO_ogKw(&k.call, "ALL")) KWO_VarCopy(KWO_ogAll(&k.call, s, g_all_tags), all);
}

void axis_cleanup_method(int, KWO_VARIABLE *argv[], char *) { axis_cleanup(KWO_ogSelf(argv[0]), MSG_LONGJMP, nullptr); }

// The argument limits include the object, so 1 to 2 means one optional positional argument, the
// direction.
KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(axis_init_method), "KWOGRAXIS::INIT", 1, 2, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(axis_setproperty), "KWOGRAXIS::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(axis_getproperty), "KWOGRAXIS::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(axis_cleanup_method), "KWOGRAXIS::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(an_axis::draw_self), "KWOGRAXIS::DRAWSELF", 3, 3, 0, nullptr},
};

}  // namespace

namespace an_axis {

// Brings a restored axis into the layout the rest of the code expects. References are repaired
// first, then old field meanings are converted, then ticks are rebuilt if necessary; the graphic
// part follows. Returns 0 if that part fails.
int restore(KWO_HEAPVAR *s, int in_cleanup, int action) {
  KWO_HVID *tv = ref(s, "TICKVALUES");
  // A saved reference whose variable no longer exists is cleared with a message, so later code
  // doesn't try to read it.
  if (*tv && !og_attr::held(*tv)) {
    KWO_Message(KWO_M_OBJREF_BAD, MSG_RET, "TICKVALUES");
    *tv = 0;
  } else if (KWO_VARIABLE *v = og_attr::held(*tv)) {
    // Other code reads tick values as doubles, so another stored type is converted in place.
    if (v->type != TYP_DOUBLE) op_data::store_copy(tv, v, TYP_DOUBLE);
  }
  // Rebuilds the full format value from the single string when only the latter was saved, as
  // get_tickformat reads the full one.
  if (!in_cleanup && KWO_ogText(strs(s, "TICKFORMAT"))[0] && !og_attr::held(*ref(s, "ARRAY_TICKFORMAT"))) {
    KWO_VARIABLE *f = KWO_StrToSTRING(KWO_ogText(strs(s, "TICKFORMAT")));
    *ref(s, "ARRAY_TICKFORMAT") = og_attr::keep(f);
  }
  const int stamp = *og::i16(s, "KWOGRAXISVERSION");
  bool rebuild = false;
  if (stamp < 550) {
    // For these stamps the flag is derived from the field: an interval of 0 means automatic.
    set_bit(cflags(s), kAutoInterval, *dbl(s, "TICKINTERVAL") == 0);
    KWO_LONG &major = *lng(s, "MAJOR");
    // Turns the older flags into a count. An out-of-range mark becomes 0 without suppression,
    // suppressed ticks stay at 0, and a one-tick mark becomes 1. The automatic mode tested
    // afterwards overrides these with 0.
    if (aflags(s) & kOutOfRange) major = 0, aflags(s) &= ~kNoMajor;
    else if (aflags(s) & kNoMajor) major = 0;
    else if (aflags(s) & kOneTick) major = 1;
    if (cflags(s) & kAutoMajor) major = 0;
    rebuild = true;
  }
  KWO_HVID *ld = ref(s, "LEVEL_DATA");
  // A dangling reference is cleared. Level data held as bytes isn't usable as it stands and
  // triggers a rebuild.
  if (*ld && !og_attr::held(*ld)) *ld = 0;
  else if (KWO_VARIABLE *v = og_attr::held(*ld))
    if (v->type == TYP_BYTE) rebuild = true;
  // Gives older objects the same value that set_defaults gives a new axis.
  if (stamp < 823) *lng(s, "SUBGRIDSTYLE") = -1;
  // The levels are sized by the number of unit strings, or one if there are none, before
  // compute_ticks fills them. During cleanup this would be work on data about to be freed.
  if (!in_cleanup && rebuild) {
    KWO_VARIABLE *u = og_attr::held(*ref(s, "TICKUNITS"));
    reset_levels(s, u ? static_cast<int>(op::count_of(u)) : 1);
    compute_ticks(s, true, true, true);
  }
  if (!KWO_igGraphicRestore(s, in_cleanup, action, nullptr)) return 0;
  // Runs after the rebuild, so that it covers the variables the rebuild created and not just the
  // ones that were restored.
  for (const char *t : {"ARRAY_TICKFORMAT", "LEVEL_DATA", "TICKFRMTDATA", "TICKTEXT", "TICKUNITCODES", "TICKUNITS", "TICKVALUES"})
    op_data::exempt(*ref(s, t));
  const int n = level_count(s);
  for (int k = 1; k < n; ++k) {
    const Level l = level(s, k);
    op_data::exempt(*l.values);
    op_data::exempt(*l.text);
  }
  og::settle_restored(s);
  return 1;
}

}  // namespace an_axis

void an_axis_init() {
  // The axis's own properties come first, followed by the graphic's and the two component lists,
  // so that one table covers inherited keywords too.
  const KWO_OG_PROP *lists[] = {g_props, KWO_igGraphicProps(), igComponentProps(), KWO_itComponentProps()};
  g_table = KWO_ogTableMake("KWOGRAXIS", lists, 4);
  og::register_table("KWOGRAXIS", g_table);
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
