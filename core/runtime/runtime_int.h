// Internal declarations shared by the runtime-base files (memory, messages,
// trees, threads, thread pool, terminal output).
#pragma once
#include <string>
#include <vector>

#include "kwo/runtime.h"
#include "runtime/longjump.h"

extern "C" {
// Terminal size used for wrapping and paging (columns, lines); at least
// 20 columns and 10 lines.
void kwo_tout_term_size(int *columns, int *lines);
// True once a host has pushed an output function (the standard units are
// in place and terminal output reaches someone).
int kwo_tout_std_units_open(void);
// Whether the error (1) or output (0) stream and the input are terminals.
int kwo_tout_is_tty(int err_stream);
// The CPU quota of the process's control groups in whole processors (0: no
// quota), with the paths read below prefix ("" for the real ones).
int kwo_cgroup_cpu_limit(const char *prefix);
// The processors this process may use: affinity mask and CPU quota.
int kwo_usable_cpu_count(void);
}
// The thread pool's helpers, started if they still wait for a first use.
void kwo_tpool_start_waiting();
// The directories of the process's control groups for one controller: of
// its own group and of each above it up to the top of the mounted
// hierarchy, read below prefix ("" for the real ones).
struct KwoCgroupDir {
  bool v2;
  std::string dir;
};
std::vector<KwoCgroupDir> kwo_cgroup_dirs(const char *controller, const char *prefix);
// The bytes of memory the process's control groups leave it (the least of
// limit less use along the path); -1 when none sets a limit.
long long kwo_cgroup_memory_left(const char *prefix);
// A line is being read from the user: paging starts a new page (the line
// count and a quit of an earlier listing are reset, the page length follows
// the terminal) without touching the pending line.
extern "C" void KWO_ToutMoreNewInput(void);
