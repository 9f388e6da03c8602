// The kwo_json module (JSON parsing). Its routines,
// classes and message block are not built yet: the module loads and
// registers nothing, so its routine names are still unknown to the language.
#include "kwo_module.h"

namespace {

const kwo_module::Spec spec{};

}  // namespace

KWO_MODULE_ENTRY(spec)
