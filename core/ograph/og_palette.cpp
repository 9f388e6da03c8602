// KWOgrPalette: the colour table as set (ORIGLUT) and its corrected copy
// (CURRLUT: gamma and bottom/top stretch), the serial number caches compare,
// the nearest-colour search, colour-table files, and the palette source of
// the device colour services.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "kwo/ds_services.h"
#include "kwo/files.h"
#include "kwo/og_palette.h"
#include "kwo/units.h"
#include "og_palette_util.h"

using og::Tmp;

namespace {

// Both tables are built in og_palette_init and stay null until then, so no method may run before
// it.
KWO_OG_TABLE *g_table = nullptr;
KWO_OG_TABLE *g_loadct_table = nullptr;
// A single hook, null when nobody listens; igPaletteUpdate calls it with the palette's id.
igPaletteReloadFn g_reload = nullptr;

// Element counts must stay below 2^31, so the largest accepted count, 2147483647, still fits a
// signed 32-bit entry count after the narrowing casts.
constexpr KWO_MEMINT kMaxEntries = KWO_MEMINT{1} << 31;

// These accessors return pointers into the object's own fields, found by tag name, so writing
// through them changes the palette directly.
double *serial(KWO_HEAPVAR *s) { return static_cast<double *>(KWO_ogTag(s, "KWOGRPALETTE_SERIALNUM")); }
float *gamma_of(KWO_HEAPVAR *s) { return static_cast<float *>(KWO_ogTag(s, "GAMMA")); }
KWO_LONG *nentries(KWO_HEAPVAR *s) { return og::lng(s, "NENTRIES"); }

// Answers null when the id is 0, the heap variable is gone, or its value is not a BYTE array.
// Callers use that null as the sign that the palette has no table.
UCHAR *table_data(KWO_HVID id) {
  KWO_VARIABLE *v = og_attr::held(id);
  return v && (v->flags & VAR_ARRAY) && v->type == TYP_BYTE ? reinterpret_cast<UCHAR *>(v->value.arr->data) : nullptr;
}
// A table is planar: n reds, then n greens, then n blues. With n = 256 the colour of entry 5 sits
// at bytes 5, 261 and 517.
UCHAR *orig(KWO_HEAPVAR *s) { return table_data(*og::ref(s, "ORIGLUT")); }
UCHAR *curr(KWO_HEAPVAR *s) { return table_data(*og::ref(s, "CURRLUT")); }

bool is_palette(KWO_HVID id) { return KWO_ogIsA(id, "KWOGRPALETTE") != 0; }

// INVTABLE is derived from CURRLUT, so it has to go together with the tables. NENTRIES drops to 0
// in the same step, which keeps the count and the tables in agreement.
void free_lut(KWO_HEAPVAR *s) {
  og_attr::drop(og::ref(s, "ORIGLUT"));
  og_attr::drop(og::ref(s, "CURRLUT"));
  og_attr::drop(og::ref(s, "INVTABLE"));
  *nentries(s) = 0;
}

// The zero fill matters: a plane that no caller copies afterwards reads as 0 instead of leftover
// memory.
KWO_HVID new_table(KWO_MEMINT bytes) {
  KWO_VARIABLE *v = nullptr;
  KWO_MakeTempVector(TYP_BYTE, bytes, KWO_ARR_INI_ZERO, &v);
  return og_attr::keep(v);
}

// Discards the old tables first and leaves both new ones all zero. CURRLUT holds nothing useful
// until igPaletteUpdate has run, so whoever calls this must fill ORIGLUT and then update.
void alloc_lut(KWO_HEAPVAR *s, KWO_LONG n) {
  free_lut(s);
  *og::ref(s, "ORIGLUT") = new_table(3 * KWO_MEMINT{n});
  *og::ref(s, "CURRLUT") = new_table(3 * KWO_MEMINT{n});
  *nentries(s) = n;
}

// Copies a colour vector converted to BYTE into plane p of ORIGLUT.
void copy_plane(KWO_HEAPVAR *s, int p, KWO_VARIABLE *v) {
  KWO_VARIABLE *b = KWO_VarTypeConvert(v, TYP_BYTE);
  // The conversion may hand back v itself, which belongs to the caller; only a newly made
  // temporary is released here.
  Tmp guard(b != v ? b : nullptr);
  KWO_LONG n = *nentries(s);
  const UCHAR *src = (b->flags & VAR_ARRAY) ? reinterpret_cast<UCHAR *>(b->value.arr->data) : &b->value.c;
  // The copy stops at the shorter of the plane and the source, so a short vector leaves the rest
  // of the plane as it was. The offset is computed in KWO_MEMINT because p * n can pass the 32-bit
  // range.
  std::memcpy(orig(s) + KWO_MEMINT{p} * n, src, static_cast<size_t>(std::min<KWO_MEMINT>(n, og_attr::count_of(b))));
}

// ---- correction

void correct(KWO_HEAPVAR *s) {
  // Rebuilds the whole of CURRLUT from ORIGLUT. Entries below lo take the first colour, entries
  // from hi on take the last, and those between are spread over the full original table, along a
  // power curve when gamma is not 1.
  const UCHAR *o = orig(s);
  UCHAR *c = curr(s);
  const KWO_LONG n = *nentries(s);
  if (!o || !c || n <= 0) return;
  const KWO_LONG m = n - 1;
  const float fm = static_cast<float>(m);
  // Turns a percentage into an entry index, rounded to nearest. With 256 entries, 20 gives 5100 /
  // 100 + 0.5 = 51.5, so 51, and 80 gives 204.
  auto at = [](KWO_LONG pct, float fm) {
    float prod = static_cast<float>(pct) * fm;
    return static_cast<int64_t>(std::trunc(static_cast<double>(prod) / 100.0 + 0.5));
  };
  int64_t b = at(*og::lng(s, "BOTTOMSTRETCH"), fm), t = at(*og::lng(s, "TOPSTRETCH"), fm);
  // Taking the minimum and maximum makes a bottom above the top act like the same pair swapped.
  int64_t lo = std::clamp<int64_t>(std::min(b, t), 0, m), hi = std::clamp<int64_t>(std::max(b, t), 0, m);
  const float g = *gamma_of(s);
  for (int p = 0; p < 3; p++) {
    const UCHAR *op = o + KWO_MEMINT{p} * n;
    UCHAR *cp = c + KWO_MEMINT{p} * n;
    for (int64_t i = 0; i < lo; i++) cp[i] = op[0];
    for (int64_t i = hi; i < n; i++) cp[i] = op[m];
  }
  // When both limits fall on the same entry there is no ramp, and the table steps straight from
  // the first colour to the last.
  if (hi > lo) {
    const int64_t span = hi - lo;
    if (g == 1.0f) {
      // With limits 51 and 204 the span is 153 and the step 255 / 153 = 1.667, so entry 51 takes
      // original 0, entry 52 takes 1 and entry 53 takes 3. With the default limits 0 and 255 the
      // step is 1 and the copy equals the original.
      const float step = fm / static_cast<float>(span);
      double sum = 0.0;
      for (int64_t i = 0; i < span; i++, sum += step) {
        // The position is a running sum and can drift by rounding, so the index is clamped before
        // it is used.
        int64_t k = std::clamp<int64_t>(static_cast<int64_t>(std::trunc(sum)), 0, m);
        for (int p = 0; p < 3; p++) c[KWO_MEMINT{p} * n + lo + i] = o[KWO_MEMINT{p} * n + k];
      }
    } else {
      // Here x runs from 0 towards 1 and its power picks the source entry. With 256 entries,
      // default stretch and gamma 2, entry 127 has x = 0.498, x squared = 0.248, and so takes
      // original 63.
      const float step = 1.0f / static_cast<float>(span);
      float x = 0.0f;
      for (int64_t i = 0; i < span; i++, x += step) {
        float y = static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(g))) * fm;
        int64_t k = std::clamp<int64_t>(static_cast<int64_t>(std::trunc(y)), 0, m);
        for (int p = 0; p < 3; p++) c[KWO_MEMINT{p} * n + lo + i] = o[KWO_MEMINT{p} * n + k];
      }
    }
  }
}

