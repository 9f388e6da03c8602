// Object-bridge class registry: bridges to other object systems register by
// class-name prefix; a class name served by a bridge is defined on the fly
// and gets the standard methods bound to the bridge's entry points, other
// methods being added one by one as they are first called. A bridge module
// is loaded by name the first time one of its known prefixes is met.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "kwo.h"
#include "kwo/external.h"


namespace {

struct PrefixRow {
  const char *prefix;
  size_t len;
  const char *module;
};
const PrefixRow kPrefixTable[] = {{"KWOCOMIDISPATCH$", 16, "kwo_objbridge_mscom"},
                                  {"KWOCOMACTIVEX$", 14, "kwo_objbridge_mscom"},
                                  {"KWOJAVAOBJECT$", 14, "kwo_objbridge_java"}};

// Bridge of each bridge class, keyed by the class name's identifier (the
// class record's own pointer back to its bridge).
std::map<KWO_IDENT *, KWO_OBJ_BRIDGE_DEF *> g_class_bridge;

struct FindState {
  const char *name;
  size_t len;
  KWO_OBJ_BRIDGE_DEF *found;
};

int find_cb(KWO_IDENT *key, void *value, void *user) {
  auto *st = static_cast<FindState *>(user);
  size_t pl = (size_t)key->len;
  if (pl <= st->len && std::strncmp(st->name, key->name, pl) == 0) {
    st->found = static_cast<KWO_OBJ_BRIDGE_DEF *>(value);
    return 0;
  }
  return 1;
}

KWO_OBJ_BRIDGE_DEF *walk_registry(KWO_IDENT *class_name) {
  FindState st{class_name->name, std::strlen(class_name->name), nullptr};
  if (KWO_RBtreeObjectBridgeDefinitions) KWO_RBtreeTraverse_ID(KWO_RBtreeObjectBridgeDefinitions, &st, find_cb);
  return st.found;
}

// Registers one routine record for a bridge method; answers the record.
KWO_SYSFUN_DEF2 *add_record(KWO_OBJ_BRIDGE_DEF *def, const char *full_name, const char *method,
                            KWO_SYSRTN_GENERIC entry, int is_function, int min_args, int max_args, int keywords) {
  KWO_IDENT *id = KWO_IdentHash(full_name, 0, KWO_IDENT_UPCASE, MSG_LONGJMP, nullptr);
  if (KWO_SYSFUN_DEF2 *old = KWO_SysRtnLookup(is_function, id)) return old;
  KWO_SYSFUN_DEF2 *rec = KWO_SysRtnRecordAlloc(MSG_LONGJMP);
  rec->funct_addr = entry;
  rec->name = id->name;
  rec->arg_min = (KWO_UINT)min_args;
  rec->arg_max = (KWO_UINT)max_args;
  rec->flags = KWO_SYSFUN_DEF_F_POOLED | KWO_SYSFUN_DEF_F_METHOD | (keywords ? KWO_SYSFUN_DEF_F_KEYWORDS : 0);
  rec->extra = nullptr;
  if (!KWO_SysRtnAdd(rec, is_function, 1)) {
    KWO_SysRtnRecordFree(rec);
    KWO_Message(KWO_M_OBJ_BRIDGE_CNTADDMETHOD, MSG_LONGJMP, def->name ? def->name : "", method);
  }
  return rec;
}

int reset_cb(KWO_IDENT *, void *value, void *user) {
  auto *def = static_cast<KWO_OBJ_BRIDGE_DEF *>(value);
  if (def->reset) def->reset(*static_cast<int *>(user));
  return 1;
}

int help_cb(KWO_IDENT *key, void *value, void *) {
  auto *def = static_cast<KWO_OBJ_BRIDGE_DEF *>(value);
  KWO_ToutPrintf(0, "** %s - %s\n", key->name, def->name ? def->name : "");
  return KWO_ToutMoreContinue();
}

}  // namespace

