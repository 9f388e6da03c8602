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

}  // namespace kwo_win
