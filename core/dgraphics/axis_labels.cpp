// Tick labels: TICKFORMAT as a format code or a user function, the date and
// time defaults of the tick units, and the default numeric formatter that
// chooses fixed or exponent notation from the whole set of values.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "oannotation/an_text.h"
#include "plot_int.h"

namespace {

// Deletes a temporary on every way out.
struct TmpHold {
  KWO_VARIABLE *v = nullptr;
  // Only variables flagged VAR_TEMPORARY are released, so a holder may also carry null or an
  // ordinary variable without effect.
  ~TmpHold() {
    if (v && (v->flags & VAR_TEMPORARY)) KWO_Deltmp(v);
  }
};

// True when a TICKNAME entry points into the plot record's label storage
// (a label made by an earlier formatting, not a name the user gave).
bool from_storage(const KWO_STRING &name, const KWO_STRING *storage) {
  // Null storage or a null name counts as not from storage, so the caller then treats a non-empty
  // name as the user's.
  if (!storage || !name.s) return false;
  for (int k = 0; k < 60; ++k) {
    const KWO_STRING &st = storage[k];
    // The upper bound is inclusive because store_label points names past leading blanks, so a name
    // may start anywhere inside a stored string.
    if (st.s && name.s >= st.s && name.s <= st.s + st.slen) return true;
  }
  return false;
}

// Stores label i: the storage string receives the text and TICKNAME points
// into it past leading blanks; an empty label is an empty TICKNAME.
void store_label(KWO_TICKLABEL_REC *rec, int i, const char *text, bool replace_user) {
  // The label arrays have 60 slots; labels from index 60 on are dropped without a message.
  if (i >= 60) return;
  KWO_STRING &name = rec->tickname[i];
  if (name.slen > 0 && !from_storage(name, rec->storage)) {
    // KWO_AxisFormatTickValue passes false, so a user's TICKNAME wins over default numbers;
    // KWO_AxisFormatTickLabel passes true, so a format replaces it.
    if (!replace_user) return;
    // A name handed in by TICKNAME= is released by keyword processing only
    // when its descriptor still owns it.
    KWO_PLOT_STATE *s = KWO_PlotStateAddr();
    if (i < s->counts.tickname[rec->axis] && (name.stype & KWO_STRING_DYNAMIC)) KWO_StrDelete(&name, 1);
  }
  while (*text == ' ') ++text;
  if (!*text) {
    // Only the name is cleared here; storage[i] keeps its earlier text until the next non-empty
    // label for this slot.
    name.slen = 0;
    name.stype = 0;
    name.s = nullptr;
    return;
  }
  // The old string is released before the new one is copied, so text must not point into
  // storage[i].
  KWO_StrDelete(&rec->storage[i], 1);
  KWO_StrStore(&rec->storage[i], text);
  name.slen = rec->storage[i].slen;
  // With stype 0 the name is a borrowed view: the text belongs to storage[i], and the dynamic test
  // above will not release it a second time.
  name.stype = 0;
  name.s = rec->storage[i].s;
}

// Copies n strings into a new temporary string array. The caller has to release it, which
// KWO_AxisFormatTickLabel does through its TmpHold objects.
KWO_VARIABLE *string_list(const KWO_STRING *src, int n) {
  const KWO_MEMINT dims[1] = {n};
  KWO_VARIABLE *v = nullptr;
  auto *d = reinterpret_cast<KWO_STRING *>(KWO_MakeTempArray(TYP_STRING, 1, dims, 1, &v));
  // A zero-length descriptor may carry a null pointer, so an empty literal stands in for it.
  for (int i = 0; i < n; ++i) KWO_StrStore(&d[i], src[i].slen > 0 ? src[i].s : "");
  return v;
}

// One value through a format code of the string-output service.
std::string format_code(double v, const char *fmt, KWO_CAL_NAMES *names) {
  TmpHold in, out;
  in.v = KWO_GettmpDouble(v);
  KWO_VARIABLE *argv[1] = {in.v};
  out.v = KWO_StringOutput(1, argv, fmt, 0, names, 0);
  const char *t = out.v ? KWO_VarGetString(out.v) : "";
  // The return value is built before the holders are destroyed, so the text is copied out while
  // its variable still exists.
  return t ? t : "";
}

// Measurements of one pass over the values: h counts digits before the decimal point, i the
// decimals, d is the smallest step between neighbouring finite values, and width is the field
// width without the point.
struct PassResult {
  bool neg = false;
  double wmin = 0, wmax = 0, d = 0;
  // all_one starts true and is cleared only in the exponent pass, so it means something only after
  // run_pass with expo set.
  bool have_d = false, all_one = true;
  int h = 0, i = 0, width = 0;
};

// Mantissa and exponent of a non-zero value, the mantissa rounded to 1 when
// it lies within 5e-6 of 10.
void split(double v, double *m, int *e) {
  // For 250 the logarithm is 2.398, so the exponent is 2 and the mantissa 10^0.398 = 2.5. The sign
  // is dropped here and callers put it back.
  const double l = std::log10(std::fabs(v));
  double ex = std::floor(l);
  double mm = std::pow(10.0, l - ex);
  // A logarithm just below a whole number gives a mantissa such as 9.999998, which would print as
  // 10.0; it becomes 1.0 with the exponent raised by one.
  if (std::fabs(mm - 10.0) < 5e-6) {
    mm = 1.0;
    ex += 1;
  }
  *m = mm;
  *e = static_cast<int>(ex);
}

// Measures the values as they are, or their mantissas when expo is set. first marks the
// fixed-notation pass, which applies one more rule for steps close to 1.
PassResult run_pass(const double *v, int n, bool expo, bool first, int maxdec) {
  PassResult r;
  double wmin = HUGE_VAL, wmax = 0, prev = 0;
  bool have_prev = false;
  for (int j = 0; j < n; ++j) {
    // Non-finite values are skipped without resetting prev, so the step is taken between the
    // finite values on either side.
    if (!std::isfinite(v[j])) continue;
    if (v[j] < 0) r.neg = true;
    double w;
    if (!expo) {
      w = std::fabs(v[j]);
    } else if (v[j] == 0) {
      w = 0;
    } else {
      int e;
      split(v[j], &w, &e);
      if (std::fabs(w - 1.0) > 5e-6) r.all_one = false;
    }
    // Zeros stay out of the minimum; otherwise wmin / wmax would be 0 and the decimals of the
    // other values would not be counted.
    if (w != 0) {
      wmin = std::min(wmin, w);
      wmax = std::max(wmax, w);
    }
    // The step uses signed values, so -2 and 2 lie 4 apart. In the exponent pass only mantissas
    // are compared, so 1e5 and 1e6 have step 0.
    const double sw = v[j] < 0 ? -w : w;
    if (have_prev) {
      const double dd = std::fabs(sw - prev);
      if (!r.have_d || dd < r.d) r.d = dd;
      r.have_d = true;
    }
    prev = sw;
    have_prev = true;
  }
  // No non-zero value was seen; both limits are then 0 and the decimal count below is skipped.
  if (wmin == HUGE_VAL) wmin = 0;
  r.wmin = wmin;
  r.wmax = wmax;
  r.h = wmax >= 1 ? static_cast<int>(std::ceil(std::log10(wmax))) : 0;
  int k = 0;
  // Decimals are counted from the smallest value only when it is below 1000 and not negligible
  // beside the largest. The ratio test also ensures that wm is not 0 in the division.
  if (wmax != 0 && wmin / wmax > 1e-6 && wmin < 1000) {
    double wm = wmin;
    // Multiplies by ten until the value is within 1 percent of a whole number. 0.25 fails, 2.5
    // fails, 25 passes, so k is 2. The guard bounds the loop.
    for (int guard = 0; guard < 40; ++guard) {
      const double rr = (wm - std::floor(wm + 0.5)) / wm;
      wm *= 10;
      if (std::fabs(rr) <= 0.01) break;
      ++k;
    }
  }
  const double d = r.have_d ? r.d : 0;
  if (d > 0 && d + 1e-6 < 1) {
    // A step below 1 needs enough decimals to show it: 0.05 gives 1.3, rounded up to 2. The added
    // 5e-7 keeps a step that is a hair under 0.1 at one decimal.
    k = std::max(k, static_cast<int>(std::ceil(-std::log10(d + 5e-7))));
    // Raises the count for steps just under 1: for d = 0.95 the line above gives 1, while 1/d - 1
    // = 0.053 gives 2, so the labels do not look one unit apart.
    if (first) k = std::max(k, static_cast<int>(std::ceil(-std::log10(1.0 / d - 1.0))));
  }
  r.i = std::min(k, maxdec);
  // The decimal point is not counted; the formatter adds one column when there are decimals.
  r.width = (r.neg ? 1 : 0) + r.i + r.h;
  return r;
}

// Mode 1: the label object of label i and the index of its string.
KWO_HEAPVAR *label_target(const KWO_OGTICKLABEL_REC *og, int i, KWO_MEMINT *index) {
  if (!og || !og->text || og->text->type != TYP_OBJREF) return nullptr;
  // Two layouts exist: an array of several text objects holds one label per object, while a single
  // object holds all labels as its strings. The returned index is therefore 0 or i.
  const bool many = (og->text->flags & VAR_ARRAY) && og->text->value.arr->n_elts > 1;
  KWO_HVID id;
  if (many) {
    // More labels than text objects: the surplus labels have no target, and store_text_label drops
    // them.
    if (i >= og->text->value.arr->n_elts) return nullptr;
    id = reinterpret_cast<const KWO_HVID *>(og->text->value.arr->data)[i];
    *index = 0;
  } else {
    id = (og->text->flags & VAR_ARRAY) ? reinterpret_cast<const KWO_HVID *>(og->text->value.arr->data)[0]
                                       : og->text->value.hvid;
    *index = i;
  }
  return KWO_ogIsA(id, "KWOGRTEXT") ? KWO_ogObject(id) : nullptr;
}
void store_text_label(const KWO_OGTICKLABEL_REC *og, int i, const char *text) {
  KWO_MEMINT at = 0;
  while (*text == ' ') ++text;
  if (KWO_HEAPVAR *t = label_target(og, i, &at)) igTextSetString(t, text, at);
}
// Mode 1 exponent forms from a label's text object: plain text without
// formatting, else the vector-font or other-font commands.
void text_suffix(const KWO_OGTICKLABEL_REC *og, int i, bool many, const char **suffix, const char **all_one) {
  *suffix = "x10^%d";
  *all_one = "10^%d";
  KWO_MEMINT at = 0;
  KWO_HEAPVAR *t = label_target(og, i, &at);
  // The plain forms set above remain when there is no text object or when its formatting flag is
  // off, since the ! commands would then appear as literal text.
  if (!t || !(*static_cast<KWO_LONG *>(KWO_ogTag(t, "TEXTFLAGS")) & IG_TEXT_FORMATTING)) return;
  KWO_HEAPVAR *font = igTextGetFont(t);
  const bool vector = font && *static_cast<KWO_LONG *>(KWO_ogTag(font, "HERSHEY")) > 0;
  *suffix = vector ? (many ? "!MX-10!U%d" : "!MX10!U%d") : "!Z(d7)10!U%d";
  *all_one = "10!U%d";
}

// Halves go away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3.
double round_half_away(double x) { return x >= 0 ? std::floor(x + 0.5) : -std::floor(-x + 0.5); }

}  // namespace