// ---- the SETPROPERTY step

void message_named(int code, const char *name) { KWO_Message(code, MSG_RET, name); }

// A colour keyword's array: its element count, or -1 (after -203) when it
// is too long to be a table.
KWO_MEMINT plane_count(KWO_VARIABLE *v, const char *kw) {
  KWO_MEMINT n = v->value.arr->n_elts;
  if (n >= kMaxEntries) {
    message_named(KWO_M_NOMEMINT64, kw);
    return -1;
  }
  return n;
}

// Works in two stages: the colour keywords are first only collected and checked against one common
// length, then the tables are changed. Stretch, gamma, name and user value follow, each on its
// own, and the corrected table is refreshed last.
void set_property(KWO_HEAPVAR *s, KWO_OG_CALL *call, bool initializing) {
  // Two negative marks share len with real lengths: kUnset means no colour keyword has decided
  // yet, kClear means a scalar asked for the table to be removed.
  constexpr KWO_MEMINT kUnset = -2, kClear = -1;
  KWO_MEMINT len = kUnset;
  KWO_VARIABLE *plane[3] = {nullptr, nullptr, nullptr};
  bool cleared_now = false;
  if (KWO_VARIABLE *v = KWO_ogKw(call, "BLUE_VALUES")) {
    // A scalar in place of a vector is the request to clear. The same holds for green and red, as
    // long as no vector came before it.
    if (!(v->flags & VAR_ARRAY)) {
      len = kClear;
    } else if (KWO_MEMINT n = plane_count(v, "BLUE_VALUES"); n >= 0) {
      len = n;
      plane[2] = v;
    }
  }
  const char *const names[2] = {"GREEN_VALUES", "RED_VALUES"};
  for (int k = 0; k < 2; k++) {
    KWO_VARIABLE *v = KWO_ogKw(call, names[k]);
    if (!v) continue;
    if (v->flags & VAR_ARRAY) {
      KWO_MEMINT n = plane_count(v, names[k]);
      // The refused vector counts as not given; the other keywords are still handled.
      if (n < 0) continue;
      if (len == kUnset) len = n;
      // A clear request followed by a vector also ends here, since kClear never equals a real
      // length. Returning at this point leaves the palette untouched, because the planes have only
      // been collected so far.
      if (len != n) {
        KWO_Message(KWO_M_GR2_PALETTERGBLEN, MSG_RET);
        return;
      }
      // Maps the loop order to the plane order: green (k = 0) goes to plane 1 and red (k = 1) to
      // plane 0.
      plane[1 - k] = v;
    } else if (len >= 0) {
      KWO_Message(KWO_M_GR2_PALETTERGBLEN, MSG_RET);
      return;
    } else if (k == 1) {
      // Red is the last of the three, so its scalar can clear at once; cleared_now then keeps the
      // block below from acting on len.
      free_lut(s);
      cleared_now = true;
    } else {
      len = kClear;
    }
  }
  if (!cleared_now) {
    if (len >= 0) {
      // A table of the same length is reused, so setting RED_VALUES alone with 256 elements on a
      // 256-entry palette keeps the greens and blues. With 16 elements a new table is made, and
      // its greens and blues are 0.
      if (*nentries(s) != len || !orig(s)) alloc_lut(s, static_cast<KWO_LONG>(len));
      for (int p = 0; p < 3; p++)
        if (plane[p]) copy_plane(s, p, plane[p]);
    } else if (len == kClear) {
      free_lut(s);
    }
  }
  // An out-of-range percentage prints a message and keeps the stored value; processing goes on
  // with the next keyword.
  auto stretch = [&](const char *kw, const char *tag) {
    KWO_VARIABLE *v = KWO_ogKw(call, kw);
    if (!v) return;
    KWO_LONG64 x = og::long64_of(v);
    if (x < 0 || x > 100) message_named(KWO_M_KEYWORD_BADVAL, kw);
    else *og::lng(s, tag) = static_cast<KWO_LONG>(x);
  };
  stretch("BOTTOM_STRETCH", "BOTTOMSTRETCH");
  if (KWO_VARIABLE *v = KWO_ogKw(call, "GAMMA")) {
    float g = static_cast<float>(KWO_DoubleScalar(v));
    // The test is written as a negated range so that NaN, which fails every comparison, is refused
    // too.
    if (!(g >= 0.1f && g <= 10.0f)) message_named(KWO_M_KEYWORD_BADVAL, "GAMMA");
    else *gamma_of(s) = g;
  }
  stretch("TOP_STRETCH", "TOPSTRETCH");
  if (KWO_VARIABLE *v = KWO_ogKw(call, "NAME")) KWO_ogStoreText(og::str(s, "NAME"), og::text_of(v).c_str());
  if (KWO_VARIABLE *v = KWO_ogKw(call, "UVALUE")) og_attr::set_uvalue(s, v);
  // INIT runs the update itself after this step, so doing it here as well would advance the serial
  // number twice.
  if (!initializing) igPaletteUpdate(s);
}

