// Where the core's plug-ins live: beside libkwo itself, found through dladdr
// of the library (never the current directory).
#pragma once
#include <string>

namespace kwo_win {
// The full path of file in libkwo's directory, or "" when that directory
// cannot be told.
std::string plugin_path_beside_core(const char *file);
// dlopen of a plug-in (RTLD_NOW, RTLD_LOCAL). The plug-ins take the core's
// symbols from the global scope, where a host that loaded libkwo itself with
// dlopen (a JVM, say) did not put it: libkwo is made global first.
void *open_plugin(const char *path);
}  // namespace kwo_win
