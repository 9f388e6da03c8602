// The CPU quota of the process's control groups, read from a scratch copy
// of /proc/self and the cgroup mounts: v2 and v1 files, the smallest quota
// along the path to the hierarchy's root, a container's view (the group is
// the mount itself), rounding up to whole processors.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/runtime_int.h"

namespace {

// Creates each parent directory by cutting the path at every slash after the first character. The
// result of mkdir is ignored because a parent may exist already. The temporary stream closes at
// the end of its statement, so the text is on file before the code under test reads it.
void put(const std::string &path, const std::string &text) {
  for (size_t i = 1; i < path.size(); i++)
    if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0700);
  std::ofstream(path) << text;
}

// An empty mountinfo or cgroup means that the file is not created at all. A want of 0 stands for
// no quota.
struct Case {
  const char *name;
  const char *mountinfo;
  const char *cgroup;
  std::vector<std::pair<const char *, const char *>> files;  // below the prefix
  int want;
};

const char *kV2 = "30 1 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
// Two hierarchies are mounted side by side, so the reader has to pick the one whose options name
// the cpu controller rather than the first cgroup mount it meets.
const char *kV1 =
    "32 23 0:29 / /sys/fs/cgroup rw - tmpfs tmpfs rw,mode=755\n"
    "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
    "35 32 0:32 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n";

