// Contour labels: the label object of each level (the user's C_LABEL_OBJECTS
// or default texts showing the level value), copies placed at regular
// fractions along every line of a labelled level, oriented along it with
// their top toward higher values. Placement records, gaps and label drawing
// are the polyline label code's, shared with KWOgrPolyline.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "an_contour_obj.h"
#include "an_text.h"
#include "kwo/oannotation.h"
#include "kwo/og_graphic.h"
#include "ograph/og_graphic_common.h"
#include "ograph/og_palette_util.h"
#include "ograph/og_util.h"
#include "oprimitives/op_data.h"
#include "oprimitives/op_polyline_labels.h"
#include "oprimitives/op_util.h"

namespace kwo_contour_og {
namespace {

KWO_HVID *ref(KWO_HEAPVAR *s, const char *t) { return og::ref(s, t); }
float *flt(KWO_HEAPVAR *s, const char *t) { return static_cast<float *>(KWO_ogTag(s, t)); }
// Returns a reference, so an assignment to the result writes the flags of the text object itself.
KWO_LONG &text_flags(KWO_HEAPVAR *t) { return *an_text::flags(t); }

// Element i (cycled) of a per-level list as a double; dflt when unset.
double cycled(KWO_VARIABLE *v, int i, double dflt) {
  if (!given(v)) return dflt;
  const KWO_MEMINT n = count_of(v);
  if (n < 1) return dflt;
  Converted c(v, TYP_DOUBLE);
  return c.data<double>()[static_cast<KWO_MEMINT>(i) % n];
}

// The result borrows the coordinate and connectivity arrays of the level and is valid only until
// either is resized. Coordinates are x, y, z doubles, so 12 of them make 4 vertices.
igPolylineGeom geom_of(const KWO_CONTOUR_LEVEL &lv) {
  igPolylineGeom g;
  g.data = lv.coords.data();
  g.precision = 1;
  g.dimension = 3;
  g.vertex_count = static_cast<int32_t>(lv.coords.size() / 3);
  g.conn = lv.conn.data();
  g.conn_length = static_cast<int32_t>(lv.conn.size());
  return g;
}

// A slot that holds nothing, or something other than object references, answers an empty list, so
// callers can loop without a test.
std::vector<KWO_HVID> ids_in(KWO_HVID slot) {
  KWO_VARIABLE *v = og_attr::held(slot);
  if (!v || v->type != TYP_OBJREF) return {};
  return og::objrefs(v);
}


KWO_VARIABLE *objref_vector(const std::vector<KWO_HVID> &ids) { return igContourObjrefVector(ids); }

bool is_text(KWO_HVID id) { return KWO_ogObject(id) && KWO_ogIsA(id, "KWOGRTEXT"); }
bool is_symbol(KWO_HVID id) { return KWO_ogObject(id) && KWO_ogIsA(id, "KWOGRSYMBOL"); }

// The default label texts, one per level, kept while their number fits and
// rewritten with the level values; null when the user's objects suffice.
KWO_VARIABLE *label_defaults(const LabelSettings &set, const igLabelObjectScan &scan, int nlevels,
                             const std::vector<double> &values) {
  // The user's objects suffice only if each of them is a label object and together they give at
  // least nlevels labels. With 4 labels for 5 levels a full set of 5 defaults is kept, and levels
  // choose between the two sources later.
  if (scan.object_count > 0 && scan.label_object_count == scan.object_count && scan.label_count >= nlevels) {
    igContourReleaseDefaults(set.defaults);
    return nullptr;
  }
  std::vector<KWO_HVID> have = ids_in(*set.defaults);
  bool fits = static_cast<int>(have.size()) == nlevels;
  // One member that is gone or is no longer a text condemns the whole set, which is then released
  // and rebuilt.
  for (KWO_HVID id : have) fits = fits && is_text(id);
  if (!fits) {
    igContourReleaseDefaults(set.defaults);
    std::vector<KWO_HVID> made;
    for (int i = 0; i < nlevels; ++i) {
      // INIT takes temporaries over: fresh ones for every text.
      og::Tmp empty(KWO_StrToSTRING("")), two(KWO_GettmpLong(2));
      const KWO_HVID id = igTextMakeLabel(set.owner, empty.v, {"RECOMPUTE_DIMENSIONS"}, {two.v});
      // A failed creation ends the loop; what was made so far is still kept in the slot, so a
      // later release finds it.
      if (!id) break;
      made.push_back(id);
    }
    KWO_VARIABLE *v = objref_vector(made);
    *set.defaults = og_attr::keep(v);
    op_data::exempt(*set.defaults);
    // An incomplete set is returned without the level values written into it.
    if (static_cast<int>(made.size()) != nlevels) return og_attr::held(*set.defaults);
  }
  KWO_VARIABLE *texts = og_attr::held(*set.defaults);
  std::vector<double> v(values);
  // There may be fewer values than texts, as a fill has one band less than it has level values;
  // the missing ones are formatted as 0.
  v.resize(static_cast<size_t>(nlevels), 0.0);
  // Done for kept texts as well, so a change of level values or format shows without making new
  // objects.
  igTextFormatLabels(texts, std::move(v), set.format);
  return texts;
}

// A text label: a copy of the template carrying the string, on glass and
// formatted as the template, in its font (or LABEL_FONT), centred unless
// the template's alignments are used, in its colour when asked.
KWO_HVID text_copy(const LabelSettings &set, KWO_HEAPVAR *tpl, const KWO_STRING *str, bool user_object,
                   bool own_color) {
  og::Tmp s(KWO_StrToSTRING(str && str->slen > 0 ? KWO_ogText(str) : ""));
  const KWO_HVID id = igTextMakeLabel(set.owner, s.v, {}, {});
  KWO_HEAPVAR *t = KWO_ogObject(id);
  if (!t) return 0;
  const KWO_LONG copied = IG_TEXT_FORMATTING | IG_TEXT_ONGLASS | IG_TEXT_RECOMPUTE | IG_TEXT_RECOMPUTE_CTM;
  // Clears just the copied bits in the new text and takes them from the template; its other flags
  // stay as igTextMakeLabel set them.
  text_flags(t) = (text_flags(t) & ~copied) | (text_flags(tpl) & copied);
  // The template's font wins unless the template is flagged as using the default one; LABEL_FONT
  // comes next. When neither is live the new text keeps the font it was made with.
  KWO_HVID font = (text_flags(tpl) & IG_TEXT_DEFAULT_FONT) ? 0 : KWO_ogLive(*ref(tpl, "FONT"), nullptr);
  if (!font) font = KWO_ogLive(set.font, nullptr);
  if (font) KWO_ogSetRef(ref(t, "FONT"), font);
  if (set.use_text_alignments) {
    *flt(t, "ALIGNMENT") = *flt(tpl, "ALIGNMENT");
    *flt(t, "VERTICAL_ALIGNMENT") = *flt(tpl, "VERTICAL_ALIGNMENT");
  } else {
    *flt(t, "ALIGNMENT") = 0.5f;
    *flt(t, "VERTICAL_ALIGNMENT") = 0.5f;
  }
  // Colour and alpha are taken over only from a user's object and only when asked for; copies of
  // the default texts keep their own.
  if (user_object && own_color) {
    KWO_MSG_ERRSTATE st{};
    if (KWO_VARIABLE *c = igGraphicGetColorVar(tpl))
      if (const KWO_HVID cid = KWO_igMakeSingleColorPtr(c, 1, MSG_SUPPRESS, &st)) {
        // The old colour is dropped only once its replacement exists, so a failed conversion
        // leaves the text with the colour it had.
        og_attr::drop(ref(t, "COLOR"));
        *ref(t, "COLOR") = cid;
      }
    *flt(t, "ALPHACHANNEL") = *flt(tpl, "ALPHACHANNEL");
  }
  return id;
}

// The vertices of the segment seg of the polyline at conn offset off.
void segment_vertices(const KWO_CONTOUR_LEVEL &lv, int64_t off, int64_t seg, int32_t &a, int32_t &b) {
  // conn holds a vertex count at off followed by that many indices. With a count of 4, seg 5 is
  // held to 2 and gives the third and fourth vertex. A count of 1 gives the same vertex twice, a
  // segment of length zero that igContourOrientLabel handles.
  const int32_t c = lv.conn[static_cast<size_t>(off)];
  const int64_t k = std::min<int64_t>(seg, std::max(c - 2, 0));
  a = lv.conn[static_cast<size_t>(off + 1 + k)];
  b = lv.conn[static_cast<size_t>(off + 1 + std::min<int64_t>(k + 1, c - 1))];
}

// Where a label goes along its polyline and which way it faces.
struct Placement {
  const LabelSettings *set;
  const ContourLevels *lv;
  const KWO_CONTOUR_LEVEL *level;
  double f[3];
  // From C_USE_LABEL_ORIENTATION: 1 takes the directions of the template, 2 follows the line but
  // turns texts to stay readable, and other values just follow the line.
  int mode;
  bool keep_template;  // a single text of several strings: its directions stand
};

void set_directions(KWO_HEAPVAR *t, const float b[3], const float u[3]) {
  std::memcpy(flt(t, "BASELINE"), b, 3 * sizeof(float));
  std::memcpy(flt(t, "UPDIR"), u, 3 * sizeof(float));
  KWO_igGraphicSetDirty(t, 1);
}

}  // namespace

// The baseline along the label's segment and the up direction against the
// downhill one; mode 2 keeps texts readable.
void igContourOrientLabel(const KWO_CONTOUR_INPUT &in, const KWO_CONTOUR_LEVEL &lv, bool projected, int64_t off,
                          int64_t seg, const double f[3], bool text, int mode, bool upside_down, float base[3],
                          float up[3]) {
  int32_t a, b;
  segment_vertices(lv, off, seg, a, b);
  const double *pa = &lv.coords[3 * static_cast<size_t>(a)], *pb = &lv.coords[3 * static_cast<size_t>(b)];
  const double d[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
  const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // Written as !(len > 0) so that NaN is caught along with zero. Dividing by such a length would
  // put NaN into the baseline, so the label lies along +x instead.
  if (!(len > 0) || !std::isfinite(len)) {
    base[0] = 1, base[1] = 0, base[2] = 0;
    igTextDefaultUpdir(base, up);
    return;
  }
  for (int c = 0; c < 3; ++c) base[c] = static_cast<float>(d[c] / len);
  double start[3], dir[3], down[3];
  // Projected levels are answered from the level alone, without the input data being passed. Of
  // the three results only down is used here.
  if (projected) igContourDownhillDirectionMap(lv, a, b, f, start, dir, down);
  else igContourDownhillDirection(in, lv, a, b, f, start, dir, down);
  // Negating downhill turns the top of the label toward higher values.
  for (int c = 0; c < 3; ++c) up[c] = static_cast<float>(-down[c]);
  if (!(std::isfinite(up[0]) && std::isfinite(up[1]) && std::isfinite(up[2]))) igTextDefaultUpdir(base, up);
  // Negating x and y of both vectors is a half turn about z, which keeps them consistent with each
  // other. An up of (0.6, -0.8, 0) becomes (-0.6, 0.8, 0); with upside_down set the test is
  // reversed, and texts that point up are turned.
  if (mode == 2 && text && ((up[1] < 0) != upside_down))
    for (float *v : {base, up}) v[0] = -v[0], v[1] = -v[1];
}

namespace {

// Puts label slot k (text or symbol n) at fraction t of its polyline and
// orients it.
void place_label(const Placement &p, igPolylineLabelInfo *info, const igLabeledPolyline &e, int64_t k,
                 int64_t sym, KWO_HVID id, KWO_HEAPVAR *tpl, bool adjusting) {
  const igPolylineGeom g = geom_of(*p.level);
  double pos[3];
  int64_t seg = 0;
  igPolylinePointAtFraction(g, e.conn_offset, e.lengths, info->offset[static_cast<size_t>(k)], pos, nullptr, &seg);
  KWO_HEAPVAR *o = KWO_ogObject(id);
  const bool text = info->is_text[static_cast<size_t>(k)] != 0;
  // Each text label is an object of its own and is moved itself. Symbol labels share one template
  // object, so their places go into the sym arrays, indexed by sym rather than by slot k.
  if (text && o) igTextSetLocation(o, pos, 3, 0);
  if (!text && sym >= 0) std::memcpy(&info->sym_pos[static_cast<size_t>(3 * sym)], pos, sizeof pos);
  float base[3] = {1, 0, 0}, up[3] = {0, 1, 0};
  if (p.mode == 1) {
    // Directions taken from the template do not depend on the offset, so the ones set at the first
    // placement stand.
    if (adjusting) return;
    if (text && o && tpl) set_directions(o, flt(tpl, "BASELINE"), flt(tpl, "UPDIR"));
  } else if (p.keep_template && text) {
    // A first placement copies the template's directions; a change of offsets sets a baseline
    // along +x with its default up direction instead.
    if (adjusting) {
      igTextDefaultUpdir(base, up);
      if (o) set_directions(o, base, up);
    } else if (o && tpl) {
      set_directions(o, flt(tpl, "BASELINE"), flt(tpl, "UPDIR"));
    }
    return;
  } else {
    igContourOrientLabel(p.lv->in, *p.level, p.lv->projected, e.conn_offset, seg, p.f, text, p.mode,
                         p.set->upside_down, base, up);
    if (text && o) set_directions(o, base, up);
  }
  // Reached with base and up still on the x and y axes in mode 1, since that branch computes no
  // directions for symbols.
  if (!text && sym >= 0) {
    std::memcpy(&info->sym_dir[static_cast<size_t>(3 * sym)], base, sizeof base);
    std::memcpy(&info->sym_up[static_cast<size_t>(3 * sym)], up, sizeof up);
  }
}

Placement placement_of(const LabelSettings &set, const ContourLevels &lv, int i, const igLabelObjectScan &scan,
                       const double f[3]) {
  Placement p{&set, &lv, &lv.rec.levels[static_cast<size_t>(i)], {f[0], f[1], f[2]}, 0, false};
  p.mode = static_cast<int>(cycled(set.use_orient, i, 0));
  // True for one text object with at least two strings, and only for levels that take one of those
  // strings. Levels past label_count use a default text and are oriented normally.
  p.keep_template = !scan.is_array && scan.text_count == 1 && scan.string_count >= 2 && i < scan.label_count;
  return p;
}

// The ranges of the data and the ANISOTROPY setting give the per-axis factors that the downhill
// search works with.
void factors_of(const LabelSettings &set, const ContourLevels &lv, double f[3]) {
  double mn[3], mx[3];
  igContourDataRange(lv.in, mn, mx);
  igContourAnisotropy(mn, mx, set.aniso, f);
}

}  // namespace

KWO_VARIABLE *igContourObjrefVector(const std::vector<KWO_HVID> &ids) {
  KWO_VARIABLE *v = nullptr;
  auto *p = reinterpret_cast<KWO_HVID *>(
      KWO_MakeTempVector(TYP_OBJREF, static_cast<KWO_MEMINT>(ids.size()), KWO_ARR_INI_ZERO, &v));
  std::copy(ids.begin(), ids.end(), p);
  // The vector holds a reference to each object it names.
  if (!ids.empty()) KWO_HeapIncrRefCount(p, static_cast<KWO_MEMINT>(ids.size()));
  return v;
}

// The texts are dropped before the slot, because the slot is the only list of them. A null or
// empty slot is left alone.
void igContourReleaseDefaults(KWO_HVID *defaults) {
  if (!defaults || !*defaults) return;
  for (KWO_HVID id : ids_in(*defaults))
    if (is_text(id)) igTextDropLabel(id, true);
  og_attr::drop(defaults);
}

void igContourReleaseLabels(ContourLevels &lv, KWO_HVID) {
  for (ContourLabels &l : lv.labels) {
    // Only texts were made for the labels. A symbol id here is the user's own object, repeated for
    // each label, and must not be dropped.
    for (KWO_HVID id : l.objects)
      if (is_text(id)) igTextDropLabel(id, true);
    l = ContourLabels{};
  }
  lv.labels.clear();
}

// Rebuilds everything from scratch: old labels go, a template is picked per level, copies are made
// along each line, and place_label puts them in position. The levels must be computed and lv.L set
// beforehand.
void igContourComputeLabelsFor(const LabelSettings &set, ContourLevels &lv) {
  igContourReleaseLabels(lv, set.owner);
  const int nlevels = lv.rec.nlevels;
  lv.labels.clear();
  // One entry per computed level, so labels[i] belongs to levels[i]. A level without labels keeps
  // an entry whose info is null, and readers test for that.
  lv.labels.resize(lv.rec.levels.size());
  igLabelObjectScan scan;
  if (set.objects) igPolylineScanLabelObjects(set.objects, &scan);
  std::vector<double> values;
  for (const KWO_CONTOUR_LEVEL &l : lv.rec.levels) values.push_back(l.low);
  KWO_VARIABLE *defaults = label_defaults(set, scan, nlevels, values);
  igTextLabelSourceRec user{}, dflt{};
  const bool has_user = set.objects && igTextLabelSource(set.objects, &user);
  const bool has_dflt = defaults && igTextLabelSource(defaults, &dflt);
  // Lines shorter than the threshold get no labels; the smallest default still keeps out lines of
  // zero length.
  double threshold = FLT_EPSILON;
  // A setting strictly between 0 and 1 is a fraction of the diagonal of the range: 0.05 with
  // ranges of 300 and 400 gives 0.05 * 500 = 25.
  if (set.threshold > 0 && set.threshold < 1) {
    double dx = set.xrange[1] - set.xrange[0], dy = set.yrange[1] - set.yrange[0];
    if (!set.range_ok || (dx == 0 && dy == 0)) {
      // The range is not answered yet: the data's own.
      double mn[3], mx[3];
      igContourDataRange(lv.in, mn, mx);
      dx = mx[0] - mn[0];
      dy = mx[1] - mn[1];
    }
    // If the range is not finite the default threshold stays in force.
    if (std::isfinite(dx) && std::isfinite(dy)) threshold = set.threshold * std::sqrt(dx * dx + dy * dy);
  }
  double f[3];
  factors_of(set, lv, f);
  for (int i = 0; i < lv.L && i < static_cast<int>(lv.rec.levels.size()); ++i) {
    KWO_CONTOUR_LEVEL &level = lv.rec.levels[static_cast<size_t>(i)];
    ContourLabels &out = lv.labels[static_cast<size_t>(i)];
    if (level.coords.empty() || set.fill) continue;
    // Stored before the C_LABEL_SHOW test, because igContourLabelOutputs adds up these counts to
    // number polylines across levels and unlabelled levels count too.
    out.poly_count = static_cast<int32_t>(igConnCountPolylines(level.conn.data(), static_cast<int64_t>(level.conn.size())));
    if (out.poly_count == 0 || cycled(set.show, i, 0) == 0) continue;
    double interval = cycled(set.interval, i, 0.4);
    // Also catches NaN, which fails the comparison; a step of zero would keep the loop over t from
    // ending.
    if (!(interval > 0)) interval = 0.4;
    // The template: the user's object i (string i of a single text), else
    // the default text of the level.
    KWO_HVID tpl_id = 0;
    const KWO_STRING *tpl_str = nullptr;
    bool user_object = false;
    if (has_user && i < scan.label_count) {
      // An array gives one object per level; a single object serves the levels by itself, and
      // string i of it is picked just below.
      const KWO_HVID id = scan.is_array ? scan.ids[static_cast<size_t>(i)] : scan.ids[0];
      if (is_text(id) || is_symbol(id)) {
        tpl_id = id;
        tpl_str = igTextLabelStringAt(set.objects, &user, i);
        user_object = true;
      }
    }
    if (!tpl_id && has_dflt && i < dflt.object_count) {
      tpl_id = dflt.ids[i];
      tpl_str = igTextLabelStringAt(defaults, &dflt, i);
    }
    KWO_HEAPVAR *tpl = KWO_ogObject(tpl_id);
    // Without a live template the level gets no labels, but its polyline count stands.
    if (!tpl) continue;
    const bool sym_tpl = is_symbol(tpl_id);
    const bool own_color = cycled(set.use_color, i, 0) != 0;
    const igPolylineGeom g = geom_of(level);
    std::vector<igLabeledPolyline> lines;
    std::vector<float> fractions;
    std::vector<KWO_HVID> objects;
    std::vector<int32_t> polylines;
    int32_t j = 0;
    // Walks count-prefixed runs: for 3 a b c 2 d e the offsets are 0 and 4. A negative count or
    // one that runs past the end stops the walk, and an empty run is skipped without using up a
    // number.
    for (size_t o = 0; o < level.conn.size();) {
      const int32_t c = level.conn[o];
      if (c < 0 || o + 1 + static_cast<size_t>(c) > level.conn.size()) break;
      if (c == 0) {
        ++o;
        continue;
      }
      igLabeledPolyline e;
      e.conn_offset = static_cast<int64_t>(o);
      e.number = j;
      // Slots of one line are contiguous, so slot first_slot + q is its label q. This relies on
      // the fractions, objects and polylines lists growing together.
      e.first_slot = static_cast<int64_t>(fractions.size());
      e.lengths = igPolylineSegmentLengths(g, e.conn_offset, true, &e.total);
      if (c >= 2 && e.total >= threshold && interval < 1) {
        const float step = static_cast<float>(interval);
        // Both ends are left out: an interval of 0.4 gives labels at 0.4 and 0.8, and 0.5 gives
        // one in the middle.
        for (float t = step; t < 1.0f; t += step) {
          const KWO_HVID id = sym_tpl ? tpl_id : text_copy(set, tpl, tpl_str, user_object, own_color);
          // A failed copy adds to none of the lists and is not counted, so the slots stay in step.
          if (!id) continue;
          fractions.push_back(t);
          objects.push_back(id);
          polylines.push_back(j);
          ++e.label_count;
        }
      }
      // Lines without labels are recorded too, which keeps the position in the list equal to the
      // polyline number.
      lines.push_back(std::move(e));
      o += 1 + static_cast<size_t>(c);
      ++j;
    }
    if (objects.empty()) continue;
    const int64_t n = static_cast<int64_t>(objects.size());
    // Sized only now that the number of labels is known; place for symbol data is reserved only
    // when the template is a symbol.
    out.info.reset(igPolylineLabelInfoNew(g, n, sym_tpl ? n : 0, 0, false));
    out.info->lines = std::move(lines);
    out.objects = std::move(objects);
    out.polylines = std::move(polylines);
    const Placement p = placement_of(set, lv, i, scan, f);
    int64_t sym = 0;
    for (const igLabeledPolyline &e : out.info->lines)
      for (int64_t q = 0; q < e.label_count; ++q) {
        const int64_t k = e.first_slot + q;
        out.info->is_text[static_cast<size_t>(k)] = sym_tpl ? 0 : 1;
        // Slot k shows label object k, the same one-object-per-label order that scan_of reports.
        out.info->index[static_cast<size_t>(k)] = k;
        out.info->offset[static_cast<size_t>(k)] = fractions[static_cast<size_t>(k)];
        place_label(p, out.info.get(), e, k, sym_tpl ? sym++ : -1, out.objects[static_cast<size_t>(k)], tpl, false);
      }
  }
}

namespace {

// The label settings of a contour object.
LabelSettings settings_of(KWO_HEAPVAR *s) {
  LabelSettings set;
  const KWO_LONG fl = *og::lng(s, "CONTOURFLAGS");
  set.owner = s->id;
  set.show = og_attr::held(*ref(s, "C_LABEL_SHOW"));
  set.interval = og_attr::held(*ref(s, "C_LABEL_INTERVAL"));
  set.use_color = og_attr::held(*ref(s, "C_USE_LABEL_COLOR"));
  set.use_orient = og_attr::held(*ref(s, "C_USE_LABEL_ORIENTATION"));
  set.objects = og_attr::held(*ref(s, "C_LABEL_OBJECTS"));
  set.defaults = ref(s, "LABEL_DEFAULTS");
  set.font = *ref(s, "LABEL_FONT");
  set.format.format = og::str(s, "LABEL_FORMAT");
  set.format.data = *ref(s, "LABEL_FRMTDATA");
  set.format.unit = *static_cast<UCHAR *>(KWO_ogTag(s, "LABEL_UNIT_CODE"));
  set.format.names_of = s;
  set.format.am_pm = (fl & kAmPmCustom) != 0;
  set.format.days = (fl & kDaysCustom) != 0;
  set.format.months = (fl & kMonthsCustom) != 0;
  set.threshold = *static_cast<double *>(KWO_ogTag(s, "LABEL_THRESHOLD"));
  const double *xr = static_cast<double *>(KWO_ogTag(s, "XRANGE")), *yr = static_cast<double *>(KWO_ogTag(s, "YRANGE"));
  // One limit that is not finite is enough to make the threshold use the data's own range.
  set.range_ok = std::isfinite(xr[0]) && std::isfinite(xr[1]) && std::isfinite(yr[0]) && std::isfinite(yr[1]);
  std::copy(xr, xr + 2, set.xrange);
  std::copy(yr, yr + 2, set.yrange);
  set.use_text_alignments = (fl & kUseTextAlignments) != 0;
  set.upside_down = (fl & kLabelsUpsideDown) != 0;
  set.fill = (fl & kFill) != 0;
  std::copy(static_cast<double *>(KWO_ogTag(s, "ANISOTROPY")), static_cast<double *>(KWO_ogTag(s, "ANISOTROPY")) + 3,
            set.aniso);
  return set;
}

// The label objects of a level as the polyline label code scans them: one
// object per label.
igLabelObjectScan scan_of(const ContourLabels &l) {
  igLabelObjectScan scan;
  scan.is_array = 1;
  scan.ids = l.objects;
  scan.object_count = scan.label_count = scan.label_object_count = static_cast<int64_t>(l.objects.size());
  scan.string_count = 1;
  for (KWO_HVID id : l.objects) scan.text_count += is_text(id) ? 1 : 0;
  return scan;
}

}  // namespace

void igContourComputeLabels(KWO_HEAPVAR *s) {
  ContourLevels *lv = igContourLevels(s);
  KWO_LONG &fl = *og::lng(s, "CONTOURFLAGS");
  if (!(fl & kLabelsStale)) return;
  // The flag is cleared before the work, and ticks and gaps are marked stale even if no levels
  // exist, since both depend on the labels.
  fl = (fl & ~kLabelsStale) | kTicksStale | kGapsStale;
  if (!lv || (fl & kNoLevels)) return;
  igContourComputeLabelsFor(settings_of(s), *lv);
}

// Brings labels up to date for a destination before drawing and answers whether anything changed.
// Text sizes depend on the destination, so gaps may need cutting again although the labels are the
// same.
bool igContourPrepareLabels(KWO_HEAPVAR *s, KWO_HEAPVAR *dest, KWO_HEAPVAR *view) {
  KWO_LONG &fl = *og::lng(s, "CONTOURFLAGS");
  bool changed = false;
  if (fl & kLabelsStale) {
    igContourComputeLabels(s);
    changed = true;
  }
  ContourLevels *lv = igContourLevelsHeld(s);
  if (!lv) return changed;
  // Read after igContourComputeLabels, which sets this flag through the same CONTOURFLAGS that fl
  // refers to.
  const bool stale = (fl & kGapsStale) != 0;
  KWO_VARIABLE *nogaps = og_attr::held(*ref(s, "C_LABEL_NOGAPS"));
  for (size_t i = 0; i < lv->labels.size(); ++i) {
    ContourLabels &l = lv->labels[i];
    if (!l.info || l.objects.empty()) continue;
    const igLabelObjectScan scan = scan_of(l);
    igLabelLayouts lay;
    int relaid = 0;
    igPolylinePrepareLabelTexts(scan, dest, view, &lay, &relaid);
    // With the gaps still valid, only levels whose texts were laid out anew are computed again.
    if (!stale && !relaid) continue;
    changed = true;
    // C_LABEL_NOGAPS is cycled over levels, so a single value is passed on for all labels of this
    // one.
    const UCHAR nogap = cycled(nogaps, static_cast<int>(i), 0) != 0 ? 1 : 0;
    igPolylineComputeLabels(geom_of(lv->rec.levels[i]), l.info.get(), scan, nullptr, &nogap, 1, 0, lay, dest);
  }
  fl &= ~kGapsStale;
  // The ticks keep out of the gaps just cut.
  if (changed) fl |= kTicksStale;
  return changed;
}

// A null pointer means that output is not wanted. The results are temporaries which the caller
// takes over.
void igContourLabelOutputs(ContourLevels &lv, KWO_VARIABLE **polylines, KWO_VARIABLE **offsets,
                           KWO_VARIABLE **strings) {
  int64_t N = 0;
  for (const ContourLabels &l : lv.labels)
    if (l.info) N += l.info->label_count;
  if (N == 0) {
    // No labels: the single fall-back values.
    if (polylines) *polylines = KWO_GettmpLong(-1);
    if (offsets) *offsets = KWO_GettmpFloat(0.0f);
    if (strings) *strings = KWO_StrToSTRING("");
    return;
  }
  KWO_VARIABLE *pv = nullptr, *ov = nullptr, *sv = nullptr;
  auto *pp = polylines ? reinterpret_cast<KWO_LONG *>(KWO_MakeTempVector(TYP_LONG, N, KWO_ARR_INI_ZERO, &pv)) : nullptr;
  auto *op = offsets ? reinterpret_cast<float *>(KWO_MakeTempVector(TYP_FLOAT, N, KWO_ARR_INI_ZERO, &ov)) : nullptr;
  auto *sp = strings ? reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, N, KWO_ARR_INI_ZERO, &sv))
                     : nullptr;
  // at counts labels over all levels; before counts the polylines of earlier levels. If the first
  // level has 3 polylines, a label on polyline 1 of the second is reported as 4.
  int64_t at = 0, before = 0;
  for (ContourLabels &l : lv.labels) {
    if (l.info) {
      og::Tmp objs(objref_vector(l.objects));
      igTextLabelSourceRec src{};
      const bool readable = igTextLabelSource(objs.v, &src) != 0;
      for (const igLabeledPolyline &e : l.info->lines)
        for (int64_t q = 0; q < e.label_count; ++q, ++at) {
          const int64_t k = e.first_slot + q;
          if (pp) pp[at] = static_cast<KWO_LONG>(l.polylines[static_cast<size_t>(k)] + before);
          if (op) op[at] = l.info->offset[static_cast<size_t>(k)];
          // A label without a readable string leaves its zero-filled element, which is an empty
          // string.
          if (sp && readable)
            if (const KWO_STRING *t = igTextLabelStringAt(objs.v, &src, l.info->index[static_cast<size_t>(k)]))
              KWO_ogStoreText(sp + at, KWO_ogText(t));
        }
    }
    // Added outside the info test, so that levels without labels still shift the numbers of later
    // ones.
    before += l.poly_count;
  }
  if (polylines) *polylines = pv;
  if (offsets) *offsets = ov;
  if (strings) *strings = sv;
}

