// KWOgrComponent and KWOgrContainer: the parent link and HIDE switch of a
// graphics-tree member, and the tree rules of the graphics container (one
// parent, no loops, aliases), lookup by path and the drawing-order walk.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kwo/collections.h"
#include "objects/heap_int.h"
#include "og_util.h"

using og::Tmp;

namespace {

// The three tables stay null until og_container_init fills them, so no method here may parse
// keywords before that has run. g_table serves INIT, SETPROPERTY and GETPROPERTY of both classes.
KWO_OG_TABLE *g_table = nullptr;      // the component's keywords with HIDE and PARENT
KWO_OG_TABLE *g_add_table = nullptr;  // ADD
KWO_OG_TABLE *g_rem_table = nullptr;  // REMOVE

// Overlays the raw data of a list node's heap struct, so the fields must keep the order and sizes
// of that struct. pnext links to the next node's heap id, oobj is the child object and flags holds
// the IG_NODE_ bits.
struct Node {
  KWO_HVID pnext;
  KWO_HVID oobj;
  KWO_LONG flags;
};

// Gives null for a missing record or one that is not a struct; the walks take that as a broken
// chain.
Node *node_in(KWO_HEAPVAR *hv) {
  if (!hv || !(hv->value.flags & VAR_STRUCT)) return nullptr;
  return reinterpret_cast<Node *>(hv->value.value.s.arr->data);
}
Node *node(KWO_HVID id) { return node_in(id ? KWO_HeapVarHashFind(id) : nullptr); }

bool is_container(KWO_HVID id) { return KWO_ogIsA(id, "KWOGRCONTAINER"); }
bool is_component(KWO_HVID id) { return KWO_ogIsA(id, "KWOGRCOMPONENT"); }

// The children of a container in list order (a broken chain ends the list).
std::vector<KWO_HVID> children(KWO_HEAPVAR *c, std::vector<Node *> *nodes = nullptr) {
  std::vector<KWO_HVID> out;
  KWO_LONG n = *og::lng(c, "NLIST");
  KWO_HVID id = *og::ref(c, "PHEAD");
  // Bounded both by NLIST and by a zero link, so a chain that loops back on itself still ends
  // after n steps.
  for (KWO_LONG i = 0; i < n && id; i++) {
    Node *nd = node(id);
    if (!nd) break;
    out.push_back(nd->oobj);
    // Filled in step with the result: nodes[i] is the node that holds out[i]. The pointers go
    // straight into heap data, so use them before the list is changed.
    if (nodes) nodes->push_back(nd);
    id = nd->pnext;
  }
  return out;
}

// The bits are worked out from the child's class alone. A light that is also a component gets
// COMPONENT and LIGHT together; an object that is none of the three gets 0 and the drawing walk
// passes over it.
int node_flags_for(KWO_HVID child) {
  int f = 0;
  if (is_component(child)) f |= IG_NODE_COMPONENT;
  if (KWO_ogIsA(child, "KWOGRLIGHT")) f |= IG_NODE_LIGHT;
  if (is_container(child)) f |= IG_NODE_CONTAINER;
  return f;
}

// ---- HIDE and PARENT

int set_hide(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) {
  *og::lng(s, "HIDE") = static_cast<KWO_LONG>(og::long64_of(v));
  return 1;
}
KWO_VARIABLE *get_hide(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return KWO_GettmpLong(*og::lng(s, "HIDE")); }
KWO_VARIABLE *get_parent(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpObjRef(KWO_ogLive(*og::ref(s, "PARENT"), nullptr));
}

// PARENT has no setter and answers only GET: the link changes through igComponentSetParent and
// igComponentRemoveFromParent, which keep it in step with the container's list.
const KWO_OG_PROP g_props[] = {{"HIDE", 7, set_hide, get_hide},
                               {"PARENT", KWO_OG_GET, nullptr, get_parent},
                               {nullptr, 0, nullptr, nullptr}};
const char *const g_all_tags[] = {"COMPONENT_VERSION", "HIDE", "NAME", "PARENT", nullptr};

const KWO_OG_PROP g_add_props[] = {{"ALIAS", KWO_OG_INIT, nullptr, nullptr},
                                   {"POSITION", KWO_OG_INIT, nullptr, nullptr},
                                   {nullptr, 0, nullptr, nullptr}};
const KWO_OG_PROP g_rem_props[] = {{"ALL", KWO_OG_INIT, nullptr, nullptr},
                                   {"POSITION", KWO_OG_INIT, nullptr, nullptr},
                                   {nullptr, 0, nullptr, nullptr}};

// Whether the container target sits somewhere below the container top.
bool holds_below(KWO_HVID top, KWO_HVID target, std::set<KWO_HVID> &seen) {
  // An aliased container can be reached by more than one route. The shared set makes each
  // container get searched once and also ends the recursion if the tree has a loop.
  if (!seen.insert(top).second) return false;
  KWO_HEAPVAR *hv = KWO_ogObject(top);
  if (!hv) return false;
  for (KWO_HVID c : children(hv)) {
    if (c == target) return true;
    if (is_container(c) && holds_below(c, target, seen)) return true;
  }
  return false;
}

// The flags ADD gives a new node; set just before each insert.
int g_fill_flags = 0;
// The insert routine calls this for the new node and passes no user data, which is why the flags
// travel through g_fill_flags.
void fill_node(KWO_HVID, void *n) { static_cast<Node *>(n)->flags = g_fill_flags; }

// Wraps an id as an object reference in a cell the caller owns, and returns the cell so that it
// can be used inside an argument list. The code here adds no reference count for it.
KWO_VARIABLE *objref_cell(KWO_VARIABLE *cell, KWO_HVID id) {
  *cell = KWO_VARIABLE{};
  cell->type = TYP_OBJREF;
  cell->value.hvid = id;
  return cell;
}

}  // namespace

