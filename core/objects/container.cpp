// The built-in container class KWO_CONTAINER: an ordered, singly linked list
// of node heap variables, each holding one counted object (or pointer)
// reference, with a remembered position (cursor) that makes ascending
// positional access linear overall.
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "kwo.h"
#include "kwo/savecheck.h"
#include "objects/collection_int.h"

namespace kc = kwo_coll;

namespace {

// The container part of an instance; its layout follows the tags of the
// structure KWO_CONTAINER (checked against the definition at start-up).
struct ContPart {
  // Position of cursor_node in the list; it means something only while cursor_node is not 0.
  KWO_LONG64 cursor_index;  // KWO_CONTAINER_TOP
  KWO_INT version;          // KWOCONTAINERVERSION
  // Head and tail are both 0 when the list is empty; every change to the list has to keep phead,
  // ptail and nlist in step.
  KWO_HVID phead;           // PHEAD
  KWO_HVID ptail;           // PTAIL
  KWO_LONG nlist;           // NLIST
  // A node's heap id held in 64 bits and cast back to KWO_HVID for use; 0 means no cursor.
  KWO_LONG64 cursor_node;   // KWO_CONTAINER_BOTTOM
};
// ContPart is laid straight over instance data, so a field moved or resized here would read and
// write the wrong tag.
static_assert(offsetof(ContPart, version) == 8 && offsetof(ContPart, phead) == 12 &&
                  offsetof(ContPart, ptail) == 16 && offsetof(ContPart, nlist) == 20 &&
                  offsetof(ContPart, cursor_node) == 24,
              "container part layout");

// Laid over the data of a node's heap variable. pnext is 0 in the last node; oobj may be 0 for a
// null reference and is counted once by new_node.
struct Node {
  KWO_HVID pnext;
  KWO_HVID oobj;
  KWO_LONG flags;
};
// With this bit set, container cleanup deletes the node but leaves its object undestroyed.
// new_node's fill callback receives the node and can set it.
constexpr KWO_LONG kNodeNoDestroy = 0x8;

// The pointer leads into the instance itself, so changes take effect at once, and it must not be
// used after the container is gone.
ContPart *part_of(KWO_VARIABLE *self) {
  return reinterpret_cast<ContPart *>(KWO_ObjGetInstanceData(self, 0, "KWO_CONTAINER", 1));
}

KWO_HEAPVAR *record_of(KWO_VARIABLE *self) { return KWO_HeapVarHashFind(kc::scalar_id(self)); }

// Null stands for id 0, for a heap variable that is gone and for one that holds no structure, so
// walkers stop at a broken chain instead of following it. The pointer is dead once the node is
// deleted.
Node *node_data(KWO_HVID id) {
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  if (!hv || !(hv->value.flags & VAR_STRUCT)) return nullptr;
  return reinterpret_cast<Node *>(hv->value.value.s.arr->data);
}

void clear_cursor(ContPart *p) {
  p->cursor_index = 0;
  p->cursor_node = 0;
}

// The first positional access after INIT or a restore starts from a clean cursor.
void check_restored(ContPart *p, KWO_HEAPVAR *hv) {
  if (hv && (hv->flags & KWO_HV_RESTORED)) {
    clear_cursor(p);
    hv->flags &= ~static_cast<uint32_t>(KWO_HV_RESTORED);
  }
}

// The node at position pos (0 <= pos < nlist), walking from the cursor when
// it lies at or before pos; null when the chain is broken.
KWO_HVID walk_to(ContPart *p, KWO_LONG64 pos) {
  // The last node is reached without a walk, and the cursor stays where it was.
  if (pos == p->nlist - 1) return p->ptail;
  KWO_HVID id;
  KWO_LONG64 at;
  // With the cursor at 5, position 8 takes three steps; position 3 lies before it and starts from
  // the head, since the links only lead forward. The node is looked up first because it may have
  // been deleted since.
  if (p->cursor_node && p->cursor_index <= pos && node_data(static_cast<KWO_HVID>(p->cursor_node))) {
    id = static_cast<KWO_HVID>(p->cursor_node);
    at = p->cursor_index;
  } else {
    clear_cursor(p);
    id = p->phead;
    at = 0;
  }
  while (at < pos) {
    Node *n = node_data(id);
    if (!n) return 0;
    id = n->pnext;
    at++;
  }
  // The loop checks each node it leaves but not the one it arrives at.
  return node_data(id) ? id : 0;
}

// Links the node heap variable id at position pos (0..nlist).
void link_node(ContPart *p, KWO_HVID id, KWO_LONG64 pos) {
  // The node must exist and pos must be in range; callers check both. pnext is cleared because a
  // node taken out by unlink_at still names its old successor.
  Node *node = node_data(id);
  node->pnext = 0;
  if (p->nlist == 0) {
    p->nlist = 1;
    p->phead = p->ptail = id;
    return;
  }
  if (pos == p->nlist) {
    // Raises its message before anything is changed if the tail is no longer valid.
    KWO_PtrValidate(p->ptail, MSG_LONGJMP);
    node_data(p->ptail)->pnext = id;
    p->ptail = id;
    p->nlist++;
    return;
  }
  // Every position moves up by one, so the remembered index would no longer fit its node. An
  // append moves none and keeps the cursor.
  if (pos == 0) {
    node->pnext = p->phead;
    p->phead = id;
    p->nlist++;
    clear_cursor(p);
    return;
  }
  // To put X at 1 in A B C, this finds A; then X points to B and A to X.
  KWO_HVID prev = walk_to(p, pos - 1);
  if (!prev) KWO_Message(KWO_M_CONT_BADRANGE, MSG_LONGJMP);
  Node *pn = node_data(prev);
  node->pnext = pn->pnext;
  pn->pnext = id;
  p->nlist++;
  // Setting the cursor on the new node also replaces one whose index the insertion has shifted.
  p->cursor_node = id;
  p->cursor_index = pos;
}

// Unlinks the node at position pos; answers its id (0 after a message with
// the caller's action).
KWO_HVID unlink_at(ContPart *p, KWO_LONG64 pos, int action) {
  if (pos < 0 || pos >= p->nlist) {
    KWO_Message(KWO_M_CONT_BADRANGE, action);
    return 0;
  }
  KWO_HVID prev = 0, id;
  if (pos == 0) {
    id = p->phead;
  } else {
    prev = walk_to(p, pos - 1);
    if (!prev) return 0;
    // prev is kept because a singly linked node can only be cut out through its predecessor.
    id = node_data(prev)->pnext;
  }
  Node *n = node_data(id);
  if (!n) return 0;
  if (prev) node_data(prev)->pnext = n->pnext;
  else p->phead = n->pnext;
  p->nlist--;
  // When the tail goes, its predecessor becomes the tail; with a single node prev is 0 and the
  // list is empty.
  if (p->ptail == id) p->ptail = prev;
  if (p->nlist == 0) p->phead = p->ptail = 0;
  // Removing position 5 leaves a cursor at 2 right, but one at 7 would now name position 6, so it
  // is dropped.
  if (p->cursor_node == id || p->cursor_index >= pos) clear_cursor(p);
  return id;
}

// The caller has to take the node out of the list first. pnext is zeroed so that the record goes
// without naming the next node, for which linking counted no reference.
void delete_node(KWO_HVID id) {
  Node *n = node_data(id);
  if (!n) return;
  n->pnext = 0;
  KWO_HeapVarDelete(id, nullptr, 0);
}

// Unlinks the first node holding object id; answers 1 when one was found.
int unlink_object(ContPart *p, KWO_HVID obj) {
  // The cursor is not adjusted here, so callers clear it beforehand. Only the first match goes; an
  // object held twice stays in the list once.
  KWO_HVID prev = 0, id = p->phead;
  while (id) {
    Node *n = node_data(id);
    if (!n) return 0;
    if (n->oobj == obj) {
      if (prev) node_data(prev)->pnext = n->pnext;
      else p->phead = n->pnext;
      p->nlist--;
      if (p->ptail == id) p->ptail = prev;
      if (p->nlist == 0) p->phead = p->ptail = 0;
      delete_node(id);
      return 1;
    }
    prev = id;
    id = n->pnext;
  }
  return 0;
}

// A wrong type raises a message here, where ids_of alone would give an empty list. The size limit
// matches the 32-bit nlist. Null references pass through as 0.
std::vector<KWO_HVID> heap_ids(KWO_VARIABLE *objects) {
  if (objects->type != TYP_POINTER && objects->type != TYP_OBJREF)
    KWO_MessageVE_REQOBJREF(objects, MSG_LONGJMP);
  std::vector<KWO_HVID> ids = kc::ids_of(objects);
  if (ids.size() > 2147483647u) KWO_MessageVE_NOMEMINT64(objects, MSG_LONGJMP);
  return ids;
}

// Positions of a POSITION keyword as 64-bit values, each within 0..2^31-1.
std::vector<KWO_LONG64> positions_of(KWO_VARIABLE *pos) {
  std::vector<KWO_LONG64> out = kc::long64_values(pos);
  for (KWO_LONG64 v : out)
    if (v < 0 || v > 2147483647) KWO_Message(KWO_M_NOMEMINT64, MSG_LONGJMP, "POSITION");
  return out;
}

// Builds the node in a temporary and moves it into a new heap variable. fill runs before the move,
// and its node pointer is into that temporary, so it must not keep it.
KWO_HVID new_node(KWO_HVID obj, void (*fill)(KWO_HVID, void *)) {
  KWO_VARIABLE *tmp = nullptr;
  KWO_MEMINT one = 1;
  auto *n = reinterpret_cast<Node *>(KWO_MakeTempStruct(KWO_StructDefContainerNode(), 1, &one, &tmp, 1));
  n->oobj = obj;
  // This count is the container's own hold on the object; a null reference has nothing to count.
  if (obj) KWO_HeapIncrRefCount(&obj, 1);
  if (fill) fill(obj, n);
  KWO_HEAPVAR *hv = KWO_HeapVarNew(TYP_POINTER, tmp, KWO_HVNEW_MOVE | KWO_HVNEW_EXEMPT, MSG_LONGJMP);
  KWO_Deltmp(tmp);
  return hv->id;
}

// Objects and pointers are destroyed by different routines, so the heap variable's flag picks the
// one and the matching reference type. An id that is 0 or already gone is passed over.
void destroy_object(KWO_HVID obj) {
  KWO_HEAPVAR *hv = obj ? KWO_HeapVarHashFind(obj) : nullptr;
  if (!hv) return;
  KWO_VARIABLE v{};
  v.value.hvid = obj;
  KWO_VARIABLE *argv[1] = {&v};
  if (hv->flags & KWO_HV_OBJECT) {
    v.type = TYP_OBJREF;
    KWO_ObjDestroy(1, argv, nullptr);
  } else {
    v.type = TYP_POINTER;
    KWO_PtrFree(1, argv, nullptr);
  }
}

bool names_object(KWO_HVID id) {
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  return hv && (hv->flags & KWO_HV_OBJECT);
}

// One matching class name is enough. Pointers and null references never qualify, and an empty name
// list lets nothing through.
bool qualifies(KWO_HVID obj, const std::vector<std::string> &isa) {
  KWO_HEAPVAR *hv = obj ? KWO_HeapVarHashFind(obj) : nullptr;
  if (!hv || !(hv->flags & KWO_HV_OBJECT)) return false;
  KWO_OBJDEF *cls = KWO_ObjClassOf(hv);
  for (const std::string &s : isa)
    if (KWO_ObjContainsClassByStr(cls, s.c_str(), static_cast<int>(s.size()), 1, MSG_RET)) return true;
  return false;
}

// ---- keyword records

struct AddKw {
  int free_required;
  int pos_there;
  KWO_VARIABLE *pos;
};
KWO_KWDEF g_add_kw[] = {{"POSITION", 0, 1, KWO_KWF_INPUT_VAR, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(AddKw, pos_there)),
                         KWO_KW_OFFSETOF2(AddKw, pos)},
                        {nullptr, 0, 0, 0, nullptr, nullptr}};

