// KWOitComponent: the identity fields of every property-bearing object, its
// registry of property descriptors, and access to property values by
// identifier.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "og_util.h"

using og::Tmp;

namespace {

// Keeps a component's identity fields, user value, object links and a container of property
// descriptors. Keyword calls are parsed against the tables here, then applied or answered through
// g_props, which pairs a keyword with its setter and getter. The container is built on first need.
// Lookups by identifier call the object's methods by name, first to list the descriptors or fetch
// the value, so an object with its own version of such a method answers for itself. The tables are
// null until og_component_init has run, which must come before the methods are used.
KWO_OG_TABLE *g_table = nullptr;       // INIT, SETPROPERTY, GETPROPERTY
KWO_OG_TABLE *g_attr_table = nullptr;  // SET/GETPROPERTYATTRIBUTE
KWO_OG_TABLE *g_count_table = nullptr; // _GETALLPROPERTYDESCRIPTORS

KWO_HVID self_id(KWO_HEAPVAR *self) { return self->id; }

// ---- setters and getters of the component keywords

int set_text(KWO_HEAPVAR *self, const char *tag, KWO_VARIABLE *v) {
  KWO_ogStoreText(og::str(self, tag), og::text_of(v).c_str());
  return 1;
}

int set_description(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_text(s, "DESCRIPTION", v); }
int set_name(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_text(s, "NAME", v); }
int set_icon(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_text(s, "ICON", v); }
int set_help(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_text(s, "HELP", v); }

// The field is set to 0 before the heap variable goes, so it does not hold a dead handle during
// the delete. An id that is 0 or already gone is passed over.
void delete_uvalue(KWO_HEAPVAR *self) {
  KWO_HVID *u = og::ref(self, "UVALUE");
  KWO_HVID id = *u;
  *u = 0;
  if (id && KWO_HeapVarHashFind(id)) KWO_HeapVarDelete(id, nullptr, 0);
}

// The old value goes first, even when the new one is undefined, so setting UVALUE to an undefined
// variable clears the field. With NO_COPY the value is moved into the new heap variable instead of
// being copied.
int set_uvalue(KWO_HEAPVAR *self, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  delete_uvalue(self);
  if (v->type == TYP_UNDEFINED) return 1;
  int flags = KWO_ogKwSet(call, "NO_COPY") ? KWO_HVNEW_MOVE : 0;
  KWO_HEAPVAR *hv = KWO_HeapVarNew(TYP_POINTER, v, flags, MSG_LONGJMP);
  *og::ref(self, "UVALUE") = hv->id;
  return 1;
}

// The id of a scalar object reference keyword, or -1 after recording -767.
int64_t ref_value(KWO_VARIABLE *v, KWO_OG_CALL *call) {
  if (v->type != TYP_OBJREF) {
    KWO_ogRefuse(call, KWO_M_REQOBJREF, KWO_VarName(v));
    return -1;
  }
  // An array stands for its first element. A null reference gives 0, which the setters accept as
  // clearing the link; this is why failure is -1 and not 0.
  return (v->flags & VAR_ARRAY) ? reinterpret_cast<KWO_HVID *>(v->value.arr->data)[0] : v->value.hvid;
}

// The _PARENT of a component, 0 for anything else.
KWO_HVID parent_of(KWO_HVID id) {
  KWO_HEAPVAR *hv = KWO_ogObject(id);
  if (!hv || !KWO_ogIsA(id, "KWOITCOMPONENT")) return 0;
  return *og::ref(hv, "_PARENT");
}

// Whether making parent the _PARENT of self closes a loop of _PARENT links.
bool closes_loop(KWO_HVID self, KWO_HVID parent) {
  // Walks upwards from the proposed parent. If B already has A as its parent, making B the parent
  // of A starts at B, reaches A and answers true. The set ends the walk on a loop among other
  // objects, which would otherwise go on for ever.
  std::set<KWO_HVID> seen;
  for (KWO_HVID p = parent; p; p = parent_of(p)) {
    if (p == self) return true;
    if (!seen.insert(p).second) return false;  // a loop that does not pass through self
  }
  return false;
}

int set_parent(KWO_HEAPVAR *self, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  int64_t id = ref_value(v, call);
  if (id < 0) return 0;
  // An object as its own parent and a longer loop get the same refusal. An id of 0 skips the walk,
  // since removing the parent cannot close a loop.
  if (static_cast<KWO_HVID>(id) == self_id(self) || (id && closes_loop(self_id(self), static_cast<KWO_HVID>(id)))) {
    KWO_ogRefuse(call, KWO_M_IT_SELFPARENT, og::obj_name(self_id(self)).c_str());
    return 0;
  }
  KWO_ogSetRef(og::ref(self, "_PARENT"), static_cast<KWO_HVID>(id));
  return 1;
}

int set_ref(KWO_HEAPVAR *self, const char *tag, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  int64_t id = ref_value(v, call);
  if (id < 0) return 0;
  KWO_ogSetRef(og::ref(self, tag), static_cast<KWO_HVID>(id));
  return 1;
}
int set_proxy(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_ref(s, "_PROXY", v, c); }
int set_tool(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *c) { return set_ref(s, "TOOL", v, c); }

int set_identifier(KWO_HEAPVAR *self, KWO_VARIABLE *v, KWO_OG_CALL *call) {
  std::string t = og::text_of(v);
  // The slash separates the parts of a full identifier, so a single identifier may not contain
  // one. The refusal comes before the store and leaves the old identifier in place.
  if (t.find('/') != std::string::npos) {
    KWO_ogRefuse(call, KWO_M_IT_IDENTBADCHAR, nullptr);
    return 0;
  }
  KWO_ogStoreText(og::str(self, "IDENTIFIER"), og::upper(t).c_str());
  return 1;
}

// PRIVATE is bit 0x1 and INITIALIZING is bit 0x2 of the same _FLAGS field, so one bit is changed
// and the others are kept.
int set_flag(KWO_HEAPVAR *self, KWO_LONG bit, KWO_VARIABLE *v) {
  KWO_LONG *f = og::lng(self, "_FLAGS");
  if (og::long64_of(v)) *f |= bit;
  else *f &= ~bit;
  return 1;
}
int set_private(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_flag(s, 0x1, v); }
int set_initializing(KWO_HEAPVAR *s, KWO_VARIABLE *v, KWO_OG_CALL *) { return set_flag(s, 0x2, v); }

KWO_VARIABLE *get_version(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpInt(*og::i16(s, "KWOITCOMPONENTVERSION"));
}
KWO_VARIABLE *get_text(KWO_HEAPVAR *s, const char *tag) { return KWO_StrToSTRING(KWO_ogText(og::str(s, tag))); }
KWO_VARIABLE *get_description(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_text(s, "DESCRIPTION"); }
KWO_VARIABLE *get_name(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_text(s, "NAME"); }
KWO_VARIABLE *get_icon(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_text(s, "ICON"); }
KWO_VARIABLE *get_help(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_text(s, "HELP"); }
KWO_VARIABLE *get_identifier(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_text(s, "IDENTIFIER"); }
KWO_VARIABLE *get_ref(KWO_HEAPVAR *s, const char *tag) {
  return KWO_GettmpObjRef(KWO_ogLive(*og::ref(s, tag), nullptr));
}
KWO_VARIABLE *get_tool(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_ref(s, "TOOL"); }
KWO_VARIABLE *get_parent(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_ref(s, "_PARENT"); }
KWO_VARIABLE *get_proxy(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) { return get_ref(s, "_PROXY"); }
KWO_VARIABLE *get_private(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpInt((*og::lng(s, "_FLAGS") & 0x1) ? 1 : 0);
}
KWO_VARIABLE *get_initializing(KWO_HEAPVAR *s, KWO_VARIABLE *, KWO_OG_CALL *) {
  return KWO_GettmpInt((*og::lng(s, "_FLAGS") & 0x2) ? 1 : 0);
}

// Writes into the caller's variable and returns null, where the other getters here return a
// temporary. With NO_COPY the value leaves the object: it is handed over and the heap variable is
// deleted, so a second read finds nothing.
KWO_VARIABLE *get_uvalue(KWO_HEAPVAR *self, KWO_VARIABLE *out, KWO_OG_CALL *call) {
  if (!out) return nullptr;
  // The output must be a named variable. A temporary or constant is refused before its old content
  // is dropped.
  if (out->flags & (VAR_TEMPORARY | VAR_CONSTANT)) KWO_MessageVE_NOEXPR(out, MSG_LONGJMP);
  KWO_Delvar(out);
  KWO_HVID id = *og::ref(self, "UVALUE");
  KWO_HEAPVAR *hv = id ? KWO_HeapVarHashFind(id) : nullptr;
  if (!hv) return nullptr;
  if (KWO_ogKwSet(call, "NO_COPY")) {
    KWO_VarCopy_strip(&hv->value, out, 1);
    delete_uvalue(self);
  } else {
    KWO_VarCopy(&hv->value, out);
  }
  return nullptr;
}

// Application order of the SETPROPERTY step; the others are read by the methods.
const KWO_OG_PROP g_props[] = {
    {"DESCRIPTION", 7, set_description, get_description},
    {"NAME", 7, set_name, get_name},
    {"UVALUE", 7, set_uvalue, get_uvalue},
    {"_PARENT", 7, set_parent, get_parent},
    {"_PROXY", 7, set_proxy, get_proxy},
    {"IDENTIFIER", 7, set_identifier, get_identifier},
    {"ICON", 7, set_icon, get_icon},
    {"HELP", 7, set_help, get_help},
    {"PRIVATE", 7, set_private, get_private},
    {"INITIALIZING", 7, set_initializing, get_initializing},
    {"TOOL", 7, set_tool, get_tool},
    {"COMPONENT_VERSION", KWO_OG_GET, nullptr, get_version},
    {"NO_COPY", KWO_OG_INIT | KWO_OG_SET | KWO_OG_GETIN, nullptr, nullptr},
    {"REGISTER_PROPERTIES", KWO_OG_INIT, nullptr, nullptr},
    {"ALL", KWO_OG_GET, nullptr, nullptr},
    {nullptr, 0, nullptr, nullptr}};

const char *const g_all_tags[] = {"COMPONENT_VERSION", "NAME", nullptr};

const KWO_OG_PROP g_count_props[] = {{"COUNT", KWO_OG_GET, nullptr, nullptr}, {nullptr, 0, nullptr, nullptr}};

// ---- the descriptor registry

void call_method(const char *name, KWO_HVID id, KWO_VARIABLE **result, std::vector<KWO_VARIABLE *> args,
                 const std::vector<std::string> &names) {
  // The dispatcher passes self ahead of the arguments: its name entry comes first.
  std::vector<std::string> with_self{""};
  with_self.insert(with_self.end(), names.begin(), names.end());
  std::string argk = og::argk_of(with_self);
  // names runs parallel to args when keywords are given, with a blank entry for a positional
  // argument. Without keywords argk is null.
  KWO_ObjCallMethodByString(name, id, result, static_cast<int>(args.size()), args.data(),
                            names.empty() ? nullptr : argk.data());
}

// Declared ahead because the two depend on each other: a new container registers the standard
// properties, and registering a property asks for the container.
KWO_HVID ensure_container(KWO_HEAPVAR *self);

void add_descriptor(KWO_HEAPVAR *self, KWO_VARIABLE *made) {
  // Takes over made in every case. A result that is not a live object reference is dropped here; a
  // descriptor goes into the container, which is created now if there is none.
  Tmp guard(made);
  if (made->type != TYP_OBJREF || !KWO_ogObject(made->value.hvid)) return;
  KWO_HVID desc = made->value.hvid;
  KWO_ogObject(desc)->flags |= KWO_HV_EXEMPT;
  KWO_HVID cont = ensure_container(self);
  KWO_VARIABLE cell{};
  cell.type = TYP_OBJREF;
  cell.value.hvid = desc;
  call_method("Add", cont, nullptr, {&cell}, {});
}

void register_std(KWO_HEAPVAR *self) {
  KWO_VARIABLE cell{};
  cell.type = TYP_OBJREF;
  cell.value.hvid = self->id;
  KWO_itCreatePropertyDescriptor(&cell, "NAME", "Name", itPropString, 0, 1, 0, "Name", "", 0, 0, 0);
  KWO_itCreatePropertyDescriptor(&cell, "DESCRIPTION", "Description", itPropString, 0, 1, 0, "Description", "", 0,
                                 0, 0);
}

KWO_HVID ensure_container(KWO_HEAPVAR *self) {
  KWO_HVID *pd = og::ref(self, "PROPERTYDESCRIPTORS");
  // A handle whose object has gone does not count, and a new container takes its place.
  if (*pd && KWO_ogObject(*pd)) return *pd;
  Tmp cname(KWO_StrToSTRING("KWO_Container"));
  KWO_VARIABLE *argv[1] = {cname.v};
  Tmp made(KWO_ObjNew(1, argv, nullptr));
  KWO_HVID id = made.v->value.hvid;
  KWO_HeapIncrRefCount(&id, 1);
  *og::ref(self, "PROPERTYDESCRIPTORS") = id;
  // The handle is already stored and the mark set before register_std runs, because that call
  // comes back here through add_descriptor and must find the container in place. The mark also
  // keeps a later replacement container from getting NAME and DESCRIPTION a second time.
  if (!(self->flags & og::kStdPropsMark)) {
    self->flags |= og::kStdPropsMark;
    register_std(self);
  }
  return id;
}

// The descriptor ids of a "Get" or "_GetAllPropertyDescriptors" answer.
std::vector<KWO_HVID> ids_in(KWO_VARIABLE *res) {
  // An answer without descriptors takes two forms: a value that is not an object reference, such
  // as the -1 from comp_getalldescriptors, and a single null reference. Both give an empty list.
  if (!res || res->type != TYP_OBJREF) return {};
  std::vector<KWO_HVID> ids = og::objrefs(res);
  if (ids.size() == 1 && ids[0] == 0) return {};
  return ids;
}

std::vector<KWO_HVID> all_descriptors(KWO_HVID obj) {
  KWO_VARIABLE *res = nullptr;
  call_method("_GetAllPropertyDescriptors", obj, &res, {}, {});
  Tmp guard(res);
  return ids_in(res);
}

std::string desc_identifier(KWO_HEAPVAR *d) {
  std::string s = KWO_ogText(og::str(d, "PROPERTY_IDENTIFIER"));
  // The lookup cuts its argument to the same 1000 characters, so two longer identifiers are
  // compared by that leading part.
  if (s.size() > 1000) s.resize(1000);
  return s;
}

}  // namespace

