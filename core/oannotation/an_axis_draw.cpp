// KWOgrAxis layout and drawing: the axis lines, major and minor ticks and
// box lines as device polylines in the destination's graphics cache, the
// label and title locations, and DRAWSELF.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "an_axis.h"
#include "an_text.h"
#include "kwo/ds_polyline.h"
#include "kwo/ds_text.h"
#include "kwo/igcolor.h"
#include "kwo/oannotation.h"
#include "kwo/oprimitives.h"
#include "ograph/og_palette_util.h"
#include "ograph/og_util.h"

namespace an_axis {

namespace {

// Sub-keys of the axis' cache entries, kept in the entry's first user word.
enum : intptr_t { kLines = 0, kMajor = -1, kMinor = -2 };
// The sub-key is a small integer stored in a pointer-sized word, not an address, so it must never
// be dereferenced. A null word reads back as kLines.
intptr_t subkey(const igCacheEntry *e) { return reinterpret_cast<intptr_t>(e->user[0]); }

// Flat list of independent segments. Each add() appends both end points, so v.size() is a multiple
// of 6 and consecutive segments share no vertex.
struct Segments {
  std::vector<double> v;  // 6 per segment
  void add(const double a[3], const double b[3]) { v.insert(v.end(), {a[0], a[1], a[2], b[0], b[1], b[2]}); }
};

// Coordinate roles: along, across and third index.
struct Roles {
  int a, c, t;
};
// Direction 1 runs along y with x across. Direction 2 runs along z with x across and y as the
// third index. Other values are taken as an x axis with y across.
Roles roles_of(KWO_LONG dir) {
  if (dir == 1) return {1, 0, 2};
  if (dir == 2) return {2, 0, 1};
  return {0, 1, 2};
}

// Turns axis coordinates (along, across) into a data-space point. The third coordinate is the same
// for the whole axis, so the layout below can work in two dimensions whatever the direction.
struct Frame {
  Roles r;
  double z0;
  void point(double along, double across, double out[3]) const {
    out[r.a] = along;
    out[r.c] = across;
    out[r.t] = z0;
  }
};

// Makes a device polyline of the segments (the list handed over to it) and
// enters it with its sub-key; null after a message.
igCacheEntry *enter(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, const Segments &seg, intptr_t key, const char *label,
                    int action) {
  DIST *dist = igSrcDestDist(dest);
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  // An empty list returns null without a message. Callers that may pass one have to test the
  // segment list themselves to tell "nothing to draw" from a failure.
  if (seg.v.empty() || !dist->CreatePolylineCache) return nullptr;
  KWO_MSG_ERRSTATE st{};
  const size_t bytes = seg.v.size() * sizeof(double);
  auto *list = static_cast<double *>(KWO_MemAllocErrstate(bytes, label, MSG_SUPPRESS, &st));
  if (!list) {
    // build_cache has already cleared the dirty flag by now. Setting it again on each failure path
    // makes the next call rebuild instead of reusing a partial set of entries.
    KWO_igGraphicSetDirty(s, 1);
    KWO_MessageThrowErrstate(action, &st);
    return nullptr;
  }
  std::memcpy(list, seg.v.data(), bytes);
  igPolylineCacheDesc d{};
  d.vertices = list;
  d.value_type = 1;
  d.values_per_vertex = 3;
  // Three doubles make a vertex and two vertices a segment: two segments are 12 doubles, hence 4
  // vertices.
  d.vertex_count = static_cast<int32_t>(seg.v.size() / 3);
  d.strip = 0;
  void *cache = dist->CreatePolylineCache(dev, &d, 1, MSG_SUPPRESS, &st);
  if (!cache) {
    // Creation failed, so the list still belongs to this function and is freed here. Once a cache
    // exists, the list goes with it and must not be freed separately.
    KWO_MemFreeErrstate(list, label);
    KWO_igGraphicSetDirty(s, 1);
    KWO_MessageThrowErrstate(action, &st);
    return nullptr;
  }
  igCacheEntry *e = KWO_igSrcDestCacheInsert(dest, s->id, cache, dist->DestroyPolylineCache, nullptr, MSG_SUPPRESS, &st);
  if (!e) {
    // The cache was not entered in the destination, so nothing else would release it.
    dist->DestroyPolylineCache(dev, cache, MSG_SUPPRESS, nullptr);
    KWO_igGraphicSetDirty(s, 1);
    KWO_MessageThrowErrstate(action, &st);
    return nullptr;
  }
  // user[0] carries the sub-key that build_cache searches for. user[1] is left to build_cache,
  // which links the line entries of successive levels through it.
  e->user[0] = reinterpret_cast<void *>(key);
  return e;
}

// Text measures relative to the character size: callers multiply them by a font size or by the
// character dimensions of the layout to get lengths. h is ascent minus descent, so a descent below
// the baseline is negative and adds to the height.
struct Extent {
  double e0 = 0, e1 = 0, w = 0, h = 0;
};
// A missing entry, an index out of range or an empty slot gives an all-zero extent, so callers
// need no check of their own but must not divide by the result.
Extent string_extent(KWO_HEAPVAR *dest, igCacheEntry *entry, int i) {
  Extent x;
  if (!entry || !entry->data) return x;
  const auto *c = static_cast<const igTextCache *>(entry->data);
  if (i < 0 || i >= c->count || !c->slots[i]) return x;
  DIST *dist = igSrcDestDist(dest);
  float e[8] = {};
  if (dist->GetTextExtent) dist->GetTextExtent(igSrcDestDev(dest), c->slots[i], e);
  x.e0 = e[KWO_TEXT_ASCENT];
  x.e1 = e[KWO_TEXT_DESCENT];
  x.w = e[KWO_TEXT_ADVANCE];
  x.h = e[KWO_TEXT_ASCENT] - e[KWO_TEXT_DESCENT];
  return x;
}

// Falls back to 12 when the text has no font object.
float font_size(KWO_HEAPVAR *text) {
  KWO_HEAPVAR *f = igTextGetFont(text);
  return f ? *static_cast<float *>(KWO_ogTag(f, "SIZE")) : 12.0f;
}

// The label object and string index of label i of a level.
KWO_HEAPVAR *label_of(const std::vector<KWO_HVID> &ids, KWO_MEMINT i, int *index) {
  // One object holds all the strings of a level, so the label number is the string index.
  // Otherwise each label is an object of its own and the string index is 0; labels beyond the list
  // give null.
  if (ids.size() == 1) {
    *index = static_cast<int>(i);
    return KWO_ogObject(ids[0]);
  }
  *index = 0;
  return i < static_cast<KWO_MEMINT>(ids.size()) ? KWO_ogObject(ids[static_cast<size_t>(i)]) : nullptr;
}

// Snapshot of one level for the layout. pos may hold fewer entries than n, so loops over ticks
// must be bounded by both.
struct LevelData {
  KWO_MEMINT n = 0;
  double first = 0, last = 0;
  KWO_LONG flags = 0;
  std::vector<double> pos;  // tick positions in axis coordinates
};

LevelData level_data(KWO_HEAPVAR *s, int k) {
  const Level L = level(s, k);
  LevelData d;
  d.flags = k == 0 ? aflags(s) : *L.flags;
  // Level 0 without major ticks counts as having none, whatever its stored tick count says. Level
  // 0 also takes its flags from AXISFLAGS itself.
  d.n = (k == 0 && (d.flags & kNoMajor)) ? 0 : *L.ticks;
  d.first = L.steprange[0];
  d.last = L.steprange[1];
  const bool log = (aflags(s) & kLog) != 0;
  if (KWO_VARIABLE *v = og_attr::held(*L.values))
    if ((v->flags & VAR_ARRAY) && v->type == TYP_DOUBLE) {
      // Values are read only from an array of doubles; with anything else pos stays empty. At
      // least one value is accepted even when n is 0. On a log axis the values of every level are
      // stored as data values and converted here: 1000 becomes position 3.
      const auto *p = reinterpret_cast<const double *>(v->value.arr->data);
      for (KWO_MEMINT i = 0; i < v->value.arr->n_elts && i < std::max<KWO_MEMINT>(d.n, 1); ++i)
        d.pos.push_back(log ? std::log10(p[i]) : p[i]);
    }
  return d;
}

// Minor tick positions of level 0 (axis coordinates).
std::vector<double> minor_positions(KWO_HEAPVAR *s, const LevelData &d, double step) {
  std::vector<double> q;
  // At most a million minor ticks in all: a larger count draws solid ink and
  // would only exhaust the memory.
  constexpr KWO_LONG64 kMaxMinor = 1000000;
  // n major ticks leave n-1 inner spans plus one before the first and one after the last, at most
  // n+1; n+2 is a bound that also stays positive for n = 0. With 5 ticks, 7 spans allow 142857
  // minor ticks each.
  const KWO_LONG64 spans = std::max<KWO_LONG64>(d.n, 0) + 2;
  const KWO_LONG m = static_cast<KWO_LONG>(std::min<KWO_LONG64>(*lng(s, "MINOR"), kMaxMinor / spans));
  if (!(step > 0) || m <= 0) return q;
  const double *cov = dbl(s, "OUTRANGE");
  const bool log = (aflags(s) & kLog) != 0, decades = log && (aflags(s) & kDecades);
  // Adds m evenly spaced points strictly between a and b: from 0 to 2 with m = 3 it gives 0.5, 1
  // and 1.5. Points past the upper end of the range are pulled back to it.
  auto between = [&](double a, double b, bool keep_inside) {
    for (KWO_LONG j = 1; j <= m; ++j) {
      double x;
      if (decades) {
        // Within decades the spacing is even in data values, not in logarithms. From a = 0 to b =
        // 1 with m = 8 the values are 2, 3, up to 9, which are then converted back to log
        // positions.
        const double da = std::pow(10.0, a), db = std::pow(10.0, b);
        x = da + (db - da) * static_cast<double>(j) / static_cast<double>(m + 1);
        x = std::min(x, std::pow(10.0, cov[1]));
        x = std::log10(x);
      } else {
        x = a + (b - a) * static_cast<double>(j) / static_cast<double>(m + 1);
        x = std::min(x, cov[1]);
      }
      // Used for the spans that stick out of the range. The small tolerance keeps a tick that
      // misses the lower end by rounding alone.
      if (keep_inside && (x < cov[0] - 1e-12 || x > cov[1] + 1e-12)) continue;
      q.push_back(x);
    }
  };
  const std::vector<double> &p = d.pos;
  // Without major ticks the whole step range is treated as one span.
  if (d.n <= 0 || p.empty()) {
    between(d.first, d.last, true);
    return q;
  }
  // The range may start before the first major tick. One extra step is laid out in front of it and
  // the points outside the range are dropped; the same is done after the last tick.
  if (p.front() > cov[0]) between(p.front() - step, p.front(), true);
  for (size_t i = 0; i + 1 < p.size() && i + 1 < static_cast<size_t>(d.n); ++i) between(p[i], p[i + 1], false);
  const double last = p[std::min(p.size(), static_cast<size_t>(d.n)) - 1];
  if (last < cov[1]) between(last, last + step, true);
  return q;
}

}  // namespace

igCacheEntry *build_cache(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, KWO_HEAPVAR *view, igCacheEntry **major_out,
                          igCacheEntry **minor_out, int action) {
  *major_out = *minor_out = nullptr;
  if ((s->flags & KWO_HV_RESTORED) && !restore(s, 0, action)) return nullptr;
  // User labels all destroyed under the axis count as none: automatic
  // labels take their place, as for a null TICKTEXT.
  const std::vector<KWO_HVID> user = (cflags(s) & kAutoText) ? std::vector<KWO_HVID>{} : text_ids(*ref(s, "TICKTEXT"));
  // The empty test comes first because none_of is true for an empty list, which would make an axis
  // without user labels look like one whose labels were destroyed.
  if (!user.empty() && std::none_of(user.begin(), user.end(), [](KWO_HVID id) { return KWO_ogObject(id); })) {
    // Detaches the dead references, switches to automatic text and computes the texts only. The
    // axis is then marked dirty so that the block below rebuilds everything with the new labels.
    release_tick_text(s, false);
    cflags(s) |= kAutoText;
    compute_ticks(s, false, true, false);
    KWO_igGraphicSetDirty(s, 1);
  }
  bool rebuild = false;
  igCacheEntry *line = nullptr, *major = nullptr, *minor = nullptr;
  if (igGraphicGetDirty(s)) {
    KWO_MSG_ERRSTATE st{};
    KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st);
    // Cleared before the work starts, not after, so that a failure in enter() can set the flag
    // again and have it last.
    KWO_igGraphicSetDirty(s, 0);
    rebuild = true;
  } else {
    // Sorts the existing entries by sub-key. The first line entry becomes the head, and drawing
    // follows user[1] from there.
    for (igCacheEntry *e = KWO_igSrcDestCacheSeek(dest, s->id, nullptr, nullptr); e; e = igSrcDestCacheNext(s->id, e)) {
      if (subkey(e) == kLines && !line) line = e;
      else if (subkey(e) == kMajor) major = e;
      else if (subkey(e) == kMinor) minor = e;
    }
    if (!line) rebuild = true;
  }
  if (rebuild) {
    KWO_MSG_ERRSTATE st{};
    KWO_igSrcDestDestroyAll(s->id, MSG_SUPPRESS, &st);
    line = major = minor = nullptr;
  }
  KWO_MSG_ERRSTATE es{};
  // A rebuild counts as a change of labels and title, since their places depend on the same
  // geometry as the lines.
  bool labels_changed = rebuild, title_changed = rebuild;
  KWO_HEAPVAR *title = KWO_ogObject(KWO_ogLive(*ref(s, "TITLE"), "KWOGRTEXT"));
  double title_cd[2] = {0, 0};
  igCacheEntry *title_entry = nullptr;
  if (title) {
    int r = 0;
    title_entry = igTextGetLayout(title, dest, view, title_cd, -1, &r, action, &es);
    // r reports that the layout was made anew, for example for another view. The title's size may
    // then differ, so it has to be placed again.
    if (r) title_changed = true;
  }
  const std::vector<KWO_HVID> ids0 = text_ids(*ref(s, "TICKTEXT"));
  for (KWO_HVID id : ids0)
    if (KWO_HEAPVAR *t = KWO_ogIsA(id, "KWOGRTEXT") ? KWO_ogObject(id) : nullptr) {
      double cd[2];
      int r = 0;
      igTextGetLayout(t, dest, view, cd, -1, &r, action, &es);
      if (r) labels_changed = true;
    }
  const int levels = level_count(s);
  // Labels of the higher levels follow the font of the level-0 object. This happens before the
  // level loop because the loop measures those labels.
  if (levels >= 2 && ids0.size() == 1 && (labels_changed || title_changed)) {
    KWO_HEAPVAR *t0 = KWO_ogObject(ids0[0]);
    for (int k = 1; k < levels && t0; ++k)
      for (KWO_HVID id : text_ids(*level(s, k).text)) {
        KWO_VARIABLE font{};
        font.type = TYP_OBJREF;
        font.value.hvid = KWO_ogLive(*ref(t0, "FONT"), nullptr);
        set_text_properties(id, {"FONT"}, {&font});
      }
  }
  // Short cut when all three kinds of entry exist and no text changed. An axis without minor ticks
  // does not take it, but with rebuild false the loop below enters no new polylines and the
  // existing head is returned.
  if (line && major && minor && !labels_changed && !title_changed) {
    *major_out = major;
    *minor_out = minor;
    return line;
  }

