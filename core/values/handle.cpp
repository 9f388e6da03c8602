// Old-style handles: values kept in a tree outside any variable, each handle
// known by a 32-bit id found through a chained hash table of 421 buckets
// (chains sorted by descending id).
#include <cstddef>
#include <cstring>
#include <exception>

#include "kwo.h"

namespace kwo_values {
// Declared here because the registration function at the end of the file calls it after adding the
// handle routines.
void register_bigint_routines();
}

namespace {

// Supplies and takes back the memory of the handle records, so a freed record's address can turn
// up again for a new handle.
KWO_LINK_POOL g_pool = KWO_LINK_POOL_INIT;
// Each live handle is reachable in two ways: through one of these chains by id, and through the
// parent and sibling links of the tree. Creating, freeing and resetting have to keep both in step.
KWO_HANDLE *g_buckets[KWO_HANDLE_HASH_SIZE];
// Has no id and is never put in a bucket, so lookup cannot return it. Handles at the top level
// have its address as parent, which is how is_top_level knows them.
KWO_HANDLE g_root;  // its child list holds the top-level handles
// The id given out last. The first handle gets 1; 0 is kept free to mean "no handle" in the
// lookups and "top level" in handle_move.
KWO_ULONG g_counter = 0;
bool g_wrapped = false;
// The handle the latest append placed last: appending in a loop then costs
// no walk of the sibling list. Trusted only while it is still its parent's
// last child; forgotten when it is freed.
KWO_HANDLE *g_tail = nullptr;

#define KW_OFF(rec, field) reinterpret_cast<char *>(offsetof(rec, field))
#define KW_SET(rec, field) reinterpret_cast<int *>(offsetof(rec, field))


// Id 1000 belongs to bucket 158, since 1000 - 2 * 421 = 158.
KWO_HANDLE **bucket_of(KWO_ULONG id) { return &g_buckets[id % KWO_HANDLE_HASH_SIZE]; }

// The chain is sorted downward, so the search can stop at the first id that is not larger. In a
// bucket with 847, 426 and 5, a search for 1268 ends at 847 without a walk to the end.
KWO_HANDLE *lookup(KWO_ULONG id) {
  KWO_HANDLE *e = *bucket_of(id);
  while (e && id < e->id) e = e->next_in_bucket;
  return (e && e->id == id) ? e : nullptr;
}

// Keeps the descending order that lookup depends on. Until the counter wraps, each new id is the
// largest so far and goes to the head at once.
void link_in_bucket(KWO_HANDLE *rec) {
  KWO_HANDLE **pp = bucket_of(rec->id);
  while (*pp && (*pp)->id > rec->id) pp = &(*pp)->next_in_bucket;
  rec->next_in_bucket = *pp;
  *pp = rec;
}

// Compares the record's address, not the id, and returns false when the record is not in its
// chain, which KWO_HandleFree reports.
bool unlink_from_bucket(KWO_HANDLE *rec) {
  for (KWO_HANDLE **pp = bucket_of(rec->id); *pp; pp = &(*pp)->next_in_bucket) {
    if (*pp == rec) {
      *pp = rec->next_in_bucket;
      rec->next_in_bucket = nullptr;
      return true;
    }
  }
  return false;
}

KWO_HANDLE *parent_or_root(KWO_HANDLE *h) { return h->parent ? h->parent : &g_root; }

// Takes h out of its sibling list but leaves its children attached, so a whole subtree moves with
// it. The cleared parent also makes add_last distrust g_tail when h is that handle.
void unlink_from_parent(KWO_HANDLE *h) {
  KWO_HANDLE *p = parent_or_root(h);
  for (KWO_HANDLE **pp = &p->first_child; *pp; pp = &(*pp)->next_sibling) {
    if (*pp == h) {
      *pp = h->next_sibling;
      break;
    }
  }
  h->next_sibling = nullptr;
  h->parent = nullptr;
}

void add_first(KWO_HANDLE *parent, KWO_HANDLE *h) {
  h->parent = parent;
  h->next_sibling = parent->first_child;
  parent->first_child = h;
}

void add_last(KWO_HANDLE *parent, KWO_HANDLE *h) {
  h->parent = parent;
  h->next_sibling = nullptr;
  KWO_HANDLE **pp = &parent->first_child;
  // g_tail != h matters when the latest appended handle is itself moved to the end again. Its
  // parent was set two steps earlier and its next link is null, so the other tests would pass and
  // h would be linked to itself.
  if (g_tail && g_tail != h && g_tail->parent == parent && !g_tail->next_sibling)
    pp = &g_tail->next_sibling;
  else
    while (*pp) pp = &(*pp)->next_sibling;
  *pp = h;
  g_tail = h;
}

// h takes over the parent of the sibling, so it lands on the same level directly behind it.
void add_after(KWO_HANDLE *sibling, KWO_HANDLE *h) {
  h->parent = sibling->parent;
  h->next_sibling = sibling->next_sibling;
  sibling->next_sibling = h;
}

// Places h by code relative to where (null: the top level).
void place(KWO_HANDLE *where, int code, KWO_HANDLE *h) {
  // The keyword bits can add up to 3 when two placements are given; that, like any other unknown
  // code, means last child. A sibling request without a where is put first at the top level by the
  // final branch.
  if (code < 0 || code > 2) code = KWO_HANDLE_LAST_CHILD;
  KWO_HANDLE *parent = where ? where : &g_root;
  if (where && code == KWO_HANDLE_SIBLING)
    add_after(where, h);
  else if (code == KWO_HANDLE_LAST_CHILD)
    add_last(parent, h);
  else
    add_first(parent, h);
}

bool is_top_level(KWO_HANDLE *h) { return h->parent == &g_root; }

// Ids are unsigned but travel through the language as signed LONG values, so a negative argument
// such as -1 stands for id 4294967295.
KWO_ULONG arg_id(KWO_VARIABLE *v) { return static_cast<KWO_ULONG>(KWO_LongScalar(v)); }

// Id 0 fails without a search. Callers use the result with no null test, since the message with
// MSG_LONGJMP does not come back here.
KWO_HANDLE *find_or_fail(KWO_ULONG id) {
  KWO_HANDLE *h = id ? lookup(id) : nullptr;
  if (!h) KWO_Message(KWO_M_HANDLE_BADID, MSG_LONGJMP, static_cast<int>(id));
  return h;
}

// Stores src into a handle's value cell: a copy, or with no_copy the value
// itself, leaving a named source undefined.
void store_value(KWO_VARIABLE *cell, KWO_VARIABLE *src, bool no_copy) {
  // Temporaries, constants and file variables are copied even when no_copy is asked for; only an
  // ordinary variable gives up its value.
  if (no_copy && !(src->flags & (VAR_TEMPORARY | VAR_CONSTANT | VAR_FILE))) {
    if (src->type == TYP_UNDEFINED) KWO_MessageVarError(KWO_M_UNDEFVAR, src, MSG_LONGJMP);
    // The old value has to be released before the cell is overwritten, otherwise its memory would
    // be lost.
    KWO_Delvar(cell);
    *cell = *src;
    // After the bitwise assignment both cells refer to the same data. Clearing the source leaves
    // one owner, so the data is not released twice.
    std::memset(src, 0, sizeof *src);
    return;
  }
  KWO_VarCopy(src, cell);
}

void count_printer(int total) {
  (void)total;
  KWO_ToutPrintf(KWO_TOUT_F_NLPOST | KWO_TOUT_F_MORE, "    Unused Handle Record Structs:  %d/%d",
                 static_cast<int>(KWO_LinkNodeFreeLength(&g_pool)), static_cast<int>(g_pool.total));
}

}  // namespace

