// Structure definitions: building them from tag tables, the layout pass, tag
// lookups, the structure tree, anonymous-definition reference counts, and the
// ownership operations (strings, heap references) over structure data.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <string>
#include <vector>

#include "kwo/exec.h"
#include "kwo/external.h"
#include "kwo/heap.h"
#include "kwo/objects.h"
#include "kwo/registry.h"
#include "kwo/strings.h"
#include "kwo/structs.h"
#include "kwo/values.h"
#include "runtime/longjump.h"
#include "kwo/compiler.h"
#include "kwo/exec.h"
#include "kwo/heap.h"
#include "kwo/objects.h"
#include "kwo/interp.h"
#include "kwo/modules.h"
#include "kwo/msgcodes.h"
#include "kwo/registry.h"
#include "kwo/runtime.h"
#include "values/struct_internal.h"
#include "runtime/depth_guard.h"
#include "objects/heap_fast.h"

namespace {

// The structure tree: named definitions (and module stubs) by identifier.
// Allocated once and never destroyed: definitions live for the process.
// (Hashed: a lookup comes with every object made; listings sort by name.)
std::unordered_map<KWO_IDENT *, void *> &tree() {
  // A function-local static is built on first use, so static constructors in other files can use
  // the tree whatever order they run in.
  static auto *t = new std::unordered_map<KWO_IDENT *, void *>;
  return *t;
}

// A definition is one allocation: the header, the tags, then the array descriptors. With no tags,
// room for one is still counted, so the descriptors of any definition start at block_size(ntags,
// 0).
KWO_MEMINT block_size(int ntags, int ndesc) {
  return (KWO_MEMINT)offsetof(KWO_STRUCTDEF, tags) + (KWO_MEMINT)sizeof(KWO_STRUCTDEF_TAG) * (ntags ? ntags : 1) +
         (KWO_MEMINT)sizeof(KWO_ARRAY) * ndesc;
}

// Must be given the same tag count as the allocation, or the descriptors would land on the tags or
// past the block.
KWO_ARRAY *desc_area(KWO_STRUCTDEF *def, int ntags) {
  return reinterpret_cast<KWO_ARRAY *>(reinterpret_cast<char *>(def) + block_size(ntags, 0));
}

// Full definitions are read through the stub type too, so both records must keep flags at the same
// place.
bool is_stub(void *p) { return p && (static_cast<KWO_STRUCT_STUB *>(p)->flags & KWO_SDEF_STUB); }

}  // namespace

namespace kwo_struct {

// Goes up once for each definition freed by KWO_StructDefRelease or by the session reset.
__attribute__((visibility("hidden"))) uint64_t g_defs_freed = 0;

const char *def_name(KWO_STRUCTDEF *def) { return (def && def->id) ? def->id->name : "<Anonymous>"; }

// A tag without an array descriptor is a scalar and counts as one element.
KWO_MEMINT tag_n_elts(const KWO_STRUCTDEF_TAG *t) {
  return (t->var.flags & VAR_ARRAY) ? t->var.value.arr->n_elts : 1;
}

// For structure tags the descriptor's arr_len is used, which KWO_StructDefLayout refreshes from
// the nested definition before asking.
KWO_MEMINT tag_byte_len(const KWO_STRUCTDEF_TAG *t) {
  return (t->var.flags & VAR_ARRAY) ? t->var.value.arr->arr_len : KWO_TypeSizeFunc(t->var.type);
}

// A lookup is not a pure read: meeting a stub can load a module, which may itself change the tree.
KWO_STRUCTDEF *tree_lookup(KWO_IDENT *id) {
  auto &t = tree();
  auto it = t.find(id);
  // A key can be present with a null record, for instance after KWO_StructTreeStore was given
  // null; that counts as undefined.
  if (it == t.end() || !it->second) return nullptr;
  // A module stub stands for a structure of a module not yet loaded: loading
  // the module makes the real definition.
  if (is_stub(it->second)) return KWO_StructDefResolveStub(static_cast<KWO_STRUCTDEF *>(it->second));
  return static_cast<KWO_STRUCTDEF *>(it->second);
}

// The definitions are gathered into a vector first, so fn may add entries to the tree without
// upsetting the walk. It must not free a definition that is still to be visited, as the vector
// holds plain pointers.
void tree_each(void (*fn)(KWO_STRUCTDEF *def, void *arg), void *arg) {
  std::vector<KWO_STRUCTDEF *> v;
  for (auto &kv : tree())
    if (kv.second && !is_stub(kv.second)) v.push_back(static_cast<KWO_STRUCTDEF *>(kv.second));
  std::sort(v.begin(), v.end(), [](KWO_STRUCTDEF *a, KWO_STRUCTDEF *b) { return strcmp(a->id->name, b->id->name) < 0; });
  for (auto *d : v) fn(d, arg);
}

// True only while the current frame runs a routine flagged as a method; with no frame or no
// routine the answer is no.
bool instance_data_visible() {
  KWO_FRAME *f = KWO_FrameCurrent;
  return f && f->routine && (f->routine->flags & PROBLK_F_METHOD);
}

// Follows an object reference to the structure held in its heap variable. Returns null for a null
// reference, an id no longer on the heap, or a heap value that is not a structure; an array of
// other than one element raises an error.
KWO_VARIABLE *object_instance(KWO_VARIABLE *obj, KWO_HVID *id) {
  KWO_HVID h = 0;
  if (obj->flags & VAR_ARRAY) {
    if (obj->value.arr->n_elts != 1) KWO_MessageVarError(KWO_M_NOT1ELT, obj, MSG_LONGJMP);
    h = *reinterpret_cast<KWO_HVID *>(obj->value.arr->data);
  } else {
    h = obj->value.hvid;
  }
  // Written before the lookup, so that after a null return the caller can tell a null reference
  // (0) from an id that led to no structure.
  if (id) *id = h;
  KWO_HEAPVAR *hv = h ? KWO_HeapVarHashFind(h) : nullptr;
  if (!hv || hv->value.type != TYP_STRUCT) return nullptr;
  return &hv->value;
}

}  // namespace kwo_struct

using namespace kwo_struct;