extern "C" {

const KWO_OG_PROP *igComponentProps(void) { return g_props; }

void igComponentSetParent(KWO_HEAPVAR *child, KWO_HVID parent) { KWO_ogSetRef(og::ref(child, "PARENT"), parent); }

// Undoes both halves of a membership: the child's PARENT link and the container's list entry.
// Either may be absent, as with an alias, which is in the list without having this container as
// PARENT.
void igComponentRemoveFromParent(KWO_HVID parent, KWO_HVID child) {
  KWO_HEAPVAR *p = KWO_ogObject(parent);
  KWO_HEAPVAR *c = KWO_ogObject(child);
  if (!c) return;
  // A container under cleanup takes its list apart itself, so a child leaving at that moment must
  // not edit the list. The class test comes first because ISDYING is a container field.
  if (p && is_container(parent) && *og::i16(p, "ISDYING")) return;
  if (is_component(child) && *og::ref(c, "PARENT") == parent) {
    *og::ref(c, "PARENT") = 0;
    // Gives back the reference that PARENT stood for. The link is zeroed beforehand, so nothing
    // run by this release sees it still set, and the release may be the last one, hence the check
    // that the parent still exists before its list is touched.
    KWO_HeapDecrRefCount(&parent, 1);
    if (!KWO_ogObject(parent)) return;
  }
  if (!is_container(parent)) return;
  KWO_VARIABLE a, b;
  KWO_VARIABLE *argv[2] = {objref_cell(&a, parent), objref_cell(&b, child)};
  KWO_ContainerRemove(2, argv, nullptr);
}

int igComponentInit(KWO_HEAPVAR *self, KWO_OG_CALL *call, int action) {
  // Graphics components get the standard descriptors only when asked.
  if (!KWO_ogKwSet(call, "REGISTER_PROPERTIES")) self->flags |= og::kStdPropsMark;
  // A failed base initialisation returns 0 before this class has applied its own keywords;
  // igContainerInit relies on that result to take its list down again.
  if (!KWO_itComponentInit(self, call, action, nullptr)) return 0;
  *og::i16(self, "KWOGRCOMPONENTVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  if (KWO_ogKwSet(call, "REGISTER_PROPERTIES")) {
    KWO_VARIABLE cell;
    KWO_itCreatePropertyDescriptor(objref_cell(&cell, self->id), "HIDE", "Show", itPropEnumlist, 0, 1, 0,
                                   "Show/Hide Visualization", "True,False", 0, 0, 0);
  }
  KWO_ogApply(call, self, g_props);
  KWO_ogRaise(call, action);
  return 1;
}

void igComponentSetProperty(KWO_HEAPVAR *self, KWO_OG_CALL *call, int action) {
  KWO_ogApply(call, self, g_props);
  KWO_itComponentSetProperty(self, call, action, nullptr);
}

void igComponentGetProperty(KWO_HEAPVAR *self, KWO_OG_CALL *call) {
  KWO_ogAnswer(call, self, g_props);
  // ALL is answered from g_all_tags, while the base call below handles the keywords of the parent
  // class.
  if (KWO_VARIABLE *all = KWO_ogKw(call, "ALL")) KWO_VarCopy(KWO_ogAll(call, self, g_all_tags), all);
  KWO_itComponentGetProperty(self, call, MSG_LONGJMP, nullptr);
}

void igComponentCleanup(KWO_HEAPVAR *self) {
  KWO_HVID p = *og::ref(self, "PARENT");
  // The parent may already be gone, so the link is followed only if its object still exists. This
  // comes before the base cleanup, while the component's own fields can still be read.
  if (p && KWO_ogObject(p)) igComponentRemoveFromParent(p, self->id);
  KWO_itComponentCleanup(self);
}

int igContainerInit(KWO_HEAPVAR *self, KWO_OG_CALL *call, int action) {
  // The list is set up first. From here on, a failure of the component part, whether by return
  // value or by exception, has to clean the list up before leaving.
  KWO_kwoContainerInit(self);
  try {
    if (!igComponentInit(self, call, action)) {
      KWO_kwoContainerCleanup(self, MSG_RET, nullptr);
      return 0;
    }
  } catch (...) {
    KWO_kwoContainerCleanup(self, MSG_RET, nullptr);
    throw;
  }
  *og::i16(self, "KWOGRCONTAINERVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  *og::i16(self, "ISDYING") = 0;
  return 1;
}

// The order matters: ISDYING goes up first so that children destroyed with the list return early
// from igComponentRemoveFromParent, then the list is emptied, and only then does the container
// leave its own parent.
void igContainerCleanup(KWO_HEAPVAR *self) {
  *og::i16(self, "ISDYING") = 1;
  KWO_kwoContainerCleanup(self, MSG_LONGJMP, nullptr);
  igComponentCleanup(self);
}

void igContainerSetProperty(KWO_HEAPVAR *self, KWO_OG_CALL *call, int action) {
  igComponentSetProperty(self, call, action);
}
void igContainerGetProperty(KWO_HEAPVAR *self, KWO_OG_CALL *call) { igComponentGetProperty(self, call); }

// Looks at direct children only, aliases included; it does not descend into nested containers.
int igContainerHolds(KWO_HVID container, KWO_HEAPVAR *object) {
  KWO_HEAPVAR *c = KWO_ogObject(container);
  if (!c || !object) return 0;
  for (KWO_HVID id : children(c))
    if (id == object->id) return 1;
  return 0;
}

// Compares names exactly, including case, and returns the first match in list order, so a later
// child with the same name is not reachable by name. Gives 0 if there is no match.
KWO_HVID igContainerFindByName(KWO_HEAPVAR *container, const char *name) {
  for (KWO_HVID c : children(container)) {
    KWO_HEAPVAR *hv = KWO_ogObject(c);
    if (!hv || !is_component(c)) continue;
    if (std::strcmp(KWO_ogText(og::str(hv, "NAME")), name) == 0) return c;
  }
  return 0;
}

// Run once for a container that came from a save file: clearing the mark first keeps the callers
// that test it from doing this again.
void igContainerRestoreFlags(KWO_HEAPVAR *container) {
  container->flags &= ~static_cast<uint32_t>(KWO_HV_RESTORED);
  // The list's remembered position does not survive a save file.
  *static_cast<KWO_LONG64 *>(KWO_ogTag(container, "KWO_CONTAINER_TOP")) = 0;
  *static_cast<KWO_LONG64 *>(KWO_ogTag(container, "KWO_CONTAINER_BOTTOM")) = 0;
  if (*og::lng(container, "NLIST") == 0) return;
  std::vector<Node *> nodes;
  children(container, &nodes);
  // Class bits are computed afresh, but ALIAS cannot be derived from the child's class and is
  // carried over. An aliased light thus ends with ALIAS, COMPONENT and LIGHT.
  for (Node *n : nodes) n->flags = (n->flags & IG_NODE_ALIAS) | node_flags_for(n->oobj);
  // Comes last because it may drop nodes, and the pointers collected above must not be used after
  // that.
  KWO_containerPurge(container);
}

// Works in two stages: all objects, the tree rules and all positions are checked first, and only
// then is the list changed, so a rejected argument does not leave half of the objects added.
// classes, if given, is a null-ended list of accepted classes.
void igContainerAdd(int argc, KWO_VARIABLE *argv[], char *argk, const char *const *classes) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int n = KWO_ogKwProcess(&call, g_add_table, argc, argv, argk, KWO_OG_INIT, plain);
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  og::settle_restored(self);
  if (n < 2) KWO_Message(KWO_M_REQOBJREF, MSG_LONGJMP, "");
  KWO_VARIABLE *objs = plain[1];
  if (objs->type != TYP_OBJREF) KWO_MessageVE_REQOBJREF(objs, MSG_LONGJMP);
  if ((objs->flags & VAR_ARRAY) && objs->value.arr->n_elts > 2147483647) KWO_MessageVE_NOMEMINT64(objs, MSG_LONGJMP);
  bool alias = KWO_ogKwSet(&call, "ALIAS") != 0;
  if (alias && !KWO_ogIsA(self->id, "KWOGRMODEL"))
    KWO_Message(KWO_M_GR2_BADKEYWORDCLASS, MSG_LONGJMP, "ALIAS", "container");
  std::vector<KWO_HVID> ids = og::objrefs(objs);
  for (KWO_HVID id : ids) KWO_ObjValidate(id, MSG_LONGJMP);
  // An object passes if it belongs to at least one listed class. A null or empty list skips the
  // test, which is how the plain ADD method calls this.
  if (classes && classes[0]) {
    for (KWO_HVID id : ids) {
      bool ok = false;
      for (const char *const *c = classes; *c; c++)
        if (KWO_ogIsA(id, *c)) ok = true;
      if (!ok) KWO_Message(KWO_M_NOTCLASS, MSG_LONGJMP, "1", classes[0]);
    }
  }
  for (size_t i = 0; i < ids.size(); i++) {
    KWO_HVID id = ids[i];
    // The same object twice in one call is refused here, with or without ALIAS. The PARENT test
    // below would miss it, since no link is set until the insert stage.
    for (size_t j = i + 1; j < ids.size(); j++)
      if (ids[j] == id) KWO_Message(KWO_M_GR2_ADDTWOPARENTS, MSG_LONGJMP, og::obj_name(id).c_str());
    if (is_component(id)) {
      std::set<KWO_HVID> seen;
      // Applies to aliases too, because a loop made through an alias would send a walk of the tree
      // round just the same. Adding A to B is refused when B is A or lies anywhere below A.
      if (id == self->id || (is_container(id) && holds_below(id, self->id, seen)))
        KWO_Message(KWO_M_GR2_ADDLOOP, MSG_LONGJMP, og::obj_name(id).c_str());
      // An alias may be added while the object has a parent elsewhere. A PARENT whose object no
      // longer exists does not count.
      if (!alias && KWO_ogObject(*og::ref(KWO_ogObject(id), "PARENT")))
        KWO_Message(KWO_M_GR2_ADDTWOPARENTS, MSG_LONGJMP, og::obj_name(id).c_str());
    } else if (alias) {
      KWO_Message(KWO_M_GR2_COMPALIASONLY, MSG_LONGJMP);
    }
  }
  std::vector<KWO_LONG64> pos;
  if (KWO_VARIABLE *pv = KWO_ogKw(&call, "POSITION")) {
    if ((pv->flags & VAR_ARRAY) && pv->value.arr->n_elts > 2147483647) KWO_MessageVE_NOMEMINT64(pv, MSG_LONGJMP);
    KWO_VARIABLE *c = KWO_VarTypeConvert(pv, TYP_LONG64);
    // The guard takes the converted value only if the conversion made a new one; the caller's own
    // variable must not be released here.
    Tmp cg(c != pv ? c : nullptr);
    if (c->flags & VAR_ARRAY) {
      const auto *d = reinterpret_cast<const KWO_LONG64 *>(c->value.arr->data);
      pos.assign(d, d + c->value.arr->n_elts);
    } else {
      pos.push_back(c->value.l64);
    }
    // One position per object is required; a single position is not spread over several objects.
    if (pos.size() != ids.size()) KWO_Message(KWO_M_CONT_BADPOSOBJ, MSG_LONGJMP);
    // Every position is checked before anything is inserted.
    KWO_LONG64 have = *og::lng(self, "NLIST");
    // Each earlier insert makes the list one longer, so the upper limit grows with j. With 2
    // children present, positions 2 and 3 are accepted for two new objects, but 3 and 2 are not,
    // as the first may be at most 2.
    for (size_t j = 0; j < pos.size(); j++)
      if (pos[j] < 0 || pos[j] > have + static_cast<KWO_LONG64>(j)) KWO_Message(KWO_M_CONT_BADRANGE, MSG_LONGJMP);
  }
  void *part = KWO_ogTag(self, "KWO_CONTAINER_TOP");
  for (size_t j = 0; j < ids.size(); j++) {
    KWO_HVID id = ids[j];
    g_fill_flags = node_flags_for(id) | (alias ? IG_NODE_ALIAS : 0);
    // Without POSITION the length is read again for each object, so the objects are appended in
    // the order given.
    kwoContainerInsert(part, id, pos.empty() ? *og::lng(self, "NLIST") : pos[j], fill_node);
    // Aliases and objects that are not components get no PARENT link; for them the list entry is
    // the whole membership.
    if (!alias && is_component(id)) igComponentSetParent(KWO_ogObject(id), self->id);
  }
}

// Calls visit for the visible components in list order. Returns 0 only if the list changed so that
// the walk could not go on; a visit that returns 0 stops the walk without making it a failure.
int igContainerDrawWalk(KWO_HEAPVAR *container, int lighting_pass,
                        int (*visit)(KWO_HEAPVAR *child, int node_flags, void *user), void *user) {
  if (container->flags & KWO_HV_RESTORED) igContainerRestoreFlags(container);
  bool dead = false;
  int ok = 1;
  KWO_HVID self = container->id;
  KWO_HVID id = *og::ref(container, OG_TAG("PHEAD"));
  KWO_HEAPVAR *rec = id ? KWO_HeapVarHashFind(id) : nullptr;
  while (id) {
    Node *nd = node_in(rec);
    if (!nd) {
      KWO_Message(KWO_M_GR2_CONTCHANGEWARN, MSG_INFO);
      ok = 0;
      break;
    }
    // Link, flags and child are taken from the node before visit runs, because visit may remove
    // this node and nd would then point at freed data.
    KWO_HVID next = nd->pnext;
    int flags = nd->flags;
    KWO_HEAPVAR *child = KWO_ogObject(nd->oobj);
    if (!child) {
      dead = true;
    } else if ((flags & IG_NODE_COMPONENT) && *og::lng(child, OG_TAG("HIDE")) == 0) {
      bool light = (flags & IG_NODE_LIGHT) != 0;
      // Containers are visited in both passes, since lights and other components may both lie
      // below them. Other children must match the pass: with lighting_pass 0 a light is skipped,
      // with 1 only lights remain.
      if ((flags & IG_NODE_CONTAINER) || light == (lighting_pass != 0)) {
        // While no heap record came or went, the container is still there:
        // no lookup of it per child then.
        const uint64_t before = kwo_heap::table().changes;
        if (!visit(child, flags, user)) break;
        // If the container itself was destroyed by visit, neither its list nor the purge below may
        // be touched, so the walk leaves at once.
        if (kwo_heap::table().changes != before && !KWO_ogObject(self)) return ok;
      }
    }
    // Looked up by id only after visit, so a next node that was removed meanwhile shows up as
    // missing instead of being read through an old pointer.
    rec = next ? KWO_HeapVarHashFind(next) : nullptr;
    if (next && !node_in(rec)) {
      KWO_Message(KWO_M_GR2_CONTCHANGEWARN, MSG_INFO);
      ok = 0;
      break;
    }
    id = next;
  }
  // Entries of vanished children are only noted during the walk and dropped here, since a purge in
  // the middle would pull nodes from under it.
  if (dead && KWO_ogObject(self)) KWO_containerPurge(container);
  return ok;
}

}  // extern "C"

