// The loopback port on which the development workbench of a user listens
// for files to open: 51000 + h(login name).
#pragma once

#include <cstdint>
#include <string>

namespace kwo_snap {

constexpr int kPortBase = 51000;

// h = h * 33 + b over the name's bytes taken as signed 8-bit values, wrapping
// in 32 bits, then the remainder of truncating division by 1000 (its sign is
// the sign of h): -999 .. 999.
int32_t user_hash(const std::string& name);

inline int port_for_user(const std::string& name) { return kPortBase + user_hash(name); }

}  // namespace kwo_snap