extern "C" {

void KWO_StructInit(void) { (void)tree(); }

const char *KWO_StructDefName(KWO_STRUCTDEF *def) { return def_name(def); }

int KWO_StructNumTags(KWO_STRUCTDEF *def) { return def->ntags; }

// Only anonymous definitions are counted; named ones belong to the tree. A new definition starts
// at 0, so its first holder brings it to 1, and each call needs a matching KWO_StructDefRelease.
void KWO_StructDefAddRef(KWO_STRUCTDEF *def) {
  if (def && !def->id) def->rcount++;
}

// Works out the largest tag alignment, the unpadded data length and the content flags. With
// assign_offsets it also sets offsets, the padded length and align; without it those stay as they
// were, and align 0 keeps marking the definition as not laid out. All tags and descriptors must be
// filled in before the call.
int KWO_StructDefLayout(KWO_STRUCTDEF *def, int assign_offsets) {
  def->data_length = 0;
  def->contains_dynamic = 0;
  def->contains_heap = 0;
  int maxal = 1;
  KWO_MEMINT off = 0;
  for (int i = 0; i < def->ntags; i++) {
    KWO_STRUCTDEF_TAG *t = &def->tags[i];
    int al;
    KWO_MEMINT data;
    if (t->var.type == TYP_STRUCT) {
      KWO_STRUCTDEF *nd = t->var.value.s.sdef;
      // A nested definition that has been laid out keeps its layout for good:
      // its recorded alignment and lengths are used as they are, so nesting
      // n levels deep costs n steps rather than n*n.
      al = nd->align ? nd->align : KWO_StructDefLayout(nd, 0);
      // The descriptor belongs to this definition, not to the nested one, so its lengths are
      // brought up to date here before tag_byte_len reads them below.
      KWO_ARRAY *a = t->var.value.s.arr;
      a->elt_len = nd->length;
      a->arr_len = nd->length * a->n_elts;
      if (nd->contains_dynamic) def->contains_dynamic = 1;
      // A nested definition not laid out yet is taken to hold heap references: a needless walk
      // costs time, while a skipped one would lose counts.
      if (!nd->align || nd->contains_heap) def->contains_heap = 1;
      data = nd->data_length * a->n_elts;
    } else {
      // A type code outside the table falls back to entry 0, and an alignment below 1 becomes 1,
      // since the rounding below divides by it.
      al = KWO_TypeAlignTable[t->var.type < KWO_NUM_TYPES ? t->var.type : 0];
      if (al < 1) al = 1;
      // Heap types set contains_dynamic as well as contains_heap, so contains_dynamic alone does
      // not prove that there are strings.
      if (t->var.type == TYP_STRING || t->var.type == TYP_POINTER || t->var.type == TYP_OBJREF)
        def->contains_dynamic = 1;
      if (t->var.type == TYP_POINTER || t->var.type == TYP_OBJREF) def->contains_heap = 1;
      data = tag_byte_len(t);
    }
    // Counts the bytes of the data alone, without the padding that goes into length.
    def->data_length += data;
    if (al > maxal) maxal = al;
    if (assign_offsets) {
      // A tag with no type, or one backed by a file, has no place in memory, so the layout stops
      // with an error before giving it an offset.
      if (t->var.type == TYP_UNDEFINED) KWO_Message(KWO_M_UNDEFVAR, MSG_LONGJMP, t->id ? t->id->name : "");
      if (t->var.flags & VAR_FILE) KWO_Message(KWO_M_NOFILE, MSG_LONGJMP, t->id ? t->id->name : "");
      // Rounds up to the tag's alignment. A one-byte tag at 0 leaves off at 1; a following 8-byte
      // tag aligned to 8 gets (1 + 7) / 8 * 8 = 8 and leaves off at 16.
      off = (off + al - 1) / al * al;
      t->offset = off;
      off += tag_byte_len(t);
    }
  }
  if (assign_offsets) {
    // The tail is padded so that the next element of an array starts aligned too: 9 bytes of tags
    // with a largest alignment of 8 give a length of 16.
    def->length = (off + maxal - 1) / maxal * maxal;
    def->align = (UCHAR)maxal;
  }
  return maxal;
}

// Unlike KWO_StructDefResolve, this does not run a __DEFINE procedure, and null means undefined.
KWO_STRUCTDEF *KWO_StructDefFind(KWO_IDENT *id) { return id ? tree_lookup(id) : nullptr; }

KWO_STRUCTDEF *KWO_StructGetNamedDefByStr(const char *text) {
  if (!text || !*text) return nullptr;
  KWO_IDENT *id = KWO_IdentHash(text, 0, 0, MSG_RET, nullptr);
  return id ? tree_lookup(id) : nullptr;
}

// Tries the cheapest source first: the tree, then an object bridge, then NAME__DEFINE. It does not
// return null: a name still undefined at the end raises an error. Running the procedure can
// execute user code, so callers must expect the tree to have changed.
KWO_STRUCTDEF *KWO_StructDefResolve(KWO_IDENT *id) {
  KWO_STRUCTDEF *d = tree_lookup(id);
  if (d) return d;
  // A class served by an object bridge (its name begins with the bridge's
  // prefix) is defined by the bridge, whose module is loaded on first use.
  if (KWO_OBJ_BRIDGE_DEF *bridge = KWO_ObjBridgeFindClass(id))
    if ((d = KWO_ObjBridgeDefineClass(id, bridge, nullptr, nullptr))) return d;
  // NAME__DEFINE, called with no arguments; an error inside continues the jump.
  std::string pname = std::string(id->name) + "__DEFINE";
  if (pname.size() > 1009) pname.resize(1009);
  KWO_IDENT *pid = KWO_IdentHash(pname.c_str(), 0, 0, MSG_LONGJMP, nullptr);
  // A system routine of that name wins over a compiled one.
  KWO_SYSFUN_DEF2 *sys = KWO_SysRtnLookup(0, pid);
  if (sys && (sys->flags & KWO_SYSFUN_DEF_F_NOTDONE)) sys = KWO_SysRtnResolveStub(sys, 0);  // module: load it
  if (sys) {
    reinterpret_cast<KWO_SYSRTN_PRO>(sys->funct_addr)(0, nullptr, nullptr);
  } else {
    // The compiled procedure, compiled from its file when needed; with
    // neither a compiled routine nor a file the structure stays undefined.
    std::string file = pname;
    // Routine files are looked up by the lower-case name, while pid keeps the case of the
    // identifier.
    for (auto &ch : file) ch = (char)tolower((unsigned char)ch);
    if (KWO_RBtreeSearch_ID(KWO_RBtreeUserProcedures, pid) || KWO_RoutineFileExists(file.c_str())) {
      KWO_CALL_RECORD rec;
      // Zeroed apart from the name, so the call carries no arguments.
      memset(&rec, 0, sizeof rec);
      rec.name = pid;
      kwo::NativeCall reentry;
      interpreter(nullptr, 0, &rec);
    }
  }
  // The procedure returns no definition; it is expected to have put one in the tree, so the tree
  // is asked again.
  d = tree_lookup(id);
  if (!d) KWO_Message(KWO_M_STRUC_UNDEF, MSG_LONGJMP, id->name);
  return d;
}

// Tells whether the name is defined or has a __DEFINE routine or file that could define it. The
// procedure is not run, so 1 does not promise that the definition exists yet or that making it
// will succeed.
int KWO_StructDefEnsure(const char *text) {
  if (!text || !*text) return 0;
  KWO_IDENT *id = KWO_IdentHash(text, 0, KWO_IDENT_UPCASE | KWO_IDENT_FIND, MSG_RET, nullptr);
  if (id && tree_lookup(id)) return 1;
  std::string pname = std::string(text) + "__DEFINE";
  // The lookup of pid is made without KWO_IDENT_UPCASE, so the name is put in upper case by hand.
  for (auto &c : pname) c = (char)toupper((unsigned char)c);
  KWO_IDENT *pid = KWO_IdentHash(pname.c_str(), 0, KWO_IDENT_FIND, MSG_RET, nullptr);
  if (pid && (KWO_SysRtnLookup(0, pid) || KWO_RBtreeSearch_ID(KWO_RBtreeUserProcedures, pid))) return 1;
  std::string file = pname;
  for (auto &c : file) c = (char)tolower((unsigned char)c);
  return KWO_RoutineFileExists(file.c_str()) ? 1 : 0;
}

// Returns an existing definition only if its tag count agrees, otherwise null. A new one comes
// back zeroed: the caller has to fill in the tags and run KWO_StructDefLayout. Its block has no
// room for array descriptors, so these must be kept elsewhere.
KWO_STRUCTDEF *KWO_StructDefFindOrCreate(KWO_IDENT *id, int n_tags) {
  KWO_STRUCTDEF *d = tree_lookup(id);
  if (d) return d->ntags == n_tags ? d : nullptr;
  auto *nd = static_cast<KWO_STRUCTDEF *>(
      KWO_MemAllocErrstate(block_size(n_tags, 0), "creating new structure definition", MSG_LONGJMP, nullptr));
  memset(nd, 0, (size_t)block_size(n_tags, 0));
  nd->id = id;
  nd->ntags = n_tags;
  // Entered before its tags are filled in, so lookups by name find it from here on, with align
  // still 0.
  tree()[id] = nd;
  return nd;
}

// Builds a definition in two passes over the tag table: one to size the block and resolve types,
// one to fill it. A name already defined returns the existing definition without comparing it with
// tagdefs. If action lets messages return, failure gives null.
KWO_STRUCTDEF *KWO_MakeStructInternal(const char *name, UCHAR def_flags, KWO_TAGDEF *tagdefs, int action) {
  KWO_IDENT *id = nullptr;
  bool replaced_stub = false;
  void *old_stub = nullptr;
  if (name) {
    id = KWO_IdentHash(name, 0, 0, action, nullptr);
    if (!id) return nullptr;
    auto it = tree().find(id);
    if (it != tree().end() && it->second) {
      if (!is_stub(it->second)) return static_cast<KWO_STRUCTDEF *>(it->second);
      replaced_stub = true;
      old_stub = it->second;
    }
  }
  // First pass: count tags and descriptors, resolving tags typed by name.
  // Named definitions inherited by a named one are its superclasses.
  int ntags = 0, ndesc = 0;
  std::vector<KWO_IDENT *> supers;
  for (KWO_TAGDEF *td = tagdefs; td && td->name; td++) {
    // A tag without a type names a structure. The result is written back into the caller's table,
    // so the table must be writable and the second pass finds the type in place.
    if (!td->type) {
      KWO_IDENT *tid = KWO_IdentHash(td->name, 0, 0, action, nullptr);
      if (!tid) return nullptr;
      // Only an action that jumps may run a __DEFINE procedure to make the missing structure;
      // others make do with what the tree can give.
      KWO_STRUCTDEF *sd = (action == MSG_LONGJMP) ? KWO_StructDefResolve(tid) : tree_lookup(tid);
      if (!sd) {
        KWO_Message(KWO_M_STRUC_UNDEF, action, td->name);
        return nullptr;
      }
      td->type = sd;
    }
    // An inherit entry adds the other definition's tags in its place and no tag of its own. Each
    // inherited array tag needs a descriptor, since the new definition gets its own copy.
    if (td->flags & KWO_STD_INHERIT) {
      auto *inh = static_cast<KWO_STRUCTDEF *>(td->type);
      // Anonymous definitions on either side still pass on their tags but create no class
      // relation.
      if (id && inh->id) {
        supers.push_back(inh->id);
        // The superclass needs a class record of its own before the new class is registered on top
        // of it.
        if (!inh->object) {
          inh->object = KWO_ObjInsertDef(inh->id, 0, nullptr, 1, action);
          if (!inh->object) return nullptr;
        }
      }
      ntags += inh->ntags;
      for (int i = 0; i < inh->ntags; i++)
        if (inh->tags[i].var.flags & VAR_ARRAY) ndesc++;
      continue;
    }
    ntags++;
    // Type values below 256 are type codes; anything larger is a pointer to a definition. A
    // structure tag takes a descriptor even without dims, because structure data is described as
    // an array of one element.
    if (td->dims || (uintptr_t)td->type >= 256) ndesc++;
  }
  KWO_MEMINT sz = block_size(ntags, ndesc);
  KWO_STRUCTDEF *def;
  // Permanent memory is used only for named definitions. An anonymous one is freed with its last
  // reference, so it comes from the general allocator whatever def_flags says.
  if (name && (def_flags & KWO_SDEF_PERMANENT))
    def = static_cast<KWO_STRUCTDEF *>(KWO_MemAllocPermErrstate(sz, "structure definition", action, nullptr));
  else
    def = static_cast<KWO_STRUCTDEF *>(KWO_MemAllocErrstate(sz, "structure definition", action, nullptr));
  if (!def) return nullptr;
  memset(def, 0, (size_t)sz);
  def->ntags = ntags;
  if (id) {
    def->id = id;
    def->flags = def_flags;
    if (replaced_stub) {
      // This mark lets the session reset keep the definition when modules are kept, as it would
      // have kept the stub.
      def->flags |= KWO_SDEF_REPLACED_STUB;
      (void)old_stub;  // stub records come from a permanent pool; nothing to free
    }
    // Looked up afresh instead of through the earlier iterator: resolving tag types can insert
    // into the tree, and a rehash makes iterators invalid.
    tree()[id] = def;
    if (!supers.empty()) def->object = KWO_ObjInsertDef(id, (int)supers.size(), supers.data(), 1, action);
  }
  // Second pass: fill the tags in order.
  KWO_ARRAY *desc = desc_area(def, ntags);
  int ti = 0;
  for (KWO_TAGDEF *td = tagdefs; td && td->name; td++) {
    if (td->flags & KWO_STD_INHERIT) {
      auto *inh = static_cast<KWO_STRUCTDEF *>(td->type);
      for (int i = 0; i < inh->ntags; i++) {
        KWO_STRUCTDEF_TAG *t = &def->tags[ti++];
        t->id = inh->tags[i].id;
        // Only the identifier and the type variable are taken over. The offset is left for the
        // layout pass, since the inherited tags may start anywhere in the new structure.
        t->var = inh->tags[i].var;
        // Copying the descriptor keeps the new definition independent: sharing the pointer would
        // leave it dangling if the inherited definition were freed.
        if (t->var.flags & VAR_ARRAY) {
          *desc = *inh->tags[i].var.value.arr;
          t->var.value.arr = desc++;
        }
        // Each structure tag holds its own reference to the nested definition, which
        // KWO_StructDefRelease drops tag by tag.
        if (t->var.type == TYP_STRUCT) KWO_StructDefAddRef(t->var.value.s.sdef);
      }
      continue;
    }
    KWO_STRUCTDEF_TAG *t = &def->tags[ti++];
    t->id = KWO_IdentHash(td->name, 0, 0, action, nullptr);
    if (!t->id) return nullptr;
    uintptr_t ty = (uintptr_t)td->type;
    KWO_MEMINT elt_len;
    if (ty >= 256) {
      auto *nd = static_cast<KWO_STRUCTDEF *>(td->type);
      t->var.type = TYP_STRUCT;
      t->var.flags = VAR_STRUCT | VAR_ARRAY;
      t->var.value.s.sdef = nd;
      KWO_StructDefAddRef(nd);
      elt_len = nd->length;
    } else if (ty == KWO_TAGDEF_BOOLEAN) {
      // Booleans are stored as bytes; only the flag tells them apart.
      t->var.type = TYP_BYTE;
      t->var.flags = VAR_BOOLEAN;
      elt_len = 1;
    } else {
      t->var.type = (UCHAR)ty;
      elt_len = KWO_TypeSizeFunc((unsigned)ty);
    }
    if (td->dims || ty >= 256) {
      memset(desc, 0, sizeof(*desc));
      // dims starts with the number of dimensions, followed by their lengths: {2, 3, 4} gives
      // n_dim 2, dim 3, 4, 1, ... and 12 elements. Unused dimensions are 1, so they leave the
      // product alone.
      int nd = td->dims ? (int)td->dims[0] : 1;
      desc->n_dim = (UCHAR)nd;
      KWO_MEMINT n = 1;
      for (int k = 0; k < KWO_MAX_ARRAY_DIM; k++) {
        desc->dim[k] = (td->dims && k < nd) ? td->dims[k + 1] : 1;
        n *= desc->dim[k];
      }
      desc->elt_len = elt_len;
      desc->n_elts = n;
      desc->arr_len = n * elt_len;
      memcpy(desc->guard, "DRRADRRA", 8);
      t->var.flags |= VAR_ARRAY;
      // The array pointer is set after s.sdef and sits beside it, so a structure tag keeps both
      // its definition and its descriptor.
      t->var.value.arr = desc++;
    }
  }
  // Comes last, as it reads every tag's type and descriptor and corrects the lengths of structure
  // tags.
  KWO_StructDefLayout(def, 1);
  return def;
}

KWO_STRUCTDEF *KWO_MakeStruct(const char *name, KWO_TAGDEF *tagdefs) {
  return KWO_MakeStructInternal(name, 0, tagdefs, MSG_LONGJMP);
}

// Returns the tag's offset from the start of an element, or -1 if the message returns; 0 is a
// valid offset. Identifiers are compared by pointer, so id must come from the identifier table.
// out_var receives the tag's description inside the definition, not a value, and must not outlive
// it.
KWO_MEMINT KWO_StructTagInfoByID(KWO_STRUCTDEF *def, KWO_IDENT *id, int action, KWO_VARIABLE **out_var) {
  for (int i = 0; i < def->ntags; i++)
    if (def->tags[i].id == id) {
      if (out_var) *out_var = &def->tags[i].var;
      return def->tags[i].offset;
    }
  KWO_Message(KWO_M_TAG_UNDEF, action, id ? id->name : "", def_name(def));
  return -1;
}

KWO_MEMINT KWO_StructTagInfoByIndex(KWO_STRUCTDEF *def, int index, int action, KWO_VARIABLE **out_var) {
  if (index < 0 || index >= def->ntags) {
    KWO_Message(KWO_M_TAG_UNDEF, action, "<unknown>", def_name(def));
    return -1;
  }
  // Left unset when the index is out of range.
  if (out_var) *out_var = &def->tags[index].var;
  return def->tags[index].offset;
}

KWO_MEMINT KWO_StructTagInfoByName(KWO_STRUCTDEF *def, const char *text, int action, KWO_VARIABLE **out_var) {
  // A text that yields no identifier cannot be a tag of any definition, so it goes straight to the
  // error.
  KWO_IDENT *id = KWO_IdentHash(text, 0, KWO_IDENT_FIND, MSG_RET, nullptr);
  if (id)
    for (int i = 0; i < def->ntags; i++)
      if (def->tags[i].id == id) {
        if (out_var) *out_var = &def->tags[i].var;
        return def->tags[i].offset;
      }
  KWO_Message(KWO_M_TAG_UNDEF, action, text, def_name(def));
  return -1;
}

char *KWO_StructTagNameByIndex(KWO_STRUCTDEF *def, int index, int action, char **out_struct_name) {
  // Set before the index check, so the caller has the structure's name even when the tag does not
  // exist.
  if (out_struct_name) *out_struct_name = const_cast<char *>(def_name(def));
  if (index < 0 || index >= def->ntags) {
    KWO_Message(KWO_M_TAG_UNDEF, action, "<unknown>", def_name(def));
    return nullptr;
  }
  return def->tags[index].id->name;
}

// The text is turned into a valid identifier first, so the identifier returned may differ from the
// text as written. Text that cannot be made valid raises an error and does not return.
KWO_IDENT *KWO_StructTagIdentHash(const char *text, int upper) {
  char buf[1001];
  if (!KWO_IdentMakeValid(buf, text, 1, upper)) KWO_Message(KWO_M_STRUC_ILLTAGNAM, MSG_LONGJMP, text);
  return KWO_IdentHash(buf, 0, 0, MSG_LONGJMP, nullptr);
}

// Gives the address of a tag's data in the first element of var. A type of 0 accepts any type;
// otherwise it must be equal, as no conversion is made. The pointer is into var's own data and
// lasts only as long as that data.
void *KWO_StructGetTagAddress(KWO_VARIABLE *var, const char *tag_text, int type, KWO_MEMINT min_elts,
                              KWO_ARRAY **out_desc) {
  if (var->type != TYP_STRUCT) KWO_Message(KWO_M_STRUC_REQ, MSG_LONGJMP, KWO_VarName(var));
  KWO_STRUCTDEF *def = var->value.s.sdef;
  KWO_IDENT *id = KWO_IdentHash(tag_text, 0, KWO_IDENT_FIND, MSG_RET, nullptr);
  KWO_STRUCTDEF_TAG *t = nullptr;
  if (id)
    for (int i = 0; i < def->ntags; i++)
      if (def->tags[i].id == id) {
        t = &def->tags[i];
        break;
      }
  if (!t) KWO_Message(KWO_M_TAG_UNDEF, MSG_LONGJMP, tag_text, KWO_VarName(var));
  if (type && type != t->var.type) KWO_Message(KWO_M_STRUC_CONFT, MSG_LONGJMP, tag_text);
  // A scalar tag counts as one element, so it passes with min_elts of 1 or less.
  if (tag_n_elts(t) < min_elts) KWO_Message(KWO_M_TOOFEWELTS, MSG_LONGJMP, tag_text);
  // Null tells the caller that the tag is a scalar.
  if (out_desc) *out_desc = (t->var.flags & VAR_ARRAY) ? t->var.value.arr : nullptr;
  return var->value.s.arr->data + t->offset;
}

// On success *out_var is a temporary holding n elements and a reference to def. Without zero the
// caller must fill in the data before the temporary is released, since leftover bytes would be
// taken for strings and heap ids.
char *KWO_MakeTempStructVectorErrstate(KWO_STRUCTDEF *def, KWO_MEMINT n, KWO_VARIABLE **out_var, int zero,
                                       int action, KWO_MSG_ERRSTATE *errstate) {
  KWO_VARIABLE *v = KWO_GettmpErrstate(action, errstate);
  if (!v) return nullptr;
  KWO_MEMINT dims[1] = {n};
  v->type = TYP_STRUCT;
  KWO_ARRAY *a = KWO_MakeArrayErrstate(1, dims, v, def->length, 0, action, errstate);
  if (!a) {
    // The half-made temporary is given back quietly, so that the error reported is the one from
    // making the array.
    KWO_DeltmpErrstate(v, MSG_SUPPRESS, nullptr);
    *out_var = nullptr;
    return nullptr;
  }
  v->type = TYP_STRUCT;
  v->flags |= VAR_STRUCT | VAR_ARRAY;
  v->value.s.sdef = def;
  KWO_StructDefAddRef(def);
  def->flags |= KWO_SDEF_USED;
  // Zero bytes are a valid empty value for owned fields too: heap id 0 is a null reference and a
  // zeroed string has no text.
  if (zero) memset(a->data, 0, (size_t)a->arr_len);
  *out_var = v;
  return reinterpret_cast<char *>(a->data);
}

char *KWO_MakeTempStruct(KWO_STRUCTDEF *def, int n_dims, KWO_MEMINT *dims, KWO_VARIABLE **out_var, int zero) {
  KWO_MEMINT one = 1;
  // Without dims the result is a single element, whatever n_dims says.
  if (!dims) {
    n_dims = 1;
    dims = &one;
  }
  KWO_VARIABLE *v = KWO_Gettmp();
  v->type = TYP_STRUCT;
  KWO_ARRAY *a = KWO_MakeArray(n_dims, dims, v, def->length);
  v->type = TYP_STRUCT;
  v->flags |= VAR_STRUCT | VAR_ARRAY;
  v->value.s.sdef = def;
  // The temporary's own reference, needed so that an anonymous definition lives as long as the
  // value.
  KWO_StructDefAddRef(def);
  def->flags |= KWO_SDEF_USED;
  if (zero) memset(a->data, 0, (size_t)a->arr_len);
  *out_var = v;
  return reinterpret_cast<char *>(a->data);
}

char *KWO_MakeTempStructVector(KWO_STRUCTDEF *def, KWO_MEMINT n, KWO_VARIABLE **out_var, int zero) {
  return KWO_MakeTempStruct(def, 1, &n, out_var, zero);
}

// Makes a system variable a one-element structure over memory that already exists. Without tagdefs
// the definition must be known under the variable's name; if it is not, the variable stays
// unchanged.
void KWO_SysvarMakeStruct(KWO_SYSVAR *rec, KWO_TAGDEF *tagdefs, UCHAR def_flags, int action) {
  KWO_STRUCTDEF *def;
  if (tagdefs)
    def = KWO_MakeStructInternal(rec->name->name, def_flags, tagdefs, action);
  else
    def = tree_lookup(rec->name);
  if (!def) return;
  // The value's descriptor points at the system variable's static data.
  auto *a = static_cast<KWO_ARRAY *>(KWO_MemAllocPermErrstate((KWO_MEMINT)sizeof(KWO_ARRAY),
                                                               "system variable structure", action, nullptr));
  if (!a) return;
  memset(a, 0, sizeof(*a));
  a->elt_len = def->length;
  a->arr_len = def->length;
  a->n_elts = 1;
  a->n_dim = 1;
  for (int k = 0; k < KWO_MAX_ARRAY_DIM; k++) a->dim[k] = 1;
  a->flags = KWO_A_NO_GUARD;
  a->data = static_cast<UCHAR *>(rec->data);
  memcpy(a->guard, "DRRADRRA", 8);
  rec->variable.type = TYP_STRUCT;
  // Only VAR_CONSTANT survives from the old flags. VAR_DYNAMIC stays clear, because the data is
  // static and the descriptor permanent, so neither is the variable's to free.
  rec->variable.flags = (UCHAR)((rec->variable.flags & VAR_CONSTANT) | VAR_STRUCT | VAR_ARRAY);
  rec->variable.value.s.arr = a;
  // No reference is taken: the definition was made or found by name, and named ones are not
  // counted.
  rec->variable.value.s.sdef = def;
  def->flags |= KWO_SDEF_USED;
}

// Compares what matters for copying bytes: offsets, types and element counts, going down into
// nested structures. Names are ignored, and so is the shape of arrays: a tag of 2 by 3 matches one
// of 6.
int KWO_StructDefsMatch(KWO_STRUCTDEF *a, KWO_STRUCTDEF *b) {
  if (a == b) return 1;
  if (!a || !b || a->ntags != b->ntags) return 0;
  for (int i = 0; i < a->ntags; i++) {
    const KWO_STRUCTDEF_TAG *p = &a->tags[i], *q = &b->tags[i];
    if (p->offset != q->offset || p->var.type != q->var.type || tag_n_elts(p) != tag_n_elts(q)) return 0;
    if (p->var.type == TYP_STRUCT && !KWO_StructDefsMatch(p->var.value.s.sdef, q->var.value.s.sdef)) return 0;
  }
  return 1;
}

int KWO_StructDefRelease(KWO_STRUCTDEF *def, int action, KWO_MSG_ERRSTATE *errstate) {
  // Anonymous definitions nest as deep as the values built from them
  // ({a: {a: ...}} a hundred thousand levels down): the ones whose last
  // reference goes are freed from a list, not by recursion.
  auto last_reference = [](KWO_STRUCTDEF *d) {
    // The order of the tests matters: the count is lowered only for anonymous definitions that may
    // be released, so asking this twice would drop two references.
    return d && !d->id && !(d->flags & KWO_SDEF_NO_RELEASE) && --d->rcount <= 0;
  };
  if (!last_reference(def)) return 1;
  int ok = 1;
  std::vector<KWO_STRUCTDEF *> dying{def};
  while (!dying.empty()) {
    KWO_STRUCTDEF *d = dying.back();
    dying.pop_back();
    for (int i = 0; i < d->ntags; i++) {
      KWO_STRUCTDEF_TAG *t = &d->tags[i];
      // One reference is dropped per structure tag. A definition used by two tags with a count of
      // 2 goes to 1 at the first and to 0 at the second, so it is listed once.
      if (t->var.type == TYP_STRUCT && last_reference(t->var.value.s.sdef)) dying.push_back(t->var.value.s.sdef);
    }
    if (d->extra_descriptors) KWO_MemFree(d->extra_descriptors);
    kwo_struct::g_defs_freed++;
    // d's tags and descriptors are in this block, so its nested definitions have to be listed
    // before this point. A failed free is remembered and the loop goes on, so one failure does not
    // strand the rest.
    if (!KWO_MemFreeErrstate(d, "freeing anonymous structure definition")) ok = 0;
  }
  if (!ok) KWO_MessageThrowErrstate(action, errstate);
  return ok;
}

// ---- ownership operations over n consecutive elements ----

// Whether elements of a definition may hold heap references; a definition
// not laid out yet is walked.
static bool holds_heap_refs(const KWO_STRUCTDEF *def) { return !def->align || def->contains_heap; }

// Counts up each reference in the elements, including those in nested structures and arrays.
// Strings are left alone; KWO_StructDataDupStrings deals with them.
void KWO_StructDataIncrRef(KWO_STRUCTDEF *def, UCHAR *data, KWO_MEMINT n) {
  if (!holds_heap_refs(def)) return;
  for (KWO_MEMINT e = 0; e < n; e++, data += def->length)
    for (int i = 0; i < def->ntags; i++) {
      KWO_STRUCTDEF_TAG *t = &def->tags[i];
      if (t->var.type == TYP_POINTER || t->var.type == TYP_OBJREF)
        KWO_HeapIncrRefCount(reinterpret_cast<KWO_HVID *>(data + t->offset), tag_n_elts(t));
      else if (t->var.type == TYP_STRUCT)
        KWO_StructDataIncrRef(t->var.value.s.sdef, data + t->offset, tag_n_elts(t));
    }
}

// The exact mirror of KWO_StructDataIncrRef: both must visit the same tags or counts drift. The
// ids stay in the data, so the caller has to overwrite or discard them afterwards.
void KWO_StructDataDecrRef(KWO_STRUCTDEF *def, UCHAR *data, KWO_MEMINT n) {
  if (!holds_heap_refs(def)) return;
  for (KWO_MEMINT e = 0; e < n; e++, data += def->length)
    for (int i = 0; i < def->ntags; i++) {
      KWO_STRUCTDEF_TAG *t = &def->tags[i];
      if (t->var.type == TYP_POINTER || t->var.type == TYP_OBJREF)
        KWO_HeapDecrRefCount(reinterpret_cast<KWO_HVID *>(data + t->offset), tag_n_elts(t));
      else if (t->var.type == TYP_STRUCT)
        KWO_StructDataDecrRef(t->var.value.s.sdef, data + t->offset, tag_n_elts(t));
    }
}

// Frees the texts only; heap references need KWO_StructDataDecrRef. Errors are held back for each
// tag so that the remaining strings are still freed, and one message is raised at the end.
int KWO_StructDataFreeStrings(KWO_STRUCTDEF *def, UCHAR *data, KWO_MEMINT n, int action,
                              KWO_MSG_ERRSTATE *errstate) {
  if (!def->contains_dynamic) return 1;
  int ok = 1;
  for (KWO_MEMINT e = 0; e < n; e++, data += def->length)
    for (int i = 0; i < def->ntags; i++) {
      KWO_STRUCTDEF_TAG *t = &def->tags[i];
      if (t->var.type == TYP_STRING) {
        if (!KWO_StrDeleteErrstate(reinterpret_cast<KWO_STRING *>(data + t->offset), tag_n_elts(t), MSG_SUPPRESS,
                                   errstate))
          ok = 0;
      } else if (t->var.type == TYP_STRUCT) {
        if (!KWO_StructDataFreeStrings(t->var.value.s.sdef, data + t->offset, tag_n_elts(t), MSG_SUPPRESS,
                                       errstate))
          ok = 0;
      }
    }
  if (!ok) KWO_MessageThrowErrstate(action, errstate);
  return ok;
}

namespace {

// Bytes the texts of every string of n elements take when duplicated.
KWO_UMEMINT struct_text_footprint(KWO_STRUCTDEF *def, UCHAR *data, KWO_MEMINT n) {
  KWO_UMEMINT total = 0;
  if (!def->contains_dynamic) return 0;
  for (KWO_MEMINT e = 0; e < n; e++, data += def->length)
    for (int i = 0; i < def->ntags; i++) {
      KWO_STRUCTDEF_TAG *t = &def->tags[i];
      KWO_MEMINT k = tag_n_elts(t);
      // The string records themselves are subtracted, since the caller already counts them in n
      // times the element length; what is left is the text.
      if (t->var.type == TYP_STRING)
        total += KWO_StrArrayFootprint(reinterpret_cast<KWO_STRING *>(data + t->offset), k) -
                 (KWO_UMEMINT)k * sizeof(KWO_STRING);
      else if (t->var.type == TYP_STRUCT)
        total += struct_text_footprint(t->var.value.s.sdef, data + t->offset, k);
    }
  return total;
}

// Gives every string of n elements its own text. After a failed allocation
// (failed set, its message in err) the strings not yet duplicated are emptied
// instead: they still share the source's texts and must not be freed twice.
void dup_or_forget(KWO_STRUCTDEF *def, UCHAR *data, KWO_MEMINT n, bool &failed, KWO_MSG_ERRSTATE *err) {
  if (!def->contains_dynamic) return;
  for (KWO_MEMINT e = 0; e < n; e++, data += def->length)
    for (int i = 0; i < def->ntags; i++) {
      KWO_STRUCTDEF_TAG *t = &def->tags[i];
      KWO_MEMINT k = tag_n_elts(t);
      if (t->var.type == TYP_STRING) {
        auto *str = reinterpret_cast<KWO_STRING *>(data + t->offset);
        // failed is shared by all levels of the recursion, so once one allocation fails, every
        // string visited later is emptied, in nested structures too.
        if (failed)
          for (KWO_MEMINT j = 0; j < k; j++) str[j] = KWO_STRING{0, 0, nullptr};
        else if (!KWO_StrDupErrstate(str, k, nullptr, MSG_SUPPRESS, err))
          failed = true;
      } else if (t->var.type == TYP_STRUCT) {
        dup_or_forget(t->var.value.s.sdef, data + t->offset, k, failed, err);
      }
    }
}

}  // namespace

// To be called after a bytewise copy, when the new elements still point at the source's texts. It
// returns with separate texts, or raises an error with the data in a state that can be released.
void KWO_StructDataDupStrings(KWO_STRUCTDEF *def, UCHAR *data, KWO_MEMINT n) {
  if (!def->contains_dynamic) return;
  KWO_MSG_ERRSTATE err;
  bool failed = false;
  // The elements and all their texts are held against one block of that
  // size first, as string arrays are (KWO_StrDupErrstate).
  if (n > 1 && !KWO_MemRoomFor((KWO_UMEMINT)n * (KWO_UMEMINT)def->length + struct_text_footprint(def, data, n))) {
    // The walk below still has to run after this: with failed set it empties all the strings, so
    // that no element keeps a text owned by the source.
    failed = true;
    KWO_MessageSyscode2(KWO_M_CNTGETMEM, KWO_MSG_SYSCODE_ERRNO, ENOMEM, MSG_SUPPRESS, &err, "to duplicate string");
  }
  dup_or_forget(def, data, n, failed, &err);
  // Raised only after the walk, because the jump does not come back to tidy up the data.
  if (failed) KWO_MessageThrowErrstate(MSG_LONGJMP, &err);
}

// Copies n elements over initialised ones, releasing what dst owned and giving it its own strings
// and references. An undefined type, a code above 15 or a count of 0 or less does nothing.
void KWO_DataCopyOwned(UCHAR *dst, UCHAR *src, KWO_VARIABLE *type_var, KWO_MEMINT n) {
  int type = type_var->type;
  if (type == 0 || type > 15 || n <= 0) return;
  if (type == TYP_STRING) {
    auto *d = reinterpret_cast<KWO_STRING *>(dst);
    KWO_StrDelete(d, n);
    memmove(dst, src, sizeof(KWO_STRING) * (size_t)n);
    KWO_StrDup(d, n);
  } else if (type == TYP_STRUCT) {
    KWO_STRUCTDEF *def = type_var->value.s.sdef;
    kwo_heap::StoreHold hold;
    // New references are counted before old ones are dropped. If both sides hold the same id with
    // a count of 1, it goes to 2 and back to 1; the other way round it would reach 0 and the
    // variable would be freed.
    KWO_StructDataIncrRef(def, src, n);
    KWO_StructDataDecrRef(def, dst, n);
    // Strings are handled one element at a time: free the old texts, copy the bytes, then
    // duplicate, since after the copy both elements point at the same text.
    for (KWO_MEMINT e = 0; e < n; e++) {
      UCHAR *de = dst + e * def->length, *se = src + e * def->length;
      KWO_StructDataFreeStrings(def, de, 1, MSG_LONGJMP, nullptr);
      memmove(de, se, (size_t)def->length);
      KWO_StructDataDupStrings(def, de, 1);
    }
  } else if (type == TYP_POINTER || type == TYP_OBJREF) {
    kwo_heap::StoreHold hold;
    KWO_HeapIncrRefCount(reinterpret_cast<KWO_HVID *>(src), n);
    KWO_HeapDecrRefCount(reinterpret_cast<KWO_HVID *>(dst), n);
    memmove(dst, src, sizeof(KWO_HVID) * (size_t)n);
  } else {
    // Plain numbers own nothing, so their bytes are enough.
    memmove(dst, src, (size_t)(KWO_TypeSizeFunc((unsigned)type) * n));
  }
}

// Stores one structure element into slot, which must hold valid data. With src null, value must
// have exactly one element; otherwise src points at the element to take and value is used for its
// definition and its name in messages.
void KWO_StructAssignElement(KWO_VARIABLE *value, KWO_VARIABLE *target_var, UCHAR *slot, UCHAR *src) {
  KWO_STRUCTDEF *td = target_var->value.s.sdef;
  KWO_STRUCTDEF *vd = value->type == TYP_STRUCT ? value->value.s.sdef : nullptr;
  // The first name is copied into a std::string, which keeps it whole should the second
  // KWO_VarName call reuse the same buffer.
  if (!vd || !KWO_StructDefsMatch(td, vd))
    KWO_Message(KWO_M_CONF_STRUCT, MSG_LONGJMP, std::string(KWO_VarName(target_var)).c_str(), KWO_VarName(value));
  if (!src) {
    if (value->value.s.arr->n_elts != 1) KWO_MessageVE_NOTSCALAR(value, MSG_LONGJMP);
    src = value->value.s.arr->data;
  }
  kwo_heap::StoreHold hold;
  // td's offsets serve for src as well, because the definitions match. Counting up first keeps a
  // variable alive that both the old and the new element refer to.
  KWO_StructDataIncrRef(td, src, 1);
  KWO_StructDataDecrRef(td, slot, 1);
  KWO_StructDataFreeStrings(td, slot, 1, MSG_LONGJMP, nullptr);
  memmove(slot, src, (size_t)td->length);
  KWO_StructDataDupStrings(td, slot, 1);
}

// The id is left null for the caller to fill in, and the flag is what makes is_stub recognise the
// record. The memory is permanent, so dropping a stub from the tree frees nothing.
void *KWO_StructStubAlloc(int action) {
  auto *s = static_cast<KWO_STRUCT_STUB *>(
      KWO_MemAllocPermErrstate((KWO_MEMINT)sizeof(KWO_STRUCT_STUB), "loadable module structure stub", action, nullptr));
  if (s) {
    s->id = nullptr;
    s->flags = KWO_SDEF_STUB;
  }
  return s;
}

// Returns the raw record, which may be a stub: unlike tree_lookup, this does not load a module.
void *KWO_StructTreeGet(KWO_IDENT *id) {
  auto it = tree().find(id);
  return it == tree().end() ? nullptr : it->second;
}

// The old record is handed back and not freed, so the caller decides what becomes of it. It is
// null for a new name.
void *KWO_StructTreeStore(KWO_IDENT *id, void *rec) {
  void *&slot = tree()[id];
  void *old = slot;
  slot = rec;
  return old;
}

// Drops the session's definitions. Permanent ones stay; stubs and the definitions that replaced
// them stay only with keep_modules. Pointers to a dropped definition are invalid afterwards, so
// values built on it must be gone by then.
void KWO_StructDefsResetSession(int keep_modules) {
  auto &t = tree();
  // Class records of names without a structure go with the class reset.
  if (KWO_RBtreeObjects)
    KWO_RBtreeTraverse_ID(KWO_RBtreeObjects, &t, [](KWO_IDENT *key, void *value, void *user) -> int {
      auto *tr = static_cast<decltype(&tree())>(user);
      auto it = tr->find(key);
      if (value && (it == tr->end() || !it->second)) static_cast<KWO_OBJDEF *>(value)->flags |= KWO_OBJDEF_DISCARD;
      return 1;
    });
  for (auto it = t.begin(); it != t.end();) {
    void *p = it->second;
    bool keep;
    if (!p) {
      keep = false;
    } else if (is_stub(p)) {
      keep = keep_modules != 0;
    } else {
      auto *d = static_cast<KWO_STRUCTDEF *>(p);
      keep = (d->flags & KWO_SDEF_PERMANENT) ||
             (keep_modules && (d->flags & (KWO_SDEF_STUB | KWO_SDEF_REPLACED_STUB)));
      if (!keep) {
        // The class record is marked while d can still be read; it is discarded later by the class
        // reset.
        if (d->object) d->object->flags |= KWO_OBJDEF_DISCARD;
        // Descriptors in the definition's own block go with it; only those allocated separately
        // need freeing.
        if (d->extra_descriptors) KWO_MemFree(d->extra_descriptors);
        kwo_struct::g_defs_freed++;
        KWO_MemFree(d);
      }
    }
    // erase returns the next valid iterator, so the loop advances in just one of the two branches.
    if (keep)
      ++it;
    else
      it = t.erase(it);
  }
}

}  // extern "C"