// Formats n values with one common notation and number of decimals. It measures the set with
// run_pass, picks fixed or exponent form, then writes each label to the plot record, the text
// objects or *out. v may be changed in place, and n <= 0 leaves *out untouched.
void KWO_AxisFormatTickValue(int n, double *v, short mode, void *record, UCHAR unit, KWO_VARIABLE **out) {
  if (n <= 0) return;
  KWO_TICKLABEL_REC *rec = mode == 0 ? static_cast<KWO_TICKLABEL_REC *>(record) : nullptr;
  const KWO_OGTICKLABEL_REC *og = mode == 1 ? static_cast<const KWO_OGTICKLABEL_REC *>(record) : nullptr;
  const bool many = og && og->text && (og->text->flags & VAR_ARRAY) && og->text->value.arr->n_elts > 1;
  // Exponent forms: suffix after the mantissa, and the form when every
  // mantissa is 1.
  const char *suffix = "E%d";
  // Used when every mantissa is 1. This form takes only the exponent as argument, whereas a suffix
  // is appended to the mantissa format and takes the second argument.
  const char *all_one_fmt = "1.0E%d";
  if (mode == 0) {
    KWO_PLOT_STATE *s = KWO_PlotStateAddr();
    const KWO_LONG font = s->p.font;
    const KWO_GR_DEVICE *dev = s->dev ? s->dev : KWO_GraphCurrentDevice();
    // The exponent form follows the font setting: negative, 1, or anything else, where the device
    // must also accept text commands. Without them the plain E form stays.
    if (font < 0) {
      suffix = "!MX10!U%d";
      all_one_fmt = "10!U%d";
    } else if (font == 1) {
      suffix = "!Z(d7)10!U%d";
      all_one_fmt = "10!U%d";
    } else if (dev && (dev->flags & KWO_GR_TEXT_COMMANDS)) {
      suffix = "!M\xB4" "10!U%d";
      all_one_fmt = "10!U%d";
    }
  }
  if (og) text_suffix(og, 0, false, &suffix, &all_one_fmt);
  const bool log = (rec && rec->log) || (og && og->log);
  KWO_STRING *outs = nullptr;
  if (out) {
    // The caller receives this temporary string array through *out and has to release it.
    const KWO_MEMINT dims[1] = {n};
    KWO_VARIABLE *res = nullptr;
    outs = reinterpret_cast<KWO_STRING *>(KWO_MakeTempArray(TYP_STRING, 1, dims, 1, &res));
    *out = res;
  }
  // Snap values that are zero within rounding to exactly 0.
  if (!log) {
    // For -0.1, 2.8e-17, 0.1 the smallest step is 0.1, so the middle value is below 1e-8 and
    // becomes 0. Left alone, it would spoil the ratio of smallest to largest in run_pass. Log axes
    // are left out because tiny values are genuine there.
    double d0 = HUGE_VAL;
    int finite = 0;
    double prev = 0;
    for (int j = 0; j < n; ++j) {
      if (!std::isfinite(v[j])) continue;
      if (finite) d0 = std::min(d0, std::fabs(v[j] - prev));
      prev = v[j];
      ++finite;
    }
    // With fewer than two finite values d0 is still infinite, and the comparison would turn every
    // finite value into 0.
    if (finite >= 2)
      for (int j = 0; j < n; ++j)
        if (std::isfinite(v[j]) && std::fabs(v[j]) < 1e-7 * d0) v[j] = 0.0;
  }
  const int maxdec = unit == KWO_TICKUNIT_NUMERIC ? 12 : 6;
  bool expo = false;
  PassResult r = run_pass(v, n, false, true, maxdec);
  if (unit == KWO_TICKUNIT_EXPONENT) {
    expo = true;
  } else {
    // With the limits 5 and 6, 2500 has h = 4 and stays fixed, while 250000 has h = 6 and changes
    // to exponent form. Below 1 the decimals are tested instead: 0.00025 needs 5, so it changes
    // too.
    const int lim = unit == KWO_TICKUNIT_NUMERIC ? 11 : 5, wlim = unit == KWO_TICKUNIT_NUMERIC ? 12 : 6;
    const bool fixed = r.h == 1 || ((r.h ? r.h : r.i) < lim && r.width <= wlim);
    expo = !fixed;
  }
  // The width and decimals of the first pass describe whole values; exponent form needs those of
  // the mantissas.
  if (expo) r = run_pass(v, n, true, false, maxdec);
  int i = r.i;
  // Adds decimals until the step, rounded to them, is within 5 percent. For 1 and 2.5 the step 1.5
  // rounds to 2 at i = 0, so i becomes 1 and the labels read 1.0 and 2.5.
  if (n > 1 && i < maxdec && r.have_d) {
    const double d = r.d;
    while (i < maxdec) {
      const double q = std::pow(10.0, -i);
      if (std::fabs(d - round_half_away(d / q) * q) > 0.05 * d) {
        ++i;
      } else {
        break;
      }
    }
  }
  // Format of the mantissa or the value: %#w.if or %w.0f.
  char fmt[64];
  // Width 1 with one decimal gives %#2.1f. The width is only a minimum, and the leading blanks it
  // may produce are stripped before storing.
  if (i > 0)
    std::snprintf(fmt, sizeof fmt, "%%#%d.%df", r.width + 1, i);
  else
    std::snprintf(fmt, sizeof fmt, "%%%d.%df", r.width, i);
  std::string full = fmt;
  if (expo) full += suffix;
  // Large enough for any double in %f with 12 decimals and an exponent.
  char buf[512];
  for (int j = 0; j < n; ++j) {
    // A name given by the user is not overwritten; it is copied to the output list as it stands.
    if (mode == 0 && rec && j < 60 && rec->tickname[j].slen > 0 && !from_storage(rec->tickname[j], rec->storage)) {
      if (outs) KWO_StrStore(&outs[j], rec->tickname[j].s);
      continue;
    }
    if (many) {
      // Each label has its own text object here and possibly another font, so the exponent form is
      // chosen again for each one.
      text_suffix(og, j, true, &suffix, &all_one_fmt);
      full = fmt;
      if (expo) full += suffix;
    }
    if (!std::isfinite(v[j])) {
      std::snprintf(buf, sizeof buf, "Infinity");
    } else if (!expo) {
      std::snprintf(buf, sizeof buf, full.c_str(), v[j]);
    } else if (v[j] == 0) {
      // Zero has no logarithm, so it must be handled before split.
      std::snprintf(buf, sizeof buf, "0");
    } else {
      double m;
      int e;
      split(v[j], &m, &e);
      if (r.all_one) {
        // A negative value keeps its sign in the all-mantissas-1 form.
        buf[0] = '-';
        // For -1000 the text starts at buf + 1 and the minus stays; for a positive value it starts
        // at buf and overwrites the minus.
        const int neg = v[j] < 0 ? 1 : 0;
        std::snprintf(buf + neg, sizeof buf - 1, all_one_fmt, e);
      } else {
        std::snprintf(buf, sizeof buf, full.c_str(), v[j] < 0 ? -m : m, e);
      }
    }
    const char *t = buf;
    while (*t == ' ') ++t;
    if (mode == 0 && rec) store_label(rec, j, t, false);
    if (og) store_text_label(og, j, t);
    if (outs) KWO_StrStore(&outs[j], t);
  }
}

