// KWOITCOMPONENT::NOTIFYBRIDGE: language code hands a message (two texts)
// to the host program that drives this object through the bridge layer. The
// host's bridge callback receives the object's heap id with the texts;
// without one nothing happens.
#include <kwo/exec.h>
#include <kwo/runtime.h>
#include <kwo/registry.h>
#include <kwo/values.h>

#include <string>

namespace {

// A scalar STRING argument's text.
std::string text_of(KWO_VARIABLE *v) {
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  if (v->flags & VAR_ARRAY) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
  return v->value.str.s && v->value.str.slen > 0 ? std::string(v->value.str.s, static_cast<size_t>(v->value.str.slen))
                                                : std::string();
}

void component_notifybridge(int, KWO_VARIABLE *argv[], char *) {
  KWO_VARIABLE *self = argv[0];
  std::string name = text_of(argv[1]), value = text_of(argv[2]);
  KWO_UicbBMLNotify(static_cast<int64_t>(self->value.hvid), name.c_str(), value.c_str());
}

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
KWO_SYSFUN_DEF2 g_procedures[] = {
    {FN(component_notifybridge), "KWOITCOMPONENT::NOTIFYBRIDGE", 3, 3, 0, nullptr},
};
#undef FN

}  // namespace

void kwo_register_component_notify(void) {
  KWO_SysRtnAdd(g_procedures, 0, static_cast<int>(sizeof g_procedures / sizeof g_procedures[0]));
}