extern "C" {

int IG_Object_Version(void) { return KWO_Version_Int(); }

const KWO_OG_PROP *KWO_itComponentProps(void) { return g_props; }

void KWO_itComponentSetProperty(KWO_HEAPVAR *self, KWO_OG_CALL *call, int action, KWO_MSG_ERRSTATE *) {
  KWO_ogApply(call, self, g_props);
  // The identifier falls back to NAME when the keyword was not given and none is stored:
  // NAME='My/Plot' gives MY_PLOT, the slash replaced because it separates path parts. Once an
  // identifier exists, a later change of NAME leaves it alone.
  if (!KWO_ogKw(call, "IDENTIFIER")) {
    KWO_STRING *id = og::str(self, "IDENTIFIER");
    const char *name = KWO_ogText(og::str(self, "NAME"));
    if (id->slen == 0 && *name) {
      std::string t = og::upper(name);
      for (char &c : t)
        if (c == '/') c = '_';
      KWO_ogStoreText(id, t.c_str());
    }
  }
  KWO_ogRaise(call, action);
}

int KWO_itComponentInit(KWO_HEAPVAR *self, KWO_OG_CALL *call, int action, KWO_MSG_ERRSTATE *errstate) {
  *og::i16(self, "KWOITCOMPONENTVERSION") = static_cast<KWO_INT>(IG_Object_Version());
  // Errors are held back at this step, so that the half-set object can be cleaned up before
  // KWO_ogRaise reports them at the level the caller asked for.
  KWO_itComponentSetProperty(self, call, MSG_SUPPRESS, errstate);
  if (call->error) {
    KWO_itComponentCleanup(self);
    KWO_ogRaise(call, action);
    return 0;
  }
  KWO_VARIABLE *rp = KWO_ogKw(call, "REGISTER_PROPERTIES");
  // An explicit REGISTER_PROPERTIES=0 sets the mark that otherwise means the standard properties
  // are done, so they are not added later. Without the keyword they arrive together with the
  // container, at the first registration or query.
  if (rp && rp->type != TYP_UNDEFINED && og::long64_of(rp) == 0) self->flags |= og::kStdPropsMark;
  return 1;
}

void KWO_itComponentGetProperty(KWO_HEAPVAR *self, KWO_OG_CALL *call, int, KWO_MSG_ERRSTATE *) {
  KWO_ogAnswer(call, self, g_props);
}

// The container, the user value and the proxy are destroyed with the component, while the parent
// and the tool are just unlinked. Handles are zeroed before their objects go, so a destroy that
// leads back to this object finds nothing to destroy twice.
void KWO_itComponentCleanup(KWO_HEAPVAR *self) {
  KWO_HVID *pd = og::ref(self, "PROPERTYDESCRIPTORS");
  KWO_HVID cont = *pd;
  *pd = 0;
  if (cont && KWO_ogObject(cont)) og::destroy(cont);
  delete_uvalue(self);
  KWO_ogStoreText(og::str(self, "NAME"), "");
  KWO_ogStoreText(og::str(self, "DESCRIPTION"), "");
  KWO_HVID *proxy = og::ref(self, "_PROXY");
  KWO_HVID p = *proxy;
  *proxy = 0;
  if (p && KWO_ogObject(p)) og::destroy(p);
  // The counted links die with the object: a parent or tool is not kept alive by it.
  KWO_ogSetRef(og::ref(self, "_PARENT"), 0);
  KWO_ogSetRef(og::ref(self, "TOOL"), 0);
}

// Returns the first descriptor whose identifier matches without regard to case, or 0. A null
// identifier is treated as an empty one.
KWO_HVID KWO_itComponentFindProperty(KWO_HVID object, const char *identifier) {
  std::string want = og::upper(identifier ? identifier : "");
  if (want.size() > 1000) want.resize(1000);
  for (KWO_HVID d : all_descriptors(object)) {
    KWO_HEAPVAR *hv = KWO_HeapVarHashFind(d);
    if (!hv) return 0;
    // The class is checked before the identifier is read, because that field is taken from a
    // descriptor; other objects in the list are passed over.
    if (!KWO_ogObject(d) || !KWO_ogIsA(d, "KWOITPROPERTYDESCRIPTOR")) continue;
    if (og::upper(desc_identifier(hv)) == want) return d;
  }
  return 0;
}

// Fetches one property by calling GetProperty with the identifier as the keyword. A return of 1
// puts a temporary with the value into *out; a return of 0 leaves *out untouched.
int KWO_itComponentGetPropByIdent(KWO_HVID object, const char *identifier, KWO_VARIABLE **out) {
  std::string id = og::upper(identifier ? identifier : "");
  if (id.size() > 1000) id.resize(1000);
  KWO_HEAPVAR *hv = KWO_ObjValidate(object, MSG_LONGJMP);
  // A built-in GetProperty that has no such keyword: not found, without a keyword error.
  static KWO_IDENT *getprop = KWO_IdentHash("GETPROPERTY", 0, 0, MSG_LONGJMP, nullptr);
  int builtin = 0;
  KWO_OBJDEF *cls = KWO_ObjClassOf(hv);
  void *r = cls ? KWO_ObjMethodResolve(&hv->value, cls, getprop, 0, &builtin, nullptr) : nullptr;
  const KWO_OG_TABLE *t = og::table_of(hv);
  // The table can rule out a keyword for a built-in method alone. A GetProperty written in the
  // language may take keywords the table does not list, so it is called regardless.
  if (r && builtin && t && !og::table_takes(t, id.c_str(), KWO_OG_GET)) return 0;
  // An output keyword needs a named variable: a cell of our own, not a temporary.
  KWO_VARIABLE cell{};
  // Empties the cell on return and also when GetProperty raises an error.
  struct Clear {
    KWO_VARIABLE *c;
    ~Clear() { KWO_Delvar(c); }
  } clear{&cell};
  call_method("GetProperty", object, nullptr, {&cell}, {id});
  // A cell left undefined means that no value was given. One that carries VAR_NULL is a real
  // answer and is passed on.
  if (cell.type == TYP_UNDEFINED && !(cell.flags & VAR_NULL)) return 0;
  // The value goes into a temporary, because cell is a local variable that Clear empties on
  // return.
  KWO_VARIABLE *held = KWO_Gettmp();
  KWO_VarCopy_strip(&cell, held, 1);
  *out = held;
  return 1;
}

void KWO_itComponentSetPropByIdent(KWO_HVID object, const char *identifier, KWO_VARIABLE *value) {
  std::string id = og::upper(identifier ? identifier : "");
  if (id.size() > 1000) id.resize(1000);
  call_method("SetProperty", object, nullptr, {value}, {id});
}

// Builds the path from the top of the _PARENT chain down to the object. For B under A under ROOT,
// no stop object gives /A/B, a stop at ROOT gives A/B, and a stop that is not on the chain gives
// ROOT/A/B.
KWO_VARIABLE *KWO_itComponentGetFullIdentifier(KWO_HVID object, KWO_HVID stop) {
  // The chain from the object up to (not including) the first link that ends it.
  std::vector<KWO_HVID> chain;
  std::set<KWO_HVID> seen;
  KWO_HVID o = object;
  std::string result;
  bool with_root;
  if (stop && o == stop) return KWO_StrToSTRING("");
  for (;;) {
    // set_parent refuses loops, but the walk checks as well, since an object met twice would keep
    // it going for ever.
    if (!seen.insert(o).second)
      KWO_Message(KWO_M_IT_SELFPARENT, MSG_LONGJMP, og::obj_name(o).c_str());
    chain.push_back(o);
    KWO_HVID p = parent_of(o);
    if (p && p != o && p != stop && KWO_ogObject(p)) {
      o = p;
      continue;
    }
    with_root = stop != 0;
    break;
  }
  auto ident = [](KWO_HVID id) -> std::string {
    KWO_HEAPVAR *hv = KWO_ogObject(id);
    return hv && KWO_ogIsA(id, "KWOITCOMPONENT") ? KWO_ogText(og::str(hv, "IDENTIFIER")) : "";
  };
  // The top of the chain contributes its identifier only with a stop object.
  result = with_root ? ident(chain.back()) : "";
  // The chain runs from the object upwards, so it is read backwards. Its top element is already in
  // result, hence the start one below it; for a chain of one object the loop does not run.
  for (size_t i = chain.size() - 1; i-- > 0;) result += "/" + ident(chain[i]);
  return KWO_StrToSTRING(result.c_str());
}

void KWO_itCreatePropertyDescriptor(KWO_VARIABLE *component, const char *identifier, const char *name, int type,
                                    int hide, int sensitive, int advanced_only, const char *description,
                                    const char *enumlist, double range_min, double range_max,
                                    double range_increment) {
  // Collects the constructor arguments for a KWOitPropertyDescriptor and passes the new object to
  // add_descriptor. The keywords are added in alphabetical order, from ADVANCED_ONLY to
  // VALID_RANGE, as keyword processing expects. A new one belongs in its alphabetical place and
  // not at the end.
  KWO_HEAPVAR *self = KWO_ogSelf(component);
  std::vector<KWO_VARIABLE *> args;
  std::vector<std::string> names;
  struct Free {
    std::vector<KWO_VARIABLE *> *a;
    // Releases the temporaries on return and also when creating the object raises an error. It
    // points at the vector itself, so arguments added later are covered.
    ~Free() {
      for (KWO_VARIABLE *v : *a) KWO_Deltmp(v);
    }
  } free_args{&args};
  auto add = [&](const char *kw, KWO_VARIABLE *v) {
    args.push_back(v);
    names.emplace_back(kw);
  };
  add("", KWO_StrToSTRING("KWOitPropertyDescriptor"));
  add("", KWO_StrToSTRING(identifier ? identifier : ""));
  add("", KWO_GettmpLong(type));
  add("ADVANCED_ONLY", KWO_GettmpByte(static_cast<UCHAR>(advanced_only != 0)));
  add("DESCRIPTION", KWO_StrToSTRING(description ? description : ""));
  if (type == itPropEnumlist) {
    std::string list = enumlist ? enumlist : "";
    if (list.size() > 254) list.resize(254);
    std::vector<std::string> items;
    size_t at = 0;
    // Empty items are dropped: 'a,,b' gives a and b. A list with nothing but commas gives no
    // items, and ENUMLIST is then left out.
    while (at <= list.size()) {
      size_t c = list.find(',', at);
      if (c == std::string::npos) c = list.size();
      if (c > at) items.push_back(list.substr(at, c - at));
      at = c + 1;
    }
    if (!items.empty()) {
      KWO_VARIABLE *v = nullptr;
      auto *s = reinterpret_cast<KWO_STRING *>(
          KWO_MakeTempVector(TYP_STRING, static_cast<KWO_MEMINT>(items.size()), KWO_ARR_INI_ZERO, &v));
      for (size_t i = 0; i < items.size(); i++) KWO_StrStore(&s[i], items[i].c_str());
      add("ENUMLIST", v);
    }
  }
  add("HIDE", KWO_GettmpByte(static_cast<UCHAR>(hide != 0)));
  add("NAME", KWO_StrToSTRING(name ? name : ""));
  add("SENSITIVE", KWO_GettmpByte(static_cast<UCHAR>(sensitive != 0)));
  // Two zeros stand for no range, so a range of exactly 0 to 0 cannot be given. An increment
  // without limits does not create one either.
  if (range_min != 0 || range_max != 0) {  // a NaN counts as not zero
    KWO_VARIABLE *v = nullptr;
    auto *d = reinterpret_cast<double *>(KWO_MakeTempVector(TYP_DOUBLE, 3, KWO_ARR_INI_ZERO, &v));
    d[0] = range_min;
    d[1] = range_max;
    d[2] = range_increment;
    add("VALID_RANGE", v);
  }
  std::string argk = og::argk_of(names);
  KWO_VARIABLE *made = KWO_ObjNew(static_cast<int>(args.size()), args.data(), argk.data());
  add_descriptor(self, made);
}

}  // extern "C"