struct RemoveKw {
  int free_required;
  KWO_LONG all;
  int pos_there;
  KWO_VARIABLE *pos;
};
KWO_KWDEF g_remove_kw[] = {
    {"ALL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(RemoveKw, all)},
    {"POSITION", 0, 1, KWO_KWF_INPUT_VAR, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(RemoveKw, pos_there)),
     KWO_KW_OFFSETOF2(RemoveKw, pos)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// The fields ending in _there tell whether a keyword was given; the code tests them together with
// the pointer beside them before using it.
struct GetKw {
  int free_required;
  KWO_LONG all;
  int count_there;
  KWO_VARIABLE *count;
  int isa_there;
  KWO_VARIABLE *isa;
  KWO_LONG null;
  int pos_there;
  KWO_VARIABLE *pos;
};
KWO_KWDEF g_get_kw[] = {
    {"ALL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(GetKw, all)},
    {"COUNT", 0, 1, KWO_KWF_OUTPUT, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(GetKw, count_there)),
     KWO_KW_OFFSETOF2(GetKw, count)},
    {"ISA", 0, 1, KWO_KWF_INPUT_VAR, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(GetKw, isa_there)),
     KWO_KW_OFFSETOF2(GetKw, isa)},
    {"NULL", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(GetKw, null)},
    {"POSITION", 0, 1, KWO_KWF_INPUT_VAR, reinterpret_cast<int *>(KWO_KW_OFFSETOF2(GetKw, pos_there)),
     KWO_KW_OFFSETOF2(GetKw, pos)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

struct IsContainedKw {
  int free_required;
  int pos_there;
  KWO_VARIABLE *pos;
};
KWO_KWDEF g_iscontained_kw[] = {{"POSITION", 0, 1, KWO_KWF_OUTPUT,
                                 reinterpret_cast<int *>(KWO_KW_OFFSETOF2(IsContainedKw, pos_there)),
                                 KWO_KW_OFFSETOF2(IsContainedKw, pos)},
                                {nullptr, 0, 0, 0, nullptr, nullptr}};

// NULL selects the null value; otherwise an empty answer is the scalar -1, not a reference.
KWO_VARIABLE *empty_result(bool null) { return null ? KWO_GettmpNULL() : KWO_GettmpLong(-1); }

}  // namespace

extern "C" {

// Checks the range itself because link_node does not; position == nlist appends. The check comes
// before new_node, so a refused call leaves no stray node.
KWO_EXPORT void kwoContainerInsert(void *part, KWO_HVID object_id, KWO_LONG64 position,
                                   void (*fill)(KWO_HVID, void *)) {
  auto *p = static_cast<ContPart *>(part);
  if (position < 0 || position > p->nlist) KWO_Message(KWO_M_CONT_BADRANGE, MSG_LONGJMP);
  KWO_HVID id = new_node(object_id, fill);
  link_node(p, id, position);
}

// Appends in order, or puts each object at its own position. Insertions happen one by one, so each
// position refers to the list as the earlier ones left it, and a message halfway keeps those
// already made.
KWO_EXPORT void KWO_ContainerAdd(int argc, KWO_VARIABLE *argv[], char *argk) {
  AddKw kw{};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_add_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  ContPart *p = part_of(plain[0]);
  check_restored(p, record_of(plain[0]));
  std::vector<KWO_HVID> ids = heap_ids(plain[1]);
  std::vector<KWO_LONG64> pos;
  if (kw.pos_there && kw.pos) {
    if (kc::n_elts(kw.pos) > 2147483647) KWO_MessageVE_NOMEMINT64(kw.pos, MSG_LONGJMP);
    pos = positions_of(kw.pos);
    if (pos.size() != ids.size()) KWO_Message(KWO_M_CONT_BADPOSOBJ, MSG_LONGJMP);
  }
  for (size_t i = 0; i < ids.size(); i++) {
    // nlist is read afresh each time. On an empty container, positions 0 and 1 both work for two
    // objects, since the list has one node by the second turn.
    KWO_LONG64 at = pos.empty() ? p->nlist : pos[i];
    if (at > p->nlist && at != 0) KWO_Message(KWO_M_CONT_BADRANGE, MSG_LONGJMP);
    link_node(p, new_node(ids[i], nullptr), at);
  }
}

// ALL goes before an object argument, and that before POSITION; with none of them the first node
// is removed. An empty container returns at once, without a message even for a bad position.
KWO_EXPORT void KWO_ContainerRemove(int argc, KWO_VARIABLE *argv[], char *argk) {
  RemoveKw kw{};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, g_remove_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  ContPart *p = part_of(plain[0]);
  check_restored(p, record_of(plain[0]));
  if (p->nlist == 0) return;
  if (kw.all) {
    clear_cursor(p);
    KWO_HVID id = p->phead;
    while (id) {
      Node *nd = node_data(id);
      if (!nd) return;
      // The successor is read before the node is deleted, and head and count are updated first, so
      // the list is consistent at each deletion.
      KWO_HVID next = nd->pnext;
      p->phead = next;
      p->nlist--;
      delete_node(id);
      id = next;
    }
    p->phead = p->ptail = 0;
    p->nlist = 0;
    return;
  }
  // A null argument is treated as if it were left out, so the call goes on to POSITION or the
  // first node.
  if (n > 1 && !(plain[1]->flags & VAR_NULL)) {
    // Needed because unlink_object leaves the cursor alone. Objects that are not in the list are
    // passed over in silence.
    clear_cursor(p);
    std::vector<KWO_HVID> ids = heap_ids(plain[1]);
    for (KWO_HVID obj : ids) unlink_object(p, obj);
    return;
  }
  KWO_LONG64 at = 0;
  if (kw.pos_there && kw.pos) {
    // Only the first element of POSITION is used. A negative value is caught by the range test in
    // unlink_at.
    KWO_LONG64 v = kc::long64_scalar(kw.pos);
    if (v > 2147483647) KWO_Message(KWO_M_NOMEMINT64, MSG_LONGJMP, "POSITION");
    at = v;
  }
  KWO_HVID id = unlink_at(p, at, MSG_LONGJMP);
  if (id) delete_node(id);
}

// Collects the wanted positions, narrows them by ISA, then walks to each in the order asked for.
// The nodes stay in the list; only references are handed out.
KWO_EXPORT KWO_VARIABLE *KWO_ContainerGet(int argc, KWO_VARIABLE *argv[], char *argk) {
  GetKw kw{};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_get_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  bool have_pos = kw.pos_there && kw.pos;
  if (kw.all && have_pos) KWO_Message(KWO_M_KEYWORD_EXCLUSIVE, MSG_LONGJMP, "ALL and POSITION");
  ContPart *p = part_of(plain[0]);
  check_restored(p, record_of(plain[0]));
  auto set_count = [&](KWO_LONG64 c) {
    if (kw.count_there && kw.count) KWO_StoreScalarMEMINT(kw.count, c);
  };
  if (p->nlist == 0) {
    set_count(0);
    return empty_result(kw.null != 0);
  }
  std::vector<KWO_LONG64> want;
  if (kw.all) {
    for (KWO_LONG64 i = 0; i < p->nlist; i++) want.push_back(i);
  } else if (have_pos) {
    if (kc::n_elts(kw.pos) > 2147483647) KWO_MessageVE_NOMEMINT64(kw.pos, MSG_LONGJMP);
    want = positions_of(kw.pos);
    // This range is the whole list, even when ISA is given and fewer nodes qualify.
    for (KWO_LONG64 v : want)
      if (v >= p->nlist) KWO_Message(KWO_M_CONT_BADRANGE, MSG_LONGJMP);
  } else {
    want.push_back(0);
  }
  // With ISA, positions count among the qualifying nodes. If nodes 1, 4 and 6 qualify, POSITION 2
  // gives node 6 and the default 0 gives node 1; a position past the last qualifying node is
  // dropped and lowers COUNT.
  if (kw.isa_there && kw.isa && kw.isa->type != TYP_UNDEFINED) {
    if (kw.isa->type != TYP_STRING) KWO_MessageVE_REQSTR(kw.isa, MSG_LONGJMP);
    if (kc::n_elts(kw.isa) > 2147483647) KWO_MessageVE_NOMEMINT64(kw.isa, MSG_LONGJMP);
    std::vector<std::string> isa = kc::strings_of(kw.isa);
    // Positions of the qualifying nodes, in order.
    std::vector<KWO_LONG64> qual;
    KWO_HVID id = p->phead;
    for (KWO_LONG64 i = 0; id && i < p->nlist; i++) {
      Node *nd = node_data(id);
      if (!nd) break;
      if (qualifies(nd->oobj, isa)) qual.push_back(i);
      id = nd->pnext;
    }
    std::vector<KWO_LONG64> sel;
    if (kw.all) {
      sel = qual;
    } else {
      for (KWO_LONG64 v : want)
        if (v < static_cast<KWO_LONG64>(qual.size())) sel.push_back(qual[static_cast<size_t>(v)]);
    }
    want = sel;
  }
  set_count(static_cast<KWO_LONG64>(want.size()));
  if (want.empty()) return empty_result(kw.null != 0);
  std::vector<KWO_HVID> got;
  got.reserve(want.size());
  KWO_HVID last = 0;
  KWO_LONG64 last_pos = 0;
  for (KWO_LONG64 w : want) {
    KWO_HVID id = walk_to(p, w);
    Node *nd = node_data(id);
    if (!nd) KWO_Message(KWO_M_CONT_BADRANGE, MSG_LONGJMP);
    got.push_back(nd->oobj);
    last = id;
    last_pos = w;
    // The cursor follows the walk so that ascending requests stay linear.
    p->cursor_node = id;
    p->cursor_index = w;
  }
  Node *ln = node_data(last);
  // The cursor is left one past the last node read, so a loop asking for i, then i + 1, takes no
  // step between calls. After the last node there is nothing to point at.
  if (ln && ln->pnext) {
    p->cursor_node = ln->pnext;
    p->cursor_index = last_pos + 1;
  } else {
    clear_cursor(p);
  }
  // The first reference decides the type of the whole result; if it is null or its heap variable
  // is gone, the result is of object type.
  KWO_HEAPVAR *first = got[0] ? KWO_HeapVarHashFind(got[0]) : nullptr;
  int type = first && (first->flags & KWO_HV_POINTER) ? TYP_POINTER : TYP_OBJREF;
  // A scalar temporary counts its own reference; a vector's are counted here.
  if (got.size() == 1) return type == TYP_POINTER ? KWO_GettmpPtr(got[0]) : KWO_GettmpObjRef(got[0]);
  KWO_VARIABLE *res = nullptr;
  char *d = KWO_MakeTempVector(type, static_cast<KWO_MEMINT>(got.size()), KWO_ARR_INI_ZERO, &res);
  std::memcpy(d, got.data(), got.size() * sizeof(KWO_HVID));
  KWO_HeapIncrRefCount(got.data(), static_cast<KWO_MEMINT>(got.size()));
  return res;
}

// Marks the record as restored, so that the first ADD, REMOVE or GET clears the cursor through
// check_restored. The list fields are not touched.
KWO_EXPORT int KWO_kwoContainerInit(KWO_HEAPVAR *record, ...) {
  if (!record) return 0;
  auto *p = reinterpret_cast<ContPart *>(KWO_ObjGetInstanceData(nullptr, record->id, "KWO_CONTAINER", 1));
  p->version = 3;
  record->flags |= KWO_HV_RESTORED;
  return 1;
}

KWO_EXPORT KWO_VARIABLE *KWO_ContainerInit(int, KWO_VARIABLE *argv[], char *) {
  KWO_kwoContainerInit(KWO_ObjValidate(kc::scalar_id(argv[0]), MSG_LONGJMP));
  return KWO_GettmpLong(1);
}

// Takes nodes off the front until none is left, destroying their objects on the way. Answers 0
// when a node cannot be unlinked and 1 when the list is empty or the container has vanished.
KWO_EXPORT int KWO_kwoContainerCleanup(KWO_HEAPVAR *record, int action, KWO_MSG_ERRSTATE *errstate) {
  (void)errstate;
  if (!record) return 0;
  KWO_HVID self = record->id;
  auto part = [&]() -> ContPart * {
    KWO_HEAPVAR *hv = KWO_HeapVarHashFind(self);
    if (!hv) return nullptr;
    return reinterpret_cast<ContPart *>(KWO_ObjGetInstanceData(nullptr, self, "KWO_CONTAINER", 1));
  };
  // Destroying an object can run code that changes or frees this very container, so its data is
  // looked up again on every turn.
  for (ContPart *p = part(); p && p->nlist > 0; p = part()) {
    KWO_HVID id = unlink_at(p, 0, action);
    if (!id) return 0;
    Node *nd = node_data(id);
    // Object and flags are read now because the node is gone after the deletion. The node goes
    // before its object, and destroy_object copes if the object went with it.
    KWO_HVID obj = nd->oobj;
    bool keep = (nd->flags & kNodeNoDestroy) != 0;
    delete_node(id);
    if (!keep) destroy_object(obj);
  }
  return 1;
}

KWO_EXPORT void KWO_ContainerCleanup(int, KWO_VARIABLE *argv[], char *) {
  KWO_kwoContainerCleanup(KWO_ObjValidate(kc::scalar_id(argv[0]), MSG_LONGJMP), MSG_LONGJMP, nullptr);
}

// Calls back for each node, then goes down into a held container before the next node. An answer
// of 0 ends the whole walk with 0, 2 skips the contents of that object, and other values go on.
KWO_EXPORT int KWO_containerWalk(KWO_HEAPVAR *record, int (*callback)(void *node, void *user), void *user) {
  if (!callback || !record) return 0;
  auto *p = reinterpret_cast<ContPart *>(KWO_ObjGetInstanceData(nullptr, record->id, "KWO_CONTAINER", 1));
  if (p->nlist == 0) return 1;
  static KWO_IDENT *cont = nullptr;
  if (!cont) cont = KWO_IdentHash("KWO_CONTAINER", 0, 0x2, MSG_RET, nullptr);
  for (KWO_HVID id = p->phead; id;) {
    Node *nd = node_data(id);
    if (!nd) return 0;
    // Read before the callback, which may delete the node.
    KWO_HVID next = nd->pnext, obj = nd->oobj;
    int r = callback(nd, user);
    if (r == 0) return 0;
    // The object is looked up only after the callback, so one that it destroyed is not entered.
    if (r != 2 && names_object(obj)) {
      KWO_HEAPVAR *ohv = KWO_HeapVarHashFind(obj);
      KWO_OBJDEF *cls = KWO_ObjClassOf(ohv);
      if (cont && cls && KWO_ObjContainsClassByID(cls, cont, MSG_RET) && KWO_containerWalk(ohv, callback, user) == 0)
        return 0;
    }
    id = next;
  }
  return 1;
}

// Drops nodes whose object no longer exists; nodes with a null reference stay. The cursor is
// cleared first, as unlink_object does not care for it.
KWO_EXPORT void KWO_containerPurge(KWO_HEAPVAR *record) {
  if (!record) return;
  auto *p = reinterpret_cast<ContPart *>(KWO_ObjGetInstanceData(nullptr, record->id, "KWO_CONTAINER", 1));
  clear_cursor(p);
  KWO_HVID id = p->phead;
  while (id) {
    Node *nd = node_data(id);
    if (!nd) return;
    if (nd->oobj && !KWO_HeapVarHashFind(nd->oobj)) {
      unlink_object(p, nd->oobj);
      // The current node may be the one just deleted, so the walk starts again from the head. Each
      // restart follows a removal, so it comes to an end.
      id = p->phead;
      continue;
    }
    id = nd->pnext;
  }
}

}  // extern "C"

namespace {

KWO_VARIABLE *cont_count(int, KWO_VARIABLE *argv[], char *) {
  return KWO_GettmpLong64(part_of(argv[0])->nlist);
}

// Walks from the head for each object and stops at its first match, so of two equal entries the
// lower position is reported. The cursor is neither used nor moved.
KWO_VARIABLE *cont_iscontained(int argc, KWO_VARIABLE *argv[], char *argk) {
  IsContainedKw kw{};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_iscontained_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  ContPart *p = part_of(plain[0]);
  std::vector<KWO_HVID> ids = heap_ids(plain[1]);
  // -1 stands for "not found" in the positions, since 0 is a valid one.
  std::vector<KWO_LONG> found(ids.size()), where(ids.size(), -1);
  for (size_t i = 0; i < ids.size(); i++) {
    KWO_HVID id = p->phead;
    for (KWO_LONG at = 0; id; at++) {
      Node *nd = node_data(id);
      if (!nd) break;
      if (nd->oobj == ids[i]) {
        found[i] = 1;
        where[i] = at;
        break;
      }
      id = nd->pnext;
    }
  }
  // The result follows the argument: a scalar reference gives a scalar, for which v has exactly
  // one entry, and an array gives a vector of equal length.
  auto make = [&](const std::vector<KWO_LONG> &v) {
    if (!(plain[1]->flags & VAR_ARRAY)) return KWO_GettmpLong(v[0]);
    KWO_VARIABLE *r = nullptr;
    char *d = KWO_MakeTempVector(TYP_LONG, static_cast<KWO_MEMINT>(v.size()), KWO_ARR_INI_ZERO, &r);
    std::memcpy(d, v.data(), v.size() * sizeof(KWO_LONG));
    return r;
  };
  if (kw.pos_there && kw.pos) {
    KWO_VARIABLE *w = make(where);
    KWO_VarCopy(w, kw.pos);
  }
  return make(found);
}

// dst is the position after the node has been taken out: moving 0 to 2 in A B C D gives B C A D.
// As dst is below the old nlist, it is at most the new one, so the last position becomes an
// append.
void cont_move(int, KWO_VARIABLE *argv[], char *) {
  ContPart *p = part_of(argv[0]);
  clear_cursor(p);
  if (p->nlist == 0) KWO_Message(KWO_M_CONT_EMPTY, MSG_LONGJMP);
  KWO_LONG64 src = kc::long64_scalar(argv[1]), dst = kc::long64_scalar(argv[2]);
  if (src < 0 || src > 2147483647) KWO_MessageVE_NOMEMINT64(argv[1], MSG_LONGJMP);
  if (dst < 0 || dst > 2147483647) KWO_MessageVE_NOMEMINT64(argv[2], MSG_LONGJMP);
  if (src >= p->nlist) KWO_Message(KWO_M_CONT_BADSRC, MSG_LONGJMP);
  if (dst >= p->nlist) KWO_Message(KWO_M_CONT_BADDST, MSG_LONGJMP);
  KWO_HVID id = unlink_at(p, src, MSG_LONGJMP);
  if (!id) return;
  clear_cursor(p);
  link_node(p, id, dst);
  clear_cursor(p);
}

// Answers one byte per node, with 0 for those that cannot be compared. An array value is compared
// as a whole, so it still gives one byte per node.
KWO_VARIABLE *cont_equals(int, KWO_VARIABLE *argv[], char *) {
  ContPart *p = part_of(argv[0]);
  KWO_VARIABLE *value = argv[1];
  if (p->nlist == 0 || (value->flags & VAR_NULL)) return KWO_GettmpByte(0);
  KWO_VarEnsureSimple(value);
  KWO_VARIABLE *res = nullptr;
  auto *out = reinterpret_cast<UCHAR *>(KWO_MakeTempVector(TYP_BYTE, p->nlist, KWO_ARR_INI_ZERO, &res));
  kc::TmpVarGuard res_guard;
  // The comparison and the message below can jump out; the guard then frees the result.
  res_guard.Init(res);
  KWO_HVID id = p->phead;
  for (KWO_LONG at = 0; id && at < p->nlist; at++) {
    Node *nd = node_data(id);
    if (!nd) break;
    // Moves on here because several branches below skip the rest of the turn.
    id = nd->pnext;
    KWO_HEAPVAR *hv = nd->oobj ? KWO_HeapVarHashFind(nd->oobj) : nullptr;
    if (!hv) continue;
    if (hv->flags & KWO_HV_OBJECT)
      KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "Container must contain only pointers, not objects.");
    KWO_VARIABLE *pv = &hv->value;
    if (pv->type == TYP_UNDEFINED || (pv->flags & (VAR_STRUCT | VAR_FILE)) || pv->type == TYP_POINTER ||
        pv->type == TYP_OBJREF)
      continue;
    // Text is compared only with text, so the string "3" never equals the number 3.
    if ((pv->type == TYP_STRING) != (value->type == TYP_STRING)) continue;
    if (kc::values_equal_converted(pv, value)) out[at] = 1;
  }
  return res_guard.Release();
}

// A restored container's list: PHEAD leads through NLIST nodes of its own,
// each a node record named by no other list, to PTAIL; no node comes twice.
int check_restored_list(KWO_HEAPVAR *obj, KWO_SR_CHECK *cx) {
  auto *p = reinterpret_cast<ContPart *>(KWO_ObjGetInstanceData(nullptr, obj->id, "KWO_CONTAINER", 1));
  if (p->nlist < 0) return KWO_SRCheckRefuse(cx, "NLIST", "is negative");
  std::unordered_set<KWO_HVID> seen;
  KWO_HVID last = 0;
  for (KWO_HVID id = p->phead; id;) {
    KWO_HEAPVAR *hv = KWO_HeapVarHashFind(id);
    if (!hv) break;  // a lost node ends the list
    // The count is tested before the loop test. Two nodes that name each other are refused here
    // when NLIST is 2, and as a loop when it is 3.
    if (static_cast<KWO_LONG64>(seen.size()) >= p->nlist)
      return KWO_SRCheckRefuse(cx, "PHEAD", "leads through more nodes than NLIST counts");
    if (seen.count(id)) return KWO_SRCheckRefuse(cx, "PHEAD", "leads round a loop");
    const KWO_VARIABLE &v = hv->value;
    if (v.type != TYP_STRUCT || !(v.flags & VAR_STRUCT) || v.value.s.sdef != KWO_StructDefContainerNode() ||
        v.value.s.arr->n_elts != 1)
      return KWO_SRCheckRefuse(cx, "PHEAD", "leads to a heap variable that is no container node");
    if (!KWO_SRCheckClaim(cx, id, "PHEAD")) return 0;
    seen.insert(id);
    last = id;
    id = reinterpret_cast<Node *>(v.value.s.arr->data)->pnext;
  }
  if (static_cast<KWO_LONG64>(seen.size()) != p->nlist) {
    // Nodes lost with their records: the list is cut where it ends.
    if (static_cast<KWO_LONG64>(seen.size()) > p->nlist) return KWO_SRCheckRefuse(cx, "NLIST", "is too small");
    p->nlist = static_cast<KWO_LONG>(seen.size());
  }
  if (p->ptail != last) {
    // A tail that is gone is replaced by the last node reached, but a live one elsewhere means the
    // fields contradict each other.
    if (KWO_HeapVarHashFind(p->ptail)) return KWO_SRCheckRefuse(cx, "PTAIL", "is not the last node");
    p->ptail = last;
  }
  // The last node may still name a lost one; zeroing the link ends later walks cleanly.
  if (last) node_data(last)->pnext = 0;
  KWO_SRCheckShare(cx, p->ptail);
  return 1;
}

const char *const g_session_tags[] = {"KWO_CONTAINER_TOP", "KWO_CONTAINER_BOTTOM", nullptr};  // the cursor
const KWO_SR_CLASS_CHECK g_checks[] = {{"KWO_CONTAINER", g_session_tags, check_restored_list}};

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
KWO_SYSFUN_DEF2 g_functions[] = {
    {FN(kc::guarded<cont_count>), "KWO_CONTAINER::COUNT", 1, 1, 0, nullptr},
    {FN(kc::guarded<cont_equals>), "KWO_CONTAINER::EQUALS", 2, 2, 0, nullptr},
    {FN(kc::guarded<KWO_ContainerGet>), "KWO_CONTAINER::GET", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {FN(kc::guarded<KWO_ContainerInit>), "KWO_CONTAINER::INIT", 1, 1, 0, nullptr},
    {FN(kc::guarded<cont_iscontained>), "KWO_CONTAINER::ISCONTAINED", 2, 2, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};
// The two numbers after a name are the least and most positional arguments, self included. REMOVE
// takes one or two because its object is optional, which its n > 1 test relies on.
KWO_SYSFUN_DEF2 g_procedures[] = {
    {FN(kc::guarded<KWO_ContainerAdd>), "KWO_CONTAINER::ADD", 2, 2, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {FN(kc::guarded<KWO_ContainerCleanup>), "KWO_CONTAINER::CLEANUP", 1, 1, 0, nullptr},
    {FN(kc::guarded<cont_move>), "KWO_CONTAINER::MOVE", 3, 3, 0, nullptr},
    {FN(kc::guarded<KWO_ContainerRemove>), "KWO_CONTAINER::REMOVE", 1, 2, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};
#undef FN

}  // namespace

// The second argument tells the tables apart, 1 for functions and 0 for procedures. The check for
// restored lists is registered along with the routines.
void kwo_register_container_routines(void) {
  KWO_SysRtnAdd(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_SysRtnAdd(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
  KWO_SRAddClassChecks(g_checks, 1);
}
