// Fills the software back end's entry-point table from libOSMesa. The library
// is opened RTLD_LOCAL and every OpenGL entry comes from its own
// OSMesaGetProcAddress, never from a symbol of the process: libGLU pulls in
// the GL dispatcher, whose gl* names would reach another context. Every
// entry is behind the floating-point guard, as the GL plug-in's are.
#include "swrender/kwo_gl.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "swrender/gl_fp_guard.h"

namespace {

KwoGL g_mesa{};
int g_state = 0;  // 0 not tried, 1 ready, -1 failed
std::string g_why;

// Test switch: another library name, so that a session without a usable
// OSMesa can be seen on a machine that has one.
std::string library_name() {
  const char *e = std::getenv("KWO_TEST_OSMESA_LIBRARY");
  return e && *e ? e : "libOSMesa.so.8";
}

bool fill(void *lib, const std::string &name) {
  using GetProc = OSMESAproc (*)(const char *);
  auto get_proc = reinterpret_cast<GetProc>(dlsym(lib, "OSMesaGetProcAddress"));
  if (!get_proc) {
    g_why = "OSMesaGetProcAddress is missing from " + name;
    return false;
  }
#define KWO_OSMESA_LOAD(n)                                          \
  g_mesa.n = reinterpret_cast<decltype(g_mesa.n)>(dlsym(lib, #n));  \
  if (!g_mesa.n) {                                                  \
    g_why = name + " has no " #n;                                   \
    return false;                                                   \
  }
  KWO_OSMESA_FUNCTIONS(KWO_OSMESA_LOAD)
#undef KWO_OSMESA_LOAD
#define KWO_GL_LOAD(n)                                                 \
  g_mesa.n = reinterpret_cast<decltype(g_mesa.n)>(get_proc("gl" #n));  \
  if (!g_mesa.n) {                                                     \
    g_why = name + " does not provide gl" #n;                          \
    return false;                                                      \
  }
  KWO_GL_FUNCTIONS(KWO_GL_LOAD)
#undef KWO_GL_LOAD
#define KWO_GL_GUARD(n) gl_guard_entry<&KwoGL::n>(g_mesa);
  KWO_OSMESA_FUNCTIONS(KWO_GL_GUARD)
  KWO_GL_FUNCTIONS(KWO_GL_GUARD)
#undef KWO_GL_GUARD
  g_mesa.label = "Mesa";
  return true;
}

}  // namespace

const KwoGL *kwo_gl_mesa(const char **why) {
  if (g_state == 0) {
    GlFpGuard guard;  // the library's start and its lookups run the driver
    const std::string name = library_name();
    void *lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char *e = dlerror();
      g_why = e ? e : name + " cannot be opened";
    }
    g_state = (lib && fill(lib, name)) ? 1 : -1;
    if (g_state < 0) g_mesa = KwoGL{};  // the library stays open: nothing else may load it twice
  }
  if (g_state < 0 && why) *why = g_why.c_str();
  return g_state > 0 ? &g_mesa : nullptr;
}

#include "swrender/swr.h"

const KwoGL &swr_gl() {
  static const KwoGL empty{};
  const KwoGL *t = kwo_gl_mesa();
  return t ? *t : empty;
}