  const Roles roles = roles_of(*lng(s, "DIRECTION"));
  // LOCATION supplies the across and third coordinates only. The position along the axis comes
  // from OUTRANGE.
  const Frame fr{roles, dbl(s, "LOCATION")[roles.t]};
  const double y0 = dbl(s, "LOCATION")[roles.c];
  const double *out = dbl(s, "OUTRANGE");
  const bool extend = (aflags(s) & kExtend) != 0, exact = (aflags(s) & kExact) != 0;
  // Extension adds 2.5 percent of the range at each end: 0 to 10 becomes -0.25 to 10.25.
  const double x = extend ? 0.025 * (out[1] - out[0]) : 0.0;
  const double lo = out[0] - x, hi = out[1] + x;
  const double len = *dbl(s, "TICKLEN");
  const KWO_LONG td = *lng(s, "TICKDIR"), layout = *lng(s, "TICKLAYOUT");
  const bool pos = (aflags(s) & kTextPos) != 0, xaxis = roles.a == 0;
  // Tick ends relative to the axis line. For a length of 4, direction 0 gives 0 to 4, direction 1
  // gives -4 to 0, and any other gives -2 to 2.
  const double t0 = td == 0 ? 0 : td == 1 ? -len : -len / 2, t1 = td == 0 ? len : td == 1 ? 0 : len / 2;
  // A fraction of the major tick length, applied to both tick ends, so minor ticks point the same
  // way as the major ones.
  const double sub = *flt(s, "SUBTICKLEN");

