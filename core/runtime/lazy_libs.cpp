// The loader behind the generated trampolines (scripts/lazy_stubs.py) of the
// libraries that start-up never calls (cairo, fontconfig, GLU, libcrypto,
// libharu, nlopt): each is opened on the first call of any of its functions,
// which keeps their mapping and relocation out of every program's start.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// One record per library, laid out by the generated assembly.
struct LazyLib {
  const char *soname;
  const char *names;  // the symbol names, one after another, each NUL-ended
  void **slots;       // one jump slot per name, in the same order
  uint64_t count;
};

constexpr int kMaxLibs = 16;
std::once_flag g_once[kMaxLibs];
void *g_handle[kMaxLibs];

[[noreturn]] void fail(const char *what, const char *name, const char *lib, const char *why) {
  std::fprintf(stderr, "kwo: %s %s%s%s%s%s\n", what, name, lib ? " in " : "", lib ? lib : "", why ? ": " : "",
               why ? why : "");
  std::fflush(stderr);
  std::abort();
}

void open_lib(const LazyLib &l, int i) {
  void *h = dlopen(l.soname, RTLD_NOW | RTLD_LOCAL);
  if (!h) fail("cannot load", l.soname, nullptr, dlerror());
  const char *n = l.names;
  for (uint64_t s = 0; s < l.count; s++, n += std::strlen(n) + 1)
    if (void *f = dlsym(h, n)) __atomic_store_n(&l.slots[s], f, __ATOMIC_RELEASE);
  g_handle[i] = h;
}

}  // namespace

extern "C" {
extern const LazyLib kwo_lazy_libs[] __attribute__((visibility("hidden")));
extern const int kwo_lazy_lib_count __attribute__((visibility("hidden")));

// Called from a trampoline's resolver path with the caller's arguments saved:
// loads the library once (other threads wait here) and returns the function
// to enter. A name the library lacks ends the process, naming it.
__attribute__((visibility("hidden"))) void *kwo_lazy_resolve(uint32_t lib, uint32_t sym) {
  if (lib >= (uint32_t)kwo_lazy_lib_count || lib >= (uint32_t)kMaxLibs) std::abort();
  const LazyLib &l = kwo_lazy_libs[lib];
  std::call_once(g_once[lib], open_lib, l, (int)lib);
  const char *n = l.names;
  for (uint32_t s = 0; s < sym; s++) n += std::strlen(n) + 1;
  void *f = dlsym(g_handle[lib], n);
  if (!f) fail("symbol", n, l.soname, "not found");
  return f;
}
}
