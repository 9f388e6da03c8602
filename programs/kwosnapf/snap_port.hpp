// The loopback port on which the development workbench of a user listens
// for files to open: 51000 + h(login name).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kwo_snap {

constexpr int kPortBase = 51000;

// h = h * 33 + b over the name's bytes taken as signed 8-bit values, wrapping
// in 32 bits, then the remainder of truncating division by 1000 (its sign is
// the sign of h): -999 .. 999.
int32_t user_hash(const std::string& name);

inline int port_for_user(const std::string& name) { return kPortBase + user_hash(name); }

// The message to a running workbench: the arguments as one command line in
// which each stays whole. An argument with a blank, a tab, a line end or a
// double quote in it, or an empty one, goes in double quotes, a quote in it
// as \" and the backslashes before a quote doubled (the usual rules for
// splitting a command line); one that is in double quotes already, with no
// other quote, goes as it is.
std::string command_line(const std::vector<std::string>& args);

}  // namespace kwo_snap
