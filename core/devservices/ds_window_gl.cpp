// The WINDOW device's init: windows drawn by the hardware OpenGL plug-in
// gl_render.so, looked for beside the core library. A machine without the
// plug-in has no WINDOW device, silently, and every window destination
// draws through MESA.
#include <dlfcn.h>

#include <string>

#include "devservices/ds_internal.h"
#include "kwo.h"
#include "kwo/ds_window.h"

namespace {

// The plug-in's path beside libkwo, or "" when that place is unknown.
std::string plugin_path() {
  Dl_info self{};
  if (!dladdr(reinterpret_cast<void *>(&KWO_GrWindowDeviceInit), &self) || !self.dli_fname) return "";
  std::string path(self.dli_fname);
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1) + "gl_render.so";
}

}  // namespace

extern "C" DIST *KWO_GrWindowDeviceInit(DIST *table) {
  const std::string path = plugin_path();
  void *plugin = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!plugin && !path.empty()) plugin = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!plugin) {
    // No plug-in here: no WINDOW device, and nothing to say about it.
    KWO_MemFreeErrstate(table, "device table");
    kwo_ds::device_absent_quietly();
    return nullptr;
  }
  // The plug-in's own table and the core's window routines over it come
  // with the plug-in; until then a plug-in that is there but cannot be bound
  // is reported like any device that failed to start.
  dlclose(plugin);
  KWO_MemFreeErrstate(table, "device table");
  return nullptr;
}
