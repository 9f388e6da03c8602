// The interpreter loop's attention checks: statement boundaries (stepping,
// interrupts, fired timers, floating-point checks, breakpoints), the polls
// of a loop's rounds, the stops they lead to and the leaving of an
// activation.
#include "compiler/interp_act.h"
#include "compiler/interp_int.h"

void (*KWO_InterpWidgetRelease)(void) = nullptr;

namespace kwo_interp {

namespace {

bool routine_has_lines(PROBLK *r) { return r && r->first_line >= 0 && r != nullptr; }

// Runs the callbacks of fired timers, which wait for a statement boundary or
// the next round of a loop; windows on the screen are repainted there too.
void run_fired_timers(Act &a) {
  if (int w = __atomic_load_n(&KWO_AsyncTimerInterpPending, __ATOMIC_ACQUIRE)) {
    KWO_InterpSP = a.sp;
    if (w & KWO_ASYNC_REPAINT) KWO_AsyncRepaintRun();
    if (w & KWO_ASYNC_TIMERS) KWO_AsyncTimerInvokeCallbacks();
  }
}

// Run states that stop execution wherever they are seen (not only in the
// frame's own statements, as stepping does).
bool stops_anywhere(unsigned st) {
  return st == KWO_RUN_INTERRUPT || st == KWO_RUN_DELVAR || st == KWO_RUN_EXIT || st >= KWO_RUN_EXIT2;
}

}  // namespace

// Leaves the activation (normal end or stop) with result.
UCHAR *leave(Act &a, UCHAR *result, bool checks) {
  KWO_FRAME *f = KWO_FrameCurrent;
  if (checks && KWO_InterpRunState != KWO_RUN_EXIT) {
    KWO_VARIABLE **want = (f == a.start_frame && a.start_sp) ? a.start_sp : f->sp_base;
    if (a.sp != want)
      KWO_Message(KWO_M_INTERR, MSG_RET, "The Interpreter stack is not empty on exit");
    KWO_INTERP_STACK *s = KWO_InterpStackCurrent;
    if (s && (s->guard != KWO_INTERP_STACK_GUARD || *s->end != nullptr))
      KWO_Message(KWO_M_INTERR, MSG_RET, "Interpreter stack overflow/underflow");
    if (a.temp_checked && KWO_TempPoolControl(3) != 0) {
      KWO_Message(KWO_M_TMPCLEANUP, MSG_RET);
      KWO_TempPoolControl(4);
    }
  }
  KWO_InterpSP = (f == a.start_frame && a.start_sp) ? a.start_sp : f->sp_base;
  if (!f->stop_here) {
    KWO_FrameCold(f)->stop_point = result;
    f->stop_statement = f->statement;
  }
  return result;
}

// Prints the stop message of the run state and leaves; execution resumes at
// resume. The frame's current statement is the one reported.
__attribute__((noinline, cold)) UCHAR *stop_at(Act &a, UCHAR *resume) {
  KWO_FRAME *f = KWO_FrameCurrent;
  const char *text = nullptr;
  UCHAR *result = resume;
  switch (KWO_InterpRunState) {
    case KWO_RUN_INTERRUPT: text = "Interrupted at:"; break;
    case KWO_RUN_STEP: text = KWO_InterpBreakpointFlag ? "Breakpoint at:" : "Stepped to:"; break;
    case KWO_RUN_DELVAR: result = nullptr; break;
    case KWO_RUN_EXIT: case KWO_RUN_EXIT2: break;
    default: KWO_Message(KWO_M_INTERR, MSG_RET, "Unknown signal"); break;
  }
  if (text) KWO_Traceback(text, (a.stop_here && f == a.start_frame) ? 0 : 0x4);
  KWO_InterpBreakpointFlag = 0;
  return leave(a, result, false);
}

// Stops at a statement boundary, which becomes the current statement.
__attribute__((cold)) UCHAR *stop(Act &a, UCHAR *boundary) {
  KWO_FrameCurrent->statement = boundary;
  return stop_at(a, boundary);
}

// Breakpoint boundary: answers 1 when execution must stop here, 0 to go on,
// and 2 when the breakpoint's condition statement was started (a.pc is its
// first instruction; it comes back to ins when it ends).
int breakpoint(Act &a, UCHAR *ins) {
  KWO_FRAME *f = KWO_FrameCurrent;
  PROBLK *r = f->routine;
  int off = r && r->code ? (int)(ins - r->code) : 0;
  int evaluated = 0, finished = 0;
  KWO_VARIABLE *cond = KWO_DebugBreakpointCondition(r, off, &evaluated, &finished);
  if (cond) {
    KWO_InterpSP = a.sp;
    a.pc = kwo_execute_condition(ins, cond, a.sp);
    return 2;
  }
  if (finished) return 0;
  if (evaluated) {
    KWO_LONG *value = KWO_SysvBreakpointConditionAddr();
    if (!value || *value == 0) return 0;
  }
  if (!KWO_DebugBreakpointHit(r, off)) return 0;
  KWO_InterpStepCount = 0;
  for (KWO_FRAME *g = f; g; g = KWO_FrameCaller(g)) {
    g->step_over = 0;
    g->return_requested = 0;
  }
  unsigned st = KWO_InterpRunState;
  if (st == KWO_RUN_NORMAL || st == KWO_RUN_REPORT || st == KWO_RUN_STEPOVER) {
    KWO_InterpRunState = KWO_RUN_STEP;
    KWO_InterpBreakpointFlag = 1;
  }
  return 1;
}

// A KILL_NOTIFY routine that failed left widget records behind; they are
// freed once the main program is current again (by the widget layer's hook).
void release_widgets(Act &a) {
  KWO_InterpSP = a.sp;
  KWO_InterpWidgetRelease();
}

void boundary_quiet(UCHAR *ins, KWO_VARIABLE **sp) {
  Act a;
  a.sp = sp;
  run_fired_timers(a);
  ins[1] |= 0x1;
  if (KWO_InterpWidgetRelease && KWO_FrameCurrent == KWO_FrameMain) release_widgets(a);
  if (KWO_InterpCheckFPE) {
    KWO_InterpSP = sp;
    KWO_ExceptCheckFPE(1, 1, 1, 0xFFFF);
  }
}

// Statement boundary; answers true when execution must stop.
bool boundary(Act &a, UCHAR *ins, int len) {
  a.pc = ins + len;
  boundary_quiet(ins, a.sp);
  KWO_FRAME *f = KWO_FrameCurrent;
  uint32_t word = KWO_InterpRunState;
  if (word) {
    unsigned st = KWO_InterpRunState;
    if (st != 0) {
      bool in_exec = f->exec_buffers != nullptr;
      if (st == KWO_RUN_STEPOVER && !in_exec) {
        if (f->step_over > 0 && --f->step_over == 0) {
          KWO_InterpRunState = KWO_RUN_STEP;
          return true;
        }
      } else if (st == KWO_RUN_REPORT && !in_exec) {
        KWO_FrameCurrentStatement();
      } else if (st == KWO_RUN_STEP && !in_exec) {
        if (routine_has_lines(f->routine)) {
          if (--KWO_InterpStepCount <= 0) return true;
        } else if (KWO_InterpStepCount > 1) {
          KWO_InterpStepCount--;
        }
      } else if (stops_anywhere(st)) {
        return true;
      }
    }
  }
  f->statement = ins;
  return false;
}

// A backward jump (the next round of a loop) also answers interrupts and
// fired timers: a loop whose body holds no statement has no boundary.
// Answers true when execution must stop before the round at a.pc.
__attribute__((noinline, cold)) bool loop_poll(Act &a) {
  run_fired_timers(a);
  return stops_anywhere(KWO_InterpRunState);
}

}  // namespace kwo_interp
