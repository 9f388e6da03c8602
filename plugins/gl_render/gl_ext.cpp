// Fills the card's entry-point table from the back end's lookup.
#include "gl_ext.h"

void kwo_glext_load(KwoGLExt *ext, KwoGLGetProc get_proc) {
#define KWO_GLEXT_LOAD(type, name) ext->name = get_proc ? reinterpret_cast<type>(get_proc("gl" #name)) : nullptr;
  KWO_GLEXT_FUNCTIONS(KWO_GLEXT_LOAD)
#undef KWO_GLEXT_LOAD
}