extern "C" {

// Two operations in one: a nonzero id is looked up, with record ignored and null returned if it is
// unknown; id 0 gives record a new id and enters it in the table.
KWO_EXPORT KWO_HANDLE *KWO_HandleFind(KWO_HANDLE *record, KWO_ULONG id) {
  if (id) return lookup(id);
  // Assign the next free id; after the counter wrapped, ids in use are skipped.
  KWO_ULONG start = g_counter;
  for (;;) {
    ++g_counter;
    // After 4294967295 the counter becomes 0, which is no valid id, so it is passed over and 1
    // comes next. From then on old handles may still hold the coming ids, hence the lookup below.
    if (g_counter == 0) {
      g_wrapped = true;
      continue;
    }
    if (!g_wrapped || !lookup(g_counter)) break;
    // Reached only when the id is in use. Being back at the starting value means that the whole
    // range was tried.
    if (g_counter == start) KWO_Message(KWO_M_HANDLE_NOMOREIDS, MSG_LONGJMP);
  }
  record->id = g_counter;
  // The bucket and the place in the chain both follow from the id, so it must be set before this
  // call.
  link_in_bucket(record);
  return record;
}

KWO_EXPORT KWO_HANDLE *KWO_HandleCreate(KWO_HANDLE *where, int code) {
  auto *h = static_cast<KWO_HANDLE *>(
      KWO_LinkNodeAlloc(&g_pool, 20, sizeof(KWO_HANDLE), "getting handle record memory", MSG_LONGJMP, nullptr));
  // The pool may return a used record. The links must be null before placing, and the value cell
  // must be clear so that it counts as undefined.
  std::memset(h, 0, sizeof *h);
  KWO_HandleFind(h, 0);
  place(where, code, h);
  return h;
}

// A nonzero in_subtree leaves the record's link in its parent's child list alone, so the caller
// has to deal with that link. Siblings of the record are not touched.
KWO_EXPORT void KWO_HandleFree(KWO_HANDLE *record, int in_subtree) {
  // Children first, each subtree in sibling order, then the record itself.
  // Walked through the parent links rather than by recursion: a chain of
  // nested handles can be far deeper than the stack.
  KWO_HANDLE *node = record;
  // For A with children B and C, and D below B, the order is D, B, C, A. Each freed child is first
  // cut from its parent's list, so a return to the parent finds either the next child or an empty
  // list, and the walk needs no marks.
  for (;;) {
    while (node->first_child) node = node->first_child;
    const bool top = node == record;
    // Both links are read now because the record is handed back to the pool before they are used
    // to move on.
    KWO_HANDLE *parent = node->parent;
    KWO_HANDLE *next = node->next_sibling;
    // A descendant is always its parent's first remaining child here.
    if (!top) parent->first_child = next;
    if (!unlink_from_bucket(node))
      KWO_Message(KWO_M_INTERR, MSG_INFO, "attempt to delete nonexistent handle from hash table");
    if (top && !in_subtree) unlink_from_parent(node);
    // A new handle could get the same address from the pool, and add_last would then compare
    // through a pointer that no longer means the appended handle.
    if (node == g_tail) g_tail = nullptr;
    KWO_Delvar(&node->value);
    KWO_LinkNodeFree(&g_pool, node, sizeof(KWO_HANDLE));
    if (top) return;
    node = next ? next : parent;
  }
}

// Goes through the buckets and not the tree: every handle is entered there on creation, and order
// does not matter when all of them go. Ids start again at 1 afterwards, so an old id can come to
// name a new handle.
KWO_EXPORT void KWO_HandleTableReset(void) {
  for (KWO_HANDLE *&head : g_buckets) {
    KWO_HANDLE *e = head;
    head = nullptr;
    while (e) {
      // Read before the record goes back to the pool, since the link lies inside it.
      KWO_HANDLE *next = e->next_in_bucket;
      KWO_Delvar(&e->value);
      KWO_LinkNodeFree(&g_pool, e, sizeof(KWO_HANDLE));
      e = next;
    }
  }
  // The child list of the root still points at freed records and must be emptied with the table.
  std::memset(&g_root, 0, sizeof g_root);
  g_counter = 0;
  g_wrapped = false;
  g_tail = nullptr;
}

KWO_EXPORT void KWO_HandleHeapSearch(int mask, void (*callback)(int mask, KWO_MEMINT count, KWO_HVID *ids,
                                                                KWO_VARIABLE **next)) {
  for (KWO_HANDLE *head : g_buckets)
    for (KWO_HANDLE *e = head; e; e = e->next_in_bucket) KWO_HeapVarSearch(mask, &e->value, nullptr, callback);
}

KWO_EXPORT void KWO_HandleTableHelp(void) {
  KWO_HashTableHelp(reinterpret_cast<void **>(g_buckets), KWO_HANDLE_HASH_SIZE, "Handle ID", count_printer, nullptr);
}

}  // extern "C"

