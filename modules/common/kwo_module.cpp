// The common steps of every module's KWO_Load.
#include "kwo_module.h"

#include <dlfcn.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kwo_module {

namespace {

int run(const Spec &spec) {
  // 1. Structures and classes, superclasses first.
  for (int i = 0; i < spec.n_structures; ++i) {
    const Structure &s = spec.structures[i];
    // The structure maker keeps the definitions it resolves for tags typed
    // by name (superclasses) in the table it is given. A full session reset
    // frees those definitions and the module loads again, so each load
    // gets a fresh copy of the module's table.
    std::vector<KWO_TAGDEF> tags;
    for (const KWO_TAGDEF *t = s.tags; t && t->name; ++t) tags.push_back(*t);
    tags.push_back(KWO_TAGDEF{});
    KWO_STRUCTDEF *def = KWO_MakeStructInternal(s.name, 0, tags.data(), MSG_LONGJMP);
    if (!def) return 0;
    if (s.is_class && !def->object) {
      def->object = KWO_ObjInsertDef(def->id, 0, nullptr, 1, MSG_LONGJMP);
      if (!def->object) return 0;
    }
    if (s.out) *s.out = def;
    // 2. Session-reset callbacks of classes whose instances own native resources.
    if (s.session_reset) KWO_ObjSetSessionResetFunc(def, s.session_reset);
  }
  if (spec.exit_handler) KWO_ExitRegister(spec.exit_handler);
  // 3. The message block; a block of that name existing already is refused.
  if (spec.block_name) {
    KWO_MSG_BLOCK *block = KWO_MessageDefineBlock(spec.block_name, spec.n_messages, spec.messages);
    if (!block) return 0;
    if (spec.block_out) *spec.block_out = block;
  }
  // 4. The library.
  if (spec.start && !spec.start()) return 0;
  // 5. The routines.
  if (spec.n_functions > 0 && !KWO_SysRtnAdd(spec.functions, 1, spec.n_functions)) return 0;
  if (spec.n_procedures > 0 && !KWO_SysRtnAdd(spec.procedures, 0, spec.n_procedures)) return 0;
  return 1;
}

}  // namespace

void keep_loaded(const void *address) {
  Dl_info info;
  if (dladdr(address, &info) && info.dli_fname) dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

int load(const Spec &spec) noexcept {
  try {
    return run(spec);
  } catch (...) {
    // A message that long-jumped (a bad tag table) has been printed already.
    return 0;
  }
}

namespace {

// Text-keyed map that is searched with a plain C string (no key is built).
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view t) const { return std::hash<std::string_view>{}(t); }
};
template <typename V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

}  // namespace

// A field's offset from the class's _TOP depends only on the class's own
// tags, which its module fixes: it is looked up by name once per class and
// tag (methods reach fields on every call, a record set on every row).
KWO_MEMINT ClassPart::offset(const char *tag) const {
  static TextMap<TextMap<KWO_MEMINT>> cache;
  auto c = cache.find(std::string_view(class_));
  if (c == cache.end()) c = cache.emplace(class_, TextMap<KWO_MEMINT>{}).first;
  auto f = c->second.find(std::string_view(tag));
  if (f != c->second.end()) return f->second;
  std::string top = std::string(class_) + "_TOP";
  const KWO_MEMINT off = KWO_StructTagInfoByName(def_, tag, MSG_LONGJMP, nullptr) -
                         KWO_StructTagInfoByName(def_, top.c_str(), MSG_LONGJMP, nullptr);
  c->second.emplace(tag, off);
  return off;
}

}  // namespace kwo_module