extern "C" {

int KWO_ObjBridgeRegister(const char *prefix, KWO_OBJ_BRIDGE_DEF *def, int action) {
  if (!prefix || !def || !KWO_RBtreeObjectBridgeDefinitions) return 0;
  KWO_IDENT *id = KWO_IdentHash(prefix, 0, KWO_IDENT_UPCASE, action, nullptr);
  if (!id) return 0;
  def->prefix = id;
  return KWO_RBtreeInsert_ID(KWO_RBtreeObjectBridgeDefinitions, id, def, nullptr, action, nullptr);
}

KWO_OBJ_BRIDGE_DEF *KWO_ObjBridgeFindClass(KWO_IDENT *class_name) {
  if (!class_name) return nullptr;
  if (KWO_OBJ_BRIDGE_DEF *d = walk_registry(class_name)) return d;
  for (const PrefixRow &row : kPrefixTable) {
    if (std::strncmp(class_name->name, row.prefix, row.len) != 0) continue;
    // From the installation only: a file of that name in the working
    // directory would otherwise run as soon as a class name mentions it.
    char buf[KWO_PATH_BUFSIZE];
    if (!KWO_FilePathFromDistBin(0, buf, row.module, "so")) return nullptr;
    void *load = KWO_SharableLibLookup(1, 2, buf, "KWO_Load", MSG_LONGJMP, nullptr);
    if (load && reinterpret_cast<int (*)(void)>(load)()) return walk_registry(class_name);
    return nullptr;
  }
  return nullptr;
}

KWO_STRUCTDEF *KWO_ObjBridgeDefineClass(KWO_IDENT *class_name, KWO_OBJ_BRIDGE_DEF *def, void *word1, void *word2) {
  if (!def || !def->define_class) return nullptr;
  KWO_STRUCTDEF *sdef = def->define_class(class_name, def, word1, word2);
  if (!sdef) return nullptr;
  if (!sdef->object) sdef->object = KWO_ObjInsertDef(class_name, 0, nullptr, 1, MSG_LONGJMP);
  if (!g_class_bridge.count(class_name)) g_class_bridge[class_name] = def;
  struct {
    const char *method;
    KWO_SYSRTN_GENERIC entry;
    int is_function;
    int keywords;
  } const std_methods[] = {{"INIT", def->init_entry, 1, 0},
                           {"CLEANUP", def->cleanup_entry, 0, 0},
                           {"GETPROPERTY", def->getproperty_entry, 0, 1},
                           {"SETPROPERTY", def->setproperty_entry, 0, 1}};
  for (auto &m : std_methods) {
    if (!m.entry) continue;
    char full[2004];
    std::snprintf(full, sizeof full, "%s::%s", class_name->name, m.method);
    add_record(def, full, m.method, m.entry, m.is_function, 1, KWO_MAXPARAMS, m.keywords);
  }
  return sdef;
}

KWO_SYSFUN_DEF2 *KWO_ObjBridgeAddMethod(KWO_OBJ_BRIDGE_DEF *def, const char *full_name, KWO_SYSRTN_GENERIC entry,
                                        int is_function, int min_args, int max_args, int keywords) {
  const char *colon = std::strstr(full_name, "::");
  return add_record(def, full_name, colon ? colon + 2 : full_name, entry, is_function, min_args, max_args, keywords);
}

KWO_SYSFUN_DEF2 *KWO_ObjBridgeGetMethod(KWO_VARIABLE *obj, KWO_OBJDEF *class_rec, KWO_IDENT *method,
                                        const char *full_name, int is_function) {
  (void)class_rec;
  // The bridge of the class named before "::".
  const char *colon = std::strstr(full_name, "::");
  std::string cname = colon ? std::string(full_name, (size_t)(colon - full_name)) : std::string(full_name);
  KWO_IDENT *cid = KWO_IdentHash(cname.c_str(), 0, KWO_IDENT_UPCASE | KWO_IDENT_FIND, MSG_RET, nullptr);
  auto it = cid ? g_class_bridge.find(cid) : g_class_bridge.end();
  KWO_OBJ_BRIDGE_DEF *def = it != g_class_bridge.end() ? it->second : (cid ? walk_registry(cid) : nullptr);
  if (!def || !def->has_method) return nullptr;
  if (!def->has_method(obj, method, full_name, is_function)) return nullptr;
  return KWO_ObjBridgeAddMethod(def, full_name, is_function ? def->function_method_entry : def->procedure_method_entry,
                                is_function, 1, KWO_MAXPARAMS, 1);
}

const char *KWO_ObjBridgeClassName(KWO_VARIABLE *obj, KWO_OBJ_BRIDGE_DEF **defs, int count) {
  if (!obj || obj->type != TYP_OBJREF || (obj->flags & VAR_ARRAY)) return nullptr;
  KWO_HEAPVAR *hv = KWO_HeapVarHashFind(obj->value.hvid);
  if (!hv || hv->value.type != TYP_STRUCT || !hv->value.value.s.sdef) return nullptr;
  KWO_IDENT *cid = hv->value.value.s.sdef->id;
  if (!cid) return nullptr;
  auto it = g_class_bridge.find(cid);
  if (it == g_class_bridge.end()) return nullptr;
  for (int i = 0; i < count; i++)
    if (defs[i] == it->second) return cid->name;
  return nullptr;
}

void KWO_ObjBridgeHelp(void) {
  if (KWO_RBtreeObjectBridgeDefinitions) KWO_RBtreeTraverse_ID(KWO_RBtreeObjectBridgeDefinitions, nullptr, help_cb);
}

void KWO_ObjBridgeReset(int full_reset) {
  int full = full_reset ? 1 : 0;
  if (KWO_RBtreeObjectBridgeDefinitions) KWO_RBtreeTraverse_ID(KWO_RBtreeObjectBridgeDefinitions, &full, reset_cb);
}

}  // extern "C"
