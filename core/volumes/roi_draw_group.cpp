// KWOgrROIGroup: a group of drawable regions placed in a scene. It keeps
// its members' parent links, draws them in container order, reports their
// joint extent as its graphic range, and PICKREGION finds the member whose
// outline passes nearest a window point.
#include <string>
#include <vector>

#include "kwo/collections.h"
#include "kwo/og_dest.h"
#include "kwo/og_graphic.h"
#include "kwo/strings.h"
#include "ograph/og_graphic_common.h"
#include "oprimitives/op_data.h"
#include "roi_draw.h"
#include "roi_int.h"

namespace {

KWO_OG_TABLE *g_table = nullptr, *g_remove = nullptr, *g_pick = nullptr;

const char *const g_all_tags[] = {
    "ALPHA_CHANNEL", "CLIP_PLANES",     "COLOR",           "COMPONENT_VERSION", "DEPTH_TEST_DISABLE",
    "DEPTH_TEST_FUNCTION", "DEPTH_WRITE_DISABLE", "HIDE", "NAME",             "PALETTE",
    "PARENT",        "ROIGROUP_XRANGE", "ROIGROUP_YRANGE", "ROIGROUP_ZRANGE",   "SHADER",
    "XCOORD_CONV",   "XRANGE",          "YCOORD_CONV",     "YRANGE",            "ZCOORD_CONV",
    "ZRANGE",        nullptr};

KWO_LONG nlist(KWO_HEAPVAR *g) { return *og::lng(g, "NLIST"); }

// Completes a restore of the graphic part.
int restore(KWO_HEAPVAR *g, int in_cleanup, int action) {
  if (!(g->flags & KWO_HV_RESTORED)) return 1;
  if (!KWO_igGraphicRestore(g, in_cleanup, action, nullptr)) return 0;
  og::settle_restored(g);
  return 1;
}

// One node of the member list: the member's id (0 when the node's object
// is gone), or broken when the node itself is missing.
struct Node {
  KWO_HVID obj = 0;
  bool alive = false;
};
// The nodes in container order; *broken tells that the walk met a missing
// node (the list changed under it) and stopped there.
std::vector<Node> nodes(KWO_HEAPVAR *g, bool *broken) {
  std::vector<Node> out;
  *broken = false;
  for (KWO_HVID id = *og::ref(g, "PHEAD"); id;) {
    KWO_HEAPVAR *node = KWO_HeapVarHashFind(id);
    if (!node || !(node->value.flags & VAR_STRUCT)) {
      *broken = true;
      break;
    }
    Node n;
    n.obj = *og::ref(node, "OOBJ");
    n.alive = KWO_ogIsA(n.obj, "KWOGRROI") != 0;
    id = *og::ref(node, "PNEXT");
    out.push_back(n);
  }
  return out;
}
// The members a draw or a pick visits: live and not hidden, in container
// order. broken: the list changed under the walk; vanished: a member object
// is gone (its node is purged at the end).
struct Walk {
  std::vector<KWO_HVID> ids;
  bool broken = false, vanished = false;
};
Walk walk(KWO_HEAPVAR *g) {
  Walk w;
  for (const Node &m : nodes(g, &w.broken)) {
    if (!m.alive) w.vanished = true;
    else if (*og::lng(KWO_ogObject(m.obj), "HIDE") == 0) w.ids.push_back(m.obj);
  }
  return w;
}
void end_walk(KWO_HEAPVAR *g, const Walk &w) {
  if (w.broken) KWO_Message(KWO_M_GR2_CONTCHANGEWARN, MSG_INFO);
  if (w.vanished) KWO_containerPurge(g);
}

// Clears a member's parent link to the group.
void unparent(KWO_HEAPVAR *g, KWO_HVID id) {
  KWO_HEAPVAR *m = KWO_ogObject(id);
  if (!m || !KWO_ogIsA(id, "KWOGRCOMPONENT") || *og::ref(m, "PARENT") != g->id) return;
  igComponentSetParent(m, 0);
}

// ---- methods

KWO_VARIABLE *grp_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  KWO_HEAPVAR *g = KWO_ogSelf(argv[0]);
  const bool group = roi::group_init(g);
  if (!group || !KWO_igGraphicInit(g, &call, MSG_SUPPRESS, nullptr)) {
    KWO_kwoContainerCleanup(g, MSG_INFO, nullptr);
    if (!call.error) KWO_ogRefuse(&call, KWO_M_OBJREF_BAD, "KWOgrROIGroup");
    KWO_ogRaise(&call, MSG_LONGJMP);
  }
  *og::i16(g, "KWOGRROIGROUPVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  if (KWO_ogKwSet(&call, "REGISTER_PROPERTIES")) {
    // The members carry the colour; the group's own is not offered.
    KWO_VARIABLE self{}, *id = KWO_StrToSTRING("COLOR"), *on = KWO_GettmpByte(1);
    og::Tmp g1(id), g2(on);
    KWO_VARIABLE *args[3] = {og_gr::objref_cell(&self, g->id), id, on};
    std::string k = og::argk_of({"", "", "HIDE"});
    KWO_itComponentSetPropAttribute(3, args, k.data());
  }
  return KWO_GettmpLong(1);
}

