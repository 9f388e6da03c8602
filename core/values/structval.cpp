// Structure values: building structures from values (literals, CREATE_STRUCT,
// _EXTRA), relaxed assignment, the routines N_TAGS, TAG_NAMES, STRUCT_ASSIGN,
// STRUCT_HIDE and CREATE_STRUCT, and the HELP listing of structures.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "kwo/heap.h"
#include "kwo/objects.h"
#include "kwo/operators.h"
#include "kwo/registry.h"
#include "kwo/strings.h"
#include "kwo/structs.h"
#include "kwo/values.h"
#include "runtime/depth_guard.h"
#include "runtime/longjump.h"
#include "kwo/compiler.h"
#include "kwo/exec.h"
#include "kwo/heap.h"
#include "kwo/interp.h"
#include "kwo/msgcodes.h"
#include "kwo/registry.h"
#include "kwo/runtime.h"
#include "values/struct_internal.h"
#include "objects/heap_fast.h"

using namespace kwo_struct;

namespace {

// Size in bytes of one block that holds the definition header, its tag records and, after them,
// ndesc array descriptors. With ndesc 0 the result is also the offset at which the descriptors
// start: for 3 tags and 2 arrays, block_size(3, 2) is allocated and the first descriptor sits at
// block_size(3, 0). Both calls must use the same tag count.
KWO_MEMINT block_size(int ntags, int ndesc) {
  // A definition without tags still reserves room for one tag record.
  return (KWO_MEMINT)offsetof(KWO_STRUCTDEF, tags) + (KWO_MEMINT)sizeof(KWO_STRUCTDEF_TAG) * (ntags ? ntags : 1) +
         (KWO_MEMINT)sizeof(KWO_ARRAY) * ndesc;
}

bool is_anon_struct(KWO_VARIABLE *v) { return v->type == TYP_STRUCT && !v->value.s.sdef->id; }

// Rejects an undefined value or a file variable. Both errors are raised with MSG_LONGJMP, so code
// after a call can rely on a defined value held in memory.
void check_value(KWO_VARIABLE *v) {
  if (v->type == TYP_UNDEFINED) KWO_MessageVE_UNDEFVAR(v, MSG_LONGJMP);
  if (v->flags & VAR_FILE) KWO_MessageVE_NOFILE(v, MSG_LONGJMP);
}

// Fills the tags of an empty definition from values; descriptors go to desc.
void fill_tags(KWO_STRUCTDEF *def, KWO_VARIABLE *values[], KWO_IDENT *names[], int n, KWO_ARRAY *desc) {
  // The names, the values and the tags run in parallel, so def must have room for n tags and desc
  // for as many descriptors as count_arrays reports for the same values.
  for (int i = 0; i < n; i++) {
    KWO_STRUCTDEF_TAG *t = &def->tags[i];
    KWO_VARIABLE *v = values[i];
    t->id = names[i];
    t->var.type = v->type;
    // These two bits describe how the value is held, not what the tag looks like, so they must not
    // become part of the definition. Others, such as the boolean and array bits, are kept.
    t->var.flags = (UCHAR)(v->flags & ~(VAR_CONSTANT | VAR_TEMPORARY));
    t->var.flags2 = 0;
    if (v->flags & VAR_ARRAY) {
      *desc = *v->value.arr;
      // The struct copy above took over the value's dimensions along with its data pointer and
      // callback. The descriptor serves only as a shape here, so the links to the value's own
      // memory are cut; otherwise the definition would point at data it does not own.
      desc->data = nullptr;
      desc->flags = 0;
      desc->free_cb = nullptr;
      desc->cb_arg = 0;
      // Takes the next descriptor slot; scalar values use none, so the slot index lags behind i.
      t->var.value.arr = desc++;
      // A nested structure needs its definition beside the array descriptor. The tag keeps that
      // definition in use with a reference of its own, which outlasts the value it came from.
      if (v->type == TYP_STRUCT) {
        t->var.value.s.sdef = v->value.s.sdef;
        KWO_StructDefAddRef(v->value.s.sdef);
      }
    } else {
      // A scalar tag keeps type and flags only. Its data is stored later, by whoever fills the
      // structure.
      memset(&t->var.value, 0, sizeof t->var.value);
    }
  }
  // The layout comes last because it depends on the type and shape of every tag. The callers read
  // the tag offsets and the length only after this.
  KWO_StructDefLayout(def, 1);
}

// Number of descriptors fill_tags will consume. The test must stay the same as the one there, or
// the descriptor block would be too short.
int count_arrays(KWO_VARIABLE *values[], int n) {
  int k = 0;
  for (int i = 0; i < n; i++)
    if (values[i]->flags & VAR_ARRAY) k++;
  return k;
}

// Releases a temporary and leaves null and ordinary variables alone, so a caller can pass its
// values without checking them first.
void free_if_temp(KWO_VARIABLE *v) {
  if (v && (v->flags & VAR_TEMPORARY)) KWO_Deltmp(v);
}

// A boolean is a byte with an extra flag, so comparing types alone cannot tell it from a plain
// byte.
bool is_boolean(const KWO_VARIABLE *v) { return v->type == TYP_BYTE && (v->flags & VAR_BOOLEAN); }

// The truth of n values of a simple type into a boolean tag: 1 for a
// non-zero number or a non-empty string.
void store_truth(const UCHAR *src, UCHAR *dst, KWO_MEMINT n, int type) {
  KWO_MEMINT size = KWO_TypeSizeFunc((unsigned)type);
  for (KWO_MEMINT k = 0; k < n; k++) {
    const UCHAR *p = src + k * size;
    bool on;
    if (type == TYP_STRING) {
      // Only the length counts: the string "0" is true, since it has one character.
      on = reinterpret_cast<const KWO_STRING *>(p)->slen != 0;
    } else {
      // Double complex is wide enough to keep what a direct conversion to a byte could lose: 0.5
      // and 256 stay non-zero, and so does a complex number whose real part is 0 and whose
      // imaginary part is 1.
      KWO_DCOMPLEX c;
      KWO_ConvertRun(p, &c, 1, type, TYP_DCOMPLEX, KWO_CONVERT_NORMAL);
      on = c.r != 0 || c.i != 0;
    }
    dst[k] = on ? 1 : 0;
  }
}



// A class literal {NAME, INHERITS SUPER, tag:value, ...}: the first item names
// the class; the k-th INHERITS stands for all tags of the k-th superclass of
// the class record, entering with zero data.
KWO_VARIABLE *class_literal(KWO_VARIABLE *values[], int n_items, KWO_IDENT *name_ident, KWO_IDENT *items[],
                            int n_values) {
  // The first item gives the class name unless it is null or the INHERITS marker; then the name
  // passed separately is used. With neither there is no class to build.
  KWO_IDENT *cname = (n_items > 0 && items[0] && items[0] != KWO_STRUCT_LITERAL_INHERITS) ? items[0] : name_ident;
  if (!cname) KWO_Message(KWO_M_OBJ_BADCLASS, MSG_LONGJMP, "");
  KWO_OBJDEF *cls = KWO_ObjInsertDef(cname, 0, nullptr, 0, MSG_RET);
  // Without a record the structure must already exist: defining it on
  // demand would run this literal again.
  if (!cls && tree_lookup(cname)) cls = KWO_ObjRuntimeDefine(cname)->object;
  if (!cls) KWO_Message(KWO_M_OBJ_BADCLASS, MSG_LONGJMP, cname->name);
  // Superclasses that have no structure yet, or one not tied to a class record, are defined now,
  // from the last to the first. The tag loop below reads their definitions and raises an error for
  // one that is still unusable.
  for (int k = cls->n_super - 1; k >= 0; k--) {
    KWO_STRUCTDEF *sd = tree_lookup(cls->supers[k]);
    if (!sd || !sd->object) KWO_ObjRuntimeDefine(cls->supers[k]);
  }
  std::vector<KWO_IDENT *> names;
  std::vector<KWO_VARIABLE *> vals;
  std::vector<int> user_tag;  // tag index of each given value
  int n_inherits = 0, v = 0;
  for (int i = 1; i < n_items; i++) {
    // Expands one INHERITS into the tags of the next superclass. For {A, INHERITS B, X:1}, where B
    // has two tags, names becomes B's two tags followed by X, and user_tag holds just 2, the place
    // of X.
    if (items[i] == KWO_STRUCT_LITERAL_INHERITS) {
      if (n_inherits >= cls->n_super) KWO_Message(KWO_M_OBJ_BADCLASS, MSG_LONGJMP, "INHERITS");
      KWO_IDENT *sup = cls->supers[n_inherits++];
      KWO_STRUCTDEF *sd = tree_lookup(sup);
      if (!sd) KWO_Message(KWO_M_STRUC_UNDEF, MSG_LONGJMP, sup->name);
      if (!sd->object) KWO_Message(KWO_M_OBJ_BADCLASS, MSG_LONGJMP, sup->name);
      for (int j = 0; j < sd->ntags; j++) {
        names.push_back(sd->tags[j].id);
        // The tag's own cell stands in as the value. It carries type and shape but no instance
        // data, which is enough because the build below is called with fill 0 and never reads data
        // from it.
        vals.push_back(&sd->tags[j].var);
      }
      continue;
    }
    if (v >= n_values) break;
    // Recorded before the push, so it is the index the new name is about to get.
    user_tag.push_back((int)names.size());
    names.push_back(items[i]);
    vals.push_back(values[v++]);
  }
  // A tag given in the literal may not repeat an inherited one, and two superclasses may not share
  // one: the check runs over the expanded list.
  int dup = KWO_StructTagsCheckDup(names.data(), (int)names.size());
  if (dup) KWO_Message(KWO_M_STRUC_CONFT, MSG_LONGJMP, names[(size_t)dup]->name);
  int n = (int)names.size();
  // Only the structure is made here. With fill 0 the build stores nothing and frees nothing, so
  // the given values stay intact for the loop below.
  KWO_VARIABLE *r = KWO_StructBuildFromValues(vals.data(), n, cname, names.data(), n, 1, 0);
  KWO_STRUCTDEF *def = r->value.s.sdef;
  // Ties the structure to its class record, unless a definition that already existed has one.
  if (!def->object) def->object = cls;
  UCHAR *data = r->value.s.arr->data;
  const char *sname = def_name(def);
  for (size_t i = 0; i < user_tag.size(); i++) {
    KWO_STRUCTDEF_TAG *t = &def->tags[user_tag[i]];
    // Given values were collected in order, so values[i] belongs to the tag at user_tag[i].
    // Inherited tags are not written.
    KWO_SysvarAssign(&t->var, data + t->offset, values[i], sname, nullptr, 1);
  }
  for (int i = 0; i < n_values; i++) free_if_temp(values[i]);
  return r;
}

}  // namespace

