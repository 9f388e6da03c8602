// Where the core's plug-ins live: beside libkwo itself, found through dladdr
// of the library (never the current directory).
#pragma once
#include <string>

namespace kwo_win {
// The full path of file in libkwo's directory, or "" when that directory
// cannot be told.
std::string plugin_path_beside_core(const char *file);
}  // namespace kwo_win
