// What the leak checker of the sanitizer build is told to ignore: memory that
// libraries we call keep until the process ends, on purpose.
#include "runtime/sanitizer.h"
#if defined(KWO_ASAN)
// fontconfig's tables (it is never finalised); OSMesa keeps state per
// context made current, not freed with the context; Mesa's EGL and GLX
// drivers, its shared dispatch and the glvnd dispatchers keep their display
// and driver state until the process ends (the GL plug-in).
extern "C" const char *__lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libOSMesa.so\n"
         "leak:libEGL_mesa.so\nleak:libGLX_mesa.so\nleak:libglapi.so\nleak:swrast_dri.so\n"
         "leak:libEGL.so\nleak:libGLX.so\nleak:libGL.so\nleak:libGLdispatch.so\n";
}
#endif