// Takes a level index in argv[1] and new offsets in argv[2]. The directions are worked out again,
// while the label objects and their number stay the same.
void igContourAdjustLabelOffsets(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *s = KWO_ogSelf(argv[0]);
  if (!igContourRestore(s, MSG_LONGJMP, nullptr)) return;
  ContourLevels *lv = igContourLevels(s);
  if (!lv) return;
  // Stale labels are computed first, so the count compared below is the current one.
  igContourComputeLabels(s);
  KWO_VarEnsureSimple(argv[1]);
  const KWO_LONG64 i = og::long64_of(argv[1]);
  if (i < 0 || i >= lv->rec.nlevels) {
    KWO_Message(KWO_M_BADARGVAL, MSG_RET, KWO_VarName(argv[1]));
    return;
  }
  Converted f(argv[2], TYP_FLOAT);
  const KWO_MEMINT n = count_of(argv[2]);
  ContourLabels *l = static_cast<size_t>(i) < lv->labels.size() ? &lv->labels[static_cast<size_t>(i)] : nullptr;
  // One offset per label is required, and a level without labels is refused too. The message
  // returns, and nothing has been changed by then.
  if (!l || !l->info || n != l->info->label_count) {
    KWO_Message(KWO_M_COUNT_MISMATCH, MSG_RET, "offsets", "labels");
    return;
  }
  std::vector<float> offs(f.data<float>(), f.data<float>() + n);
  // Offsets are sorted over the whole level and then dealt out line by line: 0.9, 0.1, 0.5 for
  // lines with 2 and 1 labels gives 0.1 and 0.5 to the first and 0.9 to the second.
  std::sort(offs.begin(), offs.end());
  const LabelSettings set = settings_of(s);
  igLabelObjectScan user;
  if (set.objects) igPolylineScanLabelObjects(set.objects, &user);
  double fac[3];
  factors_of(set, *lv, fac);
  const Placement p = placement_of(set, *lv, static_cast<int>(i), user, fac);
  int64_t at = 0, sym = 0;
  for (const igLabeledPolyline &e : l->info->lines)
    for (int64_t q = 0; q < e.label_count; ++q, ++at) {
      const int64_t k = e.first_slot + q;
      l->info->offset[static_cast<size_t>(k)] = offs[static_cast<size_t>(at)];
      const bool text = l->info->is_text[static_cast<size_t>(k)] != 0;
      // sym advances only for symbols, in the same order as at the first placement, so each one
      // finds its own entries again.
      place_label(p, l->info.get(), e, k, text ? -1 : sym++, l->objects[static_cast<size_t>(k)], nullptr, true);
    }
  *og::lng(s, "CONTOURFLAGS") |= kGapsStale | kTicksStale;
  // Moving labels leaves the old gaps and ticks out of place; both are marked stale and the object
  // is set dirty.
  KWO_igGraphicSetDirty(s, 1);
}

}  // namespace kwo_contour_og
