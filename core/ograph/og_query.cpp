// Destination queries that need text and fonts: GETTEXTDIMENSIONS lays a
// text out as this destination would draw it; GETFONTNAMES lists the fonts
// of the font map and of the system, and the vector fonts.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fnmatch.h>
#include <string>
#include <vector>

#include "devservices/truetype.h"
#include "kwo/oannotation.h"
#include "kwo/og_dest.h"
#include "kwo/og_graphic.h"
#include "oannotation/an_text.h"
#include "og_graphic_common.h"
#include "og_util.h"

namespace {

// Filled in by KWO_KWProcessByOffset through the byte offsets in g_dims_kw, so a new field needs a
// table row that names it. The struct is zeroed before parsing, which leaves a keyword that was
// not passed as null.
struct DimsKw {
  int free_required;
  KWO_VARIABLE *descent, *path;
};
struct FontKw {
  int free_required;
  KWO_VARIABLE *sources, *styles;
};
#define DK(f) reinterpret_cast<char *>(offsetof(DimsKw, f))
#define FK(f) reinterpret_cast<char *>(offsetof(FontKw, f))
KWO_KWDEF g_dims_kw[] = {{"DESCENT", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT, nullptr, DK(descent)},
                         {"PATH", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, DK(path)},
                         {nullptr, 0, 0, 0, nullptr, nullptr}};
KWO_KWDEF g_font_kw[] = {{"KWO_FONTS", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, FK(sources)},
                         {"STYLES", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, nullptr, FK(styles)},
                         {nullptr, 0, 0, 0, nullptr, nullptr}};
#undef DK
#undef FK

// A keyword passed an undefined variable counts as not passed.
bool given(KWO_VARIABLE *v) { return v && v->type != TYP_UNDEFINED; }

// The class test comes first because only these two container classes are asked for a member list;
// any other id holds nothing.
bool holds(KWO_HVID container, KWO_HVID id) {
  if (!KWO_ogIsA(container, "KWOGRCONTAINER") && !KWO_ogIsA(container, "KWO_CONTAINER")) return false;
  const std::vector<KWO_HVID> m = og_gr::container_members(container);
  return std::find(m.begin(), m.end(), id) != m.end();
}

// The container of id: the last path entry holding it, else its PARENT.
KWO_HVID container_of(KWO_HVID id, const std::vector<KWO_HVID> &path) {
  // Searched from the end, so the innermost alias wins: with path [A, B] and id in both, the
  // answer is B.
  for (auto it = path.rbegin(); it != path.rend(); ++it)
    if (holds(*it, id)) return *it;
  // Yields 0 when id is no live object or no component, which ends the climb in view_of.
  KWO_HEAPVAR *hv = KWO_ogObject(id);
  return hv && KWO_ogIsA(id, "KWOGRCOMPONENT") ? *og::ref(hv, "PARENT") : 0;
}

// Climbs from container to container until a KWOGRVIEW turns up. A text without a live container
// starts again from its SUBPARENT. The result is null when the chain ends before a view.
KWO_HEAPVAR *view_of(KWO_HEAPVAR *obj, const std::vector<KWO_HVID> &path) {
  KWO_HVID c = container_of(obj->id, path);
  if (!KWO_ogObject(c) && KWO_ogIsA(obj->id, "KWOGRTEXT"))
    if (KWO_HVID sub = *og::ref(obj, "SUBPARENT")) c = container_of(sub, path);
  // The step limit ends a climb that would otherwise go round forever, as when two path entries
  // hold each other.
  for (int guard = 0; KWO_ogObject(c) && guard < 100000; ++guard) {
    if (KWO_ogIsA(c, "KWOGRVIEW")) return KWO_ogObject(c);
    c = container_of(c, path);
  }
  return nullptr;
}

// The device's alias path replaced for a measurement and put back after.
struct PathSwap {
  KWO_DS_CONTEXT *dev = nullptr;
  int64_t count = 0, capacity = 0;
  int32_t *list = nullptr;
  // Owns the storage drawPath points at while swapped, so this object has to outlive every call
  // that reads the path.
  std::vector<int32_t> mine;
  void set(KWO_DS_CONTEXT *d, const std::vector<KWO_HVID> &path) {
    dev = d;
    count = d->drawPathCount;
    capacity = d->drawPathCapacity;
    list = d->drawPath;
    mine.assign(path.begin(), path.end());
    d->drawPath = mine.data();
    d->drawPathCount = static_cast<int64_t>(mine.size());
    d->drawPathCapacity = static_cast<int64_t>(mine.size());
  }
  ~PathSwap() {
    // Without a call to set there is nothing to put back.
    if (!dev) return;
    dev->drawPath = list;
    dev->drawPathCount = count;
    dev->drawPathCapacity = capacity;
  }
};

// Gives the destination up again on leaving the scope. dest is set only after the acquire has
// succeeded, so a failed one is not released.
struct Current {
  KWO_HEAPVAR *dest = nullptr;
  ~Current() {
    KWO_MSG_ERRSTATE es{};
    if (dest) igSrcDestSetCurrent(dest, 0, MSG_SUPPRESS, &es);
  }
};

KWO_VARIABLE *text_dimensions(int argc, KWO_VARIABLE *argv[], char *argk) {
  DimsKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_dims_kw, plain, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  double result[3] = {0, 0, 0};
  if (!igSrcDestRestore(self)) KWO_Message(KWO_M_GR2_BADRESTORE, MSG_LONGJMP);
  KWO_VARIABLE *arg = plain[1];
  // An array of references, or a value of another type, leaves id 0, which names no object for the
  // class checks that follow.
  const KWO_HVID id = arg && arg->type == TYP_OBJREF && !(arg->flags & VAR_ARRAY) ? arg->value.hvid : 0;
  const bool is_text = KWO_ogIsA(id, "KWOGRTEXT") != 0;
  if (!is_text && !KWO_ogIsA(id, "KWOGRAXIS"))
    KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, KWO_VarName(arg), "KWOgrText or KWOgrAxis.");
  if (kw.descent && !is_text)
    KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, KWO_VarName(arg), "KWOgrText when DESCENT keyword is present.");
  std::vector<KWO_HVID> path;
  const bool path_given = given(kw.path);
  if (path_given) {
    if (kw.path->type != TYP_OBJREF) KWO_MessageVE_REQOBJREF(kw.path, MSG_LONGJMP);
    path = og::objrefs(kw.path);
    // A single null reference means an empty path. path_given stays true, so the device's own path
    // is still replaced, by one with no aliases.
    if (path.size() == 1 && path[0] == 0) path.clear();
  } else if (KWO_DS_CONTEXT *dev = igSrcDestDev(self)) {
    if ((dev->flags & 0x40) && dev->drawPath)
      path.assign(dev->drawPath, dev->drawPath + dev->drawPathCount);
  }
  KWO_HEAPVAR *obj = KWO_ogObject(id);
  // Looked up before the destination is made current, so an object without a view fails with
  // nothing to release.
  KWO_HEAPVAR *view = view_of(obj, path);
  if (!view) KWO_Message(KWO_M_GR2_OBJ_NOVIEW, MSG_LONGJMP, "KWOgrView parent", KWO_VarName(arg));
  Current cur;
  KWO_MSG_ERRSTATE es{};
  if (!igSrcDestSetCurrent(self, 1, MSG_SUPPRESS, &es)) KWO_Message(KWO_M_GR2_BADACQUIRE, MSG_LONGJMP);
  cur.dest = self;
  DIST *dist = igSrcDestDist(self);
  KWO_DS_CONTEXT *dev = igSrcDestDev(self);
  // Declared after cur and therefore destroyed before it: the device has its own path back before
  // the destination is released.
  PathSwap swap;
  if (path_given && dev) swap.set(dev, path);
  if (!is_text) {
    igAxisTextDimensions(obj, self, view, result);
    KWO_VARIABLE *out = nullptr;
    std::memcpy(KWO_MakeTempVector(TYP_DOUBLE, 3, 0, &out), result, sizeof result);
    return out;
  }
  double cd[2] = {0, 0};
  // Asked for descents, a text without strings measures nothing.
  const bool nothing = kw.descent && igTextGetStringCount(obj) == 0;
  // A null entry leaves the result at three zeros and, when DESCENT was asked for, stores a scalar
  // 0 there.
  igCacheEntry *entry = nothing ? nullptr : igTextGetLayout(obj, self, view, cd, -1, nullptr, MSG_RET, &es);
  KWO_VARIABLE *descent = nullptr;
  if (entry) {
    // These ranges are read only after the layout call has returned an entry. The size is upper
    // minus lower bound, so an XRANGE of [2, 7] gives a width of 5.
    const double *xr = static_cast<double *>(KWO_ogTag(obj, "XRANGE"));
    const double *yr = static_cast<double *>(KWO_ogTag(obj, "YRANGE"));
    const double *zr = static_cast<double *>(KWO_ogTag(obj, "ZRANGE"));
    result[0] = xr[1] - xr[0];
    result[1] = yr[1] - yr[0];
    result[2] = zr[1] - zr[0];
    if (kw.descent) {
      const auto *c = static_cast<const igTextCache *>(entry->data);
      if (c->count > 0) {
        auto *d = reinterpret_cast<double *>(KWO_MakeTempVector(TYP_DOUBLE, c->count, 1, &descent));
        for (int32_t i = 0; i < c->count; ++i) {
          float e[8] = {};
          // A missing slot, or a destination without GetTextExtent, leaves the extents zero and so
          // a descent of 0.
          if (c->slots[i] && dist->GetTextExtent) dist->GetTextExtent(dev, c->slots[i], e);
          // Descents are negative or zero, scaled by the second element of cd: -0.25 with cd[1] of
          // 12 gives -3.
          d[i] = e[KWO_TEXT_DESCENT] < 0 ? e[KWO_TEXT_DESCENT] * cd[1] : 0.0;
        }
      }
    }
  }
  if (kw.descent) og_gr::store_out(kw.descent, descent ? descent : KWO_GettmpLong(0));
  KWO_VARIABLE *out = nullptr;
  std::memcpy(KWO_MakeTempVector(TYP_DOUBLE, 3, 0, &out), result, sizeof result);
  return out;
}

