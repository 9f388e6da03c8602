// Reading the GL version and extension strings: what a context can do is
// decided from these alone.
#include <cstdio>
#include <cstring>

#include "gl_int.h"

float gl_parse_version(const char *text) {
  int major = 0, minor = 0;
  if (!text || std::sscanf(text, "%d.%d", &major, &minor) != 2 || major < 0 || minor < 0) return 0.0f;
  float fraction = static_cast<float>(minor);
  for (int m = minor; m > 0; m /= 10) fraction *= 0.1f;
  return static_cast<float>(major) + fraction;
}

bool gl_has_extension(const char *list, const char *name) {
  if (!list || !name || !*name) return false;
  const size_t n = std::strlen(name);
  for (const char *p = std::strstr(list, name); p; p = std::strstr(p + 1, name)) {
    const bool starts = p == list || p[-1] == ' ';
    const bool ends = p[n] == ' ' || p[n] == 0;
    if (starts && ends) return true;
  }
  return false;
}
