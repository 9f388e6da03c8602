/*
 * Locates plug-ins by asking dladdr which loaded object holds one of its own functions, and opens
 * them by path; open_plugin repeats the attempt to make the core's symbols global on each call
 * until one succeeds.
 */
#include "ddevices/plugin_path.h"

#include <dlfcn.h>

namespace kwo_win {

std::string plugin_path_beside_core(const char *file) {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void *>(&plugin_path_beside_core), &info) || !info.dli_fname) return "";
  const std::string self(info.dli_fname);
  const size_t slash = self.rfind('/');
  return slash == std::string::npos ? "" : self.substr(0, slash + 1) + file;
}

void *open_plugin(const char *path) {
  static bool promoted = false;
  Dl_info info{};
  if (!promoted && dladdr(reinterpret_cast<void *>(&plugin_path_beside_core), &info) && info.dli_fname) {
    // A second reference to the loaded library, kept for the process's life.
    promoted = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL) != nullptr;
  }
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

}  // namespace kwo_win