// Limits each list request and also the names gathered in total, counted before duplicates are
// removed. Sources asked first can therefore use up the room of later ones.
constexpr int kMaxNames = 2048;

void collect(char **(*list)(const char *, int, int *), const char *pattern, std::vector<std::string> &out) {
  int n = 0;
  char **names = list(pattern, kMaxNames, &n);
  for (int i = 0; i < n && static_cast<int>(out.size()) < kMaxNames; ++i)
    if (names[i]) out.emplace_back(names[i]);
  // Freed with the full count n, even when the limit stopped the copying early.
  if (names) KWO_tt_FreeFontList(names, n);
}

// The vector fonts of the distribution as SetFont names them ("Hershey*3"
// to "Hershey*20", the fonts of the formatting commands) whose name the
// family pattern matches; they have no styles.
void vector_fonts(const std::string &family, const std::string &styles, std::vector<std::string> &out) {
  // A pattern that asks for a particular style leaves these fonts out.
  if (!styles.empty() && styles != "*") return;
  for (int n = 3; n <= 20 && static_cast<int>(out.size()) < kMaxNames; ++n) {
    const std::string name = "Hershey*" + std::to_string(n);
    // Case is ignored and the literal asterisk in the name is matched by a wildcard: "hershey*1?"
    // finds the ten names from 10 to 19.
    if (fnmatch(family.c_str(), name.c_str(), FNM_CASEFOLD) == 0) out.push_back(name);
  }
}