namespace {

// ---- methods

KWO_VARIABLE *comp_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_INIT, plain);
  // A refused keyword is raised from this call as a long jump after the cleanup, so the 1 below is
  // the answer of a successful INIT.
  KWO_itComponentInit(KWO_ogSelf(argv[0]), &call, MSG_LONGJMP, nullptr);
  return KWO_GettmpLong(1);
}

void comp_setproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  og::settle_restored(self);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_SET, plain);
  KWO_itComponentSetProperty(self, &call, MSG_LONGJMP, nullptr);
}

void comp_getproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  og::settle_restored(self);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_table, argc, argv, argk, KWO_OG_GET, plain);
  KWO_itComponentGetProperty(self, &call, MSG_LONGJMP, nullptr);
  // ALL has no getter in g_props, so its answer is built here from the tags in g_all_tags and
  // copied into the caller's variable.
  if (KWO_VARIABLE *all = KWO_ogKw(&call, "ALL")) KWO_VarCopy(KWO_ogAll(&call, self, g_all_tags), all);
}

void comp_cleanup(int, KWO_VARIABLE *argv[], char *) { KWO_itComponentCleanup(KWO_ogSelf(argv[0])); }

void comp_restore(int, KWO_VARIABLE *argv[], char *) { og::settle_restored(KWO_ogSelf(argv[0])); }

