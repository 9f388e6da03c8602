// Internal declarations shared by the runtime-base files (memory, messages,
// trees, threads, thread pool, terminal output).
#pragma once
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
// A line is being read from the user: paging starts a new page (the line
// count and a quit of an earlier listing are reset, the page length follows
// the terminal) without touching the pending line.
extern "C" void KWO_ToutMoreNewInput(void);