// Takes one of three routes: a format starting with a parenthesis goes to format_code, any other
// text is called as a user function, and an empty format uses the unit's default or
// KWO_AxisFormatTickValue.
void KWO_AxisFormatTickLabel(int n, double *values, short mode, short level, int level_arg, UCHAR unit,
                             void *record) {
  if ((mode != 0 && mode != 1) || !record) return;
  KWO_TICKLABEL_REC *rec = mode == 0 ? static_cast<KWO_TICKLABEL_REC *>(record) : nullptr;
  const KWO_OGTICKLABEL_REC *og = mode == 1 ? static_cast<const KWO_OGTICKLABEL_REC *>(record) : nullptr;
  // A level outside 0 to 9 falls back to the first format; mode 1 has one format for all levels.
  const KWO_STRING *fs = rec ? &rec->tickformat[level >= 0 && level < 10 ? level : 0] : og->format;
  std::string f = fs && fs->slen > 0 ? std::string(fs->s, static_cast<size_t>(fs->slen)) : std::string();
  // Mode 0 labels go to the plot record, mode 1 labels into text objects.
  auto store = [&](int i, const char *t) {
    if (rec) store_label(rec, i, t, true);
    else store_text_label(og, i, t);
  };
  const int cap = rec ? 60 : n;
  bool years = false;
  if (f.empty()) {
    switch (unit) {
      case KWO_TICKUNIT_TIME: f = "(C())"; break;
      case KWO_TICKUNIT_SECONDS: f = "(C(CSF))"; break;
      case KWO_TICKUNIT_MINUTES: f = "(C(CMI))"; break;
      case KWO_TICKUNIT_HOURS: f = "(C(CHI))"; break;
      case KWO_TICKUNIT_DAYS: f = "(C(CDI))"; break;
      case KWO_TICKUNIT_MONTHS: f = "(C(CMoA))"; break;
      case KWO_TICKUNIT_YEARS:
        f = "(C(CYI))";
        years = true;
        break;
      // Units without a date format use the numeric formatter, which stores the labels itself, so
      // nothing is left to do here.
      default: KWO_AxisFormatTickValue(n, values, mode, record, unit, nullptr); return;
    }
  }
  if (f[0] == '(') {
    // These holders must outlive the loop, because names only borrows the arrays they release.
    TmpHold am, dw, mo;
    KWO_CAL_NAMES names{};
    if (rec) {
      KWO_PLOT_STATE *s = KWO_PlotStateAddr();
      if (s->am_pm_given) names.am_pm = am.v = string_list(s->am_pm, 2);
      if (s->days_of_week_given) names.days_of_week = dw.v = string_list(s->days_of_week, 7);
      if (s->months_given) names.months = mo.v = string_list(s->months, 12);
    } else {
      // The object's own name lists are borrowed and get no holder, so they are not deleted here.
      names.am_pm = og->am_pm;
      names.days_of_week = og->days_of_week;
      names.months = og->months;
    }
    for (int i = 0; i < n && i < cap; ++i) {
      const char *use = f.c_str();
      if (years && std::isfinite(values[i])) {
        KWO_CALDATE c;
        KWO_JulianToCalendar(values[i], &c);
        // -1000 takes five characters, so years below -999 switch to a wider code. This applies to
        // the default year format only, not to one from the user.
        if (c.year < -999) use = "(C(CYI5))";
      }
      const std::string t = format_code(values[i], use, &names);
      store(i, t.c_str());
    }
    return;
  }
  // A user function F(axis, index, value [, level]).
  std::string up = f;
  // toupper is undefined for negative char values, hence the cast to unsigned char.
  for (char &ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  KWO_CALL_RECORD base{};
  base.is_function = 1;
  base.argc = level_arg ? 4 : 3;
  base.name = KWO_IdentHash(up.c_str(), 0, 0, MSG_LONGJMP, nullptr);
  // Mode 1 hands the axis's TICKFRMTDATA over as the DATA keyword.
  KWO_HEAPVAR *data_hv = og && og->data ? KWO_HeapVarHashFind(og->data) : nullptr;
  std::string argk;
  if (data_hv) {
    // The keyword string has one empty name per positional argument, then DATA, then a closing
    // empty name. With three arguments that is 3 + 5 + 1 = 9 bytes.
    for (int k = 0; k < base.argc; ++k) argk.push_back('\0');
    argk += "DATA";
    argk.push_back('\0');
    argk.push_back('\0');
  }
  for (int i = 0; i < n && i < cap; ++i) {
    TmpHold ax, ix, vx, lx, res, dx;
    ax.v = KWO_GettmpInt(static_cast<KWO_INT>(rec ? rec->axis : og->axis));
    ix.v = KWO_GettmpInt(static_cast<KWO_INT>(i));
    vx.v = KWO_GettmpDouble(values[i]);
    lx.v = KWO_GettmpInt(static_cast<KWO_INT>(level));
    KWO_VARIABLE *argv[5] = {ax.v, ix.v, vx.v, lx.v, nullptr};
    KWO_CALL_RECORD rc = base;
    if (data_hv) {
      dx.v = KWO_Gettmp();
      KWO_VarCopy(&data_hv->value, dx.v);
      // Without a level argument this takes the place of lx.v at index 3; lx still releases its
      // own temporary.
      argv[base.argc] = dx.v;
      rc.argc = base.argc + 1;
      rc.argk = argk.data();
    }
    rc.argv = argv;
    rc.result = nullptr;
    KWO_InterpCallFromSysproc(&rc);
    // The routine found by the first call is kept in base, so later labels start with it already
    // filled in.
    base.routine = rc.routine;
    res.v = rc.result;
    if (rec) kwo_dg::mark_pending();
    if (!res.v) KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "TICKFORMAT function returned no value.");
    if (res.v->type != TYP_STRING) KWO_MessageVE_REQSTR(res.v, MSG_LONGJMP);
    if (res.v->flags & VAR_ARRAY) KWO_MessageVE_NOTSCALAR(res.v, MSG_LONGJMP);
    // The text still belongs to the result variable, so it must be stored before res goes out of
    // scope at the end of this pass.
    const char *t = res.v->value.str.slen > 0 ? res.v->value.str.s : "";
    store(i, t);
  }
}