  // Label measures: character size from the first level with labels, the
  // largest font size and (X axes) the widest ascent from each level.
  double cw = 0, ch = 0;
  bool have_cd = false;
  // Across extent of the level before. Levels are stacked outwards from the axis, each starting at
  // the outer edge of the last one's labels, so they must be visited in order.
  double prev_lo = y0, prev_hi = y0, yk = y0;
  Segments majors, minors;
  igCacheEntry *prev_line = nullptr, *head = line;
  if (rebuild) head = nullptr;
  for (int k = 0; k < levels; ++k) {
    const Level L = level(s, k);
    const LevelData d = level_data(s, k);
    const std::vector<KWO_HVID> ids = text_ids(*L.text);
    // Spacing of the major ticks: 0 to 10 with 6 ticks gives 2. One tick has no spacing, so the
    // interval field is used, on level 0 only if it is automatic; 0 then suppresses the minor
    // ticks. Without ticks the step is the whole range.
    const double step = d.n >= 2 ? (d.last - d.first) / static_cast<double>(d.n - 1)
                        : d.n == 1 ? (k == 0 ? ((cflags(s) & kAutoInterval) ? *dbl(s, "TICKINTERVAL") : 0.0) : *L.interval)
                                   : d.last - d.first;
    if (k >= 1) {
      yk = pos ? prev_hi : prev_lo;
      // Ticks that point back towards the axis would run into the previous level's labels, so the
      // line is moved out by one tick length. Boxes (layout 2) join edge to edge and need no such
      // room.
      if (layout != 2) {
        if (pos && td == 1) yk += len;
        else if (!pos && td == 0) yk -= len;
      }
    }
    // A level without labels keeps this zero-height extent, so the next level and the title start
    // from its line.
    double ext_lo = yk, ext_hi = yk;
    // Out of range, the level shows a single label, centred on the axis, instead of one per tick.
    const KWO_MEMINT nl = (d.flags & kOutOfRange) ? 1 : d.n;
    const bool has_labels = !ids.empty() && nl > 0 && !(k == 0 && (d.flags & kNoMajor));
    float size = 0;
    double widest = 0;
    if (has_labels) {
      for (KWO_HVID id : ids)
        if (KWO_HEAPVAR *t = KWO_ogObject(id)) {
          double cd[2] = {0, 0};
          igCacheEntry *e = igTextGetLayout(t, dest, view, cd, -1, nullptr, action, &es);
          size = std::max(size, font_size(t));
          // The character size is taken once, from the first label laid out on any level, and is
          // then used for the gaps of all levels. Positive CHAR_DIMENSIONS win over the computed
          // size.
          if (!have_cd && e) {
            const double *dims = dbl(t, "CHAR_DIMENSIONS");
            cw = dims[0] > 0 ? dims[0] : cd[0];
            ch = dims[1] > 0 ? dims[1] : cd[1];
            have_cd = true;
          }
          const int count = e ? static_cast<const igTextCache *>(e->data)->count : 0;
          for (int i = 0; i < count; ++i) widest = std::max(widest, string_extent(dest, e, i).e0 * font_size(t));
        }
    }
    if (has_labels && (labels_changed || title_changed)) {
      // How far the ticks reach on the label side, so that labels start beyond them. For length 4
      // and text on the positive side this is 4, 0 or 2 for tick directions 0, 1 and 2.
      const double reach = pos ? (td == 0 ? len : td == 2 ? len / 2 : 0) : (td == 1 ? -len : td == 2 ? -len / 2 : 0);
      // Each label object is laid out once: placing a label marks its
      // object for a new layout, and the measures do not depend on places.
      struct Laid {
        bool done = false;
        igCacheEntry *e = nullptr;
        double cd[2] = {0, 0};
      };
      std::vector<Laid> laid(ids.size());
      for (KWO_MEMINT i = 0; i < nl; ++i) {
        int si = 0;
        KWO_HEAPVAR *t = label_of(ids, i, &si);
        if (!t) continue;
        Laid &l = laid[ids.size() == 1 ? 0 : static_cast<size_t>(i)];
        if (!l.done) {
          // In the box layout each label sits in the box that starts at its tick, and n ticks
          // bound n-1 boxes, so the last label is hidden. The flag is set before the layout call
          // below so that the layout takes it into account.
          auto *tf = an_text::flags(t);
          *tf = (layout == 2 && d.n >= 2) ? (*tf | IG_TEXT_LAST_HIDDEN) : (*tf & ~IG_TEXT_LAST_HIDDEN);
          l.e = igTextGetLayout(t, dest, view, l.cd, -1, nullptr, action, &es);
          l.done = true;
        }
        igCacheEntry *e = l.e;
        const double *cd = l.cd;
        const Extent ex = string_extent(dest, e, si);
        double B[3], U[3];
        igTextOrthoFrame(flt(t, "BASELINE"), flt(t, "UPDIR"), 0, 0, B, U);
        const float fs = font_size(t);
        double along, across;
        if (d.flags & kOutOfRange) {
          along = (lo + hi) / 2;
          across = yk;
        } else {
          // Falls back to the start of the step range when there is no value for this label.
          along = i < static_cast<KWO_MEMINT>(d.pos.size()) ? d.pos[static_cast<size_t>(i)] : d.first;
          across = yk + reach;
        }
        double loc[3];
        fr.point(along, across, loc);
        // Clearance between tick and text, scaled by the level's largest font: 0.3 of a character
        // height below or above an X axis, half a character width beside the others. It points
        // away from the axis.
        const double gap = xaxis ? 0.3 * ch * size : 0.5 * cw * size;
        loc[roles.c] += pos ? gap : -gap;
        // Below an X axis, a label with less ascent than the largest is moved against its up
        // direction by its shortfall relative to its own ascent: 8 against 12 gives half of cd[1].
        // The test for a positive ascent keeps the division valid for empty strings.
        if (!pos && xaxis && ex.e0 * fs != widest && ex.e0 * fs > 0)
          for (int q = 0; q < 3; ++q) loc[q] -= U[q] * (widest - ex.e0 * fs) / (ex.e0 * fs) * cd[1];
        // Moves the label off the tick into its box.
        if (layout == 2) loc[roles.a] += xaxis ? 0.3 * cw * size : 0.3 * ch * size;
        const double A = *flt(t, "ALIGNMENT"), V = *flt(t, "VERTICAL_ALIGNMENT");
        double Wv[3], Hv[3];
        for (int q = 0; q < 3; ++q) Wv[q] = B[q] * ex.w * cd[0], Hv[q] = U[q] * ex.h * cd[1];
        // Only the across component of the four text corners matters for stacking. A and V are the
        // parts of width and height that lie before the anchor: at 0 with A = 0.5, V = 1, width
        // part 4 and height part 2, the corners are -4, 0, -2 and 2, so the level spans -4 to 2.
        const double corners[4] = {loc[roles.c] - A * Wv[roles.c] - V * Hv[roles.c],
                                   loc[roles.c] + (1 - A) * Wv[roles.c] - V * Hv[roles.c],
                                   loc[roles.c] - A * Wv[roles.c] + (1 - V) * Hv[roles.c],
                                   loc[roles.c] + (1 - A) * Wv[roles.c] + (1 - V) * Hv[roles.c]};
        for (double c : corners) ext_lo = std::min(ext_lo, c), ext_hi = std::max(ext_hi, c);
        igTextSetLocation(t, loc, 3, si);
      }
      // The shared object was marked for a new layout by the placements above, so it is laid out
      // once more after its last string has its place.
      if (ids.size() == 1)
        if (KWO_HEAPVAR *t = KWO_ogObject(ids[0])) {
          double cd[2];
          igTextGetLayout(t, dest, view, cd, -1, nullptr, action, &es);
        }
    }
    // Outer side of the labels, which closes the boxes of layout 2.
    const double edge = pos ? ext_hi : ext_lo;
    if (rebuild && layout != 1) {
      Segments seg;
      double a[3], b[3];
      fr.point(lo, yk, a);
      fr.point(hi, yk, b);
      seg.add(a, b);
      // Ticks of the higher levels go into the line entry and are drawn in the axis line's style.
      // Those of level 0 are collected separately because GRIDSTYLE applies to them.
      if (layout == 0 && k >= 1)
        for (KWO_MEMINT i = 0; i < d.n && i < static_cast<KWO_MEMINT>(d.pos.size()); ++i) {
          fr.point(d.pos[static_cast<size_t>(i)], yk + t0, a);
          fr.point(d.pos[static_cast<size_t>(i)], yk + t1, b);
          seg.add(a, b);
        }
      if (layout == 2) {
        fr.point(lo, edge, a);
        fr.point(hi, edge, b);
        seg.add(a, b);
        double c0 = lo, c1 = hi;
        bool caps = true;
        // End caps of the level-0 box. With ticks from 2 to 8 and an extension of 0.25 the caps
        // stand at 1.75 and 8.25. Without extension or exact range there are none, and the first
        // and last ticks close the box. Other cases cap the line ends lo and hi.
        if (k == 0 && extend && !exact) c0 = d.first - x, c1 = d.last + x;
        else if (k == 0 && !extend && !exact) caps = false;
        if (caps) {
          fr.point(c0, yk, a), fr.point(c0, edge, b), seg.add(a, b);
          fr.point(c1, yk, a), fr.point(c1, edge, b), seg.add(a, b);
        }
        for (KWO_MEMINT i = 0; i < d.n && i < static_cast<KWO_MEMINT>(d.pos.size()); ++i) {
          fr.point(d.pos[static_cast<size_t>(i)], yk, a);
          fr.point(d.pos[static_cast<size_t>(i)], edge, b);
          seg.add(a, b);
        }
      }
      igCacheEntry *e = enter(s, dest, seg, kLines, "KWOgrAxis endpoints", action);
      if (!e) return nullptr;
      if (!head) head = e;
      // Links the entry to that of the previous level. The chain is only written during a rebuild,
      // when all its entries are new.
      if (prev_line) prev_line->user[1] = e;
      prev_line = e;
    }
    if (rebuild && k == 0 && layout != 1) {
      double a[3], b[3];
      for (KWO_MEMINT i = 0; i < d.n && i < static_cast<KWO_MEMINT>(d.pos.size()); ++i) {
        fr.point(d.pos[static_cast<size_t>(i)], y0 + t0, a);
        fr.point(d.pos[static_cast<size_t>(i)], y0 + t1, b);
        majors.add(a, b);
      }
      for (double q : minor_positions(s, d, step)) {
        fr.point(q, y0 + sub * t0, a);
        fr.point(q, y0 + sub * t1, b);
        minors.add(a, b);
      }
    }
    // Runs for every level, each time further out, so the title ends up beyond the last level. It
    // is laid out again after each placement because moving it makes the old layout stale.
    if (title && title_entry && (labels_changed || title_changed)) {
      const Extent te = string_extent(dest, title_entry, 0);
      const double f = title_cd[1];
      double across;
      if (xaxis) across = pos ? ext_hi + 0.3 * te.e0 * f : ext_lo - 0.3 * te.e0 * f;
      else across = pos ? ext_hi + 0.5 * te.e0 * f : ext_lo - 0.5 * te.e0 * f + te.e1 * f;
      double loc[3];
      fr.point((lo + hi) / 2, across, loc);
      igTextSetLocation(title, loc, 3, 0);
      double cd[2];
      title_entry = igTextGetLayout(title, dest, view, cd, -1, nullptr, action, &es);
    }
    prev_lo = ext_lo;
    prev_hi = ext_hi;
  }
  if (rebuild) {
    major = enter(s, dest, majors, kMajor, "KWOgrAxis tick endpoints", action);
    // Null is a failure only if there were segments to enter; an axis may well have no major or
    // minor ticks.
    if (!majors.v.empty() && !major) return nullptr;
    minor = enter(s, dest, minors, kMinor, "KWOgrAxis minor ticks", action);
    if (!minors.v.empty() && !minor) return nullptr;
  }
  *major_out = major;
  *minor_out = minor;
  return head;
}