namespace {

// ---- methods

KWO_VARIABLE *grcomp_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  igComponentInit(KWO_ogSelf(argv[0]), &call, MSG_LONGJMP);
  return KWO_GettmpLong(1);
}

KWO_VARIABLE *grcont_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  igContainerInit(KWO_ogSelf(argv[0]), &call, MSG_LONGJMP);
  return KWO_GettmpLong(1);
}

void grcomp_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  // Comes before any keyword is handled, so that a restored object is brought up to date before
  // its properties are read or written.
  og::settle_restored(self);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_SET, plain);
  igComponentSetProperty(self, &call, MSG_LONGJMP);
}

void grcomp_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  og::settle_restored(self);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_GET, plain);
  igComponentGetProperty(self, &call);
}

void grcomp_cleanup(int, KWO_VARIABLE *argv[], char *) { igComponentCleanup(KWO_ogSelf(argv[0])); }
void grcont_cleanup(int, KWO_VARIABLE *argv[], char *) { igContainerCleanup(KWO_ogSelf(argv[0])); }
void grcont_add(int argc, KWO_VARIABLE *argv[], char *argk) { igContainerAdd(argc, argv, argk, nullptr); }

// Works out which children the list routine will remove, clears their PARENT links, then passes
// the unchanged arguments to KWO_ContainerRemove for the list itself. The choice made here must
// therefore follow the same rules as that routine.
void grcont_remove(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  og::settle_restored(self);
  std::vector<KWO_HVID> kids = children(self);
  // An empty container returns before the keywords are looked at, so POSITION raises no range
  // error here.
  if (kids.empty()) return;
  std::vector<KWO_HVID> chosen;
  {
    KWO_OG_CALL call{};
    KWO_OG_CallGuard guard{&call};
    KWO_VARIABLE *plain[2] = {nullptr, nullptr};
    int n = KWO_ogKwProcess(&call, g_rem_table, argc, argv, argk, KWO_OG_INIT, plain);
    bool all = KWO_ogKwSet(&call, "ALL") != 0;
    KWO_VARIABLE *pv = KWO_ogKw(&call, "POSITION");
    if (all && pv) KWO_Message(KWO_M_KEYWORD_EXCLUSIVE, MSG_LONGJMP, "ALL and POSITION");
    if (all) {
      chosen = kids;
    } else if (n > 1 && !(plain[1]->flags & VAR_NULL)) {
      std::vector<KWO_HVID> ids = og::objrefs(plain[1]);
      chosen.assign(ids.rbegin(), ids.rend());
    } else {
      // With no object and no keyword the first child is chosen. For 3 children the accepted
      // positions are 0 to 2.
      KWO_LONG64 at = pv ? og::long64_of(pv) : 0;
      if (at > 2147483647) KWO_Message(KWO_M_NOMEMINT64, MSG_LONGJMP, "POSITION");
      if (at < 0 || at >= static_cast<KWO_LONG64>(kids.size())) KWO_Message(KWO_M_CONT_BADRANGE, MSG_LONGJMP);
      chosen.push_back(kids[static_cast<size_t>(at)]);
    }
  }
  // Keep self alive while its children let go of it.
  KWO_HVID me = self->id;
  KWO_HeapIncrRefCount(&me, 1);
  for (KWO_HVID c : chosen) {
    KWO_HEAPVAR *hv = KWO_ogObject(c);
    // Only a link that points to this container is cleared. An alias whose real parent is another
    // container keeps that parent.
    if (hv && is_component(c) && *og::ref(hv, "PARENT") == me) igComponentSetParent(hv, 0);
  }
  KWO_ContainerRemove(argc, argv, argk);
  KWO_HeapDecrRefCount(&me, 1);
}