TEST(CpuQuota, Table) {
  // A quota divided by its period is rounded up: 250000 / 100000 gives 3, 150000 / 100000 gives 2
  // and 50000 / 100000 gives 1. In the /docker/abcd/x case, cutting off the root as a bare string
  // would leave "d/x" and lead to /sys/fs/cgroup/cpud/x with its quota of 1. The expected 3 shows
  // that the root must match whole path components and that the mount's own files are used
  // otherwise.
  const std::vector<Case> cases = {
      {"v2 quota of the group", kV2, "0::/jobs/a\n",
       {{"/sys/fs/cgroup/jobs/a/cpu.max", "250000 100000\n"}, {"/sys/fs/cgroup/jobs/cpu.max", "max 100000\n"}}, 3},
      {"v2 smaller quota of a parent", kV2, "0::/jobs/a\n",
       {{"/sys/fs/cgroup/jobs/a/cpu.max", "max 100000\n"}, {"/sys/fs/cgroup/jobs/cpu.max", "150000 100000\n"}}, 2},
      {"v2 whole processors stay whole", kV2, "0::/jobs/a\n", {{"/sys/fs/cgroup/jobs/a/cpu.max", "200000 100000\n"}},
       2},
      {"v2 without a quota", kV2, "0::/jobs/a\n", {{"/sys/fs/cgroup/jobs/a/cpu.max", "max 100000\n"}}, 0},
      {"v1 fraction of a processor", kV1, "5:cpuset:/\n4:cpu,cpuacct:/batch/7\n",
       {{"/sys/fs/cgroup/cpu,cpuacct/batch/7/cpu.cfs_quota_us", "50000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/batch/7/cpu.cfs_period_us", "100000\n"}},
       1},
      {"v1 unlimited", kV1, "4:cpu,cpuacct:/batch/7\n",
       {{"/sys/fs/cgroup/cpu,cpuacct/batch/7/cpu.cfs_quota_us", "-1\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/batch/7/cpu.cfs_period_us", "100000\n"}},
       0},
      {"v1 quota of the root group", kV1, "4:cpu,cpuacct:/\n",
       {{"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "400000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
       4},
      {"container: the mount is the group",
       "40 30 0:35 /docker/abc /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n", "3:cpu:/docker/abc\n",
       {{"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "300000\n"}, {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
       3},
      {"container: a group whose name only begins with the mount's root is outside it",
       "40 30 0:35 /docker/abc /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n", "3:cpu:/docker/abcd/x\n",
       {{"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "300000\n"}, {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"},
        {"/sys/fs/cgroup/cpud/x/cpu.cfs_quota_us", "100000\n"}, {"/sys/fs/cgroup/cpud/x/cpu.cfs_period_us", "100000\n"}},
       3},
      {"quota on another controller's hierarchy only", kV1, "5:cpuset:/x\n4:cpu,cpuacct:/\n",
       {{"/sys/fs/cgroup/cpuset/x/cpu.cfs_quota_us", "100000\n"},
        {"/sys/fs/cgroup/cpuset/x/cpu.cfs_period_us", "100000\n"}},
       0},
      {"files without a last line end",
       "30 1 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate", "0::/jobs/a",
       {{"/sys/fs/cgroup/jobs/a/cpu.max", "150000 100000"}}, 2},
      {"no cgroup files", "", "", {}, 0},
  };
  const char *tmp = std::getenv("TMPDIR");
  for (const Case &c : cases) {
    // An unset and an empty TMPDIR both fall back to /tmp. mkdtemp replaces the X characters in
    // place, so dir holds the real name afterwards.
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/kwo_cpuq_XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    if (*c.mountinfo) put(dir + "/proc/self/mountinfo", c.mountinfo);
    if (*c.cgroup) put(dir + "/proc/self/cgroup", c.cgroup);
    for (const auto &f : c.files) put(dir + f.first, f.second);
    // EXPECT rather than ASSERT lets the scratch directory be removed and the remaining cases run
    // after a mismatch.
    EXPECT_EQ(kwo_cgroup_cpu_limit(dir.c_str()), c.want) << c.name;
    // The quotes keep a TMPDIR with spaces together as one argument.
    std::string rm = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(rm.c_str()), 0);
  }
}

// The memory the control groups leave: limit less use, the least along the
// path up (a parent's limit bounds its children), v2 "max" and a missing
// file set none; v1 reads its own files.
TEST(CgroupMemory, Table) {
  struct MemCase {
    const char *name;
    const char *mountinfo;
    const char *cgroup;
    std::vector<std::pair<const char *, const char *>> files;
    // Bytes left, where -1 means no limit and 0 means that the limit is used up; the two must stay
    // distinct.
    long long want;
  };
  const char *v1 = "33 32 0:30 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";
  // The group in the second case has 1000000 - 100 = 999900 bytes left but its parent only 5000 -
  // 4000 = 1000, so 1000 wins. Use above the limit, 300 of 100, must give 0 and not a negative
  // number, which would read as no limit. Limit files under the cpu hierarchy must not count,
  // hence -1.
  const std::vector<MemCase> cases = {
      {"v2 limit of the group", kV2, "0::/jobs/a\n",
       {{"/sys/fs/cgroup/jobs/a/memory.max", "1000000\n"}, {"/sys/fs/cgroup/jobs/a/memory.current", "250000\n"}},
       750000},
      {"v2 smaller room in a parent", kV2, "0::/jobs/a\n",
       {{"/sys/fs/cgroup/jobs/a/memory.max", "1000000\n"}, {"/sys/fs/cgroup/jobs/a/memory.current", "100\n"},
        {"/sys/fs/cgroup/jobs/memory.max", "5000\n"}, {"/sys/fs/cgroup/jobs/memory.current", "4000\n"}},
       1000},
      {"v2 over its limit", kV2, "0::/a\n",
       {{"/sys/fs/cgroup/a/memory.max", "100\n"}, {"/sys/fs/cgroup/a/memory.current", "300\n"}}, 0},
      {"v2 without a limit", kV2, "0::/a\n",
       {{"/sys/fs/cgroup/a/memory.max", "max\n"}, {"/sys/fs/cgroup/a/memory.current", "300\n"}}, -1},
      {"v1 limit", v1, "7:memory:/batch/7\n",
       {{"/sys/fs/cgroup/memory/batch/7/memory.limit_in_bytes", "8000\n"},
        {"/sys/fs/cgroup/memory/batch/7/memory.usage_in_bytes", "2000\n"}},
       6000},
      {"v1 memory of another hierarchy's group", kV1, "4:cpu,cpuacct:/x\n",
       {{"/sys/fs/cgroup/cpu,cpuacct/x/memory.limit_in_bytes", "8000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/x/memory.usage_in_bytes", "2000\n"}},
       -1},
      {"no cgroup files", "", "", {}, -1},
  };
  const char *tmp = std::getenv("TMPDIR");
  for (const MemCase &c : cases) {
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/kwo_cgmem_XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    if (*c.mountinfo) put(dir + "/proc/self/mountinfo", c.mountinfo);
    if (*c.cgroup) put(dir + "/proc/self/cgroup", c.cgroup);
    for (const auto &f : c.files) put(dir + f.first, f.second);
    EXPECT_EQ(kwo_cgroup_memory_left(dir.c_str()), c.want) << c.name;
    std::string rm = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(rm.c_str()), 0);
  }
}

// The processors the pool is sized by never exceed the affinity mask.
TEST(CpuQuota, UsableWithinAffinity) {
  // The count depends on the machine running the test, so only its bounds can be checked.
  const int n = kwo_usable_cpu_count();
  EXPECT_GE(n, 1);
  EXPECT_LE(n, KWO_ThreadCpuCount());
}

}  // namespace