// ---- getters

KWO_VARIABLE *get_plane(KWO_HEAPVAR *s, int p) {
  // Reads ORIGLUT, so the caller gets the colours as they were set, without gamma or stretch. A
  // palette without a table answers the LONG scalar -1 instead of a vector.
  const UCHAR *o = orig(s);
  KWO_LONG n = *nentries(s);
  if (!o || n <= 0) return KWO_GettmpLong(-1);
  KWO_VARIABLE *r = nullptr;
  char *d = KWO_MakeTempVector(TYP_BYTE, n, KWO_ARR_INI_NOP, &r);
  std::memcpy(d, o + KWO_MEMINT{p} * n, static_cast<size_t>(n));
  return r;
}
KWO_VARIABLE *get_red(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_plane(s, 0); }
KWO_VARIABLE *get_green(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_plane(s, 1); }
KWO_VARIABLE *get_blue(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_plane(s, 2); }
KWO_VARIABLE *get_bottom(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(*og::lng(s, "BOTTOMSTRETCH"));
}
KWO_VARIABLE *get_top(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpLong(*og::lng(s, "TOPSTRETCH"));
}
KWO_VARIABLE *get_ncolors(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpLong(*nentries(s)); }
KWO_VARIABLE *get_gamma(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpFloat(*gamma_of(s)); }
KWO_VARIABLE *get_name(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_StrToSTRING(KWO_ogText(og::str(s, "NAME")));
}