extern "C" {

// Returns the index of the later of two equal names, or 0 when there are none. Zero is free for
// that because the first name can never be the later one: A, B, A gives 2. Callers use the result
// both as a flag and as the index of the name to report.
int KWO_StructTagsCheckDup(KWO_IDENT *names[], int n) {
  bool lower = false;
  // Identifiers in upper case are compared by address, which relies on equal names sharing one
  // identifier. A single lower case letter anywhere in the list switches the whole check to
  // comparing text without regard to case, so that "Ab" and "AB" count as duplicates.
  for (int i = 0; i < n && !lower; i++)
    for (const char *p = names[i]->name; *p; p++)
      if (islower((unsigned char)*p)) {
        lower = true;
        break;
      }
  for (int i = 1; i < n; i++)
    for (int j = 0; j < i; j++) {
      bool same = lower ? strcasecmp(names[i]->name, names[j]->name) == 0 : names[i] == names[j];
      if (same) return i;
    }
  return 0;
}

// Finds the first entry in [first, end) that agrees with id over the shorter of the two lengths,
// so either one may be an abbreviation of the other: NA finds NAME, and NAME finds NA. The
// comparison is case-sensitive, null entries are skipped, and -1 means no match. Where several
// entries fit, the order of the list decides.
int KWO_IdentFindInList(KWO_IDENT *id, KWO_IDENT *list[], int first, int end) {
  for (int i = first; i < end; i++) {
    if (!list[i]) continue;
    int n = id->len < list[i]->len ? id->len : list[i]->len;
    if (strncmp(id->name, list[i]->name, (size_t)n) == 0) return i;
  }
  return -1;
}

// Makes a one-element temporary structure from n values, under a name or anonymously. A known name
// makes the values conform to its definition, while a new name needs values and a non-zero create.
// With fill the values are also stored and the temporaries from index n_owned_limit onwards are
// freed; without it the caller does both. The names may be null only where an existing definition
// that already has a layout supplies them.
KWO_VARIABLE *KWO_StructBuildFromValues(KWO_VARIABLE *values[], int n, KWO_IDENT *name_ident, KWO_IDENT *names[],
                                        int n_owned_limit, int create, int fill) {
  KWO_STRUCTDEF *def = nullptr;
  if (name_ident) {
    def = tree_lookup(name_ident);
    if (def) {
      // A name without values asks for an instance of what is already defined, so a definition
      // that has no layout yet is an error.
      if (n == 0) {
        if (def->length == 0) KWO_Message(KWO_M_STRUC_UNDEF, MSG_LONGJMP, name_ident->name);
      } else {
        if (n != def->ntags) KWO_Message(KWO_M_STRUC_CONFD, MSG_LONGJMP, name_ident->name);
        if (def->length) {
          for (int i = 0; i < n; i++) {
            // Tags are matched by position: name i must be the very identifier of tag i, so the
            // same tags in another order are refused.
            if (names && names[i] != def->tags[i].id)
              KWO_Message(KWO_M_STRUC_CONFT, MSG_LONGJMP, def->tags[i].id->name);
            check_value(values[i]);
            if (!KWO_VarShapesMatch(values[i], &def->tags[i].var, name_ident->name, 0))
              KWO_Message(KWO_M_CONF_STRUCT, MSG_LONGJMP, KWO_VarName(values[i]), name_ident->name);
          }
        }
      }
    } else if (n > 0) {
      // The values are checked before the definition is created, so a bad value does not leave an
      // empty definition behind under that name. A named definition may not contain an anonymous
      // structure.
      for (int i = 0; i < n; i++) {
        check_value(values[i]);
        if (is_anon_struct(values[i])) KWO_Message(KWO_M_NOANON_STRUCT, MSG_LONGJMP);
      }
      if (!create) KWO_Message(KWO_M_STRUC_UNDEF, MSG_LONGJMP, name_ident->name);
      def = KWO_StructDefFindOrCreate(name_ident, n);
    } else {
      // Neither known nor described by values: the name has to be resolved to a definition, and
      // one without a layout is of no use here.
      def = KWO_StructDefResolve(name_ident);
      if (!def->length) KWO_Message(KWO_M_STRUC_UNDEF, MSG_LONGJMP, name_ident->name);
    }
    // Reached both by a definition just created and by one that existed without a layout.
    if (def->length == 0 && n > 0) {
      // An empty named definition takes its layout from the values.
      int nd = count_arrays(values, n);
      KWO_ARRAY *desc = nullptr;
      if (nd) {
        KWO_MEMINT sz = (KWO_MEMINT)sizeof(KWO_ARRAY) * nd;
        // The descriptors must live as long as the definition, so a permanent one gets permanent
        // memory. For others the block is recorded in extra_descriptors, as it is separate from
        // the definition's own block.
        desc = static_cast<KWO_ARRAY *>((def->flags & KWO_SDEF_PERMANENT)
                                            ? KWO_MemAllocPermErrstate(sz, "structure definition", MSG_LONGJMP, nullptr)
                                            : KWO_MemAllocErrstate(sz, "structure definition", MSG_LONGJMP, nullptr));
        if (!(def->flags & KWO_SDEF_PERMANENT)) def->extra_descriptors = desc;
      }
      fill_tags(def, values, names, n, desc);
    }
  } else {
    // Checked before anything is allocated, since a failing check does not come back here to free
    // the block.
    for (int i = 0; i < n; i++) check_value(values[i]);
    int nd = count_arrays(values, n);
    // An anonymous definition and its descriptors share one block, so there is no second
    // allocation to keep track of.
    KWO_MEMINT sz = block_size(n, nd);
    def = static_cast<KWO_STRUCTDEF *>(KWO_MemAllocErrstate(sz, "creating anonymous structure", MSG_LONGJMP, nullptr));
    // Clearing the block leaves id null, which is what marks the definition as anonymous
    // throughout this code.
    memset(def, 0, (size_t)sz);
    def->ntags = n;
    // The value made below holds the one reference of the new definition.
    def->rcount = 0;
    fill_tags(def, values, names, n,
              reinterpret_cast<KWO_ARRAY *>(reinterpret_cast<char *>(def) + block_size(n, 0)));
  }
  KWO_VARIABLE *result;
  UCHAR *data = reinterpret_cast<UCHAR *>(KWO_MakeTempStruct(def, 1, nullptr, &result, 1));
  // The tag's type and shape decide how a value is stored, so a value of another type is converted
  // to what an existing definition asks for.
  if (fill && n > 0) {
    const char *sname = def_name(def);
    for (int i = 0; i < n; i++) {
      KWO_STRUCTDEF_TAG *t = &def->tags[i];
      KWO_SysvarAssign(&t->var, data + t->offset, values[i], sname, nullptr, 1);
    }
    // Freed only after the whole loop, when no assignment needs the values any more.
    for (int i = n_owned_limit; i < n; i++) free_if_temp(values[i]);
  }
  return result;
}

// Evaluates a structure literal in one of three forms: a class literal, a name followed by bare
// values, or a list of tags with or without a name. The temporaries among the values are released
// on each of these routes, either here or in the function called.
KWO_VARIABLE *KWO_StructLiteralEval(KWO_VARIABLE *values[], int n_items, KWO_IDENT *name_ident, int class_flag,
                                    KWO_IDENT *items[], int n_values) {
  if (class_flag) return class_literal(values, n_items, name_ident, items, n_values);
  if (name_ident && n_items == 0) {
    // Resolved first because the build below runs with create 0 and must find the name already
    // defined. No values at all is allowed and gives an instance with nothing stored in it; any
    // other count must equal the number of tags.
    KWO_STRUCTDEF *def = KWO_StructDefResolve(name_ident);
    if (n_values && def->ntags != n_values) KWO_Message(KWO_M_STRUC_CONFD, MSG_LONGJMP, name_ident->name);
    // Bare values carry no tag names, so null is passed and only count and shape are compared. The
    // limit of 0 hands the release of every temporary to the build.
    return KWO_StructBuildFromValues(values, n_values, name_ident, nullptr, 0, 0, 1);
  }
  std::vector<KWO_IDENT *> names;
  for (int i = 0; i < n_items; i++) {
    // INHERITS has a meaning only in a class literal, where a class record says which superclass
    // it stands for.
    if (items[i] == KWO_STRUCT_LITERAL_INHERITS) KWO_Message(KWO_M_OBJ_BADCLASS, MSG_LONGJMP, "INHERITS");
    names.push_back(items[i]);
  }
  int dup = KWO_StructTagsCheckDup(names.data(), (int)names.size());
  if (dup) KWO_Message(KWO_M_STRUC_CONFT, MSG_LONGJMP, names[(size_t)dup]->name);
  KWO_VARIABLE *r = KWO_StructBuildFromValues(values, n_values, name_ident, names.data(), n_values, 1, 0);
  KWO_STRUCTDEF *def = r->value.s.sdef;
  UCHAR *data = r->value.s.arr->data;
  const char *sname = def_name(def);
  // The build was told not to fill, so the values are stored here. They go through the
  // definition's tags, whose types can differ from those of the values when the name existed
  // before.
  for (int i = 0; i < n_values; i++) {
    KWO_STRUCTDEF_TAG *t = &def->tags[i];
    KWO_SysvarAssign(&t->var, data + t->offset, values[i], sname, nullptr, 1);
  }
  for (int i = 0; i < n_values; i++) free_if_temp(values[i]);
  return r;
}

// Copies src into dst tag by tag, matching names and converting types where possible, with
// mismatches skipped rather than fatal by themselves. Both variables must already be structures,
// as nothing here checks that. The result is written into dst's existing data, whose definition
// and element count stay as they are.
void KWO_StructAssignRelaxed(KWO_VARIABLE *src, KWO_VARIABLE *dst, const char *src_name, int dst_must_be_named,
                             int nozero, int verbose, int action) {
  if (src->flags & VAR_FILE) KWO_MessageVE_NOFILE(src, MSG_LONGJMP);
  if (dst->flags & VAR_FILE) KWO_MessageVE_NOFILE(dst, MSG_LONGJMP);
  // With dst_must_be_named set, a temporary is refused as well as a constant, since the result
  // would be lost with it.
  if (dst_must_be_named) {
    if (dst->flags & (VAR_CONSTANT | VAR_TEMPORARY)) KWO_MessageVE_NOEXPR(dst, MSG_LONGJMP);
  } else if (dst->flags & VAR_CONSTANT) {
    KWO_MessageVE_NOCONST(dst, MSG_LONGJMP);
  }
  // Into itself the copy would change nothing, but the zeroing below would
  // wipe the source first.
  if (src->value.s.arr->data == dst->value.s.arr->data) return;
  KWO_STRUCTDEF *sd = src->value.s.sdef, *dd = dst->value.s.sdef;
  kwo::check_struct_nesting(sd);  // the copy below follows the source's nesting
  kwo_heap::StoreHold hold;
  UCHAR *sdata = src->value.s.arr->data, *ddata = dst->value.s.arr->data;
  KWO_MEMINT ns = src->value.s.arr->n_elts, ndst = dst->value.s.arr->n_elts;
  // Only elements present on both sides are copied. From 2 source elements into 5, the last 3 are
  // zeroed, or left untouched under nozero.
  KWO_MEMINT count = ns < ndst ? ns : ndst;
  // The order matters. Strings are freed while their pointers are still there, before the memset
  // wipes them. References held by the source are raised before the target's are dropped, so a
  // heap variable that both sides refer to cannot reach a count of zero in between. The extra
  // references are given back at the end.
  if (!nozero) {
    KWO_StructDataFreeStrings(dd, ddata, ndst, MSG_LONGJMP, nullptr);
    KWO_StructDataIncrRef(sd, sdata, count);
    KWO_StructDataDecrRef(dd, ddata, ndst);
    memset(ddata, 0, (size_t)(dd->length * ndst));
  }
  const char *dname = src_name ? src_name : def_name(sd);
  bool src_temp = (src->flags & VAR_TEMPORARY) != 0;
  // Recursive element copy by tag name.
  struct Copier {
    bool nozero, verbose, src_temp;
    int action;
    const char *dname;
    // Copies one element. Source tags without a counterpart are skipped, and target tags without
    // one are not touched. Messages come only when report is set.
    void copy(KWO_STRUCTDEF *sd, UCHAR *se, KWO_STRUCTDEF *dd, UCHAR *de, bool report) {
      for (int i = 0; i < sd->ntags; i++) {
        KWO_STRUCTDEF_TAG *st = &sd->tags[i];
        KWO_STRUCTDEF_TAG *dt = nullptr;
        for (int j = 0; j < dd->ntags; j++)
          if (strcasecmp(st->id->name, dd->tags[j].id->name) == 0) {
            dt = &dd->tags[j];
            break;
          }
        if (!dt) {
          if (report) KWO_Message(KWO_M_SASSIGN_NOSUCHTAG, action, dname, st->id->name);
          continue;
        }
        // The shorter side decides how much is copied: 3 source elements into a tag of 5 fill the
        // first 3 and, when reporting, announce a short source.
        KWO_MEMINT sn = tag_n_elts(st), dn = tag_n_elts(dt);
        if (report && sn < dn) KWO_Message(KWO_M_SASSIGN_SHORTSRC, action, dname, st->id->name);
        if (report && sn > dn) KWO_Message(KWO_M_SASSIGN_LONGSRC, action, dname, st->id->name);
        KWO_MEMINT n = sn < dn ? sn : dn;
        UCHAR *sp = se + st->offset, *dp = de + dt->offset;
        int stype = st->var.type, dtype = dt->var.type;
        // Under nozero the target was not cleared beforehand, so its old strings still own memory
        // and must be released before being overwritten. This covers the whole tag, not just the n
        // elements copied.
        if (nozero && dtype == TYP_STRING) KWO_StrDelete(reinterpret_cast<KWO_STRING *>(dp), dn);
        // These types are never converted from or to another type here: both sides must have the
        // same one or the tag is skipped.
        if (dtype == TYP_STRUCT || dtype == TYP_POINTER || dtype == TYP_OBJREF || stype == TYP_STRUCT) {
          if (stype != dtype) {
            if (report)
              KWO_Message(KWO_M_SASSIGN_TYPCNVERR, action, dname, st->id->name, KWO_TypeNamePlain(stype),
                          KWO_TypeNamePlain(dtype));
            continue;
          }
          if (dtype == TYP_STRUCT) {
            KWO_STRUCTDEF *ns = st->var.value.s.sdef, *ndd = dt->var.value.s.sdef;
            // Nested structures are matched by name again, each side stepping by its own length.
            // Reporting is off inside them, so only top-level mismatches are announced.
            for (KWO_MEMINT k = 0; k < n; k++) copy(ns, sp + k * ns->length, ndd, dp + k * ndd->length, false);
          } else {
            // The new references are counted before the old ones go, in case both name the same
            // heap variable. Without nozero the target's references were already dropped and
            // zeroed, so there is nothing to release.
            KWO_HeapIncrRefCount(reinterpret_cast<KWO_HVID *>(sp), n);
            if (nozero) KWO_HeapDecrRefCount(reinterpret_cast<KWO_HVID *>(dp), n);
            memcpy(dp, sp, sizeof(KWO_HVID) * (size_t)n);
          }
          continue;
        }
        // The source is about to be discarded, so its strings are moved instead of duplicated.
        // Zeroing the source is essential: otherwise freeing the temporary would release strings
        // the target now owns.
        if (stype == TYP_STRING && dtype == TYP_STRING && src_temp) {
          memcpy(dp, sp, sizeof(KWO_STRING) * (size_t)n);
          memset(sp, 0, sizeof(KWO_STRING) * (size_t)n);
          continue;
        }
        if (!KWO_TypeCanConvert(stype, dtype)) {
          if (report)
            KWO_Message(KWO_M_SASSIGN_TYPCNVERR, action, dname, st->id->name, KWO_TypeNamePlain(stype),
                        KWO_TypeNamePlain(dtype));
          continue;
        }
        // A plain conversion would store the number itself in the byte; a boolean tag must hold
        // only 0 or 1. From one boolean to another the ordinary conversion below will do.
        if (is_boolean(&dt->var) && !is_boolean(&st->var)) {
          store_truth(sp, dp, n, stype);
          continue;
        }
        KWO_ConvertRun(sp, dp, n, stype, dtype, KWO_CONVERT_NORMAL);
      }
    }
  } cp{nozero != 0, verbose != 0, src_temp, action, dname};
  // Mismatches depend on the definitions and not on the data, so reporting them for the first
  // element is enough. Each side steps by its own element length.
  for (KWO_MEMINT e = 0; e < count; e++)
    cp.copy(sd, sdata + e * sd->length, dd, ddata + e * dd->length, verbose && e == 0);
  // Gives back the references taken before the zeroing. Those copied into the target were counted
  // separately in the loop.
  if (!nozero) KWO_StructDataDecrRef(sd, sdata, count);
}

}  // extern "C"