void comp_updateversion(int, KWO_VARIABLE *argv[], char *) {
  *og::i16(KWO_ogSelf(argv[0]), "KWOITCOMPONENTVERSION") = static_cast<KWO_INT>(IG_Object_Version());
}

void comp_registerproperty(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  og::settle_restored(self);
  // The arguments are copied so that slot 0 can change from self to the class name of the
  // descriptor. The rest, with argk, goes to the new descriptor unchanged.
  std::vector<KWO_VARIABLE *> args(argv, argv + argc);
  Tmp cname(KWO_StrToSTRING("KWOitPropertyDescriptor"));
  args[0] = cname.v;
  add_descriptor(self, KWO_ObjNew(argc, args.data(), argk));
}

void comp_unregisterproperty(int, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  std::string id = og::text_arg(argv[1], true);
  KWO_HVID d = KWO_itComponentFindProperty(self->id, id.c_str());
  // An identifier that is not registered is passed over without an error.
  if (!d) return;
  KWO_HVID cont = *og::ref(self, "PROPERTYDESCRIPTORS");
  // The descriptor leaves the container before it is destroyed, so the container is not left with
  // a dead handle.
  if (KWO_ogObject(cont)) {
    KWO_VARIABLE cell{};
    cell.type = TYP_OBJREF;
    cell.value.hvid = d;
    call_method("Remove", cont, nullptr, {&cell}, {});
  }
  og::destroy(d);
}

