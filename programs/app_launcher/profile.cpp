#include "profile.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kwo_launcher {
namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

bool same_name(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

Profile Profile::parse(const std::string& raw) {
  Profile p;
  std::string text = raw;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  Section* current = nullptr;  // keys before any section belong to none
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = trim(text.substr(pos, end - pos));
    pos = end;
    if (pos < text.size()) pos += text.compare(pos, 2, "\r\n") == 0 ? 2 : 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      std::string name = trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      p.sections_.push_back(Section{name, {}});
      current = &p.sections_.back();
      continue;
    }
    if (!current) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    current->keys.emplace_back(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
  }
  return p;
}

bool Profile::load(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not block the open
  if (fd < 0) return false;
  // Only a regular file is read: a directory or a pipe is refused.
  struct stat st{};
  int e = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (e != 0) {
    close(fd);
    errno = e;
    return false;
  }
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      e = errno;
      close(fd);
      errno = e;
      return false;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  *this = parse(text);
  return true;
}

std::string Profile::get(const std::string& section, const std::string& key, const std::string& def) const {
  std::string value = def;
  for (const Section& s : sections_) {
    if (!same_name(s.name, section)) continue;
    for (const auto& [k, v] : s.keys) {
      if (same_name(k, key)) {
        value = v;
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
          value = value.substr(1, value.size() - 2);
        break;
      }
    }
    break;  // only the first section of the name is searched
  }
  if (value.size() > kMaxValue) value.resize(kMaxValue);
  return value;
}

std::string invoked_path(const std::string& argv0) {
  if (argv0.find('/') != std::string::npos) return argv0;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + argv0;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return argv0;
}

std::string ini_path_for(const std::string& invoked) {
  size_t slash = invoked.rfind('/');
  size_t name = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = invoked.rfind('.');
  // A final extension: a dot inside the file name, not its first character.
  if (dot != std::string::npos && dot > name) return invoked.substr(0, dot) + ".ini";
  return invoked + ".ini";
}

uint32_t back_color(const std::string& text) {
  std::string hex = text.size() < 2 ? std::string() : text.substr(2);
  uint32_t value = 0;
  size_t digits = 0;
  for (char c : hex) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    value = value * 16 + static_cast<uint32_t>(d);
    ++digits;
  }
  if (digits == 0) return 0xFFFFFF;
  return value & 0xFFFFFF;
}

}  // namespace kwo_launcher
