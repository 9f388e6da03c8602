#include "loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kwo_bml {

bool DynamicLoadLibrary::Load(const std::string &file, const std::string &folder) {
  folder_ = folder;
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += file;
  void *h = dlopen(path.c_str(), RTLD_NOW);
  if (!h) {
    const char *why = dlerror();
    error_ = "LoadLibrary(" + path + ") failed: " + (why && *why ? why : "<unknown reason>");
    return false;
  }
  Unload();
  handle_ = h;
  path_ = path;
  return true;
}

void DynamicLoadLibrary::Attach(void *handle) {
  Unload();
  handle_ = handle;
}

void DynamicLoadLibrary::Unload() {
  if (!handle_) return;
  dlclose(handle_);
  handle_ = nullptr;
  error_.clear();
}

void DynamicLoadLibrary::Release(bool unload) {
  if (unload) Unload();
  error_.clear();
  folder_.clear();
  path_.clear();
}

void *DynamicLoadLibrary::GetRoutineAddress(const std::string &name) {
  if (!handle_) {
    error_ = "Module handle is null.  Library has not been loaded";
    return nullptr;
  }
  dlerror();
  void *p = dlsym(handle_, name.c_str());
  if (!p) error_ = "GetRoutineAddress(" + name + ") failed for library: " + folder_;
  return p;
}

namespace {
bool exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}
void ensure_slash(std::string &s) {
  if (s.empty() || s.back() != '/') s += '/';
}
int anchor;  // an address inside the bridge layer
}  // namespace

bool FindModuleFolder(std::string &out, size_t size, const std::string &file, const void *address) {
  std::string full;
  if (!address) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return false;
    full.assign(buf, static_cast<size_t>(n));
  } else {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return false;
    char buf[PATH_MAX];
    full = ::realpath(info.dli_fname, buf) ? buf : info.dli_fname;
  }
  size_t cut = full.rfind('/');
  if (cut == std::string::npos || cut == 0) return false;
  std::string folder = full.substr(0, cut);
  ensure_slash(folder);
  if (!exists(folder + (file.empty() ? "libkwo.so" : file))) return false;
  if (folder.size() >= size) return false;
  out = folder;
  return true;
}

bool LocateBinDirectory(std::string &out, size_t size, const std::string &file) {
  if (size == 0) return false;
  const void *core = dlsym(RTLD_DEFAULT, "KWO_ExecuteStr");
  if (FindModuleFolder(out, size, file, nullptr)) return true;
  if (core && FindModuleFolder(out, size, file, core)) return true;
  if (FindModuleFolder(out, size, file, &anchor)) return true;
  const char *env = std::getenv("KWO_BIN_DIR");
  if (!env || !*env || std::strlen(env) + 1 >= size) return false;
  out = env;
  ensure_slash(out);
  return true;
}

bool LocateBinDirectoryForArchitecture(int architecture, std::string &out, size_t size, std::string *error) {
  if (architecture == 1) {
    if (error) *error = "There is no 32-bit build of KWO.";
    return false;
  }
  return LocateBinDirectory(out, size, "libkwo.so");
}

int GetBridgeDebugLevel() {
  const char *v = std::getenv("KWO_BRIDGE_DEBUG");
  if (!v || std::strlen(v) >= 2048) return 0;
  char *end = nullptr;
  errno = 0;
  long n = std::strtol(v, &end, 10);
  if (end == v || *end || errno || n > INT_MAX || n < INT_MIN) return 0;
  return static_cast<int>(n);
}

}  // namespace kwo_bml