namespace {

KWO_VARIABLE objref(KWO_HVID id) {
  KWO_VARIABLE v{};
  v.type = TYP_OBJREF;
  v.value.hvid = id;
  return v;
}

void draw_text(KWO_HEAPVAR *t, KWO_HEAPVAR *dest, KWO_VARIABLE *dv, KWO_VARIABLE *vv, bool own_color) {
  DIST *dist = igSrcDestDist(dest);
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  // The text's own colour replaces the axis colour. The alpha lock set by draw_self is lifted with
  // it, which is why draw_self restores both alpha and lock before it draws the title.
  if (own_color)
    if (KWO_VARIABLE *c = og_attr::held(*ref(t, "COLOR"))) {
      igColor col{};
      KWO_igInitColorFromVPTR(&col, c, 1);
      KWO_igSrcDestSetColor(dest, &col);
      dev->flags &= ~static_cast<uint32_t>(KWO_DS_ALPHALOCK);
      (void)dist;
    }
  KWO_VARIABLE self = objref(t->id);
  KWO_VARIABLE *argv[3] = {&self, dv, vv};
  an_text::draw_self(3, argv, nullptr);
}

bool hidden(KWO_HEAPVAR *t) { return *static_cast<KWO_LONG *>(KWO_ogTag(t, "HIDE")) != 0; }

}  // namespace

