// Helpers shared by the object-graphics class files.
#include "og_util.h"

#include <cctype>
#include <cstring>
#include <utility>

namespace og {

// With an action that returns, a wrong type or a refused array yields an empty string. With scalar
// false, an array is accepted and its first element is read.
std::string text_arg(KWO_VARIABLE *v, bool scalar, int action) {
  if (v->type != TYP_STRING) {
    KWO_MessageVE_REQSTR(v, action);
    return std::string();
  }
  if (scalar && (v->flags & VAR_ARRAY)) {
    KWO_MessageVE_NOTSCALAR(v, action);
    return std::string();
  }
  const KWO_STRING *s = (v->flags & VAR_ARRAY) ? reinterpret_cast<const KWO_STRING *>(v->value.arr->data) : &v->value.str;
  return KWO_ogText(s);
}

// The guard frees the converted temporary on return, after its text has been copied out; a value
// converted in place is not freed.
std::string text_of(KWO_VARIABLE *v) {
  if (v->type == TYP_STRING) return text_arg(v, false);
  KWO_VARIABLE *t = KWO_VarTypeConvert(v, TYP_STRING);
  Tmp guard(t != v ? t : nullptr);
  return text_arg(t, false);
}

// The message unwinds, so the code below it sees an OBJREF. A scalar gives a vector of one id,
// which may be the null reference.
std::vector<KWO_HVID> objrefs(KWO_VARIABLE *v) {
  if (v->type != TYP_OBJREF) KWO_MessageVE_REQOBJREF(v, MSG_LONGJMP);
  if (!(v->flags & VAR_ARRAY)) return {v->value.hvid};
  const auto *ids = reinterpret_cast<const KWO_HVID *>(v->value.arr->data);
  return std::vector<KWO_HVID>(ids, ids + v->value.arr->n_elts);
}

std::string obj_name(KWO_HVID id) {
  const char *n = KWO_HeapVarName(id, 0, 1);
  return n ? n : "";
}

std::string upper(const std::string &s) {
  std::string r = s;
  for (char &c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// Each name ends in a NUL and one more NUL closes the block: {"A", ""} gives the bytes A, 0, 0, 0.
std::string argk_of(const std::vector<std::string> &names) {
  std::string r;
  for (const std::string &n : names) {
    r += n;
    r.push_back('\0');
  }
  r.push_back('\0');
  return r;
}

int set_units(KWO_HEAPVAR *self, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  const KWO_LONG64 u = long64_of(v);
  if (u < 0 || u > 3) {
    KWO_ogRefuse(call, KWO_M_KEYWORD_BADVAL, "UNITS");
    return 0;
  }
  *lng(self, "UNITS") = static_cast<KWO_LONG>(u);
  return 1;
}

KWO_LONG64 long64_of(KWO_VARIABLE *v) {
  KWO_VARIABLE *t = KWO_VarTypeConvert(v, TYP_LONG64);
  KWO_LONG64 x = (t->flags & VAR_ARRAY) ? reinterpret_cast<KWO_LONG64 *>(t->value.arr->data)[0] : t->value.l64;
  // The conversion may hand back v itself, which belongs to the caller.
  if (t != v) KWO_Deltmp(t);
  return x;
}

// An id without a live object is ignored. The argument cell lives on the stack, so there is no
// temporary to free.
void destroy(KWO_HVID id) {
  if (!KWO_ogObject(id)) return;
  KWO_VARIABLE v{};
  v.type = TYP_OBJREF;
  v.value.hvid = id;
  KWO_VARIABLE *argv[1] = {&v};
  KWO_ObjDestroy(1, argv, nullptr);
}

namespace {
// Built on first use, so registration does not depend on the order of static initialization.
std::vector<std::pair<std::string, const KWO_OG_TABLE *>> &tables() {
  static std::vector<std::pair<std::string, const KWO_OG_TABLE *>> t;
  return t;
}
}  // namespace

void register_table(const char *cls, const KWO_OG_TABLE *t) { tables().emplace_back(cls, t); }

const KWO_OG_TABLE *table_of(KWO_HEAPVAR *hv) {
  const KWO_OG_TABLE *found = nullptr;
  // Registered in derivation order: the last match is the most derived.
  for (auto &e : tables())
    if (KWO_ogIsA(hv->id, e.first.c_str())) found = e.second;
  // Stays null when the object belongs to no registered class.
  return found;
}

}  // namespace og
