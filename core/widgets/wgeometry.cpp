// Widget geometry: natural sizes bottom-up (leaves by their toolkit slot,
// row and column bases by the layout below, bulletin boards and tabs by
// their children's extent), and the widget lines of HELP.
#include <algorithm>
#include <vector>

#include "kwo.h"
#include "kwo/widgets.h"
#include "widgets/widget_int.h"
#include "wintoolkit/wtk_geometry.h"

namespace {

WIDGET_TOOLKIT &tk() { return kwo_widgets::toolkit(); }

constexpr uint64_t kOptMenuBar = 0x1, kOptInMenu = 0x20000000ULL, kOptGridLayout = 0x80000ULL;
constexpr uint64_t kOwnLeft = 0x2000, kOwnCentre = 0x4000, kOwnRight = 0x8000;
constexpr uint64_t kBaseCentre = 0x20000, kBaseRight = 0x40000;
constexpr uint64_t kOwnBits = kOwnLeft | kOwnCentre | kOwnRight, kBaseBits = 0x10000 | kBaseCentre | kBaseRight;

void slot_geometry(WIDGET_REC *c) {
  if (c->type == KWO_WIDGET_BASE && !(c->options & kOptInMenu) && c->first_child) KWO_WidgetComputeGeometry(c);
  if (WIDGET_TK_GEOMETRY g = tk().geometry_of[c->type]) g(c);
}

void set16(KWO_INT *f, long long v) { KWO_WinGeomSet16(f, v); }

// Sizes along the major (true) or cross axis.
struct Axis {
  bool major_is_y;
  KWO_INT &major(WIDGET_REC *c) const { return major_is_y ? c->ysize : c->xsize; }
  KWO_INT &cross(WIDGET_REC *c) const { return major_is_y ? c->xsize : c->ysize; }
  KWO_INT &major_off(WIDGET_REC *c) const { return major_is_y ? c->yoffset : c->xoffset; }
  KWO_INT &cross_off(WIDGET_REC *c) const { return major_is_y ? c->xoffset : c->yoffset; }
};

void bulletin(WIDGET_REC *w) {
  long x = 0, y = 0;
  for (WIDGET_REC *c = w->first_child; c; c = c->next_sibling) {
    slot_geometry(c);
    x = std::max<long>(x, c->xoffset + c->xsize);
    y = std::max<long>(y, c->yoffset + c->ysize);
  }
  set16(&w->xsize, x);
  set16(&w->ysize, y);
  w->state |= KWO_WSTATE_GEOMETRY_SET;
}

// Where a child sits across its group of width C.
void align_child(WIDGET_REC *w, WIDGET_REC *c, const Axis &ax, long cross_pos, long C, bool row) {
  uint64_t own = c->options & kOwnBits;
  const uint64_t base = w->options & kBaseBits;
  if (row && c->type == KWO_WIDGET_LABEL) own = kOwnCentre;
  long move = 0;
  if (!own && !base) {
    const bool keeps = c->type == KWO_WIDGET_DRAW || (c->type == KWO_WIDGET_BASE && !c->first_child);
    if (!keeps) set16(&ax.cross(c), C);
  } else {
    const long slack = C - ax.cross(c);
    const uint64_t bits = own ? own : base;
    if (bits & (kOwnRight | kBaseRight)) move = slack;
    else if (bits & (kOwnCentre | kBaseCentre)) move = slack / 2;
  }
  set16(&ax.cross_off(c), cross_pos + move);
}

void row_column(WIDGET_REC *w, const WIDGET_LAYOUT_REC &L) {
  const bool row = (L.flags & 0x1) != 0;
  const Axis ax{!row};
  const long major_pad = row ? L.xpad : L.ypad, cross_pad = row ? L.ypad : L.xpad;
  std::vector<WIDGET_REC *> kids;
  WIDGET_REC *first = w->first_child;
  if (first && w->parent == &WIDGET_ROOT && (first->options & kOptMenuBar)) first = first->next_sibling;
  for (WIDGET_REC *c = first; c; c = c->next_sibling) kids.push_back(c);
  if (kids.empty()) return;
  long mmaj = 0, mcross = L.fixed_extent;
  for (WIDGET_REC *c : kids) {
    slot_geometry(c);
    mmaj = std::max<long>(mmaj, ax.major(c));
    mcross = std::max<long>(mcross, ax.cross(c));
  }
  const bool grid = (w->options & kOptGridLayout) != 0;
  const long n = static_cast<long>(kids.size());
  const long G = std::min<long>(std::max<long>(L.count, 1), n);
  const long q = n / G, extra = n % G;
  long cross_pos = cross_pad, E = 0, C = mcross;
  size_t k = 0;
  for (long g = 0; g < G; ++g) {
    const long members = q + (g < extra ? 1 : 0);
    long major_pos = major_pad;
    if (grid) {
      if (L.fixed_extent > 0) C = L.fixed_extent / G;
    } else {
      C = 0;
      for (long i = 0; i < members; ++i) C = std::max<long>(C, ax.cross(kids[k + static_cast<size_t>(i)]));
    }
    if (G == 1) C = std::max(C, mcross);
    if (L.fixed_extent > 0) C = std::min<long>(C, L.fixed_extent);
    for (long i = 0; i < members; ++i, ++k) {
      WIDGET_REC *c = kids[k];
      align_child(w, c, ax, cross_pos, C, row);
      set16(&ax.major_off(c), major_pos);
      if (grid && c->type != KWO_WIDGET_DRAW) set16(&ax.major(c), mmaj);
      major_pos += (grid ? mmaj : ax.major(c)) + L.space;
      c->state |= KWO_WSTATE_GEOMETRY_SET;
    }
    E = std::max(E, major_pos - L.space + major_pad);
    cross_pos += C + L.space;
  }
  set16(&ax.major(w), E);
  set16(&ax.cross(w), cross_pos - L.space + cross_pad);
  w->state |= KWO_WSTATE_GEOMETRY_SET;
}

}  // namespace