// The keywords; the SETPROPERTY step reads the inputs itself, in its order.
const KWO_OG_PROP g_props[] = {
    {"BLUE_VALUES", 7, nullptr, get_blue},
    {"BOTTOM_STRETCH", 7, nullptr, get_bottom},
    {"GAMMA", 7, nullptr, get_gamma},
    {"GREEN_VALUES", 7, nullptr, get_green},
    {"NAME", 7, nullptr, get_name},
    {"N_COLORS", KWO_OG_GET, nullptr, get_ncolors},
    {"RED_VALUES", 7, nullptr, get_red},
    {"TOP_STRETCH", 7, nullptr, get_top},
    {"UVALUE", 7, nullptr, og_attr::get_uvalue},
    {"ALL", KWO_OG_GET, nullptr, nullptr},
    {nullptr, 0, nullptr, nullptr}};
// UVALUE is left out because its getter only writes to a named variable and has no value to give
// for a structure tag.
const char *const g_all_tags[] = {"BLUE_VALUES", "BOTTOM_STRETCH", "GAMMA", "GREEN_VALUES", "NAME",
                                  "N_COLORS",    "RED_VALUES",     "TOP_STRETCH", nullptr};
// LOADCT has a keyword list of its own, so FILENAME is accepted there and not by SETPROPERTY.
const KWO_OG_PROP g_loadct_props[] = {{"FILENAME", KWO_OG_SET, nullptr, nullptr}, {nullptr, 0, nullptr, nullptr}};

// ---- INIT step: 1 on success, 0 after a message

int palette_init(KWO_HEAPVAR *s, KWO_OG_CALL *call, int argc, KWO_VARIABLE *plain[]) {
  *og::i16(s, "KWOGRPALETTEVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  *gamma_of(s) = 1.0f;
  *og::lng(s, "BOTTOMSTRETCH") = 0;
  *og::lng(s, "TOPSTRETCH") = 100;
  *nentries(s) = 0;
  // The ids must be 0 before anything calls free_lut, which would otherwise look up and delete
  // whatever the fields happen to name.
  for (const char *t : {"ORIGLUT", "CURRLUT", "INVTABLE", "UVALUE"}) *og::ref(s, t) = 0;
  *serial(s) = 0;
  // The count includes the object itself: 1 means no colour vectors and 4 means all three, so 2
  // and 3 are incomplete sets.
  if (argc == 2 || argc == 3) {
    KWO_Message(KWO_M_WRGNUMARGS, MSG_RET);
    return 0;
  }
  // All three vectors are checked before the tables are allocated, so a refusal leaves an empty
  // palette with its defaults in place.
  if (argc >= 4) {
    KWO_MEMINT n = -1;
    for (int p = 0; p < 3; p++) {
      KWO_VARIABLE *v = plain[1 + p];
      if (!(v->flags & VAR_ARRAY)) {
        KWO_MessageVE_NOTARRAY(v, MSG_RET);
        return 0;
      }
      if (v->value.arr->n_elts >= kMaxEntries) {
        KWO_MessageVE_NOMEMINT64(v, MSG_RET);
        return 0;
      }
      if (n >= 0 && v->value.arr->n_elts != n) {
        KWO_Message(KWO_M_GR2_PALETTERGBLEN, MSG_RET);
        return 0;
      }
      n = v->value.arr->n_elts;
    }
    alloc_lut(s, static_cast<KWO_LONG>(n));
    for (int p = 0; p < 3; p++) copy_plane(s, p, plain[1 + p]);
  }
  // Keywords come after the positional vectors and so win over them. A refused keyword prints its
  // message but does not make INIT fail.
  set_property(s, call, true);
  igPaletteUpdate(s);
  return 1;
}

// Methods on an existing object go through here, so that after a restore the private heap
// variables are marked exempt before they are used.
KWO_HEAPVAR *self_of(KWO_VARIABLE *v) {
  KWO_HEAPVAR *s = KWO_ogSelf(v);
  og_attr::settle(s, {"ORIGLUT", "CURRLUT", "INVTABLE", "UVALUE"});
  return s;
}

// ---- methods

KWO_VARIABLE *pal_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[4] = {nullptr, nullptr, nullptr, nullptr};
  int n = KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  // Uses KWO_ogSelf rather than self_of: the fields settle would read are given their first values
  // inside palette_init.
  return KWO_GettmpLong(palette_init(KWO_ogSelf(argv[0]), &call, n, plain));
}