void grp_cleanup(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *g = KWO_ogSelf(argv[0]);
  if (!restore(g, 1, MSG_LONGJMP)) return;
  if (KWO_igGraphicCleanup(g, MSG_LONGJMP, nullptr)) KWO_kwoContainerCleanup(g, MSG_LONGJMP, nullptr);
}

void grp_add(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *g = KWO_ogSelf(argv[0]);
  KWO_VARIABLE *objs = argv[1];
  if (objs->type != TYP_OBJREF) KWO_MessageVE_REQOBJREF(objs, MSG_LONGJMP);
  const std::vector<KWO_HVID> ids = og::objrefs(objs);
  for (KWO_HVID id : ids)
    if (!KWO_ogIsA(id, "KWOGRROI")) KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, "1", "KWOgrROI");
  roi::group_add(argc, argv, argk);
  // The links follow what the group now holds, asked without the caller's
  // keywords (ADD's POSITION is an input there, an output in the query).
  for (KWO_HVID id : ids)
    if (KWO_HEAPVAR *m = KWO_ogObject(id); m && igContainerHolds(g->id, m)) igComponentSetParent(m, g->id);
}

void grp_remove(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  const int n = KWO_ogKwProcess(&call, g_remove, argc, argv, argk, KWO_OG_GET, plain);
  KWO_HEAPVAR *g = KWO_ogSelf(argv[0]);
  if (nlist(g) == 0) return;
  KWO_VARIABLE *all = KWO_ogKw(&call, "ALL"), *pos = KWO_ogKw(&call, "POSITION");
  const bool all_set = all && og::long64_of(all) != 0;
  if (all && pos) KWO_Message(KWO_M_KEYWORD_EXCLUSIVE, MSG_LONGJMP, "ALL and POSITION");
  bool broken = false;
  std::vector<Node> list = nodes(g, &broken);
  std::vector<KWO_HVID> losing;
  if (all_set) {
    for (const Node &m : list) losing.push_back(m.obj);
  } else if (pos) {
    const KWO_LONG64 p = og::long64_of(pos);
    if (p < INT32_MIN || p > INT32_MAX) KWO_Message(KWO_M_NOMEMINT64, MSG_LONGJMP, "POSITION");
    if (p < 0 || p >= nlist(g)) KWO_Message(KWO_M_CONT_BADRANGE, MSG_LONGJMP);
    if (static_cast<size_t>(p) < list.size()) losing.push_back(list[static_cast<size_t>(p)].obj);
  } else if (n < 2) {
    if (!list.empty()) losing.push_back(list[0].obj);
  } else {
    if (plain[1]->type != TYP_OBJREF) KWO_MessageVE_REQOBJREF(plain[1], MSG_LONGJMP);
    std::vector<KWO_HVID> given = og::objrefs(plain[1]);
    for (auto it = given.rbegin(); it != given.rend(); ++it) losing.push_back(*it);
  }
  // The caller's self reference keeps the group while its links go.
  for (KWO_HVID id : losing) unparent(g, id);
  KWO_ogKwDone(&call);
  KWO_ContainerRemove(argc, argv, argk);
}

void grp_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *g = KWO_ogSelf(argv[0]);
  KWO_OG_KwCall k(g_table, argc, argv, argk, KWO_OG_SET);
  restore(g, 0, MSG_LONGJMP);
  KWO_igGraphicSetProperty(g, &k.call, 0, MSG_SUPPRESS, nullptr);
  KWO_ogRaise(&k.call, MSG_LONGJMP);
}

void grp_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *g = KWO_ogSelf(argv[0]);
  KWO_OG_KwCall k(g_table, argc, argv, argk, KWO_OG_GET);
  restore(g, 0, MSG_LONGJMP);
  // The graphic ranges are the members' joint ranges.
  roi::group_fresh_ranges(g);
  const double *x = static_cast<double *>(KWO_ogTag(g, "ROIGROUP_XRANGE"));
  const double *y = static_cast<double *>(KWO_ogTag(g, "ROIGROUP_YRANGE"));
  const double *z = static_cast<double *>(KWO_ogTag(g, "ROIGROUP_ZRANGE"));
  igGraphicSetXYZRange(g, x[0], x[1], y[0], y[1], z[0], z[1]);
  KWO_ogAnswer(&k.call, g, roi::group_props());
  KWO_igGraphicGetProperty(g, &k.call, MSG_LONGJMP, nullptr);
  if (KWO_VARIABLE *all = KWO_ogKw(&k.call, "ALL")) KWO_VarCopy(KWO_ogAll(&k.call, g, g_all_tags), all);
}

