// OBJ_NEW, OBJ_DESTROY, OBJ_ISA, OBJ_CLASS and the default methods of KWO_OBJECT.
#include "kwo.h"
#include "objects/objects_int.h"
#include "objects/collection_int.h"
#include "runtime/areas.h"

namespace {

#define RTN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
KWO_SYSFUN_DEF2 object_functions[] = {
    {RTN(KWO_ObjClass), "OBJ_CLASS", 0, 1, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
    {RTN(KWO_ObjIsA), "OBJ_ISA", 2, 2, 0, nullptr},
    {RTN(KWO_ObjNew), "OBJ_NEW", 0, KWO_MAXPARAMS, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};
KWO_SYSFUN_DEF2 object_procedures[] = {
    {RTN(KWO_ObjDestroy), "OBJ_DESTROY", 0, KWO_MAXPARAMS, KWO_SYSFUN_DEF_F_KEYWORDS, nullptr},
};
#undef RTN

}  // namespace

void kwo_register_object_routines(void) {
  KWO_SysRtnAdd(object_functions, 1, static_cast<int>(sizeof object_functions / sizeof object_functions[0]));
  KWO_SysRtnAdd(object_procedures, 0, static_cast<int>(sizeof object_procedures / sizeof object_procedures[0]));
  kwo_register_kwo_object_methods();
  kwo_register_collection_routines();
}