extern "C" {
// Counts kept beside the pools, the kill groups and the id hash.
void KWO_WidgetPoolCounts(int which, int *free_count, int *total);
void KWO_WidgetEventPoolCounts(int *free_count, int *total);
const WIDGET_GROUP_ASSOC *KWO_WidgetGroupList(void);
WIDGET_REC **KWO_WidgetHashBuckets(int *n);

KWO_EXPORT void KWO_WidgetGroupHelpStats(void) {
  int n = 0;
  for (const WIDGET_GROUP_ASSOC *a = KWO_WidgetGroupList(); a; a = a->next) ++n;
  KWO_ToutPrintf(0x0C, "Widget Kill Group Association module:");
  KWO_ToutPrintf(0x0C, "    # of kill associations:  %d", n);
  for (const WIDGET_GROUP_ASSOC *a = KWO_WidgetGroupList(); a; a = a->next)
    KWO_ToutPrintf(0x0C, "        %d -> %d", static_cast<int>(a->leader), static_cast<int>(a->member));
  int free_count = 0, total = 0;
  KWO_WidgetPoolCounts(2, &free_count, &total);
  KWO_ToutPrintf(0x0C, "    # of free kill association structs:  %d/%d", free_count, total);
}

KWO_EXPORT void KWO_WidgetHashHelpLine(void) {
  KWO_WIDGET_HASH_STATS st{};
  KWO_WidgetHashStats(&st);
  KWO_ToutPrintf(0x0C, "    Maintained # widget records: %d", static_cast<int>(st.records));
  KWO_ToutPrintf(0x0C, "    Resize threshold: %d", static_cast<int>(st.threshold));
}

KWO_EXPORT void KWO_WidgetHashHelpStats(void) {
  int n = 0;
  WIDGET_REC **buckets = KWO_WidgetHashBuckets(&n);
  if (buckets) KWO_HashTableHelp(reinterpret_cast<void **>(buckets), n, "Widget ID", nullptr, nullptr);
  KWO_WidgetHashHelpLine();
}

KWO_EXPORT void KWO_WidgetHelpStats(void) {
  kwo_widgets::Lock lock;  // fills the toolkit table first when needed
  const char *font = KWO_WidgetDefaultFont.slen ? KWO_WidgetDefaultFont.s : "<none>";
  KWO_ToutPrintf(0x0C, "Default Widget Font: %s", font);
  int free_count = 0, total = 0;
  KWO_WidgetPoolCounts(0, &free_count, &total);
  KWO_ToutPrintf(0x0C, "Unused Widget Record Structs:  %d/%d", free_count, total);
  KWO_WidgetEventPoolCounts(&free_count, &total);
  KWO_ToutPrintf(0x0C, "Unused Widget Event Structs:  %d/%d", free_count, total);
  KWO_WidgetPoolCounts(1, &free_count, &total);
  KWO_ToutPrintf(0x0C, "Unused Widget Callback Structs:  %d/%d", free_count, total);
  KWO_WidgetGroupHelpStats();
  KWO_WidgetHashHelpStats();
}

KWO_EXPORT void KWO_WidgetComputeGeometry(WIDGET_REC *w) {
  if (!w || w == &WIDGET_ROOT) return;
  if (w->type == KWO_WIDGET_TAB) return bulletin(w);
  if (w->type != KWO_WIDGET_BASE) {
    if (WIDGET_TK_GEOMETRY g = tk().geometry_of[w->type]) g(w);
    return;
  }
  WIDGET_LAYOUT_REC L{};
  if (tk().layout_params) tk().layout_params(w, &L);
  if (!(L.flags & 0x3)) return bulletin(w);
  row_column(w, L);
}

KWO_EXPORT void KWO_WidgetComputeGeometryTree(WIDGET_REC *w) {
  for (WIDGET_REC *c = w->first_child; c; c = c->next_sibling)
    if ((c->type == KWO_WIDGET_BASE && !(c->options & kOptInMenu)) || c->type == KWO_WIDGET_TAB)
      KWO_WidgetComputeGeometryTree(c);
  KWO_WidgetComputeGeometry(w);
}

KWO_EXPORT void KWO_WidgetUpdateGeometry(WIDGET_REC *w) {
  if (!w || w == &WIDGET_ROOT) return;
  kwo_widgets::Lock lock;
  WIDGET_REC *top = w->top ? w->top : w;
  if (w == top || KWO_WidgetIsInMenu(w)) {
    KWO_WidgetComputeGeometryTree(w);
  } else {
    for (WIDGET_REC *p = w; p && p != &WIDGET_ROOT; p = p->parent) {
      KWO_WidgetComputeGeometry(p);
      if (p == top) break;
    }
  }
  if (WIDGET_TK_GEOMETRY g = tk().geometry_of[top->type]) g(top);
}
}
