// KWOgrViewGroup: views drawn in one pass without an erase of their own,
// and the union of their viewports that a banded draw covers.
#include <algorithm>

#include "kwo/og_dest.h"
#include "kwo/og_draw.h"
#include "kwo/og_view.h"
#include "og_view_util.h"

namespace {

// Null until og_view_group_init fills it. INIT passes it on for keyword processing, so
// registration has to come before the first group is made.
KWO_OG_TABLE *g_table = nullptr;

bool is_view(KWO_HEAPVAR *hv) { return KWO_ogIsA(hv->id, "KWOGRVIEW") != 0; }

// Runs from init_class once the container's INIT has succeeded; the version is the one field a
// group sets for itself.
void group_fields(KWO_HEAPVAR *s) {
  *og::i16(s, "KWOGRVIEWGROUPVERSION") = static_cast<KWO_INT>(IG_Object_Version());
}

KWO_VARIABLE *group_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  // The null entries switch off the optional steps of init_class: no property descriptors, no
  // keywords of its own and no default erase colour. The last entry is the same cleanup that
  // CLEANUP runs, used when INIT fails halfway.
  const og_view::InitSteps steps{group_fields, nullptr, 0, nullptr, nullptr, igContainerCleanup};
  return og_view::init_class(argc, argv, argk, g_table, steps);
}

void group_cleanup(int, KWO_VARIABLE *argv[], char *) { igContainerCleanup(KWO_ogSelf(argv[0])); }

// An id that names no live object fails the first test. Groups and scenes are refused, so a group
// cannot hold another group.
bool group_accepts(KWO_HVID id) {
  return KWO_ogObject(id) && !KWO_ogIsA(id, "KWOGRVIEWGROUP") && !KWO_ogIsA(id, "KWOGRSCENE");
}
void group_add(int argc, KWO_VARIABLE *argv[], char *argk) {
  og_view::add_checked(argc, argv, argk, group_accepts, "ViewGroup");
}

struct DrawViews {
  KWO_DS_CONTEXT *dev;
  KWO_VARIABLE *dest;
};
// Called for each child the walk visits. A child that is not a view is passed over with the same
// answer, 1, as one that was drawn.
int draw_view(KWO_HEAPVAR *child, int, void *user) {
  if (!is_view(child)) return 1;
  auto *d = static_cast<DrawViews *>(user);
  KWO_VARIABLE *argv[1] = {d->dest};
  igCallDrawMethodByName(d->dev, MSG_LONGJMP, "DRAW", child, nullptr, 1, argv, nullptr);
  return 1;
}

void group_draw(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  og::settle_restored(self);
  // The destination is checked before the empty test, so a bad one raises an error even when the
  // group has no children.
  KWO_HEAPVAR *dest = og_view::dest_arg(argc, argv);
  if (*og::lng(self, "NLIST") == 0) return;
  KWO_DS_CONTEXT *dev = igSrcDestDev(dest);
  // The cell lives in this frame and every child's DRAW gets a pointer to it, so it is good only
  // until the walk returns.
  KWO_VARIABLE cell;
  DrawViews d{dev, og_view::objref_cell(&cell, dest->id)};
  igContainerDrawWalk(self, 0, draw_view, &d);
}

KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(group_init), "KWOGRVIEWGROUP::INIT", 1, 1, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(group_cleanup), "KWOGRVIEWGROUP::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(group_add), "KWOGRVIEWGROUP::ADD", 2, 2, OG_KW, nullptr},
    {OG_FN(group_draw), "KWOGRVIEWGROUP::DRAW", 2, 2, OG_KW, nullptr},
};

}  // namespace

// The result holds two corners, while a viewport holds a corner and a size. Views with viewports
// 100, 50, 200, 100 and 250, 0, 100, 300 give 0, 0, 350, 300. The first two values stay 0 because
// they start there and are clamped there; a group with no visible views gives four zeros.
extern "C" void igViewGroupGetViewportUnion(KWO_HEAPVAR *group, KWO_HEAPVAR *dest, float out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0;
  for (KWO_HEAPVAR *child : og_view::visible_children(group)) {
    if (!is_view(child)) continue;
    float vp[4];
    KWO_igViewGetViewport(child, dest, vp, 1);
    out[0] = std::max(0.0f, std::min(out[0], vp[0]));
    out[1] = std::max(0.0f, std::min(out[1], vp[1]));
    out[2] = std::max(out[2], vp[0] + vp[2]);
    out[3] = std::max(out[3], vp[1] + vp[3]);
  }
}

void og_view_group_init() {
  const KWO_OG_PROP *lists[] = {igComponentProps(), KWO_itComponentProps()};
  // Both property lists are merged into one table, so INIT accepts the keywords of either.
  g_table = KWO_ogTableMake("KWOGRVIEWGROUP", lists, 2);
  og::register_table("KWOGRVIEWGROUP", g_table);
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