void pal_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = self_of(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_SET, plain);
  set_property(s, &call, false);
}

void pal_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = self_of(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_GET, plain);
  KWO_ogAnswer(&call, s, g_props);
  if (KWO_VARIABLE *all = KWO_ogKw(&call, "ALL")) KWO_VarCopy(KWO_ogAll(&call, s, g_all_tags), all);
}

// The tables and user value are exempt from counting and collection, so they have to be deleted
// explicitly when the object goes.
void pal_cleanup(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = self_of(argv[0]);
  free_lut(s);
  og_attr::drop(og::ref(s, "UVALUE"));
  KWO_ogStoreText(og::str(s, "NAME"), "");
}

// The checked index argument of GETRGB and SETRGB.
KWO_LONG index_arg(KWO_HEAPVAR *s, KWO_VARIABLE *v) {
  KWO_LONG i = KWO_LongScalar(v);
  // On an empty palette NENTRIES is 0, so every index is refused. The message long-jumps, and
  // callers can rely on a valid index and an existing table.
  if (i < 0 || i >= *nentries(s) || !orig(s)) KWO_Message(KWO_M_CLR_OUTOFRANGE, MSG_LONGJMP);
  return i;
}

KWO_VARIABLE *pal_getrgb(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = self_of(argv[0]);
  KWO_LONG i = index_arg(s, argv[1]);
  const UCHAR *o = orig(s);
  KWO_LONG n = *nentries(s);
  KWO_VARIABLE *r = nullptr;
  UCHAR *d = reinterpret_cast<UCHAR *>(KWO_MakeTempVector(TYP_BYTE, 3, KWO_ARR_INI_NOP, &r));
  for (int p = 0; p < 3; p++) d[p] = o[KWO_MEMINT{p} * n + i];
  return r;
}

void pal_setrgb(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = self_of(argv[0]);
  KWO_LONG i = index_arg(s, argv[1]);
  UCHAR rgb[3];
  // All three values are checked and converted into a local array first, so an error in the last
  // one leaves the entry with its old colour.
  for (int p = 0; p < 3; p++) {
    KWO_VARIABLE *v = argv[2 + p];
    if (v->flags & VAR_ARRAY) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
    KWO_VARIABLE *b = KWO_VarTypeConvert(v, TYP_BYTE);
    rgb[p] = b->value.c;
    if (b != v) KWO_Deltmp(b);
  }
  UCHAR *o = orig(s);
  KWO_LONG n = *nentries(s);
  for (int p = 0; p < 3; p++) o[KWO_MEMINT{p} * n + i] = rgb[p];
  // CURRLUT and the inverse table still show the old colour until this call.
  igPaletteUpdate(s);
}