// Resolves a path such as "a/b" one step at a time from this container. A leading slash starts at
// the top of the tree, and ".." goes up one level. A step that fails ends the search with found
// still 0.
KWO_VARIABLE *grcont_getbyname(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_VARIABLE *pathv = argv[1];
  std::string path = og::text_arg(pathv, true);
  if (path.empty()) KWO_Message(KWO_M_NULLSTR, MSG_LONGJMP, KWO_VarName(pathv));
  og::settle_restored(self);
  KWO_HVID cur = self->id;
  if (path[0] == '/') {
    std::set<KWO_HVID> seen;
    // Climbs while the parent exists; the set of seen ids ends the climb if the links ever form a
    // ring.
    for (KWO_HVID p = *og::ref(self, "PARENT"); KWO_ogObject(p) && seen.insert(p).second;
         p = *og::ref(KWO_ogObject(p), "PARENT"))
      cur = p;
    path.erase(0, 1);
  }
  std::vector<std::string> parts;
  // Empty pieces are skipped, so "a//b/" gives just "a" and "b". A path of "/" alone gives no
  // parts and finds nothing.
  for (size_t at = 0; at <= path.size();) {
    size_t s = path.find('/', at);
    if (s == std::string::npos) s = path.size();
    if (s > at) parts.push_back(path.substr(at, s - at));
    at = s + 1;
  }
  KWO_HVID found = 0;
  for (size_t i = 0; i < parts.size(); i++) {
    KWO_HEAPVAR *c = KWO_ogObject(cur);
    if (!c) break;
    if (parts[i] == "..") {
      KWO_HVID p = *og::ref(c, "PARENT");
      // At the top of the tree ".." stays where it is. It only moves the starting point for the
      // next name, so a path that ends in ".." returns no object.
      if (KWO_ogObject(p)) cur = p;
      continue;
    }
    // Children may be restored containers that have not been used yet, so each one reached is
    // settled before its list is searched.
    if (c->flags & KWO_HV_RESTORED) igContainerRestoreFlags(c);
    KWO_HVID child = igContainerFindByName(c, parts[i].c_str());
    if (!child) break;
    if (i + 1 == parts.size()) {
      found = child;
      break;
    }
    // Names are left to resolve but this child has no children to search, so the path as a whole
    // is not found.
    if (!is_container(child)) break;
    cur = child;
  }
  return KWO_GettmpObjRef(found);
}