// ---------------------------------------------------------------------------
// Routines
// ---------------------------------------------------------------------------
namespace {

// Receives the keywords of CREATE_STRUCT. The table below addresses the fields by their offsets,
// so a field and its entry must keep matching types.
struct CsKw {
  int free_required;
  int name_there;
  KWO_STRING name;
  int preserve_case;
  KWO_VARIABLE *remove;
};

// The pointer columns carry offsets into CsKw rather than addresses, which lets every call use a
// structure on its own stack. The entry with a null name ends the table.
KWO_KWDEF kCreateStructKw[] = {
    {"NAME", TYP_STRING, 1, KWO_KWF_ZERO, (int *)offsetof(CsKw, name_there), (char *)offsetof(CsKw, name)},
    {"PRESERVE_CASE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, (char *)offsetof(CsKw, preserve_case)},
    {"REMOVE", TYP_UNDEFINED, 1, KWO_KWF_INPUT_VAR | KWO_KWF_ZERO, nullptr, (char *)offsetof(CsKw, remove)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

using KwFreeGuard = KWO_KWFreeGuard;

// One tag of CREATE_STRUCT: its name and value, or a tag of a structure argument.
struct CsEntry {
  // Null for a tag given by name and value until the second pass turns name_text into an
  // identifier; a tag from a structure argument has it from the start.
  KWO_IDENT *name;
  KWO_VARIABLE *value;   // value argument, or the source tag's cell
  KWO_VARIABLE *source;  // structure argument the tag comes from, or null
  KWO_STRUCTDEF_TAG *src_tag;
  // Points into the string argument itself, or at a literal when that string is empty, so it is
  // valid only while the arguments are.
  const char *name_text;
  KWO_VARIABLE *name_arg;
};

// Works in stages: collect the tags from the arguments, turn names into identifiers, apply REMOVE,
// build the structure without data, then fill it. The fill waits until the definition exists
// because a named one may ask for types other than those of the arguments.
KWO_VARIABLE *rtn_create_struct(int argc, KWO_VARIABLE *argv[], char *argk) {
  CsKw kw;
  memset(&kw, 0, sizeof kw);
  // One slot more than argc, so the array is not empty even for a call without arguments.
  std::vector<KWO_VARIABLE *> plain((size_t)argc + 1);
  int n = KWO_KWProcessByOffset(argc, argv, argk, kCreateStructKw, plain.data(), 1, &kw);
  KwFreeGuard guard{&kw.free_required};
  KWO_IDENT *name_id = nullptr;
  // An empty NAME counts as none and gives an anonymous structure. The structure name is put in
  // upper case even with PRESERVE_CASE, which affects tag names only.
  if (kw.name_there && kw.name.slen) {
    std::string up(kw.name.s, (size_t)kw.name.slen);
    for (auto &c : up) c = (char)toupper((unsigned char)c);
    name_id = KWO_IdentHash(up.c_str(), 0, 0, MSG_LONGJMP, nullptr);
  }
  // With no positional arguments, NAME alone asks for an instance of a definition that can be
  // resolved.
  if (n == 0) {
    if (!name_id) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP, "CREATE_STRUCT");
    KWO_STRUCTDEF *def = KWO_StructDefResolve(name_id);
    KWO_VARIABLE *r;
    KWO_MakeTempStruct(def, 1, nullptr, &r, 1);
    return r;
  }
  // First pass: the tags.
  std::vector<CsEntry> tags;
  for (int i = 0; i < n; i++) {
    KWO_VARIABLE *a = plain[(size_t)i];
    // An undefined argument flagged as null adds no tags.
    if ((a->flags & VAR_NULL) && a->type == TYP_UNDEFINED) continue;
    if (a->type == TYP_STRING) {
      // A string argument with k elements names the next k arguments. For (['A', 'B'], 1, 2), n is
      // 3 and k is 2, so 0 + 2 does not exceed n - 1 and the call is accepted; without the last
      // argument n - 1 is 1 and it fails.
      KWO_MEMINT k = (a->flags & VAR_ARRAY) ? a->value.arr->n_elts : 1;
      KWO_STRING *s = (a->flags & VAR_ARRAY) ? reinterpret_cast<KWO_STRING *>(a->value.arr->data) : &a->value.str;
      if (i + k > n - 1) KWO_Message(KWO_M_WRGNUMARGS, MSG_LONGJMP, "CREATE_STRUCT");
      for (KWO_MEMINT j = 0; j < k; j++)
        tags.push_back({nullptr, plain[(size_t)(i + 1 + j)], nullptr, nullptr, s[j].slen ? s[j].s : "", a});
      // Steps over the values just taken; the loop's own increment steps over the names.
      i += (int)k;
    } else if (a->type == TYP_STRUCT) {
      if (a->value.s.arr->n_elts != 1) KWO_MessageVE_NOTSCALAR(a, MSG_LONGJMP);
      KWO_STRUCTDEF *d = a->value.s.sdef;
      // A structure argument is spread into its tags. The value is the tag's cell in the
      // definition, which gives type and shape only, so source and src_tag are kept to find the
      // data later.
      for (int t = 0; t < d->ntags; t++)
        tags.push_back({d->tags[t].id, &d->tags[t].var, a, &d->tags[t], nullptr, nullptr});
    } else {
      KWO_Message(KWO_M_STRUCTCONV, MSG_LONGJMP, "tagname to");
    }
  }
  // Second pass: tag names.
  for (auto &t : tags) {
    if (t.source) continue;
    if (!*t.name_text) KWO_Message(KWO_M_NULLSTR, MSG_LONGJMP, KWO_VarName(t.name_arg));
    t.name = KWO_StructTagIdentHash(t.name_text, kw.preserve_case ? 0 : 1);
  }
  if (kw.remove) {
    KWO_MEMINT rn;
    char *rd;
    KWO_VarGetData(kw.remove, &rn, &rd, 1);
    std::vector<KWO_LONG64> idx((size_t)rn);
    KWO_ConvertRun(rd, idx.data(), rn, kw.remove->type, TYP_LONG64, KWO_CONVERT_NORMAL);
    std::vector<bool> drop(tags.size(), false);
    // Indices count from 0 over the expanded tag list. With a tag A followed by a structure
    // holding B and C, index 1 drops B. Marking first and filtering afterwards keeps the numbering
    // steady and makes a repeated index harmless.
    for (auto x : idx) {
      if (x < 0 || x >= (KWO_LONG64)tags.size()) KWO_Message(KWO_M_TAG_ILLGL, MSG_LONGJMP, "CREATE_STRUCT", "anonymous");
      drop[(size_t)x] = true;
    }
    std::vector<CsEntry> kept;
    for (size_t i = 0; i < tags.size(); i++)
      if (!drop[i]) kept.push_back(tags[i]);
    tags.swap(kept);
    if (tags.empty()) KWO_Message(KWO_M_STRUC_CONFD, MSG_LONGJMP, "CREATE_STRUCT");
  }
  std::vector<KWO_IDENT *> names;
  std::vector<KWO_VARIABLE *> values;
  for (auto &t : tags) {
    names.push_back(t.name);
    values.push_back(t.value);
  }
  // Checked after REMOVE, so dropping one of two equal tags makes the call acceptable.
  int dup = KWO_StructTagsCheckDup(names.data(), (int)names.size());
  if (dup) KWO_Message(KWO_M_STRUC_CONFT, MSG_LONGJMP, names[(size_t)dup]->name);
  // Built with fill 0, since the cells standing for structure tags hold no instance data to store.
  KWO_VARIABLE *r =
      KWO_StructBuildFromValues(values.data(), (int)values.size(), name_id, names.data(), (int)values.size(), 1, 0);
  KWO_STRUCTDEF *def = r->value.s.sdef;
  UCHAR *data = r->value.s.arr->data;
  for (size_t i = 0; i < tags.size(); i++) {
    KWO_STRUCTDEF_TAG *dt = &def->tags[i];
    CsEntry &t = tags[i];
    // Same type and same size: the bytes can be taken over directly. A plain byte going into a
    // boolean tag is excluded, because a value such as 5 has to be reduced to 1 first.
    if (t.source && t.src_tag->var.type == dt->var.type && tag_byte_len(t.src_tag) == tag_byte_len(dt) &&
        (!is_boolean(&dt->var) || is_boolean(&t.src_tag->var))) {
      UCHAR *sp = t.source->value.s.arr->data + t.src_tag->offset;
      UCHAR *dp = data + dt->offset;
      memcpy(dp, sp, (size_t)tag_byte_len(t.src_tag));
      KWO_MEMINT k = tag_n_elts(dt);
      // The raw copy shares string memory and heap references with the source. The new structure
      // needs its own copies of the strings and its own counts, or releasing either structure
      // would harm the other.
      if (dt->var.type == TYP_STRUCT) {
        KWO_StructDataIncrRef(dt->var.value.s.sdef, dp, k);
        KWO_StructDataDupStrings(dt->var.value.s.sdef, dp, k);
      } else if (dt->var.type == TYP_STRING) {
        KWO_StrDup(reinterpret_cast<KWO_STRING *>(dp), k);
      } else if (dt->var.type == TYP_POINTER || dt->var.type == TYP_OBJREF) {
        KWO_HeapIncrRefCount(reinterpret_cast<KWO_HVID *>(dp), k);
      }
    } else if (t.source) {
      // Tag types differ from a named definition's: converted like a value.
      KWO_VARIABLE tmp = t.src_tag->var;
      if (tmp.flags & VAR_ARRAY) {
        // A local copy of the tag's descriptor, aimed at the source's data because the one in the
        // definition has no data of its own. It lends its dimensions to the temporary array made
        // next.
        KWO_ARRAY a = *tmp.value.arr;
        a.data = t.source->value.s.arr->data + t.src_tag->offset;
        KWO_VARIABLE *tv = KWO_Gettmp();
        tv->type = tmp.type;
        KWO_MakeArray(a.n_dim, a.dim, tv, a.elt_len);
        memcpy(tv->value.arr->data, a.data, (size_t)a.arr_len);
        // The strings are duplicated because the temporary is deleted below and takes its strings
        // with it; the source must keep its own.
        if (tv->type == TYP_STRING) KWO_StrDup(reinterpret_cast<KWO_STRING *>(tv->value.arr->data), a.n_elts);
        // An array of structures needs its definition set by hand, with a reference for the
        // temporary to hold.
        if (tv->type == TYP_STRUCT) {
          tv->flags |= VAR_STRUCT;
          tv->value.s.sdef = tmp.value.s.sdef;
          KWO_StructDefAddRef(tmp.value.s.sdef);
        }
        KWO_SysvarAssign(&dt->var, data + dt->offset, tv, "CREATE_STRUCT", nullptr, 1);
        KWO_Deltmp(tv);
      } else {
        KWO_VARIABLE *tv = KWO_Gettmp();
        tv->type = tmp.type;
        // A scalar tag has no descriptor, so the size of its type tells how many bytes to fetch
        // from the source.
        memcpy(&tv->value, t.source->value.s.arr->data + t.src_tag->offset, (size_t)KWO_TypeSizeFunc(tmp.type));
        if (tv->type == TYP_STRING) KWO_StrDup(&tv->value.str, 1);
        KWO_SysvarAssign(&dt->var, data + dt->offset, tv, "CREATE_STRUCT", nullptr, 1);
        KWO_Deltmp(tv);
      }
    } else {
      // A value argument is stored directly. It still belongs to the caller, so it is not freed
      // here.
      KWO_SysvarAssign(&dt->var, data + dt->offset, t.value, "CREATE_STRUCT", nullptr, 1);
    }
  }
  return r;
}

// An object reference stands for its instance data where that is visible;
// any other argument stands for itself.
KWO_VARIABLE *instance_or_self(KWO_VARIABLE *x) {
  // When the instance is hidden or cannot be found, the reference itself comes back. N_TAGS then
  // answers 0 and TAG_NAMES reports that a structure is required.
  if (x->type == TYP_OBJREF && instance_data_visible()) {
    KWO_VARIABLE *inst = object_instance(x, nullptr);
    if (inst) return inst;
  }
  return x;
}

struct NTagsKw {
  int free_required;
  int data_length;
  int length;
};
KWO_KWDEF kNTagsKw[] = {
    {"DATA_LENGTH", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, (char *)offsetof(NTagsKw, data_length)},
    {"LENGTH", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, (char *)offsetof(NTagsKw, length)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *rtn_n_tags(int argc, KWO_VARIABLE *argv[], char *argk) {
  NTagsKw kw;
  memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[2];
  KWO_KWProcessByOffset(argc, argv, argk, kNTagsKw, plain, 1, &kw);
  KwFreeGuard guard{&kw.free_required};
  KWO_VARIABLE *x = instance_or_self(plain[0]);
  KWO_LONG64 r = 0;
  if (x->type == TYP_STRUCT) {
    KWO_STRUCTDEF *d = x->value.s.sdef;
    // DATA_LENGTH takes precedence over LENGTH, and without either the number of tags is returned.
    // An argument that is not a structure gives 0, not an error.
    r = kw.data_length ? d->data_length : kw.length ? d->length : d->ntags;
  }
  return KWO_GettmpLong64(r);
}

struct TagNamesKw {
  int free_required;
  int structure_name;
};
KWO_KWDEF kTagNamesKw[] = {
    {"STRUCTURE_NAME", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, (char *)offsetof(TagNamesKw, structure_name)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

KWO_VARIABLE *rtn_tag_names(int argc, KWO_VARIABLE *argv[], char *argk) {
  TagNamesKw kw;
  memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[2];
  KWO_KWProcessByOffset(argc, argv, argk, kTagNamesKw, plain, 1, &kw);
  KwFreeGuard guard{&kw.free_required};
  KWO_VARIABLE *x = instance_or_self(plain[0]);
  if (x->type != TYP_STRUCT) KWO_MessageVE_STRUC_REQ(x, MSG_LONGJMP);
  KWO_STRUCTDEF *d = x->value.s.sdef;
  // An anonymous structure has an empty name, which lets a caller tell the two kinds apart.
  if (kw.structure_name) return KWO_StrToSTRING(d->id ? d->id->name : "");
  KWO_VARIABLE *r;
  auto *s = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, d->ntags, 0, &r));
  for (int i = 0; i < d->ntags; i++) KWO_StrFromIdent(&s[i], d->tags[i].id);
  return r;
}

struct SaKw {
  int free_required;
  int nozero;
  int verbose;
};
KWO_KWDEF kStructAssignKw[] = {
    {"NOZERO", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, (char *)offsetof(SaKw, nozero)},
    {"VERBOSE", TYP_LONG, 1, KWO_KWF_ZERO, nullptr, (char *)offsetof(SaKw, verbose)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// The first argument is the source and the second the target. Both are brought to in-memory
// structures before the relaxed assignment, which does not check their types itself.
void rtn_struct_assign(int argc, KWO_VARIABLE *argv[], char *argk) {
  SaKw kw;
  memset(&kw, 0, sizeof kw);
  KWO_VARIABLE *plain[3];
  KWO_KWProcessByOffset(argc, argv, argk, kStructAssignKw, plain, 1, &kw);
  KwFreeGuard guard{&kw.free_required};
  for (int i = 0; i < 2; i++) {
    KWO_VARIABLE *v = plain[i];
    if (v->type == TYP_OBJREF) {
      // Stricter than instance_or_self: an object whose data is hidden or absent is an error here,
      // as there would be nothing to copy from or into.
      KWO_VARIABLE *inst = instance_data_visible() ? object_instance(v, nullptr) : nullptr;
      if (!inst) KWO_Message(KWO_M_OBJ_HIDEIDATA, MSG_LONGJMP, KWO_VarName(v));
      // The instance replaces the reference in plain, so assigning to an object changes its
      // existing data in place.
      plain[i] = v = inst;
    }
    if (v->type != TYP_STRUCT) KWO_MessageVE_STRUC_REQ(v, MSG_LONGJMP);
    if (v->flags & VAR_FILE) KWO_MessageVE_NOFILE(v, MSG_LONGJMP);
  }
  // Mismatches found under VERBOSE are issued as informational messages, so the copy goes on with
  // the remaining tags.
  KWO_StructAssignRelaxed(plain[0], plain[1], def_name(plain[0]->value.s.sdef), 1, kw.nozero, kw.verbose, MSG_INFO);
}

// Marks the definitions behind heap ids as hidden. Null ids, ids without a heap variable and heap
// variables holding something else are passed over.
void hide_heap_ids(KWO_HVID *ids, KWO_MEMINT n, void *) {
  for (KWO_MEMINT i = 0; i < n; i++) {
    KWO_HEAPVAR *hv = ids[i] ? KWO_HeapVarHashFind(ids[i]) : nullptr;
    if (hv && hv->value.type == TYP_STRUCT) hv->value.value.s.sdef->flags |= KWO_SDEF_HIDDEN;
  }
}

void rtn_struct_hide(int argc, KWO_VARIABLE *argv[], char *argk) {
  for (int i = 0; i < argc; i++) {
    KWO_VARIABLE *v = argv[i];
    if (v->type == TYP_STRUCT) {
      // The flag belongs to the definition, not to this value, so it affects the listing of the
      // structure for every variable that uses it. Arguments of other types are ignored.
      v->value.s.sdef->flags |= KWO_SDEF_HIDDEN;
    } else if (v->type == TYP_POINTER || v->type == TYP_OBJREF) {
      if (v->flags & VAR_ARRAY)
        hide_heap_ids(reinterpret_cast<KWO_HVID *>(v->value.arr->data), v->value.arr->n_elts, nullptr);
      else
        hide_heap_ids(&v->value.hvid, 1, nullptr);
    }
  }
}

// ---- HELP ----

void help_def(KWO_STRUCTDEF *def, UCHAR *data, KWO_HVID heap_id, const char *prefix, const char *indent,
              KWO_HELP_OPTIONS *opt) {
  if (opt && opt->brief) {
    // An anonymous definition is named as messages and variable lines name
    // it; its address would mean nothing to the reader.
    KWO_ToutPrintf(8, "%s ", def->id ? def->id->name : "<Anonymous>");
    return;
  }
  // The object heading needs both a name and a live heap variable; a named definition whose id is
  // 0 or not found gets the plain structure heading.
  KWO_HEAPVAR *hv = (def->id && heap_id) ? KWO_HeapVarHashFind(heap_id) : nullptr;
  if (!def->id)
    KWO_ToutPrintf(12, "%s%sStructure <Anonymous>, %d tags, length=%lld, data length=%lld, refs=%d:", indent, prefix,
                   def->ntags, (long long)def->length, (long long)def->data_length, def->rcount);
  else if (hv)
    KWO_ToutPrintf(12, "%s%sObject %s, %d tags, length=%lld, data length=%lld, heap_id=%u, refcount=%d:", indent,
                   prefix, def->id->name, def->ntags, (long long)def->length, (long long)def->data_length, heap_id,
                   hv->refcount);
  else
    KWO_ToutPrintf(12, "%s%sStructure %s, %d tags, length=%lld, data length=%lld:", indent, prefix, def->id->name,
                   def->ntags, (long long)def->length, (long long)def->data_length);
  for (int i = 0; i < def->ntags; i++) {
    KWO_STRUCTDEF_TAG *t = &def->tags[i];
    const char *tn = (t->var.type == TYP_BYTE && (t->var.flags & VAR_BOOLEAN)) ? "BOOLEAN  "
                                                                               : KWO_TypeNamePadded(t->var.type);
    // A name of up to 15 characters fits the 16-character column with at least one blank after it.
    // A longer one is printed first, and the type follows in a separate call, indented to stay in
    // line.
    if (strlen(t->id->name) < 16)
      KWO_ToutPrintf(8, "%s   %-16s%-8s ", indent, t->id->name, tn);
    else {
      KWO_ToutPrintf(12, "%s   %s", indent, t->id->name);
      KWO_ToutPrintf(8, "%s                   %-8s ", indent, tn);
    }
    int pf = (opt && opt->full) ? KWO_HELP_PF_FULL : 0;
    // An array is described by its shape without data, whereas a scalar shows its value and so
    // needs the instance data. If there is none, only the name and type appear.
    if (t->var.flags & VAR_ARRAY)
      KWO_HelpItem(pf, 0, &t->var, nullptr, nullptr, 0);
    else if (data)
      KWO_HelpItem(pf, 0, &t->var, data + t->offset, nullptr, 0);
    KWO_ToutPrintf(12, "%s", "");
  }
}

struct HelpWalk {
  KWO_HELP_OPTIONS *opt;
};

// Called for each definition visited by the walk over the name tree. Once the user has stopped the
// output, the remaining calls return at once.
void help_named(KWO_STRUCTDEF *def, void *arg) {
  auto *w = static_cast<HelpWalk *>(arg);
  if (!KWO_ToutMoreContinue()) return;
  bool full = w->opt && w->opt->full;
  // A full listing shows everything. Otherwise a definition must have been used, must not be
  // hidden and must not belong to a class.
  if (!full && (!(def->flags & KWO_SDEF_USED) || (def->flags & KWO_SDEF_HIDDEN) || def->object)) return;
  KWO_StructHelpDef(def, nullptr, 0, "** ", "", w->opt);
}

void help_listing(int argc, KWO_VARIABLE *argv[], KWO_HELP_OPTIONS *opts) { KWO_StructHelp(argc, argv, opts); }

KWO_SYSFUN_DEF2 kStructFunctions[] = {
    {(KWO_SYSRTN_GENERIC)rtn_create_struct, "CREATE_STRUCT", 0, KWO_MAXPARAMS, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)rtn_n_tags, "N_TAGS", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)rtn_tag_names, "TAG_NAMES", 1, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};
// STRUCT_HIDE is registered without keywords, which is why it reads argv directly while
// STRUCT_ASSIGN goes through the keyword processing first.
KWO_SYSFUN_DEF2 kStructProcedures[] = {
    {(KWO_SYSRTN_GENERIC)rtn_struct_assign, "STRUCT_ASSIGN", 2, 2, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {(KWO_SYSRTN_GENERIC)rtn_struct_hide, "STRUCT_HIDE", 1, KWO_MAXPARAMS, 0, nullptr},
};

}  // namespace

extern "C" {

void KWO_StructHelpDef(KWO_STRUCTDEF *def, UCHAR *data, KWO_HVID heap_id, const char *prefix, const char *indent,
                       KWO_HELP_OPTIONS *options) {
  // The name pattern ignores case and applies only to named definitions. A missing or empty
  // pattern filters nothing, and anonymous structures are listed whatever the pattern.
  if (options && options->names && def->id && *options->names &&
      !KWO_StrFnMatch(options->names, def->id->name, KWO_FNM_CASEFOLD))
    return;
  help_def(def, data, heap_id, prefix ? prefix : "", indent ? indent : "", options);
}

namespace {
// A one-element array keeps its id in the array data, a scalar in the variable itself. The array
// must not be empty; plain_object makes sure of that before calling.
KWO_HVID object_id(const KWO_VARIABLE *v) {
  return (v->flags & VAR_NOT_SCALAR) ? *reinterpret_cast<const KWO_HVID *>(v->value.arr->data) : v->value.hvid;
}
// The heap record of a one-element object reference whose class does not
// overload operators, when it holds instance data; else null.
const KWO_HEAPVAR *plain_object(KWO_VARIABLE *v) {
  // The tests go from cheap to specific, and those for a file variable and the element count must
  // precede reading the id, which needs one element in memory.
  if (v->type != TYP_OBJREF || (v->flags & VAR_FILE) || KWO_VarNElts(v) != 1 || KWO_ObjHasOverloads(v)) return nullptr;
  const KWO_HVID id = object_id(v);
  const KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  return hv && (hv->flags & KWO_HV_OBJECT) && hv->value.type == TYP_STRUCT ? hv : nullptr;
}
}  // namespace

void KWO_StructHelp(int n, KWO_VARIABLE *values[], KWO_HELP_OPTIONS *options) {
  // Without arguments the named definitions are listed, subject to the filter in help_named.
  if (n == 0) {
    HelpWalk w{options};
    tree_each(help_named, &w);
    return;
  }
  for (int i = 0; i < n; i++) {
    KWO_VARIABLE *v = values[i];
    // A structure in a file variable is listed by its definition alone, with null passed for the
    // data, so its scalar tags show no values.
    if (v->type == TYP_STRUCT)
      KWO_StructHelpDef(v->value.s.sdef, (v->flags & VAR_FILE) ? nullptr : v->value.s.arr->data, 0, "** ", "",
                        options);
    else if (const KWO_HEAPVAR *hv = plain_object(v))
      // An object is listed by its instance data, with its heap id.
      KWO_StructHelpDef(hv->value.value.s.sdef, hv->value.value.s.arr->data, object_id(v), "** ", "", options);
    else
      KWO_HelpVariableLine(KWO_HELP_PF_PAGE, v, KWO_FrameCurrent, nullptr, nullptr, nullptr);
  }
}

}  // extern "C"

namespace kwo_struct {
void register_arrcreate_routines();
}

// Sets up the structure support before making the routines known, then adds the functions, the
// procedures and the HELP listing. The entry counts come from the table sizes, so a new routine
// needs only a new table row.
extern "C" void kwo_register_structs_routines(void) {
  KWO_StructInit();
  KWO_SysRtnAdd(kStructFunctions, 1, (int)(sizeof kStructFunctions / sizeof kStructFunctions[0]));
  KWO_SysRtnAdd(kStructProcedures, 0, (int)(sizeof kStructProcedures / sizeof kStructProcedures[0]));
  kwo_struct::register_arrcreate_routines();
  KWO_HelpSetListing(KWO_HELP_MODE_STRUCTURES, help_listing);
}