KWO_VARIABLE *pal_nearestcolor(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = self_of(argv[0]);
  const UCHAR *o = orig(s);
  const KWO_LONG n = *nentries(s);
  if (!o || n <= 0) return KWO_GettmpLong(-1);
  KWO_VARIABLE **c = argv + 1;
  // Linear search by squared distance over ORIGLUT, the uncorrected colours. Ties go to the lowest
  // index because only a strictly smaller distance replaces the best, and an exact match ends the
  // search.
  auto nearest = [&](int r, int g, int b) {
    // The largest possible distance is 3 * 255 * 255 = 195075, below the starting 0x30001 =
    // 196609, so entry 0 always replaces the starting value.
    int64_t best = 0x30001, answer = 0;
    for (KWO_LONG j = 0; j < n; j++) {
      int64_t dg = g - o[n + j], db = b - o[2 * KWO_MEMINT{n} + j], dr = r - o[j];
      int64_t d = dg * dg + db * db + dr * dr;
      if (d < best) {
        answer = j;
        best = d;
        if (d == 0) break;
      }
    }
    return answer;
  };
  // Palettes of up to 256 entries answer in bytes; larger ones need LONGs.
  const bool wide = n > 256;
  // Three single values, whether scalars or one-element arrays, give a LONG scalar. They are
  // clamped, so a component of 300 is searched as 255; the vector path below converts to BYTE
  // instead.
  if (og_attr::count_of(c[0]) == 1 && og_attr::count_of(c[1]) == 1 && og_attr::count_of(c[2]) == 1) {
    int rgb[3];
    for (int p = 0; p < 3; p++) {
      KWO_VARIABLE *e = c[p];
      KWO_VARIABLE *one = e;
      Tmp guard;
      if (e->flags & VAR_ARRAY) {
        one = KWO_VarTypeConvert(e, TYP_LONG);
        if (one != e) guard.v = one;
        rgb[p] = std::clamp<KWO_LONG>(reinterpret_cast<KWO_LONG *>(one->value.arr->data)[0], 0, 255);
      } else {
        rgb[p] = std::clamp<KWO_LONG>(KWO_LongScalar(one), 0, 255);
      }
    }
    int64_t a = nearest(rgb[0], rgb[1], rgb[2]);
    return KWO_GettmpLong(static_cast<KWO_LONG>(wide ? a : static_cast<UCHAR>(a)));
  }
  // One guard for each component keeps the converted temporaries alive until the search loop has
  // finished with their data.
  Tmp bytes[3];
  const UCHAR *src[3];
  KWO_MEMINT count = -1;
  for (int p = 0; p < 3; p++) {
    KWO_VARIABLE *b = KWO_VarTypeConvert(c[p], TYP_BYTE);
    if (b != c[p]) bytes[p].v = b;
    src[p] = (b->flags & VAR_ARRAY) ? reinterpret_cast<UCHAR *>(b->value.arr->data) : &b->value.c;
    KWO_MEMINT k = og_attr::count_of(b);
    // The answer is as long as the shortest input; a scalar counts as one element.
    count = count < 0 ? k : std::min(count, k);
  }
  KWO_VARIABLE *r = nullptr;
  char *d = KWO_MakeTempVector(wide ? TYP_LONG : TYP_BYTE, count, KWO_ARR_INI_NOP, &r);
  for (KWO_MEMINT i = 0; i < count; i++) {
    int64_t a = nearest(src[0][i], src[1][i], src[2][i]);
    if (wide) reinterpret_cast<KWO_LONG *>(d)[i] = static_cast<KWO_LONG>(a);
    else reinterpret_cast<UCHAR *>(d)[i] = static_cast<UCHAR>(a);
  }
  return r;
}

// An open colour-table file, closed on every way out.
struct CtFile {
  // KWO_LUN_NONE marks that nothing is open, which makes close harmless before the open and after
  // an earlier close.
  int unit = KWO_LUN_NONE;
  std::string name;
  ~CtFile() { close(); }
  void close() {
    if (unit == KWO_LUN_NONE) return;
    int u = unit;
    // Cleared before the unit is closed, so a second call, such as the one from the destructor,
    // finds nothing to do.
    unit = KWO_LUN_NONE;
    KWO_MSG_ERRSTATE err{};
    KWO_FileCloseUnit(u, 2, nullptr, MSG_SUPPRESS, &err);
  }
  // A failed read or seek closes the file and long-jumps naming it.
  void check(bool ok) {
    if (ok) return;
    // close resets unit, so the number is saved here for the message.
    int u = unit;
    close();
    KWO_MessageFileSyscode2(KWO_M_FILE_READERR, u, name.c_str(), KWO_MSG_SYSCODE_NONE, 0, MSG_LONGJMP, nullptr);
  }
  void read(void *buf, KWO_MEMINT n) {
    KWO_MSG_ERRSTATE err{};
    KWO_FILE_UNIT *r = KWO_FileUnit(unit);
    // A short read counts as a failure, just like a read error.
    check(r && KWO_SFileRead(buf, 1, n, r->stream, MSG_SUPPRESS, &err) == n);
  }
  void seek(KWO_FILEINT pos) {
    KWO_MSG_ERRSTATE err{};
    KWO_FILE_UNIT *r = KWO_FileUnit(unit);
    check(r && KWO_SFileSeek(r->stream, pos, SEEK_SET, MSG_SUPPRESS, &err) >= 0);
  }
};