void draw_self(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  if (!KWO_ogIsA(argv[1]->value.hvid, "KWOGRSRCDEST")) KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, "1", "KWOgrSrcDest");
  if (!KWO_ogIsA(argv[2]->value.hvid, "KWOGRVIEW")) KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, "2", "KWOgrView");
  KWO_HEAPVAR *dest = KWO_ogSelf(argv[1]);
  KWO_HEAPVAR *view = KWO_ogSelf(argv[2]);
  DIST *dist = igSrcDestDist(dest);
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  // Must stay ahead of PushName, so that this return leaves no name on the device's stack.
  if (!dist || !dev) return;
  const float alpha = *flt(s, "ALPHACHANNEL");
  dist->PushName(dev, static_cast<int32_t>(s->id));
  dist->SetLighting(dev, 0, 0);
  dist->SetPrimitiveClass(dev, 1);
  dist->SetShading(dev, 0);
  dist->SetThickness(dev, *flt(s, "THICK"));
  dist->SetAlpha(dev, alpha);
  dist->SetAntialias(dev, static_cast<int32_t>(*lng(s, "ANTIALIAS")));
  KWO_GrSetLineStyleMask(0x1FFFF, dist, dev);
  igCacheEntry *major = nullptr, *minor = nullptr;
  // On failure line is null and both tick entries stay null, so the polyline part draws nothing
  // and the device state is still restored at the end.
  igCacheEntry *line = build_cache(s, dest, view, &major, &minor, MSG_RET);
  dev->flags |= KWO_DS_ALPHALOCK;
  KWO_MSG_ERRSTATE st{};
  if (dist->DrawPolyline) {
    for (igCacheEntry *e = line; e; e = static_cast<igCacheEntry *>(e->user[1])) dist->DrawPolyline(dev, e->data, 0, &st);
    const KWO_LONG grid = *lng(s, "GRIDSTYLE"), subgrid = *lng(s, "SUBGRIDSTYLE");
    if (major) {
      // A style that yields false is not drawn at all. The mask is reset after each use so that it
      // does not carry over to the next polyline.
      if (KWO_GrSetLineStyleMask(static_cast<int32_t>(grid), dist, dev)) dist->DrawPolyline(dev, major->data, 0, &st);
      KWO_GrSetLineStyleMask(0x1FFFF, dist, dev);
    }
    if (minor) {
      // A SUBGRIDSTYLE of -1 means the minor ticks use GRIDSTYLE.
      if (KWO_GrSetLineStyleMask(static_cast<int32_t>(subgrid == -1 ? grid : subgrid), dist, dev))
        dist->DrawPolyline(dev, minor->data, 0, &st);
      KWO_GrSetLineStyleMask(0x1FFFF, dist, dev);
    }
  }
  dist->SetThickness(dev, 1.0f);
  // Kept by value because drawing a text may destroy the destination. After each text the id is
  // looked up again; if it is gone, dest, dist and dev must not be touched, not even to pop the
  // name.
  const KWO_HVID dest_id = dest->id;
  if (!(aflags(s) & kNoText) && dev->quality != 0) {
    const bool own = (aflags(s) & kUseTextColor) != 0;
    bool levels_hidden = false;
    if (!(aflags(s) & kNoMajor)) {
      for (KWO_HVID id : text_ids(*ref(s, "TICKTEXT"))) {
        KWO_HEAPVAR *t = KWO_ogIsA(id, "KWOGRTEXT") ? KWO_ogObject(id) : nullptr;
        if (!t) continue;
        if (hidden(t)) {
          // One hidden level-0 label object suppresses the labels of all higher levels too.
          levels_hidden = true;
          continue;
        }
        draw_text(t, dest, argv[1], argv[2], own);
        if (!KWO_ogObject(dest_id)) return;
      }
    }
    if (!levels_hidden)
      for (int k = 1; k < level_count(s); ++k) {
        const std::vector<KWO_HVID> ids = text_ids(*level(s, k).text);
        if (!ids.empty())
          if (KWO_HEAPVAR *t = KWO_ogObject(ids[0])) draw_text(t, dest, argv[1], argv[2], false);
        if (!KWO_ogObject(dest_id)) return;
      }
    // Labels may have changed the alpha value and the lock, so both are set again for the title.
    dist->SetAlpha(dev, alpha);
    dev->flags |= KWO_DS_ALPHALOCK;
    if (KWO_HEAPVAR *t = KWO_ogObject(KWO_ogLive(*ref(s, "TITLE"), "KWOGRTEXT")))
      if (!hidden(t)) draw_text(t, dest, argv[1], argv[2], own);
    if (!KWO_ogObject(dest_id)) return;
  }
  dist->PopName(dev);
  dev->flags &= ~static_cast<uint32_t>(KWO_DS_ALPHALOCK);
  dist->SetAlpha(dev, alpha);
}

}  // namespace an_axis