KWO_VARIABLE *font_names(int argc, KWO_VARIABLE *argv[], char *argk) {
  FontKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_font_kw, plain, 1, &kw);
  KWO_KWFreeGuard kwfree{&kw.free_required};
  KWO_VARIABLE *name = plain[1];
  if (!name || name->type != TYP_STRING || (name->flags & VAR_ARRAY)) KWO_Message(KWO_M_REQSTR, MSG_LONGJMP, KWO_VarName(name));
  std::string pattern(KWO_ogText(&name->value.str));
  // Cut before the trailing blanks are trimmed, so blanks that the cut leaves at the end go too.
  if (pattern.size() > 1024) pattern.resize(1024);
  while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
  // Kept apart because vector_fonts matches the name alone, while the list calls take family and
  // styles joined: "Hel*" with "Bold" becomes "Hel*:Bold", and without STYLES "Hel*:*".
  const std::string family = pattern;
  const std::string styles = given(kw.styles) ? og::text_arg(kw.styles, true) : std::string("*");
  pattern += ':' + styles;
  // 0 asks for every source, 1 for the font map and vector fonts, 2 for the system fonts. Another
  // value gathers no names.
  const KWO_LONG64 which = given(kw.sources) ? og::long64_of(kw.sources) : 0;
  std::vector<std::string> names;
  if (which == 0 || which == 1) {
    collect(KWO_tt_ListMapFonts, pattern.c_str(), names);
    vector_fonts(family, styles, names);
  }
  if (which == 0 || which == 2) collect(KWO_tt_ListSystemFonts, pattern.c_str(), names);
  // unique drops only neighbouring equals, so the sort has to come first; a font found in both the
  // map and the system is then listed once.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  // No match gives a scalar string, whereas even a single match gives a vector.
  if (names.empty()) return KWO_StrToSTRING("");
  KWO_VARIABLE *out = nullptr;
  auto *s = reinterpret_cast<KWO_STRING *>(
      KWO_MakeTempVector(TYP_STRING, static_cast<KWO_MEMINT>(names.size()), 1, &out));
  for (size_t i = 0; i < names.size(); ++i) KWO_StrStore(&s[i], names[i].c_str());
  return out;
}

KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(text_dimensions), "KWOGRSRCDEST::GETTEXTDIMENSIONS", 2, 2, OG_KW, nullptr},
    {OG_FN(font_names), "KWOGRSRCDEST::GETFONTNAMES", 2, 2, OG_KW, nullptr},
};

}  // namespace

// The count comes from the table itself, so a method added to g_functions is registered without a
// change here.
void og_query_init() {
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
}