void pal_loadct(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *s = self_of(argv[0]);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_ogKwProcess(&call, g_loadct_table, argc, argv, argk, KWO_OG_SET, plain);
  KWO_VARIABLE *tv = plain[1];
  // The table number must be a scalar; this is checked before any file is opened.
  if (tv->flags & VAR_ARRAY) KWO_MessageVE_NOTSCALAR(tv, MSG_LONGJMP);
  KWO_LONG table = KWO_LongScalar(tv);
  CtFile f;
  if (KWO_VARIABLE *fn = KWO_ogKw(&call, "FILENAME")) {
    f.name = og::text_arg(fn, true);
  } else {
    char buf[KWO_PATH_BUFSIZE];
    const char *subdirs[] = {"resource", "colors"};
    const char *path = KWO_FilePathFromDist(0, buf, "colors1", "tbl", 2, subdirs);
    f.name = path ? path : "colors1.tbl";
  }
  f.unit = KWO_FileOpenUnitBasic(KWO_LUN_NONE, f.name.c_str(), KWO_FA_READ, 0, MSG_LONGJMP, nullptr);
  // The first byte of the file is the number of tables, so valid table numbers run from 0 to count
  // - 1 and a count of 0 refuses all of them.
  UCHAR count = 0;
  f.read(&count, 1);
  if (table < 0 || table >= count) {
    f.close();
    KWO_Message(KWO_M_GR2_PALETTEBADTABLE, MSG_RET, static_cast<int>(table), static_cast<int>(count) - 1);
    return;
  }
  UCHAR lut[768];
  // Tables follow the count byte, each 3 * 256 = 768 bytes; table 3 starts at 1 + 2304 = 2305.
  f.seek(1 + KWO_FILEINT{768} * table);
  // Read into a local buffer first, so a failed read long-jumps while the palette still has its
  // old colours.
  f.read(lut, 768);
  f.close();
  alloc_lut(s, 256);
  // The file keeps its tables in the same plane order as ORIGLUT, so one straight copy is enough.
  std::memcpy(orig(s), lut, sizeof lut);
  igPaletteUpdate(s);
}

KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(pal_init), "KWOGRPALETTE::INIT", 1, 4, OG_KW, nullptr},
    {OG_FN(pal_getrgb), "KWOGRPALETTE::GETRGB", 2, 2, 0, nullptr},
    {OG_FN(pal_nearestcolor), "KWOGRPALETTE::NEARESTCOLOR", 4, 4, 0, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(pal_setproperty), "KWOGRPALETTE::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(pal_getproperty), "KWOGRPALETTE::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(pal_cleanup), "KWOGRPALETTE::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(pal_setrgb), "KWOGRPALETTE::SETRGB", 5, 5, 0, nullptr},
    {OG_FN(pal_loadct), "KWOGRPALETTE::LOADCT", 2, 2, OG_KW, nullptr},
};

// The colour services find palettes by id through this.
int palette_source(int32_t id, int want_inv, KWO_DS_PALETTE_DATA *out) {
  // The answer 0 means the id names no palette, and out is left untouched. Otherwise the caller
  // gets the corrected table, with a null pointer and count 0 when the palette is empty.
  if (!is_palette(id)) return 0;
  KWO_HEAPVAR *s = KWO_ogObject(id);
  og_attr::settle(s, {"ORIGLUT", "CURRLUT", "INVTABLE", "UVALUE"});
  out->lut = igPaletteGetLUT(s, &out->count, 0);
  out->invTable = want_inv ? igPaletteGetInvTable(s) : nullptr;
  return 1;
}

}  // namespace