void grp_drawself(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *g = KWO_ogSelf(argv[0]);
  if (!restore(g, 0, MSG_RET) || nlist(g) == 0) return;
  op_data::DrawTarget t;
  if (!op_data::draw_target(argv[1], argv[2], t)) return;
  const KWO_HVID gid = g->id, dest_id = t.dest->id;
  t.dist->PushName(t.dev, static_cast<int32_t>(gid));
  const Walk w = walk(g);
  for (KWO_HVID id : w.ids) {
    // A draw before may have destroyed this member, the destination or
    // the group.
    if (KWO_HEAPVAR *member = KWO_ogObject(id)) KWO_GrGraphicDraw(member, t.dest, t.view);
    if (!og_gr::device_alive(dest_id, t.dev) || !KWO_ogObject(gid)) return;
  }
  end_walk(g, w);
  t.dist->PopName(t.dev);
}

KWO_VARIABLE *grp_pickregion(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[4] = {nullptr, nullptr, nullptr, nullptr};
  KWO_ogKwProcess(&call, g_pick, argc, argv, argk, KWO_OG_GET, plain);
  KWO_HEAPVAR *g = KWO_ogSelf(argv[0]);
  if (nlist(g) == 0) return KWO_GettmpObjRef(0);
  roi_draw::PickFrame f;
  if (!roi_draw::read_pick(plain, &call, f)) return KWO_GettmpObjRef(0);
  // The group's transform serves every member.
  double T[16];
  roi_draw::pick_transform(g, f, T);
  float Tf[16];
  for (int k = 0; k < 16; ++k) Tf[k] = static_cast<float>(T[k]);
  const float pt[2] = {f.px, f.py};
  KWO_HVID chosen = 0;
  double best = -1;
  const Walk w = walk(g);
  for (KWO_HVID id : w.ids) {
    roi::Rec r = roi::rec_of(KWO_ogObject(id));
    // A member without vertices has nothing to pick; the others still do.
    if (!roi::store(r)) continue;
    const int64_t n = *r.nused;
    const int type = *r.type;
    double d = 0;
    int64_t k = -1;
    if (const float *v = roi::verts_f(r)) {
      k = type == 0 ? igPickNearestVertexFloat(v, n, pt, Tf, f.vp, &d)
                    : igPickNearestSegmentFloat(v, n, pt, type == 2, Tf, f.vp, &d);
    } else if (const double *v = roi::verts_d(r)) {
      k = type == 0 ? igPickNearestVertexDouble(v, n, pt, T, f.vp, &d)
                    : igPickNearestSegmentDouble(v, n, pt, type == 2, T, f.vp, &d);
    }
    if (k >= 0 && (!chosen || d < best)) chosen = id, best = d;
  }
  end_walk(g, w);
  if (chosen)
    if (KWO_VARIABLE *out = KWO_ogKw(&call, "DISTANCE")) KWO_VarCopy(KWO_GettmpDouble(best), out);
  return KWO_GettmpObjRef(chosen);
}

const KWO_OG_PROP g_remove_props[] = {{"ALL", KWO_OG_GETIN, nullptr, nullptr},
                                      {"POSITION", KWO_OG_GETIN, nullptr, nullptr},
                                      {nullptr, 0, nullptr, nullptr}};

KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(grp_init), "KWOGRROIGROUP::INIT", 1, 1, OG_KW, nullptr},
    {OG_FN(grp_pickregion), "KWOGRROIGROUP::PICKREGION", 4, 4, OG_KW, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(grp_cleanup), "KWOGRROIGROUP::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(grp_add), "KWOGRROIGROUP::ADD", 2, 2, OG_KW, nullptr},
    {OG_FN(grp_remove), "KWOGRROIGROUP::REMOVE", 1, 2, OG_KW, nullptr},
    {OG_FN(grp_setproperty), "KWOGRROIGROUP::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(grp_getproperty), "KWOGRROIGROUP::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(grp_drawself), "KWOGRROIGROUP::DRAWSELF", 3, 3, 0, nullptr},
};

}  // namespace

void roi_draw_group_init() {
  const KWO_OG_PROP *lists[] = {roi::group_props(), KWO_igGraphicProps(), igComponentProps(), KWO_itComponentProps()};
  g_table = KWO_ogTableMake("KWOGRROIGROUP", lists, 4);
  og::register_table("KWOGRROIGROUP", g_table);
  const KWO_OG_PROP *rm[] = {g_remove_props}, *pk[] = {roi_draw::kPickProps};
  g_remove = KWO_ogTableMake("KWOGRROIGROUP", rm, 1);
  g_pick = KWO_ogTableMake("KWOGRROIGROUP", pk, 1);
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
