// What the dialog files share.
#pragma once

#include <string>

namespace kg {
// Text for GTK: bytes that are not UTF-8 become replacement characters.
std::string utf8(const std::string &s);
// The print status window is shown from now on (gtk_dialogs_print.cpp).
void print_status_start();
}  // namespace kg
