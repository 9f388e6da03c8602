#include "snap_port.hpp"

namespace kwo_snap {

int32_t user_hash(const std::string& name) {
  uint32_t h = 0;  // unsigned arithmetic wraps exactly as the 32-bit rule says
  for (char c : name) h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  return static_cast<int32_t>(h) % 1000;
}

}  // namespace kwo_snap