KWO_VARIABLE *comp_queryproperty(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  og::settle_restored(self);
  // Without an argument the answer is the list of identifiers, or an empty string when there are
  // none. With one, a scalar string gives 1 or 0, and a string array gives an array of the same
  // dimensions with 1 or 0 in each place.
  if (argc < 2) {
    std::vector<std::string> ids;
    for (KWO_HVID d : all_descriptors(self->id))
      if (KWO_HEAPVAR *hv = KWO_ogObject(d)) ids.push_back(desc_identifier(hv));
    if (ids.empty()) return KWO_StrToSTRING("");
    KWO_VARIABLE *r = nullptr;
    auto *s = reinterpret_cast<KWO_STRING *>(
        KWO_MakeTempVector(TYP_STRING, static_cast<KWO_MEMINT>(ids.size()), KWO_ARR_INI_ZERO, &r));
    for (size_t i = 0; i < ids.size(); i++) KWO_StrStore(&s[i], ids[i].c_str());
    return r;
  }
  KWO_VARIABLE *q = argv[1];
  if (q->type != TYP_STRING) KWO_MessageVE_REQSTR(q, MSG_LONGJMP);
  if (!(q->flags & VAR_ARRAY)) return KWO_GettmpLong(KWO_itComponentFindProperty(self->id, KWO_ogText(&q->value.str)) ? 1 : 0);
  KWO_VARIABLE *r = nullptr;
  auto *out = reinterpret_cast<KWO_LONG *>(KWO_MakeTempArray(TYP_LONG, q->value.arr->n_dim, q->value.arr->dim,
                                                             KWO_ARR_INI_ZERO, &r));
  const auto *s = reinterpret_cast<const KWO_STRING *>(q->value.arr->data);
  for (KWO_MEMINT i = 0; i < q->value.arr->n_elts; i++)
    out[i] = KWO_itComponentFindProperty(self->id, KWO_ogText(&s[i])) ? 1 : 0;
  return r;
}