// The two numbers are the least and greatest argument counts, with the object itself as argv[0].
// GETBYNAME can thus read argv[1] unchecked, while REMOVE, with 1 to 2, has to test for it.
KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(grcomp_init), "KWOGRCOMPONENT::INIT", 1, 1, OG_KW, nullptr},
    {OG_FN(grcont_init), "KWOGRCONTAINER::INIT", 1, 1, OG_KW, nullptr},
    {OG_FN(grcont_getbyname), "KWOGRCONTAINER::GETBYNAME", 2, 2, 0, nullptr},
};
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(grcomp_setproperty), "KWOGRCOMPONENT::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(grcomp_getproperty), "KWOGRCOMPONENT::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(grcomp_cleanup), "KWOGRCOMPONENT::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(grcomp_setproperty), "KWOGRCONTAINER::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(grcomp_getproperty), "KWOGRCONTAINER::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(grcont_cleanup), "KWOGRCONTAINER::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(grcont_add), "KWOGRCONTAINER::ADD", 2, 2, OG_KW, nullptr},
    {OG_FN(grcont_remove), "KWOGRCONTAINER::REMOVE", 1, 2, OG_KW, nullptr},
};

}  // namespace

// Builds the keyword tables and then registers the methods that use them. Only the component table
// is also registered under its class name; the ADD and REMOVE tables are used within these methods
// alone.
void og_container_init() {
  const KWO_OG_PROP *lists[] = {g_props, KWO_itComponentProps()};
  g_table = KWO_ogTableMake("KWOGRCOMPONENT", lists, 2);
  og::register_table("KWOGRCOMPONENT", g_table);
  const KWO_OG_PROP *add[] = {g_add_props};
  g_add_table = KWO_ogTableMake("KWOGRCONTAINER", add, 1);
  const KWO_OG_PROP *rem[] = {g_rem_props};
  g_rem_table = KWO_ogTableMake("KWOGRCONTAINER", rem, 1);
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
