// The limits of the process's control groups. The processors it may use:
// its affinity mask, narrowed by the CPU quota of its groups (cgroup v2
// cpu.max, v1 cpu.cfs_quota_us over cpu.cfs_period_us; the smallest along
// the path up to the hierarchy's root), rounded up to whole processors. A
// container or a job scheduler limits a process this way without changing
// its affinity; a pool as large as the machine would then only queue its
// threads behind each other. And the memory its groups leave it (v2
// memory.max less memory.current, v1 memory.limit_in_bytes less
// memory.usage_in_bytes; the least along the path).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime_int.h"

namespace {

// The whole of a small file (those under /proc and /sys), empty when it
// cannot be read. (Plain reads: this runs at every start, before anything
// else needs the stream library, whose first use costs more than the rest.)
std::string read_file(const std::string &path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, (size_t)n);
  }
  ::close(fd);
  return text;
}

// The items of s between separators sep, as a line reader takes them: an
// empty item between two separators is kept, none after a last separator.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at < s.size()) {
    const size_t e = s.find(sep, at);
    if (e == std::string_view::npos) {
      out.push_back(s.substr(at));
      break;
    }
    out.push_back(s.substr(at, e - at));
    at = e + 1;
  }
  return out;
}

std::string first_line(const std::string &path) {
  const std::string text = read_file(path);
  return text.substr(0, text.find('\n'));
}

bool has_item(std::string_view list, const char *name) {
  for (std::string_view i : split(list, ','))
    if (i == name) return true;
  return false;
}

struct Hierarchy {
  bool v2;
  std::string root, mount;  // the hierarchy's directory mounted there, and where
};

// The mounted hierarchies that carry controller (from mountinfo: id parent
// dev root mount-point options ... - type source super-options); the
// unified one carries them all.
std::vector<Hierarchy> hierarchies(const std::string &prefix, const char *controller) {
  std::vector<Hierarchy> out;
  const std::string text = read_file(prefix + "/proc/self/mountinfo");
  for (std::string_view line : split(text, '\n')) {
    std::vector<std::string_view> w = split(line, ' ');
    size_t dash = 0;
    while (dash < w.size() && w[dash] != "-") dash++;
    if (dash < 5 || dash + 3 >= w.size()) continue;
    const std::string_view type = w[dash + 1];
    if (type == "cgroup2") out.push_back({true, std::string(w[3]), prefix + std::string(w[4])});
    else if (type == "cgroup" && has_item(w[dash + 3], controller))
      out.push_back({false, std::string(w[3]), prefix + std::string(w[4])});
  }
  return out;
}

// A number of one line of a control group's file; -1 for "max", or when
// the file is missing or holds no number.
long long group_number(const std::string &path) {
  const std::string line = first_line(path);
  char *end = nullptr;
  const long long v = std::strtoll(line.c_str(), &end, 10);
  return end == line.c_str() ? -1 : v;
}

// The quota of one group in processors; 0 when it sets none.
double group_quota(const std::string &dir, bool v2) {
  double quota = 0, period = 0;
  if (v2) {
    // "max 100000" or "quota period"
    const std::string line = first_line(dir + "/cpu.max");
    std::vector<std::string_view> w;
    for (std::string_view t : split(line, ' '))
      if (!t.empty()) w.push_back(t);
    if (w.size() < 2 || w[0] == "max") return 0;
    const std::string p(w[1]);
    char *end = nullptr;
    period = std::strtod(p.c_str(), &end);
    if (end == p.c_str()) return 0;
    quota = std::strtod(std::string(w[0]).c_str(), nullptr);
  } else {
    quota = std::strtod(first_line(dir + "/cpu.cfs_quota_us").c_str(), nullptr);
    period = std::strtod(first_line(dir + "/cpu.cfs_period_us").c_str(), nullptr);
  }
  return quota > 0 && period > 0 ? quota / period : 0;
}

}  // namespace

std::vector<KwoCgroupDir> kwo_cgroup_dirs(const char *controller, const char *prefix) {
  const std::string pre = prefix ? prefix : "";
  const std::vector<Hierarchy> hs = hierarchies(pre, controller);
  std::vector<KwoCgroupDir> out;
  const std::string cgroups = read_file(pre + "/proc/self/cgroup");
  for (std::string_view line : split(cgroups, '\n')) {
    // hierarchy-id:controllers:path ("0::path" for v2)
    const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const bool v2 = line.substr(0, a) == "0" && b == a + 1;
    if (!v2 && !has_item(line.substr(a + 1, b - a - 1), controller)) continue;
    const std::string path(line.substr(b + 1));
    for (const Hierarchy &h : hs) {
      if (h.v2 != v2) continue;
      // The group's directory below the mount point; a group outside the
      // mounted part (a container's view) is limited by the mount itself.
      std::string rel;
      if (h.root == "/") rel = path;
      else if (path.compare(0, h.root.size(), h.root) == 0 && (path.size() == h.root.size() || path[h.root.size()] == '/'))
        rel = path.substr(h.root.size());  // /docker/abcd is not below /docker/abc
      std::string dir = h.mount + (rel == "/" ? "" : rel);
      for (;;) {
        out.push_back({v2, dir});
        if (dir.size() <= h.mount.size()) break;
        dir.erase(dir.rfind('/'));
      }
    }
  }
  return out;
}

long long kwo_cgroup_memory_left(const char *prefix) {
  long long left = -1;
  for (const KwoCgroupDir &g : kwo_cgroup_dirs("memory", prefix)) {
    const long long max = group_number(g.dir + (g.v2 ? "/memory.max" : "/memory.limit_in_bytes"));
    const long long used = group_number(g.dir + (g.v2 ? "/memory.current" : "/memory.usage_in_bytes"));
    if (max < 0 || used < 0) continue;
    const long long l = max > used ? max - used : 0;
    if (left < 0 || l < left) left = l;
  }
  return left;
}

extern "C" {

int kwo_cgroup_cpu_limit(const char *prefix) {
  double limit = 0;
  for (const KwoCgroupDir &g : kwo_cgroup_dirs("cpu", prefix)) {
    const double q = group_quota(g.dir, g.v2);
    if (q > 0 && (limit == 0 || q < limit)) limit = q;
  }
  if (limit <= 0) return 0;
  const int n = static_cast<int>(std::ceil(limit - 1e-9));
  return n < 1 ? 1 : n;
}

int kwo_usable_cpu_count(void) {
  static const int count = [] {
    const int cpus = KWO_ThreadCpuCount();
    const int quota = kwo_cgroup_cpu_limit("");
    return quota > 0 && quota < cpus ? quota : cpus;
  }();
  return count;
}

}  // extern "C"