KWO_VARIABLE *comp_getalldescriptors(int argc, KWO_VARIABLE *argv[], char *argk) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  og::settle_restored(self);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[1] = {nullptr};
  KWO_ogKwProcess(&call, g_count_table, argc, argv, argk, KWO_OG_GET, plain);
  KWO_VARIABLE *count = KWO_ogKw(&call, "COUNT");
  KWO_HVID *pd = og::ref(self, "PROPERTYDESCRIPTORS");
  // The first query builds the container with the standard properties, unless the mark is set.
  // With the mark set and no container the answer is -1 and COUNT is 0.
  if (!KWO_ogObject(*pd) && !(self->flags & og::kStdPropsMark)) ensure_container(self);
  pd = og::ref(self, "PROPERTYDESCRIPTORS");
  if (!KWO_ogObject(*pd)) {
    if (count) KWO_VarCopy(KWO_GettmpLong64(0), count);
    return KWO_GettmpLong(-1);
  }
  KWO_VARIABLE one{};
  one.type = TYP_LONG;
  one.value.l = 1;
  KWO_VARIABLE *res = nullptr;
  call_method("Get", *pd, &res, {&one}, {"ALL"});
  if (count) {
    KWO_VARIABLE *n = KWO_GettmpLong64(static_cast<KWO_LONG64>(ids_in(res).size()));
    KWO_VarCopy(n, count);
  }
  return res ? res : KWO_GettmpLong(-1);
}