namespace {

struct CreateKw {
  int free_required;
  int code;
  KWO_LONG no_copy;
  int value_there;
  KWO_VARIABLE *value;
};

KWO_KWDEF g_create_kw[] = {
    {"FIRST_CHILD", TYP_LONG, 1, KWO_KWF_VALUE | 1, nullptr, KW_OFF(CreateKw, code)},
    {"NO_COPY", TYP_LONG, 1, 0, nullptr, KW_OFF(CreateKw, no_copy)},
    {"PRIOR_SIBLING", TYP_LONG, 1, KWO_KWF_VALUE | 2, nullptr, KW_OFF(CreateKw, code)},
    {"SIBLING", TYP_LONG, 1, KWO_KWF_VALUE | 2, nullptr, KW_OFF(CreateKw, code)},
    {"VALUE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR, KW_SET(CreateKw, value_there), KW_OFF(CreateKw, value)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// Serves both HANDLE_CREATE and HANDLE_NEW. The parent id and the placement are checked before the
// record is made, so a refused call leaves no handle behind. A sibling of a top-level handle is
// refused; without an argument the handle goes to the top level.
KWO_VARIABLE *handle_create(int argc, KWO_VARIABLE *argv[], char *argk) {
  CreateKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[1] = {nullptr};
  int n = KWO_KWProcessByOffset(argc, argv, argk, g_create_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  int code = (kw.code < 0 || kw.code > 2) ? KWO_HANDLE_LAST_CHILD : kw.code;
  KWO_HANDLE *where = nullptr;
  if (n > 0) {
    where = find_or_fail(arg_id(plain[0]));
    if (code == KWO_HANDLE_SIBLING && is_top_level(where))
      KWO_Message(KWO_M_HANDLE_NOTLH_SIBLING, MSG_LONGJMP, KWO_VarName(plain[0]));
  }
  KWO_HANDLE *h = KWO_HandleCreate(where, code);
  // NO_COPY has an effect only together with VALUE. Without a value the cell stays undefined.
  if (kw.value_there && kw.value) store_value(&h->value, kw.value, kw.no_copy != 0);
  return KWO_GettmpLong(static_cast<KWO_LONG>(h->id));
}

void handle_free(int argc, KWO_VARIABLE *argv[], char *argk) {
  (void)argc;
  (void)argk;
  // Frees the handle with everything below it; the 0 makes KWO_HandleFree also take it out of its
  // parent's list.
  KWO_HandleFree(find_or_fail(arg_id(argv[0])), 0);
}

// Separate bits, so that two different queries in one call can be told from a single one:
// FIRST_CHILD with PARENT gives 18, which matches no case in handle_info and is reported as a
// conflict.
constexpr int Q_VALID = 1, Q_CHILD = 2, Q_SIBLING = 4, Q_NCHILD = 8, Q_PARENT = 16;

struct InfoKw {
  int free_required;
  int query;  // one bit per query keyword given
};

// NEXT_SIBLING and SIBLING set the same bit, so giving both is still one query.
KWO_KWDEF g_info_kw[] = {
    {"FIRST_CHILD", TYP_LONG, 1, KWO_KWF_VALUE | Q_CHILD, nullptr, KW_OFF(InfoKw, query)},
    {"NEXT_SIBLING", TYP_LONG, 1, KWO_KWF_VALUE | Q_SIBLING, nullptr, KW_OFF(InfoKw, query)},
    {"NUM_CHILDREN", TYP_LONG, 1, KWO_KWF_VALUE | Q_NCHILD, nullptr, KW_OFF(InfoKw, query)},
    {"PARENT", TYP_LONG, 1, KWO_KWF_VALUE | Q_PARENT, nullptr, KW_OFF(InfoKw, query)},
    {"SIBLING", TYP_LONG, 1, KWO_KWF_VALUE | Q_SIBLING, nullptr, KW_OFF(InfoKw, query)},
    {"VALID_ID", TYP_LONG, 1, KWO_KWF_VALUE | Q_VALID, nullptr, KW_OFF(InfoKw, query)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_LONG info_of(KWO_ULONG id, int query) {
  KWO_HANDLE *h = id ? lookup(id) : nullptr;
  // The validity query is the only one that accepts an unknown id; the others raise an error for
  // it.
  if (query == 0) return h ? 1 : 0;
  if (!h) KWO_Message(KWO_M_HANDLE_BADID, MSG_LONGJMP, static_cast<int>(id));
  switch (query) {
    case 1: return h->first_child ? static_cast<KWO_LONG>(h->first_child->id) : 0;
    // Top-level handles are linked to one another under g_root, but that is kept inside: they
    // report no sibling.
    case 2: return (!is_top_level(h) && h->next_sibling) ? static_cast<KWO_LONG>(h->next_sibling->id) : 0;
    case 3: {
      KWO_LONG n = 0;
      // Counts direct children only, and walks the list each time because no count is stored.
      for (KWO_HANDLE *c = h->first_child; c; c = c->next_sibling) ++n;
      return n;
    }
    // The parent of a top-level handle is g_root, which is no handle, so 0 is returned.
    default: return is_top_level(h) ? 0 : static_cast<KWO_LONG>(h->parent->id);
  }
}

KWO_VARIABLE *handle_info(int argc, KWO_VARIABLE *argv[], char *argk) {
  InfoKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_info_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  int query;
  switch (kw.query) {
    case 0: case Q_VALID: query = 0; break;
    case Q_CHILD: query = 1; break;
    case Q_SIBLING: query = 2; break;
    case Q_NCHILD: query = 3; break;
    case Q_PARENT: query = 4; break;
    default: KWO_Message(KWO_M_KEYWORD_CONFLICT, MSG_LONGJMP); return nullptr;
  }
  KWO_VARIABLE *ids = plain[0];
  if (ids->type == TYP_UNDEFINED) KWO_MessageVarError(KWO_M_UNDEFVAR, ids, MSG_LONGJMP);
  KWO_VarEnsureSimple(ids);
  KWO_VARIABLE *conv = KWO_VarTypeConvert(ids, TYP_LONG);
  KWO_VARIABLE *result = conv;
  // A converted value that is not a temporary is the caller's own variable, and writing the
  // answers there would overwrite the ids. A temporary is reused for the result.
  if (!(conv->flags & VAR_TEMPORARY)) {
    if (conv->flags & VAR_ARRAY)
      KWO_VarMakeTempFromTemplate(conv, TYP_LONG, nullptr, &result, 0);
    else
      result = KWO_GettmpLong(0);
  }
  KWO_MEMINT n = 0;
  char *in = nullptr, *out = nullptr;
  KWO_VarGetData(conv, &n, &in, 1);
  KWO_VarGetData(result, &n, &out, 1);
  for (KWO_MEMINT i = 0; i < n; ++i) {
    KWO_LONG id;
    std::memcpy(&id, in + i * 4, 4);
    // in and out can be the same memory, so the id is fetched before the answer is stored in its
    // place.
    KWO_LONG r = info_of(static_cast<KWO_ULONG>(id), query);
    std::memcpy(out + i * 4, &r, 4);
  }
  return result;
}

struct MoveKw {
  int free_required;
  int code;
};

KWO_KWDEF g_move_kw[] = {
    {"FIRST_CHILD", TYP_LONG, 1, KWO_KWF_VALUE | 1, nullptr, KW_OFF(MoveKw, code)},
    {"PRIOR_SIBLING", TYP_LONG, 1, KWO_KWF_VALUE | 2, nullptr, KW_OFF(MoveKw, code)},
    {"SIBLING", TYP_LONG, 1, KWO_KWF_VALUE | 2, nullptr, KW_OFF(MoveKw, code)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// The first argument says where to, the second which handle moves; 0 as the first means the top
// level. All checks come before the first change, so a refused move leaves the tree as it was.
void handle_move(int argc, KWO_VARIABLE *argv[], char *argk) {
  MoveKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_move_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  int code = (kw.code < 0 || kw.code > 2) ? KWO_HANDLE_LAST_CHILD : kw.code;
  KWO_ULONG static_id = arg_id(plain[0]);
  KWO_HANDLE *stat = static_id ? find_or_fail(static_id) : nullptr;
  KWO_HANDLE *moving = find_or_fail(arg_id(plain[1]));
  if (stat == moving)
    KWO_Message(KWO_M_NAMED_GENERIC, MSG_LONGJMP, "A handle cannot be moved relative to itself.");
  if (stat) {
    if (code == KWO_HANDLE_SIBLING && is_top_level(stat))
      KWO_Message(KWO_M_HANDLE_NOTLH_SIBLING, MSG_LONGJMP, KWO_VarName(plain[0]));
    // Climbs from the target to the root. With A above B above C, moving A under C meets A on the
    // way and is refused: the three would otherwise form a ring cut off from g_root, and walks
    // such as this one would not end.
    for (KWO_HANDLE *a = stat->parent; a && a != &g_root; a = a->parent) {
      if (a == moving) {
        // Both names are wanted in one message; copy the first before asking for the second.
        char static_name[256];
        KWO_StrBase_strlcpy(static_name, KWO_VarName(plain[0]), sizeof static_name);
        KWO_Message(KWO_M_HANDLE_MOVELOOP, MSG_LONGJMP, static_name, KWO_VarName(plain[1]));
      }
    }
  }
  // Must come before place, which overwrites the parent and sibling links needed to find h in its
  // old list.
  unlink_from_parent(moving);
  place(stat, code, moving);
}

struct ValueKw {
  int free_required;
  KWO_LONG no_copy;
  KWO_LONG set;
};

KWO_KWDEF g_value_kw[] = {{"NO_COPY", TYP_LONG, 1, 0, nullptr, KW_OFF(ValueKw, no_copy)},
                          {"SET", TYP_LONG, 1, 0, nullptr, KW_OFF(ValueKw, set)},
                          {nullptr, 0, 0, 0, nullptr, nullptr}};

void handle_value(int argc, KWO_VARIABLE *argv[], char *argk) {
  ValueKw kw;
  std::memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  KWO_KWProcessByOffset(argc, argv, argk, g_value_kw, plain, 1, &kw);
  KWO_KWFreeGuard guard{&kw.free_required};
  KWO_HANDLE *h = find_or_fail(arg_id(plain[0]));
  KWO_VARIABLE *var = plain[1];
  // Setting from an undefined variable empties the handle but keeps it valid.
  if (kw.set) {
    if (var->type == TYP_UNDEFINED)
      KWO_Delvar(&h->value);
    else
      store_value(&h->value, var, kw.no_copy != 0);
    return;
  }
  KWO_ALLTYPES zero;
  std::memset(&zero, 0, sizeof zero);
  // The variable becomes LONG 0 first, and each branch below then replaces that with the handle's
  // value or with undefined.
  KWO_StoreScalar(var, TYP_LONG, &zero);
  if (kw.no_copy) {
    KWO_Delvar(var);
    *var = h->value;
    // The data now belongs to var alone. The handle lives on with an undefined value, so a second
    // read leaves the variable undefined.
    std::memset(&h->value, 0, sizeof h->value);
  } else if (h->value.type != TYP_UNDEFINED) {
    KWO_VarCopy(&h->value, var);
  } else {
    KWO_Delvar(var);
  }
}

// The routines differ in signature and the tables have one pointer type. Those that return a value
// belong in g_functions and those that return nothing in g_procedures.
#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
const uint32_t kOld = KWO_SYSFUN_DEF_F_OBSOLETE | KWO_SYSFUN_DEF_F_BUILTIN;
const uint32_t kOldKw = kOld | KWO_SYSFUN_DEF_F_KEYWORDS;

KWO_SYSFUN_DEF2 g_functions[] = {
    {FN(handle_create), "HANDLE_CREATE", 0, 1, kOldKw, nullptr},
    {FN(handle_info), "HANDLE_INFO", 1, 1, kOldKw, nullptr},
    {FN(handle_create), "HANDLE_NEW", 0, 1, kOldKw, nullptr},
    {FN(KWO_HASHVAR), "KWO_HASHVAR", 1, 1, KWO_SYSFUN_DEF_F_BUILTIN, nullptr},
};

KWO_SYSFUN_DEF2 g_procedures[] = {
    {FN(handle_free), "HANDLE_FREE", 1, 1, kOld, nullptr},
    {FN(handle_move), "HANDLE_MOVE", 2, 2, kOldKw, nullptr},
    {FN(handle_value), "HANDLE_VALUE", 2, 2, kOldKw, nullptr},
};

}  // namespace

// Routines of the handle, hashing and big-integer groups.
extern "C" void kwo_register_valuekernels_routines(void) {
  // The second argument is 1 for functions and 0 for procedures. The counts come from the array
  // sizes, so a new row needs no change here.
  KWO_SysRtnAdd(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_SysRtnAdd(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
  kwo_values::register_bigint_routines();
}
