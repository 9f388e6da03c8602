// The interpreter loop's activation record and what the loop's files share:
// the current built-in routine, the attention flags read at boundaries and
// rounds, and the steps each file offers the others (interp.cpp the loop,
// interp_attention.cpp statement boundaries and stops, interp_call.cpp calls
// and returns, interp_unwind.cpp error recovery, interp_decoded_loop.cpp the
// decoded form). Not exported.
#pragma once
#include <cstddef>
#include <cstdint>

#include "compiler/interp_int.h"

// Hidden: inside the library, called and read without the address tables.
#pragma GCC visibility push(hidden)

namespace kwo_interp {

// One activation of the loop.
struct Act {
  UCHAR *pc = nullptr;
  KWO_VARIABLE **sp = nullptr;
  KWO_FRAME *start_frame = nullptr;
  UCHAR stop_here = 0;
  KWO_CALL_RECORD *rec = nullptr;
  bool attr_mode = false;
  bool temp_checked = false;  // the pool was reset at entry: leftovers are reported
  bool unwound = false;       // a built-in routine unwound the frames (EXIT)
  KWO_VARIABLE **start_sp = nullptr;  // stack position the activation started with
};

enum class Next { Run, Leave };

// The built-in routine being called (KWO_InterpCurrentSysrtn), null
// between calls; set with set_sysrtn, which sets the frame's too.
extern KWO_SYSFUN_DEF2 *g_current_sysrtn;

// ---- Statement boundaries, stops and the run state (interp_attention.cpp) ----
UCHAR *leave(Act &a, UCHAR *result, bool checks);
__attribute__((noinline, cold)) UCHAR *stop_at(Act &a, UCHAR *resume);
__attribute__((cold)) UCHAR *stop(Act &a, UCHAR *boundary);
int breakpoint(Act &a, UCHAR *ins);
bool boundary(Act &a, UCHAR *ins, int len);
// The part of a statement boundary that never stops (fired timers and
// repaints, the widget layer's releases, the floating-point check), with the
// operand stack at sp.
void boundary_quiet(UCHAR *ins, KWO_VARIABLE **sp);
__attribute__((noinline, cold)) bool loop_poll(Act &a);
__attribute__((noinline, cold)) void release_widgets(Act &a);

// ---- Calls and returns (interp_call.cpp) ----
void op_call(Act &a);
Next op_return(Act &a, bool at_end, UCHAR **result);
bool sysrtn_call(KWO_VARIABLE **&sp, KWO_SYSFUN_DEF2 *sr, int argc, char *argk, bool is_function, UCHAR *next);
void free_args(KWO_VARIABLE **args, int n, KWO_VARIABLE *keep);
// The frame of the routine a call from native code names, its arguments
// pushed: a.sp and a.pc are the new frame's.
void enter_call_record(Act &a, KWO_CALL_RECORD *rec);

// ---- One instruction (interp_step.cpp) ----
// Runs the instruction at ins on the operand stack at sp (its top) as the
// stored form runs it, by the services it calls: every instruction but the
// calls, returns, statement boundaries and those that leave the activation.
// attr is the activation's attribute-chain mode (tag chains). Answers the
// next instruction.
UCHAR *step(UCHAR *ins, KWO_VARIABLE **&sp, bool &attr);

// ---- Error recovery (interp_unwind.cpp) ----
// Handles a jump out of the loop. Answers Next::Run with a.pc/a.sp set to
// continue, or Next::Leave with *result set; a jump for an outer level goes on.
Next recover_jump(Act &a, const kwo::LongJump &j, UCHAR **result);

// Each file of the loop has its own copy of these helpers, so that each
// inlines them as the loop did when it was one file.
namespace {

inline void set_sysrtn(KWO_SYSFUN_DEF2 *r) {
  g_current_sysrtn = r;
  if (KWO_FrameCurrent) KWO_FrameCurrent->sysrtn = r;
}

// Zero while no statement boundary or loop round has anything to answer
// (run state, floating-point check, fired timers, repaints): one load. A
// breakpoint set or removed, coverage cleared or the profiler switched moves
// the method lookup's generation instead, which drops the decoded forms
// whose boundaries passed over those instructions.
inline uint64_t attention() { return KWO_InterpAttention.word; }
// The same less the floating-point check, which only statements answer: what
// the next round of a loop polls (an interrupt, a stop, fired timers).
inline uint64_t round_attention() {
  static_assert(offsetof(KWO_INTERP_ATTENTION, f.check_fpe) == 0 && sizeof(KWO_UINT) == 2, "the check's bytes");
  return KWO_InterpAttention.word & ~(uint64_t)0xffff;
}

// Fired timers wait for their callbacks at the next statement boundary.
inline bool timers_pending() {
  return __atomic_load_n(&KWO_AsyncTimerInterpPending, __ATOMIC_ACQUIRE);
}
// The same flag read without ordering, for the test at every round of a
// loop: an acquiring read there would make the compiler reload the
// interpreter's state after it; the callbacks run after an acquiring read.
inline unsigned timer_fired_hint() {
  return (unsigned)__atomic_load_n(&KWO_AsyncTimerInterpPending, __ATOMIC_RELAXED);
}

}  // namespace
}  // namespace kwo_interp

#pragma GCC visibility pop
