// Helpers shared by the object-graphics class files: typed field access,
// argument checks, temporaries held for a scope and method-call plumbing.
#pragma once

#include <string>
#include <vector>

#include "kwo.h"
#include "kwo/ograph.h"

namespace og {

// A tag named by a literal at one place of the code, with its place in the
// class definition it was last read from: a draw reads the same tags of
// thousands of siblings of one class, and two pointer compares then stand in
// for the name lookup. The place is checked against the definition's own tag
// identifier on every read, so another definition never gets a wrong field.
struct Tag {
  const char *name;
  const KWO_STRUCTDEF *def = nullptr;
  KWO_IDENT *id = nullptr;
  int32_t index = 0;
};
// The field of the tag, its place looked up and remembered (the message of
// KWO_ogTag when the class has no such tag).
void *tag_find(KWO_HEAPVAR *hv, Tag &t);
inline void *tag(KWO_HEAPVAR *hv, Tag &t) {
  const KWO_STRUCTDEF *def = hv->value.value.s.sdef;
  if (def == t.def && t.index < def->ntags && def->tags[t.index].id == t.id)
    return hv->value.value.s.arr->data + def->tags[t.index].offset;
  return tag_find(hv, t);
}
// OG_TAG("NAME"): the Tag of this place in the code.
#define OG_TAG(name)                \
  ([]() -> ::og::Tag & {            \
    static ::og::Tag tag_{name};    \
    return tag_;                    \
  }())

inline KWO_HVID *ref(KWO_HEAPVAR *hv, Tag &t) { return static_cast<KWO_HVID *>(tag(hv, t)); }
inline KWO_LONG *lng(KWO_HEAPVAR *hv, Tag &t) { return static_cast<KWO_LONG *>(tag(hv, t)); }
inline float *flt(KWO_HEAPVAR *hv, Tag &t) { return static_cast<float *>(tag(hv, t)); }
inline double *dbl(KWO_HEAPVAR *hv, Tag &t) { return static_cast<double *>(tag(hv, t)); }
inline KWO_LONG64 *l64(KWO_HEAPVAR *hv, Tag &t) { return static_cast<KWO_LONG64 *>(tag(hv, t)); }

inline KWO_STRING *str(KWO_HEAPVAR *hv, const char *tag) { return static_cast<KWO_STRING *>(KWO_ogTag(hv, tag)); }
inline KWO_HVID *ref(KWO_HEAPVAR *hv, const char *tag) { return static_cast<KWO_HVID *>(KWO_ogTag(hv, tag)); }
inline KWO_LONG *lng(KWO_HEAPVAR *hv, const char *tag) { return static_cast<KWO_LONG *>(KWO_ogTag(hv, tag)); }
inline KWO_INT *i16(KWO_HEAPVAR *hv, const char *tag) { return static_cast<KWO_INT *>(KWO_ogTag(hv, tag)); }

constexpr uint32_t kStdPropsMark = 0x200;

// A temporary freed at the end of the scope unless released.
struct Tmp {
  KWO_VARIABLE *v = nullptr;
  Tmp() = default;
  explicit Tmp(KWO_VARIABLE *x) : v(x) {}
  Tmp(const Tmp &) = delete;
  Tmp &operator=(const Tmp &) = delete;
  ~Tmp() {
    if (v && (v->flags & VAR_TEMPORARY)) KWO_Deltmp(v);
  }
  KWO_VARIABLE *release() {
    KWO_VARIABLE *x = v;
    v = nullptr;
    return x;
  }
};

// The text of a value that must be a string (message -192 with the action).
std::string text_arg(KWO_VARIABLE *v, bool scalar, int action = MSG_LONGJMP);
// The text of any value converted to a string (first element).
std::string text_of(KWO_VARIABLE *v);
// The heap ids of an OBJREF value (message -767 otherwise).
std::vector<KWO_HVID> objrefs(KWO_VARIABLE *v);
// Names an object for messages.
std::string obj_name(KWO_HVID id);
// Upper case of a text.
std::string upper(const std::string &s);
// A packed keyword-name block: one entry per argument, "" for positional ones.
std::string argk_of(const std::vector<std::string> &names);
// A value as a scalar LONG64 (conversion messages pass through).
KWO_LONG64 long64_of(KWO_VARIABLE *v);
// The UNITS setter of views and printers: 0 to 3 are stored, others refused with -107.
int set_units(KWO_HEAPVAR *self, KWO_VARIABLE *v, KWO_OG_CALL *call);
// Runs the class's first-use step when the object was restored.
void settle_restored(KWO_HEAPVAR *hv);
// Destroys an object by id (OBJ_DESTROY).
void destroy(KWO_HVID id);
// A keyword-table registry: the table of the most derived registered
// class an object belongs to.
void register_table(const char *cls, const KWO_OG_TABLE *t);
const KWO_OG_TABLE *table_of(KWO_HEAPVAR *hv);
// Whether the table takes the keyword (abbreviations allowed) with the mask.
bool table_takes(const KWO_OG_TABLE *t, const char *kw, int mask);

}  // namespace og

// Method records of the class files.
#define OG_FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
#define OG_KW KWO_SYSFUN_DEF_F_KEYWORDS
