// What the dialog files share.
#pragma once

#include <string>

namespace kg {
// Text for GTK: bytes that are not UTF-8 become replacement characters.
std::string utf8(const std::string &s);
}  // namespace kg
