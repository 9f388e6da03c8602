// The processors a process may use: its affinity mask, narrowed by the CPU
// quota of its control group (cgroup v2 cpu.max, v1 cpu.cfs_quota_us over
// cpu.cfs_period_us; the smallest along the path up to the hierarchy's
// root), rounded up to whole processors. A container or a job scheduler
// limits a process this way without changing its affinity; a pool as large
// as the machine would then only queue its threads behind each other.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/runtime_int.h"

namespace {

std::string first_line(const std::string &path) {
  std::ifstream f(path);
  std::string line;
  if (f) std::getline(f, line);
  return line;
}

// The quota of one group in processors; 0 when it sets none.
double group_quota(const std::string &dir, bool v2) {
  double quota = 0, period = 0;
  if (v2) {
    std::istringstream in(first_line(dir + "/cpu.max"));
    std::string q;
    if (!(in >> q >> period) || q == "max") return 0;
    quota = std::strtod(q.c_str(), nullptr);
  } else {
    quota = std::strtod(first_line(dir + "/cpu.cfs_quota_us").c_str(), nullptr);
    period = std::strtod(first_line(dir + "/cpu.cfs_period_us").c_str(), nullptr);
  }
  return quota > 0 && period > 0 ? quota / period : 0;
}

std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(s);
  while (std::getline(in, item, sep)) out.push_back(item);
  return out;
}

bool has_item(const std::string &list, const char *name) {
  for (const std::string &i : split(list, ','))
    if (i == name) return true;
  return false;
}

struct Hierarchy {
  bool v2;
  std::string root, mount;  // the hierarchy's directory mounted there, and where
};

// The mounted hierarchies that carry the cpu controller (from mountinfo:
// id parent dev root mount-point options ... - type source super-options).
std::vector<Hierarchy> cpu_hierarchies(const std::string &prefix) {
  std::vector<Hierarchy> out;
  std::ifstream f(prefix + "/proc/self/mountinfo");
  std::string line;
  while (std::getline(f, line)) {
    std::vector<std::string> w = split(line, ' ');
    size_t dash = 0;
    while (dash < w.size() && w[dash] != "-") dash++;
    if (dash < 5 || dash + 3 >= w.size()) continue;
    const std::string &type = w[dash + 1];
    if (type == "cgroup2") out.push_back({true, w[3], prefix + w[4]});
    else if (type == "cgroup" && has_item(w[dash + 3], "cpu")) out.push_back({false, w[3], prefix + w[4]});
  }
  return out;
}

}  // namespace

extern "C" {

int kwo_cgroup_cpu_limit(const char *prefix) {
  const std::string pre = prefix ? prefix : "";
  const std::vector<Hierarchy> hierarchies = cpu_hierarchies(pre);
  double limit = 0;
  std::ifstream f(pre + "/proc/self/cgroup");
  std::string line;
  while (std::getline(f, line)) {
    // hierarchy-id:controllers:path ("0::path" for v2)
    const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const bool v2 = line.compare(0, a, "0") == 0 && b == a + 1;
    if (!v2 && !has_item(line.substr(a + 1, b - a - 1), "cpu")) continue;
    const std::string path = line.substr(b + 1);
    for (const Hierarchy &h : hierarchies) {
      if (h.v2 != v2) continue;
      // The group's directory below the mount point; a group outside the
      // mounted part (a container's view) is limited by the mount itself.
      std::string rel;
      if (h.root == "/") rel = path;
      else if (path.compare(0, h.root.size(), h.root) == 0) rel = path.substr(h.root.size());
      std::string dir = h.mount + (rel == "/" ? "" : rel);
      for (;;) {
        const double q = group_quota(dir, v2);
        if (q > 0 && (limit == 0 || q < limit)) limit = q;
        if (dir.size() <= h.mount.size()) break;
        dir.erase(dir.rfind('/'));
      }
    }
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