// SET/GETPROPERTYATTRIBUTE: the descriptor's own steps with its attribute keywords.
void prop_attributes(int argc, KWO_VARIABLE *argv[], char *argk, int mask) {
  // The keywords are parsed once and used for the named descriptors in turn. When setting, an
  // unknown name stops the call with an error, and descriptors named before it keep their changes.
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  og::settle_restored(self);
  KWO_OG_CALL call{};
  KWO_OG_CallGuard guard{&call};
  KWO_VARIABLE *plain[2] = {nullptr, nullptr};
  int n = KWO_ogKwProcess(&call, g_attr_table, argc, argv, argk, mask, plain);
  if (n < 2) KWO_Message(KWO_M_IT_PROPNOTREG, MSG_LONGJMP, "");
  KWO_VARIABLE *ids = plain[1];
  if (ids->type != TYP_STRING) KWO_MessageVE_REQSTR(ids, MSG_LONGJMP);
  // Reading is limited to one descriptor, since an output variable can take a single answer.
  // Setting accepts an array of names.
  if (mask == KWO_OG_GET && (ids->flags & VAR_ARRAY)) KWO_MessageVE_NOTSCALAR(ids, MSG_LONGJMP);
  std::vector<std::string> list;
  if (ids->flags & VAR_ARRAY) {
    const auto *s = reinterpret_cast<const KWO_STRING *>(ids->value.arr->data);
    for (KWO_MEMINT i = 0; i < ids->value.arr->n_elts; i++) list.emplace_back(KWO_ogText(&s[i]));
  } else {
    list.emplace_back(KWO_ogText(&ids->value.str));
  }
  for (const std::string &id : list) {
    // An empty name is not looked up and ends in the same error as an unknown one.
    KWO_HVID d = id.empty() ? 0 : KWO_itComponentFindProperty(self->id, id.c_str());
    KWO_HEAPVAR *dv = KWO_ogObject(d);
    if (!dv) KWO_Message(KWO_M_IT_PROPNOTREG, MSG_LONGJMP, id.c_str());
    og::settle_restored(dv);
    if (mask == KWO_OG_SET) {
      KWO_ogApply(&call, dv, KWO_itPropDescAttrProps());
      KWO_ogRaise(&call, MSG_LONGJMP);
    } else {
      KWO_ogAnswer(&call, dv, KWO_itPropDescAttrProps());
    }
  }
}

void comp_setpropattr(int argc, KWO_VARIABLE *argv[], char *argk) { prop_attributes(argc, argv, argk, KWO_OG_SET); }
void comp_getpropattr(int argc, KWO_VARIABLE *argv[], char *argk) { prop_attributes(argc, argv, argk, KWO_OG_GET); }

KWO_VARIABLE *comp_getpropbyident(int, KWO_VARIABLE *argv[], char *) {
  std::string id = og::text_arg(argv[1], true);
  KWO_VARIABLE *out = argv[2];
  // The output variable is checked before the fetch, so GetProperty is not called when there is
  // nowhere to put the value.
  if (out->flags & (VAR_TEMPORARY | VAR_CONSTANT)) KWO_MessageVE_NOEXPR(out, MSG_LONGJMP);
  KWO_VARIABLE *v = nullptr;
  if (!KWO_itComponentGetPropByIdent(KWO_ogSelf(argv[0])->id, id.c_str(), &v)) return KWO_GettmpLong(0);
  KWO_VarCopy(v, out);
  return KWO_GettmpLong(1);
}

void comp_setpropbyident(int, KWO_VARIABLE *argv[], char *) {
  std::string id = og::text_arg(argv[1], true);
  KWO_itComponentSetPropByIdent(KWO_ogSelf(argv[0])->id, id.c_str(), argv[2]);
}

KWO_VARIABLE *comp_getpropbyname(int, KWO_VARIABLE *argv[], char *) {
  std::string id = og::text_arg(argv[1], true);
  KWO_VARIABLE *v = nullptr;
  // The value is the function's own result here, so there is no status to return and a missing
  // property becomes an error. GETPROPERTYBYIDENTIFIER answers 0 in that case.
  if (!KWO_itComponentGetPropByIdent(KWO_ogSelf(argv[0])->id, id.c_str(), &v))
    KWO_Message(KWO_M_GENERIC, MSG_LONGJMP, "Unable to retrieve property value.");
  return v;
}