extern "C" {

// Must follow every change to ORIGLUT, gamma or stretch: it drops the stale inverse table,
// rebuilds CURRLUT, advances the serial number and then tells the hook. The hook comes last so
// that it sees the finished table.
void igPaletteUpdate(KWO_HEAPVAR *s) {
  if (!*og::ref(s, "ORIGLUT")) return;
  og_attr::drop(og::ref(s, "INVTABLE"));
  correct(s);
  double *sn = serial(s);
  *sn += 1;
  // The number starts again at 0 after 1e9, far below the point where a double stops counting in
  // exact steps of one.
  if (*sn > 1e9) *sn = 0;
  if (g_reload) g_reload(s->id);
}

// The pointer leads into the palette's own heap variable, so it holds only until the table is
// replaced or freed.
UCHAR *igPaletteGetLUT(KWO_HEAPVAR *s, int32_t *count, int want_orig) {
  UCHAR *t = want_orig ? orig(s) : curr(s);
  *count = t ? *nentries(s) : 0;
  return t;
}

// Built on first request from the corrected colours and then kept in INVTABLE until
// igPaletteUpdate or free_lut drops it. Returns null when there is no table or the build fails,
// which prints nothing.
UCHAR *igPaletteGetInvTable(KWO_HEAPVAR *s) {
  if (UCHAR *inv = table_data(*og::ref(s, "INVTABLE"))) return inv;
  UCHAR *c = curr(s);
  if (!c) return nullptr;
  int64_t count = 0;
  KWO_MSG_ERRSTATE err{};
  KWO_VARIABLE *t = KWO_DSBuildDitherTable(c, *nentries(s), &count, MSG_SUPPRESS, &err);
  if (!t) return nullptr;
  *og::ref(s, "INVTABLE") = og_attr::keep(t);
  return table_data(*og::ref(s, "INVTABLE"));
}

void igPaletteIndexToRGBA(const UCHAR *table, int32_t n, int64_t index, UCHAR out[4]) {
  // Up to 256 entries only the low byte counts, so index 300 becomes 44. An index still outside
  // the table leaves out unchanged, so the caller should fill it beforehand.
  int64_t i = n > 256 ? index : (index & 0xff);
  if (!table || i < 0 || i >= n) return;
  out[0] = table[i];
  out[1] = table[n + i];
  out[2] = table[2 * int64_t{n} + i];
  out[3] = 255;
}

// Makes a palette object without a language-level call: a grey ramp goes through palette_init as
// all three colour vectors. A count below 1 gives a single black entry.
KWO_HEAPVAR *igPaletteCreateRamp(int32_t n) {
  const int32_t k = std::max<int32_t>(n, 1);
  Tmp cname(KWO_StrToSTRING("KWOgrPalette"));
  KWO_HEAPVAR *hv = KWO_ObjNewCreateBaseVar(cname.v);
  if (!hv) return nullptr;
  // Marked exempt from counting, so the object does not vanish for lack of references; its holder
  // has to destroy it.
  hv->flags |= KWO_HV_EXEMPT;
  KWO_HVID id = hv->id;
  try {
    KWO_VARIABLE *ramp = nullptr;
    UCHAR *d = reinterpret_cast<UCHAR *>(KWO_MakeTempVector(TYP_BYTE, k, KWO_ARR_INI_ZERO, &ramp));
    Tmp held(ramp);
    if (k > 1) {
      // For k = 3 the step is 127.5 and the entries are 0, 127 and 255. The test above avoids
      // dividing by zero for a single entry.
      const float step = static_cast<float>(255.0 / (k - 1));
      float sum = 0.0f;
      for (int32_t i = 0; i < k; i++, sum += step) d[i] = static_cast<UCHAR>(static_cast<int64_t>(sum) & 0xff);
    }
    KWO_OG_CALL call{};  // no keywords given
    call.table = g_table;
    call.mask = KWO_OG_INIT;
    // Slot 0 stands for the object itself, which palette_init does not read from this array.
    KWO_VARIABLE *plain[4] = {nullptr, ramp, ramp, ramp};
    if (palette_init(hv, &call, 4, plain)) return hv;
  } catch (...) {
    // The new object is destroyed on failure, whether an exception or a refused init, so it does
    // not outlive the call.
    og::destroy(id);
    throw;
  }
  og::destroy(id);
  return nullptr;
}

double igPaletteSerial(KWO_HVID id) { return is_palette(id) ? *serial(KWO_ogObject(id)) : 0.0; }

igPaletteRef *KWO_igCreatePaletteRef(KWO_HVID id) {
  auto *r = static_cast<igPaletteRef *>(KWO_MemAlloc(sizeof(igPaletteRef), "Palette reference struct", MSG_LONGJMP));
  r->id = static_cast<int32_t>(id);
  // An id of 0 or one that no longer exists is recorded with serial 0, without touching the
  // object.
  r->serial = id && KWO_HeapVarHashFind(id) ? igPaletteSerial(id) : 0.0;
  return r;
}

// Answers 1 while the palette is the one recorded and its serial number has not moved, and 0 when
// a cache built from it must be renewed. Two ids of 0 match.
int KWO_igComparePaletteRef(KWO_HVID id, const igPaletteRef *ref) {
  if (!ref || static_cast<int32_t>(id) != ref->id) return 0;
  if (id == 0 || !KWO_HeapVarHashFind(id)) return 1;
  return igPaletteSerial(id) == ref->serial ? 1 : 0;
}

// Returns the previous hook so that the caller can put it back or pass calls on to it.
igPaletteReloadFn igPaletteSetReloadHook(igPaletteReloadFn fn) {
  igPaletteReloadFn old = g_reload;
  g_reload = fn;
  return old;
}

}  // extern "C"

// Has to run before any palette method: it builds the keyword tables, adds the methods and offers
// palette_source to the colour services.
void og_palette_init() {
  const KWO_OG_PROP *lists[] = {g_props};
  g_table = KWO_ogTableMake("KWOGRPALETTE", lists, 1);
  og::register_table("KWOGRPALETTE", g_table);
  const KWO_OG_PROP *ct[] = {g_loadct_props};
  g_loadct_table = KWO_ogTableMake("KWOGRPALETTE", ct, 1);
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
  KWO_DSSetPaletteSource(palette_source);
}