extern "C" void igAxisTextDimensions(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, KWO_HEAPVAR *view, double out[3]) {
  using namespace an_axis;
  out[0] = out[1] = out[2] = 0;
  igCacheEntry *major = nullptr, *minor = nullptr;
  // Called for its side effect: it lays out and places the labels and title, whose ranges are read
  // below. The returned entries are not needed.
  build_cache(s, dest, view, &major, &minor, MSG_LONGJMP);
  std::vector<KWO_HVID> ids = text_ids(*ref(s, "TICKTEXT"));
  for (int k = 1; k < level_count(s); ++k) {
    const std::vector<KWO_HVID> l = text_ids(*level(s, k).text);
    if (!l.empty()) ids.push_back(l[0]);
  }
  // The title reference may be null or dead; the class test in the loop below skips it then.
  ids.push_back(*ref(s, "TITLE"));
  double mn[3], mx[3];
  bool any = false;
  for (KWO_HVID id : ids) {
    KWO_HEAPVAR *t = KWO_ogIsA(id, "KWOGRTEXT") ? KWO_ogObject(id) : nullptr;
    if (!t) continue;
    const char *tags[3] = {"XRANGE", "YRANGE", "ZRANGE"};
    // Union of the text boxes per coordinate, started by the first live text: x ranges 0 to 4 and
    // 3 to 7 give a width of 7. Without any live text the result stays zero.
    for (int c = 0; c < 3; ++c) {
      const double *r = dbl(t, tags[c]);
      mn[c] = any ? std::min(mn[c], r[0]) : r[0];
      mx[c] = any ? std::max(mx[c], r[1]) : r[1];
    }
    any = true;
  }
  if (any)
    for (int c = 0; c < 3; ++c) out[c] = mx[c] - mn[c];
}
