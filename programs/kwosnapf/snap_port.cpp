#include "snap_port.hpp"

namespace kwo_snap {

int32_t user_hash(const std::string& name) {
  uint32_t h = 0;  // unsigned arithmetic wraps exactly as the 32-bit rule says
  for (char c : name) h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  return static_cast<int32_t>(h) % 1000;
}

namespace {

bool already_quoted(const std::string& a) {
  return a.size() >= 2 && a.front() == '"' && a.back() == '"' && a.find('"', 1) == a.size() - 1;
}

void append_quoted(std::string& out, const std::string& a) {
  out += '"';
  size_t backslashes = 0;
  for (char c : a) {
    if (c == '\\') {
      backslashes++;
      continue;
    }
    // Backslashes before a quote (also the closing one) are doubled.
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  out += '"';
}

}  // namespace

std::string command_line(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) {
    if (&a != &args.front()) out += ' ';
    if (!a.empty() && (already_quoted(a) || a.find_first_of(" \t\n\r\"") == std::string::npos)) out += a;
    else append_quoted(out, a);
  }
  return out;
}

}  // namespace kwo_snap