KWO_VARIABLE *comp_getfullidentifier(int argc, KWO_VARIABLE *argv[], char *) {
  KWO_HEAPVAR *self = KWO_ogSelf(argv[0]);
  KWO_HVID stop = 0;
  if (argc > 1) {
    if (argv[1]->type != TYP_OBJREF) KWO_MessageVE_REQOBJREF(argv[1], MSG_LONGJMP);
    stop = (argv[1]->flags & VAR_ARRAY) ? reinterpret_cast<KWO_HVID *>(argv[1]->value.arr->data)[0]
                                        : argv[1]->value.hvid;
  }
  KWO_VARIABLE *r = KWO_itComponentGetFullIdentifier(self->id, stop);
  // The top container leaves its own name out of the path, which would make its path empty; it
  // answers '/' instead. Another object with an empty path keeps the empty string.
  if (r->value.str.slen == 0 && KWO_ogIsA(self->id, "_KWOITCONTAINER") && *og::ref(self, "_PARENT") == 0) {
    KWO_Deltmp(r);
    r = KWO_StrToSTRING("/");
  }
  return r;
}

KWO_VARIABLE *comp_edituserdef(int, KWO_VARIABLE *[], char *) { return KWO_GettmpLong(0); }

// The two numbers count self. comp_getpropbyident serves three classes, which works because it
// takes just the id from self and reads no component field.
KWO_SYSFUN_DEF2 g_functions[] = {
    {OG_FN(comp_init), "KWOITCOMPONENT::INIT", 1, 1, OG_KW, nullptr},
    {OG_FN(comp_queryproperty), "KWOITCOMPONENT::QUERYPROPERTY", 1, 2, 0, nullptr},
    {OG_FN(comp_getalldescriptors), "KWOITCOMPONENT::_GETALLPROPERTYDESCRIPTORS", 1, 1, OG_KW, nullptr},
    {OG_FN(comp_getpropbyident), "KWOITCOMPONENT::GETPROPERTYBYIDENTIFIER", 3, 3, 0, nullptr},
    {OG_FN(comp_getpropbyident), "KWOITPROPERTYVALUE::GETPROPERTYBYIDENTIFIER", 3, 3, 0, nullptr},
    {OG_FN(comp_getpropbyident), "KWO_OBJECT::GETPROPERTYBYIDENTIFIER", 3, 3, 0, nullptr},
    {OG_FN(comp_getpropbyname), "KWOITCOMPONENT::GETPROPBYNAME", 2, 2, 0, nullptr},
    {OG_FN(comp_getfullidentifier), "KWOITCOMPONENT::GETFULLIDENTIFIER", 1, 2, 0, nullptr},
    {OG_FN(comp_edituserdef), "KWOITCOMPONENT::EDITUSERDEFPROPERTY", 3, 3, 0, nullptr},
};
// comp_setpropbyident is shared in the same way: it passes the id and value on to the object's own
// SetProperty.
KWO_SYSFUN_DEF2 g_procedures[] = {
    {OG_FN(comp_setproperty), "KWOITCOMPONENT::SETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(comp_getproperty), "KWOITCOMPONENT::GETPROPERTY", 1, 1, OG_KW, nullptr},
    {OG_FN(comp_cleanup), "KWOITCOMPONENT::CLEANUP", 1, 1, 0, nullptr},
    {OG_FN(comp_restore), "KWOITCOMPONENT::RESTORE", 1, 1, 0, nullptr},
    {OG_FN(comp_updateversion), "KWOITCOMPONENT::UPDATECOMPONENTVERSION", 1, 1, 0, nullptr},
    {OG_FN(comp_registerproperty), "KWOITCOMPONENT::REGISTERPROPERTY", 2, 3, OG_KW, nullptr},
    {OG_FN(comp_unregisterproperty), "KWOITCOMPONENT::UNREGISTERPROPERTY", 2, 2, 0, nullptr},
    {OG_FN(comp_setpropattr), "KWOITCOMPONENT::SETPROPERTYATTRIBUTE", 2, 2, OG_KW, nullptr},
    {OG_FN(comp_getpropattr), "KWOITCOMPONENT::GETPROPERTYATTRIBUTE", 2, 2, OG_KW, nullptr},
    {OG_FN(comp_setpropbyident), "KWOITCOMPONENT::SETPROPERTYBYIDENTIFIER", 3, 3, 0, nullptr},
    {OG_FN(comp_setpropbyident), "KWOITPROPERTYVALUE::SETPROPERTYBYIDENTIFIER", 3, 3, 0, nullptr},
    {OG_FN(comp_setpropbyident), "KWO_OBJECT::SETPROPERTYBYIDENTIFIER", 3, 3, 0, nullptr},
};

}  // namespace

extern "C" void KWO_itComponentSetPropAttribute(int argc, KWO_VARIABLE *argv[], char *argk) {
  comp_setpropattr(argc, argv, argk);
}

// Start-up of the class: its tables and methods.
void og_component_init() {
  const KWO_OG_PROP *lists[] = {g_props};
  g_table = KWO_ogTableMake("KWOITCOMPONENT", lists, 1);
  og::register_table("KWOITCOMPONENT", g_table);
  // The attribute table is built from the list that prop_attributes later applies and answers
  // with, so the keywords it accepts and those it handles stay the same.
  const KWO_OG_PROP *attr[] = {KWO_itPropDescAttrProps()};
  g_attr_table = KWO_ogTableMake("KWOITPROPERTYDESCRIPTOR", attr, 1);
  const KWO_OG_PROP *cnt[] = {g_count_props};
  g_count_table = KWO_ogTableMake("KWOITCOMPONENT", cnt, 1);
  KWO_ogAddMethods(g_functions, 1, static_cast<int>(sizeof g_functions / sizeof g_functions[0]));
  KWO_ogAddMethods(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
