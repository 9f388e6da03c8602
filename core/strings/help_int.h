// Services of online help shared with the system layer; not exported.
#pragma once
#include <string>

namespace kwo_help {
// The path of xdg-open found on PATH, or "".
std::string find_viewer();
}  // namespace kwo_help
